#pragma once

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
// the release is handled, which on a busy program it often has not. With detectable auto-repeat
// (XKB) the server sends presses alone. So the gate follows each physical key by its scan code:
// a press while the key is down, or a press with the very timestamp of the release before it,
// is a repeat. Key events made by the program itself (or a test) carry no scan code; for them
// only Qt's mark counts.
//
// One gate per program, made in its main() right after the application object; it watches the
// whole program as an application event filter. A key event reaches such a filter once for every object it passes
// (the window, then the focused widget and its parents), and a press is announced as a shortcut
// override before it arrives, so the gate decides once per physical event and answers the
// same for all of them.
class KeyRepeatGate : public QObject
{
    Q_OBJECT
public:
    // Installs itself on the running application, which owns it. `alsoRepeating`: keys of the
    // program that step on while held although they act; modifiers must match exactly (keypad
    // aside).
    explicit KeyRepeatGate(const QList<QKeyCombination> &alsoRepeating = {});
    ~KeyRepeatGate() override;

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

    bool actsOnce(const QKeyEvent *event, QWidget *target) const;
    bool dropPress(QObject *watched, const QKeyEvent *key);
    void noteRelease(const QKeyEvent *key);

    QList<QKeyCombination> m_repeating;
    QHash<quint32, KeyState> m_keys;
};
