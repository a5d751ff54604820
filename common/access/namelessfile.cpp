/*
 * Creates a locked file that stays out of sight until its content is ready, then gives it its name
 * in one step. make() opens it and nameIt() or putOver() publishes it through the same descriptor.
 * A non-empty m_hidden means a hidden name is still this object's to remove, so each success
 * clears it and drop() unlinks whatever is left.
 */
#include "namelessfile.h"

#include "journalio.h"
#include "replacingfile.h"

#include <QFileInfo>
#include <QRandomGenerator>

#include <cerrno>
#include <cstdio>

#include <fcntl.h>
#include <unistd.h>

QByteArray NamelessFile::hiddenName(const QString &journalPath)
{
    static const char kChars[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    const QFileInfo info(journalPath);
    QString name = ReplacingFile::temporaryTemplate(info.fileName());
    // Overwrites the last six characters, so the template must be at least that long. The bound is
    // 62, the array less its closing null, giving indexes 0 to 61.
    for (qsizetype i = name.size() - 6; i < name.size(); ++i)
        name[i] = QLatin1Char(kChars[QRandomGenerator::global()->bounded(int(sizeof(kChars) - 1))]);
    return JournalIo::encoded(info.absolutePath() + QLatin1Char('/') + name);
}

int NamelessFile::make(const QString &journalPath)
{
    drop();
    const QByteArray folder = JournalIo::encoded(QFileInfo(journalPath).absolutePath());
    m_fd = ::open(folder.constData(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0644);
    if (m_fd < 0) {
        // These three errors mean nameless files are not supported here, so a hidden one is tried;
        // others, such as a full disk, end the call.
        if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL)
            return errno;
        for (int tries = 0; tries < JournalIo::kLockTries && m_fd < 0; ++tries) {
            // The name is this file's only once it made it: one that was there is another's.
            const QByteArray hidden = hiddenName(journalPath);
            m_fd = ::open(hidden.constData(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644);
            if (m_fd >= 0)
                m_hidden = hidden;
            else if (errno != EEXIST)
                return errno;
        }
        if (m_fd < 0)
            return EEXIST;
    }
    if (!JournalIo::lockDescriptor(m_fd)) {
        // Saved first, since the unlink and close in drop() can change errno.
        const int e = errno;
        drop();
        return e;
    }
    return 0;
}

int NamelessFile::nameIt(const QString &path)
{
    const QByteArray to = JournalIo::encoded(path);
    const int e = m_hidden.isEmpty() ? link(to) : JournalIo::renameNoReplace(m_hidden, to);
    if (e == 0)
        m_hidden.clear();
    return e;
}

int NamelessFile::putOver(const QString &path)
{
    // A link cannot replace an existing file but a rename can, so a nameless file first gets a
    // hidden name.
    if (m_hidden.isEmpty()) {
        int e = EEXIST;
        for (int tries = 0; tries < JournalIo::kLockTries && e == EEXIST; ++tries) {
            m_hidden = hiddenName(path);
            e = link(m_hidden);
        }
        if (e != 0) {
            // The name was not made here, so drop() must not unlink it.
            m_hidden.clear();
            return e;
        }
    }
    // On failure m_hidden stays set, so a retry reuses it or drop() removes it.
    if (::rename(m_hidden.constData(), JournalIo::encoded(path).constData()) != 0)
        return errno;
    m_hidden.clear();
    return 0;
}

int NamelessFile::take()
{
    const int fd = m_fd;
    m_fd = -1;
    m_hidden.clear();
    return fd;
}

void NamelessFile::drop()
{
    // Unlinked before the close, while the lock is still held.
    if (!m_hidden.isEmpty())
        ::unlink(m_hidden.constData());
    m_hidden.clear();
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
}

int NamelessFile::link(const QByteArray &to)
{
    // Through the descriptor's name in /proc, which needs no privilege; where /proc is not
    // mounted, the descriptor itself (which needs the right to search any folder).
    const QByteArray self = "/proc/self/fd/" + QByteArray::number(m_fd);
    if (::linkat(AT_FDCWD, self.constData(), AT_FDCWD, to.constData(), AT_SYMLINK_FOLLOW) == 0)
        return 0;
    if (errno != ENOENT)
        return errno;
    return ::linkat(m_fd, "", AT_FDCWD, to.constData(), AT_EMPTY_PATH) == 0 ? 0 : errno;
}
