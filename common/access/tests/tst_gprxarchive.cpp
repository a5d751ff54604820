// .gprx archives with the real Info-ZIP programs, inside a private work root under a temporary
// TMPDIR: unpacking, packing (checked by Python's zipfile), clean-up of stale work folders and
// the refusal of names and roots that are not safe.
#include "gprxarchive.h"
#include "privateworkroot.h"
#include "zipcomposer.h"
#include "zipdirectory.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QStorageInfo>
#include <QTemporaryDir>
#include <QtEndian>
#include <QtTest>

#include "limitedchild.h"
#include "testhelpers.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>

#include <zlib.h>
#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

namespace {

bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Whether anything is at `folder`/`name`, the name given as the bytes the file system holds (a
// name that is not UTF-8 is out of QDir's sight).
bool existsByBytes(const QString &folder, const QByteArray &name)
{
    struct stat st {};
    return ::lstat((QFile::encodeName(folder) + '/' + name).constData(), &st) == 0;
}

// ZIP records written byte by byte, for archives no zip tool would make.
struct RawEntry
{
    QByteArray name;
    quint16 method = 0;
    QByteArray packed; // the bytes as the archive holds them
    quint32 crc = 0;
    quint32 size = 0;
};

RawEntry storedEntry(const QByteArray &name, const QByteArray &data)
{
    return {name, 0, data, quint32(crc32(0, reinterpret_cast<const Bytef *>(data.constData()), uInt(data.size()))),
            quint32(data.size())};
}

RawEntry deflatedEntry(const QByteArray &name, const QByteArray &data)
{
    RawEntry entry = storedEntry(name, data);
    entry.method = 8;
    entry.packed = qCompress(data).mid(4 + 2).chopped(4); // the raw stream inside Qt's length and zlib's frame
    return entry;
}

template <typename T>
QByteArray le(T value)
{
    QByteArray bytes(sizeof(T), '\0');
    qToLittleEndian<T>(value, bytes.data());
    return bytes;
}

QByteArray localRecord(const RawEntry &e)
{
    return le<quint32>(0x04034b50) + le<quint16>(20) + le<quint16>(0) + le<quint16>(e.method) + le<quint32>(0)
           + le<quint32>(e.crc) + le<quint32>(quint32(e.packed.size())) + le<quint32>(e.size)
           + le<quint16>(quint16(e.name.size())) + le<quint16>(0) + e.name + e.packed;
}

QByteArray centralRecord(const RawEntry &e, quint32 localOffset, const QByteArray &comment = QByteArray())
{
    return le<quint32>(0x02014b50) + le<quint16>(0x031E) + le<quint16>(20) + le<quint16>(0) + le<quint16>(e.method)
           + le<quint32>(0) + le<quint32>(e.crc) + le<quint32>(quint32(e.packed.size())) + le<quint32>(e.size)
           + le<quint16>(quint16(e.name.size())) + le<quint16>(0) + le<quint16>(quint16(comment.size()))
           + le<quint16>(0) + le<quint16>(0) + le<quint32>(0100644u << 16) + le<quint32>(localOffset) + e.name + comment;
}

QByteArray endRecord(quint16 entries, qint64 directorySize, qint64 directoryOffset, quint16 commentLength = 0)
{
    return le<quint32>(0x06054b50) + le<quint16>(0) + le<quint16>(0) + le<quint16>(entries) + le<quint16>(entries)
           + le<quint32>(quint32(directorySize)) + le<quint32>(quint32(directoryOffset)) + le<quint16>(commentLength);
}

QByteArray end64Record(quint64 entries, qint64 directorySize, qint64 directoryOffset)
{
    return le<quint32>(0x06064b50) + le<quint64>(44) + le<quint16>(45) + le<quint16>(45) + le<quint32>(0) + le<quint32>(0)
           + le<quint64>(entries) + le<quint64>(entries) + le<quint64>(quint64(directorySize))
           + le<quint64>(quint64(directoryOffset));
}

QByteArray end64Locator(qint64 end64Offset, quint32 disks)
{
    return le<quint32>(0x07064b50) + le<quint32>(0) + le<quint64>(quint64(end64Offset)) + le<quint32>(disks);
}

// Archives the check used to pass as one stored radargram while unzip unpacked deflated entries
// the check never saw: `hidden` copies of 1 MiB of zeros.
QByteArray decoyAndHidden(const QString &way)
{
    const RawEntry decoy = storedEntry("x.gpr2", QByteArray(200, 'x'));
    const RawEntry hidden = deflatedEntry("hidden.gps", QByteArray(1 << 20, '\0'));
    QByteArray bytes = localRecord(decoy);
    const qint64 hiddenOffset = bytes.size();
    bytes += localRecord(hidden);
    const qint64 decoyDirectory = bytes.size();
    const QByteArray decoyOnly = centralRecord(decoy, 0);
    if (way == QLatin1String("comment past the end")) {
        // A sound end record for the decoy, then the real one whose comment runs past the file.
        bytes += decoyOnly + endRecord(1, decoyOnly.size(), decoyDirectory);
        const qint64 offset = bytes.size();
        QByteArray all = centralRecord(decoy, 0);
        for (int i = 0; i < 4; ++i)
            all += centralRecord(hidden, quint32(hiddenOffset));
        return bytes + all + endRecord(5, all.size(), offset, 0xFFFF);
    }
    if (way == QLatin1String("count wrapped")) {
        // 65,537 entries; the end record says 1.
        QByteArray all = decoyOnly;
        for (int i = 0; i < 65536; ++i)
            all += centralRecord(hidden, quint32(hiddenOffset));
        return bytes + all + endRecord(1, all.size(), decoyDirectory);
    }
    if (way == QLatin1String("gap before the end record")) {
        // unzip takes the gap for bytes before the archive and reads the directory after it,
        // every offset moved by the gap.
        const QByteArray moved = centralRecord(hidden, quint32(hiddenOffset - decoyOnly.size()));
        return bytes + decoyOnly + moved + endRecord(1, moved.size(), decoyDirectory);
    }
    // ZIP64 records naming the decoy's directory, unzip's own directory before the end record;
    // the ZIP64 records hide in the last entry's comment there.
    const bool twoDisks = way == QLatin1String("ZIP64 locator of two disks");
    bytes += decoyOnly;
    const qint64 offset = bytes.size();
    QByteArray all = centralRecord(decoy, 0) + centralRecord(hidden, quint32(hiddenOffset), QByteArray(76, '\0'));
    const qint64 end64Offset = offset + all.size() - 76;
    all.replace(all.size() - 76, 76, end64Record(1, decoyOnly.size(), decoyDirectory) + end64Locator(end64Offset, twoDisks ? 2 : 1));
    return bytes + all + endRecord(2, all.size(), offset);
}

// A stored archive of `count` entries of `size` bytes each (the radargram "e0.gpr2", then its
// voice notes "e0_<n>.wav"), with ZIP64 end records when the count needs them, as zip writes them.
QByteArray manyEntries(int count, int size)
{
    QByteArray bytes;
    QByteArray directory;
    bytes.reserve(qsizetype(count) * (48 + size));
    directory.reserve(qsizetype(count) * 60);
    for (int n = 0; n < count; ++n) {
        const RawEntry entry = storedEntry((n == 0 ? QByteArray("e0.gpr2") : "e0_" + QByteArray::number(n) + ".wav"),
                                           QByteArray(size, 'x'));
        directory += centralRecord(entry, quint32(bytes.size()));
        bytes += localRecord(entry);
    }
    const qint64 offset = bytes.size();
    bytes += directory;
    if (count <= 0xFFFF)
        return bytes + endRecord(quint16(count), directory.size(), offset);
    const qint64 end64Offset = bytes.size();
    return bytes + end64Record(quint64(count), directory.size(), offset) + end64Locator(end64Offset, 1)
           + endRecord(0xFFFF, directory.size(), offset);
}

// The names the real unzip sees in an archive (its own listing).
QByteArray unzipListing(const QString &archivePath)
{
    QProcess unzip;
    unzip.start(QStringLiteral("unzip"), {QStringLiteral("-Z1"), archivePath});
    unzip.waitForFinished(120000);
    return unzip.readAllStandardOutput();
}

// An archive of the raw entries, in their order.
QByteArray archiveOf(const QList<RawEntry> &entries)
{
    QByteArray bytes;
    QByteArray directory;
    for (const RawEntry &entry : entries) {
        directory += centralRecord(entry, quint32(bytes.size()));
        bytes += localRecord(entry);
    }
    const qint64 offset = bytes.size();
    return bytes + directory + endRecord(quint16(entries.size()), directory.size(), offset);
}

// The line zipEntryLines() gives for a stored entry.
QString storedLine(const QByteArray &name, const QByteArray &data)
{
    return QStringLiteral("%1 0 %2 %3")
        .arg(QString::fromLatin1(name.toHex()),
             QStringLiteral("%1").arg(crc32(0, reinterpret_cast<const Bytef *>(data.constData()), uInt(data.size())), 8, 16,
                                      QLatin1Char('0')),
             QString::fromLatin1(QCryptographicHash::hash(data, QCryptographicHash::Sha256).toHex()));
}

// The index of the last line of `listing` for the entry named `name`, -1 when there is none.
qsizetype lastLineOf(const QStringList &listing, const QByteArray &name)
{
    const QString prefix = QString::fromLatin1(name.toHex()) + QLatin1Char(' ');
    for (qsizetype i = listing.size() - 1; i >= 0; --i) {
        if (listing[i].startsWith(prefix))
            return i;
    }
    return -1;
}

void setModified(const QString &path, int daysAgo)
{
    const time_t t = time(nullptr) - time_t(daysAgo) * 86400;
    struct timeval tv[2] = {{t, 0}, {t, 0}};
    utimes(QFile::encodeName(path).constData(), tv);
}

} // namespace

class TestGprxArchive : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void workRootIsPrivate();
    void takenRootNameIsPassedBy_data();
    void takenRootNameIsPassedBy();
    void baseNames_data();
    void baseNames();
    void extractFindsAnyRadargram();
    void extractWithoutRadargram();
    void extractDamagedArchive();
    void hostileArchivesRefusedAtOnce_data();
    void hostileArchivesRefusedAtOnce();
    void unpackingWritesNoMoreThanTheArchiveHolds_data();
    void unpackingWritesNoMoreThanTheArchiveHolds();
    void compressedArchivesOpen_data();
    void compressedArchivesOpen();
    void archiveNameIsNoPattern();
    void unzipOptionsFromTheEnvironmentIgnored();
    void unpackingBoundedByFreeSpace();
    void zip64ArchiveUnpacks();
    void extractTwiceGivesEachItsFolder();
    void extractKeepsOnlyPlainFiles();
    void extractDropsNamesThatAreNotUtf8_data();
    void extractDropsNamesThatAreNotUtf8();
    void createAndReadBack();
    void createKeepsOldArchiveOnFailure();
    void createWithoutZipProgram();
    void createWithFailingZipProgram();
    void zipOutOfRoomIsTheWorkFolderFull();
    void createOverReadOnlyArchive();
    void staleFoldersRemovedAtStart();
    void workFoldersOfEndedProgramsRemovedAtStart();
    void entryCountBounded_data();
    void entryCountBounded();
    void archiveThroughALinkOpens();
    void updateTakesWhatAnotherProgramSaved_data();
    void updateTakesWhatAnotherProgramSaved();
    void packingKeepsWhatItDoesNotWrite_data();
    void packingKeepsWhatItDoesNotWrite();
    void zip64RecordsBeyondFourGigabytes_data();
    void zip64RecordsBeyondFourGigabytes();

private:
    QString root() const { return PrivateWorkRoot::location(); }
    // The archives' work folders in the work root.
    QStringList workFolders() const
    {
        return QDir(root()).entryList({QStringLiteral("gprx-*")}, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    }
    QString baseTemp;
    std::unique_ptr<QTemporaryDir> tmp;
    std::unique_ptr<QTemporaryDir> data;
};

void TestGprxArchive::initTestCase()
{
    baseTemp = QDir::tempPath();
    QVERIFY(!QStandardPaths::findExecutable(QStringLiteral("zip")).isEmpty());
    QVERIFY(!QStandardPaths::findExecutable(QStringLiteral("unzip")).isEmpty());
}

void TestGprxArchive::init()
{
    tmp.reset();
    data.reset();
    tmp = std::make_unique<QTemporaryDir>(baseTemp + QStringLiteral("/tmpdir-XXXXXX"));
    data = std::make_unique<QTemporaryDir>(baseTemp + QStringLiteral("/data-XXXXXX"));
    QVERIFY(tmp->isValid() && data->isValid());
    qputenv("TMPDIR", QFile::encodeName(tmp->path()));
}

void TestGprxArchive::workRootIsPrivate()
{
    QCOMPARE(QFileInfo(root()).dir().absolutePath(), QDir(tmp->path()).absolutePath());
    QVERIFY(!QFileInfo::exists(root()));
    QCOMPARE(PrivateWorkRoot::path(), root());
    struct stat st {};
    QCOMPARE(stat(QFile::encodeName(root()).constData(), &st), 0);
    QCOMPARE(st.st_mode & 07777, mode_t(0700));
    // A wider mode of our own folder is narrowed again.
    chmod(QFile::encodeName(root()).constData(), 0777);
    QCOMPARE(PrivateWorkRoot::path(), root());
    QCOMPARE(stat(QFile::encodeName(root()).constData(), &st), 0);
    QCOMPARE(st.st_mode & 07777, mode_t(0700));
}

void TestGprxArchive::takenRootNameIsPassedBy_data()
{
    QTest::addColumn<QString>("taken"); // what another user put at the root's name first
    QTest::addColumn<QString>("why");
    QTest::newRow("file") << QStringLiteral("file") << QStringLiteral("it is not a folder");
    QTest::newRow("link to a folder") << QStringLiteral("link") << QStringLiteral("it is a symbolic link");
    QTest::newRow("folder of another user") << QStringLiteral("foreign")
                                            << QStringLiteral("it belongs to another user (uid 65534)");
    QTest::newRow("folder of another user, open to all") << QStringLiteral("foreign, open")
                                                         << QStringLiteral("it belongs to another user (uid 65534)");
}

void TestGprxArchive::takenRootNameIsPassedBy()
{
    // Whoever makes "Trakmore-<uid>" in the shared temporary folder first cannot lock the user
    // out of the archives: they unpack in a private folder of our own making beside the name,
    // which the log names, and the name and what it leads to are left alone.
    QFETCH(QString, taken);
    QFETCH(QString, why);
    const QString named = tmp->path() + QStringLiteral("/Trakmore-%1").arg(::getuid());
    const QByteArray namedBytes = QFile::encodeName(named);
    const QString victim = data->filePath(QStringLiteral("victim"));
    QVERIFY(QDir().mkpath(victim));
    QVERIFY(writeFile(victim + QStringLiteral("/keep"), "keep"));
    if (taken == QLatin1String("file")) {
        QVERIFY(writeFile(named, "planted"));
    } else if (taken == QLatin1String("link")) {
        QVERIFY(QFile::link(victim, named));
    } else {
        QVERIFY(QDir().mkdir(named));
        QVERIFY(writeFile(named + QStringLiteral("/planted"), "planted"));
        QCOMPARE(::chmod(namedBytes.constData(), taken.contains(QLatin1String("open")) ? 0777 : 0700), 0);
        // Tests run as root in CI; an ordinary user cannot give a folder away.
        if (::chown(namedBytes.constData(), 65534, 65534) != 0)
            QSKIP(qPrintable(QStringLiteral("no folder of another user here: chown: %1").arg(qt_error_string(errno))));
    }
    struct stat planted {};
    QCOMPARE(::lstat(namedBytes.constData(), &planted), 0);

    QVERIFY(writeFile(data->filePath(QStringLiteral("line.gpr2")), "radargram"));
    QVERIFY(writeFile(data->filePath(QStringLiteral("line.gps")), "track"));
    const QString archivePath = data->filePath(QStringLiteral("line.gprx"));
    QVERIFY(makeZip(data->path(), archivePath, {QStringLiteral("line.gpr2"), QStringLiteral("line.gps")}));
    QString own;
    {
        LogRecorder lines;
        GprxArchive archive(lines.sink());
        archive.makeTempDir();
        const QString found = archive.extract(archivePath);
        QVERIFY2(!found.isEmpty(), qPrintable(lines.error.join(QLatin1Char('\n'))));
        QCOMPARE(readFile(found), QByteArray("radargram"));
        QCOMPARE(readFile(QFileInfo(found).absolutePath() + QStringLiteral("/line.gps")), QByteArray("track"));
        own = QFileInfo(QFileInfo(found).absolutePath()).absolutePath();
        QVERIFY2(own.startsWith(named + QLatin1Char('-')), qPrintable(own));
        struct stat st {};
        QCOMPARE(::lstat(QFile::encodeName(own).constData(), &st), 0);
        QVERIFY(S_ISDIR(st.st_mode));
        QCOMPARE(st.st_uid, ::getuid());
        QCOMPARE(st.st_mode & 07777, mode_t(0700));
        QCOMPARE(lines.error, QStringList{QStringLiteral("%1 is not used: %2; the work folder is %3").arg(named, why, own)});
        // Every program of the user takes that same folder.
        QCOMPARE(PrivateWorkRoot::path(), own);
        QCOMPARE(PrivateWorkRoot::location(), own);
    }
    // The program's end took its work folder with it.
    QCOMPARE(QDir(own).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot), QStringList());

    // A program killed while it worked there leaves its folder, which the next start removes.
    const QString killed = own + QStringLiteral("/gprx-kill00");
    QVERIFY(QDir().mkpath(killed));
    QVERIFY(writeFile(killed + QStringLiteral("/line.gpr2"), "x"));
    const QString holding = data->filePath(QStringLiteral("holding"));
    QProcess holder;
    holder.start(QStringLiteral("/usr/bin/python3"),
                 {QStringLiteral("-c"),
                  QStringLiteral("import fcntl, os, sys, time\n"
                                 "fd = os.open(sys.argv[1], os.O_RDONLY | os.O_DIRECTORY)\n"
                                 "fcntl.flock(fd, fcntl.LOCK_SH)\n"
                                 "open(sys.argv[2], 'w').close()\n"
                                 "time.sleep(600)\n"),
                  killed, holding});
    QVERIFY(holder.waitForStarted());
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(holding), 30000);
    holder.kill();
    QVERIFY(holder.waitForFinished(30000));
    LogRecorder next;
    GprxArchive later(next.sink());
    later.makeTempDir();
    QVERIFY2(next.debug.contains(QStringLiteral("Work folder of an ended program removed: %1").arg(killed)),
             qPrintable(next.debug.join(QLatin1Char('\n'))));
    QVERIFY(!QFileInfo::exists(killed));

    // What was at the name is as it was: nothing was made there, through it, or removed.
    struct stat after {};
    QCOMPARE(::lstat(namedBytes.constData(), &after), 0);
    QCOMPARE(after.st_ino, planted.st_ino);
    QCOMPARE(after.st_mode, planted.st_mode);
    QCOMPARE(after.st_uid, planted.st_uid);
    if (taken == QLatin1String("file"))
        QCOMPARE(readFile(named), QByteArray("planted"));
    else if (taken == QLatin1String("link"))
        QCOMPARE(QFile::symLinkTarget(named), victim);
    else
        QCOMPARE(QDir(named).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot),
                 QStringList{QStringLiteral("planted")});
    QCOMPARE(QDir(victim).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot),
             QStringList{QStringLiteral("keep")});
}

void TestGprxArchive::baseNames_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("base");
    QTest::newRow("plain") << "D:/data/P000_01.02.2020_10.11.12.gprx" << "P000_01.02.2020_10.11.12";
    QTest::newRow("suffix twice") << "/d/x.gprx.gprx" << "x";
    QTest::newRow("only dots") << "/d/...gprx" << "";
    QTest::newRow("dot") << "/d/..gprx" << "";
    QTest::newRow("empty") << "/d/.gprx" << "";
    QTest::newRow("backslash") << "/d/a\\..\\b.gprx" << "";
    QTest::newRow("no suffix") << "/d/name" << "name";
}

void TestGprxArchive::baseNames()
{
    QFETCH(QString, path);
    QFETCH(QString, base);
    QCOMPARE(GprxArchive::baseName(path), base);
}

void TestGprxArchive::extractFindsAnyRadargram()
{
    QVERIFY(writeFile(data->filePath(QStringLiteral("other.gpr2")), "radargram"));
    QVERIFY(writeFile(data->filePath(QStringLiteral("other.gps")), "track"));
    const QString archivePath = data->filePath(QStringLiteral("name \"quoted\" -x.gprx"));
    QVERIFY(makeZip(data->path(), archivePath, {QStringLiteral("other.gpr2"), QStringLiteral("other.gps")}));
    LogRecorder lines;
    GprxArchive archive(lines.sink());
    const QString found = archive.extract(archivePath);
    // A folder of the work root named for no archive; the radargram keeps its own name.
    QVERIFY2(found.startsWith(root() + QStringLiteral("/gprx-")), qPrintable(found));
    QCOMPARE(QFileInfo(found).fileName(), QStringLiteral("other.gpr2"));
    QCOMPARE(QFileInfo(found).absolutePath(), archive.workFolder(archivePath));
    QCOMPARE(readFile(found), QByteArray("radargram"));
    QVERIFY(QFileInfo::exists(QFileInfo(found).absolutePath() + QStringLiteral("/other.gps")));
    QVERIFY2(lines.error.isEmpty(), qPrintable(lines.error.join(QLatin1Char('\n'))));
    QVERIFY(lines.debug.contains(QStringLiteral("1 files found")));
}

void TestGprxArchive::extractWithoutRadargram()
{
    QVERIFY(writeFile(data->filePath(QStringLiteral("notes.txt")), "x"));
    const QString archivePath = data->filePath(QStringLiteral("empty.gprx"));
    QVERIFY(makeZip(data->path(), archivePath, {QStringLiteral("notes.txt")}));
    LogRecorder lines;
    GprxArchive archive(lines.sink());
    QVERIFY(archive.extract(archivePath).isEmpty());
    QVERIFY(lines.debug.contains(QStringLiteral("Try to find gpr2 file in archive: %1").arg(archivePath)));
    QVERIFY(lines.debug.contains(QStringLiteral("0 files found")));
    QCOMPARE(archive.errorString(), QStringLiteral("the archive holds no radargram"));
    QCOMPARE(workFolders(), QStringList());

    // A radargram in a folder is not the archive's own.
    QVERIFY(QDir(data->path()).mkdir(QStringLiteral("old")));
    QVERIFY(writeFile(data->filePath(QStringLiteral("old/x.gpr2")), "an older radargram"));
    QVERIFY(makeZip(data->path(), archivePath, {QStringLiteral("old/x.gpr2")}));
    QVERIFY(archive.extract(archivePath).isEmpty());
    QCOMPARE(archive.errorString(), QStringLiteral("the archive holds no radargram outside its folders"));
    QCOMPARE(workFolders(), QStringList());
}

void TestGprxArchive::extractDamagedArchive()
{
    // Damage the directory does not show: unzip finds it, and the failure leaves no folder.
    QVERIFY(writeFile(data->filePath(QStringLiteral("d.gpr2")), QByteArray(300, 'd')));
    const QString archivePath = data->filePath(QStringLiteral("broken.gprx"));
    QVERIFY(makeZip(data->path(), archivePath, {QStringLiteral("d.gpr2")}));
    QByteArray bytes = readFile(archivePath);
    bytes[bytes.indexOf(QByteArray(300, 'd')) + 150] = 'x'; // the stored checksum no longer holds
    QVERIFY(writeFile(archivePath, bytes));
    LogRecorder lines;
    GprxArchive archive(lines.sink());
    QVERIFY(archive.extract(archivePath).isEmpty());
    QVERIFY(!lines.error.isEmpty());
    QVERIFY2(lines.error.first().startsWith(QStringLiteral("UNZIP utility error (exit code")), qPrintable(lines.error.first()));
    QVERIFY(!archive.errorString().isEmpty());
    QCOMPARE(workFolders(), QStringList());

    // A program that cannot be started.
    archive.setTools(QStringLiteral("/nonexistent/zip"), QStringLiteral("/nonexistent/unzip"));
    lines.error.clear();
    QVERIFY(archive.extract(archivePath).isEmpty());
    QVERIFY(lines.error.first().startsWith(QStringLiteral("UNZIP utility start error: /nonexistent/unzip -p /dev/fd/")));
    QCOMPARE(workFolders(), QStringList());
}

void TestGprxArchive::hostileArchivesRefusedAtOnce_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("reason");
    // A name the real unzip lists in the archive though the check sees no such entry: the
    // archive is a way past the check for the unzip installed here.
    QTest::addColumn<QByteArray>("unzipSees");

    QTemporaryDir work;
    const QString src = work.path();
    writeFile(src + QStringLiteral("/a.gpr2"), QByteArray(3000, 'a'));
    writeFile(src + QStringLiteral("/b.gps"), QByteArray(3000, 'b'));
    const QString stored = work.filePath(QStringLiteral("stored.zip"));
    makeZip(src, stored, {QStringLiteral("a.gpr2"), QStringLiteral("b.gps")});
    const QByteArray plain = readFile(stored);
    const qsizetype central = plain.indexOf(QByteArray("PK\x01\x02", 4));
    auto patched = [&](std::initializer_list<std::pair<qsizetype, QByteArray>> changes) {
        QByteArray b = plain;
        for (const auto &[at, value] : changes)
            b.replace(at, value.size(), value);
        return b;
    };

    // The archive that unpacked to 2 GiB: one bzip2 entry announcing 2^31 bytes in ZIP64 fields.
    QTest::newRow("bzip2 entry of 2 GiB") << readFile(QStringLiteral(VX_FUZZ_CASES "/gprx/gprx-bzip2-bomb-2GiB.gprx"))
                                          << "the entries announce more than 16777216 bytes, the most an archive of 1672 bytes may unpack to"
                                          << QByteArray();
    // 40 MiB of zeros deflated to some 40 kB.
    QByteArray bomb = localRecord(deflatedEntry("bomb.gpr2", QByteArray(40 << 20, '\0')));
    const QByteArray bombDirectory = centralRecord(deflatedEntry("bomb.gpr2", QByteArray(40 << 20, '\0')), 0);
    bomb += bombDirectory + endRecord(1, bombDirectory.size(), bomb.size());
    QTest::newRow("deflate bomb") << bomb << "the entries announce more than 16777216 bytes, the most an archive of " << QByteArray();
    QTest::newRow("local header says deflated") << patched({{8, QByteArray("\x08\x00", 2)}})
                                                << "the local header of entry a.gpr2 contradicts the central directory"
                                                << QByteArray();
    QTest::newRow("method unzip cannot unpack") << patched({{8, QByteArray("\x0e\x00", 2)}, {central + 10, QByteArray("\x0e\x00", 2)}})
                                                << "entry a.gpr2 is compressed with method 14, which unzip cannot unpack"
                                                << QByteArray();
    QTest::newRow("encrypted entry") << patched({{central + 8, QByteArray("\x01\x00", 2)}}) << "is encrypted" << QByteArray();
    QTest::newRow("more announced than stored")
        << patched({{22, QByteArray("\x00\x00\x10\x00", 4)}, {central + 24, QByteArray("\x00\x00\x10\x00", 4)}})
        << "announces 1048576 bytes but stores 3000" << QByteArray();
    // A stored entry whose local header gives it more bytes than the directory: unzip unpacks by
    // the local header.
    QTest::newRow("local header longer than the directory")
        << readFile(QStringLiteral(VX_FUZZ_CASES "/gprx/write-error-prompt.gprx"))
        << "the local header of entry a.gps contradicts the central directory" << QByteArray();
    QTest::newRow("not a ZIP archive") << QByteArray("PK\x03\x04 this is not really a ZIP archive") << "not a ZIP archive"
                                       << QByteArray();

    // Nine directory entries that all name the one stored file: more together than the archive.
    QByteArray overlap = plain.left(central);
    const qsizetype firstEntry = plain.indexOf(QByteArray("PK\x01\x02", 4));
    const qsizetype secondEntry = plain.indexOf(QByteArray("PK\x01\x02", 4), firstEntry + 4);
    const QByteArray entry = plain.mid(firstEntry, secondEntry - firstEntry);
    for (int i = 0; i < 9; ++i)
        overlap += entry;
    QByteArray end = plain.mid(plain.indexOf(QByteArray("PK\x05\x06", 4)));
    qToLittleEndian<quint16>(9, end.data() + 8);
    qToLittleEndian<quint16>(9, end.data() + 10);
    qToLittleEndian<quint32>(quint32(9 * entry.size()), end.data() + 12);
    QTest::newRow("entries sharing their data") << overlap + end << "more bytes than the archive holds" << QByteArray();
    // Two names for one deflated entry, together fewer bytes than the archive.
    const RawEntry shared = deflatedEntry("shared.gpr2", QByteArray(1 << 16, '\0'));
    QByteArray twice = localRecord(shared);
    const QByteArray twoNames = centralRecord(shared, 0) + centralRecord(shared, 0);
    twice += twoNames + endRecord(2, twoNames.size(), twice.size());
    QTest::newRow("deflated entries sharing their data") << twice << "share their bytes" << QByteArray();

    // Ways past the directory the check judges, into one unzip reads.
    QTest::newRow("end record comment past the end of the file")
        << decoyAndHidden(QStringLiteral("comment past the end"))
        << "the comment of the end of central directory runs past the end of the file" << QByteArray("hidden.gps");
    QTest::newRow("entry count wrapped at 65,536") << decoyAndHidden(QStringLiteral("count wrapped"))
                                                   << "the central directory holds more than the 1 entries announced"
                                                   << QByteArray("hidden.gps");
    QTest::newRow("ZIP64 locator of two disks") << decoyAndHidden(QStringLiteral("ZIP64 locator of two disks"))
                                                << "the ZIP64 locator names several disks" << QByteArray("hidden.gps");
    QTest::newRow("ZIP64 record contradicting the end record")
        << decoyAndHidden(QStringLiteral("ZIP64 record contradicting"))
        << "the ZIP64 end of central directory contradicts the end of central directory" << QByteArray("hidden.gps");
    QTest::newRow("gap between the directory and the end record")
        << decoyAndHidden(QStringLiteral("gap before the end record"))
        << "the central directory does not end where the end of central directory begins" << QByteArray("hidden.gps");
}

void TestGprxArchive::hostileArchivesRefusedAtOnce()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, reason);
    QFETCH(QByteArray, unzipSees);
    QVERIFY(!bytes.isEmpty());
    // An unzip that only notes that it was started: a refused archive never reaches it.
    const QString started = data->filePath(QStringLiteral("unzip-started"));
    const QString stub = data->filePath(QStringLiteral("unzip"));
    QVERIFY(writeFile(stub, QStringLiteral("#!/bin/sh\ntouch '%1'\nexit 9\n").arg(started).toUtf8()));
    QVERIFY(QFile::setPermissions(stub, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    const QString archivePath = data->filePath(QStringLiteral("hostile.gprx"));
    QVERIFY(writeFile(archivePath, bytes));
    if (!unzipSees.isEmpty())
        QVERIFY2(unzipListing(archivePath).split('\n').contains(unzipSees), "the real unzip does not read the archive so");

    LogRecorder lines;
    GprxArchive archive(lines.sink());
    archive.setTools(QString(), stub);
    QVERIFY(archive.extract(archivePath).isEmpty());
    QVERIFY2(!QFileInfo::exists(started), "the archive reached unzip");
    QVERIFY2(archive.errorString().contains(reason), qPrintable(archive.errorString()));
    QVERIFY2(lines.error.size() == 1 && lines.error.first().startsWith(QStringLiteral("GPRX archive refused: %1 (").arg(archivePath)),
             qPrintable(lines.error.join(QLatin1Char('\n'))));
    // Nothing was made in the work root.
    QCOMPARE(workFolders(), QStringList());
}

void TestGprxArchive::unpackingWritesNoMoreThanTheArchiveHolds_data()
{
    QTest::addColumn<QString>("output");
    QTest::addColumn<QString>("reason");
    QTest::newRow("far more") << "head -c 1000000 /dev/zero" << "the archive unpacks to more than its directory announces";
    QTest::newRow("one byte more") << "head -c 2001 /dev/zero" << "the archive unpacks to more than its directory announces";
    QTest::newRow("other bytes") << "head -c 2000 /dev/zero" << "entry small.gpr2 does not unpack to what the archive announces";
    QTest::newRow("less") << "head -c 1999 /dev/zero" << "the archive unpacks to less than its directory announces";
}

void TestGprxArchive::unpackingWritesNoMoreThanTheArchiveHolds()
{
    // An unzip that gives other bytes than the archive announces: nothing beyond the approved
    // 2000 bytes is written (a larger file would end the process at its size limit), the failure
    // is reported and the work folder goes.
    QFETCH(QString, output);
    QFETCH(QString, reason);
    QVERIFY(writeFile(data->filePath(QStringLiteral("small.gpr2")), QByteArray(2000, 's')));
    const QString archivePath = data->filePath(QStringLiteral("small.gprx"));
    QVERIFY(makeZip(data->path(), archivePath, {QStringLiteral("small.gpr2")}));
    const QString stub = data->filePath(QStringLiteral("unzip"));
    QVERIFY(writeFile(stub, QStringLiteral("#!/bin/sh\n%1\n").arg(output).toUtf8()));
    QVERIFY(QFile::setPermissions(stub, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    const QString said = data->filePath(QStringLiteral("said"));
    const ChildEnd end = runWithFileSizeLimit(2000, AtSizeLimit::ProcessDies, [&] {
        LogRecorder lines;
        GprxArchive archive(lines.sink());
        archive.setTools(QString(), stub);
        const bool extracted = !archive.extract(archivePath).isEmpty();
        writeFile(said, (archive.errorString() + QLatin1Char('\n') + lines.error.join(QLatin1Char('\n'))).toUtf8());
        return extracted;
    });
    QVERIFY2(end.exited, qPrintable(QStringLiteral("signal %1").arg(end.signal)));
    QCOMPARE(end.code, 1);
    const QStringList lines = QString::fromUtf8(readFile(said)).split(QLatin1Char('\n'));
    QCOMPARE(lines.first(), reason);
    QVERIFY2(lines.last().startsWith(QStringLiteral("GPRX archive not unpacked: %1 (").arg(archivePath)), qPrintable(lines.last()));
    QCOMPARE(workFolders(), QStringList());
}

void TestGprxArchive::compressedArchivesOpen_data()
{
    // How the archive is packed: arguments of the real zip, or "stream" for Python's zipfile
    // writing to a pipe (sizes and checksums then follow each entry's data).
    QTest::addColumn<QStringList>("packing");
    QTest::newRow("zip at default settings (deflate)") << QStringList{QStringLiteral("-q")};
    QTest::newRow("zip -9") << QStringList{QStringLiteral("-q"), QStringLiteral("-9")};
    QTest::newRow("zip -Z bzip2") << QStringList{QStringLiteral("-q"), QStringLiteral("-Z"), QStringLiteral("bzip2")};
    QTest::newRow("zip with ZIP64 records") << QStringList{QStringLiteral("-q"), QStringLiteral("-fz")};
    QTest::newRow("deflated to a stream") << QStringList{QStringLiteral("stream")};
}

void TestGprxArchive::compressedArchivesOpen()
{
    // Archives packed by ordinary tools open as the suite's own stored ones do.
    QFETCH(QStringList, packing);
    QByteArray radargram;
    for (int i = 0; i < 200000; ++i)
        radargram.append(char((i * 7919) % 251 < 120 ? 0 : (i * 31) % 256));
    const QMap<QString, QByteArray> files{{QStringLiteral("x.gpr2"), radargram},
                                          {QStringLiteral("x.gps"), QByteArray("1 2 3\r\n4 5 6\r\n").repeated(500)},
                                          {QStringLiteral("x.ldt"), QByteArray()}};
    for (auto it = files.begin(); it != files.end(); ++it)
        QVERIFY(writeFile(data->filePath(it.key()), it.value()));
    const QString archivePath = data->filePath(QStringLiteral("packed.gprx"));
    if (packing == QStringList{QStringLiteral("stream")}) {
        QProcess py;
        py.setWorkingDirectory(data->path());
        py.start(QStringLiteral("/usr/bin/python3"),
                 QStringList{QStringLiteral("-c"), QStringLiteral("import sys, zipfile\n"
                                                       "with zipfile.ZipFile(sys.stdout.buffer, 'w', zipfile.ZIP_DEFLATED) as z:\n"
                                                       "    for name in sys.argv[1:]:\n"
                                                       "        with open(name, 'rb') as f, z.open(name, 'w') as out:\n"
                                                       "            out.write(f.read())\n")}
                     + files.keys());
        QVERIFY(py.waitForFinished(60000) && py.exitCode() == 0);
        QVERIFY(writeFile(archivePath, py.readAllStandardOutput()));
        QVERIFY((readFile(archivePath).at(6) & 0x08) != 0); // a data descriptor follows the data
    } else {
        QProcess zip;
        zip.setWorkingDirectory(data->path());
        zip.start(QStringLiteral("zip"), packing + QStringList{archivePath} + files.keys());
        QVERIFY(zip.waitForFinished(60000) && zip.exitCode() == 0);
    }
    LogRecorder lines;
    GprxArchive archive(lines.sink());
    const QString found = archive.extract(archivePath);
    QVERIFY2(!found.isEmpty(), qPrintable(archive.errorString()));
    QVERIFY2(lines.error.isEmpty(), qPrintable(lines.error.join(QLatin1Char('\n'))));
    const QString folder = QFileInfo(found).absolutePath();
    QCOMPARE(QFileInfo(found).fileName(), QStringLiteral("x.gpr2"));
    QCOMPARE(QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name), files.keys());
    for (auto it = files.begin(); it != files.end(); ++it)
        QVERIFY2(readFile(folder + QLatin1Char('/') + it.key()) == it.value(), qPrintable(it.key()));
}

void TestGprxArchive::archiveNameIsNoPattern()
{
    // unzip expands wildcards in an archive's name itself: "p[1].gprx" would name "p1.gprx".
    QVERIFY(writeFile(data->filePath(QStringLiteral("right.gpr2")), "right"));
    QVERIFY(writeFile(data->filePath(QStringLiteral("wrong.gpr2")), "wrong"));
    const QString archivePath = data->filePath(QStringLiteral("p[1].gprx"));
    QVERIFY(makeZip(data->path(), archivePath, {QStringLiteral("right.gpr2")}));
    QVERIFY(makeZip(data->path(), data->filePath(QStringLiteral("p1.gprx")), {QStringLiteral("wrong.gpr2")}));
    LogRecorder lines;
    GprxArchive archive(lines.sink());
    const QString found = archive.extract(archivePath);
    QCOMPARE(QFileInfo(found).fileName(), QStringLiteral("right.gpr2"));
    QCOMPARE(readFile(found), QByteArray("right"));
    QCOMPARE(QDir(QFileInfo(found).absolutePath()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
             QStringList{QStringLiteral("right.gpr2")});
}

void TestGprxArchive::unzipOptionsFromTheEnvironmentIgnored()
{
    // Options in UNZIP reach every unzip started: "-aa" would turn line ends in every file.
    const QByteArray bytes("GPR\r\n\x00\x01\r\n\x02", 10);
    QVERIFY(writeFile(data->filePath(QStringLiteral("x.gpr2")), bytes));
    const QString archivePath = data->filePath(QStringLiteral("env.gprx"));
    QVERIFY(makeZip(data->path(), archivePath, {QStringLiteral("x.gpr2")}));
    qputenv("UNZIP", "-aa");
    LogRecorder lines;
    GprxArchive archive(lines.sink());
    const QString found = archive.extract(archivePath);
    qunsetenv("UNZIP");
    QVERIFY2(!found.isEmpty(), qPrintable(archive.errorString()));
    QCOMPARE(readFile(found), bytes);
}

void TestGprxArchive::unpackingBoundedByFreeSpace()
{
    // One stored entry a GiB larger than the temporary folder has free, in a sparse archive:
    // stored, so no larger than the archive, yet it cannot be unpacked. (A GiB, not a byte: the
    // tests beside this one and every other program on the disk free their files meanwhile.)
    const qint64 size = QStorageInfo(tmp->path()).bytesAvailable() + (qint64(1) << 30);
    const QByteArray name("big.gpr2");
    const QByteArray localExtra = le<quint16>(1) + le<quint16>(16) + le<quint64>(quint64(size)) + le<quint64>(quint64(size));
    const QByteArray local = le<quint32>(0x04034b50) + le<quint16>(45) + le<quint16>(0) + le<quint16>(0) + le<quint32>(0)
                             + le<quint32>(0) + le<quint32>(0xFFFFFFFFu) + le<quint32>(0xFFFFFFFFu)
                             + le<quint16>(quint16(name.size())) + le<quint16>(quint16(localExtra.size())) + name + localExtra;
    const QByteArray centralExtra = le<quint16>(1) + le<quint16>(24) + le<quint64>(quint64(size)) + le<quint64>(quint64(size))
                                    + le<quint64>(0);
    const QByteArray central = le<quint32>(0x02014b50) + le<quint16>(0x032D) + le<quint16>(45) + le<quint16>(0)
                               + le<quint16>(0) + le<quint32>(0) + le<quint32>(0) + le<quint32>(0xFFFFFFFFu)
                               + le<quint32>(0xFFFFFFFFu) + le<quint16>(quint16(name.size()))
                               + le<quint16>(quint16(centralExtra.size())) + le<quint16>(0) + le<quint16>(0)
                               + le<quint16>(0) + le<quint32>(0100644u << 16) + le<quint32>(0xFFFFFFFFu) + name + centralExtra;
    const qint64 directoryOffset = local.size() + size;
    const qint64 end64Offset = directoryOffset + central.size();
    const QByteArray tail = central + end64Record(1, central.size(), directoryOffset) + end64Locator(end64Offset, 1)
                            + le<quint32>(0x06054b50) + le<quint16>(0) + le<quint16>(0) + le<quint16>(1) + le<quint16>(1)
                            + le<quint32>(quint32(central.size())) + le<quint32>(0xFFFFFFFFu) + le<quint16>(0);
    const QString archivePath = data->filePath(QStringLiteral("big.gprx"));
    QFile file(archivePath);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QVERIFY(file.write(local) == local.size());
    QVERIFY(file.seek(directoryOffset));
    QVERIFY(file.write(tail) == tail.size());
    file.close();

    const QString started = data->filePath(QStringLiteral("unzip-started"));
    const QString stub = data->filePath(QStringLiteral("unzip"));
    QVERIFY(writeFile(stub, QStringLiteral("#!/bin/sh\ntouch '%1'\nexit 9\n").arg(started).toUtf8()));
    QVERIFY(QFile::setPermissions(stub, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    LogRecorder lines;
    GprxArchive archive(lines.sink());
    archive.setTools(QString(), stub);
    QVERIFY(archive.extract(archivePath).isEmpty());
    QVERIFY2(!QFileInfo::exists(started), "the archive reached unzip");
    QVERIFY2(archive.errorString().contains(QStringLiteral(" on the disk (%1 announced in 1 files), the temporary folder ").arg(size)),
             qPrintable(archive.errorString()));
    QCOMPARE(workFolders(), QStringList());
}

void TestGprxArchive::zip64ArchiveUnpacks()
{
    // Written with ZIP64 records though small: the sizes come from the ZIP64 fields.
    QVERIFY(writeFile(data->filePath(QStringLiteral("z.gpr2")), QByteArray(5000, 'z')));
    const QString archivePath = data->filePath(QStringLiteral("z64.gprx"));
    QProcess zip;
    zip.setWorkingDirectory(data->path());
    zip.start(QStringLiteral("zip"), {QStringLiteral("-q"), QStringLiteral("-0"), QStringLiteral("-fz"), archivePath,
                                      QStringLiteral("z.gpr2")});
    QVERIFY(zip.waitForFinished(30000) && zip.exitCode() == 0);
    QVERIFY(readFile(archivePath).contains(QByteArray("PK\x06\x06", 4)));
    LogRecorder lines;
    GprxArchive archive(lines.sink());
    const QString found = archive.extract(archivePath);
    QVERIFY2(!found.isEmpty(), qPrintable(lines.error.join(QLatin1Char('\n'))));
    QCOMPARE(readFile(found), QByteArray(5000, 'z'));
    QVERIFY(archive.errorString().isEmpty());
}

void TestGprxArchive::extractTwiceGivesEachItsFolder()
{
    QVERIFY(writeFile(data->filePath(QStringLiteral("a.gpr2")), "a"));
    const QString archivePath = data->filePath(QStringLiteral("twice.gprx"));
    QVERIFY(makeZip(data->path(), archivePath, {QStringLiteral("a.gpr2")}));
    QVERIFY(writeFile(data->filePath(QStringLiteral("outside")), "keep"));
    // What a folder may hold after a program worked in it: files, a folder, links out of it and a
    // name that is not UTF-8, as an archive made on Windows leaves it.
    auto plant = [&](const QString &folder) {
        QVERIFY(writeFile(folder + QStringLiteral("/left.over"), "old"));
        QVERIFY(QDir(folder).mkdir(QStringLiteral("sub")));
        QVERIFY(writeFile(folder + QStringLiteral("/sub/inner"), "old"));
        QVERIFY(QFile::link(data->filePath(QStringLiteral("outside")), folder + QStringLiteral("/a.1.gp")));
        QVERIFY(QFile::link(data->path(), folder + QStringLiteral("/linked folder")));
        const int planted = ::open(QFile::encodeName(folder + QStringLiteral("/")) + "\x8f\xe0.left", O_WRONLY | O_CREAT, 0644);
        QVERIFY(planted >= 0);
        ::close(planted);
    };
    std::optional<GprxArchive> archive;
    LogRecorder lines;
    archive.emplace(lines.sink());
    const QString first = QFileInfo(archive->extract(archivePath)).absolutePath();
    plant(first);

    // Unpacked again, the archive gets a new folder: the radargram read from the first stays.
    const QString found = archive->extract(archivePath);
    const QString second = QFileInfo(found).absolutePath();
    QVERIFY(!found.isEmpty() && second != first);
    QCOMPARE(readFile(first + QStringLiteral("/left.over")), QByteArray("old"));
    QCOMPARE(archive->workFolder(archivePath), second);
    QCOMPARE(archive->heldFolders(), (QStringList{first, second}));

    // Cleared for a save, the archive's folder keeps nothing, and links go without being followed.
    plant(second);
    QCOMPARE(archive->clearTempDir(archivePath), second);
    QVERIFY(!existsByBytes(second, "\x8f\xe0.left"));
    QVERIFY(lines.debug.contains(QStringLiteral("File removed: left.over")));
    QCOMPARE(QDir(second).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot), QStringList());

    // Released, a folder goes whole; what its links named stays.
    archive->release(first);
    QVERIFY(!QFileInfo::exists(first));
    QCOMPARE(archive->heldFolders(), QStringList{second});
    QCOMPARE(readFile(data->filePath(QStringLiteral("outside"))), QByteArray("keep"));
    QVERIFY(QFileInfo::exists(data->filePath(QStringLiteral("a.gpr2"))));
    // The rest goes with the object.
    archive.reset();
    QCOMPARE(workFolders(), QStringList());
}

void TestGprxArchive::extractKeepsOnlyPlainFiles()
{
    // Only the radargram and its companions are unpacked, and only when they are regular files:
    // a link under a companion's name is skipped and logged, and what it names stays as it was.
    // A folder's file and a name holding a backslash are no companions: they stay packed.
    const QString source = data->filePath(QStringLiteral("source"));
    QVERIFY(QDir().mkpath(source + QStringLiteral("/x.gpr2.d")));
    QVERIFY(writeFile(source + QStringLiteral("/x.gpr2"), "radargram"));
    QVERIFY(writeFile(source + QStringLiteral("/x.gpr2.d/inner"), "inner"));
    QVERIFY(writeFile(source + QStringLiteral("/back\\slash"), "b"));
    QVERIFY(writeFile(data->filePath(QStringLiteral("victim")), "victim"));
    QVERIFY(QFile::link(data->filePath(QStringLiteral("victim")), source + QStringLiteral("/x.1.gp")));
    QVERIFY(QFile::link(data->filePath(QStringLiteral("absent")), source + QStringLiteral("/x.gps")));
    const QString archivePath = data->filePath(QStringLiteral("x.gprx"));
    QProcess zip;
    zip.setWorkingDirectory(source);
    zip.start(QStringLiteral("zip"), {QStringLiteral("-q"), QStringLiteral("--symlinks"), QStringLiteral("-r"), archivePath,
                                      QStringLiteral("x.gpr2"), QStringLiteral("x.gpr2.d"), QStringLiteral("back\\slash"),
                                      QStringLiteral("x.1.gp"), QStringLiteral("x.gps")});
    QVERIFY(zip.waitForFinished(30000) && zip.exitCode() == 0);

    LogRecorder lines;
    GprxArchive archive(lines.sink());
    const QString found = archive.extract(archivePath);
    const QString folder = QFileInfo(found).absolutePath();
    QCOMPARE(QFileInfo(found).fileName(), QStringLiteral("x.gpr2"));
    QCOMPARE(QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name),
             QStringList{QStringLiteral("x.gpr2")});
    QStringList skipped;
    for (const char *name : {"x.1.gp", "x.gps"})
        skipped << QStringLiteral("Archive entry is not a plain file, skipped: %1").arg(QLatin1String(name));
    std::sort(lines.error.begin(), lines.error.end());
    QCOMPARE(lines.error, skipped);
    QCOMPARE(readFile(data->filePath(QStringLiteral("victim"))), QByteArray("victim"));
    QVERIFY(!QFileInfo::exists(data->filePath(QStringLiteral("absent"))));
}

void TestGprxArchive::extractDropsNamesThatAreNotUtf8_data()
{
    QTest::addColumn<QStringList>("files");
    QTest::addColumn<QString>("found");
    QTest::addColumn<QString>("error");
    QTest::addColumn<QByteArray>("dropped");
    QTest::addColumn<QStringList>("logged"); // error lines
    // "XX" in each name becomes two bytes of a DOS code page ("Пр" in CP866), as Windows writes
    // them: unzip keeps the bytes, which are no UTF-8. Such a name is never a companion's: it
    // stays packed without a word.
    QTest::newRow("radargram") << QStringList{QStringLiteral("XX.gpr2"), QStringLiteral("a.gps")} << QString()
                               << QStringLiteral("the archive holds no radargram whose name is UTF-8")
                               << QByteArray("\x8f\xe0.gpr2")
                               << QStringList{QStringLiteral("Archive entry has a name that is not UTF-8, skipped: \\x8F\\xE0.gpr2")};
    QTest::newRow("another file") << QStringList{QStringLiteral("a.gpr2"), QStringLiteral("XX.gps")}
                                  << QStringLiteral("a.gpr2") << QString() << QByteArray("\x8f\xe0.gps") << QStringList{};
}

void TestGprxArchive::extractDropsNamesThatAreNotUtf8()
{
    QFETCH(QStringList, files);
    QFETCH(QString, found);
    QFETCH(QString, error);
    QFETCH(QByteArray, dropped);
    QFETCH(QStringList, logged);
    for (const QString &file : files)
        QVERIFY(writeFile(data->filePath(file), "content"));
    const QString archivePath = data->filePath(QStringLiteral("dos.gprx"));
    QVERIFY(makeZip(data->path(), archivePath, files));
    QByteArray bytes = readFile(archivePath);
    QCOMPARE(bytes.count("XX"), 2); // the local header and the directory
    bytes.replace("XX", "\x8f\xe0");
    QVERIFY(writeFile(archivePath, bytes));

    LogRecorder lines;
    GprxArchive archive(lines.sink());
    const QString result = archive.extract(archivePath);
    const QString folder = QFileInfo(result).absolutePath();
    QCOMPARE(QFileInfo(result).fileName(), found);
    QCOMPARE(archive.errorString(), error);
    QCOMPARE(lines.error, logged);
    // A failure leaves no folder; a success leaves the radargram alone.
    if (!found.isEmpty())
        QVERIFY(!existsByBytes(folder, dropped));
    if (found.isEmpty())
        QCOMPARE(workFolders(), QStringList());
    else
        QCOMPARE(QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot),
                 QStringList{found});
}

void TestGprxArchive::createAndReadBack()
{
    LogRecorder lines;
    GprxArchive archive(lines.sink());
    const QString archivePath = data->filePath(QStringLiteral("out.gprx"));
    const QString folder = archive.clearTempDir(archivePath);
    QVERIFY(!folder.isEmpty());
    QVERIFY(writeFile(folder + QStringLiteral("/out.gpr2"), QByteArray(1000, 'r')));
    QVERIFY(writeFile(folder + QStringLiteral("/-out.1.gp"), "gain"));
    QVERIFY(writeFile(folder + QStringLiteral("/out.gprx"), "stale packed copy"));
    QVERIFY(QDir(folder).mkdir(QStringLiteral("folder")));
    QVERIFY(writeFile(archivePath, "old archive"));
    QVERIFY2(archive.create(folder, archivePath), qPrintable(lines.error.join(QLatin1Char('\n'))));
    QVERIFY(!QFileInfo::exists(folder + QStringLiteral("/out.gprx")));

    // An independent reader: stored entries without folders, exactly the plain files.
    QProcess py;
    py.start(QStringLiteral("/usr/bin/python3"),
             {QStringLiteral("-c"),
              QStringLiteral("import sys, zipfile\n"
                             "z = zipfile.ZipFile(sys.argv[1])\n"
                             "for i in sorted(z.infolist(), key=lambda i: i.filename):\n"
                             "    print(i.filename, i.compress_type, i.file_size)\n"),
              archivePath});
    QVERIFY(py.waitForFinished(30000));
    QCOMPARE(py.exitCode(), 0);
    QCOMPARE(QString::fromUtf8(py.readAllStandardOutput()), QStringLiteral("-out.1.gp 0 4\nout.gpr2 0 1000\n"));
}

void TestGprxArchive::createKeepsOldArchiveOnFailure()
{
    // The new archive is packed whole, but the disk fills while it is put in place: the old
    // archive stays whole. The zip program lifts the limit for itself, so only the copy meets it.
    const QString stub = data->filePath(QStringLiteral("zip"));
    QVERIFY(writeFile(stub, QStringLiteral("#!/bin/sh\nulimit -S -f \"$(ulimit -H -f)\"\nexec %1 \"$@\"\n")
                                .arg(QStandardPaths::findExecutable(QStringLiteral("zip")))
                                .toUtf8()));
    QVERIFY(QFile::setPermissions(stub, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    LogRecorder lines;
    GprxArchive archive(lines.sink());
    archive.setTools(stub, QString());
    const QString archivePath = data->filePath(QStringLiteral("keep.gprx"));
    QVERIFY(writeFile(archivePath, "old archive"));
    const QString folder = archive.clearTempDir(archivePath);
    QVERIFY(writeFile(folder + QStringLiteral("/keep.gpr2"), QByteArray(64 * 1024, 'n')));
    const ChildEnd end = runWithFileSizeLimit(16 * 1024, AtSizeLimit::WriteFails, [&] {
        const bool created = archive.create(folder, archivePath);
        // The child's lines travel back through a file only it writes, well under the limit.
        writeFile(data->filePath(QStringLiteral("errors")),
                  (archive.errorString() + QLatin1Char('\n') + lines.error.join(QLatin1Char('\n'))).toUtf8());
        return created;
    });
    QVERIFY(end.exited);
    QCOMPARE(end.code, 1);
    const QStringList errors = QString::fromUtf8(readFile(data->filePath(QStringLiteral("errors")))).split(QLatin1Char('\n'));
    // The user learns which file and why, in the system's words.
    QCOMPARE(errors.first(), QStringLiteral("%1 cannot be written: %2").arg(archivePath, qt_error_string(EFBIG)));
    QVERIFY2(errors.contains(QStringLiteral("Cannot copy file: %1->%2").arg(folder + QStringLiteral("/keep.gprx"), archivePath)),
             qPrintable(errors.join(QLatin1Char('\n'))));
    QCOMPARE(readFile(archivePath), QByteArray("old archive"));
    QVERIFY(QFileInfo(folder + QStringLiteral("/keep.gprx")).size() > 64 * 1024); // the packed copy stays
    QCOMPARE(QDir(data->path()).entryList(QDir::Files | QDir::Hidden).size(), 3); // no half-copied archive
}

void TestGprxArchive::createWithoutZipProgram()
{
    LogRecorder lines;
    GprxArchive archive(lines.sink());
    archive.setTools(data->filePath(QStringLiteral("zip")), QString());
    const QString archivePath = data->filePath(QStringLiteral("nozip.gprx"));
    const QString folder = archive.clearTempDir(archivePath);
    QVERIFY(writeFile(folder + QStringLiteral("/nozip.gpr2"), "data"));
    QVERIFY(!archive.create(folder, archivePath));
    QVERIFY(lines.error.first().startsWith(QStringLiteral("ZIP utility start error: ")));
    QCOMPARE(archive.errorString(), QStringLiteral("the program %1 cannot be started").arg(data->filePath(QStringLiteral("zip"))));
    QVERIFY(!QFileInfo::exists(archivePath));
    QCOMPARE(readFile(folder + QStringLiteral("/nozip.gpr2")), QByteArray("data"));
}

void TestGprxArchive::createWithFailingZipProgram()
{
    // A zip program that leaves a packed file behind but reports an error: the result is a
    // failure, and the archive in place is untouched.
    const QString fakeZip = data->filePath(QStringLiteral("fakezip"));
    QVERIFY(writeFile(fakeZip, "#!/bin/sh\necho partial > \"$4\"\necho 'zip error: disk full' >&2\nexit 14\n"));
    QVERIFY(QFile::setPermissions(fakeZip, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    LogRecorder lines;
    GprxArchive archive(lines.sink());
    archive.setTools(fakeZip, QString());
    const QString archivePath = data->filePath(QStringLiteral("fail.gprx"));
    QVERIFY(writeFile(archivePath, "old archive"));
    const QString folder = archive.clearTempDir(archivePath);
    QVERIFY(writeFile(folder + QStringLiteral("/fail.gpr2"), "data"));
    QVERIFY(!archive.create(folder, archivePath));
    QVERIFY(lines.error.first().startsWith(QStringLiteral("ZIP utility error (exit code 14): ")));
    QVERIFY(lines.error.contains(QStringLiteral("zip error: disk full")));
    QCOMPARE(archive.errorString(), QStringLiteral("%1 failed with exit code 14: zip error: disk full").arg(fakeZip));
    QCOMPARE(readFile(archivePath), QByteArray("old archive"));
}

void TestGprxArchive::zipOutOfRoomIsTheWorkFolderFull()
{
    // The real zip runs out of room in a work folder that had more free than its files take
    // (an archive takes more than its files: headers, whole blocks; or room another holder gave
    // back once zip had ended): the failure is the full work folder's, not the archive's. The
    // folder is a small file system of its own, in a mount namespace of a child process.
    if (QStandardPaths::findExecutable(QStringLiteral("zip")).isEmpty())
        QSKIP("zip is not installed");
    const QString archivePath = data->filePath(QStringLiteral("roomy.gprx"));
    QVERIFY(writeFile(archivePath, "old archive"));
    const QString folder = data->filePath(QStringLiteral("small"));
    QVERIFY(QDir().mkpath(folder));
    const SmallFileSystemRun run = onSmallFileSystem(folder, "size=256k", [&]() -> QString {
        const QByteArray where = QFile::encodeName(folder);
        // Forty files of one byte under long names: their archive needs some 20 KB.
        const QString work = folder + QStringLiteral("/work");
        if (!QDir().mkdir(work))
            return QStringLiteral("cannot make %1").arg(work);
        qint64 total = 0;
        for (int i = 0; i < 40; ++i) {
            const QString name = QStringLiteral("%1.%2").arg(QString(200, QLatin1Char('n'))).arg(i);
            if (!writeFile(work + QLatin1Char('/') + name, "x"))
                return QStringLiteral("cannot write %1").arg(name);
            ++total;
        }
        // Fill the rest but for one block, outside the work folder.
        struct statvfs room = {};
        if (::statvfs(where.constData(), &room) != 0)
            return QStringLiteral("statvfs failed");
        const qint64 block = qint64(room.f_frsize);
        const qint64 filler = qint64(room.f_bavail) * block - block;
        const int fd = ::open((where + "/filler").constData(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
        const bool filled = fd >= 0 && (filler <= 0 || ::posix_fallocate(fd, 0, filler) == 0);
        if (fd >= 0)
            ::close(fd);
        if (!filled)
            return QStringLiteral("cannot fill the file system");
        if (::statvfs(where.constData(), &room) != 0 || qint64(room.f_bavail) * block < total)
            return QStringLiteral("less room than the files take: nothing shown");
        LogRecorder lines;
        GprxArchive archive(lines.sink());
        if (archive.create(work, archivePath))
            return QStringLiteral("made in %1 bytes").arg(qint64(room.f_bavail) * block);
        if (!archive.workFolderFull())
            return QStringLiteral("not told the work folder is full: %1").arg(archive.errorString());
        if (!archive.errorString().contains(QLatin1String("No space left on device")))
            return QStringLiteral("zip's reason lost: %1").arg(archive.errorString());
        return QString();
    });
    if (run.refused)
        QSKIP("a mount namespace of its own needs root here");
    QVERIFY2(run.ended, run.said.constData());
    QCOMPARE(readFile(archivePath), QByteArray("old archive"));
}

void TestGprxArchive::createOverReadOnlyArchive()
{
    LogRecorder lines;
    GprxArchive archive(lines.sink());
    const QString archivePath = data->filePath(QStringLiteral("locked.gprx"));
    QVERIFY(writeFile(archivePath, "old"));
    QVERIFY(QFile::setPermissions(archivePath, QFile::ReadOwner));
    const QString folder = archive.clearTempDir(archivePath);
    QVERIFY(writeFile(folder + QStringLiteral("/locked.gpr2"), "new"));
    // The read-only mark holds for root as well, who could replace the file.
    QVERIFY(!archive.create(folder, archivePath));
    QVERIFY(lines.error.contains(QStringLiteral("Cannot delete file: %1").arg(archivePath)));
    QVERIFY(QFileInfo::exists(folder + QStringLiteral("/locked.gprx")));
    QCOMPARE(readFile(archivePath), QByteArray("old"));
}

void TestGprxArchive::staleFoldersRemovedAtStart()
{
    LogRecorder lines;
    GprxArchive archive(lines.sink());
    archive.makeTempDir();
    QVERIFY(lines.debug.contains(QStringLiteral("GPRX temporary dir has been created: %1").arg(root())));

    const QString fresh = root() + QStringLiteral("/fresh");
    const QString yesterday = root() + QStringLiteral("/yesterday");
    const QString old = root() + QStringLiteral("/old");
    const QString oldWithSub = root() + QStringLiteral("/oldsub");
    for (const QString &f : {fresh, yesterday, old, oldWithSub}) {
        QVERIFY(QDir().mkpath(f));
        QVERIFY(writeFile(f + QStringLiteral("/file"), "x"));
    }
    QVERIFY(QDir().mkpath(oldWithSub + QStringLiteral("/inner")));
    // A file outside the root is never touched, whatever links point to it.
    QVERIFY(writeFile(data->filePath(QStringLiteral("outside")), "keep"));
    QVERIFY(QFile::link(data->filePath(QStringLiteral("outside")), old + QStringLiteral("/link")));
    setModified(yesterday, 1);
    setModified(old, 3);
    setModified(oldWithSub, 3);

    lines.debug.clear();
    archive.makeTempDir();
    QVERIFY(QFileInfo::exists(fresh));
    QVERIFY(QFileInfo::exists(yesterday));
    QVERIFY(!QFileInfo::exists(old));
    QVERIFY(QFileInfo::exists(oldWithSub));
    QVERIFY(!QFileInfo::exists(oldWithSub + QStringLiteral("/file")));
    QVERIFY(lines.debug.contains(QStringLiteral("Dir deletion error: %1").arg(oldWithSub)));
    QCOMPARE(readFile(data->filePath(QStringLiteral("outside"))), QByteArray("keep"));
}




void TestGprxArchive::workFoldersOfEndedProgramsRemovedAtStart()
{
    LogRecorder lines;
    GprxArchive own(lines.sink());
    own.makeTempDir();
    const QString ours = own.clearTempDir(data->filePath(QStringLiteral("ours.gprx")));
    QVERIFY(!ours.isEmpty());
    // Folders of other programs, each held as a program holds its own (a Python process stands
    // in for one): a live one, a killed one, and a live one of another kind, long untouched.
    const QString live = root() + QStringLiteral("/gprx-live00");
    const QString killed = root() + QStringLiteral("/gprx-kill00");
    const QString import = root() + QStringLiteral("/import-old000");
    std::vector<std::unique_ptr<QProcess>> holders;
    for (const QString &folder : {live, killed, import}) {
        QVERIFY(QDir().mkpath(folder));
        QVERIFY(writeFile(folder + QStringLiteral("/radargram.gpr2"), "x"));
        // The holder says when it holds the lock, in a file of its own outside the folder.
        const QString holding = data->filePath(QFileInfo(folder).fileName() + QStringLiteral(".holding"));
        holders.push_back(std::make_unique<QProcess>());
        holders.back()->start(QStringLiteral("/usr/bin/python3"),
                              {QStringLiteral("-c"),
                               QStringLiteral("import fcntl, os, sys, time\n"
                                              "fd = os.open(sys.argv[1], os.O_RDONLY | os.O_DIRECTORY)\n"
                                              "fcntl.flock(fd, fcntl.LOCK_SH)\n"
                                              "open(sys.argv[2], 'w').close()\n"
                                              "time.sleep(600)\n"),
                               folder, holding});
        QVERIFY(holders.back()->waitForStarted());
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(holding), 30000);
    }
    setModified(import, 5);
    // A folder of ours that nobody holds: what a program leaves behind when it is killed.
    holders[1]->kill();
    QVERIFY(holders[1]->waitForFinished(30000));
    QVERIFY(QFileInfo::exists(killed + QStringLiteral("/radargram.gpr2")));

    // The next program's start removes the killed program's folder only.
    LogRecorder next;
    GprxArchive other(next.sink());
    other.makeTempDir();
    QVERIFY(!QFileInfo::exists(killed));
    QVERIFY2(next.debug.contains(QStringLiteral("Work folder of an ended program removed: %1").arg(killed)),
             qPrintable(next.debug.join(QLatin1Char('\n'))));
    for (const QString &folder : {live, import, ours})
        QVERIFY2(QFileInfo::exists(folder), qPrintable(folder));

    // Once its holder ends, the live one goes as well; the other kind waits for its age.
    holders[0]->kill();
    QVERIFY(holders[0]->waitForFinished(30000));
    other.makeTempDir();
    QVERIFY(!QFileInfo::exists(live));
    QVERIFY(QFileInfo::exists(import));
    QVERIFY(QFileInfo::exists(ours));
    holders[2]->kill();
    QVERIFY(holders[2]->waitForFinished(30000));
    other.makeTempDir();
    QVERIFY(!QFileInfo::exists(import + QStringLiteral("/radargram.gpr2")));
}

void TestGprxArchive::entryCountBounded_data()
{
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("size");
    QTest::addColumn<QString>("reason");
    QTest::newRow("the most") << 1000 << 1 << QString();
    QTest::newRow("one more") << 1001 << 0
                              << QStringLiteral("the archive holds 1001 entries, more than the 1000 allowed");
    // A 6 MB archive that made 60,001 files and 246 MB in the temporary folder.
    QTest::newRow("60,000 one-byte entries") << 60000 << 1
                                             << QStringLiteral("the archive holds 60000 entries, more than the 1000 allowed");
    // 300,001 empty files from 27 MB.
    QTest::newRow("300,001 empty entries") << 300001 << 0
                                           << QStringLiteral("the archive holds 300001 entries, more than the 1000 allowed");
}

void TestGprxArchive::entryCountBounded()
{
    QFETCH(int, count);
    QFETCH(int, size);
    QFETCH(QString, reason);
    const QString archivePath = data->filePath(QStringLiteral("many.gprx"));
    QVERIFY(writeFile(archivePath, manyEntries(count, size)));
    QVERIFY2(unzipListing(archivePath).count('\n') == count, "the real unzip does not read the archive so");
    LogRecorder lines;
    GprxArchive archive(lines.sink());
    // A refused archive never reaches unzip.
    const QString started = data->filePath(QStringLiteral("unzip-started"));
    const QString stub = data->filePath(QStringLiteral("unzip"));
    QVERIFY(writeFile(stub, QStringLiteral("#!/bin/sh\ntouch '%1'\nexit 9\n").arg(started).toUtf8()));
    QVERIFY(QFile::setPermissions(stub, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    if (!reason.isEmpty())
        archive.setTools(QString(), stub);
    const QString found = archive.extract(archivePath);
    if (reason.isEmpty()) {
        QVERIFY2(!found.isEmpty(), qPrintable(archive.errorString()));
        QCOMPARE(QDir(QFileInfo(found).absolutePath()).entryList(QDir::Files).size(), count);
        return;
    }
    QVERIFY(found.isEmpty());
    QCOMPARE(archive.errorString(), reason);
    QCOMPARE(lines.error, QStringList{QStringLiteral("GPRX archive refused: %1 (%2)").arg(archivePath, reason)});
    QVERIFY2(!QFileInfo::exists(started), "the archive reached unzip");
    QCOMPARE(workFolders(), QStringList());
}

void TestGprxArchive::archiveThroughALinkOpens()
{
    // The archive is the user's choice: reached through a link it opens, as a radargram does;
    // a link to something that is no file is refused with the reason.
    QVERIFY(writeFile(data->filePath(QStringLiteral("l.gpr2")), "linked"));
    const QString archivePath = data->filePath(QStringLiteral("real.gprx"));
    QVERIFY(makeZip(data->path(), archivePath, {QStringLiteral("l.gpr2")}));
    const QString link = data->filePath(QStringLiteral("link.gprx"));
    QVERIFY(QFile::link(archivePath, link));
    LogRecorder lines;
    GprxArchive archive(lines.sink());
    const QString found = archive.extract(link);
    QVERIFY2(!found.isEmpty(), qPrintable(archive.errorString()));
    QCOMPARE(readFile(found), QByteArray("linked"));

    const QString fifo = data->filePath(QStringLiteral("pipe"));
    QCOMPARE(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const QString toFifo = data->filePath(QStringLiteral("pipe.gprx"));
    QVERIFY(QFile::link(fifo, toFifo));
    QVERIFY(archive.extract(toFifo).isEmpty());
    QCOMPARE(archive.errorString(), QStringLiteral("%1 is not a regular file").arg(toFifo));
    QVERIFY(archive.extract(data->filePath(QStringLiteral("absent.gprx"))).isEmpty());
    QCOMPARE(archive.errorString(), QStringLiteral("No such file or directory"));
}

// Another program saves into an archive this object unpacked: update() brings each entry that
// changed into the work folder and removes what the archive no longer holds, leaves the caller's
// own file, and touches nothing when the archive is not the one the caller expects. The next
// packing tells what it wrote and what it kept as the archive held it.
void TestGprxArchive::updateTakesWhatAnotherProgramSaved_data()
{
    QTest::addColumn<QString>("change"); // what the other program does to the archive
    QTest::addColumn<QStringList>("taken");
    QTest::addColumn<QStringList>("removed");
    QTest::addColumn<QStringList>("ownChanged");
    QTest::newRow("an entry written") << QStringLiteral("write a_1.ldt") << QStringList{QStringLiteral("a_1.ldt")}
                                      << QStringList{} << QStringList{};
    QTest::newRow("an entry added") << QStringLiteral("write a_1.ard") << QStringList{QStringLiteral("a_1.ard")}
                                    << QStringList{} << QStringList{};
    QTest::newRow("an entry removed") << QStringLiteral("remove a.1.gp") << QStringList{}
                                      << QStringList{QStringLiteral("a.1.gp")} << QStringList{};
    QTest::newRow("the caller's own written") << QStringLiteral("write a.gpr2") << QStringList{} << QStringList{}
                                              << QStringList{QStringLiteral("a.gpr2")};
    QTest::newRow("changed after the caller looked") << QStringLiteral("write a_1.ldt, unseen") << QStringList{}
                                                     << QStringList{} << QStringList{};
    QTest::newRow("gone") << QStringLiteral("remove the archive") << QStringList{} << QStringList{} << QStringList{};
}

void TestGprxArchive::updateTakesWhatAnotherProgramSaved()
{
    QFETCH(QString, change);
    QFETCH(QStringList, taken);
    QFETCH(QStringList, removed);
    QFETCH(QStringList, ownChanged);
    const QStringList files{QStringLiteral("a.gpr2"), QStringLiteral("a_1.ldt"), QStringLiteral("a.1.gp")};
    for (const QString &file : files)
        QVERIFY(writeFile(data->filePath(file), "as unpacked: " + file.toUtf8()));
    const QString archivePath = data->filePath(QStringLiteral("a.gprx"));
    QVERIFY(makeZip(data->path(), archivePath, files));
    LogRecorder lines;
    GprxArchive archive(lines.sink());
    const QString folder = QFileInfo(archive.extract(archivePath)).absolutePath();
    QVERIFY(!folder.isEmpty());
    FileStamp expected = FileStamp::of(archivePath);

    // The other program's save, with the real zip.
    const QString theirs = data->filePath(QStringLiteral("theirs"));
    QVERIFY(QDir().mkpath(theirs));
    const QString name = change.section(QLatin1Char(' '), 1, 1).remove(QLatin1Char(','));
    if (change.startsWith(QLatin1String("write"))) {
        QVERIFY(writeFile(theirs + QLatin1Char('/') + name, "theirs: " + name.toUtf8()));
        QVERIFY(makeZip(theirs, archivePath, {name}));
    } else if (change == QLatin1String("remove the archive")) {
        QVERIFY(QFile::remove(archivePath));
    } else {
        QCOMPARE(QProcess::execute(QStringLiteral("zip"), {QStringLiteral("-q"), QStringLiteral("-d"), archivePath, name}), 0);
    }
    // The caller looked at the archive before that save, or it agreed to overwrite what is there now.
    if (!change.endsWith(QLatin1String("unseen")))
        expected = FileStamp::of(archivePath);
    const QMap<QString, QByteArray> before = [&] {
        QMap<QString, QByteArray> content;
        for (const QString &file : QDir(folder).entryList(QDir::Files, QDir::Unsorted))
            content.insert(file, readFile(folder + QLatin1Char('/') + file));
        return content;
    }();

    GprxArchive::Update update;
    QVERIFY2(archive.update(archivePath, folder, {QStringLiteral("a.gpr2")}, expected, &update),
             qPrintable(archive.errorString()));
    QCOMPARE(update.changedMeanwhile, change.endsWith(QLatin1String("unseen")));
    QCOMPARE(update.taken, taken);
    QCOMPARE(update.removed, removed);
    QCOMPARE(update.ownChanged, ownChanged);
    QMap<QString, QByteArray> after = before;
    for (const QString &file : std::as_const(taken))
        after.insert(file, "theirs: " + file.toUtf8());
    for (const QString &file : std::as_const(removed))
        after.remove(file);
    QStringList listed = QDir(folder).entryList(QDir::Files, QDir::Unsorted);
    listed.sort();
    QCOMPARE(listed, QStringList(after.keys()));
    for (auto it = after.cbegin(); it != after.cend(); ++it)
        QCOMPARE(readFile(folder + QLatin1Char('/') + it.key()), it.value());
    if (update.changedMeanwhile)
        return;

    // The caller writes its own file and packs: the others go in as the archive held them.
    QVERIFY(writeFile(folder + QStringLiteral("/a.gpr2"), "the caller's radargram"));
    QVERIFY2(archive.create(folder, archivePath), qPrintable(archive.errorString()));
    QStringList kept = after.keys();
    kept.removeOne(QStringLiteral("a.gpr2"));
    const bool gone = change == QLatin1String("remove the archive");
    QCOMPARE(archive.lastPacking().written, gone ? QStringList(after.keys()) : QStringList{QStringLiteral("a.gpr2")});
    QCOMPARE(archive.lastPacking().kept, gone ? QStringList{} : kept);
    QCOMPARE(archive.lastPacking().left, QStringList{});
}


// An archive another tool made or extended holds more than the radargram's files: folders and
// their files (an older layer file kept in one), notes, names that are not UTF-8, entries of one
// name. Only the radargram and its companions at the top level are unpacked (of several under
// one name the last), and a folder's file never stands in for one of them. A save writes what
// it changed and removes what it removed; every other entry stays as the archive held it, its
// stored bytes and its name's bytes, in its place, and the packing names what it wrote, kept
// and left out. Python's zipfile and unzip -t read the result.
void TestGprxArchive::packingKeepsWhatItDoesNotWrite_data()
{
    QTest::addColumn<QList<QByteArray>>("names");  // the archive's entries in their order
    QTest::addColumn<bool>("deflated");            // its files' entries deflated, else stored
    QTest::addColumn<QStringList>("steps");        // "write X", "remove X" in the work folder; "theirs X":
                                                   // another program zips X into the archive;
                                                   // "update": update() brings its changes
    QTest::addColumn<QStringList>("unpacked");
    QTest::addColumn<QStringList>("taken");
    QTest::addColumn<QStringList>("written");
    QTest::addColumn<QStringList>("kept");
    QTest::addColumn<QStringList>("left");

    const QList<QByteArray> folders{"a.gpr2",  "a_1.ldt",         "a_2.ldt", "notes/", "notes/day1.txt",
                                    "backup/", "backup/day1.txt", "old/",    "old/a_1.ldt", "README.txt"};
    QTest::newRow("folder entries")
        << folders << false << QStringList{QStringLiteral("write a.gpr2")}
        << QStringList{QStringLiteral("a.gpr2"), QStringLiteral("a_1.ldt"), QStringLiteral("a_2.ldt")} << QStringList{}
        << QStringList{QStringLiteral("a.gpr2")}
        << QStringList{QStringLiteral("README.txt"), QStringLiteral("a_1.ldt"), QStringLiteral("a_2.ldt"),
                       QStringLiteral("backup/"), QStringLiteral("backup/day1.txt"), QStringLiteral("notes/"),
                       QStringLiteral("notes/day1.txt"), QStringLiteral("old/"), QStringLiteral("old/a_1.ldt")}
        << QStringList{};
    QTest::newRow("folder entries, deflated, a companion written and one added")
        << folders << true << QStringList{QStringLiteral("write a_1.ldt"), QStringLiteral("write a.1.gp")}
        << QStringList{QStringLiteral("a.gpr2"), QStringLiteral("a_1.ldt"), QStringLiteral("a_2.ldt")} << QStringList{}
        << QStringList{QStringLiteral("a.1.gp"), QStringLiteral("a_1.ldt")}
        << QStringList{QStringLiteral("README.txt"), QStringLiteral("a.gpr2"), QStringLiteral("a_2.ldt"),
                       QStringLiteral("backup/"), QStringLiteral("backup/day1.txt"), QStringLiteral("notes/"),
                       QStringLiteral("notes/day1.txt"), QStringLiteral("old/"), QStringLiteral("old/a_1.ldt")}
        << QStringList{};
    // "café.txt" in Latin-1, "Пр.gps" in CP866 (as Windows writes them).
    QTest::newRow("names that are not UTF-8")
        << QList<QByteArray>{"a.gpr2", "caf\xe9.txt", "a.gps", "\x8f\xe0.gps"} << false << QStringList{QStringLiteral("write a.gps")}
        << QStringList{QStringLiteral("a.gpr2"), QStringLiteral("a.gps")} << QStringList{}
        << QStringList{QStringLiteral("a.gps")}
        << QStringList{QStringLiteral("\\x8F\\xE0.gps"), QStringLiteral("a.gpr2"), QStringLiteral("caf\\xE9.txt")}
        << QStringList{};
    QTest::newRow("entries of one name")
        << QList<QByteArray>{"a.gpr2", "README.txt", "a_1.ldt", "README.txt", "a_1.ldt"} << false
        << QStringList{QStringLiteral("write a_1.ldt")} << QStringList{QStringLiteral("a.gpr2"), QStringLiteral("a_1.ldt")}
        << QStringList{} << QStringList{QStringLiteral("a_1.ldt")}
        << QStringList{QStringLiteral("README.txt"), QStringLiteral("README.txt"), QStringLiteral("a.gpr2"),
                       QStringLiteral("a_1.ldt")}
        << QStringList{};
    QTest::newRow("a companion removed")
        << QList<QByteArray>{"a.gpr2", "a_1.ldt", "a_2.ldt", "old/a_2.ldt", "a_2.ldt.txt"} << false
        << QStringList{QStringLiteral("remove a_2.ldt")}
        << QStringList{QStringLiteral("a.gpr2"), QStringLiteral("a_1.ldt"), QStringLiteral("a_2.ldt")} << QStringList{}
        << QStringList{}
        << QStringList{QStringLiteral("a.gpr2"), QStringLiteral("a_1.ldt"), QStringLiteral("a_2.ldt.txt"),
                       QStringLiteral("old/a_2.ldt")}
        << QStringList{QStringLiteral("a_2.ldt")};
    QTest::newRow("names zip would take for patterns")
        << QList<QByteArray>{"s[1].gpr2", "*.gps", "[s].txt", "-x.txt", "s[1].gps"} << false
        << QStringList{QStringLiteral("write s[1].gps"), QStringLiteral("write s[1]_1.wav")}
        << QStringList{QStringLiteral("s[1].gpr2"), QStringLiteral("s[1].gps")} << QStringList{}
        << QStringList{QStringLiteral("s[1].gps"), QStringLiteral("s[1]_1.wav")}
        << QStringList{QStringLiteral("*.gps"), QStringLiteral("-x.txt"), QStringLiteral("[s].txt"), QStringLiteral("s[1].gpr2")}
        << QStringList{};
    QTest::newRow("an update from another program")
        << QList<QByteArray>{"a.gpr2", "a_1.ldt", "notes/", "notes/x.txt"} << false
        << QStringList{QStringLiteral("theirs a_1.ldt"), QStringLiteral("theirs notes/y.txt"), QStringLiteral("theirs a.1.gp"),
                       QStringLiteral("theirs old/a.1.gp"), QStringLiteral("update"), QStringLiteral("write a.gpr2")}
        << QStringList{QStringLiteral("a.gpr2"), QStringLiteral("a_1.ldt")}
        << QStringList{QStringLiteral("a.1.gp"), QStringLiteral("a_1.ldt")} << QStringList{QStringLiteral("a.gpr2")}
        << QStringList{QStringLiteral("a.1.gp"), QStringLiteral("a_1.ldt"), QStringLiteral("notes/"),
                       QStringLiteral("notes/x.txt"), QStringLiteral("notes/y.txt"), QStringLiteral("old/a.1.gp")}
        << QStringList{};
}

void TestGprxArchive::packingKeepsWhatItDoesNotWrite()
{
    QFETCH(QList<QByteArray>, names);
    QFETCH(bool, deflated);
    QFETCH(QStringList, steps);
    QFETCH(QStringList, unpacked);
    QFETCH(QStringList, taken);
    QFETCH(QStringList, written);
    QFETCH(QStringList, kept);
    QFETCH(QStringList, left);
    // Each entry's content tells it from every other, those of one name included.
    const auto content = [](qsizetype index, const QByteArray &name) {
        return "entry " + QByteArray::number(index) + " of the archive, " + name + '\n' + QByteArray(200, 'z');
    };
    QList<RawEntry> entries;
    for (qsizetype i = 0; i < names.size(); ++i) {
        const QByteArray bytes = names[i].endsWith('/') ? QByteArray() : content(i, names[i]);
        entries << (deflated && !bytes.isEmpty() ? deflatedEntry(names[i], bytes) : storedEntry(names[i], bytes));
    }
    const QString archivePath = data->filePath(QStringLiteral("a.gprx"));
    QVERIFY(writeFile(archivePath, archiveOf(entries)));
    QCOMPARE(zipEntryLines(archivePath).size(), names.size() + 1);

    LogRecorder lines;
    GprxArchive archive(lines.sink());
    const QString found = archive.extract(archivePath);
    QVERIFY2(!found.isEmpty(), qPrintable(archive.errorString()));
    const QString folder = QFileInfo(found).absolutePath();
    QStringList listed = QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
    QCOMPARE(listed, unpacked);
    // Each holds what the last entry of its name holds: never a folder's file of that name.
    for (const QString &file : std::as_const(unpacked)) {
        const QByteArray name = QFile::encodeName(file);
        QCOMPARE(readFile(folder + QLatin1Char('/') + file), content(names.lastIndexOf(name), name));
    }

    const QString theirs = data->filePath(QStringLiteral("theirs"));
    for (const QString &step : std::as_const(steps)) {
        const QString name = step.section(QLatin1Char(' '), 1);
        if (step.startsWith(QLatin1String("write "))) {
            QVERIFY(writeFile(folder + QLatin1Char('/') + name, "written: " + name.toUtf8()));
        } else if (step.startsWith(QLatin1String("remove "))) {
            QVERIFY(QFile::remove(folder + QLatin1Char('/') + name));
        } else if (step.startsWith(QLatin1String("theirs "))) {
            QVERIFY(writeTestFile(theirs + QLatin1Char('/') + name, "theirs: " + name.toUtf8()));
            QVERIFY(makeZip(theirs, archivePath, {name}));
        } else {
            GprxArchive::Update update;
            QVERIFY2(archive.update(archivePath, folder, {QFileInfo(found).fileName()}, FileStamp::of(archivePath), &update),
                     qPrintable(archive.errorString()));
            update.taken.sort();
            QCOMPARE(update.taken, taken);
            for (const QString &file : std::as_const(taken))
                QCOMPARE(readFile(folder + QLatin1Char('/') + file), "theirs: " + file.toUtf8());
        }
    }

    // What the archive should hold: what it held, each entry written in place of the last of
    // its name or after the others, each removed gone.
    QStringList expected = zipEntryLines(archivePath);
    const QString verdict = expected.takeLast();
    QCOMPARE(verdict, QStringLiteral("testzip None"));
    for (const QString &file : std::as_const(written)) {
        const QByteArray name = QFile::encodeName(file);
        const QString line = storedLine(name, "written: " + name);
        const qsizetype at = lastLineOf(expected, name);
        if (at >= 0)
            expected[at] = line;
        else
            expected << line;
    }
    for (const QString &file : std::as_const(left))
        expected.removeAt(lastLineOf(expected, QFile::encodeName(file)));
    expected << verdict;

    QVERIFY2(archive.create(folder, archivePath), qPrintable(archive.errorString()));
    QCOMPARE(zipEntryLines(archivePath), expected);
    QCOMPARE(QProcess::execute(QStringLiteral("unzip"), {QStringLiteral("-tqq"), archivePath}), 0);
    QCOMPARE(archive.lastPacking().written, written);
    QCOMPARE(archive.lastPacking().kept, kept);
    QCOMPARE(archive.lastPacking().left, left);
    QCOMPARE(archive.lastPacking().summary(),
             QStringLiteral("written by this save: %1; kept as the archive held them: %2%3")
                 .arg(written.isEmpty() ? QStringLiteral("none") : written.join(QStringLiteral(", ")),
                      kept.join(QStringLiteral(", ")),
                      left.isEmpty() ? QString() : QStringLiteral("; left out: ") + left.join(QStringLiteral(", "))));
    // Packed again with nothing changed, it writes nothing and keeps everything.
    QVERIFY2(archive.create(folder, archivePath), qPrintable(archive.errorString()));
    QCOMPARE(zipEntryLines(archivePath), expected);
    QCOMPARE(archive.lastPacking().written, QStringList());
    QCOMPARE(archive.lastPacking().left, QStringList());
    QCOMPARE(archive.lastPacking().kept.size(), expected.size() - 1);
}

// Offsets past what 32 bits count, as a radargram of more than 4 GiB brings them: an entry's
// central record gets its offset in a ZIP64 field (added beside the sizes it may hold there
// already, or changed where it has one), and the end records get their ZIP64 pair once the
// directory lies beyond 4 GiB. The archive is a sparse file of some 5 GiB holding a few small
// entries at those offsets, read by Python's zipfile and by unzip's way of reading it here.
void TestGprxArchive::zip64RecordsBeyondFourGigabytes_data()
{
    QTest::addColumn<QString>("record"); // how the entry's central record holds its sizes and offset
    QTest::addColumn<qint64>("offset");  // where its local record is put
    constexpr qint64 kBeyond = (qint64(5) << 30) + 17;
    QTest::newRow("32-bit fields, put beyond 4 GiB") << "narrow" << kBeyond;
    QTest::newRow("sizes in ZIP64, put beyond 4 GiB") << "wide sizes" << kBeyond;
    QTest::newRow("offset in ZIP64, put beyond 4 GiB") << "wide offset" << kBeyond;
    QTest::newRow("offset in ZIP64, put at the start") << "wide offset" << qint64(0);
    QTest::newRow("32-bit fields, put at the last 32-bit offset") << "narrow" << qint64(0xFFFFFFFE);
    QTest::newRow("32-bit fields, put at the first that needs 64 bits") << "narrow" << qint64(0xFFFFFFFF);
}

void TestGprxArchive::zip64RecordsBeyondFourGigabytes()
{
    QFETCH(QString, record);
    QFETCH(qint64, offset);
    const QByteArray payload("a small entry far into a large archive");
    RawEntry entry = storedEntry("far.gps", payload);
    QByteArray central = centralRecord(entry, 0);
    QByteArray local = localRecord(entry);
    // Gives a header without an extra field a ZIP64 block of `values` (those of the fields that
    // hold all ones, in their order): a central header has its name's length at 28 and the extra
    // field's at 30, a local one at 26 and 28.
    const auto widen = [](QByteArray &header, bool isCentral, const QList<quint64> &values) {
        const qsizetype fixed = isCentral ? 46 : 30;
        const qsizetype lengths = isCentral ? 28 : 26;
        QByteArray block = le<quint16>(1) + le<quint16>(quint16(8 * values.size()));
        for (quint64 value : values)
            block += le<quint64>(value);
        header.insert(fixed + qFromLittleEndian<quint16>(header.constData() + lengths), block);
        qToLittleEndian<quint16>(quint16(block.size()), header.data() + lengths + 2);
    };
    if (record == QLatin1String("wide sizes")) {
        for (const bool isCentral : {true, false}) {
            QByteArray &header = isCentral ? central : local;
            const qsizetype sizes = isCentral ? 20 : 18;
            qToLittleEndian<quint32>(0xFFFFFFFFu, header.data() + sizes);
            qToLittleEndian<quint32>(0xFFFFFFFFu, header.data() + sizes + 4);
            widen(header, isCentral, {quint64(payload.size()), quint64(payload.size())});
        }
    } else if (record == QLatin1String("wide offset")) {
        qToLittleEndian<quint32>(0xFFFFFFFFu, central.data() + 42);
        widen(central, true, {quint64(1)});
    }
    QVERIFY(ZipComposer::relocate(central, quint64(offset)));
    // The directory right after the record, and the end records after it.
    const qint64 directoryOffset = offset + local.size();
    const QByteArray end = ZipComposer::endRecords(1, quint64(directoryOffset), quint64(central.size()), "a comment");
    QCOMPARE(end.startsWith("PK\x06\x06"), directoryOffset >= 0xFFFFFFFF);
    const QString archivePath = data->filePath(QStringLiteral("far.zip"));
    QFile file(archivePath);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QVERIFY(file.seek(offset));
    QVERIFY(file.write(local + central + end) == local.size() + central.size() + end.size());
    file.close();

    ZipDirectory directory;
    QVERIFY2(directory.read(archivePath), qPrintable(directory.errorString()));
    QCOMPARE(directory.entries().size(), size_t(1));
    QCOMPARE(directory.entries().front().localHeaderOffset, quint64(offset));
    QCOMPARE(directory.entries().front().size, quint64(payload.size()));
    QCOMPARE(directory.directoryOffset(), quint64(directoryOffset));
    QCOMPARE(directory.comment(), QByteArray("a comment"));
    QProcess py;
    py.start(QStringLiteral("/usr/bin/python3"),
             {QStringLiteral("-c"),
              QStringLiteral("import sys, zipfile\n"
                             "z = zipfile.ZipFile(sys.argv[1])\n"
                             "i = z.infolist()[0]\n"
                             "print(i.filename, i.header_offset, i.file_size, z.read(i).decode(), z.comment.decode())\n"),
              archivePath});
    QVERIFY(py.waitForFinished(60000));
    QCOMPARE(QString::fromUtf8(py.readAllStandardError()), QString());
    QCOMPARE(QString::fromUtf8(py.readAllStandardOutput()).trimmed(),
             QStringLiteral("far.gps %1 %2 %3 a comment").arg(offset).arg(payload.size()).arg(QString::fromUtf8(payload)));
}

QTEST_GUILESS_MAIN(TestGprxArchive)
#include "tst_gprxarchive.moc"
