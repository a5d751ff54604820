#include "gprxarchive.h"

#include "companionnames.h"
#include "plainfile.h"
#include "privateworkroot.h"
#include "replacingfile.h"
#include "wholeio.h"
#include "workroot.h"
#include "zipcomposer.h"
#include "zipdirectory.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QProcess>
#include <QStandardPaths>
#include <QStorageInfo>

#include <algorithm>
#include <cerrno>
#include <limits>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

namespace {

// Plain files are passed to the zip programs as "./name", so a name that starts with "-" is
// never taken for an option; the programs store them without the "./".
QString asOperand(const QString &name)
{
    return QStringLiteral("./") + name;
}

constexpr quint16 kStored = 0;

// The methods Info-ZIP unzip unpacks: stored, shrunk, imploded, deflated, deflate64, bzip2.
bool unzipUnpacks(quint16 method)
{
    return method == kStored || method == 1 || method == 6 || method == 8 || method == 9 || method == 12;
}

// Writes all bytes, as often as the system takes part of them; false with errno set.
bool writeAll(int fd, const char *data, qint64 size)
{
    int err = 0;
    if (WholeIo::write(fd, data, size, &err))
        return true;
    errno = err;
    return false;
}

bool isUtf8Name(const QByteArray &name)
{
    return QFile::encodeName(QFile::decodeName(name)) == name;
}

// An entry's name as the archive holds it, for the log and the user: a byte of a name that is
// not UTF-8 (a DOS code page's) as "\xE9", which shows what the name holds.
QString shownName(const QByteArray &name)
{
    if (isUtf8Name(name))
        return QFile::decodeName(name);
    QString shown;
    for (const char c : name) {
        const uchar byte = uchar(c);
        if (byte < 0x80)
            shown += QLatin1Char(c);
        else
            shown += QStringLiteral("\\x") + QString::number(uint(byte), 16).toUpper();
    }
    return shown;
}

// The environment of the zip programs: options from ours (ZIPOPT="-D", UNZIP="-a" converts line
// ends) would change what they write and give.
QProcessEnvironment toolEnvironment()
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const char *name : {"ZIP", "ZIPOPT", "UNZIP", "UNZIPOPT", "ZIPINFO", "ZIPINFOOPT"})
        environment.remove(QLatin1String(name));
    return environment;
}

// Opens the archive read-only. The archive is the user's choice, as a radargram is: a link at its
// name is followed, but what it reaches has to be a regular file (a pipe or device is refused
// without waiting on it).
bool openArchive(QFile &file, const QString &path, QString *error)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        *error = qt_error_string(errno);
        return false;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        *error = QStringLiteral("%1 is not a regular file").arg(path);
        return false;
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    file.setFileName(path);
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        *error = file.errorString();
        return false;
    }
    return true;
}

} // namespace

GprxArchive::GprxArchive(LogSink log)
    : m_log(std::move(log))
    , m_zip(QStandardPaths::findExecutable(QStringLiteral("zip")))
    , m_unzip(QStandardPaths::findExecutable(QStringLiteral("unzip")))
{
}

GprxArchive::~GprxArchive()
{
    releaseAllBut({});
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

QString GprxArchive::archiveKey(const QString &archivePath)
{
    return QDir::cleanPath(QFileInfo(archivePath).absoluteFilePath());
}

QString GprxArchive::makeWorkFolder()
{
    std::string reason;
    vxworkroot::HeldFolder held = vxworkroot::makeHeldFolder(kFolderPrefix, &reason);
    if (held.path.empty()) {
        m_log.writeError(QStringLiteral("GPRX temporary dir creatin error: %1")
                             .arg(QString::fromLocal8Bit(QByteArray::fromStdString(reason))));
        return QString();
    }
    const QString path = QFile::decodeName(QByteArray::fromStdString(held.path));
    Folder folder;
    folder.path = path;
    folder.lockFd = held.lockFd;
    m_folders.push_back(folder);
    m_log.writeDebug(QStringLiteral("GPRX temporary dir has been created: %1").arg(path));
    return path;
}

QString GprxArchive::workFolder(const QString &archivePath)
{
    if (baseName(archivePath).isEmpty()) {
        m_log.writeError(QStringLiteral("Archive name gives no work folder: %1").arg(archivePath));
        return QString();
    }
    const QString key = archiveKey(archivePath);
    for (const Folder &folder : m_folders) {
        if (folder.archive == key)
            return folder.path;
    }
    const QString folder = makeWorkFolder();
    if (!folder.isEmpty())
        m_folders.back().archive = key;
    return folder;
}

void GprxArchive::release(const QString &folder)
{
    for (auto it = m_folders.begin(); it != m_folders.end(); ++it) {
        if (it->path != folder)
            continue;
        vxworkroot::HeldFolder held{QFile::encodeName(it->path).toStdString(), it->lockFd};
        if (vxworkroot::removeHeldFolder(held))
            m_log.writeDebug(QStringLiteral("Dir has been deleted: %1").arg(folder));
        else
            m_log.writeError(QStringLiteral("Dir deletion error: %1").arg(folder));
        m_folders.erase(it);
        return;
    }
}

void GprxArchive::releaseAllBut(const QStringList &keep)
{
    for (const QString &folder : heldFolders()) {
        if (!keep.contains(folder))
            release(folder);
    }
}

QStringList GprxArchive::heldFolders() const
{
    QStringList folders;
    for (const Folder &folder : m_folders)
        folders << folder.path;
    return folders;
}

GprxArchive::Folder *GprxArchive::folderAt(const QString &path)
{
    for (Folder &folder : m_folders) {
        if (folder.path == path)
            return &folder;
    }
    return nullptr;
}

GprxArchive::Entries GprxArchive::entriesOf(const ZipDirectory &directory, const std::vector<QByteArray> &targets)
{
    Entries entries;
    for (size_t i = 0; i < targets.size() && i < directory.entries().size(); ++i) {
        if (!targets[i].isEmpty())
            entries.insert(QFile::decodeName(targets[i]), EntryState{directory.entries()[i].size, directory.entries()[i].crc});
    }
    return entries;
}

QStringList GprxArchive::plainFiles(const QString &folder)
{
    QDir dir(folder);
    QStringList files = dir.entryList(QDir::Files | QDir::NoSymLinks | QDir::NoDotAndDotDot, QDir::Unsorted);
    files.removeIf([&](const QString &name) { return !PlainFile::isRegular(dir.filePath(name)); });
    return files;
}

bool GprxArchive::removeEntry(const QString &folder, const QString &name)
{
    return vxworkroot::removeTree(QFile::encodeName(folder + QLatin1Char('/') + name).toStdString());
}

void GprxArchive::makeTempDir()
{
    const QString root = PrivateWorkRoot::location();
    const bool existed = QFileInfo(root).isDir();
    QString reason;
    QString notice;
    if (PrivateWorkRoot::path(&reason, &notice).isEmpty()) {
        m_log.writeError(QStringLiteral("GPRX temporary dir creatin error: %1").arg(root));
        m_log.writeError(reason);
        return;
    }
    // Another user took the root's name: which folder is used instead.
    if (!notice.isEmpty())
        m_log.writeError(notice);
    if (!existed) {
        m_log.writeDebug(QStringLiteral("GPRX temporary dir has been created: %1").arg(root));
        return;
    }
    // Work folders of programs that ended without removing them: nobody holds them any more.
    for (const std::string &removed : vxworkroot::removeAbandoned(kFolderPrefix))
        m_log.writeDebug(QStringLiteral("Work folder of an ended program removed: %1")
                             .arg(QFile::decodeName(QByteArray::fromStdString(removed))));
    const QDateTime now = QDateTime::currentDateTime();
    const QStringList folders = QDir(root).entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::NoSymLinks, QDir::Unsorted);
    for (const QString &name : folders) {
        const QString folder = root + QLatin1Char('/') + name;
        // A folder a running program holds stays, however old.
        if (QFileInfo(folder).lastModified().daysTo(now) >= kStaleDays && !vxworkroot::isHeld(QFile::encodeName(folder).toStdString())) {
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
    const QFileInfo info(folder);
    if (info.isSymLink() || (info.exists() && !info.isDir())) {
        m_log.writeError(QStringLiteral("GPRX temporary dir creatin error: %1").arg(folder));
        return QString();
    }
    if (info.isDir()) {
        m_log.writeDebug(QStringLiteral("Clear GPRX temporary dir: %1").arg(folder));
        // Everything goes: a folder or link left here would be taken for a file of the next archive.
        bool cleared = true;
        // By the bytes of the names: unzip writes every entry under the bytes its archive gives (an
        // archive made on Windows names its files in a DOS code page), and a name that is not
        // UTF-8 has no QString that leads back to it.
        const QByteArray native = QFile::encodeName(folder);
        for (const std::string &entry : vxworkroot::entryNames(native.toStdString())) {
            const QByteArray bytes = QByteArray::fromStdString(entry);
            const QString name = QFile::decodeName(bytes);
            if (vxworkroot::removeTree((native + '/' + bytes).toStdString())) {
                m_log.writeDebug(QStringLiteral("File removed: %1").arg(name));
            } else {
                m_log.writeError(QStringLiteral("File removing error: %1").arg(name));
                cleared = false;
            }
        }
        if (Folder *held = folderAt(folder))
            held->forget();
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
                      const QString &name)
{
    const QString commandLine = (QStringList{program} + arguments).join(QLatin1Char(' '));
    const QString cannotStart = QStringLiteral("the program %1 cannot be started").arg(program.isEmpty() ? name.toLower() : program);
    if (program.isEmpty() || !QFileInfo(program).isExecutable()) {
        m_log.writeError(QStringLiteral("%1 utility start error: %2").arg(name, commandLine));
        m_error = cannotStart;
        return false;
    }
    QProcess process;
    process.setWorkingDirectory(folder);
    process.setProcessEnvironment(toolEnvironment());
    process.setProcessChannelMode(QProcess::MergedChannels);
    // No input: a question would wait for its answer until the time limit; at the end of its
    // input the program stops at once.
    process.setStandardInputFile(QProcess::nullDevice());
    process.start(program, arguments, QIODevice::ReadOnly);
    if (!process.waitForStarted()) {
        m_log.writeError(QStringLiteral("%1 utility start error: %2").arg(name, commandLine));
        m_error = cannotStart;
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
        m_error = QStringLiteral("%1 has not finished in %2 s").arg(program).arg(waitMs / 1000);
        return false;
    }
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() > 1) {
        m_log.writeError(QStringLiteral("%1 utility error (exit code %2): %3").arg(name).arg(process.exitCode()).arg(commandLine));
        if (!output.isEmpty())
            m_log.writeError(QString::fromLocal8Bit(output));
        // The program's own last words carry the system's reason ("No space left on device").
        const QString said = QString::fromLocal8Bit(output).simplified().left(400);
        m_error = said.isEmpty() ? QStringLiteral("%1 failed with exit code %2").arg(program).arg(process.exitCode())
                                 : QStringLiteral("%1 failed with exit code %2: %3").arg(program).arg(process.exitCode()).arg(said);
        return false;
    }
    return true;
}

bool GprxArchive::checkEntries(const ZipDirectory &directory, const std::vector<QByteArray> &targets,
                               const QString &archivePath)
{
    auto refuse = [&](const QString &reason) {
        m_error = reason;
        m_log.writeError(QStringLiteral("GPRX archive refused: %1 (%2)").arg(archivePath, reason));
        return false;
    };
    const std::vector<ZipDirectory::Entry> &entries = directory.entries();
    // Compressed entries may announce anything: what they unpack to has to stay in proportion to
    // the archive (sums kept below their limits, so that no sum can wrap round). unzip unpacks
    // every entry for us, those we drop included.
    const quint64 limit = qMax(kSmallEnough, kMaxRatio * directory.archiveSize());
    quint64 stored = 0;
    quint64 total = 0;
    for (const ZipDirectory::Entry &entry : entries) {
        const QString name = shownName(entry.name);
        if (!unzipUnpacks(entry.method))
            return refuse(QStringLiteral("entry %1 is compressed with method %2, which unzip cannot unpack").arg(name).arg(entry.method));
        if (entry.encrypted())
            return refuse(QStringLiteral("entry %1 is encrypted").arg(name));
        if (entry.method == kStored && entry.size != entry.compressedSize)
            return refuse(QStringLiteral("entry %1 announces %2 bytes but stores %3")
                              .arg(name)
                              .arg(entry.size)
                              .arg(entry.compressedSize));
        if (entry.compressedSize > directory.archiveSize() - stored)
            return refuse(QStringLiteral("the entries announce more bytes than the archive holds"));
        stored += entry.compressedSize;
        if (entry.size > limit - total)
            return refuse(QStringLiteral("the entries announce more than %1 bytes, the most an archive of %2 bytes may unpack to")
                              .arg(limit)
                              .arg(directory.archiveSize()));
        total += entry.size;
    }
    // Entries that share their bytes unpack the same data again and again; and a packing copies
    // each entry's record up to the next one's.
    for (const ZipDirectory::Entry &entry : entries) {
        if (entry.dataOffset + entry.compressedSize <= entry.recordEnd)
            continue;
        const auto next = std::find_if(entries.cbegin(), entries.cend(), [&](const ZipDirectory::Entry &other) {
            return &other != &entry && other.localHeaderOffset == entry.recordEnd;
        });
        return refuse(QStringLiteral("entries %1 and %2 share their bytes")
                          .arg(shownName(entry.name), next != entries.cend() ? shownName(next->name) : QString()));
    }
    // And what is written has to fit where it is written, as the disk counts: every file takes
    // whole blocks, at least one however small it is, and an inode besides.
    const QString root = PrivateWorkRoot::path();
    const QStorageInfo storage(root);
    if (root.isEmpty() || !storage.isValid())
        return true;
    const quint64 block = quint64(qMax(storage.blockSize(), 512));
    quint64 cost = 0;
    quint64 written = 0;
    int files = 0;
    for (size_t i = 0; i < entries.size() && i < targets.size(); ++i) {
        if (targets[i].isEmpty())
            continue;
        // At most kMaxEntries entries, each within the limit checked above: the sum cannot wrap.
        const quint64 size = entries[i].size;
        const quint64 blocks = qMax<quint64>(1, size / block + (size % block != 0));
        cost += blocks * block + kFileOverhead;
        written += size;
        ++files;
    }
    const quint64 available = quint64(qMax<qint64>(0, storage.bytesAvailable()));
    if (available < cost)
        return refuse(QStringLiteral("the entries take %1 bytes on the disk (%2 announced in %3 files), the temporary folder "
                                     "%4 has %5 bytes free")
                          .arg(cost)
                          .arg(written)
                          .arg(files)
                          .arg(QDir::toNativeSeparators(root))
                          .arg(available));
    return true;
}

GprxArchive::Selection GprxArchive::select(const ZipDirectory &directory, const QString &radargram)
{
    Selection selection;
    selection.radargram = radargram;
    const std::vector<ZipDirectory::Entry> &entries = directory.entries();
    // A name that can be a file of the work folder, as it is.
    auto fileName = [](const QByteArray &name) {
        return !name.isEmpty() && name != "." && name != ".." && !name.contains('/') && !name.contains('\\')
               && !name.contains('\0') && isUtf8Name(name);
    };
    for (const ZipDirectory::Entry &entry : entries) {
        if (!entry.name.endsWith(".gpr2") || entry.isFolder() || entry.isSpecialUnixFile())
            continue;
        if (entry.name.contains('/')) {
            selection.inFolder = true;
        } else if (!isUtf8Name(entry.name)) {
            selection.notUtf8 << shownName(entry.name);
        } else if (fileName(entry.name)) {
            ++selection.radargrams;
            if (selection.radargram.isEmpty())
                selection.radargram = QFile::decodeName(entry.name);
        }
    }
    selection.targets.resize(entries.size());
    if (selection.radargram.isEmpty())
        return selection;
    // Of several entries under one name the last is the one used: the others stay packed.
    QHash<QByteArray, size_t> last;
    for (size_t i = 0; i < entries.size(); ++i)
        last.insert(entries[i].name, i);
    for (size_t i = 0; i < entries.size(); ++i) {
        const ZipDirectory::Entry &entry = entries[i];
        if (last.value(entry.name) != i || !fileName(entry.name) || entry.isFolder())
            continue;
        const QString name = QFile::decodeName(entry.name);
        // The radargram's companions by the suite's names; never a journal, which lives beside
        // a file on a disk, not in an archive.
        if (name != selection.radargram
            && (!CompanionNames::isSetFileName(name, selection.radargram)
                || name == CompanionNames::saveJournalFileName(selection.radargram)))
            continue;
        if (entry.isSpecialUnixFile())
            selection.skipped << name;
        else
            selection.targets[i] = entry.name;
    }
    return selection;
}

void GprxArchive::logSelection(const ZipDirectory &directory, const Selection &selection) const
{
    for (const QString &name : selection.notUtf8)
        m_log.writeError(QStringLiteral("Archive entry has a name that is not UTF-8, skipped: %1").arg(name));
    for (const QString &name : selection.skipped)
        m_log.writeError(QStringLiteral("Archive entry is not a plain file, skipped: %1").arg(name));
    QStringList packed;
    for (size_t i = 0; i < directory.entries().size() && i < selection.targets.size(); ++i) {
        if (selection.targets[i].isEmpty())
            packed << shownName(directory.entries()[i].name);
    }
    if (!packed.isEmpty())
        m_log.writeDebug(QStringLiteral("Archive entries that are not the radargram's stay packed: %1")
                             .arg(packed.join(QStringLiteral(", "))));
}

bool GprxArchive::unpack(QFile &archive, const QString &archivePath, const ZipDirectory &directory,
                         const std::vector<QByteArray> &targets, const QString &folder)
{
    const std::vector<ZipDirectory::Entry> &entries = directory.entries();
    // unzip reads the very file judged, open here: its name is never a pattern to unzip (which
    // expands "[1]" in an archive name itself) and the file cannot be swapped meanwhile.
    const int archiveFd = archive.handle();
    const QStringList arguments = {QStringLiteral("-p"), QStringLiteral("/dev/fd/%1").arg(archiveFd)};
    const QString commandLine = (QStringList{m_unzip} + arguments).join(QLatin1Char(' ')) + QStringLiteral(" (%1)").arg(archivePath);
    const QString cannotUnpack = QStringLiteral("the archive cannot be unpacked");
    if (m_unzip.isEmpty() || !QFileInfo(m_unzip).isExecutable()) {
        m_log.writeError(QStringLiteral("UNZIP utility start error: %1").arg(commandLine));
        m_error = cannotUnpack;
        return false;
    }
    const int folderFd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folderFd < 0) {
        m_error = QStringLiteral("no work folder for the archive");
        return false;
    }

    QProcess process;
    process.setWorkingDirectory(folder);
    process.setProcessEnvironment(toolEnvironment());
    process.setStandardInputFile(QProcess::nullDevice());
    process.setChildProcessModifier([archiveFd] {
        // Without a terminal of its own unzip cannot ask for a password and wait for it.
        ::setsid();
        ::fcntl(archiveFd, F_SETFD, 0);
    });
    process.start(m_unzip, arguments, QIODevice::ReadOnly);
    if (!process.waitForStarted()) {
        ::close(folderFd);
        m_log.writeError(QStringLiteral("UNZIP utility start error: %1").arg(commandLine));
        m_error = cannotUnpack;
        return false;
    }

    quint64 total = 0;
    for (const ZipDirectory::Entry &entry : entries)
        total += entry.size;
    // At least a minute, and a second more for every 20 MB unpacked.
    const qint64 waitMs = qMin<qint64>(qint64(kMinimumWaitMs) + qint64(total / (20 * 1024 * 1024)) * 1000,
                                       std::numeric_limits<int>::max());
    const QDeadlineTimer deadline(waitMs);

    // The output is the entries in the order of the directory, each exactly as long as it
    // announces; an entry without a target name is read and dropped.
    size_t index = 0;
    quint64 left = 0;
    int fd = -1;
    uLong crc = 0;
    QString failure;
    auto closeEntry = [&] {
        if (fd >= 0 && ::close(fd) != 0 && failure.isEmpty())
            failure = QStringLiteral("%1 cannot be written: %2").arg(QFile::decodeName(targets[index]), qt_error_string(errno));
        fd = -1;
        if (failure.isEmpty() && crc != entries[index].crc)
            failure = QStringLiteral("entry %1 does not unpack to what the archive announces").arg(QString::fromUtf8(entries[index].name));
    };
    auto openEntry = [&] {
        left = entries[index].size;
        crc = crc32(0L, Z_NULL, 0);
        if (targets[index].isEmpty() || !failure.isEmpty())
            return;
        fd = ::openat(folderFd, targets[index].constData(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644);
        if (fd < 0)
            failure = QStringLiteral("%1 cannot be written: %2").arg(QFile::decodeName(targets[index]), qt_error_string(errno));
    };
    // Moves past the entries that are complete (empty ones at once).
    auto settle = [&] {
        while (index < entries.size() && left == 0) {
            closeEntry();
            if (++index < entries.size())
                openEntry();
        }
    };
    if (!entries.empty())
        openEntry();
    settle();

    bool excess = false;
    bool timedOut = false;
    QByteArray messages;
    auto keepMessages = [&] {
        const QByteArray more = process.readAllStandardError();
        if (messages.size() < 4096)
            messages += more.left(4096 - messages.size());
    };
    for (;;) {
        keepMessages();
        if (process.bytesAvailable() == 0) {
            if (process.state() == QProcess::NotRunning)
                break;
            if (deadline.hasExpired()) {
                timedOut = true;
                break;
            }
            const int slice = int(qMin<qint64>(deadline.remainingTime(), 1000));
            QElapsedTimer waited;
            waited.start();
            // An early "no" means the output has ended: nothing more can come but the exit.
            if (!process.waitForReadyRead(slice) && waited.elapsed() < slice / 2)
                process.waitForFinished(int(qMax<qint64>(deadline.remainingTime(), 1)));
            continue;
        }
        const QByteArray chunk = process.read(qint64(1) << 20);
        const char *data = chunk.constData();
        qint64 rest = chunk.size();
        while (rest > 0) {
            if (index >= entries.size()) {
                excess = true;
                break;
            }
            const qint64 part = qint64(qMin<quint64>(quint64(rest), left));
            if (failure.isEmpty()) {
                crc = crc32(crc, reinterpret_cast<const Bytef *>(data), uInt(part));
                if (fd >= 0 && !writeAll(fd, data, part))
                    failure = QStringLiteral("%1 cannot be written: %2").arg(QFile::decodeName(targets[index]), qt_error_string(errno));
            }
            data += part;
            rest -= part;
            left -= quint64(part);
            settle();
        }
        if (excess)
            break;
    }
    if (excess || timedOut) {
        process.kill();
        process.waitForFinished(5000);
    } else {
        process.waitForFinished(int(qMax<qint64>(deadline.remainingTime(), 1000)));
    }
    keepMessages();
    if (fd >= 0)
        ::close(fd);
    ::close(folderFd);

    bool unpacked = false;
    if (timedOut) {
        m_log.writeError(QStringLiteral("UNZIP utility has not finished in %1 s: %2").arg(waitMs / 1000).arg(commandLine));
        m_error = cannotUnpack;
    } else if (excess) {
        m_log.writeError(QStringLiteral("UNZIP utility gives more than the %1 bytes announced: %2").arg(total).arg(commandLine));
        m_error = QStringLiteral("the archive unpacks to more than its directory announces");
    } else if (process.exitStatus() != QProcess::NormalExit || process.exitCode() > 1) {
        m_log.writeError(QStringLiteral("UNZIP utility error (exit code %1): %2").arg(process.exitCode()).arg(commandLine));
        if (!messages.trimmed().isEmpty())
            m_log.writeError(QString::fromLocal8Bit(messages.trimmed()));
        m_error = failure.isEmpty() ? cannotUnpack : failure;
    } else if (!failure.isEmpty()) {
        m_error = failure;
    } else if (index < entries.size()) {
        m_error = QStringLiteral("the archive unpacks to less than its directory announces");
    } else {
        unpacked = true;
    }
    if (!unpacked)
        m_log.writeError(QStringLiteral("GPRX archive not unpacked: %1 (%2)").arg(archivePath, m_error));
    return unpacked;
}

QString GprxArchive::extract(const QString &archivePath)
{
    m_error.clear();
    m_log.writeDebug(QStringLiteral("Try to extract GPRX file: %1").arg(archivePath));
    QFile archive;
    ZipDirectory directory;
    QString reason;
    if (!openArchive(archive, archivePath, &reason) || !directory.read(archive, kMaxEntries)) {
        if (reason.isEmpty())
            reason = directory.errorString();
        m_error = reason;
        m_log.writeError(QStringLiteral("GPRX archive refused: %1 (%2)").arg(archivePath, reason));
        return QString();
    }
    m_log.writeDebug(QStringLiteral("Try to find gpr2 file in archive: %1").arg(archivePath));
    const Selection selection = select(directory, QString());
    if (!checkEntries(directory, selection.targets, archivePath))
        return QString();
    logSelection(directory, selection);
    m_log.writeDebug(QStringLiteral("%1 files found").arg(selection.radargrams));
    if (selection.radargram.isEmpty()) {
        if (!selection.notUtf8.isEmpty())
            m_error = QStringLiteral("the archive holds no radargram whose name is UTF-8");
        else if (selection.inFolder)
            m_error = QStringLiteral("the archive holds no radargram outside its folders");
        else
            m_error = QStringLiteral("the archive holds no radargram");
        return QString();
    }
    if (baseName(archivePath).isEmpty()) {
        m_log.writeError(QStringLiteral("Archive name gives no work folder: %1").arg(archivePath));
        m_error = QStringLiteral("no work folder for the archive");
        return QString();
    }
    // A folder of its own every time: what a program opened from an earlier unpacking of the
    // same archive stays as it is until that program lets it go.
    const QString folder = makeWorkFolder();
    if (folder.isEmpty()) {
        m_error = QStringLiteral("no work folder for the archive");
        return QString();
    }
    const QString found = QDir(folder).absoluteFilePath(selection.radargram);
    // Whatever a failed unpacking wrote goes at once.
    if (!unpack(archive, archivePath, directory, selection.targets, folder) || !PlainFile::isRegular(found)) {
        if (m_error.isEmpty())
            m_error = QStringLiteral("the archive holds no radargram");
        release(folder);
        return QString();
    }
    const QString key = archiveKey(archivePath);
    for (Folder &held : m_folders)
        held.archive = held.path == folder ? key : held.archive == key ? QString() : held.archive;
    if (Folder *held = folderAt(folder)) {
        held->fromArchive = true;
        held->seen = FileStamp::ofDescriptor(archive.handle());
        held->radargram = selection.radargram;
        held->entries = entriesOf(directory, selection.targets);
        held->files = stampsOf(folder, held->entries.keys());
    }
    return found;
}

bool GprxArchive::update(const QString &archivePath, const QString &workFolder, const QStringList &own, const FileStamp &expected,
                         Update *update)
{
    m_error.clear();
    *update = Update();
    // A folder that holds nothing of any archive yet (a Save as into a new one) is the caller's.
    Folder *held = folderAt(workFolder);
    if (!held || !held->fromArchive)
        return true;
    QFile archive;
    QString reason;
    const bool opened = openArchive(archive, archivePath, &reason);
    const FileStamp now = opened ? FileStamp::ofDescriptor(archive.handle()) : FileStamp::of(archivePath);
    // Not what the user saw or chose to overwrite: the save starts again and asks.
    if (now != expected) {
        update->changedMeanwhile = true;
        return true;
    }
    if (now == held->seen)
        return true;
    // Nothing is there, or nothing that can be unpacked: the folder's files go into it as they are.
    const auto nothingToTake = [&](const QString &why) {
        m_log.writeError(QStringLiteral("Nothing is taken from %1 (%2): what this program holds replaces it").arg(archivePath, why));
        m_error.clear();
        held->seen = now;
        held->entries.clear();
        held->files.clear();
        return true;
    };
    if (!opened)
        return nothingToTake(reason);
    ZipDirectory directory;
    if (!directory.read(archive, kMaxEntries))
        return nothingToTake(directory.errorString());
    Selection selection = select(directory, held->radargram);
    std::vector<QByteArray> &targets = selection.targets;
    if (!checkEntries(directory, targets, archivePath))
        return nothingToTake(m_error);
    const Entries entries = entriesOf(directory, targets);
    for (QByteArray &target : targets) {
        const QString name = QFile::decodeName(target);
        if (target.isEmpty())
            continue;
        const bool unchanged = held->entries.contains(name) && held->entries.value(name) == entries.value(name);
        if (own.contains(name)) {
            if (!unchanged && !update->ownChanged.contains(name))
                update->ownChanged << name;
            target.clear();
        } else if (unchanged) {
            target.clear();
        } else if (!update->taken.contains(name)) {
            update->taken << name;
        }
    }
    for (auto it = held->entries.cbegin(); it != held->entries.cend(); ++it) {
        if (entries.contains(it.key()) || own.contains(it.key()))
            continue;
        if (PlainFile::exists(workFolder + QLatin1Char('/') + it.key()) && !removeEntry(workFolder, it.key())) {
            m_error = QStringLiteral("%1 cannot be deleted: %2").arg(it.key(), qt_error_string(errno));
            m_log.writeError(QStringLiteral("Cannot delete file: %1").arg(workFolder + QLatin1Char('/') + it.key()));
            return false;
        }
        update->removed << it.key();
    }
    if (!update->taken.isEmpty() && !unpack(archive, archivePath, directory, targets, workFolder))
        return false;
    // The folder now holds the archive as it is, but for the caller's own files.
    for (auto it = entries.cbegin(); it != entries.cend(); ++it) {
        if (!own.contains(it.key()))
            held->entries.insert(it.key(), it.value());
    }
    held->files.insert(stampsOf(workFolder, update->taken));
    for (const QString &name : std::as_const(update->removed)) {
        held->entries.remove(name);
        held->files.remove(name);
    }
    // A file of the caller's own that another program changed is the caller's to write: until it
    // has packed it, the archive is looked at again.
    if (update->ownChanged.isEmpty())
        held->seen = now;
    return true;
}

QMap<QString, FileStamp> GprxArchive::stampsOf(const QString &folder, const QStringList &files)
{
    QMap<QString, FileStamp> stamps;
    for (const QString &file : files) {
        const QString path = folder + QLatin1Char('/') + file;
        if (PlainFile::isRegular(path))
            stamps.insert(file, FileStamp::of(path));
    }
    return stamps;
}

bool GprxArchive::readForKeeping(const QString &path, QFile &archive, ZipDirectory &directory)
{
    QString reason;
    // Every entry is kept, however many: they are copied, never unpacked.
    if (openArchive(archive, path, &reason) && directory.read(archive)) {
        const auto shared = std::find_if(directory.entries().cbegin(), directory.entries().cend(),
                                         [](const ZipDirectory::Entry &entry) {
                                             return entry.dataOffset + entry.compressedSize > entry.recordEnd;
                                         });
        if (shared == directory.entries().cend())
            return true;
        reason = QStringLiteral("entry %1 shares its bytes with another").arg(shownName(shared->name));
    } else if (reason.isEmpty()) {
        reason = directory.errorString();
    }
    m_log.writeError(QStringLiteral("Nothing is kept from %1 (%2): what this program holds replaces it").arg(path, reason));
    archive.close();
    return false;
}

bool GprxArchive::packFiles(const QString &workFolder, const QString &packedName, const QStringList &files,
                            const QMap<QString, FileStamp> &stamps, QFile &packed, ZipDirectory &directory)
{
    const QString path = workFolder + QLatin1Char('/') + packedName;
    // No name is a pattern to zip ("-nw"): "[1]" in a radargram's name stays as it is.
    QStringList arguments = {QStringLiteral("-0"), QStringLiteral("-q"), QStringLiteral("-nw"), asOperand(packedName)};
    qint64 total = 0;
    for (const QString &file : files) {
        arguments << asOperand(file);
        total += stamps.value(file).size();
    }
    if (!run(m_zip, arguments, workFolder, total, QStringLiteral("ZIP"))) {
        // zip writes its archive into the work folder: what it lacks there is room. Its own
        // words tell it best, as the room it took is free again once it has given up; zip
        // leaves messages untranslated, and the system's reason may come in the user's language.
        const QStorageInfo storage(workFolder);
        m_workFolderFull = (storage.isValid() && storage.bytesAvailable() < total)
                           || m_error.contains(QLatin1String("No space left on device"))
                           || m_error.contains(qt_error_string(ENOSPC));
        return false;
    }
    m_log.writeDebug(QStringLiteral("ZIP utility finished"));
    if (!PlainFile::openForReading(packed, path)) {
        m_log.writeError(QStringLiteral("Cannot find packed file: %1").arg(path));
        m_error = QStringLiteral("%1 has not made %2").arg(m_zip, QDir::toNativeSeparators(path));
        return false;
    }
    // Exactly the files given, each once.
    QString why;
    if (!directory.read(packed)) {
        why = directory.errorString();
    } else {
        QStringList names;
        for (const ZipDirectory::Entry &entry : directory.entries())
            names << QFile::decodeName(entry.name);
        names.sort();
        if (names != files)
            why = QStringLiteral("it holds %1 in place of %2")
                      .arg(names.join(QStringLiteral(", ")), files.join(QStringLiteral(", ")));
    }
    if (why.isEmpty())
        return true;
    m_log.writeError(QStringLiteral("Packed file cannot be read back: %1 (%2)").arg(path, why));
    m_error = QStringLiteral("%1 has not packed the files: %2").arg(m_zip, why);
    return false;
}

QString GprxArchive::Packing::summary() const
{
    const auto list = [](const QStringList &names) {
        return names.isEmpty() ? QStringLiteral("none") : names.join(QStringLiteral(", "));
    };
    return QStringLiteral("written by this save: %1; kept as the archive held them: %2%3")
        .arg(list(written), list(kept), left.isEmpty() ? QString() : QStringLiteral("; left out: %1").arg(list(left)));
}

bool GprxArchive::create(const QString &workFolder, const QString &archivePath, const ReplacingFile::Check &beforeRename,
                         FileStamp *committed)
{
    m_error.clear();
    m_workFolderFull = false;
    m_log.writeDebug(QStringLiteral("Try to create GPRX file: %1 (dir: %2)").arg(archivePath, workFolder));
    const QString fileName = archivePath.section(QLatin1Char('/'), -1);
    const QString packed = workFolder + QLatin1Char('/') + fileName;
    if (fileName.isEmpty()) {
        m_log.writeError(QStringLiteral("Cannot find packed file: %1").arg(packed));
        m_error = QStringLiteral("%1 names no file").arg(QDir::toNativeSeparators(archivePath));
        return false;
    }
    // A packed copy left by an earlier failed save must not be packed into the new archive.
    if (PlainFile::exists(packed) && !removeEntry(workFolder, fileName)) {
        m_error = QStringLiteral("%1 cannot be deleted: %2").arg(QDir::toNativeSeparators(packed), qt_error_string(errno));
        m_log.writeError(QStringLiteral("Cannot delete file: %1").arg(packed));
        return false;
    }

    // The archive this folder came from keeps every entry this save does not write or remove.
    Folder *held = folderAt(workFolder);
    const bool fromArchive = held && held->fromArchive && held->archive == archiveKey(archivePath);
    QFile source;
    ZipDirectory sourceDirectory;
    const bool keeping = fromArchive && readForKeeping(archivePath, source, sourceDirectory);
    const std::vector<ZipDirectory::Entry> &sourceEntries = sourceDirectory.entries();
    QHash<QByteArray, size_t> lastOf; // the entry used of each name
    for (size_t i = 0; keeping && i < sourceEntries.size(); ++i)
        lastOf.insert(sourceEntries[i].name, i);

    // What this save wrote: the folder's files that are new or changed since the archive and
    // the folder last agreed on them (a file it did not change stays as the archive holds it now,
    // or out of it, as another program left it); what it removed: the files the folder held then
    // and no longer does.
    QStringList files = plainFiles(workFolder);
    files.removeOne(fileName);
    files.sort();
    const QMap<QString, FileStamp> stamps = stampsOf(workFolder, files);
    QStringList written;
    for (const QString &file : std::as_const(files)) {
        if (!keeping || !held->files.contains(file) || held->files.value(file) != stamps.value(file))
            written << file;
    }
    std::vector<bool> removed(sourceEntries.size(), false);
    Packing packing;
    const QMap<QString, FileStamp> before = keeping ? held->files : QMap<QString, FileStamp>();
    for (auto it = before.cbegin(); it != before.cend(); ++it) {
        const auto entry = lastOf.constFind(QFile::encodeName(it.key()));
        if (!stamps.contains(it.key()) && entry != lastOf.cend()) {
            removed[entry.value()] = true;
            packing.left << it.key();
        }
    }

    // zip packs what this save wrote; its archive is the new one's source of those entries.
    QFile packedFile;
    ZipDirectory packedDirectory;
    if (!written.isEmpty() && !packFiles(workFolder, fileName, written, stamps, packedFile, packedDirectory))
        return false;
    QHash<QByteArray, size_t> packedOf;
    for (size_t i = 0; i < packedDirectory.entries().size(); ++i)
        packedOf.insert(packedDirectory.entries()[i].name, i);

    // The old archive stays in place until the new one is complete beside it. An archive marked
    // read-only keeps that mark for everyone: a replacement by rename would drop it even where the
    // system lets us (root).
    const QFileInfo target(archivePath);
    constexpr QFileDevice::Permissions kAnyWrite = QFileDevice::WriteOwner | QFileDevice::WriteGroup | QFileDevice::WriteOther;
    if (target.exists() && (!target.isWritable() || !(target.permissions() & kAnyWrite))) {
        m_log.writeError(QStringLiteral("Cannot delete file: %1").arg(archivePath));
        m_error = QStringLiteral("%1 is read-only").arg(QDir::toNativeSeparators(archivePath));
        return false;
    }

    // The new archive: the entries in place in their order, each this save wrote in place of
    // the one it replaces, then the new ones.
    const QString copied = written.isEmpty() ? archivePath : packed;
    const auto cannotWrite = [&](const QString &reason) {
        m_log.writeError(QStringLiteral("Cannot copy file: %1->%2").arg(copied, archivePath));
        m_log.writeError(reason);
        m_error = QStringLiteral("%1 cannot be written: %2").arg(QDir::toNativeSeparators(archivePath), reason);
        return false;
    };
    ReplacingFile out(archivePath, ReplacingFile::Links::Follow);
    if (!out.open())
        return cannotWrite(out.errorString());
    ZipComposer composer(out.file());
    std::vector<const ZipDirectory::Entry *> expected;
    std::vector<bool> placed(packedDirectory.entries().size(), false);
    bool composed = true;
    const auto add = [&](QFile &from, const ZipDirectory::Entry &entry) {
        composed = composed && composer.add(from, entry);
        expected.push_back(&entry);
    };
    for (size_t i = 0; i < sourceEntries.size(); ++i) {
        const ZipDirectory::Entry &entry = sourceEntries[i];
        const auto fromZip = packedOf.constFind(entry.name);
        if (removed[i])
            continue;
        if (fromZip != packedOf.cend() && lastOf.value(entry.name) == i) {
            placed[fromZip.value()] = true;
            add(packedFile, packedDirectory.entries()[fromZip.value()]);
        } else {
            add(source, entry);
            packing.kept << shownName(entry.name);
        }
    }
    for (size_t i = 0; i < packedDirectory.entries().size(); ++i) {
        if (!placed[i])
            add(packedFile, packedDirectory.entries()[i]);
    }
    composed = composed && composer.finish(keeping ? sourceDirectory.comment() : QByteArray());
    if (!composed) {
        if (composer.writeFailed())
            return cannotWrite(composer.errorString());
        m_log.writeError(QStringLiteral("Cannot copy file: %1->%2").arg(copied, archivePath));
        m_error = composer.errorString();
        m_log.writeError(m_error);
        return false;
    }
    // Read back as unzip reads it: every entry where it was put, with its name, method, sizes
    // and checksum.
    ZipDirectory result;
    bool readBack = result.read(out.file()) && result.entries().size() == expected.size();
    for (size_t i = 0; readBack && i < expected.size(); ++i) {
        const ZipDirectory::Entry &is = result.entries()[i];
        const ZipDirectory::Entry &was = *expected[i];
        readBack = is.name == was.name && is.method == was.method && is.crc == was.crc && is.size == was.size
                   && is.compressedSize == was.compressedSize
                   && is.recordEnd - is.localHeaderOffset == was.recordEnd - was.localHeaderOffset;
    }
    if (!readBack) {
        const QString why = result.errorString().isEmpty() ? QStringLiteral("its entries differ from those written")
                                                           : result.errorString();
        m_log.writeError(QStringLiteral("Packed file cannot be read back: %1 (%2)").arg(out.file().fileName(), why));
        m_error = QStringLiteral("%1 cannot be written: the new archive does not read back (%2)")
                      .arg(QDir::toNativeSeparators(archivePath), why);
        return false;
    }
    // The entries kept come from the archive that is replaced, and from no other.
    const auto check = [&](const QFile &temporary, QString *reason) {
        if (keeping && FileStamp::of(archivePath) != FileStamp::ofDescriptor(source.handle())) {
            *reason = QStringLiteral("%1 was changed by another program while it was being saved").arg(archivePath);
            return false;
        }
        return !beforeRename || beforeRename(temporary, reason);
    };
    if (!out.commit(check))
        return cannotWrite(out.errorString());
    const FileStamp stamp = out.committedStamp();
    if (committed)
        *committed = stamp;
    m_log.writeDebug(QStringLiteral("File has been copied: %1->%2").arg(copied, archivePath));

    for (const QString &file : std::as_const(written))
        packing.written << shownName(QFile::encodeName(file));
    packing.kept.sort();
    packing.left.sort();
    m_packing = packing;
    if (held) {
        held->fromArchive = true;
        held->seen = stamp;
        for (const QString &file : std::as_const(files)) {
            if (held->radargram.isEmpty() && file.endsWith(QLatin1String(".gpr2")))
                held->radargram = file;
        }
        // The folder and the archive now agree on every file of the folder.
        held->entries = entriesOf(result, select(result, held->radargram).targets);
        held->files = stamps;
    }
    if (!written.isEmpty() && !QFile::remove(packed)) {
        m_log.writeError(QStringLiteral("Cannot delete file: %1").arg(packed));
        m_error = QStringLiteral("%1 cannot be deleted").arg(QDir::toNativeSeparators(packed));
        return false;
    }
    if (!written.isEmpty())
        m_log.writeDebug(QStringLiteral("File has been deleted: %1").arg(packed));
    return true;
}
