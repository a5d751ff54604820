// The track editor's application object: start-up log, command line as it reads it, backup
// folder and the settings it writes back.

#include "trackfixtures.h"

#include "logsink.h"
#include "programtranslator.h"
#include "settingsfile.h"

#include "limitedchild.h"

#include <QFileInfo>
#include <QNetworkProxy>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <csignal>

class TestTrackEditorApp : public QObject
{
    Q_OBJECT
public:
    explicit TestTrackEditorApp(const SuiteFolder &suite) : m_suite(suite) {}

private slots:
    void writePastSizeLimitFails();
    void startUpLog();
    void versionOptionCreatesNothing();
    void backupKeepsTheFirstCopy();
    void backupOfAnArchive();
    void settingsKeepOtherProgramsKeys();

private:
    QString logText() const
    {
        return QString::fromLatin1(readAllBytes(m_suite.modules() + QStringLiteral("/VX_TrackEditor.log")));
    }
    const SuiteFolder &m_suite;
};

// The application object of this executable was started with "mapmode=3", "port=" and a
// missing file.
void TestTrackEditorApp::startUpLog()
{
    auto *app = CApplication::instance();
    QVERIFY(app);
    QCOMPARE(app->mapMode(), 0);
    QCOMPARE(app->serverPort(), 0);
    QVERIFY(!app->fileExists());
    const QString log = logText();
    QVERIFY(log.contains(QStringLiteral("VX_TrackEditor.exe started (build ")));
    QVERIFY(log.contains(QStringLiteral("ERROR: Incorrect map mode in command line mapmode=3\r\n")));
    QVERIFY(log.contains(QStringLiteral("ERROR: Incorrect server port in command line port=\r\n")));
    const qsizetype absent = log.indexOf(QStringLiteral("File to view is absent"));
    const qsizetype notSpecified = log.indexOf(QStringLiteral("File to view is not specified in the command line"));
    QVERIFY(absent >= 0);
    QVERIFY(notSpecified > absent);
    QVERIFY(log.contains(QStringLiteral("Server port number is not specified in the command line")));
    QVERIFY(log.contains(QStringLiteral("Parent window ID is not specified in the command line")));
    // "VX_Map.cfg" names a proxy: every connection of the program goes through it.
    const QNetworkProxy proxy = QNetworkProxy::applicationProxy();
    QCOMPARE(proxy.type(), QNetworkProxy::HttpProxy);
    QCOMPARE(proxy.hostName(), QStringLiteral("127.0.0.1"));
    QCOMPARE(proxy.port(), quint16(3128));
}

void TestTrackEditorApp::versionOptionCreatesNothing()
{
    // A copy of the program in a folder of its own, beside nothing.
    QTemporaryDir root;
    QVERIFY(QDir(root.path()).mkpath(QStringLiteral("Modules")));
    const QString program = root.filePath(QStringLiteral("Modules/VX_TrackEditor"));
    QVERIFY(QFile::copy(QStringLiteral(VX_MODULES_DIR "/VX_TrackEditor"), program));
    QProcess process;
    process.setWorkingDirectory(root.path());
    process.start(program, {QStringLiteral("mapmode=1"), QStringLiteral("-v")});
    QVERIFY(process.waitForFinished(30000));
    QCOMPARE(process.exitCode(), 0);
    const QString out = QString::fromLatin1(process.readAllStandardOutput());
    QVERIFY2(QRegularExpression(QStringLiteral("^VX_TrackEditor\\.exe version 1\\.12\\.00 build [A-Z][a-z]{2} [ 0-9]\\d \\d{4}\n$"))
                 .match(out)
                 .hasMatch(),
             qPrintable(out));
    QCOMPARE(QDir(root.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::Hidden),
             QStringList{QStringLiteral("Modules")});
    QCOMPARE(QDir(root.filePath(QStringLiteral("Modules"))).entryList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::Hidden),
             QStringList{QStringLiteral("VX_TrackEditor")});
}

void TestTrackEditorApp::backupKeepsTheFirstCopy()
{
    auto *app = CApplication::instance();
    QTemporaryDir dir;
    RadargramSpec spec;
    const QString path = writeRadargram(dir.path(), QStringLiteral("line.gpr2"), spec);
    QVERIFY(!path.isEmpty());
    const QByteArray original = readAllBytes(path);
    QVERIFY(writeAllBytes(dir.filePath(QStringLiteral("line.trk")), "first track\r\n"));

    QVERIFY(app->loadTrackCoordinates(path));
    const QString backup = dir.filePath(QStringLiteral("INITIAL_FILE/line.gpr2"));
    QCOMPARE(readAllBytes(backup), original);
    QCOMPARE(readAllBytes(dir.filePath(QStringLiteral("INITIAL_FILE/line.trk"))), QByteArray("first track\r\n"));

    // Edited, saved and opened again: the backup still holds the file as first opened.
    app->rotateTrackCoordinates(90);
    app->setStartAngle(45.5);
    QVERIFY(app->saveTrackCoordinates(QString()));
    QVERIFY(writeAllBytes(dir.filePath(QStringLiteral("line.trk")), "second track\r\n"));
    QVERIFY(readAllBytes(path) != original);
    QVERIFY(app->loadTrackCoordinates(path));
    QCOMPARE(readAllBytes(backup), original);
    QCOMPARE(readAllBytes(dir.filePath(QStringLiteral("INITIAL_FILE/line.trk"))), QByteArray("first track\r\n"));
    // Nothing but the copies is left in the folder (no temporary names).
    QCOMPARE(QDir(dir.filePath(QStringLiteral("INITIAL_FILE"))).entryList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::Hidden),
             (QStringList{QStringLiteral("line.gpr2"), QStringLiteral("line.trk")}));
}

void TestTrackEditorApp::backupOfAnArchive()
{
    auto *app = CApplication::instance();
    QTemporaryDir dir;
    QTemporaryDir staging;
    const QString inner = writeRadargram(staging.path(), QStringLiteral("pack.gpr2"), RadargramSpec());
    QVERIFY(!inner.isEmpty());
    const QString archive = dir.filePath(QStringLiteral("pack.gprx"));
    QProcess zip;
    zip.setWorkingDirectory(staging.path());
    zip.start(QStringLiteral("zip"), {QStringLiteral("-0"), QStringLiteral("-q"), archive, QStringLiteral("pack.gpr2")});
    QVERIFY(zip.waitForFinished(30000));
    QCOMPARE(zip.exitCode(), 0);
    const QByteArray original = readAllBytes(archive);
    QVERIFY(app->loadTrackCoordinates(archive));
    QCOMPARE(readAllBytes(dir.filePath(QStringLiteral("INITIAL_FILE/pack.gprx"))), original);
}

void TestTrackEditorApp::settingsKeepOtherProgramsKeys()
{
    auto *app = CApplication::instance();
    const QString cfg = m_suite.root() + QStringLiteral("/VX.cfg");
    // The language was filled in at start-up: written at once.
    const QString language = SettingsFile(cfg).value(QStringLiteral("Language"));
    QVERIFY(!language.isEmpty());
    QCOMPARE(language, ProgramTranslator::systemLanguage());

    // Another program saves a key meanwhile; with nothing changed here the file stays as it is.
    const QByteArray other = "DebugLog=Yes\r\nLanguage=en\r\nOtherKey=7\r\n";
    QVERIFY(writeAllBytes(cfg, other));
    app->saveSuiteSettings();
    QCOMPARE(readAllBytes(cfg), other);

    // A key changed here reaches the file beside the other program's key.
    app->setSuiteValue(QStringLiteral("TrackKey"), QStringLiteral("1"));
    QVERIFY(writeAllBytes(cfg, "DebugLog=Yes\r\nLanguage=en\r\nOtherKey=8\r\n"));
    app->saveSuiteSettings();
    SettingsFile after(cfg);
    QCOMPARE(after.value(QStringLiteral("OtherKey")), QStringLiteral("8"));
    QCOMPARE(after.value(QStringLiteral("TrackKey")), QStringLiteral("1"));
    QCOMPARE(after.value(QStringLiteral("DebugLog")), QStringLiteral("Yes"));
}

// The application object this test built turns the file-size limit into a write error: the save
// fails with the system's reason, and the program (this process) goes on.
void TestTrackEditorApp::writePastSizeLimitFails()
{
    QTemporaryDir dir;
    const QString target = dir.filePath(QStringLiteral("saved.bin"));
    const QString error = saveBeyondSizeLimit(target, 64 * 1024, 4096);
    QVERIFY2(error.contains(sizeLimitErrorText()), qPrintable(error));
    QVERIFY(!QFileInfo::exists(target));
}

int main(int argc, char **argv)
{
    // The signal as a program starts with it: only the application object may change it.
    std::signal(SIGXFSZ, SIG_DFL);
    // No language yet: the start-up fills it in from the system locale and saves it at once.
    return runTrackEditorTest<TestTrackEditorApp>(
        argc, argv,
        {QStringLiteral("mapmode=3"), QStringLiteral("port="), QStringLiteral("file=/nonexistent/track/x.gpr2")},
        "DebugLog=Yes\r\n", "ProxyHost=127.0.0.1\r\nProxyPort=3128\r\n");
}

#include "tst_trackeditorapp.moc"
