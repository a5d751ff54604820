#include "gpr2writer.h"

#include "companionnames.h"
#include "cp1251.h"
#include "diskspace.h"
#include "filestamp.h"
#include "filetime.h"
#include "savejournal.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QtEndian>

#include <utility>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

CGpr2Writer::CGpr2Writer(const QString &namePrefix, const QString &nameSuffix, int samples, int step,
                         int flags, const QDateTime &time, bool byDistance, bool fixMarkers)
    : m_fileName(makeFileName(namePrefix, nameSuffix, time))
    , file(new QFile(m_fileName))
    , samples(samples)
    , fixMarkers(fixMarkers)
    // What this user may write, not what the volume has free in total: root-reserved blocks
    // would make a flush that "fits" come up short.
    , freeSpace(DiskSpace::availableBytes)
{
    header.magic = GprLayout::kMagic;
    header.version = GprLayout::kCurrentVersion;
    header.flags = flags;
    header.samples = samples;
    header.step = step;
    header.epsilon = 5.0f;
    header.creationTime = currentFileTime();
    header.endTime = header.creationTime;
    header.constant108 = 2000.0f;
    header.gainScale = 1.0f;
    header.constant124 = 300;
    header.constant128 = 300;
    header.recordingMode = byDistance ? GprLayout::kModeByDistance : GprLayout::kModeByTime;
}

CGpr2Writer::~CGpr2Writer()
{
    // Deliberately not finished here: a writer dropped without finish() leaves a recording that
    // readers recognise as unfinished and recover, rather than one that claims to be complete.
    // The records it accepted are all there, though.
    if (isOpen() && device == file) {
        flushGathered();
        releaseReservation();
    }
    // The label log stays: the recording is not finished, and a restore takes its labels from it.
    closeLabelLog();
    delete staging;
    delete file;
}

QString CGpr2Writer::makeFileName(const QString &namePrefix, const QString &nameSuffix, const QDateTime &time)
{
    if (time.isNull())
        return namePrefix + QStringLiteral(".gpr2");
    QString name = namePrefix + time.toString(QStringLiteral("dd.MM.yyyy_hh.mm.ss"));
    if (!nameSuffix.isEmpty())
        name += QLatin1Char('_') + nameSuffix;
    return name + QStringLiteral(".gpr2");
}

quint64 CGpr2Writer::currentFileTime(quint64 *out)
{
    const quint64 t = quint64(QDateTime::currentMSecsSinceEpoch()) * FileTime::kTicksPerMs
                      + quint64(FileTime::kUnixEpochTicks);
    if (out)
        *out = t;
    return t;
}

bool CGpr2Writer::isOpen() const
{
    return file && file->isOpen();
}

void CGpr2Writer::fail(const QString &text)
{
    error = text;
}

qint64 CGpr2Writer::writeSome(const char *data, qint64 size)
{
    qint64 n = device->write(data, size);
    if (n > 0 && n < size) {
        // A write cut short by a full disk or the file-size limit returns what fitted without
        // a reason; the next write of the rest fails with it (ENOSPC, EFBIG) for the log.
        const qint64 more = device->write(data + n, size - n);
        if (more > 0)
            n += more;
    }
    return qMax<qint64>(n, 0);
}

bool CGpr2Writer::writeAll(const char *data, qint64 size, const char *what)
{
    const qint64 n = writeSome(data, size);
    if (n == size)
        return true;
    fail(QStringLiteral("%1: cannot write %2 (%3 of %4 bytes written): %5")
             .arg(m_fileName, QLatin1String(what))
             .arg(n)
             .arg(size)
             .arg(device == file ? file->errorString() : device->errorString()));
    return false;
}

bool CGpr2Writer::begin(int version, int bufferBlocks, float gain)
{
    if (version != GprLayout::kCurrentVersion) {
        fail(QStringLiteral("%1: radargram version %2 cannot be written").arg(m_fileName).arg(version));
        return false;
    }
    if (samples < 1) {
        fail(QStringLiteral("%1: %2 samples per trace").arg(m_fileName).arg(samples));
        return false;
    }
    if (isOpen()) {
        fail(QStringLiteral("%1: the file is already open").arg(m_fileName));
        return false;
    }
    header.gainScale = gain;
    staged = bufferBlocks > 0;
    // Unbuffered: the writer does its own gathering, and knows for each write which records it
    // carries.
    if (!file->open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered)) {
        fail(QStringLiteral("%1: cannot create the file: %2").arg(m_fileName, file->errorString()));
        return false;
    }
    if (staged) {
        stagingData.resize(qsizetype(bufferBlocks + 1) * kStagingBlockSize);
        staging = new QBuffer(&stagingData);
        staging->open(QIODevice::WriteOnly);
        device = staging;
    } else {
        device = file;
    }

    // Header, zeros up to the colour table, the grey ramp and the gain curve, in one write.
    QByteArray start(qsizetype(GprLayout::dataOffset(samples)), '\0');
    char *p = start.data();
    GprFileHeader initial = header;
    initial.traceCount = 0;
    initial.writeTo(p);
    for (int k = 0; k < GprLayout::kColourEntries; ++k)
        qToLittleEndian<quint32>(GprLayout::colourEntry(k), p + GprLayout::kColourTableOffset + 4 * k);
    char *curve = p + GprLayout::kGainCurveOffset;
    for (int i = 0; i < samples; ++i) {
        // With a single sample the ramp has no length: it is its first point, 1.0.
        const float g = samples > 1 ? (gain - 1.0f) * float(i) / float(samples - 1) + 1.0f : 1.0f;
        qToLittleEndian<float>(g, curve + 4 * i);
    }
    if (!writeAll(start.constData(), start.size(), "the file header")) {
        if (staged) {
            delete staging;
            staging = nullptr;
            stagingData = QByteArray();
        }
        device = nullptr;
        file->close();
        return false;
    }
    const qint64 record = GprLayout::recordSize(samples);
    recordBuffer.resize(qsizetype(record));
    if (!staged)
        gathered.resize(qsizetype(qMax<qint64>(1, kWriteBlockSize / record) * record));
    gatheredBytes = 0;
    gathering = false;
    reservedEnd = 0;
    folder = QFileInfo(m_fileName).absolutePath();
    lastRecordSize = 0;
    if (writeMode == WriteMode::Recording && !staged)
        sync = RecordingSync::add(file->handle());
    return true;
}

void CGpr2Writer::setWriteMode(WriteMode mode)
{
    writeMode = mode;
    if (mode == WriteMode::Bulk)
        sync.reset();
}

bool CGpr2Writer::writeHeaderImage(bool final)
{
    GprFileHeader image = header;
    // Until the file is finished the trace count on disk stays 0, so a reader of a recording
    // cut short counts every whole record from the file size.
    if (!final)
        image.traceCount = 0;
    char bytes[GprFileHeader::kSize];
    image.writeTo(bytes);
    if (!device->seek(0)) {
        fail(QStringLiteral("%1: cannot seek to the header").arg(m_fileName));
        return false;
    }
    return writeAll(bytes, GprFileHeader::kWrittenSize, "the file header");
}

bool CGpr2Writer::writeHeader()
{
    return rewriteHeaderInPlace();
}

bool CGpr2Writer::rewriteHeaderInPlace()
{
    if (!isOpen()) {
        fail(QStringLiteral("%1: no file open for the header").arg(m_fileName));
        return false;
    }
    const qint64 pos = device->pos();
    const bool ok = writeHeaderImage(false);
    if (!device->seek(pos)) {
        fail(QStringLiteral("%1: cannot return to the write position").arg(m_fileName));
        return false;
    }
    return ok;
}

bool CGpr2Writer::writeTrace(const GprTraceHeader &trace, const float *amplitudes, int count)
{
    if (!isOpen()) {
        fail(QStringLiteral("%1: trace not written, no file open").arg(m_fileName));
        return false;
    }
    if (count != samples || !amplitudes) {
        fail(QStringLiteral("%1: trace of %2 samples in a file of %3").arg(m_fileName).arg(count).arg(samples));
        return false;
    }
    const qint64 size = recordBuffer.size();
    if (device == file && writeMode == WriteMode::Bulk) {
        if (gatheredBytes + size > gathered.size() && !flushGathered())
            return false;
        if (gatheredBytes == 0) {
            gathering = mayGather();
            gatherClock.start();
        }
        if (gathering) {
            char *p = gathered.data() + gatheredBytes;
            trace.writeTo(p, GprLayout::kCurrentVersion);
            qToLittleEndian<float>(amplitudes, count, p + GprTraceHeader::kSizeV2);
            gatheredBytes += size;
            ++header.traceCount;
            lastRecordSize = int(size);
            // Slow bulk writers are not held back for long either.
            if (gatherClock.elapsed() >= gatherMaxAgeMs)
                return flushGathered();
            return true;
        }
    }
    return writeRecordAtOnce(trace, amplitudes);
}

bool CGpr2Writer::writeRecordAtOnce(const GprTraceHeader &trace, const float *amplitudes)
{
    const qint64 start = device->pos();
    char *p = recordBuffer.data();
    trace.writeTo(p, GprLayout::kCurrentVersion);
    qToLittleEndian<float>(amplitudes, samples, p + GprTraceHeader::kSizeV2);
    if (!writeAll(recordBuffer.constData(), recordBuffer.size(), "a trace")) {
        // Take back whatever part of the record reached the file, so that the next record
        // starts where this one should have.
        device->seek(start);
        if (device == file)
            file->resize(start);
        recordFailed = true;
        return false;
    }
    ++header.traceCount;
    lastRecordSize = int(recordBuffer.size());
    return true;
}

bool CGpr2Writer::mayGather()
{
    const qint64 start = file->pos();
    const qint64 block = gathered.size();
    if (start + block <= reservedEnd)
        return true;
    const qint64 free = freeSpace ? freeSpace(folder) : -1;
    // Short of space or unable to tell (-1): each record meets the disk in its own write.
    if (free < block + kFreeSpaceMargin)
        return false;
    // Claim the next stretch of the disk now, so that the gathered records cannot find the
    // disk full when they are written. File systems without this feature keep the check above.
    const qint64 from = qMax(start, reservedEnd);
    const qint64 to = start + qBound(block, free - kFreeSpaceMargin, kReserveAhead);
    if (::fallocate(file->handle(), FALLOC_FL_KEEP_SIZE, from, to - from) == 0) {
        reservedEnd = to;
        return true;
    }
    return errno != ENOSPC && errno != EDQUOT;
}

bool CGpr2Writer::flushGathered()
{
    if (gatheredBytes == 0)
        return true;
    const qint64 start = file->pos();
    const qint64 n = file->write(gathered.constData(), gatheredBytes);
    if (n == gatheredBytes) {
        gatheredBytes = 0;
        return true;
    }
    const int lost = int(gatheredBytes / recordBuffer.size());
    const QString why = file->errorString();
    file->seek(start);
    file->resize(start);
    header.traceCount -= lost;
    gatheredBytes = 0;
    recordFailed = true;
    fail(QStringLiteral("%1: %2 traces already accepted were lost, the disk refused them: %3")
             .arg(m_fileName).arg(lost).arg(why));
    return false;
}

void CGpr2Writer::releaseReservation()
{
    // Space claimed beyond the end of the data goes back to the volume.
    if (reservedEnd > file->size())
        file->resize(file->size());
    reservedEnd = 0;
}

bool CGpr2Writer::removeLastTrace()
{
    if (!isOpen() || header.traceCount == 0 || lastRecordSize == 0)
        return false;
    if (device == file && gatheredBytes >= lastRecordSize) {
        gatheredBytes -= lastRecordSize;
        --header.traceCount;
        return true;
    }
    const qint64 pos = device->pos() - lastRecordSize;
    if (pos < GprLayout::dataOffset(samples) || !device->seek(pos))
        return false;
    if (device == file && !file->resize(pos)) {
        fail(QStringLiteral("%1: cannot shorten the file: %2").arg(m_fileName, file->errorString()));
        return false;
    }
    --header.traceCount;
    return true;
}

void CGpr2Writer::setGainValues(const QList<float> &values)
{
    gainValues = values;
    gainValuesSet = true;
}

bool CGpr2Writer::setChannelInfo(int tall, int antennaValue, int first, int second, const QString &antennaName,
                                 int info)
{
    header.timeRange = tall;
    header.antennaBase = antennaValue;
    header.channelValues = (second * 32 + first) * 8;
    header.channelInfo = info;
    GprText::store(header.antennaName, Cp1251::encode(antennaName), GprText::kFieldSize);
    channelInfoSet = true;
    return rewriteHeaderInPlace();
}

bool CGpr2Writer::setStartPosition(qint32 low, qint32 high, double longitude, double latitude, int course)
{
    header.startValueLow = low;
    header.startValueHigh = high;
    header.startLongitude = longitude;
    header.startLatitude = latitude;
    header.startCourse = GprLayout::encodeCourse(course);
    return rewriteHeaderInPlace();
}

int CGpr2Writer::appendTextLabel(const QString &text, int colour)
{
    // A file that refused a record takes nothing more that would have to fit at its end.
    if (recordFailed)
        return 0;
    ++header.labelCount;
    GprLabelRecord r;
    r.id = header.labelCount + 1;
    r.colour = colour;
    // At most 39 bytes: byte 39 is the object type for readers and stays 0 for a text label.
    GprText::store(r.text, text.toLatin1(), GprLabelRecord::kMaxTextBytes);
    textLabels.append(r);
    // The first ones also beside the header at once, and each in the label log: a recording cut
    // short keeps them. Should such a write fail, the label still goes to the end of the file
    // with the others.
    if (textLabels.size() <= GprLayout::kStartLabels && isOpen())
        writeStartLabel(int(textLabels.size()) - 1);
    if (labelLog >= 0)
        appendToLabelLog(r);
    return r.id;
}

bool CGpr2Writer::beginLabelLog()
{
    if (!isOpen() || device != file) {
        fail(QStringLiteral("%1: no recording open for a label log").arg(m_fileName));
        return false;
    }
    closeLabelLog();
    labelLogPath = CompanionNames::labelLogFileName(m_fileName);
    // Not through a link, and not waiting on a pipe: only a regular file is the log.
    const int fd = ::open(QFile::encodeName(labelLogPath).constData(),
                          O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0666);
    struct stat st = {};
    if (fd < 0 || ::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        const QString why = fd < 0 ? QString::fromLocal8Bit(std::strerror(errno)) : QStringLiteral("not a regular file");
        if (fd >= 0)
            ::close(fd);
        fail(QStringLiteral("%1: cannot create the label log: %2").arg(labelLogPath, why));
        labelLogPath.clear();
        return false;
    }
    labelLog = fd;
    labelLogSize = 0;
    labelLogSync = RecordingSync::add(fd);
    for (const GprLabelRecord &r : std::as_const(textLabels))
        appendToLabelLog(r);
    return labelLog >= 0;
}

void CGpr2Writer::appendToLabelLog(const GprLabelRecord &label)
{
    char bytes[GprLabelRecord::kSize];
    label.writeTo(bytes);
    qint64 done = 0;
    while (done < GprLabelRecord::kSize) {
        const ssize_t n = ::write(labelLog, bytes + done, size_t(GprLabelRecord::kSize - done));
        if (n > 0) {
            done += n;
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        // A full disk or the file-size limit: the part written goes, so that the log holds whole
        // records, and the log takes no further label (the file takes them all at the end).
        const QString why = n < 0 ? QString::fromLocal8Bit(std::strerror(errno)) : QStringLiteral("nothing written");
        if (::ftruncate(labelLog, labelLogSize) != 0 && done > 0)
            labelLogFailure = QStringLiteral("%1: a label cut short in the log could not be taken back: %2")
                                  .arg(labelLogPath, QString::fromLocal8Bit(std::strerror(errno)));
        else
            labelLogFailure = QStringLiteral("%1: cannot write label %2 (%3 labels kept before it): %4")
                                  .arg(labelLogPath)
                                  .arg(label.id)
                                  .arg(labelLogSize / GprLabelRecord::kSize)
                                  .arg(why);
        closeLabelLog();
        return;
    }
    labelLogSize += GprLabelRecord::kSize;
}

void CGpr2Writer::closeLabelLog()
{
    labelLogSync.reset();
    if (labelLog >= 0)
        ::close(labelLog);
    labelLog = -1;
}

QString CGpr2Writer::takeLabelLogFailure()
{
    return std::exchange(labelLogFailure, QString());
}

void CGpr2Writer::removeLabelLog()
{
    // Only the log this writer made: a file put under its name since is not this recording's.
    const FileStamp made = labelLog >= 0 ? FileStamp::ofDescriptor(labelLog) : FileStamp();
    closeLabelLog();
    if (labelLogPath.isEmpty())
        return;
    const QString path = std::exchange(labelLogPath, QString());
    const FileStamp there = FileStamp::of(path);
    if (there.isNull() || (!made.isNull() && !there.sameFile(made)))
        return;
    QString error;
    if (::unlink(QFile::encodeName(path).constData()) != 0)
        labelLogFailure = QStringLiteral("%1: the label log of the finished recording cannot be removed: %2")
                              .arg(path, QString::fromLocal8Bit(std::strerror(errno)));
    else if (!SaveJournal::syncFolder(folder, &error))
        labelLogFailure = QStringLiteral("%1: the removal of the label log cannot be flushed to the disk: %2").arg(path, error);
}

bool CGpr2Writer::writeStartLabel(int index)
{
    const QByteArray bytes = textLabels[index].toBytes();
    const qint64 pos = device->pos();
    bool ok = device->seek(GprLayout::kStartLabelsOffset + qint64(index) * GprLabelRecord::kSize)
              && writeAll(bytes.constData(), bytes.size(), "a label");
    if (!device->seek(pos)) {
        fail(QStringLiteral("%1: cannot return to the write position").arg(m_fileName));
        ok = false;
    }
    return ok;
}

int CGpr2Writer::appendPhotoLabel(const QImage &image)
{
    if (recordFailed) {
        fail(QStringLiteral("%1: photo label not taken, the file stopped at a failed write").arg(m_fileName));
        return 0;
    }
    QByteArray jpeg;
    QBuffer buffer(&jpeg);
    buffer.open(QIODevice::WriteOnly);
    if (image.isNull() || !image.save(&buffer, "JPG")) {
        fail(QStringLiteral("%1: photo label image cannot be encoded as JPEG").arg(m_fileName));
        return 0;
    }
    GprPhotoRecord r;
    r.id = int(photos.records.size()) + 1;
    r.encoder = GprPhotoRecord::kJpegEncoder;
    r.offset = qint32(photos.jpegData.size());
    photos.records.append(r);
    photos.jpegData += jpeg;
    return r.id;
}

bool CGpr2Writer::finish()
{
    if (!isOpen())
        return true;
    bool ok = device != file || flushGathered();

    QByteArray tail = photos.toBytes();
    tail.reserve(tail.size() + textLabels.size() * GprLabelRecord::kSize);
    for (const GprLabelRecord &r : std::as_const(textLabels))
        tail += r.toBytes();
    if (device == file)
        ok = writeTailMakingRoom(tail) && ok;
    else
        ok = writeAll(tail.constData(), tail.size(), "the photo block and labels") && ok;
    textLabels.clear();
    const qint64 dataLength = device->pos();
    if (device == file && !staged) {
        // Taken-back records may have left bytes beyond the end of the data, and claimed
        // space may reach beyond it.
        if (file->size() > dataLength || reservedEnd > dataLength)
            file->resize(dataLength);
        reservedEnd = 0;
        // The records, the photos and the labels reach the disk before the header that counts
        // them: after a power loss the file's header counts no more than it holds, or none, and
        // a reader restores it. A periodic flush that failed may have lost what it was to
        // flush, whatever a later flush says.
        const int lost = sync ? sync->error() : 0;
        sync.reset();
        if (lost != 0 || !file->flush() || ::fdatasync(file->handle()) != 0) {
            fail(QStringLiteral("%1: the records could not be flushed to the disk: %2")
                     .arg(m_fileName, QString::fromLocal8Bit(std::strerror(lost != 0 ? lost : errno))));
            ok = false;
        }
    }

    header.endTime = currentFileTime();
    // A file finished within the millisecond it was created must still not look unfinished
    // to a reader; one tick (100 ns) later is enough.
    if (header.endTime <= header.creationTime)
        header.endTime = header.creationTime + 1;
    ok = writeHeaderImage(true) && ok;

    if (gainValuesSet) {
        // Never more values than the curve has room for: the first trace follows it.
        const int n = int(qMin<qsizetype>(gainValues.size(), samples));
        QByteArray curve(4 * n, Qt::Uninitialized);
        qToLittleEndian<float>(gainValues.constData(), n, curve.data());
        ok = device->seek(GprLayout::kGainCurveOffset) && writeAll(curve.constData(), curve.size(), "the gain values")
             && ok;
    }

    if (!labelLogPath.isEmpty()) {
        // The labels are in the file and the header counts them: once that is on the disk the
        // log goes. Until then, and when any of it failed, a restore takes them from the log.
        if (ok && device == file && (!file->flush() || ::fdatasync(file->handle()) != 0)) {
            fail(QStringLiteral("%1: the finished header could not be flushed to the disk: %2")
                     .arg(m_fileName, QString::fromLocal8Bit(std::strerror(errno))));
            ok = false;
        }
        if (ok)
            removeLabelLog();
        else
            closeLabelLog();
    }

    if (staged) {
        if (ok) {
            const qint64 free = freeSpace ? freeSpace(folder) : -1;
            if (free < 0) {
                fail(QStringLiteral("%1: the free space of %2 cannot be read").arg(m_fileName, folder));
                ok = false;
            } else if (free <= dataLength) {
                fail(QStringLiteral("%1: %2 bytes do not fit in the %3 bytes free on the disk")
                         .arg(m_fileName).arg(dataLength).arg(free));
                ok = false;
            } else if (file->write(stagingData.constData(), dataLength) != dataLength) {
                fail(QStringLiteral("%1: cannot write the file: %2").arg(m_fileName, file->errorString()));
                ok = false;
            }
            // A file that did not fit whole is left empty rather than cut off somewhere.
            if (!ok)
                file->resize(0);
        }
        file->flush();
        delete staging;
        staging = nullptr;
        stagingData = QByteArray();
    } else {
        file->flush();
    }
    device = nullptr;
    file->close();
    if (file->error() != QFileDevice::NoError && ok) {
        fail(QStringLiteral("%1: closing failed: %2").arg(m_fileName, file->errorString()));
        ok = false;
    }

    if (fixMarkers)
        fixMarkerFlags();
    return ok;
}

bool CGpr2Writer::takeBackRecords(qint64 count)
{
    const qint64 record = recordBuffer.size();
    const qint64 end = GprLayout::dataOffset(samples) + qint64(header.traceCount) * record;
    const qint64 to = end - count * record;
    if (count <= 0 || count > header.traceCount || !file->resize(to) || !file->seek(to))
        return false;
    header.traceCount -= int(count);
    return true;
}

bool CGpr2Writer::writeTailMakingRoom(const QByteArray &tail)
{
    // A two-channel file that refused a record midway through a set ends with whole sets.
    const qint64 set = header.twoChannels() ? 2 : 1;
    if (recordFailed && header.traceCount % set != 0)
        takeBackRecords(header.traceCount % set);
    const qint64 record = recordBuffer.size();
    qint64 start = file->pos();
    qint64 written = writeSome(tail.constData(), tail.size());
    if (written == tail.size())
        return true;
    const QString why = file->errorString();
    // The disk (or the file-size limit) has no room for the labels and photos: the last trace
    // records give theirs, in whole sets, so that the finished header says exactly what the
    // file holds and no label is cut.
    qint64 taken = 0;
    while (written < tail.size()) {
        file->resize(start);
        qint64 records = (tail.size() - written + record - 1) / record;
        records = (records + set - 1) / set * set;
        records = qMin<qint64>(records, header.traceCount / set * set);
        if (records == 0 || !takeBackRecords(records))
            break;
        taken += records;
        start = file->pos();
        written = writeSome(tail.constData(), tail.size());
    }
    if (written == tail.size()) {
        fail(QStringLiteral("%1: %2 trace records taken back to make room for the labels and photos: %3")
                 .arg(m_fileName).arg(taken).arg(why));
        return false;
    }
    // Not even without traces: the file ends with an empty photo block and no labels.
    file->resize(start);
    file->seek(start);
    const int labels = header.labelCount;
    header.labelCount = 0;
    const QByteArray empty = GprPhotoBlock().toBytes();
    writeSome(empty.constData(), empty.size());
    fail(QStringLiteral("%1: %2 labels and %3 photos dropped, no room for them: %4")
             .arg(m_fileName).arg(labels).arg(photos.records.size()).arg(why));
    return false;
}

bool CGpr2Writer::fixMarkerFlags()
{
    QFile f(m_fileName);
    if (!f.open(QIODevice::ReadWrite)) {
        fail(QStringLiteral("%1: cannot open for the marker fix-up: %2").arg(m_fileName, f.errorString()));
        return false;
    }
    const qint64 base = GprLayout::dataOffset(samples);
    const qint64 size = GprLayout::recordSize(samples);
    const qint64 records = qMin<qint64>(header.traceCount, GprLayout::recordCountFromFileSize(f.size(), samples));
    int pending = 0;
    for (qint64 k = records - 1; k >= 0; --k) {
        const qint64 at = base + k * size + 40;
        char word[4];
        if (!f.seek(at) || f.read(word, 4) != 4)
            return false;
        const quint32 w = qFromLittleEndian<quint32>(word);
        const int code = int(w & 3u);
        if (code == 0) {
            pending = 0;
        } else if (code != 3) {
            pending = code;
        } else if (pending != 0) {
            qToLittleEndian<quint32>((w & 0xFFFCu) | quint32(pending), word);
            if (!f.seek(at) || f.write(word, 4) != 4)
                return false;
        }
    }
    return true;
}
