/*
 * Supplies the widgets, field tests and cursor logic that parameter dialogs share. ChoiceCursor
 * walks a ring of stops: the choices, the number fields, then Ok and Cancel. currentRadio,
 * currentEdit and currentButton hold its place, and highlightVisible tells whether that place is
 * shown. moveSelection() changes this state and restyle() paints it, while activateSelection()
 * acts on it and hides the cursor. fieldCursorKey() and fieldCursorArrow() add an editing flag
 * owned by the dialog, during which arrows change a number and not the place.
 */
#include "scrolledform.h"

#include "settingsfile.h"
#include "windowkeys.h"

#include <QCoreApplication>
#include <QCursor>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPalette>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QVariant>
#include <QWheelEvent>

ScrolledForm::ScrolledForm(QWidget *parent, Qt::WindowFlags flags)
    : QDialog(parent, flags)
{
}

namespace paramdialog {

namespace {

// Name of the dynamic property that carries the mark; on a field where it was not set it reads as
// false.
constexpr char kInvalidProperty[] = "vxInvalidValue";
// One notch of a field computer's wheel is 120; anything from 45 up counts as one.
constexpr int kNotch = 45;
constexpr int kVisibleMargin = 50;

// Recognises the look highlightWidget() gives a selected field, which lets restyle() find a
// disabled field the cursor has just left.
bool showsInverted(const QWidget *w)
{
    return w->palette().color(QPalette::Base) == QColor(Qt::black);
}

} // namespace

// The division rounds toward zero, so 44 and -44 both give 0 and are refused. A larger turn still
// counts once: 120 / 45 is 2, but just the sign is used. A negative delta, towards the user, means
// forward.
bool wheelNotch(const QWheelEvent *event, bool &forward)
{
    const int steps = event->angleDelta().y() / kNotch;
    if (steps == 0)
        return false;
    forward = steps < 0;
    return true;
}

// Returns true once the event was sent, whether or not the parent used it, so the dialog does not
// handle the key a second time. Without a parent the key stays with the dialog.
bool passShiftKeyToParent(QWidget *dialog, QKeyEvent *event)
{
    if (!(event->modifiers() & Qt::ShiftModifier) || !dialog->parentWidget())
        return false;
    QCoreApplication::sendEvent(dialog->parentWidget(), event);
    return true;
}

// Marks a widget in one of three ways: byFont changes the weight, asRadio the style sheet, and
// otherwise the palette is inverted. byFont wins if both flags are set. The ways do not undo one
// another, so a mark has to be cleared with the same flags that set it.
void highlightWidget(const QWidget *dialog, QWidget *target, bool selected, bool byFont, bool asRadio)
{
    if (!target)
        return;
    if (byFont) {
        QFont font = dialog->font();
        font.setWeight(selected ? QFont::Bold : QFont::Normal);
        target->setFont(font);
        return;
    }
    if (asRadio) {
        if (selected) {
            target->setStyleSheet(QStringLiteral("QRadioButton { background-color: black; color: white; font-size: 20pt }"));
        } else {
            // The normal look is spelled out in the window colour because an empty sheet would
            // also drop the 20pt size.
            const QString window = dialog->palette().brush(QPalette::Window).color().name();
            target->setStyleSheet(QStringLiteral("QRadioButton { background-color: %1; color: black; font-size: 20pt }").arg(window));
        }
        return;
    }
    QPalette palette = target->palette();
    const QBrush base(selected ? Qt::black : Qt::white);
    const QBrush text(selected ? Qt::white : Qt::black);
    // Disabled is included because the cursor can stand on a disabled field when
    // backIntoDisabledFields is set.
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        palette.setBrush(group, QPalette::Base, base);
        palette.setBrush(group, QPalette::Text, text);
    }
    target->setPalette(palette);
}

// On a key press `down` is written even if the result is false; for other events it is left alone.
bool isArrowPress(const QEvent *event, bool &down)
{
    if (event->type() != QEvent::KeyPress)
        return false;
    const int key = static_cast<const QKeyEvent *>(event)->key();
    down = key == Qt::Key_Down || key == Qt::Key_PageDown;
    return down || key == Qt::Key_Up || key == Qt::Key_PageUp;
}

QString groupBoxSheet()
{
    return QStringLiteral("QGroupBox {border: 1px solid gray;border-radius: 3px;margin: 10px;padding: 10 px 0px 0px 0px;}"
                          "QGroupBox::title {subcontrol-origin: margin;subcontrol-position: top center;}");
}

void addOkCancel(QDialog *dialog, QBoxLayout *layout, const char *context, QPushButton *&ok, QPushButton *&cancel)
{
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    ok = new QPushButton(QCoreApplication::translate(context, "Ok"), dialog);
    ok->setObjectName(QStringLiteral("btOK"));
    ok->setDefault(true);
    cancel = new QPushButton(QCoreApplication::translate(context, "Cancel"), dialog);
    cancel->setObjectName(QStringLiteral("btCancel"));
    buttons->addWidget(ok);
    buttons->addWidget(cancel);
    layout->addLayout(buttons);
    // accept() is virtual, so a dialog's own override runs, such as the step test in ScanModeForm.
    QObject::connect(ok, &QPushButton::clicked, dialog, &QDialog::accept);
    QObject::connect(cancel, &QPushButton::clicked, dialog, &QDialog::reject);
}

// findChildren() reaches nested widgets too, but just those present now; widgets created later are
// not watched.
void watchAllWidgets(QWidget *dialog, QObject *filter)
{
    dialog->installEventFilter(filter);
    const QList<QWidget *> widgets = dialog->findChildren<QWidget *>();
    for (QWidget *widget : widgets)
        widget->installEventFilter(filter);
}

void claimCursorKeys(QDialog *dialog)
{
    new WindowKeys(dialog, {Qt::Key_Up, Qt::Key_Down, Qt::Key_PageUp, Qt::Key_PageDown, Qt::Key_Return, Qt::Key_Enter});
}

void movePointerTo(const QWidget *target)
{
    if (target)
        QCursor::setPos(target->mapToGlobal(QPoint(0, 0)));
}

// The digit test turns away signs and spaces that toInt() would take, as in "+20" or " 20". A
// number too long for an int, such as "99999999999", clears ok. Leading zeros pass: "0020" counts
// as 20.
bool isWholeNumberIn(const QString &text, int minimum, int maximum)
{
    if (text.isEmpty())
        return false;
    for (QChar c : text)
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return false;
    bool ok = false;
    const int value = text.toInt(&ok, 10);
    return ok && value >= minimum && value <= maximum;
}

// The 64-bit value keeps the sum from overflowing near the largest int. Going up has no limit;
// going down leaves the text unchanged if the result would fall under the minimum.
void stepNumberField(QLineEdit *field, bool up, int step, int minimum)
{
    const qint64 value = SettingsFile::toInt(field->text());
    if (up)
        field->setText(QString::number(value + step));
    else if (value - step >= minimum)
        field->setText(QString::number(value - step));
}

void markInvalid(QWidget *field, bool invalid)
{
    // Callers may repeat the same state on each keystroke; returning early spares setting the
    // style sheet again. Clearing the mark empties the field's whole sheet.
    if (isMarkedInvalid(field) == invalid)
        return;
    field->setProperty(kInvalidProperty, invalid);
    field->setStyleSheet(invalid ? QStringLiteral("QLineEdit { background-color: yellow; color: black }") : QString());
}

bool isMarkedInvalid(const QWidget *field)
{
    return field->property(kInvalidProperty).toBool();
}

ChoiceCursor::ChoiceCursor(QDialog *dialog, const QList<QRadioButton *> &choices, const QList<QLineEdit *> &fields,
                           QPushButton *ok, QPushButton *cancel)
    : m_dialog(dialog), m_choices(choices), m_fields(fields), m_ok(ok), m_cancel(cancel)
{
}

// The search starts beyond `from`, so -1 with step 1 begins at the first choice, and the list size
// with step -1 at the last. With three choices and the middle one hidden, nextChoice(0, 1) gives
// 2. The result is -1 when none is left. isHidden(), unlike isVisible(), also works before the
// dialog is shown.
int ChoiceCursor::nextChoice(int from, int step) const
{
    for (int i = from + step; i >= 0 && i < m_choices.size(); i += step)
        if (m_choices[i]->isEnabled() && !m_choices[i]->isHidden())
            return i;
    return -1;
}

// Buttons are asked first, then fields, then choices. value() yields null for an index of -1, so a
// cursor without a place gives no stop.
QWidget *ChoiceCursor::currentStop() const
{
    if (currentButton >= 0)
        return currentButton == 0 ? m_ok : m_cancel;
    if (currentEdit >= 0)
        return m_fields.value(currentEdit);
    return m_choices.value(currentRadio);
}

// Ok and Cancel lie outside the scrolled content and are skipped by the ancestor test.
void ChoiceCursor::showStop(QWidget *stop) const
{
    if (stop && scrollArea && scrollArea->widget() && scrollArea->widget()->isAncestorOf(stop))
        scrollArea->ensureWidgetVisible(stop, kVisibleMargin, kVisibleMargin);
}

// The first move on a hidden cursor just shows it on the checked choice, and the next one moves
// it. Going forward, the last choice leads to the first field, or to Ok if the fields are off, and
// Cancel leads back to the first choice.
void ChoiceCursor::moveSelection(bool forward)
{
    if (!highlightVisible) {
        for (int i = 0; i < m_choices.size(); ++i) {
            if (!m_choices[i]->isChecked())
                continue;
            currentRadio = i;
            highlightVisible = true;
            highlightWidget(m_dialog, m_choices[i], true, false, true);
            showStop(m_choices[i]);
            return;
        }
        return;
    }

    // The first field stands for the whole group: if it is disabled, a forward move from the
    // choices goes straight to Ok.
    const bool fieldsOn = !m_fields.isEmpty() && m_fields.first()->isEnabled();
    const int lastField = int(m_fields.size()) - 1;
    if (forward) {
        if (currentButton == 0) {
            currentButton = 1;
        } else if (currentButton == 1) {
            currentButton = -1;
            currentRadio = nextChoice(-1, 1);
        } else if (currentEdit >= 0) {
            if (currentEdit < lastField) {
                ++currentEdit;
            } else {
                currentEdit = -1;
                currentButton = 0;
            }
        } else {
            currentRadio = nextChoice(currentRadio, 1);
            if (currentRadio < 0) {
                if (fieldsOn)
                    currentEdit = 0;
                else
                    currentButton = 0;
            }
        }
    } else {
        if (currentButton == 1) {
            currentButton = 0;
        } else if (currentButton == 0) {
            currentButton = -1;
            // Going back from Ok can enter disabled fields if backIntoDisabledFields is set; going
            // forward has no such exception.
            if (lastField >= 0 && (fieldsOn || backIntoDisabledFields))
                currentEdit = lastField;
            else
                currentRadio = nextChoice(int(m_choices.size()), -1);
        } else if (currentEdit >= 0) {
            // Stepping back from the first field gives -1, which is also the mark for no field, so
            // currentEdit needs no separate reset.
            --currentEdit;
            if (currentEdit < 0)
                currentRadio = nextChoice(int(m_choices.size()), -1);
        } else {
            currentRadio = nextChoice(currentRadio, -1);
            if (currentRadio < 0)
                currentButton = 1;
        }
    }
    restyle();
}

// Repaints from the current state, so a move need not clear the stop it left.
void ChoiceCursor::restyle()
{
    for (int i = 0; i < m_choices.size(); ++i)
        highlightWidget(m_dialog, m_choices[i], i == currentRadio, false, true);
    highlightWidget(m_dialog, m_ok, currentButton == 0, true, false);
    highlightWidget(m_dialog, m_cancel, currentButton == 1, true, false);
    // A disabled field keeps its own look unless the cursor is or was on it.
    for (int i = 0; i < m_fields.size(); ++i)
        if (i == currentEdit || m_fields[i]->isEnabled() || showsInverted(m_fields[i]))
            highlightWidget(m_dialog, m_fields[i], i == currentEdit, false, false);
    showStop(currentStop());
}

// With `press`, Ok or Cancel ends the dialog, while a choice is checked and the dialog stays open.
// Without it the cursor is just hidden. currentRadio is not reset, because moveSelection() takes
// it from the checked choice when the cursor next appears.
void ChoiceCursor::activateSelection(bool press)
{
    if (press) {
        if (currentButton == 0)
            m_dialog->accept();
        else if (currentButton == 1)
            m_dialog->reject();
    }
    // A hidden cursor leaves no stop marked, Ok and Cancel included.
    highlightWidget(m_dialog, m_ok, false, true, false);
    highlightWidget(m_dialog, m_cancel, false, true, false);
    for (QRadioButton *choice : std::as_const(m_choices))
        highlightWidget(m_dialog, choice, false, false, true);
    if (press && currentRadio >= 0 && currentRadio < m_choices.size())
        m_choices[currentRadio]->setChecked(true);
    for (QLineEdit *f : std::as_const(m_fields)) {
        // Both looks are cleared: the inverted palette of a selected field and the bold font
        // fieldCursorKey() gives an edited one.
        highlightWidget(m_dialog, f, false, false, false);
        highlightWidget(m_dialog, f, false, true, false);
    }
    currentButton = -1;
    currentEdit = -1;
    highlightVisible = false;
}

// Return on the field starts editing: the inverted look gives way to bold and currentEdit becomes
// -1. A second Return ends it and hides the cursor, so the next move starts again from the checked
// choice. Just field index 0 counts as selected, which suits a dialog with one field.
bool fieldCursorKey(QDialog *dialog, ChoiceCursor &cursor, QLineEdit *field, bool &editing, QKeyEvent *event)
{
    const int key = event->key();
    const bool enter = key == Qt::Key_Return || key == Qt::Key_Enter;
    const bool fieldSelected = cursor.currentEdit == 0;
    if (cursor.highlightVisible) {
        if (key == Qt::Key_Escape) {
            cursor.activateSelection(false);
            editing = false;
            return true;
        }
        if (enter && !fieldSelected && !editing) {
            cursor.activateSelection(true);
            return true;
        }
    }
    if (enter) {
        if (fieldSelected || editing) {
            cursor.currentEdit = -1;
            highlightWidget(dialog, field, false, false, false);
            editing = !editing;
            if (!editing)
                cursor.highlightVisible = false;
            highlightWidget(dialog, field, editing, true, false);
        }
        // Consumed even with nothing selected, which keeps Return from reaching QDialog and
        // pressing the default button.
        return true;
    }
    return passShiftKeyToParent(dialog, event);
}

// Each arrow press is consumed. While editing, it goes to one of the two callbacks and the cursor
// keeps its place.
bool fieldCursorArrow(const QEvent *event, ChoiceCursor &cursor, bool editing, const std::function<void()> &up,
                      const std::function<void()> &down)
{
    bool toDown = false;
    if (!isArrowPress(event, toDown))
        return false;
    if (!editing)
        cursor.moveSelection(toDown);
    else if (toDown)
        down();
    else
        up();
    return true;
}

} // namespace paramdialog
