#pragma once

#include "../../platform/tests/endswithtest.h"

#include <QFile>
#include <QProcess>
#include <QStringList>

// The map stand-in (vx_mapstub) run by a test on 127.0.0.1; its log holds one line per request
// and per reported API call. A port of 0 takes any free one; a restart can ask for the same.
// It ends with the test, however the test ends.
class MapStubProcess
{
public:
    bool start(const QString &logPath, int wantedPort = 0)
    {
        this->logPath = logPath;
        // A test that fails or is ended by its time limit leaves no stub serving on.
        endWithTest(process);
        process.start(QStringLiteral(VX_MAPSTUB),
                      {QStringLiteral("--log"), logPath, QStringLiteral("--port"), QString::number(wantedPort)});
        if (!process.waitForStarted() || !process.waitForReadyRead(20000))
            return false;
        const QByteArray line = process.readLine().trimmed();
        port = line.startsWith("PORT ") ? line.mid(5).toInt() : 0;
        return port > 0;
    }
    void stop()
    {
        process.kill();
        process.waitForFinished();
    }
    QStringList requests() const
    {
        QFile f(logPath);
        if (!f.open(QIODevice::ReadOnly))
            return {};
        return QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }
    QString base() const { return QStringLiteral("http://127.0.0.1:%1").arg(port); }
    ~MapStubProcess() { stop(); }

    QProcess process;
    QString logPath;
    int port = 0;
};
