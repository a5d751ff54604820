#include "gprgeometry.h"

#include <limits>

qint64 GprGeometry::checkedBytes(qint64 count, qint64 each, qint64 extra)
{
    qint64 product = 0, sum = 0;
    if (count < 0 || each < 0 || extra < 0 || __builtin_mul_overflow(count, each, &product)
        || __builtin_add_overflow(product, extra, &sum))
        return std::numeric_limits<qint64>::max();
    return sum;
}

GprGeometry GprGeometry::of(const GprFileHeader &header, qint64 fileSize)
{
    GprGeometry g;
    g.fileSize = fileSize;
    g.version = header.version;
    g.channels = header.twoChannels() ? 2 : 1;
    g.samples = header.samples;
    g.labelCount = header.labelCount;
    g.unfinished = header.isUnfinished();
    g.records = header.traceCount;
    // The readers have always shared the count out as an unsigned word, so a negative count
    // gives a large number of traces here; the fault below refuses it.
    g.tracesPerChannel = qint64(quint32(header.traceCount) / quint32(g.channels));
    if (header.samples < 1)
        return g;
    // Both fit in 64 bits for every 32-bit sample count.
    g.dataStart = GprLayout::dataOffset(header.samples);
    g.recordSize = GprLayout::recordSize(header.samples, header.version);
    g.recordsInFile = GprLayout::recordCountFromFileSize(fileSize, header.samples, header.version);
    if (header.traceCount < 0) {
        g.fault = Fault::NegativeRecords;
        return g;
    }
    g.fault = g.recordsEnd() <= fileSize ? Fault::None : Fault::RecordsBeyondFile;
    return g;
}

bool GprGeometry::fitsAt(qint64 offset, qint64 count, qint64 each) const
{
    return offset >= 0 && checkedBytes(count, each, offset) <= fileSize;
}

bool GprGeometry::photoRecordsFitAt(qint64 offset, qint64 count) const
{
    return count >= 0 && fitsAt(checkedBytes(1, offset, 4), count, GprPhotoRecord::kSize);
}
