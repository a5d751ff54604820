#include "ldtfile.h"

#include "bytereader.h"
#include "cp1251.h"
#include "plainfile.h"
#include "replacingfile.h"

#include <QFile>
#include <QtEndian>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

namespace {

constexpr quint32 kSurfaceColour = 0xFF0000; // blue in the file's 0x00BBGGRR order
constexpr qint64 kFlushBytes = 1 << 20;

quint32 swapRedBlue(quint32 rgb)
{
    return ((rgb & 0xFF) << 16) | (rgb & 0xFF00) | ((rgb >> 16) & 0xFF);
}

// Millimetres and similar derived values: truncated toward zero; a value that is not a number or
// does not fit (a zero permittivity or sample count in a damaged radargram) is written as 0.
qint32 truncated(double v)
{
    if (!std::isfinite(v) || v >= 2147483648.0 || v <= -2147483649.0)
        return 0;
    return qint32(v);
}

// Little-endian output gathered in one block and written to the file a megabyte at a time.
class Out
{
public:
    Out() { buf.reserve(kFlushBytes + 4096); }
    void int8(quint8 v) { buf.push_back(char(v)); }
    void int32(qint32 v) { put<qint32>(v); }
    void real(double v) { put<double>(v); }
    void bytes(const QByteArray &b) { buf.insert(buf.end(), b.constBegin(), b.constEnd()); }
    void record(qint32 depth, qint32 sample, quint32 colour, qint32 number, double epsilon,
                double velocity, qint32 thickness)
    {
        int32(depth);
        int32(sample);
        int32(qint32(colour));
        int32(number);
        real(epsilon);
        real(velocity);
        int32(thickness);
        int32(0);
    }
    // Name entry of the trailer: tag 1, unsigned length byte, the text.
    void name(const QString &text)
    {
        const QByteArray b = Cp1251::encode(text).left(LdtFile::kMaxDescriptionBytes);
        int32(1);
        int8(quint8(b.size()));
        bytes(b);
    }
    bool flushTo(QFile &file, bool force)
    {
        if (!force && qint64(buf.size()) < kFlushBytes)
            return true;
        const bool ok = file.write(buf.data(), qint64(buf.size())) == qint64(buf.size());
        buf.clear(); // keeps the capacity
        return ok;
    }

private:
    template <typename T>
    void put(T v)
    {
        const size_t at = buf.size();
        buf.resize(at + sizeof(T));
        qToLittleEndian<T>(v, buf.data() + at);
    }

    std::vector<char> buf;
};

struct Entry
{
    qint32 sample;
    int layer; // -1 for the surface
    int order; // insertion order
};

} // namespace

LdtFile::WriteResult LdtFile::write(const QString &path, const Frame &frame,
                                    const QList<LdLayer> &layers, QString *error, FileStamp *written)
{
    // The old file stays whole until the new one is complete; a link or any other non-regular
    // file at the name is refused.
    ReplacingFile target(path, ReplacingFile::Links::Refuse);
    if (!target.open()) {
        if (error)
            *error = target.errorString();
        return WriteResult::CannotOpen;
    }
    QFile &file = target.file();

    const qint32 S = frame.sampleCount;
    const double T = frame.timeRange;
    const qint32 h = frame.shift;
    const double e0 = frame.epsilon;
    const int L = int(layers.size());

    Out out;
    out.int32(frame.traceCount);
    out.int32(L + 1);
    out.int32(L + 2);
    out.int32(frame.timeRange);
    const QByteArray name = Cp1251::encode(frame.radargramName).left(kMaxRadargramNameBytes);
    out.int8(quint8(name.size()));
    out.bytes(name);

    auto depthOf = [&](qint32 sample, double velocity) {
        return S > 0 ? truncated(double(sample - h) / S * T * velocity * 10.0) : 0;
    };

    std::vector<double> velocities(static_cast<size_t>(L));
    for (int i = 0; i < L; ++i)
        velocities[size_t(i)] = 15.0 / std::sqrt(layers[i].permittivity);
    const double v0 = 15.0 / std::sqrt(e0);

    bool ok = true;
    std::vector<Entry> entries;
    entries.reserve(size_t(L) + 1);
    for (qint32 t = 0; t < frame.traceCount && ok; ++t) {
        entries.clear();
        entries.push_back({h, -1, 0});
        for (int i = 0; i < L; ++i) {
            const QVector<qint32> &pts = layers[i].points;
            const qint32 p = t < pts.size() ? pts[t] : -1;
            if (p > 0)
                entries.push_back({p, i, i + 1});
        }
        // By sample; on one sample the later entry first (any layer before the surface).
        std::sort(entries.begin(), entries.end(), [](const Entry &a, const Entry &b) {
            return a.sample != b.sample ? a.sample < b.sample : a.order > b.order;
        });

        out.int32(qint32(entries.size()) + 1);
        for (size_t j = 0; j < entries.size(); ++j) {
            const Entry &en = entries[j];
            qint32 next = S - 1;
            for (size_t n = j + 1; n < entries.size(); ++n) {
                if (entries[n].sample > en.sample) {
                    next = entries[n].sample;
                    break;
                }
            }
            const bool surface = en.layer < 0;
            const double e = surface ? e0 : layers[en.layer].permittivity;
            const double v = surface ? v0 : velocities[size_t(en.layer)];
            qint32 d = 0, d2 = 0;
            if (en.sample > 0 && next > 0) {
                d = depthOf(en.sample, v);
                d2 = depthOf(next, v);
            }
            const quint32 colour =
                surface ? kSurfaceColour : swapRedBlue(layers[en.layer].colour) & 0x00FFFFFF;
            out.record(d, en.sample, colour, surface ? 0 : en.layer + 2, e, v, d2 - d);
        }
        out.record(truncated(v0 * T * 10.0), S - 1, kSurfaceColour, 1, e0, v0, 0);
        ok = out.flushTo(file, false);
    }

    if (ok) {
        out.int32(0);
        out.name(QStringLiteral(" "));
        out.name(QStringLiteral(" "));
        for (const LdLayer &layer : layers)
            out.name(layer.description);
        ok = out.flushTo(file, true);
    }
    if (!ok) {
        if (error)
            *error = file.errorString();
        return WriteResult::WriteFailed;
    }
    if (!target.commit()) {
        if (error)
            *error = target.errorString();
        return WriteResult::WriteFailed;
    }
    if (written)
        *written = target.committedStamp();
    return WriteResult::Ok;
}

bool LdtFile::onlyZeros(ByteReader &in)
{
    const qint64 position = in.position();
    in.seek(0);
    constexpr qint64 kStep = 1 << 16;
    bool zeros = true;
    while (zeros && !in.atEnd()) {
        const qint64 n = qMin(kStep, in.remaining());
        const uchar *p = in.peek(n);
        zeros = p && std::all_of(p, p + n, [](uchar c) { return c == 0; });
        in.skip(n);
    }
    in.seek(position);
    return zeros;
}

qint32 LdtFile::wholeBlocks(ByteReader &in, qint32 lastLayerNumber)
{
    // A recording's blocks hold a few records each, every one of a line the header announces; a
    // closed file's names start with a count of 0 extra pairs, which is no block.
    qint32 found = 0;
    while (found < std::numeric_limits<qint32>::max() && in.remaining() >= 4) {
        const qint32 m = in.readInt32();
        if (m < 1 || m > lastLayerNumber + 1 || qint64(m) * kRecordBytes > in.remaining())
            break;
        bool lines = true;
        for (qint32 r = 0; r < m && lines; ++r) {
            const uchar *p = in.peek(kRecordBytes);
            const qint32 number = qFromLittleEndian<qint32>(p + 12);
            lines = number >= 0 && number <= lastLayerNumber;
            in.skip(kRecordBytes);
        }
        if (!lines)
            break;
        ++found;
    }
    return found;
}

LdtFile::ReadResult LdtFile::read(const QString &path, int traceCount, int sampleCount,
                                  Contents *contents, QStringList *damage, FileStamp *stamp)
{
    *contents = Contents();
    QFile file;
    if (!PlainFile::openForReading(file, path))
        return ReadResult::CannotOpen;
    if (stamp)
        *stamp = FileStamp::ofDescriptor(file.handle());
    ByteReader in(file);
    auto report = [&](const QString &text) {
        if (damage)
            damage->append(text);
    };

    qint32 blocks = in.readInt32();
    const qint32 announced = in.readInt32();
    contents->traceBlocks = blocks;
    contents->lastLayerNumber = announced;
    if (blocks == 0 && announced == 0 && onlyZeros(in)) {
        // Nothing of it reached the disk before a power loss (a recording writes its header
        // first, and its length may reach the disk before its data): cut short with its
        // recording, with no block.
        contents->cutShort = true;
        return ReadResult::Ok;
    }
    if (announced < 2)
        return ReadResult::BadLayerCount;
    in.readInt32(); // number of lines
    contents->timeRange = in.readInt32();
    // The acquisition program stores the length of longer names in 8 bits, so take it unsigned.
    in.skip(in.readUInt8());
    const qint64 firstBlock = in.position();
    // A file whose recording was cut short counts no block and ends without names: its whole
    // blocks are the layers of the traces recorded, and are read as such.
    // (A closed file's blocks, none or more, are followed by a count of 0 extra pairs.)
    if (blocks == 0 && (in.atEnd() || in.readInt32() != 0)) {
        in.seek(firstBlock);
        contents->cutShort = true;
        contents->restoredBlocks = wholeBlocks(in, announced);
        blocks = contents->restoredBlocks;
    }
    in.seek(firstBlock);

    if (blocks < 0)
        report(QStringLiteral("negative trace count %1").arg(blocks));
    // Walks the trace blocks, every record count bounded by the bytes that remain. False when the
    // file ends inside them.
    bool countReported = false;
    auto walkBlocks = [&](auto &&onRecord) {
        for (qint32 t = 0; t < blocks; ++t) {
            if (in.atEnd())
                return false;
            qint32 m = in.readInt32();
            const qint64 fit = (in.remaining() + kRecordBytes - 1) / kRecordBytes;
            if ((m < 0 || m > fit) && !countReported) {
                report(QStringLiteral("trace block %1 announces %2 records, the file holds at most %3")
                           .arg(t)
                           .arg(m)
                           .arg(fit));
                countReported = true;
            }
            m = qint32(qBound<qint64>(0, qint64(m), fit));
            for (qint32 r = 0; r < m; ++r) {
                // The depth, velocity, thickness and reserved fields are derived or unused.
                qint32 sample, number;
                quint32 colour;
                double epsilon;
                if (const uchar *p = in.peek(kRecordBytes)) {
                    sample = qFromLittleEndian<qint32>(p + 4);
                    colour = qFromLittleEndian<quint32>(p + 8);
                    number = qFromLittleEndian<qint32>(p + 12);
                    epsilon = qFromLittleEndian<double>(p + 16);
                    in.skip(kRecordBytes);
                } else { // the last record of a short file: its missing tail reads as zero
                    in.readInt32();
                    sample = in.readInt32();
                    colour = in.readUInt32();
                    number = in.readInt32();
                    epsilon = in.readDouble();
                    in.skip(16);
                }
                if (number >= 2 && number <= announced && number <= kMaxLayers + 1)
                    onRecord(t, sample, colour, number, epsilon);
            }
        }
        return !in.ranPastEnd();
    };

    const int usedTraces = qMax(0, traceCount);
    auto taken = [&](qint32 t, qint32 sample) { return t < usedTraces && sample > 0 && sample < sampleCount; };

    // First pass: where the blocks end, and which layer numbers bring points of this radargram.
    qint32 highestNumber = 1;
    std::vector<bool> hasPoints(size_t(qMin(announced, kMaxLayers + 1)) + 1, false);
    const bool complete = walkBlocks([&](qint32 t, qint32 sample, quint32, qint32 number, double) {
        highestNumber = qMax(highestNumber, number);
        if (taken(t, sample))
            hasPoints[size_t(number)] = true;
    });
    // The trailer: the extra pairs, then one name entry per line (the surface, the bottom, then
    // each layer). A file cut before it shows only the layers whose records survive.
    QList<QByteArray> names; // of layer numbers 2, 3, ...
    if (contents->cutShort) {
        // Never closed: no names were written, and whatever follows the last whole block is the
        // part of a block the recording did not finish.
    } else if (complete) {
        const qint32 pairs = in.readInt32();
        if (pairs < 0 || qint64(pairs) * 8 > in.remaining())
            report(QStringLiteral("%1 extra pairs announced, the file holds at most %2")
                       .arg(pairs)
                       .arg(in.remaining() / 8));
        in.skip(qint64(qMax(0, pairs)) * 8);
        for (qint32 j = 0; j <= announced; ++j) {
            if (in.remaining() < 5) {
                report(QStringLiteral("the file ends before the name of line %1").arg(j));
                break;
            }
            in.readInt32(); // tag, always 1
            const int length = in.readUInt8();
            const QByteArray text = in.readBytes(length);
            if (text.size() < length)
                report(QStringLiteral("the name of line %1 is cut short").arg(j));
            if (j >= 2 && names.size() < kMaxLayers)
                names.append(text);
        }
    } else {
        report(QStringLiteral("the file ends inside the trace blocks"));
    }

    qint64 layerCount = announced - 1;
    const qint64 bound = qMin<qint64>(qMax<qint64>(names.size(), highestNumber - 1), kMaxLayers);
    // A file cut short names no layer: those of its header without a point are not there.
    if (layerCount > bound) {
        if (!contents->cutShort)
            report(QStringLiteral("%1 layers announced, the file holds at most %2").arg(layerCount).arg(bound));
        layerCount = bound;
    }

    // A layer is what the file gives of it: points, or at least a name. A number that brings
    // neither (a damaged number field far beyond the records) gets no layer and no memory; the
    // layers keep the file's order. A layer without points holds no point memory until edited.
    // Whatever the file says, the points of all layers stay within a sane memory budget.
    const qint64 budget = kMaxLayerPoints / (usedTraces + kLayerOverheadPoints);
    std::vector<int> indexOf(size_t(layerCount) + 2, -1);
    qint64 empty = 0;
    qint64 overBudget = 0;
    qint64 withPoints = 0;
    for (qint32 number = 2; number <= layerCount + 1; ++number) {
        const bool points = hasPoints[size_t(number)];
        const bool named = number - 2 < names.size();
        if (!points && !named) {
            ++empty;
            continue;
        }
        if (points && withPoints >= budget) {
            ++overBudget;
            continue;
        }
        ReadLayer layer;
        if (points) {
            layer.points = QVector<qint32>(usedTraces, -1);
            ++withPoints;
        }
        if (named)
            layer.description = Cp1251::decode(names.at(number - 2));
        indexOf[size_t(number)] = int(contents->layers.size());
        contents->layers.append(std::move(layer));
    }
    if (empty > 0 && !contents->cutShort)
        report(QStringLiteral("%1 layer numbers name no point and no layer name and are left out").arg(empty));
    if (overBudget > 0)
        report(QStringLiteral("%1 layers exceed the %2 that fit in memory").arg(withPoints + overBudget).arg(budget));

    // Second pass: the points.
    in.seek(firstBlock);
    walkBlocks([&](qint32 t, qint32 sample, quint32 colour, qint32 number, double epsilon) {
        if (number > layerCount + 1 || !taken(t, sample) || indexOf[size_t(number)] < 0)
            return;
        ReadLayer &layer = contents->layers[indexOf[size_t(number)]];
        layer.points[t] = sample;
        layer.hasRecord = true;
        layer.permittivity = epsilon;
        layer.colour = swapRedBlue(colour) & 0x00FFFFFF;
    });
    return ReadResult::Ok;
}
