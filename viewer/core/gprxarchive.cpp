#include "gprxarchive.h"

#include "plainfile.h"
#include "privateworkroot.h"
#include "replacingfile.h"
#include "zipdirectory.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>

#include <cerrno>
#include <csignal>
#include <limits>

#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Plain files are passed to the zip programs as "./name", so a name that starts with "-" is
// never taken for an option; the programs store them without the "./".
QString asOperand(const QString &name)
{
    return QStringLiteral("./") + name;
}

// Work folders are listed and emptied by the bytes of their names: unzip writes every entry under
// the bytes its archive gives (an archive made on Windows names its files in a DOS code page), and
// a name that is not UTF-8 has no QString that leads back to it.
QList<QByteArray> entryNames(int folderFd)
{
    QList<QByteArray> names;
    const int fd = ::dup(folderFd);
    DIR *dir = fd < 0 ? nullptr : ::fdopendir(fd);
    if (!dir) {
        if (fd >= 0)
            ::close(fd);
        return names;
    }
    ::rewinddir(dir); // the copy shares its position with folderFd, which may have been read before
    while (const dirent *entry = ::readdir(dir)) {
        const QByteArray name(entry->d_name);
        if (name != "." && name != "..")
            names.append(name);
    }
    ::closedir(dir);
    return names;
}

QList<QByteArray> entryNames(const QString &folder)
{
    const int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return {};
    QList<QByteArray> names = entryNames(fd);
    ::close(fd);
    return names;
}

bool isUtf8Name(const QByteArray &name)
{
    return QFile::encodeName(QFile::decodeName(name)) == name;
}

// Removes the entry `name` of the folder open as folderFd without following a link at it; a
// folder goes with everything it holds.
bool removeEntryAt(int folderFd, const QByteArray &name)
{
    struct stat st {};
    if (::fstatat(folderFd, name.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        return errno == ENOENT;
    if (!S_ISDIR(st.st_mode))
        return ::unlinkat(folderFd, name.constData(), 0) == 0;
    const int fd = ::openat(folderFd, name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return false;
    bool emptied = true;
    for (const QByteArray &inner : entryNames(fd))
        emptied = removeEntryAt(fd, inner) && emptied;
    ::close(fd);
    return emptied && ::unlinkat(folderFd, name.constData(), AT_REMOVEDIR) == 0;
}

} // namespace

GprxArchive::GprxArchive(LogSink log)
    : m_log(std::move(log))
    , m_zip(QStandardPaths::findExecutable(QStringLiteral("zip")))
    , m_unzip(QStandardPaths::findExecutable(QStringLiteral("unzip")))
{
}

void GprxArchive::setTools(const QString &zipProgram, const QString &unzipProgram)
{
    m_zip = zipProgram;
    m_unzip = unzipProgram;
}

QString GprxArchive::baseName(const QString &archivePath)
{
    const QString name = archivePath.section(QLatin1Char('/'), -1);
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    QString base = name;
    if (dot >= 0)
        base.remove(QLatin1Char('.') + name.mid(dot + 1), Qt::CaseSensitive);
    if (base.isEmpty() || base == QLatin1String(".") || base == QLatin1String("..")
        || base.contains(QLatin1Char('/')) || base.contains(QLatin1Char('\\')))
        return QString();
    return base;
}

QString GprxArchive::workFolder(const QString &archivePath) const
{
    const QString base = baseName(archivePath);
    if (base.isEmpty()) {
        m_log.writeError(QStringLiteral("Archive name gives no work folder: %1").arg(archivePath));
        return QString();
    }
    QString reason;
    const QString root = PrivateWorkRoot::path(&reason);
    if (root.isEmpty()) {
        m_log.writeError(QStringLiteral("GPRX temporary dir creatin error: %1").arg(reason));
        return QString();
    }
    return root + QLatin1Char('/') + base;
}

QStringList GprxArchive::plainFiles(const QString &folder, const QStringList &filters)
{
    QDir dir(folder);
    QStringList files = dir.entryList(filters, QDir::Files | QDir::NoSymLinks | QDir::NoDotAndDotDot, QDir::Unsorted);
    files.removeIf([&](const QString &name) { return !PlainFile::isRegular(dir.filePath(name)); });
    return files;
}

bool GprxArchive::removeEntry(const QString &folder, const QString &name)
{
    return removeEntryAt(AT_FDCWD, QFile::encodeName(folder + QLatin1Char('/') + name));
}

bool GprxArchive::keepPlainFiles(const QString &folder, int *notUtf8)
{
    const int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        m_log.writeError(QStringLiteral("Cannot read dir: %1").arg(folder));
        return false;
    }
    bool clean = true;
    for (const QByteArray &bytes : entryNames(fd)) {
        const QString name = QFile::decodeName(bytes);
        const bool utf8 = isUtf8Name(bytes);
        if (utf8 && !name.contains(QLatin1Char('\\')) && PlainFile::isRegular(folder + QLatin1Char('/') + name))
            continue;
        const QString what = utf8 ? QStringLiteral("is not a plain file") : QStringLiteral("has a name that is not UTF-8");
        if (!utf8)
            ++*notUtf8;
        if (removeEntryAt(fd, bytes)) {
            m_log.writeError(QStringLiteral("Archive entry %1, removed: %2").arg(what, name));
        } else {
            m_log.writeError(QStringLiteral("Archive entry %1 and cannot be removed: %2").arg(what, name));
            clean = false;
        }
    }
    ::close(fd);
    return clean;
}

void GprxArchive::makeTempDir()
{
    const QString root = PrivateWorkRoot::location();
    const bool existed = QFileInfo(root).isDir();
    QString reason;
    if (PrivateWorkRoot::path(&reason).isEmpty()) {
        m_log.writeError(QStringLiteral("GPRX temporary dir creatin error: %1").arg(root));
        m_log.writeError(reason);
        return;
    }
    if (!existed) {
        m_log.writeDebug(QStringLiteral("GPRX temporary dir has been created: %1").arg(root));
        return;
    }
    const QDateTime now = QDateTime::currentDateTime();
    const QStringList folders = QDir(root).entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::NoSymLinks, QDir::Unsorted);
    for (const QString &name : folders) {
        const QString folder = root + QLatin1Char('/') + name;
        if (QFileInfo(folder).lastModified().daysTo(now) >= kStaleDays) {
            m_log.writeDebug(QStringLiteral("Try to delete temporary dir: %1").arg(folder));
            removeFolder(folder);
        }
    }
}

void GprxArchive::removePlainFiles(const QString &folder, const QString &removed, const QString &failed,
                                   bool failureIsError)
{
    QDir dir(folder);
    // Links go as well (themselves, not what they name).
    for (const QString &file : dir.entryList(QDir::Files | QDir::System | QDir::NoDotAndDotDot, QDir::Unsorted)) {
        if (dir.remove(file))
            m_log.writeDebug(removed.arg(file));
        else if (failureIsError)
            m_log.writeError(failed.arg(file));
        else
            m_log.writeDebug(failed.arg(file));
    }
}

void GprxArchive::removeFolder(const QString &folder)
{
    m_log.writeDebug(QStringLiteral("Try to delete dir: %1").arg(folder));
    removePlainFiles(folder, QStringLiteral("File has been deleted: %1"), QStringLiteral("File deletion error: %1"), false);
    QDir parent = QFileInfo(folder).dir();
    if (parent.rmdir(QFileInfo(folder).fileName()))
        m_log.writeDebug(QStringLiteral("Dir has been deleted: %1").arg(folder));
    else
        m_log.writeDebug(QStringLiteral("Dir deletion error: %1").arg(folder));
}

QString GprxArchive::clearTempDir(const QString &archivePath)
{
    const QString folder = workFolder(archivePath);
    if (folder.isEmpty())
        return QString();
    QFileInfo info(folder);
    if (info.isSymLink() || (info.exists() && !info.isDir())) {
        m_log.writeError(QStringLiteral("GPRX temporary dir creatin error: %1").arg(folder));
        return QString();
    }
    if (info.isDir()) {
        m_log.writeDebug(QStringLiteral("Clear GPRX temporary dir: %1").arg(folder));
        // Everything goes: a folder or link left here would be taken for a file of the next archive.
        bool cleared = true;
        for (const QByteArray &bytes : entryNames(folder)) {
            const QString name = QFile::decodeName(bytes);
            if (removeEntryAt(AT_FDCWD, QFile::encodeName(folder) + '/' + bytes)) {
                m_log.writeDebug(QStringLiteral("File removed: %1").arg(name));
            } else {
                m_log.writeError(QStringLiteral("File removing error: %1").arg(name));
                cleared = false;
            }
        }
        return cleared ? folder : QString();
    }
    if (!QDir().mkdir(folder)) {
        m_log.writeError(QStringLiteral("GPRX temporary dir creatin error: %1").arg(folder));
        return QString();
    }
    m_log.writeDebug(QStringLiteral("GPRX temporary dir has been created: %1").arg(folder));
    return folder;
}

bool GprxArchive::run(const QString &program, const QStringList &arguments, const QString &folder, qint64 sizeHint,
                      const QString &name, qint64 fileSizeLimit)
{
    const QString commandLine = (QStringList{program} + arguments).join(QLatin1Char(' '));
    if (program.isEmpty() || !QFileInfo(program).isExecutable()) {
        m_log.writeError(QStringLiteral("%1 utility start error: %2").arg(name, commandLine));
        return false;
    }
    QProcess process;
    process.setWorkingDirectory(folder);
    process.setProcessChannelMode(QProcess::MergedChannels);
    // No input: unzip asks whether to go on after a failed write ("Continue? (y/n/^C)") and
    // would wait for the answer until the time limit; at the end of its input it stops at once.
    process.setStandardInputFile(QProcess::nullDevice());
    if (fileSizeLimit >= 0) {
        // In the child before it starts: a write past the limit fails (EFBIG) instead of
        // ending the program, so it reports the failure itself.
        process.setChildProcessModifier([fileSizeLimit] {
            std::signal(SIGXFSZ, SIG_IGN);
            rlimit limit{};
            if (getrlimit(RLIMIT_FSIZE, &limit) == 0) {
                const rlim_t wanted = rlim_t(fileSizeLimit);
                limit.rlim_cur = limit.rlim_max == RLIM_INFINITY ? wanted : qMin(wanted, limit.rlim_max);
                setrlimit(RLIMIT_FSIZE, &limit);
            }
        });
    }
    process.start(program, arguments, QIODevice::ReadOnly);
    if (!process.waitForStarted()) {
        m_log.writeError(QStringLiteral("%1 utility start error: %2").arg(name, commandLine));
        return false;
    }
    // At least a minute, and a second more for every 20 MB of archive.
    const qint64 waitMs = qMax<qint64>(kMinimumWaitMs, kMinimumWaitMs + sizeHint / (20 * 1024 * 1024) * 1000);
    const bool ended = process.waitForFinished(int(qMin<qint64>(waitMs, std::numeric_limits<int>::max())));
    const QByteArray output = process.readAll().trimmed();
    if (!ended) {
        process.kill();
        process.waitForFinished(5000);
        m_log.writeError(QStringLiteral("%1 utility has not finished in %2 s: %3").arg(name).arg(waitMs / 1000).arg(commandLine));
        return false;
    }
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() > 1) {
        m_log.writeError(QStringLiteral("%1 utility error (exit code %2): %3").arg(name).arg(process.exitCode()).arg(commandLine));
        if (!output.isEmpty())
            m_log.writeError(QString::fromLocal8Bit(output));
        return false;
    }
    return true;
}

qint64 GprxArchive::checkEntries(const QString &archivePath)
{
    auto refuse = [&](const QString &reason) {
        m_error = reason;
        m_log.writeError(QStringLiteral("GPRX archive refused: %1 (%2)").arg(archivePath, reason));
        return qint64(-1);
    };
    ZipDirectory directory;
    if (!directory.read(archivePath))
        return refuse(directory.errorString());
    // Archives are written without compression: what an entry unpacks to is what it occupies
    // in the archive, so the archive's own size bounds everything unpacking can write.
    quint64 total = 0;
    quint64 largest = 0;
    for (const ZipDirectory::Entry &entry : directory.entries()) {
        const QString name = QString::fromUtf8(entry.name);
        if (entry.method != 0 || entry.localMethod != 0)
            return refuse(QStringLiteral("entry %1 is compressed (method %2)").arg(name).arg(qMax(entry.method, entry.localMethod)));
        if (entry.encrypted())
            return refuse(QStringLiteral("entry %1 is encrypted").arg(name));
        if (entry.size != entry.compressedSize)
            return refuse(QStringLiteral("entry %1 announces %2 bytes but stores %3")
                              .arg(name)
                              .arg(entry.size)
                              .arg(entry.compressedSize));
        total += entry.size;
        largest = qMax(largest, entry.size);
        if (total > directory.archiveSize())
            return refuse(QStringLiteral("the entries announce more bytes than the archive holds"));
    }
    return qint64(largest);
}

void GprxArchive::discardWorkFolder(const QString &folder)
{
    const QFileInfo info(folder);
    if (!removeEntry(info.absolutePath(), info.fileName()))
        m_log.writeError(QStringLiteral("Dir deletion error: %1").arg(folder));
    else
        m_log.writeDebug(QStringLiteral("Dir has been deleted: %1").arg(folder));
}

QString GprxArchive::extract(const QString &archivePath)
{
    m_error.clear();
    m_log.writeDebug(QStringLiteral("Try to extract GPRX file: %1").arg(archivePath));
    const qint64 largest = checkEntries(archivePath);
    if (largest < 0)
        return QString();
    const QString folder = clearTempDir(archivePath);
    if (folder.isEmpty()) {
        m_error = QStringLiteral("no work folder for the archive");
        return QString();
    }
    const QFileInfo archive(archivePath);
    const QStringList arguments = {QStringLiteral("-o"), QStringLiteral("-j"), QStringLiteral("-q"),
                                   archive.absoluteFilePath(), QStringLiteral("-d"), folder};
    QString found;
    int notUtf8 = 0;
    if (!run(m_unzip, arguments, folder, archive.size(), QStringLiteral("UNZIP"), largest)) {
        m_error = QStringLiteral("the archive cannot be unpacked");
    } else if (!keepPlainFiles(folder, &notUtf8)) {
        // Only plain files are ours to read and write back: links (which unzip restores),
        // folders, pipes and names holding a separator go before anything is opened.
        m_error = QStringLiteral("the archive holds entries that are not plain files");
    } else {
        m_log.writeDebug(QStringLiteral("Try to find gpr2 file in dir: %1").arg(folder));
        const QStringList radargrams = plainFiles(folder, {QStringLiteral("*.gpr2")});
        m_log.writeDebug(QStringLiteral("%1 files found").arg(radargrams.size()));
        if (radargrams.isEmpty() && notUtf8 > 0)
            m_error = QStringLiteral("the archive holds no radargram whose name is UTF-8");
        else if (radargrams.isEmpty())
            m_error = QStringLiteral("the archive holds no radargram");
        else
            found = QDir(folder).absoluteFilePath(radargrams.first());
    }
    // Whatever a failed unpacking wrote would stay in the temporary folder until the next
    // start-up cleaning: it goes now.
    if (found.isEmpty())
        discardWorkFolder(folder);
    return found;
}

bool GprxArchive::create(const QString &workFolder, const QString &archivePath)
{
    m_log.writeDebug(QStringLiteral("Try to create GPRX file: %1 (dir: %2)").arg(archivePath, workFolder));
    const QString fileName = archivePath.section(QLatin1Char('/'), -1);
    const QString packed = workFolder + QLatin1Char('/') + fileName;
    if (fileName.isEmpty()) {
        m_log.writeError(QStringLiteral("Cannot find packed file: %1").arg(packed));
        return false;
    }
    // A packed copy left by an earlier failed save must not be packed into the new archive.
    if (PlainFile::exists(packed) && !removeEntry(workFolder, fileName)) {
        m_log.writeError(QStringLiteral("Cannot delete file: %1").arg(packed));
        return false;
    }
    QStringList arguments = {QStringLiteral("-0"), QStringLiteral("-q"), asOperand(fileName)};
    qint64 total = 0;
    for (const QString &file : plainFiles(workFolder)) {
        arguments << asOperand(file);
        total += QFileInfo(workFolder + QLatin1Char('/') + file).size();
    }
    if (!run(m_zip, arguments, workFolder, total, QStringLiteral("ZIP")))
        return false;
    m_log.writeDebug(QStringLiteral("ZIP utility finished"));
    if (!PlainFile::isRegular(packed)) {
        m_log.writeError(QStringLiteral("Cannot find packed file: %1").arg(packed));
        return false;
    }

    // The old archive stays in place until the new one is complete beside it. An archive marked
    // read-only keeps that mark for everyone: a replacement by rename would drop it even where the
    // system lets us (root).
    const QFileInfo target(archivePath);
    constexpr QFileDevice::Permissions kAnyWrite = QFileDevice::WriteOwner | QFileDevice::WriteGroup | QFileDevice::WriteOther;
    if (target.exists() && (!target.isWritable() || !(target.permissions() & kAnyWrite))) {
        m_log.writeError(QStringLiteral("Cannot delete file: %1").arg(archivePath));
        return false;
    }
    QString reason;
    if (!ReplacingFile::copy(packed, archivePath, &reason)) {
        m_log.writeError(QStringLiteral("Cannot copy file: %1->%2").arg(packed, archivePath));
        m_log.writeError(reason);
        return false;
    }
    m_log.writeDebug(QStringLiteral("File has been copied: %1->%2").arg(packed, archivePath));
    if (!QFile::remove(packed)) {
        m_log.writeError(QStringLiteral("Cannot delete file: %1").arg(packed));
        return false;
    }
    m_log.writeDebug(QStringLiteral("File has been deleted: %1").arg(packed));
    return true;
}
