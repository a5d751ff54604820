#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QtGlobal>

#include <array>
#include <optional>

class QIODevice;

// The records of a .gpr2 radargram file (and of the older .gpr, version 1), as plain values.
// In memory the fields have their native types; on disk every number is little-endian at a fixed
// offset whatever the host is. writeTo()/toBytes() give the exact on-disk bytes and fromBytes()
// reads them back, so every reader and writer of the suite shares one definition of the layout.
//
// File layout (samples per trace S, R trace records of all channels, L text labels):
//   0      GprFileHeader (416 bytes), then zeros up to 512; a recording writes its first two
//          label records there as it makes them (see kStartLabelsOffset)
//   512    colour table, 256 x u32
//   1536   gain curve, S x float32
//   1536 + 4S            R trace records: GprTraceHeader + S x float32
//   after the traces     photo block (version 2 only)
//   after the photo block L x GprLabelRecord
namespace GprLayout {

constexpr quint32 kMagic = 0xFEDCBA98u;
constexpr qint32 kCurrentVersion = 2;
constexpr int kHeaderSize = 416;
constexpr int kColourTableOffset = 512;
constexpr int kColourEntries = 256;
constexpr int kGainCurveOffset = 1536;
// The first two label records a recording makes (the channel-parameter labels it makes before
// its first trace) lie also between the header and the colour table, written as they are made,
// so that a recording cut short, whose labels at the end were never written, keeps them. Zeros
// in files of other writers; readers of a finished file take the labels at its end.
constexpr int kStartLabelsOffset = kHeaderSize;
constexpr int kStartLabels = 2;

// Header flags.
constexpr qint32 kFlagTwoChannels = 0x400;
constexpr qint32 kFlagTiValues = 0x200000;

// Recording mode at header offset 132.
constexpr qint32 kModeByDistance = 2;
constexpr qint32 kModeByTime = 1;

// Any version other than 2 is read as version 1.
inline bool isVersion2(qint32 version) { return version == 2; }
int traceHeaderSize(qint32 version);
inline qint64 dataOffset(qint32 samples) { return kGainCurveOffset + 4 * qint64(samples); }
inline qint64 recordSize(qint32 samples, qint32 version = kCurrentVersion)
{
    return traceHeaderSize(version) + 4 * qint64(samples);
}
// Whole records a file of this size holds (what a reader falls back on when a recording was
// never finished); 0 when the samples are not positive or the file ends inside the gain curve.
qint64 recordCountFromFileSize(qint64 fileSize, qint32 samples, qint32 version = kCurrentVersion);

// Colour table entry k as the writer stores it: a grey ramp from white (0) to black (255).
inline quint32 colourEntry(int k) { return 0xFFFFFFu - quint32(k) * 0x010101u; }

// 16-bit course in hundredths of a degree: 180.00 degrees and more are stored minus 360.00.
qint16 encodeCourse(int hundredths);

} // namespace GprLayout

// Fixed-size 8-bit text fields of the records (zero padded, not always zero terminated).
namespace GprText {
constexpr int kFieldSize = 40;
// The bytes up to the first zero (or the whole field), decoded as Windows-1251.
QString decode(const char *field, int size = kFieldSize);
// Copies at most maxBytes bytes of `bytes` into the field and zero-pads the rest.
void store(char *field, const QByteArray &bytes, int maxBytes, int size = kFieldSize);
} // namespace GprText

struct GprFileHeader
{
    quint32 magic = 0;
    qint32 version = 0;
    qint32 reserved8 = 0;
    qint32 reserved12 = 0;
    qint32 reserved16 = 0;
    qint32 flags = 0;
    qint32 traceCount = 0;     // trace records of all channels; 0 until finished
    qint32 samples = 0;
    qint32 labelCount = 0;
    qint32 timeRange = 0;      // Tall in ns of the channel whose records carry channel number 1
    float epsilon = 0.0f;      // relative permittivity
    qint32 step = 0;           // trace step in mm
    qint32 startValueLow = 0;  // 64-bit start value, low word first
    qint32 startValueHigh = 0;
    double startLongitude = 0.0;
    double startLatitude = 0.0;
    double reserved72 = 0.0;
    quint64 creationTime = 0;  // FILETIME
    quint64 endTime = 0;       // FILETIME; equals creationTime until finished
    qint32 antennaBase = 0;    // transmitter-receiver distance, mm
    qint32 reserved100 = 0;
    qint32 signalStart = 0;    // signal start sample of the first shown channel, -1 none
    float constant108 = 0.0f;
    float gainScale = 0.0f;
    qint32 reserved116 = 0;
    qint32 reserved120 = 0;
    qint32 constant124 = 0;
    qint32 constant128 = 0;
    qint32 recordingMode = 0;  // 2 by distance, 1 by time
    qint32 channelInfo = 0;    // offset 136
    qint32 channelValues = 0;  // offset 140: (second x 32 + first) x 8
    char antennaName[GprText::kFieldSize] = {};
    char operatorName[GprText::kFieldSize] = {};
    char objectName[GprText::kFieldSize] = {};
    char description[3][GprText::kFieldSize] = {};
    std::array<qint32, 6> reserved384 = {};
    qint16 startCourse = 0;    // hundredths of a degree, -18000..17999
    std::array<quint8, 6> reserved410 = {};

    static constexpr int kSize = GprLayout::kHeaderSize;
    // The writer rewrites only the first 410 bytes; the last six stay as they are in the file.
    static constexpr int kWrittenSize = 410;

    // The exact 416 on-disk bytes.
    void writeTo(char *out) const;
    QByteArray toBytes() const;
    // Reads 416 bytes; no value is checked (see hasMagic(), and the layout helpers).
    static GprFileHeader fromBytes(const char *in);
    // nullopt when fewer than 416 bytes are given.
    static std::optional<GprFileHeader> parse(const QByteArray &bytes);

    bool hasMagic() const { return magic == GprLayout::kMagic; }
    bool isVersion2() const { return GprLayout::isVersion2(version); }
    bool twoChannels() const { return flags & GprLayout::kFlagTwoChannels; }
    bool hasTiValues() const { return flags & GprLayout::kFlagTiValues; }
    int traceHeaderSize() const { return GprLayout::traceHeaderSize(version); }
    qint64 dataOffset() const { return GprLayout::dataOffset(samples); }
    qint64 recordSize() const { return GprLayout::recordSize(samples, version); }
    // A version-2 recording that was never finished: its trace count must be taken from the
    // file size.
    bool isUnfinished() const { return isVersion2() && traceCount == 0 && endTime == creationTime; }
    qint64 startValue() const { return qint64((quint64(quint32(startValueHigh)) << 32) | quint32(startValueLow)); }
    // Channel values packed at 140.
    int firstChannelValue() const { return (channelValues >> 3) & 31; }
    int secondChannelValue() const { return channelValues >> 8; }
};

struct GprTraceHeader
{
    quint64 time = 0;          // FILETIME, words 0-1
    qint32 distance = 0;       // word 2
    qint32 x = 0;              // word 3
    qint32 y = 0;              // word 4
    qint32 z = 0;              // word 5
    qint32 channel = 0;        // word 6: 1 or 2 (11 and 22 read as 1 and 2)
    qint32 labelId = 0;        // word 7: text label id, 0 none
    qint32 labelWord = 0;      // word 8: low 16 bits label position in samples, high 16 bits TI 1
    qint32 photoId = 0;        // word 9 (version 2): photo label id, 0 none
    qint32 tiWord = 0;         // word 10 (version 2): TI 2 high, TI 3 low; marker code in bits 0-1

    static constexpr int kSizeV2 = 44;
    static constexpr int kSizeV1 = 36;
    static constexpr int kWords = 11;

    // Writes 44 bytes (version 2) or the first 36 (any other version).
    void writeTo(char *out, qint32 version = GprLayout::kCurrentVersion) const;
    QByteArray toBytes(qint32 version = GprLayout::kCurrentVersion) const;
    // Reads 44 or 36 bytes; words 9 and 10 stay 0 for version 1.
    static GprTraceHeader fromBytes(const char *in, qint32 version = GprLayout::kCurrentVersion);

    // 1 or 2; 0 for a word that names no channel.
    int channelNumber() const;
    int labelPosition() const { return labelWord & 0xFFFF; }
    quint16 ti1() const { return quint16(quint32(labelWord) >> 16); }
    quint16 ti2() const { return quint16(quint32(tiWord) >> 16); }
    quint16 ti3() const { return quint16(tiWord & 0xFFFF); }
    void setLabelPosition(int samplePos) { labelWord = qint32((quint32(labelWord) & 0xFFFF0000u) | (quint32(samplePos) & 0xFFFFu)); }
    void setTiValues(quint16 a, quint16 b, quint16 c)
    {
        labelWord = qint32((quint32(a) << 16) | (quint32(labelWord) & 0xFFFFu));
        tiWord = qint32((quint32(b) << 16) | quint32(c));
    }
    int markerCode() const { return tiWord & 3; }
};

struct GprLabelRecord
{
    qint32 id = 0;
    qint32 colour = 0;         // COLORREF: red in the low byte; for channel-parameter labels
                               // the time range << 8 | the antenna type row
    char text[GprText::kFieldSize] = {};

    static constexpr int kSize = 48;
    // Byte 39 of the text is the object type; a text keeps at most 39 bytes so it stays 0.
    static constexpr int kMaxTextBytes = GprText::kFieldSize - 1;

    void writeTo(char *out) const;
    QByteArray toBytes() const;
    static GprLabelRecord fromBytes(const char *in);

    // The text as stored, up to the first zero, read as Windows-1251.
    QString textString() const { return GprText::decode(text); }
    int objectType() const { return quint8(text[GprText::kFieldSize - 1]); }
    // Channel-parameter labels (empty text): the fields packed into the colour word.
    int timeRangeValue() const { return colour >> 8; }
    int antennaTypeValue() const { return colour & 0xFF; }
};

static_assert(GprLayout::kStartLabelsOffset + GprLayout::kStartLabels * GprLabelRecord::kSize
              == GprLayout::kColourTableOffset);

// A GUID as it lies in a file: u32, u16, u16, then eight single bytes.
struct GprGuid
{
    quint32 data1 = 0;
    quint16 data2 = 0;
    quint16 data3 = 0;
    std::array<quint8, 8> data4 = {};

    bool operator==(const GprGuid &) const = default;
};

struct GprPhotoRecord
{
    qint32 id = 0;             // 1 for the first photo of a file, then 2, 3, ...
    GprGuid encoder;           // the JPEG encoder's identifier; readers ignore it
    qint32 offset = 0;         // of the JPEG image from the start of the JPEG data

    static constexpr int kSize = 24;
    // {557CF401-1A04-11D3-9A73-0000F81EF32E}
    static constexpr GprGuid kJpegEncoder = {0x557CF401u, 0x1A04, 0x11D3,
                                             {0x9A, 0x73, 0x00, 0x00, 0xF8, 0x1E, 0xF3, 0x2E}};

    void writeTo(char *out) const;
    QByteArray toBytes() const;
    static GprPhotoRecord fromBytes(const char *in);
};

// The photo block after the last trace record of a version-2 file: int32 count, and when the
// count is not 0 the records, an int32 byte size and the JPEG images one after another.
struct GprPhotoBlock
{
    QList<GprPhotoRecord> records;
    QByteArray jpegData;

    QByteArray toBytes() const;
    // Reads the block at the device's position. Counts, sizes and offsets come from the file,
    // so each is checked against what the device still holds; false with a message on any
    // inconsistency (the device position is then unspecified).
    static bool readFrom(QIODevice &device, GprPhotoBlock *block, QString *error = nullptr);
    // The JPEG bytes of photo `index` (0-based): up to the next photo's offset or the end.
    QByteArray image(int index) const;
    // Index of the photo with this id, -1 when none.
    int indexOfId(qint32 id) const;
};
