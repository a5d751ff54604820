#include "scanapplication.h"

#include "cameracontrol.h"
#include "soundrecorder.h"
#include "companionnames.h"

#include "abchannel.h"
#include "boardkeys.h"
#include "devpoller.h"
#include "filetime.h"
#include "gpr2writer.h"
#include "gainprofile.h"
#include "logfile.h"
#include "replacingfile.h"
#include "savejournal.h"
#include "platformhelpers.h"
#include "pollingthread.h"
#include "powerstatus.h"
#include "programtranslator.h"
#include "settingsfile.h"
#include "settingssavenotice.h"
#include "settingskeys.h"
#include "statustable.h"
#include "susiboard.h"
#include "usbports.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QMutexLocker>
#include <QNetworkInterface>
#include <QProcess>
#include <QRegularExpression>
#include <QResource>
#include <QTextStream>
#include <QThread>
#include <QtMath>
#include <QTimer>
#include <QWheelEvent>

#include <cstring>
#include <iterator>
#include <thread>

#include <unistd.h>

namespace {

constexpr char kVersion[] = "2.29.03";
constexpr int kArpToolTimeoutMs = 10000;
// The debug module of the datagram dumps.
constexpr int kDumpModule = 64;

// The prefix option's value: the part after "=", only when splitting gives exactly two parts.
bool optionValue(const QString &argument, QString *value)
{
    const QStringList parts = argument.split(QLatin1Char('='));
    if (parts.size() != 2)
        return false;
    *value = parts.at(1);
    return true;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Command line

ScanCommandLine ScanCommandLine::parse(const QStringList &arguments, int channels, int mapMode,
                                       const std::function<void(const QString &)> &debug,
                                       const std::function<void(const QString &)> &error)
{
    ScanCommandLine line;
    line.channels = channels;
    line.mapMode = mapMode;
    for (const QString &arg : arguments) {
        const QString trimmed = arg.trimmed();
        QString value;
        if (trimmed == QLatin1String("-ti"))
            line.tiPresent = true;
        if (trimmed == QLatin1String("-gpsonbu")) {
            debug(QStringLiteral("GPS on BU flag detected"));
            line.gpsOnControlUnit = true;
        }
        if (trimmed == QLatin1String("-zur3"))
            line.zur3 = true;
        if (arg.startsWith(QLatin1String("-BTPport="))) {
            if (optionValue(arg, &value)) {
                line.navPortName = value;
                debug(QStringLiteral("BTP port name from command line: %1").arg(value));
            } else {
                error(QStringLiteral("Incorrect BTP port in command line %1").arg(arg));
            }
        }
        if (arg.startsWith(QLatin1String("-dp="))) {
            bool ok = false;
            if (optionValue(arg, &value)) {
                line.odometerMask = value.toUInt(&ok, 16);
                if (!ok)
                    line.odometerMask = 0;
                debug(QStringLiteral("ZUR-3 disp sensor mask from command line: %1").arg(line.odometerMask, 0, 16));
            }
            if (!ok)
                error(QStringLiteral("Incorrect ZUR-3 disp sensor mask in command line %1").arg(arg));
        }
        if (arg.startsWith(QLatin1String("-nt="))) {
            bool ok = optionValue(arg, &value);
            double numbers[3] = {0, 0, 0};
            if (ok) {
                const QStringList parts = value.split(QLatin1Char(';'));
                ok = parts.size() == 3;
                for (int i = 0; ok && i < 3; ++i)
                    numbers[i] = parts.at(i).toDouble(&ok);
            }
            if (ok) {
                line.latitude = numbers[0];
                line.longitude = numbers[1];
                line.course = numbers[2];
                line.startPointGiven = true;
                debug(QStringLiteral("NT from command line %1 %2 %3").arg(numbers[0]).arg(numbers[1]).arg(numbers[2]));
            } else {
                error(QStringLiteral("Incorrect NT in command line %1").arg(arg));
            }
        }
        if (arg.startsWith(QLatin1String("-channels="))) {
            bool ok = optionValue(arg, &value);
            const int n = ok ? value.toInt(&ok, 10) : 0;
            if (ok && (n == 1 || n == 2)) {
                line.channels = n;
                debug(QStringLiteral("Channels from command line %1").arg(n));
            } else {
                error(QStringLiteral("Incorrect channels in command line %1").arg(arg));
            }
        }
        if (arg.startsWith(QLatin1String("-mapmode="))) {
            bool ok = optionValue(arg, &value);
            const int mode = ok ? value.toInt(&ok, 10) : -1;
            if (ok && mode >= 0 && mode <= 2) {
                line.mapMode = mode;
                debug(QStringLiteral("Map mode from command line %1").arg(mode));
            } else {
                error(QStringLiteral("Incorrect map mode in command line %1").arg(arg));
            }
        }
        if (arg == QLatin1String("-s"))
            line.simulator = true;
    }
    return line;
}

// ---------------------------------------------------------------------------------------------
// Pure rules

QList<int> CApplication::parseAccLevels(const QString &text, const std::function<void(const QString &)> &debug,
                                        const std::function<void(const QString &)> &error)
{
    const QStringList parts = text.split(QLatin1Char(':'));
    if (parts.size() != 5) {
        error(QStringLiteral("Incorrect acc level bounds: %1").arg(text));
        return {};
    }
    QList<int> bounds;
    for (const QString &part : parts) {
        bool ok = false;
        const int bound = part.toInt(&ok, 10);
        if (!ok) {
            error(QStringLiteral("Acc level bounds loading error: %1").arg(text));
            return {};
        }
        bounds.append(bound);
    }
    debug(QStringLiteral("Acc level bounds loaded: %1").arg(parts.join(QLatin1Char('-'))));
    return bounds;
}

bool CApplication::debugLineWanted(bool debugLog, int mask, int module)
{
    return debugLog && (module == 0 || (module & mask) != 0);
}

int CApplication::batteryLevel(int percent)
{
    return percent == PowerStatus::kUnknown ? 5 : percent / 17;
}

int CApplication::timeRangeOf(int tall, int tallStep, int samples)
{
    return tall * tallStep * ((samples - 1) / 256 + 1);
}

QString CApplication::prefixedBaseName(const QString &prefix, int counter)
{
    return QStringLiteral("%1_%2").arg(prefix).arg(counter, 3, 10, QLatin1Char('0'));
}

int CApplication::fileCounterFor(const QString &dataFolder, const QString &prefix)
{
    int counter = 1;
    const QStringList names = QDir(dataFolder).entryList({prefix + QStringLiteral("_*")},
                                                         QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
    for (auto it = names.crbegin(); it != names.crend(); ++it) {
        const QStringList parts = it->split(QLatin1Char('_'));
        if (parts.size() < 2)
            continue;
        bool ok = false;
        const int n = parts.last().toInt(&ok, 10);
        if (ok) {
            counter = n + 1;
            break;
        }
    }
    while (QFileInfo::exists(dataFolder + QLatin1Char('/') + prefixedBaseName(prefix, counter)))
        ++counter;
    return counter;
}

int CApplication::effectiveViewMode(int channelsInUse, int channelsSetting, int viewMode)
{
    const int n = channelsInUse > 0 ? channelsInUse : channelsSetting;
    return n <= 1 ? 1 : viewMode;
}

// ---------------------------------------------------------------------------------------------
// Start-up

CApplication::CApplication(int &argc, char **argv)
    : CApplication(argc, argv, Environment())
{
}

CApplication::CApplication(int &argc, char **argv, const Environment &environment)
    : QApplication(argc, argv)
    , m_programDir(environment.programDir.isEmpty() ? QCoreApplication::applicationDirPath() : environment.programDir)
    , m_powerSupplyRoot(environment.powerSupplyRoot)
    , m_radarPort(environment.radarPort)
    , m_pollerPort(environment.pollerPort)
{
    // Step 1: members; a default gain profile per channel.
    m_gainProfiles[0] = new CGainProfile;
    m_gainProfiles[1] = new CGainProfile;

    // Step 2: wheel events of every object pass through here.
    installEventFilter(this);

    // Steps 3 and 4: a fresh log, and no rolled-over one from an earlier run.
    const QString logPath = programPath(QStringLiteral("VX_Scan.log"));
    if (QFile::exists(logPath))
        QFile::remove(logPath);
    if (QFile::exists(logPath + QLatin1Char('1')))
        QFile::remove(logPath + QLatin1Char('1'));
    m_log = new LogFile(logPath);
    logLine(QStringLiteral("VX_Scan.exe started (build %1)").arg(QLatin1String(__DATE__)));

    // Before the first save (the language, at start).
    m_settingsNotice = new SettingsSaveNotice(this);

    // Steps 5 to 7.
    m_settings = SettingsFile::openWithProfile(programPath(QStringLiteral("../VX.cfg"))).release();
    // The launcher and the viewer save "VX.cfg" while a recording runs: only the keys changed
    // here are written back.
    m_settings->setSaveChangedKeysOnly(true);
    logLine(m_settings->dump());
    m_mapSettings = new SettingsFile(programPath(QStringLiteral("../VX_Map.cfg")));
    logLine(m_mapSettings->dump());
    m_ldSettings = new SettingsFile(programPath(QStringLiteral("../VX_LD.cfg")));
    logLine(m_ldSettings->dump());

    // Step 8.
    m_debugLog = m_settings->debugLog();
    m_writeCsv = m_settings->writeCSV();
    m_channelsSetting = m_settings->channelsCount();
    m_channelsInUse = m_channelsSetting;
    m_writeModeNonZero = m_settings->writeMode() != 0;
    m_debugMask = m_settings->debugModulesMask();
    m_gpsType = m_settings->gpsType();
    m_dispSensorType = m_settings->dispSensorType();
    m_serialSettings.extGpsPortName = m_settings->extGpsPortName();
    m_serialSettings.extGpsSpeed = m_settings->extGpsSpeed().toInt();
    m_serialSettings.testGpsMoving = m_settings->testGpsMoving();
    m_serialSettings.mapByWheel = m_settings->mapByWheel();
    m_serialSettings.reverseRd = m_settings->reverseRD();
    m_serialSettings.defCalibrPars = m_settings->defCalibrPars();
    m_mapMode = 0;

    // Steps 9 and 10.
    m_translators = new ProgramTranslator(m_programDir, {QStringLiteral("VX_Scan_"), QStringLiteral("qt_")}, this);
    connect(m_translators, &ProgramTranslator::errorLine, this, [this](const QString &t) { writeErrorLog(t); });
    connect(m_translators, &ProgramTranslator::debugLine, this, [this](const QString &t) { writeDebugLog(t, 0); });
    setUpLanguage();

    // Step 11.
    m_accLevels = parseAccLevels(m_settings->accLevels(), [this](const QString &t) { writeDebugLog(t, 0); },
                                 [this](const QString &t) { writeErrorLog(t); });

    // Step 12.
    const ScanCommandLine line = ScanCommandLine::parse(
        QCoreApplication::arguments(), m_channelsInUse, m_mapMode, [this](const QString &t) { writeDebugLog(t, 0); },
        [this](const QString &t) { writeErrorLog(t); });
    m_tiPresent = line.tiPresent;
    m_gpsOnControlUnit = line.gpsOnControlUnit;
    m_zur3 = line.zur3;
    m_odometerMask = line.odometerMask;
    m_channelsInUse = line.channels;
    m_mapMode = line.mapMode;
    {
        QMutexLocker lock(&m_stateMutex);
        m_navPortName = line.navPortName;
        if (line.startPointGiven) {
            m_startPoint = StartPoint{line.latitude, line.longitude, line.course, true};
            m_startGiven = true;
        }
    }

    // Step 13.
    m_channelFlags[1] = m_channelsInUse >= 2 ? 0x400 : 0;

    // Step 14.
    clearArpCache();

    // Step 15.
    m_statusTable = new CStatusTable(CStatusTable::Program::Acquisition);
    m_writerMode1 = m_settings->writeMode() == 1;

    // Step 16: the voice-note thread.
    m_soundThread = new CSoundRecThread();
    connect(m_soundThread, &CSoundRecThread::setErrorLogMessage, this, &CApplication::writeErrorLog, Qt::QueuedConnection);
    connect(m_soundThread, &CSoundRecThread::setDebugLogMessage, this, &CApplication::writeDebugLog, Qt::QueuedConnection);
    // A note that has no file is lost: the operator is told, as of any file of the recording.
    connect(m_soundThread, &CSoundRecThread::noteNotCreated, this,
            [this](const QString &) { emit showErrorMessage(tr("Voice note file writing error")); }, Qt::QueuedConnection);
    m_soundThread->start();

    // Step 17: only the last level of the data folder is made.
    QDir().mkdir(dataFolder());
    removeFoldersOfKilledStarts();

    // Steps 18 and 19.
    m_unitCode = CABChannel::unitCodeFor(m_settings->dispSensorTypeEx(), m_odometerMask.load());
    m_liveFeed.setChannels(channelsCount());
    m_liveFeedWaker = new LiveFeedWaker(this);
    connect(m_liveFeedWaker, &LiveFeedWaker::woken, this, &CApplication::drainLiveFeed);
    m_liveFeed.setWake([waker = m_liveFeedWaker] { waker->wake(); });
    createChannels();
    m_recordStartTime = QDateTime::currentDateTime();

    // Step 20.
    if (m_settings->useFileNamePrefix()) {
        m_fileCounter = fileCounterFor(dataFolder(), m_settings->fileNamePrefix());
        writeDebugLog(QStringLiteral("File names start counter: %1").arg(m_fileCounter.load()), 0);
    }

    // The recording step's settings, read and checked once.
    m_runStart = QDateTime::currentDateTime();
    m_testMove = m_settings->testMove();
    m_recordingSettings = RecordingSettings::read(*m_settings, m_zur3.load(), [this](const QString &t) { writeErrorLog(t); });
    m_recorder = new CTraceRecorder(m_recordingSettings, *this, m_zur3.load(), m_odometerMask.load());

    // Step 21.
    m_powerTimer = new QTimer(this);
    m_powerTimer->setInterval(kPowerIntervalMs);
    connect(m_powerTimer, &QTimer::timeout, this, &CApplication::powerTimerTimeout);
    // The count of an error that stopped repeating is written soon after, not with whatever
    // line comes next.
    connect(m_powerTimer, &QTimer::timeout, this, [this] {
        QMutexLocker lock(&m_logMutex);
        if (m_log)
            m_log->writeDueCounts();
    });
    m_soundStopTimer = new QTimer(this);
    m_soundStopTimer->setSingleShot(true);
    connect(m_soundStopTimer, &QTimer::timeout, this, &CApplication::soundStopTimerTimeout);
    m_dirsDeleteTimer = new QTimer(this);
    m_dirsDeleteTimer->setSingleShot(true);
    connect(m_dirsDeleteTimer, &QTimer::timeout, this, &CApplication::dirsDeleteTimerTimeout);
    m_powerTimer->start();
    // The windows are taken down after the event loop has ended and before shutDown(): the
    // polling thread stops taking traces meanwhile.
    connect(this, &QCoreApplication::aboutToQuit, this, [this] {
        endRecordingRequests();
    });

    // Step 22.
    m_radarAddress = line.simulator ? QStringLiteral("127.0.0.1") : m_settings->radarIp();

    // Step 23, the map windows' text table, belongs to the map windows.

    // Step 24.
    QCoreApplication::addLibraryPath(m_programDir);
    writeDebugLog(QCoreApplication::libraryPaths().join(QLatin1Char(';')), 0);

    // Step 25.
    writeDebugLog(QStringLiteral("Main thread ID: %1 (%2)")
                      .arg(quint64(quintptr(QThread::currentThreadId())))
                      .arg(qint64(qintptr(QCoreApplication::instance()->thread()))),
                  0);

    loadGainProfiles();  // step 26
    QTimer::singleShot(kPollingStartDelayMs, this, &CApplication::startSoundServer);  // step 27
    registerResources();  // steps 28 and 29
    setUpBoard(environment.boardLibrary);  // step 30
}

CApplication::~CApplication()
{
    shutDown();
}

void CApplication::endRecordingRequests()
{
    // A polling thread finishing a full file as the end is asked begins no further one: the
    // recording is over, as after the stop key.
    m_recording.store(false);
    if (m_pollingThread)
        m_pollingThread->requestStop();
    if (!m_endRequested) {
        m_endRequested = true;
        writeInfoLog(QStringLiteral("The end was asked: no further trace is recorded"));
    }
}

void CApplication::shutDown()
{
    if (m_shutDown)
        return;
    m_shutDown = true;
    // The recording takes no further trace before anything else is done: an end asked for acts
    // at once, however far the polling thread fell behind the unit.
    endRecordingRequests();
    if (m_pollingThread) {
        // The poller's destructor, on its own thread, says goodbye to the radar unit.
        m_pollingThread->wait();
        delete m_pollingThread;
        m_pollingThread = nullptr;
    }
    if (!m_settings->save())
        writeErrorLog(QStringLiteral("Settings file writing error: %1 (%2)").arg(m_settings->filePath(), m_settings->saveError()));
    saveGainProfiles();
    delete m_powerTimer;
    m_powerTimer = nullptr;
    delete m_soundStopTimer;
    m_soundStopTimer = nullptr;
    // Ends the thread; a running note is closed with its final header.
    delete m_soundThread;
    m_soundThread = nullptr;
    delete m_dirsDeleteTimer;
    m_dirsDeleteTimer = nullptr;
    closeFile();
    closeGpsFile();
    delete m_layerFiles;
    m_layerFiles = nullptr;
    // The scan window stops the photo camera when it closes; a run that ends any other way
    // must not leave the library's frame thread reading while the process unwinds.
    if (m_camera)
        m_camera->stopPhotoCamera();
    delete m_camera;
    m_camera = nullptr;
    delete m_cameraLibrary;
    m_cameraLibrary = nullptr;
    delete m_recorder;
    m_recorder = nullptr;
    for (CGainProfile *&profile : m_gainProfiles) {
        delete profile;
        profile = nullptr;
    }
    for (CABChannel *&c : m_channels) {
        delete c;
        c = nullptr;
    }
    delete m_boardKeys;
    m_boardKeys = nullptr;
    delete m_translators;
    m_translators = nullptr;
    delete m_statusTable;
    m_statusTable = nullptr;
    delete m_settings;
    m_settings = nullptr;
    delete m_mapSettings;
    m_mapSettings = nullptr;
    delete m_ldSettings;
    m_ldSettings = nullptr;
    {
        QMutexLocker lock(&m_logMutex);
        delete m_log;
        m_log = nullptr;
    }
}

bool CApplication::versionRequested(int argc, char **argv)
{
    return versionOptionGiven(argc, argv);
}

QString CApplication::versionLine()
{
    return QStringLiteral("VX_Scan.exe version %1 build %2\n").arg(QLatin1String(kVersion), QLatin1String(__DATE__));
}

QString CApplication::programPath(const QString &name) const
{
    return m_programDir + QDir::separator() + name;
}

QString CApplication::dataFolder() const
{
    const QString path = m_settings->dataPath();
    return path.isEmpty() ? programPath(QStringLiteral("DataStorage")) : path;
}

void CApplication::setUpLanguage()
{
    if (m_settings->language().isEmpty()) {
        const QString language = ProgramTranslator::systemLanguage();
        logLine(QStringLiteral("Set language: %1").arg(language));
        m_settings->setValue(QLatin1String(SettingsKeys::Language), language);
        if (!m_settings->save())
            writeErrorLog(QStringLiteral("Settings file writing error: %1 (%2)").arg(m_settings->filePath(), m_settings->saveError()));
    }
    loadTranslators(m_settings->language());
}

void CApplication::createChannels()
{
    const bool dump = (m_debugMask & kDumpModule) != 0;
    for (int n = 1; n <= 2; ++n) {
        auto *c = new CABChannel(m_settings->samplesNum(), m_settings->debugLog(), m_unitCode);
        // The log is written under its own lock from any thread: a line per datagram must not
        // queue up behind the window.
        const auto direct = Qt::DirectConnection;
        connect(c, &CABChannel::writeInfoLog, this, &CApplication::writeInfoLog, direct);
        connect(c, &CABChannel::writeDebugLog, this, [this](const QString &t, int module) { writeDebugLog(t, module); }, direct);
        connect(c, &CABChannel::writeErrorLog, this, [this](const QString &t) { writeErrorLog(t); }, direct);
        // On the polling thread, where the channel parses: the slot only stores and hands over.
        connect(c, &CABChannel::newUdpData, this, &CApplication::newUdpDataSlot, Qt::DirectConnection);
        c->setChannelNumbers(n, n + 1);
        c->setTallStep(m_settings->tallStep(n));
        c->setPqAdd(m_settings->pqAdd());
        if (!dump)
            c->setDumpDatagrams(false);
        m_channels[n - 1] = c;
    }
}

void CApplication::registerResources()
{
    if (QResource::registerResource(programPath(QStringLiteral("VX_Scan.rcc"))))
        writeDebugLog(QStringLiteral("Resource file has been registered"), 0);
    else
        writeErrorLog(QStringLiteral("Resource file has not been found"));
    if (QResource::registerResource(programPath(QStringLiteral("../VX_Main.rcc"))))
        writeDebugLog(QStringLiteral("Resource main file has been registered"), 0);
    else
        writeErrorLog(QStringLiteral("Resource main file has not been found"));
}

void CApplication::setUpBoard(const QString &library)
{
    m_boardKeys = new BoardKeys(std::make_unique<SusiBoard>(library));
    // Pin 0 marks recording start and stop and is not announced.
    connect(m_boardKeys, &BoardKeys::indicator, this, [this](int code) {
        if (!m_silentIndicator)
            emit susiIndicatorSignal(code);
    });
    connect(m_boardKeys, &BoardKeys::errorLine, this, [this](const QString &t) { writeErrorLog(t); });
    connect(m_boardKeys, &BoardKeys::debugLine, this, [this](const QString &t) { writeDebugLog(t, 0); });
    if (!m_boardKeys->initialize())
        return;
    if (m_boardKeys->board()->setGpioLevel(0, 0, 0) != SusiBoard::kSuccess)
        writeErrorLog(QStringLiteral("GPIO set level error for pin 0, value 0"));
    else
        writeDebugLog(QStringLiteral("GPIO level is set to 0 for pin 0"), 0);
}

// ---------------------------------------------------------------------------------------------
// Log

void CApplication::logLine(const QString &text)
{
    QMutexLocker lock(&m_logMutex);
    if (m_log)
        m_log->write(text);
}

void CApplication::writeErrorLog(const QString &text)
{
    // A device that stops answering brings the same error twice a second for as long as it is
    // silent: each error is written at once, its repeats counted for a minute at a time.
    QMutexLocker lock(&m_logMutex);
    if (m_log)
        m_log->writeRepeatable(QStringLiteral("ERROR: %1").arg(text));
}

void CApplication::writeDebugLog(const QString &text, int module)
{
    if (!debugLogEnabled(module))
        return;
    // The modules of the polling, the recording and the layer tracking write debug lines and
    // dumps for every datagram and every trace, megabytes a second: a few of each kind a second
    // show the cycle, counts say how many more there were, and a line of a kind that comes
    // seldom is always written. General lines (module 0) follow the operator and are all kept.
    QMutexLocker lock(&m_logMutex);
    if (!m_log)
        return;
    if (module == 0)
        m_log->write(text);
    else
        m_log->writeFrequent(text, module == kDumpModule ? QStringLiteral("datagram dump") : QString());
}

void CApplication::writeInfoLog(const QString &text)
{
    logLine(text);
}

bool CApplication::debugLogEnabled(int module) const
{
    return debugLineWanted(m_debugLog.load(), m_debugMask, module);
}

// ---------------------------------------------------------------------------------------------
// Services

void CApplication::clearArpCache()
{
    // The flush runs on a thread of its own that ends with it. Qt starts a child process with
    // clone(CLONE_VM | CLONE_VFORK): until it executes the program, the child runs in this
    // process's memory with the calling thread's thread-local state, the thread sanitizer's
    // record of that thread among it, and leaves that record such that the sanitizer no longer
    // sees the thread's later locks (the window thread's live-feed lock went unseen, and every
    // access it guards looked like a race). A thread that ends here takes that with it.
    std::thread flush([this] { clearArpCacheOnThisThread(); });
    flush.join();
}

void CApplication::clearArpCacheOnThisThread()
{
    const QList<QNetworkInterface> adapters = QNetworkInterface::allInterfaces();
    if (adapters.isEmpty()) {
        writeErrorLog(QStringLiteral("Cannot obtain a list of adapters"));
        return;
    }
    for (const QNetworkInterface &adapter : adapters) {
        // The interface name goes in as one argument: no shell ever sees it.
        QProcess ip;
        ip.setProcessChannelMode(QProcess::MergedChannels);
        ip.start(QStringLiteral("ip"), {QStringLiteral("neigh"), QStringLiteral("flush"), QStringLiteral("dev"), adapter.name()});
        const bool done = ip.waitForStarted(kArpToolTimeoutMs) && ip.waitForFinished(kArpToolTimeoutMs);
        if (!done)
            ip.kill();
        if (done && ip.exitStatus() == QProcess::NormalExit && ip.exitCode() == 0) {
            logLine(QStringLiteral("ARP has been cleared for adapter [%1]").arg(adapter.humanReadableName()));
        } else {
            const QString reason = done ? QString::fromLocal8Bit(ip.readAll()).trimmed() : ip.errorString();
            writeErrorLog(QStringLiteral("ARP clearing error [%1] %2").arg(adapter.name(), reason).trimmed());
        }
    }
}

CABChannel *CApplication::channel(int number)
{
    return validChannel(number) ? m_channels[number - 1] : nullptr;
}

int CApplication::channelsCount() const
{
    return effectiveChannelsCount(m_channelsInUse, m_channelsSetting);
}

int CApplication::effectiveChannelsCount(int channelsInUse, int channelsSetting)
{
    if (channelsInUse > 0)
        return channelsInUse;
    if (channelsSetting > 0)
        return channelsSetting;
    return 1;
}

int CApplication::channelTimeRange(int channel)
{
    CABChannel *c = this->channel(channel);
    return c ? timeRangeOf(c->tall(), c->tallStep(), c->samples()) : 0;
}

int CApplication::channelSamples(int channel)
{
    CABChannel *c = this->channel(channel);
    return c ? c->samples() : 0;
}

QString CApplication::channelAntennaName(int channel)
{
    CABChannel *c = this->channel(channel);
    if (!c || c->antennaType() == 0)
        return QString();
    const AntennaTypeRow *row = m_abTypes.row(c->antennaType());
    return row ? QCoreApplication::translate("CABTypes", row->name) : QString();
}

QString CApplication::palettePath(const QString &fileName) const
{
    return QStringLiteral("Palettes") + QDir::separator() + fileName;
}

QDateTime CApplication::fileTimeToDateTime(quint64 fileTime)
{
    const QDateTime result = FileTime::toDateTime(fileTime, Qt::LocalTime);
    if (!result.isValid()) {
        writeDebugLog(QStringLiteral("Incorrect date and time - conversion error"), 0);
        writeDebugLog(QStringLiteral("FILETIME conversion %1:%2").arg(quint32(fileTime >> 32)).arg(quint32(fileTime)), 0);
        const QDate d = result.date();
        const QTime t = result.time();
        writeDebugLog(QStringLiteral("SYSTEMTIME %1.%2.%3 %4:%5:%6.%7")
                          .arg(d.year()).arg(d.month()).arg(d.day())
                          .arg(t.hour()).arg(t.minute()).arg(t.second()).arg(t.msec()),
                      0);
    }
    return result;
}

void CApplication::dateTimeToFileTime(const QDateTime &dateTime, quint64 &fileTime) const
{
    fileTime = FileTime::fromDateTime(dateTime);
}

void CApplication::decrementTracesCount()
{
    m_recordsTakenBack.store(true);
    const int count = m_tracesInFile.fetch_sub(1) - 1;
    if (count >= 0 && count % 50 == 0)
        emit setTracesCount(count);
}

bool CApplication::openGpsFile(const QString &path)
{
    closeGpsFile();
    auto *file = new QFile(path);
    if (!file->open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        delete file;
        return false;
    }
    m_gpsFile = file;
    m_gpsStream = new QTextStream(m_gpsFile);
    m_gpsSync = RecordingSync::add(file->handle());
    return true;
}

void CApplication::writeGpsLine(const QString &line)
{
    if (!m_gpsFile || !m_gpsFile->isOpen())
        return;
    *m_gpsStream << line << "\r\n";
    m_gpsStream->flush();
    if (m_gpsStream->status() != QTextStream::Ok || !m_gpsFile->flush()) {
        writeErrorLog(QStringLiteral("GPS file write error error %1: %2").arg(line, m_gpsFile->errorString()));
        emit showErrorMessage(tr("GPS file writing error"));
        // Once per file: the track takes no further line rather than a message per position.
        closeGpsFile();
    }
}

void CApplication::closeGpsFile()
{
    if (!m_gpsFile)
        return;
    // A periodic flush that failed may have lost positions, whatever a later flush says.
    if (m_gpsSync && m_gpsSync->error() != 0) {
        writeErrorLog(QStringLiteral("GPS file %1: its positions could not be flushed to the disk, a power loss may take part "
                                     "of them: %2")
                          .arg(m_gpsFile->fileName(), QString::fromLocal8Bit(std::strerror(m_gpsSync->error()))));
        emit showErrorMessage(tr("GPS file writing error"));
    }
    m_gpsSync.reset();
    m_gpsFile->close();
    delete m_gpsStream;
    m_gpsStream = nullptr;
    delete m_gpsFile;
    m_gpsFile = nullptr;
    writeDebugLog(QStringLiteral("GPS file has been closed"), 0);
}

void CApplication::powerTimerTimeout()
{
    PowerStatus power = m_powerSupplyRoot.isEmpty() ? PowerStatus() : PowerStatus(m_powerSupplyRoot);
    power.read();
    const int percent = power.batteryLifePercent();
    m_statusTable->setValue(8, QString::number(batteryLevel(percent)));
    m_statusTable->setValue(19, QString::number(percent));
    m_statusTable->setValue(18, QString::number(power.acLineStatus()));
}

void CApplication::soundStopTimerTimeout()
{
    if (m_soundThread)
        m_soundThread->stopRecording();
    m_statusTable->setValue(20, QStringLiteral("0"));
}

void CApplication::dirsDeleteTimerTimeout()
{
    for (auto it = m_pendingFolders.begin(); it != m_pendingFolders.end(); ++it) {
        QDir dir(*it);
        if (!dir.entryList({QStringLiteral("*")}, QDir::Files | QDir::Hidden | QDir::System, QDir::Unsorted).isEmpty())
            continue;
        writeDebugLog(QStringLiteral("Try to delete directory: %1").arg(*it), 0);
        if (QDir().rmdir(*it)) {
            writeDebugLog(QStringLiteral("Directory has been deleted"), 0);
            m_pendingFolders.erase(it);
            break;
        }
        writeDebugLog(QStringLiteral("Directory deletion error"), 0);
    }
    if (!m_pendingFolders.isEmpty() && m_dirsDeleteTimer)
        m_dirsDeleteTimer->start(1000);
}

void CApplication::startSoundServer()
{
    QString port = navPortName();
    if (port.isEmpty()) {
        // "Ports.txt" lies in the suite's root folder, the parent of the program folder.
        port = findUsbComPortIn(false, programPath(QStringLiteral("..")), PortLookupLog{[this](const QString &t) { writeInfoLog(t); },
                                                          [this](const QString &t) { writeErrorLog(t); }});
        QMutexLocker lock(&m_stateMutex);
        m_navPortName = port;
    }
    if (m_pollingThread)
        return;
    m_pollingThread = new CPollingThread(m_radarAddress, m_radarPort, port, *this, m_pollerPort);
    const auto direct = Qt::DirectConnection;
    connect(m_pollingThread, &CPollingThread::setErrorLogMessage, this, [this](const QString &t) { writeErrorLog(t); }, direct);
    connect(m_pollingThread, &CPollingThread::setDebugLogMessage, this,
            [this](const QString &t, int module) { writeDebugLog(t, module); }, direct);
    connect(m_pollingThread, &CPollingThread::setInfoLogMessage, this, &CApplication::writeInfoLog, direct);
    // Traces, locator data and the distance reach the window through the live feed, which the
    // recording step fills on the polling thread (emitTrace, emitTiData, emitDistance).
    connect(m_pollingThread, &CPollingThread::showErrorMessage, this, &CApplication::showErrorMessageSlot);
    m_pollingThread->moveToThread(m_pollingThread);
    m_pollingThread->start(QThread::InheritPriority);
}

QString CApplication::navPortName() const
{
    QMutexLocker lock(&m_stateMutex);
    return m_navPortName;
}

// ---------------------------------------------------------------------------------------------
// Translations, gain profiles, test movement, board

void CApplication::loadTranslators(const QString &language)
{
    m_translators->setLanguage(language);
}

QString CApplication::uiText(int index)
{
    static const char *const texts[] = {
        "?",
        QT_TRANSLATE_NOOP("CApplication", "Image file"),
        QT_TRANSLATE_NOOP("CApplication", "JPEG files (*.jpg)\nBMP files (*.bmp)"),
        QT_TRANSLATE_NOOP("CApplication", "Map preparing"),
        QT_TRANSLATE_NOOP("CApplication", "Preparing"),
        QT_TRANSLATE_NOOP("CApplication", "Save screenshot"),
        QT_TRANSLATE_NOOP("CApplication", "Screenshot"),
        QT_TRANSLATE_NOOP("CApplication", "Offline mode"),
        QT_TRANSLATE_NOOP("CApplication", "Online mode"),
        QT_TRANSLATE_NOOP("CApplication", "Network availability check..."),
        QT_TRANSLATE_NOOP("CApplication", "Map preparing"),
        QT_TRANSLATE_NOOP("CApplication", "Stop"),
        QT_TRANSLATE_NOOP("CApplication", "Remaining time:"),
    };
    if (index < 1 || index >= int(std::size(texts)))
        return QStringLiteral("?");
    return QCoreApplication::translate("CApplication", texts[index]);
}

QString CApplication::gainProfileFile(int channel) const
{
    return programPath(QStringLiteral("VX_Scan.%1.gp").arg(channel));
}

void CApplication::loadGainProfiles()
{
    for (int channel = 1; channel <= 2; ++channel) {
        const QString path = gainProfileFile(channel);
        if (!QFileInfo::exists(path) && !QFileInfo(path).isSymLink() && takeOverGainProfile(channel))
            continue;
        if (!QFile::exists(path)) {
            writeDebugLog(QStringLiteral("Gain profile is absent: %1").arg(path), 0);
        } else if (m_gainProfiles[channel - 1]->load(path)) {
            writeDebugLog(QStringLiteral("Gain profile loaded: %1").arg(path), 0);
        } else {
            writeErrorLog(QStringLiteral("Gain profile loading error: %1").arg(path));
        }
    }
}

bool CApplication::takeOverGainProfile(int channel)
{
    // Earlier versions kept the profiles in whatever folder the program was started from. Such a
    // file is read once, when there is none beside the program yet, and saved there at once, so
    // that every later start finds the same gain wherever it starts from; the old file stays.
    const QString path = gainProfileFile(channel);
    const QString old = QDir::current().absoluteFilePath(QFileInfo(path).fileName());
    const QFileInfo oldInfo(old);
    // Started from the program's own folder, the two names are one file, which does not exist.
    if (!oldInfo.isFile())
        return false;
    CGainProfile *profile = m_gainProfiles[channel - 1];
    if (!profile->load(old)) {
        writeErrorLog(QStringLiteral("Gain profile loading error: %1").arg(old));
        return false;
    }
    if (profile->save(path))
        writeInfoLog(QStringLiteral("Gain profile taken over from the working folder: %1 saved as %2").arg(old, path));
    else
        writeErrorLog(QStringLiteral("Gain profile saving error: %1 (taken over from %2)").arg(path, old));
    return true;
}

void CApplication::saveGainProfiles()
{
    for (int channel = 1; channel <= 2; ++channel) {
        const QString path = gainProfileFile(channel);
        if (m_gainProfiles[channel - 1]->save(path))
            writeDebugLog(QStringLiteral("Gain profile saved: %1").arg(path), 0);
        else
            writeErrorLog(QStringLiteral("Gain profile saving error: %1").arg(path));
    }
}

void CApplication::stepTestMove()
{
    const bool backwards = m_statusTable->value(24, true) != QLatin1String("0");
    if (m_settings->reverseRD() && backwards)
        m_testMoveStep -= 20;
    else
        m_testMoveStep += 20;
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
    m_silentIndicator = pin <= 0;
    m_boardKeys->toggleGPIO(pin);
    m_silentIndicator = false;
}

bool CApplication::susiReady() const
{
    return m_boardKeys && m_boardKeys->isReady();
}

int CApplication::brightness() const
{
    return m_boardKeys ? m_boardKeys->brightness() : 0;
}

// ---------------------------------------------------------------------------------------------
// Relays and indicators

void CApplication::newUdpDataSlot(const QByteArray &datagram, int channel)
{
    // Any thread (the channels call it on the polling thread): the trace views get the newest
    // trace; the recording step reads the last trace here, and with WriteMode 0 the window
    // draws every trace that the feed can hold.
    m_liveFeed.setVis(datagram, channel);
    if (m_writeModeNonZero) {
        if (validChannel(channel)) {
            QMutexLocker lock(&m_traceBufferMutex);
            m_lastTrace[channel - 1] = datagram;
        }
    } else if (!m_pause.load()) {
        m_liveFeed.pushTrace(datagram, channel);
    }
}

void CApplication::newDistanceValSlot(int distance)
{
    emit newDistanceVal(distance);
    if (m_camera)
        m_camera->newDistance(distance);
}

void CApplication::showErrorMessageSlot(const QString &text)
{
    emit showErrorMessage(text);
}

void CApplication::newUdpDataSlotThread(const QByteArray &datagram, int channel)
{
    if (m_writeModeNonZero)
        m_liveFeed.pushTrace(datagram, channel);
}

void CApplication::newTIDataSlotThread(const QByteArray &datagram, int channel)
{
    if (m_writeModeNonZero)
        m_liveFeed.setTi(datagram, channel);
}

void CApplication::drainLiveFeed()
{
    const LiveFeed::Latest latest = m_liveFeed.takeLatest();
    for (int c = 0; c < 2; ++c)
        if (!latest.vis[c].isEmpty())
            emit newVisData(latest.vis[c], c + 1);
    if (latest.tiChannel >= 0)
        emit newTIData(latest.ti, latest.tiChannel);
    if (latest.distanceSet)
        newDistanceValSlot(latest.distance);
    QElapsedTimer budget;
    budget.start();
    LiveFeed::Trace trace;
    while (budget.elapsed() < kDrainBudgetMs && m_liveFeed.takeTrace(trace))
        emit newUdpData(trace.datagram, trace.channel);
    // What is left waits for the next round of the event loop, after the keys and the paints.
    if (m_liveFeed.endDrain())
        QMetaObject::invokeMethod(this, &CApplication::drainLiveFeed, Qt::QueuedConnection);
}

void CApplication::voiceLabel(int action)
{
    const bool withSound = m_settings->soundLabelMode() && m_settings->soundLabelDuration() > 0 && m_soundThread;
    if (action == 1) {
        const int number = ++m_voiceNumber;
        if (withSound && !SoundSource::inputAvailable()) {
            // No note can be taken: no file holding only its header, no label in the radargram
            // that would point at one, and no microphone on the status bar. The operator is told.
            m_voiceNoteRefused = true;
            writeErrorLog(QStringLiteral("Voice note %1 not recorded: no sound input device").arg(number));
            emit showErrorMessage(tr("No sound input device"));
            return;
        }
        m_voiceNoteRefused = false;
        m_voiceAction.store(action);
        if (!withSound)
            return;  // the radargram still gets the note's labels
        if (m_statusTable->value(20) == QLatin1String("1")) {
            m_soundStopTimer->stop();
            soundStopTimerTimeout();
        }
        m_soundThread->startRecording(voiceNotePath(number), QString::number(number), m_recordStartTime);
        m_statusTable->setValue(20, QStringLiteral("1"));
        m_soundStopTimer->start(m_settings->soundLabelDuration() * 1000);
        return;
    }
    // The end of a note that was never taken has no label either.
    if (action == 2 && m_voiceNoteRefused)
        return;
    m_voiceAction.store(action);
    if (action == 2 && m_soundThread) {
        m_soundThread->stopRecording();
        m_statusTable->setValue(20, QStringLiteral("0"));
    }
}

QString CApplication::voiceNotePath(int number)
{
    const RecordingLock::Urgent lock(m_fileLock);
    if (m_writer)
        return CompanionNames::soundFileName(m_writer->fileName(), QString::number(number));
    // Between recordings the note goes to the last one's folder, before the first to the data
    // folder, named by its time.
    if (!m_currentRecordPath.isEmpty())
        return m_currentRecordPath;
    return QDir(m_programDir).absoluteFilePath(dataFolder());
}

QByteArray CApplication::lastTraceData(int index)
{
    if (index < 0 || index > 1)
        return QByteArray();
    QMutexLocker lock(&m_traceBufferMutex);
    return m_lastTrace[index];
}

int CApplication::viewMode() const
{
    return effectiveViewMode(m_channelsInUse, m_channelsSetting, m_viewMode.load());
}

void CApplication::requestCommand35Resend()
{
    if (m_pollingThread)
        m_pollingThread->requestCommand35Resend();
}

bool CApplication::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::Wheel) {
        emit mouseWheelSignal(static_cast<QWheelEvent *>(event));
        return true;
    }
    return QApplication::eventFilter(watched, event);
}

void CApplication::processAccLevels(int first, int second, int third)
{
    applyAccLevels(*m_statusTable, m_accLevels, first, second, third);
}

void CApplication::applyAccLevels(CStatusTable &table, const QList<int> &bounds, int first, int second, int third)
{
    table.setValue(38, QString::number(second / 17));
    table.setValue(40, QString::number(second));
    table.setValue(39, QString::number(third / 17));
    table.setValue(41, QString::number(third));
    if (bounds.isEmpty())
        return;
    int level = 0;
    for (int bound : bounds) {
        if (first < bound)
            break;
        ++level;
    }
    table.setValue(34, first == 0 ? QStringLiteral("-1") : QString::number(level));
    table.setValue(36, QString::number(first));
}

QString CApplication::prefixedBaseName() const
{
    return prefixedBaseName(m_settings->fileNamePrefix(), m_fileCounter.load());
}

// ---------------------------------------------------------------------------------------------
// Shared state

CApplication::StartPoint CApplication::startPoint() const
{
    QMutexLocker lock(&m_stateMutex);
    return m_startPoint;
}

void CApplication::setStartPoint(const StartPoint &point)
{
    QMutexLocker lock(&m_stateMutex);
    m_startPoint = point;
}

void CApplication::setStartPosition(double latitude, double longitude)
{
    QMutexLocker lock(&m_stateMutex);
    m_startPoint.latitude = latitude;
    m_startPoint.longitude = longitude;
}

QString CApplication::defCalibrFlagPath() const
{
    return ::defCalibrFlagPath(false);
}

CApplication::LayerValues CApplication::layerValues(int channel) const
{
    QMutexLocker lock(&m_stateMutex);
    return validChannel(channel) ? m_layerValues[channel - 1] : LayerValues{};
}

void CApplication::setLayerValues(int channel, const LayerValues &values)
{
    QMutexLocker lock(&m_stateMutex);
    if (validChannel(channel))
        m_layerValues[channel - 1] = values;
}

// ---------------------------------------------------------------------------------------------
// DisplayHost

int CApplication::sampleCount() const
{
    return m_channels[0] ? m_channels[0]->samples() : 0;
}

int CApplication::channelTall(int channel, bool zeroBased) const
{
    const int number = zeroBased ? channel + 1 : channel;
    if (!validChannel(number) || !m_channels[number - 1])
        return 0;
    const CABChannel *c = m_channels[number - 1];
    return timeRangeOf(c->tall(), c->tallStep(), c->samples());
}

double CApplication::permittivity() const
{
    return m_settings->epsilon();
}

QString CApplication::antennaName(int channel) const
{
    return const_cast<CApplication *>(this)->channelAntennaName(channel);
}

CGainProfile *CApplication::gainProfile(int index) const
{
    return (index == 0 || index == 1) ? m_gainProfiles[index] : nullptr;
}

// ---------------------------------------------------------------------------------------------
// Recording control

void CApplication::startStopRecording()
{
    if (!m_pollingStarted.load())
        return;
    // The key holds from now on, before the polling thread lets go of the writer: one that is
    // finishing a full file begins no further one.
    const bool on = !m_recording.load();
    m_recording.store(on);
    writeDebugLog(on ? QStringLiteral("Start file writing") : QStringLiteral("Stop file writing"), 0);
    const RecordingLock::Urgent lock(m_fileLock);
    if (on) {
        m_statusTable->setValue(23, QStringLiteral("1"));
        createNewFile();
        camera()->resetPhotoDistance();
        if (m_writer)
            camera()->startPanorama(m_writer->fileName());
        if (camera()->photoRunning())
            camera()->setWindowVisible(false);
    } else {
        m_statusTable->setValue(23, QStringLiteral("0"));
        closeFile();
        camera()->resetPhotoDistance();
        if (camera()->photoRunning())
            camera()->setWindowVisible(true);
    }
    emit setTracesCount(0);
    emit resetVXImages();
    // Directly, under the lock the polling thread takes for every distance change, so the
    // first set after a start already counts from 0.
    m_recorder->resetDistance();
    toggleGPIO(0);
}

QString CApplication::recordFolder() const
{
    QString folder = dataFolder() + QDir::separator();
    if (m_fileOpen.load()) {
        const QString name = m_settings->useFileNamePrefix()
                                 ? prefixedBaseName()
                                 : m_recordStartTime.toString(QStringLiteral("dd.MM.yyyy_hh.mm.ss"));
        folder += name + m_folderSuffix + QDir::separator();
    }
    return folder;
}

QString CApplication::currentRecordPath() const
{
    const RecordingLock::Urgent lock(m_fileLock);
    return m_currentRecordPath;
}

bool CApplication::createNewFile()
{
    QMutexLocker lock(&m_fileCreationMutex);
    bool result = true;
    if (m_writer) {
        // The polling thread, at the record cap.
        writeInfoLog(QStringLiteral("%1 is full (%2 records): it is finished")
                         .arg(m_writer->fileName())
                         .arg(m_writer->recordCount()));
        if (!finishFile(true))
            return false;
        // The operator may have asked to stop, or the program to end, while the full file was
        // finished. The line comes before the last look: a stop or an end logged after it is
        // still seen, so the log tells truly which came first.
        if (m_recording.load())
            writeInfoLog(QStringLiteral("The next file is begun"));
        if (!m_recording.load()) {
            writeInfoLog(QStringLiteral("No further file is begun: the recording was stopped"));
            return false;
        }
    }

    m_recordStartTime = QDateTime::currentDateTime();
    m_fileOpen.store(true);
    // A folder begun in the same second as an earlier one (or left from an earlier run) gets
    // a number, so no recording ever lands in another's folder.
    m_folderSuffix.clear();
    for (int n = 2; QFileInfo::exists(QDir::cleanPath(recordFolder())); ++n)
        m_folderSuffix = QStringLiteral("_%1").arg(n);
    QString folder = recordFolder();
    bool folderMade = false;
    if (!QFileInfo::exists(folder)) {
        folderMade = QDir().mkpath(QDir(m_programDir).absoluteFilePath(folder));
        if (folderMade)
            writeDebugLog(QStringLiteral("File folder has been created: %1").arg(folder), 0);
        else
            writeErrorLog(QStringLiteral("Cannot create folder: %1").arg(folder));
    }
    QString path = folder;
    QString suffix = m_folderSuffix.mid(1);
    if (m_settings->useFileNamePrefix()) {
        m_recordStartTime = QDateTime();
        path += QLatin1Char('/') + prefixedBaseName() + m_folderSuffix;
        suffix.clear();
    }
    int flags = 0x104000;
    if (channelsCount() > 1)
        flags += 0x400;
    if (m_tiPresent.load())
        flags += 0x200000;
    const int samples = m_channels[0] ? m_channels[0]->samples() : m_settings->samplesNum();
    m_writer = new CGpr2Writer(path, suffix, samples, m_settings->saveStep(), flags, m_recordStartTime,
                               m_settings->writeMode() == 1, false);
    m_writer->setEpsilon(float(m_settings->epsilon()));
    lockRecording(m_writer->fileName());
    const float gain = float(qPow(10.0, m_gainProfiles[0]->slope() / 20.0));
    if (!m_writer->begin(2, 0, gain)) {
        emit showErrorMessage(tr("File writing error"));
        writeErrorLog(QStringLiteral("GPR file opening error %1 (%2)").arg(m_writer->fileName(), m_writer->errorString()));
        // A full disk refuses even the file's start: what the attempt made holds nothing, and
        // no file is open until the operator starts again.
        discardUnbegunFile(m_writer->fileName(), folderMade ? folder : QString());
        delete m_writer;
        m_writer = nullptr;
        m_fileOpen.store(false);
        result = false;
    } else {
        // The radargram's name (and its folder's) on the disk before any companion's: a power
        // loss at the start leaves a recording with what it made beside it, never its companions
        // alone in a folder without it, whatever order the file system keeps names in.
        syncRecordingToDisk(folder, false);
        createGpsFile(CompanionNames::gpsFileName(m_writer->fileName()));
        createLabelLog();
        // Saved now as well as at the end: should the disk fill up meanwhile, the file still
        // has the gain it was begun with.
        saveRecordGainProfiles();
        writeDebugLog(QStringLiteral("GPR file has been created %1").arg(m_writer->fileName()), 0);
        if (m_layerRecording.load())
            createLayerFiles(m_writer->fileName());
        // The names now, before the first trace: a power loss during the recording then takes
        // at most what was written since, never a companion's name from beside the recording.
        syncRecordingToDisk(folder, false);
    }
    m_currentFileName = m_writer ? QFileInfo(m_writer->fileName()).fileName() : QString();
    m_currentRecordPath = m_writer ? folder : QString();
    m_tracesInFile.store(0);
    m_recordsTakenBack.store(false);
    m_channelLabels[0] = ChannelLabel();
    m_channelLabels[1] = ChannelLabel();
    emit newGprFile();
    return result;
}

void CApplication::closeFile()
{
    // The video panorama writes its file when it stops: stopped first, it is there to go with
    // a recording that holds nothing.
    if (m_camera)
        m_camera->stopPanorama();
    if (m_writer)
        finishFile(false);
}

bool CApplication::finishFile(bool fileChange)
{
    const QString folder = recordFolder();
    storeGainCurve();
    saveRecordGainProfiles();
    closeLayerFiles();
    // A file that stopped at a failed write was reported then, once; its end is only logged.
    const bool reported = m_writer->hasFailed();
    const bool finished = m_writer->finish();
    reportLabelLogFailure();
    if (!finished) {
        if (fileChange) {
            // A full file that cannot be finished stops the polling: no further file is begun.
            writeErrorLog(QStringLiteral("File close error: %1 (%2)").arg(m_writer->fileName(), m_writer->errorString()));
            m_quitStarted.store(true);
        } else if (reported) {
            writeInfoLog(QStringLiteral("File finished after a write error: %1").arg(m_writer->errorString()));
        } else {
            writeErrorLog(QStringLiteral("File write error: %1 (%2)").arg(m_writer->fileName(), m_writer->errorString()));
        }
        if (!reported)
            emit showErrorMessage(tr("File writing error"));
    }
    const QString radargram = m_writer->fileName();
    // Nothing to keep: every record was taken back while reversing, the disk refused the first
    // one (a full disk fails each new file at once), or none came (an odometer that gives no
    // distance).
    const bool takenBack = finished && m_recordsTakenBack.load();
    const bool empty = m_writer->recordCount() == 0;
    delete m_writer;
    m_writer = nullptr;
    closeGpsFile();
    ++m_fileCounter;
    m_fileOpen.store(false);
    // A video panorama that runs on into the next file still writes into this folder when it
    // stops.
    const bool removed = empty && !(m_camera && m_camera->panoramaRunning())
                         && removeEmptyRecording(radargram, folder,
                                                 takenBack  ? QStringLiteral("Every record of %1 was taken back while reversing")
                                                 : reported ? QStringLiteral("%1 holds no record after a write error")
                                                            : QStringLiteral("%1 holds no record"));
    // A finished recording is on the disk before its lock goes: a power loss right after
    // "closed" must not take back what the operator was told is there.
    if (!removed)
        syncRecordingToDisk(folder, true);
    // Before the packing, which takes every file of the folder.
    unlockRecording();
    if (m_settings->useGprx() && !removed)
        packGprx(folder);
    writeDebugLog(QStringLiteral("GPR file has been closed"), 0);
    return finished;
}

void CApplication::syncRecordingToDisk(const QString &folder, bool withFiles)
{
    // Every file of the recording's folder (the radargram, its track, layers, gain profiles,
    // notes, photos), then the folder that names them and the data folder that names it: the
    // kernel writes them back in its own time, and names made since the last folder flush may
    // be lost together with the data.
    QStringList failures;
    const QDir dir(folder);
    const QStringList files = withFiles ? dir.entryList(QDir::Files | QDir::NoSymLinks) : QStringList();
    for (const QString &name : files) {
        QFile file(dir.absoluteFilePath(name));
        QString error;
        if (!file.open(QIODevice::ReadOnly) || !ReplacingFile::syncToDisk(file, &error))
            failures << QStringLiteral("%1 (%2)").arg(file.fileName(), error.isEmpty() ? file.errorString() : error);
    }
    const QString cleanFolder = QDir::cleanPath(folder);
    QStringList folders{cleanFolder};
    if (const QString parent = QFileInfo(cleanFolder).path(); parent != cleanFolder)
        folders << parent;
    for (const QString &f : std::as_const(folders)) {
        QString error;
        if (!SaveJournal::syncFolder(f, &error))
            failures << error;
    }
    if (failures.isEmpty())
        return;
    writeErrorLog(QStringLiteral("The recording in %1 could not be flushed to the disk, a power loss may take part of it: %2")
                      .arg(folder, failures.join(QStringLiteral("; "))));
    emit showErrorMessage(tr("File writing error"));
}

bool CApplication::removeEmptyRecording(const QString &radargram, const QString &folder, const QString &why)
{
    const int channels = std::clamp(channelsCount(), 1, 2);
    QStringList files{radargram, CompanionNames::gpsFileName(radargram), CCameraControl::panoramaFileFor(radargram),
                      CompanionNames::labelLogFileName(radargram)};
    for (int c = 1; c <= channels; ++c)
        files << CompanionNames::gainProfileFileName(radargram, c);
    for (int k = 0; k < channels; ++k) {
        const QString layers = CLayerFiles::layerFilePath(radargram, channels, k + 1);
        files << layers << CompanionNames::replaceSuffix(layers, QStringLiteral(".htm"))
              << CompanionNames::replaceSuffix(layers, QStringLiteral(".xls"));
    }
    for (const QString &file : std::as_const(files)) {
        if (QFileInfo(file).isFile() && !QFile::remove(file))
            writeErrorLog(QStringLiteral("Cannot remove the empty recording's file %1").arg(file));
    }
    // Its lock's file goes too, or the folder would not be empty.
    unlockRecording();
    // Notes and screenshots the operator took keep the folder.
    const bool folderGone = QDir().rmdir(QDir::cleanPath(folder));
    writeInfoLog(QStringLiteral("%1: the empty recording was removed%2")
                     .arg(why.arg(radargram), folderGone ? QStringLiteral(" with its folder") : QString()));
    return folderGone;
}

void CApplication::discardUnbegunFile(const QString &radargram, const QString &madeFolder)
{
    // At most a cut-off start reached the file; the name was free when it was begun.
    if (QFileInfo(radargram).isFile() && !QFile::remove(radargram))
        writeErrorLog(QStringLiteral("Cannot remove the file that could not be begun: %1").arg(radargram));
    unlockRecording();
    if (!madeFolder.isEmpty() && QDir().rmdir(QDir::cleanPath(madeFolder)))
        writeInfoLog(QStringLiteral("The folder made for it was removed: %1").arg(madeFolder));
}

void CApplication::removeFoldersOfKilledStarts()
{
    static const QRegularExpression dated(QStringLiteral("^\\d{2}\\.\\d{2}\\.\\d{4}_\\d{2}\\.\\d{2}\\.\\d{2}(_[1-9]\\d*)?$"));
    const QString data = QDir(m_programDir).absoluteFilePath(dataFolder());
    for (const QString &name : QDir(data).entryList(QDir::Dirs | QDir::NoSymLinks | QDir::NoDotAndDotDot | QDir::Hidden)) {
        if (!dated.match(name).hasMatch())
            continue;
        // rmdir takes a folder only while it is empty: whatever is in it (a file, a hidden one)
        // keeps it, whenever it came.
        const QString folder = data + QLatin1Char('/') + name;
        if (::rmdir(QFile::encodeName(folder).constData()) == 0)
            writeInfoLog(QStringLiteral("Empty recording folder left by a run that was stopped at its recording's start "
                                        "removed: %1")
                             .arg(folder));
    }
}

void CApplication::lockRecording(const QString &radargram)
{
    auto lock = std::make_unique<SaveJournal>(radargram);
    // The file is made right after: nothing to protect yet.
    if (lock->begin(SaveJournal::Kind::Lock, 0, FileStamp::of(radargram)))
        m_recordLock = std::move(lock);
    else
        writeErrorLog(QStringLiteral("The recording %1 is not locked against other programs: %2").arg(radargram, lock->errorString()));
}

void CApplication::unlockRecording()
{
    if (m_recordLock && !m_recordLock->finish())
        writeErrorLog(QStringLiteral("Cannot remove the recording's lock: %1").arg(m_recordLock->errorString()));
    m_recordLock.reset();
}

void CApplication::traceWritten()
{
    const int step = m_recordingSettings.artpActive ? 3 : 1;
    const int count = m_tracesInFile.fetch_add(step) + step;
    if (m_camera)
        m_camera->setCurrentTrace(count);
    if (count % 50 == 0)
        emit setTracesCount(count);
}

void CApplication::storeGainCurve()
{
    if (!m_writer)
        return;
    const int n = m_channels[0] ? m_channels[0]->samples() : 0;
    QList<float> values;
    values.reserve(n);
    double maximum = 0.0;
    for (int i = 0; i < n; ++i) {
        double g = m_gainProfiles[0]->gainAt(i, n);
        if (g == 0.0)
            g = 1.0;
        values.append(float(g));
        maximum = std::max(maximum, g);
    }
    m_writer->setGainValues(values);
    double scale = maximum * 1.1;
    if (scale > 30000.0)
        scale = 30000.0;
    m_writer->setGainScale(float(std::trunc(scale)));
    writeDebugLog(QStringLiteral("Kraz: %1").arg(QString::number(scale, 'g', 6)), 0);
}

void CApplication::saveRecordGainProfiles()
{
    if (!m_writer)
        return;
    const int channels = channelsCount();
    for (int c = 1; c <= channels && c <= 2; ++c) {
        const QString name = CompanionNames::gainProfileFileName(m_writer->fileName(), c);
        if (m_gainProfiles[c - 1]->save(name)) {
            writeDebugLog(QStringLiteral("Gain profile saved: %1").arg(name), 0);
        } else {
            writeErrorLog(QStringLiteral("Cannot save gain profile: %1").arg(name));
            emit showErrorMessage(tr("Gain profile writing error"));
        }
    }
}

void CApplication::createLabelLog()
{
    // Without it the labels reach the radargram only at the stop: a recording cut short would
    // keep their places and not their texts.
    if (!m_writer->beginLabelLog()) {
        writeErrorLog(QStringLiteral("Label log opening error: %1").arg(m_writer->errorString()));
        emit showErrorMessage(tr("Label log opening error"));
        return;
    }
    writeDebugLog(QStringLiteral("Label log has been created %1").arg(m_writer->labelLogName()), 0);
}

void CApplication::reportLabelLogFailure()
{
    const QString why = m_writer ? m_writer->takeLabelLogFailure() : QString();
    if (why.isEmpty())
        return;
    writeErrorLog(QStringLiteral("Label log error: %1").arg(why));
    emit showErrorMessage(tr("Label log writing error"));
}

bool CApplication::createGpsFile(const QString &path)
{
    if (!openGpsFile(path)) {
        writeErrorLog(QStringLiteral("GPS file opening error %1").arg(path));
        emit showErrorMessage(tr("GPS file opening error"));
        return false;
    }
    writeDebugLog(QStringLiteral("GPS file has been created %1").arg(path), 0);
    return true;
}

QString CApplication::screenshotFileName() const
{
    // The polling thread replaces the writer at the record cap.
    const RecordingLock::Urgent lock(m_fileLock);
    if (m_fileOpen.load() && m_writer) {
        for (int n = 1;; ++n) {
            const QString candidate = CompanionNames::screenshotFileName(m_writer->fileName(), n);
            if (!QFileInfo::exists(candidate))
                return candidate;
        }
    }
    return recordFolder() + QDateTime::currentDateTime().toString(QStringLiteral("dd.MM.yyyy_hh.mm.ss")) + QStringLiteral(".bmp");
}

QString CApplication::recordFileName() const
{
    const RecordingLock::Urgent lock(m_fileLock);
    return m_settings->useGprx() ? CompanionNames::radargramCompanion(m_currentFileName, QStringLiteral(".gprx"))
                                 : m_currentFileName;
}

void CApplication::packGprx(const QString &folder)
{
    if (QThread::currentThread() != thread()) {
        // At the trace cap the polling thread finishes the file: the packing, its list and its
        // timer belong to the GUI thread.
        QMetaObject::invokeMethod(this, [this, folder] { packGprx(folder); }, Qt::QueuedConnection);
        return;
    }
    const QStringList parts = QDir::fromNativeSeparators(folder).split(QLatin1Char('/'), Qt::SkipEmptyParts);
    if (parts.isEmpty())
        return;
    const QString archive = parts.last() + QStringLiteral(".gprx");
    writeDebugLog(QStringLiteral("Try to create GPRX file: %1 (dir: %2)").arg(archive, folder), 0);
    // No shell sees the names: every plain file of the folder is one argument.
    QStringList arguments{QStringLiteral("-0"), QStringLiteral("-q"), QStringLiteral("-m"),
                          QStringLiteral("../") + archive};
    const QStringList files = QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
    for (const QString &file : files)
        arguments << file;
    if (!QProcess::startDetached(m_zipProgram, arguments, folder)) {
        writeErrorLog(QStringLiteral("ZIP utility start error: %1 %2").arg(m_zipProgram, arguments.join(QLatin1Char(' '))));
        return;
    }
    m_pendingFolders.append(folder);
    if (m_dirsDeleteTimer)
        m_dirsDeleteTimer->start(1000);
}

// ---------------------------------------------------------------------------------------------
// The poller's recording hooks (polling thread)

void CApplication::openSerialLinks(CDevPoller &)
{
    if (!m_writeCsv)
        return;
    m_recorder->openCsv(dataFolder() + QDir::separator() + CTraceRecorder::csvFileName(m_runStart));
}

void CApplication::closeSerialLinks(CDevPoller &)
{
    m_recorder->closeCsv();
}

void CApplication::processOdometer(CDevPoller &poller)
{
    m_fileLock.waitTurn();
    QMutexLocker lock(&m_fileLock.mutex());
    m_currentPoller = &poller;
    m_recorder->processOdometer();
}

void CApplication::processTraces(CDevPoller &poller)
{
    // The recording step takes the file-writing lock for the set.
    m_fileLock.waitTurn();
    m_currentPoller = &poller;
    m_recorder->processTraces();
}

void CApplication::resetDistance()
{
    m_fileLock.waitTurn();
    QMutexLocker lock(&m_fileLock.mutex());
    m_recorder->resetDistance();
}

void CApplication::publishGpsPosition(CDevPoller &poller, double latitude, double longitude, int satellites)
{
    m_fileLock.waitTurn();
    QMutexLocker lock(&m_fileLock.mutex());
    m_currentPoller = &poller;
    m_recorder->setGps(latitude, longitude, satellites);
}

void CApplication::setNavigation(double x, double y, double angle, double distance)
{
    m_fileLock.waitTurn();
    QMutexLocker lock(&m_fileLock.mutex());
    m_recorder->setNavigation(x, y, angle, distance);
}

void CApplication::setStartCourse(double degrees)
{
    QMutexLocker lock(&m_stateMutex);
    m_startPoint.course = degrees;
}

void CApplication::emitDistance(int distance)
{
    m_liveFeed.setDistance(distance);
}

void CApplication::emitTrace(const QByteArray &datagram, int channel)
{
    newUdpDataSlotThread(datagram, channel);
}

void CApplication::emitTiData(const QByteArray &datagram, int channel)
{
    newTIDataSlotThread(datagram, channel);
}

void CApplication::emitPlanPoint(double x, double y)
{
    if (m_currentPoller)
        emit m_currentPoller->setNewPlanPoint(x, y);
}

void CApplication::showError(const QString &text)
{
    if (m_currentPoller)
        emit m_currentPoller->showErrorMessage(text);
    else
        emit showErrorMessage(text);
}

void CApplication::createLayerFiles(const QString &radargramPath)
{
    const int channels = channelsCount();
    if (channels < 1)
        return;
    if (!m_layerFiles)
        m_layerFiles = new CLayerFiles(*m_ldSettings,
                                       LogSink{[this](const QString &t) { writeDebugLog(t, 0); },
                                               [this](const QString &t) { writeErrorLog(t); }},
                                       [this](const QString &t) { showError(t); });
    m_layerFiles->create(radargramPath, channels, m_settings->epsilon(), [this](int c) {
        return CLayerFiles::ChannelInfo{channelTimeRange(c), channelSamples(c)};
    });
}

void CApplication::closeLayerFiles()
{
    if (m_layerFiles)
        m_layerFiles->close();
}

void CApplication::writeLayerRecord(int channelIndex, double position)
{
    if (!m_layerFiles || (channelIndex != 0 && channelIndex != 1))
        return;
    // The trace of the set being recorded of the channel view index k shows is tracked now,
    // whatever the window has drawn so far.
    CABChannel *ch = channel(CLayerTracking::channelOf(channelsCount(), channelIndex));
    const QByteArray datagram = ch ? ch->lastTraceData() : QByteArray();
    const LdtLayerValues r = m_layerTracking.track(channelIndex, datagram, traceTrailerBytes());
    // The per-record line is formatted only when the log takes it.
    if (debugLogEnabled(CLayerTracking::kLogModule))
        writeDebugLog(QStringLiteral("File data for channel %1 (%2, %3, %4)").arg(channelIndex).arg(r.depth1).arg(r.sample1).arg(r.thickness1),
                      CLayerTracking::kLogModule);
    m_layerFiles->write(channelIndex, r, position);
}

void CApplication::removeLayerRecord(int channelIndex)
{
    if (m_layerFiles)
        m_layerFiles->removeLast(channelIndex);
}

CCameraControl *CApplication::camera()
{
    if (m_camera)
        return m_camera;
    const QString library = qEnvironmentVariableIsSet("VX_CAMSTRIP_LIBRARY")
                                ? qEnvironmentVariable("VX_CAMSTRIP_LIBRARY")
                                : programPath(QStringLiteral("Camstrip"));
    m_cameraLibrary = new CameraLibrary(library);
    if (!m_cameraLibrary->isLoaded())
        writeDebugLog(QStringLiteral("Camera panorama library not loaded: %1").arg(m_cameraLibrary->errorString()), 0);
    CCameraControl::Settings s;
    s.panoramaMode = m_settings->panoramaMode();
    s.writeMode = m_settings->writeMode();
    s.debugLog = m_settings->debugLog();
    s.fmSaveStep = m_settings->fmSaveStep();
    s.configFolder = QDir::toNativeSeparators(programPath(QStringLiteral("panoramafile/config")));
    CCameraControl::Host h;
    h.debug = [this](const QString &t) { writeDebugLog(t, 0); };
    h.error = [this](const QString &t) { writeErrorLog(t); };
    h.recording = [this] { return m_recording.load(); };
    h.writer = [this] { return m_writer; };
    h.fileLock = &m_fileLock;
    h.pendingPhotoLabel = &m_pendingPhotoLabel;
    h.photoLabelSaved = [this] { emit photoLabelSaved(); };
    h.panoramaNotSaved = [this](const QString &reason) { emit showErrorMessage(tr("Panorama could not be saved: %1").arg(reason)); };
    m_camera = new CCameraControl(*m_cameraLibrary, s, h);
    return m_camera;
}

void CApplication::startPhotoCamera()
{
    camera()->startPhotoCamera();
}

void CApplication::stopPhotoCamera()
{
    camera()->stopPhotoCamera();
}

void CApplication::stopPanorama()
{
    camera()->stopPanorama();
}

bool CApplication::savePhotoLabel()
{
    return camera()->savePhotoLabel();
}

void CApplication::setPanoramaWindowRect(const QRect &rect)
{
    camera()->setWindowRect(rect);
}

QRect CApplication::panoramaWindowRect()
{
    return camera()->windowRect();
}

void CApplication::setPanoramaWindowVisible(bool visible)
{
    camera()->setWindowVisible(visible);
}
