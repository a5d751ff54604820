/*
 * Settles in the constructor what a radargram saved under a path will open with and what lies
 * there already. opensWith() then answers from the stored names, and loads() narrows that by
 * ownership.
 */
#include "savetarget.h"

#include "companionnames.h"
#include "plainfile.h"

#include <QFileInfo>

// m_removesEmpty reads m_sharesSourceNames, which must stay declared before it. Only the name
// lookup clamps the channel count: 4 looks up the names for 2.
SaveTarget::SaveTarget(const QString &target, const QString &source, const QStringList &own, int channelCount)
    : m_path(target)
    , m_source(source)
    , m_channelCount(channelCount)
    , m_archive(QFileInfo(target).suffix() == QLatin1String("gprx"))
    , m_sharesSourceNames(CompanionNames::fileBaseName(source) == CompanionNames::fileBaseName(target)
                          && PlainFile::sameFile(QFileInfo(source).absolutePath(), QFileInfo(target).absolutePath()))
    , m_removesEmpty(PlainFile::exists(target) || m_sharesSourceNames)
    , m_opened(CompanionNames::readCompanions(target, qBound(1, channelCount, 2)) + CompanionNames::numberedVoiceNotes(target))
    , m_existing(CompanionOwners::existingCompanions(target))
    , m_own(own)
    , m_owners(target, own)
{
}

bool SaveTarget::opensWith(const QString &file) const
{
    return m_opened.contains(file);
}

bool SaveTarget::loads(const QString &file) const
{
    return opensWith(file) && CompanionOwners::ownerOf(file, m_path, m_own).isEmpty();
}
