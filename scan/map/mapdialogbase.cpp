/*
 * Hosts a web map page in a dialog and talks with it in both directions: scripts go out through
 * run, answers come back later as signals of the bridge. The constructor wires view, profile,
 * network manager and channel, then has the online or offline mode chosen, which builds the page
 * once. The page is up when its load has finished and its channel has reported, in either order;
 * the subclass's pageUp runs then. The view the page reports is kept in the parameters, which are
 * read at the start and written when the view is closed.
 */
#include "mapdialogbase.h"

#include "mapbridge.h"
#include "mapendpoints.h"
#include "mappage.h"
#include "maprenderarea.h"
#include "mapurlscheme.h"
#include "networkaccessmanager.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFileDialog>
#include <QFileInfo>
#include <QImage>
#include <QNetworkDiskCache>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QTimer>
#include <QWebChannel>
#include <QWebEnginePage>
#include <QWebEngineProfile>

#include <cmath>

namespace {

using mappage::number;

// How long the destructor waits for the page to report its view before it writes the last view
// it knows.
constexpr int kStateWaitMs = 1500;

} // namespace

MapDialogBase::MapDialogBase(const MapWindowSettings &settings, const QString &apiVersion, QWidget *parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMaximizeButtonHint)
    , settings(settings)
    , apiVersion(apiVersion)
{
    setWindowTitle(uiText(9));
    resize(800, 600);

    debug(QStringLiteral("Create render area"));
    area = new MapRenderArea(this, settings.log);
    debug(QStringLiteral("Render area created"));
    connect(area, &MapRenderArea::windowResizeSignal, this, &MapDialogBase::requestBounds);
    connect(area, &QWebEngineView::loadFinished, this, &MapDialogBase::loadFinishedSlot);
    debug(QStringLiteral("Slots are connected"));

    debug(QStringLiteral("Cache size: %1 Mb").arg(settings.cacheSizeMb));
    manager = new CNetworkAccessManager(nullptr, settings.proxyHost, settings.proxyPort, settings.log);
    const QString dir = CNetworkAccessManager::prepareCacheDirectory(settings.cacheDir, settings.programDir, settings.log);
    diskCache = manager->installCache(dir, settings.cacheSizeMb);
    // A profile of the window's own, so that its pages load through this window's manager.
    auto *profile = new QWebEngineProfile(this);
    // The page belongs to the view and the profile to the dialog. The view is deleted first, so
    // the profile outlives the page that uses it, as Qt WebEngine requires.
    area->setPage(new QWebEnginePage(profile, area));
    mapurlscheme::install(profile, manager, settings.log);

    bridge = new MapBridge(this);
    channel = new QWebChannel(this);
    channel->registerObject(QStringLiteral("mainWindow"), bridge);
    area->page()->setWebChannel(channel);
    connect(bridge, &MapBridge::channelReady, this, [this] {
        channelUp = true;
        maybePageUp();
    });
    connect(bridge, &MapBridge::mapCenter, this, [this](double lat, double lon) {
        debug(QStringLiteral("Map center: %1 %2").arg(lat).arg(lon));
        parameters.latitude = lat;
        parameters.longitude = lon;
    });
    // fetchMapState asks for the zoom last, so centre and type are already stored when this ends
    // the wait in saveParametersAndCloseView and calls the subclass's viewReported.
    connect(bridge, &MapBridge::mapZoom, this, [this](int zoom) {
        debug(QStringLiteral("Map zoom: %1").arg(zoom));
        parameters.zoom = zoom;
        stateReported = true;
        viewReported();
    });
    connect(bridge, &MapBridge::mapType, this, [this](const QString &type) {
        debug(QStringLiteral("Map type: %1").arg(type));
        // Only a known name may go into the next page's script.
        const QString known = MapParameters::normalizedType(type);
        if (!known.isEmpty())
            parameters.type = known;
    });
    connect(bridge, &MapBridge::horBound, this, [this](double a, double b) {
        // Degrees per pixel: edges at 30.8 and 30.0 on a view 800 pixels wide give 0.001. The
        // lower bound of 1 avoids a division by zero width.
        horAcc = std::abs(b - a) / std::max(1, area->width());
        debug(QStringLiteral("x1=%1, x2=%2, horAcc=%3").arg(number(a), number(b), number(horAcc)));
        x1 = a;
        x2 = b;
    });
    connect(bridge, &MapBridge::vertBound, this, [this](double a, double b) {
        vertAcc = std::abs(b - a) / std::max(1, area->height());
        debug(QStringLiteral("y1=%1, y2=%2, vertAcc=%3").arg(number(a), number(b), number(vertAcc)));
        y1 = a;
        y2 = b;
        // requestBounds has the page send the horizontal edges first, so both pairs are stored by
        // now.
        emit boundsReported();
    });
    connect(bridge, &MapBridge::tilesLoaded, this, [this] { tilesLoaded(); });
    connect(bridge, &MapBridge::saveBitmapRequested, this, &MapDialogBase::saveBitmap);

    if (settings.mapMode != 0) {
        debug(QStringLiteral("Don't test map mode"));
        // The timer fires from the event loop, after the subclass is constructed, so the virtual
        // pageLines reaches its override. Inside the lambda the member needs this->, because the
        // plain name means the constructor's parameter.
        QTimer::singleShot(500, this, [this] { setMapMode(this->settings.mapMode == 1); });
    } else {
        debug(QStringLiteral("Test map mode"));
        const QUrl home = mapendpoints::providerUrl(QLatin1String(settings.useBaidu ? mapendpoints::kBaiduHome : mapendpoints::kGoogleHome));
        QNetworkRequest request(home);
        // The test asks the network, never the cache.
        request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
        // The probe has a manager of its own that shares just the proxy with the window's manager;
        // both the probe and its reply are deleted after the answer.
        QNetworkAccessManager *probe = new QNetworkAccessManager(this);
        probe->setProxy(manager->proxy());
        QNetworkReply *reply = probe->get(request);
        connect(reply, &QNetworkReply::finished, this, [this, reply, probe] {
            networkTestFinished(reply);
            reply->deleteLater();
            probe->deleteLater();
        });
    }

    // Loading this late is still early enough: the page text, which needs zoom and centre, is
    // built from the event loop once the mode is known.
    parameters.load(settings.programDir + QLatin1Char('/') + MapParameters::fileName(), settings.log);
}

// After saveParametersAndCloseView both pointers are null and the deletes do nothing. The view
// goes before the manager because its page loads through that manager.
MapDialogBase::~MapDialogBase()
{
    delete area;
    delete manager;
}

// Call this from the subclass's destructor: the wait runs the event loop, and the bridge's signals
// can then still reach the subclass's overrides.
void MapDialogBase::saveParametersAndCloseView()
{
    // The page reports its view asynchronously: wait briefly for it, else keep the last known.
    if (pageLoaded && area) {
        // Cleared before asking, so that a zoom reported earlier does not end the wait at once.
        stateReported = false;
        fetchMapState();
        QDeadlineTimer deadline(kStateWaitMs);
        // The answer can arrive only while events are processed. Each pass takes at most about 50
        // ms, and the whole wait ends at kStateWaitMs even if the page stays silent.
        while (!stateReported && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    }
    parameters.save(settings.programDir + QLatin1Char('/') + MapParameters::fileName(), settings.log);
    debug(QStringLiteral("Map parameters saved"));
    delete area;
    // The null pointer makes later calls of run and saveViewImage skip the view.
    area = nullptr;
    debug(QStringLiteral("Render area has been destroyed"));
    delete manager;
    manager = nullptr;
    diskCache = nullptr;
    debug(QStringLiteral("Network manager has been destroyed"));
}

QString MapDialogBase::uiText(int index) const
{
    static const char *const fallback[] = {"?", "Image file", "JPEG files (*.jpg)\nBMP files (*.bmp)",
                                           "Map preparing", "Preparing", "Save screenshot", "Screenshot",
                                           "Offline mode", "Online mode", "Network availability check...",
                                           "Map preparing", "Stop", "Remaining time:"};
    if (settings.uiText)
        return settings.uiText(index);
    // The table has 13 texts, 0 to 12; an index outside it gives "?".
    return QString::fromLatin1(index >= 0 && index <= 12 ? fallback[index] : "?");
}

void MapDialogBase::run(const QStringList &lines)
{
    run(lines.join(QLatin1Char('\n')));
}

void MapDialogBase::run(const QString &script)
{
    // The signal is sent even when the view is gone, so a listener may see scripts that no page
    // has run.
    emit scriptRun(script);
    if (area)
        area->page()->runJavaScript(script);
}

void MapDialogBase::networkTestFinished(QNetworkReply *reply)
{
    if (!networkTestPending)
        return;
    debug(QStringLiteral("Network test finished, %1").arg(int(reply->error())));
    setMapMode(reply->error() == QNetworkReply::NoError);
}

void MapDialogBase::setMapMode(bool online)
{
    // The mode is chosen once per window. A later call returns here, so the page is not built a
    // second time.
    if (!networkTestPending)
        return;
    if (online) {
        setWindowTitle(uiText(8));
        debug(QStringLiteral("Online mode"));
        debug(QStringLiteral("Clear disk cache"));
        // Online mode starts with an empty tile cache. Offline mode keeps the stored tiles and
        // sets the manager's flag before buildMapPage, so that it is in force from the page's
        // first request.
        diskCache->clear();
    } else {
        debug(QStringLiteral("Offline mode"));
        setWindowTitle(uiText(7));
        manager->offlineMode = true;
    }
    networkTestPending = false;
    buildMapPage();
}

QStringList MapDialogBase::pageLines() const
{
    return settings.useBaidu ? mappage::baiduPage(parameters.zoom, parameters.latitude, parameters.longitude)
                             : mappage::googlePage(parameters.zoom, parameters.latitude, parameters.longitude,
                                                   parameters.type, apiVersion);
}

void MapDialogBase::buildMapPage()
{
    const QStringList lines = pageLines();
    page = lines.join(QLatin1Char('\n'));
    area->setHtml(mappage::withChannel(lines));
}

void MapDialogBase::loadFinishedSlot(bool)
{
    debug(QStringLiteral("Loading has been finished"));
    loadDone = true;
    maybePageUp();
}

void MapDialogBase::maybePageUp()
{
    // Whichever of load and channel comes first stops here, and the second one goes on. firstLoad
    // keeps a later load from running pageUp again.
    if (!firstLoad || !loadDone || !channelUp)
        return;
    pageUp();
    firstLoad = false;
    emit pageReady();
}

void MapDialogBase::requestBounds()
{
    // A resize before the page is up is dropped, since there is no map object to ask yet.
    if (!pageLoaded)
        return;
    // The two providers differ in the point's interface: lng and lat are plain fields on Baidu's
    // and methods on Google's, hence the brackets in the second script.
    if (settings.useBaidu) {
        run(QStringList{QStringLiteral("var boundsPoint=map.getBounds();"),
                        QStringLiteral("mainWindow.setHorBound(boundsPoint.getNorthEast().lng, boundsPoint.getSouthWest().lng);"),
                        QStringLiteral("mainWindow.setVertBound(boundsPoint.getNorthEast().lat, boundsPoint.getSouthWest().lat);")});
    } else {
        run(QStringList{QStringLiteral("var boundsPoint=map.getBounds();"),
                        QStringLiteral("mainWindow.setHorBound(boundsPoint.getNorthEast().lng(), boundsPoint.getSouthWest().lng());"),
                        QStringLiteral("mainWindow.setVertBound(boundsPoint.getNorthEast().lat(), boundsPoint.getSouthWest().lat());")});
    }
}

void MapDialogBase::fetchMapState()
{
    // The zoom comes last on both pages: its arrival marks the view as reported.
    if (settings.useBaidu) {
        run(QStringList{QStringLiteral("var mapCenter=map.getCenter();"),
                        QStringLiteral("mainWindow.setMapCenter(mapCenter.lat, mapCenter.lng);"),
                        QStringLiteral("mainWindow.setMapZoom(map.getZoom());")});
    } else {
        run(QStringList{QStringLiteral("var mapCenter=map.getCenter();"),
                        QStringLiteral("mainWindow.setMapCenter(mapCenter.lat(), mapCenter.lng());"),
                        QStringLiteral("mainWindow.setMapType(map.getMapTypeId());"),
                        QStringLiteral("mainWindow.setMapZoom(map.getZoom());")});
    }
}

void MapDialogBase::saveBitmap()
{
    QString folder = QFileInfo(lastImagePath).path();
    // The initial "*.jpg" has the path ".", which becomes an empty folder for the file dialog.
    // After saving "/tmp/a.jpg" the dialog opens in "/tmp".
    if (folder == QLatin1String("."))
        folder.clear();
    QString selectedFilter;
    const QString name = QFileDialog::getSaveFileName(this, uiText(1), folder, uiText(2), &selectedFilter);
    if (name.isEmpty())
        return;
    lastImagePath = name;
    saveViewImage(name, selectedFilter);
}

bool MapDialogBase::saveViewImage(const QString &fileName, const QString &selectedFilter)
{
    if (!area)
        return false;
    QImage image(area->size(), QImage::Format_RGB32);
    area->render(&image, QPoint(), QRegion(), QWidget::DrawWindowBackground | QWidget::DrawChildren);
    // Takes the three characters after "*.": "BMP files (*.bmp)" gives "bmp". A filter without a
    // pattern falls back to "jpg".
    const qsizetype star = selectedFilter.indexOf(QLatin1String("*."));
    const QString extension = star >= 0 ? selectedFilter.mid(star + 2, 3) : QStringLiteral("jpg");
    QString name = fileName;
    if (QFileInfo(name).suffix().isEmpty())
        name += QLatin1Char('.') + extension;
    return image.save(name, extension.toUpper().toLatin1().constData());
}
