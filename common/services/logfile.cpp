/*
 * Appends time-stamped lines to a log on disk and folds lines that come too often into counts.
 * Repeatable and frequent lines pass through admit(), which searches a small table of recent keys
 * and either lets the line through or counts it; plain lines skip that step. Counts whose period
 * is over are written first, so they stand ahead of the new line. All output ends in writeLine(),
 * which opens, reopens or rolls over the file as needed.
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
    // Started once, on the first call, so readings count from there and do not follow changes of
    // the system time.
    static QElapsedTimer start = [] {
        QElapsedTimer t;
        t.start();
        return t;
    }();
    return start.elapsed();
}

} // namespace

// `path` is declared before `folder`, so the cleaned path is ready when the folder is taken from
// it.
LogFile::LogFile(const QString &logPath)
    : path(QDir::cleanPath(logPath))
    , folder(QFileInfo(path).absolutePath())
    , clock(steadyMilliseconds)
{
}

LogFile::~LogFile()
{
    // Must come before close(), since writeLine() would open the file again.
    writeAllCounts();
    close();
}

void LogFile::setClock(Clock c)
{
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
    if (!repeated.entries.isEmpty() || !frequent.entries.isEmpty())
        writeExpiredCounts(clock());
    writeLine(text);
}

namespace {

// FNV-1a over the UTF-16 units of a text; digits are left out of a line's kind.
quint64 textKey(const QString &text, bool withDigits)
{
    quint64 h = 14695981039346656037ull;
    for (const QChar c : text) {
        if (!withDigits && c.isDigit())
            continue;
        h = (h ^ c.unicode()) * 1099511628211ull;
    }
    return h;
}

} // namespace

void LogFile::writeRepeatable(const QString &text, const QString &detail)
{
    const qint64 now = clock();
    writeExpiredCounts(now);
    if (!admit(repeated, textKey(text, true), text, now))
        return;
    writeLine(text);
    if (!detail.isEmpty())
        writeLine(detail);
}

void LogFile::writeDueCounts()
{
    if (!repeated.entries.isEmpty() || !frequent.entries.isEmpty())
        writeExpiredCounts(clock());
}

void LogFile::writeFrequent(const QString &text, const QString &kind)
{
    const qint64 now = clock();
    writeExpiredCounts(now);
    // An explicit kind may not meet a line's kind by chance, and names its lines in the count.
    const quint64 key = kind.isEmpty() ? textKey(text, false) : ~textKey(kind, true);
    if (admit(frequent, key, kind.isEmpty() ? text : kind, now))
        writeLine(text);
}

// Exact folding compares the text as well as the key, so two texts with equal hashes stay apart.
// With 5 lines per 1000 ms, seven lines of a kind between 0 and 600 ms give five written and two
// counted; one at 1000 ms starts a new period and is written.
bool LogFile::admit(Folding &folding, quint64 key, const QString &name, qint64 now)
{
    const FoldRule &rule = folding.rule;
    QList<Folded> &entries = folding.entries;
    qsizetype found = -1;
    for (qsizetype i = 0; i < entries.size() && found < 0; ++i)
        if (entries.at(i).key == key && (!rule.exact || entries.at(i).name == name))
            found = i;
    if (found < 0) {
        // In a full table the entry unused longest gives way, its count written first or it would
        // be lost. `usedAt` also moves for lines only counted, so a message that keeps coming
        // stays.
        if (entries.size() >= rule.capacity) {
            qsizetype oldest = 0;
            for (qsizetype i = 1; i < entries.size(); ++i)
                if (entries.at(i).usedAt < entries.at(oldest).usedAt)
                    oldest = i;
            writeCount(folding, entries[oldest]);
            entries.removeAt(oldest);
        }
        entries.append(Folded{key, name, now, now, 1, 0});
        return true;
    }
    Folded &entry = entries[found];
    entry.usedAt = now;
    if (now - entry.since >= rule.periodMs) {
        writeCount(folding, entry);
        entry.since = now;
        entry.written = 0;
    }
    if (entry.written < rule.lines) {
        ++entry.written;
        entry.name = name;
        return true;
    }
    ++entry.count;
    return false;
}

void LogFile::writeCount(const Folding &folding, Folded &entry)
{
    if (entry.count == 0)
        return;
    const qint64 count = entry.count;
    entry.count = 0;
    if (folding.rule.exact)
        writeLine(QStringLiteral("The line \"%1\" was repeated %2 more times").arg(entry.name).arg(count));
    else
        writeLine(QStringLiteral("Left out %1 more lines like \"%2\"").arg(count).arg(entry.name));
}

// Leaves `since` alone: the entry remains with a zero count, and admit() starts its new period
// when the next such line comes.
void LogFile::writeExpiredCounts(qint64 now)
{
    for (Folding *folding : {&repeated, &frequent})
        for (Folded &entry : folding->entries)
            if (entry.count > 0 && now - entry.since >= folding->rule.periodMs)
                writeCount(*folding, entry);
}

void LogFile::writeAllCounts()
{
    for (Folding *folding : {&repeated, &frequent})
        for (Folded &entry : folding->entries)
            writeCount(*folding, entry);
}

void LogFile::writeLine(const QString &text)
{
    if (!isOpen) {
        open();
    } else if (!QFile::exists(path)) {
        close();
        open();
    }

    if (isOpen && file->size() > rolloverSize) {
        close();
        const QString old = path + QLatin1Char('1');
        // QFile::rename() does not overwrite, so the older copy must go first. If the rename
        // fails, open() goes on appending to the same file.
        if (QFile::exists(old))
            QFile::remove(old);
        QFile::rename(path, old);
        open();
    }

    // The line is dropped when the file cannot be opened; the next one tries again, as `isOpen` is
    // still false.
    if (!isOpen)
        return;

    QByteArray line = Cp1251::encode(QDateTime::currentDateTime().toString(QStringLiteral("dd.MM.yy hh:mm:ss.zzz ")));
    line += Cp1251::encode(text);
    line += "\r\n";
    file->write(line);
    file->flush();
}
