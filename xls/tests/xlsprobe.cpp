/*
 * Reads a compound document file into memory, picks one stream out of it and cuts a workbook
 * stream into records. readStream() builds its tables in a fixed order: the FAT first, then
 * directory, mini stream and mini FAT by following FAT chains, and last it looks up the name.
 * Every number is fetched through u16() and u32(), which check the bounds, so damaged input yields
 * zeros or short data.
 */
#include "xlsprobe.h"

#include <QFile>

// A read outside the data gives 0, not an error. u32() checks its halves separately, so a value
// cut off by the end keeps its low half.
quint16 XlsProbe::u16(const QByteArray &b, qsizetype at)
{
    if (at < 0 || at + 2 > b.size())
        return 0;
    return quint16(quint8(b[at]) | (quint8(b[at + 1]) << 8));
}

quint32 XlsProbe::u32(const QByteArray &b, qsizetype at)
{
    return quint32(u16(b, at)) | (quint32(u16(b, at + 2)) << 16);
}

QByteArray XlsProbe::readStream(const QString &file, const QString &name, QString *error)
{
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("cannot open %1").arg(file);
        return {};
    }
    const QByteArray all = f.readAll();
    // Sector 0 starts behind the 512-byte header, hence n + 1.
    auto sector = [&](quint32 n) { return all.mid(qsizetype(n + 1) * 512, 512); };
    const quint32 sectors = quint32(all.size() / 512);

    // Every count and chain is bounded by the sectors the file holds, so a damaged or looping
    // table ends the walk instead of running on.
    QList<quint32> fatSectors;
    const quint32 fatCount = u32(all, 0x2C);
    // The header has room for 109 FAT sector numbers. A DIFAT sector adds 127 and links to the
    // next with its last entry.
    for (quint32 i = 0; i < fatCount && i < 109; ++i)
        fatSectors << u32(all, 0x4C + 4 * i);
    quint32 difat = u32(all, 0x44);
    for (quint32 d = 0; d < u32(all, 0x48) && d < sectors && difat < sectors
         && quint32(fatSectors.size()) < fatCount; ++d) {
        const QByteArray s = sector(difat);
        for (int k = 0; k < 127 && quint32(fatSectors.size()) < fatCount; ++k)
            fatSectors << u32(s, 4 * k);
        difat = u32(s, 4 * 127);
    }
    QByteArray fatBytes;
    for (quint32 s : fatSectors)
        fatBytes += sector(s);
    auto chain = [&](quint32 first, const QByteArray &table) {
        QList<quint32> out;
        const qsizetype entries = qMin<qsizetype>(table.size() / 4, qsizetype(sectors) * 8);
        // The end mark 0xFFFFFFFE is no index into the table and stops the loop.
        for (quint32 s = first; s < entries && out.size() < entries; s = u32(table, 4 * qsizetype(s)))
            out << s;
        return out;
    };
    QByteArray dir;
    for (quint32 s : chain(u32(all, 0x30), fatBytes))
        dir += sector(s);
    QByteArray miniStream;
    // Offset 116 of the first directory entry, the root, gives the start of the mini stream.
    for (quint32 s : chain(u32(dir, 116), fatBytes))
        miniStream += sector(s);
    QByteArray miniFat;
    for (quint32 s : chain(u32(all, 0x3C), fatBytes))
        miniFat += sector(s);

    for (qsizetype e = 0; e + 128 <= dir.size(); e += 128) {
        // The name field holds 32 UTF-16 units, its terminator included.
        const int nameBytes = u16(dir, e + 64);
        if (nameBytes < 2 || nameBytes > 64)
            continue;
        const QString entryName = QString::fromUtf16(
            reinterpret_cast<const char16_t *>(dir.constData() + e), nameBytes / 2 - 1);
        if (entryName != name || quint8(dir[e + 66]) != 2)
            continue;
        const quint32 first = u32(dir, e + 116);
        const quint32 size = u32(dir, e + 120);
        QByteArray data;
        // Streams below the header's cutoff lie in 64-byte mini sectors.
        if (size < u32(all, 0x38)) {
            for (quint32 m : chain(first, miniFat))
                data += miniStream.mid(qsizetype(m) * 64, 64);
        } else {
            for (quint32 s : chain(first, fatBytes))
                data += sector(s);
        }
        if (quint32(data.size()) < size) {
            *error = QStringLiteral("stream %1 is short: %2 of %3 bytes").arg(name).arg(data.size()).arg(size);
            return {};
        }
        // Drops the padding of the last sector, for example 885 bytes out of 896.
        return data.left(size);
    }
    *error = QStringLiteral("no stream %1").arg(name);
    return {};
}

// A record cut off by the end keeps what data there is, since mid() clips; fewer than 4 bytes left
// over end the walk.
QList<XlsProbe::Record> XlsProbe::records(const QByteArray &stream)
{
    QList<Record> out;
    qsizetype at = 0;
    while (at + 4 <= stream.size()) {
        Record r;
        r.code = u16(stream, at);
        r.offset = quint32(at);
        const quint16 length = u16(stream, at + 2);
        r.data = stream.mid(at + 4, length);
        out << r;
        at += 4 + length;
    }
    return out;
}
