#pragma once

#include "parallelfor.h"

#include <QtGlobal>

#include <array>
#include <functional>
#include <memory>

class CProcessingLib;
class ProcessingDocument;
class QByteArray;
class UndoRing;

// The viewer's processing steps on the loaded radargram: the whole-radargram steps of the
// processing menu (average subtraction, amplitude envelope, and the aperture synthesis of a
// processing library), smoothing, band-pass filtration and signal equalization.
//
// Every step stores its undo snapshot first when asked to. A step offers Cancel only when it
// can put the samples back, that is when it stored a snapshot of its own: with undo switched
// off, and for the macro player (which stores one snapshot for the whole macro), the step runs
// to its end. A cancelled step restores its snapshot and reports false.
class ProcessingDispatcher
{
public:
    enum Type { ApertureSynthesis = 0, AverageSubtraction = 1, AmplitudeEnvelope = 2 };
    static constexpr int kTypes = 3;

    // Radargrams of fewer samples than these get only a wait cursor instead of a progress form.
    static constexpr qint64 kFiltrationFormSamples = 25600000;
    static constexpr qint64 kEqualizationFormSamples = 102400;
    static constexpr int kMaxTaps = 128;

    ProcessingDispatcher(ProcessingDocument &document, UndoRing &ring);
    ~ProcessingDispatcher();

    // Processing libraries by processing type; an empty slot counts as not loaded.
    void setProcessingLib(int type, std::unique_ptr<CProcessingLib> library);
    CProcessingLib *processingLib(int type) const;
    bool libraryLoaded(int type) const;

    // Runs processing type 0, 1 or 2 on every channel in view. Returns false when the step was
    // refused before anything changed (settings or header values it cannot work with: an error
    // was logged and shown), true otherwise. A library that returns non-zero refuses the step
    // too: its snapshot is taken back (the samples and the undo ring are as before), an error is
    // logged and shown, and false is returned; only without a snapshot of its own, when a
    // channel before the refused one was processed, does it return true.
    bool doProcessing(quintptr parent, int type, bool prepareUndo);
    // Opens the options dialog of the library of that type, when it has one.
    void processingOptions(quintptr parent, int type);
    // Box mean of the size "SmoothFilterSize" on every channel in view. False when refused.
    bool doSmoothing(bool prepareUndo);
    // f1, f2 in cycles per sample; channel index 0 or 1. False when cancelled or refused.
    bool bandPassFiltration(double f1, double f2, int taps, int channel, bool prepareUndo);
    // referenceTrace counted from 1; peakSample the sample near which peaks are sought or -1;
    // channel 1 or 2. False when cancelled.
    bool equalizeSignals(int referenceTrace, int peakSample, int channel, bool interactive);

    // The header copy handed to a library for one channel: the loaded header with the current
    // trace and sample counts and that channel's time range and antenna base.
    QByteArray libraryHeader(int channel) const;

private:
    enum Outcome { Done, Unchanged, PartlyDone };

    bool inView(int channel) const;
    // Snapshot when asked, then step(channel) for every channel in view, under a wait cursor,
    // until a step returns false. Then the snapshot is taken back (Unchanged: the samples are
    // as before), or, without one, PartlyDone says that a channel before the failed one was
    // changed.
    Outcome runInView(bool prepareUndo, const std::function<bool(int)> &step);
    // Hands the finished-trace count of a step to the progress form; asks to stop when the
    // user cancelled a step that can restore its snapshot.
    vxdsp::ParallelFor::Progress progressReceiver(bool cancellable);
    // The end of a step with progress: a cancelled one restores its snapshot and reports false.
    bool finish(bool cancelled, bool ownSnapshot);
    bool hasData() const;
    void refuse(const QString &logText, const QString &userText);

    ProcessingDocument &doc;
    UndoRing &undo;
    std::array<std::unique_ptr<CProcessingLib>, kTypes> libs;
};
