#include "filemover.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QFile>
#include <QTextStream>

#include <csignal>
#include <cstdio>

namespace {

// The program's output, which stops the program (SIGSTOP) right after it has written one chosen
// line: a test then kills it at exactly that point of a move, however busy the machine is,
// which no timing from outside could promise.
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
            const bool stop = QByteArrayView(m_pending).first(end) == m_line;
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
    // A file-size limit then makes a copy fail with an error that is reported, instead of ending
    // the program half-way through a move.
    std::signal(SIGXFSZ, SIG_IGN);

    QCoreApplication app(argc, argv);
    QFile standardOutput;
    standardOutput.open(stdout, QIODevice::WriteOnly);
    const QByteArray stopAfter = qgetenv("VX_FILEMOVER_STOP_AFTER_LINE");
    StopAfterLine stopping(standardOutput, stopAfter);
    QTextStream out(stopAfter.isEmpty() ? static_cast<QIODevice *>(&standardOutput) : &stopping);
    FileMover mover(QCoreApplication::applicationDirPath(), out);
    mover.run();
    out.flush();
    return 0;
}
