// The viewer's main window on a real X server (Xvfb): started like the program, with a generated
// two-channel survey on its command line, then photographed from the screen. The picture must
// show the four menus, the five tool bars with their buttons, and both channel images.
// VX_SCREENSHOT_DIR, when set, keeps a copy of the picture there.
#include "application.h"
#include "kernform.h"
#include "layermodel.h"
#include "mainwindow.h"
#include "planwindow.h"
#include "renderarea.h"
#include "testhelpers.h"

#include <QAction>
#include <QMenuBar>
#include <QProcess>
#include <QScreen>
#include <QScrollArea>
#include <QSet>
#include <QTemporaryDir>
#include <QToolBar>
#include <QToolButton>
#include <QtTest>

#include <memory>

namespace {
QString g_modules;
QString g_demo;
} // namespace

class TestMainWindowScreen : public QObject
{
    Q_OBJECT

private slots:
    void windowOnTheScreen();
    void layerDetectionOnTheScreen();

private:
    std::unique_ptr<CMainWindow> m_window;
};

void TestMainWindowScreen::windowOnTheScreen()
{
    QCOMPARE(QGuiApplication::platformName(), QStringLiteral("xcb"));
    m_window = std::make_unique<CMainWindow>();
    CMainWindow &window = *m_window;
    window.showMaximized();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    // The start file opens 100 ms after start.
    QTRY_VERIFY_WITH_TIMEOUT(window.radargramShown(), 20000);
    QCOMPARE(vxApp()->m_channelCount, 2);
    QCOMPARE(vxApp()->m_shownChannel, 0);
    RenderArea *view = window.renderArea();
    QTRY_VERIFY_WITH_TIMEOUT(view->isVisible() && view->channelImage(0) && view->channelImage(1), 20000);
    QTRY_VERIFY_WITH_TIMEOUT(view->height() > 200, 20000);
    QTest::qWait(300); // let the X server show the last paint
    QCoreApplication::processEvents();

    QStringList menus;
    for (QAction *a : window.menuBar()->actions())
        menus << a->text();
    QCOMPARE(menus, QStringList({QStringLiteral("File"), QStringLiteral("View"), QStringLiteral("Processing"),
                                 QStringLiteral("Setup")}));
    // Professional view on; with a start file "Open" is in no tool bar.
    const int buttons[8] = {2, 4, 9, 1, 1, 0, 0, 0};
    for (int i = 0; i < 8; ++i) {
        QToolBar *bar = window.toolBars()[size_t(i)];
        QCOMPARE(bar->isVisible(), i < 5);
        int shown = 0;
        for (QToolButton *b : bar->findChildren<QToolButton *>())
            if (b->defaultAction() && b->isVisible())
                ++shown;
        QVERIFY2(shown == buttons[i], qPrintable(bar->windowTitle() + QStringLiteral(": %1").arg(shown)));
    }

    const QImage shot = window.screen()->grabWindow(0).toImage().convertToFormat(QImage::Format_RGB32);
    QVERIFY(!shot.isNull());
    if (const QByteArray dir = qgetenv("VX_SCREENSHOT_DIR"); !dir.isEmpty())
        shot.save(QString::fromLocal8Bit(dir) + QStringLiteral("/viewer-main-window.png"));

    // The view's two rows in screen pixels, inside the scroll area's viewport, right of the scale.
    QWidget *viewport = window.scrollArea()->viewport();
    const QRect visible = QRect(viewport->mapToGlobal(QPoint(0, 0)), viewport->size())
                              .intersected(QRect(view->mapToGlobal(QPoint(0, 0)), view->size()));
    QVERIFY(visible.width() > 300 && visible.height() > 200);
    // Anything but the scroll area's background; an empty view would be one flat grey.
    const QRgb background = window.scrollArea()->palette().color(QPalette::Dark).rgb() | 0xFF000000u;
    const int half = view->mapToGlobal(QPoint(0, view->height() / 2)).y();
    const QRect rows[2] = {QRect(QPoint(visible.left() + view->rulerWidth() + 20, visible.top() + 20),
                                 QPoint(visible.right() - 20, half - 30)),
                           QRect(QPoint(visible.left() + view->rulerWidth() + 20, half + 30),
                                 QPoint(visible.right() - 20, qMin(visible.bottom(), view->mapToGlobal(QPoint(0, view->height())).y()) - 40))};
    for (const QRect &row : rows) {
        QVERIFY2(row.width() > 100 && row.height() > 30, qPrintable(QStringLiteral("%1x%2").arg(row.width()).arg(row.height())));
        qint64 drawn = 0;
        QSet<QRgb> colours;
        for (int y = row.top(); y <= row.bottom(); y += 2)
            for (int x = row.left(); x <= row.right(); x += 2) {
                const QRgb c = shot.pixel(x, y) | 0xFF000000u;
                if (c != background) {
                    ++drawn;
                    colours.insert(c);
                }
            }
        const qint64 all = qint64((row.width() + 1) / 2) * ((row.height() + 1) / 2);
        QVERIFY2(drawn * 10 > all * 9, qPrintable(QStringLiteral("%1 of %2").arg(drawn).arg(all)));
        QVERIFY2(colours.size() > 20, qPrintable(QString::number(colours.size())));
    }
}

void TestMainWindowScreen::layerDetectionOnTheScreen()
{
    // The window of the test before, with its radargram: the first channel alone, two layers.
    QVERIFY(m_window && m_window->radargramShown());
    CMainWindow &window = *m_window;
    window.action(QStringLiteral("viewMode2Act"))->trigger();
    QCOMPARE(vxApp()->m_shownChannel, 2);
    LayerStore &layers = vxApp()->layerModel().layers();
    // The survey's own layers make way for two of known colours.
    while (layers.layerCount(1) > 0)
        layers.removeLayer(1, 0);
    const QRgb colours[2] = {0xFFFF0000, 0xFF0000FF};
    const int samples[2] = {60, 150};
    for (int i = 0; i < 2; ++i) {
        QVERIFY(layers.addLayer(1));
        layers.setLayerColor(1, i, colours[i]);
        for (int t = 0; t < vxApp()->m_traceCount; ++t)
            layers.setLayerPoint(1, t, i, samples[i] + t % 7);
    }
    window.action(QStringLiteral("detectLayersAct"))->trigger();
    window.action(QStringLiteral("ldKernAct"))->trigger();
    RenderArea *view = window.renderArea();
    QVERIFY(view->kernMode());
    QTest::qWait(200);
    const QPoint at = view->imageToWidget(QPoint(300, 100), false);
    QTest::mouseClick(view, Qt::LeftButton, {}, at);
    KernForm *form = view->kernForm();
    QVERIFY(form);
    QTRY_VERIFY_WITH_TIMEOUT(form->isVisible(), 5000);
    QCOMPARE(form->shownLayers(), (QList<int>{0, 1}));
    window.action(QStringLiteral("planAct"))->trigger();
    QVERIFY(window.planWindow() && window.planWindow()->isVisible());
    QVERIFY(QTest::qWaitForWindowExposed(form));
    form->raise();
    QTest::qWait(500);
    QCoreApplication::processEvents();

    // The layer tool bar (and the one with "Detect layers") instead of the ordinary ones.
    for (int i = 0; i < 8; ++i)
        QCOMPARE(window.toolBars()[size_t(i)]->isVisible(), i == 3 || i == 5);
    const QImage shot = window.screen()->grabWindow(0).toImage().convertToFormat(QImage::Format_RGB32);
    QVERIFY(!shot.isNull());
    if (const QByteArray dir = qgetenv("VX_SCREENSHOT_DIR"); !dir.isEmpty())
        shot.save(QString::fromLocal8Bit(dir) + QStringLiteral("/viewer-layer-detection.png"));
    // The dialog's column on the screen holds both layers' colours.
    CKernWidget *column = form->column();
    const QRect rect(column->mapToGlobal(QPoint(0, 0)), column->size());
    QSet<QRgb> seen;
    for (int y = rect.top(); y <= rect.bottom(); ++y)
        for (int x = rect.left() + 90; x < rect.right() - 12; x += 4)
            if (shot.rect().contains(x, y))
                seen.insert(shot.pixel(x, y) | 0xFF000000u);
    for (QRgb c : colours)
        QVERIFY2(seen.contains(c), qPrintable(QString::number(c, 16)));
}

int main(int argc, char **argv)
{
    QTemporaryDir root;
    if (!root.isValid())
        return 1;
    g_modules = prepareSuiteTree(root.path(), quint64(8) << 30);
    writeTestFile(root.path() + QStringLiteral("/VX.cfg"), "Language=en\r\nFullGuiMode=Yes\r\n");
    if (!QFile::copy(QStringLiteral(VX_MODULES_DIR "/VX_Viewer.rcc"), g_modules + QStringLiteral("/VX_Viewer.rcc")))
        return 1;
    g_demo = root.path() + QStringLiteral("/Demo.gpr2");
    if (QProcess::execute(QStringLiteral(VX_DEMOGEN),
                          {QStringLiteral("--out"), g_demo, QStringLiteral("--channels"), QStringLiteral("2"),
                           QStringLiteral("--traces"), QStringLiteral("1500"), QStringLiteral("--samples"),
                           QStringLiteral("256"), QStringLiteral("--seed"), QStringLiteral("1")})
        != 0)
        return 1;
    // A real X server: the one xvfb-run started.
    qputenv("QT_QPA_PLATFORM", "xcb");
    CApplication::setMessageHandler([](QMessageBox::Icon, const QString &title, const QString &text) {
        qWarning("%s: %s", qPrintable(title), qPrintable(text));
    });
    QByteArray demo = QFile::encodeName(g_demo);
    int appArgc = 2;
    char *appArgv[] = {argv[0], demo.data(), nullptr};
    CApplication app(appArgc, appArgv,
                     CApplication::Environment{g_modules, QStringLiteral("/nonexistent"), root.path() + QStringLiteral("/proc")});
    TestMainWindowScreen tests;
    return QTest::qExec(&tests, argc, argv);
}

#include "tst_mainwindowscreen.moc"
