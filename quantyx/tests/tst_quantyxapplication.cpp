/*
 * Drives one CApplication object through loading radargrams and SEG-Y files, gain, attribute
 * sections, analysis along a pick line and the progress form, and checks arrays, result files, log
 * lines and message boxes. The tests share that object and the folder of test files, so init()
 * puts changed settings back before a test row and the rows load the data they need. Calls that
 * open a modal dialog block, so a DialogAnswerer has to exist before such a call. Tests about the
 * end of the program start this same executable again with an environment variable set; main()
 * then runs a child function instead of the suite and reports through exit code, files and
 * standard output.
 */
#include "chanselectform.h"
#include "progressform.h"
#include "quantyxapplication.h"
#include "quantyxsettings.h"
#include "quantyxtestfiles.h"
#include "settingssavenotice.h"
#include "testhelpers.h"

#include "limitedchild.h"

#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QMessageBox>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTextStream>
#include <QTest>
#include <QTimer>
#include <QtEndian>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstring>
#include <limits>
#include <vector>

namespace {

// Set by main() before the application object is built; the tests look for "Quantyx.log" in it. It
// stays empty in the child runs, which get their folder as an argument.
QString g_programFolder;

// A copy of what a message box showed, taken while the box still exists, so a test can check it
// after the blocked call has returned.
struct Box
{
    QMessageBox::Icon icon;
    QString title;
    QString text;
};

// Answers the modal dialogs a call runs: records and closes message boxes, and answers the
// channel dialog (0 cancels, 1 or 2 picks that channel and presses "Ok").
class DialogAnswerer : public QObject
{
public:
    QList<Box> boxes;
    // Set it before the call under test: the dialog is answered from inside that call, when the
    // test can no longer step in.
    int channelAnswer = 1;
    int channelDialogs = 0;

    DialogAnswerer()
    {
        // A modal dialog runs its own event loop inside the call under test, so a timer event is
        // how this object gets control while the test itself is blocked.
        connect(&timer, &QTimer::timeout, this, [this] { answer(); });
        // The timer repeats, so several dialogs opened one after the other by the same call are
        // answered in turn.
        timer.start(5);
    }

private:
    void answer()
    {
        // With no modal window this is null, both casts then give null and the tick does nothing.
        QWidget *w = QApplication::activeModalWidget();
        if (auto *box = qobject_cast<QMessageBox *>(w)) {
            // Recorded before done(), because closing the box lets the blocked call go on and the
            // box may be destroyed.
            boxes.append({box->icon(), box->windowTitle(), box->text()});
            box->done(QMessageBox::Ok);
        } else if (auto *form = qobject_cast<ChanSelectForm *>(w)) {
            ++channelDialogs;
            if (channelAnswer == 0) {
                form->btCancel->click();
            } else {
                (channelAnswer == 2 ? form->rbChannel2 : form->rbChannel1)->setChecked(true);
                form->btOk->click();
            }
        }
    }
    // Stops with the object, so dialogs are answered exactly as long as a DialogAnswerer is in
    // scope.
    QTimer timer;
};

// `traceInterval` -1 writes `interval` in the trace headers too; `scalar` is the coordinate scalar.
QByteArray segyBytes(int format, int samples, int interval, const QList<qint32> &groupX, bool withTraces = true,
                     int traceInterval = -1, qint16 scalar = 0)
{
    // A SEG-Y file starts with 3200 bytes of text and a 400-byte binary header: the text stays
    // spaces, the binary part is zeroed below, so fields not set here read as 0.
    QByteArray out(3600, ' ');
    auto put16 = [&](QByteArray &b, int at, qint16 v) { qToLittleEndian(v, b.data() + at); };
    auto put32 = [&](QByteArray &b, int at, qint32 v) { qToLittleEndian(v, b.data() + at); };
    std::fill(out.begin() + 3200, out.end(), '\0');
    // Numbers go in little-endian in both kinds of header, so a reader has to find the byte order
    // from the file. Values are cut to 16 bits, which limits interval and sample count to 32767.
    put16(out, 3216, qint16(interval));
    put16(out, 3220, qint16(samples));
    put16(out, 3224, qint16(format));
    if (!withTraces)
        return out;
    for (int t = 0; t < groupX.size(); ++t) {
        QByteArray h(240, '\0');
        // Byte offsets count from the start of the 240-byte trace header: 70 is the coordinate
        // scalar, 80 the group X coordinate, 114 the sample count and 116 the sample interval.
        put32(h, 80, groupX.at(t));
        put16(h, 114, qint16(samples));
        put16(h, 116, qint16(traceInterval < 0 ? interval : traceInterval));
        put16(h, 70, scalar);
        out += h;
        for (int s = 0; s < samples; ++s) {
            char le[4];
            // Samples are written as 4-byte IEEE floats whatever `format` says, so just format 5
            // describes the data truly; the rows with format 4 expect a refusal before samples
            // matter. Trace 2, sample 3 holds 203.
            qToLittleEndian(float(t * 100 + s), le);
            out.append(le, 4);
        }
    }
    return out;
}

CApplication *app()
{
    return CApplication::instance();
}

// A plain one-channel radargram: value(t, s) = 1000 t + s + 1.
TestRadargram ramp(int traces, int samples)
{
    // A value names its trace and sample: trace 6, sample 31 gives 6032. Values rise with the
    // sample, so the maximum of a window lies at its last sample, which several tests use to find
    // where a window ended.
    return TestRadargram::make(traces, samples, [](int t, int s) { return float(1000 * t + s + 1); });
}

} // namespace

// Qt Test runs the private slots in the order declared here and pairs a slot with its "_data" slot
// to run it once per row. State left in the application object passes from row to row, except for
// what init() resets.
class TestQuantyxApplication : public QObject
{
    Q_OBJECT
private slots:
    void writePastSizeLimitFails();
    void resultFileAtSizeLimit_data();
    void resultFileAtSizeLimit();
    // Qt Test knows this slot by its name and calls it before each test row; it is not a test
    // itself.
    void init();
    void loaderFailures_data();
    void loaderFailures();
    void memoryCheck_data();
    void memoryCheck();
    void segyMatchesSegyio_data();
    void segyMatchesSegyio();
    void tickRule_data();
    void tickRule();
    void gain_data();
    void gain();
    void channelDialog_data();
    void channelDialog();
    void progressTimes_data();
    void progressTimes();
    void progressClosesOnlyThroughCancel();
    void progressDisablesTheOtherWindows();
    void resultFile();
    void windows_data();
    void windows();
    void cancelLineAnalysis();
    void resultFileCannotOpen();
    void plotValue();
    void sectionsOutsideTheData_data();
    void sectionsOutsideTheData();
    void settingsAfterRun_data();
    void settingsAfterRun();
    void settingsNotSavedShownAtTheEnd();
    void endDuringAnalysis_data();
    void endDuringAnalysis();
    void loadAfterAnotherLoad_data();
    void loadAfterAnotherLoad();

private:
    // One folder for the whole suite: a file written by one row is still there for later ones. A
    // test that needs a file to be missing must therefore use a name that no other test writes.
    QTemporaryDir dir;
    QString path(const QString &name) const { return dir.filePath(name); }
    // Writes the radargram under `name` in the test folder and loads it.
    bool load(const TestRadargram &r, const QString &name)
    {
        // Stops at a failed write, so an older file of the same name is not loaded in its place.
        return r.write(path(name)) && app()->loadRadargram(path(name));
    }
};

void TestQuantyxApplication::init()
{
    // memoryCheck() points this at a made-up folder. Without the reset, later loads would go on
    // judging free memory by its figures.
    app()->memoryStatus.setProcRoot(QStringLiteral("/proc"));
    QuantyxSettings *s = app()->settings();
    s->setDeltaT(10);
    s->setIntMode(0);
    s->setAvWinSize(10);
    s->setPlotAvSize(3);
    // Set directly because gain() changes this field, not the setting behind it.
    app()->gainFactor = 1;
}

void TestQuantyxApplication::loaderFailures_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("icon");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("text");
    // True when the radargram loaded before must still be there after the refused load, with its
    // size and samples.
    QTest::addColumn<bool>("keepsPrevious");
    // What the log says, in the suite's words, before the file's name.
    QTest::addColumn<QString>("logged");

    const int critical = QMessageBox::Critical;
    const int warning = QMessageBox::Warning;
    const QString error = QStringLiteral("Ошибка");

    // The default QByteArray is null, which tells loaderFailures() to write no file; an empty
    // array that is not null gives a file of 0 bytes.
    QTest::newRow("missing file") << "missing.gpr2" << QByteArray() << critical << error
                                  << QStringLiteral("Ошибка открытия файла") << true
                                  << QStringLiteral("File opening error");
    TestRadargram r = ramp(5, 64);
    // Two faults in one file: the time range is 0 and the magic is wrong. The expected box speaks
    // of the time range, which fixes the order of the two checks.
    r.timeRange = 0;
    r.magic = 0x12345678;
    QTest::newRow("time range 0 before the magic") << "sweep.gpr2" << r.bytes() << critical << error
                                                   << QStringLiteral("Значение развертки равно 0, файл не может быть обработан") << true
                                                   << QStringLiteral("Time range is 0, the file cannot be processed");
    r = ramp(5, 64);
    r.magic = 0x98BADCFE;
    QTest::newRow("wrong magic") << "magic.gpr2" << r.bytes() << critical << error
                                 << QStringLiteral("Файл не является GPR файлом") << true
                                 << QStringLiteral("File is not a GPR file");
    r = ramp(0, 64);
    QTest::newRow("no traces") << "empty.gpr2" << r.bytes() << warning << QStringLiteral("Предупреждение")
                               << QStringLiteral("Файл пуст") << true << QStringLiteral("File is empty");
    // A recording killed before its header was whole holds nothing: it is empty, not a file of
    // another kind or one with a time range of 0.
    QTest::newRow("no byte") << "nothing.gpr2" << QByteArray("") << warning << QStringLiteral("Предупреждение")
                             << QStringLiteral("Файл пуст") << true << QStringLiteral("File is empty");
    r = ramp(0, 64);
    // With 0 traces the time range of 0 no longer matters: the file is reported as empty with a
    // warning, while the same time range with 5 traces is an error.
    r.timeRange = 0;
    QTest::newRow("no trace yet, nor a time range") << "started.gpr2" << r.bytes() << warning << QStringLiteral("Предупреждение")
                                                    << QStringLiteral("Файл пуст") << true
                                                    << QStringLiteral("File is empty");
    // Nor one whose header never reached the disk, read as zeros after a power loss.
    QTest::newRow("a header of zeros") << "zeros.gpr2" << QByteArray(ramp(5, 64).bytes().size(), '\0') << warning
                                       << QStringLiteral("Предупреждение") << QStringLiteral("Файл пуст") << true
                                       << QStringLiteral("File is empty");
    QTest::newRow("part of a header") << "part.gpr2" << ramp(5, 64).bytes().left(100) << warning
                                      << QStringLiteral("Предупреждение") << QStringLiteral("Файл пуст") << true
                                      << QStringLiteral("File is empty");
    const QString damaged = QStringLiteral("Файл повреждён: трассы не умещаются в файле");
    r = ramp(10, 64);
    r.cut = 100;
    QTest::newRow("cut inside its traces") << "cut.gpr2" << r.bytes() << critical << error << damaged << true
                                           << QStringLiteral("Traces do not fit the file");
    r = ramp(3, 64);
    // The header promises 2000000000 records while 3 are written. The count has to be checked
    // against the file size before memory is asked for by it.
    r.declaredCount = 2000000000;
    QTest::newRow("hostile trace count") << "hostile.gpr2" << r.bytes() << critical << error << damaged << true
                                         << QStringLiteral("Traces do not fit the file");
    r = ramp(3, 64);
    r.declaredCount = -5;
    QTest::newRow("negative trace count") << "negative.gpr2" << r.bytes() << critical << error << damaged << true
                                          << QStringLiteral("Traces do not fit the file");
    // Counts whose sizes pass 2^63 (wrapped, they passed the size check), and a sample count
    // that nothing may subtract from.
    auto header = [](qint32 records, qint32 samples, int size) {
        // Makes a file of `size` bytes that is a header followed by zeros, so the counts in the
        // header can be extreme without a file to match them.
        GprFileHeader h;
        h.magic = GprLayout::kMagic;
        h.version = 2;
        h.traceCount = records;
        h.samples = samples;
        h.timeRange = 100;
        h.step = 10;
        QByteArray bytes = h.toBytes();
        bytes.resize(size, '\0');
        return bytes;
    };
    // 2147483647 records of 2^30 samples are just under 2^61 values. Scaled to bytes and with the
    // record headers added, the total leaves the signed 64-bit range, so the check must not form
    // it in plain qint64 arithmetic.
    QTest::newRow("INT_MAX records of 2^30 samples") << "sum.gpr2" << header(0x7FFFFFFF, 0x40000000, 416) << critical << error
                                                     << damaged << true << QStringLiteral("Traces do not fit the file");
    QTest::newRow("record bytes beyond 64 bits") << "product.gpr2" << header(1500000000, 0x60000000, 10695) << critical
                                                 << error << damaged << true
                                                 << QStringLiteral("Traces do not fit the file");
    QTest::newRow("samples INT_MIN") << "intmin.gpr2" << header(3, std::numeric_limits<qint32>::min(), 2000) << critical
                                     << error << damaged << true << QStringLiteral("Traces do not fit the file");
    r = ramp(3, 64);
    r.version = 1;
    // Three records are written and four declared, so the size check has to hold for version 1
    // files too.
    r.declaredCount = 4;
    QTest::newRow("version 1 one record short") << "short.gpr" << r.bytes() << critical << error << damaged << true
                                                << QStringLiteral("Traces do not fit the file");

    const QString unsupported = QStringLiteral("Неподдерживаемый формат данных");
    // The box gives a general text; the number of the refused format appears in the log line.
    QTest::newRow("SEG-Y format 4") << "four.sgy" << segyBytes(4, 8, 1000, {0, 10}) << critical << error << unsupported << true
                                    << QStringLiteral("Unsupported data format 4 of SGY file");
    // The suffix must be matched without regard to case. Read by the radargram rules, the file
    // would not give the SEG-Y message expected here.
    QTest::newRow("SEG-Y suffix in capitals") << "four.SGY" << segyBytes(4, 8, 1000, {0, 10}) << critical << error << unsupported << true
                                              << QStringLiteral("Unsupported data format 4 of SGY file");
    // Textual and binary header without a trace after them count as an empty file, a warning and
    // not an error.
    QTest::newRow("SEG-Y of 3600 bytes") << "header.sgy" << segyBytes(5, 8, 1000, {}, false) << warning
                                         << QStringLiteral("Предупреждение") << QStringLiteral("Файл пуст") << true
                                         << QStringLiteral("File is empty");
    // An interval of 0 with the default `traceInterval` leaves both the binary and the trace
    // headers without one; the error needs both to be missing.
    QTest::newRow("SEG-Y without a sample interval") << "nointerval.sgy" << segyBytes(5, 8, 0, {0, 10}) << critical << error
                                                    << QStringLiteral("Интервал дискретизации не задан, файл не может быть обработан")
                                                    << true
                                                     << QStringLiteral("No sample interval in the trace or binary header of SGY file");
    // "segy" is not SEG-Y: the radargram rules see text where the magic should be.
    QByteArray text = segyBytes(5, 8, 1000, {0, 10});
    std::fill(text.begin(), text.begin() + 3200, 'C');
    QTest::newRow("suffix segy") << "other.segy" << text << critical << error << QStringLiteral("Файл не является GPR файлом") << true
                                 << QStringLiteral("File is not a GPR file");
}

void TestQuantyxApplication::loaderFailures()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, bytes);
    QFETCH(int, icon);
    QFETCH(QString, title);
    QFETCH(QString, text);
    QFETCH(bool, keepsPrevious);
    QFETCH(QString, logged);

    // Seven traces of 32 samples, a size the failing files do not share, so the checks at the end
    // can tell the kept radargram from a half-loaded new one.
    QVERIFY(load(ramp(7, 32), QStringLiteral("previous.gpr2")));
    // No file at all where the row gives none (a null array); an empty one is written.
    if (!bytes.isNull())
        QVERIFY(writeTestFile(path(name), bytes));
    // The log grows over the whole suite. Remembering its size here lets the check below see just
    // the lines of this load, not an equal message from an earlier row.
    const qsizetype logFrom = readTestFile(g_programFolder + QStringLiteral("/Quantyx.log")).size();

    DialogAnswerer answerer;
    QVERIFY(!app()->loadRadargram(path(name)));
    // Exactly one box: a failure may be neither silent nor reported twice.
    QCOMPARE(answerer.boxes.size(), 1);
    QCOMPARE(int(answerer.boxes.at(0).icon), icon);
    QCOMPARE(answerer.boxes.at(0).title, title);
    QCOMPARE(answerer.boxes.at(0).text, text);
    // The log names the reason and the file on one line: the box alone leaves no trace of why.
    const QString log = QString::fromUtf8(readTestFile(g_programFolder + QStringLiteral("/Quantyx.log")).mid(logFrom));
    // The log ends its lines with CR LF; splitting at LF alone would leave a CR behind the file
    // name and break the endsWith() test.
    const QStringList lines = log.split(QStringLiteral("\r\n"));
    QVERIFY2(std::any_of(lines.cbegin(), lines.cend(),
                         [&](const QString &line) { return line.contains(logged) && line.endsWith(path(name)); }),
             qPrintable(log));
    if (keepsPrevious) {
        QCOMPARE(app()->traceCount, 7);
        QCOMPARE(app()->samples, 32);
        // Samples lie trace after trace, so 32 * 6 + 31 is the last sample of the last trace: 1000
        // * 6 + 31 + 1 = 6032.
        QCOMPARE(app()->rawSamples[32 * 6 + 31], 6032.0f);
    }
}

void TestQuantyxApplication::memoryCheck_data()
{
    QTest::addColumn<quint64>("freeKb");
    QTest::addColumn<bool>("loads");

    // 7 traces of 32 samples want 92 x 224 = 20608 bytes.
    QTest::newRow("19 kB free") << quint64(19) << false;
    // 19 * 1024 = 19456 bytes fall short of the 20608 wanted and 21 * 1024 = 21504 cover them, so
    // the two rows enclose the limit within 2 kB.
    QTest::newRow("21 kB free") << quint64(21) << true;
}

void TestQuantyxApplication::memoryCheck()
{
    QFETCH(quint64, freeKb);
    QFETCH(bool, loads);
    // Loaded while the real /proc is still in use, so that there is something to be let go when
    // the second load fails.
    QVERIFY(load(ramp(3, 8), QStringLiteral("previous.gpr2")));
    const QString proc = path(QStringLiteral("proc"));
    // No limit on the address space, so the free memory set below is what decides about the load.
    QVERIFY(writeTestFile(proc + QStringLiteral("/self/limits"), "Max address space  unlimited  unlimited  bytes\n"));
    QVERIFY(writeTestFile(proc + QStringLiteral("/self/status"), "VmSize:\t1024 kB\n"));
    setFakeFreeMemory(proc, freeKb * 1024);
    // Takes effect for the loads after this line; init() sets /proc again before the next row.
    app()->memoryStatus.setProcRoot(proc);

    QVERIFY(ramp(7, 32).write(path(QStringLiteral("memory.gpr2"))));
    DialogAnswerer answerer;
    QCOMPARE(app()->loadRadargram(path(QStringLiteral("memory.gpr2"))), loads);
    const QByteArray log = readTestFile(g_programFolder + QStringLiteral("/Quantyx.log"));
    // The amount is logged in bytes whether or not the load succeeds: 19 kB reads as 19456.
    QVERIFY(log.contains(QByteArray("Memory free: ") + QByteArray::number(freeKb * 1024) + "\r\n"));
    if (loads) {
        QVERIFY(answerer.boxes.isEmpty());
        QCOMPARE(app()->traceCount, 7);
        return;
    }
    QCOMPARE(answerer.boxes.size(), 1);
    QCOMPARE(answerer.boxes.at(0).icon, QMessageBox::Critical);
    QCOMPARE(answerer.boxes.at(0).title, QStringLiteral("Error"));
    QCOMPARE(answerer.boxes.at(0).text, QStringLiteral("Недостаточно памяти для загрузки и обработки файла"));
    QVERIFY(log.contains(QByteArray("No enought memory to load file: ") + path(QStringLiteral("memory.gpr2")).toUtf8()));
    // The earlier radargram was let go before the check: nothing is loaded now.
    QVERIFY(!app()->isLoaded());
    // The opposite of loaderFailures(), where a refused file leaves the earlier radargram in
    // place: here the memory was released first, so the failure ends with nothing loaded.
    QVERIFY(app()->rawSamples.empty());
}

void TestQuantyxApplication::segyMatchesSegyio_data()
{
    QTest::addColumn<QString>("file");
    // The folder is a string literal given by the build, joined to the rest at compile time.
    const QString data = QStringLiteral(VX_REFERENCE_DATA_DIR "/segyio/");
    for (const char *f : {"multiformats/Format2msb.sgy", "multiformats/Format3lsb.sgy", "multiformats/Format3msb.sgy",
                          "multiformats/Format5lsb.sgy", "multiformats/Format5msb.sgy", "f3.sgy", "f3-lsb.sgy",
                          // IBM floats, some with extended textual headers or one sample only
                          "multiformats/Format1msb.sgy", "small.sgy", "shot-gather.sgy", "delay-scalar.sgy",
                          "interval-pos-bin-neg-trace.sgy", "multi-text.sgy"})
        QTest::newRow(f) << data + QLatin1String(f);
}

void TestQuantyxApplication::segyMatchesSegyio()
{
    QFETCH(QString, file);
    // The sample files are not part of every checkout, so a missing one skips the row instead of
    // failing it.
    if (!QFileInfo::exists(file))
        QSKIP("sample file missing");
    const QString out = path(QStringLiteral("segyio.f4"));
    QProcess py;
    // The script gets the byte order from the file name, "lsb" meaning little-endian, while the
    // loader is given just the file. It prints trace count, sample count and interval, and writes
    // the samples to `out`.
    py.start(QStringLiteral("/usr/bin/python3"),
             {QStringLiteral(VX_TEST_SOURCE_DIR "/segy_reference.py"), file,
              file.contains(QLatin1String("lsb")) ? QStringLiteral("little") : QStringLiteral("big"), out});
    QVERIFY(py.waitForFinished(60000));
    QCOMPARE(py.exitCode(), 0);
    const QStringList shape = QString::fromLatin1(py.readAllStandardOutput()).split(QLatin1Char(' '));
    const QByteArray expected = readTestFile(out);

    DialogAnswerer answerer;
    QVERIFY(app()->loadRadargram(file));
    QVERIFY(answerer.boxes.isEmpty());
    QCOMPARE(app()->traceCount, shape.at(0).trimmed().toInt());
    QCOMPARE(app()->samples, shape.at(1).trimmed().toInt());
    const int interval = shape.at(2).trimmed().toInt();
    // An interval of 4000 in the file gives a `dY` of 4.
    QCOMPARE(app()->dY, interval / 1000.0);
    // Multiplied in 64 bits before dividing, because samples times interval can pass the int
    // range; the division drops the fraction. 1500 samples at 2500 give 3750.
    QCOMPARE(app()->timeRange, int(qint64(app()->samples) * interval / 1000));
    const qsizetype n = qsizetype(app()->traceCount) * app()->samples;
    // Also keeps the loop below inside the reference data: both sides must hold the same number of
    // samples.
    QCOMPARE(expected.size(), n * 4);
    int nonZero = 0;
    for (qsizetype i = 0; i < n; ++i) {
        const float want = qFromLittleEndian<float>(expected.constData() + 4 * i);
        // Compared exactly, without a tolerance: converting the formats, IBM floats included, must
        // give the very same float as segyio.
        if (app()->rawSamples[size_t(i)] != want)
            QFAIL(qPrintable(QStringLiteral("sample %1: %2, segyio %3").arg(i).arg(app()->rawSamples[size_t(i)]).arg(want)));
        nonZero += want != 0.0f;
    }
    // The one-sample files hold a single 0; the others must not pass on zeros alone.
    QVERIFY(nonZero > n / 4 || n == 1);
}

void TestQuantyxApplication::tickRule_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("suffix");
    QTest::addColumn<int>("tickDistance");
    QTest::addColumn<int>("tracesPerTick");

    TestRadargram r = ramp(150, 8);
    r.step = 10;
    // The step rows fit one rule: 100 steps rounded up to a multiple of 500 give the distance
    // between ticks, and that distance divided by the step, fraction dropped, gives the traces per
    // tick.
    QTest::newRow("step 10") << r.bytes() << "gpr2" << 1000 << 100;
    r.step = 20;
    QTest::newRow("step 20") << r.bytes() << "gpr2" << 2000 << 100;
    r.step = 7;
    // 100 steps of 7 are 700, rounded up to 1000; 1000 / 7 = 142.86 leaves 142 traces.
    QTest::newRow("step 7") << r.bytes() << "gpr2" << 1000 << 142;
    r.step = 33;
    // 100 steps of 33 are 3300, rounded up to 3500; 3500 / 33 = 106.06 leaves 106 traces.
    QTest::newRow("step 33") << r.bytes() << "gpr2" << 3500 << 106;
    r.step = -1;
    // Taken as unsigned: 4294967295 mm needs a tick of 429496729500 mm, held at the int range.
    QTest::newRow("step -1 as unsigned") << r.bytes() << "gpr" << 2147483647 << 100;
    // Step 0: the distances of the records decide. 30 mm apart: the tick grows past 1020,
    // 1530, 2010 and 2520 while below record 100, and record 101 (3030 mm) fixes it.
    r.step = 0;
    // Record 34 at 1020 is the first beyond the starting tick of 1000 and lifts it to 1500; 1530,
    // 2010 and 2520 lift it by 500 in turn up to 3000, which record 101 passes.
    for (size_t k = 0; k < r.records.size(); ++k)
        r.records[k].distance = int(k) * 30;
    QTest::newRow("step 0, distances") << r.bytes() << "gpr2" << 3000 << 101;

    QList<qint32> x;
    for (int t = 0; t < 150; ++t)
        x << t * 10;
    // SEG-Y has no step field like the radargram header; coordinates 10 apart must lead to the
    // same ticks as the step of 10 above.
    QTest::newRow("SEG-Y step 10") << segyBytes(5, 8, 1000, x) << "sgy" << 1000 << 100;
    // Millimetres with the scalar -10 read as the centimetres of the file before it.
    QList<qint32> mm;
    // A negative scalar is a divisor: 100 between traces with the scalar -10 is 10, so the ticks
    // must equal those of the row before.
    for (int t = 0; t < 150; ++t)
        mm << t * 100;
    QTest::newRow("SEG-Y step 10, scalar -10") << segyBytes(5, 8, 1000, mm, true, -1, -10) << "sgy" << 1000 << 100;
    QList<qint32> down;
    // Runs from 5000 down to 5000 - 149 * 30 = 530, so the coordinate lies beyond the first tick
    // at once and moves away from it afterwards.
    for (int t = 0; t < 150; ++t)
        down << 5000 - t * 30;
    // A falling coordinate: a negative step keeps what reading found (5000 beyond 1000 from
    // record 0: the tick grows to 5000, never passed again).
    QTest::newRow("SEG-Y falling coordinate") << segyBytes(5, 8, 1000, down) << "sgy" << 5000 << -1;
}

void TestQuantyxApplication::tickRule()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, suffix);
    QFETCH(int, tickDistance);
    QFETCH(int, tracesPerTick);
    // The suffix chooses the reader, so the same kind of bytes must be stored under the suffix the
    // row names.
    const QString file = path(QStringLiteral("tick.") + suffix);
    QVERIFY(writeTestFile(file, bytes));
    QVERIFY(app()->loadRadargram(file));
    QCOMPARE(app()->tickDistance, tickDistance);
    QCOMPARE(app()->tracesPerTick, tracesPerTick);
}

void TestQuantyxApplication::gain_data()
{
    QTest::addColumn<int>("ku");
    QTest::addColumn<int>("arrival");
    QTest::addColumn<int>("sample");
    QTest::addColumn<double>("factor");

    // Sample 531 lies 531 - 20 = 511 samples after the arrival, where KU 10 has to give e^2, about
    // 7.389. The other rows expect 1, that is, samples left as they were.
    QTest::newRow("KU 10, 511 samples after the arrival") << 10 << 20 << 531 << std::exp(2.0);
    QTest::newRow("KU 10, at the arrival") << 10 << 20 << 20 << 1.0;
    QTest::newRow("KU 10, before the arrival") << 10 << 20 << 5 << 1.0;
    QTest::newRow("KU 0") << 0 << 20 << 531 << 1.0;
    // An arrival at sample 0 is found and stored in signalStart like the others, yet no gain
    // follows from it.
    QTest::newRow("arrival at sample 0") << 10 << 0 << 531 << 1.0;
    // No sample has the index -1, so trace 1 gets no value above 2000 and signalStart is expected
    // to stay -1.
    QTest::newRow("no arrival") << 10 << -1 << 531 << 1.0;
}

void TestQuantyxApplication::gain()
{
    QFETCH(int, ku);
    QFETCH(int, arrival);
    QFETCH(int, sample);
    QFETCH(double, factor);
    // Trace 0 has nothing above 2000; the first arrival is in trace 1.
    TestRadargram r = TestRadargram::make(3, 600, [&](int t, int s) {
        return t == 1 && s == arrival ? 2500.0f : (t == 0 ? 2000.0f : 1.5f);
    });
    QVERIFY(load(r, QStringLiteral("gain.gpr2")));
    app()->gainFactor = ku;
    QVERIFY(app()->applyGain());
    QCOMPARE(app()->signalStart, arrival);
    // Trace 0 comes before the trace with the arrival and trace 2 after it: the one arrival found
    // sets the gain of both.
    for (int t : {0, 2}) {
        const size_t i = size_t(t) * 600 + size_t(sample);
        // Compares the ratio of displayed to raw value with a relative tolerance, since the gained
        // samples are floats. The raw values here are 2000 and 1.5, so the division is defined.
        QVERIFY(std::abs(app()->displayTraces[i] / app()->rawSamples[i] - factor) < 1e-5 * factor);
    }
    float lo = 1e30f;
    float hi = -1e30f;
    for (size_t i = 0; i < 3 * 600; ++i) {
        lo = qMin(lo, app()->displayTraces[i]);
        hi = qMax(hi, app()->displayTraces[i]);
    }
    // The display range has to be that of the gained samples, not of the raw ones, and exact.
    QCOMPARE(app()->displayMin, lo);
    QCOMPARE(app()->displayMax, hi);
}

void TestQuantyxApplication::channelDialog_data()
{
    QTest::addColumn<int>("answer");
    QTest::addColumn<int>("traces");
    QTest::addColumn<float>("firstValue");

    // 200 records alternating channel codes 11 and 22; record k holds k in every sample.
    QTest::newRow("channel 2") << 2 << 100 << 1.0f;
    QTest::newRow("Ok at once is channel 1") << 1 << 100 << 0.0f;
    // After a cancel the 7 traces of the ramp loaded before must remain. Its first value is 1 as
    // well, as in the row for channel 2, so it is the trace count that tells the two apart.
    QTest::newRow("cancel keeps the previous radargram") << 0 << 7 << 1.0f;
}

void TestQuantyxApplication::channelDialog()
{
    QFETCH(int, answer);
    QFETCH(int, traces);
    QFETCH(float, firstValue);
    QVERIFY(load(ramp(7, 16), QStringLiteral("previous.gpr2")));

    TestRadargram r = TestRadargram::make(200, 16, [](int t, int) { return float(t); });
    r.flags = GprLayout::kFlagTwoChannels;
    // Even records carry code 11 and odd ones 22, so channel 1 starts with record 0 and channel 2
    // with record 1, and each has 100 of the 200 records.
    for (size_t k = 0; k < r.records.size(); ++k)
        r.records[k].channel = k % 2 ? 22 : 11;
    QVERIFY(r.write(path(QStringLiteral("two.gpr2"))));

    DialogAnswerer answerer;
    answerer.channelAnswer = answer;
    // A cancel makes the load return false but is no error: the check below expects no message
    // box.
    QCOMPARE(app()->loadRadargram(path(QStringLiteral("two.gpr2"))), answer != 0);
    QCOMPARE(answerer.channelDialogs, 1);
    QVERIFY(answerer.boxes.isEmpty());
    QCOMPARE(app()->traceCount, traces);
    QCOMPARE(app()->rawSamples[0], firstValue);
    if (answer != 0) {
        QVERIFY(app()->twoChannels);
        // The last trace of the channel is record 199 or 198.
        QCOMPARE(app()->rawSamples[size_t(99 * 16 + 15)], firstValue + 198.0f);
    }
}

void TestQuantyxApplication::progressTimes_data()
{
    QTest::addColumn<qint64>("elapsed");
    QTest::addColumn<int>("maximum");
    QTest::addColumn<int>("value");
    QTest::addColumn<QString>("elapsedText");
    QTest::addColumn<QString>("remainingText");

    // With the bar still at its start there is no rate to work with, so no remaining time is
    // shown.
    QTest::newRow("65 s") << qint64(65000) << 100 << 0 << "Время 00:01:05" << "";
    // 300 steps in 30 s are 0.1 s a step; the 900 steps left need 90 s, shown as 00:01:30.
    QTest::newRow("300 of 1200 after 30 s") << qint64(30000) << 1200 << 300 << "Время 00:00:30"
                                            << "Оставшееся время 00:01:30";
    // 3725999 ms are 3725.999 s; the fraction is dropped, not rounded, giving 01:02:05. Half of
    // the steps are done, so the remaining time equals the elapsed time.
    QTest::newRow("an hour, two minutes and five seconds") << qint64(3725999) << 10 << 5 << "Время 01:02:05"
                                                           << "Оставшееся время 01:02:05";
    QTest::newRow("done: nothing left") << qint64(9000) << 10 << 10 << "Время 00:00:09" << "";
}

void TestQuantyxApplication::progressTimes()
{
    QFETCH(qint64, elapsed);
    QFETCH(int, maximum);
    QFETCH(int, value);
    QFETCH(QString, elapsedText);
    QFETCH(QString, remainingText);
    ProgressForm form(0, maximum, nullptr);
    form.setValue(value);
    form.updateTimeStat(elapsed);
    QCOMPARE(form.tlElapsed->text(), elapsedText);
    QCOMPARE(form.tlEstimated->text(), remainingText);
    // A second later without a move of the bar: the remaining time stays as it was.
    form.updateTimeStat(elapsed + 1000);
    // Worked out anew at 31 s, the row with 300 of 1200 would show 00:01:33. The estimate may
    // change just when the bar moves, or it would climb while a long step runs.
    QCOMPARE(form.tlEstimated->text(), remainingText);
}

void TestQuantyxApplication::progressClosesOnlyThroughCancel()
{
    bool cancel = false;
    ProgressForm form(0, 10, &cancel);
    QCOMPARE(form.windowTitle(), QStringLiteral("Обработка радарограммы"));
    QCOMPARE(form.btCancel->text(), QStringLiteral("Отмена"));
    form.show();
    // close() returns false when the window refuses the close event, so closing the window must
    // not pass for a cancel.
    QVERIFY(!form.close());
    QVERIFY(form.isVisible());
    // Escape rejects an ordinary dialog; here it must neither hide the form nor set the flag.
    QTest::keyClick(&form, Qt::Key_Escape);
    QVERIFY(form.isVisible());
    QVERIFY(!cancel);
    form.btCancel->click();
    // The form writes through the pointer it was given, which is how the code that runs the
    // analysis learns of the cancel.
    QVERIFY(cancel);
    QVERIFY(form.isCancelled());
    QVERIFY(!form.isVisible());
}

// The form is not modal (a modal window would keep the close request of the main window from
// it); the program's other visible windows are disabled while it is up, and only those.
void TestQuantyxApplication::progressDisablesTheOtherWindows()
{
    QWidget main;
    main.show();
    QWidget hidden;
    QWidget disabledBefore;
    disabledBefore.setEnabled(false);
    disabledBefore.show();
    {
        // The inner scope ends the form's life before the last checks: its destruction is what
        // enables the windows again.
        ProgressForm form(0, 10, nullptr);
        form.showOverDisabledWindows();
        QVERIFY(form.isVisible());
        QVERIFY(form.windowModality() == Qt::NonModal);
        QVERIFY(form.isEnabled());
        QVERIFY(!main.isEnabled());
        QVERIFY(hidden.isEnabled());
    }
    QVERIFY(main.isEnabled());
    // The form has to remember which windows it disabled itself. Enabling whatever is disabled at
    // its end would also open this one, which was closed to input for another reason.
    QVERIFY(!disabledBefore.isEnabled());
}

void TestQuantyxApplication::resultFile()
{
    // 100 ns, 512 samples, "DeltaT" 10: L 51, n 64, columns f0 to f31.
    TestRadargram r = ramp(30, 512);
    // 10 of 100 ns over 512 samples is 51.2, cut to a window length of 51; the next power of two
    // is 64, and half of it gives the 32 frequency columns.
    r.timeRange = 100;
    r.step = 25;
    QVERIFY(load(r, QStringLiteral("lines.gpr2")));
    const QString out = path(QStringLiteral("lines.txt"));
    DialogAnswerer answerer;
    // A point is a trace and a sample: the line falls from sample 100 at trace 10 to sample 200 at
    // trace 20.
    app()->writeResults(out, PickLine{{10, 100}, {20, 200}});
    QVERIFY(answerer.boxes.isEmpty());

    const QByteArray bytes = readTestFile(out);
    QVERIFY(!bytes.contains('\r'));
    // main() makes Russian the default locale, which writes decimals with a comma. The file must
    // keep the point whatever the locale, so a comma anywhere is wrong.
    QVERIFY(!bytes.contains(','));
    QVERIFY(bytes.endsWith('\n'));
    const QList<QByteArray> lines = bytes.chopped(1).split('\n');
    QByteArray header = "Dist\tAmax\tTmax\tEnergy";
    for (int k = 0; k < 32; ++k)
        header += "\tf" + QByteArray::number(k);
    header += "\tSn\tFsv\tQfactor\tAmax(Sp)\tfmax\tSn/Fsv";
    QCOMPARE(lines.at(0), header);
    // One heading and a line for each of the traces 10 to 20, both ends included.
    QCOMPARE(lines.size(), 12);
    const double dt = 100.0 / 512;
    for (int i = 1; i < lines.size(); ++i) {
        const QList<QByteArray> f = lines.at(i).split('\t');
        QCOMPARE(f.size(), 4 + 32 + 6);
        const int trace = 9 + i;
        // The distance is trace number times step, 250 for trace 10, not the distance from the
        // start of the line.
        QCOMPARE(f.at(0), QByteArray::number(25 * trace));
        // Window above the line: line - 51 .. line; the ramp peaks at its end.
        const int line = 100 + (trace - 10) * 10;
        // Between the two picked points the line is interpolated. At trace 15 it lies at sample
        // 150, so the maximum is 1000 * 15 + 150 + 1 = 15151.
        QCOMPARE(f.at(1).toDouble(), double(1000 * trace + line + 1));
        QVERIFY(std::abs(f.at(2).toDouble() - dt * line) < 1e-5 * dt * line);
    }
    // The same run also fills the series for the plots, one value per trace of the line, not just
    // the file.
    for (int k = 0; k < CApplication::kAttributeCount; ++k) {
        const PlotSeries &p = app()->plotSeries().at(k);
        QVERIFY(p.valid);
        QCOMPARE(p.firstTrace, 10);
        QCOMPARE(p.lastTrace, 20);
        QCOMPARE(p.values.size(), 11);
    }
}

void TestQuantyxApplication::windows_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<int>("line");
    QTest::addColumn<int>("start");
    QTest::addColumn<int>("end");

    // "DeltaT" 10 of 100 ns over 512 samples: L = 51.
    QTest::newRow("above") << 0 << 100 << 49 << 100;
    QTest::newRow("above, clipped at 0") << 0 << 20 << 0 << 20;
    QTest::newRow("below") << 1 << 100 << 100 << 151;
    QTest::newRow("below, clipped at S - 1") << 1 << 490 << 490 << 511;
    // The half width is 51 / 2 cut to 25, so the window runs from 75 to 125. Clipping at an edge
    // shortens it; the other end does not move to make up for it.
    QTest::newRow("symmetric") << 2 << 100 << 75 << 125;
    QTest::newRow("symmetric, clipped at 0") << 2 << 10 << 0 << 35;
    QTest::newRow("symmetric, clipped at S - 1") << 2 << 500 << 475 << 511;
    // The mode is not limited to 0, 1 and 2: a setting with another number has to behave like mode
    // 1.
    QTest::newRow("any other mode is below") << 7 << 100 << 100 << 151;
}

void TestQuantyxApplication::windows()
{
    QFETCH(int, mode);
    QFETCH(int, line);
    QFETCH(int, start);
    QFETCH(int, end);
    QVERIFY(load(ramp(4, 512), QStringLiteral("window.gpr2")));
    app()->settings()->setIntMode(mode);
    const QString out = path(QStringLiteral("window.txt"));
    app()->writeResults(out, PickLine{{0, line}, {1, line}});
    const QList<QByteArray> lines = readTestFile(out).chopped(1).split('\n');
    QCOMPARE(lines.size(), 3);
    const QList<QByteArray> f = lines.at(2).split('\t');
    // Trace 1: sample s holds 1001 + s.
    const double dt = 100.0 / 512;
    double energy = 0;
    for (int s = start; s <= end; ++s)
        energy += double(1001 + s) * (1001 + s);
    // The energy is the sum of squares times the sample interval, with 1e-9 turning nanoseconds
    // into seconds.
    energy *= dt * 1e-9;
    // On a ramp the maximum shows the last sample of the window, so this and the time in the next
    // column fix `end`, while the energy also depends on `start`.
    QCOMPARE(f.at(1).toDouble(), double(1001 + end));
    // A relative 5e-6 is the largest rounding error of a number written with six significant
    // digits.
    QVERIFY(std::abs(f.at(2).toDouble() - dt * end) <= 5e-6 * dt * end);
    QVERIFY(std::abs(f.at(3).toDouble() - energy) <= 5e-6 * energy);
    // The spectrum sees samples start .. end - 1: its constant line is their sum.
    double sum = 0;
    // The last sample is left out here, unlike in the energy: for the window 49 to 100 the
    // spectrum gets samples 49 to 99, which are the 51 of the window length.
    for (int s = start; s < end; ++s)
        sum += 1001 + s;
    QVERIFY(std::abs(f.at(4).toDouble() - sum) <= 5e-6 * sum);
}

void TestQuantyxApplication::cancelLineAnalysis()
{
    QVERIFY(load(ramp(50, 128), QStringLiteral("cancel.gpr2")));
    const QString out = path(QStringLiteral("cancel.txt"));
    // The form exists once the run has let events run for the first time.
    QTimer::singleShot(0, this, [] {
        // writeResults() makes the form itself and does not hand it out, so it has to be looked up
        // among the top-level windows while the call is running.
        for (QWidget *w : QApplication::topLevelWidgets()) {
            if (auto *form = qobject_cast<ProgressForm *>(w); form && form->isVisible()) {
                connect(form->progressBar, &QProgressBar::valueChanged, form, [form](int v) {
                    // The bar counts in trace numbers and the line starts at trace 5, so 14 stands
                    // for the tenth trace, whose result is already written when Cancel is pressed.
                    if (v == 5 + 9)
                        form->btCancel->click();
                });
            }
        }
    });
    app()->writeResults(out, PickLine{{5, 60}, {45, 60}});
    const QList<QByteArray> lines = readTestFile(out).chopped(1).split('\n');
    // A cancel keeps what was done: the heading and the traces 5 to 14. A requested end, tested in
    // endDuringAnalysis(), leaves the file as it was instead.
    QCOMPARE(lines.size(), 1 + 10);
    QVERIFY(lines.at(0).startsWith("Dist\t"));
    QVERIFY(lines.at(10).startsWith(QByteArray::number(10 * 14) + '\t'));
    for (int k = 0; k < CApplication::kAttributeCount; ++k) {
        // The plots stay usable after a cancel, but `lastTrace` keeps the picked end of 45 with
        // just 10 values stored. Code that reads a series has to go by the size of `values`, not
        // by `lastTrace`.
        QVERIFY(app()->isPlotValid(k));
        QCOMPARE(app()->plotSeries().at(k).values.size(), 10);
        QCOMPARE(app()->plotSeries().at(k).lastTrace, 45);
    }
    QVERIFY(app()->cancelFlag);
}

void TestQuantyxApplication::resultFileCannotOpen()
{
    QVERIFY(load(ramp(5, 64), QStringLiteral("open.gpr2")));
    const QString out = path(QStringLiteral("no/such/folder/result.txt"));
    DialogAnswerer answerer;
    app()->writeResults(out, PickLine{{0, 10}, {4, 10}});
    QCOMPARE(answerer.boxes.size(), 1);
    QCOMPARE(answerer.boxes.at(0).title, QStringLiteral("Ошибка"));
    QCOMPARE(answerer.boxes.at(0).text, QStringLiteral("Ошибка открытия файла %1").arg(out));
    // A run that cannot write its file leaves no plots either, not even those of the run before.
    for (int k = 0; k < CApplication::kAttributeCount; ++k) {
        QVERIFY(!app()->isPlotValid(k));
        QVERIFY(app()->plotSeries().at(k).values.isEmpty());
    }
}

void TestQuantyxApplication::plotValue()
{
    // Window below a line at 0 of a ramp: Amax of trace t is 1000 t + 52.
    QVERIFY(load(ramp(30, 512), QStringLiteral("plot.gpr2")));
    app()->settings()->setIntMode(1);
    app()->settings()->setPlotAvSize(3);
    app()->writeResults(path(QStringLiteral("plot.txt")), PickLine{{4, 0}, {20, 0}});
    // a = 3, h = 2: traces 6 to 18 are smoothed, over traces t - 2 .. t.
    for (int t = 0; t < 30; ++t) {
        bool ok = true;
        const double v = app()->plotValue(0, t, ok);
        // The line covers traces 4 to 20 and h = 2 is taken off both ends, which leaves 6 to 18.
        // Outside them the value is 0 and `ok` is what tells this from a real 0.
        QCOMPARE(ok, t >= 6 && t <= 18);
        // The mean of a ramp over t - 2 to t is its middle value: for trace 6 it is that of trace
        // 5, 5052.
        QCOMPARE(v, ok ? 1000.0 * (t - 1) + 52 : 0.0);
    }
    bool ok = true;
    // Trace 10 was answered for attribute 0 above, so the refusal here is due to the index 9.
    QCOMPARE(app()->plotValue(9, 10, ok), 0.0);
    QVERIFY(!ok);
}

void TestQuantyxApplication::sectionsOutsideTheData_data()
{
    QTest::addColumn<int>("deltaT");
    QTest::addColumn<int>("avWinSize");
    QTest::addColumn<bool>("allZero");

    // A window of 1000 ns on a shorter trace leaves no place to put it, and the sections are
    // expected to be 0 throughout.
    QTest::newRow("window of the whole trace") << 1000 << 4 << true;
    QTest::newRow("negative DeltaT") << -20 << 4 << false;
    // 50 traces of smoothing on a radargram of 6 must be coped with without reading or writing
    // outside the arrays.
    QTest::newRow("smoothing wider than the traces") << 10 << 50 << false;
}

void TestQuantyxApplication::sectionsOutsideTheData()
{
    QFETCH(int, deltaT);
    QFETCH(int, avWinSize);
    QFETCH(bool, allZero);
    TestRadargram r = TestRadargram::make(6, 64, [](int t, int s) { return float(std::sin(0.3 * s + t) * 100 + t); });
    QVERIFY(load(r, QStringLiteral("sections.gpr2")));
    app()->settings()->setDeltaT(deltaT);
    app()->settings()->setAvWinSize(avWinSize);
    // A filling that the run has to replace: a cell that computeSection() passes over would keep
    // its 7 and show up in the row that expects zeros.
    for (auto &s : app()->sections)
        std::fill(s.begin(), s.end(), 7.0);
    app()->computeSection();
    QVERIFY(app()->resultsReady);
    // The flag is expected to be set although nobody pressed Cancel, so it cannot serve to tell a
    // cancelled run from a finished one.
    QVERIFY(app()->cancelFlag);
    bool anyNonZero = false;
    for (int k = 0; k < CApplication::kAttributeCount; ++k) {
        for (double v : app()->sections[size_t(k)]) {
            // Correlations of constant windows, and with DeltaT below 1 the empty spectra's Sn,
            // Fsv and Sn/Fsv, are 0 / 0.
            QVERIFY(std::isfinite(v) || k == 1 || (deltaT < 1 && (k == 3 || k == 4 || k == 8)));
            // A not-a-number is unequal to 0 and counts as non-zero, so the row that expects zeros
            // also fails on a NaN that the check above lets through.
            anyNonZero = anyNonZero || v != 0.0;
        }
    }
    QCOMPARE(!anyNonZero, allZero);
    if (deltaT < 0) {
        // One-sample windows (L = 0, half 0): the amplitude section holds each sample itself,
        // from sample 0 to the last, before smoothing touches trace 2 onwards.
        QCOMPARE(app()->sections[0][5], double(app()->rawSamples[5]));
        QCOMPARE(app()->sections[0][63], double(app()->rawSamples[63]));
        // Index 5 is sample 5 of trace 0. Its one-sample window gives the spectrum nothing to work
        // on, so the quotient must stay a NaN and not be replaced by a number.
        QVERIFY(std::isnan(app()->sections[3][5]));
    }
}

void TestQuantyxApplication::settingsAfterRun_data()
{
    QTest::addColumn<QByteArray>("before");
    QTest::addColumn<QByteArray>("after");

    // These bytes are not valid UTF-8. The comment in the settings file has to come back byte for
    // byte, which a round trip through decoded text would spoil.
    const QByteArray comment = QByteArray("Contrast=70 ; ") + "\xea\xee\xed\xf2\xf0\xe0\xf1\xf2";  // "контраст"
    // childRun() adds 10 to the DeltaT it reads, so 15 becomes 25 in its old place. The unknown
    // key Zeta stays, the line that ended in LF gets CR LF, and the keys not there before follow
    // at the end.
    QTest::newRow("read order, then new keys") << comment + "\r\nDeltaT=15\nZeta=1\r\n"
                                               << comment + "\r\nDeltaT=25\r\nZeta=1\r\nKU=5\r\nAutoScale=No\r\n";
    // With no file DeltaT starts from its default of 10 and is saved as 20. The keys childRun()
    // merely reads do not appear.
    QTest::newRow("no file: only the keys set") << QByteArray() << QByteArray("DeltaT=20\r\nKU=5\r\nAutoScale=No\r\n");
}

void TestQuantyxApplication::settingsAfterRun()
{
    QFETCH(QByteArray, before);
    QFETCH(QByteArray, after);
    QTemporaryDir folder;
    const QString cfg = folder.filePath(QStringLiteral("Quantyx.cfg"));
    if (!before.isEmpty())
        QVERIFY(writeTestFile(cfg, before));
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // main() looks for this variable first and then runs childRun() on the folder instead of the
    // test suite.
    env.insert(QStringLiteral("QUANTYX_TEST_CHILD"), folder.path());
    child.setProcessEnvironment(env);
    // The first argument is the file to load at the start; the second is there to show that it has
    // no effect.
    child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("start.gpr2"), QStringLiteral("ignored")});
    QVERIFY(child.waitForFinished(60000));
    // childRun() returns 3 when the application object did not take over the file name, so this
    // check covers the arguments as well.
    QCOMPARE(child.exitCode(), 0);
    QCOMPARE(readTestFile(cfg), after);
    const QByteArray log = readTestFile(folder.filePath(QStringLiteral("Quantyx.log")));
    QVERIFY(log.contains(" File to autoload: start.gpr2\r\n"));
}

void TestQuantyxApplication::settingsNotSavedShownAtTheEnd()
{
    // The settings are written as the program ends; a "Quantyx.cfg" that cannot be replaced (a
    // folder of that name) keeps the run's settings from being saved, and the user is told so in
    // a box, with the file and the reason.
    QTemporaryDir folder;
    const QString cfg = folder.filePath(QStringLiteral("Quantyx.cfg"));
    // A file cannot replace a folder of the same name, so the save fails even for a user with full
    // rights, where taking away write permission would not be enough.
    QVERIFY(QDir().mkdir(cfg));
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QUANTYX_TEST_CHILD"), folder.path());
    child.setProcessEnvironment(env);
    child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("start.gpr2")});
    QVERIFY(child.waitForFinished(60000));
    QCOMPARE(child.exitCode(), 0);
    // childRun() prints a line per box, so comparing the whole list also shows that no further box
    // appeared.
    const QStringList boxes = QString::fromUtf8(child.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    QCOMPARE(boxes, QStringList{QStringLiteral("%1|Предупреждение|").arg(int(QMessageBox::Warning))
                                + QStringLiteral("Не удалось сохранить настройки в файл %1: Filename refers to a "
                                                 "directory. Изменённые сейчас настройки будут потеряны при "
                                                 "завершении программы.")
                                      .arg(QDir::toNativeSeparators(QDir::cleanPath(cfg)))});
    QVERIFY(QFileInfo(cfg).isDir());
}

void TestQuantyxApplication::endDuringAnalysis_data()
{
    QTest::addColumn<QByteArray>("oldResults");
    QTest::newRow("new file") << QByteArray();
    QTest::newRow("over older results") << QByteArray("Dist\tAmax\n0\t1\n");
}

// An end requested (as the program's SIGTERM handling requests it) while the analysis along a
// pick line writes its result file, in a process of its own since the request holds for the rest
// of that process: the analysis stops, the file keeps what it held (or is not made), no
// temporary file is left beside it, and the log says so.
void TestQuantyxApplication::endDuringAnalysis()
{
    QFETCH(QByteArray, oldResults);
    QTemporaryDir folder;
    const QString out = folder.filePath(QStringLiteral("results.txt"));
    if (!oldResults.isEmpty())
        QVERIFY(writeTestFile(out, oldResults));
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QUANTYX_TEST_END_CHILD"), folder.path());
    child.setProcessEnvironment(env);
    // The child's error output goes to that of the test, so its messages can be read when a check
    // below fails.
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(QCoreApplication::applicationFilePath());
    QVERIFY(child.waitForFinished(60000));
    // Checked apart from the exit code, because the code means nothing after a crash.
    QCOMPARE(child.exitStatus(), QProcess::NormalExit);
    QCOMPARE(child.exitCode(), 0);
    // Listed in the order the sorted folder listing gives, capitals first; "results.txt" sorts
    // last, so it can be appended below.
    QStringList expected{QStringLiteral("Quantyx.cfg"), QStringLiteral("Quantyx.log"), QStringLiteral("line.gpr2")};
    if (!oldResults.isEmpty())
        expected << QStringLiteral("results.txt");
    // Hidden files are included, so a temporary file with a leading dot would be found too.
    QCOMPARE(QDir(folder.path()).entryList(QDir::Files | QDir::Hidden, QDir::Name), expected);
    if (!oldResults.isEmpty())
        QCOMPARE(readTestFile(out), oldResults);
    const QString log = QString::fromUtf8(readTestFile(folder.filePath(QStringLiteral("Quantyx.log"))));
    QVERIFY2(log.contains(QStringLiteral("Ended on request (SIGTERM): the analysis along the pick line was stopped, %1 is "
                                         "left as it was")
                              .arg(out)),
             qPrintable(log));
}

namespace {

// A wavy radargram whose values depend on `seed`, with a strong first arrival for the gain.
TestRadargram wavy(int traces, int samples, int seed)
{
    return TestRadargram::make(traces, samples, [seed](int t, int s) {
        return float(2500.0 * std::sin(0.37 * s + 0.11 * t + seed) + 300.0 * std::cos(0.05 * t * seed + s));
    });
}

// Copies, not references: the application object reuses its arrays in the next load, and the
// results of two loads have to exist side by side.
struct LoadedState
{
    std::vector<float> raw;
    std::vector<float> display;
    std::array<std::vector<double>, CApplication::kAttributeCount> sections;
};

// Runs both computations on the radargram loaded now and copies the outcome, so it also leaves the
// application object with computed results, which loadAfterAnotherLoad() uses.
LoadedState computedState()
{
    app()->applyGain();
    app()->computeSection();
    const auto &raw = app()->rawSamples;
    const auto &display = app()->displayTraces;
    return {{raw.begin(), raw.end()}, {display.begin(), display.end()}, app()->sections};
}

} // namespace

void TestQuantyxApplication::loadAfterAnotherLoad_data()
{
    QTest::addColumn<int>("previousTraces");
    QTest::addColumn<int>("previousSamples");
    QTest::addColumn<bool>("previousComputed");

    QTest::newRow("same size, computed") << 40 << 64 << true;
    QTest::newRow("same size, not computed") << 40 << 64 << false;
    // 20 * 128 and 40 * 64 are both 2560 samples: arrays of the right length may be kept although
    // the values in them belong to another shape.
    QTest::newRow("same count, other shape") << 20 << 128 << true;
    QTest::newRow("larger") << 90 << 64 << true;
    QTest::newRow("smaller") << 7 << 32 << true;
}

// The arrays a load keeps from the one before it must not show through: the result equals that
// of a load after a radargram of another size.
void TestQuantyxApplication::loadAfterAnotherLoad()
{
    QFETCH(int, previousTraces);
    QFETCH(int, previousSamples);
    QFETCH(bool, previousComputed);
    // A small radargram first, so that the reference below comes from a load that could not find
    // arrays of fitting size.
    QVERIFY(load(wavy(3, 16, 9), QStringLiteral("unrelated.gpr2")));
    QVERIFY(load(wavy(40, 64, 1), QStringLiteral("target.gpr2")));
    const LoadedState want = computedState();
    QVERIFY(app()->resultsReady);

    // Seed 5 instead of 1 gives other values even at the same size, so a leftover from this
    // radargram would differ from the reference.
    QVERIFY(load(wavy(previousTraces, previousSamples, 5), QStringLiteral("previous.gpr2")));
    if (previousComputed)
        computedState();
    QVERIFY(app()->loadRadargram(path(QStringLiteral("target.gpr2"))));
    // Checked before anything is computed: loading alone must withdraw the old results, even when
    // the size is the same.
    QVERIFY(!app()->resultsReady);
    QCOMPARE(app()->traceCount, 40);
    QCOMPARE(app()->samples, 64);
    const LoadedState got = computedState();
    QVERIFY(got.raw == want.raw);
    QVERIFY(got.display == want.display);
    for (int k = 0; k < CApplication::kAttributeCount; ++k) {
        const std::vector<double> &a = got.sections[size_t(k)];
        const std::vector<double> &b = want.sections[size_t(k)];
        QCOMPARE(a.size(), b.size());
        // Not-a-number correlations compare by their bits.
        QVERIFY2(std::memcmp(a.data(), b.data(), a.size() * sizeof(double)) == 0, qPrintable(QString::number(k)));
    }
}

// The child run of settingsAfterRun: an application object on `folder` that reads some keys,
// sets three and ends.
// Each box the program showed, up to its very end, is answered and written to the standard
// output as "icon|title|text".
static int childRun(int argc, char **argv, const QString &folder)
{
    // Declared outside the block because the boxes are read after the application object is gone.
    DialogAnswerer *answerer = nullptr;
    {
        // The block ends this object's life before the output below, since its end is what saves
        // the settings and may show a box about it.
        CApplication a(argc, argv, folder);
        if (a.autoLoadFile() != QLatin1String("start.gpr2") || !a.startupFlag)
            return 3;
        QuantyxSettings *s = a.settings();
        // Two keys are read and not set, to show that reading a key does not put it into the file.
        s->brightness();
        s->plotMode();
        s->setDeltaT(s->deltaT() + 10);
        s->setKu(5);
        s->setAutoScale(false);
        // Left to the process's end: it answers the boxes of the application object's end.
        answerer = new DialogAnswerer;
    }
    QTextStream out(stdout);
    for (const Box &box : std::as_const(answerer->boxes))
        out << int(box.icon) << '|' << box.title << '|' << box.text << '\n';
    return 0;
}

// The child of endDuringAnalysis: the analysis of 400 traces into "results.txt" of `folder`, the
// end requested when it has written 15 of them. 0 when the analysis came back with nothing
// running.
static int endDuringAnalysisChild(int argc, char **argv, const QString &folder)
{
    CApplication a(argc, argv, folder);
    const QString radargram = folder + QStringLiteral("/line.gpr2");
    if (!ramp(400, 512).write(radargram) || !a.loadRadargram(radargram))
        return 3;
    // The form exists once the analysis has let events run for the first time.
    QTimer::singleShot(0, &a, [&a] {
        for (QWidget *w : QApplication::topLevelWidgets()) {
            if (auto *form = qobject_cast<ProgressForm *>(w); form && form->isVisible()) {
                QObject::connect(form->progressBar, &QProgressBar::valueChanged, form, [&a](int v) {
                    // The line starts at trace 0, so a bar value of 14 comes with the fifteenth
                    // trace.
                    if (v == 14)
                        a.requestEnd(QStringLiteral("SIGTERM"));
                });
            }
        }
    });
    a.writeResults(folder + QStringLiteral("/results.txt"), PickLine{{0, 100}, {399, 100}});
    // Reached when writeResults() has returned: the request must hold and no analysis may still
    // count as running, or the test sees the exit code 4.
    return a.computing() || !a.endRequested() ? 4 : 0;
}

// The results under a file-size limit of this process, its signal left to the application
// object: the box names the file and gives the system's reason; the name keeps the old results
// or nothing.
void TestQuantyxApplication::resultFileAtSizeLimit_data()
{
    QTest::addColumn<QByteArray>("oldResults");
    QTest::newRow("new file") << QByteArray();
    QTest::newRow("over older results") << QByteArray("Dist\tAmax\n0\t1\n");
}

void TestQuantyxApplication::resultFileAtSizeLimit()
{
    QFETCH(QByteArray, oldResults);
    // With 512 samples the file gets 42 columns. 31 lines of at least 83 characters make over 2500
    // bytes, well past the limit of 1024 set below, so the write must fail.
    TestRadargram r = ramp(30, 512);
    r.timeRange = 100;
    QVERIFY(load(r, QStringLiteral("limited.gpr2")));
    // Hides the folder shared by the suite, so that the listing below shows just what this run
    // left.
    QTemporaryDir dir;
    const QString out = dir.filePath(QStringLiteral("results.txt"));
    if (!oldResults.isEmpty())
        QVERIFY(writeTestFile(out, oldResults));
    DialogAnswerer answerer;
    {
        // Lives in a block of its own and covers the write alone; the checks run after it is gone.
        ProcessFileSizeLimit limit(1024);
        QVERIFY(limit.isSet());
        app()->writeResults(out, PickLine{{0, 100}, {29, 200}});
    }
    QCOMPARE(answerer.boxes.size(), 1);
    QCOMPARE(answerer.boxes.at(0).icon, QMessageBox::Critical);
    QVERIFY2(answerer.boxes.at(0).text.contains(out), qPrintable(answerer.boxes.at(0).text));
    QVERIFY2(answerer.boxes.at(0).text.contains(QString::fromLocal8Bit(std::strerror(EFBIG))),
             qPrintable(answerer.boxes.at(0).text));
    // Hidden files count here too, so a partly written temporary file would be noticed.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden),
             oldResults.isEmpty() ? QStringList() : QStringList{QStringLiteral("results.txt")});
    if (!oldResults.isEmpty())
        QCOMPARE(readTestFile(out), oldResults);
}

// The application object this test built turns the file-size limit into a write error: the save
// fails with the system's reason, and the program (this process) goes on.
void TestQuantyxApplication::writePastSizeLimitFails()
{
    QTemporaryDir dir;
    const QString target = dir.filePath(QStringLiteral("saved.bin"));
    const QString error = saveBeyondSizeLimit(target, 64 * 1024, 4096);
    QVERIFY2(error.contains(sizeLimitErrorText()), qPrintable(error));
    // A failed save must leave nothing under the target name, not even the part that fitted.
    QVERIFY(!QFileInfo::exists(target));
}

int main(int argc, char **argv)
{
    // Both child cases are decided before a folder or an application object is made, since a child
    // builds its own application object on the folder it was given.
    const QByteArray child = qgetenv("QUANTYX_TEST_CHILD");
    if (!child.isEmpty())
        return childRun(argc, argv, QString::fromLocal8Bit(child));
    const QByteArray endChild = qgetenv("QUANTYX_TEST_END_CHILD");
    if (!endChild.isEmpty())
        return endDuringAnalysisChild(argc, argv, QString::fromLocal8Bit(endChild));
    // Declared before the application object and so destroyed after it: what that object writes at
    // its end still finds its folder.
    QTemporaryDir folder;
    g_programFolder = folder.path();
    // The application object gets just the program name. The other arguments are for Qt Test, and
    // the first of them would otherwise be taken for a file to load.
    int appArgc = 1;
    // The signal as a program starts with it: only the application object may change it.
    std::signal(SIGXFSZ, SIG_DFL);
    CApplication a(appArgc, argv, g_programFolder);
    // Set after the application object is built and before the tests run, so that resultFile()
    // meets a locale with a decimal comma.
    QLocale::setDefault(QLocale(QLocale::Russian, QLocale::Russia));
    TestQuantyxApplication t;
    return QTest::qExec(&t, argc, argv);
}

#include "tst_quantyxapplication.moc"
