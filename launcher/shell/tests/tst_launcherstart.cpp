// VX_Main run as a program: copied into the root of a temporary suite tree, started with the
// arguments and settings of each case, ended with SIGTERM as a session would end it, and judged
// by its log and its settings file. "ip" is a recording stand-in first on the PATH, the board
// library is missing or the tests' fake, and the map provider is a server on 127.0.0.1, all in a
// private network namespace.
#include "launchertree.h"
#include "privatenetwork.h"

#include <QProcess>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>

namespace {

// Upper limit in milliseconds for a single wait. The waits end as soon as their condition holds,
// so the large value costs time only in a case that fails.
constexpr int kWaitMs = 60000;
// Marks the end of the start-up in the cases that run without a board. It comes only if
// VX_SUSI_LIBRARY names a library that cannot be loaded, as init() arranges, and the settings let
// the debug log be written.
const QString kNoBoard = QStringLiteral("Susi library initialization failed (-1)");

} // namespace

// Qt Test calls init() and cleanup() around each test function and again around each data row, so
// every row runs in a fresh tree with a fresh environment. A case first adjusts m_env and the
// settings file, then calls start(), then stop(), and reads the log and the saved settings last.
class TestLauncherStart : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void versionOnly_data();
    void versionOnly();
    void firstLineAndOldLogs();
    void endedOnRequest_data();
    void endedOnRequest();
    void startupLog_data();
    void startupLog();
    void odometerTypeKeysAtExit_data();
    void odometerTypeKeysAtExit();
    void otherWritersKeysSurvive();
    void notCleanSettingsKept_data();
    void notCleanSettingsKept();
    void languageFromLocale();
    void boardStartAndExit_data();
    void boardStartAndExit();
    void arpFlush_data();
    void arpFlush();
    void networkTestAtStart_data();
    void networkTestAtStart();

private:
    // Gives a path in the suite root. The fake "ip" and its call list lie beside that root, in
    // "bin" below m_dir, and are addressed through m_dir instead.
    QString path(const QString &name) const { return m_root + QLatin1Char('/') + name; }
    // A failed QVERIFY leaves only this helper: the failure is recorded, but the calling test runs
    // on to its next statement.
    void writeConfig(const QByteArray &content) { QVERIFY(writeTestFile(path(QStringLiteral("VX.cfg")), content)); }
    // Starts the program, waits for the log line that ends its start-up and returns the process.
    bool start(QProcess &process, const QStringList &args, const QString &lastStartLine);
    // Ends the program with SIGTERM and waits for its orderly exit.
    bool stop(QProcess &process);
    // Takes the log from the file at each call, so that start() can poll it while the program is
    // still writing.
    QStringList log() const { return logLines(path(QStringLiteral("VX_Main.log"))); }

    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_root;
    // Environment handed to the program, not that of the test itself. start() copies it into the
    // process, so a case has to insert its own variables before that call.
    QProcessEnvironment m_env;
    // Serves only to obtain a free port number from the system; it is closed again before init()
    // ends.
    QTcpServer m_closedPort;
};

// Builds the tree and an environment in which the program meets no real board library, display or
// map provider. Cases override single variables afterwards.
void TestLauncherStart::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    // The temporary path is resolved first, since some cases compare full paths in the log: with a
    // symbolic link in it, the test and the program could name the same file differently.
    m_root = QFileInfo(m_dir->path()).canonicalFilePath() + QStringLiteral("/suite");
    // Makes both "suite" and "Modules" in one call. It has to precede the copy, because
    // QFile::copy() does not create missing folders.
    QVERIFY(QDir().mkpath(m_root + QStringLiteral("/Modules")));
    QVERIFY(QFile::copy(QStringLiteral(VX_SUITE_DIR "/VX_Main"), path(QStringLiteral("VX_Main"))));

    m_env = QProcessEnvironment::systemEnvironment();
    const QString fakeBin = makeFakeIp(m_dir->path() + QStringLiteral("/bin"));
    // Put in front, the fake is found before the system's "ip", while other tools are still found
    // through the rest of the PATH.
    m_env.insert(QStringLiteral("PATH"), fakeBin + QLatin1Char(':') + m_env.value(QStringLiteral("PATH")));
    // Keeps a board library installed on the test machine out of the run, and brings about the
    // line in kNoBoard. boardStartAndExit() replaces this value.
    m_env.insert(QStringLiteral("VX_SUSI_LIBRARY"), QStringLiteral("/nonexistent/libSUSI.so"));
    m_env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    // Temporary files of the program land in the case's own folder, where treeSnapshot() sees them
    // and cleanup() removes them.
    m_env.insert(QStringLiteral("TMPDIR"), m_dir->path());
    // A port nobody listens on: a network test that a case starts by mistake stays on this machine.
    QVERIFY(m_closedPort.listen(QHostAddress::LocalHost));
    // Read before close(), as a server that no longer listens reports port 0.
    const quint16 closed = m_closedPort.serverPort();
    m_closedPort.close();
    m_env.insert(QStringLiteral("VX_MAP_SERVER"), QStringLiteral("http://127.0.0.1:%1").arg(closed));
}

void TestLauncherStart::cleanup()
{
    // Deletes the whole tree. The QProcess objects are locals of the test function and are already
    // destroyed here; their destructor kills a program that is still running and waits for its
    // end, so no started launcher writes into the tree any more.
    m_dir.reset();
}

// Polls the log about every 50 ms until one entry equals lastStartLine as a whole. It returns
// false if the program cannot be started, ends before writing the line or takes too long. The log
// must not hold the line from an earlier run, or the wait would end at once.
bool TestLauncherStart::start(QProcess &process, const QStringList &args, const QString &lastStartLine)
{
    process.setProcessEnvironment(m_env);
    // Deliberately not the suite root: the program has to find its settings and write its log
    // beside its own executable, wherever it was started from.
    process.setWorkingDirectory(m_dir->path());
    process.start(path(QStringLiteral("VX_Main")), args);
    if (!process.waitForStarted(kWaitMs))
        return false;
    // Counted from the moment the process runs, so together with waitForStarted() the method can
    // take up to twice kWaitMs.
    QDeadlineTimer deadline(kWaitMs);
    while (!deadline.hasExpired()) {
        // Looked at before the process state, so a program that wrote the line and then ended
        // still counts as started.
        if (log().contains(lastStartLine))
            return true;
        if (process.state() == QProcess::NotRunning)
            return false;
        // Unlike a plain sleep this runs the event loop. QProcess needs it to notice that the
        // program has ended, and the server in networkTestAtStart() to answer requests during the
        // start-up.
        QTest::qWait(50);
    }
    return false;
}

bool TestLauncherStart::stop(QProcess &process)
{
    process.terminate();
    // A program killed by the signal, rather than handling it, reports CrashExit and fails here.
    // So does one already known to have ended by itself, since waitForFinished() returns false for
    // a process that is not running.
    return process.waitForFinished(kWaitMs) && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

void TestLauncherStart::versionOnly_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::newRow("-v") << QStringList{QStringLiteral("-v")};
    // The version request wins wherever it stands, and the options before it have no effect.
    QTest::newRow("-v after other options") << QStringList{QStringLiteral("-s"), QStringLiteral("-channels=2"), QStringLiteral("-v")};
}

void TestLauncherStart::versionOnly()
{
    QFETCH(QStringList, args);
    // These settings would make an ordinary start leave traces: the empty language would be filled
    // in and saved, and map mode 0 would run the network test. With the old logs below, which an
    // ordinary start removes, an unchanged tree therefore proves that none of this happened.
    writeConfig("Language=\r\nMapMode=0\r\n");
    QVERIFY(writeTestFile(path(QStringLiteral("VX_Main.log")), "old log\r\n"));
    QVERIFY(writeTestFile(path(QStringLiteral("VX_Main.log1")), "older log\r\n"));
    // Taken after the last file is written, and over the whole temporary folder, so new files
    // beside the suite root are noticed too.
    const QMap<QString, QByteArray> before = treeSnapshot(m_dir->path());

    QProcess process;
    process.setProcessEnvironment(m_env);
    process.setWorkingDirectory(m_dir->path());
    // start() is of no use here, as it waits for a log line and this run must not touch the log.
    process.start(path(QStringLiteral("VX_Main")), args);
    QVERIFY(process.waitForFinished(kWaitMs));
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(process.exitCode(), 0);
    const QString out = QString::fromLatin1(process.readAllStandardOutput());
    // The day has two places and is padded with a blank, as in "Jan  5 2024", hence the class of
    // blank or digit before the second digit.
    QVERIFY2(QRegularExpression(QStringLiteral("^VX_Main\\.exe version 2\\.27\\.03 build [A-Z][a-z]{2} [ \\d]\\d \\d{4}\\n$"))
                 .match(out).hasMatch(), qPrintable(out));
    QCOMPARE(process.readAllStandardError(), QByteArray());
    QCOMPARE(treeSnapshot(m_dir->path()), before);
    QVERIFY(!QFile::exists(m_dir->path() + QStringLiteral("/bin/ip.calls")));
}

void TestLauncherStart::firstLineAndOldLogs()
{
    writeConfig("DebugLog=Yes\r\nLanguage=en\r\nMapMode=1\r\n");
    QVERIFY(writeTestFile(path(QStringLiteral("VX_Main.log")), "old log\r\n"));
    QVERIFY(writeTestFile(path(QStringLiteral("VX_Main.log1")), "older log\r\n"));
    QProcess process;
    QVERIFY(start(process, {}, kNoBoard));
    QVERIFY(stop(process));

    // The older log is removed and not replaced by the previous one: nothing is rotated, although
    // both files existed before the start.
    QVERIFY(!QFile::exists(path(QStringLiteral("VX_Main.log1"))));
    const QByteArray bytes = readTestFile(path(QStringLiteral("VX_Main.log")));
    // Without a line end in the file, indexOf() gives -1 and the result is empty, which the
    // pattern below then refuses.
    const QByteArray first = bytes.left(bytes.indexOf('\n') + 1);
    QVERIFY2(QRegularExpression(QStringLiteral("^\\d\\d\\.\\d\\d\\.\\d\\d \\d\\d:\\d\\d:\\d\\d\\.\\d{3} VX_Main\\.exe started "
                                               "\\(build [A-Z][a-z]{2} [ \\d]\\d \\d{4}\\)\\r\\n$"))
                 .match(QString::fromLatin1(first)).hasMatch(), first.constData());
    // Covers the former VX_Main.log only; the text "older log" does not contain "old log".
    QVERIFY(!bytes.contains("old log"));
    // The data folder is made one level below "Modules".
    QVERIFY(QFileInfo(path(QStringLiteral("Modules/DataStorage"))).isDir());
}

void TestLauncherStart::endedOnRequest_data()
{
    // The row's name is part of the test: it is the signal name expected in brackets in the log.
    QTest::addColumn<int>("signalNumber");
    QTest::newRow("SIGTERM") << int(SIGTERM);
    QTest::newRow("SIGINT") << int(SIGINT);
    // The terminal it was started from closed.
    QTest::newRow("SIGHUP") << int(SIGHUP);
}

// Asked to end by a signal, the launcher ends in order and its log says so, once, as every
// program of the suite's does.
void TestLauncherStart::endedOnRequest()
{
    QFETCH(int, signalNumber);
    writeConfig("DebugLog=Yes\r\nLanguage=en\r\nMapMode=1\r\n");
    QProcess process;
    // As from a terminal, whatever this test was started with (`nohup` leaves SIGHUP ignored, and
    // the program keeps it so).
    process.setChildProcessModifier([] { std::signal(SIGHUP, SIG_DFL); });
    // The signal is sent only once the start-up has ended, so the case does not depend on how
    // early the program installs its handling.
    QVERIFY(start(process, {}, kNoBoard));
    // QProcess::terminate() can send SIGTERM only, so the signal goes to the process id directly.
    QCOMPARE(::kill(pid_t(process.processId()), signalNumber), 0);
    QVERIFY(process.waitForFinished(kWaitMs));
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(process.exitCode(), 0);
    // Entries are picked by part of their text, whatever stands before it, so a second notice in
    // other words after "Ended on request" would be counted as well.
    const QStringList said = log().filter(QStringLiteral("Ended on request"));
    QCOMPARE(said.size(), 1);
    QVERIFY2(said.first().endsWith(QStringLiteral("Ended on request (%1)").arg(QString::fromLatin1(QTest::currentDataTag()))),
             qPrintable(said.first()));
}

void TestLauncherStart::startupLog_data()
{
    // The entries of "present" and "absent" are compared with whole log lines, so a trailing blank
    // in an expected text counts.
    QTest::addColumn<QByteArray>("config");
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QStringList>("present");
    QTest::addColumn<QStringList>("absent");

    // Holds valid bounds, so in the channel rows the command line is the one thing that varies.
    const QByteArray base = "DebugLog=Yes\r\nLanguage=en\r\nMapMode=1\r\nAccLevels=10:20:30:40:50\r\n";
    const QString incorrect = QStringLiteral("ERROR: Incorrect channels in command line %1");
    // A number alone is not enough: 3 is reported as incorrect and must not be taken over either.
    QTest::newRow("-channels=3") << base << QStringList{QStringLiteral("-channels=3")}
                                 << QStringList{incorrect.arg(QStringLiteral("-channels=3"))}
                                 << QStringList{QStringLiteral("Channels from command line 3")};
    QTest::newRow("-channels=x") << base << QStringList{QStringLiteral("-channels=x")}
                                 << QStringList{incorrect.arg(QStringLiteral("-channels=x"))} << QStringList{};
    QTest::newRow("-channels=1=2") << base << QStringList{QStringLiteral("-channels=1=2")}
                                   << QStringList{incorrect.arg(QStringLiteral("-channels=1=2"))} << QStringList{};
    QTest::newRow("-channels=2") << base << QStringList{QStringLiteral("-channels=2")}
                                 << QStringList{QStringLiteral("Channels from command line 2")} << QStringList{};
    // Option names are case-sensitive. The unknown spelling is neither applied nor reported as an
    // error.
    QTest::newRow("-Channels=2 is ignored") << base << QStringList{QStringLiteral("-Channels=2")} << QStringList{}
                                            << QStringList{QStringLiteral("Channels from command line 2"),
                                                           incorrect.arg(QStringLiteral("-Channels=2"))};
    // An empty value and a missing key give the same message, with nothing after the colon and
    // blank.
    QTest::newRow("AccLevels empty") << QByteArray("DebugLog=Yes\r\nLanguage=en\r\nMapMode=1\r\nAccLevels=\r\n") << QStringList{}
                                     << QStringList{QStringLiteral("ERROR: Incorrect acc level bounds: ")}
                                     << QStringList{QStringLiteral("Acc level bounds loaded: ")};
    QTest::newRow("AccLevels missing") << QByteArray("DebugLog=Yes\r\nLanguage=en\r\nMapMode=1\r\n") << QStringList{}
                                       << QStringList{QStringLiteral("ERROR: Incorrect acc level bounds: ")} << QStringList{};
    // Five parts of which one is no number give the "loading error" text, while a wrong number of
    // parts gives "Incorrect". The four readable bounds must not be announced as loaded on their
    // own.
    QTest::newRow("AccLevels 10:20:30:40:x")
        << QByteArray("DebugLog=Yes\r\nLanguage=en\r\nMapMode=1\r\nAccLevels=10:20:30:40:x\r\n") << QStringList{}
        << QStringList{QStringLiteral("ERROR: Acc level bounds loading error: 10:20:30:40:x")}
        << QStringList{QStringLiteral("Acc level bounds loaded: 10-20-30-40")};
    QTest::newRow("AccLevels four parts")
        << QByteArray("DebugLog=Yes\r\nLanguage=en\r\nMapMode=1\r\nAccLevels=10:20:30:40\r\n") << QStringList{}
        << QStringList{QStringLiteral("ERROR: Incorrect acc level bounds: 10:20:30:40")} << QStringList{};
    QTest::newRow("AccLevels 10:20:30:40:50") << base << QStringList{}
                                              << QStringList{QStringLiteral("Acc level bounds loaded: 10-20-30-40-50")}
                                              << QStringList{QStringLiteral("ERROR: Incorrect acc level bounds: 10:20:30:40:50")};
    QTest::newRow("map mode 1: no test") << base << QStringList{} << QStringList{}
                                         << QStringList{QStringLiteral("Test map mode")};
}

void TestLauncherStart::startupLog()
{
    QFETCH(QByteArray, config);
    QFETCH(QStringList, args);
    QFETCH(QStringList, present);
    QFETCH(QStringList, absent);
    writeConfig(config);
    QProcess process;
    QVERIFY(start(process, args, kNoBoard));
    QVERIFY(stop(process));
    // Read after the program has ended, so the absence of a line is checked against the complete
    // run.
    const QStringList lines = log();
    for (const QString &line : present)
        QVERIFY2(lines.contains(line), qPrintable(line + QStringLiteral(" missing in:\n") + lines.join(QLatin1Char('\n'))));
    for (const QString &line : absent)
        QVERIFY2(!lines.contains(line), qPrintable(line));
    // The settings dump follows the first line.
    QCOMPARE(lines.value(2), QStringLiteral("VX.cfg"));
}

void TestLauncherStart::odometerTypeKeysAtExit_data()
{
    QTest::addColumn<QByteArray>("config");
    QTest::addColumn<QString>("prefix");
    QTest::addColumn<QString>("type");
    QTest::addColumn<QString>("typeEx");

    // A contradicting pair is brought in line; the type decides where it is 0 or 1, since the
    // set-up dialog writes the type alone for "No odometer" and the navigation unit.
    const struct { const char *name; const char *type; const char *typeEx; const char *outType; const char *outEx; } rows[] = {
        {"No odometer chosen after VOV: 0,1 gives 0,0", "0", "1", "0", "0"},
        {"VOV chosen after No odometer: 1,0 gives 1,1", "1", "0", "1", "1"},
        {"VOV chosen after ODO-1: 1,3 gives 1,1", "1", "3", "1", "1"},
        {"No odometer chosen after ODO-1: 0,3 gives 0,0", "0", "3", "0", "0"},
        {"0,0 stays", "0", "0", "0", "0"},
        {"1,1 stays", "1", "1", "1", "1"},
        {"2,3 stays", "2", "3", "2", "3"},
        {"2,0 gives 0,0", "2", "0", "0", "0"},
        {"3,1 gives 1,1", "3", "1", "1", "1"},
    };
    // Where the type is 0 or 1, the second key follows it: 1,3 becomes 1,1. With any other type
    // listed here, a second key of 0 or 1 decides: 2,0 becomes 0,0 and 3,1 becomes 1,1. The pair
    // 2,3 agrees and stays.
    for (const auto &r : rows) {
        QTest::newRow(r.name) << QByteArray("DebugLog=Yes\r\nLanguage=en\r\nMapMode=1\r\nDispSensorType=") + r.type
                                     + "\r\nDispSensorTypeEx=" + r.typeEx + "\r\n"
                              << QString() << QString::fromLatin1(r.outType) << QString::fromLatin1(r.outEx);
    }
    // Profile 3 uses the keys prefixed with "Roads.", so only that pair may be corrected. The
    // plain pair holds 2,3 to be distinguishable from the expected 0,0.
    QTest::newRow("Highway profile 0,1 gives 0,0")
        << QByteArray("ActiveProfile=3\r\nDebugLog=Yes\r\nLanguage=en\r\nMapMode=1\r\nRoads.DispSensorType=0\r\n"
                      "Roads.DispSensorTypeEx=1\r\nDispSensorType=2\r\nDispSensorTypeEx=3\r\n")
        << QStringLiteral("Roads.") << QStringLiteral("0") << QStringLiteral("0");
    QTest::newRow("absent keys are written as 0,0") << QByteArray("DebugLog=Yes\r\nLanguage=en\r\nMapMode=1\r\n") << QString()
                                                    << QStringLiteral("0") << QStringLiteral("0");
}

void TestLauncherStart::odometerTypeKeysAtExit()
{
    QFETCH(QByteArray, config);
    QFETCH(QString, prefix);
    QFETCH(QString, type);
    QFETCH(QString, typeEx);
    writeConfig(config);
    QProcess process;
    QVERIFY(start(process, {}, kNoBoard));
    QVERIFY(stop(process));
    const QByteArray saved = readTestFile(path(QStringLiteral("VX.cfg")));
    // The line ends on both sides tie the match to a whole line. Without the first one,
    // "DispSensorType=0" would also be found inside "Roads.DispSensorType=0". This works because
    // the key is never the first line of these files.
    QVERIFY2(saved.contains("\r\n" + prefix.toLatin1() + "DispSensorType=" + type.toLatin1() + "\r\n"), saved.constData());
    QVERIFY2(saved.contains("\r\n" + prefix.toLatin1() + "DispSensorTypeEx=" + typeEx.toLatin1() + "\r\n"), saved.constData());
    if (!prefix.isEmpty()) // the plain keys belong to another profile and stay
        QVERIFY(saved.contains("\r\nDispSensorType=2\r\nDispSensorTypeEx=3\r\n"));
    // Starts with nothing changed in between leave the pair as the first one left it.
    for (int start = 2; start <= 3; ++start) {
        QProcess again;
        QVERIFY(QFile::remove(path(QStringLiteral("VX_Main.log")))); // the start is told by the new log
        // The loop variable hides the method of the same name, hence the explicit "this".
        QVERIFY(this->start(again, {}, kNoBoard));
        QVERIFY(stop(again));
        // The whole file is compared byte for byte, so a repeated start may not reorder or add
        // keys either.
        QCOMPARE(readTestFile(path(QStringLiteral("VX.cfg"))), saved);
    }
}

void TestLauncherStart::otherWritersKeysSurvive()
{
    writeConfig("DebugLog=Yes\r\nDispSensorType=0\r\nDispSensorTypeEx=1\r\nLanguage=en\r\nMapMode=1\r\n"
                "RadarIP=10.0.0.200\r\n");
    QProcess process;
    // The file may be replaced only after the start-up has ended. Otherwise the launcher could
    // read the new content at once, and the case would show nothing about merging at exit.
    QVERIFY(start(process, {}, kNoBoard));
    // Another program of the suite saves "VX.cfg" while the launcher runs.
    writeConfig("Added=yes\r\nDebugLog=Yes\r\nDispSensorType=0\r\nDispSensorTypeEx=1\r\nLanguage=en\r\nMapMode=1\r\n"
                "RadarIP=192.168.1.7\r\n");
    QVERIFY(stop(process));
    // Its keys stay, and the launcher's own change (the odometer type keys) is there too.
    QCOMPARE(readTestFile(path(QStringLiteral("VX.cfg"))),
             QByteArray("Added=yes\r\nDebugLog=Yes\r\nDispSensorType=0\r\nDispSensorTypeEx=0\r\nLanguage=en\r\nMapMode=1\r\n"
                        "RadarIP=192.168.1.7\r\n"));
}

void TestLauncherStart::notCleanSettingsKept_data()
{
    QTest::addColumn<QByteArray>("config");
    QTest::addColumn<bool>("debugLog"); // the DebugLog line could be read
    // "DataPath=Данные" in Windows-1251, beside keys the launcher would change at start.
    const QByteArray keys("DebugLog=Yes\r\nDispSensorType=0\r\nDispSensorTypeEx=1\r\nMapMode=1\r\n");
    // Only the DataPath line is invalid UTF-8: 0xc4 opens a two-byte sequence, and 0xe0 cannot
    // continue it. The other lines are plain ASCII, so DebugLog=Yes still takes effect.
    QTest::newRow("Windows-1251") << QByteArray(keys + "DataPath=\xc4\xe0\xed\xed\xfb\xe5\r\n") << true;
    // Little-endian byte order mark. In the loop each ASCII character gets a zero byte after it,
    // "D" becoming 0x44 0x00, so no line reads as a setting, DebugLog included.
    QByteArray utf16("\xff\xfe");
    for (const char c : QByteArray(keys + "DataPath=x\r\n"))
        utf16.append(c).append('\0');
    QTest::newRow("UTF-16") << utf16 << false;
}

void TestLauncherStart::notCleanSettingsKept()
{
    QFETCH(QByteArray, config);
    QFETCH(bool, debugLog);
    writeConfig(config);
    QProcess process;
    const QString told = QStringLiteral("ERROR: Settings file is not UTF-8 text, its unreadable lines are left out and the "
                                        "file is kept as it is: %1")
                             .arg(path(QStringLiteral("VX.cfg")));
    // Without the debug log the error is the last line the start writes.
    QVERIFY(start(process, {}, debugLog ? kNoBoard : told));
    QVERIFY(stop(process));
    // Also shows that the usual correction at exit is withheld: the pair 0,1 in these settings
    // would otherwise be saved as 0,0.
    QCOMPARE(readTestFile(path(QStringLiteral("VX.cfg"))), config);
    QVERIFY(log().contains(told));
    // The data folder falls back to the default one; nothing is named with replacement characters.
    QVERIFY(QFileInfo(path(QStringLiteral("Modules/DataStorage"))).isDir());
    // The names are taken from the whole temporary folder. A folder named after the badly decoded
    // DataPath would show up here wherever it was made.
    const QStringList names = treeSnapshot(m_dir->path()).keys();
    for (const QString &name : names)
        QVERIFY2(!name.contains(QChar::ReplacementCharacter), qPrintable(name));
}

void TestLauncherStart::languageFromLocale()
{
    writeConfig("DebugLog=Yes\r\nLanguage=\r\nMapMode=1\r\n");
    // LC_ALL takes precedence over LANG and the other LC_ variables, so the result does not depend
    // on the locale of the test machine.
    m_env.insert(QStringLiteral("LC_ALL"), QStringLiteral("de_DE.UTF-8"));
    QProcess process;
    QVERIFY(start(process, {}, kNoBoard));
    // Saved at once, not only at exit.
    QVERIFY(readTestFile(path(QStringLiteral("VX.cfg"))).contains("\r\nLanguage=de\r\n"));
    QVERIFY(stop(process));
    const QStringList lines = log();
    QVERIFY(lines.contains(QStringLiteral("Set language: de")));
    QVERIFY(lines.contains(QStringLiteral("Set new translator for language de")));
    // The tree holds no translation files, so both lookups have to fail, each naming the full path
    // beside the program. The odd wording is the program's own and is matched letter for letter.
    QVERIFY(lines.contains(QStringLiteral("Translation file doesn't exists: %1").arg(path(QStringLiteral("VX_Main_de.qm")))));
    QVERIFY(lines.contains(QStringLiteral("Translation file doesn't exists: %1").arg(path(QStringLiteral("qt_de.qm")))));
}

void TestLauncherStart::boardStartAndExit_data()
{
    QTest::addColumn<QByteArray>("keys");
    QTest::addColumn<QStringList>("startLines");
    QTest::addColumn<QByteArray>("savedKeys");
    QTest::addColumn<QStringList>("exitLines");

    // Key names and log texts keep the program's spelling, "SusiBrigtness" and "Brighntess"
    // included; correcting them here alone would break the match.
    const QStringList common{QStringLiteral("Susi library has been initialized")};
    // Common to the rows: three pins get a direction, then pins 0 and 1 a fixed level. The level
    // of pin 2 depends on SusiWiFi, 0 for No and 1 for Yes or a missing key, so the rows add it
    // themselves.
    const QStringList directions{QStringLiteral("GPIO direction has been set for pin 0"),
                                 QStringLiteral("GPIO direction has been set for pin 1"),
                                 QStringLiteral("GPIO direction has been set for pin 2"),
                                 QStringLiteral("GPIO level is set to 0 for pin 0"),
                                 QStringLiteral("GPIO level is set to 1 for pin 1")};
    // "GPIO level is set to 1 for pin 1" is expected at the start and again at the exit. As the
    // search goes forward only, the program has to write it twice.
    QTest::newRow("77, Wi-Fi off")
        << QByteArray("SusiBrigtness=77\r\nSusiWiFi=No\r\n")
        << common + QStringList{QStringLiteral("Brighntess is set: 77")} + directions + QStringList{QStringLiteral("GPIO level is set to 0 for pin 2")}
        << QByteArray("\r\nSusiBrigtness=77\r\nSusiWiFi=No\r\n")
        << QStringList{QStringLiteral("GPIO level is set to 1 for pin 1"), QStringLiteral("Save GPIO pin level for WiFi (0)"),
                       QStringLiteral("Save Susi brightness level (77)")};
    QTest::newRow("keys absent: 255, Wi-Fi on")
        << QByteArray()
        << common + QStringList{QStringLiteral("Brighntess is set: 255")} + directions + QStringList{QStringLiteral("GPIO level is set to 1 for pin 2")}
        << QByteArray("\r\nSusiBrigtness=255\r\nSusiWiFi=Yes\r\n")
        << QStringList{QStringLiteral("Save GPIO pin level for WiFi (1)"), QStringLiteral("Save Susi brightness level (255)")};
    // A value that is no number counts as 0, and this 0 is saved in place of the text.
    QTest::newRow("letters: dark")
        << QByteArray("SusiBrigtness=bright\r\nSusiWiFi=Yes\r\n")
        << common + QStringList{QStringLiteral("Brighntess is set: 0")} + directions + QStringList{QStringLiteral("GPIO level is set to 1 for pin 2")}
        << QByteArray("\r\nSusiBrigtness=0\r\nSusiWiFi=Yes\r\n")
        << QStringList{QStringLiteral("Save Susi brightness level (0)")};
    // The fake board refuses levels above 255 and keeps its own (128 when loaded): the exit stores
    // what the board reports.
    QTest::newRow("refused level: the board's own is saved")
        << QByteArray("SusiBrigtness=300\r\nSusiWiFi=Yes\r\n")
        << common + QStringList{QStringLiteral("ERROR: Brighntess set error, brightness=300")} + directions
        << QByteArray("\r\nSusiBrigtness=128\r\nSusiWiFi=Yes\r\n")
        << QStringList{QStringLiteral("Save Susi brightness level (128)")};
}

void TestLauncherStart::boardStartAndExit()
{
    QFETCH(QByteArray, keys);
    QFETCH(QStringList, startLines);
    QFETCH(QByteArray, savedKeys);
    QFETCH(QStringList, exitLines);
    writeConfig("DebugLog=Yes\r\nLanguage=en\r\nMapMode=1\r\n" + keys);
    m_env.insert(QStringLiteral("VX_SUSI_LIBRARY"), QStringLiteral(FAKE_SUSI_LIBRARY));
    QProcess process;
    // The last start line doubles as the sign that the start-up is over, so a row's list must not
    // be empty.
    QVERIFY(start(process, {}, startLines.last()));
    QVERIFY(stop(process));

    // The start lines come in this order, and before the exit's.
    const QStringList lines = log();
    // Each search begins just behind the previous match. Other lines may come in between, but a
    // line that is found only earlier counts as missing.
    qsizetype at = 0;
    for (const QString &line : startLines + exitLines) {
        const qsizetype found = lines.indexOf(line, at);
        QVERIFY2(found >= 0, qPrintable(line + QStringLiteral(" missing or out of order in:\n") + lines.join(QLatin1Char('\n'))));
        at = found + 1;
    }
    // Makes sure that the fake library was really loaded.
    QVERIFY(!lines.contains(kNoBoard));
    const QByteArray saved = readTestFile(path(QStringLiteral("VX.cfg")));
    QVERIFY2(saved.contains(savedKeys), saved.constData());
}

void TestLauncherStart::arpFlush_data()
{
    QTest::addColumn<int>("exitCode");
    QTest::newRow("flushed") << 0;
    // A failing flush must not stop the launcher: start() and stop() have to succeed in this row
    // as well, and the error appears in the log only.
    QTest::newRow("refused") << 2;
}

void TestLauncherStart::arpFlush()
{
    QFETCH(int, exitCode);
    // Tells a failed listing from an empty one. Both give no adapters, but only the failure skips
    // the case.
    bool listed = false;
    // Lists the adapters from the test's own process, whose PATH is unchanged; only m_env puts the
    // fake first.
    const QStringList adapters = ipv4AdaptersUp(&listed);
    if (!listed)
        QSKIP("the system's ip tool cannot list the adapters here");
    writeConfig("DebugLog=Yes\r\nLanguage=en\r\nMapMode=1\r\n");
    m_env.insert(QStringLiteral("FAKE_IP_EXIT"), QString::number(exitCode));
    if (exitCode != 0)
        m_env.insert(QStringLiteral("FAKE_IP_MESSAGE"), QStringLiteral("RTNETLINK answers: Operation not permitted"));
    QProcess process;
    QVERIFY(start(process, {}, kNoBoard));
    QVERIFY(stop(process));

    QStringList calls = QString::fromLocal8Bit(readTestFile(m_dir->path() + QStringLiteral("/bin/ip.calls")))
                            .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    QStringList expectedCalls;
    for (const QString &name : adapters)
        expectedCalls << QStringLiteral("-4 neigh flush dev %1").arg(name);
    // The launcher may go through the adapters in any order. Only its calls are sorted, so the
    // names from ipv4AdaptersUp() have to arrive in sorted order for the comparison to hold.
    calls.sort();
    QCOMPARE(calls, expectedCalls);

    const QStringList lines = log();
    for (const QString &name : adapters) {
        // The text for the failure names exit code 2 outright, so another failing row with a
        // different code would need its own text.
        const QString line = exitCode == 0
            ? QStringLiteral("ARP has been cleared for adapter [%1]").arg(name)
            : QStringLiteral("ERROR: ARP clearing error [%1: exit code 2, RTNETLINK answers: Operation not permitted]").arg(name);
        QVERIFY2(lines.contains(line), qPrintable(line));
    }
    if (adapters.isEmpty())
        qWarning("no running IPv4 adapter besides loopback here: only the absence of calls was checked");
}

void TestLauncherStart::networkTestAtStart_data()
{
    QTest::addColumn<QByteArray>("keys");
    QTest::addColumn<QByteArray>("requestLine");
    // The provider's host name appears as the first part of the path, because VX_MAP_SERVER sends
    // the request to the local server instead. An empty request line in a row means that nothing
    // may be asked.
    QTest::newRow("mode 0: Google home page") << QByteArray("MapMode=0\r\n") << QByteArray("GET /www.google.com/ HTTP/1.1");
    QTest::newRow("mode 0 with Baidu") << QByteArray("MapMode=0\r\nUseBaidu=Yes\r\n") << QByteArray("GET /www.baidu.com/ HTTP/1.1");
    QTest::newRow("mode 1: no request") << QByteArray("MapMode=1\r\n") << QByteArray();
    QTest::newRow("mode 2: no request") << QByteArray("MapMode=2\r\n") << QByteArray();
}

void TestLauncherStart::networkTestAtStart()
{
    QFETCH(QByteArray, keys);
    QFETCH(QByteArray, requestLine);
    QTcpServer server;
    QVERIFY(server.listen(QHostAddress::LocalHost));
    QByteArrayList requests;
    connect(&server, &QTcpServer::newConnection, this, [&] {
        // One signal can stand for several waiting connections, so they are taken until none is
        // left.
        while (QTcpSocket *socket = server.nextPendingConnection()) {
            // With the socket as context the connection ends together with it. The socket pointer
            // is captured by value, since the loop variable is gone when data arrives.
            connect(socket, &QTcpSocket::readyRead, socket, [socket, &requests] {
                const QByteArray request = socket->readAll();
                requests << request.left(request.indexOf("\r\n"));
                // A complete answer, with a length of 2 for "ok", so the client can finish without
                // waiting for more.
                socket->write("HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: 2\r\nConnection: close\r\n\r\nok");
                // Closes only after the answer has been written out.
                socket->disconnectFromHost();
            });
        }
    });
    // Replaces the closed port from init(), and has to come before start() copies the environment.
    m_env.insert(QStringLiteral("VX_MAP_SERVER"), QStringLiteral("http://127.0.0.1:%1").arg(server.serverPort()));
    writeConfig("DebugLog=Yes\r\nLanguage=en\r\n" + keys);
    QProcess process;
    QVERIFY(start(process, {}, kNoBoard));
    if (requestLine.isEmpty()) {
        // Nothing is asked; give a request that should not come the time to arrive anyway.
        QTest::qWait(1500);
        QVERIFY(requests.isEmpty());
        QVERIFY(stop(process));
        QVERIFY(!log().contains(QStringLiteral("Test map mode")));
        return;
    }
    // The test runs on after the start-up line, so its end is awaited separately. The macro keeps
    // the event loop running, which the server in this same thread needs to answer.
    QTRY_VERIFY_WITH_TIMEOUT(log().contains(QStringLiteral("Network test finished, 0")), kWaitMs);
    QVERIFY(stop(process));
    // Comparing the whole list also rules out a second or repeated request.
    QCOMPARE(requests, QByteArrayList{requestLine});
    QVERIFY(log().contains(QStringLiteral("Test map mode")));
}

int main(int argc, char **argv)
{
    // The started launcher's device test asks the radar unit and broadcasts on the network:
    // everything stays inside a namespace of the test's own.
    if (const int outside = enterPrivateNetwork(argc, argv); outside >= 0)
        return outside;
    // The test needs an event loop but no windows of its own; the launcher's interface lives in
    // the separate process.
    QCoreApplication app(argc, argv);
    TestLauncherStart tests;
    return QTest::qExec(&tests, argc, argv);
}
#include "tst_launcherstart.moc"
