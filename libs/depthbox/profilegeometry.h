#pragma once
// The plain arithmetic of profile strips: which traces a strip keeps, how its sample texture is
// sampled, and the tick step of a scale.
#include "depthbox.h"

#include <cstdint>
#include <string>
#include <vector>

namespace ProfileGeometry {

constexpr int kMaxTextureWidth = 4000;
constexpr int kMaxTextureHeight = 256;

// Indices of the traces where the line's direction changes (first and last always).
std::vector<int> keptTraces(const VolumePoint *top, int count);

struct TextureSize
{
    int width = 0;
    int height = 0;
};
TextureSize textureSize(int traces, int samples);
// Texels row by row, row 0 the bottom (deepest sample).
std::vector<std::uint32_t> textureTexels(int traces, int samples, const std::uint32_t *colours);

// The step of a scale along an extent of `size` metres.
double tickStep(double size);
// A scale label: the value's magnitude, with two decimals on scales of steps below a metre.
std::string tickLabel(double value, double step);

} // namespace ProfileGeometry
