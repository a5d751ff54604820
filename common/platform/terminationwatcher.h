#pragma once

#include <QObject>
#include <QString>

class QSocketNotifier;

// Turns SIGTERM, SIGINT and SIGHUP into an orderly end of the Qt event loop, so that a program
// stopped by the session, by a service manager, by `kill` or by the terminal it was started from
// closing (a desktop's logout sends SIGHUP too, after SIGTERM) still finishes what it writes,
// runs its destructors and writes its settings, as it does when the user closes it. The handlers
// only write one byte to a pipe; the event loop picks it up and quits. They stay for the whole
// life of the process: a second request (the logout's SIGHUP after its SIGTERM) arrives while the
// program is ending, and must not cut that end short.
class TerminationWatcher : public QObject
{
    Q_OBJECT
public:
    // Installs the signal handlers. Call it early in main(): a signal that arrives before the
    // watcher exists waits in the pipe and ends the loop as soon as it runs. A SIGHUP that the
    // program was started ignoring (`nohup`) stays ignored: the user asked it to outlive the
    // terminal.
    static bool installHandlers();
    // Whether one of those signals has arrived since the handlers were installed: work that
    // waits outside the event loop (for another program's save, say) stops waiting at once.
    static bool requested();
    // "SIGTERM", "SIGINT" or "SIGHUP", as the logs name the request.
    static QString signalName(int signalNumber);

    // Needs a QCoreApplication. Calls QCoreApplication::quit() when a signal arrived.
    explicit TerminationWatcher(QObject *parent = nullptr);
    ~TerminationWatcher() override;

signals:
    // The first request this watcher sees. Later ones are the same request (a logout sends SIGHUP
    // after SIGTERM, while the program is ending) and only quit the loop again.
    void terminationRequested(int signalNumber);

private:
    void readPipe();

    QSocketNotifier *m_notifier = nullptr;
    bool m_told = false;
};
