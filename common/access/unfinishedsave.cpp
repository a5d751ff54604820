/*
 * Settles what a save cut short has left beside a radargram and puts the verdict into words,
 * untranslated for the log and through tr() for the user. settleAndSweep() has
 * SaveJournal::recover() judge the journal, waits while another program holds the file, sweeps
 * leftover temporary files, and lets the describe function of that verdict fill one Result. What
 * became of the files saved with the radargram is then appended to those words, and a warning
 * about a refused name is put in front, so both steps must come after the describing. present()
 * passes the Result to the caller's log and box functions and returns whether the file can be
 * read. The last functions serve a reader that must notice a change made while it was reading.
 */
#include "unfinishedsave.h"

#include "companionnames.h"
#include "savejournal.h"
#include "replacingfile.h"
#include "terminationwatcher.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QThread>

// Gathers what is worth a line in the debug log but no message to the user. The line of a save
// that never made its file comes first, then one line for each new file of the set that was
// removed, then one for each temporary file that settleAndSweep() swept. The list is empty when
// nothing was left over.
QStringList UnfinishedSave::Result::debugLines() const
{
    QStringList lines;
    if (outcome == Outcome::NeverMade)
        lines << logLine;
    for (const QString &file : set.undone)
        lines << QStringLiteral("Leftover of a save cut short removed: the new %1 that save had not put in place").arg(file);
    for (const QString &file : removedLeftovers)
        lines << QStringLiteral("Leftover of a save cut short removed: %1").arg(file);
    return lines;
}

namespace {

// Used for the texts the user reads; the log lines carry the path as it was passed in. On Windows
// "C:/data/line" is shown as "C:\data\line", elsewhere the path stays as it is.
QString shownName(const QString &path)
{
    return QDir::toNativeSeparators(path);
}

// The sentence that names the content of a save kept beside its journal set aside, when one was.
QString keptContentLog(const UnfinishedSave::Result &r)
{
    return r.keptContent.isEmpty() ? QString() : QStringLiteral("; the file that save had written is kept as %1").arg(r.keptContent);
}

QString joined(const QStringList &names)
{
    return names.join(QStringLiteral(", "));
}

// "line.ldt (that save's: line.set-aside.ldt)", one for each file kept beside that save's.
QString keptBesideList(const QStringList &kept, const QStringList &savedAs)
{
    QStringList items;
    // The two lists run in parallel. value(i) gives an empty string where savedAs is the shorter
    // one, so a missing name leaves a gap in the text instead of reading past the end. Both names
    // go into one arg() call, which fills the places in one pass: a file name that itself holds
    // "%2" is not taken for a place.
    for (qsizetype i = 0; i < kept.size(); ++i)
        items << QStringLiteral("%1 (that save's: %2)").arg(kept.at(i), savedAs.value(i));
    return joined(items);
}

// What became of the files of the save's set, for the log: after the sentence on the radargram.
QString setLog(const SaveJournal::SetReport &s)
{
    // Each piece opens with "; " because it continues a log line that ends without a full stop. A
    // report with nothing in it gives an empty string, and the log line then stays as the describe
    // function wrote it.
    QString text;
    if (!s.finished.isEmpty())
        text += QStringLiteral("; the files saved with it were put in place: %1").arg(joined(s.finished));
    if (!s.removed.isEmpty())
        text += QStringLiteral("; the files that save removed are removed: %1").arg(joined(s.removed));
    if (!s.left.isEmpty())
        text += QStringLiteral("; these files of that save could not be put in place and are as they were: %1").arg(joined(s.left));
    // Told in the log alone: setText() has no sentence for these files, since they are as they
    // were before the save and the user has nothing to check.
    if (!s.undone.isEmpty())
        text += QStringLiteral("; the files of its set are as they were before that save (its new %1 removed)").arg(joined(s.undone));
    if (!s.keptAside.isEmpty())
        text += QStringLiteral("; the files that save had written beside it are kept as %1").arg(joined(s.keptAside));
    if (!s.changed.isEmpty())
        text += QStringLiteral("; these files were changed after that save and are kept as they are, with that save's "
                               "version of each beside them: %1")
                    .arg(keptBesideList(s.changed, s.changedSavedAs));
    if (!s.unshown.isEmpty())
        text += QStringLiteral("; the journal, of an earlier version of the programs, does not show what that save "
                               "replaced: these files are kept as they are, with that save's version of each beside "
                               "them: %1")
                    .arg(keptBesideList(s.unshown, s.unshownSavedAs));
    if (!s.unsure.isEmpty())
        text += QStringLiteral("; temporary files of the radargram that the journal no longer tells apart, one of which "
                               "may hold what that save had written, are kept as %1")
                    .arg(joined(s.unsure));
    // One summary from notWhole() covers whatever keeps the journal in place. setText() gives the
    // user the details instead, in its parts on unplaced files and on the folder that was not
    // written.
    if (s.journalStays())
        text += QStringLiteral("; the set is not whole yet, and the journal stays until it is: %1").arg(s.notWhole());
    return text;
}

// The same for the user.
QString setText(const SaveJournal::SetReport &s)
{
    // Here each piece is a full sentence with a space in front, because it follows a user text
    // that already ends with a full stop. Where the user has to decide something, the sentence
    // ends with a request to check the files.
    QString text;
    if (!s.finished.isEmpty())
        text += QLatin1Char(' ') + UnfinishedSave::tr("The files saved with it were put in place: %1.").arg(joined(s.finished));
    if (!s.removed.isEmpty())
        text += QLatin1Char(' ') + UnfinishedSave::tr("The files that save removed are removed: %1.").arg(joined(s.removed));
    if (!s.left.isEmpty())
        text += QLatin1Char(' ')
                + UnfinishedSave::tr("These files of that save could not be put in place and are as they were before it: "
                                     "%1. Check them.")
                      .arg(joined(s.left));
    if (!s.keptAside.isEmpty())
        text += QLatin1Char(' ') + UnfinishedSave::tr("The files that save had written beside it are kept as %1.").arg(joined(s.keptAside));
    // Two versions of each file now exist, the changed one under its own name and that save's
    // beside it. Nothing here can tell which one is wanted, so both names are given and the choice
    // is left to the user.
    if (!s.changed.isEmpty())
        text += QLatin1Char(' ')
                + UnfinishedSave::tr("These files were changed after that save and are kept as they are, with that save's "
                                     "version of each beside them: %1. Check them.")
                      .arg(keptBesideList(s.changed, s.changedSavedAs));
    if (!s.unshown.isEmpty())
        text += QLatin1Char(' ')
                + UnfinishedSave::tr("The journal, of an earlier version of the programs, does not show what that save "
                                     "replaced: these files are kept as they are, with that save's version of each "
                                     "beside them: %1. Check them.")
                      .arg(keptBesideList(s.unshown, s.unshownSavedAs));
    if (!s.unsure.isEmpty())
        text += QLatin1Char(' ')
                + UnfinishedSave::tr("Temporary files of the radargram that the journal no longer tells apart are kept "
                                     "as %1: one of them may hold what that save had written.")
                      .arg(joined(s.unsure));
    if (!s.unplaced.isEmpty()) {
        QStringList items;
        // unplaced, unplacedKeptAs and unplacedWhy are read by the same index. A file whose kept
        // name equals its own name is one the save was to remove, so there is no new content to
        // point to: "a.ldt" kept as "a.ldt" reads "a.ldt, which that save removes (reason)", while
        // "a.ldt" kept as "a.new.ldt" reads "a.ldt, whose new content is kept as a.new.ldt
        // (reason)".
        for (qsizetype i = 0; i < s.unplaced.size(); ++i)
            items << (s.unplacedKeptAs.value(i) == s.unplaced.at(i)
                          ? UnfinishedSave::tr("%1, which that save removes (%2)").arg(s.unplaced.at(i), s.unplacedWhy.value(i))
                          : UnfinishedSave::tr("%1, whose new content is kept as %2 (%3)")
                                .arg(s.unplaced.at(i), s.unplacedKeptAs.value(i), s.unplacedWhy.value(i)));
        // The items are parted by "; " and not by the comma of joined(), because each item already
        // holds a comma of its own.
        text += QLatin1Char(' ')
                + UnfinishedSave::tr("These files of that save could not be put in place: %1. Until they are, the radargram "
                                     "is beside files that are not those of that save. The save's journal stays beside it, "
                                     "and every program that opens it tries again: remove what stands at those names, "
                                     "then open the radargram again.")
                      .arg(items.join(QStringLiteral("; ")));
    }
    // unflushed is a single text and not a list: it holds the system's error, which is shown in
    // the brackets.
    if (!s.unflushed.isEmpty())
        text += QLatin1Char(' ')
                + UnfinishedSave::tr("The system reported an error as it wrote the folder of the radargram to the disk (%1): "
                                     "a power cut could still take that save back. The save's journal stays beside it until "
                                     "the folder is written.")
                      .arg(s.unflushed);
    return text;
}

} // namespace

// The words of each outcome, for the log and for the user, naming the file and what was set aside.
void UnfinishedSave::describeRestored(const QString &path, Result &r)
{
    // Serves two verdicts of the journal, KeptOld and RolledBack: either way the radargram has its
    // content from before the save, and the user needs no distinction between them.
    r.outcome = Outcome::Restored;
    r.logLine = QStringLiteral("The last save of %1 did not finish; its content before that save is restored").arg(path);
    r.userText = tr("The last save of %1 did not finish; the radargram has been restored to its content before that save.")
                     .arg(shownName(path));
}

// The opposite of describeRestored(): the save had been cut short late enough for its radargram to
// be complete, so the new content stays and the user is told that the changes are there.
void UnfinishedSave::describeKeptNew(const QString &path, Result &r)
{
    r.outcome = Outcome::KeptNew;
    r.logLine = QStringLiteral("The last save of %1 did not finish, but its new content was complete and is kept").arg(path);
    r.userText = tr("The last save of %1 was cut short after the saved radargram was complete; the radargram holds the "
                    "content of that save.")
                     .arg(shownName(path));
}

void UnfinishedSave::describeSetAside(const QString &path, Result &r)
{
    r.outcome = Outcome::SetAside;
    const QString shown = shownName(path);
    // Without kept content there is one file to name, the journal. With it, the whole radargram
    // that save had written must be named too, since it may be the user's only way back to those
    // changes; that is the second wording below.
    if (r.keptContent.isEmpty()) {
        r.logLine = QStringLiteral("The last save of %1 did not finish, and its journal does not fit the file now under "
                                   "that name: the file is left as it is, the journal is kept as %2")
                        .arg(path, r.setAsideAs);
        r.userText = tr("A save of %1 did not finish, and its journal does not fit the file now under that name (another "
                        "version of it, or a damaged journal). The file is left as it is; the save's journal is kept as %2.")
                         .arg(shown, shownName(r.setAsideAs));
        return;
    }
    r.logLine = QStringLiteral("The last save of %1 did not finish, and its journal does not fit the file now under "
                               "that name: the file is left as it is, the journal is kept as %2 and the radargram "
                               "that save had written whole as %3")
                    .arg(path, r.setAsideAs, r.keptContent);
    r.userText = tr("A save of %1 did not finish, and its journal does not fit the file now under that name. The file "
                    "is left as it is; the save's journal is kept as %2, and the radargram that save had written "
                    "whole is kept as %3.")
                     .arg(shown, shownName(r.setAsideAs), shownName(r.keptContent));
}

// The weakest verdict on a file that is still there: neither the old nor the new content can be
// shown, so the text says so plainly and points to an earlier copy instead of promising either
// state.
void UnfinishedSave::describeDoubtful(const QString &path, Result &r)
{
    r.outcome = Outcome::Doubtful;
    r.logLine = QStringLiteral("The last save of %1 did not finish and left a journal cut short or damaged, kept as %2: "
                               "the file cannot be shown to be as it was before that save and may hold part of it%3")
                    .arg(path, r.setAsideAs, keptContentLog(r));
    r.userText = tr("A save of %1 did not finish and left a journal that is cut short or damaged, kept as %2. The "
                    "radargram cannot be shown to be as it was before that save: it may hold part of that save. Check "
                    "it, or use a copy of it from before that save.")
                     .arg(shownName(path), shownName(r.setAsideAs));
    // The log line takes the same fact through keptContentLog(), which gives an empty string when
    // nothing was kept; here it is a sentence of its own, added only when there is a file to name.
    if (!r.keptContent.isEmpty())
        r.userText += QLatin1Char(' ') + tr("The file that save had written is kept as %1.").arg(shownName(r.keptContent));
}

void UnfinishedSave::describeNotReplaced(const QString &path, Result &r)
{
    // The journal is damaged, but what it keeps of the file as the save found it shows the file
    // is that one: whatever the save did, none of it is in the file.
    r.outcome = Outcome::NotReplaced;
    // This case must be taken before the wording below, which states that nothing of the save is
    // in the file. With the kind unreadable that cannot be claimed: the record may equally show
    // the file after the save.
    if (r.set.kindUnknown) {
        // What the journal keeps of the file is the file as that save found it, or, for the
        // journal of a save's set, as it left it: its kind would tell, and it is damaged.
        r.logLine = QStringLiteral("The last save of %1 did not finish and left a journal whose kind cannot be read, kept "
                                   "as %2: the file is as that journal records it, which is as that save found it or as it "
                                   "left it, and nothing tells which; the file is left as it is%3")
                        .arg(path, r.setAsideAs, keptContentLog(r));
        r.userText = tr("A save of %1 did not finish and left a journal whose kind cannot be read, kept as %2. The "
                        "radargram is whole as that journal records it: either as that save found it or as that save "
                        "left it, and nothing tells which. It is left as it is: check whether it holds the changes of "
                        "that save.")
                         .arg(shownName(path), shownName(r.setAsideAs));
        if (!r.keptContent.isEmpty())
            r.userText += QLatin1Char(' ') + tr("The radargram that save had written whole is kept as %1.").arg(shownName(r.keptContent));
        return;
    }
    r.logLine = QStringLiteral("The last save of %1 did not finish and left a journal cut short or damaged, kept as %2: "
                               "the file is as that save found it, so nothing of that save is in the file, which is left "
                               "as it is%3")
                    .arg(path, r.setAsideAs, keptContentLog(r));
    // The two texts differ in what the user has lost. With no kept content the changes of that
    // save are gone and the text says so; otherwise they are still in the file named by %3, and
    // saying they are lost would be wrong.
    if (r.keptContent.isEmpty())
        r.userText = tr("A save of %1 did not finish and left a journal that is cut short or damaged, kept as %2. The "
                        "radargram is as that save found it, so nothing of that save is in the file: it is left as it "
                        "is, and the changes of that save are lost.")
                         .arg(shownName(path), shownName(r.setAsideAs));
    else
        r.userText = tr("A save of %1 did not finish and left a journal that is cut short or damaged, kept as %2. The "
                        "radargram is as that save found it, so nothing of that save is in the file: it is left as it "
                        "is. The radargram that save had written whole is kept as %3.")
                         .arg(shownName(path), shownName(r.setAsideAs), shownName(r.keptContent));
}

void UnfinishedSave::describeSetNotFinished(const QString &path, Result &r)
{
    // The journal of the save's set is damaged, but what it keeps of the radargram as that save
    // left it shows the radargram is so: the save is in it; the files saved with it were not put
    // in place from a journal that cannot be trusted.
    r.outcome = Outcome::SetNotFinished;
    r.logLine = QStringLiteral("The last save of %1 did not finish and left the journal of its set cut short or damaged, "
                               "kept as %2: the radargram is as that save left it and holds its changes; the files "
                               "saved with it were not put in place from that journal and are as they were before that "
                               "save")
                    .arg(path, r.setAsideAs);
    // The user hears both halves: the radargram has the new changes while its companion files are
    // older, so the two may not match until they are checked.
    r.userText = tr("A save of %1 did not finish and left the journal of its set cut short or damaged, kept as %2. The "
                    "radargram is as that save left it and holds its changes, but the files saved with it (layers, "
                    "areas, track, gain profiles) were not put in place from that journal: they are as they were "
                    "before that save. Check them.")
                     .arg(shownName(path), shownName(r.setAsideAs));
}

// The name is worked out from the path again because the Result holds only where the file was
// moved to, not where it lay. Both names are told, so that whoever put a file there can find it.
void UnfinishedSave::describeNotAJournal(const QString &path, Result &r)
{
    const QString journal = CompanionNames::saveJournalFileName(path);
    r.outcome = Outcome::NotAJournal;
    r.logLine = QStringLiteral("%1 lay where the save journal of %2 belongs and is no journal of a save: it is kept as %3")
                    .arg(journal, path, r.setAsideAs);
    r.userText = tr("%1 lay where the save journal of %2 belongs, but it is not a journal of this program's saves: it "
                    "has been moved to %3. The radargram is left as it is.")
                     .arg(shownName(journal), shownName(path), shownName(r.setAsideAs));
}

void UnfinishedSave::describeBusy(const QString &path, Result &r)
{
    r.outcome = Outcome::Busy;
    // Asked once and kept in the Result, so that the wording here and the choice in present() to
    // show no box rest on the same answer even if a request to end arrives in between.
    r.ending = TerminationWatcher::requested();
    // A program that is ending gets a log line only; userText stays empty, as there is nobody left
    // to act on it.
    if (r.ending) {
        r.logLine = QStringLiteral("Not opened, the program is ending: %1 is being written or moved by another program").arg(path);
        return;
    }
    r.logLine = QStringLiteral("Not opened: %1 is being written or moved by another program").arg(path);
    r.userText = tr("%1 is being written or moved by another program. Open it again when that program has finished with it.")
                     .arg(shownName(path));
}

// r.reason must already hold the cause that SaveJournal::recover() gave, since both texts end with
// it. It is put in as it came.
void UnfinishedSave::describeFailed(const QString &path, Result &r)
{
    r.outcome = Outcome::Failed;
    r.logLine = QStringLiteral("The last save of %1 did not finish, and it could not be settled: %2").arg(path, r.reason);
    r.userText = tr("The last save of %1 did not finish, and its content before that save could not be restored: %2")
                     .arg(shownName(path), r.reason);
}

// Call this before the radargram is read, since it may change or restore the file. waitMs limits
// how long another program's save is waited for: 0 means a single try. waiting may be empty; if
// set, it is called at most once. The call blocks its thread while it waits.
UnfinishedSave::Result UnfinishedSave::settleAndSweep(const QString &path, int waitMs,
                                                      const std::function<void(const QString &line)> &waiting)
{
    Result r;
    // The first try comes before the timer starts, so a file nobody holds costs no wait, and the
    // time of this try is not counted in waitMs.
    SaveJournal::Recovery recovery = SaveJournal::recover(path, &r.reason, &r.setAsideAs, &r.keptContent, &r.set);
    // Another program's save takes a second or two: it is waited for.
    const QDeadlineTimer deadline(waitMs);
    // Told before the first sleep, so that a log shows why the program stands still. Nothing is
    // said when no wait was asked for.
    if (recovery == SaveJournal::Recovery::Busy && waitMs > 0 && waiting)
        waiting(QStringLiteral("%1 is being written or moved by another program: it is waited for, at most %2 ms")
                    .arg(path)
                    .arg(waitMs));
    // A request to end stops the wait: the program ends, and the other save goes on.
    while (recovery == SaveJournal::Recovery::Busy && !deadline.hasExpired() && !TerminationWatcher::requested()) {
        // A short pause between tries keeps the wait from using up the processor. With waitMs 2000
        // there are at most about 40 more tries. The deadline is looked at before the sleep, so
        // the wait can run over by one pause and one try.
        QThread::msleep(50);
        recovery = SaveJournal::recover(path, &r.reason, &r.setAsideAs, &r.keptContent, &r.set);
    }
    // After the journal: a replacement it names is its to judge. What then remains, no running
    // program holds (a live save holds its journal and its temporary file).
    if (recovery != SaveJournal::Recovery::Busy)
        r.removedLeftovers = ReplacingFile::removeLeftovers(path, nullptr);
    // From here the verdict is final; Busy at this point means that the time ran out or the
    // program was asked to end. Each case but None sets the outcome and at least a log line.
    switch (recovery) {
    // No unfinished save was found, so outcome and texts stay as the Result was created.
    // removedLeftovers may still hold names, which debugLines() reports.
    case SaveJournal::Recovery::None:
        break;
    // Has a log line but no text for the user: no file under that name exists to be opened or
    // checked. debugLines() brings the line to the debug log.
    case SaveJournal::Recovery::NeverMade:
        r.outcome = Outcome::NeverMade;
        r.logLine = QStringLiteral("A save under the name %1 was cut short before its file was there: nothing was saved "
                                   "under it, and what that save had begun is removed")
                        .arg(path);
        break;
    // Both verdicts leave the content from before the save, so they share one description.
    case SaveJournal::Recovery::KeptOld:
    case SaveJournal::Recovery::RolledBack:
        describeRestored(path, r);
        break;
    case SaveJournal::Recovery::KeptNew:
        describeKeptNew(path, r);
        break;
    case SaveJournal::Recovery::SetAside:
        describeSetAside(path, r);
        break;
    case SaveJournal::Recovery::Doubtful:
        describeDoubtful(path, r);
        break;
    case SaveJournal::Recovery::NotReplaced:
        describeNotReplaced(path, r);
        break;
    case SaveJournal::Recovery::SetNotFinished:
        describeSetNotFinished(path, r);
        break;
    case SaveJournal::Recovery::NotAJournal:
        describeNotAJournal(path, r);
        break;
    case SaveJournal::Recovery::Busy:
        describeBusy(path, r);
        break;
    case SaveJournal::Recovery::Failed:
        describeFailed(path, r);
        break;
    }
    // Every verdict on the radargram goes on with what became of the files saved with it.
    if (r.tellUser() && r.readable()) {
        // Added to, not assigned: the describe function must have written its words first. With
        // one finished file the log line goes on as "...; the files saved with it were put in
        // place: line.ldt", and the user text gets a further sentence.
        r.logLine += setLog(r.set);
        r.userText += setText(r.set);
    }
    // A journal that names a file outside the set comes from a damaged disk or was made to
    // remove or replace another file: said first, as an error.
    if (!r.set.refused.isEmpty() && r.tellUser()) {
        // Makes present() show the box as an error even when the radargram can be read. It does
        // not change what present() returns, so a readable file is still opened.
        r.alarm = true;
        const QString journal = CompanionNames::saveJournalFileName(path);
        // Put in front of the finished line, so this must stay after the step that appends the
        // report on the set. The first part ends with a full stop and a space, and the earlier
        // verdict follows as a sentence of its own.
        r.logLine = QStringLiteral("The save journal %1 names \"%2\", which is no file of the set of %3: the journal is "
                                   "damaged or was not made by a save, and nothing it names is removed, replaced or put "
                                   "in place. ")
                        .arg(journal, r.set.refused, path)
                    + r.logLine;
        // The journal and the radargram are shown with the system's separators; the refused name
        // is quoted unchanged, so that the user sees exactly what was refused.
        r.userText = tr("The save journal %1 names \"%2\", which is no file of the set of %3: the journal is damaged or "
                        "was not made by a save of this program, and nothing it names has been removed, replaced or "
                        "put in place.")
                         .arg(shownName(journal), r.set.refused, shownName(path))
                     + QLatin1Char(' ') + r.userText;
    }
    return r;
}

// Returns true when the caller may go on and open the file. Each function of the teller may be
// left empty, and that way of telling is then skipped without changing the result.
bool UnfinishedSave::present(const Result &r, const Teller &teller)
{
    // Comes before the early return below, because leftovers are worth logging even when there is
    // nothing to tell the user.
    if (teller.debugLog)
        for (const QString &line : r.debugLines())
            teller.debugLog(line);
    // Nothing to tell means nothing stands in the way of opening, so the answer is true and
    // neither the error log nor the box is used.
    if (!r.tellUser())
        return true;
    if (teller.errorLog)
        teller.errorLog(r.logLine);
    // The first argument is true for a mild notice and false for an error: a restored file that
    // can be read gives true, one that cannot be read, or one with an alarm, gives false. An
    // ending program shows no box, which would hold up its end.
    if (teller.box && !r.ending)
        teller.box(r.readable() && !r.alarm, r.userText);
    return r.readable();
}

// True only if all three tests hold. A null stamp proves nothing about the earlier state and
// counts as touched. An equal stamp alone is not enough either: a save under way may hold its
// journal before it has changed the file, so the journal is asked about as well.
bool UnfinishedSave::untouchedSince(const QString &path, const FileStamp &before)
{
    return !before.isNull() && FileStamp::of(path) == before && !SaveJournal::held(path);
}

// For the log, so it is not translated. It tells of a new attempt, while keptChangingLine() tells
// that the attempts were given up.
QString UnfinishedSave::readAgainLine(const QString &path)
{
    return QStringLiteral("%1 was changed by another program while it was being read: it is read again").arg(path);
}

QString UnfinishedSave::keptChangingLine(const QString &path)
{
    return QStringLiteral("%1 kept changing while it was being read: not opened").arg(path);
}

// The user's counterpart of keptChangingLine(). It is translated, shows the path with the system's
// separators, and adds what to do next, which the log line leaves out.
QString UnfinishedSave::keptChangingText(const QString &path)
{
    return tr("%1 is being changed by another program. Open it again when that program has finished.")
        .arg(QDir::toNativeSeparators(path));
}
