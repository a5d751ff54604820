/*
 * Builds the dialog in which the user picks the displacement sensor and its wheel values, and
 * writes the choice to the settings when it is accepted. One table describes the sensor choices;
 * its row number is also the button's index and the grid row, so creation, restoring and saving
 * all walk the same table. The constructor creates the widgets, connects them, then restores the
 * stored state; accept() validates and slotAccepted() stores. Keys and wheel turns pass through
 * the event handlers to a shared cursor that moves between the choices, unless editedField names a
 * number field, in which case they step its value.
 */
#include "encoderform.h"

#include "calibrform.h"
#include "devicetesthost.h"
#include "settingsfile.h"
#include "settingskeys.h"
#include "statustable.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QIntValidator>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>
#include <QWheelEvent>

namespace K = SettingsKeys;

namespace {

// The source text is the lookup key within the "EncoderFormBase" context, so rewording a text,
// even its spacing or spelling, detaches it from an existing translation and the source text is
// shown instead.
QString encoderText(const char *source)
{
    return QCoreApplication::translate("EncoderFormBase", source);
}

// Bits 0 to 5 set, that is 63: offered in each of the six scan profiles.
constexpr int kAllProfiles = 0x3F;
constexpr int profileBit(int profile) { return 1 << profile; }

// One sensor choice: its button, the codes it stores and the wheel it comes with.
struct Sensor
{
    const char *object;
    const char *text;
    const char *tip;
    int typeEx;          // "DispSensorTypeEx"
    int type;            // "DispSensorType"
    const char *mask;    // "ActiveSensorMask"; the antenna sensor stores its unit's code instead
    int diameter;        // mm; 0: the fields stay as they are
    int pulses;
    int profiles;        // the scan profiles (bits 0..5) that offer it
};

// The order must match the rows of kSensors, because these values index both the table and
// m_sensors. A new sensor needs an entry at the same place in both, before SensorCount.
enum SensorIndex { NoSensor, Vov, Odo1, Odo4, Odo3, Ip, Odo2, Encoder, AntennaSensor, SensorCount };

// A diameter of 0 marks a choice without wheel values of its own. The null mask of the last row
// must not reach the settings as text; slotAccepted() takes the antenna sensor's mask from the
// combo box instead.
constexpr Sensor kSensors[SensorCount] = {
    {"rbNoSensor", "No odometer", "Work without odometer", 0, 0, "0", 0, 0, kAllProfiles},
    {"rbUseBTP", "VOV", "Use VOV as a displacement sensor", 1, 1, "0", 0, 0, profileBit(1) | profileBit(5)},
    {"rbUseODO1", "ODO-1", "Use ODO-1 displacement sensor", 3, 2, "10010", 215, 32, kAllProfiles},
    {"rbUseODO4", "ODO4", "Use ODO4 displacement sensor", 2, 2, "10", 600, 20, profileBit(0) | profileBit(3) | profileBit(5)},
    {"rbUseODO3", "ODO-3", "Use ODO3 displacement sensor", 4, 2, "10010", 155, 200, profileBit(2) | profileBit(4) | profileBit(5)},
    {"rbUseIP", "IP", "Use IP displacement sensor", 5, 2, "10010", 160, 20, profileBit(4) | profileBit(5)},
    {"rbUseODO2", "ODO-2", "Use ODO-2 displacement sensor", 6, 2, "10010", 50, 200, profileBit(0) | profileBit(2) | profileBit(5)},
    {"rbUseEncoder", "Encoder", "Use Encoder displacement sensor", 8, 2, "20", 600, 20, profileBit(0) | profileBit(3) | profileBit(5)},
    {"rbUseAntDispSensor", "DPI", "Use intellectual displacement sensor from antenna ZUR-3", 7, 2, nullptr, 215, 450, kAllProfiles},
};

// The same limits serve the validators and the check in accept(); the lower one is also handed to
// the stepping of the fields.
constexpr int kMinWheelValue = 10;
constexpr int kMaxWheelValue = 1000000;

QPushButton *stepButton(const char *name, const char *label, QWidget *parent)
{
    auto *button = new QPushButton(QString::fromLatin1(label), parent);
    button->setObjectName(QLatin1String(name));
    // Push buttons in a dialog are auto-default unless told otherwise, and Enter could then press
    // one while the user means to edit a field.
    button->setAutoDefault(false);
    return button;
}

QLineEdit *wheelField(const char *name, const char *tip, QWidget *parent)
{
    auto *field = new QLineEdit(parent);
    field->setObjectName(QLatin1String(name));
    field->setToolTip(encoderText(tip));
    // This is a hint for on-screen keyboards and does not restrict input; the validator set in the
    // constructor does that.
    field->setInputMethodHints(Qt::ImhDigitsOnly);
    return field;
}

} // namespace

// The order matters: the widgets must exist before the cursor takes them, and the cursor before
// events are filtered, since eventFilter() uses it unchecked. The slots are connected before the
// stored button is checked, so they run during the restore. deviceTest is dereferenced here and
// must not be null.
EncoderForm::EncoderForm(DeviceTestHost &host, CDeviceTest *deviceTest, QWidget *parent, Qt::WindowFlags flags)
    : ScrolledForm(parent, flags), deviceTest(deviceTest), m_host(host)
{
    buildForm();
    // Replaces the window flags passed to the base class, so the caller's flags do not survive
    // construction.
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint);
    // The order of the two fields fixes the indexes used by stepField() and editedField: 0 is the
    // diameter, 1 the pulses per rotation.
    cursor = std::make_unique<paramdialog::ChoiceCursor>(this, m_sensors, QList<QLineEdit *>{leODO1_D, leODO1_N}, btOK, btCancel);
    cursor->scrollArea = scrollArea;

    groupBox->setStyleSheet(paramdialog::groupBoxSheet());
    groupBox_3->setStyleSheet(paramdialog::groupBoxSheet());

    paramdialog::watchAllWidgets(this, this);
    paramdialog::claimCursorKeys(this);

    connect(m_sensors[AntennaSensor], &QRadioButton::toggled, this, &EncoderForm::rbUseAntSensorClicked);
    connect(btCalibration, &QPushButton::clicked, this, &EncoderForm::calibrationSlot);
    connect(btUpD, &QPushButton::clicked, this, &EncoderForm::btUpDClicked);
    connect(btDownD, &QPushButton::clicked, this, &EncoderForm::btDownDClicked);
    connect(btUpN, &QPushButton::clicked, this, &EncoderForm::btUpNClicked);
    connect(btDownN, &QPushButton::clicked, this, &EncoderForm::btDownNClicked);
    for (int i : {NoSensor, Vov})
        connect(m_sensors[i], &QRadioButton::toggled, this, &EncoderForm::sensToggled);
    // The slot runs both when a button is checked and when it is unchecked. It ignores the
    // argument and looks up the checked button itself, so the double call does no harm.
    for (int i : {Odo1, Odo4, Odo3, Ip, Odo2, Encoder})
        connect(m_sensors[i], &QRadioButton::toggled, this, &EncoderForm::setDefVals);

    SettingsFile *settings = m_host.settings();
    const int profile = settings->profile();
    // Repeats the profiles given in the VOV row of kSensors, whose mask is not consulted for this
    // button; change both together.
    const bool vovProfile = profile == 5 || profile == 1;
    m_sensors[Vov]->setVisible(vovProfile);
    m_sensors[Vov]->setEnabled(vovProfile);

    const int writeMode = settings->writeMode();
    // Accepting the dialog with this choice sets the write mode to 0, so it cannot be picked while
    // the mode is 1.
    m_sensors[NoSensor]->setEnabled(writeMode != 1);

    const int storedType = settings->dispSensorTypeEx();
    for (int i = 0; i < SensorCount; ++i)
        if (kSensors[i].typeEx == storedType)
            m_sensors[i]->setChecked(true);

    cbDispSensName->setEnabled(m_sensors[AntennaSensor]->isChecked() && deviceTest->isAllZur3());
    setDefVals(true);

    // The device flags are one character per device counted from 1, so the odometer unit, flag 10,
    // is at index 9.
    odometerUnitPresent = m_host.statusTable()->value(CDeviceTest::kDeviceFlagsId).mid(9, 1) == QLatin1String("1");
    btCalibration->setEnabled(odometerUnitPresent);
    btCalibration->setVisible(vovProfile);

    // Profile 5 has its bit in each row, so nothing needs hiding there. Example: profile 3 gives
    // bit 8; ODO4 has 1 + 8 + 32 = 41 and stays, while ODO-3 has 4 + 16 + 32 = 52 and is hidden.
    if (profile != 5) {
        for (int i : {Odo4, Odo3, Ip, Odo2, Encoder}) {
            const bool offered = (kSensors[i].profiles & profileBit(profile)) != 0;
            m_sensors[i]->setEnabled(offered);
            m_sensors[i]->setVisible(offered);
        }
    }

    for (QLineEdit *field : {leODO1_D, leODO1_N})
        field->setValidator(new QIntValidator(kMinWheelValue, kMaxWheelValue, field));
    // Must come after the stored button is checked and setDefVals() has run, because both may put
    // the table's default wheel into the fields and the user's saved values have to win.
    leODO1_D->setText(QString::number(settings->odo0WheelDiameter()));
    leODO1_N->setText(QString::number(settings->odo0ImpCount()));

    // In write mode 1 the fields keep the state sensToggled() gave them while the stored button
    // was being checked.
    if (writeMode != 1)
        setWheelFieldsEnabled(false);

    if (m_host.statusTable()->value(27) == QLatin1String("1")) {
        fillSensorCombo(deviceTest->sensorNames());
        // The masks are matched to the names by position, so an index in the combo box is also an
        // index in sensorMasks. A stored mask that is not in the list leaves the combo box at its
        // initial entry.
        sensorMasks = deviceTest->sensorMasks();
        const unsigned stored = settings->activeSensorMask();
        const int index = int(sensorMasks.indexOf(int(stored)));
        if (index >= 0 && index < cbDispSensName->count())
            cbDispSensName->setCurrentIndex(index);
    } else {
        fillSensorCombo({});
    }

    connect(this, &QDialog::accepted, this, &EncoderForm::slotAccepted);
    // Removes the mark that accept() puts on a rejected field as soon as its text changes.
    for (QLineEdit *field : {leODO1_D, leODO1_N})
        connect(field, &QLineEdit::textChanged, this, [field] { paramdialog::markInvalid(field, false); });

    fitToScreen();
}

void EncoderForm::buildForm()
{
    setObjectName(QStringLiteral("EncoderFormBase"));
    setWindowTitle(encoderText("The choice of odometer type"));
    QFont font = this->font();
    font.setPointSize(20);
    setFont(font);
    resize(1203, 713);

    auto *top = new QVBoxLayout(this);
    scrollArea = new QScrollArea(this);
    scrollArea->setObjectName(QStringLiteral("scrollArea"));
    scrollArea->setFrameShape(QFrame::NoFrame);
    scrollArea->setWidgetResizable(true);
    auto *contents = new QWidget;
    contents->setObjectName(QStringLiteral("scrollAreaWidgetContents"));
    contents->resize(1174, 614);
    auto *contentsLayout = new QVBoxLayout(contents);

    groupBox = new QGroupBox(contents);
    groupBox->setObjectName(QStringLiteral("groupBox"));
    auto *sensorsLayout = new QGridLayout(groupBox);
    for (int i = 0; i < SensorCount; ++i) {
        // The shared parent makes the radio buttons mutually exclusive, so checking one unchecks
        // the previous one and both emit toggled.
        auto *button = new QRadioButton(encoderText(kSensors[i].text), groupBox);
        button->setObjectName(QLatin1String(kSensors[i].object));
        button->setToolTip(encoderText(kSensors[i].tip));
        sensorsLayout->addWidget(button, i, 0);
        m_sensors << button;
    }
    cbDispSensName = new QComboBox(groupBox);
    cbDispSensName->setObjectName(QStringLiteral("cbDispSensName"));
    sensorsLayout->addWidget(cbDispSensName, AntennaSensor, 1);
    // The empty third column takes the spare width, which keeps the combo box next to the antenna
    // sensor's button.
    sensorsLayout->setColumnStretch(2, 1);
    contentsLayout->addWidget(groupBox);

    groupBox_3 = new QGroupBox(encoderText("Odometer parameters"), contents);
    groupBox_3->setObjectName(QStringLiteral("groupBox_3"));
    groupBox_3->setFlat(false);
    auto *wheelLayout = new QGridLayout(groupBox_3);
    wheelLayout->setContentsMargins(wheelLayout->contentsMargins().left(), 40, wheelLayout->contentsMargins().right(),
                                    wheelLayout->contentsMargins().bottom());
    auto *label9 = new QLabel(encoderText("Wheel diameter, mm"), groupBox_3);
    label9->setObjectName(QStringLiteral("label_9"));
    auto *label10 = new QLabel(encoderText("Puls per rotation"), groupBox_3);
    label10->setObjectName(QStringLiteral("label_10"));
    leODO1_D = wheelField("leODO1_D", "Diameter of  wheel", groupBox_3);
    leODO1_N = wheelField("leODO1_N", "Number of umpulses per one wheel rotation", groupBox_3);
    btUpD = stepButton("btUpD", "+", groupBox_3);
    btDownD = stepButton("btDownD", "-", groupBox_3);
    btUpN = stepButton("btUpN", "+", groupBox_3);
    btDownN = stepButton("btDownN", "-", groupBox_3);
    btCalibration = new QPushButton(encoderText("Calibration"), groupBox_3);
    btCalibration->setObjectName(QStringLiteral("btCalibration"));
    btCalibration->setToolTip(encoderText("Press to start BTP calibration"));
    btCalibration->setAutoDefault(false);
    wheelLayout->addWidget(label9, 0, 0);
    wheelLayout->addWidget(leODO1_D, 0, 1);
    wheelLayout->addWidget(btDownD, 0, 2);
    wheelLayout->addWidget(btUpD, 0, 3);
    wheelLayout->addWidget(label10, 1, 0);
    wheelLayout->addWidget(leODO1_N, 1, 1);
    wheelLayout->addWidget(btDownN, 1, 2);
    wheelLayout->addWidget(btUpN, 1, 3);
    wheelLayout->addWidget(btCalibration, 2, 0, 1, 4);
    contentsLayout->addWidget(groupBox_3);
    contentsLayout->addStretch();
    scrollArea->setWidget(contents);
    top->addWidget(scrollArea);

    paramdialog::addOkCancel(this, top, "EncoderFormBase", btOK, btCancel);
}

// An empty list, or isAllZur3() returning false, makes the antenna sensor unavailable. Disabling
// the button does not uncheck it.
void EncoderForm::fillSensorCombo(const QStringList &names)
{
    cbDispSensName->clear();
    cbDispSensName->addItems(names);
    const bool usable = !names.isEmpty() && deviceTest->isAllZur3();
    m_sensors[AntennaSensor]->setEnabled(usable);
    cbDispSensName->setEnabled(usable);
}

// Example: a height of 713 on a screen 768 high exceeds 0.9 * 768 = 691.2, so the dialog moves to
// y = 5 and shrinks to 652. On a screen 1080 high it is centred at y = 183 instead. Without a
// screen the geometry is left alone.
void EncoderForm::fitToScreen()
{
    const QScreen *screen = this->screen();
    if (!screen)
        return;
    const QSize area = screen->geometry().size();
    if (height() >= 0.9 * area.height()) {
        move(x(), 5);
        resize(width(), int(0.85 * area.height()));
    } else {
        move(qMax(0, (area.width() - width()) / 2), (area.height() - height()) / 2);
    }
    // A dialog wider than the screen gets exactly the screen's width and starts at the left edge;
    // its contents then have to scroll.
    if (width() > area.width()) {
        resize(area.width(), height());
        move(0, y());
    }
}

void EncoderForm::resizeEvent(QResizeEvent *event)
{
    if (m_host.settings()->susiInterface())
        paramdialog::movePointerTo(groupBox);
    ScrolledForm::resizeEvent(event);
}

void EncoderForm::setWheelFieldsEnabled(bool enabled)
{
    for (QWidget *w : std::initializer_list<QWidget *>{leODO1_D, leODO1_N, btUpD, btDownD, btUpN, btDownN})
        w->setEnabled(enabled);
}

// Fills in the wheel of the checked sensor, such as 160 and 20 for IP. For a choice with diameter
// 0, or with nothing checked, the loop ends without touching the fields, so the previous numbers
// remain.
void EncoderForm::setDefVals(bool)
{
    for (int i = 0; i < SensorCount; ++i) {
        if (!m_sensors[i]->isChecked() || kSensors[i].diameter == 0)
            continue;
        leODO1_D->setText(QString::number(kSensors[i].diameter));
        leODO1_N->setText(QString::number(kSensors[i].pulses));
        return;
    }
}

// Connected to the two choices without a wheel only: switching between two wheel sensors leaves
// the result unchanged, while entering or leaving either of these changes it.
void EncoderForm::sensToggled(bool)
{
    setWheelFieldsEnabled(m_host.settings()->writeMode() == 1 && !m_sensors[NoSensor]->isChecked()
                          && !m_sensors[Vov]->isChecked());
}

void EncoderForm::rbUseAntSensorClicked(bool checked)
{
    cbDispSensName->setEnabled(checked && deviceTest->isAllZur3());
    setDefVals(true);
}

void EncoderForm::stepField(int field, bool up)
{
    paramdialog::stepNumberField(cursor->field(field), up, 1, kMinWheelValue);
}

void EncoderForm::btUpDClicked(bool) { stepField(0, true); }
void EncoderForm::btDownDClicked(bool) { stepField(0, false); }
void EncoderForm::btUpNClicked(bool) { stepField(1, true); }
void EncoderForm::btDownNClicked(bool) { stepField(1, false); }

void EncoderForm::calibrationSlot()
{
    runCalibrationWizard(m_host, *deviceTest, this, &EncoderForm::setBTPCommandSlot);
}

// Sends nothing itself; it replaces whatever command was pending in the device test.
void EncoderForm::setBTPCommandSlot(CDeviceTest::eBTPCommand command)
{
    deviceTest->pendingCommand = command;
}

// The validators let unfinished input such as an empty field or "5" stand, so the range is checked
// again here. On the first bad field the method returns without calling the base, which keeps the
// dialog open and slotAccepted() from running. Disabled fields are skipped, as the user could not
// correct them.
void EncoderForm::accept()
{
    if (leODO1_D->isEnabled()) {
        for (QLineEdit *field : {leODO1_D, leODO1_N}) {
            if (paramdialog::isWholeNumberIn(field->text(), kMinWheelValue, kMaxWheelValue))
                continue;
            paramdialog::markInvalid(field, true);
            field->setFocus();
            cursor->showStop(field);
            return;
        }
    }
    ScrolledForm::accept();
}

void EncoderForm::slotAccepted()
{
    SettingsFile *settings = m_host.settings();
    int checked = -1;
    for (int i = 0; i < SensorCount && checked < 0; ++i)
        if (m_sensors[i]->isChecked())
            checked = i;

    if (checked == AntennaSensor) {
        const int index = cbDispSensName->currentIndex();
        // The mask is written in hexadecimal digits without a prefix: 16 becomes "10". If no valid
        // entry is selected, the stored mask is kept.
        if (cbDispSensName->count() > 0 && index >= 0 && index < sensorMasks.size())
            settings->setValue(settings->keyPrefix(QLatin1String(K::ActiveSensorMask)), QString::number(sensorMasks.at(index), 16));
    } else {
        // With no button checked the mask of the common sensors is stored.
        const char *mask = checked >= 0 ? kSensors[checked].mask : "10010";
        settings->setValue(settings->keyPrefix(QLatin1String(K::ActiveSensorMask)), QLatin1String(mask));
    }
    // With no button checked, both type codes in the settings stay as they were.
    if (checked >= 0) {
        settings->setValue(settings->keyPrefix(QLatin1String(K::DispSensorTypeEx)), QString::number(kSensors[checked].typeEx));
        settings->setValue(settings->keyPrefix(QLatin1String(K::DispSensorType)), QString::number(kSensors[checked].type));
    }
    settings->setValue(settings->keyPrefix(QLatin1String(K::ODO0WheelDiameter)), leODO1_D->text());
    settings->setValue(settings->keyPrefix(QLatin1String(K::ODO0ImpCount)), leODO1_N->text());
    if (checked == NoSensor)
        settings->setValue(settings->keyPrefix(QLatin1String(K::WriteMode)), QStringLiteral("0"));
    // The user has already accepted the dialog at this point, so a failed save is reported through
    // the log alone.
    if (!settings->save())
        m_host.writeErrorLog(QStringLiteral("Cannot save the settings [EncoderForm]"));
}

// --- the selection cursor ------------------------------------------------------------------

void EncoderForm::activateSelection(bool press)
{
    cursor->activateSelection(press);
    editedField = -1;
}

bool EncoderForm::eventFilter(QObject *watched, QEvent *event)
{
    // Arrow keys are consumed before the focused widget sees them; otherwise a radio button would
    // move the selection and a line edit its text cursor. While a field is edited, the up arrow
    // raises its value, hence the negation.
    if (bool down = false; paramdialog::isArrowPress(event, down)) {
        if (editedField < 0)
            cursor->moveSelection(down);
        else
            stepField(editedField, !down);
        return true;
    }
    if (event->type() == QEvent::Wheel && (watched == scrollArea || watched == scrollArea->viewport())) {
        // The wheel moves the cursor, never the area: the event goes on to the dialog.
        event->ignore();
        return true;
    }
    return ScrolledForm::eventFilter(watched, event);
}

void EncoderForm::keyPressEvent(QKeyEvent *event)
{
    const int key = event->key();
    const bool enter = key == Qt::Key_Return || key == Qt::Key_Enter;
    // With the highlight visible, Escape goes to the cursor rather than closing the dialog through
    // the base class, and Enter activates the current stop unless that stop is a number field.
    if (cursor->highlightVisible) {
        if (key == Qt::Key_Escape) {
            activateSelection(false);
            return;
        }
        if (enter && cursor->currentEdit == -1) {
            activateSelection(true);
            return;
        }
    }
    if (enter) {
        if (cursor->currentEdit >= 0) {
            QLineEdit *field = cursor->field(cursor->currentEdit);
            // The first Enter on a field starts editing, so arrows and wheel change its value; the
            // second ends it and they move the cursor again.
            if (editedField == -1) {
                editedField = cursor->currentEdit;
                paramdialog::highlightWidget(this, field, false, false, false);
                paramdialog::highlightWidget(this, field, true, true, false);
                cursor->showStop(field);
            } else {
                editedField = -1;
                paramdialog::highlightWidget(this, field, false, true, false);
            }
        }
        // Enter is consumed even when there was nothing to do, so the base dialog cannot treat it
        // as a press of the default button.
        return;
    }
    if (paramdialog::passShiftKeyToParent(this, event))
        return;
    ScrolledForm::keyPressEvent(event);
}

// While a field is edited each event with a vertical movement changes it by one step, whatever the
// size of the movement, and the cursor stays put. Otherwise the cursor moves only when
// wheelNotch() reports a notch.
void EncoderForm::wheelEvent(QWheelEvent *event)
{
    if (editedField >= 0) {
        const int delta = event->angleDelta().y();
        if (delta != 0)
            stepField(editedField, delta > 0);
        return;
    }
    bool forward = false;
    if (paramdialog::wheelNotch(event, forward))
        cursor->moveSelection(forward);
}

void EncoderForm::processWheelEvent(QWheelEvent *event)
{
    wheelEvent(event);
}

void EncoderForm::processKeyPress(QKeyEvent *event)
{
    keyPressEvent(event);
}
