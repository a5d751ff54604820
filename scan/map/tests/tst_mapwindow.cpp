#include "mapendpoints.h"
#include "mapparameters.h"
#include "maprenderarea.h"
#include "mapurlscheme.h"
#include "mapwindow.h"

#include <QApplication>
#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include "mapstubprocess.h"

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
    void pageAndBounds_data();
    void pageAndBounds();
    void networkTestDecidesTheMode();
    void liveTrack();
    void offlineShowsTheCachedTiles();
    void pointsBeforeThePageAreDropped();
    void labelsWithoutAPoint();

private:
    std::unique_ptr<CMapWindow> open(const QString &programDir, int mode, bool baidu, QStringList *log = nullptr);
    QImage grabMap(CMapWindow &window);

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

std::unique_ptr<CMapWindow> tst_MapWindow::open(const QString &programDir, int mode, bool baidu, QStringList *log)
{
    MapWindowSettings settings;
    settings.programDir = programDir;
    settings.mapMode = mode;
    settings.useBaidu = baidu;
    if (log)
        settings.log = LogSink{[log](const QString &s) { *log << s; }, [log](const QString &s) { *log << s; }};
    auto window = std::make_unique<CMapWindow>(settings);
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
    QSignalSpy ready(window.get(), &CMapWindow::pageReady);
    QVERIFY(ready.wait(60000));
    QTRY_VERIFY_WITH_TIMEOUT(window->horizontalAccuracy() > 0, 30000);
    QSignalSpy scripts(window.get(), &CMapWindow::scriptRun);
    const QDateTime t0(QDate(2026, 5, 1), QTime(10, 0));
    window->appendPoint(t0, 55.75, 37.62);
    window->appendPoint(t0.addSecs(1), 55.75, 37.62);
    QVERIFY(log.contains(QStringLiteral("The same coords")));
    window->appendPoint(t0.addSecs(2), 55.90, 37.90);
    window->appendPoint(t0.addSecs(3), 55.60, 38.10);
    window->appendLabel(t0.addSecs(4), 0x0000FF, QStringLiteral("it's \\ \"here\""));
    QStringList texts;
    for (const QList<QVariant> &s : scripts)
        texts << s.at(0).toString();
    const QString all = texts.join(QLatin1Char('\n'));
    QVERIFY2(all.contains(QStringLiteral("var startMarker = new google.maps.Marker({position: new google.maps.LatLng(5.57500000e+01, 3.76200000e+01), icon: theMark, map: map});")), qPrintable(all));
    QVERIFY(all.contains(QStringLiteral("tracePath.setMap(map);")));
    QVERIFY(all.contains(QStringLiteral("path.push(new google.maps.LatLng(5.56000000e+01, 3.81000000e+01, false));")));
    // The label waits for the next tick; its text shows as typed, its colour in red-green-blue.
    QTRY_VERIFY_WITH_TIMEOUT(log.contains(QStringLiteral("Labels have been shown")), 5000);
    QString labelScript;
    for (const QList<QVariant> &s : scripts) {
        if (s.at(0).toString().contains(QStringLiteral("traceLabels.push")))
            labelScript = s.at(0).toString();
    }
    QVERIFY2(labelScript.contains(QStringLiteral("strokeColor: '#FF0000'}, map: map, title: 'it\\'s \\\\ \\\"here\\\"'}));")), qPrintable(labelScript));
    QTRY_VERIFY_WITH_TIMEOUT(stub.requests().contains(QStringLiteral("API google.Marker it's \\ \"here\"")), 10000);

    // The grab shows the red line and the yellow start triangle.
    QImage image;
    QTRY_VERIFY_WITH_TIMEOUT((image = grabMap(*window), countColour(image, qRgb(255, 0, 0), 30) > 20), 20000);
    QVERIFY(countColour(image, qRgb(255, 255, 0), 30) > 10);
}

void tst_MapWindow::offlineShowsTheCachedTiles()
{
    QTemporaryDir program;
    QImage online;
    {
        auto window = open(program.path(), 1, false);
        QSignalSpy ready(window.get(), &CMapWindow::pageReady);
        QVERIFY(ready.wait(60000));
        QTRY_VERIFY_WITH_TIMEOUT(window->horizontalAccuracy() > 0, 30000);
        QTest::qWait(500);
        online = grabMap(*window);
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

int main(int argc, char **argv)
{
    mapurlscheme::registerSchemes();
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    tst_MapWindow test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_mapwindow.moc"
