// Loads the 3D volume library and calls it as its callers do: init when no window exists, open
// the window with an owner window of its own, and add profiles only to a new window. Options:
//   depthbox_host LIBRARY [--language ID] [--profiles N] [--traces N] [--samples N]
//                 [--colour 0xAABBGGRR] [--colour-model N] [--screenshot FILE.png] [--close]
// Prints "open <result>" and, with --screenshot, the picture's size.
#include "host/hostprofiles.h"

#include <QApplication>
#include <QLibrary>
#include <QOpenGLWidget>
#include <QWidget>

#include <cstdio>

namespace {
// Ends the process with code 3 when the symbol is missing, so the returned pointer is never null
// and main calls it unchecked. Fn must match the exported signature, because the cast checks
// nothing.
template <typename Fn>
Fn bind(QLibrary &library, const char *name)
{
    auto fn = reinterpret_cast<Fn>(library.resolve(name));
    if (!fn) {
        std::fprintf(stderr, "%s missing\n", name);
        std::exit(3);
    }
    return fn;
}
} // namespace

// The exit code tells where a run stopped: 2 for the arguments, 3 for the library or one of its
// symbols, 4 when no view was found, 5 when the picture could not be saved.
int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 2) {
        std::fprintf(stderr, "usage: depthbox_host LIBRARY [options]\n");
        return 2;
    }
    int language = 1033, profiles = 1, traces = 100, samples = 64, colourModel = -1;
    std::uint32_t colour = 0;
    QString screenshot;
    bool close = false;
    for (int i = 2; i < args.size(); ++i) {
        const QString &a = args[i];
        // An option that ends the command line gets an empty value, which the number conversions
        // turn into 0.
        const QString next = i + 1 < args.size() ? args[i + 1] : QString();
        // The comma keeps the assignment and the extra step over the value in one branch. The
        // colour is read with base 0, so a 0x prefix selects hexadecimal.
        if (a == QLatin1String("--language"))
            language = next.toInt(), ++i;
        else if (a == QLatin1String("--profiles"))
            profiles = next.toInt(), ++i;
        else if (a == QLatin1String("--traces"))
            traces = next.toInt(), ++i;
        else if (a == QLatin1String("--samples"))
            samples = next.toInt(), ++i;
        else if (a == QLatin1String("--colour"))
            colour = next.toUInt(nullptr, 0), ++i;
        else if (a == QLatin1String("--colour-model"))
            colourModel = next.toInt(), ++i;
        else if (a == QLatin1String("--screenshot"))
            screenshot = next, ++i;
        else if (a == QLatin1String("--close"))
            close = true;
        else {
            std::fprintf(stderr, "unknown option %s\n", qPrintable(a));
            return 2;
        }
    }

    QLibrary library(args[1]);
    if (!library.load()) {
        std::fprintf(stderr, "%s\n", qPrintable(library.errorString()));
        return 3;
    }
    const auto isWindowExist = bind<int (*)()>(library, "dpbIsWindowExist");
    const auto init = bind<int (*)()>(library, "dpbInit");
    const auto open = bind<int (*)(std::uintptr_t, int)>(library, "dpbOpenVolumeWindow");
    const auto closeWindow = bind<void (*)()>(library, "dpbCloseWindow");
    // decltype takes the signature from the header without using the function itself, so the host
    // needs no link to the library.
    const auto addProfile = bind<decltype(&dpbAddProfile)>(library, "dpbAddProfile");
    const auto setColorModel = bind<int (*)(int)>(library, "dpbSetColorModel");

    QWidget owner;
    owner.setWindowTitle(QStringLiteral("owner"));
    owner.resize(200, 100);
    owner.show();

    if (isWindowExist() == 0)
        init();
    // Must be read before the open call, which may create the window; afterwards a new window
    // would look like an existing one and get no profiles.
    const bool existed = isWindowExist() != 0;
    const int opened = open(std::uintptr_t(owner.winId()), language);
    std::printf("open %d\n", opened);
    if (colourModel >= 0)
        std::printf("colour model %d\n", setColorModel(colourModel));
    if (!existed)
        for (int i = 0; i < profiles; ++i) {
            const HostProfile p = makeHostProfile(i, profiles, traces, samples, colour);
            addProfile(p.traces, p.samples, p.depth.data(), p.top.data(), p.colours.data(), nullptr, 0, nullptr, 0);
        }
    if (!screenshot.isEmpty()) {
        // The view is the first QOpenGLWidget below a top-level window other than the owner.
        QOpenGLWidget *view = nullptr;
        for (QWidget *w : QApplication::topLevelWidgets())
            if (w != &owner && !view)
                view = w->findChild<QOpenGLWidget *>();
        if (!view) {
            std::fprintf(stderr, "no volume window\n");
            return 4;
        }
        // The host never enters an event loop, so no paint event can be awaited; grabFramebuffer
        // renders the view itself and returns the picture.
        const QImage shot = view->grabFramebuffer();
        if (!shot.save(screenshot))
            return 5;
        std::printf("screenshot %dx%d\n", shot.width(), shot.height());
    }
    // Asked again here because the window may not have opened at all.
    if (close && isWindowExist())
        closeWindow();
    std::fflush(stdout);
    return 0;
}
