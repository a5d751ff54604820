#pragma once

#include <QString>

// Names of the files that travel with a radargram (track, panorama, layers, areas, gain
// profiles, voice notes). Every name is the radargram's path with the file name's final
// suffix — the last "." and what follows it — replaced; the folders of the path are never
// touched, so a folder such as "x.gpr2.d/" keeps its name. A radargram whose file name has no
// dot (opened or saved so) gets its companions by appending: "data/line" keeps "data/line.gps"
// and "data/line.1.gp", the names the files of "data/line.gpr2" have. Comparisons are
// case-sensitive. Every program that makes or looks for such a file goes through here.
class CompanionNames
{
public:
    // The path with "." and the file name's last suffix replaced by `replacement`; empty when
    // the file name has no dot.
    static QString replaceSuffix(const QString &path, const QString &replacement);

    // For a radargram ending in ".gpr2", ".gpr" or ".gprx" the name with `suffix` (".gps",
    // ".panoPelvar") in place of that ending, for one without a suffix the name with `suffix`
    // after it; empty for any other suffix (a SEG-Y or DZT file has no track of ours).
    static QString radargramCompanion(const QString &path, const QString &suffix);
    static QString gpsFileName(const QString &path) { return radargramCompanion(path, QStringLiteral(".gps")); }
    static QString panoramaFileName(const QString &path)
    {
        return radargramCompanion(path, QStringLiteral(".panoPelvar"));
    }

    // "."+extension for a one-channel radargram, "_N."+extension (N = channel index + 1) per
    // channel of a two-channel one: the layer (".ldt") and area (".ard") files. This and the
    // gain profile and voice note names replace any suffix, and follow a name without one.
    static QString channelFileName(const QString &path, int channelCount, int channelIndex, const QString &extension);
    static QString layerFileName(const QString &path, int channelCount, int channelIndex);
    static QString areaFileName(const QString &path, int channelCount, int channelIndex);
    // ".N.gp" with N the channel number 1 or 2.
    static QString gainProfileFileName(const QString &path, int channelNumber);
    // "_N.wav" for a voice note number N.
    static QString soundFileName(const QString &path, const QString &number);
    // The voice note a label refers to: a text of exactly two parts split at single blanks, the
    // second naming the note ("Voice 3" -> "_3.wav"). Empty for any other text, and for a
    // second part that is empty or holds a path separator.
    static QString soundLabelCandidate(const QString &path, const QString &labelText);

    // The journal of an in-place save: the radargram's whole name with ".journal" after it, so
    // that radargrams of one name and different suffixes keep their journals apart.
    static QString saveJournalFileName(const QString &path);

    // The file name without its folder and without its last dot-separated part ("a.b" for
    // "data/a.b.gpr2"); the whole file name when it has no dot, as its companions follow it.
    static QString fileBaseName(const QString &path);
};
