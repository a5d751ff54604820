#pragma once

#include <QList>
#include <QObject>
#include <QPointer>

class QWidget;

// The keys a window gives a meaning of its own (arrows, Page keys, Return, Escape) act the same
// whichever of its controls has the focus. Sliders, spin boxes, push buttons and combo boxes take
// such keys for themselves before the window's keyPressEvent sees them, so a keyboard or wheel
// operator would get a different result after a click on a slider. A WindowKeys object watches
// the key presses of the whole program and hands those of its keys that are meant for a control
// inside the window to the window itself; keys of other windows, keys the window does not claim
// and presses sent to the window directly pass unchanged.
class WindowKeys : public QObject
{
    Q_OBJECT
public:
    // Owned by `window`; `keys` are Qt::Key values, whatever the modifiers.
    WindowKeys(QWidget *window, const QList<int> &keys);
    ~WindowKeys() override;

    // Controls that keep a claimed key for themselves while they have the focus (a line edit
    // being typed into keeps Left and Right).
    void leaveTo(QWidget *control, const QList<int> &keys);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    struct Exception
    {
        QPointer<QWidget> control;
        QList<int> keys;
    };

    QWidget *m_window;
    QList<int> m_keys;
    QList<Exception> m_exceptions;
};
