/*
 * Checks the focusing of a radargram channel, directly and through the shared library's entry
 * point. A test builds a header from a geometry and a channel of synthetic samples, runs the
 * routine on them in place, and compares the result with that of a NumPy model run as a separate
 * process, with depths worked out by formula, or with the bytes from before a refused call. The
 * model comparisons ask for equality bit for bit, so a change in rounding or in the order of
 * summation can fail them. They are skipped where Python or NumPy is absent.
 */
#include "aperturesynthesis.h"

#include <QFile>
#include <QLibrary>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

namespace {

// Header values of one test case. Rows override members by designated initialisers, which C++
// wants in declaration order, so moving a member can break rows that name several. With 64 samples
// the defaults fall under the floor of 256, so the time step is 40 / 256 = 0.15625 ns, not 40 /
// 64.
struct Geometry
{
    quint32 flags = 0;
    qint32 traces = 30;
    qint32 samples = 64;
    quint32 tall = 40;
    float eps = 9.0f;
    qint32 step = 20;
    quint32 base = 100;
    qint32 offset = 0;
    qint32 start = 0;
};

// Writes sizeof v bytes with no bounds check. T is mostly deduced from the Geometry member, so a
// member must be as wide as its header field or it spills into the next one.
template <typename T>
void put(QByteArray &h, int offset, T v)
{
    std::memcpy(h.data() + offset, &v, sizeof v);
}

template <typename T>
T get(const QByteArray &h, int offset)
{
    T v;
    std::memcpy(&v, h.constData() + offset, sizeof v);
    return v;
}

QByteArray makeHeader(const Geometry &g)
{
    QByteArray h(focusgram::header::kSize, '\0');
    put<quint32>(h, 0, 0xFEDCBA98u);
    put<qint32>(h, 4, 2);
    put(h, focusgram::header::kFlags, g.flags);
    put(h, focusgram::header::kTraces, g.traces);
    put(h, focusgram::header::kSamples, g.samples);
    put(h, focusgram::header::kTimeRange, g.tall);
    put(h, focusgram::header::kPermittivity, g.eps);
    put(h, focusgram::header::kStep, g.step);
    put(h, focusgram::header::kBase, g.base);
    put(h, focusgram::header::kOffset, g.offset);
    put(h, focusgram::header::kStart, g.start);
    return h;
}

// Trace-major noise, the same for the same seed, with a hyperbola three samples thick whose apex
// is at trace 15: there sqrt(25) = 5 puts it on samples 14 to 16, at trace 0 on 24 to 26. Traces
// far from 15 hold noise alone once the curve has left the record.
std::vector<float> channel(int traces, int samples, unsigned seed)
{
    std::mt19937 gen(seed);
    std::normal_distribution<float> noise(0.0f, 200.0f);
    std::vector<float> v(static_cast<std::size_t>(traces) * samples);
    for (int t = 0; t < traces; ++t)
        for (int s = 0; s < samples; ++s) // a hyperbola over noise
            v[t * samples + s] = noise(gen)
                + (std::abs(s - 10 - static_cast<int>(std::sqrt(25.0 + (t - 15) * (t - 15)))) < 2 ? 8000.0f : 0.0f);
    return v;
}

bool writeFile(const QString &path, const char *data, qint64 size)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(data, size) == size;
}

// A file that cannot be opened gives an empty array, which the size checks in runModel then turn
// into a failure.
QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

using StartProcessing = int (*)(void *, int, float *, int, int, const void *, int, float, void *);

// Runs the NumPy model on data and header; its result replaces data and header.
bool runModel(std::vector<float> &data, QByteArray &header)
{
    // The directory is deleted when this object goes out of scope, so both results must be read
    // before the function returns.
    QTemporaryDir dir;
    const qint64 bytes = static_cast<qint64>(data.size() * sizeof(float));
    if (!writeFile(dir.filePath("in"), reinterpret_cast<const char *>(data.data()), bytes)
        || !writeFile(dir.filePath("hin"), header.constData(), header.size()))
        return false;
    QProcess py;
    // Python reports errors on stderr; merged into stdout, they show up in the warning below.
    py.setProcessChannelMode(QProcess::MergedChannels);
    py.start(QStringLiteral("/usr/bin/python3"),
             {QStringLiteral(VX_TEST_SOURCE_DIR "/reference_focusgram.py"), dir.filePath("in"),
              dir.filePath("hin"), dir.filePath("out"), dir.filePath("hout")});
    if (!py.waitForFinished(120000) || py.exitCode() != 0) {
        qWarning() << py.readAll();
        return false;
    }
    const QByteArray out = readFile(dir.filePath("out"));
    // Checked before the copy, which would otherwise read past the end of a short result.
    if (out.size() != bytes)
        return false;
    std::memcpy(data.data(), out.constData(), static_cast<std::size_t>(bytes));
    header = readFile(dir.filePath("hout"));
    return header.size() == focusgram::header::kSize;
}

// Samples that differ bit for bit, the first few of them shown.
int differences(const std::vector<float> &got, const std::vector<float> &want)
{
    // Comparing bytes tells 0 from -0 and lets identical NaNs match, unlike ==. The count goes on
    // after the fifth warning, since n++ runs for each differing sample. Both vectors must have
    // the same length.
    int n = 0;
    for (std::size_t i = 0; i < got.size(); ++i) {
        if (std::memcmp(&got[i], &want[i], sizeof(float)) != 0 && n++ < 5)
            qWarning() << "sample" << i << "got" << got[i] << "want" << want[i];
    }
    return n;
}

} // namespace

// Lets Geometry travel through the test tables as a QVariant; the macro has to stand at global
// scope.
Q_DECLARE_METATYPE(Geometry)

class TestFocusgram : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void matchesReferenceLoop_data();
    void matchesReferenceLoop();
    void focusesDiffractionAtEveryBase_data();
    void focusesDiffractionAtEveryBase();
    void lastSampleDepthFormulas_data();
    void lastSampleDepthFormulas();
    void refusesWithoutChange_data();
    void refusesWithoutChange();
    void sharedLibraryExport();

private:
    bool havePython = false;
};

void TestFocusgram::initTestCase()
{
    // The exit code is nonzero when the import fails, and waitForFinished returns false when the
    // interpreter cannot start, so both cases lead to skipped tests.
    QProcess p;
    p.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral("-c"), QStringLiteral("import numpy")});
    havePython = p.waitForFinished(30000) && p.exitCode() == 0;
}

void TestFocusgram::matchesReferenceLoop_data()
{
    QTest::addColumn<Geometry>("g");

    // Fields in order: flags, traces, samples, tall, eps, step, base, offset, start.
    QTest::newRow("first formula") << Geometry{};
    QTest::newRow("second formula (0x004)") << Geometry{.flags = 0x004, .offset = 3, .start = 6};
    // The base shifts arrivals by trunc(100 * 256 * 3 / 300 / 40) = 6 samples, so the first
    // arrival is 40 - 6 + 1 = 35, leaving 28 summed rows of the 64; the rest become 0.
    QTest::newRow("second formula (0x200), late start") << Geometry{.flags = 0x200, .offset = 3, .start = 40};
    QTest::newRow("base 0") << Geometry{.base = 0};
    // The depth formula replaces a permittivity outside 1..100 by 1, while the arrival times still
    // use 150; this row and the next hold that difference in place.
    QTest::newRow("permittivity above 100") << Geometry{.eps = 150.0f};
    QTest::newRow("permittivity 0.5, wide aperture") << Geometry{.eps = 0.5f, .step = 5};
    // The first arrival is sample 55 and 8 rows are summed. From row 4 on even the apex falls
    // outside the record, so those rows are left with the single term of weight 100 at sample 0.
    QTest::newRow("apexes beyond the record") << Geometry{.start = 60};
    QTest::newRow("more than 256 samples") << Geometry{.traces = 12, .samples = 300, .tall = 80};
    // At 60 mm steps no term lies more than 9 traces away, so at least 122 of the 140 outputs have
    // their whole aperture in the record, enough for seven blocks of 16 lanes.
    QTest::newRow("many traces, narrow aperture") << Geometry{.traces = 140, .step = 60};
    QTest::newRow("many traces, 35 mm steps") << Geometry{.traces = 140, .tall = 25, .step = 35};
    QTest::newRow("many traces, base 0") << Geometry{.traces = 140, .eps = 4.0f, .step = 110, .base = 0};
    // Longer than the window of traces the sums read at a time: the window slides along.
    QTest::newRow("3000 traces, base 241") << Geometry{.traces = 3000, .samples = 256, .tall = 40, .step = 20, .base = 241};
    // 1 mm steps: every trace within reach, more terms than are kept for all rows at once.
    QTest::newRow("2500 traces, 1 mm steps") << Geometry{.traces = 2500, .samples = 256, .tall = 40, .step = 1, .base = 500};
}

void TestFocusgram::matchesReferenceLoop()
{
    if (!havePython)
        QSKIP("/usr/bin/python3 with numpy is not available");
    QFETCH(Geometry, g);

    QByteArray header = makeHeader(g);
    std::vector<float> data = channel(g.traces, g.samples, 7);
    std::vector<float> want = data;
    QByteArray wantHeader = header;
    // The model works on copies taken before the call below, because focus overwrites both samples
    // and header.
    QVERIFY(runModel(want, wantHeader));

    QCOMPARE(focusgram::focus(data.data(), g.traces, g.samples,
                              reinterpret_cast<unsigned char *>(header.data())),
             focusgram::Result::Done);
    QCOMPARE(differences(data, want), 0);
    // Compares the whole header, so a stray write outside the two rewritten words fails too.
    QCOMPARE(header, wantHeader);
    QCOMPARE(get<quint32>(header, focusgram::header::kBase), 0u);
}

void TestFocusgram::focusesDiffractionAtEveryBase_data()
{
    QTest::addColumn<quint32>("base");
    QTest::newRow("base 0") << 0u;
    QTest::newRow("base 100 mm") << 100u;
    QTest::newRow("base 241 mm") << 241u;
    QTest::newRow("base 500 mm") << 500u;
}

// A point diffractor under trace 30 at the depth of row 60, recorded with the antenna base
// given, over weak noise: the focused channel is finite everywhere, equals the model, and has
// its largest value at the diffractor.
void TestFocusgram::focusesDiffractionAtEveryBase()
{
    if (!havePython)
        QSKIP("/usr/bin/python3 with numpy is not available");
    QFETCH(quint32, base);

    const Geometry g{.traces = 61, .samples = 256, .tall = 40, .eps = 9.0f, .step = 20, .base = base};
    QByteArray header = makeHeader(g);
    const int apexTrace = 30;
    const int apexRow = 60;

    // Two-way paths from the transmitter to the point and back to the receiver, the antennas
    // half a base either side of each trace, in samples of the medium's speed.
    const int N = 256;
    const float dt = float(g.tall) / N;
    const float v = 300.0f / std::sqrt(g.eps) * dt;
    // Must be read before focusing: the depth depends on the base, which focus sets to 0 in the
    // header.
    const float dz = focusgram::lastSampleDepth(reinterpret_cast<const unsigned char *>(header.constData())) / g.samples;
    // Row i stands for depth (i + 1) * dz, hence the + 1.
    const float depth = float(apexRow + 1) * dz;
    const float B = float(base) * 0.5f;
    // The same first arrival sample as in focus for a start of 0: 1, -5, -14 and -31 for the bases
    // 0, 100, 241 and 500.
    const int first = 1 - int(std::trunc(float(base * quint32(N)) * std::sqrt(g.eps) / 300.0f / float(g.tall)));
    std::mt19937 gen(11);
    std::normal_distribution<float> noise(0.0f, 20.0f);
    std::vector<float> data(std::size_t(g.traces) * g.samples);
    for (float &x : data)
        x = noise(gen);
    // With base 0 the depth is 61 * 7.782 = 474.7 mm, so at the apex the path of 949.4 mm over
    // 15.625 mm per sample gives 60, plus first = sample 61. Focusing has to bring that energy to
    // row 60.
    for (int q = 0; q < g.traces; ++q) {
        const float x = float((q - apexTrace) * g.step);
        const float r1 = std::sqrt((x - B) * (x - B) + depth * depth);
        const float r2 = std::sqrt((x + B) * (x + B) + depth * depth);
        const int sample = int(std::trunc((r1 + r2) / v)) + first;
        if (sample >= 0 && sample < g.samples)
            data[std::size_t(q) * g.samples + sample] += 5000.0f;
    }

    std::vector<float> want = data;
    QByteArray wantHeader = header;
    QVERIFY(runModel(want, wantHeader));
    QCOMPARE(focusgram::focus(data.data(), g.traces, g.samples, reinterpret_cast<unsigned char *>(header.data())),
             focusgram::Result::Done);

    QVERIFY(std::all_of(data.begin(), data.end(), [](float x) { return std::isfinite(x); }));
    QCOMPARE(differences(data, want), 0);
    QCOMPARE(header, wantHeader);
    QCOMPARE(get<quint32>(header, focusgram::header::kBase), 0u);
    // The start becomes the old start minus the first arrival, floored at 0: for base 100 that is
    // 0 - (-5) = 5, and for base 0 it is -1, stored as 0.
    QCOMPARE(get<qint32>(header, focusgram::header::kStart), qint32(std::max(0, -first)));

    const auto peak = std::max_element(data.begin(), data.end(), [](float a, float b) { return std::abs(a) < std::abs(b); });
    const int at = int(peak - data.begin());
    // The data is trace-major, so the quotient by the sample count is the trace and the remainder
    // the row.
    QVERIFY2(std::abs(at / g.samples - apexTrace) <= 1 && std::abs(at % g.samples - apexRow) <= 3,
             qPrintable(QStringLiteral("largest value %1 at trace %2, row %3").arg(*peak).arg(at / g.samples).arg(at % g.samples)));
}

void TestFocusgram::lastSampleDepthFormulas_data()
{
    QTest::addColumn<Geometry>("g");
    QTest::addColumn<double>("depth");

    // First formula: f = tall * 150 / N, t = (S - 1) f / sqrt(100 eps), d = sqrt(t^2 - e).
    const Geometry a{.samples = 512, .tall = 100, .eps = 4.0f, .base = 0};
    // f = 15000 / 512 = 29.297 and sqrt(100 * 4) = 20, so t is about 748.5 and the depth 7485 mm.
    const double t = 511 * (100.0 * 150 / 512) / 20.0;
    QTest::newRow("eps 4, 100 ns, 512 samples") << a << 10.0 * t;
    QTest::newRow("eps outside 1..100 taken as 1")
        << Geometry{.samples = 512, .tall = 100, .eps = 400.0f, .base = 0} << 10.0 * (511 * (100.0 * 150 / 512) / 10.0);
    // The floor of 256 applies to the scale alone; the last sample is still number 99.
    QTest::newRow("fewer than 256 samples: scaled as 256")
        << Geometry{.samples = 100, .tall = 100, .eps = 4.0f, .base = 0} << 10.0 * (99 * (100.0 * 150 / 256) / 20.0);
    QTest::newRow("base 200: e = 100 cm^2")
        << Geometry{.samples = 512, .tall = 100, .eps = 4.0f, .base = 200} << 10.0 * std::sqrt(t * t - 100.0);
    // The last sample, 511, comes before the start at 2000, which the second formula answers with
    // depth 0.
    QTest::newRow("second formula, start beyond the record")
        << Geometry{.flags = 0x200, .samples = 512, .tall = 100, .eps = 4.0f, .base = 0, .start = 2000} << 0.0;
}

void TestFocusgram::lastSampleDepthFormulas()
{
    QFETCH(Geometry, g);
    QFETCH(double, depth);
    const QByteArray h = makeHeader(g);
    const float got = focusgram::lastSampleDepth(reinterpret_cast<const unsigned char *>(h.constData()));
    // The 1 in the tolerance keeps the row with depth 0 passable, and a NaN fails because its
    // comparison is false.
    QVERIFY2(std::fabs(got - depth) <= 1e-4 * (1 + depth), qPrintable(QStringLiteral("%1 vs %2").arg(got).arg(depth)));
}

void TestFocusgram::refusesWithoutChange_data()
{
    QTest::addColumn<Geometry>("g");
    // Kept apart from the header's own count so that a row can make the two disagree, as 30
    // against 29 does below.
    QTest::addColumn<int>("traces");
    QTest::addColumn<int>("result");

    const int traces = Geometry{}.traces;
    QTest::newRow("permittivity 0") << Geometry{.eps = 0.0f} << traces << int(focusgram::Result::BadPermittivity);
    QTest::newRow("permittivity -4") << Geometry{.eps = -4.0f} << traces << int(focusgram::Result::BadPermittivity);
    QTest::newRow("permittivity NaN") << Geometry{.eps = std::numeric_limits<float>::quiet_NaN()} << traces
                                      << int(focusgram::Result::BadPermittivity);
    QTest::newRow("time range 0") << Geometry{.tall = 0} << traces << int(focusgram::Result::NothingToDo);
    QTest::newRow("header counts more traces than given") << Geometry{} << traces - 1 << int(focusgram::Result::BadSize);
    // Hostile headers: 0x80000000 ns x 150 does not fit the routine's 32-bit product, nor does a
    // base of 65536 mm squared; a start offset at INT_MAX pushes the first arrival sample past the
    // int range, and an offset at INT_MAX gives the second depth formula an infinite depth.
    const int bad = int(focusgram::Result::BadGeometry);
    QTest::newRow("time range 0x80000000") << Geometry{.tall = 0x80000000u} << traces << bad;
    // The smallest time range refused: times 150 it is 4294967400, above 4294967295, while
    // 28633115 gives 4294967250 and fits.
    QTest::newRow("time range 28633116 ns") << Geometry{.tall = 28633116u} << traces << bad;
    QTest::newRow("base 65536 mm") << Geometry{.base = 65536u} << traces << bad;
    // With no base shift the first arrival is 2147483647 + 1, one past the int range.
    QTest::newRow("start at INT_MAX, base 0")
        << Geometry{.base = 0, .start = std::numeric_limits<qint32>::max()} << traces << bad;
    QTest::newRow("second formula, offset at INT_MAX")
        << Geometry{.flags = 0x200, .offset = std::numeric_limits<qint32>::max()} << traces << bad;
    // The base shift of 6 takes the start below INT_MIN, so the depth comes back as NaN and focus
    // refuses it.
    QTest::newRow("second formula, start at INT_MIN")
        << Geometry{.flags = 0x004, .start = std::numeric_limits<qint32>::min()} << traces << bad;
}

void TestFocusgram::refusesWithoutChange()
{
    QFETCH(Geometry, g);
    QFETCH(int, traces);
    QFETCH(int, result);
    QByteArray header = makeHeader(g);
    // The two arrays share storage until header.data() detaches header, so this copy keeps the old
    // bytes.
    const QByteArray headerBefore = header;
    std::vector<float> data = channel(traces, g.samples, 3);
    const std::vector<float> before = data;
    QCOMPARE(int(focusgram::focus(data.data(), traces, g.samples, reinterpret_cast<unsigned char *>(header.data()))),
             result);
    QCOMPARE(data, before);
    QCOMPARE(header, headerBefore);
}

void TestFocusgram::sharedLibraryExport()
{
    QLibrary lib(QStringLiteral(VX_MODULES_DIR "/Focusgram"));
    // resolve loads the library first and returns null if the file or the symbol is not found.
    auto start = reinterpret_cast<StartProcessing>(lib.resolve("StartProcessing"));
    QVERIFY2(start, qPrintable(lib.errorString()));
    QVERIFY(!lib.resolve("OptionsDialog"));

    Geometry g;
    QByteArray header = makeHeader(g);
    std::vector<float> data = channel(g.traces, g.samples, 5);
    std::vector<float> expected = data;
    QByteArray expectedHeader = header;
    // Calling the linked-in routine gives the expected result without Python, so this test also
    // runs where the model cannot.
    focusgram::focus(expected.data(), g.traces, g.samples, reinterpret_cast<unsigned char *>(expectedHeader.data()));

    // The entry point ignores the null pointers, 1033, 2 and 20.0f; the trace step that counts is
    // the one in the header.
    QCOMPARE(start(nullptr, 1033, data.data(), g.traces, g.samples, nullptr, 2, 20.0f, header.data()), 0);
    QCOMPARE(data, expected);
    QCOMPARE(header, expectedHeader);
    // The last computed row and everything below it are 0.
    for (int t = 0; t < g.traces; ++t)
        QCOMPARE(data[t * g.samples + g.samples - 1], 0.0f);

    // A refused call must return -1 and leave the already focused samples as they are.
    g.eps = -1.0f;
    QByteArray bad = makeHeader(g);
    const std::vector<float> before = data;
    QCOMPARE(start(nullptr, 1033, data.data(), g.traces, g.samples, nullptr, 2, 20.0f, bad.data()), -1);
    QCOMPARE(data, before);
}

// Runs with a QCoreApplication, so the tests need no display.
QTEST_GUILESS_MAIN(TestFocusgram)
#include "tst_focusgram.moc"
