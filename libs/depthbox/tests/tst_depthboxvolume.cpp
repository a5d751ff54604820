// The voxel grid without a window: its size, the painting of profiles, and the wave fill checked
// voxel for voxel against a plain whole-grid scan for every wave value written here.
#include "scanfill.h"
#include "volumematrix.h"

#include <QVector4D>
#include <QtTest>

#include <cmath>
#include <limits>
#include <random>

namespace {

VolumeMatrix gridOf(const float min[3], const float max[3], int nx, int ny, int nz)
{
    VolumeMatrix m;
    for (int a = 0; a < 3; ++a) {
        m.min[a] = min[a];
        m.max[a] = max[a];
    }
    m.updateExtents();
    m.nx = nx;
    m.ny = ny;
    m.nz = nz;
    m.colours.assign(std::size_t(nx) * ny * nz, 0);
    m.values.assign(m.colours.size(), 0);
    return m;
}

} // namespace

class TestDepthboxVolume : public QObject
{
    Q_OBJECT

private slots:
    void allocation_data()
    {
        QTest::addColumn<float>("sx");
        QTest::addColumn<float>("sy");
        QTest::addColumn<float>("sz");
        QTest::addColumn<int>("nx");
        QTest::addColumn<int>("nz");
        QTest::addColumn<float>("splat");
        // sqrt(50000) = 223.6; the splat size keeps its start value when no side is the largest.
        QTest::newRow("square") << 10.f << 2.f << 10.f << 224 << 223 << 0.01f;
        // r = 100: nz = floor(sqrt(500)) = 22, nx = 2201; x is the longest: 100 * 20 / 2201.
        QTest::newRow("long west-east") << 100.f << 2.f << 1.f << 2201 << 22 << float(100.0 * 20 / 2201);
        // r = 1/50: nz = floor(sqrt(2500000)) = 1581, nx = floor(31.62 + 1) = 32; z longest.
        QTest::newRow("long north-south") << 2.f << 3.f << 100.f << 32 << 1581 << float(100.0 * 20 / 1581);
        // A profile along x only: r is taken as 50000, nz 1, nx capped.
        QTest::newRow("flat north-south") << 30.f << 2.f << 0.005f << 10000 << 1 << float(30.0 * 20 / 10000);
        // r below 0.01: nz 25000 capped at 10000 and two columns; y longest: 50 * 10 / 100.
        QTest::newRow("narrow west-east") << 0.005f << 50.f << 10.f << 2 << 10000 << 5.f;
    }
    void allocation()
    {
        QFETCH(float, sx);
        QFETCH(float, sy);
        QFETCH(float, sz);
        QFETCH(int, nx);
        QFETCH(int, nz);
        QFETCH(float, splat);
        const float min[3] = {0, 0, 0}, max[3] = {sx, sy, sz};
        VolumeMatrix m = gridOf(min, max, 1, 1, 1);
        m.allocate();
        QCOMPARE(m.nx, nx);
        QCOMPARE(m.ny, 100);
        QCOMPARE(m.nz, nz);
        QCOMPARE(m.values.size(), std::size_t(nx) * 100 * nz);
        QVERIFY(std::all_of(m.values.begin(), m.values.end(), [](std::int8_t v) { return v == 0; }));
        QVERIFY(qAbs(m.splatSize - splat) < 1e-6f);
    }

    // A profile along the caller's x at y = 0: its row holds 126, row k holds 126 - k up to 125
    // rows away, the next hundred rows take the last fill's 1, and farther rows stay empty.
    void singleProfileWaves()
    {
        const float min[3] = {-10, -2, 0}, max[3] = {0, 0, 26};
        VolumeMatrix m = gridOf(min, max, 20, 2, 260);
        std::vector<float> depth(20, 2.f);
        std::vector<VolumePoint> top;
        std::vector<std::uint32_t> samples(20 * 4);
        for (int t = 0; t < 20; ++t)
            top.push_back({float(t + 0.5) * 0.5f, 0.01f, 0.f});
        for (std::size_t s = 0; s < samples.size(); ++s)
            samples[s] = 0x80402010u;
        m.paintProfile(20, 4, depth.data(), top.data(), samples.data());
        m.calcColors();
        for (int l = 0; l < 2; ++l)
            for (int i = 0; i < 20; ++i)
                for (int k = 0; k < 260; ++k) {
                    const int expected = k <= 125 ? 126 - k : k <= 225 ? 1 : 0;
                    if (m.values[m.index(l, i, k)] != expected)
                        QFAIL(qPrintable(QStringLiteral("level %1 column %2 row %3: %4, not %5")
                                             .arg(l).arg(i).arg(k).arg(m.values[m.index(l, i, k)]).arg(expected)));
                    // One colour spread alone stays that colour.
                    if (expected)
                        QCOMPARE(m.colours[m.index(l, i, k)], 0x80402010u);
                }
    }

    void painting_data()
    {
        QTest::addColumn<float>("topZ");
        QTest::addColumn<float>("depth");
        QTest::addColumn<QList<int>>("levelSamples"); // expected sample row of levels 0..3, -1 unpainted
        // Box y from -4 to 0, four levels of 1 m: the trace of 4 m and 4 samples maps level l to row l.
        QTest::newRow("full height") << 0.f << 4.f << QList<int>{0, 1, 2, 3};
        // A trace whose top is 2 m below the box's top: the levels above it take its top row.
        QTest::newRow("below the top") << -2.f << 2.f << QList<int>{0, 2, 3, 3};
        QTest::newRow("no depth") << 0.f << 0.f << QList<int>{-1, -1, -1, -1};
        QTest::newRow("negative depth") << 0.f << -1.f << QList<int>{-1, -1, -1, -1};
        QTest::newRow("endless depth") << 0.f << std::numeric_limits<float>::infinity() << QList<int>{-1, -1, -1, -1};
    }
    void painting()
    {
        QFETCH(float, topZ);
        QFETCH(float, depth);
        QFETCH(QList<int>, levelSamples);
        const float min[3] = {-4, -4, 0}, max[3] = {0, 0, 4};
        VolumeMatrix m = gridOf(min, max, 4, 4, 4);
        // One trace at caller (x 1.5, y 2.5): column floor((-1.5 + 4) * 4 / 4) = 2, row 2.
        const VolumePoint top{1.5f, 2.5f, topZ};
        const std::uint32_t samples[4] = {0x10, 0x20, 0x30, 0x40};
        m.paintProfile(1, 4, &depth, &top, samples);
        for (int l = 0; l < 4; ++l) {
            const int s = levelSamples[l];
            QCOMPARE(int(m.values[m.index(l, 2, 2)]), s < 0 ? 0 : 126);
            QCOMPARE(m.colours[m.index(l, 2, 2)], s < 0 ? 0u : samples[s]);
        }
        QCOMPARE(std::count(m.values.begin(), m.values.end(), std::int8_t(126)), s_painted(levelSamples));
    }

    void crossingProfilesKeepTheLater()
    {
        const float min[3] = {-4, -1, 0}, max[3] = {0, 0, 4};
        VolumeMatrix m = gridOf(min, max, 4, 1, 4);
        const float depth[4] = {1, 1, 1, 1};
        // West-east along caller y 2.5 and north-south along caller x 1.5: they cross in (2, 2).
        const VolumePoint we[4] = {{0.5f, 2.5f, 0}, {1.5f, 2.5f, 0}, {2.5f, 2.5f, 0}, {3.5f, 2.5f, 0}};
        const VolumePoint ns[4] = {{1.5f, 0.5f, 0}, {1.5f, 1.5f, 0}, {1.5f, 2.5f, 0}, {1.5f, 3.5f, 0}};
        const std::uint32_t red[4] = {0xff, 0xff, 0xff, 0xff}, blue[4] = {0xff0000, 0xff0000, 0xff0000, 0xff0000};
        m.paintProfile(4, 1, depth, we, red);
        m.paintProfile(4, 1, depth, ns, blue);
        QCOMPARE(m.colours[m.index(0, 2, 2)], 0xff0000u);
        QCOMPARE(m.colours[m.index(0, 0, 2)], 0xffu);
        QCOMPARE(m.colours[m.index(0, 2, 0)], 0xff0000u);
    }

    void frontierEqualsFullScan_data()
    {
        QTest::addColumn<unsigned>("seed");
        for (unsigned seed : {1u, 7u, 42u, 2024u})
            QTest::newRow(qPrintable(QStringLiteral("seed %1").arg(seed))) << seed;
    }
    void frontierEqualsFullScan()
    {
        QFETCH(unsigned, seed);
        std::mt19937 random(seed);
        std::uniform_real_distribution<float> along(0.f, 40.f), depthOf(0.5f, 6.f);
        const float min[3] = {-40, -6, 0}, max[3] = {0, 0, 40};
        VolumeMatrix m = gridOf(min, max, 40, 100, 40);
        const int profiles = 2 + int(random() % 3);
        for (int p = 0; p < profiles; ++p) {
            const int traces = 5 + int(random() % 30), samples = 1 + int(random() % 50);
            std::vector<float> depth(traces);
            std::vector<VolumePoint> top(traces);
            std::vector<std::uint32_t> colours(std::size_t(traces) * samples);
            const float x0 = along(random), y0 = along(random), x1 = along(random), y1 = along(random);
            for (int t = 0; t < traces; ++t) {
                const float f = float(t) / float(traces);
                top[t] = {x0 + (x1 - x0) * f, y0 + (y1 - y0) * f, -depthOf(random) / 6};
                depth[t] = depthOf(random);
            }
            for (std::uint32_t &c : colours)
                c = std::uint32_t(random());
            m.paintProfile(traces, samples, depth.data(), top.data(), colours.data());
        }
        ScanFill reference{m.nx, m.ny, m.nz, m.colours, m.values};
        m.calcColors();
        reference.fill();
        QVERIFY(std::count(m.values.begin(), m.values.end(), std::int8_t(0)) < std::ptrdiff_t(m.values.size()));
        QVERIFY(m.values == reference.values);
        QVERIFY(m.colours == reference.colours);
    }

    void mergeKeepsDarkerColourAndOwnAlpha()
    {
        const float min[3] = {0, 0, 0}, max[3] = {1, 1, 1};
        VolumeMatrix first = gridOf(min, max, 1, 1, 3), other = gridOf(min, max, 1, 1, 3);
        first.colours = {0x11808080u, 0x22101010u, 0x33000000u};
        other.colours = {0x44101010u, 0x55808080u, 0x66000000u};
        first.mergeFrom(other);
        QCOMPARE(first.colours, (std::vector<std::uint32_t>{0x11101010u, 0x22101010u, 0x33000000u}));
    }

    // A grid of 16 columns, 8 levels and 24 rows over a box of the same size in metres.
    static VolumeMatrix brickGrid()
    {
        VolumeMatrix v;
        v.max[0] = 16;
        v.max[1] = 8;
        v.max[2] = 24;
        v.updateExtents();
        v.nx = 16;
        v.ny = 8;
        v.nz = 24;
        v.colours.assign(16 * 8 * 24, 0);
        v.values.assign(16 * 8 * 24, 0);
        return v;
    }

    void brickOrder_data()
    {
        QTest::addColumn<QVector3D>("eye");
        QTest::addColumn<QList<QVector3D>>("bricks"); // (column, level, row) in drawing order
        // The target is (8, 4, 12), the box's middle but for the height. Far out along x, a little along z and y: x outermost, then z, then y innermost. The
        // eye is nearer the box's high x face, its low z face, and above the target.
        QList<QVector3D> east;
        for (int x : {0, 8})
            for (int z : {16, 8, 0})
                for (int y : {0, 4})
                    east.append(QVector3D(x, y, z));
        QTest::newRow("from high x, low z, above") << QVector3D(100, 5, 10) << east;
        // From low x, high z, below: every loop runs the other way; z now reaches farther than y.
        QList<QVector3D> west;
        for (int x : {8, 0})
            for (int z : {0, 8, 16})
                for (int y : {4, 0})
                    west.append(QVector3D(x, y, z));
        QTest::newRow("from low x, high z, below") << QVector3D(-50, -3, 40) << west;
        // Straight above: the levels outermost, from the bottom up.
        QList<QVector3D> above;
        for (int y : {0, 4})
            for (int z : {16, 8, 0})
                for (int x : {0, 8})
                    above.append(QVector3D(x, y, z));
        QTest::newRow("from above") << QVector3D(9, 80, 10) << above;
        // As far out along x as along z: the tie keeps x outside and still draws every brick.
        QList<QVector3D> tie;
        for (int x : {0, 8})
            for (int z : {0, 8, 16})
                for (int y : {4, 0})
                    tie.append(QVector3D(x, y, z));
        QTest::newRow("a tie between x and z") << QVector3D(38, 4, 42) << tie;
    }

    void brickOrder()
    {
        QFETCH(QVector3D, eye);
        QFETCH(QList<QVector3D>, bricks);
        const VolumeMatrix v = brickGrid();
        const double e[3] = {eye.x(), eye.y(), eye.z()}, t[3] = {8, 4, 12};
        QList<QVector3D> got;
        for (const VolumeMatrix::Brick &b : v.brickOrder(e, t))
            got.append(QVector3D(b.column, b.level, b.row));
        QCOMPARE(got, bricks);
        // No grid, no bricks.
        QVERIFY(VolumeMatrix{}.brickOrder(e, t).empty());
    }

    void splatColour_data()
    {
        QTest::addColumn<int>("alpha");
        QTest::addColumn<float>("threshold");
        QTest::addColumn<QVector4D>("colour");
        // Worked out with m = alpha / 255, u = min((h^2 + m^2) m, 1):
        // (m, min(3 (m - m^2), 1), 0.7 (1 - u), 0.89 u + h / 100).
        QTest::newRow("strong: red, nearly opaque") << 255 << 0.5f << QVector4D(1, 0, 0, 0.895f);
        QTest::newRow("empty: blue, almost clear") << 0 << 0.5f << QVector4D(0, 0, 0.7f, 0.005f);
        QTest::newRow("weak") << 51 << 0.5f << QVector4D(0.2f, 0.48f, 0.6594f, 0.05662f);
        QTest::newRow("half, no threshold") << 128 << 0.0f << QVector4D(0.501961f, 0.749988f, 0.611467f, 0.112564f);
        QTest::newRow("full threshold") << 200 << 1.0f << QVector4D(0.784314f, 0.507497f, 0, 0.9f);
    }

    void splatColour()
    {
        QFETCH(int, alpha);
        QFETCH(float, threshold);
        QFETCH(QVector4D, colour);
        const std::array<float, 4> c = VolumeMatrix::splatColour(std::uint8_t(alpha), threshold);
        for (int i = 0; i < 4; ++i)
            QVERIFY2(std::abs(c[i] - colour[i]) < 1e-5f, qPrintable(QStringLiteral("%1: %2").arg(i).arg(c[i])));
    }

private:
    static std::ptrdiff_t s_painted(const QList<int> &levels)
    {
        return std::count_if(levels.begin(), levels.end(), [](int s) { return s >= 0; });
    }
};

QTEST_GUILESS_MAIN(TestDepthboxVolume)
#include "tst_depthboxvolume.moc"
