#pragma once

#include <QtGlobal>

#include <vector>

// A synthetic ground for demo radargrams: layers whose depth dips and undulates along the
// line, buried point objects that show as diffraction hyperbolas, the antenna's constant
// direct wave and ringing, and noise. Everything is drawn from one seed, so a seed always gives
// the same radargram.
//
// Depths are in metres along a line of traces spaced `traceSpacing` metres apart; each channel
// turns them into two-way times with its own time range and wavelet.
class SurveyModel
{
public:
    struct Channel
    {
        int samples = 512;
        double timeRangeNs = 100.0;  // Tall
        double periodSamples = 12.0; // period of the wavelet's centre frequency, in samples
        double attenuation = 0.4;    // amplitude loss per metre of depth (natural log)
    };

    SurveyModel(quint64 seed, int traces, double traceSpacing, double velocity);

    // Fills `out` (channel.samples values) with the trace at `trace` as `channel` sees it.
    // Per channel, call prepare() once before the first trace.
    void prepare(int channelIndex, const Channel &channel);
    void trace(int channelIndex, int trace, float *out);

    struct Target
    {
        double position;  // metres along the line
        double depth;     // metres
        double strength;
    };
    const std::vector<Target> &targets() const { return m_targets; }
    int traces() const { return m_traces; }
    double traceSpacing() const { return m_spacing; }

private:
    struct Interface
    {
        double depth, slope, waveAmp, wavePeriod, wavePhase, reflectivity;
    };
    struct ChannelState
    {
        Channel channel;
        double samplesPerMetre = 0;  // two-way
        int halfWidth = 0;
        std::vector<float> wavelet;  // kSub rows of 2 * halfWidth + 1 values
        std::vector<float> background;
    };
    static constexpr int kSub = 8;

    double interfaceDepth(const Interface &f, double x) const;
    void addWavelet(const ChannelState &s, float *out, double at, double amplitude) const;
    quint64 next();
    double uniform();
    double normal();

    quint64 m_state;
    int m_traces;
    double m_spacing;
    double m_velocity;
    std::vector<Interface> m_interfaces;
    std::vector<Target> m_targets;
    std::vector<float> m_noise;
    ChannelState m_channels[2];
};
