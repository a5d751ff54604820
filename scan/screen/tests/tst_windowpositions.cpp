// "WinPos.dat": the twelve big-endian integers of the map, plan and panorama rectangles, read
// with checks and replaced whole.
#include "windowpositions.h"
#include "winposfile.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Every rectangle lies on this 1920 x 1080 screen or not at all.
bool onTestScreen(const QRect &r)
{
    // A partial overlap is enough, so a rectangle with one corner on the screen passes the test
    // that load() is given.
    return QRect(0, 0, 1920, 1080).intersects(r);
}

// A failed check in here returns only from this helper: the test is marked failed, but its caller
// runs on. The bytes reach the disk when `f` closes on return, before the caller reads the path.
void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    QCOMPARE(f.write(bytes), bytes.size());
}

} // namespace

class TestWindowPositions : public QObject
{
    Q_OBJECT

private slots:
    void roundTripReadByPython();
    void readRectangles_data();
    void readRectangles();
    void missingFileGivesDefaults();
    void folderCannotBeRead();
    void folderIsNotReplaced();
    void failedWriteKeepsOldFile();
};

// The saved bytes are checked through unpackWithPython() as well as through load(), so a wrong
// order shared by save() and load() would still show.
void TestWindowPositions::roundTripReadByPython()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("WinPos.dat"));
    WindowPositions p;
    p.map = QRect(5, 6, 700, 500);
    // The negative x proves that the sign survives. The rectangle spans columns -20 to 619, so it
    // still meets the screen and load() keeps it.
    p.plan = QRect(-20, 300, 640, 480);
    p.panorama = QRect(1000, 40, 320, 240);
    QString error;
    QVERIFY(p.save(path, &error));
    QVERIFY(error.isEmpty());
    // Three rectangles of four 4-byte integers: 3 * 4 * 4 = 48.
    QCOMPARE(QFileInfo(path).size(), qint64(48));

    QCOMPARE(unpackWithPython(path), QByteArray("5 6 700 500 -20 300 640 480 1000 40 320 240"));

    const WindowPositions back = WindowPositions::load(path, onTestScreen, &error);
    QVERIFY(error.isEmpty());
    QCOMPARE(back.map, p.map);
    QCOMPARE(back.plan, p.plan);
    QCOMPARE(back.panorama, p.panorama);
    // Written again, byte for byte the same.
    const QByteArray first = [&] { QFile f(path); f.open(QIODevice::ReadOnly); return f.readAll(); }();
    QVERIFY(back.save(path, &error));
    QFile f(path);
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(f.readAll(), first);
}

void TestWindowPositions::readRectangles_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QRect>("map");
    QTest::addColumn<QRect>("plan");
    QTest::addColumn<QRect>("panorama");
    // The defaults expected for a rejected map, plan and panorama. Each rectangle is judged alone:
    // one bad one leaves its neighbours as read.
    const QRect dm(100, 100, 600, 400), dp(110, 110, 600, 400), dq(120, 120, 300, 200);
    QTest::newRow("all good") << bigEndian({1, 2, 30, 40, 50, 60, 70, 80, 90, 100, 110, 120}) << QRect(1, 2, 30, 40)
                              << QRect(50, 60, 70, 80) << QRect(90, 100, 110, 120);
    QTest::newRow("empty") << QByteArray() << dm << dp << dq;
    // 20 bytes: the map whole, the plan's x only; the rest reads as 0 and is rejected.
    QTest::newRow("short") << bigEndian({1, 2, 30, 40, 50}) << QRect(1, 2, 30, 40) << dp << dq;
    QTest::newRow("zero width") << bigEndian({1, 2, 0, 40, 50, 60, 70, 80, 90, 100, 110, 120}) << dm
                                << QRect(50, 60, 70, 80) << QRect(90, 100, 110, 120);
    QTest::newRow("negative height") << bigEndian({1, 2, 30, 40, 50, 60, 70, -80, 90, 100, 110, 120})
                                     << QRect(1, 2, 30, 40) << dp << QRect(90, 100, 110, 120);
    // The map starts at column 50000, and the plan ends at row -9000 + 80 - 1 = -8921; neither
    // touches the screen.
    QTest::newRow("far off") << bigEndian({50000, 2, 30, 40, 50, -9000, 70, 80, 90, 100, 110, 120}) << dm << dp
                             << QRect(90, 100, 110, 120);
    // Only 20 x 80 pixels are visible, yet the rectangle comes back unclipped and unmoved.
    QTest::newRow("partly on screen") << bigEndian({1900, 1000, 300, 300, 50, 60, 70, 80, 90, 100, 110, 120})
                                      << QRect(1900, 1000, 300, 300) << QRect(50, 60, 70, 80) << QRect(90, 100, 110, 120);
    // Full length, 48 bytes. The map's x reads as -1 and every other number as 0x67676767 =
    // 1734829927, so position plus extent passes the int range.
    QTest::newRow("garbage") << QByteArray(4, '\xff') + QByteArray(44, 'g') << dm << dp
                             << dq;
    // This one does meet the screen, and its last column, 2147483646, fits an int. onTestScreen()
    // would accept it, so load() has to refuse the size itself.
    QTest::newRow("huge extent") << bigEndian({0, 0, 0x7fffffff, 0x7fffffff, 50, 60, 70, 80, 90, 100, 110, 120}) << dm
                                 << QRect(50, 60, 70, 80) << QRect(90, 100, 110, 120);
    // x is 2147483000; with width 1000 the last column would be 2147483999, past the largest int,
    // 2147483647.
    QTest::newRow("plan's right edge beyond int") << bigEndian({100, 100, 600, 400, 0x7ffffd78, 110, 1000, 400, 120, 120, 300, 200})
                                                  << QRect(100, 100, 600, 400) << dp << QRect(120, 120, 300, 200);
    // 2147482880 + 768 - 1 is exactly 2147483647: the edge still fits, but the map is far off the
    // screen.
    QTest::newRow("map's right edge at the last int") << bigEndian({0x7ffffd00, 400, 768, 400, 50, 60, 70, 80, 90, 100, 110, 120})
                                                     << dm << QRect(50, 60, 70, 80) << QRect(90, 100, 110, 120);
    // The literal 0x80000000 is unsigned; the cast makes it -2147483648, whose negation does not
    // fit an int.
    QTest::newRow("width INT_MIN") << bigEndian({100, 100, qint32(0x80000000), 400, 50, 60, 70, 80, 90, 100, 110, 120}) << dm
                                   << QRect(50, 60, 70, 80) << QRect(90, 100, 110, 120);
    QTest::newRow("height INT_MIN") << bigEndian({100, 100, 600, qint32(0x80000000), 50, 60, 70, 80, 90, 100, 110, 120}) << dm
                                    << QRect(50, 60, 70, 80) << QRect(90, 100, 110, 120);
    QTest::newRow("longer file") << bigEndian({1, 2, 30, 40, 50, 60, 70, 80, 90, 100, 110, 120, 7, 7}) << QRect(1, 2, 30, 40)
                                 << QRect(50, 60, 70, 80) << QRect(90, 100, 110, 120);
}

// Runs once for each row above. Rejected contents are no error: the message stays empty and the
// defaults stand in.
void TestWindowPositions::readRectangles()
{
    QFETCH(QByteArray, bytes);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("WinPos.dat"));
    writeFile(path, bytes);
    QString error;
    const WindowPositions p = WindowPositions::load(path, onTestScreen, &error);
    QVERIFY(error.isEmpty());
    QTEST(p.map, "map");
    QTEST(p.plan, "plan");
    QTEST(p.panorama, "panorama");
}

void TestWindowPositions::missingFileGivesDefaults()
{
    QTemporaryDir dir;
    QString error;
    const WindowPositions p = WindowPositions::load(dir.filePath(QStringLiteral("WinPos.dat")), onTestScreen, &error);
    QVERIFY(error.isEmpty());
    QCOMPARE(p.map, QRect(100, 100, 600, 400));
    QCOMPARE(p.plan, QRect(110, 110, 600, 400));
    QCOMPARE(p.panorama, QRect(120, 120, 300, 200));
}

// A folder at the path cannot be opened as a file even by root, whom permission bits would not
// stop. Unlike a missing file, this is reported, and the defaults are still returned.
void TestWindowPositions::folderCannotBeRead()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("WinPos.dat"));
    QVERIFY(QDir().mkdir(path));
    QString error;
    const WindowPositions p = WindowPositions::load(path, onTestScreen, &error);
    QCOMPARE(error, QStringLiteral("Cannot open file for reading: %1").arg(path));
    QCOMPARE(p.map, QRect(100, 100, 600, 400));
}

void TestWindowPositions::folderIsNotReplaced()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("WinPos.dat"));
    QVERIFY(QDir().mkdir(path));
    QString error;
    QVERIFY(!WindowPositions().save(path, &error));
    QCOMPARE(error, QStringLiteral("Cannot open file for writing: %1").arg(path));
    QVERIFY(QFileInfo(path).isDir());
}

// A write that the file-size limit cuts short fails at the flush; the old file stays whole.
void TestWindowPositions::failedWriteKeepsOldFile()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("WinPos.dat"));
    const QByteArray old = bigEndian({1, 2, 30, 40, 50, 60, 70, 80, 90, 100, 110, 120});
    writeFile(path, old);
    // The size limit holds for a whole process, so a child takes it and the test's own writes stay
    // unlimited.
    const pid_t child = fork();
    if (child == 0) {
        // By default this signal would kill the child; ignored, it lets the write fail with an
        // error that save() can report.
        std::signal(SIGXFSZ, SIG_IGN);
        // 20 bytes is less than the 48 to be written.
        rlimit limit{20, 20};
        setrlimit(RLIMIT_FSIZE, &limit);
        QString error;
        const bool ok = WindowPositions().save(path, &error);
        // _exit() runs no destructors, so the child does not delete the temporary folder the
        // parent still needs. Code 3 means refused with the expected message, 4 another message, 0
        // an unexpected success.
        _exit(ok ? 0 : error == QStringLiteral("Cannot open file for writing: %1").arg(path) ? 3 : 4);
    }
    QVERIFY(child > 0);
    int status = 0;
    QCOMPARE(waitpid(child, &status, 0), child);
    QVERIFY(WIFEXITED(status));
    QCOMPARE(WEXITSTATUS(status), 3);
    QFile f(path);
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(f.readAll(), old);
    // Hidden files are listed too, so a leftover temporary file would be noticed.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("WinPos.dat")});
}

QTEST_GUILESS_MAIN(TestWindowPositions)
#include "tst_windowpositions.moc"
