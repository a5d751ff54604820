#pragma once

#include <QStringList>

// The options of the benchmarks that stream traces from the simulated radar unit:
// [--seconds N] [--rate R] [--samples S], each with the benchmark's own default.
struct StreamOptions
{
    double seconds;
    int rate = 1000;
    int samples = 512;

    static StreamOptions parse(const QStringList &args, double defaultSeconds)
    {
        StreamOptions o{defaultSeconds};
        // Flags of the benchmark's own (--streaming-only, ...) may stand anywhere between these:
        // only an option of ours takes the next argument as its value.
        for (qsizetype i = 1; i + 1 < args.size(); ++i) {
            if (args[i] == QLatin1String("--seconds"))
                o.seconds = args[++i].toDouble();
            else if (args[i] == QLatin1String("--rate"))
                o.rate = args[++i].toInt();
            else if (args[i] == QLatin1String("--samples"))
                o.samples = args[++i].toInt();
        }
        return o;
    }
};
