/*
 * Checks CFileSEGY on reading, decoding and writing SEG-Y files. Real sample files are compared
 * with what a separate reader, SegyReference, finds in them, while SegyFixture builds small files
 * whose headers are then damaged or changed to reach one rule at a time. The object loads a file
 * in its constructor, so the tests look at the result afterwards through checkFormat(),
 * hasArray(), the counts and sample(). Writing starts from create(), which fixes the format and
 * sizes, followed by setSample() and write(). Files made by a test go to a temporary folder shared
 * by the whole class, under names that later rows of the same test overwrite.
 */
#include "filesegy.h"
#include "segyfixture.h"
#include "testhost.h"

#include <QProcess>
#include <QtTest>

#include <bit>
#include <cmath>
#include <limits>

class TestFileSegy : public QObject
{
    Q_OBJECT

private slots:
    void readsIndependentLibraryFiles_data();
    void readsIndependentLibraryFiles();
    void bigEndianReadsLikeLittleEndian();
    void ibmFloats_data();
    void ibmFloats();
    void extendedTextHeadersAreSkipped_data();
    void extendedTextHeadersAreSkipped();
    void unsupportedFilesFailCleanly_data();
    void unsupportedFilesFailCleanly();
    void hostileHeadersFailCleanly_data();
    void hostileHeadersFailCleanly();
    void traceCountIsCapped();
    void allocationIsBoundedByTheFile();
    void sampleInterval_data();
    void sampleInterval();
    void traceStepFromGroupX_data();
    void traceStepFromGroupX();
    void createWriteReadBack_data();
    void createWriteReadBack();
    void setSampleClamps_data();
    void setSampleClamps();
    void sampleOutsideIsZero();
    void writeFailureIsReported();

private:
    // The folder is a string macro supplied by the build and joined to the literal at compile
    // time; the name may contain a subfolder.
    QString dataFile(const QString &name) const { return QStringLiteral(VX_REFERENCE_DATA_DIR "/segyio/") + name; }
    QTemporaryDir tmp;
};

void TestFileSegy::readsIndependentLibraryFiles_data()
{
    QTest::addColumn<QString>("file");
    // The byte order is given to the reference reader and is also the expected value of
    // m_bigEndian, which CFileSEGY has to find out by itself.
    QTest::addColumn<QString>("endian");
    QTest::addColumn<int>("format");
    QTest::newRow("int16 big-endian") << "f3.sgy" << "big" << 3;
    QTest::newRow("int16 little-endian") << "f3-lsb.sgy" << "little" << 3;
    QTest::newRow("IBM floats, big-endian") << "multiformats/Format1msb.sgy" << "big" << 1;
    QTest::newRow("int32 big-endian") << "multiformats/Format2msb.sgy" << "big" << 2;
    QTest::newRow("int16 big-endian (multiformats)") << "multiformats/Format3msb.sgy" << "big" << 3;
    QTest::newRow("int16 little-endian (multiformats)") << "multiformats/Format3lsb.sgy" << "little" << 3;
    QTest::newRow("IEEE big-endian") << "multiformats/Format5msb.sgy" << "big" << 5;
    QTest::newRow("IEEE little-endian") << "multiformats/Format5lsb.sgy" << "little" << 5;
    QTest::newRow("format 1, trace headers without a count") << "small.sgy" << "big" << 1;
    QTest::newRow("format 1 little-endian") << "small-lsb.sgy" << "little" << 1;
    QTest::newRow("one trace") << "delay-scalar.sgy" << "big" << 1;
    QTest::newRow("one sample") << "interval-pos-bin-neg-trace.sgy" << "big" << 1;
    QTest::newRow("shot gather, IBM floats") << "shot-gather.sgy" << "big" << 1;
    QTest::newRow("four extended textual headers") << "multi-text.sgy" << "big" << 1;
}

void TestFileSegy::readsIndependentLibraryFiles()
{
    QFETCH(QString, file);
    QFETCH(QString, endian);
    QFETCH(int, format);
    SegyReference ref;
    // The reference reader is told the byte order and leaves its result in a scratch file. Its
    // trace and sample counts are taken as the truth for the comparisons below.
    QVERIFY2(ref.load(dataFile(file), endian, tmp.filePath(QStringLiteral("reference.bin"))), qPrintable(ref.error));
    const int traces = ref.traces;
    const int samples = ref.samples;

    TestHost host(tmp.path());
    CFileSEGY segy(dataFile(file), &host);
    QVERIFY(segy.checkFormat());
    QCOMPARE(int(segy.formatCode()), format);
    QCOMPARE(segy.m_bigEndian, endian == QLatin1String("big"));
    QCOMPARE(segy.m_traceCount, traces);
    QCOMPARE(segy.m_samplesPerTrace, samples);
    QVERIFY(host.logged(QStringLiteral("File has been loaded: ")));
    std::vector<float> trace(static_cast<size_t>(samples));
    for (int t = 0; t < traces; ++t) {
        // traceSamples() fills a whole trace and sample() fetches one value; both ways are checked
        // against each other, so a change to one of them must be carried into the other.
        QVERIFY(segy.traceSamples(t, trace.data()));
        for (int s = 0; s < samples; ++s) {
            const float want = ref.at(t, s);
            const float got = segy.sample(t, s);
            // NaN never equals itself, so a NaN is accepted only where the reference has one too.
            if (!(got == want || (std::isnan(got) && std::isnan(want))))
                QFAIL(qPrintable(QStringLiteral("trace %1 sample %2: %3, expected %4").arg(t).arg(s).arg(got).arg(want)));
            QVERIFY(trace[size_t(s)] == got || std::isnan(got));
        }
    }
}

void TestFileSegy::bigEndianReadsLikeLittleEndian()
{
    CFileSEGY big(dataFile(QStringLiteral("multiformats/Format5msb.sgy")));
    CFileSEGY little(dataFile(QStringLiteral("multiformats/Format5lsb.sgy")));
    QVERIFY(big.m_bigEndian);
    QVERIFY(!little.m_bigEndian);
    // Two empty arrays would also compare equal, so the test first makes sure that something was
    // loaded.
    QVERIFY(big.m_floatData.size() > 0);
    // The samples in memory are in host order whatever the file used, which is why the arrays can
    // be compared directly.
    QVERIFY(big.m_floatData == little.m_floatData);
}

void TestFileSegy::ibmFloats_data()
{
    QTest::addColumn<quint32>("ibm");
    QTest::addColumn<float>("ieee");
    QTest::addColumn<bool>("backExactly");
    // An IBM float is a sign bit, a 7-bit power of 16 with 64 added, and a 24-bit fraction. Here
    // 0x41 gives 16 to the power 1 and 0x100000 is a fraction of 1/16, together 1.
    QTest::newRow("one") << 0x41100000u << 1.0f << true;
    QTest::newRow("-118.625") << 0xC276A000u << -118.625f << true;
    QTest::newRow("a half") << 0x40800000u << 0.5f << true;
    QTest::newRow("zero") << 0x00000000u << 0.0f << true;
    QTest::newRow("negative zero") << 0x80000000u << -0.0f << true;
    // All 24 bits of the fraction are used, the most a float's significand can hold, so any
    // rounding would show here.
    QTest::newRow("24 significant bits") << 0x46FFFFFFu << 16777215.0f << true;
    QTest::newRow("1.2") << 0x41133333u << std::ldexp(float(0x133333), -20) << true;
    // 0x60 means 16 to the power 32, or 2^128, times a fraction of 1 - 2^-24: exactly the largest
    // float.
    QTest::newRow("largest float") << 0x60FFFFFFu << std::numeric_limits<float>::max() << true;
    // 0x1B means 16 to the power -37, or 2^-148, times one half: 2^-149, the smallest subnormal
    // float.
    QTest::newRow("smallest float") << 0x1B800000u << std::numeric_limits<float>::denorm_min() << true;
    // A fraction with leading zero digits is the same number as its normalised form.
    QTest::newRow("unnormalised") << 0x42000001u << std::ldexp(1.0f, -16) << false;
    // False in the last column leaves only the bit pattern of the way back unchecked; the value
    // must still survive it.
    QTest::newRow("below float's normal range") << 0x21100000u << std::ldexp(1.0f, -128) << false;
    // 16 to the power -64 times 1/16 is 2^-260, which becomes zero. The next row, close to 2^252,
    // becomes infinity in the same way.
    QTest::newRow("below float's range") << 0x00100000u << 0.0f << false;
    QTest::newRow("beyond float's range") << 0x7FFFFFFFu << std::numeric_limits<float>::infinity() << false;
}

void TestFileSegy::ibmFloats()
{
    QFETCH(quint32, ibm);
    QFETCH(float, ieee);
    QFETCH(bool, backExactly);
    const float got = CFileSEGY::ibmToIeee(ibm);
    // The bits are compared because QCOMPARE on floats allows a small difference and takes 0 and
    // -0 as equal.
    QCOMPARE(std::bit_cast<quint32>(got), std::bit_cast<quint32>(ieee));
    if (backExactly)
        QCOMPARE(CFileSEGY::ieeeToIbm(ieee), ibm);
    // Every float decoded from an IBM float goes back to the same value.
    QCOMPARE(CFileSEGY::ibmToIeee(CFileSEGY::ieeeToIbm(got)), got);
}

void TestFileSegy::extendedTextHeadersAreSkipped_data()
{
    QTest::addColumn<bool>("bigEndian");
    QTest::newRow("little-endian") << false;
    QTest::newRow("big-endian") << true;
}

void TestFileSegy::extendedTextHeadersAreSkipped()
{
    QFETCH(bool, bigEndian);
    // Two extended headers full of text that would read as absurd trace headers.
    SegyFixture f;
    f.bigEndian = bigEndian;
    QByteArray b = f.bytes();
    // 3600 is the end of the 3200-byte text header and the 400-byte binary header, where extended
    // headers belong.
    b.insert(3600, QByteArray(2 * 3200, '@'));
    // The count is patched through the fixture, after its byte order has been set, so that both
    // rows get a readable field.
    f.put<qint16>(b, CFileSEGY::kBinExtendedHeaders, 2);
    const QString path = tmp.filePath(QStringLiteral("extended.sgy"));
    QVERIFY(writeBytes(path, b));
    CFileSEGY segy(path);
    QVERIFY(segy.checkFormat());
    QCOMPARE(segy.dataOffset(), qint64(3600 + 2 * 3200));
    QCOMPARE(segy.m_traceCount, 3);
    QCOMPARE(segy.m_samplesPerTrace, 4);
    QCOMPARE(segy.m_traceStep, 50);
    // This is the last sample of the last trace; it comes out right only if the start of the data
    // and the length of each record are right.
    QCOMPARE(segy.sample(2, 3), 203.0f);

    // A count whose headers would not fit in the file is not a count: the traces follow the
    // file header, as before.
    QByteArray plain = f.bytes();
    // 100 headers would take 320000 bytes, far more than this file of three short traces has.
    f.put<qint16>(plain, CFileSEGY::kBinExtendedHeaders, 100);
    QVERIFY(writeBytes(path, plain));
    CFileSEGY other(path);
    QCOMPARE(other.dataOffset(), qint64(3600));
    QCOMPARE(other.m_traceCount, 3);
    QCOMPARE(other.sample(2, 3), 203.0f);
}

void TestFileSegy::unsupportedFilesFailCleanly_data()
{
    QTest::addColumn<QString>("file");
    // checkFormat() answers only whether the sample format can be read. A file with headers alone
    // is usable in this sense and still gives no samples, so callers must ask hasArray() as well.
    QTest::addColumn<bool>("formatUsable");
    QTest::newRow("8-bit samples") << "multiformats/Format8msb.sgy" << false;
    QTest::newRow("unsigned 8-bit samples") << "multiformats/Format16msb.sgy" << false;
    QTest::newRow("headers only") << "text.sgy" << true;
    QTest::newRow("truncated") << "broken.sgy" << true;
    QTest::newRow("extended textual headers") << "multi-text.sgy" << true;
    QTest::newRow("60000 samples, trace headers empty") << "long.sgy" << true;
    QTest::newRow("shot gather") << "shot-gather.sgy" << true;
}

void TestFileSegy::unsupportedFilesFailCleanly()
{
    QFETCH(QString, file);
    QFETCH(bool, formatUsable);
    TestHost host(tmp.path());
    CFileSEGY segy(dataFile(file), &host);
    QCOMPARE(segy.checkFormat(), formatUsable);
    if (!formatUsable)
        QVERIFY(host.logged(QStringLiteral("Cannot load file: ")));
    // Whatever was read stays inside the array the counts describe.
    if (segy.hasArray())
        QVERIFY(qint64(segy.m_traceCount) * segy.m_dataSamples > 0);
    // The first trace index past the end reads as 0 whether or not an array was loaded.
    QCOMPARE(segy.sample(segy.m_traceCount, 0), 0.0f);
}

void TestFileSegy::hostileHeadersFailCleanly_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("formatUsable");

    SegyFixture good;
    const QByteArray whole = good.bytes();
    QTest::newRow("empty") << QByteArray() << false;
    // One byte less than the 3200 + 400 bytes of the file header, so no format code is accepted.
    QTest::newRow("short of the binary header") << whole.left(3599) << false;
    // One byte less than a 240-byte trace header. The format code has been read by then, hence the
    // usable format.
    QTest::newRow("no first trace header") << whole.left(3600 + 239) << true;

    for (int code : {0, 4, 6, 77, -1}) {
        SegyFixture f;
        f.format = code;
        QByteArray b = f.bytes();
        QTest::addRow("format code %d", code) << b << false;
    }
    SegyFixture zero;
    // Both places that give a sample count are 0, and the zero bytes appended below make sure that
    // the failure is not caused by a lack of data.
    zero.traceSamples = 0;
    zero.binarySamples = 0;
    QByteArray z = zero.bytes();
    z.append(QByteArray(1000, '\0'));
    QTest::newRow("zero samples everywhere") << z << true;

    // -60 samples of 4 bytes cancel the 240-byte trace header: a record of no length.
    SegyFixture negative;
    QByteArray n = negative.bytes();
    // Byte 114 of the trace header holds its sample count and byte 3220 of the file holds that of
    // the binary header. With a record length of 240 - 60 * 4 = 0, dividing the file size by it
    // would be a division by zero.
    qToLittleEndian<qint16>(-60, n.data() + 3600 + 114);
    qToLittleEndian<quint16>(7, n.data() + 3220);
    QTest::newRow("negative samples, record of no length") << n << true;

    SegyFixture huge;
    QByteArray h = huge.bytes();
    // A single trace of 32767 samples of 4 bytes takes 131068 bytes, more than the whole file, so
    // the claimed size must not be allocated.
    qToLittleEndian<qint16>(32767, h.data() + 3600 + 114);
    qToLittleEndian<quint16>(65535, h.data() + 3220);
    QTest::newRow("huge sample count, small file") << h << true;
}

void TestFileSegy::hostileHeadersFailCleanly()
{
    QFETCH(QByteArray, bytes);
    QFETCH(bool, formatUsable);
    const QString path = tmp.filePath(QStringLiteral("hostile.sgy"));
    QVERIFY(writeBytes(path, bytes));
    TestHost host(tmp.path());
    CFileSEGY segy(path, &host);
    QCOMPARE(segy.checkFormat(), formatUsable);
    // Whatever the damage, the outcome is the same: no array, a logged message, zero from sample()
    // and false from traceSamples(). The format flag is the only thing that differs between rows.
    QVERIFY(!segy.hasArray());
    QVERIFY(host.logged(QStringLiteral("Cannot load file: ")));
    QCOMPARE(segy.sample(0, 0), 0.0f);
    float out[4];
    QVERIFY(!segy.traceSamples(0, out));
}

void TestFileSegy::traceCountIsCapped()
{
    // 700000 one-sample traces, sparse on the disk: only the first record is written.
    SegyFixture f;
    f.traceSamples = 1;
    f.binarySamples = 1;
    f.traces = 1;
    const QString path = tmp.filePath(QStringLiteral("long.sgy"));
    QVERIFY(writeBytes(path, f.bytes()));
    QFile file(path);
    // A record is 240 + 4 = 244 bytes. Growing the file fills it with zeros, so the count of
    // 700000 can only come from the file size, not from the trace headers.
    QVERIFY(file.resize(3600 + qint64(700000) * 244));
    TestHost host(tmp.path());
    CFileSEGY segy(path, &host);
    QVERIFY(host.debug.contains(QStringLiteral("SEGY file is too long: 700000")));
    // Traces past 640000 are dropped and the rest is kept; the log line checked above still names
    // the full number.
    QCOMPARE(segy.m_traceCount, 640000);
    QCOMPARE(segy.m_floatData.size(), size_t(640000));
}

void TestFileSegy::allocationIsBoundedByTheFile()
{
    CFileSEGY segy;
    SegyCreateParams p;
    p.traceCount = 1;
    p.samplesPerTrace = 1;
    p.formatCode = 5;
    QVERIFY(segy.create(p));
    // Creating and then clearing leaves no array behind, so allocate() can be called directly. The
    // array must be gone first, since allocate() refuses while one exists.
    QVERIFY(segy.clear());
    // 65536 x 32768 overflows 32-bit arithmetic to a negative count; in 64 bits it is 8 GiB,
    // far more than the file it would be read from.
    QVERIFY(!segy.allocate(65536, 32768, 1 << 20));
    QVERIFY(!segy.hasArray());
    QVERIFY(!segy.allocate(640000, 32767, qint64(100) << 20));
    QVERIFY(!segy.allocate(0, 5));
    QVERIFY(!segy.allocate(5, -1));
    // 3 * 4 samples of 4 bytes need exactly 48 bytes, so a limit equal to the need is still
    // accepted.
    QVERIFY(segy.allocate(3, 4, 48));
    QCOMPARE(segy.m_floatData.size(), size_t(12));
    QVERIFY(!segy.allocate(3, 4, 48)); // the array exists already
}

void TestFileSegy::sampleInterval_data()
{
    QTest::addColumn<bool>("bigEndian");
    QTest::addColumn<int>("traceInterval");
    QTest::addColumn<int>("binaryInterval");
    QTest::addColumn<int>("interval");
    for (const bool big : {false, true}) {
        const char *order = big ? "big-endian" : "little-endian";
        QTest::addRow("%s trace header", order) << big << 3000 << 4000 << 3000;
        // Standard files may leave the trace headers 0.
        QTest::addRow("%s binary header", order) << big << 0 << 4000 << 4000;
        QTest::addRow("%s neither", order) << big << 0 << 0 << 0;
        // 40536 would be -25000 as a signed 16-bit number; the interval has to be read as unsigned
        // in both headers.
        QTest::addRow("%s unsigned", order) << big << 40536 << 2000 << 40536;
        QTest::addRow("%s unsigned binary", order) << big << 0 << 65535 << 65535;
    }
}

void TestFileSegy::sampleInterval()
{
    QFETCH(bool, bigEndian);
    QFETCH(int, traceInterval);
    QFETCH(int, binaryInterval);
    QFETCH(int, interval);
    SegyFixture f;
    f.bigEndian = bigEndian;
    f.traceInterval = traceInterval;
    f.interval = binaryInterval;
    const QString path = tmp.filePath(QStringLiteral("interval.sgy"));
    QVERIFY(writeBytes(path, f.bytes()));
    CFileSEGY segy(path);
    // The trace header wins when it is not 0; otherwise the binary header is used, and 0 remains
    // when both are empty.
    QCOMPARE(segy.sampleInterval(), interval);
}

void TestFileSegy::traceStepFromGroupX_data()
{
    QTest::addColumn<qint32>("first");
    QTest::addColumn<qint32>("second");
    QTest::addColumn<int>("step");
    // The step is the difference of the group X of the first two traces, turned from centimetres
    // into millimetres: (5 - 0) * 10 = 50. The sign is kept, so a line walked backwards gives a
    // negative step.
    QTest::newRow("5 cm") << 0 << 5 << 50;
    QTest::newRow("backwards") << 100 << 90 << -100;
    QTest::newRow("all zero") << 0 << 0 << 0;
    // The difference alone is 4294967295, too large for 32 bits even before it is multiplied by
    // 10, so it needs wider arithmetic and a clamp.
    QTest::newRow("extremes clamp") << std::numeric_limits<qint32>::min() << std::numeric_limits<qint32>::max()
                                    << std::numeric_limits<int>::max();
}

void TestFileSegy::traceStepFromGroupX()
{
    QFETCH(qint32, first);
    QFETCH(qint32, second);
    QFETCH(int, step);
    SegyFixture f;
    // The lambda holds references to the local values, so the fixture must be used while they are
    // in scope.
    f.groupX = [&](int t) { return t == 0 ? first : second; };
    const QString path = tmp.filePath(QStringLiteral("step.sgy"));
    QVERIFY(writeBytes(path, f.bytes()));
    CFileSEGY segy(path);
    QCOMPARE(segy.m_traceStep, step);
    // The image kept is the second trace's header.
    QCOMPARE(segy.traceHeader32(0), 2);
}

void TestFileSegy::createWriteReadBack_data()
{
    QTest::addColumn<int>("format");
    QTest::addColumn<bool>("bigEndian");
    // These four format codes are the ones written here, each in both byte orders.
    for (int format : {1, 2, 3, 5}) {
        QTest::addRow("format %d little-endian", format) << format << false;
        QTest::addRow("format %d big-endian", format) << format << true;
    }
}

void TestFileSegy::createWriteReadBack()
{
    QFETCH(int, format);
    QFETCH(bool, bigEndian);
    SegyCreateParams p;
    p.traceCount = 5;
    p.samplesPerTrace = 7;
    p.sampleInterval = 195;
    p.antennaOffset = 100;
    p.traceStep = 20;
    p.formatCode = qint16(format);
    p.textHeader = QStringLiteral("Радар line 1\nline 2");
    CFileSEGY out;
    QVERIFY(out.create(p));
    // create() has no parameter for the byte order; it is set on the object before write().
    out.m_bigEndian = bigEndian;
    for (int t = 0; t < 5; ++t)
        for (int s = 0; s < 7; ++s)
            QVERIFY(out.setSample(t, s, float(t * 10 - s) * 1.5f));
    const QString path = tmp.filePath(QStringLiteral("roundtrip.sgy"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QVERIFY(out.write(file));
    file.close();
    // Format 3 stores 2 bytes a sample and the others 4: 3600 + 5 * 254 = 4870 or 3600 + 5 * 268 =
    // 4940 bytes.
    QCOMPARE(file.size(), qint64(3600 + 5 * (240 + 7 * (format == 3 ? 2 : 4))));

    CFileSEGY in(path);
    QVERIFY(in.checkFormat());
    QCOMPARE(in.m_bigEndian, bigEndian);
    QCOMPARE(in.m_traceCount, 5);
    QCOMPARE(in.m_samplesPerTrace, 7);
    QCOMPARE(in.m_traceStep, 20);
    QCOMPARE(int(in.binaryHeader16(CFileSEGY::kBinSampleInterval)), 195);
    QCOMPARE(in.traceHeader32(CFileSEGY::kTrOffset), 10);
    // Millimetres with the scalar -10: trace 1 at 20 mm, the offset of 10 cm either side.
    QCOMPARE(in.coordinateScalar(), qint16(-10));
    QCOMPARE(in.traceHeader32(CFileSEGY::kTrSourceX), 20 - 50);
    QCOMPARE(in.traceHeader32(CFileSEGY::kTrGroupX), 20 + 50);
    QCOMPARE(in.sampleInterval(), 195);
    // Each Cyrillic letter of the title takes one byte in the file, as in Windows-1251. The text
    // is 19 bytes long, so the twentieth is the first of the zeros behind it.
    QCOMPARE(QByteArray(reinterpret_cast<const char *>(in.m_fileHeader), 20),
             QByteArray("\xD0\xE0\xE4\xE0\xF0 line 1\nline 2\0\0\0\0\0", 20));
    for (int t = 0; t < 5; ++t)
        for (int s = 0; s < 7; ++s)
            QCOMPARE(in.sample(t, s), std::trunc(float(t * 10 - s) * 1.5f) == float(t * 10 - s) * 1.5f || format == 1 || format == 5
                                          ? float(t * 10 - s) * 1.5f
                                          : std::trunc(float(t * 10 - s) * 1.5f));
    // The object that wrote keeps its samples in host order.
    QCOMPARE(out.sample(4, 6), float(40 - 6) * 1.5f == std::trunc(float(40 - 6) * 1.5f) || format == 1 || format == 5
                                   ? float(40 - 6) * 1.5f
                                   : std::trunc(float(40 - 6) * 1.5f));
}

void TestFileSegy::setSampleClamps_data()
{
    QTest::addColumn<int>("format");
    QTest::addColumn<float>("value");
    QTest::addColumn<float>("stored");
    // The raw integer is needed besides the float: 2147483647.0f is rounded to 2147483648, so the
    // float alone could not show that the stored number stopped at the 32-bit limit.
    QTest::addColumn<qint64>("raw");
    QTest::newRow("int16 above") << 3 << 1e10f << 32767.0f << qint64(32767);
    QTest::newRow("int16 below") << 3 << -1e10f << -32768.0f << qint64(-32768);
    QTest::newRow("int16 truncates") << 3 << -2.9f << -2.0f << qint64(-2);
    QTest::newRow("int32 below") << 2 << -1e10f << -2147483648.0f << qint64(-2147483648LL);
    QTest::newRow("int32 above") << 2 << 1e10f << 2147483647.0f << qint64(2147483647);
    // NaN has no integer value and converting it directly would be undefined behaviour in C++; it
    // is stored as 0.
    QTest::newRow("int32 NaN") << 2 << std::numeric_limits<float>::quiet_NaN() << 0.0f << qint64(0);
    QTest::newRow("float unchanged") << 5 << 1e10f << 1e10f << qint64(0);
}

void TestFileSegy::setSampleClamps()
{
    QFETCH(int, format);
    QFETCH(float, value);
    QFETCH(float, stored);
    CFileSEGY segy;
    SegyCreateParams p;
    p.traceCount = 1;
    p.samplesPerTrace = 2;
    p.formatCode = qint16(format);
    QVERIFY(segy.create(p));
    QVERIFY(segy.setSample(0, 1, value));
    QCOMPARE(segy.sample(0, 1), stored);
    // The float row carries a raw value of 0 that is not compared, since neither integer array is
    // used for format 5.
    QFETCH(qint64, raw);
    if (format == 2)
        QCOMPARE(qint64(segy.m_intData[1]), raw);
    if (format == 3)
        QCOMPARE(qint64(segy.m_shortData[1]), raw);
}

void TestFileSegy::sampleOutsideIsZero()
{
    CFileSEGY segy;
    SegyCreateParams p;
    p.traceCount = 2;
    p.samplesPerTrace = 3;
    p.formatCode = 5;
    QVERIFY(segy.create(p));
    QVERIFY(segy.setSample(1, 2, 9.0f));
    QCOMPARE(segy.sample(1, 2), 9.0f);
    // One past the last sample must not run on into other data, so trace and sample are each
    // checked against their own limit.
    QCOMPARE(segy.sample(1, 3), 0.0f);
    QCOMPARE(segy.sample(2, 0), 0.0f);
    QCOMPARE(segy.sample(-1, 0), 0.0f);
    QVERIFY(!segy.setSample(1, 3, 1.0f));
    p.formatCode = 4;
    QVERIFY(!segy.create(p));
    // A refused create() also takes away what the earlier one had set up: the sample size is 0,
    // and an index that was valid a moment ago can no longer be written.
    QCOMPARE(segy.m_bytesPerSample, 0);
    QVERIFY(!segy.setSample(0, 0, 1.0f));
}

void TestFileSegy::writeFailureIsReported()
{
    TestHost host(tmp.path());
    CFileSEGY segy(&host);
    SegyCreateParams p;
    p.traceCount = 50;
    p.samplesPerTrace = 256;
    p.formatCode = 1;
    QVERIFY(segy.create(p));
    QFile file(tmp.filePath(QStringLiteral("full.sgy")));
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    {
        // The disk fills up in the middle of the traces.
        FileSizeLimit full(20000);
        QVERIFY(!segy.write(file));
    }
    // Buffering decides whether a trace header or its samples hit the limit first, so either
    // message will do. The texts must match the logged ones letter for letter.
    QVERIFY(host.logged(QStringLiteral("SEGY traces writing error")) || host.logged(QStringLiteral("SEGY tarce label writing error")));
}

QTEST_GUILESS_MAIN(TestFileSegy)
#include "tst_filesegy.moc"
