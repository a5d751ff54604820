/*
 * Supplies SEG-Y test input and the sample values expected from it. SegyFixture assembles a whole
 * file in memory from its public fields, which a test changes before calling bytes().
 * SegyReference runs a Python script on a file and loads the binary result, whose values at()
 * returns once load() has succeeded.
 */
#pragma once

#include <QByteArray>
#include <QFile>
#include <QProcess>
#include <QString>
#include <QtEndian>

#include <cstring>
#include <functional>

// Builds SEG-Y bytes independently of CFileSEGY, for reader fixtures.
struct SegyFixture
{
    // Chooses sample width and encoding: 2 writes 32-bit integers, 3 writes 16-bit integers and
    // any other code writes IEEE floats.
    int format = 5;
    bool bigEndian = false;
    int traceSamples = 4;    // bytes 115-116 of every trace header
    int binarySamples = 4;   // bytes 3221-3222
    int traces = 3;
    int interval = 1000;     // bytes 3217-3218
    int traceInterval = 0;   // bytes 117-118 of every trace header
    // Gives each sample a value that tells where it belongs: trace 2, sample 3 is 203.
    std::function<double(int, int)> value = [](int t, int s) { return t * 100 + s; };
    std::function<qint32(int)> groupX = [](int t) { return t * 5; };
    qint32 offset = 0;
    qint16 coordinateScalar = 0; // bytes 71-72 of every trace header

    int bytesPerSample() const { return format == 3 ? 2 : 4; }

    // `at` counts from 0, while the byte numbers noted at the fields count from 1.
    template <typename T>
    void put(QByteArray &b, qsizetype at, T v) const
    {
        if (bigEndian)
            qToBigEndian<T>(v, b.data() + at);
        else
            qToLittleEndian<T>(v, b.data() + at);
    }

    QByteArray bytes() const
    {
        // With a trace count of 0 the samples are laid out by the binary header's count, yet the 0
        // is still written into every trace header.
        const int n = traceSamples > 0 ? traceSamples : binarySamples;
        // With the defaults a trace takes 240 + 4 * 4 = 256 bytes and the file 3600 + 3 * 256 =
        // 4368.
        const qsizetype stride = 240 + qsizetype(n) * bytesPerSample();
        QByteArray b(3600 + traces * stride, '\0');
        std::memcpy(b.data(), "C 1 fixture", 11);
        put<qint16>(b, 3216, qint16(interval));
        put<quint16>(b, 3220, quint16(binarySamples));
        put<qint16>(b, 3224, qint16(format));
        for (int t = 0; t < traces; ++t) {
            const qsizetype h = 3600 + t * stride;
            put<qint32>(b, h, t + 1);
            put<qint32>(b, h + 36, offset);
            put<qint16>(b, h + 70, coordinateScalar);
            put<qint32>(b, h + 80, groupX(t));
            put<qint16>(b, h + 114, qint16(traceSamples));
            put<quint16>(b, h + 116, quint16(traceInterval));
            for (int s = 0; s < n; ++s) {
                const qsizetype at = h + 240 + qsizetype(s) * bytesPerSample();
                const double v = value(t, s);
                switch (format) {
                case 2: put<qint32>(b, at, qint32(v)); break;
                case 3: put<qint16>(b, at, qint16(v)); break;
                default: put<float>(b, at, float(v)); break;
                }
            }
        }
        return b;
    }
};

// The samples of a SEG-Y file as segy_reference.py gives them (segyio's values; the IEEE reading
// for little-endian format 1), read through /usr/bin/python3.
struct SegyReference
{
    int traces = 0;
    int samples = 0;
    QByteArray values;
    QString error;

    // `scratch` is a file the script may write.
    bool load(const QString &file, const QString &endian, const QString &scratch)
    {
        QProcess python;
        python.start(QStringLiteral("/usr/bin/python3"),
                     {QStringLiteral(VX_TEST_SOURCE_DIR "/segy_reference.py"), file, endian, scratch});
        // A script that does not start, runs over a minute or exits with an error ends here, with
        // its error output kept in `error`.
        if (!python.waitForFinished(60000) || python.exitCode() != 0) {
            error = QString::fromLocal8Bit(python.readAllStandardError());
            return false;
        }
        QFile ref(scratch);
        if (!ref.open(QIODevice::ReadOnly))
            return false;
        // The file holds two 32-bit counts followed by 4-byte floats, trace after trace.
        values = ref.readAll();
        if (values.size() < 8)
            return false;
        traces = qFromLittleEndian<qint32>(values.constData());
        samples = qFromLittleEndian<qint32>(values.constData() + 4);
        // The size must match exactly: 3 traces of 4 samples need 8 + 48 = 56 bytes.
        return values.size() == 8 + 4 * qsizetype(traces) * samples;
    }

    float at(int trace, int sample) const
    {
        // Indices are not checked. With 4 samples per trace, trace 1, sample 2 is read at 8 + 4 *
        // 6 = 32.
        return qFromLittleEndian<float>(values.constData() + 8 + 4 * (qsizetype(trace) * samples + sample));
    }
};
