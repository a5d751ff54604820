/*
 * Turns each command into the bytes of one write: a public function passes a field writer to
 * build(), which puts the code byte first and then runs the writer on the same stream.
 */
#include "mapcommands.h"

#include <QDataStream>
#include <QIODevice>

#include <functional>

namespace MapCommands {

namespace {
QByteArray build(Code code, const std::function<void(QDataStream &)> &fields)
{
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    out.setFloatingPointPrecision(QDataStream::DoublePrecision);
    out << qint8(code);
    // restoreWindow() passes an empty function, so its message is the code byte alone.
    if (fields)
        fields(out);
    return bytes;
}
} // namespace

QByteArray restoreWindow()
{
    return build(RestoreWindow, {});
}

QByteArray selection(qint32 startLow, qint32 startHigh, qint32 endLow, qint32 endHigh)
{
    return build(Selection, [&](QDataStream &out) { out << startLow << startHigh << endLow << endHigh; });
}

QByteArray setPoint(quint64 fileTime, double latitude, double longitude)
{
    // 1 + 4 + 4 + 8 + 8 = 25 bytes, with both coordinates as 8-byte doubles.
    return build(SetPoint, [&](QDataStream &out) {
        out << lowHalf(fileTime) << highHalf(fileTime) << latitude << longitude;
    });
}

QByteArray setLabel(quint64 fileTime, qint32 colour, const QByteArray &text)
{
    return build(SetLabel, [&](QDataStream &out) {
        out << lowHalf(fileTime) << highHalf(fileTime) << colour << qint32(text.size());
        // Raw, because streaming a QByteArray would add a second length; a 2-byte text makes 1 + 4
        // + 4 + 4 + 2 = 15 bytes after the low half, 19 in all.
        out.writeRawData(text.constData(), int(text.size()));
    });
}

QByteArray timeMarker(quint64 fileTime)
{
    return build(TimeMarker, [&](QDataStream &out) { out << lowHalf(fileTime) << highHalf(fileTime); });
}

} // namespace MapCommands
