#include "application.h"
#include "descendants.h"
#include "mainwindow.h"
#include "mapendpoints.h"
#include "mapurlscheme.h"
#include "maprenderarea.h"

#include <QCheckBox>
#include <QJsonArray>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QTcpServer>
#include <QTcpSocket>

#include "mapcoretesting.h"
#include "mapstubprocess.h"
#include "pageconsole.h"
#include "trackfixtures.h"

#include <cmath>
#include <cstdio>

using namespace mapcoretesting;

namespace {

// Worked position of a trace: metres per degree 111318, pi taken as 3.1415.
QPointF traceLatLon(double lat0, double lon0, int xMm, int yMm)
{
    // The result holds latitude in x and longitude in y. Longitude is stretched by the cosine of
    // the mean of the two latitudes. For x 2100 mm and y 0 at 55.75, 37.61, 2.1 m is 1.8865e-5
    // degrees, divided by 0.5628 that is about 3.352e-5, so the longitude is 37.6100335. For y
    // -900 mm the latitude falls by about 8.085e-6.
    const double lat = lat0 + yMm / 1000.0 / 111318;
    return {lat, lon0 + (xMm / 1000.0 / 111318) / std::cos((lat + lat0) / 2 * 3.1415 / 180)};
}

} // namespace

class TestTrackEditorWindow : public QObject
{
    Q_OBJECT
public:
    explicit TestTrackEditorWindow(const SuiteFolder &suite)
        : suite(suite)
    {
    }

private slots:
    void initTestCase();
    void trackOnlineThenOffline();
    void courseByClicks_data();
    void courseByClicks();
    void previewAndSave_data();
    void previewAndSave();
    void gpsTrack();
    void baiduCentresOnTheMiddle();
    void programEndsInOrder_data();
    void programEndsInOrder();

private:
    std::unique_ptr<CMainWindow> open(const QString &programDir, int mode, const QString &radargram, bool baidu = false);
    bool load(CMainWindow &window);
    QString radargram(const QString &folder, bool withGps);

    const SuiteFolder &suite;
    // Declared before the stub on purpose: members are destroyed in reverse order, so the stub
    // goes before the folder that holds its log.
    QTemporaryDir data;
    MapStubProcess stub;
    // X east 300 mm per trace up to trace 7, then 900 mm south from trace 10: points at traces
    // 0, 2, 4, 6 (600 mm apart) and 10 (900 mm south of trace 6's Y).
    RadargramSpec spec;
};

// Qt Test calls this once before the other tests. The variable is set in this process's own
// environment, so the windows opened here see it and the program started by programEndsInOrder()
// inherits it.
void TestTrackEditorWindow::initTestCase()
{
    QVERIFY(stub.start(data.filePath(QStringLiteral("stub.log"))));
    qputenv(mapendpoints::kServerVariable, stub.base().toLatin1());
    spec.positions = 12;
    // Traces 7, 8 and 9 stand on one spot (2100, 0), and traces 10 and 11 on another (2100, -900).
    // Standing still and then jumping gives the track repeated positions to leave out.
    spec.point = [](int k) { return QPoint(k < 8 ? 300 * k : 2100, k < 10 ? 0 : -900); };
}

QString TestTrackEditorWindow::radargram(const QString &folder, bool withGps)
{
    const QString path = writeRadargram(folder, QStringLiteral("line.gpr2"), spec);
    // The GPS file shares the radargram's base name and folder. It has two positions, 55.75 37.61
    // and 55.751 37.612, and then a mark line beginning with M that carries no coordinates;
    // gpsTrack() relies on this mix.
    if (withGps) {
        writeAllBytes(QString(path).replace(QStringLiteral(".gpr2"), QStringLiteral(".gps")),
                      "2026:05:01\t10:00:00.000\t5.57500000e+01\tN\t3.76100000e+01\tE\r\n"
                      "2026:05:01\t10:00:01.000\t5.57510000e+01\tN\t3.76120000e+01\tE\r\n"
                      "M\t2026:05:01\t10:00:01.000\t255\tpipe\r\n");
    }
    return path;
}

// Builds a window on the running application's environment with only the folder, the map mode, the
// map provider and the quit action replaced. The caller owns the window, and nothing is loaded
// until load() is called.
std::unique_ptr<CMainWindow> TestTrackEditorWindow::open(const QString &programDir, int mode, const QString &path, bool baidu)
{
    CApplication *app = CApplication::instance();
    MapCoreEnvironment env = CMainWindow::environmentOf(app);
    env.programDir = programDir;
    env.mapMode = mode;
    env.useBaidu = baidu;
    // An empty quit action keeps a closing window from ending the test process through it, so
    // later tests can open further windows.
    env.quit = [] {};
    auto window = std::make_unique<CMainWindow>(app, env);
    // Answers the file choice without a dialog. The path is captured by value because the window
    // calls this long after open() has returned.
    window->chooseRadargram = [path](QWidget *) { return path; };
    window->show();
    return window;
}

bool TestTrackEditorWindow::load(CMainWindow &window)
{
    // The wait succeeds only on a signal emitted after it begins, so load() relies on
    // overlaysShown coming from the event loop, not from inside click(). The second wait holds the
    // tests back until the accuracy is positive as well.
    QSignalSpy shown(&window, &CMainWindow::overlaysShown);
    window.loadButton()->click();
    if (!shown.wait(60000))
        return false;
    return waitFor([&] { return window.horizontalAccuracy() > 0; }, 30000);
}

void TestTrackEditorWindow::trackOnlineThenOffline()
{
    QTemporaryDir program;
    QTemporaryDir folder;
    const QString path = radargram(folder.path(), false);
    QList<QPointF> expected;
    for (int k : {0, 2, 4, 6, 10})
        expected << traceLatLon(55.75, 37.61, spec.point(k).x(), spec.point(k).y());
    // Mode 1 must end up online and mode 2 offline. Both passes use the same program folder, so
    // the offline window starts with whatever the online one left there; the first window is
    // destroyed before the second is made.
    for (int mode : {1, 2}) {
        auto window = open(program.path(), mode, path);
        QVERIFY(window->loadButton()->isVisible());
        QVERIFY(!window->saveButton()->isEnabled() && !window->previewButton()->isEnabled());
        QVERIFY(load(*window));
        // Loaded before the map's mode was decided, which the title told for a moment: the
        // title names the file.
        QCOMPARE(window->windowTitle(), path);
        QCOMPARE(window->traceTrack().size(), expected.size());
        const QJsonArray red = overlays(*window, QStringLiteral("line"), QStringLiteral("#FF0000"));
        QCOMPARE(red.size(), 1);
        const QJsonArray points = red.first().toObject().value(QStringLiteral("path")).toArray();
        QCOMPARE(points.size(), expected.size());
        // The script carries nine significant digits: 1e-7 degrees at these coordinates.
        for (int i = 0; i < expected.size(); ++i) {
            QVERIFY(qAbs(points.at(i).toArray().at(0).toDouble() - expected.at(i).x()) < 1e-7);
            QVERIFY(qAbs(points.at(i).toArray().at(1).toDouble() - expected.at(i).y()) < 1e-7);
        }
        // The cross and the arrow, both magenta.
        QCOMPARE(overlays(*window, QStringLiteral("marker"), QStringLiteral("#FF00FF")).size(), 1);
        QCOMPARE(overlays(*window, QStringLiteral("line"), QStringLiteral("#FF00FF")).size(), 1);
        QVERIFY(stubCalls(*window).filter(QStringLiteral("fitBounds")).size() >= 1);
        // The overlay list shows only what the page was asked to draw. This looks at the pixels
        // themselves, polling because painting comes later; RGB32 gives each pixel full alpha, so
        // it can equal a qRgb() value.
        QVERIFY(waitFor([&] { return countColour(window->renderArea()->grab().toImage().convertToFormat(QImage::Format_RGB32), qRgb(255, 0, 0)) > 20; }, 30000));
        QCOMPARE(window->windowTitle(), path);
        QCOMPARE(window->isOnline(), mode == 1);
    }
}

void TestTrackEditorWindow::courseByClicks_data()
{
    QTest::addColumn<double>("dLat");
    QTest::addColumn<double>("dLon");
    QTest::addColumn<QString>("course");
    // Offsets are from the cross at 55.76, 37.62. Courses run clockwise from north and are signed:
    // west is -90.0, not 270.0, and south is 180.0.
    QTest::newRow("north") << 0.001 << 0.0 << "0.0";
    QTest::newRow("east") << 0.0 << 0.001 << "90.0";
    QTest::newRow("south") << -0.001 << 0.0 << "180.0";
    QTest::newRow("west") << 0.0 << -0.001 << "-90.0";
    // One degree of longitude is shorter on the ground by the cosine of the latitude, so 0.001
    // north needs about 0.001777 east for 45 degrees. A course taken from raw degrees would give
    // about 60.6 here.
    QTest::newRow("north-east on the ground") << 0.001 << 0.001 / std::cos(55.75 * 3.1415 / 180) << "45.0";
}

void TestTrackEditorWindow::courseByClicks()
{
    QFETCH(double, dLat);
    QFETCH(double, dLon);
    QFETCH(QString, course);
    QTemporaryDir program;
    QTemporaryDir folder;
    auto window = open(program.path(), 1, radargram(folder.path(), false));
    QVERIFY(load(*window));
    QVERIFY(window->positionButton()->isChecked());
    // With Position checked a click moves the cross; the course stays.
    stubClick(*window, 55.76, 37.62);
    // Waiting here finishes the first click before Direction is pressed; otherwise the click could
    // be handled under the wrong button.
    QVERIFY(waitFor([&] { return window->positionLatitude() == 55.76; }, 20000));
    QCOMPARE(window->latitudeEdit()->text(), QStringLiteral("55.76000000"));
    QCOMPARE(window->courseEdit()->text(), QStringLiteral("0.0"));
    QVERIFY(waitFor([&] { return stubCalls(*window).contains(QStringLiteral("google.Marker.setPosition 55.76 37.62")); }, 20000));
    window->directionButton()->click();
    QVERIFY(!window->positionButton()->isChecked());
    stubClick(*window, 55.76 + dLat, 37.62 + dLon);
    QVERIFY(waitFor([&] { return window->courseEdit()->text() == course; }, 20000));
    // The second click sets only the course: the cross must still be where the first click put it.
    QCOMPARE(window->positionLatitude(), 55.76);
}

void TestTrackEditorWindow::previewAndSave_data()
{
    QTest::addColumn<bool>("archive");
    QTest::addColumn<bool>("changedOnDisk");
    QTest::newRow("radargram") << false << false;
    QTest::newRow("archive") << true << false;
    QTest::newRow("radargram another program saved meanwhile") << false << true;
}

void TestTrackEditorWindow::previewAndSave()
{
    QFETCH(bool, archive);
    QFETCH(bool, changedOnDisk);
    QTemporaryDir program;
    QTemporaryDir folder;
    QString path = radargram(folder.path(), false);
    if (archive) {
        QProcess zip;
        zip.setWorkingDirectory(folder.path());
        // The archive is stored without compression (-0), and -m moves the radargram into it, so
        // line.gpr2 no longer lies in the folder and the window can work only from line.gprx.
        zip.start(QStringLiteral("zip"), {QStringLiteral("-0"), QStringLiteral("-q"), QStringLiteral("-m"),
                                          QStringLiteral("line.gprx"), QStringLiteral("line.gpr2")});
        QVERIFY(zip.waitForFinished(30000));
        QCOMPARE(zip.exitCode(), 0);
        path = folder.filePath(QStringLiteral("line.gprx"));
    }
    const QByteArray before = readAllBytes(path);
    auto window = open(program.path(), 1, path);
    QVERIFY(load(*window));
    // The title names what the user opened, the archive included, once the map's mode is
    // decided too.
    QCOMPARE(window->windowTitle(), path);
    const QJsonArray old = overlays(*window, QStringLiteral("line"), QStringLiteral("#FF0000")).first().toObject().value(QStringLiteral("path")).toArray();
    window->courseEdit()->setText(QStringLiteral("30"));
    QSignalSpy shown(window.get(), &CMainWindow::overlaysShown);
    window->previewButton()->click();
    // No wait is needed: unlike loading, a preview emits overlaysShown before click() returns. The
    // page itself follows later, so the new line is polled for below.
    QCOMPARE(shown.size(), 1);
    QVERIFY(window->saveButton()->isEnabled());
    QJsonArray now;
    QVERIFY(waitFor([&] {
        const QJsonArray red = overlays(*window, QStringLiteral("line"), QStringLiteral("#FF0000"));
        now = red.isEmpty() ? QJsonArray() : red.first().toObject().value(QStringLiteral("path")).toArray();
        return !now.isEmpty() && now != old;
    }, 20000));
    // Changing the course turns the track but must neither add nor drop points.
    QCOMPARE(now.size(), old.size());
    const QString table = folder.filePath(QStringLiteral("line.trk"));
    if (changedOnDisk) {
        // Another program saves the radargram (a new file renamed over it); the user keeps it.
        QTemporaryDir staging;
        RadargramSpec theirs = spec;
        theirs.latitude = 12.5;
        const QString written = writeRadargram(staging.path(), QStringLiteral("line.gpr2"), theirs);
        // The rename puts a different file under the same name, not new bytes in the old one. It
        // works only within one file system, which holds here because both temporary folders are
        // made in the same place.
        QCOMPARE(std::rename(QFile::encodeName(written).constData(), QFile::encodeName(path).constData()), 0);
        const QByteArray theirsBytes = readAllBytes(path);
        askedQuestions().clear();
        // The user answers no: the other program's bytes must stay, no table may appear and no
        // message may be shown. The answer is then changed to yes, so the save after this block
        // goes through.
        questionAnswers() = {false};
        shownMessages().clear();
        window->saveButton()->click();
        QCOMPARE(askedQuestions().size(), 1);
        QCOMPARE(readAllBytes(path), theirsBytes);
        QVERIFY(!QFile::exists(table));
        QVERIFY(shownMessages().isEmpty());
        // The edits stay, ready to be saved.
        QVERIFY(window->saveButton()->isEnabled());
        questionAnswers() = {true};
    }
    window->saveButton()->click();
    QVERIFY(!window->saveButton()->isEnabled());
    QVERIFY(readAllBytes(path) != before);
    // The table lies beside what the user opened, the archive included.
    QVERIFY(QFile::exists(table));
    QVERIFY(readAllBytes(table).size() > 0);
}

void TestTrackEditorWindow::gpsTrack()
{
    // The track and the GPS track drawn, taken away and drawn again on the page without a
    // script error: nothing is taken away before it is there.
    PageConsole console;
    QTemporaryDir program;
    QTemporaryDir without;
    {
        auto window = open(program.path(), 1, radargram(without.path(), false));
        QVERIFY(load(*window));
        QVERIFY(!window->gpsBox()->isEnabled());
    }
    QTemporaryDir with;
    auto window = open(program.path(), 1, radargram(with.path(), true));
    QVERIFY(load(*window));
    QVERIFY(window->gpsBox()->isEnabled());
    QVERIFY(!window->gpsBox()->isChecked());
    // Two positions and the mark make three entries, but the drawn blue line has only two points,
    // since the mark has no place of its own.
    QCOMPARE(window->gpsTrack().size(), 3);
    QVERIFY(overlays(*window, QStringLiteral("line"), QStringLiteral("#0000FF")).isEmpty());
    window->gpsBox()->click();
    QVERIFY(waitFor([&] { return overlays(*window, QStringLiteral("line"), QStringLiteral("#0000FF")).size() == 1; }, 20000));
    const QJsonArray blue = overlays(*window, QStringLiteral("line"), QStringLiteral("#0000FF")).first().toObject().value(QStringLiteral("path")).toArray();
    QCOMPARE(blue.size(), 2);
    QCOMPARE(blue.at(1).toArray().at(0).toDouble(), 55.751);
    window->gpsBox()->click();
    QVERIFY(waitFor([&] { return overlays(*window, QStringLiteral("line"), QStringLiteral("#0000FF")).isEmpty(); }, 20000));
    // Taking the GPS line away must leave the radargram's own red track alone.
    QCOMPARE(overlays(*window, QStringLiteral("line"), QStringLiteral("#FF0000")).size(), 1);
    QVERIFY(console.flush(window->renderArea()->page()));
    QCOMPARE(console.errors(), QStringList());
}

void TestTrackEditorWindow::baiduCentresOnTheMiddle()
{
    QTemporaryDir program;
    QTemporaryDir folder;
    auto window = open(program.path(), 1, radargram(folder.path(), false), true);
    QVERIFY(load(*window));
    // Bounds of the taken traces: x 0..2100 mm, y -900..0 mm.
    const QPointF sw = traceLatLon(55.75, 37.61, 0, -900);
    const QPointF ne = traceLatLon(55.75, 37.61, 2100, 0);
    const QJsonObject state = stubState(*window);
    QCOMPARE(state.value(QStringLiteral("zoom")).toInt(), 15);
    QVERIFY(qAbs(state.value(QStringLiteral("lat")).toDouble() - (sw.x() + ne.x()) / 2) < 1e-7);
    QVERIFY(qAbs(state.value(QStringLiteral("lon")).toDouble() - (sw.y() + ne.y()) / 2) < 1e-7);
    QCOMPARE(overlays(*window, QStringLiteral("line"), QStringLiteral("#FF0000")).size(), 1);
}

void TestTrackEditorWindow::programEndsInOrder_data()
{
    QTest::addColumn<bool>("endSignal");
    QTest::newRow("the caller closes the link") << false;
    QTest::newRow("the end signal") << true;
}

// Whether its caller goes away or the session ends it with SIGTERM, the program closes its
// window, writes its files and ends with 0, and the web engine's helper processes it started end
// with it.
void TestTrackEditorWindow::programEndsInOrder()
{
    QFETCH(bool, endSignal);
    SuiteFolder root;
    const QString program = root.modules() + QStringLiteral("/VX_TrackEditor");
    // The program runs from a copy in a folder of its own, so the files it writes on closing land
    // there and can be checked at the end.
    QVERIFY(QFile::copy(QStringLiteral(VX_MODULES_DIR "/VX_TrackEditor"), program));
    QTemporaryDir folder;
    const QString path = radargram(folder.path(), false);
    QTcpServer caller;
    // Without a port given, the system picks a free one, which is then passed to the program. Its
    // connection back shows that it has started.
    QVERIFY(caller.listen(QHostAddress::LocalHost));
    QProcess process;
    process.setProcessChannelMode(QProcess::ForwardedChannels);
    process.start(program, {QStringLiteral("file=") + path, QStringLiteral("mapmode=2"),
                            QStringLiteral("port=%1").arg(caller.serverPort())});
    QVERIFY(caller.waitForNewConnection(60000));
    QTcpSocket *link = caller.nextPendingConnection();
    // A zygote and the page's renderer at least.
    const QList<TestProcess> helpers = waitForTestDescendants(pid_t(process.processId()), QStringLiteral("QtWebEngine"), 2, 60000);
    QVERIFY(!helpers.isEmpty());
    if (endSignal)
        process.terminate();
    else
        link->close();
    QVERIFY(process.waitForFinished(60000));
    // A process that SIGTERM simply kills is reported as a crash exit, so a normal exit with code
    // 0 shows that the signal was handled and the program closed by itself.
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(process.exitCode(), 0);
    const QStringList left = stillRunning(helpers);
    QVERIFY2(left.isEmpty(), qPrintable(QStringLiteral("still running after the program ended: ") + left.join(QStringLiteral(", "))));
    QCOMPARE(readAllBytes(root.modules() + QStringLiteral("/WinPosMap.dat")).size(), 16);
    QCOMPARE(readAllBytes(root.modules() + QStringLiteral("/MapPars.dat")).size(), 32);
}

int main(int argc, char **argv)
{
    // Qt WebEngine accepts custom URL schemes only before the application object exists, so this
    // must stay ahead of the test runner.
    mapurlscheme::registerSchemes();
    return runTrackEditorTest<TestTrackEditorWindow>(argc, argv, {QStringLiteral("mapmode=1")});
}

#include "tst_trackeditorwindow.moc"
