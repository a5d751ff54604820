/*
 * Runs the journal's recovery for one radargram, then clears leftover temporary files, and turns
 * the recovery's verdict into a single outcome with an untranslated log line and a translated
 * message for the user.
 */
#include "unfinishedsave.h"

#include "patchjournal.h"
#include "replacingfile.h"

#include <QDir>

UnfinishedSave::Result UnfinishedSave::settle(const QString &path)
{
    Result r;
    // Only the user's texts take the native form; the log lines quote the path as it was given.
    const QString shown = QDir::toNativeSeparators(path);
    const PatchJournal::Recovery recovery = PatchJournal::recover(path, &r.reason);
    // After the journal: a replacement it names is its to judge. What then remains, no running
    // program holds (a live save holds its journal and its temporary file).
    if (recovery != PatchJournal::Recovery::Busy)
        r.removedLeftovers = ReplacingFile::removeLeftovers(path, nullptr);
    // A verdict of None returns here with both texts empty, though removedLeftovers may still list
    // files. Failed alone leaves the switch and is handled after it.
    switch (recovery) {
    case PatchJournal::Recovery::None:
        return r;
    // Either way the file holds what it held before the save, so callers get one outcome for both.
    case PatchJournal::Recovery::KeptOld:
    case PatchJournal::Recovery::RolledBack:
        r.outcome = Outcome::Restored;
        r.logLine = QStringLiteral("The last save of %1 did not finish; its content before that save is restored").arg(path);
        r.userText = tr("The last save of %1 did not finish; the radargram has been restored to its content before that save.")
                         .arg(shown);
        return r;
    case PatchJournal::Recovery::KeptNew:
        r.outcome = Outcome::KeptNew;
        r.logLine = QStringLiteral("The last save of %1 did not finish, but its new content was complete and is kept").arg(path);
        r.userText = tr("The last save of %1 was cut short after the saved radargram was complete; the radargram holds the "
                        "content of that save.")
                         .arg(shown);
        return r;
    case PatchJournal::Recovery::Busy:
        r.outcome = Outcome::Busy;
        r.logLine = QStringLiteral("The last save of %1 did not finish: another program is saving it now").arg(path);
        r.userText = tr("%1 is being saved by another program. Open it again when that save has finished.").arg(shown);
        return r;
    case PatchJournal::Recovery::Failed:
        break;
    }
    // This text carries neither path nor reason, unlike the log line: a caller that wants to show
    // the cause takes it from r.reason, which recover() was given to fill.
    r.outcome = Outcome::Failed;
    r.logLine = QStringLiteral("The last save of %1 did not finish, and it could not be settled: %2").arg(path, r.reason);
    r.userText = tr("The last save of this radargram did not finish, and its content before that save could not be restored");
    return r;
}
