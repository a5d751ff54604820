#include "application.h"

#include "boardkeys.h"
#include "filetime.h"
#include "logfile.h"
#include "programtranslator.h"
#include "settingsfile.h"
#include "settingskeys.h"
#include "statustable.h"
#include "susiboard.h"

#include <QDir>
#include <QFile>
#include <QLocale>
#include <QResource>

namespace {

constexpr char kVersion[] = "2.22.00";

} // namespace

CApplication::CApplication(int &argc, char **argv, const Environment &environment)
    : QApplication(argc, argv)
    , m_programDir(environment.programDir.isEmpty() ? QCoreApplication::applicationDirPath() : environment.programDir)
    , m_memoryStatus(environment.procRoot.isEmpty() ? QStringLiteral("/proc") : environment.procRoot)
{
    // Step 1: members (the document's start values are its initialisers); the antenna table
    // fills itself.
    m_undoDepth = 5;
    // TODO(gain profiles): create m_gainProfiles[0] and [1] with their defaults here.

    // Steps 2 to 4: a fresh log each run, opened on first write.
    const QString logPath = programPath(QStringLiteral("VX_Viewer.log"));
    if (QFile::exists(logPath))
        QFile::remove(logPath);
    m_statusTable = new CStatusTable(CStatusTable::Program::Viewer);
    m_log = new LogFile(logPath);

    // Steps 5 and 6: the two settings stores, dumped to the log.
    m_settings = SettingsFile::openWithProfile(programPath(QStringLiteral("../VX.cfg"))).release();
    m_log->write(m_settings->dump());
    m_ldvSettings = new SettingsFile(programPath(QStringLiteral("VX_LDV.cfg")));
    m_log->write(m_ldvSettings->dump());

    // Step 7.
    m_mapMode = m_settings->mapMode();

    // Step 8.
    m_translators = new ProgramTranslator(m_programDir, {QStringLiteral("VX_Viewer_"), QStringLiteral("qt_")}, this);
    connect(m_translators, &ProgramTranslator::errorLine, this, &CApplication::writeErrorLog);
    connect(m_translators, &ProgramTranslator::debugLine, this, qOverload<const QString &>(&CApplication::writeDebugLog));
    setUpLanguage();

    // Step 9.
    m_mapByWheel = m_settings->mapByWheel();

    readCommandLine();      // step 10
    registerResources();    // step 11

    // Step 12: the processing library name list holds "Focusgram" for processing type 0.
    // TODO(processing libraries): m_processingLibs[0] = new CProcessingLib(...) once the
    // processing-library binding joins the program; slots 1 and 2 stay null.

    setUpBoard(environment.boardLibrary);  // step 13

    // Step 14. TODO(archives): makeGprxTempDir() once the archive handling joins the program.

    placeJpegPlugin();      // step 15
}

CApplication::~CApplication()
{
    // TODO(gain profiles): saveGainProfile() first, while the radargram is still held.
    if (m_file)
        m_file->close();
    m_file.reset();
    releaseSampleBuffers();
    for (std::vector<float> &snapshot : m_undoData)
        std::vector<float>().swap(snapshot);
    std::vector<GprTraceHeader>().swap(m_traceHeaders);

    // Settings changed during the run reach "VX.cfg"; "VX_LDV.cfg" is written by its dialogs only.
    if (!m_settings->save())
        m_log->write(QStringLiteral("ERROR: Settings file writing error: %1").arg(m_settings->filePath()));
    delete m_settings;
    m_settings = nullptr;
    delete m_ldvSettings;
    m_ldvSettings = nullptr;
    delete m_log;
    m_log = nullptr;
    delete m_statusTable;
    m_statusTable = nullptr;

    // TODO(processing libraries): delete the objects in m_processingLibs.
    delete m_translators;
    m_translators = nullptr;
    delete m_boardKeys;
    m_boardKeys = nullptr;
}

bool CApplication::versionRequested(int argc, char **argv)
{
    for (int i = 0; i < argc; ++i)
        if (argv[i] && qstrcmp(argv[i], "-v") == 0)
            return true;
    return false;
}

QString CApplication::versionLine()
{
    return QStringLiteral("VX_Viewer.exe version %1 build %2\n").arg(QLatin1String(kVersion), QLatin1String(__DATE__));
}

QString CApplication::programPath(const QString &name) const
{
    return m_programDir + QDir::separator() + name;
}

void CApplication::setUpLanguage()
{
    namespace K = SettingsKeys;
    if (m_settings->language().isEmpty()) {
        const QString language = QLocale::system().name().split(QLatin1Char('_')).first();
        writeInfoLog(QStringLiteral("Set language: %1").arg(language));
        m_settings->setValue(QLatin1String(K::Language), language);
        if (!m_settings->save())
            writeErrorLog(QStringLiteral("Settings file writing error: %1").arg(m_settings->filePath()));
    }
    setLanguage(m_settings->language());
}

void CApplication::readCommandLine()
{
    const QStringList args = QCoreApplication::arguments();
    if (args.size() > 1) {
        m_startFile = args.at(1);
        writeDebugLog(QStringLiteral("File to view from command line %1").arg(m_startFile));
    }
    for (const QString &arg : args) {
        if (!arg.startsWith(QLatin1String("-mapmode=")))
            continue;
        const QStringList parts = arg.split(QLatin1Char('='));
        bool ok = false;
        const int mode = parts.size() == 2 ? parts.at(1).toInt(&ok, 10) : -1;
        if (ok && mode >= 0 && mode <= 2) {
            m_mapMode = mode;
            writeDebugLog(QStringLiteral("Map mode from command line %1").arg(mode));
        } else {
            writeErrorLog(QStringLiteral("Incorrect map mode in command line %1").arg(arg));
        }
    }
}

void CApplication::registerResources()
{
    if (QResource::registerResource(programPath(QStringLiteral("VX_Viewer.rcc"))))
        writeDebugLog(QStringLiteral("Resource file has been registered"));
    else
        writeErrorLog(QStringLiteral("Resource file has been found"));
    if (QResource::registerResource(programPath(QStringLiteral("../VX_Main.rcc"))))
        writeDebugLog(QStringLiteral("Resource main file has been registered"));
    else
        writeErrorLog(QStringLiteral("Resource main file has been found"));
}

void CApplication::setUpBoard(const QString &library)
{
    m_boardKeys = new BoardKeys(std::make_unique<SusiBoard>(library));
    connect(m_boardKeys, &BoardKeys::indicator, this, &CApplication::susiIndicatorSignal);
    connect(m_boardKeys, &BoardKeys::errorLine, this, &CApplication::writeErrorLog);
    connect(m_boardKeys, &BoardKeys::debugLine, this, qOverload<const QString &>(&CApplication::writeDebugLog));
    m_boardKeys->initialize();
}

void CApplication::placeJpegPlugin()
{
    // The JPEG image-format plug-in matching this build is put in place on every start.
    const QString folder = programPath(QStringLiteral("imageformats")) + QDir::separator();
    const QString destination = folder + QStringLiteral("libqjpeg.so");
    const QString source = folder + QStringLiteral("libqjpeg_64.so");
    if (!QFile::exists(source)) {
        writeDebugLog(QStringLiteral("File doesn't exists: %1").arg(source));
        return;
    }
    if (QFile::exists(destination)) {
        if (QFile::remove(destination))
            writeDebugLog(QStringLiteral("File has been removed: %1").arg(destination));
        else
            writeErrorLog(QStringLiteral("Cannot remove file: %1").arg(destination));
    } else {
        writeDebugLog(QStringLiteral("File doesn't exists: %1").arg(destination));
    }
    if (QFile::copy(source, destination))
        writeDebugLog(QStringLiteral("File has been copied: %1->%2").arg(source, destination));
    else
        writeErrorLog(QStringLiteral("File copying error: %1->%2").arg(source, destination));
}

QTranslator *CApplication::translator() const
{
    return m_translators ? m_translators->translator(0) : nullptr;
}

QTranslator *CApplication::qtTranslator() const
{
    return m_translators ? m_translators->translator(1) : nullptr;
}

void CApplication::brightnessUp()
{
    m_boardKeys->brightnessUp();
}

void CApplication::brightnessDown()
{
    m_boardKeys->brightnessDown();
}

void CApplication::toggleGPIO(int pin)
{
    m_boardKeys->toggleGPIO(pin);
}

bool CApplication::susiReady() const
{
    return m_boardKeys && m_boardKeys->isReady();
}

int CApplication::brightness() const
{
    return m_boardKeys ? m_boardKeys->brightness() : 0;
}

quint64 CApplication::freeMemory()
{
    const MemoryStatus::Snapshot s = m_memoryStatus.read();
    writeDebugLog(QStringLiteral("Physical memory free: %1").arg(s.availablePhysical));
    writeDebugLog(QStringLiteral("Virtual memory free: %1").arg(s.availableVirtual));
    writeDebugLog(QStringLiteral("Available page file: %1").arg(s.availablePageFile));
    const quint64 free = MemoryStatus::usable(s);
    writeDebugLog(QStringLiteral("Memory free: %1").arg(free));
    return free;
}

QDateTime CApplication::fileTimeToDateTime(quint32 low, quint32 high)
{
    const quint64 ticks = FileTime::fromHalves(qint32(low), qint32(high));
    // Beyond 2^63 ticks a FILETIME names no date.
    const bool convertible = ticks < (quint64(1) << 63);
    const QDateTime fields = convertible ? FileTime::toDateTime(ticks, Qt::UTC) : QDateTime();
    const QDateTime result = convertible ? QDateTime(fields.date(), fields.time(), Qt::LocalTime) : QDateTime();
    if (!result.isValid()) {
        const QDate d = fields.date();
        const QTime t = fields.time();
        writeDebugLog(QStringLiteral("Incorrect date and time - conversion error"));
        writeDebugLog(QStringLiteral("FILETIME conversion %1:%2").arg(high).arg(low));
        writeDebugLog(QStringLiteral("SYSTEMTIME %1.%2.%3 %4:%5:%6.%7")
                          .arg(d.isValid() ? d.year() : 0)
                          .arg(d.isValid() ? d.month() : 0)
                          .arg(d.isValid() ? d.day() : 0)
                          .arg(t.isValid() ? t.hour() : 0)
                          .arg(t.isValid() ? t.minute() : 0)
                          .arg(t.isValid() ? t.second() : 0)
                          .arg(t.isValid() ? t.msec() : 0));
    }
    return result;
}

void CApplication::dateTimeToFileTime(const QDateTime &dateTime, quint64 &fileTime) const
{
    fileTime = FileTime::fromDateTime(dateTime);
}

void CApplication::setLanguage(const QString &language)
{
    m_translators->setLanguage(language);
}

int CApplication::languageId() const
{
    const QString language = m_settings->language();
    if (language == QLatin1String("ru"))
        return 1049;
    if (language == QLatin1String("zh"))
        return 2052;
    return 1033;
}

QString CApplication::dataStorageDir() const
{
    const QString dataPath = m_settings->dataPath();
    const QString base = dataPath.isEmpty() ? m_programDir : dataPath;
    return base + QDir::separator() + QStringLiteral("DataStorage") + QDir::separator();
}

QString CApplication::antennaName(int channel) const
{
    if (channel == 1)
        return GprText::decode(m_header.antennaName);
    const AntennaTypeRow *row = m_abTypes.row(m_antennaType);
    return row ? QCoreApplication::translate("CABTypes", row->name) : QString();
}

void CApplication::writeErrorLog(const QString &text)
{
    m_log->write(QStringLiteral("ERROR: %1").arg(text));
}

void CApplication::writeDebugLog(const QString &text, int)
{
    if (m_settings && m_settings->debugLog())
        m_log->write(text);
}

void CApplication::writeDebugLog(const QString &text)
{
    writeDebugLog(text, 0);
}

void CApplication::writeInfoLog(const QString &text)
{
    m_log->write(text);
}
