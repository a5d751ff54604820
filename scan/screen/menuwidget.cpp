/*
 * Shows six picture buttons in a grid of three columns and two rows and turns mouse, key and wheel
 * input into signals. A mouse press or a function key sets m_pressedButton and m_actionPending;
 * the release, or a 200 ms timer after the key, then reaches runPressedAction, which picks the
 * action by index. An action that returns true has the menu closed 100 ms later, while the two
 * that open a modal window return false and go through runHidden, which hides and closes the menu
 * itself. m_selectedButton is a separate highlight that step moves and a timer clears. Whether a
 * button is enabled is worked out anew from the status table and the settings at each use.
 */
#include "menuwidget.h"

#include "layerssetupform.h"
#include "scanapplication.h"
#include "settingsfile.h"
#include "statustable.h"

#include <QCoreApplication>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QSignalBlocker>
#include <QTimer>
#include <QToolTip>
#include <QWheelEvent>

namespace {

// Ids of the status table, whose values are compared as text such as "0" or "1". kRoadProfile is
// not an id but a value of the profile setting.
constexpr int kGpsStateId = 0;
constexpr int kRadarConnectedId = 5;
constexpr int kRecordingId = 23;
constexpr int kStartPointSetId = 25;
constexpr int kRoadProfile = 3;

// One row of the button table, holding untranslated text. The key text is only painted in the
// button's corner; which key really presses the button is decided by kButtonOfKey, so the two have
// to be changed together.
struct ButtonRow
{
    const char *picture;
    const char *title;
    const char *toolTip;
    const char *key;
};

// The rows in their order on screen: column by column, top row first. The actions are the
// member functions of the same order (runAction).
const ButtonRow ScanMenuButtonTable[MenuWidget::kButtons] = {
    {"Map_off.png", QT_TRANSLATE_NOOP("MenuWidget", "Map"), QT_TRANSLATE_NOOP("MenuWidget", "View path on map"), "F1"},
    {"Asphalt_off.png", QT_TRANSLATE_NOOP("MenuWidget", "Asphalt"), QT_TRANSLATE_NOOP("MenuWidget", "Asphalt autorouting"),
     "F4"},
    {"Plan_off.png", QT_TRANSLATE_NOOP("MenuWidget", "Plan"), QT_TRANSLATE_NOOP("MenuWidget", "View path on scheme"), "F2"},
    {"WinAlign_off.png", QT_TRANSLATE_NOOP("MenuWidget", "Align windows"),
     QT_TRANSLATE_NOOP("MenuWidget", "Placing map, plan, panorama windows on screen in standard order"), "F5"},
    {"Map_off.png", QT_TRANSLATE_NOOP("MenuWidget", "Start point\non map"),
     QT_TRANSLATE_NOOP("MenuWidget", "Set start point for the scanning on the map"), "F3"},
    {"Exit_off.png", QT_TRANSLATE_NOOP("MenuWidget", "Exit\nscan mode"), QT_TRANSLATE_NOOP("MenuWidget", "Exit scan mode"), "F6"},
};

// F1 to F6 in the order of the keys, as button indexes.
constexpr int kButtonOfKey[MenuWidget::kButtons] = {0, 2, 4, 1, 3, 5};
} // namespace

// The menu is a top-level window although it has a parent, so its key events do not travel up to
// the parent by themselves; passToParent does that.
MenuWidget::MenuWidget(QWidget *parent)
    : QWidget(parent, Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint)
{
    resize(kWidth, kHeight);
    if (parent)
        move((parent->width() - kWidth) / 2, (parent->height() - kHeight) / 2);
    // Empty rectangles contain no point, so buttonAt finds nothing until the first paint has laid
    // the buttons out.
    for (int i = 0; i < kButtons; ++i)
        m_buttonRects.insert(i, QRect());
    m_selectTimer = new QTimer(this);
    m_selectTimer->setSingleShot(true);
    connect(m_selectTimer, &QTimer::timeout, this, &MenuWidget::buttDeactive);
}

// Looks the text up at each call, so a change of language shows at the next paint. The context has
// to stay "MenuWidget", as in the table's marks, or the translation is not found. The index is not
// checked and must be 0 to 5.
QString MenuWidget::title(int index)
{
    return QCoreApplication::translate("MenuWidget", ScanMenuButtonTable[index].title);
}

QString MenuWidget::toolTip(int index)
{
    return QCoreApplication::translate("MenuWidget", ScanMenuButtonTable[index].toolTip);
}

QString MenuWidget::keyName(int index)
{
    return QLatin1String(ScanMenuButtonTable[index].key);
}

// Derives the highlighted picture from the table's name, for example Map_off.png becomes
// Map_on.png. A new row therefore needs a name with _off in it and a matching _on picture.
QString MenuWidget::pictureName(int index, bool on)
{
    QString name = QLatin1String(ScanMenuButtonTable[index].picture);
    if (on)
        name.replace(QLatin1String("_off"), QLatin1String("_on"));
    return name;
}

// Painting, stepping and presses all ask here, so a grey button and a button that refuses a press
// follow the same rule. An index outside the table counts as disabled.
bool MenuWidget::isButtonEnabled(int index) const
{
    CApplication *app = scanApp();
    CStatusTable &status = app->statusTable();
    SettingsFile *s = app->settings();
    switch (index) {
    case 0:
        return status.value(kGpsStateId) != QLatin1String("??") || (s->mapByWheel() && s->dispSensorType() == 1)
               || s->testGpsMoving();
    case 1:
        return s->profile() == kRoadProfile && status.value(kRadarConnectedId) == QLatin1String("1")
               && status.value(kRecordingId) == QLatin1String("0");
    case 2: return s->dispSensorType() == 1;
    case 3:
    case 5: return true;
    case 4: return status.value(kRecordingId) == QLatin1String("0");
    default: return false;
    }
}

int MenuWidget::buttonAt(const QPoint &pos) const
{
    for (auto it = m_buttonRects.cbegin(); it != m_buttonRects.cend(); ++it)
        if (it.value().contains(pos))
            return it.key();
    return -1;
}

// ---------------------------------------------------------------------------------------------
// Actions

bool MenuWidget::runAction(int index)
{
    switch (index) {
    case 0: return mapAction();
    case 1: return asphaltAction();
    case 2: return planAction();
    case 3: return alignAction();
    case 4: return startPointAction();
    case 5: return exitAction();
    default: return false;
    }
}

bool MenuWidget::mapAction()
{
    emit showMapWindow();
    return true;
}

// Works as a switch: while layer recording is on, it is turned off at once and the menu closes;
// otherwise the setup dialog is scheduled and only its acceptance turns recording on.
bool MenuWidget::asphaltAction()
{
    CApplication *app = scanApp();
    if (app->m_layerRecording.load()) {
        app->m_layerRecording.store(false);
        emit setLayersDetection();
        return true;
    }
    // The menu closes itself when the dialog has run, so it still exists when the dialog
    // reports back.
    QTimer::singleShot(200, this, &MenuWidget::showLayersSetupDialog);
    return false;
}

bool MenuWidget::planAction()
{
    emit showPlanWindow();
    return true;
}

bool MenuWidget::alignAction()
{
    emit adjustWindows();
    return true;
}

bool MenuWidget::startPointAction()
{
    // False is returned because a close after 100 ms would come before this 200 ms shot, and a
    // shot bound to the menu is dropped if the menu is deleted first.
    QTimer::singleShot(200, this, &MenuWidget::sendStartPointSignal);
    return false;
}

// The first call only asks: it counts the press and keeps Exit shown as pressed, with the question
// as its text. The next call emits the signal and lets the menu close. closeMenu and a click
// between the buttons set the count back to zero.
bool MenuWidget::exitAction()
{
    if (m_exitPresses == 0) {
        releaseMouse();
        ++m_exitPresses;
        m_pressedButton = kExitButton;
        grabMouse();
        update();
        return false;
    }
    emit exitFromApp();
    return true;
}

void MenuWidget::runPressedAction()
{
    // The index is copied and the member cleared before the action runs, because exitAction sets
    // m_pressedButton again to keep Exit pressed; clearing it afterwards would wipe out the
    // waiting question.
    const int index = m_pressedButton;
    m_pressedButton = -1;
    if (index >= 0 && runAction(index))
        QTimer::singleShot(100, this, &MenuWidget::closeMenu);
    m_actionPending = false;
    m_selectedButton = -1;
    m_selectTimer->stop();
    update();
}

void MenuWidget::doButtonAction()
{
    runPressedAction();
}

// Runs work that opens a modal window while the menu is out of the way, then reports the hiding
// and closes the menu. Callers must not also schedule closeMenu.
void MenuWidget::runHidden(const std::function<void()> &work)
{
    // A second command that was under way when the first window opened (a click and a key in
    // quick succession) arrives in that window's event loop: one such window at a time.
    if (m_working) {
        scanApp()->writeDebugLog(QStringLiteral("Menu command ignored: the menu's window is open"), 0);
        return;
    }
    // The scan window deletes the menu as soon as it hides. So the menu hides silently, does
    // the work (the modal window no longer lies under a menu that holds the mouse), and only
    // then reports that it hid.
    releaseMouse();
    {
        // hide() leads to hideEvent, which emits hideSignal; the blocker holds that signal back
        // until it is emitted by hand after the work. The inner block ends the blocking before the
        // work emits its own signals.
        const QSignalBlocker quiet(this);
        hide();
    }
    // The modal window runs an event loop of its own, in which the scan window may close and
    // delete the menu: then there is nothing left to report or close.
    const QPointer<MenuWidget> alive(this);
    m_working = true;
    work();
    if (!alive)
        return;
    m_working = false;
    emit hideSignal();
    // A slot of hideSignal may have deleted the menu directly, so the pointer is checked a second
    // time.
    if (alive)
        closeMenu();
}

void MenuWidget::sendStartPointSignal()
{
    runHidden([this] { emit setStartPoint(); });
}

void MenuWidget::showLayersSetupDialog()
{
    runHidden([this] {
        // The menu is hidden by now; the dialog centres on the scan window instead.
        QWidget *owner = parentWidget() ? parentWidget() : this;
        // exec() runs an event loop in which the menu can be deleted, so the signal is emitted
        // only if the menu still exists. The recording flag is stored first, so receivers already
        // read the new state.
        const QPointer<MenuWidget> alive(this);
        LayersSetupForm dialog(owner);
        const bool accepted = dialog.exec() == QDialog::Accepted;
        if (accepted && alive) {
            scanApp()->m_layerRecording.store(true);
            emit setLayersDetection();
        }
    });
}

void MenuWidget::closeMenu()
{
    releaseMouse();
    m_exitPresses = 0;
    if (m_pressedButton == kExitButton)
        m_pressedButton = -1;
    close();
    // Closing a visible menu emits hideSignal, on which its owner may delete it. After close()
    // only the application object is used, no member of the menu.
    scanApp()->m_menuOpen.store(false);
}

void MenuWidget::buttDeactive()
{
    m_selectedButton = -1;
    update();
}

// ---------------------------------------------------------------------------------------------
// Layout and painting

void MenuWidget::resizeEvent(QResizeEvent *event)
{
    // Only marks the layout as out of date; the next paint computes the rectangles and the font
    // size together.
    m_relayout = true;
    QWidget::resizeEvent(event);
}

// Divides the area into three columns and two rows with equal gaps in each direction. At 860 by
// 480 a button is 215 by 160 and both gaps are 53, so button 3 (column 1, row 1) starts at x = 53
// + 268 = 321 and y = 53 + 213 = 266.
void MenuWidget::layoutButtons()
{
    CApplication *app = scanApp();
    const int u = width() / 4;
    const int v = height() / 3;
    const int gx = (width() - 3 * u) / 4;
    const int gy = (height() - 2 * v) / 3;
    app->writeDebugLog(QStringLiteral("Button %1x%2  dists %3, %4").arg(u).arg(v).arg(gx).arg(gy), 0);
    for (int i = 0; i < kButtons; ++i) {
        const int column = i / 2;
        const int row = i % 2;
        m_buttonRects[i] = QRect(gx + column * (gx + u), gy + row * (gy + v), u, v);
    }
    // The longest line by number of characters stands for all titles when the font is measured; a
    // title with a line break counts as separate lines.
    QString longest;
    for (int i = 0; i < kButtons; ++i) {
        const QStringList lines = title(i).split(QLatin1Char('\n'));
        for (const QString &line : lines)
            if (line.size() > longest.size())
                longest = line;
    }
    app->writeDebugLog(QStringLiteral("Max length line: '%1'").arg(longest), 0);
    QFont f = font();
    int size = 1;
    const QString probe = QStringLiteral(" %1 ").arg(longest);
    // Grows the font until the padded line reaches 90 percent of the button's width or the font's
    // height reaches 90 percent of the button's height; for a button of 215 by 160 these limits
    // are 193.5 and 144 pixels.
    for (; size < 200; ++size) {
        f.setPointSize(size);
        const QFontMetrics fm(f);
        if (fm.horizontalAdvance(probe) >= 0.9 * u || fm.height() >= 0.9 * v)
            break;
    }
    m_fontSize = size;
}

void MenuWidget::paintEvent(QPaintEvent *)
{
    if (m_relayout)
        layoutButtons();
    QPainter p(this);
    p.fillRect(rect(), QColor(192, 192, 192));
    p.setPen(Qt::black);
    p.drawRect(rect().adjusted(0, 0, -1, -1));
    CApplication *app = scanApp();
    QFont f = font();
    f.setPointSize(m_fontSize < 1 ? 12 : m_fontSize);
    p.setFont(f);
    for (int i = 0; i < kButtons; ++i) {
        const QRect r = m_buttonRects.value(i);
        // A pressed and a selected button share the highlighted picture; only the pressed one also
        // gets black text.
        const bool on = i == m_pressedButton || i == m_selectedButton;
        const QPixmap picture(QStringLiteral(":/Images_VX_Scan/%1").arg(pictureName(i, on)));
        p.drawPixmap(r, picture);
        // A green dot on the asphalt button shows that layer recording is on, when pressing the
        // button would stop it.
        if (i == 1 && app->m_layerRecording.load()) {
            p.save();
            p.setPen(Qt::NoPen);
            p.setBrush(QColor(0, 255, 0));
            p.drawEllipse(QRect(r.left() + 15, r.top() + r.height() / 2, 20, 20));
            p.restore();
        }
        const bool enabled = isButtonEnabled(i);
        const QColor colour = !enabled ? QColor(150, 150, 150) : i == m_pressedButton ? QColor(0, 0, 0) : QColor(255, 255, 255);
        p.setPen(colour);
        QString text = title(i);
        if (i == kExitButton && m_exitPresses > 0)
            text = tr("Are you sure?");
        else if (i == 4 && app->statusTable().value(kStartPointSetId) == QLatin1String("1"))
            text = tr("Position\nadjustment");
        p.drawText(r, Qt::AlignCenter, text);
        p.drawText(r.adjusted(0, 5, -5, 0), Qt::AlignRight | Qt::AlignTop, keyName(i));
    }
    m_relayout = false;
}

// ---------------------------------------------------------------------------------------------
// Mouse, keys, wheel

void MenuWidget::mousePressEvent(QMouseEvent *event)
{
    const QPoint pos = event->position().toPoint();
    // While the menu holds the mouse grab, clicks outside its area arrive here too, and they close
    // it.
    if (!rect().contains(pos)) {
        closeMenu();
        return;
    }
    // An action is already armed, by the mouse or by a key within its 200 ms; a further press must
    // not replace it.
    if (m_actionPending)
        return;
    const int index = buttonAt(pos);
    if (index < 0) {
        // A click in the gaps between buttons withdraws Exit's question.
        if (m_exitPresses > 0) {
            m_exitPresses = 0;
            m_pressedButton = -1;
            update();
        }
        return;
    }
    if (!isButtonEnabled(index))
        return;
    m_pressedButton = index;
    m_actionPending = true;
    if (index != kExitButton)
        m_exitPresses = 0;
    update();
}

void MenuWidget::mouseMoveEvent(QMouseEvent *event)
{
    if (event->buttons() == Qt::NoButton || !m_actionPending)
        return;
    const int index = buttonAt(event->position().toPoint());
    // Leaving the buttons during a drag cancels the action. Since m_actionPending is cleared as
    // well, coming back onto a button with the mouse still held does not arm it again.
    if (index < 0) {
        m_pressedButton = -1;
        m_actionPending = false;
    } else if (isButtonEnabled(index)) {
        m_pressedButton = index;
    }
    update();
}

void MenuWidget::mouseReleaseEvent(QMouseEvent *)
{
    // Only a press (or drag) that began on an enabled button acts.
    if (!m_actionPending)
        return;
    runPressedAction();
}

// Sends the parent a copy, so that the parent accepting or ignoring it leaves the menu's own event
// unchanged. The repeat flag and count go along, so a held key can still be told from single
// presses.
void MenuWidget::passToParent(QKeyEvent *event)
{
    if (parentWidget()) {
        QKeyEvent copy(event->type(), event->key(), event->modifiers(), event->text(), event->isAutoRepeat(),
                       ushort(event->count()));
        QCoreApplication::sendEvent(parentWidget(), &copy);
    }
}

void MenuWidget::keyPressEvent(QKeyEvent *event)
{
    const bool exitWaiting = m_exitPresses > 0 && m_pressedButton == kExitButton;
    if (event->isAutoRepeat()) {
        // The repeats of a held key run no button again and never answer Exit's question;
        // the page keys step on, other keys go to the window, which knows its own.
        const int key = event->key();
        const bool pageKey = key == Qt::Key_PageUp || key == Qt::Key_PageDown;
        const bool menuKey = key == Qt::Key_Escape || key == Qt::Key_Return || key == Qt::Key_Enter
                             || (key >= Qt::Key_F1 && key <= Qt::Key_F6);
        if (menuKey || (exitWaiting && !pageKey))
            return;
    }
    // A button is pressed and its action has yet to run, so the menu takes no further key and
    // hands it to the parent.
    if (m_pressedButton >= 0 && !exitWaiting) {
        passToParent(event);
        return;
    }
    const int key = event->key();
    switch (key) {
    case Qt::Key_Escape:
        closeMenu();
        return;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        // The button is checked again because its state may have changed during the seconds it
        // stayed selected.
        if (m_selectedButton >= 0 && isButtonEnabled(m_selectedButton) && runAction(m_selectedButton))
            QTimer::singleShot(100, this, &MenuWidget::closeMenu);
        break;
    case Qt::Key_PageUp:
    case Qt::Key_PageDown:
        // Returns at once, because the end of this method clears the selection that step has just
        // made.
        step(key == Qt::Key_PageDown);
        return;
    case Qt::Key_F1:
    case Qt::Key_F2:
    case Qt::Key_F3:
    case Qt::Key_F4:
    case Qt::Key_F5:
    case Qt::Key_F6:
        // Key codes F1 to F6 are consecutive, so the difference is the place in the table: F3
        // gives 2, which is button 4, the start point.
        m_pressedButton = kButtonOfKey[key - Qt::Key_F1];
        break;
    default:
        passToParent(event);
        break;
    }
    if (m_pressedButton >= 0) {
        if (isButtonEnabled(m_pressedButton)) {
            // The delay lets the button be painted as pressed before its action runs; until then
            // m_actionPending keeps mouse presses out.
            m_actionPending = true;
            update();
            QTimer::singleShot(200, this, &MenuWidget::doButtonAction);
        } else {
            m_pressedButton = -1;
        }
    }
    m_selectedButton = -1;
    m_selectTimer->stop();
    update();
}

// Moves the selection to the next or previous enabled button, wrapping at both ends; with nothing
// selected it starts at button 0 going forward and at button 5 going back. Buttons 3 and 5 are
// enabled at all times, so six tries are sure to find one. Each step restarts the time after which
// the selection disappears.
void MenuWidget::step(bool next)
{
    int index = m_selectedButton;
    for (int tries = 0; tries < kButtons; ++tries) {
        if (next)
            index = (index < 0 || index >= kButtons - 1) ? 0 : index + 1;
        else
            index = index <= 0 ? kButtons - 1 : index - 1;
        if (isButtonEnabled(index))
            break;
    }
    m_selectedButton = index;
    m_selectTimer->start(kSelectionMs);
    update();
}

void MenuWidget::wheelEvent(QWheelEvent *event)
{
    // The division drops the remainder: a usual notch of 120 gives 120 / 45 = 2 steps, and a turn
    // of less than 45 gives none. Turning the wheel up goes backwards through the buttons.
    const int steps = event->angleDelta().y() / kWheelStep;
    for (int i = 0; i < std::abs(steps); ++i)
        step(steps < 0);
    event->accept();
}

void MenuWidget::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    emit hideSignal();
}

bool MenuWidget::event(QEvent *event)
{
    if (event->type() == QEvent::ToolTip) {
        auto *help = static_cast<QHelpEvent *>(event);
        const int index = buttonAt(help->pos());
        if (index >= 0) {
            QToolTip::showText(help->globalPos(), toolTip(index), this);
        } else {
            QToolTip::hideText();
            event->ignore();
        }
        // True is returned even off the buttons, so the base class does not handle the tool tip as
        // well.
        return true;
    }
    return QWidget::event(event);
}
