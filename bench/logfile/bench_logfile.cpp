// The acquisition program's debug log while it records: for every set of two channels the
// polling and the recording write about twenty debug lines and a dump of each 1 KB answer.
// BM_DebugLog (argument 0 every line written, 1 folded a kind at a time) writes the lines of
// SETS sets through LogFile into the system's temporary folder (set TMPDIR to measure another
// disk) and reports the time per set and the bytes the log grew by per set.

#include "logfile.h"

#include <QFileInfo>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

namespace {

constexpr int kSets = 20000;

// A set's lines as the polling writes them, numbers changing from set to set.
QStringList setLines(int set)
{
    QStringList lines;
    for (int c = 1; c <= 2; ++c) {
        const QString n = QString::number(set);
        lines << QStringLiteral("Prepare command 10 [%1]").arg(c) << QStringLiteral("Data sent p: 24, 127.0.0.1:28698, channel %1").arg(c)
              << QStringLiteral("Datagrams read: 1") << QStringLiteral("hasPendingDatagrams=0")
              << QStringLiteral("Data received: 1050, 127.0.0.1:28698, channel %1").arg(c)
              << QStringLiteral("Answer to command 10 [%1]").arg(c) << QStringLiteral("Request for the next command [%1]").arg(c)
              << QStringLiteral("Save trace for distance: %1").arg(n) << QStringLiteral("Prepare trace data, buffer size=1022")
              << QStringLiteral("Try to write trace") << QStringLiteral("Trace has been written to GPR file (%1)").arg(n);
    }
    return lines;
}

QString dumpOf(int set)
{
    QString dump;
    for (int i = 0; i < 1050; ++i) {
        dump += QString::asprintf("%02X", (i * 7 + set) & 0xFF);
        dump += (i + 1) % 20 == 0 ? QStringLiteral("\r\n                      ") : QStringLiteral(" ");
    }
    return dump;
}

void BM_DebugLog(benchmark::State &state)
{
    const bool folded = state.range(0) != 0;
    const QString dump = dumpOf(0);
    std::vector<QStringList> lines;
    for (int s = 0; s < 64; ++s)
        lines.push_back(setLines(s));
    qint64 bytes = 0;
    for (auto _ : state) {
        state.PauseTiming();
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("VX_Scan.log"));
        auto *log = new LogFile(path);
        log->setRolloverSize(qint64(1) << 40);
        state.ResumeTiming();
        for (int s = 0; s < kSets; ++s) {
            for (const QString &line : lines[size_t(s % 64)]) {
                if (folded)
                    log->writeFrequent(line);
                else
                    log->write(line);
            }
            for (int c = 0; c < 2; ++c) {
                if (folded)
                    log->writeFrequent(dump, QStringLiteral("datagram dump"));
                else
                    log->write(dump);
            }
        }
        delete log;
        state.PauseTiming();
        bytes = QFileInfo(path).size();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kSets);
    state.counters["log_bytes_per_set"] = double(bytes) / kSets;
}

} // namespace

BENCHMARK(BM_DebugLog)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(3);

BENCHMARK_MAIN();
