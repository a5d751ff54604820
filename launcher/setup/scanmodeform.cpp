/*
 * Lets the user pick one of three recording modes and, for recording by movement, a step length,
 * then writes them to the settings. The check state of rbWriteByDistance governs the step field
 * and its two buttons through setStepEnabled(), and ChoiceCursor reads that enabled state to
 * decide whether the field is a stop. The key, wheel and arrow handlers share stepEditing: while
 * it is set, turns and arrows change the number instead of moving the cursor. accept() holds back
 * a bad step before the accepted signal can reach slotAccepted().
 */
#include "scanmodeform.h"

#include "devicetesthost.h"
#include "pointsnumform.h"
#include "settingsfile.h"
#include "settingskeys.h"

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
#include <QVBoxLayout>
#include <QWheelEvent>

namespace K = SettingsKeys;

namespace {

QString scanModeText(const char *source, const char *comment = nullptr)
{
    return QCoreApplication::translate("ScanModeFormBase", source, comment);
}

QRadioButton *scanModeRadio(const char *name, const char *label, const char *tip, QWidget *parent)
{
    auto *button = new QRadioButton(scanModeText(label), parent);
    button->setObjectName(QLatin1String(name));
    button->setToolTip(scanModeText(tip));
    return button;
}

} // namespace

ScanModeForm::ScanModeForm(DeviceTestHost &host, QWidget *parent, Qt::WindowFlags flags)
    : QDialog(parent, flags), m_host(host)
{
    setObjectName(QStringLiteral("ScanModeFormBase"));
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint);
    setWindowTitle(scanModeText("The choice of recording mode", "Dialog caption"));
    QFont font = this->font();
    font.setPointSize(20);
    setFont(font);
    resize(842, 474);

    auto *top = new QVBoxLayout(this);
    groupBox = new QGroupBox(scanModeText("Scan mode"), this);
    groupBox->setObjectName(QStringLiteral("groupBox"));
    auto *grid = new QGridLayout(groupBox);
    rbWriteByTime = scanModeRadio("rbWriteByTime", "Continuous", "Continuous recording mode", groupBox);
    rbWriteBySteps = scanModeRadio("rbWriteBySteps", "By step", "Recording mode by manual steps", groupBox);
    rbWriteByDistance = scanModeRadio("rbWriteByDistance", "By move", "Recording mode by movement with specified step", groupBox);
    grid->addWidget(rbWriteByTime, 0, 0);
    grid->addWidget(rbWriteBySteps, 1, 0);
    grid->addWidget(rbWriteByDistance, 2, 0);
    auto *stepRow = new QHBoxLayout;
    stepRow->addSpacing(100);
    label = new QLabel(scanModeText("Step, mm"), groupBox);
    leSaveStep = new QLineEdit(groupBox);
    leSaveStep->setObjectName(QStringLiteral("leSaveStep"));
    leSaveStep->setToolTip(scanModeText("Step movement for recording/visualization trace"));
    btUp = new QPushButton(QStringLiteral("+"), groupBox);
    btUp->setObjectName(QStringLiteral("btUp"));
    // An auto-default button takes over as the dialog's default while it has focus, which would
    // draw Return away from Ok.
    btUp->setAutoDefault(false);
    btDown = new QPushButton(QStringLiteral("-"), groupBox);
    btDown->setObjectName(QStringLiteral("btDown"));
    btDown->setAutoDefault(false);
    for (QWidget *w : {static_cast<QWidget *>(label), static_cast<QWidget *>(leSaveStep), static_cast<QWidget *>(btUp),
                       static_cast<QWidget *>(btDown)})
        stepRow->addWidget(w);
    grid->addLayout(stepRow, 3, 0);
    top->addWidget(groupBox);
    paramdialog::addOkCancel(this, top, "ScanModeFormBase", btOK, btCancel);

    // Has to follow the creation of the child widgets, because the filter goes to those that exist
    // at this moment.
    paramdialog::watchAllWidgets(this, this);
    paramdialog::claimCursorKeys(this);
    groupBox->setStyleSheet(paramdialog::groupBoxSheet());
    // The validator guides typing but lets unfinished input such as "5" stand and does not
    // restrict setText(), so accept() has to test the text again.
    leSaveStep->setValidator(new QIntValidator(kMinStep, kMaxStep, leSaveStep));
    SettingsFile *settings = m_host.settings();
    leSaveStep->setText(settings->value(settings->keyPrefix(QLatin1String(K::SaveStep)), QStringLiteral("10")));

    const int profile = settings->profile();
    // Either of the two, hidden or disabled, makes the cursor pass over the button as it moves.
    if (profile == 1 || profile == 3) {
        rbWriteBySteps->setVisible(false);
        rbWriteBySteps->setEnabled(false);
    }
    connect(rbWriteByDistance, &QRadioButton::toggled, this, &ScanModeForm::rbWriteByDistanceToggled);
    switch (settings->writeMode()) {
    case 0: rbWriteByTime->setChecked(true); break;
    case 1: rbWriteByDistance->setChecked(true); break;
    case 2: rbWriteBySteps->setChecked(true); break;
    // Another mode number checks nothing, and slotAccepted() then leaves the stored mode alone
    // unless the user picks one.
    default: break;
    }
    // Needed although the toggled signal is connected: with stored mode 0 or 2 this button does
    // not change, sends no signal, and the step field would stay enabled.
    setStepEnabled(rbWriteByDistance->isChecked());
    connect(this, &QDialog::accepted, this, &ScanModeForm::slotAccepted);
    connect(btUp, &QPushButton::clicked, this, &ScanModeForm::btUpClicked);
    connect(btDown, &QPushButton::clicked, this, &ScanModeForm::btDownClicked);
    // An edit takes the yellow mark off again; the new text is judged at the next accept().
    connect(leSaveStep, &QLineEdit::textChanged, this, [this] { paramdialog::markInvalid(leSaveStep, false); });
    rbWriteByDistance->setEnabled(settings->dispSensorTypeEx() != 0);

    // The list order is the order of the stops and matches the rows on screen, not the stored mode
    // numbers.
    cursor = std::make_unique<paramdialog::ChoiceCursor>(
        this, QList<QRadioButton *>{rbWriteByTime, rbWriteBySteps, rbWriteByDistance}, QList<QLineEdit *>{leSaveStep}, btOK,
        btCancel);
    paramdialog::centreOnScreen(this);
}

ScanModeForm::~ScanModeForm() = default;

void ScanModeForm::setStepEnabled(bool on)
{
    leSaveStep->setEnabled(on);
    btUp->setEnabled(on);
    btDown->setEnabled(on);
}

void ScanModeForm::rbWriteByDistanceToggled(bool on)
{
    setStepEnabled(on);
}

// Also called directly by the wheel and arrow handlers while the step is edited. Nothing stops it
// at the top: 1000000 becomes 1000010, which accept() refuses while "By move" is checked.
void ScanModeForm::btUpClicked(bool)
{
    paramdialog::stepNumberField(leSaveStep, true, 10, kMinStep);
}

// The minimum blocks a step rather than clamping it: 25 goes to 15, and 15 stays at 15, since 5
// would be below 10.
void ScanModeForm::btDownClicked(bool)
{
    paramdialog::stepNumberField(leSaveStep, false, 10, kMinStep);
}

// Both the Ok button and the cursor's Ok stop come through this override. Returning without
// QDialog::accept() means no accepted signal is sent, so nothing is stored.
void ScanModeForm::accept()
{
    if (rbWriteByDistance->isChecked() && !paramdialog::isWholeNumberIn(leSaveStep->text(), kMinStep, kMaxStep)) {
        paramdialog::markInvalid(leSaveStep, true);
        leSaveStep->setFocus();
        return;
    }
    QDialog::accept();
}

void ScanModeForm::slotAccepted()
{
    SettingsFile *settings = m_host.settings();
    // Tested again because accept() lets any text through when "By move" is not checked.
    if (paramdialog::isWholeNumberIn(leSaveStep->text(), kMinStep, kMaxStep))
        settings->setValue(settings->keyPrefix(QLatin1String(K::SaveStep)), leSaveStep->text());
    // The numbers do not follow the rows on screen: by move is 1 and by step is 2. They must agree
    // with the switch in the constructor.
    const QString mode = rbWriteByTime->isChecked()       ? QStringLiteral("0")
                         : rbWriteByDistance->isChecked() ? QStringLiteral("1")
                         : rbWriteBySteps->isChecked()    ? QStringLiteral("2")
                                                          : QString();
    if (!mode.isEmpty())
        settings->setValue(settings->keyPrefix(QLatin1String(K::WriteMode)), mode);
    if (!settings->save())
        m_host.writeErrorLog(QStringLiteral("Cannot save the settings [ScanModeForm]"));
}

// Sees a press before the watched child does, so the line edit and the radio buttons do not act on
// the arrows themselves.
bool ScanModeForm::eventFilter(QObject *watched, QEvent *event)
{
    // Children added while the form is being built pass through here before the cursor exists.
    if (cursor && paramdialog::fieldCursorArrow(event, *cursor, stepEditing, [this] { btUpClicked(false); },
                                      [this] { btDownClicked(false); }))
        return true;
    return QDialog::eventFilter(watched, event);
}

void ScanModeForm::keyPressEvent(QKeyEvent *event)
{
    if (m_host.settings()->susiInterface())
        m_host.writeDebugLog(QStringLiteral("ScanModeForm key event"), 0);
    // Escape with no cursor shown comes back unhandled, and QDialog then closes the form as Cancel
    // would.
    if (!paramdialog::fieldCursorKey(this, *cursor, leSaveStep, stepEditing, event))
        QDialog::keyPressEvent(event);
}

void ScanModeForm::wheelEvent(QWheelEvent *event)
{
    if (m_host.settings()->susiInterface())
        m_host.writeDebugLog(QStringLiteral("Scan mode wheel event"), 0);
    // While the step is edited, even a turn too small for wheelNotch() counts, and one event
    // changes the value by 10 whatever its size. A turn away from the user raises the number,
    // whereas for the cursor it means backward.
    if (stepEditing) {
        const int delta = event->angleDelta().y();
        if (delta > 0)
            btUpClicked(false);
        else if (delta < 0)
            btDownClicked(false);
        return;
    }
    bool forward = false;
    if (paramdialog::wheelNotch(event, forward))
        cursor->moveSelection(forward);
}

void ScanModeForm::processWheelEvent(QWheelEvent *event)
{
    wheelEvent(event);
}

void ScanModeForm::processKeyPress(QKeyEvent *event)
{
    keyPressEvent(event);
}
