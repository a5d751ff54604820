/*
 * Lets the user pick a permittivity in one of two dialogs, either from fixed choices or as a
 * manual value. Both keep the working number in the core's epsilon; radio buttons, step buttons,
 * digit keys and wheel all change that number, and the field only displays it. Each constructor
 * builds the manual row, then Ok and Cancel, and only then calls finish(), which loads the stored
 * value and creates the cursor over those widgets. Nothing reaches the settings until the dialog's
 * accepted signal runs store().
 */
#include "epsilonform.h"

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
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>
#include <QWheelEvent>

namespace {

// Used by the "+" and "-" buttons, the arrow keys and the wheel. Typing gives whole numbers only,
// so stepping is how a manual value gets its half.
constexpr double kStep = 0.5;
// The range a typed number must fall in; typeKey() drops a key that would leave it.
constexpr int kMinTyped = 1;
constexpr int kMaxTyped = 81;

// Six significant digits without trailing zeros: 7.0 gives "7" and 4.5 gives "4.5". The field and
// the settings file get the same text.
QString number(double value)
{
    return QString::number(value, 'g', 6);
}

QRadioButton *radio(const char *context, const char *name, const char *label, QWidget *parent)
{
    auto *button = new QRadioButton(QCoreApplication::translate(context, label), parent);
    button->setObjectName(QLatin1String(name));
    return button;
}

// The context serves as both object name and translation context. setWindowFlags() replaces the
// flags the constructor was given.
void setUpDialog(QDialog *dialog, const char *context, int width, int height)
{
    dialog->setObjectName(QLatin1String(context));
    dialog->setWindowFlags(Qt::Dialog | Qt::WindowTitleHint);
    dialog->setWindowTitle(QCoreApplication::translate(context, "The choice of epsilon", "Dialog caption"));
    QFont font = dialog->font();
    font.setPointSize(20);
    dialog->setFont(font);
    dialog->resize(width, height);
}

// The value stays text because it travels in the button's status tip and is parsed when needed.
struct Medium
{
    const char *name;
    const char *label;
    const char *value;
};

// Left column top to bottom, then the right one.
constexpr Medium kMedia[] = {
    {"radioButton", "Open air", "1"},           {"radioButton_2", "Dry sand", "5"},
    {"radioButton_3", "Wet sand", "11"},        {"radioButton_4", "Frozen sand", "4.5"},
    {"radioButton_7", "Dry clay loam", "4.5"},  {"radioButton_5", "Wet clay loam", "7"},
    {"radioButton_8", "Frozen clay loam", "16"}, {"radioButton_10", "Limestone", "8"},
    {"radioButton_9", "Mineral coal", "5"},     {"radioButton_13", "Wet peat", "65"},
    {"radioButton_11", "Dry snow", "1.5"},      {"radioButton_14", "Wet snow", "5"},
    {"radioButton_6", "Fresh water ice", "3.5"}, {"radioButton_12", "Water", "81"},
};
// Entries 0 to 6 go left, so "Frozen clay loam" ends that column and "Limestone" starts the right
// one.
constexpr int kLeftColumn = 7;

} // namespace

// --- what both dialogs share ------------------------------------------------------------------

EpsilonDialogCore::EpsilonDialogCore(QDialog *dialog, DeviceTestHost &host)
    : dialog(dialog), host(host)
{
}

// The parent must be the one holding the other choices: Qt makes radio buttons exclusive among
// siblings, and that is what unchecks a medium when "Manual" is checked. Call this before
// finish(), which uses the field.
void EpsilonDialogCore::buildManualRow(QBoxLayout *row, QWidget *parent, const char *context)
{
    rbManual = radio(context, "rbManual", "Manual", parent);
    leEpsilon = new QLineEdit(parent);
    leEpsilon->setObjectName(QStringLiteral("leEpsilon"));
    // The field takes no typing itself; typeKey() changes the text and epsilon together, so they
    // cannot drift apart through direct edits.
    leEpsilon->setReadOnly(true);
    // setText() bypasses a validator, so a fraction such as 4.5 can still be shown.
    leEpsilon->setValidator(new QIntValidator(kMinTyped, kMaxTyped, leEpsilon));
    btUp = new QPushButton(QStringLiteral("+"), parent);
    btUp->setObjectName(QStringLiteral("btUp"));
    // An auto-default button would answer Enter in a dialog, and Enter is needed for the cursor.
    btUp->setAutoDefault(false);
    btDown = new QPushButton(QStringLiteral("-"), parent);
    btDown->setObjectName(QStringLiteral("btDown"));
    btDown->setAutoDefault(false);
    row->addWidget(rbManual);
    row->addWidget(leEpsilon);
    row->addWidget(btUp);
    row->addWidget(btDown);
}

// Needs the manual row and both dialog buttons in place, since their pointers go into the cursor.
// The caller checks the matching radio button afterwards, once epsilon has been loaded.
void EpsilonDialogCore::finish(const QList<QRadioButton *> &choices)
{
    paramdialog::watchAllWidgets(dialog, dialog);
    paramdialog::claimCursorKeys(dialog);
    epsilon = host.settings()->epsilon();
    showValue();
    cursor = std::make_unique<paramdialog::ChoiceCursor>(dialog, choices, QList<QLineEdit *>{leEpsilon}, btOK, btCancel);
}

void EpsilonDialogCore::showValue()
{
    leEpsilon->setText(number(epsilon));
}

void EpsilonDialogCore::stepUp()
{
    epsilon += kStep;
    showValue();
}

// The floor is applied after the step: 1.5 goes to 1, and another step gives 0.5, which is put
// back to 1.
void EpsilonDialogCore::stepDown()
{
    epsilon -= kStep;
    if (epsilon < 1)
        epsilon = 1;
    showValue();
}

// Treats the shown text as the start of the number, so with "1" in the field the key 6 makes 16.
// Checking "Manual" first does not disturb the value, because the slots of the other choices
// ignore being unchecked.
void EpsilonDialogCore::typeKey(int key)
{
    rbManual->setChecked(true);
    QString typed = leEpsilon->text();
    if (key == Qt::Key_Backspace)
        typed.chop(1);
    else
        typed += QChar(QLatin1Char(char('0' + (key - Qt::Key_0))));
    if (typed.isEmpty()) {
        // The field goes blank but epsilon becomes 1, so accepting now stores a valid number
        // instead of an empty text.
        leEpsilon->setText(QString());
        epsilon = 1;
        return;
    }
    const double read = SettingsFile::toDouble(typed);
    // The fraction is cut: with 4.5 shown, the key 5 makes 4.55, which becomes 4.
    const int value = int(read);
    // Otherwise both text and value stay as they were: with 16 shown, the key 5 would make 165 and
    // is dropped.
    if (value >= kMinTyped && value <= kMaxTyped) {
        epsilon = value;
        leEpsilon->setText(number(value));
    }
}

// Runs from the accepted signal, when the dialog has already closed, so a failed save can only be
// logged.
void EpsilonDialogCore::store()
{
    SettingsFile *settings = host.settings();
    settings->setValue(settings->keyPrefix(QLatin1String(SettingsKeys::Epsilon)), number(epsilon));
    if (!settings->save())
        host.writeErrorLog(QStringLiteral("Cannot save the settings [EpsilonForm]"));
}

bool EpsilonDialogCore::handleArrow(QEvent *event)
{
    // The cursor is null until the end of finish(), and events can be filtered before that.
    return cursor && paramdialog::fieldCursorArrow(event, *cursor, editing, [this] { stepUp(); }, [this] { stepDown(); });
}

void EpsilonDialogCore::handleWheel(QWheelEvent *event)
{
    if (editing) {
        // Moves the choice to "Manual" so that no fixed medium stays checked beside a stepped
        // value. Stepping continues from the current number: 4 from "Dry" becomes 4.5.
        rbManual->setChecked(true);
        const int delta = event->angleDelta().y();
        if (delta > 0)
            stepUp();
        else if (delta < 0)
            stepDown();
        return;
    }
    // Outside editing the wheel moves the selection, and only when wheelNotch() reports a notch.
    bool forward = false;
    if (paramdialog::wheelNotch(event, forward))
        cursor->moveSelection(forward);
}

// Digits and Backspace are taken before the cursor sees them, so they work wherever the selection
// is. With Shift held they go to the cursor helper instead. False tells the caller to pass the key
// to its base class.
bool EpsilonDialogCore::handleKey(QKeyEvent *event)
{
    const int key = event->key();
    const bool digit = (key >= Qt::Key_1 && key <= Qt::Key_9) || key == Qt::Key_Backspace;
    if (digit && !(event->modifiers() & Qt::ShiftModifier)) {
        typeKey(key);
        return true;
    }
    return paramdialog::fieldCursorKey(dialog, *cursor, leEpsilon, editing, event);
}

// --- EpsilonForm ------------------------------------------------------------------------------

EpsilonForm::EpsilonForm(DeviceTestHost &host, QWidget *parent, Qt::WindowFlags flags)
    : QDialog(parent, flags), core(this, host)
{
    constexpr char context[] = "EpsilonFormBase";
    setUpDialog(this, context, 667, 372);
    auto *top = new QVBoxLayout(this);
    groupBox = new QGroupBox(this);
    groupBox->setObjectName(QStringLiteral("groupBox"));
    auto *grid = new QGridLayout(groupBox);
    rbDry = radio(context, "rbDry", "Dry", groupBox);
    rbWet = radio(context, "rbWet", "Wet", groupBox);
    grid->addWidget(rbDry, 0, 0);
    grid->addWidget(rbWet, 1, 0);
    auto *manual = new QHBoxLayout;
    core.buildManualRow(manual, groupBox, context);
    grid->addLayout(manual, 2, 0);
    top->addWidget(groupBox);
    paramdialog::addOkCancel(this, top, context, core.btOK, core.btCancel);
    groupBox->setStyleSheet(paramdialog::groupBoxSheet());
    core.finish({rbDry, rbWet, core.rbManual});

    // Connected before the starting choice is checked below, so that setChecked() already runs the
    // slots.
    connect(this, &QDialog::accepted, this, &EpsilonForm::slotAccepted);
    connect(core.btUp, &QPushButton::clicked, this, &EpsilonForm::btUpClicked);
    connect(core.btDown, &QPushButton::clicked, this, &EpsilonForm::btDownClicked);
    connect(core.rbManual, &QRadioButton::toggled, this, &EpsilonForm::rbManualToggled);
    connect(rbDry, &QRadioButton::toggled, this, &EpsilonForm::rbDryClickedSlot);
    connect(rbWet, &QRadioButton::toggled, this, &EpsilonForm::rbWetClickedSlot);

    // 4 and 16 are exact in a double, so plain comparison works; any other stored value, 4.5 for
    // instance, opens as "Manual".
    if (core.epsilon == 4)
        rbDry->setChecked(true);
    else if (core.epsilon == 16)
        rbWet->setChecked(true);
    else
        core.rbManual->setChecked(true);
    // Called directly because toggled is not emitted when "Manual" simply stays unchecked, and the
    // row would remain enabled.
    rbManualToggled(core.rbManual->isChecked());
    paramdialog::centreOnScreen(this);
}

EpsilonForm::~EpsilonForm() = default;

void EpsilonForm::slotAccepted() { core.store(); }
void EpsilonForm::btUpClicked(bool) { core.stepUp(); }
void EpsilonForm::btDownClicked(bool) { core.stepDown(); }

// toggled also fires on unchecking; acting on that would put 4 back while another choice takes
// over.
void EpsilonForm::rbDryClickedSlot(bool checked)
{
    if (checked) {
        core.epsilon = 4;
        core.showValue();
    }
}

void EpsilonForm::rbWetClickedSlot(bool checked)
{
    if (checked) {
        core.epsilon = 16;
        core.showValue();
    }
}

// Leaves epsilon alone, so manual stepping starts from the value of the previous choice.
void EpsilonForm::rbManualToggled(bool on)
{
    core.btUp->setEnabled(on);
    core.btDown->setEnabled(on);
    core.leEpsilon->setEnabled(on);
}

bool EpsilonForm::eventFilter(QObject *watched, QEvent *event)
{
    if (core.handleArrow(event))
        return true;
    return QDialog::eventFilter(watched, event);
}

void EpsilonForm::wheelEvent(QWheelEvent *event) { core.handleWheel(event); }

void EpsilonForm::keyPressEvent(QKeyEvent *event)
{
    if (!core.handleKey(event))
        QDialog::keyPressEvent(event);
}

void EpsilonForm::processWheelEvent(QWheelEvent *event) { wheelEvent(event); }
void EpsilonForm::processKeyPress(QKeyEvent *event) { keyPressEvent(event); }

// --- EpsilonTableForm -------------------------------------------------------------------------

EpsilonTableForm::EpsilonTableForm(DeviceTestHost &host, QWidget *parent, Qt::WindowFlags flags)
    : ScrolledForm(parent, flags), core(this, host)
{
    constexpr char context[] = "EpsilonTableFormBase";
    setUpDialog(this, context, 863, 676);
    auto *top = new QVBoxLayout(this);
    groupBox = new QGroupBox(this);
    groupBox->setObjectName(QStringLiteral("groupBox"));
    auto *boxLayout = new QVBoxLayout(groupBox);
    scrollArea = new QScrollArea(groupBox);
    scrollArea->setObjectName(QStringLiteral("scrollArea"));
    scrollArea->setWidgetResizable(true);
    auto *contents = new QWidget;
    contents->setObjectName(QStringLiteral("scrollAreaWidgetContents"));
    auto *grid = new QGridLayout(contents);
    auto *left = new QVBoxLayout;
    auto *right = new QVBoxLayout;
    for (int i = 0; i < int(std::size(kMedia)); ++i) {
        QRadioButton *medium = radio(context, kMedia[i].name, kMedia[i].label, contents);
        // Read back by the constructor and rbClickedSlot(), so it must stay a plain, untranslated
        // number.
        medium->setStatusTip(QLatin1String(kMedia[i].value));
        (i < kLeftColumn ? left : right)->addWidget(medium);
        media << medium;
    }
    grid->addLayout(left, 0, 0);
    grid->addLayout(right, 0, 1);
    auto *manual = new QHBoxLayout;
    core.buildManualRow(manual, contents, context);
    grid->addLayout(manual, 1, 0, 1, 2);
    scrollArea->setWidget(contents);
    boxLayout->addWidget(scrollArea);
    top->addWidget(groupBox);
    paramdialog::addOkCancel(this, top, context, core.btOK, core.btCancel);
    groupBox->setStyleSheet(paramdialog::groupBoxSheet());
    // "Manual" is added to a copy: the loops over media parse every status tip, and this button
    // has none.
    core.finish(QList<QRadioButton *>(media) << core.rbManual);
    // Only possible after finish(), which creates the cursor.
    core.cursor->scrollArea = scrollArea;
    scrollArea->viewport()->installEventFilter(this);
    scrollArea->verticalScrollBar()->installEventFilter(this);

    connect(this, &QDialog::accepted, this, &EpsilonTableForm::slotAccepted);
    connect(core.btUp, &QPushButton::clicked, this, &EpsilonTableForm::btUpClicked);
    connect(core.btDown, &QPushButton::clicked, this, &EpsilonTableForm::btDownClicked);
    connect(core.rbManual, &QRadioButton::toggled, this, &EpsilonTableForm::rbManualToggled);
    // clicked, unlike toggled, is not emitted by setChecked(), so checking the stored medium below
    // does not write epsilon. Code that checks a medium must call the slot itself.
    for (QRadioButton *medium : std::as_const(media))
        connect(medium, &QRadioButton::clicked, this, &EpsilonTableForm::rbClickedSlot);

    // Equal values: the last medium of the table stays checked.
    bool matched = false;
    // With 5 stored, "Dry sand", "Mineral coal" and "Wet snow" match in turn, and exclusivity
    // leaves "Wet snow" checked. The table values are multiples of 0.5, exact in a double.
    for (QRadioButton *medium : std::as_const(media)) {
        if (SettingsFile::toDouble(medium->statusTip()) == core.epsilon) {
            medium->setChecked(true);
            matched = true;
        }
    }
    if (!matched)
        core.rbManual->setChecked(true);
    rbManualToggled(core.rbManual->isChecked());

    if (const QScreen *screen = this->screen()) {
        const QSize area = screen->geometry().size();
        // A dialog 676 high on a 720 high screen exceeds 648, so it shrinks to 633 and sits 2
        // pixels from the top; on a 768 high one it fits and is centred at 46.
        if (height() > 0.9 * area.height()) {
            resize(width(), int(0.88 * area.height()));
            move((area.width() - width()) / 2, 2);
        } else {
            move((area.width() - width()) / 2, (area.height() - height()) / 2);
        }
    }
}

EpsilonTableForm::~EpsilonTableForm() = default;

void EpsilonTableForm::slotAccepted() { core.store(); }
void EpsilonTableForm::btUpClicked(bool) { core.stepUp(); }
void EpsilonTableForm::btDownClicked(bool) { core.stepDown(); }

// Looks for the checked medium itself, so a click and the Enter key can share it. With "Manual"
// checked it finds none and epsilon stays.
void EpsilonTableForm::rbClickedSlot(bool)
{
    for (QRadioButton *choice : std::as_const(media)) {
        if (!choice->isChecked())
            continue;
        core.epsilon = SettingsFile::toDouble(choice->statusTip());
        core.showValue();
        return;
    }
}

void EpsilonTableForm::rbManualToggled(bool on)
{
    core.btUp->setEnabled(on);
    core.btDown->setEnabled(on);
    core.leEpsilon->setEnabled(on);
}

bool EpsilonTableForm::eventFilter(QObject *watched, QEvent *event)
{
    // The list never scrolls by the wheel: the turn belongs to the cursor.
    if (event->type() == QEvent::Wheel && (watched == scrollArea || watched == scrollArea->viewport()
                                           || watched == scrollArea->verticalScrollBar())) {
        // Returning true keeps the list from scrolling, while the ignored state makes Qt offer the
        // wheel event to the parent widgets, up to this dialog's wheelEvent().
        event->ignore();
        return true;
    }
    if (core.handleArrow(event))
        return true;
    return ScrolledForm::eventFilter(watched, event);
}

void EpsilonTableForm::wheelEvent(QWheelEvent *event) { core.handleWheel(event); }

void EpsilonTableForm::keyPressEvent(QKeyEvent *event)
{
    // Taken before handleKey(), which may change the cursor and the editing state it depends on.
    const bool applies = core.cursor->highlightVisible && core.cursor->currentEdit < 0 && !core.editing
                         && (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter);
    if (core.handleKey(event)) {
        // A medium checked by the cursor brings its value, as a click does.
        if (applies)
            rbClickedSlot(true);
        return;
    }
    ScrolledForm::keyPressEvent(event);
}

void EpsilonTableForm::processWheelEvent(QWheelEvent *event) { wheelEvent(event); }
void EpsilonTableForm::processKeyPress(QKeyEvent *event) { keyPressEvent(event); }
