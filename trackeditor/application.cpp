#include "application.h"

#include "boardkeys.h"
#include "filetime.h"
#include "gprxarchive.h"
#include "logfile.h"
#include "plainfile.h"
#include "programtranslator.h"
#include "replacingfile.h"
#include "settingschanges.h"
#include "settingsfile.h"
#include "settingskeys.h"
#include "susiboard.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QNetworkProxy>
#include <QResource>

namespace {

CApplication::MessageHandler &messageHandler()
{
    static CApplication::MessageHandler handler;
    return handler;
}

} // namespace

CApplication::CApplication(int &argc, char **argv, const Environment &environment)
    : QApplication(argc, argv)
    , m_environment(environment)
    , m_programDir(environment.programDir.isEmpty() ? QCoreApplication::applicationDirPath() : environment.programDir)
{
    // A fresh log each run.
    const QString logPath = programPath(QStringLiteral("VX_TrackEditor.log"));
    if (QFile::exists(logPath))
        QFile::remove(logPath);
    m_log = new LogFile(logPath);
    writeInfoLog(QStringLiteral("VX_TrackEditor.exe started (build %1)").arg(buildDateText()));

    m_settings = SettingsFile::openWithProfile(programPath(QStringLiteral("../VX.cfg"))).release();
    writeInfoLog(m_settings->dump());
    m_mapSettings = new SettingsFile(programPath(QStringLiteral("../VX_Map.cfg")));
    writeInfoLog(m_mapSettings->dump());

    addLibraryPath(m_programDir);
    writeDebugLog(libraryPaths().join(QLatin1Char(';')));

    m_translators = new ProgramTranslator(m_programDir, {QStringLiteral("VX_TrackEditor_"), QStringLiteral("qt_")}, this);
    connect(m_translators, &ProgramTranslator::errorLine, this, &CApplication::writeErrorLog);
    connect(m_translators, &ProgramTranslator::debugLine, this, &CApplication::writeDebugLog);
    setUpLanguage();

    setUpProxy();

    const LogSink sink{[this](const QString &t) { writeDebugLog(t); }, [this](const QString &t) { writeErrorLog(t); }};
    m_commandLine.parse(arguments(), sink);
    if (!m_commandLine.fileExists)
        writeDebugLog(QStringLiteral("File to view is not specified in the command line"));
    if (m_commandLine.serverPort == 0)
        writeDebugLog(QStringLiteral("Server port number is not specified in the command line"));
    if (m_commandLine.parentWindow == 0)
        writeDebugLog(QStringLiteral("Parent window ID is not specified in the command line"));

    setUpBoard(environment.boardLibrary);

    if (QResource::registerResource(programPath(QStringLiteral("../VX_Main.rcc"))))
        writeDebugLog(QStringLiteral("Resource main file has been registered"));

    m_gprx = new GprxArchive(sink);
    if (!environment.zipProgram.isEmpty() || !environment.unzipProgram.isEmpty())
        m_gprx->setTools(environment.zipProgram.isEmpty() ? QStringLiteral("zip") : environment.zipProgram,
                         environment.unzipProgram.isEmpty() ? QStringLiteral("unzip") : environment.unzipProgram);
    m_gprx->makeTempDir();
}

CApplication::~CApplication()
{
    saveSuiteSettings();
    delete m_gprx;
    m_gprx = nullptr;
    delete m_boardKeys;
    m_boardKeys = nullptr;
    delete m_translators;
    m_translators = nullptr;
    delete m_settings;
    m_settings = nullptr;
    delete m_mapSettings;
    m_mapSettings = nullptr;
    delete m_log;
    m_log = nullptr;
}

CApplication *CApplication::instance()
{
    return qobject_cast<CApplication *>(QCoreApplication::instance());
}

QString CApplication::buildDateText()
{
    return QStringLiteral(__DATE__);
}

QString CApplication::versionLine()
{
    return QStringLiteral("VX_TrackEditor.exe version %1 build %2\n").arg(QLatin1String(kVersion), buildDateText());
}

QString CApplication::programPath(const QString &name) const
{
    return m_programDir + QDir::separator() + name;
}

void CApplication::setUpLanguage()
{
    if (m_settings->language().isEmpty()) {
        const QString language = ProgramTranslator::systemLanguage();
        writeInfoLog(QStringLiteral("Set language: %1").arg(language));
        setSuiteValue(QLatin1String(SettingsKeys::Language), language);
        saveSuiteSettings();
    }
    setLanguage(m_settings->language());
}

void CApplication::setLanguage(const QString &code)
{
    m_translators->setLanguage(code);
}

int CApplication::languageId() const
{
    return ProgramTranslator::windowsLanguageId(m_settings->language());
}

void CApplication::setUpProxy()
{
    const QString host = m_mapSettings->proxyHost();
    if (host.isEmpty())
        return;
    QNetworkProxy proxy(QNetworkProxy::HttpProxy, host, quint16(m_mapSettings->proxyPort()));
    QNetworkProxy::setApplicationProxy(proxy);
}

void CApplication::setUpBoard(const QString &library)
{
    m_boardKeys = new BoardKeys(std::make_unique<SusiBoard>(library), this);
    connect(m_boardKeys, &BoardKeys::indicator, this, &CApplication::susiIndicatorSignal);
    connect(m_boardKeys, &BoardKeys::errorLine, this, &CApplication::writeErrorLog);
    connect(m_boardKeys, &BoardKeys::debugLine, this, &CApplication::writeDebugLog);
    // Logs its own success (with the backlight level read) or failure.
    m_boardKeys->initialize();
}

bool CApplication::susiReady() const { return m_boardKeys && m_boardKeys->isReady(); }
int CApplication::brightness() const { return m_boardKeys ? m_boardKeys->brightness() : 0; }
void CApplication::brightnessUp() { m_boardKeys->brightnessUp(); }
void CApplication::brightnessDown() { m_boardKeys->brightnessDown(); }
void CApplication::toggleGPIO(int pin) { m_boardKeys->toggleGPIO(pin); }

void CApplication::setSuiteValue(const QString &key, const QString &value)
{
    m_changedSuiteKeys.set(*m_settings, key, value);
}

void CApplication::saveSuiteSettings()
{
    if (m_settings && !m_changedSuiteKeys.writeInto(m_settings->filePath()))
        writeErrorLog(QStringLiteral("Settings file writing error: %1").arg(m_settings->filePath()));
}

void CApplication::writeErrorLog(const QString &text)
{
    if (m_log)
        m_log->write(QStringLiteral("ERROR: %1").arg(text));
}

void CApplication::writeDebugLog(const QString &text)
{
    if (m_log && m_settings && m_settings->debugLog())
        m_log->write(text);
}

void CApplication::writeInfoLog(const QString &text)
{
    if (m_log)
        m_log->write(text);
}

QDateTime CApplication::fileTimeToDateTime(qint32 low, qint32 high)
{
    const QDateTime result = FileTime::toDateTime(FileTime::fromHalves(low, high));
    if (!result.isValid()) {
        writeDebugLog(QStringLiteral("Incorrect date and time - conversion error"));
        writeDebugLog(QStringLiteral("FILETIME conversion %1:%2").arg(quint32(low)).arg(quint32(high)));
    }
    return result;
}

void CApplication::showMessage(QMessageBox::Icon icon, const QString &title, const QString &text)
{
    if (messageHandler()) {
        messageHandler()(icon, title, text);
        return;
    }
    QMessageBox box(icon, title, text, QMessageBox::Ok);
    box.exec();
}

void CApplication::setMessageHandler(MessageHandler handler)
{
    messageHandler() = std::move(handler);
}

void CApplication::createBackupDir(const QString &filePath)
{
    const QFileInfo info(filePath);
    const QString dir = info.absolutePath() + QStringLiteral("/INITIAL_FILE");
    if (QFileInfo(dir).isDir()) {
        writeDebugLog(QStringLiteral("Backup dir already exists: %1").arg(dir));
        return;
    }
    writeDebugLog(QStringLiteral("Create backup dir: %1").arg(dir));
    if (!QDir(info.absolutePath()).mkdir(QStringLiteral("INITIAL_FILE")))
        writeErrorLog(QStringLiteral("Cannot create backup dir: %1").arg(dir));
}

// The backup keeps the file as it was when first opened: a copy that is there already is never
// replaced (a later save and open would otherwise overwrite the original with edited data), and
// a new copy is written under a temporary name that takes the final name only when complete.
void CApplication::copyToBackupDir(const QString &filePath)
{
    if (!PlainFile::isRegular(filePath))
        return;
    const QFileInfo info(filePath);
    const QString target = info.absolutePath() + QStringLiteral("/INITIAL_FILE/") + info.fileName();
    if (PlainFile::exists(target)) {
        writeDebugLog(QStringLiteral("Backup copy already exists: %1").arg(target));
        return;
    }
    QString error;
    if (ReplacingFile::copy(filePath, target, &error, ReplacingFile::Links::Refuse))
        writeDebugLog(QStringLiteral("File has been copied: %1 to %2").arg(filePath, target));
    else
        writeErrorLog(QStringLiteral("Cannot copy file %1 to %2").arg(filePath, target) + QStringLiteral(" (") + error
                      + QLatin1Char(')'));
}
