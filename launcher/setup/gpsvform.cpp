/*
 * Lets the user choose the GPS source, the external receiver's port and speed, and whether photo
 * marks are recorded and at what step. The constructor builds the widgets, fills them from the
 * settings and only then connects the signals, so loading triggers no slots. Arrow keys and wheel
 * either move a selection cursor or, while the step is edited, go through the same slots as "+"
 * and "-". Accepting first validates the step; the settings are written only after that check
 * passes.
 */
#include "gpsvform.h"

#include "devicetest.h"
#include "devicetesthost.h"
#include "scrolledform.h"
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
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <limits>

namespace K = SettingsKeys;

namespace {

QString gpsvText(const char *source)
{
    return QCoreApplication::translate("GPSVFormBase", source);
}

// The values index m_radios, and the first three are also the numbers stored as the GPS type.
// Reordering them would change the meaning of saved settings.
enum RadioIndex { GpsVov, GpsControlUnit, GpsExternal, VideoOff, Photo, RadioCount };

// Milliseconds between two runs of stateCheckTimerSlot().
constexpr int kStateCheckMs = 500;
constexpr int kPortCount = 20;
// Kept as text because the stored speed is looked up among these entries and saved in the same
// form.
constexpr const char *kSpeeds[] = {"2400", "4800", "9600", "19200", "38400", "57600", "115200", "230400", "460800", "921600"};
constexpr int kMinStep = 1;
// Limits typing only. accept() checks against the largest int, so a stored step of 2000000, put in
// by setText(), still passes.
constexpr int kMaxTypedStep = 1000000;

QRadioButton *gpsvRadio(const char *name, const char *label, const char *tip, QWidget *parent)
{
    auto *button = new QRadioButton(gpsvText(label), parent);
    button->setObjectName(QLatin1String(name));
    button->setToolTip(gpsvText(tip));
    return button;
}

} // namespace

GPSVForm::GPSVForm(DeviceTestHost &host, CDeviceTest *deviceTest, QWidget *parent, Qt::WindowFlags flags)
    : QDialog(parent, flags), m_host(host)
{
    // Comes first: everything below, the cursor included, uses the widgets it creates.
    buildForm();
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint);
    cursor = std::make_unique<paramdialog::ChoiceCursor>(this, m_radios, QList<QLineEdit *>{leFMSaveStep}, btOK, btCancel);
    // Going back from Ok the step is a stop even while photo marks are off.
    cursor->backIntoDisabledFields = true;
    stateCheckTimer = new QTimer(this);

    paramdialog::watchAllWidgets(this, this);
    paramdialog::claimCursorKeys(this);

    groupBox_1->setStyleSheet(paramdialog::groupBoxSheet());
    groupBox_2->setStyleSheet(paramdialog::groupBoxSheet());
    for (int n = 1; n <= kPortCount; ++n)
        cbExtGPSComPort->addItem(QStringLiteral("COM%1").arg(n));
    for (const char *speed : kSpeeds)
        cbExtGPSSpeed->addItem(QLatin1String(speed));

    SettingsFile *settings = m_host.settings();
    // For any other mode neither video button is checked, and slotAccepted() then leaves the
    // stored mode as it is.
    const int panorama = settings->panoramaMode();
    if (panorama == 2)
        rbPhoto->setChecked(true);
    else if (panorama == 0)
        rbVideoOff->setChecked(true);

    leFMSaveStep->setText(QString::number(settings->fmSaveStep()));
    // A step below 10 is a valid choice here: the default is 1 and "-" goes down to 1.
    leFMSaveStep->setValidator(new QIntValidator(kMinStep, kMaxTypedStep, leFMSaveStep));
    // rbPhotoToggled() is not connected yet, so the check above has not set the state of the step
    // controls.
    setStepEnabled(rbPhoto->isChecked());

    // The lowest bit of the mask decides whether the control unit can be chosen.
    rbGPSAntenna->setEnabled((deviceTest->buDevicesMask & 1) != 0);
    const int profile = settings->profile();
    rbGPSBTP->setVisible(profile == 5 || profile == 1);
    // Looks at the tenth character of the status text. Only "0" disables the button; a text that
    // is too short gives an empty string and leaves it enabled.
    rbGPSBTP->setEnabled(m_host.statusTable()->value(CDeviceTest::kDeviceFlagsId).mid(9, 1) != QLatin1String("0"));

    // The numbers are those of RadioIndex. A disabled or hidden button can still be checked, so a
    // stored source that is not selectable now is kept on accepting. An unknown number checks
    // nothing.
    switch (settings->gpsType()) {
    case 0: rbGPSBTP->setChecked(true); break;
    case 1: rbGPSAntenna->setChecked(true); break;
    case 2: rbGPSExternal->setChecked(true); break;
    default: break;
    }

    // Whole-text matching keeps "COM1" from finding "COM10". A name that is not in the list leaves
    // the first entry current.
    const Qt::MatchFlags exact = Qt::MatchExactly | Qt::MatchCaseSensitive;
    if (const int port = cbExtGPSComPort->findText(settings->extGpsPortName(), exact); port >= 0)
        cbExtGPSComPort->setCurrentIndex(port);
    if (const int speed = cbExtGPSSpeed->findText(settings->extGpsSpeed(), exact); speed >= 0)
        cbExtGPSSpeed->setCurrentIndex(speed);
    // Sets the state at opening; later changes of the source are picked up by the timer slot.
    cbExtGPSComPort->setEnabled(rbGPSExternal->isChecked());
    cbExtGPSSpeed->setEnabled(rbGPSExternal->isChecked());

    connect(this, &QDialog::accepted, this, &GPSVForm::slotAccepted);
    connect(rbPhoto, &QRadioButton::toggled, this, &GPSVForm::rbPhotoToggled);
    connect(btUp, &QPushButton::clicked, this, &GPSVForm::btUpClicked);
    connect(btDown, &QPushButton::clicked, this, &GPSVForm::btDownClicked);
    connect(stateCheckTimer, &QTimer::timeout, this, &GPSVForm::stateCheckTimerSlot);
    // Any edit takes away the mark that accept() put on a bad step.
    connect(leFMSaveStep, &QLineEdit::textChanged, this, [this] { paramdialog::markInvalid(leFMSaveStep, false); });
    stateCheckTimer->start(kStateCheckMs);

    fitToScreen();
}

// The timer is also a child of the dialog; deleting it here detaches it from its parent, so it is
// not deleted twice.
GPSVForm::~GPSVForm()
{
    delete stateCheckTimer;
}

// Creates widgets and layout only and reads no settings. The two group boxes are separate parents,
// which gives the GPS source and the video mode independent exclusive choices.
void GPSVForm::buildForm()
{
    setObjectName(QStringLiteral("GPSVFormBase"));
    setWindowTitle(gpsvText("The choice of GPS and video parameters"));
    QFont font = this->font();
    font.setPointSize(20);
    setFont(font);
    resize(967, 557);
    setMaximumSize(16777215, 16777210);

    auto *top = new QVBoxLayout(this);
    groupBox_1 = new QGroupBox(gpsvText("GPS type"), this);
    groupBox_1->setObjectName(QStringLiteral("groupBox_1"));
    auto *gpsLayout = new QGridLayout(groupBox_1);
    rbGPSBTP = gpsvRadio("rbGPSBTP", "VOV", "Use GPS data from VOV", groupBox_1);
    rbGPSAntenna = gpsvRadio("rbGPSAntenna", "Control unit", "Use GPS data from control unit of antenna", groupBox_1);
    rbGPSExternal = gpsvRadio("rbGPSExternal", "External", "Use GPS data from external GPS receiver", groupBox_1);
    cbExtGPSComPort = new QComboBox(groupBox_1);
    cbExtGPSComPort->setObjectName(QStringLiteral("cbExtGPSComPort"));
    cbExtGPSSpeed = new QComboBox(groupBox_1);
    cbExtGPSSpeed->setObjectName(QStringLiteral("cbExtGPSSpeed"));
    gpsLayout->addWidget(rbGPSBTP, 0, 0);
    gpsLayout->addWidget(rbGPSAntenna, 1, 0);
    gpsLayout->addWidget(rbGPSExternal, 2, 0);
    gpsLayout->addWidget(cbExtGPSComPort, 2, 1);
    gpsLayout->addWidget(cbExtGPSSpeed, 2, 2);
    gpsLayout->setColumnStretch(3, 1);
    top->addWidget(groupBox_1);

    groupBox_2 = new QGroupBox(gpsvText("Video mode"), this);
    groupBox_2->setObjectName(QStringLiteral("groupBox_2"));
    auto *videoLayout = new QGridLayout(groupBox_2);
    rbVideoOff = gpsvRadio("rbVideoOff", "Disabled", "Video recording disabled", groupBox_2);
    rbPhoto = gpsvRadio("rbPhoto", "Photomark, storage step, m", "Photo marks recording mode", groupBox_2);
    leFMSaveStep = new QLineEdit(groupBox_2);
    leFMSaveStep->setObjectName(QStringLiteral("leFMSaveStep"));
    leFMSaveStep->setToolTip(gpsvText("Step for the photolabels saving"));
    btUp = new QPushButton(QStringLiteral("+"), groupBox_2);
    btUp->setObjectName(QStringLiteral("btUp"));
    // Keeps Enter from pressing this button in place of serving the cursor.
    btUp->setAutoDefault(false);
    btDown = new QPushButton(QStringLiteral("-"), groupBox_2);
    btDown->setObjectName(QStringLiteral("btDown"));
    btDown->setAutoDefault(false);
    videoLayout->addWidget(rbVideoOff, 0, 0);
    videoLayout->addWidget(rbPhoto, 1, 0);
    videoLayout->addWidget(leFMSaveStep, 1, 1);
    videoLayout->addWidget(btDown, 1, 2);
    videoLayout->addWidget(btUp, 1, 3);
    videoLayout->setColumnStretch(4, 1);
    top->addWidget(groupBox_2);
    top->addStretch();

    paramdialog::addOkCancel(this, top, "GPSVFormBase", btOK, btCancel);

    // Must follow the order of RadioIndex, which slotAccepted() uses as index. It is also the
    // order of the cursor's stops.
    m_radios = {rbGPSBTP, rbGPSAntenna, rbGPSExternal, rbVideoOff, rbPhoto};
}

// Above 90% of the screen height the dialog shrinks to 88% and moves to the top: 557 on a 600 high
// screen exceeds 540 and becomes 528. On a 768 high screen it keeps its size and is centred at
// 105. Without a screen nothing changes.
void GPSVForm::fitToScreen()
{
    const QScreen *screen = this->screen();
    if (!screen)
        return;
    const QSize area = screen->geometry().size();
    if (height() > 0.9 * area.height()) {
        resize(width(), int(0.88 * area.height()));
        move((area.width() - width()) / 2, 2);
    } else {
        move((area.width() - width()) / 2, (area.height() - height()) / 2);
    }
}

void GPSVForm::resizeEvent(QResizeEvent *event)
{
    if (m_host.settings()->susiInterface())
        paramdialog::movePointerTo(groupBox_1);
    QDialog::resizeEvent(event);
}

// Field and buttons switch together, so the step cannot be changed by "+" or "-" while photo marks
// are off.
void GPSVForm::setStepEnabled(bool enabled)
{
    leFMSaveStep->setEnabled(enabled);
    btUp->setEnabled(enabled);
    btDown->setEnabled(enabled);
}

// Derives the enabled state from the radio buttons on every tick. For the port and speed lists
// this is the only update after opening, so they follow a change of source within about half a
// second.
void GPSVForm::stateCheckTimerSlot()
{
    leFMSaveStep->setEnabled(rbPhoto->isChecked());
    cbExtGPSComPort->setEnabled(rbGPSExternal->isChecked());
    cbExtGPSSpeed->setEnabled(rbGPSExternal->isChecked());
}

void GPSVForm::rbPhotoToggled(bool on)
{
    setStepEnabled(on);
}

// Arrow keys and wheel call this slot and its counterpart too, so every way of stepping moves by 1
// with the same lower limit.
void GPSVForm::btUpClicked(bool)
{
    paramdialog::stepNumberField(leFMSaveStep, true, 1, kMinStep);
}

void GPSVForm::btDownClicked(bool)
{
    paramdialog::stepNumberField(leFMSaveStep, false, 1, kMinStep);
}

// On a bad step, such as 0 or an empty field, it returns without calling the base class: accepted
// is not emitted, nothing is stored and the dialog stays open with the field focused. The step is
// checked even while photo marks are off, because it is saved in that case too.
void GPSVForm::accept()
{
    if (!paramdialog::isWholeNumberIn(leFMSaveStep->text(), kMinStep, std::numeric_limits<int>::max())) {
        paramdialog::markInvalid(leFMSaveStep, true);
        leFMSaveStep->setFocus();
        return;
    }
    QDialog::accept();
}

void GPSVForm::slotAccepted()
{
    SettingsFile *settings = m_host.settings();
    if (rbPhoto->isChecked())
        settings->setValue(settings->keyPrefix(QLatin1String(K::PanoramaMode)), QStringLiteral("2"));
    else if (rbVideoOff->isChecked())
        settings->setValue(settings->keyPrefix(QLatin1String(K::PanoramaMode)), QStringLiteral("0"));
    settings->setValue(settings->keyPrefix(QLatin1String(K::FMSaveStep)), leFMSaveStep->text());
    // The enum value is both the button's index and the number written; the buttons exclude each
    // other, so at most one is stored.
    for (int type : {GpsVov, GpsControlUnit, GpsExternal})
        if (m_radios[type]->isChecked())
            settings->setValue(settings->keyPrefix(QLatin1String(K::GPSType)), QString::number(type));
    // These two keys are written without keyPrefix(), unlike the settings above, and are saved
    // whichever source is checked.
    settings->setValue(QLatin1String(K::ExtGPSPortName), cbExtGPSComPort->currentText());
    settings->setValue(QLatin1String(K::ExtGPSSpeed), cbExtGPSSpeed->currentText());
    // The dialog has already closed here, so a failure goes to the log only.
    if (!settings->save())
        m_host.writeErrorLog(QStringLiteral("Cannot save the settings [GPSVForm]"));
}

// --- the selection cursor ------------------------------------------------------------------

bool GPSVForm::eventFilter(QObject *watched, QEvent *event)
{
    // Children added while the form is being built pass through here before the cursor exists.
    if (cursor && paramdialog::fieldCursorArrow(event, *cursor, editing, [this] { btUpClicked(false); },
                                      [this] { btDownClicked(false); }))
        return true;
    return QDialog::eventFilter(watched, event);
}

// The cursor helper sees each key first; what it does not take gets the usual dialog handling.
void GPSVForm::keyPressEvent(QKeyEvent *event)
{
    if (!paramdialog::fieldCursorKey(this, *cursor, leFMSaveStep, editing, event))
        QDialog::keyPressEvent(event);
}

void GPSVForm::wheelEvent(QWheelEvent *event)
{
    if (editing) {
        // A turn without a vertical part must leave before "Photomark" is checked, or it would
        // change the video mode without changing the step.
        const int delta = event->angleDelta().y();
        if (delta == 0)
            return;
        // Turning the wheel on the step means photo marks: the step is of no use otherwise.
        rbPhoto->setChecked(true);
        if (delta > 0)
            btUpClicked(false);
        else
            btDownClicked(false);
        return;
    }
    // While the step is not being edited, a completed notch moves the selection by one call in the
    // direction of the turn.
    bool forward = false;
    if (paramdialog::wheelNotch(event, forward))
        cursor->moveSelection(forward);
}

void GPSVForm::processWheelEvent(QWheelEvent *event)
{
    wheelEvent(event);
}

void GPSVForm::processKeyPress(QKeyEvent *event)
{
    keyPressEvent(event);
}
