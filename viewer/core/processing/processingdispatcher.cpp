/*
 * Applies processing steps to the samples in place and ties each to the undo ring. Steps for the
 * channels in view go through runInView, which calls a function per channel and then keeps or
 * takes back the snapshot; filtration and equalization work on one given channel, show progress
 * and settle the snapshot in finish. Settings and arguments are checked before prepareUndo, so a
 * refusal there leaves the ring alone. Samples, header values and settings come from the document,
 * which like the ring is held by reference and must outlive the dispatcher.
 */
#include "processingdispatcher.h"

#include "bandpassfilter.h"
#include "processingdocument.h"
#include "parallelfor.h"
#include "processinglib.h"
#include "settingsfile.h"
#include "signalaligner.h"
#include "tracefilters.h"
#include "undoring.h"

#include <QByteArray>
#include <QCoreApplication>

#include <algorithm>
#include <cmath>
#include <thread>
#include <vector>

namespace {

QString tr(const char *text)
{
    // A text for which no translator has an entry comes back unchanged.
    return QCoreApplication::translate("CApplication", text);
}

} // namespace

ProcessingDispatcher::ProcessingDispatcher(ProcessingDocument &document, UndoRing &ring)
    : doc(document), undo(ring)
{
}

// Defined here because unique_ptr needs the complete CProcessingLib to delete it.
ProcessingDispatcher::~ProcessingDispatcher() = default;

void ProcessingDispatcher::setProcessingLib(int type, std::unique_ptr<CProcessingLib> library)
{
    // A library set earlier for the type is destroyed by the assignment. With a type out of range,
    // the one passed in is destroyed instead.
    if (type >= 0 && type < kTypes)
        libs[type] = std::move(library);
}

CProcessingLib *ProcessingDispatcher::processingLib(int type) const
{
    // Null both for a type out of range and for one without a library, so callers need no range
    // test of their own.
    return type >= 0 && type < kTypes ? libs[type].get() : nullptr;
}

bool ProcessingDispatcher::libraryLoaded(int type) const
{
    const CProcessingLib *lib = processingLib(type);
    return lib && lib->loaded();
}

// The argument counts from 0, while shownChannel names a single shown channel as 1 or 2 and any
// other value shows both. With 1 shown, inView(0) is true and inView(1) false; a document with one
// channel shows it whatever the setting.
bool ProcessingDispatcher::inView(int channel) const
{
    if (channel >= doc.channelCount())
        return false;
    if (doc.channelCount() < 2)
        return true;
    const int shown = doc.shownChannel();
    return !((channel == 1 && shown == 1) || (channel == 0 && shown == 2));
}

bool ProcessingDispatcher::hasData() const
{
    // Both buffers are required even when the document has a single channel. The steps treat
    // missing data as nothing to do and return true.
    return doc.traceCount() > 0 && doc.sampleCount() > 0 && doc.channelData(0) && doc.channelData(1);
}

void ProcessingDispatcher::refuse(const QString &logText, const QString &userText)
{
    doc.writeErrorLog(logText);
    doc.showError(userText);
}

// Builds a fresh header for each call from the file's own, with the counts as they are now and the
// range and base of the given channel. A library gets a writable pointer to it, so whatever it
// writes there stays out of the document.
QByteArray ProcessingDispatcher::libraryHeader(int channel) const
{
    GprFileHeader h = doc.fileHeader();
    h.traceCount = doc.traceCount();
    h.samples = doc.sampleCount();
    h.timeRange = static_cast<qint32>(doc.channelTimeRange(channel));
    h.antennaBase = static_cast<qint32>(doc.channelBase(channel));
    return h.toBytes();
}

ProcessingDispatcher::Outcome ProcessingDispatcher::runInView(bool prepareUndo, const std::function<bool(int)> &step)
{
    // Wait cursor only: these steps have neither progress nor Cancel.
    doc.setWaitCursor();
    if (prepareUndo)
        undo.prepareUndo();
    Outcome outcome = Done;
    // The first step that returns false ends the loop, so a second channel is not started after
    // the first was refused.
    for (int c = 0; c < doc.channelCount() && c < 2 && outcome == Done; ++c) {
        if (!inView(c))
            continue;
        // A refusing step is taken to have left its own channel as it was. PartlyDone therefore
        // needs an earlier channel that was processed: a refusal at c = 1 gives it when channel 0
        // is in view, and Unchanged when it is hidden.
        if (!step(c))
            outcome = c == 0 || !inView(0) ? Unchanged : PartlyDone;
    }
    // cancelSnapshot returning true means the old samples are back, so even PartlyDone becomes
    // Unchanged. If it returns false, the snapshot is kept and the outcome stands. Without
    // `prepareUndo` the ring is not touched.
    if (outcome != Done && prepareUndo && undo.cancelSnapshot())
        outcome = Unchanged;
    else if (prepareUndo)
        undo.keepSnapshot();
    doc.restoreCursor();
    return outcome;
}

bool ProcessingDispatcher::doProcessing(quintptr parent, int type, bool prepareUndo)
{
    if (!hasData())
        return true;

    // Settings and header values the step cannot work with are refused before the snapshot,
    // so that a refused step leaves the samples and the undo ring as they were.
    const SettingsFile &settings = *doc.settings();
    const int window = settings.subAvWinSize();
    if (type == AverageSubtraction && window < 1) {
        refuse(QStringLiteral("Average subtraction window size %1 is below 1").arg(window),
               tr("Average subtraction window size is too small. Please correct it"));
        return false;
    }
    // The permittivity matters only if the library will really run; without one the step changes
    // nothing and needs no check.
    CProcessingLib *lib = type == ApertureSynthesis ? processingLib(type) : nullptr;
    if (lib && lib->loaded()) {
        const float eps = doc.fileHeader().epsilon;
        // Written as a negated comparison so that NaN is refused too; isfinite adds infinity.
        if (!(eps > 0.0f) || !std::isfinite(eps)) {
            refuse(QStringLiteral("Aperture synthesis refused: permittivity %1").arg(eps),
                   tr("Aperture synthesis needs a permittivity above 0. Please correct it in the radargram properties"));
            return false;
        }
    }

    // Filled in by the lambda and read for the log after runInView returns, which passes on no
    // more than the outcome.
    int refusal = 0;
    int refusedChannel = -1;
    // With both channels in view and a snapshot to go back to, the library focuses the second
    // channel on a thread of its own while the first one runs: separate buffers and header
    // copies. A refusal of either channel takes the snapshot back, as one after the other.
    bool secondDone = false;
    // Written by the second thread and read after it has been joined. It lives outside the lambda
    // because the result is needed in the next call, the one for c = 1.
    int secondRefusal = 0;
    const Outcome outcome = runInView(prepareUndo, [&](int c) {
        CProcessingLib *l = processingLib(type);
        const bool library = type != AverageSubtraction && type != AmplitudeEnvelope && l && l->loaded();
        // The thread started during the call for channel 0 has already processed this channel, so
        // only its result is taken over; running the library again would process the samples
        // twice.
        if (library && c == 1 && secondDone) {
            doc.writeDebugLog(QStringLiteral("Do processing type:%1, tall:%2, base:%3")
                                  .arg(type)
                                  .arg(doc.channelTimeRange(c))
                                  .arg(doc.channelBase(c)));
            refusal = secondRefusal;
            if (refusal != 0) {
                refusedChannel = c;
                return false;
            }
            return true;
        }
        std::thread second;
        // The second channel may be changed already when the first is refused, and only a snapshot
        // that can be taken back undoes that, hence canCancel. Without it, or with a single worker
        // thread, the channels run one after the other.
        if (library && c == 0 && inView(1) && doc.channelCount() > 1 && prepareUndo && undo.canCancel()
            && vxdsp::ParallelFor::threadCount() > 1) {
            // Every argument is taken here: the thread touches nothing of the document.
            second = std::thread([&secondRefusal, start = l->startFunction(), owner = reinterpret_cast<void *>(parent),
                                  language = doc.languageId(), data = doc.channelData(1), traces = doc.traceCount(),
                                  samples = doc.sampleCount(), records = doc.traceHeaders(),
                                  version = doc.formatVersion(), step = static_cast<float>(doc.step()),
                                  header = libraryHeader(1)]() mutable {
                secondRefusal = start(owner, language, data, traces, samples, records, version, step, header.data());
            });
            // Set while the thread may still be running; it is read in the call for c = 1, and by
            // then Join has waited for the thread.
            secondDone = true;
        }
        // Waits for the thread on every way out of the lambda, a refusal included, since
        // destroying a joinable std::thread ends the program. Declared after `second`, it is
        // destroyed before it.
        struct Join
        {
            std::thread &t;
            ~Join()
            {
                if (t.joinable())
                    t.join();
            }
        } join{second};
        doc.writeDebugLog(QStringLiteral("Do processing type:%1, tall:%2, base:%3")
                              .arg(type)
                              .arg(doc.channelTimeRange(c))
                              .arg(doc.channelBase(c)));
        float *data = doc.channelData(c);
        switch (type) {
        case AverageSubtraction:
            if (!vxdsp::subtractRunningAverage(data, data, doc.traceCount(), doc.sampleCount(), window,
                                               settings.subAvAccuracy()))
                doc.writeErrorLog(QStringLiteral("Average subtraction: no memory for a window of %1 traces")
                                      .arg(window));
            break;
        case AmplitudeEnvelope:
            vxdsp::amplitudeEnvelope(data, data, doc.traceCount(), doc.sampleCount());
            break;
        default:
            // With no loaded library the samples stay as they are and the step counts as done.
            if (CProcessingLib *l = processingLib(type); l && l->loaded()) {
                QByteArray header = libraryHeader(c);
                refusal = l->startFunction()(reinterpret_cast<void *>(parent), doc.languageId(), data,
                                             doc.traceCount(), doc.sampleCount(), doc.traceHeaders(),
                                             doc.formatVersion(), static_cast<float>(doc.step()), header.data());
                // Any result other than 0 is a refusal; it stops runInView and goes into the log.
                if (refusal != 0) {
                    refusedChannel = c;
                    return false;
                }
            }
            break;
        }
        return true;
    });
    // A step returns false only after a library call, so processingLib(type) is not null in the
    // message below. Channel index 0 is logged as channel 1.
    if (outcome == Done)
        return true;
    // The snapshot is taken back, so the samples are as before the step; without one, only a
    // channel processed before the refusal has changed.
    refuse(QStringLiteral("Processing library %1 refused channel %2 (result %3)")
               .arg(processingLib(type)->name())
               .arg(refusedChannel + 1)
               .arg(refusal),
           tr("The processing library could not process the radargram"));
    // True after a refusal means that the first channel was changed and stays changed, so the
    // caller has new samples to deal with.
    return outcome == PartlyDone;
}

void ProcessingDispatcher::processingOptions(quintptr parent, int type)
{
    CProcessingLib *lib = processingLib(type);
    if (!lib || !lib->hasOptions() || !hasData())
        return;
    // The options function gets the first channel and its header, whichever channel is shown.
    QByteArray header = libraryHeader(0);
    lib->optionsFunction()(reinterpret_cast<void *>(parent), doc.languageId(), doc.channelData(0),
                           doc.traceCount(), doc.sampleCount(), doc.traceHeaders(), doc.formatVersion(),
                           static_cast<float>(doc.step()), header.data());
}

bool ProcessingDispatcher::doSmoothing(bool prepareUndo)
{
    if (!hasData())
        return true;
    const int size = doc.settings()->smoothFilterSize();
    // The size must lie between 1 and the samples of a trace: with 512 samples, 512 is accepted,
    // and 0 and 513 are refused.
    if (size < 1 || size > doc.sampleCount()) {
        refuse(QStringLiteral("Smoothing filter size %1 does not fit %2 samples").arg(size).arg(doc.sampleCount()),
               tr("Smoothing filter size is out of range. Please correct it"));
        return false;
    }
    // This step cannot refuse, so the outcome is Done and need not be looked at.
    runInView(prepareUndo, [&](int c) {
        vxdsp::boxFilter2D(doc.channelData(c), doc.channelData(c), doc.traceCount(), doc.sampleCount(), size);
        return true;
    });
    return true;
}

vxdsp::ParallelFor::Progress ProcessingDispatcher::progressReceiver(bool cancellable)
{
    // Returning false asks the run to stop. The function holds `this`, so it must not outlive the
    // dispatcher.
    return [this, cancellable](std::int64_t done) {
        bool cancel = false;
        doc.setProgressValue(static_cast<int>(done), cancel);
        // A step that cannot restore the samples runs to its end whatever the receiver says.
        return !(cancel && cancellable);
    };
}

// Common end of the steps with progress: a cancelled one gives the samples back and returns false,
// a completed one keeps its snapshot if it made one itself.
bool ProcessingDispatcher::finish(bool cancelled, bool ownSnapshot)
{
    if (cancelled) {
        undo.cancelSnapshot();
        return false;
    }
    if (ownSnapshot)
        undo.keepSnapshot();
    return true;
}

bool ProcessingDispatcher::bandPassFiltration(double f1, double f2, int taps, int channel, bool prepareUndo)
{
    if (!hasData())
        return true;
    // The channel counts from 0 here, unlike in equalizeSignals, where it counts from 1.
    if (taps < 1 || taps > kMaxTaps || channel < 0 || channel > 1) {
        doc.writeErrorLog(QStringLiteral("Bandpass filter refused: size=%1, channel=%2").arg(taps).arg(channel));
        return false;
    }

    if (prepareUndo)
        undo.prepareUndo();
    // Asked after prepareUndo, since Cancel may be offered only if there is a snapshot to return
    // to.
    const bool cancellable = prepareUndo && undo.canCancel();

    // Designed once and used for all traces of the channel; the loop below logs each of the `taps`
    // coefficients.
    const std::vector<double> h = vxdsp::BandPassFilter::design(f1, f2, taps);
    for (int i = 0; i < taps; ++i)
        doc.writeDebugLog(QStringLiteral("Coeff[%1]=%2").arg(i).arg(QString::number(h[i], 'g', 6)));

    const int traces = doc.traceCount();
    // Widened before multiplying: 100000 traces of 32768 samples give 3276800000, more than an int
    // holds.
    const qint64 total = static_cast<qint64>(traces) * doc.sampleCount();
    doc.showProgressBar(0, traces, cancellable, tr("Filtration"), total < kFiltrationFormSamples);

    const bool cancelled = !vxdsp::BandPassFilter::filterChannel(h, doc.channelData(channel), traces,
                                                                 doc.sampleCount(), progressReceiver(cancellable));
    doc.hideProgressBar();
    return finish(cancelled, prepareUndo);
}

bool ProcessingDispatcher::equalizeSignals(int referenceTrace, int peakSample, int channel, bool interactive)
{
    if (!hasData())
        return true;
    // Channels are 1 and 2 here and become buffer index 0 and 1 below. A refusal is logged and
    // returns true, like a call without data.
    if (channel < 1 || channel > 2) {
        doc.writeErrorLog(QStringLiteral("Signal equalization refused: channel %1").arg(channel));
        return true;
    }
    const int traces = doc.traceCount();
    const int samples = doc.sampleCount();

    bool cancellable = false;
    // Without `interactive` there is no snapshot, no progress and no Cancel, so the old samples
    // are not kept here.
    if (interactive) {
        undo.prepareUndo();
        cancellable = undo.canCancel();
        const qint64 total = static_cast<qint64>(traces) * samples;
        doc.showProgressBar(0, traces, cancellable, tr("Signal equalization"), total < kEqualizationFormSamples);
    }

    // Trace numbers start at 1, and the reference is brought into range instead of refused: with
    // 100 traces, 250 becomes 100 and 0 becomes 1.
    int r = referenceTrace >= traces ? traces : referenceTrace;
    if (r < 1)
        r = 1;
    // A peak outside the trace is replaced by -1, the one value outside it that is passed on to
    // the aligner.
    if (peakSample < -1 || peakSample >= samples)
        peakSample = -1;
    float *data = doc.channelData(channel - 1);
    // Traces lie one after another, so with 512 samples trace 3 starts at 2 * 512 = 1024. The cast
    // makes the product size_t, which keeps large files from overflowing an int.
    const float *reference = data + static_cast<std::size_t>(r - 1) * samples;

    // Traces before the reference are aligned to it as it was, the reference trace to itself,
    // and the traces after it to the reference as that step left it. The reference goes
    // first, so every other trace depends only on it and they can run in any order.
    const std::vector<float> original(reference, reference + samples);
    {
        vxdsp::CSignalAligner aligner;
        aligner.alignTrace(original.data(), data + static_cast<std::size_t>(r - 1) * samples, samples, peakSample,
                           0.001f);
    }
    const int others = traces - 1;
    vxdsp::ParallelFor::Progress progress;
    if (interactive)
        progress = progressReceiver(cancellable);
    // The second argument is the number of traces that hold about 200000 samples: 390 for 512
    // samples each. The inner max avoids a division by zero, the outer one gives at least one
    // trace when a trace is longer than 200000 samples.
    const bool cancelled = !vxdsp::ParallelFor::run(
        others, std::max(1, 200000 / std::max(1, samples)),
        [&](std::int64_t begin, std::int64_t end) {
            // Each block has an aligner of its own, so blocks running at the same time share no
            // working state.
            vxdsp::CSignalAligner aligner;
            for (std::int64_t k = begin; k < end; ++k) {
                // Skips the reference, which is already done and which other blocks are reading.
                // With r = 3 and 5 traces, k = 0, 1, 2, 3 becomes t = 0, 1, 3, 4.
                const int t = static_cast<int>(k < r - 1 ? k : k + 1);
                aligner.alignTrace(t < r - 1 ? original.data() : reference,
                                   data + static_cast<std::size_t>(t) * samples, samples, peakSample, 0.001f);
            }
        },
        progress);
    if (interactive)
        doc.hideProgressBar();
    // The snapshot belongs to this call only when `interactive` made it, so otherwise none is
    // kept.
    return finish(cancelled, interactive);
}
