#pragma once
// The interface of the 3D volume library as its callers see it: argument types and the exported
// functions. Points are in metres, plan x to the east, plan y to the north, z the height. Texts
// are UTF-16. Everything must be called on the caller's GUI thread.
#include <cstdint>

#if defined(DEPTHBOX_BUILD)
#define DPB_EXPORT __attribute__((visibility("default")))
#else
#define DPB_EXPORT
#endif

struct VolumePoint
{
    float x, y, z;
};

struct VolumeLayerPoint
{
    std::int32_t layerId;
    float depth; // metres below the trace's top point
    float value; // carried, not used
};

struct VolumeTraceLayers
{
    std::int32_t count;
    const VolumeLayerPoint *points;
};

struct VolumeLayerInfo
{
    std::int32_t layerId;
    std::uint32_t colour; // 0x00BBGGRR
    char16_t name[256];   // zero-terminated
    std::uint8_t extra[32];
};

extern "C" {
DPB_EXPORT int dpbIsWindowExist();
DPB_EXPORT int dpbInit();
// `owner`: the native window id of one of the caller's windows (0 for none).
DPB_EXPORT int dpbOpenVolumeWindow(std::uintptr_t owner, int languageId);
DPB_EXPORT void dpbCloseWindow();
// samples: nTraces x nSamples colours (bytes R, G, B, A in memory), sample s of trace t at
// s * nTraces + t, row 0 the deepest.
DPB_EXPORT void dpbAddProfile(int nTraces, int nSamples, const float *traceDepth, const VolumePoint *traceTop,
                              const std::uint32_t *samples, const VolumeTraceLayers *traceLayers, int nLayers,
                              const VolumeLayerInfo *layers, int volumeId);
DPB_EXPORT void dpbAddProfileFast(int nTraces, int nSamples, const float *traceDepth, const VolumePoint *traceTop,
                                  const std::uint32_t *samples, const VolumeTraceLayers *traceLayers, int nLayers,
                                  const VolumeLayerInfo *layers, int volumeId);
DPB_EXPORT void dpbCalcVolumeColors();
DPB_EXPORT void dpbAddTextLable(const VolumePoint *position, const char16_t *text, int textLength,
                                std::uint32_t colour);
DPB_EXPORT void dpbClear();
DPB_EXPORT void dpbCalcLayersSurfaces();
DPB_EXPORT int dpbAddTube(int nPoints, const VolumePoint *points, const char16_t *text, int textLength,
                          std::uint32_t colour);
DPB_EXPORT int dpbDeleteTube(int tubeId);
DPB_EXPORT int dpbSetColorModel(int model);
}

// Kept for old callers; does nothing. Its name carries its argument types.
DPB_EXPORT void dpbAddLayer(int, float *, float *, char16_t *, int, int);
