/*
 * Compares the free space DiskSpace reports for a temporary folder with Qt's own figure, and
 * checks that a path that does not exist gives -1.
 */
#include "diskspace.h"

#include <QStorageInfo>
#include <QTemporaryDir>
#include <QtTest>

class TestDiskSpace : public QObject
{
    Q_OBJECT

private slots:
    void agreesWithStorageInfo();
    void unknownPath();
};

void TestDiskSpace::agreesWithStorageInfo()
{
    QTemporaryDir dir;
    const qint64 ours = DiskSpace::availableBytes(dir.path());
    const qint64 qt = QStorageInfo(dir.path()).bytesAvailable();
    // Needed beside the comparison below, where a -1 from both sides would pass as close.
    QVERIFY(ours > 0);
    // Other processes write meanwhile: the two readings only need to be close.
    QVERIFY2(qAbs(ours - qt) < (qint64(256) << 20), qPrintable(QStringLiteral("%1 vs %2").arg(ours).arg(qt)));
}

void TestDiskSpace::unknownPath()
{
    QCOMPARE(DiskSpace::availableBytes(QStringLiteral("/no/such/folder/anywhere")), qint64(-1));
}

QTEST_GUILESS_MAIN(TestDiskSpace)
#include "tst_diskspace.moc"
