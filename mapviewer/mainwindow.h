#pragma once

#include "mapcommandreader.h"
#include "mapmainwindow.h"
#include "maptrace.h"

#include <QPointer>
#include <QWindow>

class CApplication;
class QTimer;

// The map viewer's only window, on the map core of both map programs: the web map with the
// radargram's track, driven by the caller over the local link (its own reader of every command;
// key codes go back through the core), started by the track file once the page is up.
class CMainWindow : public MapMainWindow, private MapCommandReader::Handler
{
    Q_OBJECT
public:
    explicit CMainWindow(CApplication *app);
    ~CMainWindow() override;

    static constexpr double kBaiduLatitude = 39.564456;
    static constexpr double kBaiduLongitude = 116.208277;
    static constexpr int kSelectDelayMs = 200;
    static constexpr int kUpdateDelayMs = 500;

    MapTrace &trace() { return m_trace; }
    bool pageLoaded() const { return isMapLoaded(); }

    void drawTrace() { m_trace.drawTrace(); }
    void selectTracePart(qint32 a, qint32 b, qint32 c, qint32 d) { m_trace.selectTracePart(a, b, c, d); }
    void showTimeMarker(qint32 low, qint32 high) { m_trace.showTimeMarker(low, high); }
    void loadGpsFile(const QString &path);

public slots:
    void showMessage(double latitude, double longitude) override;
    void showTraceSlot();
    void deleteTrace() { m_trace.deleteTrace(); }
    void loadFinishedSlot(bool ok) override;
    void serverReadyRead() override;
    void lastUpdateTimerSlot();
    void lastSelectTimerSlot();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void loadMapParameters() override;

private:
    // MapCommandReader::Handler
    void restoreWindow() override;
    void selection(qint32 startLow, qint32 startHigh, qint32 endLow, qint32 endHigh) override;
    void setPoint(qint32 low, qint32 high, double latitude, double longitude) override;
    void setLabel(qint32 low, qint32 high, qint32 colour, const QString &text) override;
    void timeMarker(qint32 low, qint32 high) override;
    void pointOrLabelCode() override;
    void selectionCode() override;

    CApplication *m_app;
    MapTrace m_trace;
    MapCommandReader m_reader;
    QTimer *m_lastUpdateTimer = nullptr;
    QTimer *m_lastSelectTimer = nullptr;
    QPointer<QWindow> m_owner;
};
