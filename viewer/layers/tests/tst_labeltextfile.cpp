// Label text files: export, the two-pass import and their round trip, hostile input, failed writes.

#include "cp1251.h"
#include "labelgeometry.h"
#include "labelstore.h"
#include "labeltextfile.h"
#include "limitedchild.h"
#include "synthetichost.h"

#include <QTemporaryDir>
#include <QtTest>

using namespace LabelTextFile;

namespace {

// 100 samples over 5 m (100 ns at permittivity 9, shift 0): 0.05 m a sample; 50 mm between traces.
void shape(SyntheticHost &host)
{
    // Spacing is in millimetres while distances in the files are in metres, so trace 10 lies at 10
    // * 50 / 1000 = 0.500 m and a distance of 1.0 m is trace 20.
    host.step = 50.0;
    host.eps = 9.0f;
    // A range of 100 ns at permittivity 9 gives about 0.1 m/ns there and back, hence 5 m. Tests
    // that need other ranges or shifts set them after calling shape(), because it overwrites both
    // channels.
    host.tall[0] = 100;
    host.tall[1] = 100;
    host.shift[0] = 0;
    host.shift[1] = 0;
}

// Flattens a store into trace/yPos/text strings in the order of ids(), so a whole store compares
// with one QCOMPARE and a mismatch prints readably. The text goes in last, so a percent sign
// inside it can't be taken for a placeholder.
QStringList labelsOf(const LabelStore &store)
{
    QStringList out;
    for (int id : store.ids())
        out << QStringLiteral("%1/%2/%3").arg(store.labelTrace(id)).arg(store.labelYPos(id)).arg(store.labelText(id));
    return out;
}

} // namespace

// Qt Test runs the private slots as tests, and a slot named like a test plus _data supplies its
// rows, so the two names must stay in step. The tests share no members: each builds its own
// SyntheticHost and LabelStore, which lets them run alone or in a different order.
class TestLabelTextFile : public QObject
{
    Q_OBJECT

private slots:
    void exactBytes();
    void roundTrip_data();
    void roundTrip();
    void roundTripKeepsChannelAndSample_data();
    void roundTripKeepsChannelAndSample();
    void import_data();
    void import();
    void importKeepsEveryDepthInside_data();
    void importKeepsEveryDepthInside();
    void importedLabelsAreRedWithTheTabsType();
    void importSkipsWhatTheStoreFinds_data();
    void importSkipsWhatTheStoreFinds();
    void stepNeeded();
    void encodings_data();
    void encodings();
    void ownExportReadsBackAsWritten_data();
    void ownExportReadsBackAsWritten();
    void hostileFiles_data();
    void hostileFiles();
    void fullIdsAndTraceZero();
    void exportFailures();
    void failedWriteIsReported();
};

// Pins the file format byte for byte: header wording, CRLF line ends, three decimals for distance
// and two for these depths, and Windows-1251 text. With one channel the header has no Channel
// column.
void TestLabelTextFile::exactBytes()
{
    SyntheticHost host(1, 1000, 100, false);
    shape(host);
    LabelStore store(&host);
    store.addLabel("plain", 10, 21, 0xFFFF0000, 0);
    // yPos 0 means a label without depth, so its depth field must come out empty rather than as
    // 0.00. The letters become the single bytes CC E5 F2 EA E0.
    store.addLabel(QString::fromUtf8("Метка"), 200, 0, 0xFF00FF00, 0);
    // Object type 3 makes this a local object: the first export below must leave it out and the
    // second must hold nothing else. Sample 41 at 0.05 m gives the 2.05 m expected there.
    store.addLabel("object", 30, 41, 0xFF0000FF, 3);
    const QByteArray expected = "#Trace;Distance, m;Depth, m;Text\r\n"
                                "10;0.500;1.05;plain\r\n"
                                "200;10.000;;\xCC\xE5\xF2\xEA\xE0\r\n";
    QCOMPARE(exportBytes(store, host, false, ';'), expected);
    QCOMPARE(exportBytes(store, host, true, '\t'),
             QByteArray("#Trace\tDistance, m\tDepth, m\tText\r\n30\t1.500\t2.05\tobject\r\n"));
}

// Each text runs with both separators. A field is quoted when it holds the separator in use or a
// quote, or starts or ends with a blank; a quote inside is doubled. The other format's separator
// stays unquoted, as the rows with "other separator" show.
void TestLabelTextFile::roundTrip_data()
{
    QTest::addColumn<char>("separator");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("field"); // the text as the file holds it
    for (char sep : {'\t', ';'}) {
        const QByteArray s = sep == '\t' ? "txt" : "csv";
        QTest::addRow("%s empty", s.constData()) << sep << QString() << QByteArray();
        QTest::addRow("%s separator", s.constData()) << sep << QStringLiteral("a%1b").arg(QLatin1Char(sep))
                                                     << QByteArray("\"a") + sep + "b\"";
        QTest::addRow("%s other separator", s.constData())
            << sep << QStringLiteral("a%1b").arg(QLatin1Char(sep == ';' ? '\t' : ';'))
            << QByteArray("a") + (sep == ';' ? '\t' : ';') + "b";
        QTest::addRow("%s quotes", s.constData()) << sep << QStringLiteral("say \"hi\"") << QByteArray("\"say \"\"hi\"\"\"");
        QTest::addRow("%s trailing blanks", s.constData()) << sep << QStringLiteral("end  ") << QByteArray("\"end  \"");
        QTest::addRow("%s leading blank", s.constData()) << sep << QStringLiteral(" start") << QByteArray("\" start\"");
        QTest::addRow("%s cyrillic", s.constData()) << sep << QString::fromUtf8("Трещина 2") << QByteArray("\xD2\xF0\xE5\xF9\xE8\xED\xE0 2");
    }
}

void TestLabelTextFile::roundTrip()
{
    QFETCH(char, separator);
    QFETCH(QString, text);
    QFETCH(QByteArray, field);
    QTemporaryDir dir;
    const QString path = dir.filePath("labels.txt");

    SyntheticHost host(2, 1000, 100, false);
    shape(host);
    // Shortening channel 1 to 2 m over 100 samples makes its sample 0.02 m, so the two channels
    // turn the same depth into different samples. Odd yPos values belong to channel 1 and even
    // ones to channel 2.
    host.tall[0] = 40; // channel 1 reaches 2 m, channel 2 5 m
    LabelStore store(&host);
    store.addLabel(text, 10, 21, 0xFF00FF00, 0);   // 0.42 m in channel 1
    store.addLabel(text, 400, 0, 0xFF00FF00, 0);   // no depth
    store.addLabel(text, 700, 70, 0xFF00FF00, 0);  // 3.50 m in channel 2
    // Depth alone can't bring this label back: 1.50 m would also fit channel 1, near sample 75.
    // Only the Channel field tells the import to return to sample 30 of channel 2.
    store.addLabel(text, 800, 30, 0xFF00FF00, 0);  // 1.50 m in channel 2, within channel 1's range too
    QCOMPARE(exportFile(path, store, host, false, separator), WriteError::None);

    QFile f(path);
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QList<QByteArray> lines = f.readAll().split('\n');
    // A header, four labels, and the empty piece that split() leaves after the last line feed make
    // six. Each line keeps its CR, which is why the expected values end in \r.
    QCOMPARE(lines.size(), 6);
    QCOMPARE(lines.at(0), QByteArray("#Trace") + separator + "Distance, m" + separator + "Depth, m" + separator + "Text"
                              + separator + "Channel\r");
    QCOMPARE(lines.at(1), QByteArray("10") + separator + "0.500" + separator + "0.42" + separator + field + separator + "1\r");
    // A label without depth has no channel either, so both the depth and the channel field are
    // empty, though their separators remain.
    QCOMPARE(lines.at(2), QByteArray("400") + separator + "20.000" + separator + separator + field + separator + "\r");

    const ReadResult read = readFile(path, separator);
    QCOMPARE(read.error, ReadError::None);
    // The import goes into a fresh host of the same geometry. The file carries metres, not
    // samples, so a different range would turn the same depths into other samples.
    SyntheticHost other(2, 1000, 100, false);
    shape(other);
    other.tall[0] = 40;
    LabelStore back(&other);
    const QList<Added> added = apply(read.entries, back, other, 0);
    QCOMPARE(added.size(), 4);
    QStringList got;
    // Distance and depth are turned back into text through LabelGeometry, so the check covers what
    // a user would read. The label without depth contributes an empty string, hence the two blanks
    // in a row in its expected line.
    for (int id : back.ids())
        got << QStringLiteral("%1 %2 %3 %4").arg(back.labelTrace(id)).arg(LabelGeometry::distanceText(other, back.labelTrace(id)))
                   .arg(back.labelYPos(id) ? LabelGeometry::depthTextOfYPos(other, back.labelYPos(id)) : QString())
                   .arg(back.labelText(id));
    QCOMPARE(got, (QStringList{"10 0.500 0.42 " + text, "400 20.000  " + text, "700 35.000 3.50 " + text,
                               "800 40.000 1.50 " + text}));
    // Every label with a depth comes back to its own channel and sample.
    QCOMPARE(back.labelYPos(back.ids().at(0)), 21);
    QCOMPARE(back.labelYPos(back.ids().at(2)), 70);
    QCOMPARE(back.labelYPos(back.ids().at(3)), 30);
}

// Ranges and shifts are chosen so that the channels differ in depth scale, in signal start, in
// both or in neither. With equal channels a depth fits both alike, so only the channel written in
// the file can keep the parity right.
void TestLabelTextFile::roundTripKeepsChannelAndSample_data()
{
    QTest::addColumn<int>("tall0");
    QTest::addColumn<int>("tall1");
    QTest::addColumn<int>("shift0");
    QTest::addColumn<int>("shift1");
    QTest::addColumn<char>("separator");
    // 512 samples at permittivity 9: 100 ns is 9.8 mm a sample, 20 ns 2 mm (closer than two
    // decimals of a metre can tell apart).
    QTest::newRow("deep, csv") << 100 << 60 << 0 << 0 << ';';
    QTest::newRow("deep, shifted, txt") << 100 << 60 << 37 << 12 << '\t';
    // Neighbouring samples of one channel are two yPos steps apart, about 3.9 mm at 20 ns. A depth
    // rounded to 0.01 m would merge several of them, so this row passes only if the file carries
    // finer depths.
    QTest::newRow("shallow, csv") << 20 << 12 << 0 << 0 << ';';
    QTest::newRow("shallow, shifted, txt") << 20 << 30 << 8 << 51 << '\t';
    QTest::newRow("equal channels") << 50 << 50 << 20 << 20 << ';';
}

void TestLabelTextFile::roundTripKeepsChannelAndSample()
{
    QFETCH(int, tall0);
    QFETCH(int, tall1);
    QFETCH(int, shift0);
    QFETCH(int, shift1);
    QFETCH(char, separator);
    QTemporaryDir dir;
    const QString path = dir.filePath("labels.csv");
    auto make = [&](SyntheticHost &host) {
        shape(host);
        host.tall[0] = tall0;
        host.tall[1] = tall1;
        host.shift[0] = shift0;
        host.shift[1] = shift1;
    };
    // Up to 511 labels stand 10 traces apart, the last at trace 5110, so 6000 traces hold them.
    // The spacing also keeps the import from skipping a line because a label is already near its
    // trace.
    SyntheticHost host(2, 6000, 512, false);
    make(host);
    LabelStore store(&host);
    // Every sample below the shift of both channels: odd ones are channel 1, even ones channel 2.
    QStringList expected;
    int trace = 10;
    for (int yPos = 1; yPos < 512; ++yPos) {
        // Depth is counted from the channel's own shift, so the parity of yPos picks which shift
        // applies. Samples at or above it have no positive depth to write and are left out.
        if (yPos <= (yPos % 2 ? shift0 : shift1))
            continue;
        QVERIFY(store.addLabel(QStringLiteral("y%1").arg(yPos), trace, yPos, 0xFF00FF00, 0) >= 0);
        // The second placeholder appears twice and one arg() fills both, giving for example
        // 10/1/y1. The text repeats the original sample, so a label that moved shows in the
        // failure message where it came from.
        expected << QStringLiteral("%1/%2/y%2").arg(trace).arg(yPos);
        trace += 10;
    }
    QCOMPARE(exportFile(path, store, host, false, separator), WriteError::None);

    const ReadResult read = readFile(path, separator);
    QCOMPARE(read.error, ReadError::None);
    SyntheticHost other(2, 6000, 512, false);
    make(other);
    LabelStore back(&other);
    QCOMPARE(apply(read.entries, back, other, 0).size(), expected.size());
    QCOMPARE(labelsOf(back), expected);
}

// Rows feed parse() and then apply(). A parse error names a line and yields no entries at all,
// while a line that apply() can't place is passed over with a debug message and the other lines
// still count.
void TestLabelTextFile::import_data()
{
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<char>("separator");
    QTest::addColumn<int>("channels");
    QTest::addColumn<int>("error");
    QTest::addColumn<int>("errorLine");
    QTest::addColumn<QStringList>("labels"); // trace/yPos/text
    QTest::addColumn<QString>("debugLine");

    const char csv = ';';
    const char tab = '\t';
    const int none = int(ReadError::None);
    QTest::newRow("trace only") << QByteArray("h\r\n12;;;\r\n") << csv << 1 << none << 0 << QStringList{"12/0/"} << QString();
    // With no trace given, the distance decides: 0.5 m at 0.05 m a trace is trace 10. A line with
    // neither is refused as NotSet, as the next row shows.
    QTest::newRow("distance only") << QByteArray("h\n;0.5;;\n") << csv << 1 << none << 0 << QStringList{"10/0/"} << QString();
    QTest::newRow("neither") << QByteArray("h\n;;1.0;x\n") << csv << 1 << int(ReadError::NotSet) << 2 << QStringList{} << QString();
    // Labels need a gap between them: at trace 102 the store still finds the label at 100, while
    // 104 in the next row is far enough away.
    QTest::newRow("100 then 102") << QByteArray("h\n100;;;\n102;;;\n") << csv << 1 << none << 0 << QStringList{"100/0/"}
                                  << QStringLiteral("Label is already present at trace 102 (line 3)");
    QTest::newRow("100 then 104") << QByteArray("h\n100;;;\n104;;;\n") << csv << 1 << none << 0 << QStringList{"100/0/", "104/0/"} << QString();
    QTest::newRow("line numbers over empty lines") << QByteArray("h\n\n1;;;\r\n\r\nabc;;;\n") << csv << 1 << int(ReadError::Trace) << 5 << QStringList{} << QString();
    // The first line is taken as the header whatever it holds, so trace 5 is lost here.
    QTest::newRow("data line first") << QByteArray("5;;;a\n60;;;b\n") << csv << 1 << none << 0 << QStringList{"60/0/b"} << QString();
    // A line of blanks isn't an empty line: it is split into fields and fails for having too few.
    QTest::newRow("blank line") << QByteArray("h\n1;;;\n   \n") << csv << 1 << int(ReadError::Structure) << 3 << QStringList{} << QString();
    QTest::newRow("three fields") << QByteArray("h\n1;;\n") << csv << 1 << int(ReadError::Structure) << 2 << QStringList{} << QString();
    QTest::newRow("bad distance") << QByteArray("h\n1;abc;;\n") << csv << 1 << int(ReadError::Distance) << 2 << QStringList{} << QString();
    // QString and QByteArray number parsing accepts "nan", so it needs its own refusal; otherwise
    // it would go on into the trace calculation.
    QTest::newRow("nan distance") << QByteArray("h\n1;nan;;\n") << csv << 1 << int(ReadError::Distance) << 2 << QStringList{} << QString();
    QTest::newRow("bad depth") << QByteArray("h\n1;;x;\n") << csv << 1 << int(ReadError::Depth) << 2 << QStringList{} << QString();
    // Channel 1 has 0.025 m a sample here, so 1.0 m is sample 40, moved to 41 because channel 1
    // takes odd positions. When no channel is named, the first one is tried first.
    QTest::newRow("depth channel 1") << QByteArray("h\n1;;1.0;d\n") << csv << 2 << none << 0 << QStringList{"1/41/d"} << QString();
    // Channel 1 covers 2.5 m here, channel 2 5 m: 3 m lies in channel 2 at sample 60.
    QTest::newRow("depth only channel 2 holds") << QByteArray("h\n1;;3.0;d\n") << csv << 2 << none << 0 << QStringList{"1/60/d"} << QString();
    // A fifth field names the channel: 1 m is sample 20 of channel 2, though channel 1 reaches it.
    QTest::newRow("channel 2 named") << QByteArray("h\n1;;1.0;d;2\n") << csv << 2 << none << 0 << QStringList{"1/20/d"} << QString();
    QTest::newRow("channel 1 named") << QByteArray("h\n1;;1.0;d;1\n") << csv << 2 << none << 0 << QStringList{"1/41/d"} << QString();
    // A single-channel radargram has no channel 2, so the named channel is passed over: 1.0 m at
    // 0.05 m is sample 20, made odd as 21.
    QTest::newRow("channel 2 on one channel") << QByteArray("h\n1;;1.0;d;2\n") << csv << 1 << none << 0 << QStringList{"1/21/d"} << QString();
    QTest::newRow("no channel named") << QByteArray("h\n1;;;d;\n") << csv << 2 << none << 0 << QStringList{"1/0/d"} << QString();
    // A named channel is binding. 3.0 m would fit channel 2 at sample 60, but channel 1 gives 120,
    // made 121, and the line is refused instead of switching channel.
    QTest::newRow("named channel too shallow") << QByteArray("h\n1;;3.0;d;1\n") << csv << 2 << none << 0 << QStringList{}
                                               << QStringLiteral("Depth is too large, YPos=121 (line 2)");
    QTest::newRow("channel 3") << QByteArray("h\n1;;1.0;d;3\n") << csv << 2 << int(ReadError::Structure) << 2 << QStringList{} << QString();
    QTest::newRow("six fields") << QByteArray("h\n1;;1.0;d;1;x\n") << csv << 2 << int(ReadError::Structure) << 2 << QStringList{} << QString();
    QTest::newRow("depth too large, one channel") << QByteArray("h\n1;;3.0;d\n") << csv << 1 << none << 0 << QStringList{}
                                                  << QStringLiteral("Depth is too large, YPos=121 (line 2)");
    // When neither channel reaches the depth, the message gives the position in channel 2: 6.0 /
    // 0.05 = 120, which is already even.
    QTest::newRow("depth too large, two channels") << QByteArray("h\n1;;6.0;d\n") << csv << 2 << none << 0 << QStringList{}
                                                   << QStringLiteral("Depth is too large, YPos=120 (line 2)");
    // A negative depth doesn't cost the label: it is added with yPos 0, that is, without depth.
    QTest::newRow("negative depth") << QByteArray("h\n1;;-1.0;d\n") << csv << 1 << none << 0 << QStringList{"1/0/d"} << QString();
    QTest::newRow("trace too large") << QByteArray("h\n5000;;;\n") << csv << 1 << none << 0 << QStringList{}
                                     << QStringLiteral("Trace number is too large 5000 (line 2)");
    // A negative trace counts as not given, so the distance takes over: 1.0 / 0.05 = 20. Unlike a
    // line with both fields empty, it passes the parser even when no distance follows.
    QTest::newRow("negative trace, distance") << QByteArray("h\n-5;1.0;;\n") << csv << 1 << none << 0 << QStringList{"20/0/"} << QString();
    // The message shows -20, not the -5 in the file: it is the trace worked out from a distance,
    // and -20 corresponds to -1 m at 0.05 m a trace.
    QTest::newRow("negative trace alone") << QByteArray("h\n-5;;;\n") << csv << 1 << none << 0 << QStringList{}
                                          << QStringLiteral("Trace number is negative -20 (line 2)");
    // Leading and trailing tabs bound empty fields and must survive, so a line can't be trimmed as
    // a whole before it is split. Only the CR of the line end is dropped.
    QTest::newRow("tab, empty first and last fields") << QByteArray("h\n\t0.5\t\t\r\n") << tab << 1 << none << 0 << QStringList{"10/0/"} << QString();
    QTest::newRow("tab, trailing blanks kept") << QByteArray("h\n7\t\t\tabc  \r\n") << tab << 1 << none << 0 << QStringList{"7/0/abc  "} << QString();
    // Blanks are trimmed around numbers only. The text keeps its own, so " t " arrives unchanged.
    QTest::newRow("number fields trimmed") << QByteArray("h\n 7 ; ; 1.0 ; t \n") << csv << 1 << none << 0 << QStringList{"7/21/ t "} << QString();
    QTest::newRow("quoted separator") << QByteArray("h\n7;;;\"a;\"\"b\"\"\"\n") << csv << 1 << none << 0 << QStringList{"7/0/a;\"b\""} << QString();
    QTest::newRow("unclosed quote") << QByteArray("h\n7;;;\"ab\n") << csv << 1 << int(ReadError::Structure) << 2 << QStringList{} << QString();
    QTest::newRow("text after quote") << QByteArray("h\n7;;;\"ab\"c\n") << csv << 1 << int(ReadError::Structure) << 2 << QStringList{} << QString();
    // A quote has its special meaning only as the first character of a field; further in it is
    // ordinary text.
    QTest::newRow("quote inside a plain text") << QByteArray("h\n7;;;a\"b\n") << csv << 1 << none << 0 << QStringList{"7/0/a\"b"} << QString();
}

void TestLabelTextFile::import()
{
    QFETCH(QByteArray, data);
    QFETCH(char, separator);
    QFETCH(int, channels);
    QFETCH(int, error);
    QFETCH(int, errorLine);
    QFETCH(QStringList, labels);
    QFETCH(QString, debugLine);

    SyntheticHost host(channels, 1000, 100, false);
    shape(host);
    // Two-channel rows get 2.5 m in channel 1 and 5 m in channel 2, and one-channel rows get 5 m.
    host.tall[0] = 50;
    if (channels == 1)
        host.tall[0] = 100;
    // This row is recognised by its name, so renaming it changes the geometry it runs with. At 100
    // ns its 3.0 m would fit at sample 61 and nothing would be refused.
    if (QByteArray(QTest::currentDataTag()).startsWith("depth too large, one"))
        host.tall[0] = 50;
    LabelStore store(&host);
    const ReadResult read = parse(data, separator);
    QCOMPARE(int(read.error), error);
    QCOMPARE(read.line, errorLine);
    if (read.error != ReadError::None) {
        QVERIFY(read.entries.isEmpty());
        return;
    }
    const QList<Added> added = apply(read.entries, store, host, 0);
    QCOMPARE(labelsOf(store), labels);
    // The store was empty before, so the returned list must match its contents one for one, with
    // skipped lines absent from both.
    QCOMPARE(added.size(), labels.size());
    if (!debugLine.isEmpty())
        QVERIFY2(host.debug.contains(debugLine), qPrintable(host.debug.join('|')));
    // Only what was added is logged as appended.
    int appended = 0;
    for (const QString &line : std::as_const(host.debug))
        appended += line.startsWith("Append label") ? 1 : 0;
    QCOMPARE(appended, labels.size());
}

// Covers the edges of the sample range, where the parity correction can push a position outside
// it: depth 0 at the top, and the last sample of an odd count at the bottom.
void TestLabelTextFile::importKeepsEveryDepthInside_data()
{
    QTest::addColumn<int>("channels");
    QTest::addColumn<int>("samples");
    QTest::addColumn<int>("shift");
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<QStringList>("labels"); // trace/yPos/text
    QTest::addColumn<QString>("debugLine");
    // 5 m over the samples in each channel. Without a signal start depth 0 lies before sample 0:
    // the channel's first sample takes it (yPos 0 would mean no depth).
    QTest::newRow("depth 0, no signal start") << 1 << 100 << -1 << QByteArray("10;;0;Pipe") << QStringList{"10/1/Pipe"} << QString();
    QTest::newRow("depth 0, no signal start, two channels") << 2 << 100 << -1 << QByteArray("10;;0;Pipe")
                                                             << QStringList{"10/1/Pipe"} << QString();
    // Channel 2 needs an even position and 0 is reserved for no depth, so its first usable sample
    // is 2.
    QTest::newRow("depth 0, no signal start, channel 2") << 2 << 100 << -1 << QByteArray("10;;0;Pipe;2")
                                                          << QStringList{"10/2/Pipe"} << QString();
    QTest::newRow("depth 0 at the signal start") << 1 << 100 << 0 << QByteArray("10;;0;Pipe") << QStringList{"10/1/Pipe"} << QString();
    // 101 samples: 4.96 m is sample 100, the last one, which the first channel's parity makes 101.
    QTest::newRow("last sample, odd parity") << 1 << 101 << 0 << QByteArray("10;;4.96;Pipe") << QStringList{}
                                             << QStringLiteral("Depth is too large, YPos=101 (line 2)");
    QTest::newRow("last sample, channel 1 named") << 2 << 101 << 0 << QByteArray("10;;4.96;Pipe;1") << QStringList{}
                                                  << QStringLiteral("Depth is too large, YPos=101 (line 2)");
    // Sample 100 is even and below 101, so channel 2 can hold the depth that channel 1 would push
    // to 101. This works only while the line names no channel.
    QTest::newRow("last sample, second channel takes it") << 2 << 101 << 0 << QByteArray("10;;4.96;Pipe")
                                                          << QStringList{"10/100/Pipe"} << QString();
    // 5 m over 101 samples is about 0.0495 m each, so 4.93 m lies some 99.6 samples down and stays
    // at 99, the last odd position inside.
    QTest::newRow("one before the last") << 1 << 101 << 0 << QByteArray("10;;4.93;Pipe") << QStringList{"10/99/Pipe"} << QString();
}

void TestLabelTextFile::importKeepsEveryDepthInside()
{
    QFETCH(int, channels);
    QFETCH(int, samples);
    QFETCH(int, shift);
    QFETCH(QByteArray, line);
    QFETCH(QStringList, labels);
    QFETCH(QString, debugLine);
    SyntheticHost host(channels, 1000, samples, false);
    shape(host);
    // Replaces the zero shifts set by shape(), so it has to follow that call.
    host.shift = {shift, shift};
    LabelStore store(&host);
    const ReadResult read = parse("h\n" + line + "\n", ';');
    QCOMPARE(read.error, ReadError::None);
    apply(read.entries, store, host, 0);
    QCOMPARE(labelsOf(store), labels);
    if (!debugLine.isEmpty())
        QVERIFY2(host.debug.contains(debugLine), qPrintable(host.debug.join('|')));
    // What the radargram file gets: a sample of the radargram, never one past it or 65535.
    for (int id : store.ids()) {
        QVERIFY(store.labelYPos(id) >= 1 && store.labelYPos(id) < samples);
        // The label is read back from the host too, so the store and the trace data it writes to
        // must agree on the position.
        QCOMPARE(int(host.traceLabelYPos(store.labelTrace(id))), store.labelYPos(id));
    }
}

// The file holds neither colour nor object type, so apply() supplies both: a fixed red with a zero
// alpha byte, and the type passed as its last argument.
void TestLabelTextFile::importedLabelsAreRedWithTheTabsType()
{
    SyntheticHost host(1, 1000, 100, false);
    shape(host);
    LabelStore store(&host);
    const ReadResult read = parse("h\n5;;1.0;x\n", ';');
    const QList<Added> added = apply(read.entries, store, host, 6);
    QCOMPARE(added.size(), 1);
    QCOMPARE(store.labelColor(added.at(0).id), 0x00FF0000u);
    QCOMPARE(int(store.labelObjectType(added.at(0).id)), 6);
    QCOMPARE(added.at(0).trace, 5);
}

void TestLabelTextFile::importSkipsWhatTheStoreFinds_data()
{
    QTest::addColumn<int>("objectType");
    QTest::newRow("labels") << 0;
    QTest::newRow("local objects") << 6;
}

// Compares apply() with a plain model: a reference store with the same starting labels is asked
// labelAtTrace() before each add. Any shortcut inside apply() must give the same answer as that
// query, line by line.
void TestLabelTextFile::importSkipsWhatTheStoreFinds()
{
    // A line is skipped exactly when the store would find a label at its trace: the labels there
    // before (a plain one and a local object, near both ends too) and those the file added.
    QFETCH(int, objectType);
    SyntheticHost host(1, 1000, 100, false);
    shape(host);
    LabelStore store(&host);
    LabelStore reference(&host);
    for (LabelStore *s : {&store, &reference}) {
        s->addLabel(QStringLiteral("plain"), 100, 0, 0xFFFF0000, 0);
        s->addLabel(QStringLiteral("object"), 500, 0, 0xFFFF0000, 3);
        s->addLabel(QStringLiteral("first"), 1, 0, 0xFFFF0000, 2);
        s->addLabel(QStringLiteral("last"), 998, 0, 0xFFFF0000, 0);
    }
    QByteArray data = "h\n";
    QList<int> traces;
    // A fixed seed makes the sequence the same on each run, so a failure can be repeated. The
    // unsigned arithmetic wraps by definition, and the shift drops the lowest bits, which repeat
    // with short periods in such a generator.
    quint32 x = 12345;
    for (int i = 0; i < 400; ++i) {
        x = x * 1103515245u + 12345u;
        traces << int((x >> 8) % 1000);
    }
    for (int t : traces)
        data += QByteArray::number(t) + ";;;\n";
    const ReadResult read = parse(data, ';');
    // parse() keeps lines with repeated or neighbouring traces; they are sorted out only in
    // apply(), which knows the store.
    QCOMPARE(read.entries.size(), traces.size());
    const QList<Added> added = apply(read.entries, store, host, quint8(objectType));
    QList<int> expected;
    for (int t : traces) {
        if (reference.labelAtTrace(t) >= 0)
            continue;
        // The accepted label must be added at once, because later lines have to collide with it
        // just as they do in the store under test.
        reference.addLabel(QString(), t, 0, 0xFFFF0000, quint8(objectType));
        expected << t;
    }
    QList<int> got;
    for (const Added &a : added)
        got << a.trace;
    QCOMPARE(got, expected);
    // Makes sure that the data exercised both outcomes, with a fair number of lines added and at
    // least one skipped.
    QVERIFY(expected.size() > 20 && expected.size() < traces.size());
}

void TestLabelTextFile::stepNeeded()
{
    // A step is required only when a line depends on its distance. In the second case the trace is
    // given and the distance doesn't matter.
    QVERIFY(needsStep(parse("h\n;1.0;;\n", ';').entries));
    QVERIFY(!needsStep(parse("h\n3;1.0;;\n", ';').entries));
    // With no step such an entry finds no trace and is passed over.
    SyntheticHost host(1, 1000, 100, false);
    shape(host);
    // A zero step leaves no way to divide a distance into traces. The negative trace makes the
    // entry fall back on its distance, so it must be dropped rather than land on a meaningless
    // trace.
    host.step = 0.0;
    LabelStore store(&host);
    QVERIFY(apply(parse("h\n-3;1.0;;\n", ';').entries, store, host, 0).isEmpty());
    QVERIFY(store.ids().isEmpty());
}

// The encoding is chosen for the file as a whole: UTF-8 if all its bytes form valid UTF-8,
// otherwise Windows-1251. Control characters are refused in either case, with their line number.
void TestLabelTextFile::encodings_data()
{
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<int>("error");
    QTest::addColumn<int>("errorLine");
    QTest::addColumn<QStringList>("texts");

    const int none = int(ReadError::None);
    // "Метка" and "Ёж" in UTF-8, as Linux editors write them, and in Windows-1251, as we write.
    QTest::newRow("UTF-8") << QByteArray("h\r\n1;;;\xd0\x9c\xd0\xb5\xd1\x82\xd0\xba\xd0\xb0\r\n9;;;\xd0\x81\xd0\xb6\r\n") << none << 0
                           << QStringList{QStringLiteral("Метка"), QStringLiteral("Ёж")};
    QTest::newRow("UTF-8 with a byte order mark") << QByteArray("\xef\xbb\xbfh\n1;;;\xd0\x9c\xd0\xb5\xd1\x82\xd0\xba\xd0\xb0\n") << none << 0
                                                  << QStringList{QStringLiteral("Метка")};
    QTest::newRow("Windows-1251") << QByteArray("h\r\n1;;;\xcc\xe5\xf2\xea\xe0\r\n9;;;\xa8\xe6\r\n") << none << 0
                                  << QStringList{QStringLiteral("Метка"), QStringLiteral("Ёж")};
    // Valid UTF-8 only by chance in one line: the whole file decides.
    QTest::newRow("Windows-1251 with one UTF-8-like pair") << QByteArray("h\n1;;;\xd0\x9c\n9;;;\xcc\xe5\n") << none << 0
                                                           << QStringList{QStringLiteral("Рњ"), QStringLiteral("Ме")};
    QTest::newRow("ASCII") << QByteArray("h\n1;;;plain\n") << none << 0 << QStringList{QStringLiteral("plain")};
    QTest::newRow("NUL") << QByteArray("h\n1;;;a\n\n9;;;b\0\n", 16) << int(ReadError::Control) << 4 << QStringList{};
    // The header's content is otherwise ignored, but it is still checked for control characters.
    QTest::newRow("escape in the header") << QByteArray("h\x1b\n1;;;a\n") << int(ReadError::Control) << 1 << QStringList{};
    QTest::newRow("DEL") << QByteArray("h\n1;;;a\x7f\n") << int(ReadError::Control) << 2 << QStringList{};
}

void TestLabelTextFile::encodings()
{
    QFETCH(QByteArray, data);
    QFETCH(int, error);
    QFETCH(int, errorLine);
    QFETCH(QStringList, texts);
    const ReadResult read = parse(data, ';');
    QCOMPARE(int(read.error), error);
    QCOMPARE(read.line, errorLine);
    QStringList got;
    for (const Entry &e : read.entries)
        got << e.text;
    QCOMPARE(got, texts);
    // The error text carries a placeholder for the line number, which the caller fills in.
    if (error != int(ReadError::None))
        QCOMPARE(QString::fromLatin1(errorText(read.error)).arg(read.line), QStringLiteral("Incorrect character, line %1").arg(errorLine));
}

// When the exported bytes would happen to be valid UTF-8, the header gets a no-break space at its
// end. That is the lone byte A0, which can't stand alone in UTF-8, so the reader falls back to
// Windows-1251. Texts that can't be misread leave the header unmarked.
void TestLabelTextFile::ownExportReadsBackAsWritten_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("marked"); // the header ends with the no-break space
    // Windows-1251 bytes that are valid UTF-8 too: "Р°" is D0 B0, "а" in UTF-8.
    QTest::newRow("reads as UTF-8 by chance") << QString::fromUtf8("Р°") << true;
    QTest::newRow("a word that reads as UTF-8") << QString::fromUtf8("РЎРёРЅРёР№") << true;
    QTest::newRow("letter and a sign") << QString::fromUtf8("С‚ 5") << true;
    QTest::newRow("plain Russian") << QString::fromUtf8("Метка") << false;
    QTest::newRow("ASCII") << QStringLiteral("pipe") << false;
}

void TestLabelTextFile::ownExportReadsBackAsWritten()
{
    QFETCH(QString, text);
    QFETCH(bool, marked);
    for (const char separator : {';', '\t'}) {
        SyntheticHost host(2, 1000, 100, false);
        shape(host);
        LabelStore store(&host);
        store.addLabel(text, 10, 21, 0xFF00FF00, 0);
        store.addLabel(QStringLiteral("x"), 40, 0, 0xFF00FF00, 0);
        const QByteArray bytes = exportBytes(store, host, false, separator);
        // Looks only at the first line, just before its CR. Two channels are used, so Channel is
        // the last column name.
        QCOMPARE(bytes.left(bytes.indexOf('\n')).endsWith("Channel\xA0\r"), marked);
        const ReadResult read = parse(bytes, separator);
        QCOMPARE(read.error, ReadError::None);
        QCOMPARE(read.entries.size(), 2);
        QCOMPARE(read.entries.at(0).text, text);
        QCOMPARE(read.entries.at(0).trace, 10);
        QCOMPARE(read.entries.at(1).text, QStringLiteral("x"));
    }
}

void TestLabelTextFile::hostileFiles_data()
{
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<int>("error");
    QTest::addColumn<int>("entries");

    // The step 131 is odd, so i * 131 runs through all 256 byte values before repeating. Line
    // ends, separators and quotes are replaced so that the bytes stay one line with one field, and
    // the result must be Control rather than Structure.
    QByteArray garbage = "h\n";
    for (int i = 0; i < 4096; ++i) {
        char c = char((i * 131 + 7) & 0xFF);
        if (c == '\n' || c == ';' || c == '"' || c == '\r')
            c = 'z';
        garbage.append(c);
    }
    QTest::newRow("binary garbage") << garbage << int(ReadError::Control) << 0;
    QTest::newRow("10 MB line") << (QByteArray("h\n1;;;") + QByteArray(10 * 1024 * 1024, 'x')) << int(ReadError::None) << 1;
    // Without line feeds the whole file is one line, whose inner CRs are refused.
    QTest::newRow("lone CR") << QByteArray("h\r1;;;a\r2;;;b\r") << int(ReadError::Control) << 0;
    QByteArray many = "h\n";
    for (int i = 0; i < 100000; ++i)
        many += "1;;;t\n";
    // All lines name trace 1. The parser returns the full 100000 entries, and apply() must then
    // settle each against the one label already added.
    QTest::newRow("100000 lines") << many << int(ReadError::None) << 100000;
    QTest::newRow("NUL bytes") << QByteArray("h\n1;;;a\0b\n", 10) << int(ReadError::Control) << 0;
}

void TestLabelTextFile::hostileFiles()
{
    QFETCH(QByteArray, data);
    QFETCH(int, error);
    QFETCH(int, entries);
    QTemporaryDir dir;
    const QString path = dir.filePath("hostile.csv");
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    QCOMPARE(f.write(data), data.size());
    f.close();

    SyntheticHost host(1, 1000, 100, false);
    shape(host);
    LabelStore store(&host);
    // Stands far from trace 1, so it doesn't block the lines that are read, and it shows that a
    // refused file leaves the store as it was.
    store.addLabel("old", 500, 0, 0xFFFF0000, 0);
    const ReadResult read = readFile(path, ';');
    QCOMPARE(int(read.error), error);
    QCOMPARE(read.entries.size(), entries);
    if (read.error == ReadError::None) {
        const QList<Added> added = apply(read.entries, store, host, 0);
        QCOMPARE(added.size(), entries ? 1 : 0);
    } else {
        QCOMPARE(labelsOf(store), QStringList{"500/0/old"});
    }
}

// Checks two rules about which labels are listed: ids are kept at full width, and a label at trace
// 0 is left out on two channels but listed on one.
void TestLabelTextFile::fullIdsAndTraceZero()
{
    SyntheticHost host(2, 1000, 100, false);
    shape(host);
    LabelStore store(&host);
    TextLabel parameter;
    parameter.id = 1;
    parameter.trace = 0;
    parameter.text = "channel";
    store.appendLoaded(parameter);
    TextLabel big;
    // 65537 cut to 16 bits would be 1, the id of the label at trace 0, so a narrowed id would pick
    // the wrong label.
    big.id = 65537;
    big.trace = 9;
    big.text = "big";
    store.appendLoaded(big);
    TextLabel low;
    low.id = 2;
    low.trace = 90;
    low.text = "low";
    store.appendLoaded(low);
    // The label at trace 9 comes before the one at trace 90 although its id is larger, so the list
    // isn't ordered by id.
    QCOMPARE(idsOfKind(store, host, false), (QList<int>{65537, 2}));
    QCOMPARE(exportBytes(store, host, false, ';'),
             QByteArray("#Trace;Distance, m;Depth, m;Text;Channel\r\n9;0.450;;big;\r\n90;4.500;;low;\r\n"));
    SyntheticHost one(1, 1000, 100, false);
    LabelStore single(&one);
    single.appendLoaded(parameter);
    // The same label at trace 0 is an ordinary one when there is a single channel, so it must
    // appear.
    QCOMPARE(idsOfKind(single, one, false), QList<int>{1});
}

void TestLabelTextFile::exportFailures()
{
    SyntheticHost host(1, 1000, 100, false);
    shape(host);
    LabelStore store(&host);
    store.addLabel("a", 10, 0, 0xFFFF0000, 0);
    QTemporaryDir dir;
    QCOMPARE(exportFile(dir.filePath("missing/labels.txt"), store, host, false, '\t'), WriteError::Open);
    // On Linux this device can be opened but fails each write for lack of space. The expected Open
    // means that the export gives up on such a target before writing to it.
    QCOMPARE(exportFile("/dev/full", store, host, false, '\t'), WriteError::Open);
}

// An export that fails midway must report Write and leave the previous file untouched, so a user
// doesn't lose the old labels to a full disk.
void TestLabelTextFile::failedWriteIsReported()
{
    SyntheticHost host(1, 100000, 100, false);
    shape(host);
    LabelStore store(&host);
    // 5000 labels at well over 20 bytes a line make more than 100 kB, far past the 4096-byte
    // limit, so the failure can't hide in a write buffer that is never flushed.
    for (int t = 0; t < 20000; t += 4)
        store.addLabel(QStringLiteral("label number %1").arg(t), t, 0, 0xFFFF0000, 0);
    QTemporaryDir dir;
    const QString path = dir.filePath("labels.txt");
    QFile old(path);
    QVERIFY(old.open(QIODevice::WriteOnly));
    old.write("old content");
    old.close();
    // A file size limit applies to a whole process, so the export runs in a child and the test's
    // own files aren't affected. The lambda's result comes back as the exit code, 0 for true.
    const ChildEnd end = runWithFileSizeLimit(4096, AtSizeLimit::WriteFails, [&] {
        return exportFile(path, store, host, false, '\t') == WriteError::Write;
    });
    // Writing past the limit can end a POSIX process by a signal, so the normal exit is checked
    // before the code is given any meaning.
    QVERIFY(end.exited);
    QCOMPARE(end.code, 0);
    QVERIFY(old.open(QIODevice::ReadOnly));
    QCOMPARE(old.readAll(), QByteArray("old content"));
}

// Runs with a QCoreApplication, so the tests need no display. The moc include after it is required
// because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TestLabelTextFile)
#include "tst_labeltextfile.moc"
