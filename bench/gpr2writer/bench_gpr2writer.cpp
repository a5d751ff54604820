// Writing a recording through CGpr2Writer, in recording mode (one write call per trace record, as
// the acquisition program does) and in bulk mode (records gathered into blocks, as the imports
// do), against writing the same bytes with a single write call.
// The file: 2 channels x 50,000 traces x 512 samples (about 209 MB), in the system's temporary
// folder (set TMPDIR to measure another disk).
// BM_RecordingAtFieldRate (argument 0 recording, 1 bulk) paces a recording as the radar delivers it, 2 channels x 2,000 traces
// a second for 5 s, and reports how long writeTrace takes per call (mean, 99th percentile,
// worst) and the share of the time the writer keeps the caller busy.

#include "gpr2writer.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <fcntl.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

constexpr int kChannels = 2;
constexpr int kTraces = 50000;
constexpr int kSamples = 512;
constexpr int kDistinct = 64;  // distinct traces cycled through; the writer's cost is the same

QTemporaryDir *tempDir = nullptr;
std::vector<float> traceData;
QByteArray sameBytes;

QString writeThroughWriter(const QString &name, CGpr2Writer::WriteMode mode = CGpr2Writer::WriteMode::Recording)
{
    CGpr2Writer w(QDir(tempDir->path()).filePath(name), QString(), kSamples, 10, GprLayout::kFlagTwoChannels,
                  QDateTime(), true);
    w.setWriteMode(mode);
    if (!w.begin(2, 0, 1.0f))
        return w.errorString();
    w.appendTextLabel(QString(), (100 << 8) | 3);
    w.appendTextLabel(QString(), (300 << 8) | 2);
    GprTraceHeader h;
    for (int k = 0; k < kTraces; ++k) {
        h.time = 133000000000000000ULL + quint64(k) * 100000;
        h.distance = k * 10;
        for (int c = 1; c <= kChannels; ++c) {
            h.channel = c;
            const float *a = traceData.data() + size_t((k * kChannels + c) % kDistinct) * kSamples;
            if (!w.writeTrace(h, a, kSamples))
                return w.errorString();
        }
    }
    return w.finish() ? QString() : w.errorString();
}

void BM_Gpr2Writer(benchmark::State &state)
{
    const auto mode = state.range(0) == 0 ? CGpr2Writer::WriteMode::Recording : CGpr2Writer::WriteMode::Bulk;
    state.SetLabel(state.range(0) == 0 ? "recording" : "bulk");
    for (auto _ : state) {
        const QString error = writeThroughWriter(QStringLiteral("writer"), mode);
        if (!error.isEmpty()) {
            state.SkipWithError(qPrintable(error));
            break;
        }
        state.PauseTiming();
        QFile::remove(QDir(tempDir->path()).filePath(QStringLiteral("writer.gpr2")));
        state.ResumeTiming();
    }
    state.SetBytesProcessed(state.iterations() * sameBytes.size());
}

void BM_OneWriteCall(benchmark::State &state)
{
    const QByteArray path = QFile::encodeName(QDir(tempDir->path()).filePath(QStringLiteral("onewrite.gpr2")));
    for (auto _ : state) {
        const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const ssize_t n = fd >= 0 ? ::write(fd, sameBytes.constData(), size_t(sameBytes.size())) : -1;
        if (fd >= 0)
            ::close(fd);
        if (n != sameBytes.size()) {
            state.SkipWithError("short write");
            break;
        }
        state.PauseTiming();
        ::unlink(path.constData());
        state.ResumeTiming();
    }
    state.SetBytesProcessed(state.iterations() * sameBytes.size());
}

void BM_RecordingAtFieldRate(benchmark::State &state)
{
    using Clock = std::chrono::steady_clock;
    constexpr int kRate = 2000;  // traces a second and channel
    constexpr int kSeconds = 5;
    const QString path = QDir(tempDir->path()).filePath(QStringLiteral("paced"));
    state.SetLabel(state.range(0) == 0 ? "recording" : "bulk");
    std::vector<double> calls;
    calls.reserve(size_t(kRate) * kSeconds * kChannels);
    double busy = 0.0, elapsed = 0.0;
    for (auto _ : state) {
        CGpr2Writer w(path, QString(), kSamples, 10, GprLayout::kFlagTwoChannels, QDateTime(), true);
        w.setWriteMode(state.range(0) == 0 ? CGpr2Writer::WriteMode::Recording : CGpr2Writer::WriteMode::Bulk);
        if (!w.begin(2, 0, 1.0f)) {
            state.SkipWithError(qPrintable(w.errorString()));
            break;
        }
        GprTraceHeader h;
        const Clock::time_point start = Clock::now();
        for (int k = 0; k < kRate * kSeconds; ++k) {
            std::this_thread::sleep_until(start + std::chrono::microseconds(qint64(k) * 1000000 / kRate));
            h.distance = k * 10;
            for (int c = 1; c <= kChannels; ++c) {
                h.channel = c;
                const float *a = traceData.data() + size_t((k * kChannels + c) % kDistinct) * kSamples;
                const Clock::time_point before = Clock::now();
                if (!w.writeTrace(h, a, kSamples)) {
                    state.SkipWithError(qPrintable(w.errorString()));
                    return;
                }
                const double us = std::chrono::duration<double, std::micro>(Clock::now() - before).count();
                calls.push_back(us);
                busy += us;
            }
        }
        elapsed += std::chrono::duration<double, std::micro>(Clock::now() - start).count();
        w.finish();
        QFile::remove(w.fileName());
    }
    if (calls.empty())
        return;
    std::sort(calls.begin(), calls.end());
    double sum = 0.0;
    for (double c : calls)
        sum += c;
    state.counters["mean_us"] = sum / double(calls.size());
    state.counters["p99_us"] = calls[calls.size() * 99 / 100];
    state.counters["max_us"] = calls.back();
    state.counters["busy_pct"] = 100.0 * busy / elapsed;
}

BENCHMARK(BM_RecordingAtFieldRate)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_Gpr2Writer)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_OneWriteCall)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3)->Repetitions(5)->ReportAggregatesOnly(true);

} // namespace

int main(int argc, char **argv)
{
    QTemporaryDir dir;
    if (!dir.isValid())
        return 1;
    tempDir = &dir;
    traceData.resize(size_t(kDistinct) * kSamples);
    for (size_t i = 0; i < traceData.size(); ++i)
        traceData[i] = float(3000.0 * std::sin(double(i) * 0.37) * std::exp(-double(i % kSamples) / 200.0));
    // The baseline writes exactly the bytes the writer produces.
    if (!writeThroughWriter(QStringLiteral("reference")).isEmpty())
        return 1;
    QFile ref(dir.filePath(QStringLiteral("reference.gpr2")));
    if (!ref.open(QIODevice::ReadOnly))
        return 1;
    sameBytes = ref.readAll();
    ref.close();
    ref.remove();

    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
