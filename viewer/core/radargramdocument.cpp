/*
 * Sizes and releases the sample buffers of a radargram, derives depth, step and channel values
 * from its header fields, and keeps watch on the files beside it. Allocation comes first: it sets
 * the trace and sample counts that trace addressing, shifting and the time stamp check rely on.
 * Changes to the header copy raise a flag. The companion check stores an open descriptor and its
 * stamp, which a later call compares to tell whether the track is still as it was.
 */
#include "radargramdocument.h"

#include "companionnames.h"

#include <QDir>
#include <QFileInfo>
#include <QtEndian>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <new>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

RadargramDocument::RadargramDocument() = default;
RadargramDocument::~RadargramDocument() = default;

int RadargramDocument::channelIndexOfWord(int channelWord, int channelCount)
{
    // The word is not looked at here, so a one-channel file is accepted whatever its records
    // carry.
    if (channelCount < 2)
        return 0;
    switch (channelWord) {
    case 2:
    case 22:
        return 0;
    case 1:
    case 11:
        return 1;
    default:
        return -1;
    }
}

bool RadargramDocument::allocateSampleBuffers(int traces, int samples)
{
    // Releasing first means the old and new buffers never take memory together, and a failure
    // leaves all four empty. The two counts keep their former values on failure, so the loader
    // zeroes the trace count itself.
    releaseSampleBuffers();
    if (traces <= 0 || samples <= 0)
        return false;
    const quint64 count = quint64(traces) * quint64(samples);
    // Checked before any resize, so that the byte size of a buffer cannot overflow; the product of
    // two positive ints fits in 64 bits.
    if (count > quint64(std::numeric_limits<qsizetype>::max()) / sizeof(float))
        return false;
    try {
        for (int ch = 0; ch < 2; ++ch) {
            m_data[ch].resize(size_t(count));
            m_viewData[ch].resize(size_t(count));
        }
    } catch (const std::bad_alloc &) {
        releaseSampleBuffers();
        return false;
    } catch (const std::length_error &) {
        releaseSampleBuffers();
        return false;
    }
    m_traceCount = traces;
    m_sampleCount = samples;
    return true;
}

void RadargramDocument::releaseSampleBuffers()
{
    for (int ch = 0; ch < 2; ++ch) {
        // Swapping with an empty temporary gives the memory back at once, where clear() would keep
        // the capacity.
        SampleBuffer().swap(m_data[ch]);
        SampleBuffer().swap(m_viewData[ch]);
    }
}

QString RadargramDocument::gpsFileName() const
{
    return CompanionNames::gpsFileName(m_fileName);
}

QString RadargramDocument::panoramaFileName() const
{
    return CompanionNames::panoramaFileName(m_fileName);
}

QString RadargramDocument::soundLabelFileName(const QString &labelText) const
{
    const QString candidate = CompanionNames::soundLabelCandidate(m_fileName, labelText);
    return !candidate.isEmpty() && QFileInfo::exists(candidate) ? candidate : QString();
}

QString RadargramDocument::fileBaseName(const QString &path)
{
    return CompanionNames::fileBaseName(path);
}

int RadargramDocument::shownChannel() const
{
    return m_channelCount < 2 ? 1 : m_shownChannel;
}

int RadargramDocument::channelTall(int channel, bool zeroBased) const
{
    // Turns a one-based number into an index: 2 becomes 1. Any index other than 1, or a
    // one-channel file, ends at the first value.
    if (!zeroBased)
        --channel;
    if (channel == 1 && m_channelCount >= 2)
        return m_tall[1];
    return m_tall[0];
}

double RadargramDocument::tallRatio() const
{
    if (m_channelCount >= 2 && m_tall[0] != 0 && m_tall[1] != 0)
        return double(m_tall[0]) / double(m_tall[1]);
    return 1.0;
}

double RadargramDocument::depthRange(int channel, bool withShift) const
{
    if (channel < 0 || channel > 1)
        return 0.0;
    // Two-way travel time at 0.3 m/ns, slowed by the root of the permittivity: a range of 100 with
    // epsilon 9 gives 100 * 0.3 / (2 * 3) = 5.
    double depth = m_tall[channel] * 0.3 / (2.0 * std::sqrt(double(m_epsilon)));
    // Takes off the share of samples before the signal start: a shift of 64 in 512 samples leaves
    // 0.875 of the depth.
    if (withShift && m_sampleCount > 0)
        depth *= 1.0 - double(m_channelShift[channel]) / double(m_sampleCount);
    return depth;
}

double RadargramDocument::traceStep() const
{
    return m_traceStep > 0.0 ? m_traceStep : double(m_step);
}

bool RadargramDocument::traceTimeStamp(quint64 &fileTime, int trace) const
{
    if (trace < 0 || trace >= m_traceCount || size_t(trace) >= m_traceHeaders.size())
        return false;
    fileTime = m_traceHeaders[size_t(trace)].time;
    return true;
}

void RadargramDocument::setFileHeader(const GprFileHeader &header)
{
    // Only the header copy is replaced; fields taken from it at load, such as m_tall and
    // m_epsilon, keep their values.
    m_header = header;
    m_headerChanged = true;
}

void RadargramDocument::setChannelShift(int channel, int shift)
{
    if (channel < 0 || channel > 1)
        return;
    m_channelShift[channel] = shift;
    // The header has its signal start set from channel index 0 alone; a shift of index 1 does not
    // mark it changed.
    if (channel == 0) {
        m_header.signalStart = shift;
        m_headerChanged = true;
    }
}

bool RadargramDocument::hasGeoStartPoint() const
{
    return m_formatVersion == 2 && (m_startLatitude != 0.0 || m_startLongitude != 0.0);
}

void RadargramDocument::shiftTrace(int channel, int trace, int shift)
{
    const int s = m_sampleCount;
    if (channel < 0 || channel > 1 || trace < 0 || trace >= m_traceCount || shift == 0 || shift >= s || -shift >= s
        || m_data[channel].size() < size_t(m_traceCount) * size_t(s))
        return;
    float *p = traceData(channel, trace);
    if (shift > 0) {
        // The ranges overlap, hence memmove. With five samples a b c d e, a shift of 2 gives 0 0 a
        // b c, and -2 gives c d e 0 0.
        std::memmove(p + shift, p, sizeof(float) * size_t(s - shift));
        std::fill(p, p + shift, 0.0f);
    } else {
        const int m = -shift;
        std::memmove(p, p + m, sizeof(float) * size_t(s - m));
        std::fill(p + s - m, p + s, 0.0f);
    }
}

quint16 RadargramDocument::photoLabelTrace(quint16 id)
{
    return quint16(m_photoTraces[int(id)]);
}

QString RadargramDocument::soundLabelFile(uint id)
{
    return m_soundLabelFiles[id];
}

quint32 RadargramDocument::swapRedBlue(quint32 colour)
{
    // For example, 0x00112233 becomes 0x00332211.
    return ((colour & 0xFFu) << 16) | (colour & 0xFF00u) | ((colour >> 16) & 0xFFu);
}

void RadargramDocument::noteCompanionsSeen()
{
    m_companionsSeen.clear();
    for (const QString &file : {gpsFileName(), panoramaFileName()}) {
        if (!file.isEmpty() && QFileInfo::exists(file))
            m_companionsSeen << file;
    }
    if (!m_fileName.isEmpty())
        m_companionsSeen += CompanionNames::numberedVoiceNotes(m_fileName);
    // Dropped before the early returns below, so that each of them leaves no track held and an
    // empty stamp, and holdsTrackWhole() then answers false.
    m_gpsFile.reset();
    m_gpsStamp = FileStamp();
    const QString track = gpsFileName();
    if (track.isEmpty())
        return;
    // Close-on-exec like every descriptor the viewer keeps; a pipe at the name is not waited on.
    const int fd = ::open(QFile::encodeName(track).constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    struct stat st = {};
    if (fd < 0)
        return;
    // Asked of the descriptor, not the name, so the answer is about the very file that was opened.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return;
    }
    auto file = std::make_unique<QFile>();
    // Once this succeeds the QFile owns the descriptor and closes it; until then each failing path
    // must close it by hand.
    if (!file->open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return;
    }
    m_gpsStamp = FileStamp::ofDescriptor(fd);
    m_gpsFile = std::move(file);
}

bool RadargramDocument::holdsTrackWhole() const
{
    if (!m_gpsFile || !m_gpsFile->isOpen())
        return false;
    // A move or a new name changes only the change time.
    const FileStamp now = FileStamp::ofDescriptor(m_gpsFile->handle());
    return now.sameFile(m_gpsStamp) && now.size() == m_gpsStamp.size() && now.modifiedNs() == m_gpsStamp.modifiedNs();
}

void RadargramDocument::putChangedFields(char *record, const GprTraceHeader &now, const GprTraceHeader &was)
{
    // Offsets are bytes from the start of the record header, and values are stored little-endian
    // whatever the machine's order.
    const auto put = [record](int offset, qint32 value) { qToLittleEndian<qint32>(value, record + offset); };
    if (now.time != was.time)
        qToLittleEndian<quint64>(now.time, record);
    if (now.distance != was.distance)
        put(8, now.distance);
    if (now.x != was.x)
        put(12, now.x);
    if (now.y != was.y)
        put(16, now.y);
    if (now.z != was.z)
        put(20, now.z);
    // The channel word at 24 is passed over: the loader sets it to 1 in every kept header, so it
    // does not tell which channel the record belongs to.
    if (now.labelId != was.labelId)
        put(28, now.labelId);
    if (now.labelWord != was.labelWord)
        put(32, now.labelWord);
}
