// What the volume window draws of the scene besides the strips, on a real X server with Mesa's
// software OpenGL: the cut-away of the section planes, the splat volume, layer surfaces, labels,
// tubes, the bounding box and the scales; and the scene's bookkeeping of labels and tubes.
#include "depthboxinstance.h"
#include "render.h"
#include "toolwindow.h"
#include "volumewindow.h"

#include <QApplication>
#include <QMatrix4x4>
#include <QTemporaryDir>
#include <QtTest>

#include <cmath>

namespace {
constexpr int kWidth = 640;
constexpr int kHeight = 480;
constexpr std::uint32_t kMagenta = 0xFFA028C8; // bytes R 200, G 40, B 160, A 255
const QColor kClear(235, 235, 235);            // the clear colour 0.92 grey

struct Profile
{
    std::vector<float> depth;
    std::vector<VolumePoint> top;
    std::vector<std::uint32_t> colours;
    std::vector<std::vector<VolumeLayerPoint>> layerPoints;
    std::vector<VolumeTraceLayers> perTrace;
    std::vector<VolumeLayerInfo> infos;
};

// A straight profile in plan coordinates at height 0, `depth` metres deep, of one colour.
Profile line(int traces, int samples, QPointF from, QPointF to, float depth, std::uint32_t colour)
{
    Profile p;
    p.depth.assign(traces, depth);
    for (int t = 0; t < traces; ++t) {
        const QPointF v = from + (to - from) * (double(t) / double(traces - 1));
        p.top.push_back({float(v.x()), float(v.y()), 0});
    }
    p.colours.assign(std::size_t(traces) * samples, colour);
    return p;
}

// Gives every trace one pick of `layerId` at `depth` below its top.
void pick(Profile &p, int layerId, float depth, std::uint32_t colour)
{
    p.layerPoints.assign(p.top.size(), {{layerId, depth, 0}});
    for (const auto &points : p.layerPoints)
        p.perTrace.push_back({std::int32_t(points.size()), points.data()});
    VolumeLayerInfo info{};
    info.layerId = layerId;
    info.colour = colour;
    p.infos.push_back(info);
}

bool add(const Profile &p, int samples)
{
    const bool layered = !p.infos.empty();
    return cDepthbox::instance()->addProfile(int(p.top.size()), samples, p.depth.data(), p.top.data(),
                                             p.colours.data(), layered ? p.perTrace.data() : nullptr,
                                             layered ? int(p.infos.size()) : 0, layered ? p.infos.data() : nullptr,
                                             0);
}

bool near(QRgb c, const QColor &want, int tolerance)
{
    return std::abs(qRed(c) - want.red()) <= tolerance && std::abs(qGreen(c) - want.green()) <= tolerance
           && std::abs(qBlue(c) - want.blue()) <= tolerance;
}

template <typename Pred>
int countPixels(const QImage &image, const QRect &area, Pred pred)
{
    int n = 0;
    const QRect inside = area.intersected(image.rect());
    for (int y = inside.top(); y <= inside.bottom(); ++y)
        for (int x = inside.left(); x <= inside.right(); ++x)
            if (pred(image.pixel(x, y)))
                ++n;
    return n;
}

QRect around(QPoint p, int r)
{
    return {p.x() - r, p.y() - r, 2 * r + 1, 2 * r + 1};
}
} // namespace

class TestDepthboxDrawing : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cutAway_data();
    void cutAway();
    void planeShowsTheVolume();
    void dragPlane();
    void splatVolume();
    void layerSurface();
    void layerIdNotCarried();
    void labelBoxes_data();
    void labelBoxes();
    void labelText();
    void tubes();
    void outlineAndScales_data();
    void outlineAndScales();
    void cubeFacesNearTheEye();
    void cleanupTestCase();

private:
    QImage grab() const;
    // Where a scene point appears in the window, from the camera as the renderer sets it.
    QPoint onScreen(QVector3D scene) const;
    Render &render() const { return *cDepthbox::instance()->render(); }

    QTemporaryDir m_folder;
};

void TestDepthboxDrawing::initTestCase()
{
    QVERIFY(m_folder.isValid());
    cDepthbox::setFolder(m_folder.path());
    QVERIFY(cDepthbox::create());
    QCOMPARE(cDepthbox::instance()->openWindow(0, 1033), 1);
    VolumeWindow *window = cDepthbox::instance()->window();
    window->resize(kWidth, kHeight);
    QVERIFY(QTest::qWaitForWindowExposed(window));
    QVERIFY(render().ready());
    QVERIFY(render().splatProgram() != 0);
}

void TestDepthboxDrawing::init()
{
    cDepthbox::instance()->clear();
    UserOptions &o = cDepthbox::instance()->options();
    o = UserOptions{};
    // A plain background and no compass: only the scene colours the window.
    o.backgroundPicture = 0;
    o.compass = 0;
    o.trajectory = 0;
    render().camera() = OrbitCamera{};
}

QImage TestDepthboxDrawing::grab() const
{
    const QImage shot = cDepthbox::instance()->window()->view()->grabFramebuffer().convertToFormat(QImage::Format_RGB32);
    [&] { QCOMPARE(shot.size(), QSize(kWidth, kHeight)); }();
    return shot;
}

QPoint TestDepthboxDrawing::onScreen(QVector3D scene) const
{
    const OrbitCamera &c = cDepthbox::instance()->render()->camera();
    QMatrix4x4 projection, view;
    projection.perspective(float(c.fieldOfView()), float(kWidth) / float(kHeight), 0.1f, 1500.0f);
    const auto v = [](const Vec3 &p) { return QVector3D(float(p.x), float(p.y), float(p.z)); };
    view.lookAt(v(c.eye()), v(c.target()), v(c.up()));
    const QVector3D ndc = (projection * view).map(scene);
    return {int(std::lround((ndc.x() + 1) / 2 * kWidth)), int(std::lround((1 - ndc.y()) / 2 * kHeight))};
}

void TestDepthboxDrawing::cutAway_data()
{
    QTest::addColumn<int>("mask");
    // Whether the strip shows at its upper and lower half, on the side of positive and negative z.
    QTest::addColumn<bool>("upperPositive");
    QTest::addColumn<bool>("upperNegative");
    QTest::addColumn<bool>("lowerPositive");
    QTest::addColumn<bool>("lowerNegative");
    QTest::newRow("no plane") << 0 << true << true << true << true;
    QTest::newRow("horizontal: the upper half") << 0b010 << false << false << true << true;
    QTest::newRow("west-east: the half towards the eye") << 0b100 << false << true << false << true;
    QTest::newRow("north-south and horizontal") << 0b011 << false << false << true << true;
    QTest::newRow("three planes: the corner facing the eye") << 0b111 << false << true << true << true;
}

void TestDepthboxDrawing::cutAway()
{
    QFETCH(int, mask);
    QFETCH(bool, upperPositive);
    QFETCH(bool, upperNegative);
    QFETCH(bool, lowerPositive);
    QFETCH(bool, lowerNegative);
    // Two strips along the north axis, 2 m deep: the near one at scene x 0, the far one at -2.
    // Without the volume computed the planes show their plain colours, never the strips'.
    QVERIFY(add(line(60, 16, {0, -2}, {0, 2}, 2, kMagenta), 16));
    QVERIFY(add(line(60, 16, {2, -2}, {2, 2}, 2, kMagenta), 16));
    const float at[3] = {-1, -1, 0};
    for (int axis = 0; axis < 3; ++axis)
        if (mask & (1 << axis)) {
            QVERIFY(cDepthbox::instance()->addPlane(axis));
            cDepthbox::instance()->plane(axis)->position[axis] = at[axis];
        }
    cDepthbox::instance()->planesChanged();
    QCOMPARE(cDepthbox::instance()->planeMask(), mask);
    // The eye above the ground, on the positive side of x and of z.
    render().camera().rotate(0, 20);

    const QImage shot = grab();
    const auto strip = [&](QVector3D p) {
        return countPixels(shot, around(onScreen(p), 4), [](QRgb c) { return near(c, QColor(200, 40, 160), 3); });
    };
    const int whole = 81;
    QCOMPARE(strip({0, -0.5f, 1}) == whole, upperPositive);
    QCOMPARE(strip({0, -0.5f, -1}) == whole, upperNegative);
    QCOMPARE(strip({0, -1.5f, 1}) == whole, lowerPositive);
    QCOMPARE(strip({0, -1.5f, -1}) == whole, lowerNegative);
    // Where the strip is cut away none of its colour shows.
    if (!upperPositive)
        QCOMPARE(strip({0, -0.5f, 1}), 0);
}

void TestDepthboxDrawing::planeShowsTheVolume()
{
    QVERIFY(add(line(60, 16, {0, -2}, {0, 2}, 2, kMagenta), 16));
    QVERIFY(add(line(60, 16, {2, -2}, {2, 2}, 2, kMagenta), 16));
    // Looking steeply down on the horizontal plane between the strips.
    render().camera().rotate(49, 0);
    QVERIFY(cDepthbox::instance()->addPlane(1));
    cDepthbox::instance()->plane(1)->position[1] = -1;
    QVERIFY(cDepthbox::instance()->addPlane(0));
    cDepthbox::instance()->plane(0)->position[0] = -1.5f;
    cDepthbox::instance()->planesChanged();
    const QRect between = around(onScreen({-0.5f, -1, 0.5f}), 3);
    const QRect crossing = around(onScreen({-1.5f, -1, 1}), 3);
    const auto paleYellow = [](QRgb c) { return near(c, QColor(255, 255, 128), 2); };
    // Before the volume exists the planes show their own colour.
    QImage shot = grab();
    QCOMPARE(countPixels(shot, between, [](QRgb c) { return near(c, QColor(0, 178, 255), 2); }), 49);
    // Where two planes cross, a pale yellow line runs through both.
    QVERIFY(countPixels(shot, crossing, paleYellow) >= 3);
    // Afterwards the grid's colours where the plane lies: magenta, a little darker between the
    // strips, where the fill's weighted mixes are truncated byte by byte wave after wave.
    cDepthbox::instance()->calcVolumeColors();
    shot = grab();
    const auto magenta = [](QRgb c) {
        return qRed(c) > 170 && qRed(c) <= 200 && qGreen(c) < 45 && qBlue(c) > 130 && qBlue(c) < qRed(c);
    };
    QVERIFY2(countPixels(shot, between, magenta) == 49, qPrintable(QColor(shot.pixel(between.center())).name()));
    QVERIFY(render().sectionTexture(1) != 0);
    // One plane alone has no line.
    cDepthbox::instance()->removePlane(0);
    QCOMPARE(countPixels(grab(), QRect(0, 0, kWidth, kHeight), paleYellow), 0);
}

void TestDepthboxDrawing::dragPlane()
{
    QVERIFY(add(line(60, 16, {0, -2}, {0, 2}, 2, kMagenta), 16));
    QVERIFY(add(line(60, 16, {2, -2}, {2, 2}, 2, kMagenta), 16));
    render().camera().rotate(49, 0);
    QVERIFY(cDepthbox::instance()->addPlane(1));
    cDepthbox::instance()->plane(1)->position[1] = -1;
    cDepthbox::instance()->planesChanged();
    grab();
    VolumeView *view = cDepthbox::instance()->window()->view();
    // A press beside the plane (on the ground far off) selects nothing.
    QTest::mousePress(view, Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
    QVERIFY(!cDepthbox::instance()->plane(1)->selected);
    QTest::mouseRelease(view, Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
    // A press on it selects it; moving up by 10 pixels raises it by 10 / 100 of a tenth of the
    // 2 m height.
    const QPoint on = onScreen({-1, -1, 0});
    QTest::mousePress(view, Qt::LeftButton, Qt::NoModifier, on);
    QVERIFY(cDepthbox::instance()->plane(1)->selected);
    QMouseEvent move(QEvent::MouseMove, QPointF(on - QPoint(0, 10)), view->mapToGlobal(QPointF(on - QPoint(0, 10))),
                     Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(view, &move);
    QVERIFY(std::abs(cDepthbox::instance()->planePosition(1) - (-0.98f)) < 1e-5f);
    // Released, a move leaves it where it is.
    QTest::mouseRelease(view, Qt::LeftButton, Qt::NoModifier, on - QPoint(0, 10));
    QVERIFY(!cDepthbox::instance()->plane(1)->selected);
    QMouseEvent after(QEvent::MouseMove, QPointF(on - QPoint(0, 50)), view->mapToGlobal(QPointF(on - QPoint(0, 50))),
                      Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(view, &after);
    QVERIFY(std::abs(cDepthbox::instance()->planePosition(1) - (-0.98f)) < 1e-5f);
}

void TestDepthboxDrawing::splatVolume()
{
    UserOptions &o = cDepthbox::instance()->options();
    o.radargram = 0;
    // Strong samples (alpha 255) along the near profile, weak ones (alpha 20) along the far one.
    const std::uint32_t strong = 0xFF808080u, weak = 0x14808080u;
    QVERIFY(add(line(80, 16, {-1, -2}, {-1, 2}, 2, strong), 16));
    QVERIFY(add(line(80, 16, {1, -2}, {1, 2}, 2, weak), 16));
    // Looking steeply down, so that each profile's column of splats lies on its own.
    render().camera().rotate(49, 0);
    const QImage before = grab();
    const auto reddish = [](QRgb c) { return qRed(c) > qGreen(c) + 80 && qRed(c) > qBlue(c) + 80; };
    // Weak splats are blue and faint; only many of them behind each other show a clear blue.
    const auto blue = [](QRgb c) { return qBlue(c) > qRed(c) + 50 && qBlue(c) > qGreen(c) + 30; };
    // Without the computation there is no volume to show.
    o.volumeRepresentation = 1;
    QCOMPARE(countPixels(grab(), QRect(0, 0, kWidth, kHeight), reddish), 0);

    cDepthbox::instance()->calcVolumeColors();
    o.volumeRepresentation = 0;
    QCOMPARE(grab(), before);
    o.volumeRepresentation = 1;
    const QImage shot = grab();
    // Near the strong profile (scene x 1) red, near the weak one (scene x -1) blue.
    const QRect nearStrong = around(onScreen({1, -1, 0}), 10), nearWeak = around(onScreen({-0.9f, -1, 0}), 10);
    QVERIFY2(countPixels(shot, nearStrong, reddish) > 300, qPrintable(QColor(shot.pixel(nearStrong.center())).name()));
    QVERIFY2(countPixels(shot, nearWeak, blue) > 300, qPrintable(QColor(shot.pixel(nearWeak.center())).name()));
    QCOMPARE(countPixels(shot, nearWeak, reddish), 0);
    // A higher threshold makes every splat more opaque.
    const QRgb faint = shot.pixel(nearWeak.center());
    o.threshold = 1;
    const QRgb firmer = grab().pixel(nearWeak.center());
    QVERIFY2(qRed(firmer) < qRed(faint), qPrintable(QColor(firmer).name() + QLatin1Char(' ') + QColor(faint).name()));
}

void TestDepthboxDrawing::layerSurface()
{
    UserOptions &o = cDepthbox::instance()->options();
    o.radargram = 0;
    // Five profiles across the north axis, each with a green layer 1 m below its top.
    for (int i = -2; i <= 2; ++i) {
        Profile p = line(40, 8, {-3, double(i)}, {3, double(i)}, 2, kMagenta);
        pick(p, 7, 1, 0x0000FF00u);
        QVERIFY(add(p, 8));
    }
    const QPoint centre(kWidth / 2, kHeight / 2);
    QVERIFY(near(grab().pixel(centre), kClear, 1));
    cDepthbox::instance()->calcLayersSurfaces();
    const LayerEntry &layer = cDepthbox::instance()->layers().front();
    QVERIFY(layer.shape);
    QVERIFY(layer.shape->triangles() > 1000);
    QCOMPARE(layer.shape->meanHeight(), -1.0f);

    // Half transparent: halfway between the grey behind and the lit green.
    QImage shot = grab();
    QRgb c = shot.pixel(centre);
    QVERIFY2(qRed(c) > 100 && qRed(c) < 135 && qGreen(c) > qRed(c) + 40 && qBlue(c) < qRed(c) + 5,
             qPrintable(QColor(c).name()));
    // Opaque: the layer's green alone, at once for every built surface.
    cDepthbox::instance()->setLayerOpacity(1);
    QCOMPARE(cDepthbox::instance()->options().layerOpacity, 1.0f);
    c = grab().pixel(centre);
    QVERIFY2(qRed(c) < 8 && qBlue(c) < 8 && qGreen(c) > 100, qPrintable(QColor(c).name()));
    // A hidden layer is not drawn.
    cDepthbox::instance()->layers().front().visible = false;
    QVERIFY(near(grab().pixel(centre), kClear, 1));
}

void TestDepthboxDrawing::layerIdNotCarried()
{
    Profile a = line(20, 8, {-1, 0}, {1, 0}, 2, kMagenta);
    pick(a, 3, 0.5f, 0xff);
    QVERIFY(add(a, 8));
    // Points all in one row of cells: a surface without triangles.
    cDepthbox::instance()->buildLayerSurface(3);
    QVERIFY(cDepthbox::instance()->layers().front().shape);
    QCOMPARE(cDepthbox::instance()->layers().front().shape->triangles(), 0);
    // An id no profile carries changes nothing.
    cDepthbox::instance()->buildLayerSurface(99);
    QCOMPARE(cDepthbox::instance()->layers().size(), std::size_t(1));
}

void TestDepthboxDrawing::labelBoxes_data()
{
    QTest::addColumn<uint>("colour");
    QTest::addColumn<int>("box");
    QTest::newRow("white: dark box") << 0x00FFFFFFu << 64;
    QTest::newRow("dark blue: light box") << 0x00800000u << 191;
    QTest::newRow("green 160: dark box") << 0x0000A000u << 64;
    QTest::newRow("green 150: light box") << 0x00009600u << 191;
}

void TestDepthboxDrawing::labelBoxes()
{
    QFETCH(uint, colour);
    QFETCH(int, box);
    const VolumePoint at{0, 0, 0};
    // Blanks only: the box shows without letters on it.
    const std::u16string blanks(10, u' ');
    cDepthbox::instance()->addTextLabel(&at, blanks.data(), int(blanks.size()), colour);
    const QImage shot = grab();
    const VolumeLabel &label = cDepthbox::instance()->labels().front();
    // Without a volume the pin stands a metre above its label.
    const QPoint top = onScreen({0, 1, 0});
    QVERIFY2(std::abs(label.windowX - top.x()) <= 1 && std::abs(label.windowY - top.y()) <= 1,
             qPrintable(QStringLiteral("%1 %2").arg(label.windowX).arg(label.windowY)));
    const QPoint inBox(int(label.windowX) + 20, int(label.windowY) + 2);
    QVERIFY2(near(shot.pixel(inBox), QColor(box, box, box), 2), qPrintable(QColor(shot.pixel(inBox)).name()));
    // The frame left of the box is drawn in the label's colour.
    const QColor own(int(colour & 0xff), int((colour >> 8) & 0xff), int((colour >> 16) & 0xff));
    QVERIFY(near(shot.pixel(int(label.windowX) - 1, int(label.windowY) + 2), own, 2));
    // Switched off, neither box nor pin shows.
    cDepthbox::instance()->options().textLabels = 0;
    QVERIFY(near(grab().pixel(inBox), kClear, 1));
}

void TestDepthboxDrawing::labelText()
{
    const VolumePoint far{0, 0, 0}, nearer{-5, 0, 0};
    const std::u16string text(300, u'x');
    cDepthbox::instance()->addTextLabel(&far, text.data(), int(text.size()), 0xffffff);
    QCOMPARE(cDepthbox::instance()->labels().front().text.size(), std::size_t(259));
    // The eye stands on the positive scene x side: plan x -5 is scene x 5, nearer the eye.
    cDepthbox::instance()->addTextLabel(&nearer, u"near", 4, 0xffffff);
    grab();
    const std::vector<VolumeLabel> &labels = cDepthbox::instance()->labels();
    QCOMPARE(labels.size(), std::size_t(2));
    QCOMPARE(labels[0].text.size(), std::size_t(259));
    QVERIFY(labels[0].distance2 > labels[1].distance2);
    QVERIFY(labels[1].text == u"near");
}

void TestDepthboxDrawing::tubes()
{
    UserOptions &o = cDepthbox::instance()->options();
    o.textLabels = 0;
    const VolumePoint points[] = {{0, -2, 0}, {0, 2, 0}};
    const int first = cDepthbox::instance()->addTube(2, points, u"a", 1, 0x000000FFu);
    const int second = cDepthbox::instance()->addTube(2, points, u"b", 1, 0x000000FFu);
    const int third = cDepthbox::instance()->addTube(2, points, u"c", 1, 0x000000FFu);
    QCOMPARE((QList<int>{first, second, third}), (QList<int>{1, 2, 3}));
    QCOMPARE(cDepthbox::instance()->deleteTube(first), 0);
    QCOMPARE(cDepthbox::instance()->tubes().size(), std::size_t(2));
    QCOMPARE(cDepthbox::instance()->tubes()[0].id, 2);
    QCOMPARE(cDepthbox::instance()->tubes()[1].id, 3);
    QCOMPARE(cDepthbox::instance()->deleteTube(42), 0);
    QCOMPARE(cDepthbox::instance()->tubes().size(), std::size_t(2));
    // Each tube keeps its label.
    QCOMPARE(cDepthbox::instance()->labels().size(), std::size_t(3));

    // The tube along the north axis through the target: a thick red line.
    const auto red = [](QRgb c) { return near(c, QColor(255, 0, 0), 2); };
    const QRect middle = around(QPoint(kWidth / 2, kHeight / 2), 12);
    QVERIFY(countPixels(grab(), middle, red) >= 5 * 20);
    o.specialShapes = 0;
    QCOMPARE(countPixels(grab(), middle, red), 0);
}

void TestDepthboxDrawing::outlineAndScales_data()
{
    QTest::addColumn<bool>("box");
    QTest::addColumn<bool>("scales");
    QTest::newRow("neither") << false << false;
    QTest::newRow("bounding box") << true << false;
    QTest::newRow("scales") << false << true;
}

void TestDepthboxDrawing::outlineAndScales()
{
    QFETCH(bool, box);
    QFETCH(bool, scales);
    UserOptions &o = cDepthbox::instance()->options();
    o.radargram = 0;
    QVERIFY(add(line(40, 8, {-1, -2}, {1, 2}, 2, kMagenta), 8));
    o.boundingBox = box;
    o.drawScales = scales;
    const QImage shot = grab();
    const QRect all(0, 0, kWidth, kHeight);
    const int blue = countPixels(shot, all, [](QRgb c) { return near(c, QColor(128, 153, 255), 2); });
    // The frame in dark grey 0.2 on the plain background; its labels in (0.1, 0.1, 0.4) and
    // (0.4, 0.1, 0.1).
    const int frame = countPixels(shot, all, [](QRgb c) { return near(c, QColor(51, 51, 51), 2); });
    const int labels = countPixels(shot, all, [](QRgb c) {
        return near(c, QColor(26, 26, 102), 2) || near(c, QColor(102, 26, 26), 2);
    });
    QCOMPARE(blue > 200, box);
    QCOMPARE(blue, box ? blue : 0);
    QCOMPARE(frame > 200, scales);
    QCOMPARE(labels > 20, scales);
}

void TestDepthboxDrawing::cubeFacesNearTheEye()
{
    QVERIFY(add(line(40, 8, {-1, -2}, {1, 2}, 2, kMagenta), 8));
    cDepthbox::instance()->calcVolumeColors();
    cDepthbox::instance()->setCubeView(true);
    const VolumeMatrix &v = *cDepthbox::instance()->firstVolume();
    // The eye at positive x and height and at z 0 (nearer the north face of a box from -2 to 2
    // only by rounding): the faces nearer the eye, moved inwards.
    QCOMPARE(render().cubeFace(0), v.max[0] - std::min(v.size[0] / 1000, 1.0f));
    QCOMPARE(render().cubeFace(1), v.max[1] - std::min(v.size[1] / 100, 1.0f));
    // The faces replace the strips and show the volume's colour.
    const QImage shot = grab();
    QVERIFY(countPixels(shot, QRect(0, 0, kWidth, kHeight), [](QRgb c) { return near(c, QColor(200, 40, 160), 4); })
            > 1000);
}

void TestDepthboxDrawing::cleanupTestCase()
{
    cDepthbox::instance()->closeWindow();
}

int main(int argc, char **argv)
{
    // A real X server: the one xvfb-run started.
    qputenv("QT_QPA_PLATFORM", "xcb");
    QApplication app(argc, argv);
    TestDepthboxDrawing tests;
    return QTest::qExec(&tests, argc, argv);
}

#include "tst_depthboxdrawing.moc"
