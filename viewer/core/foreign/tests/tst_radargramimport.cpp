/*
 * Checks the radargram importer from outside: a test takes a reference recording or writes a small
 * synthetic file, runs one import method on it, and reads the resulting GPR2 file back to compare
 * header fields, trace headers and samples. Qt Test calls init() before each test function and
 * each data row, so output root and host start fresh, while the input folder lasts for the whole
 * run and its file names are shared by all tests. The host object stands between importer and
 * test: settings such as permittivity or a cancel point go in through it, and logged messages and
 * progress calls are read from it afterwards.
 */
#include "filesegy.h"
#include "radargramimport.h"
#include "segyfixture.h"
#include "testhost.h"

#include <QProcess>
#include <QtTest>

#include <cstring>

class TestRadargramImport : public QObject
{
    Q_OBJECT

private slots:
    void init();

    void outputNames_data();
    void outputNames();
    void eachImportGetsAFolderOfItsOwn();
    void noWorkRootFailsCleanly();

    void segyFromIndependentLibrary();
    void segyMatchesSegyio_data();
    void segyMatchesSegyio();
    void segyHeaderValues_data();
    void segyHeaderValues();
    void segyRefused_data();
    void segyRefused();
    void segyCancelLeavesPartialFile();

    void dztRealFiles_data();
    void dztRealFiles();
    void dztDecimation_data();
    void dztDecimation();
    void dztTwoChannels();
    void dztHostile_data();
    void dztHostile();

    void csv();
    void csvRefused_data();
    void csvRefused();

    void dt_data();
    void dt();
    void dtRealFileDoesNotCrash();
    void dtHostile_data();
    void dtHostile();

    void srsWithoutParameterFile();
    void srsWithParameterFile();
    void srsHostile_data();
    void srsHostile();

private:
    // The folder outlives a single test, so a file written by one test is still there for the
    // next. Tests that rely on a file being absent need a name that no other test writes.
    QString input(const QString &name) const { return inputs.filePath(name); }
    // Returns one 1024-byte header block whatever the channel count; a caller that wants two
    // channels appends the second block itself.
    static QByteArray dztHeader(int samples, int bits, int channels, float scansPerMetre = 50.0f);
    // The announced count goes into the trace header and the other count sets how many samples
    // follow, so the two can be made to disagree.
    static QByteArray srsTrace(int announced, int samples, int base);

    QTemporaryDir inputs;
    // Declared before the host, so the host is destroyed first and the folder it points to goes
    // last.
    std::unique_ptr<QTemporaryDir> rootDir;
    std::unique_ptr<TestHost> host;
};

void TestRadargramImport::init()
{
    // Replacing the pointer deletes the previous folder with its contents. The host is built from
    // the new path, so this line has to come first.
    rootDir = std::make_unique<QTemporaryDir>();
    host = std::make_unique<TestHost>(rootDir->path());
}

void TestRadargramImport::outputNames_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("suffix");
    QTest::addColumn<QString>("base");
    // The expected base name is lower case and free of folders and suffix. Removing the suffix
    // everywhere turns x.sgy.sgy into x, and removing .dt from xline00.dt1 leaves the 1 behind,
    // giving xline001. If nothing remains, the name falls back to "import".
    QTest::newRow("Windows path") << "D:/Surveys/Line7.SGY" << ".sgy" << "line7";
    QTest::newRow("every occurrence") << "/data/a.sgy.b/x.sgy.sgy" << ".sgy" << "x";
    QTest::newRow("DT1 keeps its digit") << "/data/XLINE00.DT1" << ".dt" << "xline001";
    QTest::newRow("nothing left") << "/data/.csv" << ".csv" << "import";
}

void TestRadargramImport::outputNames()
{
    QFETCH(QString, path);
    QFETCH(QString, suffix);
    QFETCH(QString, base);
    QCOMPARE(CRadargramImport::outputBaseName(path, suffix), base);
}

void TestRadargramImport::eachImportGetsAFolderOfItsOwn()
{
    SegyFixture f;
    QVERIFY(writeBytes(input(QStringLiteral("Line7.SGY")), f.bytes()));
    CRadargramImport import(*host);
    // Both calls use the same importer and the same source, so the two outputs would collide if
    // the folder depended on the file name alone.
    const QString first = import.importSEGY(input(QStringLiteral("Line7.SGY")));
    const QString second = import.importSEGY(input(QStringLiteral("Line7.SGY")));
    QVERIFY(!first.isEmpty() && !second.isEmpty());
    QCOMPARE(QFileInfo(first).fileName(), QStringLiteral("line7.gpr2"));
    QCOMPARE(QFileInfo(second).fileName(), QStringLiteral("line7.gpr2"));
    QVERIFY(QFileInfo(first).absolutePath() != QFileInfo(second).absolutePath());
    for (const QString &p : {first, second}) {
        // Two steps up from the file must be the work root: each import folder lies directly in
        // it, not nested in the folder of an earlier import.
        QCOMPARE(QFileInfo(QFileInfo(p).absolutePath()).absolutePath(), QDir(rootDir->path()).absolutePath());
        QVERIFY(QFileInfo(p).absolutePath().contains(QStringLiteral("/import-")));
        // Only the owner may enter the folder.
        QCOMPARE(QFileInfo(QFileInfo(p).absolutePath()).permissions() & (QFile::ReadOther | QFile::ReadGroup),
                 QFileDevice::Permissions());
    }
    Gpr2Contents a;
    QVERIFY(a.read(first));
    QCOMPARE(a.header.traceCount, 3);
}

void TestRadargramImport::noWorkRootFailsCleanly()
{
    SegyFixture f;
    QVERIFY(writeBytes(input(QStringLiteral("a.sgy")), f.bytes()));
    // An empty root leaves the importer nowhere to write. It has to report that and return an
    // empty path, although the source file itself is readable.
    host->root.clear();
    QVERIFY(CRadargramImport(*host).importSEGY(input(QStringLiteral("a.sgy"))).isEmpty());
    QVERIFY(host->logged(QStringLiteral("No work folder for the import")));
}

void TestRadargramImport::segyFromIndependentLibrary()
{
    const QString file = QStringLiteral(VX_REFERENCE_DATA_DIR "/segyio/f3-lsb.sgy");
    const QString out = CRadargramImport(*host).importSEGY(file);
    QVERIFY2(!out.isEmpty(), qPrintable(host->errors.join('\n')));
    Gpr2Contents g;
    QVERIFY(g.read(out));
    CFileSEGY segy(file);
    QCOMPARE(g.header.traceCount, 414);
    QCOMPARE(g.header.samples, 75);
    // The expected values come from CFileSEGY, so this loop shows that decoded samples reach the
    // output unchanged. Whether the decoding itself is right is checked by segyMatchesSegyio().
    for (int t = 0; t < 414; ++t)
        for (int s = 0; s < 75; ++s)
            QCOMPARE(g.at(t, s), segy.sample(t, s));
    // The gain curve holds one factor per sample, and 1.0 throughout means the import applies no
    // amplification.
    QCOMPARE(g.gain, QList<float>(75, 1.0f));
    // 75 samples of "4000 ps".
    QCOMPARE(g.header.timeRange, 300);
    QCOMPARE(g.header.step, 1);
    QCOMPARE(g.traces[5].channel, 1);
    QCOMPARE(g.traces[5].distance, 0);
    QVERIFY(g.traces[5].time > 0);
    // The progress maximum is the trace count. Shown and hidden must both be 1, or a progress
    // display would be left open after the import.
    QCOMPARE(host->lastMaximum, 414);
    QVERIFY(host->lastWaitOnly);
    QCOMPARE(host->shown, 1);
    QCOMPARE(host->hidden, 1);
}

void TestRadargramImport::segyMatchesSegyio_data()
{
    QTest::addColumn<QString>("file");
    // Every big-endian file of the independent library's samples that it opens itself and whose
    // sample format the suite reads (no 8-bit ones).
    for (const char *f : {"f3.sgy", "small.sgy", "shot-gather.sgy", "delay-scalar.sgy", "interval-pos-bin-neg-trace.sgy",
                          "multi-text.sgy", "multiformats/Format1msb.sgy", "multiformats/Format2msb.sgy",
                          "multiformats/Format3msb.sgy", "multiformats/Format5msb.sgy"})
        QTest::newRow(f) << QStringLiteral(VX_REFERENCE_DATA_DIR "/segyio/") + QLatin1String(f);
}

void TestRadargramImport::segyMatchesSegyio()
{
    QFETCH(QString, file);
    SegyReference ref;
    // Loads the expected values for the same file; the third argument names a scratch file in the
    // input folder, which each row uses again.
    QVERIFY2(ref.load(file, QStringLiteral("big"), input(QStringLiteral("reference.bin"))), qPrintable(ref.error));
    const int traces = ref.traces;
    const int samples = ref.samples;

    const QString out = CRadargramImport(*host).importSEGY(file);
    QVERIFY2(!out.isEmpty(), qPrintable(host->errors.join('\n')));
    Gpr2Contents g;
    QVERIFY(g.read(out));
    QCOMPARE(g.header.traceCount, traces);
    QCOMPARE(g.header.samples, samples);
    for (int t = 0; t < traces; ++t)
        for (int s = 0; s < samples; ++s) {
            const float want = ref.at(t, s);
            // A plain comparison with QFAIL lets the message name the trace and sample, and the
            // test stops at the first difference. The match must be exact, with no tolerance.
            if (g.at(t, s) != want)
                QFAIL(qPrintable(QStringLiteral("trace %1 sample %2: %3, segyio %4").arg(t).arg(s).arg(g.at(t, s)).arg(want)));
        }
}

void TestRadargramImport::segyHeaderValues_data()
{
    QTest::addColumn<int>("groupStep");
    QTest::addColumn<int>("scalar");
    QTest::addColumn<int>("interval");
    QTest::addColumn<int>("step");
    // One row runs all header checks for one setting. The step is the distance between traces in
    // millimetres: 5 cm gives 50, and -3 cm gives 30 because the sign is dropped. It is kept
    // within 1 to 10000, so traces all at 0 give 1 and 5000 cm, which is 50000 mm, gives 10000.
    QTest::addColumn<int>("timeRange");
    // Without a coordinate scalar, as the suite wrote its files before it had one: centimetres.
    QTest::newRow("5 cm a trace") << 5 << 0 << 1000 << 50 << 4;
    QTest::newRow("backwards") << -3 << 0 << 1000 << 30 << 4;
    QTest::newRow("all at 0") << 0 << 0 << 250 << 1 << 1;
    QTest::newRow("far apart") << 5000 << 0 << 0 << 10000 << 0;
    QTest::newRow("negative interval") << 1 << 0 << -1000 << 10 << -3;
    // The scalar divides when negative and multiplies when positive; 1 is none.
    QTest::newRow("25 mm, scalar -10") << 25 << -10 << 1000 << 25 << 4;
    QTest::newRow("25 mm, scalar -100") << 250 << -100 << 1000 << 25 << 4;
    // 25 divided by 100 is 0.25 cm, or 2.5 mm, which rounds up to 3. The row shows that the scalar
    // is applied before rounding to whole millimetres.
    QTest::newRow("2.5 mm rounds, scalar -100") << 25 << -100 << 1000 << 3 << 4;
    QTest::newRow("20 cm, scalar 10") << 2 << 10 << 1000 << 200 << 4;
    QTest::newRow("5 cm, scalar 1") << 5 << 1 << 1000 << 50 << 4;
}

void TestRadargramImport::segyHeaderValues()
{
    QFETCH(int, groupStep);
    QFETCH(int, scalar);
    QFETCH(int, interval);
    QFETCH(int, step);
    QFETCH(int, timeRange);
    SegyFixture f;
    // The lambda refers to groupStep by reference, which is fine because f.bytes() is called while
    // the local is alive. Trace 2 with a step of 5 gets coordinate 10.
    f.groupX = [&](int t) { return t * groupStep; };
    f.coordinateScalar = qint16(scalar);
    f.interval = interval;
    // An offset of 12 cm must come out as an antenna base of 120 mm in every row, also in those
    // with a coordinate scalar. The scalar therefore affects the coordinates but not the offset.
    f.offset = 12;
    QVERIFY(writeBytes(input(QStringLiteral("h.sgy")), f.bytes()));
    // The value is passed through the host and must turn up as epsilon in the output header.
    host->permittivity = 9.0;
    const QString out = CRadargramImport(*host).importSEGY(input(QStringLiteral("h.sgy")));
    Gpr2Contents g;
    QVERIFY(g.read(out));
    QCOMPARE(g.header.step, step);
    QCOMPARE(g.header.timeRange, timeRange);
    QCOMPARE(g.header.antennaBase, 120);
    QCOMPARE(g.header.epsilon, 9.0f);
    QCOMPARE(g.header.channelInfo, 2);
    QCOMPARE(g.header.recordingMode, 2);
    QCOMPARE(g.header.flags, 0);
    QCOMPARE(QByteArray(g.header.antennaName), QByteArray("Unknown"));
    QCOMPARE(g.at(2, 3), 203.0f);
}

void TestRadargramImport::segyRefused_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("message");
    // An unsupported sample format and a missing file give the same message, so the text alone
    // does not tell them apart. A file with headers but no traces gets a message of its own.
    QTest::newRow("8-bit samples") << VX_REFERENCE_DATA_DIR "/segyio/multiformats/Format8msb.sgy"
                                   << "Invalid SEGY file data type: ";
    QTest::newRow("headers only") << VX_REFERENCE_DATA_DIR "/segyio/text.sgy" << "No SEGY traces could be read";
    QTest::newRow("missing") << "/nonexistent/x.sgy" << "Invalid SEGY file data type: ";
}

void TestRadargramImport::segyRefused()
{
    QFETCH(QString, file);
    QFETCH(QString, message);
    QVERIFY(CRadargramImport(*host).importSEGY(file).isEmpty());
    QVERIFY(host->logged(message));
    // Compared with each other and not with 1, since a refusal may come before the progress
    // display is ever shown.
    QCOMPARE(host->shown, host->hidden);
    // A refused import leaves neither a file nor an empty import folder in the work root.
    QVERIFY(QDir(rootDir->path()).entryList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot).isEmpty());
}

void TestRadargramImport::segyCancelLeavesPartialFile()
{
    SegyFixture f;
    f.traces = 10;
    QVERIFY(writeBytes(input(QStringLiteral("c.sgy")), f.bytes()));
    // Cancelling at 4 of 10 traces returns an empty path, yet the folder and its file stay. The
    // header must count the 4 traces written, so that the partial file can still be read.
    host->cancelAt = 4;
    QVERIFY(CRadargramImport(*host).importSEGY(input(QStringLiteral("c.sgy"))).isEmpty());
    QCOMPARE(host->hidden, 1);
    const QStringList folders = QDir(rootDir->path()).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    QCOMPARE(folders.size(), 1);
    Gpr2Contents g;
    QVERIFY(g.read(QDir(rootDir->path()).filePath(folders[0] + QStringLiteral("/c.gpr2"))));
    QCOMPARE(g.header.traceCount, 4);
}

void TestRadargramImport::dztRealFiles_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<int>("traces");
    QTest::addColumn<int>("samples");
    QTest::addColumn<int>("step");
    QTest::addColumn<int>("mode");
    QTest::addColumn<int>("timeRange");
    QTest::addColumn<float>("permittivity");
    QTest::addColumn<QByteArray>("antenna");
    QTest::addColumn<QByteArray>("operatorName");
    // The two files differ in sample width, in where the data begins and in recording mode, so
    // each row takes another path through the reader.
    QTest::newRow("16-bit, 1024-byte header") << VX_REFERENCE_DATA_DIR "/GPRPy/GSSI/FILE____032.DZT" << 1040 << 512 << 20
                                              << 2 << 48 << 6.0f << QByteArray("400MHz") << QByteArray("FILE____032");
    QTest::newRow("32-bit signed, data at 128 x 1024") << VX_REFERENCE_DATA_DIR "/ImpDAR/test_gssi_first200.DZT" << 200
                                                       << 2048 << 100 << 1 << 2300 << 9.641024589538574f
                                                       << QByteArray("5106") << QByteArray();
}

void TestRadargramImport::dztRealFiles()
{
    QFETCH(QString, file);
    QFETCH(int, traces);
    QFETCH(int, samples);
    QFETCH(int, step);
    QFETCH(int, mode);
    QFETCH(int, timeRange);
    QFETCH(float, permittivity);
    QFETCH(QByteArray, antenna);
    QFETCH(QByteArray, operatorName);

    const QString reference = inputs.filePath(QStringLiteral("dzt.bin"));
    QProcess python;
    // A separate Python script decodes the same file, so the expected samples do not depend on the
    // importer's own code. The test needs an interpreter at this path; waitForFinished() also
    // returns false if it cannot be started.
    python.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral(VX_TEST_SOURCE_DIR "/dzt_reference.py"), file, reference});
    QVERIFY(python.waitForFinished(60000));
    QVERIFY2(python.exitCode() == 0, python.readAllStandardError().constData());
    QFile ref(reference);
    QVERIFY(ref.open(QIODevice::ReadOnly));
    const QByteArray expected = ref.readAll();
    // The reference file begins with the trace count as a little-endian 32-bit number, and its
    // samples start at byte 8 as floats, trace after trace. With 512 samples, trace 1 sample 2
    // lies at 8 + 4 * 514 = 2064. The cast to qsizetype in the loop below keeps that product out
    // of int.
    QCOMPARE(qFromLittleEndian<qint32>(expected.constData()), traces);

    const QString out = CRadargramImport(*host).importDZT(file);
    QVERIFY2(!out.isEmpty(), qPrintable(host->errors.join('\n')));
    Gpr2Contents g;
    QVERIFY(g.read(out));
    QCOMPARE(g.header.traceCount, traces);
    QCOMPARE(g.header.samples, samples);
    QCOMPARE(g.header.step, step);
    QCOMPARE(g.header.recordingMode, mode);
    QCOMPARE(g.header.timeRange, timeRange);
    QCOMPARE(g.header.epsilon, permittivity);
    QCOMPARE(g.header.antennaBase, 1);
    QCOMPARE(QByteArray(g.header.antennaName), antenna);
    QCOMPARE(QByteArray(g.header.operatorName), operatorName);
    // Only the presence of a creation time is checked, not its value.
    QVERIFY(g.header.creationTime > 0);
    for (int t = 0; t < traces; ++t)
        for (int s = 0; s < samples; ++s)
            if (g.at(t, s) != qFromLittleEndian<float>(expected.constData() + 8 + 4 * (qsizetype(t) * samples + s)))
                QFAIL(qPrintable(QStringLiteral("trace %1 sample %2").arg(t).arg(s)));
}

QByteArray TestRadargramImport::dztHeader(int samples, int bits, int channels, float scansPerMetre)
{
    QByteArray h(1024, '\0');
    qToLittleEndian<quint16>(0xFF, h.data());
    // Start of the sample data, counted from the beginning of the file: 1024 bytes per channel, so
    // 2048 for two channels.
    qToLittleEndian<quint16>(quint16(channels * 1024), h.data() + 2);
    qToLittleEndian<quint16>(quint16(samples), h.data() + 4);
    qToLittleEndian<quint16>(quint16(bits), h.data() + 6);
    qToLittleEndian<float>(scansPerMetre, h.data() + 14);
    // The fraction is deliberate: dztDecimation() expects a time range of 20, which shows that the
    // value is cut and not rounded to 21.
    qToLittleEndian<float>(20.7f, h.data() + 26);
    qToLittleEndian<quint16>(quint16(channels), h.data() + 52);
    // A permittivity below 1, which the importer must raise to 1.
    qToLittleEndian<float>(0.5f, h.data() + 54);
    return h;
}

void TestRadargramImport::dztDecimation_data()
{
    QTest::addColumn<int>("samples");
    QTest::addColumn<int>("kept");
    QTest::addColumn<int>("every");
    // A trace keeps at most 20000 samples. Longer scans are thinned by the smallest whole factor
    // that fits: 30000 needs 2 and keeps 15000, while 40001 is just too long for 2, needs 3 and
    // keeps 40001 / 3 = 13333, rounded down.
    QTest::newRow("20000 kept whole") << 20000 << 20000 << 1;
    QTest::newRow("30000 every second") << 30000 << 15000 << 2;
    QTest::newRow("40001 every third") << 40001 << 13333 << 3;
}

void TestRadargramImport::dztDecimation()
{
    QFETCH(int, samples);
    QFETCH(int, kept);
    QFETCH(int, every);
    QByteArray scan(samples, '\0');
    // The pattern repeats every 251 samples, a prime, so it does not fall in step with a factor of
    // 2 or 3 and a wrongly picked sample shows up.
    for (int i = 0; i < samples; ++i)
        scan[i] = char(i % 251);
    QVERIFY(writeBytes(input(QStringLiteral("d.dzt")), dztHeader(samples, 8, 1) + scan + scan));
    const QString out = CRadargramImport(*host).importDZT(input(QStringLiteral("d.dzt")));
    Gpr2Contents g;
    QVERIFY(g.read(out));
    QCOMPARE(g.header.traceCount, 2);
    QCOMPARE(g.header.samples, kept);
    QCOMPARE(g.header.epsilon, 1.0f); // below 1 in the file
    QCOMPARE(g.header.timeRange, 20);
    // The 8-bit samples are unsigned with 128 as the zero line. With every third sample kept,
    // index 1 is source byte 3, so 3 - 128 = -125. Reading the second trace also proves that the
    // reader moves on by the full scan length and not by the number of samples kept.
    for (int i : {0, 1, kept / 2, kept - 1})
        QCOMPARE(g.at(1, i), float((every * i) % 251 - 128));
}

void TestRadargramImport::dztTwoChannels()
{
    // The zero block is the second channel's header, which puts the data at byte 2048 as the first
    // header announces. Zero scans per metre gives no distance to work with, and the import then
    // uses a step of 100 and recording mode 1.
    QByteArray file = dztHeader(4, 16, 2, 0.0f) + QByteArray(1024, '\0');
    for (int t = 0; t < 3; ++t)
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < 4; ++i) {
                QByteArray w(2, '\0');
                // 16-bit samples are unsigned around 32768, which the importer subtracts. The rest
                // encodes scan, channel and sample, so a mix-up of any of them changes the value.
                qToLittleEndian<quint16>(quint16(32768 + t * 100 + c * 10 + i), w.data());
                file += w;
            }
    QVERIFY(writeBytes(input(QStringLiteral("two.dzt")), file));
    const QString out = CRadargramImport(*host).importDZT(input(QStringLiteral("two.dzt")));
    Gpr2Contents g;
    QVERIFY(g.read(out));
    QCOMPARE(g.header.flags, GprLayout::kFlagTwoChannels);
    QCOMPARE(g.header.traceCount, 6);
    QCOMPARE(g.header.step, 100);
    QCOMPARE(g.header.recordingMode, 1);
    // Three scans of two channels become six traces, alternating between channel 1 and 2. Trace 5
    // is scan 2, channel 2, and its sample 3 is 200 + 10 + 3 = 213.
    for (int r = 0; r < 6; ++r) {
        QCOMPARE(g.traces[size_t(r)].channel, r % 2 + 1);
        QCOMPARE(g.at(r, 3), float((r / 2) * 100 + (r % 2) * 10 + 3));
    }
    QCOMPARE(host->values, QList<int>({0, 1, 2, 3, 4, 5}));
}

void TestRadargramImport::dztHostile_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("opens");
    // Rows marked false must be refused for their header. Rows marked true have an acceptable
    // header but too little or odd data, and must still produce a readable file.
    QTest::newRow("no samples per scan") << dztHeader(0, 16, 1) + QByteArray(4096, '\0') << false;
    QTest::newRow("five channels") << dztHeader(512, 16, 5) + QByteArray(4096, '\0') << false;
    QTest::newRow("24 bits") << dztHeader(512, 24, 1) + QByteArray(4096, '\0') << false;
    QTest::newRow("truncated header") << dztHeader(512, 16, 1).left(700) << false;
    QTest::newRow("empty") << QByteArray() << false;
    QTest::newRow("two channels, one header") << dztHeader(512, 16, 2).left(1024) << true;
    // A scan takes 512 * 2 = 1024 bytes, so 1500 bytes hold one whole scan and 476 bytes of the
    // next.
    QTest::newRow("scan cut short") << dztHeader(512, 16, 1) + QByteArray(1500, '\0') << true;
    // 1000 mm divided by 1e-30 scans is about 1e33, far beyond an int. The converted step must not
    // turn negative.
    QTest::newRow("huge scans per metre") << dztHeader(2, 16, 1, 1e-30f) + QByteArray(8, '\0') << true;
}

void TestRadargramImport::dztHostile()
{
    QFETCH(QByteArray, bytes);
    QFETCH(bool, opens);
    QVERIFY(writeBytes(input(QStringLiteral("h.dzt")), bytes));
    const QString out = CRadargramImport(*host).importDZT(input(QStringLiteral("h.dzt")));
    if (!opens) {
        QVERIFY(out.isEmpty());
        QVERIFY(host->logged(QStringLiteral("Incorrect file (DZT import): ")));
    } else {
        Gpr2Contents g;
        QVERIFY(g.read(out));
        // The number of traces is left open here; the file has to be readable and its step must
        // not be negative.
        QVERIFY(g.header.step >= 0);
    }
}

void TestRadargramImport::csv()
{
    // The first line only sets the width: four fields less the distance in front and the unread
    // last field make 2 samples. Each later line is one trace, and the blank one counts too, with
    // distance and samples 0. Text that is not a number reads as 0, leading spaces are ignored,
    // and surplus fields are dropped.
    const QByteArray text = "c0,c1,c2,c3\r\n"
                            "12,1.5,2.5,x\r\n"
                            "\r\n"
                            "abc,   7.25,nope,9,x\r\n"
                            "5,3\r\n";
    QVERIFY(writeBytes(input(QStringLiteral("Line.CSV")), text));
    host->permittivity = 7.0;
    const QString out = CRadargramImport(*host).importCSV(input(QStringLiteral("Line.CSV")));
    QCOMPARE(QFileInfo(out).fileName(), QStringLiteral("line.gpr2"));
    Gpr2Contents g;
    QVERIFY(g.read(out));
    QCOMPARE(g.header.samples, 2);
    QCOMPARE(g.header.traceCount, 4);
    QCOMPARE(g.header.step, 100);
    QCOMPARE(g.header.recordingMode, 1);
    QCOMPARE(g.header.antennaBase, 1);
    QCOMPARE(g.header.epsilon, 7.0f);
    QCOMPARE(g.traces[0].distance, 12);
    QCOMPARE(g.at(0, 0), 1.5f);
    QCOMPARE(g.at(0, 1), 2.5f);
    QCOMPARE(g.traces[1].distance, 0);
    QCOMPARE(g.at(1, 0), 0.0f);
    QCOMPARE(g.traces[2].distance, 0);
    QCOMPARE(g.at(2, 0), 7.25f);
    QCOMPARE(g.at(2, 1), 0.0f);
    QCOMPARE(g.traces[3].distance, 5);
    QCOMPARE(g.at(3, 0), 0.0f); // "5,3": the last field is never read
    // The wait cursor is set once and restored once, so it does not stay behind after the import.
    QCOMPARE(host->waitCursors, 1);
    QCOMPARE(host->restored, 1);

    // Three fields make one sample, the smallest width accepted. Without further lines the result
    // is a valid file with no traces, not a refusal.
    QVERIFY(writeBytes(input(QStringLiteral("one.csv")), "a,b,c\r\n"));
    Gpr2Contents empty;
    QVERIFY(empty.read(CRadargramImport(*host).importCSV(input(QStringLiteral("one.csv")))));
    QCOMPARE(empty.header.traceCount, 0);
    QCOMPARE(empty.header.samples, 1);
}

void TestRadargramImport::csvRefused_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QString>("message");
    QTest::newRow("empty") << QByteArray() << "Samples num is too small (CSV import): ";
    // Two fields leave 2 - 2 = 0 samples, so the file is refused although its lines are well
    // formed.
    QTest::newRow("two fields") << QByteArray("1,2\r\n3,4\r\n") << "Samples num is too small (CSV import): ";
}

void TestRadargramImport::csvRefused()
{
    QFETCH(QByteArray, text);
    QFETCH(QString, message);
    QVERIFY(writeBytes(input(QStringLiteral("r.csv")), text));
    QVERIFY(CRadargramImport(*host).importCSV(input(QStringLiteral("r.csv"))).isEmpty());
    QVERIFY(host->logged(message));
    QVERIFY(CRadargramImport(*host).importCSV(input(QStringLiteral("missing.csv"))).isEmpty());
    QVERIFY(host->logged(QStringLiteral("Cannot open CSV file: ")));
}

void TestRadargramImport::dt_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("n");
    QTest::addColumn<int>("records");
    QTest::addColumn<int>("samples");
    QTest::addColumn<int>("timeRange");
    // 15 x 604 bytes lie well before 15420: counted from there, 13 records would be expected
    // of a file that holds 3, and the import would fail on the fourth.
    QTest::newRow("dt, n 300") << "a.DT" << 300 << 3 << 300 << 100;
    QTest::newRow("dt, n 256") << "b.dt" << 256 << 2 << 256 << 50;
    // Only 512 of the 600 samples are kept, but the reader must still skip the whole record to
    // find the next one. The last check in dt() depends on it: record 1, sample 511 is 1000 - 511
    // = 489.
    QTest::newRow("dt, n 600") << "c.dt" << 600 << 2 << 512 << 100;
    QTest::newRow("other suffix, n 4") << "d.dat" << 4 << 5 << 4 << 50;
}

void TestRadargramImport::dt()
{
    QFETCH(QString, name);
    QFETCH(int, n);
    QFETCH(int, records);
    QFETCH(int, samples);
    QFETCH(int, timeRange);
    // The file name selects the layout. Names ending in dt have a 15420-byte file header with the
    // sample count at 14404 and 4 bytes before each record's samples. Others, such as d.dat, have
    // no file header, and each record carries 156 bytes of its own with the count at offset 4.
    const bool dtLayout = name.endsWith(QLatin1String("dt"), Qt::CaseInsensitive);
    const int header = dtLayout ? 4 : 156;
    QByteArray file(dtLayout ? 15420 : 0, '\0');
    if (dtLayout)
        qToLittleEndian<quint16>(quint16(n), file.data() + 14404);
    for (int r = 0; r < records; ++r) {
        QByteArray rec(header + 2 * n, '\0');
        if (!dtLayout)
            qToLittleEndian<quint16>(quint16(n), rec.data() + 4);
        for (int i = 0; i < n; ++i)
            qToLittleEndian<qint16>(qint16(r * 1000 - i), rec.data() + header + 2 * i);
        file += rec;
    }
    // The tail has a full record header but only half its samples, so it must not be counted as a
    // trace. Its filler is not zero and would show if it were read.
    file += QByteArray(header + n, '\x7f'); // half a record at the end
    QVERIFY(writeBytes(input(name), file));
    const QString out = CRadargramImport(*host).importDT(input(name));
    QVERIFY2(!out.isEmpty(), qPrintable(host->errors.join('\n')));
    Gpr2Contents g;
    QVERIFY(g.read(out));
    QCOMPARE(g.header.traceCount, records);
    QCOMPARE(g.header.samples, samples);
    QCOMPARE(g.header.timeRange, timeRange);
    QCOMPARE(g.header.step, 625);
    QCOMPARE(g.header.recordingMode, 1);
    QCOMPARE(g.at(records - 1, samples - 1), float((records - 1) * 1000 - (samples - 1)));
}

void TestRadargramImport::dtRealFileDoesNotCrash()
{
    // A pulseEKKO line is not this DT layout: whatever it yields, it yields it cleanly.
    const QString out = CRadargramImport(*host).importDT(QStringLiteral(VX_REFERENCE_DATA_DIR "/GPRPy/SnS/ComOffs/XLINE00.DT1"));
    // Both outcomes are accepted. If a file does come out, it must be readable and carry the name
    // with the digit kept.
    if (!out.isEmpty()) {
        Gpr2Contents g;
        QVERIFY(g.read(out));
        QCOMPARE(QFileInfo(out).fileName(), QStringLiteral("xline001.gpr2"));
    }
    QCOMPARE(host->shown, host->hidden);
}

void TestRadargramImport::dtHostile_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("message");
    // 15000 bytes end before the 15420-byte file header does, and 5 bytes cannot hold a 156-byte
    // record header. The last row is long enough, but its sample count is zero, which leads to a
    // different message.
    QTest::newRow("dt too short") << "s.dt" << QByteArray(15000, '\0') << "File is too short (DT import): ";
    QTest::newRow("other too short") << "s.dat" << QByteArray(5, '\0') << "File is too short (DT import): ";
    QTest::newRow("no samples") << "z.dt" << QByteArray(16000, '\0') << "Cannot open GPR file (DT import): ";
}

void TestRadargramImport::dtHostile()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, bytes);
    QFETCH(QString, message);
    QVERIFY(writeBytes(input(name), bytes));
    QVERIFY(CRadargramImport(*host).importDT(input(name)).isEmpty());
    QVERIFY2(host->logged(message), qPrintable(host->errors.join('\n')));
    QCOMPARE(host->shown, host->hidden);
}

QByteArray TestRadargramImport::srsTrace(int announced, int samples, int base)
{
    QByteArray t(156 + 2 * samples, '\0');
    // Written as a 32-bit number, so the hostile rows can announce negative and very large counts.
    qToLittleEndian<qint32>(announced, t.data() + 4);
    for (int i = 0; i < samples; ++i)
        qToLittleEndian<qint16>(qint16(base + i), t.data() + 156 + 2 * i);
    return t;
}

void TestRadargramImport::srsWithoutParameterFile()
{
    QByteArray file;
    for (int t = 0; t < 4; ++t)
        file += srsTrace(3, 3, 10 * t);
    // This base name must differ from that of srsWithParameterFile(), whose s2.par stays in the
    // shared input folder.
    QVERIFY(writeBytes(input(QStringLiteral("S1.DAT")), file));
    const QString out = CRadargramImport(*host).importSRS(input(QStringLiteral("S1.DAT")));
    // A missing parameter file is reported but does not stop the import, which goes on with
    // default values for step and time range.
    QVERIFY(host->logged(QStringLiteral("Cannot open PAR file (SRS import): ")));
    Gpr2Contents g;
    QVERIFY(g.read(out));
    QCOMPARE(g.header.step, 594);
    QCOMPARE(g.header.timeRange, 45); // 90 halved: 3 samples
    QCOMPARE(g.header.recordingMode, 0);
    QCOMPARE(g.header.traceCount, 4);
    QList<int> distances;
    for (const GprTraceHeader &h : g.traces)
        distances << h.distance;
    // Each distance is one below a multiple of 594, so it is computed from the unrounded step and
    // then cut. Adding up whole steps of 593 would give 1186 and 1779 instead.
    QCOMPARE(distances, QList<int>({0, 593, 1187, 1781}));
    QCOMPARE(g.at(3, 2), 32.0f);
}

void TestRadargramImport::srsWithParameterFile()
{
    // The first trace fixes the sample count at 300. The second is shorter and gets padded, the
    // third has 600 samples and is cut, ending at 7 + 299 = 306.
    QByteArray file = srsTrace(300, 300, 0) + srsTrace(200, 200, 5) + srsTrace(600, 600, 7);
    QVERIFY(writeBytes(input(QStringLiteral("S2.DAT")), file));
    QByteArray par(500, '\0');
    // As a float, 0.594 is slightly too small, so cutting it to whole millimetres gives 593, where
    // the default without a parameter file is 594.
    qToLittleEndian<float>(0.594f, par.data() + 460);
    qToLittleEndian<float>(0.25f, par.data() + 464);
    // The parameter file is in lower case and the data file in upper case, so the lookup must find
    // it despite the difference.
    QVERIFY(writeBytes(input(QStringLiteral("s2.par")), par));
    QCOMPARE(CRadargramImport::srsParameterFile(input(QStringLiteral("S2.DAT"))), input(QStringLiteral("s2.par")));
    const QString out = CRadargramImport(*host).importSRS(input(QStringLiteral("S2.DAT")));
    QVERIFY(!host->logged(QStringLiteral("Cannot open PAR file")));
    Gpr2Contents g;
    QVERIFY(g.read(out));
    QCOMPARE(g.header.step, 593);
    QCOMPARE(g.header.timeRange, 128);
    QCOMPARE(g.header.samples, 300);
    QCOMPARE(g.header.traceCount, 3);
    QCOMPARE(g.at(1, 199), 204.0f);
    QCOMPARE(g.at(1, 200), 0.0f); // a shorter trace is filled with zeros
    QCOMPARE(g.at(2, 299), 306.0f);
}

void TestRadargramImport::srsHostile_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("traces");
    QTest::addColumn<QString>("message");
    // A trace count of -1 means that no file may come out at all; otherwise it is the number of
    // traces expected in the output.
    QTest::newRow("short first header") << QByteArray(100, '\0') << -1 << "Cannot read header (SRS import): ";
    QTest::newRow("no samples") << srsTrace(0, 0, 0) + srsTrace(0, 0, 0) << -1 << "illegal trace size";
    // 156 + 2 * -78 is 0, a trace of no length: a reader that trusted the count would never move
    // forward.
    QTest::newRow("negative samples") << srsTrace(-78, 0, 0) + QByteArray(400, '\0') << -1 << "illegal trace size";
    // Twice 1 << 30 is 2147483648, one more than a 32-bit int can hold, so the size check must not
    // be done in int.
    QTest::newRow("more than the file") << srsTrace(1 << 30, 4, 0) << -1 << "illegal trace size";
    // The trace before the bad one is kept and the error is logged. The intact third trace is
    // lost, because its position depends on the size of the second.
    QTest::newRow("huge trace in the middle") << srsTrace(4, 4, 0) + srsTrace(2000000000, 4, 0) + srsTrace(4, 4, 0) << 1
                                              << "illegal trace size";
    // 160 of 164 bytes are present, so the last trace is dropped. The empty message means that the
    // test makes no demand on the log.
    QTest::newRow("last trace cut") << srsTrace(4, 4, 0) + srsTrace(4, 4, 0).left(160) << 1 << QString();
}

void TestRadargramImport::srsHostile()
{
    QFETCH(QByteArray, bytes);
    QFETCH(int, traces);
    QFETCH(QString, message);
    QVERIFY(writeBytes(input(QStringLiteral("h.dat")), bytes));
    const QString out = CRadargramImport(*host).importSRS(input(QStringLiteral("h.dat")));
    if (!message.isEmpty())
        QVERIFY2(host->logged(message), qPrintable(host->errors.join('\n')));
    if (traces < 0) {
        QVERIFY(out.isEmpty());
    } else {
        Gpr2Contents g;
        QVERIFY(g.read(out));
        QCOMPARE(g.header.traceCount, traces);
    }
    QCOMPARE(host->shown, host->hidden);
}

// Runs with a QCoreApplication, so the tests need no display. The moc include after it is required
// because the Q_OBJECT class is defined in a source file and not in a header.
QTEST_GUILESS_MAIN(TestRadargramImport)
#include "tst_radargramimport.moc"
