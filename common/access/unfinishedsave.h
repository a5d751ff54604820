#pragma once

#include "filestamp.h"
#include "savejournal.h"

#include <QCoreApplication>
#include <QString>
#include <QStringList>

#include <functional>

// How a program reads a radargram that other programs may be saving.
//
// settleAndSweep() puts right what a save cut short left beside the file, before any byte is
// read: its journal is applied or set aside (SaveJournal::recover), and the suite's own
// temporary files that killed writers left beside the radargram and its companions are deleted
// (ReplacingFile::removeLeftovers; nothing else is). The file then holds its old content or the
// new one whole, and every program tells the user in the same words (Result).
//
// The reader then opens the file, takes its stamp from the open file, reads, and asks
// untouchedSince(): a save that began meanwhile changed the file's stamp (every write moves its
// change time) or left its journal beside it, and the reader settles and reads again.
class UnfinishedSave
{
    Q_DECLARE_TR_FUNCTIONS(UnfinishedSave)

public:
    enum class Outcome {
        None,     // no save was cut short
        Restored, // the content before the cut-short save (kept or put back)
        KeptNew,  // the cut-short save's content, which was whole
        SetAside, // a journal that was not this file's: set aside, the file left as it is
        Doubtful, // a journal cut short or damaged beside a file not shown untouched: set aside, the file may hold part of a save
        NotReplaced, // a journal cut short or damaged beside the file shown to be as its save found it: nothing of that save under the name; set aside
        SetNotFinished, // a journal of a save's set cut short or damaged beside the radargram shown to be as that save left it: the radargram holds that save; its other files were not finished; set aside
        NotAJournal, // another file under the journal's name: moved aside, the radargram left as it is
        NeverMade, // a save under a new name cut short before its file was there: nothing is, nor was (logged, not told)
        Busy,     // another program is saving the file now: do not read it
        Failed    // the journal could not be applied: do not read the file
    };

    struct Result
    {
        Outcome outcome = Outcome::None;
        // The line for the program's error log ("The last save of ... did not finish ..."),
        // empty for None.
        QString logLine;
        // What the user is told (translated), naming the file, and for Failed the system's
        // reason; empty for None.
        QString userText;
        // Failed: the system's reason.
        QString reason;
        // SetAside, Doubtful, NotReplaced, SetNotFinished, NotAJournal: the name the journal (or
        // the file in its place) was set aside under.
        QString setAsideAs;
        // SetAside, Doubtful, NotReplaced: where the file the save it names had written was kept,
        // when it was.
        QString keptContent;
        // Temporary files that killed saves left beside the radargram and its companions, which
        // no running program held, deleted (for the program's debug log, debugLines()).
        QStringList removedLeftovers;
        // What became of the files of the set the save wrote beside the radargram: finished with
        // its new content, undone with its old, or kept aside with its journal.
        SaveJournal::SetReport set;
        // The journal named a file that is no file of the radargram's set (made on purpose, or
        // damaged): refused, nothing it names touched. Told as an error, whatever the radargram.
        bool alarm = false;
        // Busy: the program is ending; it stopped waiting for the other program's save, and
        // nobody is left to read a box.
        bool ending = false;

        // Whether the file may be read now.
        bool readable() const
        {
            return outcome != Outcome::Busy && outcome != Outcome::Failed;
        }
        // Whether the user must be told: a warning when readable(), an error otherwise.
        bool tellUser() const { return outcome != Outcome::None && outcome != Outcome::NeverMade; }
        // The debug log's lines for the leftovers deleted.
        QStringList debugLines() const;
    };

    // How a program tells its logs and its user: every program presents a Result through
    // present(), so that all say the same in the same way.
    struct Teller
    {
        std::function<void(const QString &line)> debugLog;
        std::function<void(const QString &line)> errorLog;
        // A warning box when `warning`, else an error box.
        std::function<void(bool warning, const QString &text)> box;
    };
    // The debug lines, the error log's line and the box for `r`; whether the file may be read.
    static bool present(const Result &r, const Teller &teller);

    // Settles the journal beside `radargramPath` and deletes the suite's leftovers beside it.
    // A save running in another program is waited for up to `waitMs` before Busy is told; the
    // wait is told to `waiting` as it begins (a program that stops for seconds says why).
    static Result settleAndSweep(const QString &radargramPath, int waitMs = kReaderWaitMs,
                                 const std::function<void(const QString &line)> &waiting = {});

    // Whether the file at `path`, stamped `before` from the descriptor it was read through
    // right after it was opened, is still that file, untouched, with no program writing it now
    // (a held lock, not a file's name, tells a save in progress): what was read is whole.
    static bool untouchedSince(const QString &path, const FileStamp &before);

    // How long a reader waits for another program's save to finish; how often it reads again.
    static constexpr int kReaderWaitMs = 5000;
    static constexpr int kReadAttempts = 3;

    // The log line when a read must be done again.
    static QString readAgainLine(const QString &path);
    // The log line and user text when the file kept changing while it was read.
    static QString keptChangingLine(const QString &path);
    static QString keptChangingText(const QString &path);

private:
    // The outcome of `r` and its words for the log and for the user, naming `path`.
    static void describeRestored(const QString &path, Result &r);
    static void describeKeptNew(const QString &path, Result &r);
    static void describeSetAside(const QString &path, Result &r);
    static void describeDoubtful(const QString &path, Result &r);
    static void describeNotReplaced(const QString &path, Result &r);
    static void describeSetNotFinished(const QString &path, Result &r);
    static void describeNotAJournal(const QString &path, Result &r);
    static void describeBusy(const QString &path, Result &r);
    static void describeFailed(const QString &path, Result &r);
};
