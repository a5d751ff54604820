// The volume window on a real X server (Xvfb) with Mesa's software OpenGL: what a frame shows,
// how mouse, wheel and keys move the camera, picking, and what adding profiles builds.
#include "depthboxinstance.h"
#include "render.h"
#include "volumewindow.h"

#include <QApplication>
#include <QTemporaryDir>
#include <QWheelEvent>
#include <QtTest>

#include <cmath>

namespace {
// grab() checks that a frame comes back at exactly this size, and the tests derive their sampling
// points from it. The middle, (320, 240), is where the camera's target appears.
constexpr int kWidth = 640;
constexpr int kHeight = 480;
// Red and blue differ, so a swapped byte order is visible: read as RGBA it shows (200, 40, 160),
// as BGRA (160, 40, 200).
constexpr std::uint32_t kMagenta = 0xFFA028C8; // bytes R 200, G 40, B 160, A 255

// The arrays behind one addProfile() call: one depth and one top point per trace, and traces *
// samples colours.
struct Profile
{
    std::vector<float> depth;
    std::vector<VolumePoint> top;
    std::vector<std::uint32_t> colours;
};

// A straight profile from `from` to `to` (plan x, y, height), `depth` metres deep.
Profile line(int traces, int samples, QVector3D from, QVector3D to, float depth, std::uint32_t colour)
{
    Profile p;
    p.depth.assign(traces, depth);
    for (int t = 0; t < traces; ++t) {
        // Dividing by traces - 1 puts the first trace on `from` and the last on `to`: 50 traces
        // over 4 m stand 4/49 m apart. A single trace would divide by zero, so it takes `from`.
        const QVector3D v = traces > 1 ? from + (to - from) * (float(t) / float(traces - 1)) : from;
        p.top.push_back({v.x(), v.y(), v.z()});
    }
    p.colours.assign(std::size_t(traces) * samples, colour);
    return p;
}

// The trace count comes from p.top, but `samples` must be the number given to line(), because the
// colour array has traces * samples entries and its length is not passed on. No layers are handed
// over.
bool add(const Profile &p, int samples)
{
    return cDepthbox::instance()->addProfile(int(p.top.size()), samples, p.depth.data(), p.top.data(),
                                             p.colours.data(), nullptr, 0, nullptr, 0);
}

// Compares channel by channel, with the tolerance included, and ignores alpha.
bool near(QRgb c, int r, int g, int b, int tolerance)
{
    return std::abs(qRed(c) - r) <= tolerance && std::abs(qGreen(c) - g) <= tolerance
           && std::abs(qBlue(c) - b) <= tolerance;
}

// QRect's bottom() and right() are the last row and column inside the rectangle, hence the <= in
// both loops. The area must lie within the image.
template <typename Pred>
int countPixels(const QImage &image, const QRect &area, Pred pred)
{
    int n = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            if (pred(image.pixel(x, y)))
                ++n;
    return n;
}
} // namespace

// All tests work on the one cDepthbox instance and its one window, which initTestCase() opens and
// cleanupTestCase() closes. Qt Test calls init() before each test function and again before each
// data row, so no row inherits another's profiles, options or camera. Textures that a test puts
// into the store under its own names are for that test to remove.
class TestDepthboxScene : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void frame_data();
    void frame();
    void stripColours_data();
    void stripColours();
    void mouse_data();
    void mouse();
    void wheel_data();
    void wheel();
    void keys_data();
    void keys();
    void pickOnStrip();
    void profiles_data();
    void tracesOfNoDepth_data();
    void tracesOfNoDepth();
    void profiles();
    void clearStartsAgain();
    void boxTickSteps();
    void hundredProfiles();
    void seriesVolume_data();
    void seriesVolume();
    void textureStoreLimit();
    void unreadableArguments_data();
    void unreadableArguments();
    void cleanupTestCase();

private:
    QImage grab() const;
    VolumeView *view() const { return cDepthbox::instance()->window()->view(); }
    Render &render() const { return *cDepthbox::instance()->render(); }
    void sendMove(QPoint to, Qt::MouseButtons buttons, Qt::KeyboardModifiers modifiers);

    // Serves as the library's folder for the whole run and is deleted with the test object.
    // cleanupTestCase() looks into it for files the library should not have made.
    QTemporaryDir m_folder;
};

void TestDepthboxScene::initTestCase()
{
    QVERIFY(m_folder.isValid());
    // The picture is put in place before setFolder() and create(), and the check on
    // backgroundTexture() at the end depends on it. A failure anywhere in this function makes Qt
    // Test skip the test functions.
    QVERIFY(QDir(m_folder.path()).mkpath(QStringLiteral("Textures")));
    QVERIFY(QFile::copy(QStringLiteral(VX_MODULES_DIR "/Textures/BackGround.bmp"),
                        m_folder.filePath(QStringLiteral("Textures/BackGround.bmp"))));
    cDepthbox::setFolder(m_folder.path());
    QVERIFY(cDepthbox::create());
    QCOMPARE(cDepthbox::instance()->openWindow(0, 1049), 1);
    VolumeWindow *window = cDepthbox::instance()->window();
    QVERIFY(window);
    window->resize(kWidth, kHeight);
    // The renderer is questioned only once the X server has really shown the window.
    QVERIFY(QTest::qWaitForWindowExposed(window));
    QVERIFY(render().ready());
    QVERIFY(render().backgroundTexture() != 0);
}

// The pixel tests count on the default camera with the target in the middle of the window, and the
// naming tests on numbering that restarts at Profile0. clear() drops the profiles but keeps the
// background texture, so the store holds one texture when a test begins.
void TestDepthboxScene::init()
{
    cDepthbox::instance()->clear();
    cDepthbox::instance()->options() = UserOptions{};
    cDepthbox::instance()->setColorModel(0);
    render().camera() = OrbitCamera{};
}

QImage TestDepthboxScene::grab() const
{
    const QImage shot = view()->grabFramebuffer().convertToFormat(QImage::Format_RGB32);
    // QCOMPARE leaves the enclosing function with a plain return, which does not compile in one
    // that returns a QImage. The lambda gives it a void function to leave; a wrong size is
    // recorded as a failure, but the image is still returned.
    [&] { QCOMPARE(shot.size(), QSize(kWidth, kHeight)); }();
    return shot;
}

void TestDepthboxScene::frame_data()
{
    QTest::addColumn<bool>("grid");
    QTest::addColumn<bool>("background");
    QTest::addColumn<bool>("compass");
    QTest::newRow("grid, background and compass") << true << true << true;
    QTest::newRow("as a new window: no grid") << false << true << true;
    QTest::newRow("plain background, no compass") << true << false << false;
}

void TestDepthboxScene::frame()
{
    QFETCH(bool, grid);
    QFETCH(bool, background);
    QFETCH(bool, compass);
    UserOptions &o = cDepthbox::instance()->options();
    o.grid = grid;
    o.backgroundPicture = background;
    o.compass = compass;
    const QImage shot = grab();

    // The picture's gradient runs from (186, 200, 222) at the top to (246, 246, 242) at the bottom;
    // without it the clear colour 0.92 grey shows.
    if (background) {
        QVERIFY2(near(shot.pixel(4, 2), 186, 200, 222, 8), qPrintable(QColor(shot.pixel(4, 2)).name()));
        QVERIFY2(near(shot.pixel(4, kHeight - 3), 246, 246, 242, 8), qPrintable(QColor(shot.pixel(4, kHeight - 3)).name()));
    } else {
        // 0.92 * 255 = 234.6, which rounds to 235. Equal values at the top and the bottom show
        // that no gradient is left.
        QVERIFY(near(shot.pixel(4, 2), 235, 235, 235, 1));
        QVERIFY(near(shot.pixel(4, kHeight - 3), 235, 235, 235, 1));
    }

    // The compass: a blue and a red arrow in the top right corner.
    const QRect corner(kWidth - 160, 0, 160, 110);
    // The limit of 60 on the weak channels keeps out the pale background, the grey grid and the
    // compass texts, whose red is 153.
    const int blue = countPixels(shot, corner, [](QRgb c) { return qBlue(c) > 140 && qRed(c) < 60 && qGreen(c) < 60; });
    const int red = countPixels(shot, corner, [](QRgb c) { return qRed(c) > 140 && qBlue(c) < 60 && qGreen(c) < 60; });
    // Comparing the condition with the option tests both directions: more than 20 such pixels with
    // the compass, at most 20 without it.
    QCOMPARE(blue > 20, compass);
    QCOMPARE(red > 20, compass);
    const QRect rest(0, 0, kWidth - 160, kHeight);
    QCOMPARE(countPixels(shot, rest, [](QRgb c) { return qBlue(c) > 140 && qRed(c) < 60 && qGreen(c) < 60; }), 0);

    // Beside the compass, only with the grid, the target's place in whole metres: "N: 0m" in
    // (0.6, 0.6, 1) and "W: 0m" in (0.6, 1, 1), drawn from the text lists.
    const QRect texts(kWidth - 110, 80, 110, 45);
    // 0.6 * 255 = 153, so the two texts are (153, 153, 255) and (153, 255, 255). They differ only
    // in green, and a tolerance of 2 keeps them apart.
    const int north = countPixels(shot, texts, [](QRgb c) { return near(c, 153, 153, 255, 2); });
    const int west = countPixels(shot, texts, [](QRgb c) { return near(c, 153, 255, 255, 2); });
    QCOMPARE(north > 5, grid && compass);
    QCOMPARE(west > 5, grid && compass);

    // The grid: grey 0.5 lines on the ground below the target in the middle of the window.
    const QRect ground(kWidth / 2 - 150, kHeight / 2 + 10, 300, 150);
    // Half of 255 rounds to 128. The area covers x 170 to 469 and y 250 to 399, entirely below the
    // target.
    const int grey = countPixels(shot, ground, [](QRgb c) { return near(c, 128, 128, 128, 3); });
    QCOMPARE(grey > 100, grid);
    // The grid's far edge lies about 160 pixels above the middle; above it there is none.
    const QRect sky(0, 0, kWidth - 160, 60);
    QCOMPARE(countPixels(shot, sky, [](QRgb c) { return near(c, 128, 128, 128, 3); }), 0);
}

// Each row lists the models to set one after another. Values such as 5 and -1 are accepted with a
// result of 1 but leave the model as it was; an empty list keeps model 0 from init().
void TestDepthboxScene::stripColours_data()
{
    QTest::addColumn<QList<int>>("models");
    QTest::addColumn<QColor>("colour");
    QTest::newRow("RGBA by default") << QList<int>{} << QColor(200, 40, 160);
    QTest::newRow("BGRA") << QList<int>{1} << QColor(160, 40, 200);
    QTest::newRow("5 keeps BGRA") << QList<int>{1, 5} << QColor(160, 40, 200);
    QTest::newRow("-1 keeps RGBA") << QList<int>{-1} << QColor(200, 40, 160);
    QTest::newRow("back to RGBA") << QList<int>{1, 0} << QColor(200, 40, 160);
}

void TestDepthboxScene::stripColours()
{
    QFETCH(QList<int>, models);
    QFETCH(QColor, colour);
    for (int m : models)
        QCOMPARE(cDepthbox::instance()->setColorModel(m), 1);
    // Along the north axis, facing the camera; its top edge passes through the target.
    const Profile p = line(50, 16, {0, -2, 0}, {0, 2, 0}, 2, kMagenta);
    // The colour model is already set at this point, so the frame shows how a newly added profile
    // is converted.
    QVERIFY(add(p, 16));
    const QImage shot = grab();
    // The strip reaches from height 0 at the target down to -2, so a point 30 pixels below the
    // middle lies on its face, clear of the yellow line along the top.
    const QRgb c = shot.pixel(kWidth / 2, kHeight / 2 + 30);
    QVERIFY2(near(c, colour.red(), colour.green(), colour.blue(), 2), qPrintable(QColor(c).name()));
    // Above the target there is no strip.
    QVERIFY(!near(shot.pixel(kWidth / 2, kHeight / 2 - 30), colour.red(), colour.green(), colour.blue(), 20));
    // The trajectory: a yellow line along the strip's top edge.
    const QRect top(kWidth / 2 - 40, kHeight / 2 - 3, 80, 6);
    QVERIFY(countPixels(shot, top, [](QRgb c) { return near(c, 255, 255, 0, 10); }) > 20);
}

// Delivers the move straight to the view with whatever held buttons and modifiers the caller
// wants. sendEvent() returns after the event is handled, so the camera can be read at once.
void TestDepthboxScene::sendMove(QPoint to, Qt::MouseButtons buttons, Qt::KeyboardModifiers modifiers)
{
    QMouseEvent move(QEvent::MouseMove, QPointF(to), view()->mapToGlobal(QPointF(to)), Qt::NoButton, buttons,
                     modifiers);
    QCoreApplication::sendEvent(view(), &move);
}

void TestDepthboxScene::mouse_data()
{
    QTest::addColumn<int>("buttons");
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<QPoint>("move");
    QTest::addColumn<double>("pitch");
    QTest::addColumn<double>("yaw");
    QTest::addColumn<QVector3D>("target");

    // Buttons and modifiers travel through the int columns and are turned back into Qt's flags in
    // mouse().
    const int right = Qt::RightButton, middle = Qt::MiddleButton, none = Qt::NoButton;
    const int shift = Qt::ShiftModifier, plain = Qt::NoModifier;
    const QVector3D raised(1, 3, 2);
    // A drag turns the camera by 0.1 degree per pixel from pitch 31 and yaw 0: 700 pixels down
    // give 31 + 70 = 101, 50 to the right give yaw 5. Pitch is not held at 90.
    QTest::newRow("right drag rotates, pitch past 90") << right << plain << QPoint(50, 700) << 101.0 << 5.0 << raised;
    // 100 pixels left are -10 degrees, which wraps round to 350.
    QTest::newRow("right drag left turns the yaw back") << right << plain << QPoint(-100, 0) << 31.0 << 350.0 << raised;
    // pan(dx, -2 dy) at yaw 0 and distance 10: x += -2 dy / 100, z += dx / 100.
    QTest::newRow("middle drag pans to the ground") << middle << plain << QPoint(10, 5) << 31.0 << 0.0
                                                    << QVector3D(0.9f, 0, 2.1f);
    // With dy = -5, x grows by 10 / 100 to 1.1. Panning also brings the target's height from 3
    // down to 0, which is why the rows start from a raised target.
    QTest::newRow("shift and right drag pans") << right << shift << QPoint(0, -5) << 31.0 << 0.0
                                               << QVector3D(1.1f, 0, 2);
    // A move of 700 pixels is followed, but one of 200000 is dropped whole: the 10 pixels down in
    // the same event do not change the pitch either.
    QTest::newRow("a jump of 200000 pixels does nothing") << right << plain << QPoint(200000, 10) << 31.0 << 0.0
                                                          << raised;
    QTest::newRow("a jump with the middle button does nothing") << middle << plain << QPoint(5, -100001) << 31.0
                                                                << 0.0 << raised;
    QTest::newRow("no button only follows") << none << plain << QPoint(80, 90) << 31.0 << 0.0 << raised;
    QTest::newRow("left button only follows") << int(Qt::LeftButton) << plain << QPoint(80, 90) << 31.0 << 0.0
                                              << raised;
}

void TestDepthboxScene::mouse()
{
    QFETCH(int, buttons);
    QFETCH(int, modifiers);
    QFETCH(QPoint, move);
    QFETCH(double, pitch);
    QFETCH(double, yaw);
    QFETCH(QVector3D, target);
    render().camera().setTarget({1, 3, 2});
    const QPoint start(100, 100);
    // The view measures a drag from the last position it saw, which may be left over from an
    // earlier row. A move without buttons sets that position and leaves the camera alone.
    sendMove(start, Qt::NoButton, Qt::NoModifier);
    sendMove(start + move, Qt::MouseButtons(buttons), Qt::KeyboardModifiers(modifiers));
    const OrbitCamera &c = render().camera();
    QVERIFY2(std::abs(c.pitch() - pitch) < 1e-9, QByteArray::number(c.pitch()));
    QVERIFY2(std::abs(c.yaw() - yaw) < 1e-9, QByteArray::number(c.yaw()));
    const Vec3 t = c.target();
    // The expected target is stored in floats, so the tolerance is wider than the one for the
    // angles.
    QVERIFY2(std::abs(t.x - target.x()) < 1e-5 && std::abs(t.y - target.y()) < 1e-5 && std::abs(t.z - target.z()) < 1e-5,
             qPrintable(QStringLiteral("%1 %2 %3").arg(t.x).arg(t.y).arg(t.z)));
    // The next move starts from where this one ended, even after a jump.
    sendMove(start + move + QPoint(0, 10), Qt::RightButton, Qt::NoModifier);
    // Ten pixels down add one degree. Had the jump of (200000, 10) not updated the last position,
    // this move would count as (200000, 20), be dropped too and leave the pitch at 31 instead of
    // 32.
    QVERIFY(std::abs(render().camera().pitch() - (pitch + 1)) < 1e-9);
}

// The rows fit a step of 12 % of the current distance per notch of 120: 10 becomes 11.2 or 8.8,
// and half a notch gives 10.6. At that rate about 41 notches pass 1000 and 37 fall below 0.1, so
// 80 and 60 notches run well into the limits.
void TestDepthboxScene::wheel_data()
{
    QTest::addColumn<int>("delta");
    QTest::addColumn<int>("notches");
    QTest::addColumn<double>("distance");
    QTest::newRow("one notch away") << 120 << 1 << 11.2;
    QTest::newRow("one notch towards") << -120 << 1 << 8.8;
    QTest::newRow("stops at 0.1") << -120 << 60 << 0.1;
    QTest::newRow("stops at 1000") << 120 << 80 << 1000.0;
    QTest::newRow("half a notch") << 60 << 1 << 10.6;
}

void TestDepthboxScene::wheel()
{
    QFETCH(int, delta);
    QFETCH(int, notches);
    QFETCH(double, distance);
    for (int i = 0; i < notches; ++i) {
        // Only the angle delta is filled in; the pixel delta stays empty, as with an ordinary
        // mouse wheel.
        QWheelEvent e(QPointF(10, 10), view()->mapToGlobal(QPointF(10, 10)), QPoint(), QPoint(0, delta), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(view(), &e);
    }
    QVERIFY2(std::abs(render().camera().distance() - distance) < 1e-9, QByteArray::number(render().camera().distance()));
}

void TestDepthboxScene::keys_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<double>("distance");
    QTest::addColumn<QVector3D>("target");
    QTest::addColumn<bool>("accepted");
    // Qt marks numeric keypad keys with KeypadModifier, so the handler has to find Ctrl among the
    // modifiers rather than expect it alone.
    const int ctrl = Qt::ControlModifier, keypad = Qt::ControlModifier | Qt::KeypadModifier;
    // One key press changes the distance by 0.2 at distance 10, and plus makes it larger.
    QTest::newRow("Ctrl+numeric plus zooms out") << int(Qt::Key_Plus) << keypad << 10.2 << QVector3D() << true;
    QTest::newRow("Ctrl+main-block plus") << int(Qt::Key_Equal) << ctrl << 10.2 << QVector3D() << true;
    QTest::newRow("Ctrl+minus zooms in") << int(Qt::Key_Minus) << ctrl << 9.8 << QVector3D() << true;
    QTest::newRow("Ctrl+Left pans") << int(Qt::Key_Left) << ctrl << 10.0 << QVector3D(0, 0, -0.1f) << true;
    QTest::newRow("Ctrl+Up pans") << int(Qt::Key_Up) << ctrl << 10.0 << QVector3D(0.1f, 0, 0) << true;
    // Without Ctrl the key still counts as handled although the camera stays put; a letter key is
    // reported as not handled even with Ctrl.
    QTest::newRow("Left alone moves no camera") << int(Qt::Key_Left) << int(Qt::NoModifier) << 10.0 << QVector3D()
                                                << true;
    QTest::newRow("other keys are not taken") << int(Qt::Key_A) << ctrl << 10.0 << QVector3D() << false;
}

void TestDepthboxScene::keys()
{
    QFETCH(int, key);
    QFETCH(int, modifiers);
    QFETCH(double, distance);
    QFETCH(QVector3D, target);
    QFETCH(bool, accepted);
    // The event goes directly to keyPressed(), whose return value tells whether the key was taken.
    // No keyboard focus is needed.
    QKeyEvent e(QEvent::KeyPress, key, Qt::KeyboardModifiers(modifiers));
    QCOMPARE(cDepthbox::instance()->keyPressed(&e), accepted);
    QVERIFY(std::abs(render().camera().distance() - distance) < 1e-9);
    const Vec3 t = render().camera().target();
    QVERIFY(std::abs(t.x - target.x()) < 1e-6 && std::abs(t.z - target.z()) < 1e-6);
}

void TestDepthboxScene::pickOnStrip()
{
    const Profile p = line(50, 16, {0, -2, 0}, {0, 2, 0}, 2, kMagenta);
    QVERIFY(add(p, 16));
    // Draws a frame that contains the strip before the click falls on it.
    grab();
    const QPoint click(kWidth / 2 + 20, kHeight / 2 + 40);
    QTest::mousePress(view(), Qt::LeftButton, Qt::NoModifier, click);
    QTest::mouseRelease(view(), Qt::LeftButton, Qt::NoModifier, click);
    // The strip stands in the plane x = 0 of the scene, from height 0 down to -2 and north -2 to 2.
    const Vec3 picked = cDepthbox::instance()->lastPicked();
    QVERIFY2(std::abs(picked.x) < 0.02 && picked.y < -0.05 && picked.y > -2 && std::abs(picked.z) < 2,
             qPrintable(QStringLiteral("%1 %2 %3").arg(picked.x).arg(picked.y).arg(picked.z)));
    // Right of the window's middle is west in the scene: north is to the left.
    QVERIFY(picked.z < 0);
    const Vec3 eye = render().camera().eye();
    // The picked distance is the straight line from the camera's eye to the picked point, not a
    // depth along the viewing direction.
    const double d = std::hypot(picked.x - eye.x, picked.y - eye.y, picked.z - eye.z);
    QVERIFY(std::abs(cDepthbox::instance()->pickedDistance() - d) < 1e-6);
}

// The traces between the ends of a straight line add no shape, so 100 traces keep two points,
// which make one quad. The texture is reduced separately: 100 x 8 keeps its size, while 5000 x 300
// becomes 4000 x 256.
void TestDepthboxScene::profiles_data()
{
    QTest::addColumn<int>("traces");
    QTest::addColumn<int>("samples");
    QTest::addColumn<int>("points");
    QTest::addColumn<QSize>("texture");
    QTest::newRow("straight line: one quad") << 100 << 8 << 2 << QSize(100, 8);
    QTest::newRow("one trace: one point") << 1 << 8 << 1 << QSize(1, 8);
    QTest::newRow("5000 x 300") << 5000 << 300 << 2 << QSize(4000, 256);
}

void TestDepthboxScene::tracesOfNoDepth_data()
{
    QTest::addColumn<float>("depth");
    QTest::addColumn<int>("points");
    QTest::addColumn<bool>("painted");
    QTest::newRow("1.5 m") << 1.5f << 2 << true;
    QTest::newRow("none") << 0.f << 0 << false;
    QTest::newRow("negative") << -2.f << 0 << false;
}

// A trace of no depth is neither drawn nor painted into the voxel grid.
void TestDepthboxScene::tracesOfNoDepth()
{
    QFETCH(float, depth);
    QFETCH(int, points);
    QFETCH(bool, painted);
    const Profile p = line(100, 8, {1, 1, 0}, {5, 4, 0}, depth, kMagenta);
    QVERIFY(add(p, 8));
    // Computes the volume immediately, so that the grid can be examined below.
    cDepthbox::instance()->calcVolumeColors();
    // A profile without usable depth still gets its entry in strips(), with no points; front()
    // relies on that entry.
    QCOMPARE(render().strips().front().points, points);
    const VolumeMatrix *volume = cDepthbox::instance()->firstVolume();
    // The grid is allocated even when nothing is painted into it, so the search below runs over
    // real cells in every row.
    QVERIFY(volume && volume->allocated());
    const bool any = std::find(volume->values.begin(), volume->values.end(), VolumeMatrix::kPainted)
                     != volume->values.end();
    QCOMPARE(any, painted);
}

void TestDepthboxScene::profiles()
{
    QFETCH(int, traces);
    QFETCH(int, samples);
    QFETCH(int, points);
    QFETCH(QSize, texture);
    const Profile p = line(traces, samples, {1, 1, 0}, {5, 4, 0}, 1.5f, kMagenta);
    QVERIFY(add(p, samples));
    QCOMPARE(render().strips().size(), std::size_t(1));
    const ProfileStrip &strip = render().strips().front();
    QCOMPARE(strip.points, points);
    QCOMPARE(render().textures().nameOf(strip.texture), QStringLiteral("Profile0"));
    // Top then bottom of the first kept trace, in the scene's axes (-x, height, y).
    QCOMPARE(strip.vertices[0], -1.0f);
    QCOMPARE(strip.vertices[1], 0.0f);
    QCOMPARE(strip.vertices[2], 1.0f);
    // Three floats make a vertex, so index 4 is the height of the second one, the bottom: 0 - 1.5.
    QCOMPARE(strip.vertices[4], -1.5f);
    QSize size;
    // OpenGL calls need the window's context to be current, which withContext() arranges; its
    // result tells whether that worked.
    QVERIFY(cDepthbox::instance()->withContext([&] {
        glBindTexture(GL_TEXTURE_2D, strip.texture);
        GLint w = 0, h = 0, level1 = 0;
        glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &w);
        glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &h);
        glGetTexLevelParameteriv(GL_TEXTURE_2D, 1, GL_TEXTURE_WIDTH, &level1);
        // Set before the QCOMPARE below, which on failure leaves only the lambda. For a width of 1
        // the next level is again 1 wide, hence the max().
        size = QSize(w, h);
        // Mipmapped: the next level is half as wide.
        QCOMPARE(level1, std::max(1, w / 2));
    }));
    QCOMPARE(size, texture);
    const ProfileRecord &record = cDepthbox::instance()->profiles().front();
    QCOMPARE(record.traces, traces);
    // The record keeps every colour passed in, 5000 * 300 = 1500000 of them in the last row, even
    // though the texture is smaller.
    QCOMPARE(record.colours.size(), std::size_t(traces) * samples);
}

void TestDepthboxScene::clearStartsAgain()
{
    QVERIFY(add(line(10, 4, {0, 0, 0}, {3, 0, 0}, 1, kMagenta), 4));
    QVERIFY(add(line(10, 4, {0, 1, 0}, {3, 1, 0}, 1, kMagenta), 4));
    QCOMPARE(render().textures().nameOf(render().strips()[1].texture), QStringLiteral("Profile1"));
    const int textures = render().textures().count();
    cDepthbox::instance()->clear();
    // Only the textures of the two profiles go; the background picture stays.
    QCOMPARE(render().textures().count(), textures - 2);
    QVERIFY(render().strips().empty());
    QVERIFY(cDepthbox::instance()->profiles().empty());
    QVERIFY(!cDepthbox::instance()->firstVolume());
    QVERIFY(add(line(10, 4, {20, 30, 5}, {20, 31, 5}, 1, kMagenta), 4));
    QCOMPARE(render().textures().nameOf(render().strips()[0].texture), QStringLiteral("Profile0"));
    // The box starts from the new profile's first point.
    const VolumeMatrix *box = cDepthbox::instance()->firstVolume();
    QVERIFY(box);
    // East 20 becomes -20 on the scene's x axis, and since the line runs due north, minimum and
    // maximum are equal. Had the earlier profiles still counted, the maximum would be 0.
    QCOMPARE(box->min[0], -20.0f);
    QCOMPARE(box->max[0], -20.0f);
    // The top lies at height 5 and the profile is 1 m deep, so the heights span 4 to 5.
    QCOMPARE(box->min[1], 4.0f);
    QCOMPARE(box->max[1], 5.0f);
    QCOMPARE(box->min[2], 30.0f);
    QCOMPARE(box->max[2], 31.0f);
}

void TestDepthboxScene::boxTickSteps()
{
    // 3 m east, 10 m north, 0.3 m deep.
    QVERIFY(add(line(20, 4, {0, 0, 0}, {3, 10, 0}, 0.3f, kMagenta), 4));
    const VolumeMatrix *box = cDepthbox::instance()->firstVolume();
    QVERIFY(box);
    // The axes are east, height and north, each with a step of its own: 3 m / 0.5 and 0.3 m / 0.05
    // make six steps, 10 m / 1 makes ten.
    QVERIFY(std::abs(box->tickStep[0] - 0.5) < 1e-9);
    QVERIFY(std::abs(box->tickStep[1] - 0.05) < 1e-9);
    QVERIFY(std::abs(box->tickStep[2] - 1.0) < 1e-9);
}

void TestDepthboxScene::hundredProfiles()
{
    for (int i = 0; i < 101; ++i)
        add(line(2, 2, {float(i), 0, 0}, {float(i), 1, 0}, 1, kMagenta), 2);
    // The 101st profile is refused as a whole: no record, no strip and no texture named
    // Profile100.
    QCOMPARE(cDepthbox::instance()->profiles().size(), std::size_t(100));
    QCOMPARE(render().strips().size(), std::size_t(100));
    QVERIFY(render().textures().find(QStringLiteral("Profile100")) == 0);
}

void TestDepthboxScene::seriesVolume_data()
{
    QTest::addColumn<bool>("eventLoop");
    QTest::newRow("computed when the caller returns to the event loop") << true;
    QTest::newRow("computed when the volume is read") << false;
}

// A series added one profile at a time, the volume requested after each one as dpbAddProfile
// does, gives the grid that computing it after every profile gives.
void TestDepthboxScene::seriesVolume()
{
    QFETCH(bool, eventLoop);
    cDepthbox &box = *cDepthbox::instance();
    std::vector<Profile> series;
    for (int i = 0; i < 5; ++i) {
        Profile p = line(60, 8, {1.5f * float(i), 0, 0.1f * float(i)}, {1.5f * float(i) + 0.7f, 9, 0}, 2.f + 0.4f * float(i),
                         0);
        for (std::size_t c = 0; c < p.colours.size(); ++c)
            p.colours[c] = std::uint32_t(0x01030507u * (c % 61 + 7u * std::uint32_t(i) + 1u));
        series.push_back(std::move(p));
    }
    for (const Profile &p : series) {
        QVERIFY(add(p, 8));
        box.calcVolumeColors();
    }
    // A copy, because clear() discards the volume that firstVolume() points to.
    const VolumeMatrix oneByOne = *box.firstVolume();
    QVERIFY(oneByOne.filled);

    box.clear();
    for (const Profile &p : series) {
        QVERIFY(add(p, 8));
        // Only asks for the volume. The five requests are met later by one of two ways: the event
        // loop, run here by processEvents(), or firstVolume(), which has to finish the pending
        // work before it returns.
        box.requestVolumeColors();
    }
    if (eventLoop)
        QCoreApplication::processEvents();
    const VolumeMatrix *atOnce = box.firstVolume();
    QVERIFY(atOnce && atOnce->filled);
    QCOMPARE(atOnce->nx, oneByOne.nx);
    QCOMPARE(atOnce->nz, oneByOne.nz);
    // The grids must agree exactly, cell by cell, with no tolerance.
    QVERIFY(atOnce->values == oneByOne.values);
    QVERIFY(atOnce->colours == oneByOne.colours);
}

void TestDepthboxScene::textureStoreLimit()
{
    TextureStore &store = render().textures();
    const std::uint32_t texel = kMagenta;
    // Making and deleting textures needs the current context, so all direct changes to the store
    // happen inside withContext().
    QVERIFY(cDepthbox::instance()->withContext([&] {
        const int before = store.count();
        QCOMPARE(before, 1); // the background picture
        // The background already takes one place, so the names run from T1 to T398 and bring the
        // count to the limit of 399.
        for (int i = before; i < TextureStore::kLimit; ++i)
            QVERIFY(store.sampleTexture(QStringLiteral("T%1").arg(i), 1, 1, &texel) != 0);
        QCOMPARE(store.count(), 399);
        // The expected message must be announced before the call that prints it, and the test
        // fails if it never comes.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^Texture store full")));
        QCOMPARE(store.sampleTexture(QStringLiteral("one more"), 1, 1, &texel), 0u);
        // A name already there still finds its texture.
        QCOMPARE(store.sampleTexture(QStringLiteral("T5"), 1, 1, &texel), store.find(QStringLiteral("T5")));
        // Removing one texture frees a place, so the name refused above is now accepted and the
        // store is full again.
        store.remove(store.find(QStringLiteral("T5")));
        QCOMPARE(store.count(), 398);
        QVERIFY(store.sampleTexture(QStringLiteral("one more"), 1, 1, &texel) != 0);
    }));
    // Full again: a profile added now is drawn untextured.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^Texture store full")));
    // A full store does not refuse the profile: it is added, and texture 0 marks its strip as
    // untextured.
    QVERIFY(add(line(4, 2, {0, 0, 0}, {1, 0, 0}, 1, kMagenta), 2));
    QCOMPARE(render().strips().back().texture, 0u);
    QVERIFY(cDepthbox::instance()->withContext([&] {
        // Leaves only the background in the store, the count that unreadableArguments() expects.
        // find() gives 0 for names that do not exist, such as T5, removed above, and those are
        // skipped.
        for (int i = 1; i < 400; ++i)
            if (unsigned id = store.find(QStringLiteral("T%1").arg(i)))
                store.remove(id);
        store.remove(store.find(QStringLiteral("one more")));
        QCOMPARE(store.count(), 1);
    }));
}

// Each row spoils one argument: a count, one of the three arrays, or the number of layers while
// the layer arrays are null.
void TestDepthboxScene::unreadableArguments_data()
{
    QTest::addColumn<int>("traces");
    QTest::addColumn<int>("samples");
    QTest::addColumn<QString>("missing");
    QTest::addColumn<int>("layers");
    QTest::newRow("no traces") << 0 << 4 << "" << 0;
    QTest::newRow("negative traces") << -3 << 4 << "" << 0;
    QTest::newRow("no samples") << 4 << 0 << "" << 0;
    QTest::newRow("no depth array") << 4 << 4 << "depth" << 0;
    QTest::newRow("no top array") << 4 << 4 << "top" << 0;
    QTest::newRow("no sample array") << 4 << 4 << "samples" << 0;
    QTest::newRow("layers without arrays") << 4 << 4 << "" << 2;
    QTest::newRow("negative layer count") << 4 << 4 << "" << -1;
}

void TestDepthboxScene::unreadableArguments()
{
    QFETCH(int, traces);
    QFETCH(int, samples);
    QFETCH(QString, missing);
    QFETCH(int, layers);
    // The arrays are always a valid 4 x 4 profile, so the refusal can only come from what the row
    // changes.
    const Profile p = line(4, 4, {0, 0, 0}, {1, 0, 0}, 1, kMagenta);
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^Profile not added")));
    QVERIFY(!cDepthbox::instance()->addProfile(traces, samples, missing == "depth" ? nullptr : p.depth.data(),
                                               missing == "top" ? nullptr : p.top.data(),
                                               missing == "samples" ? nullptr : p.colours.data(), nullptr, layers,
                                               nullptr, 0));
    // A refused call must leave nothing behind: no record, no strip, and no texture besides the
    // background.
    QVERIFY(cDepthbox::instance()->profiles().empty());
    QVERIFY(render().strips().empty());
    QCOMPARE(render().textures().count(), 1);
}

void TestDepthboxScene::cleanupTestCase()
{
    // The window is closed here while the QApplication in main() still exists.
    cDepthbox::instance()->closeWindow();
    QVERIFY(!cDepthbox::instance()->hasWindow());
    // No "Save3D" folder: nothing written, and the library made none.
    QVERIFY(!QFileInfo::exists(m_folder.filePath(QStringLiteral("Save3D"))));
}

int main(int argc, char **argv)
{
    // A real X server: the one xvfb-run started.
    qputenv("QT_QPA_PLATFORM", "xcb");
    QApplication app(argc, argv);
    // Declared after the application and so destroyed before it, taking the temporary folder
    // along.
    TestDepthboxScene tests;
    return QTest::qExec(&tests, argc, argv);
}

#include "tst_depthboxscene.moc"
