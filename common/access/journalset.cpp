#include "journalset.h"

#include "companionnames.h"
#include "journalio.h"
#include "journalverdict.h"
#include "replacingfile.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <utility>
#include <vector>
#include <cstdio>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace JournalSet {

namespace {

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

bool absent(const QString &path)
{
    struct stat st = {};
    return ::lstat(JournalIo::encoded(path).constData(), &st) != 0 && errno == ENOENT;
}

// The name a companion of `radargram` takes beside `keptRadargram`: its ending after the
// radargram's base name, after the kept one's.
QString keptName(const QString &radargram, const QString &keptRadargram, const QString &finalName)
{
    const QString base = CompanionNames::fileBaseName(radargram);
    const QString ending = finalName.startsWith(base) ? finalName.mid(base.size()) : QLatin1Char('.') + finalName;
    return CompanionNames::fileBaseName(keptRadargram) + ending;
}

// Renames `from` to the first free of `to`, `to.2`, ...: the name taken, or empty.
QString keepUnder(const QString &from, const QString &to)
{
    for (int n = 1; n <= 1000; ++n) {
        const QString name = n == 1 ? to : to + QLatin1Char('.') + QString::number(n);
        const int err = JournalIo::renameNoReplace(JournalIo::encoded(from), JournalIo::encoded(name));
        if (err == 0)
            return name;
        if (err != EEXIST)
            break;
    }
    return QString();
}

// Whether a journal of `radargram` may put a file in place under `name` or remove it: a file of
// the radargram's set, never the radargram itself or its journal. A journal is read from a folder
// anyone may have put it in; its sums show content, not that the name is the set's.
bool ofTheSet(const QString &radargram, const QString &name)
{
    return CompanionNames::isCompanionFileName(name, radargram);
}

// The temporary files of the set's new files that the journal names and that are there as the
// suite's own (openTemporary()): their paths, with the names they were to go under.
std::vector<std::pair<QString, QString>> namedTemporaries(const JournalForm::Contents &c, const QString &radargram)
{
    std::vector<std::pair<QString, QString>> found;
    for (const JournalForm::Contents::Companion &companion : c.companions) {
        if (companion.removal || !ofTheSet(radargram, companion.name))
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

} // namespace

void finish(int journal, const JournalForm::Contents &c, const QString &radargram, const QString &keptRadargram,
            SaveJournal::SetReport *report)
{
    for (const JournalForm::Contents::Companion &companion : c.companions) {
        if (!ofTheSet(radargram, companion.name)) {
            report->left << companion.name;
            continue;
        }
        const QString path = beside(radargram, companion.name);
        if (companion.removal) {
            if (absent(path))
                continue;
            if (holds(journal, companion.sums, path) && ::unlink(JournalIo::encoded(path).constData()) == 0)
                report->removed << companion.name;
            else
                report->left << companion.name;
            continue;
        }
        const QString temporary = beside(radargram, companion.temporary);
        struct stat st = {};
        const int fd = openTemporary(temporary, companion.name, &st);
        const bool whole = fd >= 0 && JournalVerdict::holdsWhole(journal, companion.sums, fd, st);
        if (fd >= 0)
            ::close(fd);
        struct stat there = {};
        const bool nothingThere = ::lstat(JournalIo::encoded(path).constData(), &there) != 0 && errno == ENOENT;
        const bool replaceable = nothingThere || S_ISREG(there.st_mode);
        const bool saved = !nothingThere && holds(journal, companion.sums, path);
        // Only what the save found there, or its own content already, and a name that holds no
        // file (nothing is lost): anything else was put under the name since (restored by hand,
        // changed by another tool) and is the user's to keep.
        const bool found = nothingThere || saved || (companion.replacedTold && !companion.replacedNothing
                                                     && holds(journal, companion.replaced, path));
        if (whole && replaceable && found
            && std::rename(JournalIo::encoded(temporary).constData(), JournalIo::encoded(path).constData()) == 0) {
            report->finished << companion.name;
        } else if (whole && replaceable && !found) {
            const QString kept = keepUnder(temporary, beside(radargram, keptName(radargram, keptRadargram, companion.name)));
            (companion.replacedTold ? report->changed : report->unshown) << companion.name;
            (companion.replacedTold ? report->changedSavedAs : report->unshownSavedAs)
                << (kept.isEmpty() ? QFileInfo(temporary).fileName() : QFileInfo(kept).fileName());
        } else if (!saved) {
            // Put in place by the save itself before the crash, or not to be had whole.
            report->left << companion.name;
        }
    }
    QString error;
    if (!c.companions.empty())
        SaveJournal::syncFolder(QFileInfo(radargram).absolutePath(), &error);
}

QString refuseOutsiders(JournalForm::Contents *c, const QString &radargram)
{
    for (const JournalForm::Contents::Companion &companion : c->companions) {
        const bool temporaryOk = companion.removal || ReplacingFile::isTemporaryOf(companion.temporary, companion.name);
        if (ofTheSet(radargram, companion.name) && temporaryOk)
            continue;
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

void keepAside(const JournalForm::Contents &c, const QString &radargram, const QString &keptRadargram,
               SaveJournal::SetReport *report)
{
    QStringList kept;
    const auto keep = [&](const QString &temporary, const QString &finalName) {
        const QString name = keepUnder(temporary, beside(radargram, keptName(radargram, keptRadargram, finalName)));
        if (!name.isEmpty()) {
            report->keptAside << QFileInfo(name).fileName();
            kept << temporary;
        }
    };
    for (const auto &[temporary, finalName] : namedTemporaries(c, radargram))
        keep(temporary, finalName);
    if (c.form == JournalForm::Contents::Form::Complete)
        return;
    // Records lost with the rest of the journal: whatever of the set's names nobody holds may be
    // that save's only copy.
    for (const QString &temporary : JournalVerdict::unheldTemporaries(radargram, true)) {
        const QString finalName = ReplacingFile::finalNameOf(QFileInfo(temporary).fileName());
        if (finalName != QFileInfo(radargram).fileName() && !kept.contains(temporary))
            keep(temporary, finalName);
    }
}

} // namespace JournalSet
