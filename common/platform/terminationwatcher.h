#pragma once

#include <QObject>

class QSocketNotifier;

// Turns SIGTERM and SIGINT into an orderly end of the Qt event loop, so that a program stopped
// by the session, by a service manager or by `kill` still runs its destructors and writes its
// settings, as it does when the user closes it. The handlers only write one byte to a pipe;
// the event loop picks it up and quits.
class TerminationWatcher : public QObject
{
    Q_OBJECT
public:
    // Installs the signal handlers. Call it early in main(): a signal that arrives before the
    // watcher exists waits in the pipe and ends the loop as soon as it runs.
    static bool installHandlers();
    // Whether SIGTERM or SIGINT has arrived since the handlers were installed: work that waits
    // outside the event loop (for another program's save, say) stops waiting at once.
    static bool requested();

    // Needs a QCoreApplication. Calls QCoreApplication::quit() when a signal arrived.
    explicit TerminationWatcher(QObject *parent = nullptr);
    ~TerminationWatcher() override;

signals:
    void terminationRequested(int signalNumber);

private:
    void readPipe();

    QSocketNotifier *m_notifier = nullptr;
};
