// VX_Scan run as a program from a temporary copy of the suite tree, offscreen, in a working
// folder of its own, with its one-instance lock in a runtime folder of the test's own.
#include "privatenetwork.h"
#include "cp1251.h"
#include "testhelpers.h"
#include "settingsfile.h"
#include "singleinstance.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <atomic>
#include <csignal>
#include <thread>

namespace {

// The suite tree: the program in Modules/, the suite-wide settings at the root.
struct SuiteTree
{
    QTemporaryDir root;
    QString modules;
    QString work;
    QString runtime;
    QString startFolder;  // the working folder of the next start

    SuiteTree()
    {
        modules = root.filePath(QStringLiteral("Modules"));
        work = root.filePath(QStringLiteral("work"));
        runtime = root.filePath(QStringLiteral("run"));
        QDir().mkpath(modules);
        QDir().mkpath(work);
        QDir().mkpath(runtime);
        startFolder = work;
        QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        QFile::copy(QStringLiteral(VX_SCAN_PROGRAM), program());
        writeTestFile(root.filePath(QStringLiteral("VX.cfg")), "DebugLog=Yes\r\nChannelsCount=1\r\n");
        // No bridge lookup through the machine's devices.
        writeTestFile(root.filePath(QStringLiteral("Ports.txt")), "ports;RS232;b;9;RS485;b;8");
        // A recording fake "ip" first on PATH: the program never touches the network here.
        const QString ip = root.filePath(QStringLiteral("bin/ip"));
        writeTestFile(ip, "#!/bin/sh\necho \"$*\" >> \"$(dirname \"$0\")/calls\"\nexit 0\n");
        QFile::setPermissions(ip, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    QString program() const { return modules + QStringLiteral("/VX_Scan"); }
    QString log() const { return modules + QStringLiteral("/VX_Scan.log"); }

    void prepare(QProcess &process) const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
        env.insert(QStringLiteral("PATH"), root.filePath(QStringLiteral("bin")) + QLatin1Char(':') + env.value(QStringLiteral("PATH")));
        env.remove(QStringLiteral("VX_SUSI_LIBRARY"));
        process.setProcessEnvironment(env);
        process.setWorkingDirectory(startFolder);
        process.setProgram(program());
    }
    bool held() const { return SingleInstance::isHeld(QStringLiteral("MirtaModuleStarted"), runtime); }

    // Starts the program and waits until it holds the lock and has written its start-up.
    bool start(QProcess &process, const QStringList &args) const
    {
        prepare(process);
        process.setArguments(args);
        process.start();
        if (!process.waitForStarted(10000))
            return false;
        for (int i = 0; i < 3000; ++i) {
            if (process.state() != QProcess::Running)
                return false;
            // The board step is the last of the start-up.
            if (held() && readTestFile(log()).contains("Susi library"))
                return true;
            QThread::msleep(10);
        }
        return false;
    }
};

int runToEnd(QProcess &process, int signalNumber)
{
    ::kill(pid_t(process.processId()), signalNumber);
    process.waitForFinished(30000);
    return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
}

} // namespace

class TestVxScan : public QObject
{
    Q_OBJECT

private slots:
    void versionTakesNoLock();
    void startLogAndOrderlyEnd();
    void secondInstanceEndsWithOne();
    void probesNeverStopAStart();
    void killedHolderDoesNotBlock();
    void pollsTheSimulatedUnit();
};

void TestVxScan::versionTakesNoLock()
{
    SuiteTree tree;
    QProcess p;
    tree.prepare(p);
    p.setArguments({QStringLiteral("-v")});
    p.start();
    QVERIFY(p.waitForFinished(10000));
    QCOMPARE(p.exitCode(), 0);
    const QByteArray out = p.readAllStandardOutput();
    QVERIFY2(QRegularExpression(QStringLiteral("^VX_Scan\\.exe version 2\\.29\\.03 build [A-Z][a-z]{2} [ 0-9]\\d \\d{4}\\n$"))
                 .match(QString::fromLatin1(out)).hasMatch(), out.constData());
    QVERIFY(!QFile::exists(tree.runtime + QStringLiteral("/MirtaModuleStarted.lock")));
    QVERIFY(!QFile::exists(tree.log()));

    // Also while another one runs.
    QProcess holder;
    QVERIFY(tree.start(holder, {QStringLiteral("-s")}));
    QProcess again;
    tree.prepare(again);
    again.setArguments({QStringLiteral("-s"), QStringLiteral("-v")});
    again.start();
    QVERIFY(again.waitForFinished(10000));
    QCOMPARE(again.exitCode(), 0);
    QCOMPARE(runToEnd(holder, SIGTERM), 0);
}

void TestVxScan::startLogAndOrderlyEnd()
{
    SuiteTree tree;
    QProcess p;
    QVERIFY(tree.start(p, {QStringLiteral("-s"), QStringLiteral("-channels=2")}));
    // The launcher saves "VX.cfg" during the run (keeping the language stored at start): the
    // exit writes back only the keys changed here, so none of the launcher's is undone.
    const QString config = tree.root.filePath(QStringLiteral("VX.cfg"));
    const QByteArray startLanguage = SettingsFile(config).value(QStringLiteral("Language")).toUtf8();
    QVERIFY(!startLanguage.isEmpty());
    const QByteArray launcher = "ChannelsCount=1\r\nDebugLog=Yes\r\nDispSensorType=3\r\nExternalProgram=/opt/x\r\nLanguage="
                                + startLanguage + "\r\nLauncherKey=1\r\nRadarIP=192.168.1.7\r\n";
    QVERIFY(writeTestFile(config, launcher));
    QCOMPARE(runToEnd(p, SIGTERM), 0);
    QCOMPARE(readTestFile(config), launcher);

    const QString log = Cp1251::decode(readTestFile(tree.log()));
    QVERIFY2(QRegularExpression(QStringLiteral("^\\d\\d\\.\\d\\d\\.\\d\\d \\d\\d:\\d\\d:\\d\\d\\.\\d{3} VX_Scan\\.exe started \\(build [^)]+\\)\r\n"))
                 .match(log).hasMatch(), qPrintable(log.left(300)));
    QVERIFY(log.contains(QStringLiteral("\r\nVX.cfg\r\nChannelsCount=1\r\nDebugLog=Yes\r")));
    QVERIFY(log.contains(QStringLiteral("Set language: ")));
    QVERIFY(log.contains(QStringLiteral("ERROR: Incorrect acc level bounds: \r\n")));
    QVERIFY(log.contains(QStringLiteral("Channels from command line 2\r\n")));
    // Without the board library the board functions are skipped.
    QVERIFY(log.contains(QStringLiteral("Susi library initialization failed (")));
    QVERIFY(readTestFile(tree.root.filePath(QStringLiteral("VX.cfg"))).contains("Language="));
    QVERIFY(readTestFile(tree.root.filePath(QStringLiteral("bin/calls"))).contains("neigh flush dev "));
    // SIGTERM ran the destructor: both gain profiles beside the program, none in the working folder.
    const QString profile1 = tree.modules + QStringLiteral("/VX_Scan.1.gp");
    const QString profile2 = tree.modules + QStringLiteral("/VX_Scan.2.gp");
    QVERIFY(QFile::exists(profile1));
    QVERIFY(QFile::exists(profile2));
    QVERIFY(QDir(tree.work).entryList({QStringLiteral("*.gp")}, QDir::Files).isEmpty());
    QVERIFY(Cp1251::decode(readTestFile(tree.log())).contains(QStringLiteral("Gain profile saved: %1\r\n").arg(profile2)));
    QVERIFY(!tree.held());

    // The next start, from another folder, deletes the log and the rolled-over log, and reads
    // and writes the same profiles.
    QVERIFY(writeTestFile(tree.log() + QLatin1Char('1'), "rolled over\r\n"));
    tree.startFolder = tree.root.filePath(QStringLiteral("elsewhere"));
    QVERIFY(QDir().mkpath(tree.startFolder));
    QVERIFY(QFile::remove(profile2));
    QVERIFY(tree.start(p, {QStringLiteral("-s")}));
    QCOMPARE(runToEnd(p, SIGTERM), 0);
    QVERIFY(!QFile::exists(tree.log() + QLatin1Char('1')));
    const QString second = Cp1251::decode(readTestFile(tree.log()));
    QCOMPARE(second.count(QStringLiteral("VX_Scan.exe started")), 1);
    QVERIFY(second.contains(QStringLiteral("Gain profile loaded: %1\r\n").arg(profile1)));
    QVERIFY(second.contains(QStringLiteral("Gain profile is absent: %1\r\n").arg(profile2)));
    QVERIFY(QFile::exists(profile2));
    QVERIFY(QDir(tree.startFolder).entryList({QStringLiteral("*.gp")}, QDir::Files).isEmpty());
}

void TestVxScan::secondInstanceEndsWithOne()
{
    SuiteTree tree;
    QProcess first;
    QVERIFY(tree.start(first, {QStringLiteral("-s")}));
    const QByteArray logBefore = readTestFile(tree.log());
    QProcess second;
    tree.prepare(second);
    second.setArguments({QStringLiteral("-s")});
    second.start();
    QVERIFY(second.waitForFinished(20000));
    QCOMPARE(second.exitStatus(), QProcess::NormalExit);
    QCOMPARE(second.exitCode(), 1);
    // Nothing was built: the running program's log is untouched.
    QCOMPARE(readTestFile(tree.log()).left(logBefore.size()), logBefore);
    QCOMPARE(runToEnd(first, SIGTERM), 0);
}

void TestVxScan::probesNeverStopAStart()
{
    SuiteTree tree;
    std::atomic<bool> stop{false};
    std::thread prober([&] {
        while (!stop.load())
            tree.held();
    });
    bool allRan = true;
    for (int i = 0; i < 3 && allRan; ++i) {
        QProcess p;
        allRan = tree.start(p, {QStringLiteral("-s")}) && runToEnd(p, SIGTERM) == 0;
    }
    stop = true;
    prober.join();
    QVERIFY(allRan);
}

void TestVxScan::killedHolderDoesNotBlock()
{
    SuiteTree tree;
    QProcess p;
    QVERIFY(tree.start(p, {QStringLiteral("-s")}));
    QCOMPARE(runToEnd(p, SIGKILL), -1);
    QVERIFY(!tree.held());
    QProcess next;
    QVERIFY(tree.start(next, {QStringLiteral("-s")}));
    QCOMPARE(runToEnd(next, SIGTERM), 0);
}

void TestVxScan::pollsTheSimulatedUnit()
{
    // The radar unit's fixed port on the loopback ("-s"): CTest keeps such tests apart.
    QTemporaryDir simDir;
    QProcess sim;
    sim.setStandardErrorFile(simDir.filePath(QStringLiteral("sim.log")));
    sim.start(QStringLiteral(VX_RADARSIM), {QStringLiteral("--port"), QStringLiteral("28698"), QStringLiteral("--print-port"),
                                            QStringLiteral("--channels"), QStringLiteral("2")});
    QVERIFY(sim.waitForStarted(5000));
    QByteArray out;
    for (int i = 0; i < 50 && !out.contains('\n'); ++i) {
        sim.waitForReadyRead(100);
        out += sim.readAllStandardOutput();
    }
    QCOMPARE(out.trimmed(), QByteArray("PORT 28698"));

    SuiteTree tree;
    QProcess p;
    QVERIFY(tree.start(p, {QStringLiteral("-s"), QStringLiteral("-channels=2")}));

    // Requests as the unit logged them: command at byte 19, channel of 11 at byte 22, channel of
    // 10 in the word at byte 30.
    auto requests = [&] {
        QList<QByteArray> list;
        for (const QByteArray &line : readTestFile(simDir.filePath(QStringLiteral("sim.log"))).split('\n'))
            if (line.startsWith("REQ "))
                list << QByteArray::fromHex(line.mid(4).replace(' ', ""));
        return list;
    };
    auto seen = [&](int command, int offset, int channel) {
        for (const QByteArray &r : requests())
            if (r.size() > offset && quint8(r[19]) == command && quint8(r[offset]) == channel)
                return true;
        return false;
    };
    bool polled = false;
    for (int i = 0; i < 300 && !polled; ++i) {
        QThread::msleep(50);
        polled = seen(10, 30, 1) && seen(10, 30, 2);
    }
    QCOMPARE(runToEnd(p, SIGTERM), 0);
    sim.terminate();
    sim.waitForFinished(5000);
    QVERIFY2(polled, qPrintable(QString::fromLatin1(readTestFile(simDir.filePath(QStringLiteral("sim.log"))).right(2000))));
    // Both channels were initialised: 11 for each, then the filter coefficients (2) for each.
    QVERIFY(seen(11, 22, 1));
    QVERIFY(seen(11, 22, 2));
    int coefficients = 0;
    for (const QByteArray &r : requests())
        coefficients += r.size() > 19 && quint8(r[19]) == 2;
    QVERIFY(coefficients >= 2);

    const QString log = Cp1251::decode(readTestFile(tree.log()));
    QVERIFY(log.contains(QStringLiteral("Polling thread started")));
    QVERIFY(QFile::exists(tree.modules + QStringLiteral("/VX_Scan.1.gp")));
    QVERIFY(QFile::exists(tree.modules + QStringLiteral("/VX_Scan.2.gp")));
}

VX_TEST_MAIN_APART(TestVxScan, QCoreApplication)
#include "tst_vxscan.moc"
