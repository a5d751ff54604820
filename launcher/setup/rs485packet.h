#pragma once

#include <QByteArray>

// One kind of device on the RS-485 bus of the control unit, as the device test asks it.
struct Rs485Device
{
    int deviceFlag;        // its device flag in status id 13
    quint8 command;        // the request's command byte
    quint8 address[2];     // the device's bus address
    int requestLength;
    int answerLength;
};

// The devices in the order they are asked.
inline constexpr Rs485Device Rs485DeviceTable[5] = {
    {3, 0xB6, {0x01, 0x0B}, 28, 24},
    {5, 0x46, {0x02, 0x07}, 16, 20},
    {6, 0x56, {0x02, 0x08}, 16, 20},
    {8, 0x76, {0x02, 0x03}, 16, 16},
    {9, 0x66, {0x02, 0x09}, 16, 20},
};

// A bus frame: 0xAA 0xAB, the receiver's and the sender's address, the length L of what
// follows up to the checksum (size - 10), 0x08, a sequence number, the number of 16-bit words
// of the payload, the payload and the Internet checksum (RFC 1071) over the bytes from offset 2
// up to the checksum; numbers little-endian. The computer's own bus address is 00 01.
class CRs485Packet
{
public:
    enum Check { Correct = 0, BadChecksum = 1, BadHeader = 2, BadLength = 3 };

    explicit CRs485Packet(const Rs485Device &device);

    // Writes header, sequence number and checksum into `frame`, sized and with its payload
    // already in place. The sequence number is one 8-bit counter for every frame the program
    // builds.
    void build(QByteArray &frame);
    // The same with the sequence number given.
    void build(QByteArray &frame, quint8 sequence) const;
    // Tests an answer frame; the packet keeps a copy of it.
    Check check(const QByteArray &answer);
    const QByteArray &lastAnswer() const { return m_answer; }

    // The checksum over frame[from, to).
    static quint16 checksum(const QByteArray &frame, qsizetype from, qsizetype to);

private:
    quint8 m_address[2];
    QByteArray m_answer;
};

// Every byte as two upper-case hexadecimal digits, no separators.
QString hexString(const QByteArray &bytes);
