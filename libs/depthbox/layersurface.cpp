/*
 * Turns scattered height picks into a triangle mesh and holds that mesh in OpenGL buffers for
 * drawing. The build puts the picks into grid cells, estimates the heights between them, marks
 * which cells lie inside the outline, and only then numbers the inside cells as vertices, joins
 * them and derives normals. Each stage reads the flags left by the one before, so their order
 * matters. LayerShape uploads the finished mesh once and afterwards draws from the buffers alone.
 */
#include <GL/glew.h>

#include "layersurface.h"

#include <algorithm>
#include <cmath>

namespace {
// A cell can be known without being inside: its height was estimated, but it lies outside the
// outline and gets no vertex. Only a pick sets both flags at once.
struct Cell
{
    float height = 0;
    bool known = false;
    bool inside = false;
};

// Weights inversely proportional to the distances, summing to 1.
void weigh(const double *distance, const bool *found, int n, double *weight)
{
    // Distances 1 and 3 give a sum of 4, raw weights 4 and 1.333, a total of 5.333 and final
    // weights 0.75 and 0.25. Directions where nothing was found get weight 0.
    double sum = 0;
    for (int i = 0; i < n; ++i)
        if (found[i])
            sum += distance[i];
    double total = 0;
    for (int i = 0; i < n; ++i) {
        weight[i] = found[i] && distance[i] > 0 ? sum / distance[i] : 0;
        total += weight[i];
    }
    // With nothing found the total is 0; dividing by 1 instead leaves all weights at 0.
    if (total <= 0.00001)
        total = 1;
    for (int i = 0; i < n; ++i)
        weight[i] /= total;
}
} // namespace

SurfaceMesh LayerSurface::build(const std::vector<SurfacePoint> &points)
{
    SurfaceMesh mesh;
    if (points.empty())
        return mesh;
    float minX = points[0].x, maxX = minX, minZ = points[0].z, maxZ = minZ;
    for (const SurfacePoint &p : points) {
        minX = std::min(minX, p.x);
        maxX = std::max(maxX, p.x);
        minZ = std::min(minZ, p.z);
        maxZ = std::max(maxZ, p.z);
    }
    const double sizeX = double(maxX) - minX, sizeZ = double(maxZ) - minZ;
    // The grid follows the box's proportions at about 10000 cells: a box of 20 by 10 gives d = 2,
    // so 200 columns and 50 rows. A box without depth in z takes 0.99, which avoids a division by
    // zero. The clamp bounds long thin boxes: d = 30 gives 3000 columns and 3 rows.
    double d = sizeZ != 0 ? sizeX / sizeZ : 0.99;
    d = std::clamp(d, 0.01001, 30.0);
    int nc = int(std::floor(100 * d)), nr = int(std::floor(100 / d));
    // At least three cells each way, so there are always neighbours to join and nr - 1 is never
    // zero as a divisor below.
    if (nc < 4)
        nc = 3;
    if (nr < 4)
        nr = 3;
    mesh.columns = nc;
    mesh.rows = nr;
    std::vector<Cell> cells(std::size_t(nc) * std::size_t(nr));
    // Cells are stored column by column; vertexOf below uses the same order.
    const auto at = [&](int c, int r) -> Cell & { return cells[std::size_t(c) * std::size_t(nr) + std::size_t(r)]; };

    // A point on the far edge works out as nc or nr, one past the last cell, and min brings it
    // back. Picks sharing a cell are not averaged: the last one sets the height.
    for (const SurfacePoint &p : points) {
        // A box of no width on an axis puts every point into its first cell.
        const int c = sizeX > 0 ? std::min(int(std::floor((p.x - minX) * nc / sizeX)), nc - 1) : 0;
        const int r = sizeZ > 0 ? std::min(int(std::floor((p.z - minZ) * nr / sizeZ)), nr - 1) : 0;
        Cell &cell = at(c, r);
        cell.height = p.y;
        cell.known = cell.inside = true;
    }

    // Heights between the picks, from the nearest known cells along the column and the row;
    // cells filled earlier in the scan count for the later ones.
    for (int c = 0; c < nc; ++c)
        for (int r = 0; r < nr; ++r) {
            if (at(c, r).known)
                continue;
            double dist[4] = {0, 0, 0, 0}, height[4] = {0, 0, 0, 0}, weight[4];
            bool found[4] = {false, false, false, false};
            const int dc[4] = {1, -1, 0, 0}, dr[4] = {0, 0, 1, -1};
            bool any = false;
            // Walks right, left, up and down the grid until a known cell or the edge. Steps start
            // at 1, so a found distance is never zero.
            for (int n = 0; n < 4; ++n)
                for (int s = 1;; ++s) {
                    const int cc = c + dc[n] * s, rr = r + dr[n] * s;
                    if (cc < 0 || cc >= nc || rr < 0 || rr >= nr)
                        break;
                    if (at(cc, rr).known) {
                        found[n] = any = true;
                        dist[n] = s;
                        height[n] = at(cc, rr).height;
                        break;
                    }
                }
            // Nothing known in this column or row so far: the cell keeps height 0 and stays
            // unknown, and the scan does not return to it.
            if (!any)
                continue;
            weigh(dist, found, 4, weight);
            double h = 0;
            for (int n = 0; n < 4; ++n)
                h += weight[n] * height[n];
            at(c, r).height = float(h);
            at(c, r).known = true;
        }

    // Close the outline: a cell between inside cells along its column or row is inside.
    for (int pass = 0; pass < 2; ++pass)
        for (int c = 0; c < nc; ++c)
            for (int r = 0; r < nr; ++r) {
                // Inside cells at rows 2 and 5 of a column close rows 3 and 4. Newly closed cells
                // count at once, and the second pass catches cells whose neighbours were closed
                // only after their own turn.
                if (at(c, r).inside)
                    continue;
                bool before = false, after = false;
                for (int rr = 0; rr < r && !before; ++rr)
                    before = at(c, rr).inside;
                for (int rr = r + 1; rr < nr && !after; ++rr)
                    after = at(c, rr).inside;
                bool across = before && after;
                if (!across) {
                    before = after = false;
                    for (int cc = 0; cc < c && !before; ++cc)
                        before = at(cc, r).inside;
                    for (int cc = c + 1; cc < nc && !after; ++cc)
                        after = at(cc, r).inside;
                    across = before && after;
                }
                if (across)
                    at(c, r).inside = true;
            }

    // Maps a cell to its vertex number, with -1 for a cell outside the outline, which the triangle
    // step tests for.
    std::vector<int> vertexOf(cells.size(), -1);
    double heightSum = 0;
    int count = 0;
    for (int c = 0; c < nc; ++c)
        for (int r = 0; r < nr; ++r) {
            const Cell &cell = at(c, r);
            if (!cell.inside)
                continue;
            vertexOf[std::size_t(c) * nr + r] = count++;
            mesh.vertices.insert(mesh.vertices.end(),
                                 {float(minX + c * sizeX / nc), cell.height, float(minZ + r * sizeZ / (nr - 1))});
            mesh.texCoords.insert(mesh.texCoords.end(), {0.0f, 0.0f});
            heightSum += cell.height;
        }
    mesh.meanHeight = count ? float(heightSum / count) : 0;

    const auto v = [&](int c, int r) { return vertexOf[std::size_t(c) * nr + r]; };
    const auto add = [&](int a, int b, int e) { mesh.indices.insert(mesh.indices.end(), {std::uint32_t(a), std::uint32_t(b), std::uint32_t(e)}); };
    for (int c = 0; c + 1 < nc; ++c)
        for (int r = 0; r + 1 < nr; ++r) {
            // Four corners make two triangles split along p00 to p11, three corners make one, and
            // fewer make none. All cases wind the same way round; a reversed one would turn its
            // normal against its neighbours'.
            const int p00 = v(c, r), p01 = v(c, r + 1), p10 = v(c + 1, r), p11 = v(c + 1, r + 1);
            if (p00 >= 0) {
                if (p01 >= 0 && p11 >= 0)
                    add(p00, p01, p11);
                if (p10 >= 0 && p11 >= 0)
                    add(p00, p11, p10);
                if (p01 >= 0 && p10 >= 0 && p11 < 0)
                    add(p00, p01, p10);
            } else if (p01 >= 0 && p10 >= 0 && p11 >= 0) {
                add(p01, p11, p10);
            }
        }

    // Each vertex faces opposite to the mean of its triangles' normals.
    std::vector<double> sum(mesh.vertices.size(), 0.0);
    std::vector<int> uses(std::size_t(count), 0);
    for (std::size_t t = 0; t < mesh.indices.size(); t += 3) {
        const float *a = &mesh.vertices[3 * mesh.indices[t]], *b = &mesh.vertices[3 * mesh.indices[t + 1]],
                    *e = &mesh.vertices[3 * mesh.indices[t + 2]];
        const double u[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]}, w[3] = {e[0] - a[0], e[1] - a[1], e[2] - a[2]};
        double n[3] = {u[1] * w[2] - u[2] * w[1], u[2] * w[0] - u[0] * w[2], u[0] * w[1] - u[1] * w[0]};
        const double len = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
        // Scaled to length 1 so that large triangles do not outweigh small ones; a triangle
        // without area adds zero.
        if (len > 0)
            for (double &x : n)
                x /= len;
        for (int k = 0; k < 3; ++k) {
            const std::uint32_t vi = mesh.indices[t + k];
            for (int j = 0; j < 3; ++j)
                sum[3 * vi + j] += n[j];
            ++uses[vi];
        }
    }
    mesh.normals.assign(mesh.vertices.size(), 0.0f);
    for (int i = 0; i < count; ++i) {
        // A vertex that no triangle uses keeps a zero normal, and the division by its count is
        // avoided.
        if (!uses[i])
            continue;
        // On level ground every triangle normal is (0, 1, 0), so the vertex normal becomes (0, -1,
        // 0).
        double n[3];
        for (int j = 0; j < 3; ++j)
            n[j] = -sum[3 * i + j] / uses[i];
        const double len = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
        for (int j = 0; j < 3; ++j)
            mesh.normals[3 * i + j] = len > 0 ? float(n[j] / len) : 0.0f;
    }
    return mesh;
}

LayerShape::LayerShape(const SurfaceMesh &mesh, std::uint32_t colour, float alpha)
    : m_triangles(mesh.triangles())
    , m_meanHeight(mesh.meanHeight)
{
    // Red is the lowest byte: 0x00FF8000 gives red 0, green 128 / 255 = 0.502 and blue 1. The top
    // byte is ignored, as the opacity comes from alpha.
    m_colour[0] = float(colour & 0xffu) / 255.0f;
    m_colour[1] = float((colour >> 8) & 0xffu) / 255.0f;
    m_colour[2] = float((colour >> 16) & 0xffu) / 255.0f;
    m_colour[3] = alpha;
    // GLEW's function pointers are null until it is initialised. The buffer names then stay 0, and
    // draw() and the destructor do nothing.
    if (!glGenBuffers)
        return;
    glGenBuffers(4, m_buffers);
    // glBufferData copies the data, so the mesh need not outlive the constructor.
    const auto fill = [](GLenum target, unsigned buffer, std::size_t bytes, const void *data) {
        glBindBuffer(target, buffer);
        glBufferData(target, GLsizeiptr(bytes), data, GL_STATIC_DRAW);
        glBindBuffer(target, 0);
    };
    fill(GL_ARRAY_BUFFER, m_buffers[0], mesh.vertices.size() * sizeof(float), mesh.vertices.data());
    fill(GL_ARRAY_BUFFER, m_buffers[1], mesh.normals.size() * sizeof(float), mesh.normals.data());
    fill(GL_ARRAY_BUFFER, m_buffers[2], mesh.texCoords.size() * sizeof(float), mesh.texCoords.data());
    fill(GL_ELEMENT_ARRAY_BUFFER, m_buffers[3], mesh.indices.size() * sizeof(std::uint32_t), mesh.indices.data());
}

LayerShape::~LayerShape()
{
    if (m_buffers[0] && glDeleteBuffers)
        glDeleteBuffers(4, m_buffers);
}

void LayerShape::draw() const
{
    if (!m_buffers[0] || m_triangles == 0)
        return;
    glColor4fv(m_colour);
    glEnableClientState(GL_VERTEX_ARRAY);
    glEnableClientState(GL_NORMAL_ARRAY);
    glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    // Each pointer call records the buffer bound at that moment, so every bind must come directly
    // before its own call. The nullptr is an offset of 0 into that buffer, not an address.
    glBindBuffer(GL_ARRAY_BUFFER, m_buffers[0]);
    glVertexPointer(3, GL_FLOAT, 0, nullptr);
    glBindBuffer(GL_ARRAY_BUFFER, m_buffers[1]);
    glNormalPointer(GL_FLOAT, 0, nullptr);
    glBindBuffer(GL_ARRAY_BUFFER, m_buffers[2]);
    glTexCoordPointer(2, GL_FLOAT, 0, nullptr);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, m_buffers[3]);
    glDrawElements(GL_TRIANGLES, 3 * m_triangles, GL_UNSIGNED_INT, nullptr);
    // Left bound, these buffers would make later code that draws from client memory have its
    // pointers taken as buffer offsets.
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    glDisableClientState(GL_TEXTURE_COORD_ARRAY);
    glDisableClientState(GL_NORMAL_ARRAY);
    glDisableClientState(GL_VERTEX_ARRAY);
}
