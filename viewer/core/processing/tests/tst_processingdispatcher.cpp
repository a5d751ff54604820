/*
 * Runs the dispatcher's steps on a radargram in memory with a real undo ring and real shared
 * libraries, and checks samples, ring indices, log lines and messages. Expected samples come from
 * calling the filter or focusing code directly on a copy, or from the simple formula of the test
 * library. Tests of refused and cancelled steps compare with a state captured just before the
 * step, often after an earlier successful step whose snapshot has to survive. The thread count of
 * ParallelFor outlives a fixture, so the tests that depend on it set it themselves.
 */
#include "aperturesynthesis.h"
#include "bandpassfilter.h"
#include "memorydocument.h"
#include "parallelfor.h"
#include "processingdispatcher.h"
#include "processinglib.h"
#include "tracefilters.h"
#include "undoring.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>

namespace {

// The fixed seed makes each run repeatable, and one generator runs on through both channels, so
// they hold different values. Rounding to whole numbers keeps x * 2 + 1 exact in float, which the
// library tests compare against.
void noise(MemoryDocument &doc, unsigned seed)
{
    std::mt19937 gen(seed);
    std::normal_distribution<float> n(0.0f, 500.0f);
    for (auto &channel : doc.data)
        for (float &v : channel)
            v = std::round(n(gen));
}

// Ricker pulses, trace t centred at centre + shift(t).
void pulses(MemoryDocument &doc, int channel, double centre, const std::vector<double> &shift)
{
    for (int t = 0; t < doc.traces; ++t)
        for (int s = 0; s < doc.samples; ++s) {
            // The peak of 10000 lies at s = centre + shift[t], where a is 0. The value crosses
            // zero at a = 0.707, about 4.5 samples to either side, so the main lobe is some 9
            // samples wide. The shift vector needs an entry for each trace.
            const double a = M_PI * 0.05 * (s - centre - shift[t]);
            doc.data[channel][t * doc.samples + s] = static_cast<float>(10000 * (1 - 2 * a * a) * std::exp(-a * a));
        }
}

// The member order matters: the document takes its settings path from dir, and the ring and the
// dispatcher are built on the document. They are destroyed in reverse, so the temporary folder
// goes last. A depth of 0 switches undo off.
struct Fixture
{
    Fixture(int channels, int traces, int samples, int depth = 5)
        : doc(channels, traces, samples, dir.filePath("VX.cfg")), ring(doc), dispatcher(doc, ring)
    {
        // The size is that of one channel, although a snapshot covers both.
        ring.allocate(depth, static_cast<qsizetype>(traces) * samples);
    }
    QTemporaryDir dir;
    MemoryDocument doc;
    UndoRing ring;
    ProcessingDispatcher dispatcher;
};

// The samples and the undo ring before a step that is to be refused.
struct Before
{
    explicit Before(const Fixture &f)
        : data0(f.doc.data[0]), data1(f.doc.data[1]), index(f.ring.undoIndex()), count(f.ring.undoCount()),
          redo(f.ring.redoIndex())
    {
    }
    std::vector<float> data0, data1;
    int index, count, redo;
};

// A refused step left the samples and the ring as they were, with one error line and one
// message, and the wait cursor back.
void verifyRefused(const Fixture &f, const Before &b)
{
    QCOMPARE(f.doc.data[0], b.data0);
    QCOMPARE(f.doc.data[1], b.data1);
    QCOMPARE(f.ring.undoIndex(), b.index);
    QCOMPARE(f.ring.undoCount(), b.count);
    QCOMPARE(f.ring.redoIndex(), b.redo);
    QVERIFY(!f.ring.canCancel());
    // These counts cover the whole life of the fixture, so this helper fits a fixture in which
    // exactly one step was refused and nothing else reported an error.
    QCOMPARE(f.doc.messages.size(), 1);
    QCOMPARE(f.doc.errorLines.size(), 1);
    QCOMPARE(f.doc.waitCursors, 0);
}

// The returned function refers to lines and does not copy it. CProcessingLib calls its log only
// while the constructor runs and does not keep it, so a list that dies before the library is
// enough.
CProcessingLib::Log logInto(QStringList &lines)
{
    return [&lines](const QString &t) { lines << t; };
}

} // namespace

// Qt Test runs each private slot as a test. A slot ending in _data fills a table, and the slot of
// the same name then runs once per row, so the two have to be renamed together.
class TestProcessingDispatcher : public QObject
{
    Q_OBJECT

private slots:
    void channelsInView_data();
    void channelsInView();
    void averageSubtractionUsesSettings();
    void refusedSettingsChangeNothing_data();
    void refusedSettingsChangeNothing();

    void absentLibrary();
    void testLibraryChangesSamples();
    void optionsDialog();
    void emptySlotStillTakesSnapshot();
    void refusingLibraryChangesNothing_data();
    void refusingLibraryChangesNothing();
    void refusalWithoutSnapshot();
    void focusgramFromModules();
    void permittivityCheckedBeforeTheCall_data();
    void permittivityCheckedBeforeTheCall();

    void bandPassCancel_data();
    void bandPassCancel();
    void bandPassLogsCoefficients();
    void bandPassLongTraces_data();
    void bandPassLongTraces();
    void bandPassRefusesBadSizes();

    void equalizationAlignsPulses();
    void equalizationCancel_data();
    void equalizationCancel();
    void sameOnOneAndAllThreads_data();
    void sameOnOneAndAllThreads();
    void cancelMidRunOnAllThreads_data();
    void cancelMidRunOnAllThreads();
};

void TestProcessingDispatcher::channelsInView_data()
{
    QTest::addColumn<int>("channels");
    QTest::addColumn<int>("shown");
    QTest::addColumn<bool>("first");
    QTest::addColumn<bool>("second");

    QTest::newRow("two channels, both") << 2 << 0 << true << true;
    QTest::newRow("two channels, first only") << 2 << 1 << true << false;
    QTest::newRow("two channels, second only") << 2 << 2 << false << true;
    QTest::newRow("two channels, combined") << 2 << 3 << true << true;
    // With a single channel the view mode must not select the missing one: mode 2 still processes
    // index 0, and the second buffer, which exists all the same, stays as it was.
    QTest::newRow("one channel, mode 2") << 1 << 2 << true << false;
    QTest::newRow("one channel, mode 1") << 1 << 1 << true << false;
}

void TestProcessingDispatcher::channelsInView()
{
    QFETCH(int, channels);
    QFETCH(int, shown);
    QFETCH(bool, first);
    QFETCH(bool, second);

    // Both types are built into the dispatcher, so no library has to be set for the channel
    // selection to show.
    for (int type : {int(ProcessingDispatcher::AmplitudeEnvelope), int(ProcessingDispatcher::AverageSubtraction)}) {
        Fixture f(channels, 8, 16);
        f.doc.shown = shown;
        noise(f.doc, 2);
        const std::vector<float> before0 = f.doc.data[0], before1 = f.doc.data[1];
        QVERIFY(f.dispatcher.doProcessing(0, type, false));
        QCOMPARE(f.doc.data[0] != before0, first);
        QCOMPARE(f.doc.data[1] != before1, second);
        QCOMPARE(f.doc.waitCursors, 0);
        // One debug line per processed channel, index 0 first.
        QStringList want;
        if (first)
            want << QStringLiteral("Do processing type:%1, tall:40, base:100").arg(type);
        if (second)
            want << QStringLiteral("Do processing type:%1, tall:60, base:250").arg(type);
        // Comparing the whole list also proves that a hidden channel was not even started, and
        // that no other debug line was written.
        QCOMPARE(f.doc.debugLines, want);
    }
}

void TestProcessingDispatcher::averageSubtractionUsesSettings()
{
    Fixture f(1, 12, 10);
    noise(f.doc, 4);
    f.doc.store->setValue("SubAvWinSize", "3");
    f.doc.store->setValue("SubAvAccuracy", "60");
    std::vector<float> expected = f.doc.data[0];
    // Source and destination are the same buffer here. The window of 3 and accuracy of 60 repeat
    // the two settings above, so a step that ignored either setting could give other samples.
    vxdsp::subtractRunningAverage(expected.data(), expected.data(), 12, 10, 3, 60);
    QVERIFY(f.dispatcher.doProcessing(0, ProcessingDispatcher::AverageSubtraction, true));
    QCOMPARE(f.doc.data[0], expected);
    QCOMPARE(f.ring.undoCount(), 1);
    // undo() is expected to report false here although it does put samples back, as the next check
    // shows.
    QVERIFY(f.ring.undo() == false);
    QVERIFY(f.doc.data[0] != expected);
}

void TestProcessingDispatcher::refusedSettingsChangeNothing_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("value");
    QTest::addColumn<bool>("smoothing");

    QTest::newRow("average window 0") << "SubAvWinSize" << "0" << false;
    QTest::newRow("average window -5") << "SubAvWinSize" << "-5" << false;
    QTest::newRow("smoothing size 0") << "SmoothFilterSize" << "0" << true;
    // The fixture's traces have 16 samples, so 17 is one more than a trace can hold.
    QTest::newRow("smoothing wider than a trace") << "SmoothFilterSize" << "17" << true;
}

void TestProcessingDispatcher::refusedSettingsChangeNothing()
{
    QFETCH(QString, key);
    QFETCH(QString, value);
    QFETCH(bool, smoothing);

    Fixture f(2, 10, 16);
    noise(f.doc, 6);
    f.doc.store->setValue(key, value);
    const std::vector<float> before = f.doc.data[0];
    const bool ran = smoothing ? f.dispatcher.doSmoothing(true)
                               : f.dispatcher.doProcessing(0, ProcessingDispatcher::AverageSubtraction, true);
    QVERIFY(!ran);
    QCOMPARE(f.doc.data[0], before);
    // Index and count still at 0 on a fresh ring show that the refusal left no snapshot behind,
    // although one was asked for.
    QCOMPARE(f.ring.undoIndex(), 0);
    QCOMPARE(f.ring.undoCount(), 0);
    QCOMPARE(f.doc.messages.size(), 1);
    QCOMPARE(f.doc.errorLines.size(), 1);
    QCOMPARE(f.doc.waitCursors, 0);

    // With a fitting value the step runs.
    f.doc.store->setValue(key, "3");
    // The same fixture is used again on purpose of continuity: the earlier refusal must not block
    // a later run, and only this run may add to the undo count.
    QVERIFY(smoothing ? f.dispatcher.doSmoothing(true)
                      : f.dispatcher.doProcessing(0, ProcessingDispatcher::AverageSubtraction, true));
    QVERIFY(f.doc.data[0] != before);
    QCOMPARE(f.ring.undoCount(), 1);
}

void TestProcessingDispatcher::absentLibrary()
{
    QStringList lines;
    CProcessingLib lib(QStringLiteral("Focusgram.dll"), logInto(lines));
    QVERIFY(!lib.loaded());
    QVERIFY(!lib.hasOptions());
    QVERIFY(!lib.startFunction());
    QCOMPARE(lines.size(), 1);
    // The reason in brackets comes from QLibrary and differs between systems, so only the text
    // around it is compared. The length check below then makes sure that the brackets are not
    // empty.
    QVERIFY2(lines[0].startsWith("Processing library Focusgram.dll has not been loaded ("), qPrintable(lines[0]));
    QVERIFY(lines[0].endsWith(')'));
    QVERIFY(lines[0].size() > QStringLiteral("Processing library Focusgram.dll has not been loaded ()").size());
}

void TestProcessingDispatcher::testLibraryChangesSamples()
{
    Fixture f(2, 6, 16);
    noise(f.doc, 8);
    QStringList lines;
    // Bound from the program folder, as the viewer does.
    auto lib = std::make_unique<CProcessingLib>(QStringLiteral("TestProcessing.so"), logInto(lines));
    // The log is printed on failure because it holds the loader's reason, for example when the
    // test library was not built next to the test program.
    QVERIFY2(lib->loaded(), qPrintable(lines.join('\n')));
    QVERIFY(!lib->hasOptions());
    QCOMPARE(lines, (QStringList{"Processing library TestProcessing.so has been loaded",
                                 "Setup function is not available in the library TestProcessing.so"}));
    f.dispatcher.setProcessingLib(ProcessingDispatcher::ApertureSynthesis, std::move(lib));
    QVERIFY(f.dispatcher.libraryLoaded(0));

    const QByteArray headerBefore = f.doc.header.toBytes();
    const std::vector<float> before0 = f.doc.data[0], before1 = f.doc.data[1];
    // The parent handle is an arbitrary number; the test library ignores that argument and does
    // not use it as a pointer.
    QVERIFY(f.dispatcher.doProcessing(0x1234, ProcessingDispatcher::ApertureSynthesis, true));

    // Each channel saw the current trace count and its own time range and base.
    const float want0[] = {6, 16, 40, 100, 1049, 20.5f, 2, 1};
    // The order is that of seen[] in the test library: traces, samples, time range, base,
    // language, step, version, and whether trace headers came. The loaded header holds 3 traces,
    // 40 ns and 100 mm, so 6, 60 and 250 prove that the copy was adjusted for this channel.
    const float want1[] = {6, 16, 60, 250, 1049, 20.5f, 2, 1};
    for (int i = 0; i < 8; ++i) {
        QCOMPARE(f.doc.data[0][i], want0[i]);
        QCOMPARE(f.doc.data[1][i], want1[i]);
    }
    // The library overwrites the first 8 values with its record after doubling, so the formula
    // holds only from index 8 on.
    for (std::size_t i = 8; i < before0.size(); ++i) {
        QCOMPARE(f.doc.data[0][i], before0[i] * 2 + 1);
        QCOMPARE(f.doc.data[1][i], before1[i] * 2 + 1);
    }
    // The library scribbled over its copy only.
    QCOMPARE(f.doc.header.toBytes(), headerBefore);
    // The result false does not mean that nothing was undone: the samples are back to those before
    // the step.
    QVERIFY(f.ring.undo() == false);
    QCOMPARE(f.doc.data[0], before0);
}

void TestProcessingDispatcher::optionsDialog()
{
    Fixture f(1, 4, 8);
    QStringList lines;
    // Any slot can hold a library with options, here the one of the amplitude envelope, a type
    // that runs without a library.
    f.dispatcher.setProcessingLib(2, std::make_unique<CProcessingLib>(QStringLiteral("TestProcessingOptions.so"),
                                                                        logInto(lines)));
    // A single line is logged because both entry points were found; a library without
    // OptionsDialog logs a second one.
    QCOMPARE(lines, QStringList{"Processing library TestProcessingOptions.so has been loaded"});
    QVERIFY(f.dispatcher.processingLib(2)->hasOptions());
    f.dispatcher.processingOptions(0, 2);
    // The options function gets the working samples themselves and not a copy, so the value it
    // writes shows up in the document.
    QCOMPARE(f.doc.data[0][0], 4242.0f);

    // Without an options function, or with an empty slot, nothing happens.
    f.doc.data[0][0] = 0;
    // A null log is allowed, since the constructor checks it before each call. Slot 0 now has a
    // library without options, and slot 1 was never set.
    f.dispatcher.setProcessingLib(0, std::make_unique<CProcessingLib>(QStringLiteral("TestProcessing.so"), nullptr));
    f.dispatcher.processingOptions(0, 0);
    f.dispatcher.processingOptions(0, 1);
    QCOMPARE(f.doc.data[0][0], 0.0f);
}

void TestProcessingDispatcher::emptySlotStillTakesSnapshot()
{
    Fixture f(2, 5, 8);
    noise(f.doc, 9);
    const std::vector<float> before = f.doc.data[0];
    QVERIFY(f.dispatcher.doProcessing(0, ProcessingDispatcher::ApertureSynthesis, true));
    QCOMPARE(f.doc.data[0], before);
    // The snapshot is stored although no library ran, so the undo list gains an entry whose
    // samples equal the current ones.
    QCOMPARE(f.ring.undoCount(), 1);

    // A library object that failed to bind sits in the slot this time, and it has to behave just
    // like an empty slot, with a second snapshot added.
    f.dispatcher.setProcessingLib(0, std::make_unique<CProcessingLib>(QStringLiteral("Absent.so"), nullptr));
    QVERIFY(f.dispatcher.doProcessing(0, ProcessingDispatcher::ApertureSynthesis, true));
    QCOMPARE(f.doc.data[0], before);
    QCOMPARE(f.ring.undoCount(), 2);
}

void TestProcessingDispatcher::refusingLibraryChangesNothing_data()
{
    QTest::addColumn<QString>("library");
    QTest::addColumn<int>("shown");
    // Counted from 1, as in the error line, unlike the channel indices 0 and 1 used in the code.
    QTest::addColumn<int>("refusedChannel");
    // The test document's channels have time ranges of 40 and 60 ns.
    QTest::newRow("first channel refused") << "TestProcessingRefusing.so" << 0 << 1;
    // This library accepts 40 ns and refuses 60 ns. The first channel has therefore already been
    // doubled when the refusal comes, and the snapshot has to bring back both channels.
    QTest::newRow("second channel refused after the first was processed") << "TestProcessingRefusingLate.so" << 0 << 2;
    QTest::newRow("second channel alone") << "TestProcessingRefusingLate.so" << 2 << 2;
}

void TestProcessingDispatcher::refusingLibraryChangesNothing()
{
    QFETCH(QString, library);
    QFETCH(int, shown);
    QFETCH(int, refusedChannel);
    Fixture f(2, 6, 16);
    noise(f.doc, 12);
    f.doc.shown = shown;
    f.dispatcher.setProcessingLib(0, std::make_unique<CProcessingLib>(library, nullptr));
    QVERIFY(f.dispatcher.libraryLoaded(0));
    // One step first, so that the ring holds something that must survive.
    QVERIFY(f.dispatcher.doProcessing(0, ProcessingDispatcher::AmplitudeEnvelope, true));
    const Before before(f);

    // The library changes the samples before it returns -1, so this passes only if the dispatcher
    // really restores them; just stopping would not be enough.
    QVERIFY(!f.dispatcher.doProcessing(0, ProcessingDispatcher::ApertureSynthesis, true));
    verifyRefused(f, before);
    QCOMPARE(f.doc.errorLines, QStringList{QStringLiteral("Processing library %1 refused channel %2 (result -1)")
                                               .arg(library).arg(refusedChannel)});
    // The undo that follows goes back over the step before, not over the refused one.
    QVERIFY(!f.ring.undo());
    // The state in before already includes the envelope step, so going back over that step must
    // change something. Either channel will do, because in view mode 2 the envelope changed only
    // the second one.
    QVERIFY(f.doc.data[0] != before.data0 || f.doc.data[1] != before.data1);
}

void TestProcessingDispatcher::refusalWithoutSnapshot()
{
    // The macro player takes one snapshot for a whole macro: a step refused after it processed
    // the first channel reports the change it made, and the refusal all the same.
    Fixture f(2, 6, 16);
    noise(f.doc, 13);
    f.dispatcher.setProcessingLib(0, std::make_unique<CProcessingLib>(QStringLiteral("TestProcessingRefusingLate.so"),
                                                                        nullptr));
    const std::vector<float> before0 = f.doc.data[0];
    QVERIFY(f.dispatcher.doProcessing(0, ProcessingDispatcher::ApertureSynthesis, false));
    // Index 10 lies past the 8 values that the library records at the start of the buffer, so it
    // shows the plain doubling plus one.
    QCOMPARE(f.doc.data[0][10], before0[10] * 2 + 1);
    QCOMPARE(f.ring.undoCount(), 0);
    QCOMPARE(f.doc.errorLines, QStringList{"Processing library TestProcessingRefusingLate.so refused channel 2 (result -1)"});
    QCOMPARE(f.doc.messages.size(), 1);

    // Refused on the first channel: nothing changed, nothing to report as done.
    f.doc.shown = 2;
    // Only the second channel is in view now and it is refused at once. No earlier channel was
    // processed in this call, so the result is false, where the call above returned true.
    QVERIFY(!f.dispatcher.doProcessing(0, ProcessingDispatcher::ApertureSynthesis, false));
    QCOMPARE(f.doc.messages.size(), 2);
}

void TestProcessingDispatcher::focusgramFromModules()
{
    Fixture f(2, 20, 64);
    noise(f.doc, 10);
    f.doc.shown = 2;
    QStringList lines;
    f.dispatcher.setProcessingLib(0, std::make_unique<CProcessingLib>(CProcessingLib::focusgramFileName(),
                                                                        logInto(lines), QStringLiteral(VX_MODULES_DIR)));
    QVERIFY2(f.dispatcher.libraryLoaded(0), qPrintable(lines.join('\n')));
    QCOMPARE(lines.last(), QStringLiteral("Setup function is not available in the library %1")
                               .arg(CProcessingLib::focusgramFileName()));

    std::vector<float> expected = f.doc.data[1];
    // The dispatcher builds the header itself for the direct call too, so both runs work from the
    // same values. It is taken before the step and is a copy that focus() may write to.
    QByteArray header = f.dispatcher.libraryHeader(1);
    QCOMPARE(focusgram::focus(expected.data(), 20, 64, reinterpret_cast<unsigned char *>(header.data())),
             focusgram::Result::Done);
    const std::vector<float> first = f.doc.data[0];
    QVERIFY(f.dispatcher.doProcessing(0, ProcessingDispatcher::ApertureSynthesis, true));
    QCOMPARE(f.doc.data[1], expected);
    // View mode 2 leaves the first channel out, so it must come through the focusing untouched.
    QCOMPARE(f.doc.data[0], first);
}

void TestProcessingDispatcher::permittivityCheckedBeforeTheCall_data()
{
    QTest::addColumn<float>("eps");
    QTest::newRow("0") << 0.0f;
    QTest::newRow("-2.5") << -2.5f;
    // NaN compares false with every number, so a bare eps <= 0 check would let it through. The
    // infinite value in the next row would pass such a check as well.
    QTest::newRow("NaN") << std::numeric_limits<float>::quiet_NaN();
    QTest::newRow("infinite") << std::numeric_limits<float>::infinity();
}

void TestProcessingDispatcher::permittivityCheckedBeforeTheCall()
{
    QFETCH(float, eps);
    Fixture f(2, 20, 64);
    noise(f.doc, 11);
    f.dispatcher.setProcessingLib(0, std::make_unique<CProcessingLib>(CProcessingLib::focusgramFileName(), nullptr,
                                                                        QStringLiteral(VX_MODULES_DIR)));
    QVERIFY(f.dispatcher.libraryLoaded(0));
    // One step first, so the ring holds something that must survive.
    QVERIFY(f.dispatcher.doProcessing(0, ProcessingDispatcher::AmplitudeEnvelope, true));

    // Set only after the envelope step, so that the ring already holds one good snapshot when the
    // refusal comes.
    f.doc.header.epsilon = eps;
    const Before before(f);
    QVERIFY(!f.dispatcher.doProcessing(0, ProcessingDispatcher::ApertureSynthesis, true));
    verifyRefused(f, before);
    // The message has to name the cause; a refusal for some other reason would pass the checks
    // above.
    QVERIFY(f.doc.messages[0].contains("permittivity"));
    for (float v : f.doc.data[0])
        QVERIFY(!std::isnan(v));
}

void TestProcessingDispatcher::bandPassCancel_data()
{
    QTest::addColumn<int>("depth");
    QTest::addColumn<bool>("prepareUndo");
    QTest::addColumn<bool>("cancellable");
    QTest::addColumn<bool>("result");
    QTest::addColumn<bool>("unchanged");

    // The user presses Cancel after the first trace each time.
    QTest::newRow("depth 5, own snapshot") << 5 << true << true << false << true;
    QTest::newRow("depth 2, own snapshot") << 2 << true << true << false << true;
    // The tightest case: the earlier envelope step has already used the single undo level when the
    // filtration stores its own snapshot, yet cancelling must leave index and count as they were.
    QTest::newRow("depth 1, own snapshot") << 1 << true << true << false << true;
    QTest::newRow("depth 0: no Cancel, runs to the end") << 0 << true << false << true << false;
    QTest::newRow("macro step: no Cancel") << 5 << false << false << true << false;
}

void TestProcessingDispatcher::bandPassCancel()
{
    QFETCH(int, depth);
    QFETCH(bool, prepareUndo);
    QFETCH(bool, cancellable);
    QFETCH(bool, result);
    QFETCH(bool, unchanged);

    Fixture f(2, 30, 64, depth);
    noise(f.doc, 12);
    f.dispatcher.doProcessing(0, ProcessingDispatcher::AmplitudeEnvelope, true); // one earlier step
    // Captured after the envelope step, because a cancelled filtration has to return to this state
    // and not to an empty ring.
    const int index = f.ring.undoIndex(), count = f.ring.undoCount(), redo = f.ring.redoIndex();
    const std::vector<float> before = f.doc.data[0];
    std::vector<float> filtered = before;
    // The whole-channel form the step uses (direct or through the spectrum, by the tap count).
    vxdsp::BandPassFilter::filterChannel(vxdsp::BandPassFilter::design(0.05, 0.3, 32), filtered.data(), 30, 64);

    // The document asks to stop from the first report on, also in the rows without Cancel, because
    // it looks only at cancelAt. In those rows the step must ignore the request and filter all 30
    // traces.
    f.doc.cancelAt = 0;
    QCOMPARE(f.dispatcher.bandPassFiltration(0.05, 0.3, 32, 0, prepareUndo), result);
    QVERIFY(f.doc.progressShown && f.doc.progressHidden);
    QCOMPARE(f.doc.progressCancellable, cancellable);
    QCOMPARE(f.doc.progressTitle, QStringLiteral("Filtration"));
    QCOMPARE(f.doc.progressMax, 30);
    // 30 traces of 64 samples make 1,920 samples, far below the 25,600,000 from which the progress
    // form is used.
    QVERIFY(f.doc.progressWaitCursorOnly);
    QCOMPARE(f.doc.data[0], unchanged ? before : filtered);
    QVERIFY(f.ring.undoCount() >= 0);
    if (unchanged) {
        QCOMPARE(f.ring.undoIndex(), index);
        QCOMPARE(f.ring.undoCount(), count);
        QCOMPARE(f.ring.redoIndex(), redo);
        // The half-filtered samples must not come back through redo either.
        QVERIFY(!f.ring.canRedo());
    }
}

void TestProcessingDispatcher::bandPassLogsCoefficients()
{
    Fixture f(1, 3, 40);
    QVERIFY(f.dispatcher.bandPassFiltration(0.1, 0.2, 64, 0, true));
    const std::vector<double> h = vxdsp::BandPassFilter::design(0.1, 0.2, 64);
    // Other debug lines may stand between the coefficients, so only lines that begin with Coeff[
    // are kept, in the order they were logged.
    QStringList coeff = f.doc.debugLines.filter(QRegularExpression("^Coeff\\["));
    QCOMPARE(coeff.size(), 64);
    for (int i = 0; i < 64; ++i)
        QCOMPARE(coeff[i], QStringLiteral("Coeff[%1]=%2").arg(i).arg(QString::number(h[i], 'g', 6)));
    // A fixed value beside the comparison with design(): index 32 is the middle of 64 taps, and an
    // ideal band-pass has 2 * (f2 - f1) = 2 * 0.1 = 0.2 there.
    QCOMPARE(coeff[32], QStringLiteral("Coeff[32]=0.2"));
}

void TestProcessingDispatcher::bandPassLongTraces_data()
{
    QTest::addColumn<int>("samples");
    // The lengths lie just past 20,000, at the largest signed 16-bit value, and well beyond both.
    QTest::newRow("20,001 samples") << 20001;
    QTest::newRow("32,767 samples") << 32767;
    QTest::newRow("50,000 samples") << 50000;
}

void TestProcessingDispatcher::bandPassLongTraces()
{
    QFETCH(int, samples);
    Fixture f(1, 3, samples, 1);
    for (int t = 0; t < 3; ++t) // an impulse at the end of each trace
        f.doc.data[0][static_cast<std::size_t>(t) * samples + samples - 40] = 1000.0f;
    // The band from 0 to 0.5 covers every frequency, so the middle coefficient is about 1 and the
    // others about 0: the impulse has to come out as it went in. The 65 taps reach 32 samples to
    // each side, and the impulse stands 40 from the end, so the trace end plays no part.
    QVERIFY(f.dispatcher.bandPassFiltration(0.0, 0.5, 65, 0, true));
    // An odd length is centred: the impulse stays where it was, beyond any fixed 20,000.
    for (int t = 0; t < 3; ++t) {
        const float *trace = f.doc.data[0].data() + static_cast<std::size_t>(t) * samples;
        QVERIFY(std::fabs(trace[samples - 40] - 1000.0f) < 1.0f);
        // The neighbouring sample has to stay near 0; a response shifted or smeared by one sample
        // would show here.
        QVERIFY(std::fabs(trace[samples - 41]) < 1.0f);
    }
}

void TestProcessingDispatcher::bandPassRefusesBadSizes()
{
    Fixture f(1, 3, 40);
    noise(f.doc, 13);
    const std::vector<float> before = f.doc.data[0];
    QVERIFY(!f.dispatcher.bandPassFiltration(0.1, 0.2, 0, 0, true));
    // One more than kMaxTaps, which is 128. The call below it uses channel index 2, where only 0
    // and 1 exist.
    QVERIFY(!f.dispatcher.bandPassFiltration(0.1, 0.2, 129, 0, true));
    QVERIFY(!f.dispatcher.bandPassFiltration(0.1, 0.2, 32, 2, true));
    QCOMPARE(f.doc.data[0], before);
    // All three calls asked for a snapshot, so a count of 0 shows that none of them left one
    // behind.
    QCOMPARE(f.ring.undoCount(), 0);
    QCOMPARE(f.doc.errorLines.size(), 3);
    // More taps than samples is fine.
    QVERIFY(f.dispatcher.bandPassFiltration(0.1, 0.2, 128, 0, true));
}

void TestProcessingDispatcher::equalizationAlignsPulses()
{
    const int traces = 30, samples = 256;
    Fixture f(2, traces, samples);
    std::vector<double> shift(traces);
    for (int t = 0; t < traces; ++t)
        shift[t] = (t % 7) * 1.37 - 4.0;
    // The other shifts run from -4.0 to 4.22, so the pulses peak between 116 and 124.22 while the
    // reference peaks at 120. Many shifts are fractions of a sample.
    shift[19] = 0.0; // the reference, trace 20
    pulses(f.doc, 1, 120.0, shift);
    f.doc.shown = 2;
    // Trace and channel both count from 1 here: trace 20 is index 19, and channel 2 is data[1].
    QVERIFY(f.dispatcher.equalizeSignals(20, -1, 2, true));
    QCOMPARE(f.doc.progressTitle, QStringLiteral("Signal equalization"));
    QVERIFY(f.doc.progressWaitCursorOnly); // 7,680 samples
    QCOMPARE(f.ring.undoCount(), 1);

    const float *ref = f.doc.data[1].data() + 19 * samples;
    for (int t = 0; t < traces; ++t) {
        const float *trace = f.doc.data[1].data() + static_cast<std::size_t>(t) * samples;
        // Samples 100 to 139 enclose the pulse at 120. Its steepest flank changes by about 3,000 a
        // sample, so a limit of 300 allows an error of roughly a tenth of a sample, and moving
        // traces by whole samples would not pass. Left alone, a pulse shifted by -4 has about
        // 1,418 at sample 120, where the reference has 10,000.
        for (int s = 100; s < 140; ++s)
            QVERIFY2(std::fabs(trace[s] - ref[s]) < 300.0f,
                     qPrintable(QStringLiteral("trace %1 sample %2: %3 vs %4").arg(t).arg(s).arg(trace[s]).arg(ref[s])));
    }
    // A reference beyond the last trace means the last trace; blank traces do not hang.
    Fixture g(1, 5, 128);
    QVERIFY(g.dispatcher.equalizeSignals(99, -1, 1, false));
    QCOMPARE(g.doc.data[0], std::vector<float>(5 * 128, 0.0f));
    QVERIFY(!g.doc.progressShown);
}

void TestProcessingDispatcher::equalizationCancel_data()
{
    QTest::addColumn<int>("depth");
    QTest::addColumn<bool>("cancellable");

    QTest::newRow("depth 5") << 5 << true;
    QTest::newRow("depth 1") << 1 << true;
    // Without an undo level there is no snapshot to go back to, so the step may not offer Cancel
    // and has to finish.
    QTest::newRow("depth 0: no Cancel") << 0 << false;
}

void TestProcessingDispatcher::equalizationCancel()
{
    QFETCH(int, depth);
    QFETCH(bool, cancellable);
    const int traces = 12, samples = 128;
    Fixture f(1, traces, samples, depth);
    std::vector<double> shift(traces);
    for (int t = 0; t < traces; ++t)
        shift[t] = t * 0.7 - 3;
    pulses(f.doc, 0, 60.0, shift);
    const std::vector<float> before = f.doc.data[0];
    // Stops the step part of the way through its 12 traces, when some may already have been moved.
    f.doc.cancelAt = 3;
    const bool result = f.dispatcher.equalizeSignals(1, -1, 1, true);
    QCOMPARE(f.doc.progressCancellable, cancellable);
    QCOMPARE(result, !cancellable);
    if (cancellable) {
        QCOMPARE(f.doc.data[0], before);
        QCOMPARE(f.ring.undoCount(), 0);
        QCOMPARE(f.ring.undoIndex(), 0);
        QVERIFY(!f.ring.canRedo());
    } else {
        // The reports went on to 11, well past the 3 at which the document began asking to stop,
        // so the request was ignored.
        QCOMPARE(f.doc.lastProgress, traces - 1); // every trace was aligned
        QVERIFY(f.doc.data[0] != before);
    }
}

void TestProcessingDispatcher::sameOnOneAndAllThreads_data()
{
    QTest::addColumn<QString>("step");
    QTest::addColumn<int>("traces");
    // One trace cannot be shared out, 7 make a small uneven split, and 50,001 make a long run that
    // does not divide evenly by two.
    for (const char *step : {"band-pass 32", "band-pass 128", "equalization", "envelope", "average subtraction"})
        for (int traces : {1, 7, 50001})
            QTest::addRow("%s, %d traces", step, traces) << QString::fromLatin1(step) << traces;
    // Both channels focused at once by the library, against one after the other.
    for (int traces : {1, 7, 301})
        QTest::addRow("aperture synthesis, %d traces", traces) << QStringLiteral("aperture synthesis") << traces;
}

void TestProcessingDispatcher::sameOnOneAndAllThreads()
{
    QFETCH(QString, step);
    QFETCH(int, traces);
    const int samples = 96;
    std::vector<float> result[2][2];
    for (int run = 0; run < 2; ++run) {
        // The first run uses a single thread and the second the default number, which 0 selects.
        vxdsp::ParallelFor::setThreadCount(run == 0 ? 1 : 0);
        // Depth 0 stores no snapshots, which spares copies of the long radargrams and makes every
        // step run to its end.
        Fixture f(2, traces, samples, 0);
        std::vector<double> shift(static_cast<std::size_t>(traces));
        for (int t = 0; t < traces; ++t)
            shift[t] = (t % 13) * 0.37 - 2;
        pulses(f.doc, 0, 40.0, shift);
        pulses(f.doc, 1, 50.0, shift);
        for (std::size_t i = 0; i < f.doc.data[1].size(); i += 7)
            f.doc.data[1][i] += static_cast<float>(i % 101);
        const std::vector<float> before = f.doc.data[0];
        if (step.startsWith(QLatin1String("band-pass"))) {
            // Cuts off the 10 characters of "band-pass " and leaves the tap count, 32 or 128.
            QVERIFY(f.dispatcher.bandPassFiltration(0.03, 0.2, step.mid(10).toInt(), 0, false));
        } else if (step == QLatin1String("equalization")) {
            // Keeps the reference within the radargram: trace 4 normally, trace 1 when there is
            // only one.
            QVERIFY(f.dispatcher.equalizeSignals(std::min(4, traces), -1, 1, true));
        } else if (step == QLatin1String("envelope")) {
            QVERIFY(f.dispatcher.doProcessing(0, ProcessingDispatcher::AmplitudeEnvelope, false));
        } else if (step == QLatin1String("average subtraction")) {
            QVERIFY(f.dispatcher.doProcessing(0, ProcessingDispatcher::AverageSubtraction, false));
        } else {
            QStringList log;
            f.dispatcher.setProcessingLib(ProcessingDispatcher::ApertureSynthesis,
                                          std::make_unique<CProcessingLib>(CProcessingLib::focusgramFileName(),
                                                                           logInto(log),
                                                                           QStringLiteral(VX_MODULES_DIR)));
            QVERIFY(f.dispatcher.libraryLoaded(ProcessingDispatcher::ApertureSynthesis));
            QVERIFY(f.dispatcher.doProcessing(0, ProcessingDispatcher::ApertureSynthesis, false));
        }
        // Two runs that both did nothing would compare equal, so the samples must also have
        // changed. Single traces and equalization are left out of this check.
        if (traces > 1 && step != QLatin1String("equalization"))
            QVERIFY(f.doc.data[0] != before);
        result[run][0] = f.doc.data[0];
        result[run][1] = f.doc.data[1];
    }
    // The setting does not belong to the fixture, so it is put back for the tests that follow.
    vxdsp::ParallelFor::setThreadCount(0);
    for (int c = 0; c < 2; ++c) {
        QCOMPARE(result[0][c].size(), result[1][c].size());
        // Compares bit by bit, without any rounding tolerance, so even 0.0 and -0.0 count as
        // different. A result that depended on how the traces were divided among threads could
        // fail here.
        QVERIFY(std::memcmp(result[0][c].data(), result[1][c].data(), result[0][c].size() * sizeof(float)) == 0);
    }
}

void TestProcessingDispatcher::cancelMidRunOnAllThreads_data()
{
    QTest::addColumn<QString>("step");
    QTest::addColumn<int>("traces");
    for (const char *step : {"band-pass 32", "band-pass 128", "equalization"})
        for (int traces : {7, 50001})
            QTest::addRow("%s, %d traces", step, traces) << QString::fromLatin1(step) << traces;
}

void TestProcessingDispatcher::cancelMidRunOnAllThreads()
{
    // Cancel half-way: every thread stops, and the step puts the samples back from its snapshot.
    QFETCH(QString, step);
    QFETCH(int, traces);
    vxdsp::ParallelFor::setThreadCount(0);
    Fixture f(2, traces, 96, 3);
    noise(f.doc, 11u);
    const std::vector<float> before0 = f.doc.data[0];
    const std::vector<float> before1 = f.doc.data[1];
    // With 7 traces the request comes at 3, with 50,001 at 25,000, so other threads may still be
    // at work on their traces when it arrives.
    f.doc.cancelAt = traces / 2;
    const bool done = step.startsWith(QLatin1String("band-pass"))
        ? f.dispatcher.bandPassFiltration(0.03, 0.2, step.mid(10).toInt(), 0, true)
        : f.dispatcher.equalizeSignals(1, -1, 1, true);
    QVERIFY(!done);
    QVERIFY(f.doc.progressHidden);
    QVERIFY(f.doc.data[0] == before0);
    // The step works on the first channel only, but restoring a snapshot writes both, so the
    // second is checked as well.
    QVERIFY(f.doc.data[1] == before1);
    QCOMPARE(f.ring.undoCount(), 0);
    QVERIFY(!f.ring.canRedo());
}

// The main function creates a QCoreApplication without a GUI. The application object is needed
// because libraries named without a folder are looked up in applicationDirPath().
QTEST_GUILESS_MAIN(TestProcessingDispatcher)
#include "tst_processingdispatcher.moc"
