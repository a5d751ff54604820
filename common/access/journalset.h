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
// journal's sums) is renamed over what the save found there (nothing, or the file its sums show),
// each file the save removed goes where it is still the one the save found; a file under a name
// that is neither (a third version) stays, and the save's new file of it is kept beside it,
// named after `keptRadargram` (the radargram's name with ".set-aside[.N]" before its suffix). A
// journal of the suite's earlier programs does not tell what a write replaces: its new file goes
// only where no file is (or one with its content). The rest is named as left.
void finish(int journal, const JournalForm::Contents &c, const QString &radargram, const QString &keptRadargram,
            SaveJournal::SetReport *report);
// The names of a journal's records, by the one rule of a set (CompanionNames::isCompanionFileName):
// a record naming any other file (or a temporary file not of the suite's form for its name)
// refuses the journal: its records are dropped, and a complete one counts as damaged. The name
// refused, shown, or empty.
QString refuseOutsiders(JournalForm::Contents *c, const QString &radargram);
// The radargram holds its content before the save: the save's temporary files are removed.
void undo(const JournalForm::Contents &c, const QString &radargram, SaveJournal::SetReport *report);
// The journal is set aside: the save's temporary files of the set are kept under visible names
// beside `keptRadargram` (the radargram's name with ".set-aside[.N]" before its suffix): each a
// companion's name of that radargram. A journal that could not be read whole keeps every unheld
// temporary file of the set's names so, named or not.
void keepAside(const JournalForm::Contents &c, const QString &radargram, const QString &keptRadargram,
               SaveJournal::SetReport *report);

} // namespace JournalSet
