/*
 * Turns the records of a radargram file into bytes and back through two small cursors, one writing
 * and one reading, that move on by the size of each value. Neither cursor knows where its buffer
 * ends, so sizes are settled beforehand: toBytes allocates the full record and calls writeTo,
 * while fromBytes relies on its caller. A record's writeTo and fromBytes must pass through the
 * same fields in the same order, because nothing else marks a field's place. The photo block is
 * built from the photo record functions and checks counts, sizes and offsets as it reads them from
 * a device.
 */
#include "gprrecords.h"

#include "cp1251.h"

#include <QIODevice>
#include <QtEndian>

#include <cstring>

namespace {

// Little-endian cursor over a record's bytes; the offsets stay implicit in the field order,
// which is the file's order.
struct Out
{
    char *p;
    // Callers name T explicitly, which pins the width on disk: the value is converted to T even if
    // the field has another type. The destination need not be aligned, so a record can start at
    // any byte.
    template<typename T> void put(T v)
    {
        qToLittleEndian<T>(v, p);
        p += sizeof(T);
    }
    void bytes(const void *src, int n)
    {
        std::memcpy(p, src, size_t(n));
        p += n;
    }
};

// Reading counterpart of Out, without a bounds check: the caller must hold enough bytes for
// everything it takes.
struct In
{
    const char *p;
    template<typename T> T get()
    {
        const T v = qFromLittleEndian<T>(p);
        p += sizeof(T);
        return v;
    }
    // Here the width comes from the field's declared type, so changing that type in the header
    // shifts every later field on reading, while writeTo keeps the width it names.
    template<typename T> void get(T &v) { v = get<T>(); }
    void bytes(void *dst, int n)
    {
        std::memcpy(dst, p, size_t(n));
        p += n;
    }
};

// The three leading numbers are swapped to little-endian, but the last eight bytes are copied in
// order, as they have no byte order of their own.
void putGuid(Out &o, const GprGuid &g)
{
    o.put<quint32>(g.data1);
    o.put<quint16>(g.data2);
    o.put<quint16>(g.data3);
    o.bytes(g.data4.data(), 8);
}

GprGuid getGuid(In &i)
{
    GprGuid g;
    i.get(g.data1);
    i.get(g.data2);
    i.get(g.data3);
    i.bytes(g.data4.data(), 8);
    return g;
}

void setError(QString *error, const QString &text)
{
    if (error)
        *error = text;
}

// QIODevice::read may return fewer bytes than asked, or -1 on error; both count as failure here.
bool readExactly(QIODevice &device, char *dst, qint64 n)
{
    return device.read(dst, n) == n;
}

} // namespace

namespace GprLayout {

int traceHeaderSize(qint32 version)
{
    return isVersion2(version) ? GprTraceHeader::kSizeV2 : GprTraceHeader::kSizeV1;
}

qint64 recordCountFromFileSize(qint64 fileSize, qint32 samples, qint32 version)
{
    // With positive samples the record size below cannot be zero, so this test also guards the
    // division.
    if (samples <= 0 || fileSize <= dataOffset(samples))
        return 0;
    // The division drops a partial last record. With 512 samples in version 2 the data starts at
    // 3584 and a record takes 2092 bytes, so a 10000-byte file gives 6416 / 2092 = 3. Everything
    // after the gain curve is counted, so photos and labels at the end can raise the result.
    return (fileSize - dataOffset(samples)) / recordSize(samples, version);
}

qint16 encodeCourse(int hundredths)
{
    // 17999 stays as it is, 18000 becomes -18000 and 35999 becomes -1. Only one turn is taken off,
    // so the input is expected below 36000.
    return qint16(hundredths >= 18000 ? hundredths - 36000 : hundredths);
}

} // namespace GprLayout

namespace GprText {

QString decode(const char *field, int size)
{
    return Cp1251::decodeField(field, size);
}

void store(char *field, const QByteArray &bytes, int maxBytes, int size)
{
    // The smallest of the three lengths wins. A 50-byte text with maxBytes 39 and size 40 copies
    // 39 bytes and leaves one zero; with maxBytes equal to size a long text fills the field and
    // has no terminator.
    const int n = int(qMin<qsizetype>(bytes.size(), qMin(maxBytes, size)));
    std::memcpy(field, bytes.constData(), size_t(n));
    std::memset(field + n, 0, size_t(size - n));
}

} // namespace GprText

// ---- GprFileHeader ----

void GprFileHeader::writeTo(char *out) const
{
    Out o{out};
    o.put<quint32>(magic);
    o.put<qint32>(version);
    o.put<qint32>(reserved8);
    o.put<qint32>(reserved12);
    o.put<qint32>(reserved16);
    o.put<qint32>(flags);
    o.put<qint32>(traceCount);
    o.put<qint32>(samples);
    o.put<qint32>(labelCount);
    o.put<qint32>(timeRange);
    o.put<float>(epsilon);
    o.put<qint32>(step);
    o.put<qint32>(startValueLow);       // 48
    o.put<qint32>(startValueHigh);
    o.put<double>(startLongitude);      // 56
    o.put<double>(startLatitude);
    o.put<double>(reserved72);
    o.put<quint64>(creationTime);       // 80
    o.put<quint64>(endTime);
    o.put<qint32>(antennaBase);         // 96
    o.put<qint32>(reserved100);
    o.put<qint32>(signalStart);
    o.put<float>(constant108);
    o.put<float>(gainScale);            // 112
    o.put<qint32>(reserved116);
    o.put<qint32>(reserved120);
    o.put<qint32>(constant124);
    o.put<qint32>(constant128);
    o.put<qint32>(recordingMode);       // 132
    o.put<qint32>(channelInfo);
    o.put<qint32>(channelValues);
    o.bytes(antennaName, GprText::kFieldSize);  // 144
    o.bytes(operatorName, GprText::kFieldSize);
    o.bytes(objectName, GprText::kFieldSize);
    for (const auto &line : description)
        o.bytes(line, GprText::kFieldSize);
    for (qint32 w : reserved384)        // 384
        o.put<qint32>(w);
    o.put<qint16>(startCourse);         // 408
    o.bytes(reserved410.data(), int(reserved410.size()));
    // In debug builds this catches a field that was added, dropped or given another width, since
    // the cursor would then not stop at 416.
    Q_ASSERT(o.p == out + kSize);
}

QByteArray GprFileHeader::toBytes() const
{
    // The buffer starts uninitialised, so writeTo must fill every byte; a gap would put leftover
    // memory into the file.
    QByteArray b(kSize, Qt::Uninitialized);
    writeTo(b.data());
    return b;
}

GprFileHeader GprFileHeader::fromBytes(const char *in)
{
    GprFileHeader h;
    In i{in};
    i.get(h.magic);
    i.get(h.version);
    i.get(h.reserved8);
    i.get(h.reserved12);
    i.get(h.reserved16);
    i.get(h.flags);
    i.get(h.traceCount);
    i.get(h.samples);
    i.get(h.labelCount);
    i.get(h.timeRange);
    i.get(h.epsilon);
    i.get(h.step);
    i.get(h.startValueLow);
    i.get(h.startValueHigh);
    i.get(h.startLongitude);
    i.get(h.startLatitude);
    i.get(h.reserved72);
    i.get(h.creationTime);
    i.get(h.endTime);
    i.get(h.antennaBase);
    i.get(h.reserved100);
    i.get(h.signalStart);
    i.get(h.constant108);
    i.get(h.gainScale);
    i.get(h.reserved116);
    i.get(h.reserved120);
    i.get(h.constant124);
    i.get(h.constant128);
    i.get(h.recordingMode);
    i.get(h.channelInfo);
    i.get(h.channelValues);
    i.bytes(h.antennaName, GprText::kFieldSize);
    i.bytes(h.operatorName, GprText::kFieldSize);
    i.bytes(h.objectName, GprText::kFieldSize);
    for (auto &line : h.description)
        i.bytes(line, GprText::kFieldSize);
    for (qint32 &w : h.reserved384)
        i.get(w);
    i.get(h.startCourse);
    i.bytes(h.reserved410.data(), int(h.reserved410.size()));
    return h;
}

std::optional<GprFileHeader> GprFileHeader::parse(const QByteArray &bytes)
{
    // This is the length check that fromBytes leaves out; extra bytes after the header are
    // ignored.
    if (bytes.size() < kSize)
        return std::nullopt;
    return fromBytes(bytes.constData());
}

// ---- GprTraceHeader ----

void GprTraceHeader::writeTo(char *out, qint32 version) const
{
    Out o{out};
    o.put<quint64>(time);
    o.put<qint32>(distance);
    o.put<qint32>(x);
    o.put<qint32>(y);
    o.put<qint32>(z);
    o.put<qint32>(channel);
    o.put<qint32>(labelId);
    o.put<qint32>(labelWord);
    // The version must be the one the buffer was sized for, as version 2 writes 8 bytes more.
    if (GprLayout::isVersion2(version)) {
        o.put<qint32>(photoId);
        o.put<qint32>(tiWord);
    }
}

QByteArray GprTraceHeader::toBytes(qint32 version) const
{
    QByteArray b(GprLayout::traceHeaderSize(version), Qt::Uninitialized);
    writeTo(b.data(), version);
    return b;
}

GprTraceHeader GprTraceHeader::fromBytes(const char *in, qint32 version)
{
    GprTraceHeader t;
    In i{in};
    i.get(t.time);
    i.get(t.distance);
    i.get(t.x);
    i.get(t.y);
    i.get(t.z);
    i.get(t.channel);
    i.get(t.labelId);
    i.get(t.labelWord);
    if (GprLayout::isVersion2(version)) {
        i.get(t.photoId);
        i.get(t.tiWord);
    }
    return t;
}

int GprTraceHeader::channelNumber() const
{
    // The raw word stays in the field, so a record read with 11 or 22 is written back unchanged.
    switch (channel) {
    case 1:
    case 11:
        return 1;
    case 2:
    case 22:
        return 2;
    default:
        return 0;
    }
}

// ---- GprLabelRecord ----

void GprLabelRecord::writeTo(char *out) const
{
    Out o{out};
    o.put<qint32>(id);
    o.put<qint32>(colour);
    // All 40 bytes go out, including the object type in the last one.
    o.bytes(text, GprText::kFieldSize);
}

QByteArray GprLabelRecord::toBytes() const
{
    QByteArray b(kSize, Qt::Uninitialized);
    writeTo(b.data());
    return b;
}

GprLabelRecord GprLabelRecord::fromBytes(const char *in)
{
    GprLabelRecord r;
    In i{in};
    i.get(r.id);
    i.get(r.colour);
    i.bytes(r.text, GprText::kFieldSize);
    return r;
}

// ---- GprPhotoRecord ----

void GprPhotoRecord::writeTo(char *out) const
{
    Out o{out};
    o.put<qint32>(id);
    putGuid(o, encoder);
    o.put<qint32>(offset);
}

QByteArray GprPhotoRecord::toBytes() const
{
    QByteArray b(kSize, Qt::Uninitialized);
    writeTo(b.data());
    return b;
}

GprPhotoRecord GprPhotoRecord::fromBytes(const char *in)
{
    GprPhotoRecord r;
    In i{in};
    i.get(r.id);
    r.encoder = getGuid(i);
    i.get(r.offset);
    return r;
}

// ---- GprPhotoBlock ----

QByteArray GprPhotoBlock::toBytes() const
{
    const qsizetype n = records.size();
    // Without records only the 4-byte count is written and jpegData is left out. Two photos with
    // 1000 image bytes take 4 + 48 + 4 + 1000 = 1056 bytes.
    QByteArray b(4 + (n ? n * GprPhotoRecord::kSize + 4 + jpegData.size() : 0), Qt::Uninitialized);
    Out o{b.data()};
    o.put<qint32>(qint32(n));
    if (n) {
        for (const GprPhotoRecord &r : records) {
            r.writeTo(o.p);
            // writeTo gets a copy of the pointer, so the cursor has to be moved on by hand.
            o.p += GprPhotoRecord::kSize;
        }
        o.put<qint32>(qint32(jpegData.size()));
        o.bytes(jpegData.constData(), int(jpegData.size()));
    }
    return b;
}

bool GprPhotoBlock::readFrom(QIODevice &device, GprPhotoBlock *block, QString *error)
{
    block->records.clear();
    block->jpegData.clear();
    char word[4];
    if (!readExactly(device, word, 4)) {
        setError(error, QStringLiteral("photo block: the file ends before the photo count"));
        return false;
    }
    const qint32 count = qFromLittleEndian<qint32>(word);
    // An empty block ends right after its count, with no size word to read.
    if (count == 0)
        return true;
    const qint64 left = device.bytesAvailable();
    // The extra 4 is the image size word after the records. The product is taken in 64 bits and
    // tested before the allocation below, so a huge count from the file cannot size a buffer.
    if (count < 0 || qint64(count) * GprPhotoRecord::kSize + 4 > left) {
        setError(error, QStringLiteral("photo block: photo count %1 does not fit in the file").arg(count));
        return false;
    }
    QByteArray recs(qsizetype(count) * GprPhotoRecord::kSize, Qt::Uninitialized);
    if (!readExactly(device, recs.data(), recs.size()) || !readExactly(device, word, 4)) {
        setError(error, QStringLiteral("photo block: the photo records are cut short"));
        return false;
    }
    const qint32 size = qFromLittleEndian<qint32>(word);
    if (size < 0 || size > device.bytesAvailable()) {
        setError(error, QStringLiteral("photo block: image size %1 does not fit in the file").arg(size));
        return false;
    }
    block->records.reserve(count);
    qint32 previous = 0;
    for (qint32 k = 0; k < count; ++k) {
        const GprPhotoRecord r = GprPhotoRecord::fromBytes(recs.constData() + k * GprPhotoRecord::kSize);
        // Offsets may repeat but not fall, and previous starting at 0 rules out a negative first
        // one. An offset equal to size is accepted and gives an empty image.
        if (r.offset < previous || r.offset > size) {
            setError(error, QStringLiteral("photo block: photo %1 has offset %2 outside the images")
                                .arg(r.id).arg(r.offset));
            // Records already appended are dropped, so a failed read leaves the block empty.
            block->records.clear();
            return false;
        }
        previous = r.offset;
        block->records.append(r);
    }
    block->jpegData.resize(size);
    if (!readExactly(device, block->jpegData.data(), size)) {
        setError(error, QStringLiteral("photo block: the images are cut short"));
        block->records.clear();
        block->jpegData.clear();
        return false;
    }
    return true;
}

QByteArray GprPhotoBlock::image(int index) const
{
    if (index < 0 || index >= records.size())
        return {};
    const qint64 begin = records[index].offset;
    const qint64 end = index + 1 < records.size() ? records[index + 1].offset : jpegData.size();
    // The fields are public, so a block not filled by readFrom may hold offsets that were never
    // checked.
    if (begin < 0 || end > jpegData.size() || end < begin)
        return {};
    // With offsets 0 and 300 and 1000 image bytes, photo 0 is bytes 0 to 299 and photo 1 is 300 to
    // 999.
    return jpegData.mid(begin, end - begin);
}

int GprPhotoBlock::indexOfId(qint32 id) const
{
    // Reading does not check ids for duplicates; the first match wins.
    for (int k = 0; k < records.size(); ++k)
        if (records[k].id == id)
            return k;
    return -1;
}
