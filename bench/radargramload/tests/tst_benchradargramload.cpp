/*
 * Runs the benchmark as a child process once per refused argument list, with a private temporary
 * folder, and checks its exit, its error text and what is left in that folder.
 */
#include <QDir>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QtTest>

// The benchmark works in a folder of its own in the temporary folder: arguments it refuses must
// not leave that folder behind.
class TestBenchRadargramLoad : public QObject
{
    Q_OBJECT

private slots:
    void refusedArgumentsLeaveNothing_data();
    void refusedArgumentsLeaveNothing();
};

void TestBenchRadargramLoad::refusedArgumentsLeaveNothing_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("named"); // what the refusal must name
    QTest::newRow("unknown option") << QStringList{QStringLiteral("--no-such-option")} << "no-such-option";
    QTest::newRow("option without its value") << QStringList{QStringLiteral("--runs")} << "runs";
}

void TestBenchRadargramLoad::refusedArgumentsLeaveNothing()
{
    QFETCH(QStringList, args);
    QFETCH(QString, named);
    QTemporaryDir tmp;
    QVERIFY(tmp.isValid());
    QProcess bench;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // On Unix, QTemporaryDir in the child creates its folder under TMPDIR, so anything left behind
    // shows up here.
    env.insert(QStringLiteral("TMPDIR"), tmp.path());
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    bench.setProcessEnvironment(env);
    bench.start(QStringLiteral(VX_BENCH_RADARGRAMLOAD), args);
    QVERIFY(bench.waitForFinished(60000));
    // Checked before the exit code, which means nothing after a crash.
    QCOMPARE(bench.exitStatus(), QProcess::NormalExit);
    QVERIFY(bench.exitCode() != 0);
    const QString err = QString::fromLocal8Bit(bench.readAllStandardError());
    QVERIFY2(err.contains(named), qPrintable(err));
    // Hidden and system entries are listed too, so a leftover whose name starts with a dot also
    // fails the test.
    QCOMPARE(QDir(tmp.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot),
             QStringList());
}

QTEST_GUILESS_MAIN(TestBenchRadargramLoad)
#include "tst_benchradargramload.moc"
