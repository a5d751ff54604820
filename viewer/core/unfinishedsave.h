#pragma once

#include <QCoreApplication>
#include <QString>
#include <QStringList>

// Settles what a save cut short left beside a radargram (its journal, PatchJournal, and the
// temporary files of killed writers, ReplacingFile::removeLeftovers), before any program reads
// the file: the file then holds its old content or the new one whole. Every
// program that reads a radargram calls this first, so that they all decide alike and tell the
// user in the same words.
class UnfinishedSave
{
    Q_DECLARE_TR_FUNCTIONS(UnfinishedSave)

public:
    enum class Outcome {
        None,     // no save was cut short
        Restored, // the content before the cut-short save (kept or put back)
        KeptNew,  // the cut-short save's content, which was whole
        Busy,     // another program is saving the file now: do not read it
        Failed    // the journal could not be applied: do not read the file
    };

    struct Result
    {
        Outcome outcome = Outcome::None;
        // The line for the program's error log ("The last save of ... did not finish ..."),
        // empty for None.
        QString logLine;
        // What the user is told (translated), empty for None.
        QString userText;
        // Failed: the system's reason.
        QString reason;
        // Temporary files that killed saves left beside the radargram and its companions, which
        // no running program held, removed (for the program's debug log).
        QStringList removedLeftovers;

        // Whether the file may be read now.
        bool readable() const { return outcome == Outcome::None || outcome == Outcome::Restored || outcome == Outcome::KeptNew; }
        // Whether the user must be told (a warning for readable outcomes, an error otherwise).
        bool tellUser() const { return outcome != Outcome::None; }
    };

    static Result settle(const QString &radargramPath);
};
