// What a save asks before it overwrites a file another program touched: the question says what
// changed when it was not the content.
#include "filestamp.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>
#include <unistd.h>

// Checks that FileStamp notices a change to a file and words its overwrite question to fit. Each
// row names one kind of change; the test writes a file, stamps it, makes the change with Qt or a
// system call, then asks whether the file changed and looks for the expected words in the
// question.
class TestFileStamp : public QObject
{
    Q_OBJECT

private slots:
    void questionSaysWhatChanged_data();
    void questionSaysWhatChanged();
};

void TestFileStamp::questionSaysWhatChanged_data()
{
    QTest::addColumn<QString>("change");
    QTest::addColumn<QString>("said");
    const QString content = QStringLiteral("has been changed by another program since it was opened. Overwrite it?");
    QTest::newRow("written") << "write" << content;
    // The new file holds the same nine bytes, yet a replaced file is expected to be reported as
    // changed content.
    QTest::newRow("another file renamed over it") << "mv" << content;
    QTest::newRow("permissions") << "chmod" << QStringLiteral("its permissions, links or change time differ");
    QTest::newRow("a new link") << "ln" << QStringLiteral("its permissions, links or change time differ");
    QTest::newRow("moved away") << "rm" << QStringLiteral("has been moved or deleted by another program");
}

void TestFileStamp::questionSaysWhatChanged()
{
    QFETCH(QString, change);
    QFETCH(QString, said);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("a.gpr2"));
    const QByteArray name = QFile::encodeName(path);
    {
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly) && f.write("radargram") == 9);
    }
    // Taken after the block above has closed the file, so the stamp sees all nine bytes.
    const FileStamp seen = FileStamp::of(path);
    // The change time has a clock tick of its own: the change must come after it moved on.
    QTest::qWait(20);
    if (change == QLatin1String("write")) {
        QFile f(path);
        QVERIFY(f.open(QIODevice::Append) && f.write("+") == 1);
    } else if (change == QLatin1String("mv")) {
        QFile f(dir.filePath(QStringLiteral("b")));
        QVERIFY(f.open(QIODevice::WriteOnly) && f.write("radargram") == 9);
        // Closed before the rename, so the buffered bytes are in the file when it takes the name.
        f.close();
        QCOMPARE(::rename(QFile::encodeName(f.fileName()).constData(), name.constData()), 0);
    } else if (change == QLatin1String("chmod")) {
        QCOMPARE(::chmod(name.constData(), 0600), 0);
    } else if (change == QLatin1String("ln")) {
        // The second name raises the link count from 1 to 2 and moves the change time, leaving the
        // bytes alone.
        QCOMPARE(::link(name.constData(), QFile::encodeName(dir.filePath(QStringLiteral("also.gpr2"))).constData()), 0);
    } else {
        // Takes "rm", but also any change name not listed above.
        QVERIFY(QFile::remove(path));
    }
    QVERIFY(FileStamp::changedSince(seen, path));
    const QString question = FileStamp::overwriteQuestion(path, seen);
    QVERIFY2(question.startsWith(path) && question.contains(said), qPrintable(question));
}

QTEST_GUILESS_MAIN(TestFileStamp)
#include "tst_filestamp.moc"
