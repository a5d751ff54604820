// VX_Viewer as a program: copied into a temporary suite tree (root/Modules/VX_Viewer) and
// started from an unrelated working folder, so that every file it writes must be found through
// its own folder and nothing may land in the build tree.
#include "cp1251.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include <unistd.h>

namespace {

// What is remembered of a file so that two moments can be compared. A missing file has false, a
// null date and -1, so missing before and missing after compare equal. A rewrite with the same
// bytes shows through the modification time, a created or deleted file through exists.
struct FileState {
    bool exists = false;
    QDateTime modified;
    qint64 size = -1;
    bool operator==(const FileState &) const = default;
};

// Builds a new QFileInfo on each call, so no cached answer of an earlier call is returned. The
// existence checks give a missing file the same values as a default FileState.
FileState stateOf(const QString &path)
{
    const QFileInfo info(path);
    return {info.exists(), info.exists() ? info.lastModified() : QDateTime(), info.exists() ? info.size() : -1};
}

} // namespace

// Qt Test runs the slots in the order declared, with init() before and cleanup() after each one
// and each of its data rows, so every run has a new suite tree. A slot ending in _data fills the
// table for the slot it is named after. Most tests follow one path: writeConfig() puts the
// settings in place, start() runs the copied program, waitForLog() tells how far it has come, then
// SIGTERM ends it and the files it leaves are checked.
class TestViewerProgram : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void versionLine_data();
    void versionLine();
    void emptyLanguageSavedAtStartKeptAtExit();
    void startUpLog_data();
    void startUpLog();
    void jpegPlugin_data();
    void jpegPlugin();
    void opensTheCommandLineRadargram();
    void windowPositionsKeptWhenTheExitWriteFails();
    void archivesOfOneNameUnpackedApart();

private:
    bool writeConfig(const QByteArray &text);
    // The log of the program in `modulesFolder`, by default this test's suite tree's.
    QString logText(const QString &modulesFolder = QString()) const;
    bool waitForLog(const QString &text, int timeoutMs = 10000, const QString &modulesFolder = QString()) const;
    void start(QProcess &process, const QStringList &args, const QString &locale = QString(),
               const QString &boardLibrary = QString(), const QString &modulesFolder = QString());
    QString modules() const { return root->filePath(QStringLiteral("Modules")); }

    // The three folders are replaced in init(), which deletes those of the run before; those of
    // the last run go with this object. The suite tree, the working folder and the temporary
    // folder are separate so that a file written in the wrong place can be told from one written
    // in the right place.
    std::unique_ptr<QTemporaryDir> root;
    std::unique_ptr<QTemporaryDir> elsewhere;
    std::unique_ptr<QTemporaryDir> tmp; // the program's temporary folder
    // Taken in init() and compared in cleanup(), so they cover whatever the program did in
    // between.
    FileState buildConfig;
    FileState buildLog;
};

// Each make_unique deletes the folder of the previous run as it replaces it, so no log, settings
// file or unpacked copy carries over from one test or row to the next.
void TestViewerProgram::init()
{
    root = std::make_unique<QTemporaryDir>();
    elsewhere = std::make_unique<QTemporaryDir>();
    tmp = std::make_unique<QTemporaryDir>();
    QVERIFY(root->isValid() && elsewhere->isValid() && tmp->isValid());
    QVERIFY(QDir().mkpath(modules()));
    // QFile::copy() takes the permissions along, so the copy can be executed. It refuses an
    // existing destination, which a new tree cannot have.
    QVERIFY(QFile::copy(QStringLiteral(VX_VIEWER_PROGRAM), modules() + QStringLiteral("/VX_Viewer")));
    // Both states must be taken before any program is started, or a change made by the run would
    // be part of the reference and cleanup() would miss it.
    buildConfig = stateOf(QStringLiteral(VX_SUITE_DIR "/VX.cfg"));
    buildLog = stateOf(QStringLiteral(VX_MODULES_DIR "/VX_Viewer.log"));
}

// Qt Test calls this after a failed test too, so a stray write is reported even when the test
// stopped early.
void TestViewerProgram::cleanup()
{
    // Whatever a run did, the build tree is left alone and so is the working folder.
    QVERIFY(stateOf(QStringLiteral(VX_SUITE_DIR "/VX.cfg")) == buildConfig);
    QVERIFY(stateOf(QStringLiteral(VX_MODULES_DIR "/VX_Viewer.log")) == buildLog);
    // The working folder of every program started here: a file opened by a relative path would
    // turn up in it.
    QVERIFY(QDir(elsewhere->path()).isEmpty());
}

// Replaces the whole file. It is opened without the Text flag, so callers write the line ends out
// as \r\n and can later compare the file byte for byte. The file is closed on return, before the
// program is started or asked to end.
bool TestViewerProgram::writeConfig(const QByteArray &text)
{
    QFile f(root->filePath(QStringLiteral("VX.cfg")));
    return f.open(QIODevice::WriteOnly) && f.write(text) == text.size();
}

// Gives an empty string when the log cannot be opened, so it can be called before the program has
// created the file. An empty `modulesFolder` stands for this test's own tree.
QString TestViewerProgram::logText(const QString &modulesFolder) const
{
    QFile f((modulesFolder.isEmpty() ? modules() : modulesFolder) + QStringLiteral("/VX_Viewer.log"));
    return f.open(QIODevice::ReadOnly) ? Cp1251::decode(f.readAll()) : QString();
}

// Reads the whole log again about every 20 ms until the text is found or the time is up. Text
// logged before the call counts too, so a caller must wait for something that only the step it
// means can have written.
bool TestViewerProgram::waitForLog(const QString &text, int timeoutMs, const QString &modulesFolder) const
{
    QDeadlineTimer deadline(timeoutMs);
    while (!deadline.hasExpired()) {
        if (logText(modulesFolder).contains(text))
            return true;
        // Runs the event loop while waiting, so that QProcess goes on taking the program's output
        // and a full pipe cannot hold the program up.
        QTest::qWait(20);
    }
    return false;
}

// The log is written beside the program that was started, so a caller that passes `modulesFolder`
// here has to pass the same folder to waitForLog() and logText().
void TestViewerProgram::start(QProcess &process, const QStringList &args, const QString &locale,
                              const QString &boardLibrary, const QString &modulesFolder)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The offscreen platform needs no display, so these tests run without an X server.
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    // On Unix, Qt takes its temporary folder from TMPDIR. Viewers started by one test share this
    // folder even when their suite trees differ, which archivesOfOneNameUnpackedApart() depends
    // on.
    env.insert(QStringLiteral("TMPDIR"), tmp->path());
    // Without a library given, the path names a file that does not exist, so a board library
    // installed on the test machine cannot change what is logged.
    env.insert(QStringLiteral("VX_SUSI_LIBRARY"),
               boardLibrary.isEmpty() ? QStringLiteral("/nonexistent/libSUSI-4.00.so") : boardLibrary);
    // LC_ALL overrides LANG and the other LC_ variables, so the locale asked for holds whatever
    // the tester's environment says. With an empty locale that environment is passed on as it is.
    if (!locale.isEmpty()) {
        env.insert(QStringLiteral("LC_ALL"), locale);
        env.insert(QStringLiteral("LANG"), locale);
    }
    process.setProcessEnvironment(env);
    process.setWorkingDirectory(elsewhere->path());
    process.start((modulesFolder.isEmpty() ? modules() : modulesFolder) + QStringLiteral("/VX_Viewer"), args);
    QVERIFY2(process.waitForStarted(), qPrintable(process.errorString()));
}

// In every row -v comes last, so it has to be honoured even after a file name or after a map mode
// that would be refused in a normal start.
void TestViewerProgram::versionLine_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::newRow("alone") << QStringList{QStringLiteral("-v")};
    QTest::newRow("after a file") << QStringList{QStringLiteral("a.gpr2"), QStringLiteral("-v")};
    QTest::newRow("after a map mode") << QStringList{QStringLiteral("-mapmode=9"), QStringLiteral("x"), QStringLiteral("-v")};
}

void TestViewerProgram::versionLine()
{
    QFETCH(QStringList, args);
    QVERIFY(writeConfig("DebugLog=Yes\r\n"));
    // Taken after writeConfig(), so the comparison at the end sees only what the program did to
    // the file.
    const FileState config = stateOf(root->filePath(QStringLiteral("VX.cfg")));
    QProcess process;
    start(process, args);
    QVERIFY(process.waitForFinished(10000));
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(process.exitCode(), 0);
    const QString out = QString::fromLatin1(process.readAllStandardOutput());
    // The day has two places, padded with a blank below 10 as in the compiler's __DATE__: "Mar  7
    // 2024" and "Mar 17 2024" both match, "Mar 7 2024" does not.
    static const QRegularExpression line(QStringLiteral("^VX_Viewer\\.exe version 2\\.22\\.00 build "
                                                        "(Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec) [ 123]\\d \\d{4}\\n$"));
    QVERIFY2(line.match(out).hasMatch(), qPrintable(out));
    // Nothing was created or touched: no log, no settings file.
    QCOMPARE(QDir(modules()).entryList(QDir::Files), QStringList{QStringLiteral("VX_Viewer")});
    QVERIFY(stateOf(root->filePath(QStringLiteral("VX.cfg"))) == config);
}

// Follows the settings file through a whole run: an empty Language and a Russian locale must give
// Language=ru at start, then the file is replaced from outside, and the exit must leave that
// replacement as it is, byte for byte.
void TestViewerProgram::emptyLanguageSavedAtStartKeptAtExit()
{
    const QString config = root->filePath(QStringLiteral("VX.cfg"));
    QVERIFY(writeConfig("Language=\r\nDebugLog=No\r\nRadarBrightness1=7\r\n"));
    QProcess process;
    start(process, {}, QStringLiteral("ru_RU.UTF-8"));
    // Serves as the sign that start-up has come far enough. It is an error line, so it is logged
    // with DebugLog=No as well.
    QVERIFY2(waitForLog(QStringLiteral("ERROR: Resource main file has been found")), qPrintable(logText()));

    // The language taken from the system is stored at once.
    QFile saved(config);
    QVERIFY(saved.open(QIODevice::ReadOnly));
    const QByteArray atStart = saved.readAll();
    saved.close();
    QVERIFY2(atStart.contains("Language=ru\r\n"), atStart.constData());
    QVERIFY(atStart.contains("RadarBrightness1=7\r\n"));

    // The launcher saves the file meanwhile: the viewer's exit writes back only what it changed
    // itself, so none of the launcher's keys is undone.
    const QByteArray launcher = "DebugLog=No\r\nDispSensorType=3\r\nExternalProgram=/opt/x\r\nLanguage=ru\r\n"
                                "LauncherKey=1\r\nRadarBrightness1=7\r\nRadarIP=192.168.1.7\r\n";
    // Written while the viewer runs. LauncherKey and RadarIP were not in the file the viewer read,
    // so an exit that wrote back its start-up copy would lose them and fail the comparison below.
    QVERIFY(writeConfig(launcher));
    process.terminate();
    QVERIFY(process.waitForFinished(10000));
    // A program that does not handle SIGTERM is ended by it and reported as CrashExit, so
    // NormalExit shows that the viewer went through its own exit.
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(process.exitCode(), 0);
    QVERIFY(saved.open(QIODevice::ReadOnly));
    const QByteArray atExit = saved.readAll();
    QCOMPARE(atExit, launcher);
    // The settings belong in the root of the tree, one level above the program; no settings file
    // may appear in Modules.
    QVERIFY(!QFile::exists(modules() + QStringLiteral("/VX_LDV.cfg")));
    QVERIFY(!QFile::exists(modules() + QStringLiteral("/VX.cfg")));

    // With "DebugLog" off the log holds the two dumps, the language line and errors only.
    const QString log = logText();
    QVERIFY(log.contains(QStringLiteral("\r\nVX.cfg\r\n")));
    QVERIFY(log.contains(QStringLiteral("\r\nVX_LDV.cfg\r")));
    QVERIFY(log.contains(QStringLiteral(" Set language: ru\r\n")));
    QVERIFY(log.contains(QStringLiteral(" ERROR: Resource file has been found\r\n")));
    for (const char *debugText : {"Translation file", "Set new translator", "Susi library", "File doesn't exists"})
        QVERIFY2(!log.contains(QLatin1String(debugText)), debugText);
}

// Each row gives the arguments, the board library (empty for none), the texts the log must hold
// and the texts it must not hold. The order of the texts in the log is not checked.
void TestViewerProgram::startUpLog_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("board");
    QTest::addColumn<QStringList>("expected");
    QTest::addColumn<QStringList>("absent");

    const QString noBoard = QStringLiteral("Susi library initialization failed (-1)");
    const QString board = QStringLiteral("Susi library has been initialized, brightness=128");
    // A refused mode leaves two lines: for "-mapmode=3" the argument is first logged as the file
    // to view, then as an incorrect map mode.
    auto badMode = [](const char *arg) {
        return QStringList{QStringLiteral("File to view from command line %1").arg(QLatin1String(arg)),
                           QStringLiteral("ERROR: Incorrect map mode in command line %1").arg(QLatin1String(arg))};
    };
    QTest::newRow("no arguments") << QStringList{} << QString() << QStringList{noBoard}
                                  << QStringList{QStringLiteral("File to view"), QStringLiteral("map mode")};
    QTest::newRow("mode 3") << QStringList{QStringLiteral("-mapmode=3")} << QString() << badMode("-mapmode=3")
                            << QStringList{QStringLiteral("Map mode from command line")};
    QTest::newRow("mode -1") << QStringList{QStringLiteral("-mapmode=-1")} << QString() << badMode("-mapmode=-1")
                             << QStringList{QStringLiteral("Map mode from command line")};
    QTest::newRow("mode x") << QStringList{QStringLiteral("-mapmode=x")} << QString() << badMode("-mapmode=x")
                            << QStringList{QStringLiteral("Map mode from command line")};
    QTest::newRow("mode 1=2") << QStringList{QStringLiteral("-mapmode=1=2")} << QString() << badMode("-mapmode=1=2")
                              << QStringList{QStringLiteral("Map mode from command line")};
    // The only row with a board library, so the brightness line is expected and the line about the
    // failed initialization must be absent.
    QTest::newRow("file and mode 2") << QStringList{QStringLiteral("some.gpr2"), QStringLiteral("-mapmode=2")}
                                     << QStringLiteral(FAKE_SUSI_LIBRARY)
                                     << QStringList{QStringLiteral("File to view from command line some.gpr2"),
                                                    QStringLiteral("Map mode from command line 2"), board}
                                     << QStringList{QStringLiteral("Incorrect map mode"), noBoard};
    // Two modes in one command line are each dealt with: 1 is accepted and logged, and 5 is still
    // reported as incorrect after it.
    QTest::newRow("later mode wins") << QStringList{QStringLiteral("-mapmode=1"), QStringLiteral("-mapmode=5")}
                                     << QString()
                                     << QStringList{QStringLiteral("Map mode from command line 1"),
                                                    QStringLiteral("ERROR: Incorrect map mode in command line -mapmode=5")}
                                     << QStringList{};
}

// Language=xx names a language with no translation files in the tree, so the two missing .qm files
// can be expected by their full names. QFETCH makes local copies, so adding to `expected` leaves
// the table as it is.
void TestViewerProgram::startUpLog()
{
    QFETCH(QStringList, args);
    QFETCH(QString, board);
    QFETCH(QStringList, expected);
    QFETCH(QStringList, absent);
    QVERIFY(writeConfig("DebugLog=Yes\r\nLanguage=xx\r\n"));
    QProcess process;
    start(process, args, QString(), board);
    // The last start-up step: the JPEG plug-in is looked for.
    QVERIFY2(waitForLog(QStringLiteral("libqjpeg_64.so")), qPrintable(logText()));
    process.terminate();
    QVERIFY(process.waitForFinished(10000));
    QCOMPARE(process.exitCode(), 0);

    const QString log = logText();
    const QString dir = modules() + QDir::separator();
    // Missing translation and resource files are logged; the program runs on.
    expected << QStringLiteral("Translation file doesn't exists: %1VX_Viewer_xx.qm").arg(dir)
             << QStringLiteral("Translation file doesn't exists: %1qt_xx.qm").arg(dir)
             << QStringLiteral("ERROR: Resource file has been found")
             << QStringLiteral("ERROR: Resource main file has been found");
    for (const QString &text : std::as_const(expected))
        QVERIFY2(log.contains(text), qPrintable(text + QStringLiteral("\n") + log));
    for (const QString &text : std::as_const(absent))
        QVERIFY2(!log.contains(text), qPrintable(text + QStringLiteral("\n") + log));
}

void TestViewerProgram::jpegPlugin_data()
{
    QTest::addColumn<bool>("withSource");
    QTest::newRow("copy of this build present") << true;
    QTest::newRow("copy of this build missing") << false;
}

// The two plug-in files hold plain text, which is enough to tell by content which one ends up as
// libqjpeg.so. With the source present it must replace the old file; without it the old file must
// stay.
void TestViewerProgram::jpegPlugin()
{
    QFETCH(bool, withSource);
    const QString folder = modules() + QStringLiteral("/imageformats/");
    QVERIFY(QDir().mkpath(folder));
    const QString destination = folder + QStringLiteral("libqjpeg.so");
    const QString source = folder + QStringLiteral("libqjpeg_64.so");
    auto put = [](const QString &path, const QByteArray &bytes) {
        QFile f(path);
        return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
    };
    QVERIFY(put(destination, "old plug-in"));
    if (withSource)
        QVERIFY(put(source, "plug-in of this build"));
    QVERIFY(writeConfig("DebugLog=Yes\r\nLanguage=en\r\n"));

    QProcess process;
    start(process, {});
    // The awaited line differs by row and comes at the end of the copy step, so the program is not
    // told to end halfway through it.
    const QString last = withSource ? QStringLiteral("File has been copied: %1->%2").arg(source, destination)
                                    : QStringLiteral("File doesn't exists: %1").arg(source);
    QVERIFY2(waitForLog(last), qPrintable(logText()));
    process.terminate();
    QVERIFY(process.waitForFinished(10000));

    QFile result(destination);
    QVERIFY(result.open(QIODevice::ReadOnly));
    QCOMPARE(result.readAll(), withSource ? QByteArray("plug-in of this build") : QByteArray("old plug-in"));
    if (withSource)
        QVERIFY(logText().contains(QStringLiteral("File has been removed: %1").arg(destination)));
}

// The generator writes a gain profile for each of the two channels beside the radargram. They are
// removed before the viewer starts, so a demo.1.gp found afterwards could only have been written
// by the viewer.
void TestViewerProgram::opensTheCommandLineRadargram()
{
    const QString demo = tmp->filePath(QStringLiteral("demo.gpr2"));
    QProcess gen;
    gen.start(QStringLiteral(VX_DEMOGEN), {QStringLiteral("--out"), demo, QStringLiteral("--channels"), QStringLiteral("2"),
                                           QStringLiteral("--traces"), QStringLiteral("300"), QStringLiteral("--samples"),
                                           QStringLiteral("128"), QStringLiteral("--seed"), QStringLiteral("3")});
    QVERIFY(gen.waitForFinished(60000) && gen.exitCode() == 0);
    // Without its gain profiles: an unchanged default profile must not be written at exit.
    QVERIFY(QFile::remove(tmp->filePath(QStringLiteral("demo.1.gp"))));
    QVERIFY(QFile::remove(tmp->filePath(QStringLiteral("demo.2.gp"))));
    QVERIFY(writeConfig("DebugLog=Yes\r\nLanguage=en\r\n"));
    QProcess process;
    start(process, {demo});
    QVERIFY2(waitForLog(QStringLiteral("SPP pos[1]")), qPrintable(logText()));
    process.terminate();
    QVERIFY(process.waitForFinished(10000));
    QCOMPARE(process.exitCode(), 0);
    const QString log = logText();
    QVERIFY(log.contains(QStringLiteral("Load file: %1").arg(demo)));
    QVERIFY(log.contains(QStringLiteral("Gain profile is absent: %1").arg(tmp->filePath(QStringLiteral("demo.1.gp")))));
    // No error from the load on (the missing resource files of this tree are logged before it).
    const QString load = log.mid(log.indexOf(QStringLiteral("Load file:")));
    QVERIFY2(!load.contains(QStringLiteral("ERROR")), qPrintable(load));
    // The profiles did not change, so nothing was written beside the radargram at exit.
    QVERIFY(!QFileInfo::exists(tmp->filePath(QStringLiteral("demo.1.gp"))));
}

void TestViewerProgram::windowPositionsKeptWhenTheExitWriteFails()
{
    // Rectangles of the last run, then an exit that cannot write a byte (a full disk): the file
    // must keep what it held, not be left empty or cut short.
    const QString path = modules() + QStringLiteral("/WinPosVis.dat");
    // Sixteen 4-byte numbers, 64 bytes, in groups of four: the first group is 40, 41, 502, 503 and
    // the second 44, 45, 506, 507. All differ, so a lost or shifted value shows in the comparison.
    QByteArray previous;
    {
        QDataStream out(&previous, QIODevice::WriteOnly);
        for (int i = 0; i < 16; ++i)
            out << qint32(i % 4 < 2 ? 40 + i : 500 + i);
    }
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly) && file.write(previous) == 64);
    file.close();
    QVERIFY(writeConfig("DebugLog=No\r\nLanguage=en\r\n"));
    QProcess process;
    start(process, {});
    // The limit may come only after this line is in the log, since the log file has to grow as
    // well.
    QVERIFY2(waitForLog(QStringLiteral("ERROR: Resource main file has been found")), qPrintable(logText()));
    // From now on every write that would grow a file fails (the signal kills the program).
    QCOMPARE(QProcess::execute(QStringLiteral("prlimit"),
                               {QStringLiteral("--pid"), QString::number(process.processId()), QStringLiteral("--fsize=0")}),
             0);
    // Unlike in the other tests, exit status and code are not checked: the process may be ended by
    // SIGXFSZ at its first write. Only the content of the file counts.
    process.terminate();
    QVERIFY(process.waitForFinished(10000));
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), previous);
}

void TestViewerProgram::archivesOfOneNameUnpackedApart()
{
    // Two viewers of one user (two suite trees, one temporary folder) open archives of one name
    // from two folders: each works on its own unpacked copy, which goes when its program ends,
    // or, for a program that was killed, when the next one starts.
    QTemporaryDir data;
    QTemporaryDir otherTree;
    QVERIFY(data.isValid() && otherTree.isValid());
    const QString otherModules = otherTree.filePath(QStringLiteral("Modules"));
    QVERIFY(QDir().mkpath(otherModules));
    QVERIFY(QFile::copy(QStringLiteral(VX_VIEWER_PROGRAM), otherModules + QStringLiteral("/VX_Viewer")));
    const QByteArray config("DebugLog=Yes\r\nLanguage=en\r\n");
    QVERIFY(writeConfig(config));
    QFile otherConfig(otherTree.filePath(QStringLiteral("VX.cfg")));
    QVERIFY(otherConfig.open(QIODevice::WriteOnly) && otherConfig.write(config) == config.size());
    otherConfig.close();

    // The radargram of each folder as generated, by folder name, to compare with the unpacked
    // copies later.
    QMap<QString, QByteArray> radargrams;
    for (const QString &folderName : {QStringLiteral("A"), QStringLiteral("B")}) {
        const QString folder = data.filePath(folderName);
        QVERIFY(QDir().mkpath(folder));
        QProcess gen;
        // Different seeds give the two radargrams different content. With equal content, a viewer
        // working on the other one's copy would pass unnoticed.
        gen.start(QStringLiteral(VX_DEMOGEN),
                  {QStringLiteral("--out"), folder + QStringLiteral("/line.gpr2"), QStringLiteral("--channels"), QStringLiteral("2"),
                   QStringLiteral("--traces"), QStringLiteral("200"), QStringLiteral("--samples"), QStringLiteral("128"),
                   QStringLiteral("--seed"), folderName == QLatin1String("A") ? QStringLiteral("3") : QStringLiteral("4")});
        QVERIFY(gen.waitForFinished(60000) && gen.exitCode() == 0);
        QFile radargram(folder + QStringLiteral("/line.gpr2"));
        QVERIFY(radargram.open(QIODevice::ReadOnly));
        radargrams[folderName] = radargram.readAll();
        QProcess zip;
        zip.setWorkingDirectory(folder);
        // Option -0 stores the files without compression. zip runs inside the folder, so the
        // archive holds bare file names, and the list is made before line.gprx exists, so the
        // archive is not packed into itself.
        zip.start(QStringLiteral("zip"), QStringList{QStringLiteral("-q"), QStringLiteral("-0"), QStringLiteral("line.gprx")}
                                             + QDir(folder).entryList({QStringLiteral("line.*")}, QDir::Files));
        QVERIFY(zip.waitForFinished(60000) && zip.exitCode() == 0);
    }
    QVERIFY(radargrams[QStringLiteral("A")] != radargrams[QStringLiteral("B")]);
    // Gives the path from the first "Load file:" line, up to the line end, or an empty string when
    // there is none. For an archive that is the unpacked copy, not the archive named on the
    // command line.
    auto unpackedIn = [](const QString &log) {
        const QRegularExpressionMatch m = QRegularExpression(QStringLiteral("Load file: ([^\r\n]*)")).match(log);
        return m.hasMatch() ? m.captured(1) : QString();
    };
    auto content = [](const QString &path) {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    };
    // The folder name ends in the user id, so each user has a work root of their own in a shared
    // temporary folder.
    const QString workRoot = tmp->path() + QStringLiteral("/Trakmore-%1").arg(::getuid());

    QProcess first;
    start(first, {data.filePath(QStringLiteral("A/line.gprx"))});
    QVERIFY2(waitForLog(QStringLiteral("SPP pos[1]"), 60000), qPrintable(logText().right(3000)));
    const QString unpackedA = unpackedIn(logText());
    // The slash matters: without it a root ending in 100 would also accept a path under one ending
    // in 1000.
    QVERIFY2(unpackedA.startsWith(workRoot + QLatin1Char('/')), qPrintable(unpackedA));
    QCOMPARE(content(unpackedA), radargrams[QStringLiteral("A")]);

    QProcess second;
    // The two empty strings keep the defaults for locale and board. The second viewer has a tree
    // and log of its own, so its lines are not confused with the first one's, but it shares the
    // temporary folder.
    start(second, {data.filePath(QStringLiteral("B/line.gprx"))}, QString(), QString(), otherModules);
    QVERIFY2(waitForLog(QStringLiteral("SPP pos[1]"), 60000, otherModules), qPrintable(logText(otherModules).right(3000)));
    const QString unpackedB = unpackedIn(logText(otherModules));
    // The radargrams keep their names, in folders apart; the first viewer's copy is still A's.
    QCOMPARE(QFileInfo(unpackedB).fileName(), QStringLiteral("line.gpr2"));
    QVERIFY2(QFileInfo(unpackedA).absolutePath() != QFileInfo(unpackedB).absolutePath(), qPrintable(unpackedB));
    // Checked again because opening B's archive of the same name must not have replaced A's copy.
    QCOMPARE(content(unpackedA), radargrams[QStringLiteral("A")]);
    QCOMPARE(content(unpackedB), radargrams[QStringLiteral("B")]);

    // Ended in order (SIGTERM), the first viewer takes its folder with it, and only its own.
    first.terminate();
    QVERIFY(first.waitForFinished(30000));
    QCOMPARE(first.exitStatus(), QProcess::NormalExit);
    QCOMPARE(first.exitCode(), 0);
    QVERIFY(!QFileInfo::exists(QFileInfo(unpackedA).absolutePath()));
    QCOMPARE(content(unpackedB), radargrams[QStringLiteral("B")]);

    // Killed, the second leaves its folder behind, until the next viewer starts.
    second.kill();
    // SIGKILL cannot be handled, so the program has no chance to remove its folder.
    QVERIFY(second.waitForFinished(30000));
    QVERIFY(QFileInfo::exists(unpackedB));
    QProcess third;
    start(third, {});
    const QString folderB = QFileInfo(unpackedB).absolutePath();
    // Waits for the line naming B's folder, which the first viewer's run cannot have left in this
    // log: that folder was still there after it ended.
    QVERIFY2(waitForLog(QStringLiteral("Work folder of an ended program removed: %1").arg(folderB), 60000),
             qPrintable(logText().right(3000)));
    QVERIFY(!QFileInfo::exists(folderB));
    third.terminate();
    QVERIFY(third.waitForFinished(30000));
    // Hidden entries are listed too, so no work folder of the three programs can remain unseen.
    QCOMPARE(QDir(workRoot).entryList({QStringLiteral("gprx-*")}, QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
             QStringList());
    // The archives themselves are as they were.
    QCOMPARE(QDir(data.filePath(QStringLiteral("A"))).entryList({QStringLiteral("line.gprx")}, QDir::Files).size(), 1);
}

// Runs the tests with a QCoreApplication, as the test itself opens no window; only the viewers it
// starts are GUI programs.
QTEST_GUILESS_MAIN(TestViewerProgram)
#include "tst_viewerprogram.moc"
