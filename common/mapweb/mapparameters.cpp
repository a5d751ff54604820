/*
 * Turns the map view into a small binary record and back, and keeps that record in a file. save
 * passes the output of toBytes to the file; load passes what it read to fromBytes, which resets to
 * the defaults first and takes over the values once they have all passed. Both directions must
 * agree on the layout: a 24-byte head (zoom 4, latitude 8, longitude 8, length 4), then the type
 * name and a closing zero byte.
 */
#include "mapparameters.h"

#include <QDataStream>
#include <QFile>
#include <QIODevice>
#include <QSaveFile>

#include <cmath>

const QStringList &MapParameters::knownTypes()
{
    static const QStringList names{QStringLiteral("ROADMAP"), QStringLiteral("SATELLITE"),
                                   QStringLiteral("HYBRID"), QStringLiteral("TERRAIN")};
    return names;
}

QString MapParameters::normalizedType(const QString &type)
{
    const QString upper = type.trimmed().toUpper();
    return knownTypes().contains(upper) ? upper : QString();
}

QByteArray MapParameters::toBytes() const
{
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    out.setByteOrder(QDataStream::BigEndian);
    out.setFloatingPointPrecision(QDataStream::DoublePrecision);
    const QByteArray name = type.toLatin1();
    // The length counts the closing zero: ROADMAP is stored with 8, which makes a record of 32
    // bytes.
    out << qint32(zoom) << latitude << longitude << quint32(name.size() + 1);
    out.writeRawData(name.constData(), int(name.size()));
    out.writeRawData("", 1);
    return bytes;
}

bool MapParameters::fromBytes(const QByteArray &bytes)
{
    *this = MapParameters();
    QDataStream in(bytes);
    in.setByteOrder(QDataStream::BigEndian);
    in.setFloatingPointPrecision(QDataStream::DoublePrecision);
    qint32 z = 0;
    double lat = 0, lon = 0;
    quint32 length = 0;
    in >> z >> lat >> lon >> length;
    // With the closing zero counted, 2 is the shortest length that leaves a name and 33 the
    // longest allowed.
    if (in.status() != QDataStream::Ok || length < 2 || length > quint32(kMaxTypeBytes) + 1)
        return false;
    const QByteArray raw = bytes.mid(24);
    if (raw.size() < qsizetype(length) || raw.at(length - 1) != '\0')
        return false;
    const QString name = normalizedType(QString::fromLatin1(raw.constData(), length - 1));
    // NaN compares false with everything, so without isfinite it would slip through the range
    // tests.
    if (name.isEmpty() || !std::isfinite(lat) || !std::isfinite(lon) || std::abs(lat) > 90
        || std::abs(lon) > 180 || z < 0 || z > 30)
        return false;
    zoom = z;
    latitude = lat;
    longitude = lon;
    type = name;
    return true;
}

void MapParameters::load(const QString &path, const LogSink &log)
{
    *this = MapParameters();
    QFile file(path);
    if (!file.exists())
        return;
    if (!file.open(QIODevice::ReadOnly)) {
        log.writeError(QStringLiteral("Cannot open file for reading: %1").arg(path));
        return;
    }
    // A sound record is at most 24 + 33 bytes; anything longer is not one.
    const QByteArray bytes = file.read(24 + kMaxTypeBytes + 2);
    if (!fromBytes(bytes))
        log.writeError(QStringLiteral("Map parameters unreadable, defaults used: %1").arg(path));
    log.writeDebug(QStringLiteral("Map type: %1").arg(type));
}

bool MapParameters::save(const QString &path, const LogSink &log) const
{
    // The old file stays as it was until commit succeeds, so an early return here loses nothing.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        log.writeError(QStringLiteral("Cannot open file for writing: %1").arg(path));
        return false;
    }
    const QByteArray bytes = toBytes();
    // The few bytes reach the disk only at the flush, which commit alone does not check.
    if (file.write(bytes) != bytes.size() || !file.flush() || !file.commit()) {
        log.writeError(QStringLiteral("Cannot open file for writing: %1").arg(path));
        return false;
    }
    return true;
}
