#pragma once

#include <QList>
#include <QRgb>
#include <QString>

// The level-to-colour table of the radargram picture: raw 32-bit little-endian 0x00RRGGBB keys,
// used stepwise without interpolation. Without a usable file every level is its own grey.
class LevelPalette
{
public:
    // False, and the table left unloaded, for a missing file or one without a single whole key.
    bool load(const QString &fileName);
    QRgb colour(int level) const;

    bool isLoaded() const { return loaded; }
    int keyCount() const { return count; }
    int levelStep() const { return step; }

private:
    bool loaded = false;
    int count = 0;
    int step = 1;
    // The keys in file order and the last one again.
    QList<quint32> keys;
};
