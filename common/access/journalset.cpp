#include "journalset.h"

#include "companionnames.h"
#include "companionowners.h"
#include "journalio.h"
#include "journalverdict.h"
#include "replacingfile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>

#include <algorithm>
#include <cerrno>
#include <utility>
#include <vector>
#include <cstdio>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace JournalSet {

namespace {

using Companion = JournalForm::Contents::Companion;

QString beside(const QString &radargram, const QString &name)
{
    return QFileInfo(radargram).absolutePath() + QLatin1Char('/') + name;
}

// The temporary file a companion record names, open for reading when it is one of the suite's
// own form for that name, a regular file with one name that no running program holds: -1
// otherwise.
int openTemporary(const QString &path, const QString &finalName, struct stat *st)
{
    if (!ReplacingFile::isTemporaryOf(QFileInfo(path).fileName(), finalName))
        return -1;
    const int fd = JournalIo::openRegular(JournalIo::encoded(path), st);
    if (fd < 0)
        return -1;
    struct flock lock = {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    if (st->st_nlink != 1 || ::fcntl(fd, F_OFD_GETLK, &lock) != 0 || lock.l_type != F_UNLCK) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Whether the file at `path` holds what `sums` keeps the sums of.
bool holds(int journal, const JournalForm::WholeSums &sums, const QString &path)
{
    struct stat st = {};
    const int fd = JournalIo::openRegular(JournalIo::encoded(path), &st);
    if (fd < 0)
        return false;
    const bool whole = JournalVerdict::holdsWhole(journal, sums, fd, st);
    ::close(fd);
    return whole;
}

// Whether two records of the journal keep the sums of one content.
bool sameContent(int journal, const JournalForm::WholeSums &a, const JournalForm::WholeSums &b)
{
    if (!a.present || !b.present || a.size != b.size || a.piece != b.piece)
        return false;
    const qint64 bytes = 4 * JournalIo::pieceCount(0, a.size, a.piece);
    QByteArray first(bytes, '\0');
    QByteArray second(bytes, '\0');
    int err = 0;
    return WholeIo::readAt(journal, first.data(), bytes, a.sumsAt, &err) && WholeIo::readAt(journal, second.data(), bytes, b.sumsAt, &err)
        && first == second;
}

bool absent(const QString &path)
{
    struct stat st = {};
    return ::lstat(JournalIo::encoded(path).constData(), &st) != 0 && errno == ENOENT;
}

// What the companions' endings follow in the radargram's name: its file name without the last
// suffix; for a name without one, the whole name (its companions' endings begin with a dot).
QString stemOf(const QString &radargram)
{
    const QString base = CompanionNames::fileBaseName(radargram);
    return !QFileInfo(radargram).fileName().contains(QLatin1Char('.')) && base.endsWith(QLatin1Char('.')) ? base.chopped(1) : base;
}

// ".set-aside", and ".set-aside.N" from the second on.
QString asideMark(int n)
{
    return QStringLiteral(".set-aside") + (n > 1 ? QLatin1Char('.') + QString::number(n) : QString());
}

// Renames `from` to the first free of `to`, `to.2`, ...: the name taken, or empty (`err` the
// system's reason).
QString keepUnder(const QString &from, const QString &to, int *err = nullptr)
{
    int e = EEXIST;
    for (int n = 1; n <= 1000; ++n) {
        const QString name = n == 1 ? to : to + QLatin1Char('.') + QString::number(n);
        e = JournalIo::renameNoReplace(JournalIo::encoded(from), JournalIo::encoded(name));
        if (e == 0)
            return name;
        if (e != EEXIST)
            break;
    }
    if (err)
        *err = e;
    return QString();
}

// The temporary files of the set's new files that the journal names and that are there as the
// suite's own (openTemporary()): their paths, with the names they were to go under.
std::vector<std::pair<QString, QString>> namedTemporaries(const JournalForm::Contents &c, const QString &radargram)
{
    std::vector<std::pair<QString, QString>> found;
    for (const Companion &companion : c.companions) {
        if (companion.removal)
            continue;
        const QString temporary = beside(radargram, companion.temporary);
        struct stat st = {};
        const int fd = openTemporary(temporary, companion.name, &st);
        if (fd < 0)
            continue;
        ::close(fd);
        found.emplace_back(temporary, companion.name);
    }
    return found;
}

// Where the new content of a write lies whole, other than under its name: its temporary file, or
// the name it was kept under when a save or a reader could not put it in place (keepUnplaced()).
// Empty when it lies nowhere. `temporary` tells which.
QString wholeContent(int journal, const Companion &companion, const QString &radargram, bool *temporary)
{
    const QString named = beside(radargram, companion.temporary);
    struct stat st = {};
    const int fd = openTemporary(named, companion.name, &st);
    const bool whole = fd >= 0 && JournalVerdict::holdsWhole(journal, companion.sums, fd, st);
    if (fd >= 0)
        ::close(fd);
    *temporary = whole;
    if (whole)
        return named;
    const QString folder = QFileInfo(radargram).absolutePath();
    for (const QString &name : QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System)) {
        if (isKeptName(name, radargram) && QFileInfo(folder + QLatin1Char('/') + name).size() == companion.sums.size
            && holds(journal, companion.sums, folder + QLatin1Char('/') + name))
            return folder + QLatin1Char('/') + name;
    }
    return QString();
}

// What stands at a name that is neither nothing nor a regular file, for the words.
QString obstacle(const struct stat &st)
{
    if (S_ISDIR(st.st_mode))
        return QStringLiteral("a folder is at its name");
    if (S_ISLNK(st.st_mode))
        return QStringLiteral("a link is at its name");
    return QStringLiteral("something that is not a file is at its name");
}

} // namespace

QString keptName(const QString &radargram, int n, const QString &finalName)
{
    const QString stem = stemOf(radargram);
    const QString ending = finalName.startsWith(stem) ? finalName.mid(stem.size()) : QLatin1Char('.') + finalName;
    return stem + asideMark(qMax(1, n)) + ending;
}

bool isKeptName(const QString &name, const QString &radargram)
{
    const QString stem = stemOf(radargram);
    return !stem.isEmpty() && name.startsWith(stem + asideMark(1));
}

QString keepUnplaced(const QString &temporary, const QString &radargram, const QString &finalName, int *err)
{
    return keepUnder(temporary, beside(radargram, keptName(radargram, 1, finalName)), err);
}

void finish(int journal, const JournalForm::Contents &c, const QString &radargram, int kept, SaveJournal::SetReport *report)
{
    const auto unplaced = [&](const QString &name, const QString &keptAs, const QString &why) {
        report->unplaced << name;
        report->unplacedKeptAs << keptAs;
        report->unplacedWhy << why;
    };
    // The writes first: a removal that moves a file to another name of the set goes only once
    // the file is there.
    for (const Companion &companion : c.companions) {
        if (companion.removal)
            continue;
        const QString path = beside(radargram, companion.name);
        struct stat there = {};
        const bool nothingThere = ::lstat(JournalIo::encoded(path).constData(), &there) != 0 && errno == ENOENT;
        const bool regular = !nothingThere && S_ISREG(there.st_mode);
        // Put in place already (by the save itself before it stopped, or by an earlier reader).
        if (regular && holds(journal, companion.sums, path))
            continue;
        bool temporary = false;
        const QString content = wholeContent(journal, companion, radargram, &temporary);
        if (content.isEmpty()) {
            // Nothing whole to put there: cut short by the crash, or gone since.
            report->left << companion.name;
            continue;
        }
        // Only what the save found there, or a name that holds no file (nothing is lost):
        // anything else was put under the name since (restored by hand, changed by another tool)
        // and is the user's to keep.
        const bool found = nothingThere
                           || (regular && companion.replacedTold && !companion.replacedNothing
                               && holds(journal, companion.replaced, path));
        if (regular && !found) {
            const QString keptAs = temporary ? keepUnder(content, beside(radargram, keptName(radargram, kept, companion.name)))
                                             : content;
            (companion.replacedTold ? report->changed : report->unshown) << companion.name;
            (companion.replacedTold ? report->changedSavedAs : report->unshownSavedAs)
                << QFileInfo(keptAs.isEmpty() ? content : keptAs).fileName();
            continue;
        }
        QString why;
        if (nothingThere || regular) {
            if (std::rename(JournalIo::encoded(content).constData(), JournalIo::encoded(path).constData()) == 0) {
                report->finished << companion.name;
                continue;
            }
            why = JournalIo::systemError(errno);
        } else {
            why = obstacle(there);
        }
        // Whole, and not to be had in place now: kept where the user sees it, and the journal
        // stays until it is in place.
        QString keptAs = content;
        if (temporary) {
            if (const QString visible = keepUnplaced(content, radargram, companion.name); !visible.isEmpty())
                keptAs = visible;
        }
        unplaced(companion.name, QFileInfo(keptAs).fileName(), why);
    }
    for (const Companion &companion : c.companions) {
        if (!companion.removal)
            continue;
        const QString path = beside(radargram, companion.name);
        if (absent(path))
            continue;
        if (!holds(journal, companion.sums, path)) {
            report->left << companion.name;
            continue;
        }
        // A file the save moved to another name of the set (SaveSet::keepAs) goes from its own
        // only once it is under the other.
        const auto copy = std::find_if(c.companions.cbegin(), c.companions.cend(), [&](const Companion &write) {
            return !write.removal && write.name != companion.name && sameContent(journal, write.sums, companion.sums);
        });
        if (copy != c.companions.cend() && !holds(journal, copy->sums, beside(radargram, copy->name))) {
            if (report->unplaced.contains(copy->name))
                unplaced(companion.name, companion.name, QStringLiteral("it goes once %1 is in place").arg(copy->name));
            else
                report->left << companion.name;
            continue;
        }
        if (::unlink(JournalIo::encoded(path).constData()) == 0) {
            report->removed << companion.name;
        } else {
            unplaced(companion.name, companion.name, JournalIo::systemError(errno));
        }
    }
    // Whatever this reader changed, and whatever the save itself renamed before it stopped (its
    // folder's flush may have failed), is on the disk before the journal may go.
    QString error;
    if (!c.companions.empty() && !SaveJournal::syncFolder(QFileInfo(radargram).absolutePath(), &error))
        report->unflushed = error;
}

QString refuseOutsiders(JournalForm::Contents *c, const QString &radargram)
{
    QSet<QString> named;
    for (const Companion &companion : c->companions) {
        const bool temporaryOk = companion.removal || ReplacingFile::isTemporaryOf(companion.temporary, companion.name);
        // A name of the set that another radargram of the folder owns is that radargram's
        // (CompanionOwners): no journal of this one may replace or remove it. Two records of one
        // name contradict each other.
        const bool ours = CompanionNames::isCompanionFileName(companion.name, radargram)
                          && CompanionOwners::ownerOf(beside(radargram, companion.name), radargram).isEmpty();
        if (ours && temporaryOk && !named.contains(companion.name)) {
            named.insert(companion.name);
            continue;
        }
        c->refused = JournalForm::shownName(QFile::encodeName(temporaryOk ? companion.name : companion.temporary));
        break;
    }
    if (c->refused.isEmpty())
        return QString();
    c->companions.clear();
    if (c->form == JournalForm::Contents::Form::Complete)
        c->form = JournalForm::Contents::Form::Damaged;
    return c->refused;
}

void undo(const JournalForm::Contents &c, const QString &radargram, SaveJournal::SetReport *report)
{
    for (const auto &[temporary, finalName] : namedTemporaries(c, radargram))
        if (::unlink(JournalIo::encoded(temporary).constData()) == 0)
            report->undone << finalName;
}

void keepAside(const JournalForm::Contents &c, const QString &radargram, int kept, SaveJournal::SetReport *report)
{
    QStringList done;
    const auto keep = [&](const QString &temporary, const QString &finalName) {
        const QString name = keepUnder(temporary, beside(radargram, keptName(radargram, kept, finalName)));
        if (!name.isEmpty()) {
            report->keptAside << QFileInfo(name).fileName();
            done << temporary;
        }
    };
    for (const auto &[temporary, finalName] : namedTemporaries(c, radargram))
        keep(temporary, finalName);
    if (c.form == JournalForm::Contents::Form::Complete)
        return;
    // Records lost with the rest of the journal: whatever of the set's own names nobody holds may
    // be that save's only copy. A name another radargram of the folder owns is that one's.
    for (const QString &temporary : JournalVerdict::unheldTemporaries(radargram, true)) {
        const QString finalName = ReplacingFile::finalNameOf(QFileInfo(temporary).fileName());
        if (finalName != QFileInfo(radargram).fileName() && !done.contains(temporary)
            && CompanionOwners::ownerOf(beside(radargram, finalName), radargram).isEmpty())
            keep(temporary, finalName);
    }
}

} // namespace JournalSet
