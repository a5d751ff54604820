#pragma once

#include <QString>
#include <QtGlobal>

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

    // Writes like write(), but the same text written this way right after itself is counted
    // rather than written; the count follows as one line when another line comes, and when the
    // log is destroyed. For the errors of a program that polls devices, whose same answer would
    // otherwise fill the disk.
    void writeRepeatable(const QString &text);

private:
    void writeLine(const QString &text);
    void writeRepeatCount();

    QFile *file = nullptr;
    QString path;
    QString folder;
    bool isOpen = false;
    qint64 rolloverSize = kRolloverSize;
    QString lastText;
    bool hasLastText = false;
    qint64 repeats = 0;
};
