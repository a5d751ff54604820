#pragma once

#include "mapdialogbase.h"

#include <QDateTime>
#include <QMultiMap>
#include <QPointer>
#include <QStringList>

#include "scanprogressform.h"

class QTimer;

struct MapTracePoint
{
    double latitude = 0;
    double longitude = 0;
    bool isLabel = false;
    QString text;
    quint32 colour = 0;
};

// The acquisition program's map window: a generated web map with the live GPS track, the labels
// and the start marker, its tiles through the cached network manager.
class CMapWindow : public MapDialogBase
{
    Q_OBJECT
public:
    explicit CMapWindow(const MapWindowSettings &settings, QWidget *parent = nullptr);
    ~CMapWindow() override;

    void appendPoint(const QDateTime &time, double latitude, double longitude);
    void appendLabel(const QDateTime &time, quint32 colour, const QString &text);
    void deleteTrace(bool trace, bool labels);
    void clearPoints();
    void showTrace(bool trace, bool labels);
    void appendToEnd(double latitude, double longitude);
    void showStartMarker(double latitude, double longitude);

    // The texts still queued by the offline preparation, and its progress form (or none).
    const QStringList &preparationQueue() const { return postponedCommands; }
    VxScan::ProgressForm *preparationProgress() const { return progressForm; }

    // Whether the window is shown: the owner sets it when it shows the window, closing clears it.
    bool mapWindowOpen = true;

public slots:
    // The scan window's map points: dropped until the page has loaded.
    void addPoint(double latitude, double longitude);
    void showTraceSlot() { showTrace(true, true); }
    // The scan window's labels (colour 0x00BBGGRR), at the time they arrive.
    void addLabel(quint32 colour, const QString &text)
    {
        if (!closing)
            appendLabel(QDateTime::currentDateTime(), colour, text);
    }
    // Fills the tile cache for the shown area at every finer zoom level, screen by screen.
    void startPrepare();
    void preparingCanceled();

signals:
    void screenButton(int);
    void mapWindowClosed();
    // The offline preparation has run its last text or was stopped.
    void preparationFinished();

protected:
    void closeEvent(QCloseEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void pageUp() override;
    void tilesLoaded() override;
    void viewReported() override;

private:
    void rtShowTimerTimeout();
    void buildPreparationQueue();
    void showPreparationProgress();
    void closePreparationProgress();
    void postponedCommandsTimerSlot();
    void stopPreparation();

    QTimer *rtShowTimer = nullptr;
    QTimer *postponedCommandsTimer = nullptr;

    QMultiMap<QDateTime, MapTracePoint> pointsMap;
    bool traceShown = false;
    bool pathOnPage = false;
    bool labelsShown = false;
    bool showPending = false;
    bool labelsPending = false;
    bool hasLastPoint = false;
    double lastPointLat = 0, lastPointLon = 0;
    QDateTime lastPointTime;
    bool startMarkerShown = false;
    bool startMarkerPostponed = false;
    double startMarkerLat = 0, startMarkerLon = 0;

    QStringList postponedCommands;
    int commandsTotal = 0;
    bool preparationAsked = false;
    bool closing = false;
    QPointer<VxScan::ProgressForm> progressForm;
};
