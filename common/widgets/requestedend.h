#pragma once

#include <QObject>
#include <QString>

class TerminationWatcher;

// A request to end the program (SIGTERM from the session, a service manager or `kill`; SIGINT;
// SIGHUP from a closed terminal or a logout) that ends it wherever it waits. TerminationWatcher's
// quit ends the program's event loop, but a box shown before that loop runs (from the application
// object as it starts) or after the loop has ended (as the program writes its settings) waits in a
// loop of its own, which that quit never reaches: with nobody there to answer it, the program would
// never end. The application object makes one before it can show any box. On a request it says so
// (endRequested()), then closes every message box that is up as declined (a question as No), and
// the watcher quits the event loop when one runs; from then on the program shows no box
// (requested(), asked where a box is shown: its text goes to the log), and `main` does not start a
// loop that nobody asked for.
class RequestedEnd : public QObject
{
    Q_OBJECT

public:
    // Installs the signal handlers if `main` has not yet. Needs the application object.
    explicit RequestedEnd(QObject *parent = nullptr);
    ~RequestedEnd() override;

    // Whether the program has been asked to end; any thread, also before the request reached
    // the event loop.
    static bool requested();
    // "SIGTERM", "SIGINT" or "SIGHUP", as the logs name the request.
    static QString signalName(int signalNumber);

signals:
    // Before the boxes are closed: what runs is told first (a save that must finish, a
    // computation to stop), so that the answer a closed box gives is taken for what it is.
    void endRequested(int signalNumber);

private:
    void end(int signalNumber);

    TerminationWatcher *m_watcher = nullptr;
};
