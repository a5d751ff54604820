/*
 * Packs three window rectangles into a fixed 48-byte record, unpacks them again, and moves the
 * record to and from disk. On the way in, load() passes at most one record to decode(), which
 * judges each rectangle separately, so a bad entry costs only that window its place. On the way
 * out, save() writes what encode() builds through a QSaveFile, which replaces the old file only on
 * commit. encode() and decode() share one field order, so a change to it must be made in both.
 */
#include "windowpositions.h"

#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QSaveFile>
#include <QScreen>
#include <QtEndian>

#include <limits>

namespace {

QRect checked(const QRect &rect, const QRect &fallback, const WindowPositions::ScreenTest &onScreen)
{
    // An empty onScreen function skips the screen test, and only the size counts then.
    if (rect.width() < 1 || rect.height() < 1 || (onScreen && !onScreen(rect)))
        return fallback;
    return rect;
}

} // namespace

bool WindowPositions::onAnyScreen(const QRect &rect)
{
    const auto screens = QGuiApplication::screens();
    for (const QScreen *screen : screens)
        if (screen->geometry().intersects(rect))
            return true;
    return false;
}

QByteArray WindowPositions::encode() const
{
    QByteArray bytes(kFileSize, '\0');
    char *out = bytes.data();
    for (const QRect &r : {map, plan, panorama}) {
        for (const int v : {r.x(), r.y(), r.width(), r.height()}) {
            qToBigEndian<qint32>(v, out);
            out += 4;
        }
    }
    return bytes;
}

WindowPositions WindowPositions::decode(const QByteArray &bytes, const ScreenTest &onScreen)
{
    auto valueAt = [&bytes](int index) -> qint32 {
        const int offset = 4 * index;
        // With 20 bytes, index 4 is the last one read (16 + 4 = 20). Index 5 and up give 0, so the
        // plan gets a zero width and takes its default.
        if (offset + 4 > bytes.size())
            return 0;
        return qFromBigEndian<qint32>(bytes.constData() + offset);
    };
    auto rectAt = [&valueAt](int first) {
        // Held in 64 bits so the sums below cannot overflow: x = 2147483600 with w = 100 gives
        // 2147483700, which is above kMaxEdge and is rejected.
        const qint64 x = valueAt(first);
        const qint64 y = valueAt(first + 1);
        const qint64 w = valueAt(first + 2);
        const qint64 h = valueAt(first + 3);
        // An extent beyond what a rectangle can hold, or one that takes x + width or y + height
        // (through which QRect works out its far edges) past an int, is as bad as a zero one.
        constexpr qint64 kMaxEdge = std::numeric_limits<int>::max();
        if (w < 1 || h < 1 || w > 1 << 20 || h > 1 << 20 || x + w > kMaxEdge || y + h > kMaxEdge)
            return QRect();
        return QRect(int(x), int(y), int(w), int(h));
    };
    WindowPositions p;
    p.map = checked(rectAt(0), defaultMap(), onScreen);
    p.plan = checked(rectAt(4), defaultPlan(), onScreen);
    p.panorama = checked(rectAt(8), defaultPanorama(), onScreen);
    return p;
}

WindowPositions WindowPositions::load(const QString &path, const ScreenTest &onScreen, QString *error)
{
    if (!QFileInfo::exists(path))
        return WindowPositions();
    QFile file(path);
    if (!QFileInfo(path).isFile() || !file.open(QIODevice::ReadOnly)) {
        if (error)
            *error = QStringLiteral("Cannot open file for reading: %1").arg(path);
        return WindowPositions();
    }
    return decode(file.read(kFileSize), onScreen);
}

bool WindowPositions::save(const QString &path, QString *error) const
{
    const QFileInfo info(path);
    QSaveFile file(path);
    const QByteArray bytes = encode();
    // A folder or device in the file's place is never replaced.
    const bool ok = !(info.exists() && !info.isFile()) && file.open(QIODevice::WriteOnly)
                    && file.write(bytes) == bytes.size() && file.flush() && file.commit();
    if (!ok && error)
        *error = QStringLiteral("Cannot open file for writing: %1").arg(path);
    return ok;
}
