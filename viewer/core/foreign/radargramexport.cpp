/*
 * Turns a loaded radargram into CSV text, a SEG-Y file or a DZT file, one trace after another.
 * Each export first has hasChannel() check that the document's arrays cover its dimensions, then
 * shows progress and asks the host about cancelling after every trace. CSV lines go to a
 * ReplacingFile as they are formatted, SEG-Y samples are gathered in a CFileSEGY before the target
 * is opened, and DZT headers are laid out here byte by byte before CFileDZT takes the scans. The
 * host and the document are held by reference, so both must outlive the exporter.
 */
#include "radargramexport.h"

#include "abtypes.h"
#include "cp1251.h"
#include "filedzt.h"
#include "filesegy.h"
#include "foreignhost.h"
#include "radargramdocument.h"
#include "replacingfile.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QtEndian>

#include <charconv>
#include <cstring>

namespace {

// The context and the English text together are the key Qt looks the translation up by, so a
// corrected spelling here would lose the translated title unless the translation files change with
// it.
QString exportTitle()
{
    return QCoreApplication::translate("CApplication", "Radarogramm export");
}

// ",%8.2f" in the C locale whatever the user's locale: blank-padded to 8 places, 2 decimals, a
// longer number written whole.
void appendCsvNumber(QByteArray &out, float value)
{
    // The largest float has 39 digits before the point; with a sign, the point and two decimals
    // that is 43 characters, so 64 hold any finite value. No terminating zero is written, which is
    // why the length comes from the end pointer.
    char number[64];
    const auto [end, error] = std::to_chars(number, number + sizeof number, double(value), std::chars_format::fixed, 2);
    const int length = error == std::errc() ? int(end - number) : 0;
    out += ',';
    // Example: -12.5 becomes "-12.50", six characters, and gets two blanks in front. A number of
    // eight or more characters gets none, so the columns shift but no digit is lost.
    if (length < 8)
        out.append(8 - length, ' ');
    out.append(number, length);
}

// The bytes of a 40-byte header text up to its first zero.
QByteArray fieldBytes(const char *field, int size = GprText::kFieldSize)
{
    // A text that fills its field has no zero at all. The search stops at the field's size and the
    // whole field is then taken, so nothing behind it is read.
    const void *zero = std::memchr(field, 0, size_t(size));
    return QByteArray(field, zero ? int(static_cast<const char *>(zero) - field) : size);
}

// Decodes for the SEG-Y text, which is put together as a QString. The DZT header takes the raw
// bytes from fieldBytes() instead, without a round trip through Unicode.
QString fieldText(const char *field)
{
    return Cp1251::decode(fieldBytes(field));
}

} // namespace

CRadargramExport::CRadargramExport(ForeignHost &host, const RadargramDocument &document)
    : m_host(host)
    , m_doc(document)
{
}

// Doubles from 2 until the trace fits: 500 gives 512, 512 stays 512, and 0 or 1 gives 2. The stop
// at 2^30 keeps the next doubling from overflowing an int.
int CRadargramExport::dztScanSamples(int samples)
{
    int n = 2;
    while (n < samples && n < (1 << 30))
        n *= 2;
    return n;
}

bool CRadargramExport::hasChannel(int channel, const QString &path) const
{
    // Multiplied in 64 bits, as traces times samples can exceed an int.
    const qint64 needed = qint64(m_doc.m_traceCount) * m_doc.m_sampleCount;
    // The channel range is tested before the number indexes m_data. A channel count of 0 still
    // allows channel 0. The exports index samples and trace records without further checks and
    // rely on this test.
    if (channel >= 0 && channel < 2 && channel < qMax(1, m_doc.m_channelCount) && m_doc.isLoaded()
        && qint64(m_doc.m_data[channel].size()) >= needed && qint64(m_doc.m_traceHeaders.size()) >= m_doc.m_traceCount)
        return true;
    m_host.writeErrorLog(QStringLiteral("No radargram channel %1 to export: %2").arg(channel).arg(path));
    return false;
}

// The product decides between form and cursor: 1000 traces of 512 samples make 512000 and get the
// wait cursor, while 50000 such traces make exactly 25600000 and get the form.
void CRadargramExport::showProgress()
{
    m_host.showProgressBar(0, m_doc.m_traceCount, true, exportTitle(),
                           qint64(m_doc.m_traceCount) * m_doc.m_sampleCount < kProgressFormSamples);
}

bool CRadargramExport::exportCSV(const QString &path, int channel)
{
    if (!hasChannel(channel, path))
        return false;
    showProgress();
    ReplacingFile target(path);
    if (!target.open()) {
        m_error = target.errorString();
        m_host.writeErrorLog(QStringLiteral("Cannot create CSV file: %1 (%2)").arg(path, m_error));
        m_host.hideProgressBar();
        return false;
    }
    QFile &file = target.file();
    const int samples = m_doc.m_sampleCount;
    const qint32 firstDistance = m_doc.m_traceHeaders[0].distance;
    QByteArray out;
    out.reserve(1 << 21);
    bool ok = true;
    for (int t = 0; t < m_doc.m_traceCount && ok; ++t) {
        const GprTraceHeader &h = m_doc.m_traceHeaders[size_t(t)];
        // A trace whose record repeats the first trace's distance is placed by its number: with a
        // step of 20, trace 3 is written as 60. Trace 0 equals itself and is therefore written as
        // 0. Other traces keep their recorded distance.
        const qint64 distance = h.distance == firstDistance ? qint64(t) * m_doc.m_step : qint64(h.distance);
        out += QByteArray::number(distance);
        const float *s = m_doc.traceData(channel, t);
        for (int i = 0; i < samples; ++i)
            appendCsvNumber(out, s[i]);
        out += m_host.fileTimeToDateTime(h.time).toString(QStringLiteral(", hh:mm:ss.zzz")).toLatin1();
        out += h.labelWord != 0 ? ", X " : ", o ";
        out += "\r\n";
        // Text is collected to about 1 MiB to avoid a write per trace. The last trace flushes
        // whatever remains, so a run to the end leaves nothing in the buffer.
        if (out.size() >= (1 << 20) || t == m_doc.m_traceCount - 1) {
            // A short write counts as a failure. It ends the loop and, through ok, keeps commit()
            // from being called.
            ok = file.write(out) == out.size();
            out.clear();
        }
        bool cancel = false;
        m_host.setProgressValue(t, cancel);
        if (cancel) {
            // A cancelled export keeps the traces written so far.
            if (ok && !out.isEmpty())
                ok = file.write(out) == out.size();
            break;
        }
    }
    // Taken before the commit, which closes the file on failure.
    const QString writeError = file.errorString();
    ok = ok && target.commit();
    m_host.hideProgressBar();
    if (!ok) {
        m_error = target.errorString().isEmpty() ? writeError : target.errorString();
        m_host.writeErrorLog(QStringLiteral("Cannot write CSV file: %1 (%2)").arg(path, m_error));
        return false;
    }
    return true;
}

// The arguments are matched to the markers by position, so a new line with a marker needs its
// argument at the same place in the list. The channel indexes m_tall unchecked and must be valid.
// The fixed lines about 32-bit floats and picoseconds describe what exportSEGY() stores and must
// change with it.
QString CRadargramExport::segyTextHeader(int channel, const QDateTime &now) const
{
    static const char *const lines[] = {
        "ZUR-M1 Tervane Works ltd. GPR data ",
        "This file was converted from %1 by Trakmore programm on %2 ",
        "The scaning date: %3 ",
        "Operator %4, object %5 ",
        "%6 ",
        " %7 ",
        "%8 ",
        "The file contents %9 traces by %10 samples ",
        "Time depth %11ns ",
        "Trace by trace step %12mm ",
        "The distance from transmitter to receiver %13mm ",
        "The epsilon of media %14 ",
        "Samples are stored in 32 bit float format ",
        "The sample interval in traces is expressed in picoseconds ",
        " Distances in traces are expressed in santimeters",
    };
    QStringList text;
    for (const char *line : lines)
        text << QString::fromLatin1(line);
    const GprFileHeader &h = m_doc.m_header;
    const QString format = QStringLiteral("dd MM yyyy hh:mm:ss");
    // All fourteen in one replacement, so that a file name holding "%2" stays as it is.
    return text.join(QLatin1Char('\n'))
        .arg(QFileInfo(m_doc.m_fileName).fileName(), now.toString(format),
             m_host.fileTimeToDateTime(h.creationTime).toString(format), fieldText(h.operatorName),
             fieldText(h.objectName), fieldText(h.description[0]), fieldText(h.description[1]),
             fieldText(h.description[2]), QString::number(m_doc.m_traceCount), QString::number(m_doc.m_sampleCount),
             QString::number(m_doc.m_tall[channel]), QString::number(h.step), QString::number(quint32(h.antennaBase)),
             QString::number(double(h.epsilon), 'g', 6));
}

bool CRadargramExport::exportSEGY(const QString &path, int channel)
{
    if (!hasChannel(channel, path))
        return false;
    // The interval fields hold 16-bit signed picoseconds: a longer interval would come back
    // negative, so such a radargram is not exported at all.
    const qint64 interval = qint64(m_doc.m_tall[channel]) * 1000 / m_doc.m_sampleCount;
    // Example: a depth of 100 ns over 512 samples is 100000 / 512, cut to 195 ps. A depth of 2000
    // ns over 50 samples gives 40000 ps and is refused.
    if (interval > kMaxSegyInterval || interval < 0) {
        // The translated sentence goes to errorText() for the user; the log line stays in English
        // and adds the limit and the path.
        m_error = QCoreApplication::translate("CRadargramExport", "The sample interval of %1 ps does not fit a SEG-Y file.")
                      .arg(interval);
        m_host.writeErrorLog(QStringLiteral("Sample interval of %1 ps does not fit a SEG-Y file (at most %2 ps): %3")
                                 .arg(interval).arg(kMaxSegyInterval).arg(path));
        return false;
    }
    showProgress();
    SegyCreateParams params;
    params.traceCount = m_doc.m_traceCount;
    params.samplesPerTrace = m_doc.m_sampleCount;
    params.sampleInterval = int(interval);
    params.antennaOffset = m_doc.m_header.antennaBase;
    params.traceStep = m_doc.m_header.step;
    // Code 5 names the IEEE floats the file holds. Other readers take code 1 for IBM floating
    // point and read wrong values; every reader of the suite's dialect reads 5 as it reads 1.
    params.formatCode = 5;
    params.textHeader = segyTextHeader(channel, QDateTime::currentDateTime());

    CFileSEGY segy(&m_host);
    if (!segy.create(params)) {
        m_host.writeErrorLog(QStringLiteral("Cannot create SEGY file: %1").arg(path));
        m_host.hideProgressBar();
        return false;
    }
    for (int t = 0; t < m_doc.m_traceCount; ++t) {
        segy.setTraceSamples(t, m_doc.traceData(channel, t));
        bool cancel = false;
        m_host.setProgressValue(t, cancel);
        // The ReplacingFile does not exist yet at this point, so leaving here cannot touch a file
        // already at the path.
        if (cancel)
            return true;
    }
    ReplacingFile target(path);
    if (!target.open()) {
        m_error = target.errorString();
        m_host.writeErrorLog(QStringLiteral("Cannot open SEGY file (export): %1 (%2)").arg(path, m_error));
        m_host.hideProgressBar();
        return false;
    }
    // The commit runs only after a complete write, so a partly written file never replaces the
    // target.
    const bool ok = segy.write(target.file()) && target.commit();
    m_host.hideProgressBar();
    if (!ok) {
        m_error = target.errorString().isEmpty() ? target.file().errorString() : target.errorString();
        m_host.writeErrorLog(QStringLiteral("Cannot write SEGY file (export): %1 (%2)").arg(path, m_error));
    }
    return ok;
}

bool CRadargramExport::exportDZT(const QString &path)
{
    if (!hasChannel(0, path) || (m_doc.m_channelCount == 2 && !hasChannel(1, path)))
        return false;
    // A trace of 32769 samples would need a scan of 65536, one more than a 16-bit field can hold.
    if (m_doc.m_sampleCount > kMaxDztSamples) {
        m_error = QCoreApplication::translate("CRadargramExport", "%1 samples per trace do not fit a DZT scan.")
                      .arg(m_doc.m_sampleCount);
        m_host.writeErrorLog(
            QStringLiteral("%1 samples per trace do not fit a DZT scan (export): %2").arg(m_doc.m_sampleCount).arg(path));
        return false;
    }
    showProgress();
    // A channel count other than 2 is written as a single channel, from document channel 0.
    const int channels = m_doc.m_channelCount == 2 ? 2 : 1;
    const int scanSamples = dztScanSamples(m_doc.m_sampleCount);
    const GprFileHeader &h = m_doc.m_header;

    // One header per channel, back to back, zeroed so that fields not set below read as 0. The
    // pointers into the array hold only while it is not resized.
    QByteArray headers(channels * CFileDZT::kHeaderSize, '\0');
    uchar *first = reinterpret_cast<uchar *>(headers.data());
    qToLittleEndian<quint16>(0x00FF, first + CFileDZT::kTag);
    // The scans start after all headers, so the offset grows with the channel count.
    qToLittleEndian<quint16>(quint16(channels * CFileDZT::kHeaderSize), first + CFileDZT::kDataOffset);
    qToLittleEndian<quint16>(quint16(scanSamples), first + CFileDZT::kSamplesPerScan);
    qToLittleEndian<quint16>(16, first + CFileDZT::kBitsPerSample);
    // Without a trace step the radargram was recorded by time: no scans per metre.
    qToLittleEndian<float>(h.step > 0 ? 1000.0f / float(h.step) : 0.0f, first + CFileDZT::kScansPerMetre);
    qToLittleEndian<float>(float(quint32(h.timeRange)), first + CFileDZT::kTimeRange);
    qToLittleEndian<quint32>(CFileDZT::packDateTime(m_host.fileTimeToDateTime(h.creationTime)), first + CFileDZT::kCreated);
    qToLittleEndian<quint32>(CFileDZT::packDateTime(m_host.fileTimeToDateTime(h.endTime)), first + CFileDZT::kModified);
    qToLittleEndian<quint16>(quint16(channels), first + CFileDZT::kChannels);
    qToLittleEndian<float>(h.epsilon, first + CFileDZT::kPermittivity);
    first[CFileDZT::kDataType] = 0;
    // The cut bounds the copy to the field; a shorter name is followed by the zeros already there.
    const QByteArray antenna = fieldBytes(h.antennaName).left(CFileDZT::kAntennaNameSize);
    std::memcpy(first + CFileDZT::kAntennaName, antenna.constData(), size_t(antenna.size()));
    qToLittleEndian<quint16>(channels == 2 ? 0x0803 : 0x0801, first + CFileDZT::kChannelWord);
    const QByteArray name = Cp1251::encode(QFileInfo(m_doc.m_fileName).fileName()).left(CFileDZT::kFileNameSize);
    std::memcpy(first + CFileDZT::kFileName, name.constData(), size_t(name.size()));
    // The five texts run together without separators. At 40 bytes each they take at most 200, and
    // when all are empty the offset and length fields stay 0.
    const QByteArray text = fieldBytes(h.operatorName) + fieldBytes(h.objectName) + fieldBytes(h.description[0])
                            + fieldBytes(h.description[1]) + fieldBytes(h.description[2]);
    if (!text.isEmpty()) {
        qToLittleEndian<quint16>(CFileDZT::kTextBlock, first + CFileDZT::kTextOffset);
        qToLittleEndian<quint16>(quint16(text.size()), first + CFileDZT::kTextLength);
        std::memcpy(first + CFileDZT::kTextBlock, text.constData(), size_t(text.size()));
    }
    // This header describes the scan written second, which carries document channel 0; hence the
    // depth from m_tall[0]. It must stay in step with the channel swap in the write loop.
    if (channels == 2) {
        uchar *second = first + CFileDZT::kHeaderSize;
        qToLittleEndian<quint16>(quint16(scanSamples), second + CFileDZT::kSamplesPerScan);
        qToLittleEndian<quint16>(16, second + CFileDZT::kBitsPerSample);
        qToLittleEndian<float>(float(m_doc.m_tall[0]), second + CFileDZT::kTimeRange);
        const QByteArray model = Cp1251::encode(CABTypes().name(m_doc.m_antennaType)).left(CFileDZT::kAntennaNameSize);
        std::memcpy(second + CFileDZT::kAntennaName, model.constData(), size_t(model.size()));
        qToLittleEndian<quint16>(CFileDZT::headerChecksum(second), second + CFileDZT::kChecksum);
    }
    // Computed after the last field of the header is set; a field changed later would leave the
    // checksum stale.
    qToLittleEndian<quint16>(CFileDZT::headerChecksum(first), first + CFileDZT::kChecksum);

    CFileDZT dzt(&m_host);
    dzt.m_headers = headers;
    dzt.m_channelCount = channels;
    dzt.m_tracesPerChannel = m_doc.m_traceCount;
    dzt.m_samplesPerScan = scanSamples;
    if (!dzt.create(path)) {
        m_error = dzt.errorString();
        m_host.hideProgressBar();
        return false;
    }
    bool ok = true;
    for (int t = 0; t < m_doc.m_traceCount && ok; ++t) {
        for (int d = 0; d < channels && ok; ++d) {
            // With two channels the file's first scan is the one shown second.
            const int index = channels == 2 ? 1 - d : 0;
            // The count is the document's own, which can be smaller than the scan: 500 samples go
            // to a scan of 512.
            ok = dzt.writeTrace16(d, t, m_doc.traceData(index, t), m_doc.m_sampleCount);
        }
        bool cancel = false;
        m_host.setProgressValue(t, cancel);
        // Asked only after the inner loop, so with two channels a cancelled file does not stop
        // between the two scans of a trace.
        if (cancel) {
            if (!dzt.close()) {
                m_error = dzt.errorString();
                m_host.writeErrorLog(QStringLiteral("DZT scans writing error (export): %1 (%2)").arg(path, m_error));
                return false;
            }
            return true;
        }
    }
    // close() stands first so that it runs even after a failed scan; the other order would skip
    // it.
    ok = dzt.close() && ok;
    m_host.hideProgressBar();
    if (!ok) {
        m_error = dzt.errorString();
        m_host.writeErrorLog(QStringLiteral("DZT scans writing error (export): %1 (%2)").arg(path, m_error));
    }
    return ok;
}
