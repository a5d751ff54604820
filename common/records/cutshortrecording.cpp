#include "cutshortrecording.h"

#include "companionnames.h"
#include "plainfile.h"

#include <QFile>
#include <QIODevice>

#include <limits>

namespace {

// Records are checked a few megabytes at a time.
constexpr qint64 kCheckBlockBytes = 4 << 20;
// A label log is read this much at a time, up to its first record that is no label.
constexpr qint64 kLogBlockBytes = 1024 * GprLabelRecord::kSize;

bool readWhole(QIODevice &file, char *to, qint64 size)
{
    qint64 done = 0;
    while (done < size) {
        const qint64 n = file.read(to + done, size - done);
        if (n <= 0)
            return false;
        done += n;
    }
    return true;
}

// Whether `label` is the label a recording made `index`th: it numbers its labels 2, 3, ... in
// turn, and stores a text of at most 39 bytes padded with zeros (the 40th byte, the object type,
// is 0 for a text). Zeros a power loss left, a record begun at another place, or the bytes of
// anything else are none.
bool isLoggedLabel(const GprLabelRecord &label, qsizetype index)
{
    if (label.id != index + 2 || label.objectType() != 0)
        return false;
    bool ended = false;
    for (int i = 0; i < GprText::kFieldSize; ++i) {
        const uchar c = uchar(label.text[i]);
        ended = ended || c == 0;
        if (ended ? c != 0 : c < 0x20 || c == 0x7F)
            return false;
    }
    return true;
}

} // namespace

qint64 CutShortRecording::checkedRecords(const char *bytes, qint64 count, qint64 recordSize, qint32 version, int channels,
                                         int *previousChannel)
{
    for (qint64 k = 0; k < count; ++k) {
        const int channel = GprTraceHeader::fromBytes(bytes + k * recordSize, version).channelNumber();
        // A word that names no channel is no record of ours: zeros, photo or label bytes.
        if (channel == 0)
            return k;
        // The two records of a position lie side by side, one of each channel.
        if (channels == 2 && channel == *previousChannel)
            return k;
        *previousChannel = channel;
    }
    return count;
}

CutShortRecording CutShortRecording::of(const GprFileHeader &header, const GprGeometry &geometry, QIODevice &file,
                                        const QString &path)
{
    CutShortRecording r;
    r.unfinished = header.isUnfinished() && geometry.fault != GprGeometry::Fault::NoSamples;
    if (!r.unfinished)
        return r;
    r.recordsInFile = geometry.recordsInFile;
    r.recordSize = geometry.recordSize;
    r.dataBytes = geometry.fileSize - geometry.dataStart;
    const qint64 position = file.pos();
    // A file of more positions than a reader counts is not restored: its records are not read.
    if (r.recordsInFile / geometry.channels > std::numeric_limits<int>::max())
        r.recordsChecked = r.recordsInFile;
    else
        r.checkRecords(geometry, file);
    // A two-channel recording writes the records of a position side by side: a position the
    // recording left with one channel's record is not read.
    r.tracesPerChannel = r.recordsChecked / geometry.channels;
    r.records = r.tracesPerChannel * geometry.channels;
    if (r.restorable())
        r.takeLabels(header, geometry, file, path);
    file.seek(position);
    return r;
}

void CutShortRecording::checkRecords(const GprGeometry &geometry, QIODevice &file)
{
    const qint64 perBlock = qMax<qint64>(1, kCheckBlockBytes / recordSize);
    QByteArray block;
    int previousChannel = 0;
    for (qint64 at = 0; at < recordsInFile;) {
        const qint64 count = qMin(perBlock, recordsInFile - at);
        block.resize(qsizetype(count * recordSize));
        // A record that cannot be read is not counted, nor any after it.
        if (!file.seek(geometry.dataStart + at * recordSize) || !readWhole(file, block.data(), block.size()))
            return;
        const qint64 passed = checkedRecords(block.constData(), count, recordSize, geometry.version, geometry.channels,
                                             &previousChannel);
        recordsChecked += passed;
        if (passed < count)
            return;
        at += count;
    }
}

void CutShortRecording::takeLabels(const GprFileHeader &header, const GprGeometry &geometry, QIODevice &file,
                                   const QString &path)
{
    // A stop cut short after it wrote the photo block and the labels: they lie right after the
    // last position read, up to the end of the file, the photos numbered 1, 2, ... and the
    // labels 2, 3, ... as the recording made them. Anything else there (zeros, a part of them)
    // keeps none of it.
    const qint64 tailStart = geometry.dataStart + records * recordSize;
    GprPhotoBlock photos;
    if (records == recordsChecked && tailStart < geometry.fileSize && file.seek(tailStart)
        && GprPhotoBlock::readFrom(file, &photos)) {
        bool numbered = true;
        for (int k = 0; k < photos.records.size() && numbered; ++k)
            numbered = photos.records[k].id == k + 1 && photos.records[k].encoder == GprPhotoRecord::kJpegEncoder;
        const qint64 labelBytes = geometry.fileSize - file.pos();
        if (numbered && labelBytes > 0 && labelBytes % GprLabelRecord::kSize == 0) {
            QList<GprLabelRecord> found;
            char bytes[GprLabelRecord::kSize];
            for (qint64 k = 0; k < labelBytes / GprLabelRecord::kSize; ++k) {
                if (!readWhole(file, bytes, GprLabelRecord::kSize))
                    break;
                const GprLabelRecord label = GprLabelRecord::fromBytes(bytes);
                if (label.id != k + 2)
                    break;
                found.append(label);
            }
            if (found.size() * GprLabelRecord::kSize == labelBytes) {
                tailKept = true;
                labels = found;
                return;
            }
        }
    }
    // The labels the recording wrote beside its header when it began.
    char start[GprLayout::kStartLabels * GprLabelRecord::kSize];
    if (header.isVersion2() && file.seek(GprLayout::kStartLabelsOffset) && readWhole(file, start, sizeof start)) {
        for (int k = 0; k < GprLayout::kStartLabels; ++k) {
            const GprLabelRecord label = GprLabelRecord::fromBytes(start + k * GprLabelRecord::kSize);
            if (label.id != k + 2)
                break;
            labels.append(label);
        }
    }
    labelLog = CompanionNames::labelLogFileName(path);
    if (!labelLog.isEmpty())
        takeLoggedLabels();
}

void CutShortRecording::takeLoggedLabels()
{
    // A log that is not there (a recording of a program that keeps none) adds nothing; one at
    // which no regular file lies (a link, a folder, a pipe) is not opened.
    if (!PlainFile::exists(labelLog)) {
        labelLog.clear();
        return;
    }
    QFile log;
    QString error;
    if (!PlainFile::openForReading(log, labelLog, &error)) {
        labelLogNote = QStringLiteral("it cannot be read (%1)").arg(error);
        return;
    }
    // Each whole record from the first, for as long as it is a label of this recording: a log
    // of anything else is not read on.
    QList<GprLabelRecord> found;
    QByteArray bytes;
    for (bool more = true; more;) {
        const QByteArray block = log.read(kLogBlockBytes);
        if (block.isEmpty()) {
            if (log.error() != QFileDevice::NoError)
                labelLogNote = QStringLiteral("it cannot be read on (%1)").arg(log.errorString());
            else if (!bytes.isEmpty())
                labelLogNote = QStringLiteral("it ends in a part of a record");
            break;
        }
        bytes += block;
        const qint64 whole = bytes.size() / GprLabelRecord::kSize;
        for (qint64 k = 0; k < whole && more; ++k) {
            const GprLabelRecord label = GprLabelRecord::fromBytes(bytes.constData() + k * GprLabelRecord::kSize);
            more = isLoggedLabel(label, found.size());
            if (more)
                found.append(label);
            else
                labelLogNote = QStringLiteral("record %1 is no label of this recording").arg(found.size());
        }
        bytes.remove(0, whole * GprLabelRecord::kSize);
    }
    // The first ones lie beside the header too, where they stay as they are.
    for (qsizetype k = labels.size(); k < found.size(); ++k) {
        labels.append(found[k]);
        ++labelsFromLog;
    }
}

bool CutShortRecording::hasLabelLog(const QString &path)
{
    const QString log = CompanionNames::labelLogFileName(path);
    QFile file;
    if (log.isEmpty() || !PlainFile::isRegular(log) || !PlainFile::openForReading(file, log))
        return false;
    const QByteArray first = file.read(GprLabelRecord::kSize);
    return first.isEmpty() || (first.size() == GprLabelRecord::kSize && isLoggedLabel(GprLabelRecord::fromBytes(first.constData()), 0));
}

bool CutShortRecording::restorable() const
{
    return unfinished && tracesPerChannel > 0 && tracesPerChannel <= std::numeric_limits<int>::max()
        && records <= std::numeric_limits<qint32>::max();
}

GprFileHeader CutShortRecording::restoredHeader(GprFileHeader header) const
{
    header.traceCount = qint32(records);
    header.labelCount = qint32(labels.size());
    return header;
}

QByteArray CutShortRecording::labelBytes() const
{
    QByteArray bytes;
    bytes.reserve(labels.size() * GprLabelRecord::kSize);
    for (const GprLabelRecord &label : labels)
        bytes += label.toBytes();
    return bytes;
}

QStringList CutShortRecording::debugLines(const QString &path) const
{
    QStringList lines{QStringLiteral("File is broken: %1").arg(path),
                      QStringLiteral("Traces size: %1, one trace size: %2, traces: %3").arg(dataBytes).arg(recordSize).arg(recordsInFile)};
    if (recordsChecked < recordsInFile)
        lines << QStringLiteral("Trace record %1 is no record of this recording (channel word, order): the records end before it")
                     .arg(recordsChecked);
    if (tailKept)
        lines << QStringLiteral("The photos and %1 labels after the records are kept").arg(labels.size());
    else if (labels.size() > labelsFromLog)
        lines << QStringLiteral("%1 labels kept from the start of the recording").arg(labels.size() - labelsFromLog);
    if (labelsFromLog > 0)
        lines << QStringLiteral("%1 labels kept from the label log %2").arg(labelsFromLog).arg(labelLog);
    if (!labelLog.isEmpty() && !labelLogNote.isEmpty())
        lines << QStringLiteral("The label log %1 is taken up to where %2").arg(labelLog, labelLogNote);
    return lines;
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
                          "records, %3 traces per channel, and every program that opens it restores it with its %4 labels")
        .arg(path)
        .arg(records)
        .arg(tracesPerChannel)
        .arg(labels.size());
}

QString CutShortRecording::userText()
{
    return tr("The file was damaged. It will be restored,but some data might be lost");
}
