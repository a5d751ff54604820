/*
 * Builds the application object step by step, each step resting on earlier ones. The log opens
 * first because the later steps write to it, and the map settings are read before the proxy that
 * comes from them. The command line is parsed into m_commandLine, whose values the accessors hand
 * to the window. The destructor frees the map settings and then releases the base's services.
 */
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

CApplication::CApplication(int &argc, char **argv, const QString &programDir, const QString &boardLibrary)
    : ModuleApplication(argc, argv, programDir)
{
    openLog(QStringLiteral("VX_MapViewer"), buildDateText());
    openSuiteSettings();
    m_mapSettings = new SettingsFile(programPath(QStringLiteral("../VX_Map.cfg")));
    writeInfoLog(m_mapSettings->dump());
    setUpTranslators({QStringLiteral("VX_MapViewer_"), QStringLiteral("qt_")});
    // Other programs of the suite write "../VX.cfg" too: only a language chosen here goes into
    // the file as it is on disk then. Nothing else is ever changed, so nothing is written at exit.
    setUpLanguage();

    const QString proxyHost = m_mapSettings->proxyHost();
    // Set before any window exists, so the page's first requests already use it. An empty host
    // leaves Qt's own proxy choice in place.
    if (!proxyHost.isEmpty())
        QNetworkProxy::setApplicationProxy(QNetworkProxy(QNetworkProxy::HttpProxy, proxyHost, quint16(m_mapSettings->proxyPort())));

    const LogSink sink{[this](const QString &t) { writeDebugLog(t); }, [this](const QString &t) { writeErrorLog(t); }};
    m_commandLine.parse(arguments(), sink);
    // A missing argument is just logged and the start goes on.
    if (!m_commandLine.fileExists)
        writeDebugLog(QStringLiteral("File to view is not specified in the command line"));
    if (m_commandLine.serverPort == 0)
        writeDebugLog(QStringLiteral("Server port number is not specified in the command line"));
    if (m_commandLine.parentWindow == 0)
        writeDebugLog(QStringLiteral("Parent window ID is not specified in the command line"));

    setUpBoard(boardLibrary);

    if (QResource::registerResource(programPath(QStringLiteral("../VX_Main.rcc"))))
        writeDebugLog(QStringLiteral("Resource main file has been registered"));
}

CApplication::~CApplication()
{
    delete m_mapSettings;
    m_mapSettings = nullptr;
    releaseServices();
}

CApplication *CApplication::instance()
{
    // Null when no application object exists or it is of another class.
    return qobject_cast<CApplication *>(QCoreApplication::instance());
}

QString CApplication::buildDateText()
{
    // The day this source file was compiled, so it stays the same when just other files are
    // rebuilt.
    return QStringLiteral(__DATE__);
}

QString CApplication::versionLine()
{
    return QStringLiteral("VX_MapViewer.exe version %1 build %2\n").arg(QLatin1String(kVersion), buildDateText());
}


