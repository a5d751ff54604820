/*
 * Appends stamped lines to a log file and folds repeated messages into counts. Both public ways of
 * writing end in writeLine(), which opens, re-opens or rolls over the file as needed. Before that
 * they write out the counts whose period has passed, so a count appears only when something else
 * is logged or the object is destroyed.
 */
#include "logfile.h"

#include "cp1251.h"

#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>

namespace {

qint64 steadyMilliseconds()
{
    static QElapsedTimer start = [] {
        QElapsedTimer t;
        t.start();
        return t;
    }();
    return start.elapsed();
}

} // namespace

LogFile::LogFile(const QString &logPath)
    : path(QDir::cleanPath(logPath))
    , folder(QFileInfo(path).absolutePath())
    , clock(steadyMilliseconds)
{
}

LogFile::~LogFile()
{
    // Must come before close(), since writing a count would open the file again.
    writeAllCounts();
    close();
}

void LogFile::setClock(Clock c)
{
    // An empty clock brings the steady one back, so clock() can be called without a check.
    clock = c ? std::move(c) : Clock(steadyMilliseconds);
}

void LogFile::open()
{
    delete file;
    file = new QFile(path);
    isOpen = file->open(QIODevice::WriteOnly | QIODevice::Append);
}

void LogFile::close()
{
    if (file)
        file->close();
    delete file;
    file = nullptr;
    isOpen = false;
}

void LogFile::write(const QString &text)
{
    if (!repeated.isEmpty())
        writeExpiredCounts(clock());
    writeLine(text);
}

void LogFile::writeRepeatable(const QString &text, const QString &detail)
{
    const qint64 now = clock();
    // Done before the lookup, so the count of the past period stands above the new copy of the
    // text. A text written at 0 and repeated at 10,000 and 59,999 ms is counted twice; at 60,000
    // the count line comes first, then the text again.
    writeExpiredCounts(now);
    qsizetype found = -1;
    for (qsizetype i = 0; i < repeated.size() && found < 0; ++i)
        if (repeated.at(i).text == text)
            found = i;
    if (found >= 0 && now - repeated.at(found).writtenAt < kRepeatPeriodMs) {
        ++repeated[found].count;
        repeated[found].usedAt = now;
        return;
    }
    if (found < 0) {
        if (repeated.size() >= kRepeatMessages) {
            qsizetype oldest = 0;
            for (qsizetype i = 1; i < repeated.size(); ++i)
                if (repeated.at(i).usedAt < repeated.at(oldest).usedAt)
                    oldest = i;
            // The pending count is written before its entry goes, or those repeats would be lost.
            writeRepeatCount(repeated[oldest]);
            repeated.removeAt(oldest);
        }
        repeated.append(Repeated{text, now, now, 0});
    } else {
        repeated[found].writtenAt = now;
        repeated[found].usedAt = now;
    }
    writeLine(text);
    if (!detail.isEmpty())
        writeLine(detail);
}

void LogFile::writeRepeatCount(Repeated &message)
{
    if (message.count == 0)
        return;
    const qint64 count = message.count;
    message.count = 0;
    writeLine(QStringLiteral("The line \"%1\" was repeated %2 more times").arg(message.text).arg(count));
}

void LogFile::writeExpiredCounts(qint64 now)
{
    for (Repeated &message : repeated)
        if (message.count > 0 && now - message.writtenAt >= kRepeatPeriodMs)
            writeRepeatCount(message);
}

void LogFile::writeAllCounts()
{
    for (Repeated &message : repeated)
        writeRepeatCount(message);
}

void LogFile::writeLine(const QString &text)
{
    if (!isOpen) {
        open();
    } else if (!QFile::exists(path)) {
        close();
        open();
    }

    // Checked before writing, so the file can pass the limit by the last line written.
    if (isOpen && file->size() > rolloverSize) {
        close();
        const QString old = path + QLatin1Char('1');
        // QFile::rename() does not overwrite, so the older copy has to go first.
        if (QFile::exists(old))
            QFile::remove(old);
        QFile::rename(path, old);
        open();
    }

    // The line is dropped, and the next one tries to open the file again.
    if (!isOpen)
        return;

    QByteArray line = Cp1251::encode(QDateTime::currentDateTime().toString(QStringLiteral("dd.MM.yy hh:mm:ss.zzz ")));
    line += Cp1251::encode(text);
    line += "\r\n";
    file->write(line);
    file->flush();
}
