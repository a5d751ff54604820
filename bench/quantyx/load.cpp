// Times what opening a radargram in Quantyx costs (CApplication::loadRadargram and the gained
// display copy, as the main window does it) on 20,000 traces of 512 samples, against
// `cat FILE > /dev/null` of the same file from the page cache in the same run (the ratios), and
// beside reading it into a fresh huge-page buffer in 8 MB blocks. "fresh" loads follow a load of another size, so every array is new; "same size" loads
// follow one of the same size. Options: [traces] [runs].
#include "catseconds.h"
#include "pagecacheread.h"
#include "quantyxapplication.h"
#include "quantyxtestfiles.h"

#include <QElapsedTimer>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

double load(CApplication &app, const QString &path)
{
    QElapsedTimer timer;
    timer.start();
    if (!app.loadRadargram(path) || !app.applyGain()) {
        std::fprintf(stderr, "cannot load %s\n", qPrintable(path));
        std::exit(1);
    }
    return timer.nsecsElapsed() / 1e9;
}

void report(const char *what, std::vector<double> ratios)
{
    std::sort(ratios.begin(), ratios.end());
    std::printf("%s: min %.2f x, median %.2f x cat\n", what, ratios.front(), ratios[ratios.size() / 2]);
}

} // namespace

int main(int argc, char **argv)
{
    QTemporaryDir folder;
    int appArgc = 1;
    CApplication app(appArgc, argv, folder.path());
    const int traces = argc > 1 ? std::atoi(argv[1]) : 20000;
    const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 3;
    const int samples = 512;

    const auto value = [](int t, int s) { return float((s * 7 + t * 13) % 4001) - 2000.f + (s == 40 ? 3000.f : 0.f); };
    const QString path = folder.filePath(QStringLiteral("load.gpr2"));
    const QString other = folder.filePath(QStringLiteral("other.gpr2"));
    if (!TestRadargram::make(traces, samples, value).write(path)
        || !TestRadargram::make(traces + 1, samples, value).write(other)) {
        std::fprintf(stderr, "cannot write the radargrams\n");
        return 1;
    }
    const double megabytes = QFileInfo(path).size() / 1e6;
    readIntoHugePages(path);
    readIntoHugePages(other);

    std::vector<double> fresh, same;
    for (int r = 0; r < runs; ++r) {
        load(app, other);
        const double cat = catSeconds(path);
        const double read = readIntoHugePages(path);
        const double first = load(app, path);
        const double again = load(app, path);
        fresh.push_back(first / cat);
        same.push_back(again / cat);
        std::printf("run %d: %d x %d (%.0f MB): cat %.3f s, read into fresh memory %.3f s, load fresh %.3f s (%.2f x cat), "
                    "load same size %.3f s (%.2f x cat)\n",
                    r + 1, traces, samples, megabytes, cat, read, first, first / cat, again, again / cat);
    }
    report("fresh arrays", fresh);
    report("same size   ", same);
    return 0;
}
