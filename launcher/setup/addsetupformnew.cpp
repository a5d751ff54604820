/*
 * Runs a larger-type settings dialog that can be worked with the mouse or with the wheel and keys
 * alone. The constructor builds the widgets, disables what needs a missing odometer unit, creates
 * the navigation cursor and then loads the values. Wheel, key and filtered events go to the cursor
 * first, and the keys and filtered events it does not take go on to the base class. Edits to the
 * geometry pass through fieldsChanged, which governs OK, and accepting the dialog stores the
 * values through m_host.
 */
#include "addsetupformnew.h"

#include "calibrform.h"
#include "ipsetupform.h"
#include "settingsdialoghost.h"
#include "settingsfile.h"
#include "settingsformkit.h"
#include "statustable.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QCursor>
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
#include <QWheelEvent>

namespace {

// Looks texts up in this form's own context, "AddSetupFormNewBase", so a translation made for
// another context is not found even if the wording is the same.
QString addSetupNewText(const char *source, const char *comment = nullptr)
{
    return QCoreApplication::translate("AddSetupFormNewBase", source, comment);
}

// Passed both to the form set-up and to the field styles, so that a field keeps its size when its
// look changes between valid and invalid.
constexpr int kPointSize = 15;

} // namespace

// The order of steps matters: widgets, then the unit test that disables some of them, then the
// cursor, then the values. The reference to host is kept, so host has to outlive the form;
// deviceTest may be null.
AddSetupFormNew::AddSetupFormNew(SettingsDialogHost &host, CDeviceTest *deviceTest, QWidget *parent, Qt::WindowFlags flags)
    : ScrolledForm(parent, flags), deviceTest(deviceTest), m_host(host)
{
    buildForm();
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint);

    groupBox->setStyleSheet(paramdialog::groupBoxSheet());
    groupBox_2->setStyleSheet(paramdialog::groupBoxSheet());
    for (QLineEdit *edit : {leD, leBase, leAntOfs, leLastCalibration})
        settingsform::setEditValidStyle(edit, true, kPointSize);

    connect(this, &QDialog::accepted, this, &AddSetupFormNew::slotAccepted);
    connect(btSetIPAddress, &QPushButton::clicked, this, &AddSetupFormNew::setIPAddressSlot);
    connect(btCalibration, &QPushButton::clicked, this, &AddSetupFormNew::calibrationSlot);
    connect(btAbout, &QPushButton::clicked, this, &AddSetupFormNew::aboutSlot);
    for (QLineEdit *edit : {leD, leBase, leAntOfs})
        connect(edit, &QLineEdit::textChanged, this, &AddSetupFormNew::fieldsChanged);

    // The tenth character of the flags text is "1" when the unit is there; a shorter text gives an
    // empty piece and counts as absent. The answer is kept for the life of the form, so a unit
    // that comes or goes later does not change what can be edited.
    odometerUnitPresent = m_host.statusTable()->value(CDeviceTest::kDeviceFlagsId, true).mid(9, 1) == QLatin1String("1");
    if (!odometerUnitPresent) {
        // The captions are greyed along with their fields. The date field is missing from the list
        // since buildForm has already disabled it.
        for (QWidget *w : std::initializer_list<QWidget *>{leD, leBase, leAntOfs, label_6, label_7, label_8, label_11, btCalibration})
            w->setEnabled(false);
    }
    // The cursor starts on the first control that can be used.
    cursor = std::make_unique<paramdialog::NavigationCursor>(this, paramdialog::NavigationCursor::Variant::AdditionalSettings,
                                                             scrollArea);
    // Comes after buildForm and after the cursor is made, because the events of the watched
    // widgets end in eventFilter, which asks the cursor about them.
    paramdialog::watchAllWidgets(this, this);
    paramdialog::claimCursorKeys(this);

    SettingsFile *settings = m_host.settings();
    if (odometerUnitPresent)
        loadGeometry();
    ckDebugLog->setChecked(settings->debugLog());
    ckInvertX->setChecked(settings->invertX());
    ckInvertY->setChecked(settings->invertY());
    // Sets the state of OK even if loading changed no text, in which case textChanged did not
    // fire. Without the unit this call simply enables OK.
    fieldsChanged(QString());

    if (const QScreen *screen = this->screen()) {
        const int screenHeight = screen->geometry().height();
        // On a screen 600 pixels high, a taller form is cut to 510, which is 85 percent, and its
        // contents scroll.
        if (height() > screenHeight)
            resize(width(), int(screenHeight * 0.85));
    }
}

// The cursor goes before the widgets it was given: members are destroyed ahead of the QWidget
// base, which deletes the children.
AddSetupFormNew::~AddSetupFormNew() = default;

// Lays everything out in one column within the scrolled page and fills in the member pointers,
// scrollArea included, which the constructor then gives to the cursor.
void AddSetupFormNew::buildForm()
{
    auto *top = new QVBoxLayout(this);
    QWidget *contents = settingsform::beginScrolledForm(this, top, "AddSetupFormNewBase",
                                                        addSetupNewText("Configure additional settings", "Dialog caption"), kPointSize,
                                                        QSize(782, 735), scrollArea);
    auto *column = new QVBoxLayout(contents);

    groupBox = new QGroupBox(addSetupNewText("VOV parameters"), contents);
    groupBox->setObjectName(QStringLiteral("groupBox"));
    groupBox->setAlignment(Qt::AlignHCenter);
    auto *grid = new QGridLayout(groupBox);
    // A top margin of 40 keeps the first row clear of the centred group title.
    grid->setContentsMargins(grid->contentsMargins().left(), 40, grid->contentsMargins().right(), grid->contentsMargins().bottom());
    // The label and edit helpers share the row number: a caption goes in column 0 and its field in
    // column 1, so both calls for a pair must use the same row.
    const auto label = [&](QLabel *&member, const char *name, const char *caption, int row) {
        member = new QLabel(addSetupNewText(caption), groupBox);
        member->setObjectName(QLatin1String(name));
        grid->addWidget(member, row, 0);
    };
    const auto edit = [&](QLineEdit *&member, const char *name, const char *tip, int row) {
        member = new QLineEdit(groupBox);
        member->setObjectName(QLatin1String(name));
        member->setToolTip(addSetupNewText(tip));
        grid->addWidget(member, row, 1);
    };
    label(label_6, "label_6", "Wheel diameter, mm", 0);
    label(label_7, "label_7", "Cart base, mm", 1);
    label_7->setToolTip(addSetupNewText("Base of the cart"));
    label(label_8, "label_8", "Shift of antenna, mm", 2);
    label(label_11, "label_11", "Last calibration", 3);
    edit(leD, "leD", "Diameter of  cart wheel", 0);
    edit(leBase, "leBase", "Cart base", 1);
    edit(leAntOfs, "leAntOfs", "Offset of antenna", 2);
    edit(leLastCalibration, "leLastCalibration", "Date and time of last calibration", 3);
    // Shows the date without letting it be edited, whether or not the unit is there.
    leLastCalibration->setEnabled(false);
    leLastCalibration->setReadOnly(true);
    column->addWidget(groupBox);

    groupBox_2 = new QGroupBox(addSetupNewText("General options"), contents);
    groupBox_2->setObjectName(QStringLiteral("groupBox_2"));
    auto *options = new QVBoxLayout(groupBox_2);
    options->setContentsMargins(options->contentsMargins().left(), 40, options->contentsMargins().right(),
                                options->contentsMargins().bottom());
    const auto check = [&](QCheckBox *&member, const char *name, const char *caption, const char *tip) {
        member = new QCheckBox(addSetupNewText(caption), groupBox_2);
        member->setObjectName(QLatin1String(name));
        member->setToolTip(addSetupNewText(tip));
        options->addWidget(member);
    };
    check(ckDebugLog, "ckDebugLog", "Writing debug messages", "Enabling write debug messages to a log file");
    check(ckInvertX, "ckInvertX", "Inversion of the X coordinate", "Change sign of X coordinate");
    check(ckInvertY, "ckInvertY", "Inversion of the Y coordinate", "Change sign of Y coordinate");
    column->addWidget(groupBox_2);

    const auto button = [&](QPushButton *&member, const char *name, const char *caption, const char *tip) {
        member = new QPushButton(addSetupNewText(caption), contents);
        member->setObjectName(QLatin1String(name));
        member->setToolTip(addSetupNewText(tip));
        // Stops these buttons from becoming the dialog's default when focused, so that Return does
        // not open a sub-dialog by accident.
        member->setAutoDefault(false);
        column->addWidget(member);
    };
    button(btSetIPAddress, "btSetIPAddress", "Antenna IP address setup", "Press to change an IP address of antenna");
    button(btCalibration, "btCalibration", "VOV calibration", "Press to start BTP calibration");
    button(btAbout, "btAbout", "About Trakmore", "Show information about program");

    // The row becomes part of the page's own column, so OK and Cancel follow the other controls
    // there; the stretch in front pushes them to the right.
    auto *okRow = new QHBoxLayout;
    okRow->addStretch(1);
    settingsform::addOkCancelButtons(this, okRow, "AddSetupFormNewBase", btOk, btCancel);
    column->addLayout(okRow);
    column->addStretch(1);
}

void AddSetupFormNew::loadGeometry()
{
    settingsform::loadCartGeometry(m_host, leD, leBase, leAntOfs, leLastCalibration);
}

// Without the unit the geometry fields are blank and disabled, and checking them could lock OK for
// good, so OK is enabled outright. Otherwise the three fields are checked together, whichever of
// them changed.
void AddSetupFormNew::fieldsChanged(const QString &)
{
    if (!odometerUnitPresent) {
        btOk->setEnabled(true);
        return;
    }
    btOk->setEnabled(settingsform::checkCartGeometry(leD, leBase, leAntOfs, kPointSize));
}

// Gets the presence flag along with the fields, since without the unit the geometry fields hold no
// loaded values. Runs on the accepted signal, so Cancel stores nothing.
void AddSetupFormNew::slotAccepted()
{
    settingsform::storeAdditionalSettings(m_host, ckDebugLog, ckInvertX, ckInvertY, odometerUnitPresent, leD, leBase, leAntOfs);
}

void AddSetupFormNew::setIPAddressSlot()
{
    IPSetupForm dialog(m_host, this);
    dialog.exec();
}

// The wizard needs a device test to talk to, so a null pointer ends the slot before it is
// dereferenced. The wizard's commands come back through setBTPCommandSlot.
void AddSetupFormNew::calibrationSlot()
{
    if (!deviceTest)
        return;
    // Whatever the wizard's result, the page shows what it left in the status table.
    if (runCalibrationWizard(m_host, *deviceTest, this, &AddSetupFormNew::setBTPCommandSlot))
        loadGeometry();
}

void AddSetupFormNew::aboutSlot()
{
    m_host.showAbout(this);
}

// Only records the command in deviceTest. A new command replaces one that has not been taken yet.
void AddSetupFormNew::setBTPCommandSlot(CDeviceTest::eBTPCommand command)
{
    if (deviceTest)
        deviceTest->pendingCommand = command;
}

// A public way in to the protected wheelEvent, so that another object can hand a wheel event to
// this form.
void AddSetupFormNew::processWheelEvent(QWheelEvent *event)
{
    wheelEvent(event);
}

// Turning the wheel works the cursor; the base class does not get the event from here.
void AddSetupFormNew::wheelEvent(QWheelEvent *event)
{
    cursor->wheel(event);
}

// The cursor has the first say. A key it does not take goes to the base class.
void AddSetupFormNew::keyPressEvent(QKeyEvent *event)
{
    if (!cursor->keyPress(event))
        ScrolledForm::keyPressEvent(event);
}

// Returning true stops the event before the watched widget gets it, so an arrow key the cursor
// takes does not also act on the focused control. The pointer is tested because it is null until
// the constructor has made the cursor.
bool AddSetupFormNew::eventFilter(QObject *watched, QEvent *event)
{
    if (cursor && cursor->filterArrow(event))
        return true;
    return ScrolledForm::eventFilter(watched, event);
}

// With susiInterface set, each resize moves the mouse pointer to half the screen's width and
// height, so 1024 by 768 gives 512, 384. The base class handles the resize first in either case.
void AddSetupFormNew::resizeEvent(QResizeEvent *event)
{
    ScrolledForm::resizeEvent(event);
    if (!m_host.settings()->susiInterface())
        return;
    if (const QScreen *screen = this->screen())
        QCursor::setPos(screen->geometry().width() / 2, screen->geometry().height() / 2);
}
