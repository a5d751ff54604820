#pragma once

#include <QByteArray>

#include <cstring>
#include <type_traits>

// Reads a little-endian value byte by byte, independently of the records' own code, so the
// tests check the file layout rather than repeat it.
template<typename T> T le(const QByteArray &b, qint64 offset)
{
    using U = std::conditional_t<sizeof(T) == 8, quint64, std::conditional_t<sizeof(T) == 4, quint32, quint16>>;
    U u = 0;
    for (int k = int(sizeof(T)) - 1; k >= 0; --k)
        u = U(u << 8) | U(quint8(b.at(offset + k)));
    T v;
    std::memcpy(&v, &u, sizeof(T));
    return v;
}
