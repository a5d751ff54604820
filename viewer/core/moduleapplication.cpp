/*
 * Holds the services a program of the suite shares: log, settings, translations and board keys.
 * They start out absent and are created by separate set-up calls, whose order matters. The log
 * comes first so that later steps can report to it, then the settings, which also switch debug
 * lines on, and then the translators, which the language set-up needs. The translators and the
 * board keys send their lines back here as signals, to be written to the one log.
 */
#include "moduleapplication.h"

#include "boardkeys.h"
#include "filetime.h"
#include "logfile.h"
#include "programtranslator.h"
#include "requestedend.h"
#include "settingsfile.h"
#include "settingskeys.h"
#include "settingssavenotice.h"
#include "sizelimitsignal.h"
#include "susiboard.h"

#include <QDir>
#include <QFile>

namespace {

// One handler for the whole process, kept outside the object so that it can be set before an
// application exists. Being local to the function, it is constructed on first use.
ModuleApplication::MessageHandler &messageHandler()
{
    static ModuleApplication::MessageHandler handler;
    return handler;
}

} // namespace

ModuleApplication::ModuleApplication(int &argc, char **argv, const QString &programDir)
    : QApplication(argc, argv)
    , m_programDir(programDir.isEmpty() ? QCoreApplication::applicationDirPath() : programDir)
{
    SizeLimitSignal::turnIntoWriteErrors();
    // Before any box.
    auto *end = new RequestedEnd(this);
    connect(end, &RequestedEnd::endRequested, this, &ModuleApplication::endOnRequest);
    // A failed settings save is shown once in the run; the settings are saved as the program
    // ends, after its window has gone, where a box of its own can still be shown.
    auto *notice = new SettingsSaveNotice(this);
    connect(notice, &SettingsSaveNotice::notSaved, this,
            [this](const QString &text) { showMessage(QMessageBox::Warning, tr("Warning"), text); });
}

ModuleApplication::~ModuleApplication()
{
    releaseServices();
}

// The log goes last, because the board keys and translators are connected to it and may still
// report while they are destroyed. Each pointer is cleared after its delete, so a second call,
// such as the destructor's after an explicit one, does nothing, and the log methods turn into
// no-ops.
void ModuleApplication::releaseServices()
{
    delete m_boardKeys;
    m_boardKeys = nullptr;
    delete m_translators;
    m_translators = nullptr;
    delete m_settings;
    m_settings = nullptr;
    delete m_log;
    m_log = nullptr;
}

QString ModuleApplication::programPath(const QString &name) const
{
    return m_programDir + QDir::separator() + name;
}

void ModuleApplication::openLog(const QString &programName, const QString &buildDate)
{
    const QString logPath = programPath(programName + QStringLiteral(".log"));
    // LogFile appends, so the previous run's log is removed to start each run with a fresh one.
    if (QFile::exists(logPath))
        QFile::remove(logPath);
    m_log = new LogFile(logPath);
    writeInfoLog(QStringLiteral("%1.exe started (build %2)").arg(programName, buildDate));
}

void ModuleApplication::openSuiteSettings()
{
    // Ownership passes from the smart pointer to this object; releaseServices() deletes it.
    m_settings = SettingsFile::openWithProfile(programPath(QStringLiteral("../VX.cfg"))).release();
    // Every program of the suite saves "VX.cfg" while this one runs.
    m_settings->setSaveChangedKeysOnly(true);
    writeInfoLog(m_settings->dump());
}

void ModuleApplication::setUpTranslators(const QStringList &prefixes)
{
    addLibraryPath(m_programDir);
    writeDebugLog(libraryPaths().join(QLatin1Char(';')));
    m_translators = new ProgramTranslator(m_programDir, prefixes, this);
    connect(m_translators, &ProgramTranslator::errorLine, this, &ModuleApplication::writeErrorLog);
    connect(m_translators, &ProgramTranslator::debugLine, this, &ModuleApplication::writeDebugLog);
}

void ModuleApplication::setUpBoard(const QString &library)
{
    // The signals are connected before initialize(), or the lines it emits would miss the log.
    m_boardKeys = new BoardKeys(std::make_unique<SusiBoard>(library), this);
    connect(m_boardKeys, &BoardKeys::indicator, this, &ModuleApplication::susiIndicatorSignal);
    connect(m_boardKeys, &BoardKeys::errorLine, this, &ModuleApplication::writeErrorLog);
    connect(m_boardKeys, &BoardKeys::debugLine, this, &ModuleApplication::writeDebugLog);
    // Logs its own success (with the backlight level read) or failure.
    m_boardKeys->initialize();
}

bool ModuleApplication::debugOn() const
{
    // False until the settings are open, so debug lines written earlier than that are dropped.
    return m_settings && m_settings->debugLog();
}

void ModuleApplication::setSuiteValue(const QString &key, const QString &value)
{
    // Changes the value in memory only; saveSuiteSettings() puts it on disk. The settings must
    // already be open.
    m_settings->setValue(key, value);
}

void ModuleApplication::saveSuiteSettings()
{
    if (m_settings && !m_settings->save())
        writeErrorLog(QStringLiteral("Settings file writing error: %1 (%2)").arg(m_settings->filePath(), m_settings->saveError()));
}

void ModuleApplication::setUpLanguage()
{
    // Without a stored language the system's is chosen and saved at once, so the next run finds it
    // in the settings. Needs both the settings and the translators.
    if (m_settings->language().isEmpty()) {
        const QString language = ProgramTranslator::systemLanguage();
        writeInfoLog(QStringLiteral("Set language: %1").arg(language));
        setSuiteValue(QLatin1String(SettingsKeys::Language), language);
        saveSuiteSettings();
    }
    setLanguage(m_settings->language());
}

void ModuleApplication::setLanguage(const QString &code)
{
    m_translators->setLanguage(code);
}

int ModuleApplication::languageId() const
{
    return ProgramTranslator::windowsLanguageId(m_settings->language());
}

// The two queries answer false and 0 when no board was set up, while the three actions after them
// require setUpBoard() to have run.
bool ModuleApplication::susiReady() const { return m_boardKeys && m_boardKeys->isReady(); }
int ModuleApplication::brightness() const { return m_boardKeys ? m_boardKeys->brightness() : 0; }
void ModuleApplication::brightnessUp() { m_boardKeys->brightnessUp(); }
void ModuleApplication::brightnessDown() { m_boardKeys->brightnessDown(); }
void ModuleApplication::toggleGPIO(int pin) { m_boardKeys->toggleGPIO(pin); }

void ModuleApplication::writeErrorLog(const QString &text)
{
    if (m_log)
        m_log->write(QStringLiteral("ERROR: %1").arg(text));
}

void ModuleApplication::writeDebugLog(const QString &text)
{
    if (m_log && debugOn())
        m_log->write(text);
}

void ModuleApplication::writeInfoLog(const QString &text)
{
    if (m_log)
        m_log->write(text);
}

QDateTime ModuleApplication::fileTimeToDateTime(qint32 low, qint32 high)
{
    const QDateTime result = FileTime::toDateTime(FileTime::fromHalves(low, high));
    if (!result.isValid()) {
        writeDebugLog(QStringLiteral("Incorrect date and time - conversion error"));
        // The halves are logged unsigned, as they stand in the FILETIME: a low half of -1 appears
        // as 4294967295. The invalid result is still returned, so callers have to check it.
        writeDebugLog(QStringLiteral("FILETIME conversion %1:%2").arg(quint32(low)).arg(quint32(high)));
    }
    return result;
}

void ModuleApplication::endOnRequest(int signalNumber)
{
    // Only the first request is logged; further signals change nothing.
    if (m_endRequested)
        return;
    m_endRequested = true;
    writeInfoLog(QStringLiteral("Ended on request (%1)").arg(RequestedEnd::signalName(signalNumber)));
}

void ModuleApplication::showMessage(QMessageBox::Icon icon, const QString &title, const QString &text)
{
    // The handler comes before the check for a requested end, so it receives messages even while
    // the program is ending. No box is opened when one is set.
    if (messageHandler()) {
        messageHandler()(icon, title, text);
        return;
    }
    // Nobody may be there to answer it, and the program would wait for ever.
    if (RequestedEnd::requested()) {
        writeInfoLog(QStringLiteral("Not shown, the program is ending: %1").arg(text));
        return;
    }
    QMessageBox box(icon, title, text, QMessageBox::Ok);
    box.exec();
}

void ModuleApplication::setMessageHandler(MessageHandler handler)
{
    // An empty handler brings the real message boxes back.
    messageHandler() = std::move(handler);
}
