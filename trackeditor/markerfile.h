#pragma once

#include <QList>
#include <QString>

// The ".te" file beside a radargram: the start and end points of the straight sections picked
// in the plan correction, one 8-byte big-endian record each (int32 kind: 1 start, 2 end; int32
// trace position index). A trailing part of fewer than 8 bytes is ignored.
class MarkerFile
{
public:
    struct Record {
        int kind = 0;
        int index = 0;
    };

    enum class Found {
        Read,
        Absent,     // nothing at the name: no section was ever picked on this radargram
        Unreadable, // something is there that cannot be read as a file of ours
    };

    // The records whose index lies in 0..traceCount-1, in file order. The file is optional, so
    // its absence is told apart from a file that is there and cannot be read (the reason in
    // `error`); `records` is empty unless the file was read.
    static Found read(const QString &path, int traceCount, QList<Record> *records, QString *error = nullptr);
    // One record per position with a non-zero kind, in index order; the file is replaced whole.
    // False with the reason in `error` when it could not be written.
    static bool write(const QString &path, const QList<int> &kinds, QString *error);
};
