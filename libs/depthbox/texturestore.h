#pragma once
// The textures of one volume window, each kept under the name it was made from so that a second
// request for the same name returns the first texture. Needs the window's context to be current.
#include <QString>

#include <cstdint>
#include <vector>

class TextureStore
{
public:
    static constexpr int kSlots = 400;
    // A new texture is refused once this many exist.
    static constexpr int kLimit = 399;

    // A picture file as an RGBA texture with A = (R + G + B) / 3; 0 when the file does not open,
    // cannot be read or the store is full.
    unsigned pictureTexture(const QString &fileName);
    // Texels row by row (row 0 at the bottom), in the store's byte order; 0 when the store is
    // full.
    unsigned sampleTexture(const QString &name, int width, int height, const std::uint32_t *texels);
    void remove(unsigned id);
    void removeAll();

    int count() const { return int(m_slots.size()); }
    QString nameOf(unsigned id) const;
    unsigned find(const QString &name) const;

    // Byte order of sample textures made afterwards: false RGBA (R first in memory), true BGRA.
    void setBgra(bool bgra) { m_bgra = bgra; }
    bool bgra() const { return m_bgra; }

private:
    struct Slot
    {
        unsigned id;
        QString name;
    };
    std::vector<Slot> m_slots;
    bool m_bgra = false;
};

// Uploads one texture with its mipmaps into the bound 2D texture.
void uploadMipmapped(int width, int height, unsigned format, const void *pixels);
