// Reading, turning and writing back the coordinates of a radargram, and the track and marker
// files beside it.

#include "trackfixtures.h"

#include "filetime.h"
#include "markerfile.h"
#include "unfinishedsave.h"
#include "unfinishedsavefixture.h"

#include <QDir>
#include <QProcess>
#include <QProcessEnvironment>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <QtEndian>

#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstring>

#include <sys/resource.h>
#include <unistd.h>

namespace {

enum Damage { NoDamage, WrongMagic, NoTraces, CutInsideTraces, SizeSumBeyond64Bits, RecordBytesBeyond64Bits };

QString errorsOf(const QString &log)
{
    QStringList lines;
    for (const QString &line : log.split(QStringLiteral("\r\n")))
        if (line.contains(QStringLiteral("ERROR: ")))
            lines << line.mid(line.indexOf(QStringLiteral("ERROR: ")));
    return lines.join(QLatin1Char('\n'));
}

QString gprDiff(const QString &before, const QString &after)
{
    QProcess python;
    python.start(QStringLiteral("/usr/bin/python3"),
                 {QStringLiteral(VX_TEST_SOURCE_DIR "/gprdiff.py"), before, after});
    if (!python.waitForFinished(60000))
        return QStringLiteral("python did not finish");
    return QString::fromUtf8(python.readAllStandardOutput()).trimmed() + QString::fromUtf8(python.readAllStandardError());
}

QList<QStringList> trkLines(const QString &path, QByteArray *raw = nullptr)
{
    const QByteArray bytes = readAllBytes(path);
    if (raw)
        *raw = bytes;
    QList<QStringList> lines;
    for (const QByteArray &line : bytes.split('\n')) {
        if (line.isEmpty())
            continue;
        QString text = QString::fromUtf8(line);
        text.chop(1); // "\r"
        lines << text.split(QLatin1Char('\t'));
    }
    return lines;
}

// A radargram made into a stored archive `<folder>/<name>.gprx` by the real zip, the radargram
// (and `extra` files) moved into it; the archive's path, empty on failure.
QString zipped(const QString &folder, const QString &name, const QStringList &extra = {})
{
    QProcess zip;
    zip.setWorkingDirectory(folder);
    zip.start(QStringLiteral("zip"), QStringList{QStringLiteral("-0"), QStringLiteral("-q"), QStringLiteral("-m"),
                                                 name + QStringLiteral(".gprx"), name + QStringLiteral(".gpr2")}
                                         + extra);
    if (!zip.waitForFinished(30000) || zip.exitStatus() != QProcess::NormalExit || zip.exitCode() != 0)
        return QString();
    return folder + QLatin1Char('/') + name + QStringLiteral(".gprx");
}

// The radargram a save left at `path`: the file itself, or, for an archive, its entry `entry`
// unpacked by the real unzip into `folder`; empty when unzip fails.
QString savedRadargram(const QString &path, const QString &entry, const QString &folder)
{
    if (QFileInfo(path).suffix() != QLatin1String("gprx"))
        return path;
    QProcess unzip;
    unzip.start(QStringLiteral("unzip"), {QStringLiteral("-q"), path, entry, QStringLiteral("-d"), folder});
    if (!unzip.waitForFinished(30000) || unzip.exitStatus() != QProcess::NormalExit || unzip.exitCode() != 0)
        return QString();
    return folder + QLatin1Char('/') + entry;
}

// Another program that takes no lock (an editor, `cp`, `rsync --inplace`) writes `g_otherBytes`
// into `g_otherFile` at the point of a save or a load that a test chooses, at most
// `g_otherLimit` times.
QString g_otherFile;
QByteArray g_otherBytes;
int g_otherWrites = 0;
int g_otherLimit = 0;

void otherProgramWrites()
{
    if (g_otherFile.isEmpty() || g_otherWrites >= g_otherLimit)
        return;
    ++g_otherWrites;
    writeAllBytes(g_otherFile, g_otherBytes);
}

} // namespace

class TestTrackCoordinates : public QObject
{
    Q_OBJECT
public:
    explicit TestTrackCoordinates(const SuiteFolder &suite) : m_suite(suite) {}

private slots:
    void init()
    {
        shownMessages().clear();
        askedQuestions().clear();
        questionAnswers().clear();
    }
    void load_data();
    void load();
    void saveWritesOnlyCoordinates_data();
    void saveWritesOnlyCoordinates();
    void cutShortRecordingRestored_data();
    void cutShortRecordingRestored();
    void saveRefusesChannelsOutOfStep();
    void saveAsLeavesTheSourceAlone();
    void failedWriteLeavesTheFileWhole_data();
    void failedWriteLeavesTheFileWhole();
    void killedSaveLeavesAWholeFile_data();
    void killedSaveLeavesAWholeFile();
    void saveRefusedWhileAnotherProgramSaves_data();
    void saveRefusedWhileAnotherProgramSaves();
    void changedOnDiskAsksBeforeOverwriting_data();
    void changedOnDiskAsksBeforeOverwriting();
    void goneFileAsksToSaveItAgain_data();
    void goneFileAsksToSaveItAgain();
    void changedDuringTheSave_data();
    void changedDuringTheSave();
    void readAgainWhenChangedWhileRead_data();
    void readAgainWhenChangedWhileRead();
    void doubtfulFileKeptAsFirstOpenedIsSaid_data();
    void doubtfulFileKeptAsFirstOpenedIsSaid();
    void fullTemporaryFolderNamed_data();
    void fullTemporaryFolderNamed();
    void archiveRoundTrip();
    void refusedArchiveNamedWithItsReason();
    void rotation_data();
    void rotation();
    void rotationBeyond32BitsIsRefused();
    void markerFileRecords();
    void markerFileWrite();
    void exportTrack();
    void exportWithoutMarkerFile_data();
    void exportWithoutMarkerFile();
    void exportRefusesTheRadargramItself();

private:
    QString log() const
    {
        return QString::fromLatin1(readAllBytes(m_suite.modules() + QStringLiteral("/VX_TrackEditor.log")));
    }
    const SuiteFolder &m_suite;
};

void TestTrackCoordinates::load_data()
{
    QTest::addColumn<int>("version");
    QTest::addColumn<QList<int>>("channelWords");
    QTest::addColumn<int>("damage");
    QTest::addColumn<QString>("message");

    QTest::newRow("version 2, one channel") << 2 << QList<int>{1} << int(NoDamage) << QString();
    QTest::newRow("version 1, one channel") << 1 << QList<int>{1} << int(NoDamage) << QString();
    QTest::newRow("version 2, channels 1/2") << 2 << QList<int>{1, 2} << int(NoDamage) << QString();
    QTest::newRow("version 2, channels 11/22") << 2 << QList<int>{11, 22} << int(NoDamage) << QString();
    QTest::newRow("version 1, channels 1/2") << 1 << QList<int>{1, 2} << int(NoDamage) << QString();
    QTest::newRow("wrong magic") << 2 << QList<int>{1} << int(WrongMagic) << QStringLiteral("File is not a GPR file");
    QTest::newRow("no traces") << 2 << QList<int>{1, 2} << int(NoTraces) << QStringLiteral("File is empty");
    QTest::newRow("cut inside the traces") << 2 << QList<int>{1} << int(CutInsideTraces)
                                           << QStringLiteral("File is damaged");
    QTest::newRow("version 1 cut inside the traces") << 1 << QList<int>{1, 2} << int(CutInsideTraces)
                                                     << QStringLiteral("File is damaged");
    // Counts whose sizes pass 2^63: once wrapped, they asked for tens of GiB.
    QTest::newRow("INT_MAX records of 2^30 samples") << 2 << QList<int>{1} << int(SizeSumBeyond64Bits)
                                                     << QStringLiteral("File is damaged");
    QTest::newRow("record bytes beyond 64 bits") << 2 << QList<int>{1, 2} << int(RecordBytesBeyond64Bits)
                                                 << QStringLiteral("File is damaged");
}

void TestTrackCoordinates::load()
{
    QFETCH(int, version);
    QFETCH(QList<int>, channelWords);
    QFETCH(int, damage);
    QFETCH(QString, message);
    auto *app = CApplication::instance();
    QTemporaryDir dir;

    // An earlier radargram, which a failed load must leave in place.
    RadargramSpec earlierSpec;
    earlierSpec.positions = 3;
    earlierSpec.point = [](int k) { return QPoint(-7 * k, 9 * k); };
    const QString earlier = writeRadargram(dir.path(), QStringLiteral("earlier.gpr2"), earlierSpec);
    QVERIFY(app->loadTrackCoordinates(earlier));

    RadargramSpec spec;
    spec.version = version;
    spec.channelWords = channelWords;
    spec.positions = 12;
    spec.samples = 6;
    spec.courseHundredths = -4512;
    spec.latitude = -33.5;
    spec.longitude = 151.25;
    spec.labelled = {4};
    spec.point = [](int k) { return QPoint(1000 + 37 * k, -500 + 11 * k * k); };
    const QString path = writeRadargram(dir.path(), QStringLiteral("survey.gpr2"), spec);
    QVERIFY(!path.isEmpty());
    QByteArray bytes = readAllBytes(path);
    const int words = version == 2 ? 11 : 9;
    const qint64 recordSize = 4 * words + 4 * spec.samples;
    switch (Damage(damage)) {
    case NoDamage:
        break;
    case WrongMagic:
        bytes[0] = 0x12;
        break;
    case NoTraces:
        qToLittleEndian<qint32>(0, bytes.data() + 24);
        break;
    case CutInsideTraces:
        bytes.truncate(qsizetype(1536 + 4 * spec.samples + 5 * recordSize + recordSize / 2));
        break;
    case SizeSumBeyond64Bits:
        qToLittleEndian<qint32>(0x7FFFFFFF, bytes.data() + 24);
        qToLittleEndian<qint32>(0x40000000, bytes.data() + 28);
        break;
    case RecordBytesBeyond64Bits:
        qToLittleEndian<qint32>(1500000000, bytes.data() + 24);
        qToLittleEndian<qint32>(0x60000000, bytes.data() + 28);
        break;
    }
    QVERIFY(writeAllBytes(path, bytes));

    const bool loaded = app->loadTrackCoordinates(path);
    QCOMPARE(loaded, message.isEmpty());
    if (!loaded) {
        QCOMPARE(shownMessages().size(), 1);
        QCOMPARE(shownMessages().last().text, message);
        // A file that cannot be read is not copied as the one first opened.
        QVERIFY(!QFileInfo::exists(dir.filePath(QStringLiteral("INITIAL_FILE/survey.gpr2"))));
        QCOMPARE(app->loadedFileName(), QString());
        QCOMPARE(app->traceCount(), 3);
        QCOMPARE(app->traceRecords().size(), size_t(3));
        QCOMPARE(app->traceRecords()[2].x, -14);
        QCOMPARE(app->sourceTraceRecords()[2].y, 18);
        return;
    }
    QVERIFY(shownMessages().isEmpty());
    const int channels = channelWords.size();
    QCOMPARE(app->loadedFileName(), path);
    QCOMPARE(app->headerVersion(), version);
    QCOMPARE(app->channelCount(), channels);
    QCOMPARE(app->traceCount(), spec.positions);
    QCOMPARE(app->sampleCount(), spec.samples);
    QCOMPARE(app->startLatitude(), -33.5);
    QCOMPARE(app->startLongitude(), 151.25);
    QCOMPARE(app->startAngle(), -45.12);
    QCOMPARE(app->traceRecords().size(), size_t(spec.positions));
    for (int k = 0; k < spec.positions; ++k) {
        const GprTraceHeader &t = app->traceRecords()[size_t(k)];
        QCOMPARE(t.x, 1000 + 37 * k);
        QCOMPARE(t.y, -500 + 11 * k * k);
        QCOMPARE(t.z, k);
        QCOMPARE(t.distance, 10 * k);
        QCOMPARE(t.channel, 1);
        QCOMPARE(t.labelId, k == 4 ? 2 : 0);
        // The second channel's record of the position (labelWord counts records).
        QCOMPARE(t.labelWord, 1000 + k * channels + (channels - 1));
        QCOMPARE(t.photoId, version == 2 ? 7 : 0);
        QCOMPARE(app->sourceTraceRecords()[size_t(k)].x, t.x);
    }
}

void TestTrackCoordinates::saveWritesOnlyCoordinates_data()
{
    QTest::addColumn<int>("version");
    QTest::addColumn<QList<int>>("channelWords");
    QTest::newRow("version 2, two channels") << 2 << QList<int>{1, 2};
    QTest::newRow("version 2, channels 22/11") << 2 << QList<int>{22, 11};
    QTest::newRow("version 1, one channel") << 1 << QList<int>{1};
}

void TestTrackCoordinates::saveWritesOnlyCoordinates()
{
    QFETCH(int, version);
    QFETCH(QList<int>, channelWords);
    auto *app = CApplication::instance();
    QTemporaryDir dir;
    RadargramSpec spec;
    spec.version = version;
    spec.channelWords = channelWords;
    spec.positions = 20;
    const QString path = writeRadargram(dir.path(), QStringLiteral("save.gpr2"), spec);
    const QString before = dir.filePath(QStringLiteral("before.bin"));
    QVERIFY(QFile::copy(path, before));

    QVERIFY(app->loadTrackCoordinates(path));
    app->setStartAngle(12.34);
    app->setStartPosition(48.125, 11.5);
    app->rotateTrackCoordinates(30);
    for (GprTraceHeader &t : app->traceRecords())
        t.z = -t.z - 3;
    QVERIFY(app->saveTrackCoordinates(QString()));
    QVERIFY(shownMessages().isEmpty());

    QCOMPARE(gprDiff(before, path), QStringLiteral("OK"));
    const QByteArray after = readAllBytes(path);
    QCOMPARE(qFromLittleEndian<qint16>(after.constData() + 408), qint16(1234));

    const std::vector<GprTraceHeader> written = app->traceRecords();
    QVERIFY(app->loadTrackCoordinates(path));
    QCOMPARE(app->startAngle(), 12.34);
    QCOMPARE(app->startLatitude(), 48.125);
    QCOMPARE(app->startLongitude(), 11.5);
    for (size_t k = 0; k < written.size(); ++k) {
        QCOMPARE(app->traceRecords()[k].x, written[k].x);
        QCOMPARE(app->traceRecords()[k].y, written[k].y);
        QCOMPARE(app->traceRecords()[k].z, -int(k) - 3);
    }
}

// A recording cut short: the header of its start (no trace counted, no label, its end time its
// creation time), its whole records and part of one more. It is restored from its whole records
// and said so; its copy as first opened is the file as it was; a save writes the header that
// counts them, an empty photo block after them and nothing of the part record, and the file
// then reads as a finished one. A recording without one whole position is empty, and not copied.
void TestTrackCoordinates::cutShortRecordingRestored_data()
{
    QTest::addColumn<QList<int>>("channelWords");
    QTest::addColumn<int>("records");
    QTest::addColumn<int>("partial"); // bytes of the record after the whole ones
    // Labels the recording made after the one beside its header, in its label log beside it.
    QTest::addColumn<int>("logged");

    QTest::newRow("one channel, part of a record after the last") << QList<int>{1} << 15 << 9 << 0;
    QTest::newRow("two channels, one channel's record of the last position") << QList<int>{1, 2} << 31 << 0 << 0;
    QTest::newRow("two channels, part of a record") << QList<int>{1, 2} << 30 << 20 << 0;
    QTest::newRow("no whole position") << QList<int>{1, 2} << 1 << 20 << 0;
    QTest::newRow("labels in the label log") << QList<int>{1, 2} << 30 << 20 << 3;
}

void TestTrackCoordinates::cutShortRecordingRestored()
{
    QFETCH(QList<int>, channelWords);
    QFETCH(int, records);
    QFETCH(int, partial);
    QFETCH(int, logged);
    auto *app = CApplication::instance();
    QTemporaryDir dir;
    RadargramSpec spec;
    spec.channelWords = channelWords;
    spec.positions = 20;
    const QString path = writeRadargram(dir.path(), QStringLiteral("cut.gpr2"), spec);
    QVERIFY(!path.isEmpty());
    QByteArray bytes = readAllBytes(path);
    // The label log: the label beside the header, then the voice notes' as they were made.
    QByteArray labelLog = logged > 0 ? bytes.mid(416, 48) : QByteArray();
    for (int k = 1; k <= logged; ++k) {
        GprLabelRecord note;
        note.id = k + 2;
        note.colour = 0xFF00;
        GprText::store(note.text, QByteArrayLiteral("01 ") + QByteArray::number(k), GprLabelRecord::kMaxTextBytes);
        labelLog += note.toBytes();
    }
    const QString logPath = dir.filePath(QStringLiteral("cut.lbl"));
    if (logged > 0)
        QVERIFY(writeAllBytes(logPath, labelLog));
    const qint64 dataStart = 1536 + 4 * spec.samples;
    const qint64 recordSize = 44 + 4 * spec.samples;
    bytes.truncate(qsizetype(dataStart + records * recordSize + partial));
    qToLittleEndian<qint32>(0, bytes.data() + 24);
    qToLittleEndian<qint32>(0, bytes.data() + 32);
    std::memcpy(bytes.data() + 88, bytes.constData() + 80, 8);
    QVERIFY(writeAllBytes(path, bytes));
    const int channels = channelWords.size();
    const int positions = records / channels;
    const QString initial = dir.filePath(QStringLiteral("INITIAL_FILE/cut.gpr2"));

    const bool loaded = app->loadTrackCoordinates(path);
    QCOMPARE(shownMessages().size(), 1);
    if (positions == 0) {
        QVERIFY(!loaded);
        QCOMPARE(shownMessages().last().text, QStringLiteral("File is empty"));
        QVERIFY(!QFileInfo::exists(initial));
        return;
    }
    QVERIFY(loaded);
    QCOMPARE(shownMessages().last().icon, QMessageBox::Warning);
    QCOMPARE(shownMessages().last().text, QStringLiteral("The file was damaged. It will be restored,but some data might be lost"));
    QVERIFY2(log().contains(QStringLiteral("ERROR: %1 is a recording that was cut short (its header counts no trace): restored from "
                                           "its %2 whole trace records, %3 traces per channel")
                                .arg(path)
                                .arg(positions * channels)
                                .arg(positions)),
             qPrintable(errorsOf(log())));
    QCOMPARE(app->traceCount(), positions);
    for (int k = 0; k < positions; ++k)
        QCOMPARE(app->traceRecords()[size_t(k)].x, 100 * k);
    QCOMPARE(readAllBytes(initial), bytes);
    QCOMPARE(readAllBytes(path), bytes);
    if (logged > 0) {
        QCOMPARE(readAllBytes(logPath), labelLog);
        QVERIFY2(log().contains(QStringLiteral("%1 labels kept from the label log %2").arg(logged).arg(logPath)), qPrintable(log()));
    }

    for (GprTraceHeader &t : app->traceRecords())
        t.x += 5;
    shownMessages().clear();
    QVERIFY(app->saveTrackCoordinates(QString()));
    QVERIFY(shownMessages().isEmpty());
    const QByteArray saved = readAllBytes(path);
    const qint64 recordsEnd = dataStart + qint64(positions) * channels * recordSize;
    QCOMPARE(qFromLittleEndian<qint32>(saved.constData() + 24), positions * channels);
    // No photo, and the label the recording wrote beside its header when it made it, then those
    // of its label log, which goes: the file holds them now.
    QCOMPARE(qFromLittleEndian<qint32>(saved.constData() + 32), 1 + logged);
    QCOMPARE(saved.size(), recordsEnd + 4 + 48 * (1 + logged));
    QCOMPARE(qFromLittleEndian<qint32>(saved.constData() + recordsEnd), 0);
    QCOMPARE(saved.mid(recordsEnd + 4, 48), bytes.mid(416, 48));
    QCOMPARE(GprLabelRecord::fromBytes(saved.constData() + recordsEnd + 4).textString(), QStringLiteral("pipe"));
    if (logged > 0)
        QCOMPARE(saved.mid(recordsEnd + 4), labelLog);
    QVERIFY(!QFileInfo::exists(logPath));
    // Nothing else of the records changed than their coordinates.
    for (qint64 r = 0; r < qint64(positions) * channels; ++r) {
        const qint64 at = dataStart + r * recordSize;
        QCOMPARE(saved.mid(at, 12), bytes.mid(at, 12));
        QCOMPARE(saved.mid(at + 16, recordSize - 16), bytes.mid(at + 16, recordSize - 16));
    }

    // Read again: a finished file, as saved, its copy as first opened kept.
    QVERIFY(app->loadTrackCoordinates(path));
    QVERIFY(shownMessages().isEmpty());
    QCOMPARE(app->traceCount(), positions);
    for (int k = 0; k < positions; ++k)
        QCOMPARE(app->traceRecords()[size_t(k)].x, 100 * k + 5);
    QCOMPARE(readAllBytes(initial), bytes);
}

void TestTrackCoordinates::saveRefusesChannelsOutOfStep()
{
    auto *app = CApplication::instance();
    QTemporaryDir dir;
    RadargramSpec spec;
    spec.channelWords = {1, 1, 2, 2};
    spec.positions = 8;
    const QString path = writeRadargram(dir.path(), QStringLiteral("pairs.gpr2"), spec);
    const QByteArray original = readAllBytes(path);
    QVERIFY(app->loadTrackCoordinates(path));
    app->rotateTrackCoordinates(45);
    app->setStartAngle(3);
    QVERIFY(!app->saveTrackCoordinates(QString()));
    QCOMPARE(readAllBytes(path), original);
    QCOMPARE(shownMessages().size(), 1);
    QCOMPARE(shownMessages().last().icon, QMessageBox::Critical);
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("pairs.gpr2")});
}

void TestTrackCoordinates::saveAsLeavesTheSourceAlone()
{
    auto *app = CApplication::instance();
    QTemporaryDir dir;
    const QString path = writeRadargram(dir.path(), QStringLiteral("src.gpr2"), RadargramSpec());
    const QByteArray original = readAllBytes(path);
    const QString target = dir.filePath(QStringLiteral("copy.gpr2"));
    QVERIFY(writeAllBytes(target, "an older file"));
    QVERIFY(app->loadTrackCoordinates(path));
    app->rotateTrackCoordinates(90);
    app->setStartPosition(-1.0, -2.0);
    QVERIFY(app->saveTrackCoordinates(target));
    QCOMPARE(readAllBytes(path), original);
    QCOMPARE(gprDiff(path, target), QStringLiteral("OK"));
    QVERIFY(app->loadTrackCoordinates(target));
    // (100, 50) turned by 90 degrees.
    QCOMPARE(app->traceRecords()[1].x, 50);
    QCOMPARE(app->traceRecords()[1].y, -99);
}

// The save (in place) or the track export (over an older table) runs in a child process whose
// files may not grow past a limit, with SIGXFSZ left to the program's application object.
void TestTrackCoordinates::failedWriteLeavesTheFileWhole_data()
{
    QTest::addColumn<QString>("what");
    QTest::newRow("save in place") << "save";
    QTest::newRow("track export") << "export";
}

void TestTrackCoordinates::failedWriteLeavesTheFileWhole()
{
    QFETCH(QString, what);
    QTemporaryDir dir;
    RadargramSpec spec;
    spec.positions = 200;
    spec.samples = 64;
    spec.channelWords = {1, 2};
    const QString path = writeRadargram(dir.path(), QStringLiteral("limit.gpr2"), spec);
    const QByteArray original = readAllBytes(path);
    const bool exporting = what == QLatin1String("export");
    const QString target = exporting ? dir.filePath(QStringLiteral("limit.trk")) : path;
    const QByteArray oldTable = "#Trace\tDate\r\n";
    if (exporting)
        QVERIFY(writeAllBytes(target, oldTable));
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("TRACK_SAVE_UNDER_LIMIT"), path);
    env.insert(QStringLiteral("TRACK_SAVE_LIMIT"), QString::number(exporting ? 1024 : original.size() / 2));
    if (exporting)
        env.insert(QStringLiteral("TRACK_EXPORT_TO"), target);
    child.setProcessEnvironment(env);
    child.start(QCoreApplication::applicationFilePath(), {});
    QVERIFY(child.waitForFinished(60000));
    const QString out = QString::fromUtf8(child.readAllStandardOutput());
    QCOMPARE(child.exitStatus(), QProcess::NormalExit);
    QCOMPARE(child.exitCode(), 0);
    // The box names the file and gives the system's reason.
    const QStringList lines = out.trimmed().split(QLatin1Char('\n'));
    QCOMPARE(lines.value(0), QStringLiteral("refused: File writing error"));
    QVERIFY2(lines.contains(QStringLiteral("File: ") + QDir::toNativeSeparators(target)), qPrintable(out));
    QCOMPARE(lines.last(), QString::fromLocal8Bit(std::strerror(EFBIG)));
    QCOMPARE(readAllBytes(path), original);
    if (exporting)
        QCOMPARE(readAllBytes(target), oldTable);
    QStringList files{QStringLiteral("limit.gpr2")};
    if (exporting)
        files << QStringLiteral("limit.trk");
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), files);
}

// A save of the track editor (a child process) stopped at a stage and killed there from outside
// (SIGKILL). Until then the file is that save's alone; after it, the next open finds the old
// content or the new one whole, says which, and leaves nothing of the save behind.
void TestTrackCoordinates::killedSaveLeavesAWholeFile_data()
{
    QTest::addColumn<int>("stage");
    QTest::addColumn<bool>("newContent");
    QTest::addColumn<bool>("told"); // the next open tells what it found
    // Killed before the journal was complete: only the lock is under the journal's name, and
    // it says nothing.
    QTest::newRow("lock held") << int(CApplication::SaveStage::Held) << false << false;
    QTest::newRow("replacement written") << int(CApplication::SaveStage::ReplacementWritten) << false << true;
    QTest::newRow("replacement renamed") << int(CApplication::SaveStage::Replaced) << true << true;
}

void TestTrackCoordinates::killedSaveLeavesAWholeFile()
{
    QFETCH(int, stage);
    QFETCH(bool, newContent);
    QFETCH(bool, told);
    auto *app = CApplication::instance();
    QTemporaryDir dir;
    QTemporaryDir kept;
    RadargramSpec pairs;
    pairs.channelWords = {1, 2};
    pairs.positions = 50;
    const QString path = writeRadargram(dir.path(), QStringLiteral("kill.gpr2"), pairs);
    const QByteArray original = readAllBytes(path);
    const QString before = kept.filePath(QStringLiteral("before.gpr2"));
    QVERIFY(QFile::copy(path, before));

    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("TRACK_SAVE_FILE"), path);
    env.insert(QStringLiteral("TRACK_SAVE_STOP_AT"), QString::number(stage));
    child.setProcessEnvironment(env);
    child.start(QCoreApplication::applicationFilePath(), {});
    QVERIFY(child.waitForStarted(30000));
    QByteArray out;
    QVERIFY(QTest::qWaitFor([&] {
        out += child.readAllStandardOutput();
        return out.contains('\n') || child.state() == QProcess::NotRunning;
    }, 60000));
    QCOMPARE(out, QByteArray("stopped\n"));

    // The save holds the file: another program neither reads it nor saves over it meanwhile.
    QCOMPARE(UnfinishedSave::settleAndSweep(path).outcome, UnfinishedSave::Outcome::Busy);
    {
        SaveJournal otherSave(path);
        const bool began = otherSave.begin(SaveJournal::Kind::Patch, original.size(), FileStamp::of(path));
        otherSave.finish();
        QVERIFY(!began);
    }

    QCOMPARE(::kill(pid_t(child.processId()), SIGKILL), 0);
    QVERIFY(child.waitForFinished(30000));
    QCOMPARE(child.exitStatus(), QProcess::CrashExit);

    QVERIFY(app->loadTrackCoordinates(path));
    const QString said = newContent ? QStringLiteral(", but its new content was complete and is kept")
                                    : QStringLiteral("; its content before that save is restored");
    QCOMPARE(log().contains(QStringLiteral("ERROR: The last save of %1 did not finish").arg(path) + said), told);
    QCOMPARE(shownMessages().size(), told ? 1 : 0);
    if (told)
        QCOMPARE(shownMessages().last().icon, QMessageBox::Warning);
    if (newContent) {
        QCOMPARE(gprDiff(before, path), QStringLiteral("OK"));
        QVERIFY(readAllBytes(path) != original);
        QCOMPARE(app->startLatitude(), 1.5);
        // (200, 100) turned by 90 degrees.
        QCOMPARE(app->traceRecords()[2].x, 100);
        QCOMPARE(app->traceRecords()[2].y, -199);
    } else {
        QCOMPARE(readAllBytes(path), original);
        QCOMPARE(app->traceRecords()[2].x, 200);
    }
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("kill.gpr2")});
}

// Another program is saving the radargram, or the archive it came from (its journal is
// locked): the save changes nothing and says why. Once that program has died, its save is
// taken back and this one goes through.
void TestTrackCoordinates::saveRefusedWhileAnotherProgramSaves_data()
{
    QTest::addColumn<bool>("archive");
    QTest::newRow("radargram") << false;
    QTest::newRow("archive") << true;
}

void TestTrackCoordinates::saveRefusedWhileAnotherProgramSaves()
{
    QFETCH(bool, archive);
    auto *app = CApplication::instance();
    QTemporaryDir dir;
    QString path = writeRadargram(dir.path(), QStringLiteral("busy.gpr2"), RadargramSpec());
    if (archive) {
        QProcess zip;
        zip.setWorkingDirectory(dir.path());
        zip.start(QStringLiteral("zip"), {QStringLiteral("-0"), QStringLiteral("-q"), QStringLiteral("-m"),
                                          QStringLiteral("busy.gprx"), QStringLiteral("busy.gpr2")});
        QVERIFY(zip.waitForFinished(30000));
        QCOMPARE(zip.exitCode(), 0);
        path = dir.filePath(QStringLiteral("busy.gprx"));
    }
    const QByteArray original = readAllBytes(path);
    QVERIFY(app->loadTrackCoordinates(path));
    app->rotateTrackCoordinates(90);
    unfinishedsave::Saver other;
    const QString left = other.leave(unfinishedsave::Leftover::SaveRunning, path, QByteArray());
    QVERIFY2(left.isEmpty(), qPrintable(left));

    QVERIFY(!app->saveTrackCoordinates(QString()));
    QVERIFY(!app->saveDeclined());
    QCOMPARE(shownMessages().size(), 1);
    QCOMPARE(shownMessages().last().text,
             QStringLiteral("%1 is being written or moved by another program. The coordinates have not been saved; save "
                            "them again when that program has finished with it.")
                 .arg(path));
    QVERIFY(askedQuestions().isEmpty());
    QCOMPARE(readAllBytes(path), original);
    QVERIFY(QFileInfo::exists(path + QStringLiteral(".journal")));

    other.end();
    questionAnswers() << true;
    QVERIFY(app->saveTrackCoordinates(QString()));
    QVERIFY(log().contains(QStringLiteral("ERROR: The last save of %1 did not finish; its content before that save is restored").arg(path)));
    QVERIFY(app->loadTrackCoordinates(path));
    QCOMPARE(app->traceRecords()[2].x, 100);
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden | QDir::System), QStringList{QFileInfo(path).fileName()});
}

// Another program changed the radargram (or the archive) after the load: the save asks first.
// No leaves that program's file as it is and keeps the edits here; Yes writes this program's
// content whole, the radargram as loaded here with the coordinates from here, and nothing of
// what the other program wrote (its labels, its length); the file this program saved itself is
// then overwritten without a question.
namespace {
enum class Change { RenamedOver, InPlaceOtherLength, InPlaceTimesSetBack };
}

void TestTrackCoordinates::changedOnDiskAsksBeforeOverwriting_data()
{
    QTest::addColumn<bool>("archive");
    QTest::addColumn<int>("change");
    QTest::newRow("radargram, a new file renamed over it") << false << int(Change::RenamedOver);
    QTest::newRow("radargram, written in place, another length") << false << int(Change::InPlaceOtherLength);
    // As `cp -p` or `rsync --inplace -t` leave it: same size, modification time set back.
    QTest::newRow("radargram, written in place, times set back") << false << int(Change::InPlaceTimesSetBack);
    QTest::newRow("archive, a new one renamed over it") << true << int(Change::RenamedOver);
}

void TestTrackCoordinates::changedOnDiskAsksBeforeOverwriting()
{
    QFETCH(bool, archive);
    QFETCH(int, change);
    auto *app = CApplication::instance();
    QTemporaryDir dir;
    QTemporaryDir mineStaging;
    QTemporaryDir theirsStaging;
    // The other program's radargram: its own coordinates, start and labels, and in one case
    // more traces.
    RadargramSpec theirs;
    theirs.point = [](int k) { return QPoint(-30 * k, 70 * k); };
    theirs.latitude = 10.25;
    theirs.labelled = {3, 7};
    if (Change(change) == Change::InPlaceOtherLength)
        theirs.positions = 14;
    auto make = [&](const QString &staging, const RadargramSpec &content) {
        const QString radargram = writeRadargram(staging, QStringLiteral("edit.gpr2"), content);
        if (radargram.isEmpty() || !archive)
            return radargram;
        QProcess zip;
        zip.setWorkingDirectory(staging);
        zip.start(QStringLiteral("zip"), {QStringLiteral("-0"), QStringLiteral("-q"), QStringLiteral("edit.gprx"),
                                          QStringLiteral("edit.gpr2")});
        if (!zip.waitForFinished(30000) || zip.exitCode() != 0)
            return QString();
        return staging + QStringLiteral("/edit.gprx");
    };
    const QString mine = make(mineStaging.path(), RadargramSpec());
    QVERIFY(!mine.isEmpty());
    const QString mineRadargram = mineStaging.filePath(QStringLiteral("edit.gpr2"));
    const QString path = dir.filePath(archive ? QStringLiteral("edit.gprx") : QStringLiteral("edit.gpr2"));
    QVERIFY(QFile::copy(mine, path));
    QVERIFY(app->loadTrackCoordinates(path));
    app->rotateTrackCoordinates(90);
    app->setStartPosition(1.5, 2.5);

    const QString made = make(theirsStaging.path(), theirs);
    QVERIFY(!made.isEmpty());
    if (Change(change) == Change::RenamedOver) {
        QCOMPARE(std::rename(QFile::encodeName(made).constData(), QFile::encodeName(path).constData()), 0);
    } else {
        const QDateTime modified = QFileInfo(path).lastModified();
        QVERIFY(writeAllBytes(path, readAllBytes(made)));
        if (Change(change) == Change::InPlaceTimesSetBack) {
            QCOMPARE(QFileInfo(path).size(), QFileInfo(mine).size());
            QFile file(path);
            QVERIFY(file.open(QIODevice::ReadWrite) && file.setFileTime(modified, QFileDevice::FileModificationTime));
        }
    }
    const QByteArray theirsBytes = readAllBytes(path);
    questionAnswers() << false;
    QVERIFY(!app->saveTrackCoordinates(QString()));
    QVERIFY(app->saveDeclined());
    QCOMPARE(askedQuestions().size(), 1);
    const QString asked = askedQuestions().last().text;
    QVERIFY2(asked.startsWith(QStringLiteral("%1 has been changed by another program since it was opened").arg(path))
                 && asked.endsWith(QStringLiteral("Overwrite it?")),
             qPrintable(asked));

    QVERIFY(shownMessages().isEmpty());
    QCOMPARE(readAllBytes(path), theirsBytes);

    questionAnswers() << true;
    QVERIFY2(app->saveTrackCoordinates(QString()), qPrintable(shownMessages().isEmpty() ? QString() : shownMessages().last().text));
    QVERIFY(!app->saveDeclined());
    QCOMPARE(askedQuestions().size(), 2);
    QVERIFY(shownMessages().isEmpty());
    // This program's radargram, changed only where it changes one: nothing of the other's.
    QTemporaryDir out;
    const QString saved = savedRadargram(path, QStringLiteral("edit.gpr2"), out.path());
    QVERIFY(!saved.isEmpty());
    QCOMPARE(gprDiff(mineRadargram, saved), QStringLiteral("OK"));

    app->setStartPosition(3.5, 4.5);
    QVERIFY(app->saveTrackCoordinates(QString()));
    QCOMPARE(askedQuestions().size(), 2);
    QVERIFY(shownMessages().isEmpty());

    // The file holds this program's start position and turned coordinates.
    QVERIFY(app->loadTrackCoordinates(path));
    QCOMPARE(app->startLatitude(), 3.5);
    QCOMPARE(app->startLongitude(), 4.5);
    QCOMPARE(app->traceCount(), RadargramSpec().positions);
    QCOMPARE(app->traceRecords()[2].x, 100);
    QCOMPARE(app->traceRecords()[2].y, -199);
}

// The radargram (or the archive) moved away or deleted by another program after the load: the
// save says so and asks whether to write it under that name again, without speaking of a file
// to overwrite. No writes nothing; Yes writes this program's content under the name, and leaves
// the moved file as it was.
void TestTrackCoordinates::goneFileAsksToSaveItAgain_data()
{
    QTest::addColumn<bool>("archive");
    QTest::addColumn<bool>("moved");
    QTest::newRow("radargram moved away") << false << true;
    QTest::newRow("radargram deleted") << false << false;
    QTest::newRow("archive moved away") << true << true;
    QTest::newRow("archive deleted") << true << false;
}

void TestTrackCoordinates::goneFileAsksToSaveItAgain()
{
    QFETCH(bool, archive);
    QFETCH(bool, moved);
    auto *app = CApplication::instance();
    QTemporaryDir dir;
    QTemporaryDir staging;
    const QString loadedRadargram = writeRadargram(staging.path(), QStringLiteral("gone.gpr2"), RadargramSpec());
    QString path = dir.filePath(QStringLiteral("gone.gpr2"));
    QVERIFY(QFile::copy(loadedRadargram, path));
    if (archive)
        path = zipped(dir.path(), QStringLiteral("gone"));
    QVERIFY(!path.isEmpty());
    const QByteArray loaded = readAllBytes(path);
    QVERIFY(app->loadTrackCoordinates(path));
    app->setStartPosition(1.5, 2.5);

    const QString elsewhere = dir.filePath(QStringLiteral("elsewhere.") + QFileInfo(path).suffix());
    QVERIFY(moved ? QFile::rename(path, elsewhere) : QFile::remove(path));
    questionAnswers() << false;
    QVERIFY(!app->saveTrackCoordinates(QString()));
    QVERIFY(app->saveDeclined());
    QCOMPARE(askedQuestions().size(), 1);
    QCOMPARE(askedQuestions().last().text,
             QStringLiteral("%1 has been moved or deleted by another program since it was opened. Save the radargram "
                            "under that name again?")
                 .arg(path));
    QVERIFY(shownMessages().isEmpty());
    QVERIFY(!QFileInfo::exists(path));

    questionAnswers() << true;
    QVERIFY2(app->saveTrackCoordinates(QString()), qPrintable(shownMessages().isEmpty() ? QString() : shownMessages().last().text));
    QCOMPARE(askedQuestions().size(), 2);
    QVERIFY(shownMessages().isEmpty());
    QTemporaryDir out;
    const QString saved = savedRadargram(path, QStringLiteral("gone.gpr2"), out.path());
    QVERIFY(!saved.isEmpty());
    QCOMPARE(gprDiff(loadedRadargram, saved), QStringLiteral("OK"));
    QCOMPARE(qFromLittleEndian<double>(readAllBytes(saved).constData() + 64), 1.5);
    if (moved)
        QCOMPARE(readAllBytes(elsewhere), loaded);

    // The file written is this program's own: the next save asks nothing.
    app->setStartPosition(3.5, 4.5);
    QVERIFY(app->saveTrackCoordinates(QString()));
    QCOMPARE(askedQuestions().size(), 2);
}

// Another program writes the radargram (or the archive) while this one saves it, after this
// save's check and before its rename; such a program takes no lock. The rename finds it and
// the save starts again, asking first: No leaves that program's file; a file that changes at
// every attempt is given up after the third, said in one box.
void TestTrackCoordinates::changedDuringTheSave_data()
{
    QTest::addColumn<bool>("archive");
    QTest::addColumn<QList<bool>>("answers");
    QTest::newRow("radargram, left to the other program") << false << QList<bool>{false};
    QTest::newRow("radargram, changed at every attempt") << false << QList<bool>{true, true};
    QTest::newRow("archive, left to the other program") << true << QList<bool>{false};
    QTest::newRow("archive, changed at every attempt") << true << QList<bool>{true, true};
}

void TestTrackCoordinates::changedDuringTheSave()
{
    QFETCH(bool, archive);
    QFETCH(QList<bool>, answers);
    auto *app = CApplication::instance();
    QTemporaryDir dir;
    QTemporaryDir staging;
    QString path = writeRadargram(dir.path(), QStringLiteral("during.gpr2"), RadargramSpec());
    RadargramSpec theirs;
    theirs.latitude = -8.5;
    theirs.labelled = {4};
    QString other = writeRadargram(staging.path(), QStringLiteral("during.gpr2"), theirs);
    if (archive) {
        path = zipped(dir.path(), QStringLiteral("during"));
        other = zipped(staging.path(), QStringLiteral("during"));
    }
    QVERIFY(!path.isEmpty() && !other.isEmpty());
    QVERIFY(app->loadTrackCoordinates(path));
    app->rotateTrackCoordinates(90);
    app->setStartPosition(1.5, 2.5);

    g_otherFile = path;
    g_otherBytes = readAllBytes(other);
    g_otherWrites = 0;
    g_otherLimit = 3;
    CApplication::setSaveStageHook([](CApplication::SaveStage stage) {
        if (stage == CApplication::SaveStage::Held)
            otherProgramWrites();
    });
    const auto unhook = qScopeGuard([] {
        CApplication::setSaveStageHook(nullptr);
        g_otherFile.clear();
    });
    questionAnswers() = answers;
    QVERIFY(!app->saveTrackCoordinates(QString()));
    const bool givenUp = !answers.contains(false);
    QCOMPARE(g_otherWrites, answers.size() + (givenUp ? 1 : 0));
    QCOMPARE(askedQuestions().size(), answers.size());
    QCOMPARE(app->saveDeclined(), !givenUp);
    if (givenUp) {
        QCOMPARE(shownMessages().size(), 1);
        QCOMPARE(shownMessages().last().text,
                 QStringLiteral("%1 is being changed by another program. The radargram has not been saved; save it again "
                                "later.")
                     .arg(path));
    } else {
        QVERIFY(shownMessages().isEmpty());
    }
    QVERIFY(log().contains(QStringLiteral("%1 changed while it was being saved: the save starts again").arg(path)));
    QCOMPARE(readAllBytes(path), g_otherBytes);
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden | QDir::System), QStringList{QFileInfo(path).fileName()});
}

// Another program writes the radargram (or the archive) while this one reads it, after the
// header and before the records. What is read must be whole: the file is read again, and given
// up when it changes at every reading.
void TestTrackCoordinates::readAgainWhenChangedWhileRead_data()
{
    QTest::addColumn<bool>("archive");
    QTest::addColumn<int>("writes");
    QTest::newRow("radargram changed once") << false << 1;
    QTest::newRow("radargram changed at every reading") << false << 3;
    QTest::newRow("archive changed once") << true << 1;
}

void TestTrackCoordinates::readAgainWhenChangedWhileRead()
{
    QFETCH(bool, archive);
    QFETCH(int, writes);
    auto *app = CApplication::instance();
    QTemporaryDir dir;
    QTemporaryDir staging;
    QString path = writeRadargram(dir.path(), QStringLiteral("read.gpr2"), RadargramSpec());
    // The other program's radargram: the same length, another start and other coordinates.
    RadargramSpec theirs;
    theirs.latitude = -8.5;
    theirs.point = [](int k) { return QPoint(-70 * k, 30 * k); };
    QString other = writeRadargram(staging.path(), QStringLiteral("read.gpr2"), theirs);
    QCOMPARE(QFileInfo(other).size(), QFileInfo(path).size());
    if (archive) {
        path = zipped(dir.path(), QStringLiteral("read"));
        other = zipped(staging.path(), QStringLiteral("read"));
    }
    QVERIFY(!path.isEmpty() && !other.isEmpty());

    // An earlier radargram, which a load given up must leave in place.
    RadargramSpec earlierSpec;
    earlierSpec.positions = 3;
    QVERIFY(app->loadTrackCoordinates(writeRadargram(dir.path(), QStringLiteral("earlier.gpr2"), earlierSpec)));

    g_otherFile = path;
    g_otherBytes = readAllBytes(other);
    g_otherWrites = 0;
    g_otherLimit = writes;
    CApplication::setReadHook([](const QString &) { otherProgramWrites(); });
    const auto unhook = qScopeGuard([] {
        CApplication::setReadHook(nullptr);
        g_otherFile.clear();
    });
    const bool loaded = app->loadTrackCoordinates(path);
    QCOMPARE(g_otherWrites, writes);
    QVERIFY2(log().contains(UnfinishedSave::readAgainLine(path)), qPrintable(log().right(2000)));
    if (writes >= UnfinishedSave::kReadAttempts) {
        QVERIFY(!loaded);
        QCOMPARE(shownMessages().size(), 1);
        QCOMPARE(shownMessages().last().text, UnfinishedSave::keptChangingText(path));
        QVERIFY(log().contains(QStringLiteral("ERROR: ") + UnfinishedSave::keptChangingLine(path)));
        QCOMPARE(app->loadedFileName(), QString());
        QCOMPARE(app->traceCount(), 3);
        return;
    }
    // The other program's radargram whole: its start and its coordinates, nothing of the first.
    QVERIFY(loaded);
    QVERIFY(shownMessages().isEmpty());
    QCOMPARE(app->startLatitude(), -8.5);
    for (int k = 0; k < theirs.positions; ++k) {
        QCOMPARE(app->traceRecords()[size_t(k)].x, -70 * k);
        QCOMPARE(app->traceRecords()[size_t(k)].y, 30 * k);
    }
}

// A journal cut short or damaged beside the file (Doubtful): the file cannot be shown to be as
// it was before that save and is read as it is. Its copy as first opened ("INITIAL_FILE") is made
// of it as it is all the same, the one copy of what the user had before the coordinates change,
// and the box that tells of the journal and the log say what that copy holds; a copy made at an
// earlier opening stays as it was, and so they say.
void TestTrackCoordinates::doubtfulFileKeptAsFirstOpenedIsSaid_data()
{
    QTest::addColumn<bool>("archive");
    QTest::addColumn<bool>("backedUpBefore");
    QTest::newRow("radargram, first opened now") << false << false;
    QTest::newRow("radargram, copied at an earlier opening") << false << true;
    QTest::newRow("archive, first opened now") << true << false;
    QTest::newRow("archive, copied at an earlier opening") << true << true;
}

void TestTrackCoordinates::doubtfulFileKeptAsFirstOpenedIsSaid()
{
    QFETCH(bool, archive);
    QFETCH(bool, backedUpBefore);
    auto *app = CApplication::instance();
    QTemporaryDir dir;
    QString path = writeRadargram(dir.path(), QStringLiteral("doubt.gpr2"), RadargramSpec());
    if (archive)
        path = zipped(dir.path(), QStringLiteral("doubt"));
    QVERIFY(!path.isEmpty());
    const QString backup = dir.filePath(QStringLiteral("INITIAL_FILE/") + QFileInfo(path).fileName());
    const QByteArray earlier("the file as an earlier opening found it");
    if (backedUpBefore)
        QVERIFY(QDir().mkpath(dir.filePath(QStringLiteral("INITIAL_FILE"))) && writeAllBytes(backup, earlier));
    const QByteArray content = readAllBytes(path);
    unfinishedsave::Saver saver;
    const QString left = saver.leave(unfinishedsave::Leftover::JournalNamingTheRadargram, path, QByteArray());
    QVERIFY2(left.isEmpty(), qPrintable(left));

    QVERIFY2(app->loadTrackCoordinates(path), qPrintable(log().right(2000)));
    QCOMPARE(shownMessages().size(), 1);
    const ShownMessage &box = shownMessages().first();
    QCOMPARE(box.icon, QMessageBox::Warning);
    QVERIFY2(box.text.contains(QStringLiteral("cut short or damaged")), qPrintable(box.text));
    const QString shown = QDir::toNativeSeparators(backup);
    const QString said = backedUpBefore
        ? QStringLiteral("The copy of this file as it was first opened, %1, was made before and is kept as it is.").arg(shown)
        : QStringLiteral("The copy of this file as it was first opened, %1, is made of it as it is now: that copy may hold "
                         "part of that save too.")
              .arg(shown);
    QVERIFY2(box.text.endsWith(QStringLiteral("\n\n") + said), qPrintable(box.text));
    const QString line = backedUpBefore
        ? QStringLiteral(" Backup copy %1 made before is kept as it is; %2 may hold part of a save that did not finish")
        : QStringLiteral(" ERROR: Backup copy %1 made of %2 as it is: it may hold part of a save that did not finish");
    QVERIFY2(log().contains(line.arg(backup, path)), qPrintable(log().right(2000)));
    QCOMPARE(readAllBytes(backup), backedUpBefore ? earlier : content);
}

// A save into an archive whose temporary folder has little room. Where writing the unpacked
// radargram fills it, the box says that the temporary folder is full, and which it is. Packing
// needs no more: it packs the radargram the save wrote, and takes the archive's other files
// from the archive as they are, so a save that could write the radargram packs it too (packing
// the whole folder anew needed room for its companions as well). A real full disk: a small
// tmpfs as the temporary folder, in a mount namespace of the saving child's own.
void TestTrackCoordinates::fullTemporaryFolderNamed_data()
{
    QTest::addColumn<bool>("packing"); // room for writing the radargram, the packing to fit too
    QTest::newRow("writing the radargram") << false;
    QTest::newRow("packing after the radargram is written") << true;
}

void TestTrackCoordinates::fullTemporaryFolderNamed()
{
    QFETCH(bool, packing);
    QTemporaryDir tmp;
    if (QProcess::execute(QStringLiteral("unshare"), {QStringLiteral("-m"), QStringLiteral("mount"), QStringLiteral("-t"),
                                                      QStringLiteral("tmpfs"), QStringLiteral("tmpfs"), tmp.path()})
        != 0)
        QSKIP("no mount namespace of our own here (unshare -m)");
    QTemporaryDir dir;
    RadargramSpec spec;
    spec.positions = 2000;
    spec.samples = 128;
    const QString radargram = writeRadargram(dir.path(), QStringLiteral("full.gpr2"), spec);
    QVERIFY(!radargram.isEmpty());
    // A companion file in the archive, which packing the whole folder would have packed again.
    QByteArray track(1 << 20, '\0');
    for (qsizetype i = 0; i < track.size(); ++i)
        track[i] = char('0' + i % 10);
    QVERIFY(writeAllBytes(dir.filePath(QStringLiteral("full.gps")), track));
    const qint64 r = QFileInfo(radargram).size();
    const qint64 c = track.size();
    const QString archive = zipped(dir.path(), QStringLiteral("full"), {QStringLiteral("full.gps")});
    QVERIFY(!archive.isEmpty());
    const QByteArray original = readAllBytes(archive);
    // Unpacked, the archive needs r + c; a save writes r more beside it, and packing r again
    // once the radargram it replaced is gone (the whole folder needed r + c).
    const qint64 room = (packing ? 2 * r + c : r + c) + 512 * 1024;

    SuiteFolder suite;
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("TRACK_SAVE_WITH_FULL_TMP"), archive);
    env.insert(QStringLiteral("TRACK_SUITE_MODULES"), suite.modules());
    env.insert(QStringLiteral("TMPDIR"), tmp.path());
    child.setProcessEnvironment(env);
    child.start(QStringLiteral("unshare"),
                {QStringLiteral("-m"), QStringLiteral("sh"), QStringLiteral("-c"),
                 QStringLiteral("mount -t tmpfs -o size=%1k tmpfs \"$0\" || exit 9; exec \"$@\"").arg(room / 1024),
                 tmp.path(), QCoreApplication::applicationFilePath()});
    QVERIFY(child.waitForFinished(120000));
    const QString out = QString::fromUtf8(child.readAllStandardOutput()).trimmed();
    QCOMPARE(child.exitStatus(), QProcess::NormalExit);
    QVERIFY2(child.exitCode() == 0, qPrintable(out));
    const QString log = QString::fromLatin1(readAllBytes(suite.modules() + QStringLiteral("/VX_TrackEditor.log")));
    if (packing) {
        QCOMPARE(out.section(QLatin1Char('\n'), -1), QStringLiteral("saved:"));
        QVERIFY2(log.contains(QStringLiteral("%1 packed: written by this save: full.gpr2; kept as the archive held them: full.gps")
                                  .arg(archive)),
                 qPrintable(log.right(2000)));
        QProcess unzip;
        unzip.start(QStringLiteral("unzip"), {QStringLiteral("-p"), archive, QStringLiteral("full.gps")});
        QVERIFY(unzip.waitForFinished(30000));
        QCOMPARE(unzip.readAllStandardOutput(), track);
        return;
    }
    QCOMPARE(out.section(QLatin1Char('\n'), -1),
             QStringLiteral("refused: The radargram could not be saved into %1: the temporary folder %2 is full.")
                 .arg(archive, tmp.path()));
    QCOMPARE(readAllBytes(archive), original);
    // It failed in the temporary folder before any packing.
    QVERIFY2(!log.contains(QStringLiteral("Try to create GPRX file")), qPrintable(log.right(2000)));
}

void TestTrackCoordinates::archiveRoundTrip()
{
    auto *app = CApplication::instance();
    QTemporaryDir dir;
    QTemporaryDir staging;
    RadargramSpec spec;
    spec.channelWords = {1, 2};
    QVERIFY(!writeRadargram(staging.path(), QStringLiteral("rt.gpr2"), spec).isEmpty());
    QVERIFY(writeAllBytes(staging.filePath(QStringLiteral("rt.gps")), "track\r\n"));
    const QString archive = dir.filePath(QStringLiteral("rt.gprx"));
    QProcess zip;
    zip.setWorkingDirectory(staging.path());
    zip.start(QStringLiteral("zip"),
              {QStringLiteral("-0"), QStringLiteral("-q"), archive, QStringLiteral("rt.gpr2"), QStringLiteral("rt.gps")});
    QVERIFY(zip.waitForFinished(30000));
    QCOMPARE(zip.exitCode(), 0);

    QVERIFY(app->loadTrackCoordinates(archive));
    QVERIFY(app->fromGprx());
    QCOMPARE(app->gprxPath(), archive);
    QVERIFY(app->loadedFileName().endsWith(QStringLiteral("/rt.gpr2")));
    QCOMPARE(app->traceCount(), spec.positions);
    app->rotateTrackCoordinates(90);
    app->setStartPosition(1.5, 2.5);
    QVERIFY(app->saveTrackCoordinates(QString()));

    // The archive itself now holds the turned coordinates, beside its other file.
    QTemporaryDir out;
    QProcess unzip;
    unzip.start(QStringLiteral("unzip"), {QStringLiteral("-q"), archive, QStringLiteral("-d"), out.path()});
    QVERIFY(unzip.waitForFinished(30000));
    QCOMPARE(unzip.exitCode(), 0);
    QCOMPARE(readAllBytes(out.filePath(QStringLiteral("rt.gps"))), QByteArray("track\r\n"));
    const QString before = staging.filePath(QStringLiteral("rt.gpr2"));
    QCOMPARE(gprDiff(before, out.filePath(QStringLiteral("rt.gpr2"))), QStringLiteral("OK"));
    const QString unpacked = app->gprxFolder();
    QVERIFY(QFileInfo::exists(unpacked + QStringLiteral("/rt.gpr2")));
    QVERIFY(app->loadTrackCoordinates(out.filePath(QStringLiteral("rt.gpr2"))));
    QCOMPARE(app->traceRecords()[2].x, 100);
    QCOMPARE(app->traceRecords()[2].y, -199);
    // The archive's unpacked copy went when another file took its place.
    QVERIFY(!QFileInfo::exists(unpacked));

    // A save that cannot pack the archive names it and says why (marked read-only before the
    // load: the mark changes the archive's change time, as another program's change does).
    QVERIFY(QFile::setPermissions(archive, QFile::ReadOwner));
    QVERIFY(app->loadTrackCoordinates(archive));
    shownMessages().clear();
    app->setStartPosition(2.5, 3.5);
    QVERIFY(!app->saveTrackCoordinates(QString()));
    QCOMPARE(shownMessages().size(), 1);
    QCOMPARE(shownMessages().last().text,
             QStringLiteral("Cannot create GPRX file\n\nFile: %1\n%1 is read-only").arg(archive));
}

void TestTrackCoordinates::refusedArchiveNamedWithItsReason()
{
    // An archive whose entry is encrypted: the box names the archive and the reason.
    auto *app = CApplication::instance();
    QTemporaryDir dir;
    QTemporaryDir staging;
    QVERIFY(!writeRadargram(staging.path(), QStringLiteral("locked.gpr2"), RadargramSpec()).isEmpty());
    const QString archive = dir.filePath(QStringLiteral("locked.gprx"));
    QProcess zip;
    zip.setWorkingDirectory(staging.path());
    zip.start(QStringLiteral("zip"), {QStringLiteral("-q"), QStringLiteral("-P"), QStringLiteral("secret"), archive,
                                      QStringLiteral("locked.gpr2")});
    QVERIFY(zip.waitForFinished(30000));
    QCOMPARE(zip.exitCode(), 0);

    QVERIFY(!app->loadTrackCoordinates(archive));
    QCOMPARE(shownMessages().size(), 1);
    QCOMPARE(shownMessages().last().icon, QMessageBox::Critical);
    QCOMPARE(shownMessages().last().text, QStringLiteral("File opening error\n\nFile: %1\nentry locked.gpr2 is encrypted").arg(archive));
}

void TestTrackCoordinates::rotation_data()
{
    QTest::addColumn<double>("degrees");
    QTest::addColumn<QPoint>("source");
    QTest::addColumn<QPoint>("turned");
    // Expected values from cos and sin of degrees x 3.14159 / 180, truncated toward zero.
    QTest::newRow("0 copies") << 0.0 << QPoint(123, -456) << QPoint(123, -456);
    QTest::newRow("90 east") << 90.0 << QPoint(1000, 0) << QPoint(0, -999);
    QTest::newRow("90 north") << 90.0 << QPoint(0, 1000) << QPoint(999, 0);
    QTest::newRow("180") << 180.0 << QPoint(1000, 0) << QPoint(-999, 0);
    QTest::newRow("45") << 45.0 << QPoint(1000, 0) << QPoint(707, -707);
    QTest::newRow("-30") << -30.0 << QPoint(250, -1000) << QPoint(716, -741);
}

void TestTrackCoordinates::rotation()
{
    QFETCH(double, degrees);
    QFETCH(QPoint, source);
    QFETCH(QPoint, turned);
    auto *app = CApplication::instance();
    QTemporaryDir dir;
    RadargramSpec spec;
    spec.positions = 2;
    spec.point = [source](int k) { return k == 0 ? QPoint(0, 0) : source; };
    QVERIFY(app->loadTrackCoordinates(writeRadargram(dir.path(), QStringLiteral("r.gpr2"), spec)));
    app->rotateTrackCoordinates(77); // the turn is always from the loaded coordinates
    app->rotateTrackCoordinates(degrees);
    QCOMPARE(QPoint(app->traceRecords()[1].x, app->traceRecords()[1].y), turned);
    QCOMPARE(app->traceRecords()[1].z, 1);
    QCOMPARE(QPoint(app->sourceTraceRecords()[1].x, app->sourceTraceRecords()[1].y), source);
}

void TestTrackCoordinates::rotationBeyond32BitsIsRefused()
{
    auto *app = CApplication::instance();
    QTemporaryDir dir;
    RadargramSpec spec;
    spec.positions = 2;
    spec.point = [](int k) { return k == 0 ? QPoint(10, 20) : QPoint(2000000000, 1000000000); };
    const QString path = writeRadargram(dir.path(), QStringLiteral("far.gpr2"), spec);
    QVERIFY(app->loadTrackCoordinates(path));
    QVERIFY(app->rotateTrackCoordinates(-10));
    const QPoint first(app->traceRecords()[0].x, app->traceRecords()[0].y);
    const QPoint turned(app->traceRecords()[1].x, app->traceRecords()[1].y);
    QCOMPARE(turned, QPoint(1795967524, 1332103843));
    // 20 degrees turns (2e9, 1e9) to x = 2.22e9: no 32-bit word holds that.
    shownMessages().clear();
    QVERIFY(!app->rotateTrackCoordinates(20));
    QCOMPARE(shownMessages().size(), 1);
    QCOMPARE(shownMessages().last().icon, QMessageBox::Warning);
    // The records stay as last turned, and a save writes them.
    QCOMPARE(QPoint(app->traceRecords()[0].x, app->traceRecords()[0].y), first);
    QCOMPARE(QPoint(app->traceRecords()[1].x, app->traceRecords()[1].y), turned);
    QVERIFY(app->saveTrackCoordinates(QString()));
    const QByteArray bytes = readAllBytes(path);
    const qint64 second = 1536 + 4 * spec.samples + (44 + 4 * spec.samples);
    QCOMPARE(qFromLittleEndian<qint32>(bytes.constData() + second + 12), turned.x());
    QCOMPARE(qFromLittleEndian<qint32>(bytes.constData() + second + 16), turned.y());
}

void TestTrackCoordinates::markerFileRecords()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("m.te"));
    // (1, 3), (2, 4) and one stray byte.
    QVERIFY(writeAllBytes(path, QByteArray::fromHex("0000000100000003" "0000000200000004" "ff")));
    QList<MarkerFile::Record> records;
    QCOMPARE(MarkerFile::read(path, 10, &records), MarkerFile::Found::Read);
    QCOMPARE(records.size(), 2);
    QCOMPARE(records[0].kind, 1);
    QCOMPARE(records[0].index, 3);
    QCOMPARE(records[1].kind, 2);
    QCOMPARE(records[1].index, 4);

    // Indices -1 and the trace count name no position.
    QVERIFY(writeAllBytes(path, QByteArray::fromHex("00000001ffffffff" "000000010000000a" "0000000200000009")));
    QCOMPARE(MarkerFile::read(path, 10, &records), MarkerFile::Found::Read);
    QCOMPARE(records.size(), 1);
    QCOMPARE(records[0].index, 9);

    // Nothing at the name is no fault; something there that is not a file of ours is, with its
    // reason.
    QString error;
    QCOMPARE(MarkerFile::read(dir.filePath(QStringLiteral("none.te")), 10, &records, &error), MarkerFile::Found::Absent);
    QVERIFY(records.isEmpty());
    QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("folder.te")));
    QCOMPARE(MarkerFile::read(dir.filePath(QStringLiteral("folder.te")), 10, &records, &error), MarkerFile::Found::Unreadable);
    QCOMPARE(error, QStringLiteral("%1 is not a regular file").arg(dir.filePath(QStringLiteral("folder.te"))));
}

void TestTrackCoordinates::markerFileWrite()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("w.te"));
    QString error;
    QVERIFY(MarkerFile::write(path, {0, 1, 0, 0, 2, 1, 2}, &error));
    QCOMPARE(readAllBytes(path).toHex(), QByteArray("00000001000000010000000200000004"
                                                    "0000000100000005"
                                                    "0000000200000006"));
}

void TestTrackCoordinates::exportTrack()
{
    auto *app = CApplication::instance();
    QTemporaryDir dir;
    RadargramSpec spec;
    spec.positions = 12;
    spec.latitude = 55.123456789;
    spec.longitude = -3.25;
    spec.courseHundredths = 1234;
    const QString path = writeRadargram(dir.path(), QStringLiteral("exp.gpr2"), spec);
    // Valid records in file order; the invalid ones between them do not move the count on.
    QVERIFY(writeAllBytes(dir.filePath(QStringLiteral("exp.te")),
                          QByteArray::fromHex("0000000100000002" "00000002ffffffff" "0000000200000005"
                                              "000000010000000c" "0000000100000007" "0000000200000009" "00")));
    QVERIFY(app->loadTrackCoordinates(path));
    const QString trk = dir.filePath(QStringLiteral("exp.trk"));
    QVERIFY(app->exportTrackFile(trk));

    QByteArray raw;
    const QList<QStringList> lines = trkLines(trk, &raw);
    QCOMPARE(raw.count("\r\n"), 13);
    QCOMPARE(raw.count('\n'), 13);
    QCOMPARE(lines.size(), 13);
    QCOMPARE(lines[0].join(QLatin1Char('\t')), QStringLiteral("#Trace\tDate\tTime\tX\tY\tZ\tDistance\tLabel\tMarker"));
    QCOMPARE(lines[1].size(), 12);
    QCOMPARE(lines[1].mid(9), (QStringList{QStringLiteral("55.1234568"), QStringLiteral("-3.2500000"), QStringLiteral("12.3")}));
    const QStringList markers = {QString(), QString(), QStringLiteral("11"), QString(), QString(), QStringLiteral("12"),
                                 QString(), QStringLiteral("21"), QString(), QStringLiteral("22"), QString(), QString()};
    for (int k = 0; k < spec.positions; ++k) {
        const QStringList &f = lines[k + 1];
        if (k > 0)
            QCOMPARE(f.size(), 9);
        QCOMPARE(f[0], QString::number(k + 1));
        // The fixture's time stamps: 133000000000000000 ticks after 1601-01-01, plus k seconds.
        const QDateTime time = QDateTime(QDate(1601, 1, 1), QTime(0, 0)).addMSecs(13300000000000LL + 1000LL * k);
        QCOMPARE(f[1], time.toString(QStringLiteral("dd.MM.yyyy")));
        QCOMPARE(f[2], time.toString(QStringLiteral("hh:mm:ss.zzz")));
        QCOMPARE(f[3], QString::number(100 * k));
        QCOMPARE(f[4], QString::number(50 * k));
        QCOMPARE(f[5], QString::number(k));
        QCOMPARE(f[6], QString::number(10 * k));
        QCOMPARE(f[7], QStringLiteral(" "));
        QCOMPARE(f[8], markers[k]);
    }
}

// The markers file is optional: without one the table has no markers and the log no error. One
// that is there but cannot be read is an error, with its reason, and the table is written all
// the same.
void TestTrackCoordinates::exportWithoutMarkerFile_data()
{
    QTest::addColumn<QString>("atTheName"); // what lies at "plain.te": nothing, or a folder
    QTest::addColumn<QString>("error");     // the error logged, %1 the markers file's path
    QTest::newRow("no markers file") << "" << "";
    QTest::newRow("a folder at its name") << "folder"
                                          << "Cannot open markers file at coords export: %1 (%1 is not a regular file)";
}

void TestTrackCoordinates::exportWithoutMarkerFile()
{
    QFETCH(QString, atTheName);
    QFETCH(QString, error);
    auto *app = CApplication::instance();
    QTemporaryDir dir;
    const QString markers = dir.filePath(QStringLiteral("plain.te"));
    if (atTheName == QLatin1String("folder"))
        QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("plain.te")));
    QVERIFY(app->loadTrackCoordinates(writeRadargram(dir.path(), QStringLiteral("plain.gpr2"), RadargramSpec())));
    const qsizetype from = log().size();
    QVERIFY(app->exportTrackFile(dir.filePath(QStringLiteral("plain.trk"))));
    QCOMPARE(errorsOf(log().mid(from)), error.isEmpty() ? QString() : QStringLiteral("ERROR: ") + error.arg(markers));
    QVERIFY(shownMessages().isEmpty());
    const QList<QStringList> lines = trkLines(dir.filePath(QStringLiteral("plain.trk")));
    QCOMPARE(lines.size(), 11);
    for (int k = 1; k < lines.size(); ++k)
        QCOMPARE(lines[k][8], QString());
}

void TestTrackCoordinates::exportRefusesTheRadargramItself()
{
    auto *app = CApplication::instance();
    QTemporaryDir dir;
    const QString path = writeRadargram(dir.path(), QStringLiteral("self.gpr2"), RadargramSpec());
    const QByteArray original = readAllBytes(path);
    QVERIFY(app->loadTrackCoordinates(path));
    QVERIFY(!app->exportTrackFile(path));
    QCOMPARE(readAllBytes(path), original);
    QCOMPARE(shownMessages().size(), 1);
    QCOMPARE(shownMessages().last().text, QStringLiteral("Cannot open file for writing"));
}

namespace {

// The child of failedWriteLeavesTheFileWhole: loads, turns, and saves or exports under the file
// size limit. SIGXFSZ keeps the action a program starts with until the application object.
int saveUnderFileSizeLimit(int argc, char **argv)
{
    std::signal(SIGXFSZ, SIG_DFL);
    SuiteFolder suite;
    CApplication::Environment environment;
    environment.programDir = suite.modules();
    CApplication app(argc, argv, environment);
    CApplication::setMessageHandler([](QMessageBox::Icon, const QString &, const QString &text) {
        shownMessages().append({QMessageBox::Critical, QString(), text});
    });
    if (!app.loadTrackCoordinates(qEnvironmentVariable("TRACK_SAVE_UNDER_LIMIT")))
        return 2;
    app.rotateTrackCoordinates(33);
    const QString exportTarget = qEnvironmentVariable("TRACK_EXPORT_TO");
    const rlim_t limit = rlim_t(qEnvironmentVariable("TRACK_SAVE_LIMIT").toLongLong());
    const rlimit bound{limit, limit};
    if (setrlimit(RLIMIT_FSIZE, &bound) != 0)
        return 3;
    const bool saved = exportTarget.isEmpty() ? app.saveTrackCoordinates(QString()) : app.exportTrackFile(exportTarget);
    std::printf("%s: %s\n", saved ? "saved" : "refused",
                shownMessages().isEmpty() ? "" : qPrintable(shownMessages().last().text));
    return 0;
}

// The child of fullTemporaryFolderNamed: loads the archive, turns, saves, and says what the
// last box said.
int saveWithFullTemporaryFolder(int argc, char **argv)
{
    CApplication::Environment environment;
    environment.programDir = qEnvironmentVariable("TRACK_SUITE_MODULES");
    CApplication app(argc, argv, environment);
    CApplication::setMessageHandler([](QMessageBox::Icon, const QString &, const QString &text) {
        shownMessages().append({QMessageBox::Critical, QString(), text});
    });
    if (!app.loadTrackCoordinates(qEnvironmentVariable("TRACK_SAVE_WITH_FULL_TMP"))) {
        std::printf("not loaded: %s\n", shownMessages().isEmpty() ? "" : qPrintable(shownMessages().last().text));
        return 2;
    }
    app.rotateTrackCoordinates(33);
    const bool saved = app.saveTrackCoordinates(QString());
    std::printf("%s: %s\n", saved ? "saved" : "refused",
                shownMessages().isEmpty() ? "" : qPrintable(shownMessages().last().text));
    return 0;
}

CApplication::SaveStage g_stopAt = CApplication::SaveStage::Held;

// The child of killedSaveLeavesAWholeFile: loads, turns and saves the radargram, and at the
// stage named says so and waits to be killed.
int saveStoppedAtStage(int argc, char **argv)
{
    SuiteFolder suite;
    CApplication::Environment environment;
    environment.programDir = suite.modules();
    CApplication app(argc, argv, environment);
    CApplication::setMessageHandler([](QMessageBox::Icon, const QString &, const QString &text) {
        std::printf("box: %s\n", qPrintable(text));
        std::fflush(stdout);
    });
    g_stopAt = CApplication::SaveStage(qEnvironmentVariableIntValue("TRACK_SAVE_STOP_AT"));
    CApplication::setSaveStageHook([](CApplication::SaveStage stage) {
        if (stage != g_stopAt)
            return;
        std::printf("stopped\n");
        std::fflush(stdout);
        for (;;)
            ::pause();
    });
    if (!app.loadTrackCoordinates(qEnvironmentVariable("TRACK_SAVE_FILE")))
        return 2;
    app.rotateTrackCoordinates(90);
    app.setStartPosition(1.5, 2.5);
    std::printf("%s\n", app.saveTrackCoordinates(QString()) ? "saved" : "refused");
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsSet("TRACK_SAVE_UNDER_LIMIT"))
        return saveUnderFileSizeLimit(argc, argv);
    if (qEnvironmentVariableIsSet("TRACK_SAVE_STOP_AT"))
        return saveStoppedAtStage(argc, argv);
    if (qEnvironmentVariableIsSet("TRACK_SAVE_WITH_FULL_TMP"))
        return saveWithFullTemporaryFolder(argc, argv);
    return runTrackEditorTest<TestTrackCoordinates>(argc, argv);
}

#include "tst_trackcoordinates.moc"
