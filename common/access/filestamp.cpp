/*
 * Turns stat results into comparable stamps and words the questions asked before a save replaces a
 * changed file. Lookups by path and by descriptor both go through fromStat(), so their stamps
 * compare directly. A failed lookup gives a null stamp, which the comparisons and questions treat
 * as "no file".
 */
#include "filestamp.h"

#include <QDir>
#include <QFile>

#include <sys/stat.h>

// `data` must point to a struct stat; it is not read when `ok` is false.
FileStamp FileStamp::fromStat(bool ok, const void *data)
{
    if (!ok)
        return FileStamp();
    const auto &st = *static_cast<const struct stat *>(data);
    // Whole seconds become nanoseconds before the fraction is added: 2 s and 5 ns give 2000000005.
    return FileStamp(quint64(st.st_dev), quint64(st.st_ino), qint64(st.st_size),
                     qint64(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec,
                     qint64(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec);
}

FileStamp FileStamp::of(const QString &path)
{
    struct stat st = {};
    return fromStat(!path.isEmpty() && ::stat(QFile::encodeName(path).constData(), &st) == 0, &st);
}

FileStamp FileStamp::ofDescriptor(int fd)
{
    struct stat st = {};
    return fromStat(fd >= 0 && ::fstat(fd, &st) == 0, &st);
}

bool FileStamp::operator==(const FileStamp &other) const
{
    if (m_valid != other.m_valid)
        return false;
    // Two null stamps are equal here, whereas sameFile() needs both valid.
    return !m_valid
        || (m_device == other.m_device && m_inode == other.m_inode && m_size == other.m_size
            && m_mtimeNs == other.m_mtimeNs && m_ctimeNs == other.m_ctimeNs);
}

bool FileStamp::sameFile(const FileStamp &other) const
{
    return m_valid && other.m_valid && m_device == other.m_device && m_inode == other.m_inode;
}

bool FileStamp::changedSince(const FileStamp &loaded, const QString &path)
{
    // A removed file yields a null stamp, which differs from any valid `loaded`, so removal counts
    // as a change.
    return !loaded.isNull() && of(path) != loaded;
}

QString FileStamp::overwriteQuestion(const QString &path)
{
    return tr("%1 has been changed by another program since it was opened. Overwrite it?")
        .arg(QDir::toNativeSeparators(path));
}

QString FileStamp::overwriteQuestion(const QString &path, const FileStamp &seen)
{
    const FileStamp now = of(path);
    const QString shown = QDir::toNativeSeparators(path);
    if (now.isNull())
        return tr("%1 has been moved or deleted by another program since it was opened. Save the radargram under that "
                  "name again?")
            .arg(shown);
    // The change time is left out; a null `seen` or another inode gets the general question.
    if (!seen.isNull() && now.sameFile(seen) && now.m_size == seen.m_size && now.m_mtimeNs == seen.m_mtimeNs)
        return tr("%1 has been changed by another program since it was opened: its permissions, links or change time "
                  "differ, while its size and modification time are as they were (its content may still differ). "
                  "Overwrite it?")
            .arg(shown);
    return overwriteQuestion(path);
}
