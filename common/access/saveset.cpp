#include "saveset.h"

#include "companionnames.h"
#include "journalio.h"
#include "journalset.h"
#include "replacingfile.h"
#include "savejournal.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cerrno>
#include <cstdio>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

thread_local SaveSet *t_activeSet = nullptr;

// The folder as the system names it: two spellings of one folder are one.
QString canonicalFolder(const QString &path)
{
    const QString folder = QFileInfo(path).absolutePath();
    const QString canonical = QFileInfo(folder).canonicalFilePath();
    return canonical.isEmpty() ? folder : canonical;
}

// Whether the name leads to the file open on `fd` (a link is not followed).
bool nameLeadsTo(const QByteArray &name, int fd)
{
    struct stat held = {};
    struct stat named = {};
    return ::fstat(fd, &held) == 0 && ::lstat(name.constData(), &named) == 0 && held.st_dev == named.st_dev
        && held.st_ino == named.st_ino;
}

} // namespace

SaveSet::SaveSet(const QString &radargramPath)
    : m_radargram(QFileInfo(radargramPath).absoluteFilePath())
    , m_folder(canonicalFolder(radargramPath))
{
}

SaveSet::~SaveSet()
{
    if (t_activeSet == this)
        t_activeSet = nullptr;
    cancel();
}

SaveSet::Scope::Scope(SaveSet &set)
    : m_previous(t_activeSet)
{
    t_activeSet = &set;
}

SaveSet::Scope::~Scope()
{
    t_activeSet = m_previous;
}

SaveSet *SaveSet::active()
{
    return t_activeSet;
}

bool SaveSet::covers(const QString &path) const
{
    return CompanionNames::isCompanionFileName(QFileInfo(path).fileName(), m_radargram) && canonicalFolder(path) == m_folder;
}

bool SaveSet::writes(const QString &path) const
{
    const QString absolute = QFileInfo(path).absoluteFilePath();
    return std::any_of(m_entries.cbegin(), m_entries.cend(),
                       [&absolute](const Entry &e) { return !e.removal && e.finalPath == absolute; });
}

QStringList SaveSet::names() const
{
    QStringList list;
    for (const Entry &e : m_entries)
        list << QFileInfo(e.finalPath).fileName() + (e.removal ? QStringLiteral(" (removed)") : QString());
    return list;
}

void SaveSet::drop(Entry &e)
{
    // A temporary file is removed only while its name still leads to the file this set holds,
    // and never once it holds what could not be put in place after the radargram was.
    if (!e.removal && e.fd >= 0 && !e.keptUnplaced) {
        const QByteArray name = QFile::encodeName(e.temporaryPath);
        if (nameLeadsTo(name, e.fd))
            ::unlink(name.constData());
    }
    if (e.fd >= 0)
        ::close(e.fd);
    e.fd = -1;
}

bool SaveSet::lockOnDisk(QString *error)
{
    if (!m_lockOnDisk && !SaveJournal::syncFolder(m_folder, error))
        return false;
    m_lockOnDisk = true;
    return true;
}

bool SaveSet::stage(const QString &finalPath, const QString &temporaryPath, int fd, QString *error)
{
    Entry e;
    e.finalPath = QFileInfo(finalPath).absoluteFilePath();
    e.temporaryPath = QFileInfo(temporaryPath).absoluteFilePath();
    e.fd = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
    struct stat st = {};
    int err = 0;
    if (e.fd < 0 || ::fstat(e.fd, &st) != 0) {
        err = errno;
    } else {
        e.size = st.st_size;
        e.stamp = FileStamp::ofDescriptor(e.fd);
        if (!JournalIo::wholeSums(e.fd, e.size, e.sums, &err) && err == 0)
            err = EIO;
    }
    if (err != 0) {
        if (e.fd >= 0)
            ::close(e.fd);
        if (error)
            *error = QStringLiteral("%1: %2").arg(temporaryPath, JournalIo::systemError(err));
        return false;
    }
    // What the save found under the name, whose content alone the journal lets it replace.
    struct stat there = {};
    const int found = JournalIo::openRegular(QFile::encodeName(e.finalPath), &there);
    if (found >= 0) {
        e.foundSize = there.st_size;
        int ignored = 0;
        e.found = JournalIo::wholeSums(found, e.foundSize, e.foundSums, &ignored) ? Entry::Found::File : Entry::Found::Other;
        ::close(found);
    } else {
        e.found = ::lstat(QFile::encodeName(e.finalPath).constData(), &there) != 0 && errno == ENOENT ? Entry::Found::Nothing
                                                                                                   : Entry::Found::Other;
    }
    for (auto it = m_entries.begin(); it != m_entries.end(); ++it) {
        if (it->finalPath == e.finalPath) {
            drop(*it);
            m_entries.erase(it);
            break;
        }
    }
    m_entries.push_back(std::move(e));
    return true;
}

bool SaveSet::remove(const QString &path, QString *error)
{
    SaveSet *set = active();
    if (!set || !set->covers(path)) {
        QFile file(path);
        if (file.remove() || !QFileInfo::exists(path))
            return true;
        if (error)
            *error = file.errorString();
        return false;
    }
    Entry e;
    e.finalPath = QFileInfo(path).absoluteFilePath();
    e.removal = true;
    struct stat st = {};
    e.fd = JournalIo::openRegular(QFile::encodeName(e.finalPath), &st);
    if (e.fd < 0) {
        const int err = errno;
        struct stat any = {};
        if (::lstat(QFile::encodeName(e.finalPath).constData(), &any) != 0 && errno == ENOENT)
            return true;
        if (error)
            *error = QStringLiteral("%1: %2").arg(path, JournalIo::systemError(err ? err : EINVAL));
        return false;
    }
    e.size = st.st_size;
    e.stamp = FileStamp::ofDescriptor(e.fd);
    int err = 0;
    if (!JournalIo::wholeSums(e.fd, e.size, e.sums, &err)) {
        ::close(e.fd);
        if (error)
            *error = QStringLiteral("%1: %2").arg(path, JournalIo::systemError(err ? err : EIO));
        return false;
    }
    for (auto it = set->m_entries.begin(); it != set->m_entries.end(); ++it) {
        if (it->finalPath == e.finalPath) {
            set->drop(*it);
            set->m_entries.erase(it);
            break;
        }
    }
    set->m_entries.push_back(std::move(e));
    return true;
}

bool SaveSet::keepAs(const QString &path, const QString &keptAs, QString *error)
{
    SaveSet *set = active();
    const QString absolute = QFileInfo(path).absoluteFilePath();
    const QString copy = QFileInfo(keptAs).absoluteFilePath();
    const auto fail = [error](const QString &reason) {
        if (error)
            *error = reason;
        return false;
    };
    if (!set || !set->covers(path) || !set->covers(copy) || absolute == copy)
        return fail(QStringLiteral("%1: %2 is no other file of its set").arg(path, keptAs));
    const auto entry = [set](const QString &name, bool removal) {
        return std::find_if(set->m_entries.begin(), set->m_entries.end(),
                            [&](const Entry &e) { return e.removal == removal && e.finalPath == name; });
    };
    // What was staged of the move goes again when any of it fails.
    const auto unstage = [&]() {
        for (const bool removal : {false, true}) {
            const auto it = entry(removal ? absolute : copy, removal);
            if (it != set->m_entries.end()) {
                set->drop(*it);
                set->m_entries.erase(it);
            }
        }
    };
    QString reason;
    if (!ReplacingFile::copy(path, copy, &reason, ReplacingFile::Links::Refuse))
        return fail(reason);
    if (entry(copy, false) == set->m_entries.end() || entry(copy, false)->found != Entry::Found::Nothing) {
        unstage();
        return fail(QStringLiteral("%1: the name is taken").arg(keptAs));
    }
    if (!remove(path, &reason)) {
        unstage();
        return fail(reason);
    }
    // The copy holds what the removal takes away: a file changed between the two is not moved.
    const auto written = entry(copy, false);
    const auto removal = entry(absolute, true);
    if (removal == set->m_entries.end() || removal->size != written->size || removal->sums != written->sums) {
        unstage();
        return fail(QStringLiteral("%1: changed while it was copied").arg(path));
    }
    written->replacesNothing = true;
    removal->keptAs = copy;
    return true;
}

bool SaveSet::commit(QStringList *failed, SaveJournal::SetReport *notWhole)
{
    bool all = true;
    SaveJournal::SetReport ignored;
    SaveJournal::SetReport &report = notWhole ? *notWhole : ignored;
    const auto fail = [&](const QString &what) {
        all = false;
        if (failed)
            *failed << what;
    };
    // The radargram is in place: from here on the set is finished, never undone. What cannot go
    // in place now stays whole where the user sees it, and the save's journal names it for the
    // next reader, which puts it in place once it can.
    const auto unplaced = [&](const Entry &e, const QString &keptAs, const QString &why) {
        const QString name = QFileInfo(e.finalPath).fileName();
        report.unplaced << name;
        report.unplacedKeptAs << QFileInfo(keptAs).fileName();
        report.unplacedWhy << why;
        all = false;
    };
    for (Entry &e : m_entries) {
        if (e.removal)
            continue;
        const QByteArray name = QFile::encodeName(e.finalPath);
        const QByteArray temporary = QFile::encodeName(e.temporaryPath);
        struct stat st = {};
        int err = 0;
        QString why;
        if (!nameLeadsTo(temporary, e.fd)) {
            fail(QStringLiteral("%1: its new content is no longer beside it").arg(e.finalPath));
            continue;
        }
        if (::lstat(name.constData(), &st) == 0 && !S_ISREG(st.st_mode)) {
            why = S_ISDIR(st.st_mode) ? QStringLiteral("a folder is at its name") : QStringLiteral("it is not a regular file");
        } else if (e.replacesNothing) {
            err = JournalIo::renameNoReplace(temporary, name);
            if (err == EEXIST) {
                // A file put under the name meanwhile is another program's: it stays, and so does
                // the file this one was to replace (keepAs()).
                fail(QStringLiteral("%1: a file was put under the name meanwhile").arg(e.finalPath));
                continue;
            }
        } else if (std::rename(temporary.constData(), name.constData()) != 0) {
            err = errno;
        }
        if (why.isEmpty() && err == 0) {
            m_stamps.insert(e.finalPath, FileStamp::ofDescriptor(e.fd));
            ::close(e.fd);
            e.fd = -1;
            continue;
        }
        if (why.isEmpty())
            why = JournalIo::systemError(err);
        int keptErr = 0;
        const QString kept = JournalSet::keepUnplaced(e.temporaryPath, m_radargram, QFileInfo(e.finalPath).fileName(), &keptErr);
        // Not even that: it stays under its temporary name, which the journal names and no
        // sweep removes while the journal is there.
        e.keptUnplaced = true;
        unplaced(e, kept.isEmpty() ? e.temporaryPath : kept, why);
    }
    for (Entry &e : m_entries) {
        if (!e.removal)
            continue;
        const QByteArray name = QFile::encodeName(e.finalPath);
        // Only the very file staged for removal, untouched since; one kept under another name
        // only once its copy is there.
        if (!e.keptAs.isEmpty() && !m_stamps.contains(e.keptAs)) {
            if (report.unplaced.contains(QFileInfo(e.keptAs).fileName()))
                unplaced(e, e.finalPath, QStringLiteral("it goes once %1 is in place").arg(QFileInfo(e.keptAs).fileName()));
            else
                fail(QStringLiteral("%1: not kept as %2, so left under its name").arg(e.finalPath, e.keptAs));
        } else if (FileStamp::of(e.finalPath) != e.stamp || !nameLeadsTo(name, e.fd)) {
            if (QFileInfo::exists(e.finalPath))
                fail(QStringLiteral("%1: changed by another program, not removed").arg(e.finalPath));
        } else if (::unlink(name.constData()) != 0 && errno != ENOENT) {
            unplaced(e, e.finalPath, JournalIo::systemError(errno));
        } else {
            m_stamps.insert(e.finalPath, FileStamp());
        }
        ::close(e.fd);
        e.fd = -1;
    }
    // Every rename and removal reaches the disk with the folder's flush, or the save is not
    // there for sure. A flush that failed is not tried again: the system may have let go of what
    // it could not write, and a second flush that succeeds proves nothing.
    if (!m_entries.empty()) {
        QString error;
        if (!SaveJournal::syncFolder(m_folder, &error)) {
            report.unflushed = error;
            all = false;
        }
    }
    // What could not be put in place goes only where it was not kept: its name keeps what it
    // held.
    for (Entry &e : m_entries)
        drop(e);
    m_entries.clear();
    return all;
}

bool SaveSet::committedStamp(const QString &path, FileStamp *stamp) const
{
    const auto found = m_stamps.constFind(QFileInfo(path).absoluteFilePath());
    if (found == m_stamps.cend())
        return false;
    *stamp = found.value();
    return true;
}

void SaveSet::cancel()
{
    for (Entry &e : m_entries)
        drop(e);
    m_entries.clear();
}
