// The exported C interface. Nothing is thrown across it: every export catches what the work below
// may raise (OpenCV errors, allocation failures), logs it and answers as for a failure.
#include "camstrip.h"

#include "panoramalibrary.h"

#include <QDebug>

#include <exception>

namespace {

// Runs work and hands back its result converted to R, the type deduced from failed. Because failed
// is an ordinary argument, it is built before work starts, even on calls that succeed. work runs
// before this returns, so callers can capture their parameters by reference.
template<typename F, typename R>
R guarded(const char *name, R failed, F &&work)
{
    try {
        // Error codes that work returns pass through unchanged; only an exception replaces the
        // result with failed. A -3 returned by play, for example, reaches the caller as -3, while
        // a throw there becomes -1.
        return work();
    } catch (const std::exception &e) {
        // cv::Exception and std::bad_alloc both derive from std::exception, so their text is
        // logged here.
        qWarning("Camstrip: exception in %s: %s", name, e.what());
    } catch (...) {
        // Anything not derived from std::exception lands here, where no message can be read from
        // it.
        qWarning("Camstrip: unknown exception in %s", name);
    }
    return failed;
}

// Answer for image exports whose work threw: valid is false, both pointers are null and the sizes
// are 0 x 0, so a caller has to test valid before touching pixels.
Image_and_coordinates invalidImage()
{
    // The empty braces zero every field; only the fixed pixel format is filled in afterwards.
    Image_and_coordinates r{};
    r.depth = 8;
    r.nChannels = 3;
    return r;
}

} // namespace

extern "C" {

int panorama_play(int topmost, int keepBgr, int showWindow, int /*reserved*/, char *configDir, char *panoramaFile,
                  int eraseOnReverse, PanoramaOwner owner)
{
    // An exception gives the same -1 as a camera that cannot be opened; the log line tells them
    // apart.
    return guarded("panorama_play", -1, [&] {
        return CPanoramaLibrary::instance().play(topmost, keepBgr, showWindow, configDir, panoramaFile, eraseOnReverse,
                                                 owner);
    });
}

int panorama_play_photo(int topmost, int keepBgr, int showWindow, int /*reserved*/, char *configDir,
                        PanoramaOwner owner)
{
    return guarded("panorama_play_photo", -1, [&] {
        return CPanoramaLibrary::instance().playPhoto(topmost, keepBgr, showWindow, configDir, owner);
    });
}

void panorama_stop(void)
{
    // guarded needs a value to return, so the void exports pass and return a dummy 0 that is
    // dropped here.
    guarded("panorama_stop", 0, [] {
        CPanoramaLibrary::instance().stop();
        return 0;
    });
}

const char *panorama_stop_error(void)
{
    return CPanoramaLibrary::instance().stopError();
}

void panorama_photo_stop(void)
{
    guarded("panorama_photo_stop", 0, [] {
        CPanoramaLibrary::instance().photoStop();
        return 0;
    });
}

void panorama_set_window_visible(int visible)
{
    guarded("panorama_set_window_visible", 0, [&] {
        CPanoramaLibrary::instance().setWindowVisible(visible);
        return 0;
    });
}

void panorama_set_windows_rect(int x, int y, int w, int h)
{
    guarded("panorama_set_windows_rect", 0, [&] {
        CPanoramaLibrary::instance().setWindowRect(x, y, w, h);
        return 0;
    });
}

int panorama_get_windows_x(void)
{
    return guarded("panorama_get_windows_x", 0, [] { return CPanoramaLibrary::instance().knownWindowRect().x(); });
}

int panorama_get_windows_y(void)
{
    return guarded("panorama_get_windows_y", 0, [] { return CPanoramaLibrary::instance().knownWindowRect().y(); });
}

int panorama_get_windows_w(void)
{
    // Width and height fall back to 100 instead of 0, so an exception still yields a rectangle
    // with an area.
    return guarded("panorama_get_windows_w", 100,
                   [] { return CPanoramaLibrary::instance().knownWindowRect().width(); });
}

int panorama_get_windows_h(void)
{
    return guarded("panorama_get_windows_h", 100,
                   [] { return CPanoramaLibrary::instance().knownWindowRect().height(); });
}

Image_and_coordinates panorama_get_photo(int width, int height)
{
    return guarded("panorama_get_photo", invalidImage(),
                   [&] { return CPanoramaLibrary::instance().photo(width, height); });
}

int panorama_open_panoPelvar(char *path)
{
    // An exception while opening is reported as -3, the code for an incomplete or inconsistent
    // strip record.
    return guarded("panorama_open_panoPelvar", -3, [&] { return CPanoramaLibrary::instance().openPanorama(path); });
}

void panorama_set_current_trace(int trace)
{
    guarded("panorama_set_current_trace", 0, [&] {
        CPanoramaLibrary::instance().setCurrentTrace(trace);
        return 0;
    });
}

Image_and_coordinates panorama_get_image_and_coord(int width, int height)
{
    return guarded("panorama_get_image_and_coord", invalidImage(),
                   [&] { return CPanoramaLibrary::instance().imageAndCoordinates(width, height); });
}

Image_and_coordinates panorama_get_region_image(int firstTrace, int endTrace, int width)
{
    return guarded("panorama_get_region_image", invalidImage(),
                   [&] { return CPanoramaLibrary::instance().regionImage(firstTrace, endTrace, width); });
}

Image_and_coordinates panorama_get_region_image_pix(int trace, int width, int height)
{
    return guarded("panorama_get_region_image_pix", invalidImage(),
                   [&] { return CPanoramaLibrary::instance().regionImagePix(trace, width, height); });
}

} // extern "C"
