#pragma once

#include "gprgeometry.h"
#include "gprrecords.h"

#include <QCoreApplication>
#include <QString>
#include <QStringList>

// A recording cut short: VX_Scan killed, the power gone in the field, or the program ended before
// it could write the final header. The file holds the header as it was written at the start
// (a trace count of 0, an end time equal to the creation time), the gain curve and every trace
// record written until then, the last of them perhaps in part; the photo block and the text
// labels, written at the end, are not there.
//
// Every program that reads radargrams restores such a file alike from here: the whole records
// are read, as many as make whole trace positions of every channel, the header is taken with that
// count, and the logs and the user are told in the same words. Only a program's save writes the
// restored header into the file; reading never changes it.
class CutShortRecording
{
    Q_DECLARE_TR_FUNCTIONS(CutShortRecording)

public:
    // What the file of `header` (as read from its first bytes) and `geometry` (of that header and
    // the file's size) is.
    static CutShortRecording of(const GprFileHeader &header, const GprGeometry &geometry);

    // The header says the recording was never finished.
    bool unfinished = false;
    // Whole trace records in the file, of all channels.
    qint64 recordsInFile = 0;
    // The records read: whole trace positions of every channel.
    qint64 records = 0;
    qint64 tracesPerChannel = 0;
    // The bytes after the gain curve, and one record's size (for the debug lines).
    qint64 dataBytes = 0;
    qint64 recordSize = 0;

    // Unfinished, with at least one whole trace of every channel, and no more traces than a
    // reader can count in an int.
    bool restorable() const;
    // `header` as a finished file's would be: its trace count the records read, no text labels.
    GprFileHeader restoredHeader(GprFileHeader header) const;

    // The debug lines every reader writes of such a file ("File is broken: ...").
    QStringList debugLines(const QString &path) const;
    // The error log's line of a reader that restored the file.
    QString restoredLine(const QString &path) const;
    // The line of a program that moves or copies the file as it is, for its log.
    QString keptLine(const QString &path) const;
    // What the user is told (translated).
    static QString userText();
};
