// Redrawing the plan of a long survey track: the complete repaint (grid, 100,000-point track,
// labels), the same with a selection over half the track, moving the current-trace marker
// (one image copy), and filling the plan from a loaded radargram as the viewer does on show.
#include "planrenderarea.h"
#include "programservices.h"
#include "statustable.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QWindow>

#include <benchmark/benchmark.h>

#include <cmath>

namespace {

class BenchServices : public ProgramServices
{
public:
    CStatusTable table{CStatusTable::Program::Viewer};
    CStatusTable *viewParameters() override { return &table; }
    bool debugLogEnabled(int) const override { return false; }
    void writeDebugLog(const QString &, int) override {}
    void writeErrorLog(const QString &) override {}
};

constexpr int kPoints = 100000;

// A survey of parallel lines 2 m apart, 10 cm between traces, with a little GPS wander (mm).
void fillTrack(PlanRenderArea &area)
{
    for (int i = 0; i < kPoints; ++i) {
        const int line = i / 2000;
        const int along = i % 2000;
        const double x = (line % 2 ? 2000 - along : along) * 100.0 + 30.0 * std::sin(i * 0.01);
        const double y = line * 2000.0 + 20.0 * std::cos(i * 0.013);
        area.addPoint(x, y, quint64(i) + 1);
    }
    for (int k = 0; k < 200; ++k)
        area.addLabel(area.points().at(k * 500).x, area.points().at(k * 500).y, Qt::green, QStringLiteral("L"), k);
    area.requestRescale();
}

struct Plan
{
    BenchServices services;
    PlanRenderArea area{services};

    Plan()
    {
        area.resize(1200, 800);
        area.show();
        // repaint() only paints an exposed window.
        QElapsedTimer wait;
        wait.start();
        while (!(area.windowHandle() && area.windowHandle()->isExposed()) && wait.elapsed() < 5000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        fillTrack(area);
        area.repaint();
    }
};

void BM_PlanCompleteRedraw(benchmark::State &state)
{
    Plan plan;
    if (!plan.area.windowHandle()->isExposed()) {
        state.SkipWithError("the plan window is not exposed");
        return;
    }
    if (state.range(0))
        plan.area.setSelection(0, 0, kPoints / 2, 0);
    for (auto _ : state) {
        plan.area.requestFullRepaint();
        plan.area.repaint();
    }
    state.SetItemsProcessed(state.iterations() * int64_t(kPoints));
}
BENCHMARK(BM_PlanCompleteRedraw)->Arg(0)->Arg(1)->ArgName("selection")->Unit(benchmark::kMillisecond);

void BM_PlanMarkerMove(benchmark::State &state)
{
    Plan plan;
    int i = 0;
    for (auto _ : state) {
        const PlanPoint &p = plan.area.points().at((i += 997) % kPoints);
        plan.area.setMarker(p.x, p.y);
        plan.area.repaint();
    }
}
BENCHMARK(BM_PlanMarkerMove)->Unit(benchmark::kMillisecond);

void BM_PlanFillAndShow(benchmark::State &state)
{
    Plan plan;
    for (auto _ : state) {
        plan.area.clearAll();
        fillTrack(plan.area);
        plan.area.requestFullRepaint();
        plan.area.repaint();
    }
    state.SetItemsProcessed(state.iterations() * int64_t(kPoints));
}
BENCHMARK(BM_PlanFillAndShow)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
