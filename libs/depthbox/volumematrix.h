#pragma once
// The voxel grid spanning the box of all profiles: each trace paints its vertical column, and the
// empty voxels between the profiles are filled level by level in waves spreading from them.
#include "depthbox.h"

#include <array>
#include <cstdint>
#include <vector>

struct VolumeMatrix
{
    static constexpr int kLevels = 100;
    static constexpr int kMaxSide = 10000;
    static constexpr std::int8_t kPainted = 126;
    static constexpr int kSearchCells = 100;

    // The box in the scene's axes (x west, y up, z north), its extents and scale steps.
    float min[3] = {0, 0, 0};
    float max[3] = {0, 0, 0};
    float size[3] = {0.005f, 0.005f, 0.005f};
    double tickStep[3] = {0.001, 0.001, 0.001};

    int nx = 0, ny = 0, nz = 0;
    // Voxel (level l, column i, row k) is at (l * nx + i) * nz + k.
    std::vector<std::uint32_t> colours;
    // 0 empty, 126 painted by a profile, 125 down to 1 filled between the profiles.
    std::vector<std::int8_t> values;
    float splatSize = 0.01f;
    // Set once the fill has run over the current grid.
    bool filled = false;

    void widen(float x, float y, float z);
    void updateExtents();

    // Sizes the grid to about 50000 voxels a level from the box's aspect; all voxels empty.
    void allocate();
    // Paints the columns the traces stand in; traces of no depth are left out.
    void paintProfile(int nTraces, int nSamples, const float *traceDepth, const VolumePoint *traceTop,
                      const std::uint32_t *samples);
    // The waves from 126 down to 2, then the fill of whatever is still empty.
    void calcColors();
    // Takes the other volume's colour wherever it is darker, keeping this volume's alpha.
    void mergeFrom(const VolumeMatrix &other);

    // The splat display draws one voxel of every brick of 8 columns, 4 levels and 8 rows.
    static constexpr int kBrickColumns = 8;
    static constexpr int kBrickLevels = 4;
    static constexpr int kBrickRows = 8;
    struct Brick
    {
        int level, column, row;
    };
    // The bricks from the one farthest from the eye to the nearest, so that blending needs no
    // sorting: nested loops along the axes, the one the eye lies farthest out along outermost.
    std::vector<Brick> brickOrder(const double eye[3], const double target[3]) const;
    // A splat's colour from its voxel's strength (alpha byte) and the threshold option: strong
    // voxels red and opaque, weak ones blue and faint.
    static std::array<float, 4> splatColour(std::uint8_t alpha, float threshold);
    // Where a voxel's splat is centred.
    std::array<float, 3> voxelCentre(int level, int column, int row) const;

    std::size_t index(int level, int column, int row) const
    {
        return (std::size_t(level) * std::size_t(nx) + std::size_t(column)) * std::size_t(nz) + std::size_t(row);
    }
    bool allocated() const { return !values.empty(); }
};
