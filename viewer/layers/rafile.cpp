/*
 * Saves a channel's areas to a little-endian binary file and loads them back. Writing builds the
 * whole image in memory and hands it to a replacing file that takes the name only on commit, while
 * reading goes through a bounds-aware reader. The two sides share no layout code, so a field
 * changed, added or reordered in one must be matched in the other. Reading is lenient: apart from
 * a file that cannot be opened, damage is only reported and the areas found so far are kept.
 */
#include "rafile.h"

#include "bytereader.h"
#include "plainfile.h"
#include "replacingfile.h"

#include <QDataStream>
#include <QFile>

namespace {

// Smallest area record: vertex count, two colours, three flag bytes, description length.
constexpr qint64 kMinAreaBytes = 4 + 4 + 4 + 3 + 4;

} // namespace

RaFile::WriteResult RaFile::write(const QString &path, const QList<RaArea> &areas, QString *error, FileStamp *written)
{
    // The old file stays whole until the new one is complete; a link or any other non-regular
    // file at the name is refused.
    ReplacingFile file(path, ReplacingFile::Links::Refuse);
    if (!file.open()) {
        if (error)
            *error = file.errorString();
        return WriteResult::CannotOpen;
    }
    QByteArray bytes;
    {
        QDataStream out(&bytes, QIODevice::WriteOnly);
        // QDataStream defaults to big-endian. This setting also orders the UTF-16 units of the
        // description, which the reader reassembles low byte first.
        out.setByteOrder(QDataStream::LittleEndian);
        out.setFloatingPointPrecision(QDataStream::DoublePrecision);
        out << qint8(kVersion) << qint32(areas.size());
        for (const RaArea &area : areas) {
            out << quint32(area.outline.size());
            for (const QPoint &p : area.outline)
                out << qint32(p.x()) << qint32(p.y());
            // The description goes out as a byte length and UTF-16 data; a null string is the
            // length 0xFFFFFFFF alone.
            out << qint32(area.borderColour) << qint32(area.fillColour) << quint8(area.filled)
                << area.reservedValue << quint8(area.reservedFlag) << area.description;
        }
    }
    if (file.file().write(bytes) != bytes.size()) {
        if (error)
            *error = file.file().errorString();
        return WriteResult::WriteFailed;
    }
    if (!file.commit()) {
        if (error)
            *error = file.errorString();
        return WriteResult::WriteFailed;
    }
    if (written)
        *written = file.committedStamp();
    return WriteResult::Ok;
}

RaFile::ReadResult RaFile::read(const QString &path, QList<RaArea> *areas, QStringList *damage, FileStamp *stamp)
{
    areas->clear();
    QFile file;
    if (!PlainFile::openForReading(file, path))
        return ReadResult::CannotOpen;
    // Taken from the open handle before any read, so it describes the file actually opened even if
    // the name is replaced meanwhile.
    if (stamp)
        *stamp = FileStamp::ofDescriptor(file.handle());
    ByteReader in(file);
    auto report = [&](const QString &text) {
        if (damage)
            damage->append(text);
    };

    in.readUInt8(); // version: any value
    const quint32 count = in.readUInt32();
    for (quint32 i = 0; i < count; ++i) {
        // A record that begins inside the file is read (its missing tail as zero); none is made
        // from bytes the file does not have.
        if (in.atEnd()) {
            report(QStringLiteral("%1 areas announced, the file ends after %2").arg(count).arg(i));
            break;
        }
        // Checked once, while all records are still ahead. Rounded up because a begun record
        // counts: 20 bytes left allow (20 + 18) / 19 = 2 areas.
        if (i == 0 && qint64(count) > (in.remaining() + kMinAreaBytes - 1) / kMinAreaBytes)
            report(QStringLiteral("%1 areas announced, the file can hold at most %2")
                       .arg(count)
                       .arg((in.remaining() + kMinAreaBytes - 1) / kMinAreaBytes));
        RaArea area;
        const quint32 vertices = in.readUInt32();
        // A vertex takes 8 bytes. With 20 bytes left and 3 vertices announced, 2 are read and the
        // last 4 bytes are skipped below, so they are not mistaken for a colour.
        const qint64 fit = in.remaining() / 8;
        if (qint64(vertices) > fit)
            report(QStringLiteral("area %1 announces %2 vertices, the file holds at most %3")
                       .arg(i)
                       .arg(vertices)
                       .arg(fit));
        const qint64 take = qMin<qint64>(vertices, fit);
        area.outline.reserve(take);
        for (qint64 v = 0; v < take; ++v) {
            const qint32 x = in.readInt32();
            const qint32 y = in.readInt32();
            area.outline.append(QPoint(x, y));
        }
        if (qint64(vertices) > fit)
            in.skip(in.remaining()); // the rest of the file was the vertex list
        area.borderColour = in.readUInt32();
        area.fillColour = in.readUInt32();
        area.filled = in.readUInt8() != 0;
        area.reservedValue = in.readInt8();
        area.reservedFlag = in.readUInt8() != 0;
        const quint32 length = in.readUInt32();
        if (length != 0xFFFFFFFFu) {
            if (qint64(length) > in.remaining())
                report(QStringLiteral("the description of area %1 is cut short").arg(i));
            const QByteArray raw = in.readBytes(length);
            // Two bytes make one character, so an odd last byte is dropped: 5 bytes give 2
            // characters.
            QString text(int(raw.size() / 2), Qt::Uninitialized);
            for (int c = 0; c < text.size(); ++c)
                text[c] = QChar(quint16(quint8(raw[2 * c]) | (quint8(raw[2 * c + 1]) << 8)));
            area.description = text;
        }
        areas->append(area);
        // Tested after the append, so the partial area stays in the list. This also catches a cut
        // in the last announced area, which the check at the loop's top never sees.
        if (in.ranPastEnd()) {
            report(QStringLiteral("area %1 is cut short").arg(i));
            break;
        }
    }
    return ReadResult::Ok;
}
