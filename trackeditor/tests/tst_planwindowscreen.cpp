// The plan correction dialog on a real X display: what the operator sees of the picks and of
// the corrected track.

#include "plantrack.h"

#include "planrenderarea.h"
#include "planwindow.h"

#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

class TestPlanWindowScreen : public QObject
{
    Q_OBJECT
public:
    explicit TestPlanWindowScreen(const SuiteFolder &) {}

private slots:
    void picksAndCorrectedTrack();
};

void TestPlanWindowScreen::picksAndCorrectedTrack()
{
    QTemporaryDir dir;
    QVERIFY(CApplication::instance()->loadTrackCoordinates(
        writeRadargram(dir.path(), QStringLiteral("screen.gpr2"), surveySpec())));
    CPlanWindow window(CApplication::instance());
    window.resize(1000, 700);
    PlanRenderArea *area = window.renderArea();
    area->loadInitialTrack();
    window.resetControls();
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));

    window.selectButton()->click();
    for (int k = 0; k < 4; ++k) {
        QTest::keyClick(area, Qt::Key_Right);
        QTest::keyClick(area, Qt::Key_Space);
    }
    QCOMPARE(area->pickCount(), 4);
    const QImage picks = window.grab().toImage();
    QVERIFY(!picks.isNull());
    // The first pick is filled blue, the second yellow (the cursor sits on the fourth).
    const QPoint offset = area->mapTo(&window, QPoint(0, 0));
    QCOMPARE(QColor(picks.pixel(area->pickedPoints().at(0) + offset)), QColor(0, 0, 255));
    QCOMPARE(QColor(picks.pixel(area->pickedPoints().at(1) + offset)), QColor(255, 255, 0));
    picks.save(dir.filePath(QStringLiteral("picks.png")));

    QTest::keyClick(area, Qt::Key_Return);
    window.redirectButton()->click();
    QVERIFY(window.okButton()->isEnabled());
    const QImage corrected = window.grab().toImage();
    // Along the first line the corrected track is drawn yellow over the initial one.
    const QList<QPoint> &c = area->correctedPoints();
    for (int j = 12; j < 19; j += 3) {
        if (c.at(j) == c.at(j + 1))
            continue;
        const QPoint mid = (area->toScreen(c.at(j)) + area->toScreen(c.at(j + 1))) / 2;
        QCOMPARE(QColor(corrected.pixel(mid + offset)), QColor(255, 255, 0));
    }
    // Across a link it is black.
    const QPoint link = (area->toScreen(c.at(24)) + area->toScreen(c.at(25))) / 2;
    QCOMPARE(QColor(corrected.pixel(link + offset)), QColor(0, 0, 0));
}

int main(int argc, char **argv)
{
    return runTrackEditorTest<TestPlanWindowScreen>(argc, argv);
}

#include "tst_planwindowscreen.moc"
