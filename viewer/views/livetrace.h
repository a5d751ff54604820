#pragma once

#include <QByteArray>
#include <QtEndian>

// A trace datagram of the radar unit as the live display windows read it: a 26-byte header,
// signed 16-bit little-endian samples, and three 16-bit locator magnitudes in the last 6 bytes.
namespace LiveTrace {

constexpr int kHeaderBytes = 26;
constexpr int kTrailerBytes = 6;

// Whole samples between the header and the trailer; 0 for a datagram too short to hold any.
inline int sampleCount(const QByteArray &datagram, int trailer = kTrailerBytes)
{
    const qsizetype bytes = datagram.size() - kHeaderBytes - trailer;
    return bytes > 0 ? int(bytes / 2) : 0;
}

inline qint16 sample(const QByteArray &datagram, int index)
{
    return qFromLittleEndian<qint16>(datagram.constData() + kHeaderBytes + 2 * index);
}

} // namespace LiveTrace
