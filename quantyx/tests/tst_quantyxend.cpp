// Quantyx as a program, copied into a folder of its own with a survey on its command line, and
// ended as a session or `kill` ends it (SIGTERM): it closes in order, as when the user closes
// it, and writes its settings.
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

namespace {

QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

} // namespace

class TestQuantyxEnd : public QObject
{
    Q_OBJECT

private slots:
    void endsInOrderOnSigterm();
};

void TestQuantyxEnd::endsInOrderOnSigterm()
{
    QTemporaryDir root;
    QVERIFY(root.isValid());
    const QString program = root.filePath(QStringLiteral("Quantyx"));
    QVERIFY(QFile::copy(QStringLiteral(QUANTYX_PROGRAM), program));
    const QString survey = root.filePath(QStringLiteral("survey.gpr2"));
    QProcess gen;
    gen.start(QStringLiteral(VX_DEMOGEN), {QStringLiteral("--out"), survey, QStringLiteral("--channels"), QStringLiteral("1"),
                                           QStringLiteral("--traces"), QStringLiteral("200"), QStringLiteral("--samples"),
                                           QStringLiteral("128"), QStringLiteral("--seed"), QStringLiteral("2")});
    QVERIFY(gen.waitForFinished(60000) && gen.exitStatus() == QProcess::NormalExit && gen.exitCode() == 0);
    // Lines ended the Unix way: the settings written at the end come back with the program's own
    // line ends, so the file shows whether they were written.
    const QString settings = root.filePath(QStringLiteral("Quantyx.cfg"));
    QVERIFY(writeFile(settings, "DebugLog=Yes\nKU=3\nContrast=61\n"));

    QProcess quantyx;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    quantyx.setProcessEnvironment(env);
    quantyx.setWorkingDirectory(root.path());
    quantyx.start(program, {survey});
    QVERIFY2(quantyx.waitForStarted(30000), qPrintable(quantyx.errorString()));
    // The log's first line is written by the application object, which the program makes after
    // it has taken over the signal.
    const QString log = root.filePath(QStringLiteral("Quantyx.log"));
    QDeadlineTimer up(60000);
    while (!readFile(log).contains("File to autoload") && !up.hasExpired() && quantyx.state() == QProcess::Running)
        QTest::qWait(50);
    QVERIFY2(readFile(log).contains("File to autoload"), readFile(log).constData());

    quantyx.terminate();
    const bool ended = quantyx.waitForFinished(30000);
    if (!ended) {
        quantyx.kill();
        quantyx.waitForFinished(10000);
    }
    QVERIFY(ended);
    QCOMPARE(quantyx.exitStatus(), QProcess::NormalExit);
    QCOMPARE(quantyx.exitCode(), 0);
    QCOMPARE(readFile(settings), QByteArray("DebugLog=Yes\r\nKU=3\r\nContrast=61\r\n"));
}

QTEST_GUILESS_MAIN(TestQuantyxEnd)
#include "tst_quantyxend.moc"
