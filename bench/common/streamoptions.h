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
        for (qsizetype i = 1; i + 1 < args.size(); i += 2) {
            if (args[i] == QLatin1String("--seconds"))
                o.seconds = args[i + 1].toDouble();
            else if (args[i] == QLatin1String("--rate"))
                o.rate = args[i + 1].toInt();
            else if (args[i] == QLatin1String("--samples"))
                o.samples = args[i + 1].toInt();
        }
        return o;
    }
};
