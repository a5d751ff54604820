// The series viewer's window offscreen: its controls, the keys typed into them, the service
// keys of the field computer and "Align".

#include "seriesapp.h"

#include "fakesusicontrol.h"
#include "gprfilecontainer.h"
#include "mainwindow.h"
#include "renderarea.h"
#include "susiindicatorwidget.h"

#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>

// Drives one main window through its public widgets and key handler, then compares the
// application's file containers and the plan's fields with expected values. Qt Test runs the
// private slots in the order they are declared, and they share that window and the application
// object, so each slot starts from what the one before left behind. The main function prepares the
// fake hardware library and hands over the settings and the input series before any slot runs.
class TestSeriesViewerWindow : public QObject
{
    Q_OBJECT
public:
    explicit TestSeriesViewerWindow(const SuiteFolder &suite) : m_suite(suite) {}

private slots:
    void initTestCase();
    void startUp();
    void keysTypedIntoTheSpacingField();
    void serviceKeys();
    void controls();
    void align();

private:
    // The container belongs to the application; the pointer is only borrowed. Index 0 is the
    // forward file, 1 the mirrored one.
    CGPRFileContainer *file(int i) const { return CApplication::instance()->containers().at(i); }
    // Held by reference, so the suite folder must outlive the test object.
    const SuiteFolder &m_suite;
    std::unique_ptr<CMainWindow> m_window;
};

void TestSeriesViewerWindow::initTestCase()
{
    m_window = std::make_unique<CMainWindow>();
    m_window->show();
    // Focus, key and mouse events later need a window that is really on screen.
    QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
}

void TestSeriesViewerWindow::startUp()
{
    // One message and two containers: a file that is refused does not stop the others from
    // loading.
    QCOMPARE(shownTexts(), QStringList{QStringLiteral("Error|File is not a GPR file")});
    auto *app = CApplication::instance();
    QCOMPARE(app->containers().size(), 2);
    QVERIFY(file(0)->forward);
    QVERIFY(!file(1)->forward);
    QVERIFY(app->twoChannelSeries);
    QVERIFY(!m_window->channel1Button()->isHidden());
    QVERIFY(m_window->channel1Button()->isChecked());
    QVERIFY(!m_window->alignButton()->isEnabled());
    QCOMPARE(m_window->windowTitle(), QStringLiteral("View file series"));
    QCOMPARE(m_window->spacingEdit()->text(), QStringLiteral("1000"));
    QVERIFY(!m_window->indicator()->isVisible());
}

void TestSeriesViewerWindow::keysTypedIntoTheSpacingField()
{
    QLineEdit *edit = m_window->spacingEdit();
    RenderArea *plan = m_window->renderArea();
    edit->setFocus();
    // In the middle of "1000", a cursor moved either way would show, and the 5 typed later lands
    // between the second and third digits: "10500".
    edit->setCursorPosition(2);
    // The arrows reach the plan, never the text cursor.
    QTest::keyClick(edit, Qt::Key_Down);
    QCOMPARE(plan->selectedProfile, 1);
    QTest::keyClick(edit, Qt::Key_Left);
    // Each arrow moves the selected file by 100: 0 to -100 with Left, then two Rights give 100.
    QCOMPARE(file(1)->alignOffset, -100);
    QTest::keyClick(edit, Qt::Key_Right);
    QTest::keyClick(edit, Qt::Key_Right);
    QCOMPARE(file(1)->alignOffset, 100);
    QCOMPARE(edit->cursorPosition(), 2);
    QTest::keyClick(edit, Qt::Key_Up);
    QCOMPARE(plan->selectedProfile, 0);
    // Return flips the direction of the selected profile, here 0; the second press restores it for
    // the later slots.
    QTest::keyClick(edit, Qt::Key_Return);
    QVERIFY(!file(0)->forward);
    QTest::keyClick(edit, Qt::Key_Return);
    QVERIFY(file(0)->forward);
    QTest::keyClick(edit, Qt::Key_PageUp);
    QCOMPARE(plan->movingStep, 1000);
    QTest::keyClick(edit, Qt::Key_PageDown);
    QCOMPARE(plan->movingStep, 100);
    QCOMPARE(edit->text(), QStringLiteral("1000"));

    // Digits reach the field and set the spacing; an empty field is a spacing of 0.
    QTest::keyClick(edit, Qt::Key_5);
    QCOMPARE(edit->text(), QStringLiteral("10500"));
    QCOMPARE(plan->profileSpacing, 10500);
    edit->selectAll();
    QTest::keyClick(edit, Qt::Key_Backspace);
    QCOMPARE(edit->text(), QString());
    QCOMPARE(plan->profileSpacing, 0);
    QTest::keyClicks(edit, QStringLiteral("1000"));
    QCOMPARE(plan->profileSpacing, 1000);
    // Puts back the offset the arrows left at 100, since the result expected in align() counts
    // from 0.
    file(1)->alignOffset = 0;
    QTest::keyClick(edit, Qt::Key_Escape);
    QCOMPARE(plan->selectedProfile, -1);
}

void TestSeriesViewerWindow::serviceKeys()
{
    FakeSusiControl fake(QStringLiteral(FAKE_SUSI_LIBRARY));
    QVERIFY(fake.load());
    auto *app = CApplication::instance();
    QVERIFY(app->susiReady());
    QSignalSpy indicator(app, &CApplication::susiIndicatorSignal);
    QLineEdit *edit = m_window->spacingEdit();
    edit->setFocus();

    // Shift+F1 toggles pin 2 and is not consumed; Shift+F3 raises the backlight and is.
    const quint32 before = fake.pin(2);
    // Events go straight to handleKey() because its return value, which tells whether the key was
    // consumed, is lost with keyClick().
    QKeyEvent f1(QEvent::KeyPress, Qt::Key_F1, Qt::ShiftModifier);
    QVERIFY(!m_window->handleKey(&f1));
    QCOMPARE(fake.pin(2), before ? 0u : 1u);
    QCOMPARE(indicator.count(), 1);
    // The signal packs the pin in the low byte and its level above it: pin 2 high is 2 + 256 =
    // 258, low is 2. takeFirst() also empties the spy for the next key.
    QCOMPARE(indicator.takeFirst().first().toInt(), 2 + 256 * int(fake.pin(2)));
    QKeyEvent f2(QEvent::KeyPress, Qt::Key_F2, Qt::ShiftModifier);
    QVERIFY(!m_window->handleKey(&f2));
    QCOMPARE(indicator.takeFirst().first().toInt(), 1 + 256 * int(fake.pin(1)));
    QKeyEvent f3(QEvent::KeyPress, Qt::Key_F3, Qt::ShiftModifier);
    QVERIFY(m_window->handleKey(&f3));
    QCOMPARE(app->brightness(), 151);
    QKeyEvent f4(QEvent::KeyPress, Qt::Key_F4, Qt::ShiftModifier);
    QVERIFY(m_window->handleKey(&f4));
    QCOMPARE(app->brightness(), 100);

    // Typed into the field: the same, and the indicator shows ("SusiInterface" is "Yes").
    QTest::keyClick(edit, Qt::Key_F3, Qt::ShiftModifier);
    QCOMPARE(fake.brightness(), 151u);
    QVERIFY(m_window->indicator()->isShown());
    QCOMPARE(edit->text(), QStringLiteral("1000"));
}

void TestSeriesViewerWindow::controls()
{
    RenderArea *plan = m_window->renderArea();
    // Channel 1 is already checked at the start, so channel 2 is clicked first to make both clicks
    // a real change.
    m_window->channel2Button()->click();
    QCOMPARE(plan->shownChannel, 2);
    m_window->channel1Button()->click();
    QCOMPARE(plan->shownChannel, 1);
}

void TestSeriesViewerWindow::align()
{
    RenderArea *plan = m_window->renderArea();
    // Painting fills the label texts and points that the clicks below aim at.
    plan->repaint();
    // Label "pipe" of each file: trace 3 of the forward file, trace 3 of the mirrored one.
    QCOMPARE(plan->labelTexts, (QList<QString>{"pipe", "cable", "pipe", "cable"}));
    QTest::mouseClick(plan, Qt::LeftButton, {}, plan->labelPoints.at(0));
    QVERIFY(!m_window->alignButton()->isEnabled());
    // Points 0 and 2 are "pipe" in the first and second file; one picked label is not enough to
    // enable the button.
    QTest::mouseClick(plan, Qt::LeftButton, {}, plan->labelPoints.at(2));
    QVERIFY(m_window->alignButton()->isEnabled());
    QTest::mouseClick(m_window->alignButton(), Qt::LeftButton);
    // Forward at 300 mm, mirrored at 900 - 300 = 600 mm: the second file moves back 300 mm.
    QCOMPARE(file(0)->alignOffset, 0);
    QCOMPARE(file(1)->alignOffset, -300);
    // The points must be computed again with the new offset before they are compared.
    plan->repaint();
    QCOMPARE(plan->labelPoints.at(0).x(), plan->labelPoints.at(2).x());
}

int main(int argc, char **argv)
{
    FakeSusiControl fake(QStringLiteral(FAKE_SUSI_LIBRARY));
    if (!fake.load())
        return 2;
    // The starting state is set before the application runs, through the same library path it is
    // given.
    fake.configure(0, 100, 0);
    fake.setPin(1, 0);
    fake.setPin(2, 0);
    return runSeriesViewerTest<TestSeriesViewerWindow>(argc, argv, "DebugLog=Yes\r\nLanguage=en\r\nSusiInterface=Yes\r\n",
                                                       [](const SuiteFolder &suite) { writeThreeFileSeries(suite); },
                                                       QStringLiteral(FAKE_SUSI_LIBRARY));
}

#include "tst_seriesviewerwindow.moc"
