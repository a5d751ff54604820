/*
 * Turns one radargram file into in-memory sample arrays, trace headers and labels. loadFile()
 * drives everything: it settles an interrupted save, opens the file, checks the header against the
 * file size, allocates both slots, then calls readTraces() and readPhotoBlockAndLabels() in that
 * order, because the second starts reading where the first left the file position. Those steps
 * share m_file, channels, samples and tracesPerChannel, which must be set before them. If the file
 * changed during the read, the whole pass is repeated. Failures are logged and shown in a box
 * where they are found, so callers only pass the false on.
 */
#include "gprfilecontainer.h"

#include "cutshortrecording.h"
#include "gprgeometry.h"
#include "gprxarchive.h"
#include "memorystatus.h"
#include "filestamp.h"
#include "unfinishedsave.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QScopeGuard>
#include <QtEndian>

#include <cmath>
#include <cstring>
#include <new>

namespace {

// Records read from the file at once.
constexpr qint64 kRecordsPerRead = 256;

// COLORREF (red in the low byte) to 0x00RRGGBB, and back: the two share one byte swap.
int swapRedBlue(quint32 colour)
{
    // Bytes 0 and 2 change places, byte 1 stays and the top byte is dropped: 0x00112233 becomes
    // 0x00332211. Applying it twice gives the low 24 bits back.
    return int(((colour & 0xFFu) << 16) | (colour & 0xFF00u) | ((colour >> 16) & 0xFFu));
}

// Restores the wait cursor on every way out of the trace loop.
class WaitCursor
{
public:
    WaitCursor()
    {
        // Override cursors exist only in a GUI application. Under a plain QCoreApplication, or
        // with no application object, nothing is pushed, so m_active goes false and nothing is
        // popped later.
        if (qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
            QGuiApplication::setOverrideCursor(Qt::WaitCursor);
        else
            m_active = false;
    }
    ~WaitCursor() { restore(); }
    void restore()
    {
        // Qt keeps override cursors on a stack, so a second restore would take off a cursor set by
        // somebody else. The flag lets readTraces() restore early and the destructor still run.
        if (m_active)
            QGuiApplication::restoreOverrideCursor();
        m_active = false;
    }

private:
    bool m_active = true;
};

} // namespace

CGPRFileContainer::CGPRFileContainer(const SeriesServices &services)
    : m_services(services)
{
}

CGPRFileContainer::~CGPRFileContainer()
{
    closeFile();
    clearData();
}

void CGPRFileContainer::closeFile()
{
    // May be called with no file open and more than once: error paths close the file themselves,
    // and the destructor and each load attempt close it again.
    if (m_file) {
        m_file->close();
        delete m_file;
        m_file = nullptr;
    }
}

void CGPRFileContainer::clearData()
{
    // Swapping with an empty temporary gives the memory back, whereas clear() would keep the
    // vector's capacity.
    for (auto &slot : channelData)
        std::vector<float>().swap(slot);
    std::vector<TraceRecord>().swap(traceRecords);
    labelColours.clear();
    labelTexts.clear();
    labelTraces.clear();
    labelIds.clear();
}

bool CGPRFileContainer::fail(const QString &logLine, bool asError, QMessageBox::Icon icon, const QString &title,
                             const QString &text)
{
    // The return value is constantly false, so that a caller can log, tell, close and leave in one
    // return statement. asError only selects the log level; the box is shown either way.
    if (asError)
        m_services.log.writeError(logLine);
    else
        m_services.log.writeDebug(logLine);
    m_services.showMessage(icon, title, text);
    closeFile();
    return false;
}

bool CGPRFileContainer::settleUnfinishedSave(const QString &path)
{
    const UnfinishedSave::Teller teller{
        [this](const QString &line) { m_services.log.writeDebug(line); },
        [this](const QString &line) { m_services.log.writeError(line); },
        [this](bool warning, const QString &text) {
            m_services.showMessage(warning ? QMessageBox::Warning : QMessageBox::Critical,
                                   warning ? tr("Warning") : tr("Error"), text);
        }};
    return UnfinishedSave::present(UnfinishedSave::settleAndSweep(path, UnfinishedSave::kReaderWaitMs, teller.debugLog), teller);
}

void CGPRFileContainer::addLabelId(int id)
{
    // Ids arrive both from trace headers and from label records, so the same one usually comes
    // twice. The list keeps each once, in order of first appearance, and trace ids come first
    // because the traces are read before the labels.
    if (!labelIds.contains(id))
        labelIds.append(id);
}

int CGPRFileContainer::labelTrace(int id) const
{
    const auto it = labelTraces.constFind(id);
    // A label record may name an id that no trace carries. The range test keeps callers from
    // indexing past the stored traces with the result.
    if (it == labelTraces.constEnd() || it.value() < 0 || it.value() >= tracesPerChannel)
        return -1;
    return it.value();
}

double CGPRFileContainer::depthRange(int slot) const
{
    // Travel time to depth: 0.3 is the speed of light in metres per nanosecond, the root of the
    // permittivity slows it down, and the 2 accounts for the way there and back. A range of 100 at
    // permittivity 9 gives 100 * 0.3 / (2 * 3) = 5 metres.
    return tall[slot] * 0.3 / (2.0 * std::sqrt(double(permittivity)));
}

quint64 CGPRFileContainer::freeMemory() const
{
    const auto log = [this](const QString &line) { m_services.log.writeDebug(line); };
    if (m_services.memoryStatus)
        return m_services.memoryStatus->readLogged(log);
    return MemoryStatus().readLogged(log);
}

bool CGPRFileContainer::loadFile(const QString &path)
{
    // Stays empty when the first attempt fails before the file is open, so fileName() does not go
    // on naming the previous radargram.
    m_fileName.clear();
    QString readPath = path;
    QString unpackedFolder;
    // Only the exact lower-case suffix names an archive.
    if (QFileInfo(path).suffix() == QLatin1String("gprx")) {
        // The archive first: a packing cut short is settled, one running in another program
        // waited for, before the archive is unpacked.
        if (!settleUnfinishedSave(path))
            return false;
        // Without an archive service the path stays empty and takes the same error branch as a
        // failed extraction, only without a reason in the box.
        readPath = m_services.gprx ? m_services.gprx->extract(path) : QString();
        if (readPath.isEmpty()) {
            m_services.log.writeError(QStringLiteral("GPRX file extraction error: %1").arg(path));
            m_services.showMessage(QMessageBox::Critical, tr("Error"),
                                   tr("File opening error") + QStringLiteral("\n\n")
                                       + tr("File: %1").arg(QDir::toNativeSeparators(path)) + QLatin1Char('\n')
                                       + (m_services.gprx ? m_services.gprx->errorString() : QString()));
            return false;
        }
        unpackedFolder = QFileInfo(readPath).absolutePath();
    }
    // The unpacked copy is read into memory and goes when the load ends, however it ends.
    const auto releaseFolder = qScopeGuard([&] {
        // unpackedFolder is set only after gprx has extracted something, so the pointer is not
        // null here.
        if (!unpackedFolder.isEmpty())
            m_services.gprx->release(unpackedFolder);
    });

    // Each pass reads the file from its beginning. Only a file that changed during the read leads
    // to another pass; every other outcome returns from inside the loop.
    for (int attempt = 1;; ++attempt) {
        closeFile();
        // A save that a crash cut short is settled before a byte is read, so that the series shows
        // the radargram's old content or its new one whole, never a mixture of the two.
        if (!settleUnfinishedSave(readPath))
            return false;
        m_file = new QFile(readPath);
        if (!m_file->open(QIODevice::ReadOnly))
            return fail(QStringLiteral("File opening error: %1").arg(readPath), true, QMessageBox::Critical, tr("Error"),
                        tr("File opening error"));
        // Taken from the open descriptor and before the first read, so the comparison after the
        // load covers the whole time of reading and concerns the file that was really opened, even
        // if the path has since come to name another.
        const FileStamp opened = FileStamp::ofDescriptor(m_file->handle());

        // The name the caller gave, not readPath: for an archive that one points into a folder
        // which is released when the load ends.
        m_fileName = path;
        m_services.log.writeDebug(QStringLiteral("Load file: %1").arg(readPath));
        // Cleared in every pass, otherwise labels taken in an abandoned attempt would mix with
        // those of the next one.
        labelColours.clear();
        labelTexts.clear();
        labelTraces.clear();
        labelIds.clear();
        m_fileSize = m_file->size();

        const std::optional<GprFileHeader> parsed = GprFileHeader::parse(m_file->read(GprFileHeader::kSize));
        // An unreadable header is replaced by a default one, so that the log lines below can still
        // be written before the file is refused.
        const GprFileHeader header = parsed.value_or(GprFileHeader());
        channels = (header.flags & GprLayout::kFlagTwoChannels) ? 2 : 1;
        // Provisional for a two-channel file: takeLabel() moves the header's range to slot 1 once
        // it meets the second label record. The 0 in tall[1] means "not set" and is tested after
        // the load.
        tall[0] = header.timeRange;
        tall[1] = 0;
        permittivity = header.epsilon;
        samples = header.samples;
        // Rounds down: 7 records in two channels make 3 traces each. The unsigned conversion turns
        // a negative count into a huge one, which goes to the size check instead of passing for an
        // empty file.
        const quint32 perChannel = quint32(header.traceCount) / quint32(channels);
        // arg() fills the lowest-numbered marker first, so the arguments follow the numbers and
        // not the order in the text: "Traces" receives perChannel, the fourth argument.
        m_services.log.writeDebug(QStringLiteral("Traces=%4 Samples=%3 Tall=%1, Dx=%2, channels=%5")
                                      .arg(header.timeRange)
                                      .arg(header.step)
                                      .arg(header.samples)
                                      .arg(perChannel)
                                      .arg(channels));
        m_services.log.writeDebug(QStringLiteral("Text labels count: %1").arg(header.labelCount));

        if (!parsed || !header.hasMagic())
            return fail(QStringLiteral("File is not a GPR file: %1").arg(readPath), true, QMessageBox::Critical,
                        tr("Error"), tr("File is not a GPR file"));

        // Counts come from the file: a finished file whose records do not fit its size (cut short,
        // or with a count no recording could have) would show samples that are not there.
        const auto damaged = [&] {
            return fail(QStringLiteral("Traces do not fit the file: %1").arg(readPath), true, QMessageBox::Critical,
                        tr("Error"), tr("The file is damaged: its traces do not fit in it"));
        };
        const GprGeometry geometry = GprGeometry::of(header, m_fileSize);
        if (geometry.fault == GprGeometry::Fault::NoSamples)
            return damaged();
        const qint64 dataOffset = geometry.dataStart;

        qint64 tracesToRead = header.traceCount;
        // The header whose labels follow the records; of a recording cut short, its labels.
        GprFileHeader tailHeader = header;
        bool tailInFile = true;
        QList<GprLabelRecord> cutLabels;
        // A two-channel header that counts a single trace comes here too, as 1 / 2 is 0.
        if (perChannel == 0) {
            const CutShortRecording cut = CutShortRecording::of(header, geometry, *m_file, readPath);
            if (cut.unfinished) {
                for (const QString &line : cut.debugLines(readPath))
                    m_services.log.writeDebug(line);
            }
            if (!cut.restorable()) {
                m_services.log.writeDebug(QStringLiteral("File is empty: %1").arg(readPath));
                m_services.showMessage(QMessageBox::Warning, tr("Warning"), tr("File is empty"));
                closeFile();
                return false;
            }
            // Every whole record is read, so every trace of every channel is filled.
            tracesToRead = cut.records;
            tracesPerChannel = int(cut.tracesPerChannel);
            tailHeader = cut.restoredHeader(header);
            // Photos and labels the stop had written whole are read where they lie.
            tailInFile = cut.tailKept;
            // Labels come either from this list or from the file's tail, not from both, so none is
            // taken twice.
            if (!cut.tailKept)
                cutLabels = cut.labels;
            m_services.log.writeError(cut.restoredLine(readPath));
            m_services.showMessage(QMessageBox::Warning, tr("Warning"), CutShortRecording::userText());
        } else {
            if (!geometry.fits())
                return damaged();
            tracesPerChannel = int(perChannel);
        }

        // Bytes of one slot, widened before multiplying so that the product does not overflow an
        // int. For 1000 traces of 512 samples it is 2048000, and the load then asks for 7.7 times
        // that, 15769600 bytes, to be free.
        const quint64 bufferSize = quint64(tracesPerChannel) * quint64(samples) * 4;
        const quint64 needed = quint64(7.0 * double(bufferSize) * 1.1);
        m_services.log.writeDebug(QStringLiteral("Memory needed: %1 (buffer size=%2)").arg(needed).arg(bufferSize));
        if (freeMemory() < needed)
            return fail(QStringLiteral("No enought memory to load file: %1").arg(readPath), false, QMessageBox::Critical,
                        tr("Error"), tr("No enought memory to load file"));

        try {
            // Both slots are sized even for a one-channel file, whose slot 1 stays all zeros. The
            // extremes start at 0, so the maximum is never below 0 and the minimum never above it.
            for (int slot = 0; slot < 2; ++slot) {
                // The slot's old block is freed before the new one is requested, which keeps the
                // peak lower when a container is loaded again.
                std::vector<float>().swap(channelData[slot]);
                channelData[slot].resize(size_t(tracesPerChannel) * size_t(samples));
                sampleMaximum[slot] = 0.0f;
                sampleMinimum[slot] = 0.0f;
            }
            traceRecords.assign(size_t(tracesPerChannel), TraceRecord());
        } catch (const std::bad_alloc &) {
            // Frees whatever was allocated before the failure, so that memory is available again
            // when the message box opens.
            clearData();
            return fail(QStringLiteral("Memory allocation error: %1").arg(readPath), false, QMessageBox::Critical,
                        tr("Error"), tr("No enought memory to load file"));
        }

        {
            WaitCursor cursor;
            // The reads so far, including any look at a cut-short recording, may have left the
            // position elsewhere.
            m_file->seek(dataOffset);
            // readTraces() has already told the user and closed the file, so a second box here
            // would repeat the message.
            if (!readTraces(tracesToRead, header.version, [&cursor] { cursor.restore(); }))
                return false;
            m_services.log.writeDebug(QStringLiteral("SS read pos: %1").arg(m_file->pos()));
            if (tailInFile)
                readPhotoBlockAndLabels(tailHeader, geometry);
            // The index is passed on because label 1 carries a time range in a two-channel file,
            // wherever the labels were found.
            for (qsizetype i = 0; i < cutLabels.size(); ++i)
                takeLabel(int(i), cutLabels[i], header.timeRange);
            closeFile();
            m_services.log.writeDebug(QStringLiteral("Close file"));
        }
        // A save that another program began while the file was read changed it under the reader:
        // it is settled and read again, whole.
        if (!UnfinishedSave::untouchedSince(readPath, opened)) {
            if (attempt >= UnfinishedSave::kReadAttempts) {
                m_services.log.writeError(UnfinishedSave::keptChangingLine(readPath));
                m_services.showMessage(QMessageBox::Critical, tr("Error"), UnfinishedSave::keptChangingText(readPath));
                return false;
            }
            m_services.log.writeDebug(UnfinishedSave::readAgainLine(readPath));
            continue;
        }

        // Happens when no second label record was read. The load still succeeds, and slot 0 then
        // keeps the header's range.
        if (channels == 2 && tall[1] == 0) {
            m_services.log.writeDebug(QStringLiteral("Tall is not set for second channel"));
            m_services.showMessage(QMessageBox::Warning, tr("Warning"), tr("Tall is not set for second channel"));
        }
        m_services.log.writeDebug(QStringLiteral("Start distance: %1, end distance: %2").arg(startDistance).arg(endDistance));
        return true;
    }
}

bool CGPRFileContainer::readTraces(qint64 count, qint32 version, const std::function<void()> &restoreCursor)
{
    const int headerSize = GprLayout::traceHeaderSize(version);
    const qint64 recordSize = headerSize + qint64(samples) * 4;
    int rows[2] = {0, 0};
    int previousSlot = -1;
    QByteArray block;
    for (qint64 t = 0; t < count;) {
        const qint64 chunk = qMin(kRecordsPerRead, count - t);
        // The division drops a record that was read only in part: 2500 bytes at 1000 a record give
        // 2 whole ones.
        block = m_file->read(chunk * recordSize);
        // A repaired file holds the records it was counted from, and a finished one was
        // checked against its size; a short read means the file changed under us.
        const qint64 whole = block.size() / recordSize;
        for (qint64 r = 0; r < whole; ++r, ++t) {
            const char *record = block.constData() + r * recordSize;
            const GprTraceHeader h = GprTraceHeader::fromBytes(record, version);
            // The distances come from the records of both channels, in file order, and are updated
            // before a row is refused further down.
            if (t == 0)
                startDistance = h.distance;
            endDistance = h.distance;

            int slot = 0;
            if (channels == 2) {
                // Only two-channel files are sorted by this mark; in a one-channel file it is not
                // looked at and every trace goes to slot 0.
                const int number = h.channelNumber();
                if (number == 0) {
                    restoreCursor();
                    m_services.log.writeDebug(QStringLiteral("Incorrect channel number %1, trace %2").arg(h.channel).arg(t));
                    m_services.showMessage(QMessageBox::Critical, tr("Error"), tr("Incorrect channel number in trace %1").arg(t));
                    closeFile();
                    return false;
                }
                slot = number == 2 ? 0 : 1;
                // The channels must strictly alternate, and the initial -1 lets either one come
                // first. The label index below relies on this: t / channels equals the row only
                // while the traces come in pairs.
                if (slot == previousSlot) {
                    restoreCursor();
                    m_services.log.writeDebug(QStringLiteral("Incorrect sequence of channels, trace %1").arg(t));
                    m_services.showMessage(QMessageBox::Critical, tr("Error"), tr("Incorrect sequence of channels in file"));
                    closeFile();
                    return false;
                }
                previousSlot = slot;
            }

            // A slot that is full already (an odd record count) takes no further rows.
            const int row = rows[slot];
            // With 7 records and 3 rows a slot, the record at t = 6 finds its slot full. Skipping
            // it here also keeps its label from getting index 3, past the last trace.
            if (row >= tracesPerChannel)
                continue;
            ++rows[slot];
            if (slot == 0) {
                TraceRecord stored = h;
                stored.channel = 1;
                traceRecords[size_t(row)] = stored;
            }
            if (h.labelId != 0) {
                // Traces 4 and 5 of a two-channel file both give index 2, so it doesn't matter
                // which of the pair has the label. When several traces carry one id, the last
                // wins.
                labelTraces.insert(h.labelId, int(t / channels));
                addLabelId(h.labelId);
            }

            float *out = channelData[slot].data() + size_t(row) * size_t(samples);
            // Copied as bytes, because the samples in the block need not be aligned for float
            // access.
            std::memcpy(out, record + headerSize, size_t(samples) * 4);
            float maximum = sampleMaximum[slot];
            float minimum = sampleMinimum[slot];
            for (int s = 0; s < samples; ++s) {
                if constexpr (Q_BYTE_ORDER != Q_LITTLE_ENDIAN)
                    out[s] = qFromLittleEndian(out[s]);
                const float v = out[s];
                // A NaN sample fails both comparisons and so leaves the extremes untouched.
                if (v > maximum)
                    maximum = v;
                if (v < minimum)
                    minimum = v;
            }
            sampleMaximum[slot] = maximum;
            sampleMinimum[slot] = minimum;
        }
        // The rows not reached keep the zeros of the allocation, and the result is still true: the
        // stamp check in loadFile() decides whether the file is read again.
        if (whole < chunk)
            break;
    }
    return true;
}

void CGPRFileContainer::readPhotoBlockAndLabels(const GprFileHeader &header, const GprGeometry &geometry)
{
    // On a short read the target keeps its initial value, which the callers below choose so that
    // it means "nothing there".
    const auto readInt = [this](qint32 *value) {
        char bytes[4];
        if (m_file->read(bytes, 4) != 4)
            return false;
        *value = qFromLittleEndian<qint32>(bytes);
        return true;
    };

    // Version-1 files end with their text labels; only version 2 has a photo block.
    if (header.isVersion2()) {
        qint32 count = 0;
        // The result may be ignored: at the end of the file count stays 0 and the photo block
        // counts as empty.
        readInt(&count);
        // A negative count holds no photo records, and the labels follow it as they do a 0.
        if (count > 0 && !geometry.fitsAt(m_file->pos(), count, GprPhotoRecord::kSize)) {
            m_services.showMessage(QMessageBox::Warning, tr("Warning"),
                                   tr("Incorrect number of screenshots, the file structure is possible broken"));
            m_services.log.writeError(QStringLiteral("Bad number of screenshots in file: %1").arg(m_file->fileName()));
            return;
        }
        if (count > 0) {
            m_services.log.writeDebug(QStringLiteral("There are %1 photo labels").arg(count));
            for (qint32 i = 0; i < count; ++i) {
                const QByteArray bytes = m_file->read(GprPhotoRecord::kSize);
                if (bytes.size() != GprPhotoRecord::kSize)
                    break;
                // The photo records are only logged. They still have to be read, since the size of
                // the picture buffer comes after them.
                const GprPhotoRecord photo = GprPhotoRecord::fromBytes(bytes.constData());
                m_services.log.writeDebug(
                    QStringLiteral("Photo label %1 ID=%2 pos=%3").arg(i).arg(photo.id).arg(photo.offset));
            }
            qint32 size = -1;
            const bool sizeRead = readInt(&size);
            // The pictures are skipped, not loaded. The size is checked first because the labels
            // lie directly behind the buffer; with a bad size they cannot be found, so the
            // function gives up on them while the traces stay loaded.
            if (sizeRead && geometry.fitsAt(m_file->pos(), size)) {
                m_file->seek(m_file->pos() + size);
            } else {
                m_services.showMessage(QMessageBox::Warning, tr("Warning"),
                                       tr("Incorrect size of screenshots buffer, the file structure is possible broken"));
                m_services.log.writeError(
                    QStringLiteral("Bad size of screenshots buffer in file: %1").arg(m_file->fileName()));
                return;
            }
        }
    }

    m_services.log.writeDebug(QStringLiteral("Labels read pos: %1").arg(m_file->pos()));
    // The count is not checked beforehand: a negative one gives no pass, and one that is too large
    // ends at the first incomplete record.
    for (qint32 i = 0; i < header.labelCount; ++i) {
        const QByteArray bytes = m_file->read(GprLabelRecord::kSize);
        if (bytes.size() != GprLabelRecord::kSize)
            break;
        takeLabel(i, GprLabelRecord::fromBytes(bytes.constData()), header.timeRange);
    }
}

void CGPRFileContainer::takeLabel(int index, const GprLabelRecord &label, qint32 headerTimeRange)
{
    // The second record's colour word holds slot 0's range in its upper 24 bits and a type in the
    // low byte: 0x00006403 gives range 100 and type 3. The cast to unsigned makes the shift bring
    // in zeros. The record is then stored as a label like the others.
    if (channels == 2 && index == 1) {
        tall[1] = headerTimeRange;
        tall[0] = int(quint32(label.colour) >> 8);
        m_services.log.writeDebug(
            QStringLiteral("Tall for the second channel: %1, type %2").arg(tall[0]).arg(label.colour & 0xFF));
    }
    const int colour = swapRedBlue(quint32(label.colour));
    // A repeated id takes the colour and text of the later record.
    labelColours.insert(label.id, colour);
    labelTexts.insert(label.id, label.textString());
    addLabelId(label.id);
    m_services.log.writeDebug(
        QStringLiteral("Text label has been loaded: %1 %2 %3").arg(label.id).arg(colour).arg(label.textString()));
}
