#include "journalverdict.h"

#include "companionnames.h"
#include "journalio.h"
#include "replacingfile.h"
#include "wholeio.h"

#include <QDir>
#include <QFileInfo>
#include <QtEndian>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace JournalVerdict {

using JournalForm::Contents;
using JournalForm::Region;
using JournalForm::Untouched;
using JournalForm::WholeSums;
using JournalIo::encoded;
using JournalIo::firstPiece;
using JournalIo::kBlock;
using JournalIo::openRegular;
using JournalIo::pieceCount;
using JournalIo::readFailure;
using JournalIo::readFileAt;
using JournalIo::sameIdentity;
using JournalIo::timeNs;

bool holdsWhole(int journal, const WholeSums &w, int fd, const struct stat &st)
{
    if (!w.present || qint64(st.st_size) != w.size)
        return false;
    const qint64 pieces = pieceCount(0, w.size, w.piece);
    QByteArray kept(4 * pieces, '\0');
    std::vector<quint32> sums;
    int err = 0;
    if (!WholeIo::readAt(journal, kept.data(), kept.size(), w.sumsAt, &err) || !JournalIo::wholeSums(fd, w.size, sums, &err))
        return false;
    for (qint64 i = 0; i < pieces; ++i)
        if (sums[size_t(i)] != qFromLittleEndian<quint32>(kept.constData() + 4 * i))
            return false;
    return true;
}

namespace {

// Whether the radargram open on `fd` is, by what it holds, the file a complete patch journal was
// written for, in a state its save could have left: a size the save could have left it at, every
// untouched piece holding its old bytes, and in every region each piece the save writes holding
// its old bytes or its new ones, the rest its old bytes or cut off. Where it lies does not
// matter: a copy of the folder is judged as the original. The bytes a rollback puts back beyond
// the file's end are all the journal's own.
bool patchFitsFile(int journal, const QString &journalPath, const Contents &c, int fd, bool *fits, QString *error)
{
    *fits = false;
    struct stat st = {};
    if (::fstat(fd, &st) != 0) {
        *error = JournalIo::systemError(errno);
        return false;
    }
    const qint64 size = st.st_size;
    // The save claims the space its file grows to before it writes, and cuts it last: the
    // file is as long as it was, or as the save makes it.
    const bool sizeFits = size == c.originalSize || size == c.newSize;
    if (!sizeFits)
        return true;
    bool shortFile = false;
    int err = 0;
    QByteArray old;
    QByteArray now;
    QByteArray sums;
    for (const Untouched &u : c.untouched) {
        const qint64 pieces = pieceCount(u.offset, u.size, u.piece);
        sums.resize(4 * pieces);
        if (!WholeIo::readAt(journal, sums.data(), sums.size(), u.sumsAt, &err)) {
            *error = readFailure(journalPath, err);
            return false;
        }
        for (qint64 i = 0; i < pieces; ++i) {
            const qint64 start = qMax(u.offset, (u.offset / u.piece + i) * u.piece);
            const qint64 stop = qMin(u.offset + u.size, (u.offset / u.piece + i + 1) * u.piece);
            now.resize(stop - start);
            if (!readFileAt(fd, now.data(), now.size(), start, &shortFile, error))
                return shortFile;
            // The third form summed them as the new bytes' pieces are.
            const quint32 sum = c.third ? SaveJournal::pieceSum(now.constData(), now.size())
                                        : SaveJournal::wideSum(now.constData(), now.size());
            if (sum != qFromLittleEndian<quint32>(sums.constData() + 4 * i))
                return true;
        }
    }
    for (const Region &r : c.regions) {
        const qint64 written = r.written();
        // The part the new bytes cover was written whole or in pieces: it must be there.
        if (r.offset + written > size)
            return true;
        const qint64 pieces = pieceCount(r.offset, written);
        sums.resize(4 * pieces);
        if (!WholeIo::readAt(journal, sums.data(), sums.size(), r.sumsAt, &err)) {
            *error = readFailure(journalPath, err);
            return false;
        }
        const qint64 present = qMin(r.oldSize, size - r.offset);
        for (qint64 done = 0; done < present;) {
            const qint64 part = qMin(kBlock, present - done);
            old.resize(part);
            now.resize(part);
            if (!WholeIo::readAt(journal, old.data(), part, r.at + done, &err)) {
                *error = readFailure(journalPath, err);
                return false;
            }
            if (!readFileAt(fd, now.data(), part, r.offset + done, &shortFile, error))
                return shortFile;
            // Piece by piece: old bytes, or (where the save writes) the new ones.
            for (qint64 at = 0; at < part;) {
                const qint64 fileAt = r.offset + done + at;
                const qint64 pieceEnd = qMin((fileAt / SaveJournal::kPiece + 1) * SaveJournal::kPiece,
                                             r.offset + done + part);
                const qint64 n = pieceEnd - fileAt;
                const bool same = std::memcmp(old.constData() + at, now.constData() + at, size_t(n)) == 0;
                if (!same) {
                    if (fileAt >= r.offset + written)
                        return true;
                    // A piece checked against its new bytes is checked whole.
                    const qint64 pieceStart = qMax(r.offset, (fileAt / SaveJournal::kPiece) * SaveJournal::kPiece);
                    const qint64 pieceStop = qMin(r.offset + written, (fileAt / SaveJournal::kPiece + 1) * SaveJournal::kPiece);
                    QByteArray piece(pieceStop - pieceStart, '\0');
                    if (!readFileAt(fd, piece.data(), piece.size(), pieceStart, &shortFile, error))
                        return shortFile;
                    const qint64 index = fileAt / SaveJournal::kPiece - firstPiece(r.offset);
                    // Neither old nor new: another file's bytes (a disk writes a sector whole).
                    if (SaveJournal::pieceSum(piece.constData(), piece.size()) != qFromLittleEndian<quint32>(sums.constData() + 4 * index))
                        return true;
                }
                at += n;
            }
            done += part;
        }
    }
    *fits = true;
    return true;
}

// The file a save found under the name, untouched since: the same file, size and times (a
// write moves the change time, which no tool can set back).
bool isProtectedFile(const struct stat &st, const Contents &c)
{
    return c.namesFile && sameIdentity(st, c.device, c.inode) && qint64(st.st_size) == c.originalSize
        && timeNs(st.st_mtim) == c.modified && timeNs(st.st_ctim) == c.changed;
}


// Whether the file open on `fd` (`st`) is the replacing save's new file, whole: by its whole
// content in this form; in the third form only where it lies (its identity, size, modification
// time and sampled sum).
bool isReplacement(int journal, const Contents &c, int fd, const struct stat &st)
{
    if (!c.hasReplacement)
        return false;
    if (!c.third)
        return holdsWhole(journal, c.replacementSums, fd, st);
    if (!sameIdentity(st, c.replacementDevice, c.replacementInode) || qint64(st.st_size) != c.replacementSums.size
        || timeNs(st.st_mtim) != c.replacementSums.modified)
        return false;
    quint32 sum = 0;
    int err = 0;
    return JournalIo::sampledSum(fd, c.replacementSums.size, &sum, &err) && sum == c.replacementSampled;
}

// What a file under a name is, as far as the journal can show it.
struct Shown {
    bool absent = false; // no file there
    bool found = false;  // the file the save found: untouched where it lies, or the same content
    bool fresh = false;  // the save's new file, whole
};

// Judges the file at `path` against the journal read as `c` (open on `journal`). The file the
// save found is shown where it lies by its identity, size and both times (a write moves the change
// time, which no tool can set back), anywhere by its whole content; the third form keeps no
// content sums of it.
Shown show(int journal, const Contents &c, const QByteArray &path)
{
    Shown s;
    struct stat st = {};
    const int fd = openRegular(path, &st);
    if (fd < 0) {
        struct stat any = {};
        s.absent = ::lstat(path.constData(), &any) != 0 && errno == ENOENT;
        return s;
    }
    s.found = isProtectedFile(st, c) || holdsWhole(journal, c.found, fd, st);
    s.fresh = !s.found && isReplacement(journal, c, fd, st);
    ::close(fd);
    return s;
}

// The replacing save's temporary file the journal names, when it is one of the suite's own form
// for this radargram, with one name: empty otherwise.
QString replacementPath(const Contents &c, const QString &radargram)
{
    if (!c.hasReplacement || !ReplacingFile::isTemporaryOf(c.replacement, QFileInfo(radargram).fileName()))
        return QString();
    const QString path = QFileInfo(radargram).absolutePath() + QLatin1Char('/') + c.replacement;
    struct stat st = {};
    if (::lstat(encoded(path).constData(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_nlink != 1)
        return QString();
    return path;
}

// What a complete patch journal finds: its file rolled back, or set aside.
SaveJournal::Recovery settlePatch(int journal, const QString &journalPath, const Contents &c, const QString &radargram,
                                   QString *reason, bool *ok)
{
    const int file = ::open(encoded(radargram).constData(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
    if (file < 0) {
        // No file to apply it to: kept for the user, who may know where that file went.
        if (errno != ENOENT) {
            *reason = QStringLiteral("%1: %2").arg(radargram, JournalIo::systemError(errno));
            *ok = false;
        }
        return SaveJournal::Recovery::SetAside;
    }
    bool fits = false;
    *ok = patchFitsFile(journal, journalPath, c, file, &fits, reason);
    SaveJournal::Recovery found = SaveJournal::Recovery::SetAside;
    if (*ok && fits) {
        *ok = rollBack(journal, journalPath, c, file, radargram, reason);
        found = SaveJournal::Recovery::RolledBack;
    }
    ::close(file);
    return found;
}

// Whether the file at `path` is the replacing save's new file, whole, with one name.
bool isWholeReplacement(int journal, const Contents &c, const QString &path)
{
    struct stat st = {};
    const int fd = path.isEmpty() ? -1 : openRegular(encoded(path), &st);
    const bool whole = fd >= 0 && st.st_nlink == 1 && isReplacement(journal, c, fd, st);
    if (fd >= 0)
        ::close(fd);
    return whole;
}

// The replacing save's temporary file the journal names, when it is there as the save wrote it
// (shown as isReplacement() shows); empty otherwise. When `byContent`, a journal whose name may
// be damaged finds it among the suite's temporary files of this radargram by its sums.
QString wholeReplacement(int journal, const Contents &c, const QString &radargram, bool byContent = false)
{
    const QString named = replacementPath(c, radargram);
    if (isWholeReplacement(journal, c, named))
        return named;
    if (!byContent || c.third || !c.replacementSums.present)
        return QString();
    const QFileInfo info(radargram);
    const QStringList names = QDir(info.absolutePath()).entryList(QDir::Files | QDir::Hidden | QDir::System);
    for (const QString &name : names) {
        const QString path = info.absolutePath() + QLatin1Char('/') + name;
        if (ReplacingFile::isTemporaryOf(name, info.fileName()) && QFileInfo(path).size() == c.replacementSums.size
            && isWholeReplacement(journal, c, path))
            return path;
    }
    return QString();
}

// What a complete replace journal finds. `replacement` receives the path of its temporary file
// when that is there as the save wrote it: removed when the verdict is shown, else kept beside
// the journal set aside.
SaveJournal::Recovery settleReplace(int journal, const Contents &c, const QString &radargram, QString *replacement)
{
    using Recovery = SaveJournal::Recovery;
    // Only a name of the suite's own form for this file is ever taken as the save's: a journal
    // naming anything else is no journal of a save of ours.
    if (!ReplacingFile::isTemporaryOf(c.replacement, QFileInfo(radargram).fileName()))
        return Recovery::SetAside;
    *replacement = wholeReplacement(journal, c, radargram);
    const Shown name = show(journal, c, encoded(radargram));
    // The rename happened: the new content is whole under the name.
    if (replacement->isEmpty() && name.fresh)
        return Recovery::KeptNew;
    // A save under a new name that had not put its file there: nothing was, nothing is.
    if (name.absent && !c.namesFile)
        return Recovery::NeverMade;
    // The rename had not happened (or its file was removed before it): the old file is whole
    // under the name.
    if (name.found)
        return Recovery::KeptOld;
    if (!c.third)
        return Recovery::SetAside;
    // The third form shows files only where they lie: a copy of the folder, or a file put there
    // since, cannot be shown to be either. The temporary file, whatever it holds, is kept.
    *replacement = replacementPath(c, radargram);
    return Recovery::Doubtful;
}

// What a complete companions journal finds: the radargram it names, as its save left it, has its
// set finished; any other file under the name is not that save's, and the journal is set aside.
SaveJournal::Recovery settleCompanions(int journal, const Contents &c, const QString &radargram)
{
    return show(journal, c, encoded(radargram)).found ? SaveJournal::Recovery::KeptNew : SaveJournal::Recovery::SetAside;
}

// What a journal that is not complete, or whose records make no sense, finds. Such a journal
// comes only from a damaged disk or a copy cut short (or from a save of the third form killed
// before its trailer): nothing in it is applied, and its file is named only as what the journal
// shows it to be by its content. `replacement` as for settleReplace().
SaveJournal::Recovery judgeUnsure(int journal, const Contents &c, const QString &radargram, QString *replacement)
{
    using Recovery = SaveJournal::Recovery;
    if (!c.headRead)
        return Recovery::Doubtful;
    if (c.third) {
        // A save of the third form was killed so before it changed a byte: where the file it found
        // lies untouched, that is all. A complete one whose records make no sense fits no file.
        if (c.form == Contents::Form::Damaged)
            return Recovery::SetAside;
        const Shown name = show(journal, c, encoded(radargram));
        return name.found || (name.absent && !c.namesFile) ? Recovery::KeptOld : Recovery::Doubtful;
    }
    *replacement = wholeReplacement(journal, c, radargram, true);
    const Shown name = show(journal, c, encoded(radargram));
    // The new file's sums are whole and the file holds them: the save is whole under the name.
    if (name.fresh)
        return Recovery::KeptNew;
    // A companions journal's found record is the radargram as its save left it (a patch's new
    // bytes on the disk, or nothing of it changed): that save is in the file; only its set was
    // not finished.
    if (name.found && c.form != Contents::Form::DamagedHead && (c.kindRead || c.kindInferred)
        && c.kind == SaveJournal::Kind::Companions)
        return Recovery::SetNotFinished;
    if (name.found || (name.absent && !c.namesFile))
        return Recovery::NotReplaced;
    return Recovery::Doubtful;
}

} // namespace

QStringList unheldTemporaries(const QString &path, bool companions)
{
    QStringList found;
    const QFileInfo info(path);
    const QString own = info.fileName();
    const QStringList names = QDir(info.absolutePath()).entryList(QDir::Files | QDir::Hidden | QDir::System);
    for (const QString &name : names) {
        const QString finalName = ReplacingFile::finalNameOf(name);
        if (finalName.isEmpty())
            continue;
        const bool radargram = finalName == own;
        const bool companion = CompanionNames::isCompanionFileName(finalName, path);
        if (!(radargram || (companions && companion)))
            continue;
        const QString file = info.absolutePath() + QLatin1Char('/') + name;
        struct stat st = {};
        const int fd = openRegular(encoded(file), &st);
        if (fd < 0)
            continue;
        struct flock lock = {};
        lock.l_type = F_WRLCK;
        lock.l_whence = SEEK_SET;
        const bool unheld = ::fcntl(fd, F_OFD_GETLK, &lock) == 0 && lock.l_type == F_UNLCK && st.st_nlink == 1;
        ::close(fd);
        if (unheld)
            found << file;
    }
    return found;
}

namespace {

// What a journal that cannot be trusted finds (judgeUnsure). A journal cut short loses the name
// and sums of a rewrite's new file: every temporary file of this radargram's that nobody holds
// may then be that save's only copy of its content, so all are kept beside the journal set aside
// instead of being swept as leftovers, whole or not (never one chosen by its time: a copy of
// the folder sets every time anew).
Verdict settleUnsure(int journal, const Contents &c, const QString &radargram)
{
    Verdict v;
    v.recovery = judgeUnsure(journal, c, radargram, &v.replacement);
    if (v.replacement.isEmpty()
        && (v.recovery == SaveJournal::Recovery::Doubtful || v.recovery == SaveJournal::Recovery::NotReplaced))
        v.unnamed = unheldTemporaries(radargram, false);
    return v;
}

} // namespace

bool rollBack(int journal, const QString &journalPath, const Contents &c, int fd, const QString &radargram, QString *error,
              qint64 writtenEnd)
{
    QByteArray block;
    int err = 0;
    for (auto r = c.regions.rbegin(); r != c.regions.rend(); ++r) {
        const qint64 size = qMin(r->oldSize, writtenEnd - r->offset);
        for (qint64 done = 0; done < size; done += kBlock) {
            block.resize(qMin(kBlock, size - done));
            if (!WholeIo::readAt(journal, block.data(), block.size(), r->at + done, &err)) {
                *error = readFailure(journalPath, err);
                return false;
            }
            if (!WholeIo::writeAt(fd, block.constData(), block.size(), r->offset + done, &err)) {
                *error = QStringLiteral("%1: %2").arg(radargram, JournalIo::systemError(err));
                return false;
            }
        }
    }
    if (::ftruncate(fd, off_t(c.originalSize)) != 0
        || (::fsync(fd) != 0 && errno != EINVAL && errno != EROFS)) {
        *error = QStringLiteral("%1: %2").arg(radargram, JournalIo::systemError(errno));
        return false;
    }
    return true;
}

Verdict judge(int fd, const QString &path, const Contents &c, const QString &radargramPath)
{
    using Recovery = SaveJournal::Recovery;
    Verdict v;
    switch (c.form) {
    case Contents::Form::NotOurs:
        // Set aside: a file of someone else's is moved out of the journal's way, not removed.
        v.recovery = Recovery::NotAJournal;
        return v;
    case Contents::Form::Lock:
        // A lock left by a writer that died protects nothing: it goes without a word.
        v.recovery = Recovery::None;
        return v;
    case Contents::Form::DamagedHead:
    case Contents::Form::Incomplete:
    case Contents::Form::Damaged:
        // Nothing in it is applied: set aside, the file named only as what its sums show it to
        // be, else as one that may hold part of that save.
        return settleUnsure(fd, c, radargramPath);
    case Contents::Form::EarlierForm:
        // Set aside: nothing in it can show which file it belongs to.
        v.recovery = Recovery::SetAside;
        return v;
    case Contents::Form::Complete:
        // Applied where the file's content shows it is this save's file; else set aside.
        switch (c.kind) {
        case SaveJournal::Kind::Patch:
            v.recovery = settlePatch(fd, path, c, radargramPath, &v.reason, &v.ok);
            return v;
        case SaveJournal::Kind::Replace:
            v.recovery = settleReplace(fd, c, radargramPath, &v.replacement);
            return v;
        case SaveJournal::Kind::Companions:
            v.recovery = settleCompanions(fd, c, radargramPath);
            return v;
        case SaveJournal::Kind::Lock:
            break;
        }
        break;
    }
    v.recovery = Recovery::SetAside;
    return v;
}

} // namespace JournalVerdict
