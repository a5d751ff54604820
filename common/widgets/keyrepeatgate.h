#pragma once

#include <QAbstractNativeEventFilter>
#include <QHash>
#include <QKeyCombination>
#include <QList>
#include <QObject>

class QKeyEvent;
class QWidget;

// A held key acts once. Keys that start, stop, open, close, confirm or switch something
// (Return, Enter, Escape, Space, the function keys and letters) take effect on the press of the
// key and never again until it has been let go; keys that scroll or step (arrows, Page keys, the
// field computer's brightness steps Shift+F3 and Shift+F4) and text typed into an editable field
// repeat as usual.
//
// The window system's repeats cannot be told apart by QKeyEvent::isAutoRepeat() alone: on X11
// a held key gives a release and a press with one server timestamp every repeat interval, and
// Qt marks the pair only when the press has already been read from the connection by the time
// the release is handled, which on a busy program it often has not; and an operator's quick
// release and next press that reach the server together carry one timestamp too. So the gate
// asks the server for detectable auto-repeat (XKB) on the program's connection, with which a
// held key's repeats come as presses alone and a release is always the key let go. The gate
// follows each physical key by its scan code: a press while the key is down is a repeat, a
// press after a release never is. Qt still guesses from the times (it marks a release and a
// press with one time, and no lone press), so an event whose mark differs from the server's
// word goes on into the window as a copy with the right mark. Where the server cannot, a press
// with the very timestamp of the release before it counts as a repeat, as before. Key events
// made by the program itself (or a test) carry no scan code; for them only Qt's mark counts.
//
// Qt does not hand every release on: one that reaches a window while a modal window blocks it
// (a menu or dialog opened by the press itself, before the window system has moved the focus)
// is dropped before any filter sees it, and the next press of that key would then look like a
// repeat. So on X11 the gate reads the key events as the server sends them, ahead of Qt, and
// judges each press there; the judgement of Qt's events is the fallback where no such events
// come (other platforms, events made by the program).
//
// One gate per program, made in its main() right after the application object; it watches the
// whole program as an application event filter. A key event reaches such a filter once for every object it passes
// (the window, then the focused widget and its parents), and a press is announced as a shortcut
// override before it arrives, so the gate decides once per physical event and answers the
// same for all of them.
class KeyRepeatGate : public QObject, public QAbstractNativeEventFilter
{
    Q_OBJECT
public:
    // Installs itself on the running application, which owns it. `alsoRepeating`: keys of the
    // program that step on while held although they act; modifiers must match exactly (keypad
    // aside).
    explicit KeyRepeatGate(const QList<QKeyCombination> &alsoRepeating = {});
    ~KeyRepeatGate() override;

    bool nativeEventFilter(const QByteArray &eventType, void *message, qintptr *result) override;
    // The X server sends this program a held key's repeats as presses alone (XKB detectable
    // auto-repeat, asked for at the start).
    bool detectableAutoRepeat() const { return m_detectableRepeat; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // What the gate knows of one physical key (by its scan code).
    struct KeyState
    {
        bool down = false;
        bool released = false;
        ulong pressTime = 0;
        ulong releaseTime = 0;
        bool pressDropped = false;
    };

    // A physical key as the window system's own events show it, and the verdicts on its latest
    // presses, which Qt delivers later, in order, or not at all.
    struct ServerKey
    {
        bool down = false;
        bool lastWasRelease = false;
        quint32 pressTime = 0;
        quint32 releaseTime = 0;
    };
    struct Verdict
    {
        quint32 code = 0;
        quint32 time = 0;
        bool repeat = false;
        bool release = false;
    };

    void serverPress(quint32 code, quint32 time);
    void serverRelease(quint32 code, quint32 time);
    void addVerdict(const Verdict &verdict);
    const Verdict *serverVerdict(quint32 code, quint32 time, bool release) const;

    bool actsOnce(const QKeyEvent *event, QWidget *target) const;
    // Hands a key event whose repeat mark is wrong on as a copy with the right mark; true when it did.
    bool passMarked(QObject *watched, QKeyEvent *key);
    bool dropPress(QObject *watched, const QKeyEvent *key);
    void noteRelease(const QKeyEvent *key);

    QList<QKeyCombination> m_repeating;
    QHash<quint32, KeyState> m_keys;
    QHash<quint32, ServerKey> m_serverKeys;
    // Enough for the presses the server can send before the program reads them: a busy program
    // falls at most a few seconds behind, and keys repeat every 25 ms or more.
    Verdict m_verdicts[256];
    int m_nextVerdict = 0;
    bool m_detectableRepeat = false;
};
