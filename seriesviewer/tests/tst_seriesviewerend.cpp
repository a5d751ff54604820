// VX_SeriesViewer as a program, in a suite tree of its own with a one-radargram series, ended as
// a session or `kill` ends it (SIGTERM): it closes in order, as when the user closes it, its
// settings save at the end included, which leaves what the launcher saved meanwhile as it is.
// Ended while a box of its start waits for the user, it closes the box and ends as promptly.
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <unistd.h>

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

// The value of `key` in a settings text, empty when it has none.
QByteArray valueOf(const QByteArray &settings, const QByteArray &key)
{
    for (const QByteArray &line : settings.split('\n'))
        if (line.startsWith(key + '='))
            return line.mid(key.size() + 1).trimmed();
    return QByteArray();
}

} // namespace

class TestSeriesViewerEnd : public QObject
{
    Q_OBJECT

private slots:
    void endsInOrderOnSigterm();
    void endsWhileAStartBoxIsUp_data();
    void endsWhileAStartBoxIsUp();
};

void TestSeriesViewerEnd::endsInOrderOnSigterm()
{
    QTemporaryDir root;
    QVERIFY(root.isValid());
    const QString modules = root.filePath(QStringLiteral("Modules"));
    QVERIFY(QDir().mkpath(modules) && QDir().mkpath(root.filePath(QStringLiteral("tmp"))));
    const QString program = modules + QStringLiteral("/VX_SeriesViewer");
    QVERIFY(QFile::copy(QStringLiteral(SERIESVIEWER_PROGRAM), program));
    QVERIFY(QFile::copy(QStringLiteral(DEPTHBOX_LIBRARY), modules + QStringLiteral("/Depthbox.so")));
    const QString survey = root.filePath(QStringLiteral("survey.gpr2"));
    QProcess gen;
    gen.start(QStringLiteral(VX_DEMOGEN), {QStringLiteral("--out"), survey, QStringLiteral("--channels"), QStringLiteral("2"),
                                           QStringLiteral("--traces"), QStringLiteral("200"), QStringLiteral("--samples"),
                                           QStringLiteral("128"), QStringLiteral("--seed"), QStringLiteral("4")});
    QVERIFY(gen.waitForFinished(60000) && gen.exitStatus() == QProcess::NormalExit && gen.exitCode() == 0);
    QVERIFY(writeFile(root.filePath(QStringLiteral("Series.lst")), survey.toUtf8() + '\n'));
    // No language yet: the program takes the system's and writes it at once.
    const QString settings = root.filePath(QStringLiteral("VX.cfg"));
    QVERIFY(writeFile(settings, "DebugLog=Yes\r\nLanguage=\r\n"));

    QProcess viewer;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("TMPDIR"), root.filePath(QStringLiteral("tmp")));
    env.insert(QStringLiteral("VX_SUSI_LIBRARY"), QStringLiteral("/nonexistent/libSUSI-4.00.so"));
    viewer.setProcessEnvironment(env);
    viewer.setWorkingDirectory(root.filePath(QStringLiteral("tmp")));
    viewer.start(program, {});
    QVERIFY2(viewer.waitForStarted(30000), qPrintable(viewer.errorString()));
    const QString log = modules + QStringLiteral("/VX_SeriesViewer.log");
    const QByteArray loaded = "File has been loaded: " + survey.toUtf8();
    QDeadlineTimer up(60000);
    while (!readFile(log).contains(loaded) && !up.hasExpired() && viewer.state() == QProcess::Running)
        QTest::qWait(50);
    QVERIFY2(readFile(log).contains(loaded), readFile(log).constData());
    const QByteArray language = valueOf(readFile(settings), "Language");
    QVERIFY(!language.isEmpty());

    // The launcher saves the file meanwhile: the program's own change is in it already, so its
    // end writes nothing over the launcher's keys.
    const QByteArray launcher = "DebugLog=Yes\r\nLanguage=" + language + "\r\nLauncherKey=1\r\n";
    QVERIFY(writeFile(settings, launcher));
    viewer.terminate();
    const bool ended = viewer.waitForFinished(30000);
    if (!ended) {
        viewer.kill();
        viewer.waitForFinished(10000);
    }
    QVERIFY2(ended, readFile(log).constData());
    QCOMPARE(viewer.exitStatus(), QProcess::NormalExit);
    QCOMPARE(viewer.exitCode(), 0);
    QCOMPARE(readFile(settings), launcher);
}

void TestSeriesViewerEnd::endsWhileAStartBoxIsUp_data()
{
    QTest::addColumn<QByteArray>("list");     // "Series.lst", null for none; %1 is the folder
    QTest::addColumn<QByteArray>("boxUp");    // the log line written as the box shows
    QTest::addColumn<QByteArray>("notDone");  // what the start must not go on to

    QTest::newRow("no series list") << QByteArray() << QByteArray("ERROR: Cannot find file: ")
                                    << QByteArray("No files for visualization");
    // The first file is no radargram: its box is up, and the second file is never loaded.
    QTest::newRow("a file that is no radargram")
        << QByteArray("%1/notes.gpr2\n%1/survey.gpr2\n") << QByteArray("ERROR: File is not a GPR file: ")
        << QByteArray("File has been loaded");
}

// Without a window manager or a user, a box of the start stays up for ever: the program must end
// on the signal alone, in order (its work folder removed), and log why.
void TestSeriesViewerEnd::endsWhileAStartBoxIsUp()
{
    QFETCH(QByteArray, list);
    QFETCH(QByteArray, boxUp);
    QFETCH(QByteArray, notDone);

    QTemporaryDir root;
    QVERIFY(root.isValid());
    const QString modules = root.filePath(QStringLiteral("Modules"));
    const QString tmp = root.filePath(QStringLiteral("tmp"));
    QVERIFY(QDir().mkpath(modules) && QDir().mkpath(tmp));
    const QString program = modules + QStringLiteral("/VX_SeriesViewer");
    QVERIFY(QFile::copy(QStringLiteral(SERIESVIEWER_PROGRAM), program));
    QVERIFY(QFile::copy(QStringLiteral(DEPTHBOX_LIBRARY), modules + QStringLiteral("/Depthbox.so")));
    QProcess gen;
    gen.start(QStringLiteral(VX_DEMOGEN), {QStringLiteral("--out"), root.filePath(QStringLiteral("survey.gpr2")),
                                           QStringLiteral("--channels"), QStringLiteral("1"), QStringLiteral("--traces"),
                                           QStringLiteral("100"), QStringLiteral("--samples"), QStringLiteral("64"),
                                           QStringLiteral("--seed"), QStringLiteral("5")});
    QVERIFY(gen.waitForFinished(60000) && gen.exitStatus() == QProcess::NormalExit && gen.exitCode() == 0);
    QVERIFY(writeFile(root.filePath(QStringLiteral("notes.gpr2")), QByteArray(4096, 'n')));
    if (!list.isNull())
        QVERIFY(writeFile(root.filePath(QStringLiteral("Series.lst")), QString::fromUtf8(list).arg(root.path()).toUtf8()));
    QVERIFY(writeFile(root.filePath(QStringLiteral("VX.cfg")), "DebugLog=Yes\r\nLanguage=en\r\n"));

    QProcess viewer;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("TMPDIR"), tmp);
    env.insert(QStringLiteral("VX_SUSI_LIBRARY"), QStringLiteral("/nonexistent/libSUSI-4.00.so"));
    viewer.setProcessEnvironment(env);
    viewer.setWorkingDirectory(tmp);
    viewer.start(program, {});
    QVERIFY2(viewer.waitForStarted(30000), qPrintable(viewer.errorString()));
    const QString log = modules + QStringLiteral("/VX_SeriesViewer.log");
    QDeadlineTimer up(60000);
    while (!readFile(log).contains(boxUp) && !up.hasExpired() && viewer.state() == QProcess::Running)
        QTest::qWait(50);
    QVERIFY2(readFile(log).contains(boxUp), readFile(log).constData());
    // The line is written right before the box: give it a moment to be up.
    QTest::qWait(500);
    QCOMPARE(viewer.state(), QProcess::Running);

    viewer.terminate();
    // Generous for a machine three times oversubscribed.
    const bool ended = viewer.waitForFinished(10000);
    if (!ended) {
        viewer.kill();
        viewer.waitForFinished(10000);
    }
    QVERIFY2(ended, readFile(log).constData());
    QCOMPARE(viewer.exitStatus(), QProcess::NormalExit);
    QCOMPARE(viewer.exitCode(), 0);
    const QByteArray said = readFile(log);
    QVERIFY2(said.contains("Ended on request (SIGTERM)"), said.constData());
    QVERIFY2(!said.contains(notDone), said.constData());
    // The user's work root stays; the program's own work folder in it is gone.
    const QDir work(tmp + QStringLiteral("/Trakmore-%1").arg(::getuid()));
    QVERIFY2(work.isEmpty(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), qPrintable(work.entryList().join(' ')));
}

QTEST_GUILESS_MAIN(TestSeriesViewerEnd)
#include "tst_seriesviewerend.moc"
