#pragma once

#include "logsink.h"

#include <QAbstractSocket>
#include <QByteArray>
#include <QMainWindow>
#include <QRect>
#include <QString>
#include <QStringList>

#include <functional>

class CDiskCache;
class CNetworkAccessManager;
class MapBridge;
class MapRenderArea;
class QNetworkAccessManager;
class QNetworkReply;
class QTcpSocket;
class QWebChannel;
class QWindow;
class SusiIndicatorWidget;

// What the map core takes from its program: the command line, the map settings, the board keys,
// the log and the program's end. Shared by the track editor and the map viewer, so it never
// reaches for a program's own application object.
struct MapCoreEnvironment
{
    QString programDir;       // where "MapPars.dat", "WinPosMap.dat" and "offlineStorage" live
    int mapMode = 0;          // 0: test the network, 1: online, 2: offline
    qint64 parentWindow = 0;  // the caller's native window, 0 for none
    int serverPort = 0;       // the caller's link port, 0 for none
    bool fileExists = false;  // the command line named an existing file
    bool useBaidu = false;    // "UseBaidu"
    qint64 cacheSizeMb = 100; // "CacheSize"
    bool susiInterface = false; // "SusiInterface"
    LogSink log;
    // Board keys; each may be empty.
    std::function<void(int pin)> toggleGPIO;
    std::function<void()> brightnessUp;
    std::function<void()> brightnessDown;
    std::function<int()> brightness;
    // Ends the program's event loop (default: QCoreApplication::quit).
    std::function<void()> quit;
    // The screenshot's file name (default: the save-file dialog); empty cancels.
    std::function<QString(QWidget *parent)> chooseScreenshotFile;
};

// The map core of both map programs: the web view with its generated Google or Baidu page and
// the "mainWindow" bridge, the cached network and the online/offline decision, and the window
// frame (owner window, "WinPosMap.dat", "MapPars.dat", the link to the caller, keys, the board
// indicator).
//
// A program's main window derives from this class, builds its controls around renderArea() and
// then calls startMapCore(). Its destructor calls shutdown() first, while the derived window
// still exists, since saving the map view waits for the page to report it.
//
// Scripts are evaluated asynchronously by the web engine, in the order they were given. The
// page's calls to "mainWindow" wait in the page until its web channel is up. Where the window
// needs the page's answer before it goes on (the map view before it is saved, the bounds before
// a screenshot) the script ends with a completion call and the window waits for it in a local
// event loop for at most kScriptWaitMs.
class MapMainWindow : public QMainWindow
{
    Q_OBJECT
public:
    static constexpr int kModeDelayMs = 500;
    static constexpr int kNetworkTestTimeoutMs = 10000;
    static constexpr int kScriptWaitMs = 2000;

    explicit MapMainWindow(const MapCoreEnvironment &environment, QWidget *parent = nullptr);
    ~MapMainWindow() override;

    MapRenderArea *renderArea() const { return m_renderArea; }
    CNetworkAccessManager *networkManager() const { return m_manager; }
    QTcpSocket *link() const { return linkSocket; }
    SusiIndicatorWidget *indicatorWidget() const { return indicator; }
    const MapCoreEnvironment &environment() const { return env; }
    // The page as generated (without the bridge script), empty until the mode is decided.
    const QString &pageText() const { return m_pageText; }
    bool isMapLoaded() const { return mapLoaded; }
    bool isOnline() const { return m_online; }
    double horizontalAccuracy() const { return horAccuracy; }
    double verticalAccuracy() const { return vertAccuracy; }
    int zoom() const { return mapZoom; }
    double centerLatitude() const { return mapCenterLatitude; }
    double centerLongitude() const { return mapCenterLongitude; }
    const QString &type() const { return mapType; }

    // A script from lines joined with "\n", evaluated in the page; the result is ignored.
    void runScript(const QStringList &lines);
    void runScript(const QString &script);
    // Runs the script and waits until the page has run it (or kScriptWaitMs); false when the
    // page is not loaded or did not answer in time.
    bool runScriptAndWait(const QStringList &lines, int timeoutMs = kScriptWaitMs);

    // Reads the map view, saves both files and closes the link; runs once.
    void shutdown();

public slots:
    // --- the page's calls through "mainWindow" ---
    void setMapCenter(double latitude, double longitude);
    void setMapZoom(int zoom);
    void setMapType(const QString &type);
    void setHorBound(double x1, double x2);
    void setVertBound(double y1, double y2);
    void tilesLoadedSlot();
    void saveBitmap();
    // A click on the map or on a drawn line: latitude, longitude. Each program has its own.
    virtual void showMessage(double latitude, double longitude);
    void setAccurance(double value);
    void boundsChangedSlot();
    void startPrepare() {}
    void setMapView();
    void setSatView();

    // --- page, network and link ---
    virtual void loadFinishedSlot(bool ok);
    void forceMapInit();
    void setMapMode(bool online);
    void serverConnected();
    void serverDisconnected();
    void serverError(QAbstractSocket::SocketError error);
    // The track editor's reader: every byte is a code, code 1 restores a minimised window, a
    // last byte that is not 1 waits for the next arrival.
    virtual void serverReadyRead();
    void susiIndicatorSlot(int value);

signals:
    // Every script handed to the page, in order (also those of the waiting calls).
    void scriptRun(const QString &script);
    // After the first load-finished, once the listeners are installed.
    void mapPageLoaded();
    void mapModeDecided(bool online);
    void boundsReported();

protected:
    // Network, cache and map mode; the map parameters; owner window, window rectangle and link;
    // the indicator. Derived windows call it once their controls exist.
    void startMapCore();

    // --- page ---
    void mapPageHtml();
    void requestBounds();
    // The page's centre, zoom and (Google) type into the members; false when the page did not
    // report them.
    bool queryMapState();
    void addScreenshotControl();
    void installTilesListener();
    void installClickListener();
    QStringList boundsLines() const;
    QStringList mapStateLines() const;
    void debug(const QString &text) const { env.log.writeDebug(text); }
    void error(const QString &text) const { env.log.writeError(text); }
    static QString text(const char *source);

    // --- frame ---
    void setOwnerWindow(qint64 handle);
    void loadWindowPosition();
    void saveWindowPosition();
    virtual void loadMapParameters();
    void saveMapParameters();
    QString programFile(const QString &name) const;

    void keyPressEvent(QKeyEvent *event) override;

    MapCoreEnvironment env;

    int mapZoom = 8;
    double mapCenterLatitude = 55.75;
    double mapCenterLongitude = 37.62;
    QString mapType = QStringLiteral("ROADMAP");
    bool useBaidu = false;
    bool firstLoad = true;
    bool mapLoaded = false;
    bool tilesLoaded = false;
    double horAccuracy = 0;
    double vertAccuracy = 0;
    bool networkTestPending = true;

    QRect windowRect{100, 100, 600, 400};
    QTcpSocket *linkSocket = nullptr;
    QByteArray inputBuffer;
    SusiIndicatorWidget *indicator = nullptr;

private:
    void networkTestFinished(QNetworkReply *reply);

    MapRenderArea *m_renderArea = nullptr;
    CNetworkAccessManager *m_manager = nullptr;
    CDiskCache *m_diskCache = nullptr;
    QNetworkAccessManager *m_probe = nullptr;
    MapBridge *m_bridge = nullptr;
    QWebChannel *m_channel = nullptr;
    QWindow *m_owner = nullptr;
    QString m_pageText;
    bool m_pageBuilt = false;
    bool m_online = false;
    bool m_shutDown = false;
    int m_nextScriptId = 1;
};
