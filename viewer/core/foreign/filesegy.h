#pragma once

#include <QString>
#include <QtGlobal>

#include <vector>

class ForeignHost;
class QFile;
class QIODevice;

// What CFileSEGY::create needs to set up an empty file.
struct SegyCreateParams
{
    int traceCount = 0;
    int samplesPerTrace = 0;
    int sampleInterval = 0;   // written to the 16-bit interval fields
    int antennaOffset = 0;    // mm
    int traceStep = 0;        // mm
    qint16 formatCode = 1;
    QString textHeader;
};

// One SEG-Y file in memory: the 3600-byte file header, one 240-byte trace header image and all
// samples of the file's sample type, trace-major.
//
// The layout is revision 1 of the standard, with these deliberate departures that the files
// written by this system (and the programs reading them) rely on: the textual header is plain
// 8-bit Windows-1251 text (no EBCDIC, no 80-column cards); created files are little-endian; the
// sample interval fields hold picoseconds in every file this system writes; offsets and
// coordinates are in centimetres. Offsets are whole centimetres; coordinates are written in
// millimetres with the standard coordinate scalar -10 (bytes 71-72), so that a step that is no
// whole number of centimetres survives, and the scalar is applied on reading. Files written
// before the scalar was (0 there) hold whole centimetres and read as they always did.
//
// Format code 1 depends on the byte order. Little-endian files with code 1 come from this suite's
// older exports and hold IEEE 754 floats: they are read as such. A big-endian file with code 1 is
// a standard SEG-Y file in IBM floating point, which this suite never wrote: its samples are
// decoded to IEEE floats on reading (and encoded again when such an object is written), so that
// every user of the class sees the same values as any other SEG-Y reader. Extended textual headers announced in the binary header (bytes 3505-3506)
// are stepped over: the traces start after them.
//
// Counts come from the file: the samples per trace from the first trace header (from the binary
// header only when the trace header's count gives no whole traces and the binary header's does)
// and the trace count from the file size. Every allocation is sized
// in 64 bits and, for a file that is read, never larger than the file itself.
class CFileSEGY
{
public:
    static constexpr int kFileHeaderSize = 3600;
    static constexpr int kTextHeaderSize = 3200;
    static constexpr int kTraceHeaderSize = 240;
    static constexpr int kMaxTraces = 640000;

    // Offsets (0-based) of the fields the class reads or sets.
    static constexpr int kBinSampleInterval = 3216;
    static constexpr int kBinSamples = 3220;
    static constexpr int kBinFormatCode = 3224;
    static constexpr int kBinExtendedHeaders = 3504;
    static constexpr int kTrOffset = 36;
    static constexpr int kTrCoordinateScalar = 70;
    static constexpr int kTrSourceX = 72;
    static constexpr int kTrGroupX = 80;
    static constexpr int kTrSamples = 114;
    static constexpr int kTrSampleInterval = 116;

    CFileSEGY(ForeignHost *host = nullptr);
    // Opens the file and reads it whole; the outcome is logged, callers test checkFormat().
    explicit CFileSEGY(const QString &fileName, ForeignHost *host = nullptr);
    virtual ~CFileSEGY();

    CFileSEGY(const CFileSEGY &) = delete;
    CFileSEGY &operator=(const CFileSEGY &) = delete;

    bool checkFormat();
    bool read(QFile &file);
    bool create(const SegyCreateParams &params);
    bool write(QIODevice &device);

    float sample(int trace, int index) const;
    bool setSample(int trace, int index, float value);
    // All samples of one trace as floats (what sample() gives for each), without a call per
    // sample; false, with nothing written, for a trace outside the file or a missing array.
    bool traceSamples(int trace, float *out) const;
    // All samples as floats, trace-major, into `out` (a radargram channel buffer); the object is
    // empty afterwards. Float files hand their array over without a copy. False without samples.
    bool moveSamplesTo(std::vector<float> &out);
    // Stores one trace of `m_dataSamples` floats as setSample() would, sample by sample.
    bool setTraceSamples(int trace, const float *values);
    // `byteLimit` bounds the array in bytes (the size of the file being read); -1 for none.
    bool allocate(int traces, int samples, qint64 byteLimit = -1);
    bool clear();
    // The array of the current format code holds samples.
    bool hasArray() const;

    qint16 formatCode() const;
    // Where the first trace header lies: after the file header and the extended textual headers.
    qint64 dataOffset() const { return m_dataOffset; }
    // An IBM System/360 single-precision float (its bits in host order) as the nearest IEEE float:
    // exact for every normal value, truncated in the subnormal range, infinite beyond float's range.
    static float ibmToIeee(quint32 bits);
    // The nearest IBM float to an IEEE float (bits in host order), rounded to 24 fraction bits;
    // infinities and NaN, which IBM floats cannot hold, become the largest IBM magnitude.
    static quint32 ieeeToIbm(float value);
    // Binary header value at a 0-based offset, in host order.
    qint16 binaryHeader16(int offset) const;
    qint32 traceHeader32(int offset) const;

    // The sample interval of a file read: the first trace header's (bytes 117-118), or the binary
    // header's (bytes 3217-3218) where the trace header holds 0, both unsigned as other readers
    // take them; 0 when neither holds one.
    int sampleInterval() const;
    // The coordinate scalar of the first trace header of a file read (0 when there is none).
    qint16 coordinateScalar() const { return m_coordinateScalar; }
    // A coordinate of a trace header (bytes 73-88) in the file's unit: the scalar multiplies when
    // positive and divides when negative; 0 counts as 1.
    static double scaledCoordinate(double value, qint16 scalar);

    QString m_fileName;
    int m_bytesPerSample = 0;
    int m_samplesPerTrace = 0;
    int m_traceCount = 0;
    int m_dataSamples = 0;
    std::vector<qint16> m_shortData;
    std::vector<qint32> m_intData;
    std::vector<float> m_floatData;
    bool m_bigEndian = false;
    unsigned char m_fileHeader[kFileHeaderSize] = {};
    unsigned char m_traceHeader[kTraceHeaderSize] = {};
    int m_traceStep = 0;
    int m_maxTraces = kMaxTraces;

private:
    qint64 extendedHeadersEnd(qint64 fileSize) const;
    void decodeIbmSamples();

    int samplesPerTrace(qint64 fileSize) const;
    void swapBinaryHeader();
    void swapTraceHeader();
    void swapSamples();
    void debugLog(const QString &text) const;
    void errorLog(const QString &text) const;

    ForeignHost *m_host = nullptr;
    qint64 m_dataOffset = kFileHeaderSize;
    quint16 m_firstTraceInterval = 0;
    qint16 m_coordinateScalar = 0;
};
