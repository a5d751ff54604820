// The random-input driver (vx_inputmonkey) on a real X server: first on small stand-in programs
// (this test program itself, in a child role) that crash, hang, report a sanitizer error, end
// cleanly or write outside their sandbox, each of which it must tell apart; then on every GUI
// program of the suite, each from a copy of the suite tree in a sandbox of its own, for a
// short while. VX_Scan records from the simulated unit meanwhile, and every recording it leaves
// must read back whole.
//
// VX_MONKEY_SECONDS (default 25) and VX_MONKEY_SEED (printed) set a run's length and seed. The
// suite's own run replays one seed, so that a failure there comes from a change of the code and
// not of the dice; scripts/monkey draws new seeds and runs the programs for minutes under the
// sanitizers.
#include <QApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QLabel>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <QtTest>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

const QString kMonkey = QStringLiteral(VX_INPUTMONKEY);
// What a stand-in writes into its sandbox once its window is up and its event loop runs: the
// driver's time starts there, so a slow start on a busy machine cannot use up the time in which
// the stand-in is to act.
const char *const kStandInReady = "standin.ready";
// Where a stand-in writes the process number of the program it starts detached.
const char *const kLeftPid = "left.pid";

bool writeTestFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

QByteArray readTestFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

QString seedText()
{
    const QByteArray given = qgetenv("VX_MONKEY_SEED");
    return given.isEmpty() ? QStringLiteral("20261214") : QString::fromLatin1(given);
}

int seconds()
{
    const int given = qEnvironmentVariableIntValue("VX_MONKEY_SECONDS");
    return given > 0 ? given : 25;
}

// The driver's run: its exit code and all it wrote.
struct MonkeyRun
{
    int exitCode = -1;
    QString output;
};

MonkeyRun runMonkey(const QStringList &arguments, const QProcessEnvironment &env, int limitSeconds)
{
    QProcess monkey;
    monkey.setProcessEnvironment(env);
    monkey.setProcessChannelMode(QProcess::MergedChannels);
    monkey.start(kMonkey, arguments);
    MonkeyRun run;
    if (!monkey.waitForStarted(10000))
        return run;
    // Passed on as it comes: a run that goes wrong shows what the program said, the stacks and
    // the last actions.
    QByteArray all;
    auto take = [&] {
        const QByteArray more = monkey.readAll();
        std::fwrite(more.constData(), 1, size_t(more.size()), stderr);
        all += more;
    };
    QElapsedTimer clock;
    clock.start();
    while (!monkey.waitForFinished(200) && clock.elapsed() < qint64(limitSeconds) * 1000)
        take();
    if (monkey.state() != QProcess::NotRunning) {
        monkey.kill();
        monkey.waitForFinished(10000);
    }
    take();
    run.exitCode = monkey.exitStatus() == QProcess::NormalExit ? monkey.exitCode() : -1;
    run.output = QString::fromLocal8Bit(all);
    return run;
}

// The sandbox of one run: a folder the driver confines the program to, with the user's folders
// inside it.
QProcessEnvironment sandboxEnvironment(const QString &root)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    const QStringList folders{QStringLiteral("home"), QStringLiteral("config"), QStringLiteral("data"), QStringLiteral("cache"),
                              QStringLiteral("run"), QStringLiteral("tmp")};
    for (const QString &f : folders)
        QDir().mkpath(root + QLatin1Char('/') + f);
    QFile::setPermissions(root + QStringLiteral("/run"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    env.insert(QStringLiteral("HOME"), root + QStringLiteral("/home"));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), root + QStringLiteral("/config"));
    env.insert(QStringLiteral("XDG_DATA_HOME"), root + QStringLiteral("/data"));
    env.insert(QStringLiteral("XDG_CACHE_HOME"), root + QStringLiteral("/cache"));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), root + QStringLiteral("/run"));
    env.insert(QStringLiteral("TMPDIR"), root + QStringLiteral("/tmp"));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    env.remove(QStringLiteral("VX_SUSI_LIBRARY"));
    env.remove(QStringLiteral("SESSION_MANAGER"));
    // No session bus: a program that finds none would have the D-Bus library start one
    // (autolaunch, which forks), and a sanitizer build's fork waits for ever on its allocator's
    // lock; an address that refuses at once is what a machine without a bus gives.
    env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QStringLiteral("unix:path=/nonexistent"));
    return env;
}

bool copyTree(const QString &from, const QString &to)
{
    QDirIterator it(from, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    if (!QDir().mkpath(to))
        return false;
    while (it.hasNext()) {
        const QString path = it.next();
        const QString target = to + QLatin1Char('/') + QDir(from).relativeFilePath(path);
        if (it.fileInfo().isDir() && !it.fileInfo().isSymLink()) {
            if (!QDir().mkpath(target))
                return false;
        } else if (!QFile::copy(path, target)) {
            return false;
        }
    }
    return true;
}

// The layout of a finished recording (or of the one in a packed recording) read independently: the header's trace count and sample
// count, whether it is finished (end time after creation time), and the bytes the file holds
// beyond the traces, photos and labels the header describes (0 when it reads back whole).
const char *const kRecordingCheck = R"PY(
import struct, sys, zipfile
if sys.argv[1].endswith('.gprx'):
    with zipfile.ZipFile(sys.argv[1]) as archive:
        data = archive.read([n for n in archive.namelist() if n.endswith('.gpr2')][0])
else:
    data = open(sys.argv[1], 'rb').read()
def at(fmt, offset):
    return struct.unpack_from(fmt, data, offset) if offset + struct.calcsize(fmt) <= len(data) else None
header = at('<iiii', 20)
times = at('<QQ', 80)
if header is None or len(data) < 1536:
    print('short', len(data))
    sys.exit()
_, traces, samples, labels = header
end = 1536 + samples * 4 + traces * (samples * 4 + 44)
photos = at('<i', end)
end += 4
if photos and photos[0] > 0:
    end += photos[0] * 24
    thumbnail = at('<i', end)
    end += 4 + (thumbnail[0] if thumbnail else 0)
end += labels * 48
print(traces, int(times[1] > times[0]), len(data) - end)
)PY";

} // namespace

class TestInputMonkey : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void findings_data();
    void findings();
    void staysInItsSandbox();
    void programFoundOnPath_data();
    void programFoundOnPath();
    void programs_data();
    void programs();
};

void TestInputMonkey::initTestCase()
{
    QVERIFY2(!qEnvironmentVariableIsEmpty("DISPLAY"), "runs under an X server (xvfb-run)");
    QVERIFY(QFile::exists(kMonkey));
}

void TestInputMonkey::findings_data()
{
    QTest::addColumn<QString>("role");
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("told");

    QTest::newRow("answers") << QStringLiteral("answer") << QStringList() << 0 << QStringLiteral("passed tst_inputmonkey seed 11");
    QTest::newRow("crashes") << QStringLiteral("crash") << QStringList() << 1
                             << QStringLiteral("FAILED tst_inputmonkey seed 11: crashed: killed by SIGSEGV");
    // Long enough to see the silence past the ping limit: the window hangs two seconds after it is up.
    const QStringList longer{QStringLiteral("--duration"), QStringLiteral("20")};
    QTest::newRow("stops answering") << QStringLiteral("hang") << longer << 1
                                     << QStringLiteral("FAILED tst_inputmonkey seed 11: stopped answering: window");
    QTest::newRow("sanitizer report") << QStringLiteral("report") << QStringList() << 1
                                      << QStringLiteral("FAILED tst_inputmonkey seed 11: sanitizer report: ==1==ERROR: AddressSanitizer");
    QTest::newRow("ends in error") << QStringLiteral("fail") << QStringList() << 1
                                   << QStringLiteral("FAILED tst_inputmonkey seed 11: ended with exit code 3");
    // A program that ends itself cleanly is started again while time is left.
    QTest::newRow("ends cleanly") << QStringLiteral("quit") << longer + QStringList{QStringLiteral("--restart")} << 0
                                  << QStringLiteral("passed tst_inputmonkey seed 11: ");
    // At the end, a program that stays (it asks whether to save) while answering is noted; one
    // that stops answering is a finding.
    QTest::newRow("stays at the end") << QStringLiteral("stay") << QStringList() << 0
                                      << QStringLiteral("note: still running 15 s after SIGTERM, answering pings");
    QTest::newRow("hangs at the end") << QStringLiteral("endhang") << QStringList() << 1
                                      << QStringLiteral("FAILED tst_inputmonkey seed 11: stopped answering after SIGTERM");
    // A program it started detached (a session of its own, as the launcher starts the others)
    // outlives it: asked to end, and when it stays, killed and a finding.
    QTest::newRow("leaves a program behind") << QStringLiteral("leave") << QStringList() << 1
                                             << QStringLiteral("FAILED tst_inputmonkey seed 11: left behind: process ");
    QTest::newRow("leaves a program that ends") << QStringLiteral("leaveending") << QStringList() << 0
                                                << QStringLiteral("passed tst_inputmonkey seed 11: ");
}

// Each way a program can go wrong is told with the program's name and the seed; a program that
// keeps answering passes.
void TestInputMonkey::findings()
{
    QFETCH(QString, role);
    QFETCH(QStringList, options);
    QFETCH(int, exitCode);
    QFETCH(QString, told);
    QTemporaryDir root;
    QProcessEnvironment env = sandboxEnvironment(root.path());
    env.insert(QStringLiteral("VX_MONKEY_ROLE"), role);
    const QString log = root.filePath(QStringLiteral("actions.log"));
    // A ping goes out once a second: a program that stops answering right after SIGTERM may still
    // answer the ping already on its way, and only the next one's silence, past the ping limit,
    // tells it from one that goes on answering. The term limit leaves room for that on a busy
    // machine, and the ping limit itself for a window slow to answer there.
    const MonkeyRun run = runMonkey(QStringList{QStringLiteral("--sandbox"), root.path(), QStringLiteral("--seed"), QStringLiteral("11"),
                                                QStringLiteral("--duration"), QStringLiteral("6"), QStringLiteral("--ping-limit"),
                                                QStringLiteral("8"), QStringLiteral("--term-limit"), QStringLiteral("15"),
                                                QStringLiteral("--ready"), QString::fromLatin1(kStandInReady) + QStringLiteral(":up"),
                                                QStringLiteral("--log"), log}
                                        + options + QStringList{QStringLiteral("--"), QCoreApplication::applicationFilePath()},
                                    env, 180);
    // Nothing the program started outlives the run (and a process left by a failing check goes
    // with the test all the same).
    if (const QByteArray left = readTestFile(root.filePath(QString::fromLatin1(kLeftPid))); !left.isEmpty()) {
        const pid_t pid = pid_t(left.trimmed().toInt());
        QVERIFY(pid > 0);
        const bool gone = ::kill(pid, 0) != 0 && errno == ESRCH;
        if (!gone)
            ::kill(pid, SIGKILL);
        QVERIFY2(gone, qPrintable(QStringLiteral("process %1, started by the program, still runs after the run").arg(pid)));
    }
    QVERIFY2(run.exitCode == exitCode && run.output.contains(told), qPrintable(run.output));
    // Every action is in the log with its time.
    const QString actions = QString::fromUtf8(readTestFile(log));
    QVERIFY2(actions.contains(QRegularExpression(QStringLiteral("\\n +\\d+\\.\\d{3} (key|click|drag|wheel|resize|hold) "))),
             qPrintable(actions));
    if (role == QLatin1String("quit"))
        QVERIFY2(!run.output.contains(QStringLiteral(" 0 restarts")), qPrintable(run.output));
    if (exitCode == 1)
        QVERIFY2(run.output.contains(QStringLiteral("again with: '") + kMonkey + QStringLiteral("' --seed 11 ")), qPrintable(run.output));
}

// The program can write in its sandbox and nowhere else, not even in a folder its own user owns.
void TestInputMonkey::staysInItsSandbox()
{
    QTemporaryDir root;
    QTemporaryDir outside;
    const QString script = QStringLiteral("echo in > inside.txt; echo out > '%1/outside.txt'; rm -f '%1/kept.txt'; exit 0")
                               .arg(outside.path());
    QVERIFY(writeTestFile(outside.filePath(QStringLiteral("kept.txt")), "kept"));
    const MonkeyRun run = runMonkey({QStringLiteral("--sandbox"), root.path(), QStringLiteral("--duration"), QStringLiteral("2"),
                                     QStringLiteral("--"), QStringLiteral("/bin/sh"), QStringLiteral("-c"), script},
                                    sandboxEnvironment(root.path()), 60);
    QVERIFY2(run.exitCode == 0, qPrintable(run.output));
    QCOMPARE(readTestFile(root.filePath(QStringLiteral("inside.txt"))), QByteArray("in\n"));
    QVERIFY(!QFile::exists(outside.filePath(QStringLiteral("outside.txt"))));
    QCOMPARE(readTestFile(outside.filePath(QStringLiteral("kept.txt"))), QByteArray("kept"));
    QVERIFY2(run.output.contains(QStringLiteral("Read-only file system")), qPrintable(run.output));
}

void TestInputMonkey::programFoundOnPath_data()
{
    QTest::addColumn<QString>("program");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("told");
    QTest::newRow("shell") << QStringLiteral("sh") << 0 << QStringLiteral("passed sh seed 11");
    QTest::newRow("program of a folder on PATH") << QStringLiteral("vx-standin") << 0
                                                 << QStringLiteral("passed vx-standin seed 11");
    // The driver is no Qt program: the system's words come in the C locale.
    QTest::newRow("name found nowhere") << QStringLiteral("vx-nonesuch") << 1
                                        << QStringLiteral("FAILED vx-nonesuch seed 11: cannot start the program in its "
                                                          "sandbox: exec vx-nonesuch: No such file or directory");
}

// A program named without a slash is looked for on PATH, as a shell does: "-- sh -c ...".
void TestInputMonkey::programFoundOnPath()
{
    QFETCH(QString, program);
    QFETCH(int, exitCode);
    QFETCH(QString, told);
    QTemporaryDir root;
    QTemporaryDir tools;
    const QString standin = tools.filePath(QStringLiteral("vx-standin"));
    QVERIFY(writeTestFile(standin, "#!/bin/sh\nexec sh \"$@\"\n"));
    QVERIFY(QFile::setPermissions(standin, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    QProcessEnvironment env = sandboxEnvironment(root.path());
    env.insert(QStringLiteral("PATH"), tools.path() + QLatin1Char(':') + env.value(QStringLiteral("PATH"), QStringLiteral("/usr/bin:/bin")));
    const MonkeyRun run = runMonkey({QStringLiteral("--sandbox"), root.path(), QStringLiteral("--seed"), QStringLiteral("11"),
                                     QStringLiteral("--duration"), QStringLiteral("2"), QStringLiteral("--"), program,
                                     QStringLiteral("-c"), QStringLiteral("echo found > found.txt; exit 0")},
                                    env, 60);
    QVERIFY2(run.exitCode == exitCode && run.output.contains(told), qPrintable(run.output));
    QCOMPARE(readTestFile(root.filePath(QStringLiteral("found.txt"))), exitCode == 0 ? QByteArray("found\n") : QByteArray());
}

void TestInputMonkey::programs_data()
{
    QTest::addColumn<QString>("program");  // relative to the suite tree
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("ready");  // FILE:TEXT in the sandbox, or empty
    QTest::addColumn<QString>("firstKeys");
    // Radargrams made for "Series.lst" at the root of the suite tree, the series viewer's list:
    // name and seed, each of two channels.
    QTest::addColumn<QStringList>("series");

    const QString demo = QStringLiteral("data/demo.gpr2");
    QTest::newRow("VX_Main") << QStringLiteral("VX_Main") << QStringList() << QString() << QString() << QStringList();
    // Recording from the start: Return starts it once both channels answer.
    QTest::newRow("VX_Scan") << QStringLiteral("Modules/VX_Scan")
                             << QStringList{QStringLiteral("-s"), QStringLiteral("-channels=2"), QStringLiteral("-zur3")}
                             << QStringLiteral("suite/Modules/VX_Scan.log:Channel 2 - initialization completed")
                             << QStringLiteral("Return") << QStringList();
    QTest::newRow("VX_Viewer") << QStringLiteral("Modules/VX_Viewer") << QStringList{demo} << QString() << QString() << QStringList();
    QTest::newRow("VX_TrackEditor") << QStringLiteral("Modules/VX_TrackEditor")
                                    << QStringList{QStringLiteral("file=") + demo, QStringLiteral("mapmode=1")} << QString() << QString()
                                    << QStringList();
    // A series of three profiles, so that the plan, its alignment, the channels and the 3D view
    // have radargrams to work on; the input starts once the last one is loaded.
    QTest::newRow("VX_SeriesViewer") << QStringLiteral("Modules/VX_SeriesViewer") << QStringList()
                                     << QStringLiteral("suite/Modules/VX_SeriesViewer.log:File has been loaded: data/series3.gpr2")
                                     << QString()
                                     << QStringList{QStringLiteral("series1.gpr2:21"), QStringLiteral("series2.gpr2:22"),
                                                    QStringLiteral("series3.gpr2:23")};
    QTest::newRow("VX_MapViewer") << QStringLiteral("Modules/VX_MapViewer") << QStringList{QStringLiteral("mapmode=1")} << QString()
                                  << QString() << QStringList();
    QTest::newRow("Quantyx") << QStringLiteral("Modules/Quantyx") << QStringList{demo} << QString() << QString() << QStringList();
}

void TestInputMonkey::programs()
{
    QFETCH(QString, program);
    QFETCH(QStringList, arguments);
    QFETCH(QString, ready);
    QFETCH(QString, firstKeys);
    QFETCH(QStringList, series);
    QTemporaryDir root;
    const QString sandbox = root.path();
    const QString suite = root.filePath(QStringLiteral("suite"));
    QVERIFY(copyTree(QStringLiteral(VX_SUITE_DIR), suite));
    // A clean start: no recordings of the build's own runs, settings for this run only.
    QDir(suite + QStringLiteral("/Modules/DataStorage")).removeRecursively();
    QDir().mkpath(suite + QStringLiteral("/Modules/DataStorage"));
    QVERIFY(writeTestFile(suite + QStringLiteral("/VX.cfg"), "DebugLog=Yes\r\nLanguage=en\r\nSamplesNum=511\r\n"));
    // No bridge lookup through the machine's devices, and an `ip` that changes nothing.
    QVERIFY(writeTestFile(suite + QStringLiteral("/Ports.txt"), "ports;RS232;b;9;RS485;b;8"));
    const QString ip = root.filePath(QStringLiteral("bin/ip"));
    QVERIFY(writeTestFile(ip, "#!/bin/sh\nexit 0\n"));
    QVERIFY(QFile::setPermissions(ip, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    QProcessEnvironment env = sandboxEnvironment(sandbox);
    env.insert(QStringLiteral("PATH"), root.filePath(QStringLiteral("bin")) + QLatin1Char(':') + env.value(QStringLiteral("PATH")));
    // The web engine: software rendering, and no sandbox of its own since CI runs as root.
    env.insert(QStringLiteral("QTWEBENGINE_CHROMIUM_FLAGS"), QStringLiteral("--no-sandbox --disable-gpu"));
    env.insert(QStringLiteral("LIBGL_ALWAYS_SOFTWARE"), QStringLiteral("1"));

    QDir().mkpath(root.filePath(QStringLiteral("data")));
    QProcess demogen;
    demogen.start(QStringLiteral(VX_DEMOGEN), {QStringLiteral("--out"), root.filePath(QStringLiteral("data/demo.gpr2")),
                                               QStringLiteral("--channels"), QStringLiteral("2"), QStringLiteral("--traces"),
                                               QStringLiteral("400"), QStringLiteral("--samples"), QStringLiteral("256"),
                                               QStringLiteral("--seed"), QStringLiteral("3")});
    QVERIFY(demogen.waitForFinished(60000));
    QCOMPARE(demogen.exitCode(), 0);
    QByteArray seriesList;
    for (const QString &entry : std::as_const(series)) {
        const QString file = root.filePath(QStringLiteral("data/") + entry.section(QLatin1Char(':'), 0, 0));
        QProcess gen;
        gen.start(QStringLiteral(VX_DEMOGEN), {QStringLiteral("--out"), file, QStringLiteral("--channels"), QStringLiteral("2"),
                                               QStringLiteral("--traces"), QStringLiteral("300"), QStringLiteral("--samples"),
                                               QStringLiteral("256"), QStringLiteral("--seed"), entry.section(QLatin1Char(':'), 1)});
        QVERIFY(gen.waitForFinished(60000));
        QCOMPARE(gen.exitCode(), 0);
        seriesList += file.toUtf8() + '\n';
    }
    if (!series.isEmpty())
        QVERIFY(writeTestFile(suite + QStringLiteral("/Series.lst"), seriesList));
    for (QString &a : arguments)
        a.replace(QStringLiteral("data/"), root.filePath(QStringLiteral("data/")));
    ready.replace(QStringLiteral("data/"), root.filePath(QStringLiteral("data/")));

    // The unit on its fixed port (CTest keeps such tests apart), the map stand-in on any.
    QProcess sim;
    QProcess stub;
    auto stop = qScopeGuard([&] {
        sim.kill();
        stub.kill();
        sim.waitForFinished(5000);
        stub.waitForFinished(5000);
    });
    sim.start(QStringLiteral(VX_RADARSIM), {QStringLiteral("--port"), QStringLiteral("28698"), QStringLiteral("--channels"),
                                            QStringLiteral("2"), QStringLiteral("--streaming"), QStringLiteral("--rate"),
                                            QStringLiteral("200"), QStringLiteral("--quiet")});
    QVERIFY(sim.waitForStarted(5000));
    stub.start(QStringLiteral(VX_MAPSTUB), {QStringLiteral("--log"), root.filePath(QStringLiteral("stub.log")), QStringLiteral("--port"),
                                            QStringLiteral("0")});
    QVERIFY(stub.waitForStarted(5000) && stub.waitForReadyRead(20000));
    const QByteArray portLine = stub.readLine().trimmed();
    QVERIFY(portLine.startsWith("PORT "));
    env.insert(QStringLiteral("VX_MAP_SERVER"), QStringLiteral("http://127.0.0.1:") + QString::fromLatin1(portLine.mid(5)));

    const QString seed = seedText();
    QStringList options{QStringLiteral("--sandbox"), sandbox, QStringLiteral("--seed"), seed, QStringLiteral("--duration"),
                        QString::number(seconds()), QStringLiteral("--rate"), QStringLiteral("15"), QStringLiteral("--restart"),
                        QStringLiteral("--log"), root.filePath(QStringLiteral("actions.log"))};
    if (!ready.isEmpty())
        options << QStringLiteral("--ready") << ready;
    if (!firstKeys.isEmpty())
        options << QStringLiteral("--first-keys") << firstKeys;
    const QString name = QString::fromLatin1(QTest::currentDataTag());
    std::fprintf(stderr, "%s: seed %s, %d s\n", qPrintable(name), qPrintable(seed), seconds());
    const MonkeyRun run = runMonkey(options + QStringList{QStringLiteral("--"), suite + QLatin1Char('/') + program} + arguments, env,
                                    seconds() + 300);
    // The verdict itself; all before it went to standard error as it came.
    QString verdict = run.output.mid(run.output.lastIndexOf(QStringLiteral("vx_inputmonkey: FAILED")));
    verdict.truncate(verdict.indexOf(QLatin1Char('\n')));
    const QString said = QStringLiteral("%1 seed %2: %3").arg(name, seed, run.exitCode == 0 ? QString() : verdict);
    QVERIFY2(run.exitCode == 0, qPrintable(said));

    // Every recording left reads back whole: as many traces as its header says, finished.
    QDirIterator it(suite + QStringLiteral("/Modules/DataStorage"), {QStringLiteral("*.gpr2"), QStringLiteral("*.gprx")}, QDir::Files,
                    QDirIterator::Subdirectories);
    int recordings = 0;
    while (it.hasNext()) {
        const QString file = it.next();
        QProcess python;
        python.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral("-c"), QString::fromLatin1(kRecordingCheck), file});
        QVERIFY(python.waitForFinished(60000));
        const QList<QByteArray> v = python.readAllStandardOutput().trimmed().split(' ');
        QVERIFY2(v.size() == 3 && v[1] == "1" && v[2] == "0",
                 qPrintable(QStringLiteral("%1: recording %2 does not read back whole: %3 %4")
                                .arg(said, file, QString::fromLatin1(v.join(' ')), QString::fromLocal8Bit(python.readAllStandardError()))));
        ++recordings;
    }
    if (name == QLatin1String("VX_Scan")) {
        QDirIterator all(suite + QStringLiteral("/Modules/DataStorage"), QDir::Files, QDirIterator::Subdirectories);
        QStringList left;
        while (all.hasNext())
            left << all.next();
        QVERIFY2(recordings > 0, qPrintable(said + QStringLiteral("no recording; the data folder holds: ") + left.join(QLatin1Char(' '))));
    }
}

// The stand-in programs the driver is tried on: a window that answers, or one that crashes,
// stops its event loop, reports a sanitizer error, ends in error or cleanly, ignores SIGTERM,
// stops its event loop on SIGTERM, or starts a program detached that ignores SIGTERM or not.
volatile std::sig_atomic_t g_terminated = 0;

// A program started as the launcher starts the others, detached: in a session of its own, outside
// the stand-in's process group, its parent gone at once. Its process number goes into kLeftPid.
void startDetached(bool ignoresTermination)
{
    const pid_t first = ::fork();
    if (first != 0) {
        ::waitpid(first, nullptr, 0);
        return;
    }
    ::setsid();
    const pid_t second = ::fork();
    if (second == 0) {
        std::signal(SIGTERM, ignoresTermination ? SIG_IGN : SIG_DFL);
        ::execl("/bin/sleep", "sleep", "600", static_cast<char *>(nullptr));
        ::_exit(127);
    }
    const QByteArray pid = QByteArray::number(second) + '\n';
    const int fd = ::open(kLeftPid, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    const bool written = fd >= 0 && ::write(fd, pid.constData(), size_t(pid.size())) == ssize_t(pid.size());
    ::_exit(written ? 0 : 1);
}

int runRole(int argc, char **argv, const QByteArray &role)
{
    if (role == "leave" || role == "leaveending")
        startDetached(role == "leave");
    if (role == "stay")
        std::signal(SIGTERM, SIG_IGN);
    if (role == "endhang")
        std::signal(SIGTERM, [](int) { g_terminated = 1; });
    QApplication app(argc, argv);
    QLabel window(QStringLiteral("stand-in"));
    window.resize(300, 200);
    window.show();
    QTimer::singleShot(0, &app, [] {
        QFile ready(QString::fromLatin1(kStandInReady));
        if (ready.open(QIODevice::WriteOnly))
            ready.write("up\n");
    });
    // Two seconds after the start, so that the driver, which starts its input when it finds the
    // stand-in ready, has acted before the stand-in does.
    QTimer::singleShot(2000, &app, [&] {
        if (role == "crash")
            std::raise(SIGSEGV);
        if (role == "hang")
            QThread::sleep(60);
        if (role == "report") {
            std::fputs("==1==ERROR: AddressSanitizer: heap-use-after-free on address 0x0\n", stderr);
            std::fflush(stderr);
        }
        if (role == "fail")
            app.exit(3);
        if (role == "quit")
            app.quit();
    });
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &app, [] {
        if (g_terminated)
            QThread::sleep(60);
    });
    poll.start(100);
    return app.exec();
}

int main(int argc, char **argv)
{
    const QByteArray role = qgetenv("VX_MONKEY_ROLE");
    if (!role.isEmpty())
        return runRole(argc, argv, role);
    QCoreApplication app(argc, argv);
    TestInputMonkey test;
    // Alone, the driver's own cases; each program is a test of its own ("programs:VX_Scan").
    QStringList arguments = app.arguments();
    if (arguments.size() == 1)
        arguments << QStringLiteral("findings") << QStringLiteral("staysInItsSandbox") << QStringLiteral("programFoundOnPath");
    return QTest::qExec(&test, arguments);
}

#include "tst_inputmonkey.moc"
