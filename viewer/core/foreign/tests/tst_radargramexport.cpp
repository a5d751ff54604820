/*
 * Checks CRadargramExport, which turns a radargram document into SEG-Y, DZT or CSV files. fill()
 * makes a document with a known value at each sample, a test exports it, and the result is
 * compared byte by byte, through segyio in a Python process, or by sending it back through
 * CRadargramImport. Other tests cover what happens when the disk is full, the user cancels, the
 * target cannot be written or a value does not fit the format. TestHost stands in for the
 * application: it collects the logged errors and counts how often progress was shown and hidden.
 * init() gives each test row a new host, so these counts start afresh, while the folder for
 * exported files is shared by the whole class.
 */
#include "abtypes.h"
#include "filedzt.h"
#include "radargramdocument.h"
#include "radargramexport.h"
#include "radargramimport.h"
#include "testhost.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QtTest>

#include <bit>
#include <cerrno>
#include <cmath>
#include <clocale>
#include <cstring>

// Functions ending in _data supply the rows for the test of the same name, and Qt Test runs init()
// before each of those rows.
class TestRadargramExport : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();

    void segyOpensInSegyio();
    void segyKeepsTheStepThroughARoundTrip_data();
    void segyKeepsTheStepThroughARoundTrip();
    void segyTextHeader();
    void csvLayout();
    void csvNumbersAndTimeRecording();
    void dztLayoutOneChannel();
    void dztTwoChannels();
    void roundTrips_data();
    void roundTrips();
    void fullDiskIsReported_data();
    void fullDiskIsReported();
    void cancelled();
    void refused();
    void csvSameUnderEveryLocale();
    void notRegularTargetRefused_data();
    void notRegularTargetRefused();
    void segySampleInterval_data();
    void segySampleInterval();

private:
    // Runs the export of `format` ("sgy", "dzt" or "csv") to `file`; the reason of a failure as
    // the user reads it in `errorText`.
    bool exportAs(const QString &format, const RadargramDocument &doc, const QString &file,
                  QString *errorText = nullptr);
    // A one- or two-channel radargram filled as the loader would.
    void fill(RadargramDocument &doc, int traces, int samples, int channels = 1);
    QString path(const QString &name) const { return tmp.filePath(name); }
    // What segy_check.py, through python3-segyio, reads of a file; empty when it fails.
    static QJsonObject segyioReading(const QString &file)
    {
        QProcess python;
        // The script path comes from the build. A reader that does not start, fails or needs more
        // than a minute gives an empty object, and its error output goes to the test log so that
        // the cause can be seen.
        python.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral(VX_TEST_SOURCE_DIR "/segy_check.py"), file});
        if (!python.waitForFinished(60000) || python.exitCode() != 0) {
            qWarning("%s", python.readAllStandardError().constData());
            return QJsonObject();
        }
        return QJsonDocument::fromJson(python.readAllStandardOutput()).object();
    }
    // A file that cannot be opened reads as empty, so callers that expect content fail on the
    // comparison.
    static QByteArray readAll(const QString &file)
    {
        QFile f(file);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    QTemporaryDir tmp;
    // The host works in this folder, so init() has to make the folder before the host.
    std::unique_ptr<QTemporaryDir> root;
    std::unique_ptr<TestHost> host;
};

void TestRadargramExport::initTestCase()
{
    // The numbers must not depend on the user's locale: these tests run under one that writes
    // decimal commas (set by the test registration).
    QVERIFY2(std::strcmp(std::localeconv()->decimal_point, ",") == 0,
             "run under a comma-decimal locale, e.g. LC_ALL=ru_RU.UTF-8");
}

bool TestRadargramExport::exportAs(const QString &format, const RadargramDocument &doc, const QString &file,
                                   QString *errorText)
{
    CRadargramExport exporter(*host, doc);
    bool done = false;
    // SEG-Y and CSV export one channel, here channel 0, while DZT takes them all. A format name
    // other than the first two falls through to CSV.
    if (format == QLatin1String("sgy"))
        done = exporter.exportSEGY(file, 0);
    else if (format == QLatin1String("dzt"))
        done = exporter.exportDZT(file);
    else
        done = exporter.exportCSV(file, 0);
    // The reason belongs to the exporter object, so it is copied before that object goes out of
    // scope.
    if (errorText)
        *errorText = exporter.errorText();
    return done;
}

void TestRadargramExport::init()
{
    root = std::make_unique<QTemporaryDir>();
    host = std::make_unique<TestHost>(root->path());
}

// A failed QVERIFY in here returns from this function only; the test that called it runs on with a
// half-filled document.
void TestRadargramExport::fill(RadargramDocument &doc, int traces, int samples, int channels)
{
    doc.m_channelCount = channels;
    QVERIFY(doc.allocateSampleBuffers(traces, samples));
    for (int c = 0; c < channels; ++c)
        for (int t = 0; t < traces; ++t)
            for (int s = 0; s < samples; ++s)
                doc.traceData(c, t)[s] = float((c + 1) * 1000 + t * 10 - s) + (s % 2 ? 0.25f : 0.0f);
    doc.m_traceHeaders.resize(size_t(traces));
    const QDateTime start(QDate(2024, 3, 5), QTime(10, 11, 12, 345), Qt::UTC);
    for (int t = 0; t < traces; ++t) {
        doc.m_traceHeaders[size_t(t)].time = FileTime::fromDateTime(start.addMSecs(t * 10));
        // The distances start at 7 and not at 0, so a writer that uses the distance can be told
        // from one that multiplies the trace index by the step.
        doc.m_traceHeaders[size_t(t)].distance = 7 + t * 20;
        doc.m_traceHeaders[size_t(t)].channel = 1;
    }
    // The two time ranges differ, which shows which channel's range an export has used.
    doc.m_tall[0] = 100;
    doc.m_tall[1] = 60;
    doc.m_step = 20;
    doc.m_fileName = QStringLiteral("/data/Survey_2024_line7.gpr2");
    GprFileHeader &h = doc.m_header;
    h.magic = GprLayout::kMagic;
    h.version = 2;
    h.samples = samples;
    h.traceCount = traces * channels;
    h.timeRange = 100;
    h.step = 20;
    h.antennaBase = 100;
    h.epsilon = 9.5f;
    h.creationTime = FileTime::fromDateTime(QDateTime(QDate(2024, 3, 5), QTime(10, 11, 12), Qt::UTC));
    h.endTime = FileTime::fromDateTime(QDateTime(QDate(2024, 3, 5), QTime(11, 0, 0), Qt::UTC));
    // This name has 16 characters, more than the 14 that a DZT header keeps, so the cut is tested
    // as well.
    GprText::store(h.antennaName, "ANT-Long-Name-15", GprText::kFieldSize);
    GprText::store(h.operatorName, "Ivanov", GprText::kFieldSize);
    GprText::store(h.objectName, "Bridge", GprText::kFieldSize);
    GprText::store(h.description[0], "d1", GprText::kFieldSize);
    doc.m_antennaType = 0;
}

void TestRadargramExport::segyOpensInSegyio()
{
    RadargramDocument doc;
    fill(doc, 10, 511);
    // Values that an IBM reading, or any conversion, would change.
    const float special[] = {1.1f, -0.0f, 3.4e38f, -1.17549435e-38f, 1e-40f, 16777215.0f, -0.1f};
    // They replace the first seven samples of trace 3; the rest of the trace keeps the regular
    // pattern.
    for (int i = 0; i < int(std::size(special)); ++i)
        doc.traceData(0, 3)[i] = special[i];
    const QString file = path(QStringLiteral("out.sgy"));
    QVERIFY(CRadargramExport(*host, doc).exportSEGY(file, 0));

    const QJsonObject r = segyioReading(file);
    QVERIFY(!r.isEmpty());
    const QJsonObject bin = r.value(QLatin1String("binary")).toObject();
    // The interval is the time range shared among the samples in whole picoseconds: 100 * 1000 /
    // 511 = 195.
    const QList<QPair<const char *, int>> binary = {
        {"JobID", 1}, {"LineNumber", 1}, {"ReelNumber", 1}, {"Traces", 10}, {"AuxTraces", 0},
        {"Interval", 195}, {"IntervalOriginal", 195}, {"Samples", 511}, {"SamplesOriginal", 511},
        {"Format", 5}, {"EnsembleFold", 0}, {"SortingCode", 1}};
    for (const auto &[name, value] : binary)
        QVERIFY2(bin.value(QLatin1String(name)).toInt() == value, name);
    QCOMPARE(r.value(QLatin1String("count")).toInt(), 10);
    QCOMPARE(r.value(QLatin1String("samples")).toInt(), 511);
    const QJsonArray traces = r.value(QLatin1String("traces")).toArray();
    for (int t = 0; t < 10; ++t) {
        const QJsonObject h = traces[t].toObject();
        // Millimetres, which the scalar -10 makes centimetres; the offset in whole centimetres.
        const int centre = t * 20;
        const QList<QPair<const char *, int>> fields = {
            {"TRACE_SEQUENCE_LINE", t + 1}, {"TRACE_SEQUENCE_FILE", t + 1}, {"FieldRecord", t + 1},
            {"TraceNumber", 1}, {"TraceIdentificationCode", 1}, {"offset", 10}, {"SourceX", centre - 50},
            {"SourceY", 0}, {"GroupX", centre + 50}, {"GroupY", 0}, {"ElevationScalar", 0},
            {"SourceGroupScalar", -10}, {"TRACE_SAMPLE_COUNT", 511}, {"TRACE_SAMPLE_INTERVAL", 195}};
        for (const auto &[name, value] : fields)
            QVERIFY2(h.value(QLatin1String(name)).toInt() == value, qPrintable(QStringLiteral("trace %1 %2").arg(t).arg(name)));
        // segyio's own decoding gives every sample bit for bit.
        const QJsonArray samples = r.value(QLatin1String("data")).toArray()[t].toArray();
        for (int s = 0; s < 511; ++s)
            QCOMPARE(quint32(samples[s].toDouble()), std::bit_cast<quint32>(doc.traceData(0, t)[s]));
    }

    // The suite's import reads the same file back bit for bit.
    const QString imported = CRadargramImport(*host).importSEGY(file);
    QVERIFY(!imported.isEmpty());
    Gpr2Contents g;
    QVERIFY(g.read(imported));
    QCOMPARE(g.header.traceCount, 10);
    for (int t = 0; t < 10; ++t)
        for (int s = 0; s < 511; ++s)
            QCOMPARE(std::bit_cast<quint32>(g.at(t, s)), std::bit_cast<quint32>(doc.traceData(0, t)[s]));
}

void TestRadargramExport::segyKeepsTheStepThroughARoundTrip_data()
{
    QTest::addColumn<int>("step");
    QTest::addColumn<int>("antennaBase");
    QTest::addColumn<int>("scalar");
    QTest::newRow("25 mm") << 25 << 100 << -10;
    QTest::newRow("3 mm") << 3 << 0 << -10;
    QTest::newRow("whole centimetres") << 50 << 250 << -10;
    // 300 km a trace: nine of them no longer fit 32 bits in millimetres, whole centimetres do.
    QTest::newRow("too long for millimetres") << 300000000 << 250 << 1;
}

void TestRadargramExport::segyKeepsTheStepThroughARoundTrip()
{
    QFETCH(int, step);
    QFETCH(int, antennaBase);
    QFETCH(int, scalar);
    RadargramDocument doc;
    fill(doc, 10, 16);
    // Only the header's step is changed and m_step stays 20, so this also shows that SEG-Y export
    // takes the step from m_header.
    doc.m_header.step = step;
    doc.m_header.antennaBase = antennaBase;
    const QString file = path(QStringLiteral("step.sgy"));
    QVERIFY(CRadargramExport(*host, doc).exportSEGY(file, 0));

    // An independent reader: the coordinates with their scalar applied are centimetres.
    const QJsonArray traces = segyioReading(file).value(QLatin1String("traces")).toArray();
    QCOMPARE(traces.size(), 10);
    // The rule of the scalar: a negative one divides, a positive one multiplies and 0 leaves the
    // value alone. With -10, a coordinate of 75 means 7.5 cm.
    const auto applied = [](const QJsonObject &h, const char *field) {
        const double value = h.value(QLatin1String(field)).toDouble();
        const int s = h.value(QLatin1String("SourceGroupScalar")).toInt();
        return s < 0 ? value / -s : s > 0 ? value * s : value;
    };
    for (int t = 0; t < 10; ++t) {
        const QJsonObject h = traces[t].toObject();
        QCOMPARE(h.value(QLatin1String("SourceGroupScalar")).toInt(), scalar);
        QCOMPARE(h.value(QLatin1String("offset")).toInt(), antennaBase / 10);
        const double centre = double(t) * step / 10.0;
        const int offset = antennaBase / 10;
        // In whole centimetres each side gets half of the offset, cut down: a base of 250 mm is 25
        // cm, 12 to each side, so the antennas end up 24 cm apart. In millimetres the full 25 cm
        // is kept.
        QCOMPARE(applied(h, "GroupX") - applied(h, "SourceX"), double(scalar == 1 ? offset / 2 * 2 : offset));
        QCOMPARE((applied(h, "GroupX") + applied(h, "SourceX")) / 2.0, scalar == 1 ? std::trunc(centre) : centre);
    }

    // The suite's import gives the step back.
    const QString imported = CRadargramImport(*host).importSEGY(file);
    QVERIFY(!imported.isEmpty());
    Gpr2Contents g;
    QVERIFY(g.read(imported));
    // The importer limits the step to 10000 mm, which matters only for the 300 km row.
    QCOMPARE(g.header.step, qMin(step, 10000));
}

void TestRadargramExport::segyTextHeader()
{
    RadargramDocument doc;
    fill(doc, 3, 4);
    // The "%2" in the name looks like a QString::arg() placeholder. If the values were put in one
    // after another, a later one would land inside the file name.
    doc.m_fileName = QStringLiteral("/data/line%2.gpr2");
    const QDateTime now(QDate(2025, 1, 2), QTime(3, 4, 5));
    // The time is passed in to make the second line predictable. Channel 1 is asked for, hence the
    // 60 ns expected below, from m_tall[1].
    const QString text = CRadargramExport(*host, doc).segyTextHeader(1, now);
    const QStringList lines = text.split(QLatin1Char('\n'));
    QCOMPARE(lines.size(), 15);
    QCOMPARE(lines[0], QStringLiteral("ZUR-M1 Tervane Works ltd. GPR data "));
    QCOMPARE(lines[1], QStringLiteral("This file was converted from line%2.gpr2 by Trakmore programm on 02 01 2025 03:04:05 "));
    QCOMPARE(lines[2], QStringLiteral("The scaning date: 05 03 2024 10:11:12 "));
    QCOMPARE(lines[3], QStringLiteral("Operator Ivanov, object Bridge "));
    QCOMPARE(lines[4], QStringLiteral("d1 "));
    // Only the first description was filled, so this line has nothing but its spaces.
    QCOMPARE(lines[5], QStringLiteral("  "));
    QCOMPARE(lines[7], QStringLiteral("The file contents 3 traces by 4 samples "));
    QCOMPARE(lines[8], QStringLiteral("Time depth 60ns "));
    QCOMPARE(lines[9], QStringLiteral("Trace by trace step 20mm "));
    QCOMPARE(lines[10], QStringLiteral("The distance from transmitter to receiver 100mm "));
    QCOMPARE(lines[11], QStringLiteral("The epsilon of media 9.5 "));
    QCOMPARE(lines[14], QStringLiteral(" Distances in traces are expressed in santimeters"));

    // In the file: the 8-bit text at the start of the 3200 bytes, zeros after it.
    const QString file = path(QStringLiteral("text.sgy"));
    QVERIFY(CRadargramExport(*host, doc).exportSEGY(file, 0));
    const QByteArray bytes = readAll(file);
    // The exported file carries the real time of the export, so the comparison stops before the
    // date.
    QVERIFY(bytes.startsWith("ZUR-M1 Tervane Works ltd. GPR data \nThis file was converted from line%2.gpr2"));
    // 11 is the length of the word searched for, so end is the first byte after the text.
    const int end = bytes.indexOf("santimeters") + 11;
    QCOMPARE(bytes.mid(end, 3200 - end), QByteArray(3200 - end, '\0'));
}

void TestRadargramExport::csvLayout()
{
    RadargramDocument doc;
    fill(doc, 2, 2);
    doc.traceData(0, 1)[0] = 1.5f;
    doc.traceData(0, 1)[1] = -20.0f;
    doc.m_traceHeaders[1].distance = 120;
    doc.m_traceHeaders[1].time =
        FileTime::fromDateTime(QDateTime(QDate(2024, 3, 5), QTime(10, 11, 12, 345), Qt::UTC));
    // A label word that is not 0 puts an X at the end of the line; the trace without one gets an
    // o.
    doc.m_traceHeaders[0].labelWord = 3;
    const QString file = path(QStringLiteral("out.csv"));
    QVERIFY(CRadargramExport(*host, doc).exportCSV(file, 0));
    // Samples are right-aligned in eight characters with two decimals. Trace 0 is written at 0
    // although fill() gave it a distance of 7, while trace 1 shows the distance stored in its
    // header.
    QCOMPARE(readAll(file), QByteArray("0, 1000.00,  999.25, 10:11:12.345, X \r\n"
                                       "120,    1.50,  -20.00, 10:11:12.345, o \r\n"));
    QCOMPARE(host->shown, 1);
    QCOMPARE(host->hidden, 1);
    // Progress is reported once for each trace, by its index.
    QCOMPARE(host->values, QList<int>({0, 1}));
}

void TestRadargramExport::csvNumbersAndTimeRecording()
{
    RadargramDocument doc;
    fill(doc, 3, 2);
    for (GprTraceHeader &h : doc.m_traceHeaders)
        h.distance = 0;
    doc.m_step = 25;
    doc.traceData(0, 2)[0] = 12345.678f;
    doc.traceData(0, 2)[1] = 1234567.5f;
    const QString file = path(QStringLiteral("time.csv"));
    QVERIFY(CRadargramExport(*host, doc).exportCSV(file, 0));
    const QList<QByteArray> lines = readAll(file).split('\n');
    QVERIFY(lines[0].startsWith("0,"));
    QVERIFY(lines[1].startsWith("25,"));
    // The width of eight is only a minimum: 12345.678 just fills it after rounding, and the longer
    // number pushes the line out without being cut.
    QVERIFY(lines[2].startsWith("50,12345.68,1234567.50, "));
}

void TestRadargramExport::dztLayoutOneChannel()
{
    RadargramDocument doc;
    fill(doc, 3, 3);
    doc.traceData(0, 1)[0] = 40000.0f;
    doc.traceData(0, 1)[1] = -0.5f;
    const QString file = path(QStringLiteral("one.dzt"));
    QVERIFY(CRadargramExport(*host, doc).exportDZT(file));
    const QByteArray b = readAll(file);
    // Three samples are padded to four for each scan, so a trace takes 8 bytes.
    QCOMPARE(b.size(), 1024 + 3 * 4 * 2);
    QByteArray expected(1024, '\0');
    char *h = expected.data();
    qToLittleEndian<quint16>(0xFF, h);
    qToLittleEndian<quint16>(1024, h + 2);
    qToLittleEndian<quint16>(4, h + 4);
    qToLittleEndian<quint16>(16, h + 6);
    // A step of 20 mm makes 1000 / 20 = 50 scans to the metre.
    qToLittleEndian<float>(50.0f, h + 14);
    qToLittleEndian<float>(100.0f, h + 26);
    // Seconds are halved and the year counts from 1980: 12 seconds become 6 and 2024 becomes 44.
    // The end of the recording follows in the same form, 11:00:00.
    qToLittleEndian<quint32>(6 | 11 << 5 | 10 << 11 | 5 << 16 | 3 << 21 | 44 << 25, h + 32);
    qToLittleEndian<quint32>(0 | 0 << 5 | 11 << 11 | 5 << 16 | 3 << 21 | 44 << 25, h + 36);
    // The text starts at byte 608 and is 14 bytes long: operator, object and description follow
    // each other with nothing between them, 6 + 6 + 2 characters.
    qToLittleEndian<quint16>(608, h + 44);
    qToLittleEndian<quint16>(14, h + 46);
    qToLittleEndian<quint16>(1, h + 52);
    qToLittleEndian<float>(9.5f, h + 54);
    // The antenna name keeps its first 14 characters and the file name its first 12, with no
    // closing zero.
    std::memcpy(h + 98, "ANT-Long-Name-", 14);
    qToLittleEndian<quint16>(0x0801, h + 112);
    std::memcpy(h + 114, "Survey_2024_", 12);
    std::memcpy(h + 608, "IvanovBridged1", 14);
    // The checksum word at byte 126 is still zero during the sum, so it adds nothing; it must be
    // filled in last, after all other fields.
    quint32 sum = 0;
    for (int i = 0; i < 512; ++i)
        sum += qFromLittleEndian<quint16>(h + 2 * i);
    qToLittleEndian<quint16>(quint16(sum), h + 126);
    QCOMPARE(b.left(1024), expected);

    QByteArray scans;
    for (int t = 0; t < 3; ++t) {
        for (int s = 0; s < 4; ++s) {
            // Padding samples take the zero level of 32768, not 0, which would read as the
            // strongest negative signal.
            int v = 32768;
            if (s < 3)
                v = qBound(0, int(std::trunc(doc.traceData(0, t)[s])) + 32768, 65535);
            QByteArray w(2, '\0');
            qToLittleEndian<quint16>(quint16(v), w.data());
            scans += w;
        }
    }
    QCOMPARE(b.mid(1024), scans);
    // Trace 1 begins 8 bytes into the data. Its 40000 is clamped to the top of the range, and -0.5
    // is cut to 0, the zero level.
    QCOMPARE(qFromLittleEndian<quint16>(b.constData() + 1024 + 8), quint16(65535));
    QCOMPARE(qFromLittleEndian<quint16>(b.constData() + 1024 + 10), quint16(32768));
}

void TestRadargramExport::dztTwoChannels()
{
    RadargramDocument doc;
    fill(doc, 2, 4, 2);
    doc.m_antennaType = 1;
    const QString file = path(QStringLiteral("two.dzt"));
    QVERIFY(CRadargramExport(*host, doc).exportDZT(file));
    const QByteArray b = readAll(file);
    // Two headers of 1024 bytes, then two traces for each of two channels at 4 samples of 2 bytes.
    QCOMPARE(b.size(), 2048 + 2 * 2 * 8);
    const uchar *first = reinterpret_cast<const uchar *>(b.constData());
    const uchar *second = first + 1024;
    QCOMPARE(qFromLittleEndian<quint16>(first + 2), quint16(2048));
    QCOMPARE(qFromLittleEndian<quint16>(first + 52), quint16(2));
    QCOMPARE(qFromLittleEndian<quint16>(first + 112), quint16(0x0803));
    QCOMPARE(qFromLittleEndian<quint16>(second + 0), quint16(0));
    QCOMPARE(qFromLittleEndian<quint16>(second + 4), quint16(4));
    QCOMPARE(qFromLittleEndian<quint16>(second + 6), quint16(16));
    QCOMPARE(qFromLittleEndian<float>(second + 26), 100.0f);
    // The name in the second header is entry 1 of CABTypes, cut to 14 characters, and not the
    // antenna name stored in the document.
    QCOMPARE(QByteArray(reinterpret_cast<const char *>(second + 98)), CABTypes().name(1).toLatin1().left(14));
    // Each header carries a checksum of its own 1024 bytes.
    for (const uchar *h : {first, second})
        QCOMPARE(qFromLittleEndian<quint16>(h + 126), CFileDZT::headerChecksum(h));
    // The first scan of each trace is channel index 1.
    QCOMPARE(int(qFromLittleEndian<quint16>(first + 2048)) - 32768, int(doc.traceData(1, 0)[0]));
    // The channels swap places within a trace: the first samples in the file are 2000, 1000, then
    // 2010 for the next trace.
    QCOMPARE(int(qFromLittleEndian<quint16>(first + 2048 + 8)) - 32768, int(doc.traceData(0, 0)[0]));
    QCOMPARE(int(qFromLittleEndian<quint16>(first + 2048 + 16)) - 32768, int(doc.traceData(1, 1)[0]));
}

void TestRadargramExport::roundTrips_data()
{
    QTest::addColumn<QString>("format");
    QTest::newRow("SEG-Y") << "sgy";
    QTest::newRow("DZT") << "dzt";
    QTest::newRow("CSV") << "csv";
}

void TestRadargramExport::roundTrips()
{
    QFETCH(QString, format);
    RadargramDocument doc;
    fill(doc, 6, 9);
    const QString file = path(QStringLiteral("round.") + format);
    CRadargramExport exporter(*host, doc);
    CRadargramImport importer(*host);
    QString out;
    if (format == QLatin1String("sgy")) {
        QVERIFY(exporter.exportSEGY(file, 0));
        out = importer.importSEGY(file);
    } else if (format == QLatin1String("dzt")) {
        QVERIFY(exporter.exportDZT(file));
        out = importer.importDZT(file);
    } else {
        QVERIFY(exporter.exportCSV(file, 0));
        out = importer.importCSV(file);
    }
    // When the import fails, the logged errors are printed as the reason.
    QVERIFY2(!out.isEmpty(), qPrintable(host->errors.join('\n')));
    Gpr2Contents g;
    QVERIFY(g.read(out));
    // CSV: the first line counts the columns (its trace is lost) and the time column reads as
    // one more sample of 0. DZT: scans are padded to 16 samples, 16-bit whole numbers.
    const int lost = format == QLatin1String("csv") ? 1 : 0;
    QCOMPARE(g.header.traceCount, 6 - lost);
    // DZT scans are padded to a power of two, as 3 became 4 in the layout test and 9 becomes 16
    // here.
    const int samples = format == QLatin1String("dzt") ? 16 : format == QLatin1String("csv") ? 10 : 9;
    QCOMPARE(g.header.samples, samples);
    for (int t = 0; t < 6 - lost; ++t) {
        for (int s = 0; s < 9; ++s) {
            const float original = doc.traceData(0, t + lost)[s];
            // CSV has only two decimals, but the sample values end in .00 or .25 and therefore
            // come back exactly.
            const float expected = format == QLatin1String("dzt") ? std::trunc(original) : original;
            QCOMPARE(g.at(t, s), expected);
        }
        if (format == QLatin1String("csv")) {
            QCOMPARE(g.at(t, 9), 0.0f);
            QCOMPARE(g.traces[size_t(t)].distance, doc.m_traceHeaders[size_t(t + lost)].distance);
        }
        if (format == QLatin1String("dzt"))
            QCOMPARE(g.at(t, 15), 0.0f);
    }
    if (format == QLatin1String("sgy")) {
        QCOMPARE(g.header.step, 20);
        QCOMPARE(g.header.antennaBase, 100);
        // The time range passes through whole picoseconds a sample: 100000 / 9 = 11111, times 9 is
        // 99999, and rounding up to nanoseconds gives 100 again.
        QCOMPARE(g.header.timeRange, 100 * 1000 / 9 * 9 / 1000 + 1);
    }
    if (format == QLatin1String("dzt")) {
        QCOMPARE(g.header.step, 20);
        QCOMPARE(g.header.timeRange, 100);
        QCOMPARE(g.header.epsilon, 9.5f);
        QCOMPARE(g.header.recordingMode, 2);
    }
}

void TestRadargramExport::fullDiskIsReported_data()
{
    QTest::addColumn<QString>("format");
    QTest::newRow("SEG-Y") << "sgy";
    QTest::newRow("DZT") << "dzt";
    QTest::newRow("CSV") << "csv";
}

void TestRadargramExport::fullDiskIsReported()
{
    QFETCH(QString, format);
    RadargramDocument doc;
    fill(doc, 200, 256);
    // The folder is new for each row, so the listing at the end can show a forgotten temporary
    // file.
    QTemporaryDir folder;
    const QString file = folder.filePath(QStringLiteral("full.") + format);
    const QByteArray old("the previous export");
    // An earlier export stands at the target, and a failed one must not harm it. So the target may
    // be replaced only when the new file is complete.
    QVERIFY(writeBytes(file, old));
    bool ok = true;
    QString reason;
    {
        // Each format needs over 100000 bytes for 200 traces of 256 samples, so the limit is hit
        // in the middle of the data.
        FileSizeLimit full(30000);
        ok = exportAs(format, doc, file, &reason);
    }
    QVERIFY(!ok);
    QVERIFY(!host->errors.isEmpty());
    // The progress display is taken down after a failure as well; otherwise it would stay on the
    // screen.
    QCOMPARE(host->hidden, 1);
    // The system's reason, in the user's language, for the user and in the log with the file.
    const QString system = QString::fromLocal8Bit(std::strerror(EFBIG));
    QCOMPARE(reason, system);
    QVERIFY2(host->errors.last().contains(file) && host->errors.last().contains(system), qPrintable(host->errors.last()));
    // The old file is whole and nothing else is left beside it.
    QCOMPARE(readAll(file), old);
    QCOMPARE(QDir(folder.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
             QStringList{QStringLiteral("full.") + format});
}

void TestRadargramExport::cancelled()
{
    RadargramDocument doc;
    fill(doc, 10, 8);
    host->cancelAt = 3;
    // Cancelling is not an error, so the export returns true. A caller who needs the file has to
    // look whether it exists, because a cancelled SEG-Y leaves none.
    QVERIFY(CRadargramExport(*host, doc).exportSEGY(path(QStringLiteral("c.sgy")), 0));
    QVERIFY(!QFile::exists(path(QStringLiteral("c.sgy"))));
    QVERIFY(CRadargramExport(*host, doc).exportDZT(path(QStringLiteral("c.dzt"))));
    // DZT and CSV keep what was written so far: traces 0 to 3, the one at which the user cancelled
    // included. That makes 4 * 8 * 2 bytes of data here and four lines below.
    QCOMPARE(readAll(path(QStringLiteral("c.dzt"))).size(), 1024 + 4 * 8 * 2);
    QVERIFY(CRadargramExport(*host, doc).exportCSV(path(QStringLiteral("c.csv")), 0));
    QCOMPARE(readAll(path(QStringLiteral("c.csv"))).count('\n'), 4);
}

void TestRadargramExport::refused()
{
    RadargramDocument empty;
    QVERIFY(!CRadargramExport(*host, empty).exportSEGY(path(QStringLiteral("e.sgy")), 0));
    RadargramDocument doc;
    fill(doc, 2, 4);
    // The document has one channel, so index 1 is just past the end.
    QVERIFY(!CRadargramExport(*host, doc).exportCSV(path(QStringLiteral("e.csv")), 1));
    QVERIFY(!CRadargramExport(*host, doc).exportSEGY(path(QStringLiteral("missing/e.sgy")), 0));
    QVERIFY(host->logged(QStringLiteral("Cannot open SEGY file (export): ")));
    QVERIFY(!CRadargramExport(*host, doc).exportCSV(path(QStringLiteral("missing/e.csv")), 0));
    QVERIFY(host->logged(QStringLiteral("Cannot create CSV file: ")));
    QVERIFY(!CRadargramExport(*host, doc).exportDZT(path(QStringLiteral("missing/e.dzt"))));
    QVERIFY(host->logged(QStringLiteral("Cannot open file: ")));
    RadargramDocument longTraces;
    // 40000 samples would fit the 16-bit field of the header as they stand, but the next power of
    // two, 65536, does not.
    fill(longTraces, 1, 40000);
    QVERIFY(!CRadargramExport(*host, longTraces).exportDZT(path(QStringLiteral("long.dzt"))));
    // Whichever way an export was refused, progress was hidden as often as it was shown.
    QCOMPARE(host->shown, host->hidden);
}

void TestRadargramExport::csvSameUnderEveryLocale()
{
    RadargramDocument doc;
    fill(doc, 20, 33);
    doc.traceData(0, 3)[4] = -0.005f;
    // A float cannot hold this number; the nearest one is 123456792, which is the text expected
    // below.
    doc.traceData(0, 4)[5] = 123456789.0f;
    const QString commas = path(QStringLiteral("ru.csv"));
    QVERIFY(CRadargramExport(*host, doc).exportCSV(commas, 0));
    // setlocale() returns a pointer to storage that its next call may overwrite, so the name is
    // copied into a byte array before the locale is changed.
    const QByteArray previous = std::setlocale(LC_ALL, nullptr);
    std::setlocale(LC_ALL, "C");
    const QString plain = path(QStringLiteral("c.csv"));
    const bool ok = CRadargramExport(*host, doc).exportCSV(plain, 0);
    std::setlocale(LC_ALL, previous.constData());
    // The result is checked only after the locale has been restored. A failing QVERIFY returns at
    // once and would leave the tests that follow under the C locale.
    QVERIFY(ok);
    const QByteArray bytes = readAll(commas);
    QCOMPARE(bytes, readAll(plain));
    // Every line: distance, 33 samples, the time and the label mark.
    for (const QByteArray &line : bytes.split('\n').mid(0, 20))
        QCOMPARE(line.count(','), 35);
    QVERIFY(bytes.contains(", 1009.25,"));
    // Whether -0.005 rounds to -0.01 or -0.00 depends on the float nearest to it, so both are
    // accepted.
    QVERIFY(bytes.contains(",   -0.01,") || bytes.contains(",   -0.00,"));
    QVERIFY(bytes.contains(",123456792.00,"));
}

void TestRadargramExport::notRegularTargetRefused_data()
{
    QTest::addColumn<QString>("format");
    QTest::addColumn<QString>("target");
    // Nine rows: each format against a device, a symbolic link to a device and a folder.
    for (const char *format : {"sgy", "dzt", "csv"}) {
        QTest::addRow("%s device", format) << format << "/dev/null";
        QTest::addRow("%s link to a device", format) << format << "link";
        QTest::addRow("%s folder", format) << format << "folder";
    }
}

void TestRadargramExport::notRegularTargetRefused()
{
    QFETCH(QString, format);
    QFETCH(QString, target);
    RadargramDocument doc;
    fill(doc, 4, 8);
    QTemporaryDir folder;
    // For the device the target is the path itself; "link" and "folder" are only keywords,
    // replaced below by a path in the new folder.
    QString file = target;
    if (target == QLatin1String("link")) {
        file = folder.filePath(QStringLiteral("out.") + format);
        QVERIFY(QFile::link(QStringLiteral("/dev/null"), file));
    } else if (target == QLatin1String("folder")) {
        file = folder.filePath(QStringLiteral("out.") + format);
        QVERIFY(QDir().mkdir(file));
    }
    QVERIFY(!exportAs(format, doc, file));
    QVERIFY(host->logged(QStringLiteral("not a regular file")));
    QCOMPARE(host->shown, host->hidden);
    if (target == QLatin1String("link"))
        QVERIFY(QFileInfo(file).isSymLink());
    const QStringList left = QDir(folder.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    // At most the link or folder made above may remain, and nothing for the device row, so no
    // temporary file is left behind.
    QVERIFY2(left.size() <= 1, qPrintable(left.join(' ')));
}

void TestRadargramExport::segySampleInterval_data()
{
    QTest::addColumn<int>("tall");
    QTest::addColumn<int>("samples");
    QTest::addColumn<int>("interval"); // -1: refused
    // The interval in picoseconds is the range in nanoseconds times 1000, divided by the samples,
    // and it must fit a signed 16-bit field: 32767 * 1000 / 1000 is the largest value that does.
    QTest::newRow("longest that fits") << 32767 << 1000 << 32767;
    QTest::newRow("one picosecond more") << 32768 << 1000 << -1;
    // 100 * 1000 / 2 = 50000 ps is too much, so even a short range is refused when it has few
    // samples.
    QTest::newRow("two samples over 100 ns") << 100 << 2 << -1;
    QTest::newRow("long range") << 2000000 << 512 << -1;
}

void TestRadargramExport::segySampleInterval()
{
    QFETCH(int, tall);
    QFETCH(int, samples);
    QFETCH(int, interval);
    RadargramDocument doc;
    fill(doc, 3, samples);
    doc.m_tall[0] = tall;
    const QString file = path(QStringLiteral("interval.sgy"));
    // All rows share one file name. What the accepted row wrote would otherwise make the check for
    // a missing file fail in the rows that are refused.
    QFile::remove(file);
    const bool ok = CRadargramExport(*host, doc).exportSEGY(file, 0);
    if (interval < 0) {
        QVERIFY(!ok);
        QVERIFY(!QFile::exists(file));
        QVERIFY(host->logged(QStringLiteral("does not fit a SEG-Y file")));
        QCOMPARE(host->shown, host->hidden);
        return;
    }
    QVERIFY(ok);
    const QByteArray bytes = readAll(file);
    // The interval is written twice, at byte 16 of the binary header and at byte 116 of the trace
    // header, and both are read as signed numbers here.
    QCOMPARE(int(qFromLittleEndian<qint16>(bytes.constData() + 3216)), interval);
    QCOMPARE(int(qFromLittleEndian<qint16>(bytes.constData() + 3600 + 116)), interval);
    // A re-import gives the positive time range back.
    const QString imported = CRadargramImport(*host).importSEGY(file);
    QVERIFY(!imported.isEmpty());
    Gpr2Contents g;
    QVERIFY(g.read(imported));
    // The importer multiplies the interval by the samples and rounds up to whole nanoseconds:
    // (1000 * 32767 + 999) / 1000 = 32767.
    QCOMPARE(g.header.timeRange, int((qint64(samples) * interval + 999) / 1000));
}

QTEST_GUILESS_MAIN(TestRadargramExport)
#include "tst_radargramexport.moc"
