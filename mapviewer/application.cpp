#include "application.h"

#include "boardkeys.h"
#include "filetime.h"
#include "logfile.h"
#include "programtranslator.h"
#include "settingsfile.h"
#include "settingskeys.h"
#include "susiboard.h"

#include <QDir>
#include <QFile>
#include <QNetworkProxy>
#include <QResource>

namespace {

CApplication::MessageHandler &messageHandler()
{
    static CApplication::MessageHandler handler;
    return handler;
}

} // namespace

CApplication::CApplication(int &argc, char **argv, const QString &programDir, const QString &boardLibrary)
    : QApplication(argc, argv)
    , m_programDir(programDir.isEmpty() ? QCoreApplication::applicationDirPath() : programDir)
{
    const QString logPath = programPath(QStringLiteral("VX_MapViewer.log"));
    if (QFile::exists(logPath))
        QFile::remove(logPath);
    m_log = new LogFile(logPath);
    writeInfoLog(QStringLiteral("VX_MapViewer.exe started (build %1)").arg(buildDateText()));

    m_settings = SettingsFile::openWithProfile(programPath(QStringLiteral("../VX.cfg"))).release();
    writeInfoLog(m_settings->dump());
    m_mapSettings = new SettingsFile(programPath(QStringLiteral("../VX_Map.cfg")));
    writeInfoLog(m_mapSettings->dump());

    addLibraryPath(m_programDir);
    writeDebugLog(libraryPaths().join(QLatin1Char(';')));

    m_translators = new ProgramTranslator(m_programDir, {QStringLiteral("VX_MapViewer_"), QStringLiteral("qt_")}, this);
    connect(m_translators, &ProgramTranslator::errorLine, this, &CApplication::writeErrorLog);
    connect(m_translators, &ProgramTranslator::debugLine, this, &CApplication::writeDebugLog);
    if (m_settings->language().isEmpty()) {
        const QString language = ProgramTranslator::systemLanguage();
        writeInfoLog(QStringLiteral("Set language: %1").arg(language));
        m_settings->setValue(QLatin1String(SettingsKeys::Language), language);
        // Other programs of the suite write "../VX.cfg" too: only this key goes into the file
        // as it is on disk now. Nothing else is ever changed here, so nothing is written at exit.
        SettingsFile current(m_settings->filePath());
        current.setValue(QLatin1String(SettingsKeys::Language), language);
        if (!current.save())
            writeErrorLog(QStringLiteral("Settings file writing error: %1").arg(current.filePath()));
    }
    setLanguage(m_settings->language());

    const QString proxyHost = m_mapSettings->proxyHost();
    if (!proxyHost.isEmpty())
        QNetworkProxy::setApplicationProxy(QNetworkProxy(QNetworkProxy::HttpProxy, proxyHost, quint16(m_mapSettings->proxyPort())));

    const LogSink sink{[this](const QString &t) { writeDebugLog(t); }, [this](const QString &t) { writeErrorLog(t); }};
    m_commandLine.parse(arguments(), sink);
    if (!m_commandLine.fileExists)
        writeDebugLog(QStringLiteral("File to view is not specified in the command line"));
    if (m_commandLine.serverPort == 0)
        writeDebugLog(QStringLiteral("Server port number is not specified in the command line"));
    if (m_commandLine.parentWindow == 0)
        writeDebugLog(QStringLiteral("Parent window ID is not specified in the command line"));

    m_boardKeys = new BoardKeys(std::make_unique<SusiBoard>(boardLibrary), this);
    connect(m_boardKeys, &BoardKeys::indicator, this, &CApplication::susiIndicatorSignal);
    connect(m_boardKeys, &BoardKeys::errorLine, this, &CApplication::writeErrorLog);
    connect(m_boardKeys, &BoardKeys::debugLine, this, &CApplication::writeDebugLog);
    m_boardKeys->initialize();

    if (QResource::registerResource(programPath(QStringLiteral("../VX_Main.rcc"))))
        writeDebugLog(QStringLiteral("Resource main file has been registered"));
}

CApplication::~CApplication()
{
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
    return QStringLiteral("VX_MapViewer.exe version %1 build %2\n").arg(QLatin1String(kVersion), buildDateText());
}

QString CApplication::programPath(const QString &name) const
{
    return m_programDir + QDir::separator() + name;
}

bool CApplication::debugOn() const
{
    return m_settings && m_settings->debugLog();
}

void CApplication::setLanguage(const QString &code)
{
    m_translators->setLanguage(code);
}

bool CApplication::susiReady() const { return m_boardKeys && m_boardKeys->isReady(); }
int CApplication::brightness() const { return m_boardKeys ? m_boardKeys->brightness() : 0; }
void CApplication::brightnessUp() { m_boardKeys->brightnessUp(); }
void CApplication::brightnessDown() { m_boardKeys->brightnessDown(); }
void CApplication::toggleGPIO(int pin) { m_boardKeys->toggleGPIO(pin); }

void CApplication::writeErrorLog(const QString &text)
{
    if (m_log)
        m_log->write(QStringLiteral("ERROR: %1").arg(text));
}

void CApplication::writeDebugLog(const QString &text)
{
    if (m_log && debugOn())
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
