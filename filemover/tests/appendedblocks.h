#pragma once

#include <QByteArray>
#include <QtEndian>

// What the appending writer of the tests appends: block k is 4096 bytes no other block holds
// (its number in every word), so a block lost, doubled or out of place shows.
inline QByteArray appendedBlock(qint64 k)
{
    QByteArray block(4096, '\0');
    for (qsizetype at = 0; at < block.size(); at += 8)
        qToLittleEndian<quint64>(quint64(k) * 0x9E3779B97F4A7C15ULL + quint64(at), block.data() + at);
    return block;
}

// The first `count` blocks, one after another: what the file holds once they are written.
inline QByteArray appendedBlocks(qint64 count)
{
    QByteArray all;
    for (qint64 k = 0; k < count; ++k)
        all += appendedBlock(k);
    return all;
}
