// VX_Scan on a real X server against the simulated radar unit, driven through XTEST (xdotool) as
// an operator drives it: the scan menu's start-point command opens the modal start-point window.
// A second command that was under way when that window opened, and the program's own end
// (SIGTERM) while it is open, must leave the program whole and a running recording finished
// (its header's trace count written and matching the records).
#include "recordingcheck.h"
#include "testhelpers.h"
#include "vxscantree.h"
#include "xtestkeys.h"

#include <QDeadlineTimer>
#include <QDirIterator>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>

namespace {

// The program's log, read as the program writes it.
class LogLines
{
public:
    explicit LogLines(const QString &path) : m_path(path) {}

    // Lines (after the time stamp) that begin with `text`.
    int count(const QString &text) const
    {
        int n = 0;
        for (const QByteArray &line : readTestFile(m_path).split('\n'))
            n += QString::fromLatin1(line.mid(22)).startsWith(text);
        return n;
    }
    QString tail() const { return QString::fromLatin1(readTestFile(m_path).right(3000)); }

private:
    QString m_path;
};

// The radargrams under `folder`: the files that begin with the radargram signature.
QStringList radargramsUnder(const QString &folder)
{
    QStringList found;
    QDirIterator it(folder, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        if (readTestFile(path).startsWith(QByteArray("\x98\xba\xdc\xfe", 4)))
            found << path;
    }
    return found;
}

const QString kStartPointWindowMade = QStringLiteral("Window has been created");
const QString kStartPointWindowGone = QStringLiteral("Map window NT has been destroyed");
const QString kSecondCommandRefused = QStringLiteral("Menu command ignored");
const QString kMenuPainted = QStringLiteral("Max length line");
const QString kMenuClosed = QStringLiteral("Close menu by hide signal");

// VX_Scan and the simulated unit streaming two channels, in a suite tree of their own.
class Session
{
public:
    Session() : m_tree(m_root), m_log(m_tree.modules() + QStringLiteral("/VX_Scan.log")) {}
    ~Session()
    {
        if (m_scan.state() != QProcess::NotRunning) {
            m_scan.kill();
            m_scan.waitForFinished(10000);
        }
        m_sim.terminate();
        m_sim.waitForFinished(5000);
    }

    bool start()
    {
        if (qEnvironmentVariableIsEmpty("DISPLAY") || QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty())
            return false;
        if (!m_tree.make("DebugLog=Yes\r\nLanguage=en\r\nSamplesNum=511\r\n"))
            return false;
        // The unit on its fixed port on the loopback ("-s"): CTest keeps such tests apart.
        m_sim.start(QStringLiteral(VX_RADARSIM), {QStringLiteral("--port"), QStringLiteral("28698"), QStringLiteral("--channels"),
                                                  QStringLiteral("2"), QStringLiteral("--streaming"), QStringLiteral("--rate"),
                                                  QStringLiteral("200"), QStringLiteral("--quiet")});
        if (!m_sim.waitForStarted(5000))
            return false;
        // What the program says on its own (a crash's report, library warnings) shows in the test's output.
        m_scan.setProcessChannelMode(QProcess::ForwardedChannels);
        // The start-point window is a web map: its browser runs as the tests do (as root in CI).
        QProcessEnvironment env = m_tree.environment();
        env.insert(QStringLiteral("QTWEBENGINE_CHROMIUM_FLAGS"), QStringLiteral("--no-sandbox --disable-gpu"));
        env.insert(QStringLiteral("QT_QUICK_BACKEND"), QStringLiteral("software"));
        env.insert(QStringLiteral("LIBGL_ALWAYS_SOFTWARE"), QStringLiteral("1"));
        m_scan.setProcessEnvironment(env);
        m_scan.setWorkingDirectory(m_tree.work());
        m_scan.start(m_tree.program(), {QStringLiteral("-s"), QStringLiteral("-channels=2"), QStringLiteral("-zur3")});
        return m_scan.waitForStarted(10000) && waitFor(QStringLiteral("Show visir"))
               && waitFor(QStringLiteral("Channel 2 - initialization completed"));
    }

    // Waits until `text` begins `times` lines of the log; false at the deadline or when the
    // program has ended.
    bool waitFor(const QString &text, int times = 1)
    {
        const QDeadlineTimer deadline(120000);
        while (m_scan.state() == QProcess::Running && !deadline.hasExpired()) {
            if (m_log.count(text) >= times)
                return true;
            QTest::qWait(100);
        }
        if (m_log.count(text) >= times)
            return true;
        qWarning("waiting for '%s' x%d, program %s; log ends:\n%s", qPrintable(text), times,
                 m_scan.state() == QProcess::Running ? "running" : "ended", qPrintable(m_log.tail()));
        return false;
    }

    // Opens the scan menu with Escape and waits until it has been painted.
    bool openMenu()
    {
        const int painted = m_log.count(kMenuPainted);
        return tapKey(QStringLiteral("Escape")) && waitFor(kMenuPainted, painted + 1);
    }

    // The screen point of the menu's start-point button (third column, top row): the menu is
    // 860 x 480 in the middle of the full-screen scan window, its buttons a quarter of its
    // width and a third of its height wide and high, with equal gaps around them.
    static bool startPointButton(int *x, int *y)
    {
        QProcess p;
        p.start(QStringLiteral("xdotool"), {QStringLiteral("getdisplaygeometry")});
        if (!p.waitForFinished(10000))
            return false;
        const QList<QByteArray> size = p.readAllStandardOutput().trimmed().split(' ');
        if (size.size() != 2)
            return false;
        const int u = 860 / 4, v = 480 / 3, gx = (860 - 3 * u) / 4, gy = (480 - 2 * v) / 3;
        *x = (size[0].toInt() - 860) / 2 + gx + 2 * (gx + u) + u / 2;
        *y = (size[1].toInt() - 480) / 2 + gy + v / 2;
        return true;
    }

    // Ends the program with SIGTERM, as the session or the launcher does; its exit code, -1
    // when it crashed or did not end.
    int terminate()
    {
        ::kill(pid_t(m_scan.processId()), SIGTERM);
        if (!m_scan.waitForFinished(30000))
            return -1;
        if (m_scan.exitStatus() != QProcess::NormalExit) {
            qWarning("VX_Scan crashed; log ends:\n%s", qPrintable(m_log.tail()));
            return -1;
        }
        return m_scan.exitCode();
    }

    const LogLines &log() const { return m_log; }
    QString dataFolder() const { return m_tree.modules() + QStringLiteral("/DataStorage"); }
    bool running() const { return m_scan.state() == QProcess::Running; }

private:
    QTemporaryDir m_root;
    VxScanTree m_tree;
    LogLines m_log;
    QProcess m_sim;
    QProcess m_scan;
};

} // namespace

class TestVxScanStartPoint : public QObject
{
    Q_OBJECT

private slots:
    void secondCommandWhileTheWindowOpens();
    void terminationWhileTheWindowIsOpen();
};

void TestVxScanStartPoint::secondCommandWhileTheWindowOpens()
{
    Session s;
    QVERIFY(s.start());
    QVERIFY(s.openMenu());
    // A click on the start-point button and, before its command has run, F3 (the same button's
    // key): both commands are under way, and the second arrives while the first one's window runs.
    int x = 0, y = 0;
    QVERIFY(Session::startPointButton(&x, &y));
    QVERIFY(xdotool({QStringLiteral("mousemove"), QString::number(x), QString::number(y), QStringLiteral("click"),
                     QStringLiteral("1"), QStringLiteral("key"), QStringLiteral("F3")}));
    QVERIFY(s.waitFor(kStartPointWindowMade));
    // The second command is either turned away or opens a window of its own over the first.
    QTRY_VERIFY_WITH_TIMEOUT(s.log().count(kSecondCommandRefused) + s.log().count(kStartPointWindowMade) >= 2, 120000);

    // Escape closes the window on top, and with it the menu.
    QVERIFY(tapKey(QStringLiteral("Escape")));
    QVERIFY(s.waitFor(kMenuClosed));
    QVERIFY(s.waitFor(kStartPointWindowGone));
    QVERIFY(s.running());
    // No start-point window is left open, and the program ends in order.
    QCOMPARE(s.log().count(kStartPointWindowGone), s.log().count(kStartPointWindowMade));
    QCOMPARE(s.terminate(), 0);
}

void TestVxScanStartPoint::terminationWhileTheWindowIsOpen()
{
    Session s;
    QVERIFY(s.start());
    QVERIFY(s.openMenu());
    // F3 presses the start-point button; Return, while the button is down, goes to the scan
    // window and starts a recording. The button's command then opens the start-point window
    // over the running recording.
    QVERIFY(xdotool({QStringLiteral("key"), QStringLiteral("F3"), QStringLiteral("Return")}));
    QVERIFY(s.waitFor(QStringLiteral("Start file writing")));
    QVERIFY(s.waitFor(kStartPointWindowMade));
    QStringList files;
    QTRY_VERIFY_WITH_TIMEOUT((files = radargramsUnder(s.dataFolder())).size() == 1, 60000);
    // Some records on disk.
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(files[0]).size() > 200000, 60000);
    QCOMPARE(s.log().count(kStartPointWindowGone), 0);

    QCOMPARE(s.terminate(), 0);
    // Finished, with a trace count that accounts for every byte of the file.
    const QString check = recordingCheck(files[0]);
    QVERIFY2(QRegularExpression(QStringLiteral("^[1-9][0-9]* 1 0$")).match(check).hasMatch(), qPrintable(check));
}

QTEST_GUILESS_MAIN(TestVxScanStartPoint)
#include "tst_vxscanstartpoint.moc"
