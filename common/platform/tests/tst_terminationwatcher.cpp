#include "terminationwatcher.h"

#include <QSignalSpy>
#include <QtTest>

#include <csignal>

class TestTerminationWatcher : public QObject
{
    Q_OBJECT

private slots:
    void signalEndsTheLoop_data();
    void signalEndsTheLoop();
};

void TestTerminationWatcher::signalEndsTheLoop_data()
{
    QTest::addColumn<int>("signalNumber");
    QTest::newRow("SIGTERM") << int(SIGTERM);
    QTest::newRow("SIGINT") << int(SIGINT);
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
}

QTEST_GUILESS_MAIN(TestTerminationWatcher)
#include "tst_terminationwatcher.moc"
