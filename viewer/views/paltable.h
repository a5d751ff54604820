#pragma once

#include <QString>
#include <QVector>
#include <QtGlobal>

#include <array>

// A palette: a ".cs" file of key colours (little-endian 0x00RRGGBB words, no header) spread by
// linear interpolation over 256 opaque colours. Each owner builds its own table from a path
// relative to the program folder and deletes it to follow a changed file.
class CPalTable
{
public:
    // `relativePath` is "Palettes/<name>"; `baseFolder` defaults to the program folder.
    explicit CPalTable(const QString &relativePath, const QString &baseFolder = QString());

    quint32 color(int index) const { return table[index]; }
    const quint32 *colors() const { return table.data(); }
    // Entry `index` (0..255) with the offsets added to its red, green and blue, each kept
    // within 0..255; opaque. The live radargram tints a channel's colours this way.
    quint32 colorWithOffset(int index, int red, int green, int blue) const;

    quint32 keyColorAt(int position) const;
    void setKeyColor(int position, quint32 colour);
    // Writes the keys back to the palette's own file; false when it cannot be written.
    bool save() const;

    bool isLoaded() const { return loaded; }
    int keys() const { return keyCount; }
    int segment() const { return step; }
    const QString &relativePath() const { return name; }

    // Writes the 17-key grey palette, replacing any file there.
    static bool createDefault(const QString &relativePath, const QString &baseFolder = QString());
    static QVector<quint32> defaultKeys();

private:
    void rebuild();
    void fillGreyRamp();
    int keyIndex(int position) const;
    static QString absolutePath(const QString &relativePath, const QString &baseFolder);
    static bool writeKeys(const QString &path, const QVector<quint32> &keys);

    QString name;
    QString base;
    bool loaded = false;
    int keyCount = 0;
    int step = 0;
    QVector<quint32> keyColours;
    std::array<quint32, 256> table{};
};
