#pragma once

#include "gprrecords.h"
#include "recordingsync.h"

#include <QByteArray>
#include <QDateTime>
#include <QElapsedTimer>
#include <QList>
#include <QString>

#include <functional>

class QBuffer;
class QFile;
class QImage;
class QIODevice;

// Creates one .gpr2 radargram file and fills it: header, colour table and gain curve when begun,
// then trace after trace, and at the end the photo block, the text labels and the final header.
//
// A live recording (the default, WriteMode::Recording) hands every accepted trace to the kernel
// with one write call before writeTrace() returns, so that a cart standing still and then a
// crash loses nothing that was accepted; a thread of its own (RecordingSync) brings what was
// written to the disk every few seconds, so that a power loss takes at most those seconds.
//
// Bulk writing (WriteMode::Bulk: imports, the demo generator) gathers traces into whole-record
// blocks of about a megabyte and writes them block by block, a block at the latest
// kGatherMaxAgeMs after its first record was accepted when a further trace arrives.
// A trace is only reported as written when its block is sure of its place on the disk: before a
// block starts filling, the volume's free space is asked (through a replaceable query) and the
// block's bytes are claimed from the file system where it can do so. When the disk is nearly
// full, or its free space cannot be read, every record is written at once with one write call,
// so a full disk is seen on the very trace that did not fit and everything before it is on disk.
// An import may instead stage the whole file in memory: then nothing reaches the disk unless the
// whole file fits on the volume.
//
// Until finish() the header on disk keeps a trace count of 0 and an end time equal to the
// creation time, which is how readers recognise a recording that was never finished and count
// its records (CutShortRecording). finish() writes the photo block and the labels after the last
// whole record, flushes them, and only then the header that counts them: at every instant the
// file holds whole records under a header that counts them, or none. A live recording's text
// labels are also appended, as they are made, to its label log beside it (beginLabelLog()),
// where a recording cut short keeps them; finish() removes the log once the file holds them. The destructor does not
// finish the file (callers call finish() first); it only writes the records still gathered, so
// that they are not lost.
//
// Not thread-safe: callers on several threads serialise their calls.
class CGpr2Writer
{
public:
    enum class WriteMode { Recording, Bulk };

    // Free bytes the current user may write on the volume holding `folder`; -1 when unknown.
    using FreeSpaceQuery = std::function<qint64(const QString &folder)>;

    static constexpr int kStagingBlockSize = 0xFD800;
    // Records gathered before they are written (rounded down to whole records).
    static constexpr qint64 kWriteBlockSize = 1 << 20;
    // Longest time an accepted record waits in memory before it is written.
    static constexpr qint64 kGatherMaxAgeMs = 100;
    // Free space kept beyond a block before records are gathered rather than written at once.
    static constexpr qint64 kFreeSpaceMargin = 4 << 20;
    // Disk space claimed ahead of the gathered records, where the file system allows it.
    static constexpr qint64 kReserveAhead = 16 << 20;

    CGpr2Writer(const QString &namePrefix, const QString &nameSuffix, int samples, int step, int flags,
                const QDateTime &time, bool byDistance, bool fixMarkers = false);
    ~CGpr2Writer();

    CGpr2Writer(const CGpr2Writer &) = delete;
    CGpr2Writer &operator=(const CGpr2Writer &) = delete;

    // The file name the constructor builds: prefix + "dd.MM.yyyy_hh.mm.ss" [+ "_" + suffix] +
    // ".gpr2", or prefix + ".gpr2" for a null time.
    static QString makeFileName(const QString &namePrefix, const QString &nameSuffix, const QDateTime &time);

    // Opens (truncates) the file and writes header, colour table and gain curve (a ramp from 1.0
    // to `gain`). bufferBlocks > 0 stages the whole file in memory. False when the version is
    // not 2, the samples are not positive, the file cannot be opened or the start cannot be
    // written; the file is then closed.
    bool begin(int version, int bufferBlocks, float gain);

    // Rewrites the header at the start of the device and returns to the previous position.
    bool writeHeader();

    // Appends one record (trace header and `count` amplitudes). False when no file is open,
    // `count` is not the file's samples per trace, or the record could not be written (it is
    // then taken back and not counted). Should a block that had its space fail to be written
    // all the same (an I/O error), its records are taken back too, recordCount() drops and the
    // error says how many were lost.
    bool writeTrace(const GprTraceHeader &trace, const float *amplitudes, int count);
    // Takes back the last record; repeated calls take back further records of the same size.
    bool removeLastTrace();

    // Now as FILETIME ticks (UTC), also stored through `out` when given.
    static quint64 currentFileTime(quint64 *out = nullptr);

    void setEpsilon(float epsilon) { header.epsilon = epsilon; }
    void setGainScale(float scale) { header.gainScale = scale; }
    // Per-sample gain values that replace the gain curve when the file is finished.
    void setGainValues(const QList<float> &values);

    // Channel information of the radar channel; rewrites the header at once. False when the
    // header could not be rewritten (finish() rewrites it again).
    bool setChannelInfo(int tall, int antennaValue, int first, int second, const QString &antennaName, int info);
    // Start value words, position and course in hundredths of a degree; rewrites the header.
    bool setStartPosition(qint32 low, qint32 high, double longitude, double latitude, int course);

    // Queues a text label; returns its id (2, 3, 4, ...) for word 7 of the next trace header.
    // The first two (a recording's channel-parameter labels) are also written at once between
    // the header and the colour table, where a restore of a recording cut short finds them, and
    // each is appended to the label log when there is one.
    int appendTextLabel(const QString &text, int colour);

    // Creates the recording's label log (CompanionNames::labelLogFileName of the file; anything
    // but a regular file at that name is refused, a file there is emptied) and appends to it the
    // labels made so far and then each as it is made, in the form of the file's label block. It
    // reaches the disk with the records (RecordingSync); no write of it waits for the disk.
    // finish() removes it once the labels are in the file and the header that counts them is on
    // the disk. False, with errorString(), when it cannot be created: the labels then reach the
    // file only when it is finished.
    bool beginLabelLog();
    const QString &labelLogName() const { return labelLogPath; }
    // What went wrong with the label log since the last call, once (a write refused: the log
    // takes no further label; its removal or the folder's flush at the end), for the caller to
    // report; empty when nothing did. The labels still go into the file when it is finished.
    QString takeLabelLogFailure();
    // Encodes the image as JPEG and queues it; returns its id (1, 2, 3, ...) for word 9 of a
    // trace header, or 0 when the image cannot be encoded (nothing is queued).
    int appendPhotoLabel(const QImage &image);

    // Writes photo block, labels, end time, final header and gain values and closes the file.
    // True at once when no file is open. False when any of it could not be written; a staged
    // file that does not fit on its volume is left empty.
    bool finish();

    // Optional marker fix-up on a closed file: a run of traces with marker code 3 takes the code
    // of the first coded trace after it.
    bool fixMarkerFlags();

    // Recording (every trace written at once) or bulk (traces gathered into blocks).
    // A recording's file is also flushed to the disk every few seconds by RecordingSync.
    void setWriteMode(WriteMode mode);
    WriteMode mode() const { return writeMode; }

    // How long an accepted record may wait in memory before it is written; tests that look at
    // whole blocks lengthen it so that a slow machine does not flush early.
    void setGatherMaxAge(qint64 ms) { gatherMaxAgeMs = ms; }
    // Replaces the free-space query asked before records are gathered and before a staged file
    // is flushed (tests).
    void setFreeSpaceQuery(FreeSpaceQuery query) { freeSpace = std::move(query); }

    const QString &fileName() const { return m_fileName; }
    bool isOpen() const;
    int recordCount() const { return header.traceCount; }
    bool isChannelInfoSet() const { return channelInfoSet; }
    const GprFileHeader &fileHeader() const { return header; }
    // The header image itself, for callers that set fields no setter covers (the imports of
    // foreign formats); written by the next header write and by finish().
    GprFileHeader &headerImage() { return header; }
    // What went wrong last, for the caller's log.
    const QString &errorString() const { return error; }
    // A record could not be written (a full disk, the file-size limit): the caller writes no
    // more into this file, and labels and photos are refused. finish() still ends the file with
    // a header that describes exactly what it holds.
    bool hasFailed() const { return recordFailed; }

private:
    // Bytes written before the device refused the rest (the refusal's reason stays in the
    // device's error string).
    qint64 writeSome(const char *data, qint64 size);
    bool writeAll(const char *data, qint64 size, const char *what);
    bool takeBackRecords(qint64 count);
    bool writeTailMakingRoom(const QByteArray &tail);
    bool writeRecordAtOnce(const GprTraceHeader &trace, const float *amplitudes);
    bool mayGather();
    bool flushGathered();
    void releaseReservation();
    bool writeHeaderImage(bool final);
    bool rewriteHeaderInPlace();
    bool writeStartLabel(int index);
    void appendToLabelLog(const GprLabelRecord &label);
    void closeLabelLog();
    void removeLabelLog();
    void fail(const QString &text);

    QString m_fileName;
    QFile *file = nullptr;
    int samples = 0;
    bool channelInfoSet = false;
    QList<GprLabelRecord> textLabels;
    GprPhotoBlock photos;          // photo records and the JPEG images one after another
    QBuffer *staging = nullptr;
    QByteArray stagingData;
    bool staged = false;
    bool fixMarkers = false;
    WriteMode writeMode = WriteMode::Recording;
    QIODevice *device = nullptr;
    GprFileHeader header;
    int lastRecordSize = 0;
    bool gainValuesSet = false;
    QList<float> gainValues;
    QByteArray recordBuffer;       // one trace record, reused
    QByteArray gathered;           // whole records not yet written, `gatheredBytes` of them used
    qint64 gatheredBytes = 0;
    bool gathering = false;        // the current block has its disk space
    QElapsedTimer gatherClock;     // age of the oldest gathered record
    qint64 gatherMaxAgeMs = kGatherMaxAgeMs;
    qint64 reservedEnd = 0;        // the file system holds space for the file up to here
    QString folder;
    FreeSpaceQuery freeSpace;
    QString error;
    bool recordFailed = false;
    RecordingSync::Handle sync;    // a live recording's periodic flush
    QString labelLogPath;          // the label log, once begun
    int labelLog = -1;             // its descriptor while labels are appended to it
    qint64 labelLogSize = 0;       // the whole records in it
    RecordingSync::Handle labelLogSync;
    QString labelLogFailure;       // not yet taken by the caller
};
