#pragma once
// Layer surfaces: the picks of one layer id over all profiles turned into a smooth triangle mesh
// on a regular grid of cells, and the drawable shape made from it.
#include <QString>

#include <cstdint>
#include <memory>
#include <vector>

struct SurfacePoint
{
    float x, y, z; // scene axes; y is the height
};

struct SurfaceMesh
{
    int columns = 0, rows = 0;
    std::vector<float> vertices;  // 3 per vertex
    std::vector<float> normals;   // 3 per vertex
    std::vector<float> texCoords; // 2 per vertex
    std::vector<std::uint32_t> indices; // 3 per triangle
    float meanHeight = 0;

    int triangles() const { return int(indices.size() / 3); }
};

namespace LayerSurface {
// Spreads the points over a grid of about 100 x 100 cells (shaped by their box), fills the cells
// between them, closes the outline's gaps, and joins the cells inside into triangles.
SurfaceMesh build(const std::vector<SurfacePoint> &points);
} // namespace LayerSurface

class VolumeShape
{
public:
    virtual ~VolumeShape() = default;
    virtual void draw() const = 0;
};

// Needs the window's context current to be made, drawn and destroyed.
class LayerShape : public VolumeShape
{
public:
    LayerShape(const SurfaceMesh &mesh, std::uint32_t colour, float alpha);
    ~LayerShape() override;
    LayerShape(const LayerShape &) = delete;
    LayerShape &operator=(const LayerShape &) = delete;

    void draw() const override;
    float meanHeight() const { return m_meanHeight; }
    int triangles() const { return m_triangles; }
    void setAlpha(float alpha) { m_colour[3] = alpha; }
    const float *colour() const { return m_colour; }

private:
    unsigned m_buffers[4] = {0, 0, 0, 0}; // vertices, normals, texture coordinates, indices
    int m_triangles = 0;
    float m_colour[4] = {1, 1, 1, 1};
    float m_meanHeight = 0;
};

struct LayerEntry
{
    int id = 0;
    std::unique_ptr<LayerShape> shape; // none until built
    bool visible = true;
    QString name;
};
