#include "application.h"

#include "boardkeys.h"
#include "filetime.h"
#include "gprxarchive.h"
#include "logfile.h"
#include "plainfile.h"
#include "programtranslator.h"
#include "replacingfile.h"
#include "savejournal.h"
#include "settingsfile.h"
#include "settingskeys.h"
#include "susiboard.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QNetworkProxy>
#include <QResource>

#include <algorithm>

CApplication::CApplication(int &argc, char **argv, const Environment &environment)
    : ModuleApplication(argc, argv, environment.programDir)
    , m_environment(environment)
{
    openLog(QStringLiteral("VX_TrackEditor"), buildDateText());
    openSuiteSettings();
    m_mapSettings = new SettingsFile(programPath(QStringLiteral("../VX_Map.cfg")));
    writeInfoLog(m_mapSettings->dump());
    setUpTranslators({QStringLiteral("VX_TrackEditor_"), QStringLiteral("qt_")});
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
    delete m_mapSettings;
    m_mapSettings = nullptr;
    releaseServices();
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

void CApplication::setUpProxy()
{
    const QString host = m_mapSettings->proxyHost();
    if (host.isEmpty())
        return;
    QNetworkProxy proxy(QNetworkProxy::HttpProxy, host, quint16(m_mapSettings->proxyPort()));
    QNetworkProxy::setApplicationProxy(proxy);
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

QString CApplication::backupPathOf(const QString &filePath)
{
    const QFileInfo info(filePath);
    return info.absolutePath() + QStringLiteral("/INITIAL_FILE/") + info.fileName();
}

QString CApplication::backupNote(const QString &filePath) const
{
    const QString backup = QDir::toNativeSeparators(backupPathOf(filePath));
    if (PlainFile::exists(backupPathOf(filePath)))
        return tr("The copy of this file as it was first opened, %1, was made before and is kept as it is.").arg(backup);
    return tr("The copy of this file as it was first opened, %1, is made of it as it is now: that copy may hold part "
              "of that save too.")
        .arg(backup);
}

bool CApplication::backupsOnDisk(const QString &filePath, const QList<std::pair<QString, Backup>> &copies)
{
    // The copy is the one way back to the file as first opened, and this program rewrites the
    // file only once the copy is on the disk: its name in "INITIAL_FILE", and that folder's own
    // name in the file's folder (each folder holds its own names; a flush of the one says
    // nothing of the other). A kept copy too: the run that made it may not have flushed them.
    const bool any = std::any_of(copies.cbegin(), copies.cend(), [](const std::pair<QString, Backup> &copy) {
        return copy.second == Backup::Made || copy.second == Backup::Kept;
    });
    if (!any)
        return true;
    const QFileInfo info(filePath);
    QString error;
    if (SaveJournal::syncFolder(info.absolutePath() + QStringLiteral("/INITIAL_FILE"), &error)
        && SaveJournal::syncFolder(info.absolutePath(), &error))
        return true;
    // What the flush was to write may be lost, and a later flush that succeeds would prove
    // nothing (the system may have dropped what it could not write): a copy made now goes, so
    // that the next open makes and flushes its own; a kept one is the file as it was first
    // opened and stays.
    for (const auto &[file, backup] : copies) {
        if (backup != Backup::Made)
            continue;
        const QString copy = backupPathOf(file);
        if (QFile::remove(copy))
            writeInfoLog(QStringLiteral("Backup copy removed: %1").arg(copy));
        else
            writeErrorLog(QStringLiteral("Cannot remove backup copy %1").arg(copy));
    }
    writeErrorLog(QStringLiteral("Not opened: the backup copy of %1 could not be flushed to the disk (%2)").arg(filePath, error));
    showMessage(QMessageBox::Critical, tr("Error"),
                tr("The copy of %1 as it was first opened could not be written to the disk (%2). The file is not "
                   "opened, so that nothing changes it without that copy: check the disk, then open the file again.")
                    .arg(QDir::toNativeSeparators(filePath), error));
    return false;
}

// The backup keeps the file as it was when first opened: a copy that is there already is never
// replaced (a later save and open would otherwise overwrite the original with edited data), and
// a new copy is written under a temporary name that takes the final name only when complete.
CApplication::Backup CApplication::copyToBackupDir(const QString &filePath)
{
    const QString target = backupPathOf(filePath);
    // A copy that a killed run left under its temporary name (whole or not, it never took its
    // name) goes first: only this program writes into "INITIAL_FILE", and only the suite's own
    // temporary names for this file that no running program holds are taken, so nothing of
    // another tool's or of the user's is.
    QString error;
    for (const QString &leftover : ReplacingFile::removeLeftovers(target, &error))
        writeInfoLog(QStringLiteral("Leftover of a copy cut short removed: %1").arg(leftover));
    if (!error.isEmpty())
        writeErrorLog(QStringLiteral("Cannot remove leftover %1").arg(error));
    if (!PlainFile::isRegular(filePath))
        return Backup::None;
    if (PlainFile::exists(target)) {
        writeDebugLog(QStringLiteral("Backup copy already exists: %1").arg(target));
        return Backup::Kept;
    }
    if (ReplacingFile::copy(filePath, target, &error, ReplacingFile::Links::Refuse)) {
        writeDebugLog(QStringLiteral("File has been copied: %1 to %2").arg(filePath, target));
        return Backup::Made;
    }
    writeErrorLog(QStringLiteral("Cannot copy file %1 to %2").arg(filePath, target) + QStringLiteral(" (") + error
                  + QLatin1Char(')'));
    return Backup::Failed;
}
