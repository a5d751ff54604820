// Writing a recording through CGpr2Writer (one unbuffered write per trace record, as the
// acquisition program does) against writing the same bytes with a single write call.
// The file: 2 channels x 50,000 traces x 512 samples (about 209 MB), in the system's temporary
// folder (set TMPDIR to measure another disk).

#include "gpr2writer.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cmath>
#include <fcntl.h>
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

QString writeThroughWriter(const QString &name)
{
    CGpr2Writer w(QDir(tempDir->path()).filePath(name), QString(), kSamples, 10, GprLayout::kFlagTwoChannels,
                  QDateTime(), true);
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
    for (auto _ : state) {
        const QString error = writeThroughWriter(QStringLiteral("writer"));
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

BENCHMARK(BM_Gpr2Writer)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3)->Repetitions(5)->ReportAggregatesOnly(true);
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
