/*
 * Reads key colours from a file, spreads them over a 256-entry table and writes them back. The
 * constructor either loads the keys and calls rebuild(), or fills a grey ramp and leaves loaded
 * false, after which the key methods change nothing. setKeyColor() changes a key in memory and
 * rebuilds the table; the file changes only with save() or createDefault(), which share
 * writeKeys().
 */
#include "paltable.h"

#include "replacingfile.h"

#include <algorithm>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QtEndian>

namespace {

quint32 component(quint32 c, int shift) { return (c >> shift) & 0xFFu; }

} // namespace

QString CPalTable::absolutePath(const QString &relativePath, const QString &baseFolder)
{
    const QString folder = baseFolder.isEmpty() ? QCoreApplication::applicationDirPath() : baseFolder;
    return folder + QDir::separator() + relativePath;
}

CPalTable::CPalTable(const QString &relativePath, const QString &baseFolder)
    : name(relativePath)
    , base(baseFolder)
{
    QFile file(absolutePath(name, base));
    // A folder (the channel has no palette) opens on Linux but is no palette.
    if (QFileInfo(file.fileName()).isDir() || !file.open(QIODevice::ReadOnly)) {
        fillGreyRamp();
        return;
    }
    // Only whole words count: a 70-byte file gives 17 keys and its last 2 bytes are ignored.
    const qint64 n = file.size() / 4;
    const QByteArray bytes = file.read(n * 4);
    if (bytes.size() != n * 4) {
        fillGreyRamp();
        return;
    }
    // Fewer than two keys cannot span the table: treated as no palette.
    if (n < 2) {
        fillGreyRamp();
        return;
    }
    keyCount = int(n);
    keyColours.reserve(keyCount + 1);
    for (int k = 0; k < keyCount; ++k)
        keyColours.append(qFromLittleEndian<quint32>(bytes.constData() + 4 * k));
    // A copy of the last key serves as its right neighbour in rebuild(). Four keys give step 85,
    // so entry 255 falls in segment 3 and reads keys 3 and 4.
    keyColours.append(keyColours.last());
    // 17 keys make 16 segments of 16 entries. From 258 keys on the division gives 0, which
    // rebuild() could not divide by.
    step = qMax(1, 256 / (keyCount - 1));
    loaded = true;
    rebuild();
}

void CPalTable::fillGreyRamp()
{
    for (int i = 0; i < 256; ++i)
        table[i] = 0xFF000000u + quint32(i) * 0x010101u;
}

void CPalTable::rebuild()
{
    // Without keys step is 0, and the grey ramp has to stay.
    if (!loaded)
        return;
    const int last = keyColours.size() - 1;
    for (int i = 0; i < 256; ++i) {
        const int q = i / step;
        const int r = i % step;
        // Segments can run past the keys: 100 keys give step 2, and entry 255 is in segment 127.
        // The last colour then fills the rest.
        const quint32 a = keyColours[qMin(q, last)];
        const quint32 b = keyColours[qMin(q + 1, last)];
        quint32 out = 0xFF000000u;
        for (int shift : {16, 8, 0}) {
            const int ka = int(component(a, shift));
            const int kb = int(component(b, shift));
            // Multiplied before dividing to keep the fraction: from 240 to 255 at r 15 of 16 this
            // is 4065 / 16 = 254. The result lies between the two keys, so it fits its byte.
            const int v = (ka * step + r * (kb - ka)) / step;
            out |= quint32(v) << shift;
        }
        table[i] = out;
    }
}

int CPalTable::keyIndex(int position) const
{
    // Each key owns one table position fewer than its segment, so the last key gets positions of
    // its own; with one-entry segments every position is its own key.
    const int divisor = step - 1;
    // 17 keys give divisor 15: position 14 is still key 0, 15 is key 1 and 240 is key 16.
    return divisor > 0 ? position / divisor : position;
}

quint32 CPalTable::keyColorAt(int position) const
{
    if (!loaded)
        return 0xFF000000u;
    const int k = keyIndex(position);
    return (k >= 0 && k < keyColours.size()) ? keyColours[k] : 0xFF000000u;
}

void CPalTable::setKeyColor(int position, quint32 colour)
{
    if (loaded) {
        const int k = keyIndex(position);
        if (k >= 0 && k < keyColours.size())
            keyColours[k] = colour;
    }
    rebuild();
}

bool CPalTable::save() const
{
    QVector<quint32> keys;
    // The copy appended by the constructor is no key of the file and is left out.
    if (loaded)
        keys = keyColours.mid(0, keyCount);
    return writeKeys(absolutePath(name, base), keys);
}

bool CPalTable::writeKeys(const QString &path, const QVector<quint32> &keys)
{
    QByteArray bytes(keys.size() * 4, Qt::Uninitialized);
    for (int k = 0; k < keys.size(); ++k)
        qToLittleEndian<quint32>(keys[k], bytes.data() + 4 * k);
    // Replaced whole: a full disk or a crash leaves the old palette, never a cut-short one.
    ReplacingFile file(path);
    return file.open() && file.file().write(bytes) == bytes.size() && file.commit();
}

QVector<quint32> CPalTable::defaultKeys()
{
    QVector<quint32> keys;
    for (quint32 k = 0; k < 16; ++k)
        keys.append(k * 0x101010u);
    // The next multiple, 16 * 0x101010, would carry out of each byte, so white is given outright.
    keys.append(0xFFFFFFu);
    return keys;
}

bool CPalTable::createDefault(const QString &relativePath, const QString &baseFolder)
{
    return writeKeys(absolutePath(relativePath, baseFolder), defaultKeys());
}

quint32 CPalTable::colorWithOffset(int index, int red, int green, int blue) const
{
    // Starts from the interpolated entry and leaves the table as it is. Red 200 with offset 100
    // gives 255.
    const quint32 c = table[std::clamp(index, 0, 255)];
    const auto part = [](int v) { return quint32(std::clamp(v, 0, 255)); };
    return 0xFF000000u | part(int((c >> 16) & 0xFF) + red) << 16 | part(int((c >> 8) & 0xFF) + green) << 8
           | part(int(c & 0xFF) + blue);
}
