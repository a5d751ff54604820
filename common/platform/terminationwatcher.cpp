/*
 * Carries a signal from its handler to the Qt event loop through a process-wide pipe. The handler
 * sets a flag and writes the signal number as one byte; a socket notifier on the read end then
 * runs readPipe(), which announces the first request and quits the loop. The pipe must exist
 * before the handlers are installed, since they write to it.
 */
#include "terminationwatcher.h"

#include <QCoreApplication>
#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <utility>

#include <fcntl.h>
#include <unistd.h>

namespace {

int g_pipe[2] = {-1, -1};
volatile std::sig_atomic_t g_requested = 0;

void onSignal(int signalNumber)
{
    g_requested = 1;
    // The handler can interrupt code that is about to read errno, and write() may change it.
    const int saved = errno;
    const unsigned char byte = static_cast<unsigned char>(signalNumber);
    // The write end is non-blocking: with a full pipe the byte is dropped rather than the handler
    // hanging, and g_requested is already set.
    [[maybe_unused]] const ssize_t n = ::write(g_pipe[1], &byte, 1);
    errno = saved;
}

} // namespace

bool TerminationWatcher::installHandlers()
{
    if (g_pipe[0] >= 0)
        return true;
    if (::pipe2(g_pipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        g_pipe[0] = g_pipe[1] = -1;
        return false;
    }
    struct sigaction action = {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    if (::sigaction(SIGTERM, &action, nullptr) != 0 || ::sigaction(SIGINT, &action, nullptr) != 0)
        return false;
    // Left as it is when ignored: a program started with `nohup` is meant to survive its terminal.
    struct sigaction hangUp = {};
    if (::sigaction(SIGHUP, nullptr, &hangUp) != 0)
        return false;
    return hangUp.sa_handler == SIG_IGN || ::sigaction(SIGHUP, &action, nullptr) == 0;
}

bool TerminationWatcher::requested()
{
    return g_requested != 0;
}

QString TerminationWatcher::signalName(int signalNumber)
{
    switch (signalNumber) {
    case SIGINT:
        return QStringLiteral("SIGINT");
    case SIGHUP:
        return QStringLiteral("SIGHUP");
    default:
        return QStringLiteral("SIGTERM");
    }
}

TerminationWatcher::TerminationWatcher(QObject *parent)
    : QObject(parent)
{
    // Without a pipe there is nothing to watch, so the object stays without a notifier.
    if (g_pipe[0] < 0 && !installHandlers())
        return;
    m_notifier = new QSocketNotifier(g_pipe[0], QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &TerminationWatcher::readPipe);
}

TerminationWatcher::~TerminationWatcher() = default;

void TerminationWatcher::readPipe()
{
    // Several may wait (a logout's SIGTERM and SIGHUP): the first is the request.
    unsigned char byte = 0;
    int first = 0;
    // Reads until the non-blocking pipe is empty: with 15 (SIGTERM) and then 1 (SIGHUP) waiting,
    // first stays 15 and the 1 is discarded.
    while (::read(g_pipe[0], &byte, 1) == 1) {
        if (first == 0)
            first = byte;
    }
    if (first == 0)
        return;
    if (!std::exchange(m_told, true))
        emit terminationRequested(first);
    QCoreApplication::quit();
}
