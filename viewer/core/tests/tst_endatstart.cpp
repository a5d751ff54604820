// The real programs whose start is this folder's (the viewer's application object, and the one of
// the track editor and the map viewer), each in a suite tree of its own on a real X server, with
// a settings file that cannot be written (a folder where "VX.cfg" belongs, and no language yet,
// which the start stores at once): the warning box of the start is up, before any event loop of
// the program's own, and waits for a user who is not there. A request to end (a real SIGTERM,
// SIGINT or SIGHUP to the program) must close it and end the program within seconds, in order (its
// work folder removed), with a log line that says it ended on request.
#include "viewerdriver.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QtTest>

#include <csignal>
#include <unistd.h>

using namespace ViewerDrive;

class TestEndAtStart : public QObject, private ViewerDriver
{
    Q_OBJECT

private slots:
    void initTestCase() { setUpDriver(); }
    void endsWhileTheStartBoxIsUp_data();
    void endsWhileTheStartBoxIsUp();
};

void TestEndAtStart::endsWhileTheStartBoxIsUp_data()
{
    QTest::addColumn<QString>("program");  // the built program
    QTest::addColumn<int>("signalNumber");
    QTest::addColumn<QString>("said");     // the log's line

    const QString viewer = QStringLiteral(VX_VIEWER_PROGRAM);
    QTest::newRow("VX_Viewer, SIGTERM") << viewer << int(SIGTERM)
                                        << QStringLiteral("Ended on request (SIGTERM) before the window was shown");
    QTest::newRow("VX_Viewer, SIGINT") << viewer << int(SIGINT)
                                       << QStringLiteral("Ended on request (SIGINT) before the window was shown");
    QTest::newRow("VX_TrackEditor, SIGTERM") << QStringLiteral(VX_TRACKEDITOR_PROGRAM) << int(SIGTERM)
                                             << QStringLiteral("Ended on request (SIGTERM)");
    QTest::newRow("VX_MapViewer, SIGTERM") << QStringLiteral(VX_MAPVIEWER_PROGRAM) << int(SIGTERM)
                                           << QStringLiteral("Ended on request (SIGTERM)");
    // The terminal each was started from closed.
    QTest::newRow("VX_Viewer, SIGHUP") << viewer << int(SIGHUP)
                                       << QStringLiteral("Ended on request (SIGHUP) before the window was shown");
    QTest::newRow("VX_TrackEditor, SIGHUP") << QStringLiteral(VX_TRACKEDITOR_PROGRAM) << int(SIGHUP)
                                            << QStringLiteral("Ended on request (SIGHUP)");
    QTest::newRow("VX_MapViewer, SIGHUP") << QStringLiteral(VX_MAPVIEWER_PROGRAM) << int(SIGHUP)
                                          << QStringLiteral("Ended on request (SIGHUP)");
}

void TestEndAtStart::endsWhileTheStartBoxIsUp()
{
    QFETCH(QString, program);
    QFETCH(int, signalNumber);
    QFETCH(QString, said);

    const QString name = QFileInfo(program).fileName();
    DrivenViewer started;
    QVERIFY(started.tree.isValid() && started.tmp.isValid());
    QVERIFY(QDir().mkpath(started.modules()));
    QVERIFY(QFile::copy(program, started.modules() + QLatin1Char('/') + name));
    QVERIFY(QDir().mkpath(started.tree.filePath(QStringLiteral("VX.cfg"))));
    const QString logPath = started.modules() + QLatin1Char('/') + name + QStringLiteral(".log");
    const auto log = [&logPath] { return QString::fromLatin1(readAll(logPath)); };

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    env.insert(QStringLiteral("TMPDIR"), started.tmp.path());
    env.insert(QStringLiteral("VX_SUSI_LIBRARY"), QStringLiteral("/nonexistent/libSUSI-4.00.so"));
    started.process.setProcessEnvironment(env);
    started.process.setWorkingDirectory(started.tmp.path());
    started.process.setProcessChannelMode(QProcess::ForwardedChannels);
    // As from a terminal, whatever this test was started with (`nohup` leaves SIGHUP ignored, and
    // the programs keep it so).
    started.process.setChildProcessModifier([] { std::signal(SIGHUP, SIG_DFL); });
    started.process.start(started.modules() + QLatin1Char('/') + name, QStringList());
    QVERIFY2(started.process.waitForStarted(kDeadlineMs), qPrintable(started.process.errorString()));

    const QString box = waitForWindow(started, QStringLiteral("^Warning$"));
    QVERIFY2(!box.isEmpty(), qPrintable(windowsOf(started) + QLatin1Char('\n') + log()));
    QCOMPARE(started.process.state(), QProcess::Running);
    // Kept while it runs: a process that has gone says 0, and a signal to 0 reaches this test's group.
    const qint64 pid = started.pid();
    QCOMPARE(::kill(pid_t(pid), signalNumber), 0);

    // A few seconds on an idle machine; generous for one three times oversubscribed. A box that
    // nobody closes stays for ever.
    const bool ended = started.process.waitForFinished(30000);
    QVERIFY2(ended, qPrintable(QStringLiteral("still running after the signal; its windows: %1\n%2").arg(windowsOf(started), log())));
    QCOMPARE(started.process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(started.process.exitCode(), 0);
    QVERIFY2(log().contains(said), qPrintable(log()));
    // The settings file's place is as it was, and what the program unpacks and holds in its work
    // folder is gone with it: only the user's work root may stay.
    QVERIFY(QFileInfo(started.tree.filePath(QStringLiteral("VX.cfg"))).isDir());
    const QDir work(started.tmp.path() + QStringLiteral("/Trakmore-%1").arg(::getuid()));
    QVERIFY2(work.isEmpty(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), qPrintable(work.entryList().join(' ')));
}

QTEST_GUILESS_MAIN(TestEndAtStart)
#include "tst_endatstart.moc"
