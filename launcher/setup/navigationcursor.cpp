/*
 * Moves a selection cursor through a fixed table of control names, so a settings dialog can be
 * worked with the wheel or a few keys. Wheel notches and arrow keys end in moveSelection, which
 * either changes the value being edited or moves the current row; Return and Escape end in
 * activateControl, which presses the control or switches editing. Both redraw through
 * updateControlHighlight, except when only a value changed. The state they share is the current
 * row, the edited row and the two flags for highlight and editing. The variant selects the table
 * and the few rules in which the two dialogs differ.
 */
#include "navigationcursor.h"

#include "scrolledform.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QWheelEvent>

namespace paramdialog {

namespace {

using Kind = NavigationItemKind;
// Pixels kept free around the current control when the scroll area brings it into view.
constexpr int kCursorVisibleMargin = 50;

} // namespace

// The row order is the order of travel, and each name must equal the objectName of a widget in the
// dialog. A renamed widget is no longer found, and its row then has no highlight and no action.
const DialogNavigationList &basicSettingsNavigation()
{
    // A static list lives until the program ends, which the cursor relies on: it keeps a
    // reference, not a copy.
    static const DialogNavigationList list = {
        {QStringLiteral("cbPQAdd"), true, Kind::Combo},         {QStringLiteral("btBrowseWorkingDir"), false, Kind::Button},
        {QStringLiteral("rbMapAuto"), false, Kind::Radio},      {QStringLiteral("rbMapOnline"), false, Kind::Radio},
        {QStringLiteral("rbMapOffline"), false, Kind::Radio},   {QStringLiteral("rbSimpleLabel"), false, Kind::Radio},
        {QStringLiteral("rbSoundLabel"), false, Kind::Radio},   {QStringLiteral("leLabelDur"), true, Kind::LineEdit},
        {QStringLiteral("rbMapByGPS"), false, Kind::Radio},     {QStringLiteral("rbMapByWheels"), false, Kind::Radio},
        {QStringLiteral("cbLanguage"), true, Kind::Combo},      {QStringLiteral("ckReverse"), false, Kind::Check},
        {QStringLiteral("ckUseBaidu"), false, Kind::Check},     {QStringLiteral("ckWriteGPRX"), false, Kind::Check},
        {QStringLiteral("ckUseFilePrefix"), false, Kind::Check}, {QStringLiteral("btAddition"), false, Kind::Button},
        {QStringLiteral("btDefaults"), false, Kind::Button},    {QStringLiteral("btOk"), false, Kind::Button},
        {QStringLiteral("btCancel"), false, Kind::Button},
    };
    return list;
}

const DialogNavigationList &additionalSettingsNavigation()
{
    static const DialogNavigationList list = {
        {QStringLiteral("leD"), true, Kind::LineEdit},          {QStringLiteral("leBase"), true, Kind::LineEdit},
        {QStringLiteral("leAntOfs"), true, Kind::LineEdit},     {QStringLiteral("ckDebugLog"), false, Kind::Check},
        {QStringLiteral("ckInvertX"), false, Kind::Check},      {QStringLiteral("ckInvertY"), false, Kind::Check},
        {QStringLiteral("btSetIPAddress"), false, Kind::Button}, {QStringLiteral("btCalibration"), false, Kind::Button},
        {QStringLiteral("btAbout"), false, Kind::Button},       {QStringLiteral("btOk"), false, Kind::Button},
        {QStringLiteral("btCancel"), false, Kind::Button},
    };
    return list;
}

// The dialog's controls must already exist for the additional settings, because the search for a
// starting row looks them up by name.
NavigationCursor::NavigationCursor(QDialog *dialog, Variant variant, QScrollArea *scrollArea)
    : m_dialog(dialog), m_variant(variant), m_scrollArea(scrollArea),
      m_list(variant == Variant::BasicSettings ? basicSettingsNavigation() : additionalSettingsNavigation())
{
    // Starts on the first enabled control, or on row 0 if none is available. The basic settings
    // start on row 0 without this check.
    if (m_variant == Variant::AdditionalSettings) {
        currentControl = 0;
        for (int row = 0; row < m_list.size(); ++row) {
            if (isControlAvailable(row)) {
                currentControl = row;
                break;
            }
        }
    }
}

// Searches all descendants of the dialog, so controls nested in group boxes are found. Gives null
// for a row outside the table or a name that does not exist.
QWidget *NavigationCursor::control(int row) const
{
    if (row < 0 || row >= m_list.size())
        return nullptr;
    return m_dialog->findChild<QWidget *>(m_list[row].objectName);
}

bool NavigationCursor::isControlAvailable(int row) const
{
    const QWidget *w = control(row);
    return w && w->isEnabled();
}

// While editing, a move changes the value and the row stays put; otherwise it shows the highlight
// or steps to another row.
void NavigationCursor::moveSelection(bool forward)
{
    const int rows = int(m_list.size());
    if (editing) {
        // value() gives a default item for a row outside the table, and its kind matches neither
        // branch below.
        const NavigationItem &item = m_list.value(editedControl);
        if (item.kind == Kind::LineEdit) {
            auto *edit = m_dialog->findChild<QLineEdit *>(item.objectName);
            if (!edit)
                return;
            bool ok = false;
            // Text that is not a whole number counts as 0, so a backward move makes it 1 and a
            // forward move ends at the minimum.
            qint64 value = edit->text().toLongLong(&ok, 10);
            if (!ok)
                value = 0;
            // Forward means down, so it lowers the number: 5 becomes 4, and 1 stays 1 except in
            // leAntOfs, which may reach 0.
            value += forward ? -1 : 1;
            const int minimum =
                (m_variant == Variant::AdditionalSettings && item.objectName == QLatin1String("leAntOfs")) ? 0 : 1;
            if (value < minimum)
                value = minimum;
            edit->setText(QString::number(value));
        } else if (item.kind == Kind::Combo && m_variant == Variant::BasicSettings) {
            if (auto *combo = m_dialog->findChild<QComboBox *>(item.objectName)) {
                // The index is held at the ends: with three entries and index 2, a backward move
                // asks for 3 and stays at 2.
                const int index = qBound(0, combo->currentIndex() + (forward ? -1 : 1), combo->count() - 1);
                combo->setCurrentIndex(index);
            }
        }
        return;
    }
    if (!highlightVisible) {
        highlightVisible = true;
    } else if (rows > 0) {
        const int step = forward ? 1 : -1;
        // Adding rows before the remainder keeps it from going negative: in the 19-row basic
        // table, a step back from row 0 gives (0 - 1 + 19) % 19 = 18, the last row.
        auto advance = [&] { currentControl = (currentControl + step + rows) % rows; };
        advance();
        // The leLabelDur stop is passed over unless rbSoundLabel is checked. One extra step is
        // enough, as no other row has this condition.
        if (m_variant == Variant::BasicSettings) {
            const auto *sound = m_dialog->findChild<QRadioButton *>(QStringLiteral("rbSoundLabel"));
            if (m_list[currentControl].objectName == QLatin1String("leLabelDur") && !(sound && sound->isChecked()))
                advance();
        } else {
            // Bounded: a dialog with nothing available keeps its row.
            for (int tries = 0; tries < rows && !isControlAvailable(currentControl); ++tries)
                advance();
        }
    }
    updateControlHighlight();
}

void NavigationCursor::wheel(const QWheelEvent *event)
{
    bool forward = false;
    if (wheelNotch(event, forward))
        moveSelection(forward);
}

// Return presses the current stop, while Escape only runs the part of activateControl that
// concerns editing and hiding.
bool NavigationCursor::keyPress(QKeyEvent *event)
{
    const int key = event->key();
    const bool enter = key == Qt::Key_Return || key == Qt::Key_Enter;
    if ((highlightVisible || editing) && (enter || key == Qt::Key_Escape)) {
        activateControl(enter);
        return true;
    }
    // Reporting Return as handled keeps QDialog from clicking its default button while no cursor
    // is showing.
    if (enter)
        return true;
    return passShiftKeyToParent(m_dialog, event);
}

bool NavigationCursor::filterArrow(const QEvent *event)
{
    bool down = false;
    if (!isArrowPress(event, down))
        return false;
    moveSelection(down);
    return true;
}

// The row cannot move during editing, so the next Return or Escape meets the same stop and ends
// it. The value reached is kept; Escape does not restore the old one.
void NavigationCursor::activateControl(bool press)
{
    if (currentControl < 0 || currentControl >= m_list.size())
        return;
    const NavigationItem &item = m_list[currentControl];
    if (item.editable) {
        editing = !editing;
        // Kept after editing ends, so that updateControlHighlight still knows whose bold font to
        // take back.
        if (editing)
            editedControl = currentControl;
    }
    if (press) {
        switch (item.kind) {
        case Kind::Radio:
            if (auto *radio = m_dialog->findChild<QRadioButton *>(item.objectName))
                radio->setChecked(true);
            break;
        case Kind::Check:
            if (auto *check = m_dialog->findChild<QCheckBox *>(item.objectName))
                check->toggle();
            break;
        case Kind::Button:
            if (auto *button = m_dialog->findChild<QPushButton *>(item.objectName))
                button->click();
            break;
        // Line edits and combo boxes have no press action; switching editing above is their whole
        // response.
        default:
            break;
        }
    }
    // Since the highlight is hidden here, the next move after editing shows the same stop again
    // before any further one leaves it.
    highlightVisible = false;
    updateControlHighlight();
}

// Repaints every row rather than two, so the control the cursor has just left gets its plain look
// back without being remembered.
void NavigationCursor::updateControlHighlight()
{
    for (int i = 0; i < m_list.size(); ++i) {
        QWidget *w = control(i);
        if (!w)
            continue;
        highlightControl(w, i == currentControl && highlightVisible, m_list[i].kind, m_list[i].kind == Kind::Button);
        if (i == currentControl && m_scrollArea)
            m_scrollArea->ensureWidgetVisible(w, kCursorVisibleMargin, kCursorVisibleMargin);
    }
    // The edited control is bold while editing and normal afterwards. Before any editing this is
    // row 0, which is editable in both tables and simply gets the normal weight.
    const NavigationItem &edited = m_list.value(editedControl);
    const bool emphasised =
        edited.editable
        && (edited.kind == Kind::LineEdit || (edited.kind == Kind::Combo && m_variant == Variant::BasicSettings));
    if (QWidget *w = control(editedControl); emphasised && w) {
        QFont font = m_dialog->font();
        font.setWeight(editing ? QFont::Bold : QFont::Normal);
        w->setFont(font);
    }
}

void NavigationCursor::highlightControl(QWidget *control, bool selected, NavigationItemKind kind, bool byFont)
{
    if (byFont) {
        QFont font = m_dialog->font();
        font.setWeight(selected ? QFont::Bold : QFont::Normal);
        control->setFont(font);
        return;
    }
    // The plain sheets name the window colour explicitly, so an unselected radio button, check box
    // or combo box blends into the dialog.
    const QString window = m_dialog->palette().brush(QPalette::Window).color().name();
    const QString selectedSheet = QStringLiteral("%1 { background-color: black; color: white; font-size: 15pt }");
    const QString plainSheet = QStringLiteral("%1 { background-color: %2; color: black; font-size: 15pt }");
    switch (kind) {
    case Kind::Radio:
        control->setStyleSheet(selected ? selectedSheet.arg(QLatin1String("QRadioButton"))
                                        : plainSheet.arg(QLatin1String("QRadioButton"), window));
        return;
    case Kind::Check:
        control->setStyleSheet(selected ? selectedSheet.arg(QLatin1String("QCheckBox"))
                                        : plainSheet.arg(QLatin1String("QCheckBox"), window));
        return;
    case Kind::LineEdit:
        if (selected)
            control->setStyleSheet(selectedSheet.arg(QLatin1String("QLineEdit")));
        else if (m_variant == Variant::BasicSettings)
            control->setStyleSheet(QStringLiteral("QLineEdit { background-color: white; color: black; font-size: 15pt }"));
        else
            control->setStyleSheet(QStringLiteral(
                "QLineEdit {font-size: 15pt; color:black; background-color:white; border-width: 1px; border-style: solid; "
                "border-color: black}QLineEdit:focus {background-color:rgba(0, 255, 0, 25%)}"));
        return;
    case Kind::Combo:
        if (m_variant == Variant::BasicSettings) {
            control->setStyleSheet(selected ? selectedSheet.arg(QLatin1String("QComboBox"))
                                            : plainSheet.arg(QLatin1String("QComboBox"), window));
            return;
        }
        break;
    default:
        break;
    }
    // Reached by kinds without a sheet of their own, such as a combo box in the additional
    // settings. All three colour groups are set, so the look stays the same when the window is
    // inactive or the control disabled.
    QPalette palette = control->palette();
    const QBrush base(selected ? Qt::black : Qt::white);
    const QBrush text(selected ? Qt::white : Qt::black);
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        palette.setBrush(group, QPalette::Base, base);
        palette.setBrush(group, QPalette::Text, text);
    }
    control->setPalette(palette);
}

} // namespace paramdialog
