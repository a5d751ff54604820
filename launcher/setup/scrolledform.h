#pragma once

#include <QDialog>

class QKeyEvent;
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

// Installs `filter` on `dialog` and on every widget below it, so arrow keys reach the cursor
// whichever control has the focus.
void watchAllWidgets(QWidget *dialog, QObject *filter);

// "SusiInterface" field computers have a touch screen without a visible pointer: the pointer
// is put on the dialog's first group so a touch near it is not mistaken.
void movePointerTo(const QWidget *target);

// Whether `text` is a whole number from `minimum` to `maximum` (digits only).
bool isWholeNumberIn(const QString &text, int minimum, int maximum);

// Marks a field whose value the dialog refuses to store, or clears that mark. The dialogs clear
// it with the next change of the text.
void markInvalid(QWidget *field, bool invalid);
bool isMarkedInvalid(const QWidget *field);

} // namespace paramdialog
