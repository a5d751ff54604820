#pragma once

#include "radargramdocument.h"

#include <QObject>

#include <functional>
#include <memory>
#include <vector>

// Per-sample energy, per-trace class (0..3) and the integer maximum of one analysed channel.
// Strong channels reach energies far beyond 32 bits (amplitudes of 3e5 give about 6.6e9), so
// the maximum is a 64-bit integer.
struct EnergyResults
{
    SampleBuffer energy; // traces x samples, trace-major
    std::vector<quint8> classes;
    qint64 maximum = 0;
};

// Marks where a channel reflects unusually much energy: the channel's envelope, with the mean
// trace removed, smoothed, low-passed, compensated for depth and freed of the background of the
// weak traces, and a class per trace from its energy against the mean trace energy. Runs on the
// GUI thread; progress goes out through the three signals, which the caller may answer with a
// cancel.
class CEnergyAnalyzer : public QObject
{
    Q_OBJECT

public:
    CEnergyAnalyzer();
    ~CEnergyAnalyzer() override;

    // Analyses the working samples of channel index 0 or 1 of the loaded radargram; any other
    // index is refused and leaves the analyzer invalid.
    void analyze(int channel, bool horizontalFilter, int smoothFactor, bool showProgress);
    // The same on a channel given directly (traces x samples, trace-major).
    void analyze(const float *samples, int traces, int sampleCount, bool horizontalFilter, int smoothFactor,
                 bool showProgress);
    void clear();

    bool isValid() const { return m_valid; }
    // Null while no complete analysis is held. The view keeps a reference to show them.
    std::shared_ptr<const EnergyResults> results() const { return m_valid ? m_results : nullptr; }
    const float *energy() const { return m_results ? m_results->energy.data() : nullptr; }
    const quint8 *classes() const { return m_results ? m_results->classes.data() : nullptr; }
    qint64 maximum() const { return m_results ? m_results->maximum : 0; }

    // The last steps on a depth-compensated energy field: trace classes, background subtraction
    // and the maximum, then the smoothing of the classes. When no trace is weak enough to
    // describe the background the background is taken as zero.
    static void classify(float *energy, quint8 *classes, int traces, int samples, qint64 &maximum);

signals:
    void showProgressBar(int minimum, int maximum, bool cancellable, const QString &title, bool waitCursorOnly);
    void hideProgressBar();
    void setProgressValue(int value, bool &cancel);

private:
    bool progress(bool show, int value);
    // classify() with the traces' energies (each trace's samples summed in order) at hand;
    // sumWeak(isWeak, sum) adds, at every sample position, the energies of the traces marked
    // weak to sum, each position taking its traces in order.
    using WeakSums = std::function<void(const unsigned char *isWeak, double *sum)>;
    static void classifyByEnergy(float *energy, quint8 *classes, int traces, int samples,
                                 const std::vector<long double> &traceEnergy, qint64 &maximum,
                                 const WeakSums &sumWeak);

    std::shared_ptr<EnergyResults> m_results;
    // The second channel-sized buffer of the analysis, kept for the next run.
    SampleBuffer m_work;
    bool m_valid = false;
};
