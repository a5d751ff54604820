#pragma once

// Radargram files made by the tests, byte by byte from the records' own layout.
#include "gprrecords.h"

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QtEndian>

#include <functional>
#include <optional>
#include <vector>

struct TestRecord
{
    int channel = 1;
    int distance = 0;
    std::vector<float> samples;
};

struct TestRadargram
{
    qint32 version = 2;
    quint32 magic = GprLayout::kMagic;
    qint32 flags = 0;
    qint32 samples = 0;
    qint32 timeRange = 100;
    qint32 step = 10;
    std::vector<TestRecord> records;
    // The header's count when it differs from the number of records.
    std::optional<qint32> declaredCount;
    // Bytes cut off the end of the file.
    int cut = 0;

    QByteArray bytes() const
    {
        GprFileHeader h;
        h.magic = magic;
        h.version = version;
        h.flags = flags;
        h.traceCount = declaredCount.value_or(qint32(records.size()));
        h.samples = samples;
        h.timeRange = timeRange;
        h.step = step;
        QByteArray out = h.toBytes();
        out.resize(GprLayout::kGainCurveOffset + 4 * samples, '\0');
        for (const TestRecord &r : records) {
            GprTraceHeader t;
            t.channel = r.channel;
            t.distance = r.distance;
            out += t.toBytes(version);
            for (float v : r.samples) {
                char le[4];
                qToLittleEndian(v, le);
                out.append(le, 4);
            }
        }
        out.chop(cut);
        return out;
    }

    bool write(const QString &path) const
    {
        QFile f(path);
        const QByteArray b = bytes();
        return f.open(QIODevice::WriteOnly) && f.write(b) == b.size();
    }

    // `count` records of one channel with value(trace, sample); distances step * trace.
    static TestRadargram make(int count, int samples, const std::function<float(int, int)> &value)
    {
        TestRadargram r;
        r.samples = samples;
        for (int t = 0; t < count; ++t) {
            TestRecord rec;
            rec.distance = t * r.step;
            for (int s = 0; s < samples; ++s)
                rec.samples.push_back(value(t, s));
            r.records.push_back(rec);
        }
        return r;
    }
};
