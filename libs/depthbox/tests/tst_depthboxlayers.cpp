// Layer surfaces without a window: the grid the picks fall into, the heights between them, the
// closing of the outline, the triangles and the normals.
#include "layersurface.h"

#include <QtTest>

#include <cmath>

namespace {
// `count` points evenly along a straight line, all at one height.
std::vector<SurfacePoint> along(QPointF from, QPointF to, float height, int count)
{
    std::vector<SurfacePoint> points;
    for (int i = 0; i < count; ++i) {
        const QPointF p = from + (to - from) * (double(i) / double(count - 1));
        points.push_back({float(p.x()), height, float(p.y())});
    }
    return points;
}

std::vector<SurfacePoint> joined(std::initializer_list<std::vector<SurfacePoint>> parts)
{
    std::vector<SurfacePoint> all;
    for (const auto &p : parts)
        all.insert(all.end(), p.begin(), p.end());
    return all;
}
} // namespace

class TestDepthboxLayers : public QObject
{
    Q_OBJECT
private slots:
    void shapes_data()
    {
        QTest::addColumn<int>("shape");
        QTest::addColumn<int>("columns");
        QTest::addColumn<int>("rows");
        QTest::addColumn<int>("vertices");
        QTest::addColumn<int>("triangles");
        // A line along x: 99 x 101 cells (the aspect of a box without depth counts as 0.99), the
        // row closed between its ends, and no triangle in a single row.
        QTest::newRow("one row of cells") << 0 << 99 << 101 << 99 << 0;
        // The four corners of a square: the outline closes over the whole 100 x 100 grid, two
        // triangles in every group of four cells.
        QTest::newRow("corners of a square") << 1 << 100 << 100 << 100 * 100 << 2 * 99 * 99;
        // Two sides of a square meeting at a corner: nothing lies between inside cells, so the
        // L keeps its shape, with one triangle in its corner.
        QTest::newRow("an L") << 2 << 100 << 100 << 100 + 99 << 1;
        // A box twice as wide as deep: 100 x 2 columns and 100 / 2 rows.
        QTest::newRow("corners of a wide box") << 3 << 200 << 50 << 200 * 50 << 2 * 199 * 49;
        QTest::newRow("no points") << 4 << 0 << 0 << 0 << 0;
    }

    void shapes()
    {
        QFETCH(int, shape);
        QFETCH(int, columns);
        QFETCH(int, rows);
        QFETCH(int, vertices);
        QFETCH(int, triangles);
        std::vector<SurfacePoint> points;
        switch (shape) {
        case 0:
            points = along({0, 0}, {1, 0}, -1, 300);
            break;
        case 1:
            points = {{0, -2, 0}, {1, -2, 0}, {0, -2, 1}, {1, -2, 1}};
            break;
        case 2:
            points = joined({along({0, 0}, {1, 0}, -2, 400), along({0, 0}, {0, 1}, -2, 400)});
            break;
        case 3:
            points = {{0, -2, 0}, {2, -2, 0}, {0, -2, 1}, {2, -2, 1}};
            break;
        default:
            break;
        }
        const SurfaceMesh mesh = LayerSurface::build(points);
        QCOMPARE(mesh.columns, columns);
        QCOMPARE(mesh.rows, rows);
        QCOMPARE(int(mesh.vertices.size() / 3), vertices);
        QCOMPARE(int(mesh.normals.size() / 3), vertices);
        QCOMPARE(int(mesh.texCoords.size() / 2), vertices);
        QCOMPARE(mesh.triangles(), triangles);
        for (std::uint32_t i : mesh.indices)
            QVERIFY(int(i) < vertices);
    }

    void flatSurfaceFacesDown()
    {
        // Every triangle of a flat square turns its cross-product normal up; the vertices take
        // the negated mean.
        const SurfaceMesh mesh = LayerSurface::build({{0, -2, 0}, {1, -2, 0}, {0, -2, 1}, {1, -2, 1}});
        QCOMPARE(mesh.meanHeight, -2.0f);
        for (std::size_t v = 0; v < mesh.normals.size(); v += 3) {
            QCOMPARE(mesh.normals[v], 0.0f);
            QCOMPARE(mesh.normals[v + 1], -1.0f);
            QCOMPARE(mesh.normals[v + 2], 0.0f);
        }
        // Vertices on the grid: x in steps of a hundredth, z over 99 steps.
        QCOMPARE(mesh.vertices[3 * 1 + 2], 1.0f / 99.0f);
        QCOMPARE(mesh.vertices[3 * 100 + 0], 0.01f);
    }

    void heightsBetweenTwoPicks()
    {
        // Picks at heights 0 and 10 at the ends of a line: they fall into columns 0 and 98; every
        // cell between takes its nearest known neighbours, the one just filled on its left at
        // distance 1 and the right end at 98 - c, which works out to a straight rise of 10 c / 98.
        const SurfaceMesh mesh = LayerSurface::build({{0, 0, 0}, {1, 10, 0}});
        QCOMPARE(mesh.columns, 99);
        QCOMPARE(int(mesh.vertices.size() / 3), 99);
        for (int c = 0; c < 99; ++c) {
            const float *v = &mesh.vertices[3 * c];
            QVERIFY2(std::abs(v[0] - float(c) / 99.0f) < 1e-6f, qPrintable(QString::number(c)));
            const float expected = c == 98 ? 10.0f : 10.0f * float(c) / 98.0f;
            QVERIFY2(std::abs(v[1] - expected) < 1e-4f, qPrintable(QStringLiteral("%1: %2").arg(c).arg(v[1])));
        }
        // The mean of the heights: 10 / 98 times the mean of 0..98, that is 5.
        QVERIFY(std::abs(mesh.meanHeight - 5.0f) < 1e-4f);
    }

    void laterPointInACellWins()
    {
        const SurfaceMesh mesh = LayerSurface::build({{0, 0, 0}, {1, 0, 1}, {0.001f, 7, 0.001f}});
        QCOMPARE(mesh.vertices[1], 7.0f);
    }
};

QTEST_GUILESS_MAIN(TestDepthboxLayers)
#include "tst_depthboxlayers.moc"
