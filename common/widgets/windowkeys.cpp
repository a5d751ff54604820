#include "windowkeys.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QWidget>

WindowKeys::WindowKeys(QWidget *window, const QList<int> &keys)
    : QObject(window), m_window(window), m_keys(keys)
{
    // The program's filter sees a key press before the focused control does, wherever the
    // control sits in the window and whenever it was made.
    QCoreApplication::instance()->installEventFilter(this);
}

WindowKeys::~WindowKeys()
{
    if (QCoreApplication *app = QCoreApplication::instance())
        app->removeEventFilter(this);
}

void WindowKeys::leaveTo(QWidget *control, const QList<int> &keys)
{
    m_exceptions.append({control, keys});
}

bool WindowKeys::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() != QEvent::KeyPress || watched == m_window || !watched->isWidgetType())
        return false;
    auto *key = static_cast<QKeyEvent *>(event);
    if (!m_keys.contains(key->key()))
        return false;
    auto *control = static_cast<QWidget *>(watched);
    // Only controls of this window: a message box or child dialog on top is a window of its own.
    if (!m_window->isAncestorOf(control))
        return false;
    for (const Exception &e : std::as_const(m_exceptions))
        if (e.control == control && e.keys.contains(key->key()))
            return false;
    QKeyEvent copy(key->type(), key->key(), key->modifiers(), key->text(), key->isAutoRepeat(), ushort(key->count()));
    QCoreApplication::sendEvent(m_window, &copy);
    return true;
}
