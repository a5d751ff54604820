// The viewer's application object, built once in a temporary copy of the suite tree with a
// fake board library and fake kernel memory files.
#include "application.h"
#include "boardkeys.h"
#include "cp1251.h"
#include "fakesusicontrol.h"
#include "filetime.h"
#include "settingsfile.h"
#include "undoring.h"

#include "limitedchild.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTranslator>
#include <QtTest>
#include <csignal>

namespace {

// Both globals point at locals of main(), set before the application is built and valid until the
// tests have run.
QTemporaryDir *g_root = nullptr;
FakeSusiControl *g_fake = nullptr;

QString modulesDir()
{
    return g_root->filePath(QStringLiteral("Modules"));
}

// Makes the parent folders first, so that callers can name files in folders not there yet; an
// existing file is replaced. True only when write() took every byte.
bool writeFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

} // namespace

// The slots share one application, one fake board and one growing log, and Qt Test runs them in
// the order declared here. startUpLog() has to stay ahead of the slots that change brightness,
// settings or language, since it checks what start-up left. A slot that changes shared state puts
// it back where later ones depend on it.
class TestApplication : public QObject
{
    Q_OBJECT

private slots:
    void writePastSizeLimitFails();
    void startUpLog();
    void serviceKeysReachTheBoard();
    void boardErrorsAreLogged();
    void logSlots();
    void freeMemory();
    void fileTimeConversions();
    void languages();
    void brokenTranslationIsStillInstalled();
    void languageId_data();
    void languageId();
    void dataStorageDir_data();
    void dataStorageDir();
    void antennaNames();

private:
    static QString logText();
    CApplication *app() const { return vxApp(); }
};

// Reads the whole log anew at each call, in binary mode, so the "\r\n" the tests look for is still
// there. A log that cannot be opened gives an empty string, in which no expected line is found.
QString TestApplication::logText()
{
    QFile f(modulesDir() + QStringLiteral("/VX_Viewer.log"));
    if (!f.open(QIODevice::ReadOnly))
        return QString();
    return Cp1251::decode(f.readAll());
}

void TestApplication::startUpLog()
{
    const QString log = logText();
    const QString dir = modulesDir() + QDir::separator();
    const QStringList inOrder = {
        QStringLiteral("\r\nVX.cfg\r\n"),
        QStringLiteral("DebugLog=Yes\r"),
        QStringLiteral("\r\nVX_LDV.cfg\r"),
        QStringLiteral("Set new translator for language xx\r\n"),
        QStringLiteral("Translation file doesn't exists: %1VX_Viewer_xx.qm\r\n").arg(dir),
        QStringLiteral("Translation file doesn't exists: %1qt_xx.qm\r\n").arg(dir),
        QStringLiteral("ERROR: Resource file has been found\r\n"),
        QStringLiteral("ERROR: Resource main file has been found\r\n"),
        QStringLiteral("Susi library has been initialized, brightness=204\r\n"),
        QStringLiteral("File doesn't exists: %1imageformats%2libqjpeg_64.so\r\n").arg(dir, QDir::separator()),
    };
    // Each search starts where the previous match ended, so a line that is present but too early
    // fails like a missing one.
    qsizetype at = 0;
    for (const QString &piece : inOrder) {
        const qsizetype found = log.indexOf(piece, at);
        QVERIFY2(found >= 0, qPrintable(QStringLiteral("missing or out of order: %1\n%2").arg(piece, log)));
        at = found + piece.size();
    }
    // The configured language "xx" has no translation file, and start-up must not report a
    // language as set.
    QVERIFY(!log.contains(QStringLiteral("Set language:")));
    QCOMPARE(app()->m_startFile, QString());
    QVERIFY(app()->susiReady());
    QCOMPARE(app()->brightness(), 204);
    QCOMPARE(app()->m_channelCount, 1);
    // Five undo slots before any load, none of them usable yet.
    QCOMPARE(app()->undoRing().depth(), 5);
    QVERIFY(!app()->canUndo());
    QCOMPARE(app()->m_mapMode, 1); // from "MapMode"
    QVERIFY(app()->m_mapByWheel);
}

// Drives the brightness and pin keys against the fake board and checks three results of them: the
// board's state, the signals and the log. A step down takes 51 (255 to 204); a step up from 230
// ends at 255, not at 281.
void TestApplication::serviceKeysReachTheBoard()
{
    QSignalSpy indicator(app(), &CApplication::susiIndicatorSignal);
    g_fake->configure(0, 230, 0);
    app()->brightnessUp();
    QCOMPARE(g_fake->brightness(), 255u);
    app()->brightnessDown();
    QCOMPARE(g_fake->brightness(), 204u);
    g_fake->setPin(2, 1);
    app()->toggleGPIO(2);
    QCOMPARE(g_fake->pin(2), 0u);
    g_fake->setPin(1, 0);
    app()->toggleGPIO(1);
    QCOMPARE(g_fake->pin(1), 1u);
    // One signal for each of the four keys, in order. Brightness sends 0; a pin sends its number,
    // plus 256 when its new level is 1: pin 2 gone low gives 2, pin 1 gone high gives 257.
    QCOMPARE(indicator.size(), 4);
    QCOMPARE(indicator.at(0).first().toInt(), 0);
    QCOMPARE(indicator.at(1).first().toInt(), 0);
    QCOMPARE(indicator.at(2).first().toInt(), 2);
    QCOMPARE(indicator.at(3).first().toInt(), 1 + 256);
    const QString log = logText();
    QVERIFY(log.contains(QStringLiteral("Brighntess is set: 255\r\n")));
    QVERIFY(log.contains(QStringLiteral("GPIO level is set to 1 for pin 1\r\n")));
}

void TestApplication::boardErrorsAreLogged()
{
    QSignalSpy indicator(app(), &CApplication::susiIndicatorSignal);
    // Only reading a pin and setting the backlight fail; the brightness can still be read, which
    // is where the 49 in the log comes from: 100 less a step of 51.
    g_fake->configure(0, 100, FakeSusiControl::FailGetLevel | FakeSusiControl::FailSetBacklight);
    app()->toggleGPIO(1);
    app()->brightnessDown();
    // The failures are switched off before the first check, because a failed QCOMPARE leaves the
    // function at once and later slots would meet a failing board.
    g_fake->configure(0, 100, 0);
    QCOMPARE(indicator.size(), 0);
    const QString log = logText();
    QVERIFY(log.contains(QStringLiteral("ERROR: GPIO get level error for pin 1\r\n")));
    QVERIFY(log.contains(QStringLiteral("ERROR: Brighntess set error, brightness=49\r\n")));
}

// With DebugLog at "No" both forms of writeDebugLog() are silent while info and error lines still
// come through. The setting works at once, without a restart, as the last line written shows.
void TestApplication::logSlots()
{
    SettingsFile *s = app()->settings();
    s->setValue(QStringLiteral("DebugLog"), QStringLiteral("No"));
    app()->writeDebugLog(QStringLiteral("hidden debug line"));
    app()->writeDebugLog(QStringLiteral("hidden module line"), 4);
    app()->writeInfoLog(QStringLiteral("plain info line"));
    app()->writeErrorLog(QStringLiteral("plain error line"));
    s->setValue(QStringLiteral("DebugLog"), QStringLiteral("Yes"));
    app()->writeDebugLog(QStringLiteral("shown module line"), 7);

    const QString log = logText();
    // Both suppressed texts contain "hidden", so one search covers the two calls.
    QVERIFY(!log.contains(QStringLiteral("hidden")));
    QVERIFY(log.contains(QStringLiteral(" plain info line\r\n")));
    QVERIFY(log.contains(QStringLiteral(" ERROR: plain error line\r\n")));
    QVERIFY(log.contains(QStringLiteral(" shown module line\r\n")));
}

void TestApplication::freeMemory()
{
    // The fake kernel files: 3 GiB available, a 4 GiB address-space limit with 1.5 GiB used.
    QCOMPARE(app()->freeMemory(), quint64(2560) << 20);
    // In MiB: the address space left is 4096 - 1536 = 2560, and the page file figure equals 3072
    // available plus 1024 of free swap. The result is the smaller of 3072 and 2560.
    const QString log = logText();
    const QStringList inOrder = {
        QStringLiteral("Physical memory free: %1\r\n").arg(quint64(3072) << 20),
        QStringLiteral("Virtual memory free: %1\r\n").arg(quint64(2560) << 20),
        QStringLiteral("Available page file: %1\r\n").arg(quint64(4096) << 20),
        QStringLiteral("Memory free: %1\r\n").arg(quint64(2560) << 20),
    };
    qsizetype at = 0;
    for (const QString &piece : inOrder) {
        const qsizetype found = log.indexOf(piece, at);
        QVERIFY2(found >= 0, qPrintable(piece));
        at = found + piece.size();
    }
}

// Converts a local time with milliseconds to a 64-bit file time and back without loss. The way
// back takes the value as two halves, the low 32 bits first.
void TestApplication::fileTimeConversions()
{
    const QDateTime fields(QDate(2018, 4, 11), QTime(10, 20, 30, 456), Qt::LocalTime);
    quint64 ft = 0;
    app()->dateTimeToFileTime(fields, ft);
    QCOMPARE(ft, FileTime::fromDateTime(fields));
    const QDateTime back = app()->fileTimeToDateTime(quint32(ft & 0xFFFFFFFFu), quint32(ft >> 32));
    QCOMPARE(back, fields);
    QCOMPARE(back.timeSpec(), Qt::LocalTime);

    // The top bit of the high half is set, which has to give an invalid date and not a wrapped
    // one. The log names the high half first, 2147483648:1, and then date fields that are all
    // zero.
    const QDateTime bad = app()->fileTimeToDateTime(0x00000001u, 0x80000000u);
    QVERIFY(!bad.isValid());
    const QString log = logText();
    QVERIFY(log.contains(QStringLiteral("Incorrect date and time - conversion error\r\n")));
    QVERIFY(log.contains(QStringLiteral("FILETIME conversion 2147483648:1\r\n")));
    QVERIFY(log.contains(QStringLiteral("SYSTEMTIME 0.0.0 0:0:0.0\r\n")));
}

// Switches the running application from Russian to Chinese to English and checks after each step
// which translators exist and what a known word becomes. The order matters: each step proves that
// the one before left nothing behind.
void TestApplication::languages()
{
    const QString ru = QStringLiteral(VX_TEST_BINARY_DIR "/fixture_ru.qm");
    const QString zh = QStringLiteral(VX_TEST_BINARY_DIR "/fixture_zh.qm");
    if (!QFile::exists(ru) || !QFile::exists(zh))
        QSKIP("Qt's translation compiler is not installed");
    const QString dir = modulesDir() + QDir::separator();
    QVERIFY(QFile::copy(ru, dir + QStringLiteral("VX_Viewer_ru.qm")));
    // The same fixture also serves as Qt's own Russian file, so that both translators load;
    // Chinese gets no such copy, and its Qt translator must be null.
    QVERIFY(QFile::copy(ru, dir + QStringLiteral("qt_ru.qm")));
    QVERIFY(QFile::copy(zh, dir + QStringLiteral("VX_Viewer_zh.qm")));

    app()->setLanguage(QStringLiteral("ru"));
    QVERIFY(app()->translator());
    QVERIFY(app()->qtTranslator());
    QCOMPARE(CApplication::translate("CApplication", "Error"), QStringLiteral("Ошибка"));
    QVERIFY(logText().contains(QStringLiteral("Translation file has been loaded: %1VX_Viewer_ru.qm\r\n").arg(dir)));

    // No Russian translator survives the switch, also where Chinese has no Qt file.
    app()->setLanguage(QStringLiteral("zh"));
    QVERIFY(app()->translator());
    QVERIFY(!app()->qtTranslator());
    QCOMPARE(CApplication::translate("CApplication", "Error"), QStringLiteral("错误"));

    // English needs no translator: both pointers are null and translate() returns the source text.
    // It also leaves the next slot a neutral start.
    app()->setLanguage(QStringLiteral("en"));
    QVERIFY(!app()->translator());
    QVERIFY(!app()->qtTranslator());
    QCOMPARE(CApplication::translate("CApplication", "Error"), QStringLiteral("Error"));
}

// A file that exists but cannot be loaded is logged as an error, yet translator() is not null
// afterwards. Such a translator knows no words, so texts fall back to their source.
void TestApplication::brokenTranslationIsStillInstalled()
{
    const QString path = modulesDir() + QDir::separator() + QStringLiteral("VX_Viewer_de.qm");
    QVERIFY(writeFile(path, QByteArray("not a translation file")));
    app()->setLanguage(QStringLiteral("de"));
    QVERIFY(logText().contains(QStringLiteral("ERROR: Translation file loading error: %1\r\n").arg(path)));
    QVERIFY(app()->translator());
    QCOMPARE(CApplication::translate("CApplication", "Error"), QStringLiteral("Error"));
    app()->setLanguage(QStringLiteral("en"));
}

// A language without an id of its own, and an empty one, get the id of English.
void TestApplication::languageId_data()
{
    QTest::addColumn<QString>("language");
    QTest::addColumn<int>("id");
    QTest::newRow("ru") << "ru" << 1049;
    QTest::newRow("zh") << "zh" << 2052;
    QTest::newRow("en") << "en" << 1033;
    QTest::newRow("other") << "de" << 1033;
    QTest::newRow("empty") << "" << 1033;
}

// languageId() follows the "Language" setting itself, so the test writes it directly and calls no
// setLanguage(); the former value goes back at the end.
void TestApplication::languageId()
{
    QFETCH(QString, language);
    QFETCH(int, id);
    const QString before = app()->settings()->language();
    app()->settings()->setValue(QStringLiteral("Language"), language);
    QCOMPARE(app()->languageId(), id);
    app()->settings()->setValue(QStringLiteral("Language"), before);
}

void TestApplication::dataStorageDir_data()
{
    QTest::addColumn<QString>("dataPath");
    QTest::addColumn<QString>("expected");
    // The empty expectation is a marker: dataStorageDir() puts the default folder under Modules in
    // its place.
    QTest::newRow("empty") << "" << QString();
    QTest::newRow("set") << "/srv/data" << "/srv/data/DataStorage/";
}

void TestApplication::dataStorageDir()
{
    QFETCH(QString, dataPath);
    QFETCH(QString, expected);
    if (expected.isEmpty())
        expected = modulesDir() + QStringLiteral("/DataStorage/");
    app()->settings()->setValue(QStringLiteral("DataPath"), dataPath);
    QCOMPARE(app()->dataStorageDir(), expected);
    app()->settings()->setValue(QStringLiteral("DataPath"), QString());
}

// Index 1 gives the name held in the radargram's header, stored as CP1251 and decoded again; index
// 0 gives the name the type list has for m_antennaType.
void TestApplication::antennaNames()
{
    GprText::store(app()->m_header.antennaName, Cp1251::encode(QStringLiteral("Антенна-2")), 39);
    QCOMPARE(app()->antennaName(1), QStringLiteral("Антенна-2"));
    app()->m_antennaType = 0;
    QCOMPARE(app()->antennaName(0), app()->abTypes().name(0));
    app()->m_antennaType = 5;
    QCOMPARE(app()->antennaName(0), app()->abTypes().name(5));
    // Keeps the comparison above from passing on two empty names.
    QVERIFY(!app()->antennaName(0).isEmpty());
}

// The application object this test built turns the file-size limit into a write error: the save
// fails with the system's reason, and the program (this process) goes on.
void TestApplication::writePastSizeLimitFails()
{
    QTemporaryDir dir;
    const QString target = dir.filePath(QStringLiteral("saved.bin"));
    const QString error = saveBeyondSizeLimit(target, 64 * 1024, 4096);
    QVERIFY2(error.contains(sizeLimitErrorText()), qPrintable(error));
    // A save that fails must not leave a partial file under the target's name.
    QVERIFY(!QFileInfo::exists(target));
}

// Builds the whole surroundings first, since the application reads its settings, the board and the
// kernel files from them. Locals go in reverse order, so the application ends before the fake
// board, and the folder tree is removed last.
int main(int argc, char **argv)
{
    QTemporaryDir root;
    if (!root.isValid())
        return 1;
    g_root = &root;
    FakeSusiControl fake{QStringLiteral(FAKE_SUSI_LIBRARY)};
    if (!fake.load())
        return 1;
    g_fake = &fake;
    // Start-up must find this brightness on the board: startUpLog() expects 204.
    fake.configure(0, 204, 0);

    writeFile(root.filePath(QStringLiteral("VX.cfg")),
              "DebugLog=Yes\r\nLanguage=xx\r\nMapMode=1\r\nMapByWheel=Yes\r\n");
    // The limit is in bytes, the other figures in kB: 3145728 kB is 3 GiB, 1048576 kB 1 GiB and
    // 1572864 kB 1.5 GiB. freeMemory() is checked against them.
    writeFile(root.filePath(QStringLiteral("proc/meminfo")), "MemAvailable: 3145728 kB\nSwapFree: 1048576 kB\n");
    writeFile(root.filePath(QStringLiteral("proc/self/limits")), "Max address space         4294967296  unlimited  bytes\n");
    writeFile(root.filePath(QStringLiteral("proc/self/status")), "VmSize:\t1572864 kB\n");
    QDir().mkpath(modulesDir());

    // Qt picks its platform plugin when the application object is built, so this has to be set
    // before; the tests then need no display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QDir().mkpath(root.filePath(QStringLiteral("tmp")));
    // Temporary files made from here on land inside the suite tree and go with it.
    qputenv("TMPDIR", QFile::encodeName(root.filePath(QStringLiteral("tmp"))));
    // The application sees the program name alone. Test options stay with qExec() and cannot be
    // taken for a file to open, so m_startFile is empty.
    int appArgc = 1;
    char *appArgv[] = {argv[0], nullptr};
    // The signal as a program starts with it: only the application object may change it.
    std::signal(SIGXFSZ, SIG_DFL);
    CApplication app(appArgc, appArgv,
                     CApplication::Environment{modulesDir(), QStringLiteral(FAKE_SUSI_LIBRARY),
                                               root.filePath(QStringLiteral("proc"))});
    TestApplication tests;
    return QTest::qExec(&tests, argc, argv);
}

#include "tst_application.moc"
