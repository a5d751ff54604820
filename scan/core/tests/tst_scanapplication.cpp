// The acquisition program's application object, built once in a temporary copy of the suite
// tree with a fake board library, a fake power-supply folder and a recording fake `ip` first on
// PATH (no test touches the machine's network).
#include "scanapplication.h"

#include "abchannel.h"
#include "boardkeys.h"
#include "cp1251.h"
#include "testhelpers.h"
#include "fakesusicontrol.h"
#include "filetime.h"
#include "gainprofile.h"
#include "programtranslator.h"
#include "settingsfile.h"
#include "statustable.h"

#include <QDir>
#include <QFile>
#include <QNetworkInterface>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTranslator>
#include <QWidget>
#include <QtTest>

#include <arpa/inet.h>
#include <thread>
#include <netinet/in.h>
#include <sys/socket.h>

namespace {

// Runs the acquisition program's application object against a made-up machine and checks its log,
// state, signals and files. The main function at the end lays out the folder tree, the fakes and a
// loopback socket, then builds the application, since start-up already reads them all. The test
// slots share that one object, its status table and its growing log, so they compare counts before
// and after a step or put back what they changed. Their order matters: the start-up checks come
// first, and the port lookup comes last because it starts the polling thread.
QTemporaryDir *g_root = nullptr;
// Opened by main before the application exists and read without blocking in
// navigationPortLookup(). Since nothing is sent back, the radar initialisation cannot complete.
int g_radarSocket = -1;  // a silent radar unit on the loopback: it only receives
// Held in host byte order. The system picks the number, so parallel test runs do not fight over a
// fixed port.
quint16 g_radarPort = 0;
FakeSusiControl *g_fake = nullptr;

// Works only once main has set g_root, which points to a local of main and is valid until that
// returns.
QString rootPath(const QString &name)
{
    return g_root->filePath(name);
}

// Reads the whole log anew at each call and decodes it from code page 1251. It holds the lines of
// all earlier slots too, so a repeated message has to be counted before and after.
QString logText()
{
    return Cp1251::decode(readTestFile(rootPath(QStringLiteral("Modules/VX_Scan.log"))));
}

// Counts the wheel events that get as far as a widget; wheelEventsNeverReachAWidget() expects
// none.
class WheelCounter : public QWidget
{
public:
    int wheels = 0;

protected:
    void wheelEvent(QWheelEvent *) override { ++wheels; }
};

} // namespace

// Qt Test runs the slots in the order they are declared here. Moving one can break others:
// relays() needs the polling thread not to be running, and arpFlushPerAdapter() expects the flush
// calls of a single start.
class TestScanApplication : public QObject
{
    Q_OBJECT

private slots:
    void startUpLog();
    void startUpState();
    void arpFlushPerAdapter();
    void logSlotsAndGating();
    void powerStatus_data();
    void powerStatus();
    void tracesCount_data();
    void tracesCount();
    void gpsTrackFile();
    void gpsWriteFailure();
    void fileTimes();
    void relays();
    void liveTracesNeverPileUp();
    void accLevels_data();
    void accLevels();
    void wheelEventsNeverReachAWidget();
    void translators();
    void gainProfilesBesideTheProgram();
    void gainProfileTakenOverFromTheWorkingFolder();
    void testMoveStep();
    void backlightAndGpio();
    void sharedSnapshots();
    void navigationPortLookup();

private:
    CApplication *app() const { return scanApp(); }
};

void TestScanApplication::startUpLog()
{
    const QString log = logText();
    // The build date has the form of __DATE__, which pads a day below 10 with a blank; hence the
    // blank or digit before the second figure.
    static const QRegularExpression first(
        QStringLiteral("^\\d\\d\\.\\d\\d\\.\\d\\d \\d\\d:\\d\\d:\\d\\d\\.\\d\\d\\d VX_Scan\\.exe started \\(build [A-Z][a-z]{2} [ 0-9]\\d \\d{4}\\)\r\n"));
    QVERIFY2(first.match(log).hasMatch(), qPrintable(log.left(200)));
    // The earlier run's log and its rolled-over copy are gone.
    QVERIFY(!log.contains(QStringLiteral("an old line")));
    QVERIFY(!QFile::exists(rootPath(QStringLiteral("Modules/VX_Scan.log1"))));

    const QString dir = rootPath(QStringLiteral("Modules")) + QDir::separator();
    // Some pieces follow from what main prepared: no "AccLevels" key gives the empty bounds error,
    // the folder P000_010 gives the counter 11, and the fake board reports brightness 230.
    const QStringList inOrder = {
        QStringLiteral("VX.cfg\r\nDebugLog=Yes\r"),
        QStringLiteral("VX_Map.cfg\r\nCacheSize=50\r"),
        QStringLiteral("VX_LD.cfg\r\nTall1=3\r"),
        QStringLiteral("Set language: "),
        QStringLiteral("Set new translator for language "),
        QStringLiteral("ERROR: Incorrect acc level bounds: \r\n"),
        QStringLiteral("Channels from command line 2\r\n"),
        QStringLiteral("ZUR-3 disp sensor mask from command line: 4\r\n"),
        QStringLiteral("ARP "),
        QStringLiteral("File names start counter: 11\r\n"),
        QStringLiteral("Main thread ID: "),
        QStringLiteral("Gain profile is absent: %1VX_Scan.1.gp\r\n").arg(dir),
        QStringLiteral("Gain profile is absent: %1VX_Scan.2.gp\r\n").arg(dir),
        QStringLiteral("ERROR: Resource file has not been found\r\n"),
        QStringLiteral("ERROR: Resource main file has not been found\r\n"),
        QStringLiteral("Susi library has been initialized, brightness=230\r\n"),
        QStringLiteral("GPIO level is set to 0 for pin 0\r\n"),
    };
    // The search goes on behind the piece found last, so a text that occurs only earlier in the
    // log counts as out of order.
    qsizetype at = 0;
    for (const QString &piece : inOrder) {
        const qsizetype found = log.indexOf(piece, at);
        QVERIFY2(found >= 0, qPrintable(QStringLiteral("missing or out of order: %1\n%2").arg(piece, log)));
        at = found + piece.size();
    }
    // The language depends on the machine, so the check stops before the language part of the file
    // name.
    QVERIFY(log.contains(QStringLiteral("Translation file doesn't exists: %1VX_Scan_").arg(dir)));
    // The language went into the suite's settings at once.
    const QByteArray cfg = readTestFile(rootPath(QStringLiteral("VX.cfg")));
    // The key must stand at the start of a line, either after a line break or as the first bytes
    // of the file; a longer key that ends in "Language" does not pass.
    QVERIFY2(cfg.contains("\r\nLanguage=") || cfg.startsWith("Language="), cfg.constData());
    // Main set the pin to 1 beforehand, so a 0 here proves that start-up really wrote it.
    QCOMPARE(g_fake->pin(0), 0u);
}

void TestScanApplication::startUpState()
{
    QCOMPARE(app()->radarAddress(), QStringLiteral("127.0.0.1"));
    QCOMPARE(app()->radarPort(), int(g_radarPort));
    QCOMPARE(app()->channelsCount(), 2);
    QCOMPARE(app()->channelFlagWord(0), 0x104000);
    QCOMPARE(app()->channelFlagWord(1), 0x400);
    QVERIFY(app()->m_tiPresent.load());
    // Comes from the "-dp=4" argument.
    QCOMPARE(app()->m_odometerMask.load(), 4u);
    QCOMPARE(app()->unitCode(), 11);  // DispSensorTypeEx 7 with mask bit 0x4
    QVERIFY(app()->writeModeNonZero());
    QVERIFY(app()->writerMode1());
    // DataStorage already holds P000_009 and P000_010, so the next free number is 11. The base
    // name below pads it to three digits.
    QCOMPARE(app()->fileCounter(), 11);
    QCOMPARE(app()->prefixedBaseName(), QStringLiteral("P000_011"));
    QVERIFY(QFileInfo(rootPath(QStringLiteral("Modules/DataStorage"))).isDir());
    for (int n = 1; n <= 2; ++n) {
        CABChannel *c = app()->channel(n);
        QVERIFY(c);
        QCOMPARE(c->channelNumber(), n);
        QCOMPARE(c->samples(), 511);
        // Only "TallStep1" is in the settings, so channel 2 falls back to 1, while "PQAdd" and
        // "SamplesNum" reach both channels.
        QCOMPARE(c->tallStep(), n == 1 ? 3 : 1);
        QCOMPARE(c->pqAdd(), 4);
        QCOMPARE(app()->channelSamples(n), 511);
        QCOMPARE(app()->channelTimeRange(n), 0);  // no antenna parameters yet
        QCOMPARE(app()->channelAntennaName(n), QString());
    }
    // Channels are numbered from 1. A number outside 1 to 2 gives a null pointer, which callers
    // have to check; gain profiles, further down, are counted from 0.
    QVERIFY(!app()->channel(0));
    QVERIFY(!app()->channel(3));
    QCOMPARE(app()->palettePath(QStringLiteral("Gray.cs")), QStringLiteral("Palettes") + QDir::separator() + QStringLiteral("Gray.cs"));
    // The display windows' view of the program.
    DisplayHost *host = app();
    QCOMPARE(host->channelCount(), 2);
    QVERIFY(host->gainProfile(0) && host->gainProfile(1) && !host->gainProfile(2));
    QCOMPARE(host->programFolder(), rootPath(QStringLiteral("Modules")));
    QCOMPARE(host->dataFolder(), rootPath(QStringLiteral("Modules")) + QDir::separator() + QStringLiteral("DataStorage"));
}

void TestScanApplication::arpFlushPerAdapter()
{
    const QString log = logText();
    const QStringList calls = QString::fromLocal8Bit(readTestFile(rootPath(QStringLiteral("ip-calls.txt")))).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    // The adapters are listed again here and matched with the calls made at start-up, so the check
    // relies on the set not changing in between.
    const QList<QNetworkInterface> adapters = QNetworkInterface::allInterfaces();
    QVERIFY(!adapters.isEmpty());
    QCOMPARE(calls.size(), adapters.size());
    for (const QNetworkInterface &adapter : adapters) {
        // The fake joins its arguments with a bar, so "ip neigh flush dev eth0" is recorded as
        // "neigh|flush|dev|eth0".
        QVERIFY(calls.contains(QStringLiteral("neigh|flush|dev|") + adapter.name()));
        // The fake refuses "lo" as an unprivileged user would be refused.
        if (adapter.name() == QLatin1String("lo"))
            QVERIFY(log.contains(QStringLiteral("ERROR: ARP clearing error [lo] RTNETLINK answers: Operation not permitted\r\n")));
        else
            QVERIFY(log.contains(QStringLiteral("ARP has been cleared for adapter [%1]\r\n").arg(adapter.humanReadableName())));
    }
}

void TestScanApplication::logSlotsAndGating()
{
    // "DebugModulesMask" is 1 here: module 64 stays out, module 0 and module 1 go in.
    app()->writeDebugLog(QStringLiteral("hex dump line"), 64);
    app()->writeDebugLog(QStringLiteral("general line"));
    app()->writeDebugLog(QStringLiteral("module one line"), 1);
    app()->writeInfoLog(QStringLiteral("info line"));
    app()->writeErrorLog(QStringLiteral("bad thing"));
    const QString log = logText();
    // 64 and the mask 1 have no bit in common, so the line is dropped. Module 0 shares no bit
    // either, yet its lines are written.
    QVERIFY(!log.contains(QStringLiteral("hex dump line")));
    // The blank in front shows that something, the time stamp, precedes the text; the line end is
    // CR LF.
    QVERIFY(log.contains(QStringLiteral(" general line\r\n")));
    QVERIFY(log.contains(QStringLiteral(" module one line\r\n")));
    QVERIFY(log.contains(QStringLiteral(" info line\r\n")));
    QVERIFY(log.contains(QStringLiteral(" ERROR: bad thing\r\n")));
    QVERIFY(!app()->debugLogEnabled(64));
    QVERIFY(app()->debugLogEnabled(0));
}

void TestScanApplication::powerStatus_data()
{
    QTest::addColumn<QString>("capacity");  // empty: no battery
    QTest::addColumn<QString>("level");
    QTest::addColumn<QString>("percent");
    // The levels fit whole steps of 17 percent: 16 gives 0, 17 gives 1 and 100 gives 5. Without a
    // battery the percentage is 255 and the level is the full 5.
    QTest::newRow("16") << "16" << "0" << "16";
    QTest::newRow("17") << "17" << "1" << "17";
    QTest::newRow("100") << "100" << "5" << "100";
    QTest::newRow("unknown") << "" << "5" << "255";
}

void TestScanApplication::powerStatus()
{
    QFETCH(QString, capacity);
    QFETCH(QString, level);
    QFETCH(QString, percent);
    // The folder outlives a row, so the battery of the row before is removed first; otherwise the
    // "unknown" row would still find the 100 percent one.
    QDir(rootPath(QStringLiteral("power/BAT0"))).removeRecursively();
    if (!capacity.isEmpty()) {
        QVERIFY(writeTestFile(rootPath(QStringLiteral("power/BAT0/type")), "Battery\n"));
        QVERIFY(writeTestFile(rootPath(QStringLiteral("power/BAT0/capacity")), capacity.toLatin1() + '\n'));
    }
    // The timer's slot is called directly, which spares the test the wait for the timer.
    app()->powerTimerTimeout();
    CStatusTable &table = app()->statusTable();
    QCOMPARE(table.value(8), level);
    QCOMPARE(table.value(19), percent);
    // Mains power stays on in all rows, as main wrote 1 to AC/online, so this value must not
    // change with the battery.
    QCOMPARE(table.value(18), QStringLiteral("1"));
}

void TestScanApplication::tracesCount_data()
{
    QTest::addColumn<int>("from");
    QTest::addColumn<int>("to");
    QTest::addColumn<QList<int>>("emitted");
    // The count is announced only when it lands on a multiple of 50: 51 to 50 and 1 to 0 emit, 50
    // to 49 does not. The count may drop below zero, to -1, and that is not announced.
    QTest::newRow("51") << 51 << 50 << QList<int>{50};
    QTest::newRow("50") << 50 << 49 << QList<int>{};
    QTest::newRow("1") << 1 << 0 << QList<int>{0};
    QTest::newRow("0") << 0 << -1 << QList<int>{};
}

void TestScanApplication::tracesCount()
{
    QFETCH(int, from);
    QFETCH(int, to);
    QFETCH(QList<int>, emitted);
    // The spy is in place before the count is set, so the expected lists also show that
    // setTracesInFile() emits nothing itself.
    QSignalSpy spy(app(), &CApplication::setTracesCount);
    app()->setTracesInFile(from);
    app()->decrementTracesCount();
    QCOMPARE(app()->tracesCount(), to);
    QList<int> got;
    for (const QList<QVariant> &args : spy)
        got << args.first().toInt();
    QCOMPARE(got, emitted);
}

void TestScanApplication::gpsTrackFile()
{
    const QString path = rootPath(QStringLiteral("track.gps"));
    // With no file open the line is dropped without harm; the file read below must not contain it.
    app()->writeGpsLine(QStringLiteral("before any file"));
    QVERIFY(app()->openGpsFile(path));
    app()->writeGpsLine(QStringLiteral("1;55.75;37.5"));
    app()->writeGpsLine(QStringLiteral("2;55.76;37.6"));
    // Flushed line by line: a crash loses nothing written.
    QCOMPARE(readTestFile(path), QByteArray("1;55.75;37.5\r\n2;55.76;37.6\r\n"));
    const qsizetype before = logText().count(QStringLiteral("GPS file has been closed"));
    app()->closeGpsFile();
    // A second close is harmless and adds no second log line, hence the expected rise by one.
    app()->closeGpsFile();
    QCOMPARE(logText().count(QStringLiteral("GPS file has been closed")), before + 1);
    QVERIFY(!app()->gpsFileOpen());
    app()->writeGpsLine(QStringLiteral("after close"));
    QCOMPARE(readTestFile(path), QByteArray("1;55.75;37.5\r\n2;55.76;37.6\r\n"));
}

void TestScanApplication::gpsWriteFailure()
{
    // Every write to /dev/full fails with "no space left", for root too.
    QVERIFY(app()->openGpsFile(QStringLiteral("/dev/full")));
    QSignalSpy messages(app(), &CApplication::showErrorMessage);
    app()->writeGpsLine(QStringLiteral("3;1;2"));
    QCOMPARE(messages.size(), 1);
    // The user sees a short text, while the log also names the lost line and the system's reason.
    QCOMPARE(messages.first().first().toString(), QStringLiteral("GPS file writing error"));
    QVERIFY(logText().contains(QStringLiteral("ERROR: GPS file write error error 3;1;2: No space left on device\r\n")));
    // Once per file: the track takes no further line, and says so no more.
    app()->writeGpsLine(QStringLiteral("4;1;2"));
    QCOMPARE(messages.size(), 1);
    QVERIFY(!app()->gpsFileOpen());
}

void TestScanApplication::fileTimes()
{
    // Tick 0 is the start of the year 1601, at midnight and without a time zone shift.
    const QDateTime epoch = app()->fileTimeToDateTime(0);
    QVERIFY(epoch.isValid());
    QCOMPARE(epoch.date(), QDate(1601, 1, 1));
    QCOMPARE(epoch.time(), QTime(0, 0, 0, 0));
    // 2018-04-27 12:34:56.789 as clock fields: days since 1601 × 864e9 + ms × 1e4.
    const QDateTime t(QDate(2018, 4, 27), QTime(12, 34, 56, 789));
    quint64 ticks = 0;
    app()->dateTimeToFileTime(t, ticks);
    const quint64 days = quint64(QDate(1601, 1, 1).daysTo(QDate(2018, 4, 27)));
    // 12:34:56.789 is 45296789 ms, or 452967890000 ticks of 100 ns on top of the whole days. The
    // ULL factors keep the arithmetic in 64 bits; an int would overflow.
    QCOMPARE(ticks, days * 864000000000ULL + ((12 * 3600 + 34 * 60 + 56) * 1000ULL + 789) * 10000ULL);
    QCOMPARE(app()->fileTimeToDateTime(ticks), t);
}

void TestScanApplication::relays()
{
    // WriteMode 1: a channel's trace waits for the writer; the window sees it from the thread.
    QSignalSpy vis(app(), &CApplication::newVisData);
    QSignalSpy udp(app(), &CApplication::newUdpData);
    QSignalSpy ti(app(), &CApplication::newTIData);
    QSignalSpy errors(app(), &CApplication::showErrorMessage);
    const QByteArray trace1("trace of one"), trace2("trace of two");
    app()->newUdpDataSlot(trace1, 1);
    app()->newUdpDataSlot(trace2, 2);
    // The last traces are stored at once; the window gets its copies from the event loop.
    QCOMPARE(app()->lastTraceData(0), trace1);
    QCOMPARE(app()->lastTraceData(1), trace2);
    QCOMPARE(app()->lastTraceData(2), QByteArray());
    QTRY_COMPARE(vis.size(), 2);
    QCOMPARE(vis.at(0).at(0).toByteArray(), trace1);
    QCOMPARE(vis.at(1).at(0).toByteArray(), trace2);
    // In this write mode newUdpDataSlot() feeds newVisData only; newUdpData comes from the thread
    // variant called next.
    QCOMPARE(udp.size(), 0);
    app()->newUdpDataSlotThread(trace1, 1);
    app()->newTIDataSlotThread(QByteArray("ti"), 2);
    QTRY_COMPARE(udp.size(), 1);
    QCOMPARE(udp.first().at(1).toInt(), 1);
    QTRY_COMPARE(ti.size(), 1);
    app()->showErrorMessageSlot(QStringLiteral("No radar"));
    QCOMPARE(errors.size(), 1);

    // The stored view mode counts only with two channels.
    app()->setViewMode(3);
    QCOMPARE(app()->viewMode(), 3);
    QCOMPARE(app()->shownChannel(), 3);
    // Put back to 0 because later slots use the same application object.
    app()->setViewMode(0);
    // Without a polling thread the request has nowhere to go.
    app()->requestCommand35Resend();
}

void TestScanApplication::liveTracesNeverPileUp()
{
    // The polling thread hands far more traces to the window than it takes while the GUI thread
    // is busy: what waits for the window stays bounded, the oldest whole sets give way, and the
    // window gets the newest sets, each trace once.
    QList<QPair<QByteArray, int>> shown;
    // Serves as the connection's context: when it goes out of scope the connection ends, and the
    // lambda can no longer touch the local list.
    QObject receiver;
    connect(app(), &CApplication::newUdpData, &receiver,
            [&shown](const QByteArray &d, int channel) { shown.append({d, channel}); });
    // The feed's counters run on from earlier slots, so only their differences belong to this
    // test.
    const LiveFeed::Stats before = app()->liveFeed().stats();
    constexpr int sets = 20000;
    CApplication *application = app();
    std::thread polling([application] {
        for (int i = 0; i < sets; ++i)
            for (int channel = 1; channel <= 2; ++channel)
                application->emitTrace(QByteArray::number(i) + '/' + QByteArray::number(channel), channel);
    });
    // Joining blocks the GUI thread until all 40000 traces are pushed. Nothing can be taken
    // meanwhile, which forces the feed to drop.
    polling.join();
    QTRY_VERIFY(!shown.isEmpty());
    QTRY_COMPARE(app()->liveFeed().stats().queued, 0);
    // An empty queue does not yet mean that the window has seen the last batch, so pending events
    // are run before the final figures are read.
    QCoreApplication::processEvents();
    const LiveFeed::Stats after = app()->liveFeed().stats();
    QVERIFY(shown.size() <= LiveFeed::kCapacity);
    QVERIFY(after.highWater <= LiveFeed::kCapacity);
    QCOMPARE(after.pushed - before.pushed, quint64(2 * sets));
    // Each trace pushed was either taken or dropped; a difference would mean that one was lost or
    // counted twice.
    QCOMPARE(after.taken - before.taken + after.dropped - before.dropped, quint64(2 * sets));
    QCOMPARE(quint64(shown.size()), after.taken - before.taken);
    QCOMPARE(shown.size() % 2, 0);
    for (int k = 0; k < shown.size(); ++k) {
        // The list must alternate between channels 1 and 2, and the two entries of a pair must
        // carry the same set number. Dropping single traces instead of whole sets would break
        // this.
        QCOMPARE(shown.at(k).second, k % 2 + 1);
        QCOMPARE(shown.at(k).first.split('/').at(1).toInt(), shown.at(k).second);
        if (k % 2 == 1)
            QCOMPARE(shown.at(k).first.split('/').at(0), shown.at(k - 1).first.split('/').at(0));
    }
    QCOMPARE(shown.last().first, QByteArray::number(sets - 1) + "/2");
}

void TestScanApplication::accLevels_data()
{
    QTest::addColumn<QList<int>>("bounds");
    QTest::addColumn<QList<int>>("values");
    QTest::addColumn<QStringList>("ids"); // 34, 36, 38, 39, 40, 41
    const QList<int> b{10, 20, 30, 40, 50};
    // Status 34 is the number of bounds at or below the first value: 35 reaches 10, 20 and 30,
    // which gives 3. Ids 38 and 39 fit steps of 17, so 100 gives 5 and 16 gives 0.
    QTest::newRow("35") << b << QList<int>{35, 100, 16} << QStringList{"3", "35", "5", "0", "100", "16"};
    // A value equal to a bound counts as having reached it, so 50 gives 5.
    QTest::newRow("50") << b << QList<int>{50, 16, 100} << QStringList{"5", "50", "0", "5", "16", "100"};
    QTest::newRow("9") << b << QList<int>{9, 0, 0} << QStringList{"0", "9", "0", "0", "0", "0"};
    // A first value of 0 gives level -1, not 0, unlike the 9 in the row above, which merely lies
    // below the first bound.
    QTest::newRow("0") << b << QList<int>{0, 17, 34} << QStringList{"-1", "0", "1", "2", "17", "34"};
    // Without bounds the first value is not passed on either: id 36 is 0 although 35 came in. The
    // other two values are handled as usual.
    QTest::newRow("no bounds") << QList<int>{} << QList<int>{35, 100, 16} << QStringList{"-1", "0", "5", "0", "100", "16"};
}

void TestScanApplication::accLevels()
{
    QFETCH(QList<int>, bounds);
    QFETCH(QList<int>, values);
    QFETCH(QStringList, ids);
    CStatusTable table(CStatusTable::Program::Acquisition);
    // The bounds and the table are passed in, so the rows can be tried without touching the
    // application's own settings.
    CApplication::applyAccLevels(table, bounds, values[0], values[1], values[2]);
    QStringList got;
    for (int id : {34, 36, 38, 39, 40, 41})
        got << table.value(id);
    QCOMPARE(got, ids);

    // The application's own bounds are empty here ("AccLevels" is missing).
    app()->processAccLevels(values[0], values[1], values[2]);
    QCOMPARE(app()->statusTable().value(40), QString::number(values[1]));
    QCOMPARE(app()->statusTable().value(34), QStringLiteral("-1"));
}

void TestScanApplication::wheelEventsNeverReachAWidget()
{
    WheelCounter widget;
    widget.resize(100, 100);
    widget.show();
    QList<QPoint> deltas;
    // The event is only borrowed for the time of the signal, so the lambda copies the angle out
    // and does not keep the pointer.
    const QMetaObject::Connection c = connect(app(), &CApplication::mouseWheelSignal, this,
                                              [&](QWheelEvent *e) { deltas << e->angleDelta(); });
    QWheelEvent event(QPointF(10, 10), QPointF(10, 10), QPoint(), QPoint(0, 120), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    // sendEvent() delivers at once, so both results can be checked without running the event loop.
    QApplication::sendEvent(&widget, &event);
    QCOMPARE(widget.wheels, 0);
    disconnect(c);
    QCOMPARE(deltas, QList<QPoint>{QPoint(0, 120)});
}

void TestScanApplication::translators()
{
    const QString modules = rootPath(QStringLiteral("Modules")) + QDir::separator();
    QVERIFY(QFile::copy(QStringLiteral(FIXTURE_QM), modules + QStringLiteral("VX_Scan_ru.qm")));
    app()->loadTranslators(QStringLiteral("ru"));
    // Slot 0 holds the program's own translation and slot 1 that of Qt. They load independently: a
    // missing qt_ru.qm does not keep the first from being installed.
    QVERIFY(app()->translators()->translator(0));
    QVERIFY(!app()->translators()->translator(1));
    QString log = logText();
    QVERIFY(log.contains(QStringLiteral("Translation file has been loaded: %1VX_Scan_ru.qm\r\n").arg(modules)));
    QVERIFY(log.contains(QStringLiteral("Translation file doesn't exists: %1qt_ru.qm\r\n").arg(modules)));

    // Switching to English has to remove the Russian translator as well, or its texts would stay
    // on screen.
    app()->loadTranslators(QStringLiteral("en"));
    QVERIFY(!app()->translators()->translator(0));
    QVERIFY(!app()->translators()->translator(1));

    QVERIFY(QFile::remove(modules + QStringLiteral("VX_Scan_ru.qm")));
    const qsizetype before = logText().count(QStringLiteral("doesn't exists"));
    app()->loadTranslators(QStringLiteral("ru"));
    QVERIFY(!app()->translators()->translator(0));
    // Both files are missing now, so one call adds two lines.
    QCOMPARE(logText().count(QStringLiteral("doesn't exists")), before + 2);
}

void TestScanApplication::gainProfilesBesideTheProgram()
{
    // The files lie beside the program, whatever folder it was started from.
    const QString first = rootPath(QStringLiteral("Modules/VX_Scan.1.gp"));
    const QString second = rootPath(QStringLiteral("Modules/VX_Scan.2.gp"));
    app()->saveGainProfiles();
    QVERIFY(QFile::exists(first));
    QVERIFY(QFile::exists(second));
    QVERIFY(!QFile::exists(rootPath(QStringLiteral("work/VX_Scan.1.gp"))));
    QVERIFY(!QFile::exists(rootPath(QStringLiteral("work/VX_Scan.2.gp"))));
    QVERIFY(logText().contains(QStringLiteral("Gain profile saved: %1\r\n").arg(second)));

    QVERIFY(QFile::remove(second));
    // A folder in place of the file makes opening it fail for reading and writing, even for root,
    // whom file permissions would not stop.
    QVERIFY(QDir().mkdir(second));
    app()->loadGainProfiles();
    QString log = logText();
    QVERIFY(log.contains(QStringLiteral("Gain profile loaded: %1\r\n").arg(first)));
    QVERIFY(log.contains(QStringLiteral("ERROR: Gain profile loading error: %1\r\n").arg(second)));
    app()->saveGainProfiles();
    QVERIFY(logText().contains(QStringLiteral("ERROR: Gain profile saving error: %1\r\n").arg(second)));
    // Removed so that the next slot does not meet a folder where channel 2's profile belongs.
    QVERIFY(QDir(second).removeRecursively());
}

void TestScanApplication::gainProfileTakenOverFromTheWorkingFolder()
{
    // A profile an earlier version left in the working folder is adopted once, when none lies
    // beside the program, and saved there; the old file stays as it was and is read no more.
    const QString beside = rootPath(QStringLiteral("Modules/VX_Scan.1.gp"));
    const QString old = rootPath(QStringLiteral("work/VX_Scan.1.gp"));
    QFile::remove(beside);
    CGainProfile earlier;
    earlier.m_type = 1;
    earlier.m_slope = 17;
    QVERIFY(earlier.save(old));
    const QByteArray oldBytes = readTestFile(old);
    // Set to a value that differs from the file's 17, so that a load which did nothing would be
    // noticed.
    app()->gainProfile(0)->m_slope = 3;

    app()->loadGainProfiles();
    QCOMPARE(app()->gainProfile(0)->slope(), 17);
    // The adopted profile is saved with the same bytes, so taking it over changes nothing in it.
    QCOMPARE(readTestFile(beside), oldBytes);
    QCOMPARE(readTestFile(old), oldBytes);
    QVERIFY(logText().contains(QStringLiteral("Gain profile taken over from the working folder: %1 saved as %2\r\n").arg(old, beside)));

    // The next start reads the file beside the program, not the old one.
    earlier.m_slope = 40;
    QVERIFY(earlier.save(old));
    app()->loadGainProfiles();
    QCOMPARE(app()->gainProfile(0)->slope(), 17);
    // Counted over the whole log: the second load must not report another takeover.
    QCOMPARE(logText().count(QStringLiteral("taken over")), 1);
    QVERIFY(QFile::remove(old));
    app()->gainProfile(0)->reset();
}

void TestScanApplication::testMoveStep()
{
    const int start = app()->testMoveStep();
    app()->statusTable().setValue(24, QStringLiteral("0"));
    app()->stepTestMove();
    // Status 24 is the direction flag: 0 moves the step on by 20, and 1 moves it back by 20 to
    // where it started.
    QCOMPARE(app()->testMoveStep(), start + 20);
    app()->statusTable().setValue(24, QStringLiteral("1"));
    app()->stepTestMove();
    QCOMPARE(app()->testMoveStep(), start);
    // The step must not leave the direction marked as changed.
    QVERIFY(!app()->statusTable().isChanged(24));
}

void TestScanApplication::backlightAndGpio()
{
    QSignalSpy indicator(app(), &CApplication::susiIndicatorSignal);
    g_fake->configure(0, 230, 0);
    app()->brightnessUp();
    QCOMPARE(g_fake->brightness(), 255u);
    app()->brightnessUp();
    // Brightness stops at 255 on the way up and at 0 on the way down. The second call at the top
    // changes nothing but still signals, which makes three signals in all.
    QCOMPARE(g_fake->brightness(), 255u);
    QCOMPARE(app()->brightness(), 255);
    g_fake->configure(0, 40, 0);
    app()->brightnessDown();
    QCOMPARE(g_fake->brightness(), 0u);
    QCOMPARE(indicator.size(), 3);
    for (const QList<QVariant> &args : indicator)
        QCOMPARE(args.first().toInt(), 0);
    indicator.clear();

    g_fake->setPin(0, 0);
    app()->toggleGPIO(0);
    QCOMPARE(g_fake->pin(0), 1u);
    // Pin 0 is switched without an indicator, while pin 2 also raises the signal.
    QCOMPARE(indicator.size(), 0);
    g_fake->setPin(2, 0);
    app()->toggleGPIO(2);
    QCOMPARE(g_fake->pin(2), 1u);
    QCOMPARE(indicator.size(), 1);
    QCOMPARE(indicator.first().first().toInt(), 258);
    QVERIFY(logText().contains(QStringLiteral("GPIO level is set to 1 for pin 2\r\n")));
}

void TestScanApplication::sharedSnapshots()
{
    // "-nt=" gave the start point; a reader gets all three values of one update.
    const CApplication::StartPoint given = app()->startPoint();
    QVERIFY(given.known);
    QCOMPARE(given.latitude, 55.5);
    QCOMPARE(given.longitude, 37.25);
    QCOMPARE(given.course, 45.0);

    std::atomic<bool> stop{false};
    std::atomic<int> torn{0};
    QThread *reader = QThread::create([&] {
        while (!stop.load()) {
            const CApplication::StartPoint p = app()->startPoint();
            // The writer keeps the values at 1 : 2 : 3, so a latitude of 5 with a longitude of 8
            // would betray a mix of two updates. Whole numbers this small are exact in a double,
            // so a plain comparison will do.
            if (p.longitude != p.latitude * 2 || p.course != p.latitude * 3)
                ++torn;
            const CApplication::LayerValues v = app()->layerValues(1);
            if (v.down != v.up + 1)
                ++torn;
        }
    });
    // Has to happen before the reader starts: the start point from the command line, 55.5 and
    // 37.25, does not fit the ratio and would be counted as torn.
    app()->setStartPoint({1, 2, 3, true});
    app()->setLayerValues(1, {0, 1});
    reader->start();
    for (int i = 1; i < 20000; ++i) {
        app()->setStartPoint({double(i), double(2 * i), double(3 * i), true});
        app()->setLayerValues(1, {i, i + 1});
    }
    stop = true;
    reader->wait();
    delete reader;
    QCOMPARE(torn.load(), 0);
    app()->setStartPoint(given);
}

void TestScanApplication::navigationPortLookup()
{
    // No "-BTPport=": the port comes from "Ports.txt" in the suite's root folder.
    app()->startSoundServer();
    // "Ports.txt" lists 5 for RS232 and 6 for RS485; the navigation port takes the first.
    QCOMPARE(app()->navPortName(), QStringLiteral("COM5"));

    // The polling thread now runs and opens the initialisation with channel 1's command 11.
    QVERIFY(app()->pollingThread());
    QByteArray request(2048, '\0');
    ssize_t n = -1;
    // Polls for up to 400 x 50 ms = 20 s. qWait() keeps the event loop running, and MSG_DONTWAIT
    // returns at once when no datagram has come.
    for (int i = 0; i < 400 && n <= 0; ++i) {
        QTest::qWait(50);
        n = ::recv(g_radarSocket, request.data(), size_t(request.size()), MSG_DONTWAIT);
    }
    QVERIFY2(n > 0, qPrintable(logText().split(QStringLiteral("\r\n")).filter(QRegularExpression(QStringLiteral("UDP|oll|hread|ERROR|ommand"))).join(QLatin1Char('|'))));
    request.resize(n);
    // Guards the two reads below, of which the last is at index 22. The casts keep a byte above
    // 127 from turning negative where char is signed.
    QVERIFY(request.size() > 22);
    QCOMPARE(int(quint8(request[19])), 11);
    QCOMPARE(int(quint8(request[22])), 1);
    QTRY_VERIFY_WITH_TIMEOUT(app()->m_pollingStarted.load(), 10000);
    // The socket never answers, so polling has started but the radar must not count as
    // initialised.
    QVERIFY(!app()->m_radarInitialised.load());
}

// The order of the locals matters: they are destroyed in reverse, so the application goes before
// the fake board and the temporary folder it uses. A failed set-up returns 1 before any test runs.
int main(int argc, char **argv)
{
    QTemporaryDir root;
    if (!root.isValid())
        return 1;
    g_root = &root;
    FakeSusiControl fake{QStringLiteral(FAKE_SUSI_LIBRARY)};
    if (!fake.load())
        return 1;
    g_fake = &fake;
    fake.configure(0, 230, 0);
    // Start-up is expected to clear this pin, which only shows if it was set before.
    fake.setPin(0, 1);

    writeTestFile(rootPath(QStringLiteral("VX.cfg")),
              "DebugLog=Yes\r\nDebugModulesMask=1\r\nSamplesNum=511\r\nTallStep1=3\r\nPQAdd=4\r\nWriteMode=1\r\n"
              "DispSensorTypeEx=7\r\nUseFileNamePrefix=Yes\r\n");
    writeTestFile(rootPath(QStringLiteral("VX_Map.cfg")), "CacheSize=50\r\n");
    writeTestFile(rootPath(QStringLiteral("VX_LD.cfg")), "Tall1=3\r\n");
    writeTestFile(rootPath(QStringLiteral("Ports.txt")), "ports;RS232;bridge;5;RS485;bridge;6");
    writeTestFile(rootPath(QStringLiteral("Modules/VX_Scan.log")), "an old line\r\n");
    writeTestFile(rootPath(QStringLiteral("Modules/VX_Scan.log1")), "an older line\r\n");
    QDir().mkpath(rootPath(QStringLiteral("Modules/DataStorage/P000_009")));
    QDir().mkpath(rootPath(QStringLiteral("Modules/DataStorage/P000_010")));
    writeTestFile(rootPath(QStringLiteral("power/AC/type")), "Mains\n");
    writeTestFile(rootPath(QStringLiteral("power/AC/online")), "1\n");

    // A recording fake "ip": the arguments, one per field; "lo" is refused.
    const QString ip = rootPath(QStringLiteral("bin/ip"));
    // The subshell confines the changed IFS to the echo, and "$*" joins the arguments with its
    // first character. The fourth argument is the adapter name, as in "neigh flush dev lo".
    writeTestFile(ip, QByteArray("#!/bin/sh\n"
                             "(IFS='|'; echo \"$*\") >> \"") + QFile::encodeName(rootPath(QStringLiteral("ip-calls.txt"))) + "\"\n"
                             "if [ \"$4\" = lo ]; then echo 'RTNETLINK answers: Operation not permitted' >&2; exit 2; fi\n"
                             "exit 0\n");
    // Without the execute permission the PATH search would pass over the script and find the
    // machine's real command.
    QFile::setPermissions(ip, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    qputenv("PATH", QFile::encodeName(rootPath(QStringLiteral("bin"))) + ':' + qgetenv("PATH"));

    g_radarSocket = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in radar {};
    // The port is left at 0, so bind() picks a free one and getsockname() reports which.
    radar.sin_family = AF_INET;
    radar.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof radar;
    if (g_radarSocket < 0 || ::bind(g_radarSocket, reinterpret_cast<sockaddr *>(&radar), sizeof radar) != 0
        || ::getsockname(g_radarSocket, reinterpret_cast<sockaddr *>(&radar), &length) != 0)
        return 1;
    g_radarPort = ntohs(radar.sin_port);

    QDir().mkpath(rootPath(QStringLiteral("work")));
    // A working folder other than the program's own lets the gain profile tests tell the two
    // places apart.
    QDir::setCurrent(rootPath(QStringLiteral("work")));
    // Must be set before the application is built, as Qt chooses its platform plugin at that
    // moment; the tests then need no display.
    qputenv("QT_QPA_PLATFORM", "offscreen");

    // Qt keeps referring to argc and argv for as long as the application lives, so these buffers
    // are declared ahead of it.
    QByteArray program = argv[0];
    QByteArray s("-s"), channels("-channels=2"), ti(" -ti"), dp("-dp=4"), nt("-nt=55.5;37.25;45");
    int appArgc = 6;
    char *appArgv[] = {program.data(), s.data(), channels.data(), ti.data(), dp.data(), nt.data(), nullptr};
    CApplication app(appArgc, appArgv,
                     CApplication::Environment{rootPath(QStringLiteral("Modules")), QStringLiteral(FAKE_SUSI_LIBRARY),
                                               rootPath(QStringLiteral("power")), g_radarPort, 0});
    TestScanApplication tests;
    // The test runner gets the real command line, so its options do not mix with those made up for
    // the application.
    return QTest::qExec(&tests, argc, argv);
}

#include "tst_scanapplication.moc"
