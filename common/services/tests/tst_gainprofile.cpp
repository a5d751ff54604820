// The gain profile: factors of both profile types, the .gp file read back and checked byte by
// byte, and the edits that count as changes.
#include "companionnames.h"
#include "gainprofile.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <cmath>
#include <cstring>

// The tests share no state: each builds its own profile, and those that need files use a temporary
// folder removed at the end of the function.
class TestGainProfile : public QObject
{
    Q_OBJECT

private slots:
    void factors_data();
    void factors();
    void fileLayout();
    void fileRoundTripAndShortFiles_data();
    void fileRoundTripAndShortFiles();
    void unreadableFileLeavesProfile();
    void editsCountAsChanges();
    void profileFileNames();
};

void TestGainProfile::factors_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<int>("slope");
    QTest::addColumn<QList<QPointF>>("points");
    QTest::addColumn<int>("i");
    QTest::addColumn<int>("n");
    QTest::addColumn<double>("factor");

    const QList<QPointF> none;
    QTest::newRow("new profile, first sample") << 0 << 1 << none << 0 << 512 << 1.0;
    // Type 0 rises linearly in decibels: the factor is 10^(slope * i / (20 * n)). Slope 40 at i =
    // n gives 10^(40 / 20) = 100, while slope 1 stays below 1.13 over the whole trace.
    QTest::newRow("new profile, last sample") << 0 << 1 << none << 511 << 512 << std::pow(10.0, 511.0 / (20.0 * 512));
    QTest::newRow("slope 40 at n") << 0 << 40 << none << 100 << 100 << 100.0;
    // In a point x is the gain and y the depth, both as fractions. The gain at depth i / n is
    // scaled by 7 in the exponent, so 0.5 gives 10^3.5 and 1 gives 10^7.
    const QList<QPointF> diagonal{{0, 0}, {1, 1}};
    QTest::newRow("points 0..1, middle") << 1 << 1 << diagonal << 50 << 100 << std::pow(10.0, 7.0 * 0.5);
    QTest::newRow("points 0..1, at n: 140 dB") << 1 << 1 << diagonal << 100 << 100 << 1.0e7;
    QTest::newRow("default points: no gain") << 1 << 1 << QList<QPointF>{} << 77 << 100 << 1.0;
    // Outside every segment the first one is extended.
    QTest::newRow("first segment extrapolated") << 1 << 1 << QList<QPointF>{{0.1, 0.5}, {0.2, 1.0}} << 0 << 100
                                                << std::pow(10.0, 0.0 * 7.0);
    QTest::newRow("any other type") << 7 << 1 << none << 3 << 10 << 10.0;
    // One point forms no segment, so no gain is applied.
    QTest::newRow("one point only") << 1 << 1 << QList<QPointF>{{0.5, 0.5}} << 3 << 10 << 1.0;
    // Both points lie at depth 0.5, where interpolation would divide by zero; the gain of the
    // first point, 0.1, is expected.
    QTest::newRow("segment of zero height") << 1 << 1 << QList<QPointF>{{0.1, 0.5}, {0.3, 0.5}} << 5 << 10
                                            << std::pow(10.0, 0.1 * 7.0);
}

void TestGainProfile::factors()
{
    QFETCH(int, type);
    QFETCH(int, slope);
    QFETCH(QList<QPointF>, points);
    QFETCH(int, i);
    QFETCH(int, n);
    QFETCH(double, factor);
    CGainProfile p;
    p.m_type = type;
    p.m_slope = slope;
    // An empty list in a row means that the profile keeps the points it was constructed with, not
    // that it has none.
    if (!points.isEmpty())
        p.m_points = points;
    const double got = p.gainAt(i, n);
    // The tolerance is relative above 1 and absolute below: a factor of 1e7 may be off by 0.01, a
    // factor of 1 by 1e-9.
    QVERIFY2(qAbs(got - factor) <= 1e-9 * qMax(1.0, factor), qPrintable(QStringLiteral("%1 vs %2").arg(got).arg(factor)));
}

void TestGainProfile::fileLayout()
{
    QTemporaryDir dir;
    CGainProfile p;
    p.m_slope = 30;
    const QString path = dir.filePath(QStringLiteral("a.1.gp"));
    QVERIFY(p.save(path));
    QFile f(path);
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QByteArray bytes = f.readAll();
    // A header of one type byte and a four-byte slope is followed by nine points of two doubles
    // each: 5 + 144 = 149 bytes.
    QCOMPARE(bytes.size(), 5 + 9 * 16);
    // 0x1E is the slope 30, low byte first. The length is given because the literal holds NUL
    // bytes.
    QCOMPARE(bytes.left(5), QByteArray("\x00\x1E\x00\x00\x00", 5));
    // Second point: gain 0, depth 0.125, as little-endian doubles.
    double y = 0;
    // Offset 29 skips the header, the first point and the gain of the second. It is not aligned
    // for a double, hence the copy.
    std::memcpy(&y, bytes.constData() + 5 + 16 + 8, 8);
    QCOMPARE(y, 0.125);
}

void TestGainProfile::fileRoundTripAndShortFiles_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("type");
    QTest::addColumn<int>("slope");
    QTest::addColumn<int>("points");
    QTest::newRow("header only") << QByteArray("\x01\x05\x00\x00\x00", 5) << 1 << 5 << 0;
    // 20 bytes are one point of 16 and a rest of 4; the partial point still counts, which makes
    // two.
    QTest::newRow("trailing partial point") << QByteArray("\x01\x05\x00\x00\x00", 5) + QByteArray(20, '\0') << 1 << 5 << 2;
    // The type byte is read as unsigned, so 0xC8 is 200, while the slope is signed and reads as
    // -1.
    QTest::newRow("type byte 200") << QByteArray("\xC8\xFF\xFF\xFF\xFF", 5) << 200 << -1 << 0;
    // An empty file loads successfully and gives zeros and no points, not the defaults of a new
    // profile.
    QTest::newRow("empty file") << QByteArray() << 0 << 0 << 0;
}

void TestGainProfile::fileRoundTripAndShortFiles()
{
    QFETCH(QByteArray, bytes);
    QFETCH(int, type);
    QFETCH(int, slope);
    QFETCH(int, points);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("x.gp"));
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(bytes);
    f.close();
    CGainProfile p;
    const int before = p.changeCount();
    QVERIFY(p.load(path));
    QCOMPARE(p.type(), type);
    QCOMPARE(p.slope(), slope);
    QCOMPARE(p.points().size(), points);
    QCOMPARE(p.changeCount(), before + 1);
    // Whatever was read is usable.
    QVERIFY(std::isfinite(p.gainAt(3, 10)));

    // And what is saved reads back the same.
    p.m_points = {{0.25, 0.0}, {0.75, 1.0}};
    QVERIFY(p.save(path));
    CGainProfile q;
    QVERIFY(q.load(path));
    QCOMPARE(q.points(), p.points());
    QCOMPARE(q.type(), p.type());
}

void TestGainProfile::unreadableFileLeavesProfile()
{
    CGainProfile p;
    p.m_slope = 12;
    QVERIFY(!p.load(QStringLiteral("/nonexistent/x.gp")));
    QCOMPARE(p.slope(), 12);
    // The count starts at 1. Neither the failed load nor the direct write to m_slope raises it.
    QCOMPARE(p.changeCount(), 1);
    QVERIFY(!p.save(QStringLiteral("/nonexistent/x.gp")));
}

void TestGainProfile::editsCountAsChanges()
{
    CGainProfile p;
    QCOMPARE(p.changeCount(), 1);
    p.addPoint({0.5, 0.3});
    QCOMPARE(p.points().size(), 10);
    // The default points lie an eighth apart in depth, so depth 0.3 goes between 0.25 and 0.375,
    // to index 3.
    QCOMPARE(p.point(3), QPointF(0.5, 0.3)); // sorted by depth
    QCOMPARE(p.changeCount(), 2);
    p.removePoint(99); // counted, nothing removed
    QCOMPARE(p.points().size(), 10);
    QCOMPARE(p.changeCount(), 3);
    p.setPoint(0, {0.9, 0.9}); // not sorted
    QCOMPARE(p.point(0), QPointF(0.9, 0.9));
    p.m_slope = 50;
    p.reset();
    QCOMPARE(p.slope(), 1);
    p.m_type = 1;
    // What reset() restores depends on the type: for type 0 it was the slope, for type 1 it is the
    // points, which drop from ten to the default number.
    p.reset();
    QCOMPARE(p.points().size(), CGainProfile::kDefaultPoints);
    // 1 at the start, plus addPoint, removePoint, setPoint and two resets, makes 6; direct writes
    // to members are not counted.
    QCOMPARE(p.changeCount(), 6);
}

void TestGainProfile::profileFileNames()
{
    QCOMPARE(CompanionNames::gainProfileFileName(QStringLiteral("D:/data/P000.gpr2"), 1), QStringLiteral("D:/data/P000.1.gp"));
    // Only the last suffix gives way to the number and ".gp"; the earlier dot stays.
    QCOMPARE(CompanionNames::gainProfileFileName(QStringLiteral("d/a.b.gpr2"), 2), QStringLiteral("d/a.b.2.gp"));
}

QTEST_GUILESS_MAIN(TestGainProfile)
#include "tst_gainprofile.moc"
