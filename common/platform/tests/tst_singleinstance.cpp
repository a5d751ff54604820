/*
 * Checks that SingleInstance lets one holder at a time have a named lock in a folder. Rivals are a
 * second object in this process or a child program, which reports "acquired", holds the lock until
 * its input closes, and exits with 1 when refused. Each test uses its own temporary folder, so the
 * shared lock name causes no clash between tests. Probing, a killed holder, locks that cannot be
 * opened and the choice of the runtime folder are covered as well.
 */
#include "singleinstance.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <atomic>
#include <csignal>
#include <thread>

class TestSingleInstance : public QObject
{
    Q_OBJECT

private slots:
    void secondHolderIsRefused();
    void probeSeesHolderWithoutTakingIt();
    void probesNeverRefuseAStartingHolder();
    void killedHolderFreesTheLock();
    void unopenableLockIsAccessDenied_data();
    void unopenableLockIsAccessDenied();
    void runtimeFolder();

private:
    // A child that holds the lock in `folder` until its input closes.
    bool startHolder(QProcess &process, const QString &folder)
    {
        // INSTANCE_HOLDER is the path of the child program, set by the build.
        process.start(QStringLiteral(INSTANCE_HOLDER), {folder});
        if (!process.waitForStarted(5000))
            return false;
        // Waits for the child's report rather than for its start, since a started process need not
        // have the lock yet. A child that exits without a word ends the loop, and the result is
        // false.
        while (process.state() == QProcess::Running && !process.canReadLine())
            process.waitForReadyRead(100);
        return process.canReadLine() && process.readLine() == "acquired\n";
    }
    // Ends a holder by closing its input and returns its exit code, 0 after a normal run.
    static int finish(QProcess &process)
    {
        process.closeWriteChannel();
        process.waitForFinished(10000);
        return process.exitCode();
    }
};

void TestSingleInstance::secondHolderIsRefused()
{
    QTemporaryDir dir;
    // Open-file-description locks conflict even inside one process, which POSIX record locks
    // would not: a second object here stands for a second program.
    SingleInstance first(QStringLiteral("MirtaModuleStarted"), dir.path());
    QCOMPARE(first.acquire(), SingleInstance::Result::Acquired);
    SingleInstance second(QStringLiteral("MirtaModuleStarted"), dir.path());
    QCOMPARE(second.acquire(), SingleInstance::Result::HeldElsewhere);
    QVERIFY(!second.isAcquired());

    QProcess child;
    // The first object is still in scope, so the refusal now crosses a process boundary.
    child.start(QStringLiteral(INSTANCE_HOLDER), {dir.path()});
    QVERIFY(child.waitForFinished(10000));
    QCOMPARE(child.exitCode(), 1);
}

void TestSingleInstance::probeSeesHolderWithoutTakingIt()
{
    QTemporaryDir dir;
    // No lock file exists yet in the fresh folder; that counts as not held.
    QVERIFY(!SingleInstance::isHeld(QStringLiteral("MirtaModuleStarted"), dir.path()));
    {
        // The inner block limits the holder's life: its destructor must free the lock before the
        // probe that follows the block.
        SingleInstance holder(QStringLiteral("MirtaModuleStarted"), dir.path());
        QCOMPARE(holder.acquire(), SingleInstance::Result::Acquired);
        // Each probe opens and closes the file in this very process; with record locks the
        // close would drop the holder's lock.
        for (int i = 0; i < 5; ++i)
            QVERIFY(SingleInstance::isHeld(QStringLiteral("MirtaModuleStarted"), dir.path()));
        QProcess child;
        child.start(QStringLiteral(INSTANCE_HOLDER), {dir.path()});
        QVERIFY(child.waitForFinished(10000));
        // The child is still refused after five probes, so the holder really kept its lock and
        // does not merely claim it.
        QCOMPARE(child.exitCode(), 1);
    }
    QVERIFY(!SingleInstance::isHeld(QStringLiteral("MirtaModuleStarted"), dir.path()));

    QProcess holder;
    QVERIFY(startHolder(holder, dir.path()));
    QVERIFY(SingleInstance::isHeld(QStringLiteral("MirtaModuleStarted"), dir.path()));
    QCOMPARE(finish(holder), 0);
    QVERIFY(!SingleInstance::isHeld(QStringLiteral("MirtaModuleStarted"), dir.path()));
}

// A probe that took the lock even for a moment could make a starting holder fail. One thread
// probes without pause while twenty children start and finish one after another.
void TestSingleInstance::probesNeverRefuseAStartingHolder()
{
    QTemporaryDir dir;
    std::atomic<bool> stop{false};
    std::atomic<int> probes{0};
    const QString folder = dir.path();
    std::thread prober([&] {
        while (!stop.load()) {
            SingleInstance::isHeld(QStringLiteral("MirtaModuleStarted"), folder);
            ++probes;
        }
    });
    // The outcome is kept in a flag because a failing QVERIFY returns at once, and destroying a
    // thread that has not been joined terminates the program. The checks therefore come after the
    // join.
    bool allStarted = true;
    for (int i = 0; i < 20 && allStarted; ++i) {
        QProcess holder;
        allStarted = startHolder(holder, folder) && finish(holder) == 0;
    }
    stop = true;
    prober.join();
    QVERIFY(allStarted);
    // Without a single probe the run would have proved nothing.
    QVERIFY(probes.load() > 0);
}

// SIGKILL gives the holder no chance to clean up, so the release must come from the kernel closing
// its files. The lock is known to be taken before the signal, because startHolder waits for the
// report.
void TestSingleInstance::killedHolderFreesTheLock()
{
    QTemporaryDir dir;
    QProcess holder;
    QVERIFY(startHolder(holder, dir.path()));
    ::kill(pid_t(holder.processId()), SIGKILL);
    QVERIFY(holder.waitForFinished(10000));
    QCOMPARE(holder.exitStatus(), QProcess::CrashExit);

    QProcess next;
    QVERIFY(startHolder(next, dir.path()));
    QCOMPARE(finish(next), 0);
}

void TestSingleInstance::unopenableLockIsAccessDenied_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("folder is a file") << QStringLiteral("file");
    QTest::newRow("lock is a symbolic link") << QStringLiteral("link");
}

void TestSingleInstance::unopenableLockIsAccessDenied()
{
    QFETCH(QString, kind);
    QTemporaryDir dir;
    QString folder = dir.path();
    if (kind == QLatin1String("file")) {
        // With a plain file in place of the folder, no lock file can be opened beneath it.
        folder = dir.filePath(QStringLiteral("plain"));
        QFile f(folder);
        QVERIFY(f.open(QIODevice::WriteOnly));
    } else {
        // The link points to a file that does not exist. Following it while creating the lock
        // would make that file, so the last check of this test looks for it.
        QVERIFY(QFile::link(dir.filePath(QStringLiteral("elsewhere")),
                            SingleInstance::lockPath(QStringLiteral("MirtaModuleStarted"), folder)));
    }
    SingleInstance instance(QStringLiteral("MirtaModuleStarted"), folder);
    QCOMPARE(instance.acquire(), SingleInstance::Result::AccessDenied);
    QVERIFY(!instance.errorText().isEmpty());
    QVERIFY(!QFile::exists(dir.filePath(QStringLiteral("elsewhere"))));
}

void TestSingleInstance::runtimeFolder()
{
    QTemporaryDir dir;
    // A null array stands for an unset variable, which the end of the test restores by unsetting
    // rather than by storing an empty value.
    const QByteArray saved = qgetenv("XDG_RUNTIME_DIR");
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(dir.path()));
    QCOMPARE(SingleInstance::runtimeFolder(), dir.path());
    // A variable naming a missing folder must not be taken at its word; another folder that exists
    // is expected.
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(dir.filePath(QStringLiteral("missing"))));
    const QString fallback = SingleInstance::runtimeFolder();
    QVERIFY(!fallback.isEmpty());
    QVERIFY(QFileInfo(fallback).isDir());
    QVERIFY(fallback != dir.path());
    if (saved.isNull())
        qunsetenv("XDG_RUNTIME_DIR");
    else
        qputenv("XDG_RUNTIME_DIR", saved);
}

QTEST_GUILESS_MAIN(TestSingleInstance)
#include "tst_singleinstance.moc"
