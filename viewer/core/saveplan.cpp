#include "saveplan.h"

#include "application.h"
#include "companionnames.h"
#include "companionowners.h"
#include "layermodel.h"
#include "plainfile.h"
#include "replacingfile.h"
#include "saveset.h"
#include "savejournal.h"
#include "savetarget.h"
#include "wholeio.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMessageBox>

#include <algorithm>
#include <cstring>

// What the document counts as unsaved, and what it noted of the companion files, before a set was
// staged: a save that does not reach the disk (or the archive) puts it back.
struct SavePlan::Marks {
    bool layersChanged = false;
    bool areasChanged = false;
    bool storeLayersChanged = false;
    bool storeAreasChanged = false;
    CompanionFiles::Seen layersSeen;
    CompanionFiles::Seen areasSeen;
    QHash<QString, FileStamp> gainProfilesSeen;
    int gainChangesSeen[2] = {0, 0};
    QMap<uint, QString> soundLabelFiles;
};

SavePlan::SavePlan(CApplication &app)
    : m_app(app)
{
}

SavePlan::~SavePlan() = default;

bool SavePlan::hasFiles() const
{
    return m_set && !m_set->isEmpty();
}

bool SavePlan::stageGainProfiles(const QString &radargram)
{
    return m_app.saveGainProfile(radargram, &m_notStaged);
}

void SavePlan::dropSet()
{
    m_set.reset();
}

void SavePlan::forgetMarks()
{
    m_marks.reset();
}

SavePlan::Kinds SavePlan::kindsInPlace(bool dataChanged) const
{
    CApplication &a = m_app;
    const LayerModel &model = a.layerModel();
    Kinds kinds;
    kinds.layers = a.m_layersChanged || model.layers().layersChanged();
    kinds.areas = a.m_areasChanged || model.areas().areasChanged();
    kinds.gainProfiles = a.gainProfilesChanged();
    kinds.radargram = dataChanged || !(kinds.layers || kinds.areas);
    return kinds;
}

void SavePlan::makeSetAnew(Kinds *kinds, const QString &target) const
{
    kinds->setAnew = true;
    kinds->layers = kinds->layers || holdsMissingCompanions(target, QStringLiteral("ldt"));
    kinds->areas = kinds->areas || holdsMissingCompanions(target, QStringLiteral("ard"));
    kinds->gainProfiles = kinds->gainProfiles || holdsMissingCompanions(target, QStringLiteral("gp"));
}

bool SavePlan::writesGainProfiles(const Kinds &kinds) const
{
    return kinds.gainProfiles && (kinds.radargram || m_app.m_fromGprx);
}

bool SavePlan::nothingToWrite(const Kinds &kinds) const
{
    return !kinds.radargram && !(writesGainProfiles(kinds) && !m_leaveGainProfiles) && !(kinds.layers && !m_leaveLayers)
        && !(kinds.areas && !m_leaveAreas);
}

bool SavePlan::holdsMissingCompanions(const QString &target, const QString &extension) const
{
    CApplication &a = m_app;
    const LayerModel &model = a.layerModel();
    for (int c = 0; c < qMin(a.m_channelCount, 2); ++c) {
        QString name;
        // A profile this program read or wrote: defaults it never had a file of are not the set's.
        if (extension == QLatin1String("gp") && !a.m_gainProfilesSeen.value(CompanionNames::gainProfileFileName(target, c + 1)).isNull())
            name = CompanionNames::gainProfileFileName(target, c + 1);
        else if (extension == QLatin1String("ldt") && model.layers().layerCount(c) > 0)
            name = CompanionNames::layerFileName(target, a.m_channelCount, c);
        else if (extension == QLatin1String("ard") && model.areas().areaCount(c) > 0)
            name = CompanionNames::areaFileName(target, a.m_channelCount, c);
        if (!name.isEmpty() && !PlainFile::exists(name))
            return true;
    }
    return false;
}

QStringList SavePlan::companionsWritten(const SaveTarget &set, bool removeEmpty)
{
    CApplication &a = m_app;
    const QString &source = set.source();
    const QString &target = set.path();
    // The names Save as writes under `target`, or removes, as the saves below will.
    QStringList touched;
    if (PlainFile::exists(CompanionNames::gpsFileName(source)))
        touched << CompanionNames::gpsFileName(target);
    if (PlainFile::exists(CompanionNames::panoramaFileName(source)))
        touched << CompanionNames::panoramaFileName(target);
    const QStringList notes = voiceNotes(source).keys();
    for (const QString &number : notes)
        touched << CompanionNames::soundFileName(target, number);
    const LayerModel &model = a.layerModel();
    for (int c = 0; c < qMin(a.m_channelCount, 2); ++c) {
        touched << CompanionNames::gainProfileFileName(target, c + 1);
        if (removeEmpty || model.layers().layerCount(c) > 0)
            touched << CompanionNames::layerFileName(target, a.m_channelCount, c);
        if (removeEmpty || model.areas().areaCount(c) > 0)
            touched << CompanionNames::areaFileName(target, a.m_channelCount, c);
    }
    return touched;
}

QStringList SavePlan::companionsReplaced(const SaveTarget &set, QStringList *kept, QStringList *keptAs)
{
    kept->clear();
    if (keptAs)
        keptAs->clear();
    // An archive keeps its companions inside; a name that shares the radargram's own companions
    // replaces nothing of another set.
    if (set.isArchive() || set.sharesSourceNames())
        return {};
    const QStringList touched = companionsWritten(set, true);
    QStringList going;
    QStringList staying;
    for (const QString &file : set.existing()) {
        // A file another radargram of the folder has as its own stays that one's.
        if (touched.contains(file))
            going << QDir::toNativeSeparators(file);
        else if (set.opensWith(file) && !set.othersFiles().contains(file))
            staying << file;
    }
    for (const QString &file : std::as_const(staying))
        *kept << QDir::toNativeSeparators(file);
    if (keptAs) {
        for (const QString &file : replacedNames(set.path(), staying))
            *keptAs << QDir::toNativeSeparators(file);
    }
    return going;
}

QStringList SavePlan::replacedNames(const QString &target, const QStringList &kept)
{
    if (kept.isEmpty())
        return {};
    // A radargram of the ".replaced" name would open with them as its own.
    const QString track = CompanionNames::gpsFileName(target);
    for (int n = 1; n <= 1000; ++n) {
        QStringList names;
        for (const QString &file : kept)
            names << CompanionNames::replacedFileName(file, target, n);
        QStringList taken = names;
        const QString keptTrack = CompanionNames::replacedFileName(track, target, n);
        for (const char *suffix : {".gpr2", ".gpr", ".gprx"})
            taken << CompanionNames::replaceSuffix(keptTrack, QLatin1String(suffix));
        const bool free = std::none_of(taken.cbegin(), taken.cend(), [](const QString &name) {
            return !name.isEmpty() && (QFileInfo::exists(name) || QFileInfo(name).isSymLink());
        });
        if (free && !names.contains(QString()))
            return names;
    }
    return {};
}

bool SavePlan::stageKeptAside(const SaveTarget &set)
{
    CApplication &a = m_app;
    const QString &target = set.path();
    m_keptAside.clear();
    QStringList shown;
    companionsReplaced(set, &shown);
    QStringList kept;
    for (const QString &file : std::as_const(shown))
        kept << QDir::fromNativeSeparators(file);
    const QStringList names = replacedNames(target, kept);
    if (names.size() != kept.size()) {
        for (const QString &file : std::as_const(kept))
            m_notStaged << QStringLiteral("%1 (no free name to keep it beside %2)").arg(file, target);
        return kept.isEmpty();
    }
    bool staged = true;
    for (qsizetype i = 0; i < kept.size(); ++i) {
        QString error;
        if (SaveSet::keepAs(kept.at(i), names.at(i), &error)) {
            m_keptAside << qMakePair(kept.at(i), names.at(i));
            continue;
        }
        a.writeErrorLog(QStringLiteral("File copying error %1 -> %2 (%3)").arg(kept.at(i), names.at(i), error));
        m_notStaged << QStringLiteral("%1 (%2)").arg(names.at(i), error);
        staged = false;
    }
    return staged;
}

void SavePlan::reportKeptAside(const QString &target)
{
    QStringList moved;
    FileStamp stamp;
    for (const auto &[file, keptAs] : std::as_const(m_keptAside)) {
        if (m_set && m_set->committedStamp(keptAs, &stamp) && m_set->committedStamp(file, &stamp))
            moved << QStringLiteral("%1 kept as %2").arg(file, keptAs);
    }
    m_keptAside.clear();
    if (!moved.isEmpty())
        m_app.writeInfoLog(QStringLiteral("Saved as %1; these files of the radargram it replaced, which it has none of its "
                                          "kind for, are kept beside it: %2")
                               .arg(target, moved.join(QStringLiteral(", "))));
}

bool SavePlan::mayOverwriteOthersCompanions(const SaveTarget &set)
{
    CApplication &a = m_app;
    const QString &target = set.path();
    const bool removeEmpty = set.removesEmptyChannels();
    if (set.othersFiles().isEmpty())
        return true;
    // Their files this save writes or removes, and those it leaves under the names of the
    // radargram saved: a radargram of the same base ("W.gpr" beside "W.gpr2") shares every name,
    // and the radargram saved would open with its files as its own; the plain names of a longer
    // base's radargram ("b_2.ldt" of a one-channel "b_2.gpr2") stay that one's, and it does not
    // load them.
    const QStringList touched = companionsWritten(set, removeEmpty);
    QStringList theirs;
    QStringList shared;
    QStringList unloaded;
    for (const QString &file : set.othersFiles()) {
        if (touched.contains(file))
            theirs << QDir::toNativeSeparators(file);
        else if (set.loads(file))
            shared << QDir::toNativeSeparators(file);
        else if (set.opensWith(file))
            unloaded << QDir::toNativeSeparators(file);
    }
    if (theirs.isEmpty() && shared.isEmpty() && unloaded.isEmpty())
        return true;
    QStringList owners;
    for (const QString &owner : set.owners())
        owners << QDir::toNativeSeparators(owner);
    const QString ownerList = owners.join(QStringLiteral(", "));
    QStringList parts;
    if (!theirs.isEmpty())
        parts << CApplication::tr("Saving as %1 would overwrite or delete files that belong to %2:\n%3")
                     .arg(QDir::toNativeSeparators(target), ownerList, theirs.join(QLatin1Char('\n')));
    if (!shared.isEmpty())
        parts << CApplication::tr("These files of %2 would stay, and %1 would open with them as its own:\n%3")
                     .arg(QDir::toNativeSeparators(target), ownerList, shared.join(QLatin1Char('\n')));
    if (!unloaded.isEmpty())
        parts << CApplication::tr("These files of %2 are under names of %1's set: they would stay as they are, %2's, "
                                  "and %1 would not load them:\n%3")
                     .arg(QDir::toNativeSeparators(target), ownerList, unloaded.join(QLatin1Char('\n')));
    parts << (theirs.isEmpty() ? CApplication::tr("Save it all the same? If you answer No, nothing is saved.")
                               : CApplication::tr("Overwrite them? If you answer No, nothing is saved."));
    if (a.askQuestion(CApplication::tr("Warning"), parts.join(QLatin1Char('\n')))) {
        a.writeDebugLog(QStringLiteral("Save as %1 replaces companion files of %2: %3; shares: %4")
                            .arg(target, set.owners().join(QStringLiteral(", ")), theirs.join(QStringLiteral(", ")),
                                 (shared + unloaded).join(QStringLiteral(", "))));
        a.agreeToWriteOthersNames(set.othersFiles());
        return true;
    }
    a.writeInfoLog(QStringLiteral("Save as %1 not made: the companion files of %2 are kept")
                       .arg(target, set.owners().join(QStringLiteral(", "))));
    return false;
}

QMap<QString, QString> SavePlan::voiceNotes(const QString &radargramPath) const
{
    QMap<QString, QString> notes;
    const LabelStore &labels = m_app.layerModel().labels();
    for (int id : labels.ids()) {
        const QString text = labels.labelText(id);
        const QString file = CompanionNames::soundLabelCandidate(radargramPath, text);
        if (!file.isEmpty() && QFileInfo(file).isFile())
            notes.insert(text.section(QLatin1Char(' '), 1), file);
    }
    // Numbered notes without a label are the radargram's too.
    const QString prefix = CompanionNames::fileBaseName(radargramPath) + QLatin1Char('_');
    for (const QString &file : CompanionNames::numberedVoiceNotes(radargramPath)) {
        const QString name = QFileInfo(file).fileName();
        notes.insert(name.mid(prefix.size(), name.size() - prefix.size() - 4), file);
    }
    return notes;
}

bool SavePlan::stageCopies(const QString &source, const QString &target)
{
    CApplication &a = m_app;
    bool copied = true;
    m_notCarried.clear();
    auto copyOne = [&](const QString &from, const QString &to) {
        if (from.isEmpty() || !PlainFile::exists(from)) {
            // One the radargram had when it was opened is gone: another program moved or removed
            // it. The track goes from the file this program read, when it holds it whole.
            if (from.isEmpty() || !a.m_companionsSeen.contains(from))
                return;
            QString error;
            if (from != CompanionNames::gpsFileName(source) || !a.holdsTrackWhole()) {
                m_notCarried << from;
            } else if (to.isEmpty() || !writeHeldTrack(to, &error)) {
                m_notStaged << QStringLiteral("%1 (%2)").arg(to.isEmpty() ? from : to, error);
                copied = false;
            }
            return;
        }
        // Source and target share the name (however spelt): the file is already where it goes.
        if (PlainFile::sameFile(from, to))
            return;
        QString error;
        if (!to.isEmpty() && ReplacingFile::copy(from, to, &error, ReplacingFile::Links::Refuse)) {
            a.writeDebugLog(QStringLiteral("File %1 has bee copied to %2").arg(from, to));
            return;
        }
        a.writeErrorLog(QStringLiteral("File copying error %1 -> %2 (%3)").arg(from, to, error));
        m_notStaged << QStringLiteral("%1 (%2)").arg(to.isEmpty() ? from : to, error);
        copied = false;
    };
    copyOne(CompanionNames::panoramaFileName(source), CompanionNames::panoramaFileName(target));
    copyOne(CompanionNames::gpsFileName(source), CompanionNames::gpsFileName(target));
    const QMap<QString, QString> notes = voiceNotes(source);
    for (auto it = notes.cbegin(); it != notes.cend(); ++it) {
        const QString to = CompanionNames::soundFileName(target, it.key());
        copyOne(it.value(), to);
        for (auto s = a.m_soundLabelFiles.begin(); s != a.m_soundLabelFiles.end(); ++s)
            if (s.value() == it.value())
                s.value() = to;
    }
    nameNotesNotCarried();
    return copied;
}

void SavePlan::nameNotesNotCarried()
{
    CApplication &a = m_app;
    // Voice notes, whether a label names them or they are numbered notes of the recording, which
    // this program does not hold: one gone from its place is named, one this save writes (a copy
    // that goes in place with the radargram) is there for the set.
    const SaveSet *set = SaveSet::active();
    QStringList notes(a.m_soundLabelFiles.cbegin(), a.m_soundLabelFiles.cend());
    for (const QString &file : std::as_const(a.m_companionsSeen))
        if (file.endsWith(QLatin1String(".wav")) && !notes.contains(file))
            notes << file;
    for (const QString &note : std::as_const(notes)) {
        if (!note.isEmpty() && !PlainFile::exists(note) && !(set && set->writes(note)) && !m_notCarried.contains(note))
            m_notCarried << note;
    }
}

bool SavePlan::writeHeldTrack(const QString &to, QString *error)
{
    CApplication &a = m_app;
    ReplacingFile out(to, ReplacingFile::Links::Refuse);
    const qint64 size = a.m_gpsStamp.size();
    QByteArray bytes(size, Qt::Uninitialized);
    int err = 0;
    bool written = out.open();
    if (!written) {
        *error = out.errorString();
    } else if (!WholeIo::readAt(a.m_gpsFile->handle(), bytes.data(), size, 0, &err)) {
        *error = err != 0 ? QString::fromLocal8Bit(std::strerror(err)) : QStringLiteral("the track ends early");
        written = false;
    } else if (out.file().write(bytes) != size || !out.commit()) {
        *error = out.errorString();
        written = false;
    }
    if (!written) {
        out.cancel();
        a.writeErrorLog(QStringLiteral("File writing error: %1 (%2)").arg(to, *error));
        return false;
    }
    a.writeDebugLog(QStringLiteral("GPS track written from the file that was read: %1").arg(to));
    return true;
}

bool SavePlan::stageHeld(const QString &target)
{
    CApplication &a = m_app;
    // Under the names this program read them from, before its set went.
    const QString track = CompanionNames::gpsFileName(target);
    const QString panorama = CompanionNames::panoramaFileName(target);
    bool carried = true;
    if (!track.isEmpty() && a.m_companionsSeen.contains(track) && !PlainFile::exists(track)) {
        QString error;
        if (!a.holdsTrackWhole()) {
            m_notCarried << track;
        } else if (!writeHeldTrack(track, &error)) {
            m_notStaged << QStringLiteral("%1 (%2)").arg(track, error);
            carried = false;
        }
    }
    if (!panorama.isEmpty() && a.m_companionsSeen.contains(panorama) && !PlainFile::exists(panorama))
        m_notCarried << panorama;
    nameNotesNotCarried();
    return carried;
}

bool SavePlan::stageLayersAndAreas(const QString &target, bool layers, bool areas, bool removeEmpty)
{
    CApplication &a = m_app;
    LayerModel &model = a.layerModel();
    // A file that cannot be written is named in m_notStaged, which stops the save. One left on
    // purpose (another radargram's the user chose to keep, one that could not be read at the
    // load) was named when the user was asked or told, and is not one that "could not be saved":
    // its layers or areas only stay unsaved.
    const CompanionFiles::EmptyChannel empty =
        removeEmpty ? CompanionFiles::EmptyChannel::RemoveFile : CompanionFiles::EmptyChannel::KeepFile;
    // Files another program changed, which the user chose to leave (confirmCompanion()).
    bool saved = !m_leaveLayers && !m_leaveAreas;
    if (!m_leaveLayers && layers) {
        if (model.layers().saveLDTFile(target, empty, &m_notStaged))
            a.m_layersChanged = false;
        else
            saved = false;
    }
    if (!m_leaveAreas && areas) {
        if (model.areas().saveRAFile(target, empty, &m_notStaged))
            a.m_areasChanged = false;
        else
            saved = false;
    }
    return saved;
}

QString SavePlan::shownCompanion(const QString &file) const
{
    // The work folder is this program's own: the user knows the file by the archive.
    if (!m_app.m_fromGprx)
        return file;
    return QStringLiteral("%1 in %2").arg(QFileInfo(file).fileName(), m_app.m_gprxFileName);
}

void SavePlan::askAboutCompanions(bool gainProfiles, bool layers, bool areas)
{
    CApplication &a = m_app;
    m_agreed.clear();
    m_leaveGainProfiles = m_leaveLayers = m_leaveAreas = false;
    // Companion files another program changed are asked about as the radargram is, also after
    // the user chose this program's radargram over another's: the companions are files of their
    // own.
    const QString target = a.m_fileName;
    m_leaveGainProfiles = gainProfiles && !confirmCompanion(a.gainProfilesChangedOnDisk());
    m_leaveLayers = layers && !confirmCompanion(a.layerModel().layers().filesChangedOnDisk(target));
    m_leaveAreas = areas && !confirmCompanion(a.layerModel().areas().filesChangedOnDisk(target));
    a.askAboutOthersNames(target, layers && !m_leaveLayers, areas && !m_leaveAreas);
}

bool SavePlan::confirmCompanion(const QStringList &changed)
{
    CApplication &a = m_app;
    for (const QString &file : changed) {
        // What the user is asked about: a change while the question waits is another one.
        const FileStamp asked = FileStamp::of(file);
        const QString shown = shownCompanion(file);
        a.writeErrorLog(QStringLiteral("%1 has been changed by another program since it was opened").arg(shown));
        if (!a.askQuestion(CApplication::tr("Warning"), FileStamp::overwriteQuestion(shown))) {
            a.writeDebugLog(QStringLiteral("Not saved: %1 is left as the other program wrote it").arg(shown));
            return false;
        }
        m_agreed.insert(file, asked);
    }
    return true;
}

void SavePlan::leaveCompanionsChangedMeanwhile(bool gainProfiles, bool layers, bool areas)
{
    CApplication &a = m_app;
    // Under the lock: a file that is no longer what this program last saw, nor what the user
    // agreed to overwrite, was changed since the question. It is left, and named as not saved.
    const auto leave = [&](const QStringList &changed, bool *left) {
        for (const QString &file : changed) {
            if (*left || (m_agreed.contains(file) && m_agreed.value(file) == FileStamp::of(file)))
                continue;
            const QString shown = shownCompanion(file);
            a.writeErrorLog(QStringLiteral("File writing error: %1 (it was changed by another program while it was "
                                           "being saved)")
                                .arg(shown));
            m_failedFiles << shown;
            *left = true;
        }
    };
    const QString target = a.m_fileName;
    if (gainProfiles)
        leave(a.gainProfilesChangedOnDisk(), &m_leaveGainProfiles);
    if (layers)
        leave(a.layerModel().layers().filesChangedOnDisk(target), &m_leaveLayers);
    if (areas)
        leave(a.layerModel().areas().filesChangedOnDisk(target), &m_leaveAreas);
}

void SavePlan::begin(const QString &target)
{
    CApplication &a = m_app;
    m_set = std::make_unique<SaveSet>(target);
    m_setFailed = false;
    if (m_marks)
        return;
    // The first set of this save: what counted as unsaved before it.
    m_marks = std::make_unique<Marks>();
    Marks &m = *m_marks;
    LayerModel &model = a.layerModel();
    m.layersChanged = a.m_layersChanged;
    m.areasChanged = a.m_areasChanged;
    m.storeLayersChanged = model.layers().layersChanged();
    m.storeAreasChanged = model.areas().areasChanged();
    m.layersSeen = model.layers().seenFiles();
    m.areasSeen = model.areas().seenFiles();
    m.gainProfilesSeen = a.m_gainProfilesSeen;
    m.gainChangesSeen[0] = a.m_gainChangesSeen[0];
    m.gainChangesSeen[1] = a.m_gainChangesSeen[1];
    m.soundLabelFiles = a.m_soundLabelFiles;
}

bool SavePlan::commit()
{
    CApplication &a = m_app;
    if (!m_set)
        return true;
    const QStringList names = m_set->names();
    QStringList failed;
    SaveJournal::SetReport notWhole;
    const bool all = m_set->commit(&failed, &notWhole);
    for (const QString &line : std::as_const(failed))
        a.writeErrorLog(QStringLiteral("File writing error: %1").arg(line));
    // What is not in place, or not surely on the disk, is told on its own (reportFailedFiles()):
    // the save's journal stays for it.
    m_unplaced << notWhole.unplaced;
    a.m_unplacedByLastSave.clear();
    for (qsizetype i = 0; i < notWhole.unplaced.size(); ++i) {
        if (notWhole.unplacedKeptAs.value(i) != notWhole.unplaced.at(i))
            a.m_unplacedByLastSave << QFileInfo(m_set->radargram()).absolutePath() + QLatin1Char('/') + notWhole.unplaced.at(i);
    }
    m_unplacedKeptAs << notWhole.unplacedKeptAs;
    m_unplacedWhy << notWhole.unplacedWhy;
    if (!notWhole.unflushed.isEmpty()) {
        noteUnflushed(notWhole.unflushed);
        a.writeErrorLog(QStringLiteral("File writing error: the folder of %1 could not be flushed (%2): the files of its set "
                                       "are under their names, but may not be on the disk")
                            .arg(m_set->radargram(), notWhole.unflushed));
    }
    m_failedFiles << failed;
    if (!notWhole.unplaced.isEmpty())
        a.writeErrorLog(QStringLiteral("File writing error: %1 is in place, but these files of its set are not: %2; the "
                                       "save's journal stays beside it until they are")
                            .arg(m_set->radargram(), notWhole.notWhole()));
    if (!names.isEmpty())
        a.writeDebugLog(QStringLiteral("Saved with %1: %2").arg(m_set->radargram(), names.join(QStringLiteral(", "))));
    // What this program wrote is noted as the files are now under their names (a rename moves a
    // file's change time): a later change by another program is told from them.
    LayerModel &model = a.layerModel();
    CompanionFiles::Seen layers = model.layers().seenFiles();
    CompanionFiles::Seen areas = model.areas().seenFiles();
    // The names noted are those the radargram was opened by, in whatever form it was given.
    // What did not go in place is still a change, and its name holds what it held: the next save
    // writes it again, and tells another program's file from this one's as before.
    const bool restore = !all && m_marks;
    if (restore)
        restoreMarks(false);
    const auto note = [this, restore](QHash<QString, FileStamp> &seen, const QHash<QString, FileStamp> &before) {
        for (auto it = seen.begin(); it != seen.end(); ++it) {
            if (!m_set->committedStamp(it.key(), &it.value()) && restore && before.contains(it.key()))
                it.value() = before.value(it.key());
        }
    };
    const Marks none;
    const Marks &m = restore ? *m_marks : none;
    note(layers, m.layersSeen);
    note(areas, m.areasSeen);
    note(a.m_gainProfilesSeen, m.gainProfilesSeen);
    model.layers().setSeenFiles(layers);
    model.areas().setSeenFiles(areas);
    m_setFailed = m_setFailed || !all;
    return all;
}

void SavePlan::cancel()
{
    if (m_set)
        m_set->cancel();
    restoreMarks(true);
}

void SavePlan::restoreMarks(bool filesToo)
{
    CApplication &a = m_app;
    if (!m_marks)
        return;
    const Marks &m = *m_marks;
    LayerModel &model = a.layerModel();
    // A change a save did not get to the disk (or the archive) is still a change: Save stays
    // offered for it, and the end asks about it.
    a.m_layersChanged = m.layersChanged || a.m_layersChanged;
    a.m_areasChanged = m.areasChanged || a.m_areasChanged;
    if (m.storeLayersChanged)
        model.layers().setLayersChanged(true);
    if (m.storeAreasChanged)
        model.areas().setAreasChanged(true);
    a.m_gainChangesSeen[0] = m.gainChangesSeen[0];
    a.m_gainChangesSeen[1] = m.gainChangesSeen[1];
    // What this program noted of the files stays as they are: in an archive's work folder, its
    // own files are there, only not packed.
    if (!filesToo)
        return;
    model.layers().setSeenFiles(m.layersSeen);
    model.areas().setSeenFiles(m.areasSeen);
    a.m_gainProfilesSeen = m.gainProfilesSeen;
    a.m_soundLabelFiles = m.soundLabelFiles;
}

void SavePlan::reportNotCarried(const QString &target)
{
    if (m_notCarried.isEmpty())
        return;
    QStringList shown;
    for (const QString &file : std::as_const(m_notCarried))
        shown << QDir::toNativeSeparators(file);
    m_app.writeErrorLog(QStringLiteral("Saved to %1 without %2: moved or deleted since the radargram was opened")
                            .arg(target, m_notCarried.join(QStringLiteral(", "))));
    m_app.showMessage(QMessageBox::Warning, CApplication::tr("Warning"),
                      CApplication::tr("The radargram is saved to %1 without these files of it, which another program "
                                       "moved or deleted since it was opened:\n%2")
                          .arg(QDir::toNativeSeparators(target), shown.join(QLatin1Char('\n'))));
}

void SavePlan::reportNotStaged(const QString &target)
{
    QStringList shown;
    for (const QString &line : std::as_const(m_notStaged))
        shown << QDir::toNativeSeparators(line);
    m_app.writeErrorLog(QStringLiteral("File writing error: %1 not saved: these files of its set could not be written: %2. "
                                       "Nothing was saved: %1 and the files of its set are as they were")
                            .arg(target, m_notStaged.join(QStringLiteral(", "))));
    m_app.showMessage(QMessageBox::Critical, CApplication::tr("Error"),
                      CApplication::tr("The radargram has not been saved to %1: these files of its set could not be "
                                       "written:\n%2\nNothing was saved: %1 and the files of its set are as they were.")
                          .arg(QDir::toNativeSeparators(target), shown.join(QLatin1Char('\n'))));
}

void SavePlan::reportFailedFiles()
{
    if (!m_unplaced.isEmpty()) {
        QStringList lines;
        for (qsizetype i = 0; i < m_unplaced.size(); ++i)
            lines << (m_unplacedKeptAs.value(i) == m_unplaced.at(i)
                          ? CApplication::tr("%1 could not be removed (%2)").arg(m_unplaced.at(i), m_unplacedWhy.value(i))
                          : CApplication::tr("%1 could not be put in place (%2): its new content is kept as %3")
                                .arg(m_unplaced.at(i), m_unplacedWhy.value(i), m_unplacedKeptAs.value(i)));
        m_app.showMessage(QMessageBox::Critical, CApplication::tr("Error"),
                          CApplication::tr("%1 is saved, but these files of its set are not in place:\n%2\nUntil they are, "
                                           "the radargram is beside files that are not those of this save. The save's "
                                           "journal stays beside it, and the next save or opening of the radargram puts "
                                           "them in place once it can: remove what stands at those names first. These "
                                           "changes count as not saved.")
                              .arg(QDir::toNativeSeparators(m_app.documentPath()), lines.join(QLatin1Char('\n'))));
    }
    if (!m_unflushed.isEmpty())
        m_app.showMessage(QMessageBox::Warning, CApplication::tr("Warning"),
                          CApplication::tr("%1 and the files of its set are saved under their names, but the system "
                                           "reported an error as it wrote their folder to the disk (%2): they may not be "
                                           "on the disk, and a power cut could take the save back. The save's journal "
                                           "stays beside the radargram until the folder is written, and the changes "
                                           "count as not saved: save again.")
                              .arg(QDir::toNativeSeparators(m_app.documentPath()), m_unflushed));
    if (m_failedFiles.isEmpty())
        return;
    m_app.showMessage(QMessageBox::Critical, CApplication::tr("Error"),
                      CApplication::tr("These files could not be saved:\n%1").arg(m_failedFiles.join(QLatin1Char('\n'))));
}
