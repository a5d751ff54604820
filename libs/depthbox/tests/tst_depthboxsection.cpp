// The section planes without a window: their limits, key steps, dragging and section texels.
#include "orbitcamera.h"
#include "sectionplanes.h"

#include <QtTest>

#include <cmath>

namespace {
// A box 10 m west-east, 2 m deep and 100 m south-north: margins 0.01, 0.02 and 0.5.
VolumeMatrix box()
{
    VolumeMatrix m;
    m.min[0] = 0;
    m.max[0] = 10;
    m.min[1] = -2;
    m.max[1] = 0;
    m.min[2] = 0;
    m.max[2] = 100;
    m.updateExtents();
    return m;
}
} // namespace

class TestDepthboxSection : public QObject
{
    Q_OBJECT

private slots:
    void newPlaneStartsAtZero()
    {
        const OrbitCamera camera;
        const CrossingPlane plane(2, camera);
        QCOMPARE(plane.position[0], 0.f);
        QCOMPARE(plane.position[1], 0.f);
        QCOMPARE(plane.position[2], 0.f);
        QVERIFY(plane.changed);
        QVERIFY(!plane.selected);
    }

    void keySteps_data()
    {
        QTest::addColumn<int>("axis");
        QTest::addColumn<float>("start");
        QTest::addColumn<int>("direction");
        QTest::addColumn<float>("expected");
        // 0.2 % of 10 m, 2 m and 100 m.
        QTest::newRow("x up") << 0 << 5.f << 1 << 5.02f;
        QTest::newRow("x down") << 0 << 5.f << -1 << 4.98f;
        QTest::newRow("x stops 0.01 short of the east face") << 0 << 9.985f << 1 << 9.99f;
        QTest::newRow("x stops 0.01 short of the west face") << 0 << 0.015f << -1 << 0.01f;
        QTest::newRow("y up") << 1 << -1.f << 1 << -0.996f;
        QTest::newRow("y stops 0.02 below the top") << 1 << -0.021f << 1 << -0.02f;
        QTest::newRow("y stops 0.02 above the floor") << 1 << -1.979f << -1 << -1.98f;
        QTest::newRow("z up") << 2 << 50.f << 1 << 50.2f;
        QTest::newRow("z stops half a metre short") << 2 << 99.6f << 1 << 99.5f;
        QTest::newRow("z stops half a metre in") << 2 << 0.6f << -1 << 0.5f;
    }
    void keySteps()
    {
        QFETCH(int, axis);
        QFETCH(float, start);
        QFETCH(int, direction);
        QFETCH(float, expected);
        const VolumeMatrix volume = box();
        const OrbitCamera camera;
        CrossingPlane plane(axis, camera);
        plane.position[axis] = start;
        plane.changed = false;
        SectionPlanes::keyMove(plane, volume, axis, direction);
        QVERIFY2(std::fabs(plane.coordinate() - expected) < 1e-5f, qPrintable(QString::number(plane.coordinate())));
        QVERIFY(plane.changed);
    }

    void dragMovesAlongTheAxis_data()
    {
        QTest::addColumn<int>("axis");
        QTest::addColumn<QPoint>("move");
        QTest::addColumn<float>("expected");
        // Seen from the camera's start, 100 pixels down move the horizontal plane a tenth of the
        // depth down, and the north-south plane a tenth of the width along x.
        QTest::newRow("horizontal, down") << 1 << QPoint(0, 100) << -1.2f;
        QTest::newRow("horizontal, up, stops") << 1 << QPoint(0, -1000) << -0.02f;
        QTest::newRow("horizontal, sideways") << 1 << QPoint(300, 0) << -1.f;
        QTest::newRow("north-south, down") << 0 << QPoint(0, 100) << 6.f;
        QTest::newRow("north-south, sideways") << 0 << QPoint(100, 0) << 5.f;
        QTest::newRow("west-east, right") << 2 << QPoint(100, 0) << 40.f;
        QTest::newRow("west-east, left, stops") << 2 << QPoint(-1000, 0) << 99.5f;
    }
    // The camera's yaw turns the mouse's moves; a quarter turn swaps them.
    void dragFollowsTheYaw()
    {
        const VolumeMatrix volume = box();
        OrbitCamera camera;
        camera.rotate(0, 90);
        CrossingPlane plane(0, camera);
        plane.position[0] = 5;
        plane.drag(QPoint(100, 0), volume);
        QVERIFY2(std::fabs(plane.coordinate() - 6.f) < 1e-4f, qPrintable(QString::number(plane.coordinate())));
    }

    void dragMovesAlongTheAxis()
    {
        QFETCH(int, axis);
        QFETCH(QPoint, move);
        QFETCH(float, expected);
        const VolumeMatrix volume = box();
        const OrbitCamera camera;
        CrossingPlane plane(axis, camera);
        plane.position[0] = 5;
        plane.position[1] = -1;
        plane.position[2] = 50;
        plane.lastMouse = QPoint(200, 200);
        plane.drag(QPoint(200, 200) + move, volume);
        QVERIFY2(std::fabs(plane.coordinate() - expected) < 1e-5f, qPrintable(QString::number(plane.coordinate())));
        QCOMPARE(plane.lastMouse, QPoint(200, 200) + move);
        // The drag also keeps the other coordinates inside the box.
        QCOMPARE(plane.position[0], axis == 0 ? plane.position[0] : 5.f);
    }

    void texelsMixTwoCells_data()
    {
        QTest::addColumn<int>("axis");
        QTest::addColumn<float>("coordinate");
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("height");
        QTest::addColumn<quint32>("first"); // texel (0, height - 1): cells at a = 0, b = 0
        // Two cells a side on x and z (5 m and 50 m each), 100 levels of 2 cm: three tenths of the
        // way from cell 0 to cell 1 mix 0x40 and 0x80 into 83 (0x53), 0x00 and 0xff into 76 (0x4c).
        QTest::newRow("north-south plane") << 0 << 1.5f << 100 << 2 << 0x4c53u;
        QTest::newRow("west-east plane") << 2 << 15.f << 100 << 2 << 0x4c53u;
        QTest::newRow("horizontal plane") << 1 << -2.f + 0.006f << 2 << 2 << 0x4c53u;
    }
    void texelsMixTwoCells()
    {
        QFETCH(int, axis);
        QFETCH(float, coordinate);
        QFETCH(int, width);
        QFETCH(int, height);
        QFETCH(quint32, first);
        VolumeMatrix volume = box();
        volume.nx = 2;
        volume.ny = 100;
        volume.nz = 2;
        volume.colours.assign(400, 0);
        volume.values.assign(400, 126);
        // The cell at 0 and its neighbour along the plane's axis.
        const std::size_t zero = volume.index(0, 0, 0);
        const std::size_t next = axis == 0 ? volume.index(0, 1, 0) : axis == 1 ? volume.index(1, 0, 0)
                                                                               : volume.index(0, 0, 1);
        volume.colours[zero] = 0x0040u;
        volume.colours[next] = 0xff80u;
        const SectionPlanes::Texture t = SectionPlanes::sectionTexture(volume, axis, coordinate);
        QCOMPARE(t.width, width);
        QCOMPARE(t.height, height);
        QCOMPARE(t.texels.size(), std::size_t(width) * height);
        QCOMPARE(t.texels[std::size_t(height - 1) * width], first);
        QCOMPARE(t.texels[0], 0u);
    }
};

QTEST_GUILESS_MAIN(TestDepthboxSection)
#include "tst_depthboxsection.moc"
