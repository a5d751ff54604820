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

    // Writes like write(), but a text written this way within kRepeatPeriodMs after it was last
    // written is counted rather than written, whatever came in between: each message is
    // counted on its own, so errors that alternate, or an error followed each time by other
    // lines, are folded too. `detail` (the data the error was about, say) is written on a line
    // of its own after the text, and left out with it. A message's count is written as one line
    // once its period is over (with the next line written to the log), and for every message
    // when the log is destroyed. For the errors of a program that polls devices, whose same answer
    // would otherwise fill the disk.
    void writeRepeatable(const QString &text, const QString &detail = QString());

    // Milliseconds from any fixed point; tests replace the steady clock.
    using Clock = std::function<qint64()>;
    void setClock(Clock clock);

private:
    struct Repeated {
        QString text;
        qint64 writtenAt = 0;  // when the text was last written
        qint64 usedAt = 0;     // when it last came
        qint64 count = 0;      // left out since it was written
    };

    void writeLine(const QString &text);
    void writeRepeatCount(Repeated &message);
    void writeExpiredCounts(qint64 now);
    void writeAllCounts();

    QFile *file = nullptr;
    QString path;
    QString folder;
    bool isOpen = false;
    qint64 rolloverSize = kRolloverSize;
    Clock clock;
    QList<Repeated> repeated;
};
