#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QFile>
#include <QString>
#include <QtGlobal>

#include <memory>

class ForeignHost;
class ReplacingFile;
class QIODevice;

// A DZT radargram file: one 1024-byte header per channel, then the scans of all channels
// interleaved (trace 0 channel 0, trace 0 channel 1, ..., trace 1 channel 0, ...), each scan a
// fixed number of little-endian samples of 8, 16 or 32 bits. Opens such a file and reads single
// scans, or creates one from header images its caller prepared and writes 16-bit scans into it.
//
// Files written by newer recorders keep larger headers and put the scans where the header's
// data-offset field says (a count of 1024-byte blocks below 1024, else bytes); the scans are
// read from there when that lies beyond the channel headers. Files this class writes put the
// scans right after the headers; they are written beside their final name and replace it at
// close(), so that a failed write keeps the old file.
class CFileDZT
{
public:
    static constexpr int kHeaderSize = 1024;

    // Header offsets.
    static constexpr int kTag = 0;
    static constexpr int kDataOffset = 2;
    static constexpr int kSamplesPerScan = 4;
    static constexpr int kBitsPerSample = 6;
    static constexpr int kScansPerMetre = 14;
    static constexpr int kTimeRange = 26;
    static constexpr int kCreated = 32;
    static constexpr int kModified = 36;
    static constexpr int kTextOffset = 44;
    static constexpr int kTextLength = 46;
    static constexpr int kChannels = 52;
    static constexpr int kPermittivity = 54;
    static constexpr int kDataType = 97;
    static constexpr int kAntennaName = 98;
    static constexpr int kAntennaNameSize = 14;
    static constexpr int kChannelWord = 112;
    static constexpr int kFileName = 114;
    static constexpr int kFileNameSize = 12;
    static constexpr int kChecksum = 126;
    static constexpr int kTextBlock = 608;

    // readHeader() codes.
    enum HeaderCode {
        HeaderOk = 0,
        HeaderShort = 3,
        HeaderBadChannel = 4,
        HeaderBadBits = 5,
        HeaderNoSamples = 6,
        HeaderBadChannelCount = 7,
    };

    explicit CFileDZT(ForeignHost *host = nullptr);
    ~CFileDZT();

    CFileDZT(const CFileDZT &) = delete;
    CFileDZT &operator=(const CFileDZT &) = delete;

    bool open(const QString &fileName);
    // Reads channel `channel`'s header into `buffer` (1024 bytes) and the file's dimensions.
    // `dataOffset` receives where the scans start.
    int readHeader(QIODevice &device, int &channels, int &scansPerChannel, int &headerSize, int channel,
                   unsigned char *buffer, qint64 *dataOffset = nullptr);
    bool readTrace(int channel, int trace, void *buffer, int size);
    bool writeTrace16(int channel, int trace, const float *values, int count);
    bool create(const QString &fileName);
    // Closes the file. A created file is put in place now; false, with the old file kept, when
    // any scan could not be written or the file could not be put in place.
    bool close();
    // Why the last create, scan write or close of a created file failed (the system's reason).
    const QString &errorString() const { return m_writeError; }
    static int headerChecksum(const quint16 *words, int count);
    // The checksum of one 1024-byte header image, taken with its checksum word at 0.
    static quint16 headerChecksum(const unsigned char *header);

    // Packed date and time: bits 0-4 seconds / 2, 5-10 minutes, 11-15 hours, 16-20 day,
    // 21-24 month, 25-31 year - 1980.
    static quint32 packDateTime(const QDateTime &dateTime);
    static QDateTime unpackDateTime(quint32 packed);

    int bitsPerSample() const;
    int bytesPerScan() const { return m_samplesPerScan * bitsPerSample() / 8; }
    qint64 dataStart() const { return m_dataStart; }

    bool m_open = false;
    QByteArray m_headers;
    int m_channelCount = 0;
    int m_tracesPerChannel = 0;
    int m_samplesPerScan = 0;
    QFile m_file;

private:
    void reset();
    qint64 scanPosition(int channel, int trace) const;

    ForeignHost *m_host = nullptr;
    qint64 m_dataStart = 0;
    bool m_writing = false;
    std::unique_ptr<ReplacingFile> m_target;  // the file being created
    bool m_writeFailed = false;
    QString m_writeError;
};
