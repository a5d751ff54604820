#include "filesegy.h"

#include "cp1251.h"
#include "foreignhost.h"
#include "hugepagememory.h"

#include <QFile>
#include <QIODevice>
#include <QtEndian>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <new>

namespace {

// Field widths of the binary header from byte 3200: three 4-byte words, nine 2-byte words.
// Of the trace header: 7 x 4, 4 x 2, 8 x 4, 2 x 2, 4 x 4, 16 x 2 bytes; bytes 120-239 are raw.
struct FieldRun
{
    int count;
    int width;
};
constexpr FieldRun kBinaryFields[] = {{3, 4}, {9, 2}};
constexpr FieldRun kTraceFields[] = {{7, 4}, {4, 2}, {8, 4}, {2, 2}, {4, 4}, {16, 2}};

template <size_t N>
void swapFields(unsigned char *p, const FieldRun (&runs)[N])
{
    for (const FieldRun &run : runs) {
        for (int i = 0; i < run.count; ++i, p += run.width)
            std::reverse(p, p + run.width);
    }
}

bool usableCode(int code)
{
    return code == 1 || code == 2 || code == 3 || code == 5;
}

int bytesForCode(int code)
{
    if (!usableCode(code))
        return 0;
    return code == 3 ? 2 : 4;
}

// Files are read and written in blocks of about this size, many traces at a time.
constexpr qint64 kIoBlock = 8 << 20;

// Sizes `v` to n zeroed elements. A large array is first reserved untouched and marked for huge
// pages: filling hundreds of megabytes page by page costs more than reading the file.
template <typename T>
void resizeLarge(std::vector<T> &v, size_t n)
{
    v.reserve(n);
    HugePageMemory::advise(v.data(), n * sizeof(T));
    v.resize(n);
}

} // namespace

CFileSEGY::CFileSEGY(ForeignHost *host)
    : m_host(host)
{
}

CFileSEGY::CFileSEGY(const QString &fileName, ForeignHost *host)
    : m_host(host)
{
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly)) {
        errorLog(QStringLiteral("Cannot open file: %1").arg(fileName));
        return;
    }
    try {
        if (read(file))
            debugLog(QStringLiteral("File has been loaded: %1").arg(fileName));
        else
            errorLog(QStringLiteral("Cannot load file: %1").arg(fileName));
    } catch (...) {
        debugLog(QStringLiteral("Cannot load file (exception): %1").arg(fileName));
    }
}

CFileSEGY::~CFileSEGY() = default;

void CFileSEGY::debugLog(const QString &text) const
{
    if (m_host)
        m_host->writeDebugLog(text);
}

void CFileSEGY::errorLog(const QString &text) const
{
    if (m_host)
        m_host->writeErrorLog(text);
}

qint16 CFileSEGY::binaryHeader16(int offset) const
{
    return qFromLittleEndian<qint16>(m_fileHeader + offset);
}

qint32 CFileSEGY::traceHeader32(int offset) const
{
    return qFromLittleEndian<qint32>(m_traceHeader + offset);
}

int CFileSEGY::sampleInterval() const
{
    if (m_firstTraceInterval != 0)
        return m_firstTraceInterval;
    return qFromLittleEndian<quint16>(m_fileHeader + kBinSampleInterval);
}

double CFileSEGY::scaledCoordinate(double value, qint16 scalar)
{
    if (scalar > 0)
        return value * scalar;
    if (scalar < 0)
        return value / -double(scalar);
    return value;
}

qint16 CFileSEGY::formatCode() const
{
    return binaryHeader16(kBinFormatCode);
}

bool CFileSEGY::checkFormat()
{
    m_bytesPerSample = bytesForCode(formatCode());
    return m_bytesPerSample != 0;
}

bool CFileSEGY::hasArray() const
{
    switch (formatCode()) {
    case 1:
    case 5:
        return !m_floatData.empty();
    case 2:
        return !m_intData.empty();
    case 3:
        return !m_shortData.empty();
    default:
        return false;
    }
}

bool CFileSEGY::clear()
{
    const bool freed = !m_shortData.empty() || !m_intData.empty() || !m_floatData.empty();
    std::vector<qint16>().swap(m_shortData);
    std::vector<qint32>().swap(m_intData);
    std::vector<float>().swap(m_floatData);
    m_traceCount = 0;
    m_samplesPerTrace = 0;
    m_dataSamples = 0;
    m_fileName.clear();
    return freed;
}

bool CFileSEGY::allocate(int traces, int samples, qint64 byteLimit)
{
    if (traces < 1 || samples < 1 || hasArray())
        return false;
    const int bytes = bytesForCode(formatCode());
    if (bytes == 0)
        return false;
    // Both counts come from outside: the product is taken in 64 bits and may never exceed what
    // the file being read can hold, whatever its header claims.
    const qint64 count = qint64(traces) * qint64(samples);
    if (byteLimit >= 0 && count * bytes > byteLimit)
        return false;
    if (count > qint64(std::numeric_limits<qsizetype>::max() / 4))
        return false;
    try {
        switch (formatCode()) {
        case 2:
            resizeLarge(m_intData, size_t(count));
            break;
        case 3:
            resizeLarge(m_shortData, size_t(count));
            break;
        default:
            resizeLarge(m_floatData, size_t(count));
            break;
        }
    } catch (const std::bad_alloc &) {
        clear();
        return false;
    } catch (const std::length_error &) {
        clear();
        return false;
    }
    m_dataSamples = samples;
    return true;
}

void CFileSEGY::swapBinaryHeader()
{
    swapFields(m_fileHeader + kTextHeaderSize, kBinaryFields);
}

void CFileSEGY::swapTraceHeader()
{
    swapFields(m_traceHeader, kTraceFields);
}

void CFileSEGY::swapSamples()
{
    if (!m_shortData.empty()) {
        for (qint16 &v : m_shortData)
            v = qbswap(v);
    }
    if (!m_intData.empty()) {
        for (qint32 &v : m_intData)
            v = qbswap(v);
    }
    if (!m_floatData.empty()) {
        quint32 *p = reinterpret_cast<quint32 *>(m_floatData.data());
        const size_t n = m_floatData.size();
        for (size_t i = 0; i < n; ++i)
            p[i] = qbswap(p[i]);
    }
}

int CFileSEGY::samplesPerTrace(qint64 fileSize) const
{
    // The first trace header's count rules, as in every file this system writes. Other writers
    // leave it 0 or fill it with something else while the binary header holds the real count
    // (an unsigned field): that one is taken when it, and only it, divides the data into whole
    // traces.
    const int fromTrace = qFromLittleEndian<qint16>(m_traceHeader + kTrSamples);
    const int fromBinary = qFromLittleEndian<quint16>(m_fileHeader + kBinSamples);
    const qint64 data = fileSize - m_dataOffset;
    auto whole = [&](int samples) {
        return samples > 0 && data % (kTraceHeaderSize + qint64(samples) * m_bytesPerSample) == 0;
    };
    if (!whole(fromTrace) && whole(fromBinary))
        return fromBinary;
    return fromTrace;
}

bool CFileSEGY::read(QFile &file)
{
    clear();
    m_dataOffset = kFileHeaderSize;
    m_firstTraceInterval = 0;
    m_coordinateScalar = 0;
    std::memset(m_fileHeader, 0, sizeof m_fileHeader);
    std::memset(m_traceHeader, 0, sizeof m_traceHeader);

    const qint64 fileSize = file.size();
    if (fileSize < kFileHeaderSize || !file.seek(0))
        return false;
    if (file.read(reinterpret_cast<char *>(m_fileHeader), kFileHeaderSize) != kFileHeaderSize)
        return false;

    m_bigEndian = false;
    if (!usableCode(formatCode())) {
        swapBinaryHeader();
        if (!usableCode(formatCode())) {
            m_bytesPerSample = 0;
            return false;
        }
        m_bigEndian = true;
    }
    m_bytesPerSample = bytesForCode(formatCode());
    m_dataOffset = extendedHeadersEnd(fileSize);

    if (!file.seek(m_dataOffset)
        || file.read(reinterpret_cast<char *>(m_traceHeader), kTraceHeaderSize) != kTraceHeaderSize)
        return false;
    if (m_bigEndian)
        swapTraceHeader();
    m_firstTraceInterval = qFromLittleEndian<quint16>(m_traceHeader + kTrSampleInterval);
    m_coordinateScalar = qFromLittleEndian<qint16>(m_traceHeader + kTrCoordinateScalar);

    m_samplesPerTrace = samplesPerTrace(fileSize);
    const qint64 traceBytes = qint64(m_samplesPerTrace) * m_bytesPerSample;
    const qint64 stride = kTraceHeaderSize + traceBytes;
    const quint64 traces = m_samplesPerTrace > 0 ? quint64(fileSize - m_dataOffset) / quint64(stride) : 0;
    if (traces > quint64(m_maxTraces)) {
        debugLog(QStringLiteral("SEGY file is too long: %1").arg(traces));
        m_traceCount = m_maxTraces;
    } else {
        m_traceCount = int(traces);
    }

    if (!allocate(m_traceCount, m_samplesPerTrace, fileSize - m_dataOffset))
        return false;

    const qint32 groupX0 = qFromLittleEndian<qint32>(m_traceHeader + kTrGroupX);
    // Whole traces are read a block at a time; the block ends early only where the file does.
    const int perBlock = int(qBound<qint64>(1, kIoBlock / stride, qint64(m_traceCount)));
    QByteArray block;
    try {
        block.resize(qsizetype(perBlock * stride));
    } catch (const std::bad_alloc &) {
        return false;
    }
    char *dest = m_floatData.empty() ? (m_intData.empty() ? reinterpret_cast<char *>(m_shortData.data())
                                                          : reinterpret_cast<char *>(m_intData.data()))
                                     : reinterpret_cast<char *>(m_floatData.data());
    int done = 0;
    bool complete = true;
    while (done < m_traceCount) {
        const int want = qMin(perBlock, m_traceCount - done);
        if (!file.seek(m_dataOffset + qint64(done) * stride)) {
            complete = false;
            break;
        }
        const qint64 got = file.read(block.data(), qint64(want) * stride);
        const int whole = got <= 0 ? 0 : int(got / stride);
        for (int k = 0; k < whole; ++k) {
            std::memcpy(dest + (qint64(done) + k) * traceBytes, block.constData() + qint64(k) * stride + kTraceHeaderSize,
                        size_t(traceBytes));
        }
        if (done == 0 && got >= stride + kTraceHeaderSize) {
            // The second trace's header: its group X against the first one's gives the step.
            std::memcpy(m_traceHeader, block.constData() + stride, kTraceHeaderSize);
            if (m_bigEndian)
                swapTraceHeader();
            // In millimetres, from centimetres with the scalar applied.
            const double difference = double(qint64(qFromLittleEndian<qint32>(m_traceHeader + kTrGroupX)) - groupX0);
            const double step = scaledCoordinate(difference, m_coordinateScalar) * 10.0;
            m_traceStep = int(std::llround(qBound(double(std::numeric_limits<int>::min()) + 1.0, step,
                                                  double(std::numeric_limits<int>::max()))));
        }
        done += whole;
        if (whole < want) {
            complete = false;
            break;
        }
    }
    if (m_bigEndian)
        swapSamples();
    if (m_bigEndian && formatCode() == 1)
        decodeIbmSamples();
    m_fileName = file.fileName();
    return complete;
}

qint64 CFileSEGY::extendedHeadersEnd(qint64 fileSize) const
{
    // The count lies in the part of the binary header that is kept in file order. Only a count
    // whose headers fit in the file is taken: older writers may leave anything in these bytes.
    // A count of -1 (headers up to an end stanza) is not searched for: the traces are then
    // taken to start at the file header's end, as in files without extended headers.
    const unsigned char *field = m_fileHeader + kBinExtendedHeaders;
    const qint16 count = m_bigEndian ? qFromBigEndian<qint16>(field) : qFromLittleEndian<qint16>(field);
    const qint64 end = kFileHeaderSize + qint64(count) * kTextHeaderSize;
    return count > 0 && end <= fileSize ? end : kFileHeaderSize;
}

float CFileSEGY::ibmToIeee(quint32 bits)
{
    // IBM: sign, 7-bit exponent of 16 with bias 64, 24-bit fraction below the radix point, so
    // the value is fraction x 2^(4 x exponent - 280). The fraction is shifted until its top bit
    // is bit 23, which IEEE keeps implicit.
    const quint32 sign = bits & 0x80000000u;
    quint32 fraction = bits & 0x00FFFFFFu;
    if (fraction == 0)
        return std::bit_cast<float>(sign);
    const int shift = std::countl_zero(fraction) - 8;
    fraction <<= shift;
    const int biased = 4 * int((bits >> 24) & 0x7Fu) - 280 - shift + 23 + 127;
    if (biased >= 255)
        return std::bit_cast<float>(sign | 0x7F800000u);
    if (biased <= 0) {
        const int down = 1 - biased;
        return std::bit_cast<float>(sign | (down > 24 ? 0u : fraction >> down));
    }
    return std::bit_cast<float>(sign | (quint32(biased) << 23) | (fraction & 0x007FFFFFu));
}

quint32 CFileSEGY::ieeeToIbm(float value)
{
    const quint32 sign = std::bit_cast<quint32>(value) & 0x80000000u;
    // IBM floating point has neither infinities nor NaN: both become the largest magnitude.
    if (!std::isfinite(value))
        return sign | 0x7FFFFFFFu;
    if (value == 0.0f)
        return sign;
    // |value| = m x 2^e with m in [0.5, 1); as m x 2^-r x 16^q with e = 4q - r, r in 0..3, the
    // fraction m x 2^-r lies in [1/16, 1) as IBM wants it. Rounding may carry into a new hex digit.
    // Every finite float, subnormal ones too, lies well inside IBM's exponent range.
    int e = 0;
    const double m = std::frexp(std::fabs(double(value)), &e);
    int q = e >= 0 ? (e + 3) / 4 : -((-e) / 4);
    const int r = 4 * q - e;
    quint64 fraction = quint64(std::llround(std::ldexp(m, 24 - r)));
    if (fraction >= (quint64(1) << 24)) {
        fraction >>= 4;
        ++q;
    }
    return sign | (quint32(q + 64) << 24) | quint32(fraction);
}

void CFileSEGY::decodeIbmSamples()
{
    for (float &v : m_floatData)
        v = ibmToIeee(std::bit_cast<quint32>(v));
}

bool CFileSEGY::create(const SegyCreateParams &params)
{
    clear();
    m_bigEndian = false;
    m_traceStep = 0;
    m_dataOffset = kFileHeaderSize;
    std::memset(m_fileHeader, 0, sizeof m_fileHeader);
    std::memset(m_traceHeader, 0, sizeof m_traceHeader);

    qToLittleEndian<qint16>(params.formatCode, m_fileHeader + kBinFormatCode);
    m_bytesPerSample = bytesForCode(params.formatCode);
    if (m_bytesPerSample == 0)
        return false;
    if (!allocate(params.traceCount, params.samplesPerTrace))
        return false;

    m_traceCount = params.traceCount;
    m_samplesPerTrace = params.samplesPerTrace;
    m_traceStep = params.traceStep;

    unsigned char *bin = m_fileHeader + kTextHeaderSize;
    qToLittleEndian<qint32>(1, bin + 0);
    qToLittleEndian<qint32>(1, bin + 4);
    qToLittleEndian<qint32>(1, bin + 8);
    qToLittleEndian<qint16>(qint16(params.traceCount), bin + 12);
    qToLittleEndian<qint16>(qint16(params.sampleInterval), bin + 16);
    qToLittleEndian<qint16>(qint16(params.sampleInterval), bin + 18);
    qToLittleEndian<qint16>(qint16(params.samplesPerTrace), bin + 20);
    qToLittleEndian<qint16>(qint16(params.samplesPerTrace), bin + 22);
    qToLittleEndian<qint16>(1, bin + 28);

    qToLittleEndian<qint32>(1, m_traceHeader + 12);
    qToLittleEndian<qint16>(1, m_traceHeader + 28);
    qToLittleEndian<qint32>(params.antennaOffset / 10, m_traceHeader + kTrOffset);
    qToLittleEndian<qint16>(qint16(params.samplesPerTrace), m_traceHeader + kTrSamples);
    qToLittleEndian<qint16>(qint16(params.sampleInterval), m_traceHeader + kTrSampleInterval);

    const QByteArray text = Cp1251::encode(params.textHeader).left(kTextHeaderSize);
    std::memcpy(m_fileHeader, text.constData(), size_t(text.size()));
    return true;
}

bool CFileSEGY::write(QIODevice &device)
{
    if (m_bigEndian)
        swapBinaryHeader();
    const bool headerOk = device.seek(0)
                          && device.write(reinterpret_cast<const char *>(m_fileHeader), kFileHeaderSize)
                                 == kFileHeaderSize;
    if (m_bigEndian)
        swapBinaryHeader();
    if (!headerOk) {
        errorLog(QStringLiteral("SEGY FileLabel writing error"));
        return false;
    }
    // A big-endian file with code 1 holds IBM floats: each trace is encoded into a scratch row,
    // so that the floats in memory stay as they are.
    const bool ibm = m_bigEndian && formatCode() == 1;
    std::vector<quint32> ibmRow;
    if (ibm)
        ibmRow.resize(size_t(qMax(0, m_dataSamples)));
    else if (m_bigEndian)
        swapSamples();

    const char *samples = m_floatData.empty() ? (m_intData.empty() ? reinterpret_cast<const char *>(m_shortData.data())
                                                                    : reinterpret_cast<const char *>(m_intData.data()))
                                              : reinterpret_cast<const char *>(m_floatData.data());
    const qint64 traceBytes = qint64(m_dataSamples) * m_bytesPerSample;
    const qint32 offset = qFromLittleEndian<qint32>(m_traceHeader + kTrOffset);
    // Coordinates in millimetres (the scalar -10 makes them centimetres again for every reader),
    // unless the line is too long for them in 32 bits: whole centimetres then, as before.
    const qint64 reach = qAbs(qint64(qMax(0, m_traceCount - 1)) * m_traceStep) + qAbs(qint64(offset)) * 5;
    const bool millimetres = reach <= std::numeric_limits<qint32>::max();
    qToLittleEndian<qint16>(millimetres ? -10 : 1, m_traceHeader + kTrCoordinateScalar);
    bool ok = true;
    for (int i = 0; i < m_traceCount && ok; ++i) {
        qToLittleEndian<qint32>(i + 1, m_traceHeader + 0);
        qToLittleEndian<qint32>(i + 1, m_traceHeader + 4);
        qToLittleEndian<qint32>(i + 1, m_traceHeader + 8);
        const qint64 centre = millimetres ? qint64(i) * m_traceStep : qint64(i) * m_traceStep / 10;
        const qint64 half = millimetres ? qint64(offset) * 5 : offset / 2;
        qToLittleEndian<qint32>(qint32(centre - half), m_traceHeader + kTrSourceX);
        qToLittleEndian<qint32>(qint32(centre + half), m_traceHeader + kTrGroupX);
        if (m_bigEndian)
            swapTraceHeader();
        const bool labelOk = device.write(reinterpret_cast<const char *>(m_traceHeader), kTraceHeaderSize)
                             == kTraceHeaderSize;
        if (m_bigEndian)
            swapTraceHeader();
        if (!labelOk) {
            errorLog(QStringLiteral("SEGY tarce label writing error"));
            ok = false;
            break;
        }
        const char *row = samples + qint64(i) * traceBytes;
        if (ibm && traceBytes > 0) {
            const float *values = m_floatData.data() + size_t(i) * size_t(m_dataSamples);
            for (size_t s = 0; s < ibmRow.size(); ++s)
                ibmRow[s] = qToBigEndian(ieeeToIbm(values[s]));
            row = reinterpret_cast<const char *>(ibmRow.data());
        }
        if (traceBytes > 0 && device.write(row, traceBytes) != traceBytes) {
            errorLog(QStringLiteral("SEGY traces writing error"));
            ok = false;
        }
    }
    // A file device keeps the last bytes in its buffer: a full disk shows only when they go.
    if (ok) {
        if (auto *file = qobject_cast<QFileDevice *>(&device); file && !file->flush()) {
            errorLog(QStringLiteral("SEGY traces writing error"));
            ok = false;
        }
    }
    if (m_bigEndian && !ibm)
        swapSamples();
    return ok;
}

float CFileSEGY::sample(int trace, int index) const
{
    if (trace < 0 || index < 0 || trace >= m_traceCount || index >= m_dataSamples)
        return 0.0f;
    const size_t at = size_t(trace) * size_t(m_dataSamples) + size_t(index);
    switch (formatCode()) {
    case 1:
    case 5:
        return at < m_floatData.size() ? m_floatData[at] : 0.0f;
    case 2:
        return at < m_intData.size() ? float(m_intData[at]) : 0.0f;
    case 3:
        return at < m_shortData.size() ? float(m_shortData[at]) : 0.0f;
    default:
        return 0.0f;
    }
}

bool CFileSEGY::traceSamples(int trace, float *out) const
{
    if (!out || trace < 0 || trace >= m_traceCount || !hasArray())
        return false;
    const size_t at = size_t(trace) * size_t(m_dataSamples);
    const size_t n = size_t(m_dataSamples);
    switch (formatCode()) {
    case 1:
    case 5:
        if (at + n > m_floatData.size())
            return false;
        std::memcpy(out, m_floatData.data() + at, n * sizeof(float));
        return true;
    case 2:
        if (at + n > m_intData.size())
            return false;
        std::transform(m_intData.begin() + qsizetype(at), m_intData.begin() + qsizetype(at + n), out,
                       [](qint32 v) { return float(v); });
        return true;
    case 3:
        if (at + n > m_shortData.size())
            return false;
        std::transform(m_shortData.begin() + qsizetype(at), m_shortData.begin() + qsizetype(at + n), out,
                       [](qint16 v) { return float(v); });
        return true;
    default:
        return false;
    }
}

namespace {

template <typename T>
T clampTruncate(float value)
{
    // NaN has no integer value; it is stored as 0.
    if (std::isnan(value))
        return 0;
    const double v = std::trunc(double(value));
    if (v <= double(std::numeric_limits<T>::min()))
        return std::numeric_limits<T>::min();
    if (v >= double(std::numeric_limits<T>::max()))
        return std::numeric_limits<T>::max();
    return T(v);
}

} // namespace

bool CFileSEGY::setSample(int trace, int index, float value)
{
    if (trace < 0 || index < 0 || trace >= m_traceCount || index >= m_dataSamples || !hasArray())
        return false;
    const size_t at = size_t(trace) * size_t(m_dataSamples) + size_t(index);
    switch (formatCode()) {
    case 1:
    case 5:
        m_floatData[at] = value;
        return true;
    case 2:
        m_intData[at] = clampTruncate<qint32>(value);
        return true;
    case 3:
        m_shortData[at] = clampTruncate<qint16>(value);
        return true;
    default:
        return false;
    }
}

bool CFileSEGY::setTraceSamples(int trace, const float *values)
{
    if (!values || trace < 0 || trace >= m_traceCount || !hasArray())
        return false;
    const size_t at = size_t(trace) * size_t(m_dataSamples);
    const int n = m_dataSamples;
    switch (formatCode()) {
    case 1:
    case 5:
        std::memcpy(m_floatData.data() + at, values, size_t(n) * sizeof(float));
        return true;
    case 2:
        for (int i = 0; i < n; ++i)
            m_intData[at + size_t(i)] = clampTruncate<qint32>(values[i]);
        return true;
    case 3:
        for (int i = 0; i < n; ++i)
            m_shortData[at + size_t(i)] = clampTruncate<qint16>(values[i]);
        return true;
    default:
        return false;
    }
}

bool CFileSEGY::moveSamplesTo(std::vector<float> &out)
{
    if (!hasArray())
        return false;
    const size_t n = size_t(m_traceCount) * size_t(m_dataSamples);
    switch (formatCode()) {
    case 1:
    case 5:
        // Already the radargram's layout: the array changes hands.
        out = std::move(m_floatData);
        m_floatData = std::vector<float>();
        out.resize(n);
        break;
    case 2:
        resizeLarge(out, n);
        std::transform(m_intData.begin(), m_intData.begin() + qsizetype(n), out.begin(), [](qint32 v) { return float(v); });
        break;
    default:
        resizeLarge(out, n);
        std::transform(m_shortData.begin(), m_shortData.begin() + qsizetype(n), out.begin(), [](qint16 v) { return float(v); });
        break;
    }
    clear();
    return true;
}
