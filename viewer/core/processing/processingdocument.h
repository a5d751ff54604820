#pragma once

#include "gprrecords.h"

#include <QString>
#include <QtGlobal>

class SettingsFile;

// What the undo ring and the processing steps need of the radargram they act on and of the
// program around it. The viewer's application object implements it; tests implement it with a
// radargram in memory.
//
// Channel buffers are trace-major 32-bit floats, traceCount() x sampleCount() values each.
// While a radargram is loaded both channel buffers exist, also for a one-channel file, because
// the undo ring copies both.
class ProcessingDocument
{
public:
    virtual ~ProcessingDocument() = default;

    // --- the radargram ---
    virtual int channelCount() const = 0;
    virtual int traceCount() const = 0;
    virtual int sampleCount() const = 0;
    // Working samples of channel index 0 or 1; null when no radargram is loaded.
    virtual float *channelData(int channel) = 0;
    // View mode: 0 both channels, 1 the first only, 2 the second only, 3 combined.
    virtual int shownChannel() const = 0;
    // The loaded file header.
    virtual const GprFileHeader &fileHeader() const = 0;
    // Time range in ns and antenna base in mm of channel index 0 or 1.
    virtual quint32 channelTimeRange(int channel) const = 0;
    virtual quint32 channelBase(int channel) const = 0;
    // The per-trace records (44 bytes each) handed to processing libraries.
    virtual const void *traceHeaders() const = 0;
    virtual int formatVersion() const = 0;
    // Distance between traces in mm.
    virtual double step() const = 0;
    // Windows language id of the configured language (1049, 2052 or 1033).
    virtual int languageId() const = 0;
    virtual const SettingsFile *settings() const = 0;

    // --- the program around it ---
    // Rebuilds the gained copy that the views show from the working samples; false when there
    // was nothing to rebuild.
    virtual bool applyGainProfile() = 0;
    virtual void writeDebugLog(const QString &text) = 0;
    virtual void writeErrorLog(const QString &text) = 0;
    // A modal "Error" message to the user.
    virtual void showError(const QString &text) = 0;
    virtual void setWaitCursor() = 0;
    virtual void restoreCursor() = 0;
    virtual void showProgressBar(int minimum, int maximum, bool cancellable, const QString &title,
                                 bool waitCursorOnly) = 0;
    // The receiver sets cancel to ask the running step to stop.
    virtual void setProgressValue(int value, bool &cancel) = 0;
    virtual void hideProgressBar() = 0;
};
