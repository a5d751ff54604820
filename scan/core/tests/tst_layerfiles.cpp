// The layer results files of a recording and their reports, written to real files and read back
// by the viewer's layer-file reader, by an independent Python struct reader and (the reports) by
// Python's html.parser and xlrd.
#include "layerfiles.h"
#include "layersreport.h"
#include "ldtfile.h"
#include "settingsfile.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <sys/resource.h>

namespace {

// Python's own reading of a layer file: count, fixed words, time range, name, the records'
// segments and the trailer's layer names; "rest" must be 0.
const char *const kReader = R"PY(
import json, struct, sys
b = open(sys.argv[1], 'rb').read()
count, three, four, tall = struct.unpack_from('<iiii', b, 0)
n = b[16]
name = b[17:17 + n].decode('latin-1')
pos = 17 + n
records = []
for i in range(count):
    (segs,) = struct.unpack_from('<i', b, pos); pos += 4
    rec = []
    for s in range(segs):
        top, sample, colour, layer, eps, vel, thick, zero = struct.unpack_from('<iiiiddii', b, pos)
        pos += 40
        rec.append([top, sample, colour, layer, eps, vel, thick, zero])
    records.append(rec)
(zero,) = struct.unpack_from('<i', b, pos); pos += 4
names = []
for i in range(4):
    (one,) = struct.unpack_from('<i', b, pos); pos += 4
    ln = b[pos]; pos += 1
    names.append([one, b[pos:pos + ln].decode('latin-1')]); pos += ln
print(json.dumps({'count': count, 'fixed': [three, four], 'tall': tall, 'name': name,
                  'records': records, 'zero': zero, 'names': names, 'rest': len(b) - pos}))
)PY";

// Runs kReader on the file and returns its JSON object, or an empty object if Python does not
// start, takes over a minute or fails. Missing keys then read as 0, which would pass for the count
// of a file without records; the check of the fixed words 3 and 4 is what catches that.
QJsonObject pythonRead(const QString &path)
{
    QProcess p;
    p.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral("-c"), QString::fromLatin1(kReader), path});
    if (!p.waitForFinished(60000) || p.exitCode() != 0) {
        qWarning() << p.readAllStandardError();
        return {};
    }
    return QJsonDocument::fromJson(p.readAllStandardOutput()).object();
}

// Runs the report checking script on one report; kind is "html" or "xls". The result is an array
// with the report's tables or blocks, empty on failure, so callers look at its size before they
// index it.
QJsonArray reportRead(const QString &kind, const QString &path)
{
    QProcess p;
    p.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral(VX_REPORT_CHECK), kind, path});
    if (!p.waitForFinished(60000) || p.exitCode() != 0) {
        qWarning() << p.readAllStandardError();
        return {};
    }
    return QJsonDocument::fromJson(p.readAllStandardOutput()).array();
}

// Report stations: each one's distance (m) and the index of the record whose values it takes.
using Stations = QList<QPair<double, int>>;

// For i = 2 the boundaries lie at samples 22 and 64 and depths 110 and 320, with thicknesses 210
// and 2000 - 320 = 1680. Different numbers for each i let a test tell which record a value came
// from. The 2000 is the bottom depth for permittivity 9 and 40 ns; elsewhere thickness2 is just a
// number that must come back unchanged.
LdtLayerValues values(int i)
{
    // Two boundaries that move with the trace number.
    LdtLayerValues v;
    v.sample1 = 20 + i;
    v.sample2 = 60 + 2 * i;
    v.depth1 = 100 + 5 * i;
    v.depth2 = 300 + 10 * i;
    v.thickness1 = v.depth2 - v.depth1;
    v.thickness2 = 2000 - v.depth2;
    return v;
}

} // namespace

class TestLayerFiles : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void layerFilePath_data();
    void layerFilePath();
    void fileReadBackExactly_data();
    void fileReadBackExactly();
    void reportPoints_data();
    void reportPoints();
    void nextRecordingReportsFromItsStart();
    void reversingRemovesRecord();
    void reportOneBlockPerKilometre_data();
    void reportOneBlockPerKilometre();
    void fullDiskLoggedOnce();
    void unopenableFileIsLogged();

private:
    std::unique_ptr<CLayerFiles> files();
    static int reportStations(const QString &htm);
    static QStringList reportRows(const QString &htm);

    // One folder serves all the tests and their rows, so files stay behind. Rows that reuse a name
    // also check that create() starts afresh: the row without records follows longer files of the
    // same name and still expects no record bytes.
    QTemporaryDir m_dir;
    std::unique_ptr<SettingsFile> m_ld;
    // Filled by the callbacks that files() hands over: debug lines, error lines, and the texts
    // meant to be shown to the user.
    QStringList m_debug;
    QStringList m_errors;
    QStringList m_shown;
};

// QTest runs this before each test function and each data row, so messages never carry over from
// one row to the next. Reports are off unless a test turns them on.
void TestLayerFiles::init()
{
    QVERIFY(m_dir.isValid());
    m_ld = std::make_unique<SettingsFile>(m_dir.filePath(QStringLiteral("VX_LD.cfg")));
    m_ld->setValue(QStringLiteral("ReportOn"), QStringLiteral("No"));
    m_debug.clear();
    m_errors.clear();
    m_shown.clear();
}

// Builds the object under test with callbacks that append to this class's lists. It uses the
// settings m_ld holds, so it must be called after init(); tests that want a report set their
// options before they call it.
std::unique_ptr<CLayerFiles> TestLayerFiles::files()
{
    return std::make_unique<CLayerFiles>(*m_ld,
                                         LogSink{[this](const QString &t) { m_debug << t; },
                                                 [this](const QString &t) { m_errors << t; }},
                                         [this](const QString &t) { m_shown << t; });
}

void TestLayerFiles::layerFilePath_data()
{
    QTest::addColumn<int>("channels");
    QTest::addColumn<int>("channel");
    QTest::addColumn<QString>("expected");
    // A single channel gets no number; with two, the number counts from 1.
    QTest::newRow("one channel") << 1 << 1 << "/d/X.ldt";
    QTest::newRow("two channels, first") << 2 << 1 << "/d/X_1.ldt";
    QTest::newRow("two channels, second") << 2 << 2 << "/d/X_2.ldt";
}

void TestLayerFiles::layerFilePath()
{
    QFETCH(int, channels);
    QFETCH(int, channel);
    QFETCH(QString, expected);
    QCOMPARE(CLayerFiles::layerFilePath(QStringLiteral("/d/X.gpr2"), channels, channel), expected);
}

void TestLayerFiles::fileReadBackExactly_data()
{
    QTest::addColumn<int>("channels");
    QTest::addColumn<int>("records");
    QTest::addColumn<double>("permittivity");
    QTest::addColumn<int>("timeRange");
    QTest::addColumn<double>("velocity");
    QTest::addColumn<int>("bottom");
    // 15 / sqrt(9) = 5 cm/ns; 40 ns x 5 x 10 = 2000 mm.
    QTest::newRow("one channel, eps 9, 40 ns") << 1 << 7 << 9.0 << 40 << 5.0 << 2000;
    // 15 / sqrt(4) = 7.5; 100 x 7.5 x 10 = 7500.
    QTest::newRow("two channels, eps 4, 100 ns") << 2 << 3 << 4.0 << 100 << 7.5 << 7500;
    // Header and trailer only: 17 + 24 + 0 + 52 = 93 bytes with the 24-character name used below.
    QTest::newRow("no record") << 1 << 0 << 9.0 << 40 << 5.0 << 2000;
    // A permittivity of 0 has no velocity: depths 0, no division by zero.
    QTest::newRow("eps 0") << 1 << 2 << 0.0 << 40 << 0.0 << 0;
}

void TestLayerFiles::fileReadBackExactly()
{
    QFETCH(int, channels);
    QFETCH(int, records);
    QFETCH(double, permittivity);
    QFETCH(int, timeRange);
    QFETCH(double, velocity);
    QFETCH(int, bottom);
    const QString gpr = m_dir.filePath(QStringLiteral("05.03.2018_14.07.09.gpr2"));
    auto f = files();
    // Each channel is given 512 samples, which is why the bottom segment is expected at sample 511
    // further down.
    f->create(gpr, channels, permittivity, [&](int) { return CLayerFiles::ChannelInfo{timeRange, 512}; });
    // write() counts channels from 0, while layerFilePath() and the log text count them from 1.
    for (int i = 0; i < records; ++i)
        for (int k = 0; k < channels; ++k)
            f->write(k, values(i), i * 0.1);
    QCOMPARE(f->writer(0)->velocity(), velocity);
    f->close();
    QVERIFY(m_errors.isEmpty());

    // The header holds the bare file name, without its folder.
    const QString name = QStringLiteral("05.03.2018_14.07.09.gpr2");
    for (int c = 1; c <= channels; ++c) {
        const QString path = CLayerFiles::layerFilePath(gpr, channels, c);
        QVERIFY(m_debug.contains(QStringLiteral("LDT flle has been created for channel: %1").arg(c)));
        // 17 is four 4-byte words and the length byte of the name. A record is 164: a 4-byte
        // segment count and 4 segments of 40. The trailer is 52: a zero word and four names of 4 +
        // 1 + 7 bytes. Seven records give 17 + 24 + 1148 + 52 = 1241.
        QCOMPARE(QFileInfo(path).size(), qint64(17 + name.size() + 164 * records + 52));

        const QJsonObject py = pythonRead(path);
        QCOMPARE(py.value("count").toInt(), records);
        QCOMPARE(py.value("fixed").toArray(), (QJsonArray{3, 4}));
        QCOMPARE(py.value("tall").toInt(), timeRange);
        QCOMPARE(py.value("name").toString(), name);
        QCOMPARE(py.value("zero").toInt(), 0);
        QCOMPARE(py.value("rest").toInt(), 0);
        const QJsonArray names = py.value("names").toArray();
        for (int i = 0; i < 4; ++i)
            QCOMPARE(names[i].toArray(), (QJsonArray{1, QStringLiteral("Layer %1").arg(i)}));
        const QJsonArray recs = py.value("records").toArray();
        QCOMPARE(recs.size(), records);
        for (int i = 0; i < records; ++i) {
            const LdtLayerValues v = values(i);
            const QJsonArray r = recs[i].toArray();
            // Segments run from the surface down, but their layer numbers, the fourth value, run
            // 0, 2, 3, 1: surface, first boundary, second boundary, bottom. The seventh value is
            // the thickness below each one; for the surface it is the whole depth to the bottom,
            // not the distance to the first boundary.
            const auto seg = [&](int s) { return r[s].toArray(); };
            QCOMPARE(seg(0), (QJsonArray{0, 1, 0xFF0000, 0, permittivity, velocity, bottom, 0}));
            QCOMPARE(seg(1), (QJsonArray{v.depth1, v.sample1, 0x00FF00, 2, permittivity, velocity, v.thickness1, 0}));
            QCOMPARE(seg(2), (QJsonArray{v.depth2, v.sample2, 0x00FFFF, 3, permittivity, velocity, v.thickness2, 0}));
            QCOMPARE(seg(3), (QJsonArray{bottom, 511, 0xFF0000, 1, permittivity, velocity, 0, 0}));
        }

        // The viewer's reader takes the tracked boundaries as its layers.
        LdtFile::Contents contents;
        // Collects what the reader objects to; an Ok result alone would not show that the list
        // stayed empty.
        QStringList damage;
        QCOMPARE(LdtFile::read(path, records, 512, &contents, &damage), LdtFile::ReadResult::Ok);
        QVERIFY2(damage.isEmpty(), qPrintable(damage.join('\n')));
        QCOMPARE(contents.traceBlocks, records);
        QCOMPARE(contents.timeRange, timeRange);
        // Layer numbers 2 and 3 are the boundaries; the surface and bottom records are not layers.
        QCOMPARE(contents.layers.size(), 2);
        for (int i = 0; i < records; ++i) {
            QCOMPARE(contents.layers[0].points[i], values(i).sample1);
            QCOMPARE(contents.layers[1].points[i], values(i).sample2);
        }
    }
}

void TestLayerFiles::reportPoints_data()
{
    // Kept as text because the settings store holds text, which lets the last rows try a value
    // that is no number.
    QTest::addColumn<QString>("interval");
    QTest::addColumn<QList<double>>("positions");
    QTest::addColumn<Stations>("stations");
    using S = Stations;
    // 0.2 gives station 0, 0.9 gives none, 1.3 is the first at or past 1, and 2.0 falls exactly on
    // 2.
    QTest::newRow("interval 1") << "1" << QList<double>{0.2, 0.9, 1.3, 2.0} << S{{0, 0}, {1, 2}, {2, 3}};
    // Two records at 0.0 give station 0 once, with the values of the first.
    QTest::newRow("from 0") << "1" << QList<double>{0.0, 0.0, 0.5, 1.0, 1.6} << S{{0, 0}, {1, 3}};
    // Records a little more than an interval apart: measuring from the last point drifted
    // past station 1; the stations stay at the whole metres.
    QTest::newRow("no drift") << "1" << QList<double>{0.3, 1.05, 2.1, 3.15, 4.2, 5.25}
                              << S{{0, 0}, {1, 1}, {2, 2}, {3, 3}, {4, 4}, {5, 5}};
    // The first record at or past a station gives it, however far past.
    QTest::newRow("leap") << "1" << QList<double>{0.5, 3.5, 3.9} << S{{0, 0}, {1, 1}, {2, 1}, {3, 1}};
    // Backwards and on again: a station is given once.
    QTest::newRow("reversing") << "1" << QList<double>{0.5, 1.2, 0.8, 1.5, 2.1} << S{{0, 0}, {1, 1}, {2, 4}};
    QTest::newRow("on the station") << "1" << QList<double>{0.999, 1.0, 1.001} << S{{0, 0}, {1, 1}};
    // The next file of a recording begins further on: with the station at or before it.
    QTest::newRow("next file") << "1" << QList<double>{37.4, 37.9, 38.2} << S{{37, 0}, {38, 2}};
    // Stations are multiples of the interval: 2.6 is the first past 2.5, 5.0 meets 5 exactly and
    // 7.6 is the first past 7.5.
    QTest::newRow("interval 2.5") << "2.5" << QList<double>{0.2, 2.4, 2.6, 5.0, 7.4, 7.6}
                                  << S{{0, 0}, {2.5, 2}, {5, 3}, {7.5, 5}};
    // A store edited by hand: no interval gives the factory 1 m.
    QTest::newRow("interval 0") << "0" << QList<double>{0.2, 0.4, 1.1} << S{{0, 0}, {1, 2}};
    QTest::newRow("interval text") << "x" << QList<double>{0.2, 0.4, 1.1} << S{{0, 0}, {1, 2}};
}

void TestLayerFiles::reportPoints()
{
    QFETCH(QString, interval);
    QFETCH(QList<double>, positions);
    QFETCH(Stations, stations);
    m_ld->setValue(QStringLiteral("ReportOn"), QStringLiteral("Yes"));
    m_ld->setValue(QStringLiteral("ReportHTML"), QStringLiteral("Yes"));
    m_ld->setValue(QStringLiteral("ReportInterval"), interval);
    const QString gpr = m_dir.filePath(QStringLiteral("R.gpr2"));
    auto f = files();
    f->create(gpr, 1, 9.0, [](int) { return CLayerFiles::ChannelInfo{40, 512}; });
    for (int i = 0; i < positions.size(); ++i)
        f->write(0, values(i), positions[i]);
    f->close();
    QStringList expected;
    for (const auto &[distance, record] : stations) {
        const LdtLayerValues v = values(record);
        // Station labels carry whole metres, so 2.5 is written as 2 and 7.5 as 7.
        const int metres = int(distance);
        // The first arg() fills both %1 marks, giving label, thickness and distance. The thickness
        // is the difference of two depths that are each cut to whole centimetres first: record 1
        // has 310 / 10 - 105 / 10 = 31 - 10 = 21, where 205 / 10 would give 20. All stations here
        // lie below one kilometre, hence K0.
        expected << QStringLiteral("K0+%1 %2 %1").arg(metres).arg(double((v.depth1 + v.thickness1) / 10 - v.depth1 / 10), 0, 'f', 2);
    }
    QCOMPARE(reportRows(m_dir.filePath(QStringLiteral("R.htm"))), expected);
}

void TestLayerFiles::nextRecordingReportsFromItsStart()
{
    // One scan session records twice: the second recording's positions start again from 0, and
    // its report must not wait until they pass where the first recording's report ended.
    m_ld->setValue(QStringLiteral("ReportOn"), QStringLiteral("Yes"));
    m_ld->setValue(QStringLiteral("ReportHTML"), QStringLiteral("Yes"));
    m_ld->setValue(QStringLiteral("ReportInterval"), QStringLiteral("1"));
    // One object makes both recordings; a new one for each could not show a report position left
    // over from the first.
    auto f = files();
    for (const char *name : {"First.gpr2", "Second.gpr2"}) {
        f->create(m_dir.filePath(QLatin1String(name)), 2, 9.0, [](int) { return CLayerFiles::ChannelInfo{40, 512}; });
        // The first recording runs from 0.2 to 7.7 and the second only from 0.3 to 2.8. If the
        // station count were carried over, the second report would wait for station 8 and stay
        // empty.
        for (double p = name[0] == 'F' ? 0.2 : 0.3; p < (name[0] == 'F' ? 8.0 : 3.0); p += 0.5) {
            f->write(0, values(1), p);
            f->write(1, values(2), p);
        }
        f->close();
    }
    // 0.3, 1.3 and 2.3 in each channel.
    QCOMPARE(reportStations(m_dir.filePath(QStringLiteral("Second_1.htm"))), 3);
    QCOMPARE(reportStations(m_dir.filePath(QStringLiteral("Second_2.htm"))), 3);
}

// Returns the stations of a report in order, each as its three cells joined by spaces. A report
// that does not have exactly two tables gives one line with their number instead, so the
// comparison fails with a readable reason.
QStringList TestLayerFiles::reportRows(const QString &htm)
{
    const QJsonArray tables = reportRead(QStringLiteral("html"), htm);
    if (tables.size() != 2)
        return {QStringLiteral("%1 tables").arg(tables.size())};
    // The stations run down the first group of columns, then the second and the third.
    QStringList out;
    const QJsonArray rows = tables[1].toArray();
    // The group loop is the outer one because stations fill a whole column group before the next
    // begins. Row 0 is skipped as it holds no station, and a cell with a single space is an unused
    // place.
    for (int g = 0; g < 3; ++g)
        for (int r = 1; r < rows.size(); ++r) {
            const QJsonArray row = rows[r].toArray();
            if (row[3 * g].toString() != QLatin1String(" "))
                out << row[3 * g].toString() + QLatin1Char(' ') + row[3 * g + 1].toString() + QLatin1Char(' ')
                           + row[3 * g + 2].toString();
        }
    return out;
}

// Counts the filled places only, so the loop order does not matter here. It returns -1 when the
// report does not have two tables, which keeps an unreadable report apart from one without
// stations.
int TestLayerFiles::reportStations(const QString &htm)
{
    const QJsonArray tables = reportRead(QStringLiteral("html"), htm);
    if (tables.size() != 2)
        return -1;
    int stations = 0;
    const QJsonArray rows = tables[1].toArray();
    for (int r = 1; r < rows.size(); ++r)
        for (int g = 0; g < 3; ++g)
            if (rows[r].toArray()[3 * g].toString() != QLatin1String(" "))
                ++stations;
    return stations;
}

void TestLayerFiles::reversingRemovesRecord()
{
    const QString gpr = m_dir.filePath(QStringLiteral("B.gpr2"));
    auto f = files();
    f->create(gpr, 2, 9.0, [](int) { return CLayerFiles::ChannelInfo{40, 256}; });
    for (int i = 0; i < 4; ++i)
        f->write(0, values(i), i);
    // One record in the other channel shows that removeLast(0) leaves it alone.
    f->write(1, values(0), 0);
    const QString path = CLayerFiles::layerFilePath(gpr, 2, 1);
    const qint64 before = QFileInfo(path).size();
    f->removeLast(0);
    // The file shrinks by one whole record at once, before close().
    QCOMPARE(QFileInfo(path).size(), before - 164);
    QCOMPARE(f->writer(0)->recordCount(), 3);
    QCOMPARE(f->writer(1)->recordCount(), 1);
    // The next record takes the removed one's place.
    f->write(0, values(9), 9);
    f->close();
    const QJsonObject py = pythonRead(path);
    QCOMPARE(py.value("count").toInt(), 4);
    // Record 3, segment 1 (the first boundary), value 1 (its sample): 20 + 9 = 29, where the
    // removed record had 23.
    QCOMPARE(py.value("records").toArray()[3].toArray()[1].toArray()[1].toInt(), values(9).sample1);
    QCOMPARE(py.value("rest").toInt(), 0);
}

void TestLayerFiles::reportOneBlockPerKilometre_data()
{
    QTest::addColumn<bool>("html");
    QTest::newRow("htm") << true;
    QTest::newRow("xls") << false;
}

void TestLayerFiles::reportOneBlockPerKilometre()
{
    QFETCH(bool, html);
    m_ld->setValue(QStringLiteral("ReportOn"), QStringLiteral("Yes"));
    m_ld->setValue(QStringLiteral("ReportHTML"), html ? QStringLiteral("Yes") : QStringLiteral("No"));
    m_ld->setValue(QStringLiteral("ReportInterval"), QStringLiteral("50"));
    const QString gpr = m_dir.filePath(html ? QStringLiteral("K.gpr2") : QStringLiteral("L.gpr2"));
    auto f = files();
    f->create(gpr, 1, 9.0, [](int) { return CLayerFiles::ChannelInfo{40, 512}; });
    // A record every 10 m over 2.5 km: kilometres 0, 1 and 2.
    for (int i = 1; i <= 250; ++i)
        f->write(0, values(i % 7), i * 10.0);
    f->close();
    QVERIFY2(m_errors.isEmpty(), qPrintable(m_errors.join('\n')));
    const QString report = m_dir.filePath(html ? QStringLiteral("K.htm") : QStringLiteral("L.xls"));
    const QJsonArray read = reportRead(html ? QStringLiteral("html") : QStringLiteral("xls"), report);
    // An HTML report has two tables for each kilometre, 3 x 2 = 6; the reading of an xls report
    // has one entry for each.
    QCOMPARE(read.size(), html ? 6 : 3);
}

void TestLayerFiles::fullDiskLoggedOnce()
{
    const QString gpr = m_dir.filePath(QStringLiteral("F.gpr2"));
    auto f = files();
    f->create(gpr, 1, 9.0, [](int) { return CLayerFiles::ChannelInfo{40, 512}; });
    const QString path = CLayerFiles::layerFilePath(gpr, 1, 1);
    // Room for the header and ten records, then the file cannot grow.
    std::signal(SIGXFSZ, SIG_IGN);
    // The limit holds for the whole process, so the old one is kept to be put back. With SIGXFSZ
    // ignored, a write past the limit fails with an error instead of ending the program.
    rlimit old{};
    QCOMPARE(getrlimit(RLIMIT_FSIZE, &old), 0);
    rlimit limited = old;
    // The 100 spare bytes are too few for an eleventh record of 164 but enough for the 52-byte
    // trailer.
    limited.rlim_cur = QFileInfo(path).size() + 10 * 164 + 100;
    QCOMPARE(setrlimit(RLIMIT_FSIZE, &limited), 0);
    for (int i = 0; i < 30; ++i)
        f->write(0, values(i), i);
    // Closed while the limit still holds, so the trailer and the final count have to be written
    // under it too.
    f->close();
    QCOMPARE(setrlimit(RLIMIT_FSIZE, &old), 0);
    // Twenty of the thirty records do not fit, yet a single error is logged and a single text
    // shown.
    QCOMPARE(m_errors.size(), 1);
    QVERIFY(m_errors.first().contains(path));
    QCOMPARE(m_shown, QStringList{QStringLiteral("File writing error")});
    // The whole records that fit stay readable, and the header counts them.
    const QJsonObject py = pythonRead(path);
    QCOMPARE(py.value("count").toInt(), 10);
    QCOMPARE(py.value("rest").toInt(), 0);
    // 6 is the length of "F.gpr2"; the exact size shows that no part of the eleventh record stays
    // behind.
    QCOMPARE(QFileInfo(path).size(), qint64(17 + 6 + 10 * 164 + 52));
}

void TestLayerFiles::unopenableFileIsLogged()
{
    // The record folder is missing: the channel's records are dropped, the recording goes on.
    const QString gpr = m_dir.filePath(QStringLiteral("missing/U.gpr2"));
    auto f = files();
    f->create(gpr, 2, 9.0, [](int) { return CLayerFiles::ChannelInfo{40, 512}; });
    QCOMPARE(m_errors, (QStringList{QStringLiteral("Cannot create LDT flle for channel: 1"),
                                    QStringLiteral("Cannot create LDT flle for channel: 2")}));
    // Writing and closing must also work for a channel that has no open file, without showing the
    // user anything.
    f->write(0, values(0), 0);
    f->close();
    QVERIFY(m_shown.isEmpty());
}

// Runs the tests without a GUI application, so no display is needed.
QTEST_GUILESS_MAIN(TestLayerFiles)
#include "tst_layerfiles.moc"
