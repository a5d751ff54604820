/*
 * Reduces a profile line to the traces where it bends, samples its colours down to a bounded
 * texture, and picks and prints the steps of a scale. The functions keep no state and make no
 * OpenGL calls. textureTexels takes its dimensions from textureSize, so the two agree on the size
 * of the result.
 */
#include "profilegeometry.h"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace ProfileGeometry {

namespace {
struct Dir
{
    double x, y, z;
};

Dir difference(const VolumePoint &a, const VolumePoint &b)
{
    return {double(b.x) - a.x, double(b.y) - a.y, double(b.z) - a.z};
}

double length(const Dir &d)
{
    return std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
}
} // namespace

std::vector<int> keptTraces(const VolumePoint *top, int count)
{
    std::vector<int> kept;
    if (count < 1)
        return kept;
    kept.push_back(0);
    // The direction later segments are compared with: the first segment's, or the x axis if that
    // segment is shorter than 0.1 and so too short to trust.
    Dir reference{1, 0, 0};
    if (count > 1) {
        const Dir first = difference(top[0], top[1]);
        const double l = length(first);
        if (l >= 0.1)
            reference = {first.x / l, first.y / l, first.z / l};
    }
    double lastCosine = 0;
    for (int k = 0; k + 1 < count; ++k) {
        const Dir seg = difference(top[k], top[k + 1]);
        const double l = length(seg);
        // Repeated points have no direction, and dividing by their length would give NaN.
        if (l == 0)
            continue;
        const Dir unit{seg.x / l, seg.y / l, seg.z / l};
        const double c = unit.x * reference.x + unit.y * reference.y + unit.z * reference.z;
        // 0.001 is a turn of about 2.6 degrees. The reference changes only at a bend, so slow
        // curves add up: with 1 degree per segment the third degree triggers. After a turn beyond
        // 90 degrees the sign test keeps the next bend candidate too.
        if (1 - c > 0.001 || (c > 0 && lastCosine < 0) || (c < 0 && lastCosine > 0)) {
            if (kept.back() != k)
                kept.push_back(k);
            reference = unit;
            lastCosine = c;
        }
    }
    if (kept.back() != count - 1)
        kept.push_back(count - 1);
    return kept;
}

TextureSize textureSize(int traces, int samples)
{
    return {std::min(traces, kMaxTextureWidth), std::min(samples, kMaxTextureHeight)};
}

std::vector<std::uint32_t> textureTexels(int traces, int samples, const std::uint32_t *colours)
{
    const TextureSize size = textureSize(traces, samples);
    std::vector<std::uint32_t> texels(std::size_t(size.width) * size.height);
    std::vector<long long> column(size.width);
    // Picks the nearest lower trace without averaging: of 8000 traces, column 1 shows trace 2. The
    // product is formed in long long because it can exceed an int.
    for (int j = 0; j < size.width; ++j)
        column[j] = traces > kMaxTextureWidth ? (long long)j * traces / kMaxTextureWidth : j;
    for (int r = 0; r < size.height; ++r) {
        const long long sample = samples > kMaxTextureHeight ? (long long)r * samples / kMaxTextureHeight : r;
        const std::uint32_t *row = colours + sample * traces;
        std::uint32_t *out = texels.data() + std::size_t(r) * size.width;
        for (int j = 0; j < size.width; ++j)
            out[j] = row[column[j]];
    }
    return texels;
}

double tickStep(double size)
{
    // Climbs 0.01, 0.05, 0.1, 0.5 and so on to the first value not below the size, then takes a
    // tenth: 30 stops at 50 and gives 5, 70 stops at 100 and gives 10.
    double s = 0.01;
    while (size > s) {
        s *= 5;
        if (s > size)
            break;
        s *= 2;
    }
    return s / 10;
}

std::string tickLabel(double value, double step)
{
    // to_chars ignores the locale the application set: a Russian desktop would otherwise get
    // decimal commas in the scale.
    char text[64];
    const auto end = std::to_chars(text, text + sizeof text, std::fabs(value), std::chars_format::fixed,
                                   step <= 0.98 ? 2 : 0);
    return std::string(text, end.ptr);
}

} // namespace ProfileGeometry
