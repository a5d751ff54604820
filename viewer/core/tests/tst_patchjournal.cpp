// The journal of an in-place save: taking back a patch that failed, and what the next open finds
// in a journal that a save left behind (complete, without its trailer, damaged, naming a
// replacement that was or was not renamed into place).
#include "companionnames.h"
#include "patchjournal.h"

#include "limitedchild.h"
#include "testhelpers.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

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

// Keeps the regions' bytes of the file in `journal`.
bool keepRegions(PatchJournal &journal, const QString &path)
{
    const QByteArray bytes = readFile(path);
    for (const auto &[offset, size] : kRegions) {
        const QByteArray old = bytes.mid(offset, size);
        if (!journal.keep(offset, old.constData(), old.size()))
            return false;
    }
    return true;
}

// Overwrites the regions, the file growing past its end.
bool patchRegions(const QString &path)
{
    for (const auto &[offset, size] : kRegions)
        if (!writeAt(path, offset, QByteArray(size, char(0xA5 + offset % 7))))
            return false;
    return true;
}

} // namespace

class TestPatchJournal : public QObject
{
    Q_OBJECT

private slots:
    void restorePutsOldBytesAndSizeBack();
    void nextOpenFindsWhatTheJournalSays_data();
    void nextOpenFindsWhatTheJournalSays();
    void regionThatCannotBeKept();
};

void TestPatchJournal::restorePutsOldBytesAndSizeBack()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("r.gpr2"));
    const QByteArray before = pattern(100000);
    QVERIFY(writeFile(path, before));
    PatchJournal journal(path);
    QVERIFY2(journal.begin(PatchJournal::Kind::Patch, before.size()), qPrintable(journal.errorString()));
    QCOMPARE(journal.path(), CompanionNames::saveJournalFileName(path));
    QVERIFY(keepRegions(journal, path));
    QVERIFY(journal.seal());
    QVERIFY(patchRegions(path));
    QVERIFY(QFileInfo(path).size() > before.size());

    QVERIFY2(journal.restore(), qPrintable(journal.errorString()));
    QCOMPARE(readFile(path), before);
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("r.gpr2")});
}

void TestPatchJournal::nextOpenFindsWhatTheJournalSays_data()
{
    QTest::addColumn<QString>("journal");
    QTest::addColumn<bool>("patched");   // the file was patched after the journal was sealed
    QTest::addColumn<int>("recovery");
    QTest::addColumn<bool>("oldContent"); // the file holds its old bytes afterwards
    using R = PatchJournal::Recovery;
    QTest::newRow("none") << "none" << false << int(R::None) << true;
    QTest::newRow("complete, file patched") << "patch" << true << int(R::RolledBack) << true;
    QTest::newRow("complete, file not yet patched") << "patch" << false << int(R::RolledBack) << true;
    // A journal that is not complete was never followed by a change of the file: the file is
    // left as it is, never overwritten with what the journal holds.
    QTest::newRow("no trailer") << "unsealed" << false << int(R::KeptOld) << true;
    QTest::newRow("damaged region") << "damaged" << false << int(R::KeptOld) << true;
    QTest::newRow("replacement not renamed") << "replace, temporary there" << false << int(R::KeptOld) << true;
    QTest::newRow("replacement renamed") << "replace, renamed" << false << int(R::KeptNew) << false;
}

void TestPatchJournal::nextOpenFindsWhatTheJournalSays()
{
    QFETCH(QString, journal);
    QFETCH(bool, patched);
    QFETCH(int, recovery);
    QFETCH(bool, oldContent);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("j.gpr2"));
    const QByteArray before = pattern(100000);
    QVERIFY(writeFile(path, before));
    const QString temporary = dir.filePath(QStringLiteral(".j.gpr2.Ab12Cd"));
    const QByteArray replacement = pattern(70000).toBase64().left(70000);
    if (journal != QLatin1String("none")) {
        // The saving program ends without finishing: the object goes, the journal stays.
        PatchJournal saving(path);
        if (journal.startsWith(QLatin1String("replace"))) {
            QVERIFY(writeFile(temporary, replacement));
            QVERIFY(saving.begin(PatchJournal::Kind::Replace, before.size(), QFileInfo(temporary).fileName()));
            QVERIFY(saving.seal());
            if (journal.endsWith(QLatin1String("renamed")))
                QVERIFY(QFile::rename(temporary, path) || (QFile::remove(path) && QFile::rename(temporary, path)));
        } else {
            QVERIFY(saving.begin(PatchJournal::Kind::Patch, before.size()));
            QVERIFY(keepRegions(saving, path));
            if (journal != QLatin1String("unsealed"))
                QVERIFY(saving.seal());
            if (patched)
                QVERIFY(patchRegions(path));
        }
        if (journal == QLatin1String("damaged")) {
            const QString journalPath = CompanionNames::saveJournalFileName(path);
            QByteArray bytes = readFile(journalPath);
            bytes[5000] = char(bytes[5000] ^ 0x40);
            QVERIFY(writeFile(journalPath, bytes));
        }
    }

    QString error;
    QCOMPARE(int(PatchJournal::recover(path, &error)), recovery);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    QCOMPARE(readFile(path), oldContent ? before : replacement);
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("j.gpr2")});
    // Settled once: the next open finds nothing.
    QCOMPARE(PatchJournal::recover(path, &error), PatchJournal::Recovery::None);
}

void TestPatchJournal::regionThatCannotBeKept()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("k.gpr2"));
    QVERIFY(writeFile(path, pattern(50000)));
    PatchJournal journal(path);
    QVERIFY(journal.begin(PatchJournal::Kind::Patch, 50000));
    const QByteArray old = pattern(20000);
    bool kept = true;
    {
        // The journal may not grow that far: the caller learns it before it overwrites a byte.
        FileSizeLimit limit(4096);
        QVERIFY(limit.isSet());
        kept = journal.keep(0, old.constData(), old.size());
    }
    QVERIFY(!kept);
    QVERIFY2(journal.errorString().contains(sizeLimitErrorText()), qPrintable(journal.errorString()));
    QVERIFY2(journal.errorString().contains(journal.path()), qPrintable(journal.errorString()));
    // Nothing was written, nothing needs putting back; the journal goes.
    QVERIFY(journal.restore());
    QCOMPARE(readFile(path), pattern(50000));
    QVERIFY(!QFileInfo::exists(journal.path()));
}

QTEST_GUILESS_MAIN(TestPatchJournal)
#include "tst_patchjournal.moc"
