/*
 * Fills the empty cells of a voxel grid from the cells that already have a value, each level on
 * its own. Waves run from high values to low, every one colouring the empty neighbours of its
 * cells and marking them one lower, so that they feed the next wave. A last pass colours what is
 * still empty from the nearest filled cells in four directions. The caller sets the sizes and both
 * arrays, nx * ny * nz entries each, before calling fill.
 */
#pragma once
// The wave fill of the voxel grid written the straightforward way: every wave value scans the
// whole grid. The library's fill must give the same grid; tests and benchmarks compare with it.
#include <cmath>
#include <cstdint>
#include <utility>
#include <vector>

// The straightforward fill: every wave value scans the whole grid.
struct ScanFill
{
    int nx, ny, nz;
    std::vector<std::uint32_t> colours;
    // 0 marks an empty cell; a positive value tells how strongly it still spreads.
    std::vector<std::int8_t> values;

    std::size_t at(int l, int i, int k) const { return (std::size_t(l) * nx + i) * nz + k; }

    // `least`: the smallest value a search stops at; `e`: the wave (0 for plain distances).
    bool colourFor(const std::vector<std::int8_t> &seen, int l, int i, int k, int least, int e,
                   std::uint32_t &out) const
    {
        const int di[4] = {1, -1, 0, 0}, dk[4] = {0, 0, 1, -1};
        std::vector<std::pair<double, std::uint32_t>> hits;
        for (int n = 0; n < 4; ++n)
            for (int c = 1; c <= 100; ++c) {
                // Only the nearest match in each direction counts, at most 100 cells away and
                // within the level.
                const int ci = i + di[n] * c, ck = k + dk[n] * c;
                if (ci < 0 || ci >= nx || ck < 0 || ck >= nz)
                    break;
                const int v = seen[at(l, ci, ck)];
                if (v >= least) {
                    // Higher values count as nearer: in wave 5 a 7 found 6 cells away gets 6 / 3 =
                    // 2. As v is at least e there, the divisor is never below 1.
                    hits.push_back({e ? c / double(v - e + 1) : double(c), colours[at(l, ci, ck)]});
                    break;
                }
            }
        if (hits.empty())
            return false;
        double s = 0, total = 0;
        for (const auto &h : hits)
            s += h.first;
        // Shares go by inverse distance: hits at 1 and 3 give 4 and 1.33, thus 75 % and 25 %.
        for (const auto &h : hits)
            total += s / h.first;
        if (total <= 0.00001)
            total = 1;
        out = 0;
        for (int b = 0; b < 4; ++b) {
            unsigned sum = 0;
            // Each share is rounded down before adding, so two hits of 255 at those shares give
            // 191 + 63 = 254. A single floor over the sum would change the grid.
            for (const auto &h : hits)
                sum += unsigned(std::floor((s / h.first) / total * double((h.second >> (8 * b)) & 0xff)));
            out |= (sum & 0xff) << (8 * b);
        }
        return true;
    }

    void fill()
    {
        // A cell of value 3 gives its neighbours 2 and those give theirs 1, where spreading ends.
        for (int e = 126; e >= 2; --e)
            for (int l = 0; l < ny; ++l)
                for (int i = 0; i < nx; ++i)
                    for (int k = 0; k < nz; ++k) {
                        if (values[at(l, i, k)] != e)
                            continue;
                        const int cells[6][2] = {{i - 1, k}, {i, k}, {i + 1, k}, {i, k - 1}, {i, k}, {i, k + 1}};
                        for (const auto &c : cells) {
                            if (c[0] < 0 || c[0] >= nx || c[1] < 0 || c[1] >= nz)
                                continue;
                            const std::size_t to = at(l, c[0], c[1]);
                            std::uint32_t colour;
                            // Cells written in this wave hold e - 1, below the search limit e, so
                            // the scan order does not affect the colours.
                            if (values[to] < e - 1 && values[to] == 0 && colourFor(values, l, c[0], c[1], e, e, colour)) {
                                colours[to] = colour;
                                values[to] = std::int8_t(e - 1);
                            }
                        }
                    }
        const std::vector<std::int8_t> waves = values;
        // The last pass reads from copies, so that cells it fills do not become sources for later
        // ones.
        const ScanFill before{nx, ny, nz, colours, values};
        for (int l = 0; l < ny; ++l)
            for (int i = 0; i < nx; ++i)
                for (int k = 0; k < nz; ++k) {
                    std::uint32_t colour;
                    if (waves[at(l, i, k)] == 0 && before.colourFor(waves, l, i, k, 1, 0, colour)) {
                        colours[at(l, i, k)] = colour;
                        values[at(l, i, k)] = 1;
                    }
                }
    }
};

