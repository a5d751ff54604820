#pragma once

#include <QString>

// Names of the files that travel with a radargram (track, panorama, layers, areas, gain
// profiles, voice notes). Every name is the radargram's path with the file name's final
// suffix — the last "." and what follows it — replaced; the folders of the path are never
// touched, so a folder such as "x.gpr2.d/" keeps its name. Radargrams of one stem and different
// suffixes ("a.gpr2", "a.gpr") share their companions, and files stored beside them rely on it.
// A radargram whose file name has no dot (made by another tool, or saved so before Save as
// added the suffix) keeps its whole name, and a dot marks where the ending starts:
// "data/line" has "data/line..gps", "data/line..1.gp", "data/line._1.ldt". A suffix
// replacement puts the ending right after a stem, and no ending begins with ".." or "._", so
// these are never the names of "line.x" for any suffix x (appended without the dot, they were:
// a gain change on "line" showed in "line.gpr2"). They can meet only the names of a radargram
// whose stem is "line." or begins with "line.." or "line._" ("line..gpr2"). Comparisons are
// case-sensitive. Every program that makes or looks for such a file goes through here.
class CompanionNames
{
public:
    // The path with "." and the file name's last suffix replaced by `replacement`; empty when
    // the file name has no dot.
    static QString replaceSuffix(const QString &path, const QString &replacement);

    // For a radargram ending in ".gpr2", ".gpr" or ".gprx" the name with `suffix` (".gps",
    // ".panoPelvar") in place of that ending, for one without a suffix the name, a dot and
    // `suffix`; empty for any other suffix (a SEG-Y or DZT file has no track of ours).
    static QString radargramCompanion(const QString &path, const QString &suffix);
    static QString gpsFileName(const QString &path) { return radargramCompanion(path, QStringLiteral(".gps")); }
    static QString panoramaFileName(const QString &path)
    {
        return radargramCompanion(path, QStringLiteral(".panoPelvar"));
    }

    // "."+extension for a one-channel radargram, "_N."+extension (N = channel index + 1) per
    // channel of a two-channel one: the layer (".ldt") and area (".ard") files. This and the
    // gain profile and voice note names replace any suffix, and follow a name without one and
    // its marking dot.
    static QString channelFileName(const QString &path, int channelCount, int channelIndex, const QString &extension);
    static QString layerFileName(const QString &path, int channelCount, int channelIndex);
    static QString areaFileName(const QString &path, int channelCount, int channelIndex);
    // ".N.gp" with N the channel number 1 or 2.
    static QString gainProfileFileName(const QString &path, int channelNumber);
    // "_N.wav" for a voice note number N.
    static QString soundFileName(const QString &path, const QString &number);
    // The numbered voice notes of the radargram at `path` in its folder now, sorted: each file
    // whose name is soundFileName() of a number of ASCII digits.
    static QStringList numberedVoiceNotes(const QString &path);
    // The companions a radargram of `channelCount` channels opens with beside it: its track and
    // panorama, and each channel's layers, areas and gain profile (those of one and of two
    // channels for 0); with numberedVoiceNotes(), every file of the set it reads.
    static QStringList readCompanions(const QString &path, int channelCount);
    // ".lbl": the label log of a live recording. The acquisition program appends each text label
    // to it as the label is made, in the form of the radargram's label block, and removes it once
    // the finished radargram holds them; a recording cut short keeps its labels from it.
    static QString labelLogFileName(const QString &path);
    // "_N.bmp" for the Nth screenshot of the acquisition program's window taken while the
    // radargram was recorded.
    static QString screenshotFileName(const QString &path, int number);
    // The voice note a label refers to: a text of exactly two parts split at single blanks, the
    // second naming the note ("Voice 3" -> "_3.wav"). Empty for any other text, and for a
    // second part that is empty or holds a path separator.
    static QString soundLabelCandidate(const QString &path, const QString &labelText);

    // Whether `name` (a file name without folder) is one the suite keeps beside the radargram at
    // `path` under that radargram's name: the radargram itself, its save journal, and the
    // companions of a one- or two-channel radargram (track and the GPS log it is made from,
    // panorama, layers, areas, gain profiles, voice notes "_N.wav"), the layer reports, the
    // track editor's track table and markers, the label log of a recording, and any of these companions kept aside by a Save
    // as that replaced the radargram (replacedFileName). A program removes only its own leftovers
    // of these exact names, never those of a radargram whose name merely begins alike
    // ("a_2.gpr2", "line.2.gpr2" beside "a.gpr2", "line.gpr2").
    // A name holding a control character (a NUL among them, which the system would take for the
    // name's end) is none of these.
    static bool isSetFileName(const QString &name, const QString &path);
    // The name a companion `file` of the radargram at `path` is kept under when a Save as replaces
    // that radargram with one that has no file of its kind: ".replaced" after the radargram's stem,
    // before the companion's ending ("t.replaced.gps", "t.replaced_1.wav", "line.replaced..gps"
    // for "line"), ".replaced.N" for the Nth (N from 2) when such names are taken. Empty for a
    // file that is no companion of `path` (or `n` < 1). isSetFileName takes these as the
    // radargram's: they stay with it, as it was left, when it moves.
    static QString replacedFileName(const QString &file, const QString &path, int n);

    // Whether `name` is one of the files that travel with the radargram at `path`: a name of its
    // set (isSetFileName) other than the radargram itself and its save journal. The one rule for
    // what a save of the set may write, remove or stage, and what a journal may name.
    static bool isCompanionFileName(const QString &name, const QString &path);

    // The journal of an in-place save: the radargram's whole name with ".journal" after it, so
    // that radargrams of one name and different suffixes keep their journals apart.
    static QString saveJournalFileName(const QString &path);

    // The suffix a radargram file of this format version carries: "gpr2" for version 2, "gpr"
    // for any other (read as version 1).
    static QString radargramSuffix(int formatVersion);
    // The name a radargram of `formatVersion` is saved under when `path` was asked for: `path`
    // itself when its suffix is the format's own or "gprx" (an archive, which holds either),
    // otherwise `path`, a dot and the format's suffix ("a.v2" -> "a.v2.gpr2", "a.gpr" for
    // version 2 -> "a.gpr.gpr2", "a." -> "a..gpr2", "a" -> "a.gpr2"). A typed suffix would
    // otherwise be replaced by every companion's ending, and "a.v2" would write the track, layers
    // and gain profiles of "a.gpr2" beside it; and the suffix says what the file holds. Empty
    // for a path that names no file.
    static QString radargramSaveName(const QString &path, int formatVersion);

    // What every companion's file name begins with: the file name without its folder and
    // without its last dot-separated part ("a.b" for "data/a.b.gpr2"); for a file name without
    // a dot the whole name and the dot that marks it ("line." for "data/line").
    static QString fileBaseName(const QString &path);
};
