#pragma once

#include "defaultinitallocator.h"
#include "filestamp.h"
#include "gpstrack.h"
#include "gprrecords.h"

#include <QFile>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <cstring>
#include <memory>
#include <vector>

// One channel of samples, trace-major; sized without being filled. A channel buffer is always
// written whole before it is read (by the loader, or from `m_data` by the gain step).
using SampleBuffer = UnwrittenVector<float>;

// Three 16-bit locator (TI) values of one trace: the high half of trace word 8, then the high
// and the low half of word 10.
struct TiTraceValues
{
    quint16 values[3] = {0, 0, 0};
};

// The one radargram the viewer holds. The application object derives from it, so every part
// of the program reads and changes the same members through the Qt application instance; the
// loader fills them, processing changes `m_data` in place, and the gain step rebuilds
// `m_viewData` from it.
//
// Invariants while a radargram is loaded:
//  - channel index 0 is the channel shown first; in a two-channel file it holds the records
//    whose channel word is 2 (or 22), index 1 those with 1 (or 11); see channelIndexOfWord();
//  - both elements of `m_data` and `m_viewData` hold `m_traceCount` x `m_sampleCount` floats,
//    trace-major, also for a one-channel file (index 1 is then unused);
//  - `m_traceHeaders` holds one record per trace (taken from channel index 0, channel word 1);
//    `m_tiValues` one per trace when `m_hasTiData`, else nothing.
//
// Layers, areas and text labels are held by the layer and label stores, which the
// application object owns beside this document.
class RadargramDocument
{
public:
    RadargramDocument();
    virtual ~RadargramDocument();

    RadargramDocument(const RadargramDocument &) = delete;
    RadargramDocument &operator=(const RadargramDocument &) = delete;
    // Moves the whole radargram: the loader keeps the previous one aside while it reads.
    RadargramDocument(RadargramDocument &&) = default;
    RadargramDocument &operator=(RadargramDocument &&) = default;

    // --- channel mapping and buffers ---
    // The channel index of a trace record: 0 for every record of a one-channel file; in a
    // two-channel file 0 for channel word 2 (or 22), 1 for 1 (or 11), -1 for any other word.
    static int channelIndexOfWord(int channelWord, int channelCount);
    // Sizes (without filling) both elements of `m_data` and `m_viewData` for traces x samples and sets the two
    // counts. False, with the buffers released, when the size does not fit in memory (or
    // the counts are not positive); the sizes are computed in 64 bits.
    bool allocateSampleBuffers(int traces, int samples);
    void releaseSampleBuffers();
    // Start of trace `trace` of channel index `channel` in `m_data`.
    float *traceData(int channel, int trace) { return m_data[channel].data() + qsizetype(trace) * m_sampleCount; }
    const float *traceData(int channel, int trace) const
    {
        return m_data[channel].data() + qsizetype(trace) * m_sampleCount;
    }
    bool isLoaded() const { return m_traceCount > 0 && !m_data[0].empty(); }

    // --- companion file names of `m_fileName` ---
    QString gpsFileName() const;
    QString panoramaFileName() const;
    // The voice note a label names ("Voice 3" -> "<radargram>_3.wav") when that file exists.
    QString soundLabelFileName(const QString &labelText) const;
    static QString fileBaseName(const QString &path);
    // Notes in m_companionsSeen which of the track, panorama and numbered voice note files are
    // beside it now, and holds the track open (m_gpsFile).
    void noteCompanionsSeen();
    // Whether m_gpsFile still holds the track as it was when noted: the same size and
    // modification time, wherever it lies now.
    bool holdsTrackWhole() const;

    // --- accessors ---
    // 1 with one channel, else `m_shownChannel` (0 both, 1 first, 2 second, 3 combined).
    int shownChannel() const;
    int channelTall(int channel, bool zeroBased) const;
    double tallRatio() const;
    double depthRange(int channel, bool withShift) const;
    double traceStep() const;
    // The trace's FILETIME; false for a trace outside the radargram.
    bool traceTimeStamp(quint64 &fileTime, int trace) const;
    void setFileHeader(const GprFileHeader &header);
    void setChannelShift(int channel, int shift);
    // Whether the header carries a start point for the map: a version-2 file whose start
    // coordinates are not both zero (southern and western surveys included).
    bool hasGeoStartPoint() const;
    // Moves the samples of one trace of `m_data[channel]` by `shift` places (positive towards
    // later samples), filling with zeros. Does nothing for a channel, trace or shift out of
    // range (|shift| must stay below the sample count).
    void shiftTrace(int channel, int trace, int shift);
    // Trace of a photo label, an id not yet known gets an entry with trace 0.
    quint16 photoLabelTrace(quint16 id);
    // Voice-note file of a label, an id not yet known gets an entry with an empty name.
    QString soundLabelFile(uint id);

    // Exchanges the red and blue bytes of a colour; the top byte of the result is 0.
    static quint32 swapRedBlue(quint32 colour);

    // --- dimensions and header values ---
    int m_traceCount = 0;
    int m_sampleCount = 0;
    int m_channelCount = 1;
    int m_tall[2] = {0, 0};
    int m_step = 0;
    double m_traceStep = 0.0;
    float m_epsilon = 0.0f;
    double m_startLatitude = 0.0;
    double m_startLongitude = 0.0;
    double m_startAngle = 0.0;
    int m_formatVersion = 0;
    GprFileHeader m_header;
    bool m_byDistance = false;
    int m_antennaType = 0;
    bool m_hasTiData = false;

    // --- samples ---
    SampleBuffer m_data[2];
    SampleBuffer m_viewData[2];
    // The undo snapshots of `m_data` live in the application object's undo ring.
    // Each sample's largest and smallest value over the traces of a channel, as the loader read
    // them (a sample without values has its largest below its smallest); empty when not known.
    // They hold only until the samples change: the gain step after the load takes them.
    std::vector<float> m_readMax[2];
    std::vector<float> m_readMin[2];

    // --- per-trace records ---
    // In huge pages like the samples: at 48 bytes a trace they reach megabytes, and faulting those
    // in 4 KB at a time held up the load.
    UnwrittenVector<GprTraceHeader> m_traceHeaders;
    std::vector<TiTraceValues> m_tiValues;

    // --- what the viewer does not keep in fields of its own, as the file had it ---
    // Bytes a save writes back rather than reading them from the file once more: another
    // program's write in place (answered with Overwrite) must not end up beside this program's
    // radargram, nor mix with it. Filled by the loader; the head is the last saved one after a
    // save.
    // The file's first bytes up to the first record: header, padding, colour table, gain curve.
    QByteArray m_loadedHead;
    // Per record of a trace (not a two-channel file's surplus record), keptWordBytes() bytes: its
    // whole header as the file held it when the radargram was loaded or last saved. A save writes
    // into a record only the fields of its trace that changed since (m_savedTraceHeaders), so
    // every other byte stays the record's own: the two records of a two-channel position differ
    // in their times, and a label may be on one of them only.
    UnwrittenVector<char> m_loadedRecordWords;
    // Each trace's header (m_traceHeaders) as it was when the radargram was loaded or last saved:
    // a field that differs from it is one the user changed.
    UnwrittenVector<GprTraceHeader> m_savedTraceHeaders;
    // The photo block, from `m_photoBlockPos` to `m_labelsPos`, when it is at most
    // kKeptPhotoBlockBytes (m_photoBlockKept); a larger one is read from `m_file`.
    QByteArray m_loadedPhotoBlock;
    bool m_photoBlockKept = false;
    static constexpr qint64 kKeptPhotoBlockBytes = qint64(64) << 20;
    static constexpr int kChannelWordOffset = 24;
    static constexpr int kWordsAfterLabelOffset = 36;
    static int keptWordBytes(qint32 version) { return GprLayout::traceHeaderSize(version); }
    // Between a record's header and its kept words, one way and the other.
    static void keepWords(char *kept, const char *record, int headerSize) { std::memcpy(kept, record, size_t(headerSize)); }
    static void restoreWords(char *record, const char *kept, int headerSize) { std::memcpy(record, kept, size_t(headerSize)); }
    // Writes into the record header `record` the fields of `now` that differ from `was` (the
    // trace's header when it was loaded or last saved); the others stay as they are.
    static void putChangedFields(char *record, const GprTraceHeader &now, const GprTraceHeader &was);

    // --- photo labels and voice notes ---
    QList<int> m_photoIds;
    QMap<int, int> m_photoTraces;
    QMap<int, int> m_photoOffsets;
    QMap<int, qint64> m_photoSizes;
    int m_photoCount = 0;
    int m_photoStorageSize = 0;
    qint64 m_photoDataPos = 0;
    qint64 m_photoBlockPos = 0;
    qint64 m_labelsPos = -1;
    // The file the radargram was read from, or the one a save last wrote it into, open for
    // reading for as long as the document holds it. What a save copies from the file (the label
    // records it does not rewrite, a photo block too large to keep in memory) and the photo
    // images are read from it, never by name: a file moved, renamed or deleted since, or another
    // file put under the name, neither loses the edits nor lends the document its bytes.
    // Close-on-exec, like every descriptor the viewer keeps, so that no helper it starts holds a
    // replaced file.
    std::unique_ptr<QFile> m_file;
    QMap<uint, QString> m_soundLabelFiles;
    int m_selectedLabel = -1;

    // --- channel values of the view and the processing steps ---
    // -1 while a channel's signal start is not set.
    int m_channelShift[2] = {-1, -1};
    int m_scaleInterval = 1000;
    double m_tracesPerInterval = -1.0;
    int m_shownChannel = 0;
    // Largest and smallest value of `m_viewData` per channel after the last gain step.
    float m_viewMax[2] = {0.f, 0.f};
    float m_viewMin[2] = {0.f, 0.f};

    // --- change flags ---
    bool m_headerChanged = false;
    bool m_labelsChanged = false;
    bool m_layersChanged = false;
    bool m_layersFromFile = false;
    bool m_areasChanged = false;
    bool m_restored = false;
    // Restored, and cut short during its stop after the stop had written its photos and labels:
    // they were read where they lie (the photo block right after the records).
    bool m_restoredWhole = false;
    // The samples were changed by a processing step, an undo or a redo since the load or the
    // last save that wrote them.
    bool m_samplesChanged = false;

    // --- GPS track: one point per trace, (0, 0) where the trace has no position; empty when the
    // radargram has no usable track ---
    UnwrittenVector<GpsPoint> m_gpsPoints;

    // --- file identity ---
    QString m_fileName;
    bool m_fromGprx = false;
    QString m_gprxFileName;
    QString m_gprxFolder;
    // What this program last saw under the radargram's name and the archive's: the files it
    // loaded or last saved, or what another program had put there when the user chose to
    // overwrite it. A save that finds anything else there (a file changed, replaced, moved away
    // or deleted) asks first.
    FileStamp m_fileStamp;
    FileStamp m_gprxStamp;
    // The track, panorama and numbered voice note files beside the radargram when it was loaded
    // or saved as: a save that no longer finds one there says so (noteCompanionsSeen()).
    QStringList m_companionsSeen;
    // The track file noted then, open for reading (its name not followed when it is a link),
    // with its stamp at that time: a save that finds no track under its name, its set moved or
    // deleted by another program, writes it from here.
    std::unique_ptr<QFile> m_gpsFile;
    FileStamp m_gpsStamp;
};
