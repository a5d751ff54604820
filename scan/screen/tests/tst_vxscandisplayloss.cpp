// VX_Scan recording from the simulated unit on a real X server (Xvfb) that goes away under it: the
// server is killed, as when it crashes or ends before the program. The program ends as on a
// request to end: the recording is finished (its header counts every record on the disk, its end
// time is written, its lock journal is gone), the log says that the display was lost and that
// the file was closed, and the program ends with a status that is not 0.
#include "recordingcheck.h"
#include "savejournal.h"
#include "testhelpers.h"
#include "vxscantree.h"
#include "xtestkeys.h"

#include <QDirIterator>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>

namespace {

QString logText(const QString &path)
{
    return QString::fromLatin1(readTestFile(path));
}

bool waitForLog(const QString &path, const QString &text, int ms)
{
    QElapsedTimer clock;
    clock.start();
    while (!logText(path).contains(text)) {
        if (clock.elapsed() > ms)
            return false;
        QTest::qWait(100);
    }
    return true;
}

} // namespace

class TestVxScanDisplayLoss : public QObject
{
    Q_OBJECT

private slots:
    void recordingFinishedWhenTheDisplayGoes();
};

void TestVxScanDisplayLoss::recordingFinishedWhenTheDisplayGoes()
{
    QVERIFY(!qEnvironmentVariableIsEmpty("DISPLAY"));
    QVERIFY(!QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty());
    const pid_t server = testXServer();
    QVERIFY2(server > 0, "runs on an X server of its own (cmake/xvfbtest)");
    QTemporaryDir root;
    const VxScanTree tree(root);
    QVERIFY(tree.make("DebugLog=Yes\r\nLanguage=en\r\nSamplesNum=511\r\n"));

    QProcess sim;
    QVERIFY(VxScanTree::startUnit(sim));
    QProcess scan;
    scan.setProcessChannelMode(QProcess::ForwardedChannels);
    QVERIFY(tree.startScan(scan));
    auto stop = qScopeGuard([&] {
        scan.kill();
        sim.kill();
        scan.waitForFinished(5000);
        sim.waitForFinished(5000);
    });
    const QString log = tree.modules() + QStringLiteral("/VX_Scan.log");
    QVERIFY2(waitForLog(log, QStringLiteral("Channel 2 - initialization completed"), 120000), qPrintable(logText(log).right(3000)));
    // Return starts the recording.
    QVERIFY(tapKey(QStringLiteral("Return")));
    QVERIFY2(waitForLog(log, QStringLiteral("GPR file has been created "), 60000), qPrintable(logText(log).right(3000)));
    const QString created = logText(log).section(QStringLiteral("GPR file has been created "), 1).section(QLatin1Char('\n'), 0, 0).trimmed();
    const QString radargram = QDir(tree.modules()).absoluteFilePath(created);
    // A few hundred records on the disk.
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(radargram).size() > 1536 + 300 * (44 + 511 * 4), 60000);
    QVERIFY(SaveJournal::present(radargram));

    // The server goes as a crash takes it.
    QCOMPARE(::kill(server, SIGKILL), 0);
    QVERIFY(scan.waitForFinished(120000));
    QCOMPARE(scan.exitStatus(), QProcess::NormalExit);
    QVERIFY(scan.exitCode() != 0);

    // Every record on the disk counted, the file finished, nothing beyond its records.
    const QStringList read = recordingCheck(radargram).split(QLatin1Char(' '));
    QVERIFY2(read.size() == 3 && read[0].toInt() > 0 && read[1] == QLatin1String("1") && read[2] == QLatin1String("0"),
             qPrintable(radargram + QStringLiteral(": ") + read.join(QLatin1Char(' '))));
    QVERIFY(!SaveJournal::present(radargram));
    const QString text = logText(log);
    QVERIFY2(text.contains(QStringLiteral("Display lost (The X11 connection broke")), qPrintable(text.right(3000)));
    QVERIFY2(text.contains(QStringLiteral("GPR file has been closed")), qPrintable(text.right(3000)));
}

QTEST_GUILESS_MAIN(TestVxScanDisplayLoss)
#include "tst_vxscandisplayloss.moc"
