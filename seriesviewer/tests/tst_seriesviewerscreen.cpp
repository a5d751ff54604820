// The series viewer on a real X server (Xvfb, 1920 x 1080) with the real volume library: the
// window's place and size, a screenshot of the plan, and the profiles in the 3D window.

#include "seriesapp.h"

#include "depthbox.h"
#include "gprfilecontainer.h"
#include "mainwindow.h"
#include "renderarea.h"

#include <QOpenGLWidget>
#include <QPushButton>
#include <QScreen>

namespace {

QList<QWidget *> volumeWindows()
{
    QList<QWidget *> found;
    for (QWidget *w : QApplication::topLevelWidgets())
        if (w->isVisible() && w->findChild<QOpenGLWidget *>())
            found << w;
    return found;
}

bool hasColour(const QImage &image, const QRect &area, const QColor &colour)
{
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            if (image.rect().contains(x, y) && QColor(image.pixel(x, y)) == colour)
                return true;
    return false;
}

int countGrey(const QImage &image, int level, int tolerance)
{
    int count = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QRgb c = image.pixel(x, y);
            if (qAbs(qRed(c) - level) <= tolerance && qAbs(qGreen(c) - level) <= tolerance
                && qAbs(qBlue(c) - level) <= tolerance)
                ++count;
        }
    return count;
}

} // namespace

class TestSeriesViewerScreen : public QObject
{
    Q_OBJECT
public:
    explicit TestSeriesViewerScreen(const SuiteFolder &suite) : m_suite(suite) {}

private slots:
    void initTestCase();
    void placeAndSize();
    void screenshotOfThePlan();
    void profilesInTheVolumeWindow();

private:
    const SuiteFolder &m_suite;
    std::unique_ptr<CMainWindow> m_window;
};

void TestSeriesViewerScreen::initTestCase()
{
    m_window = std::make_unique<CMainWindow>();
    m_window->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
}

void TestSeriesViewerScreen::placeAndSize()
{
    QCOMPARE(m_window->screen()->geometry().size(), QSize(1920, 1080));
    // 60 % of the screen, centred.
    QCOMPARE(m_window->size(), QSize(1152, 648));
    QCOMPARE(m_window->pos(), QPoint(384, 216));
}

void TestSeriesViewerScreen::screenshotOfThePlan()
{
    RenderArea *plan = m_window->renderArea();
    plan->repaint();
    QCOMPARE(plan->profileRects.size(), 2);
    QTest::qWait(200);
    const QImage shot = m_window->screen()->grabWindow(0).toImage();
    QVERIFY(!shot.isNull());
    const QPoint origin = plan->mapToGlobal(QPoint(0, 0));
    // The first loaded file at the bottom, green, its arrow at the right end; the second blue
    // and mirrored, its arrow at the left end.
    const QRect first = plan->profileRects.at(0).translated(origin);
    const QRect second = plan->profileRects.at(1).translated(origin);
    QVERIFY(first.center().y() > second.center().y());
    const QColor green(0, 128, 0);
    const QColor blue(0, 0, 255);
    QCOMPARE(QColor(shot.pixel(first.center().x() + 40, first.center().y())), green);
    QCOMPARE(QColor(shot.pixel(second.center().x() + 40, second.center().y())), blue);
    QVERIFY(hasColour(shot, QRect(first.right() - 8, first.center().y() - 4, 5, 3), green));
    QVERIFY(!hasColour(shot, QRect(first.left() + 3, first.center().y() - 4, 5, 3), green));
    QVERIFY(hasColour(shot, QRect(second.left() + 3, second.center().y() - 4, 5, 3), blue));
    QVERIFY(!hasColour(shot, QRect(second.right() - 8, second.center().y() - 4, 5, 3), blue));
}

void TestSeriesViewerScreen::profilesInTheVolumeWindow()
{
    QVERIFY(volumeWindows().isEmpty());
    QTest::mouseClick(m_window->viewButton(), Qt::LeftButton);
    QTRY_COMPARE(volumeWindows().size(), 1);
    QWidget *window = volumeWindows().first();
    QVERIFY(QTest::qWaitForWindowExposed(window));
    QCOMPARE(dpbIsWindowExist(), 1);
    auto *view = window->findChild<QOpenGLWidget *>();
    // Every sample of the series is 0: the strips are mid-grey (127).
    QImage shot;
    QTRY_VERIFY((shot = view->grabFramebuffer(), countGrey(shot, 127, 2) > 2000));
    if (!qEnvironmentVariableIsEmpty("VX_SERIES_SHOT"))
        shot.save(qEnvironmentVariable("VX_SERIES_SHOT"));

    // A second press brings the window up again and adds nothing.
    QTest::mouseClick(m_window->viewButton(), Qt::LeftButton);
    QCOMPARE(volumeWindows().size(), 1);
    dpbCloseWindow();
}

int main(int argc, char **argv)
{
    // A real X server: the one xvfb-run started.
    qputenv("QT_QPA_PLATFORM", "xcb");
    return runSeriesViewerTest<TestSeriesViewerScreen>(argc, argv, "DebugLog=Yes\r\nLanguage=en\r\n",
                                                       [](const SuiteFolder &suite) {
                                                           writeThreeFileSeries(suite, [](int, int) { return 0.0f; });
                                                       });
}

#include "tst_seriesviewerscreen.moc"
