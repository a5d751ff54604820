/*
 * Sets up the window's OpenGL state and draws each frame in passes: the background in pixel
 * coordinates, the scene in perspective, then label texts and the compass in pixel coordinates
 * again. initWindow has to succeed before drawFrame does anything. Mouse moves alter the shared
 * camera, whose changed flag makes the next frame with an owner recompute label positions and cube
 * faces. The passes hand OpenGL state on to one another, so each one's enables and disables matter
 * to those after it.
 */
#include <GL/glew.h>
#include <GL/glu.h>

#include "render.h"

#include "depthboxinstance.h"
#include "depthboxlog.h"

#include <QFont>
#include <QFontMetrics>
#include <QImage>
#include <QPainter>

#include <cmath>
#include <cstdlib>

namespace {
constexpr double kNear = 0.1;
constexpr double kFar = 1500;
constexpr double kOverlayNear = -300;
constexpr double kOverlayFar = 1500;
constexpr int kMouseJump = 100000;

// Rounds halves away from zero, so both directions behave alike: 2.5 gives 3 and -2.5 gives -3.
// The cast truncates towards zero, which is why negative values need 0.5 subtracted.
int wholeMetres(double v)
{
    return static_cast<int>(v >= 0 ? v + 0.5 : v - 0.5);
}
} // namespace

Render::Render(const UserOptions &options)
    : m_options(options)
{
}

Render::~Render() = default;

bool Render::initWindow(const QString &folder)
{
    // Makes GLEW load entry points even when the driver does not list their extension.
    glewExperimental = GL_TRUE;
    const GLenum glew = glewInit();
    // A context without GLX (EGL) reports an error here although the entry points are loaded.
    if (glew != GLEW_OK)
        qCInfo(lcDepthbox, "glewInit: %s", reinterpret_cast<const char *>(glewGetErrorString(glew)));
    // Empties the error queue, so that errors left by glewInit are not blamed on later calls.
    while (glGetError() != GL_NO_ERROR) {
    }
    buildTextLists();
    glClearColor(0.92f, 0.92f, 0.92f, 1.0f);
    glEnable(GL_CULL_FACE);
    glCullFace(GL_BACK);
    glEnable(GL_LIGHTING);
    glEnable(GL_LIGHT0);
    const GLfloat ambient[] = {0.4f, 0.4f, 0.4f, 1.0f};
    const GLfloat diffuse[] = {0.6f, 0.6f, 0.6f, 1.0f};
    glLightfv(GL_LIGHT0, GL_AMBIENT, ambient);
    glLightfv(GL_LIGHT0, GL_DIFFUSE, diffuse);
    m_background = m_textures.pictureTexture(folder + QStringLiteral("/Textures/BackGround.bmp"));
    glEnable(GL_TEXTURE_2D);
    // Has to follow glewInit, because it tests the entry points GLEW loaded. If it fails, the
    // program stays 0 and only the splat volume is left out.
    buildSplatProgram();
    m_ready = true;
    return true;
}

// Compiles one display list per UTF-16 code, numbered from m_textBase, so that drawText can use
// the characters themselves as list offsets. The advances are stored alongside for textExtent.
void Render::buildTextLists()
{
    m_textBase = glGenLists(kTextCodes);
    if (m_textBase == 0)
        return;
    QFont font;
    font.setPixelSize(13);
    const QFontMetrics metrics(font);
    const int height = metrics.height();
    m_textHeight = height;
    m_textAdvance.assign(kTextCodes, 0);
    const int descent = metrics.descent();
    QImage glyph;
    std::vector<unsigned char> bits;
    // Glyph rows are padded to whole bytes, not to the default four. The bitmaps are unpacked
    // while the lists are compiled, so this must be set before the loop.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    for (int code = 0; code < kTextCodes; ++code) {
        const QChar ch(static_cast<char16_t>(code));
        glNewList(m_textBase + code, GL_COMPILE);
        // Other codes get an empty list and an advance of 0: they draw nothing and take no room.
        if (code >= 32 && ch.isPrint()) {
            const int advance = metrics.horizontalAdvance(ch);
            m_textAdvance[code] = advance;
            // A glyph can reach beyond its advance; the wider of the two keeps its right edge from
            // being cut off.
            const int width = std::max(1, std::max(advance, metrics.boundingRect(ch).right() + 1));
            if (glyph.width() != width || glyph.height() != height)
                glyph = QImage(width, height, QImage::Format_Grayscale8);
            // The image is reused for glyphs of equal width, so the previous one has to be wiped.
            glyph.fill(0);
            {
                // The inner scope ends the painter before the pixels are read and before the next
                // round may replace the image.
                QPainter p(&glyph);
                p.setFont(font);
                p.setPen(Qt::white);
                p.drawText(0, metrics.ascent(), QString(ch));
            }
            const int rowBytes = (width + 7) / 8;
            bits.assign(std::size_t(rowBytes) * height, 0);
            // Bitmaps run bottom-up, most significant bit first.
            for (int y = 0; y < height; ++y) {
                const uchar *src = glyph.constScanLine(height - 1 - y);
                unsigned char *dst = bits.data() + std::size_t(y) * rowBytes;
                // Pixels of at least half brightness become set bits: x = 10 goes to byte 1, bit
                // 0x20.
                for (int x = 0; x < width; ++x)
                    if (src[x] >= 128)
                        dst[x / 8] |= static_cast<unsigned char>(0x80 >> (x % 8));
            }
            // The origin lies descent rows above the bitmap's bottom, which puts the baseline on
            // the raster position. The advance then moves that position on to the next character.
            glBitmap(width, height, 0, float(descent), float(advance), 0, bits.data());
        }
        glEndList();
    }
}

void Render::drawText(const std::u16string &text) const
{
    if (m_textBase == 0)
        return;
    // Codes without a list of their own are dropped, surrogates among them; as offsets they would
    // call lists beyond the range reserved here.
    std::vector<GLushort> codes;
    codes.reserve(text.size());
    for (char16_t c : text)
        if (c < kTextCodes)
            codes.push_back(c);
    glListBase(m_textBase);
    glCallLists(GLsizei(codes.size()), GL_UNSIGNED_SHORT, codes.data());
    glListBase(0);
}

// Adds up the same advances the lists apply and skips the same characters as drawText, so the
// width matches what is drawn. Before the lists exist the width is 0.
QSize Render::textExtent(const std::u16string &text) const
{
    int width = 0;
    for (char16_t c : text)
        if (c < kTextCodes && std::size_t(c) < m_textAdvance.size())
            width += m_textAdvance[c];
    return {width, m_textHeight};
}

void Render::setViewportSize(int width, int height)
{
    // Window positions of the labels follow the window's size.
    if (std::max(1, width) != m_width || std::max(1, height) != m_height)
        m_camera.markChanged();
    // At least 1, because the aspect ratio divides by the height.
    m_width = std::max(1, width);
    m_height = std::max(1, height);
}

// Loads both matrices from scratch, since look() multiplies onto the current one. Clip planes,
// label projection and picking all read these matrices, so they have to run while this view is in
// place.
void Render::setViewAndCamera() const
{
    glViewport(0, 0, m_width, m_height);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    gluPerspective(m_camera.fieldOfView(), double(m_width) / m_height, kNear, kFar);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    m_camera.look();
}

void Render::drawFrame()
{
    if (!m_ready)
        return;
    const bool background = m_options.backgroundPicture != 0;
    // The picture's quad covers the whole window, so the colour buffer needs clearing only without
    // it.
    glClear(background ? GL_DEPTH_BUFFER_BIT : GL_DEPTH_BUFFER_BIT | GL_COLOR_BUFFER_BIT);

    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(0, m_width, m_height, 0, kOverlayNear, kOverlayFar);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    const Vec3 d = m_camera.direction();
    const double l = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
    glNormal3d(-d.x / l, -d.y / l, -d.z / l);
    glDisable(GL_LIGHTING);
    if (background)
        drawBackground();
    // Turned on only now: the background has to be drawn without writing depth, or it could hide
    // the scene.
    glEnable(GL_DEPTH_TEST);

    setViewAndCamera();
    glDisable(GL_TEXTURE_2D);
    if (m_options.grid)
        drawGrid();
    glEnable(GL_LIGHTING);

    if (!m_strips.empty()) {
        glDisable(GL_LIGHTING);
        glDisable(GL_CULL_FACE);
        if (m_owner && m_owner->cubeView())
            drawCube();
        else
            drawStrips();
        for (int i = 0; i < 3; ++i)
            glDisable(GL_CLIP_PLANE0 + i);
        glEnable(GL_CULL_FACE);
        glEnable(GL_LIGHTING);
    }
    if (m_owner) {
        if (m_options.boundingBox)
            drawBoundingBox();
        drawPlanes();
        drawIntersections();
        if (m_options.specialShapes)
            drawTubes();
        // Needs the scene's matrices still in place, because updateLabels projects through them.
        // The window positions it stores serve drawLabelTexts below until the camera or the window
        // size changes again.
        if (m_camera.changed()) {
            updateLabels();
            rebuildCubeFaces(false);
            m_camera.clearChanged();
        }
        if (m_options.textLabels)
            drawPins();
        drawLayers();
        if (m_options.drawScales)
            drawScales();
        if (m_options.volumeRepresentation)
            drawVolume();
    }
    glFlush();
    // Texts and compass replace the projection, so they come after everything drawn in
    // perspective.
    if (m_owner && m_options.textLabels)
        drawLabelTexts();
    if (m_options.compass)
        drawCompass();
    glEnable(GL_TEXTURE_2D);
    glFlush();
}

void Render::drawBackground() const
{
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_CULL_FACE);
    glColor3f(1, 1, 1);
    // Without the picture an untextured white quad fills the window.
    if (m_background) {
        glEnable(GL_TEXTURE_2D);
        glBindTexture(GL_TEXTURE_2D, m_background);
    } else {
        glDisable(GL_TEXTURE_2D);
    }
    glBegin(GL_QUADS);
    // The overlay's y runs downwards from the top, so t = 1 belongs to y = 0.
    glTexCoord2f(0, 1);
    glVertex2f(0, 0);
    glTexCoord2f(0, 0);
    glVertex2f(0, float(m_height));
    glTexCoord2f(1, 0);
    glVertex2f(float(m_width), float(m_height));
    glTexCoord2f(1, 1);
    glVertex2f(float(m_width), 0);
    glEnd();
    glDisable(GL_TEXTURE_2D);
    glEnable(GL_CULL_FACE);
}

void Render::drawGrid() const
{
    const Vec3 t = m_camera.target();
    // The patch follows the target in whole metres, which keeps its lines on whole coordinates: a
    // target at x = 3.4 gives lines from -7 to 13.
    const float gx = float(wholeMetres(t.x)), gz = float(wholeMetres(t.z));
    glColor3f(0.5f, 0.5f, 0.5f);
    glLineWidth(1);
    glBegin(GL_LINES);
    for (int i = -10; i <= 10; ++i) {
        // The middle lines are drawn afterwards, black and thicker.
        if (i == 0)
            continue;
        glVertex3f(gx + i, 0, gz - 10);
        glVertex3f(gx + i, 0, gz + 10);
        glVertex3f(gx - 10, 0, gz + i);
        glVertex3f(gx + 10, 0, gz + i);
    }
    glEnd();
    glColor3f(0, 0, 0);
    glLineWidth(2);
    glBegin(GL_LINES);
    glVertex3f(gx, 0, gz - 10);
    glVertex3f(gx, 0, gz + 10);
    glVertex3f(gx - 10, 0, gz);
    glVertex3f(gx + 10, 0, gz);
    glEnd();
    glColor3f(0.6f, 0.6f, 0.3f);
    glLineWidth(1);
    glBegin(GL_LINES);
    glVertex3f(-5, 0, 0);
    glVertex3f(5, 0, 0);
    glVertex3f(0, -5, 0);
    glVertex3f(0, 5, 0);
    glVertex3f(0, 0, -5);
    glVertex3f(0, 0, 5);
    glEnd();
    glPointSize(5);
    glBegin(GL_POINTS);
    glVertex3f(0, 0, 0);
    glEnd();
    glPointSize(1);
}

void Render::drawStrips() const
{
    glEnableClientState(GL_VERTEX_ARRAY);
    if (m_options.radargram) {
        // Kept as a function because clippedRounds may have to draw the strips several times, once
        // per active plane.
        const auto strips = [this] {
        glEnableClientState(GL_TEXTURE_COORD_ARRAY);
        glColor3f(1, 1, 1);
        for (const ProfileStrip &s : m_strips) {
            if (s.points < 1)
                continue;
            if (s.texture) {
                glEnable(GL_TEXTURE_2D);
                glBindTexture(GL_TEXTURE_2D, s.texture);
            } else {
                glDisable(GL_TEXTURE_2D);
            }
            // These are pointers into client memory, which holds only while no array buffer is
            // bound; the code that binds buffers therefore unbinds them again.
            glVertexPointer(3, GL_FLOAT, 0, s.vertices.data());
            glTexCoordPointer(2, GL_FLOAT, 0, s.texCoords.data());
            glDrawArrays(GL_TRIANGLE_STRIP, 0, 2 * s.points);
        }
        };
        if (m_owner && m_owner->activePlanes() > 0)
            clippedRounds(strips);
        else
            strips();
        for (int i = 0; i < 3; ++i)
            glDisable(GL_CLIP_PLANE0 + i);
        glDisableClientState(GL_TEXTURE_COORD_ARRAY);
    }
    glDisable(GL_TEXTURE_2D);
    if (m_options.trajectory) {
        glColor3f(1, 1, 0);
        std::vector<float> line;
        for (const ProfileStrip &s : m_strips) {
            line.resize(std::size_t(s.points) * 3);
            for (int i = 0; i < s.points; ++i) {
                // Each trace takes six floats, top point then bottom point, so 6 * i picks the
                // top. With the radargram hidden the line is laid on the ground at height 0.
                line[3 * i] = s.vertices[6 * i];
                line[3 * i + 1] = m_options.radargram ? s.vertices[6 * i + 1] : 0.0f;
                line[3 * i + 2] = s.vertices[6 * i + 2];
            }
            glVertexPointer(3, GL_FLOAT, 0, line.data());
            glDrawArrays(GL_LINE_STRIP, 0, s.points);
        }
    }
    glDisableClientState(GL_VERTEX_ARRAY);
}

void Render::drawCompass()
{
    const int w = m_width, h = m_height;
    // One unit is one pixel, and the bounds decide where the compass's origin falls. The default
    // puts it 50 pixels from the left and 70 from the bottom; 1 is top left, 2 top right and 3
    // bottom right.
    double left = -50, right = w - 50, bottom = -70, top = h - 70;
    switch (m_options.compassPosition) {
    case 1:
        bottom = 50 - h;
        top = 50;
        break;
    case 2:
        left = 50 - w;
        right = 50;
        bottom = 50 - h;
        top = 50;
        break;
    case 3:
        left = 50 - w;
        right = 50;
        break;
    default:
        break;
    }
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(left, right, bottom, top, kOverlayNear, kOverlayFar);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glDisable(GL_TEXTURE_2D);
    glDisable(GL_LIGHTING);
    if (m_options.grid) {
        const Vec3 t = m_camera.target();
        const int gx = wholeMetres(t.x), gz = wholeMetres(t.z);
        const auto text = [](const char *prefix, int metres) {
            return (QLatin1String(prefix) + QString::number(metres) + QLatin1Char('m')).toStdU16String();
        };
        // The colour has to be set before glRasterPos, which stores it for the bitmaps that
        // follow. Negative coordinates switch letter and colour and are printed without their
        // sign: z = -12 reads "S: 12m".
        if (gz >= 0)
            glColor3f(0.6f, 0.6f, 1);
        else
            glColor3f(1, 0.6f, 0.6f);
        glRasterPos2f(-50, -60);
        drawText(gz >= 0 ? text("N: ", gz) : text("S: ", -gz));
        if (gx >= 0)
            glColor3f(0.6f, 1, 1);
        else
            glColor3f(1, 0.7f, 0.5f);
        glRasterPos2f(0, -60);
        drawText(gx >= 0 ? text("W: ", gx) : text("E: ", -gx));
    }

    // Borrows the scene's camera for its angles and puts target and distance back. These setters
    // do not raise the changed flag, so drawing the compass does not cause label and face updates
    // in every frame.
    const Vec3 savedTarget = m_camera.target();
    const double savedDistance = m_camera.distance();
    m_camera.setTarget({});
    m_camera.setDistance(10);
    m_camera.look();
    m_camera.setTarget(savedTarget);
    m_camera.setDistance(savedDistance);

    glEnable(GL_LIGHTING);
    glEnable(GL_COLOR_MATERIAL);
    // Both pyramids use the same vertex order with tips on opposite sides, so one of them is wound
    // the other way and would be culled.
    glDisable(GL_CULL_FACE);
    const GLfloat a[] = {-10, 0, 0}, b[] = {0, 5, 0}, c[] = {10, 0, 0}, d[] = {0, -1, 0};
    const auto pyramid = [&](float red, float blue, float tipZ, float sign) {
        const GLfloat tip[] = {0, 0, tipZ};
        glColor3f(red, 0, blue);
        glBegin(GL_TRIANGLES);
        glNormal3f(sign * -0.5f, 0.7f, 0.1f);
        glVertex3fv(a), glVertex3fv(b), glVertex3fv(tip);
        glNormal3f(sign * 0.5f, 0.7f, 0.1f);
        glVertex3fv(b), glVertex3fv(c), glVertex3fv(tip);
        glNormal3f(sign * 0.3f, -0.8f, 0.05f);
        glVertex3fv(c), glVertex3fv(d), glVertex3fv(tip);
        glNormal3f(sign * -0.3f, -0.8f, 0.05f);
        glVertex3fv(d), glVertex3fv(a), glVertex3fv(tip);
        glEnd();
    };
    pyramid(0, 1, 50, 1);   // north
    pyramid(1, 0, -50, -1); // south
    glDisable(GL_COLOR_MATERIAL);
    glEnable(GL_CULL_FACE);

    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(0, m_width, m_height, 0, kOverlayNear, kOverlayFar);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
}

// Pans with the middle button or with Shift and the right one, and rotates only when the right
// button is held alone. Ten pixels turn the camera by one degree.
Render::MouseMode Render::mouseMove(QPoint position, Qt::MouseButtons buttons, Qt::KeyboardModifiers modifiers)
{
    MouseMode mode = MouseMode::Track;
    if ((buttons & Qt::MiddleButton) || ((buttons & Qt::RightButton) && (modifiers & Qt::ShiftModifier)))
        mode = MouseMode::Pan;
    else if (buttons == Qt::RightButton)
        mode = MouseMode::Rotate;
    // The first move only sets where the pointer is.
    const QPoint last = m_lastMouse.value_or(position);
    // Subtracted in long long so that extreme positions cannot overflow; a jump beyond the limit
    // moves nothing but still becomes the new starting point.
    const long long dx = (long long)position.x() - last.x(), dy = (long long)position.y() - last.y();
    if (std::llabs(dx) > kMouseJump || std::llabs(dy) > kMouseJump)
        mode = MouseMode::Track;
    if (mode == MouseMode::Rotate)
        m_camera.rotate(dy / 10.0, dx / 10.0);
    else if (mode == MouseMode::Pan)
        m_camera.pan(double(dx), -2.0 * dy);
    // Stored in every mode, so a drag begins from the latest position and not from the end of the
    // previous drag.
    m_lastMouse = position;
    return mode;
}

// Inverts the scene's projection for one pixel, so the depth buffer must still hold a drawn frame.
// Splats write no depth, and picking passes through them to what lies behind. Returns the origin
// if the window has no real size or the matrices cannot be inverted.
Vec3 Render::pick(QPoint position) const
{
    if (m_width <= 1 || m_height <= 1)
        return {};
    // drawFrame can leave overlay matrices behind, so the scene's are set again before they are
    // read.
    setViewAndCamera();
    const int x = position.x(), y = m_height - position.y();
    GLfloat depth = 1;
    glReadPixels(x, y, 1, 1, GL_DEPTH_COMPONENT, GL_FLOAT, &depth);
    GLdouble model[16], projection[16];
    GLint viewport[4];
    glGetDoublev(GL_MODELVIEW_MATRIX, model);
    glGetDoublev(GL_PROJECTION_MATRIX, projection);
    glGetIntegerv(GL_VIEWPORT, viewport);
    Vec3 p;
    if (gluUnProject(x, y, depth, model, projection, viewport, &p.x, &p.y, &p.z) != GL_TRUE)
        return {};
    return p;
}
