#include "energyanalyzer.h"

#include "application.h"
#include "parallelfor.h"
#include "positionmajor.h"
#include "tracefilters.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr int kTaps = 128;
constexpr int kBox = 5;

// Chunks of about this many samples are handed to one thread at a time.
constexpr qint64 kChunkSamples = 1 << 16;
// Side of the square tiles in which values change between trace-major and position-major order.
constexpr int kTile = 32;

qint64 grainOf(qint64 perIndex)
{
    return qMax<qint64>(1, kChunkSamples / qMax<qint64>(1, perIndex));
}

// Sizes a buffer whose every entry is written before it is read. Growing it drops the old
// block first rather than copying what it held into the new one.
void sizeFor(SampleBuffer &buffer, size_t count)
{
    if (buffer.capacity() < count)
        SampleBuffer().swap(buffer);
    buffer.resize(count);
}

// Each trace's samples summed in order in extended precision, four traces side by side so that
// their additions overlap.
void sumTraces(const float *rows, qint64 count, int S, long double *energy)
{
    qint64 t = 0;
    for (; t + 4 <= count; t += 4) {
        const float *const r0 = rows + size_t(t) * S;
        const float *const r1 = r0 + S, *const r2 = r1 + S, *const r3 = r2 + S;
        long double e0 = 0.0L, e1 = 0.0L, e2 = 0.0L, e3 = 0.0L;
        for (int s = 0; s < S; ++s) {
            e0 += r0[s];
            e1 += r1[s];
            e2 += r2[s];
            e3 += r3[s];
        }
        energy[t] = e0;
        energy[t + 1] = e1;
        energy[t + 2] = e2;
        energy[t + 3] = e3;
    }
    for (; t < count; ++t) {
        const float *const r = rows + size_t(t) * S;
        long double e = 0.0L;
        for (int s = 0; s < S; ++s)
            e += r[s];
        energy[t] = e;
    }
}

// Ideal one-sided low-pass for the cut-off 0.2 of the sampling rate, without a window.
std::vector<float> lowPassKernel(int length)
{
    std::vector<float> h(size_t(length), 0.f);
    h[0] = 0.4f;
    for (int k = 1; k < kTaps; ++k) {
        const float kf = float(k);
        const float num = float(std::sin(kf * 6.283185307179586 * 0.20000000298023224));
        h[size_t(k)] = float(num / (kf * 3.141592653589793));
    }
    return h;
}

} // namespace

CEnergyAnalyzer::CEnergyAnalyzer()
    : QObject(nullptr)
{
}

CEnergyAnalyzer::~CEnergyAnalyzer() = default;

void CEnergyAnalyzer::clear()
{
    m_results.reset();
    m_valid = false;
}

bool CEnergyAnalyzer::progress(bool show, int value)
{
    if (!show)
        return true;
    bool cancel = false;
    emit setProgressValue(value, cancel);
    if (cancel)
        emit hideProgressBar();
    return !cancel;
}

void CEnergyAnalyzer::analyze(int channel, bool horizontalFilter, int smoothFactor, bool showProgress)
{
    CApplication *a = vxApp();
    if (!a || channel < 0 || channel > 1 || channel >= a->m_channelCount) {
        clear();
        return;
    }
    const qsizetype total = qsizetype(a->m_traceCount) * a->m_sampleCount;
    if (qsizetype(a->m_data[channel].size()) < total) {
        clear();
        return;
    }
    analyze(a->m_data[channel].data(), a->m_traceCount, a->m_sampleCount, horizontalFilter, smoothFactor,
            showProgress);
}

void CEnergyAnalyzer::analyze(const float *x, int traces, int samples, bool horizontalFilter, int smoothFactor,
                              bool showProgress)
{
    // The last results' buffer is taken over unless someone still holds them: a fresh one of this
    // size costs more to fault in than the whole analysis.
    SampleBuffer reused;
    if (m_results && m_results.use_count() == 1)
        reused.swap(m_results->energy);
    clear();
    if (!x || traces <= 0 || samples <= 0)
        return;
    const int T = traces;
    const int S = samples;
    const size_t total = size_t(T) * size_t(S);
    if (showProgress)
        emit showProgressBar(0, 5, true, tr("Energy analyzing"), T < 100);

    m_results = std::make_shared<EnergyResults>();
    SampleBuffer &energy = m_results->energy;
    // Two channel-sized buffers take turns; the smoothing and low-pass steps work on them
    // position-major, where one vector step covers many neighbouring traces. The second one is
    // kept from run to run. Both are written whole before they are read.
    SampleBuffer &work = m_work;
    energy.swap(reused);
    sizeFor(work, total);
    sizeFor(energy, total);
    m_results->classes.assign(size_t(T), 0);

    {
        // The mean trace is the part every trace shares (direct wave, ringing); each sample keeps
        // whichever of itself and itself minus the mean is smaller in magnitude.
        // Each sample position sums its traces in order.
        std::vector<double> mean(size_t(S), 0.0);
        vxdsp::sumOverTraces(x, T, S, nullptr, mean.data());
        for (double &m : mean)
            m /= T;
        // Then the envelope, and on to position-major order, a chunk of traces at a time while
        // it is in the cache.
        vxdsp::parallelFor(T, std::max<qint64>(kTile, grainOf(S) / kTile * kTile), [&](qint64 t0, qint64 t1) {
            thread_local std::vector<float> chunk;
            chunk.resize(size_t(t1 - t0) * S);
            for (qint64 t = t0; t < t1; ++t)
                vxdsp::subtractMeanWhereSmaller(x + size_t(t) * S, mean.data(), chunk.data() + size_t(t - t0) * S, S);
            vxdsp::amplitudeEnvelopeOfTraces(chunk.data(), chunk.data(), 0, int(t1 - t0), S);
            vxdsp::transposeBlock(chunk.data(), size_t(S), energy.data() + t0, size_t(T), int(t1 - t0), S);
        });
    }
    if (!progress(showProgress, 1))
        return;

    // From here on position-major: `energy` holds the envelope, `work` the smoothed field,
    // which starts at zero wherever the smoothing does not write. The passes alternate between
    // the two, an odd number of them, so the last one writes `work`.
    vxdsp::clearBoxBorder(work.data(), T, S, kBox);
    const int passes = 10 * qMax(0, smoothFactor) + 1;
    vxdsp::boxFilterPassesPositionMajor(energy.data(), work.data(), T, S, kBox, passes);
    if (!progress(showProgress, 2))
        return;

    {
        const std::vector<float> h = lowPassKernel(kTaps);
        vxdsp::lowPassAlongTraces(work.data(), energy.data(), T, S, h.data(), kTaps);
        if (!progress(showProgress, horizontalFilter ? 3 : 4))
            return;

        if (horizontalFilter) {
            vxdsp::lowPassAcrossTraces(energy.data(), T, S, h.data(), kTaps);
            if (!progress(showProgress, 4))
                return;
        }
    }

    // Deeper reflections come back weaker; the gain rises from 1 towards K + 1. Applied on the
    // way back to trace-major order, where each trace's energy is summed as it comes.
    const qint64 K = vxdsp::integerMaximum(energy.data(), qint64(total));
    std::vector<float> gain(static_cast<size_t>(S));
    for (int s = 0; s < S; ++s)
        gain[size_t(s)] = float((1.0 - std::exp(-0.002 * s)) * double(K) + 1.0);
    std::vector<long double> traceEnergy(static_cast<size_t>(T));
    const qint64 traceTiles = (T + kTile - 1) / kTile;
    vxdsp::parallelFor(traceTiles, 8, [&](qint64 b0, qint64 b1) {
        for (qint64 b = b0; b < b1; ++b) {
            const int t0 = int(b) * kTile, t1 = std::min(T, t0 + kTile);
            vxdsp::transposeBlock(energy.data() + t0, size_t(T), work.data() + size_t(t0) * S, size_t(S), S, t1 - t0,
                                  gain.data());
            sumTraces(work.data() + size_t(t0) * S, t1 - t0, S, traceEnergy.data() + t0);
        }
    });
    energy.swap(work);

    // The weak traces' sums are taken from the position-major field still in `work`, each value
    // times its gain as on the way back, where each position's traces lie side by side: the
    // positions go to all threads, four at a time on one so that their additions overlap. A
    // trace that is not weak adds zero, which leaves a sum begun at +0 as it is.
    const float *const field = work.data();
    const WeakSums sumWeak = [&](const unsigned char *isWeak, double *sum) {
        vxdsp::parallelFor((S + 3) / 4, 2, [&](qint64 q0, qint64 q1) {
            for (qint64 q = q0; q < q1; ++q) {
                const int s0 = int(q) * 4, n = std::min(4, S - s0);
                const int s1 = s0 + std::min(1, n - 1), s2 = s0 + std::min(2, n - 1), s3 = s0 + std::min(3, n - 1);
                const float *const r0 = field + size_t(s0) * T, *const r1 = field + size_t(s1) * T;
                const float *const r2 = field + size_t(s2) * T, *const r3 = field + size_t(s3) * T;
                const float g0 = gain[size_t(s0)], g1 = gain[size_t(s1)], g2 = gain[size_t(s2)], g3 = gain[size_t(s3)];
                double a0 = 0.0, a1 = 0.0, a2 = 0.0, a3 = 0.0;
                for (int t = 0; t < T; ++t) {
                    const bool take = isWeak[t] != 0;
                    a0 += take ? double(g0 * r0[t]) : 0.0;
                    a1 += take ? double(g1 * r1[t]) : 0.0;
                    a2 += take ? double(g2 * r2[t]) : 0.0;
                    a3 += take ? double(g3 * r3[t]) : 0.0;
                }
                const double acc[4] = {a0, a1, a2, a3};
                for (int i = 0; i < n; ++i)
                    sum[s0 + i] += acc[i];
            }
        });
    };
    classifyByEnergy(energy.data(), m_results->classes.data(), T, S, traceEnergy, m_results->maximum, sumWeak);

    if (showProgress)
        emit hideProgressBar();
    m_valid = true;
}

void CEnergyAnalyzer::classify(float *energy, quint8 *classes, int T, int S, qint64 &maximum)
{
    std::vector<long double> traceEnergy(static_cast<size_t>(T));
    vxdsp::parallelFor(T, grainOf(S), [&](qint64 t0, qint64 t1) {
        sumTraces(energy + size_t(t0) * S, t1 - t0, S, traceEnergy.data() + t0);
    });
    classifyByEnergy(energy, classes, T, S, traceEnergy, maximum, [&](const unsigned char *isWeak, double *sum) {
        vxdsp::sumOverTraces(energy, T, S, isWeak, sum);
    });
}

void CEnergyAnalyzer::classifyByEnergy(float *energy, quint8 *classes, int T, int S,
                                       const std::vector<long double> &traceEnergy, qint64 &maximum,
                                       const WeakSums &sumWeak)
{
    long double sum = 0.0L;
    for (int t = 0; t < T; ++t)
        sum += traceEnergy[size_t(t)];
    const long double mean = sum / T;

    std::vector<double> background(static_cast<size_t>(S), 0.0);
    std::vector<unsigned char> isWeak(size_t(T), 0);
    int strong = 0;
    for (int t = 0; t < T; ++t) {
        const long double e = traceEnergy[size_t(t)];
        if (e > 2 * mean)
            classes[t] = 3;
        else if (e > 1.6L * mean)
            classes[t] = 2;
        else if (e > 1.3L * mean)
            classes[t] = 1;
        if (e > 1.4L * mean)
            ++strong;
        else
            isWeak[size_t(t)] = 1;
    }
    // The weak traces' sum per sample position, each position adding its traces in order.
    sumWeak(isWeak.data(), background.data());
    // Every trace strong leaves nothing to average the background over: it is taken as zero.
    const int weak = T - strong;
    if (weak > 0) {
        std::vector<float> level(static_cast<size_t>(S));
        for (int s = 0; s < S; ++s)
            level[size_t(s)] = float(background[size_t(s)] / weak);
        // The largest magnitude is taken as the background leaves; NaN is passed over as
        // integerMaximum passes it over, and the chunks' largest give the same whatever the split.
        const qint64 grain = grainOf(S);
        std::vector<float> largest(size_t((T + grain - 1) / grain), 0.0f);
        vxdsp::parallelFor(T, grain, [&](qint64 t0, qint64 t1) {
            const float *const __restrict l = level.data();
            float m = 0.0f;
            for (qint64 t = t0; t < t1; ++t) {
                float *const __restrict row = energy + size_t(t) * S;
                for (int s = 0; s < S; ++s) {
                    row[s] = row[s] - l[s];
                    const float a = std::fabs(row[s]);
                    m = m < a ? a : m;
                }
            }
            largest[size_t(t0 / grain)] = m;
        });
        float m = 0.0f;
        for (float a : largest)
            m = m < a ? a : m;
        maximum = vxdsp::integerMaximum(&m, 1);
    } else {
        maximum = vxdsp::integerMaximum(energy, qint64(T) * S);
    }

    // Two passes of a five-trace mean keep isolated traces from flickering between classes.
    std::vector<quint8> copy(static_cast<size_t>(T));
    for (int pass = 0; pass < 2; ++pass) {
        std::copy(classes, classes + T, copy.begin());
        for (int c = 2; c <= T - 3; ++c)
            classes[c] = quint8((copy[size_t(c - 2)] + copy[size_t(c - 1)] + copy[size_t(c)] + copy[size_t(c + 1)]
                                 + copy[size_t(c + 2)]) / 5);
    }
}
