#pragma once

#include "mapcommandreader.h"
#include "maptrace.h"

#include <QAbstractSocket>
#include <QMainWindow>
#include <QPointer>
#include <QRect>

#include <memory>

class CApplication;
class CNetworkAccessManager;
class MapBridge;
class MapRenderArea;
class QNetworkDiskCache;
class QNetworkReply;
#include <QTcpSocket>
class QTimer;
class QWebChannel;
class QWindow;
class SusiIndicatorWidget;

// The map viewer's only window: the web map with the radargram's track, driven by the caller
// over the local link (commands in, key codes out). It belongs to the caller's window, keeps its
// place in "WinPosMap.dat" and the map view in "MapPars.dat", and ends the program when the
// caller closes the link.
class CMainWindow : public QMainWindow, private MapCommandReader::Handler
{
    Q_OBJECT
public:
    explicit CMainWindow(CApplication *app);
    ~CMainWindow() override;

    static constexpr double kBaiduLatitude = 39.564456;
    static constexpr double kBaiduLongitude = 116.208277;

    MapTrace &trace() { return m_trace; }
    MapRenderArea *renderArea() const { return m_view; }
    bool mapLoaded() const { return m_trace.mapLoaded; }
    QTcpSocket *linkSocket() const { return m_socket; }
    int mapZoom() const { return m_mapZoom; }
    double mapCenterLatitude() const { return m_mapCenterLatitude; }
    double mapCenterLongitude() const { return m_mapCenterLongitude; }
    const QString &mapType() const { return m_mapType; }

    void drawTrace() { m_trace.drawTrace(); }
    void selectTracePart(qint32 a, qint32 b, qint32 c, qint32 d) { m_trace.selectTracePart(a, b, c, d); }
    void showTimeMarker(qint32 low, qint32 high) { m_trace.showTimeMarker(low, high); }
    void loadGpsFile(const QString &path);

signals:
    // Every script handed to the page, in order.
    void scriptRun(const QString &script);
    // The page has loaded and its channel is up: drawing may start.
    void pageReady();

public slots:
    void showMessage(double latitude, double longitude);
    void showTraceSlot();
    void deleteTrace() { m_trace.deleteTrace(); }
    void setMapView();
    void setSatView();
    void forceMapInit();
    void serverConnected();
    void serverDisconnected();
    void serverError(QAbstractSocket::SocketError error);
    void serverReadyRead();
    void lastUpdateTimerSlot();
    void lastSelectTimerSlot();
    void susiIndicatorSlot(int value);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    // MapCommandReader::Handler
    void restoreWindow() override;
    void selection(qint32 startLow, qint32 startHigh, qint32 endLow, qint32 endHigh) override;
    void setPoint(qint32 low, qint32 high, double latitude, double longitude) override;
    void setLabel(qint32 low, qint32 high, qint32 colour, const QString &text) override;
    void timeMarker(qint32 low, qint32 high) override;
    void pointOrLabelCode() override;
    void selectionCode() override;

    void run(const QString &script);
    void debug(const QString &text) const;
    void error(const QString &text) const;
    void replyFinished(QNetworkReply *reply);
    void setMapMode(bool online);
    void mapPageHtml();
    void loadFinishedSlot(bool ok);
    void pageUp();
    void requestBounds();
    void queryMapState();
    void addScreenshotControl();
    void saveBitmap();
    void loadMapParameters();
    void saveMapParameters();
    void setOwnerWindow(int owner);
    void loadWindowPosition();
    void saveWindowPosition();
    QString programFile(const QString &name) const;

    CApplication *m_app;
    LogSink m_log;
    MapTrace m_trace;
    MapCommandReader m_reader;
    MapRenderArea *m_view = nullptr;
    CNetworkAccessManager *m_manager = nullptr;
    QNetworkDiskCache *m_cache = nullptr;
    MapBridge *m_bridge = nullptr;
    QWebChannel *m_channel = nullptr;
    QTimer *m_lastUpdateTimer = nullptr;
    QTimer *m_lastSelectTimer = nullptr;
    QPointer<QTcpSocket> m_socket;
    SusiIndicatorWidget *m_indicator = nullptr;
    std::unique_ptr<QWindow> m_owner;

    int m_mapZoom = 8;
    double m_mapCenterLatitude = 55.75;
    double m_mapCenterLongitude = 37.62;
    QString m_mapType = QStringLiteral("ROADMAP");
    bool m_useBaidu = false;
    bool m_firstLoad = true;
    bool m_loadDone = false;
    bool m_channelUp = false;
    bool m_tilesLoaded = false;
    bool m_networkTestPending = true;
    bool m_stateReported = false;
    QRect m_windowRect;
};
