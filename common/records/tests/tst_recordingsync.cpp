// The periodic flush of a live recording's files: each file added is flushed by itself every few
// seconds until its handle goes, a flush that fails is kept for the writer to report, and the
// duplicate descriptor goes with the handle.
#include "recordingsync.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <cerrno>
#include <unistd.h>

namespace {

int openDescriptors()
{
    return int(QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::System).size());
}

} // namespace

class TestRecordingSync : public QObject
{
    Q_OBJECT

private slots:
    void flushedByItself();
    void failureIsKept();
    void handleTakesItsDescriptor();
};

void TestRecordingSync::flushedByItself()
{
    QTemporaryDir dir;
    QFile file(dir.filePath(QStringLiteral("r.gpr2")));
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Unbuffered));
    const RecordingSync::Handle handle = RecordingSync::add(file.handle());
    QVERIFY(handle);
    // Its own thread flushes it within a few intervals, however busy the machine.
    QVERIFY(file.write(QByteArray(4096, 'r')) == 4096);
    QDeadlineTimer deadline(30 * RecordingSync::kIntervalMs);
    while (handle->flushes() == 0 && !deadline.hasExpired())
        QTest::qWait(50);
    QVERIFY(handle->flushes() > 0);
    const long before = handle->flushes();
    RecordingSync::flushNow();
    QVERIFY(handle->flushes() > before);
    QCOMPARE(handle->error(), 0);
}

void TestRecordingSync::failureIsKept()
{
    // A pipe cannot be flushed: the flush's error stays for the writer, round after round.
    int ends[2];
    QCOMPARE(::pipe(ends), 0);
    const RecordingSync::Handle handle = RecordingSync::add(ends[1]);
    ::close(ends[0]);
    ::close(ends[1]);
    QVERIFY(handle);
    RecordingSync::flushNow();
    QCOMPARE(handle->error(), EINVAL);
    QCOMPARE(handle->flushes(), 0L);
}

void TestRecordingSync::handleTakesItsDescriptor()
{
    QTemporaryDir dir;
    QFile file(dir.filePath(QStringLiteral("r.gpr2")));
    QVERIFY(file.open(QIODevice::WriteOnly));
    RecordingSync::flushNow();
    const int before = openDescriptors();
    RecordingSync::Handle handle = RecordingSync::add(file.handle());
    QCOMPARE(openDescriptors(), before + 1);
    // The writer closes its own whenever it likes; the flush goes on with the duplicate.
    file.close();
    RecordingSync::flushNow();
    QVERIFY(handle->flushes() > 0);
    handle.reset();
    RecordingSync::flushNow();
    QCOMPARE(openDescriptors(), before - 1);
    QVERIFY(!RecordingSync::add(-1));
}

QTEST_GUILESS_MAIN(TestRecordingSync)
#include "tst_recordingsync.moc"
