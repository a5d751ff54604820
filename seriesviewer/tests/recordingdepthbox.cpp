// A stand-in for the 3D volume library: it keeps an instance and a window flag and appends
// every call, with every array it receives, to the file named by VX_DEPTHBOX_RECORD, one line
// a call:
//   dpbOpenVolumeWindow <owner> <language>
//   dpbAddTextLable <x> <y> <z> <colour hex> <text as UTF-16 code units in hex, "." between>
//   dpbAddProfile <traces> <samples> <0|1: layer arguments all null>
//   depth <floats>   tops <x y z ...>   colours <hex ...>   (the arrays of the profile above)
#include "depthbox.h"

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <string>

#define EXPORT extern "C" __attribute__((visibility("default")))

namespace {

bool instance = false;
bool window = false;

void append(const std::string &text)
{
    const char *path = std::getenv("VX_DEPTHBOX_RECORD");
    if (!path || !*path)
        return;
    if (FILE *f = std::fopen(path, "ab")) {
        std::fwrite(text.data(), 1, text.size(), f);
        std::fclose(f);
    }
}

std::string number(float v)
{
    char buffer[32];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, v);
    return std::string(buffer, result.ptr);
}

std::string hex(std::uint32_t v)
{
    char buffer[16];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, v, 16);
    return std::string(buffer, result.ptr);
}

} // namespace

EXPORT int dpbInit()
{
    append("dpbInit\n");
    instance = true;
    return 1;
}

EXPORT int dpbIsWindowExist()
{
    append("dpbIsWindowExist\n");
    return instance && window ? 1 : 0;
}

EXPORT int dpbOpenVolumeWindow(std::uintptr_t owner, int languageId)
{
    append("dpbOpenVolumeWindow " + std::to_string(owner) + ' ' + std::to_string(languageId) + '\n');
    if (!instance)
        return 0;
    window = true;
    return 1;
}

EXPORT void dpbCloseWindow()
{
    append("dpbCloseWindow\n");
    window = false;
}

EXPORT void dpbAddTextLable(const VolumePoint *position, const char16_t *text, int textLength, std::uint32_t colour)
{
    std::string line = "dpbAddTextLable " + number(position->x) + ' ' + number(position->y) + ' ' + number(position->z)
                       + ' ' + hex(colour) + ' ';
    for (int i = 0; i < textLength; ++i)
        line += (i ? "." : "") + hex(text[i]);
    append(line + '\n');
}

EXPORT void dpbAddProfile(int nTraces, int nSamples, const float *traceDepth, const VolumePoint *traceTop,
                          const std::uint32_t *samples, const VolumeTraceLayers *traceLayers, int nLayers,
                          const VolumeLayerInfo *layers, int volumeId)
{
    const bool restNull = !traceLayers && nLayers == 0 && !layers && volumeId == 0;
    std::string text = "dpbAddProfile " + std::to_string(nTraces) + ' ' + std::to_string(nSamples) + ' '
                       + (restNull ? "1" : "0") + "\ndepth";
    for (int t = 0; t < nTraces; ++t)
        text += ' ' + number(traceDepth[t]);
    text += "\ntops";
    for (int t = 0; t < nTraces; ++t)
        text += ' ' + number(traceTop[t].x) + ' ' + number(traceTop[t].y) + ' ' + number(traceTop[t].z);
    text += "\ncolours";
    for (long long i = 0; i < static_cast<long long>(nTraces) * nSamples; ++i)
        text += ' ' + hex(samples[i]);
    append(text + '\n');
}
