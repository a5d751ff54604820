#pragma once

#include <QCoreApplication>
#include <QString>

#include <functional>

// A program whose X display goes away (the X server ended first, or crashed) is not asked to end:
// Qt's X11 plugin writes "The X11 connection broke ..." as a warning and calls exit(1) on the spot,
// from inside its event processing (or from Xlib's fatal I/O error handler). No event loop returns
// after that and none of the program's destructors run, so a recording would be left with the
// header it was begun with, and nothing would say why the program went.
//
// install() puts a message handler in front of Qt's, early in main(). When that warning comes, the
// handler runs what the program gave to onLoss() on the thread that found the loss, then ends the
// processes the program started itself (ChildProcesses) and exits with kExitStatus. What runs there
// must not show a window nor wait in an event loop: the display is gone, and the loop would only
// end the process again, halfway. It writes the log line and finishes the program's files
// synchronously (stops the threads that write, closes the files), as a request to end would have.
// Should it hang, the process still ends after kFinishLimitMs.
class DisplayLoss
{
public:
    // The status the program ends with: the X11 plugin's own, so that a caller tells a lost display
    // from an orderly end as before.
    static constexpr int kExitStatus = 1;
    static constexpr int kFinishLimitMs = 60000;

    // Installs the message handler (once; later calls do nothing). Messages go on to the handler
    // that was there before.
    static void install();
    // What the program does when its display goes: `finish` gets the plugin's words. A later call
    // replaces it; an empty function leaves only the exit. Without one the program still ends its
    // own helper processes before it exits.
    static void onLoss(std::function<void(const QString &why)> finish);
    // onLoss() for as long as it lives: what the finish uses (the application object) goes after it.
    class Scope
    {
    public:
        explicit Scope(std::function<void(const QString &why)> finish) { onLoss(std::move(finish)); }
        ~Scope() { onLoss({}); }
        Scope(const Scope &) = delete;
        Scope &operator=(const Scope &) = delete;
    };
    // A Scope whose finish writes the log line through the program's application object (`App`,
    // its writeErrorLog) as soon as that object is being built: a box of its start may be up when
    // the display goes. Made before the application object, it goes after it.
    template <class App>
    class Logged : public Scope
    {
    public:
        Logged()
            : Scope([](const QString &why) {
                if (auto *app = qobject_cast<App *>(QCoreApplication::instance()))
                    app->writeErrorLog(logLine(why));
            })
        {
        }
    };
    // Whether `message` is the X11 plugin's word that the display went away.
    static bool isLossMessage(const QString &message);
    // The log line a program writes, from the plugin's words.
    static QString logLine(const QString &why);
};
