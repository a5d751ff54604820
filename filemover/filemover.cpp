#include "filemover.h"

#include "companionnames.h"
#include "companionowners.h"
#include "cutshortrecording.h"
#include "gprgeometry.h"
#include "savejournal.h"
#include "replacingfile.h"
#include "unfinishedsave.h"
#include "wholeio.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTextStream>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Closes a descriptor when it goes out of scope.
struct Descriptor
{
    int fd = -1;
    ~Descriptor()
    {
        if (fd >= 0)
            ::close(fd);
    }
};

enum class Compared { Same, Differs, Failed };

// Whether the regular file `other` (never followed when it is a link) holds exactly the bytes of
// the file open on `in`: sizes first, then the content, since a copy cut short elsewhere or
// another file put there may share a size and times with the source. Failed with errno set only
// when the source cannot be read; a target that cannot be read differs.
Compared sameContent(int in, const QByteArray &other)
{
    Descriptor there{::open(other.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC)};
    struct stat a {};
    struct stat b {};
    if (there.fd < 0 || ::fstat(in, &a) != 0 || ::fstat(there.fd, &b) != 0 || !S_ISREG(b.st_mode) || a.st_size != b.st_size)
        return Compared::Differs;
    constexpr qint64 kBlock = 1 << 20;
    std::vector<char> mine(kBlock);
    std::vector<char> theirs(kBlock);
    for (off_t at = 0; at < a.st_size;) {
        const qint64 n = std::min<qint64>(kBlock, a.st_size - at);
        int error = 0;
        if (!WholeIo::readAt(in, mine.data(), n, at, &error)) {
            // The source ended early: it shrank since it was measured.
            errno = error != 0 ? error : EIO;
            return Compared::Failed;
        }
        if (!WholeIo::readAt(there.fd, theirs.data(), n, at, &error))
            return Compared::Differs;
        if (std::memcmp(mine.data(), theirs.data(), size_t(n)) != 0)
            return Compared::Differs;
        at += n;
    }
    return Compared::Same;
}

} // namespace

FileMover::FileMover(const QString &folder, QTextStream &out)
    : m_folder(QDir(folder).absolutePath())
    , m_out(out)
{
}

void FileMover::run()
{
    // The radargrams are listed once, before anything moves.
    const QStringList radargrams = QDir(m_folder).entryList({QStringLiteral("*.gpr2")}, QDir::Files, QDir::Name);
    removeLocksLeftBehind();
    for (const QString &name : radargrams)
        moveSet(name);
}

void FileMover::removeLocksLeftBehind()
{
    // A run killed between the removal of a radargram and that of its lock leaves the lock beside
    // no radargram, and no set of a later run would come to it: it is settled here as every
    // reader settles a journal (a lock left behind goes, anything else is set aside and told).
    // One that a running program holds (a recording takes its lock before it makes the
    // radargram) is that program's.
    const QStringList journals
        = QDir(m_folder).entryList({QStringLiteral("*.gpr2.journal")}, QDir::Files | QDir::System, QDir::Name);
    for (const QString &journal : journals) {
        // The name filter ignores the letter case; the journal's name is the radargram's own.
        if (!journal.endsWith(QLatin1String(".journal"), Qt::CaseSensitive))
            continue;
        const QString radargram = pathOf(journal.chopped(qsizetype(std::strlen(".journal"))));
        struct stat st {};
        if (::lstat(QFile::encodeName(radargram).constData(), &st) == 0 || errno != ENOENT)
            continue;
        const UnfinishedSave::Result r = UnfinishedSave::settleAndSweep(radargram, 0);
        if (r.outcome == UnfinishedSave::Outcome::Busy)
            continue;
        tell(r);
        if (r.outcome == UnfinishedSave::Outcome::None && !SaveJournal::present(radargram))
            print(QStringLiteral("File %1, the lock a stopped program left beside no radargram, has been removed")
                      .arg(pathOf(journal)));
    }
}

int FileMover::runProgram(QIODevice &output)
{
    QTextStream out(&output);
    FileMover mover(QCoreApplication::applicationDirPath(), out);
    mover.run();
    out.flush();
    return mover.m_unflushed ? 1 : 0;
}

QStringList FileMover::filesOfSet(const QStringList &names, const QString &base)
{
    const QString prefix = base + QLatin1Char('.');
    QStringList set;
    for (const QString &name : names)
        if (name.startsWith(prefix, Qt::CaseSensitive) && name.size() > prefix.size())
            set << name;
    return set;
}

QStringList FileMover::namesOfSet(const Set &set, bool tell)
{
    // Every name the suite keeps under the radargram's (CompanionNames::isSetFileName: the layers,
    // areas, voice notes and reports of each channel "X_1.ldt", "X_3.wav", "X_2.xls" too), and
    // every name of its base and a dot.
    const QString radargram = pathOf(set.radargram);
    const QStringList names = QDir(m_folder).entryList(QDir::Files, QDir::Name);
    QStringList files = filesOfSet(names, set.base);
    for (const QString &name : names) {
        // Another radargram is never taken along by a name of the set alone: it has a set of its own.
        if (!files.contains(name) && CompanionNames::isSetFileName(name, radargram)
            && (name == set.radargram || !CompanionOwners::holdsRadargram(pathOf(name))))
            files << name;
    }
    files.sort();
    // A name that is also another radargram's own ("X_2.ldt", channel 2's layers of a two-channel
    // "X.gpr2", is the layer file of a one-channel "X_2.gpr2" beside it) stays with that radargram,
    // unless that one goes with this set: which of the two it holds cannot be told from its name.
    files.removeIf([&](const QString &name) {
        if (name == set.radargram)
            return false;
        const QString owner = CompanionOwners::ownerOf(pathOf(name), radargram);
        if (owner.isEmpty() || files.contains(QFileInfo(owner).fileName()))
            return false;
        if (tell)
            print(QStringLiteral("File %1 stays where it is: its name is that of a file of %2 as well as of the file set "
                                 "of %3, and it stays with %2")
                      .arg(pathOf(name), owner, radargram));
        return true;
    });
    return files;
}

void FileMover::moveSet(const QString &radargram)
{
    // The set is named by the radargram's last suffix alone, as every companion's name is: the
    // set of "A.gpr2x.gpr2" is "A.gpr2x", never "Ax" (another recording's).
    Set set;
    set.radargram = radargram;
    const bool ownSuffix = radargram.endsWith(QLatin1String(".gpr2"), Qt::CaseSensitive);
    set.base = ownSuffix ? CompanionNames::fileBaseName(radargram) : radargram;
    set.target = QFileInfo(pathOf(set.base)).absoluteFilePath();

    // A suffix not written ".gpr2" is listed (the listing ignores the letter case) but takes
    // nothing off the name: the set's folder would bear the radargram's own name, which is taken
    // by the radargram itself, and the set holds no file of it. Said before anything is tried,
    // with what the user can do.
    if (!ownSuffix)
        return stays(set, QStringLiteral("%1 ends in \"%2\", not in \".gpr2\" written in small letters, so its name "
                                         "gives no folder of its own; rename it %3 and run FileMover again")
                              .arg(pathOf(radargram), radargram.right(5), radargram.chopped(5) + QStringLiteral(".gpr2")));

    // Listed once, before anything moved: a radargram whose name begins as another set's does
    // ("X.gpr2.gpr2" beside "X.gpr2", whose set takes every name that begins with "X.") went
    // with that set.
    if (const auto moved = m_movedWith.constFind(radargram);
        moved != m_movedWith.cend() && !QFileInfo::exists(pathOf(radargram)) && !QFileInfo(pathOf(radargram)).isSymLink())
        return print(QStringLiteral("File %1 has already been moved into %2, with the file set of %3")
                         .arg(pathOf(radargram), moved->target, pathOf(moved->radargram)));

    // A radargram under a symbolic link is another folder's file, whose journal and companions
    // are there: neither it nor its set is moved.
    QString why;
    if (const QFileInfo link(pathOf(radargram)); link.isSymLink())
        return stays(set, QStringLiteral("%1 is ").arg(link.filePath()) + symbolicLink(link));

    // Settled before anything moves: a half-saved radargram copied elsewhere, with its journal
    // beside it or not, is one that no program could put right any more (a journal is applied
    // only to the file it was written for).
    if (!settle(set, &why))
        return stays(set, why);

    // The set's lock, which every writer of the set holds while it writes (the recording from the
    // radargram's creation to its close, a save from its check to its commit), held from here
    // until the sources are gone: a file copied while another program appends to it would lose
    // what the program writes after the move, into a file no name leads to any more.
    SaveJournal lock(pathOf(radargram));
    if (!takeLock(lock, set, &why))
        return stays(set, why);
    struct Unlock
    {
        SaveJournal &lock;
        ~Unlock() { lock.finish(); }
    } unlock{lock};
    // No program writes the set now: a recording without its final header was cut short. It
    // moves as it is, and the user learns what it holds.
    tellCutShort(pathOf(radargram));

    Moved moved;
    if (!makeTarget(set, &moved, &why))
        return takeBack(set, moved, why);
    const QStringList files = filesToMove(set, lock);
    if (!moved.madeFolder)
        removeLeftovers(set, files);
    if (!copyAll(set, files, &moved, &why) || !unchangedMeanwhile(files, moved.stamps, set, &why)
        || !namesOnDisk(set, &moved, &why))
        return takeBack(set, moved, why);
    removeSources(set, files, lock, moved.finishing);
}

void FileMover::tellCutShort(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return;
    const std::optional<GprFileHeader> header = GprFileHeader::parse(file.read(GprFileHeader::kSize));
    if (!header || !header->hasMagic() || header->traceCount != 0)
        return;
    const CutShortRecording cut = CutShortRecording::of(*header, GprGeometry::of(*header, file.size()), file, path);
    if (cut.restorable())
        print(cut.keptLine(path));
}

void FileMover::stays(const Set &set, const QString &why)
{
    print(QStringLiteral("ERROR! File set %1 stays in %2, nothing moved: %3").arg(set.base, m_folder, why));
}

bool FileMover::takeLock(SaveJournal &lock, const Set &set, QString *why)
{
    // A lock protects nothing and names no file.
    if (lock.begin(SaveJournal::Kind::Lock, 0, FileStamp()))
        return true;
    if (lock.busy()) {
        *why = beingWritten(pathOf(set.radargram));
        print(QStringLiteral("ERROR! ") + *why);
    } else {
        *why = lock.errorString();
    }
    return false;
}

bool FileMover::makeTarget(const Set &set, Moved *moved, QString *why)
{
    // Only a folder is one: a file under the name makes mkdir say why the set stays.
    if (QFileInfo(set.target).isDir()) {
        print(QStringLiteral("Directory %1 already exist").arg(set.target));
        return true;
    }
    if (::mkdir(QFile::encodeName(set.target).constData(), 0777) != 0) {
        *why = QStringLiteral("cannot create directory %1: %2").arg(set.target, qt_error_string(errno));
        print(QStringLiteral("ERROR! Cannot create directory %1").arg(set.target));
        return false;
    }
    print(QStringLiteral("Directory %1 has been created").arg(set.target));
    moved->madeFolder = true;
    return true;
}

QStringList FileMover::filesToMove(const Set &set, const SaveJournal &lock)
{
    // Listed again for every set (what an earlier set took along is no longer here) and after the
    // settling (a journal settled is gone, one set aside has its new name). The lock is a file
    // beside the radargram that belongs to this run, not to the set: it neither travels nor
    // stays behind, whatever becomes of the set. The radargram goes first: it is the largest,
    // and the one a failure most likely stops at.
    QStringList files = namesOfSet(set, true);
    files.removeAll(QFileInfo(lock.path()).fileName());
    // A symbolic link (one a user made, or one that lay under a journal's name and was set aside
    // as it is) is neither followed, which would copy another file into the set, nor moved, which
    // would change where a relative link leads: it stays, and the set moves without it.
    files.removeIf([this](const QString &name) {
        const QFileInfo link(pathOf(name));
        if (!link.isSymLink())
            return false;
        print(QStringLiteral("File %1 stays where it is: it is ").arg(link.filePath()) + symbolicLink(link));
        return true;
    });
    if (files.removeAll(set.radargram) > 0)
        files.prepend(set.radargram);
    return files;
}

bool FileMover::copyAll(const Set &set, const QStringList &files, Moved *moved, QString *why)
{
    for (const QString &name : files) {
        const QString source = pathOf(name);
        const QString destination = set.target + QLatin1Char('/') + name;
        QString reason;
        FileStamp stamp;
        switch (copyFile(source, destination, &reason, &stamp)) {
        case Copy::Failed:
            print(QStringLiteral("ERROR! Cannot copy file %1 to %2").arg(source, destination));
            *why = QStringLiteral("cannot copy file %1 to %2: %3").arg(source, destination, reason);
            return false;
        case Copy::Differs:
            // Never replaced: either file may be the one the user needs.
            print(QStringLiteral("ERROR! Cannot copy file %1 to %2: %2 is already there and differs from it")
                      .arg(source, destination));
            *why = QStringLiteral("%2 is already there and differs from %1 (a copy a stopped run made before %1 "
                                  "changed, or another file); both are kept: compare them, then remove or rename the "
                                  "one not wanted and run FileMover again")
                       .arg(source, destination);
            return false;
        case Copy::AlreadyThere:
            // A stopped run's copy: not this run's to take back should the set stay.
            print(QStringLiteral("File %1 is already in %2, byte for byte").arg(source, destination));
            moved->finishing = true;
            moved->found << destination;
            moved->foundStamps << FileStamp::of(destination);
            break;
        case Copy::Made:
            print(QStringLiteral("File %1 has been copied to %2").arg(source, destination));
            moved->copies << destination;
            break;
        }
        moved->stamps << stamp;
    }
    return true;
}

bool FileMover::unchangedMeanwhile(const QStringList &files, const QList<FileStamp> &stamps, const Set &set,
                                   QString *why)
{
    // A save that another program began on a source meanwhile (its journal is there, or the file
    // changed) went into a file whose copy does not hold it: that source must not go. The
    // radargram's journal is this run's lock: there its stamp tells (a program that writes
    // without the lock changes it).
    for (qsizetype i = 0; i < stamps.size(); ++i) {
        const QString source = pathOf(files.at(i));
        const bool whole = files.at(i) == set.radargram ? FileStamp::of(source) == stamps.at(i)
                                                        : UnfinishedSave::untouchedSince(source, stamps.at(i));
        if (!whole) {
            print(QStringLiteral("ERROR! File %1 was changed by another program while it was being moved").arg(source));
            *why = QStringLiteral("%1 was changed by another program while it was being moved").arg(source);
            return false;
        }
    }
    return true;
}

bool FileMover::namesOnDisk(const Set &set, Moved *moved, QString *why)
{
    // Each folder is flushed for its own names: the copies' in the set's folder, the set folder's
    // own in the folder of recordings (made now, or by a stopped run that may never have flushed
    // it). Without both on the disk a power loss may keep the sources' removals and lose the copies.
    for (const QString &folder : {set.target, m_folder}) {
        QString error;
        if (SaveJournal::syncFolder(folder, &error))
            continue;
        // What that flush was to write may be lost, and the system may count it as written
        // since: a later flush that succeeds proves nothing. The sources stay, and the
        // copies a stopped run left go too, so that the next run makes and flushes copies of its
        // own (each holds its source's bytes, and the sources stay). One changed since it was
        // compared is another program's now, and stays.
        print(QStringLiteral("ERROR! Cannot flush directory %1 to the disk").arg(folder));
        *why = QStringLiteral("the names of the copies could not be flushed to the disk (%1), which may have lost them; "
                              "check the disk, then run FileMover again")
                   .arg(error);
        m_unflushed = true;
        for (qsizetype i = 0; i < moved->found.size(); ++i)
            if (FileStamp::of(moved->found.at(i)) == moved->foundStamps.at(i))
                moved->copies << moved->found.at(i);
        return false;
    }
    return true;
}

void FileMover::takeBack(const Set &set, const Moved &moved, const QString &why)
{
    // The set stays together where it was: the copies made so far go again, and the folder made
    // for them.
    for (const QString &copy : moved.copies) {
        if (QFile::remove(copy))
            print(QStringLiteral("Copy %1 has been removed").arg(copy));
        else
            print(QStringLiteral("ERROR! Cannot remove copy %1").arg(copy));
    }
    if (moved.madeFolder && QDir(m_folder).rmdir(set.base))
        print(QStringLiteral("Directory %1 has been removed").arg(set.target));
    stays(set, why);
}

void FileMover::removeSources(const Set &set, const QStringList &files, SaveJournal &lock, bool finishing)
{
    // The radargram last: a run killed before it is gone leaves a set that the next run lists.
    QStringList removals = files;
    if (removals.removeAll(set.radargram) > 0)
        removals << set.radargram;
    bool removedAll = true;
    for (const QString &name : std::as_const(removals)) {
        const QString source = pathOf(name);
        if (QFile::remove(source)) {
            print(QStringLiteral("File %1 has been removed").arg(source));
            m_movedWith.insert(name, set);
        } else {
            print(QStringLiteral("ERROR! Cannot remove file %1").arg(source));
            removedAll = false;
        }
    }
    if (!lock.finish()) {
        print(QStringLiteral("ERROR! Cannot remove file %1").arg(lock.path()));
        removedAll = false;
    }
    if (finishing && removedAll)
        print(QStringLiteral("File set %1: the move a stopped run began is finished").arg(set.base));
}

QString FileMover::pathOf(const QString &name) const
{
    return m_folder + QLatin1Char('/') + name;
}

QString FileMover::symbolicLink(const QFileInfo &link)
{
    return QStringLiteral("a symbolic link (to %1), which is not moved").arg(link.symLinkTarget());
}

QString FileMover::beingWritten(const QString &path)
{
    return QStringLiteral("%1 is being written by another program").arg(path);
}

bool FileMover::settle(const Set &set, QString *why)
{
    // The radargram always (the settling also removes what killed saves left beside it), and any
    // other file of the set with a save's journal beside it (a radargram of the same name and
    // another suffix, an archive).
    QStringList journaled{set.radargram};
    for (const QString &name : namesOfSet(set, false))
        if (name != set.radargram && SaveJournal::present(pathOf(name)))
            journaled << name;
    for (const QString &name : std::as_const(journaled)) {
        const QString path = pathOf(name);
        const UnfinishedSave::Result r = UnfinishedSave::settleAndSweep(path);
        // Held still after a reader's wait: a save that takes long, or a recording, which holds
        // the lock from its first trace to its last.
        if (r.outcome == UnfinishedSave::Outcome::Busy) {
            *why = beingWritten(path);
            print(QStringLiteral("ERROR! ") + *why);
            return false;
        }
        if (!tell(r)) {
            // "the last save of ... did not finish: ...", as the end of the line that names the set.
            *why = r.logLine;
            if (!why->isEmpty())
                (*why)[0] = why->at(0).toLower();
            return false;
        }
        // A set not whole yet keeps its journal beside the radargram until it is: moved now, the
        // set would leave what is not in place behind, and its journal would finish nothing.
        if (r.set.journalStays()) {
            *why = QStringLiteral("the last save of %1 is not finished: %2").arg(path, r.set.notWhole());
            print(QStringLiteral("ERROR! ") + *why);
            return false;
        }
    }
    return true;
}

bool FileMover::tell(const UnfinishedSave::Result &r)
{
    // A console program: its output is its log, and the log's line says what a box would.
    const UnfinishedSave::Teller teller{
        [this](const QString &line) { print(line); },
        [this, &r](const QString &line) { print(r.readable() && !r.alarm ? line : QStringLiteral("ERROR! ") + line); },
        {}};
    return UnfinishedSave::present(r, teller);
}

void FileMover::removeLeftovers(const Set &set, const QStringList &files)
{
    // Only the suite's own temporary files of this set's names, and of the files this run copies
    // (what an earlier reader set aside goes with the set under a name of its base and a dot),
    // that no running program holds: a run killed while it copied left them; rsync's transfers
    // and the user's hidden files stay.
    QString errors[2];
    QStringList removed = ReplacingFile::removeLeftovers(set.target + QLatin1Char('/') + set.radargram, &errors[0]);
    removed += ReplacingFile::removeLeftoversOf(set.target, files, &errors[1]);
    for (const QString &file : std::as_const(removed))
        print(QStringLiteral("Leftover of a copy cut short removed: %1").arg(file));
    for (const QString &error : errors)
        if (!error.isEmpty())
            print(QStringLiteral("ERROR! Cannot remove leftover %1").arg(error));
}

FileMover::Copy FileMover::copyFile(const QString &source, const QString &destination, QString *reason, FileStamp *opened)
{
    const QByteArray from = QFile::encodeName(source);
    const QByteArray to = QFile::encodeName(destination);
    auto fail = [reason](int code) {
        *reason = qt_error_string(code);
        return Copy::Failed;
    };

    Descriptor in{::open(from.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC)};
    if (in.fd < 0)
        return fail(errno);
    struct stat st {};
    if (::fstat(in.fd, &st) != 0)
        return fail(errno);
    if (!S_ISREG(st.st_mode)) {
        *reason = QStringLiteral("not a regular file");
        return Copy::Failed;
    }
    *opened = FileStamp::ofDescriptor(in.fd);

    // Never over an existing file: asked before a byte is copied, and again right before the
    // rename (which itself would replace: a file made under the name between the two is not seen).
    const auto destinationFree = [&to](QString *why) {
        struct stat there {};
        if (::lstat(to.constData(), &there) == 0) {
            *why = qt_error_string(EEXIST);
            return false;
        }
        if (errno != ENOENT) {
            *why = qt_error_string(errno);
            return false;
        }
        return true;
    };
    struct stat there {};
    if (::lstat(to.constData(), &there) == 0) {
        switch (sameContent(in.fd, to)) {
        case Compared::Same:
            return Copy::AlreadyThere;
        case Compared::Failed:
            return fail(errno);
        case Compared::Differs:
            return Copy::Differs;
        }
    } else if (errno != ENOENT) {
        return fail(errno);
    }

    // Written into a temporary file of the suite's own kind beside the destination, locked while
    // this run writes it, so that a copy cut short (a full disk, a killed run) never carries the
    // file's name. Where the file system allows, it has no name at all before the commit, and a
    // killed run leaves nothing; elsewhere (FAT) the next run knows what it left for a leftover
    // (removeLeftovers()).
    ReplacingFile out(destination, ReplacingFile::Links::Refuse);
    if (!out.open()) {
        *reason = out.errorString();
        return Copy::Failed;
    }
    // Everything the source holds: its stamp, compared before the sources go, tells a source
    // that changed meanwhile.
    if (int error = 0; !WholeIo::copy(in.fd, out.file().handle(), -1, &error))
        return fail(error);
    // The file as it was: its permissions and times go with it.
    const timespec times[2] = {st.st_atim, st.st_mtim};
    const mode_t mode = st.st_mode & 07777;
    const auto asItWas = [&](const QFile &temporary, QString *why) {
        if (::fchmod(temporary.handle(), mode) != 0 || ::futimens(temporary.handle(), times) != 0
            || ::fsync(temporary.handle()) != 0) {
            *why = qt_error_string(errno);
            return false;
        }
        return destinationFree(why);
    };
    if (!out.commit(asItWas)) {
        *reason = out.errorString();
        return Copy::Failed;
    }
    return Copy::Made;
}

void FileMover::print(const QString &line)
{
    m_out << line << Qt::endl;
}
