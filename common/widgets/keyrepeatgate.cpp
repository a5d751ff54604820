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

// Only Xlib's XKB call is used here; Xlib's macros clash with Qt's names (QEvent::KeyPress).
#include <X11/XKBlib.h>
#undef KeyPress
#undef KeyRelease
#undef FocusIn
#undef FocusOut
#undef None
#undef Bool
#undef Status

namespace {

// Longer than any keyboard's delay before the first repeat: a press that comes later than this
// after the last one of a key whose release was never seen (it was let go in another program's
// window) is a press of its own.
constexpr ulong kLongestRepeatDelayMs = 3000;

// The widget a key event is meant for: the receiver itself, or, while it is still at the
// window, the widget the window will hand it to.
// The receiver can be any object of the program, Qt WebEngine's own among them, which are built
// without type information: the undefined-behaviour sanitizer's check of the object's dynamic
// type would report each of them as not being a QObject, so that check stays out of here.
__attribute__((no_sanitize("vptr"))) QWidget *targetOf(QObject *watched)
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
    // Asked of the X server for this program's connection: with it the server sends a held
    // key's repeats as presses alone, and a release is always the key let go.
    if (auto *x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr) {
        if (Display *display = x11->display()) {
            int supported = 0;
            m_detectableRepeat = XkbSetDetectableAutoRepeat(display, 1, &supported) && supported;
        }
    }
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
    // Without detectable repeats a repeat comes as a release and a press with one time; so may
    // a release and a press of the operator's that reach the server together, which only
    // detectable repeats tell apart.
    const bool secondHalf = !m_detectableRepeat && key.lastWasRelease && time == key.releaseTime;
    key.down = true;
    key.lastWasRelease = false;
    key.pressTime = time;
    addVerdict(Verdict{code, time, stillHeld || secondHalf, false});
}

void KeyRepeatGate::serverRelease(quint32 code, quint32 time)
{
    ServerKey &key = m_serverKeys[code];
    key.down = false;
    key.lastWasRelease = true;
    key.releaseTime = time;
    addVerdict(Verdict{code, time, false, true});
}

void KeyRepeatGate::addVerdict(const Verdict &verdict)
{
    m_verdicts[m_nextVerdict] = verdict;
    m_nextVerdict = (m_nextVerdict + 1) % int(std::size(m_verdicts));
}

const KeyRepeatGate::Verdict *KeyRepeatGate::serverVerdict(quint32 code, quint32 time, bool release) const
{
    // Newest first: a key's presses are milliseconds apart, so its time names one press.
    const int count = int(std::size(m_verdicts));
    for (int i = 1; i <= count; ++i) {
        const Verdict &v = m_verdicts[(m_nextVerdict - i + count) % count];
        if (v.code == code && v.time == time && v.release == release && v.code != 0)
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
            return event->type() == QEvent::KeyPress && passMarked(watched, static_cast<QKeyEvent *>(event));
        // An accepted override keeps a shortcut of the key from running; the press that follows
        // is then dropped as well.
        event->accept();
        return true;
    case QEvent::KeyRelease:
        if (passMarked(watched, static_cast<QKeyEvent *>(event)))
            return true;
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

bool KeyRepeatGate::passMarked(QObject *watched, QKeyEvent *key)
{
    // Qt marks a release and a press as a repeat when they carry one time, and marks no press
    // that comes alone: with detectable repeats both are wrong. An event on its way into a window
    // whose mark differs from the server's word goes on as a copy that carries the right one, so
    // that every control that reads the mark reads the truth.
    if (!m_detectableRepeat || !qobject_cast<QWindow *>(watched) || key->nativeScanCode() == 0)
        return false;
    const bool release = key->type() == QEvent::KeyRelease;
    const Verdict *server = serverVerdict(key->nativeScanCode(), quint32(key->timestamp()), release);
    if (!server || server->repeat == key->isAutoRepeat())
        return false;
    QKeyEvent marked(key->type(), key->key(), key->modifiers(), key->nativeScanCode(), key->nativeVirtualKey(),
                     key->nativeModifiers(), key->text(), server->repeat, key->count(), key->device());
    marked.setTimestamp(key->timestamp());
    QCoreApplication::sendEvent(watched, &marked);
    key->setAccepted(marked.isAccepted());
    return true;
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
    if (const Verdict *server = serverVerdict(code, quint32(key->timestamp()), false)) {
        // With detectable repeats the server's word stands alone: Qt's mark guesses from times.
        repeat = server->repeat || (repeat && !m_detectableRepeat);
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
    if (code == 0 || (key->isAutoRepeat() && !(m_detectableRepeat && serverVerdict(code, quint32(key->timestamp()), true))))
        return;
    // Either the key was let go or this is the first half of a repeat: the press that may
    // follow tells which.
    KeyState &state = m_keys[code];
    state.down = false;
    state.released = true;
    state.releaseTime = key->timestamp();
}
