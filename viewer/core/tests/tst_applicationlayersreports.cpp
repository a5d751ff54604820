// The application object's layer reports on a synthetic radargram whose layers are built through
// the layer store: the layers spreadsheet read back by xlrd and recomputed with NumPy, the feed of
// the road layer-thickness report, cancel, and failures told in the log and in an error box.
// Runs under a comma-decimal locale.
#include "application.h"
#include "layermodel.h"
#include "layersreportsetupform.h"
#include "settingsfile.h"

#include "applicationtestmain.h"
#include "limitedchild.h"
#include "testhelpers.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstring>
#include <random>

namespace {

// Points at the QTemporaryDir that main keeps on its stack, so it is valid only while the tests
// run and is not owned here. Every path the tests build hangs below it.
QTemporaryDir *g_root = nullptr;
// main hands the address of this list to runWithApplication, and the tests read from it the texts
// of the error boxes. A run without errors must leave it empty.
QStringList g_messages;

// Runs the script to its end and returns standard output followed by standard error in one array.
// A Python traceback therefore reaches the caller as text, and anything a script prints to
// standard error also lands in what the callers parse as JSON.
QByteArray python(const QString &script, const QStringList &args, int *exitCode = nullptr)
{
    QProcess p;
    p.start(QStringLiteral("/usr/bin/python3"), QStringList{script} + args);
    // The limit is in milliseconds, so five minutes. waitForFinished also returns false when the
    // interpreter cannot be started; in both cases the result is empty and *exitCode keeps the
    // value the caller gave it.
    if (!p.waitForFinished(300000))
        return QByteArray();
    if (exitCode)
        *exitCode = p.exitCode();
    return p.readAllStandardOutput() + p.readAllStandardError();
}

// Output that is not a JSON array gives an empty array here, which the callers notice by the sheet
// count or by a cell that should hold a value.
QJsonArray readWorkbook(const QString &path)
{
    return QJsonDocument::fromJson(python(QStringLiteral(VX_SOURCE_DIR "/viewer/layers/tests/reportcheck.py"),
                                          {QStringLiteral("xls"), path}))
        .array();
}

// Sheet, row and column count from 0. A missing sheet or row reads as an empty string just like a
// blank cell, because QJsonArray returns an undefined value past its end. A test that expects
// empty cells should therefore also check a filled cell in the same row.
QString cellOf(const QJsonArray &sheets, int sheet, int row, int col)
{
    const QJsonArray rows = sheets[sheet].toObject()[QStringLiteral("rows")].toArray();
    const QJsonArray r = rows[row].toArray();
    return col < r.size() ? r[col].toString() : QString();
}

} // namespace

// All tests share one application object, so settings written by one test are still there in the
// next. Layers are not carried over, since each test starts from makeRadargram; settings a test
// depends on have to be written by that test.
class TestApplicationLayersReports : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void workedCase();
    void rowsByStep_data();
    void rowsByStep();
    void depthsAgainstNumpy_data();
    void depthsAgainstNumpy();
    void unusablePermittivity();
    void progressAndCancel();
    void morePagesThanOneSheet();
    void failures_data();
    void failures();
    void roadFeed_data();
    void roadFeed();
    void roadReportName();
    void roadReportFailure();
    void roadReportAtSizeLimit_data();
    void roadReportAtSizeLimit();
    void roadReportUnusablePermittivity();
    void roadReportFollowsVelocityField_data();
    void roadReportFollowsVelocityField();

private:
    CApplication *app() const { return vxApp(); }
    // The same store the application reads when it saves a report, so points set through this
    // reference need no further step to take effect.
    LayerStore &store() const { return app()->layerModel().layers(); }
    // A radargram in memory: shape, channel values and one distance per trace (mm).
    void makeRadargram(int traces, int samples, int tall, int shift, float eps, double stepMm, int channels = 1);
    // The radargram and its layers for the NumPy reference.
    QString writeSpec(int channel, qint64 stepMm);
    QString checkWithNumpy(const QString &book, int channel, qint64 stepMm, QJsonObject *pages = nullptr);
    // The setting has the opposite sense of the parameter: all traces is "No" to using a step. The
    // step is in metres, and QString::number writes it with a decimal point whatever the locale.
    void saveAllTraces(bool all, double step = 1.0)
    {
        app()->settings()->setValue(QStringLiteral("LDReportUseStep"), all ? QStringLiteral("No") : QStringLiteral("Yes"));
        app()->settings()->setValue(QStringLiteral("LDReportStep"), QString::number(step));
    }
    QString path(const QString &name) const { return g_root->filePath(QStringLiteral("out/") + name); }
    // The road report takes its velocity from this setting and not from m_epsilon, which
    // makeRadargram sets, nor from the layers. The value outlives the test, which is why some
    // tests write 9 back at their end.
    void setProfileEpsilon(const QString &value)
    {
        SettingsFile *suite = app()->settings();
        suite->setValue(suite->keyPrefix(QStringLiteral("Epsilon")), value);
    }
    // The station and thickness columns of the road report's station table, in station order;
    // false unless the page holds its two tables.
    bool roadStations(QStringList *stations, QStringList *thickness)
    {
        // Reads survey.htm, the name that follows from makeRadargram's survey.gpr2, so it suits
        // only tests on channel 0 that keep that name and have ReportHTML set to "Yes".
        const QJsonArray tables = QJsonDocument::fromJson(python(QStringLiteral(VX_SOURCE_DIR "/viewer/layers/tests/reportcheck.py"),
                                                                 {QStringLiteral("html"), path(QStringLiteral("survey.htm"))}))
                                      .array();
        if (tables.size() != 2)
            return false;
        const QJsonArray rows = tables[1].toArray();
        // The table holds three groups of three columns side by side, with the station in column
        // 3g and the thickness in 3g + 1. Walking the groups outside and the rows inside gives
        // station order, since each group continues where the one before ended. Row 0 is the
        // heading, and unused places hold a single space.
        for (int g = 0; g < 3; ++g)
            for (int r = 1; r < rows.size(); ++r)
                if (rows[r].toArray()[3 * g].toString() != QLatin1String(" ")) {
                    *stations << rows[r].toArray()[3 * g].toString();
                    *thickness << rows[r].toArray()[3 * g + 1].toString();
                }
        return true;
    }
};

void TestApplicationLayersReports::init()
{
    // Runs before every data row as well as every test, so a box raised in one row is not counted
    // in the next.
    g_messages.clear();
    QDir().mkpath(g_root->filePath(QStringLiteral("out")));
}

// Fills the application's members directly instead of opening a file. Traces lie at t x stepMm,
// and both channels get the same time range and shift even when only one is in use.
void TestApplicationLayersReports::makeRadargram(int traces, int samples, int tall, int shift, float eps, double stepMm,
                                                 int channels)
{
    CApplication *a = app();
    a->m_traceCount = traces;
    a->m_sampleCount = samples;
    a->m_channelCount = channels;
    a->m_tall[0] = a->m_tall[1] = tall;
    a->m_channelShift[0] = a->m_channelShift[1] = shift;
    a->m_epsilon = eps;
    a->m_traceHeaders.assign(size_t(traces), GprTraceHeader());
    // Distances are whole millimetres in 32 bits. The longest case here, 70,000 traces 10 mm
    // apart, ends at 699,990.
    for (int t = 0; t < traces; ++t)
        a->m_traceHeaders[size_t(t)].distance = qint32(std::llround(t * stepMm));
    // Only the name matters: the tests write no such file, but the road report derives its own
    // name and folder from it. A test that wants another name must set it after this call.
    a->m_fileName = path(QStringLiteral("survey.gpr2"));
    // Drops the layers of the previous radargram. progressAndCancel relies on this for its case
    // without layers, and the other tests rely on it when they address their new layers from index
    // 0.
    store().resetForRadargram();
}

// Takes the values back from the application and the store rather than from the test's own inputs,
// so the reference calculation sees what the report sees. Each call overwrites the same spec.json.
QString TestApplicationLayersReports::writeSpec(int channel, qint64 stepMm)
{
    QJsonObject spec;
    spec[QStringLiteral("S")] = app()->m_sampleCount;
    spec[QStringLiteral("T")] = app()->m_tall[channel];
    spec[QStringLiteral("h")] = app()->m_channelShift[channel];
    spec[QStringLiteral("eps")] = double(app()->m_epsilon);
    // A step of 0 stands for a row at every trace.
    spec[QStringLiteral("step")] = stepMm;
    QJsonArray distances;
    for (const GprTraceHeader &h : app()->m_traceHeaders)
        distances.append(h.distance);
    spec[QStringLiteral("distances")] = distances;
    QJsonArray layers;
    for (int i = 0; i < store().layerCount(channel); ++i) {
        QJsonArray points;
        // A trace without a point goes into the list as the store returns it, so index t in the
        // list stays trace t.
        for (int t = 0; t < app()->m_traceCount; ++t)
            points.append(store().layerPoint(channel, t, i));
        layers.append(QJsonObject{{QStringLiteral("eps"), store().layerEpsilon(channel, i)}, {QStringLiteral("points"), points}});
    }
    spec[QStringLiteral("layers")] = layers;
    const QString file = path(QStringLiteral("spec.json"));
    writeTestFile(file, QJsonDocument(spec).toJson(QJsonDocument::Compact));
    return file;
}

// Exit code 0 gives an empty string, which the callers take as agreement. Any other code gives the
// script's output, meant to be shown as the failure message.
QString TestApplicationLayersReports::checkWithNumpy(const QString &book, int channel, qint64 stepMm, QJsonObject *pages)
{
    int code = -1;
    const QByteArray out = python(QStringLiteral(VX_TEST_SOURCE_DIR "/layerscheck.py"), {book, writeSpec(channel, stepMm)}, &code);
    if (code != 0)
        return QString::fromUtf8(out);
    // Filled only on agreement. After a mismatch the caller's object is left as it was.
    if (pages)
        *pages = QJsonDocument::fromJson(out).object();
    return QString();
}

// Permittivity 9 (5 cm/ns), 20 ns over 512 samples, shift 0, one layer at sample 256 also at 9:
// depth trunc(5 x 256 x 20 / 512 x 10) / 10 = 50, and down to sample 512 the same thickness.
void TestApplicationLayersReports::workedCase()
{
    makeRadargram(3, 512, 20, 0, 9.0f, 250.0);
    QVERIFY(store().addLayer(0));
    // The layer gets no permittivity of its own here, so the expected 50.0 also depends on a new
    // layer starting with the radargram's 9.
    for (int t = 0; t < 3; ++t)
        store().setLayerPoint(0, t, 0, 256);
    saveAllTraces(true);
    const QString book = path(QStringLiteral("worked.xls"));
    QVERIFY(app()->saveLayersReport(0, book));
    const QJsonArray sheets = readWorkbook(book);
    // One page of data still gives three sheets: the unused ones keep their plain names.
    QCOMPARE(sheets.size(), 3);
    QCOMPARE(sheets[0].toObject()[QStringLiteral("name")].toString(), QStringLiteral("Page 1"));
    QCOMPARE(sheets[1].toObject()[QStringLiteral("name")].toString(), QStringLiteral("Sheet2"));
    QCOMPARE(sheets[2].toObject()[QStringLiteral("name")].toString(), QStringLiteral("Sheet3"));
    QCOMPARE(cellOf(sheets, 0, 0, 0), QStringLiteral("Distance, m"));
    QCOMPARE(cellOf(sheets, 0, 0, 1), QStringLiteral("Layer 1 depth, sm"));
    QCOMPARE(cellOf(sheets, 0, 0, 2), QStringLiteral("Layer 1 thickness, sm"));
    // Row 0 is the heading, so row 2 is trace 1, at 250 mm.
    QCOMPARE(cellOf(sheets, 0, 2, 0), QStringLiteral("0.25"));
    QCOMPARE(cellOf(sheets, 0, 2, 1), QStringLiteral("50.0"));
    QCOMPARE(cellOf(sheets, 0, 2, 2), QStringLiteral("50.0"));
    QVERIFY(g_messages.isEmpty());
}

void TestApplicationLayersReports::rowsByStep_data()
{
    QTest::addColumn<bool>("all");
    QTest::addColumn<double>("step");
    QTest::addColumn<QStringList>("distances");
    QTest::newRow("step 1 m") << false << 1.0 << QStringList{"1.00", "2.00", "3.00", "4.00"};
    // The step counts from the last row written, not from multiples of the step. With traces every
    // 250 mm the first distance of at least 600 is 750, the next of at least 1350 is 1500, and so
    // on. Multiples of 600 would give 1.25 as the second row. Trace 0 gets no row in step mode.
    QTest::newRow("step 0.6 m") << false << 0.6 << QStringList{"0.75", "1.50", "2.25", "3.00", "3.75"};
    QTest::newRow("all traces") << true << 1.0 << QStringList{"0.00", "0.25", "0.50", "0.75", "1.00"};
}

void TestApplicationLayersReports::rowsByStep()
{
    QFETCH(bool, all);
    QFETCH(double, step);
    QFETCH(QStringList, distances);
    makeRadargram(17, 64, 20, 0, 4.0f, 250.0);
    QVERIFY(store().addLayer(0));
    // A different sample on each trace makes a row taken from the wrong trace show up in its
    // depth.
    for (int t = 0; t < 17; ++t)
        store().setLayerPoint(0, t, 0, 10 + t);
    saveAllTraces(all, step);
    const QString book = path(QStringLiteral("step.xls"));
    QVERIFY(app()->saveLayersReport(0, book));
    const QJsonArray sheets = readWorkbook(book);
    QStringList got;
    // Reads only as many rows as the data lists, so with all traces the first 5 of 17.
    for (int r = 1; r <= distances.size(); ++r)
        got << cellOf(sheets, 0, r, 0);
    QCOMPARE(got, distances);
    // The cast cuts off the fraction. 1.0 and 0.6 give exactly 1000 and 600; a new step should be
    // one whose product does not fall just below a whole number.
    const QString mismatch = checkWithNumpy(book, 0, all ? 0 : qint64(step * 1000));
    QVERIFY2(mismatch.isEmpty(), qPrintable(mismatch));
}

void TestApplicationLayersReports::depthsAgainstNumpy_data()
{
    QTest::addColumn<int>("channels");
    QTest::addColumn<int>("channel");
    QTest::addColumn<int>("shift");
    QTest::newRow("one channel, shift 0") << 1 << 0 << 0;
    QTest::newRow("one channel, shift 37") << 1 << 0 << 37;
    QTest::newRow("second channel, shift 12") << 2 << 1 << 12;
}

// Four layers with random points, gaps, points above the shift, shared samples and permittivities
// of their own.
void TestApplicationLayersReports::depthsAgainstNumpy()
{
    QFETCH(int, channels);
    QFETCH(int, channel);
    QFETCH(int, shift);
    constexpr int kTraces = 400;
    makeRadargram(kTraces, 300, 37, shift, 6.5f, 40.0, channels);
    // The seed depends only on the data row (0, 37 or 112), so a row repeats the same points on
    // every run with the same library.
    std::mt19937 random(channel * 100 + shift);
    // The range includes -1, no point, so gaps also occur at random. The points of the four layers
    // are drawn independently and often lie in a different order than the layers' numbers.
    std::uniform_int_distribution<int> sample(-1, 299);
    std::uniform_real_distribution<double> eps(1.0, 25.0);
    for (int i = 0; i < 4; ++i) {
        QVERIFY(store().addLayer(channel));
        store().setLayerEpsilon(channel, i, eps(random));
        // Besides the random gaps, layer i has none of its points on traces where t % 7 equals i,
        // so four of every seven traces surely lack a layer.
        for (int t = 0; t < kTraces; ++t)
            store().setLayerPoint(channel, t, i, t % 7 == i ? -1 : sample(random));
    }
    // Two layers on one sample, a trace without points, a point above the shift.
    store().setLayerPoint(channel, 5, 0, -1);
    store().setLayerPoint(channel, 5, 1, 100);
    store().setLayerPoint(channel, 5, 2, -1);
    store().setLayerPoint(channel, 5, 3, 100);
    for (int i = 0; i < 4; ++i)
        store().setLayerPoint(channel, 6, i, -1);
    // Gives sample 34 for shift 37 and 9 for shift 12, both above the shift. With shift 0 nothing
    // can lie above it, and sample 1 is an ordinary point.
    store().setLayerPoint(channel, 8, 0, qMax(1, shift - 3));
    // 70 mm against traces 40 mm apart puts a row at every second trace: 80, 160, 240 mm. Trace 6
    // at 240 mm gets a row, trace 5 at 200 mm does not.
    saveAllTraces(false, 0.07);
    const QString book = path(QStringLiteral("numpy.xls"));
    QVERIFY(app()->saveLayersReport(channel, book));
    const QString mismatch = checkWithNumpy(book, channel, 70);
    QVERIFY2(mismatch.isEmpty(), qPrintable(mismatch));

    // Every trace a row (trace t in row t + 1): where layers 2 and 4 share sample 100 only layer 4
    // has values, and the trace without points has none.
    saveAllTraces(true);
    // This second save is what brings trace 5, with its two layers on one sample, into the
    // workbook.
    QVERIFY(app()->saveLayersReport(channel, book));
    const QJsonArray sheets = readWorkbook(book);
    // Layer i, counted from 0, has its depth in column 2i + 1 and its thickness in 2i + 2. Columns
    // 3 and 4 are thus layer 2, and column 7 is the depth of layer 4.
    QCOMPARE(cellOf(sheets, 0, 6, 3), QString());
    QCOMPARE(cellOf(sheets, 0, 6, 4), QString());
    QVERIFY(!cellOf(sheets, 0, 6, 7).isEmpty());
    QStringList trace6;
    for (int c = 1; c <= 8; ++c)
        trace6 << cellOf(sheets, 0, 7, c);
    QCOMPARE(trace6, QStringList(8, QString()));
}

// A layer whose permittivity is no positive finite number (a damaged layer file) gives no velocity:
// its cells and those of the layers below it stay empty; the layers above keep their values.
void TestApplicationLayersReports::unusablePermittivity()
{
    makeRadargram(2, 512, 20, 0, 9.0f, 1000.0);
    for (int i = 0; i < 3; ++i) {
        QVERIFY(store().addLayer(0));
        store().setLayerPoint(0, 0, i, 100 * (i + 1));
        store().setLayerPoint(0, 1, i, 100 * (i + 1));
    }
    // Layer index 1 is the one the log calls layer 2. The layers on both sides stay usable, so the
    // test sees where the empty cells begin.
    store().setLayerEpsilon(0, 1, 0.0);
    saveAllTraces(true);
    const QString book = path(QStringLiteral("eps.xls"));
    QVERIFY(app()->saveLayersReport(0, book));
    const QJsonArray sheets = readWorkbook(book);
    // Layer 1: trunc(5 x 100 x 20 / 512 x 10) = 195 mm -> 19.0; its thickness down to layer 2 the same.
    QCOMPARE(cellOf(sheets, 0, 1, 1), QStringLiteral("19.0"));
    // The 195 mm are cut to whole centimetres before they are written, hence 19.0 and not 19.5.
    // Samples 100 to 200 span the same distance as 0 to 100.
    QCOMPARE(cellOf(sheets, 0, 1, 2), QStringLiteral("19.0"));
    for (int c = 3; c <= 6; ++c)
        QCOMPARE(cellOf(sheets, 0, 1, c), QString());
    QVERIFY(readTestFile(g_root->filePath(QStringLiteral("Modules/VX_Viewer.log"))).contains("permittivity 0 of layer 2"));
}

void TestApplicationLayersReports::progressAndCancel()
{
    // The two sizes lie on either side of a limit: the last argument of showProgressBar is true
    // below 1000 traces and false from 1000 on.
    for (const int traces : {999, 1000}) {
        makeRadargram(traces, 64, 20, 0, 4.0f, 100.0);
        QVERIFY(store().addLayer(0));
        saveAllTraces(true);
        QSignalSpy shown(app(), &CApplication::showProgressBar);
        QSignalSpy hidden(app(), &CApplication::hideProgressBar);
        int reported = 0;
        // The slot answers through the cancel reference, so it has to run inside the emit; a
        // queued call would come too late.
        auto c = connect(app(), &CApplication::setProgressValue, this, [&reported](int value, bool &cancel) {
            ++reported;
            if (value == 500)
                cancel = true;
        });
        const QString book = path(QStringLiteral("cancel.xls"));
        // A cancelled save counts as success: it returns true and leaves no file.
        QVERIFY(app()->saveLayersReport(0, book));
        // The lambda refers to the local counter of this pass, while its context object lives on.
        // Without the disconnect the next save would write to a variable that is gone.
        disconnect(c);
        QCOMPARE(shown.size(), 1);
        QCOMPARE(shown[0][0].toInt(), 0);
        QCOMPARE(shown[0][1].toInt(), traces);
        QCOMPARE(shown[0][2].toBool(), true);
        QCOMPARE(shown[0][3].toString(), QStringLiteral("Layers report saving"));
        QCOMPARE(shown[0][4].toBool(), traces < 1000);
        QCOMPARE(hidden.size(), 1);
        // Values 0 to 500 make 501 calls, so there was one call per trace and none after the
        // cancel.
        QCOMPARE(reported, 501);
        QVERIFY(!QFile::exists(book));
        // The partly written file has a hidden name beside the report, beginning with a dot and
        // the report's name. The Hidden filter is needed to list it at all.
        QVERIFY(QDir(path(QString())).entryList({QStringLiteral(".cancel*")}, QDir::Hidden | QDir::Files).isEmpty());
    }
    // No layers: nothing at all.
    makeRadargram(10, 64, 20, 0, 4.0f, 100.0);
    QSignalSpy shown(app(), &CApplication::showProgressBar);
    // Having nothing to report is also success, without a progress bar and without a file.
    QVERIFY(app()->saveLayersReport(0, path(QStringLiteral("none.xls"))));
    QVERIFY(shown.isEmpty());
    QVERIFY(!QFile::exists(path(QStringLiteral("none.xls"))));
}

// 70,000 rows do not fit one sheet: "Page 2" takes the place of "Sheet2", with its own header.
void TestApplicationLayersReports::morePagesThanOneSheet()
{
    constexpr int kTraces = 70000;
    makeRadargram(kTraces, 128, 20, 0, 4.0f, 10.0);
    QVERIFY(store().addLayer(0));
    QVERIFY(store().addLayer(0));
    for (int t = 0; t < kTraces; ++t) {
        store().setLayerPoint(0, t, 0, 20 + t % 50);
        // The first layer stays within samples 20 to 69 and the second within 80 to 119, so they
        // never cross and both lie within the 128 samples.
        store().setLayerPoint(0, t, 1, 80 + t % 40);
    }
    saveAllTraces(true);
    const QString book = path(QStringLiteral("long.xls"));
    QVERIFY(app()->saveLayersReport(0, book));
    QJsonObject pages;
    const QString mismatch = checkWithNumpy(book, 0, 0, &pages);
    QVERIFY2(mismatch.isEmpty(), qPrintable(mismatch));
    QCOMPARE(pages[QStringLiteral("sheets")].toArray(), (QJsonArray{"Page 1", "Page 2", "Sheet3"}));
    // An .xls sheet has 65,536 rows. One goes to the heading, which leaves 65,535 for data, and
    // 70,000 - 65,535 = 4,465 go to the second page.
    QCOMPARE(pages[QStringLiteral("pages")].toArray(), (QJsonArray{QJsonArray{"Page 1", 65535}, QJsonArray{"Page 2", 4465}}));
}

void TestApplicationLayersReports::failures_data()
{
    QTest::addColumn<QString>("target");
    QTest::addColumn<qint64>("sizeLimit"); // bytes any file of this process may reach, 0: no limit
    QTest::addColumn<QByteArray>("oldReport"); // a report already under the name, kept on failure
    QTest::newRow("missing folder") << "nowhere/r.xls" << qint64(0) << QByteArray();
    QTest::newRow("file in place of the folder") << "plain/r.xls" << qint64(0) << QByteArray();
    // /dev/full can be opened, but every write to it fails for lack of space, so the error arises
    // while writing and not while opening.
    QTest::newRow("device") << "/dev/full" << qint64(0) << QByteArray();
    QTest::newRow("size limit, new report") << "limited/r.xls" << qint64(1024) << QByteArray();
    QTest::newRow("size limit, old report") << "limited/r.xls" << qint64(1024) << QByteArray("last week's report");
}

void TestApplicationLayersReports::failures()
{
    QFETCH(QString, target);
    QFETCH(qint64, sizeLimit);
    QFETCH(QByteArray, oldReport);
    // The regular file that the "plain/r.xls" row uses as if it were a folder.
    writeTestFile(path(QStringLiteral("plain")), "x");
    const QString book = target.startsWith(QLatin1Char('/')) ? target : path(target);
    QDir().mkpath(path(QStringLiteral("limited")));
    // Rows share this folder. Without the removal, a report left from an earlier row would be
    // taken for a leftover of this one.
    QFile::remove(path(QStringLiteral("limited/r.xls")));
    if (!oldReport.isEmpty())
        QVERIFY(writeTestFile(book, oldReport));
    makeRadargram(5, 64, 20, 0, 4.0f, 100.0);
    QVERIFY(store().addLayer(0));
    saveAllTraces(true);
    if (sizeLimit > 0) {
        // The limit of this process, its signal left to the viewer's application object.
        ProcessFileSizeLimit limit{rlim_t(sizeLimit)};
        QVERIFY(limit.isSet());
        QVERIFY(!app()->saveLayersReport(0, book));
    } else {
        QVERIFY(!app()->saveLayersReport(0, book));
    }
    // Exactly one box: a failure must not be told twice on its way up.
    QCOMPARE(g_messages.size(), 1);
    QVERIFY2(g_messages[0].startsWith(QStringLiteral("Error: Cannot save layers report %1 (").arg(book)), qPrintable(g_messages[0]));
    // Empty brackets would mean the box gives no reason.
    QVERIFY(!g_messages[0].endsWith(QLatin1String("()")));
    if (sizeLimit > 0) {
        // A write past the limit raises SIGXFSZ, whose default action ends the process. Only where
        // that signal is not left at its default does the write return EFBIG, so this text also
        // shows that the application object dealt with the signal.
        QVERIFY2(g_messages[0].contains(QString::fromLocal8Bit(std::strerror(EFBIG))), qPrintable(g_messages[0]));
        // The old report or nothing under the name, and no half-written file beside it.
        QCOMPARE(readTestFile(book), oldReport);
        QCOMPARE(QDir(path(QStringLiteral("limited"))).entryList(QDir::Files | QDir::Hidden),
                 oldReport.isEmpty() ? QStringList() : QStringList{QStringLiteral("r.xls")});
    } else {
        // (Past the limit the log itself is refused the line.)
        QVERIFY(readTestFile(g_root->filePath(QStringLiteral("Modules/VX_Viewer.log")))
                    .contains(QStringLiteral("ERROR: Cannot save layers report %1").arg(book).toUtf8()));
    }
    // The device must still be a device: a report written to a temporary file and renamed over it
    // would leave a regular file there when run with enough rights.
    QVERIFY(QFileInfo(QStringLiteral("/dev/full")).exists() && !QFileInfo(QStringLiteral("/dev/full")).isFile());
}

void TestApplicationLayersReports::roadFeed_data()
{
    QTest::addColumn<double>("interval");
    QTest::addColumn<bool>("trace0HasPoints");
    QTest::addColumn<QStringList>("stations");
    // Traces every 0.4 m; layer points everywhere except traces 1 and 5. Whole metres:
    // 0 0 0 1 1 2 2 2 3 3 4 4 4 5 5 ...
    QTest::newRow("interval 1") << 1.0 << true << QStringList{"K0+0", "K0+1", "K0+2", "K0+3", "K0+4", "K0+5"};
    // Trace 5 is the first at 2 m but has no points, so trace 6 at 2.4 m supplies K0+2. Trace 10
    // supplies K0+4, and the line ends at 5.6 m, before a station at 6.
    QTest::newRow("interval 2") << 2.0 << true << QStringList{"K0+0", "K0+2", "K0+4"};
    // Kept as 2.9 or rounded up to 3, the interval would put the second station at K0+3.
    QTest::newRow("interval 2.9 counts as 2") << 2.9 << true << QStringList{"K0+0", "K0+2", "K0+4"};
    // Trace 0 without points: its distance is still the first reference.
    QTest::newRow("trace 0 without points") << 2.0 << false << QStringList{"K0+2", "K0+4"};
}

void TestApplicationLayersReports::roadFeed()
{
    QFETCH(double, interval);
    QFETCH(bool, trace0HasPoints);
    QFETCH(QStringList, stations);
    // The radargram's 9 is there to be ignored in favour of the profile setting of 4. Used by
    // mistake, it would give 37 - 12 = 25 cm instead of 38.
    makeRadargram(15, 512, 20, 30, 9.0f, 400.0);
    QVERIFY(store().addLayer(0));
    QVERIFY(store().addLayer(0));
    store().setLayerEpsilon(0, 0, 4.0);
    store().setLayerEpsilon(0, 1, 100.0);
    setProfileEpsilon(QStringLiteral("4"));
    for (int t = 0; t < 15; ++t) {
        const bool has = t != 1 && t != 5 && (t != 0 || trace0HasPoints);
        store().setLayerPoint(0, t, 0, has ? 64 : -1);
        store().setLayerPoint(0, t, 1, has ? 192 + t : -1);
    }
    SettingsFile *ldv = app()->ldvSettings();
    ldv->setValue(QStringLiteral("ReportInterval"), QString::number(interval));
    ldv->setValue(QStringLiteral("ReportHTML"), QStringLiteral("Yes"));
    ldv->setValue(QStringLiteral("MinThick"), QStringLiteral("1"));
    // The range from 1 to 500 encloses the expected 38. These settings remain for the tests that
    // follow.
    ldv->setValue(QStringLiteral("MaxThick"), QStringLiteral("500"));
    QVERIFY(app()->createLayersReport(0));
    QStringList got;
    QStringList thickness;
    QVERIFY(roadStations(&got, &thickness));
    QCOMPARE(got, stations);
    // v = 15 / sqrt(4) = 7.5 cm/ns (the profile's permittivity) for both layers, no shift: trunc(64 / 512 x 20 x 7.5) = 18 and
    // trunc(192 / 512 x 20 x 7.5) = 56 at trace 0, so 38.00 cm there.
    if (trace0HasPoints)
        QCOMPARE(thickness.first(), QStringLiteral("38.00"));
    QVERIFY(g_messages.isEmpty());
}

void TestApplicationLayersReports::roadReportName()
{
    // A folder named like a radargram keeps its name; the second channel gives "_2".
    QDir().mkpath(path(QStringLiteral("x.gpr2.d")));
    makeRadargram(3, 512, 20, 0, 9.0f, 1000.0, 2);
    // Has to follow makeRadargram, which sets its own name. Only the ending of the file name is
    // replaced: x.gpr2.d/s.gpr2 on channel index 1 becomes x.gpr2.d/s_2.xls.
    app()->m_fileName = path(QStringLiteral("x.gpr2.d/s.gpr2"));
    QVERIFY(store().addLayer(1));
    QVERIFY(store().addLayer(1));
    for (int t = 0; t < 3; ++t) {
        store().setLayerPoint(1, t, 0, 50);
        store().setLayerPoint(1, t, 1, 150);
    }
    app()->ldvSettings()->setValue(QStringLiteral("ReportHTML"), QStringLiteral("No"));
    QVERIFY(app()->createLayersReport(1));
    QVERIFY(QFileInfo(path(QStringLiteral("x.gpr2.d/s_2.xls"))).isFile());
    // Not exactly two layers: nothing.
    QVERIFY(store().addLayer(1));
    // Removes the report of the first call, so that the file's absence afterwards proves the
    // second call wrote none.
    QFile::remove(path(QStringLiteral("x.gpr2.d/s_2.xls")));
    QVERIFY(app()->createLayersReport(1));
    QVERIFY(!QFile::exists(path(QStringLiteral("x.gpr2.d/s_2.xls"))));
}

void TestApplicationLayersReports::roadReportFailure()
{
    makeRadargram(3, 512, 20, 0, 9.0f, 1000.0);
    // The folder "gone" is never created, so the report file cannot be created in it.
    app()->m_fileName = path(QStringLiteral("gone/s.gpr2"));
    QVERIFY(store().addLayer(0));
    QVERIFY(store().addLayer(0));
    store().setLayerPoint(0, 0, 0, 50);
    store().setLayerPoint(0, 0, 1, 150);
    for (const char *html : {"Yes", "No"}) {
        // init runs once for the whole test, so the count of one box per format needs its own
        // clearing here.
        g_messages.clear();
        app()->ldvSettings()->setValue(QStringLiteral("ReportHTML"), QString::fromLatin1(html));
        QVERIFY(!app()->createLayersReport(0));
        QCOMPARE(g_messages.size(), 1);
        QVERIFY2(g_messages[0].startsWith(QStringLiteral("Error: Cannot create report file ")), qPrintable(g_messages[0]));
    }
    QVERIFY(readTestFile(g_root->filePath(QStringLiteral("Modules/VX_Viewer.log"))).contains("ERROR: Cannot create report file"));
}

void TestApplicationLayersReports::roadReportAtSizeLimit_data()
{
    QTest::addColumn<QString>("html");
    QTest::addColumn<bool>("oldReport"); // a report is already under the name
    QTest::newRow("workbook, new") << "No" << false;
    QTest::newRow("workbook over an old one") << "No" << true;
    QTest::newRow("page, new") << "Yes" << false;
    QTest::newRow("page over an old one") << "Yes" << true;
}

void TestApplicationLayersReports::roadReportAtSizeLimit()
{
    QFETCH(QString, html);
    QFETCH(bool, oldReport);
    // One folder per data row, so that listing it shows this row's report and nothing else.
    const QString folder = path(QStringLiteral("road-") + html + (oldReport ? QStringLiteral("-old") : QString()));
    QVERIFY(QDir().mkpath(folder));
    makeRadargram(200, 512, 20, 0, 9.0f, 1000.0);
    app()->m_fileName = folder + QStringLiteral("/s.gpr2");
    QVERIFY(store().addLayer(0));
    QVERIFY(store().addLayer(0));
    for (int t = 0; t < 200; ++t) {
        store().setLayerPoint(0, t, 0, 50);
        store().setLayerPoint(0, t, 1, 150 + t % 7);
    }
    setProfileEpsilon(QStringLiteral("4"));
    app()->ldvSettings()->setValue(QStringLiteral("ReportInterval"), QStringLiteral("1"));
    app()->ldvSettings()->setValue(QStringLiteral("ReportHTML"), html);
    // Written once with room, to learn the report's name (and keep it as the old report).
    QVERIFY(app()->createLayersReport(0));
    const QStringList written = QDir(folder).entryList(QDir::Files | QDir::Hidden);
    QCOMPARE(written.size(), 1);
    const QString report = folder + QLatin1Char('/') + written.first();
    const QByteArray before = readTestFile(report);
    // A report of 1024 bytes or less would fit under the limit set below and the second save would
    // succeed. The 200 stations are there to make it larger.
    QVERIFY(before.size() > 1024);
    if (!oldReport)
        QVERIFY(QFile::remove(report));

    // Changes what the second report would say: at 7.5 cm/ns the thickness goes from 29 to 31 cm
    // up to 35 cm everywhere. An old report with unchanged bytes was therefore kept and not
    // written again with the same content.
    for (int t = 0; t < 200; ++t)
        store().setLayerPoint(0, t, 1, 170);
    g_messages.clear();
    {
        // The limit of this process, its signal left to the viewer's application object.
        ProcessFileSizeLimit limit{1024};
        QVERIFY(limit.isSet());
        QVERIFY(!app()->createLayersReport(0));
    }
    QCOMPARE(g_messages.size(), 1);
    QVERIFY2(g_messages[0].startsWith(QStringLiteral("Error: Cannot ")), qPrintable(g_messages[0]));
    // Searches for the path of the final report, so a box that named only a temporary file would
    // fail here.
    QVERIFY2(g_messages[0].contains(report), qPrintable(g_messages[0]));
    QVERIFY2(g_messages[0].contains(QString::fromLocal8Bit(std::strerror(EFBIG))), qPrintable(g_messages[0]));
    // The old report or nothing under the name, and no half-written file beside it.
    QCOMPARE(QDir(folder).entryList(QDir::Files | QDir::Hidden), oldReport ? written : QStringList());
    if (oldReport)
        QCOMPARE(readTestFile(report), before);
}

// A permittivity of 0 or NaN in the first layer (a damaged layer file) gives no velocity: no
// station is reported, and the debug log says why.
void TestApplicationLayersReports::roadReportUnusablePermittivity()
{
    for (const double eps : {0.0, std::nan("")}) {
        makeRadargram(4, 512, 20, 0, 9.0f, 1000.0);
        QVERIFY(store().addLayer(0));
        QVERIFY(store().addLayer(0));
        // The unusable value goes into the profile setting, as the text "0" or "nan"; the layers'
        // own permittivities are left alone.
        setProfileEpsilon(QString::number(eps));
        for (int t = 0; t < 4; ++t) {
            store().setLayerPoint(0, t, 0, 50);
            store().setLayerPoint(0, t, 1, 150);
        }
        app()->ldvSettings()->setValue(QStringLiteral("ReportHTML"), QStringLiteral("Yes"));
        // An unusable permittivity is not a failed save: the call returns true and the page is
        // written.
        QVERIFY(app()->createLayersReport(0));
        const QJsonArray tables = QJsonDocument::fromJson(python(QStringLiteral(VX_SOURCE_DIR "/viewer/layers/tests/reportcheck.py"),
                                                                 {QStringLiteral("html"), path(QStringLiteral("survey.htm"))}))
                                      .array();
        QCOMPARE(tables.size(), 2);
        // The one row is the heading, so the table exists but lists no station.
        QCOMPARE(tables[1].toArray().size(), 1);
        QVERIFY(g_messages.isEmpty());
    }
    QVERIFY(readTestFile(g_root->filePath(QStringLiteral("Modules/VX_Viewer.log"))).contains("of the profile is not usable"));
    // Puts a usable value back, since the setting stays for the tests after this one.
    setProfileEpsilon(QStringLiteral("9"));
}

void TestApplicationLayersReports::roadReportFollowsVelocityField_data()
{
    QTest::addColumn<QString>("velocity"); // cm/ns, as typed into the set-up dialog
    QTest::newRow("10 cm/ns") << QStringLiteral("10");
    // With permittivity (30 / v)^2 this is 4 and the next row 16. The row above gives 9, the value
    // already left in the settings, so only these two show that the dialog's entry took effect.
    QTest::newRow("15 cm/ns") << QStringLiteral("15");
    QTest::newRow("7.5 cm/ns") << QStringLiteral("7.5");
}

// The velocity typed into the report's set-up dialog is the one the report's depths use; the
// layers' own permittivities play no part.
void TestApplicationLayersReports::roadReportFollowsVelocityField()
{
    QFETCH(QString, velocity);
    makeRadargram(3, 512, 20, 0, 9.0f, 1000.0);
    QVERIFY(store().addLayer(0));
    QVERIFY(store().addLayer(0));
    // 25 and 1 are far from the permittivities of all three velocities, so a depth computed from a
    // layer's own value would not match.
    store().setLayerEpsilon(0, 0, 25.0);
    store().setLayerEpsilon(0, 1, 1.0);
    for (int t = 0; t < 3; ++t) {
        store().setLayerPoint(0, t, 0, 64);
        store().setLayerPoint(0, t, 1, 192 + 32 * t);
    }
    SettingsFile *ldv = app()->ldvSettings();
    ldv->setValue(QStringLiteral("ReportHTML"), QStringLiteral("Yes"));
    ldv->setValue(QStringLiteral("ReportInterval"), QStringLiteral("1"));
    ldv->setValue(QStringLiteral("MinThick"), QStringLiteral("1"));
    ldv->setValue(QStringLiteral("MaxThick"), QStringLiteral("500"));
    {
        // The form gets the same settings objects the report reads. It is filled and accepted
        // without being shown, and this has to be done before the report is created.
        LayersReportSetupForm form(ldv, app()->settings());
        form.leWaveVel->setText(velocity);
        form.accept();
    }
    QVERIFY(app()->createLayersReport(0));

    // Two-way travel: a sample p lies at trunc(p / S x T x v / 2) cm.
    const double v = velocity.toDouble();
    QStringList expected;
    for (int t = 0; t < 3; ++t) {
        const double top = std::trunc(64.0 / 512 * 20 * v / 2);
        const double bottom = std::trunc((192.0 + 32 * t) / 512 * 20 * v / 2);
        // Each depth is cut to whole centimetres before the subtraction. At 7.5 cm/ns and t = 0
        // they are 9.375 and 28.125, so 28 - 9 = 19.00; cutting the difference of 18.75 would give
        // 18.
        expected << QString::number(bottom - top, 'f', 2);
    }
    QStringList stations;
    QStringList thickness;
    QVERIFY(roadStations(&stations, &thickness));
    QCOMPARE(stations, (QStringList{"K0+0", "K0+1", "K0+2"}));
    QCOMPARE(thickness, expected);
    QVERIFY(g_messages.isEmpty());
    setProfileEpsilon(QStringLiteral("9"));
}

int main(int argc, char **argv)
{
    // The signal as the program starts with it: only the application object may change it.
    std::signal(SIGXFSZ, SIG_DFL);
    QTemporaryDir root;
    // root is declared before the application runs and outlives it; its destructor removes the
    // whole tree when main returns.
    g_root = &root;
    // The cast comes before the shift because 8 << 30 does not fit a 32-bit int.
    const QString modules = prepareSuiteTree(root.path(), quint64(8) << 30);
    return runWithApplication<TestApplicationLayersReports>(argc, argv, root.path(), modules, &g_messages);
}

#include "tst_applicationlayersreports.moc"
