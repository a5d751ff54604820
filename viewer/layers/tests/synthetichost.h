/*
 * Backs the layer module's tests with a radargram whose content tells where it came from: each
 * starting sample encodes its channel, trace and index, so a test can see where a moved sample was
 * before. The code under test reads and changes the data through the LayerHost overrides, while
 * the test seeds and inspects the same public fields directly. The accessors make no range check
 * of their own, so callers must stay within the shape given to the constructor.
 */
#pragma once

#include "layerhost.h"
#include "layerstore.h"

#include <QStringList>
#include <QVector>

#include <array>
#include <cmath>

// A small radargram in memory standing in for the viewer's application object: samples per
// channel (trace-major), one label-id word and one yPos word per trace, and a record of what the
// layer module asked of it (log lines, progress, undo ring).
class SyntheticHost : public LayerHost
{
public:
    // Without samples the host serves only shape and records (no trace may be shifted then).
    SyntheticHost(int channels, int traces, int samples, bool withSamples = true)
        : channels(channels), traces(traces), samples(samples)
    {
        // Both channels are filled even for a one-channel host. Channel 1, trace 2, sample 5 holds
        // 1002005; a float keeps whole numbers exact up to 16777216, so small shapes can be
        // compared for equality.
        for (int c = 0; c < 2 && withSamples; ++c) {
            data[c].resize(qsizetype(traces) * samples);
            for (int t = 0; t < traces; ++t)
                for (int s = 0; s < samples; ++s)
                    data[c][qsizetype(t) * samples + s] = float(c * 1000000 + t * 1000 + s);
        }
        labelIds.fill(0, traces);
        word8.fill(0, traces);
    }

    int channelCount() const override { return channels; }
    int traceCount() const override { return traces; }
    int sampleCount() const override { return samples; }
    int channelTall(int channel) const override { return tall[channel]; }
    int channelShift(int channel) const override { return shift[channel]; }
    float epsilon() const override { return eps; }
    double traceStep() const override { return step; }

    double depthRange(int channel, bool withShift) const override
    {
        // With tall 100 and eps 9 this is 100 * 0.3 / (2 * 3) = 5. A shift of 20 out of 200
        // samples then leaves 5 * 0.9 = 4.5.
        double depth = tall[channel] * 0.3 / (2.0 * std::sqrt(double(eps)));
        return withShift ? depth * (1.0 - double(shift[channel]) / samples) : depth;
    }

    qint32 traceLabelId(int trace) const override { return labelIds[trace]; }
    void setTraceLabelId(int trace, qint32 id) override { labelIds[trace] = id; }
    quint16 traceLabelYPos(int trace) const override { return quint16(word8[trace] & 0xFFFF); }
    // The position takes the low 16 bits and the high half is kept: 0xABCD0000 with y 41 becomes
    // 0xABCD0029.
    void setTraceLabelYPos(int trace, quint16 y) override { word8[trace] = (word8[trace] & 0xFFFF0000u) | y; }
    int headerLabelCount() const override { return headerLabels; }
    void setHeaderLabelCount(int count) override
    {
        // The flag is raised even when the count stays the same, so it records the call and not a
        // difference.
        headerLabels = count;
        headerChanged = true;
    }

    void shiftTrace(int channel, int trace, int n) override
    {
        // Works in place on one trace; n may not exceed the sample count in either direction, or
        // the loops would leave the trace.
        float *s = data[channel].data() + qsizetype(trace) * samples;
        if (n > 0) {
            // Moving to higher indices runs from the end down, so that no sample is overwritten
            // before it has been copied.
            for (int i = samples - 1; i >= n; --i)
                s[i] = s[i - n];
            for (int i = 0; i < n; ++i)
                s[i] = 0;
        } else if (n < 0) {
            const int m = -n;
            // Moving to lower indices runs upwards for the same reason; the last m samples are
            // then zeroed.
            for (int i = 0; i < samples - m; ++i)
                s[i] = s[i + m];
            for (int i = samples - m; i < samples; ++i)
                s[i] = 0;
        }
    }
    void emptyUndoRing() override { ++undoRingEmptied; }

    void showProgressBar(int minimum, int maximum, bool cancellable, const QString &title,
                         bool waitCursorOnly) override
    {
        // The two bools are formatted as 0 or 1, which the expected strings in the tests rely on.
        progress << QStringLiteral("show %1 %2 %3 %4 %5")
                        .arg(minimum)
                        .arg(maximum)
                        .arg(cancellable)
                        .arg(title)
                        .arg(waitCursorOnly);
    }
    void hideProgressBar() override { progress << QStringLiteral("hide"); }

    void writeErrorLog(const QString &text) override { errors << text; }
    void writeDebugLog(const QString &text) override { debug << text; }
    void tellUser(const QString &text) override { told << text; }

    float sample(int channel, int trace, int s) const { return data[channel][qsizetype(trace) * samples + s]; }

    int channels;
    int traces;
    int samples;
    std::array<int, 2> tall = {50, 50};
    std::array<int, 2> shift = {0, 0};
    float eps = 9.0f;
    double step = 0.0;
    std::array<QVector<float>, 2> data;
    QVector<qint32> labelIds;
    QVector<quint32> word8;
    int headerLabels = 0;
    bool headerChanged = false;
    int undoRingEmptied = 0;
    QStringList progress;
    QStringList errors;
    QStringList debug;
    QStringList told;
};

// Points of one layer from trace 0 on.
inline void setPoints(LayerStore &store, int channel, int layer, const QVector<int> &points)
{
    // A value of -1 means no point at that trace; traces past the end of the list are not touched.
    for (int t = 0; t < points.size(); ++t)
        store.setLayerPoint(channel, t, layer, points[t]);
}
