#pragma once

#include "gprrecords.h"

#include <QtGlobal>

// Where the parts of a radargram file (.gpr2, or the older .gpr) lie, worked out once from its
// header and the file's size. Every count in a header comes from the file, so each is checked
// here against the file's size, in 64-bit arithmetic that treats a sum or product beyond 64 bits
// as longer than any file, before a reader sizes anything from it. Every program that reads
// these files takes its sizes from here; what it then does with a file that does not fit
// (refuse it, repair an unfinished recording, skip the labels) stays with the program.
class GprGeometry
{
public:
    enum class Fault {
        None,
        NoSamples,         // fewer than 1 sample per trace
        NegativeRecords,   // a trace record count below 0
        RecordsBeyondFile, // the header's records run past the end of the file
    };

    // The geometry of a file of `fileSize` bytes whose header is `header`; the magic is left to
    // the caller.
    static GprGeometry of(const GprFileHeader &header, qint64 fileSize);

    // count x each + extra for counts, sizes and offsets taken from a file, in 64 bits: a
    // negative factor or a result beyond the 64-bit range gives the largest qint64, longer than
    // any file and more than any memory, so every check against a size refuses it.
    static qint64 checkedBytes(qint64 count, qint64 each, qint64 extra = 0);

    Fault fault = Fault::NoSamples;
    qint64 fileSize = 0;
    qint32 version = 0;
    int channels = 1;
    qint32 samples = 0;
    qint64 dataStart = 0;        // the first trace record, after the gain curve
    qint64 recordSize = 0;       // one trace record: its header and its samples
    qint64 records = 0;          // the header's trace records of all channels
    qint64 tracesPerChannel = 0; // the header's records shared out over the channels
    qint64 recordsInFile = 0;    // whole trace records between the data start and the end
    qint32 labelCount = 0;       // the header's text label records
    bool unfinished = false;     // a version-2 recording never finished (see GprFileHeader)

    bool fits() const { return fault == Fault::None; }
    // Where the header's records end: the photo block (version 2) or the labels start there.
    qint64 recordsEnd() const { return checkedBytes(records, recordSize, dataStart); }
    // Whether `count` items of `each` bytes from `offset` lie within the file.
    bool fitsAt(qint64 offset, qint64 count, qint64 each = 1) const;
    // Whether `count` photo records and the image size word after them, from `offset` (just
    // after the photo count), lie within the file.
    bool photoRecordsFitAt(qint64 offset, qint64 count) const;
    // Whether the header's text label records, from `offset`, lie within the file.
    bool labelsFitAt(qint64 offset) const { return fitsAt(offset, labelCount, GprLabelRecord::kSize); }
};
