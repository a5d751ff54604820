// The file-size limit in this very process, with SIGXFSZ at its default action until the
// program's own call: a write past the limit must fail with the system's reason, and a helper
// program started afterwards must fail the same way rather than die half-way.
#include "sizelimitsignal.h"

#include "limitedchild.h"

#include <QFile>
#include <QProcess>
#include <QSaveFile>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <cerrno>
#include <csignal>

namespace {

constexpr rlim_t kLimit = 4096;

// Writes as the program's writers do, unbuffered: a part taken by the disk is followed by the
// rest, and the refusal of the rest carries the system's reason.
bool writeAll(QFileDevice &file, const QByteArray &bytes)
{
    for (qint64 done = 0; done < bytes.size();) {
        const qint64 n = file.write(bytes.constData() + done, bytes.size() - done);
        if (n <= 0)
            return false;
        done += n;
    }
    return file.flush();
}

} // namespace

class TestSizeLimitSignal : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void writePastLimitFails_data();
    void writePastLimitFails();
    void helperProgramFailsInstead();
};

void TestSizeLimitSignal::initTestCase()
{
    // Whatever the test runner left, the program starts with the default action.
    std::signal(SIGXFSZ, SIG_DFL);
    SizeLimitSignal::turnIntoWriteErrors();
}

void TestSizeLimitSignal::writePastLimitFails_data()
{
    QTest::addColumn<bool>("atomic");
    QTest::newRow("plain file") << false;
    QTest::newRow("file replaced on commit") << true;
}

void TestSizeLimitSignal::writePastLimitFails()
{
    QFETCH(bool, atomic);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("big.bin"));
    const QByteArray bytes(int(4 * kLimit), 'x');
    QString error;
    bool written = false;
    {
        ProcessFileSizeLimit limit(kLimit);
        QVERIFY(limit.isSet());
        if (atomic) {
            QSaveFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Unbuffered));
            written = writeAll(file, bytes) && file.commit();
            error = file.errorString();
        } else {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Unbuffered));
            written = writeAll(file, bytes);
            error = file.errorString();
        }
    }
    // Still here, with the reason a full disk would give its own way.
    QVERIFY(!written);
    QVERIFY2(error.contains(qt_error_string(EFBIG)), qPrintable(error));
    if (atomic)
        QVERIFY(!QFile::exists(path));
}

void TestSizeLimitSignal::helperProgramFailsInstead()
{
    const QString head = QStandardPaths::findExecutable(QStringLiteral("head"));
    if (head.isEmpty())
        QSKIP("no head program");
    QTemporaryDir dir;
    QProcess helper;
    helper.setStandardOutputFile(dir.filePath(QStringLiteral("out.bin")));
    {
        ProcessFileSizeLimit limit(kLimit);
        QVERIFY(limit.isSet());
        helper.start(head, {QStringLiteral("-c"), QString::number(4 * kLimit), QStringLiteral("/dev/zero")});
        QVERIFY(helper.waitForStarted(60000));
    }
    QVERIFY(helper.waitForFinished(120000));
    QCOMPARE(helper.exitStatus(), QProcess::NormalExit);
    QVERIFY(helper.exitCode() != 0);
    QCOMPARE(QFileInfo(dir.filePath(QStringLiteral("out.bin"))).size(), qint64(kLimit));
}

QTEST_GUILESS_MAIN(TestSizeLimitSignal)
#include "tst_sizelimitsignal.moc"
