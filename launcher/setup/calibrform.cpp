/*
 * Leads the operator through choosing a calibration distance and then measuring the cart's wheel
 * diameter and base. The first dialog stores the distance in the status table, and the second
 * reads it from there, so they must run in that order. The second is a state machine kept in step:
 * it emits a command, the answer arrives in commandAnswerReceivedSlot, and the operator's clicks
 * arrive in btReadyClick. Counters are read from the status table and results written back to it.
 * The wheel comes first because the base is worked out from the new diameter.
 */
#include "calibrform.h"

#include "devicetesthost.h"
#include "scrolledform.h"
#include "settingsfile.h"
#include "statustable.h"

#include <QApplication>
#include <QDateTime>
#include <QFrame>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

namespace {

constexpr int kLogModule = 2;
// The single-precision value of pi the unit's figures were made with.
constexpr double kPi = 3.1415927410125732;
// In metres and in rising order, which the preselection relies on. The radio buttons are made in
// the same order, so one index serves both lists; the loops below count to 6 and must change with
// the array.
constexpr int kDistances[6] = {10, 15, 20, 25, 30, 35};

int statusInt(DeviceTestHost &host, int id)
{
    return SettingsFile::toInt(host.statusTable()->value(id));
}

QFrame *horizontalLine(QWidget *parent)
{
    auto *line = new QFrame(parent);
    line->setObjectName(QStringLiteral("line"));
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    return line;
}

// Cancel and Next at the bottom right; Next first in the tab order. Return always means Next,
// whichever button has the focus: the operator walking behind the cart presses it to go on, and
// a wizard step must never end the calibration by it. Escape cancels.
QHBoxLayout *buttonRow(QPushButton *next, QPushButton *cancel)
{
    next->setDefault(true);
    // A focused auto-default button takes over the default role, so without this Return would
    // press Cancel once the focus was on it.
    cancel->setAutoDefault(false);
    auto *row = new QHBoxLayout;
    row->addStretch();
    row->addWidget(next);
    row->addWidget(cancel);
    QWidget::setTabOrder(next, cancel);
    return row;
}

// Replaces whatever window flags the constructor was given, so callers cannot change the frame
// through them.
void setUpWindow(QDialog *dialog, const QString &title, QSize size)
{
    dialog->setWindowFlags(Qt::Dialog | Qt::WindowTitleHint);
    dialog->setWindowTitle(title);
    QFont font = dialog->font();
    font.setPointSize(10);
    dialog->setFont(font);
    dialog->resize(size);
}

} // namespace

template <class Dialog>
void ShiftToParent<Dialog>::keyPressEvent(QKeyEvent *event)
{
    if (!paramdialog::passShiftKeyToParent(this, event))
        Dialog::keyPressEvent(event);
}

// The member above is defined in this source file, so another base class needs its own line here
// or it will not link.
template class ShiftToParent<QDialog>;

// --- the distance --------------------------------------------------------------------------

CalibrDistForm::CalibrDistForm(DeviceTestHost &host, QWidget *parent, Qt::WindowFlags flags)
    : ShiftToParent<QDialog>(parent, flags), m_host(host)
{
    setUpWindow(this, tr("The choice of calibration distance"), QSize(526, 349));
    auto *group = new QGroupBox(tr("Calibration distance"), this);
    group->setObjectName(QStringLiteral("groupBox"));
    auto *column = new QVBoxLayout(group);
    for (int metres : kDistances) {
        auto *button = new QRadioButton(tr("%1 m").arg(metres), group);
        button->setObjectName(QStringLiteral("rb%1").arg(metres));
        column->addWidget(button);
        m_buttons << button;
    }
    auto *ok = new QPushButton(tr("Next"), this);
    ok->setObjectName(QStringLiteral("btOk"));
    auto *cancel = new QPushButton(tr("Cancel"), this);
    cancel->setObjectName(QStringLiteral("btCancel"));
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(group);
    layout->addWidget(horizontalLine(this));
    layout->addLayout(buttonRow(ok, cancel));
    connect(this, &QDialog::accepted, this, &CalibrDistForm::slotAccepted);

    // Selects the shortest distance that is not below the stored one: 12 selects 15, and 0 selects
    // 10. A stored value above 35 leaves no button checked, and slotAccepted then falls back to
    // 25.
    const int current = statusInt(m_host, 9);
    for (int i = 0; i < 6; ++i) {
        if (current <= kDistances[i]) {
            m_buttons.at(i)->setChecked(true);
            break;
        }
    }
}

// Gives null for a distance that is not offered, so the caller has to test the result.
QRadioButton *CalibrDistForm::button(int metres) const
{
    for (int i = 0; i < 6; ++i)
        if (kDistances[i] == metres)
            return m_buttons.at(i);
    return nullptr;
}

// Stores the distance under id 9, where CalibrForm reads it for its heading and again for the
// diameter. With no button checked it stores 25.
void CalibrDistForm::slotAccepted()
{
    QString text = QStringLiteral("25");
    for (int i = 0; i < 6; ++i) {
        if (m_buttons.at(i)->isChecked()) {
            text = QString::number(kDistances[i]);
            break;
        }
    }
    m_host.statusTable()->setValue(9, text);
    m_host.writeDebugLog(QStringLiteral("Calibration distance: %1").arg(text), kLogModule);
}

// --- the calibration -----------------------------------------------------------------------

CalibrForm::CalibrForm(DeviceTestHost &host, QWidget *parent, Qt::WindowFlags flags)
    : ShiftToParent<QDialog>(parent, flags), m_host(host)
{
    setUpWindow(this, tr("Calibration"), QSize(660, 412));
    lbDist = new QLabel(this);
    lbDist->setObjectName(QStringLiteral("lbDist"));
    lbDist->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    lbDist->setMaximumHeight(30);
    lbText = new QLabel(this);
    lbText->setObjectName(QStringLiteral("lbText"));
    lbText->setAlignment(Qt::AlignCenter);
    lbText->setWordWrap(true);
    QFont big = lbText->font();
    big.setPointSize(14);
    lbText->setFont(big);
    btReady = new QPushButton(tr("Next"), this);
    btReady->setObjectName(QStringLiteral("btReady"));
    btCancel = new QPushButton(tr("Cancel"), this);
    btCancel->setObjectName(QStringLiteral("btCancel"));
    connect(btReady, &QPushButton::clicked, this, &CalibrForm::btReadyClick);
    connect(btCancel, &QPushButton::clicked, this, &QDialog::reject);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(lbDist);
    layout->addWidget(lbText, 1);
    layout->addWidget(horizontalLine(this));
    layout->addLayout(buttonRow(btReady, btCancel));

    // The heading is composed once, so the distance has to be in the status table before this
    // dialog is made.
    lbDist->setText(tr("Wheels calibration. Calibration distance %1 meters").arg(statusInt(m_host, 9)));
    lbText->setText(tr("Initializing..."));
    // Next stays disabled until the answer to ResetCounters arrives in step 0, because a run
    // started before that would be counted from old values.
    btReady->setEnabled(false);
    step = 0;
}

// A disabled button cannot take the focus, so enabling comes first. The focus was lost when the
// button was disabled, and this brings it back to Next.
void CalibrForm::offerNext()
{
    btReady->setEnabled(true);
    btReady->setFocus();
}

void CalibrForm::debug(const QString &text)
{
    m_host.writeDebugLog(text, kLogModule);
}

// The log entry is written before the box opens. The box is modal, so the caller's next lines run
// only after the operator closes it.
void CalibrForm::fail(const QString &logText, const QString &boxText)
{
    m_host.writeErrorLog(logText);
    QMessageBox::critical(this, tr("Calibration"), boxText);
}

// The lower bound also matters to baseHalf, which divides by this value.
int CalibrForm::multiplier() const
{
    // A multiplier that is not a whole number of at least 1 counts as 1.
    return qMax(1, m_host.settings()->btpImpMult());
}

// What Next means depends on step: 1 ends the wheel run, 3 starts the base calibration, 4 and 5
// end its two halves, and 6 closes the finished wizard. Steps 0 and 2 wait for the unit and ignore
// clicks. The button is disabled before a command is emitted, so that a second click cannot send
// it twice.
void CalibrForm::btReadyClick()
{
    switch (step) {
    case 1:
        debug(QStringLiteral("Wheel calibration done by user"));
        lbText->setText(tr("Processing..."));
        btReady->setEnabled(false);
        emit setBTPCommand(CDeviceTest::ReadCounters);
        break;
    case 3:
        btReady->setEnabled(false);
        // Step stays 3: the reset answer makes the handler read the counters, and resetCheck goes
        // on to step 4 only if they are zero.
        emit setBTPCommand(CDeviceTest::ResetCounters);
        break;
    case 4:
        debug(QStringLiteral("Base calibration done by user (part 1)"));
        lbText->setText(tr("Processing..."));
        btReady->setEnabled(false);
        emit setBTPCommand(CDeviceTest::ReadCounters);
        break;
    case 5:
        debug(QStringLiteral("Base calibration done by user (part 2)"));
        lbText->setText(tr("Processing..."));
        // Moves on before the emit, unlike steps 1 and 4. In step 5 an answer to ReadCounters is
        // taken as the check after a reset, so the reading that ends the second half needs a step
        // of its own.
        step = 6;
        btReady->setEnabled(false);
        emit setBTPCommand(CDeviceTest::ReadCounters);
        break;
    case 6:
        // In step 6 the button is enabled again only by completion, so the dialog is accepted
        // after the unit has answered the last WriteParameters.
        accept();
        break;
    default:
        break;
    }
}

// Takes an answer according to step, since the same command serves several purposes. The usual
// path is reset, run, read and write for the wheel, then reset, check, turn and read for each half
// of the base, then a last write. A known answer that does not fit the current step is ignored.
void CalibrForm::commandAnswerReceivedSlot(CDeviceTest::eBTPCommand command)
{
    switch (command) {
    case CDeviceTest::ResetCounters:
        if (step == 0) {
            debug(QStringLiteral("Answer to command A received [CalibrForm] - start wheel calibration"));
            lbText->setText(tr("Start driving. After passing the calibration distance, click 'Next'"));
            offerNext();
            step = 1;
        } else if (step == 3 || step == 5) {
            // A reset is not taken on trust: the counters are read back, and resetCheck looks at
            // them.
            emit setBTPCommand(CDeviceTest::ReadCounters);
        }
        break;
    case CDeviceTest::ReadCounters:
        if (step == 1) {
            wheelResult();
        } else if (step == 3) {
            resetCheck(QStringLiteral("Answer to command C received [CalibrForm] - start calibr base"));
        } else if (step == 4) {
            firstBase = baseHalf(QStringLiteral("Answer to command C received [CalibrForm] - base calibration part 1 finished"));
            debug(QStringLiteral("L=%1 L1=%2 [CalibrForm]").arg(statusInt(m_host, 5)).arg(firstBase));
            // Set before the emit, so that the reset answer finds step 5 even if it arrives during
            // the call.
            step = 5;
            emit setBTPCommand(CDeviceTest::ResetCounters);
        } else if (step == 5) {
            resetCheck(QStringLiteral("Answer to command C received [CalibrForm] - start part 2 of base calibration"));
        } else if (step == 6) {
            const int second = baseHalf(QStringLiteral("Answer to command C received [CalibrForm] - base calibration part 2 finisned"));
            // The mean of the two directions, with the fraction dropped: 1496 and 1501 give 1498.
            const int base = (firstBase + second) / 2;
            debug(QStringLiteral("L= %1 L1=%2 L2=%3 newL=%4 [CalibrForm]")
                      .arg(statusInt(m_host, 5)).arg(firstBase).arg(second).arg(base));
            // Replaces the old base only after the debug line above has logged it, then has the
            // unit store the new one.
            m_host.statusTable()->setValue(5, QString::number(base));
            emit setBTPCommand(CDeviceTest::WriteParameters);
        }
        break;
    case CDeviceTest::WriteParameters:
        if (step == 2)
            readyForBase();
        else if (step == 6)
            completion();
        break;
    default:
        m_host.writeErrorLog(QStringLiteral("Unknown command answer [CalibrForm]: %1").arg(int(command)));
        break;
    }
}

// Works out the diameter from the counted pulses and the known distance. With 25 m, 1000 pulses
// per turn and counters of 12000 and 12100, n is 12050, and 25000000 / (12050 * pi) gives 660 mm.
// On an error step stays 1 and Next stays disabled, which leaves the operator Cancel.
void CalibrForm::wheelResult()
{
    debug(QStringLiteral("Answer to command C received [CalibrForm] - stop wheel calibration"));
    const qint64 c0 = statusInt(m_host, 23);
    const qint64 c1 = statusInt(m_host, 24);
    // The mean of both wheels; the absolute value lets the cart be driven either way. The division
    // drops the fraction, so a sum of 1 counts as zero and is refused below.
    const qint64 n = qAbs(c0 + c1) / 2;
    debug(QStringLiteral("c0=%1 c1=%2 n1=%3 [CalibrForm]").arg(c0).arg(c1).arg(n));
    if (n < 1) {
        fail(QStringLiteral("Wheel calibration: zero counters [CalibrForm]"),
             tr("Zero value counters, calibration impossible to continued"));
        lbText->setText(tr("Error, calibration impossible to be continued"));
        return;
    }
    const qint64 distance = statusInt(m_host, 9);
    const qint64 pulses = qint64(statusInt(m_host, 16)) * multiplier();
    // In 64 bits: long runs with fine wheels pass 2^31 pulse-millimetres.
    const qint64 diameter = pulses > 0 && distance > 0 ? qint64(double(pulses * distance * 1000) / (double(n) * kPi)) : 0;
    // Logged before the range check, so the figures are on record when the result is refused. A
    // missing distance or pulse count shows as D=0.
    debug(QStringLiteral("S=%1 N=%2 D=%3 b=%4 [CalibrForm]").arg(distance).arg(pulses).arg(diameter).arg(0));
    // An unknown pulse count ("?") or distance would write a wheel of no size into the unit.
    if (diameter <= 0 || diameter > std::numeric_limits<int>::max()) {
        fail(QStringLiteral("Wheel calibration: no wheel diameter from S=%1 N=%2 [CalibrForm]").arg(distance).arg(pulses),
             tr("The wheel parameters of the unit are unknown, calibration impossible to be continued"));
        lbText->setText(tr("Error, calibration impossible to be continued"));
        return;
    }
    // The later base calculation reads the diameter back from id 4, so it uses this new value and
    // not the one from before the calibration.
    m_host.statusTable()->setValue(4, QString::number(diameter));
    m_host.statusTable()->setValue(17, QStringLiteral("0"));
    // Set ahead of the emit because the answer to WriteParameters leads on to the base calibration
    // only in step 2.
    step = 2;
    emit setBTPCommand(CDeviceTest::WriteParameters);
}

// Turns the difference between the counters into a base length for one direction of turning.
// Counters of 5100 and -5100 with a diameter of 660 and a multiplier of 1 give 10200 * 660 / 4500
// = 1496. The absolute value makes both directions positive, and the product is formed in 64 bits
// before it is narrowed to int.
int CalibrForm::baseHalf(const QString &logText)
{
    debug(logText);
    const qint64 c0 = statusInt(m_host, 23);
    const qint64 c1 = statusInt(m_host, 24);
    const qint64 diameter = statusInt(m_host, 4);
    return int(qAbs(c0 - c1) * diameter / (4500 * qint64(multiplier())));
}

// Lets a half of the base calibration begin only if both counters read zero, since a leftover
// count would go straight into the result.
void CalibrForm::resetCheck(const QString &logText)
{
    debug(logText);
    const bool zero = statusInt(m_host, 23) == 0 && statusInt(m_host, 24) == 0;
    if (!zero) {
        // The message depends on step, so it is chosen before readyForBase sets step to 3. That
        // call also means a failure in the second half starts the base calibration again from the
        // first.
        fail(QStringLiteral("Counters reset error [CalibrForm]"),
             step == 3 ? tr("Error counter reset, base calibration impossible to be continued")
                       : tr("Error counter reset, continuation of base calibration is impossible"));
        readyForBase();
        return;
    }
    if (step == 3) {
        lbDist->setText(tr("Base calibration"));
        lbText->setText(tr("Turn cart 5 turns clockwise and then click 'Next'"));
        offerNext();
        step = 4;
    } else {
        // Step stays 5 here; the operator's click moves it to 6 and asks for the counters.
        lbText->setText(tr("Turn cart 5 turns counterclockwise, and then click 'Next'"));
        offerNext();
    }
}

// Reached after the wheel diameter has been written and again after a failed reset. It waits for
// the operator, whose click in step 3 sends the reset.
void CalibrForm::readyForBase()
{
    debug(QStringLiteral("Ready to calibr base [CalibrForm]"));
    lbDist->setText(tr("Base calibration"));
    lbText->setText(tr("Get ready for base calibration, and then click 'Next'"));
    offerNext();
    step = 3;
}

// Step stays 6, so the next click on Next accepts the dialog.
void CalibrForm::completion()
{
    debug(QStringLiteral("Answer to command P received [CalibrForm] - base calibration finisned, calibration finished"));
    lbText->clear();
    lbText->setText(tr("Calibration complete"));
    offerNext();
    SettingsFile *settings = m_host.settings();
    settings->setValue(QStringLiteral("LastCalibrationDate"),
                       QDateTime::currentDateTime().toString(QStringLiteral("dd.MM.yy hh:mm")));
    // A failed save is only logged. The measured values have already gone to the unit, so the
    // calibration still counts as complete.
    if (!settings->save())
        m_host.writeErrorLog(QStringLiteral("Cannot save the calibration date [CalibrForm]"));
}
