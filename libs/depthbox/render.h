#pragma once
// Draws the scene of the volume window with fixed-function OpenGL. Every member that touches
// OpenGL expects the window's context to be current.
#include "orbitcamera.h"
#include "texturestore.h"
#include "useroptions.h"

#include <QPoint>
#include <QSize>
#include <QString>
#include <Qt>

#include <functional>
#include <optional>
#include <string>
#include <vector>

class cDepthbox;
struct VolumeMatrix;

struct ProfileStrip
{
    int points = 0;              // kept traces
    std::vector<float> vertices; // 2 per kept trace, top then bottom, 3 floats each
    std::vector<float> texCoords;
    unsigned texture = 0; // 0: drawn untextured
};

class Render
{
public:
    static constexpr int kTextCodes = 1500; // characters from here on draw nothing

    explicit Render(const UserOptions &options);
    ~Render();
    // The scene drawn besides the strips (volume, planes, layers, labels, tubes) is the owner's.
    void setOwner(cDepthbox *owner) { m_owner = owner; }

    // Once per window: GLEW, the text lists, clear colour and light, the background picture
    // from `folder`/Textures/BackGround.bmp.
    bool initWindow(const QString &folder);
    bool ready() const { return m_ready; }

    void setViewportSize(int width, int height);
    int viewportWidth() const { return m_width; }
    int viewportHeight() const { return m_height; }
    // Viewport over the window, perspective projection and the camera.
    void setViewAndCamera() const;
    void drawFrame();

    enum class MouseMode { Track, Rotate, Pan };
    // One mouse move: rotates, pans or only follows the pointer.
    MouseMode mouseMove(QPoint position, Qt::MouseButtons buttons, Qt::KeyboardModifiers modifiers);
    // The scene point under a window position (y from the top), read through the depth buffer.
    Vec3 pick(QPoint position) const;

    OrbitCamera &camera() { return m_camera; }
    TextureStore &textures() { return m_textures; }
    std::vector<ProfileStrip> &strips() { return m_strips; }
    unsigned backgroundTexture() const { return m_background; }

    // Draws UTF-16 text at the current raster position through the text lists.
    void drawText(const std::u16string &text) const;
    // The size in pixels the text lists give a text.
    QSize textExtent(const std::u16string &text) const;

    // Deletes the section and cube textures (the volume they showed is gone).
    void releaseVolumeTextures();
    // The cube's faces nearest the eye and the scale frame; the faces' textures are made again
    // when `force` or when the eye has moved into another octant of the box.
    void rebuildCubeFaces(bool force);
    unsigned sectionTexture(int axis) const { return m_sectionTextures[axis]; }
    float cubeFace(int axis) const { return m_faces[axis]; }
    unsigned splatProgram() const { return m_splatProgram; }

private:
    void drawBackground() const;
    void drawGrid() const;
    void drawStrips() const;
    void drawCompass();
    void buildTextLists();
    void buildSplatProgram();
    const VolumeMatrix *volume() const;
    // Draws `draw` once per active plane with the clip planes that leave out the part on the
    // eye's side of every plane.
    void clippedRounds(const std::function<void()> &draw) const;
    void drawCube() const;
    void drawBoundingBox() const;
    void drawPlanes();
    void drawIntersections() const;
    void drawTubes() const;
    void updateLabels();
    void drawPins() const;
    void drawLayers() const;
    void drawScales() const;
    void drawVolume() const;
    void drawLabelTexts() const;
    unsigned volumeTexture(unsigned old, int axis, float coordinate) const;

    const UserOptions &m_options;
    OrbitCamera m_camera;
    TextureStore m_textures;
    std::vector<ProfileStrip> m_strips;
    unsigned m_background = 0;
    unsigned m_textBase = 0;
    int m_width = 1;
    int m_height = 1;
    std::optional<QPoint> m_lastMouse;
    bool m_ready = false;
    cDepthbox *m_owner = nullptr;
    unsigned m_sectionTextures[3] = {0, 0, 0};
    float m_faces[3] = {0, 0, 0};
    unsigned m_faceTextures[3] = {0, 0, 0};
    int m_faceOctant = -1;
    float m_near[3] = {0, 0, 0}; // the box faces nearer the eye (x, z) ...
    float m_far[3] = {0, 0, 0};  // ... and those farther
    unsigned m_splatProgram = 0;
    unsigned m_splatBuffers[3] = {0, 0, 0}; // vertices, texture coordinates, indices
    // The frame's splats: one buffer of their vertices, rewritten every frame, and one of the
    // indices of their two triangles, kept while the number of splats stays.
    static constexpr int kSplatFloats = 13; // a vertex: position 3, corner 2, centre and size 4, colour 4
    unsigned m_splatStream[2] = {0, 0};
    mutable std::vector<float> m_splatVertices;
    mutable std::vector<unsigned> m_splatIndices;
    int m_textHeight = 13;
    std::vector<int> m_textAdvance;
};
