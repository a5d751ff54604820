#pragma once

#include "journalform.h"
#include "savejournal.h"

#include <QString>
#include <QStringList>

// What a reader does with the files of a radargram's set that a journal it settles names
// (SaveSet), once the radargram's verdict is known. Every temporary file it touches is one the
// journal names, of the suite's own form for that name, with one name, held by no running program;
// a file under a companion's name is replaced or removed only where what it holds shows it is the
// save's (its sums in the journal).
namespace JournalSet {

// The radargram holds the save's new content: each new file whole beside its name (by the
// journal's sums: its temporary file, or the visible name it was kept under when it could not be
// put in place) is renamed over what the save found there (nothing, or the file its sums show),
// each file the save removed goes where it is still the one the save found (one it moved to
// another name of the set only once it is there); a file under a name that is neither (a third
// version) stays, and the save's new file of it is kept beside it under keptName(radargram,
// `kept`, ...). A journal of the suite's earlier programs does not tell what a write replaces: its
// new file goes only where no file is (or one with its content). A new file that is whole but
// cannot go in place now (a folder or a pipe at its name, an error of the disk) is kept whole under
// a visible name (keepUnplaced()) and named as unplaced: the journal stays for the next reader
// until the set is whole (SetReport::journalStays()), as it does when the folder cannot be flushed
// afterwards. The rest is named as left.
void finish(int journal, const JournalForm::Contents &c, const QString &radargram, int kept, SaveJournal::SetReport *report);
// The one check of the names of a journal's records: each a file of the radargram's set
// (CompanionNames::isCompanionFileName) that no other radargram of the folder owns
// (CompanionOwners::ownerOf), named by one record only, with a temporary file of the suite's form
// for that name. Any other record refuses the journal: its records are dropped, and a complete one
// counts as damaged. The name refused, shown, or empty.
QString refuseOutsiders(JournalForm::Contents *c, const QString &radargram);
// The radargram holds its content before the save: the save's temporary files are removed.
void undo(const JournalForm::Contents &c, const QString &radargram, SaveJournal::SetReport *report);
// The journal is set aside: the save's temporary files of the set are kept under visible names
// (keptName(radargram, `kept`, ...)). A journal that could not be read whole keeps every unheld
// temporary file of the set's own names (none another radargram of the folder owns) so, named or
// not.
void keepAside(const JournalForm::Contents &c, const QString &radargram, int kept, SaveJournal::SetReport *report);

// The visible name a file `finalName` of the radargram's set is kept under beside it when it
// cannot go under its own: ".set-aside" (".set-aside.N" for the Nth, N from 2) after the
// radargram's stem, before the companion's ending ("y.set-aside.ldt", "t.set-aside_1.ldt",
// "line.set-aside..gps" for "line"): the companions of the radargram "y.set-aside.gpr2" that a
// journal set aside keeps.
QString keptName(const QString &radargram, int n, const QString &finalName);
// Whether `name` is one of those kept names of the radargram's set.
bool isKeptName(const QString &name, const QString &radargram);
// Renames `temporary`, the whole new content of the file `finalName` of the set that could not be
// put in place, to keptName(radargram, 1, finalName) (with ".2", ".3", ... after it when that is
// taken), never over a file: the path it has now, or empty with the system's reason in `err`
// (it then stays where it is).
QString keepUnplaced(const QString &temporary, const QString &radargram, const QString &finalName, int *err = nullptr);

} // namespace JournalSet
