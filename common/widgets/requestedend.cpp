#include "requestedend.h"

#include "terminationwatcher.h"

#include <QApplication>
#include <QMessageBox>

RequestedEnd::RequestedEnd(QObject *parent)
    : QObject(parent)
{
    TerminationWatcher::installHandlers();
    m_watcher = new TerminationWatcher(this);
    connect(m_watcher, &TerminationWatcher::terminationRequested, this, &RequestedEnd::end);
}

RequestedEnd::~RequestedEnd() = default;

bool RequestedEnd::requested()
{
    return TerminationWatcher::requested();
}

QString RequestedEnd::signalName(int signalNumber)
{
    return TerminationWatcher::signalName(signalNumber);
}

void RequestedEnd::end(int signalNumber)
{
    emit endRequested(signalNumber);
    // Rejected: its caller goes on as if the user had declined, and a question is answered No
    // (its answer is no button the user could have pressed). Only message boxes: another dialog up now (a progress
    // form of a save that is to finish first) is its program's to close.
    const QWidgetList windows = QApplication::topLevelWidgets();
    for (QWidget *window : windows) {
        if (auto *box = qobject_cast<QMessageBox *>(window); box && box->isVisible())
            box->reject();
    }
}
