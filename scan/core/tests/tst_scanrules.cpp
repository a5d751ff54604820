// The acquisition program's start-up rules that stand alone: the command line, "AccLevels",
// the file counter, debug gating, the battery level, time ranges and the shown channel.
#include "scanapplication.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

// Table-driven checks that call the rules as free-standing functions: ScanCommandLine::parse and
// functions of CApplication, without building a CApplication object. Each method ending in _data
// fills a table, and Qt Test runs the method of the same name without that ending once per row.
// Where a rule logs, the test passes callbacks that collect the lines, so the wording and order of
// the log are checked along with the result. Rows share no state; the file counter test works on
// disk, in a temporary folder made anew for each row.
class TestScanRules : public QObject
{
    Q_OBJECT

private slots:
    void commandLine_data();
    void commandLine();
    void accLevels_data();
    void accLevels();
    void fileCounter_data();
    void fileCounter();
    void baseName_data();
    void baseName();
    void debugGating_data();
    void debugGating();
    void batteryLevel_data();
    void batteryLevel();
    void timeRange_data();
    void timeRange();
    void viewMode_data();
    void viewMode();
    void channelsCount_data();
    void channelsCount();
};

// Each row passes a whole argument list with the program path first, as a process receives it. A
// field that ends at its default is left out of "expected", so an empty text means that no field
// the test looks at was changed.
void TestScanRules::commandLine_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("expected");  // the fields that differ from the defaults
    QTest::addColumn<QStringList>("lines"); // D: debug, E: error

    const QString prog = QStringLiteral("/suite/Modules/VX_Scan");
    QTest::newRow("nothing") << QStringList{prog} << "" << QStringList{};
    // The leading space is accepted here, while the same space before -s in the next row makes
    // that option go unrecognised. The two options are matched by different rules.
    QTest::newRow("ti trimmed") << QStringList{prog, " -ti"} << "ti" << QStringList{};
    QTest::newRow("s untrimmed only") << QStringList{prog, " -s"} << "" << QStringList{};
    QTest::newRow("s") << QStringList{prog, "-s"} << "sim" << QStringList{};
    // The trailing space after -zur3 is tolerated. The arguments -btp, -gm and -noRS485 change
    // none of the compared fields and log nothing, and -gpsonbu is the one flag here that reports
    // itself.
    QTest::newRow("flags") << QStringList{prog, "-gpsonbu", "-zur3 ", "-btp", "-gm", "-noRS485"} << "gps zur3"
                           << QStringList{"D:GPS on BU flag detected"};
    QTest::newRow("BTP port") << QStringList{prog, "-BTPport=ttyUSB1"} << "port=ttyUSB1"
                              << QStringList{"D:BTP port name from command line: ttyUSB1"};
    // A repeated option is applied each time, so the later empty value replaces COM3 and both
    // values are logged in order.
    QTest::newRow("BTP port empty") << QStringList{prog, "-BTPport=COM3", "-BTPport="} << ""
                                    << QStringList{"D:BTP port name from command line: COM3", "D:BTP port name from command line: "};
    // A second = makes the argument malformed. It is refused as a whole, with no port taken from
    // the part before it, and the error quotes the full argument.
    QTest::newRow("BTP port holding =") << QStringList{prog, "-BTPport=a=b"} << ""
                                        << QStringList{"E:Incorrect BTP port in command line -BTPport=a=b"};
    // Option names are case sensitive: this spelling is ignored without even an error line.
    QTest::newRow("BTP port other case") << QStringList{prog, "-btpport=COM4"} << "" << QStringList{};
    // The mask is read as hexadecimal without a prefix, so 1F is 31, and it is logged in lower
    // case.
    QTest::newRow("dp hex") << QStringList{prog, "-dp=1F"} << "mask=1f"
                            << QStringList{"D:ZUR-3 disp sensor mask from command line: 1f"};
    // A value that fails to convert still takes effect as 0, so the earlier mask 4 is lost. The
    // debug line with 0 comes before the error line, which shows that the value is stored and
    // reported before the failure is.
    QTest::newRow("dp not hex") << QStringList{prog, "-dp=4", "-dp=xyz"} << ""
                                << QStringList{"D:ZUR-3 disp sensor mask from command line: 4",
                                               "D:ZUR-3 disp sensor mask from command line: 0",
                                               "E:Incorrect ZUR-3 disp sensor mask in command line -dp=xyz"};
    // Here the shape of the argument is wrong, not its number, so it is refused before conversion
    // and no debug line appears.
    QTest::newRow("dp two =") << QStringList{prog, "-dp=4=5"} << ""
                              << QStringList{"E:Incorrect ZUR-3 disp sensor mask in command line -dp=4=5"};
    // Latitude, longitude and course, separated by semicolons; all three must be present and
    // numeric for the start point to count as given.
    QTest::newRow("nt") << QStringList{prog, "-nt=55.75;37.5;90"} << "nt=55.75/37.5/90"
                        << QStringList{"D:NT from command line 55.75 37.5 90"};
    QTest::newRow("nt two numbers") << QStringList{prog, "-nt=55.75;37.5"} << ""
                                    << QStringList{"E:Incorrect NT in command line -nt=55.75;37.5"};
    QTest::newRow("nt not numbers") << QStringList{prog, "-nt=a;b;c"} << ""
                                    << QStringList{"E:Incorrect NT in command line -nt=a;b;c"};
    QTest::newRow("channels 2") << QStringList{prog, "-channels=2"} << "channels=2"
                                << QStringList{"D:Channels from command line 2"};
    // Only 1 and 2 are accepted. Unlike the mask above, a refused value leaves the earlier good
    // one in place, so channels stays 1 through three errors. An explicit 0 is an error too,
    // although 0 is what the field holds when the option is absent.
    QTest::newRow("channels bad") << QStringList{prog, "-channels=1", "-channels=3", "-channels=0", "-channels=x"}
                                  << "channels=1"
                                  << QStringList{"D:Channels from command line 1", "E:Incorrect channels in command line -channels=3",
                                                 "E:Incorrect channels in command line -channels=0",
                                                 "E:Incorrect channels in command line -channels=x"};
    // The accepted range is 0 to 2; the values just outside it, 3 and -1, are reported and leave
    // the earlier 2 standing.
    QTest::newRow("mapmode") << QStringList{prog, "-mapmode=2", "-mapmode=3", "-mapmode=-1"} << "map=2"
                             << QStringList{"D:Map mode from command line 2", "E:Incorrect map mode in command line -mapmode=3",
                                            "E:Incorrect map mode in command line -mapmode=-1"};
    // Map mode 0 is valid and logged, but it equals the default, so only the log line tells it
    // from an absent option.
    QTest::newRow("mapmode 0") << QStringList{prog, "-mapmode=0"} << ""
                               << QStringList{"D:Map mode from command line 0"};
}

// Rebuilds a short text from the parsed fields and compares it with the row, so one column can
// cover any mix of options.
void TestScanRules::commandLine()
{
    QFETCH(QStringList, args);
    QFETCH(QString, expected);
    QFETCH(QStringList, lines);
    QStringList logged;
    // Both callbacks append to the same list under different prefixes, so the order of debug lines
    // relative to error lines is checked as well.
    const ScanCommandLine c = ScanCommandLine::parse(
        args, 0, 0, [&](const QString &t) { logged << QStringLiteral("D:") + t; },
        [&](const QString &t) { logged << QStringLiteral("E:") + t; });
    // The fields are appended in a fixed order, whatever the order of the arguments. A new row
    // must list its expected fields in this order: ti, sim, gps, zur3, port, mask, nt, channels,
    // map.
    QStringList fields;
    if (c.tiPresent)
        fields << QStringLiteral("ti");
    if (c.simulator)
        fields << QStringLiteral("sim");
    if (c.gpsOnControlUnit)
        fields << QStringLiteral("gps");
    if (c.zur3)
        fields << QStringLiteral("zur3");
    if (!c.navPortName.isEmpty())
        fields << QStringLiteral("port=") + c.navPortName;
    if (c.odometerMask != 0)
        fields << QStringLiteral("mask=") + QString::number(c.odometerMask, 16);
    if (c.startPointGiven)
        fields << QStringLiteral("nt=%1/%2/%3").arg(c.latitude).arg(c.longitude).arg(c.course);
    if (c.channels != 0)
        fields << QStringLiteral("channels=%1").arg(c.channels);
    if (c.mapMode != 0)
        fields << QStringLiteral("map=%1").arg(c.mapMode);
    QCOMPARE(fields.join(QLatin1Char(' ')), expected);
    QCOMPARE(logged, lines);
}

// The text must hold five integers separated by colons; otherwise the result is an empty list, not
// a partial one. The two error texts tell a wrong number of parts from a part that is not a
// number.
void TestScanRules::accLevels_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QList<int>>("bounds");
    QTest::addColumn<QString>("line");
    QTest::newRow("five") << "10:20:30:40:50" << QList<int>{10, 20, 30, 40, 50} << "D:Acc level bounds loaded: 10-20-30-40-50";
    QTest::newRow("empty") << "" << QList<int>{} << "E:Incorrect acc level bounds: ";
    QTest::newRow("four") << "1:2:3:4" << QList<int>{} << "E:Incorrect acc level bounds: 1:2:3:4";
    // The trailing colon opens a sixth, empty part, so the five good numbers before it do not
    // help.
    QTest::newRow("six") << "1:2:3:4:5:" << QList<int>{} << "E:Incorrect acc level bounds: 1:2:3:4:5:";
    QTest::newRow("last not a number") << "1:2:3:4:x" << QList<int>{} << "E:Acc level bounds loading error: 1:2:3:4:x";
    // The gap between the colons still counts as a part. The text therefore has its five parts,
    // passes the count and fails on the conversion, hence the other message.
    QTest::newRow("empty part") << "1::3:4:5" << QList<int>{} << "E:Acc level bounds loading error: 1::3:4:5";
}

// Comparing with a list of one line also checks that a failure is reported once, not once per bad
// part.
void TestScanRules::accLevels()
{
    QFETCH(QString, text);
    QFETCH(QList<int>, bounds);
    QFETCH(QString, line);
    QStringList logged;
    const QList<int> got = CApplication::parseAccLevels(
        text, [&](const QString &t) { logged << QStringLiteral("D:") + t; },
        [&](const QString &t) { logged << QStringLiteral("E:") + t; });
    QCOMPARE(got, bounds);
    QCOMPARE(logged, QStringList{line});
}

// The counter is the number to use next, one above the deciding folder and moved further while the
// name is already taken.
void TestScanRules::fileCounter_data()
{
    QTest::addColumn<QStringList>("folders");
    QTest::addColumn<QStringList>("files");
    QTest::addColumn<int>("counter");
    QTest::newRow("none") << QStringList{} << QStringList{} << 1;
    // With zero padding, text order and number order agree: 009 sorts before 010, and 10 + 1 gives
    // 11.
    QTest::newRow("9 and 10") << QStringList{"P000_009", "P000_010"} << QStringList{} << 11;
    QTest::newRow("9, 10 and 11") << QStringList{"P000_009", "P000_010", "P000_011"} << QStringList{} << 12;
    // Plain text order: _9 sorts after _10, so the last one decides.
    QTest::newRow("text order") << QStringList{"P000_10", "P000_9"} << QStringList{} << 10;
    // P000_x sorts last but carries no number, so P000_004 decides and the result is 4 + 1 = 5.
    QTest::newRow("last not a number") << QStringList{"P000_004", "P000_x"} << QStringList{} << 5;
    // The folder leads to 5, but plain files already hold 005 and 006, so the counter moves on to
    // 7.
    QTest::newRow("taken by a file") << QStringList{"P000_004"} << QStringList{"P000_005", "P000_006"} << 7;
    QTest::newRow("other prefix") << QStringList{"P001_020"} << QStringList{} << 1;
    // Files do not set the starting point, which is 1 without folders; they only block names. 001
    // is taken, so 2 is next.
    QTest::newRow("files only match") << QStringList{} << QStringList{"P000_001"} << 2;
}

// QTemporaryDir gives each row an empty folder and deletes it when it goes out of scope, so names
// from one row cannot raise the counter of another.
void TestScanRules::fileCounter()
{
    QFETCH(QStringList, folders);
    QFETCH(QStringList, files);
    QFETCH(int, counter);
    QTemporaryDir dir;
    for (const QString &f : folders)
        QVERIFY(QDir(dir.path()).mkdir(f));
    for (const QString &f : files) {
        // Opening for writing creates the file; it stays empty because only its name matters here.
        QFile file(dir.filePath(f));
        QVERIFY(file.open(QIODevice::WriteOnly));
    }
    QCOMPARE(CApplication::fileCounterFor(dir.path(), QStringLiteral("P000")), counter);
}

// The number is padded to at least three digits, and a longer one such as 1234 is written in full,
// not cut.
void TestScanRules::baseName_data()
{
    QTest::addColumn<int>("counter");
    QTest::addColumn<QString>("name");
    QTest::newRow("7") << 7 << "P000_007";
    QTest::newRow("11") << 11 << "P000_011";
    QTest::newRow("1234") << 1234 << "P000_1234";
}

void TestScanRules::baseName()
{
    QFETCH(int, counter);
    QFETCH(QString, name);
    QCOMPARE(CApplication::prefixedBaseName(QStringLiteral("P000"), counter), name);
}

// The mask is a set of bits that a module's number is tested against, while the log switch
// overrides everything else.
void TestScanRules::debugGating_data()
{
    QTest::addColumn<bool>("debugLog");
    QTest::addColumn<int>("mask");
    QTest::addColumn<int>("module");
    QTest::addColumn<bool>("written");
    // Module 0 is written even with an empty mask, where a plain bit test would reject it. Only
    // the log switch silences it, as the next row shows.
    QTest::newRow("module 0, mask 0") << true << 0 << 0 << true;
    QTest::newRow("module 0, log off") << false << 65535 << 0 << false;
    QTest::newRow("64 in 65535") << true << 65535 << 64 << true;
    QTest::newRow("64 not in 1") << true << 1 << 64 << false;
    QTest::newRow("64 log off") << false << 65535 << 64 << false;
    // One common bit is enough: 6 is binary 110 and 2 is binary 010. The mask need not contain the
    // whole module number.
    QTest::newRow("6 shares 2") << true << 2 << 6 << true;
}

void TestScanRules::debugGating()
{
    QFETCH(bool, debugLog);
    QFETCH(int, mask);
    QFETCH(int, module);
    QFETCH(bool, written);
    QCOMPARE(CApplication::debugLineWanted(debugLog, mask, module), written);
}

void TestScanRules::batteryLevel_data()
{
    QTest::addColumn<int>("percent");
    QTest::addColumn<int>("level");
    // 255 stands for an unknown charge and is shown as the full level, not as an empty battery.
    QTest::newRow("unknown") << 255 << 5;
    QTest::newRow("100") << 100 << 5;
    // The rows from here to 16 sit on both sides of a boundary: 85 is the lowest percentage tried
    // that still gives level 5, and 17 still gives 1 where 16 gives 0.
    QTest::newRow("85") << 85 << 5;
    QTest::newRow("84") << 84 << 4;
    QTest::newRow("17") << 17 << 1;
    QTest::newRow("16") << 16 << 0;
    QTest::newRow("0") << 0 << 0;
}

void TestScanRules::batteryLevel()
{
    QFETCH(int, percent);
    QFETCH(int, level);
    QCOMPARE(CApplication::batteryLevel(percent), level);
}

void TestScanRules::timeRange_data()
{
    QTest::addColumn<int>("samples");
    QTest::addColumn<int>("range");
    // tall 25 ns, tall step 2: 50 ns per 256-sample block
    QTest::newRow("511") << 511 << 100;
    QTest::newRow("512") << 512 << 100;
    // A block that is only partly filled counts as a whole one. 512 samples fill two blocks, 2 x
    // 50 = 100 ns, and one sample more opens a third, 150 ns.
    QTest::newRow("513") << 513 << 150;
    QTest::newRow("256") << 256 << 50;
}

void TestScanRules::timeRange()
{
    QFETCH(int, samples);
    QFETCH(int, range);
    QCOMPARE(CApplication::timeRangeOf(25, 2, samples), range);
}

// The stored choice applies only with two channels; with one channel the result is 1, whatever was
// stored. The number of channels comes from the one in use or, when that is 0, from the setting.
void TestScanRules::viewMode_data()
{
    QTest::addColumn<int>("inUse");
    QTest::addColumn<int>("setting");
    QTest::addColumn<int>("stored");
    QTest::addColumn<int>("shown");
    // The channel count in use wins over the setting of 2, so the stored 3 cannot apply and
    // channel 1 is shown.
    QTest::newRow("one channel") << 1 << 2 << 3 << 1;
    // With neither count given, one channel is assumed, so the stored 2 gives way to 1.
    QTest::newRow("neither") << 0 << 0 << 2 << 1;
    QTest::newRow("setting 2") << 0 << 2 << 2 << 2;
    QTest::newRow("two, combined") << 2 << 0 << 3 << 3;
    // 0 is a valid stored mode with two channels and must not be mistaken for a missing value.
    QTest::newRow("two, both") << 2 << 1 << 0 << 0;
}

void TestScanRules::viewMode()
{
    QFETCH(int, inUse);
    QFETCH(int, setting);
    QFETCH(int, stored);
    QFETCH(int, shown);
    QCOMPARE(CApplication::effectiveViewMode(inUse, setting, stored), shown);
}

void TestScanRules::channelsCount_data()
{
    QTest::addColumn<int>("inUse");
    QTest::addColumn<int>("setting");
    QTest::addColumn<int>("count");
    QTest::newRow("neither") << 0 << 0 << 1;
    // A negative setting is treated like a missing one and gives 1, not -3.
    QTest::newRow("negative setting") << 0 << -3 << 1;
    QTest::newRow("setting") << 0 << 2 << 2;
    QTest::newRow("option over setting") << 1 << 2 << 1;
}

void TestScanRules::channelsCount()
{
    QFETCH(int, inUse);
    QFETCH(int, setting);
    QFETCH(int, count);
    // Never 0: the count divides and bounds loops.
    QCOMPARE(CApplication::effectiveChannelsCount(inUse, setting), count);
}

// Runs the tests on a QCoreApplication, so no display is needed. The moc output is included below
// because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TestScanRules)
#include "tst_scanrules.moc"
