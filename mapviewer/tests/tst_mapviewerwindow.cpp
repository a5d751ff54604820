// The map viewer's window in this process, its page served by the map stand-in: the track file
// read once the page is up, a selection and a time marker that came before the page, and the
// box a click on the track shows. What the page holds is read back from the stand-in's objects.

#include "application.h"
#include "filetime.h"
#include "mainwindow.h"
#include "mapendpoints.h"
#include "mapstubprocess.h"
#include "mapurlscheme.h"
#include "pageconsole.h"
#include "maprenderarea.h"

#include "limitedchild.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>
#include <QWebEnginePage>
#include <csignal>

namespace {

QDateTime at(int h, int m, int s, int ms = 0)
{
    return QDateTime(QDate(2014, 5, 6), QTime(h, m, s, ms));
}

// The halves of the FILETIME of the clock fields, low first.
std::pair<qint32, qint32> halves(const QDateTime &t)
{
    const quint64 ft = (quint64(QDateTime(t.date(), t.time(), Qt::UTC).toMSecsSinceEpoch()) + 11644473600000ULL) * 10000ULL;
    return {qint32(quint32(ft)), qint32(quint32(ft >> 32))};
}

QTemporaryDir *suiteDir = nullptr;
MapStubProcess *stub = nullptr;

} // namespace

class TestMapViewerWindow : public QObject
{
    Q_OBJECT
private slots:
    void writePastSizeLimitFails();
    void initTestCase();
    void postponedSelectionAndMarker();
    void clickOnTheTrack_data();
    void clickOnTheTrack();
    void redrawFromTheLink();
    void scriptsRanWithoutErrors();
    void cleanupTestCase();

private:
    QJsonValue page(const QString &expression);

    std::unique_ptr<PageConsole> m_console;
    std::unique_ptr<CMainWindow> m_window;
    QStringList m_boxes;
};

QJsonValue TestMapViewerWindow::page(const QString &expression)
{
    QString result;
    bool done = false;
    m_window->renderArea()->page()->runJavaScript(QStringLiteral("JSON.stringify([%1])").arg(expression), [&](const QVariant &v) {
        result = v.toString();
        done = true;
    });
    if (!QTest::qWaitFor([&] { return done; }, 10000))
        return {};
    return QJsonDocument::fromJson(result.toUtf8()).array().at(0);
}

void TestMapViewerWindow::initTestCase()
{
    CApplication::setMessageHandler([this](QMessageBox::Icon, const QString &title, const QString &text) {
        m_boxes << title + QLatin1Char('|') + text;
    });
    m_console = std::make_unique<PageConsole>();
    m_window = std::make_unique<CMainWindow>(CApplication::instance());
    // Before the page exists: both wait for the track file.
    const auto [s0, s1] = halves(at(12, 0, 2));
    const auto [e0, e1] = halves(at(12, 0, 4));
    m_window->selectTracePart(s0, s1, e0, e1);
    const auto [m0, m1] = halves(at(12, 0, 3));
    m_window->showTimeMarker(m0, m1);
    QVERIFY(m_window->trace().postponedSelection && m_window->trace().postponedMarker);
    m_window->show();
    QVERIFY(QTest::qWaitFor([&] { return m_window->pageLoaded(); }, 30000));
    QTRY_VERIFY_WITH_TIMEOUT(m_window->trace().timeMarkerExists, 10000);
}

void TestMapViewerWindow::postponedSelectionAndMarker()
{
    // The track: the repeated position is left out of the line.
    QCOMPARE(page(QStringLiteral("tracePath.path.map(function (p) { return [p.lat, p.lon]; })")).toArray(),
             (QJsonArray{QJsonArray{55.75, 37.62}, QJsonArray{55.76, 37.64}, QJsonArray{55.78, 37.68}}));
    QCOMPARE(page(QStringLiteral("tracePath.color")).toString(), QStringLiteral("#FF0000"));
    QCOMPARE(page(QStringLiteral("traceLabels.length")).toInt(), 1);
    QCOMPARE(page(QStringLiteral("[traceLabels[0].lat, traceLabels[0].lon, traceLabels[0].text]")).toArray(),
             (QJsonArray{55.75, 37.62, QStringLiteral("it's \"red\"")}));
    // Applied once the file was read.
    QCOMPARE(page(QStringLiteral("selectionPath.path.map(function (p) { return [p.lat, p.lon]; })")).toArray(),
             (QJsonArray{QJsonArray{55.76, 37.64}, QJsonArray{55.78, 37.68}}));
    QCOMPARE(page(QStringLiteral("selectionPath.color")).toString(), QStringLiteral("#FFFF00"));
    QCOMPARE(page(QStringLiteral("[timeMarker.lat, timeMarker.lon, timeMarker.color]")).toArray(),
             (QJsonArray{55.77, 37.66, QStringLiteral("blue")}));
    QVERIFY(!m_window->trace().postponedSelection && !m_window->trace().postponedMarker);
}

void TestMapViewerWindow::clickOnTheTrack_data()
{
    QTest::addColumn<double>("latitude");
    QTest::addColumn<double>("longitude");
    // The time the box shows, in milliseconds after 12:00:00; -1 for no box.
    QTest::addColumn<int>("ms");
    QTest::addColumn<QString>("position");
    QTest::newRow("first point") << 55.75 << 37.62 << 0 << "55.75 37.62";
    QTest::newRow("halfway on the long segment") << 55.77 << 37.66 << 3000 << "55.77 37.66";
    QTest::newRow("off the track") << 50.0 << 30.0 << -1 << "";
}

// The page's click listener calls "mainWindow.showMessage" with the clicked position.
void TestMapViewerWindow::clickOnTheTrack()
{
    QFETCH(double, latitude);
    QFETCH(double, longitude);
    QFETCH(int, ms);
    QFETCH(QString, position);
    m_boxes.clear();
    QVERIFY(page(QStringLiteral("__vxtrack.clickLine(%1, %2)").arg(latitude).arg(longitude)).toBool());
    if (ms < 0) {
        QTest::qWait(300);
        QVERIFY(m_boxes.isEmpty());
        return;
    }
    QTRY_COMPARE_WITH_TIMEOUT(m_boxes.size(), 1, 10000);
    const QString prefix = QStringLiteral("Click|") + position + QLatin1Char(' ');
    QVERIFY2(m_boxes.first().startsWith(prefix), qPrintable(m_boxes.first()));
    const QDateTime shown = QDateTime::fromString(m_boxes.first().mid(prefix.size()), QStringLiteral("yyyy:MM:dd hh:mm:ss.z"));
    QVERIFY(shown.isValid());
    // The interpolated time, truncated to whole milliseconds.
    QVERIFY2(std::abs(at(12, 0, 0).msecsTo(shown) - ms) <= 1, qPrintable(m_boxes.first()));
}

void TestMapViewerWindow::redrawFromTheLink()
{
    // A redraw takes the marker away and hides the selection.
    m_window->trace().addPoint(at(12, 0, 6), 55.80, 37.70);
    m_window->drawTrace();
    QCOMPARE(page(QStringLiteral("tracePath.path.length")).toInt(), 4);
    QCOMPARE(page(QStringLiteral("timeMarker === null")).toBool(), true);
    QVERIFY(!m_window->trace().selectionVisible);
}

// Everything above (the track drawn over an empty page, then drawn again) ran on the page
// without a script error: nothing is taken away before it is there.
void TestMapViewerWindow::scriptsRanWithoutErrors()
{
    QVERIFY(m_console->flush(m_window->renderArea()->page()));
    QCOMPARE(m_console->errors(), QStringList());
}

void TestMapViewerWindow::cleanupTestCase()
{
    m_window.reset();
    m_console.reset();
    // Both files written on the way out.
    QCOMPARE(QFileInfo(suiteDir->filePath(QStringLiteral("Modules/WinPosMap.dat"))).size(), 16);
    QCOMPARE(QFileInfo(suiteDir->filePath(QStringLiteral("Modules/MapPars.dat"))).size(), 32);
}

// The application object this test built turns the file-size limit into a write error: the save
// fails with the system's reason, and the program (this process) goes on.
void TestMapViewerWindow::writePastSizeLimitFails()
{
    QTemporaryDir dir;
    const QString target = dir.filePath(QStringLiteral("saved.bin"));
    const QString error = saveBeyondSizeLimit(target, 64 * 1024, 4096);
    QVERIFY2(error.contains(sizeLimitErrorText()), qPrintable(error));
    QVERIFY(!QFileInfo::exists(target));
}

int main(int argc, char **argv)
{
    QTemporaryDir dir;
    suiteDir = &dir;
    QDir().mkpath(dir.filePath(QStringLiteral("Modules")));
    {
        QFile cfg(dir.filePath(QStringLiteral("VX.cfg")));
        cfg.open(QIODevice::WriteOnly);
        cfg.write("DebugLog=Yes\r\nLanguage=en\r\n");
        QFile gps(dir.filePath(QStringLiteral("x.gps")));
        gps.open(QIODevice::WriteOnly);
        gps.write("2014:05:06\t12:00:00.000\t5.57500000e+01\tN\t3.76200000e+01\tE\r\n"
                  "2014:05:06\t12:00:01.000\t5.57500000e+01\tN\t3.76200000e+01\tE\r\n"
                  "2014:05:06\t12:00:02.000\t5.57600000e+01\tN\t3.76400000e+01\tE\r\n"
                  // A receiver's "NaN" is left out; the rest of the track is drawn.
                  "2014:05:06\t12:00:03.000\tNaN\tN\t3.76600000e+01\tE\r\n"
                  "M1\t2014:05:06\t12:00:02.000\t255\tit's \"red\"\r\n"
                  "2014:05:06\t12:00:04.000\t5.57800000e+01\tN\t3.76800000e+01\tE\r\n");
    }
    MapStubProcess mapStub;
    stub = &mapStub;
    if (!mapStub.start(dir.filePath(QStringLiteral("stub.log"))))
        return 2;
    qputenv(mapendpoints::kServerVariable, mapStub.base().toLatin1());
    mapurlscheme::registerSchemes();

    QByteArray file = "file=" + dir.filePath(QStringLiteral("x.gps")).toUtf8();
    QByteArray mode = "mapmode=1";
    std::vector<char *> args(argv, argv + argc);
    args.push_back(file.data());
    args.push_back(mode.data());
    int count = int(args.size());
    args.push_back(nullptr);
    // The signal as a program starts with it: only the application object may change it.
    std::signal(SIGXFSZ, SIG_DFL);
    CApplication app(count, args.data(), dir.filePath(QStringLiteral("Modules")));
    TestMapViewerWindow test;
    QTEST_SET_MAIN_SOURCE_PATH
    // Only the test's own arguments go to QtTest.
    return QTest::qExec(&test, argc, argv);
}

#include "tst_mapviewerwindow.moc"
