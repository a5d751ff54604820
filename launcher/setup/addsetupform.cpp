/*
 * Runs a dialog that edits the cart geometry, the ODO-1 wheel and three switches, and opens the
 * antenna network set-up and the calibration wizard. The constructor makes the widgets, connects
 * them, reads whether the odometer unit is there and loads the values last. An edit to a number
 * field goes through fieldsChanged, which decides whether OK can be pressed; accepting the dialog
 * runs slotAccepted, which stores the values through m_host. The flag odometerUnitPresent is read
 * once at opening and steers loading, checking and storing alike.
 */
#include "addsetupform.h"

#include "calibrform.h"
#include "ipsetupform.h"
#include "settingsdialoghost.h"
#include "settingsfile.h"
#include "settingsformkit.h"
#include "statustable.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QVBoxLayout>

namespace {

// The source text is the lookup key within the context "AddSetupFormBase", so a caption changed by
// one letter or space no longer finds its translation and appears as written here.
QString addSetupText(const char *source, const char *comment = nullptr)
{
    return QCoreApplication::translate("AddSetupFormBase", source, comment);
}

} // namespace

// The form keeps a reference to host, which therefore has to outlive it, while deviceTest may be
// null: the slots that use it test for that first.
AddSetupForm::AddSetupForm(SettingsDialogHost &host, CDeviceTest *deviceTest, QWidget *parent, Qt::WindowFlags flags)
    : ScrolledForm(parent, flags), deviceTest(deviceTest), m_host(host)
{
    // Has to come first, since the styles, connections and loading below use the widget pointers
    // that it fills in.
    buildForm();
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint);
    for (QGroupBox *box : {groupBox, groupBox_2, groupBox_3})
        box->setStyleSheet(paramdialog::groupBoxSheet());
    // Starts the number fields in the valid look; the check at the end of loadFields then corrects
    // those that fail.
    for (QLineEdit *edit : {leD, leBase, leAntOfs, leLastCalibration, leODO1_D, leODO1_N})
        settingsform::setEditValidStyle(edit, true);
    connect(this, &QDialog::accepted, this, &AddSetupForm::slotAccepted);
    connect(btSetIPAddress, &QPushButton::clicked, this, &AddSetupForm::setIPAddressSlot);
    connect(btCalibration, &QPushButton::clicked, this, &AddSetupForm::calibrationSlot);
    for (QLineEdit *edit : {leD, leBase, leAntOfs, leODO1_D, leODO1_N})
        connect(edit, &QLineEdit::textChanged, this, &AddSetupForm::fieldsChanged);
    // The tenth character of the flags text tells whether the odometer unit is there: "0000000001"
    // means present. A text shorter than ten characters gives an empty piece here, so the unit
    // counts as absent.
    odometerUnitPresent = m_host.statusTable()->value(CDeviceTest::kDeviceFlagsId, true).mid(9, 1) == QLatin1String("1");
    if (!odometerUnitPresent) {
        // Without the unit its geometry can be neither edited nor calibrated. The date field is
        // not in this list because buildForm has already disabled it.
        for (QWidget *w : std::initializer_list<QWidget *>{leD, leBase, leAntOfs, btCalibration})
            w->setEnabled(false);
        for (QLabel *l : m_geometryLabels)
            l->setEnabled(false);
    }
    // Needs odometerUnitPresent, so it cannot move above the flag test.
    loadFields();
    if (const QScreen *screen = this->screen()) {
        const int screenHeight = screen->geometry().height();
        // A form taller than its screen shrinks to 85 percent of the screen's height, so 600
        // pixels give 510, and the scroll area makes up for the rest.
        if (screenHeight < height())
            resize(width(), int(screenHeight * 0.85));
    }
}

AddSetupForm::~AddSetupForm() = default;

// Puts the scrolled page on the left and the OK and Cancel column on the right. The local helpers
// take the member pointers by reference and fill them in, so a widget can be used only after its
// helper call. Widgets are made in the order they are shown, which also gives Qt's default tab
// order.
void AddSetupForm::buildForm()
{
    auto *top = new QHBoxLayout(this);
    QWidget *contents = settingsform::beginScrolledForm(this, top, "AddSetupFormBase",
                                                        addSetupText("Configure additional settings", "Dialog caption"), 10,
                                                        QSize(606, 679), scrollArea);
    auto *column = new QVBoxLayout(contents);

    const auto group = [&](QGroupBox *&box, const char *name, const char *title) {
        box = new QGroupBox(addSetupText(title), contents);
        box->setObjectName(QLatin1String(name));
        column->addWidget(box);
        auto *grid = new QGridLayout(box);
        const QMargins m = grid->contentsMargins();
        // The larger top margin leaves room for the title of the group box.
        grid->setContentsMargins(m.left(), 30, m.right(), m.bottom());
        return grid;
    };
    // Adds one caption and field pair at row r and returns the caption, so that the caller can
    // grey it together with its field.
    const auto row = [&](QGridLayout *grid, QLineEdit *&edit, const char *labelName, const char *caption,
                         const char *editName, const char *tip, int r) {
        auto *l = new QLabel(addSetupText(caption), grid->parentWidget());
        l->setObjectName(QLatin1String(labelName));
        edit = new QLineEdit(grid->parentWidget());
        edit->setObjectName(QLatin1String(editName));
        edit->setToolTip(addSetupText(tip));
        grid->addWidget(l, r, 0);
        grid->addWidget(edit, r, 1);
        return l;
    };
    QGridLayout *vov = group(groupBox, "groupBox", "VOV parameters");
    // The captions collected here are those the constructor disables when the unit is absent; the
    // ODO-1 captions below are left out because that wheel stays editable.
    m_geometryLabels << row(vov, leD, "label_6", "Wheel diameter, mm", "leD", "Diameter of  cart wheel", 0);
    m_geometryLabels << row(vov, leBase, "label_7", "Cart base, mm", "leBase", "Cart base", 1);
    m_geometryLabels.last()->setToolTip(addSetupText("Base of the cart"));
    m_geometryLabels << row(vov, leAntOfs, "label_8", "Shift of antenna, mm", "leAntOfs", "Offset of antenna", 2);
    m_geometryLabels << row(vov, leLastCalibration, "label_11", "Last calibration", "leLastCalibration",
                            "Date and time of last calibration", 3);
    // The calibration date is for display only, with or without the unit.
    leLastCalibration->setEnabled(false);
    leLastCalibration->setReadOnly(true);

    QGridLayout *odo1 = group(groupBox_3, "groupBox_3", "ODO-1 parameters");
    row(odo1, leODO1_D, "label_9", "Wheel diameter, mm", "leODO1_D", "Diameter of  wheel", 0);
    row(odo1, leODO1_N, "label_10", "Pulses number", "leODO1_N", "Number of umpulses per one wheel rotation", 1);

    QGridLayout *general = group(groupBox_2, "groupBox_2", "General options");
    const auto check = [&](QCheckBox *&member, const char *name, const char *caption, const char *tip, int r) {
        member = new QCheckBox(addSetupText(caption), groupBox_2);
        member->setObjectName(QLatin1String(name));
        member->setToolTip(addSetupText(tip));
        general->addWidget(member, r, 0);
    };
    check(ckDebugLog, "ckDebugLog", "Writing debug messages", "Enabling write debug messages to a log file", 0);
    check(ckInvertX, "ckInvertX", "Inversion of the X coordinate", "Change sign of X coordinate", 1);
    check(ckInvertY, "ckInvertY", "Inversion of the Y coordinate", "Change sign of Y coordinate", 2);

    const auto button = [&](QPushButton *&member, const char *name, const char *caption, const char *tip) {
        member = new QPushButton(addSetupText(caption), contents);
        member->setObjectName(QLatin1String(name));
        member->setToolTip(addSetupText(tip));
        // Buttons in a dialog are auto-default in Qt, and a focused one would then react to
        // Return; this leaves Return to the dialog's default button.
        member->setAutoDefault(false);
        column->addWidget(member);
    };
    button(btSetIPAddress, "btSetIPAddress", "Antenna IP address setup", "Press to change an IP address of antenna");
    button(btCalibration, "btCalibration", "VOV calibration", "Press to start BTP calibration");
    column->addStretch(1);

    auto *buttons = new QVBoxLayout;
    settingsform::addOkCancelButtons(this, buttons, "AddSetupFormBase", btOk, btCancel);
    buttons->addStretch(1);
    top->addLayout(buttons);
}

// Runs at opening and again after the wizard, which changes these values in the status table while
// the form is open.
void AddSetupForm::loadGeometry()
{
    settingsform::loadCartGeometry(m_host, leD, leBase, leAntOfs, leLastCalibration);
}

// Without the odometer unit the geometry fields stay blank, and fieldsChanged leaves them out of
// its check for the same reason.
void AddSetupForm::loadFields()
{
    SettingsFile *s = m_host.settings();
    if (odometerUnitPresent)
        loadGeometry();
    leODO1_D->setText(QString::number(s->odo0WheelDiameter()));
    leODO1_N->setText(QString::number(s->odo0ImpCount()));
    ckDebugLog->setChecked(s->debugLog());
    ckInvertX->setChecked(s->invertX());
    ckInvertY->setChecked(s->invertY());
    // The explicit call is needed because textChanged fires only when a text really changes, and
    // because checks set off by the first setText saw later fields still empty.
    fieldsChanged(QString());
}

// Checks the whole form whichever field was edited, so the text passed in is not used. OK is
// enabled only if every checked field passes.
void AddSetupForm::fieldsChanged(const QString &)
{
    bool valid = true;
    if (odometerUnitPresent)
        valid = settingsform::checkCartGeometry(leD, leBase, leAntOfs, 10);
    // The loop goes on after a failure so that both fields get their own look. With a bad diameter
    // and a good pulse count, the first is marked, the second is not, and OK stays disabled.
    for (QLineEdit *edit : {leODO1_D, leODO1_N}) {
        const bool ok = settingsform::isNumberFrom(edit->text(), 1);
        settingsform::setEditValidStyle(edit, ok);
        valid = valid && ok;
    }
    btOk->setEnabled(valid);
}

// Runs on the accepted signal, so Cancel stores nothing. The texts are stored as typed, relying on
// fieldsChanged having kept OK disabled while one of them was bad.
void AddSetupForm::slotAccepted()
{
    settingsform::storeAdditionalSettings(m_host, ckDebugLog, ckInvertX, ckInvertY, odometerUnitPresent, leD, leBase, leAntOfs);
    SettingsFile *s = m_host.settings();
    // The ODO-1 wheel belongs to the active profile, where its getters read it.
    s->setValue(s->keyPrefix(QStringLiteral("ODO0WheelDiameter")), leODO1_D->text());
    s->setValue(s->keyPrefix(QStringLiteral("ODO0ImpCount")), leODO1_N->text());
}

// The result is ignored because this page shows nothing of the network settings.
void AddSetupForm::setIPAddressSlot()
{
    IPSetupForm dialog(m_host, this);
    dialog.exec();
}

// The wizard works on the device test by reference, so a null pointer ends the slot here. It sends
// its unit commands through setBTPCommandSlot, and the geometry is read again only if the call
// returns true.
void AddSetupForm::calibrationSlot()
{
    if (deviceTest && runCalibrationWizard(m_host, *deviceTest, this, &AddSetupForm::setBTPCommandSlot))
        loadGeometry();
}

// Leaves the command in deviceTest for later pick-up instead of sending it. There is one place for
// it, so a second command set before the first is taken replaces it.
void AddSetupForm::setBTPCommandSlot(CDeviceTest::eBTPCommand command)
{
    if (deviceTest)
        deviceTest->pendingCommand = command;
}

// Keys that passShiftKeyToParent does not take go on to the base class, so the dialog's usual keys
// keep working.
void AddSetupForm::keyPressEvent(QKeyEvent *event)
{
    if (!paramdialog::passShiftKeyToParent(this, event))
        ScrolledForm::keyPressEvent(event);
}
