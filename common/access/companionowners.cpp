#include "companionowners.h"

#include "companionnames.h"
#include "plainfile.h"
#include "wholeio.h"
// Only the layout's constants: vxrecords itself brings Qt Gui, which FileMover goes without.
#include "gprrecords.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QtEndian>

#include <algorithm>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

struct Identity
{
    dev_t device = 0;
    ino_t inode = 0;
    bool valid = false;
    bool operator==(const Identity &other) const
    {
        return valid && other.valid && device == other.device && inode == other.inode;
    }
};

Identity identityOf(const QString &path)
{
    struct stat st = {};
    if (path.isEmpty() || ::stat(QFile::encodeName(path).constData(), &st) != 0)
        return {};
    return {st.st_dev, st.st_ino, true};
}

// One name of a file among others: the same file (a second spelling, a hard link), or, for
// names where nothing is yet, the same path once cleaned.
class SameFiles
{
public:
    explicit SameFiles(const QStringList &paths)
    {
        for (const QString &path : paths) {
            if (path.isEmpty())
                continue;
            m_paths << QDir::cleanPath(QFileInfo(path).absoluteFilePath());
            m_identities.push_back(identityOf(path));
        }
    }

    bool contains(const QString &path) const
    {
        const Identity identity = identityOf(path);
        if (std::find(m_identities.cbegin(), m_identities.cend(), identity) != m_identities.cend())
            return true;
        return m_paths.contains(QDir::cleanPath(QFileInfo(path).absoluteFilePath()));
    }

private:
    QStringList m_paths;
    std::vector<Identity> m_identities;
};

// The first `size` bytes of the regular file at `path`; false when it is not one or is shorter.
// Never waits on a pipe.
bool readHead(const QString &path, uchar *head, qsizetype size)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        return false;
    struct stat st = {};
    int error = 0;
    const bool read = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)
                      && WholeIo::readAt(fd, reinterpret_cast<char *>(head), size, 0, &error);
    ::close(fd);
    return read;
}

// Whether `name`, a set name of `radargram`, is a name that a radargram of `channels` channels
// (0: not known) gives its files: a one-channel one names its layers, areas and reports without
// a channel number, a two-channel one with it.
bool fitsChannels(const QString &name, const QString &radargram, int channels)
{
    if (channels != 1 && channels != 2)
        return true;
    const auto names = [&radargram](int count) {
        QStringList list;
        for (const char *extension : {"ldt", "ard", "xls", "htm"})
            for (int c = 0; c < count; ++c)
                list << QFileInfo(CompanionNames::channelFileName(radargram, count, c, QLatin1String(extension))).fileName();
        return list;
    };
    return names(channels).contains(name) || !names(3 - channels).contains(name);
}

} // namespace

CompanionOwners::CompanionOwners(const QString &target, const QStringList &own)
{
    const QString base = CompanionNames::fileBaseName(target);
    const QString fileName = QFileInfo(target).fileName();
    if (fileName.isEmpty())
        return;
    const QString folderPath = QFileInfo(target).path();
    const QDir folder(folderPath);
    const auto inFolder = [&folderPath](const QString &name) { return folderPath + QLatin1Char('/') + name; };
    // Links are listed as what they are: a link to a radargram is one, a link to nothing is not.
    const QStringList entries = folder.entryList(QDir::Files | QDir::System | QDir::Hidden, QDir::Name);

    const SameFiles notOthers(QStringList(own) << target);
    for (const QString &entry : entries) {
        const QString path = inFolder(entry);
        if (CompanionNames::fileBaseName(path) != base || !holdsRadargram(path) || notOthers.contains(path))
            continue;
        m_owners << path;
    }
    const QStringList companions = existingCompanions(target);
    if (!m_owners.isEmpty())
        m_files = companions;
    // The names that a radargram of a longer base has as its own.
    for (const QString &file : companions) {
        const QString owner = ownerOf(file, target, own);
        if (owner.isEmpty())
            continue;
        if (!m_owners.contains(owner))
            m_owners << owner;
        if (!m_files.contains(file))
            m_files << file;
    }
    m_owners.sort();
    m_files.sort();
}

QString CompanionOwners::ownerOf(const QString &file, const QString &target, const QStringList &own)
{
    const QString name = QFileInfo(file).fileName();
    const QString base = CompanionNames::fileBaseName(target);
    if (name.isEmpty() || QFileInfo(target).fileName().isEmpty())
        return QString();
    const QString folderPath = QFileInfo(target).path();
    const QStringList entries = QDir(folderPath).entryList(QDir::Files | QDir::System | QDir::Hidden, QDir::Name);
    const SameFiles notOthers(QStringList(own) << target);
    for (const QString &entry : entries) {
        const QString path = folderPath + QLatin1Char('/') + entry;
        // Only a longer base's plain name: the one a suffix after the target's base spells.
        const QString theirs = CompanionNames::fileBaseName(path);
        if (entry == name || theirs.size() <= base.size() || !theirs.startsWith(base)
            || !CompanionNames::isSetFileName(name, path) || !holdsRadargram(path) || notOthers.contains(path)
            || !fitsChannels(name, path, channelCount(path)))
            continue;
        return path;
    }
    return QString();
}

int CompanionOwners::channelCount(const QString &path)
{
    // The magic, then the flags word at offset 20.
    uchar head[24] = {};
    if (!readHead(path, head, sizeof head) || qFromLittleEndian<quint32>(head) != GprLayout::kMagic)
        return 0;
    return (qFromLittleEndian<qint32>(head + 20) & GprLayout::kFlagTwoChannels) != 0 ? 2 : 1;
}

QStringList CompanionOwners::existingCompanions(const QString &target)
{
    QStringList files;
    for (const QString &name : CompanionNames::readCompanions(target, 0) + CompanionNames::numberedVoiceNotes(target)) {
        if (PlainFile::exists(name) && !files.contains(name))
            files << name;
    }
    files.sort();
    return files;
}

bool CompanionOwners::holdsRadargram(const QString &path)
{
    for (const char *suffix : {".gpr2", ".gpr", ".gprx"}) {
        if (path.endsWith(QLatin1String(suffix)))
            return true;
    }
    uchar magic[4] = {};
    return readHead(path, magic, sizeof magic) && qFromLittleEndian<quint32>(magic) == GprLayout::kMagic;
}
