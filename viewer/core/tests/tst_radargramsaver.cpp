// Saving radargrams in place and under new names, with their companion files, and reading photo
// label images. Fixtures are written byte by byte here, loaded through the application object,
// edited, saved, and compared with the bytes on the disk and with a second load. Archives are
// packed and checked with the real zip and unzip.
#include "application.h"
#include "companionnames.h"
#include "filestamp.h"
#include "cp1251.h"
#include "gainprofile.h"
#include "gprrecords.h"
#include "layermodel.h"
#include "savejournal.h"
#include "radargramloader.h"
#include "radargramsaver.h"
#include "replacingfile.h"
#include "terminationwatcher.h"
#include "testhelpers.h"

#include <QBuffer>
#include <QDir>
#include <QScopeGuard>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtEndian>
#include <QtTest>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <functional>
#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <grp.h>
#include <sys/stat.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

QTemporaryDir *g_root = nullptr;
QStringList g_messages;
// Questions asked, and the answer the next one gets; what another program does while one waits.
QStringList g_questions;
bool g_answer = false;
std::function<void()> g_whileAsked;

CApplication *app()
{
    return vxApp();
}

bool writeFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

QString logText()
{
    return Cp1251::decode(readFile(g_root->filePath(QStringLiteral("Modules/VX_Viewer.log"))));
}

// Lowers the largest size this process may give a file, for the life of the object: writes
// beyond it fail as they do on a full disk. The limit holds for the shared log too, which every
// test before has grown (by as much as the paths it names are long): the log starts again empty
// (it opens itself anew), so that the lines of the refused save, which a test looks for, fit.
class FileSizeLimit
{
public:
    explicit FileSizeLimit(qint64 bytes)
    {
        QFile::remove(g_root->filePath(QStringLiteral("Modules/VX_Viewer.log")));
        getrlimit(RLIMIT_FSIZE, &saved);
        rlimit limit = saved;
        limit.rlim_cur = rlim_t(bytes);
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FileSizeLimit() { setrlimit(RLIMIT_FSIZE, &saved); }

private:
    rlimit saved{};
};

QByteArray jpeg(Qt::GlobalColor colour, QSize size)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPG");
    return bytes;
}

// A radargram file as the acquisition program leaves it.
struct Spec
{
    int version = 2;
    int channels = 2;
    int samples = 64;
    int traces = 12;
    bool firstWordTwo = true;   // pairs begin with the record of channel word 2
    bool unfinished = false;    // a recording that was never finished, cut inside a record
    qint16 course = 12345;
    bool photos = true;
    bool badSecondPhoto = false;
    int photoPadding = 0;       // bytes after the second photo's image, which it takes as its own
};

float sampleValue(int channelWord, int trace, int s)
{
    return channelWord * 10000.0f + trace * 100.0f + s * 0.5f;
}

struct FixtureLabel
{
    int trace;
    int yPos;
    QString text;
    quint32 colourRef;
    quint8 type;
};

const QList<FixtureLabel> &fixtureLabels()
{
    static const QList<FixtureLabel> labels = {
        {1, 5, QStringLiteral("first"), 0x0000FFu, 0},
        {4, 0, QStringLiteral("Voice 2"), 0x00FF00u, 0},
        {8, 7, QStringLiteral("Кириллица"), 0xFF0000u, 2},
    };
    return labels;
}

QByteArray buildRadargram(const Spec &spec)
{
    const bool v2 = spec.version == 2;
    const int words[2] = {spec.channels == 2 ? (spec.firstWordTwo ? 2 : 1) : 1, spec.firstWordTwo ? 1 : 2};

    QList<GprLabelRecord> labelRecords;
    if (spec.channels == 2) {
        // Channel parameters: Tall << 8 | antenna type row, on no trace.
        for (int k = 0; k < 2; ++k) {
            GprLabelRecord r;
            r.id = 2 + k;
            r.colour = ((120 - 20 * k) << 8) | (3 + k);
            labelRecords << r;
        }
    }
    QMap<int, int> labelOnTrace; // trace -> id
    QMap<int, int> yPosOnTrace;
    for (const FixtureLabel &l : fixtureLabels()) {
        GprLabelRecord r;
        r.id = int(labelRecords.size()) + 2;
        r.colour = qint32(l.colourRef);
        GprText::store(r.text, Cp1251::encode(l.text), 38);
        r.text[39] = char(l.type);
        labelRecords << r;
        labelOnTrace[l.trace] = r.id;
        yPosOnTrace[l.trace] = l.yPos;
    }

    GprPhotoBlock photos;
    if (v2 && spec.photos) {
        const QByteArray red = jpeg(Qt::red, QSize(8, 6));
        QByteArray blue = jpeg(Qt::blue, QSize(5, 4));
        if (spec.badSecondPhoto)
            blue.fill('x');
        blue += QByteArray(spec.photoPadding, '\x33');
        photos.records << GprPhotoRecord{1, GprPhotoRecord::kJpegEncoder, 0}
                       << GprPhotoRecord{2, GprPhotoRecord::kJpegEncoder, qint32(red.size())};
        photos.jpegData = red + blue;
    }

    const qint64 records = qint64(spec.traces) * spec.channels;
    GprFileHeader h;
    h.magic = GprLayout::kMagic;
    h.version = spec.version;
    h.flags = spec.channels == 2 ? GprLayout::kFlagTwoChannels : 0;
    h.traceCount = spec.unfinished ? 0 : qint32(records);
    h.samples = spec.samples;
    h.labelCount = qint32(labelRecords.size());
    h.timeRange = 80;
    h.epsilon = 9.0f;
    h.step = 10;
    h.startLongitude = 37.5;
    h.startLatitude = 55.7;
    h.creationTime = 133000000000000000ull;
    h.endTime = spec.unfinished ? h.creationTime : h.creationTime + 600000000ull;
    h.constant108 = 2000.0f;
    h.gainScale = 1.0f;
    h.constant124 = h.constant128 = 300;
    h.recordingMode = 2;
    GprText::store(h.antennaName, "ANT-07", 39);
    GprText::store(h.operatorName, "field crew", 39);
    GprText::store(h.objectName, "bridge", 39);
    h.startCourse = spec.course;

    QByteArray out = h.toBytes();
    out.resize(GprLayout::kColourTableOffset, '\0');
    for (int k = 0; k < GprLayout::kColourEntries; ++k) {
        char word[4];
        qToLittleEndian<quint32>(GprLayout::colourEntry(k), word);
        out.append(word, 4);
    }
    for (int s = 0; s < spec.samples; ++s) {
        char word[4];
        qToLittleEndian<float>(1.0f + 0.01f * s, word);
        out.append(word, 4);
    }
    for (qint64 r = 0; r < records; ++r) {
        const int t = int(r / spec.channels);
        const int k = int(r % spec.channels);
        GprTraceHeader th;
        th.time = h.creationTime + quint64(t) * 10000u + quint64(k);
        th.distance = t * 50 + k;
        th.x = t;
        th.y = -t;
        th.z = k;
        th.channel = spec.channels == 2 ? words[k] : 1;
        th.labelId = labelOnTrace.value(t, 0);
        th.labelWord = qint32((quint32(0x1200 + t) << 16) | quint32(yPosOnTrace.value(t, 0)));
        if (v2) {
            th.photoId = t == 2 ? 1 : (t == 6 ? 2 : 0);
            th.tiWord = 0x00050006 + t;
        }
        out += th.toBytes(spec.version);
        for (int s = 0; s < spec.samples; ++s) {
            char word[4];
            qToLittleEndian<float>(sampleValue(th.channel, t, s), word);
            out.append(word, 4);
        }
    }
    if (spec.unfinished)
        return out + QByteArray(100, '\x5a'); // the record the crash cut short
    if (v2)
        out += photos.toBytes();
    for (const GprLabelRecord &r : labelRecords)
        out += r.toBytes();
    return out;
}

bool loadFixture(const QString &path, const Spec &spec = Spec())
{
    g_messages.clear();
    return writeFile(path, buildRadargram(spec)) && app()->loadRD(path);
}

// A label text as a label record keeps it: 38 bytes of Windows-1251.
QString storedText(const QString &text)
{
    return Cp1251::decode(Cp1251::encode(text).left(38));
}

int labelWithText(const QString &text)
{
    const LabelStore &labels = app()->layerModel().labels();
    for (int id : labels.ids())
        if (labels.labelText(id) == text)
            return id;
    return -1;
}

// What a load gives back, to compare the radargram before a save with the one read after it.
struct Snapshot
{
    SampleBuffer data[2];
    QList<QByteArray> traceHeaders;
    QMap<int, QString> labels; // id -> "trace yPos colour type text"
    QByteArray header;
    double startAngle = 0.0;
    int traces = 0;
    int channels = 0;
};

Snapshot snapshot()
{
    Snapshot s;
    CApplication *a = app();
    s.traces = a->m_traceCount;
    s.channels = a->m_channelCount;
    for (int c = 0; c < a->m_channelCount; ++c)
        s.data[c] = a->m_data[c];
    for (const GprTraceHeader &h : a->m_traceHeaders)
        s.traceHeaders << h.toBytes();
    const LabelStore &labels = a->layerModel().labels();
    for (int id : labels.ids())
        s.labels[id] = QStringLiteral("%1 %2 %3 %4 %5")
                           .arg(labels.labelTrace(id))
                           .arg(labels.labelYPos(id))
                           .arg(labels.labelColor(id) & 0xFFFFFFu, 6, 16)
                           .arg(labels.labelObjectType(id))
                           .arg(storedText(labels.labelText(id)));
    s.header = a->m_header.toBytes();
    s.startAngle = a->m_startAngle;
    return s;
}

void compareSnapshots(const Snapshot &actual, const Snapshot &expected)
{
    QCOMPARE(actual.traces, expected.traces);
    QCOMPARE(actual.channels, expected.channels);
    for (int c = 0; c < expected.channels; ++c)
        QVERIFY2(actual.data[c] == expected.data[c], qPrintable(QStringLiteral("samples of channel %1").arg(c)));
    QCOMPARE(actual.traceHeaders, expected.traceHeaders);
    QCOMPARE(actual.labels, expected.labels);
    QCOMPARE(actual.header, expected.header);
    QCOMPARE(actual.startAngle, expected.startAngle);
}

const QString kLongText = QStringLiteral("Изменённая метка длиной больше сорока букв");

// The edits a user makes: header texts, labels (changed, added, deleted), samples and a trace
// record.
void editRadargram()
{
    CApplication *a = app();
    GprFileHeader header = a->m_header;
    GprText::store(header.operatorName, Cp1251::encode(QStringLiteral("Оператор")), 39);
    GprText::store(header.description[0], Cp1251::encode(QStringLiteral("после правки")), 39);
    a->setFileHeader(header);

    LabelStore &labels = a->layerModel().labels();
    const int first = labelWithText(QStringLiteral("first"));
    const int cyrillic = labelWithText(QStringLiteral("Кириллица"));
    QVERIFY(first > 0 && cyrillic > 0);
    labels.changeLabel(first, kLongText, labels.labelYPos(first), 0xFF102030u, 3);
    labels.deleteLabel(cyrillic);
    labels.addLabel(QStringLiteral("Voice 7"), 10, 9, 0xFF00FF00u, 0);
    labels.addLabel(QStringLiteral("new"), 11, 0, 0xFFABCDEFu, 5);

    a->m_data[0][3 * a->m_sampleCount + 7] = 4321.5f;
    a->m_data[a->m_channelCount - 1][5 * a->m_sampleCount] = -77.25f;
    a->m_traceHeaders[2].distance = 999;
    a->m_traceHeaders[3].x = 123456;
}

QString unzipListing(const QString &archive, int *exitCode)
{
    QProcess p;
    p.start(QStringLiteral("unzip"), {QStringLiteral("-v"), archive});
    p.waitForFinished(30000);
    *exitCode = p.exitCode();
    return QString::fromLocal8Bit(p.readAllStandardOutput());
}

int unzipTest(const QString &archive)
{
    QProcess p;
    p.start(QStringLiteral("unzip"), {QStringLiteral("-tq"), archive});
    p.waitForFinished(30000);
    return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
}

// Entry name -> compression method, from unzip's verbose listing.
QMap<QString, QString> archiveEntries(const QString &archive)
{
    int code = -1;
    const QStringList lines = unzipListing(archive, &code).split(QLatin1Char('\n'));
    QMap<QString, QString> entries;
    bool inside = false;
    for (const QString &line : lines) {
        if (line.startsWith(QLatin1String("--------"))) {
            if (inside)
                break;
            inside = true;
            continue;
        }
        if (!inside)
            continue;
        const QStringList fields = line.simplified().split(QLatin1Char(' '));
        if (fields.size() >= 8)
            entries.insert(fields.last(), fields.at(1));
    }
    return entries;
}

// One entry of an archive, as the real unzip gives it; empty when it has none of that name.
QByteArray archiveEntry(const QString &archive, const QString &name)
{
    QProcess p;
    p.start(QStringLiteral("unzip"), {QStringLiteral("-p"), archive, name});
    if (!p.waitForFinished(30000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        return QByteArray();
    return p.readAllStandardOutput();
}

QStringList hiddenFiles(const QString &folder)
{
    return QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot).filter(QRegularExpression(QStringLiteral("^\\.")));
}

// --- a save cut short -------------------------------------------------------------------

using Stage = RadargramSaver::Stage;

// Where the forked saving process stops: at a stage (after passing it `g_stagePasses` times
// first), killed there with SIGKILL, or, with g_readyPipe open, after telling the test through
// the pipe that it got there, waiting to be killed.
Stage g_stopStage = Stage::JournalBegun;
int g_stagePasses = 0;
int g_readyPipe = -1;

void stopAtStage(Stage stage)
{
    if (stage != g_stopStage || g_stagePasses-- > 0)
        return;
    if (g_readyPipe >= 0) {
        const char ready = 'r';
        if (::write(g_readyPipe, &ready, 1) == 1) {
            for (;;)
                ::pause();
        }
    }
    ::raise(SIGKILL);
}

struct ChildSave
{
    pid_t pid = -1;
    int exitCode = -1; // 0 saved, 1 not saved
    int signal = 0;
};

ChildSave waitForChild(pid_t pid)
{
    ChildSave end;
    end.pid = pid;
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR)
            return end;
    }
    end.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    end.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    return end;
}

// Saves the loaded radargram in place in a forked copy of this process, a program of its own
// from then on. `sizeLimit` > 0: its files may not grow beyond that; at the limit it dies as a
// program does whose signal was not ignored (`dieAtLimit`), or its write fails. `stopAt`: the
// stage hook is set. Waits for it to end unless `wait` is false.
ChildSave saveInChild(qint64 sizeLimit, bool dieAtLimit, bool stopAt, bool wait = true)
{
    const pid_t pid = ::fork();
    if (pid == 0) {
        rlimit none{0, 0};
        setrlimit(RLIMIT_CORE, &none);
        std::signal(SIGXFSZ, dieAtLimit ? SIG_DFL : SIG_IGN);
        if (sizeLimit > 0) {
            rlimit limit{};
            getrlimit(RLIMIT_FSIZE, &limit);
            limit.rlim_cur = rlim_t(sizeLimit);
            setrlimit(RLIMIT_FSIZE, &limit);
        }
        if (stopAt)
            RadargramSaver::setStageHook(stopAtStage);
        _exit(app()->saveRD(QString(), true) ? 0 : 1);
    }
    if (!wait || pid < 0) {
        ChildSave started;
        started.pid = pid;
        return started;
    }
    return waitForChild(pid);
}

// A radargram large enough that a change of two traces is a small part of it: 6000 traces of
// 512 samples, about 12.6 MB.
Spec largeSpec()
{
    Spec spec;
    spec.channels = 1;
    spec.samples = 512;
    spec.traces = 6000;
    return spec;
}

// "few": the first and the last trace and a label text; "labels": five labels spread over the
// radargram; "all": every trace.
void editForCrash(const QString &edit)
{
    CApplication *a = app();
    if (edit == QLatin1String("labels")) {
        LabelStore &labels = a->layerModel().labels();
        for (int k = 0; k < 5; ++k)
            labels.addLabel(QStringLiteral("label %1").arg(k), (2 * k + 1) * a->m_traceCount / 10, 20, 0xFF0000FFu, 0);
    } else if (edit == QLatin1String("few")) {
        a->m_data[0][3] = 1234.5f;
        a->m_data[0][size_t(a->m_traceCount - 1) * size_t(a->m_sampleCount) + 5] = -4321.0f;
        LabelStore &labels = a->layerModel().labels();
        labels.changeLabel(labelWithText(QStringLiteral("first")), QStringLiteral("renamed"), 1, 0xFF0000FFu, 0);
    } else {
        for (int t = 0; t < a->m_traceCount; ++t)
            a->m_data[0][size_t(t) * size_t(a->m_sampleCount)] += 1.0f;
    }
}

// Files of a save left in the folder: journals and hidden temporary files.
QStringList saveLeftovers(const QString &folder)
{
    return QDir(folder)
        .entryList(QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot)
        .filter(QRegularExpression(QStringLiteral("journal|^\\.")));
}

// A survey "X.gpr2" of two channels as a user leaves it: layers and areas on both channels,
// gain profiles, a track, a panorama and a voice note. Loaded when this returns.
bool makeSurveyWithCompanions(const QString &folder)
{
    const QString path = folder + QStringLiteral("/X.gpr2");
    if (!loadFixture(path))
        return false;
    LayerModel &model = app()->layerModel();
    for (int c = 0; c < 2; ++c) {
        if (!model.layers().addLayer(c))
            return false;
        for (int t = 0; t < app()->m_traceCount; ++t)
            model.layers().setLayerPoint(c, t, 0, 10 + c + t);
        model.areas().addArea(c, {QPoint(1, 1), QPoint(5, 1), QPoint(5, 9)}, 0xFF0000FFu, 0x8000FF00u,
                              QStringLiteral("zone %1").arg(c));
    }
    app()->gainProfile(0)->m_slope = 11;
    app()->gainProfile(1)->m_slope = 12;
    return app()->saveRD(QString(), false) && app()->saveGainProfile()
           && writeFile(folder + QStringLiteral("/X.gps"), "2026:12:12\t10:00:00.000\t55.7\tN\t37.5\tE\r\n")
           && writeFile(folder + QStringLiteral("/X.panoPelvar"), QByteArray(64, '\x22'))
           && writeFile(folder + QStringLiteral("/X_2.wav"), "X's voice note") && app()->loadRD(path);
}

// The companion files of "X.gpr2" with their bytes.
QMap<QString, QByteArray> surveyCompanions(const QString &folder)
{
    QMap<QString, QByteArray> files;
    for (const char *name : {"X_1.ldt", "X_2.ldt", "X_1.ard", "X_2.ard", "X.1.gp", "X.2.gp", "X.gps", "X.panoPelvar",
                             "X_2.wav"})
        files.insert(QLatin1String(name), readFile(folder + QLatin1Char('/') + QLatin1String(name)));
    return files;
}

// Fills `folder`: "R:name" a radargram of one channel, "name" a file of other bytes.
bool fillFolder(const QString &folder, const QStringList &entries)
{
    Spec spec;
    spec.channels = 1;
    for (const QString &entry : entries) {
        const bool radargram = entry.startsWith(QLatin1String("R:"));
        const QString name = radargram ? entry.mid(2) : entry;
        if (!writeFile(folder + QLatin1Char('/') + name, radargram ? buildRadargram(spec) : ("file " + name.toUtf8())))
            return false;
    }
    return true;
}

const QString kRestoredOld = QStringLiteral("the radargram has been restored to its content before that save");
const QString kKeptNew = QStringLiteral("the radargram holds the content of that save");

} // namespace

class TestRadargramSaver : public QObject
{
    Q_OBJECT

private slots:
    void init();

    void inPlaceChangesOnlyItsRegions_data();
    void inPlaceChangesOnlyItsRegions();
    void courseSurvivesSave_data();
    void courseSurvivesSave();
    void onlyLayersChangedWritesOnlyLayerFiles();
    void saveAsGpr2WithCompanions();
    void saveAsNeverFollowsCompanionLinks();
    void saveAsGprxPacksStoredEntries();
    void saveAsFromArchiveToArchive();
    void saveAsSameFileOtherSpelling();
    void failedInPlaceSaveChangesNothing_data();
    void failedInPlaceSaveChangesNothing();
    void fileChangedOnDiskIsNotOverwritten();
    void failedSaveAsKeepsOldTarget_data();
    void failedSaveAsKeepsOldTarget();
    void companionWriteFailureIsReported();
    void saveAsKeepsTheReplacedFilesBeside_data();
    void saveAsKeepsTheReplacedFilesBeside();
    void saveAsStopsAtACompanionItCannotWrite_data();
    void saveAsStopsAtACompanionItCannotWrite();
    void restoredFileIsRewrittenWhole();
    void labelLogGoesWithTheSave_data();
    void labelLogGoesWithTheSave();
    void photoLabelImages_data();
    void photoLabelImages();
    void photoLabelImageAfterSave();
    void crashLeavesOldOrNewWhole_data();
    void crashLeavesOldOrNewWhole();
    void rewriteIsChosenBeforeAByteIsKept_data();
    void rewriteIsChosenBeforeAByteIsKept();
    void saveOfAnotherProgramIsLeftAlone();
    void fileChangedByAnotherSaveAsksFirst_data();
    void fileChangedByAnotherSaveAsksFirst();
    void fileReplacedBeforeTheLockIsNotPatched_data();
    void fileReplacedBeforeTheLockIsNotPatched();
    void crashLeavesEveryNameOfALinkedFileWhole();
    void leftoversOfKilledWritersGo_data();
    void leftoversOfKilledWritersGo();
    void archiveChangedByAnotherProgramAsksFirst_data();
    void archiveChangedByAnotherProgramAsksFirst();
    void fileRenamedOverDuringTheSaveIsNotSaved_data();
    void fileRenamedOverDuringTheSaveIsNotSaved();
    void saveAsOntoAFileBeingSavedWaits_data();
    void saveAsOntoAFileBeingSavedWaits();
    void changeThatSetsTheTimeBackIsSeen();
    void othersHiddenFilesStay_data();
    void othersHiddenFilesStay();
    void killedSaveThenAnotherFile_data();
    void killedSaveThenAnotherFile();
    void readOverlappedBySaveIsReadAgain_data();
    void readOverlappedBySaveIsReadAgain();
    void savedWhateverBecameOfTheName_data();
    void savedWhateverBecameOfTheName();
    void whereThePatchWentIsTold_data();
    void whereThePatchWentIsTold();
    void zipHoldsNoReplacedRadargram();
    void companionChangedByAnotherProgramAsksFirst_data();
    void companionChangedByAnotherProgramAsksFirst();
    void layersAloneAreSavedUnderTheLock();
    void ownCompanionsAreOwnOnTheNextSave_data();
    void ownCompanionsAreOwnOnTheNextSave();
    void companionThatDidNotGoInPlaceStaysUnsaved();
    void fileASaveAsRemovedIsAskedAboutWhenBack();
    void companionChangedAgainWhileAskedIsLeft();
    void crashWhileCompanionsAreWrittenFinishesTheSet_data();
    void crashWhileCompanionsAreWrittenFinishesTheSet();
    void gainProfileChangedByAnotherProgramStaysAtTheEnd();
    void archiveGainProfileGoesIntoTheArchiveBySave();
    void saveAsLeavesAnotherRadargramsCompanions_data();
    void saveAsLeavesAnotherRadargramsCompanions();
    void emptyChannelsLeaveFilesOfANewName_data();
    void emptyChannelsLeaveFilesOfANewName();
    void saveAsOfNamesWithoutSuffix_data();
    void saveAsOfNamesWithoutSuffix();
    void overwriteLeavesCompanionsItDidNotChange_data();
    void overwriteLeavesCompanionsItDidNotChange();
    void layersAloneCheckTheRadargram_data();
    void layersAloneCheckTheRadargram();
    void overwriteAfterAWriteInPlaceIsThisProgramsVersion_data();
    void overwriteAfterAWriteInPlaceIsThisProgramsVersion();
    void saveAsTellsCompanionsNotCarried();
    void photosLeftByAnotherProgramAreNamedOnceSaved_data();
    void photosLeftByAnotherProgramAreNamedOnceSaved();
    void folderThatRefusesNewFilesIsNamed_data();
    void folderThatRefusesNewFilesIsNamed();
    void endRequestedDuringALayersSaveIsLogged();
};

void TestRadargramSaver::init()
{
    g_messages.clear();
    g_questions.clear();
    g_answer = false;
    g_whileAsked = nullptr;
    RadargramSaver::setStageHook(nullptr);
}

void TestRadargramSaver::inPlaceChangesOnlyItsRegions_data()
{
    QTest::addColumn<int>("version");
    QTest::addColumn<int>("channels");
    QTest::addColumn<bool>("firstWordTwo");
    QTest::newRow("two channels, pairs from word 2") << 2 << 2 << true;
    QTest::newRow("two channels, pairs from word 1") << 2 << 2 << false;
    QTest::newRow("one channel") << 2 << 1 << true;
    QTest::newRow("version 1") << 1 << 1 << true;
}

void TestRadargramSaver::inPlaceChangesOnlyItsRegions()
{
    QFETCH(int, version);
    QFETCH(int, channels);
    QFETCH(bool, firstWordTwo);
    QTemporaryDir dir;
    Spec spec;
    spec.version = version;
    spec.channels = channels;
    spec.firstWordTwo = firstWordTwo;
    const QString path = dir.filePath(version == 2 ? QStringLiteral("a.gpr2") : QStringLiteral("a.gpr"));
    QVERIFY(loadFixture(path, spec));
    const QByteArray before = readFile(path);
    const qint64 labelsPos = app()->m_labelsPos;
    const qint64 dataStart = GprLayout::dataOffset(spec.samples);
    const qint64 recordSize = GprLayout::recordSize(spec.samples, version);
    const qint64 records = qint64(spec.traces) * channels;

    editRadargram();
    QVERIFY(app()->saveRD(QString(), true));
    QVERIFY2(g_messages.isEmpty(), qPrintable(g_messages.join(QLatin1Char('\n'))));
    QVERIFY(!app()->m_headerChanged);
    const Snapshot expected = snapshot();
    const QByteArray after = readFile(path);

    // Bytes that a save may change: label count, operator, first description line, gain curve,
    // the record words 0-5, 7 and 8 and the samples of the records that belong to traces, and
    // the label records.
    const int labelCount = int(app()->layerModel().labels().ids().size());
    QCOMPARE(after.size(), labelsPos + labelCount * GprLabelRecord::kSize);
    QVector<bool> mayChange(after.size(), false);
    auto allow = [&](qint64 from, qint64 to) {
        for (qint64 i = from; i < to && i < after.size(); ++i)
            mayChange[i] = true;
    };
    allow(32, 36);
    allow(184, 224);
    allow(264, 304);
    allow(GprLayout::kGainCurveOffset, dataStart);
    const int headerSize = GprLayout::traceHeaderSize(version);
    for (qint64 r = 0; r < qint64(spec.traces) * channels; ++r) {
        const qint64 at = dataStart + r * recordSize;
        allow(at, at + 24);
        allow(at + 28, at + 36);
        allow(at + headerSize, at + recordSize);
    }
    allow(labelsPos, after.size());
    for (qint64 i = 0; i < qMin(before.size(), after.size()); ++i)
        QVERIFY2(mayChange[i] || before[i] == after[i], qPrintable(QStringLiteral("byte %1 changed").arg(i)));

    // The photo block is left exactly as it was.
    const qint64 recordsEnd = dataStart + records * recordSize;
    QCOMPARE(after.mid(recordsEnd, labelsPos - recordsEnd), before.mid(recordsEnd, labelsPos - recordsEnd));
    QCOMPARE(qFromLittleEndian<qint32>(after.constData() + 32), labelCount);

    // Label texts are Windows-1251, cut to 38 bytes, a zero, then the object type.
    const QByteArray firstRecord = after.mid(labelsPos + (channels == 2 ? 2 : 0) * GprLabelRecord::kSize, 48);
    const QByteArray expectedText = Cp1251::encode(kLongText).left(38);
    QCOMPARE(firstRecord.mid(8, 38), expectedText);
    QCOMPARE(int(firstRecord.at(46)), 0);
    QCOMPARE(int(firstRecord.at(47)), 3);
    QCOMPARE(quint32(qFromLittleEndian<qint32>(firstRecord.constData() + 4)), 0x302010u);

    QVERIFY(app()->loadRD(path));
    compareSnapshots(snapshot(), expected);
    QCOMPARE(GprText::decode(app()->m_header.operatorName), QStringLiteral("Оператор"));
}

void TestRadargramSaver::courseSurvivesSave_data()
{
    QTest::addColumn<int>("course");
    QTest::newRow("123.45") << 12345;
    QTest::newRow("359.99") << -1;
    QTest::newRow("180.00") << -18000;
    QTest::newRow("179.99") << 17999;
}

void TestRadargramSaver::courseSurvivesSave()
{
    QFETCH(int, course);
    QTemporaryDir dir;
    Spec spec;
    spec.course = qint16(course);
    const QString path = dir.filePath(QStringLiteral("c.gpr2"));
    QVERIFY(loadFixture(path, spec));
    QVERIFY(app()->saveRD(QString(), false));
    QCOMPARE(int(qFromLittleEndian<qint16>(readFile(path).constData() + 408)), course);
    QVERIFY(app()->loadRD(path));
    QCOMPARE(int(app()->m_header.startCourse), course);
}

void TestRadargramSaver::onlyLayersChangedWritesOnlyLayerFiles()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("l.gpr2"));
    QVERIFY(loadFixture(path));
    const QByteArray before = readFile(path);
    const QDateTime modified = QFileInfo(path).lastModified();
    LayerStore &layers = app()->layerModel().layers();
    QVERIFY(layers.addLayer(1));
    for (int t = 0; t < app()->m_traceCount; ++t)
        layers.setLayerPoint(1, t, 0, 10 + t);
    app()->m_data[0][0] = 1.0e6f; // not saved: the caller says the data did not change

    QVERIFY(app()->saveRD(QString(), false));
    QCOMPARE(readFile(path), before);
    QCOMPARE(QFileInfo(path).lastModified(), modified);
    QVERIFY(QFileInfo::exists(dir.filePath(QStringLiteral("l_2.ldt"))));
    QVERIFY(!QFileInfo::exists(dir.filePath(QStringLiteral("l_1.ldt"))));
    QVERIFY(!QFileInfo::exists(dir.filePath(QStringLiteral("l.1.gp"))));
    QVERIFY(!app()->layerModel().layers().layersChanged());

    QVERIFY(app()->loadRD(path));
    QCOMPARE(app()->layerModel().layers().layerCount(1), 1);
    QCOMPARE(app()->layerModel().layers().layerPoint(1, 4, 0), 14);
}

void TestRadargramSaver::saveAsGpr2WithCompanions()
{
    QTemporaryDir dir;
    const QString source = dir.filePath(QStringLiteral("src/a.gpr2"));
    writeFile(dir.filePath(QStringLiteral("src/a.gps")), "2026:12:12\t10:00:00.000\t55.7\tN\t37.5\tE\r\n");
    writeFile(dir.filePath(QStringLiteral("src/a.panoPelvar")), QByteArray(300, '\x11'));
    writeFile(dir.filePath(QStringLiteral("src/a_2.wav")), "voice two");
    writeFile(dir.filePath(QStringLiteral("src/a_5.wav")), "voice five");
    // Other recordings' notes in the same folder, and one already in the target folder.
    writeFile(dir.filePath(QStringLiteral("src/b_1.wav")), "other recording");
    writeFile(dir.filePath(QStringLiteral("src/a_1_3.wav")), "recording a_1");
    writeFile(dir.filePath(QStringLiteral("dst/b_1.wav")), "target folder's own");
    QVERIFY(loadFixture(source));
    QCOMPARE(app()->m_soundLabelFiles.size(), 1);
    const QByteArray sourceBytes = readFile(source);

    editRadargram();
    QVERIFY(app()->layerModel().layers().addLayer(0));
    app()->layerModel().layers().setLayerPoint(0, 3, 0, 20);
    app()->layerModel().areas().addArea(1, {QPoint(1, 1), QPoint(5, 1), QPoint(5, 9)}, 0xFF0000FFu, 0x8000FF00u,
                                        QStringLiteral("zone"));

    const QString target = dir.filePath(QStringLiteral("dst/new.gpr2"));
    QVERIFY(app()->saveRD(target, true));
    QVERIFY2(g_messages.isEmpty(), qPrintable(g_messages.join(QLatin1Char('\n'))));
    const Snapshot expected = snapshot();
    QCOMPARE(app()->m_fileName, target);
    QCOMPARE(readFile(source), sourceBytes);

    const QDir dst(dir.filePath(QStringLiteral("dst")));
    QCOMPARE(readFile(dst.filePath(QStringLiteral("new.gps"))), readFile(dir.filePath(QStringLiteral("src/a.gps"))));
    QCOMPARE(readFile(dst.filePath(QStringLiteral("new.panoPelvar"))), QByteArray(300, '\x11'));
    QCOMPARE(readFile(dst.filePath(QStringLiteral("new_2.wav"))), QByteArray("voice two"));
    QCOMPARE(readFile(dst.filePath(QStringLiteral("new_5.wav"))), QByteArray("voice five"));
    QCOMPARE(readFile(dst.filePath(QStringLiteral("b_1.wav"))), QByteArray("target folder's own"));
    QStringList wavs = dst.entryList({QStringLiteral("*.wav")}, QDir::Files, QDir::Name);
    QCOMPARE(wavs, QStringList({QStringLiteral("b_1.wav"), QStringLiteral("new_2.wav"), QStringLiteral("new_5.wav")}));
    for (const char *name : {"new_1.ldt", "new_2.ard", "new.1.gp", "new.2.gp"})
        QVERIFY2(dst.exists(QLatin1String(name)), name);
    QVERIFY(!dst.exists(QStringLiteral("new_2.ldt")));
    QCOMPARE(app()->m_soundLabelFiles.first(), dst.filePath(QStringLiteral("new_2.wav")));
    QVERIFY(hiddenFiles(dst.path()).isEmpty());

    QVERIFY(app()->loadRD(target));
    compareSnapshots(snapshot(), expected);
    QCOMPARE(app()->layerModel().layers().layerPoint(0, 3, 0), 20);
    QCOMPARE(app()->layerModel().areas().areaCount(1), 1);
    QCOMPARE(app()->m_soundLabelFiles.first(), dst.filePath(QStringLiteral("new_2.wav")));
}

void TestRadargramSaver::saveAsNeverFollowsCompanionLinks()
{
    // Links at companion names, beside the source or the target, are neither read nor written
    // through: what they name stays as it was, and the save names the files it could not write.
    // Its set cannot be whole: nothing is saved.
    QTemporaryDir dir;
    const QString source = dir.filePath(QStringLiteral("src/a.gpr2"));
    writeFile(dir.filePath(QStringLiteral("outside/track")), "outside track");
    writeFile(dir.filePath(QStringLiteral("outside/precious")), "precious");
    writeFile(dir.filePath(QStringLiteral("src/a.panoPelvar")), QByteArray(30, 'p'));
    QDir().mkpath(dir.filePath(QStringLiteral("dst")));
    QVERIFY(QFile::link(dir.filePath(QStringLiteral("outside/track")), dir.filePath(QStringLiteral("src/a.gps"))));
    QVERIFY(QFile::link(dir.filePath(QStringLiteral("outside/precious")), dir.filePath(QStringLiteral("dst/new.panoPelvar"))));
    QVERIFY(QFile::link(dir.filePath(QStringLiteral("outside/absent")), dir.filePath(QStringLiteral("dst/new.1.gp"))));
    QVERIFY(loadFixture(source));

    QVERIFY(!app()->saveRD(dir.filePath(QStringLiteral("dst/new.gpr2")), true));
    const QString shown = g_messages.join(QLatin1Char('\n'));
    for (const char *name : {"new.gps", "new.panoPelvar", "new.1.gp"})
        QVERIFY2(shown.contains(dir.filePath(QStringLiteral("dst/")) + QLatin1String(name)), qPrintable(shown));
    QCOMPARE(readFile(dir.filePath(QStringLiteral("outside/track"))), QByteArray("outside track"));
    QCOMPARE(readFile(dir.filePath(QStringLiteral("outside/precious"))), QByteArray("precious"));
    QVERIFY(!QFileInfo::exists(dir.filePath(QStringLiteral("outside/absent"))));
    QVERIFY(!QFileInfo::exists(dir.filePath(QStringLiteral("dst/new.gps"))));
    QVERIFY2(shown.contains(QStringLiteral("Nothing was saved")), qPrintable(shown));
    QVERIFY(!QFileInfo::exists(dir.filePath(QStringLiteral("dst/new.gpr2"))));
    QCOMPARE(app()->m_fileName, source);
}

void TestRadargramSaver::saveAsGprxPacksStoredEntries()
{
    QTemporaryDir dir;
    const QString source = dir.filePath(QStringLiteral("a.gpr2"));
    writeFile(dir.filePath(QStringLiteral("a.gps")), "2026:12:12\t10:00:00.000\t55.7\tN\t37.5\tE\r\n");
    writeFile(dir.filePath(QStringLiteral("a_2.wav")), "voice two");
    QVERIFY(loadFixture(source));
    editRadargram();
    QVERIFY(app()->layerModel().layers().addLayer(1));
    app()->layerModel().layers().setLayerPoint(1, 2, 0, 30);

    const QString archive = dir.filePath(QStringLiteral("out/new.gprx"));
    QDir().mkpath(dir.filePath(QStringLiteral("out")));
    QVERIFY(app()->saveRD(archive, true));
    QVERIFY2(g_messages.isEmpty(), qPrintable(g_messages.join(QLatin1Char('\n'))));
    const Snapshot expected = snapshot();
    QVERIFY(app()->m_fromGprx);
    QCOMPARE(app()->m_gprxFileName, archive);
    QCOMPARE(QFileInfo(app()->m_fileName).fileName(), QStringLiteral("new.gpr2"));

    QCOMPARE(unzipTest(archive), 0);
    const QMap<QString, QString> entries = archiveEntries(archive);
    QCOMPARE(QStringList(entries.keys()),
             QStringList({QStringLiteral("new.1.gp"), QStringLiteral("new.2.gp"), QStringLiteral("new.gpr2"),
                          QStringLiteral("new.gps"), QStringLiteral("new_2.ldt"), QStringLiteral("new_2.wav")}));
    for (auto it = entries.cbegin(); it != entries.cend(); ++it) {
        QCOMPARE(it.value(), QStringLiteral("Stored"));
        QVERIFY(!it.key().contains(QLatin1Char('/')));
    }

    QVERIFY(app()->loadRD(archive));
    QVERIFY(app()->m_fromGprx);
    compareSnapshots(snapshot(), expected);
    QCOMPARE(app()->layerModel().layers().layerPoint(1, 2, 0), 30);

    // Saving again packs the archive again.
    app()->m_data[0][1] = 5.5f;
    QVERIFY(app()->saveRD(QString(), true));
    QVERIFY(app()->loadRD(archive));
    QCOMPARE(app()->m_data[0][1], 5.5f);
}

void TestRadargramSaver::saveAsFromArchiveToArchive()
{
    QTemporaryDir dir;
    const QString folder = dir.filePath(QStringLiteral("pack"));
    writeFile(folder + QStringLiteral("/inner.gpr2"), buildRadargram(Spec()));
    writeFile(folder + QStringLiteral("/inner.gps"), "2026:12:12\t10:00:00.000\t55.7\tN\t37.5\tE\r\n");
    const QString first = dir.filePath(QStringLiteral("a.gprx"));
    QVERIFY(makeZip(folder, first, {QStringLiteral("inner.gpr2"), QStringLiteral("inner.gps")}));
    const QByteArray firstBytes = readFile(first);

    QVERIFY(app()->loadRD(first));
    app()->m_data[1][2] = 42.0f;
    const QString second = dir.filePath(QStringLiteral("b.gprx"));
    QVERIFY(app()->saveRD(second, true));
    QCOMPARE(readFile(first), firstBytes);
    QCOMPARE(QStringList(archiveEntries(second).keys()),
             QStringList({QStringLiteral("b.1.gp"), QStringLiteral("b.2.gp"), QStringLiteral("b.gpr2"),
                          QStringLiteral("b.gps")}));

    QVERIFY(app()->loadRD(second));
    QCOMPARE(app()->m_data[1][2], 42.0f);
    QCOMPARE(QFileInfo(app()->m_fileName).fileName(), QStringLiteral("b.gpr2"));

    // Save as onto the archive that is loaded: saved in its work folder and packed again.
    app()->m_data[1][3] = 43.0f;
    QVERIFY(app()->saveRD(second, true));
    QVERIFY(app()->loadRD(second));
    QCOMPARE(app()->m_data[1][3], 43.0f);

    // An archive of the same name elsewhere shares the work folder of the loaded one, which
    // holds the radargram under its old name: that file must not be packed beside the new one.
    QVERIFY(app()->loadRD(first));
    app()->m_data[0][4] = 44.0f;
    const QString sameName = dir.filePath(QStringLiteral("elsewhere/a.gprx"));
    QDir().mkpath(QFileInfo(sameName).path());
    QVERIFY(app()->saveRD(sameName, true));
    QCOMPARE(readFile(first), firstBytes);
    const QStringList radargrams = QStringList(archiveEntries(sameName).keys()).filter(QStringLiteral(".gpr2"));
    QCOMPARE(radargrams, QStringList({QStringLiteral("a.gpr2")}));
    QVERIFY(app()->loadRD(sameName));
    QCOMPARE(app()->m_data[0][4], 44.0f);
}

void TestRadargramSaver::saveAsSameFileOtherSpelling()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("a/x.gpr2"));
    QVERIFY(loadFixture(path));
    app()->m_data[0][9] = 99.0f;
    const QString other = dir.path() + QStringLiteral("/./a/../a/x.gpr2");
    QVERIFY(app()->saveRD(other, true));
    QCOMPARE(app()->m_fileName, path);
    QVERIFY(app()->loadRD(path));
    QCOMPARE(app()->m_data[0][9], 99.0f);
    QVERIFY(hiddenFiles(dir.filePath(QStringLiteral("a"))).isEmpty());
}

void TestRadargramSaver::failedInPlaceSaveChangesNothing_data()
{
    // Where the disk refuses the save: at the old end of the file, after the header and some
    // records, or in the label block after every record. The labels are added (the file must
    // grow), only renamed, or fewer than before (the file would end earlier).
    QTest::addColumn<int>("channels");
    QTest::addColumn<QString>("labelEdit");
    QTest::addColumn<QString>("refusedAt");
    QTest::newRow("labels added, end of file") << 2 << "added" << "end";
    QTest::newRow("labels added, records") << 1 << "added" << "records";
    QTest::newRow("label renamed, records, one channel") << 1 << "renamed" << "records";
    QTest::newRow("label renamed, records, two channels") << 2 << "renamed" << "records";
    QTest::newRow("fewer labels, label block") << 1 << "fewer" << "labels";
}

void TestRadargramSaver::failedInPlaceSaveChangesNothing()
{
    QFETCH(int, channels);
    QFETCH(QString, labelEdit);
    QFETCH(QString, refusedAt);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("f.gpr2"));
    Spec spec;
    spec.channels = channels;
    QVERIFY(loadFixture(path, spec));
    const QByteArray before = readFile(path);
    LabelStore &labels = app()->layerModel().labels();
    QString expectedLabel = QStringLiteral("renamed");
    if (labelEdit == QLatin1String("added")) {
        for (int trace : {0, 3, 5, 7})
            labels.addLabel(QStringLiteral("more %1").arg(trace), trace, 0, 0xFF000000u, 0);
        expectedLabel = QStringLiteral("more 7");
    } else {
        if (labelEdit == QLatin1String("fewer"))
            labels.deleteLabel(labelWithText(QStringLiteral("first")));
        labels.changeLabel(labelWithText(QStringLiteral("Voice 2")), QStringLiteral("renamed"), 1, 0xFF0000FFu, 0);
    }
    app()->m_data[0][0] = 7.0f;
    app()->m_data[0][app()->m_sampleCount * (app()->m_traceCount - 1)] = 5.0f;
    const qint64 recordSize = GprLayout::recordSize(spec.samples);
    const qint64 dataStart = GprLayout::dataOffset(spec.samples);
    qint64 limit = before.size();
    if (refusedAt == QLatin1String("records"))
        limit = dataStart + 2 * recordSize + 100;
    else if (refusedAt == QLatin1String("labels"))
        limit = app()->m_labelsPos + 10;
    QVERIFY(limit <= before.size());

    const bool headerChanged = app()->m_headerChanged;
    {
        // This process's own limit, the signal left to the application object.
        FileSizeLimit lowered(limit);
        QVERIFY(!app()->saveRD(QString(), true));
    }
    // Byte for byte the old file, and it opens as before.
    QCOMPARE(readFile(path), before);
    // Still unsaved changes.
    QCOMPARE(app()->m_headerChanged, headerChanged);
    QVERIFY(labels.labelsChanged());
    QCOMPARE(g_messages.size(), 1);
    QVERIFY2(g_messages.first().contains(QStringLiteral("could not be saved")), qPrintable(g_messages.first()));
    QVERIFY2(g_messages.first().contains(path), qPrintable(g_messages.first()));
    QVERIFY2(g_messages.first().contains(QString::fromLocal8Bit(std::strerror(EFBIG))), qPrintable(g_messages.first()));
    QVERIFY2(!g_messages.first().contains(QStringLiteral("put back")), qPrintable(g_messages.first()));
    QVERIFY(logText().contains(QStringLiteral("ERROR: File writing error: %1").arg(path)));
    QVERIFY(hiddenFiles(dir.path()).isEmpty());

    // With room again the same document saves, and nothing was lost.
    const int labelCount = int(labels.ids().size());
    g_messages.clear();
    QVERIFY(app()->saveRD(QString(), true));
    QVERIFY(g_messages.isEmpty());
    QVERIFY(app()->loadRD(path));
    QCOMPARE(app()->m_data[0][0], 7.0f);
    QCOMPARE(app()->m_data[0][app()->m_sampleCount * (app()->m_traceCount - 1)], 5.0f);
    QCOMPARE(int(app()->layerModel().labels().ids().size()), labelCount);
    QVERIFY(labelWithText(expectedLabel) > 0);
}

void TestRadargramSaver::fileChangedOnDiskIsNotOverwritten()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("m.gpr2"));
    QVERIFY(loadFixture(path));
    app()->m_data[0][0] = 3.0f;
    // Another program replaced the file since it was loaded: its traces are longer.
    Spec other;
    other.samples = 32;
    other.traces = 30;
    const QByteArray replaced = buildRadargram(other);
    QVERIFY(writeFile(path, replaced));

    // Asked first; told, when overwriting is chosen, that the file is not the radargram loaded.
    g_answer = true;
    QVERIFY(!app()->saveRD(QString(), true));
    QCOMPARE(g_questions.size(), 1);
    QCOMPARE(readFile(path), replaced);
    QCOMPARE(g_messages.size(), 1);
    QVERIFY2(g_messages.first().contains(QStringLiteral("no longer holds the radargram")), qPrintable(g_messages.first()));
}

void TestRadargramSaver::failedSaveAsKeepsOldTarget_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<int>("systemError"); // the reason the user must be given, 0 for one of ours
    QTest::newRow("link to /dev/full") << "devfull" << 0; // refused: not a regular file
    QTest::newRow("file size limit over an existing file") << "limit" << EFBIG;
    QTest::newRow("missing folder") << "folder" << 0;
}

void TestRadargramSaver::failedSaveAsKeepsOldTarget()
{
    QFETCH(QString, kind);
    QFETCH(int, systemError);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("s.gpr2"));
    QVERIFY(loadFixture(path));
    app()->m_data[0][0] = 8.0f;
    app()->m_headerChanged = true;
    QString target = dir.filePath(QStringLiteral("t.gpr2"));
    bool saved = true;
    if (kind == QLatin1String("devfull")) {
        if (!QFileInfo::exists(QStringLiteral("/dev/full")))
            QSKIP("no /dev/full on this system");
        QVERIFY(QFile::link(QStringLiteral("/dev/full"), target));
        saved = app()->saveRD(target, true);
        QVERIFY(QFileInfo(target).isSymLink());
        QVERIFY(!QFileInfo(QStringLiteral("/dev/full")).isFile());
    } else if (kind == QLatin1String("limit")) {
        writeFile(target, "older file");
        FileSizeLimit limit(4096);
        saved = app()->saveRD(target, true);
    } else {
        target = dir.filePath(QStringLiteral("missing/t.gpr2"));
        saved = app()->saveRD(target, true);
        QVERIFY(!QFileInfo::exists(target));
    }
    QVERIFY(!saved);
    if (kind == QLatin1String("limit"))
        QCOMPARE(readFile(target), QByteArray("older file"));
    QCOMPARE(app()->m_fileName, path);
    QVERIFY(app()->m_headerChanged);
    QVERIFY(!g_messages.isEmpty());
    QVERIFY(g_messages.first().startsWith(QStringLiteral("Error: ")));
    // The user reads the file and the system's own reason, in the user's language.
    if (systemError != 0) {
        QVERIFY2(g_messages.first().contains(target), qPrintable(g_messages.first()));
        QVERIFY2(g_messages.first().contains(QString::fromLocal8Bit(std::strerror(systemError))), qPrintable(g_messages.first()));
    }
    QVERIFY(hiddenFiles(dir.path()).isEmpty());
    QVERIFY(logText().contains(QStringLiteral("ERROR: File ")));
}

void TestRadargramSaver::companionWriteFailureIsReported()
{
    if (!QFileInfo::exists(QStringLiteral("/dev/full")))
        QSKIP("no /dev/full on this system");
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("g.gpr2"));
    QVERIFY(loadFixture(path));
    // Linked only now: the load must not read a device as a companion file.
    const QStringList links = {dir.filePath(QStringLiteral("g.1.gp")), dir.filePath(QStringLiteral("g_1.ldt"))};
    for (const QString &link : links)
        QVERIFY(QFile::link(QStringLiteral("/dev/full"), link));
    QVERIFY(app()->layerModel().layers().addLayer(0));
    app()->layerModel().layers().setLayerPoint(0, 1, 0, 12);
    // The second channel has no areas left, and its old area file cannot be deleted.
    QVERIFY(writeFile(dir.filePath(QStringLiteral("g_2.ard/keep")), "x"));
    app()->layerModel().areas().addArea(0, {QPoint(1, 1), QPoint(4, 1), QPoint(4, 6)}, 0xFF0000FFu, 0xFF00FF00u,
                                        QStringLiteral("a"));
    app()->m_data[0][0] = 9.0f;
    // The gain changed too: its profile is written with the radargram.
    app()->gainProfile(0)->m_slope = 21;
    ++app()->gainProfile(0)->m_changeCount;

    const QByteArray before = readFile(path);
    QVERIFY(!app()->saveRD(QString(), true));
    // One message names every file that could not be written, and that nothing was saved.
    QCOMPARE(g_messages.size(), 1);
    const QString told = g_messages.first();
    for (const QString &name : {QStringLiteral("g.1.gp"), QStringLiteral("g_1.ldt"), QStringLiteral("g_2.ard")})
        QVERIFY2(told.contains(dir.filePath(name)), qPrintable(told));
    QVERIFY2(told.contains(QStringLiteral("Nothing was saved")), qPrintable(told));
    QVERIFY(logText().contains(QStringLiteral("ERROR: Cannot delete RA file: %1").arg(dir.filePath(QStringLiteral("g_2.ard")))));
    QVERIFY(logText().contains(QStringLiteral("Nothing was saved: %1").arg(path)));
    QVERIFY(app()->layerModel().layers().layersChanged());
    QVERIFY(app()->layerModel().areas().areasChanged());
    // The radargram itself stays as it was: its set could not go with it.
    QCOMPARE(readFile(path), before);
    QCOMPARE(saveLeftovers(dir.path()), QStringList{});
    for (const QString &link : links)
        QVERIFY(QFile::remove(link));
    QVERIFY(QDir(dir.filePath(QStringLiteral("g_2.ard"))).removeRecursively());
    // Once the names are free, the same save writes the radargram and its set.
    g_messages.clear();
    QVERIFY2(app()->saveRD(QString(), true), qPrintable(g_messages.join(QLatin1Char('\n'))));
    QVERIFY(QFileInfo::exists(dir.filePath(QStringLiteral("g_1.ldt"))));
    QVERIFY(QFileInfo::exists(dir.filePath(QStringLiteral("g.1.gp"))));
    QVERIFY(app()->loadRD(path));
    QCOMPARE(app()->m_data[0][0], 9.0f);
}

void TestRadargramSaver::saveAsKeepsTheReplacedFilesBeside_data()
{
    QTest::addColumn<QStringList>("taken"); // names beside t that are not to be overwritten
    QTest::addColumn<QString>("mark");      // what the files kept get after "t"
    QTest::newRow("names free") << QStringList() << QStringLiteral(".replaced");
    QTest::newRow("a kept track there") << QStringList{QStringLiteral("t.replaced.gps")} << QStringLiteral(".replaced.2");
    QTest::newRow("a radargram of that name") << QStringList{QStringLiteral("t.replaced.gpr2"), QStringLiteral("t.replaced.2_1.wav")}
                                              << QStringLiteral(".replaced.3");
}

void TestRadargramSaver::saveAsKeepsTheReplacedFilesBeside()
{
    // Save as onto t, whose track, panorama and voice note the radargram saved has none of: they
    // are kept beside it under names that are not its own, byte for byte, and the log names each;
    // under their names the new radargram would open with another's track as its own.
    QFETCH(QStringList, taken);
    QFETCH(QString, mark);
    QTemporaryDir dir;
    QVERIFY(loadFixture(dir.filePath(QStringLiteral("s.gpr2"))));
    const QString target = dir.filePath(QStringLiteral("t.gpr2"));
    QVERIFY(writeFile(target, buildRadargram(Spec())));
    const QMap<QString, QByteArray> old{{QStringLiteral(".gps"), "2026:12:12\t10:00:00.000\t55.7\tN\t37.5\tE\r\n"},
                                        {QStringLiteral(".panoPelvar"), "a panorama of t"},
                                        {QStringLiteral("_1.wav"), "RIFF a voice note of t"}};
    for (auto it = old.cbegin(); it != old.cend(); ++it)
        QVERIFY(writeFile(dir.filePath(QLatin1Char('t') + it.key()), it.value()));
    for (const QString &name : taken)
        QVERIFY(writeFile(dir.filePath(name), "taken: " + name.toUtf8()));
    g_answer = true;
    QVERIFY2(app()->saveRD(target, true), qPrintable(g_messages.join(QLatin1Char('\n'))));
    QStringList moves;
    for (auto it = old.cbegin(); it != old.cend(); ++it) {
        const QString from = dir.filePath(QLatin1Char('t') + it.key());
        const QString to = dir.filePath(QLatin1Char('t') + mark + it.key());
        QVERIFY2(!QFileInfo::exists(from), qPrintable(from));
        QCOMPARE(readFile(to), it.value());
        moves << QStringLiteral("%1 kept as %2").arg(from, to);
    }
    for (const QString &name : taken)
        QCOMPARE(readFile(dir.filePath(name)), "taken: " + name.toUtf8());
    QVERIFY2(logText().contains(QStringLiteral("Saved as %1; these files of the radargram it replaced, which it has none of "
                                               "its kind for, are kept beside it: %2")
                                    .arg(target, moves.join(QStringLiteral(", ")))),
             qPrintable(logText().right(2000)));
    QVERIFY(!logText().contains(QStringLiteral("opens with as its own")));
    QCOMPARE(saveLeftovers(dir.path()), QStringList{});
    // Opened again, the radargram has no track: none of its own, nor the one it replaced.
    QVERIFY(app()->loadRD(target));
    QVERIFY(!app()->m_companionsSeen.contains(dir.filePath(QStringLiteral("t.gps"))));
    QVERIFY(CompanionNames::numberedVoiceNotes(target).isEmpty());
}

void TestRadargramSaver::saveAsStopsAtACompanionItCannotWrite_data()
{
    QTest::addColumn<QString>("blocked"); // the name of the target's set that a folder holds
    QTest::newRow("first layer file") << QStringLiteral("t_1.ldt");
    QTest::newRow("second layer file") << QStringLiteral("t_2.ldt");
    QTest::newRow("second area file") << QStringLiteral("t_2.ard");
    QTest::newRow("gain profile") << QStringLiteral("t.2.gp");
}

void TestRadargramSaver::saveAsStopsAtACompanionItCannotWrite()
{
    // Save as onto an existing set t, one of whose names holds a folder: the save stops before
    // the radargram is written. Every file of t stays as it was, the other channel's file too,
    // and the message names the file.
    QFETCH(QString, blocked);
    QTemporaryDir dir;
    QVERIFY(loadFixture(dir.filePath(QStringLiteral("s.gpr2"))));
    const QString target = dir.filePath(QStringLiteral("t.gpr2"));
    Spec other;
    other.traces = 9;
    QVERIFY(writeFile(target, buildRadargram(other)));
    for (const QString &name : {QStringLiteral("t_1.ldt"), QStringLiteral("t_2.ldt"), QStringLiteral("t_1.ard"),
                                QStringLiteral("t_2.ard"), QStringLiteral("t.1.gp"), QStringLiteral("t.2.gp")}) {
        if (name != blocked)
            QVERIFY(writeFile(dir.filePath(name), "t's own " + name.toUtf8()));
    }
    QVERIFY(QDir().mkpath(dir.filePath(blocked)));
    LayerStore &layers = app()->layerModel().layers();
    for (int c = 0; c < 2; ++c) {
        QVERIFY(layers.addLayer(c));
        layers.setLayerPoint(c, 2, 0, 12);
        app()->layerModel().areas().addArea(c, {QPoint(1, 1), QPoint(4, 1), QPoint(4, 6)}, 0xFF0000FFu, 0xFF00FF00u,
                                            QStringLiteral("a"));
    }
    const QMap<QString, QByteArray> before = [&] {
        QMap<QString, QByteArray> files;
        for (const QString &name : QDir(dir.path()).entryList(QDir::Files | QDir::Hidden))
            files.insert(name, readFile(dir.filePath(name)));
        return files;
    }();
    g_answer = true;
    g_messages.clear();
    QVERIFY(!app()->saveRD(target, true));
    QCOMPARE(g_messages.size(), 1);
    QVERIFY2(g_messages.first().contains(dir.filePath(blocked)) && g_messages.first().contains(QStringLiteral("Nothing was saved")),
             qPrintable(g_messages.first()));
    QMap<QString, QByteArray> after;
    for (const QString &name : QDir(dir.path()).entryList(QDir::Files | QDir::Hidden))
        after.insert(name, readFile(dir.filePath(name)));
    QCOMPARE(QStringList(after.keys()), QStringList(before.keys()));
    QVERIFY(after == before);
    QCOMPARE(app()->m_fileName, dir.filePath(QStringLiteral("s.gpr2")));
    QVERIFY(layers.layersChanged());
}

void TestRadargramSaver::restoredFileIsRewrittenWhole()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("r.gpr2"));
    Spec spec;
    spec.unfinished = true;
    QVERIFY(loadFixture(path, spec));
    QVERIFY(app()->m_restored);
    QCOMPARE(app()->m_traceCount, spec.traces);
    const QByteArray before = readFile(path);
    app()->layerModel().labels().addLabel(QStringLiteral("after the crash"), 3, 0, 0xFF00FF00u, 0);
    app()->m_data[1][4] = 12.5f;

    {
        FileSizeLimit limit(before.size() / 2);
        QVERIFY(!app()->saveRD(QString(), true));
    }
    QCOMPARE(readFile(path), before);
    QVERIFY(app()->m_restored);
    QVERIFY(app()->m_headerChanged);
    QVERIFY(hiddenFiles(dir.path()).isEmpty());

    g_messages.clear();
    QVERIFY(app()->saveRD(QString(), true));
    QVERIFY(g_messages.isEmpty());
    QVERIFY(!app()->m_restored);
    const Snapshot expected = snapshot();
    const QByteArray after = readFile(path);
    const qint64 recordSize = GprLayout::recordSize(spec.samples);
    const qint64 recordsEnd = GprLayout::dataOffset(spec.samples) + 2 * spec.traces * recordSize;
    const int labels = int(app()->layerModel().labels().ids().size());
    QCOMPARE(after.size(), recordsEnd + 4 + labels * GprLabelRecord::kSize);
    QCOMPARE(qFromLittleEndian<qint32>(after.constData() + 24), 2 * spec.traces);
    QCOMPARE(qFromLittleEndian<qint32>(after.constData() + 32), labels);
    QCOMPARE(qFromLittleEndian<qint32>(after.constData() + recordsEnd), 0);

    QVERIFY(app()->loadRD(path));
    QVERIFY(g_messages.isEmpty()); // no longer taken for a damaged file
    QVERIFY(!app()->m_restored);
    compareSnapshots(snapshot(), expected);
}

void TestRadargramSaver::labelLogGoesWithTheSave_data()
{
    QTest::addColumn<bool>("unfinished");
    // "labels": the recording's label log, as it made its labels (and, beside a finished file, one
    // the file does not hold: a stop cut short before it removed the log is all that leaves one);
    // "other": a file of another tool under that name.
    QTest::addColumn<QString>("log");
    QTest::addColumn<bool>("layersOnly");
    QTest::addColumn<bool>("logGoes");

    QTest::newRow("restored from its label log") << true << "labels" << false << true;
    QTest::newRow("finished, a stale log beside it") << false << "labels" << false << true;
    QTest::newRow("finished, a stale log beside it, layers saved alone") << false << "labels" << true << true;
    QTest::newRow("finished, another tool's file under the log's name") << false << "other" << false << false;
}

void TestRadargramSaver::labelLogGoesWithTheSave()
{
    QFETCH(bool, unfinished);
    QFETCH(QString, log);
    QFETCH(bool, layersOnly);
    QFETCH(bool, logGoes);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("v.gpr2"));
    const QString logPath = dir.filePath(QStringLiteral("v.lbl"));
    // The fixture's label records as the file ends with them: the recording's labels in turn
    // (a recording gives no object type).
    QByteArray made = buildRadargram(Spec()).right(5 * GprLabelRecord::kSize);
    for (int k = 0; k < 5; ++k)
        made[k * GprLabelRecord::kSize + 8 + 39] = '\0';
    GprLabelRecord stale;
    stale.id = 7;
    GprText::store(stale.text, "stale", GprLabelRecord::kMaxTextBytes);
    const QByteArray logBytes = log == QLatin1String("other") ? QByteArray("a list of another program\n").repeated(9)
                              : unfinished                      ? made
                                                                : made + stale.toBytes();
    QVERIFY(writeFile(logPath, logBytes));
    Spec spec;
    spec.unfinished = unfinished;
    QVERIFY(loadFixture(path, spec));
    QCOMPARE(app()->m_restored, unfinished);
    // Every label of the recording with its text, read from the file or (cut short) the log; the
    // stale log's own is not read.
    for (const FixtureLabel &l : fixtureLabels())
        QVERIFY2(labelWithText(storedText(l.text)) > 0, qPrintable(l.text));
    QCOMPARE(labelWithText(QStringLiteral("stale")), -1);
    QCOMPARE(readFile(logPath), logBytes);

    const QByteArray before = readFile(path);
    if (layersOnly) {
        LayerStore &layers = app()->layerModel().layers();
        QVERIFY(layers.addLayer(1));
        for (int t = 0; t < app()->m_traceCount; ++t)
            layers.setLayerPoint(1, t, 0, 10 + t);
    }
    QVERIFY2(app()->saveRD(QString(), !layersOnly), qPrintable(g_messages.join(QLatin1Char('\n'))));
    QCOMPARE(QFileInfo::exists(logPath), !logGoes);
    if (!logGoes)
        QCOMPARE(readFile(logPath), logBytes);
    if (layersOnly)
        QCOMPARE(readFile(path), before);
    // The file holds the labels: read again, each has its text.
    QVERIFY(app()->loadRD(path));
    QVERIFY(!app()->m_restored);
    for (const FixtureLabel &l : fixtureLabels())
        QVERIFY2(labelWithText(storedText(l.text)) > 0, qPrintable(l.text));
}

void TestRadargramSaver::photoLabelImages_data()
{
    QTest::addColumn<bool>("badSecondPhoto");
    QTest::addColumn<int>("id");
    QTest::addColumn<QSize>("size");
    QTest::addColumn<QString>("logLine");
    QTest::newRow("first") << false << 1 << QSize(8, 6) << QString();
    QTest::newRow("second") << false << 2 << QSize(5, 4) << QString();
    QTest::newRow("no such id") << false << 7 << QSize() << QString();
    QTest::newRow("not a JPEG") << true << 2 << QSize() << QStringLiteral("ERROR: Cannot create image");
}

void TestRadargramSaver::photoLabelImages()
{
    QFETCH(bool, badSecondPhoto);
    QFETCH(int, id);
    QFETCH(QSize, size);
    QFETCH(QString, logLine);
    QTemporaryDir dir;
    Spec spec;
    spec.badSecondPhoto = badSecondPhoto;
    const QString path = dir.filePath(QStringLiteral("p.gpr2"));
    QVERIFY(loadFixture(path, spec));
    const QFile *kept = app()->m_file.get();
    QVERIFY(kept);
    const int logSize = int(logText().size());

    const QImage image = app()->photoLabelImage(id);
    QCOMPARE(image.isNull(), size.isEmpty());
    if (!size.isEmpty()) {
        QCOMPARE(image.size(), size);
        const QColor centre = image.pixelColor(size.width() / 2, size.height() / 2);
        QVERIFY(id == 1 ? centre.red() > 200 && centre.blue() < 60 : centre.blue() > 200 && centre.red() < 60);
    }
    QCOMPARE(app()->m_file.get(), kept);
    if (!logLine.isEmpty())
        QVERIFY(logText().mid(logSize).contains(logLine));
}

void TestRadargramSaver::photoLabelImageAfterSave()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("q.gpr2"));
    QVERIFY(loadFixture(path, largeSpec()));
    const QFile *kept = app()->m_file.get();
    QVERIFY(app()->saveRD(QString(), true));
    // Patched in place: the document goes on holding the file it read.
    QVERIFY(app()->m_file.get() == kept);
    QCOMPARE(app()->photoLabelImage(2).size(), QSize(5, 4));
    // Written anew: the document holds the new file, and its photos are read from it.
    editForCrash(QStringLiteral("all"));
    QVERIFY(app()->saveRD(QString(), true));
    QVERIFY(app()->m_file && app()->m_file->isOpen());
    QVERIFY(FileStamp::ofDescriptor(app()->m_file->handle()).sameFile(FileStamp::of(path)));
    QCOMPARE(app()->photoLabelImage(2).size(), QSize(5, 4));

    // A radargram without photos has no images.
    Spec spec;
    spec.photos = false;
    QVERIFY(loadFixture(dir.filePath(QStringLiteral("none.gpr2")), spec));
    QVERIFY(app()->photoLabelImage(1).isNull());
}

void TestRadargramSaver::crashLeavesOldOrNewWhole_data()
{
    // How the saving process ends: killed at a stage of the save, dead at a file size limit (a
    // crash in the middle of a write), or refused by the disk at the limit (it lives on). A
    // few changes patch the file with a journal; every trace changed replaces it whole.
    QTest::addColumn<QString>("edit");
    QTest::addColumn<QString>("how");
    QTest::addColumn<int>("stage");
    QTest::addColumn<int>("passes");
    QTest::addColumn<qint64>("sizeLimit");
    QTest::addColumn<bool>("mixedOnDisk"); // the kill left a file of old and new bytes
    // "old" or "new", as the next open finds it; "old, nothing said" where the kill left only the
    // lock under the journal's name (the journal is put there whole once it is complete).
    QTest::addColumn<QString>("expected");
    const int begun = int(Stage::JournalBegun);
    QTest::newRow("few, journal half written") << "few" << "stage" << begun << 1 << qint64(0) << false << "old, nothing said";
    QTest::newRow("few, dies writing the journal") << "few" << "dies" << 0 << 0 << qint64(20000) << false
                                                   << "old, nothing said";
    QTest::newRow("few, journal complete") << "few" << "stage" << int(Stage::JournalSealed) << 0 << qint64(0) << false
                                           << "old";
    QTest::newRow("few, part of the file patched") << "few" << "stage" << int(Stage::BlockPatched) << 0 << qint64(0)
                                                   << true << "old";
    QTest::newRow("few, dies patching the file") << "few" << "dies" << 0 << 0 << qint64(4000000) << true << "old";
    QTest::newRow("few, all patched, journal left") << "few" << "stage" << int(Stage::Patched) << 0 << qint64(0)
                                                    << false << "old";
    QTest::newRow("few, disk refuses the patch") << "few" << "refused" << 0 << 0 << qint64(4000000) << false << "old";
    QTest::newRow("all, dies writing the new file") << "all" << "dies" << 0 << 0 << qint64(6000000) << false
                                                    << "old, nothing said";
    QTest::newRow("all, new file written") << "all" << "stage" << int(Stage::ReplacementWritten) << 0 << qint64(0)
                                           << false << "old, nothing said";
    QTest::newRow("all, new file in place, journal left") << "all" << "stage" << int(Stage::Replaced) << 0 << qint64(0)
                                                          << false << "new";
}

void TestRadargramSaver::crashLeavesOldOrNewWhole()
{
    QFETCH(QString, edit);
    QFETCH(QString, how);
    QFETCH(int, stage);
    QFETCH(int, passes);
    QFETCH(qint64, sizeLimit);
    QFETCH(bool, mixedOnDisk);
    QFETCH(QString, expected);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("c.gpr2"));
    QVERIFY(loadFixture(path, largeSpec()));
    const QByteArray before = readFile(path);
    editForCrash(edit);

    // The bytes a save that finishes writes, from a child that saves whole; then the old file
    // again, for the save that is cut short.
    const ChildSave whole = saveInChild(0, false, false);
    QCOMPARE(whole.exitCode, 0);
    const QByteArray after = readFile(path);
    QVERIFY(after != before);
    QCOMPARE(saveLeftovers(dir.path()), QStringList{});
    QVERIFY(writeFile(path, before));
    // The file holds again what this program loaded: as if that save had never been. (A save
    // that wrote the file anew left it under the name: the document holds that one now.)
    app()->m_fileStamp = FileStamp::of(path);
    auto loaded = std::make_unique<QFile>(path);
    QVERIFY(loaded->open(QIODevice::ReadOnly));
    app()->m_file = std::move(loaded);

    g_stopStage = Stage(stage);
    g_stagePasses = passes;
    const ChildSave end = saveInChild(sizeLimit, how == QLatin1String("dies"), how == QLatin1String("stage"));
    if (how == QLatin1String("refused")) {
        QCOMPARE(end.exitCode, 1);
    } else {
        const int signal = how == QLatin1String("dies") ? SIGXFSZ : SIGKILL;
        QCOMPARE(end.signal, signal);
    }
    const QByteArray onDisk = readFile(path);
    if (mixedOnDisk)
        QVERIFY2(onDisk != before && onDisk != after, "the save was stopped in the middle of the file");

    // The next open, through the one reader, finds the old content or the new one whole, and
    // says which; it leaves nothing of the save behind.
    g_messages.clear();
    QVERIFY(app()->loadRD(path));
    QCOMPARE(readFile(path) == after, expected == QLatin1String("new"));
    QCOMPARE(readFile(path) == before, expected.startsWith(QLatin1String("old")));
    QCOMPARE(saveLeftovers(dir.path()), QStringList{});
    if (how == QLatin1String("refused") || expected.endsWith(QLatin1String("nothing said"))) {
        // The saving program put the old bytes back itself, or had not begun to change anything:
        // nothing to say at the next open.
        QVERIFY2(g_messages.isEmpty(), qPrintable(g_messages.join(QLatin1Char('\n'))));
    } else {
        QCOMPARE(g_messages.size(), 1);
        QVERIFY2(g_messages.first().contains(expected == QLatin1String("old") ? kRestoredOld : kKeptNew),
                 qPrintable(g_messages.first()));
        QVERIFY2(g_messages.first().contains(path), qPrintable(g_messages.first()));
        QVERIFY(logText().contains(QStringLiteral("The last save of %1 did not finish").arg(path)));
    }
}

namespace {

// What a save left beside the file at each of its stages and progress steps: the stages passed,
// and the kinds of journal seen (SaveJournal::Kind as its head has it, 0 for none).
QString g_observedJournal;
QList<Stage> g_stagesPassed;
QSet<quint32> g_journalKinds;
qint64 g_largestJournal = 0;

void lookAtTheJournal()
{
    QFile journal(g_observedJournal);
    quint32 kind = 0;
    if (journal.open(QIODevice::ReadOnly)) {
        const QByteArray head = journal.read(12);
        kind = head.size() == 12 ? qFromLittleEndian<quint32>(head.constData() + 8) : quint32(-1);
        g_largestJournal = qMax(g_largestJournal, journal.size());
    }
    g_journalKinds.insert(kind);
}

void observeStage(Stage stage)
{
    g_stagesPassed.append(stage);
    lookAtTheJournal();
}

} // namespace

void TestRadargramSaver::rewriteIsChosenBeforeAByteIsKept_data()
{
    QTest::addColumn<QString>("edit");
    QTest::addColumn<int>("traces");
    QTest::addColumn<bool>("patched"); // in place, through a journal of the old bytes; else written anew
    QTest::newRow("few changes, patched") << "few" << 6000 << true;
    // 4.2 MB, some 500 bytes of it changed.
    QTest::newRow("five labels, patched") << "labels" << 2000 << true;
    QTest::newRow("every trace changed, written anew") << "all" << 6000 << false;
}

void TestRadargramSaver::rewriteIsChosenBeforeAByteIsKept()
{
    QFETCH(QString, edit);
    QFETCH(int, traces);
    QFETCH(bool, patched);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("k.gpr2"));
    Spec spec = largeSpec();
    spec.traces = traces;
    QVERIFY(loadFixture(path, spec));
    const FileStamp loaded = FileStamp::of(path);
    editForCrash(edit);

    // The journal is looked at on every stage of the save and every step of its progress, from
    // its first look at the file to its end.
    g_observedJournal = CompanionNames::saveJournalFileName(path);
    g_stagesPassed.clear();
    g_journalKinds.clear();
    g_largestJournal = 0;
    QObject context;
    connect(app(), &CApplication::setProgressValue, &context, [](int, bool &) { lookAtTheJournal(); });
    RadargramSaver::setStageHook(observeStage);
    const bool saved = app()->saveRD(QString(), true);
    RadargramSaver::setStageHook(nullptr);
    QObject::disconnect(app(), &CApplication::setProgressValue, &context, nullptr);
    QVERIFY(saved);

    // A save that writes the file anew never keeps an old byte: no journal of a patch is ever
    // begun, only the one that names the new file.
    const bool patchJournal = g_journalKinds.contains(quint32(SaveJournal::Kind::Patch));
    QCOMPARE(patchJournal, patched);
    QCOMPARE(g_stagesPassed.contains(Stage::JournalBegun), patched);
    QCOMPARE(g_stagesPassed.contains(Stage::Patched), patched);
    QCOMPARE(g_stagesPassed.contains(Stage::Replaced), !patched);
    QCOMPARE(g_journalKinds.contains(quint32(SaveJournal::Kind::Replace)), !patched);
    QCOMPARE(FileStamp::of(path).sameFile(loaded), patched);
    QCOMPARE(saveLeftovers(dir.path()), QStringList{});
    // A patch keeps the old bytes of the parts that change, little more: no second copy of the file.
    if (patched)
        QVERIFY2(g_largestJournal < loaded.size() / 8, qPrintable(QStringLiteral("journal of %1 bytes").arg(g_largestJournal)));
    // Either way the file holds what the document holds, as a Save as writes it.
    const QString copy = dir.filePath(QStringLiteral("copy.gpr2"));
    QVERIFY(app()->saveRD(copy, true));
    QCOMPARE(readFile(path), readFile(copy));
}

void TestRadargramSaver::saveOfAnotherProgramIsLeftAlone()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("b.gpr2"));
    QVERIFY(loadFixture(path, largeSpec()));
    const QByteArray before = readFile(path);
    editForCrash(QStringLiteral("few"));

    // Another program saves the file and holds there, its journal complete and locked.
    int fds[2] = {-1, -1};
    QCOMPARE(::pipe(fds), 0);
    g_readyPipe = fds[1];
    g_stopStage = Stage::JournalSealed;
    g_stagePasses = 0;
    const ChildSave saver = saveInChild(0, false, true, false);
    g_readyPipe = -1;
    ::close(fds[1]);
    QVERIFY(saver.pid > 0);
    pollfd ready{fds[0], POLLIN, 0};
    QCOMPARE(::poll(&ready, 1, 120000), 1);
    ::close(fds[0]);
    const QString journal = CompanionNames::saveJournalFileName(path);
    QVERIFY(QFileInfo::exists(journal));

    // This program neither opens the file nor saves over it, and leaves the journal alone.
    g_messages.clear();
    QVERIFY(!app()->loadRD(path));
    QCOMPARE(g_messages.size(), 1);
    QVERIFY2(g_messages.first().contains(QStringLiteral("is being written or moved by another program")), qPrintable(g_messages.first()));
    QVERIFY(QFileInfo::exists(journal));
    QCOMPARE(readFile(path), before);

    // Once that program is gone, its save is taken back.
    ::kill(saver.pid, SIGKILL);
    QCOMPARE(waitForChild(saver.pid).signal, SIGKILL);
    g_messages.clear();
    QVERIFY(app()->loadRD(path));
    QCOMPARE(readFile(path), before);
    QCOMPARE(g_messages.size(), 1);
    QVERIFY2(g_messages.first().contains(kRestoredOld), qPrintable(g_messages.first()));
    QVERIFY(!QFileInfo::exists(journal));
}


// --- two programs saving one file -------------------------------------------------------------

// Runs `work` in a forked copy of this process, another program from then on, which has the
// radargram loaded as this one has; 0 when it returned true.
template <typename Work>
int inOtherProgram(Work work)
{
    const pid_t pid = ::fork();
    if (pid == 0) {
        RadargramSaver::setStageHook(nullptr);
        g_whileAsked = nullptr;
        g_answer = true;
        _exit(work() ? 0 : 1);
    }
    return waitForChild(pid).exitCode;
}

// Another program adds a label and saves (in place), or, having changed every trace, saves
// (the file written anew and renamed over the name).
bool otherProgramSaves(const QString &how)
{
    CApplication *a = app();
    a->layerModel().labels().addLabel(QStringLiteral("other's"), 4, 7, 0xFF00FF00u, 0);
    if (how == QLatin1String("rewrite")) {
        for (size_t i = 0; i < a->m_data[0].size(); ++i)
            a->m_data[0][i] = -a->m_data[0][i];
    }
    return a->saveRD(QString(), true);
}

// The label count in the header and the label records at the file's end.
int headerLabelCount(const QByteArray &file)
{
    return file.size() >= 36 ? qFromLittleEndian<qint32>(file.constData() + 32) : -1;
}

void TestRadargramSaver::fileChangedByAnotherSaveAsksFirst_data()
{
    QTest::addColumn<QString>("other"); // how the other program saved
    QTest::addColumn<QString>("edit");  // what this program changed: "few" traces or "all"
    QTest::addColumn<bool>("answer");
    for (const char *other : {"patch", "rewrite"}) {
        for (const char *edit : {"few", "all"}) {
            QTest::addRow("%s by the other, %s here, No", other, edit) << other << edit << false;
            QTest::addRow("%s by the other, %s here, Yes", other, edit) << other << edit << true;
        }
    }
}

void TestRadargramSaver::fileChangedByAnotherSaveAsksFirst()
{
    QFETCH(QString, other);
    QFETCH(QString, edit);
    QFETCH(bool, answer);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("s.gpr2"));
    QVERIFY(loadFixture(path, largeSpec()));
    const int labelsHere = int(app()->layerModel().labels().ids().size());

    // Both programs loaded the file; the other one saves first.
    QCOMPARE(inOtherProgram([&] { return otherProgramSaves(other); }), 0);
    const QByteArray theirs = readFile(path);
    QCOMPARE(headerLabelCount(theirs), labelsHere + 1);

    editForCrash(edit);
    const std::vector<float> mine(app()->m_data[0].begin(), app()->m_data[0].end());
    g_answer = answer;
    g_messages.clear();
    const bool saved = app()->saveRD(QString(), true);
    QCOMPARE(g_questions.size(), 1);
    QVERIFY2(g_questions.first().contains(QStringLiteral("has been changed by another program since it was opened")),
             qPrintable(g_questions.first()));
    QVERIFY2(g_messages.isEmpty(), qPrintable(g_messages.join(QLatin1Char('\n'))));
    QCOMPARE(saveLeftovers(dir.path()), QStringList{});
    if (!answer) {
        // No: the other program's file stays as it wrote it, this one's changes stay unsaved.
        QVERIFY(!saved);
        QCOMPARE(readFile(path), theirs);
        QVERIFY(std::equal(mine.begin(), mine.end(), app()->m_data[0].begin(), app()->m_data[0].end()));
        return;
    }
    // Yes: the file holds this program's content, all of it, and nothing of the other's.
    QVERIFY(saved);
    const QByteArray ours = readFile(path);
    QCOMPARE(headerLabelCount(ours), labelsHere);
    QVERIFY(!ours.contains(Cp1251::encode(QStringLiteral("other's"))));
    g_questions.clear();
    QVERIFY(app()->loadRD(path));
    QVERIFY(g_questions.isEmpty());
    QCOMPARE(int(app()->layerModel().labels().ids().size()), labelsHere);
    QCOMPARE(labelWithText(QStringLiteral("other's")), -1);
    QVERIFY(std::equal(mine.begin(), mine.end(), app()->m_data[0].begin(), app()->m_data[0].end()));
    // A second save finds the file as this program left it and asks nothing.
    app()->m_data[0][1] += 1.0f;
    QVERIFY(app()->saveRD(QString(), true));
    QVERIFY(g_questions.isEmpty());
}

// The other program, forked when the file was loaded, waits for a byte on g_otherGo and then
// saves its change (every trace) by writing the file anew; this program's save lets it go while
// it has the file open but does not hold it yet.
int g_otherGo = -1;
pid_t g_otherPid = -1;

void letTheOtherSave(RadargramSaver::Stage stage)
{
    if (stage != Stage::SourceOpened || g_otherPid <= 0)
        return;
    const char go = 'g';
    if (::write(g_otherGo, &go, 1) == 1)
        waitForChild(g_otherPid);
    g_otherPid = -1;
}

void TestRadargramSaver::fileReplacedBeforeTheLockIsNotPatched_data()
{
    QTest::addColumn<bool>("answer");
    QTest::newRow("No") << false;
    QTest::newRow("Yes") << true;
}

void TestRadargramSaver::fileReplacedBeforeTheLockIsNotPatched()
{
    QFETCH(bool, answer);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("r.gpr2"));
    QVERIFY(loadFixture(path, largeSpec()));
    int go[2] = {-1, -1};
    QCOMPARE(::pipe(go), 0);
    const pid_t pid = ::fork();
    QTemporaryDir elsewhere;
    QVERIFY(elsewhere.isValid());
    if (pid == 0) {
        ::close(go[1]);
        RadargramSaver::setStageHook(nullptr);
        char byte = 0;
        if (::read(go[0], &byte, 1) != 1)
            _exit(2);
        // A tool that takes no lock: its version of the file is made elsewhere and moved over
        // the name (mv), between this save's opening of the file and its commit.
        const QString copy = elsewhere.filePath(QStringLiteral("r.gpr2"));
        app()->layerModel().labels().addLabel(QStringLiteral("other's"), 4, 7, 0xFF00FF00u, 0);
        for (size_t i = 0; i < app()->m_data[0].size(); ++i)
            app()->m_data[0][i] = -app()->m_data[0][i];
        if (!app()->saveRD(copy, true))
            _exit(1);
        _exit(QProcess::execute(QStringLiteral("mv"), {copy, path}) == 0 ? 0 : 1);
    }
    ::close(go[0]);
    g_otherGo = go[1];
    g_otherPid = pid;
    RadargramSaver::setStageHook(letTheOtherSave);
    editForCrash(QStringLiteral("few"));
    g_answer = answer;
    const bool saved = app()->saveRD(QString(), true);
    RadargramSaver::setStageHook(nullptr);
    ::close(go[1]);
    QCOMPARE(g_otherPid, pid_t(-1)); // the other program saved in the window

    // The save noticed the new file under the name: it asked, and wrote (Yes) or left (No)
    // the file the name leads to, never the nameless old one.
    QCOMPARE(g_questions.size(), 1);
    QCOMPARE(saved, answer);
    QCOMPARE(saveLeftovers(dir.path()), QStringList{});
    const QByteArray onDisk = readFile(path);
    QCOMPARE(onDisk.contains(Cp1251::encode(QStringLiteral("other's"))), !answer);
    const float first = app()->m_data[0][3];
    QVERIFY(app()->loadRD(path));
    QCOMPARE(app()->m_data[0][3] == first, answer);
}

// Stops the saving process at its first write into the radargram's place, in place or not.
void killAtFirstWrite(RadargramSaver::Stage stage)
{
    if (stage == Stage::BlockPatched || stage == Stage::ReplacementWritten)
        ::raise(SIGKILL);
}

void TestRadargramSaver::crashLeavesEveryNameOfALinkedFileWhole()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("a.gpr2"));
    const QString other = dir.filePath(QStringLiteral("b.gpr2"));
    QVERIFY(loadFixture(path, largeSpec()));
    const QByteArray before = readFile(path);
    QCOMPARE(::link(QFile::encodeName(path).constData(), QFile::encodeName(other).constData()), 0);
    // A new name changes the file's change time: opened again, as a user would after making it.
    QVERIFY(app()->loadRD(path));
    editForCrash(QStringLiteral("few"));

    // A save through one name killed at its first write leaves every name whole.
    const pid_t pid = ::fork();
    if (pid == 0) {
        RadargramSaver::setStageHook(killAtFirstWrite);
        _exit(app()->saveRD(QString(), true) ? 0 : 1);
    }
    QCOMPARE(waitForChild(pid).signal, SIGKILL);
    QCOMPARE(readFile(other), before);
    g_messages.clear();
    QVERIFY(app()->loadRD(other));
    QVERIFY2(g_messages.isEmpty(), qPrintable(g_messages.join(QLatin1Char('\n'))));
    QVERIFY(app()->loadRD(path));
    QCOMPARE(readFile(path), before);

    // A save that finishes gives its name the new content and leaves the other name's whole,
    // and says so: the names no longer lead to one file.
    editForCrash(QStringLiteral("few"));
    g_messages.clear();
    const int logFrom = int(logText().size());
    QVERIFY(app()->saveRD(QString(), true));
    QCOMPARE(readFile(other), before);
    QVERIFY(readFile(path) != before);
    QCOMPARE(saveLeftovers(dir.path()), QStringList{});
    QCOMPARE(g_messages.size(), 1);
    QVERIFY2(g_messages.first().contains(QStringLiteral("%1 was one of 2 names of the same file (hard links)")
                                             .arg(QDir::toNativeSeparators(path))),
             qPrintable(g_messages.first()));
    QVERIFY2(g_messages.first().contains(QStringLiteral("the other names still lead to the file as it was before this save")),
             qPrintable(g_messages.first()));
    // The other name is given, not only counted.
    QVERIFY2(g_messages.first().contains(QDir::toNativeSeparators(other)), qPrintable(g_messages.first()));
    QVERIFY2(logText().mid(logFrom).contains(QStringLiteral("%1 had 1 more names (hard links)").arg(path)),
             qPrintable(logText().mid(logFrom)));
    // The file now under the name has one: the next save patches it and says nothing more.
    g_messages.clear();
    editForCrash(QStringLiteral("few"));
    QVERIFY(app()->saveRD(QString(), true));
    QVERIFY2(g_messages.isEmpty(), qPrintable(g_messages.join(QLatin1Char('\n'))));
}

// A writer of `file` that makes its temporary file, gives it its name (as a save does that names
// it in its journal, or that is about to rename it), and is killed there (or, with `hold`,
// stays alive holding it until the returned pipe closes); its pid in `pid`.
int writerOfTemporaryFile(const QString &file, bool hold, pid_t *pid)
{
    int ready[2] = {-1, -1};
    int wait[2] = {-1, -1};
    if (::pipe(ready) != 0 || ::pipe(wait) != 0)
        return -1;
    *pid = ::fork();
    if (*pid == 0) {
        ::close(ready[0]);
        ::close(wait[1]);
        ReplacingFile out(file);
        if (!out.open() || out.file().fileName().isEmpty())
            _exit(1);
        if (!hold)
            ::raise(SIGKILL);
        const char byte = 'r';
        char back = 0;
        if (::write(ready[1], &byte, 1) == 1)
            (void)::read(wait[0], &back, 1);
        _exit(0);
    }
    ::close(ready[1]);
    ::close(wait[0]);
    if (hold) {
        char byte = 0;
        if (::read(ready[0], &byte, 1) != 1)
            return -1;
    } else {
        waitForChild(*pid);
    }
    ::close(ready[0]);
    return wait[1];
}

void TestRadargramSaver::leftoversOfKilledWritersGo_data()
{
    QTest::addColumn<QString>("then"); // what this program does next with the radargram
    QTest::newRow("open") << "open";
    QTest::newRow("save") << "save";
}

void TestRadargramSaver::leftoversOfKilledWritersGo()
{
    QFETCH(QString, then);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("k.gpr2"));
    QVERIFY(loadFixture(path));
    // Writers killed while writing the radargram anew and its gain profile; a writer of the
    // radargram that is alive.
    for (const QString &file : {path, CompanionNames::gainProfileFileName(path, 1)}) {
        pid_t killed = -1;
        const int fd = writerOfTemporaryFile(file, false, &killed);
        QVERIFY(fd >= 0);
        ::close(fd);
    }
    QCOMPARE(saveLeftovers(dir.path()).size(), 2);
    pid_t alivePid = -1;
    const int alive = writerOfTemporaryFile(path, true, &alivePid);
    QVERIFY(alive >= 0);
    const QStringList heldByTheLiving = saveLeftovers(dir.path()).filter(QRegularExpression(QStringLiteral("^\\.k\\.gpr2\\.")));
    QCOMPARE(heldByTheLiving.size(), 2);

    if (then == QLatin1String("open")) {
        QVERIFY(app()->loadRD(path));
    } else {
        app()->m_data[0][0] += 1.0f;
        QVERIFY(app()->saveRD(QString(), true));
    }
    // Only the living writer's file stays.
    const QStringList left = saveLeftovers(dir.path());
    QCOMPARE(left.size(), 1);
    QVERIFY(heldByTheLiving.contains(left.first()));
    ::close(alive);
    QCOMPARE(waitForChild(alivePid).exitCode, 0);
    QVERIFY(app()->loadRD(path));
    QCOMPARE(saveLeftovers(dir.path()), QStringList{});
}

void TestRadargramSaver::archiveChangedByAnotherProgramAsksFirst_data()
{
    QTest::addColumn<bool>("answer");
    QTest::newRow("No") << false;
    QTest::newRow("Yes") << true;
}

void TestRadargramSaver::archiveChangedByAnotherProgramAsksFirst()
{
    QFETCH(bool, answer);
    QTemporaryDir dir;
    QVERIFY(loadFixture(dir.filePath(QStringLiteral("a.gpr2"))));
    const QString archive = dir.filePath(QStringLiteral("z.gprx"));
    QVERIFY(app()->saveRD(archive, true));
    QVERIFY(app()->m_fromGprx);

    // Another program adds an entry to the archive (zip itself, here).
    const QString extra = dir.filePath(QStringLiteral("note.txt"));
    QVERIFY(writeFile(extra, "written by another program"));
    QCOMPARE(QProcess::execute(QStringLiteral("zip"), {QStringLiteral("-q"), QStringLiteral("-0"), QStringLiteral("-j"),
                                                       archive, extra}),
             0);
    const QByteArray theirs = readFile(archive);

    app()->m_data[0][2] = 42.0f;
    g_answer = answer;
    QCOMPARE(app()->saveRD(QString(), true), answer);
    QCOMPARE(g_questions.size(), 1);
    QVERIFY2(g_questions.first().contains(QStringLiteral("z.gprx")), qPrintable(g_questions.first()));
    if (!answer) {
        QCOMPARE(readFile(archive), theirs);
        return;
    }
    // Yes writes this program's radargram; what the other program added stays, as it left it.
    QCOMPARE(archiveEntry(archive, QStringLiteral("note.txt")), QByteArray("written by another program"));
    QVERIFY(app()->loadRD(archive));
    QCOMPARE(app()->m_data[0][2], 42.0f);
}

// Another program renames its own file over the radargram while this one saves it: at the
// first patched block, or once the new file is written beside the old one.
QString g_renameFrom;
QString g_renameTo;
RadargramSaver::Stage g_renameAt = Stage::BlockPatched;

void renameOver(RadargramSaver::Stage stage)
{
    if (stage != g_renameAt || g_renameFrom.isEmpty())
        return;
    if (std::rename(QFile::encodeName(g_renameFrom).constData(), QFile::encodeName(g_renameTo).constData()) == 0)
        g_renameFrom.clear();
}

void TestRadargramSaver::fileRenamedOverDuringTheSaveIsNotSaved_data()
{
    QTest::addColumn<QString>("edit");
    QTest::addColumn<int>("stage");
    // Renamed over while blocks are patched: the patched file has no name any more. Renamed
    // over once the new file is written, before the rename: seen at the commit, and asked.
    QTest::newRow("patched in place") << QStringLiteral("few") << int(Stage::BlockPatched);
    QTest::newRow("written anew") << QStringLiteral("all") << int(Stage::ReplacementWritten);
}

void TestRadargramSaver::fileRenamedOverDuringTheSaveIsNotSaved()
{
    QFETCH(QString, edit);
    QFETCH(int, stage);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("r.gpr2"));
    QVERIFY(loadFixture(path, largeSpec()));
    const QString theirs = dir.filePath(QStringLiteral("theirs.gpr2"));
    QVERIFY(QFile::copy(path, theirs));
    const QByteArray theirBytes = readFile(theirs);
    editForCrash(edit);
    // A layer too, whose file would go beside the radargram.
    QVERIFY(app()->layerModel().layers().addLayer(0));
    app()->layerModel().layers().setLayerPoint(0, 3, 0, 30);
    g_renameFrom = theirs;
    g_renameTo = path;
    g_renameAt = Stage(stage);
    RadargramSaver::setStageHook(renameOver);
    const bool saved = app()->saveRD(QString(), true);
    RadargramSaver::setStageHook(nullptr);
    QVERIFY(g_renameFrom.isEmpty()); // the other program renamed in the window

    // The name leads to the other program's file: this save's content is in no file (or was
    // never put there), and it does not count as saved.
    QVERIFY(!saved);
    QCOMPARE(readFile(path), theirBytes);
    // The other program's radargram gets no layers of this one.
    QCOMPARE(QDir(dir.path()).entryList({QStringLiteral("*.ldt")}, QDir::Files | QDir::Hidden), QStringList{});
    QVERIFY(app()->layerModel().layers().layersChanged());
    if (Stage(stage) == Stage::BlockPatched) {
        QVERIFY2(logText().contains(QStringLiteral("r.gpr2 was replaced by another program while it was being saved")),
                 qPrintable(logText().right(2000)));
        QVERIFY(!g_messages.isEmpty());
        QVERIFY2(g_messages.last().contains(QStringLiteral("has not been saved")), qPrintable(g_messages.last()));
    } else {
        QCOMPARE(g_questions.size(), 1);
        g_questions.clear();
    }
    QCOMPARE(saveLeftovers(dir.path()), QStringList{});

    // The next save asks before it overwrites the other program's file.
    g_messages.clear();
    g_answer = false;
    QVERIFY(!app()->saveRD(QString(), true));
    QCOMPARE(g_questions.size(), 1);
    QCOMPARE(readFile(path), theirBytes);
}

// A program that saves the file now: it holds the file's journal until it is killed.
pid_t holdTheFile(const QString &path)
{
    int ready[2] = {-1, -1};
    if (::pipe(ready) != 0)
        return -1;
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(ready[0]);
        SaveJournal journal(path);
        if (!journal.begin(SaveJournal::Kind::Replace, QFileInfo(path).size(), FileStamp::of(path)))
            _exit(2);
        const char byte = 'r';
        if (::write(ready[1], &byte, 1) != 1)
            _exit(3);
        for (;;)
            ::pause();
    }
    ::close(ready[1]);
    char byte = 0;
    const bool started = pid > 0 && ::read(ready[0], &byte, 1) == 1;
    ::close(ready[0]);
    if (!started && pid > 0) {
        ::kill(pid, SIGKILL);
        waitForChild(pid);
        return -1;
    }
    return pid;
}

void TestRadargramSaver::saveAsOntoAFileBeingSavedWaits_data()
{
    QTest::addColumn<QString>("target");
    QTest::newRow("radargram") << QStringLiteral("other.gpr2");
    QTest::newRow("archive") << QStringLiteral("other.gprx");
}

void TestRadargramSaver::saveAsOntoAFileBeingSavedWaits()
{
    QFETCH(QString, target);
    QTemporaryDir dir;
    QVERIFY(loadFixture(dir.filePath(QStringLiteral("a.gpr2"))));
    const QString other = dir.filePath(target);
    QVERIFY(writeFile(other, "another program's file, being saved"));
    const pid_t saver = holdTheFile(other);
    QVERIFY(saver > 0);
    const bool saved = app()->saveRD(other, true);
    ::kill(saver, SIGKILL);
    waitForChild(saver);

    // Refused while the other program saves: its file is untouched, and the user is told.
    QVERIFY(!saved);
    QCOMPARE(readFile(other), QByteArray("another program's file, being saved"));
    QVERIFY(!g_messages.isEmpty());
    QVERIFY2(g_messages.last().contains(QStringLiteral("is being written or moved by another program")), qPrintable(g_messages.last()));
    QCOMPARE(app()->m_fileName, dir.filePath(QStringLiteral("a.gpr2")));
}

void TestRadargramSaver::changeThatSetsTheTimeBackIsSeen()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("t.gpr2"));
    QVERIFY(loadFixture(path));
    // Another program changes a byte in place, keeps the size and sets the modification time
    // back, as `cp -p` or `rsync --inplace -t` do.
    struct stat before = {};
    QCOMPARE(::stat(QFile::encodeName(path).constData(), &before), 0);
    QTest::qWait(20);
    {
        QFile f(path);
        QVERIFY(f.open(QIODevice::ReadWrite));
        QVERIFY(f.seek(f.size() - 100));
        QVERIFY(f.write("X", 1) == 1);
    }
    const struct timespec times[2] = {before.st_atim, before.st_mtim};
    QCOMPARE(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0), 0);
    const QByteArray theirs = readFile(path);

    app()->m_data[0][3] += 1.0f;
    g_answer = false;
    QVERIFY(!app()->saveRD(QString(), true));
    QCOMPARE(g_questions.size(), 1);
    QCOMPARE(readFile(path), theirs);
}

void TestRadargramSaver::othersHiddenFilesStay_data()
{
    QTest::addColumn<QString>("then");
    QTest::newRow("open") << QStringLiteral("open");
    QTest::newRow("save") << QStringLiteral("save");
}

void TestRadargramSaver::othersHiddenFilesStay()
{
    QFETCH(QString, then);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("2024.05.01.gpr2"));
    QVERIFY(loadFixture(path));
    // Hidden files that no program of the suite made, unlocked: the user's backup, rsync's
    // transfers of this radargram, of its layer file and of the next radargram, an editor's
    // swap file.
    const QStringList theirs{QStringLiteral(".2024.05.01.backup"), QStringLiteral(".2024.05.01.gpr2.m8j9yM"),
                             QStringLiteral(".2024.05.02.gpr2.Ab12Cd"), QStringLiteral(".2024.05.01.gpr2.swp"),
                             QStringLiteral(".2024.05.01_1.ldt.x1Y2z3")};
    for (const QString &name : theirs)
        QVERIFY(writeFile(dir.filePath(name), name.toUtf8()));
    // A killed save's own leftover goes.
    pid_t killed = -1;
    const int fd = writerOfTemporaryFile(path, false, &killed);
    QVERIFY(fd >= 0);
    ::close(fd);
    if (then == QLatin1String("open")) {
        QVERIFY(app()->loadRD(path));
    } else {
        app()->m_data[0][0] += 1.0f;
        QVERIFY(app()->saveRD(QString(), true));
    }
    for (const QString &name : theirs)
        QCOMPARE(readFile(dir.filePath(name)), name.toUtf8());
    QStringList expected = theirs;
    expected.sort();
    QCOMPARE(saveLeftovers(dir.path()), expected);
}

void TestRadargramSaver::killedSaveThenAnotherFile_data()
{
    QTest::addColumn<QString>("edit");
    QTest::addColumn<int>("stage");      // where the save is killed; -1: no save, a journal left
    QTest::addColumn<QString>("then");   // what happens before the next open
    QTest::addColumn<QString>("said");   // what the next open says
    QTest::addColumn<QString>("holds");  // what the file then holds: "old" or "other"
    const QString setAside = QStringLiteral("does not fit the file now under that name");
    const QString doubtful = QStringLiteral("may hold part of that save");
    // A replacing save killed before its journal was complete put nothing under the name, and
    // left only its lock there, which says nothing.
    const QString nothingSaid;
    QTest::newRow("patch killed, another version moved there")
        << "few" << int(Stage::BlockPatched) << "mv" << setAside << "other";
    QTest::newRow("patch killed, another version copied over it")
        << "few" << int(Stage::BlockPatched) << "cp" << setAside << "other";
    // The folder carried to another file system and back with cp -a: every file a copy (another
    // inode, another change time), repaired by what it holds as the original would have been.
    QTest::newRow("patch killed, folder copied")
        << "few" << int(Stage::BlockPatched) << "cp -a" << kRestoredOld << "old";
    // One bit of the journal's kind flipped (a damaged disk): the patch reads as a lock. The
    // journal is the only copy of the old bytes: set aside, never removed as a lock, and the
    // half-saved file read as it lies, with the warning.
    QTest::newRow("patch killed, one bit of its journal's kind flipped")
        << "few" << int(Stage::BlockPatched) << "kind flipped" << doubtful << "crashed";
    QTest::newRow("rewrite killed, another version moved there")
        << "all" << int(Stage::ReplacementWritten) << "mv" << nothingSaid << "other";
    QTest::newRow("rewrite killed after its journal was complete, another version moved there")
        << "all" << int(Stage::Replaced) << "mv" << setAside << "other";
    // The temporary file of a rewrite is deleted (by the user, or a tool that moved the set).
    QTest::newRow("rewrite killed, its new file deleted")
        << "all" << int(Stage::ReplacementWritten) << "rm temporary" << nothingSaid << "old";
    // One bit of a rewrite's journal's trailer flipped after its rename (a damaged disk): no
    // longer complete, but the sums it keeps of the new file show that file whole.
    QTest::newRow("rewrite killed after its rename, one bit of its journal's trailer flipped")
        << "all" << int(Stage::Replaced) << "trailer flipped" << kKeptNew << "crashed";
    // A patch journal's kind read as a replace's: the half-saved file is never said to hold
    // nothing of that save.
    QTest::newRow("patch killed, its journal's kind read as a replace")
        << "few" << int(Stage::BlockPatched) << "kind read as a replace" << doubtful << "crashed";
    // A journal cut short, of an earlier form, whose head names the radargram: the radargram
    // stays. Neither head shows the file untouched (neither describes a file that is there): set
    // aside, with the warning that the file may hold part of a save.
    QTest::newRow("journal cut short names the radargram")
        << "few" << -1 << "journal 02" << doubtful << "old";
    QTest::newRow("earlier journal cut short names the radargram")
        << "few" << -1 << "journal 01" << doubtful << "old";
    // A file under the journal's name that no save of ours wrote: zeros a power cut left, or a
    // note of the user's. Moved aside and named; never taken for a save in progress.
    const QString notAJournal = QStringLiteral("is not a journal of this program's saves");
    QTest::newRow("zeros under the journal's name") << "few" << -1 << "zeros" << notAJournal << "old";
    QTest::newRow("a note under the journal's name") << "few" << -1 << "note" << notAJournal << "old";
}

void TestRadargramSaver::killedSaveThenAnotherFile()
{
    QFETCH(QString, edit);
    QFETCH(int, stage);
    QFETCH(QString, then);
    QFETCH(QString, said);
    QFETCH(QString, holds);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("c.gpr2"));
    QVERIFY(loadFixture(path, largeSpec()));
    const QByteArray before = readFile(path);
    editForCrash(edit);
    if (stage >= 0) {
        g_stopStage = Stage(stage);
        g_stagePasses = 0;
        QCOMPARE(saveInChild(0, false, true).signal, SIGKILL);
    }
    // Another version of the radargram: other samples throughout, the same header.
    QByteArray other = before;
    for (qsizetype i = 5000; i < other.size(); i += 4096)
        other[i] = char(~other[i]);
    const QString journal = CompanionNames::saveJournalFileName(path);
    if (then == QLatin1String("mv")) {
        QVERIFY(writeFile(dir.filePath(QStringLiteral("other.gpr2")), other));
        QCOMPARE(std::rename(QFile::encodeName(dir.filePath(QStringLiteral("other.gpr2"))).constData(),
                             QFile::encodeName(path).constData()),
                 0);
    } else if (then == QLatin1String("cp")) {
        QVERIFY(writeFile(path, other));
    } else if (then == QLatin1String("cp -a")) {
        const QString shm = QStringLiteral("/dev/shm");
        QTemporaryDir away((QFileInfo(shm).isDir() && QFileInfo(shm).isWritable() ? shm : QDir::tempPath())
                           + QStringLiteral("/vx-carried-XXXXXX"));
        QVERIFY(away.isValid());
        QCOMPARE(QProcess::execute(QStringLiteral("cp"), {QStringLiteral("-a"), dir.path() + QStringLiteral("/."), away.path()}), 0);
        QDir here(dir.path());
        for (const QString &name : here.entryList(QDir::Files | QDir::Hidden))
            QVERIFY(here.remove(name));
        QCOMPARE(QProcess::execute(QStringLiteral("cp"), {QStringLiteral("-a"), away.path() + QStringLiteral("/."), dir.path()}), 0);
    } else if (then == QLatin1String("rm temporary")) {
        const QStringList temporaries = QDir(dir.path()).entryList({QStringLiteral(".c.gpr2.*")}, QDir::Files | QDir::Hidden);
        QCOMPARE(temporaries.size(), 1);
        QVERIFY(QFile::remove(dir.filePath(temporaries.first())));
    } else if (then == QLatin1String("kind flipped")) {
        QByteArray bytes = readFile(journal);
        QCOMPARE(int(bytes.at(8)), int(SaveJournal::Kind::Patch));
        bytes[8] = char(bytes.at(8) ^ 2);
        QVERIFY(writeFile(journal, bytes));
    } else if (then == QLatin1String("kind read as a replace")) {
        QByteArray bytes = readFile(journal);
        QCOMPARE(int(bytes.at(8)), int(SaveJournal::Kind::Patch));
        bytes[8] = char(SaveJournal::Kind::Replace);
        QVERIFY(writeFile(journal, bytes));
    } else if (then == QLatin1String("trailer flipped")) {
        QByteArray bytes = readFile(journal);
        bytes[bytes.size() - 8] = char(bytes.at(bytes.size() - 8) ^ 0x01);
        QVERIFY(writeFile(journal, bytes));
    } else if (then == QLatin1String("zeros")) {
        QVERIFY(writeFile(journal, QByteArray(4096, '\0')));
    } else if (then == QLatin1String("note")) {
        QVERIFY(writeFile(journal, "Line 4: the antenna was lifted between 30 and 32 m.\n"));
    } else {
        // kind 2 (replace), then the radargram's own name where the temporary file's would be.
        QByteArray head = then.endsWith(QLatin1String("01")) ? QByteArray("VXJRNL01") : QByteArray("VXJRNL02");
        head += QByteArray::fromHex("02000000") + QByteArray::fromHex("06000000") + QByteArray(8, '\0') + QByteArray(8, '\0');
        if (then.endsWith(QLatin1String("02")))
            head += QByteArray(24, '\0');
        QVERIFY(writeFile(journal, head + QByteArray("c.gpr2")));
    }
    const QByteArray crashed = readFile(path);
    const QByteArray expected = holds == QLatin1String("old") ? before : holds == QLatin1String("crashed") ? crashed : other;
    if (holds == QLatin1String("crashed"))
        QVERIFY(crashed != before);

    g_messages.clear();
    QVERIFY(app()->loadRD(path));
    QCOMPARE(readFile(path), expected);
    QCOMPARE(g_messages.size(), said.isEmpty() ? 0 : 1);
    if (!said.isEmpty()) {
        QVERIFY2(g_messages.first().contains(said), qPrintable(g_messages.first()));
        QVERIFY2(g_messages.first().contains(path), qPrintable(g_messages.first()));
    }
    // Nothing is left of the save but a journal set aside where it was not applied.
    QStringList left = said.isEmpty() || said == kRestoredOld || said == kKeptNew
        ? QStringList{}
        : QStringList{QStringLiteral("c.gpr2.journal.set-aside")};
    QCOMPARE(saveLeftovers(dir.path()), left);
}

// Another program, forked when the file was loaded, saves its change when this one has read the
// header of the file and not yet its traces.
int g_readGo = -1;
pid_t g_readOther = -1;

void letTheOtherSaveWhileRead()
{
    if (g_readOther <= 0)
        return;
    const char go = 'g';
    if (::write(g_readGo, &go, 1) == 1)
        waitForChild(g_readOther);
    g_readOther = -1;
}

void TestRadargramSaver::readOverlappedBySaveIsReadAgain_data()
{
    QTest::addColumn<QString>("how");
    QTest::newRow("patched in place") << QStringLiteral("patch");
    QTest::newRow("written anew") << QStringLiteral("rewrite");
}

void TestRadargramSaver::readOverlappedBySaveIsReadAgain()
{
    QFETCH(QString, how);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("o.gpr2"));
    QVERIFY(loadFixture(path, largeSpec()));
    const int labelsBefore = headerLabelCount(readFile(path));
    int go[2] = {-1, -1};
    QCOMPARE(::pipe(go), 0);
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(go[1]);
        char byte = 0;
        if (::read(go[0], &byte, 1) != 1)
            _exit(2);
        _exit(otherProgramSaves(how) ? 0 : 1);
    }
    ::close(go[0]);
    g_readGo = go[1];
    g_readOther = pid;
    RadargramLoader::setHeaderReadHook(letTheOtherSaveWhileRead);
    const bool loaded = app()->loadRD(path);
    RadargramLoader::setHeaderReadHook(nullptr);
    ::close(go[1]);
    QVERIFY(loaded);
    QCOMPARE(g_readOther, pid_t(-1)); // the other program saved in the window

    // What this program shows is the file the other program left, whole: its label with its
    // mark, the header's count of labels.
    const QByteArray onDisk = readFile(path);
    QCOMPARE(headerLabelCount(onDisk), labelsBefore + 1);
    QVERIFY2(labelWithText(QStringLiteral("other's")) >= 0, qPrintable(logText().right(2000)));
}

// --- a document whose file was moved, renamed or deleted ------------------------------------

// Set while a save runs: the name must lead nowhere until the save's file is renamed there.
QString g_watchedName;
bool g_nameFilledEarly = false;

void watchTheName(RadargramSaver::Stage stage)
{
    // From the rename on, the whole file is there.
    if (stage == Stage::Replaced)
        g_watchedName.clear();
    if (!g_watchedName.isEmpty() && QFileInfo::exists(g_watchedName))
        g_nameFilledEarly = true;
}

void TestRadargramSaver::savedWhateverBecameOfTheName_data()
{
    QTest::addColumn<QString>("gone"); // what another program did to the open radargram
    QTest::addColumn<QString>("save"); // Save, answered Yes or No, or Save as
    for (const char *gone : {"moved", "renamed", "deleted"}) {
        for (const char *save : {"Yes", "No", "as"})
            QTest::addRow("%s, %s", gone, qstrcmp(save, "as") == 0 ? "save as" : save) << gone << save;
    }
}

void TestRadargramSaver::savedWhateverBecameOfTheName()
{
    QFETCH(QString, gone);
    QFETCH(QString, save);
    QTemporaryDir dir;
    // What a save of the same edits writes when nothing happened to the file.
    const QString clean = dir.filePath(QStringLiteral("clean/a.gpr2"));
    QVERIFY(loadFixture(clean));
    editRadargram();
    QVERIFY(app()->saveRD(QString(), true));
    const QByteArray cleanBytes = readFile(clean);

    const QString path = dir.filePath(QStringLiteral("data/a.gpr2"));
    QVERIFY(loadFixture(path));
    const QByteArray original = readFile(path);
    editRadargram();
    QString elsewhere;
    if (gone == QLatin1String("moved"))
        elsewhere = dir.filePath(QStringLiteral("other/a.gpr2"));
    else if (gone == QLatin1String("renamed"))
        elsewhere = dir.filePath(QStringLiteral("data/b.gpr2"));
    if (elsewhere.isEmpty()) {
        QVERIFY(QFile::remove(path));
    } else {
        QVERIFY(QDir().mkpath(QFileInfo(elsewhere).absolutePath()));
        QCOMPARE(std::rename(QFile::encodeName(path).constData(), QFile::encodeName(elsewhere).constData()), 0);
    }
    const QString target = save == QLatin1String("as") ? dir.filePath(QStringLiteral("saved/c.gpr2")) : QString();
    QVERIFY(QDir().mkpath(dir.filePath(QStringLiteral("saved"))));
    g_answer = save == QLatin1String("Yes");
    g_watchedName = target.isEmpty() ? path : target;
    g_nameFilledEarly = false;
    RadargramSaver::setStageHook(watchTheName);
    const bool saved = app()->saveRD(target, true);
    RadargramSaver::setStageHook(nullptr);
    g_watchedName.clear();

    // No file under the name before the whole one was put there; the file another program
    // moved away is not touched; nothing of the save is left in the folders.
    QVERIFY(!g_nameFilledEarly);
    if (!elsewhere.isEmpty())
        QCOMPARE(readFile(elsewhere), original);
    for (const QString &folder : {QStringLiteral("data"), QStringLiteral("saved")})
        QCOMPARE(saveLeftovers(dir.filePath(folder)), QStringList{});
    // The photos come from the file the document holds, whatever is under the name.
    QCOMPARE(app()->photoLabelImage(2).size(), QSize(5, 4));
    if (save == QLatin1String("No")) {
        QVERIFY(!saved);
        QCOMPARE(g_questions.size(), 1);
        QVERIFY2(g_questions.first().contains(QStringLiteral("has been moved or deleted by another program since it was opened")),
                 qPrintable(g_questions.first()));
        QVERIFY(!QFileInfo::exists(path));
        QVERIFY2(g_messages.isEmpty(), qPrintable(g_messages.join(QLatin1Char('\n'))));
        // Asked again, Yes writes it.
        g_answer = true;
        QVERIFY(app()->saveRD(QString(), true));
        QCOMPARE(g_questions.size(), 2);
        QCOMPARE(readFile(path), cleanBytes);
        return;
    }
    QVERIFY2(saved, qPrintable(g_messages.join(QLatin1Char('\n'))));
    QVERIFY2(g_messages.isEmpty(), qPrintable(g_messages.join(QLatin1Char('\n'))));
    QCOMPARE(g_questions.size(), save == QLatin1String("Yes") ? 1 : 0);
    const QString written = target.isEmpty() ? path : target;
    QCOMPARE(readFile(written), cleanBytes);

    // The document holds the file it wrote: the next save patches it without a question, and a
    // second load gives back what was saved.
    const int asked = int(g_questions.size());
    app()->m_data[0][1] += 1.0f;
    QVERIFY(app()->saveRD(QString(), true));
    QCOMPARE(g_questions.size(), asked);
    const Snapshot expected = snapshot();
    QVERIFY(app()->loadRD(written));
    compareSnapshots(snapshot(), expected);
    if (!elsewhere.isEmpty())
        QCOMPARE(readFile(elsewhere), original);
}

// Another program renames the radargram, removes it, or renames its own file over it, at the
// first block this save patches.
QString g_patchedName;
QString g_patchedTo;
QString g_patchedEvent;

void changeTheNameWhilePatching(RadargramSaver::Stage stage)
{
    if (stage != Stage::BlockPatched || g_patchedEvent.isEmpty())
        return;
    const QByteArray name = QFile::encodeName(g_patchedName);
    if (g_patchedEvent == QLatin1String("removed"))
        ::unlink(name.constData());
    else if (g_patchedEvent == QLatin1String("renamed"))
        std::rename(name.constData(), QFile::encodeName(g_patchedTo).constData());
    else
        std::rename(QFile::encodeName(g_patchedTo).constData(), name.constData());
    g_patchedEvent.clear();
}

void TestRadargramSaver::whereThePatchWentIsTold_data()
{
    QTest::addColumn<QString>("event");
    QTest::addColumn<QString>("told"); // in the box, with the names filled in
    QTest::addColumn<QString>("logged");
    QTest::newRow("renamed") << QStringLiteral("renamed")
                             << QStringLiteral("The changes were saved into %2: another program renamed %1 to that name")
                             << QStringLiteral("%1 was renamed to %2 by another program while it was being saved");
    QTest::newRow("removed") << QStringLiteral("removed")
                             << QStringLiteral("%1 was removed by another program while it was being saved: the changes "
                                               "went into the removed file, which has no name now")
                             << QStringLiteral("%1 was removed by another program while it was being saved");
    QTest::newRow("replaced") << QStringLiteral("replaced")
                              << QStringLiteral("%1 was replaced by another program while it was being saved: the "
                                                "changes went into the file it replaced, which no longer has a name")
                              << QStringLiteral("%1 was replaced by another program while it was being saved");
}

void TestRadargramSaver::whereThePatchWentIsTold()
{
    QFETCH(QString, event);
    QFETCH(QString, told);
    QFETCH(QString, logged);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("w.gpr2"));
    const QString other = dir.filePath(QStringLiteral("x.gpr2"));
    QVERIFY(loadFixture(path, largeSpec()));
    if (event == QLatin1String("replaced"))
        QVERIFY(QFile::copy(path, other));
    const QByteArray otherBytes = readFile(other);
    editForCrash(QStringLiteral("few"));
    g_patchedName = path;
    g_patchedTo = other;
    g_patchedEvent = event;
    RadargramSaver::setStageHook(changeTheNameWhilePatching);
    const int logFrom = int(logText().size());
    const bool saved = app()->saveRD(QString(), true);
    RadargramSaver::setStageHook(nullptr);
    QVERIFY(g_patchedEvent.isEmpty()); // it happened during the patch

    // Not saved under its name, and the user is told where the changes went.
    QVERIFY(!saved);
    QCOMPARE(g_messages.size(), 1);
    const QString text = told.arg(QDir::toNativeSeparators(path), QDir::toNativeSeparators(other));
    QVERIFY2(g_messages.first().contains(text), qPrintable(g_messages.first() + QStringLiteral("\n-- expected: ") + text));
    QVERIFY2(logText().mid(logFrom).contains(logged.arg(path, other)), qPrintable(logText().mid(logFrom)));
    QCOMPARE(saveLeftovers(dir.path()), QStringList{});
    const Snapshot expected = snapshot();
    if (event == QLatin1String("renamed")) {
        // The new name holds the whole save.
        const QByteArray renamed = readFile(other);
        QVERIFY(app()->loadRD(other));
        compareSnapshots(snapshot(), expected);
        QCOMPARE(readFile(other), renamed);
        return;
    }
    if (event == QLatin1String("replaced"))
        QCOMPARE(readFile(path), otherBytes);
    // The document holds what it saved: the next save asks, and Yes writes it all under the name.
    g_messages.clear();
    g_answer = true;
    QVERIFY(app()->saveRD(QString(), true));
    QCOMPARE(g_questions.size(), 1);
    QVERIFY2(g_messages.isEmpty(), qPrintable(g_messages.join(QLatin1Char('\n'))));
    QVERIFY(app()->loadRD(path));
    compareSnapshots(snapshot(), expected);
}

// Keeps this thread, and the threads it starts, on the one processor it runs on now, for the
// life of the object, and, where the system allows it (root), first in line there: a thread it
// starts then runs only once this one waits.
class OneProcessor
{
public:
    OneProcessor()
    {
        m_pinned = ::sched_getaffinity(0, sizeof m_saved, &m_saved) == 0;
        const int cpu = ::sched_getcpu();
        cpu_set_t one;
        CPU_ZERO(&one);
        CPU_SET(cpu < 0 ? 0 : cpu, &one);
        m_pinned = m_pinned && ::sched_setaffinity(0, sizeof one, &one) == 0;
        m_policy = ::sched_getscheduler(0);
        ::sched_getparam(0, &m_param);
        sched_param first{};
        first.sched_priority = 1;
        m_first = ::sched_setscheduler(0, SCHED_FIFO, &first) == 0;
    }
    ~OneProcessor()
    {
        if (m_first)
            ::sched_setscheduler(0, m_policy, &m_param);
        if (m_pinned)
            ::sched_setaffinity(0, sizeof m_saved, &m_saved);
    }

private:
    cpu_set_t m_saved{};
    bool m_pinned = false;
    int m_policy = SCHED_OTHER;
    sched_param m_param{};
    bool m_first = false;
};

void TestRadargramSaver::zipHoldsNoReplacedRadargram()
{
    QTemporaryDir dir;
    // Large enough (17 MB) that the file a rewrite replaces is let go of on a thread of its own.
    Spec spec = largeSpec();
    spec.traces = 8200;
    QVERIFY(loadFixture(dir.filePath(QStringLiteral("z.gpr2")), spec));
    const QString archive = dir.filePath(QStringLiteral("z.gprx"));
    QVERIFY(app()->saveRD(archive, true));
    QVERIFY(app()->loadRD(archive));
    const QString unpacked = app()->m_fileName;
    QVERIFY(unpacked != dir.filePath(QStringLiteral("z.gpr2")));

    // Every trace changes: the radargram in the work folder is written anew and replaced, then the
    // folder is packed by zip, which lists the files it was handed open (the stub on the PATH).
    // On one processor the threads the save starts run only once it waits, as it does for zip.
    editForCrash(QStringLiteral("all"));
    const QString listing = dir.filePath(QStringLiteral("zip-descriptors.txt"));
    qputenv("VX_TEST_ZIP_DESCRIPTORS", QFile::encodeName(listing));
    bool saved = false;
    {
        OneProcessor pinned;
        saved = app()->saveRD(QString(), true);
    }
    qunsetenv("VX_TEST_ZIP_DESCRIPTORS");
    QVERIFY2(saved, qPrintable(g_messages.join(QLatin1Char('\n'))));
    const QStringList open = QString::fromLocal8Bit(readFile(listing)).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    QVERIFY2(!open.isEmpty(), "the zip on the PATH did not list its descriptors");
    const QString name = QFileInfo(unpacked).fileName();
    for (const QString &file : open)
        QVERIFY2(!file.contains(name), qPrintable(QStringLiteral("zip held %1").arg(file)));
    // The document holds the radargram now in the work folder, the one packed.
    QVERIFY(app()->m_file);
    QVERIFY(FileStamp::ofDescriptor(app()->m_file->handle()).sameFile(FileStamp::of(unpacked)));
    const float edited = app()->m_data[0][0];
    QVERIFY(app()->loadRD(archive));
    QCOMPARE(app()->m_data[0][0], edited);
}

// Another program (a copy of this one that loaded the same radargram) adds a layer, an area, or
// changes the gain profile, and saves that.
bool otherProgramSavesCompanion(const QString &kind)
{
    CApplication *a = app();
    LayerModel &model = a->layerModel();
    if (kind == QLatin1String("layers")) {
        if (!model.layers().addLayer(0))
            return false;
        for (int t = 0; t < a->m_traceCount; ++t)
            model.layers().setLayerPoint(0, t, 0, 20);
        return a->saveRD(QString(), false);
    }
    if (kind == QLatin1String("areas")) {
        model.areas().addArea(0, {QPoint(1, 1), QPoint(5, 1), QPoint(5, 9)}, 0xFF0000FFu, 0xFF00FF00u, QStringLiteral("theirs"));
        return a->saveRD(QString(), false);
    }
    // A profile of its own, written as the gain window's Save does it.
    CGainProfile profile;
    profile.m_type = 0;
    profile.m_slope = 77;
    return profile.save(CompanionNames::gainProfileFileName(a->m_fileName, 1));
}

void TestRadargramSaver::companionChangedByAnotherProgramAsksFirst_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("file");
    QTest::addColumn<bool>("answer");
    for (bool answer : {false, true}) {
        const char *word = answer ? "Yes" : "No";
        QTest::addRow("layers, %s", word) << QStringLiteral("layers") << QStringLiteral("c_1.ldt") << answer;
        QTest::addRow("areas, %s", word) << QStringLiteral("areas") << QStringLiteral("c_1.ard") << answer;
        QTest::addRow("gain profile, %s", word) << QStringLiteral("gain") << QStringLiteral("c.1.gp") << answer;
    }
}

void TestRadargramSaver::companionChangedByAnotherProgramAsksFirst()
{
    QFETCH(QString, kind);
    QFETCH(QString, file);
    QFETCH(bool, answer);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("c.gpr2"));
    QVERIFY(loadFixture(path));
    const QString companion = dir.filePath(file);
    QVERIFY(!QFileInfo::exists(companion));
    const QByteArray radargram = readFile(path);

    QCOMPARE(inOtherProgram([&] { return otherProgramSavesCompanion(kind); }), 0);
    const QByteArray theirs = readFile(companion);
    QVERIFY(!theirs.isEmpty());
    QCOMPARE(readFile(path), radargram);

    // This program changes the same kind of file (the gain profile with the samples) and saves.
    LayerModel &model = app()->layerModel();
    bool dataChanged = false;
    if (kind == QLatin1String("layers")) {
        QVERIFY(model.layers().addLayer(0));
        QVERIFY(model.layers().addLayer(0));
        model.layers().setLayerPoint(0, 3, 1, 30);
    } else if (kind == QLatin1String("areas")) {
        model.areas().addArea(0, {QPoint(2, 2), QPoint(8, 2), QPoint(8, 20), QPoint(2, 20)}, 0xFFFF0000u, 0xFF0000FFu,
                              QStringLiteral("ours"));
    } else {
        app()->gainProfile(0)->m_slope = 12;
        ++app()->gainProfile(0)->m_changeCount;
        app()->m_data[0][0] += 1.0f;
        dataChanged = true;
    }
    g_answer = answer;
    const bool saved = app()->saveRD(QString(), dataChanged);
    QCOMPARE(g_questions.size(), 1);
    QVERIFY2(g_questions.first().contains(QStringLiteral("%1 has been changed by another program since it was opened")
                                              .arg(QDir::toNativeSeparators(companion))),
             qPrintable(g_questions.first()));
    QVERIFY2(g_messages.isEmpty(), qPrintable(g_messages.join(QLatin1Char('\n'))));
    QCOMPARE(saveLeftovers(dir.path()), QStringList{});
    if (!answer) {
        // No: the other program's file stays byte for byte, and this program's change stays unsaved.
        QVERIFY(!saved);
        QCOMPARE(readFile(companion), theirs);
        if (kind == QLatin1String("layers"))
            QVERIFY(model.layers().layersChanged());
        if (kind == QLatin1String("areas"))
            QVERIFY(model.areas().areasChanged());
        return;
    }
    QVERIFY(saved);
    QVERIFY(readFile(companion) != theirs);
    // What this program saved is what it asks about no more.
    g_questions.clear();
    if (kind == QLatin1String("gain")) {
        CGainProfile written;
        QVERIFY(written.load(companion));
        QCOMPARE(written.m_slope, 12);
        app()->m_data[0][0] += 1.0f;
        QVERIFY(app()->saveRD(QString(), true));
        QVERIFY(g_questions.isEmpty());
        return;
    }
    QVERIFY(app()->loadRD(path));
    if (kind == QLatin1String("layers")) {
        QCOMPARE(model.layers().layerCount(0), 2);
        QCOMPARE(model.layers().layerPoint(0, 3, 1), 30);
        model.layers().setLayerPoint(0, 4, 1, 31);
    } else {
        QCOMPARE(model.areas().areaCount(0), 1);
        QCOMPARE(model.areas().area(0, 0).description, QStringLiteral("ours"));
        model.areas().removeArea(0, 0);
    }
    QVERIFY(app()->saveRD(QString(), false));
    QVERIFY(g_questions.isEmpty());
}

void TestRadargramSaver::layersAloneAreSavedUnderTheLock()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("u.gpr2"));
    QVERIFY(loadFixture(path));
    LayerStore &layers = app()->layerModel().layers();
    QVERIFY(layers.addLayer(1));
    layers.setLayerPoint(1, 2, 0, 12);
    // Another program is saving the radargram: its set is not written meanwhile.
    const pid_t saver = holdTheFile(path);
    QVERIFY(saver > 0);
    const bool saved = app()->saveRD(QString(), false);
    ::kill(saver, SIGKILL);
    waitForChild(saver);
    QVERIFY(!saved);
    QVERIFY(!QFileInfo::exists(dir.filePath(QStringLiteral("u_2.ldt"))));
    QVERIFY(!g_messages.isEmpty());
    QVERIFY2(g_messages.last().contains(QStringLiteral("is being written or moved by another program")), qPrintable(g_messages.last()));
    QVERIFY(layers.layersChanged());

    // Once that save is over (its journal settled), the layers are saved, and no lock stays.
    g_messages.clear();
    QVERIFY(app()->saveRD(QString(), false));
    QVERIFY(QFileInfo::exists(dir.filePath(QStringLiteral("u_2.ldt"))));
    QCOMPARE(saveLeftovers(dir.path()), QStringList{});
}

void TestRadargramSaver::ownCompanionsAreOwnOnTheNextSave_data()
{
    QTest::addColumn<QString>("spelling");
    QTest::newRow("as it is") << QStringLiteral("%1/w.gpr2");
    QTest::newRow("with a doubled slash") << QStringLiteral("%1//w.gpr2");
    QTest::newRow("through its folder's parent") << QStringLiteral("%1/../%2/w.gpr2");
    QTest::newRow("relative") << QStringLiteral("w.gpr2");
}

void TestRadargramSaver::ownCompanionsAreOwnOnTheNextSave()
{
    // The files a save wrote are this program's own on the next save, whatever form of the name
    // the radargram was opened by: nothing is asked, and the layers and areas are saved again.
    QFETCH(QString, spelling);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("w.gpr2"));
    QVERIFY(writeFile(path, buildRadargram(Spec())));
    const QString before = QDir::currentPath();
    const auto back = qScopeGuard([&before] { QDir::setCurrent(before); });
    QVERIFY(QDir::setCurrent(dir.path()));
    const QString opened = spelling.arg(dir.path(), QFileInfo(dir.path()).fileName());
    g_messages.clear();
    QVERIFY2(app()->loadRD(opened), qPrintable(g_messages.join('\n')));
    LayerModel &model = app()->layerModel();
    for (int round = 0; round < 3; ++round) {
        QVERIFY(model.layers().addLayer(1));
        model.layers().setLayerPoint(1, 2 + round, model.layers().layerCount(1) - 1, 12 + round);
        model.areas().addArea(0, {QPoint(2, 2), QPoint(30, 2), QPoint(30, 40 + round)}, 0xFF0000FFu, 0x8000FF00u,
                              QStringLiteral("zone"));
        QVERIFY2(app()->saveRD(QString(), false), qPrintable(g_messages.join('\n')));
        QVERIFY2(g_questions.isEmpty(), qPrintable(g_questions.join('\n')));
        QVERIFY(!model.layers().layersChanged() && !model.areas().areasChanged());
    }
    QVERIFY(QFileInfo::exists(dir.filePath(QStringLiteral("w_2.ldt"))));
    QCOMPARE(saveLeftovers(dir.path()), QStringList{});
}

void TestRadargramSaver::companionThatDidNotGoInPlaceStaysUnsaved()
{
    // Another program puts a folder where the layer file goes, after the layers were written
    // beside it and before they go in place: they are kept beside it, named, not saved, and stay
    // a change; the journal stays. The next save, once the name is free, finishes that set and
    // writes them.
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("f.gpr2"));
    QVERIFY(loadFixture(path));
    static QString s_blocked;
    s_blocked = dir.filePath(QStringLiteral("f_1.ldt"));
    LayerStore &layers = app()->layerModel().layers();
    QVERIFY(layers.addLayer(0));
    layers.setLayerPoint(0, 3, 0, 30);
    RadargramSaver::setStageHook([](Stage stage) {
        if (stage == Stage::CompanionsNext)
            QDir().mkpath(s_blocked);
    });
    QVERIFY(!app()->saveRD(QString(), false));
    RadargramSaver::setStageHook(nullptr);
    QVERIFY(QFileInfo(s_blocked).isDir());
    QVERIFY(layers.layersChanged());
    QVERIFY(!g_messages.isEmpty());
    QVERIFY2(g_messages.last().contains(QStringLiteral("f_1.ldt could not be put in place")), qPrintable(g_messages.last()));
    QVERIFY(QFileInfo::exists(dir.filePath(QStringLiteral("f.set-aside_1.ldt"))));
    QVERIFY(QFileInfo::exists(dir.filePath(QStringLiteral("f.gpr2.journal"))));

    QVERIFY(QDir().rmdir(s_blocked));
    g_messages.clear();
    QVERIFY2(app()->saveRD(QString(), false), qPrintable(g_messages.join('\n')));
    QVERIFY2(g_questions.isEmpty(), qPrintable(g_questions.join('\n')));
    QVERIFY(QFileInfo(s_blocked).isFile());
    QVERIFY(!layers.layersChanged());
    QCOMPARE(saveLeftovers(dir.path()), QStringList{});
    QVERIFY(!QFileInfo::exists(dir.filePath(QStringLiteral("f.set-aside_1.ldt"))));
    QVERIFY(!QFileInfo::exists(dir.filePath(QStringLiteral("f.gpr2.journal"))));
}

void TestRadargramSaver::fileASaveAsRemovedIsAskedAboutWhenBack()
{
    // Save as onto a radargram whose second channel has a layer file, from one with no layers
    // there: that file goes with the save. Another program writes one there later: the next
    // save asks before it removes it, and No leaves it.
    QTemporaryDir dir;
    QVERIFY(loadFixture(dir.filePath(QStringLiteral("s.gpr2"))));
    const QString target = dir.filePath(QStringLiteral("z.gpr2"));
    const QString second = dir.filePath(QStringLiteral("z_2.ldt"));
    QVERIFY(writeFile(target, buildRadargram(Spec())));
    QVERIFY(writeFile(second, "the layers of the radargram replaced"));
    LayerStore &layers = app()->layerModel().layers();
    QVERIFY(layers.addLayer(0));
    layers.setLayerPoint(0, 2, 0, 12);
    g_answer = true;
    QVERIFY2(app()->saveRD(target, true), qPrintable(g_messages.join('\n')));
    QVERIFY(!QFileInfo::exists(second));
    QVERIFY(QFileInfo::exists(dir.filePath(QStringLiteral("z_1.ldt"))));

    const QByteArray theirs("another program's layers of z");
    QVERIFY(writeFile(second, theirs));
    layers.setLayerPoint(0, 5, 0, 33);
    g_questions.clear();
    g_answer = false;
    app()->saveRD(QString(), false);
    QCOMPARE(g_questions.size(), 1);
    QVERIFY2(g_questions.first().contains(second), qPrintable(g_questions.first()));
    QCOMPARE(readFile(second), theirs);
}

void TestRadargramSaver::companionChangedAgainWhileAskedIsLeft()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("v.gpr2"));
    QVERIFY(loadFixture(path));
    const QString layers = dir.filePath(QStringLiteral("v_1.ldt"));
    QCOMPARE(inOtherProgram([] { return otherProgramSavesCompanion(QStringLiteral("layers")); }), 0);
    LayerStore &store = app()->layerModel().layers();
    QVERIFY(store.addLayer(0));
    store.setLayerPoint(0, 5, 0, 40);
    // While this program asks about its file, the other one saves it once more.
    QByteArray again;
    g_whileAsked = [&] {
        QCOMPARE(inOtherProgram([] {
                     app()->layerModel().layers().setLayerPoint(0, 6, 0, 33);
                     return otherProgramSavesCompanion(QStringLiteral("layers"));
                 }),
                 0);
        again = readFile(layers);
    };
    g_answer = true;
    QVERIFY(!app()->saveRD(QString(), false));
    QCOMPARE(g_questions.size(), 1);
    // What the user agreed to overwrite is not what is there now: it is left, and named.
    QCOMPARE(readFile(layers), again);
    QVERIFY(!g_messages.isEmpty());
    QVERIFY2(g_messages.last().contains(QStringLiteral("These files could not be saved")) && g_messages.last().contains(layers),
             qPrintable(g_messages.last()));
    QVERIFY(store.layersChanged());
    QCOMPARE(saveLeftovers(dir.path()), QStringList{});
}

void TestRadargramSaver::crashWhileCompanionsAreWrittenFinishesTheSet_data()
{
    QTest::addColumn<QString>("edit"); // "few" traces and a layer, "all" traces and a layer, or the layer alone
    QTest::newRow("patched in place") << QStringLiteral("few");
    QTest::newRow("written anew") << QStringLiteral("all");
    QTest::newRow("layers alone") << QStringLiteral("layers");
}

void TestRadargramSaver::crashWhileCompanionsAreWrittenFinishesTheSet()
{
    QFETCH(QString, edit);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("k.gpr2"));
    QVERIFY(loadFixture(path, largeSpec()));
    const QByteArray before = readFile(path);
    LayerStore &layers = app()->layerModel().layers();
    QVERIFY(layers.addLayer(0));
    layers.setLayerPoint(0, 7, 0, 21);
    const bool data = edit != QLatin1String("layers");
    if (data)
        editForCrash(edit);
    const float edited = app()->m_data[0][3];

    // The saving program dies once the radargram is on the disk, while it holds the lock for the
    // companion files.
    const pid_t pid = ::fork();
    if (pid == 0) {
        g_stopStage = Stage::CompanionsNext;
        g_stagePasses = 0;
        g_readyPipe = -1;
        RadargramSaver::setStageHook(stopAtStage);
        _exit(app()->saveRD(QString(), data) ? 0 : 1);
    }
    QCOMPARE(waitForChild(pid).signal, SIGKILL);
    QVERIFY(QFileInfo::exists(CompanionNames::saveJournalFileName(path)));

    // What it left is a journal that names the layer file written beside its name: the next
    // open puts it in place with the radargram and says so, and finds the save whole, layers
    // and all (or, for the layers alone, the radargram untouched).
    g_messages.clear();
    QVERIFY(app()->loadRD(path));
    QCOMPARE(g_messages.size(), 1);
    QVERIFY2(g_messages.first().contains(QStringLiteral("The files saved with it were put in place: k.ldt")),
             qPrintable(g_messages.first()));
    QCOMPARE(saveLeftovers(dir.path()), QStringList{});
    QCOMPARE(app()->layerModel().layers().layerPoint(0, 7, 0), 21);
    if (data)
        QCOMPARE(app()->m_data[0][3], edited);
    else
        QCOMPARE(readFile(path), before);
}

void TestRadargramSaver::gainProfileChangedByAnotherProgramStaysAtTheEnd()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("e.gpr2"));
    QVERIFY(loadFixture(path));
    app()->loadGainProfile();
    const QString profile = CompanionNames::gainProfileFileName(path, 1);
    // Another program writes the profile; this one changes its own, and ends: nobody is asked.
    QCOMPARE(inOtherProgram([] { return otherProgramSavesCompanion(QStringLiteral("gain")); }), 0);
    const QByteArray theirs = readFile(profile);
    const CGainProfile before = *app()->gainProfile(0);
    app()->gainProfile(0)->m_slope = 5;
    app()->gainProfile(0)->addPoint({0.2, 0.2});
    const int logFrom = int(logText().size());
    app()->saveGainProfileIfChanged();
    QVERIFY(g_questions.isEmpty());
    QCOMPARE(readFile(profile), theirs);
    QVERIFY2(logText().mid(logFrom).contains(QStringLiteral("Gain profile %1 not saved at the end: it has been changed by "
                                                            "another program since it was opened")
                                                 .arg(profile)),
             qPrintable(logText().mid(logFrom)));
    QCOMPARE(saveLeftovers(dir.path()), QStringList{});
    *app()->gainProfile(0) = before;
}

// Save as under a name whose suffix is not the radargram's, beside a survey "X.gpr2" with every
// kind of companion: the name gets the format's suffix, and the survey's companions stay as they
// were, whether another radargram is saved there or the survey itself after an unsaved gain
// change. Where the name written still shares the survey's companions (a version-1 radargram
// saved as "X.gpr"), the user is asked first, and No saves nothing.
void TestRadargramSaver::saveAsLeavesAnotherRadargramsCompanions_data()
{
    QTest::addColumn<QString>("source"); // "X.gpr2" the survey itself, else another radargram beside it
    QTest::addColumn<int>("version");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("written");
    QTest::addColumn<bool>("asked");
    QTest::addColumn<bool>("answer");

    QTest::newRow("another, X.v2") << "Y.gpr2" << 2 << "X.v2" << "X.v2.gpr2" << false << false;
    QTest::newRow("another, X.old") << "Y.gpr2" << 2 << "X.old" << "X.old.gpr2" << false << false;
    QTest::newRow("another, X.2024") << "Y.gpr2" << 2 << "X.2024" << "X.2024.gpr2" << false << false;
    QTest::newRow("another, X.gpr") << "Y.gpr2" << 2 << "X.gpr" << "X.gpr.gpr2" << false << false;
    QTest::newRow("another, X.gprx") << "Y.gpr2" << 2 << "X.gprx" << "X.gprx" << false << false;
    QTest::newRow("itself, X.v2") << "X.gpr2" << 2 << "X.v2" << "X.v2.gpr2" << false << false;
    QTest::newRow("itself, X.old") << "X.gpr2" << 2 << "X.old" << "X.old.gpr2" << false << false;
    QTest::newRow("itself, X.gpr") << "X.gpr2" << 2 << "X.gpr" << "X.gpr.gpr2" << false << false;
    QTest::newRow("itself, X.gprx") << "X.gpr2" << 2 << "X.gprx" << "X.gprx" << false << false;
    QTest::newRow("version 1, X.v2") << "Y.gpr" << 1 << "X.v2" << "X.v2.gpr" << false << false;
    QTest::newRow("version 1, X.gpr2") << "Y.gpr" << 1 << "X.gpr2" << "X.gpr2.gpr" << false << false;
    QTest::newRow("version 1, X.gpr, No") << "Y.gpr" << 1 << "X.gpr" << "X.gpr" << true << false;
    QTest::newRow("version 1, X.gpr, Yes") << "Y.gpr" << 1 << "X.gpr" << "X.gpr" << true << true;
}

void TestRadargramSaver::saveAsLeavesAnotherRadargramsCompanions()
{
    QFETCH(QString, source);
    QFETCH(int, version);
    QFETCH(QString, typed);
    QFETCH(QString, written);
    QFETCH(bool, asked);
    QFETCH(bool, answer);
    QTemporaryDir dir;
    const QString folder = dir.path();
    QVERIFY(makeSurveyWithCompanions(folder));
    const QMap<QString, QByteArray> before = surveyCompanions(folder);
    for (auto it = before.cbegin(); it != before.cend(); ++it)
        QVERIFY2(!it.value().isEmpty(), qPrintable(it.key()));
    const QByteArray surveyBytes = readFile(folder + QStringLiteral("/X.gpr2"));

    const QString sourcePath = folder + QLatin1Char('/') + source;
    if (source != QLatin1String("X.gpr2")) {
        Spec spec;
        spec.version = version;
        QVERIFY(loadFixture(sourcePath, spec));
    }
    app()->loadGainProfile();
    // Not saved: the source keeps its old curve, the new file gets this one.
    app()->gainProfile(0)->m_slope = 33;
    g_messages.clear();
    g_answer = answer;

    const QString target = folder + QLatin1Char('/') + written;
    const bool saved = app()->saveRD(folder + QLatin1Char('/') + typed, true);
    QCOMPARE(g_questions.size(), asked ? 1 : 0);
    if (asked) {
        // The question names the radargram whose files they are, and the files.
        QVERIFY2(g_questions.first().contains(folder + QStringLiteral("/X.gpr2")), qPrintable(g_questions.first()));
        QVERIFY2(g_questions.first().contains(folder + QStringLiteral("/X.1.gp")), qPrintable(g_questions.first()));
        QVERIFY2(g_questions.first().contains(QStringLiteral("nothing is saved")), qPrintable(g_questions.first()));
    }
    QVERIFY2(g_messages.isEmpty(), qPrintable(g_messages.join(QLatin1Char('\n'))));
    QCOMPARE(readFile(folder + QStringLiteral("/X.gpr2")), surveyBytes);
    if (asked && !answer) {
        QVERIFY(!saved);
        QVERIFY(!QFileInfo::exists(target));
        QCOMPARE(surveyCompanions(folder), before);
        QCOMPARE(app()->m_fileName, sourcePath);
        return;
    }
    QVERIFY(saved);
    // Nothing under the name typed, but the survey itself.
    if (written != typed && typed != QLatin1String("X.gpr2"))
        QVERIFY(!QFileInfo::exists(folder + QLatin1Char('/') + typed));
    QCOMPARE(app()->documentPath(), target);
    QVERIFY(app()->m_fileName.endsWith(QLatin1String(version == 2 ? ".gpr2" : ".gpr")));
    const GprFileHeader header = GprFileHeader::fromBytes(readFile(app()->m_fileName).constData());
    QVERIFY(header.hasMagic());
    QCOMPARE(header.version, version);
    // The new radargram has its own gain profile, with the curve that was not saved before.
    CGainProfile profile;
    QVERIFY(profile.load(CompanionNames::gainProfileFileName(app()->m_fileName, 1)));
    QCOMPARE(profile.slope(), 33);

    const QMap<QString, QByteArray> after = surveyCompanions(folder);
    if (asked) {
        // Yes: what the new radargram writes replaces the survey's; what it has not, stays.
        QVERIFY(after.value(QStringLiteral("X.1.gp")) != before.value(QStringLiteral("X.1.gp")));
        for (const char *name : {"X_1.ldt", "X_2.ldt", "X_1.ard", "X_2.ard", "X.gps", "X.panoPelvar", "X_2.wav"})
            QCOMPARE(after.value(QLatin1String(name)), before.value(QLatin1String(name)));
        return;
    }
    QCOMPARE(after, before);
    // The survey still opens with its layers, areas and gain.
    if (source == QLatin1String("X.gpr2") && !written.endsWith(QLatin1String(".gprx"))) {
        const QString base = target.chopped(int(qstrlen(".gpr2")));
        for (const char *ending : {"_1.ldt", "_2.ldt", "_1.ard", "_2.ard", ".gps", ".panoPelvar", "_2.wav"})
            QVERIFY2(QFileInfo::exists(base + QLatin1String(ending)), ending);
    }
    QVERIFY(app()->loadRD(folder + QStringLiteral("/X.gpr2")));
    app()->loadGainProfile();
    QCOMPARE(app()->layerModel().layers().layerCount(0), 1);
    QCOMPARE(app()->layerModel().layers().layerCount(1), 1);
    QCOMPARE(app()->layerModel().areas().areaCount(0), 1);
    QCOMPARE(app()->layerModel().areas().areaCount(1), 1);
    QCOMPARE(app()->gainProfile(0)->slope(), 11);
}

// A radargram without layers or areas saved under a new name leaves the files it finds under
// that name's companion names; over a radargram the user chose to replace, that radargram's go.
void TestRadargramSaver::emptyChannelsLeaveFilesOfANewName_data()
{
    QTest::addColumn<bool>("replacing");
    QTest::newRow("new name") << false;
    QTest::newRow("replaced radargram") << true;
}

void TestRadargramSaver::emptyChannelsLeaveFilesOfANewName()
{
    QFETCH(bool, replacing);
    QTemporaryDir dir;
    const QString folder = dir.path();
    QVERIFY(writeFile(folder + QStringLiteral("/N_1.ldt"), "layers found there"));
    QVERIFY(writeFile(folder + QStringLiteral("/N_2.ard"), "areas found there"));
    if (replacing)
        QVERIFY(writeFile(folder + QStringLiteral("/N.gpr2"), buildRadargram(Spec())));
    QVERIFY(loadFixture(folder + QStringLiteral("/Y.gpr2")));
    QVERIFY(app()->saveRD(folder + QStringLiteral("/N.gpr2"), true));
    QVERIFY2(g_messages.isEmpty(), qPrintable(g_messages.join(QLatin1Char('\n'))));
    QVERIFY(g_questions.isEmpty());
    QCOMPARE(QFileInfo::exists(folder + QStringLiteral("/N_1.ldt")), !replacing);
    QCOMPARE(QFileInfo::exists(folder + QStringLiteral("/N_2.ard")), !replacing);
    if (!replacing) {
        QCOMPARE(readFile(folder + QStringLiteral("/N_1.ldt")), QByteArray("layers found there"));
        QCOMPARE(readFile(folder + QStringLiteral("/N_2.ard")), QByteArray("areas found there"));
    }
}

// Names without a suffix, or with an empty one. "A" keeps its whole name for its companions
// ("A..gps", "A._1.ldt"), "A." those of "A.gpr2" ("A.gps"); typed "A." is saved as "A..gpr2",
// which shares the companions of "A".
void TestRadargramSaver::saveAsOfNamesWithoutSuffix_data()
{
    QTest::addColumn<QStringList>("beside");
    QTest::addColumn<QString>("loaded");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("written");
    QTest::addColumn<QStringList>("kept"); // files whose bytes stay
    QTest::addColumn<bool>("asked");
    QTest::addColumn<bool>("answer");

    const QStringList bare{"R:A", "A..gps", "A._1.ldt", "A..1.gp"};
    const QStringList dotted{"R:A.gpr2", "A.gps", "A.ldt", "A.1.gp"};
    QTest::newRow("A. beside A, No") << bare << "Y.gpr2" << "A." << "" << QStringList{"A..gps", "A..1.gp", "A._1.ldt"}
                                     << true << false;
    QTest::newRow("A. beside A, Yes") << bare << "Y.gpr2" << "A." << "A..gpr2" << QStringList{"A._1.ldt"} << true << true;
    QTest::newRow("A. beside A.gpr2") << dotted << "Y.gpr2" << "A." << "A..gpr2"
                                      << QStringList{"A.gps", "A.ldt", "A.1.gp"} << false << false;
    QTest::newRow("A..x beside A") << bare << "Y.gpr2" << "A..x" << "A..x.gpr2"
                                   << QStringList{"A..gps", "A..1.gp", "A._1.ldt"} << false << false;
    QTest::newRow("A beside A.gpr2") << dotted << "Y.gpr2" << "A" << "A.gpr2" << QStringList() << false << false;
    // The radargram saved shares the names: its companions are already there.
    QTest::newRow("A saved as A.") << bare << "A" << "A." << "A..gpr2" << QStringList{"A..gps"} << false << false;
    QTest::newRow("A.old saved as A.gpr2") << QStringList{"R:A.old", "A.gps", "A_2.wav"} << "A.old" << "A.gpr2"
                                           << "A.gpr2" << QStringList{"A.gps", "A_2.wav"} << false << false;
    QTest::newRow("A.gpr2 saved as A") << dotted << "A.gpr2" << "A" << "A.gpr2" << QStringList{"A.gps"} << false << false;
}

void TestRadargramSaver::saveAsOfNamesWithoutSuffix()
{
    QFETCH(QStringList, beside);
    QFETCH(QString, loaded);
    QFETCH(QString, typed);
    QFETCH(QString, written);
    QFETCH(QStringList, kept);
    QFETCH(bool, asked);
    QFETCH(bool, answer);
    QTemporaryDir dir;
    const QString folder = dir.path();
    QVERIFY(fillFolder(folder, beside));
    const QString loadedPath = folder + QLatin1Char('/') + loaded;
    if (QFileInfo::exists(loadedPath))
        QVERIFY(app()->loadRD(loadedPath));
    else
        QVERIFY(loadFixture(loadedPath));
    QMap<QString, QByteArray> before;
    // Left alone, not written anew with the same bytes: a companion shared with the radargram
    // saved is already where it goes, and a copy onto itself is no copy.
    QMap<QString, ino_t> inodes;
    for (const QString &name : kept) {
        before.insert(name, readFile(folder + QLatin1Char('/') + name));
        struct stat st = {};
        QVERIFY(::stat(QFile::encodeName(folder + QLatin1Char('/') + name).constData(), &st) == 0);
        inodes.insert(name, st.st_ino);
    }
    const QStringList listed = QDir(folder).entryList(QDir::Files);
    g_messages.clear();
    g_answer = answer;

    const bool saved = app()->saveRD(folder + QLatin1Char('/') + typed, true);
    QCOMPARE(g_questions.size(), asked ? 1 : 0);
    QVERIFY2(g_messages.isEmpty(), qPrintable(g_messages.join(QLatin1Char('\n'))));
    for (const QString &name : kept) {
        QVERIFY2(readFile(folder + QLatin1Char('/') + name) == before.value(name), qPrintable(name));
        struct stat st = {};
        QVERIFY(::stat(QFile::encodeName(folder + QLatin1Char('/') + name).constData(), &st) == 0);
        QVERIFY2(st.st_ino == inodes.value(name), qPrintable(name + QStringLiteral(" was written anew")));
    }
    if (written.isEmpty()) {
        QVERIFY(!saved);
        QCOMPARE(QDir(folder).entryList(QDir::Files), listed);
        QCOMPARE(app()->m_fileName, loadedPath);
        return;
    }
    QVERIFY(saved);
    QCOMPARE(app()->m_fileName, folder + QLatin1Char('/') + written);
    QVERIFY(GprFileHeader::fromBytes(readFile(app()->m_fileName).constData()).hasMagic());
    if (written != typed)
        QVERIFY(!QFileInfo::exists(folder + QLatin1Char('/') + typed) || listed.contains(typed));
    QVERIFY(QFileInfo::exists(CompanionNames::gainProfileFileName(app()->m_fileName, 1)));
}

// Another program adds a label, a layer and an area and saves, and writes the gain profile; this
// one, which read none of these, saves a label of its own over that program's radargram (Yes).
// The radargram is this program's; what it did not change stays as the other program wrote it,
// and a companion both changed is asked about by name. An archive is one more place of the same
// files: the other program saved them into it.
void TestRadargramSaver::overwriteLeavesCompanionsItDidNotChange_data()
{
    QTest::addColumn<bool>("layersHere"); // this program changed the layers too
    QTest::addColumn<bool>("archive");    // the radargram and its files in o.gprx
    QTest::newRow("a label") << false << false;
    QTest::newRow("a label and layers") << true << false;
    QTest::newRow("archive, a label") << false << true;
    QTest::newRow("archive, a label and layers") << true << true;
}

void TestRadargramSaver::overwriteLeavesCompanionsItDidNotChange()
{
    QFETCH(bool, layersHere);
    QFETCH(bool, archive);
    QTemporaryDir dir;
    // What the other program does with the radargram it loaded.
    const auto othersEdits = [] {
        CApplication *a = app();
        LayerModel &model = a->layerModel();
        model.labels().addLabel(QStringLiteral("other's"), 4, 7, 0xFF00FF00u, 0);
        if (!model.layers().addLayer(0))
            return false;
        for (int t = 0; t < a->m_traceCount; ++t)
            model.layers().setLayerPoint(0, t, 0, 20);
        model.areas().addArea(0, {QPoint(1, 1), QPoint(5, 1), QPoint(5, 9)}, 0xFF0000FFu, 0xFF00FF00u,
                              QStringLiteral("theirs"));
        return a->saveRD(QString(), true) && otherProgramSavesCompanion(QStringLiteral("gain"));
    };
    const QStringList names{QStringLiteral("o_1.ldt"), QStringLiteral("o_1.ard"), QStringLiteral("o.1.gp")};
    const QString path = dir.filePath(QStringLiteral("o.gpr2"));
    const QString gprx = dir.filePath(QStringLiteral("o.gprx"));
    // The file as the user knows it, and the bytes of each file of the set there.
    const QString opened = archive ? gprx : path;
    const auto content = [&](const QString &name) {
        return archive ? archiveEntry(gprx, name) : readFile(dir.filePath(name));
    };
    if (!archive) {
        QVERIFY(loadFixture(path));
        app()->loadGainProfile();
        QCOMPARE(inOtherProgram(othersEdits), 0);
    } else {
        // The other program's files are made first, beside a radargram of their own, and saved
        // into the archive once this program has it open.
        const QString others = dir.filePath(QStringLiteral("others"));
        QVERIFY(loadFixture(others + QStringLiteral("/o.gpr2")));
        QVERIFY(othersEdits());
        QVERIFY(writeFile(dir.filePath(QStringLiteral("pack/o.gpr2")), buildRadargram(Spec())));
        QVERIFY(makeZip(dir.filePath(QStringLiteral("pack")), gprx, {QStringLiteral("o.gpr2")}));
        QVERIFY(app()->loadRD(gprx));
        app()->loadGainProfile();
        QVERIFY(makeZip(others, gprx, QStringList{QStringLiteral("o.gpr2")} + names));
    }
    QMap<QString, QByteArray> theirs;
    for (const QString &name : names) {
        theirs.insert(name, content(name));
        QVERIFY2(!theirs.value(name).isEmpty(), qPrintable(name));
    }

    app()->layerModel().labels().addLabel(QStringLiteral("mine"), 6, 9, 0xFF0000FFu, 0);
    if (layersHere) {
        QVERIFY(app()->layerModel().layers().addLayer(0));
        app()->layerModel().layers().setLayerPoint(0, 3, 0, 30);
    }
    g_answer = true;
    QVERIFY2(app()->saveRD(QString(), true), qPrintable(g_messages.join(QLatin1Char('\n'))));
    QVERIFY2(g_messages.isEmpty(), qPrintable(g_messages.join(QLatin1Char('\n'))));
    QCOMPARE(g_questions.size(), layersHere ? 2 : 1);
    QVERIFY2(g_questions.first().contains(QDir::toNativeSeparators(opened)), qPrintable(g_questions.first()));
    // The layer file as the user knows it: in the archive, by its name there.
    const QString layerFile = archive ? QStringLiteral("%1 in %2").arg(names.first(), gprx) : dir.filePath(names.first());
    if (layersHere)
        QVERIFY2(g_questions.last().contains(QStringLiteral("%1 has been changed by another program since it was opened")
                                                 .arg(QDir::toNativeSeparators(layerFile))),
                 qPrintable(g_questions.last()));
    const QByteArray radargram = content(QStringLiteral("o.gpr2"));
    QVERIFY(radargram.contains(Cp1251::encode(QStringLiteral("mine"))));
    QVERIFY(!radargram.contains(Cp1251::encode(QStringLiteral("other's"))));
    for (const QString &name : names) {
        const bool ours = layersHere && name == names.first();
        QVERIFY2((content(name) == theirs.value(name)) != ours, qPrintable(name));
    }
    if (!archive)
        return;
    // Nothing else went into the archive, and the log says what was kept and what was written.
    QCOMPARE(QStringList(archiveEntries(gprx).keys()), QStringList({QStringLiteral("o.1.gp"), QStringLiteral("o.gpr2"),
                                                                     QStringLiteral("o_1.ard"), QStringLiteral("o_1.ldt")}));
    const QString log = logText();
    QVERIFY2(log.contains(QStringLiteral("Taken from %1 as another program saved them: ").arg(gprx)), qPrintable(log.right(2000)));
    QStringList written{QStringLiteral("o.gpr2")};
    QStringList kept{QStringLiteral("o.1.gp"), QStringLiteral("o_1.ard")};
    (layersHere ? written : kept) << QStringLiteral("o_1.ldt");
    std::sort(written.begin(), written.end());
    std::sort(kept.begin(), kept.end());
    const QString packed = QStringLiteral("%1 packed: written by this save: %2; kept as the archive held them: %3")
                               .arg(gprx, written.join(QStringLiteral(", ")), kept.join(QStringLiteral(", ")));
    QVERIFY2(log.contains(packed), qPrintable(packed + QLatin1Char('\n') + log.right(2000)));
}

// A save of layers alone after another program put a radargram of other traces under the name,
// deleted it or renamed it: asked as a save of the radargram is. No writes nothing and keeps the
// layers unsaved; Yes writes this program's radargram under the name with its layer file.
void TestRadargramSaver::layersAloneCheckTheRadargram_data()
{
    QTest::addColumn<QString>("event");
    QTest::addColumn<bool>("answer");
    for (const char *event : {"replaced", "deleted", "renamed"}) {
        QTest::addRow("%s, No", event) << event << false;
        QTest::addRow("%s, Yes", event) << event << true;
    }
}

void TestRadargramSaver::layersAloneCheckTheRadargram()
{
    QFETCH(QString, event);
    QFETCH(bool, answer);
    QTemporaryDir dir;
    // The records a save of this radargram writes when nothing happened to the file.
    const QString clean = dir.filePath(QStringLiteral("clean/l.gpr2"));
    QVERIFY(QDir().mkpath(QFileInfo(clean).absolutePath()));
    QVERIFY(loadFixture(clean));
    QVERIFY(app()->saveRD(QString(), true));
    const QByteArray saved = readFile(clean);
    const QString path = dir.filePath(QStringLiteral("l.gpr2"));
    QVERIFY(loadFixture(path));
    Spec other;
    other.traces = 5;
    const QString otherPath = dir.filePath(QStringLiteral("other.gpr2"));
    QVERIFY(writeFile(otherPath, buildRadargram(other)));
    LayerStore &layers = app()->layerModel().layers();
    QVERIFY(layers.addLayer(0));
    layers.setLayerPoint(0, 2, 0, 12);
    const QString renamed = dir.filePath(QStringLiteral("renamed.gpr2"));
    if (event == QLatin1String("replaced"))
        QCOMPARE(std::rename(QFile::encodeName(otherPath).constData(), QFile::encodeName(path).constData()), 0);
    else if (event == QLatin1String("renamed"))
        QCOMPARE(std::rename(QFile::encodeName(path).constData(), QFile::encodeName(renamed).constData()), 0);
    else
        QVERIFY(QFile::remove(path));
    const QStringList before = QDir(dir.path()).entryList(QDir::Files | QDir::Hidden);
    const QByteArray there = readFile(path);

    g_answer = answer;
    const bool written = app()->saveRD(QString(), false);
    QCOMPARE(g_questions.size(), 1);
    QVERIFY2(g_questions.first().contains(event == QLatin1String("replaced") ? QStringLiteral("has been changed by another program")
                                                                              : QStringLiteral("has been moved or deleted")),
             qPrintable(g_questions.first()));
    // The file the viewer reads from was not written: nothing of it is said to stay as another left it.
    QVERIFY2(!g_questions.first().contains(QStringLiteral("changed in the file itself")), qPrintable(g_questions.first()));
    QVERIFY2(g_messages.isEmpty(), qPrintable(g_messages.join(QLatin1Char('\n'))));
    QCOMPARE(saveLeftovers(dir.path()), QStringList{});
    if (!answer) {
        QVERIFY(!written);
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), before);
        QCOMPARE(readFile(path), there);
        QVERIFY(layers.layersChanged());
        return;
    }
    QVERIFY(written);
    // This program's traces under the name.
    const qint64 dataStart = GprLayout::dataOffset(app()->m_sampleCount);
    const qint64 records = qint64(app()->m_traceCount) * app()->m_channelCount;
    const qint64 recordsBytes = records * GprLayout::recordSize(app()->m_sampleCount);
    QCOMPARE(readFile(path).mid(dataStart, recordsBytes), saved.mid(dataStart, recordsBytes));
    QVERIFY(QFileInfo::exists(dir.filePath(QStringLiteral("l_1.ldt"))));
    QVERIFY(!QFileInfo::exists(dir.filePath(QStringLiteral("renamed_1.ldt"))));
    QVERIFY(app()->loadRD(path));
    QCOMPARE(layers.layerPoint(0, 2, 0), 12);
}

// A tool writes bytes of the open radargram in place: of the trace words this program holds
// (time, distance), or of the photo block, which it reads from the file. Yes gives this
// program's trace words as the same edit gives on an unchanged file; the question says first
// that what it does not hold stays as the tool left it.
void TestRadargramSaver::overwriteAfterAWriteInPlaceIsThisProgramsVersion_data()
{
    QTest::addColumn<QString>("part");
    QTest::newRow("colour table") << QStringLiteral("colour table");
    QTest::newRow("photo and locator words") << QStringLiteral("trace words");
    QTest::newRow("time and distance") << QStringLiteral("trace times");
    QTest::newRow("photo block") << QStringLiteral("photo block");
}

// Another program writes a few bytes into the radargram in place; the viewer, which loaded it
// before, saves an edit and the user answers Yes to Overwrite: the file is this program's
// version, byte for byte what the same edit gives on the untouched file, with no bytes of the
// other program's left beside it.
void TestRadargramSaver::overwriteAfterAWriteInPlaceIsThisProgramsVersion()
{
    QFETCH(QString, part);
    QTemporaryDir dir;
    const QString clean = dir.filePath(QStringLiteral("clean/w.gpr2"));
    QVERIFY(QDir().mkpath(QFileInfo(clean).absolutePath()));
    QVERIFY(loadFixture(clean));
    editForCrash(QStringLiteral("few"));
    QVERIFY(app()->saveRD(QString(), true));
    const QByteArray cleanBytes = readFile(clean);

    const QString path = dir.filePath(QStringLiteral("w.gpr2"));
    QVERIFY(loadFixture(path));
    const qint64 thirdRecord = GprLayout::dataOffset(app()->m_sampleCount) + 3 * GprLayout::recordSize(app()->m_sampleCount, 2);
    const QMap<QString, QPair<qint64, int>> where{
        {QStringLiteral("colour table"), {GprFileHeader::kSize + 16, 8}},
        {QStringLiteral("trace words"), {thirdRecord + 36, 8}},
        {QStringLiteral("trace times"), {thirdRecord, 16}},
        {QStringLiteral("photo block"), {app()->m_photoDataPos + 4, 8}},
    };
    const auto [offset, length] = where.value(part);
    QVERIFY(offset + length <= cleanBytes.size());
    {
        QFile tool(path);
        QVERIFY(tool.open(QIODevice::ReadWrite));
        QVERIFY(tool.seek(offset));
        QCOMPARE(tool.write(QByteArray(length, '\x5a')), qint64(length));
    }
    editForCrash(QStringLiteral("few"));
    g_answer = true;
    QVERIFY2(app()->saveRD(QString(), true), qPrintable(g_messages.join(QLatin1Char('\n'))));
    QCOMPARE(g_questions.size(), 1);
    QVERIFY2(g_questions.first().contains(QStringLiteral("has been changed by another program")), qPrintable(g_questions.first()));
    QVERIFY2(!g_questions.first().contains(QStringLiteral("as the other program left them")), qPrintable(g_questions.first()));
    QVERIFY(readFile(path) == cleanBytes);

    // The photos the viewer shows are those it loaded too.
    if (part == QLatin1String("photo block")) {
        QVERIFY(!app()->m_photoOffsets.isEmpty());
        QVERIFY(!app()->photoLabelImage(app()->m_photoOffsets.firstKey()).isNull());
    }
}

// Save as after another program moved the radargram away with its track and panorama: the
// radargram, layers and gain profile are written from memory; the files it no longer finds are
// named to the user.
void TestRadargramSaver::saveAsTellsCompanionsNotCarried()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("data/m.gpr2"));
    QVERIFY(QDir().mkpath(dir.filePath(QStringLiteral("data"))));
    QVERIFY(writeFile(dir.filePath(QStringLiteral("data/m.panoPelvar")), "panorama"));
    QVERIFY(loadFixture(path));
    QVERIFY(QDir().rename(dir.filePath(QStringLiteral("data")), dir.filePath(QStringLiteral("moved"))));
    const QString target = dir.filePath(QStringLiteral("n.gpr2"));
    QVERIFY(app()->saveRD(target, true));
    QVERIFY(QFileInfo::exists(target));
    QVERIFY(QFileInfo::exists(dir.filePath(QStringLiteral("n.1.gp"))));
    QCOMPARE(g_messages.size(), 1);
    QVERIFY2(g_messages.first().contains(QDir::toNativeSeparators(dir.filePath(QStringLiteral("data/m.panoPelvar")))),
             qPrintable(g_messages.first()));
    QVERIFY2(g_messages.first().contains(QStringLiteral("moved or deleted")), qPrintable(g_messages.first()));
}

// A tool writes bytes of the open radargram in place, whose photo block (over 64 MB) the viewer
// reads from the file rather than keeping it: the question says that the photos would be saved
// as the tool left them, and the log says they were only once the save has written them, never
// after No.
void TestRadargramSaver::photosLeftByAnotherProgramAreNamedOnceSaved_data()
{
    QTest::addColumn<bool>("answer");
    QTest::newRow("No") << false;
    QTest::newRow("Yes") << true;
}

void TestRadargramSaver::photosLeftByAnotherProgramAreNamedOnceSaved()
{
    QFETCH(bool, answer);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("p.gpr2"));
    Spec spec;
    spec.photoPadding = int(RadargramDocument::kKeptPhotoBlockBytes) + 1024;
    QVERIFY(loadFixture(path, spec));
    QVERIFY(!app()->m_photoBlockKept);
    {
        QFile tool(path);
        QVERIFY(tool.open(QIODevice::ReadWrite));
        QVERIFY(tool.seek(GprLayout::dataOffset(app()->m_sampleCount) + 3 * GprLayout::recordSize(app()->m_sampleCount, 2)));
        QCOMPARE(tool.write(QByteArray(8, '\x5a')), qint64(8));
    }
    const QByteArray theirs = readFile(path);
    app()->m_data[0][0] += 1.0f;
    const qsizetype from = logText().size();
    g_answer = answer;
    QCOMPARE(app()->saveRD(QString(), true), answer);
    QCOMPARE(g_questions.size(), 1);
    QVERIFY2(g_questions.first().contains(QStringLiteral("as the other program left them")), qPrintable(g_questions.first()));
    const QString log = logText().mid(from);
    const QString leftSo = QStringLiteral("%1 was written in place by another program: its photo block (%2 bytes), which this "
                                          "program does not keep in memory, is saved as that program left it")
                               .arg(path)
                               .arg(app()->m_labelsPos - app()->m_photoBlockPos);
    QCOMPARE(log.contains(leftSo), answer);
    if (!answer) {
        QCOMPARE(readFile(path), theirs);
        return;
    }
    const QByteArray saved = readFile(path);
    QCOMPARE(saved.mid(app()->m_photoBlockPos, app()->m_labelsPos - app()->m_photoBlockPos),
             theirs.mid(app()->m_photoBlockPos, app()->m_labelsPos - app()->m_photoBlockPos));
}

// The radargram's folder lets no new file be made in it (its mode; the rights of root, which the
// test runs with in CI, are given up in the saving child), while the radargram itself may be
// written. Every save needs a new file there (its journal, its lock, or the radargram written
// anew): the message names the folder and the system's reason, not the radargram as a file that
// could not be opened, and nothing is written.
void TestRadargramSaver::folderThatRefusesNewFilesIsNamed_data()
{
    QTest::addColumn<QString>("edit");
    QTest::newRow("few changes: the journal") << QStringLiteral("few");
    QTest::newRow("every trace: the file written anew") << QStringLiteral("all");
    QTest::newRow("layers alone: the lock") << QStringLiteral("layers");
}

void TestRadargramSaver::folderThatRefusesNewFilesIsNamed()
{
    QFETCH(QString, edit);
    QTemporaryDir dir;
    const QString folder = dir.filePath(QStringLiteral("kept"));
    const QString path = folder + QStringLiteral("/r.gpr2");
    QVERIFY(writeFile(path, buildRadargram(largeSpec())));
    const QByteArray before = readFile(path);
    // Any user reaches the radargram and may write it; nobody but root makes a file beside it.
    for (QString above = dir.path(); above.startsWith(g_root->path()); above = QFileInfo(above).absolutePath())
        QVERIFY(QFile::setPermissions(above, QFile::permissions(above) | QFileDevice::ExeOther));
    QVERIFY(QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup
                                            | QFileDevice::WriteGroup | QFileDevice::ReadOther | QFileDevice::WriteOther));
    const QFileDevice::Permissions readOnly = QFileDevice::ReadOwner | QFileDevice::ExeOwner | QFileDevice::ReadGroup
                                              | QFileDevice::ExeGroup | QFileDevice::ReadOther | QFileDevice::ExeOther;
    QVERIFY(QFile::setPermissions(folder, readOnly));
    g_messages.clear();
    QVERIFY(app()->loadRD(path));
    const bool layersAlone = edit == QLatin1String("layers");
    if (layersAlone) {
        QVERIFY(app()->layerModel().layers().addLayer(0));
        app()->layerModel().layers().setLayerPoint(0, 3, 0, 30);
    } else {
        editForCrash(edit);
    }
    int fds[2] = {-1, -1};
    QCOMPARE(::pipe(fds), 0);
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(fds[0]);
        constexpr uid_t kNobody = 65534;
        if (::geteuid() == 0 && (::setgroups(0, nullptr) != 0 || ::setgid(kNobody) != 0 || ::setuid(kNobody) != 0))
            _exit(3);
        g_messages.clear();
        const bool saved = app()->saveRD(QString(), !layersAlone);
        const QByteArray told = g_messages.join(QLatin1Char('\n')).toUtf8();
        [[maybe_unused]] const ssize_t n = ::write(fds[1], told.constData(), size_t(told.size()));
        _exit(saved ? 0 : 1);
    }
    ::close(fds[1]);
    QByteArray told;
    char buffer[4096];
    for (ssize_t n; (n = ::read(fds[0], buffer, sizeof buffer)) != 0;) {
        if (n > 0)
            told.append(buffer, n);
        else if (errno != EINTR)
            break;
    }
    ::close(fds[0]);
    const ChildSave end = waitForChild(pid);
    QFile::setPermissions(folder, readOnly | QFileDevice::WriteOwner);
    if (end.exitCode == 3)
        QSKIP("this system does not let a child of the test give up root's rights");
    QCOMPARE(end.exitCode, 1);
    const QString messages = QString::fromUtf8(told);
    QVERIFY2(messages.contains(QStringLiteral("its folder %1 does not let this program make a new file in it")
                                   .arg(QDir::toNativeSeparators(folder))),
             qPrintable(messages));
    QVERIFY2(messages.contains(QString::fromLocal8Bit(std::strerror(EACCES))), qPrintable(messages));
    QVERIFY2(!messages.contains(QStringLiteral("File opening error")), qPrintable(messages));
    QCOMPARE(readFile(path), before);
    QCOMPARE(QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System), QStringList{QStringLiteral("r.gpr2")});
}

// The session's end (SIGTERM) while layers alone are saved: such a save lets no event through,
// so the end is taken up once it is over. The program then ends after it, as after any save the
// end came during, and the log says so.
void TestRadargramSaver::endRequestedDuringALayersSaveIsLogged()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("e.gpr2"));
    QVERIFY(loadFixture(path));
    QVERIFY(app()->layerModel().layers().addLayer(0));
    app()->layerModel().layers().setLayerPoint(0, 3, 0, 30);
    const qsizetype from = logText().size();
    const pid_t pid = ::fork();
    if (pid == 0) {
        TerminationWatcher::installHandlers();
        // Once the layers' save holds the radargram's lock, before it writes them.
        RadargramSaver::setStageHook([](Stage stage) {
            if (stage == Stage::CompanionsNext)
                ::raise(SIGTERM);
        });
        _exit(app()->saveRD(QString(), false) ? 0 : 1);
    }
    QCOMPARE(waitForChild(pid).exitCode, 0);
    const QString log = logText().mid(from);
    QVERIFY2(log.contains(QStringLiteral("Ended on request after the save of %1 finished").arg(path)), qPrintable(log));
    QVERIFY(QFileInfo::exists(dir.filePath(QStringLiteral("e_1.ldt"))));
}

void TestRadargramSaver::archiveGainProfileGoesIntoTheArchiveBySave()
{
    // A gain profile changed on a radargram from an archive: the end writes nothing into a work
    // folder that goes with the program, and says the change is not saved; Save puts the profile
    // into the archive, and only then is it said to be saved.
    QTemporaryDir dir;
    const QString gprx = dir.filePath(QStringLiteral("g.gprx"));
    QVERIFY(writeFile(dir.filePath(QStringLiteral("pack/g.gpr2")), buildRadargram(Spec())));
    QVERIFY(makeZip(dir.filePath(QStringLiteral("pack")), gprx, {QStringLiteral("g.gpr2")}));
    QVERIFY(app()->loadRD(gprx));
    app()->loadGainProfile();
    const QByteArray archived = readFile(gprx);
    app()->gainProfile(0)->m_slope = 7;
    app()->gainProfile(0)->addPoint({0.3, 0.4});
    QVERIFY(app()->gainProfilesChanged());

    int logFrom = int(logText().size());
    app()->saveGainProfileIfChanged();
    QString said = logText().mid(logFrom);
    QCOMPARE(readFile(gprx), archived);
    QVERIFY2(!said.contains(QStringLiteral("Gain profile saved")), qPrintable(said));
    QVERIFY2(said.contains(QStringLiteral("are not saved")), qPrintable(said));
    // Still a change the user is asked about.
    QVERIFY(app()->gainProfilesChanged());

    logFrom = int(logText().size());
    QVERIFY2(app()->saveRD(QString(), false), qPrintable(g_messages.join(QLatin1Char('\n'))));
    said = logText().mid(logFrom);
    const QByteArray profile = archiveEntry(gprx, QStringLiteral("g.1.gp"));
    QVERIFY(!profile.isEmpty());
    CGainProfile saved;
    QVERIFY(writeFile(dir.filePath(QStringLiteral("check.1.gp")), profile));
    QVERIFY(saved.load(dir.filePath(QStringLiteral("check.1.gp"))));
    QCOMPARE(saved.slope(), 7);
    QVERIFY(!app()->gainProfilesChanged());
}


int main(int argc, char **argv)
{
    // The signal as the program starts with it: the application object must turn a write beyond
    // the file size limit into an error, or the size-limit tests end this process.
    std::signal(SIGXFSZ, SIG_DFL);
    QTemporaryDir root;
    if (!root.isValid())
        return 1;
    g_root = &root;
    writeFile(root.filePath(QStringLiteral("VX.cfg")), "DebugLog=No\r\nLanguage=xx\r\n");
    writeFile(root.filePath(QStringLiteral("proc/meminfo")), "MemAvailable: 3145728 kB\nSwapFree: 1048576 kB\n");
    writeFile(root.filePath(QStringLiteral("proc/self/limits")), "Max address space         unlimited  unlimited  bytes\n");
    writeFile(root.filePath(QStringLiteral("proc/self/status")), "VmSize:\t1572864 kB\n");
    QDir().mkpath(root.filePath(QStringLiteral("Modules")));
    // zip as the archives find it on the PATH: the real one, which, when a test asks for it
    // (VX_TEST_ZIP_DESCRIPTORS), first lists the files it was started holding open.
    const QString realZip = QStandardPaths::findExecutable(QStringLiteral("zip"));
    const QString stub = root.filePath(QStringLiteral("bin/zip"));
    writeFile(stub, "#!/bin/sh\n"
                    "if [ -n \"$VX_TEST_ZIP_DESCRIPTORS\" ]; then\n"
                    "  for fd in /proc/$$/fd/*; do readlink \"$fd\"; done > \"$VX_TEST_ZIP_DESCRIPTORS\"\n"
                    "fi\n"
                    "exec '" + QFile::encodeName(realZip) + "' \"$@\"\n");
    QFile::setPermissions(stub, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner
                                    | QFileDevice::ReadGroup | QFileDevice::ExeGroup | QFileDevice::ReadOther
                                    | QFileDevice::ExeOther);
    qputenv("PATH", QFile::encodeName(QFileInfo(stub).absolutePath()) + ':' + qgetenv("PATH"));
    QDir().mkpath(root.filePath(QStringLiteral("tmp")));
    qputenv("TMPDIR", QFile::encodeName(root.filePath(QStringLiteral("tmp"))));
    qputenv("QT_QPA_PLATFORM", "offscreen");

    int appArgc = 1;
    char *appArgv[] = {argv[0], nullptr};
    CApplication app(appArgc, appArgv,
                     CApplication::Environment{root.filePath(QStringLiteral("Modules")),
                                               root.filePath(QStringLiteral("no-board-library.so")),
                                               root.filePath(QStringLiteral("proc"))});
    CApplication::setMessageHandler([](QMessageBox::Icon, const QString &title, const QString &text) {
        g_messages << title + QStringLiteral(": ") + text;
    });
    CApplication::setQuestionHandler([](const QString &, const QString &text) {
        g_questions << text;
        if (g_whileAsked)
            g_whileAsked();
        return g_answer;
    });
    // The details under a message (the file and the system's reason) go with it.
    CApplication::setInformativeHandler([](const QString &informative) {
        if (!g_messages.isEmpty())
            g_messages.last() += QLatin1Char('\n') + informative;
    });
    TestRadargramSaver tests;
    return QTest::qExec(&tests, argc, argv);
}

#include "tst_radargramsaver.moc"
