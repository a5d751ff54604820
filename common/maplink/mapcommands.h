#pragma once

#include <QByteArray>
#include <QtGlobal>

// The messages a caller sends to a map program over the local link, each as the exact bytes of
// one write: a signed code byte, then big-endian fields, no length prefix. Time stamps are
// FILETIME values sent as two signed 32-bit halves, low half first.
namespace MapCommands {

enum Code : qint8 { RestoreWindow = 1, Selection = 2, SetPoint = 3, SetLabel = 4, TimeMarker = 5 };

QByteArray restoreWindow();
QByteArray selection(qint32 startLow, qint32 startHigh, qint32 endLow, qint32 endHigh);
QByteArray setPoint(quint64 fileTime, double latitude, double longitude);
// `colour` 0x00BBGGRR; `text` UTF-8 without a terminating zero, its byte count sent before it.
QByteArray setLabel(quint64 fileTime, qint32 colour, const QByteArray &text);
QByteArray timeMarker(quint64 fileTime);

inline qint32 lowHalf(quint64 fileTime) { return qint32(quint32(fileTime & 0xFFFFFFFFu)); }
inline qint32 highHalf(quint64 fileTime) { return qint32(quint32(fileTime >> 32)); }

} // namespace MapCommands
