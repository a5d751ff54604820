#pragma once

#include "filestamp.h"
#include "unfinishedsave.h"

#include <QHash>
#include <QList>

#include <QString>
#include <QStringList>

class SaveJournal;
class QFileInfo;
class QIODevice;
class QTextStream;

// Tidies a folder of recordings: every radargram "B.gpr2" gets the folder B, and the radargram with
// every file named B + "." + an extension, and every other name of its set by the suite's one rule
// (CompanionNames::isSetFileName: "B_1.ldt", "B_2.ard", "B_3.wav", "B_1.xls", ...), is moved into
// it. A name that is also another radargram's own ("B_2.ldt" of a one-channel "B_2.gpr2" beside a
// two-channel "B.gpr2": CompanionOwners::ownerOf) stays with that radargram, and a line names it
// with both. Only the last suffix is taken off, as
// for every companion's name (CompanionNames): "A.gpr2x.gpr2" is the set "A.gpr2x". A set moves whole or not at all: every
// file is first copied (never over an existing file, each copy written under a temporary name and
// put in place once it is complete and on the disk), and only when the whole set is there, with the
// names of the copies and of their folder on the disk too, are the sources removed. When one copy
// fails, the copies already made and a folder made for them are removed again, so the set stays
// where it was, together, and a line says which set stayed, where, and the system's reason. So it
// does when a folder's flush fails, and the exit code says so (the disk may have lost what that
// flush was to write). Every step is reported as one line on `out` (absolute paths, "/"
// separators); a failed set does not stop the run. A radargram whose suffix is not written
// ".gpr2" has no folder name to give (only ".gpr2" as written is taken off) and stays, said with
// what to do; one listed at the start that an earlier set took along (its name begins as that
// set's) is said to be there already.
//
// A run killed half-way leaves some copies in the target and, at most, some sources gone. The next
// run finishes that move: a file already in the target that holds byte for byte what its source
// holds counts as copied (a copy is only ever put in place whole), and its source goes with the
// rest; one that differs (a stopped run's copy of a source that changed since, or another file)
// is never replaced nor removed: the set stays where it is, and the line names both files. The
// sources go companions first and the radargram last, so that a run killed while removing them
// leaves the radargram behind, and with it a set the next run lists and finishes.
//
// A set moves under its lock, the radargram's save journal (SaveJournal), which every program
// that writes a file of the set holds while it writes: the recording from the radargram's
// creation to its close, a save from its check to its commit. A set whose lock another program
// holds (after a reader's wait) stays where it is, and the output says so. The run takes it once
// the set is settled (a journal held by this run would keep its own settling waiting) and holds
// it until the sources are gone; the lock's file, this run's own, neither travels with the set
// nor stays behind. It goes right after the radargram, and no kill can make the two one step: a
// run killed between them leaves the lock beside no radargram, and the next run removes it (a
// lock's exact form only; anything else under that name is set aside, as every reader does).
//
// A set is read as every program of the suite reads a radargram: a save that was cut short is
// settled first (UnfinishedSave), so that neither a half-saved radargram nor a journal, which
// applies only to the file it was written for, travels. A journal set aside is a file of the set
// and goes with it. A symbolic link among the set's names (one that lay under a journal's name
// is set aside as a link) is neither followed nor moved: it stays, the output says so, and the
// set moves without it; a radargram that is a link keeps its whole set where it is. A save running now, or one that cannot be settled, keeps the set where it is,
// and so does a file that another program changes while the set is being moved. The copies'
// temporary files are the suite's own kind (ReplacingFile), held locked while this run writes
// them, so that the next run removes what a run killed half-way left in the folder, and nothing
// else.
class FileMover
{
public:
    FileMover(const QString &folder, QTextStream &out);

    void run();
    // The program as the user starts it: the sets of the folder it lies in are moved, and each
    // line is written to `output` as it is told. Its exit code: 1 when a flush failed (the disk
    // may have lost what it was given, so a set stayed), else 0.
    static int runProgram(QIODevice &output);

    // The files of the folder that belong to the recording with base `base`: names that begin
    // with base + "." exactly as written. Wildcard characters in a name are taken literally, so a
    // recording named "x*" never gathers the files of another recording.
    static QStringList filesOfSet(const QStringList &names, const QString &base);

private:
    // One set: its radargram's file name, the name its files begin with (base + "."), and the
    // folder they move into.
    struct Set
    {
        QString radargram;
        QString base;
        QString target;
    };
    // What this run has done for a set so far: what it must take back should the set stay (the
    // copies it made, the folder it made), and the stamps of the sources as their copies were
    // read; `finishing` when a stopped run's copies were found in place.
    struct Moved
    {
        QStringList copies;
        QList<FileStamp> stamps;
        // A stopped run's copies found in place, each with its stamp as it was compared.
        QStringList found;
        QList<FileStamp> foundStamps;
        bool madeFolder = false;
        bool finishing = false;
    };

    // Settles the journals left beside radargrams that are no longer there (a run killed right
    // after it removed a radargram leaves its lock).
    void removeLocksLeftBehind();
    void moveSet(const QString &radargram);
    // The line that says a set stays where it is, and why.
    // Prints what a radargram that is a recording cut short holds.
    void tellCutShort(const QString &path);
    void stays(const Set &set, const QString &why);
    // Takes the set's lock; false with the reason (told when another program holds it).
    bool takeLock(SaveJournal &lock, const Set &set, QString *why);
    // Makes the set's folder, or finds it there; false with the reason.
    bool makeTarget(const Set &set, Moved *moved, QString *why);
    // The files of the folder in the set now: filesOfSet() and every name of the suite's rule of a
    // set, less those another radargram has as its own (told when `tell`).
    QStringList namesOfSet(const Set &set, bool tell);
    // The files of the set now, the radargram first, the lock left out.
    QStringList filesToMove(const Set &set, const SaveJournal &lock);
    // Copies every file into the set's folder, or finds its copy there; false with the reason
    // at the first that cannot be.
    bool copyAll(const Set &set, const QStringList &files, Moved *moved, QString *why);
    // Flushes the set's folder and the folder of recordings, which hold the copies' names and the
    // set folder's name; false with the reason, the copies found in place then taken back too.
    bool namesOnDisk(const Set &set, Moved *moved, QString *why);
    // Whether every source is still as it was when it was copied; false with the reason.
    bool unchangedMeanwhile(const QStringList &files, const QList<FileStamp> &stamps, const Set &set, QString *why);
    // The set stays: the copies and folder this run made go again, and a line says why.
    void takeBack(const Set &set, const Moved &moved, const QString &why);
    // Every copy is in place and on the disk: the sources go, the radargram last, then the lock.
    void removeSources(const Set &set, const QStringList &files, SaveJournal &lock, bool finishing);
    QString pathOf(const QString &name) const;
    // Settles the saves cut short of the radargram and of every file of the set with a journal
    // beside it, and tells what was found; false with the reason when the set must stay.
    bool settle(const Set &set, QString *why);
    // Tells what the settling of a journal found; whether the file may be read.
    bool tell(const UnfinishedSave::Result &r);
    // Removes the temporary files that runs (or saves) killed half-way left in the set's folder
    // for the files of its set and for `files`, those this run copies.
    void removeLeftovers(const Set &set, const QStringList &files);
    enum class Copy { Made, AlreadyThere, Differs, Failed };
    // Copies `source` to `destination`, which must not exist, or finds there a file that holds
    // the source's bytes (AlreadyThere) or another (Differs, left as it is); Failed with the
    // system's reason. `opened` receives the stamp of the source as it was opened.
    static Copy copyFile(const QString &source, const QString &destination, QString *reason, FileStamp *opened);
    void print(const QString &line);
    // Why a set stays while another program holds the lock of its file at `path`.
    static QString beingWritten(const QString &path);
    // What a symbolic link of the set is, and that it stays.
    static QString symbolicLink(const QFileInfo &link);

    QString m_folder;
    QTextStream &m_out;
    // The files this run has moved, each with its set: a radargram listed at the start that went
    // with an earlier set is told so at its turn.
    QHash<QString, Set> m_movedWith;
    // A flush failed in this run.
    bool m_unflushed = false;
};
