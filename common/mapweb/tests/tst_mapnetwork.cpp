/*
 * Tests the network manager's helpers on fixed values and its caching, logging and freeing of
 * replies against a stub server on the local machine. The server tests fetch through a real
 * manager and compare what came back with the stub's request log, which shows what really went
 * over the network. The program has a second mode, chosen in main, in which it starts a stub and
 * waits; stubEndsWithItsTest runs the program that way as a child and kills it.
 */
#include "mapendpoints.h"
#include "networkaccessmanager.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QNetworkDiskCache>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include "descendants.h"
#include "mapstubprocess.h"

#include <csignal>
#include <cstdio>
#include <unistd.h>

// What a test needs from a reply, copied out because the manager frees the reply soon after it has
// finished.
struct Fetched
{
    QNetworkReply::NetworkError error = QNetworkReply::NoError;
    QByteArray body;
    bool fromCache = false;
};

// Makes one request and blocks until it has finished, up to 20 seconds, while the event loop keeps
// running.
static Fetched fetch(QNetworkAccessManager &manager, const QString &url)
{
    Fetched result;
    QNetworkReply *reply = manager.get(QNetworkRequest(QUrl(url)));
    // The body is read inside the signal, as the reply may be gone once the event loop has run on.
    QObject::connect(reply, &QNetworkReply::finished, reply, [reply, &result] {
        result.error = reply->error();
        result.body = reply->readAll();
        result.fromCache = reply->attribute(QNetworkRequest::SourceIsFromCacheAttribute).toBool();
    });
    QSignalSpy done(reply, &QNetworkReply::finished);
    // A reply that has already finished does not emit again, and waiting for it would use up the
    // whole time limit.
    if (!reply->isFinished())
        done.wait(20000);
    return result;
}

// The disk cache spreads its files over subfolders, so the search has to go down into them.
static QStringList cacheFiles(const QString &dir)
{
    QStringList files;
    QDirIterator it(dir, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext())
        files << it.next();
    return files;
}

// Qt Test runs the slots in the order of declaration. A slot ending in _data supplies the rows for
// the test of the same name, which runs once per row.
class tst_MapNetwork : public QObject
{
    Q_OBJECT
private slots:
    void stubEndsWithItsTest();
    void normalizedTileAddress_data();
    void normalizedTileAddress();
    void cacheDirectory_data();
    void cacheDirectory();
    void cacheDirectoryThatCannotBeMade();
    void cacheSize_data();
    void cacheSize();
    void proxy_data();
    void proxy();
    void providerAddressesUnderTheTestServer();
    void onlineFillsTheCacheOfflineAnswersFromIt();
    void failedRepliesAreLogged();
    void repliesAreFreed();
};

void tst_MapNetwork::normalizedTileAddress_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<QString>("expected");
    // The 1 after the marker stays and the eight characters 23456789 become zeros; "&x=1" behind
    // them must not change.
    QTest::newRow("nine-digit version keeps its first digit")
        << "http://h/vt?lyrs=m@123456789&x=1" << "http://h/vt?lyrs=m@100000000&x=1";
    QTest::newRow("first occurrence only")
        << "http://h/vt?lyrs=m@987654321&a=?lyrs=m@55555555"
        << "http://h/vt?lyrs=m@900000000&a=?lyrs=m@55555555";
    QTest::newRow("case-sensitive marker") << "http://h/vt?LYRS=m@123456789" << "http://h/vt?LYRS=m@123456789";
    QTest::newRow("other layers untouched") << "http://h/vt?lyrs=s@123456789" << "http://h/vt?lyrs=s@123456789";
    // Just three characters follow the first one, so 1234 becomes 1000 and the address keeps its
    // length.
    QTest::newRow("short tail zeroed as far as it goes") << "http://h/vt?lyrs=m@1234" << "http://h/vt?lyrs=m@1000";
    QTest::newRow("nothing after the marker") << "http://h/vt?lyrs=m@" << "http://h/vt?lyrs=m@";
    QTest::newRow("no marker") << "http://h/page.html" << "http://h/page.html";
}

void tst_MapNetwork::normalizedTileAddress()
{
    QFETCH(QString, url);
    QFETCH(QString, expected);
    QCOMPARE(CNetworkAccessManager::normalizedUrlText(url), expected);
}

void tst_MapNetwork::cacheDirectory_data()
{
    QTest::addColumn<QString>("configured");
    QTest::addColumn<bool>("absolute");
    QTest::addColumn<bool>("existsBefore");
    QTest::newRow("default name beside the program") << "offlineStorage" << false << false;
    QTest::newRow("relative path with parents") << "maps/cache/tiles" << false << false;
    QTest::newRow("existing relative") << "offlineStorage" << false << true;
    // The text here is not absolute yet: the test puts the temporary folder in front of it.
    QTest::newRow("absolute used as it stands") << "abs/offline" << true << false;
    QTest::newRow("single character is relative") << "c" << false << false;
}

void tst_MapNetwork::cacheDirectory()
{
    QFETCH(QString, configured);
    QFETCH(bool, absolute);
    QFETCH(bool, existsBefore);
    QTemporaryDir root;
    const QString programDir = root.filePath(QStringLiteral("Modules"));
    QVERIFY(QDir().mkpath(programDir));
    const QString text = absolute ? root.filePath(configured) : configured;
    const QString expected = absolute ? text : programDir + QLatin1Char('/') + configured;
    // Making the folder beforehand leads to the "already exists" message instead of the "created"
    // one.
    if (existsBefore)
        QVERIFY(QDir().mkpath(expected));
    QStringList debug, errors;
    LogSink log{[&](const QString &s) { debug << s; }, [&](const QString &s) { errors << s; }};
    QCOMPARE(CNetworkAccessManager::prepareCacheDirectory(text, programDir, log), expected);
    QVERIFY(QFileInfo(expected).isDir());
    // value() gives an empty text for a missing entry, so a log that is too short fails the
    // comparison instead of reading past the list.
    QCOMPARE(debug.value(0), QStringLiteral("Cache directory: %1").arg(text));
    QCOMPARE(debug.value(1), existsBefore ? QStringLiteral("Cache directory already exists")
                                          : QStringLiteral("Cache directory has been created"));
    QVERIFY(errors.isEmpty());
}

void tst_MapNetwork::cacheDirectoryThatCannotBeMade()
{
    // A regular file in the way stops the folder for root too.
    QTemporaryDir root;
    QFile blocker(root.filePath(QStringLiteral("file")));
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    const QString dir = root.filePath(QStringLiteral("file/cache"));
    QStringList errors;
    LogSink log{{}, [&](const QString &s) { errors << s; }};
    // The path comes back even though the folder could not be made; the error line is the sole
    // sign of the failure.
    QCOMPARE(CNetworkAccessManager::prepareCacheDirectory(dir, root.path(), log), dir);
    QCOMPARE(errors, QStringList{QStringLiteral("Cannot create cache directory: %1").arg(dir)});
}

void tst_MapNetwork::cacheSize_data()
{
    QTest::addColumn<qint64>("megabytes");
    QTest::addColumn<qint64>("bytes");
    // 100 times 1048576 is 104857600.
    QTest::newRow("default") << qint64(100) << qint64(104857600);
    QTest::newRow("largest in 32 bits") << qint64(2047) << qint64(2146435072);
    // 2048 times 1048576 is 2147483648, one more than a signed 32-bit integer holds, so arithmetic
    // in int would fail this row.
    QTest::newRow("2048 no longer fits 32 bits") << qint64(2048) << qint64(2147483648LL);
    QTest::newRow("5000") << qint64(5000) << qint64(5242880000LL);
    QTest::newRow("zero") << qint64(0) << qint64(0);
    QTest::newRow("negative") << qint64(-5) << qint64(0);
}

void tst_MapNetwork::cacheSize()
{
    QFETCH(qint64, megabytes);
    QFETCH(qint64, bytes);
    QCOMPARE(CNetworkAccessManager::cacheBytes(megabytes), bytes);
    // Declared before the manager and so destroyed after it: the folder outlives the cache that
    // uses it.
    QTemporaryDir dir;
    CNetworkAccessManager manager;
    QNetworkDiskCache *cache = manager.installCache(dir.path(), megabytes);
    QCOMPARE(manager.cache(), cache);
    QCOMPARE(cache->maximumCacheSize(), bytes);
}

void tst_MapNetwork::proxy_data()
{
    QTest::addColumn<QString>("host");
    QTest::addColumn<int>("port");
    QTest::addColumn<bool>("set");
    QTest::newRow("host and port") << "proxy.example" << 3128 << true;
    QTest::newRow("port without host") << "" << 3128 << false;
    QTest::newRow("neither") << "" << 0 << false;
}

void tst_MapNetwork::proxy()
{
    QFETCH(QString, host);
    QFETCH(int, port);
    QFETCH(bool, set);
    QStringList debug;
    CNetworkAccessManager manager(nullptr, host, port, LogSink{[&](const QString &s) { debug << s; }, {}});
    QCOMPARE(manager.offlineMode, false);
    if (set) {
        QCOMPARE(manager.proxy().type(), QNetworkProxy::HttpProxy);
        QCOMPARE(manager.proxy().hostName(), host);
        QCOMPARE(int(manager.proxy().port()), port);
        QCOMPARE(debug, QStringList{QStringLiteral("Proxy has been set")});
    } else {
        // DefaultProxy is what a manager reports when no proxy has been set on it, so a port alone
        // must leave it untouched.
        QCOMPARE(manager.proxy().type(), QNetworkProxy::DefaultProxy);
        QVERIFY(debug.isEmpty());
    }
}

void tst_MapNetwork::providerAddressesUnderTheTestServer()
{
    // The variable is read once per process; this test sets it before any other use.
    qputenv(mapendpoints::kServerVariable, "http://127.0.0.1:9/");
    // The server address ends in a slash and the path begins with one, yet the result has single
    // slashes on both sides of the host. Nothing is fetched here, so no server has to listen on
    // that port.
    QCOMPARE(mapendpoints::providerUrlText(QStringLiteral("mt1.google.com"), QStringLiteral("/vt?lyrs=m@1&x=0")),
             QStringLiteral("http://127.0.0.1:9/mt1.google.com/vt?lyrs=m@1&x=0"));
    // Without a path the address ends in "/".
    QCOMPARE(mapendpoints::providerUrl(QStringLiteral("www.baidu.com")).toString(),
             QStringLiteral("http://127.0.0.1:9/www.baidu.com/"));
}

void tst_MapNetwork::onlineFillsTheCacheOfflineAnswersFromIt()
{
    QTemporaryDir dir;
    MapStubProcess stub;
    QVERIFY(stub.start(dir.filePath(QStringLiteral("stub.log"))));
    const QString cacheDir = dir.filePath(QStringLiteral("cache"));
    // The first two addresses differ in the version alone, and both versions begin with 3, so both
    // are requested as 300000000. The third has another x and is therefore a different tile.
    const QString tileA = stub.base() + QStringLiteral("/mt1.google.com/vt?lyrs=m@338000000&x=3&y=4&z=5");
    const QString tileB = stub.base() + QStringLiteral("/mt1.google.com/vt?lyrs=m@312345678&x=3&y=4&z=5");
    const QString other = stub.base() + QStringLiteral("/mt1.google.com/vt?lyrs=m@338000000&x=4&y=4&z=5");
    const QString home = stub.base() + QStringLiteral("/www.google.com/");

    // Kept outside the block so that the offline answers can be compared with them later.
    QByteArray tile, page;
    {
        // This manager and its cache object are gone at the end of the block, before the offline
        // manager opens the same folder.
        CNetworkAccessManager online;
        online.installCache(cacheDir, 100);
        const Fetched a = fetch(online, tileA);
        QCOMPARE(a.error, QNetworkReply::NoError);
        QVERIFY(a.body.startsWith("\x89PNG"));
        QVERIFY(!a.fromCache);
        tile = a.body;
        // Another version of the same tile is the same address: answered by the cache.
        const Fetched b = fetch(online, tileB);
        QCOMPARE(b.body, tile);
        QVERIFY(b.fromCache);
        page = fetch(online, home).body;
        QVERIFY(!page.isEmpty());
    }
    // Three fetches leave two lines: the second tile request did not reach the stub, and the first
    // arrived with its version already zeroed.
    QCOMPARE(stub.requests(),
             (QStringList{QStringLiteral("GET /mt1.google.com/vt?lyrs=m@300000000&x=3&y=4&z=5"),
                          QStringLiteral("GET /www.google.com/")}));
    QVERIFY(!cacheFiles(cacheDir).isEmpty());

    // With the server gone, the bodies fetched below can come from nowhere but the disk cache.
    stub.stop();
    QStringList debug;
    CNetworkAccessManager offline(nullptr, QString(), 0, LogSink{[&](const QString &s) { debug << s; }, {}});
    offline.offlineMode = true;
    offline.installCache(cacheDir, 100);
    QCOMPARE(fetch(offline, tileB).body, tile);
    QCOMPARE(fetch(offline, home).body, page);
    // Successful replies write no log line, so the list is still empty after two cache hits.
    QVERIFY(debug.isEmpty());
    // Not in the cache: fails without the network, and the failure is logged.
    const Fetched missing = fetch(offline, other);
    QVERIFY(missing.error != QNetworkReply::NoError);
    QCOMPARE(debug.size(), 1);
    QVERIFY2(debug.at(0).startsWith(QStringLiteral("From cache error=")) || debug.at(0).startsWith(QStringLiteral("From network error=")), qPrintable(debug.at(0)));
    // The log shows the address as it was requested, after the version had been zeroed, not as the
    // test passed it in.
    QVERIFY(debug.at(0).endsWith(QStringLiteral(" URL=") + CNetworkAccessManager::normalizedUrlText(other)));
    // The log file can still be read after the stub has stopped, and offline work has added
    // nothing to it.
    QCOMPARE(stub.requests().size(), 2);
}

void tst_MapNetwork::failedRepliesAreLogged()
{
    QTemporaryDir dir;
    MapStubProcess stub;
    QVERIFY(stub.start(dir.filePath(QStringLiteral("stub.log"))));
    QStringList debug;
    CNetworkAccessManager manager(nullptr, QString(), 0, LogSink{[&](const QString &s) { debug << s; }, {}});
    manager.installCache(dir.filePath(QStringLiteral("cache")), 10);
    const QString missing = stub.base() + QStringLiteral("/www.google.com/no/such/page");
    // The stub answers this path with a 404, which Qt reports as ContentNotFoundError.
    QCOMPARE(fetch(manager, missing).error, QNetworkReply::ContentNotFoundError);
    // The whole list is compared, so a second line for the same failure would fail the test too.
    QCOMPARE(debug, QStringList{QStringLiteral("From network error=%1 URL=%2")
                                    .arg(int(QNetworkReply::ContentNotFoundError))
                                    .arg(missing)});
}

void tst_MapNetwork::repliesAreFreed()
{
    QTemporaryDir dir;
    MapStubProcess stub;
    QVERIFY(stub.start(dir.filePath(QStringLiteral("stub.log"))));
    CNetworkAccessManager manager;
    manager.installCache(dir.filePath(QStringLiteral("cache")), 100);
    // The placeholder takes six digits, which together with 338 make a nine-digit version such as
    // 338000042.
    const QString tile = stub.base() + QStringLiteral("/mt1.google.com/vt?lyrs=m@338%1&x=1&y=2&z=3");
    // The first fetch fills the cache. If the batches started without it, many requests would be
    // under way before there was a stored copy to answer them.
    QCOMPARE(fetch(manager, tile.arg(999999)).error, QNetworkReply::NoError);
    constexpr int total = 10000;
    constexpr int batch = 250;
    int finished = 0;
    const auto counter = connect(&manager, &QNetworkAccessManager::finished, this, [&finished] { ++finished; });
    // 40 batches of 250 make the 10000 requests. Waiting after each batch keeps the number of
    // unfinished replies at 250 or less and lets the event loop run.
    for (int sent = 0; sent < total; sent += batch) {
        for (int i = 0; i < batch; ++i)
            manager.get(QNetworkRequest(QUrl(tile.arg(sent + i, 6, 10, QLatin1Char('0')))));
        QTRY_COMPARE_WITH_TIMEOUT(finished, sent + batch, 60000);
    }
    // The counter refers to a local variable, so it is cut off before that variable goes.
    disconnect(counter);
    // Carries out the deletions that replyFinished has put off. Replies are children of their
    // manager, so one that was not freed would still be found below.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QTRY_COMPARE(manager.findChildren<QNetworkReply *>().size(), 0);
    // Every version of the tile is one address: the stand-in saw a single request.
    QCOMPARE(stub.requests().size(), 1);
}

// A test that ends without its cleanup (killed at its time limit, crashed) leaves no map stub
// serving on: here a test program that started one is killed outright.
void tst_MapNetwork::stubEndsWithItsTest()
{
    QTemporaryDir dir;
    QProcess test;
    endWithTest(test);
    // Starts this same program in its holding mode, with the stub's log in the temporary folder.
    test.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--hold-stub"), dir.filePath(QStringLiteral("stub.log"))});
    QVERIFY(test.waitForStarted(60000));
    // Also stops waiting when the child has ended, so a failed start does not use up the full
    // minute. canReadLine asks for a complete line, so the number cannot be cut short.
    QTRY_VERIFY_WITH_TIMEOUT(test.canReadLine() || test.state() != QProcess::Running, 60000);
    // A child that printed nothing gives 0 here, which the check below reports as no stub started.
    const pid_t stubPid = pid_t(test.readLine().trimmed().toInt());
    TestProcess stub;
    // The stub's details are taken while it is known to run, as the check after the kill needs
    // them.
    QVERIFY2(stubPid > 0 && readTestProcess(stubPid, stub), "the test program started no stub");
    // SIGKILL cannot be caught, so the child runs no destructor and its own stop() cannot be what
    // ends the stub.
    QVERIFY(::kill(pid_t(test.processId()), SIGKILL) == 0);
    QVERIFY(test.waitForFinished(60000));
    // The stub may take a moment to go after its parent, hence the repeated check.
    QTRY_VERIFY2_WITH_TIMEOUT(stillRunning({stub}).isEmpty(), "the stub serves on after its test was killed", 60000);
}

int main(int argc, char **argv)
{
    // Built before either mode starts, since QProcess and the network classes rely on the
    // application object.
    QCoreApplication app(argc, argv);
    // The test program of stubEndsWithItsTest: starts a stub, says its process, and waits to be killed.
    if (argc == 3 && qstrcmp(argv[1], "--hold-stub") == 0) {
        MapStubProcess stub;
        if (!stub.start(QString::fromLocal8Bit(argv[2])))
            return 1;
        std::printf("%lld\n", static_cast<long long>(stub.process.processId()));
        // Output to a pipe is held in a buffer, and this process does not exit by itself, so
        // without the flush the waiting test would not see the line.
        std::fflush(stdout);
        // pause returns after a handled signal, so it is called again and again to keep the stub
        // object alive until the kill.
        for (;;)
            ::pause();
    }
    tst_MapNetwork test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}
#include "tst_mapnetwork.moc"
