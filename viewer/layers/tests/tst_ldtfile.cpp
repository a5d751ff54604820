// Layer files: the byte layout at its offsets, round trips through the layer store, the
// acquisition program's layout, and damaged or hostile files.

#include "layermodel.h"
#include "ldtfile.h"
#include "limitedchild.h"
#include "synthetichost.h"
#include "testfiles.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <cmath>

namespace {

// Offsets in this file are byte positions from the start of the layer file.
qint32 i32(const QByteArray &b, qsizetype off)
{
    return i32At(b, off);
}

double f64(const QByteArray &b, qsizetype off)
{
    return f64At(b, off);
}

// One boundary as a trace block stores it: four 4-byte integers, two doubles and two 4-byte
// integers, 40 bytes in all, which is why the tests step from record to record by 40. The number
// is 0 for the surface, 1 for the bottom and the layer's index plus 2 for a layer, so layer 0
// appears as 2.
struct Record
{
    qint32 depth, sample, colour, number;
    double epsilon, velocity;
    qint32 thickness, reserved;
};

// Picks each field out at its own offset instead of copying 40 bytes over the struct, so padding
// or field order in Record cannot affect the result. The caller must pass the offset of a whole
// record; the count that opens a trace block takes 4 bytes and has to be skipped first.
Record recordAt(const QByteArray &b, qsizetype off)
{
    return {i32(b, off), i32(b, off + 4), i32(b, off + 8), i32(b, off + 12),
            f64(b, off + 16), f64(b, off + 24), i32(b, off + 32), i32(b, off + 36)};
}

} // namespace

// Qt Test runs the private slots in the order they are declared, and a slot with a matching
// `_data` slot runs once for each of its rows. Most tests write through one LayerModel and read
// back through a second one on the same path, so what they compare has to come from the file and
// not from the memory of the writer.
class TestLdtFile : public QObject
{
    Q_OBJECT

private slots:
    void layoutAtOffsets();
    void boundariesOnOneSampleAreAllKept();
    void eachChannelUsesItsOwnTimeRange();
    void velocityInDoublePrecision();
    void zeroPermittivityGivesZeroDepths();
    void roundTrip_data();
    void roundTrip();
    void traceCountOfFileAndRadargramDiffer_data();
    void traceCountOfFileAndRadargramDiffer();
    void readsAcquisitionLayout();
    void acquisitionFileCutShort_data();
    void acquisitionFileCutShort();
    void longTextsAreCutToTheirFields();
    void unreadFileIsNeverDeleted_data();
    void unreadFileIsNeverDeleted();
    void emptyChannelDeletesItsFile();
    void unopenableFileKeepsChangedFlag();
    void fullDiskKeepsChangedFlag();
    void damagedFiles_data();
    void damagedFiles();
    void everyTruncationReadsLeniently();
    void layerNumbersAreBounded_data();
    void layerNumbersAreBounded();
    void memoryFollowsWhatTheFileHolds();
    void namedLayersWithoutPointsTakeNoMemory();
    void independentReaderAgrees_data();
    void independentReaderAgrees();

private:
    // One directory serves the whole run and is removed with the test object. The tests therefore
    // have to keep their file names apart: a companion file left by one would otherwise be picked
    // up, or deleted, by another.
    QTemporaryDir dir;
};

void TestLdtFile::layoutAtOffsets()
{
    SyntheticHost host(1, 3, 512);
    host.tall = {100, 0};
    host.shift = {10, 0};
    host.eps = 9.0f;
    LayerModel model(&host);
    model.loadCompanions(dir.filePath("none.gpr2"));
    LayerStore &store = model.layers();
    QVERIFY(store.addLayer(0));
    QVERIFY(store.addLayer(0));
    store.setLayerEpsilon(0, 0, 4.0);
    store.setLayerColor(0, 0, 0xFF112233);
    store.setLayerDescription(0, 0, "Asphalt");
    store.setLayerEpsilon(0, 1, 16.0);
    store.setLayerDescription(0, 1, "");
    // Sample numbers for traces 0, 1 and 2. Here -1 stands for no point, and 0 is given as well to
    // show that the file treats it the same way.
    setPoints(store, 0, 0, {50, -1, 0});
    setPoints(store, 0, 1, {80, 5, -1});

    const QString path = dir.filePath("profile.gpr2"); // a 12-byte name
    store.saveLDTFile(path);
    QVERIFY(!store.layersChanged());
    const QByteArray b = fileBytes(dir.filePath("profile.ldt"));

    // The header is four integers: the trace count, the highest boundary number, that number plus
    // one, and the time range. Two layers take the numbers 2 and 3, hence 3 and 4. The name
    // follows as a length byte at 16 and its text from 17, so with 12 bytes of text the first
    // trace block starts at 29.
    QCOMPARE(i32(b, 0), 3);
    QCOMPARE(i32(b, 4), 3);
    QCOMPARE(i32(b, 8), 4);
    QCOMPARE(i32(b, 12), 100);
    QCOMPARE(int(quint8(b[16])), 12);
    QCOMPARE(b.mid(17, 12), QByteArray("profile.gpr2"));

    // QCOMPARE returns from the function it stands in, which is this lambda. A mismatch marks the
    // test as failed, but the checks after the call still run, so one run can show several wrong
    // records.
    auto check = [&](qsizetype off, Record want) {
        const Record got = recordAt(b, off);
        QCOMPARE(got.depth, want.depth);
        QCOMPARE(got.sample, want.sample);
        QCOMPARE(got.colour, want.colour);
        QCOMPARE(got.number, want.number);
        QCOMPARE(got.epsilon, want.epsilon);
        QCOMPARE(got.velocity, want.velocity);
        QCOMPARE(got.thickness, want.thickness);
        QCOMPARE(got.reserved, 0);
    };
    // The bottom's depth covers the whole time range, 100 x 50 = 5000, with no signal start taken
    // off, although its sample is the last one, 511. The thickness above it is worked out from
    // sample 511 less the start instead, which is why the two do not add up to 5000.
    const Record bottom{5000, 511, 0xFF0000, 1, 9.0, 5.0, 0, 0};

    // Trace 0: surface at the signal start, both layers, bottom.
    qsizetype off = 29;
    QCOMPARE(i32(b, off), 4);
    off += 4;
    check(off, {0, 10, 0xFF0000, 0, 9.0, 5.0, 390, 0});
    // The thickness is the difference of two depths that were both cut to integers at this
    // record's own velocity. From sample 50 to 80 at 7.5 that is 1025 - 585 = 440, while the plain
    // product 30 / 512 x 7500 would give 439. The colour 0xFF112233 is stored as 0x332211, with
    // red and blue exchanged and the top byte dropped.
    check(off + 40, {585, 50, 0x332211, 2, 4.0, 7.5, 440, 0});
    // Down to sample 511 at velocity 3.75 the depth is 501 / 512 x 3750, cut to 3669; less this
    // record's 512 that leaves 3157.
    check(off + 80, {512, 80, 0xFF0000, 3, 16.0, 3.75, 3157, 0});
    check(off + 120, bottom);
    off += 160;
    // Trace 1: a boundary above the signal start comes first with a negative depth.
    QCOMPARE(i32(b, off), 3);
    off += 4;
    // (5 - 10) / 512 x 3750 is -36.6 and becomes -36, because the cut is toward zero and not
    // downward. The surface that follows has depth 0, so the thickness is 36.
    check(off, {-36, 5, 0xFF0000, 3, 16.0, 3.75, 36, 0});
    check(off + 40, {0, 10, 0xFF0000, 0, 9.0, 5.0, 4892, 0});
    check(off + 80, bottom);
    off += 120;
    // Trace 2: points of -1 and 0 are not written.
    QCOMPARE(i32(b, off), 2);
    off += 4;
    check(off, {0, 10, 0xFF0000, 0, 9.0, 5.0, 4892, 0});
    check(off + 40, bottom);
    off += 80;
    // Trailer: no pairs, then the names of surface, bottom and the two layers.
    QCOMPARE(i32(b, off), 0);
    off += 4;
    // Names are listed by boundary number, so the two for surface and bottom come before those of
    // the layers. Each is an integer 1, a length byte and the text. The empty description is
    // written with length 0, yet it reads back as a single space, as the end of this test shows.
    const QList<QByteArray> names = {" ", " ", "Asphalt", ""};
    for (const QByteArray &name : names) {
        QCOMPARE(i32(b, off), 1);
        QCOMPARE(int(quint8(b[off + 4])), int(name.size()));
        QCOMPARE(b.mid(off + 5, name.size()), name);
        off += 5 + name.size();
    }
    // Reaching exactly the end of the file proves that nothing follows the last name.
    QCOMPARE(b.size(), off);

    // Read back: every point, above the signal start too; colours lose their top byte.
    LayerModel again(&host);
    again.loadCompanions(path);
    const LayerStore &read = again.layers();
    QCOMPARE(read.layerCount(0), 2);
    QVERIFY(read.layersFromFile());
    QCOMPARE(read.layer(0, 0)->points, QVector<qint32>({50, -1, -1}));
    QCOMPARE(read.layer(0, 1)->points, QVector<qint32>({80, 5, -1}));
    QCOMPARE(read.layerEpsilon(0, 0), 4.0);
    QCOMPARE(read.layerEpsilon(0, 1), 16.0);
    QCOMPARE(read.layerColor(0, 0), 0x00112233u);
    QCOMPARE(read.layerColor(0, 1), 0x000000FFu);
    QCOMPARE(read.layerDescription(0, 0), QString("Asphalt"));
    QCOMPARE(read.layerDescription(0, 1), QString(" "));
    QVERIFY(host.errors.isEmpty());
}

// Gives two layers the same sample as the signal start and puts the third above them. Sorting by
// sample alone would leave the order of the three equal entries open, and dropping equal samples
// would lose a layer, so the file must hold all five boundaries in one fixed order.
void TestLdtFile::boundariesOnOneSampleAreAllKept()
{
    SyntheticHost host(1, 1, 256);
    host.shift = {60, 0};
    LayerModel model(&host);
    model.loadCompanions(QString());
    LayerStore &store = model.layers();
    for (int i = 0; i < 3; ++i)
        QVERIFY(store.addLayer(0));
    setPoints(store, 0, 0, {60});
    setPoints(store, 0, 1, {60});
    setPoints(store, 0, 2, {30});
    const QString path = dir.filePath("ties.gpr2");
    store.saveLDTFile(path);
    const QByteArray b = fileBytes(dir.filePath("ties.ldt"));
    // The offset of the only trace block's record count, after the 17 fixed header bytes and the
    // name. The records themselves start 4 bytes later.
    const qsizetype first = 17 + QByteArray("ties.gpr2").size();
    QCOMPARE(i32(b, first), 5);
    // By sample; on one sample the later layer first and the surface last.
    QList<QPair<int, int>> order;
    for (int r = 0; r < 5; ++r) {
        const Record rec = recordAt(b, first + 4 + 40 * r);
        order << qMakePair(rec.sample, rec.number);
    }
    QCOMPARE(order, (QList<QPair<int, int>>{{30, 4}, {60, 3}, {60, 2}, {60, 0}, {255, 1}}));
    // Tied entries share the next deeper boundary (the trace end here).
    QCOMPARE(recordAt(b, first + 4 + 40).thickness, recordAt(b, first + 4 + 80).thickness);

    LayerModel again(&host);
    again.loadCompanions(path);
    QCOMPARE(again.layers().layerPoint(0, 0, 0), 60);
    QCOMPARE(again.layers().layerPoint(0, 0, 1), 60);
    QCOMPARE(again.layers().layerPoint(0, 0, 2), 30);
}

// The channels have equal layers but time ranges of 50 and 25, so using the first channel's range
// for both would double every depth checked in the second file. The added layers are given no
// permittivity of their own; the expected depths hold because they start with the radargram's
// value 4, a velocity of 7.5.
void TestLdtFile::eachChannelUsesItsOwnTimeRange()
{
    SyntheticHost host(2, 2, 100);
    host.tall = {50, 25};
    host.eps = 4.0f;
    LayerModel model(&host);
    model.loadCompanions(QString());
    LayerStore &store = model.layers();
    QVERIFY(store.addLayer(0));
    QVERIFY(store.addLayer(1));
    setPoints(store, 0, 0, {40, 40});
    setPoints(store, 1, 0, {40, 40});
    const QString path = dir.filePath("two.gpr2");
    store.saveLDTFile(path);
    // With two channels each one gets its own file, numbered from 1, while the name in both
    // headers stays that of the radargram.
    const QByteArray first = fileBytes(dir.filePath("two_1.ldt"));
    const QByteArray second = fileBytes(dir.filePath("two_2.ldt"));
    QCOMPARE(i32(first, 12), 50);
    QCOMPARE(i32(second, 12), 25);
    // Offset of the first record, the surface. The layer comes 40 bytes later and the bottom 80,
    // since both layers lie below the surface.
    const qsizetype rec = 17 + QByteArray("two.gpr2").size() + 4;
    // Layer at 40 of 100 samples, v = 7.5: 0.4 x T x 75 mm.
    QCOMPARE(recordAt(first, rec + 40).depth, 1500);
    QCOMPARE(recordAt(second, rec + 40).depth, 750);
    QCOMPARE(recordAt(first, rec + 80).depth, 3750);  // bottom
    QCOMPARE(recordAt(second, rec + 80).depth, 1875);
}

// The permittivity is a float, and it has to be widened to double before the square root is taken.
// QCOMPARE on doubles accepts only a relative difference of about 1e-12, far less than a float
// rounding, so a velocity computed in float would fail. Checking first that the two precisions
// differ for 7.3 makes sure the test can tell them apart.
void TestLdtFile::velocityInDoublePrecision()
{
    SyntheticHost host(1, 1, 64);
    host.eps = 7.3f;
    LayerModel model(&host);
    model.loadCompanions(QString());
    QVERIFY(model.layers().addLayer(0));
    model.layers().saveLDTFile(dir.filePath("vel.gpr2"));
    const QByteArray b = fileBytes(dir.filePath("vel.ldt"));
    const qsizetype rec = 17 + QByteArray("vel.gpr2").size() + 4;
    const double eps = double(7.3f);
    const double expected = 15.0 / std::sqrt(eps);
    QVERIFY(expected != double(15.0f / std::sqrt(7.3f))); // the two precisions differ here
    QCOMPARE(f64(b, rec + 16), eps);
    QCOMPARE(f64(b, rec + 24), expected); // surface
    // The added layer has no point and so leaves no record: the bottom follows the surface
    // directly, 40 bytes on.
    QCOMPARE(f64(b, rec + 40 + 24), expected); // bottom
}

void TestLdtFile::zeroPermittivityGivesZeroDepths()
{
    // A radargram without a permittivity: the velocity is infinite, the depths are written as 0
    // rather than as whatever an out-of-range conversion would give.
    SyntheticHost host(1, 1, 64);
    host.eps = 0.0f;
    host.tall = {100, 0};
    LayerModel model(&host);
    model.loadCompanions(QString());
    QVERIFY(model.layers().addLayer(0));
    model.layers().setLayerPoint(0, 0, 0, 30);
    model.layers().saveLDTFile(dir.filePath("zero.gpr2"));
    const QByteArray b = fileBytes(dir.filePath("zero.ldt"));
    const qsizetype rec = 17 + QByteArray("zero.gpr2").size() + 4;
    // The three records are surface, layer and bottom. The layer's position survives the zero
    // depths because a load takes it from the sample field and does not work it back from the
    // depth.
    for (int r = 0; r < 3; ++r) {
        QCOMPARE(recordAt(b, rec + 40 * r).depth, 0);
        QCOMPARE(recordAt(b, rec + 40 * r).thickness, 0);
    }
    LayerModel again(&host);
    again.loadCompanions(dir.filePath("zero.gpr2"));
    QCOMPARE(again.layers().layerPoint(0, 0, 0), 30);
}

// Each value streamed into a row must match its column in order and in exact type. A shift of -1
// stands for a radargram without a signal start, which is a different case from a start at sample
// 0.
void TestLdtFile::roundTrip_data()
{
    QTest::addColumn<int>("channels");
    QTest::addColumn<int>("shift");
    QTest::addColumn<int>("layers");
    QTest::addColumn<int>("traces");

    QTest::newRow("one channel, no signal start") << 1 << -1 << 3 << 40;
    QTest::newRow("one channel, start at 0") << 1 << 0 << 1 << 40;
    QTest::newRow("one channel, start deep") << 1 << 100 << 4 << 40;
    QTest::newRow("two channels") << 2 << 20 << 2 << 40;
    QTest::newRow("thirteen layers") << 1 << 5 << 13 << 40;
    // About 7 MB a file: the reader moves its window several times, with records across its edges.
    QTest::newRow("two channels, files of megabytes") << 2 << 20 << 4 << 30000;
}

// Every property of a layer goes out and back for each channel. The values depend on the channel,
// layer and trace together, so swapped channels, shifted layers or traces out of step cannot
// compare equal by chance.
void TestLdtFile::roundTrip()
{
    QFETCH(int, channels);
    QFETCH(int, shift);
    QFETCH(int, layers);
    QFETCH(int, traces);
    const int samples = 200;
    SyntheticHost host(channels, traces, samples);
    host.shift = {shift, shift};
    host.tall = {80, 40};
    LayerModel model(&host);
    model.loadCompanions(QString());
    LayerStore &store = model.layers();
    for (int c = 0; c < channels; ++c) {
        for (int i = 0; i < layers; ++i) {
            QVERIFY(store.addLayer(c));
            store.setLayerEpsilon(c, i, 3.0 + 0.25 * i + c);
            store.setLayerColor(c, i, 0xFF000000u | quint32(0x10203 * (i + 1) + c));
            store.setLayerDescription(c, i, i % 2 ? QString() : QStringLiteral("Слой %1").arg(i));
            for (int t = 0; t < traces; ++t) {
                // Points everywhere in 1 .. samples - 1, above the signal start too, and gaps.
                const int p = (t * 7 + i * 13 + c * 3) % (samples + 10) - 5;
                store.setLayerPoint(c, t, i, p >= 1 && p < samples ? p : -1);
            }
        }
    }
    const QString path =
        dir.filePath(QStringLiteral("round%1%2%3_%4.gpr2").arg(channels).arg(shift + 1).arg(layers).arg(traces));
    store.saveLDTFile(path);

    LayerModel again(&host);
    again.loadCompanions(path);
    for (int c = 0; c < channels; ++c) {
        QCOMPARE(again.layers().layerCount(c), layers);
        for (int i = 0; i < layers; ++i) {
            QCOMPARE(again.layers().layer(c, i)->points, store.layer(c, i)->points);
            QCOMPARE(again.layers().layerEpsilon(c, i), store.layerEpsilon(c, i));
            // The file has no room for the top byte of a colour, so the opaque 0xFF set above is
            // gone after the load and must be masked off before comparing.
            QCOMPARE(again.layers().layerColor(c, i), store.layerColor(c, i) & 0x00FFFFFFu);
            const QString want = store.layerDescription(c, i).isEmpty() ? QStringLiteral(" ")
                                                                         : store.layerDescription(c, i);
            QCOMPARE(again.layers().layerDescription(c, i), want);
        }
    }
    QVERIFY2(host.errors.isEmpty(), qPrintable(host.errors.join('\n')));
}

void TestLdtFile::traceCountOfFileAndRadargramDiffer_data()
{
    QTest::addColumn<int>("readTraces");
    QTest::newRow("fewer traces") << 800;
    QTest::newRow("more traces") << 1200;
}

// A file of 1000 traces is loaded for 800 and for 1200. Points past the shorter end are left out,
// and traces the file does not cover get -1. A different count alone does not make a file damaged,
// so no error may be logged.
void TestLdtFile::traceCountOfFileAndRadargramDiffer()
{
    QFETCH(int, readTraces);
    SyntheticHost writer(1, 1000, 300);
    LayerModel model(&writer);
    model.loadCompanions(QString());
    QVERIFY(model.layers().addLayer(0));
    QVERIFY(model.layers().addLayer(0));
    model.layers().setLayerDescription(0, 0, "top");
    model.layers().setLayerDescription(0, 1, "base");
    for (int t = 0; t < 1000; ++t) {
        model.layers().setLayerPoint(0, t, 0, 10 + t % 50);
        model.layers().setLayerPoint(0, t, 1, 100 + t % 90);
    }
    const QString path = dir.filePath(QStringLiteral("count%1.gpr2").arg(readTraces));
    model.layers().saveLDTFile(path);

    SyntheticHost reader(1, readTraces, 300);
    LayerModel again(&reader);
    again.loadCompanions(path);
    QCOMPARE(again.layers().layerCount(0), 2);
    for (int t = 0; t < readTraces; ++t) {
        QCOMPARE(again.layers().layerPoint(0, t, 0), t < 1000 ? 10 + t % 50 : -1);
        QCOMPARE(again.layers().layerPoint(0, t, 1), t < 1000 ? 100 + t % 90 : -1);
    }
    // The names stand after the last trace block. With 800 traces to fill, the reader must still
    // pass over the remaining 200 blocks of 164 bytes before it can find them, and stopping early
    // would lose these texts.
    QCOMPARE(again.layers().layerDescription(0, 0), QString("top"));
    QCOMPARE(again.layers().layerDescription(0, 1), QString("base"));
    QVERIFY(reader.errors.isEmpty());
}

// This layout differs from what the store itself writes: the name may exceed 127 bytes, and a
// layer without a point still has its record, with sample 0. Boundary numbers 2 and 3 must become
// layers 0 and 1, and each takes the name with its own number, so layer 0 is called "Layer 2".
void TestLdtFile::readsAcquisitionLayout()
{
    // As the acquisition program records it: fixed header words 3 and 4, a Latin-1 name whose
    // length byte is kept to 8 bits, four 40-byte segments per trace, the names "Layer 0" to
    // "Layer 3". Its first traces carry placeholders (sample 0) until the tracker has a point.
    const QByteArray name = QByteArray(200, 'n') + ".gpr2";
    const int traces = 4, samples = 256, tall = 40;
    const double eps = 9.0, vel = 5.0;
    const int D = 2000;
    Bytes f;
    f.i32(traces).i32(3).i32(4).i32(tall).i8(quint8(name.size())).raw(name);
    const int s1[traces] = {0, 0, 60, 61};
    const int s2[traces] = {0, 0, 120, 118};
    for (int t = 0; t < traces; ++t) {
        // These depths are simply ten per sample. The points expected below come from the sample
        // fields alone.
        const int d1 = s1[t] ? s1[t] * 10 : 0, d2 = s2[t] ? s2[t] * 10 : 0;
        f.i32(4)
            .record(0, 1, 0xFF0000, 0, eps, vel, D)
            .record(d1, s1[t], 0x00FF00, 2, eps, vel, d2 - d1)
            .record(d2, s2[t], 0x00FFFF, 3, eps, vel, D - d2)
            .record(D, samples - 1, 0xFF0000, 1, eps, vel, 0);
    }
    f.i32(0);
    for (int i = 0; i < 4; ++i) {
        const QByteArray n = QStringLiteral("Layer %1").arg(i).toLatin1();
        f.i32(1).i8(quint8(n.size())).raw(n);
    }
    const QString path = dir.filePath("scan.gpr2");
    writeBytes(dir.filePath("scan.ldt"), f.b);

    SyntheticHost host(1, traces, samples);
    LayerModel model(&host);
    model.loadCompanions(path);
    const LayerStore &store = model.layers();
    QCOMPARE(store.layerCount(0), 2);
    QCOMPARE(store.layer(0, 0)->points, QVector<qint32>({-1, -1, 60, 61}));
    QCOMPARE(store.layer(0, 1)->points, QVector<qint32>({-1, -1, 120, 118}));
    QCOMPARE(store.layerDescription(0, 0), QString("Layer 2"));
    QCOMPARE(store.layerDescription(0, 1), QString("Layer 3"));
    QCOMPARE(store.layerColor(0, 0), 0x0000FF00u);
    // Stored as 0x00FFFF with red and blue exchanged, this reads back as 0x00FFFF00.
    QCOMPARE(store.layerColor(0, 1), 0x00FFFF00u);
    QCOMPARE(store.layerEpsilon(0, 0), 9.0);
    QVERIFY2(host.errors.isEmpty(), qPrintable(host.errors.join('\n')));
}

void TestLdtFile::acquisitionFileCutShort_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QVector<qint32>>("firstLayer");
    QTest::addColumn<int>("restored");

    // As the acquisition program leaves a file it never closed: the header with a count of 0,
    // then a block per trace, the last perhaps in part, and no names.
    const auto file = [](int blocks, int partBytes) {
        Bytes f;
        f.i32(0).i32(3).i32(4).i32(40).i8(6).raw("x.gpr2");
        Bytes b;
        for (int t = 0; t < blocks + (partBytes > 0 ? 1 : 0); ++t) {
            b.i32(4)
                .record(0, 1, 0xFF0000, 0, 9.0, 5.0, 2000)
                .record(600, 60 + t, 0x00FF00, 2, 9.0, 5.0, 600)
                .record(1200, 120, 0x00FFFF, 3, 9.0, 5.0, 800)
                .record(2000, 255, 0xFF0000, 1, 9.0, 5.0, 0);
        }
        // The blocks are made whole and cut afterwards, so a part ends wherever the byte count
        // falls, even in the middle of a record.
        return f.raw(b.b.left(blocks * 164 + partBytes)).b;
    };
    QTest::newRow("whole blocks") << file(3, 0) << QVector<qint32>{60, 61, 62, -1} << 3;
    // 100 bytes hold the count, the surface and the complete record of the first layer with sample
    // 63. The fourth trace must still read as -1, because a block counts only when all of it is
    // there.
    QTest::newRow("a block in part after them") << file(3, 100) << QVector<qint32>{60, 61, 62, -1} << 3;
    QTest::newRow("its first block in part") << file(0, 30) << QVector<qint32>{} << 0;
    QTest::newRow("its header only") << file(0, 0) << QVector<qint32>{} << 0;
    // Zeros where a power loss left blocks the system had not yet written.
    QTest::newRow("zeros after two blocks") << file(2, 0) + QByteArray(164, '\0') << QVector<qint32>{60, 61, -1, -1} << 2;
    // Nothing of it on the disk: its length reached the disk before its data, or not even that.
    QTest::newRow("zeros only") << QByteArray(file(2, 0).size(), '\0') << QVector<qint32>{} << 0;
    QTest::newRow("no byte") << QByteArray() << QVector<qint32>{} << 0;
    // The count of restored blocks is that of the file, 6, although only the first 4 have a trace
    // to go to.
    QTest::newRow("more blocks than the radargram has traces") << file(6, 0) << QVector<qint32>{60, 61, 62, 63} << 6;
}

// A trace count of 0 in the header marks a recording that was not closed, and its whole blocks are
// used. Unlike damage, this is only logged and the user is not told. When something was restored
// the store is marked changed, so that the next save replaces the file with a complete one.
void TestLdtFile::acquisitionFileCutShort()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QVector<qint32>, firstLayer);
    QFETCH(int, restored);

    const QString tag = QString::fromLatin1(QTest::currentDataTag()).remove(QLatin1Char(' '));
    const QString path = dir.filePath(QStringLiteral("cut%1.gpr2").arg(tag));
    const QString ldt = dir.filePath(QStringLiteral("cut%1.ldt").arg(tag));
    writeBytes(ldt, bytes);
    SyntheticHost host(1, 4, 256);
    LayerModel model(&host);
    model.loadCompanions(path);
    LayerStore &store = model.layers();
    // Every whole block is the layers of a trace: nothing is damaged, and the file is named.
    QVERIFY2(host.told.isEmpty(), qPrintable(host.told.join('\n')));
    QCOMPARE(host.errors,
             QStringList{QStringLiteral("%1 is a layer file that was cut short with its recording (its header counts no trace): "
                                        "restored from its %2 whole trace blocks")
                             .arg(ldt)
                             .arg(restored)});
    QCOMPARE(store.layerCount(0), firstLayer.isEmpty() ? 0 : 2);
    for (int t = 0; t < firstLayer.size(); ++t)
        QCOMPARE(store.layerPoint(0, t, 0), firstLayer.at(t));
    // What it holds is a change: a save writes the file whole with its count.
    QCOMPARE(store.layersChanged(), restored > 0);
    QVERIFY(model.saveCompanions(path, false));
    // With nothing restored there is no change to save. The file must keep its bytes, and not be
    // rewritten or deleted for holding no layer.
    if (restored == 0) {
        QCOMPARE(fileBytes(ldt), bytes);
        return;
    }
    // Reads the saved file without the model to see its own state. It has 4 blocks, one for each
    // trace of the radargram, both where the cut file had fewer and where it had 6, and it is no
    // longer taken for a cut one.
    LdtFile::Contents contents;
    QCOMPARE(LdtFile::read(ldt, 4, 256, &contents, nullptr), LdtFile::ReadResult::Ok);
    QCOMPARE(contents.traceBlocks, 4);
    QVERIFY(!contents.cutShort);
    QCOMPARE(contents.layers.size(), 2);
    QCOMPARE(contents.layers[0].points, firstLayer);
}

// Both texts have a single length byte, but the limits differ: 127 bytes for the file name and 255
// for a description. Of the 155-byte name only the first 127 letters are kept, without the suffix.
// Length byte and text must be cut together, or everything after them would be read from the wrong
// place.
void TestLdtFile::longTextsAreCutToTheirFields()
{
    SyntheticHost host(1, 2, 100);
    LayerModel model(&host);
    model.loadCompanions(QString());
    QVERIFY(model.layers().addLayer(0));
    QVERIFY(model.layers().addLayer(0));
    const QString longText = QString(300, QChar(0x0416)); // Ж: one byte each in the 8-bit code page
    model.layers().setLayerDescription(0, 0, longText);
    model.layers().setLayerDescription(0, 1, "after");
    model.layers().setLayerPoint(0, 1, 1, 42);
    const QString base = QString(150, 'r');
    const QString path = dir.filePath(base + ".gpr2");
    model.layers().saveLDTFile(path);
    const QByteArray b = fileBytes(dir.filePath(base + ".ldt"));
    QCOMPARE(int(qint8(b[16])), 127);
    QCOMPARE(b.mid(17, 127), QByteArray(127, 'r'));

    LayerModel again(&host);
    again.loadCompanions(path);
    QCOMPARE(again.layers().layerDescription(0, 0), longText.left(255));
    // The second name and its point are found only if the cut text before them took exactly the
    // length it announces.
    QCOMPARE(again.layers().layerDescription(0, 1), QString("after"));
    QCOMPARE(again.layers().layerPoint(0, 1, 1), 42);
    QVERIFY(host.errors.isEmpty());
}

void TestLdtFile::unreadFileIsNeverDeleted_data()
{
    QTest::addColumn<QString>("extension");
    QTest::addColumn<bool>("link");
    QTest::newRow("layers, incorrect layer count") << "ldt" << false;
    QTest::newRow("layers, a link") << "ldt" << true;
    QTest::newRow("areas, a link") << "ard" << true;
}

// A save normally deletes the file of a channel that has no layers. A file that could not be read
// also leaves its channel empty, and deleting it then would destroy content the program has not
// seen. The test covers both kinds of save: with the channel still empty, and with new content in
// it.
void TestLdtFile::unreadFileIsNeverDeleted()
{
    // The first channel's file cannot be read; the second channel's is intact. Each is loaded on
    // its own, and the one that was not read stays as it is through every save.
    QFETCH(QString, extension);
    QFETCH(bool, link);
    const bool layers = extension == QLatin1String("ldt");
    const QString stem = QStringLiteral("unread-%1-%2").arg(extension).arg(link);
    const QString path = dir.filePath(stem + QStringLiteral(".gpr2"));
    const QString first = dir.filePath(stem + QStringLiteral("_1.") + extension);
    const QString second = dir.filePath(stem + QStringLiteral("_2.") + extension);
    SyntheticHost host(2, 2, 100);
    {
        LayerModel model(&host);
        model.loadCompanions(QString());
        if (layers) {
            QVERIFY(model.layers().addLayer(1));
            model.layers().setLayerPoint(1, 0, 0, 40);
        } else {
            model.areas().addArea(1, {QPoint(0, 5), QPoint(1, 5), QPoint(1, 9)}, 0, 0, QStringLiteral("a"));
        }
        QVERIFY(model.saveCompanions(path, true));
    }
    QVERIFY(QFile::exists(second));
    // A bare 17-byte header whose highest boundary number is 1. Numbers 0 and 1 belong to surface
    // and bottom, so a file has to reach at least 2, and this one is refused as a whole.
    const QByteArray bad = Bytes().i32(2).i32(1).i32(2).i32(50).i8(0).b;
    const QString target = dir.filePath(stem + QStringLiteral("-target"));
    if (link) {
        writeBytes(target, "not ours");
        QVERIFY(QFile::link(target, first));
    } else {
        writeBytes(first, bad);
    }
    // For a link both halves matter: it must still be a link, not replaced by a regular file, and
    // the file it points to must be unchanged.
    auto firstIsKept = [&] {
        return link ? QFileInfo(first).isSymLink() && fileBytes(target) == "not ours" : fileBytes(first) == bad;
    };

    LayerModel again(&host);
    again.loadCompanions(path);
    QCOMPARE(host.errors.size(), 1);
    QCOMPARE(host.errors.first(), link ? QStringLiteral("Cannot open %1 file for read: %2").arg(layers ? "LDT" : "RA", first)
                                      : QStringLiteral("Incorrect number of layers: 1"));
    if (layers) {
        QCOMPARE(again.layers().layerCount(0), 0);
        QCOMPARE(again.layers().layerCount(1), 1);
        QCOMPARE(again.layers().layerPoint(1, 0, 0), 40);
    } else {
        QCOMPARE(again.areas().areaCount(0), 0);
        QCOMPARE(again.areas().areaCount(1), 1);
    }

    // Saving what was read leaves the unread file.
    host.errors.clear();
    // The save succeeds, since nothing of the first channel is waiting to be written, and the
    // unread file is no reason for an error.
    QVERIFY(again.saveCompanions(path, true));
    QVERIFY(firstIsKept());
    QVERIFY(QFile::exists(second));
    QVERIFY(host.errors.isEmpty());

    // Content for the first channel is not written over it: the save says it failed.
    if (layers)
        QVERIFY(again.layers().addLayer(0));
    else
        again.areas().addArea(0, {QPoint(0, 1), QPoint(1, 1), QPoint(1, 3)}, 0, 0, QStringLiteral("b"));
    // Now the channel has content with nowhere to go. The save has to report failure and keep the
    // changed flag, so that the new layer or area is not taken for saved.
    QVERIFY(!again.saveCompanions(path, true));
    QVERIFY(firstIsKept());
    QVERIFY(QFile::exists(second));
    QCOMPARE(host.errors, QStringList(QStringLiteral("%1 file was not read and is not overwritten: %2")
                                          .arg(layers ? "LDT" : "RA", first)));
    QVERIFY(layers ? again.layers().layersChanged() : again.areas().areasChanged());
}

// A channel without layers must not keep an old file, or its former layers would come back with
// the next load. The first save removes the file of the empty channel while writing the other;
// once the second channel loses its layer, its file goes too.
void TestLdtFile::emptyChannelDeletesItsFile()
{
    SyntheticHost host(2, 2, 100);
    LayerModel model(&host);
    model.loadCompanions(QString());
    QVERIFY(model.layers().addLayer(1));
    const QString path = dir.filePath("del.gpr2");
    writeBytes(dir.filePath("del_1.ldt"), "old");
    model.layers().saveLDTFile(path);
    QVERIFY(!QFile::exists(dir.filePath("del_1.ldt")));
    QVERIFY(QFile::exists(dir.filePath("del_2.ldt")));
    model.layers().removeLayer(1, 0);
    model.layers().saveLDTFile(path);
    QVERIFY(!QFile::exists(dir.filePath("del_2.ldt")));

    // A radargram named without a suffix keeps its layers beside it under its whole name and a
    // dot, apart from those of "nosuffix.gpr2".
    QVERIFY(model.layers().addLayer(0));
    model.layers().saveLDTFile(dir.filePath("nosuffix"));
    QVERIFY(QFile::exists(dir.filePath("nosuffix._1.ldt")));
    QVERIFY(!QFile::exists(dir.filePath("nosuffix_1.ldt")));
    QVERIFY(host.errors.isEmpty());
}

// The folder does not exist, so the file cannot be created. The flag must stay set, because
// clearing it would let the layers be lost without a later save trying again.
void TestLdtFile::unopenableFileKeepsChangedFlag()
{
    SyntheticHost host(1, 2, 100);
    LayerModel model(&host);
    model.loadCompanions(QString());
    QVERIFY(model.layers().addLayer(0));
    const QString path = dir.filePath("missing-folder/x.gpr2");
    model.layers().saveLDTFile(path);
    QVERIFY(model.layers().layersChanged());
    QCOMPARE(host.errors,
             QStringList(QStringLiteral("Cannot open LDT file for write: %1").arg(dir.filePath("missing-folder/x.ldt"))));
}

void TestLdtFile::fullDiskKeepsChangedFlag()
{
    // The disk fills while the layer and area files are written (a file-size limit in a child
    // process): both stay marked changed, each failure is logged and the old files stay whole.
    writeBytes(dir.filePath("full-disk.ldt"), "old layers");
    writeBytes(dir.filePath("full-disk.ard"), "old areas");
    const QString report = dir.filePath("report");
    // The limit applies to the child process alone, so the test run can still write files. The
    // child's checks could not reach this process either, so it puts its log and both flags into a
    // short report file, which the parent examines.
    const ChildEnd end = runWithFileSizeLimit(4096, AtSizeLimit::WriteFails, [&] {
        // 2000 traces with surface and bottom take 2000 x 84 = 168,000 bytes, far past the 4096
        // allowed, so the write fails partway through the layer file.
        SyntheticHost host(1, 2000, 100);
        LayerModel model(&host);
        model.loadCompanions(QString());
        model.layers().addLayer(0);
        QList<QPoint> outline;
        for (int k = 0; k < 1000; ++k)
            outline.append(QPoint(k, k % 9));
        model.areas().addArea(0, outline, 0, 0, "long");
        // A failed layer file must not stop the area file from being tried: the report has to
        // contain an error for each, layers first.
        model.saveCompanions(dir.filePath("full-disk.gpr2"));
        QStringList lines = host.errors;
        lines << QString::number(model.layers().layersChanged()) + QString::number(model.areas().areasChanged());
        QFile out(report);
        return out.open(QIODevice::WriteOnly) && out.write(lines.join('\n').toUtf8()) > 0;
    });
    QVERIFY(end.exited);
    QCOMPARE(end.code, 0);
    // Two error lines and one line with both flags as digits, so "11" means layers and areas are
    // still marked changed. Only the start of each error is compared, as its end is not fixed
    // here.
    const QStringList lines = QString::fromUtf8(fileBytes(report)).split('\n');
    QCOMPARE(lines.size(), 3);
    QVERIFY2(lines[0].startsWith("Cannot write LDT file: " + dir.filePath("full-disk.ldt")), qPrintable(lines[0]));
    QVERIFY2(lines[1].startsWith("Cannot write RA file: " + dir.filePath("full-disk.ard")), qPrintable(lines[1]));
    QCOMPARE(lines[2], QStringLiteral("11"));
    // The old contents survive a write that failed midway. Writing straight over the old file
    // would have left it cut off.
    QCOMPARE(fileBytes(dir.filePath("full-disk.ldt")), QByteArray("old layers"));
    QCOMPARE(fileBytes(dir.filePath("full-disk.ard")), QByteArray("old areas"));
}

void TestLdtFile::damagedFiles_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("layers");
    QTest::addColumn<QVector<qint32>>("firstLayer");
    QTest::addColumn<bool>("damaged");

    auto header = [](qint32 traces, qint32 last) {
        Bytes b;
        // The third word is the second plus one. The sum is made unsigned because one row passes
        // 2^31 - 1, where a signed addition would overflow, which is undefined in C++.
        b.i32(traces).i32(last).i32(qint32(quint32(last) + 1)).i32(50).i8(1).raw("x");
        return b;
    };
    auto names = [](Bytes b, int count) {
        for (int i = 0; i < count; ++i)
            b.i32(1).i8(1).raw(i < 2 ? " " : "L");
        return b;
    };
    // A block with one layer point and the bottom but no surface: 4 + 2 x 40 = 84 bytes. The
    // "intact" row shows that a missing surface is not damage.
    auto block = [](Bytes b, qint32 sample) {
        return b.i32(2).record(100, sample, 0xFF, 2, 4.0, 7.5, 10).record(500, 99, 0xFF0000, 1, 4.0, 7.5, 0);
    };

    // Two trace blocks with a point of layer 0 each, the extra pairs count and the name entries.
    auto file = [&](qint32 traces, qint32 last, qint32 s0, qint32 s1, qint32 pairs, int nameCount) {
        Bytes b = block(block(header(traces, last), s0), s1);
        b.i32(pairs);
        return names(b, nameCount).b;
    };
    const int headerBytes = 18, blockBytes = 84;

    QTest::newRow("intact") << file(2, 2, 30, 31, 0, 3) << 1 << QVector<qint32>{30, 31} << false;
    // 100 is the first sample past the end and -7 lies before the start. Both become -1 without
    // counting as damage, and the layer stays, though it has no point left.
    QTest::newRow("samples outside the trace") // the sample count is 100
        << file(2, 2, 100, -7, 0, 3) << 1 << QVector<qint32>{-1, -1} << false;
    QTest::newRow("huge record count")
        << Bytes().raw(header(2, 2).b).i32(0x7FFFFFFF).record(100, 30, 0xFF, 2, 4.0, 7.5, 10).b << 1
        << QVector<qint32>{30, -1} << true;
    QByteArray negative = file(2, 2, 30, 31, 0, 3);
    // The whole first block gives way to a bare count of -5. The reader takes it as a block
    // without records and goes on right after it, so trace 1 still finds its 31.
    negative.replace(headerBytes, blockBytes, Bytes().i32(-5).b);
    QTest::newRow("negative record count") << negative << 1 << QVector<qint32>{-1, 31} << true;
    // Only the first block is left of the 2^31 - 1 announced. The count must bound neither a loop
    // nor an allocation by itself; what is there is read and the rest reported.
    QTest::newRow("huge trace count") << file(0x7FFFFFFF, 2, 30, 31, 0, 3).left(headerBytes + blockBytes) << 1
                                      << QVector<qint32>{30, -1} << true;
    QTest::newRow("huge layer count, no trailer")
        << file(2, 0x7FFFFFFF, 30, 31, 0, 0).chopped(4) << 1 << QVector<qint32>{30, 31} << true;
    // The header promises boundary numbers up to 1000, but just three names follow. The one layer
    // with points is kept, and no empty ones are made up for the others.
    QTest::newRow("layer count beyond the names")
        << file(2, 1000, 30, 31, 0, 3) << 1 << QVector<qint32>{30, 31} << true;
    QTest::newRow("huge pair count") << file(2, 2, 30, 31, 0x7FFFFFFF, 3) << 1 << QVector<qint32>{30, 31} << true;
    QTest::newRow("name runs past the end") << Bytes().raw(file(2, 2, 30, 31, 0, 2)).i32(1).i8(255).raw("cut").b
                                            << 1 << QVector<qint32>{30, 31} << true;
    QTest::newRow("header only") << header(2, 2).b.left(20) << 0 << QVector<qint32>{} << true;
}

// Each row expects the readable part to be kept and the rest to be reported twice, in the log and
// once to the user. Intact input must produce neither.
void TestLdtFile::damagedFiles()
{
    QFETCH(QByteArray, bytes);
    QFETCH(int, layers);
    QFETCH(QVector<qint32>, firstLayer);
    QFETCH(bool, damaged);

    const QString path = dir.filePath(QStringLiteral("damaged%1.gpr2").arg(QTest::currentDataTag()).remove(' '));
    const QString ldt = dir.filePath(QStringLiteral("damaged%1.ldt").arg(QTest::currentDataTag()).remove(' '));
    writeBytes(ldt, bytes);
    SyntheticHost host(1, 2, 100);
    LayerModel model(&host);
    model.loadCompanions(path);
    const LayerStore &store = model.layers();
    QCOMPARE(store.layerCount(0), layers);
    for (int t = 0; t < firstLayer.size(); ++t)
        QCOMPARE(store.layerPoint(0, t, 0), firstLayer.at(t));
    // Damage is logged as an error line; the load itself goes on.
    QCOMPARE(!host.errors.isEmpty(), damaged);
    for (const QString &e : std::as_const(host.errors))
        QVERIFY2(e.startsWith("Damaged LDT file") || e == "Incorrect number of layers: 0", qPrintable(e));
    // The user is told once per file, with what was kept.
    QCOMPARE(host.told.size(), damaged ? 1 : 0);
    if (damaged) {
        QVERIFY2(host.told.first().startsWith(QStringLiteral("The file %1 is damaged (").arg(ldt)), qPrintable(host.told.first()));
        QVERIFY2(host.told.first().contains(QStringLiteral("layers: %1").arg(layers)), qPrintable(host.told.first()));
    }
    // Saving without a change of layers leaves the damaged file as it is.
    QVERIFY(model.saveCompanions(path, false));
    QCOMPARE(fileBytes(ldt), bytes);
}

void TestLdtFile::layerNumbersAreBounded_data()
{
    QTest::addColumn<qint32>("number");
    QTest::addColumn<int>("traces");
    QTest::addColumn<int>("layers");
    QTest::addColumn<bool>("damaged");
    // One trace block with one record naming `number`, a header announcing 2^31 - 1 layers and no
    // trailer: 61 bytes. Layer numbers past the ceiling are not taken.
    QTest::newRow("2^31 - 2, 1000 traces") << qint32(0x7FFFFFFE) << 1000 << 0 << true;
    QTest::newRow("2^31 - 2, 10 traces") << qint32(0x7FFFFFFE) << 10 << 0 << true;
    // Layer index is number less 2, so kMaxLayers + 2 would be index kMaxLayers, the first one out
    // of range, while kMaxLayers + 1 is the last one allowed.
    QTest::newRow("past the ceiling") << qint32(LdtFile::kMaxLayers + 2) << 10 << 0 << true;
    // The numbers below it bring neither points nor names: only the layer with the point is kept.
    QTest::newRow("at the ceiling") << qint32(LdtFile::kMaxLayers + 1) << 10 << 1 << true;
}

// Calls the reader directly so that the row's trace count can be combined with a huge layer
// number. The read still returns Ok, since damage is reported through the list and not through the
// result. A list of points for each number up to the one named would need memory out of all
// proportion to 61 bytes.
void TestLdtFile::layerNumbersAreBounded()
{
    QFETCH(qint32, number);
    QFETCH(int, traces);
    QFETCH(int, layers);
    QFETCH(bool, damaged);
    const QByteArray bytes = Bytes()
                                 .i32(1)
                                 .i32(0x7FFFFFFF)
                                 .i32(0)
                                 .i32(50)
                                 .i8(0)
                                 .i32(1)
                                 .record(100, 30, 0xFF, number, 4.0, 7.5, 10)
                                 .b;
    QCOMPARE(bytes.size(), 61);
    const QString path = dir.filePath(QStringLiteral("numbers.ldt"));
    writeBytes(path, bytes);
    LdtFile::Contents contents;
    QStringList damage;
    QCOMPARE(LdtFile::read(path, traces, 100, &contents, &damage), LdtFile::ReadResult::Ok);
    QCOMPARE(contents.layers.size(), layers);
    QCOMPARE(!damage.isEmpty(), damaged);
    if (layers > 0) {
        QVector<qint32> expected(traces, -1);
        expected[0] = 30;
        // The accepted layer has one entry for each trace of the radargram: the single block fills
        // trace 0 and the rest stay at -1.
        QCOMPARE(contents.layers.last().points, expected);
        QVERIFY(contents.layers.last().hasRecord);
    }
}

// Boundary 10001 is layer index 9999. With 4 bytes a point, full lists for 10,000 layers of 26,800
// traces would take about 1.07 GB, so the total number of points is checked and not only the
// number of layers.
void TestLdtFile::memoryFollowsWhatTheFileHolds()
{
    // 71 bytes whose one record names layer 10001, for a radargram of 26,800 traces: one layer
    // of points, not ten thousand, and the user is told what was left out.
    const int traces = 26800;
    const QByteArray bytes = Bytes()
                                 .i32(1)
                                 .i32(10001)
                                 .i32(10002)
                                 .i32(40)
                                 .i8(6)
                                 .raw("r.gpr2")
                                 .i32(1)
                                 .record(0, 5, 0xFF0000, 10001, 2.5, 0.5, 10)
                                 .i32(0)
                                 .b;
    QCOMPARE(bytes.size(), 71);
    const QString path = dir.filePath(QStringLiteral("tiny.gpr2"));
    writeBytes(dir.filePath(QStringLiteral("tiny.ldt")), bytes);
    LdtFile::Contents contents;
    QStringList damage;
    QCOMPARE(LdtFile::read(dir.filePath(QStringLiteral("tiny.ldt")), traces, 512, &contents, &damage),
             LdtFile::ReadResult::Ok);
    qint64 points = 0;
    for (const LdtFile::ReadLayer &layer : std::as_const(contents.layers))
        points += layer.points.size();
    QCOMPARE(points, qint64(traces));
    QCOMPARE(contents.layers.size(), 1);
    QVERIFY(!damage.isEmpty());

    SyntheticHost host(1, traces, 512, false);
    LayerModel model(&host);
    model.loadCompanions(path);
    // The kept layer moves down to index 0: indexes in the store have no gaps where layers were
    // left out.
    QCOMPARE(model.layers().layerCount(0), 1);
    QCOMPARE(model.layers().layerPoint(0, 0, 0), 5);
    QCOMPARE(model.layers().layerPoint(0, 1, 0), -1);
    QCOMPARE(host.told.size(), 1);
    QVERIFY2(host.told.first().contains(QStringLiteral("layers: 1")), qPrintable(host.told.first()));
}

// An empty point list means that no trace has a point, and reading a point from it gives -1. Code
// that uses the list directly must therefore expect either no entries or one for each trace.
void TestLdtFile::namedLayersWithoutPointsTakeNoMemory()
{
    // Named layers with no point hold no point list until one is set; the file keeps them.
    SyntheticHost host(1, 1000, 100);
    LayerModel model(&host);
    model.loadCompanions(QString());
    for (int i = 0; i < 3; ++i) {
        QVERIFY(model.layers().addLayer(0));
        model.layers().setLayerDescription(0, i, QStringLiteral("layer %1").arg(i));
    }
    model.layers().setLayerPoint(0, 7, 1, 42);
    const QString path = dir.filePath(QStringLiteral("named.gpr2"));
    QVERIFY(model.layers().saveLDTFile(path));

    LayerModel again(&host);
    again.loadCompanions(path);
    // A reference to the store inside `again`, so the points set through again.layers() further
    // down are visible through it.
    const LayerStore &store = again.layers();
    QCOMPARE(store.layerCount(0), 3);
    QVERIFY(store.layer(0, 0)->points.isEmpty());
    QCOMPARE(store.layer(0, 1)->points.size(), 1000);
    QVERIFY(store.layer(0, 2)->points.isEmpty());
    QCOMPARE(store.layerDescription(0, 2), QStringLiteral("layer 2"));
    QCOMPARE(store.layerPoint(0, 7, 1), 42);
    QCOMPARE(store.layerPoint(0, 7, 0), -1);
    // The first point set gives the layer its list.
    again.layers().setLayerPoint(0, 999, 2, 60);
    QCOMPARE(store.layer(0, 2)->points.size(), 1000);
    QCOMPARE(store.layerPoint(0, 999, 2), 60);
    QCOMPARE(store.layerPoint(0, 998, 2), -1);
    // Valid traces are 0 to 999. The point one past the end is ignored, and it must not create the
    // list as a side effect either.
    again.layers().setLayerPoint(0, 1000, 0, 60);
    QVERIFY(store.layer(0, 0)->points.isEmpty());
    QVERIFY(host.errors.isEmpty());
    QVERIFY(host.told.isEmpty());
}

// The file has 26 header bytes, 5 blocks of 164, the pair count and 36 bytes of names, 886 in all,
// and is cut at every length from 0 to 885. Wherever the cut falls, a point is either the one
// written or -1, so a record in part must not yield a position.
void TestLdtFile::everyTruncationReadsLeniently()
{
    SyntheticHost host(1, 5, 64);
    LayerModel model(&host);
    model.loadCompanions(QString());
    for (int i = 0; i < 2; ++i) {
        QVERIFY(model.layers().addLayer(0));
        model.layers().setLayerDescription(0, i, QStringLiteral("layer %1").arg(i));
        for (int t = 0; t < 5; ++t)
            model.layers().setLayerPoint(0, t, i, 10 + 20 * i + t);
    }
    const QString full = dir.filePath("full.gpr2");
    model.layers().saveLDTFile(full);
    const QByteArray bytes = fileBytes(dir.filePath("full.ldt"));
    const QString cut = dir.filePath("cut.gpr2");
    for (qsizetype n = 0; n < bytes.size(); ++n) {
        writeBytes(dir.filePath("cut.ldt"), bytes.left(n));
        // The host gathers errors over all rounds; without this an error from an earlier length
        // would hide a silent load at the present one.
        host.errors.clear();
        LayerModel again(&host);
        again.loadCompanions(cut);
        // What is read is what was written; what is missing is missing, never invented.
        for (int i = 0; i < again.layers().layerCount(0); ++i)
            for (int t = 0; t < 5; ++t) {
                const int p = again.layers().layerPoint(0, t, i);
                QVERIFY(p == -1 || p == model.layers().layerPoint(0, t, i));
            }
        // From 8 bytes on, when the first two header words are complete, every cut must be
        // reported, even at 885 bytes, where just the last letter of a name is missing. Shorter
        // files are only required not to invent points.
        QVERIFY2(n < 8 || !host.errors.isEmpty(), qPrintable(QString::number(n)));
    }
}

void TestLdtFile::independentReaderAgrees_data()
{
    QTest::addColumn<int>("shift");
    QTest::addColumn<float>("epsilon");
    QTest::newRow("no signal start") << -1 << 9.0f;
    QTest::newRow("start at 0") << 0 << 6.25f;
    QTest::newRow("start at 37") << 37 << 7.3f;
}

// Round trips cannot show a mistake that writer and reader share. Here a separate Python script
// reads the file and checks it against the sample count, signal start and permittivity, then
// returns what it found as JSON for comparison with the store.
void TestLdtFile::independentReaderAgrees()
{
    QFETCH(int, shift);
    QFETCH(float, epsilon);
    const int traces = 30, samples = 300, layers = 4;
    SyntheticHost host(1, traces, samples);
    host.tall = {64, 0};
    host.shift = {shift, 0};
    host.eps = epsilon;
    LayerModel model(&host);
    model.loadCompanions(QString());
    LayerStore &store = model.layers();
    for (int i = 0; i < layers; ++i) {
        QVERIFY(store.addLayer(0));
        store.setLayerEpsilon(0, i, 2.5 + 1.75 * i);
        store.setLayerDescription(0, i, QStringLiteral("Слой %1").arg(i));
        for (int t = 0; t < traces; ++t) {
            // Trace 0 gives 0 for every layer and so becomes a gap. Trace 1 gives 21, 28, 35 and
            // 42: with the signal start at 37, three of these lie above it and one below.
            const int p = (t * (i + 3) * 7) % samples; // ties, gaps at 0, points above the start
            store.setLayerPoint(0, t, i, p == 0 ? -1 : p);
        }
    }
    const QString path = dir.filePath(QStringLiteral("python%1.gpr2").arg(shift + 1));
    store.saveLDTFile(path);

    QProcess python;
    // VX_TEST_SOURCE_DIR must be defined by the build as a string literal, since it is joined to
    // the script's name at compile time. The permittivity is passed with 17 significant digits,
    // enough for the script to get exactly the same double.
    python.start("/usr/bin/python3", {QStringLiteral(VX_TEST_SOURCE_DIR "/ldtcheck.py"),
                                      dir.filePath(QStringLiteral("python%1.ldt").arg(shift + 1)),
                                      QString::number(samples), QString::number(shift),
                                      QString::number(double(epsilon), 'g', 17)});
    // Also false when the interpreter could not be started, so a machine without it at this path
    // fails the test instead of skipping it.
    QVERIFY(python.waitForFinished(30000));
    QVERIFY2(python.exitCode() == 0, python.readAllStandardError().constData());
    const QJsonObject out = QJsonDocument::fromJson(python.readAllStandardOutput()).object();
    QCOMPARE(out["problems"].toArray().size(), 0);
    QCOMPARE(out["traces"].toInt(), traces);
    QCOMPARE(out["tall"].toInt(), 64);
    QCOMPARE(out["name"].toString(), QFileInfo(path).fileName());
    QCOMPARE(out["names"].toArray().size(), layers + 2);
    const QJsonObject points = out["points"].toObject();
    for (int i = 0; i < layers; ++i) {
        // The first two names belong to surface and bottom, while the script's points are keyed by
        // layer index from 0, hence the shift by 2 here only.
        QCOMPARE(out["names"].toArray()[i + 2].toString(), store.layerDescription(0, i));
        const QJsonObject layer = points[QString::number(i)].toObject();
        for (int t = 0; t < traces; ++t) {
            const int want = store.layerPoint(0, t, i);
            // A trace without a point has no key in the object, and the default of -1 makes that
            // equal to the store's mark for a gap.
            QCOMPARE(layer.value(QString::number(t)).toInt(-1), want);
        }
    }
}

// Runs the tests with a QCoreApplication, so no display is needed. The moc output has to be
// included below because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TestLdtFile)
#include "tst_ldtfile.moc"
