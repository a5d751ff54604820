/*
 * Toggles recording on key presses seen before the watched object gets them, and swallows those it
 * uses.
 */
#include "recordkeys.h"

#include "scanapplication.h"

#include <QKeyEvent>

RecordKeyFilter::RecordKeyFilter(CApplication &app, QObject *parent)
    : QObject(parent), m_app(app)
{
}

bool RecordKeyFilter::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::KeyPress) {
        const auto *key = static_cast<QKeyEvent *>(event);
        // A held key repeats its press; without this check recording would flip on and off.
        if (!key->isAutoRepeat()
            && (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter || key->key() == Qt::Key_F7)) {
            m_app.startStopRecording();
            return true;
        }
    }
    return QObject::eventFilter(watched, event);
}
