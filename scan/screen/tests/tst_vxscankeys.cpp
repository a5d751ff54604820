// VX_Scan on a real X server (Xvfb with keyboard auto-repeat: first repeat after 660 ms, then
// every 40 ms) against the simulated radar unit; keys are held down and let go through XTEST
// (xdotool keydown / keyup), as a keyboard does. A held key must act once: one recording started
// or stopped, the side window toggled once, the menu opened once, and a held F6 in the menu only
// asks whether to exit. What the program did is read from its log, up to a later key press whose
// own line shows that everything before it has been handled. Two presses of Return that reach
// the server together each act.
#include "testhelpers.h"
#include "vxscantree.h"
#include "xtestkeys.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>

namespace {

class ScanLog
{
public:
    explicit ScanLog(const QString &path) : m_path(path) {}

    QStringList lines() const
    {
        QStringList all = QString::fromLatin1(readTestFile(m_path)).split(QLatin1Char('\n'));
        for (QString &line : all)
            line = line.mid(22).trimmed();  // after "dd.MM.yy hh:mm:ss.zzz "
        return all;
    }
    // Lines from `from` on that are one of `texts`.
    QStringList since(int from, const QStringList &texts) const
    {
        const QStringList all = lines();
        QStringList found;
        for (int i = from; i < all.size(); ++i)
            if (texts.contains(all[i]))
                found << all[i];
        return found;
    }
    // Complete lines so far.
    int size() const { return int(readTestFile(m_path).count('\n')); }

    // Waits until one of `texts` has been logged from line `from` on.
    bool waitFor(int from, const QStringList &texts) const
    {
        for (int i = 0; i < 1200; ++i) {
            if (!since(from, texts).isEmpty())
                return true;
            QTest::qWait(100);
        }
        return false;
    }

private:
    QString m_path;
};

const QString kShow = QStringLiteral("Show visir");
const QString kHide = QStringLiteral("Hide visir");
const QString kStart = QStringLiteral("Start file writing");
const QString kStop = QStringLiteral("Stop file writing");
const QString kMenuClosed = QStringLiteral("Close menu by hide signal");
const QString kMenuClosedFromMain = QStringLiteral("Close menu from main");

} // namespace

class TestVxScanKeys : public QObject
{
    Q_OBJECT

private slots:
    void heldKeysActOnce();
};

void TestVxScanKeys::heldKeysActOnce()
{
    QVERIFY(!qEnvironmentVariableIsEmpty("DISPLAY"));
    QVERIFY(!QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty());
    QTemporaryDir root;
    const VxScanTree tree(root);
    // The debug log records the recordings' starts and stops and the side window's toggles.
    QVERIFY(tree.make("DebugLog=Yes\r\nLanguage=en\r\nSamplesNum=511\r\n"));

    QProcess sim;
    QVERIFY(VxScanTree::startUnit(sim));
    QProcess scan;
    QVERIFY(tree.startScan(scan));
    const ScanLog log(tree.modules() + QStringLiteral("/VX_Scan.log"));
    const QString data = tree.modules() + QStringLiteral("/DataStorage");
    auto folders = [&data] { return QDir(data).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size(); };

    // The side window shows itself at the start, and the unit answers on both channels.
    QVERIFY(log.waitFor(0, {kShow}));
    QVERIFY(log.waitFor(0, {QStringLiteral("Channel 2 - initialization completed")}));
    const QStringList toggles{kShow, kHide};
    const QStringList recordings{kStart, kStop};

    // V held toggles the side window once. A tap of Return, whose recording start is logged,
    // marks the end of what the held key did.
    int mark = log.size();
    QVERIFY(holdKey(QStringLiteral("v")));
    QVERIFY(tapKey(QStringLiteral("Return")));
    QVERIFY(log.waitFor(mark, {kStart}));
    QCOMPARE(log.since(mark, toggles).size(), 1);
    QCOMPARE(log.since(mark, recordings), QStringList({kStart}));

    // F7 held stops the recording, once; a tap of V marks the end.
    mark = log.size();
    QVERIFY(holdKey(QStringLiteral("F7")));
    QVERIFY(tapKey(QStringLiteral("v")));
    QVERIFY(log.waitFor(mark, toggles));
    QCOMPARE(log.since(mark, recordings), QStringList({kStop}));

    // Return held starts one recording: one more folder. (The recording before went with its
    // folder if the unit sent no trace while it ran, as an empty recording does on a busy
    // machine, so the folders are counted from here.)
    mark = log.size();
    const int foldersBefore = folders();
    QVERIFY(holdKey(QStringLiteral("Return")));
    QVERIFY(tapKey(QStringLiteral("v")));
    QVERIFY(log.waitFor(mark, toggles));
    QCOMPARE(log.since(mark, recordings), QStringList({kStart}));
    QCOMPARE(folders(), foldersBefore + 1);

    // Escape held opens the menu and leaves it open; F6 held in it asks whether to exit and
    // nothing more: the program runs on, and a tap of Escape closes the menu, once.
    const QStringList closes{kMenuClosed, kMenuClosedFromMain};
    mark = log.size();
    QVERIFY(holdKey(QStringLiteral("Escape")));
    QVERIFY(holdKey(QStringLiteral("F6")));
    QCOMPARE(scan.state(), QProcess::Running);
    QVERIFY(tapKey(QStringLiteral("Escape")));
    QVERIFY(log.waitFor(mark, closes));
    const int afterClose = log.size();
    QVERIFY(tapKey(QStringLiteral("v")));
    QVERIFY(log.waitFor(afterClose, toggles));
    QCOMPARE(log.since(mark, closes).size(), 1);
    QCOMPARE(scan.state(), QProcess::Running);
    QCOMPARE(log.since(mark, recordings), QStringList());
    QCOMPARE(folders(), foldersBefore + 1);

    // Pressed twice so quickly that the first release and the second press reach the server
    // together (one batch of XTEST requests), Return stops the recording and starts the next. A
    // tap of V marks the end.
    mark = log.size();
    QVERIFY(sendTogether({QStringLiteral("+Return"), QStringLiteral("-Return"), QStringLiteral("+Return"),
                          QStringLiteral("-Return")}));
    QVERIFY(log.waitFor(mark, {kStart}));
    const int afterBatch = log.size();
    QVERIFY(tapKey(QStringLiteral("v")));
    QVERIFY(log.waitFor(afterBatch, toggles));
    QCOMPARE(log.since(mark, recordings), QStringList({kStop, kStart}));

    ::kill(pid_t(scan.processId()), SIGTERM);
    QVERIFY(scan.waitForFinished(30000));
    QCOMPARE(scan.exitCode(), 0);
    sim.terminate();
    sim.waitForFinished(5000);
}

QTEST_GUILESS_MAIN(TestVxScanKeys)
#include "tst_vxscankeys.moc"
