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

    // The demo survey: one trace a centimetre in ground of relative permittivity 6.25, seen by a
    // high-frequency shallow channel (c = 0, antenna type 3) and, on two-channel units, a
    // low-frequency deep one (c = 1, antenna type 2).
    static constexpr int kDemoStepMm = 10;
    static constexpr double kDemoVelocity = 0.12; // m/ns
    static Channel demoChannel(int c, int samples);
    static int demoAntennaType(int c) { return c == 0 ? 3 : 2; }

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

    // Where things stand in a prepared channel's traces, in (fractional) samples: the centre of
    // the direct wave, the reflection of interface k (0 = topmost) at a trace, and the diffraction
    // of a target seen from a trace.
    int interfaceCount() const { return int(m_interfaces.size()); }
    double directSample(int channelIndex) const { return 0.04 * m_channels[channelIndex].channel.samples; }
    double interfaceSample(int channelIndex, int interface, int trace) const;
    double targetSample(int channelIndex, const Target &target, int trace) const;
    // Half the length of a channel's wavelet, in samples.
    int waveletHalfWidth(int channelIndex) const { return m_channels[channelIndex].halfWidth; }
    // The gain, in dB, that gives a reflection at a sample back the strength it would have at the
    // surface: it undoes the spreading and the attenuation of the ground.
    double compensationDb(int channelIndex, double sample) const;
    // How strongly a target shows in a channel, relative to the others.
    double targetVisibility(int channelIndex, const Target &target) const;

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
