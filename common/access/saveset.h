#pragma once

#include "filestamp.h"
#include "savejournal.h"

#include <QHash>
#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <vector>

// The files of a radargram's set that one save writes or removes beside the radargram (its
// track, layers, areas, gain profiles, panorama, voice notes), committed as one step with it.
//
// Each new file is written whole into the hidden temporary file beside its name that
// ReplacingFile makes, flushed to the disk, and left there, held by this process, until the save
// commits. The save's journal names every one of them, with the sums of what it holds, before the
// radargram's first byte changes (SaveJournal::nameSet); only once the radargram's new content
// is whole on the disk are they renamed over their names (commit()). So a crash leaves the old
// set, the new one, or a journal from which the next reader either finishes the set (renames the
// temporary files in place) or undoes it (removes them), and says which: never a new radargram
// beside the companions of the one it replaced.
//
// While a set is active on a thread (Scope), every ReplacingFile that the thread commits under a
// companion name of the set's radargram is staged here instead of renamed, and a removal of such
// a file through remove() waits for the commit too: the writers of the companion files (layers,
// areas, gain profiles, tracks, copies) need not know whether they write alone or in a set.
class SaveSet
{
public:
    explicit SaveSet(const QString &radargramPath);
    // What was staged and not committed is removed.
    ~SaveSet();
    SaveSet(const SaveSet &) = delete;
    SaveSet &operator=(const SaveSet &) = delete;

    // Makes `set` the one this thread stages into, for as long as it lives.
    class Scope
    {
    public:
        explicit Scope(SaveSet &set);
        ~Scope();
        Scope(const Scope &) = delete;
        Scope &operator=(const Scope &) = delete;

    private:
        SaveSet *m_previous;
    };
    // The set this thread stages into now, or null.
    static SaveSet *active();

    const QString &radargram() const { return m_radargram; }
    // Whether `path` is a file of this set: in the radargram's folder, one of the names of the
    // files that travel with the radargram (CompanionNames::isCompanionFileName), which a journal
    // of the set may name too.
    bool covers(const QString &path) const;

    // Takes over a temporary file that is written whole and on the disk (open on `fd`, duplicated
    // here so that its lock stays held) and is to be renamed over `finalPath` at commit(); what
    // lies under `finalPath` now is summed too: a reader that finishes the set from the journal
    // replaces only that. A file staged before under that name is dropped. False, with the
    // reason, when its content cannot be read for the journal's sums.
    bool stage(const QString &finalPath, const QString &temporaryPath, int fd, QString *error);
    // Called before a file of the set takes a name (its temporary's, for stage()): the first call
    // flushes the folder, so that the save's lock, taken before anything is staged, is named on
    // the disk before any file it covers. A file system that keeps names in any order between
    // flushes (btrfs) could otherwise keep a staged file's name and lose the lock's, beside a
    // radargram not there yet (Save As to a new name), where no reader would ever settle it.
    // False with the reason when the flush fails (the file is then not staged).
    bool lockOnDisk(QString *error);
    // Removes `path` now, or at the commit of the active set when that covers it (a removal of a
    // file that is not there is no removal). False with the reason when it cannot be done.
    static bool remove(const QString &path, QString *error = nullptr);
    // Moves `path`, a file of the active set, to `keptAs`, a name of the set that holds nothing,
    // with the commit: a copy of it staged under `keptAs` (a write that replaces nothing) and a
    // removal of `path` that goes only once that copy is in place. The journal names both, so a
    // crash leaves the file under one name or the other (or, with the save set aside, under its
    // own name and its copy kept aside): never under neither. False with the reason when it
    // cannot be staged (nothing of it is then).
    static bool keepAs(const QString &path, const QString &keptAs, QString *error);

    struct Entry
    {
        QString finalPath;
        QString temporaryPath; // empty for a removal
        int fd = -1;           // the temporary file (a write) or the file to go (a removal)
        FileStamp stamp;       // of that file, when staged
        qint64 size = 0;
        std::vector<quint32> sums; // SaveJournal::wideSum of each 64 KB piece of that file
        bool removal = false;
        // A write: what was under the name when it was staged, which is all it may replace.
        enum class Found { Nothing, File, Other };
        Found found = Found::Nothing;
        qint64 foundSize = 0;
        std::vector<quint32> foundSums; // of the regular file there
        // A write that may replace nothing: a file put under its name since stays (keepAs()).
        bool replacesNothing = false;
        // A removal that goes only once the write under this name is in place (keepAs()).
        QString keptAs;
        // A write that could not go in place with the radargram, kept whole (commit()).
        bool keptUnplaced = false;
    };
    const std::vector<Entry> &entries() const { return m_entries; }
    // Whether a new file is staged to go under `path`.
    bool writes(const QString &path) const;
    bool isEmpty() const { return m_entries.empty(); }
    // The names the set writes or removes, for the log.
    QStringList names() const;

    // Once the radargram's new content is whole on the disk: renames every staged file over its
    // name and removes those that go (only while the name still leads to the file that was
    // staged for removal), then flushes the folder. What could not be done is named in `failed`
    // with the system's reason, but for what `notWhole` takes; true when all went. The radargram
    // is in place by then, so the
    // set is finished, never undone: a new file that cannot go under its name (an error of the
    // disk, a folder or a pipe there) is kept whole under a visible name of the set
    // (JournalSet::keepUnplaced), and `notWhole` takes it (unplaced), a removal that failed, and
    // a folder that could not be flushed (unflushed): while any is there, the save's journal
    // stays for the next reader (SetReport::journalStays()).
    bool commit(QStringList *failed = nullptr, SaveJournal::SetReport *notWhole = nullptr);
    // What commit() left under `path` (named in any form that leads to it): the stamp of the file
    // renamed there, a null stamp where a file was removed; false when the commit put nothing
    // there. A program that notes what it last wrote takes these.
    bool committedStamp(const QString &path, FileStamp *stamp) const;
    // Removes what was staged; the names are left as they are.
    void cancel();

private:
    void drop(Entry &e);

    QString m_radargram;
    QString m_folder;
    std::vector<Entry> m_entries;
    QHash<QString, FileStamp> m_stamps;
    bool m_lockOnDisk = false;
};
