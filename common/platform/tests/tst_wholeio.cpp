// The copy every program makes of a file through descriptors (a set moved into its folder, the
// track editor's copy of the radargram it edits): whole, sized or to the end, between folders of
// one file system and of two, and failing as the system fails, never short without saying so.
#include "limitedchild.h"
#include "wholeio.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Bytes that differ from block to block and within each, so that a piece copied twice or left
// out shows.
QByteArray pattern(qint64 size)
{
    QByteArray bytes(size, Qt::Uninitialized);
    quint32 state = 0x9e3779b9u;
    for (qint64 i = 0; i < size; ++i) {
        state = state * 1664525u + 1013904223u;
        bytes[i] = char(state >> 24);
    }
    return bytes;
}

QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

bool writeAll(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

dev_t deviceOf(const QString &path)
{
    struct stat st {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_dev : dev_t(-1);
}

// A writable folder on another file system than `than`, where the machine has one (memory-backed
// /dev/shm on most); empty otherwise.
QString folderOnAnotherFileSystem(const QString &than)
{
    for (const QString &candidate : {QStringLiteral("/dev/shm"), QStringLiteral("/run"), QStringLiteral("/var/tmp"),
                                     QStringLiteral("/tmp"), QDir::currentPath()}) {
        if (QFileInfo(candidate).isDir() && ::access(QFile::encodeName(candidate).constData(), W_OK) == 0
            && deviceOf(candidate) != deviceOf(than))
            return candidate;
    }
    return QString();
}

struct Descriptor
{
    int fd = -1;
    explicit Descriptor(int d) : fd(d) {}
    ~Descriptor()
    {
        if (fd >= 0)
            ::close(fd);
    }
};

} // namespace

class TestWholeIo : public QObject
{
    Q_OBJECT

private slots:
    void copies_data();
    void copies();
    void sourceEndsEarly();
    void writeFailsAtTheSizeLimit();
};

void TestWholeIo::copies_data()
{
    QTest::addColumn<qint64>("fileSize");
    QTest::addColumn<qint64>("size");        // asked for; negative: to the end
    QTest::addColumn<bool>("otherFileSystem");

    // Past the buffer of 8 MB, not a multiple of it, so that the last piece is a short one.
    constexpr qint64 kLarge = (qint64(8) << 20) * 2 + 12345;
    for (const bool other : {false, true}) {
        const char *where = other ? "two file systems" : "one file system";
        QTest::addRow("%s, to the end", where) << kLarge << qint64(-1) << other;
        QTest::addRow("%s, all of it by size", where) << kLarge << kLarge << other;
        QTest::addRow("%s, the first part", where) << kLarge << qint64(5 << 20) + 7 << other;
        QTest::addRow("%s, an empty file to the end", where) << qint64(0) << qint64(-1) << other;
        QTest::addRow("%s, nothing of a file", where) << qint64(4096) << qint64(0) << other;
    }
}

void TestWholeIo::copies()
{
    QFETCH(qint64, fileSize);
    QFETCH(qint64, size);
    QFETCH(bool, otherFileSystem);

    QTemporaryDir source;
    QVERIFY(source.isValid());
    std::unique_ptr<QTemporaryDir> target;
    if (otherFileSystem) {
        const QString folder = folderOnAnotherFileSystem(source.path());
        if (folder.isEmpty())
            QSKIP("this machine offers no second writable file system");
        target = std::make_unique<QTemporaryDir>(folder + QStringLiteral("/wholeio-XXXXXX"));
    } else {
        target = std::make_unique<QTemporaryDir>(source.filePath(QStringLiteral("to-XXXXXX")));
    }
    QVERIFY(target->isValid());

    const QByteArray bytes = pattern(fileSize);
    const QString from = source.filePath(QStringLiteral("from"));
    const QString to = target->filePath(QStringLiteral("to"));
    QVERIFY(writeAll(from, bytes));
    Descriptor in(::open(QFile::encodeName(from).constData(), O_RDONLY | O_CLOEXEC));
    Descriptor out(::open(QFile::encodeName(to).constData(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
    QVERIFY(in.fd >= 0 && out.fd >= 0);
    // The descriptors' positions are the caller's: the copy goes by offsets.
    QCOMPARE(::lseek(in.fd, 3, SEEK_SET), off_t(3));
    QCOMPARE(::lseek(out.fd, 5, SEEK_SET), off_t(5));

    int error = -1;
    QVERIFY2(WholeIo::copy(in.fd, out.fd, size, &error), qPrintable(qt_error_string(error)));
    QCOMPARE(readAll(to), size < 0 ? bytes : bytes.left(size));
    QCOMPARE(::lseek(in.fd, 0, SEEK_CUR), off_t(3));
    QCOMPARE(::lseek(out.fd, 0, SEEK_CUR), off_t(5));
}

// Asked for more than the file holds: what it holds is copied, and the copy says it is short.
void TestWholeIo::sourceEndsEarly()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QByteArray bytes = pattern(100000);
    QVERIFY(writeAll(dir.filePath(QStringLiteral("from")), bytes));
    Descriptor in(::open(QFile::encodeName(dir.filePath(QStringLiteral("from"))).constData(), O_RDONLY | O_CLOEXEC));
    Descriptor out(::open(QFile::encodeName(dir.filePath(QStringLiteral("to"))).constData(),
                          O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
    QVERIFY(in.fd >= 0 && out.fd >= 0);
    int error = -1;
    QVERIFY(!WholeIo::copy(in.fd, out.fd, bytes.size() + 1, &error));
    QCOMPARE(error, 0);
    QCOMPARE(readAll(dir.filePath(QStringLiteral("to"))), bytes);
}

// A full disk, as a file-size limit in a child shows it: the copy fails with the system's
// reason, whichever way it copies.
void TestWholeIo::writeFailsAtTheSizeLimit()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString from = dir.filePath(QStringLiteral("from"));
    QVERIFY(writeAll(from, pattern(3 << 20)));
    const QString to = dir.filePath(QStringLiteral("to"));
    const ChildEnd end = runWithFileSizeLimit(1 << 20, AtSizeLimit::WriteFails, [&] {
        Descriptor in(::open(QFile::encodeName(from).constData(), O_RDONLY | O_CLOEXEC));
        Descriptor out(::open(QFile::encodeName(to).constData(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
        int error = 0;
        return in.fd >= 0 && out.fd >= 0 && !WholeIo::copy(in.fd, out.fd, -1, &error) && error == EFBIG;
    });
    QVERIFY(end.exited);
    QCOMPARE(end.code, 0);
    QVERIFY(QFileInfo(to).size() <= (1 << 20));
}

QTEST_GUILESS_MAIN(TestWholeIo)
#include "tst_wholeio.moc"
