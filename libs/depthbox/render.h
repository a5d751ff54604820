#pragma once
// Draws the scene of the volume window with fixed-function OpenGL. Every member that touches
// OpenGL expects the window's context to be current.
#include "orbitcamera.h"
#include "texturestore.h"
#include "useroptions.h"

#include <QPoint>
#include <QString>
#include <Qt>

#include <optional>
#include <string>
#include <vector>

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

private:
    void drawBackground() const;
    void drawGrid() const;
    void drawStrips() const;
    void drawCompass();
    void buildTextLists();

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
};
