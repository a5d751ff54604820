// The journal of an in-place save: taking back a patch that failed, and what the next open finds
// in a journal that a save left behind (complete, without its trailer, damaged, naming a
// replacement that was or was not renamed into place), and beside which file: a journal is
// applied to its own file only, and nothing it names is removed unless it is the suite's own
// temporary file of that radargram.
#include "companionnames.h"
#include "filestamp.h"
#include "journalio.h"
#include "savejournal.h"
#include "replacingfile.h"
#include "unfinishedsave.h"

#include "limitedchild.h"
#include "testhelpers.h"

#include <QFile>
#include <QHash>
#include <QTemporaryDir>
#include <QtEndian>
#include <QtTest>

#include <QProcess>

#include <atomic>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

namespace {

QByteArray pattern(int size)
{
    QByteArray bytes(size, '\0');
    for (int i = 0; i < size; ++i)
        bytes[i] = char((i * 7 + i / 251) & 0xFF);
    return bytes;
}

bool writeFile(const QString &path, const QByteArray &bytes)
{
    return writeTestFile(path, bytes);
}

QByteArray readFile(const QString &path)
{
    return readTestFile(path);
}

bool writeAt(const QString &path, qint64 offset, const QByteArray &bytes)
{
    QFile f(path);
    return f.open(QIODevice::ReadWrite) && f.seek(offset) && f.write(bytes) == bytes.size() && f.flush();
}

// Header, a run of records, a tail that reaches past the old end.
const QList<QPair<qint64, qint64>> kRegions = {{0, 4096}, {20000, 40000}, {95000, 15000}};

QByteArray newBytes(qint64 offset, qint64 size)
{
    return QByteArray(size, char(0xA5 + offset % 7));
}

// Keeps the regions' bytes of the file in `journal`, with the new bytes patchRegions() writes.
bool keepRegions(SaveJournal &journal, const QString &path)
{
    const QByteArray bytes = readFile(path);
    for (const auto &[offset, size] : kRegions) {
        const QByteArray old = bytes.mid(offset, size);
        const QByteArray now = newBytes(offset, size);
        if (!journal.keep(offset, old.constData(), old.size(), now.constData(), now.size()))
            return false;
    }
    return true;
}

// Overwrites the first `count` regions, the file growing past its end.
bool patchRegions(const QString &path, int count = 3)
{
    for (const auto &[offset, size] : kRegions.mid(0, count))
        if (!writeAt(path, offset, newBytes(offset, size)))
            return false;
    return true;
}

quint32 crcOf(const QByteArray &bytes)
{
    return quint32(::crc32(0, reinterpret_cast<const Bytef *>(bytes.constData()), uInt(bytes.size())));
}

QByteArray le64(qint64 v)
{
    QByteArray b(8, '\0');
    qToLittleEndian<qint64>(v, b.data());
    return b;
}

QByteArray le32(quint32 v)
{
    QByteArray b(4, '\0');
    qToLittleEndian<quint32>(v, b.data());
    return b;
}

// A journal as a damaged disk or a hostile folder may hold it, with a trailer that makes it
// complete (or none): its head, then `records`.
QByteArray craftedJournal(quint32 kind, qint64 originalSize, const FileStamp &file, const QByteArray &records, bool sealed)
{
    QByteArray j = QByteArray("VXJRNL03") + le32(kind) + le32(file.isNull() ? 0 : 1) + le64(originalSize)
                   + le64(qint64(file.device())) + le64(qint64(file.inode())) + le64(file.modifiedNs())
                   + le64(file.changedNs()) + records;
    if (sealed)
        j += QByteArray("VXJEND03") + le64(j.size()) + le32(crcOf(j)) + le32(0);
    return j;
}

// The lock's one exact form, which programs of the earlier journal form read alike.
QByteArray lockBytes()
{
    return QByteArray("VXJRNL03") + le32(3) + QByteArray(44, '\0');
}

QByteArray replacementRecord(const QString &name, const FileStamp &identity)
{
    const QByteArray n = name.toUtf8();
    return le32(2) + le32(0) + le64(n.size()) + le64(qint64(identity.device())) + le64(qint64(identity.inode()))
           + le64(identity.size()) + le64(identity.modifiedNs()) + le32(0) + le32(0) + n;
}

} // namespace

class TestSaveJournal : public QObject
{
    Q_OBJECT

private slots:
    void restorePutsOldBytesAndSizeBack();
    void wholeSumsTakeEachPieceOnce_data();
    void wholeSumsTakeEachPieceOnce();
    void nextOpenFindsWhatTheJournalSays_data();
    void nextOpenFindsWhatTheJournalSays();
    void regionThatCannotBeKept();
    void earlierJournalSetAsideStays();
    void journalOfAnotherFileIsSetAside_data();
    void journalOfAnotherFileIsSetAside();
    void untrustedJournalRemovesNothing_data();
    void untrustedJournalRemovesNothing();
    void copiedFolderIsRepaired_data();
    void copiedFolderIsRepaired();
    void journalCutShortIsSetAside_data();
    void journalCutShortIsSetAside();
    void replaceCutShortIsToldTrue_data();
    void replaceCutShortIsToldTrue();
    void fileInTheJournalsPlaceIsSetAside_data();
    void fileInTheJournalsPlaceIsSetAside();
    void journalAppliedOnlyWhereItsSaveCouldLeaveTheFile_data();
    void journalAppliedOnlyWhereItsSaveCouldLeaveTheFile();
    void lockProtectsNothing();
    void damagedJournalIsNeverRemovedUnread_data();
    void damagedJournalIsNeverRemovedUnread();
    void saveThatCannotBeginLeavesNothing_data();
    void saveThatCannotBeginLeavesNothing();
    void copyShownUntouchedByContent_data();
    void copyShownUntouchedByContent();
    void replacedFileJudgedByContent_data();
    void replacedFileJudgedByContent();
    void journalNameIsNeverHalfWritten_data();
    void journalNameIsNeverHalfWritten();
    void crashStatesSettleTruly_data();
    void crashStatesSettleTruly();
    void damagedJournalNamesOnlyWhatItShows_data();
    void damagedJournalNamesOnlyWhatItShows();
    void copyJudgedByWholeContent_data();
    void copyJudgedByWholeContent();
    void earlierFormJournalsSettleTruly_data();
    void earlierFormJournalsSettleTruly();
    void previousFormSettlesAlike_data();
    void previousFormSettlesAlike();
    void saveOverAnotherFileDescribesThatFile_data();
    void saveOverAnotherFileDescribesThatFile();
};

void TestSaveJournal::restorePutsOldBytesAndSizeBack()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("r.gpr2"));
    const QByteArray before = pattern(100000);
    QVERIFY(writeFile(path, before));
    SaveJournal journal(path);
    QVERIFY2(journal.begin(SaveJournal::Kind::Patch, before.size(), FileStamp::of(path)), qPrintable(journal.errorString()));
    QCOMPARE(journal.path(), CompanionNames::saveJournalFileName(path));
    QVERIFY(keepRegions(journal, path));
    QVERIFY(journal.seal());
    QVERIFY(patchRegions(path));
    QVERIFY(QFileInfo(path).size() > before.size());

    QVERIFY2(journal.restore(), qPrintable(journal.errorString()));
    QCOMPARE(readFile(path), before);
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("r.gpr2")});
}

void TestSaveJournal::nextOpenFindsWhatTheJournalSays_data()
{
    QTest::addColumn<QString>("journal");
    QTest::addColumn<bool>("patched");   // the file was patched after the journal was sealed
    QTest::addColumn<int>("recovery");
    QTest::addColumn<bool>("oldContent"); // the file holds its old bytes afterwards
    using R = SaveJournal::Recovery;
    QTest::newRow("none") << "none" << false << int(R::None) << true;
    QTest::newRow("complete, file patched") << "patch" << true << int(R::RolledBack) << true;
    QTest::newRow("complete, file not yet patched") << "patch" << false << int(R::RolledBack) << true;
    QTest::newRow("complete, file patched in part") << "patch, one region" << true << int(R::RolledBack) << true;
    // Killed while it kept the old bytes: only the lock is under the journal's name, the file
    // untouched, and nothing is said.
    QTest::newRow("killed while keeping") << "unsealed" << false << int(R::None) << true;
    // One byte of a complete journal damaged: never applied; the file, shown by the journal's sums
    // to be as the save found it, is left as it is, and the journal set aside.
    QTest::newRow("damaged region") << "damaged" << false << int(R::NotReplaced) << true;
    QTest::newRow("replacement not renamed") << "replace, temporary there" << false << int(R::KeptOld) << true;
    QTest::newRow("replacement renamed") << "replace, renamed" << false << int(R::KeptNew) << false;
    // The temporary file was deleted (by the user, or a tool that moved the file set): the
    // rename never happened, the old file is whole under its name.
    QTest::newRow("replacement deleted") << "replace, deleted" << false << int(R::KeptOld) << true;
}

void TestSaveJournal::nextOpenFindsWhatTheJournalSays()
{
    QFETCH(QString, journal);
    QFETCH(bool, patched);
    QFETCH(int, recovery);
    QFETCH(bool, oldContent);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("j.gpr2"));
    const QByteArray before = pattern(100000);
    QVERIFY(writeFile(path, before));
    const QString temporary = dir.filePath(QStringLiteral(".j.gpr2.vxtmp-Ab12Cd"));
    const QByteArray replacement = pattern(70000).toBase64().left(70000);
    if (journal != QLatin1String("none")) {
        // The saving program ends without finishing: the object goes, the journal stays.
        SaveJournal saving(path);
        if (journal.startsWith(QLatin1String("replace"))) {
            QVERIFY(writeFile(temporary, replacement));
            QVERIFY(saving.begin(SaveJournal::Kind::Replace, before.size(), FileStamp::of(path)));
            QVERIFY(saving.name(QFileInfo(temporary).fileName(), FileStamp::of(temporary)));
            QVERIFY(saving.seal());
            if (journal.endsWith(QLatin1String("renamed")))
                QCOMPARE(std::rename(QFile::encodeName(temporary).constData(), QFile::encodeName(path).constData()), 0);
            if (journal.endsWith(QLatin1String("deleted")))
                QVERIFY(QFile::remove(temporary));
        } else {
            QVERIFY(saving.begin(SaveJournal::Kind::Patch, before.size(), FileStamp::of(path)));
            QVERIFY(keepRegions(saving, path));
            if (journal == QLatin1String("unsealed")) {
                // Until the seal, the journal's name holds the lock's exact form.
                QCOMPARE(readFile(CompanionNames::saveJournalFileName(path)), lockBytes());
            } else {
                QVERIFY(saving.seal());
            }
            if (patched)
                QVERIFY(patchRegions(path, journal.endsWith(QLatin1String("one region")) ? 1 : 3));
        }
        if (journal == QLatin1String("damaged")) {
            const QString journalPath = CompanionNames::saveJournalFileName(path);
            QByteArray bytes = readFile(journalPath);
            bytes[5000] = char(bytes[5000] ^ 0x40);
            QVERIFY(writeFile(journalPath, bytes));
        }
    }

    QString error;
    QCOMPARE(int(SaveJournal::recover(path, &error)), recovery);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    QCOMPARE(readFile(path), oldContent ? before : replacement);
    QStringList expected{QStringLiteral("j.gpr2")};
    if (recovery == int(SaveJournal::Recovery::NotReplaced))
        expected << QStringLiteral("j.gpr2.journal.set-aside");
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden, QDir::Name), expected);
    // Settled once: the next open finds nothing.
    QCOMPARE(SaveJournal::recover(path, &error), SaveJournal::Recovery::None);
}

void TestSaveJournal::regionThatCannotBeKept()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("k.gpr2"));
    QVERIFY(writeFile(path, pattern(50000)));
    SaveJournal journal(path);
    QVERIFY(journal.begin(SaveJournal::Kind::Patch, 50000, FileStamp::of(path)));
    const QByteArray old = pattern(20000);
    bool kept = true;
    {
        // The journal may not grow that far: the caller learns it before it overwrites a byte.
        FileSizeLimit limit(4096);
        QVERIFY(limit.isSet());
        kept = journal.keep(0, old.constData(), old.size(), old.constData(), old.size());
    }
    QVERIFY(!kept);
    QVERIFY2(journal.errorString().contains(sizeLimitErrorText()), qPrintable(journal.errorString()));
    QVERIFY2(journal.errorString().contains(journal.path()), qPrintable(journal.errorString()));
    // Nothing was written, nothing needs putting back; the journal goes.
    QVERIFY(journal.restore());
    QCOMPARE(readFile(path), pattern(50000));
    QVERIFY(!QFileInfo::exists(journal.path()));
}

void TestSaveJournal::earlierJournalSetAsideStays()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("j.gpr2"));
    const QString journal = CompanionNames::saveJournalFileName(path);
    QVERIFY(writeFile(journal + QStringLiteral(".set-aside"), "an earlier save's journal"));
    for (const QString &expected : {QStringLiteral(".set-aside.2"), QStringLiteral(".set-aside.3")}) {
        QVERIFY(writeFile(path, pattern(10000)));
        {
            SaveJournal saving(path);
            QVERIFY(saving.begin(SaveJournal::Kind::Patch, 10000, FileStamp::of(path)));
            QVERIFY(keepRegions(saving, path));
            QVERIFY(saving.seal());
        }
        // Another file under the name.
        QVERIFY(QFile::remove(path));
        QVERIFY(writeFile(path, QByteArray(10001, 'z')));
        QString error;
        QString aside;
        QCOMPARE(SaveJournal::recover(path, &error, &aside), SaveJournal::Recovery::SetAside);
        QCOMPARE(aside, journal + expected);
    }
    QCOMPARE(readFile(journal + QStringLiteral(".set-aside")), QByteArray("an earlier save's journal"));
}

void TestSaveJournal::journalOfAnotherFileIsSetAside_data()
{
    QTest::addColumn<QString>("then");
    QTest::addColumn<int>("recovery");
    using R = SaveJournal::Recovery;
    // After a save died half-way through its patch, the user puts another version under the
    // name: moved there (another inode), or copied over the file (the same inode, other bytes).
    QTest::newRow("patch, another version moved there") << "patch, mv" << int(R::SetAside);
    QTest::newRow("patch, another version copied over it") << "patch, cp" << int(R::SetAside);
    // The old version copied back is what rolling back makes anyway: nothing is lost.
    QTest::newRow("patch, the old version copied back") << "patch, cp old" << int(R::RolledBack);
    // After a replacing save died, before or after its rename, another file is put there.
    QTest::newRow("replace not renamed, another version moved there") << "replace, mv" << int(R::SetAside);
    QTest::newRow("replace renamed, another version moved there") << "replace renamed, mv" << int(R::SetAside);
}

void TestSaveJournal::journalOfAnotherFileIsSetAside()
{
    QFETCH(QString, then);
    QFETCH(int, recovery);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("j.gpr2"));
    const QByteArray before = pattern(100000);
    QVERIFY(writeFile(path, before));
    const QString temporary = dir.filePath(QStringLiteral(".j.gpr2.vxtmp-Zz99Yy"));
    {
        SaveJournal saving(path);
        if (then.startsWith(QLatin1String("patch"))) {
            QVERIFY(saving.begin(SaveJournal::Kind::Patch, before.size(), FileStamp::of(path)));
            QVERIFY(keepRegions(saving, path));
            QVERIFY(saving.seal());
            QVERIFY(patchRegions(path, 2));
        } else {
            QVERIFY(writeFile(temporary, pattern(60000)));
            QVERIFY(saving.begin(SaveJournal::Kind::Replace, before.size(), FileStamp::of(path)));
            QVERIFY(saving.name(QFileInfo(temporary).fileName(), FileStamp::of(temporary)));
            QVERIFY(saving.seal());
            if (then.contains(QLatin1String("renamed")))
                QCOMPARE(std::rename(QFile::encodeName(temporary).constData(), QFile::encodeName(path).constData()), 0);
        }
    }
    // The other version: a file of the same size, with other bytes everywhere.
    QByteArray other = pattern(100000);
    for (char &c : other)
        c = char(~c);
    if (then.endsWith(QLatin1String("cp old")))
        other = before;
    const QString elsewhere = dir.filePath(QStringLiteral("other.gpr2"));
    QVERIFY(writeFile(elsewhere, other));
    if (then.endsWith(QLatin1String("mv"))) {
        QCOMPARE(std::rename(QFile::encodeName(elsewhere).constData(), QFile::encodeName(path).constData()), 0);
    } else {
        QVERIFY(writeAt(path, 0, other));
        QVERIFY(QFile::resize(path, other.size()));
        QVERIFY(QFile::remove(elsewhere));
    }

    QString error;
    QString aside;
    QCOMPARE(int(SaveJournal::recover(path, &error, &aside)), recovery);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    // The file under the name is left as the user put it.
    QCOMPARE(readFile(path), other);
    QStringList expected{QStringLiteral("j.gpr2")};
    if (recovery == int(SaveJournal::Recovery::SetAside)) {
        QCOMPARE(aside, CompanionNames::saveJournalFileName(path) + QStringLiteral(".set-aside"));
        expected << QStringLiteral("j.gpr2.journal.set-aside");
    }
    // The finished content of a replacing save whose rename never came is that save's only
    // copy: it stays beside the journal set aside, under a name that can be opened.
    if (then == QLatin1String("replace, mv")) {
        expected << QStringLiteral("j.set-aside.gpr2");
        QCOMPARE(readFile(dir.filePath(QStringLiteral("j.set-aside.gpr2"))), pattern(60000));
    }
    expected.sort();
    // A temporary file of the save's own, still there, is its to remove.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden, QDir::Name), expected);
    QCOMPARE(SaveJournal::recover(path, &error), SaveJournal::Recovery::None);
}

void TestSaveJournal::untrustedJournalRemovesNothing_data()
{
    QTest::addColumn<QString>("named");   // what the journal names as its temporary file
    QTest::addColumn<bool>("sealed");     // with a trailer that makes it complete
    QTest::addColumn<int>("recovery");
    using R = SaveJournal::Recovery;
    // A journal whose head names the radargram, a companion or another radargram: nothing of
    // it is trusted while it is not complete, and a complete one may name only the suite's own
    // temporary file of this radargram.
    QTest::newRow("incomplete, names the radargram") << "j.gpr2" << false << int(R::KeptOld);
    QTest::newRow("incomplete, names a companion") << "j_1.ldt" << false << int(R::KeptOld);
    QTest::newRow("complete, names the radargram") << "j.gpr2" << true << int(R::SetAside);
    QTest::newRow("complete, names another radargram") << "k.gpr2" << true << int(R::SetAside);
    QTest::newRow("complete, names another's temporary") << ".k.gpr2.vxtmp-Ab12Cd" << true << int(R::SetAside);
    QTest::newRow("complete, names a path") << "../j.gpr2" << true << int(R::SetAside);
    // A complete patch journal claiming a size of 1 TiB must not grow the file to it.
    QTest::newRow("complete, claims 1 TiB") << "" << true << int(R::SetAside);
}

void TestSaveJournal::untrustedJournalRemovesNothing()
{
    QFETCH(QString, named);
    QFETCH(bool, sealed);
    QFETCH(int, recovery);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("j.gpr2"));
    const QByteArray before = pattern(100000);
    QStringList files{QStringLiteral("j.gpr2"), QStringLiteral("j_1.ldt"), QStringLiteral("k.gpr2"),
                      QStringLiteral(".k.gpr2.vxtmp-Ab12Cd")};
    for (const QString &f : files)
        QVERIFY(writeFile(dir.filePath(f), f == files.first() ? before : pattern(3000)));
    const FileStamp radargram = FileStamp::of(path);
    QByteArray journal;
    if (named.isEmpty()) {
        // One region of old bytes that cannot make 1 TiB.
        const QByteArray old = before.left(1000);
        QByteArray crcs;
        for (int i = 0; i < 2; ++i)
            crcs += le32(SaveJournal::pieceSum(old.constData() + i * 512, qMin<qsizetype>(512, old.size() - i * 512)));
        journal = craftedJournal(1, qint64(1) << 40, radargram,
                                 le32(1) + le32(0) + le64(0) + le64(old.size()) + le64(old.size()) + old + crcs, sealed);
    } else {
        journal = craftedJournal(2, before.size(), radargram, replacementRecord(named, FileStamp::of(dir.filePath(named))),
                                 sealed);
    }
    QVERIFY(writeFile(CompanionNames::saveJournalFileName(path), journal));

    QString error;
    QCOMPARE(int(SaveJournal::recover(path, &error)), recovery);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    QCOMPARE(readFile(path), before);
    QCOMPARE(QFileInfo(path).size(), before.size());
    QStringList expected = files;
    if (recovery == int(SaveJournal::Recovery::SetAside))
        expected << QStringLiteral("j.gpr2.journal.set-aside");
    expected.sort();
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden, QDir::Name), expected);
}

namespace {

// Sets the modification time of `path` back to `ns` (as a tool that keeps it does).
bool setModified(const QString &path, qint64 ns)
{
    struct timespec times[2];
    times[0].tv_sec = 0;
    times[0].tv_nsec = UTIME_OMIT;
    times[1].tv_sec = time_t(ns / 1000000000);
    times[1].tv_nsec = long(ns % 1000000000);
    return ::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0) == 0;
}

// A save of j.gpr2 in `folder` that dies: `state` says where.
bool leaveCrashedSave(const QString &folder, const QString &state, QByteArray *before, QByteArray *after)
{
    const QString path = folder + QStringLiteral("/j.gpr2");
    *before = pattern(100000);
    if (!writeFile(path, *before))
        return false;
    SaveJournal saving(path);
    if (state == QLatin1String("replace, cut short")) {
        // Killed while it wrote its new file: the lock is under the journal's name, and the
        // temporary file, unheld, is a leftover.
        *after = *before;
        return saving.begin(SaveJournal::Kind::Replace, before->size(), FileStamp::of(path))
            && writeFile(folder + QStringLiteral("/.j.gpr2.vxtmp-Qw12Er"), pattern(30000));
    }
    if (state == QLatin1String("lock")) {
        *after = *before;
        return saving.begin(SaveJournal::Kind::Lock, before->size(), FileStamp::of(path));
    }
    if (state.startsWith(QLatin1String("replace"))) {
        const QString temporary = folder + QStringLiteral("/.j.gpr2.vxtmp-Qw12Er");
        *after = pattern(70000).toBase64().left(70000);
        if (!writeFile(temporary, *after) || !saving.begin(SaveJournal::Kind::Replace, before->size(), FileStamp::of(path))
            || !saving.name(QFileInfo(temporary).fileName(), FileStamp::of(temporary)) || !saving.seal())
            return false;
        if (state.endsWith(QLatin1String("renamed")) || state.endsWith(QLatin1String("held")))
            if (std::rename(QFile::encodeName(temporary).constData(), QFile::encodeName(path).constData()) != 0)
                return false;
        return !state.endsWith(QLatin1String("held")) || saving.holdOnly();
    }
    if (!saving.begin(SaveJournal::Kind::Patch, before->size(), FileStamp::of(path)) || !keepRegions(saving, path))
        return false;
    if (state.contains(QLatin1String("cut")))
        return true; // never sealed
    if (!saving.seal())
        return false;
    const int regions = state.endsWith(QLatin1String("none")) ? 0 : state.endsWith(QLatin1String("one region")) ? 1 : 3;
    if (!patchRegions(path, regions))
        return false;
    *after = readFile(path);
    return !state.endsWith(QLatin1String("held")) || saving.holdOnly();
}

} // namespace

void TestSaveJournal::copiedFolderIsRepaired_data()
{
    QTest::addColumn<QString>("state");
    QTest::addColumn<int>("recovery");
    QTest::addColumn<bool>("oldContent");
    using R = SaveJournal::Recovery;
    QTest::newRow("patch, every region written") << "patch, all" << int(R::RolledBack) << true;
    QTest::newRow("patch, one region written") << "patch, one region" << int(R::RolledBack) << true;
    QTest::newRow("patch, nothing written yet") << "patch, none" << int(R::RolledBack) << true;
    QTest::newRow("replace, not renamed") << "replace" << int(R::KeptOld) << true;
    QTest::newRow("replace, renamed") << "replace, renamed" << int(R::KeptNew) << false;
}

void TestSaveJournal::copiedFolderIsRepaired()
{
    QFETCH(QString, state);
    QFETCH(int, recovery);
    QFETCH(bool, oldContent);
    QTemporaryDir field;
    QTemporaryDir office(otherFileSystemRoot() + QStringLiteral("/vx-office-XXXXXX"));
    QVERIFY(field.isValid() && office.isValid());
    QByteArray before;
    QByteArray after;
    QVERIFY(leaveCrashedSave(field.path(), state, &before, &after));
    const QByteArray crashed = readFile(field.filePath(QStringLiteral("j.gpr2")));
    // The user carries the folder away as it is, with the real cp.
    QCOMPARE(QProcess::execute(QStringLiteral("cp"), {QStringLiteral("-a"), field.path() + QStringLiteral("/."), office.path()}),
             0);
    const QString copy = office.filePath(QStringLiteral("j.gpr2"));
    QVERIFY(!FileStamp::of(copy).sameFile(FileStamp::of(field.filePath(QStringLiteral("j.gpr2")))));

    QString error;
    QString aside;
    QCOMPARE(int(SaveJournal::recover(copy, &error, &aside)), recovery);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    QCOMPARE(readFile(copy), oldContent ? before : after);
    QCOMPARE(QDir(office.path()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("j.gpr2")});
    // The field computer's folder is its own business: untouched by the copy's repair.
    QCOMPARE(readFile(field.filePath(QStringLiteral("j.gpr2"))), crashed);
}

void TestSaveJournal::journalCutShortIsSetAside_data()
{
    QTest::addColumn<int>("length");     // bytes of the journal left
    QTest::addColumn<bool>("patched");   // the file was changed by the save before the journal was cut
    QTest::addColumn<int>("recovery");
    using R = SaveJournal::Recovery;
    // A truncated copy or a damaged disk: below its head nothing shows the file untouched.
    for (int length : {0, 8, 40}) {
        QTest::addRow("cut to %d bytes, file patched", length) << length << true << int(R::Doubtful);
        QTest::addRow("cut to %d bytes, file untouched", length) << length << false << int(R::Doubtful);
    }
    // A whole head and what the save found show the file untouched (the same file, size and
    // times; the same content): nothing of that save is in it, and the journal is set aside.
    QTest::newRow("cut after its head, file untouched") << 200 << false << int(R::NotReplaced);
    QTest::newRow("cut after its head, file patched") << 200 << true << int(R::Doubtful);
}

void TestSaveJournal::journalCutShortIsSetAside()
{
    QFETCH(int, length);
    QFETCH(bool, patched);
    QFETCH(int, recovery);
    QTemporaryDir dir;
    QByteArray before;
    QByteArray after;
    QVERIFY(leaveCrashedSave(dir.path(), patched ? QStringLiteral("patch, all") : QStringLiteral("patch, none"), &before, &after));
    const QString path = dir.filePath(QStringLiteral("j.gpr2"));
    const QString journal = CompanionNames::saveJournalFileName(path);
    QVERIFY(QFile::resize(journal, length));
    const QByteArray cut = readFile(journal);
    const QByteArray mixed = readFile(path);

    const UnfinishedSave::Result r = UnfinishedSave::settleAndSweep(path, 0);
    const bool doubtful = recovery == int(SaveJournal::Recovery::Doubtful);
    QCOMPARE(int(r.outcome), doubtful ? int(UnfinishedSave::Outcome::Doubtful) : int(UnfinishedSave::Outcome::NotReplaced));
    // The file is never said to be restored, and never changed.
    QCOMPARE(readFile(path), mixed);
    QVERIFY2(r.userText.contains(doubtful ? QStringLiteral("may hold part of that save")
                                          : QStringLiteral("nothing of that save is in the file")),
             qPrintable(r.userText));
    QVERIFY2(!r.userText.contains(QStringLiteral("restored")), qPrintable(r.userText));
    QCOMPARE(r.setAsideAs, journal + QStringLiteral(".set-aside"));
    QCOMPARE(readFile(r.setAsideAs), cut);
    QVERIFY(!QFileInfo::exists(journal));
}

void TestSaveJournal::replaceCutShortIsToldTrue_data()
{
    QTest::addColumn<bool>("copied"); // the folder carried away with cp -a before it is opened
    QTest::newRow("opened where it lies") << false;
    QTest::newRow("folder copied with cp -a, then changed") << true;
}

void TestSaveJournal::replaceCutShortIsToldTrue()
{
    // A replacing save killed while it wrote its new file had put nothing under the name: only
    // its lock is under the journal's name, which says nothing of the file. Wherever the folder
    // lies and whatever a tool did to the file since, the next open says nothing, changes
    // nothing, and sweeps the save's unheld temporary file.
    QFETCH(bool, copied);
    QTemporaryDir field;
    QTemporaryDir office(otherFileSystemRoot() + QStringLiteral("/vx-office-XXXXXX"));
    QVERIFY(field.isValid() && office.isValid());
    QByteArray before;
    QByteArray after;
    QVERIFY(leaveCrashedSave(field.path(), QStringLiteral("replace, cut short"), &before, &after));
    QString path = field.filePath(QStringLiteral("j.gpr2"));
    if (copied) {
        QVERIFY(copyFolder(field.path(), office.path()));
        path = office.filePath(QStringLiteral("j.gpr2"));
        // A tool writes into the copy and keeps its time.
        const qint64 modified = FileStamp::of(path).modifiedNs();
        QVERIFY(writeAt(path, 6100, QByteArray(16, 'T')));
        QVERIFY(setModified(path, modified));
        before = readFile(path);
    }
    const QString journal = CompanionNames::saveJournalFileName(path);
    QCOMPARE(readFile(journal), lockBytes());

    const UnfinishedSave::Result r = UnfinishedSave::settleAndSweep(path, 0);
    QCOMPARE(int(r.outcome), int(UnfinishedSave::Outcome::None));
    QCOMPARE(readFile(path), before);
    QCOMPARE(QDir(QFileInfo(path).path()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("j.gpr2")});
}

void TestSaveJournal::fileInTheJournalsPlaceIsSetAside_data()
{
    QTest::addColumn<QString>("what");
    QTest::newRow("a file of zeros (a power cut)") << "zeros";
    QTest::newRow("a note of the user's") << "note";
    QTest::newRow("a link") << "link";
    QTest::newRow("a folder") << "folder";
}

void TestSaveJournal::fileInTheJournalsPlaceIsSetAside()
{
    QFETCH(QString, what);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("j.gpr2"));
    const QByteArray before = pattern(100000);
    QVERIFY(writeFile(path, before));
    const QString journal = CompanionNames::saveJournalFileName(path);
    QByteArray inTheWay;
    if (what == QLatin1String("zeros")) {
        inTheWay = QByteArray(8192, '\0');
    } else if (what == QLatin1String("note")) {
        inTheWay = "Line 4: the antenna was lifted between 30 and 32 m.\n";
    }
    if (what == QLatin1String("link"))
        QCOMPARE(::symlink("j.gpr2", QFile::encodeName(journal).constData()), 0);
    else if (what == QLatin1String("folder"))
        QVERIFY(QDir().mkdir(journal));
    else
        QVERIFY(writeFile(journal, inTheWay));

    const UnfinishedSave::Result r = UnfinishedSave::settleAndSweep(path, 0);
    QCOMPARE(int(r.outcome), int(UnfinishedSave::Outcome::NotAJournal));
    QVERIFY(r.readable());
    QCOMPARE(r.setAsideAs, journal + QStringLiteral(".set-aside"));
    QVERIFY2(r.userText.contains(QDir::toNativeSeparators(journal)) && r.userText.contains(r.setAsideAs),
             qPrintable(r.userText));
    if (!inTheWay.isEmpty())
        QCOMPARE(readFile(r.setAsideAs), inTheWay);
    QCOMPARE(QFileInfo(r.setAsideAs).isSymLink(), what == QLatin1String("link"));
    QCOMPARE(QFileInfo(r.setAsideAs).isDir(), what == QLatin1String("folder"));
    QCOMPARE(readFile(path), before);
    // What is read now is whole, and a save may begin: no file under a name counts as a save.
    QVERIFY(UnfinishedSave::untouchedSince(path, FileStamp::of(path)));
    SaveJournal saving(path);
    QVERIFY2(saving.begin(SaveJournal::Kind::Patch, before.size(), FileStamp::of(path)), qPrintable(saving.errorString()));
    QVERIFY(saving.finish());
}

void TestSaveJournal::journalAppliedOnlyWhereItsSaveCouldLeaveTheFile_data()
{
    QTest::addColumn<QString>("then");
    QTest::newRow("bytes written outside the saved regions") << "outside";
    QTest::newRow("bytes appended") << "appended";
    QTest::newRow("file cut shorter than the journal keeps") << "cut";
    QTest::newRow("file cut to nothing") << "empty";
}

void TestSaveJournal::journalAppliedOnlyWhereItsSaveCouldLeaveTheFile()
{
    QFETCH(QString, then);
    QTemporaryDir dir;
    QByteArray before;
    QByteArray after;
    QVERIFY(leaveCrashedSave(dir.path(), QStringLiteral("patch, one region"), &before, &after));
    const QString path = dir.filePath(QStringLiteral("j.gpr2"));
    // Another tool changes the file the crash left, where the save never writes.
    if (then == QLatin1String("outside"))
        QVERIFY(writeAt(path, 10000, QByteArray(300, 'X')));
    else if (then == QLatin1String("appended"))
        QVERIFY(writeAt(path, QFileInfo(path).size(), QByteArray(1000, 'A')));
    else
        QVERIFY(QFile::resize(path, then == QLatin1String("cut") ? 50000 : 0));
    const QByteArray changed = readFile(path);

    QString error;
    QString aside;
    QCOMPARE(SaveJournal::recover(path, &error, &aside), SaveJournal::Recovery::SetAside);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    // Neither rolled back over the other tool's bytes nor grown with bytes the journal lacks.
    QCOMPARE(readFile(path), changed);
    QVERIFY(QFileInfo::exists(aside));
}

void TestSaveJournal::lockProtectsNothing()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("j.gpr2"));
    const QByteArray before = pattern(100000);
    QVERIFY(writeFile(path, before));
    QString error;
    {
        // A writer of the companions only, killed: what it leaves settles without a word.
        SaveJournal lock(path);
        QVERIFY(lock.begin(SaveJournal::Kind::Lock, before.size(), FileStamp::of(path)));
        QVERIFY(SaveJournal::held(path));
        QCOMPARE(SaveJournal::recover(path, &error), SaveJournal::Recovery::Busy);
    }
    QVERIFY(SaveJournal::present(path) && !SaveJournal::held(path));
    QCOMPARE(SaveJournal::recover(path, &error), SaveJournal::Recovery::None);
    QVERIFY(!SaveJournal::present(path));

    // A patch whose new bytes are on the disk keeps only the lock while the companions are
    // written: killed then, the next open must not take the finished save back.
    {
        SaveJournal saving(path);
        QVERIFY(saving.begin(SaveJournal::Kind::Patch, before.size(), FileStamp::of(path)));
        QVERIFY(keepRegions(saving, path));
        QVERIFY(saving.seal());
        QVERIFY(patchRegions(path));
        QVERIFY2(saving.holdOnly(), qPrintable(saving.errorString()));
        QVERIFY(SaveJournal::held(path));
    }
    const QByteArray saved = readFile(path);
    QVERIFY(saved != before);
    QCOMPARE(SaveJournal::recover(path, &error), SaveJournal::Recovery::None);
    QCOMPARE(readFile(path), saved);
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("j.gpr2")});
}


void TestSaveJournal::damagedJournalIsNeverRemovedUnread_data()
{
    QTest::addColumn<QString>("state");  // the save that died (leaveCrashedSave)
    QTest::addColumn<QString>("damage"); // what then happened to its journal
    QTest::addColumn<bool>("doubtful");  // set aside with the warning; else a lock, removed
    // One bit of the kind: a patch (1) or a replace (2) journal read as a lock (3).
    QTest::newRow("patch, kind read as a lock") << "patch, one region" << "kind 1 -> 3" << true;
    QTest::newRow("patch written whole, kind read as a lock") << "patch, all" << "kind 1 -> 3" << true;
    // A lock read as a patch: it shows nothing of the file, which may be a finished save's.
    QTest::newRow("a lock, kind read as a patch") << "lock" << "kind 3 -> 1" << true;
    // A head of a lock's kind in another form than a lock's.
    QTest::newRow("a lock's head with fields set") << "lock" << "fields" << true;
    QTest::newRow("a lock's head with bytes after it") << "lock" << "appended" << true;
    // The first bytes damaged, the body a journal of ours.
    QTest::newRow("patch, first bytes damaged") << "patch, one region" << "magic" << true;
    QTest::newRow("patch cut short, one bit of its first bytes") << "patch, cut" << "magic bit" << true;
    QTest::newRow("a lock's exact form") << "lock" << "" << false;
}

void TestSaveJournal::damagedJournalIsNeverRemovedUnread()
{
    // A journal is the only copy of the old bytes: only a lock's exact form (which keeps none)
    // goes without a word. Whatever else reads as a lock, or is ours with a damaged head, is set
    // aside whole, the file left as the crash left it, and the user told it may hold part of a save.
    QFETCH(QString, state);
    QFETCH(QString, damage);
    QFETCH(bool, doubtful);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("j.gpr2"));
    QByteArray before;
    QByteArray after;
    if (state == QLatin1String("lock")) {
        before = pattern(100000);
        QVERIFY(writeFile(path, before));
        SaveJournal lock(path);
        QVERIFY(lock.begin(SaveJournal::Kind::Lock, before.size(), FileStamp::of(path)));
    } else {
        QVERIFY(leaveCrashedSave(dir.path(), state, &before, &after));
    }
    const QString journal = CompanionNames::saveJournalFileName(path);
    QByteArray bytes = readFile(journal);
    QVERIFY(bytes.startsWith("VXJRNL0"));
    if (damage.startsWith(QLatin1String("kind")))
        bytes[8] = char(bytes[8] ^ 2);
    else if (damage == QLatin1String("fields"))
        bytes[16] = 1;
    else if (damage == QLatin1String("appended"))
        bytes += QByteArray(8, '\0');
    else if (damage == QLatin1String("magic"))
        bytes[0] = 'x', bytes[3] = 'y';
    else if (damage == QLatin1String("magic bit"))
        bytes[5] = char(bytes[5] ^ 0x10);
    if (damage.startsWith(QLatin1String("kind")))
        QCOMPARE(int(bytes[8]), damage.endsWith(QLatin1Char('3')) ? 3 : 1);
    QVERIFY(writeFile(journal, bytes));
    const QByteArray crashed = readFile(path);

    const UnfinishedSave::Result r = UnfinishedSave::settleAndSweep(path, 0);
    QCOMPARE(readFile(path), crashed);
    QVERIFY(!QFileInfo::exists(journal));
    if (!doubtful) {
        QCOMPARE(int(r.outcome), int(UnfinishedSave::Outcome::None));
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("j.gpr2")});
        return;
    }
    QCOMPARE(int(r.outcome), int(UnfinishedSave::Outcome::Doubtful));
    QCOMPARE(r.setAsideAs, journal + QStringLiteral(".set-aside"));
    QCOMPARE(readFile(r.setAsideAs), bytes);
    QVERIFY2(r.userText.contains(QStringLiteral("may hold part of that save")), qPrintable(r.userText));
    QVERIFY2(r.logLine.contains(QStringLiteral("may hold part of it")), qPrintable(r.logLine));
}

void TestSaveJournal::saveThatCannotBeginLeavesNothing_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<int>("room"); // bytes a file may grow to, as on a disk that is full
    using K = SaveJournal::Kind;
    for (const auto &[name, kind] : {std::pair{"patch", K::Patch}, std::pair{"replace", K::Replace}, std::pair{"lock", K::Lock}})
        QTest::addRow("%s, no room at all", name) << int(kind) << 0;
    // Room for the head, not for what the save found.
    QTest::newRow("patch, room for its head only") << int(K::Patch) << 60;
}

void TestSaveJournal::saveThatCannotBeginLeavesNothing()
{
    QFETCH(int, kind);
    QFETCH(int, room);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("j.gpr2"));
    const QByteArray before = pattern(100000);
    QVERIFY(writeFile(path, before));
    const QString journal = CompanionNames::saveJournalFileName(path);
    QString error;
    {
        const FileSizeLimit full{rlim_t(room)};
        QVERIFY(full.isSet());
        SaveJournal saving(path);
        QVERIFY(!saving.begin(SaveJournal::Kind(kind), before.size(), FileStamp::of(path)));
        error = saving.errorString();
    }
    // The reason is told, and nothing is left that the next open would take for a save cut short.
    QVERIFY2(error.contains(journal), qPrintable(error));
    QVERIFY2(kind == int(SaveJournal::Kind::Lock) ? error.contains(QStringLiteral("lock")) && !error.contains(QStringLiteral("old content"))
                                                   : error.contains(QStringLiteral("old content")),
             qPrintable(error));
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("j.gpr2")});
    const UnfinishedSave::Result r = UnfinishedSave::settleAndSweep(path, 0);
    QCOMPARE(int(r.outcome), int(UnfinishedSave::Outcome::None));
    QCOMPARE(readFile(path), before);
    // With room again, the save begins.
    SaveJournal saving(path);
    QVERIFY2(saving.begin(SaveJournal::Kind(kind), before.size(), FileStamp::of(path)), qPrintable(saving.errorString()));
    QVERIFY(saving.finish());
}

void TestSaveJournal::copyShownUntouchedByContent_data()
{
    QTest::addColumn<QString>("state");
    QTest::addColumn<QString>("then");    // what a tool did to the copied file, keeping its time
    QTest::addColumn<int>("outcome");
    using O = UnfinishedSave::Outcome;
    // A copy that cut the complete journal short (its trailer lost): what the save found, kept
    // whole right after the head, shows the copied file untouched.
    QTest::newRow("patch sealed, journal cut short") << "patch, none" << "" << int(O::NotReplaced);
    QTest::newRow("replace sealed, journal cut short") << "replace" << "" << int(O::NotReplaced);
    // The copy holds other bytes than the save found: never said to be as it was.
    QTest::newRow("patch sealed, journal cut short, a kept region changed") << "patch, none" << "region" << int(O::Doubtful);
    QTest::newRow("patch sealed, journal cut short, a piece outside its regions changed") << "patch, none" << "outside"
                                                                                          << int(O::Doubtful);
    QTest::newRow("replace sealed, journal cut short, a piece changed") << "replace" << "outside" << int(O::Doubtful);
}

void TestSaveJournal::copyShownUntouchedByContent()
{
    QFETCH(QString, state);
    QFETCH(QString, then);
    QFETCH(int, outcome);
    QTemporaryDir field;
    QTemporaryDir office(otherFileSystemRoot() + QStringLiteral("/vx-office-XXXXXX"));
    QVERIFY(field.isValid() && office.isValid());
    QByteArray before;
    QByteArray after;
    QVERIFY(leaveCrashedSave(field.path(), state, &before, &after));
    QVERIFY(copyFolder(field.path(), office.path()));
    const QString copy = office.filePath(QStringLiteral("j.gpr2"));
    const QString journal = CompanionNames::saveJournalFileName(copy);
    QVERIFY(QFile::resize(journal, QFileInfo(journal).size() - 24));
    if (!then.isEmpty()) {
        const qint64 modified = FileStamp::of(copy).modifiedNs();
        // 6100 lies in no region the journal kept; 20010 in the second one.
        QVERIFY(writeAt(copy, then == QLatin1String("outside") ? 6100 : 20010, QByteArray(16, 'T')));
        QVERIFY(setModified(copy, modified));
    }
    const QByteArray held = readFile(copy);
    const QByteArray journalBytes = readFile(journal);

    const UnfinishedSave::Result r = UnfinishedSave::settleAndSweep(copy, 0);
    QCOMPARE(int(r.outcome), outcome);
    QCOMPARE(readFile(copy), held);
    QVERIFY(!QFileInfo::exists(journal));
    QCOMPARE(readFile(r.setAsideAs), journalBytes);
    QVERIFY2(!r.userText.contains(QStringLiteral("restored")), qPrintable(r.userText));
    if (outcome == int(UnfinishedSave::Outcome::NotReplaced))
        QCOMPARE(held, before);
    // The replacing save's new file, whole, is that save's only copy: kept.
    if (state == QLatin1String("replace"))
        QCOMPARE(readFile(r.keptContent), after);
}

void TestSaveJournal::replacedFileJudgedByContent_data()
{
    QTest::addColumn<bool>("copied"); // the folder carried away with cp -a after the tool's change
    QTest::newRow("where it lies") << false;
    QTest::newRow("folder copied with cp -a") << true;
}

void TestSaveJournal::replacedFileJudgedByContent()
{
    // A replacing save killed after its journal was complete, before its rename; then a tool
    // changes bytes of the old file and sets its modification time back. The file is neither the
    // old content nor the new: it is not said to be restored, and the save's finished file, the
    // only copy of its content, is kept.
    QFETCH(bool, copied);
    QTemporaryDir field;
    QTemporaryDir office(otherFileSystemRoot() + QStringLiteral("/vx-office-XXXXXX"));
    QVERIFY(field.isValid() && office.isValid());
    QByteArray before;
    QByteArray after;
    QVERIFY(leaveCrashedSave(field.path(), QStringLiteral("replace"), &before, &after));
    QString path = field.filePath(QStringLiteral("j.gpr2"));
    const qint64 modified = FileStamp::of(path).modifiedNs();
    QVERIFY(writeAt(path, copied ? 100 : 50000, QByteArray(16, 'T')));
    QVERIFY(setModified(path, modified));
    if (copied) {
        QVERIFY(copyFolder(field.path(), office.path()));
        path = office.filePath(QStringLiteral("j.gpr2"));
    }
    const QByteArray changed = readFile(path);

    const UnfinishedSave::Result r = UnfinishedSave::settleAndSweep(path, 0);
    QCOMPARE(int(r.outcome), int(UnfinishedSave::Outcome::SetAside));
    QVERIFY2(!r.userText.contains(QStringLiteral("restored")), qPrintable(r.userText));
    QCOMPARE(readFile(path), changed);
    QVERIFY(!r.keptContent.isEmpty());
    QCOMPARE(readFile(r.keptContent), after);
    QVERIFY2(r.userText.contains(QDir::toNativeSeparators(r.keptContent)), qPrintable(r.userText));
}


namespace {

// What lies under the journal's name: "none", "lock" (its exact form), "complete" (a journal of
// this form with a trailer that fits its length), or "other".
QString journalState(const QString &radargram)
{
    const QString journal = CompanionNames::saveJournalFileName(radargram);
    if (!QFileInfo::exists(journal))
        return QStringLiteral("none");
    const QByteArray bytes = readFile(journal);
    if (bytes == lockBytes())
        return QStringLiteral("lock");
    if (bytes.startsWith("VXJRNL05") && bytes.size() > 24 && bytes.mid(bytes.size() - 24, 8) == "VXJEND05"
        && qFromLittleEndian<qint64>(bytes.constData() + bytes.size() - 16) == bytes.size() - 24)
        return QStringLiteral("complete");
    return QStringLiteral("other");
}

} // namespace

void TestSaveJournal::journalNameIsNeverHalfWritten_data()
{
    QTest::addColumn<int>("kind");
    using K = SaveJournal::Kind;
    QTest::newRow("patch") << int(K::Patch);
    QTest::newRow("replace") << int(K::Replace);
    QTest::newRow("lock") << int(K::Lock);
}

void TestSaveJournal::journalNameIsNeverHalfWritten()
{
    // Each step of a save puts under the journal's name something whole: the lock from the
    // begin, the complete journal from the seal, the lock again once the save is on the disk,
    // nothing after the finish. What a kill leaves is one of them, never a head without its
    // records or an empty file; and the lock is held throughout.
    QFETCH(int, kind);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("j.gpr2"));
    const QByteArray before = pattern(100000);
    QVERIFY(writeFile(path, before));
    const QString temporary = dir.filePath(QStringLiteral(".j.gpr2.vxtmp-Wh0l3x"));
    SaveJournal saving(path);
    QVERIFY(saving.begin(SaveJournal::Kind(kind), before.size(), FileStamp::of(path)));
    QCOMPARE(journalState(path), QStringLiteral("lock"));
    QVERIFY(SaveJournal::held(path));
    if (kind == int(SaveJournal::Kind::Patch)) {
        QVERIFY(keepRegions(saving, path));
        QCOMPARE(journalState(path), QStringLiteral("lock"));
    } else if (kind == int(SaveJournal::Kind::Replace)) {
        QVERIFY(writeFile(temporary, pattern(70000)));
        QVERIFY(saving.name(QFileInfo(temporary).fileName(), FileStamp::of(temporary)));
        QCOMPARE(journalState(path), QStringLiteral("lock"));
    }
    if (kind != int(SaveJournal::Kind::Lock)) {
        QVERIFY2(saving.seal(), qPrintable(saving.errorString()));
        QCOMPARE(journalState(path), QStringLiteral("complete"));
        QVERIFY(SaveJournal::held(path));
        QVERIFY(kind == int(SaveJournal::Kind::Patch) ? patchRegions(path)
                                                      : std::rename(QFile::encodeName(temporary).constData(),
                                                                    QFile::encodeName(path).constData()) == 0);
        QVERIFY2(saving.holdOnly(), qPrintable(saving.errorString()));
        QCOMPARE(journalState(path), QStringLiteral("lock"));
        QVERIFY(SaveJournal::held(path));
    }
    // Nothing else of the journal's is left beside the file.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden, QDir::Name),
             (QStringList{QStringLiteral("j.gpr2"), QStringLiteral("j.gpr2.journal")}));
    QVERIFY(saving.finish());
    QCOMPARE(journalState(path), QStringLiteral("none"));
}

void TestSaveJournal::crashStatesSettleTruly_data()
{
    QTest::addColumn<QString>("state");   // where the save was killed (leaveCrashedSave)
    QTest::addColumn<QString>("carrier"); // how the folder then travelled before it is opened
    QTest::addColumn<int>("outcome");
    QTest::addColumn<QString>("holds");   // what the file holds then: "old" or "new"
    using O = UnfinishedSave::Outcome;
    const struct {
        const char *state;
        O outcome;
        const char *holds;
    } states[] = {
        {"lock", O::None, "old"},                      // a writer of the companions alone
        {"patch, cut", O::None, "old"},                // keeping the old bytes: only the lock is there
        {"patch, none", O::Restored, "old"},           // sealed, no byte written yet
        {"patch, one region", O::Restored, "old"},     // half-written
        {"patch, all", O::Restored, "old"},            // every byte and the new size written
        {"patch, held", O::None, "new"},               // on the disk, the lock kept for the companions
        {"replace, cut short", O::None, "old"},        // writing its new file
        {"replace", O::Restored, "old"},               // sealed, not renamed
        {"replace, renamed", O::KeptNew, "new"},       // renamed
        {"replace, held", O::None, "new"},             // renamed, the lock kept for the companions
    };
    for (const char *carrier : {"in place", "cp -r", "tar"})
        for (const auto &s : states)
            QTest::addRow("%s, %s", s.state, carrier) << s.state << carrier << int(s.outcome) << s.holds;
}

void TestSaveJournal::crashStatesSettleTruly()
{
    // Every state a killed save leaves, opened where it lies or after its folder travelled: the
    // file is the old or the new content, and the next open says so without a warning.
    QFETCH(QString, state);
    QFETCH(QString, carrier);
    QFETCH(int, outcome);
    QFETCH(QString, holds);
    QTemporaryDir field;
    QTemporaryDir office(otherFileSystemRoot() + QStringLiteral("/vx-office-XXXXXX"));
    QVERIFY(field.isValid() && office.isValid());
    QByteArray before;
    QByteArray after;
    QVERIFY(leaveCrashedSave(field.path(), state, &before, &after));
    const QString folder = carriedFolder(field.path(), office.path(), carrier);
    QVERIFY(!folder.isEmpty());
    const QString path = folder + QStringLiteral("/j.gpr2");

    const UnfinishedSave::Result r = UnfinishedSave::settleAndSweep(path, 0);
    QCOMPARE(int(r.outcome), outcome);
    QVERIFY(r.readable());
    QCOMPARE(readFile(path), holds == QLatin1String("old") ? before : after);
    QVERIFY2(!r.userText.contains(QStringLiteral("may hold part")) && !r.userText.contains(QStringLiteral("does not fit")),
             qPrintable(r.userText));
    QCOMPARE(QDir(folder).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("j.gpr2")});
}

void TestSaveJournal::damagedJournalNamesOnlyWhatItShows_data()
{
    QTest::addColumn<QString>("state");   // the save that died (leaveCrashedSave)
    QTest::addColumn<QString>("damage");  // what then happened to its journal
    QTest::addColumn<bool>("copied");     // the folder carried away with cp -r first
    QTest::addColumn<int>("outcome");
    using O = UnfinishedSave::Outcome;
    // A byte of each field of the head, the kind to each other kind, the trailer's checksum, a
    // byte of the temporary file's name; the journal cut to nothing, to 100 bytes, or by its
    // trailer.
    const QStringList head{QStringLiteral("magic"), QStringLiteral("flags"), QStringLiteral("original size"),
                           QStringLiteral("device"), QStringLiteral("inode"), QStringLiteral("modified"),
                           QStringLiteral("changed"), QStringLiteral("trailer's checksum"), QStringLiteral("cut by its trailer")};
    const QStringList lost{QStringLiteral("cut to 0"), QStringLiteral("cut to 100")};
    struct Case {
        QString state;
        QStringList kinds;
        O shown;   // what the damaged journal's sums still show of the file
        O cut100;  // cut to 100 bytes: the head and what the save found are left
    };
    const Case cases[] = {
        // Beside the old file: nothing of that save is in it.
        {QStringLiteral("patch, none"), {QStringLiteral("1 -> 2"), QStringLiteral("1 -> 3")}, O::NotReplaced, O::NotReplaced},
        {QStringLiteral("replace"), {QStringLiteral("2 -> 1"), QStringLiteral("2 -> 3")}, O::NotReplaced, O::NotReplaced},
        // Beside a half-written file, or a patch's new one: it may hold part of the save.
        {QStringLiteral("patch, one region"), {QStringLiteral("1 -> 2"), QStringLiteral("1 -> 3")}, O::Doubtful, O::Doubtful},
        {QStringLiteral("patch, all"), {QStringLiteral("1 -> 2"), QStringLiteral("1 -> 3")}, O::Doubtful, O::Doubtful},
        // Beside a rewrite's new file whose sums the journal keeps: the save is whole.
        {QStringLiteral("replace, renamed"), {QStringLiteral("2 -> 1"), QStringLiteral("2 -> 3")}, O::KeptNew, O::Doubtful},
    };
    for (const bool copied : {false, true}) {
        const char *where = copied ? "copied" : "in place";
        for (const Case &c : cases) {
            QStringList damages = head;
            for (const QString &k : c.kinds)
                damages << QStringLiteral("kind ") + k;
            if (c.state.startsWith(QLatin1String("replace")))
                damages << QStringLiteral("name");
            for (const QString &d : damages)
                QTest::addRow("%s, %s, %s", qPrintable(c.state), qPrintable(d), where) << c.state << d << copied << int(c.shown);
            for (const QString &d : lost)
                QTest::addRow("%s, %s, %s", qPrintable(c.state), qPrintable(d), where)
                    << c.state << d << copied << int(d == lost.first() ? O::Doubtful : c.cut100);
        }
        // A lock whose kind reads as a save's, beside a finished save: it shows nothing.
        for (const char *k : {"kind 3 -> 1", "kind 3 -> 2"})
            QTest::addRow("lock over a finished patch, %s, %s", k, where) << "patch, held" << k << copied << int(O::Doubtful);
    }
}

void TestSaveJournal::damagedJournalNamesOnlyWhatItShows()
{
    // A journal damaged on the disk or cut short by a copy applies nothing and is set aside whole
    // (or goes, when the file is shown to be the save's whole new one). The file is named only
    // as what is shown: restored never, "nothing of that save" only over the old content, "the
    // content of that save" only over the new; anything else may hold part of that save.
    QFETCH(QString, state);
    QFETCH(QString, damage);
    QFETCH(bool, copied);
    QFETCH(int, outcome);
    QTemporaryDir field;
    QTemporaryDir office(otherFileSystemRoot() + QStringLiteral("/vx-office-XXXXXX"));
    QVERIFY(field.isValid() && office.isValid());
    QByteArray before;
    QByteArray after;
    QVERIFY(leaveCrashedSave(field.path(), state, &before, &after));
    QString folder = field.path();
    if (copied) {
        QVERIFY(carryFolder(field.path(), office.path(), QStringLiteral("cp -r")));
        folder = office.path();
    }
    const QString path = folder + QStringLiteral("/j.gpr2");
    const QString journal = CompanionNames::saveJournalFileName(path);
    QByteArray bytes = readFile(journal);
    const qsizetype trailer = bytes.size() - 24;
    const QHash<QString, int> fieldAt{{QStringLiteral("magic"), 2},    {QStringLiteral("flags"), 12},
                                      {QStringLiteral("original size"), 17}, {QStringLiteral("device"), 24},
                                      {QStringLiteral("inode"), 32},   {QStringLiteral("modified"), 41},
                                      {QStringLiteral("changed"), 49}};
    if (damage.startsWith(QLatin1String("kind"))) {
        QCOMPARE(int(bytes[8]), damage.at(5).digitValue());
        bytes[8] = char(damage.back().digitValue());
    } else if (fieldAt.contains(damage)) {
        bytes[fieldAt.value(damage)] = char(bytes[fieldAt.value(damage)] ^ 0x04);
    } else if (damage == QLatin1String("trailer's checksum")) {
        bytes[trailer + 17] = char(bytes[trailer + 17] ^ 0x01);
    } else if (damage == QLatin1String("name")) {
        const qsizetype at = bytes.lastIndexOf("vxtmp-");
        QVERIFY(at > 0);
        bytes[at + 7] = char(bytes[at + 7] ^ 0x01);
    } else if (damage == QLatin1String("cut by its trailer")) {
        bytes.truncate(trailer);
    } else {
        bytes.truncate(damage == QLatin1String("cut to 0") ? 0 : 100);
    }
    QVERIFY(writeFile(journal, bytes));
    const QByteArray crashed = readFile(path);

    const UnfinishedSave::Result r = UnfinishedSave::settleAndSweep(path, 0);
    QCOMPARE(int(r.outcome), outcome);
    QCOMPARE(readFile(path), crashed);
    QVERIFY(!QFileInfo::exists(journal));
    QVERIFY2(!r.userText.contains(QStringLiteral("restored")), qPrintable(r.userText));
    if (outcome == int(UnfinishedSave::Outcome::NotReplaced)) {
        QCOMPARE(crashed, before);
        QVERIFY2(r.userText.contains(QStringLiteral("nothing of that save is in the file")), qPrintable(r.userText));
    } else if (outcome == int(UnfinishedSave::Outcome::KeptNew)) {
        QCOMPARE(crashed, after);
    } else {
        QVERIFY2(r.userText.contains(QStringLiteral("may hold part of that save")), qPrintable(r.userText));
    }
    if (outcome != int(UnfinishedSave::Outcome::KeptNew))
        QCOMPARE(readFile(r.setAsideAs), bytes);
    // A rewrite's new file, whole, is that save's only copy: kept, whether the journal still
    // names it or lost its name and sums (then it is told as a file that may hold that save, not
    // as the one that does).
    if (state == QLatin1String("replace")) {
        QVERIFY(!r.keptContent.isEmpty() || r.set.unsure.size() == 1);
        QCOMPARE(readFile(r.keptContent.isEmpty() ? folder + QLatin1Char('/') + r.set.unsure.first() : r.keptContent), after);
    }
}

void TestSaveJournal::copyJudgedByWholeContent_data()
{
    QTest::addColumn<QString>("state");
    QTest::addColumn<QString>("cut");     // what a copy lost of the journal
    QTest::addColumn<bool>("renamed");    // the tool changed the new file (else the old one)
    QTest::addColumn<int>("outcome");
    using O = UnfinishedSave::Outcome;
    // A tool changes 1 KB between two of 33 pieces of 4 KB spread over the file and sets the time
    // back, then the folder is copied: only the whole content tells.
    QTest::newRow("replace sealed, the old file changed") << "replace" << "" << false << int(O::SetAside);
    QTest::newRow("replace renamed, the new file changed") << "replace, renamed" << "" << true << int(O::SetAside);
    QTest::newRow("patch sealed, journal cut short, the old file changed") << "patch, none" << "trailer" << false
                                                                            << int(O::Doubtful);
    QTest::newRow("replace renamed, journal cut short, the new file changed") << "replace, renamed" << "trailer" << true
                                                                               << int(O::Doubtful);
}

void TestSaveJournal::copyJudgedByWholeContent()
{
    QFETCH(QString, state);
    QFETCH(QString, cut);
    QFETCH(bool, renamed);
    QFETCH(int, outcome);
    QTemporaryDir field;
    QTemporaryDir office(otherFileSystemRoot() + QStringLiteral("/vx-office-XXXXXX"));
    QVERIFY(field.isValid() && office.isValid());
    const QString path = field.filePath(QStringLiteral("j.gpr2"));
    // Large enough that 33 pieces of 4 KB leave most of it out.
    const QByteArray before = pattern(1 << 20);
    const QByteArray after = pattern((1 << 20) + 3000).toBase64().left((1 << 20) + 3000);
    QVERIFY(writeFile(path, before));
    const QString temporary = field.filePath(QStringLiteral(".j.gpr2.vxtmp-Bg1Fl3"));
    {
        SaveJournal saving(path);
        QVERIFY(saving.begin(state.startsWith(QLatin1String("patch")) ? SaveJournal::Kind::Patch : SaveJournal::Kind::Replace,
                             before.size(), FileStamp::of(path)));
        if (state.startsWith(QLatin1String("patch"))) {
            QVERIFY(keepRegions(saving, path));
        } else {
            QVERIFY(writeFile(temporary, after));
            QVERIFY(saving.name(QFileInfo(temporary).fileName(), FileStamp::of(temporary)));
        }
        QVERIFY(saving.seal());
        if (renamed)
            QCOMPARE(std::rename(QFile::encodeName(temporary).constData(), QFile::encodeName(path).constData()), 0);
    }
    const qint64 modified = FileStamp::of(path).modifiedNs();
    QVERIFY(writeAt(path, 10000, QByteArray(1024, 'T')));
    QVERIFY(setModified(path, modified));
    QVERIFY(copyFolder(field.path(), office.path()));
    const QString copy = office.filePath(QStringLiteral("j.gpr2"));
    const QString journal = CompanionNames::saveJournalFileName(copy);
    if (!cut.isEmpty())
        QVERIFY(QFile::resize(journal, QFileInfo(journal).size() - 24));
    const QByteArray changed = readFile(copy);

    const UnfinishedSave::Result r = UnfinishedSave::settleAndSweep(copy, 0);
    QCOMPARE(int(r.outcome), outcome);
    QCOMPARE(readFile(copy), changed);
    QVERIFY2(!r.userText.contains(QStringLiteral("restored")), qPrintable(r.userText));
    QVERIFY2(!r.userText.contains(QStringLiteral("holds the content of that save")), qPrintable(r.userText));
    // The save's complete new file, not yet renamed, is kept.
    if (state == QLatin1String("replace"))
        QCOMPARE(readFile(r.keptContent), after);
}

namespace {

// A journal as a program of the earlier form ("VXJRNL03") left it: a patch of the first 1000
// bytes of the file `old` (complete, with its untouched part and new size), the head of one cut
// short, or a replace naming `temporary` as written.
QByteArray thirdFormJournal(const QString &kind, const QByteArray &old, const FileStamp &file, const QString &temporary)
{
    QByteArray j = QByteArray("VXJRNL03") + le32(kind.startsWith(QLatin1String("replace")) ? 2 : 1) + le32(1)
                   + le64(old.size()) + le64(qint64(file.device())) + le64(qint64(file.inode())) + le64(file.modifiedNs())
                   + le64(file.changedNs());
    if (kind == QLatin1String("head"))
        return j;
    if (kind == QLatin1String("patch")) {
        const QByteArray fresh = newBytes(0, 1000);
        j += le32(1) + le32(0) + le64(0) + le64(1000) + le64(1000) + old.left(1000)
             + le32(SaveJournal::pieceSum(fresh.constData(), 512)) + le32(SaveJournal::pieceSum(fresh.constData() + 512, 488));
        QByteArray sums;
        for (qint64 at = 1000; at < old.size(); at = (at / 65536 + 1) * 65536) {
            const qint64 end = qMin<qint64>(old.size(), (at / 65536 + 1) * 65536);
            sums += le32(SaveJournal::pieceSum(old.constData() + at, end - at));
        }
        j += le32(4) + le32(0) + le64(1000) + le64(old.size() - 1000) + le64(65536) + sums;
        j += le32(3) + le32(0) + le64(old.size()) + le64(0) + le64(0);
    } else {
        // The sampled sum of a file smaller than 33 pieces of 4 KB is the sum of all of it.
        const QByteArray written = readFile(temporary);
        const FileStamp stamp = FileStamp::of(temporary);
        const QByteArray name = QFileInfo(temporary).fileName().toUtf8();
        j += le32(2) + le32(0) + le64(name.size()) + le64(qint64(stamp.device())) + le64(qint64(stamp.inode()))
             + le64(stamp.size()) + le64(stamp.modifiedNs()) + le32(SaveJournal::pieceSum(written.constData(), written.size()))
             + le32(0) + name;
    }
    return j + QByteArray("VXJEND03") + le64(j.size()) + le32(crcOf(j)) + le32(0);
}

} // namespace

void TestSaveJournal::earlierFormJournalsSettleTruly_data()
{
    QTest::addColumn<QString>("kind");    // the journal a program of the earlier form left
    QTest::addColumn<QString>("then");    // what happened after its crash
    QTest::addColumn<int>("outcome");
    QTest::addColumn<QString>("holds");   // "old", "new" or "as left"
    using O = UnfinishedSave::Outcome;
    // A complete patch journal shows its file by its whole content, wherever it lies.
    QTest::newRow("patch, half written") << "patch" << "patched" << int(O::Restored) << "old";
    QTest::newRow("patch, half written, folder copied") << "patch" << "patched, cp -r" << int(O::Restored) << "old";
    // Killed before its trailer: where the file lies untouched, that is all.
    QTest::newRow("cut short, file untouched") << "head" << "" << int(O::Restored) << "old";
    QTest::newRow("cut short, folder copied") << "head" << "cp -r" << int(O::Doubtful) << "as left";
    // A replace journal shows its files only where they lie.
    QTest::newRow("replace, not renamed") << "replace" << "" << int(O::Restored) << "old";
    QTest::newRow("replace, renamed") << "replace" << "renamed" << int(O::KeptNew) << "new";
    QTest::newRow("replace, not renamed, folder copied") << "replace" << "cp -r" << int(O::Doubtful) << "as left";
    QTest::newRow("replace, renamed, folder copied") << "replace" << "renamed, cp -r" << int(O::Doubtful) << "as left";
}

void TestSaveJournal::earlierFormJournalsSettleTruly()
{
    QFETCH(QString, kind);
    QFETCH(QString, then);
    QFETCH(int, outcome);
    QFETCH(QString, holds);
    QTemporaryDir field;
    QTemporaryDir office(otherFileSystemRoot() + QStringLiteral("/vx-office-XXXXXX"));
    QVERIFY(field.isValid() && office.isValid());
    QString path = field.filePath(QStringLiteral("j.gpr2"));
    const QByteArray before = pattern(100000);
    QVERIFY(writeFile(path, before));
    const QString temporary = field.filePath(QStringLiteral(".j.gpr2.vxtmp-Ea7l13"));
    const QByteArray after = pattern(70000).toBase64().left(70000);
    if (kind == QLatin1String("replace"))
        QVERIFY(writeFile(temporary, after));
    QVERIFY(writeFile(CompanionNames::saveJournalFileName(path), thirdFormJournal(kind, before, FileStamp::of(path), temporary)));
    if (then.startsWith(QLatin1String("patched")))
        QVERIFY(writeAt(path, 0, newBytes(0, 512))); // one piece of its new bytes
    if (then.startsWith(QLatin1String("renamed")))
        QCOMPARE(std::rename(QFile::encodeName(temporary).constData(), QFile::encodeName(path).constData()), 0);
    if (then.endsWith(QLatin1String("cp -r"))) {
        QVERIFY(carryFolder(field.path(), office.path(), QStringLiteral("cp -r")));
        path = office.filePath(QStringLiteral("j.gpr2"));
    }
    const QByteArray crashed = readFile(path);
    const bool temporaryThere = QFileInfo::exists(QFileInfo(path).path() + QStringLiteral("/.j.gpr2.vxtmp-Ea7l13"));

    const UnfinishedSave::Result r = UnfinishedSave::settleAndSweep(path, 0);
    QCOMPARE(int(r.outcome), outcome);
    QCOMPARE(readFile(path), holds == QLatin1String("old") ? before : holds == QLatin1String("new") ? after : crashed);
    QVERIFY(!SaveJournal::present(path));
    // A rewrite's new file that cannot be shown is never removed.
    if (outcome == int(UnfinishedSave::Outcome::Doubtful) && temporaryThere)
        QCOMPARE(readFile(r.keptContent), after);
}

void TestSaveJournal::previousFormSettlesAlike_data()
{
    QTest::addColumn<QString>("state");
    QTest::addColumn<int>("outcome");
    QTest::addColumn<QString>("holds");
    using O = UnfinishedSave::Outcome;
    QTest::newRow("patch, one region") << "patch, one region" << int(O::Restored) << "old";
    QTest::newRow("replace") << "replace" << int(O::Restored) << "old";
    QTest::newRow("replace, renamed") << "replace, renamed" << int(O::KeptNew) << "new";
}

void TestSaveJournal::previousFormSettlesAlike()
{
    // A journal the suite's previous version left ("VXJRNL04": this form without the files of
    // the set) is settled as it always was.
    QFETCH(QString, state);
    QFETCH(int, outcome);
    QFETCH(QString, holds);
    QTemporaryDir dir;
    QByteArray before;
    QByteArray after;
    QVERIFY(leaveCrashedSave(dir.path(), state, &before, &after));
    const QString path = dir.filePath(QStringLiteral("j.gpr2"));
    const QString journalPath = CompanionNames::saveJournalFileName(path);
    QByteArray journal = readFile(journalPath);
    QVERIFY(journal.startsWith("VXJRNL05"));
    journal.chop(24);
    journal.replace(0, 8, "VXJRNL04");
    journal += QByteArray("VXJEND04") + le64(journal.size()) + le32(crcOf(journal)) + le32(0);
    QVERIFY(writeFile(journalPath, journal));
    const UnfinishedSave::Result r = UnfinishedSave::settleAndSweep(path, 0);
    QCOMPARE(int(r.outcome), outcome);
    QCOMPARE(readFile(path), holds == QLatin1String("old") ? before : after);
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("j.gpr2")});
}

void TestSaveJournal::saveOverAnotherFileDescribesThatFile_data()
{
    QTest::addColumn<QString>("carrier");
    QTest::newRow("in place") << "in place";
    QTest::newRow("cp -r") << "cp -r";
    QTest::newRow("tar") << "tar";
}

void TestSaveJournal::saveOverAnotherFileDescribesThatFile()
{
    // Save as onto another, older file of another size, killed with its journal complete and its
    // new file not yet renamed over the old one: the journal describes the file it replaces (its
    // size and the sums of what it holds), so the untouched old file reads as itself, in place
    // and in a copy, never as a file the journal does not fit.
    QFETCH(QString, carrier);
    QTemporaryDir field;
    QTemporaryDir office(otherFileSystemRoot() + QStringLiteral("/vx-office-XXXXXX"));
    QVERIFY(field.isValid() && office.isValid());
    const QString path = field.filePath(QStringLiteral("y.gpr2"));
    const QByteArray older = pattern(180000);
    QVERIFY(writeFile(path, older));
    const QString temporary = field.filePath(QStringLiteral(".y.gpr2.vxtmp-S4v3As"));
    const QByteArray saved = pattern(240000).toBase64().left(240000);
    QVERIFY(writeFile(temporary, saved));
    {
        SaveJournal saving(path);
        QVERIFY(saving.begin(SaveJournal::Kind::Replace, saved.size(), FileStamp::of(path)));
        QVERIFY(saving.name(QFileInfo(temporary).fileName(), FileStamp::of(temporary)));
        QVERIFY(saving.seal());
    }
    const QString folder = carriedFolder(field.path(), office.path(), carrier);
    QVERIFY(!folder.isEmpty());
    const UnfinishedSave::Result r = UnfinishedSave::settleAndSweep(folder + QStringLiteral("/y.gpr2"), 0);
    QCOMPARE(int(r.outcome), int(UnfinishedSave::Outcome::Restored));
    QCOMPARE(readFile(folder + QStringLiteral("/y.gpr2")), older);
    QCOMPARE(QDir(folder).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("y.gpr2")});
}

QTEST_GUILESS_MAIN(TestSaveJournal)
void TestSaveJournal::wholeSumsTakeEachPieceOnce_data()
{
    // Sizes whose pieces do not split evenly into the threads' reads.
    QTest::addColumn<qint64>("size");
    QTest::newRow("one thread") << qint64(JournalIo::kWholePiece * 3 + 5);
    QTest::newRow("two threads, a share not a whole number of reads") << qint64(10 * (1 << 20) + (1 << 19));
    QTest::newRow("many threads") << qint64(37 * (1 << 20) + 12345);
}

void TestSaveJournal::wholeSumsTakeEachPieceOnce()
{
    QFETCH(qint64, size);
    QTemporaryDir dir;
    QFile file(dir.filePath(QStringLiteral("pieces")));
    QVERIFY(file.open(QIODevice::ReadWrite));
    QByteArray bytes(int(size), Qt::Uninitialized);
    for (int i = 0; i < bytes.size(); ++i)
        bytes[i] = char((i * 7 + i / 65536) & 0xFF);
    QCOMPARE(file.write(bytes), size);
    QVERIFY(file.flush());
    const qint64 pieces = (size + JournalIo::kWholePiece - 1) / JournalIo::kWholePiece;
    std::vector<std::atomic<int>> seen(static_cast<size_t>(pieces));
    std::vector<quint32> sums;
    int err = -1;
    QVERIFY(JournalIo::wholeSumsEach(file.handle(), size, sums, &err, [&seen](qint64 p, const char *, qint64) {
        seen[size_t(p)].fetch_add(1);
    }));
    QCOMPARE(qint64(sums.size()), pieces);
    for (qint64 p = 0; p < pieces; ++p) {
        QVERIFY2(seen[size_t(p)].load() == 1, qPrintable(QStringLiteral("piece %1 taken %2 times").arg(p).arg(seen[size_t(p)].load())));
        const qint64 length = qMin(JournalIo::kWholePiece, size - p * JournalIo::kWholePiece);
        QCOMPARE(sums[size_t(p)], SaveJournal::wideSum(bytes.constData() + p * JournalIo::kWholePiece, length));
    }
}

#include "tst_savejournal.moc"
