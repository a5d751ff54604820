#pragma once

#include <QList>
#include <QString>
#include <QtGlobal>

#include <functional>

class QFile;

// A program's plain-text log beside itself. Each line is stamped "dd.MM.yy hh:mm:ss.zzz ",
// ends with CR LF and is flushed at once so that the log survives a crash. The file is opened
// on first use, re-opened when somebody deleted it, and rolled over to one older copy (the
// name with "1" appended) when it has grown past the size limit. Texts are 8-bit Windows-1251.
// Not thread-safe: a program that logs from several threads serialises the calls.
class LogFile
{
public:
    static constexpr qint64 kRolloverSize = 50000000;

    explicit LogFile(const QString &path);
    ~LogFile();

    LogFile(const LogFile &) = delete;
    LogFile &operator=(const LogFile &) = delete;

    void write(const QString &text);
    void open();
    void close();

    const QString &filePath() const { return path; }
    const QString &folderPath() const { return folder; }
    bool opened() const { return isOpen; }

    // The size above which the log rolls over; tests lower it.
    void setRolloverSize(qint64 bytes) { rolloverSize = bytes; }

    // How long a repeatable message, once written, is counted rather than written again.
    static constexpr qint64 kRepeatPeriodMs = 60000;
    // Repeatable messages whose repeats are counted at one time; the one unused longest gives
    // way to a new one.
    static constexpr int kRepeatMessages = 16;
    // Lines of one kind written by writeFrequent() within a period, and the kinds counted at
    // one time.
    static constexpr qint64 kFrequentPeriodMs = 1000;
    static constexpr int kFrequentLines = 5;
    static constexpr int kFrequentKinds = 64;

    // Writes like write(), but a text written this way within kRepeatPeriodMs after it was last
    // written is counted rather than written, whatever came in between: each message is
    // counted on its own, so errors that alternate, or an error followed each time by other
    // lines, are folded too. `detail` (the data the error was about, say) is written on a line
    // of its own after the text, and left out with it. A message's count is written as one line
    // once its period is over (with the next line written to the log), and for every message
    // when the log is destroyed. For the errors of a program that polls devices, whose same answer
    // would otherwise fill the disk.
    void writeRepeatable(const QString &text, const QString &detail = QString());

    // For the debug lines a program writes for every datagram or trace: of each kind of line
    // (the text without its digits, or `kind` when given) at most kFrequentLines are written
    // within kFrequentPeriodMs, the rest of the period counted. The counts are written as for
    // writeRepeatable(). A line of a kind that comes seldom is always written.
    void writeFrequent(const QString &text, const QString &kind = QString());

    // Writes the counts whose period is over. A program calls it now and then (once a second,
    // say), so that the count of an error that stopped repeating is written soon after, not
    // only with the next line or at the end.
    void writeDueCounts();

    // Milliseconds from any fixed point; tests replace the steady clock.
    using Clock = std::function<qint64()>;
    void setClock(Clock clock);

private:
    // Lines of one message or kind, folded over a period.
    struct Folded {
        quint64 key = 0;
        QString name;       // the line last written (or the kind), named by the count
        qint64 since = 0;   // start of the current period
        qint64 usedAt = 0;  // when a line of it last came
        int written = 0;    // in the current period
        qint64 count = 0;   // left out in the current period
    };
    // How one kind of folding counts: lines a period, the entries kept, and whether a key
    // stands for one exact text.
    struct FoldRule {
        qint64 periodMs;
        int lines;
        int capacity;
        bool exact;
    };
    struct Folding {
        FoldRule rule;
        QList<Folded> entries;
    };

    // True when the line is to be written.
    bool admit(Folding &folding, quint64 key, const QString &name, qint64 now);
    void writeCount(const Folding &folding, Folded &entry);
    void writeExpiredCounts(qint64 now);
    void writeAllCounts();
    void writeLine(const QString &text);

    QFile *file = nullptr;
    QString path;
    QString folder;
    bool isOpen = false;
    qint64 rolloverSize = kRolloverSize;
    Clock clock;
    Folding repeated{{kRepeatPeriodMs, 1, kRepeatMessages, true}, {}};
    Folding frequent{{kFrequentPeriodMs, kFrequentLines, kFrequentKinds, false}, {}};
};
