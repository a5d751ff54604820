#pragma once

#include <QElapsedTimer>
#include <QProcess>
#include <QString>

// The anchor of the benchmarks that read a radargram: seconds `cat FILE > /dev/null` takes,
// the process's start included (from the page cache once the file was read before); -1 when
// cat failed.
inline double catSeconds(const QString &path)
{
    QProcess cat;
    cat.setStandardOutputFile(QProcess::nullDevice());
    QElapsedTimer timer;
    timer.start();
    cat.start(QStringLiteral("/bin/cat"), {path});
    if (!cat.waitForFinished(600000) || cat.exitCode() != 0)
        return -1;
    return timer.nsecsElapsed() / 1e9;
}
