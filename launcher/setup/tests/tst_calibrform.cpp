// The calibration wizard as the device test drives it: the test plays the device test, answering
// each command the wizard asks for after putting the unit's counters into the status table.
// Critical message boxes are answered by a timer that records their texts.

#include "calibrform.h"
#include "devicetestfixture.h"

#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QtTest>

// Runs the distance dialog and the calibration wizard without a unit: direct calls to
// commandAnswerReceivedSlot stand for the unit's answers, and a spy on setBTPCommand records what
// the wizard asks for next. Both sides share the status table: distance in status 9, pulses per
// wheel turn in 16, the two counters in 23 and 24, and the results in 4 (wheel diameter) and 5
// (base). The wizard's step shows how far a run has come: the wheel run is 1 and 2, the base 3 to
// 6. An answer moves it on only in the step that waits for it, so the order of calls in each test
// matters.
Q_DECLARE_METATYPE(CDeviceTest::eBTPCommand)

namespace {

using Cmd = CDeviceTest::eBTPCommand;

// Closes every message box that opens while it lives and keeps its text.
class BoxCloser : public QObject
{
public:
    // A message box run modally holds up the call that opened it, so the test cannot close it from
    // its own code. The timer fires inside the box's event loop, and accept() lets the blocked
    // call return.
    BoxCloser()
    {
        connect(&m_timer, &QTimer::timeout, this, [this] {
            if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())) {
                // Title and text are joined as "title/text", the form in which the tests write the
                // boxes they expect.
                texts << box->windowTitle() + QLatin1Char('/') + box->text();
                box->accept();
            }
        });
        m_timer.start(10);
    }
    QStringList texts;

private:
    QTimer m_timer;
};

// The members are built in the order they are declared: the form needs the host, and the spy needs
// the form. Signals sent while the form is constructed are therefore not in `commands`.
struct Wizard
{
    explicit Wizard(const QString &distance = QStringLiteral("25"), const QString &pulses = QStringLiteral("450"))
    {
        // The form already exists when these are set, so the wizard has to read distance and
        // pulses from the table when it calculates, not keep them from its construction.
        host.table.setValue(9, distance);
        host.table.setValue(16, pulses);
    }
    // The counters the unit reports, then the answer to "C".
    void counters(int left, int right)
    {
        // Both counters go in before the answer, because the slot evaluates them during the call.
        // It may also ask for the next command or open a message box before it returns.
        host.table.setValue(23, QString::number(left));
        host.table.setValue(24, QString::number(right));
        form.commandAnswerReceivedSlot(CDeviceTest::ReadCounters);
    }
    // With nothing sent yet this gives -1, so a comparison with a real command fails instead of
    // reading from an empty list.
    Cmd lastCommand() const { return commands.isEmpty() ? Cmd(-1) : commands.constLast().at(0).value<Cmd>(); }

    FixtureHost host{true};
    CalibrForm form{host};
    QSignalSpy commands{&form, &CalibrForm::setBTPCommand};
};

} // namespace

class TestCalibrForm : public QObject
{
    Q_OBJECT

private slots:
    // QSignalSpy keeps signal arguments as QVariant, so the enum has to be a registered metatype
    // before the first Wizard creates its spy.
    void initTestCase() { qRegisterMetaType<CDeviceTest::eBTPCommand>(); }
    void distance_data();
    void distance();
    void wholeRun();
    void returnGoesOn_data();
    void returnGoesOn();
    void wheelDiameter_data();
    void wheelDiameter();
    void resetErrorGoesBackToReady();
    void unknownAnswer();
};

void TestCalibrForm::distance_data()
{
    QTest::addColumn<QString>("current");
    QTest::addColumn<int>("checked");   // 0: none
    QTest::addColumn<int>("choice");    // 0: keep
    QTest::addColumn<QString>("stored");
    // A distance between two choices is shown and stored as one of them (12 gives 15), while 40,
    // beyond the largest choice of 35, checks no button and OK stores 25.
    QTest::newRow("12 is 15") << "12" << 15 << 0 << "15";
    QTest::newRow("40 is none, 25 stored") << "40" << 0 << 0 << "25";
    QTest::newRow("35") << "35" << 35 << 0 << "35";
    QTest::newRow("10 changed to 30") << "10" << 10 << 30 << "30";
}

void TestCalibrForm::distance()
{
    QFETCH(QString, current);
    QFETCH(int, checked);
    QFETCH(int, choice);
    QFETCH(QString, stored);
    FixtureHost host(true);
    // Set before the dialog is built, since the checked button is compared right after
    // construction.
    host.table.setValue(9, current);
    CalibrDistForm form(host);
    QCOMPARE(form.windowTitle(), QStringLiteral("The choice of calibration distance"));
    for (int metres : {10, 15, 20, 25, 30, 35})
        QCOMPARE(form.button(metres)->isChecked(), metres == checked);
    if (choice)
        form.button(choice)->setChecked(true);
    form.findChild<QPushButton *>(QStringLiteral("btOk"))->click();
    QCOMPARE(form.result(), int(QDialog::Accepted));
    QCOMPARE(host.table.value(9), stored);
    QVERIFY(host.logged(QStringLiteral("Calibration distance: %1").arg(stored)));
}

void TestCalibrForm::wholeRun()
{
    Wizard w;
    QCOMPARE(w.form.lbDist->text(), QStringLiteral("Wheels calibration. Calibration distance 25 meters"));
    // Next stays disabled until the reset is answered, so a run cannot start from old counters.
    QVERIFY(!w.form.btReady->isEnabled());
    // The opener's first reset answered: the wheel run.
    w.form.commandAnswerReceivedSlot(CDeviceTest::ResetCounters);
    QCOMPARE(w.form.step, 1);
    QVERIFY(w.form.btReady->isEnabled());
    // A second press while processing sends nothing more.
    w.form.btReady->click();
    w.form.btReady->click();
    QCOMPARE(w.commands.count(), 1);
    QCOMPARE(w.lastCommand(), CDeviceTest::ReadCounters);
    // 1200 and 1180 over 25 m with 450 pulses a turn: 450 x 25000 / (1190 pi) = 3009.2.
    w.counters(1200, 1180);
    QCOMPARE(w.host.table.value(4), QStringLiteral("3009"));
    QCOMPARE(w.host.table.value(17), QStringLiteral("0"));
    QCOMPARE(w.lastCommand(), CDeviceTest::WriteParameters);
    QCOMPARE(w.form.step, 2);
    // An answer to a reset now is ignored; the parameters written lead to the base.
    w.form.commandAnswerReceivedSlot(CDeviceTest::ResetCounters);
    QCOMPARE(w.commands.count(), 2);
    w.form.commandAnswerReceivedSlot(CDeviceTest::WriteParameters);
    QCOMPARE(w.form.step, 3);
    QCOMPARE(w.form.lbText->text(), QStringLiteral("Get ready for base calibration, and then click 'Next'"));
    // A repeated answer must not move the wizard past step 3, which waits for the operator.
    w.form.commandAnswerReceivedSlot(CDeviceTest::WriteParameters);
    QCOMPARE(w.form.step, 3);

    w.form.btReady->click();
    QCOMPARE(w.lastCommand(), CDeviceTest::ResetCounters);
    // The wizard does not rely on the reset answer alone: it reads the counters back and goes on
    // only when they are zero.
    w.form.commandAnswerReceivedSlot(CDeviceTest::ResetCounters);
    QCOMPARE(w.lastCommand(), CDeviceTest::ReadCounters);
    w.counters(0, 0);
    QCOMPARE(w.form.step, 4);
    QCOMPARE(w.form.lbText->text(), QStringLiteral("Turn cart 5 turns clockwise and then click 'Next'"));

    // The base of the worked example: D 494, |2700 - -2700| x 494 / 4500 = 592.
    w.host.table.setValue(4, QStringLiteral("494"));
    w.host.table.setValue(5, QStringLiteral("600"));
    w.form.btReady->click();
    QCOMPARE(w.lastCommand(), CDeviceTest::ReadCounters);
    w.counters(2700, -2700);
    QCOMPARE(w.form.firstBase, 592);
    QCOMPARE(w.form.step, 5);
    QCOMPARE(w.lastCommand(), CDeviceTest::ResetCounters);
    w.form.commandAnswerReceivedSlot(CDeviceTest::ResetCounters);
    QCOMPARE(w.lastCommand(), CDeviceTest::ReadCounters);
    w.counters(0, 0);
    QCOMPARE(w.form.lbText->text(), QStringLiteral("Turn cart 5 turns counterclockwise, and then click 'Next'"));
    w.form.btReady->click();
    QCOMPARE(w.form.step, 6);
    // 5402 x 494 / 4500 = 593.02: the halves 592 and 593 give 592.
    w.counters(-2701, 2701);
    QCOMPARE(w.host.table.value(5), QStringLiteral("592"));
    QCOMPARE(w.lastCommand(), CDeviceTest::WriteParameters);
    // The minute may change while the answer is handled, so the stored date may match the time
    // taken before or after it.
    const QString before = QDateTime::currentDateTime().toString(QStringLiteral("dd.MM.yy hh:mm"));
    w.form.commandAnswerReceivedSlot(CDeviceTest::WriteParameters);
    const QString after = QDateTime::currentDateTime().toString(QStringLiteral("dd.MM.yy hh:mm"));
    QCOMPARE(w.form.lbText->text(), QStringLiteral("Calibration complete"));
    // Stored in the settings file itself.
    SettingsFile reread(w.host.dir.filePath(QStringLiteral("VX.cfg")));
    const QString date = reread.lastCalibrationDate();
    QVERIFY2(date == before || date == after, qPrintable(date));
    // The commands in the order the unit saw them.
    QList<Cmd> order;
    for (const QList<QVariant> &c : std::as_const(w.commands))
        order << c.at(0).value<Cmd>();
    using D = CDeviceTest;
    // The list starts with ReadCounters because the first reset is the opener's, not the wizard's.
    // The two resets in it come before the clockwise and the counterclockwise turn.
    QCOMPARE(order, QList<Cmd>({D::ReadCounters, D::WriteParameters, D::ResetCounters, D::ReadCounters, D::ReadCounters,
                                D::ResetCounters, D::ReadCounters, D::ReadCounters, D::WriteParameters}));
    // After completion the same button closes the wizard as accepted.
    w.form.btReady->click();
    QCOMPARE(w.form.result(), int(QDialog::Accepted));
}

void TestCalibrForm::returnGoesOn_data()
{
    QTest::addColumn<bool>("focusOnCancel");
    QTest::newRow("focus where the wizard puts it") << false;
    QTest::newRow("focus moved to Cancel") << true;
}

void TestCalibrForm::returnGoesOn()
{
    // The operator answers each step with Return: it never cancels, waits while the unit
    // works, and goes on once the step asks for Next.
    QFETCH(bool, focusOnCancel);
    Wizard w;
    w.form.show();
    // Key presses and focus depend on an active window; without the wait focusWidget() could still
    // be null.
    QVERIFY(QTest::qWaitForWindowActive(&w.form));
    auto pressReturn = [&w] {
        // The key goes to the focused widget, as a real one would, so a focused Cancel button gets
        // Return first.
        QWidget *focus = QApplication::focusWidget();
        QTest::keyClick(focus ? focus : &w.form, Qt::Key_Return);
    };
    // The first reset has not been answered yet: Return must neither close the form nor send a
    // command.
    pressReturn();
    QVERIFY(w.form.isVisible());
    QCOMPARE(w.commands.count(), 0);

    w.form.commandAnswerReceivedSlot(CDeviceTest::ResetCounters);
    QCOMPARE(w.form.lbText->text(), QStringLiteral("Start driving. After passing the calibration distance, click 'Next'"));
    // In a QDialog a focused push button normally takes Return as a click, so here Return would
    // cancel unless the form directs it to Next.
    if (focusOnCancel)
        w.form.btCancel->setFocus();
    pressReturn();
    QVERIFY(w.form.isVisible());
    QCOMPARE(w.form.result(), 0);
    QCOMPARE(w.commands.count(), 1);
    QCOMPARE(w.lastCommand(), CDeviceTest::ReadCounters);

    // Escape still cancels.
    QTest::keyClick(&w.form, Qt::Key_Escape);
    QCOMPARE(w.form.result(), int(QDialog::Rejected));
}

void TestCalibrForm::wheelDiameter_data()
{
    QTest::addColumn<QString>("distance");
    QTest::addColumn<QString>("pulses");
    QTest::addColumn<QString>("multiplier");   // "BTPImpMult"; empty: not set
    QTest::addColumn<int>("left");
    QTest::addColumn<int>("right");
    QTest::addColumn<QString>("diameter");     // empty: nothing written
    QTest::addColumn<QString>("box");
    const QString zero = QStringLiteral("Calibration/Zero value counters, calibration impossible to continued");
    const QString unknown = QStringLiteral("Calibration/The wheel parameters of the unit are unknown, calibration impossible to be continued");
    QTest::newRow("worked example") << "25" << "450" << "" << 1200 << 1180 << "3009" << "";
    QTest::newRow("multiplier x counts as 1") << "25" << "450" << "x" << 1200 << 1180 << "3009" << "";
    QTest::newRow("multiplier 0 counts as 1") << "25" << "450" << "0" << 1200 << 1180 << "3009" << "";
    // 450 x 2 x 25000 / (1190 pi) = 6018.4
    QTest::newRow("multiplier 2") << "25" << "450" << "2" << 1200 << 1180 << "6018" << "";
    QTest::newRow("zero counters") << "25" << "450" << "" << 0 << 0 << "" << zero;
    // The counters are not zero themselves, but their mean is, and it would be the divisor.
    QTest::newRow("-1 and 1 are zero") << "25" << "450" << "" << -1 << 1 << "" << zero;
    QTest::newRow("pulses unknown") << "25" << "?" << "" << 1200 << 1180 << "" << unknown;
    // 100000 x 35 x 1000 passes 2^31: 3.5e9 / (1e6 pi) = 1114.08.
    QTest::newRow("past 32 bits") << "35" << "100000" << "" << 1000000 << 1000000 << "1114" << "";
}

void TestCalibrForm::wheelDiameter()
{
    QFETCH(QString, distance);
    QFETCH(QString, pulses);
    QFETCH(QString, multiplier);
    QFETCH(int, left);
    QFETCH(int, right);
    QFETCH(QString, diameter);
    QFETCH(QString, box);
    Wizard w(distance, pulses);
    if (!multiplier.isEmpty())
        w.host.settings()->setValue(QStringLiteral("BTPImpMult"), multiplier);
    // A value no calculation gives, so a row with an error can show that status 4 was left
    // untouched.
    w.host.table.setValue(4, QStringLiteral("?"));
    // Has to exist before counters() is called, as the error box opens inside that call and would
    // otherwise keep it from returning.
    BoxCloser closer;
    w.form.commandAnswerReceivedSlot(CDeviceTest::ResetCounters);
    w.form.btReady->click();
    w.counters(left, right);
    QCOMPARE(closer.texts, box.isEmpty() ? QStringList() : QStringList{box});
    QCOMPARE(w.host.table.value(4), diameter.isEmpty() ? QStringLiteral("?") : diameter);
    QCOMPARE(w.lastCommand(), diameter.isEmpty() ? CDeviceTest::ReadCounters : CDeviceTest::WriteParameters);
    // On an error the wizard stays in step 1 with Next disabled and writes no parameters, so the
    // run cannot be continued from there.
    QCOMPARE(w.form.step, diameter.isEmpty() ? 1 : 2);
    if (diameter.isEmpty()) {
        QVERIFY(!w.form.btReady->isEnabled());
        QCOMPARE(w.form.lbText->text(), QStringLiteral("Error, calibration impossible to be continued"));
    }
}

void TestCalibrForm::resetErrorGoesBackToReady()
{
    Wizard w;
    BoxCloser closer;
    w.form.commandAnswerReceivedSlot(CDeviceTest::ResetCounters);
    w.form.btReady->click();
    w.counters(1200, 1180);
    w.form.commandAnswerReceivedSlot(CDeviceTest::WriteParameters);
    w.form.btReady->click();
    w.form.commandAnswerReceivedSlot(CDeviceTest::ResetCounters);
    // One counter still at 3 after the reset counts as a failed reset. Unlike the wheel errors
    // this one can be repeated: the wizard returns to step 3 with Next enabled.
    w.counters(3, 0);
    QCOMPARE(closer.texts, QStringList{QStringLiteral("Calibration/Error counter reset, base calibration impossible to be continued")});
    QCOMPARE(w.form.step, 3);
    QVERIFY(w.form.btReady->isEnabled());
    QVERIFY(w.host.logged(QStringLiteral("ERROR: Counters reset error [CalibrForm]")));
}

void TestCalibrForm::unknownAnswer()
{
    Wizard w;
    // The wizard never asks for Poll, whose value 0 ends the log line; such an answer is only
    // logged, and neither the step nor the commands change.
    w.form.commandAnswerReceivedSlot(CDeviceTest::Poll);
    QVERIFY(w.host.logged(QStringLiteral("ERROR: Unknown command answer [CalibrForm]: 0")));
    QCOMPARE(w.form.step, 0);
    QCOMPARE(w.commands.count(), 0);
}

QTEST_MAIN(TestCalibrForm)
#include "tst_calibrform.moc"
