#pragma once

#include "devicetest.h"

#include <QDialog>

class DeviceTestHost;
class QLabel;
class QPushButton;
class QRadioButton;

// The odometer calibration wizard: first the length of the calibration run, then a wheel
// calibration (the cart driven over that length) and a base calibration (five turns on the spot
// clockwise, five counter-clockwise). It never talks to the unit itself: it asks the device test
// for commands through setBTPCommand and learns of the answers through
// commandAnswerReceivedSlot; the values travel through the status table (id 9 the distance,
// 23 and 24 the wheel counters, 16 the pulses per wheel turn, 4 the wheel diameter, 5 the
// cart base, 17 set to 0 with the diameter).

// The key rule of the wizard's dialogs: a key pressed with Shift goes to the parent, every other
// key is QDialog's.
template <class Dialog>
class ShiftToParent : public Dialog
{
public:
    using Dialog::Dialog;

protected:
    void keyPressEvent(QKeyEvent *event) override;
};

// "The choice of calibration distance": 10 to 35 m, status id 9.
class CalibrDistForm : public ShiftToParent<QDialog>
{
    Q_OBJECT
public:
    CalibrDistForm(DeviceTestHost &host, QWidget *parent = nullptr, Qt::WindowFlags flags = Qt::WindowFlags());

    QRadioButton *button(int metres) const;

private slots:
    void slotAccepted();

private:
    DeviceTestHost &m_host;
    QList<QRadioButton *> m_buttons;
};

// "Calibration": the wheel and base calibration steps 0 to 6.
class CalibrForm : public ShiftToParent<QDialog>
{
    Q_OBJECT
public:
    CalibrForm(DeviceTestHost &host, QWidget *parent = nullptr, Qt::WindowFlags flags = Qt::WindowFlags());

    int step = 0;
    // The cart base (mm) from the clockwise half.
    int firstBase = 0;

    QLabel *lbDist = nullptr;
    QLabel *lbText = nullptr;
    QPushButton *btReady = nullptr;
    QPushButton *btCancel = nullptr;

signals:
    void setBTPCommand(CDeviceTest::eBTPCommand command);

public slots:
    void commandAnswerReceivedSlot(CDeviceTest::eBTPCommand command);
    void btReadyClick();

private:
    // Next enabled for the step the operator is asked to finish, with the focus on it.
    void offerNext();
    void debug(const QString &text);
    void fail(const QString &logText, const QString &boxText);
    int multiplier() const;
    void wheelResult();
    int baseHalf(const QString &logText);
    void resetCheck(const QString &logText);
    void readyForBase();
    void completion();

    DeviceTestHost &m_host;
};

// Runs the wizard for a dialog's calibration button: the distance first, then, when that was
// accepted, the calibration itself, whose commands go to the opener's slot (which hands them to
// the device test) and whose answers come from the device test. The first command is the
// counter reset. Both dialogs are gone on return. False when the distance was cancelled and
// the calibration did not run.
template <class Opener>
bool runCalibrationWizard(DeviceTestHost &host, CDeviceTest &test, Opener *opener,
                          void (Opener::*setCommand)(CDeviceTest::eBTPCommand))
{
    {
        CalibrDistForm distance(host, opener);
        if (distance.exec() != QDialog::Accepted)
            return false;
    }
    CalibrForm form(host, opener);
    QObject::connect(&form, &CalibrForm::setBTPCommand, opener, setCommand);
    QObject::connect(&test, &CDeviceTest::commandAnswerReceived, &form, &CalibrForm::commandAnswerReceivedSlot);
    test.pendingCommand = CDeviceTest::ResetCounters;
    form.exec();
    return true;
}
