// The exported C interface. Nothing is thrown across it: every export catches what the work below
// may raise (OpenCV errors, allocation failures), logs it and answers as for a failure.
#include "camstrip.h"

#include "panoramalibrary.h"

#include <QDebug>

#include <exception>

namespace {

template<typename F, typename R>
R guarded(const char *name, R failed, F &&work)
{
    try {
        return work();
    } catch (const std::exception &e) {
        qWarning("Camstrip: exception in %s: %s", name, e.what());
    } catch (...) {
        qWarning("Camstrip: unknown exception in %s", name);
    }
    return failed;
}

Image_and_coordinates invalidImage()
{
    Image_and_coordinates r{};
    r.depth = 8;
    r.nChannels = 3;
    return r;
}

} // namespace

extern "C" {

int panorama_open_panoPelvar(char *path)
{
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
