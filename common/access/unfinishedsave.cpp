#include "unfinishedsave.h"

#include "companionnames.h"
#include "savejournal.h"
#include "replacingfile.h"
#include "terminationwatcher.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QThread>

QStringList UnfinishedSave::Result::debugLines() const
{
    QStringList lines;
    for (const QString &file : removedLeftovers)
        lines << QStringLiteral("Leftover of a save cut short removed: %1").arg(file);
    return lines;
}

UnfinishedSave::Result UnfinishedSave::settleAndSweep(const QString &path, int waitMs,
                                                      const std::function<void(const QString &line)> &waiting)
{
    Result r;
    const QString shown = QDir::toNativeSeparators(path);
    QString aside;
    SaveJournal::Recovery recovery = SaveJournal::recover(path, &r.reason, &aside, &r.keptContent);
    // Another program's save takes a second or two: it is waited for.
    const QDeadlineTimer deadline(waitMs);
    if (recovery == SaveJournal::Recovery::Busy && waitMs > 0 && waiting)
        waiting(QStringLiteral("%1 is being written or moved by another program: it is waited for, at most %2 ms")
                    .arg(path)
                    .arg(waitMs));
    // A request to end stops the wait: the program ends, and the other save goes on.
    while (recovery == SaveJournal::Recovery::Busy && !deadline.hasExpired() && !TerminationWatcher::requested()) {
        QThread::msleep(50);
        recovery = SaveJournal::recover(path, &r.reason, &aside, &r.keptContent);
    }
    // After the journal: a replacement it names is its to judge. What then remains, no running
    // program holds (a live save holds its journal and its temporary file).
    if (recovery != SaveJournal::Recovery::Busy)
        r.removedLeftovers = ReplacingFile::removeLeftovers(path, nullptr);
    switch (recovery) {
    case SaveJournal::Recovery::None:
        return r;
    case SaveJournal::Recovery::KeptOld:
    case SaveJournal::Recovery::RolledBack:
        r.outcome = Outcome::Restored;
        r.logLine = QStringLiteral("The last save of %1 did not finish; its content before that save is restored").arg(path);
        r.userText = tr("The last save of %1 did not finish; the radargram has been restored to its content before that save.")
                         .arg(shown);
        return r;
    case SaveJournal::Recovery::KeptNew:
        r.outcome = Outcome::KeptNew;
        r.logLine = QStringLiteral("The last save of %1 did not finish, but its new content was complete and is kept").arg(path);
        r.userText = tr("The last save of %1 was cut short after the saved radargram was complete; the radargram holds the "
                        "content of that save.")
                         .arg(shown);
        return r;
    case SaveJournal::Recovery::SetAside:
        r.outcome = Outcome::SetAside;
        r.setAsideAs = aside;
        if (r.keptContent.isEmpty()) {
            r.logLine = QStringLiteral("The last save of %1 did not finish, and its journal does not fit the file now under "
                                       "that name: the file is left as it is, the journal is kept as %2")
                            .arg(path, aside);
            r.userText = tr("A save of %1 did not finish, and its journal does not fit the file now under that name (another "
                            "version of it, or a damaged journal). The file is left as it is; the save's journal is kept as %2.")
                             .arg(shown, QDir::toNativeSeparators(aside));
        } else {
            r.logLine = QStringLiteral("The last save of %1 did not finish, and its journal does not fit the file now under "
                                       "that name: the file is left as it is, the journal is kept as %2 and the radargram "
                                       "that save had written whole as %3")
                            .arg(path, aside, r.keptContent);
            r.userText = tr("A save of %1 did not finish, and its journal does not fit the file now under that name. The file "
                            "is left as it is; the save's journal is kept as %2, and the radargram that save had written "
                            "whole is kept as %3.")
                             .arg(shown, QDir::toNativeSeparators(aside), QDir::toNativeSeparators(r.keptContent));
        }
        return r;
    case SaveJournal::Recovery::Doubtful:
        r.outcome = Outcome::Doubtful;
        r.setAsideAs = aside;
        r.logLine = QStringLiteral("The last save of %1 did not finish and left a journal cut short or damaged, kept as %2: "
                                   "the file cannot be shown to be as it was before that save and may hold part of it")
                        .arg(path, aside);
        r.userText = tr("A save of %1 did not finish and left a journal that is cut short or damaged, kept as %2. The "
                        "radargram cannot be shown to be as it was before that save: it may hold part of that save. Check "
                        "it, or use a copy of it from before that save.")
                         .arg(shown, QDir::toNativeSeparators(aside));
        return r;
    case SaveJournal::Recovery::NotReplaced:
        // Whatever lies under the name, that save is not in it: it would have put its file there
        // whole, and only once its journal was complete.
        r.outcome = Outcome::NotReplaced;
        r.setAsideAs = aside;
        r.logLine = QStringLiteral("The last save of %1 did not finish before its new file was complete: nothing of that "
                                   "save is in the file, which is left as it is; the journal is kept as %2")
                        .arg(path, aside);
        r.userText = tr("A save of %1 did not finish before its new file was complete, so nothing of that save is in the "
                        "file: it is left as it is, and the changes of that save are lost. The save's journal is kept as %2.")
                         .arg(shown, QDir::toNativeSeparators(aside));
        return r;
    case SaveJournal::Recovery::NotAJournal: {
        const QString journal = CompanionNames::saveJournalFileName(path);
        r.outcome = Outcome::NotAJournal;
        r.setAsideAs = aside;
        r.logLine = QStringLiteral("%1 lay where the save journal of %2 belongs and is no journal of a save: it is kept as %3")
                        .arg(journal, path, aside);
        r.userText = tr("%1 lay where the save journal of %2 belongs, but it is not a journal of this program's saves: it "
                        "has been moved to %3. The radargram is left as it is.")
                         .arg(QDir::toNativeSeparators(journal), shown, QDir::toNativeSeparators(aside));
        return r;
    }
    case SaveJournal::Recovery::Busy:
        r.outcome = Outcome::Busy;
        r.ending = TerminationWatcher::requested();
        if (r.ending) {
            r.logLine = QStringLiteral("Not opened, the program is ending: %1 is being written or moved by another program").arg(path);
            return r;
        }
        r.logLine = QStringLiteral("Not opened: %1 is being written or moved by another program").arg(path);
        r.userText = tr("%1 is being written or moved by another program. Open it again when that program has finished with it.").arg(shown);
        return r;
    case SaveJournal::Recovery::Failed:
        break;
    }
    r.outcome = Outcome::Failed;
    r.logLine = QStringLiteral("The last save of %1 did not finish, and it could not be settled: %2").arg(path, r.reason);
    r.userText = tr("The last save of %1 did not finish, and its content before that save could not be restored: %2")
                     .arg(shown, r.reason);
    return r;
}

bool UnfinishedSave::present(const Result &r, const Teller &teller)
{
    if (teller.debugLog)
        for (const QString &line : r.debugLines())
            teller.debugLog(line);
    if (!r.tellUser())
        return true;
    if (teller.errorLog)
        teller.errorLog(r.logLine);
    if (teller.box && !r.ending)
        teller.box(r.readable(), r.userText);
    return r.readable();
}

bool UnfinishedSave::untouchedSince(const QString &path, const FileStamp &before)
{
    return !before.isNull() && FileStamp::of(path) == before && !SaveJournal::held(path);
}

QString UnfinishedSave::readAgainLine(const QString &path)
{
    return QStringLiteral("%1 was changed by another program while it was being read: it is read again").arg(path);
}

QString UnfinishedSave::keptChangingLine(const QString &path)
{
    return QStringLiteral("%1 kept changing while it was being read: not opened").arg(path);
}

QString UnfinishedSave::keptChangingText(const QString &path)
{
    return tr("%1 is being changed by another program. Open it again when that program has finished.")
        .arg(QDir::toNativeSeparators(path));
}
