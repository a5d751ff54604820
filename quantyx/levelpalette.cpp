#include "levelpalette.h"

#include <QFile>
#include <QtEndian>

#include <algorithm>

bool LevelPalette::load(const QString &fileName)
{
    loaded = false;
    count = 0;
    step = 1;
    keys.clear();
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const qint64 n = file.size() / 4;
    // A file without one whole key would make the step a division by zero.
    if (n < 1)
        return false;
    QList<quint32> read;
    read.reserve(n + 1);
    for (qint64 i = 0; i < n; ++i) {
        char raw[4];
        if (file.read(raw, 4) != 4)
            return false;
        read.append(qFromLittleEndian<quint32>(raw));
    }
    read.append(read.last());
    keys = std::move(read);
    count = int(std::min<qint64>(n, 1 << 20));
    step = std::max(1, int(255 / n));
    loaded = true;
    return true;
}

QRgb LevelPalette::colour(int level) const
{
    level = std::clamp(level, 0, 255);
    if (!loaded)
        return qRgb(level, level, level);
    // With a key count that does not divide 255 the top levels would run past the table:
    // they keep the last key.
    const int index = std::min(level / step, int(keys.size()) - 1);
    return 0xff000000u | (keys.at(index) & 0x00ffffffu);
}
