// VX_MapViewer as its callers run it: a caller's link server (the launcher's and the viewer's
// module) on 127.0.0.1, the program started with "file=", "port=", "parent=" and "mapmode=",
// the map API served by the stand-in, keys typed into its window with xdotool. The commands are
// written here from the message layouts.

#include "locallinkserver.h"
#include "descendants.h"
#include "mapstubprocess.h"
#include "mapviewerprocess.h"
#include "xtyping.h"

#include <QApplication>
#include <QProcess>
#include <QSignalSpy>
#include <QTest>
#include <QWidget>

#include <cstring>

namespace {

// What the program takes to start, load its page, connect or end, on a machine three times
// oversubscribed.
constexpr int kDeadlineMs = 120000;

QDateTime at(int h, int m, int s, int ms = 0)
{
    return QDateTime(QDate(2014, 5, 6), QTime(h, m, s, ms));
}

// FILETIME of the clock fields: 100-ns ticks since 1601-01-01.
quint64 fileTime(const QDateTime &t)
{
    const qint64 ms = QDateTime(t.date(), t.time(), Qt::UTC).toMSecsSinceEpoch();
    return (quint64(ms) + 11644473600000ULL) * 10000ULL;
}

QString run(const QString &program, const QStringList &arguments)
{
    QProcess p;
    p.start(program, arguments);
    p.waitForFinished(kDeadlineMs);
    return QString::fromLatin1(p.readAllStandardOutput()).trimmed();
}

const char kSettings[] = "DebugLog=Yes\r\nLanguage=en\r\n";

} // namespace

class TestMapViewerLink : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void versionLine();
    void trackLinkKeysAndEnd();
    void burstGivesOneRedraw();
    void brokenLabelEndsTheProgram();
    void baiduDefaultCentre();
    void endSignal();
    void suiteSettingsLeftAlone();

private:
    // Reported calls that start with `call`.
    int apiCount(const QString &call) const
    {
        const QStringList lines = m_stub.requests();
        return int(std::count_if(lines.cbegin(), lines.cend(),
                                 [&](const QString &l) { return l.startsWith(QStringLiteral("API ") + call); }));
    }
    bool waitApi(const QString &call, int count = 1, int timeoutMs = kDeadlineMs) const
    {
        return QTest::qWaitFor([&] { return apiCount(call) >= count; }, timeoutMs);
    }

    QTemporaryDir m_dir;
    MapStubProcess m_stub;
};

void TestMapViewerLink::initTestCase()
{
    QVERIFY(m_stub.start(m_dir.filePath(QStringLiteral("stub.log"))));
    // A key held past the repeat delay by a starved xdotool would reach the program twice.
    QVERIFY(XTyping::setAutoRepeat(false));
}

void TestMapViewerLink::versionLine()
{
    MapViewerSuite suite;
    QVERIFY(suite.prepare(kSettings));
    const QString line = run(suite.program(), {QStringLiteral("port=1"), QStringLiteral("-v")});
    QVERIFY2(line.startsWith(QStringLiteral("VX_MapViewer.exe version 1.10.00 build ")), qPrintable(line));
    // Nothing was created: no log.
    QVERIFY(!QFile::exists(suite.file(QStringLiteral("VX_MapViewer.log"))));
}

void TestMapViewerLink::trackLinkKeysAndEnd()
{
    MapViewerSuite suite;
    QVERIFY(suite.prepare(kSettings));
    // The track: a repeated position (dropped from the line), a red label given after the last
    // point, which puts it at the point before.
    const QString gps = suite.dir.filePath(QStringLiteral("x.gps"));
    {
        QFile f(gps);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("2014:05:06\t12:00:00.000\t5.57500000e+01\tN\t3.76200000e+01\tE\r\n"
                "2014:05:06\t12:00:01.000\t5.57500000e+01\tN\t3.76200000e+01\tE\r\n"
                "2014:05:06\t12:00:02.000\t5.57600000e+01\tN\t3.76400000e+01\tE\r\n"
                "2014:05:06\t12:00:04.000\t5.57800000e+01\tN\t3.76800000e+01\tE\r\n"
                "M\t2014:05:06\t12:00:04.000\t255\tRed one\r\n");
    }

    LocalLinkServer link;
    QVERIFY(link.listenFrom(10000));
    QCOMPARE(link.listenAddress(), QHostAddress(QHostAddress::LocalHost));
    QSignalSpy keys(&link, &LocalLinkServer::keyCodeReceived);

    QWidget parent;
    parent.setWindowTitle(QStringLiteral("caller"));
    parent.show();
    QVERIFY(QTest::qWaitForWindowExposed(&parent));
    const quint64 parentId = quint64(parent.winId());

    const int before = apiCount(QStringLiteral("line #FF0000 3"));
    QProcess viewer;
    suite.start(viewer,
                {QStringLiteral("file=") + gps, QStringLiteral("port=%1").arg(link.port()),
                 QStringLiteral("parent=%1").arg(parentId), QStringLiteral("mapmode=1")},
                m_stub.port);
    QVERIFY(viewer.waitForStarted());
    QTRY_VERIFY_WITH_TIMEOUT(link.isConnected(), kDeadlineMs);

    // The file's track, drawn once the page is up.
    QVERIFY2(waitApi(QStringLiteral("line #FF0000 3"), before + 1), qPrintable(suite.log()));
    QVERIFY(waitApi(QStringLiteral("marker #FF0000 55.76 37.64 Red one")));

    // Two selections within 200 ms: only the second is drawn.
    const int selections = apiCount(QStringLiteral("line #FFFF00 2"));
    link.send(LinkBytes::selection(fileTime(at(12, 0, 0)), fileTime(at(12, 0, 4))));
    link.send(LinkBytes::selection(fileTime(at(12, 0, 2)), fileTime(at(12, 0, 4))));
    QVERIFY(waitApi(QStringLiteral("line #FFFF00 2"), selections + 1));
    QTest::qWait(600);
    QCOMPARE(apiCount(QStringLiteral("line #FFFF00 3")), 0);

    // The time marker halfway in time between two points lies halfway between them.
    link.send(LinkBytes::marker(fileTime(at(12, 0, 3))));
    QVERIFY2(waitApi(QStringLiteral("marker blue 55.77 37.66")), qPrintable(m_stub.requests().join('\n')));

    // The window belongs to the caller's.
    QString window;
    QVERIFY(QTest::qWaitFor([&] {
        window = run(QStringLiteral("xdotool"), {QStringLiteral("search"), QStringLiteral("--pid"),
                                                 QString::number(viewer.processId()), QStringLiteral("--name"),
                                                 QStringLiteral("Online mode")}).section(QLatin1Char('\n'), 0, 0);
        return !window.isEmpty();
    }, kDeadlineMs));
    const QString transient = run(QStringLiteral("xprop"), {QStringLiteral("-id"), window, QStringLiteral("WM_TRANSIENT_FOR")});
    QVERIFY2(transient.endsWith(QStringLiteral("0x%1").arg(parentId, 0, 16)),
             qPrintable(transient + QStringLiteral(" parent 0x%1").arg(parentId, 0, 16)));

    // F5 reaches the caller as 01 00 00 34; Shift+A sends nothing.
    run(QStringLiteral("xdotool"), {QStringLiteral("windowfocus"), QStringLiteral("--sync"), window});
    run(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("shift+a")});
    run(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("F5")});
    QTRY_VERIFY_WITH_TIMEOUT(!keys.isEmpty(), kDeadlineMs);
    QCOMPARE(keys.first().first().toInt(), 0x01000034);
    QTest::qWait(200);
    QCOMPARE(keys.size(), 1);

    // The caller closes the link: the program ends with 0 and writes its two files.
    link.closeConnection();
    QTRY_COMPARE_WITH_TIMEOUT(viewer.state(), QProcess::NotRunning, kDeadlineMs);
    QCOMPARE(viewer.exitStatus(), QProcess::NormalExit);
    QCOMPARE(viewer.exitCode(), 0);
    QCOMPARE(suite.read(QStringLiteral("WinPosMap.dat")).size(), 16);
    const QByteArray pars = suite.read(QStringLiteral("MapPars.dat"));
    QCOMPARE(pars.size(), 32);
    QCOMPARE(pars.mid(20), LinkBytes::be32(8) + QByteArray("ROADMAP", 8));
}

void TestMapViewerLink::burstGivesOneRedraw()
{
    MapViewerSuite suite;
    QVERIFY(suite.prepare("DebugLog=No\r\nLanguage=en\r\n"));
    LocalLinkServer link;
    QVERIFY(link.listenFrom(10000));
    QProcess viewer;
    suite.start(viewer, {QStringLiteral("port=%1").arg(link.port()), QStringLiteral("mapmode=1")}, m_stub.port);
    QTRY_VERIFY_WITH_TIMEOUT(link.isConnected(), kDeadlineMs);
    QVERIFY(waitApi(QStringLiteral("google.Map 8 55.75 37.62 roadmap")));
    const QString drawn = QStringLiteral("line #FF0000 20000");
    QByteArray burst;
    for (int i = 0; i < 20000; ++i)
        burst += LinkBytes::point(fileTime(at(10, 0, 0)) + quint64(i) * 10000000ULL, 50 + i * 1e-4, 30 + i * 1e-4);
    // In pieces, as a caller sends them one by one.
    for (qsizetype at = 0; at < burst.size(); at += 25 * 500)
        link.send(burst.mid(at, 25 * 500));
    QVERIFY(waitApi(drawn));
    QTest::qWait(1500);
    QCOMPARE(apiCount(drawn), 1);
    link.closeConnection();
    QTRY_COMPARE_WITH_TIMEOUT(viewer.state(), QProcess::NotRunning, kDeadlineMs);
    QCOMPARE(viewer.exitCode(), 0);
}

void TestMapViewerLink::brokenLabelEndsTheProgram()
{
    MapViewerSuite suite;
    QVERIFY(suite.prepare(kSettings));
    LocalLinkServer link;
    QVERIFY(link.listenFrom(10000));
    QProcess viewer;
    suite.start(viewer, {QStringLiteral("port=%1").arg(link.port()), QStringLiteral("mapmode=1")}, m_stub.port);
    QTRY_VERIFY_WITH_TIMEOUT(link.isConnected(), kDeadlineMs);
    link.send(LinkBytes::label(fileTime(at(10, 0, 0)), 255, -1, "abc"));
    QTRY_COMPARE_WITH_TIMEOUT(viewer.state(), QProcess::NotRunning, kDeadlineMs);
    QCOMPARE(viewer.exitCode(), 0);
    QVERIFY2(suite.log().contains(QStringLiteral("ERROR: Incorrect label length -1 in command 4")), qPrintable(suite.log()));
}

void TestMapViewerLink::baiduDefaultCentre()
{
    MapViewerSuite suite;
    QVERIFY(suite.prepare("DebugLog=Yes\r\nLanguage=en\r\nUseBaidu=Yes\r\n"));
    QProcess viewer;
    suite.start(viewer, {QStringLiteral("mapmode=1")}, m_stub.port);
    const bool centred = waitApi(QStringLiteral("centerAndZoom 39.564456 116.208277 8"));
    viewer.terminate();
    viewer.waitForFinished(kDeadlineMs);
    QVERIFY(centred);
}

// Ended by the session (SIGTERM), the program closes its window, writes its files and ends
// with 0, as when its caller goes away; the web engine's helper processes it started end with it.
void TestMapViewerLink::endSignal()
{
    MapViewerSuite suite;
    QVERIFY(suite.prepare(kSettings));
    LocalLinkServer link;
    QVERIFY(link.listenFrom(10000));
    QProcess viewer;
    const int before = apiCount(QStringLiteral("google.Map "));
    suite.start(viewer, {QStringLiteral("port=%1").arg(link.port()), QStringLiteral("mapmode=1")}, m_stub.port);
    QTRY_VERIFY_WITH_TIMEOUT(link.isConnected(), kDeadlineMs);
    QVERIFY(waitApi(QStringLiteral("google.Map "), before + 1));
    // A zygote and the page's renderer at least.
    const QList<TestProcess> helpers = waitForTestDescendants(pid_t(viewer.processId()), QStringLiteral("QtWebEngine"), 2, kDeadlineMs);
    QVERIFY(!helpers.isEmpty());
    viewer.terminate();
    // Looked at as soon as the program has ended.
    QVERIFY(viewer.waitForFinished(kDeadlineMs));
    QCOMPARE(viewer.exitStatus(), QProcess::NormalExit);
    QCOMPARE(viewer.exitCode(), 0);
    const QStringList left = stillRunning(helpers);
    QVERIFY2(left.isEmpty(), qPrintable(QStringLiteral("still running after the program ended: ") + left.join(QStringLiteral(", "))));
    QCOMPARE(suite.read(QStringLiteral("WinPosMap.dat")).size(), 16);
    QCOMPARE(suite.read(QStringLiteral("MapPars.dat")).size(), 32);
}

// A language is chosen from the system at start and only that key is written; at the end the
// file, changed meanwhile by another program, is not written again.
void TestMapViewerLink::suiteSettingsLeftAlone()
{
    MapViewerSuite suite;
    QVERIFY(suite.prepare("DebugLog=Yes\r\nOther=1\r\n"));
    const QString cfgPath = suite.dir.filePath(QStringLiteral("VX.cfg"));
    auto cfg = [&] {
        QFile f(cfgPath);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    };
    LocalLinkServer link;
    QVERIFY(link.listenFrom(10000));
    QProcess viewer;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("LC_ALL"), QStringLiteral("de_DE.UTF-8"));
    env.insert(QStringLiteral("LANG"), QStringLiteral("de_DE.UTF-8"));
    env.insert(QStringLiteral("VX_MAP_SERVER"), m_stub.base());
    viewer.setProcessEnvironment(env);
    viewer.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    endWithTest(viewer);
    viewer.start(suite.program(), {QStringLiteral("port=%1").arg(link.port()), QStringLiteral("mapmode=1")});
    QTRY_VERIFY_WITH_TIMEOUT(link.isConnected(), kDeadlineMs);
    QVERIFY2(cfg().contains("Language=de"), cfg().constData());
    QVERIFY(cfg().contains("Other=1"));
    QVERIFY(suite.log().contains(QStringLiteral("Set language: de")));
    // Another program of the suite saves the file while the map runs.
    const QByteArray other = "DebugLog=Yes\r\nLanguage=de\r\nOther=2\r\n";
    {
        QFile f(cfgPath);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(other);
    }
    link.closeConnection();
    QTRY_COMPARE_WITH_TIMEOUT(viewer.state(), QProcess::NotRunning, kDeadlineMs);
    QCOMPARE(viewer.exitCode(), 0);
    QCOMPARE(cfg(), other);
}

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    TestMapViewerLink test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_mapviewerlink.moc"
