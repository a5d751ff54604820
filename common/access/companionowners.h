#pragma once

#include <QString>
#include <QStringList>

// Which other radargrams already own the companion names of a radargram about to be written.
// Companion names replace the radargram's last suffix (CompanionNames), so every radargram of a
// folder whose file name has the same companion base shares them: "x.gpr2", "x.gpr", "x.gprx",
// "x.old" holding a radargram, and "x." all have "x.gps", "x_1.ldt", "x.1.gp"; a file name without
// a dot ("x", base "x.") shares them with "x..old". A save that wrote under the target's names
// would replace or remove what those radargrams open with, so it asks first.
//
// A radargram is a file named ".gpr2", ".gpr" or ".gprx", or any other file of the folder whose
// first bytes are the radargram header's magic (a file made by another tool, or saved under a
// suffix of the user's own). The target itself, and the files given as the save's own (the
// radargram being saved and the archive it came from: their companions are the document's),
// are never another's, however their names are spelt.
//
// A radargram of another base owns a name of the target's set too when the name is its own: a
// channel or number suffix makes after one base the plain name of a longer one, so the channel-2
// layer file "b_2.ldt" of a two-channel "b.gpr2" is the layer file of a one-channel "b_2.gpr2"
// in the same folder (likewise "b_1", the areas and the layer reports). That name is the longer
// radargram's, unless its header says it has the other channel count and so names its files
// otherwise; a header that cannot be read (an archive, another tool's file) leaves the name its.
class CompanionOwners
{
public:
    explicit CompanionOwners(const QString &target, const QStringList &own = {});

    // The other radargrams of the target's folder whose companions have the target's names,
    // sorted, each as the target's folder and its file name.
    const QStringList &owners() const { return m_owners; }
    // The target's companion files (track, panorama, layers and areas of one or two channels,
    // gain profiles, numbered voice notes) that exist now, sorted; empty when no other radargram
    // owns those names.
    const QStringList &files() const { return m_files; }

    // The radargram of the target's folder, other than the target and `own`, whose own set name
    // the file `file` of the target's set is (see above); empty when no such radargram is there.
    static QString ownerOf(const QString &file, const QString &target, const QStringList &own = {});

    // The channel count a radargram file's header gives: 1 or 2; 0 when the file holds no header
    // of ours (an archive, a file that cannot be read).
    static int channelCount(const QString &path);

    // The target's companion files that exist now, sorted, whoever owns them.
    static QStringList existingCompanions(const QString &target);

    // Whether the file at `path` holds a radargram: by its suffix ".gpr2", ".gpr", ".gprx", or
    // by the header magic at its start. Reads at most four bytes; never waits on a pipe.
    static bool holdsRadargram(const QString &path);

private:
    QStringList m_owners;
    QStringList m_files;
};
