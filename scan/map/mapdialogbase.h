#pragma once

#include "logsink.h"
#include "mapparameters.h"

#include <QDialog>

#include <algorithm>
#include <functional>

class CNetworkAccessManager;
class MapBridge;
class MapRenderArea;
class QNetworkDiskCache;
class QNetworkReply;
class QWebChannel;

// What a map window takes from its program: settings of "VX_Map.cfg", the map mode of the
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

// What both map windows of the acquisition program share: the web view with its own profile,
// network manager and tile cache, the "mainWindow" bridge, the choice of online or offline
// mode, the generated page, its bounds and "MapPars.dat".
class MapDialogBase : public QDialog
{
    Q_OBJECT
public:
    MapDialogBase(const MapWindowSettings &settings, const QString &apiVersion, QWidget *parent);
    ~MapDialogBase() override;

    // The page counts as loaded once it has finished loading and its channel is up.
    bool isPageLoaded() const { return pageLoaded; }
    double horizontalAccuracy() const { return horAcc; }
    double verticalAccuracy() const { return vertAcc; }
    const MapParameters &mapParameters() const { return parameters; }
    MapRenderArea *renderArea() const { return area; }
    CNetworkAccessManager *networkManager() const { return manager; }
    QNetworkDiskCache *cache() const { return diskCache; }
    MapBridge *mapBridge() const { return bridge; }
    QString pageText() const { return page; }
    // The longitudes and latitudes of the view's edges the page last reported.
    double eastLongitude() const { return std::max(x1, x2); }
    double northLatitude() const { return std::max(y1, y2); }
    double southLatitude() const { return std::min(y1, y2); }

    // Writes the view into an image file: the suffix of the chosen filter ("*.jpg" or "*.bmp")
    // is appended when the name has none, and the data is in that filter's format.
    bool saveViewImage(const QString &fileName, const QString &selectedFilter);

public slots:
    // The page's "Screenshot" control: asks for a file and saves the view into it.
    void saveBitmap();

signals:
    // Every script given to the page, in order.
    void scriptRun(const QString &script);
    void pageReady();
    void boundsReported();

protected:
    void run(const QStringList &lines);
    void run(const QString &script);
    void requestBounds();
    // Asks the page for centre, zoom (and type on the Google page); the zoom arrives last.
    void fetchMapState();
    // At destruction: waits briefly for the page's view, writes "MapPars.dat" and removes the
    // view before the subclass's members go.
    void saveParametersAndCloseView();
    void debug(const QString &text) const { settings.log.writeDebug(text); }
    QString uiText(int index) const;

    // The page's text; by default the provider's page on the saved view.
    virtual QStringList pageLines() const;
    // The first time the page is up (loaded and its channel bound).
    virtual void pageUp() = 0;
    virtual void tilesLoaded() { requestBounds(); }
    virtual void viewReported() {}

    MapWindowSettings settings;
    QString apiVersion;
    MapRenderArea *area = nullptr;
    CNetworkAccessManager *manager = nullptr;
    QNetworkDiskCache *diskCache = nullptr;
    MapBridge *bridge = nullptr;
    QWebChannel *channel = nullptr;
    MapParameters parameters;
    QString page;
    QString lastImagePath = QStringLiteral("*.jpg");

    double horAcc = 0, vertAcc = 0;
    double x1 = 0, x2 = 0, y1 = 0, y2 = 0;
    bool networkTestPending = true;
    bool firstLoad = true;
    bool pageLoaded = false;
    bool stateReported = false;

private:
    void networkTestFinished(QNetworkReply *reply);
    void setMapMode(bool online);
    void buildMapPage();
    void loadFinishedSlot(bool ok);
    void maybePageUp();

    bool loadDone = false;
    bool channelUp = false;
};
