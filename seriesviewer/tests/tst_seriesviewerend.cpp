// VX_SeriesViewer as a program, in a suite tree of its own with a one-radargram series, ended as
// a session or `kill` ends it (SIGTERM): it closes in order, as when the user closes it, its
// settings save at the end included, which leaves what the launcher saved meanwhile as it is.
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

QTEST_GUILESS_MAIN(TestSeriesViewerEnd)
#include "tst_seriesviewerend.moc"
