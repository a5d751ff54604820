#include "terminationwatcher.h"

#include <QSignalSpy>
#include <QtTest>

#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

class TestTerminationWatcher : public QObject
{
    Q_OBJECT

private slots:
    // First: it needs a process whose handlers are not installed yet.
    void ignoredHangUpStaysIgnored();
    void signalEndsTheLoop_data();
    void signalEndsTheLoop();
    void laterRequestIsTheSameRequest();
};

void TestTerminationWatcher::ignoredHangUpStaysIgnored()
{
    // A program started with `nohup` outlives its terminal: the handlers leave SIGHUP ignored, and
    // a SIGHUP then neither ends the process nor counts as a request.
    const pid_t child = ::fork();
    QVERIFY(child >= 0);
    if (child == 0) {
        std::signal(SIGHUP, SIG_IGN);
        if (!TerminationWatcher::installHandlers())
            ::_exit(2);
        struct sigaction now = {};
        ::sigaction(SIGHUP, nullptr, &now);
        ::raise(SIGHUP);
        ::_exit(now.sa_handler == SIG_IGN && !TerminationWatcher::requested() ? 0 : 1);
    }
    int status = 0;
    QCOMPARE(::waitpid(child, &status, 0), child);
    QVERIFY2(WIFEXITED(status), qPrintable(QStringLiteral("ended by signal %1").arg(WTERMSIG(status))));
    QCOMPARE(WEXITSTATUS(status), 0);
}

void TestTerminationWatcher::signalEndsTheLoop_data()
{
    QTest::addColumn<int>("signalNumber");
    QTest::newRow("SIGTERM") << int(SIGTERM);
    QTest::newRow("SIGINT") << int(SIGINT);
    // A closed terminal, and a logout after its SIGTERM.
    QTest::newRow("SIGHUP") << int(SIGHUP);
}

void TestTerminationWatcher::signalEndsTheLoop()
{
    QFETCH(int, signalNumber);
    QVERIFY(TerminationWatcher::installHandlers());
    TerminationWatcher watcher;
    QSignalSpy requested(&watcher, &TerminationWatcher::terminationRequested);
    // Raised before the loop runs: the request waits in the pipe, the process lives on.
    ::raise(signalNumber);
    QVERIFY(requested.wait(2000));
    QCOMPARE(requested.first().first().toInt(), signalNumber);
    QVERIFY(TerminationWatcher::requested());
    QCOMPARE(TerminationWatcher::signalName(signalNumber), QString::fromLatin1(QTest::currentDataTag()));
}

void TestTerminationWatcher::laterRequestIsTheSameRequest()
{
    // A logout sends SIGHUP while the program is still ending on its SIGTERM: told once, and the
    // process lives on to finish its end.
    QVERIFY(TerminationWatcher::installHandlers());
    TerminationWatcher watcher;
    QSignalSpy requested(&watcher, &TerminationWatcher::terminationRequested);
    ::raise(SIGTERM);
    QVERIFY(requested.wait(2000));
    ::raise(SIGHUP);
    QVERIFY(!requested.wait(300));
    QCOMPARE(requested.size(), 1);
    QCOMPARE(requested.first().first().toInt(), int(SIGTERM));
}

QTEST_GUILESS_MAIN(TestTerminationWatcher)
#include "tst_terminationwatcher.moc"
