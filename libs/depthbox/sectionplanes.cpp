/*
 * Moves section planes inside a volume's box and computes the picture each one shows. Key steps
 * and mouse drags both change a plane's position, pass it through the same limit at the box faces
 * and set its changed flag. The texture is computed apart from that, from the grid and a
 * coordinate alone, by blending the two cell layers beside it.
 */
#include "sectionplanes.h"

#include "orbitcamera.h"

#include <QtMath>

#include <algorithm>
#include <cmath>

float SectionPlanes::margin(const VolumeMatrix &volume, int axis)
{
    // Kept clear of the faces so that a section never samples past the last cell pair.
    switch (axis) {
    // A share of the extent with a cap: an extent of 2 gives 0.002 here and 0.02 on the other
    // axes.
    case 0:
        return std::min(volume.size[0] / 1000, 0.5f);
    case 1:
        return std::min(volume.size[1] / 100, 0.1f);
    default:
        return std::min(volume.size[2] / 100, 0.5f);
    }
}

float SectionPlanes::limited(const VolumeMatrix &volume, int axis, float value, int side)
{
    const float m = margin(volume, axis);
    if (side <= 0)
        value = std::max(value, volume.min[axis] + m);
    if (side >= 0)
        value = std::min(value, volume.max[axis] - m);
    return value;
}

void SectionPlanes::keyMove(CrossingPlane &plane, const VolumeMatrix &volume, int axis, int direction)
{
    const float moved = plane.position[axis] + float(direction) * 0.002f * volume.size[axis];
    // Only the end being approached is limited, so a plane lying beyond the opposite face steps
    // back gradually instead of jumping.
    plane.position[axis] = limited(volume, axis, moved, direction);
    plane.changed = true;
}

void CrossingPlane::drag(QPoint mouse, const VolumeMatrix &volume)
{
    // Measured from the previous position, so lastMouse must hold the press point before the first
    // drag.
    const double dx = mouse.x() - lastMouse.x(), dy = mouse.y() - lastMouse.y();
    const double yaw = qDegreesToRadians(m_camera.yaw()); // the camera keeps degrees
    switch (axis) {
    case 1:
        // Screen y grows downwards, hence the minus: 10 pixels up in a box 2 high raises the plane
        // by 0.02.
        position[1] -= float(dy / 100 * volume.size[1] / 10);
        break;
    case 0:
        // At yaw 0 only vertical mouse movement counts here and only horizontal movement for axis
        // 2; at 90 degrees the two swap.
        position[0] += float((std::sin(yaw) * dx / 100 + std::cos(yaw) * dy / 100) * volume.size[0] / 10);
        break;
    default:
        position[2] += float((std::sin(yaw) * dy / 100 - std::cos(yaw) * dx / 100) * volume.size[2] / 10);
        break;
    }
    lastMouse = mouse;
    changed = true;
    for (int a = 0; a < 3; ++a)
        position[a] = SectionPlanes::limited(volume, a, position[a]);
}

SectionPlanes::Texture SectionPlanes::sectionTexture(const VolumeMatrix &volume, int axis, float coordinate)
{
    Texture t;
    const int n = axis == 0 ? volume.nx : axis == 1 ? volume.ny : volume.nz;
    // Blending needs two layers, and the clamp to n - 2 below needs a range that is not reversed;
    // otherwise the texture stays empty.
    if (!volume.allocated() || n < 2)
        return t;
    const double f = (double(coordinate) - volume.min[axis]) * n / volume.size[axis];
    // Clamped before the cast so that a far-off coordinate still fits an int. With 10 cells over
    // an extent of 5, 2.6 from the low face gives f = 5.2, so layers 5 and 6 mix with q = 0.2.
    const int l = std::clamp(int(std::clamp(std::floor(f), 0.0, double(n))), 0, n - 2);
    // Past the last pair q stays at 1: f = 9.9 of 10 cells gives l = 8 and shows layer 9 alone.
    const double q = std::clamp(f - l, 0.0, 1.0);
    const auto mix = [q](std::uint32_t a, std::uint32_t b) {
        std::uint32_t out = 0;
        for (int byte = 0; byte < 4; ++byte) {
            const double va = (a >> (8 * byte)) & 0xffu, vb = (b >> (8 * byte)) & 0xffu;
            out |= (std::uint32_t((1 - q) * va + q * vb) & 0xffu) << (8 * byte);
        }
        return out;
    };
    const auto cell = [&](int level, int column, int row) { return volume.colours[volume.index(level, column, row)]; };
    // (column a, row b) of the texture; rows run from the far side of the other axis.
    int across = 0;
    switch (axis) {
    case 0:
        t.width = volume.ny;
        across = t.height = volume.nz;
        break;
    case 1:
        t.width = volume.nx;
        across = t.height = volume.nz;
        break;
    default:
        t.width = volume.ny;
        across = t.height = volume.nx;
        break;
    }
    t.texels.resize(std::size_t(t.width) * std::size_t(t.height));
    for (int a = 0; a < t.width; ++a)
        for (int b = 0; b < across; ++b) {
            std::uint32_t lo, hi;
            if (axis == 0) {
                lo = cell(a, l, b);
                hi = cell(a, l + 1, b);
            } else if (axis == 1) {
                lo = cell(l, a, b);
                hi = cell(l + 1, a, b);
            } else {
                lo = cell(a, b, l);
                hi = cell(a, b, l + 1);
            }
            // Row b = 0 lands in the last texture row.
            t.texels[std::size_t(across - 1 - b) * std::size_t(t.width) + std::size_t(a)] = mix(lo, hi);
        }
    return t;
}
