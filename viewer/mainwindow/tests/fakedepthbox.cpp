// A stand-in for the 3D volume library with the six functions the viewer calls: it keeps a
// window flag and records each call and a copy of its data.
#include "fakedepthbox.h"

using namespace FakeDepthbox;

namespace {
// Shared by every export. Nothing here empties it, so calls, labels and profiles pile up until the
// test clears them through fakeDepthboxRecord().
Record record;
}

// C linkage keeps the names unmangled for lookup by plain name; default visibility exports them
// even under a hidden-visibility build.
#define EXPORT extern "C" __attribute__((visibility("default")))

EXPORT Record *fakeDepthboxRecord()
{
    return &record;
}

EXPORT int dpbInit()
{
    record.calls.push_back("dpbInit");
    record.instance = true;
    return 1;
}

EXPORT int dpbIsWindowExist()
{
    record.calls.push_back("dpbIsWindowExist");
    return record.instance && record.window ? 1 : 0;
}

EXPORT int dpbOpenVolumeWindow(std::uintptr_t owner, int languageId)
{
    record.calls.push_back("dpbOpenVolumeWindow");
    // Before dpbInit() the open is refused: the call is recorded, but window, owner and language
    // stay as they were.
    if (!record.instance)
        return 0;
    record.window = true;
    record.owner = owner;
    record.language = languageId;
    return 1;
}

EXPORT void dpbCloseWindow()
{
    record.calls.push_back("dpbCloseWindow");
    record.window = false;
}

EXPORT void dpbAddProfile(int traces, int samples, const float *depth, const Point *top, const std::uint32_t *rgba,
                          const void *layers, int layerCount, const void *layerInfo, int volumeId)
{
    record.calls.push_back("dpbAddProfile");
    Profile p;
    p.traces = traces;
    p.samples = samples;
    p.depth.assign(depth, depth + traces);
    p.top.assign(top, top + traces);
    // One colour per sample of each trace. Widening before the multiplication keeps a large
    // product from overflowing int.
    p.rgba.assign(rgba, rgba + static_cast<long long>(traces) * samples);
    p.restNull = !layers && layerCount == 0 && !layerInfo && volumeId == 0;
    record.profiles.push_back(std::move(p));
}

EXPORT void dpbAddTextLable(const Point *position, const char16_t *text, int length, std::uint32_t colour)
{
    record.calls.push_back("dpbAddTextLable");
    // The length bounds the copy, so the text needs no terminator.
    record.labels.push_back({*position, std::u16string(text, text + length), length, colour});
}
