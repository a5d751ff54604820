#pragma once

#include "companionowners.h"

#include <QString>
#include <QStringList>

// The set a Save as writes under, resolved once when the save (or the question before it) begins:
// the target's companion names for the document's channel count, the companions there now, and
// the other radargrams of the folder that own any of them. The plan and the saver then decide
// from the same facts, whatever another program does to the folder between their steps.
class SaveTarget
{
public:
    // `target` the radargram's name to be written, `source` the one the document holds; `own`: the
    // files whose companions are the document's (the source, the archive it came from).
    SaveTarget(const QString &target, const QString &source, const QStringList &own, int channelCount);

    const QString &path() const { return m_path; }
    const QString &source() const { return m_source; }
    int channelCount() const { return m_channelCount; }
    // An archive keeps its companions inside.
    bool isArchive() const { return m_archive; }
    // The target has the source's own companion names (one base in one folder): nothing of another
    // radargram's set is replaced.
    bool sharesSourceNames() const { return m_sharesSourceNames; }
    // Files under the target's names are its own, to be removed where the radargram saved has
    // none of their kind: a radargram is there (the user chose to replace it), or the names are
    // the source's.
    bool removesEmptyChannels() const { return m_removesEmpty; }
    // Whether the radargram saved opens with `file` as one of its companions: its track,
    // panorama, each channel's layers, areas and gain profile, and its numbered voice notes
    // (CompanionNames::readCompanions, numberedVoiceNotes).
    bool opensWith(const QString &file) const;
    // Whether it also loads `file` when it opens: not when the name is the plain name of another
    // radargram of a longer base ("b_2.ldt" of a one-channel "b_2.gpr2"), which stays that one's
    // (CompanionOwners::ownerOf).
    bool loads(const QString &file) const;
    // The target's companions there now, sorted (CompanionOwners::existingCompanions).
    const QStringList &existing() const { return m_existing; }
    // Those another radargram of the folder has as its own, and those radargrams.
    const QStringList &othersFiles() const { return m_owners.files(); }
    const QStringList &owners() const { return m_owners.owners(); }

private:
    QString m_path;
    QString m_source;
    int m_channelCount = 1;
    bool m_archive = false;
    bool m_sharesSourceNames = false;
    bool m_removesEmpty = false;
    QStringList m_opened;   // the names the radargram saved opens with
    QStringList m_existing;
    QStringList m_own;
    CompanionOwners m_owners;
};
