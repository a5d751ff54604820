// The tool window beside the volume window on a real X server: its pages and texts in the three
// languages, the options it sets and keeps in "UserOptions.sav", its track bars, its drag, and
// the section and layer controls.
#include "depthboxinstance.h"
#include "render.h"
#include "tabrows.h"
#include "toolwindow.h"
#include "volumewindow.h"

#include <QApplication>
#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QSlider>
#include <QStyleOptionGroupBox>
#include <QToolButton>
#include <QTemporaryDir>
#include <QtTest>

namespace {
// Object name shared by the lookups below: name(106, 1016) gives "106.1016". The dialog number has
// to be part of it because control numbers repeat between dialogs; 1015, for instance, is used in
// 105, 106, 107 and 108.
QString name(int dialog, int control)
{
    return QStringLiteral("%1.%2").arg(dialog).arg(control);
}

// Finds a child of the tool window by its object name and its type T, so a wrong type misses just
// as a wrong number does. Needs an open tool window.
template <typename T>
T *control(int dialog, int id)
{
    ToolWindow *tool = cDepthbox::instance()->toolWindow();
    T *found = tool ? tool->findChild<T *>(name(dialog, id)) : nullptr;
    // QVERIFY2 leaves the enclosing function with a plain return, which a function returning T *
    // cannot contain, hence the lambda. A miss marks the test as failed but only ends the lambda:
    // the caller still gets null back.
    [&] { QVERIFY2(found, qPrintable(name(dialog, id))); }();
    return found;
}

// Delivers one mouse event straight to the widget, bypassing the window system, and returns once
// it is handled. `button` is the one that changed, `buttons` those held afterwards: a drag is a
// press (Left, Left), moves (None, Left) and a release (Left, None).
void send(QWidget *to, QEvent::Type type, QPoint at, Qt::MouseButton button, Qt::MouseButtons buttons)
{
    QMouseEvent event(type, QPointF(at), to->mapToGlobal(QPointF(at)), button, buttons, Qt::NoModifier);
    QCoreApplication::sendEvent(to, &event);
}

// The pointer at a fixed place on the screen, wherever the widget has moved since.
void sendGlobal(QWidget *to, QEvent::Type type, QPoint global, Qt::MouseButton button, Qt::MouseButtons buttons)
{
    // The local position is worked out anew on each call from where the widget is now. When a drag
    // has moved the window 40 pixels right, the same screen point lies 40 pixels further left
    // inside the widget, as it would with a real pointer.
    QMouseEvent event(type, to->mapFromGlobal(QPointF(global)), QPointF(global), button, buttons, Qt::NoModifier);
    QCoreApplication::sendEvent(to, &event);
}

// A click on a check or radio button's indicator (its text may be shorter than the button).
void click(QAbstractButton *button)
{
    QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(6, button->height() / 2));
}

// Where a control's text is drawn, in the control's coordinates, as its style lays it out; an
// empty rectangle for a control without a text.
QRect textRoom(QWidget *w, QString *text)
{
    QStyle *style = w->style();
    if (auto *label = qobject_cast<QLabel *>(w)) {
        *text = label->text();
        return label->contentsRect();
    }
    if (auto *group = qobject_cast<QGroupBox *>(w)) {
        *text = group->title();
        // The style option is filled by hand because QGroupBox::initStyleOption() is protected;
        // the buttons below need the same treatment.
        QStyleOptionGroupBox option;
        option.initFrom(group);
        option.text = group->title();
        option.textAlignment = group->alignment();
        // Only the frame and the label are named, so the label's rectangle is laid out as for a
        // group box without a check box of its own.
        option.subControls = QStyle::SC_GroupBoxLabel | QStyle::SC_GroupBoxFrame;
        return style->subControlRect(QStyle::CC_GroupBox, &option, QStyle::SC_GroupBoxLabel, group);
    }
    auto *button = qobject_cast<QAbstractButton *>(w);
    // `text` is left as the caller passed it, so a caller that starts with an empty string can
    // tell that there is nothing to measure.
    if (!button)
        return {};
    *text = button->text();
    QStyleOptionButton option;
    option.initFrom(button);
    option.text = button->text();
    // Check boxes and radio buttons keep part of their width for the indicator, so each has its
    // own element for the text area. Any other button is measured as a push button.
    const QStyle::SubElement contents = qobject_cast<QCheckBox *>(w)      ? QStyle::SE_CheckBoxContents
                                        : qobject_cast<QRadioButton *>(w) ? QStyle::SE_RadioButtonContents
                                                                          : QStyle::SE_PushButtonContents;
    return style->subElementRect(contents, &option, button);
}

// A flat profile along the plan x axis from (-2, 0) to (2, 0) at height 0, 2 m deep, carrying
// two layers at 0.5 m and 1.5 m below its top.
struct LayeredProfile
{
    // Sizes shared by the arrays below. `depth`, `top`, `points` and `perTrace` hold one entry per
    // trace, `colours` one per trace and sample: 40 * 8 = 320.
    static constexpr int kTraces = 40;
    static constexpr int kSamples = 8;
    std::vector<float> depth = std::vector<float>(kTraces, 2.0f);
    std::vector<VolumePoint> top;
    std::vector<std::uint32_t> colours = std::vector<std::uint32_t>(kTraces * kSamples, 0xFF2040C0u);
    std::vector<std::vector<VolumeLayerPoint>> points;
    // Holds raw pointers into the inner vectors of `points`. Those must not be resized afterwards,
    // and a copy of this struct would still point at the original's layer points.
    std::vector<VolumeTraceLayers> perTrace;
    std::vector<VolumeLayerInfo> infos;

    // Its top at `height`, `y` metres off the plan x axis.
    explicit LayeredProfile(float y = 0, float height = 0)
    {
        // Dividing by kTraces - 1 puts the last trace exactly on the end: t = 0 gives -2 and t =
        // 39 gives -2 + 4 * 39 / 39 = 2.
        for (int t = 0; t < kTraces; ++t)
            top.push_back({-2.0f + 4.0f * float(t) / float(kTraces - 1), y, height});
        for (int t = 0; t < kTraces; ++t)
            points.push_back({{7, 0.5f, 0}, {9, 1.5f, 0}});
        // Runs after `points` is complete, so each data() pointer and its count of 2 describe the
        // final contents.
        for (const auto &p : points)
            perTrace.push_back({std::int32_t(p.size()), p.data()});
        infos.resize(2);
        const char16_t *names[] = {u"Top", u"Bottom"};
        // The same ids as in `points`, which is what ties a name and a colour to the layer points:
        // 7 is "Top" at 0.5 m, 9 is "Bottom" at 1.5 m.
        const int ids[] = {7, 9};
        for (int i = 0; i < 2; ++i) {
            // Cleared before the name is copied in: the copy below writes the characters without a
            // terminator, and the zeros left behind them end the string.
            infos[i] = {};
            infos[i].layerId = ids[i];
            infos[i].colour = 0x0000ff00u;
            std::char_traits<char16_t>::copy(infos[i].name, names[i], std::char_traits<char16_t>::length(names[i]));
        }
    }

    // Hands the arrays to the shared cDepthbox instance. With `withLayers` false both layer
    // pointers are null and the layer count is 0, which gives a profile of colours alone. The
    // result says whether the profile was accepted.
    bool add(bool withLayers = true) const
    {
        return cDepthbox::instance()->addProfile(kTraces, kSamples, depth.data(), top.data(), colours.data(),
                                                 withLayers ? perTrace.data() : nullptr, withLayers ? 2 : 0,
                                                 withLayers ? infos.data() : nullptr, 0);
    }
};
} // namespace

// The tests share one cDepthbox instance and one temporary folder, both set up once in
// initTestCase(). Each test calls open() itself, and cleanup() closes the window again, so no test
// relies on the window or the options file of the one before. A slot ending in _data supplies the
// rows its namesake runs through, with a fresh window for each row.
class TestDepthboxToolWindow : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanup();
    void defaultsWithoutFile();
    void texts_data();
    void texts();
    void textsWhole_data();
    void textsWhole();
    void movingShowsNoPage();
    void drawScalesEnablesTimeScale();
    void trackBarsChangeOnlyByTheThumb_data();
    void trackBarsChangeOnlyByTheThumb();
    void dragByTheBackground();
    void sectionBoxes();
    void keysReachTheVolumeWindow_data();
    void keysReachTheVolumeWindow();
    void layerList();
    void reopenRestoresOptionsAndPlace();

private:
    // The default is the English language id, so tests that do not care about the language can
    // call open() and still compare English texts.
    void open(int language = 1033);

    // Holds the copied language libraries and, below Save3D, the options file. The directory is
    // deleted together with the test object.
    QTemporaryDir m_folder;
};

void TestDepthboxToolWindow::initTestCase()
{
    QVERIFY(m_folder.isValid());
    // Only the English and Chinese libraries are copied. The Russian rows have none in this folder
    // and must still find their texts.
    for (const char *lib : {"Depthbox-Eng.so", "Depthbox-Chi.so"})
        QVERIFY(QFile::copy(QStringLiteral(VX_MODULES_DIR "/") + QLatin1String(lib),
                            m_folder.filePath(QLatin1String(lib))));
    // The folder is set once the libraries are in it and before the instance is created, so
    // create() already runs with the right place.
    cDepthbox::setFolder(m_folder.path());
    QVERIFY(cDepthbox::create());
}

// Opens both windows and waits until each is on the screen, so that geometry, visibility and mouse
// positions mean something to the caller. A failed check here ends only open(); the calling test
// carries on with its next line.
void TestDepthboxToolWindow::open(int language)
{
    QCOMPARE(cDepthbox::instance()->openWindow(0, language), 1);
    VolumeWindow *window = cDepthbox::instance()->window();
    QVERIFY(window);
    window->resize(400, 300);
    QVERIFY(QTest::qWaitForWindowExposed(window));
    QVERIFY(cDepthbox::instance()->toolWindow());
    QVERIFY(QTest::qWaitForWindowExposed(cDepthbox::instance()->toolWindow()));
}

// Qt Test runs this after every test function, and after every data row, even when the test failed
// half way. Closing the volume window has to take the tool window with it.
void TestDepthboxToolWindow::cleanup()
{
    cDepthbox::instance()->closeWindow();
    QVERIFY(!cDepthbox::instance()->toolWindow());
    // Removed after the window is closed, so that options saved on closing go too. The next open()
    // then finds no file and starts from the defaults, and the mkdir() in
    // reopenRestoresOptionsAndPlace() does not meet an existing folder.
    QDir(m_folder.filePath(QStringLiteral("Save3D"))).removeRecursively();
}

void TestDepthboxToolWindow::defaultsWithoutFile()
{
    open();
    // Display page: grid off; compass, radargram, trajectory and background on; compass top right.
    QVERIFY(!control<QCheckBox>(106, 1016)->isChecked());
    for (int id : {1015, 1017, 1018, 1022})
        QVERIFY2(control<QCheckBox>(106, id)->isChecked(), qPrintable(QString::number(id)));
    // The four corner buttons are a choice of one: 1009 is on, so the other three are checked to
    // be off.
    QVERIFY(control<QRadioButton>(106, 1009)->isChecked());
    for (int id : {1008, 1010, 1011})
        QVERIFY(!control<QRadioButton>(106, id)->isChecked());
    // Volume off; threshold and opacity at a half: the track bars in their middle.
    QVERIFY(!control<QCheckBox>(108, 1015)->isChecked());
    // The track bars run against their options: position = 100 * (1 - option), so 0.5 gives 50.
    // The middle is the one place where both directions agree; the drag tests below tell them
    // apart.
    QCOMPARE(control<QSlider>(108, 1006)->value(), 50);
    QCOMPARE(control<QSlider>(105, 1006)->value(), 50);
    const UserOptions &o = cDepthbox::instance()->options();
    QCOMPARE(o.threshold, 0.5f);
    QCOMPARE(o.layerOpacity, 0.5f);
    // The window has no frame and stays with the volume window.
    ToolWindow *tool = cDepthbox::instance()->toolWindow();
    QVERIFY(tool->windowFlags() & Qt::FramelessWindowHint);
    QCOMPARE(tool->windowType(), Qt::Tool);
    // As a child of the volume window the tool window is destroyed with it, which is what
    // cleanup() checks.
    QCOMPARE(tool->parentWidget(), cDepthbox::instance()->window());
    QCOMPARE(tool->currentTab(), 0);
    QVERIFY(tool->page(0)->isVisible());
}

void TestDepthboxToolWindow::texts_data()
{
    // `tabs` lists the captions in tab order; the other columns are one text each from the
    // Section, Display and Layers pages, so that a page left in another language shows up.
    QTest::addColumn<int>("language");
    QTest::addColumn<QStringList>("tabs");
    QTest::addColumn<QString>("cube");
    QTest::addColumn<QString>("grid");
    QTest::addColumn<QString>("recalc");
    QTest::newRow("Russian") << 1049 << QStringList{"Сечение", "Слои", "Объем", "Перемещение", "Отображение"}
                             << "Куб" << "Сетка" << "Перерасчёт слоёв";
    QTest::newRow("English") << 1033 << QStringList{"Section", "Layers", "Volume", "Moving", "Display"} << "Cube"
                             << "Greed" << "Recalc Layers";
    QTest::newRow("Chinese") << 2052 << QStringList{"截面", "层", "体积", "移动", "绘图"} << "立方体" << "网格"
                             << "重新计算层";
}

void TestDepthboxToolWindow::texts()
{
    QFETCH(int, language);
    QFETCH(QStringList, tabs);
    QFETCH(QString, cube);
    QFETCH(QString, grid);
    QFETCH(QString, recalc);
    open(language);
    ToolWindow *tool = cDepthbox::instance()->toolWindow();
    TabRows *bar = tool->tabBar();
    QCOMPARE(bar->count(), 5);
    for (int i = 0; i < 5; ++i) {
        QCOMPARE(bar->tabText(i), tabs[i]);
        // Every caption in view and whole: the captions take as many rows as they need.
        const QRect place = bar->tabRect(i);
        // The top left corner must lie within the window and, in the next check, the right edge
        // too. QRect's right edge is the last pixel inside, so "less than the width" is the exact
        // limit.
        QVERIFY2(QRect(QPoint(0, 0), tool->size()).contains(bar->mapTo(tool, place.topLeft())), qPrintable(tabs[i]));
        QVERIFY2(bar->mapTo(tool, place.bottomRight()).x() < tool->width(), qPrintable(tabs[i]));
        // captions[i] is taken to belong to tab i: findChildren() returns the buttons in child
        // order, so this holds as long as the bar creates them in tab order.
        const QList<QToolButton *> captions = bar->findChildren<QToolButton *>();
        QCOMPARE(captions.size(), 5);
        // A button narrower than its size hint would have to cut its caption short.
        QVERIFY2(captions[i]->width() >= captions[i]->sizeHint().width(), qPrintable(tabs[i]));
    }
    // The pages start below the captions.
    QVERIFY(tool->page(ToolWindow::kSectionTab)->geometry().top() >= bar->geometry().bottom());
    QCOMPARE(control<QCheckBox>(107, 1018)->text(), cube);
    QCOMPARE(control<QCheckBox>(106, 1016)->text(), grid);
    QCOMPARE(control<QAbstractButton>(105, 1007)->text(), recalc);
}

void TestDepthboxToolWindow::textsWhole_data()
{
    QTest::addColumn<int>("language");
    QTest::addColumn<QString>("volume");
    QTest::newRow("Russian") << 1049 << "Рисовать объемное представление";
    QTest::newRow("English") << 1033 << "Draw a volume representation";
    QTest::newRow("Chinese") << 2052 << "画出体积";
}

// Goes through the pages that have controls and measures each text with the control's own font
// against the space its style leaves for it. The Moving tab is left out because it has no page.
void TestDepthboxToolWindow::textsWhole()
{
    QFETCH(int, language);
    QFETCH(QString, volume);
    open(language);
    ToolWindow *tool = cDepthbox::instance()->toolWindow();
    for (int tab : {ToolWindow::kSectionTab, ToolWindow::kLayersTab, ToolWindow::kVolumeTab, ToolWindow::kDisplayTab}) {
        // The tab is made current first, so that its page is shown and laid out before its
        // geometry is read.
        tool->tabBar()->setCurrentIndex(tab);
        auto *frame = qobject_cast<QScrollArea *>(tool->page(tab));
        QVERIFY(frame && frame->isVisible());
        QVERIFY(tool->rect().contains(frame->geometry()));
        QWidget *viewport = frame->viewport();
        for (QWidget *w : frame->widget()->findChildren<QWidget *>()) {
            QString text;
            const QRect room = textRoom(w, &text);
            // Scroll areas, sliders, edits and plain containers end here: textRoom() gave them no
            // text, or their label, title or caption is empty.
            if (text.isEmpty())
                continue;
            const QString what = QStringLiteral("tab %1: \"%2\"").arg(tab).arg(text);
            // The whole text within the control's room for it, and that room within the control...
            const QSize needed = w->fontMetrics().size(Qt::TextShowMnemonic, text);
            // `needed` is measured with TextShowMnemonic, so an ampersand marking a shortcut is
            // not counted as a drawn character. Line breaks count as lines, which makes the height
            // check meaningful for multi-line boxes.
            QVERIFY2(room.width() >= needed.width() && room.height() >= needed.height(), qPrintable(what));
            QVERIFY2(w->rect().contains(room), qPrintable(what));
            // ...and beside the page's scroll bar, inside the window.
            const QRect shown(w->mapTo(viewport, room.topLeft()), room.size());
            // Only the horizontal extent is checked: a page may be taller than the window and
            // scroll, but nothing may slip sideways under the scroll bar or past the edge.
            QVERIFY2(shown.left() >= 0 && shown.right() < viewport->width(), qPrintable(what));
        }
    }
    // The multi-line box breaks its text between words and loses none of them.
    QCOMPARE(control<QCheckBox>(108, 1015)->text().replace(QLatin1Char('\n'), QLatin1Char(' ')), volume);
}

void TestDepthboxToolWindow::movingShowsNoPage()
{
    open();
    ToolWindow *tool = cDepthbox::instance()->toolWindow();
    tool->tabBar()->setCurrentIndex(ToolWindow::kDisplayTab);
    QVERIFY(tool->page(ToolWindow::kDisplayTab)->isVisible());
    QVERIFY(!tool->page(ToolWindow::kSectionTab)->isVisible());
    tool->tabBar()->setCurrentIndex(ToolWindow::kMovingTab);
    // page() gives null for this tab, so code that walks over all the tabs has to allow for it.
    QVERIFY(!tool->page(ToolWindow::kMovingTab));
    // The four tabs with pages. Display was the one showing before, so this proves that choosing
    // Moving hides the old page instead of leaving it up.
    for (int tab : {0, 1, 2, 4})
        QVERIFY2(!tool->page(tab)->isVisible(), qPrintable(QString::number(tab)));
    tool->tabBar()->setCurrentIndex(ToolWindow::kVolumeTab);
    QVERIFY(tool->page(ToolWindow::kVolumeTab)->isVisible());
}

void TestDepthboxToolWindow::drawScalesEnablesTimeScale()
{
    open();
    cDepthbox::instance()->toolWindow()->tabBar()->setCurrentIndex(ToolWindow::kDisplayTab);
    QCheckBox *scales = control<QCheckBox>(106, 1020);
    QCheckBox *time = control<QCheckBox>(106, 1021);
    QVERIFY(!scales->isChecked());
    // The time scale box depends on the scales box: it can be used only while scales are drawn.
    // The test goes through off, on and off again to see it follow both ways.
    QVERIFY(!time->isEnabled());
    click(scales);
    QVERIFY(scales->isChecked());
    QCOMPARE(cDepthbox::instance()->options().drawScales, 1);
    QVERIFY(time->isEnabled());
    click(scales);
    QCOMPARE(cDepthbox::instance()->options().drawScales, 0);
    QVERIFY(!time->isEnabled());
}

void TestDepthboxToolWindow::trackBarsChangeOnlyByTheThumb_data()
{
    QTest::addColumn<int>("tab");
    QTest::addColumn<int>("dialog");
    // Tells the test which option the track bar sets: the threshold when true, the layer opacity
    // when false. Both sliders have the control number 1006, in different dialogs.
    QTest::addColumn<bool>("threshold");
    QTest::newRow("volume threshold") << int(ToolWindow::kVolumeTab) << 108 << true;
    QTest::newRow("layer opacity") << int(ToolWindow::kLayersTab) << 105 << false;
}

void TestDepthboxToolWindow::trackBarsChangeOnlyByTheThumb()
{
    QFETCH(int, tab);
    QFETCH(int, dialog);
    QFETCH(bool, threshold);
    open();
    cDepthbox::instance()->toolWindow()->tabBar()->setCurrentIndex(tab);
    QSlider *slider = control<QSlider>(dialog, 1006);
    QVERIFY(slider->isVisible());
    // Reads the option afresh on each call, so the same lambda serves before and after the drag.
    const auto option = [&] {
        const UserOptions &o = cDepthbox::instance()->options();
        return threshold ? o.threshold : o.layerOpacity;
    };
    // A click in the channel away from the thumb, and the keys, move the thumb but keep the option.
    QTest::mouseClick(slider, Qt::LeftButton, {}, QPoint(4, slider->height() / 2));
    QVERIFY(slider->value() != 50);
    QTest::keyClick(slider, Qt::Key_Right);
    QTest::keyClick(slider, Qt::Key_End);
    // At position 100 an option that followed the thumb would be 1 - 100 / 100 = 0; the next line
    // finds it still at 0.5, so clicks and keys have not reached it.
    QCOMPARE(slider->value(), 100);
    QCOMPARE(option(), 0.5f);

    // Back in the middle, the thumb is dragged three quarters of the way: 1 - position / 100.
    slider->setValue(50);
    // With the value at 50 the thumb sits in the middle of the slider, so a press here takes hold
    // of it and not of the channel.
    const QPoint thumb(slider->width() / 2, slider->height() / 2);
    send(slider, QEvent::MouseButtonPress, thumb, Qt::LeftButton, Qt::LeftButton);
    send(slider, QEvent::MouseMove, thumb + QPoint(slider->width() / 4, 0), Qt::NoButton, Qt::LeftButton);
    send(slider, QEvent::MouseButtonRelease, thumb + QPoint(slider->width() / 4, 0), Qt::LeftButton, Qt::NoButton);
    const int position = slider->value();
    // A quarter of the width is nominally 25 steps, so about 75. The thumb travels less than the
    // full width, which makes the real step somewhat larger and dependent on the style, hence a
    // range and not one number.
    QVERIFY2(position > 65 && position < 85, qPrintable(QString::number(position)));
    // Computed from the position actually reached: 75 would give 25 / 100 = 0.25.
    QCOMPARE(option(), float(100 - position) / 100.0f);
}

void TestDepthboxToolWindow::dragByTheBackground()
{
    open();
    ToolWindow *tool = cDepthbox::instance()->toolWindow();
    tool->move(200, 100);
    QWidget *page = tool->findChild<QWidget *>(QStringLiteral("sectionPage"));
    QVERIFY(page);
    // Below the last control of the page: its background.
    const QPoint at(8, 380);
    // With no child at this point the press belongs to the page itself; over a control it would
    // operate the control and start no drag.
    QVERIFY(page->childAt(at) == nullptr);
    // Kept as a screen position. Every later point is an offset from it, so the expected window
    // positions do not depend on how far the window has already moved.
    const QPoint start = page->mapToGlobal(at);
    sendGlobal(page, QEvent::MouseButtonPress, start, Qt::LeftButton, Qt::LeftButton);
    QVERIFY(tool->dragging());
    sendGlobal(page, QEvent::MouseMove, start + QPoint(40, 25), Qt::NoButton, Qt::LeftButton);
    QCOMPARE(tool->pos(), QPoint(240, 125));
    sendGlobal(page, QEvent::MouseMove, start + QPoint(-30, 5), Qt::NoButton, Qt::LeftButton);
    // Offsets count from the press, not from the previous move: (200, 100) + (-30, 5) = (170,
    // 105). Adding them up would have given (210, 130).
    QCOMPARE(tool->pos(), QPoint(170, 105));
    sendGlobal(page, QEvent::MouseButtonRelease, start + QPoint(-30, 5), Qt::LeftButton, Qt::NoButton);
    QVERIFY(!tool->dragging());
    // Once the button is up a move does not drag.
    sendGlobal(page, QEvent::MouseMove, start + QPoint(100, 100), Qt::NoButton, Qt::NoButton);
    QCOMPARE(tool->pos(), QPoint(170, 105));
    // The place kept for the next opening is where the drag ended, unchanged by the move without a
    // button.
    QCOMPARE(cDepthbox::instance()->placement().toolX, 170);
    QCOMPARE(cDepthbox::instance()->placement().toolY, 105);
}

void TestDepthboxToolWindow::sectionBoxes()
{
    open();
    QCheckBox *horizontal = control<QCheckBox>(107, 1015);
    QCheckBox *north = control<QCheckBox>(107, 1016);
    // No profile: the box unchecks itself and no plane is made.
    click(horizontal);
    // The click did check the box; the program took it back because there is nothing to cut. The
    // same click succeeds below once a profile is there.
    QVERIFY(!horizontal->isChecked());
    QCOMPARE(cDepthbox::instance()->activePlanes(), 0);

    const LayeredProfile profile;
    QVERIFY(profile.add(false));
    cDepthbox::instance()->calcVolumeColors();
    click(horizontal);
    click(north);
    QVERIFY(horizontal->isChecked());
    QVERIFY(north->isChecked());
    QCOMPARE(cDepthbox::instance()->activePlanes(), 2);
    // One bit per plane, bit a for axis a. The north box is bit 0 and the horizontal one bit 1,
    // which the mask of 0b010 confirms after north is unchecked.
    QCOMPARE(cDepthbox::instance()->planeMask(), 0b011);
    // Height 0 is the very top of this box, so the plane starts above the highest place a key may
    // move it to.
    QCOMPARE(cDepthbox::instance()->planePosition(1), 0.0f);

    // The box's height runs from -2 to 0: plus moves the horizontal plane up, but no higher than
    // 0.02 m (a hundredth of the height) below the top; the page shows it as a depth.
    QKeyEvent plus(QEvent::KeyPress, Qt::Key_Plus, Qt::NoModifier);
    // The key goes straight to the instance, without focus or windows; how keys get there from the
    // tool window is the matter of keysReachTheVolumeWindow(). True means that the key was used.
    QVERIFY(cDepthbox::instance()->keyPressed(&plus));
    QCOMPARE(cDepthbox::instance()->planePosition(1), -0.02f);
    // Draws a frame before the texts are read, so that the edits show the position after the key.
    cDepthbox::instance()->window()->view()->grabFramebuffer();
    QCOMPARE(control<QLineEdit>(107, 1011)->text(), QStringLiteral("0.02"));
    // Eleven steps of 0.2 % of the 4 m width (with its margin of 4 mm) down from 0 along x.
    QCOMPARE(control<QLineEdit>(107, 1013)->text(), QStringLiteral("0.00"));
    for (int i = 0; i < 11; ++i) {
        QKeyEvent left(QEvent::KeyPress, Qt::Key_Left, Qt::NoModifier);
        QVERIFY(cDepthbox::instance()->keyPressed(&left));
    }
    cDepthbox::instance()->window()->view()->grabFramebuffer();
    // One step is about 0.008 m, so eleven make about -0.088, shown as -0.09 with two decimals.
    // Several steps are needed since a single one would hardly show in the text.
    QCOMPARE(control<QLineEdit>(107, 1013)->text(), QStringLiteral("-0.09"));
    QVERIFY(!control<QLineEdit>(107, 1013)->isEnabled());

    // Unchecking removes the plane; clearing the scene unchecks them all.
    click(north);
    QCOMPARE(cDepthbox::instance()->planeMask(), 0b010);
    click(control<QCheckBox>(107, 1018));
    QVERIFY(cDepthbox::instance()->cubeView());
    // Clearing has to reset the boxes as well as the planes: the horizontal and cube boxes are
    // both still checked at this point.
    cDepthbox::instance()->clear();
    QVERIFY(!horizontal->isChecked());
    QVERIFY(!control<QCheckBox>(107, 1018)->isChecked());
    QCOMPARE(cDepthbox::instance()->activePlanes(), 0);
    QVERIFY(!cDepthbox::instance()->cubeView());
}

void TestDepthboxToolWindow::keysReachTheVolumeWindow_data()
{
    // Every volume key is tried from six places that should pass it on, 6 * 8 = 48 rows, followed
    // by six rows for the two controls that use the arrows themselves.
    QTest::addColumn<QString>("focus"); // the window itself, a control given the focus, or one clicked
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("axis");      // the section plane the key moves; -1: none
    QTest::addColumn<int>("direction"); // which way it moves
    struct Row
    {
        const char *name;
        Qt::Key key;
        int axis, direction;
    };
    // Left and Right move axis 0, Up and Down axis 2, plus and minus axis 1. Up counts down along
    // its axis. Equals and underscore do the same as plus and minus.
    const Row volumeKeys[] = {{"Left", Qt::Key_Left, 0, -1},   {"Right", Qt::Key_Right, 0, 1},
                              {"Up", Qt::Key_Up, 2, -1},       {"Down", Qt::Key_Down, 2, 1},
                              {"plus", Qt::Key_Plus, 1, 1},    {"minus", Qt::Key_Minus, 1, -1},
                              {"equals", Qt::Key_Equal, 1, 1}, {"underscore", Qt::Key_Underscore, 1, -1}};
    for (const char *focus : {"window", "clicked cube box", "clicked volume box", "clicked compass radio",
                              "Recalc Layers button", "Display caption"})
        for (const Row &r : volumeKeys)
            QTest::newRow(qPrintable(QStringLiteral("%1, %2").arg(QLatin1String(focus), QLatin1String(r.name))))
                << QString::fromLatin1(focus) << int(r.key) << r.axis << r.direction;
    // The track bar and the list keep their arrows; the volume window's other keys pass them by.
    QTest::newRow("clicked threshold slider, Left") << "clicked threshold slider" << int(Qt::Key_Left) << -1 << 0;
    QTest::newRow("clicked threshold slider, Up") << "clicked threshold slider" << int(Qt::Key_Up) << -1 << 0;
    QTest::newRow("clicked threshold slider, plus") << "clicked threshold slider" << int(Qt::Key_Plus) << 1 << 1;
    QTest::newRow("clicked threshold slider, minus") << "clicked threshold slider" << int(Qt::Key_Minus) << 1 << -1;
    QTest::newRow("layer list, Down") << "layer list" << int(Qt::Key_Down) << -1 << 0;
    QTest::newRow("layer list, plus") << "layer list" << int(Qt::Key_Plus) << 1 << 1;
}

// Puts the focus where the row asks, presses one key there and checks that exactly the expected
// plane moved, the right way, and that no option changed.
void TestDepthboxToolWindow::keysReachTheVolumeWindow()
{
    QFETCH(QString, focus);
    QFETCH(int, key);
    QFETCH(int, axis);
    QFETCH(int, direction);
    open();
    // A box from -2 to 2 along x, -1 to 1 in height and across: every plane starts at 0, inside.
    const LayeredProfile north(-1, 1), south(1, 1);
    // Two profiles 2 m apart give the box an extent in all three directions, so each plane can
    // move either way from 0. Their two layers also fill the list that the "layer list" rows need.
    QVERIFY(north.add() && south.add());
    for (int a = 0; a < 3; ++a)
        QVERIFY(cDepthbox::instance()->addPlane(a));
    ToolWindow *tool = cDepthbox::instance()->toolWindow();

    QWidget *receiver = tool;
    tool->activateWindow();
    // A widget gets the keyboard focus only in the active window, so the checks on focusWidget()
    // below would fail without this wait.
    QVERIFY(QTest::qWaitForWindowActive(tool));
    if (focus == QLatin1String("window")) {
        tool->setFocus();
    } else {
        const struct
        {
            const char *focus;
            int tab;
            QString name;
        } controls[] = {{"clicked cube box", ToolWindow::kSectionTab, name(107, 1018)},
                        {"clicked volume box", ToolWindow::kVolumeTab, name(108, 1015)},
                        {"clicked compass radio", ToolWindow::kDisplayTab, name(106, 1011)},
                        {"Recalc Layers button", ToolWindow::kLayersTab, name(105, 1007)},
                        {"clicked threshold slider", ToolWindow::kVolumeTab, name(108, 1006)},
                        {"layer list", ToolWindow::kLayersTab, name(105, 1023)}};
        if (focus == QLatin1String("Display caption")) {
            // value() gives null when there are fewer buttons than expected, which the check on
            // `receiver` then reports.
            receiver = tool->tabBar()->findChildren<QToolButton *>().value(ToolWindow::kDisplayTab);
        } else {
            for (const auto &c : controls)
                if (focus == QLatin1String(c.focus)) {
                    tool->tabBar()->setCurrentIndex(c.tab);
                    receiver = tool->findChild<QWidget *>(c.name);
                }
        }
        QVERIFY(receiver && receiver->isVisible());
        // A clicked control has to take the focus from the click itself, as it does for a user;
        // the others are given it directly.
        if (focus.startsWith(QLatin1String("clicked"))) {
            if (auto *button = qobject_cast<QAbstractButton *>(receiver))
                click(button);
            else
                QTest::mouseClick(receiver, Qt::LeftButton, {}, QPoint(4, receiver->height() / 2));
        } else {
            receiver->setFocus();
        }
        // Repeats the comparison for a while, as the focus may change only after further events
        // have been handled.
        QTRY_COMPARE(QApplication::focusWidget(), receiver);
    }
    // Null unless the receiver is of that type, so the slider and list checks below are skipped
    // for the other rows.
    auto *slider = qobject_cast<QSlider *>(receiver);
    auto *list = qobject_cast<QListWidget *>(receiver);
    // The click near the left end has moved the thumb. Back in the middle it has room both ways,
    // and any value other than 50 afterwards comes from the key.
    if (slider)
        slider->setValue(50);
    // NoUpdate makes the first row current without touching the selection. The selection stands
    // for the visible layers, so changing it would hide or show one.
    if (list)
        list->selectionModel()->setCurrentIndex(list->model()->index(0, 0), QItemSelectionModel::NoUpdate);
    // A copy, taken after the focusing click: a clicked box or radio button does set its option,
    // and only what the key changes is of interest.
    const UserOptions before = cDepthbox::instance()->options();
    std::array<float, 3> start{};
    for (int a = 0; a < 3; ++a)
        start[a] = cDepthbox::instance()->planePosition(a);

    QTest::keyClick(receiver, Qt::Key(key));
    for (int a = 0; a < 3; ++a) {
        const float moved = cDepthbox::instance()->planePosition(a) - start[a];
        const QByteArray what = "axis " + QByteArray::number(a);
        // With axis -1 this branch is never taken, so all three planes have to stay exactly where
        // they were.
        if (a == axis)
            QVERIFY2(direction > 0 ? moved > 0 : moved < 0, what.constData());
        else
            QVERIFY2(moved == 0, what.constData());
    }
    // No key sets an option: the radio buttons keep their choice, the track bar only moves.
    const UserOptions &after = cDepthbox::instance()->options();
    // Compares the whole struct byte by byte, so options added later are covered without a change
    // here.
    QCOMPARE(QByteArray(reinterpret_cast<const char *>(&after), sizeof after),
             QByteArray(reinterpret_cast<const char *>(&before), sizeof before));
    // A key the control keeps is spent on it.
    if (axis < 0 && slider)
        QVERIFY(slider->value() != 50);
    if (axis < 0 && list)
        QCOMPARE(list->currentRow(), 1);
}

void TestDepthboxToolWindow::layerList()
{
    open();
    const LayeredProfile profile;
    QVERIFY(profile.add());
    ToolWindow *tool = cDepthbox::instance()->toolWindow();
    tool->tabBar()->setCurrentIndex(ToolWindow::kLayersTab);
    QListWidget *list = control<QListWidget>(105, 1023);
    QCheckBox *show = control<QCheckBox>(105, 1015);
    QCOMPARE(list->count(), 2);
    QCOMPARE(list->item(0)->text(), QStringLiteral("Top"));
    QCOMPARE(list->item(1)->text(), QStringLiteral("Bottom"));
    // A selected item stands for a visible layer, and new layers start visible.
    QVERIFY(list->item(0)->isSelected() && list->item(1)->isSelected());
    QVERIFY(!control<QCheckBox>(105, 1016)->isEnabled());

    // Takes the visibility from the instance's layers in their current order, so the checks see
    // the real state and not only that of the list.
    const auto visible = [] {
        QList<bool> v;
        for (const LayerEntry &l : cDepthbox::instance()->layers())
            v.append(l.visible);
        return v;
    };
    // A click toggles one item: its layer is hidden, the other stays.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(list->item(0)).center());
    QCOMPARE(visible(), (QList<bool>{false, true}));
    // The box stays checked while at least one layer is visible; its next click therefore hides
    // all of them, and the one after shows them all.
    QVERIFY(show->isChecked());
    click(show);
    QCOMPARE(visible(), (QList<bool>{false, false}));
    QVERIFY(list->selectedItems().isEmpty());
    click(show);
    QCOMPARE(visible(), (QList<bool>{true, true}));
    QCOMPARE(list->selectedItems().size(), 2);

    // "Recalc Layers" builds both surfaces and sorts them by height, the lower first.
    QTest::mouseClick(control<QAbstractButton>(105, 1007), Qt::LeftButton);
    const std::vector<LayerEntry> &layers = cDepthbox::instance()->layers();
    // The layers have changed places: 9 has its surface at -1.5 and 7 at -0.5, so the lower one
    // comes first. From here on an index no longer means the same layer as before.
    QCOMPARE(layers[0].id, 9);
    QCOMPARE(layers[1].id, 7);
    QVERIFY(layers[0].shape && layers[1].shape);
    // The profile's top is at height 0 and the layer 1.5 m below it on every trace, so the mean is
    // exactly -1.5.
    QCOMPARE(layers[0].shape->meanHeight(), -1.5f);
    // Leaves the page and comes back, so that it is shown anew before the list is read in the new
    // order.
    tool->tabBar()->setCurrentIndex(ToolWindow::kSectionTab);
    tool->tabBar()->setCurrentIndex(ToolWindow::kLayersTab);
    QCOMPARE(list->item(0)->text(), QStringLiteral("Bottom"));
}

void TestDepthboxToolWindow::reopenRestoresOptionsAndPlace()
{
    // mkdir() fails if the folder exists, so this relies on cleanup() having removed it after the
    // test before.
    QVERIFY(QDir(m_folder.path()).mkdir(QStringLiteral("Save3D")));
    const QString file = m_folder.filePath(QStringLiteral("Save3D/UserOptions.sav"));
    open();
    ToolWindow *tool = cDepthbox::instance()->toolWindow();
    tool->tabBar()->setCurrentIndex(ToolWindow::kDisplayTab);
    // Every display box turned over, the compass to the bottom left.
    for (int id : {1023, 1024, 1017, 1020, 1016, 1018, 1019, 1022, 1015})
        click(control<QCheckBox>(106, id));
    // Left out of the loop above and clicked after it, because this box is disabled until 1020 has
    // been checked.
    click(control<QCheckBox>(106, 1021));
    click(control<QRadioButton>(106, 1010));
    tool->tabBar()->setCurrentIndex(ToolWindow::kVolumeTab);
    click(control<QCheckBox>(108, 1015));
    QSlider *threshold = control<QSlider>(108, 1006);
    const QPoint thumb(threshold->width() / 2, threshold->height() / 2);
    // Drags the thumb a quarter of the width to the left, to about position 25, which is a
    // threshold of about 0.75. The release is sent at the starting point and must not pull the
    // thumb back.
    send(threshold, QEvent::MouseButtonPress, thumb, Qt::LeftButton, Qt::LeftButton);
    send(threshold, QEvent::MouseMove, thumb - QPoint(threshold->width() / 4, 0), Qt::NoButton, Qt::LeftButton);
    send(threshold, QEvent::MouseButtonRelease, thumb, Qt::LeftButton, Qt::NoButton);
    // A copy, since the options in memory are reset further down and this is what the file has to
    // bring back.
    const UserOptions set = cDepthbox::instance()->options();
    QVERIFY(set.threshold > 0.6f);
    tool->move(321, 123);
    cDepthbox::instance()->closeWindow();

    QFile saved(file);
    QVERIFY(saved.open(QIODevice::ReadOnly));
    const QByteArray bytes = saved.readAll();
    // Fourteen fields of four bytes each, with no header and no padding.
    QCOMPARE(bytes.size(), 56);
    // grid 1, compass 0, radargram 0, trajectory 0, position 0, box 1, background 0, labels 0,
    // shapes 0, volume 1, threshold, opacity 0.5, scales 1, time scale 1.
    const QList<quint32> expected = {1, 0, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0x3f000000u, 1, 1};
    // Field 10, the threshold, is skipped because its value depends on where the drag ended. It is
    // compared as a float below, at byte 4 * 10 = 40.
    for (int i = 0; i < 14; ++i)
        if (i != 10)
            QCOMPARE(qFromLittleEndian<quint32>(bytes.constData() + 4 * i), expected[i]);
    QCOMPARE(qFromLittleEndian<float>(bytes.constData() + 40), set.threshold);

    // The next window starts from the file, whatever the options in memory.
    cDepthbox::instance()->options() = UserOptions{};
    open();
    const UserOptions &o = cDepthbox::instance()->options();
    // All fields must come back bit for bit, the floats included, so saving may not round them.
    QCOMPARE(QByteArray(reinterpret_cast<const char *>(&o), sizeof o),
             QByteArray(reinterpret_cast<const char *>(&set), sizeof set));
    QVERIFY(control<QCheckBox>(106, 1016)->isChecked());
    QVERIFY(!control<QCheckBox>(106, 1015)->isChecked());
    // The time scale box has to be enabled as well as checked: the restored scales option must
    // unlock it without a click on the scales box.
    QVERIFY(control<QCheckBox>(106, 1021)->isChecked() && control<QCheckBox>(106, 1021)->isEnabled());
    QVERIFY(control<QRadioButton>(106, 1010)->isChecked());
    QVERIFY(control<QCheckBox>(108, 1015)->isChecked());
    // The thumb is placed from the float by rounding down: 0.75 gives 100 - 75 = 25. A value with
    // no exact float can land one step higher: 0.78 is stored slightly below 0.78, so it gives 100
    // - 77 = 23.
    QCOMPARE(control<QSlider>(108, 1006)->value(), 100 - int(std::floor(100 * double(set.threshold))));
    QCOMPARE(cDepthbox::instance()->toolWindow()->pos(), QPoint(321, 123));
}

int main(int argc, char **argv)
{
    // A real X server: the one xvfb-run started.
    qputenv("QT_QPA_PLATFORM", "xcb");
    // The platform plugin is chosen while the application object is built, so the variable has to
    // be set before this line.
    QApplication app(argc, argv);
    TestDepthboxToolWindow tests;
    // Returns the number of failed tests, so the process ends with 0 only if all of them passed.
    return QTest::qExec(&tests, argc, argv);
}

#include "tst_depthboxtoolwindow.moc"
