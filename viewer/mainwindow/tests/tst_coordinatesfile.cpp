// The trace positions file when the disk refuses it: a write stopped by the file-size limit
// leaves the file that was there before as it was, and nothing beside it.
#include "coordinatesfile.h"
#include "gprrecords.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <sys/resource.h>

class TestCoordinatesFile : public QObject
{
    Q_OBJECT

private slots:
    void failedWriteKeepsThePreviousFile();
};

void TestCoordinatesFile::failedWriteKeepsThePreviousFile()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("positions.txt"));
    QFile old(path);
    QVERIFY(old.open(QIODevice::WriteOnly));
    old.write("the previous export\r\n");
    old.close();

    std::vector<GprTraceHeader> traces(100000);
    for (size_t t = 0; t < traces.size(); ++t) {
        traces[t].time = 133000000000000000ull + t * 10000;
        traces[t].x = int(t);
    }
    const CoordinatesFile::StartPoint start{55.0, 37.0, 10.0};

    // The limit holds for root too; the signal it raises is ignored so that the write fails.
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit saved{};
    QCOMPARE(getrlimit(RLIMIT_FSIZE, &saved), 0);
    rlimit small = saved;
    small.rlim_cur = 64 * 1024;
    QCOMPARE(setrlimit(RLIMIT_FSIZE, &small), 0);
    QString error;
    const bool written = CoordinatesFile::write(path, traces, int(traces.size()), start, {}, &error);
    QCOMPARE(setrlimit(RLIMIT_FSIZE, &saved), 0);

    QVERIFY(!written);
    // The system's own reason, in the user's language.
    QCOMPARE(error, QString::fromLocal8Bit(std::strerror(EFBIG)));
    QVERIFY(old.open(QIODevice::ReadOnly));
    QCOMPARE(old.readAll(), QByteArray("the previous export\r\n"));
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("positions.txt")});

    // Without the limit the same export goes through: 100,000 lines after the header.
    QVERIFY(CoordinatesFile::write(path, traces, int(traces.size()), start, {}, &error));
    old.close();
    QVERIFY(old.open(QIODevice::ReadOnly));
    QCOMPARE(old.readAll().count("\r\n"), 100001);
}

QTEST_GUILESS_MAIN(TestCoordinatesFile)
#include "tst_coordinatesfile.moc"
