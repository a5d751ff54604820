#pragma once

#include "companionfiles.h"
#include "filestamp.h"

#include <QHash>
#include <QMap>
#include <QString>
#include <QStringList>

#include <memory>

class CApplication;
class SaveSet;
class SaveTarget;

// The companion files of one save of a radargram (its track, panorama, voice notes, gain
// profiles, layers and areas) and what becomes of each: which the save writes, keeps, removes or
// asks about first; then the set of them staged whole beside their names (SaveSet), committed
// with the radargram or cancelled. Each failure of the set is decided here, once:
// - a file that cannot be staged stops the save before the radargram changes (staged() false;
//   reportNotStaged() names every such file and says that nothing was saved);
// - a file that could not go in place with the radargram (commit()) stays a change, and is named
//   with the others at the end (reportFailedFiles());
// - a set that is not to be committed (the radargram was not written) goes, and the document
//   counts as unsaved what it did before the save (cancel()).
// RadargramSaver writes the radargram itself, and calls the plan around it.
class SavePlan
{
public:
    explicit SavePlan(CApplication &app);
    ~SavePlan();
    SavePlan(const SavePlan &) = delete;
    SavePlan &operator=(const SavePlan &) = delete;

    // ---- Which files the save writes, keeps, removes or asks about

    // What a save in place writes: the radargram, and the kinds of its companion files.
    struct Kinds {
        bool radargram = false;
        bool layers = false;
        bool areas = false;
        bool gainProfiles = false; // written with the radargram
        // The name led nowhere: the radargram's set is made anew under it, with the companions
        // this program holds.
        bool setAnew = false;
    };
    // A save writes the companion files it changed, and no other: one it did not change stays as
    // another program may have left it. The radargram goes with `dataChanged`, and alone when
    // neither layers nor areas changed.
    Kinds kindsInPlace(bool dataChanged) const;
    // The radargram is saved under its name again, which holds nothing now: its set is made anew
    // there, with each companion this program holds whose name holds nothing. A gain profile
    // counts when this program read or wrote one: defaults it never had a file of are not
    // written, as a save in place writes none either.
    void makeSetAnew(Kinds *kinds, const QString &target) const;
    // Beside a .gpr2 a save writes the gain profiles with the radargram, and the end writes the
    // rest; an archive takes them only with a save, so one of its layers or areas takes them too.
    bool writesGainProfiles(const Kinds &kinds) const;
    // Every file to be written is one the user chose to leave as another program left it.
    bool nothingToWrite(const Kinds &kinds) const;

    // The companion files of the radargram at `target` that Save as onto it overwrites or
    // removes (shown as the user reads them); `kept` takes those the radargram saved has none of
    // its kind for, which the save keeps beside it under the names `keptAs` takes, one for each
    // (CompanionNames::replacedFileName): under their own names the radargram saved would open
    // with them as its own. Files another radargram of the folder shares are not among them
    // (mayOverwriteOthersCompanions() asks about those). Empty for an archive, and for a name
    // that shares the companions of the radargram saved.
    QStringList companionsReplaced(const SaveTarget &target, QStringList *kept, QStringList *keptAs = nullptr);
    // Before Save as writes under `target`'s companion names: when files there belong to another
    // radargram of the folder, the user decides; false when they are to stay (nothing saved).
    bool mayOverwriteOthersCompanions(const SaveTarget &target);
    // Whether this program holds a companion of the kind ("ldt", "ard", "gp") for a channel whose
    // file name beside `target` holds nothing now.
    bool holdsMissingCompanions(const QString &target, const QString &extension) const;
    // Companion files (gain profiles, layers, areas) that another program changed since this one
    // read or wrote them: asked about before the lock is taken, as the radargram is; a kind the
    // user chose to leave, or one changed again after the question, is not written (leaves...()).
    // The arguments: the kinds the save writes. In an archive's work folder, what another
    // program saved into the archive is there and asked about alike.
    void askAboutCompanions(bool gainProfiles, bool layers, bool areas);
    void leaveCompanionsChangedMeanwhile(bool gainProfiles, bool layers, bool areas);
    bool leavesGainProfiles() const { return m_leaveGainProfiles; }
    bool leavesLayers() const { return m_leaveLayers; }
    bool leavesAreas() const { return m_leaveAreas; }

    // ---- Stage

    // A new set of the companion files this save writes beside `target`; the first of a save
    // notes what the document counts as unsaved.
    void begin(const QString &target);
    // The set being staged (for SaveSet::Scope and the journal), or null.
    SaveSet *set() const { return m_set.get(); }
    // Whether the set holds a file to be written or removed.
    bool hasFiles() const;
    // Save as: the track, the panorama and the voice notes of `source`, copied under `target`'s
    // names; those gone since the radargram was opened are named (reportNotCarried()).
    bool stageCopies(const QString &source, const QString &target);
    // The gain profiles beside `radargram` (the radargram held when empty).
    bool stageGainProfiles(const QString &radargram = QString());
    // The layer and area files, of the kinds given; `removeEmpty` false: the file of a channel
    // without layers (areas) stays.
    bool stageLayersAndAreas(const QString &target, bool layers, bool areas, bool removeEmpty = true);
    // The companions the radargram held when its set is made anew under `target` go with it: the
    // track from the file this program read, when it holds it whole; the others it cannot write
    // are named (reportNotCarried()).
    bool stageHeld(const QString &target);
    // Save as onto the radargram at `target`: its companions the save has none of its kind for
    // (companionsReplaced()) move, with the set, to names that are not the new radargram's.
    bool stageKeptAside(const SaveTarget &target);
    // Whether every file of the set could be staged: otherwise nothing is to be saved.
    bool staged() const { return m_notStaged.isEmpty(); }

    // ---- Commit, cancel

    // Once the radargram is committed: puts the set in place (the files that could not be are
    // named at the end) and notes what is under the names now. False when a file failed.
    bool commit();
    // The set is not to be committed: its files go, and the document counts as unsaved what it
    // did before the save.
    void cancel();
    // A set not committed goes, the names as they are (the save is over).
    void dropSet();
    // Whether the set went in place whole and is on the disk.
    bool committedWhole() const { return !m_setFailed && m_unflushed.isEmpty(); }
    // Whether the radargram is in place while a file of its set is not, or the folder is not
    // surely on the disk: the save's journal stays beside it for the next save or reader, which
    // finishes the set (SaveSet::commit()).
    bool journalStays() const { return !m_unplaced.isEmpty() || !m_unflushed.isEmpty(); }
    // What counted as unsaved before the save counts so again; with `filesToo` also what the
    // document noted of its companion files (nothing of the set reached them).
    void restoreMarks(bool filesToo);
    // The save is over: what it noted before it is let go.
    void forgetMarks();
    // A file the save could not write or remove, beside its set.
    void noteFailed(const QString &file) { m_failedFiles << file; }
    // The radargram and its set are in place, but their folder could not be flushed.
    void noteUnflushed(const QString &reason) { m_unflushed = reason; }

    // ---- Words

    // Tells the user and the log that the save of `target` stopped before anything changed: the
    // files of its set that could not be staged are named.
    void reportNotStaged(const QString &target);
    // Tells the user which files could not be saved, and a folder that could not be flushed.
    void reportFailedFiles();
    // Logs the files of the radargram `target` replaced that are kept beside it, and as what.
    void reportKeptAside(const QString &target);
    // Tells the user which companions the save could not carry to `target`.
    void reportNotCarried(const QString &target);

private:
    struct Marks;

    // The companion names Save as writes under the target, or removes (`removeEmpty`: the layer
    // and area files of channels that have none).
    QStringList companionsWritten(const SaveTarget &target, bool removeEmpty);
    // The radargram's own voice notes: number -> path, from the labels that name one and the
    // numbered "<radargram>_<n>.wav" files beside it.
    QMap<QString, QString> voiceNotes(const QString &radargramPath) const;
    // The names the files `kept` of the radargram at `target` are kept under: the first
    // ".replaced[.N]" under which none is taken, nor a radargram's name.
    static QStringList replacedNames(const QString &target, const QStringList &kept);
    // Names the voice notes of the radargram that are gone from their place.
    void nameNotesNotCarried();
    // Writes the track this program holds (RadargramDocument::m_gpsFile) to `to`.
    bool writeHeldTrack(const QString &to, QString *error);
    // A companion file as the user knows it: for a radargram from an archive, its name in the archive.
    QString shownCompanion(const QString &file) const;
    // Asks about each file; false, logged, when the answer is to leave it.
    bool confirmCompanion(const QStringList &changed);

    CApplication &m_app;
    QStringList m_failedFiles; // companion files that could not be written or put in place
    // Files of the set that could not be written whole beside their names ("<file> (<reason>)"):
    // the save stops before the radargram changes.
    QStringList m_notStaged;
    // Companions the radargram had that the save no longer found (moved or deleted meanwhile).
    QStringList m_notCarried;
    // Companion files another program changed: what the user agreed to overwrite, and the kinds
    // left.
    QMap<QString, FileStamp> m_agreed;
    bool m_leaveGainProfiles = false;
    bool m_leaveLayers = false;
    bool m_leaveAreas = false;
    // The companion files of the save, written whole beside their names until the radargram
    // commits.
    std::unique_ptr<SaveSet> m_set;
    // Files of the radargram a Save as replaces, staged to move beside it: name -> kept as.
    QList<QPair<QString, QString>> m_keptAside;
    bool m_setFailed = false; // a file of the set could not be put in place
    // Files of the set not in place after the radargram was (SaveJournal::SetReport::unplaced),
    // where each is kept, and why.
    QStringList m_unplaced;
    QStringList m_unplacedKeptAs;
    QStringList m_unplacedWhy;
    // The set's folder could not be flushed (the system's reason).
    QString m_unflushed;
    std::unique_ptr<Marks> m_marks;
};
