/*
 * Implements ProcessingDocument without a viewer behind it. A test sets the public fields, runs a
 * step, and reads the samples, log lines, messages and counters the step left behind. Only
 * cancelAt acts back on a running step, through the progress callback. Some header fields differ
 * from what the accessors return, so a test can tell which source a step used.
 */
#pragma once

// A radargram in memory for the processing tests: two channel buffers, a header, settings in a
// temporary file, and a record of everything the steps asked of the program around them.

#include "processingdocument.h"
#include "settingsfile.h"

#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

class MemoryDocument : public ProcessingDocument
{
public:
    MemoryDocument(int channels, int traces, int samples, const QString &settingsPath)
        : channels(channels), traces(traces), samples(samples),
          store(std::make_unique<SettingsFile>(settingsPath))
    {
        // Both buffers are filled for a one-channel document too, because the undo ring copies
        // both. The cast comes before the multiplication, so the product is not computed in int.
        for (auto &d : data)
            d.assign(static_cast<std::size_t>(traces) * samples, 0.0f);
        header.magic = GprLayout::kMagic;
        header.version = 2;
        // With 6 traces the header says 3 while traceCount() says 6, so a step that passed on the
        // loaded header unchanged would be noticed.
        header.traceCount = traces - 3; // the file's own, older count
        header.samples = samples;
        header.epsilon = 9.0f;
        header.step = 20;
        header.timeRange = 40;
        header.antennaBase = 100;
        traceRecords.assign(static_cast<std::size_t>(traces) * 44, '\0');
    }

    void fill(float value0, float value1)
    {
        std::fill(data[0].begin(), data[0].end(), value0);
        std::fill(data[1].begin(), data[1].end(), value1);
    }

    // --- ProcessingDocument ---
    int channelCount() const override { return channels; }
    int traceCount() const override { return traces; }
    int sampleCount() const override { return samples; }
    float *channelData(int channel) override
    {
        // Null for an index other than 0 or 1 and for an empty buffer.
        return channel >= 0 && channel < 2 && !data[channel].empty() ? data[channel].data() : nullptr;
    }
    int shownChannel() const override { return shown; }
    const GprFileHeader &fileHeader() const override { return header; }
    quint32 channelTimeRange(int channel) const override { return tall[channel]; }
    quint32 channelBase(int channel) const override { return base[channel]; }
    const void *traceHeaders() const override { return traceRecords.data(); }
    int formatVersion() const override { return 2; }
    double step() const override { return 20.5; }
    int languageId() const override { return 1049; }
    const SettingsFile *settings() const override { return store.get(); }

    bool applyGainProfile() override
    {
        ++gainRebuilds;
        return true;
    }
    void writeDebugLog(const QString &text) override { debugLines << text; }
    void writeErrorLog(const QString &text) override { errorLines << text; }
    void showError(const QString &text) override { messages << text; }
    void setWaitCursor() override { ++waitCursors; }
    void restoreCursor() override { --waitCursors; }
    void showProgressBar(int minimum, int maximum, bool cancellable, const QString &title,
                         bool waitCursorOnly) override
    {
        progressShown = true;
        progressMax = maximum;
        progressCancellable = cancellable;
        progressTitle = title;
        progressWaitCursorOnly = waitCursorOnly;
        Q_UNUSED(minimum);
    }
    void setProgressValue(int value, bool &cancel) override
    {
        lastProgress = value;
        // Written on each call, so the default of -1 keeps clearing it. With cancelAt 3, the
        // values 0 to 2 let the step go on, and 3 or more asks it to stop.
        cancel = cancelAt >= 0 && value >= cancelAt;
    }
    void hideProgressBar() override { progressHidden = true; }

    int channels;
    int traces;
    int samples;
    std::vector<float> data[2];
    GprFileHeader header;
    // The channels differ, so a call made with the other channel's values shows up in the samples
    // or the log.
    quint32 tall[2] = {40, 60};
    quint32 base[2] = {100, 250};
    int shown = 0;
    std::vector<char> traceRecords;
    std::unique_ptr<SettingsFile> store;

    int cancelAt = -1; // the progress value at which the user presses Cancel
    QStringList debugLines;
    QStringList errorLines;
    QStringList messages;
    int gainRebuilds = 0;
    int waitCursors = 0;
    bool progressShown = false;
    bool progressHidden = false;
    bool progressCancellable = false;
    bool progressWaitCursorOnly = false;
    int progressMax = -1;
    int lastProgress = -1;
    QString progressTitle;
};
