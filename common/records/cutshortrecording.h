#pragma once

#include "gprgeometry.h"
#include "gprrecords.h"

#include <QCoreApplication>
#include <QList>
#include <QString>
#include <QStringList>

class QIODevice;

// A recording cut short: VX_Scan killed, the power gone in the field, or the program ended before
// it could write the final header. The file holds the header as it was written at the start
// (a trace count of 0, an end time equal to the creation time), the gain curve and every trace
// record written until then, the last of them perhaps in part. A recording cut short during its
// stop may hold, after its records, the photo block and the text labels the stop had written;
// after a power loss, blocks the system had not yet written may read as zeros.
//
// Every program that reads radargrams restores such a file alike from here: the records are
// counted from the first while each passes the record checks (a channel word that names a
// channel, and in a two-channel file the channels alternating record by record), so that photo
// bytes or zeros are never taken for traces; as many as make whole trace positions of every
// channel are read. A photo block and labels that lie whole right after them, as the stop writes
// them, are kept; otherwise the labels the recording wrote beside its header when it began (the
// channel parameters), followed by those of its label log (CompanionNames::labelLogFileName),
// where the recording appended each label as it made it: its whole records, each checked, up to
// the first that is not one of this recording's labels. The logs and the user are told in the
// same words. Only a program's save writes the restored header into the file; reading never
// changes it, nor the log.
class CutShortRecording
{
    Q_DECLARE_TR_FUNCTIONS(CutShortRecording)

public:
    // What the file of `header` (as read from its first bytes) and `geometry` (of that header and
    // the file's size) is; its records are checked through `file`, whose position is kept. `path`
    // is the radargram's name, beside which its label log lies (none for an empty path).
    static CutShortRecording of(const GprFileHeader &header, const GprGeometry &geometry, QIODevice &file,
                                const QString &path);

    // Whether the label log beside the radargram at `path` is there and reads as one: a regular
    // file, empty or beginning with the first label a recording makes. A save whose radargram
    // holds the labels (a restored recording's, or a finished one's whose stop did not get to
    // remove its log) removes it with its set.
    static bool hasLabelLog(const QString &path);

    // How many of `count` records in `bytes` (whole records of `recordSize` bytes, of a file of
    // `channels` channels and format `version`) pass the record checks, in a row from the first;
    // `previousChannel` is the channel number of the record before them (0 for none) and holds
    // that of the last record passed afterwards.
    static qint64 checkedRecords(const char *bytes, qint64 count, qint64 recordSize, qint32 version, int channels,
                                 int *previousChannel);

    // The header says the recording was never finished.
    bool unfinished = false;
    // Whole trace records in the file by its size, of all channels.
    qint64 recordsInFile = 0;
    // Of those, the records that pass the record checks, counted from the first.
    qint64 recordsChecked = 0;
    // The records read: whole trace positions of every channel.
    qint64 records = 0;
    qint64 tracesPerChannel = 0;
    // The bytes after the gain curve, and one record's size (for the debug lines).
    qint64 dataBytes = 0;
    qint64 recordSize = 0;
    // A photo block and at least one label lie whole after the records read, up to the end of
    // the file (the stop wrote them, then was cut short): they read as a finished file's.
    bool tailKept = false;
    // The labels restored: those after the records when tailKept, else those the recording
    // wrote beside its header when it began and, after them, those of its label log.
    QList<GprLabelRecord> labels;
    // The label log looked at (empty when none was); how many labels came from it, and why the
    // rest of it was not taken (empty when it was whole).
    QString labelLog;
    int labelsFromLog = 0;
    QString labelLogNote;

    // Unfinished, with at least one whole trace of every channel, and no more traces than a
    // reader can count in an int.
    bool restorable() const;
    // `header` as a finished file's would be: its trace count the records read, its label count
    // that of `labels`.
    GprFileHeader restoredHeader(GprFileHeader header) const;
    // The label records as a file holds them, one after another.
    QByteArray labelBytes() const;

    // The debug lines every reader writes of such a file ("File is broken: ...").
    QStringList debugLines(const QString &path) const;
    // The error log's line of a reader that restored the file.
    QString restoredLine(const QString &path) const;
    // The line of a program that moves or copies the file as it is, for its log.
    QString keptLine(const QString &path) const;
    // What the user is told (translated).
    static QString userText();

private:
    void checkRecords(const GprGeometry &geometry, QIODevice &file);
    void takeLabels(const GprFileHeader &header, const GprGeometry &geometry, QIODevice &file, const QString &path);
    void takeLoggedLabels();
};
