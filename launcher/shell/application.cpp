/*
 * Builds the launcher's shared services in a fixed order when the application object is created,
 * and takes them down in the destructor. The log and the settings come first because the later
 * steps write to the one and read the other. Results go out through the status table: the map mode
 * from the network reply, the battery values from a timer, the unit level from processAccLevels().
 * At the end the board's state is put into the settings before they are saved, and only then are
 * the objects deleted.
 */
#include "application.h"

#include "boardkeys.h"
#include "defcalibrflag.h"
#include "factorycopy.h"
#include "logfile.h"
#include "platformhelpers.h"
#include "powerstatus.h"
#include "programtranslator.h"
#include "settingsfile.h"
#include "settingssavenotice.h"
#include "settingskeys.h"
#include "sizelimitsignal.h"
#include "statusids.h"
#include "statustable.h"
#include "susiboard.h"

#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QMessageBox>
#include <QNetworkAccessManager>
#include <QNetworkInterface>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QProcess>
#include <QResource>
#include <QTimer>
#include <QWheelEvent>

#include <algorithm>

namespace K = SettingsKeys;

namespace S = LauncherStatus;

namespace {

constexpr int kPowerTimerMs = 1000;
// Counts for each wait on its own: starting, finishing and ending after a kill can each take this
// long for one adapter.
constexpr int kArpFlushTimeoutMs = 5000;
// The level of this pin outlives the run: shutDownBoard() stores it and setUpBoard() sets it
// again.
constexpr quint32 kWiFiPin = 2;

// The home pages of the two map providers, whose answer tells whether maps can be online.
constexpr char kGoogleHost[] = "www.google.com";
constexpr char kBaiduHost[] = "www.baidu.com";
// Test seam: a base address ("http://127.0.0.1:port") that takes the providers' place; the
// provider's host name becomes the first part of the path.
constexpr char kMapServerVariable[] = "VX_MAP_SERVER";

QUrl mapTestUrl(bool baidu)
{
    const QString host = QLatin1String(baidu ? kBaiduHost : kGoogleHost);
    const QString server = qEnvironmentVariable(kMapServerVariable);
    if (!server.isEmpty())
        return QUrl(server + QLatin1Char('/') + host + QLatin1Char('/'));
    return QUrl(QStringLiteral("https://%1/").arg(host));
}

// ARP serves IPv4 only, so clearArpCache() passes over adapters for which this is false, including
// those without an address.
bool hasIpv4Address(const QNetworkInterface &adapter)
{
    const QList<QNetworkAddressEntry> entries = adapter.addressEntries();
    return std::any_of(entries.cbegin(), entries.cend(), [](const QNetworkAddressEntry &e) {
        return e.ip().protocol() == QAbstractSocket::IPv4Protocol;
    });
}

} // namespace

CApplication::CApplication(int &argc, char **argv, const Environment &environment)
    : QApplication(argc, argv)
    , m_environment(environment)
    , m_programDir(QCoreApplication::applicationDirPath())
{
    // Called before the first file is opened, so that it already holds for the log and the
    // settings.
    SizeLimitSignal::turnIntoWriteErrors();
    // Step 1: every event of the program passes through eventFilter.
    installEventFilter(this);

    // Step 2: a fresh log each run.
    const QString logPath = programPath(QStringLiteral("VX_Main.log"));
    // Both files must go before LogFile is given the path. A file that is not there makes remove()
    // return false, which is no error here.
    QFile::remove(logPath);
    QFile::remove(logPath + QLatin1Char('1'));
    m_log = new LogFile(logPath);
    m_log->write(QStringLiteral("VX_Main.exe started (build %1)").arg(buildDateText()));

    // Before the first save (the language, at start).
    m_settingsNotice = new SettingsSaveNotice(this);

    // Step 3: the two settings stores, dumped to the log.
    m_settings = SettingsFile::openWithProfile(programPath(QStringLiteral("VX.cfg"))).release();
    // Other programs of the suite save their keys into "VX.cfg" while the launcher runs.
    m_settings->setSaveChangedKeysOnly(true);
    // Written straight to the log, not through writeDebugLog(), so the settings are recorded even
    // when debug lines are switched off.
    m_log->write(m_settings->dump());
    if (!m_settings->readCleanly())
        m_log->write(QStringLiteral("ERROR: Settings file is not UTF-8 text, its unreadable lines are left out and the "
                                    "file is kept as it is: %1")
                         .arg(m_settings->filePath()));
    m_mapSettings = new SettingsFile(programPath(QStringLiteral("VX_Map.cfg")));
    m_log->write(m_mapSettings->dump());

    // Must exist before step 10, which stores the first map mode in it.
    m_statusTable = new CStatusTable(CStatusTable::Program::Launcher);  // step 4

    // The order of the two prefixes matters: translator() takes index 0, the program's texts, and
    // qtTranslator() index 1, the Qt texts.
    m_translators = new ProgramTranslator(m_programDir, {QStringLiteral("VX_Main_"), QStringLiteral("qt_")}, this);
    // Connected before setUpLanguage(), so that lines sent while the first language loads reach
    // the log.
    connect(m_translators, &ProgramTranslator::errorLine, this, &CApplication::writeErrorLog);
    // The lambda is needed because writeDebugLog() has a second parameter, which this signal does
    // not supply.
    connect(m_translators, &ProgramTranslator::debugLine, this, [this](const QString &text) { writeDebugLog(text); });
    setUpLanguage();        // step 5

    fixOdometerTypeKeys();  // step 6
    loadAccLevels();        // step 7
    readCommandLine();      // step 8
    clearArpCache();        // step 9

    // Step 10.
    m_mapMode = m_settings->mapMode();
    // Stored even when it is 0, which means not yet decided; replyFinished() later replaces it
    // with 1 or 2.
    m_statusTable->setValue(S::MapMode, QString::number(m_mapMode));

    setUpNetworkTest();     // step 11
    // Any other stored mode is taken as it stands, and no request is sent from here.
    if (m_mapMode == 0)     // step 12
        testMapMode();

    // Step 13: the first update comes one second after start.
    m_powerTimer = new QTimer(this);
    connect(m_powerTimer, &QTimer::timeout, this, &CApplication::powerTimerTimeout);
    m_powerTimer->start(kPowerTimerMs);

    // Step 14: one level only; a failure shows later, when files are recorded there.
    QDir(m_programDir).mkdir(dataFolder());

    // Step 15: a missing resource file is not reported.
    if (QResource::registerResource(programPath(QStringLiteral("VX_Main.rcc")), QString()))
        writeDebugLog(QStringLiteral("Resource file has been registered"));

    // Needs the settings, from which the brightness and the WiFi level are read.
    setUpBoard(m_environment.boardLibrary);  // step 16
}

CApplication::~CApplication()
{
    // Comes before the save because it puts the WiFi level and the brightness into the settings;
    // the other way round they would miss the file. The log is deleted later, so a failed save can
    // still be reported.
    shutDownBoard();

    // Every key changed in memory during the run reaches the file.
    if (!m_settings->save())
        writeErrorLog(QStringLiteral("Settings file writing error: %1 (%2)").arg(m_settings->filePath(), m_settings->saveError()));

    // Each pointer is cleared after its delete because methods such as writeErrorLog(),
    // translator() and backlightLevel() test it, and so still have a defined answer while the rest
    // is taken down.
    delete m_powerTimer;
    m_powerTimer = nullptr;
    if (m_networkManager) {
        // A test still running is abandoned without a verdict.
        disconnect(m_networkManager, nullptr, this, nullptr);
        // Without the disconnect, a request cut off by this delete could still reach
        // replyFinished() and be counted as a failed test.
        delete m_networkManager;
        m_networkManager = nullptr;
    }
    delete m_log;
    m_log = nullptr;
    delete m_settings;
    m_settings = nullptr;
    delete m_mapSettings;
    m_mapSettings = nullptr;
    delete m_translators;
    m_translators = nullptr;
    delete m_boardKeys;
    m_boardKeys = nullptr;
    delete m_statusTable;
    m_statusTable = nullptr;
}

QString CApplication::buildDateText()
{
    // The day on which this source file was compiled; building other files alone does not change
    // it.
    return QStringLiteral(__DATE__);
}

QString CApplication::versionLine()
{
    // Uses the constant kVersion, not the text given to setVersion(). The line end is part of the
    // result.
    return QStringLiteral("VX_Main.exe version %1 build %2\n").arg(QLatin1String(kVersion), buildDateText());
}

void CApplication::setVersion(const QString &version, const QString &buildDate)
{
    m_version = version;
    m_buildDate = buildDate;
}

QString CApplication::programPath(const QString &name) const
{
    return m_programDir + QDir::separator() + name;
}

void CApplication::setUpLanguage()
{
    // Only an empty stored language is filled in from the system. It is saved at once, and from
    // then on the stored code decides, even if the system's language changes. A failed save is
    // logged and the start goes on.
    if (m_settings->language().isEmpty()) {
        const QString code = ProgramTranslator::systemLanguage();
        writeInfoLog(QStringLiteral("Set language: %1").arg(code));
        m_settings->setValue(QLatin1String(K::Language), code);
        if (!m_settings->save())
            writeErrorLog(QStringLiteral("Settings file writing error: %1 (%2)").arg(m_settings->filePath(), m_settings->saveError()));
    }
    setLanguage(m_settings->language());
}

void CApplication::setLanguage(const QString &code)
{
    m_translators->setLanguage(code);
}

QTranslator *CApplication::translator() const
{
    return m_translators ? m_translators->translator(0) : nullptr;
}

QTranslator *CApplication::qtTranslator() const
{
    return m_translators ? m_translators->translator(1) : nullptr;
}

void CApplication::fixOdometerTypeKeys()
{
    // An odometer type and its extension that contradict each other are brought in line. The
    // set-up dialog writes the type alone for "No odometer" (0) and the navigation unit (1), so
    // there the type decides; only another type gives way to an extension of 0 or 1. A pair
    // that is in line is a fixed point: any number of starts leave the choice as it was.
    const QString typeKey = m_settings->keyPrefix(QLatin1String(K::DispSensorType));
    const QString typeExKey = m_settings->keyPrefix(QLatin1String(K::DispSensorTypeEx));
    const int type = m_settings->dispSensorType();
    const int typeEx = m_settings->dispSensorTypeEx();
    int lined = -1; // the value both keys take, -1 when they stand
    // Type 1 with extension 7 gives 1 for both keys, and type 4 with extension 0 gives 0 for both.
    // Type 4 with extension 7 is left alone.
    if (type == 0 || type == 1)
        lined = type;
    else if (typeEx == 0 || typeEx == 1)
        lined = typeEx;
    if (lined < 0)
        return;
    // A pair such as 0 and 0 also comes here and gets the same values again. The change is made in
    // memory; the next save takes it to the file.
    m_settings->setValue(typeKey, QString::number(lined));
    m_settings->setValue(typeExKey, QString::number(lined));
}

void CApplication::loadAccLevels()
{
    const QString text = m_settings->accLevels();
    const QStringList parts = text.split(QLatin1Char(':'));
    // Five whole numbers are expected, as in "10:20:30:40:50". With any other count the list stays
    // empty, and processAccLevels() then stores no unit level or value.
    if (parts.size() != 5) {
        writeErrorLog(QStringLiteral("Incorrect acc level bounds: %1").arg(text));
        return;
    }
    for (const QString &part : parts) {
        bool ok = false;
        const int bound = part.toInt(&ok, 10);
        if (!ok) {
            // Drops the bounds already taken: with "10:20:x:40:50" two are in the list when the
            // third fails, and processAccLevels() would work with those two.
            m_accLevels.clear();
            writeErrorLog(QStringLiteral("Acc level bounds loading error: %1").arg(text));
            return;
        }
        m_accLevels.append(bound);
    }
    writeDebugLog(QStringLiteral("Acc level bounds loaded: %1").arg(parts.join(QLatin1Char('-'))));
}

void CApplication::readCommandLine()
{
    const QStringList args = QCoreApplication::arguments();
    // Arguments that match none of the forms are passed over without a message, the program's own
    // path among them. If a valid "-channels=" comes twice, the last one counts.
    for (const QString &arg : args) {
        if (arg == QLatin1String("-s")) {
            m_simulationMode = true;
        } else if (arg == QLatin1String("-noRS485")) {
            m_noRs485 = true;
        } else if (arg.trimmed().startsWith(QLatin1String("-channels="))) {
            const QStringList parts = arg.trimmed().split(QLatin1Char('='));
            bool ok = false;
            // "-channels=2" splits into two parts and gives 2. "-channels=", "-channels=3" and
            // "-channels=1=2" are logged as errors and leave the earlier value in place.
            const int channels = parts.size() == 2 ? parts.at(1).toInt(&ok, 10) : 0;
            if (ok && (channels == 1 || channels == 2)) {
                m_commandLineChannels = channels;
                writeDebugLog(QStringLiteral("Channels from command line %1").arg(channels));
            } else {
                writeErrorLog(QStringLiteral("Incorrect channels in command line %1").arg(arg));
            }
        }
    }
}

void CApplication::clearArpCache()
{
    // "ip" is found on the PATH and started with an argument list, never through a shell.
    const QList<QNetworkInterface> adapters = QNetworkInterface::allInterfaces();
    // One process is run and waited for per adapter, so the start is held up meanwhile. A failure
    // is logged and the loop goes on with the next adapter.
    for (const QNetworkInterface &adapter : adapters) {
        const QNetworkInterface::InterfaceFlags flags = adapter.flags();
        if (!flags.testFlag(QNetworkInterface::IsUp) || flags.testFlag(QNetworkInterface::IsLoopBack)
            || !hasIpv4Address(adapter))
            continue;
        QProcess ip;
        ip.start(QStringLiteral("ip"), {QStringLiteral("-4"), QStringLiteral("neigh"), QStringLiteral("flush"),
                                        QStringLiteral("dev"), adapter.name()});
        // Stays empty only when "ip" ended normally with exit code 0, and so chooses between the
        // two log lines below.
        QString failure;
        if (!ip.waitForStarted(kArpFlushTimeoutMs)) {
            failure = ip.errorString();
        } else if (!ip.waitForFinished(kArpFlushTimeoutMs)) {
            // The process should be gone before the QProcess object leaves its scope; Qt warns
            // when one is destroyed while its program still runs.
            ip.kill();
            ip.waitForFinished(kArpFlushTimeoutMs);
            failure = QStringLiteral("no answer");
        } else if (ip.exitStatus() != QProcess::NormalExit) {
            failure = QStringLiteral("crashed");
        } else if (ip.exitCode() != 0) {
            // simplified() turns line ends into spaces, which keeps a message of several lines on
            // one log line.
            const QString message = QString::fromLocal8Bit(ip.readAllStandardError()).simplified();
            failure = QStringLiteral("exit code %1").arg(ip.exitCode());
            if (!message.isEmpty())
                failure += QStringLiteral(", ") + message;
        }
        if (failure.isEmpty())
            writeInfoLog(QStringLiteral("ARP has been cleared for adapter [%1]").arg(adapter.humanReadableName()));
        else
            writeErrorLog(QStringLiteral("ARP clearing error [%1: %2]").arg(adapter.humanReadableName(), failure));
    }
}

void CApplication::setUpNetworkTest()
{
    m_networkManager = new QNetworkAccessManager(this);
    // Connected once on the manager, so each request sent through it ends in replyFinished().
    connect(m_networkManager, &QNetworkAccessManager::finished, this, &CApplication::replyFinished);
    QNetworkProxy proxy(QNetworkProxy::HttpProxy);
    const QString host = m_mapSettings->proxyHost();
    // Without a host name no proxy is set, and the manager keeps Qt's default behaviour.
    if (!host.isEmpty()) {
        proxy.setHostName(host);
        proxy.setPort(quint16(m_mapSettings->proxyPort()));
        m_networkManager->setProxy(proxy);
        writeDebugLog(QStringLiteral("Proxy for the map test has been set"));
    }
}

void CApplication::testMapMode()
{
    writeDebugLog(QStringLiteral("Test map mode"));
    QNetworkRequest request(mapTestUrl(m_settings->useBaidu()));
    // A provider that never answers must not leave the map mode undecided for good.
    request.setTransferTimeout(m_environment.networkTestTimeoutMs);
    // Returns at once; the answer comes through the event loop, and the map mode keeps its value
    // until then. The reply is not kept here because replyFinished() receives it and disposes of
    // it.
    m_networkManager->get(request);
}

void CApplication::replyFinished(QNetworkReply *reply)
{
    const int code = int(reply->error());
    writeDebugLog(QStringLiteral("Network test finished, %1").arg(code));
    // Only success or failure counts; the page itself is not read. NoError is 0 and gives mode 1,
    // anything else gives 2, be it an expired timeout, an unknown host or an HTTP error such as
    // 404.
    m_mapMode = code == 0 ? 1 : 2;
    m_statusTable->setValue(S::MapMode, QString::number(m_mapMode));
    // The reply is still in use by the code that sent the signal, so it may be deleted only after
    // control is back in the event loop.
    reply->deleteLater();
}

void CApplication::powerTimerTimeout()
{
    // The supply is read anew on each tick. The status table gets both the plain percentage and
    // the coarser level that batteryLevel() makes of it.
    PowerStatus power(m_environment.powerSupplyRoot);
    power.read();
    const quint8 percent = power.batteryLifePercent();
    m_statusTable->setValue(S::BatteryLevel, QString::number(batteryLevel(percent)));
    m_statusTable->setValue(S::BatteryPercent, QString::number(percent));
    m_statusTable->setValue(S::AcLine, QString::number(power.acLineStatus()));
}

void CApplication::processAccLevels(int value, int battery1, int battery2)
{
    // Whole-number division makes steps of 17: 16 gives level 0, 17 gives 1 and 100 gives 5.
    m_statusTable->setValue(S::Battery1Level, QString::number(battery1 / 17));
    m_statusTable->setValue(S::Battery1, QString::number(battery1));
    m_statusTable->setValue(S::Battery2Level, QString::number(battery2 / 17));
    m_statusTable->setValue(S::Battery2, QString::number(battery2));
    // Without valid bounds the two battery entries above are still updated, but the unit's level
    // and value are left as they were.
    if (m_accLevels.isEmpty())
        return;
    // The level is the index of the first bound above the value, so the bounds have to rise. With
    // 10, 20, 30, 40, 50 a value of 25 gives 2, 30 gives 3 because an equal bound is not above it,
    // and 50 or more keeps the 5.
    int index = 5;
    for (int i = 0; i < m_accLevels.size(); ++i) {
        if (m_accLevels.at(i) > value) {
            index = i;
            break;
        }
    }
    // A value of exactly 0 is stored as level -1, to tell it from level 0, which a small value
    // such as 5 gets with the bounds above.
    m_statusTable->setValue(S::UnitLevel, value == 0 ? QStringLiteral("-1") : QString::number(index));
    m_statusTable->setValue(S::UnitValue, QString::number(value));
}

void CApplication::setUpBoard(const QString &library)
{
    // BoardKeys takes over the board object. Its signals are connected before start(), so that
    // errors met while starting are logged.
    m_boardKeys = new BoardKeys(std::make_unique<SusiBoard>(library), this);
    connect(m_boardKeys, &BoardKeys::indicator, this, &CApplication::susiIndicatorSignal);
    connect(m_boardKeys, &BoardKeys::errorLine, this, &CApplication::writeErrorLog);
    connect(m_boardKeys, &BoardKeys::debugLine, this, [this](const QString &text) { writeDebugLog(text); });

    const int level = m_settings->susiBrightness();
    // On failure the launcher goes on without the board; the object remains, and callers ask
    // susiReady() before they use it.
    if (!m_boardKeys->start())
        return;
    writeDebugLog(QStringLiteral("Susi library has been initialized"));
    m_boardKeys->applyBrightness(level);

    SusiBoard *board = m_boardKeys->board();
    // All three directions are set before any level. A pin that fails is logged and does not stop
    // the others.
    for (quint32 pin = 0; pin <= 2; ++pin) {
        if (board->gpioSetDirection(pin, 0, 0) != SusiBoard::kSuccess)
            writeErrorLog(QStringLiteral("GPIO direction set error for pin %1").arg(pin));
        else
            writeDebugLog(QStringLiteral("GPIO direction has been set for pin %1").arg(pin));
    }
    // The index is the pin number: pin 0 gets 0, pin 1 gets 1, and pin 2 gets the WiFi state kept
    // from the last run.
    const quint32 levels[3] = {0, 1, m_settings->susiWiFi() ? 1u : 0u};
    for (quint32 pin = 0; pin <= 2; ++pin) {
        if (board->setGpioLevel(pin, 0, levels[pin]) != SusiBoard::kSuccess)
            writeErrorLog(QStringLiteral("GPIO set level error for pin %1, value %2").arg(pin).arg(levels[pin]));
        else
            writeDebugLog(QStringLiteral("GPIO level is set to %2 for pin %1").arg(pin).arg(levels[pin]), 4);
    }
}

void CApplication::shutDownBoard()
{
    // With no working board nothing is read, so the stored WiFi state and brightness are kept.
    if (!susiReady())
        return;
    SusiBoard *board = m_boardKeys->board();
    // Gives pin 1 the level it had after setUpBoard(), whatever it was switched to during the run.
    if (board->setGpioLevel(1, 0, 1) != SusiBoard::kSuccess)
        writeErrorLog(QStringLiteral("GPIO set level error for pin 1, value 1"));
    else
        writeDebugLog(QStringLiteral("GPIO level is set to 1 for pin 1"), 4);

    quint32 wifi = 0;
    if (board->gpioLevel(kWiFiPin, 0, &wifi) != SusiBoard::kSuccess) {
        writeErrorLog(QStringLiteral("GPIO get level error for WiFi pin"));
    } else {
        writeDebugLog(QStringLiteral("Save GPIO pin level for WiFi (%1)").arg(wifi), 4);
        // setUpBoard() turns "Yes" and "No" back into levels 1 and 0 at the next start. When the
        // pin cannot be read, the key keeps its old value.
        m_settings->setValue(QLatin1String(K::SusiWiFi), wifi == 1 ? QStringLiteral("Yes") : QStringLiteral("No"));
    }

    quint32 level = 0;
    if (board->backlightBrightness(BoardKeys::kBacklightUnit, &level) != SusiBoard::kSuccess) {
        writeErrorLog(QStringLiteral("Susi brightness get error"));
    } else {
        writeDebugLog(QStringLiteral("Save Susi brightness level (%1)").arg(level), 4);
        m_settings->setValue(QLatin1String(K::SusiBrigtness), QString::number(level));
    }
    // Has to be last, as all the calls above go through the initialized board.
    board->uninitialize();
}

int CApplication::backlightLevel() const
{
    return m_boardKeys ? m_boardKeys->brightness() : 0;
}

bool CApplication::susiReady() const
{
    return m_boardKeys && m_boardKeys->isReady();
}

void CApplication::brightnessUp()
{
    // This method, brightnessDown() and toggleGPIO() use m_boardKeys without a test, so they may
    // be called only after setUpBoard() has created it and before the destructor deletes it.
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

void CApplication::setActiveProfile(int profile)
{
    // A failed write is only logged; the caller is not told.
    if (!m_settings->setActiveProfile(profile))
        writeErrorLog(QStringLiteral("Settings file writing error: %1 (%2)").arg(m_settings->filePath(), m_settings->saveError()));
}

bool CApplication::returnToDefaults()
{
    // This step alone decides the result. If it fails, the other files are left untouched; if it
    // succeeds, true is returned even when a later step fails.
    if (!m_settings->reloadFromDef()) {
        writeErrorLog(QStringLiteral("Cannot return to defaults"));
        return false;
    }
    writeInfoLog(QStringLiteral("Return to defaults done"));
    writeInfoLog(m_settings->dump());

    // Each of the remaining steps stands alone and logs its own result.
    restoreConfigFromDef(QStringLiteral("VX_RD.cfg"));
    restoreConfigFromDef(QStringLiteral("VX_Map.cfg"));

    // remove() also fails when the file does not exist, so a failure is logged as information and
    // not as an error.
    if (QFile::remove(m_programDir + QStringLiteral("/VX_LD.cfg")))
        writeInfoLog(QStringLiteral("VX_LD.cfg file removed"));
    else
        writeInfoLog(QStringLiteral("Cannot remove VX_LD.cfg file"));

    if (createDefCalibrFlag(true))
        writeInfoLog(QStringLiteral("Def calibr file created"));
    else
        writeErrorLog(QStringLiteral("Cannot create def calibr file"));
    return true;
}

bool CApplication::restoreConfigFromDef(const QString &fileName)
{
    const bool restored = restoreFromDef(programPath(fileName));
    if (restored)
        writeInfoLog(QStringLiteral("Return to defaults done: %1").arg(fileName));
    else
        writeErrorLog(QStringLiteral("Return to defaults error: %1").arg(fileName));
    return restored;
}

void CApplication::tellUnreadableSettings(QWidget *parent)
{
    if (m_settings->readCleanly())
        return;
    // Not modal: the launcher goes on with what it could read.
    auto *box = new QMessageBox(QMessageBox::Warning, tr("Settings"),
                                tr("The settings file %1 is not UTF-8 text. Its unreadable lines are left out, and the "
                                   "file is kept as it is: settings changed now are not saved.")
                                    .arg(QDir::toNativeSeparators(m_settings->filePath())),
                                QMessageBox::Ok, parent);
    // show() returns at once and no pointer to the box is kept, so it has to delete itself when it
    // is closed.
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setObjectName(QStringLiteral("unreadableSettingsMessage"));
    box->show();
}

QString CApplication::viewerPath() const
{
    return m_programDir + QLatin1Char('/') + modulesDirName() + QStringLiteral("/VX_Viewer");
}

QString CApplication::dataFolder() const
{
    const QString dataPath = m_settings->dataPath();
    // Both results end with a separator, so a file name can be appended directly. A stored path
    // that already has one gets a second, as in "/data//", which the file system reads as one.
    if (!dataPath.isEmpty())
        return dataPath + QDir::separator();
    return m_programDir + QDir::separator() + modulesDirName() + QDir::separator() + QStringLiteral("DataStorage")
        + QDir::separator();
}

bool CApplication::eventFilter(QObject *object, QEvent *event)
{
    if (event->type() == QEvent::Wheel) {
        // The filter sits on the application, so it sees wheel events before their target does.
        // Returning true stops them there, and widgets scroll only if a receiver of the signal
        // makes them. Qt owns the event: receivers must use the pointer during the call and not
        // keep it.
        emit mouseWheelSignal(static_cast<QWheelEvent *>(event));
        return true;
    }
    return QApplication::eventFilter(object, event);
}

void CApplication::writeErrorLog(const QString &text)
{
    if (m_log)
        m_log->write(QStringLiteral("ERROR: %1").arg(text));
}

void CApplication::writeRepeatableErrorLog(const QString &text, const QString &detail)
{
    if (m_log)
        m_log->writeRepeatable(QStringLiteral("ERROR: %1").arg(text), detail);
}

void CApplication::writeDebugLog(const QString &text, int module)
{
    // The switch for debug lines is a setting, so without the settings, or without a log, the line
    // is dropped.
    if (!m_log || !m_settings || !m_settings->debugLog())
        return;
    // Module is a bit to be found in the mask: module 4 passes with a mask of 4 or 6 but not with
    // 3. Module 0 is not filtered by the mask.
    if (module != 0 && (module & m_settings->debugModulesMask()) == 0)
        return;
    m_log->write(text);
}

void CApplication::writeInfoLog(const QString &text)
{
    if (m_log)
        m_log->write(text);
}

bool startDetached(const QString &program, const QStringList &arguments)
{
    // With arguments the program is taken as one path, spaces included. Without them it is read as
    // a command line, so there a path with spaces needs quotes: "/opt/my app/run" -x starts the
    // quoted file with the argument -x.
    if (!arguments.isEmpty())
        return QProcess::startDetached(program, arguments);
    QStringList parts = QProcess::splitCommand(program);
    // An empty or blank command has no parts, and takeFirst() must not be called on an empty list.
    if (parts.isEmpty())
        return false;
    const QString executable = parts.takeFirst();
    return QProcess::startDetached(executable, parts);
}

QString chooseDirectory(QWidget *parent, const QString &caption, const QString &startFolder)
{
    // The result is empty when the user cancels.
    return QFileDialog::getExistingDirectory(parent, caption, startFolder, QFileDialog::ShowDirsOnly);
}
