// The volume computation of the 3D window on 20 profiles of 2000 traces x 256 samples (a grid of
// about 5 million voxels) against the wave fill that scans the whole grid for every wave value
// (the same grid required) and against one whole-grid pass in NumPy in the same run
// (grid_numpy.py), and the time of a 1024 x 768 frame with the splat volume on and off.
// Needs an X server: without one it runs itself again under xvfb-run.
#include "depthboxinstance.h"
#include "render.h"
#include "scanfill.h"
#include "volumewindow.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <unistd.h>

namespace {
constexpr int kProfiles = 20;
constexpr int kTraces = 2000;
constexpr int kSamples = 256;
constexpr int kFrames = 5;

// One profile as addProfile and paintProfile take it: a depth and a surface point for each trace,
// and the colours sample row by sample row, so sample s of trace t is at s * kTraces + t.
struct Profile
{
    std::vector<float> depth;
    std::vector<VolumePoint> top;
    std::vector<std::uint32_t> colours;
};

// Parallel profiles 1 m apart along the north axis, 40 m long and 3 m deep, with layered
// colours and strengths that change along them.
Profile profile(int index)
{
    Profile p;
    p.depth.assign(kTraces, 3.0f);
    // Dividing by kTraces - 1 puts the last trace at exactly 40 m: t = 0 gives 0 and t = 1999
    // gives 40. The height ripples by up to 0.1 m.
    for (int t = 0; t < kTraces; ++t)
        p.top.push_back({float(index), 40.0f * float(t) / float(kTraces - 1), 0.1f * std::sin(0.01f * float(t))});
    p.colours.resize(std::size_t(kTraces) * kSamples);
    for (int s = 0; s < kSamples; ++s)
        for (int t = 0; t < kTraces; ++t) {
            const double v = std::sin(0.2 * s + 0.003 * t + index) * 0.5 + 0.5;
            // Clamps to 0..1 first, so the result fits in 8 bits and cannot spill into the
            // neighbouring channel; the fraction is cut off. v = 0.5 gives 127, 127 and 63 for the
            // three lower bytes. The top byte holds the strength.
            const auto byte = [](double x) { return std::uint32_t(std::clamp(x, 0.0, 1.0) * 255); };
            p.colours[std::size_t(s) * kTraces + t] =
                byte(v) | byte(1 - v) << 8 | byte(0.5 * v) << 16 | byte(std::fabs(std::sin(0.05 * s + index))) << 24;
        }
    return p;
}

// Sorts its own copy, so the caller's order is kept. The list must not be empty; five frames give
// the third smallest, which one slow frame hardly moves.
double medianMs(std::vector<double> ms)
{
    std::sort(ms.begin(), ms.end());
    return ms[ms.size() / 2];
}
} // namespace

int main(int argc, char **argv)
{
    // The marker argument keeps the program from starting itself again once it runs under
    // xvfb-run. The lines after execvp are reached only when that start failed.
    if (argc < 2 || std::strcmp(argv[1], "--under-xvfb") != 0) {
        std::vector<char *> args{const_cast<char *>("xvfb-run"), const_cast<char *>("-a"), const_cast<char *>("-s"),
                                 const_cast<char *>("-screen 0 1280x1024x24"), argv[0],
                                 const_cast<char *>("--under-xvfb"), nullptr};
        execvp("xvfb-run", args.data());
        std::perror("xvfb-run");
        return 1;
    }
    setenv("QT_QPA_PLATFORM", "xcb", 1);
    QApplication app(argc, argv);
    QTemporaryDir folder;
    cDepthbox::setFolder(folder.path());
    cDepthbox::create();
    cDepthbox &box = *cDepthbox::instance();
    if (box.openWindow(0, 1049) != 1)
        return 1;
    box.window()->resize(1024, 768);
    // Draws one frame before any measurement, so that the one-off set-up of the first drawing
    // stays out of the frame times.
    box.window()->view()->grabFramebuffer();

    // The profiles are kept after they are added, because the comparison grid below is painted
    // from the same data.
    std::vector<Profile> profiles;
    for (int i = 0; i < kProfiles; ++i) {
        profiles.push_back(profile(i));
        const Profile &p = profiles.back();
        box.addProfile(kTraces, kSamples, p.depth.data(), p.top.data(), p.colours.data(), nullptr, 0, nullptr, 0);
    }

    QElapsedTimer timer;
    timer.start();
    box.calcVolumeColors();
    const double libraryMs = double(timer.nsecsElapsed()) / 1e6;
    const VolumeMatrix &filled = *box.firstVolume();
    std::printf("grid %d x %d x %d = %zu voxels\n", filled.nx, filled.ny, filled.nz, filled.values.size());

    // The same painted grid, filled by scanning.
    VolumeMatrix painted;
    // Taking over the bounds of the library's grid gives this one the same extents. The grids can
    // then be compared voxel by voxel.
    std::copy(std::begin(filled.min), std::end(filled.min), std::begin(painted.min));
    std::copy(std::begin(filled.max), std::end(filled.max), std::begin(painted.max));
    painted.updateExtents();
    painted.allocate();
    timer.start();
    // Painted in the order in which the profiles were added to the box.
    for (const Profile &p : profiles)
        painted.paintProfile(kTraces, kSamples, p.depth.data(), p.top.data(), p.colours.data());
    const double paintMs = double(timer.nsecsElapsed()) / 1e6;
    // Set up before calcColors runs on `painted`: both fills have to start from the painted, still
    // unfilled grid.
    ScanFill scan{painted.nx, painted.ny, painted.nz, painted.colours, painted.values};
    timer.start();
    scan.fill();
    const double scanMs = double(timer.nsecsElapsed()) / 1e6;
    timer.start();
    painted.calcColors();
    const double listsMs = double(timer.nsecsElapsed()) / 1e6;
    // Exact equality, without tolerance: the scanning fill and the separately painted grid must
    // both match the library's result in colours and values.
    const bool same = scan.colours == filled.colours && scan.values == filled.values
                      && painted.colours == filled.colours && painted.values == filled.values;
    std::printf("dpbCalcVolumeColors (grid, paint, fill): %.0f ms\n", libraryMs);
    std::printf("paint alone: %.0f ms\n", paintMs);
    std::printf("fill alone: %.0f ms, fill scanning the grid for every wave: %.0f ms (%.1fx)\n", listsMs, scanMs,
                scanMs / listsMs);
    std::printf("same grid: %s\n", same ? "yes" : "NO");

    QProcess numpy;
    // Python's error messages go straight to the terminal, which leaves standard output with
    // nothing but the time to parse.
    numpy.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    numpy.start(QStringLiteral("/usr/bin/python3"),
                {QStringLiteral(VX_BENCH_SOURCE_DIR "/grid_numpy.py"), QString::number(filled.nx),
                 QString::number(filled.ny), QString::number(filled.nz)});
    // The script prints seconds, so 0.25 becomes 250 ms. When it fails or takes over ten minutes
    // only this comparison is dropped; the exit status does not change.
    if (numpy.waitForFinished(600000) && numpy.exitCode() == 0) {
        const double passMs = numpy.readAllStandardOutput().trimmed().toDouble() * 1000;
        std::printf("whole-grid NumPy pass (same run): %.0f ms; dpbCalcVolumeColors %.1f x, fill alone %.1f x\n",
                    passMs, libraryMs / passMs, listsMs / passMs);
    } else {
        std::printf("whole-grid NumPy pass: python3 with numpy not available\n");
    }

    UserOptions &o = box.options();
    double frame[2] = {0, 0};
    // The first round has the volume off, the second on, and `on` also picks the place in `frame`.
    for (int on = 0; on < 2; ++on) {
        o.volumeRepresentation = on;
        std::vector<double> ms;
        for (int f = 0; f < kFrames; ++f) {
            // Turns the camera before the clock starts, so each frame shows a new view and the
            // turning is not counted. grabFramebuffer reads the image back, so the time covers the
            // finished drawing.
            box.render()->camera().rotate(0, 7);
            timer.start();
            box.window()->view()->grabFramebuffer();
            ms.push_back(double(timer.nsecsElapsed()) / 1e6);
        }
        frame[on] = medianMs(ms);
    }
    std::printf("frame 1024 x 768, volume off: %.1f ms, on: %.1f ms\n", frame[0], frame[1]);
    box.closeWindow();
    // A differing grid makes the program fail, so a script can use the run as a check of the fill;
    // the timings have no influence on it.
    return same ? 0 : 1;
}
