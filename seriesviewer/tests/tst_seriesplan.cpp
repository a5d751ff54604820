// The plan of the series drawn offscreen: rows, colours, arrow heads, label dots, the cursor,
// tool tips, keys, label picks and "Align".

#include "seriesfixtures.h"

#include "gprfilecontainer.h"
#include "renderarea.h"

#include <QApplication>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QToolTip>
#include <QtTest>

#include <memory>

namespace {

// Colour follows a profile's state: green when it runs forward, blue when mirrored, red while it
// is selected.
const QColor kGreen(0, 128, 0);
const QColor kBlue(0, 0, 255);
const QColor kRed(255, 0, 0);

// Ten positions 100 mm apart: every profile is 900 mm long.
SeriesSpec profileSpec(QList<FixtureLabel> labels = {})
{
    // Record count and step stay at the SeriesSpec defaults; a test that needs another density
    // overrides those fields on the returned copy.
    SeriesSpec spec;
    spec.labels = labels;
    return spec;
}

// Both bounds are inclusive and the match is exact, so a blended edge pixel does not count. The
// area must lie inside the image, as pixel() is called without a range check.
bool hasColour(const QImage &image, const QRect &area, const QColor &colour)
{
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            if (QColor(image.pixel(x, y)) == colour)
                return true;
    return false;
}

} // namespace

// Each test writes its own series files, loads them into containers, builds a RenderArea over
// those containers and grabs it to an image. It then checks pixels of the image together with the
// lists the area exposes. Keys and clicks change the area or the containers, so a test grabs again
// before it reads drawn positions afterwards.
class TestSeriesPlan : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test runs init() before every test function and every data row, so messages recorded by
    // one case do not reach the next.
    void init() { shownMessages().clear(); }
    void rows_data();
    void rows();
    void drawing();
    void returnMirrors();
    void keys_data();
    void keys();
    void toolTips();
    void pickAndAlign();

private:
    // Loads one file per list entry; the second, fourth... mirrored as the start-up leaves them.
    bool load(const QList<SeriesSpec> &specs)
    {
        // The old containers go before the next line replaces the QTemporaryDir, whose destructor
        // deletes the directory their files were loaded from.
        m_files.clear();
        m_dir = std::make_unique<QTemporaryDir>();
        for (int i = 0; i < specs.size(); ++i) {
            const QString path = writeSeriesFile(m_dir->path(), QStringLiteral("p%1.gpr2").arg(i), specs.at(i));
            auto container = std::make_unique<CGPRFileContainer>(SeriesServices());
            if (path.isEmpty() || !container->loadFile(path))
                return false;
            // Even indices run forward and odd ones are mirrored, so with three files only the
            // middle one is mirrored. The colour and position checks in the tests count on this.
            container->forward = i % 2 == 0;
            m_files.push_back(std::move(container));
        }
        return true;
    }
    std::unique_ptr<RenderArea> makeArea(int w = 600, int h = 400)
    {
        // The area gets raw pointers while m_files keeps ownership. An area must therefore be gone
        // before load() runs again; the tests hold it in a local variable, which dies before the
        // fixture's members.
        QList<CGPRFileContainer *> files;
        for (const auto &f : m_files)
            files << f.get();
        SeriesServices services;
        services.message = recordingSink();
        auto area = std::make_unique<RenderArea>(files, services);
        area->resize(w, h);
        return area;
    }

    // Declared before m_files so that it is destroyed after it: members are torn down in reverse
    // order, and the containers go before the directory.
    std::unique_ptr<QTemporaryDir> m_dir;
    std::vector<std::unique_ptr<CGPRFileContainer>> m_files;
};

// Expected rows are listed in file order, and file 0 is the lowest on screen. Two files at height
// 400 lie 50 px either side of 200, giving 250 and 150. The 80 px case expects the same rows as
// the 100 px one, since the 20 px spacing does not shrink further.
void TestSeriesPlan::rows_data()
{
    QTest::addColumn<int>("files");
    QTest::addColumn<int>("height");
    QTest::addColumn<QList<int>>("rows");
    // One file at mid-height; up to 100 px apart, centred; at least 20 px apart.
    QTest::newRow("one file") << 1 << 400 << QList<int>{200};
    QTest::newRow("two files") << 2 << 400 << QList<int>{250, 150};
    QTest::newRow("three files") << 3 << 400 << QList<int>{300, 200, 100};
    QTest::newRow("three files, 100 px") << 3 << 100 << QList<int>{70, 50, 30};
    QTest::newRow("three files, 80 px") << 3 << 80 << QList<int>{70, 50, 30};
}

void TestSeriesPlan::rows()
{
    QFETCH(int, files);
    QFETCH(int, height);
    QVERIFY(load(QList<SeriesSpec>(files, profileSpec())));
    auto area = makeArea(600, height);
    const QImage image = area->grab().toImage();
    QList<int> rows;
    for (const QRect &r : area->profileRects)
        rows << r.center().y();
    // QTEST leaves the function on a mismatch, so the loop below can index rows with every file
    // number.
    QTEST(rows, "rows");
    for (int i = 0; i < files; ++i) {
        // The line keeps 30 px free on each side of the 600 px width, which leaves 540 px for 900
        // mm, or 0.6 px per mm.
        QCOMPARE(area->profileRects.at(i).left(), 30);
        QCOMPARE(area->profileRects.at(i).right(), 570);
        QCOMPARE(QColor(image.pixel(300, rows.at(i))), i % 2 == 0 ? kGreen : kBlue);
    }
    QCOMPARE(area->profileNames.size(), files);
    QCOMPARE(area->profileNames.first(), QStringLiteral("p0.gpr2"));
}

void TestSeriesPlan::drawing()
{
    // Trace 3 of 10 (a = 300 mm of 900): x = 300 x 540 / 900 + 30 = 210 forward, 390 mirrored.
    // A black label and one on trace 0 are not drawn.
    const QList<FixtureLabel> labels{{QStringLiteral("pipe"), 0x123456, 3},
                                     {QStringLiteral("black"), 0, 5},
                                     {QStringLiteral("first"), 0x0000FF, 0}};
    QVERIFY(load({profileSpec(labels), profileSpec(labels)}));
    auto area = makeArea();
    const QImage image = area->grab().toImage();
    QCOMPARE(area->labelPoints, (QList<QPoint>{QPoint(210, 250), QPoint(390, 150)}));
    QCOMPARE(area->labelTexts, (QList<QString>{"pipe", "pipe"}));
    // The label lists run in parallel: entry i of points, texts, profiles and positions describes
    // the same dot. The mirrored position is measured from the other end, 900 - 300 = 600 mm.
    QCOMPARE(area->labelProfiles, (QList<int>{0, 1}));
    QCOMPARE(area->labelPositions, (QList<int>{300, 600}));
    // The label colour holds red in its lowest byte, so 0x123456 is drawn as red 0x56, green 0x34,
    // blue 0x12.
    const QColor dot(0x56, 0x34, 0x12);
    QCOMPARE(QColor(image.pixel(210, 250)), dot);
    QCOMPARE(QColor(image.pixel(390, 150)), dot);
    // Integer arithmetic gives 3240 / 900 = 3, so this samples x 567, just inside the right end of
    // the forward line.
    QCOMPARE(QColor(image.pixel(570 - 6 * 540 / 900, 250)), kGreen);

    // Forward: the arrow head at the right end; mirrored: at the left end.
    QVERIFY(hasColour(image, QRect(562, 245, 6, 4), kGreen));
    // The rectangle covers y 245 to 248, above the line at y 250. The line itself runs through
    // both ends in the same colour and would otherwise satisfy the search.
    QVERIFY(!hasColour(image, QRect(32, 245, 6, 4), kGreen));
    QVERIFY(hasColour(image, QRect(32, 145, 6, 4), kBlue));
    QVERIFY(!hasColour(image, QRect(562, 145, 6, 4), kBlue));

    // The cursor at plan position 0, from y 30 to H - 30; the grey outline.
    QCOMPARE(QColor(image.pixel(30, 100)), QColor(Qt::black));
    QCOMPARE(QColor(image.pixel(0, 200)), QColor(192, 192, 192));
    QCOMPARE(QColor(image.pixel(599, 200)), QColor(192, 192, 192));
    // A point below the lowest row at y 250 and away from the cursor at x 30 shows the plain
    // background.
    QCOMPARE(QColor(image.pixel(300, 380)), QColor(Qt::white));
}

void TestSeriesPlan::returnMirrors()
{
    QVERIFY(load({profileSpec({{QStringLiteral("pipe"), 0x00FF00, 3}})}));
    auto area = makeArea();
    area->grab();
    QCOMPARE(area->labelPoints, (QList<QPoint>{QPoint(210, 200)}));
    // Return acts on the selected profile, so Up comes first; with nothing selected it picks
    // profile 0, the only one here.
    QKeyEvent up(QEvent::KeyPress, Qt::Key_Up, Qt::NoModifier);
    QVERIFY(area->handleKey(&up));
    QKeyEvent ret(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    QVERIFY(area->handleKey(&ret));
    // The flip is stored in the container itself, not just in the view.
    QVERIFY(!m_files.front()->forward);
    const QImage image = area->grab().toImage();
    // Mirrored about the middle of the line (x 300), drawn red while selected, arrow on the left.
    QCOMPARE(area->labelPoints, (QList<QPoint>{QPoint(390, 200)}));
    QCOMPARE(QColor(image.pixel(100, 200)), kRed);
    QVERIFY(hasColour(image, QRect(32, 195, 6, 4), kRed));
    // This rectangle ends at y 197, one pixel row further from the line at y 200 than the one
    // checked on the left.
    QVERIFY(!hasColour(image, QRect(562, 195, 6, 3), kRed));
}

// A selection of -1 means none, the step starts at 100 mm, and offsets are listed per file. Page
// Up and Page Down change the step by a factor of ten, held between 10 and 10000.
void TestSeriesPlan::keys_data()
{
    QTest::addColumn<QList<int>>("keys");
    QTest::addColumn<int>("selected");
    QTest::addColumn<int>("step");
    QTest::addColumn<int>("cursor");
    QTest::addColumn<QList<int>>("offsets");

    // Modifiers occupy bits that key codes leave free, so key and Shift travel in one int and
    // keys() splits them again.
    const int shift = int(Qt::ShiftModifier);
    const QList<int> zero{0, 0, 0};
    // The last file is drawn at the top, so Down enters the stack at index 2 and Up enters it at
    // index 0.
    QTest::newRow("down from none selects the top") << QList<int>{Qt::Key_Down} << 2 << 100 << 0 << zero;
    QTest::newRow("up from the top wraps") << QList<int>{Qt::Key_Down, Qt::Key_Up} << 0 << 100 << 0 << zero;
    QTest::newRow("down from the bottom wraps") << QList<int>{Qt::Key_Up, Qt::Key_Down} << 2 << 100 << 0 << zero;
    QTest::newRow("escape") << QList<int>{Qt::Key_Up, Qt::Key_Escape} << -1 << 100 << 0 << zero;
    QTest::newRow("page up once") << QList<int>{Qt::Key_PageUp} << -1 << 1000 << 0 << zero;
    QTest::newRow("page up twice") << QList<int>{Qt::Key_PageUp, Qt::Key_PageUp} << -1 << 10000 << 0 << zero;
    QTest::newRow("page up three times")
        << QList<int>{Qt::Key_PageUp, Qt::Key_PageUp, Qt::Key_PageUp} << -1 << 10000 << 0 << zero;
    QTest::newRow("page down once") << QList<int>{Qt::Key_PageDown} << -1 << 10 << 0 << zero;
    QTest::newRow("page down twice") << QList<int>{Qt::Key_PageDown, Qt::Key_PageDown} << -1 << 10 << 0 << zero;
    QTest::newRow("right shifts the selected")
        << QList<int>{Qt::Key_Up, Qt::Key_Right, Qt::Key_Right} << 0 << 100 << 0 << QList<int>{200, 0, 0};
    // Up twice selects profile 1, Page Up raises the step from 100 to 1000, and Left subtracts it.
    // Offsets may go negative, unlike the cursor position.
    QTest::newRow("left by a step of 1000")
        << QList<int>{Qt::Key_Up, Qt::Key_Up, Qt::Key_PageUp, Qt::Key_Left} << 1 << 1000 << 0 << QList<int>{0, -1000, 0};
    // Plain arrows belong to the selected profile. Without one they are still consumed, but the
    // cursor stays at 0, where a Right that moved it would have left 100.
    QTest::newRow("arrows without selection") << QList<int>{Qt::Key_Left, Qt::Key_Right} << -1 << 100 << 0 << zero;
    QTest::newRow("shift right moves the cursor")
        << QList<int>{Qt::Key_Right | shift, Qt::Key_Right | shift, Qt::Key_Right | shift} << -1 << 100 << 300 << zero;
    // A step of 1000 from 0 would overshoot the 900 mm plan, so the cursor is held at 900.
    QTest::newRow("cursor stops at the plan end") << QList<int>{Qt::Key_PageUp, Qt::Key_Right | shift} << -1 << 1000
                                                  << 900 << zero;
    QTest::newRow("cursor stops at the plan start")
        << QList<int>{Qt::Key_Right | shift, Qt::Key_Left | shift, Qt::Key_Left | shift} << -1 << 100 << 0 << zero;
}

void TestSeriesPlan::keys()
{
    QFETCH(QList<int>, keys);
    QVERIFY(load(QList<SeriesSpec>(3, profileSpec())));
    auto area = makeArea();
    area->grab();
    for (int combined : keys) {
        QKeyEvent event(QEvent::KeyPress, combined & ~int(Qt::KeyboardModifierMask),
                        Qt::KeyboardModifiers(combined & int(Qt::KeyboardModifierMask)));
        // Every key in the table must be reported as handled, even where it has no effect, such as
        // Page Up with the step already at 10000.
        QVERIFY(area->handleKey(&event));
    }
    QTEST(area->selectedProfile, "selected");
    QTEST(area->movingStep, "step");
    QTEST(area->cursorPosition, "cursor");
    QList<int> offsets;
    for (const auto &f : m_files)
        offsets << f->alignOffset;
    QTEST(offsets, "offsets");

    // Keys of no meaning to the plan are left to the controls.
    QKeyEvent other(QEvent::KeyPress, Qt::Key_5, Qt::NoModifier);
    QVERIFY(!area->handleKey(&other));
    QKeyEvent f1(QEvent::KeyPress, Qt::Key_F1, Qt::ShiftModifier);
    QVERIFY(!area->handleKey(&f1));
}

void TestSeriesPlan::toolTips()
{
    // Two labels on neighbouring traces (dots 60 px apart would not overlap: 4 px here).
    SeriesSpec dense = profileSpec({{QStringLiteral("first"), 0x0000FF, 3}, {QStringLiteral("second"), 0x00FF00, 4}});
    // A hundred positions 10 mm apart replace the default spacing of 100 mm, which brings
    // neighbouring dots close enough for one point to touch both.
    dense.records = 100;
    dense.step = 10;
    QVERIFY(load({dense}));
    auto area = makeArea();
    // The tip is placed in global coordinates and belongs to a real window, so this test shows the
    // area instead of only grabbing it.
    area->show();
    QVERIFY(QTest::qWaitForWindowExposed(area.get()));
    area->grab();
    QCOMPARE(area->labelPoints.size(), 2);
    const QPoint a = area->labelPoints.at(0);
    const QPoint b = area->labelPoints.at(1);
    QVERIFY(qAbs(a.x() - b.x()) < 6);
    // Hides the previous tip, then sends the help event directly rather than waiting for a hover.
    // The QVERIFY returns from the lambda only, but still marks the test as failed.
    const auto tipAt = [&](const QPoint &pos) {
        QToolTip::hideText();
        QHelpEvent help(QEvent::ToolTip, pos, area->mapToGlobal(pos));
        QVERIFY(QApplication::sendEvent(area.get(), &help));
    };
    // Midway between the dots both labels are in reach, and the one listed first wins.
    tipAt((a + b) / 2);
    QTRY_COMPARE(QToolTip::text(), QStringLiteral("first"));
    // Far from both dots but 2 px off the line, the tip falls back to the profile's file name.
    tipAt(QPoint(500, a.y() + 2));
    QTRY_COMPARE(QToolTip::text(), QStringLiteral("p0.gpr2"));
}

void TestSeriesPlan::pickAndAlign()
{
    // Profile 0 forward, label at 300 mm; profile 1 mirrored, label on trace 8: 900 - 800 = 100
    // mm; profile 2 forward, not picked.
    QVERIFY(load({profileSpec({{QStringLiteral("a"), 0x0000FF, 3}}), profileSpec({{QStringLiteral("b"), 0x00FF00, 8}}),
                  profileSpec({{QStringLiteral("c"), 0xFF0000, 2}})}));
    auto area = makeArea();
    // The spy has to exist before the first click, or an early signal would go uncounted.
    QSignalSpy enabled(area.get(), &RenderArea::arrangeEnabled);
    area->grab();
    QCOMPARE(area->labelPositions, (QList<int>{300, 100, 200}));
    const QList<QPoint> dots = area->labelPoints;

    // A press beside every dot changes nothing; the right button picks nothing.
    QTest::mouseClick(area.get(), Qt::LeftButton, {}, QPoint(5, 5));
    QTest::mouseClick(area.get(), Qt::RightButton, {}, dots.at(0));
    QCOMPARE(area->chosenLabel, (QList<int>{-1, -1, -1}));
    // A click need not hit the centre: 5 px off in both directions still picks the dot.
    QTest::mouseClick(area.get(), Qt::LeftButton, {}, dots.at(0) + QPoint(5, -5));
    QCOMPARE(area->chosenLabel, (QList<int>{0, -1, -1}));
    QCOMPARE(enabled.count(), 0);
    QTest::mouseClick(area.get(), Qt::LeftButton, {}, dots.at(1));
    // There is one entry per profile, holding the label's index within that profile. Label "b" is
    // therefore 0 here, although it is the second dot overall.
    QCOMPARE(area->chosenLabel, (QList<int>{0, 0, -1}));
    // One chosen label is not enough to align; the signal came only with a label chosen on a
    // second profile.
    QCOMPARE(enabled.count(), 1);
    QCOMPARE(enabled.first().first().toBool(), true);

    // The chosen dots carry a black ring of radius 12.
    const QImage marked = area->grab().toImage();
    QCOMPARE(QColor(marked.pixel(dots.at(0) + QPoint(12, 0))), QColor(Qt::black));
    QVERIFY(QColor(marked.pixel(dots.at(2) + QPoint(12, 0))) != QColor(Qt::black));

    // The first chosen profile stays put and the other moves to meet it: 300 - 100 = 200 mm. The
    // profile without a chosen label keeps its offset.
    area->alignProfiles();
    QCOMPARE(m_files.at(0)->alignOffset, 0);
    QCOMPARE(m_files.at(1)->alignOffset, 200);
    QCOMPARE(m_files.at(2)->alignOffset, 0);
    area->grab();
    // Both chosen labels now stand at 300 mm, 300 + 0 and 100 + 200, while the third remains at
    // 200 mm.
    QCOMPARE(area->labelPoints.at(0).x(), area->labelPoints.at(1).x());
    QVERIFY(area->labelPoints.at(2).x() != area->labelPoints.at(0).x());
}

// Supplies main() with the application object that widgets need. The .moc include follows because
// the Q_OBJECT class is defined in this source file rather than in a header.
QTEST_MAIN(TestSeriesPlan)
#include "tst_seriesplan.moc"
