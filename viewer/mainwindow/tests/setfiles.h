#pragma once
// The files of a radargram's set as the tests that save whole sets lay them out: a layer file
// and an area file of a 600 x 128 radargram, and any other file by its bytes.
#include "ldtfile.h"
#include "rafile.h"

#include <QByteArray>
#include <QFile>
#include <QString>

namespace SetFiles {

inline constexpr int kTraces = 600;
inline constexpr int kSamples = 128;
inline constexpr int kPipeTrace = 441;

// A layer file of a radargram of this size: one layer at `sample`.
inline bool writeLayers(const QString &path, const QString &radargramName, int sample)
{
    LdtFile::Frame frame;
    frame.traceCount = kTraces;
    frame.sampleCount = kSamples;
    frame.timeRange = 50;
    frame.radargramName = radargramName;
    LdLayer layer;
    layer.points = QVector<qint32>(kTraces, sample);
    layer.permittivity = 4.0;
    layer.colour = 0xFF00FF00u;
    QString error;
    return LdtFile::write(path, frame, {layer}, &error) == LdtFile::WriteResult::Ok;
}

// An area file with one triangle, its left corner at x = `left`.
inline bool writeAreas(const QString &path, int left = 10)
{
    RaArea area;
    area.outline = {QPoint(left, 10), QPoint(left + 50, 10), QPoint(left + 25, 50)};
    area.borderColour = 0xFFFF0000u;
    QString error;
    return RaFile::write(path, {area}, &error) == RaFile::WriteResult::Ok;
}

inline bool writeBytes(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

} // namespace SetFiles
