#pragma once

#include <QCoreApplication>
#include <QString>
#include <QtGlobal>

// What tells whether a file changed on the disk since a program read or last wrote it: the
// file's identity (device and inode, so a file renamed over the name counts as a change), its
// size, and its modification and change times to the nanosecond. The change time is the
// kernel's own: a tool that writes the file and sets its modification time back (`cp -p`,
// `rsync --inplace -t`) cannot set it back too. A program takes one when it loads a file and
// again after each of its saves; before a save overwrites the file it compares, and asks the user
// (overwriteQuestion()) when another program changed it meanwhile.
class FileStamp
{
    Q_DECLARE_TR_FUNCTIONS(FileStamp)

public:
    FileStamp() = default;

    // The file the name points to now (links followed); a null stamp when there is none.
    static FileStamp of(const QString &path);
    // The file open on `fd`.
    static FileStamp ofDescriptor(int fd);

    bool isNull() const { return !m_valid; }
    // Same file, same size, same modification and change times. Two null stamps are equal.
    bool operator==(const FileStamp &other) const;
    bool operator!=(const FileStamp &other) const { return !(*this == other); }
    // Only the identity (device and inode): the same file, whatever its content.
    bool sameFile(const FileStamp &other) const;

    qint64 size() const { return m_size; }
    quint64 device() const { return m_device; }
    quint64 inode() const { return m_inode; }
    qint64 modifiedNs() const { return m_mtimeNs; }
    qint64 changedNs() const { return m_ctimeNs; }

    // Whether the file at `path` is no longer the one `loaded` describes (replaced, written,
    // resized or removed). False when `loaded` is null: nothing was read from it to lose.
    static bool changedSince(const FileStamp &loaded, const QString &path);

    // "<file> has been changed by another program since it was opened. Overwrite it?"
    static QString overwriteQuestion(const QString &path);
    // The question for the change from `seen` to what is at `path` now, saying what changed when
    // that is not the content: the name leads nowhere (moved or deleted: a save writes it anew),
    // or only the permissions, links or change time differ (chmod, ln; a tool that writes and
    // sets the time back, as cp -p does, looks the same, so the question stays).
    static QString overwriteQuestion(const QString &path, const FileStamp &seen);

private:
    FileStamp(quint64 device, quint64 inode, qint64 size, qint64 mtimeNs, qint64 ctimeNs)
        : m_valid(true), m_device(device), m_inode(inode), m_size(size), m_mtimeNs(mtimeNs), m_ctimeNs(ctimeNs)
    {
    }
    static FileStamp fromStat(bool ok, const void *st);

    bool m_valid = false;
    quint64 m_device = 0;
    quint64 m_inode = 0;
    qint64 m_size = 0;
    qint64 m_mtimeNs = 0;
    qint64 m_ctimeNs = 0;
};
