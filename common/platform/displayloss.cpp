#include "displayloss.h"

#include "childprocesses.h"

#include <QMutex>
#include <QThread>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include <unistd.h>

namespace {

// The helpers of a program whose display went get a short while: nobody waits for the program.
constexpr int kChildGraceMs = 3000;

QtMessageHandler g_previous = nullptr;
std::atomic<bool> g_installed{false};
std::atomic<bool> g_lost{false};
QBasicMutex g_finishMutex;
std::function<void(const QString &)> g_finish;

[[noreturn]] void endProcess(const QString &why)
{
    // Whatever hangs in the program's finish, the process ends.
    std::thread([] {
        std::this_thread::sleep_for(std::chrono::milliseconds(DisplayLoss::kFinishLimitMs));
        std::fflush(nullptr);
        std::_Exit(DisplayLoss::kExitStatus);
    }).detach();
    std::function<void(const QString &)> finish;
    {
        QMutexLocker lock(&g_finishMutex);
        finish = g_finish;
    }
    if (finish) {
        try {
            finish(why);
        } catch (...) {
        }
    }
    ChildProcesses::end(kChildGraceMs);
    std::fflush(nullptr);
    // Not exit(): the destructors of static objects would run while the program's own objects
    // still use them, and the exit handlers would touch the display that is gone.
    std::_Exit(DisplayLoss::kExitStatus);
}

void handleMessage(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (g_previous)
        g_previous(type, context, message);
    if (type != QtWarningMsg || !DisplayLoss::isLossMessage(message))
        return;
    if (g_lost.exchange(true)) {
        // The loss is being handled already (another thread found it too, or the finish touched
        // the display again): returning would let the plugin exit halfway through that.
        for (;;)
            ::pause();
    }
    endProcess(message);
}

} // namespace

void DisplayLoss::install()
{
    if (g_installed.exchange(true))
        return;
    g_previous = qInstallMessageHandler(handleMessage);
}

void DisplayLoss::onLoss(std::function<void(const QString &why)> finish)
{
    QMutexLocker lock(&g_finishMutex);
    g_finish = std::move(finish);
}

bool DisplayLoss::isLossMessage(const QString &message)
{
    // Both of the plugin's texts: from its event processing ("... (error %d). Did the X11 server
    // die?") and from Xlib's I/O error handler ("...: %s (code %d)").
    return message.startsWith(QLatin1String("The X11 connection broke"));
}

QString DisplayLoss::logLine(const QString &why)
{
    return QStringLiteral("Display lost (%1): the program ends as on a request to end").arg(why);
}
