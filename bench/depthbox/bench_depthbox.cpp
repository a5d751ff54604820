// Adds 100 profiles of 4000 traces x 256 samples to the 3D volume library with
// dpbAddProfileFast and compares the time with uploading the same 100 textures with plain
// glTexImage2D and glGenerateMipmap (and, for ten of them, with gluBuild2DMipmaps) in a context of
// its own. Needs an X server: without one it runs itself again under xvfb-run.
#include "host/hostprofiles.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLibrary>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLExtraFunctions>

#include <GL/glu.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

namespace {
constexpr int kProfiles = 100;
constexpr int kTraces = 4000;
constexpr int kSamples = 256;

// Nanoseconds, as QElapsedTimer gives them, to milliseconds for printing.
double ms(qint64 ns)
{
    return double(ns) / 1e6;
}
} // namespace

int main(int argc, char **argv)
{
    // The marker argument tells the second start from the first; without it the program would
    // start itself for ever. execvp replaces this process, so the lines after it run only when
    // xvfb-run could not be started.
    if (argc < 2 || std::strcmp(argv[1], "--under-xvfb") != 0) {
        std::vector<char *> args{const_cast<char *>("xvfb-run"), const_cast<char *>("-a"), const_cast<char *>("-s"),
                                 const_cast<char *>("-screen 0 1280x800x24"), argv[0],
                                 const_cast<char *>("--under-xvfb"), nullptr};
        execvp("xvfb-run", args.data());
        std::perror("xvfb-run");
        return 1;
    }
    // Must precede the QApplication, whose constructor picks the platform plugin. An inherited
    // value is overwritten.
    setenv("QT_QPA_PLATFORM", "xcb", 1);
    QApplication app(argc, argv);

    // The library is loaded at run time from the path the build defines, and reached through its
    // exported names alone.
    QLibrary library(QStringLiteral(DEPTHBOX_LIBRARY));
    if (!library.load()) {
        std::fprintf(stderr, "%s\n", qPrintable(library.errorString()));
        return 1;
    }
    // decltype takes the function's type from the header without linking to it. The cast is
    // unchecked, so header and library have to agree on the signatures.
    const auto init = reinterpret_cast<decltype(&dpbInit)>(library.resolve("dpbInit"));
    const auto open = reinterpret_cast<decltype(&dpbOpenVolumeWindow)>(library.resolve("dpbOpenVolumeWindow"));
    const auto addFast = reinterpret_cast<decltype(&dpbAddProfileFast)>(library.resolve("dpbAddProfileFast"));
    const auto close = reinterpret_cast<decltype(&dpbCloseWindow)>(library.resolve("dpbCloseWindow"));
    if (!init || !open || !addFast || !close)
        return 1;
    init();
    if (open(0, 1049) != 1)
        return 1;

    // One profile serves for all 100 calls; just its position changes between them.
    HostProfile profile = makeHostProfile(0, 1, kTraces, kSamples, 0);
    QElapsedTimer timer;
    qint64 library_ns = 0;
    for (int i = 0; i < kProfiles; ++i) {
        // Moves the profile to x = i, giving each call a place of its own. This happens before the
        // clock starts and is not counted.
        for (VolumePoint &p : profile.top)
            p.x = float(i);
        timer.start();
        addFast(kTraces, kSamples, profile.depth.data(), profile.top.data(), profile.colours.data(), nullptr, 0,
                nullptr, 0);
        // Sums the calls alone, since the timer starts afresh for each profile.
        library_ns += timer.nsecsElapsed();
    }
    close();

    QSurfaceFormat format;
    format.setProfile(QSurfaceFormat::CompatibilityProfile);
    format.setVersion(2, 1);
    QOpenGLContext context;
    context.setFormat(format);
    QOffscreenSurface surface;
    surface.setFormat(format);
    surface.create();
    if (!context.create() || !context.makeCurrent(&surface))
        return 1;
    QOpenGLExtraFunctions *gl = context.extraFunctions();
    // The texture the library makes of this profile: 4000 x 256 texels, one per trace and sample.
    const std::vector<std::uint32_t> &texels = profile.colours;
    std::vector<GLuint> ids(kProfiles);
    gl->glGenTextures(kProfiles, ids.data());
    // Rows are tightly packed, 4000 texels of 4 bytes or 16,000 bytes each, so no padding is to be
    // skipped. The setting holds for the GLU uploads as well.
    gl->glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    timer.start();
    for (GLuint id : ids) {
        gl->glBindTexture(GL_TEXTURE_2D, id);
        gl->glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, kTraces, kSamples, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels.data());
        gl->glGenerateMipmap(GL_TEXTURE_2D);
    }
    // OpenGL may only queue the commands. Waiting for them to finish puts the uploads and the
    // mipmaps themselves into the measured time.
    gl->glFinish();
    const qint64 plain_ns = timer.nsecsElapsed();
    gl->glDeleteTextures(kProfiles, ids.data());

    // GLU filters the mipmap levels on the processor, so ten textures are enough for a figure per
    // texture. Their names reuse the first ten places of `ids`, free since the deletion above.
    constexpr int kGlu = 10;
    gl->glGenTextures(kGlu, ids.data());
    timer.start();
    for (int i = 0; i < kGlu; ++i) {
        gl->glBindTexture(GL_TEXTURE_2D, ids[i]);
        gluBuild2DMipmaps(GL_TEXTURE_2D, 4, kTraces, kSamples, GL_RGBA, GL_UNSIGNED_BYTE, texels.data());
    }
    gl->glFinish();
    const qint64 glu_ns = timer.nsecsElapsed();
    gl->glDeleteTextures(kGlu, ids.data());

    // Needs the context to be still current. The name tells whether a graphics card or a software
    // renderer produced the figures.
    std::printf("renderer: %s\n", reinterpret_cast<const char *>(gl->glGetString(GL_RENDERER)));
    std::printf("dpbAddProfileFast, %d profiles of %d x %d: %.1f ms (%.2f ms each)\n", kProfiles, kTraces, kSamples,
                ms(library_ns), ms(library_ns) / kProfiles);
    std::printf("glTexImage2D + glGenerateMipmap, %d textures: %.1f ms (%.2f ms each)\n", kProfiles, ms(plain_ns),
                ms(plain_ns) / kProfiles);
    std::printf("gluBuild2DMipmaps, %d textures: %.1f ms (%.2f ms each)\n", kGlu, ms(glu_ns), ms(glu_ns) / kGlu);
    return 0;
}
