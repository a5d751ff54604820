/*
 * Gives access to single scans of a multi-channel radargram file, by channel and trace number. For
 * reading, open() takes the dimensions from the first header through readHeader(), and readTrace()
 * then seeks to each scan. For writing, the caller fills m_headers and the dimension members
 * first, then calls create(), writeTrace16() and finally close(), which commits the new file. Both
 * directions share scanPosition(), while m_writing tells whether m_file or m_target is in use.
 */
#include "filedzt.h"

#include "foreignhost.h"
#include "replacingfile.h"

#include <QtEndian>

#include <cmath>
#include <cstring>
#include <limits>
#include <new>
#include <vector>

CFileDZT::CFileDZT(ForeignHost *host)
    : m_host(host)
{
}

// A file still being created is dropped without a commit, so only close() puts it in place. The
// unique_ptr needs the complete ReplacingFile type here, which the header only declares.
CFileDZT::~CFileDZT()
{
    if (m_file.isOpen())
        m_file.close();
}

void CFileDZT::reset()
{
    if (m_file.isOpen())
        m_file.close();
    m_target.reset();
    m_open = false;
    m_writing = false;
    m_headers.clear();
    m_dataStart = 0;
}

// Taken from the first header image at each call, so it follows whatever the caller puts into
// m_headers; 0 while there is no complete header.
int CFileDZT::bitsPerSample() const
{
    if (m_headers.size() < kHeaderSize)
        return 0;
    return qFromLittleEndian<quint16>(m_headers.constData() + kBitsPerSample);
}

bool CFileDZT::open(const QString &fileName)
{
    reset();
    m_channelCount = 0;
    m_tracesPerChannel = 0;
    m_samplesPerScan = 0;
    m_file.setFileName(fileName);
    if (!m_file.open(QIODevice::ReadOnly)) {
        if (m_host)
            m_host->writeErrorLog(QStringLiteral("Cannot open file: %1").arg(fileName));
        return false;
    }
    unsigned char header[kHeaderSize];
    int channels = 0;
    int scans = 0;
    int headerSize = 0;
    qint64 dataStart = 0;
    if (readHeader(m_file, channels, scans, headerSize, 0, header, &dataStart) != HeaderOk) {
        m_file.close();
        return false;
    }
    try {
        // Room for every channel's header, but only the first is filled below; the others stay
        // zero and are read with readHeader().
        m_headers = QByteArray(qsizetype(channels) * kHeaderSize, '\0');
    } catch (const std::bad_alloc &) {
        m_file.close();
        return false;
    }
    std::memcpy(m_headers.data(), header, kHeaderSize);
    m_channelCount = channels;
    m_tracesPerChannel = scans;
    m_samplesPerScan = qFromLittleEndian<quint16>(header + kSamplesPerScan);
    m_dataStart = dataStart;
    const int bits = bitsPerSample();
    m_open = bits == 8 || bits == 16 || bits == 32;
    return true;
}

// The device must stand at its start, since the first header is read from the current position.
// The dimensions come from that header even when another channel is asked for; its own header then
// replaces the first one in `buffer`.
int CFileDZT::readHeader(QIODevice &device, int &channels, int &scansPerChannel, int &headerSize, int channel,
                         unsigned char *buffer, qint64 *dataOffset)
{
    headerSize = kHeaderSize;
    if (device.read(reinterpret_cast<char *>(buffer), kHeaderSize) != kHeaderSize)
        return HeaderShort;
    const int bits = qFromLittleEndian<quint16>(buffer + kBitsPerSample);
    if (bits != 8 && bits != 16 && bits != 32)
        return HeaderBadBits;
    channels = qFromLittleEndian<quint16>(buffer + kChannels);
    if (channels == 0 || channels > 4)
        return HeaderBadChannelCount;
    if (channel < 0 || channel >= channels)
        return HeaderBadChannel;
    const int samples = qFromLittleEndian<quint16>(buffer + kSamplesPerScan);
    // The scan size divides the file size below: a header without samples has no scans at all.
    if (samples == 0)
        return HeaderNoSamples;

    // Recorders with larger headers say where their scans start: below 1024 the field counts
    // 1024-byte blocks, from 1024 on it is a byte offset.
    const quint16 field = qFromLittleEndian<quint16>(buffer + kDataOffset);
    // A field of 2 means byte 2048, while a field of 4096 is already the byte offset.
    const qint64 declared = field < kHeaderSize ? qint64(field) * kHeaderSize : qint64(field);
    // Scans can never start inside the channel headers: two channels with a declared 1024 still
    // give 2048.
    const qint64 start = qMax<qint64>(qint64(channels) * kHeaderSize, declared);
    if (dataOffset)
        *dataOffset = start;
    const qint64 scanBytes = qint64(samples) * bits / 8;
    const qint64 data = device.size() - start;
    // Divisions round down, so an incomplete last trace is not counted: 10740 data bytes with
    // 1024-byte scans and two channels hold 10 whole scans, thus 5 per channel.
    const qint64 scans = data > 0 ? data / scanBytes / channels : 0;
    scansPerChannel = int(qMin<qint64>(scans, std::numeric_limits<int>::max()));

    if (channel > 0) {
        // Cleared first so that a failed read cannot leave the first channel's header looking like
        // this one's.
        std::memset(buffer, 0, kHeaderSize);
        if (!device.seek(qint64(channel) * kHeaderSize)
            || device.read(reinterpret_cast<char *>(buffer), kHeaderSize) != kHeaderSize)
            return HeaderShort;
    }
    return HeaderOk;
}

qint64 CFileDZT::scanPosition(int channel, int trace) const
{
    // With data from byte 2048, two channels and 512 samples of 16 bits, channel 1 of trace 3 is
    // scan 7 and starts at 2048 + 7 x 1024 = 9216. The 64-bit factors keep large files from
    // overflowing.
    return m_dataStart + qint64(bitsPerSample()) * (channel + qint64(trace) * m_channelCount) * m_samplesPerScan / 8;
}

bool CFileDZT::readTrace(int channel, int trace, void *buffer, int size)
{
    const int bits = bitsPerSample();
    if (!m_open || m_writing || !buffer || bits == 0 || size < bits / 8)
        return false;
    if (channel < 0 || channel >= m_channelCount || trace < 0 || trace >= m_tracesPerChannel)
        return false;
    // A buffer longer than the scan ends in zero bytes; a shorter one receives only the scan's
    // beginning. The samples are delivered as stored, without conversion.
    std::memset(buffer, 0, size_t(size));
    if (!m_file.seek(scanPosition(channel, trace)))
        return false;
    const qint64 want = qMin<qint64>(size, bytesPerScan());
    return m_file.read(static_cast<char *>(buffer), want) == want;
}

bool CFileDZT::writeTrace16(int channel, int trace, const float *values, int count)
{
    if (!m_open || !m_writing || !values || count <= 1)
        return false;
    if (channel < 0 || channel >= m_channelCount || trace < 0 || trace >= m_tracesPerChannel)
        return false;
    if (bitsPerSample() != 16 || m_samplesPerScan < 1)
        return false;
    // Samples are stored unsigned with 32768 as zero amplitude, so a row shorter than the scan is
    // padded with silence rather than with the lowest value.
    std::vector<quint16> scan(size_t(m_samplesPerScan), quint16(0x8000));
    const int n = qMin(count, m_samplesPerScan);
    for (int i = 0; i < n; ++i) {
        const float v = values[i];
        // Fractions are cut towards zero and the range is clipped before the shift: -1.7 becomes
        // -1 and is stored as 32767, 40000 becomes 32767 and is stored as 65535. NaN is tested
        // first because it has no integer value.
        const double t = std::isnan(v) ? 0.0 : qBound(-32768.0, std::trunc(double(v)), 32767.0);
        scan[size_t(i)] = quint16(int(t) + 32768);
    }
    qToLittleEndian<quint16>(scan.data(), qsizetype(scan.size()), scan.data());
    const qint64 bytes = qint64(scan.size()) * 2;
    QFile &out = m_target->file();
    if (out.seek(scanPosition(channel, trace)) && out.write(reinterpret_cast<const char *>(scan.data()), bytes) == bytes)
        return true;
    // Only the first failure's reason is kept. The flag stays set until the next create(), and
    // close() then refuses to commit even if later scans succeed.
    if (!m_writeFailed)
        m_writeError = ReplacingFile::failureReason(out);
    m_writeFailed = true;
    return false;
}

// m_channelCount must agree with the channel count in the header image: the first places the
// scans, the second decides how many header bytes are written.
bool CFileDZT::create(const QString &fileName)
{
    // The header images are the caller's, prepared for this file.
    if (m_file.isOpen())
        m_file.close();
    m_target.reset();
    m_open = false;
    m_writing = false;
    m_writeFailed = false;
    m_writeError.clear();
    if (m_headers.size() < kHeaderSize)
        return false;
    // Held locally until the headers are written, so a failure on the way leaves the object
    // closed, with no target.
    auto target = std::make_unique<ReplacingFile>(fileName);
    if (!target->open()) {
        m_writeError = target->errorString();
        if (m_host)
            m_host->writeErrorLog(QStringLiteral("Cannot open file: %1 (%2)").arg(fileName, m_writeError));
        return false;
    }
    const int channels = qFromLittleEndian<quint16>(m_headers.constData() + kChannels);
    const qint64 bytes = qMin<qint64>(qint64(channels) * kHeaderSize, m_headers.size());
    if (target->file().write(m_headers.constData(), bytes) != bytes) {
        m_writeError = target->file().errorString();
        return false;
    }
    m_target = std::move(target);
    m_dataStart = qint64(m_channelCount) * kHeaderSize;
    m_open = true;
    m_writing = true;
    return true;
}

bool CFileDZT::close()
{
    if (m_writing) {
        // Scans still in a buffer meet the disk at the commit: a full disk shows now or never.
        const bool ok = !m_writeFailed && m_target && m_target->commit();
        // A commit failure is reported only when no scan failed before, so the earlier reason is
        // not overwritten.
        if (!ok && !m_writeFailed && m_target)
            m_writeError = m_target->errorString();
        m_target.reset();
        m_open = false;
        m_writing = false;
        return ok;
    }
    if (m_file.isOpen())
        m_file.close();
    m_open = false;
    return true;
}

int CFileDZT::headerChecksum(const quint16 *words, int count)
{
    int sum = 0;
    for (int i = 0; i < count; ++i)
        sum += words[i];
    return sum;
}

// The checksum word counts as 0, so the result is the same whether or not a checksum is already
// stored. The sum of 512 words fits an int, and its low 16 bits are kept: 70000 gives 4464.
quint16 CFileDZT::headerChecksum(const unsigned char *header)
{
    quint16 words[kHeaderSize / 2];
    for (int i = 0; i < kHeaderSize / 2; ++i)
        words[i] = i == kChecksum / 2 ? 0 : qFromLittleEndian<quint16>(header + 2 * i);
    return quint16(headerChecksum(words, kHeaderSize / 2));
}

quint32 CFileDZT::packDateTime(const QDateTime &dateTime)
{
    if (!dateTime.isValid())
        return 0;
    const QDate d = dateTime.date();
    const QTime t = dateTime.time();
    // Years outside 1980 to 2107 are clipped to fit seven bits. Seconds lose their lowest bit
    // below, so 31 is read back as 30.
    const quint32 year = quint32(qBound(0, d.year() - 1980, 127));
    return quint32(t.second() / 2) | quint32(t.minute()) << 5 | quint32(t.hour()) << 11 | quint32(d.day()) << 16
           | quint32(d.month()) << 21 | year << 25;
}

QDateTime CFileDZT::unpackDateTime(quint32 packed)
{
    const QDate date(int(packed >> 25) + 1980, int((packed >> 21) & 15), int((packed >> 16) & 31));
    const QTime time(int((packed >> 11) & 31), int((packed >> 5) & 63), int(packed & 31) * 2);
    // A packed 0, which stands for an invalid date, has month and day 0 and so comes back as an
    // invalid QDateTime.
    if (!date.isValid() || !time.isValid())
        return QDateTime();
    return QDateTime(date, time, Qt::LocalTime);
}
