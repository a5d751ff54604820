/*
 * Feeds MemoryStatus made-up copies of the kernel's memory files and checks the figures it derives
 * from them. Each data row supplies the text of three files, which are written under a temporary
 * folder laid out like /proc; MemoryStatus gets that folder as its root, and its snapshot is
 * compared with the expected byte counts. Two further tests cover an empty root and the running
 * system.
 */
#include "memorystatus.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

class TestMemoryStatus : public QObject
{
    Q_OBJECT

private slots:
    void fromProcFiles_data();
    void fromProcFiles();
    void missingFilesGiveZero();
    void realSystemAnswers();

private:
    static void writeFile(const QString &path, const QByteArray &text);
};

void TestMemoryStatus::writeFile(const QString &path, const QByteArray &text)
{
    // The parent has to exist before the open, since "self/limits" lies in a subfolder that a new
    // temporary folder lacks.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    // A failed check leaves only this helper; the calling test goes on, already marked as failed.
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(text);
}

void TestMemoryStatus::fromProcFiles_data()
{
    QTest::addColumn<QByteArray>("meminfo");
    QTest::addColumn<QByteArray>("limits");
    QTest::addColumn<QByteArray>("status");
    QTest::addColumn<quint64>("physical");
    QTest::addColumn<quint64>("virtualFree");
    QTest::addColumn<quint64>("pageFile");

    const QByteArray meminfo = "MemTotal:       16000000 kB\nMemFree:          500000 kB\n"
                               "MemAvailable:    4000000 kB\nBuffers:          100000 kB\nCached:           200000 kB\n"
                               "SwapTotal:       2000000 kB\nSwapFree:        1000000 kB\n";
    // The stack row carries a finite limit, so a reader that took the wrong row would not see
    // "unlimited".
    const QByteArray unlimited = "Limit                     Soft Limit           Hard Limit           Units\n"
                                 "Max stack size            8388608              unlimited            bytes\n"
                                 "Max address space         unlimited            unlimited            bytes\n";
    const QByteArray limited = "Max address space         3221225472           unlimited            bytes\n";
    // VmPeak and VmRSS are decoys: the expected results subtract the 262144 kB of VmSize.
    const QByteArray status = "Name:\tVX_Viewer\nVmPeak:\t  300000 kB\nVmSize:\t  262144 kB\nVmRSS:\t   10000 kB\n";

    // The page-file figure is MemAvailable plus SwapFree: 4000000 + 1000000 = 5000000 kB.
    QTest::newRow("no address limit") << meminfo << unlimited << status << quint64(4000000) * 1024
                                      << MemoryStatus::kUserAddressSpace - quint64(262144) * 1024 << quint64(5000000) * 1024;
    // With a finite soft limit the free address space is 3221225472 - 268435456 = 2952790016
    // bytes.
    QTest::newRow("address limit") << meminfo << limited << status << quint64(4000000) * 1024
                                   << quint64(3221225472) - quint64(262144) * 1024 << quint64(5000000) * 1024;
    // VmSize is 4294967296 bytes, above the limit of 3221225472. The unsigned difference would
    // wrap to a huge number, so the result must be 0.
    QTest::newRow("limit already used up") << meminfo << limited << QByteArray("VmSize:\t 4194304 kB\n")
                                           << quint64(4000000) * 1024 << quint64(0) << quint64(5000000) * 1024;
    // Without MemAvailable the estimate is MemFree + Buffers + Cached: 500000 + 100000 + 200000 =
    // 800000 kB. No swap line is present, so the page-file figure is the same.
    QTest::newRow("old kernel without MemAvailable")
        << QByteArray("MemFree: 500000 kB\nBuffers: 100000 kB\nCached: 200000 kB\n") << unlimited << status
        << quint64(800000) * 1024 << MemoryStatus::kUserAddressSpace - quint64(262144) * 1024 << quint64(800000) * 1024;
}

void TestMemoryStatus::fromProcFiles()
{
    QFETCH(QByteArray, meminfo);
    QFETCH(QByteArray, limits);
    QFETCH(QByteArray, status);
    QFETCH(quint64, physical);
    QFETCH(quint64, virtualFree);
    QFETCH(quint64, pageFile);

    QTemporaryDir dir;
    writeFile(dir.filePath(QStringLiteral("meminfo")), meminfo);
    writeFile(dir.filePath(QStringLiteral("self/limits")), limits);
    writeFile(dir.filePath(QStringLiteral("self/status")), status);

    const MemoryStatus::Snapshot s = MemoryStatus(dir.path()).read();
    QCOMPARE(s.availablePhysical, physical);
    QCOMPARE(s.availableVirtual, virtualFree);
    QCOMPARE(s.availablePageFile, pageFile);
    // Usable memory is bounded by both figures: in the used-up row it is 0 although 4000000 kB of
    // physical memory are available.
    QCOMPARE(MemoryStatus::usable(s), qMin(physical, virtualFree));
}

void TestMemoryStatus::missingFilesGiveZero()
{
    QTemporaryDir dir;
    const MemoryStatus::Snapshot s = MemoryStatus(dir.path()).read();
    QCOMPARE(s.availablePhysical, quint64(0));
    QCOMPARE(MemoryStatus::usable(s), quint64(0));
}

void TestMemoryStatus::realSystemAnswers()
{
    const MemoryStatus::Snapshot s = MemoryStatus().read();
    QVERIFY(s.availablePhysical > 0);
    QVERIFY(s.availableVirtual > 0);
    // Holds with or without swap, because swap is added on top of the physical figure.
    QVERIFY(s.availablePageFile >= s.availablePhysical);
}

QTEST_GUILESS_MAIN(TestMemoryStatus)
#include "tst_memorystatus.moc"
