// The road layer-thickness report written to real files and read back by independent readers:
// Python's html.parser for the page, xlrd for the workbook, Python's statistics for the summary.
// Runs under a comma-decimal locale: every number in the report must keep its point.
#include "layersreport.h"
#include "settingsfile.h"

#include <QDate>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// One measured point: the depths of the two layer boundaries in centimetres and the distance along
// the road in metres. The report takes the thickness as second minus first, so {2, 12, 5} is 10 cm
// at 5 m.
struct Pt
{
    double first;
    double second;
    double distance;
};
using Points = QList<Pt>;

} // namespace

// Needed for addColumn<Points> and QFETCH to carry the list in a QVariant. The macro specialises a
// Qt template and has to stand at global scope, which is why the unnamed namespace is closed
// before it and opened again after it.
Q_DECLARE_METATYPE(Points)

namespace {

// Runs the checker script with the given arguments and returns its standard output. A script that
// fails to start, takes longer than two minutes or exits with a code other than 0 gives an empty
// array. That parses to an empty JSON array, so a caller's size checks fail instead of passing on
// no data.
QByteArray runPython(const QStringList &args)
{
    QProcess p;
    p.start(QStringLiteral("/usr/bin/python3"),
            QStringList{QStringLiteral(VX_TEST_SOURCE_DIR "/reportcheck.py")} + args);
    if (!p.waitForFinished(120000) || p.exitCode() != 0) {
        // The script's own error text goes to the test log here, because the empty result returned
        // next no longer tells why the check failed.
        qWarning() << p.readAllStandardError();
        return QByteArray();
    }
    return p.readAllStandardOutput();
}

// Stations of a station table in report order: each column group top to bottom, groups left to
// right; blank groups left out.
QStringList stations(const QJsonArray &table)
{
    QStringList out;
    // Each row has three groups of three cells (station, thickness, distance), so the station of
    // group g is cell 3 * g. Row 0 is the header. Seven stations fill three rows as 3, 3 and 1,
    // and the two unused groups at the right hold a single space, which is what the comparison
    // drops.
    for (int g = 0; g < 3; ++g)
        for (int r = 1; r < table.size(); ++r) {
            const QString s = table[r].toArray()[3 * g].toString();
            if (s != QLatin1String(" "))
                out << s;
        }
    return out;
}

// Returns the average and the deviation as one string with a space between them, ready to compare
// with the two summary cells. The absolute thickness goes in: the pair 20, 12 counts as 8, not -8.
QString pythonStats(const Points &points)
{
    QStringList args{QStringLiteral("stats")};
    // Seventeen significant digits carry a double through text without loss, so Python starts from
    // exactly the same values. QString::number writes a decimal point under any locale.
    for (const Pt &p : points)
        args << QString::number(std::fabs(p.second - p.first), 'g', 17);
    return QString::fromUtf8(runPython(args)).trimmed();
}

} // namespace

// Each test feeds points to CLayersReport through run() or directly, then inspects the file it
// left on disk. The object lives through the full run, so init() resets what the tests share.
class TestLayersReport : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void pageBytes();
    void reportName_data();
    void reportName();
    void stationTables_data();
    void stationTables();
    void summaryAgainstPython();
    void thicknessLimits();
    void noPointsAtAll();
    void workbookBlocks();
    void crowdedKilometre();
    void longRoadSectionInCells();
    void failures_data();
    void failures();
    void writeFailureIsReported_data();
    void writeFailureIsReported();

private:
    // Writes a report of the points under the settings and returns its parsed tables.
    QJsonArray htmlTables(const Points &points, QString *path = nullptr);
    // Unlike htmlTables, this switches ReportHTML to No itself, and the setting stays that way for
    // the rest of the test. The result holds one object per sheet, with its "name" and its "rows"
    // of cell strings.
    QJsonArray xlsSheets(const Points &points, QString *path = nullptr);
    void setSettings(const QString &key, const QString &value) { m_settings->setValue(key, value); }
    bool run(const QString &name, const Points &points, QString *file);

    // One folder for all tests, deleted with the test object. Helpers reuse the names r_1 and w_1
    // in it, so a second report in the same test replaces the first.
    QTemporaryDir m_dir;
    std::unique_ptr<SettingsFile> m_settings;
    // Error lines the report has logged since init(), in order. A test that expects success checks
    // that it is empty.
    QStringList m_errors;
};

// Qt Test calls this before every test function and again before every data row, so no row starts
// with the logged errors of the one before. HTML output is the default that htmlTables relies on.
void TestLayersReport::init()
{
    QVERIFY(m_dir.isValid());
    m_settings = std::make_unique<SettingsFile>(m_dir.filePath(QStringLiteral("VX_LDV.cfg")));
    setSettings(QStringLiteral("ReportHTML"), QStringLiteral("Yes"));
    m_errors.clear();
}

// Takes a report through its full sequence: begin, one addPoint per point, finish. The result is
// that of finish(). The file name is handed out even when finish() fails, so a caller has to look
// at the result before reading the file.
bool TestLayersReport::run(const QString &name, const Points &points, QString *file)
{
    // The second callback of the sink receives the error lines. It captures this, which is fine
    // because the report ends with this function, before the test object does.
    CLayersReport report(name, *m_settings, LogSink{{}, [this](const QString &t) { m_errors << t; }});
    report.begin();
    for (const Pt &p : points)
        report.addPoint(p.first, p.second, p.distance);
    const bool ok = report.finish();
    if (file)
        *file = report.fileName();
    return ok;
}

// Returns the tables of the page as nested arrays: table, row, cell text. Tables come in pairs per
// block, the summary at 2 * b and the stations at 2 * b + 1. A failed report gives an empty array
// and leaves path unset.
QJsonArray TestLayersReport::htmlTables(const Points &points, QString *path)
{
    QString file;
    if (!run(m_dir.filePath(QStringLiteral("r_1.ldt")), points, &file))
        return QJsonArray();
    if (path)
        *path = file;
    return QJsonDocument::fromJson(runPython({QStringLiteral("html"), file})).array();
}

QJsonArray TestLayersReport::xlsSheets(const Points &points, QString *path)
{
    setSettings(QStringLiteral("ReportHTML"), QStringLiteral("No"));
    QString file;
    if (!run(m_dir.filePath(QStringLiteral("w_1.ldt")), points, &file))
        return QJsonArray();
    if (path)
        *path = file;
    return QJsonDocument::fromJson(runPython({QStringLiteral("xls"), file})).array();
}

// The whole page of one block of seven stations, written out by hand: thicknesses 10 to 70 cm
// (average 40, population deviation sqrt(2800 / 7) = 20), 10 and 70 outside 20..60, starting
// point km 12, and one point with a first depth of 0 that must leave no trace.
void TestLayersReport::pageBytes()
{
    // Holds the characters that HTML must escape: the expected page has &lt;, &gt;, &amp; and
    // &quot; in their place.
    setSettings(QStringLiteral("RoadSection"), QStringLiteral("Road <b>&\""));
    setSettings(QStringLiteral("StartingPointKm"), QStringLiteral("12"));
    setSettings(QStringLiteral("MinThick"), QStringLiteral("20"));
    setSettings(QStringLiteral("MaxThick"), QStringLiteral("60"));
    // Distances are cut to whole metres, not rounded: 105.5 appears as K12+105 and 999.9 as
    // K12+999, where rounding would give 1000. The points with thickness 10 and 70 show N/A in
    // their rows but still count in the average of 40.
    const Points points{{2, 12, 5},     {2, 22, 105.5}, {2, 32, 210}, {2, 42, 345},
                        {2, 52, 500},   {2, 62, 700},   {0, 99, 800}, {2, 72, 999.9}};
    // The page carries the current date, and midnight may pass while it is written. The date is
    // taken before and after, and the page may match either one.
    const QString before = QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd"));
    QString file;
    QVERIFY(run(m_dir.filePath(QStringLiteral("page.ldt")), points, &file));
    QCOMPARE(file, m_dir.filePath(QStringLiteral("page.htm")));
    QFile f(file);
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QByteArray got = f.readAll();

    // Builds the expected page for a given date. The bytes are compared exactly, so the carriage
    // returns, the unclosed station rows and the spelling of the labels are all part of what is
    // checked.
    auto expected = [](const QString &date) {
        QByteArray e =
            "<html><head><meta http-equiv=Content-Type content=text/html; charset=utf-8><meta http-equiv=Content-Language "
            "content=en><title>Road data</title></head><body>"
            "<strong>Project name:</strong> Road &lt;b&gt;&amp;&quot;<br>\r"
            "<strong>Construction unit:</strong><br>\r"
            "<strong>Supervisor:</strong><br>\r"
            "<table border=1 width=100%><br>\r<tr>"
            "<td>Structural layer name: </td><td>Asphalt surface</td><td>Average thickness (cm)</td><td>40.00</td>"
            "<td>Standart deviation</td><td>20.00</td></tr>"
            "<tr><td>Thickness representative value (cm)</td><td>0</td><td>Design thickness (cm)</td><td>0</td>"
            "<td>Conclusion</td></tr></table>"
            "<table border=1 width=100%><br>\r<tr>"
            "<td>Station</td><td>Thickness (cm)</td><td>Exact distance (m)</td>"
            "<td>Station</td><td>Thickness (cm)</td><td>Exact distance (m)</td>"
            "<td>Station</td><td>Thickness (cm)</td><td>Exact distance (m)</td></tr>"
            "<tr><td>K12+5</td><td>N/A</td><td>12005</td><td>K12+345</td><td>40.00</td><td>12345</td>"
            "<td>K12+999</td><td>N/A</td><td>12999</td>"
            "<tr><td>K12+105</td><td>20.00</td><td>12105</td><td>K12+500</td><td>50.00</td><td>12500</td>"
            "<td> </td><td> </td><td> </td>"
            "<tr><td>K12+210</td><td>30.00</td><td>12210</td><td>K12+700</td><td>60.00</td><td>12700</td>"
            "<td> </td><td> </td><td> </td>"
            "</table><br>\r<pre>Detection people: ___________      Reviewer: ___________       "
            "PIC: ___________       Date: <u>";
        return e + date.toUtf8() + "</u></pre><br>\r<br>\r</body></html>";
    };
    const QString after = QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd"));
    // Only when the first date does not match is the second one tried, and QCOMPARE then prints
    // both byte arrays if that fails too.
    if (got != expected(before))
        QCOMPARE(got, expected(after));
    QVERIFY(m_errors.isEmpty());
}

// Paths are relative to a folder that reportName() creates. The rows with ".ldt" in a folder name
// make sure that just the ending of the file name is exchanged: x.ldt.d/r.ldt becomes
// x.ldt.d/r.htm, with the folder untouched.
void TestLayersReport::reportName_data()
{
    QTest::addColumn<QString>("html");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("expected");
    QTest::newRow("htm") << "Yes" << "a/r_1.ldt" << "a/r_1.htm";
    QTest::newRow("xls") << "No" << "a/r_2.ldt" << "a/r_2.xls";
    QTest::newRow("folder with the suffix") << "Yes" << "x.ldt.d/r.ldt" << "x.ldt.d/r.htm";
    QTest::newRow("folder with the suffix, xls") << "No" << "x.ldt.d/r_1.ldt" << "x.ldt.d/r_1.xls";
    QTest::newRow("Cyrillic path, xls") << "No" << "Дорога/отчёт_1.ldt" << "Дорога/отчёт_1.xls";
    QTest::newRow("Cyrillic path, htm") << "Yes" << "Дорога/отчёт_1.ldt" << "Дорога/отчёт_1.htm";
}

void TestLayersReport::reportName()
{
    QFETCH(QString, html);
    QFETCH(QString, name);
    QFETCH(QString, expected);
    setSettings(QStringLiteral("ReportHTML"), html);
    const QString folder = m_dir.filePath(QStringLiteral("names/"));
    // The report does not create folders, as the "missing folder" rows of failures() show, so the
    // path has to exist before the run.
    QVERIFY(QDir().mkpath(folder + QFileInfo(name).path()));
    QString file;
    QVERIFY(run(folder + name, {{1, 20, 3}}, &file));
    QCOMPARE(file, folder + expected);
    // Comparing the name alone would not prove that the file was written under it, which matters
    // most for the Cyrillic paths.
    QVERIFY(QFileInfo(file).isFile());
}

void TestLayersReport::stationTables_data()
{
    QTest::addColumn<Points>("points");
    // Per block: station count, first and last station.
    QTest::addColumn<QStringList>("blocks");

    // Every point has the same thickness of 10, since only the grouping into blocks matters. The
    // lists hold 1101 and 1100 points, one point per metre, and differ just in whether they start
    // at 0 or 1 m.
    Points from0, from1;
    for (int d = 0; d <= 1100; ++d) {
        from0 << Pt{5, 15, double(d)};
        if (d > 0)
            from1 << Pt{5, 15, double(d)};
    }
    // 1000 points fill the buffer: from 0 m that happens at 999 m, and the point at 1000 m opens
    // kilometre 1 alone; from 1 m the buffer fills with the point at 1000 m, which closes
    // kilometre 0.
    QTest::newRow("0..1100 m") << from0 << QStringList{"1000 K0+0 K0+999", "101 K1+0 K1+100"};
    QTest::newRow("1..1100 m") << from1 << QStringList{"1000 K0+1 K0+1000", "100 K1+1 K1+100"};

    Points seven;
    for (int i = 0; i < 7; ++i)
        seven << Pt{1, 30, 10.0 + i};
    QTest::newRow("7 stations") << seven << QStringList{"7 K0+10 K0+16"};

    // The first point of a new kilometre closes the block of the one before and is listed in
    // it; a lone point cannot close a block, so kilometre 1 has none of its own here.
    Points change{{1, 30, 998}, {1, 30, 1500}, {1, 30, 2003}, {1, 30, 2500}};
    QTest::newRow("kilometre change") << change << QStringList{"2 K0+998 K0+1500", "2 K2+3 K2+500"};
    // The points at 1 m and 2 m have a first depth of 0 and are dropped, so the block holds one
    // station, and K0+3 is both its first and its last.
    Points zero{{0, 30, 1}, {0, 40, 2}, {1, 30, 3}};
    QTest::newRow("first depth 0 ignored") << zero << QStringList{"1 K0+3 K0+3"};
}

// Reduces each block to a string such as "7 K0+10 K0+16" and compares it with the row's text. The
// number of tables is checked first, so a missing or an extra block fails there and not as a
// confusing mismatch of stations.
void TestLayersReport::stationTables()
{
    QFETCH(Points, points);
    QFETCH(QStringList, blocks);
    const QJsonArray tables = htmlTables(points);
    QVERIFY(m_errors.isEmpty());
    // Two tables per block: summary, stations.
    QCOMPARE(tables.size(), blocks.size() * 2);
    for (int b = 0; b < blocks.size(); ++b) {
        const QStringList s = stations(tables[2 * b + 1].toArray());
        QCOMPARE(QStringLiteral("%1 %2 %3").arg(s.size()).arg(s.value(0), s.value(s.size() - 1)), blocks[b]);
    }
}

// Checks the average and the deviation against an independent calculation. The thicknesses of
// block 0 are 4.5, 21.25, 8, 0.3 and 22, those of block 1 are 4 and 39.44.
void TestLayersReport::summaryAgainstPython()
{
    // Kilometre 0 with a signed thickness (second boundary above the first), then kilometre 1.
    const Points points{{10, 14.5, 100}, {10, 31.25, 400}, {20, 12, 800}, {10, 10.3, 999},
                        {5, 27, 1001},   {5, 9, 1400},     {5, 44.44, 1999}};
    const QJsonArray tables = htmlTables(points);
    QCOMPARE(tables.size(), 4);
    // Block 0 holds its own four points and the first of kilometre 1 (all at or beyond 0 m);
    // block 1 the two after it.
    const QString block0 = pythonStats(points.mid(0, 5));
    const QString block1 = pythonStats(points.mid(5));
    for (int b = 0; b < 2; ++b) {
        // The summary table's first row alternates labels and values: cell 3 is the average, cell
        // 5 the deviation.
        const QJsonArray row = tables[2 * b].toArray()[0].toArray();
        QCOMPARE(row[3].toString() + QLatin1Char(' ') + row[5].toString(), b == 0 ? block0 : block1);
    }
    // The signed thickness of the station table: 12 - 20.
    const QJsonArray stationRows = tables[1].toArray();
    // Without this flag the loop would pass silently if station K0+800 were missing from the
    // table. The point is listed with N/A for its signed -8, although the summary counts it as 8.
    bool seen = false;
    for (int r = 1; r < stationRows.size(); ++r)
        for (int g = 0; g < 3; ++g)
            if (stationRows[r].toArray()[3 * g].toString() == QLatin1String("K0+800")) {
                QCOMPARE(stationRows[r].toArray()[3 * g + 1].toString(), QStringLiteral("N/A"));
                seen = true;
            }
    QVERIFY(seen);
}

// Both limits belong to the allowed range. With 50 to 80.5, the thicknesses 50 and 80.5 are
// printed, while 49.99 and 80.51 become N/A, so the comparison is made on the full value and not
// on a rounded one. MaxThick also has to be read with its decimal point.
void TestLayersReport::thicknessLimits()
{
    setSettings(QStringLiteral("MinThick"), QStringLiteral("50"));
    setSettings(QStringLiteral("MaxThick"), QStringLiteral("80.5"));
    const Points points{{10, 60, 1}, {10, 90.5, 2}, {10, 59.99, 3}, {10, 90.51, 4}, {20, 70, 5}, {30, 50, 6}};
    const QJsonArray tables = htmlTables(points);
    QCOMPARE(tables.size(), 2);
    const QJsonArray rows = tables[1].toArray();
    QStringList thick;
    // Six stations fill three groups of two rows without a blank, so the cells can be collected
    // group by group in the order of the points and need no filter.
    for (int g = 0; g < 3; ++g)
        for (int r = 1; r < rows.size(); ++r)
            thick << rows[r].toArray()[3 * g + 1].toString();
    QCOMPARE(thick, (QStringList{"50.00", "80.50", "N/A", "N/A", "50.00", "N/A"}));
}

// A report without points is still a valid file with one empty block. The average and the
// deviation must come out as 0.00, not as the result of a division by zero points.
void TestLayersReport::noPointsAtAll()
{
    for (const QString &html : {QStringLiteral("Yes"), QStringLiteral("No")}) {
        setSettings(QStringLiteral("ReportHTML"), html);
        QString file;
        QVERIFY(run(m_dir.filePath(QStringLiteral("empty_1.ldt")), {}, &file));
        if (html == QLatin1String("Yes")) {
            const QJsonArray tables = QJsonDocument::fromJson(runPython({QStringLiteral("html"), file})).array();
            QCOMPARE(tables.size(), 2);
            const QJsonArray summary = tables[0].toArray()[0].toArray();
            QCOMPARE(summary[3].toString(), QStringLiteral("0.00"));
            QCOMPARE(summary[5].toString(), QStringLiteral("0.00"));
            // The station table consists of its header row alone.
            QCOMPARE(tables[1].toArray().size(), 1);
        } else {
            const QJsonArray sheets = QJsonDocument::fromJson(runPython({QStringLiteral("xls"), file})).array();
            // A workbook starts with three sheets. Only the first takes the empty block and is
            // named after kilometre 0.
            QCOMPARE(sheets.size(), 3);
            QCOMPARE(sheets[0].toObject()[QStringLiteral("name")].toString(), QStringLiteral("0km"));
            const QJsonArray rows = sheets[0].toObject()[QStringLiteral("rows")].toArray();
            QCOMPARE(rows[3].toArray()[6].toString(), QStringLiteral("0.00"));
            QCOMPARE(rows[3].toArray()[9].toString(), QStringLiteral("0.00"));
            // No station row: the foot follows the station header at row 0 + 7.
            QCOMPARE(rows.size(), 8);
            QCOMPARE(rows[7].toArray()[7].toString(), QStringLiteral("Date:"));
        }
    }
}

// Walks through the cells of one sheet: three title rows, two summary rows, the header in row 5,
// stations from row 6 on and the foot after them. The point at 1001 m closes the block of
// kilometre 12, which leaves 1200 m alone on the sheet of kilometre 13.
void TestLayersReport::workbookBlocks()
{
    setSettings(QStringLiteral("RoadSection"), QStringLiteral("M-4 <b>&\""));
    setSettings(QStringLiteral("StartingPointKm"), QStringLiteral("12"));
    const Points points{{1, 21, 10}, {1, 31, 345}, {1, 41, 700}, {1, 51, 1001}, {1, 26, 1200}};
    const QJsonArray sheets = xlsSheets(points);
    QVERIFY(m_errors.isEmpty());
    QCOMPARE(sheets.size(), 3);
    QCOMPARE(sheets[0].toObject()[QStringLiteral("name")].toString(), QStringLiteral("12km"));
    QCOMPARE(sheets[1].toObject()[QStringLiteral("name")].toString(), QStringLiteral("13km"));
    // Two blocks use two sheets, and the third keeps its default name.
    QCOMPARE(sheets[2].toObject()[QStringLiteral("name")].toString(), QStringLiteral("Sheet3"));
    const QJsonArray rows = sheets[0].toObject()[QStringLiteral("rows")].toArray();
    // Reads one cell as text. A cell outside the data gives an empty string, so it fails a
    // comparison with a real value instead of stopping the test.
    auto at = [&rows](int r, int c) { return rows[r].toArray()[c].toString(); };
    // Cells take the text as it is, without the escaping that the page needs.
    QCOMPARE(at(0, 0), QStringLiteral("Project name: M-4 <b>&\""));
    QCOMPARE(at(1, 0), QStringLiteral("Construction unit:"));
    QCOMPARE(at(2, 0), QStringLiteral("Supervisor:"));
    QCOMPARE(at(3, 0), QStringLiteral("Structural layer name: "));
    QCOMPARE(at(3, 2), QStringLiteral("Asphalt surface"));
    QCOMPARE(at(3, 4), QStringLiteral("Average thickness (cm)"));
    QCOMPARE(at(3, 6) + QLatin1Char(' ') + at(3, 9), pythonStats(points.mid(0, 4)));
    QCOMPARE(at(3, 7), QStringLiteral("Standart deviation"));
    QCOMPARE(at(4, 0), QStringLiteral("Thickness representative value (cm)"));
    QCOMPARE(at(4, 2), QStringLiteral("0"));
    QCOMPARE(at(4, 3), QStringLiteral("Design thickness (cm)"));
    QCOMPARE(at(4, 5), QStringLiteral("0"));
    QCOMPARE(at(4, 6), QStringLiteral("Conclusion"));
    for (int g = 0; g < 3; ++g) {
        QCOMPARE(at(5, 3 * g), QStringLiteral("Station"));
        QCOMPARE(at(5, 3 * g + 1), QStringLiteral("Thickness (cm)"));
        QCOMPARE(at(5, 3 * g + 2), QStringLiteral("Exact distance (m)"));
    }
    // Four stations: rows of 2, 2 and 0.
    QCOMPARE(at(6, 0) + QLatin1Char('|') + at(6, 1) + QLatin1Char('|') + at(6, 2), QStringLiteral("K12+10|20.00|12010"));
    QCOMPARE(at(6, 3) + QLatin1Char('|') + at(6, 4) + QLatin1Char('|') + at(6, 5), QStringLiteral("K12+700|40.00|12700"));
    QCOMPARE(at(7, 0) + QLatin1Char('|') + at(7, 2), QStringLiteral("K12+345|12345"));
    // The point that closed the block keeps the kilometre of the block in its station name, so
    // 1001 m reads K12+1001. The exact distance is 12000 + 1001 = 13001.
    QCOMPARE(at(7, 3) + QLatin1Char('|') + at(7, 5), QStringLiteral("K12+1001|13001"));
    QCOMPARE(at(6, 6) + at(6, 7) + at(6, 8), QStringLiteral("   "));
    // The foot stands at row 7 plus the number of station rows: 7 + 2 = 9 here, and 7 in the empty
    // report.
    QCOMPARE(at(9, 0), QStringLiteral("Detection people: ___________      "));
    QCOMPARE(at(9, 2), QStringLiteral("Reviewer: ___________       "));
    QCOMPARE(at(9, 4), QStringLiteral("PIC: ___________       "));
    QCOMPARE(at(9, 7), QStringLiteral("Date:"));
    // Yesterday is accepted too, in case midnight passed between writing the workbook and this
    // check.
    QVERIFY(at(9, 8) == QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd"))
            || at(9, 8) == QDate::currentDate().addDays(-1).toString(QStringLiteral("yyyy-MM-dd")));
}

// Several blocks can belong to one kilometre, but sheet names in a workbook must be unique, so the
// second and third block get a number in brackets.
void TestLayersReport::crowdedKilometre()
{
    Points points;
    // Points every 0.25 m fill the 1000-point buffer at 249.75 m and again at 499.75 m. The third
    // block therefore starts at 500 m and ends with the point at 1000.5 m, and 1001 m opens the
    // last block.
    for (int i = 0; i < 2500; ++i)
        points << Pt{1, 21, i * 0.25};
    // Then a fourth block in kilometre 1, which needs a sheet of its own beyond the three.
    points << Pt{1, 21, 1000.5} << Pt{1, 21, 1001};
    const QJsonArray sheets = xlsSheets(points);
    QVERIFY2(m_errors.isEmpty(), qPrintable(m_errors.join('\n')));
    QStringList names;
    for (const QJsonValue &s : sheets)
        names << s.toObject()[QStringLiteral("name")].toString();
    QCOMPARE(names, (QStringList{"0km", "0km (2)", "0km (3)", "1km"}));
    // Every block holds its own stations: 1000, 1000 and the 500 left with the first point of
    // kilometre 1.
    const QJsonArray third = sheets[2].toObject()[QStringLiteral("rows")].toArray();
    QCOMPARE(third[6].toArray()[0].toString(), QStringLiteral("K0+500"));
}

void TestLayersReport::longRoadSectionInCells()
{
    // Beyond any fixed buffer of 1000 characters, within the cell limit: kept whole.
    const QString road = QString(3000, QChar(0x0416));
    setSettings(QStringLiteral("RoadSection"), road);
    const QJsonArray sheets = xlsSheets({{1, 21, 5}});
    QCOMPARE(sheets[0].toObject()[QStringLiteral("rows")].toArray()[0].toArray()[0].toString(),
             QStringLiteral("Project name: ") + road);
    // Beyond the cell limit: cut there, and the workbook is still written.
    setSettings(QStringLiteral("RoadSection"), QString(40000, QLatin1Char('x')));
    const QJsonArray cut = xlsSheets({{1, 21, 5}});
    // The limit applies to the complete cell text. The label takes 14 characters of it, which
    // leaves 32753 of the 40000.
    QCOMPARE(cut[0].toObject()[QStringLiteral("rows")].toArray()[0].toArray()[0].toString().size(), 32767);
}

// Two formats times three kinds of failure give six rows.
void TestLayersReport::failures_data()
{
    QTest::addColumn<QString>("html");
    QTest::addColumn<QString>("kind");
    for (const char *h : {"Yes", "No"})
        for (const char *k : {"missing folder", "file as folder", "link to /dev/full"})
            QTest::newRow(qPrintable(QStringLiteral("%1, %2").arg(k, h))) << QString::fromLatin1(h) << QString::fromLatin1(k);
}

// The three kinds fail at different points: a folder that does not exist, a path that runs through
// a plain file, and a target that can be opened but refuses data, since /dev/full answers every
// write with "no space left".
void TestLayersReport::failures()
{
    QFETCH(QString, html);
    QFETCH(QString, kind);
    setSettings(QStringLiteral("ReportHTML"), html);
    const QString suffix = html == QLatin1String("Yes") ? QStringLiteral(".htm") : QStringLiteral(".xls");
    QString name;
    if (kind == QLatin1String("missing folder")) {
        name = m_dir.filePath(QStringLiteral("nowhere/r_1.ldt"));
    } else if (kind == QLatin1String("file as folder")) {
        QFile plain(m_dir.filePath(QStringLiteral("plain")));
        QVERIFY(plain.open(QIODevice::WriteOnly));
        name = plain.fileName() + QStringLiteral("/r_1.ldt");
    } else {
        name = m_dir.filePath(QStringLiteral("full_1.ldt"));
        // Creating a link fails if the name is taken, so a leftover is removed first.
        QFile::remove(m_dir.filePath(QStringLiteral("full_1") + suffix));
        QVERIFY(QFile::link(QStringLiteral("/dev/full"), m_dir.filePath(QStringLiteral("full_1") + suffix)));
    }
    // Built here and not through run(), because failed() and errorString() have to be asked while
    // the report still exists.
    CLayersReport report(name, *m_settings, LogSink{{}, [this](const QString &t) { m_errors << t; }});
    report.begin();
    // The points reach from 0 to 1400 m and so make two blocks: the one up to 1000 m and the one
    // from 1100 m. A report that logged its error per block would log it twice.
    for (int d = 0; d < 1500; d += 100)
        report.addPoint(1, 21, d);
    QVERIFY(!report.finish());
    QVERIFY(report.failed());
    // Told once, not once per block.
    QCOMPARE(m_errors.size(), 1);
    QVERIFY2(m_errors.first().startsWith(QStringLiteral("Cannot create report file %1 (").arg(report.fileName())),
             qPrintable(m_errors.first()));
    QCOMPARE(report.errorString(), m_errors.first());
    // The reason itself is there, not an empty pair of brackets.
    QVERIFY(!m_errors.first().endsWith(QLatin1String("()")));
}

// A report whose writes fail half-way (a file-size limit in a child process) reports it, and the
// previous report under that name is left whole.
void TestLayersReport::writeFailureIsReported_data()
{
    QTest::addColumn<QString>("html");
    QTest::newRow("page") << "Yes";
    QTest::newRow("workbook") << "No";
}

void TestLayersReport::writeFailureIsReported()
{
    QFETCH(QString, html);
    setSettings(QStringLiteral("ReportHTML"), html);
    const QString name = m_dir.filePath(QStringLiteral("limit_1.ldt"));
    const QString page = m_dir.filePath(html == QLatin1String("Yes") ? QStringLiteral("limit_1.htm") : QStringLiteral("limit_1.xls"));
    {
        // The inner scope closes the file before the fork. Otherwise the text could still sit in
        // the buffer, and parent and child would each hold a copy of it.
        QFile old(page);
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write("previous report");
    }
    // The size limit holds for a whole process and, once the hard limit is lowered, an ordinary
    // process cannot raise it again. A child takes it, so the later tests can still write their
    // files.
    const pid_t child = fork();
    QVERIFY(child >= 0);
    if (child == 0) {
        // Exceeding the limit normally kills the process with SIGXFSZ. With the signal ignored,
        // the write fails with EFBIG instead, and the report gets the chance to handle it.
        signal(SIGXFSZ, SIG_IGN);
        rlimit limit{4096, 4096};
        setrlimit(RLIMIT_FSIZE, &limit);
        QStringList errors;
        CLayersReport report(name, *m_settings, LogSink{{}, [&errors](const QString &t) { errors << t; }});
        report.begin();
        // 3000 stations need far more than the 4096 bytes allowed, so the limit is reached in the
        // middle of the report.
        for (int d = 0; d < 3000; d += 1)
            report.addPoint(1, 21, d);
        const bool ok = report.finish();
        // The line names the file and gives the system's reason.
        const bool reasoned = errors.size() == 1 && errors.first().contains(page)
                              && errors.first().contains(QString::fromLocal8Bit(std::strerror(EFBIG)));
        // A failed QVERIFY in the child would not reach the parent, so all conditions are packed
        // into the exit code. _exit leaves at once: the child neither deletes the shared folder
        // nor goes on with the remaining tests.
        _exit(!ok && report.failed() && reasoned && errors.first().startsWith(QLatin1String("Cannot ")) ? 0 : 1);
    }
    int status = 0;
    QCOMPARE(waitpid(child, &status, 0), child);
    // Tells a child that ended by itself from one killed by a signal, for which the exit status
    // would mean nothing.
    QVERIFY(WIFEXITED(status));
    QCOMPARE(WEXITSTATUS(status), 0);
    QFile old(page);
    QVERIFY(old.open(QIODevice::ReadOnly));
    QCOMPARE(old.readAll(), QByteArray("previous report"));
}


// The tests need an event-loop application but no display. The moc file is included below because
// the class with Q_OBJECT is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TestLayersReport)
#include "tst_layersreport.moc"
