#include "radargramloader.h"

#include "application.h"
#include "cp1251.h"
#include "cutshortrecording.h"
#include "gprgeometry.h"
#include "gprrecords.h"
#include "gprxarchive.h"
#include "unfinishedsave.h"
#include "parallelfor.h"
#include "scatteredread.h"
#include "undoring.h"
#include "wholeio.h"

#include <QDir>
#include <QFileInfo>
#include <QMessageBox>

#include <QtEndian>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <limits>
#include <new>
#include <vector>

#include <cerrno>
#include <climits>
#include <sys/uio.h>
#include <unistd.h>

namespace {

// Records read per block: about 8 MB, at least one record.
constexpr qint64 kBlockBytes = 8 * 1024 * 1024;
// Progress is reported every this many records (and for the last one).
constexpr int kProgressEvery = 256;

// Records per scattered read: two pieces each, within the system's limit of pieces per call.
constexpr qint64 kRecordsPerRead = IOV_MAX / 2;
// Blocks read at once per thread: enough to even out the threads, few enough that progress
// moves often.
constexpr qint64 kBlocksPerThread = 4;

void (*g_headerReadHook)() = nullptr;

} // namespace

void RadargramLoader::setHeaderReadHook(void (*hook)())
{
    g_headerReadHook = hook;
}

RadargramLoader::RadargramLoader(CApplication &app)
    : m_app(app)
{
}

bool RadargramLoader::fail()
{
    if (m_app.m_file)
        m_app.m_file->close();
    m_app.m_file.reset();
    return false;
}

bool RadargramLoader::failWith(const QString &logLine, bool logLineIsDebug, const QString &title, const QString &text)
{
    if (!logLine.isEmpty()) {
        if (logLineIsDebug)
            m_app.writeDebugLog(logLine);
        else
            m_app.writeErrorLog(logLine);
    }
    m_app.showMessage(QMessageBox::Critical, title, text);
    return fail();
}

bool RadargramLoader::failWithFile(const QString &logLine, const QString &text, const QString &path, const QString &reason)
{
    m_app.writeErrorLog(logLine);
    m_app.showFileError(text, path, reason);
    return fail();
}

bool RadargramLoader::readExact(char *data, qint64 size)
{
    qint64 done = 0;
    while (done < size) {
        const qint64 n = m_app.m_file->read(data + done, size - done);
        if (n <= 0)
            return false;
        done += n;
    }
    return true;
}

bool RadargramLoader::settleUnfinishedSave(const QString &path)
{
    CApplication &a = m_app;
    const UnfinishedSave::Teller teller{
        [&a](const QString &line) { a.writeDebugLog(line); },
        [&a](const QString &line) { a.writeErrorLog(line); },
        [&a](bool warning, const QString &text) {
            a.showMessage(warning ? QMessageBox::Warning : QMessageBox::Critical,
                          warning ? CApplication::tr("Warning") : CApplication::tr("Error"), text);
        }};
    return UnfinishedSave::present(UnfinishedSave::settleAndSweep(path, UnfinishedSave::kReaderWaitMs, teller.debugLog), teller) || fail();
}

bool RadargramLoader::load(const QString &requestedPath)
{
    RadargramDocument &document = m_app;
    RadargramDocument previous(std::move(document));
    document = RadargramDocument();
    // A save that another program began while the file was being read changed it under the
    // reader: it is read again, whole, once that save is over.
    for (int attempt = 1;; ++attempt) {
        if (!read(requestedPath)) {
            document = std::move(previous);
            return false;
        }
        if (m_app.m_fromGprx || UnfinishedSave::untouchedSince(m_readPath, m_app.m_fileStamp))
            break;
        if (attempt >= UnfinishedSave::kReadAttempts) {
            m_app.writeErrorLog(UnfinishedSave::keptChangingLine(m_readPath));
            m_app.showMessage(QMessageBox::Critical, CApplication::tr("Error"), UnfinishedSave::keptChangingText(m_readPath));
            fail();
            document = std::move(previous);
            return false;
        }
        m_app.writeDebugLog(UnfinishedSave::readAgainLine(m_readPath));
        document = RadargramDocument();
    }
    // The previous radargram's memory goes before the undo ring measures what is free, and with
    // it what was left to be made of its gained copy.
    m_app.m_gainedCopy.clear();
    previous = RadargramDocument();
    commit(m_readPath);
    return true;
}

bool RadargramLoader::read(const QString &requestedPath)
{
    CApplication &a = m_app;
    QString path = requestedPath;

    // 1. Archives are unpacked into their work folder and the radargram found there is read.
    const QString suffix = QFileInfo(path).suffix();
    if (suffix == QLatin1String("gprx")) {
        // The archive too: a packing cut short, or one running in another program.
        if (!settleUnfinishedSave(path))
            return false;
        a.m_gprxFileName = path;
        a.m_gprxStamp = FileStamp::of(path);
        path = a.gprxArchive().extract(path);
        if (path.isEmpty()) {
            a.writeErrorLog(QStringLiteral("GPRX file extraction error: %1").arg(a.m_gprxFileName));
            a.showFileError(CApplication::tr("File opening error"), a.m_gprxFileName, a.gprxArchive().errorString());
            return false;
        }
        a.m_fromGprx = true;
        a.m_gprxFolder = QFileInfo(path).absolutePath();
    } else {
        a.m_fromGprx = false;
        a.m_gprxStamp = FileStamp();
    }

    // 2. Reset before opening.
    m_readPath = path;
    a.m_fileName.clear();
    if (a.m_file)
        a.m_file->close();
    a.m_file.reset();
    a.m_layersFromFile = false;
    a.m_labelsChanged = false;
    a.m_labelsPos = -1;

    // A save that a crash cut short is settled before a byte is read: the file then holds its
    // old content or the new one whole, and the user is told which.
    if (!settleUnfinishedSave(path))
        return false;

    // 3. Open.
    a.m_file = std::make_unique<QFile>(path);
    if (!a.m_file->open(QIODevice::ReadOnly))
        return failWithFile(QStringLiteral("File opening error: %1 (%2)").arg(path, a.m_file->errorString()),
                            CApplication::tr("File opening error"), path, a.m_file->errorString());

    // 4.
    a.m_fileName = path;
    a.m_fileStamp = FileStamp::ofDescriptor(a.m_file->handle());
    a.writeDebugLog(QStringLiteral("Load file: %1").arg(path));
    a.m_photoIds.clear();
    a.m_photoTraces.clear();
    a.m_photoOffsets.clear();
    a.m_photoSizes.clear();
    a.m_soundLabelFiles.clear();
    a.m_gpsPoints.clear();
    a.m_antennaType = 0;

    // 5. Header. A file shorter than the header reads as zeros (and then has no magic).
    const qint64 fileSize = a.m_file->size();
    QByteArray headerBytes = a.m_file->read(GprFileHeader::kSize);
    headerBytes.resize(GprFileHeader::kSize, '\0');
    const GprFileHeader h = GprFileHeader::fromBytes(headerBytes.constData());
    if (g_headerReadHook)
        g_headerReadHook();
    a.m_formatVersion = h.version;
    a.m_channelCount = h.twoChannels() ? 2 : 1;
    a.m_epsilon = h.epsilon;
    a.m_hasTiData = h.hasTiValues();
    a.m_startLatitude = h.startLatitude;
    a.m_startLongitude = h.startLongitude;
    a.m_tall[0] = h.timeRange;
    a.m_tall[1] = 0;
    a.m_step = h.step;
    const int newTraceCount = int(quint32(h.traceCount) / quint32(a.m_channelCount));
    const int samples = h.samples;
    // The course is kept in hundredths of a degree; a save must give back the stored value.
    a.m_startAngle = h.startCourse / 100.0;
    a.writeDebugLog(QStringLiteral("Traces=%4 Samples=%3 Tall=%1, Dx=%2, channels=%5")
                        .arg(h.timeRange).arg(h.step).arg(samples).arg(newTraceCount).arg(a.m_channelCount));
    a.writeDebugLog(QStringLiteral("Start Lat=%1 Start Long=%2 Start angle=%3")
                        .arg(h.startLatitude, 0, 'e', 8).arg(h.startLongitude, 0, 'e', 8).arg(a.m_startAngle));
    a.writeDebugLog(QStringLiteral("Text labels count: %1").arg(h.labelCount));
    a.m_byDistance = h.recordingMode == GprLayout::kModeByDistance;
    a.m_header = h;

    // 6. Magic.
    if (!h.hasMagic())
        return failWithFile(QStringLiteral("File is not a GPR file: %1").arg(path), CApplication::tr("File is not a GPR file"),
                            path,
                            fileSize == 0 ? CApplication::tr("The file is empty (0 bytes).")
                                          : CApplication::tr("It does not begin with the header of a radargram."));

    // Counts from the file are checked before anything is sized from them.
    auto brokenHeader = [&](const QString &why) {
        return failWith(QStringLiteral("File structure does not match its header: %1 (%2)").arg(path, why), false,
                        CApplication::tr("Error"),
                        CApplication::tr("The file is damaged: its size does not match its header"));
    };
    const GprGeometry geometry = GprGeometry::of(h, fileSize);
    if (geometry.fault == GprGeometry::Fault::NoSamples)
        return brokenHeader(QStringLiteral("samples per trace %1").arg(samples));
    if (geometry.fault == GprGeometry::Fault::NegativeRecords)
        return brokenHeader(QStringLiteral("trace records %1").arg(h.traceCount));
    const qint64 dataStart = geometry.dataStart;
    const qint64 recordSize = geometry.recordSize;

    // 7. Empty and unfinished files.
    a.m_restored = false;
    m_cutLabels.reset();
    a.m_restoredWhole = false;
    qint64 records = 0;
    int traceCount = newTraceCount;
    int labelCount = h.labelCount;
    if (traceCount == 0 && h.traceCount == 0) {
        const CutShortRecording cut = CutShortRecording::of(h, geometry, *a.m_file, path);
        if (!cut.unfinished) {
            a.writeDebugLog(QStringLiteral("File is empty: %1").arg(path));
            a.showMessage(QMessageBox::Warning, CApplication::tr("Warning"), CApplication::tr("File is empty"));
            return fail();
        }
        for (const QString &line : cut.debugLines(path))
            a.writeDebugLog(line);
        if (!cut.restorable()) {
            a.writeDebugLog(QStringLiteral("File is empty: %1").arg(path));
            a.showMessage(QMessageBox::Warning, CApplication::tr("Warning"), CApplication::tr("File is empty"));
            return fail();
        }
        // Every whole record is read, so every trace of every channel is filled.
        traceCount = int(cut.tracesPerChannel);
        records = cut.records;
        a.m_restored = true;
        if (cut.tailKept) {
            // The stop had written the photos and the labels whole: they are read where they
            // lie, as a finished file's.
            a.m_header = cut.restoredHeader(h);
            labelCount = a.m_header.labelCount;
            a.m_restoredWhole = true;
        } else {
            m_cutLabels = cut.labelBytes();
        }
        a.writeErrorLog(cut.restoredLine(path));
        a.showMessage(QMessageBox::Warning, CApplication::tr("Warning"), CutShortRecording::userText());
    } else {
        if (traceCount == 0) {
            a.writeDebugLog(QStringLiteral("File is empty: %1").arg(path));
            a.showMessage(QMessageBox::Warning, CApplication::tr("Warning"), CApplication::tr("File is empty"));
            return fail();
        }
        records = qint64(traceCount) * a.m_channelCount;
        if (records != h.traceCount)
            a.writeDebugLog(QStringLiteral("Odd number of trace records in a two-channel file, the last one is skipped: %1")
                                .arg(h.traceCount));
        // The records the header promises must be in the file.
        if (!geometry.fits())
            return brokenHeader(QStringLiteral("%1 records of %2 bytes need %3 bytes, the file has %4")
                                    .arg(h.traceCount).arg(recordSize).arg(geometry.recordsEnd()).arg(fileSize));
    }

    // 8. Memory check, in 64 bits: one channel buffer, seven of them with a tenth more.
    const qint64 bufferBytes = GprGeometry::checkedBytes(GprGeometry::checkedBytes(samples, traceCount), sizeof(float));
    const qint64 sevenBuffers = GprGeometry::checkedBytes(bufferBytes, 7);
    const double neededReal = double(sevenBuffers) * 1.1;
    const bool sizeFits = sevenBuffers < std::numeric_limits<qint64>::max() && neededReal < 1.8e19;
    const quint64 needed = sizeFits ? quint64(neededReal) : std::numeric_limits<quint64>::max();
    a.writeDebugLog(QStringLiteral("Memory needed: %1 (buffer size=%2)").arg(needed).arg(bufferBytes));
    if (!sizeFits || a.freeMemory() < needed)
        return failWith(QStringLiteral("No enought memory to load file: %1").arg(path), true, CApplication::tr("Error"),
                        CApplication::tr("No enought memory to load file"));

    // 9. and 10. Both channels' buffers are sized (the previous radargram waits aside).
    a.m_channelShift[0] = a.m_channelShift[1] = -1;
    if (!a.allocateSampleBuffers(traceCount, samples)) {
        a.releaseSampleBuffers();
        a.m_traceCount = 0;
        return failWith(QStringLiteral("Memory allocation error: %1").arg(path), true, CApplication::tr("Error"),
                        CApplication::tr("No enought memory to load file"));
    }

    // 11. The undo ring is sized at the commit.
    // 12. Other arrays.
    a.m_samplesChanged = false;
    a.m_tiValues.clear();
    a.m_traceHeaders.clear();
    a.m_savedTraceHeaders.clear();
    a.m_loadedRecordWords.clear();
    a.m_loadedPhotoBlock.clear();
    a.m_photoBlockKept = false;
    try {
        if (a.m_hasTiData)
            a.m_tiValues.assign(size_t(traceCount), TiTraceValues());
        a.m_traceHeaders.reserve(size_t(traceCount));
        a.m_loadedRecordWords.resize(size_t(records) * size_t(RadargramDocument::keptWordBytes(h.version)));
        a.m_loadedHead.resize(qsizetype(dataStart));
    } catch (const std::bad_alloc &) {
        a.releaseSampleBuffers();
        a.m_traceCount = 0;
        return failWith(QStringLiteral("Memory allocation error: %1").arg(path), true, CApplication::tr("Error"),
                        CApplication::tr("No enought memory to load file"));
    }
    if (a.m_restored)
        a.m_header.traceCount = a.m_channelCount * traceCount;

    // 13. and 14. The traces, after the bytes before them.
    int headError = 0;
    if (!WholeIo::readAt(a.m_file->handle(), a.m_loadedHead.data(), dataStart, 0, &headError) || !a.m_file->seek(dataStart))
        return failWith(QStringLiteral("File reading error: %1").arg(path), false, CApplication::tr("Error"),
                        CApplication::tr("File reading error"));
    a.m_tracesPerInterval = -1.0;
    a.m_scaleInterval = 1000;
    m_labels.clear();
    m_duplicates.clear();
    m_firstMetTraces.clear();
    m_labelIndex.clear();
    m_lastDistance = 0;
    const bool waitCursorOnly = (quint64(samples) * quint64(records)) / 512 < 50000;
    emit a.showProgressBar(0, int(records), true, CApplication::tr("Radarogramm loading"), waitCursorOnly);
    // The layer files are tens of megabytes on a long survey: they are read beside the traces.
    a.readLayerFilesAhead(path);
    if (!readTraces(records))
        return false;
    // A surplus record of a two-channel file was not read; the photo block and the labels
    // start after it.
    if (!a.m_restored && qint64(h.traceCount) > records
        && !a.m_file->seek(dataStart + qint64(h.traceCount) * recordSize)) {
        emit a.hideProgressBar();
        return failWith(QStringLiteral("File reading error: %1").arg(path), false, CApplication::tr("Error"),
                        CApplication::tr("File reading error"));
    }

    // 15. The first trace lies at distance 0: the last distance spans one trace fewer than
    // there are.
    if (traceCount > 0 && m_lastDistance > 0 && a.m_byDistance)
        a.m_step = m_lastDistance / qMax(1, traceCount - 1);

    // 16. Photo block and text labels (Part of the label reading).
    a.m_photoStorageSize = 0;
    a.m_photoCount = 0;
    a.m_photoBlockPos = a.m_file->pos();
    a.writeDebugLog(QStringLiteral("SS read pos: %1").arg(a.m_photoBlockPos));
    if (m_cutLabels) {
        // What the recording wrote beside its header when it began; its photos never reached
        // the file.
        readTextLabels(*m_cutLabels);
    } else {
        if (h.isVersion2() && !readPhotoBlock(geometry))
            labelCount = 0;
        a.m_labelsPos = a.m_file->pos();
        a.writeDebugLog(QStringLiteral("Labels read pos: %1").arg(a.m_labelsPos));
        if (labelCount != 0 && !geometry.fitsAt(a.m_labelsPos, labelCount, GprLabelRecord::kSize)) {
            a.showMessage(QMessageBox::Warning, CApplication::tr("Warning"),
                          CApplication::tr("Incorrect number of text labels, the file structure is possible broken"));
            a.writeErrorLog(QStringLiteral("Bad number of text labels in file: %1").arg(path));
            labelCount = 0;
        }
        QByteArray labels(qsizetype(labelCount) * GprLabelRecord::kSize, Qt::Uninitialized);
        if (labelCount > 0 && !readExact(labels.data(), labels.size())) {
            a.writeErrorLog(QStringLiteral("Bad number of text labels in file: %1").arg(a.m_fileName));
            labels.clear();
        }
        readTextLabels(labels);
        if (!keepPhotoBlock())
            return failWith(QStringLiteral("File reading error: %1").arg(path), false, CApplication::tr("Error"),
                            CApplication::tr("File reading error"));
    }

    // 17. Scale of the distance axis.
    computeScale(h.step);

    // 18. The file stays open for the document's life: saves and photo images read from it.
    return true;
}

void RadargramLoader::commit(const QString &path)
{
    CApplication &a = m_app;
    const qsizetype values = qsizetype(a.m_traceCount) * a.m_sampleCount;

    // 11. Undo ring (empty afterwards), 12. layers and labels of the previous radargram go.
    allocateUndo(quint64(values) * sizeof(float), values);
    a.resetLayerCopyState();
    a.releaseLayers();
    a.resetLayerUndo();
    a.clearLoadedLabels();
    a.storeLoadedLabels(m_labels, m_duplicates);

    // 19. and 20. Labels split from duplicates changed the header's label count: it stays
    // marked, so that a save writes the count with the labels.
    a.m_headerChanged = a.m_restored || !m_duplicates.isEmpty();
    if (a.m_channelCount == 2 && a.m_tall[1] == 0) {
        a.writeDebugLog(QStringLiteral("Tall is not set for second channel"));
        a.showMessage(QMessageBox::Warning, CApplication::tr("Warning"), CApplication::tr("Tall is not set for second channel"));
    }

    // 21. Companion files; none of them fails the load.
    a.loadCompanionFiles(path);
    a.convertGPSFile(path);
    a.loadGPSFile(path);

    // 22.
    emit a.hideProgressBar();
}

bool RadargramLoader::readTraces(qint64 records)
{
    CApplication &a = m_app;
    const int samples = a.m_sampleCount;
    const int channels = a.m_channelCount;
    const qint32 version = a.m_formatVersion;
    const int headerSize = GprLayout::traceHeaderSize(version);
    const qint64 recordSize = GprLayout::recordSize(samples, version);
    const qint64 perBlock = qMax<qint64>(1, qMin<qint64>(kBlockBytes / recordSize, kRecordsPerRead));
    const qint64 start = a.m_file->pos();
    const int fd = a.m_file->handle();
    auto readError = [&] {
        emit a.hideProgressBar();
        return failWith(QStringLiteral("File reading error: %1").arg(a.m_fileName), false, CApplication::tr("Error"),
                        CApplication::tr("File reading error"));
    };
    if (fd < 0)
        return readError();

    // The samples go from the file straight into the channel buffers: one scattered read per
    // block puts each record's header into `headers` and its samples into their trace. The
    // channels of a two-channel file alternate (checked below for every record), so the first
    // record's channel word tells where every record belongs.
    // Most of a load is the kernel copying from the page cache and faulting in the new buffers,
    // which scales with the cores: the blocks of a group are read on all of them, then the
    // group's headers are taken in order on this thread, which alone reports progress.
    const qint64 blocksPerGroup = qint64(vxdsp::ParallelFor::threadCount()) * kBlocksPerThread;
    const qint64 perGroup = qMin(perBlock * blocksPerGroup, records);
    // Scratch space written whole by each group's reads before it is read.
    UnwrittenVector<char> headers;
    UnwrittenVector<iovec> pieces;
    try {
        headers.resize(size_t(perGroup) * size_t(headerSize));
        pieces.resize(size_t(perGroup) * 2);
    } catch (const std::bad_alloc &) {
        emit a.hideProgressBar();
        return failWith(QStringLiteral("Memory allocation error: %1").arg(a.m_fileName), true, CApplication::tr("Error"),
                        CApplication::tr("No enought memory to load file"));
    }
    int firstChannel = 0;
    if (channels == 2 && records > 0) {
        if (!ScatteredRead::fill(fd, headers.data(), headerSize, start))
            return readError();
        firstChannel = qMax(0, RadargramDocument::channelIndexOfWord(
                                   GprTraceHeader::fromBytes(headers.data(), version).channel, channels));
    }
    const size_t sampleBytes = size_t(samples) * sizeof(float);

    // Each sample's extremes per channel for the gain step, which needs them before the first
    // picture: each thread takes them from the block it has just read, one set per block, and
    // this thread puts the sets together.
#if Q_BYTE_ORDER == Q_LITTLE_ENDIAN
    const size_t extremeSet = size_t(channels) * 2 * size_t(samples);
    std::vector<float> blockExtremes;
    try {
        blockExtremes.resize(size_t(blocksPerGroup) * extremeSet);
        for (int c = 0; c < channels; ++c) {
            a.m_readMax[c].assign(size_t(samples), -std::numeric_limits<float>::infinity());
            a.m_readMin[c].assign(size_t(samples), std::numeric_limits<float>::infinity());
        }
    } catch (const std::bad_alloc &) {
        emit a.hideProgressBar();
        return failWith(QStringLiteral("Memory allocation error: %1").arg(a.m_fileName), true, CApplication::tr("Error"),
                        CApplication::tr("No enought memory to load file"));
    }
    auto takeExtremes = [&](qint64 first, qint64 k, qint64 n, float *set) {
        for (int c = 0; c < channels; ++c) {
            std::fill_n(set + size_t(c) * 2 * samples, samples, -std::numeric_limits<float>::infinity());
            std::fill_n(set + (size_t(c) * 2 + 1) * samples, samples, std::numeric_limits<float>::infinity());
        }
        for (qint64 i = 0; i < n; ++i) {
            const qint64 r = first + k + i;
            const int channel = channels == 2 ? (firstChannel ^ int(r & 1)) : 0;
            const float *x = static_cast<const float *>(pieces[size_t(2 * (k + i) + 1)].iov_base);
            float *mx = set + size_t(channel) * 2 * samples;
            float *mn = mx + samples;
            for (int s = 0; s < samples; ++s) {
                mx[s] = x[s] > mx[s] ? x[s] : mx[s];
                mn[s] = x[s] < mn[s] ? x[s] : mn[s];
            }
        }
    };
#endif

    const int wordBytes = RadargramDocument::keptWordBytes(version);
    int previousChannel = -1;
    for (qint64 first = 0; first < records; first += perGroup) {
        const qint64 count = qMin(perGroup, records - first);
        for (qint64 k = 0; k < count; ++k) {
            const qint64 r = first + k;
            const int channel = channels == 2 ? (firstChannel ^ int(r & 1)) : 0;
            pieces[size_t(2 * k)] = {headers.data() + k * headerSize, size_t(headerSize)};
            pieces[size_t(2 * k + 1)] = {a.traceData(channel, int(r / channels)), sampleBytes};
        }
        std::atomic<bool> readFailed{false};
        vxdsp::ParallelFor::run((count + perBlock - 1) / perBlock, 1, [&](std::int64_t begin, std::int64_t end) {
            for (std::int64_t b = begin; b < end; ++b) {
                const qint64 k = b * perBlock;
                const qint64 n = qMin(perBlock, count - k);
                if (!ScatteredRead::fill(fd, pieces.data() + 2 * k, int(2 * n), start + (first + k) * recordSize)) {
                    readFailed.store(true);
                    continue;
                }
#if Q_BYTE_ORDER == Q_LITTLE_ENDIAN
                takeExtremes(first, k, n, blockExtremes.data() + size_t(b) * extremeSet);
#endif
            }
        });
        if (readFailed.load())
            return readError();
#if Q_BYTE_ORDER == Q_LITTLE_ENDIAN
        for (qint64 b = 0; b < (count + perBlock - 1) / perBlock; ++b) {
            const float *set = blockExtremes.data() + size_t(b) * extremeSet;
            for (int c = 0; c < channels; ++c) {
                const float *bmx = set + size_t(c) * 2 * samples;
                const float *bmn = bmx + samples;
                float *mx = a.m_readMax[c].data();
                float *mn = a.m_readMin[c].data();
                for (int s = 0; s < samples; ++s) {
                    mx[s] = bmx[s] > mx[s] ? bmx[s] : mx[s];
                    mn[s] = bmn[s] < mn[s] ? bmn[s] : mn[s];
                }
            }
        }
#endif

        const char *p = headers.data();
        for (qint64 k = 0; k < count; ++k, p += headerSize) {
            const qint64 r = first + k;
            GprTraceHeader record = GprTraceHeader::fromBytes(p, version);
            RadargramDocument::keepWords(a.m_loadedRecordWords.data() + size_t(r) * size_t(wordBytes), p, headerSize);
            const int channel = RadargramDocument::channelIndexOfWord(record.channel, channels);
            if (channel < 0) {
                a.writeDebugLog(QStringLiteral("Incorrect channel number %1, trace %2").arg(record.channel).arg(r));
                emit a.hideProgressBar();
                return failWith(QString(), true, CApplication::tr("Error"),
                                CApplication::tr("Incorrect channel number in trace %1").arg(r));
            }
            if (channels == 2 && channel == previousChannel) {
                a.writeDebugLog(QStringLiteral("Incorrect sequence of channels, trace %1").arg(r));
                emit a.hideProgressBar();
                return failWith(QString(), true, CApplication::tr("Error"),
                                CApplication::tr("Incorrect sequence of channels in file"));
            }
            previousChannel = channel;
            m_lastDistance = record.distance;
            const int trace = int(r / channels);
            if (channel == 0) {
                takePhotoAndTiWords(record, trace);
                record.channel = 1;
                a.m_traceHeaders.push_back(record);
            }
            takeLabelWord(record, int(r), channel, trace);

            if (a.m_tracesPerInterval < 0 && record.distance > a.m_scaleInterval) {
                if (r < 100)
                    a.m_scaleInterval += a.m_scaleInterval < 1000 ? 100 : 500;
                else
                    a.m_tracesPerInterval = double(r);
            }

#if Q_BYTE_ORDER != Q_LITTLE_ENDIAN
            float *out = a.traceData(channel, trace);
            for (int s = 0; s < samples; ++s)
                out[s] = qFromLittleEndian<float>(out + s);
#endif
            if (r % kProgressEvery == 0 || r + 1 == records) {
                bool cancel = false;
                emit a.setProgressValue(int(r), cancel);
                if (cancel)
                    return fail();
            }
        }
    }
    // A trace keeps one label in memory; when only the record of channel index 1 named it, the
    // kept record (index 0) must name it too, or the next save would drop it from the traces.
    for (const LoadedLabel &label : std::as_const(m_labels)) {
        if (size_t(label.trace) >= a.m_traceHeaders.size())
            continue;
        GprTraceHeader &kept = a.m_traceHeaders[size_t(label.trace)];
        if (kept.labelId == 0) {
            kept.labelId = label.id;
            kept.setLabelPosition(label.yPos);
        }
    }
    // What the records hold: a save writes into them only what changes from here on.
    try {
        a.m_savedTraceHeaders = a.m_traceHeaders;
    } catch (const std::bad_alloc &) {
        return failWith(QStringLiteral("Memory allocation error: %1").arg(a.m_fileName), true, CApplication::tr("Error"),
                        CApplication::tr("No enought memory to load file"));
    }
    // The file position the rest of the load reads on from.
    if (!a.m_file->seek(start + records * recordSize))
        return readError();
    return true;
}

void RadargramLoader::takePhotoAndTiWords(const GprTraceHeader &record, int trace)
{
    CApplication &a = m_app;
    if (quint32(record.photoId) > 0) {
        a.m_photoTraces[record.photoId] = trace;
        if (!a.m_photoIds.contains(record.photoId))
            a.m_photoIds.append(record.photoId);
    }
    if (a.m_hasTiData) {
        quint16 *ti = a.m_tiValues[size_t(trace)].values;
        ti[0] = record.ti1();
        ti[1] = record.ti2();
        ti[2] = record.ti3();
    }
}

void RadargramLoader::takeLabelWord(const GprTraceHeader &record, int recordIndex, int channel, int trace)
{
    if (quint32(record.labelId) == 0)
        return;
    const qint32 id = record.labelId;
    const int y = record.labelPosition();
    if (!m_labelIndex.contains(id)) {
        m_labelIndex.insert(id, m_labels.size());
        LoadedLabel label;
        label.id = id;
        label.trace = trace;
        label.yPos = y;
        m_labels.append(label);
        m_app.writeDebugLog(QStringLiteral("Label on trace %1 (channel %2), ID=%5, coord=%3, YPos=%4")
                                .arg(recordIndex).arg(channel + 1).arg(trace).arg(y).arg(id));
        m_firstMetTraces.insert(trace);
    } else if (m_firstMetTraces.contains(trace)) {
        m_app.writeDebugLog(QStringLiteral("The same label on the second channel - skip it (ID=%1)").arg(id));
    } else {
        m_duplicates.append({id, trace, y});
        m_app.writeDebugLog(QStringLiteral("Duplicated label on trace %1 (channel %2), ID=%5, coord=%3, YPos=%4")
                                .arg(recordIndex).arg(channel + 1).arg(trace).arg(y).arg(id));
    }
}

bool RadargramLoader::keepPhotoBlock()
{
    CApplication &a = m_app;
    const qint64 size = a.m_labelsPos - a.m_photoBlockPos;
    if (size < 0 || size > RadargramDocument::kKeptPhotoBlockBytes)
        return true;
    int error = 0;
    try {
        a.m_loadedPhotoBlock.resize(qsizetype(size));
    } catch (const std::bad_alloc &) {
        a.m_loadedPhotoBlock.clear();
        return true;
    }
    if (!WholeIo::readAt(a.m_file->handle(), a.m_loadedPhotoBlock.data(), size, a.m_photoBlockPos, &error)) {
        a.m_loadedPhotoBlock.clear();
        return false;
    }
    a.m_photoBlockKept = true;
    return true;
}

bool RadargramLoader::readPhotoBlock(const GprGeometry &geometry)
{
    CApplication &a = m_app;
    auto badCount = [&]() {
        a.showMessage(QMessageBox::Warning, CApplication::tr("Warning"),
                      CApplication::tr("Incorrect number of screenshots, the file structure is possible broken"));
        a.writeErrorLog(QStringLiteral("Bad number of screenshots in file: %1").arg(a.m_fileName));
        a.m_photoCount = 0;
        return false;
    };
    qint32 count = 0;
    if (!readExact(reinterpret_cast<char *>(&count), 4))
        return badCount();
    count = qFromLittleEndian(count);
    a.m_photoCount = count;
    // Every record and the size word after them must be in the file.
    const qint64 afterCount = a.m_file->pos();
    if (count < 0 || (count > 0 && !geometry.photoRecordsFitAt(afterCount, count)))
        return badCount();
    if (count == 0)
        return true;

    a.writeDebugLog(QStringLiteral("There are %1 photo labels").arg(count));
    QByteArray bytes(qsizetype(count) * GprPhotoRecord::kSize, Qt::Uninitialized);
    if (!readExact(bytes.data(), bytes.size()))
        return badCount();
    // Offsets are differenced in 64 bits: two 32-bit offsets of a damaged block may lie further
    // apart than 32 bits hold (such sizes are refused when a photo is read).
    qint32 previousId = 0;
    qint64 previousOffset = 0;
    for (int j = 0; j < count; ++j) {
        const GprPhotoRecord record = GprPhotoRecord::fromBytes(bytes.constData() + qsizetype(j) * GprPhotoRecord::kSize);
        a.writeDebugLog(QStringLiteral("Photo label %1 ID=%2 pos=%3").arg(j).arg(record.id).arg(record.offset));
        a.m_photoOffsets[record.id] = record.offset;
        if (j > 0) {
            a.m_photoSizes[previousId] = record.offset - previousOffset;
            a.writeDebugLog(QStringLiteral("Size=%2 for ID=%1").arg(previousId).arg(record.offset - previousOffset));
        }
        previousId = record.id;
        previousOffset = record.offset;
    }
    qint32 storage = 0;
    if (!readExact(reinterpret_cast<char *>(&storage), 4))
        return badCount();
    a.m_photoStorageSize = qFromLittleEndian(storage);
    a.m_photoDataPos = a.m_file->pos();
    a.writeDebugLog(QStringLiteral("Storage size %1, starting pos=%2").arg(a.m_photoStorageSize).arg(a.m_photoDataPos));
    if (a.m_photoStorageSize >= 0 && geometry.fitsAt(a.m_file->pos(), a.m_photoStorageSize)) {
        a.m_photoSizes[previousId] = a.m_photoStorageSize - previousOffset;
        a.writeDebugLog(QStringLiteral("Photo label ID=%1 size=%2").arg(previousId).arg(a.m_photoStorageSize - previousOffset));
        a.m_file->seek(a.m_file->pos() + a.m_photoStorageSize);
        return true;
    }
    a.showMessage(QMessageBox::Warning, CApplication::tr("Warning"),
                  CApplication::tr("Incorrect size of screenshots buffer, the file structure is possible broken"));
    a.writeErrorLog(QStringLiteral("Bad size of screenshots buffer in file: %1").arg(a.m_fileName));
    // No photo is read from a buffer that is not in the file.
    a.m_photoCount = 0;
    a.m_photoStorageSize = 0;
    return false;
}

void RadargramLoader::readTextLabels(const QByteArray &bytes)
{
    CApplication &a = m_app;
    const int count = int(bytes.size() / GprLabelRecord::kSize);
    for (int i = 0; i < count; ++i) {
        const GprLabelRecord record = GprLabelRecord::fromBytes(bytes.constData() + qsizetype(i) * GprLabelRecord::kSize);
        // The text ends at the first zero of its 39 bytes; the 40th is the object type.
        const QString text = Cp1251::decodeField(record.text, GprLabelRecord::kMaxTextBytes);
        const quint8 type = quint8(record.objectType());
        const QString sound = a.soundLabelFileName(text);
        a.writeDebugLog(QStringLiteral("Text label has been loaded: ID=%1,  color=%2, text='%3'")
                            .arg(record.id).arg(record.colour).arg(text));
        // In a two-channel file the second record carries the Tall and antenna type of channel
        // index 0 (the header's Tall belongs to index 1).
        if (a.m_channelCount == 2 && i == 1) {
            a.m_tall[1] = a.m_tall[0];
            a.m_tall[0] = record.timeRangeValue();
            a.m_antennaType = record.antennaTypeValue();
            a.writeDebugLog(QStringLiteral("Tall for the second channel: %1, type %2").arg(a.m_tall[0]).arg(a.m_antennaType));
        }
        const quint32 colour = RadargramDocument::swapRedBlue(quint32(record.colour));
        if (m_labelIndex.contains(record.id)) {
            LoadedLabel &known = m_labels[m_labelIndex.value(record.id)];
            known.colour = colour;
            known.text = text;
            known.objectType = type;
            known.hasRecord = true;
        } else if (a.m_channelCount == 2 && i < a.m_channelCount) {
            LoadedLabel label;
            label.id = record.id;
            label.colour = colour;
            label.text = text;
            label.objectType = type;
            label.hasRecord = true;
            m_labelIndex.insert(record.id, m_labels.size());
            m_labels.append(label);
            a.writeDebugLog(QStringLiteral("Store channel parameters label for channel %1").arg(i));
        } else {
            a.writeDebugLog(QStringLiteral("Skip because label was not found in traces"));
        }
        if (!sound.isEmpty()) {
            a.writeDebugLog(QStringLiteral("Label sound file has been found: %1").arg(sound));
            a.m_soundLabelFiles[uint(record.id)] = sound;
        }
    }
}

void RadargramLoader::allocateUndo(quint64 bufferBytes, qsizetype valuesPerChannel)
{
    CApplication &a = m_app;
    UndoRing &ring = a.undoRing();
    // The old snapshots go before the free memory is read.
    ring.release();
    const quint64 free = a.freeMemory();
    const double depth = double(free) * 0.5 / (2.0 * double(bufferBytes)) - 1.0;
    const int undoDepth = depth <= 0.0 ? 0 : int(qMin<double>(depth, UndoRing::kMaxDepth));
    a.writeDebugLog(QStringLiteral("Undo depth: %1").arg(undoDepth));
    // The memory is taken now, before any processing needs it; a failure leaves depth 0.
    if (!ring.allocate(undoDepth, valuesPerChannel))
        a.writeDebugLog(QStringLiteral("Memory allocation error for UNDO: %1").arg(a.m_fileName));
}

void RadargramLoader::computeScale(int headerStep)
{
    CApplication &a = m_app;
    // A negative step from a damaged header would grow the interval without end.
    // The interval grows from 1 m in steps of 500 mm until it spans 100 traces; worked out in 64
    // bits at once. A step so long that no such interval fits an int (about 21 km a trace) keeps
    // the longest one that does.
    if (headerStep > 0) {
        constexpr qint64 kLongest = 1000 + (std::numeric_limits<int>::max() - 1000) / 500 * 500;
        const qint64 wanted = 100 * qint64(headerStep);
        qint64 interval = 1000;
        if (wanted > interval)
            interval += (wanted - interval + 499) / 500 * 500;
        a.m_scaleInterval = int(qMin(interval, kLongest));
        a.m_tracesPerInterval = double(a.m_scaleInterval) / headerStep;
    }
    // The first trace lies at distance 0, so the last distance is that of trace count - 1.
    const int spans = qMax(1, a.m_traceCount - 1);
    if (m_lastDistance > 0)
        a.m_tracesPerInterval = spans / (double(m_lastDistance) / a.m_scaleInterval);
    a.m_traceStep = a.m_traceCount > 0 ? double(m_lastDistance) / spans : 0.0;
}
