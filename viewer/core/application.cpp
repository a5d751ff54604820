#include "application.h"

#include "boardkeys.h"
#include "companionnames.h"
#include "gainprofile.h"
#include "gprxarchive.h"
#include "layermodel.h"
#include "layersreport.h"
#include "layerssheet.h"
#include "questionbox.h"
#include "filetime.h"
#include "logfile.h"
#include "parallelfor.h"
#include "platformhelpers.h"
#include "processingdispatcher.h"
#include "processinglib.h"
#include "programtranslator.h"
#include "savejournal.h"
#include "saveset.h"
#include "plainfile.h"
#include "radargramsaver.h"
#include "saveplan.h"
#include "savetarget.h"
#include "requestedend.h"
#include "settingsfile.h"
#include "settingssavenotice.h"
#include "settingskeys.h"
#include "sizelimitsignal.h"
#include "statustable.h"
#include "susiboard.h"
#include "terminationwatcher.h"
#include "undoring.h"

#include <QDir>
#include <QFileInfo>
#include <QFile>
#include <QGuiApplication>
#include <QResource>
#include <QTimer>

#include <cmath>
#include <limits>

namespace {

constexpr char kVersion[] = "2.22.00";

CApplication::MessageHandler &messageHandler()
{
    static CApplication::MessageHandler handler;
    return handler;
}

CApplication::InformativeHandler &informativeHandler()
{
    static CApplication::InformativeHandler handler;
    return handler;
}

} // namespace

CApplication::CApplication(int &argc, char **argv, const Environment &environment)
    : QApplication(argc, argv)
    , m_programDir(environment.programDir.isEmpty() ? QCoreApplication::applicationDirPath() : environment.programDir)
    , m_memoryStatus(environment.procRoot.isEmpty() ? QStringLiteral("/proc") : environment.procRoot)
{
    SizeLimitSignal::turnIntoWriteErrors();
    // Before any box can be shown.
    m_requestedEnd = new RequestedEnd(this);
    connect(m_requestedEnd, &RequestedEnd::endRequested, this, [this](int signalNumber) {
        if (m_endRequestedBy == 0)
            m_endRequestedBy = signalNumber;
    });
    // Step 1: members (the document's start values are its initialisers); the antenna table
    // fills itself. The undo ring starts with depth 5 and no buffers: nothing can be stored
    // before the first load.
    m_undoRing = std::make_unique<UndoRing>(*this);
    m_processing = std::make_unique<ProcessingDispatcher>(*this, *m_undoRing);
    m_gainProfiles[0] = new CGainProfile;
    m_gainProfiles[1] = new CGainProfile;
    noteGainProfilesUnchanged();
    m_layerModel = new LayerModel(this);
    m_gainTimer = new QTimer(this);
    m_gainTimer->setInterval(0);
    connect(m_gainTimer, &QTimer::timeout, this, &CApplication::gainSomeBlocks);

    // Steps 2 to 4: a fresh log each run, opened on first write.
    const QString logPath = programPath(QStringLiteral("VX_Viewer.log"));
    if (QFile::exists(logPath))
        QFile::remove(logPath);
    m_statusTable = new CStatusTable(CStatusTable::Program::Viewer);
    m_log = new LogFile(logPath);

    // A failed settings save, from here on, is shown once in the run.
    m_settingsNotice = new SettingsSaveNotice(this);
    connect(m_settingsNotice, &SettingsSaveNotice::notSaved, this,
            [this](const QString &text) { showMessage(QMessageBox::Warning, tr("Warning"), text); });

    // Steps 5 and 6: the two settings stores, dumped to the log.
    m_settings = SettingsFile::openWithProfile(programPath(QStringLiteral("../VX.cfg"))).release();
    // The launcher and the other programs save "VX.cfg" while the viewer runs: only the keys
    // changed here are written back.
    m_settings->setSaveChangedKeysOnly(true);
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

    // Step 12: the processing library name list holds "Focusgram" for processing type 0, found
    // in the program folder; slots 1 and 2 stay empty (built-in steps).
    m_processing->setProcessingLib(
        ProcessingDispatcher::ApertureSynthesis,
        std::make_unique<CProcessingLib>(CProcessingLib::focusgramFileName(),
                                         [this](const QString &text) { writeDebugLog(text); }, m_programDir));

    setUpBoard(environment.boardLibrary);  // step 13

    // Step 14.
    m_gprx = new GprxArchive(LogSink{[this](const QString &t) { writeDebugLog(t); },
                                     [this](const QString &t) { writeErrorLog(t); }});
    makeGprxTempDir();

    placeJpegPlugin();      // step 15
}

CApplication::~CApplication()
{
    // Nothing from here on may wait for the user: the event loop is gone, and an end asked for
    // by the session or by SIGTERM has nobody to answer a box. What fails is logged instead; a
    // failed settings save of the run was shown when the window closed.
    disconnect(m_settingsNotice, nullptr, this, nullptr);
    // The profiles of the radargram last open, unless nothing changed since they were read.
    saveGainProfileIfChanged();
    if (m_file)
        m_file->close();
    m_file.reset();
    // The unpacked archives go while the log still takes their lines.
    delete m_gprx;
    m_gprx = nullptr;
    releaseSampleBuffers();
    m_undoRing->release();
    decltype(m_traceHeaders)().swap(m_traceHeaders);
    decltype(m_savedTraceHeaders)().swap(m_savedTraceHeaders);

    // Settings changed during the run reach "VX.cfg"; "VX_LDV.cfg" is written by its dialogs only.
    saveSettings();
    delete m_settings;
    m_settings = nullptr;
    delete m_ldvSettings;
    m_ldvSettings = nullptr;
    delete m_log;
    m_log = nullptr;
    delete m_statusTable;
    m_statusTable = nullptr;

    // The library objects go (the libraries stay mapped until the process ends).
    m_processing.reset();
    m_undoRing.reset();
    delete m_translators;
    m_translators = nullptr;
    delete m_boardKeys;
    m_boardKeys = nullptr;
    delete m_layerModel;
    m_layerModel = nullptr;
    for (CGainProfile *&profile : m_gainProfiles) {
        delete profile;
        profile = nullptr;
    }
}

void CApplication::saveSettings()
{
    if (!m_settings->save())
        m_log->write(QStringLiteral("ERROR: Settings file writing error: %1 (%2)")
                         .arg(m_settings->filePath(), m_settings->saveError()));
}

bool CApplication::versionRequested(int argc, char **argv)
{
    return versionOptionGiven(argc, argv);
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
        const QString language = ProgramTranslator::systemLanguage();
        writeInfoLog(QStringLiteral("Set language: %1").arg(language));
        m_settings->setValue(QLatin1String(K::Language), language);
        saveSettings();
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
    return m_memoryStatus.readLogged([this](const QString &line) { writeDebugLog(line); });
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

void CApplication::showMessage(QMessageBox::Icon icon, const QString &title, const QString &text, const QString &informative)
{
    if (messageHandler()) {
        messageHandler()(icon, title, text);
        if (informativeHandler() && !informative.isEmpty())
            informativeHandler()(informative);
        return;
    }
    if (m_endHeld || RequestedEnd::requested()) {
        // The program ends (as soon as a save is over): nobody may be there to answer a box, and
        // the program would wait for ever. The message goes to the log alone.
        const QString line = QStringLiteral("Not shown, the program is ending: %1%2")
                                 .arg(text, informative.isEmpty() ? QString() : QStringLiteral(" (%1)").arg(informative));
        if (icon == QMessageBox::Critical || icon == QMessageBox::Warning)
            writeErrorLog(line);
        else
            writeInfoLog(line);
        return;
    }
    QMessageBox box(icon, title, text, QMessageBox::Ok);
    box.setInformativeText(informative);
    const QPointer<QMessageBox> outer = m_shownBox;
    const bool outerQuestion = m_questionShown;
    m_shownBox = &box;
    m_questionShown = false;
    box.exec();
    m_shownBox = outer;
    m_questionShown = outerQuestion;
}

bool CApplication::askQuestion(const QString &title, const QString &text)
{
    if (!m_endHeld) {
        const bool outer = m_questionShown;
        m_questionShown = true;
        const bool yes = QuestionBox::ask(title, text, &m_shownBox);
        m_questionShown = outer;
        if (!m_endHeld)
            return yes;
    }
    // Nobody may be there to answer: No leaves everything as it is.
    writeErrorLog(QStringLiteral("Unanswered, the program is ending (taken as No): %1").arg(text));
    m_questionUnanswered = m_saveRunning;
    return false;
}

void CApplication::askAboutOthersNames(const QString &target, bool layers, bool areas)
{
    QList<CompanionFiles::OthersName> names;
    if (layers)
        names << m_layerModel->layers().othersNames(target);
    if (areas)
        names << m_layerModel->areas().othersNames(target);
    if (names.isEmpty())
        return;
    QStringList lines;
    QStringList files;
    for (const CompanionFiles::OthersName &name : std::as_const(names)) {
        lines << tr("%1 (a file of %2)").arg(QDir::toNativeSeparators(name.file), QDir::toNativeSeparators(name.owner));
        files << name.file;
    }
    const QString logged = lines.join(QStringLiteral(", "));
    writeInfoLog(QStringLiteral("Save of %1 would write over files of other radargrams: %2").arg(target, logged));
    if (askQuestion(tr("Warning"), tr("The layers and areas of %1 are saved under these names, which other radargrams "
                                      "in this folder have as their own files:\n%2\nOverwrite them? If you answer No, "
                                      "they are left as they are and these layers and areas stay unsaved.")
                                       .arg(QDir::toNativeSeparators(target), lines.join(QLatin1Char('\n'))))) {
        writeDebugLog(QStringLiteral("Overwriting files of other radargrams agreed: %1").arg(logged));
        agreeToWriteOthersNames(files);
    } else {
        writeInfoLog(QStringLiteral("Files of other radargrams are kept, not saved over: %1").arg(logged));
    }
}

void CApplication::agreeToWriteOthersNames(const QStringList &files)
{
    m_layerModel->layers().agreeToWrite(files);
    m_layerModel->areas().agreeToWrite(files);
}

void CApplication::setQuestionHandler(QuestionHandler handler)
{
    QuestionBox::setHandler(std::move(handler));
}

void CApplication::showFileError(const QString &text, const QString &path, const QString &systemReason)
{
    const QString informative = tr("File: %1").arg(QDir::toNativeSeparators(path)) + QLatin1Char('\n')
                                + fileReason(path, systemReason);
    showMessage(QMessageBox::Critical, tr("Error"), text, informative);
}

QString CApplication::fileReason(const QString &path, const QString &systemReason)
{
    const QFileInfo info(path);
    if (info.isDir())
        return tr("It is a folder, not a file.");
    // A file where the path needs a folder: the system speaks of a missing folder.
    for (QFileInfo above(info.absolutePath()); !above.isRoot(); above = QFileInfo(above.absolutePath())) {
        if (above.exists()) {
            if (!above.isDir())
                return tr("%1 is a file, not a folder.").arg(QDir::toNativeSeparators(above.absoluteFilePath()));
            break;
        }
    }
    return systemReason;
}

void CApplication::tellUser(const QString &text)
{
    showMessage(QMessageBox::Warning, tr("Warning"), text);
}

void CApplication::setMessageHandler(MessageHandler handler)
{
    messageHandler() = std::move(handler);
}

void CApplication::setInformativeHandler(InformativeHandler handler)
{
    informativeHandler() = std::move(handler);
}

bool CApplication::loadRD(const QString &path)
{
    // The loader replaces the document and its file while it runs; a second load started from an
    // event delivered during the first would pull the file from under it.
    if (m_loadInProgress) {
        writeErrorLog(QStringLiteral("Load of %1 refused: another radargram is being loaded").arg(path));
        return false;
    }
    // What a gain step left of the current radargram's copy waits: the loader drops it with the
    // radargram, or the radargram comes back when the load fails.
    m_gainTimer->stop();
    m_loadInProgress = true;
    RadargramLoader loader(*this);
    const bool loaded = loader.load(path);
    m_loadInProgress = false;
    if (loaded)
        m_unplacedByLastSave.clear();
    // What lies at the new radargram's profile names now: a save asks before it overwrites what
    // another program puts there later (loadGainProfile() notes the files it reads).
    if (loaded) {
        noteGainProfileNames();
        noteCompanionsSeen();
    }
    releaseUnusedGprxFolders();
    if (!loaded)
        continueGain();
    if (loaded && m_fixGainProfile)
        noteGainProfilesUnchanged();
    return loaded;
}

void CApplication::makeGprxTempDir()
{
    m_gprx->makeTempDir();
}

void CApplication::releaseUnusedGprxFolders()
{
    // The radargram in memory (the new one, or the old one after a failed load) keeps its
    // archive's folder; every other unpacked copy goes at once rather than at the program's end.
    m_gprx->releaseAllBut({m_fromGprx ? m_gprxFolder : QString()});
}

bool CApplication::saveRD(const QString &targetName, bool dataChanged)
{
    // The file this save writes, for the lines of an end that waits for it.
    const QString target = targetName.isEmpty() ? documentPath() : targetName;
    m_saveTarget = target;
    m_questionUnanswered = false;
    m_saveRunning = true;
    const bool endRequestedBefore = TerminationWatcher::requested();
    // Processed samples are written even when the caller lost track of the change.
    RadargramSaver saver(*this);
    const bool saved = saver.save(targetName, dataChanged || m_samplesChanged);
    const bool committed = saver.committed();
    m_lastSaveCommitted = committed;
    m_lastSaveLeftJournal = saver.journalLeft();
    m_saveRunning = false;
    // A save that let no event through (layers alone, a small radargram) was over before a
    // request to end that came meanwhile could be taken up: the end follows it all the same.
    if (!m_endHeld && !endRequestedBefore && TerminationWatcher::requested()) {
        writeDebugLog(QStringLiteral("End requested while %1 was being saved: taken up once the save was over").arg(target));
        m_endHeld = true;
    }
    // A save under a new archive name moves the radargram to a folder of that archive.
    releaseUnusedGprxFolders();
    if (saved)
        m_samplesChanged = false;
    writeDebugLog(QStringLiteral("Save of %1 ended: %2").arg(target, saved ? QStringLiteral("saved") : QStringLiteral("not saved")));
    if (m_endHeld)
        endHeldSave(saved, committed, target);
    return saved;
}

QStringList CApplication::companionsReplacedBySaveAs(const QString &target, QStringList *kept, QStringList *keptAs)
{
    SavePlan plan(*this);
    return plan.companionsReplaced(SaveTarget(target, m_fileName, {m_fileName, m_fromGprx ? m_gprxFileName : QString()}, m_channelCount),
                                   kept, keptAs);
}

QString CApplication::documentPath() const
{
    return m_fromGprx ? m_gprxFileName : m_fileName;
}

bool CApplication::holdEndUntilSaved()
{
    if (!m_saveRunning)
        return false;
    // What the save is doing as the end comes: at work (its progress lets the end through), or
    // waiting with a question or a message for a user who will not answer now.
    if (!m_endHeld && m_shownBox && m_questionShown)
        writeDebugLog(QStringLiteral("End requested while the save of %1 asks a question: it is taken as No, and the save "
                                     "ends first")
                          .arg(m_saveTarget));
    else if (!m_endHeld && m_shownBox)
        writeDebugLog(QStringLiteral("End requested while the save of %1 shows a message: it is closed, and the save ends "
                                     "first")
                          .arg(m_saveTarget));
    else if (!m_endHeld)
        writeDebugLog(QStringLiteral("End requested while %1 is being saved: the save goes on first").arg(m_saveTarget));
    m_endHeld = true;
    // A box of the save waits for an answer nobody may give: it goes as if declined.
    if (m_shownBox)
        m_shownBox->done(QMessageBox::No);
    return true;
}

bool CApplication::event(QEvent *e)
{
    if (e->type() == QEvent::Quit && holdEndUntilSaved()) {
        e->accept();
        return true;
    }
    return QApplication::event(e);
}

void CApplication::endHeldSave(bool saved, bool committed, const QString &target)
{
    if (saved)
        writeInfoLog(QStringLiteral("Ended on request after the save of %1 finished").arg(target));
    else if (!committed && m_questionUnanswered)
        writeInfoLog(QStringLiteral("Ended on request: %1 is not saved, a question of its save was left unanswered; %1 "
                                    "is as it was before that save")
                         .arg(target));
    else if (!committed)
        writeErrorLog(QStringLiteral("Ended on request: the save of %1 failed, %1 is as it was before that save").arg(target));
    else
        writeErrorLog(QStringLiteral("Ended on request: the save of %1 failed in part: the radargram is saved, the "
                                     "files named above are not")
                          .arg(target));
    // From the event loop: the caller of the save takes its result first, so that nothing of the
    // window's state is stale when it closes.
    QTimer::singleShot(0, this, [this] {
        emit endAfterSave();
        quit();
    });
}

QImage CApplication::photoLabelImage(int id)
{
    return RadargramSaver::photoLabelImage(*this, id);
}

void CApplication::convertGPSFile(const QString &path)
{
    GpsTrack::convert(
        path, [this](quint64 t) { return fileTimeToDateTime(quint32(t), quint32(t >> 32)); },
        LogSink{[this](const QString &t) { writeDebugLog(t); }, [this](const QString &t) { writeErrorLog(t); }});
}

void CApplication::loadGPSFile(const QString &path)
{
    UnwrittenVector<quint64> times(m_traceHeaders.size());
    for (size_t i = 0; i < times.size(); ++i)
        times[i] = m_traceHeaders[i].time;
    m_gpsPoints = GpsTrack::load(
        path, times,
        LogSink{[this](const QString &t) { writeDebugLog(t); }, [this](const QString &t) { writeErrorLog(t); }});
    // The layer store reads the same points when it needs one, rather than a copy of them all.
    m_layerModel->layers().setTraceGpsSource([this](int trace) {
        const GpsPoint p = traceGpsPoint(trace);
        return QPointF(p.latitude, p.longitude);
    });
}

GpsPoint CApplication::traceGpsPoint(int trace) const
{
    if (trace < 0 || size_t(trace) >= m_gpsPoints.size())
        return GpsPoint();
    return m_gpsPoints[size_t(trace)];
}

void CApplication::clearLoadedLabels()
{
    m_layerModel->labels().clear();
    m_layerModel->areas().clear();
}

void CApplication::storeLoadedLabels(const QList<LoadedLabel> &labels, const QList<LabelDuplicate> &duplicates)
{
    LabelStore &store = m_layerModel->labels();
    store.clear();
    QHash<qint32, const LoadedLabel *> byId;
    for (const LoadedLabel &l : labels) {
        TextLabel label;
        label.id = l.id;
        label.trace = l.trace;
        label.yPos = l.yPos;
        label.colour = l.colour;
        label.text = l.text;
        label.objectType = l.objectType;
        store.appendLoaded(label);
        byId.insert(l.id, &l);
    }
    store.setLabelsChanged(false);
    // A label named on a second trace becomes a label of its own there, with the next free id.
    for (const LabelDuplicate &d : duplicates) {
        const LoadedLabel *source = byId.value(d.id);
        const QString text = source ? source->text : QString();
        const quint32 colour = source ? source->colour : 0xFFFF0000u;
        store.addLabel(text, d.trace, d.yPos, colour, 0);
        m_labelsChanged = true;
        m_headerChanged = true;
        writeDebugLog(QStringLiteral("Duplicated label processed on trace %1, YPos=%2, color=%3, text='%4'")
                          .arg(d.trace).arg(d.yPos).arg(colour).arg(text));
    }
}

void CApplication::resetLayerCopyState()
{
    m_layerModel->layers().cancelLayerPaste();
}

void CApplication::releaseLayers()
{
    m_layerModel->layers().resetForRadargram();
}

void CApplication::resetLayerUndo()
{
    m_layerModel->layers().resetForRadargram();
}

void CApplication::readLayerFilesAhead(const QString &path)
{
    m_layerModel->layers().startLDTRead(path, m_channelCount, m_traceCount, m_sampleCount);
}

void CApplication::loadCompanionFiles(const QString &path)
{
    m_layerModel->loadCompanions(path);
    m_layersFromFile = m_layerModel->layers().layersFromFile();
    m_layersChanged = false;
    m_areasChanged = false;
}

int CApplication::channelShift(int channel) const
{
    return channel == 0 || channel == 1 ? m_channelShift[channel] : -1;
}

qint32 CApplication::traceLabelId(int trace) const
{
    return trace >= 0 && size_t(trace) < m_traceHeaders.size() ? m_traceHeaders[size_t(trace)].labelId : 0;
}

void CApplication::setTraceLabelId(int trace, qint32 id)
{
    if (trace >= 0 && size_t(trace) < m_traceHeaders.size())
        m_traceHeaders[size_t(trace)].labelId = id;
}

quint16 CApplication::traceLabelYPos(int trace) const
{
    return trace >= 0 && size_t(trace) < m_traceHeaders.size() ? quint16(m_traceHeaders[size_t(trace)].labelPosition()) : 0;
}

void CApplication::setTraceLabelYPos(int trace, quint16 yPos)
{
    if (trace >= 0 && size_t(trace) < m_traceHeaders.size())
        m_traceHeaders[size_t(trace)].setLabelPosition(yPos);
}

void CApplication::setHeaderLabelCount(int count)
{
    m_header.labelCount = count;
    m_headerChanged = true;
}

void CApplication::emptyUndoRing()
{
    finishGain();
    m_undoRing->clear();
}

float *CApplication::channelData(int channel)
{
    finishGain();
    if (channel < 0 || channel > 1 || m_data[channel].empty())
        return nullptr;
    return m_data[channel].data();
}

quint32 CApplication::channelTimeRange(int channel) const
{
    return channel == 0 || channel == 1 ? quint32(m_tall[channel]) : 0;
}

quint32 CApplication::channelBase(int channel) const
{
    // The second channel's base is in the header; the first one's comes with its antenna type.
    if (channel == 1)
        return quint32(m_header.antennaBase);
    return channel == 0 ? quint32(m_abTypes.headerValue(m_antennaType)) : 0;
}

const void *CApplication::traceHeaders() const
{
    constexpr int kSize = GprTraceHeader::kSizeV2;
    m_traceRecordBytes.resize(qsizetype(m_traceHeaders.size()) * kSize);
    char *out = m_traceRecordBytes.data();
    for (const GprTraceHeader &h : m_traceHeaders) {
        h.writeTo(out, 2);
        out += kSize;
    }
    return m_traceRecordBytes.constData();
}

void CApplication::showError(const QString &text)
{
    showMessage(QMessageBox::Critical, tr("Error"), text);
}

void CApplication::setWaitCursor()
{
    QGuiApplication::setOverrideCursor(Qt::WaitCursor);
}

void CApplication::restoreCursor()
{
    QGuiApplication::restoreOverrideCursor();
}

void CApplication::prepareUndo()
{
    finishGain();
    m_undoRing->prepareUndo();
}

bool CApplication::undo()
{
    finishGain();
    const int before = m_undoRing->undoCount();
    const bool more = m_undoRing->undo();
    // The ring rebuilt the gained copy when it went back.
    if (m_undoRing->undoCount() != before)
        m_samplesChanged = true;
    return more;
}

void CApplication::redo()
{
    if (!m_undoRing->canRedo())
        return;
    finishGain();
    const int before = m_undoRing->undoIndex();
    m_undoRing->redo();
    if (m_undoRing->undoIndex() != before)
        m_samplesChanged = true;
}

bool CApplication::canUndo() const
{
    return m_undoRing->canUndo();
}

bool CApplication::canRedo() const
{
    return m_undoRing->canRedo();
}

bool CApplication::doProcessing(quintptr parent, int type, bool prepareUndo)
{
    if (!isLoaded() || type < 0 || type >= ProcessingDispatcher::kTypes)
        return false;
    finishGain();
    if (!m_processing->doProcessing(parent, type, prepareUndo))
        return false;
    applyGainProfile();
    m_samplesChanged = true;
    return true;
}

void CApplication::processingOptions(quintptr parent, int type)
{
    m_processing->processingOptions(parent, type);
}

bool CApplication::doSmoothing(bool prepareUndo)
{
    finishGain();
    if (!isLoaded() || !m_processing->doSmoothing(prepareUndo))
        return false;
    applyGainProfile();
    m_samplesChanged = true;
    return true;
}

bool CApplication::bandPassFiltration(double f1, double f2, int taps, int channel, bool prepareUndo)
{
    finishGain();
    if (!isLoaded() || !m_processing->bandPassFiltration(f1, f2, taps, channel, prepareUndo))
        return false;
    applyGainProfile();
    m_samplesChanged = true;
    return true;
}

bool CApplication::equalizeSignals(int referenceTrace, int peakSample, int channel, bool interactive)
{
    if (!isLoaded())
        return false;
    finishGain();
    const bool done = m_processing->equalizeSignals(referenceTrace, peakSample, channel, interactive);
    // A channel that names none is refused (and logged) without touching the samples.
    if (!done || channel < 1 || channel > 2)
        return false;
    applyGainProfile();
    m_samplesChanged = true;
    return true;
}

CProcessingLib *CApplication::processingLib(int type) const
{
    return m_processing->processingLib(type);
}

bool CApplication::processingLibLoaded(int type) const
{
    return m_processing->libraryLoaded(type);
}

bool CApplication::gainBuffersReady() const
{
    if (m_data[0].empty() || m_data[1].empty() || m_viewData[0].empty() || m_viewData[1].empty())
        return false;
    const qsizetype n = qsizetype(m_traceCount) * m_sampleCount;
    return m_sampleCount > 0 && m_data[0].size() >= size_t(n) && m_viewData[0].size() >= size_t(n);
}

std::vector<float> CApplication::gainFactors(int c)
{
    const qsizetype samples = m_sampleCount;
    const qsizetype n = qsizetype(m_traceCount) * samples;
    // The stored signal start wins; else a channel without one takes the first sample
    // above 2000 of the first trace that has one.
    if (m_header.signalStart > 0) {
        m_channelShift[c] = m_header.signalStart;
    } else if (m_channelShift[c] < 0) {
        const float *in = m_data[c].data();
        for (qsizetype j = 0; j < n; ++j) {
            if (in[j] > 2000.0f) {
                m_channelShift[c] = int(j % samples);
                break;
            }
        }
    }
    std::vector<float> gain(static_cast<size_t>(samples));
    for (qsizetype s = 0; s < samples; ++s)
        gain[size_t(s)] = float(m_gainProfiles[c]->gainAt(int(s), int(samples)));
    return gain;
}

bool CApplication::applyGainProfile()
{
    if (!gainBuffersReady())
        return false;
    const qsizetype samples = m_sampleCount;
    const qsizetype n = qsizetype(m_traceCount) * samples;
    // The whole copy is made here: nothing is left for later, and the loader's extremes may no
    // longer be those of the samples.
    m_gainedCopy.clear();
    m_gainTimer->stop();
    for (int c = 0; c < 2; ++c) {
        std::vector<float>().swap(m_readMax[c]);
        std::vector<float>().swap(m_readMin[c]);
    }
    const int channels = qBound(1, m_channelCount, 2);
    const qint64 total = qint64(channels) * n;
    emit showProgressBar(0, int(qMin<qint64>(total, std::numeric_limits<int>::max())), false,
                         tr("Gain profile applying"), n / 512 < 100000);
    for (int c = 0; c < channels; ++c) {
        float maximum = -1.0e8f;
        float minimum = 1.0e8f;
        const float *in = m_data[c].data();
        float *out = m_viewData[c].data();
        const std::vector<float> gain = gainFactors(c);
        writeDebugLog(QStringLiteral("SPP pos[%2] = %1").arg(m_channelShift[c]).arg(c));

        // In blocks of whole traces on all cores; the progress goes out from this thread between
        // groups of blocks. Each block keeps its own extremes, which are put together in order.
        constexpr qsizetype kTracesPerBlock = GainedCopy::kTracesPerBlock;
        const qsizetype blocks = (m_traceCount + kTracesPerBlock - 1) / kTracesPerBlock;
        const qsizetype blocksPerGroup = qsizetype(vxdsp::ParallelFor::threadCount()) * 4;
        std::vector<float> blockMax(static_cast<size_t>(blocks)), blockMin(static_cast<size_t>(blocks));
        for (qsizetype b0 = 0; b0 < blocks; b0 += blocksPerGroup) {
            const qsizetype b1 = qMin(b0 + blocksPerGroup, blocks);
            vxdsp::parallelFor(b1 - b0, 1, [&](std::int64_t first, std::int64_t last) {
                for (qsizetype b = b0 + first; b < b0 + last; ++b) {
                    float bmax = -1.0e8f;
                    float bmin = 1.0e8f;
                    const qsizetype t0 = b * kTracesPerBlock;
                    const qsizetype t1 = qMin<qsizetype>(t0 + kTracesPerBlock, m_traceCount);
                    GainedCopy::gain(in + t0 * samples, out + t0 * samples, gain.data(), t1 - t0, samples, bmax, bmin);
                    blockMax[size_t(b)] = bmax;
                    blockMin[size_t(b)] = bmin;
                }
            });
            bool ignored = false;
            const qsizetype done = qMin<qsizetype>(b1 * kTracesPerBlock, m_traceCount);
            emit setProgressValue(int(qMin<qint64>(qint64(c) * n + done * samples, std::numeric_limits<int>::max())),
                                  ignored);
        }
        for (qsizetype b = 0; b < blocks; ++b) {
            maximum = blockMax[size_t(b)] > maximum ? blockMax[size_t(b)] : maximum;
            minimum = blockMin[size_t(b)] < minimum ? blockMin[size_t(b)] : minimum;
        }
        m_viewMax[c] = maximum;
        m_viewMin[c] = minimum;
        writeDebugLog(QStringLiteral("max[%2] = %1, min[%2] = %3").arg(maximum, 0, 'g').arg(c).arg(minimum, 0, 'g'));
    }
    emit hideProgressBar();
    return true;
}

bool CApplication::startGainProfile()
{
    if (!gainBuffersReady())
        return false;
    const qsizetype samples = m_sampleCount;
    const int channels = qBound(1, m_channelCount, 2);
    for (int c = 0; c < channels; ++c)
        if (m_readMax[c].size() != size_t(samples) || m_readMin[c].size() != size_t(samples))
            return applyGainProfile();

    // The extremes first, for every channel: a factor or an extreme that is not finite needs
    // the products themselves, and so the whole copy at once.
    GainedCopy::Channel parts[2];
    float maximum[2] = {-1.0e8f, -1.0e8f};
    float minimum[2] = {1.0e8f, 1.0e8f};
    const int shift[2] = {m_channelShift[0], m_channelShift[1]};
    for (int c = 0; c < channels; ++c) {
        parts[c].in = m_data[c].data();
        parts[c].out = m_viewData[c].data();
        parts[c].factors = gainFactors(c);
        if (!GainedCopy::extremesFrom(m_readMax[c].data(), m_readMin[c].data(), parts[c].factors.data(), samples,
                                      maximum[c], minimum[c])) {
            m_channelShift[0] = shift[0];
            m_channelShift[1] = shift[1];
            return applyGainProfile();
        }
    }
    for (int c = 0; c < 2; ++c) {
        std::vector<float>().swap(m_readMax[c]);
        std::vector<float>().swap(m_readMin[c]);
    }
    for (int c = 0; c < channels; ++c) {
        m_viewMax[c] = maximum[c];
        m_viewMin[c] = minimum[c];
        writeDebugLog(QStringLiteral("SPP pos[%2] = %1").arg(m_channelShift[c]).arg(c));
        writeDebugLog(QStringLiteral("max[%2] = %1, min[%2] = %3").arg(maximum[c], 0, 'g').arg(c).arg(minimum[c], 0, 'g'));
    }
    m_gainedCopy.start(parts, channels, m_traceCount, m_sampleCount);
    m_gainStarted.start();
    return true;
}

void CApplication::continueGain()
{
    if (m_gainedCopy.pending() && !m_loadInProgress && !m_gainTimer->isActive())
        m_gainTimer->start();
}

void CApplication::gainTraces(int first, int last)
{
    if (!m_gainedCopy.pending())
        return;
    m_gainedCopy.make(first, last);
    if (!m_gainedCopy.pending())
        gainSomeBlocks();
}

void CApplication::finishGain()
{
    if (!m_gainedCopy.pending())
        return;
    // Up to the whole copy of a long survey: a second or so.
    setWaitCursor();
    m_gainedCopy.finish();
    restoreCursor();
    gainSomeBlocks();
}

void CApplication::gainSomeBlocks()
{
    // Blocks of a few tens of megabytes: each keeps the program from the user's events only
    // for some milliseconds.
    constexpr int kBlocksAtOnce = 16;
    if (m_gainedCopy.makeSome(kBlocksAtOnce))
        return;
    m_gainTimer->stop();
    m_gainedCopy.clear();
    writeDebugLog(QStringLiteral("Gained copy made: %1 mc after the gain step").arg(m_gainStarted.elapsed()));
}

bool CApplication::saveGainProfile(const QString &radargram, QStringList *failed)
{
    const QString beside = radargram.isEmpty() ? m_fileName : radargram;
    if (beside.isEmpty() || m_channelCount <= 0)
        return true;
    bool allSaved = true;
    for (int c = 0; c < qMin(m_channelCount, 2); ++c) {
        const QString name = CompanionNames::gainProfileFileName(beside, c + 1);
        FileStamp written;
        QString error;
        if (!name.isEmpty() && m_gainProfiles[c]->save(name, &written, &error)) {
            m_gainProfilesSeen.insert(name, written);
            // Saved only once it is in place: with a radargram's save, when that commits.
            const SaveSet *set = SaveSet::active();
            writeDebugLog(set && set->covers(name)
                              ? QStringLiteral("Gain profile written, to go in place with the radargram: %1").arg(name)
                              : QStringLiteral("Gain profile saved: %1").arg(name));
        } else {
            allSaved = false;
            writeErrorLog(QStringLiteral("Cannot save gain profile %1 (%2)").arg(name, error));
            // A save of the radargram's set names every file it could not write in one message.
            if (failed)
                *failed << QStringLiteral("%1 (%2)").arg(name, error);
            else
                showMessage(QMessageBox::Critical, tr("Error"), tr("Cannot save gain profile %1").arg(name));
        }
    }
    if (allSaved)
        noteGainProfilesUnchanged();
    return allSaved;
}

void CApplication::loadGainProfile()
{
    if (m_fileName.isEmpty() || m_channelCount <= 0)
        return;
    noteGainProfileNames();
    for (int c = 0; c < qMin(m_channelCount, 2); ++c) {
        const QString name = CompanionNames::gainProfileFileName(m_fileName, c + 1);
        FileStamp read;
        if (name.isEmpty() || !QFileInfo::exists(name)) {
            writeDebugLog(QStringLiteral("Gain profile is absent: %1").arg(name));
        } else if (m_gainProfiles[c]->load(name, &read)) {
            m_gainProfilesSeen.insert(name, read);
            writeDebugLog(QStringLiteral("Gain profile loaded: %1").arg(name));
        } else {
            showMessage(QMessageBox::Critical, tr("Error"), tr("Cannot load gain profile %1").arg(name));
        }
    }
    noteGainProfilesUnchanged();
}

void CApplication::saveGainProfileIfChanged()
{
    // Called as the program ends: a profile that cannot be written goes to the log, never into a
    // box that would hold the end up.
    if (!gainProfilesChanged() || m_fileName.isEmpty() || m_channelCount <= 0)
        return;
    // A radargram from an archive keeps its profiles in the archive, which only Save writes: the
    // end asks about them as about any change (or says they are not saved), and writes nothing
    // into a work folder that goes with the program.
    if (m_fromGprx) {
        writeErrorLog(QStringLiteral("The gain profile changes of %1 are not saved: they go into the archive only with "
                                     "Save")
                          .arg(m_gprxFileName));
        return;
    }
    // Under the radargram's lock, as every save of its files; nobody is asked now: a profile that
    // another program changed since this one read or wrote it, or a radargram that another
    // program is saving, is left as it is.
    SaveJournal lock(m_fileName);
    if (!RadargramSaver::holdAlone(lock, m_fileName)) {
        writeErrorLog(QStringLiteral("Gain profiles of %1 not saved at the end (%2)").arg(m_fileName, lock.errorString()));
        return;
    }
    const QStringList changedOnDisk = gainProfilesChangedOnDisk();
    bool allWritten = true;
    // Both profiles go in place as one step: a crash leaves the old pair or the new one.
    SaveSet set(m_fileName);
    QStringList written;
    {
        SaveSet::Scope scope(set);
        for (int c = 0; c < qMin(m_channelCount, 2); ++c) {
            const QString name = CompanionNames::gainProfileFileName(m_fileName, c + 1);
            FileStamp stamp;
            if (changedOnDisk.contains(name)) {
                allWritten = false;
                writeErrorLog(QStringLiteral("Gain profile %1 not saved at the end: it has been changed by another program "
                                             "since it was opened")
                                  .arg(name));
            } else if (!name.isEmpty() && m_gainProfiles[c]->save(name, &stamp)) {
                written << name;
            } else {
                allWritten = false;
                writeErrorLog(QStringLiteral("Cannot save gain profile %1 of %2").arg(name, m_fileName));
            }
        }
    }
    bool allSaved = allWritten;
    if (!set.isEmpty()) {
        QStringList failed;
        if (!lock.holdSet(set)) {
            failed << lock.errorString();
            set.cancel();
        } else {
            set.commit(&failed);
        }
        for (const QString &line : std::as_const(failed))
            writeErrorLog(QStringLiteral("Gain profiles of %1 not saved at the end (%2)").arg(m_fileName, line));
        allSaved = allSaved && failed.isEmpty();
        for (const QString &name : std::as_const(written)) {
            FileStamp stamp;
            if (!set.committedStamp(name, &stamp))
                continue;
            m_gainProfilesSeen.insert(name, stamp);
            writeDebugLog(QStringLiteral("Gain profile saved: %1").arg(name));
        }
    }
    if (!lock.finish())
        writeErrorLog(QStringLiteral("File removing error: %1 (%2)").arg(lock.path(), lock.errorString()));
    if (allSaved)
        noteGainProfilesUnchanged();
}

void CApplication::noteGainProfileNames()
{
    m_gainProfilesSeen.clear();
    for (int c = 0; c < qMin(m_channelCount, 2); ++c) {
        const QString name = CompanionNames::gainProfileFileName(m_fileName, c + 1);
        if (!name.isEmpty())
            m_gainProfilesSeen.insert(name, FileStamp::of(name));
    }
}

QStringList CApplication::gainProfilesChangedOnDisk() const
{
    QStringList changed;
    for (int c = 0; c < qMin(m_channelCount, 2); ++c) {
        const QString name = CompanionNames::gainProfileFileName(m_fileName, c + 1);
        // Anything but a regular file at the name is refused by the writer, which says so.
        if (PlainFile::exists(name) && !PlainFile::isRegular(name))
            continue;
        // Nor a name with nothing there now: nothing of another program's is lost.
        const FileStamp now = FileStamp::of(name);
        if (m_gainProfilesSeen.contains(name) && !now.isNull() && now != m_gainProfilesSeen.value(name))
            changed << name;
    }
    return changed;
}

void CApplication::noteGainProfilesUnchanged()
{
    for (int c = 0; c < 2; ++c)
        m_gainChangesSeen[c] = m_gainProfiles[c]->changeCount();
}

bool CApplication::gainProfilesChanged() const
{
    for (int c = 0; c < 2; ++c)
        if (m_gainProfiles[c] && m_gainProfiles[c]->changeCount() != m_gainChangesSeen[c])
            return true;
    return false;
}

bool CApplication::saveLayersReport(int channel, const QString &path)
{
    LayerStore &store = m_layerModel->layers();
    if (store.layerCount(channel) == 0)
        return true;
    const qint64 step = m_settings->ldReportUseStep() ? qint64(m_settings->ldReportStep() * 1000.0) : 0;
    emit showProgressBar(0, m_traceCount, true, tr("Layers report saving"), m_traceCount < 1000);
    LayersSheet sheet(*this, store,
                      LogSink{[this](const QString &t) { writeDebugLog(t); }, [this](const QString &t) { writeErrorLog(t); }});
    const LayersSheet::Result result = sheet.write(
        channel, path, step, [this](int trace) { return qint64(m_traceHeaders[size_t(trace)].distance); },
        [this](int trace) {
            bool cancel = false;
            emit setProgressValue(trace, cancel);
            return !cancel;
        });
    emit hideProgressBar();
    if (result == LayersSheet::Result::Failed) {
        showError(sheet.errorString());
        return false;
    }
    return true;
}

bool CApplication::createLayersReport(int channel)
{
    LayerStore &store = m_layerModel->layers();
    if (store.layerCount(channel) != 2)
        return true;
    setWaitCursor();
    // The report's velocity is the one its set-up dialog shows and edits: the active profile's
    // permittivity, as the acquisition program's road report uses it too.
    const double permittivity = m_settings ? m_settings->epsilon() : 0.0;
    const bool usable = std::isfinite(permittivity) && permittivity > 0;
    if (!usable)
        writeDebugLog(QStringLiteral("Road report: permittivity %1 of the profile is not usable; no station is reported").arg(permittivity));
    const double v = usable ? 15.0 / std::sqrt(permittivity) : 0.0;
    const double samples = m_sampleCount;
    const double tall = RadargramDocument::channelTall(channel, true);

    CLayersReport report(CompanionNames::layerFileName(m_fileName, m_channelCount, channel), *m_ldvSettings,
                         LogSink{[this](const QString &t) { writeDebugLog(t); }, [this](const QString &t) { writeErrorLog(t); }});
    report.begin();
    const qint64 interval = qint64(m_ldvSettings->reportInterval());
    qint64 last = 0;
    for (int t = 0; t < m_traceCount; ++t) {
        const qint64 d = m_traceHeaders[size_t(t)].distance / 1000;
        if (t == 0)
            last = d;
        const int p0 = store.layerPoint(channel, t, 0);
        const int p1 = store.layerPoint(channel, t, 1);
        if (!usable || p0 <= 0 || p1 <= 0)
            continue;
        if (t == 0 || d - last >= interval) {
            report.addPoint(std::trunc(p0 / samples * tall * v), std::trunc(p1 / samples * tall * v), double(d));
            last = d;
        }
    }
    const bool ok = report.finish();
    restoreCursor();
    if (!ok)
        showError(report.errorString());
    return ok;
}
