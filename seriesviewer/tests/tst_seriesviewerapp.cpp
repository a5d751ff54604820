// The series viewer's start-up: the series list, the forward and mirrored alternation over the
// loaded files, the boxes, the settings it writes back and the version option.

#include "seriesapp.h"

#include "gprfilecontainer.h"
#include "mainwindow.h"
#include "programtranslator.h"
#include "renderarea.h"
#include "settingsfile.h"
#include "settingssavenotice.h"

#include "limitedchild.h"

#include "limitedchild.h"

#include <QFileInfo>
#include <QProcess>
#include <QRadioButton>
#include <QRegularExpression>
#include <csignal>

#include <cerrno>

class TestSeriesViewerApp : public QObject
{
    Q_OBJECT
public:
    explicit TestSeriesViewerApp(const SuiteFolder &suite) : m_suite(suite) {}

private slots:
    void writePastSizeLimitFails();
    void startUpWithoutList();
    void seriesList_data();
    void seriesList();
    void unreadableList();
    void settingsKeepOtherProgramsKeys();
    void failedSettingsSaveShownOnce();
    void versionOption();

private:
    QString logText() const
    {
        return QString::fromUtf8(readAllBytes(m_suite.modules() + QStringLiteral("/VX_SeriesViewer.log")));
    }
    const SuiteFolder &m_suite;
};

// This executable's application object started without "../Series.lst".
void TestSeriesViewerApp::startUpWithoutList()
{
    const QString list = m_suite.seriesList();
    QCOMPARE(shownTexts(), (QStringList{QStringLiteral("Error|Cannot find file: %1").arg(list),
                                        QStringLiteral("Error|No files for visualization")}));
    QCOMPARE(shownMessages().first().icon, QMessageBox::Critical);
    auto *app = CApplication::instance();
    QVERIFY(app->containers().isEmpty());
    QVERIFY(!app->twoChannelSeries);
    const QString log = logText();
    QVERIFY(log.contains(QStringLiteral("VX_SeriesViewer.exe started (build ")));
    QVERIFY(log.contains(QStringLiteral("ERROR: Cannot find file: %1\r\n").arg(list)));

    // The window opens empty, without the channel choice.
    CMainWindow window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QVERIFY(window.channel1Button()->isHidden());
    QVERIFY(window.channel2Button()->isHidden());
    const QImage plan = window.renderArea()->grab().toImage();
    QCOMPARE(QColor(plan.pixel(plan.width() / 2, plan.height() / 2)), QColor(Qt::white));
    QVERIFY(window.renderArea()->profileRects.isEmpty());
}

void TestSeriesViewerApp::seriesList_data()
{
    // %1, %2, %3: a two-channel radargram, a broken file and another two-channel radargram;
    // %4 a one-channel radargram.
    QTest::addColumn<QByteArray>("list");
    QTest::addColumn<QStringList>("loaded");
    QTest::addColumn<bool>("twoChannels");

    QTest::newRow("clean") << QByteArray("%1\n%2\n%3\n") << QStringList{"a.gpr2", "c.gpr2"} << true;
    QTest::newRow("blank and padded lines") << QByteArray("\n  %1  \n\n\t%2\r\n \n%3") << QStringList{"a.gpr2", "c.gpr2"}
                                            << true;
    QTest::newRow("one single-channel file") << QByteArray("%1\n%4\n%3\n") << QStringList{"a.gpr2", "d.gpr2", "c.gpr2"}
                                             << false;
}

void TestSeriesViewerApp::seriesList()
{
    QFETCH(QByteArray, list);
    QFETCH(QStringList, loaded);
    QTemporaryDir dir;
    SeriesSpec two;
    two.channelWords = {1, 2};
    QVERIFY(!writeSeriesFile(dir.path(), QStringLiteral("a.gpr2"), two).isEmpty());
    QVERIFY(writeAllBytes(dir.filePath(QStringLiteral("b.gpr2")), QByteArray(2000, 'x')));
    QVERIFY(!writeSeriesFile(dir.path(), QStringLiteral("c.gpr2"), two).isEmpty());
    QVERIFY(!writeSeriesFile(dir.path(), QStringLiteral("d.gpr2"), SeriesSpec()).isEmpty());
    QString text = QString::fromUtf8(list);
    for (const char *name : {"a", "b", "c", "d"}) {
        const QString placeholder = QLatin1Char('%') + QString::number(name[0] - 'a' + 1);
        text.replace(placeholder, dir.filePath(QLatin1String(name) + QStringLiteral(".gpr2")));
    }
    const QString listPath = dir.filePath(QStringLiteral("Series.lst"));
    QVERIFY(writeAllBytes(listPath, text.toUtf8()));

    auto *app = CApplication::instance();
    app->unloadSeries();
    shownMessages().clear();
    app->loadSeriesList(listPath);
    QStringList names;
    QList<bool> forward;
    for (const CGPRFileContainer *c : app->containers()) {
        names << QFileInfo(c->fileName()).fileName();
        forward << c->forward;
    }
    QCOMPARE(names, loaded);
    // Loaded files one, three, ... run forward; two, four, ... mirrored.
    QList<bool> alternating;
    for (int i = 0; i < loaded.size(); ++i)
        alternating << (i % 2 == 0);
    QCOMPARE(forward, alternating);
    QTEST(app->twoChannelSeries, "twoChannels");
    QCOMPARE(shownTexts(), loaded.size() == 2 ? QStringList{QStringLiteral("Error|File is not a GPR file")} : QStringList());
    // The list is kept as read: every non-empty line.
    QCOMPARE(app->fileList().size(), text.split(QLatin1Char('\n'), Qt::SkipEmptyParts).size());
    app->unloadSeries();
}

void TestSeriesViewerApp::unreadableList()
{
    QTemporaryDir dir;
    const QString listPath = dir.filePath(QStringLiteral("Series.lst"));
    QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("Series.lst")));
    shownMessages().clear();
    CApplication::instance()->loadSeriesList(listPath);
    QCOMPARE(shownTexts(), QStringList{QStringLiteral("Error|Cannot load files list file")});
    QVERIFY(logText().contains(QStringLiteral("ERROR: Cannot load files list file: %1\r\n").arg(listPath)));
    QVERIFY(CApplication::instance()->containers().isEmpty());
}

void TestSeriesViewerApp::settingsKeepOtherProgramsKeys()
{
    auto *app = CApplication::instance();
    const QString cfg = m_suite.path(QStringLiteral("VX.cfg"));
    // The language was missing: filled in from the system at start-up and written at once.
    QCOMPARE(SettingsFile(cfg).value(QStringLiteral("Language")), ProgramTranslator::systemLanguage());

    // The launcher saves a key meanwhile; with nothing changed here the file stays as it is.
    const QByteArray other = "DebugLog=Yes\r\nLanguage=en\r\nOtherKey=7\r\n";
    QVERIFY(writeAllBytes(cfg, other));
    app->saveSuiteSettings();
    QCOMPARE(readAllBytes(cfg), other);

    // A key changed here reaches the file as it is now, beside the launcher's key.
    app->setSuiteValue(QStringLiteral("SeriesKey"), QStringLiteral("1"));
    QVERIFY(writeAllBytes(cfg, "DebugLog=Yes\r\nLanguage=en\r\nOtherKey=8\r\n"));
    app->saveSuiteSettings();
    SettingsFile after(cfg);
    QCOMPARE(after.value(QStringLiteral("OtherKey")), QStringLiteral("8"));
    QCOMPARE(after.value(QStringLiteral("SeriesKey")), QStringLiteral("1"));
}

void TestSeriesViewerApp::failedSettingsSaveShownOnce()
{
    // A brightness set in the parameters window reaches "VX.cfg" as the program ends; on a full
    // disk (a file-size limit on this process, which the log meets as well) the file stays whole
    // and the user is told once, with the file and the system's reason.
    auto *app = CApplication::instance();
    const QString cfg = m_suite.path(QStringLiteral("VX.cfg"));
    const QByteArray before = readAllBytes(cfg);
    shownMessages().clear();
    app->settings()->setRadarBrightness(1, 77);
    {
        FileSizeLimit limit(16);
        QVERIFY(limit.isSet());
        app->saveSuiteSettings();
        app->saveSuiteSettings();
    }
    QCOMPARE(shownTexts(), QStringList{QStringLiteral("Warning|")
                                       + SettingsSaveNotice::message(cfg, qt_error_string(EFBIG))});
    QCOMPARE(shownMessages().first().icon, QMessageBox::Warning);
    QCOMPARE(readAllBytes(cfg), before);
    app->saveSuiteSettings();
    QCOMPARE(SettingsFile(cfg).value(QStringLiteral("RadarBrightness1")), QStringLiteral("77"));
}

void TestSeriesViewerApp::versionOption()
{
    // The program in a folder of its own beside its volume library: "-v" anywhere answers the
    // version line and creates nothing, not even the log.
    QTemporaryDir dir;
    const QString modules = dir.filePath(QStringLiteral("Modules"));
    QVERIFY(QDir().mkpath(modules));
    const QString program = modules + QStringLiteral("/VX_SeriesViewer");
    QVERIFY(QFile::copy(QStringLiteral(VX_MODULES_DIR "/VX_SeriesViewer"), program));
    QVERIFY(QFile::copy(QStringLiteral(VX_MODULES_DIR "/Depthbox.so"), modules + QStringLiteral("/Depthbox.so")));
    QVERIFY(QFile::setPermissions(program, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    QProcess process;
    process.start(program, {QStringLiteral("x"), QStringLiteral("-v")});
    QVERIFY(process.waitForFinished(30000));
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(process.exitCode(), 0);
    const QString out = QString::fromLatin1(process.readAllStandardOutput());
    QVERIFY2(QRegularExpression(QStringLiteral("^VX_SeriesViewer\\.exe version 1\\.03\\.00 build [A-Z][a-z]{2} [ 0-9]\\d \\d{4}\\n$"))
                 .match(out)
                 .hasMatch(),
             qPrintable(out));
    QCOMPARE(QDir(modules).entryList(QDir::Files | QDir::NoDotAndDotDot),
             (QStringList{QStringLiteral("Depthbox.so"), QStringLiteral("VX_SeriesViewer")}));
    QVERIFY(!QFileInfo::exists(dir.filePath(QStringLiteral("VX.cfg"))));
}

// The application object this test built turns the file-size limit into a write error: the save
// fails with the system's reason, and the program (this process) goes on.
void TestSeriesViewerApp::writePastSizeLimitFails()
{
    QTemporaryDir dir;
    const QString target = dir.filePath(QStringLiteral("saved.bin"));
    const QString error = saveBeyondSizeLimit(target, 64 * 1024, 4096);
    QVERIFY2(error.contains(sizeLimitErrorText()), qPrintable(error));
    QVERIFY(!QFileInfo::exists(target));
}

int main(int argc, char **argv)
{
    // No "Language" yet, and no series list.
    // The signal as a program starts with it: only the application object may change it.
    std::signal(SIGXFSZ, SIG_DFL);
    return runSeriesViewerTest<TestSeriesViewerApp>(argc, argv, "DebugLog=Yes\r\n");
}

#include "tst_seriesviewerapp.moc"
