#pragma once

// A journal of a save's set beside a radargram as anyone can make it: complete, of the suite's
// form, its trailer and sums right, its records naming whatever the maker wants (a name with a
// NUL in it, another radargram's file) with sums that fit the files it names. A journal comes
// with every folder a user receives; this is the journal a reader must not obey.

#include "filestamp.h"
#include "journalio.h"
#include "savejournal.h"

#include <QByteArray>
#include <QFile>
#include <QList>
#include <QString>
#include <QtEndian>

namespace crafted {

inline QByteArray le64(qint64 v)
{
    QByteArray b(8, '\0');
    qToLittleEndian<qint64>(v, b.data());
    return b;
}

inline QByteArray le32(quint32 v)
{
    QByteArray b(4, '\0');
    qToLittleEndian<quint32>(v, b.data());
    return b;
}

// The sum of every 64 KB piece of `content`, as a journal keeps them.
inline QByteArray wholeSums(const QByteArray &content)
{
    QByteArray sums;
    for (qsizetype at = 0; at < content.size(); at += 64 * 1024) {
        const qsizetype n = qMin<qsizetype>(64 * 1024, content.size() - at);
        sums += le32(SaveJournal::wideSum(content.constData() + at, n));
    }
    return sums;
}

struct Record
{
    bool removal = false;
    QByteArray name;      // the bytes the journal holds, as they stand
    QByteArray temporary; // a write's temporary file
    QByteArray content;   // what the file that goes holds, or what the temporary file holds
    // A write: what the save found under the name (the record that follows it), when told: 0 no
    // file, 1 the file `found`, -1 not told (as the suite's earlier programs wrote it).
    int foundKind = -1;
    QByteArray found;
};

// The companions journal of `radargram` (as it is on the disk now) naming `records`, written
// under the journal's name. False when it could not be written.
inline bool writeSetJournal(const QString &radargram, const QList<Record> &records)
{
    QFile file(radargram);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QByteArray content = file.readAll();
    file.close();
    const FileStamp stamp = FileStamp::of(radargram);
    QByteArray j = QByteArray("VXJRNL05") + le32(4) + le32(1) + le64(stamp.size()) + le64(qint64(stamp.device()))
                   + le64(qint64(stamp.inode())) + le64(stamp.modifiedNs()) + le64(stamp.changedNs());
    j += le32(6) + le32(0) + le64(stamp.size()) + le64(stamp.modifiedNs()) + le64(64 * 1024) + wholeSums(content);
    for (const Record &r : records) {
        j += le32(8) + le32(0) + le64(r.removal ? 2 : 1) + le64(r.content.size()) + le64(64 * 1024) + wholeSums(r.content)
             + le64(r.name.size()) + le64(r.removal ? 0 : r.temporary.size()) + r.name + (r.removal ? QByteArray() : r.temporary);
        if (!r.removal && r.foundKind >= 0)
            j += le32(9) + le32(0) + le64(r.foundKind) + le64(r.foundKind == 1 ? r.found.size() : 0) + le64(64 * 1024)
                 + (r.foundKind == 1 ? wholeSums(r.found) : QByteArray());
    }
    j += QByteArray("VXJEND05") + le64(j.size()) + le32(JournalIo::crcUpdate(0, j.constData(), j.size())) + le32(0);
    QFile journal(radargram + QStringLiteral(".journal"));
    return journal.open(QIODevice::WriteOnly) && journal.write(j) == j.size();
}

} // namespace crafted
