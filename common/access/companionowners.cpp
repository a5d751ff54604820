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

bool allDigits(QStringView text)
{
    return !text.isEmpty()
           && std::all_of(text.begin(), text.end(), [](QChar c) { return c >= QLatin1Char('0') && c <= QLatin1Char('9'); });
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
    if (m_owners.isEmpty())
        return;

    m_files = existingCompanions(target);
}

QStringList CompanionOwners::existingCompanions(const QString &target)
{
    const QString base = CompanionNames::fileBaseName(target);
    const QString folderPath = QFileInfo(target).path();
    const QStringList entries = QDir(folderPath).entryList(QDir::Files | QDir::System | QDir::Hidden, QDir::Name);
    QStringList names{CompanionNames::gpsFileName(target), CompanionNames::panoramaFileName(target)};
    for (int channels : {1, 2}) {
        for (int channel = 0; channel < channels; ++channel)
            names << CompanionNames::layerFileName(target, channels, channel)
                  << CompanionNames::areaFileName(target, channels, channel);
        names << CompanionNames::gainProfileFileName(target, channels);
    }
    // Voice notes are numbered: every "<base>_<digits>.wav" found is one of those names.
    const QString wav = QStringLiteral(".wav");
    for (const QString &entry : entries) {
        if (!entry.startsWith(base + QLatin1Char('_')) || !entry.endsWith(wav))
            continue;
        const QString number = entry.mid(base.size() + 1, entry.size() - base.size() - 1 - wav.size());
        const QString note = CompanionNames::soundFileName(target, number);
        if (allDigits(number) && QFileInfo(note).fileName() == entry)
            names << note;
    }
    QStringList files;
    for (const QString &name : std::as_const(names)) {
        if (!name.isEmpty() && PlainFile::exists(name) && !files.contains(name))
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
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        return false;
    struct stat st = {};
    uchar magic[4] = {};
    int error = 0;
    const bool read = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)
                      && WholeIo::readAt(fd, reinterpret_cast<char *>(magic), sizeof magic, 0, &error);
    ::close(fd);
    return read && qFromLittleEndian<quint32>(magic) == GprLayout::kMagic;
}
