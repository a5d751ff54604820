#pragma once

#include <QList>
#include <QString>

class QDialog;
class QEvent;
class QKeyEvent;
class QScrollArea;
class QWheelEvent;
class QWidget;

namespace paramdialog {

enum class NavigationItemKind { Radio, Check, LineEdit, Button, Combo };

// One stop of a settings dialog's cursor: the control is looked up by name each time.
struct NavigationItem
{
    QString objectName;
    bool editable;
    NavigationItemKind kind;
};

using DialogNavigationList = QList<NavigationItem>;

// The stops of the basic settings dialog and of the additional settings dialog, in order.
const DialogNavigationList &basicSettingsNavigation();
const DialogNavigationList &additionalSettingsNavigation();

// The table-driven cursor of the two settings dialogs. A notch or an arrow key first only shows
// the current stop, further ones move it (wrapping); Return on an editable stop switches
// editing, in which the wheel changes its value (line edits never below their minimum, combo
// boxes without wrapping); Return or Escape hide the cursor again.
class NavigationCursor
{
public:
    enum class Variant { BasicSettings, AdditionalSettings };

    NavigationCursor(QDialog *dialog, Variant variant, QScrollArea *scrollArea = nullptr);

    const DialogNavigationList &list() const { return m_list; }
    int currentControl = 0;
    bool highlightVisible = false;
    bool editing = false;
    int editedControl = 0;

    void moveSelection(bool forward);
    void activateControl(bool press);
    void updateControlHighlight();
    void highlightControl(QWidget *control, bool selected, NavigationItemKind kind, bool byFont);
    // The row's control exists and is enabled.
    bool isControlAvailable(int row) const;
    QWidget *control(int row) const;

    // The dialog's wheel: one notch one move.
    void wheel(const QWheelEvent *event);
    // The dialog's keys: Return, Enter and Escape act on the cursor while it shows or edits;
    // otherwise Return and Enter do nothing and a Shift key goes to the parent. False: the key
    // is left to QDialog (Escape rejects).
    bool keyPress(QKeyEvent *event);
    // The dialog's event filter over all its widgets: Up/PageUp and Down/PageDown move the cursor
    // whichever control has the focus, so they never scroll, step a combo box or change radio
    // buttons. True: consumed.
    bool filterArrow(const QEvent *event);

private:
    QDialog *m_dialog;
    Variant m_variant;
    QScrollArea *m_scrollArea;
    const DialogNavigationList &m_list;
};

} // namespace paramdialog
