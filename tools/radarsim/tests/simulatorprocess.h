#pragma once

// The simulated radar unit as tests run it: a separate process on a free loopback port, its
// stderr (the request log) and its trace log in a temporary folder of the test's own.

#include <QByteArray>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>

#ifndef VX_RADARSIM
#error "VX_RADARSIM names the simulator program"
#endif

class Simulator
{
public:
    bool start(const QStringList &arguments)
    {
        if (!m_dir.isValid())
            return false;
        m_process.setProgram(QStringLiteral(VX_RADARSIM));
        m_process.setArguments(QStringList{QStringLiteral("--port"), QStringLiteral("0"), QStringLiteral("--print-port"),
                                           QStringLiteral("--trace-log"), traceLogPath()}
                               + arguments);
        m_process.setStandardErrorFile(m_dir.filePath(QStringLiteral("sim.log")));
        m_process.start();
        if (!m_process.waitForStarted(5000))
            return false;
        QByteArray out;
        QElapsedTimer t;
        t.start();
        while (!out.contains('\n') && t.elapsed() < 5000) {
            m_process.waitForReadyRead(200);
            out += m_process.readAllStandardOutput();
        }
        if (!out.startsWith("PORT "))
            return false;
        port = quint16(out.mid(5).trimmed().toUInt());
        return port != 0;
    }

    // One line per trace sent: channel, trace number, odometer count.
    QString traceLogPath() const { return m_dir.filePath(QStringLiteral("traces.log")); }

    QStringList log() const
    {
        QFile f(m_dir.filePath(QStringLiteral("sim.log")));
        if (!f.open(QIODevice::ReadOnly))
            return {};
        return QString::fromLatin1(f.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }

    // Stops the unit and returns its log lines.
    QStringList stop()
    {
        m_process.terminate();
        if (!m_process.waitForFinished(5000)) {
            m_process.kill();
            m_process.waitForFinished(5000);
        }
        return log();
    }

    // Every request the unit received, as it came.
    static QList<QByteArray> requests(const QStringList &log)
    {
        QList<QByteArray> out;
        for (const QString &line : log)
            if (line.startsWith(QLatin1String("REQ ")))
                out << QByteArray::fromHex(line.mid(4).toLatin1().replace(' ', ""));
        return out;
    }
    QList<QByteArray> requests() const { return requests(log()); }

    ~Simulator()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished(5000);
        }
    }

    quint16 port = 0;

private:
    QTemporaryDir m_dir;
    QProcess m_process;
};
