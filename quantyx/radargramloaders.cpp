// Loading one radargram channel into the application object: the suite's .gpr/.gpr2 files and
// SEG-Y files, then the gained display copy.
#include "quantyxapplication.h"

#include "chanselectform.h"
#include "cutshortrecording.h"
#include "filesegy.h"
#include "gprgeometry.h"
#include "gprrecords.h"
#include "hugepagememory.h"
#include "parallelfor.h"
#include "scatteredread.h"
#include "filestamp.h"
#include "unfinishedsave.h"

#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QtEndian>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>
#include <memory>
#include <new>
#include <optional>
#include <vector>

#include <sys/uio.h>

namespace {

void criticalBox(const QString &text)
{
    CApplication::instance()->showBox(QMessageBox::Critical, CApplication::errorTitle(), text);
}

// Each refusal is told twice: in the box, in the program's own words, and in the log, in the
// suite's, with the file's name, where the user and the other programs' readers look for why.
void openError(const QString &path)
{
    CApplication::instance()->writeErrorLog(QStringLiteral("File opening error: %1").arg(path));
    criticalBox(QStringLiteral("Ошибка открытия файла"));
}

void emptyFileWarning(const QString &path)
{
    CApplication::instance()->writeDebugLog(QStringLiteral("File is empty: %1").arg(path));
    CApplication::instance()->showBox(QMessageBox::Warning, CApplication::warningTitle(), QStringLiteral("Файл пуст"));
}

// What a save cut short left beside the radargram is settled before the file is read: it then
// holds its old content or the new one whole. False, told, when the file must not be read. The
// texts are the suite's own, in English, under English titles.
bool settleUnfinishedSave(CApplication &app, const QString &path)
{
    const UnfinishedSave::Teller teller{
        [&app](const QString &line) { app.writeDebugLog(line); },
        [&app](const QString &line) { app.writeErrorLog(line); },
        [&app](bool warning, const QString &text) {
            app.showBox(warning ? QMessageBox::Warning : QMessageBox::Critical,
                        warning ? CApplication::sharedWarningTitle() : CApplication::sharedErrorTitle(), text);
        }};
    return UnfinishedSave::present(UnfinishedSave::settleAndSweep(path, UnfinishedSave::kReaderWaitMs, teller.debugLog), teller);
}

void memoryError()
{
    // This one box of the program's own has always been titled in English.
    CApplication::instance()->showBox(QMessageBox::Critical, CApplication::sharedErrorTitle(),
                                      QStringLiteral("Недостаточно памяти для загрузки и обработки файла"));
}

void damagedFileError()
{
    criticalBox(QStringLiteral("Файл повреждён: трассы не умещаются в файле"));
}

struct WaitCursor
{
    WaitCursor() { QGuiApplication::setOverrideCursor(Qt::WaitCursor); }
    ~WaitCursor() { QGuiApplication::restoreOverrideCursor(); }
};

qint64 nextTickDistance(qint64 distance)
{
    return distance < 1000 ? distance + 100 : distance + 500;
}

// While reading: the first record beyond the tick distance from record 100 on fixes the traces
// per tick; before it the distance grows instead.
void tickWhileReading(qint64 &tickDistance, int &tracesPerTick, qint64 position, int record)
{
    while (tracesPerTick < 0 && position > tickDistance) {
        if (record >= 100)
            tracesPerTick = record;
        else
            tickDistance = nextTickDistance(tickDistance);
    }
}

// From a known step: the smallest tick distance from 1000 on (in steps of 500) that holds at
// least 100 traces. Worked out at once, since a hostile step would take billions of steps.
void tickFromStep(qint64 step, qint64 &tickDistance, int &tracesPerTick)
{
    qint64 distance = 1000;
    if (distance / step < 100) {
        const qint64 needed = 100 * step - distance;
        distance += (needed + 499) / 500 * 500;
    }
    tickDistance = distance;
    tracesPerTick = int(qMin<qint64>(distance / step, std::numeric_limits<int>::max()));
}

int clampToInt(qint64 v)
{
    return int(qBound(qint64(std::numeric_limits<int>::min()), v, qint64(std::numeric_limits<int>::max())));
}

bool usableSegyCode(int code)
{
    return code == 1 || code == 2 || code == 3 || code == 5;
}

// Traces copied or gained per chunk on the worker threads: a few hundred kilobytes.
constexpr std::int64_t kTracesPerChunk = 64;

// Room for `count` elements without writing any: every element is written where its value is
// made (a trace as it is read, the display copy by the gain step, a section by the computation)
// before anything reads it, so zero-filling the room first would only add a pass over fresh
// memory, the slowest pass there is. The room is marked for huge pages, which fault in 2 MB at
// a time (the sample arrays' own allocator does that already).
template <typename Vector>
void reserveUnwritten(Vector &v, size_t count)
{
    v.reserve(count);
    HugePageMemory::advise(v.data(), v.capacity() * sizeof(typename Vector::value_type));
}

// A one-channel file: every record is a trace, so each record's samples are read straight into
// their trace and its header into a list beside them, one scattered read per few hundred
// records, on all cores; the distances are then taken in record order. False when the file
// could not be read whole.
bool readEveryRecord(int fd, qint64 start, int records, int headerBytes, qint64 recordBytes, size_t samples,
                     float *out, qint64 &tick, int &perTick)
{
    UnwrittenVector<char> headers(size_t(records) * size_t(headerBytes));
    constexpr int kPerRead = ScatteredRead::kMaxPieces / 2;
    const std::int64_t reads = (std::int64_t(records) + kPerRead - 1) / kPerRead;
    std::atomic<bool> failed{false};
    vxdsp::ParallelFor::run(reads, 1, [&](std::int64_t begin, std::int64_t end) {
        std::vector<iovec> pieces(2 * size_t(kPerRead));
        for (std::int64_t b = begin; b < end; ++b) {
            const int first = int(b * kPerRead);
            const int n = qMin(kPerRead, records - first);
            for (int i = 0; i < n; ++i) {
                pieces[size_t(2 * i)] = {headers.data() + size_t(first + i) * size_t(headerBytes), size_t(headerBytes)};
                pieces[size_t(2 * i + 1)] = {out + size_t(first + i) * samples, samples * sizeof(float)};
            }
            if (!ScatteredRead::fill(fd, pieces.data(), 2 * n, start + first * recordBytes))
                failed.store(true);
        }
    });
    if (failed.load())
        return false;
#if Q_BYTE_ORDER != Q_LITTLE_ENDIAN
    for (size_t i = 0; i < size_t(records) * samples; ++i)
        out[i] = qFromLittleEndian<float>(out + i);
#endif
    for (int k = 0; k < records; ++k)
        tickWhileReading(tick, perTick, qFromLittleEndian<qint32>(headers.data() + size_t(k) * size_t(headerBytes) + 8), k);
    return true;
}

template <typename Vector>
quint64 bytesHeld(const Vector &v)
{
    return quint64(v.size()) * sizeof(typename Vector::value_type);
}

} // namespace

void CApplication::freeArrays()
{
    decltype(rawSamples)().swap(rawSamples);
    decltype(displayTraces)().swap(displayTraces);
    for (std::vector<double> &s : sections)
        std::vector<double>().swap(s);
    traceCount = 0;
}

bool CApplication::prepareArrays(int samplesPerTrace, qint64 traces, const QString &path)
{
    const quint64 count = quint64(samplesPerTrace) * quint64(traces);
    // A load of the same size keeps the arrays, and with them the memory already faulted in; the
    // bytes they hold count as free, as they would once let go.
    quint64 reused = 0;
    if (count > 0 && rawSamples.capacity() == count) {
        reused = bytesHeld(rawSamples) + bytesHeld(displayTraces);
        for (const std::vector<double> &s : sections)
            reused += bytesHeld(s);
        rawSamples.clear();
        displayTraces.clear();
        for (std::vector<double> &s : sections)
            s.clear();
        traceCount = 0;
    } else {
        freeArrays();
    }
    const quint64 free = freeMemory() + reused;
    if (free / kBytesPerSample < count) {
        freeArrays();
        writeDebugLog(QStringLiteral("No enought memory to load file: %1").arg(path));
        memoryError();
        return false;
    }
    try {
        reserveUnwritten(rawSamples, count);
        reserveUnwritten(displayTraces, count);
        for (std::vector<double> &s : sections)
            reserveUnwritten(s, count);
    } catch (const std::bad_alloc &) {
        freeArrays();
        writeDebugLog(QStringLiteral("Memory allocation error: %1").arg(path));
        memoryError();
        return false;
    } catch (const std::length_error &) {
        freeArrays();
        writeDebugLog(QStringLiteral("Memory allocation error: %1").arg(path));
        memoryError();
        return false;
    }
    return true;
}

bool CApplication::loadRadargram(const QString &path)
{
    if (QFileInfo(path).suffix().toLower() == QLatin1String("sgy"))
        return loadSegy(path);

    resultsReady = false;
    // Which channel the user chose is asked once, whatever reads follow.
    int channel = 0;
    for (int attempt = 1;; ++attempt) {
        if (!settleUnfinishedSave(*this, path))
            return false;
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly)) {
            openError(path);
            return false;
        }
        const FileStamp opened = FileStamp::ofDescriptor(file.handle());
        fileName = path;
        writeDebugLog(QStringLiteral("Load file: %1").arg(path));

        // A file without its whole header (a recording killed before its first write) holds
        // nothing, whatever the zeros read in its place would say.
        if (file.size() < GprFileHeader::kSize) {
            emptyFileWarning(path);
            return false;
        }
        // The header; a read that an error cuts short gives zeros, which the checks refuse.
        QByteArray headBytes = file.read(GprFileHeader::kSize);
        headBytes.resize(GprFileHeader::kSize, '\0');
        // Nor does one whose header never reached the disk: after a power loss, on a file system
        // that does not keep data before sizes (ext4 data=writeback, ext2, FAT), it reads as
        // zeros.
        if (headBytes.count('\0') == headBytes.size()) {
            emptyFileWarning(path);
            return false;
        }
        GprFileHeader header = GprFileHeader::fromBytes(headBytes.constData());
        const quint32 magic = header.magic;
        const qint32 version = header.version;
        const qint32 flags = header.flags;
        const qint32 samplesPerTrace = header.samples;
        const qint32 tall = header.timeRange;
        const qint32 step = header.step;
        const bool twoChannelFile = flags & GprLayout::kFlagTwoChannels;
        // The header's count sizes the memory check and the arrays: it must agree with the file.
        GprGeometry geometry = GprGeometry::of(header, file.size());
        // A recording cut short counts its traces from its whole records, as every reader does;
        // one killed before its first whole record holds nothing, whatever else its header
        // holds yet (a time range of 0, say): it is empty.
        std::optional<CutShortRecording> cut;
        if (magic == GprLayout::kMagic && header.traceCount == 0) {
            cut = CutShortRecording::of(header, geometry, file, path);
            if (cut->unfinished) {
                for (const QString &line : cut->debugLines(path))
                    writeDebugLog(line);
            }
            if (!cut->restorable()) {
                emptyFileWarning(path);
                return false;
            }
        }

        if (twoChannelFile && channel == 0) {
            ChanSelectForm form;
            if (form.exec() != QDialog::Accepted)
                return false;
            channel = form.selectedChannel();
        }

        if (tall == 0) {
            writeErrorLog(QStringLiteral("Time range is 0, the file cannot be processed: %1").arg(path));
            criticalBox(QStringLiteral("Значение развертки равно 0, файл не может быть обработан"));
            return false;
        }
        const double newDX = double(quint32(step)) / 1000.0;
        // In floating point: the sample count is not checked yet and may be any 32-bit value.
        const double newDY = double(tall) / (double(samplesPerTrace) - 1.0);
        writeDebugLog(QStringLiteral("Samples=%4 Tall=%1, Dx=%2").arg(tall).arg(step).arg(samplesPerTrace));
        writeDebugLog(QStringLiteral("dX=%1 dY=%2").arg(QString::number(newDX, 'g'), QString::number(newDY, 'g')));

        if (magic != GprLayout::kMagic) {
            writeErrorLog(QStringLiteral("File is not a GPR file: %1").arg(path));
            criticalBox(QStringLiteral("Файл не является GPR файлом"));
            return false;
        }
        if (cut) {
            header = cut->restoredHeader(header);
            geometry = GprGeometry::of(header, file.size());
            writeErrorLog(cut->restoredLine(path));
            showBox(QMessageBox::Warning, sharedWarningTitle(), CutShortRecording::userText());
        }
        const qint32 records = header.traceCount;
        const int headerWords = GprLayout::traceHeaderSize(version) / 4;
        const qint64 recordBytes = geometry.recordSize;
        if (!geometry.fits()) {
            writeDebugLog(QStringLiteral("Traces do not fit the file: %1").arg(path));
            damagedFileError();
            return false;
        }

        WaitCursor wait;
        if (!prepareArrays(samplesPerTrace, records, path))
            return false;

        qint64 tick = 1000;
        int perTick = -1;
        const size_t S = size_t(samplesPerTrace);
        const int perBlock = int(qBound(qint64(1), (qint64(8) << 20) / recordBytes, qint64(records)));
        const size_t blockBytes = size_t(perBlock * recordBytes);
        std::unique_ptr<char[], HugePageMemory::Free> block(static_cast<char *>(HugePageMemory::allocate(blockBytes)),
                                                            HugePageMemory::Free{blockBytes});
        int used = 0;
        // Records of the block whose samples are taken, in file order.
        std::vector<const uchar *> taken;
        taken.reserve(size_t(perBlock));
        bool complete = block && file.seek(GprLayout::dataOffset(samplesPerTrace));
        if (complete && !twoChannelFile) {
            rawSamples.resize(size_t(records) * S);
            complete = readEveryRecord(file.handle(), GprLayout::dataOffset(samplesPerTrace), records, 4 * headerWords,
                                       recordBytes, S, rawSamples.data(), tick, perTick);
            used = records;
        }
        for (int k = 0; complete && twoChannelFile && k < records;) {
            const int want = qMin(perBlock, records - k);
            if (file.read(block.get(), want * recordBytes) != want * recordBytes) {
                complete = false;
                break;
            }
            taken.clear();
            for (int i = 0; i < want; ++i, ++k) {
                const uchar *rec = reinterpret_cast<const uchar *>(block.get()) + i * recordBytes;
                const qint32 distance = qFromLittleEndian<qint32>(rec + 8);
                const qint32 code = qFromLittleEndian<qint32>(rec + 24);
                bool take = true;
                if (twoChannelFile)
                    take = channel == 1 ? (code == 1 || code == 11) : (code == 2 || code == 22);
                tickWhileReading(tick, perTick, distance, k);
                if (take)
                    taken.push_back(rec + 4 * headerWords);
            }
            // The samples go to their traces on all cores: the first write of fresh memory is the
            // dearest part of a load, and it scales with the threads that do it.
            const size_t first = size_t(used);
            used += int(taken.size());
            rawSamples.resize(size_t(used) * S);
            vxdsp::ParallelFor::run(std::int64_t(taken.size()), kTracesPerChunk, [&](std::int64_t begin, std::int64_t end) {
                for (std::int64_t j = begin; j < end; ++j) {
                    const uchar *src = taken[size_t(j)];
                    float *dst = rawSamples.data() + (first + size_t(j)) * S;
                    for (size_t s = 0; s < S; ++s)
                        dst[s] = qFromLittleEndian<float>(src + 4 * s);
                }
            });
        }
        if (!complete) {
            freeArrays();
            writeErrorLog(QStringLiteral("File reading error: %1").arg(path));
            damagedFileError();
            return false;
        }

        samples = samplesPerTrace;
        timeRange = tall;
        traceStep = step;
        dX = newDX;
        dY = newDY;
        twoChannels = twoChannelFile;
        traceCount = twoChannelFile ? used : records;
        if (step != 0)
            tickFromStep(qint64(quint32(step)), tick, perTick);
        tickDistance = clampToInt(tick);
        tracesPerTick = perTick;
        // A save that another program began while the file was read (or the channel was being
        // chosen) changed it under the reader: it is settled and read again, whole.
        if (UnfinishedSave::untouchedSince(path, opened))
            return true;
        freeArrays();
        if (attempt >= UnfinishedSave::kReadAttempts) {
            writeErrorLog(UnfinishedSave::keptChangingLine(path));
            showBox(QMessageBox::Critical, sharedErrorTitle(), UnfinishedSave::keptChangingText(path));
            return false;
        }
        writeDebugLog(UnfinishedSave::readAgainLine(path));
    }
}

bool CApplication::loadSegy(const QString &path)
{
    resultsReady = false;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Unbuffered)) {
        openError(path);
        return false;
    }
    fileName = path;
    writeDebugLog(QStringLiteral("Load SGY file: %1").arg(path));

    // The byte order is the one in which the format code makes sense, as the suite's reader
    // decides it; the code is reported as the file gives it in that order.
    unsigned char code[2] = {};
    const bool haveCode = file.seek(CFileSEGY::kBinFormatCode) && file.read(reinterpret_cast<char *>(code), 2) == 2;
    int format = haveCode ? qFromLittleEndian<qint16>(code) : 0;
    bool bigEndian = false;
    if (!usableSegyCode(format) && haveCode && usableSegyCode(qFromBigEndian<qint16>(code))) {
        format = qFromBigEndian<qint16>(code);
        bigEndian = true;
    }
    writeDebugLog(QStringLiteral("Data type==%1").arg(format));
    if (!usableSegyCode(format)) {
        writeErrorLog(QStringLiteral("Unsupported data format %1 of SGY file: %2").arg(format).arg(path));
        criticalBox(QStringLiteral("Неподдерживаемый формат данных"));
        return false;
    }

    CFileSEGY segy;
    const bool read = segy.read(file);
    const int traces = segy.m_traceCount;
    const int samplesPerTrace = segy.m_samplesPerTrace;
    // Trace headers start after any extended textual headers, where the reader found them.
    const qint64 firstTrace = segy.dataOffset();
    // Standard files may leave the trace headers' interval 0 and give it in the binary header.
    const int sampleInterval = segy.sampleInterval();
    const int tall = int(qint64(samplesPerTrace) * sampleInterval / 1000);
    writeDebugLog(QStringLiteral("Traces=%1 Samples=%2 Tall=%3").arg(traces).arg(samplesPerTrace).arg(tall));
    if (traces <= 0 || samplesPerTrace <= 0) {
        emptyFileWarning(path);
        return false;
    }
    if (!read) {
        openError(path);
        return false;
    }
    // Without an interval there is no time axis, and every attribute would come out empty.
    if (sampleInterval == 0) {
        writeErrorLog(QStringLiteral("No sample interval in the trace or binary header of SGY file: %1").arg(path));
        criticalBox(QStringLiteral("Интервал дискретизации не задан, файл не может быть обработан"));
        return false;
    }

    WaitCursor wait;
    if (!prepareArrays(samplesPerTrace, traces, path))
        return false;

    // The low half of each trace's group X word, in the file's byte order, its scalar applied.
    const qint64 stride = CFileSEGY::kTraceHeaderSize + qint64(samplesPerTrace) * segy.m_bytesPerSample;
    qint64 tick = 1000;
    int perTick = -1;
    int step = 0;
    quint16 first = 0;
    for (int t = 0; t < traces; ++t) {
        unsigned char groupX[4] = {};
        if (!file.seek(firstTrace + t * stride + CFileSEGY::kTrGroupX)
            || file.read(reinterpret_cast<char *>(groupX), 4) != 4) {
            freeArrays();
            openError(path);
            return false;
        }
        const qint32 coordinate = bigEndian ? qFromBigEndian<qint32>(groupX) : qFromLittleEndian<qint32>(groupX);
        const quint16 position =
            quint16(qint64(std::trunc(CFileSEGY::scaledCoordinate(coordinate, segy.coordinateScalar()))));
        if (t == 0)
            first = position;
        if (t == 1) {
            writeDebugLog(QStringLiteral("Trace 1, x0=%1, x1=%2").arg(first).arg(position));
            step = int(position) - int(first);
        }
        tickWhileReading(tick, perTick, position, t);
        rawSamples.resize(size_t(t + 1) * size_t(samplesPerTrace));
        // The reader may give fewer samples than the trace holds (or none): the rest reads zero.
        float *dst = rawSamples.data() + size_t(t) * size_t(samplesPerTrace);
        std::fill_n(dst, size_t(samplesPerTrace), 0.0f);
        segy.traceSamples(t, dst);
    }

    samples = samplesPerTrace;
    timeRange = tall;
    traceStep = step;
    dX = step / 1000.0;
    dY = sampleInterval / 1000.0;
    twoChannels = false;
    traceCount = traces;
    if (step > 0)
        tickFromStep(step, tick, perTick);
    tickDistance = clampToInt(tick);
    tracesPerTick = perTick;
    writeDebugLog(QStringLiteral("Tall=%1, Dx=%2").arg(timeRange).arg(traceStep));
    writeDebugLog(QStringLiteral("dX=%1 dY=%2").arg(QString::number(dX, 'g'), QString::number(dY, 'g')));
    return true;
}

bool CApplication::applyGain()
{
    if (rawSamples.empty() || samples <= 0)
        return false;
    // Every sample of the display copy is written below, gained or copied.
    displayTraces.resize(rawSamples.size());
    displayMax = -1e8f;
    displayMin = 1e8f;

    const size_t S = size_t(samples);
    std::vector<double> gain(S, 1.0);
    int position = -1;
    for (int t = 0; t < traceCount && position == -1; ++t) {
        const float *trace = rawSamples.data() + size_t(t) * S;
        for (size_t s = 0; s < S; ++s) {
            if (trace[s] > 2000.0f && position == -1)
                position = int(s);
            gain[s] = position <= 0 ? 1.0 : std::exp(0.2 * gainFactor * (double(s) - position) / 511.0);
        }
    }
    signalStart = position;
    writeDebugLog(QStringLiteral("SPP pos = %1").arg(position));

    // Traces are gained on all cores, each chunk keeping its own extremes; the chunks' extremes
    // are then taken in trace order with the same strict comparisons, so the result is the one
    // a single pass over the samples gives (the first of equal values, -0 and +0 included).
    const size_t count = std::min(size_t(qMax(0, traceCount)) * S, rawSamples.size());
    struct Extremes
    {
        float max = -1e8f;
        float min = 1e8f;
    };
    const std::int64_t chunks = (std::int64_t(traceCount) + kTracesPerChunk - 1) / kTracesPerChunk;
    std::vector<Extremes> extremes(static_cast<size_t>(chunks));
    vxdsp::ParallelFor::run(chunks, 1, [&](std::int64_t begin, std::int64_t end) {
        for (std::int64_t c = begin; c < end; ++c) {
            Extremes e;
            const size_t from = size_t(c * kTracesPerChunk) * S;
            const size_t to = std::min(count, size_t((c + 1) * kTracesPerChunk) * S);
            for (size_t i = from; i < to; i += S) {
                const float *in = rawSamples.data() + i;
                float *out = displayTraces.data() + i;
                for (size_t s = 0; s < S; ++s) {
                    const float v = float(in[s] * gain[s]);
                    out[s] = v;
                    if (v > e.max)
                        e.max = v;
                    if (v < e.min)
                        e.min = v;
                }
            }
            extremes[size_t(c)] = e;
        }
    });
    for (const Extremes &e : extremes) {
        if (e.max > displayMax)
            displayMax = e.max;
        if (e.min < displayMin)
            displayMin = e.min;
    }
    // Samples beyond the traces (none after a load) are copied as they are.
    std::copy(rawSamples.begin() + qsizetype(count), rawSamples.end(), displayTraces.begin() + qsizetype(count));
    return true;
}
