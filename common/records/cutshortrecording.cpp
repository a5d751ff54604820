#include "cutshortrecording.h"

#include <limits>

CutShortRecording CutShortRecording::of(const GprFileHeader &header, const GprGeometry &geometry)
{
    CutShortRecording r;
    r.unfinished = header.isUnfinished() && geometry.fault != GprGeometry::Fault::NoSamples;
    if (!r.unfinished)
        return r;
    r.recordsInFile = geometry.recordsInFile;
    r.recordSize = geometry.recordSize;
    r.dataBytes = geometry.fileSize - geometry.dataStart;
    // A two-channel recording writes the records of a position side by side: a position the
    // recording left with one channel's record is not read.
    r.tracesPerChannel = r.recordsInFile / geometry.channels;
    r.records = r.tracesPerChannel * geometry.channels;
    return r;
}

bool CutShortRecording::restorable() const
{
    return unfinished && tracesPerChannel > 0 && tracesPerChannel <= std::numeric_limits<int>::max()
        && records <= std::numeric_limits<qint32>::max();
}

GprFileHeader CutShortRecording::restoredHeader(GprFileHeader header) const
{
    header.traceCount = qint32(records);
    // The text labels are written at the end of a recording: there are none.
    header.labelCount = 0;
    return header;
}

QStringList CutShortRecording::debugLines(const QString &path) const
{
    return {QStringLiteral("File is broken: %1").arg(path),
            QStringLiteral("Traces size: %1, one trace size: %2, traces: %3").arg(dataBytes).arg(recordSize).arg(recordsInFile)};
}

QString CutShortRecording::restoredLine(const QString &path) const
{
    return QStringLiteral("%1 is a recording that was cut short (its header counts no trace): restored from its %2 whole "
                          "trace records, %3 traces per channel")
        .arg(path)
        .arg(records)
        .arg(tracesPerChannel);
}

QString CutShortRecording::keptLine(const QString &path) const
{
    return QStringLiteral("%1 is a recording that was cut short (its header counts no trace): it holds %2 whole trace "
                          "records, %3 traces per channel, and every program that opens it restores it")
        .arg(path)
        .arg(records)
        .arg(tracesPerChannel);
}

QString CutShortRecording::userText()
{
    return tr("The file was damaged. It will be restored,but some data might be lost");
}
