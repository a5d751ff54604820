#pragma once

#include "journalform.h"
#include "savejournal.h"

#include <QString>
#include <QStringList>

#include <limits>

#include <sys/stat.h>

// What a journal left beside a radargram says of the files there: judged by what they hold, not
// by where they lie.
namespace JournalVerdict {

struct Verdict
{
    SaveJournal::Recovery recovery = SaveJournal::Recovery::SetAside;
    // A replacing save's temporary file that the journal names, there as the save wrote it:
    // removed with the journal, or kept beside it when it is set aside.
    QString replacement;
    // Temporary files of the radargram that a journal which lost its replacement's name may have
    // written: kept beside it, never removed.
    QStringList unnamed;
    // False, with the reason, when a file could not be read or written.
    bool ok = true;
    QString reason;
};

// What the journal read as `c` (open on `fd`, -1 for no file of ours, at `path`) says of the
// radargram. A complete patch journal that fits the file is applied (rolled back) here.
Verdict judge(int fd, const QString &path, const JournalForm::Contents &c, const QString &radargramPath);

// Whether the file open on `fd` (`st`) holds, by its whole content, what `w` (a record of
// `journal`) keeps the sums of.
bool holdsWhole(int journal, const JournalForm::WholeSums &w, int fd, const struct stat &st);

// The suite's temporary files of the radargram at `path` (and, with `companions`, of the other
// files of its set) that no running program holds, with one name.
QStringList unheldTemporaries(const QString &path, bool companions);

// Puts a complete patch journal's regions back into the radargram open on `fd` (last first),
// gives it its old size and flushes it to the disk. Only bytes before `writtenEnd` were ever
// overwritten: those after it are left alone.
bool rollBack(int journal, const QString &journalPath, const JournalForm::Contents &c, int fd, const QString &radargram,
              QString *error, qint64 writtenEnd = std::numeric_limits<qint64>::max());

} // namespace JournalVerdict
