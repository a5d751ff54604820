#pragma once

#include <QByteArray>
#include <QtGlobal>

// How the unit reads a request datagram before acting on it, apart from the socket it came on:
// the frame (marker, length word, sum) is checked first, then the fields every command shares
// are taken from it.
struct UnitRequest
{
    enum class Verdict { Accepted, Malformed, WrongSum };

    Verdict verdict = Verdict::Malformed;
    quint8 sequence = 0;
    quint8 unit = 0;
    int command = 0;

    static UnitRequest read(const QByteArray &datagram);
};
