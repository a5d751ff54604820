// Taking back an in-place patch: regions overwritten whole or in part, a file grown past its
// end and cut short, with the old bytes held in memory or spilled to the temporary folder.
#include "patchjournal.h"

#include "limitedchild.h"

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

bool writeAt(QFile &file, qint64 offset, const QByteArray &bytes)
{
    return file.seek(offset) && file.write(bytes) == bytes.size() && file.flush();
}

} // namespace

class TestPatchJournal : public QObject
{
    Q_OBJECT

private slots:
    void restoresOldBytesAndSize_data();
    void restoresOldBytesAndSize();
    void regionThatCannotBeKept();
};

void TestPatchJournal::restoresOldBytesAndSize_data()
{
    QTest::addColumn<qint64>("memoryBudget");
    QTest::newRow("in memory") << (qint64(1) << 30);
    QTest::newRow("spilled") << qint64(0);
    QTest::newRow("partly spilled") << qint64(30000);
}

void TestPatchJournal::restoresOldBytesAndSize()
{
    QFETCH(qint64, memoryBudget);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("r.bin"));
    const QByteArray before = pattern(100000);
    {
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        QCOMPARE(f.write(before), before.size());
    }
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadWrite | QIODevice::Unbuffered));
    PatchJournal journal(file, memoryBudget);
    QCOMPARE(journal.originalSize(), before.size());

    // Header, a run of records, a region overwritten twice, one written only in part, and a
    // tail that reaches past the old end.
    const QList<QPair<qint64, qint64>> regions = {{0, 4096}, {20000, 40000}, {21000, 100}, {70000, 20000}, {95000, 15000}};
    for (const auto &[offset, size] : regions) {
        QByteArray current(size, '\0');
        QVERIFY(file.seek(offset));
        current = file.read(size);
        QVERIFY(journal.keep(offset, current.constData(), current.size()));
        const QByteArray changed(size, char(0xA5 + offset % 7));
        const qint64 partial = offset == 70000 ? 5000 : size;
        QVERIFY(writeAt(file, offset, changed.left(partial)));
        if (partial != size)
            journal.shortenLast(offset, partial);
    }
    QVERIFY(file.size() > before.size());
    QVERIFY(journal.restore());
    file.close();

    QFile check(path);
    QVERIFY(check.open(QIODevice::ReadOnly));
    QCOMPARE(check.readAll(), before);
    QVERIFY(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size() == 1);
}

void TestPatchJournal::regionThatCannotBeKept()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("k.bin"));
    {
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        QCOMPARE(f.write(pattern(50000)), qint64(50000));
    }
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadWrite));
    PatchJournal journal(file, 0);
    const QByteArray old = pattern(20000);
    bool kept = true;
    {
        // The spill file may not grow that far: the caller learns it before it overwrites a byte.
        FileSizeLimit limit(4096);
        QVERIFY(limit.isSet());
        kept = journal.keep(0, old.constData(), old.size());
    }
    QVERIFY(!kept);
    QVERIFY2(journal.errorString().contains(sizeLimitErrorText()), qPrintable(journal.errorString()));
    // Nothing was written, nothing needs putting back.
    QVERIFY(journal.restore());
    QCOMPARE(file.size(), qint64(50000));
}

QTEST_GUILESS_MAIN(TestPatchJournal)
#include "tst_patchjournal.moc"
