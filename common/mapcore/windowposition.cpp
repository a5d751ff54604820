#include "windowposition.h"

#include <QDataStream>
#include <QFile>
#include <QSaveFile>

#include <limits>

namespace windowposition {

QByteArray toBytes(const QRect &rect)
{
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    out.setByteOrder(QDataStream::BigEndian);
    out << qint32(rect.x()) << qint32(rect.y()) << qint32(rect.width()) << qint32(rect.height());
    return bytes;
}

bool fromBytes(const QByteArray &bytes, QRect *rect)
{
    if (bytes.size() != kFileSize)
        return false;
    QDataStream in(bytes);
    in.setByteOrder(QDataStream::BigEndian);
    qint32 x = 0, y = 0, width = 0, height = 0;
    in >> x >> y >> width >> height;
    // x + width and y + height must fit an int too: QRect works its right and bottom out
    // through them.
    constexpr qint64 kMaxEdge = std::numeric_limits<int>::max();
    if (in.status() != QDataStream::Ok || width <= 0 || height <= 0 || qint64(x) + width > kMaxEdge
        || qint64(y) + height > kMaxEdge)
        return false;
    *rect = QRect(x, y, width, height);
    return true;
}

void load(const QString &path, QRect *rect, const LogSink &log)
{
    QFile file(path);
    if (!file.exists())
        return;
    if (!file.open(QIODevice::ReadOnly)) {
        log.writeError(QStringLiteral("Cannot open file for reading: %1").arg(path));
        return;
    }
    // One byte more than a record, so that a longer file is told apart from a record.
    if (!fromBytes(file.read(kFileSize + 1), rect))
        log.writeError(QStringLiteral("Window position unreadable, default used: %1").arg(path));
}

bool save(const QString &path, const QRect &rect, const LogSink &log)
{
    QSaveFile file(path);
    const QByteArray bytes = toBytes(rect);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.flush() || !file.commit()) {
        log.writeError(QStringLiteral("Cannot open file for writing: %1").arg(path));
        return false;
    }
    return true;
}

} // namespace windowposition
