#pragma once

#include "logsink.h"
#include "mapparameters.h"

#include <QDateTime>
#include <QDialog>
#include <QMultiMap>
#include <QPointer>

#include <functional>

class CNetworkAccessManager;
class MapBridge;
class MapRenderArea;
class QNetworkDiskCache;
class QNetworkReply;
class QTimer;
class QWebChannel;

// What the map window takes from its program: settings of "VX_Map.cfg", the map mode of the
// command line, the program folder, texts and the log.
struct MapWindowSettings
{
    bool useBaidu = false;
    int mapMode = 0; // 0: test the network, 1: online, 2: offline
    QString programDir;
    QString cacheDir = QStringLiteral("offlineStorage");
    qint64 cacheSizeMb = 100;
    QString proxyHost;
    int proxyPort = 0;
    LogSink log;
    std::function<QString(int)> uiText;
};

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
class CMapWindow : public QDialog
{
    Q_OBJECT
public:
    explicit CMapWindow(const MapWindowSettings &settings, QWidget *parent = nullptr);
    ~CMapWindow() override;

    // The page counts as loaded once it has finished loading and its channel is up.
    bool isPageLoaded() const { return pageLoaded; }
    double horizontalAccuracy() const { return horAcc; }
    double verticalAccuracy() const { return vertAcc; }
    const MapParameters &mapParameters() const { return parameters; }
    MapRenderArea *renderArea() const { return area; }
    CNetworkAccessManager *networkManager() const { return manager; }
    QString pageText() const { return page; }

    void appendPoint(const QDateTime &time, double latitude, double longitude);
    void appendLabel(const QDateTime &time, quint32 colour, const QString &text);
    void deleteTrace(bool trace, bool labels);
    void clearPoints();
    void showTrace(bool trace, bool labels);
    void appendToEnd(double latitude, double longitude);
    void showStartMarker(double latitude, double longitude);

    // Whether the window is shown: the owner sets it when it shows the window, closing clears it.
    bool mapWindowOpen = true;

public slots:
    // The scan window's map points: dropped until the page has loaded.
    void addPoint(double latitude, double longitude);
    void showTraceSlot() { showTrace(true, true); }

signals:
    void screenButton(int);
    // Every script given to the page, in order.
    void scriptRun(const QString &script);
    void pageReady();
    void mapWindowClosed();
    void boundsReported();

protected:
    void closeEvent(QCloseEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    void run(const QStringList &lines);
    void run(const QString &script);
    void networkTestFinished(QNetworkReply *reply);
    void setMapMode(bool online);
    void buildMapPage();
    void loadFinishedSlot(bool ok);
    void pageUp();
    void tilesLoadedSlot();
    void requestBounds();
    void fetchMapState();
    void rtShowTimerTimeout();
    void debug(const QString &text) const { settings.log.writeDebug(text); }
    QString uiText(int index) const;

    MapWindowSettings settings;
    MapRenderArea *area = nullptr;
    CNetworkAccessManager *manager = nullptr;
    QNetworkDiskCache *diskCache = nullptr;
    MapBridge *bridge = nullptr;
    QWebChannel *channel = nullptr;
    QTimer *rtShowTimer = nullptr;
    MapParameters parameters;
    QString page;

    double horAcc = 0, vertAcc = 0;
    double x1 = 0, x2 = 0, y1 = 0, y2 = 0;
    bool networkTestPending = true;
    bool firstLoad = true;
    bool loadDone = false;
    bool channelUp = false;
    bool pageLoaded = false;
    bool stateReported = false;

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
};
