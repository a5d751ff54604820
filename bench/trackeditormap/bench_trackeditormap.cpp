// Drawing a long track on the map page: rebuildTrace of a 20,000-point track until the page's
// map holds it, against a script of the same size that does nothing, in the same run. The
// difference is what the map's drawing costs beyond handing the text to the page.
// Needs a display for the web view (run under xvfb-run when there is none).
#include "application.h"
#include "mainwindow.h"
#include "mapendpoints.h"
#include "maprenderarea.h"
#include "mapurlscheme.h"

#include "mapstubprocess.h"
#include "trackfixtures.h"

#include <QElapsedTimer>
#include <QPushButton>
#include <QWebEnginePage>
#include <QSignalSpy>

#include <algorithm>
#include <cstdio>

namespace {

constexpr int kPoints = 20000;
constexpr int kRounds = 7;

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QTWEBENGINE_CHROMIUM_FLAGS", "--no-sandbox --disable-gpu");
    mapurlscheme::registerSchemes();
    QTemporaryDir work;
    MapStubProcess stub;
    if (!stub.start(work.filePath(QStringLiteral("stub.log")))) {
        std::fprintf(stderr, "map stand-in did not start\n");
        return 1;
    }
    qputenv(mapendpoints::kServerVariable, stub.base().toLatin1());
    SuiteFolder suite;
    CApplication::Environment environment;
    environment.programDir = suite.modules();
    CApplication app(argc, argv, environment);

    // Every trace 600 mm from the last: all of them are points of the track.
    RadargramSpec spec;
    spec.positions = kPoints;
    spec.samples = 4;
    spec.point = [](int k) { return QPoint(600 * (k % 1000), 600 * (k / 1000)); };
    const QString path = writeRadargram(work.path(), QStringLiteral("long.gpr2"), spec);

    MapCoreEnvironment env = CMainWindow::environmentOf(&app);
    env.mapMode = 1;
    env.quit = [] {};
    CMainWindow window(&app, env);
    window.chooseRadargram = [&](QWidget *) { return path; };
    window.show();
    QSignalSpy loaded(&window, &MapMainWindow::mapPageLoaded);
    if (!loaded.wait(60000)) {
        std::fprintf(stderr, "map page did not load\n");
        return 1;
    }
    qsizetype traceScript = 0;
    QObject::connect(&window, &MapMainWindow::scriptRun, [&](const QString &s) { traceScript = std::max(traceScript, s.size()); });
    window.loadButton()->click();
    if (window.traceTrack().size() != kPoints || !window.runScriptAndWait({}, 60000)) {
        std::fprintf(stderr, "track not drawn (%d points)\n", int(window.traceTrack().size()));
        return 1;
    }
    const QString nothing = QStringLiteral("/*") + QString(traceScript - 4, QLatin1Char('x')) + QStringLiteral("*/");

    std::vector<double> draw, idle;
    QElapsedTimer timer;
    for (int round = 0; round < kRounds; ++round) {
        timer.start();
        window.rebuildTrace();
        window.runScriptAndWait({}, 60000);
        draw.push_back(timer.nsecsElapsed() / 1e6);
        timer.start();
        window.runScript(nothing);
        window.runScriptAndWait({}, 60000);
        idle.push_back(timer.nsecsElapsed() / 1e6);
    }
    bool held = false;
    window.renderArea()->page()->runJavaScript(
        QStringLiteral("__vxstub.state()[0].overlays.some(function (o) { return o.kind === 'line' && o.path.length === %1; })").arg(kPoints),
        [&](const QVariant &v) { held = v.toBool(); });
    QElapsedTimer wait;
    wait.start();
    while (!held && wait.elapsed() < 20000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    std::printf("track script: %lld characters, %d points; the stand-in holds the line: %s\n",
                static_cast<long long>(traceScript), kPoints, held ? "yes" : "no");
    std::printf("rebuildTrace until drawn: median %.1f ms\n", median(draw));
    std::printf("same-size script doing nothing: median %.1f ms\n", median(idle));
    window.shutdown();
    return held ? 0 : 1;
}
