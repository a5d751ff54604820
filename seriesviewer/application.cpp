/*
 * Starts the viewer, loads the files named in a list, and owns them until exit. The constructor
 * prepares the log, settings, translations, archive and memory status first, because
 * loadSeriesList() hands them to each file container through services(). Problems go to the log
 * and, through tell(), to message boxes. The destructor works in reverse, freeing the containers
 * before the archive they were given.
 */
#include "application.h"

#include "boardkeys.h"
#include "gprfilecontainer.h"
#include "gprxarchive.h"
#include "logfile.h"
#include "memorystatus.h"
#include "programtranslator.h"
#include "settingsfile.h"
#include "settingskeys.h"
#include "susiboard.h"

#include <QDir>
#include <QFile>
#include <QResource>

CApplication::CApplication(int &argc, char **argv, const Environment &environment)
    : ModuleApplication(argc, argv, environment.programDir)
    , m_environment(environment)
{
    openLog(QStringLiteral("VX_SeriesViewer"), buildDateText());
    openSuiteSettings();
    setUpTranslators({QStringLiteral("VX_SeriesViewer_")});
    setUpLanguage();

    const LogSink sink{[this](const QString &t) { writeDebugLog(t); }, [this](const QString &t) { writeErrorLog(t); }};
    m_gprx = new GprxArchive(sink);
    m_gprx->makeTempDir();

    if (QResource::registerResource(programPath(QStringLiteral("../VX_Main.rcc"))))
        writeDebugLog(QStringLiteral("Resource main file has been registered"));

    setUpBoard(environment.boardLibrary);

    if (!environment.procRoot.isEmpty())
        m_memoryStatus = std::make_unique<MemoryStatus>(environment.procRoot);

    loadSeriesList(programDir() + QStringLiteral("/../Series.lst"));
    // True for an unreadable list, a list of blank lines, and one where each file failed to load.
    if (m_containers.isEmpty()) {
        tell(QMessageBox::Critical, tr("Error"), tr("No files for visualization"));
        twoChannelSeries = false;
    }
}

// Once the end of the program has been requested the message is dropped, so no box holds up the
// shutdown.
void CApplication::tell(QMessageBox::Icon icon, const QString &title, const QString &text)
{
    if (!endRequested())
        showMessage(icon, title, text);
}

CApplication::~CApplication()
{
    // Must come before m_gprx is deleted, since the containers received that raw pointer from
    // services().
    unloadSeries();
    saveSuiteSettings();
    delete m_gprx;
    m_gprx = nullptr;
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
    return QStringLiteral("VX_SeriesViewer.exe version %1 build %2\n").arg(QLatin1String(kVersion), buildDateText());
}

SeriesServices CApplication::services() const
{
    SeriesServices s;
    // The callbacks need non-const methods, while services() itself is const. They capture the
    // application's address, so the bundle must not be used after the application is gone.
    auto *self = const_cast<CApplication *>(this);
    s.log = LogSink{[self](const QString &t) { self->writeDebugLog(t); }, [self](const QString &t) { self->writeErrorLog(t); }};
    s.message = [self](QMessageBox::Icon icon, const QString &title, const QString &text) {
        self->tell(icon, title, text);
    };
    s.gprx = m_gprx;
    s.memoryStatus = m_memoryStatus.get();
    s.languageId = [self] { return self->languageId(); };
    return s;
}

void CApplication::unloadSeries()
{
    qDeleteAll(m_containers);
    m_containers.clear();
    // Back to true because loadSeriesList() only ever lowers it: a single one-channel file is
    // enough to make it false.
    twoChannelSeries = true;
}

void CApplication::loadSeriesList(const QString &listPath)
{
    QFile list(listPath);
    // Logged before the box, which waits for the user.
    if (!list.exists()) {
        writeErrorLog(QStringLiteral("Cannot find file: %1").arg(listPath));
        tell(QMessageBox::Critical, tr("Error"), tr("Cannot find file: %1").arg(listPath));
        return;
    }
    if (!list.open(QIODevice::ReadOnly)) {
        writeErrorLog(QStringLiteral("Cannot load files list file: %1").arg(listPath));
        tell(QMessageBox::Critical, tr("Error"), tr("Cannot load files list file"));
        return;
    }
    m_fileList = QString::fromUtf8(list.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    list.close();
    const SeriesServices containerServices = services();
    for (const QString &line : std::as_const(m_fileList)) {
        // Checked before each file, so a request to end stops the loading but keeps what is
        // already loaded.
        if (endRequested())
            break;
        // A line of blanks (or a lone carriage return) is as empty as an empty one.
        const QString path = line.trimmed();
        if (path.isEmpty())
            continue;
        auto *container = new CGPRFileContainer(containerServices);
        if (container->loadFile(path)) {
            writeDebugLog(QStringLiteral("File has been loaded: %1").arg(line));
            // Direction alternates by files loaded, not by lines read. If the first file loads,
            // the second fails and the third loads, the third sees a size of 1 and gets forward =
            // false.
            container->forward = m_containers.size() % 2 == 0;
            m_containers.append(container);
            if (container->channels == 1)
                twoChannelSeries = false;
        } else {
            writeDebugLog(QStringLiteral("File loading error: %1").arg(line));
            delete container;
        }
    }
}


