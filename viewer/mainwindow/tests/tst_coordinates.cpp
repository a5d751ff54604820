// "Export of coordinates" and "Import of coordinates" through the real actions and file dialogs:
// the export read back by an independent Python reader against the radargram's own trace
// records, the round trip, and every import fault leaving the radargram as it was.
#include "application.h"
#include "gprrecords.h"
#include "layermodel.h"
#include "mainwindow.h"
#include "viewertestapp.h"

#include <QAction>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

using namespace ViewerTest;

namespace {

const QString kExportCaption = QStringLiteral("Export of coordinates");
const QString kImportCaption = QStringLiteral("Import of coordinates");

// Reads the export and the .gpr2 file and compares each line with the trace record of its
// trace; prints what it found as JSON.
const char *kReader = R"PY(
import json, struct, sys
text_path, gpr_path = sys.argv[1], sys.argv[2]
raw = open(text_path, 'rb').read()
gpr = open(gpr_path, 'rb').read()
version, = struct.unpack_from('<i', gpr, 4)
traces, samples = struct.unpack_from('<ii', gpr, 24)
head = 44 if version == 2 else 36
at = 1536 + 4 * samples
records = []
for t in range(traces):
    time, dist, x, y, z = struct.unpack_from('<Qiiii', gpr, at)
    records.append((time, x, y, z, dist))
    at += head + 4 * samples
problems = []
if not raw.endswith(b'\r\n'):
    problems.append('no CR LF at the end')
lines = raw[:-2].split(b'\r\n')
if any(b'\n' in l or b'\r' in l for l in lines):
    problems.append('a line end other than CR LF')
out = {'header': lines[0].decode('cp1251'), 'lines': len(lines) - 1, 'labels': [], 'problems': problems}
for n, line in enumerate(lines[1:]):
    f = line.decode('cp1251').split('\t')
    if n == 0:
        out['firstFields'] = len(f)
        out['start'] = f[7:]
    elif len(f) != 7:
        problems.append('line %d has %d fields' % (n + 2, len(f)))
    if int(f[0]) != n + 1:
        problems.append('trace number %s on line %d' % (f[0], n + 2))
    got = (int(f[1]), int(f[2]), int(f[3]), int(f[4]), int(f[5]))
    if got != records[n]:
        problems.append('trace %d: %r against the record %r' % (n + 1, got, records[n]))
    out['labels'].append(f[6])
print(json.dumps(out))
)PY";

// Runs the script and returns its JSON object. A timeout or a non-zero exit code gives an empty
// object, so callers check isEmpty() before they trust any field.
QJsonObject readExport(const QString &text, const QString &gpr)
{
    QProcess py;
    // After -c and the script, the remaining arguments reach it as sys.argv[1] and sys.argv[2]:
    // the export first, the radargram second.
    py.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral("-c"), QString::fromLatin1(kReader), text, gpr});
    if (!py.waitForFinished(60000) || py.exitCode() != 0) {
        qWarning() << py.readAllStandardError();
        return {};
    }
    return QJsonDocument::fromJson(py.readAllStandardOutput()).object();
}

// The state that a refused import must leave alone: each trace's time and position, the start
// point, and the header with its changed flag. Label ids are not part of it.
struct Snapshot
{
    std::vector<std::array<qint64, 5>> positions;
    double latitude = 0, longitude = 0, angle = 0;
    QByteArray header;
    bool headerChanged = false;

    static Snapshot take()
    {
        const CApplication *app = vxApp();
        Snapshot s;
        for (const GprTraceHeader &h : app->m_traceHeaders)
            s.positions.push_back({qint64(h.time), h.x, h.y, h.z, h.distance});
        s.latitude = app->m_startLatitude;
        s.longitude = app->m_startLongitude;
        s.angle = app->m_startAngle;
        // The header is kept as its serialised bytes, so a change in any field that is written out
        // shows up without naming the field here.
        s.header = app->m_header.toBytes();
        s.headerChanged = app->m_headerChanged;
        return s;
    }
    bool operator==(const Snapshot &o) const
    {
        // The doubles are compared exactly: a value nobody stored to stays bit for bit the same.
        return positions == o.positions && latitude == o.latitude && longitude == o.longitude && angle == o.angle
               && header == o.header && headerChanged == o.headerChanged;
    }
};

} // namespace

// The survey file is generated once, while each test and each data row gets a new window with the
// file loaded again. The tests change positions in the application's memory and write to other
// names in the same folder, so one test's edits do not reach the next.
class TestCoordinates : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void exportMatchesTheTraceRecords();
    void exportThenImportKeepsEveryPosition();
    void importFaults_data();
    void importFaults();

private:
    // Exports through the action into `path`.
    bool exportTo(const QString &path);
    // Imports through the action from `path`. True means only that the dialog was answered; a
    // refused import returns true as well, and its outcome is read from messages().
    bool importFrom(const QString &path);

    QTemporaryDir m_dir;
    QString m_file;
    std::unique_ptr<CMainWindow> m_window;
    // The trace that init() puts the label on; -1 until then.
    int m_labelled = -1;
};

void TestCoordinates::initTestCase()
{
    // One channel, 300 traces of 32 samples. The fault rows name lines up to 300 and expect this
    // trace count in their messages.
    m_file = demoRadargram(m_dir.filePath(QStringLiteral("survey.gpr2")), 1, 300, 32);
    QVERIFY(!m_file.isEmpty());
}

void TestCoordinates::init()
{
    messages().clear();
    m_window = std::make_unique<CMainWindow>();
    m_window->show();
    m_window->openFileAndRefresh(m_file);
    QVERIFY(m_window->radargramShown());
    CApplication *app = vxApp();
    // The latitude and the course carry more digits than the export keeps, so rounding is seen:
    // 55.75582601 is written as 55.7558260 and 271.26 as 271.3. The negative longitude covers the
    // sign.
    app->m_startLatitude = 55.75582601;
    app->m_startLongitude = -37.6173;
    app->m_startAngle = 271.26;
    // A label in Cyrillic on a trace of its own (the label text is written in Windows-1251).
    LabelStore &labels = app->layerModel().labels();
    m_labelled = 150;
    labels.addLabel(QStringLiteral("Труба 7"), m_labelled, 0, 0xFF0000FFu, 0);
    QVERIFY(app->m_traceHeaders[size_t(m_labelled)].labelId != 0);
    // The demo survey's positions stand still at the start: give every trace its own.
    for (size_t t = 0; t < app->m_traceHeaders.size(); ++t) {
        GprTraceHeader &h = app->m_traceHeaders[t];
        // The formulas differ per field, so swapped columns would show. Trace 150 gets x = 5550 -
        // 4000 = 1550, y = 22500 % 9001 = 4498, z = -14 and distance 7500. The casts come before
        // the subtraction and the negation because t is unsigned and would wrap around.
        h.x = qint32(t * 37) - 4000;
        h.y = qint32(t * t) % 9001;
        h.z = -qint32(t % 17);
        h.distance = qint32(t * 50);
    }
    // Drops whatever opening the file reported, since the tests compare the whole message list.
    messages().clear();
}

void TestCoordinates::cleanup()
{
    // Destroyed here because the assignment in init() would build the next window while the old
    // one still exists.
    m_window.reset();
}

bool TestCoordinates::exportTo(const QString &path)
{
    // The answer is set up before the trigger, so that it is already waiting when the action
    // brings up its file dialog.
    DialogAnswers answers;
    answers.file(kExportCaption, path);
    m_window->action(QStringLiteral("coordsExportAct"))->trigger();
    return answers.waitDone();
}

bool TestCoordinates::importFrom(const QString &path)
{
    DialogAnswers answers;
    answers.file(kImportCaption, path);
    m_window->action(QStringLiteral("coordsImportAct"))->trigger();
    return answers.waitDone();
}

void TestCoordinates::exportMatchesTheTraceRecords()
{
    // The file's own records are what the reader compares with: save the positions first.
    CApplication *app = vxApp();
    const QString saved = m_dir.filePath(QStringLiteral("positions.gpr2"));
    QVERIFY(app->saveRD(saved, true));
    const QString text = m_dir.filePath(QStringLiteral("positions.txt"));
    QVERIFY(exportTo(text));
    QVERIFY2(messages().isEmpty(), qPrintable(messages().join('\n')));
    // Exporting only reads the radargram and must not mark it as changed.
    QVERIFY(!m_window->isModified());

    const QJsonObject r = readExport(text, saved);
    QVERIFY(!r.isEmpty());
    QCOMPARE(r.value("problems").toArray(), QJsonArray());
    QCOMPARE(r.value("header").toString(), QStringLiteral("#Trace\tTime\tX\tY\tZ\tDistance\tLabel"));
    QCOMPARE(r.value("lines").toInt(), app->m_traceCount);
    // Seven columns plus latitude, longitude and course, which only the first trace's line
    // carries. The reader itself reports any later line that does not have seven fields.
    QCOMPARE(r.value("firstFields").toInt(), 10);
    // Under a comma-decimal locale, still points.
    QCOMPARE(r.value("start").toArray(), QJsonArray({"55.7558260", "-37.6173000", "271.3"}));
    const QJsonArray labels = r.value("labels").toArray();
    const LabelStore &store = app->layerModel().labels();
    for (int t = 0; t < app->m_traceCount; ++t) {
        // Id 0 means that the trace has no label, and its field must then be empty.
        const qint32 id = app->m_traceHeaders[size_t(t)].labelId;
        QCOMPARE(labels.at(t).toString(), id ? store.labelText(id) : QString());
    }
    // The loop compares the export with the store; this literal also proves that the Cyrillic text
    // came through Windows-1251 intact.
    QCOMPARE(labels.at(m_labelled).toString(), QStringLiteral("Труба 7"));
}

void TestCoordinates::exportThenImportKeepsEveryPosition()
{
    CApplication *app = vxApp();
    const QString text = m_dir.filePath(QStringLiteral("roundtrip.txt"));
    QVERIFY(exportTo(text));
    // Taken before the values are spoiled. Only its positions are compared later, because the
    // start point comes back rounded to the digits of the file.
    const Snapshot before = Snapshot::take();
    // The last trace carries no label: its line ends with an empty field.
    QVERIFY(ViewerTest::fileBytes(text).endsWith("\t\r\n"));

    for (GprTraceHeader &h : app->m_traceHeaders) {
        // The time moves by one in every trace, so each trace differs from the export even where a
        // field was 0 already, as y, z and distance are in trace 0.
        h.time += 1;
        h.x = h.y = h.z = h.distance = 0;
    }
    app->m_startLatitude = app->m_startLongitude = app->m_startAngle = 0;
    QVERIFY(importFrom(text));
    QCOMPARE(messages(), QStringList{QStringLiteral("Information: Import of coordinates has been finished successfully")});
    Snapshot after = Snapshot::take();
    QVERIFY(after.positions == before.positions);
    // The expected value is the rounded one. QCOMPARE allows doubles a relative difference of
    // about 1e-12, and the dropped digit is a difference of about 2e-10, so the unrounded value
    // would fail.
    QCOMPARE(after.latitude, 55.7558260);
    QCOMPARE(after.longitude, -37.6173);
    QCOMPARE(after.angle, 271.3);
    // The import has to update the header's copy of the start point along with the application's
    // own fields.
    QCOMPARE(app->m_header.startLatitude, 55.7558260);
    QCOMPARE(app->m_header.startLongitude, -37.6173);
    QVERIFY(app->m_headerChanged);
    QVERIFY(m_window->isModified());
}

void TestCoordinates::importFaults_data()
{
    // Each case edits the lines of a good export (line 1 is the header) whose line 2 already
    // carries a new start point and whose first lines carry new positions, so that a fault
    // found late would show anything stored early.
    using Edit = std::function<void(QList<QByteArray> &)>;
    QTest::addColumn<Edit>("edit");
    QTest::addColumn<QString>("message");

    auto field = [](int line, int index, const QByteArray &value) {
        return Edit([=](QList<QByteArray> &lines) {
            QList<QByteArray> f = lines[line - 1].split('\t');
            f[index] = value;
            lines[line - 1] = f.join('\t');
        });
    };
    const int traces = 300;
    QTest::newRow("9 fields on line 2") << Edit([](QList<QByteArray> &l) { l[1] = l[1].left(l[1].lastIndexOf('\t')); })
                                        << QStringLiteral("Incorrect file structure, line 2");
    QTest::newRow("11 fields on line 2") << Edit([](QList<QByteArray> &l) { l[1] += "\t0"; })
                                         << QStringLiteral("Incorrect file structure, line 2");
    QTest::newRow("5 fields on line 40") << Edit([](QList<QByteArray> &l) {
        QList<QByteArray> f = l[39].split('\t');
        l[39] = f.mid(0, 5).join('\t');
    }) << QStringLiteral("Incorrect file structure, line 40");
    QTest::newRow("text in the time") << field(41, 1, "13x") << QStringLiteral("Incorrect time, trace 40");
    QTest::newRow("text in X") << field(41, 2, "east") << QStringLiteral("Incorrect X coordinate, trace 40");
    QTest::newRow("text in Y") << field(41, 3, "1.5") << QStringLiteral("Incorrect Y coordinate, trace 40");
    // An empty number is a fault and must not be read as 0.
    QTest::newRow("text in Z") << field(41, 4, "") << QStringLiteral("Incorrect Z coordinate, trace 40");
    QTest::newRow("text in the distance") << field(41, 5, "1e3")
                                          << QStringLiteral("Incorrect Position coordinate, trace 40");
    QTest::newRow("X beyond 32 bits") << field(300, 2, "2147483648")
                                      << QStringLiteral("Incorrect X coordinate, trace 299");
    QTest::newRow("text in the latitude") << field(2, 7, "north")
                                          << QStringLiteral("Incorrect start point latitude, line 2");
    QTest::newRow("text in the longitude") << field(2, 8, "")
                                           << QStringLiteral("Incorrect start point longitude, line 2");
    QTest::newRow("text in the course") << field(2, 9, "ten") << QStringLiteral("Incorrect start angle, line 2");
    // Past the limit by one unit of the seventh decimal, the last digit the export writes.
    QTest::newRow("latitude past the pole") << field(2, 7, "90.0000001")
                                            << QStringLiteral("Incorrect start point latitude, line 2");
    QTest::newRow("latitude -91") << field(2, 7, "-91") << QStringLiteral("Incorrect start point latitude, line 2");
    // NaN parses as a number and makes every ordered comparison false, so a check for "below -90
    // or above 90" alone would let it pass.
    QTest::newRow("latitude NaN") << field(2, 7, "nan") << QStringLiteral("Incorrect start point latitude, line 2");
    QTest::newRow("longitude 180.5") << field(2, 8, "180.5") << QStringLiteral("Incorrect start point longitude, line 2");
    QTest::newRow("longitude infinite") << field(2, 8, "-inf") << QStringLiteral("Incorrect start point longitude, line 2");
    QTest::newRow("course 360.1") << field(2, 9, "360.1") << QStringLiteral("Incorrect start angle, line 2");
    QTest::newRow("course -180.1") << field(2, 9, "-180.1") << QStringLiteral("Incorrect start angle, line 2");
    // A finite number that parses well, so only the range check can refuse it.
    QTest::newRow("course 1e300") << field(2, 9, "1e300") << QStringLiteral("Incorrect start angle, line 2");
    QTest::newRow("a line missing") << Edit([](QList<QByteArray> &l) { l.removeLast(); })
                                    << QStringLiteral("Incorrect number of lines in file (should be %1)").arg(traces);
    QTest::newRow("a line too many") << Edit([](QList<QByteArray> &l) { l.append(l.last()); })
                                     << QStringLiteral("Incorrect number of lines in file (should be %1)").arg(traces);
    // Keeps the header and 119 traces, then cuts the last line. The search starts at position 5,
    // beyond the tab that follows "119", so the trace number and the time remain. The broken line
    // is to be reported rather than the missing ones.
    QTest::newRow("truncated inside a line") << Edit([](QList<QByteArray> &l) {
        l = l.mid(0, 120);
        l.last() = l.last().left(l.last().indexOf('\t', 5));
    }) << QStringLiteral("Incorrect file structure, line 120");
    // Even the header is gone: the file written from this list has no bytes at all.
    QTest::newRow("empty file") << Edit([](QList<QByteArray> &l) { l.clear(); })
                                << QStringLiteral("Incorrect number of lines in file (should be %1)").arg(traces);
}

void TestCoordinates::importFaults()
{
    QFETCH(std::function<void(QList<QByteArray> &)>, edit);
    QFETCH(QString, message);

    CApplication *app = vxApp();
    // The rows were built for 300 traces; another count would make their line numbers and messages
    // wrong.
    QCOMPARE(app->m_traceCount, 300);
    const QString good = m_dir.filePath(QStringLiteral("good.txt"));
    // Removes the export of the previous row, so the bytes read below can only come from this one.
    QFile::remove(good);
    QVERIFY(exportTo(good));
    QByteArray bytes = ViewerTest::fileBytes(good);
    QVERIFY(bytes.endsWith("\r\n"));
    QList<QByteArray> lines = bytes.chopped(2).split('\n');
    for (QByteArray &l : lines)
        l.chop(1); // the CR
    {
        QList<QByteArray> f = lines[1].split('\t');
        // Valid values that differ from those set in init(): stored before the fault is found,
        // they would show in the snapshot.
        f[7] = "10.5";
        f[8] = "20.25";
        f[9] = "90.0";
        lines[1] = f.join('\t');
        for (int n = 1; n < 20; ++n) {
            QList<QByteArray> g = lines[n].split('\t');
            g[2] = "123456";
            lines[n] = g.join('\t');
        }
    }
    edit(lines);
    QByteArray edited;
    for (const QByteArray &l : lines)
        edited += l + "\r\n";
    const QString bad = m_dir.filePath(QStringLiteral("bad.txt"));
    QFile::remove(bad);
    QFile out(bad);
    QVERIFY(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
    out.write(edited);
    out.close();

    const Snapshot before = Snapshot::take();
    QVERIFY(importFrom(bad));
    // The whole list is compared: one error and no success message after it.
    QCOMPARE(messages(), QStringList{QStringLiteral("Error: ") + message});
    // The fault may lie on the last lines, yet nothing read before it may have been stored.
    QVERIFY(Snapshot::take() == before);
    QVERIFY(!m_window->isModified());
}

int main(int argc, char **argv)
{
    return run<TestCoordinates>(argc, argv);
}

#include "tst_coordinates.moc"
