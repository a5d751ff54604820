#include "keyrepeatgate.h"

#include <QApplication>
#include <QByteArray>
#include <QKeyEvent>
#include <QPlainTextEdit>
#include <QTextEdit>
#include <QWidget>
#include <QWindow>

#include <iterator>

#include <xcb/xcb.h>

namespace {

// Longer than any keyboard's delay before the first repeat: a press that comes later than this
// after the last one of a key whose release was never seen (it was let go in another program's
// window) is a press of its own.
constexpr ulong kLongestRepeatDelayMs = 3000;

// The widget a key event is meant for: the receiver itself, or, while it is still at the
// window, the widget the window will hand it to.
QWidget *targetOf(QObject *watched)
{
    if (watched->isWidgetType())
        return static_cast<QWidget *>(watched);
    if (QWidget *grabber = QWidget::keyboardGrabber())
        return grabber;
    if (QWidget *popup = QApplication::activePopupWidget())
        return popup->focusWidget() ? popup->focusWidget() : popup;
    if (QWidget *focus = QApplication::focusWidget())
        return focus;
    // Without a focused widget the window's own widget takes the key.
    const QWidgetList windows = QApplication::topLevelWidgets();
    for (QWidget *w : windows)
        if (w->windowHandle() == watched)
            return w;
    return nullptr;
}

bool isLetter(int key)
{
    return key > 0 && key <= 0xFFFF && QChar(char16_t(key)).isLetter();
}

} // namespace

KeyRepeatGate::KeyRepeatGate(const QList<QKeyCombination> &alsoRepeating)
    : QObject(QCoreApplication::instance())
    , m_repeating(alsoRepeating)
{
    // The field computer's brightness steps, the same in every program.
    m_repeating << (Qt::SHIFT | Qt::Key_F3) << (Qt::SHIFT | Qt::Key_F4);
    QCoreApplication::instance()->installEventFilter(this);
    QCoreApplication::instance()->installNativeEventFilter(this);
}

KeyRepeatGate::~KeyRepeatGate()
{
    if (QCoreApplication *app = QCoreApplication::instance()) {
        app->removeNativeEventFilter(this);
        app->removeEventFilter(this);
    }
}

bool KeyRepeatGate::nativeEventFilter(const QByteArray &eventType, void *message, qintptr *)
{
    if (eventType != "xcb_generic_event_t")
        return false;
    const auto *event = static_cast<const xcb_generic_event_t *>(message);
    // The high bit marks an event another client sent; a key is a key either way.
    switch (event->response_type & 0x7f) {
    case XCB_KEY_PRESS: {
        const auto *key = static_cast<const xcb_key_press_event_t *>(message);
        serverPress(key->detail, key->time);
        break;
    }
    case XCB_KEY_RELEASE: {
        const auto *key = static_cast<const xcb_key_release_event_t *>(message);
        serverRelease(key->detail, key->time);
        break;
    }
    default: break;
    }
    return false;
}

void KeyRepeatGate::serverPress(quint32 code, quint32 time)
{
    ServerKey &key = m_serverKeys[code];
    // Server times are 32-bit milliseconds: the difference stays right across their wrap.
    const bool stillHeld = key.down && quint32(time - key.pressTime) < kLongestRepeatDelayMs;
    const bool secondHalf = key.lastWasRelease && time == key.releaseTime;
    key.down = true;
    key.lastWasRelease = false;
    key.pressTime = time;
    m_verdicts[m_nextVerdict] = Verdict{code, time, stillHeld || secondHalf};
    m_nextVerdict = (m_nextVerdict + 1) % int(std::size(m_verdicts));
}

void KeyRepeatGate::serverRelease(quint32 code, quint32 time)
{
    ServerKey &key = m_serverKeys[code];
    key.down = false;
    key.lastWasRelease = true;
    key.releaseTime = time;
}

const KeyRepeatGate::Verdict *KeyRepeatGate::serverVerdict(quint32 code, quint32 time) const
{
    // Newest first: a key's presses are milliseconds apart, so its time names one press.
    const int count = int(std::size(m_verdicts));
    for (int i = 1; i <= count; ++i) {
        const Verdict &v = m_verdicts[(m_nextVerdict - i + count) % count];
        if (v.code == code && v.time == time && v.code != 0)
            return &v;
    }
    return nullptr;
}

// Keys whose repeats would do their work again: confirm, cancel, toggle, open, start or stop.
bool KeyRepeatGate::actsOnce(const QKeyEvent *event, QWidget *target) const
{
    const int key = event->key();
    // Text typed into an editable field repeats; a multi-line editor takes Return as text too.
    const bool typing = target && target->testAttribute(Qt::WA_InputMethodEnabled);
    const bool multiLine = qobject_cast<QTextEdit *>(target) || qobject_cast<QPlainTextEdit *>(target);
    bool acts = false;
    if (key == Qt::Key_Return || key == Qt::Key_Enter)
        acts = !(typing && multiLine);
    else if (key == Qt::Key_Escape)
        acts = true;
    else if (key >= Qt::Key_F1 && key <= Qt::Key_F35)
        acts = true;
    else if (key == Qt::Key_Space || isLetter(key))
        acts = !typing;
    return acts && !m_repeating.contains(QKeyCombination(event->modifiers() & ~Qt::KeypadModifier, Qt::Key(key)));
}

bool KeyRepeatGate::eventFilter(QObject *watched, QEvent *event)
{
    switch (event->type()) {
    case QEvent::ShortcutOverride:
    case QEvent::KeyPress:
        if (!dropPress(watched, static_cast<QKeyEvent *>(event)))
            return false;
        // An accepted override keeps a shortcut of the key from running; the press that follows
        // is then dropped as well.
        event->accept();
        return true;
    case QEvent::KeyRelease:
        noteRelease(static_cast<QKeyEvent *>(event));
        return false;
    case QEvent::ApplicationDeactivate:
        // Keys let go in another program's window are never released here.
        m_keys.clear();
        m_serverKeys.clear();
        return false;
    default: return false;
    }
}

bool KeyRepeatGate::dropPress(QObject *watched, const QKeyEvent *key)
{
    // Made by the program or a test rather than the window system: only its own mark counts.
    const quint32 code = key->nativeScanCode();
    if (code == 0)
        return key->isAutoRepeat() && actsOnce(key, targetOf(watched));

    KeyState &state = m_keys[code];
    // The same press again: passed on to the next receiver, or the press after its override.
    if (state.down && key->timestamp() == state.pressTime)
        return state.pressDropped;
    bool repeat = key->isAutoRepeat();
    if (const Verdict *server = serverVerdict(code, quint32(key->timestamp()))) {
        repeat = repeat || server->repeat;
    } else {
        const bool stillHeld = state.down && key->timestamp() - state.pressTime < kLongestRepeatDelayMs;
        const bool secondHalf = state.released && key->timestamp() == state.releaseTime;
        repeat = repeat || stillHeld || secondHalf;
    }
    state.down = true;
    state.released = false;
    state.pressTime = key->timestamp();
    state.pressDropped = repeat && actsOnce(key, targetOf(watched));
    return state.pressDropped;
}

void KeyRepeatGate::noteRelease(const QKeyEvent *key)
{
    const quint32 code = key->nativeScanCode();
    if (code == 0 || key->isAutoRepeat())
        return;
    // Either the key was let go or this is the first half of a repeat: the press that may
    // follow tells which.
    KeyState &state = m_keys[code];
    state.down = false;
    state.released = true;
    state.releaseTime = key->timestamp();
}
