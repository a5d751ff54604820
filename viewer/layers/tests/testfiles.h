/*
 * Lets a test write exact bytes to disk, read a file back whole and pick numbers out of it by
 * offset. The numbers go through explicit little-endian conversion, so expectations hold on a host
 * of either byte order.
 */
#pragma once

// File helpers shared by the layer module's tests: whole-file bytes, little-endian fields at an
// offset, and a builder for hand-made (damaged, foreign) files.

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QtEndian>
#include <QtTest>

inline QByteArray fileBytes(const QString &path)
{
    // A file that cannot be opened gives the same empty array as an empty file.
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

inline void writeBytes(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    // A failed check marks the test as failed but returns only from this helper; the calling test
    // runs on.
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(f.write(bytes), bytes.size());
}

inline qint32 i32At(const QByteArray &b, qsizetype off)
{
    // The offset is not checked: four bytes must be there from it on.
    return qFromLittleEndian<qint32>(b.constData() + off);
}

inline quint32 u32At(const QByteArray &b, qsizetype off)
{
    return qFromLittleEndian<quint32>(b.constData() + off);
}

inline double f64At(const QByteArray &b, qsizetype off)
{
    return qFromLittleEndian<double>(b.constData() + off);
}

// Each appender returns the object itself, so fields can be chained in file order.
struct Bytes
{
    QByteArray b;
    Bytes &i32(qint32 v)
    {
        char raw[4];
        qToLittleEndian(v, raw);
        b.append(raw, 4);
        return *this;
    }
    Bytes &u32(quint32 v) { return i32(qint32(v)); }
    Bytes &f64(double v)
    {
        char raw[8];
        qToLittleEndian(v, raw);
        b.append(raw, 8);
        return *this;
    }
    Bytes &i8(quint8 v)
    {
        b.append(char(v));
        return *this;
    }
    Bytes &raw(const QByteArray &v)
    {
        b.append(v);
        return *this;
    }
    // A 40-byte point record of a layer file.
    Bytes &record(qint32 depth, qint32 sample, qint32 colour, qint32 number, double eps, double vel,
                  qint32 thick)
    {
        // Four int32, two doubles and two more int32, the last one zero: 16 + 16 + 8 = 40 bytes.
        return i32(depth).i32(sample).i32(colour).i32(number).f64(eps).f64(vel).i32(thick).i32(0);
    }
};
