// A stand-in for the camera panorama library: every export the acquisition program calls, with
// results and exceptions set by the test through fake_camera_configure, and a log of the calls
// (name and arguments, one line each) read through fake_camera_calls.
#include "camstrip.h"

#include <stdexcept>
#include <string>
#include <vector>

namespace {
int playResult = 0;
int photoResult = 0;
int throwMask = 0;  // 1 play, 2 play_photo, 4 get_photo, 8 stop
int photoValid = 1;
std::string stopError;
std::string calls;
std::vector<unsigned char> pixels;
int rect[4] = {10, 20, 300, 200};

void call(const std::string &line) { calls += line + "\n"; }
} // namespace

#define FAKE_EXPORT extern "C" __attribute__((visibility("default")))

FAKE_EXPORT void fake_camera_configure(int play, int photo, int mask, int valid)
{
    playResult = play;
    photoResult = photo;
    throwMask = mask;
    photoValid = valid;
    stopError.clear();
    calls.clear();
}

// What panorama_stop_error answers from now on.
FAKE_EXPORT void fake_camera_set_stop_error(const char *text) { stopError = text; }

FAKE_EXPORT const char *fake_camera_calls() { return calls.c_str(); }

FAKE_EXPORT int panorama_play(int a, int b, int c, int d, char *config, char *file, int e, PanoramaOwner owner)
{
    call("play " + std::to_string(a) + " " + std::to_string(b) + " " + std::to_string(c) + " " + std::to_string(d)
         + " " + config + " " + file + " " + std::to_string(e) + " " + std::to_string(owner));
    if (throwMask & 1)
        throw std::runtime_error("play");
    return playResult;
}

FAKE_EXPORT int panorama_play_photo(int a, int b, int c, int d, char *config, PanoramaOwner owner)
{
    call("play_photo " + std::to_string(a) + " " + std::to_string(b) + " " + std::to_string(c) + " "
         + std::to_string(d) + " " + config + " " + std::to_string(owner));
    if (throwMask & 2)
        throw std::runtime_error("play_photo");
    return photoResult;
}

FAKE_EXPORT void panorama_stop(void)
{
    call("stop");
    if (throwMask & 8)
        throw std::runtime_error("stop");
}

FAKE_EXPORT const char *panorama_stop_error(void) { return stopError.c_str(); }

FAKE_EXPORT void panorama_photo_stop(void) { call("photo_stop"); }
FAKE_EXPORT void panorama_set_current_trace(int trace) { call("trace " + std::to_string(trace)); }
FAKE_EXPORT void panorama_set_window_visible(int v) { call("visible " + std::to_string(v)); }

FAKE_EXPORT void panorama_set_windows_rect(int x, int y, int w, int h)
{
    call("rect " + std::to_string(x) + " " + std::to_string(y) + " " + std::to_string(w) + " " + std::to_string(h));
    rect[0] = x;
    rect[1] = y;
    rect[2] = w;
    rect[3] = h;
}

FAKE_EXPORT int panorama_get_windows_x(void) { return rect[0]; }
FAKE_EXPORT int panorama_get_windows_y(void) { return rect[1]; }
FAKE_EXPORT int panorama_get_windows_w(void) { return rect[2]; }
FAKE_EXPORT int panorama_get_windows_h(void) { return rect[3]; }

// A 5 x 3 picture whose rows lie 20 bytes apart (15 bytes of pixels, 5 of padding 0xEE); pixel
// (x, y) is red 10x, green 20y, blue 7.
FAKE_EXPORT Image_and_coordinates panorama_get_photo(int width, int height)
{
    call("photo " + std::to_string(width) + " " + std::to_string(height));
    if (throwMask & 4)
        throw std::runtime_error("photo");
    pixels.assign(20 * 3, 0xEE);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 5; ++x) {
            pixels[20 * y + 3 * x] = static_cast<unsigned char>(10 * x);
            pixels[20 * y + 3 * x + 1] = static_cast<unsigned char>(20 * y);
            pixels[20 * y + 3 * x + 2] = 7;
        }
    Image_and_coordinates r{};
    r.valid = photoValid != 0;
    r.imageData = pixels.data();
    r.width = 5;
    r.height = 3;
    r.width_original = 640;
    r.height_original = 480;
    r.depth = 8;
    r.nChannels = 3;
    r.widthStep = 20;
    r.traceCoordinates = nullptr;
    return r;
}
