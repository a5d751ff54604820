#pragma once

#include <QDialog>
#include <QList>

#include <functional>

class QBoxLayout;
class QKeyEvent;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QScrollArea;
class QWheelEvent;

// The base of the parameter dialogs whose controls sit in a scroll area ("scrollArea", no frame,
// widget resizable, content widget "scrollAreaWidgetContents"). It adds nothing to QDialog but
// the type; what the dialogs share beyond it are the rules below, which also serve the dialogs
// that derive from QDialog directly.
class ScrolledForm : public QDialog
{
    Q_OBJECT
public:
    explicit ScrolledForm(QWidget *parent = nullptr, Qt::WindowFlags flags = Qt::WindowFlags());
};

namespace paramdialog {

// Field computers are driven by a wheel: the menus hand a dialog the wheel events and key
// presses through its slots processWheelEvent and processKeyPress, which run the dialog's own
// wheelEvent and keyPressEvent.

// The wheel notch: one event moves one stop whatever its size, and a small turn (|delta| < 45)
// none. Returns false for no move; else `forward` is true for a turn toward the user (negative
// delta), which moves down the list.
bool wheelNotch(const QWheelEvent *event, bool &forward);

// A key pressed with Shift belongs to the dialog's parent, where the service keys act. Returns
// true when the key went there.
bool passShiftKeyToParent(QWidget *dialog, QKeyEvent *event);

// The look of a selected stop of the per-profile dialogs, set on `target` with the fonts and
// colours of `dialog`: a bold font (byFont), the black radio sheet (asRadio), or else an
// inverted palette (line edits).
void highlightWidget(const QWidget *dialog, QWidget *target, bool selected, bool byFont, bool asRadio);

// Up or PageUp (down false), Down or PageDown (down true) pressed: the keys that move the cursor
// or step an edited value, whichever control has the focus.
bool isArrowPress(const QEvent *event, bool &down);

// The frame of the group boxes of the per-profile dialogs, title centred on the top line.
QString groupBoxSheet();

// The row of "Ok" (the default button, accepts) and "Cancel" (rejects) at the bottom right of
// `layout`, with texts of the translation context `context`.
void addOkCancel(QDialog *dialog, QBoxLayout *layout, const char *context, QPushButton *&ok, QPushButton *&cancel);

// Installs `filter` on `dialog` and on every widget below it, so arrow keys reach the cursor
// whichever control has the focus.
void watchAllWidgets(QWidget *dialog, QObject *filter);

// The keys of the cursor (Up, Down, PageUp, PageDown, Return, Enter) go to `dialog` whichever
// control has the focus: a focused push button would otherwise take Return as a click, and
// buttons and combo boxes the arrows as focus moves.
void claimCursorKeys(QDialog *dialog);

// "SusiInterface" field computers have a touch screen without a visible pointer: the pointer
// is put on the dialog's first group so a touch near it is not mistaken.
void movePointerTo(const QWidget *target);

// Whether `text` is a whole number from `minimum` to `maximum` (digits only).
bool isWholeNumberIn(const QString &text, int minimum, int maximum);

// The "+" and "-" buttons beside a number field: "+" adds `step` to what the field reads as a
// number; "-" takes it away only while the result stays at least `minimum`.
void stepNumberField(QLineEdit *field, bool up, int step, int minimum);

// Marks a field whose value the dialog refuses to store, or clears that mark. The dialogs clear
// it with the next change of the text.
void markInvalid(QWidget *field, bool invalid);
bool isMarkedInvalid(const QWidget *field);

// The selection cursor of the per-profile dialogs, for the wheel and the arrow keys. Its ring of
// stops: the choices (radio buttons that are enabled and not hidden) in form order, the value
// fields (while the first of them is enabled), Ok, Cancel, and the first choice again. Hidden at
// first; the first move only shows it on the first checked choice. What the keys do, and the
// editing of a field, is the dialog's own.
class ChoiceCursor
{
public:
    ChoiceCursor(QDialog *dialog, const QList<QRadioButton *> &choices, const QList<QLineEdit *> &fields,
                 QPushButton *ok, QPushButton *cancel);

    // Backward from Ok the cursor lands on the last field even while the fields are disabled.
    bool backIntoDisabledFields = false;
    // The area that scrolls a stop into view when it becomes current; none: no scrolling.
    QScrollArea *scrollArea = nullptr;

    bool highlightVisible = false;
    // The current stop: a choice (index into the choices), a field (index) or a button
    // (0 Ok, 1 Cancel); -1 where the cursor is elsewhere.
    int currentRadio = 0;
    int currentEdit = -1;
    int currentButton = -1;

    void moveSelection(bool forward);
    // Hides the cursor and gives every stop its plain look. With press, Ok accepts the dialog,
    // Cancel rejects it and a current choice is checked.
    void activateSelection(bool press);
    QLineEdit *field(int index) const { return m_fields.value(index); }
    // Scrolls `stop` into view (when there is a scroll area that holds it).
    void showStop(QWidget *stop) const;

private:
    int nextChoice(int from, int step) const;
    QWidget *currentStop() const;
    void restyle();

    QDialog *m_dialog;
    QList<QRadioButton *> m_choices;
    QList<QLineEdit *> m_fields;
    QPushButton *m_ok;
    QPushButton *m_cancel;
};

// The keys of a dialog whose cursor has one value field (field 0) that Return switches to
// editing: Escape hides the cursor and ends editing; Return acts on the current stop, or on the
// field starts editing (bold text) and the next Return ends it with the cursor; Return and Enter
// never press the default button; Shift keys go to the parent. Returns false for a key left to
// the dialog.
bool fieldCursorKey(QDialog *dialog, ChoiceCursor &cursor, QLineEdit *field, bool &editing, QKeyEvent *event);

// Up/PageUp and Down/PageDown of such a dialog: the cursor moves, or while editing the field
// steps with `up` or `down`. Returns false for any other event.
bool fieldCursorArrow(const QEvent *event, ChoiceCursor &cursor, bool editing, const std::function<void()> &up,
                      const std::function<void()> &down);

} // namespace paramdialog
