#pragma once

#include "logsink.h"

#include <QString>
#include <QStringList>

// The map view kept from one run to the next in "MapPars.dat": zoom, centre and map type, big
// endian through QDataStream. The reader trusts nothing: a short file, an oversized or
// unterminated type or a type that is not one of the known names gives the defaults.
struct MapParameters
{
    static constexpr int kDefaultZoom = 8;
    static constexpr double kDefaultLatitude = 55.75;
    static constexpr double kDefaultLongitude = 37.62;
    static constexpr int kMaxTypeBytes = 32;

    int zoom = kDefaultZoom;
    double latitude = kDefaultLatitude;
    double longitude = kDefaultLongitude;
    QString type = QStringLiteral("ROADMAP");

    static const QStringList &knownTypes();
    // The upper-case form of a known type name, or an empty text.
    static QString normalizedType(const QString &type);

    static QString fileName() { return QStringLiteral("MapPars.dat"); }
    QByteArray toBytes() const;
    // False (and the defaults) when the bytes are not a complete, sensible record.
    bool fromBytes(const QByteArray &bytes);

    // Reading keeps the defaults when the file is missing (silently), unreadable or bad.
    void load(const QString &path, const LogSink &log = {});
    bool save(const QString &path, const LogSink &log = {}) const;

    friend bool operator==(const MapParameters &, const MapParameters &) = default;
};
