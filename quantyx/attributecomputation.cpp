// The two attribute computations of the application object: the sections over every sample of
// every trace, and the analysis along a pick line with its result file.
#include "quantyxapplication.h"

#include "attributekernels.h"
#include "progressform.h"
#include "quantyxsettings.h"
#include "replacingfile.h"


#include <algorithm>
#include <cmath>

namespace K = AttributeKernels;

namespace {

// General notation with six significant digits and a decimal point whatever the locale.
QByteArray number(double v)
{
    // So 0.000123456789 is written as 0.000123457 and 1234567 as 1.23457e+06; a value that is not
    // a number comes out as nan.
    return QByteArray::number(v, 'g', 6);
}

} // namespace

// Neither the trace index nor the window is checked here, so the caller keeps trace within 0 ..
// traceCount - 1 and start and end within the trace. With no samples the interval falls back to 0
// instead of dividing by zero.
float CApplication::windowAmplitude(int trace, int start, int end, double &timeOfMax, double &energy) const
{
    const double dt = samples > 0 ? double(timeRange) / samples : 0.0;
    return K::windowAmplitude(rawSamples.data() + size_t(trace) * size_t(samples), start, end, dt, timeOfMax, energy);
}

// Compares the trace with the one stored right after it, so trace may be at most traceCount - 2.
double CApplication::traceCorrelation(int trace, int first, int last) const
{
    const float *a = rawSamples.data() + size_t(trace) * size_t(samples);
    return K::traceCorrelation(a, a + samples, first, last);
}

void CApplication::averageAlongTraces(std::vector<double> &section)
{
    K::averageAlongTraces(section.data(), traceCount, samples, m_settings->avWinSize());
}

void CApplication::sectionRange(const double *values, qsizetype count, double &minimum, double &maximum)
{
    // A negative count is taken as 0; cast straight to size_t it would become a huge length.
    K::sectionRange(values, size_t(qMax<qsizetype>(count, 0)), minimum, maximum);
}

// Works in three stages: the window measures of each trace, the mean along the traces, then the
// value ranges, which come last because they describe the smoothed sections. cancelFlag is false
// while the stages run, and a false return of stepProgress ends whichever stage is running.
void CApplication::computeSection()
{
    if (!isLoaded())
        return;
    const size_t S = size_t(samples);
    const size_t count = size_t(traceCount) * S;
    // The loader leaves the sections unwritten; the window never reaches the first and last
    // samples of a trace, which stay 0.
    for (std::vector<double> &s : sections) {
        // Clears the values of an earlier run; resize sets only the elements it adds to 0.
        std::fill(s.begin(), s.begin() + qsizetype(std::min(s.size(), count)), 0.0);
        if (s.size() < count)
            s.resize(count);
    }
    cancelFlag = false;

    const K::WindowGeometry g = K::windowGeometry(m_settings->deltaT(), samples, timeRange);
    const int L = g.length;
    const int half = L / 2;
    const double dt = g.sampleInterval;
    const int m = g.fftSize / 2;
    K::SpectrumTransform spectrum(g.fftSize);
    std::vector<double> lines(size_t(g.fftSize));

    // The window stage counts traceCount steps, the other two a tenth of that each. For 100 traces
    // the total is 120: the averaging reports from 101 to about 110, the ranges from 111 to about
    // 120.
    const int total = int(1.2 * traceCount);
    std::unique_ptr<ProgressForm> progress = startProgress(total);
    bool stopped = false;
    for (int i = 0; i < traceCount && !stopped; ++i) {
        const float *trace = rawSamples.data() + size_t(i) * S;
        // The amplitude and the correlation read up to and including p + L, so p stops at samples
        // - L - 1. Results go to the window's middle: with 512 samples and L 51, p runs 0 .. 460
        // and fills samples 25 .. 485.
        for (int p = 0; p < samples - L; ++p) {
            const size_t q = size_t(i) * S + size_t(p + half);
            double tmax = 0.0;
            double energy = 0.0;
            sections[0][q] = K::windowAmplitude(trace, p, p + L, dt, tmax, energy);
            sections[2][q] = energy;
            // The last trace has no neighbour; reading trace + S there would run past the samples.
            sections[1][q] = i == traceCount - 1 ? 0.0 : K::traceCorrelation(trace, trace + S, p, p + L);
            spectrum.transform(trace + p, L, lines.data());
            const K::SpectralAttributes a = K::spectralAttributes(lines.data(), m, g.frequencyStep);
            sections[3][q] = a.sn;
            sections[4][q] = a.fsv;
            sections[5][q] = a.qFactor;
            sections[6][q] = a.smax;
            sections[7][q] = a.fmax;
            // At fsv 0 the quotient keeps the 0 of the fill. A not-a-number fsv passes this test,
            // so a dead window stays marked here too.
            if (a.fsv != 0.0)
                sections[8][q] = a.snPerFsv;
        }
        stopped = !stepProgress(progress.get(), i);
    }
    for (int j = 0; j < kAttributeCount && !stopped; ++j) {
        averageAlongTraces(sections[j]);
        stopped = !stepProgress(progress.get(), int(traceCount + 0.1 * traceCount / 9 * (j + 1)));
    }
    for (int k = 0; k < kAttributeCount && !stopped; ++k) {
        sectionRange(sections[k].data(), qsizetype(count), sectionMin[k], sectionMax[k]);
        stopped = !stepProgress(progress.get(), int(0.1 * traceCount / 9 * (k + 1) + 1.1 * traceCount));
    }
    if (!stopped)
        resultsReady = true;
    cancelFlag = true;
    if (stopped && endRequested())
        writeInfoLog(QStringLiteral("Ended on request (%1): the computation of the attribute sections was stopped, "
                                    "nothing of it is kept")
                         .arg(m_endRequestedBy));
}

// Writes one row per trace between the first and last pick and feeds the plots from the same
// values. The plots are reset before the checks, so a call that is turned away resets them as
// well.
void CApplication::writeResults(const QString &path, const PickLine &picks)
{
    resetPlots();
    if (!isLoaded() || picks.size() < 2)
        return;
    cancelFlag = false;

    // Replaced whole or not at all; a write the disk refuses keeps the system's reason.
    ReplacingFile target(path);
    if (!target.open()) {
        cancelFlag = true;
        showBox(QMessageBox::Critical, errorTitle(), QStringLiteral("Ошибка открытия файла %1").arg(path));
        return;
    }
    QFile &file = target.file();
    const int firstPick = picks.firstKey();
    const int lastPick = picks.lastKey();
    setPlotSeriesRange(firstPick, lastPick);

    // The line position of every trace: the picks joined by straight lines, held flat beyond them.
    std::vector<int> line(static_cast<size_t>(traceCount));
    // lowerBound gives the first pick at or after trace c, so the one before it has a smaller key
    // and tb - ta is above 0. With picks 100 at trace 10 and 150 at trace 20, trace 13 gets 100 +
    // 50 / 10 * 3 = 115; fractions are cut off.
    for (int c = 0; c < traceCount; ++c) {
        auto after = picks.lowerBound(c);
        if (after == picks.cbegin()) {
            line[size_t(c)] = after.value();
        } else if (after == picks.cend()) {
            line[size_t(c)] = picks.last();
        } else {
            const auto before = std::prev(after);
            const int ta = before.key();
            const int tb = after.key();
            const double ya = before.value();
            const double yb = after.value();
            line[size_t(c)] = int(ya + (yb - ya) / (tb - ta) * (c - ta));
        }
    }

    const K::WindowGeometry g = K::windowGeometry(m_settings->deltaT(), samples, timeRange);
    const int L = g.length;
    const int m = g.fftSize / 2;
    // Mode 0 puts the window before the line, mode 2 around it, any other value after it. With the
    // line at 100 and L 20 that is 80 .. 100, 90 .. 110 and 100 .. 120.
    const int mode = m_settings->intMode();
    int before = 0;
    int after = L;
    if (mode == 0) {
        before = -L;
        after = 0;
    } else if (mode == 2) {
        before = -(L / 2);
        after = L / 2;
    }

    // The width follows the transform size: fftSize 128 gives 4 + 64 + 6 = 74 columns. The rows
    // below must keep this order and number.
    QByteArray text = "Dist\tAmax\tTmax\tEnergy";
    for (int k = 0; k < m; ++k)
        text += "\tf" + QByteArray::number(k);
    text += "\tSn\tFsv\tQfactor\tAmax(Sp)\tfmax\tSn/Fsv\n";
    file.write(text);

    K::SpectrumTransform spectrum(g.fftSize);
    std::vector<double> lines(size_t(g.fftSize));
    const double dt = g.sampleInterval;
    std::unique_ptr<ProgressForm> progress = startProgress(traceCount);
    const int from = qMax(firstPick, 0);
    const int to = qMin(lastPick, traceCount - 1);
    for (int a = from; a <= to; ++a) {
        // Held inside the trace, whatever the picks say.
        const int start = std::clamp(line[size_t(a)] + before, 0, samples - 1);
        // With start as the lower bound the window cannot turn inside out. With the line at 5, L
        // 20 and mode 0, -15 .. 5 becomes 0 .. 5.
        const int end = std::clamp(line[size_t(a)] + after, start, samples - 1);
        const float *trace = rawSamples.data() + size_t(a) * size_t(samples);
        double tmax = 0.0;
        double energy = 0.0;
        const float amax = K::windowAmplitude(trace, start, end, dt, tmax, energy);
        // Here the end sample is left out. If clamping makes start equal to end, the spectrum gets
        // no samples and Sn and Fsv are not-a-number, while the amplitude still has its one
        // sample.
        spectrum.transform(trace + start, end - start, lines.data());
        const K::SpectralAttributes s = K::spectralAttributes(lines.data(), m, g.frequencyStep);

        // Multiplied as unsigned, where overflow wraps; signed overflow would be undefined.
        text = QByteArray::number(qint32(quint32(traceStep) * quint32(a)));
        text += '\t' + number(amax) + '\t' + number(tmax) + '\t' + number(energy);
        for (int k = 0; k < m; ++k)
            text += '\t' + number(lines[size_t(k)]);
        text += '\t' + number(s.sn) + '\t' + number(s.fsv) + '\t' + number(s.qFactor) + '\t' + number(s.smax) + '\t'
                + number(s.fmax) + '\t' + (s.fsv == 0.0 ? QByteArray("0") : number(s.snPerFsv)) + '\n';
        file.write(text);

        // Series 1 is the time of the maximum, whereas sections[1] holds the correlation; the
        // other indexes match the sections.
        appendPlotValue(0, amax);
        appendPlotValue(1, tmax);
        appendPlotValue(2, energy);
        appendPlotValue(3, s.sn);
        appendPlotValue(4, s.fsv);
        appendPlotValue(5, s.qFactor);
        appendPlotValue(6, s.smax);
        appendPlotValue(7, s.fmax);
        appendPlotValue(8, s.fsv == 0.0 ? 0.0 : s.snPerFsv);
        // A stop without an end request goes on to the commit, so the rows written so far become
        // the file.
        if (!stepProgress(progress.get(), a))
            break;
    }
    progress.reset();
    cancelFlag = true;
    if (endRequested()) {
        // The program is ending: a result cut short is not put in place, nor shown.
        target.cancel();
        resetPlots();
        writeInfoLog(QStringLiteral("Ended on request (%1): the analysis along the pick line was stopped, %2 is left as it "
                                    "was")
                         .arg(m_endRequestedBy, path));
        return;
    }
    markPlotSeriesValid();
    // A short result stays in the buffer until the flush, which commit alone does not check.
    // The system's reason ("No space left on device") goes with the file's name.
    if (!target.commit())
        showBox(QMessageBox::Critical, errorTitle(), QStringLiteral("Ошибка записи файла %1\n%2").arg(path, target.errorString()));
}
