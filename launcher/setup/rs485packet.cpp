/*
 * Builds request frames for the RS-485 bus and tests the answers. A caller sizes a frame and fills
 * in its payload, build() writes the fields around it, and check() tests an answer with the same
 * checksum().
 */
#include "rs485packet.h"

#include <QString>

namespace {

// Shared by all packets; wraps from 255 to 0.
quint8 g_sequence = 0;

void putWord(QByteArray &frame, qsizetype at, quint16 value)
{
    frame[at] = char(value & 0xFF);
    frame[at + 1] = char(value >> 8);
}

quint16 wordAt(const QByteArray &frame, qsizetype at)
{
    return quint16(quint8(frame.at(at)) | (quint8(frame.at(at + 1)) << 8));
}

} // namespace

CRs485Packet::CRs485Packet(const Rs485Device &device) : m_address{device.address[0], device.address[1]} {}

// Bytes pair up from `from`, low byte first; an odd last byte counts as a low byte. FF FF 01 00
// sums to 0x10000, folds to 1 and gives 0xFFFE.
quint16 CRs485Packet::checksum(const QByteArray &frame, qsizetype from, qsizetype to)
{
    quint32 sum = 0;
    for (qsizetype i = from; i < to; ++i)
        sum += (i - from) % 2 == 0 ? quint8(frame.at(i)) : quint32(quint8(frame.at(i))) << 8;
    const quint32 t = (sum >> 16) + (sum & 0xFFFF);
    return quint16(~((t >> 16) + t));
}

void CRs485Packet::build(QByteArray &frame)
{
    build(frame, g_sequence++);
}

void CRs485Packet::build(QByteArray &frame, quint8 sequence) const
{
    const qsizetype size = frame.size();
    // Header and checksum alone take 12 + 2 bytes; a shorter frame is left untouched.
    if (size < 14)
        return;
    frame[0] = char(0xAA);
    frame[1] = char(0xAB);
    frame[2] = char(m_address[0]);
    frame[3] = char(m_address[1]);
    frame[4] = 0x00;
    frame[5] = 0x01;
    // A 28-byte frame gets length 18 and, below, 7 payload words.
    putWord(frame, 6, quint16(size - 10));
    frame[8] = 0x08;
    frame[9] = char(sequence);
    putWord(frame, 10, quint16(size / 2 - 7));
    // Has to come last, as it covers the fields written above.
    putWord(frame, size - 2, checksum(frame, 2, size - 2));
}

CRs485Packet::Check CRs485Packet::check(const QByteArray &answer)
{
    // Kept before the tests, so lastAnswer() also returns a rejected answer.
    m_answer = answer;
    const qsizetype size = answer.size();
    if (size < 12)
        return BadLength;
    if (quint8(answer.at(0)) != 0xAA || quint8(answer.at(1)) != 0xAB || answer.at(2) != 0x00 || answer.at(3) != 0x01)
        return BadHeader;
    const int length = wordAt(answer, 6);
    if (length + 10 != size)
        return BadLength;
    // The length test above guarantees that length + 8 equals size - 2.
    if (wordAt(answer, length + 8) != checksum(answer, 2, size - 2))
        return BadChecksum;
    return Correct;
}

QString hexString(const QByteArray &bytes)
{
    return QString::fromLatin1(bytes.toHex().toUpper());
}
