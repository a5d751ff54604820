// The window-free arithmetic of the volume library, with expectations worked out by hand.
#include "languagetable.h"
#include "orbitcamera.h"
#include "profilegeometry.h"

#include <QTemporaryDir>
#include <QtTest>

#include <cmath>
#include <numbers>

// Each test has a _data function that Qt Test runs first; the test body then runs once per row, on
// objects made anew.
class TestDepthboxParts : public QObject
{
    Q_OBJECT
private slots:
    void camera_data();
    void camera();
    void keptTraces_data();
    void keptTraces();
    void texture_data();
    void texture();
    void tickStep_data();
    void tickStep();
    void language_data();
    void language();
};

// "rotate P Y; pan DX DY; zoom K; target X Y Z", applied in order.
static void apply(OrbitCamera &camera, const QString &steps)
{
    // Skipping empty parts lets the empty text of the "start" row mean no steps at all.
    for (const QString &step : steps.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
        // simplified() also drops the blank after a semicolon. Without it " pan 0 20" would split
        // into an empty first word and end in QFAIL.
        const QStringList w = step.simplified().split(QLatin1Char(' '));
        if (w[0] == QLatin1String("rotate"))
            camera.rotate(w[1].toDouble(), w[2].toDouble());
        else if (w[0] == QLatin1String("pan"))
            camera.pan(w[1].toDouble(), w[2].toDouble());
        else if (w[0] == QLatin1String("zoom"))
            camera.zoom(w[1].toDouble());
        else if (w[0] == QLatin1String("target"))
            camera.setTarget({w[1].toDouble(), w[2].toDouble(), w[3].toDouble()});
        else
            QFAIL(qPrintable(step));
    }
}

// The expected vectors follow from the angles: eye = target + distance * (cos pitch cos yaw, sin
// pitch, cos pitch sin yaw), and up = (-sin pitch cos yaw, cos pitch, -sin pitch sin yaw). At the
// start 10 cos 31 = 8.571673 and 10 sin 31 = 5.150381.
void TestDepthboxParts::camera_data()
{
    QTest::addColumn<QString>("steps");
    QTest::addColumn<double>("yaw");
    QTest::addColumn<double>("pitch");
    QTest::addColumn<double>("distance");
    QTest::addColumn<QVector3D>("target");
    QTest::addColumn<QVector3D>("eye");
    QTest::addColumn<QVector3D>("up");

    QTest::newRow("start") << "" << 0.0 << 31.0 << 10.0 << QVector3D(0, 0, 0) << QVector3D(8.571673f, 5.150381f, 0)
                           << QVector3D(-0.515038f, 0.857167f, 0);
    // 31 + 70 = 101: the pitch is not stopped at 90. The cosine turns negative there, so the eye
    // moves to the other side of the target and the up vector points downwards.
    QTest::newRow("pitch passes 90 and turns the view over")
        << "rotate 70 0" << 0.0 << 101.0 << 10.0 << QVector3D(0, 0, 0) << QVector3D(-1.908090f, 9.816272f, 0)
        << QVector3D(-0.981627f, -0.190809f, 0);
    QTest::newRow("yaw below 0 wraps") << "rotate 0 -30" << 330.0 << 31.0 << 10.0 << QVector3D(0, 0, 0)
                                       << QVector3D(7.423287f, 5.150381f, -4.285837f)
                                       << QVector3D(-0.446036f, 0.857167f, 0.257519f);
    // From the starting distance 10, a zoom of 120 adds 1.2.
    QTest::newRow("one wheel notch out") << "zoom 120" << 0.0 << 31.0 << 11.2 << QVector3D(0, 0, 0)
                                         << QVector3D(9.600274f, 5.768426f, 0) << QVector3D(-0.515038f, 0.857167f, 0);
    // At that rate -1000 would bring the distance to 0, where eye and target coincide and there is
    // no view direction; the lower limit prevents it.
    QTest::newRow("zoom in stops at 0.1") << "zoom -1000" << 0.0 << 31.0 << 0.1 << QVector3D(0, 0, 0)
                                          << QVector3D(0.0857167f, 0.0515038f, 0) << QVector3D(-0.515038f, 0.857167f, 0);
    QTest::newRow("zoom out stops at 1000") << "zoom 1000000" << 0.0 << 31.0 << 1000.0 << QVector3D(0, 0, 0)
                                            << QVector3D(857.1673f, 515.0381f, 0) << QVector3D(-0.515038f, 0.857167f, 0);
    // s = 1: a = (dy cos yaw - dx sin yaw) / 100 to x, b = (dy sin yaw + dx cos yaw) / 100 to z.
    QTest::newRow("pan sideways at yaw 0") << "pan 10 0" << 0.0 << 31.0 << 10.0 << QVector3D(0, 0, 0.1f)
                                           << QVector3D(8.571673f, 5.150381f, 0.1f) << QVector3D(-0.515038f, 0.857167f, 0);
    // At yaw 90 the sine is 1 and the cosine 0, so dy = 20 goes wholly to z: 20 / 100 = 0.2. The
    // eye moves by the same amount, 8.571673 + 0.2.
    QTest::newRow("pan forward at yaw 90") << "rotate 0 90; pan 0 20" << 90.0 << 31.0 << 10.0 << QVector3D(0, 0, 0.2f)
                                           << QVector3D(0, 5.150381f, 8.771673f) << QVector3D(0, 0.857167f, -0.515038f);
    // Even a pan by nothing sets the target's height to 0; x and z stay.
    QTest::newRow("pan puts the target back on the ground")
        << "target 1 3 2; pan 0 0" << 0.0 << 31.0 << 10.0 << QVector3D(1, 0, 2) << QVector3D(9.571673f, 5.150381f, 2)
        << QVector3D(-0.515038f, 0.857167f, 0);
    // The zoom doubles the distance to 20, so s = 2 and the target moves by 2 * 10 / 100 = 0.2
    // instead of 0.1.
    QTest::newRow("pan scales with the distance") << "zoom 1000; pan 0 10" << 0.0 << 31.0 << 20.0
                                                  << QVector3D(0.2f, 0, 0) << QVector3D(17.343346f, 10.300761f, 0)
                                                  << QVector3D(-0.515038f, 0.857167f, 0);
}

// The expectations are floats, and near 857 neighbouring floats lie about 0.00006 apart, so 1e-4
// leaves little room to spare. A NaN fails the comparison and so the test.
static bool near(const QVector3D &a, const Vec3 &b)
{
    return std::abs(a.x() - b.x) < 1e-4 && std::abs(a.y() - b.y) < 1e-4 && std::abs(a.z() - b.z) < 1e-4;
}

// Gives QVERIFY2 the vector that was really computed, which near() alone would not reveal on a
// failure.
static QByteArray show(const Vec3 &v)
{
    return QByteArray::number(v.x) + ' ' + QByteArray::number(v.y) + ' ' + QByteArray::number(v.z);
}

void TestDepthboxParts::camera()
{
    QFETCH(QString, steps);
    QFETCH(double, yaw);
    QFETCH(double, pitch);
    QFETCH(double, distance);
    QFETCH(QVector3D, target);
    QFETCH(QVector3D, eye);
    QFETCH(QVector3D, up);
    OrbitCamera camera;
    apply(camera, steps);
    // The angles and the distance are doubles on both sides, so they are held to a much tighter
    // limit than the vectors.
    QVERIFY(std::abs(camera.yaw() - yaw) < 1e-9);
    QVERIFY(std::abs(camera.pitch() - pitch) < 1e-9);
    QVERIFY2(std::abs(camera.distance() - distance) < 1e-9, QByteArray::number(camera.distance()));
    QVERIFY2(near(target, camera.target()), show(camera.target()));
    QVERIFY2(near(eye, camera.eye()), show(camera.eye()));
    QVERIFY2(near(up, camera.up()), show(camera.up()));
}

using Points = QList<QVector3D>;
using Indices = QList<int>;

// The expected lists hold trace indices, not positions. The first and last trace are in each list;
// between them a trace stays only where the path changes direction by enough.
void TestDepthboxParts::keptTraces_data()
{
    QTest::addColumn<Points>("points");
    QTest::addColumn<Indices>("kept");

    Points straight;
    for (int i = 0; i < 100; ++i)
        straight << QVector3D(0.5f * i, 0.25f * i, 0);
    QTest::newRow("straight line: first and last") << straight << Indices{0, 99};
    QTest::newRow("one trace") << Points{{3, 4, 5}} << Indices{0};
    QTest::newRow("two traces") << Points{{0, 0, 0}, {1, 0, 0}} << Indices{0, 1};

    // Eleven points run along y and ten more along x, so the corner (0, 10, 0) has index 10 and
    // the last point index 20.
    Points corner;
    for (int i = 0; i <= 10; ++i)
        corner << QVector3D(0, i, 0);
    for (int i = 1; i <= 10; ++i)
        corner << QVector3D(i, 10, 0);
    QTest::newRow("right angle") << corner << Indices{0, 10, 20};

    // Out to x = 5 at index 5, then back to x = 0 at index 10.
    Points back;
    for (int i = 0; i <= 5; ++i)
        back << QVector3D(i, 0, 0);
    for (int i = 4; i >= 0; --i)
        back << QVector3D(i, 0, 0);
    // The reversal keeps its corner, and the first segment after it keeps its start too: its
    // cosine is positive while the last one was negative.
    QTest::newRow("turn back") << back << Indices{0, 5, 6, 10};

    // Directions 2 degrees either side of east: 1 - cos 2deg = 0.0006 against east, but
    // 1 - cos 4deg = 0.0024 between them.
    const double up = 2 * std::numbers::pi / 180;
    // Makes one segment of the given length at +2 degrees, then ten of length 1 at -2 degrees: 12
    // points, with the bend at index 1.
    const auto bent = [&](double first) {
        Points p{{0, 0, 0}, {float(first * std::cos(up)), float(first * std::sin(up)), 0}};
        for (int i = 1; i <= 10; ++i)
            p << p.last() + QVector3D(float(std::cos(-up)), float(std::sin(-up)), 0);
        return p;
    };
    // The two rows differ only in the first length. At 0.05 the segment is too short to set the
    // direction, so the rest is measured against east, 0.0006 off, and the bend goes. At 0.2 it
    // does set it, the difference is 0.0024, and trace 1 stays.
    QTest::newRow("short first segment compares with east") << bent(0.05) << Indices{0, 11};
    QTest::newRow("long first segment is the reference") << bent(0.2) << Indices{0, 1, 11};
    // A repeated point makes a segment of length 0, which has no direction to compare. The ends 0
    // and 4 stay although each repeats its neighbour.
    QTest::newRow("repeated points keep nothing")
        << Points{{0, 0, 0}, {0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {2, 0, 0}} << Indices{0, 4};
    // Height counts as direction too: the path bends down at trace 1, while trace 2 lies on the
    // same slope and goes.
    QTest::newRow("slope in height") << Points{{0, 0, 0}, {1, 0, 0}, {2, 0, -1}, {3, 0, -2}} << Indices{0, 1, 3};
}

void TestDepthboxParts::keptTraces()
{
    QFETCH(Points, points);
    QFETCH(Indices, kept);
    std::vector<VolumePoint> top;
    for (const QVector3D &p : points)
        top.push_back({p.x(), p.y(), p.z()});
    // The result is copied into a QList because QCOMPARE needs the same type on both sides.
    const std::vector<int> got = ProfileGeometry::keptTraces(top.data(), int(top.size()));
    QCOMPARE(Indices(got.begin(), got.end()), kept);
}

void TestDepthboxParts::texture_data()
{
    QTest::addColumn<int>("traces");
    QTest::addColumn<int>("samples");
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("height");
    QTest::addColumn<QPoint>("texel");
    QTest::addColumn<QPoint>("source"); // trace, sample

    // Up to 4000 traces and 256 samples, texel and source have the same coordinates.
    QTest::newRow("small: one texel per sample") << 10 << 5 << 10 << 5 << QPoint(9, 4) << QPoint(9, 4);
    QTest::newRow("at the limits") << 4000 << 256 << 4000 << 256 << QPoint(3999, 255) << QPoint(3999, 255);
    // 3999 * 5000 / 4000 = 4998.75; 255 * 300 / 256 = 298.8
    QTest::newRow("5000 x 300 is cut to 4000 x 256") << 5000 << 300 << 4000 << 256 << QPoint(3999, 255)
                                                     << QPoint(4998, 298);
    // 5 * 5000 / 4000 = 6.25 and 7 * 300 / 256 = 8.2. The fraction is cut off, not rounded, as
    // 4998.75 giving 4998 in the row above shows.
    QTest::newRow("5000 x 300, early texel") << 5000 << 300 << 4000 << 256 << QPoint(5, 7) << QPoint(6, 8);
    QTest::newRow("one trace") << 1 << 1 << 1 << 1 << QPoint(0, 0) << QPoint(0, 0);
}

void TestDepthboxParts::texture()
{
    QFETCH(int, traces);
    QFETCH(int, samples);
    QFETCH(int, width);
    QFETCH(int, height);
    QFETCH(QPoint, texel);
    QFETCH(QPoint, source);
    // Each colour names its own trace and sample.
    std::vector<std::uint32_t> colours(std::size_t(traces) * samples);
    // One row per sample, one column per trace. The trace takes the low 16 bits and the sample the
    // high ones, which is enough for the largest row, 5000 x 300.
    for (int s = 0; s < samples; ++s)
        for (int t = 0; t < traces; ++t)
            colours[std::size_t(s) * traces + t] = std::uint32_t(s) << 16 | std::uint32_t(t);
    const ProfileGeometry::TextureSize size = ProfileGeometry::textureSize(traces, samples);
    QCOMPARE(size.width, width);
    QCOMPARE(size.height, height);
    const std::vector<std::uint32_t> texels = ProfileGeometry::textureTexels(traces, samples, colours.data());
    // This has to come before the lookup below: QCOMPARE leaves the function on a mismatch, so the
    // index cannot run past a vector that is too small.
    QCOMPARE(int(texels.size()), width * height);
    const std::uint32_t got = texels[std::size_t(texel.y()) * width + texel.x()];
    QCOMPARE(QPoint(int(got & 0xFFFF), int(got >> 16)), source);
}

// The steps in these rows are 1 or 5 times a power of ten and cut the size into 4 to 10 parts: 3 /
// 0.5 = 6, 20 / 5 = 4. The label drops the sign; it has two decimals for steps below 1 and none
// from 1 up, where 2.5 reads 2.
void TestDepthboxParts::tickStep_data()
{
    QTest::addColumn<double>("size");
    QTest::addColumn<double>("step");
    QTest::addColumn<QString>("label"); // the label of -2.5 on that scale
    QTest::newRow("3 m") << 3.0 << 0.5 << "2.50";
    QTest::newRow("10 m") << 10.0 << 1.0 << "2";
    QTest::newRow("0.3 m") << 0.3 << 0.05 << "2.50";
    QTest::newRow("1 m") << 1.0 << 0.1 << "2.50";
    QTest::newRow("0.5 m") << 0.5 << 0.1 << "2.50";
    QTest::newRow("20 m") << 20.0 << 5.0 << "2";
    QTest::newRow("25 m") << 25.0 << 5.0 << "2";
    QTest::newRow("smallest box") << 0.005 << 0.001 << "2.50";
}

void TestDepthboxParts::tickStep()
{
    QFETCH(double, size);
    QFETCH(double, step);
    // 0.05 or 0.1 has no exact double, so the step is compared within a margin far below the
    // smallest step, 0.001.
    QVERIFY2(std::abs(ProfileGeometry::tickStep(size) - step) < 1e-12, QByteArray::number(ProfileGeometry::tickStep(size)));
    QTEST(QString::fromStdString(ProfileGeometry::tickLabel(-2.5, ProfileGeometry::tickStep(size))), "label");
}

// An empty libraryFile means that the built-in Russian texts are in use. The rows cover both
// fallbacks: an unknown id takes the English library, and a library that cannot be loaded leaves
// Russian.
void TestDepthboxParts::language_data()
{
    QTest::addColumn<int>("languageId");
    QTest::addColumn<bool>("librariesThere");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("firstTab");
    QTest::addColumn<QString>("libraryFile");

    const QString ru = QStringLiteral("Сечение");
    QTest::newRow("Russian: built in") << 1049 << true << "3D View" << ru << "";
    QTest::newRow("English") << 1033 << true << "3D View" << "Section" << "Depthbox-Eng.so";
    QTest::newRow("Chinese") << 2052 << true << QStringLiteral("3D视图") << QStringLiteral("截面") << "Depthbox-Chi.so";
    QTest::newRow("any other id: English") << 1031 << true << "3D View" << "Section" << "Depthbox-Eng.so";
    QTest::newRow("English missing: Russian") << 1033 << false << "3D View" << ru << "";
    QTest::newRow("Chinese missing: Russian") << 2052 << false << "3D View" << ru << "";
}

void TestDepthboxParts::language()
{
    QFETCH(int, languageId);
    QFETCH(bool, librariesThere);
    QFETCH(QString, title);
    QFETCH(QString, firstTab);
    QFETCH(QString, libraryFile);
    // A folder without any library in it, for the rows where loading has to fail.
    QTemporaryDir empty;
    LanguageTable table;
    // Must be set before load(). Qt Test also fails the test if the announced message never comes,
    // so this checks that the warning is given, not just that it is tolerated.
    if (!librariesThere)
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^Language library not loaded")));
    table.load(librariesThere ? QStringLiteral(VX_MODULES_DIR) : empty.path(), languageId);
    QCOMPARE(table.text(101), title);
    QCOMPARE(table.text(103), firstTab);
    // Only the file name is compared, since the folder comes from the build.
    QCOMPARE(QFileInfo(table.libraryFile()).fileName(), libraryFile);
    QCOMPARE(table.libraryLoaded(), !libraryFile.isEmpty());
    // Runs in the rows without a library as well, so release() must also work when nothing was
    // loaded.
    table.release();
    QVERIFY(!table.libraryLoaded());
    QCOMPARE(table.text(103), firstTab); // the texts outlive the library
}

QTEST_GUILESS_MAIN(TestDepthboxParts)
#include "tst_depthboxparts.moc"
