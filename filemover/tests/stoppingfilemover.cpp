// FileMover as the user runs it, built for the tests alone: it stops itself (SIGSTOP) right after
// it has written the line given as its argument, so that a test kills it at exactly that point of
// a move, however busy the machine is, which no timing from outside could promise. Without an
// argument it runs to its end.
//
//   stoppingfilemover [LINE]
#include "filemover.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QCoreApplication>
#include <QFile>
#include <QIODevice>

#include <csignal>
#include <cstdio>

namespace {

// Writes through to `out` unbuffered, and stops the process after each whole line equal to `line`.
class StopAfterLine final : public QIODevice
{
public:
    StopAfterLine(QFile &out, const QByteArray &line)
        : m_out(out)
        , m_line(line)
    {
        open(QIODevice::WriteOnly | QIODevice::Unbuffered);
    }

protected:
    qint64 readData(char *, qint64) override { return -1; }
    qint64 writeData(const char *data, qint64 size) override
    {
        const qint64 written = m_out.write(data, size);
        m_out.flush();
        m_pending.append(data, size);
        for (qsizetype end = m_pending.indexOf('\n'); end >= 0; end = m_pending.indexOf('\n')) {
            const bool stop = !m_line.isEmpty() && QByteArrayView(m_pending).first(end) == m_line;
            m_pending.remove(0, end + 1);
            if (stop)
                std::raise(SIGSTOP);
        }
        return written;
    }

private:
    QFile &m_out;
    QByteArray m_line;
    QByteArray m_pending;
};

} // namespace

int main(int argc, char **argv)
{
    std::signal(SIGXFSZ, SIG_IGN);
    QCoreApplication app(argc, argv);
    QFile standardOutput;
    standardOutput.open(stdout, QIODevice::WriteOnly);
    StopAfterLine stopping(standardOutput, argc > 1 ? QByteArray(argv[1]) : QByteArray());
    return FileMover::runProgram(stopping);
}
