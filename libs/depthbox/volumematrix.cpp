#include "volumematrix.h"

#include "hugepagememory.h"
#include "profilegeometry.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <thread>
#include <utility>

void VolumeMatrix::widen(float x, float y, float z)
{
    const float v[3] = {x, y, z};
    for (int i = 0; i < 3; ++i) {
        min[i] = std::min(min[i], v[i]);
        max[i] = std::max(max[i], v[i]);
    }
}

void VolumeMatrix::updateExtents()
{
    for (int i = 0; i < 3; ++i) {
        size[i] = std::max(max[i] - min[i], 0.005f);
        tickStep[i] = ProfileGeometry::tickStep(size[i]);
    }
}

namespace {
// Sets every entry of v to 0. A grid that needs more room gets memory on huge pages first:
// the first touch of millions of fresh voxels in small pages costs more than filling them.
template <typename T>
void fresh(std::vector<T> &v, std::size_t count)
{
    if (v.capacity() < count) {
        std::vector<T>().swap(v);
        v.reserve(count);
        HugePageMemory::advise(v.data(), count * sizeof(T));
    }
    v.assign(count, 0);
}
} // namespace

void VolumeMatrix::allocate()
{
    const double r = size[2] > 0.01f ? double(size[0]) / double(size[2]) : 50000.0;
    if (std::fabs(r) > 0.01) {
        const double root = std::floor(std::sqrt(50000.0 / r));
        nz = root <= 0 ? 1 : int(std::min(root, double(kMaxSide)));
        nx = int(std::min(std::floor(nz * r + 1), double(kMaxSide)));
    } else {
        nz = 25000;
        nx = 2;
    }
    ny = kLevels;
    nx = std::clamp(nx, 1, kMaxSide);
    nz = std::clamp(nz, 1, kMaxSide);
    const std::size_t count = std::size_t(nx) * std::size_t(ny) * std::size_t(nz);
    fresh(colours, count);
    fresh(values, count);
    filled = false;

    if (size[2] > size[0] && size[2] > size[1])
        splatSize = size[2] * 20 / float(nz);
    if (size[0] > size[2] && size[0] > size[1])
        splatSize = size[0] * 20 / float(nx);
    if (size[1] > size[0] && size[2] < size[1])
        splatSize = size[1] * 10 / float(ny);
}

namespace {
int cellOf(double position, int n)
{
    // Clamped before the conversion so that no far-off coordinate overflows it.
    return int(std::clamp(std::floor(position), 0.0, double(n - 1)));
}
} // namespace

namespace {
// Runs body(level, scratch) for every level, the levels shared among a few threads; each
// thread keeps one scratch for all the levels it takes.
template <typename Scratch, typename Body>
void acrossLevels(int levels, Body body)
{
    std::atomic<int> next{0};
    const auto work = [&] {
        Scratch scratch;
        for (int l = next++; l < levels; l = next++)
            body(l, scratch);
    };
    const int threads = std::clamp(int(std::thread::hardware_concurrency()), 1, std::max(1, std::min(8, levels)));
    std::vector<std::thread> helpers;
    for (int t = 1; t < threads; ++t)
        helpers.emplace_back(work);
    work();
    for (std::thread &t : helpers)
        t.join();
}
} // namespace

void VolumeMatrix::paintProfile(int nTraces, int nSamples, const float *traceDepth, const VolumePoint *traceTop,
                                const std::uint32_t *samples)
{
    if (!allocated() || nSamples < 1)
        return;
    for (int t = 0; t < nTraces; ++t) {
        const double d = traceDepth[t];
        const VolumePoint &p = traceTop[t];
        // A trace of no depth would put every level at an endless sample index.
        if (!(d > 0) || !std::isfinite(d) || !std::isfinite(p.x) || !std::isfinite(p.y) || !std::isfinite(p.z))
            continue;
        const int i = cellOf((-double(p.x) - min[0]) * nx / size[0], nx);
        const int k = cellOf((double(p.y) - min[2]) * nz / size[2], nz);
        const double bottom = double(p.z) - d - min[1];
        for (int l = 0; l < ny; ++l) {
            const int s = cellOf((l * double(size[1]) / ny - bottom) * nSamples / d, nSamples);
            const std::size_t v = index(l, i, k);
            colours[v] = samples[std::size_t(s) * std::size_t(nTraces) + std::size_t(t)];
            values[v] = kPainted;
        }
    }
}

namespace {
// One horizontal level of the grid: column i, row k at i * nz + k.
struct Level
{
    std::uint32_t *colours;
    std::int8_t *values;
    int nx, nz;
};

// The colour from the cells found in up to four directions, each with its weighted distance:
// weights inversely proportional to the distances, each byte the sum of its truncated shares.
std::uint32_t blend(int n, const double *dist, const std::uint32_t *found)
{
    double sum = 0;
    for (int j = 0; j < n; ++j)
        sum += dist[j];
    double weights[4];
    double total = 0;
    for (int j = 0; j < n; ++j) {
        weights[j] = sum / dist[j];
        total += weights[j];
    }
    if (total <= 0.00001)
        total = 1;
    std::uint32_t result = 0;
    for (int byte = 0; byte < 4; ++byte) {
        unsigned value = 0;
        for (int j = 0; j < n; ++j)
            value += unsigned(std::floor(weights[j] / total * double((found[j] >> (8 * byte)) & 0xffu)));
        result |= (value & 0xffu) << (8 * byte);
    }
    return result;
}

// The colour of an empty cell from the first filled cell in each of the four directions; the
// weighted distance is the cell distance divided by `rank(value)`. Cells below `least` are passed
// over. False when none was found.
template <typename Rank>
bool interpolate(const Level &level, int i, int k, int least, Rank rank, std::uint32_t &colour)
{
    const int steps[4][2] = {{1, 0}, {-1, 0}, {0, 1}, {0, -1}};
    double dist[4];
    std::uint32_t found[4];
    int n = 0;
    for (const auto &step : steps) {
        for (int c = 1; c <= VolumeMatrix::kSearchCells; ++c) {
            const int ci = i + step[0] * c, ck = k + step[1] * c;
            if (ci < 0 || ci >= level.nx || ck < 0 || ck >= level.nz)
                break;
            const std::size_t at = std::size_t(ci) * std::size_t(level.nz) + std::size_t(ck);
            if (level.values[at] >= least) {
                dist[n] = double(c) / rank(level.values[at]);
                found[n] = level.colours[at];
                ++n;
                break;
            }
        }
    }
    if (n == 0)
        return false;
    colour = blend(n, dist, found);
    return true;
}

// The fill of a level holding anything but empty and painted cells: waves walking frontier lists.
void fillLevelByWaves(const Level &level)
{
    // Every cell of a wave is filled from the cells of the waves before it only, so a wave is
    // the set of empty neighbours of the previous wave; walking those lists gives the same
    // grid as scanning the whole level once for every wave value.
    std::vector<int> frontier, next;
    const std::size_t cells = std::size_t(level.nx) * std::size_t(level.nz);
    for (std::size_t at = 0; at < cells; ++at)
        if (level.values[at] == VolumeMatrix::kPainted)
            frontier.push_back(int(at));
    for (int e = VolumeMatrix::kPainted; e >= 2 && !frontier.empty(); --e) {
        next.clear();
        const auto rank = [e](std::int8_t v) { return double(v - e + 1); };
        for (const int at : frontier) {
            const int i = at / level.nz, k = at % level.nz;
            const int around[4][2] = {{i - 1, k}, {i + 1, k}, {i, k - 1}, {i, k + 1}};
            for (const auto &cell : around) {
                if (cell[0] < 0 || cell[0] >= level.nx || cell[1] < 0 || cell[1] >= level.nz)
                    continue;
                const int to = cell[0] * level.nz + cell[1];
                if (level.values[to] != 0)
                    continue;
                std::uint32_t colour;
                if (interpolate(level, cell[0], cell[1], e, rank, colour)) {
                    level.colours[to] = colour;
                    level.values[to] = std::int8_t(e - 1);
                    next.push_back(to);
                }
            }
        }
        std::swap(frontier, next);
    }
    // The last fill reads the level as the waves left it: filling in place would carry the
    // nearest colour across the whole level, however far it is from any profile.
    const auto plain = [](std::int8_t) { return 1.0; };
    std::vector<std::pair<std::size_t, std::uint32_t>> last;
    for (int i = 0; i < level.nx; ++i)
        for (int k = 0; k < level.nz; ++k) {
            const std::size_t at = std::size_t(i) * std::size_t(level.nz) + std::size_t(k);
            std::uint32_t colour;
            if (level.values[at] == 0 && interpolate(level, i, k, 1, plain, colour))
                last.emplace_back(at, colour);
        }
    for (const auto &[at, colour] : last) {
        level.colours[at] = colour;
        level.values[at] = 1;
    }
}

// Work memory of one thread's levels, kept from level to level.
struct LevelScratch
{
    std::vector<std::int16_t> distance;
    std::vector<std::uint8_t> reach[4];
    std::vector<int> byDistance, stack;
    int counts[VolumeMatrix::kPainted + 1];
};

constexpr int kLastWave = VolumeMatrix::kPainted - 1; // the farthest distance a wave reaches
constexpr std::int16_t kFar = 32000;

// Along one line of the level (n cells `stride` apart from `first`): for every cell the offset of
// the nearest cell ahead (forward) and behind (backward), within the search reach, that `stops`
// the search from it; 0 when there is none.
template <typename Stops>
void lineReach(const std::int16_t *distance, std::size_t first, int n, std::size_t stride, std::uint8_t *forward,
               std::uint8_t *backward, std::vector<int> &stack, Stops stops)
{
    const auto at = [&](int j) { return first + std::size_t(j) * stride; };
    stack.clear();
    for (int j = n - 1; j >= 0; --j) {
        const std::int16_t d = distance[at(j)];
        while (!stack.empty() && !stops(distance[at(stack.back())], d))
            stack.pop_back();
        const int c = stack.empty() ? 0 : stack.back() - j;
        forward[at(j)] = std::uint8_t(c <= VolumeMatrix::kSearchCells ? c : 0);
        stack.push_back(j);
    }
    stack.clear();
    for (int j = 0; j < n; ++j) {
        const std::int16_t d = distance[at(j)];
        while (!stack.empty() && !stops(distance[at(stack.back())], d))
            stack.pop_back();
        const int c = stack.empty() ? 0 : j - stack.back();
        backward[at(j)] = std::uint8_t(c <= VolumeMatrix::kSearchCells ? c : 0);
        stack.push_back(j);
    }
}

// The fill of a level holding only empty and painted cells. The waves spread one cell a wave to
// every empty neighbour, so wave w fills exactly the cells w steps (along columns and rows) from
// the nearest painted cell, with the value 126 - w; its searches stop at the first cell nearer to
// a profile. So one distance map, the nearest nearer cell in each direction and the cells taken
// in order of distance give, voxel for voxel, what the waves give, in a few passes over the level.
void fillPaintedLevel(const Level &level, LevelScratch &s)
{
    const int nx = level.nx, nz = level.nz;
    const std::size_t cells = std::size_t(nx) * std::size_t(nz);
    std::vector<std::int16_t> &distance = s.distance;
    distance.resize(cells);
    for (std::size_t at = 0; at < cells; ++at)
        distance[at] = level.values[at] == VolumeMatrix::kPainted ? 0 : kFar;
    const auto relax = [](std::int16_t &d, std::int16_t from) {
        if (from + 1 < d)
            d = std::int16_t(from + 1);
    };
    for (int i = 0; i < nx; ++i)
        for (int k = 0; k < nz; ++k) {
            std::int16_t &d = distance[std::size_t(i) * nz + k];
            if (i > 0)
                relax(d, distance[std::size_t(i - 1) * nz + k]);
            if (k > 0)
                relax(d, distance[std::size_t(i) * nz + k - 1]);
        }
    for (int i = nx - 1; i >= 0; --i)
        for (int k = nz - 1; k >= 0; --k) {
            std::int16_t &d = distance[std::size_t(i) * nz + k];
            if (i + 1 < nx)
                relax(d, distance[std::size_t(i + 1) * nz + k]);
            if (k + 1 < nz)
                relax(d, distance[std::size_t(i) * nz + k + 1]);
        }
    if (distance[0] == kFar)
        return; // nothing painted: nothing to spread

    for (auto &r : s.reach)
        r.resize(cells);
    // Directions in the search order: column + 1, column - 1, row + 1, row - 1.
    const std::size_t strides[4] = {std::size_t(nz), std::size_t(nz), 1, 1};
    // For every cell the nearest cell in each direction that `stops` a search from it.
    const auto searchAll = [&](auto stops) {
        for (int k = 0; k < nz; ++k)
            lineReach(distance.data(), std::size_t(k), nx, std::size_t(nz), s.reach[0].data(), s.reach[1].data(),
                      s.stack, stops);
        for (int i = 0; i < nx; ++i)
            lineReach(distance.data(), std::size_t(i) * nz, nz, 1, s.reach[2].data(), s.reach[3].data(), s.stack,
                      stops);
    };
    // The colour of a cell from the cells its searches stopped at, each at its cell distance
    // divided by `rank(found cell)`; false when none was found.
    const auto colourOf = [&](std::size_t at, auto rank, std::uint32_t &colour) {
        double dist[4];
        std::uint32_t found[4];
        int n = 0;
        for (int dir = 0; dir < 4; ++dir)
            if (const int c = s.reach[dir][at]) {
                const std::size_t to = dir % 2 == 0 ? at + std::size_t(c) * strides[dir] : at - std::size_t(c) * strides[dir];
                dist[n] = double(c) / rank(to);
                found[n] = level.colours[to];
                ++n;
            }
        if (n > 0)
            colour = blend(n, dist, found);
        return n > 0;
    };

    searchAll([](std::int16_t candidate, std::int16_t from) { return candidate < from; });
    // The cells of the waves in order of distance (within a wave the order does not matter: no
    // cell of a wave reads another of the same wave).
    std::fill(std::begin(s.counts), std::end(s.counts), 0);
    bool beyond = false;
    for (std::size_t at = 0; at < cells; ++at) {
        const int d = distance[at];
        if (d > kLastWave)
            beyond = true;
        else if (d > 0)
            ++s.counts[d];
    }
    int start = 0;
    for (int &c : s.counts)
        start += std::exchange(c, start);
    s.byDistance.resize(std::size_t(start));
    for (std::size_t at = 0; at < cells; ++at)
        if (const int d = distance[at]; d >= 1 && d <= kLastWave)
            s.byDistance[std::size_t(s.counts[d]++)] = int(at);
    for (const int cell : s.byDistance) {
        const std::size_t at = std::size_t(cell);
        const int d = distance[at];
        // The wave's rank of a cell filled before it, v - e + 1, is the difference of distances.
        colourOf(at, [&](std::size_t to) { return double(d - distance[to]); }, level.colours[at]);
        level.values[at] = std::int8_t(VolumeMatrix::kPainted - d);
    }
    if (!beyond)
        return;

    // The last fill: cells beyond every wave take the nearest filled cells at plain distances;
    // they never stop each other's searches, so the order does not matter either.
    searchAll([](std::int16_t candidate, std::int16_t) { return candidate <= kLastWave; });
    for (std::size_t at = 0; at < cells; ++at)
        if (distance[at] > kLastWave && colourOf(at, [](std::size_t) { return 1.0; }, level.colours[at]))
            level.values[at] = 1;
}

void fillLevel(const Level &level, LevelScratch &scratch)
{
    const std::size_t cells = std::size_t(level.nx) * std::size_t(level.nz);
    const bool plain = std::all_of(level.values, level.values + cells,
                                   [](std::int8_t v) { return v == 0 || v == VolumeMatrix::kPainted; });
    if (plain)
        fillPaintedLevel(level, scratch);
    else
        fillLevelByWaves(level);
}
} // namespace

void VolumeMatrix::calcColors()
{
    if (!allocated())
        return;
    const std::size_t perLevel = std::size_t(nx) * std::size_t(nz);
    // The levels are independent of each other.
    acrossLevels<LevelScratch>(ny, [&](int l, LevelScratch &scratch) {
        fillLevel({colours.data() + perLevel * l, values.data() + perLevel * l, nx, nz}, scratch);
    });
    filled = true;
}

void VolumeMatrix::mergeFrom(const VolumeMatrix &other)
{
    if (other.colours.size() != colours.size())
        return;
    const auto brightness = [](std::uint32_t c) { return (c & 0xffu) + ((c >> 8) & 0xffu) + ((c >> 16) & 0xffu); };
    for (std::size_t v = 0; v < colours.size(); ++v)
        if (brightness(other.colours[v]) < brightness(colours[v]))
            colours[v] = (other.colours[v] & 0x00ffffffu) | (colours[v] & 0xff000000u);
}

std::vector<VolumeMatrix::Brick> VolumeMatrix::brickOrder(const double eye[3], const double target[3]) const
{
    std::vector<Brick> bricks;
    if (!allocated())
        return bricks;
    // Axes by how far the eye lies from the target along them; a tie keeps the axes' order, so
    // that no view direction loses the volume.
    int axes[3] = {0, 1, 2};
    double reach[3];
    for (int a = 0; a < 3; ++a)
        reach[a] = std::fabs(eye[a] - target[a]);
    std::stable_sort(std::begin(axes), std::end(axes), [&](int a, int b) { return reach[a] > reach[b]; });
    const int count[3] = {nx, ny, nz};
    const int step[3] = {kBrickColumns, kBrickLevels, kBrickRows};
    // The cells of one axis in drawing order: from the far side towards the eye.
    std::vector<int> order[3];
    for (int a = 0; a < 3; ++a) {
        const double centre = (double(min[a]) + double(max[a])) / 2;
        const bool ascending = a == 1 ? eye[1] > target[1] : eye[a] > centre;
        for (int c = 0; c < count[a]; c += step[a])
            order[a].push_back(c);
        if (!ascending)
            std::reverse(order[a].begin(), order[a].end());
    }
    bricks.reserve(order[0].size() * order[1].size() * order[2].size());
    int cell[3];
    for (int outer : order[axes[0]]) {
        cell[axes[0]] = outer;
        for (int middle : order[axes[1]]) {
            cell[axes[1]] = middle;
            for (int inner : order[axes[2]]) {
                cell[axes[2]] = inner;
                bricks.push_back({cell[1], cell[0], cell[2]});
            }
        }
    }
    return bricks;
}

std::array<float, 4> VolumeMatrix::splatColour(std::uint8_t alpha, float threshold)
{
    const double m = std::min(alpha / 255.0, 1.0), h = threshold;
    const double u = std::min((h * h + m * m) * m, 1.0);
    return {float(m), float(std::min(3 * (m - m * m), 1.0)), float(0.7 * (1 - u)), float(0.89 * u + h / 100)};
}

std::array<float, 3> VolumeMatrix::voxelCentre(int level, int column, int row) const
{
    return {min[0] + float(column) * size[0] / float(nx), min[1] + float(level) * size[1] / float(ny),
            min[2] + float(row) * size[2] / float(nz)};
}
