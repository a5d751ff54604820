// Areas: the store's operations, the area file's bytes, and damaged area files.

#include "areastore.h"
#include "layermodel.h"
#include "rafile.h"
#include "synthetichost.h"
#include "testfiles.h"

#include <QPolygon>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QtTest>

namespace {

quint32 u32(const QByteArray &b, qsizetype off)
{
    return u32At(b, off);
}

QByteArray le32(quint32 v)
{
    // Goes through a raw buffer so that the bytes are little-endian on a host of either byte
    // order.
    char raw[4];
    qToLittleEndian(v, raw);
    return QByteArray(raw, 4);
}

} // namespace

// Each test makes its own host and its own model or store; the temporary folder is the one thing
// they share.
class TestAreas : public QObject
{
    Q_OBJECT

private slots:
    void triangleFileLayout();
    void roundTripBothChannels();
    void removingLastAreaDeletesFile();
    void storeOperations();
    void hitTest_data();
    void hitTest();
    void hitTestAgreesWithQtOddEvenFill();
    void damagedFiles_data();
    void damagedFiles();
    void everyTruncationReadsLeniently();

private:
    // Shared by the tests that write files, so each of them needs file names of its own. The
    // folder is removed together with the test object.
    QTemporaryDir dir;
};

void TestAreas::triangleFileLayout()
{
    SyntheticHost host(1, 100, 64);
    LayerModel model(&host);
    const QString description = QStringLiteral("Труба");
    model.areas().addArea(0, {QPoint(1, 2), QPoint(30, -4), QPoint(7, 60)}, 0xFF112233, 0x80445566,
                          description);
    QVERIFY(model.areas().areasChanged());
    // The store is given the radargram's name and puts the area file beside it, with the extension
    // .ard and, for a single channel, no number.
    const QString path = dir.filePath("tri.gpr2");
    model.areas().saveRAFile(path);
    QVERIFY(!model.areas().areasChanged());
    const QByteArray b = fileBytes(dir.filePath("tri.ard"));

    // Five letters at two bytes each make 5 + 43 + 10 = 58 bytes. The offsets below follow from
    // this: vertices from 9, colours at 33 and 37, the three flag bytes from 41, the text length
    // at 44 and the text from 48.
    QCOMPARE(b.size(), 1 + 4 + (4 + 24 + 4 + 4 + 1 + 1 + 1 + 4 + 2 * description.size()));
    QCOMPARE(int(b[0]), 1);
    QCOMPARE(u32(b, 1), 1u);
    QCOMPARE(u32(b, 5), 3u);
    // The -4 checks that coordinates are stored as signed numbers.
    const qint32 xy[6] = {1, 2, 30, -4, 7, 60};
    for (int i = 0; i < 6; ++i)
        QCOMPARE(qint32(u32(b, 9 + 4 * i)), xy[i]);
    QCOMPARE(u32(b, 33), 0xFF112233u);
    QCOMPARE(u32(b, 37), 0x80445566u);
    QCOMPARE(int(b[41]), 1); // filled
    QCOMPARE(int(b[42]), 0); // reserved value
    QCOMPARE(int(b[43]), 0); // reserved flag
    // The length counts bytes, not characters: 10 for five letters.
    QCOMPARE(u32(b, 44), quint32(2 * description.size()));
    for (int i = 0; i < description.size(); ++i)
        QCOMPARE(qFromLittleEndian<quint16>(b.constData() + 48 + 2 * i), description[i].unicode());
}

void TestAreas::roundTripBothChannels()
{
    SyntheticHost host(2, 100, 64);
    LayerModel model(&host);
    // Differs from what addArea would set in the fields that addArea takes no argument for, so
    // that a value lost in the file shows up in the comparison.
    RaArea special;
    special.outline = {QPoint(5, 5), QPoint(9, 5), QPoint(9, 9)};
    special.borderColour = 0x01020304;
    special.fillColour = 0xFFFFFFFF;
    special.filled = false;
    special.reservedValue = -3;
    special.reservedFlag = true;
    special.description = QString(); // a null text has its own length mark
    model.areas().addArea(0, {QPoint(0, 0), QPoint(10, 0), QPoint(10, 10)}, 1, 2, "a");
    // An area without vertices and with an empty but not null description must survive as well;
    // its text is stored with length 0, while a null text is stored with length 0xFFFFFFFF.
    model.areas().addArea(0, {}, 3, 4, "");
    model.areas().addArea(1, {QPoint(1, 1)}, 5, 6, "b");
    // Only a placeholder: addArea cannot set the reserved fields or switch off the filling, so
    // setArea replaces the whole record.
    model.areas().addArea(1, {}, 0, 0, "x");
    model.areas().setArea(1, 1, special);
    const QString path = dir.filePath("both.gpr2");
    model.areas().saveRAFile(path);
    // With two channels each has its own file, numbered from 1.
    QVERIFY(QFile::exists(dir.filePath("both_1.ard")));
    QVERIFY(QFile::exists(dir.filePath("both_2.ard")));

    // A second model starts without areas, so what it holds afterwards can only have come from the
    // files.
    LayerModel again(&host);
    again.loadCompanions(path);
    for (int c = 0; c < 2; ++c)
        QCOMPARE(again.areas().areas(c), model.areas().areas(c));
    // Checked apart from the comparison above, because QString treats a null and an empty text as
    // equal.
    QVERIFY(again.areas().area(1, 1).description.isNull());
    QVERIFY(!again.areas().area(0, 1).description.isNull());
    // Loading must not count as a change, or the next save would write the files again for
    // nothing.
    QVERIFY(!again.areas().areasChanged());
    QVERIFY(host.errors.isEmpty());
}

void TestAreas::removingLastAreaDeletesFile()
{
    SyntheticHost host(1, 10, 10);
    LayerModel model(&host);
    model.areas().addArea(0, {QPoint(1, 1), QPoint(2, 2), QPoint(1, 3)}, 0, 0, "only");
    const QString path = dir.filePath("gone.gpr2");
    model.areas().saveRAFile(path);
    QVERIFY(QFile::exists(dir.filePath("gone.ard")));
    model.areas().removeArea(0, 0);
    // With no area left the save removes the file instead of writing one with a count of zero;
    // otherwise the old area would come back on the next load.
    model.areas().saveRAFile(path);
    QVERIFY(!QFile::exists(dir.filePath("gone.ard")));

    model.areas().addArea(0, {QPoint(1, 1)}, 0, 0, "x");
    // The folder does not exist, so the write fails. The changed flag must stay set, or the
    // unsaved areas would pass for saved.
    model.areas().saveRAFile(dir.filePath("missing-folder/y.gpr2"));
    QVERIFY(model.areas().areasChanged());
    QCOMPARE(host.errors.size(), 1);
    QVERIFY(host.errors[0].startsWith("Cannot open RA file for write: "));
}

void TestAreas::storeOperations()
{
    SyntheticHost host(1, 10, 10);
    AreaStore store(&host);
    store.addArea(0, {QPoint(1, 1)}, 0xFF000001, 0xFF000002, "d");
    const RaArea a = store.area(0, 0);
    // Defaults that addArea gives to the fields it has no argument for.
    QVERIFY(a.filled);
    QCOMPARE(a.reservedValue, qint8(0));
    QVERIFY(!a.reservedFlag);
    QCOMPARE(a.borderColour, 0xFF000001u);
    QCOMPARE(a.fillColour, 0xFF000002u);

    store.setAreasChanged(false);
    store.removeArea(0, -1); // nothing removed, but marked changed
    QCOMPARE(store.areaCount(0), 1);
    QVERIFY(store.areasChanged());

    store.setAreasChanged(false);
    store.setArea(0, 5, RaArea()); // out of range: nothing
    QVERIFY(!store.areasChanged());
    // Reading past the end gives a default area, so a caller cannot tell a missing area from a
    // default one by the value alone.
    QCOMPARE(store.area(0, 5), RaArea());
    // The host has one channel; adding to channel 2 is ignored.
    store.addArea(2, {}, 0, 0, "");
    QCOMPARE(store.areaCount(2), 0);
}

void TestAreas::hitTest_data()
{
    QTest::addColumn<QPoint>("point");
    QTest::addColumn<int>("expected");
    // Area 0: square 0..10; area 1: square 5..15; area 2: an outline winding twice around 30..40.
    QTest::newRow("inside the first only") << QPoint(2, 2) << 0;
    QTest::newRow("inside both: lower index") << QPoint(7, 7) << 0;
    QTest::newRow("inside the second only") << QPoint(12, 12) << 1;
    QTest::newRow("outside all") << QPoint(20, 2) << -1;
    // From (35, 35) a ray to the right crosses the outline at x = 40 and x = 45. Two crossings are
    // even, so the point is outside, although the outline winds around it twice.
    QTest::newRow("inner loop of a double winding") << QPoint(35, 35) << -1;
    // From (26, 35) the ray crosses at 30, 40 and 45; three crossings are odd, so the point is
    // inside.
    QTest::newRow("outer ring of a double winding") << QPoint(26, 35) << 2;
}

void TestAreas::hitTest()
{
    QFETCH(QPoint, point);
    QFETCH(int, expected);
    SyntheticHost host(1, 100, 100);
    AreaStore store(&host);
    store.addArea(0, {QPoint(0, 0), QPoint(10, 0), QPoint(10, 10), QPoint(0, 10)}, 0, 0, "");
    store.addArea(0, {QPoint(5, 5), QPoint(15, 5), QPoint(15, 15), QPoint(5, 15)}, 0, 0, "");
    // One outline made of two squares. The step from (30, 30) to (25, 25) is walked back when the
    // outline closes, so the link between the squares cancels out.
    store.addArea(0, {QPoint(30, 30), QPoint(40, 30), QPoint(40, 40), QPoint(30, 40), QPoint(30, 30),
                      QPoint(25, 25), QPoint(45, 25), QPoint(45, 45), QPoint(25, 45), QPoint(25, 25)},
                  0, 0, "");
    QCOMPARE(store.areaAt(0, point), expected);
    // The host has a single channel, so channel 1 has nothing to hit.
    QCOMPARE(store.areaAt(1, point), -1);
}

void TestAreas::hitTestAgreesWithQtOddEvenFill()
{
    // Qt's own polygon fill is the reference for edges, vertices and self-crossing outlines.
    QRandomGenerator rng(12345);
    // The fixed seed repeats the same 200 outlines on each run. They have 1 to 8 vertices with
    // coordinates from 0 to 11, so points, lines, repeated vertices and crossings can occur; the
    // probes from -1 to 12 also cover a margin outside.
    for (int n = 0; n < 200; ++n) {
        QList<QPoint> outline;
        const int vertices = 1 + int(rng.bounded(8));
        for (int v = 0; v < vertices; ++v)
            outline << QPoint(int(rng.bounded(12)), int(rng.bounded(12)));
        const QPolygon polygon(outline);
        for (int y = -1; y <= 12; ++y)
            for (int x = -1; x <= 12; ++x)
                QCOMPARE(AreaStore::containsOddEven(outline, QPoint(x, y)),
                         polygon.containsPoint(QPoint(x, y), Qt::OddEvenFill));
    }
}

void TestAreas::damagedFiles_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("areas");
    QTest::addColumn<int>("firstVertices");
    QTest::addColumn<bool>("damaged");

    // One whole area of 39 bytes: two vertices, two colours, three flag bytes and the text "ab".
    // The literals are given with their length because they contain zero bytes, which would
    // otherwise end them.
    QByteArray record = le32(2) + le32(1) + le32(2) + le32(3) + le32(4) + le32(0xFF0000FF) + le32(0xFF00FF00)
                        + QByteArray("\x01\x00\x00", 3) + le32(4) + QByteArray("a\0b\0", 4);
    QTest::newRow("version 7 loads") << (QByteArray(1, 7) + le32(1) + record) << 1 << 2 << false;
    // The count promises far more areas than there are bytes; the one that is there is kept.
    QTest::newRow("huge area count") << (QByteArray(1, 1) + le32(0xFFFFFFFF) + record) << 1 << 2 << true;
    QByteArray hugeVertices = record;
    // After the count 35 bytes remain, room for four whole vertices of 8 bytes. The reader
    // therefore takes the colours and what follows as two more vertices, hence the expected 4.
    hugeVertices.replace(0, 4, le32(0x7FFFFFFF));
    QTest::newRow("huge vertex count") << (QByteArray(1, 1) + le32(1) + hugeVertices) << 1 << 4 << true;
    QByteArray hugeText = record;
    // The text length stands 8 bytes before the end: 4 for itself and 4 for the text.
    hugeText.replace(record.size() - 8, 4, le32(0x7FFFFFF0));
    QTest::newRow("huge description") << (QByteArray(1, 1) + le32(1) + hugeText) << 1 << 2 << true;
    // Three bytes of the second area are enough for it to count as an area; the values that are
    // missing read as zero.
    QTest::newRow("cut record") << (QByteArray(1, 1) + le32(2) + record + record.left(3)) << 2 << 2 << true;
    // A firstVertices of -1 means that there is no area whose outline could be checked.
    QTest::newRow("count only") << (QByteArray(1, 1) + le32(5)) << 0 << -1 << true;
    // An empty file reads as no areas and is not reported as damage.
    QTest::newRow("empty") << QByteArray() << 0 << -1 << false;
}

void TestAreas::damagedFiles()
{
    QFETCH(QByteArray, bytes);
    QFETCH(int, areas);
    QFETCH(int, firstVertices);
    QFETCH(bool, damaged);
    // Built from the row's name so that each row has its own file; the spaces are dropped from the
    // file name.
    const QString stem = QStringLiteral("dmg%1").arg(QTest::currentDataTag()).remove(' ');
    const QString ard = dir.filePath(stem + ".ard");
    writeBytes(ard, bytes);
    SyntheticHost host(1, 10, 10);
    LayerModel model(&host);
    model.loadCompanions(dir.filePath(stem + ".gpr2"));
    QCOMPARE(model.areas().areaCount(0), areas);
    if (firstVertices >= 0)
        QCOMPARE(model.areas().area(0, 0).outline.size(), firstVertices);
    QCOMPARE(!host.errors.isEmpty(), damaged);
    for (const QString &e : std::as_const(host.errors))
        QVERIFY2(e.startsWith("Damaged RA file"), qPrintable(e));
    // The user is told once per file, with what was kept.
    QCOMPARE(host.told.size(), damaged ? 1 : 0);
    if (damaged) {
        QVERIFY2(host.told.first().startsWith(QStringLiteral("The file %1 is damaged (").arg(ard)), qPrintable(host.told.first()));
        QVERIFY2(host.told.first().contains(QStringLiteral("areas: %1").arg(areas)), qPrintable(host.told.first()));
    }
    // Saving without a change of areas leaves the damaged file as it is.
    QVERIFY(model.saveCompanions(dir.filePath(stem + ".gpr2"), false));
    QCOMPARE(fileBytes(ard), bytes);
}

void TestAreas::everyTruncationReadsLeniently()
{
    SyntheticHost host(1, 10, 10);
    LayerModel model(&host);
    model.areas().addArea(0, {QPoint(1, 2), QPoint(3, 4), QPoint(5, 6)}, 0xFF010203, 0xFF040506, "one");
    model.areas().addArea(0, {QPoint(7, 8), QPoint(9, 1)}, 0xFF111111, 0xFF222222, "two");
    model.areas().saveRAFile(dir.filePath("whole.gpr2"));
    const QByteArray bytes = fileBytes(dir.filePath("whole.ard"));
    // Cuts the file at each length short of the whole, so each field is broken off at each of its
    // bytes.
    for (qsizetype n = 0; n < bytes.size(); ++n) {
        writeBytes(dir.filePath("part.ard"), bytes.left(n));
        // The host is shared by the rounds, so errors of the round before must go.
        host.errors.clear();
        LayerModel again(&host);
        again.loadCompanions(dir.filePath("part.gpr2"));
        QVERIFY(again.areas().areaCount(0) <= 2);
        // Vertices read are the ones written, in order.
        for (int i = 0; i < again.areas().areaCount(0); ++i) {
            const QList<QPoint> got = again.areas().area(0, i).outline;
            // What was read must be a prefix of the outline written. A vertex cut in half may
            // therefore not appear with a zero coordinate: (3, 0) in place of (3, 4) would fail.
            QCOMPARE(got, model.areas().area(0, i).outline.mid(0, got.size()));
        }
        // The version and the area count take 5 bytes. Below that no error is demanded; from there
        // on the count of 2 is complete and something it promises is missing, so the damage must
        // be logged.
        QVERIFY2(n < 5 || !host.errors.isEmpty(), qPrintable(QString::number(n)));
    }
}

QTEST_GUILESS_MAIN(TestAreas)
#include "tst_areas.moc"
