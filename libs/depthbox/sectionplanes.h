#pragma once
// The section tools: planes across the voxel grid on one of the three axes, moved by keys or
// dragged, and the texture each shows where it lies.
#include "volumematrix.h"

#include <QPoint>

#include <cstdint>
#include <vector>

class OrbitCamera;

class VolumeTool
{
public:
    virtual ~VolumeTool() = default;
    virtual void drag(QPoint mouse, const VolumeMatrix &volume) = 0;
};

class CrossingPlane : public VolumeTool
{
public:
    static constexpr int kKind = 1;

    CrossingPlane(int axis, const OrbitCamera &camera) : axis(axis), m_camera(camera) {}

    // Moves along the axis by mouse moves since the last drag position (rotated by the camera's
    // yaw on the horizontal axes), then keeps the plane inside the box.
    void drag(QPoint mouse, const VolumeMatrix &volume) override;
    float coordinate() const { return position[axis]; }

    float position[3] = {0, 0, 0};
    QPoint lastMouse;
    bool selected = false;
    bool changed = true;
    const int axis;

private:
    const OrbitCamera &m_camera;
};

namespace SectionPlanes {
// The margin a plane keeps from the box's faces on an axis.
float margin(const VolumeMatrix &volume, int axis);
// Keeps a coordinate inside the box less its margins; `side` < 0 limits only the low end, > 0 only
// the high end, 0 both.
float limited(const VolumeMatrix &volume, int axis, float value, int side = 0);
// A key's step: 0.2 % of the axis extent, towards the side given by `direction` (+1 or -1).
void keyMove(CrossingPlane &plane, const VolumeMatrix &volume, int axis, int direction);

struct Texture
{
    int width = 0, height = 0;
    std::vector<std::uint32_t> texels; // rows of `width`
};
// The grid's colours where the plane lies, each texel the byte-wise mix of its two neighbouring
// cells along the axis.
Texture sectionTexture(const VolumeMatrix &volume, int axis, float coordinate);
} // namespace SectionPlanes
