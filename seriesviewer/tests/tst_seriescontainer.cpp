// The series viewer's radargram container on files written by the suite's writer: channel
// slots, the checks that refuse a file, the repair of an unfinished recording, the photo block,
// the labels, archives and the free-memory check.

#include "seriesfixtures.h"

#include "gprfilecontainer.h"
#include "companionnames.h"
#include "filestamp.h"
#include "gprxarchive.h"
#include "memorystatus.h"
#include "savejournal.h"

#include <QApplication>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

using FileEdit = std::function<bool(const QString &path, const SeriesSpec &spec)>;
// The data tables carry a whole specification and an edit function in their columns, so both types
// have to be known to Qt's meta-type system before addColumn and QFETCH use them.
Q_DECLARE_METATYPE(SeriesSpec)
Q_DECLARE_METATYPE(FileEdit)

class TestSeriesContainer : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test calls this before each test function and again before each row of its table. The
    // list of boxes is one static shared by the whole program, so without the clearing a row would
    // see the boxes of the row before it.
    void init() { shownMessages().clear(); m_debug.clear(); m_errors.clear(); }
    void load_data();
    void load();
    void slotsFollowChannelWords_data();
    void slotsFollowChannelWords();
    void labelsAndDepth();
    void archive();
    void archivePackingCutShortIsSettled();
    void memoryCheck_data();
    void memoryCheck();

private:
    // Builds the services for one container. By default no archive unpacker is given, which
    // refuses archives, and no memory status, which means the system's own figures. The log
    // functions capture this object and sort the lines into m_debug and m_errors, so a container
    // must not outlive the test object.
    SeriesServices services(const MemoryStatus *memory = nullptr, GprxArchive *gprx = nullptr)
    {
        SeriesServices s;
        s.log = LogSink{[this](const QString &t) { m_debug << t; }, [this](const QString &t) { m_errors << t; }};
        s.message = recordingSink();
        s.memoryStatus = memory;
        s.gprx = gprx;
        return s;
    }
    QStringList m_debug;
    QStringList m_errors;
};

namespace {

// The expected boxes are written as shownTexts() joins them, title, bar, text, and are compared
// character by character. The wording and spacing here have to follow the program's own strings
// exactly.
const QString kSeq = QStringLiteral("Error|Incorrect sequence of channels in file");
const QString kRepair = QStringLiteral("Warning|The file was damaged. It will be restored,but some data might be lost");
const QString kNoTall = QStringLiteral("Warning|Tall is not set for second channel");

// Replaces whatever labels the specification had by a single one. The position counts rows, not
// records: in a two-channel file position 3 is records 6 and 7, and both carry the label.
SeriesSpec withLabel(SeriesSpec spec, int position = 3)
{
    spec.labels = {{QStringLiteral("pipe"), 0x123456, position}};
    return spec;
}

// Sets the two-channel flag outright instead of leaving it to the number of channel words, so the
// file is a two-channel one whatever words it is given. The records are shared by the channels: 10
// of them make 5 rows.
SeriesSpec twoChannel(QList<int> words, int records = 10)
{
    SeriesSpec spec;
    spec.channelWords = words;
    spec.records = records;
    spec.flags = GprLayout::kFlagTwoChannels;
    return spec;
}

} // namespace

// Each row holds a file to write, an edit to damage it, whether it should load, the boxes
// expected, and six numbers read from the loaded container. load() stops after the boxes when a
// file is refused, so the zeros in those rows are only there to fill the columns.
void TestSeriesContainer::load_data()
{
    QTest::addColumn<SeriesSpec>("spec");
    QTest::addColumn<FileEdit>("edit");
    QTest::addColumn<bool>("loads");
    QTest::addColumn<QStringList>("messages");
    QTest::addColumn<int>("traces");
    QTest::addColumn<int>("channels");
    QTest::addColumn<int>("labelRecords");
    QTest::addColumn<int>("labelTrace");
    QTest::addColumn<int>("tall0");
    QTest::addColumn<int>("tall1");

    const FileEdit none = [](const QString &, const SeriesSpec &) { return true; };
    SeriesSpec one = withLabel(SeriesSpec());
    // Three words would make fixtureChannels() count two channels, so the flags are set to 0 to
    // keep this a one-channel file. All 10 records then count as traces, whatever word they carry.
    SeriesSpec anyWord = one;
    anyWord.channelWords = {2, 7, 0};
    anyWord.flags = 0;

    QTest::newRow("one channel") << one << none << true << QStringList() << 10 << 1 << 1 << 3 << 60 << 0;
    QTest::newRow("one channel, any channel word") << anyWord << none << true << QStringList() << 10 << 1 << 1 << 3
                                                   << 60 << 0;
    // Two channel-parameter records, then the text label.
    QTest::newRow("two channels 1/2") << withLabel(twoChannel({1, 2})) << none << true << QStringList() << 5 << 2 << 3
                                      << 3 << 40 << 60;
    // 11 and 22 have to give the same result as 1 and 2.
    QTest::newRow("two channels 11/22") << withLabel(twoChannel({11, 22})) << none << true << QStringList() << 5 << 2
                                        << 3 << 3 << 40 << 60;
    // The slot follows the channel word and not the place in the file: slot 0 still gets the range
    // of 40 ns from the second parameter record, although its record now comes first.
    QTest::newRow("two channels, slot 0 first") << withLabel(twoChannel({22, 1})) << none << true << QStringList() << 5
                                                << 2 << 3 << 3 << 40 << 60;
    // Both records of a pair ask for the same slot, which would leave the other one without a
    // trace, so the file is refused.
    QTest::newRow("two channel-2 traces in a row") << twoChannel({2, 2}) << none << false << QStringList{kSeq} << 0 << 0
                                                   << 0 << 0 << 0 << 0;
    // The number in the message counts records from 0: word 3 stands in the second record, which
    // is trace 1.
    QTest::newRow("channel word 3") << twoChannel({1, 3}) << none << false
                                    << QStringList{QStringLiteral("Error|Incorrect channel number in trace 1")} << 0 << 0
                                    << 0 << 0 << 0 << 0;
    QTest::newRow("wrong magic") << one << FileEdit([](const QString &p, const SeriesSpec &) {
        return patchWord(p, 0, 0x12345678);
    }) << false << QStringList{QStringLiteral("Error|File is not a GPR file")}
                                 << 0 << 0 << 0 << 0 << 0 << 0;
    // Its header never counted (a stop cut short after it wrote the photo block and the labels):
    // 10 records of 76 bytes, then the photo count and one label record, read as labels.
    QTest::newRow("unfinished, repaired") << one << FileEdit([](const QString &p, const SeriesSpec &) {
        return makeUnfinished(p);
    }) << true << QStringList{kRepair} << 10 << 1 << 1 << 3 << 60 << 0;
    // The same with the photo block cut: the records, and the label the writer put beside the
    // header when it made it.
    SeriesSpec pictured = one;
    pictured.photos = 2;
    QTest::newRow("unfinished, its photo block cut") << pictured << FileEdit([](const QString &p, const SeriesSpec &s) {
        QFile f(p);
        return makeUnfinished(p) && f.resize(photoBlockOffset(s) + 30);
    }) << true << QStringList{kRepair} << 10 << 1 << 1 << 3 << 60 << 0;
    // Tail 4 + 3 x 48: 10 records, 5 rows, and the labels with the second channel's range;
    // the tail's bytes are no records.
    QTest::newRow("unfinished two channels") << withLabel(twoChannel({1, 2})) << FileEdit([](const QString &p, const SeriesSpec &) {
        return makeUnfinished(p);
    }) << true << QStringList{kRepair} << 5 << 2 << 3 << 3 << 40 << 60;
    // Only the trace count at byte 24 is cleared; the two times that makeUnfinished() makes equal
    // are left alone. The file therefore counts as finished and empty, and is refused instead of
    // repaired.
    QTest::newRow("no traces, finished") << one << FileEdit([](const QString &p, const SeriesSpec &) {
        return patchWord(p, 24, 0);
    }) << false << QStringList{QStringLiteral("Warning|File is empty")}
                                         << 0 << 0 << 0 << 0 << 0 << 0;
    // The header still promises 10 records, but the file ends 10 bytes into the sixth. As it is
    // not marked as unfinished, it is refused and not cut down to the 5 whole records.
    QTest::newRow("cut inside the traces") << one << FileEdit([](const QString &p, const SeriesSpec &s) {
        QFile f(p);
        return f.resize(GprLayout::dataOffset(s.samples) + 5 * GprLayout::recordSize(s.samples) + 10);
    }) << false << QStringList{QStringLiteral("Error|The file is damaged: its traces do not fit in it")}
                                           << 0 << 0 << 0 << 0 << 0 << 0;
    QTest::newRow("trace count beyond the file") << one << FileEdit([](const QString &p, const SeriesSpec &) {
        return patchWord(p, 24, 0x7FFFFFFF);
    }) << false << QStringList{QStringLiteral("Error|The file is damaged: its traces do not fit in it")}
                                                 << 0 << 0 << 0 << 0 << 0 << 0;
    // Aims at the size calculation itself. A record of 2^30 samples takes 2^32 bytes plus its
    // 44-byte header, and 2^31 - 1 of them come to more than 2^63 bytes, so a plain signed 64-bit
    // product would overflow and could seem to fit.
    QTest::newRow("INT_MAX records of 2^30 samples") << one << FileEdit([](const QString &p, const SeriesSpec &) {
        return patchWord(p, 24, 0x7FFFFFFF) && patchWord(p, 28, 0x40000000);
    }) << false << QStringList{QStringLiteral("Error|The file is damaged: its traces do not fit in it")}
                                                     << 0 << 0 << 0 << 0 << 0 << 0;
    // A negative sample count gives a negative record size, which would pass a test that only asks
    // whether the traces end before the file does.
    QTest::newRow("samples INT_MIN") << one << FileEdit([](const QString &p, const SeriesSpec &) {
        return patchWord(p, 28, qint32(0x80000000));
    }) << false << QStringList{QStringLiteral("Error|The file is damaged: its traces do not fit in it")}
                                     << 0 << 0 << 0 << 0 << 0 << 0;
    // Damage behind the traces costs the labels, not the file. The label records come after the
    // photo block and cannot be found without a valid count, so none is read. The label's trace is
    // still 3, because its id is stored in the trace itself.
    QTest::newRow("photo count beyond the file") << one << FileEdit([](const QString &p, const SeriesSpec &s) {
        return patchWord(p, photoBlockOffset(s), 100000);
    }) << true << QStringList{QStringLiteral("Warning|Incorrect number of screenshots, the file structure is possible broken")}
                                                 << 10 << 1 << 0 << 3 << 60 << 0;
    SeriesSpec photos = one;
    photos.photos = 2;
    QTest::newRow("photos stepped over") << photos << none << true << QStringList() << 10 << 1 << 1 << 3 << 60 << 0;
    SeriesSpec photo = one;
    photo.photos = 1;
    // Overwrites the word right after the single photo record, the size of the picture data, with
    // 2^30. As with a bad photo count, the traces load and the label records behind the block are
    // given up.
    QTest::newRow("photo data beyond the file") << photo << FileEdit([](const QString &p, const SeriesSpec &s) {
        return patchWord(p, photoBlockOffset(s) + 4 + GprPhotoRecord::kSize, 1 << 30);
    }) << true << QStringList{QStringLiteral("Warning|Incorrect size of screenshots buffer, the file structure is possible broken")}
                                                << 10 << 1 << 0 << 3 << 60 << 0;
    // Without the parameter records nothing gives the second channel its own time range. The file
    // loads with a warning, slot 0 keeps the header's 60 ns and slot 1 stays at 0. The one label
    // record left is the text label.
    SeriesSpec noTall = withLabel(twoChannel({1, 2}));
    noTall.channelRecords = false;
    QTest::newRow("no second label record") << noTall << none << true << QStringList{kNoTall} << 5 << 2 << 1 << 3 << 60
                                            << 0;
    // Five records starting with slot 0: two rows each; the fifth record (slot 0 again) finds
    // its slot full and is skipped with its label.
    QTest::newRow("odd record count") << withLabel(twoChannel({2, 1}, 5), 2) << none << true << QStringList() << 2 << 2
                                      << 3 << -1 << 40 << 60;
}

void TestSeriesContainer::load()
{
    QFETCH(SeriesSpec, spec);
    QFETCH(FileEdit, edit);
    QTemporaryDir dir;
    const QString path = writeSeriesFile(dir.path(), QStringLiteral("line.gpr2"), spec);
    QVERIFY(!path.isEmpty());
    // The edit works on the finished file, after the writer has closed it. It must succeed, or the
    // row would test an undamaged file.
    QVERIFY(edit(path, spec));

    CGPRFileContainer container(services());
    // QTEST compares the value with the column of that name in the current row. The load comes
    // first because the boxes checked next are shown while it runs.
    QTEST(container.loadFile(path), "loads");
    QTEST(shownTexts(), "messages");
    // The wait cursor of the load is gone whatever the outcome.
    QVERIFY(!QGuiApplication::overrideCursor());
    QFETCH(bool, loads);
    if (!loads)
        return;
    QCOMPARE(container.fileName(), path);
    QTEST(container.tracesPerChannel, "traces");
    QTEST(container.channels, "channels");
    QTEST(int(container.labelColours.size()), "labelRecords");
    // Texts and colours come from the same label records, so their numbers have to agree even when
    // the photo block is broken and both are empty.
    QCOMPARE(container.labelTexts.size(), container.labelColours.size());
    if (!spec.labels.isEmpty()) {
        // The text label is the last record written: the highest id.
        const int id = *std::max_element(container.labelIds.cbegin(), container.labelIds.cend());
        QTEST(container.labelTrace(id), "labelTrace");
    }
    QTEST(container.tall[0], "tall0");
    QTEST(container.tall[1], "tall1");
    QCOMPARE(container.samples, spec.samples);
    // Every record of slot 0 lies within the file's distances.
    QCOMPARE(container.startDistance, spec.firstDistance);
    for (const TraceRecord &record : container.traceRecords)
        QVERIFY(record.distance == 0 || record.channel == 1);
}

// The one-channel row is the control: there all 8 records go to slot 0, while the other rows split
// them into 4 for each slot.
void TestSeriesContainer::slotsFollowChannelWords_data()
{
    QTest::addColumn<QList<int>>("words");
    QTest::newRow("1, 2") << QList<int>{1, 2};
    QTest::newRow("11, 22") << QList<int>{11, 22};
    QTest::newRow("2, 1") << QList<int>{2, 1};
    QTest::newRow("one channel") << QList<int>{1};
}

void TestSeriesContainer::slotsFollowChannelWords()
{
    QFETCH(QList<int>, words);
    SeriesSpec spec;
    spec.channelWords = words;
    spec.records = 8;
    spec.samples = 4;
    // Each sample has a value of its own, so a trace stored in the wrong row or slot shows up.
    // Records 1, 4 and 7 are negative, which gives both slots of a two-channel file a minimum
    // below 0. With words 1, 2 slot 0 runs from -73 to 53 and slot 1 from -43 to 63.
    spec.value = [](int r, int s) { return float((r * 10 + s) * (r % 3 == 1 ? -1 : 1)); };
    QTemporaryDir dir;
    const QString path = writeSeriesFile(dir.path(), QStringLiteral("slots.gpr2"), spec);
    QVERIFY(!path.isEmpty());
    CGPRFileContainer container(services());
    QVERIFY(container.loadFile(path));
    const int channels = words.size();
    QCOMPARE(container.channels, channels);
    float maximum[2] = {0, 0};
    float minimum[2] = {0, 0};
    for (int r = 0; r < spec.records; ++r) {
        // Works out the expected slot on its own, from the last digit of the word: 22 gives 2 and
        // so slot 0, 11 gives 1 and so slot 1. A one-channel file has slot 0 only.
        const int word = words.at(r % words.size()) % 10;
        const int slot = channels == 1 ? 0 : (word == 2 ? 0 : 1);
        const int row = r / channels;
        for (int s = 0; s < spec.samples; ++s) {
            const float v = spec.value(r, s);
            QCOMPARE(container.sample(slot, row, s), v);
            // The expected extremes start at 0, so 0 is the answer for a side that no sample
            // reaches.
            maximum[slot] = qMax(maximum[slot], v);
            minimum[slot] = qMin(minimum[slot], v);
        }
        // A row has one trace record for both slots, and it is the one of slot 0. Its channel
        // reads 1 even where the word in the file was 2 or 22.
        if (slot == 0) {
            QCOMPARE(container.traceRecords[size_t(row)].distance, spec.firstDistance + spec.step * row);
            QCOMPARE(container.traceRecords[size_t(row)].channel, 1);
        }
    }
    for (int slot = 0; slot < channels; ++slot) {
        QCOMPARE(container.sampleMaximum[slot], maximum[slot]);
        QCOMPARE(container.sampleMinimum[slot], minimum[slot]);
    }
    // The integer division finds the last row: (8 - 1) / 2 = 3 gives 800 mm for two channels, and
    // 7 / 1 gives 1200 mm for one.
    QCOMPARE(container.endDistance, spec.firstDistance + spec.step * ((spec.records - 1) / channels));
}

void TestSeriesContainer::labelsAndDepth()
{
    // 12 records make 6 rows, so positions 2 and 4 exist and position 99 does not. The two
    // channel-parameter records take the ids 2 and 3 ahead of the three labels, which get 4, 5 and
    // 6.
    SeriesSpec spec = twoChannel({1, 2}, 12);
    spec.epsilon = 4.0f;
    spec.labels = {{QStringLiteral("cable"), 0x0000FF, 2},
                   {QStringLiteral("no trace"), 0x00FF00, 99},
                   {QStringLiteral("void"), 0x123456, 4}};
    QTemporaryDir dir;
    const QString path = writeSeriesFile(dir.path(), QStringLiteral("labels.gpr2"), spec);
    QVERIFY(!path.isEmpty());
    CGPRFileContainer container(services());
    QVERIFY(container.loadFile(path));
    // Ids met first on the traces (4 at trace 2, 6 at trace 4), then the records' ids.
    QCOMPARE(container.labelIds, (QList<int>{4, 6, 2, 3, 5}));
    // The file holds red in the low byte and the container holds it in the high one: 0x0000FF
    // becomes 0xFF0000, and 0x123456 becomes 0x563412.
    QCOMPARE(container.labelColours.value(4), 0xFF0000);
    QCOMPARE(container.labelColours.value(6), 0x563412);
    QCOMPARE(container.labelText(4), QStringLiteral("cable"));
    QCOMPARE(container.labelText(5), QStringLiteral("no trace"));
    QCOMPARE(container.labelTrace(4), 2);
    QCOMPARE(container.labelTrace(6), 4);
    // Label 5 has a record but no trace carries its id, so it has a text and no entry among the
    // traces. Id 77 has neither and gives an empty text.
    QVERIFY(!container.labelTraces.contains(5));
    QCOMPARE(container.labelText(77), QString());
    // 60 ns and 40 ns at a permittivity of 4: 60 x 0.3 / 4 and 40 x 0.3 / 4 metres.
    QCOMPARE(container.depthRange(1), 4.5);
    QCOMPARE(container.depthRange(0), 3.0);
}

void TestSeriesContainer::archive()
{
    QTemporaryDir dir;
    QTemporaryDir staging;
    const SeriesSpec spec = withLabel(SeriesSpec());
    QVERIFY(!writeSeriesFile(staging.path(), QStringLiteral("pack.gpr2"), spec).isEmpty());
    const QString archive = dir.filePath(QStringLiteral("pack.gprx"));
    // The archives are made by the zip command, which has to be installed. The option -0 stores
    // the radargram without compressing it; the deflated case comes at the end.
    QProcess zip;
    zip.setWorkingDirectory(staging.path());
    zip.start(QStringLiteral("zip"), {QStringLiteral("-0"), QStringLiteral("-q"), archive, QStringLiteral("pack.gpr2")});
    QVERIFY(zip.waitForFinished(30000));
    QCOMPARE(zip.exitCode(), 0);

    // The log function holds a reference to this list, so the list is declared before the unpacker
    // and is destroyed after it.
    QStringList gprxLines;
    GprxArchive gprx(LogSink{[&](const QString &line) { gprxLines << line; }, {}});
    gprx.makeTempDir();
    CGPRFileContainer container(services(nullptr, &gprx));
    QVERIFY(container.loadFile(archive));
    // The container goes by the name of the archive the user opened, not by that of the unpacked
    // copy, which is gone by now.
    QCOMPARE(container.fileName(), archive);
    QCOMPARE(container.tracesPerChannel, 10);
    QCOMPARE(container.labelText(2), QStringLiteral("pipe"));
    QVERIFY(shownMessages().isEmpty());
    // Unpacked in the private work root, which is emptied of it after the load.
    const QStringList made = gprxLines.filter(QRegularExpression(QStringLiteral("^GPRX temporary dir has been created: .*/gprx-")));
    QCOMPARE(made.size(), 1);
    // Takes everything after the first ": ", so the path stays whole even if it contains that pair
    // itself.
    const QString folder = made.first().section(QStringLiteral(": "), 1);
    QVERIFY(!QFileInfo::exists(folder));
    QVERIFY(gprxLines.contains(QStringLiteral("Dir has been deleted: %1").arg(folder)));
    QCOMPARE(gprx.heldFolders(), QStringList());

    // The suffix test is exact: in capitals the archive is read as a radargram.
    const QString capitals = dir.filePath(QStringLiteral("caps.GPRX"));
    QVERIFY(QFile::copy(archive, capitals));
    CGPRFileContainer plain(services(nullptr, &gprx));
    QVERIFY(!plain.loadFile(capitals));
    QCOMPARE(shownTexts(), QStringList{QStringLiteral("Error|File is not a GPR file")});
    // The box does not say which file was refused, so the log line has to.
    QCOMPARE(m_errors.last(), QStringLiteral("File is not a GPR file: %1").arg(capitals));

    // An archive without a radargram.
    shownMessages().clear();
    const QString empty = dir.filePath(QStringLiteral("empty.gprx"));
    // The process object is used again and still runs in the staging folder, so the plain name is
    // enough for zip to find the note.
    QVERIFY(writeAllBytes(staging.filePath(QStringLiteral("note.txt")), "x"));
    zip.start(QStringLiteral("zip"), {QStringLiteral("-0"), QStringLiteral("-q"), empty, QStringLiteral("note.txt")});
    QVERIFY(zip.waitForFinished(30000));
    CGPRFileContainer none(services(nullptr, &gprx));
    QVERIFY(!none.loadFile(empty));
    // The box names the archive and why it was refused.
    QCOMPARE(shownTexts(), QStringList{QStringLiteral("Error|File opening error\n\nFile: %1\nthe archive holds no radargram").arg(empty)});
    QCOMPARE(m_errors.last(), QStringLiteral("GPRX file extraction error: %1").arg(empty));

    // Packed by zip at its default settings (deflated), as a file manager would.
    shownMessages().clear();
    const QString deflated = dir.filePath(QStringLiteral("deflated.gprx"));
    zip.start(QStringLiteral("zip"), {QStringLiteral("-q"), deflated, QStringLiteral("pack.gpr2")});
    QVERIFY(zip.waitForFinished(30000));
    QCOMPARE(zip.exitCode(), 0);
    CGPRFileContainer packed(services(nullptr, &gprx));
    QVERIFY(packed.loadFile(deflated));
    QCOMPARE(packed.tracesPerChannel, 10);
    QCOMPARE(packed.labelText(2), QStringLiteral("pipe"));
    QVERIFY(shownMessages().isEmpty());
}

// A packing of the archive killed after its new archive was complete but before the rename: the
// archive's journal is settled before the archive is unpacked (the old archive is whole under its
// name, said so), and neither the journal nor the packing's temporary file is left beside it.
void TestSeriesContainer::archivePackingCutShortIsSettled()
{
    QTemporaryDir dir;
    QTemporaryDir staging;
    const SeriesSpec spec = withLabel(SeriesSpec());
    QVERIFY(!writeSeriesFile(staging.path(), QStringLiteral("pack.gpr2"), spec).isEmpty());
    const QString archive = dir.filePath(QStringLiteral("pack.gprx"));
    const QString packing = dir.filePath(QStringLiteral(".pack.gprx.vxtmp-Ab12Cd"));
    // The first pass packs the real radargram and then overwrites the source with 4096 bytes of
    // 'x', so the second pass packs those. The two archives differ, and only the old one can load:
    // a recovery that picked the wrong one would fail below.
    for (const QString &target : {archive, packing}) {
        QProcess zip;
        zip.setWorkingDirectory(staging.path());
        zip.start(QStringLiteral("zip"), {QStringLiteral("-0"), QStringLiteral("-q"), target, QStringLiteral("pack.gpr2")});
        QVERIFY(zip.waitForFinished(30000));
        QCOMPARE(zip.exitCode(), 0);
        QVERIFY(writeAllBytes(staging.filePath(QStringLiteral("pack.gpr2")), QByteArray(4096, 'x')));
    }
    const QByteArray before = readAllBytes(archive);
    {
        // The packing program dies here: its journal stays, its lock goes with it.
        SaveJournal journal(archive);
        // The steps follow a real replacement: begin with the size and stamp of the old archive,
        // name the new file with its stamp, then seal. The object is then destroyed without the
        // rename having taken place.
        QVERIFY2(journal.begin(SaveJournal::Kind::Replace, before.size(), FileStamp::of(archive)), qPrintable(journal.errorString()));
        QVERIFY2(journal.name(QFileInfo(packing).fileName(), FileStamp::of(packing)), qPrintable(journal.errorString()));
        QVERIFY2(journal.seal(), qPrintable(journal.errorString()));
    }
    // Makes sure there is something to settle; without a journal left on disk the load below would
    // prove nothing.
    QVERIFY(QFileInfo::exists(CompanionNames::saveJournalFileName(archive)));

    GprxArchive gprx(LogSink{[](const QString &) {}, {}});
    gprx.makeTempDir();
    CGPRFileContainer container(services(nullptr, &gprx));
    QVERIFY(container.loadFile(archive));
    QCOMPARE(container.tracesPerChannel, 10);
    QCOMPARE(readAllBytes(archive), before);
    QVERIFY(m_errors.contains(QStringLiteral("The last save of %1 did not finish; its content before that save is restored").arg(archive)));
    // The temporary file's name starts with a dot, so a listing without the Hidden filter would
    // miss it if it were left behind.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("pack.gprx")});
}

void TestSeriesContainer::memoryCheck_data()
{
    QTest::addColumn<QByteArray>("available");
    QTest::addColumn<bool>("loads");
    // 10 traces of 8 samples: a buffer of 320 bytes, 7 x 320 x 1.1 = 2464 bytes needed.
    QTest::newRow("1 kB free") << QByteArray("1") << false;
    // 2048 bytes are short of the 2464 needed and 3072 are enough, so this row and the next hold
    // the limit between them.
    QTest::newRow("2 kB free") << QByteArray("2") << false;
    QTest::newRow("3 kB free") << QByteArray("3") << true;
}

void TestSeriesContainer::memoryCheck()
{
    QFETCH(QByteArray, available);
    QFETCH(bool, loads);
    QTemporaryDir proc;
    QVERIFY(QDir(proc.path()).mkpath(QStringLiteral("self")));
    // Stands in for the system's memory figures. Swap is set to 0, so the free memory is just the
    // row's value: 3 kB gives 3072 bytes.
    QVERIFY(writeAllBytes(proc.filePath(QStringLiteral("meminfo")), "MemAvailable: " + available + " kB\nSwapFree: 0 kB\n"));
    QVERIFY(writeAllBytes(proc.filePath(QStringLiteral("self/status")), "VmSize: 0 kB\n"));
    const MemoryStatus memory(proc.path());

    QTemporaryDir dir;
    const QString path = writeSeriesFile(dir.path(), QStringLiteral("m.gpr2"), SeriesSpec());
    CGPRFileContainer container(services(&memory));
    QCOMPARE(container.loadFile(path), loads);
    // The default file has 10 traces of 8 samples at 4 bytes, 320 in all. Both figures are logged
    // whether the load goes on or not, so they are checked in all the rows.
    QVERIFY(m_debug.contains(QStringLiteral("Memory needed: 2464 (buffer size=320)")));
    QVERIFY(m_debug.contains(QStringLiteral("Memory free: %1").arg(available.toInt() * 1024)));
    QCOMPARE(shownTexts(), loads ? QStringList() : QStringList{QStringLiteral("Error|No enought memory to load file")});
    if (!loads)
        QVERIFY(m_debug.contains(QStringLiteral("No enought memory to load file: %1").arg(path)));
}

// Supplies main() with an application object. The generated code is included after it because the
// class with Q_OBJECT is defined in a source file and not in a header.
QTEST_MAIN(TestSeriesContainer)
#include "tst_seriescontainer.moc"
