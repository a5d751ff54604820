#pragma once

// Answers of the radar unit as its channels take them, for tests that feed a channel object
// directly: "GRA" at 13, the code at 19, the parameter count at 20, the parameters from 22; for a
// trace the odometer count at 24 and the samples from 26, then three locator words.

#include <QByteArray>
#include <QList>

namespace UnitAnswer {

inline void put16(QByteArray &a, int at, int v)
{
    a[at] = char(v & 0xFF);
    a[at + 1] = char((v >> 8) & 0xFF);
}

// The answer's bytes before its length is set: the aligned header and the parameters.
inline QByteArray unsized(int code, const QByteArray &params)
{
    QByteArray a(22, '\0');
    a[0] = 8;
    a.replace(13, 3, "GRA");
    a[19] = char(code);
    put16(a, 20, int(params.size()));
    return a + params;
}

// Pads to whole words and sets the length word.
inline QByteArray sized(QByteArray a)
{
    if (a.size() % 2)
        a += '\0';
    put16(a, 2, int((a.size() - 4) / 2));
    return a;
}

inline QByteArray answer(int code, const QByteArray &params)
{
    return sized(unsized(code, params));
}

inline QByteArray traceAnswer(const QList<qint16> &samples, int odometer = 0, quint16 locator = 0)
{
    QByteArray p(4, '\0');
    put16(p, 2, odometer);
    for (qint16 v : samples) {
        QByteArray b(2, '\0');
        put16(b, 0, quint16(v));
        p += b;
    }
    for (int i = 0; i < 3; ++i) {
        QByteArray b(2, '\0');
        put16(b, 0, locator + i);
        p += b;
    }
    return answer(10, p);
}

} // namespace UnitAnswer
