// Loads a series of ten demo radargrams (2 channels x 20,000 traces x 512 samples, made by
// vx_demogen) into the series viewer's containers and builds the 3D arrays of each, against
// NumPy reading the same files and computing the same grey arrays in the same run
// (series_numpy.py); the first file's arrays of both are compared. Then "View 3D" of the first
// six files with the real volume library, up to the first frame of the window with the volume
// computed. Needs an X server: without one it runs itself again under xvfb-run.
// Options: [files] [--no-numpy].
#include "depthbox.h"
#include "gprfilecontainer.h"
#include "profilearrays.h"
#include "renderarea.h"
#include "underxvfb.h"

#include <QApplication>
#include <QByteArray>
#include <QElapsedTimer>
#include <QFile>
#include <QOpenGLWidget>
#include <QProcess>
#include <QTemporaryDir>

#include <cstdio>
#include <cstring>
#include <memory>
#include <unistd.h>
#include <vector>

int main(int argc, char **argv)
{
    if (!underXvfb(argc, argv, "1280x1024x24"))
        return 1;
    setenv("QT_QPA_PLATFORM", "xcb", 1);
    QApplication app(argc, argv);
    int files = 10;
    bool numpy = true;
    for (int i = 2; i < argc; ++i) {
        if (QByteArray(argv[i]) == "--no-numpy")
            numpy = false;
        else
            files = qMax(1, QByteArray(argv[i]).toInt());
    }
    QTemporaryDir folder;
    QStringList paths;
    for (int i = 0; i < files; ++i) {
        const QString path = folder.filePath(QStringLiteral("line%1.gpr2").arg(i));
        QProcess demogen;
        demogen.start(QStringLiteral(VX_DEMOGEN),
                      {QStringLiteral("--out"), path, QStringLiteral("--channels"), QStringLiteral("2"),
                       QStringLiteral("--traces"), QStringLiteral("20000"), QStringLiteral("--samples"),
                       QStringLiteral("512"), QStringLiteral("--seed"), QString::number(i + 1)});
        if (!demogen.waitForFinished(600000) || demogen.exitCode() != 0) {
            std::fprintf(stderr, "vx_demogen failed\n");
            return 1;
        }
        paths << path;
    }

    // Warm the page cache for both readers alike.
    for (const QString &path : paths) {
        QFile f(path);
        if (f.open(QIODevice::ReadOnly))
            while (!f.read(1 << 24).isEmpty()) {
            }
    }

    QElapsedTimer timer;
    timer.start();
    std::vector<std::unique_ptr<CGPRFileContainer>> containers;
    for (const QString &path : paths) {
        auto c = std::make_unique<CGPRFileContainer>(SeriesServices());
        if (!c->loadFile(path)) {
            std::fprintf(stderr, "cannot load %s\n", qPrintable(path));
            return 1;
        }
        containers.push_back(std::move(c));
    }
    const qint64 loadMs = timer.restart();
    std::vector<std::uint32_t> firstColours;
    for (size_t i = 0; i < containers.size(); ++i) {
        ProfileArrays arrays;
        arrays.build(*containers[i], 0, int(i) * 1000);
        if (i == 0)
            firstColours = arrays.colours;
    }
    const qint64 buildMs = timer.elapsed();
    std::printf("series viewer, %d files of 2 x %d traces x %d samples: load %lld ms, 3D arrays %lld ms, "
                "together %.3f s\n",
                files, containers.front()->tracesPerChannel, containers.front()->samples, loadMs, buildMs,
                double(loadMs + buildMs) / 1000.0);

    if (numpy) {
        const QString out = folder.filePath(QStringLiteral("numpy.u4"));
        QProcess py;
        py.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        py.start(QStringLiteral("/usr/bin/python3"), QStringList{QStringLiteral(VX_BENCH_SOURCE_DIR "/series_numpy.py"), out} + paths);
        if (!py.waitForFinished(1800000) || py.exitCode() != 0) {
            std::fprintf(stderr, "series_numpy.py failed\n");
            return 1;
        }
        const double seconds = py.readAllStandardOutput().trimmed().toDouble();
        QFile f(out);
        f.open(QIODevice::ReadOnly);
        const QByteArray reference = f.readAll();
        qint64 differing = -1;
        if (reference.size() == qint64(firstColours.size() * 4)) {
            differing = 0;
            for (size_t k = 0; k < firstColours.size(); ++k) {
                std::uint32_t v;
                std::memcpy(&v, reference.constData() + k * 4, 4);
                differing += v != firstColours[k];
            }
        }
        std::printf("numpy (read, split, grey) same run: %.3f s; series viewer %.1f x faster; first file's grey "
                    "array: %lld of %zu values differ\n",
                    seconds, seconds / (double(loadMs + buildMs) / 1000.0), differing, firstColours.size());
    }

    // "View 3D" of six files: the profiles handed over one by one, then the window's first frame.
    QList<CGPRFileContainer *> shown;
    for (size_t i = 0; i < containers.size() && i < 6; ++i)
        shown << containers[i].get();
    RenderArea plan(shown, SeriesServices());
    plan.resize(800, 400);
    plan.show();
    timer.restart();
    plan.showVolumeView();
    const qint64 handedMs = timer.elapsed();
    for (int i = 0; i < 3; ++i)
        QCoreApplication::processEvents();
    QOpenGLWidget *view = nullptr;
    for (QWidget *w : QApplication::topLevelWidgets())
        if (!view && w->isVisible())
            view = w->findChild<QOpenGLWidget *>();
    if (view)
        view->grabFramebuffer();
    std::printf("View 3D of %lld files: profiles handed over %lld ms, first frame with the volume %.3f s\n",
                qint64(shown.size()), handedMs, double(timer.elapsed()) / 1000.0);
    dpbCloseWindow();
    return 0;
}
