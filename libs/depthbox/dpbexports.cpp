// The exported functions: thin calls into the one instance, each answering for a missing one.
#include "depthbox.h"
#include "depthboxinstance.h"

namespace {
// Looked up again on every call rather than kept, so an instance made later by dpbInit is found;
// the exports test the pointer before using it.
cDepthbox *dpb()
{
    return cDepthbox::instance();
}
} // namespace

extern "C" {

// 0 covers both a missing instance and an instance without a window, so a caller cannot tell the
// two apart by it.
int dpbIsWindowExist()
{
    return dpb() && dpb()->hasWindow() ? 1 : 0;
}

int dpbInit()
{
    return cDepthbox::create() ? 1 : 0;
}

int dpbOpenVolumeWindow(std::uintptr_t owner, int languageId)
{
    return dpb() ? dpb()->openWindow(owner, languageId) : 0;
}

void dpbCloseWindow()
{
    if (dpb())
        dpb()->closeWindow();
}

void dpbAddProfile(int nTraces, int nSamples, const float *traceDepth, const VolumePoint *traceTop,
                   const std::uint32_t *samples, const VolumeTraceLayers *traceLayers, int nLayers,
                   const VolumeLayerInfo *layers, int volumeId)
{
    // The computation is requested only for a profile that addProfile accepted. Ten calls in a row
    // make ten requests but one computation, since requestVolumeColors defers it.
    if (dpb() && dpb()->addProfile(nTraces, nSamples, traceDepth, traceTop, samples, traceLayers, nLayers, layers,
                                   volumeId))
        dpb()->requestVolumeColors();
}

void dpbAddProfileFast(int nTraces, int nSamples, const float *traceDepth, const VolumePoint *traceTop,
                       const std::uint32_t *samples, const VolumeTraceLayers *traceLayers, int nLayers,
                       const VolumeLayerInfo *layers, int volumeId)
{
    // Only stores the profile: no computation is requested, which leaves it to dpbCalcVolumeColors
    // after the last one. A refusal is not reported to the caller here.
    if (dpb())
        dpb()->addProfile(nTraces, nSamples, traceDepth, traceTop, samples, traceLayers, nLayers, layers, volumeId);
}

void dpbCalcVolumeColors()
{
    if (dpb())
        dpb()->calcVolumeColors();
}

void dpbAddTextLable(const VolumePoint *position, const char16_t *text, int textLength, std::uint32_t colour)
{
    if (dpb())
        dpb()->addTextLabel(position, text, textLength, colour);
}

void dpbClear()
{
    // Unlike the other data calls this one also needs a window; without one the stored data stay
    // as they are.
    if (dpb() && dpb()->hasWindow())
        dpb()->clear();
}

void dpbCalcLayersSurfaces()
{
    if (dpb())
        dpb()->calcLayersSurfaces();
}

int dpbAddTube(int nPoints, const VolumePoint *points, const char16_t *text, int textLength, std::uint32_t colour)
{
    // Tube ids count up from 1, so -1 cannot be mistaken for one.
    return dpb() ? dpb()->addTube(nPoints, points, text, textLength, colour) : -1;
}

int dpbDeleteTube(int tubeId)
{
    return dpb() ? dpb()->deleteTube(tubeId) : -1;
}

int dpbSetColorModel(int model)
{
    return dpb() ? dpb()->setColorModel(model) : -1;
}

} // extern "C"

void dpbAddLayer(int, float *, float *, char16_t *, int, int)
{
}
