#include "mapendpoints.h"
#include "mapparameters.h"
#include "maprenderarea.h"
#include "mapurlscheme.h"
#include "mapwindow.h"
#include "mapwindownt.h"
#include "networkaccessmanager.h"

#include <QApplication>
#include <QLineEdit>
#include <QNetworkReply>
#include <QProgressBar>
#include <QPushButton>
#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <cmath>

#include "mapstubprocess.h"

// The page has loaded and reported its bounds.
static bool shownWithBounds(MapDialogBase *window)
{
    QSignalSpy ready(window, &MapDialogBase::pageReady);
    if (!window->isPageLoaded() && !ready.wait(60000))
        return false;
    return QTest::qWaitFor([window] { return window->horizontalAccuracy() > 0; }, 30000);
}

// The key presses that reach a window standing in for a map window's parent.
struct KeyRecorder : QObject
{
    QList<QKeyCombination> *keys;
    explicit KeyRecorder(QList<QKeyCombination> *k) : keys(k) {}
    bool eventFilter(QObject *, QEvent *e) override
    {
        if (e->type() == QEvent::KeyPress)
            *keys << static_cast<QKeyEvent *>(e)->keyCombination();
        return false;
    }
};

static int countColour(const QImage &image, QRgb wanted, int tolerance = 40)
{
    int n = 0;
    for (int y = 0; y < image.height(); ++y) {
        const QRgb *line = reinterpret_cast<const QRgb *>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            if (std::abs(qRed(line[x]) - qRed(wanted)) <= tolerance && std::abs(qGreen(line[x]) - qGreen(wanted)) <= tolerance
                && std::abs(qBlue(line[x]) - qBlue(wanted)) <= tolerance)
                ++n;
        }
    }
    return n;
}

class tst_MapWindow : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void pageAndBounds_data();
    void pageAndBounds();
    void networkTestDecidesTheMode();
    void liveTrack();
    void offlineShowsTheCachedTiles();
    void pointsBeforeThePageAreDropped();
    void labelsWithoutAPoint();
    void offlinePreparationFillsTheCache();
    void preparationStopsAt19AndStop();
    void saveViewImage_data();
    void saveViewImage();
    void positionClicks_data();
    void positionClicks();
    void adjustmentCommand();
    void setPointEscapeAndShift();
    void scanKeysFromThePage_data();
    void scanKeysFromThePage();
    void baiduRedrawClearsTheStartMarker();

private:
    std::unique_ptr<CMapWindow> open(const QString &programDir, int mode, bool baidu, QStringList *log = nullptr,
                                     QWidget *parent = nullptr);
    QImage grabMap(CMapWindow &window);
    std::unique_ptr<CMapWindowNT> openNT(const QString &programDir, PositionAdjustmentHost host, QWidget *parent = nullptr);

    // Every request of a page goes through its window's manager: none may leave the loopback.
    void watchRequests(MapDialogBase *window)
    {
        connect(window->networkManager(), &QNetworkAccessManager::finished, this, [this](QNetworkReply *reply) {
            ++seenRequests;
            if (reply->url().host() != QLatin1String("127.0.0.1"))
                foreignRequests << reply->url().toString();
        });
    }
    QStringList foreignRequests;
    int seenRequests = 0;
    QTemporaryDir dir;
    MapStubProcess stub;
    int port = 0;
};

void tst_MapWindow::initTestCase()
{
    QVERIFY(stub.start(dir.filePath(QStringLiteral("stub.log"))));
    port = stub.port;
    qputenv(mapendpoints::kServerVariable, QStringLiteral("http://127.0.0.1:%1").arg(port).toLatin1());
}

void tst_MapWindow::init()
{
    // A test that failed with the stub stopped leaves it stopped.
    if (stub.process.state() != QProcess::Running)
        QVERIFY(stub.start(dir.filePath(QStringLiteral("stub.log")), port));
}

void tst_MapWindow::cleanup()
{
    QVERIFY2(foreignRequests.isEmpty(), qPrintable(foreignRequests.join(QLatin1Char('\n'))));
    foreignRequests.clear();
}

std::unique_ptr<CMapWindow> tst_MapWindow::open(const QString &programDir, int mode, bool baidu, QStringList *log,
                                                QWidget *parent)
{
    MapWindowSettings settings;
    settings.programDir = programDir;
    settings.mapMode = mode;
    settings.useBaidu = baidu;
    if (log)
        settings.log = LogSink{[log](const QString &s) { *log << s; }, [log](const QString &s) { *log << s; }};
    auto window = std::make_unique<CMapWindow>(settings, parent);
    watchRequests(window.get());
    window->show();
    return window;
}

QImage tst_MapWindow::grabMap(CMapWindow &window)
{
    return window.renderArea()->grab().toImage().convertToFormat(QImage::Format_RGB32);
}

void tst_MapWindow::pageAndBounds_data()
{
    QTest::addColumn<bool>("baidu");
    QTest::addColumn<QString>("apiRequest");
    QTest::addColumn<QString>("mapCall");
    QTest::newRow("google") << false << "GET /maps.googleapis.com/maps/api/js?v=3&sensor=false" << "API google.Map 8 55.75 37.62 roadmap";
    QTest::newRow("baidu") << true << "GET /api.map.baidu.com/api?v=1.4" << "API centerAndZoom 55.75 37.62 8";
}

void tst_MapWindow::pageAndBounds()
{
    QFETCH(bool, baidu);
    QFETCH(QString, apiRequest);
    QFETCH(QString, mapCall);
    QTemporaryDir program;
    QStringList log;
    auto window = open(program.path(), 1, baidu, &log);
    QSignalSpy ready(window.get(), &CMapWindow::pageReady);
    QVERIFY(ready.wait(60000));
    QCOMPARE(window->windowTitle(), QStringLiteral("Online mode"));
    QTRY_VERIFY_WITH_TIMEOUT(window->horizontalAccuracy() > 0 && window->verticalAccuracy() > 0, 30000);
    // A resize redraws the map, whose "tilesloaded" brings the bounds of the new size.
    window->resize(640, 480);
    QTRY_VERIFY_WITH_TIMEOUT(log.contains(QStringLiteral("Tiles loaded")), 30000);
    QTRY_VERIFY_WITH_TIMEOUT(log.contains(QStringLiteral("Map window resize (640x480)")), 30000);
    const QStringList requests = stub.requests();
    QVERIFY2(requests.contains(apiRequest), qPrintable(requests.join(QLatin1Char('\n'))));
    QVERIFY2(requests.contains(mapCall), qPrintable(requests.join(QLatin1Char('\n'))));
    QVERIFY(seenRequests > 0);
    // Width of the view in degrees of longitude at zoom 8: 360 / (256 * 2^8) per pixel.
    QVERIFY(qAbs(window->horizontalAccuracy() - 360.0 / (256 * 256)) < 1e-9);

    window.reset();
    MapParameters saved;
    saved.load(program.filePath(MapParameters::fileName()));
    // The Google page reports "roadmap" in lower case: stored in upper case. The Baidu page never
    // reports a type and keeps the one it was loaded with.
    QCOMPARE(saved.type, QStringLiteral("ROADMAP"));
    QCOMPARE(saved.zoom, 8);
    QVERIFY(qAbs(saved.latitude - 55.75) < 1e-6);
}

void tst_MapWindow::networkTestDecidesTheMode()
{
    QTemporaryDir program;
    {
        auto window = open(program.path(), 0, false);
        QTRY_COMPARE_WITH_TIMEOUT(window->windowTitle(), QStringLiteral("Online mode"), 30000);
    }
    QVERIFY(stub.requests().contains(QStringLiteral("GET /www.google.com/")));
    stub.stop();
    {
        auto window = open(program.path(), 0, false);
        QTRY_COMPARE_WITH_TIMEOUT(window->windowTitle(), QStringLiteral("Offline mode"), 30000);
    }
    QVERIFY(stub.start(dir.filePath(QStringLiteral("stub.log")), port));
}

void tst_MapWindow::liveTrack()
{
    QTemporaryDir program;
    QStringList log;
    auto window = open(program.path(), 1, false, &log);
    QVERIFY(shownWithBounds(window.get()));
    QSignalSpy scripts(window.get(), &CMapWindow::scriptRun);
    const QDateTime t0(QDate(2026, 5, 1), QTime(10, 0));
    window->appendPoint(t0, 55.75, 37.62);
    window->appendPoint(t0.addSecs(1), 55.75, 37.62);
    QVERIFY(log.contains(QStringLiteral("The same coords")));
    window->appendPoint(t0.addSecs(2), 55.90, 37.90);
    // A point a receiver gave as "NaN", or off the globe, never reaches the page.
    window->appendPoint(t0.addMSecs(2500), qQNaN(), 38.0);
    QVERIFY(log.contains(QStringLiteral("Track point skipped, its coordinates are no latitude and longitude: 2026:05:01 10:00:02.500 nan 38")));
    window->appendPoint(t0.addMSecs(2600), 1e300, 38.0);
    QVERIFY(log.contains(QStringLiteral("Track point skipped, its coordinates are no latitude and longitude: 2026:05:01 10:00:02.600 1e+300 38")));
    window->appendPoint(t0.addMSecs(2700), 55.6, -1e300);
    QVERIFY(log.contains(QStringLiteral("Track point skipped, its coordinates are no latitude and longitude: 2026:05:01 10:00:02.700 55.6 -1e+300")));
    window->appendPoint(t0.addSecs(3), 55.60, 38.10);
    window->appendLabel(t0.addSecs(4), 0x0000FF, QStringLiteral("it's \\ \"here\""));
    QStringList texts;
    for (const QList<QVariant> &s : scripts)
        texts << s.at(0).toString();
    const QString all = texts.join(QLatin1Char('\n'));
    QVERIFY2(!all.contains(QStringLiteral("nan"), Qt::CaseInsensitive), qPrintable(all));
    QVERIFY2(!all.contains(QStringLiteral("e+300"), Qt::CaseInsensitive), qPrintable(all));
    QVERIFY2(all.contains(QStringLiteral("var startMarker = new google.maps.Marker({position: new google.maps.LatLng(5.57500000e+01, 3.76200000e+01), icon: theMark, map: map});")), qPrintable(all));
    QVERIFY(all.contains(QStringLiteral("tracePath.setMap(map);")));
    QVERIFY(all.contains(QStringLiteral("path.push(new google.maps.LatLng(5.56000000e+01, 3.81000000e+01, false));")));
    // The label waits for the next tick; its text shows as typed, its colour in red-green-blue.
    QTRY_VERIFY_WITH_TIMEOUT(log.contains(QStringLiteral("Labels have been shown")), 30000);
    QString labelScript;
    for (const QList<QVariant> &s : scripts) {
        if (s.at(0).toString().contains(QStringLiteral("traceLabels.push")))
            labelScript = s.at(0).toString();
    }
    QVERIFY2(labelScript.contains(QStringLiteral("strokeColor: '#FF0000'}, map: map, title: 'it\\'s \\\\ \\\"here\\\"'}));")), qPrintable(labelScript));
    QTRY_VERIFY_WITH_TIMEOUT(stub.requests().contains(QStringLiteral("API google.Marker it's \\ \"here\"")), 10000);

    // The grab shows the red line and the yellow start triangle.
    QImage image;
    // Both in one frame: the page may draw the marker a frame after the line.
    QTRY_VERIFY_WITH_TIMEOUT((image = grabMap(*window), countColour(image, qRgb(255, 0, 0), 30) > 20
                                                            && countColour(image, qRgb(255, 255, 0), 30) > 10),
                             30000);
}

void tst_MapWindow::offlineShowsTheCachedTiles()
{
    QTemporaryDir program;
    QImage online;
    {
        QStringList log;
        auto window = open(program.path(), 1, false, &log);
        QVERIFY(shownWithBounds(window.get()));
        // Every tile in view has come (and gone into the cache) once the page says so; the
        // screen shows them a few frames later, when no bare background is left.
        QTRY_VERIFY_WITH_TIMEOUT(log.contains(QStringLiteral("Tiles loaded")), 60000);
        QTRY_VERIFY_WITH_TIMEOUT((online = grabMap(*window), countColour(online, qRgb(0xdd, 0xdd, 0xdd), 2) == 0), 30000);
    }
    stub.stop();
    const qsizetype before = stub.requests().size();
    {
        auto window = open(program.path(), 2, false);
        QSignalSpy ready(window.get(), &CMapWindow::pageReady);
        QVERIFY(ready.wait(60000));
        QCOMPARE(window->windowTitle(), QStringLiteral("Offline mode"));
        QTRY_VERIFY_WITH_TIMEOUT(window->horizontalAccuracy() > 0, 30000);
        QImage offline;
        QTRY_VERIFY_WITH_TIMEOUT((offline = grabMap(*window), offline == online), 20000);
    }
    QCOMPARE(stub.requests().size(), before);
    QVERIFY(stub.start(dir.filePath(QStringLiteral("stub.log")), port));
}

void tst_MapWindow::pointsBeforeThePageAreDropped()
{
    QTemporaryDir program;
    QStringList log;
    auto window = open(program.path(), 1, false, &log);
    window->addPoint(55.0, 37.0);
    QVERIFY(log.contains(QStringLiteral("Skip appeend point - map was not loaded yet")));
    QVERIFY(!log.contains(QStringLiteral("Append point bin:"), Qt::CaseSensitive));
}

void tst_MapWindow::labelsWithoutAPoint()
{
    QTemporaryDir program;
    QStringList log;
    auto window = open(program.path(), 1, false, &log);
    QSignalSpy ready(window.get(), &CMapWindow::pageReady);
    QVERIFY(ready.wait(60000));
    window->close();
    QSignalSpy scripts(window.get(), &CMapWindow::scriptRun);
    const QDateTime t0(QDate(2026, 5, 1), QTime(10, 0));
    // One label alone has no position: no pan, nothing drawn.
    window->appendLabel(t0, 0xFF, QStringLiteral("a"));
    QVERIFY(scripts.isEmpty());
    window->appendLabel(t0.addSecs(1), 0xFF, QStringLiteral("b"));
    QVERIFY(log.contains(QStringLiteral("No points in the map")));
    QVERIFY(log.contains(QStringLiteral("No labels in the map")));
    QVERIFY(scripts.isEmpty());
}

// The log of a window, and a fake of the program's state for the position-adjustment window.
struct FakeHost
{
    QMap<int, QString> status{{25, QStringLiteral("0")}};
    PositionAdjustmentHost::StartPoint start;
    int sends = 0;
    PositionAdjustmentHost host()
    {
        PositionAdjustmentHost h;
        h.status = [this](int id) { return status.value(id); };
        h.setStatus = [this](int id, const QString &v) { status[id] = v; };
        h.startPoint = [this] { return start; };
        h.setStartPoint = [this](const PositionAdjustmentHost::StartPoint &s) { start = s; };
        h.requestSend = [this] { ++sends; };
        return h;
    }
};

std::unique_ptr<CMapWindowNT> tst_MapWindow::openNT(const QString &programDir, PositionAdjustmentHost host, QWidget *parent)
{
    MapWindowSettings settings;
    settings.programDir = programDir;
    settings.mapMode = 1;
    auto window = std::make_unique<CMapWindowNT>(settings, host, parent);
    watchRequests(window.get());
    window->show();
    return window;
}

static void writeView(const QString &programDir, int zoom, const QString &type)
{
    MapParameters view;
    view.zoom = zoom;
    view.type = type;
    QVERIFY(view.save(programDir + QStringLiteral("/") + MapParameters::fileName()));
}

// A click on the page's map at a pixel of the view, through the page's own click handling.
static void clickMap(QWebEngineView *view, int x, int y)
{
    view->page()->runJavaScript(QStringLiteral("var c = document.querySelector('canvas'); var r = c.getBoundingClientRect();"
                                               " c.dispatchEvent(new MouseEvent('click', {clientX: r.left + %1, clientY: r.top + %2, bubbles: true}));")
                                    .arg(x)
                                    .arg(y));
}

void tst_MapWindow::offlinePreparationFillsTheCache()
{
    QTemporaryDir program;
    writeView(program.path(), 20, QStringLiteral("ROADMAP"));
    QStringList log;
    {
        auto window = open(program.path(), 1, false, &log);
        QVERIFY(shownWithBounds(window.get()));
        QSignalSpy scripts(window.get(), &CMapWindow::scriptRun);
        QSignalSpy finished(window.get(), &CMapWindow::preparationFinished);
        // The pages never offer it; a page script reaches it through the bridge.
        window->renderArea()->page()->runJavaScript(QStringLiteral("mainWindow.startPrepare();"));
        QVERIFY(finished.wait(60000));
        QStringList walk;
        for (const QList<QVariant> &s : std::as_const(scripts)) {
            const QString text = s.at(0).toString();
            if (text.startsWith(QLatin1String("map.setZoom")) || text.startsWith(QLatin1String("map.panBy"))
                || text.startsWith(QLatin1String("map.setCenter")) || text.startsWith(QLatin1String("var tempCoordinates")))
                walk << text;
        }
        // Zoom 20 to 21: the view is two screens wide and high at 21; from the centre to the
        // top-left screen, then right, down, left; back to the centre and to zoom 20.
        const int w = window->renderArea()->width(), h = window->renderArea()->height();
        const QStringList expected{
            QStringLiteral("map.setZoom(21);"),
            QStringLiteral("map.panBy(%1, %2);").arg(-(w / 2)).arg(-(h / 2)),
            QStringLiteral("map.panBy(%1, 0);").arg(w),
            QStringLiteral("map.panBy(0, %1);").arg(h),
            QStringLiteral("map.panBy(%1, 0);").arg(-w),
            QStringLiteral("map.setCenter(new google.maps.LatLng(5.57500000e+01, 3.76200000e+01));"),
            QStringLiteral("map.setZoom(20);"),
            QStringLiteral("var tempCoordinates = [\nnew google.maps.LatLng(0.0, 0.0),\nnew google.maps.LatLng(0.1, 0.1)];\n"
                           "var tempPath = new google.maps.Polyline({\npath: tempCoordinates, geodesic: false, strokeColor: '#FF0000', strokeOpacity: 0.1, strokeWeight: 1 });\n"
                           "tempPath.setMap(map);"),
        };
        QCOMPARE(walk, expected);
        // "ClosePB" closes the form before the faint line runs.
        const qsizetype closed = log.indexOf(QStringLiteral("Close progress form"));
        QVERIFY(closed > log.indexOf(QStringLiteral("Run command: map.setZoom(20);")));
        QVERIFY(window->preparationQueue().isEmpty());
    }
    bool fetched21 = false;
    for (const QString &line : stub.requests())
        fetched21 = fetched21 || (line.contains(QLatin1String("/vt?lyrs=m@")) && line.endsWith(QLatin1String("&z=21")));
    QVERIFY(fetched21);

    // Offline at zoom 21 with the stub stopped: every tile of the view comes from the cache.
    stub.stop();
    writeView(program.path(), 21, QStringLiteral("ROADMAP"));
    log.clear();
    {
        auto window = open(program.path(), 2, false, &log);
        QSignalSpy ready(window.get(), &CMapWindow::pageReady);
        QVERIFY(ready.wait(60000));
        QTRY_VERIFY_WITH_TIMEOUT(log.contains(QStringLiteral("Tiles loaded")), 30000);
        QImage image;
        QTRY_VERIFY2_WITH_TIMEOUT((image = grabMap(*window), countColour(image, qRgb(0xdd, 0xdd, 0xdd), 0) < image.width() * image.height() / 100),
                                  qPrintable(log.filter(QStringLiteral("error=")).join(QLatin1Char('\n'))), 20000);
    }
    // Neither the page nor a tile was missing from the cache (the stub's own call log aside).
    for (const QString &line : std::as_const(log))
        QVERIFY2(!line.contains(QLatin1String("error=")) || line.contains(QLatin1String("/apilog?")), qPrintable(line));
    QVERIFY(stub.start(dir.filePath(QStringLiteral("stub.log")), port));
}

void tst_MapWindow::preparationStopsAt19AndStop()
{
    QTemporaryDir program;
    writeView(program.path(), 17, QStringLiteral("SATELLITE"));
    QStringList log;
    auto window = open(program.path(), 1, false, &log);
    QSignalSpy ready(window.get(), &CMapWindow::pageReady);
    QVERIFY(ready.wait(60000));
    window->startPrepare();
    QTRY_VERIFY_WITH_TIMEOUT(window->preparationProgress() != nullptr, 30000);
    // Levels 18 (2 x 2 screens) and 19 (4 x 4), then the zoom reset, "ClosePB" and the line.
    QCOMPARE(window->preparationProgress()->progressBar->maximum(), (4 + 2) + (16 + 2) + 3);
    QVERIFY(window->preparationQueue().contains(QStringLiteral("map.setZoom(19);")));
    QVERIFY(!window->preparationQueue().contains(QStringLiteral("map.setZoom(20);")));
    QVERIFY(window->preparationProgress()->isVisible());
    window->startPrepare();
    QVERIFY(log.contains(QStringLiteral("Offline mode preparation already started")));

    QTest::mouseClick(window->preparationProgress()->btCancel, Qt::LeftButton);
    QVERIFY(log.contains(QStringLiteral("Prepearing canceled by user")));
    QVERIFY(window->preparationQueue().isEmpty());
    QVERIFY(window->preparationProgress() == nullptr);
}

void tst_MapWindow::saveViewImage_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("filter");
    QTest::addColumn<QString>("written");
    QTest::addColumn<QByteArray>("magic");
    QTest::newRow("no suffix, BMP filter") << "view" << "BMP files (*.bmp)" << "view.bmp" << QByteArray("BM");
    QTest::newRow("png name, JPEG filter") << "view.png" << "JPEG files (*.jpg)" << "view.png" << QByteArray("\xFF\xD8\xFF");
}

void tst_MapWindow::saveViewImage()
{
    QFETCH(QString, name);
    QFETCH(QString, filter);
    QFETCH(QString, written);
    QFETCH(QByteArray, magic);
    QTemporaryDir program;
    auto window = open(program.path(), 1, false);
    QSignalSpy ready(window.get(), &CMapWindow::pageReady);
    QVERIFY(ready.wait(60000));
    QVERIFY(window->saveViewImage(program.filePath(name), filter));
    QFile file(program.filePath(written));
    QVERIFY(file.open(QIODevice::ReadOnly));
    QVERIFY(file.read(magic.size()) == magic);
}

void tst_MapWindow::positionClicks_data()
{
    QTest::addColumn<int>("dx");
    QTest::addColumn<int>("dy");
    QTest::addColumn<QString>("course");
    QTest::newRow("east") << 60 << 0 << "90.0";
    QTest::newRow("west") << -60 << 0 << "270.0";
    QTest::newRow("south") << 0 << 60 << "180.0";
    QTest::newRow("north") << 0 << -60 << "0.0";
    QTest::newRow("on the position") << 0 << 0 << "270.0";
    QTest::newRow("north-east") << 60 << -60 << "";
}

void tst_MapWindow::positionClicks()
{
    QFETCH(int, dx);
    QFETCH(int, dy);
    QFETCH(QString, course);
    QTemporaryDir program;
    FakeHost fake;
    QStringList scripts;
    auto window = openNT(program.path(), fake.host());
    connect(window.get(), &MapDialogBase::scriptRun, this, [&scripts](const QString &s) { scripts << s; });
    QCOMPARE(window->setButton()->text(), QStringLiteral("Set point"));
    // No start point yet: zero in the edits, and no course before a position.
    QCOMPARE(window->latitudeEdit()->text(), QStringLiteral("0.00000000"));
    QCOMPARE(window->courseEdit()->text(), QStringLiteral("0.0"));
    QVERIFY(!window->directionButton()->isEnabled());
    QVERIFY(shownWithBounds(window.get()));
    QVERIFY(stub.requests().contains(QStringLiteral("GET /maps.googleapis.com/maps/api/js?v=3.2&sensor=false")));

    const int cx = window->renderArea()->width() / 2, cy = window->renderArea()->height() / 2;
    clickMap(window->renderArea(), cx, cy);
    QTRY_VERIFY_WITH_TIMEOUT(window->latitudeEdit()->text() != QStringLiteral("0.00000000"), 10000);
    QVERIFY(window->directionButton()->isEnabled());
    QVERIFY(scripts.join(QLatin1Char('\n')).contains(QStringLiteral("var posMarker = new google.maps.Marker(")));
    QTest::mouseClick(window->directionButton(), Qt::LeftButton);
    QVERIFY(!window->positionButton()->isChecked());
    const QString position = window->latitudeEdit()->text() + QLatin1Char(' ') + window->longitudeEdit()->text();
    clickMap(window->renderArea(), cx + dx, cy + dy);
    if (course.isEmpty()) {
        // Up and to the right on a Mercator map at 55.75 degrees: a little under 45 degrees of
        // bearing once the metres of a degree of longitude are taken into account.
        QTRY_VERIFY_WITH_TIMEOUT(window->courseEdit()->text() != QStringLiteral("0.0"), 10000);
        const double c = window->courseEdit()->text().toDouble();
        QVERIFY2(c > 44.0 && c < 46.0, qPrintable(window->courseEdit()->text()));
    } else {
        QTRY_VERIFY_WITH_TIMEOUT(scripts.join(QLatin1Char('\n')).contains(QStringLiteral("var line = new google.maps.Polyline(")), 10000);
        QCOMPARE(window->courseEdit()->text(), course);
    }
    // Clicks in direction mode leave the position alone.
    QCOMPARE(window->latitudeEdit()->text() + QLatin1Char(' ') + window->longitudeEdit()->text(), position);
}

void tst_MapWindow::adjustmentCommand()
{
    // 2 km east of the start point at 55.75 degrees, with 3.1415 for pi as the unit takes it.
    const double lat0 = 55.75, lon0 = 37.62;
    const double lon = lon0 + 2000.0 / (111318.0 * std::cos(lat0 * 3.1415 / 180));
    QCOMPARE(CMapWindowNT::adjustmentCommand(lat0, lon, 0, lat0, lon0), QStringLiteral("W 2e+06 0 0\r"));
    // 1234567.8 mm north with a course of 90 degrees: six significant digits.
    QCOMPARE(CMapWindowNT::adjustmentCommand(lat0 + 1234.5678 / 111318.0, lon0, 90, lat0, lon0),
             QStringLiteral("W 0 1.23457e+06 1.57075\r"));
    QCOMPARE(CMapWindowNT::courseTo(55.0, 37.0, 55.0, 37.0), 270.0);
}

void tst_MapWindow::setPointEscapeAndShift()
{
    QTemporaryDir program;
    QWidget parent;
    QList<QKeyCombination> parentKeys;
    KeyRecorder recorder(&parentKeys);
    parent.installEventFilter(&recorder);

    FakeHost fake;
    fake.start = {55.75, 37.62, 90, true};
    {
        auto window = openNT(program.path(), fake.host(), &parent);
        // The start point of the command line shows in the edits, with its course.
        QCOMPARE(window->latitudeEdit()->text(), QStringLiteral("55.75000000"));
        QCOMPARE(window->courseEdit()->text(), QStringLiteral("90.0"));
        QTest::keyClick(window.get(), Qt::Key_F1, Qt::ShiftModifier);
        // The Shift key itself goes up as well, as every key held with Shift.
        QCOMPARE(parentKeys.count(QKeyCombination(Qt::ShiftModifier, Qt::Key_F1)), 1);
        QTimer::singleShot(0, window.get(), [w = window.get()] { QTest::keyClick(w, Qt::Key_Escape); });
        QCOMPARE(window->exec(), int(QDialog::Rejected));
        QCOMPARE(fake.sends, 0);
    }
    {
        auto window = openNT(program.path(), fake.host(), &parent);
        window->courseEdit()->setText(QStringLiteral("45"));
        QTimer::singleShot(0, window.get(), [w = window.get()] { QTest::mouseClick(w->setButton(), Qt::LeftButton); });
        QCOMPARE(window->exec(), int(QDialog::Accepted));
        QCOMPARE(fake.sends, 1);
        QCOMPARE(fake.start.course, 45.0);
        QVERIFY(fake.start.known);
        // A first start point leaves the adjustment command to the unit link's default.
        QVERIFY(!fake.status.contains(26));
    }
    fake.status[25] = QStringLiteral("1");
    fake.status[27] = QStringLiteral("0");
    fake.status[28] = QStringLiteral("0");
    fake.status[29] = QStringLiteral("0");
    {
        auto window = openNT(program.path(), fake.host(), &parent);
        QCOMPARE(window->setButton()->text(), QStringLiteral("Adjust"));
        QCOMPARE(window->latitudeEdit()->text(), QStringLiteral("55.75000000"));
        QTimer::singleShot(0, window.get(), [w = window.get()] { QTest::mouseClick(w->setButton(), Qt::LeftButton); });
        QCOMPARE(window->exec(), int(QDialog::Accepted));
        QCOMPARE(fake.status.value(26), QStringLiteral("W 0 0 0\r"));
        QCOMPARE(fake.sends, 2);
    }
}

void tst_MapWindow::scanKeysFromThePage_data()
{
    // Keys a page scrolls with, and the scan window's label, menu, recording and window keys.
    QTest::addColumn<int>("key");
    QTest::newRow("Up") << int(Qt::Key_Up);
    QTest::newRow("Down") << int(Qt::Key_Down);
    QTest::newRow("Page Up") << int(Qt::Key_PageUp);
    QTest::newRow("Page Down") << int(Qt::Key_PageDown);
    QTest::newRow("Space") << int(Qt::Key_Space);
    QTest::newRow("Return") << int(Qt::Key_Return);
    QTest::newRow("Escape") << int(Qt::Key_Escape);
    QTest::newRow("V") << int(Qt::Key_V);
    QTest::newRow("F5") << int(Qt::Key_F5);
}

void tst_MapWindow::scanKeysFromThePage()
{
    QFETCH(int, key);
    // The scan window stands in as the parent that records the keys it gets.
    QWidget scan;
    QList<QKeyCombination> keys;
    KeyRecorder recorder(&keys);
    scan.installEventFilter(&recorder);
    QTemporaryDir program;
    auto window = open(program.path(), 1, false, nullptr, &scan);
    QVERIFY(shownWithBounds(window.get()));
    window->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(window.get()));
    // The operator clicked the map: its page has the focus.
    window->renderArea()->setFocus();
    QTRY_VERIFY(QApplication::focusWidget() && window->renderArea()->isAncestorOf(QApplication::focusWidget()));
    QWidget *page = QApplication::focusWidget();

    QTest::keyClick(page, Qt::Key(key));
    // At once and only once: the page never saw it, so it cannot hand it back later as well.
    const QList<QKeyCombination> once{QKeyCombination(Qt::Key(key))};
    QCOMPARE(keys, once);
    QTest::qWait(100);
    QCOMPARE(keys, once);
    QVERIFY(window->isVisible());
    QCOMPARE(QApplication::focusWidget(), page);
}

void tst_MapWindow::baiduRedrawClearsTheStartMarker()
{
    QTemporaryDir program;
    auto window = open(program.path(), 1, true);
    QVERIFY(shownWithBounds(window.get()));
    const QDateTime t0(QDate(2026, 5, 1), QTime(10, 0));
    // The stand-in draws Baidu markers blue.
    window->appendPoint(t0, 55.75, 37.62);
    QImage image;
    QTRY_VERIFY_WITH_TIMEOUT((image = grabMap(*window), countColour(image, qRgb(0, 0, 255), 30) > 10), 20000);
    window->appendPoint(t0.addSecs(1), 55.70, 37.60);
    QSignalSpy scripts(window.get(), &CMapWindow::scriptRun);
    window->showTraceSlot();
    QCOMPARE(scripts.value(0).value(0).toString(), QStringLiteral("map.clearOverlays();"));
    // The line is drawn again, the start marker is not.
    QTRY_VERIFY_WITH_TIMEOUT((image = grabMap(*window), countColour(image, qRgb(0, 0, 255), 30) == 0
                                                            && countColour(image, qRgb(255, 0, 0), 30) > 20),
                             20000);
}

int main(int argc, char **argv)
{
    mapurlscheme::registerSchemes();
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    tst_MapWindow test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_mapwindow.moc"
