// A stand-in for the camera panorama library with its two reading functions, so that the
// panorama window can be tested without a camera recording. A panorama "file" holds the result
// code that opening it gives, as text; after a successful open every region is a picture of
// one colour whose strips carry the traces from trace - 40 (at least 0) to trace + 40 in steps
// of 10, or no strip at all from trace 1000 on.
#include "camstrip.h"

#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

bool opened = false;
int regionCalls = 0;
std::vector<unsigned char> pixels;
std::vector<TraceCoordinate> strips;
TraceCoordinateList stripList{0, nullptr};

} // namespace

#define FAKE_EXPORT extern "C" __attribute__((visibility("default")))

FAKE_EXPORT int panorama_open_panoPelvar(char *path)
{
    opened = false;
    FILE *file = std::fopen(path, "rb");
    if (!file)
        return -5;
    char text[32] = {};
    const size_t n = std::fread(text, 1, sizeof text - 1, file);
    std::fclose(file);
    text[n] = 0;
    const int code = std::atoi(text);
    opened = code == 0;
    return code;
}

FAKE_EXPORT Image_and_coordinates panorama_get_region_image_pix(int trace, int width, int height)
{
    ++regionCalls;
    Image_and_coordinates r{};
    r.depth = 8;
    r.nChannels = 3;
    if (!opened || width <= 0 || height <= 0)
        return r;
    const int stride = (width * 3 + 3) & ~3;
    pixels.assign(size_t(stride) * height, 0);
    for (int y = 0; y < height; ++y) {
        unsigned char *row = pixels.data() + size_t(y) * stride;
        for (int x = 0; x < width; ++x) {
            row[3 * x] = 200;
            row[3 * x + 1] = 100;
            row[3 * x + 2] = 50;
        }
    }
    strips.clear();
    if (trace < 1000) {
        for (int t = trace - 40 < 0 ? 0 : trace - 40; t <= trace + 40; t += 10)
            strips.push_back(TraceCoordinate{t, 0, 0});
    }
    stripList = TraceCoordinateList{int32_t(strips.size()), strips.data()};
    r.valid = true;
    r.imageData = pixels.data();
    r.width = width;
    r.height = height;
    r.width_original = width;
    r.height_original = height;
    r.widthStep = stride;
    r.traceCoordinates = &stripList;
    return r;
}

FAKE_EXPORT int fake_region_calls()
{
    return regionCalls;
}

FAKE_EXPORT void fake_reset()
{
    opened = false;
    regionCalls = 0;
}
