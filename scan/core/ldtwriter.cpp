#include "ldtwriter.h"

#include "replacingfile.h"

#include <QFile>
#include <QtEndian>

#include <cmath>
#include <cstring>

namespace {
void appendI32(QByteArray &b, qint32 v)
{
    char raw[4];
    qToLittleEndian<qint32>(v, raw);
    b.append(raw, 4);
}

void appendF64(QByteArray &b, double v)
{
    char raw[8];
    qToLittleEndian<double>(v, raw);
    b.append(raw, 8);
}
} // namespace

CLdtWriter::CLdtWriter(const QString &radargramName, int timeRange, double permittivity, int samples)
    : m_name(radargramName)
    , m_timeRange(timeRange)
    , m_permittivity(permittivity)
    // A permittivity of 0 or less has no velocity; the depths are then 0.
    , m_velocity(permittivity > 0.0 ? 15.0 / std::sqrt(permittivity) : 0.0)
    , m_samples(samples)
{
}

CLdtWriter::~CLdtWriter()
{
    delete m_file;
}

QByteArray CLdtWriter::nameBytes() const
{
    return m_name.toLatin1().left(kMaxNameBytes);
}

int CLdtWriter::bottomDepth() const
{
    return int(double(quint32(m_timeRange)) * m_velocity * 10.0);
}

bool CLdtWriter::put(const QByteArray &bytes)
{
    if (m_failed)
        return false;
    if (m_file->write(bytes) != bytes.size() || !m_file->flush()) {
        m_failed = true;
        m_error = m_file->errorString();
        return false;
    }
    return true;
}

bool CLdtWriter::syncToDisk()
{
    QString why;
    if (ReplacingFile::syncToDisk(*m_file, &why))
        return true;
    if (!m_failed) {
        m_failed = true;
        m_error = QStringLiteral("the layer file could not be flushed to the disk: %1").arg(why);
    }
    return false;
}

bool CLdtWriter::open(const QString &path)
{
    m_path = path;
    if (m_open)
        return true;
    m_file = new QFile(path);
    // Unbuffered, so that a write that fails fails at once and leaves nothing pending.
    if (!m_file->open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered)) {
        m_error = m_file->errorString();
        delete m_file;
        m_file = nullptr;
        return false;
    }
    m_open = true;
    m_failed = false;
    writeHeader();
    m_sync = RecordingSync::add(m_file->handle());
    return true;
}

bool CLdtWriter::writeHeader()
{
    if (!m_open)
        return false;
    // A failed record write leaves the device's error set; the header may still be rewritten.
    m_file->unsetError();
    if (!m_file->seek(0)) {
        m_failed = true;
        m_error = m_file->errorString();
        return false;
    }
    QByteArray b;
    appendI32(b, m_count);
    appendI32(b, 3);
    appendI32(b, 4);
    appendI32(b, m_timeRange);
    const QByteArray name = nameBytes();
    b.append(char(name.size()));
    b.append(name);
    // The header takes no new room once written, so it is rewritten even after a failure.
    const bool ok = m_file->write(b) == b.size() && m_file->flush();
    if (!ok && !m_failed) {
        m_failed = true;
        m_error = m_file->errorString();
    }
    m_file->seek(m_file->size());
    return ok;
}

QByteArray CLdtWriter::record(const LdtLayerValues &v, int bottom, int samples, double permittivity, double velocity)
{
    struct Segment { qint32 top, sample, colour, layer, thickness; };
    const Segment segments[kSegments] = {
        {0, 1, 0xFF0000, 0, bottom},
        {v.depth1, v.sample1, 0x00FF00, 2, v.thickness1},
        {v.depth2, v.sample2, 0x00FFFF, 3, v.thickness2},
        {bottom, samples - 1, 0xFF0000, 1, 0},
    };
    QByteArray b;
    b.reserve(kRecordBytes);
    appendI32(b, kSegments);
    for (const Segment &s : segments) {
        appendI32(b, s.top);
        appendI32(b, s.sample);
        appendI32(b, s.colour);
        appendI32(b, s.layer);
        appendF64(b, permittivity);
        appendF64(b, velocity);
        appendI32(b, s.thickness);
        appendI32(b, 0);
    }
    return b;
}

bool CLdtWriter::writeRecord(const LdtLayerValues &v)
{
    if (!m_open || m_failed)
        return false;
    const qint64 end = m_file->pos();
    if (!put(record(v, bottomDepth(), m_samples, m_permittivity, m_velocity))) {
        // No half record stays behind the last whole one.
        m_file->resize(end);
        m_file->seek(end);
        return false;
    }
    ++m_count;
    return true;
}

bool CLdtWriter::removeLastRecord()
{
    if (!m_open || m_failed || m_count == 0)
        return false;
    const qint64 end = m_file->size() - kRecordBytes;
    if (!m_file->resize(end) || !m_file->seek(end)) {
        m_failed = true;
        m_error = m_file->errorString();
        return false;
    }
    --m_count;
    return true;
}

bool CLdtWriter::close()
{
    if (!m_open)
        return false;
    QByteArray b;
    appendI32(b, 0);
    for (int i = 0; i < kSegments; ++i) {
        const QByteArray name = QStringLiteral("Layer %1").arg(i).toLatin1();
        appendI32(b, 1);
        b.append(char(name.size()));
        b.append(name);
    }
    // After a failed record the trailer is still tried: the half record was taken back, so it
    // may well fit, and the file then reads whole with the records before the failure.
    m_file->unsetError();
    if (m_file->write(b) != b.size() && !m_failed) {
        m_failed = true;
        m_error = m_file->errorString();
    }
    // The count is the file's commit: it goes to the disk only after what it counts, and the whole
    // file before the radargram's own header says the recording is finished (the caller closes
    // the layer files first). A header counting records that a power loss took would be read as
    // damage; one counting none is read from its whole records.
    const bool recordsOnDisk = syncToDisk();
    if (recordsOnDisk) {
        writeHeader();
        syncToDisk();
    }
    // A periodic flush that failed may have lost records it was to bring to the disk.
    if (m_sync && m_sync->error() != 0 && !m_failed) {
        m_failed = true;
        m_error = QStringLiteral("the records could not be flushed to the disk: %1")
                      .arg(QString::fromLocal8Bit(std::strerror(m_sync->error())));
    }
    m_sync.reset();
    m_file->close();
    delete m_file;
    m_file = nullptr;
    m_open = false;
    return !m_failed;
}
