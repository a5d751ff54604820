#include "replacingfile.h"

#include "companionnames.h"
#include "companionowners.h"
#include "journalset.h"
#include "plainfile.h"
#include "saveset.h"
#include "wholeio.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <system_error>
#include <thread>
#include <unistd.h>

namespace {

// A temporary file removed under its maker this many times in a row is given up.
constexpr int kTempLockTries = 20;

// A file no longer named that holds at least this much is let go on a thread of its own.
constexpr qint64 kLetGoLaterBytes = 16 * 1024 * 1024;

QString errnoText(int code)
{
    return QString::fromLocal8Bit(std::strerror(code));
}

// What follows the final name in a temporary file's name, before the six characters the system
// picks.
const QString kTemporaryMark = QStringLiteral(".vxtmp-");

bool isTemplateTail(QStringView tail)
{
    if (tail.size() != 6)
        return false;
    for (const QChar c : tail)
        if (!((c >= QLatin1Char('0') && c <= QLatin1Char('9')) || (c >= QLatin1Char('a') && c <= QLatin1Char('z'))
              || (c >= QLatin1Char('A') && c <= QLatin1Char('Z'))))
            return false;
    return true;
}

// Removes `name` in `folder` when it is an unheld regular file of one name, still under that
// name once locked.
bool removeIfUnheld(const QString &folder, const QString &name, QStringList *removed, QString *error)
{
    const QString file = folder + QLatin1Char('/') + name;
    const QByteArray encoded = QFile::encodeName(file);
    const int fd = ::open(encoded.constData(), O_RDWR | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY);
    if (fd < 0)
        return false;
    struct flock lock = {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    struct stat held = {};
    struct stat named = {};
    bool gone = false;
    // A writer may hold its file with flock() instead: those locks are apart from these.
    if (::fcntl(fd, F_OFD_SETLK, &lock) == 0 && ::flock(fd, LOCK_EX | LOCK_NB) == 0 && ::fstat(fd, &held) == 0 && S_ISREG(held.st_mode) && held.st_nlink == 1
        && ::lstat(encoded.constData(), &named) == 0 && held.st_dev == named.st_dev && held.st_ino == named.st_ino) {
        if (::unlink(encoded.constData()) == 0) {
            *removed << file;
            gone = true;
        } else if (error) {
            *error = QStringLiteral("%1: %2").arg(file, errnoText(errno));
        }
    }
    ::close(fd);
    return gone;
}

// The radargrams of `folder` (whose entries are `names`) with a journal beside them: a save of
// each was cut short, and its journal decides what becomes of its set's temporary files.
QStringList journalledRadargrams(const QString &folder, const QStringList &names)
{
    QStringList radargrams;
    const QString journalEnd = QStringLiteral(".journal");
    for (const QString &name : names) {
        if (name.endsWith(journalEnd) && name.size() > journalEnd.size())
            radargrams << folder + QLatin1Char('/') + name.left(name.size() - journalEnd.size());
    }
    return radargrams;
}

} // namespace

qint64 ReplacingFile::WholeWrites::writeData(const char *data, qint64 size)
{
    // The system writes a part when the disk fills and tells why only when asked for the rest.
    qint64 done = 0;
    while (done < size) {
        const qint64 n = QTemporaryFile::writeData(data + done, size - done);
        if (n <= 0) {
            failureReason(*this);
            return done > 0 ? done : n;
        }
        done += n;
    }
    return done;
}

ReplacingFile::ReplacingFile(const QString &finalPath, Links links)
    : m_final(finalPath)
    , m_links(links)
{
    m_temp.setAutoRemove(true);
}

ReplacingFile::~ReplacingFile()
{
    if (m_replaced >= 0)
        letGo(m_replaced);
    if (!m_committed)
        cancel();
}

bool ReplacingFile::open()
{
    QFileInfo info(m_final);
    if (info.isSymLink() && m_links == Links::Refuse) {
        m_error = QStringLiteral("%1 is a symbolic link").arg(m_final);
        return false;
    }
    if (info.isSymLink()) {
        const QString target = info.canonicalFilePath();
        if (target.isEmpty()) {
            m_error = QStringLiteral("%1 is a link to nothing").arg(m_final);
            return false;
        }
        m_final = target;
        info.setFile(m_final);
    }
    if (PlainFile::exists(m_final) && !PlainFile::isRegular(m_final)) {
        m_error = QStringLiteral("%1 is not a regular file").arg(m_final);
        return false;
    }
    const QString folder = info.absolutePath();
    if (!QFileInfo(folder).isDir()) {
        m_error = QStringLiteral("folder %1 does not exist").arg(folder);
        return false;
    }
    // Hidden, so that a folder listing (an archive being packed) never takes it for content.
    m_temp.setFileTemplate(folder + QLatin1Char('/') + temporaryTemplate(info.fileName()));
    // Locked, and still the file under its name once locked: a cleaner that came between the
    // creation and the lock (and took the unheld file for a leftover) made it nameless. Where
    // the system makes it without a name (O_TMPFILE, no links), the name comes later, under the
    // lock, and nobody can have taken it.
    for (int tries = 0; tries < kTempLockTries; ++tries) {
        if (!m_temp.open()) {
            m_error = m_temp.errorString();
            return false;
        }
        struct flock lock = {};
        lock.l_type = F_WRLCK;
        lock.l_whence = SEEK_SET;
        if (::fcntl(m_temp.handle(), F_OFD_SETLK, &lock) != 0) {
            m_error = errnoText(errno);
            cancel();
            return false;
        }
        struct stat held = {};
        struct stat named = {};
        if (::fstat(m_temp.handle(), &held) == 0
            && (held.st_nlink == 0
                || (::lstat(QFile::encodeName(m_temp.fileName()).constData(), &named) == 0
                    && held.st_dev == named.st_dev && held.st_ino == named.st_ino)))
            return true;
        m_temp.close();
        m_temp.setFileTemplate(folder + QLatin1Char('/') + temporaryTemplate(info.fileName()));
    }
    m_error = QStringLiteral("the temporary file beside %1 keeps being removed").arg(m_final);
    return false;
}

QString ReplacingFile::temporaryTemplate(const QString &finalName)
{
    return QLatin1Char('.') + finalName + kTemporaryMark + QStringLiteral("XXXXXX");
}

bool ReplacingFile::isTemporaryOf(const QString &name, const QString &finalName)
{
    const qsizetype head = 1 + finalName.size() + kTemporaryMark.size();
    return !finalName.isEmpty() && name.size() == head + 6 && name.startsWith(QLatin1Char('.'))
        && QStringView(name).mid(1, finalName.size()) == finalName
        && QStringView(name).mid(1 + finalName.size(), kTemporaryMark.size()) == kTemporaryMark
        && isTemplateTail(QStringView(name).mid(head));
}

QString ReplacingFile::finalNameOf(const QString &name)
{
    if (name.size() <= 1 + kTemporaryMark.size() + 6)
        return QString();
    const QString finalName = name.mid(1, name.size() - 1 - kTemporaryMark.size() - 6);
    return isTemporaryOf(name, finalName) ? finalName : QString();
}

QStringList ReplacingFile::removeLeftovers(const QString &path, QString *error)
{
    QStringList removed;
    const QFileInfo info(path);
    const QString own = info.fileName();
    if (own.isEmpty() || CompanionNames::fileBaseName(path).isEmpty())
        return removed;
    const QString folder = info.absolutePath();
    // A journal of the radargram's own decides what becomes of its save's files: it is settled
    // first (UnfinishedSave::settleAndSweep), and nothing is swept beside one still there.
    if (PlainFile::exists(CompanionNames::saveJournalFileName(info.absoluteFilePath())))
        return removed;
    const QStringList names = QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    // Another radargram of the folder whose save was cut short may share a companion's name
    // ("a_2.ldt" is a layer file of both "a.gpr2" and "a_2.gpr2"): its journal decides what
    // becomes of its temporary files, not this sweep.
    QStringList others = journalledRadargrams(folder, names);
    others.removeAll(folder + QLatin1Char('/') + own);
    for (const QString &name : names) {
        // ".<final name>.vxtmp-XXXXXX", the final name one of the exact names of this radargram's
        // set.
        const QString finalName = finalNameOf(name);
        if (finalName.isEmpty() || !CompanionNames::isSetFileName(finalName, path))
            continue;
        // Nor one of a name another radargram of the folder owns ("a_2.ldt" of a one-channel
        // "a_2.gpr2" beside "a.gpr2"): its leftovers are that one's to judge.
        const bool anothers = std::any_of(others.cbegin(), others.cend(), [&finalName](const QString &other) {
            return CompanionNames::isSetFileName(finalName, other);
        }) || !CompanionOwners::ownerOf(folder + QLatin1Char('/') + finalName, path).isEmpty();
        if (!anothers)
            removeIfUnheld(folder, name, &removed, error);
    }
    return removed;
}

QStringList ReplacingFile::removeLeftoversOf(const QString &folder, const QStringList &finalNames, QString *error)
{
    QStringList removed;
    const QStringList names = QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    // A radargram of the folder whose save was cut short decides through its journal what
    // becomes of its set's temporary files.
    const QStringList journalled = journalledRadargrams(folder, names);
    for (const QString &name : names) {
        const QString finalName = finalNameOf(name);
        if (finalName.isEmpty() || !finalNames.contains(finalName))
            continue;
        const bool claimed = std::any_of(journalled.cbegin(), journalled.cend(), [&](const QString &radargram) {
            return QFileInfo(radargram).fileName() == finalName || CompanionNames::isSetFileName(finalName, radargram)
                || JournalSet::isKeptName(finalName, radargram);
        });
        if (!claimed)
            removeIfUnheld(folder, name, &removed, error);
    }
    return removed;
}

QString ReplacingFile::failureReason(QFile &file)
{
    file.flush();
    return file.errorString();
}

bool ReplacingFile::syncToDisk(QFile &file, QString *error)
{
    if (!file.flush()) {
        if (error)
            *error = failureReason(file);
        return false;
    }
    // Files that cannot be synchronised (pipes, some special files) have nothing to lose.
    if (::fsync(file.handle()) != 0 && errno != EINVAL && errno != EROFS) {
        if (error)
            *error = errnoText(errno);
        return false;
    }
    return true;
}

bool ReplacingFile::commit(const Check &beforeRename)
{
    if (!m_temp.isOpen()) {
        if (m_error.isEmpty())
            m_error = QStringLiteral("nothing to commit");
        return false;
    }
    if (m_temp.error() != QFileDevice::NoError) {
        // A writer that flushed the file itself may have met the full disk there.
        m_error = failureReason(m_temp);
        cancel();
        return false;
    }
    if (!syncToDisk(m_temp, &m_error)) {
        cancel();
        return false;
    }
    const QFileDevice::Permissions permissions = QFileInfo::exists(m_final)
        ? QFile::permissions(m_final)
        : QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadUser | QFileDevice::WriteUser
            | QFileDevice::ReadGroup | QFileDevice::ReadOther;
    if (!m_temp.setPermissions(permissions)) {
        m_error = m_temp.errorString();
        cancel();
        return false;
    }
    // A file of a set being saved goes in place with the radargram (SaveSet::commit()), and is
    // named only once the set's lock is.
    SaveSet *set = SaveSet::active();
    if (set && !set->covers(m_final))
        set = nullptr;
    if (set && !set->lockOnDisk(&m_error)) {
        cancel();
        return false;
    }
    const QString tempName = m_temp.fileName();
    if (beforeRename && !beforeRename(m_temp, &m_error)) {
        cancel();
        return false;
    }
    if (set) {
        if (!set->stage(m_final, tempName, m_temp.handle(), &m_error)) {
            cancel();
            return false;
        }
        m_committed = true;
        m_committedStamp = FileStamp::ofDescriptor(m_temp.handle());
        m_temp.setAutoRemove(false);
        m_temp.close();
        return true;
    }
    // Held across the rename, so that the old file's blocks are given back when this
    // reference goes, not within the rename.
    const int old = ::open(QFile::encodeName(m_final).constData(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
    if (std::rename(QFile::encodeName(tempName).constData(), QFile::encodeName(m_final).constData()) != 0) {
        m_error = errnoText(errno);
        if (old >= 0)
            ::close(old);
        cancel();
        return false;
    }
    m_replaced = old;
    m_committed = true;
    m_committedStamp = FileStamp::ofDescriptor(m_temp.handle());
    m_temp.setAutoRemove(false);
    m_temp.close();
    return true;
}

void ReplacingFile::letGo(int fd)
{
    // The last reference to a large file without a name frees its blocks as it is closed, and
    // on a file system mounted with "discard" the disk is told of each: some 60 ms for 200 MB,
    // which the caller need not wait for. A program that ends first has them freed at its end.
    struct stat st = {};
    if (::fstat(fd, &st) == 0 && st.st_nlink == 0 && qint64(st.st_blocks) * 512 >= kLetGoLaterBytes) {
        try {
            std::thread([fd] { ::close(fd); }).detach();
            return;
        } catch (const std::system_error &) {
            // No thread to be had: closed here, the caller waits.
        }
    }
    ::close(fd);
}

bool ReplacingFile::finalPathLeadsToCommitted() const
{
    const FileStamp now = FileStamp::of(m_final);
    return m_committed && now.sameFile(m_committedStamp);
}

int ReplacingFile::takeReplaced()
{
    const int fd = m_replaced;
    m_replaced = -1;
    return fd;
}

void ReplacingFile::cancel()
{
    if (m_committed)
        return;
    m_temp.close();
    if (!m_temp.fileName().isEmpty())
        m_temp.remove();
}

bool ReplacingFile::copy(const QString &source, const QString &target, QString *error, Links links,
                         const Check &beforeRename, FileStamp *committed)
{
    QFile in(source);
    QString reason;
    const bool opened = links == Links::Refuse ? PlainFile::openForReading(in, source, &reason)
                                               : in.open(QIODevice::ReadOnly);
    if (!opened) {
        if (error)
            *error = links == Links::Refuse ? reason : in.errorString();
        return false;
    }
    ReplacingFile out(target, links);
    if (!out.open()) {
        if (error)
            *error = out.errorString();
        return false;
    }
    // The one copy loop of the suite: in the kernel where it can be, through a buffer otherwise.
    if (int err = 0; !WholeIo::copy(in.handle(), out.file().handle(), -1, &err)) {
        if (error)
            *error = err != 0 ? errnoText(err) : QStringLiteral("%1 ended while it was copied").arg(source);
        return false;
    }
    if (!out.commit(beforeRename)) {
        if (error)
            *error = out.errorString();
        return false;
    }
    if (committed)
        *committed = out.committedStamp();
    return true;
}
