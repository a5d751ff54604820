#pragma once

#include "recordingsync.h"

#include <QString>
#include <QtGlobal>

class QFile;

// The six values of the tracked layer boundaries of one trace of a channel.
struct LdtLayerValues
{
    int depth1 = 0;      // depth of the first boundary, mm
    int sample1 = 0;
    int thickness1 = 0;  // depth2 - depth1, mm
    int depth2 = 0;      // depth of the second boundary, mm
    int sample2 = 0;
    int thickness2 = 0;  // depth of the trace bottom - depth2, mm
};

// The layer results file a recording writes beside its radargram, one per channel: a header
// with the record count and the radargram's name, one 164-byte record per trace record of the
// channel (the surface, the two tracked boundaries and the bottom of the trace, 40 bytes each),
// and at the close the names of the four layers. Little-endian throughout. The header's count
// is rewritten at the close: a file that was never closed counts no record, and its readers
// take its whole records (the viewer's LdtFile). While open it is flushed to the disk every few
// seconds (RecordingSync), as the radargram is.
//
// Every write is checked: failed() stays true from the first write that did not reach the
// file, and the records after it are dropped.
class CLdtWriter
{
public:
    static constexpr int kRecordBytes = 164;
    static constexpr int kSegments = 4;
    static constexpr int kTrailerBytes = 4 + kSegments * (4 + 1 + 7);
    // The viewer reads the name's length as a signed byte.
    static constexpr int kMaxNameBytes = 127;

    CLdtWriter(const QString &radargramName, int timeRange, double permittivity, int samples);
    ~CLdtWriter();
    CLdtWriter(const CLdtWriter &) = delete;
    CLdtWriter &operator=(const CLdtWriter &) = delete;

    // Opens (emptying an existing file) and writes the header; true at once when open.
    bool open(const QString &path);
    bool isOpen() const { return m_open; }
    bool writeHeader();
    bool writeRecord(const LdtLayerValues &v);
    // Drops the last record (the trace it belongs to was removed); false when there is none.
    bool removeLastRecord();
    // Writes the trailer and the final count and closes, each brought to the disk before the next
    // step (a count is never on the disk before what it counts); false when anything failed.
    bool close();

    bool failed() const { return m_failed; }
    QString errorString() const { return m_error; }
    int recordCount() const { return m_count; }
    double velocity() const { return m_velocity; }
    // The depth of the trace bottom, mm.
    int bottomDepth() const;
    const QString &path() const { return m_path; }
    QByteArray nameBytes() const;

    static QByteArray record(const LdtLayerValues &v, int bottom, int samples, double permittivity, double velocity);

private:
    bool put(const QByteArray &bytes);
    // Brings what was written to the disk; a failure fails the file.
    bool syncToDisk();

    QFile *m_file = nullptr;
    bool m_open = false;
    bool m_failed = false;
    QString m_error;
    QString m_name;
    qint32 m_count = 0;
    qint32 m_timeRange = 0;
    double m_permittivity = 0.0;
    double m_velocity = 0.0;
    QString m_path;
    qint32 m_samples = 0;
    RecordingSync::Handle m_sync;
};
