// The plan correction: picks, the corrected track, shift lines, apply, and the dialog's
// buttons and keys (offscreen).

#include "plantrack.h"

#include "markerfile.h"
#include "planrenderarea.h"
#include "planwindow.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <cmath>

namespace {

// The move that leads to position j from the one before it, so j must be at least 1.
QPoint step(const QList<QPoint> &points, int j)
{
    return points.at(j) - points.at(j - 1);
}

double length(const QPoint &p)
{
    return std::hypot(double(p.x()), double(p.y()));
}

} // namespace

// Each test starts from the radargram, window and render area that init builds, while the
// application object is shared by the whole run. Tests either drive the render area directly or
// send clicks and keys to the dialog.
class TestPlanCorrection : public QObject
{
    Q_OBJECT
public:
    // runTrackEditorTest hands its suite folder to every test object; nothing here needs it, as
    // init makes a folder per test.
    explicit TestPlanCorrection(const SuiteFolder &) {}

private slots:
    void init();
    void cleanup();
    void sectionsRunAlongTheSurveyDirection();
    void straightLinksOffKeepInitialSteps();
    void standingStillStaysOnOnePoint();
    void twoPicksOnOneIndex();
    void onePositionTrack();
    void buildNeedsTwoPicks();
    void applyWithoutBuildDoesNothing();
    void applyWritesRecordsAndMarkers();
    void shiftLines();
    void directionFromTheFirstTwoPicks();
    void undoLastPick();
    void mousePicks();
    void dialogReturnNeedsMatchedPicks();
    void dialogAngleField_data();
    void dialogAngleField();
    void dialogPostSelect();
    void dialogEscapeTakesBackAPick();
    void dialogButtonStates();
    void dialogPassesShiftKeysToItsParent();
    void dialogStepKeys();

private:
    // Picks at the positions given (multiples of the cursor step) with the keyboard cursor.
    void pickByCursor(const QList<int> &indices);
    // Picks them, leaves picking, sets the survey direction (radians) and builds.
    bool buildWithPicks(const QList<int> &indices, double angle);
    QTemporaryDir *m_dir = nullptr;
    QString m_path;
    CPlanWindow *m_window = nullptr;
    PlanRenderArea *m_area = nullptr;
};

// Runs before each test function and each data row. The order matters: the application must hold
// the coordinates before loadInitialTrack takes them over, and the window must be exposed before
// tests send it mouse and key events.
void TestPlanCorrection::init()
{
    shownMessages().clear();
    m_dir = new QTemporaryDir;
    m_path = writeRadargram(m_dir->path(), QStringLiteral("plan.gpr2"), surveySpec());
    QVERIFY(CApplication::instance()->loadTrackCoordinates(m_path));
    m_window = new CPlanWindow(CApplication::instance());
    m_window->resize(900, 700);
    m_area = m_window->renderArea();
    m_area->loadInitialTrack();
    m_window->resetControls();
    m_window->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_window));
}

// The window goes before the folder. Deleting the folder object also removes the radargram and any
// marker file, so the next test finds no old marks.
void TestPlanCorrection::cleanup()
{
    delete m_window;
    m_window = nullptr;
    delete m_dir;
    m_dir = nullptr;
}

// The cursor only moves forward here, so the indices must not descend; a repeated index picks
// again on the spot. They must also lie within the track, because the cursor stops at the last
// position and the loop would not end.
void TestPlanCorrection::pickByCursor(const QList<int> &indices)
{
    for (int index : indices) {
        while (m_area->cursorIndex() < index)
            m_area->moveCursor(1);
        QCOMPARE(m_area->cursorIndex(), index);
        m_area->pickAtCursor();
    }
}

// The angle is set after picking ends, since leaving select mode derives a direction from the
// first two picks and would overwrite it. The pick count is compared because a failed QCOMPARE in
// pickByCursor returns only from that helper.
bool TestPlanCorrection::buildWithPicks(const QList<int> &indices, double angle)
{
    m_area->setSelectMode(true);
    pickByCursor(indices);
    m_area->setSelectMode(false);
    m_area->setInitialAngleValue(angle);
    return m_area->pickCount() == indices.size() && m_area->buildCorrectedTrack();
}

void TestPlanCorrection::sectionsRunAlongTheSurveyDirection()
{
    QVERIFY(buildWithPicks({10, 20, 30, 40}, 0.0));
    const QList<QPoint> &c = m_area->correctedPoints();
    const QList<QPoint> &initial = m_area->initialPoints();
    QCOMPARE(c.size(), 60);
    QCOMPARE(c.first(), initial.first());
    QVERIFY(m_area->pickedPoints().isEmpty());
    QCOMPARE(m_area->markerKinds().at(10), 1);
    QCOMPARE(m_area->markerKinds().at(40), 2);

    // Before the first start the initial steps stay.
    for (int j = 1; j < 10; ++j)
        QCOMPARE(step(c, j), step(initial, j));
    // Line 1 forward along +Y (azimuth 0), each step as long as the initial one.
    for (int j = 10; j < 20; ++j) {
        // A line governs the steps into positions 10 to 19, so the first turned step is the one
        // from 9 to 10. Coordinates are whole numbers, hence the tolerance of one unit on the
        // length.
        QCOMPARE(step(c, j).x(), 0);
        QVERIFY2(std::abs(step(c, j).y() - length(step(initial, j))) <= 1.0, qPrintable(QString::number(j)));
    }
    // Line 2 back along -Y (azimuth -3.1415: a drift of under a millimetre per metre).
    for (int j = 30; j < 40; ++j) {
        QVERIFY(std::abs(step(c, j).x()) <= 1);
        QVERIFY(std::abs(-step(c, j).y() - length(step(initial, j))) <= 1.0);
    }
    // Ten equal link steps cover the initial distance from position 20 to 30, at 1.57 to the
    // right of the first line (towards the second).
    const QPoint e = initial.at(20);
    const QPoint f = initial.at(30);
    // Position 20 is at (0, 1000) and 30 at (500, 1007), so the gap is about 500. The link should
    // then run about 500 in X and 0.4 in Y, in steps of about 50.
    const double gap = length(f - e);
    const QPoint link = c.at(29) - c.at(19);
    QVERIFY2(std::abs(link.x() - gap * std::sin(1.57)) <= 2.0, qPrintable(QString::number(link.x())));
    QVERIFY2(std::abs(link.y() - gap * std::cos(1.57)) <= 2.0, qPrintable(QString::number(link.y())));
    for (int j = 21; j < 30; ++j)
        QVERIFY(std::abs(length(step(c, j)) - gap / 10) <= 1.5);
}

void TestPlanCorrection::straightLinksOffKeepInitialSteps()
{
    // Has to be set before the build, which reads how links are to be laid.
    m_area->setStraightLinks(false);
    QVERIFY(buildWithPicks({10, 20, 30, 40}, 0.0));
    const QList<QPoint> &c = m_area->correctedPoints();
    const QList<QPoint> &initial = m_area->initialPoints();
    // Without straight links the steps between the lines are the initial ones again, with at most
    // one unit of rounding on each axis.
    for (int j = 20; j < 30; ++j) {
        const QPoint d = step(c, j) - step(initial, j);
        QVERIFY2(std::abs(d.x()) <= 1 && std::abs(d.y()) <= 1, qPrintable(QString::number(j)));
    }
}

// The survey stands still from position 12 to 14. These zero steps must stay zero after turning;
// the slanted angle of 0.3 gives both axes a share, so rounding on either one would show.
void TestPlanCorrection::standingStillStaysOnOnePoint()
{
    QVERIFY(buildWithPicks({10, 20, 30, 40}, 0.3));
    const QList<QPoint> &c = m_area->correctedPoints();
    QCOMPARE(c.at(13), c.at(12));
    QCOMPARE(c.at(14), c.at(12));
    QVERIFY(c.at(15) != c.at(14));
}

void TestPlanCorrection::twoPicksOnOneIndex()
{
    m_area->setSelectMode(true);
    // The cursor does not move between the two picks. Both count, but the position holds a single
    // kind, and the later one, the end, replaces the start.
    pickByCursor({10, 10});
    QCOMPARE(m_area->pickCount(), 2);
    QCOMPARE(m_area->markerKinds().at(10), 2);
    QCOMPARE(m_area->markerKinds().count(0), 59);
}

// A line that starts and ends on the only position there is. The build must succeed and leave the
// point where it was. The application keeps this one-position track until init loads the usual one
// again.
void TestPlanCorrection::onePositionTrack()
{
    QTemporaryDir dir;
    RadargramSpec spec;
    spec.positions = 1;
    spec.point = [](int) { return QPoint(321, -654); };
    auto *app = CApplication::instance();
    QVERIFY(app->loadTrackCoordinates(writeRadargram(dir.path(), QStringLiteral("one.gpr2"), spec)));
    m_area->loadInitialTrack();
    m_area->setSelectMode(true);
    pickByCursor({0, 0});
    m_area->setSelectMode(false);
    QVERIFY(m_area->buildCorrectedTrack());
    QCOMPARE(m_area->correctedPoints(), QList<QPoint>{QPoint(321, -654)});
}

void TestPlanCorrection::buildNeedsTwoPicks()
{
    m_area->setSelectMode(true);
    pickByCursor({10});
    m_area->setSelectMode(false);
    QVERIFY(!m_area->buildCorrectedTrack());
    QVERIFY(m_area->correctedPoints().isEmpty());
}

void TestPlanCorrection::applyWithoutBuildDoesNothing()
{
    auto *app = CApplication::instance();
    // A copy, so that it keeps the old values if applying changes the records. Position 33 lies
    // inside the second line of the picks used elsewhere, where a correction would show.
    const std::vector<GprTraceHeader> before = app->traceRecords();
    m_area->applyCorrectedTrack();
    QVERIFY(!QFileInfo::exists(app->markerFileName()));
    QCOMPARE(app->traceRecords()[33].x, before[33].x);
}

void TestPlanCorrection::applyWritesRecordsAndMarkers()
{
    auto *app = CApplication::instance();
    // The angle argument is evaluated before the helper picks anything, so the build uses the
    // direction from before the picks and not the one they would give.
    QVERIFY(buildWithPicks({10, 20, 30, 40}, m_area->initialAngle()));
    const QList<QPoint> corrected = m_area->correctedPoints();
    const qint32 z = app->traceRecords()[33].z;
    m_area->applyCorrectedTrack();
    // The result must reach both the working records and the source records; only X and Y are
    // replaced, as the Z check below shows.
    for (int k = 0; k < 60; ++k) {
        QCOMPARE(QPoint(app->traceRecords()[size_t(k)].x, app->traceRecords()[size_t(k)].y), corrected.at(k));
        QCOMPARE(QPoint(app->sourceTraceRecords()[size_t(k)].x, app->sourceTraceRecords()[size_t(k)].y), corrected.at(k));
    }
    QCOMPARE(app->traceRecords()[33].z, z);
    QCOMPARE(app->markerFileName(), m_dir->filePath(QStringLiteral("plan.te")));
    // Each mark takes eight bytes: the kind and then the position, both 32-bit with the high byte
    // first. The first mark is kind 1 at 0x0a, position 10; the last is kind 2 at 0x28, position
    // 40.
    QCOMPARE(readAllBytes(app->markerFileName()).toHex(),
             QByteArray("000000010000000a" "0000000200000014" "000000010000001e" "0000000200000028"));
}

void TestPlanCorrection::shiftLines()
{
    m_area->setSelectMode(true);
    pickByCursor({10, 20, 30, 40, 50});
    m_area->moveCursor(1); // stops at the last position, 59
    m_area->pickAtCursor();
    m_area->setSelectMode(false);
    m_area->setInitialAngleValue(0.0);
    QVERIFY(m_area->buildCorrectedTrack());
    // Copied, because leaving shift mode further down rebuilds the corrected points and the checks
    // need the earlier ones.
    const QList<QPoint> first = m_area->correctedPoints();

    m_area->setShiftMode(true);
    QCOMPARE(m_area->shiftLineStarts(), (QList<QPoint>{first.at(10), first.at(30), first.at(50)}));
    QCOMPARE(m_area->shiftLineEnds(), (QList<QPoint>{first.at(20), first.at(40), first.at(59)}));
    // Labels are keyed by line number counted from 0. They sit midway by position: at 35 for the
    // line from 30 to 40, and at 55 for the one from 50 to 59.
    QCOMPARE(m_area->lineLabelPoints().values(1), QList<QPoint>{first.at(35)});
    QCOMPARE(m_area->lineLabelPoints().values(2), QList<QPoint>{first.at(55)});

    QCOMPARE(m_area->shiftStep(), 100);
    m_area->selectNextLine();
    QCOMPARE(m_area->currentLine(), 1);
    m_area->shiftCurrentLine(0, 1);
    QCOMPARE(m_area->shiftLineStarts().at(1), first.at(30) + QPoint(0, 100));
    QCOMPARE(m_area->shiftLineEnds().at(1), first.at(40) + QPoint(0, 100));
    QCOMPARE(m_area->lineLabelPoints().values(1), QList<QPoint>{first.at(35) + QPoint(0, 100)});
    QCOMPARE(m_area->shiftLineStarts().at(0), first.at(10));
    m_area->selectNextLine();
    m_area->selectNextLine();
    QCOMPARE(m_area->currentLine(), 2);

    // Leaving the mode rebuilds with links that join each line's end to the next line's start.
    const QPoint v1 = m_area->shiftLineStarts().at(1) - m_area->shiftLineEnds().at(0);
    const QPoint v2 = m_area->shiftLineStarts().at(2) - m_area->shiftLineEnds().at(1);
    m_area->setShiftMode(false);
    const QList<QPoint> &c = m_area->correctedPoints();
    const QPoint link1 = c.at(29) - c.at(19);
    const QPoint link2 = c.at(49) - c.at(39);
    QVERIFY2(length(link1 - v1) <= 2.0, qPrintable(QStringLiteral("%1,%2").arg(link1.x()).arg(link1.y())));
    QVERIFY2(length(link2 - v2) <= 2.0, qPrintable(QStringLiteral("%1,%2").arg(link2.x()).arg(link2.y())));
}

void TestPlanCorrection::directionFromTheFirstTwoPicks()
{
    // The spy has to exist before select mode is left, as that is when the signal is sent.
    QSignalSpy angle(m_area, &PlanRenderArea::setInitialAngle);
    m_area->setSelectMode(true);
    pickByCursor({20, 30});
    m_area->setSelectMode(false);
    QCOMPARE(angle.size(), 1);
    // From position 20 (0, 1000) to 30 (500, 1007): east, a little north.
    const QPoint a = m_area->toPlan(m_area->toScreen(m_area->initialPoints().at(20)));
    // The direction is worked out from screen points, so the expected value makes the same trip to
    // the screen and back to pick up the same rounding.
    const QPoint b = m_area->toPlan(m_area->toScreen(m_area->initialPoints().at(30)));
    const double expected = std::acos((b.y() - a.y()) / length(b - a));
    // The conversion must use 3.1415 as the code does. With it a right angle comes out as about
    // 90.003 degrees, enough to fail against a value computed with a finer pi.
    QCOMPARE(angle.first().first().toDouble(), expected / 3.1415 * 180.0);
    QVERIFY(std::abs(angle.first().first().toDouble() - 90.0) < 2.0);
    // The dialog shows the degrees with two digits, and the field's text is the direction then.
    const QString shown = QString::number(expected / 3.1415 * 180.0, 'f', 2);
    QCOMPARE(m_window->angleEdit()->text(), shown);
    // Filling the field feeds its text back into the render area, so the direction ends up rounded
    // to the two digits shown.
    QCOMPARE(m_area->initialAngle(), shown.toDouble() * 3.1415 / 180.0);
}

void TestPlanCorrection::undoLastPick()
{
    m_area->setSelectMode(true);
    pickByCursor({10, 20, 30});
    // Undo clears the mark and takes the cursor back to the pick before it, here from 30 to 20, or
    // to position 0 once no pick is left.
    m_area->undoLastPick();
    QCOMPARE(m_area->pickCount(), 2);
    QCOMPARE(m_area->markerKinds().at(30), 0);
    QCOMPARE(m_area->cursorIndex(), 20);
    m_area->undoLastPick();
    m_area->undoLastPick();
    QCOMPARE(m_area->cursorIndex(), 0);
    QCOMPARE(m_area->markerKinds().count(0), 60);
    m_area->undoLastPick(); // nothing left: nothing happens
    QCOMPARE(m_area->pickCount(), 0);
}

void TestPlanCorrection::mousePicks()
{
    m_area->setSelectMode(true);
    const QPoint at = m_area->trackScreenPoints().at(35);
    QTest::mouseClick(m_area, Qt::LeftButton, Qt::NoModifier, at);
    QCOMPARE(m_area->pickCount(), 1);
    QCOMPARE(m_area->markerKinds().at(35), 1);
    // The same place again is refused (a pick lies there).
    QTest::mouseClick(m_area, Qt::LeftButton, Qt::NoModifier, at);
    QCOMPARE(m_area->pickCount(), 1);
    // Far from the track: refused.
    QTest::mouseClick(m_area, Qt::LeftButton, Qt::NoModifier, QPoint(2, m_area->height() - 2));
    QCOMPARE(m_area->pickCount(), 1);
    // Where the cart stood still (12 to 14 on one screen point) the last of the run is taken.
    QTest::mouseClick(m_area, Qt::LeftButton, Qt::NoModifier, m_area->trackScreenPoints().at(13));
    QCOMPARE(m_area->pickCount(), 2);
    // The order of picking decides the kind, not the place on the track: position 14 lies before
    // 35 but was picked second, so it becomes an end.
    QCOMPARE(m_area->markerKinds().at(14), 2);
}

void TestPlanCorrection::dialogReturnNeedsMatchedPicks()
{
    m_window->selectButton()->click();
    QVERIFY(m_area->selectMode());
    // Each press of Right moves ten positions, so the picks fall on 10, 20 and 30. An odd count
    // leaves a line without an end, which keeps both the button and Return from ending select
    // mode.
    for (int k = 0; k < 3; ++k) {
        QTest::keyClick(m_area, Qt::Key_Right);
        QTest::keyClick(m_area, Qt::Key_Space);
    }
    QCOMPARE(m_area->pickCount(), 3);
    QVERIFY(!m_window->selectButton()->isEnabled());
    QTest::keyClick(m_area, Qt::Key_Return);
    QVERIFY(m_area->selectMode());
    QVERIFY(m_window->selectButton()->isChecked());
    QVERIFY(m_window->angleEdit()->text().isEmpty());

    QTest::keyClick(m_area, Qt::Key_Up);   // ten presses forward: index 130 -> the last, 59
    // The 5 key picks like Space. The fourth pick completes the second line, and Return is
    // accepted from then on.
    QTest::keyClick(m_area, Qt::Key_5);
    QCOMPARE(m_area->pickCount(), 4);
    QCOMPARE(m_area->markerKinds().at(59), 2);
    QVERIFY(m_window->selectButton()->isEnabled());
    QTest::keyClick(m_area, Qt::Key_Return);
    QVERIFY(!m_area->selectMode());
    QVERIFY(!m_window->selectButton()->isChecked());
    QVERIFY(m_window->angleEdit()->isEnabled());
    QVERIFY(m_window->redirectButton()->isEnabled());
    QCOMPARE(m_window->angleEdit()->text(), QString::number(m_area->initialAngle() / 3.1415 * 180.0, 'f', 2));
}

void TestPlanCorrection::dialogAngleField_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<double>("radians");
    QTest::newRow("45") << "45" << 45 * 3.1415 / 180;
    QTest::newRow("-12.5") << "-12.5" << -12.5 * 3.1415 / 180;
    // Text that is no number leaves the direction as it was, here the 0.25 set just before typing.
    QTest::newRow("not a number") << "-" << 0.25;
    QTest::newRow("empty") << "" << 0.25;
}

void TestPlanCorrection::dialogAngleField()
{
    QFETCH(QString, text);
    m_area->setInitialAngleValue(0.25);
    // The field needs enabling first, as a disabled widget takes no key input. Text is put in so
    // that clearing it is a real change, and 0.25 is set again after each edit so that only the
    // typed keys can alter the result.
    m_window->angleEdit()->setEnabled(true);
    m_window->angleEdit()->setText(QStringLiteral("1"));
    m_area->setInitialAngleValue(0.25);
    m_window->angleEdit()->clear();
    m_area->setInitialAngleValue(0.25);
    QTest::keyClicks(m_window->angleEdit(), text);
    QTEST(m_area->initialAngle(), "radians");
}

void TestPlanCorrection::dialogPostSelect()
{
    QVERIFY(!m_window->postSelectButton()->isEnabled());
    QString error;
    // The marker file is written before resetControls, which enables the post-select button when
    // it finds one. The list holds one kind per position, 0 where there is no mark.
    QVERIFY(MarkerFile::write(CApplication::instance()->markerFileName(),
                              [] {
                                  QList<int> kinds(60, 0);
                                  kinds[10] = 1;
                                  kinds[20] = 2;
                                  kinds[30] = 1;
                                  kinds[40] = 2;
                                  return kinds;
                              }(),
                              &error));
    m_window->resetControls();
    QVERIFY(m_window->postSelectButton()->isEnabled());
    m_window->postSelectButton()->click();
    QCOMPARE(m_area->pickCount(), 4);
    QCOMPARE(m_area->pickedPoints().at(2), m_area->trackScreenPoints().at(30));
    QVERIFY(!m_window->selectButton()->isEnabled());
    QVERIFY(m_window->postSelectButton()->isEnabled());
    // The first click turned the stored marks into picks and entered select mode; this one leaves
    // it, which also fills in the angle.
    m_window->postSelectButton()->click();
    QVERIFY(!m_area->selectMode());
    QVERIFY(!m_window->angleEdit()->text().isEmpty());
    m_window->redirectButton()->click();
    QVERIFY(m_window->okButton()->isEnabled());
    QVERIFY(m_window->shiftLinesButton()->isEnabled());
}

void TestPlanCorrection::dialogEscapeTakesBackAPick()
{
    m_window->selectButton()->click();
    QTest::keyClick(m_area, Qt::Key_Right);
    QTest::keyClick(m_area, Qt::Key_Space);
    QTest::keyClick(m_area, Qt::Key_Right);
    QTest::keyClick(m_area, Qt::Key_Space);
    QCOMPARE(m_area->pickCount(), 2);
    QTest::keyClick(m_window, Qt::Key_Escape);
    QCOMPARE(m_area->pickCount(), 1);
    QVERIFY(m_window->isVisible());
    // One pick is left for two presses. The second finds nothing to take back and must still not
    // close the dialog, which is what Escape does in a plain QDialog.
    QTest::keyClick(m_window, Qt::Key_Escape);
    QTest::keyClick(m_window, Qt::Key_Escape);
    QCOMPARE(m_area->pickCount(), 0);
    QVERIFY(m_window->isVisible());
}

void TestPlanCorrection::dialogButtonStates()
{
    QVERIFY(!m_window->shiftLinesButton()->isEnabled());
    QVERIFY(!m_window->redirectButton()->isEnabled());
    QVERIFY(!m_window->okButton()->isEnabled());
    m_window->selectButton()->click();
    QVERIFY(m_window->undoButton()->isEnabled());
    QVERIFY(!m_window->redirectButton()->isEnabled());
    for (int k = 0; k < 4; ++k) {
        QTest::keyClick(m_area, Qt::Key_Right);
        QTest::keyClick(m_area, Qt::Key_Space);
    }
    m_window->selectButton()->click();
    QVERIFY(m_window->redirectButton()->isEnabled());
    QVERIFY(!m_window->shiftLinesButton()->isEnabled());
    m_window->redirectButton()->click();
    // The build uses up the picks, so a second one is not offered until new picks are made, while
    // shifting lines becomes possible.
    QVERIFY(!m_window->redirectButton()->isEnabled());
    QVERIFY(m_window->shiftLinesButton()->isEnabled());

    // Shift lines: the keys move the current line; Return leaves the mode and rebuilds.
    m_window->shiftLinesButton()->click();
    QVERIFY(m_area->shiftMode());
    QVERIFY(!m_window->selectButton()->isEnabled());
    const QPoint start = m_area->shiftLineStarts().at(1);
    // Page Up selects the next line, from 0 to 1, and the 6 key moves it by one shift step of 100
    // in positive X.
    QTest::keyClick(m_area, Qt::Key_PageUp);
    QTest::keyClick(m_area, Qt::Key_6);
    QCOMPARE(m_area->shiftLineStarts().at(1), start + QPoint(100, 0));
    QTest::keyClick(m_area, Qt::Key_Return);
    QVERIFY(!m_area->shiftMode());
    QVERIFY(!m_window->shiftLinesButton()->isChecked());
    QVERIFY(m_window->selectButton()->isEnabled());

    // Both spies are set up before OK is clicked. The click must apply the track, write the marker
    // file, send each signal once and close the dialog.
    QSignalSpy direction(m_window, &CPlanWindow::resetFileDirection);
    QSignalSpy rebuild(m_window, &CPlanWindow::rebuildTraceOnMap);
    m_window->okButton()->click();
    QCOMPARE(direction.size(), 1);
    QCOMPARE(rebuild.size(), 1);
    QVERIFY(!m_window->isVisible());
    QVERIFY(QFileInfo::exists(CApplication::instance()->markerFileName()));
}

namespace {

// Stands in for the main window and keeps each key press that reaches it, with its modifiers, so
// that Shift+F3 and plain F3 can be told apart.
class KeyRecorder : public QWidget
{
public:
    QList<QKeyCombination> keys;

protected:
    void keyPressEvent(QKeyEvent *event) override { keys << event->keyCombination(); }
};

} // namespace

// The service keys (Shift+F1 to Shift+F4) belong to the main window, also while the dialog has
// the focus; other keys stay with the dialog.
void TestPlanCorrection::dialogPassesShiftKeysToItsParent()
{
    // Declared before the dialog so that it is destroyed after it; the other way round the parent
    // would delete a child that lives on the stack.
    KeyRecorder parent;
    CPlanWindow dialog(CApplication::instance(), &parent);
    dialog.resize(600, 400);
    dialog.renderArea()->loadInitialTrack();
    dialog.resetControls();
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    QTest::keyClick(&dialog, Qt::Key_F3, Qt::ShiftModifier);
    QTest::keyClick(&dialog, Qt::Key_F3);
    QTest::keyClick(&dialog, Qt::Key_Escape);
    // (The Shift key's own press, which the test sends first, travels the same way.)
    QCOMPARE(parent.keys.count(QKeyCombination(Qt::ShiftModifier, Qt::Key_F3)), 1);
    QVERIFY(!parent.keys.contains(QKeyCombination(Qt::Key_F3)));
    QVERIFY(!parent.keys.contains(QKeyCombination(Qt::Key_Escape)));
    QVERIFY(dialog.isVisible());
}

void TestPlanCorrection::dialogStepKeys()
{
    m_window->selectButton()->click();
    QTest::keyClick(m_window, Qt::Key_Plus);
    QCOMPARE(m_area->cursorStep(), 100);
    QTest::keyClick(m_area, Qt::Key_Right);
    QCOMPARE(m_area->cursorIndex(), 59);
    // More presses than needed: the step goes from 100 down to 1 and stays there instead of
    // reaching 0.
    for (int k = 0; k < 4; ++k)
        QTest::keyClick(m_window, Qt::Key_Minus);
    QCOMPARE(m_area->cursorStep(), 1);
    QTest::keyClick(m_area, Qt::Key_4);
    QCOMPARE(m_area->cursorIndex(), 58);
    // The 4 key goes back one step and the 2 key ten, so with a step of 1 the cursor runs from 59
    // to 58 and then to 48. The step for shifting lines is separate and keeps its 100.
    QTest::keyClick(m_area, Qt::Key_2);
    QCOMPARE(m_area->cursorIndex(), 48);
    QCOMPARE(m_area->shiftStep(), 100);
}

int main(int argc, char **argv)
{
    // No application arguments are passed, so the tests load their radargram themselves in init;
    // the command line goes to QTest.
    return runTrackEditorTest<TestPlanCorrection>(argc, argv);
}

#include "tst_plancorrection.moc"
