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
    const QString logPath = programPath(QStringLiteral("VX_SeriesViewer.log"));
    if (QFile::exists(logPath))
        QFile::remove(logPath);
    m_log = new LogFile(logPath);
    writeInfoLog(QStringLiteral("VX_SeriesViewer.exe started (build %1)").arg(buildDateText()));

    m_settings = SettingsFile::openWithProfile(programPath(QStringLiteral("../VX.cfg"))).release();
    writeInfoLog(m_settings->dump());

    addLibraryPath(m_programDir);
    writeDebugLog(libraryPaths().join(QLatin1Char(';')));

    m_translators = new ProgramTranslator(m_programDir, {QStringLiteral("VX_SeriesViewer_")}, this);
    connect(m_translators, &ProgramTranslator::errorLine, this, &CApplication::writeErrorLog);
    connect(m_translators, &ProgramTranslator::debugLine, this, &CApplication::writeDebugLog);
    setUpLanguage();

    const LogSink sink{[this](const QString &t) { writeDebugLog(t); }, [this](const QString &t) { writeErrorLog(t); }};
    m_gprx = new GprxArchive(sink);
    m_gprx->makeTempDir();

    if (QResource::registerResource(programPath(QStringLiteral("../VX_Main.rcc"))))
        writeDebugLog(QStringLiteral("Resource main file has been registered"));

    m_boardKeys = new BoardKeys(std::make_unique<SusiBoard>(environment.boardLibrary), this);
    connect(m_boardKeys, &BoardKeys::indicator, this, &CApplication::susiIndicatorSignal);
    connect(m_boardKeys, &BoardKeys::errorLine, this, &CApplication::writeErrorLog);
    connect(m_boardKeys, &BoardKeys::debugLine, this, &CApplication::writeDebugLog);
    // Logs its own success (with the backlight level read) or failure.
    m_boardKeys->initialize();

    if (!environment.procRoot.isEmpty())
        m_memoryStatus = std::make_unique<MemoryStatus>(environment.procRoot);

    loadSeriesList(m_programDir + QStringLiteral("/../Series.lst"));
    if (m_containers.isEmpty()) {
        showMessage(QMessageBox::Critical, tr("Error"), tr("No files for visualization"));
        twoChannelSeries = false;
    }
}

CApplication::~CApplication()
{
    unloadSeries();
    saveSuiteSettings();
    delete m_gprx;
    m_gprx = nullptr;
    delete m_boardKeys;
    m_boardKeys = nullptr;
    delete m_translators;
    m_translators = nullptr;
    delete m_settings;
    m_settings = nullptr;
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
    return QStringLiteral("VX_SeriesViewer.exe version %1 build %2\n").arg(QLatin1String(kVersion), buildDateText());
}

QString CApplication::programPath(const QString &name) const
{
    return m_programDir + QDir::separator() + name;
}

SeriesServices CApplication::services() const
{
    SeriesServices s;
    auto *self = const_cast<CApplication *>(this);
    s.log = LogSink{[self](const QString &t) { self->writeDebugLog(t); }, [self](const QString &t) { self->writeErrorLog(t); }};
    s.message = [self](QMessageBox::Icon icon, const QString &title, const QString &text) {
        self->showMessage(icon, title, text);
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
    twoChannelSeries = true;
}

void CApplication::loadSeriesList(const QString &listPath)
{
    QFile list(listPath);
    if (!list.exists()) {
        showMessage(QMessageBox::Critical, tr("Error"), tr("Cannot find file: %1").arg(listPath));
        writeErrorLog(QStringLiteral("Cannot find file: %1").arg(listPath));
        return;
    }
    if (!list.open(QIODevice::ReadOnly)) {
        showMessage(QMessageBox::Critical, tr("Error"), tr("Cannot load files list file"));
        writeErrorLog(QStringLiteral("Cannot load files list file: %1").arg(listPath));
        return;
    }
    m_fileList = QString::fromUtf8(list.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    list.close();
    const SeriesServices containerServices = services();
    for (const QString &line : std::as_const(m_fileList)) {
        // A line of blanks (or a lone carriage return) is as empty as an empty one.
        const QString path = line.trimmed();
        if (path.isEmpty())
            continue;
        auto *container = new CGPRFileContainer(containerServices);
        if (container->loadFile(path)) {
            writeDebugLog(QStringLiteral("File has been loaded: %1").arg(line));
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

bool CApplication::susiReady() const { return m_boardKeys && m_boardKeys->isReady(); }
int CApplication::brightness() const { return m_boardKeys ? m_boardKeys->brightness() : 0; }
void CApplication::brightnessUp() { m_boardKeys->brightnessUp(); }
void CApplication::brightnessDown() { m_boardKeys->brightnessDown(); }
void CApplication::toggleGPIO(int pin) { m_boardKeys->toggleGPIO(pin); }

void CApplication::setSuiteValue(const QString &key, const QString &value)
{
    m_changedSuiteKeys.set(*m_settings, key, value);
}

// The launcher saves "../VX.cfg" while this program runs: only the keys changed here are
// written, into the file as it is now; with nothing changed the file is left alone.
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
