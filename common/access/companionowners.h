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

    // The target's companion files that exist now, sorted, whoever owns them.
    static QStringList existingCompanions(const QString &target);

    // Whether the file at `path` holds a radargram: by its suffix ".gpr2", ".gpr", ".gprx", or
    // by the header magic at its start. Reads at most four bytes; never waits on a pipe.
    static bool holdsRadargram(const QString &path);

private:
    QStringList m_owners;
    QStringList m_files;
};
