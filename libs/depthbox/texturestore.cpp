/*
 * Turns picture files and sampled texel arrays into mipmapped OpenGL textures and remembers each
 * id under its name. Both creating methods look the name up first, then check the limit, generate
 * and bind a texture, upload through uploadMipmapped and append a slot. The slots are the sole
 * record of the ids, so removal has to go through the store too. glew.h must precede any header
 * that pulls in gl.h.
 */
#include <GL/glew.h>
#include <GL/glu.h>

#include "texturestore.h"

#include "depthboxlog.h"

#include <QFile>
#include <QImage>
#include <QMessageBox>
#include <QApplication>

namespace {
void showError(const QString &text)
{
    // Not modal: this runs inside painting and inside the caller's exports.
    if (!qobject_cast<QApplication *>(QCoreApplication::instance()))
        return;
    auto *box = new QMessageBox(QMessageBox::Critical, QStringLiteral("Error"), text, QMessageBox::Ok,
                                QApplication::focusWidget() ? QApplication::focusWidget()->window() : nullptr);
    // Nobody keeps the pointer: closing the box frees it, even without a parent.
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->show();
}
} // namespace

void uploadMipmapped(int width, int height, unsigned format, const void *pixels)
{
    // Rows arrive tightly packed. The setting stays in the context after the return.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    // The texture keeps the size it was sampled at: GLU would first scale it to powers of two on
    // the processor (4000 texels to 4096), which only contexts without mipmap generation need.
    if (glGenerateMipmap) {
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, width, height, 0, format, GL_UNSIGNED_BYTE, pixels);
        // Builds the smaller levels from level 0, so it must follow the upload; the minifying
        // filter needs them all.
        glGenerateMipmap(GL_TEXTURE_2D);
    } else {
        gluBuild2DMipmaps(GL_TEXTURE_2D, 4, width, height, format, GL_UNSIGNED_BYTE, pixels);
    }
}

unsigned TextureStore::find(const QString &name) const
{
    for (const Slot &s : m_slots)
        if (s.name == name)
            return s.id;
    // OpenGL never hands out 0 as a texture name, so it can mean "not found".
    return 0;
}

QString TextureStore::nameOf(unsigned id) const
{
    for (const Slot &s : m_slots)
        if (s.id == id)
            return s.name;
    return {};
}

unsigned TextureStore::pictureTexture(const QString &fileName)
{
    // A known name skips the file, so a picture changed on disk shows up only after its texture is
    // removed.
    if (unsigned id = find(fileName))
        return id;
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        return 0;
    if (count() >= kLimit)
        return 0;
    QImage image;
    if (!image.load(&file, nullptr)) {
        showError(QStringLiteral("Unknown DIB file format."));
        return 0;
    }
    // Fixes the layout at three bytes per pixel, R, G, B, which the copy loop steps through; the
    // picture's own alpha is dropped.
    image = image.convertToFormat(QImage::Format_RGB888);
    if (image.isNull()) {
        showError(QStringLiteral("Image file conversion error."));
        return 0;
    }
    const int w = image.width(), h = image.height();
    std::vector<unsigned char> rgba;
    try {
        rgba.resize(std::size_t(w) * h * 4);
    } catch (const std::bad_alloc &) {
        showError(QStringLiteral("Out of memory."));
        return 0;
    }
    // Rows bottom-up, as textures take them.
    for (int y = 0; y < h; ++y) {
        // With h = 3, y = 0 reads row 2. Asking for each row separately also steps over QImage's
        // row padding.
        const uchar *src = image.constScanLine(h - 1 - y);
        unsigned char *dst = rgba.data() + std::size_t(y) * w * 4;
        for (int x = 0; x < w; ++x, src += 3, dst += 4) {
            dst[0] = src[0];
            dst[1] = src[1];
            dst[2] = src[2];
            // (200, 100, 30) gives 330 / 3 = 110; black becomes 0.
            dst[3] = static_cast<unsigned char>((src[0] + src[1] + src[2]) / 3);
        }
    }
    GLuint id = 0;
    glGenTextures(1, &id);
    glBindTexture(GL_TEXTURE_2D, id);
    uploadMipmapped(w, h, GL_RGBA, rgba.data());
    m_slots.push_back({id, fileName});
    return id;
}

unsigned TextureStore::sampleTexture(const QString &name, int width, int height, const std::uint32_t *texels)
{
    // For a known name the new size and texels are ignored.
    if (unsigned id = find(name))
        return id;
    if (count() >= kLimit) {
        qCWarning(lcDepthbox, "Texture store full; %s stays untextured", qPrintable(name));
        return 0;
    }
    GLuint id = 0;
    glGenTextures(1, &id);
    glBindTexture(GL_TEXTURE_2D, id);
    uploadMipmapped(width, height, m_bgra ? GL_BGRA : GL_RGBA, texels);
    m_slots.push_back({id, name});
    return id;
}

void TextureStore::remove(unsigned id)
{
    for (auto it = m_slots.begin(); it != m_slots.end(); ++it)
        if (it->id == id) {
            m_slots.erase(it);
            GLuint t = id;
            glDeleteTextures(1, &t);
            // The erase invalidated the iterator, so the loop must end here.
            return;
        }
}

void TextureStore::removeAll()
{
    for (const Slot &s : m_slots) {
        GLuint t = s.id;
        glDeleteTextures(1, &t);
    }
    m_slots.clear();
}
