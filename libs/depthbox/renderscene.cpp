// What the renderer draws of the owner's scene besides the strips: cube view, section planes,
// bounding box, scales, the splat volume, layer surfaces, labels and tubes.
#include <GL/glew.h>
#include <GL/glu.h>

#include "render.h"

#include "depthboxinstance.h"
#include "depthboxlog.h"
#include "profilegeometry.h"
#include "sectionplanes.h"
#include "volumematrix.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {
// The splat turns its quad towards the eye around its centre (texture coordinate set 1, its size
// in the fourth component) and takes its colour from set 2.
const char *const kSplatVertex = R"(
uniform vec3 EyePosition;
varying vec2 spot;
varying vec4 colour;
void main()
{
    vec3 c = gl_MultiTexCoord1.xyz;
    float w = gl_MultiTexCoord1.w;
    vec3 v = EyePosition - c;
    vec3 right = normalize(cross(normalize(v), vec3(0.0, 1.0, 0.0)));
    vec3 up = normalize(cross(v, right));
    vec2 t = gl_MultiTexCoord0.xy;
    vec3 p = gl_Vertex.xyz + c + w * right * (0.5 - t.y) + w * up * (0.5 - t.x);
    gl_Position = gl_ModelViewProjectionMatrix * vec4(p, 1.0);
    spot = t;
    colour = gl_MultiTexCoord2;
}
)";

// A round spot fading to its edge.
const char *const kSplatFragment = R"(
varying vec2 spot;
varying vec4 colour;
void main()
{
    vec2 d = spot - vec2(0.5, 0.5);
    gl_FragColor = vec4(colour.rgb, colour.a * max(1.0 - 4.0 * dot(d, d), 0.0));
}
)";

// Returns the shader even when compiling failed; the log is written here, and the failure then
// shows up as a link error in buildSplatProgram.
GLuint compile(GLenum kind, const char *source)
{
    const GLuint shader = glCreateShader(kind);
    glShaderSource(shader, 1, &source, nullptr);
    glCompileShader(shader);
    GLint ok = 0;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
    if (!ok) {
        char log[1024] = {};
        glGetShaderInfoLog(shader, sizeof log - 1, nullptr, log);
        qCWarning(lcDepthbox, "Splat shader not compiled: %s", log);
    }
    return shader;
}

// Zero stays zero, so a box without extent pushes its scale lines in neither direction.
double sign(double v)
{
    return v > 0 ? 1 : v < 0 ? -1 : 0;
}

void vertex(float x, float y, float z)
{
    glVertex3f(x, y, z);
}
} // namespace

// Null without an owner or while it has no volume, so callers test the result. A volume that is
// not null also proves that m_owner is set, which several methods below rely on.
const VolumeMatrix *Render::volume() const
{
    return m_owner ? m_owner->firstVolume() : nullptr;
}

// Builds the program and buffers for drawVolume. Needs a current context and the entry points GLEW
// has loaded; where those are null it returns with the program still 0.
void Render::buildSplatProgram()
{
    if (!glCreateProgram || !glGenBuffers)
        return;
    const GLuint vertexShader = compile(GL_VERTEX_SHADER, kSplatVertex);
    const GLuint fragmentShader = compile(GL_FRAGMENT_SHADER, kSplatFragment);
    m_splatProgram = glCreateProgram();
    glAttachShader(m_splatProgram, vertexShader);
    glAttachShader(m_splatProgram, fragmentShader);
    glLinkProgram(m_splatProgram);
    GLint linked = 0;
    glGetProgramiv(m_splatProgram, GL_LINK_STATUS, &linked);
    if (!linked) {
        qCWarning(lcDepthbox, "Splat program not linked");
        glDeleteProgram(m_splatProgram);
        // 0 is what drawVolume tests to skip the splats.
        m_splatProgram = 0;
    }
    // One quad for every splat: the shader places and turns it.
    const float vertices[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    const float texCoords[8] = {0, 0, 0, 1, 1, 1, 1, 0};
    const GLuint indices[6] = {0, 1, 2, 2, 3, 0};
    glGenBuffers(3, m_splatBuffers);
    // Only the names are made here; drawVolume fills these two buffers from the frame's bricks.
    glGenBuffers(2, m_splatStream);
    glBindBuffer(GL_ARRAY_BUFFER, m_splatBuffers[0]);
    glBufferData(GL_ARRAY_BUFFER, sizeof vertices, vertices, GL_STATIC_DRAW);
    glBindBuffer(GL_ARRAY_BUFFER, m_splatBuffers[1]);
    glBufferData(GL_ARRAY_BUFFER, sizeof texCoords, texCoords, GL_STATIC_DRAW);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, m_splatBuffers[2]);
    glBufferData(GL_ELEMENT_ARRAY_BUFFER, sizeof indices, indices, GL_STATIC_DRAW);
    // While a buffer stays bound, OpenGL reads array pointers as offsets into it, which would
    // break drawStrips with its arrays in client memory.
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
}

// A single set of clip planes can only keep an intersection of half-spaces, while the box without
// one corner is a union, hence one round per plane. With no active plane nothing is drawn at all,
// so callers test activePlanes() first, which also ensures there is an owner.
void Render::clippedRounds(const std::function<void()> &draw) const
{
    const Vec3 eye = m_camera.eye();
    const double e[3] = {eye.x, eye.y, eye.z};
    std::vector<int> axes;
    for (int a = 0; a < 3; ++a)
        if (m_owner->planeMask() & (1 << a))
            axes.push_back(a);
    // Round k draws what lies beyond plane k and on the eye's side of the planes before it, so
    // that only the corner on the eye's side of every plane is left out.
    for (std::size_t k = 0; k < axes.size(); ++k) {
        // Later planes are still disabled in round k, because each round enables just one more
        // than the last. With three planes the rounds keep: beyond the first; before the first and
        // beyond the second; before both and beyond the third. No region is drawn twice.
        for (std::size_t j = 0; j <= k; ++j) {
            const int a = axes[j];
            const double p = m_owner->planePosition(a);
            // The direction along the axis that leads away from the eye.
            const double far = e[a] > p ? -1 : 1;
            const double keep = j == k ? far : -far;
            // OpenGL keeps points where the equation is not negative. With the eye at x = 10 and
            // the plane at x = 4, round 0 has keep = -1 and the equation -x + 4: x = 3 gives 1 and
            // stays, x = 5 gives -1 and is cut.
            GLdouble equation[4] = {0, 0, 0, -keep * p};
            equation[a] = keep;
            // The equation is transformed by the model-view matrix of this moment, so the camera
            // has to be set already.
            glClipPlane(GL_CLIP_PLANE0 + a, equation);
            glEnable(GL_CLIP_PLANE0 + a);
        }
        draw();
    }
    for (int a = 0; a < 3; ++a)
        glDisable(GL_CLIP_PLANE0 + a);
}

// Replaces a texture by a newly made section at the coordinate. The old one is deleted first in
// every case, so the caller must store the result over the old name, even when it is 0 because
// there is no volume or no texels.
unsigned Render::volumeTexture(unsigned old, int axis, float coordinate) const
{
    if (old)
        glDeleteTextures(1, &old);
    const VolumeMatrix *v = volume();
    if (!v)
        return 0;
    const SectionPlanes::Texture t = SectionPlanes::sectionTexture(*v, axis, coordinate);
    if (t.texels.empty())
        return 0;
    GLuint id = 0;
    glGenTextures(1, &id);
    glBindTexture(GL_TEXTURE_2D, id);
    // The byte order named here has to match that of the texels, so it is asked of the texture
    // store.
    uploadMipmapped(t.width, t.height, m_textures.bgra() ? GL_BGRA : GL_RGBA, t.texels.data());
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_NEAREST);
    return id;
}

// The names are zeroed as they are deleted, so that volumeTexture does not delete them again and
// the drawing code falls back to untextured quads.
void Render::releaseVolumeTextures()
{
    for (unsigned &t : m_sectionTextures)
        if (t) {
            glDeleteTextures(1, &t);
            t = 0;
        }
    for (unsigned &t : m_faceTextures)
        if (t) {
            glDeleteTextures(1, &t);
            t = 0;
        }
    // Octants run from 0 to 7, so -1 matches none and the next rebuild in cube view makes the
    // faces again.
    m_faceOctant = -1;
}

// Sorts the box's faces into nearer and farther ones for each axis. Positions are refreshed on
// each call with a volume, because drawScales needs them outside the cube view too; the costly
// textures are remade only when forced or when the cube is shown from a new octant.
void Render::rebuildCubeFaces(bool force)
{
    const VolumeMatrix *v = volume();
    if (!v)
        return;
    const Vec3 eye = m_camera.eye();
    const double e[3] = {eye.x, eye.y, eye.z};
    // Faces are drawn slightly inside the box, by no more than 1: a height of 20 moves the
    // horizontal face in by 0.2.
    const float inset[3] = {std::min(v->size[0] / 1000, 1.0f), std::min(v->size[1] / 100, 1.0f),
                            std::min(v->size[2] / 100, 1.0f)};
    int octant = 0;
    for (int a = 0; a < 3; ++a) {
        // With a box from 0 to 10 and the eye at 12, the distances are 2 and 12, so the maximum is
        // nearer. Equal distances choose the minimum.
        const bool nearMax = std::fabs(e[a] - v->max[a]) < std::fabs(e[a] - v->min[a]);
        // One bit per axis: nearer to the maximum in x and z but not in y gives 1 + 4 = 5.
        if (nearMax)
            octant |= 1 << a;
        m_near[a] = nearMax ? v->max[a] : v->min[a];
        m_far[a] = nearMax ? v->min[a] : v->max[a];
        m_faces[a] = nearMax ? v->max[a] - inset[a] : v->min[a] + inset[a];
    }
    if (force || (m_owner->cubeView() && octant != m_faceOctant)) {
        for (int a = 0; a < 3; ++a)
            m_faceTextures[a] = volumeTexture(m_faceTextures[a], a, m_faces[a]);
        m_faceOctant = octant;
    }
}

namespace {
// A quad across the box at `at` on `axis`, with the texture running as the section textures do.
void sectionQuad(const VolumeMatrix &v, int axis, float at)
{
    glBegin(GL_QUADS);
    // x grows to the west and z to the north, so t = 0 lies at the largest x or z and t = 1 at the
    // smallest. A change here must go together with the texel order of the section textures, or
    // the sections appear mirrored or turned.
    switch (axis) {
    case 0: // s along the height, t from the north face to the south one
        glTexCoord2f(0, 0), vertex(at, v.min[1], v.max[2]);
        glTexCoord2f(1, 0), vertex(at, v.max[1], v.max[2]);
        glTexCoord2f(1, 1), vertex(at, v.max[1], v.min[2]);
        glTexCoord2f(0, 1), vertex(at, v.min[1], v.min[2]);
        break;
    case 1: // s along x, t from the north face to the south one
        glTexCoord2f(0, 0), vertex(v.min[0], at, v.max[2]);
        glTexCoord2f(1, 0), vertex(v.max[0], at, v.max[2]);
        glTexCoord2f(1, 1), vertex(v.max[0], at, v.min[2]);
        glTexCoord2f(0, 1), vertex(v.min[0], at, v.min[2]);
        break;
    default: // s along the height, t from the west face to the east one
        glTexCoord2f(0, 0), vertex(v.max[0], v.min[1], at);
        glTexCoord2f(1, 0), vertex(v.max[0], v.max[1], at);
        glTexCoord2f(1, 1), vertex(v.min[0], v.max[1], at);
        glTexCoord2f(0, 1), vertex(v.min[0], v.min[1], at);
        break;
    }
    glEnd();
}
} // namespace

// Draws the three faces that rebuildCubeFaces placed nearest the eye. sectionQuad winds its
// corners without regard to the viewing side, so this relies on drawFrame having turned culling
// off.
void Render::drawCube() const
{
    const VolumeMatrix *v = volume();
    if (!v || !v->allocated())
        return;
    const auto faces = [&] {
        glLineWidth(20);
        glColor3f(0, 1, 1);
        glColor3f(1, 1, 1);
        for (int a = 0; a < 3; ++a) {
            if (m_faceTextures[a]) {
                glEnable(GL_TEXTURE_2D);
                glBindTexture(GL_TEXTURE_2D, m_faceTextures[a]);
            } else {
                glDisable(GL_TEXTURE_2D);
            }
            // Without a texture the face is still drawn, in plain white.
            sectionQuad(*v, a, m_faces[a]);
        }
    };
    if (m_owner->activePlanes() > 0)
        clippedRounds(faces);
    else
        faces();
    glLineWidth(1);
    glDisable(GL_TEXTURE_2D);
}

void Render::drawBoundingBox() const
{
    const VolumeMatrix *v = volume();
    if (!v)
        return;
    glDisable(GL_LIGHTING);
    glDisable(GL_TEXTURE_2D);
    glColor3f(0.5f, 0.6f, 1);
    glBegin(GL_LINES);
    // Three directions times four corners give the twelve edges. The bits of corner choose the
    // ends of the other two axes: for a = 0 and corner = 1 the edge runs along x at the largest y
    // and the smallest z.
    for (int a = 0; a < 3; ++a) {
        const int b = (a + 1) % 3, c = (a + 2) % 3;
        for (int corner = 0; corner < 4; ++corner) {
            float p[3], q[3];
            p[a] = v->min[a];
            q[a] = v->max[a];
            p[b] = q[b] = corner & 1 ? v->max[b] : v->min[b];
            p[c] = q[c] = corner & 2 ? v->max[c] : v->min[c];
            glVertex3fv(p);
            glVertex3fv(q);
        }
    }
    glEnd();
    glEnable(GL_LIGHTING);
}

// Draws each active plane as a quad across the whole box. Textures are remade here and not when a
// plane moves, so the work happens with the context current, and several moves between two frames
// cost one rebuild.
void Render::drawPlanes()
{
    const VolumeMatrix *v = volume();
    if (!v || m_owner->activePlanes() == 0)
        return;
    glDisable(GL_LIGHTING);
    // The planes can be seen from either side.
    glDisable(GL_CULL_FACE);
    const float colours[3][3] = {{1, 0.7f, 0}, {0, 0.7f, 1}, {1, 0, 0.7f}};
    for (int axis = 0; axis < 3; ++axis) {
        CrossingPlane *plane = m_owner->plane(axis);
        if (!plane)
            continue;
        if (plane->changed) {
            m_sectionTextures[axis] = volumeTexture(m_sectionTextures[axis], axis, plane->coordinate());
            // Cleared after the rebuild, so a plane at rest keeps its texture; the owner is then
            // told that its new position is on screen.
            plane->changed = false;
            m_owner->planeShown(*plane);
        }
        if (m_sectionTextures[axis]) {
            glColor3f(1, 1, 1);
            glEnable(GL_TEXTURE_2D);
            glBindTexture(GL_TEXTURE_2D, m_sectionTextures[axis]);
        } else {
            // A plane without a texture is drawn in a colour of its own axis.
            glColor3fv(colours[axis]);
            glDisable(GL_TEXTURE_2D);
        }
        sectionQuad(*v, axis, plane->coordinate());
    }
    glDisable(GL_TEXTURE_2D);
    glEnable(GL_CULL_FACE);
    glEnable(GL_LIGHTING);
}

// Marks the lines where active planes cross, each running along the axis that neither of its two
// planes is perpendicular to. Two planes give one line, three give three.
void Render::drawIntersections() const
{
    const VolumeMatrix *v = volume();
    if (!v || m_owner->activePlanes() < 2)
        return;
    const Vec3 eye = m_camera.eye();
    const double e[3] = {eye.x, eye.y, eye.z};
    const bool three = m_owner->activePlanes() == 3;
    glDisable(GL_LIGHTING);
    // The lines lie exactly in the planes' surfaces, where a depth test would break them up.
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_TEXTURE_2D);
    glColor3f(1, 1, 0.5f);
    glBegin(GL_LINES);
    for (int along = 0; along < 3; ++along) {
        const int a = (along + 1) % 3, b = (along + 2) % 3;
        if (!m_owner->plane(a) || !m_owner->plane(b))
            continue;
        float p[3], q[3];
        p[a] = q[a] = m_owner->planePosition(a);
        p[b] = q[b] = m_owner->planePosition(b);
        if (three) {
            // From the face on the eye's side to the third plane.
            const float third = m_owner->planePosition(along);
            // The three lines then trace the inner edges of the corner that clippedRounds leaves
            // open. With the box's z from 0 to 10, a plane at z = 5 and the eye at z = 20, the
            // line along z runs from 10 to 5.
            p[along] = e[along] > third ? v->max[along] : v->min[along];
            q[along] = third;
        } else {
            p[along] = v->min[along];
            q[along] = v->max[along];
        }
        glVertex3fv(p);
        glVertex3fv(q);
    }
    glEnd();
    glEnable(GL_DEPTH_TEST);
    glEnable(GL_LIGHTING);
}

void Render::drawTubes() const
{
    glDisable(GL_LIGHTING);
    glDisable(GL_TEXTURE_2D);
    glLineWidth(5);
    for (const VolumeTube &tube : m_owner->tubes()) {
        // Colours hold red in the lowest byte: 0x0000ff is red and 0xff0000 is blue.
        glColor3ub(GLubyte(tube.colour & 0xff), GLubyte((tube.colour >> 8) & 0xff), GLubyte((tube.colour >> 16) & 0xff));
        glBegin(GL_LINE_STRIP);
        for (const Vec3 &p : tube.points)
            glVertex3d(p.x, p.y, p.z);
        glEnd();
    }
    glLineWidth(1);
    glColor3f(1, 1, 1);
    glEnable(GL_LIGHTING);
}

namespace {
// The height of the pins' tops: a fifth of the box above it; without a box, a metre above the
// label itself.
double pinTop(const VolumeMatrix *v, const VolumeLabel &label)
{
    // With the box's top at 0 and a height of 10, all pins end at 2, whatever the depth of their
    // labels.
    return v ? double(v->max[1]) + double(v->size[1]) / 5 : label.position.y + 1;
}
} // namespace

// Projects the tops of the pins into the window and sorts the labels by distance. It reads the
// current matrices and viewport, so it has to run after setViewAndCamera and before an overlay
// replaces them. Sorting happens in the owner's list itself, so indices into that list do not
// survive a call.
void Render::updateLabels()
{
    std::vector<VolumeLabel> &labels = m_owner->labelsToDraw();
    if (labels.empty())
        return;
    GLdouble model[16], projection[16];
    GLint viewport[4];
    glGetDoublev(GL_MODELVIEW_MATRIX, model);
    glGetDoublev(GL_PROJECTION_MATRIX, projection);
    glGetIntegerv(GL_VIEWPORT, viewport);
    const Vec3 eye = m_camera.eye();
    for (VolumeLabel &l : labels) {
        const double top = pinTop(volume(), l);
        const double dx = l.position.x - eye.x, dy = top - eye.y, dz = l.position.z - eye.z;
        // The square is enough for ordering. It is measured to the pin's top, where the text
        // stands; the stable sort keeps labels at equal distances from swapping places between
        // frames.
        l.distance2 = dx * dx + dy * dy + dz * dz;
        GLdouble wx = 0, wy = 0, wz = 0;
        gluProject(l.position.x, top, l.position.z, model, projection, viewport, &wx, &wy, &wz);
        l.windowX = wx;
        // OpenGL counts window rows from the bottom, drawLabelTexts from the top: in a window 600
        // high, 450 becomes 150.
        l.windowY = m_height - wy;
    }
    // Farthest first, so that nearer texts cover farther ones.
    std::stable_sort(labels.begin(), labels.end(),
                     [](const VolumeLabel &a, const VolumeLabel &b) { return a.distance2 > b.distance2; });
}

void Render::drawPins() const
{
    glDisable(GL_LIGHTING);
    glDisable(GL_TEXTURE_2D);
    for (const VolumeLabel &l : m_owner->labels()) {
        glColor3ub(GLubyte(l.colour & 0xff), GLubyte((l.colour >> 8) & 0xff), GLubyte((l.colour >> 16) & 0xff));
        glLineWidth(2);
        glBegin(GL_LINES);
        glVertex3d(l.position.x, l.position.y, l.position.z);
        // The same height as in updateLabels, so the text meets the end of its pin.
        glVertex3d(l.position.x, pinTop(volume(), l), l.position.z);
        glEnd();
        glPointSize(4);
        glBegin(GL_POINTS);
        glVertex3d(l.position.x, l.position.y, l.position.z);
        glEnd();
    }
    glLineWidth(1);
    glPointSize(1);
    glEnable(GL_LIGHTING);
}

// Draws the visible surfaces in the order of the owner's list, which matters for translucent ones
// because each blends over what is already there. Lighting has to be on when this is called.
// Texturing is left on, so the steps after this one turn it off for themselves.
void Render::drawLayers() const
{
    glColor3f(1, 1, 1);
    glDisable(GL_TEXTURE_2D);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    // The lit surfaces take the layer's colour as their material.
    glEnable(GL_COLOR_MATERIAL);
    glColorMaterial(GL_FRONT_AND_BACK, GL_AMBIENT_AND_DIFFUSE);
    // Surfaces are open sheets and may be seen from below as well.
    glDisable(GL_CULL_FACE);
    for (const LayerEntry &layer : m_owner->layers())
        if (layer.visible && layer.shape)
            layer.shape->draw();
    glEnable(GL_CULL_FACE);
    glDisable(GL_COLOR_MATERIAL);
    glDisable(GL_BLEND);
    glEnable(GL_TEXTURE_2D);
}

// Draws the frame, the tick lines on the two far walls and the floor, and the numbers along the
// near edges. Near and far come from the latest rebuildCubeFaces, so the scales change sides when
// the eye does.
void Render::drawScales() const
{
    const VolumeMatrix *v = volume();
    if (!v)
        return;
    glDisable(GL_LIGHTING);
    glDisable(GL_TEXTURE_2D);
    const float Xn = m_near[0], Xf = m_far[0], Zn = m_near[2], Zf = m_far[2];
    const float minY = v->min[1], maxY = v->max[1];
    glLineWidth(3);
    // Light over the picture, dark over the plain light background.
    const float grey = m_options.backgroundPicture ? 0.8f : 0.2f;
    glColor3f(grey, grey, grey);
    glBegin(GL_LINES);
    // Nine of the twelve edges: the vertical one nearest the eye and the two near edges of the top
    // are left out, so the frame stays open towards the viewer.
    const float frame[][6] = {
        {Xf, minY, Zn, Xf, maxY, Zn},       {Xn, minY, Zf, Xn, maxY, Zf},       {Xn, minY, v->min[2], Xn, minY, v->max[2]},
        {v->min[0], minY, Zn, v->max[0], minY, Zn}, {Xf, maxY, Zn, Xf, maxY, Zf}, {Xf, minY, Zn, Xf, minY, Zf},
        {Xn, maxY, Zf, Xf, maxY, Zf},       {Xn, minY, Zf, Xf, minY, Zf},       {Xf, maxY, Zf, Xf, minY, Zf},
    };
    for (const auto &f : frame) {
        glVertex3fv(f);
        glVertex3fv(f + 3);
    }
    glEnd();
    glLineWidth(1);

    // Scales the overhang to the box. Sides of 10 and 10 give g = 0.05, so lines reach k = 0.5
    // past the near edges and numbers start at j = 0.8; large boxes stop at 1 and 1.3. j exceeds
    // k, which keeps the numbers clear of the line ends.
    const double g = (std::min(v->size[0] / 200.0, 0.5) + std::min(v->size[2] / 200.0, 0.5)) / 2;
    const double k = std::min(10 * g, 1.0), j = std::min(16 * g, 1.3);
    // These signs point from the far face to the near one, so adding k or j times the sign leads
    // out of the box on whichever side the eye is.
    const double sz = sign(Zn - Zf), sx = sign(Xn - Xf);
    // A scale never has more ticks than this, whatever the box.
    constexpr int kMaxTicks = 1000;
    const auto ticks = [&](double from, double to, double step) {
        std::vector<double> values;
        // The step test stops a step of zero from repeating one value up to the limit. The upper
        // end itself gets no tick.
        for (double t = from; t < to && step > 0 && int(values.size()) < kMaxTicks; t += step)
            values.push_back(t);
        return values;
    };
    // Heights and x ticks sit on whole multiples of their step: a minimum of -7.3 with step 5
    // truncates to -1 and starts at -5. The z ticks count from the box's edge instead.
    const std::vector<double> heights = ticks(std::trunc(minY / v->tickStep[1]) * v->tickStep[1], maxY, v->tickStep[1]);
    const std::vector<double> xs = ticks(std::trunc(v->min[0] / v->tickStep[0]) * v->tickStep[0], v->max[0], v->tickStep[0]);
    const std::vector<double> zs = ticks(v->min[2], v->max[2], v->tickStep[2]);
    glBegin(GL_LINES);
    // Each height is drawn as an angle from the far corner along both far walls, running past the
    // near edges to its numbers.
    for (double e : heights) {
        glVertex3d(Xf, e, Zf), glVertex3d(Xf, e, Zn + k * sz);
        glVertex3d(Xf, e, Zf), glVertex3d(Xn + k * sx, e, Zf);
    }
    for (double o : xs) {
        glVertex3d(o, minY, Zf), glVertex3d(o, maxY, Zf);
        glVertex3d(o, minY, Zf), glVertex3d(o, minY, Zn + k * sz);
    }
    for (double z : zs) {
        glVertex3d(Xf, minY, z), glVertex3d(Xf, maxY, z);
        glVertex3d(Xf, minY, z), glVertex3d(Xn + k * sx, minY, z);
    }
    glEnd();

    const auto label = [&](double x, double y, double z, double value, double step) {
        // Stores the current colour with the position, so the colours below have to be set before
        // the labels are drawn. A position outside the view makes OpenGL drop the whole text.
        glRasterPos3d(x, y, z);
        const std::string text = ProfileGeometry::tickLabel(value, step);
        drawText(std::u16string(text.begin(), text.end()));
    };
    const bool picture = m_options.backgroundPicture != 0;
    picture ? glColor3f(1, 0.7f, 0.7f) : glColor3f(0.4f, 0.1f, 0.1f);
    for (double e : heights) {
        label(Xf, e, Zn + j * sz, e, v->tickStep[1]);
        label(Xn + j * sx, e, Zf, e, v->tickStep[1]);
    }
    picture ? glColor3f(0.7f, 0.7f, 1) : glColor3f(0.1f, 0.1f, 0.4f);
    for (double o : xs)
        label(o, minY, Zn + j * sz, o, v->tickStep[0]);
    for (double z : zs)
        label(Xn + j * sx, minY, z, z, v->tickStep[2]);
    glEnable(GL_LIGHTING);
}

// Draws the filled volume as translucent quads that the shader turns towards the eye. Vertices are
// rebuilt every frame because the order of the bricks depends on the view, and blending on that
// order. Nothing is drawn while the splat program is 0.
void Render::drawVolume() const
{
    const VolumeMatrix *v = volume();
    if (!v || !v->filled || !m_splatProgram)
        return;
    const Vec3 eye = m_camera.eye(), target = m_camera.target();
    const double e[3] = {eye.x, eye.y, eye.z}, t[3] = {target.x, target.y, target.z};
    const std::vector<VolumeMatrix::Brick> bricks = v->brickOrder(e, t);

    glDisable(GL_TEXTURE_2D);
    glDisable(GL_LIGHTING);
    glDisable(GL_CULL_FACE);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    // Splats are still hidden by solid things in front of them but write no depth themselves;
    // otherwise overlapping quads would cut pieces out of one another.
    glDepthMask(GL_FALSE);
    glUseProgram(m_splatProgram);
    // Uniforms go to the program in use, so this has to come after glUseProgram.
    glUniform3f(glGetUniformLocation(m_splatProgram, "EyePosition"), float(eye.x), float(eye.y), float(eye.z));

    // Every splat of the frame in one draw call: four vertices each, carrying the quad's corner
    // (set 0), the centre and size (set 1) and the colour (set 2) that a call per splat would set,
    // in the order of the bricks, so that blending sees the same triangles in the same order.
    constexpr int kFloats = kSplatFloats;
    const std::size_t count = bricks.size();
    m_splatVertices.resize(count * 4 * kFloats);
    static constexpr float kCorners[4][2] = {{0, 0}, {0, 1}, {1, 1}, {1, 0}};
    float *out = m_splatVertices.data();
    for (const VolumeMatrix::Brick &b : bricks) {
        const std::array<float, 3> c = v->voxelCentre(b.level, b.column, b.row);
        // Only the top byte of the stored colour is used: 0x80ffffff gives 128. The drawn colour
        // is worked out from it and the threshold.
        const std::uint8_t alpha = std::uint8_t(v->colours[v->index(b.level, b.column, b.row)] >> 24);
        const std::array<float, 4> colour = VolumeMatrix::splatColour(alpha, m_options.threshold);
        for (const auto &corner : kCorners) {
            // The position is zero because the shader adds the centre to it and moves the corner
            // out by the size. The order of the floats has to agree with the offsets in sets
            // below.
            const float vertex[kFloats] = {0,    0,    0,    corner[0], corner[1], c[0],      c[1],
                                           c[2], v->splatSize, colour[0], colour[1], colour[2], colour[3]};
            std::memcpy(out, vertex, sizeof vertex);
            out += kFloats;
        }
    }
    // The indices depend on the number of splats alone, so turning the camera leaves them as they
    // are. Splat 1 uses vertices 4 to 7 and gets 4, 5, 6, 6, 7, 4.
    if (m_splatIndices.size() != count * 6) {
        m_splatIndices.resize(count * 6);
        for (std::size_t j = 0; j < count; ++j) {
            const GLuint q = GLuint(4 * j);
            const GLuint quad[6] = {q, q + 1, q + 2, q + 2, q + 3, q};
            std::memcpy(m_splatIndices.data() + 6 * j, quad, sizeof quad);
        }
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, m_splatStream[1]);
        glBufferData(GL_ELEMENT_ARRAY_BUFFER, GLsizeiptr(m_splatIndices.size() * sizeof(GLuint)),
                     m_splatIndices.data(), GL_STATIC_DRAW);
    }
    glBindBuffer(GL_ARRAY_BUFFER, m_splatStream[0]);
    glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(m_splatVertices.size() * sizeof(float)), m_splatVertices.data(),
                 GL_STREAM_DRAW);
    const GLsizei stride = GLsizei(kFloats * sizeof(float));
    // With a buffer bound, a pointer argument means a byte offset: at(5) is 20 with floats of four
    // bytes, and a whole vertex takes 52.
    const auto at = [](int floats) { return reinterpret_cast<const void *>(std::uintptr_t(floats) * sizeof(float)); };
    glEnableClientState(GL_VERTEX_ARRAY);
    glVertexPointer(3, GL_FLOAT, stride, at(0));
    const int sets[3][2] = {{2, 3}, {4, 5}, {4, 9}}; // components and first float of sets 0, 1, 2
    for (int set = 0; set < 3; ++set) {
        // Selects the texture coordinate set that the next two calls apply to.
        glClientActiveTexture(GL_TEXTURE0 + set);
        glEnableClientState(GL_TEXTURE_COORD_ARRAY);
        glTexCoordPointer(sets[set][0], GL_FLOAT, stride, at(sets[set][1]));
    }
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, m_splatStream[1]);
    glDrawElements(GL_TRIANGLES, GLsizei(count * 6), GL_UNSIGNED_INT, nullptr);
    // Counts down so that set 0 is selected at the end, which drawStrips takes for granted when it
    // sets its own texture coordinates.
    for (int set = 2; set >= 0; --set) {
        glClientActiveTexture(GL_TEXTURE0 + set);
        glDisableClientState(GL_TEXTURE_COORD_ARRAY);
    }
    // Both have to be released for the code that draws from client memory.
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
    glDisableClientState(GL_VERTEX_ARRAY);

    glUseProgram(0);
    // glClear obeys the depth mask too, so leaving it off would keep the next frame from clearing
    // its depth.
    glDepthMask(GL_TRUE);
    glDisable(GL_BLEND);
    glEnable(GL_CULL_FACE);
    glEnable(GL_LIGHTING);
    glEnable(GL_TEXTURE_2D);
}

// Draws the texts in window pixels at the places updateLabels stored, over the finished scene. The
// labels come farthest first, and without a depth test each box simply covers those drawn before
// it.
void Render::drawLabelTexts() const
{
    const std::vector<VolumeLabel> &labels = m_owner->labels();
    if (labels.empty())
        return;
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    // y runs down from the top of the window, as windowY does.
    glOrtho(0, m_width, m_height, 0, -300, 1500);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glDisable(GL_LIGHTING);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_TEXTURE_2D);
    // Turning y downwards reverses the winding of glRectd, so the boxes would be culled.
    glDisable(GL_CULL_FACE);
    for (const VolumeLabel &l : labels) {
        const double sx = l.windowX, sy = l.windowY;
        const QSize extent = textExtent(l.text);
        const double cx = extent.width(), cy = extent.height();
        // Light texts on a dark box, dark ones on a light box.
        const float box = l.brightness > 1.6f ? 0.25f : 0.75f;
        glColor3f(box, box, box);
        // The box starts 6 pixels above the pin's top and ends one text height below it: at sy =
        // 100 with a height of 16 it spans 94 to 116, and the baseline set below falls on 108.
        glRectd(sx, sy - 6, sx + cx, sy + cy);
        glColor3ub(GLubyte(l.colour & 0xff), GLubyte((l.colour >> 8) & 0xff), GLubyte((l.colour >> 16) & 0xff));
        glBegin(GL_LINE_STRIP);
        glVertex2d(sx - 1, sy - 6);
        glVertex2d(sx - 1, sy + cy + 1);
        glVertex2d(sx + cx + 1, sy + cy + 1);
        glVertex2d(sx + cx + 1, sy - 6);
        glVertex2d(sx - 1, sy - 6);
        glEnd();
        // Comes after the label's colour has been set, because the raster position keeps the
        // colour of this moment for the text.
        glRasterPos2d(sx, sy + cy / 2);
        drawText(l.text);
    }
    glEnable(GL_CULL_FACE);
    glEnable(GL_DEPTH_TEST);
}
