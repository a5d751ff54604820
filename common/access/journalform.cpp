#include "journalform.h"

#include "journalio.h"
#include "wholeio.h"

#include <QFile>
#include <QtEndian>

#include <algorithm>
#include <cstring>
#include <utility>

#include <sys/stat.h>

namespace JournalForm {

using JournalIo::kBlock;
using JournalIo::kWholePiece;
using JournalIo::pieceCount;
using JournalIo::crcUpdate;
using JournalIo::readFailure;

namespace {

// Whether the trailer at the end of a journal of `size` bytes matches all before it.
bool trailerMatches(int fd, qint64 size, const char *magic, qint64 minimum, const QString &path, bool *ok, QString *error)
{
    *ok = true;
    if (size < minimum + kTailSize)
        return false;
    int err = 0;
    char tail[kTailSize];
    if (!WholeIo::readAt(fd, tail, kTailSize, size - kTailSize, &err)) {
        *error = readFailure(path, err);
        *ok = false;
        return false;
    }
    const qint64 length = qFromLittleEndian<qint64>(tail + 8);
    if (std::memcmp(tail, magic, 8) != 0 || length != size - kTailSize)
        return false;
    QByteArray block;
    quint32 crc = 0;
    for (qint64 at = 0; at < length; at += kBlock) {
        block.resize(qMin(kBlock, length - at));
        if (!WholeIo::readAt(fd, block.data(), block.size(), at, &err)) {
            *error = readFailure(path, err);
            *ok = false;
            return false;
        }
        crc = crcUpdate(crc, block.constData(), block.size());
    }
    return crc == qFromLittleEndian<quint32>(tail + 16);
}


// Whether a patch journal's regions and untouched parts cover [0, original size) exactly once.
bool coversTheFile(const Contents &c)
{
    std::vector<std::pair<qint64, qint64>> parts;
    for (const Region &r : c.regions)
        parts.emplace_back(r.offset, r.oldSize);
    for (const Untouched &u : c.untouched)
        parts.emplace_back(u.offset, u.size);
    std::sort(parts.begin(), parts.end());
    qint64 end = 0;
    for (const auto &[offset, size] : parts) {
        if (offset != end)
            return false;
        end = offset + size;
    }
    return end == c.originalSize;
}

// Whether a file whose first bytes are no head of ours is still a journal of the suite: its first
// 8 bytes one of our heads' but for a byte or two, or its end one of our trailers that fits its
// length. False with `ok` false when it cannot be read.
bool damagedJournal(int fd, qint64 size, const char *head, const QString &path, bool *ok, QString *error)
{
    *ok = true;
    for (const char *magic : {kHeadMagic, kHead4Magic, kHead3Magic, kHead2Magic, kOldHeadMagic}) {
        int differing = 0;
        for (int i = 0; i < 8; ++i)
            differing += head[i] != magic[i] ? 1 : 0;
        if (differing <= 2)
            return true;
    }
    if (size < kTailSize + 8)
        return false;
    char tail[kTailSize];
    int err = 0;
    if (!WholeIo::readAt(fd, tail, kTailSize, size - kTailSize, &err)) {
        *error = readFailure(path, err);
        *ok = false;
        return false;
    }
    bool ourTail = false;
    for (const char *magic : {kTailMagic, kTail4Magic, kTail3Magic, kTail2Magic, kOldTailMagic})
        ourTail = ourTail || std::memcmp(tail, magic, 8) == 0;
    return ourTail && qFromLittleEndian<qint64>(tail + 8) == size - kTailSize;
}

// The fields of a head of this form or the two before it, which are laid out the same.
void readHead(const char *head, qint64 size, Contents *c)
{
    const quint32 kind = qFromLittleEndian<quint32>(head + 8);
    const quint32 flags = qFromLittleEndian<quint32>(head + 12);
    c->originalSize = qFromLittleEndian<qint64>(head + 16);
    c->device = qFromLittleEndian<quint64>(head + 24);
    c->inode = qFromLittleEndian<quint64>(head + 32);
    c->modified = qFromLittleEndian<qint64>(head + 40);
    c->changed = qFromLittleEndian<qint64>(head + 48);
    c->namesFile = (flags & kNamesFile) != 0;
    c->headRead = size >= kHeadSize;
    c->kindRead = kind == quint32(SaveJournal::Kind::Patch) || kind == quint32(SaveJournal::Kind::Replace)
                  || (kind == quint32(SaveJournal::Kind::Companions) && !c->third);
    if (c->kindRead)
        c->kind = SaveJournal::Kind(kind);
}

// Reads a record of whole-file sums (`piece` bytes each) whose sums begin at `body`: false when
// they do not fit before `length`.
bool readWholeSums(qint64 size, qint64 modified, qint64 piece, qint64 body, qint64 length, WholeSums *w)
{
    if (size < 0 || piece != kWholePiece || 4 * pieceCount(0, size, piece) > length - body)
        return false;
    w->present = true;
    w->size = size;
    w->modified = modified;
    w->piece = piece;
    w->sumsAt = body;
    return true;
}

// Reads the records from the head to `length`, in order, into `c`; true when every one of them
// is whole and makes sense. A journal that is not complete is read as far as its records are
// whole, whatever its head's kind says: what they hold shows a file only by its whole content,
// and never applies anything.
bool readRecords(int fd, qint64 length, Contents *c)
{
    int err = 0;
    const bool patch = !c->third || c->kind == SaveJournal::Kind::Patch;
    const bool replace = !c->third || c->kind == SaveJournal::Kind::Replace;
    qint64 companionEnd = -1; // where the last write's record ends: its record 9 follows right there
    for (qint64 at = kHeadSize; at < length;) {
        char record[kRecordHead];
        if (at + kRecordHead > length || !WholeIo::readAt(fd, record, kRecordHead, at, &err))
            return false;
        const quint32 type = qFromLittleEndian<quint32>(record);
        const qint64 a = qFromLittleEndian<qint64>(record + 8);
        const qint64 b = qFromLittleEndian<qint64>(record + 16);
        const qint64 cc = qFromLittleEndian<qint64>(record + 24);
        const qint64 body = at + kRecordHead;
        if (type == kRegion && patch) {
            Region r;
            r.offset = a;
            r.oldSize = b;
            r.newSize = cc;
            if (r.offset < 0 || r.oldSize <= 0 || r.newSize < 0 || r.oldSize > c->originalSize
                || r.offset > c->originalSize - r.oldSize || r.oldSize > length - body)
                return false;
            r.at = body;
            r.sumsAt = body + r.oldSize;
            const qint64 sumBytes = 4 * pieceCount(r.offset, r.written());
            if (sumBytes > length - r.sumsAt)
                return false;
            c->regions.push_back(r);
            at = r.sumsAt + sumBytes;
        } else if (type == kUntouched && patch) {
            Untouched u;
            u.offset = a;
            u.size = b;
            u.piece = cc;
            if (u.offset < 0 || u.size <= 0 || u.size > c->originalSize || u.offset > c->originalSize - u.size
                || u.piece < SaveJournal::kPiece || u.piece > kBlock)
                return false;
            u.sumsAt = body;
            const qint64 sumBytes = 4 * pieceCount(u.offset, u.size, u.piece);
            if (sumBytes > length - body)
                return false;
            c->untouched.push_back(u);
            at = body + sumBytes;
        } else if (type == kNewSize && patch && c->newSize < 0) {
            if (a < 0)
                return false;
            c->newSize = a;
            at = body;
        } else if (type == kFound && !c->third && at == kHeadSize) {
            if (!readWholeSums(a, b, cc, body, length, &c->found))
                return false;
            at = body + 4 * pieceCount(0, a, cc);
        } else if (type == kFound3 && c->third && at == kHeadSize) {
            // Where the file lies, its head tells more: the sampled sum is not used.
            at = body;
        } else if ((type == kReplacement || type == kReplacement3) && type == (c->third ? kReplacement3 : kReplacement)
                   && replace && !c->hasReplacement) {
            const qint64 fields = 24;
            if (a <= 0 || a > kMaxName || a > length - body - fields)
                return false;
            char stamp[fields];
            if (!WholeIo::readAt(fd, stamp, fields, body, &err))
                return false;
            const qint64 size = qFromLittleEndian<qint64>(stamp);
            const qint64 modified = qFromLittleEndian<qint64>(stamp + 8);
            qint64 sumBytes = 0;
            if (c->third) {
                c->replacementSums.size = size;
                c->replacementSums.modified = modified;
                c->replacementSampled = qFromLittleEndian<quint32>(stamp + 16);
            } else {
                if (!readWholeSums(size, modified, qFromLittleEndian<qint64>(stamp + 16), body + fields, length - a,
                                   &c->replacementSums))
                    return false;
                sumBytes = 4 * pieceCount(0, size, kWholePiece);
            }
            QByteArray name(a, '\0');
            if (!WholeIo::readAt(fd, name.data(), a, body + fields + sumBytes, &err))
                return false;
            if (!isPlainName(name)) {
                c->refused = shownName(name);
                return false;
            }
            c->replacement = QString::fromUtf8(name);
            c->replacementDevice = quint64(b);
            c->replacementInode = quint64(cc);
            c->hasReplacement = true;
            at = body + fields + sumBytes + a;
        } else if (type == kCompanion && !c->third) {
            Contents::Companion companion;
            companion.removal = a == kCompanionRemoval;
            if ((a != kCompanionWrite && a != kCompanionRemoval)
                || !readWholeSums(b, 0, cc, body, length, &companion.sums))
                return false;
            const qint64 namesAt = body + 4 * pieceCount(0, b, cc);
            char lengths[16];
            if (namesAt > length - 16 || !WholeIo::readAt(fd, lengths, 16, namesAt, &err))
                return false;
            const qint64 nameLength = qFromLittleEndian<qint64>(lengths);
            const qint64 temporaryLength = qFromLittleEndian<qint64>(lengths + 8);
            if (nameLength <= 0 || nameLength > kMaxName || temporaryLength < 0 || temporaryLength > kMaxName
                || (temporaryLength == 0) != companion.removal || nameLength + temporaryLength > length - namesAt - 16)
                return false;
            QByteArray names(nameLength + temporaryLength, '\0');
            if (!WholeIo::readAt(fd, names.data(), names.size(), namesAt + 16, &err))
                return false;
            // Names of files beside the radargram, nothing else, checked as the bytes the system
            // will be given.
            const QByteArray name = names.left(nameLength);
            const QByteArray temporary = names.mid(nameLength);
            for (const QByteArray &n : {name, temporary}) {
                if ((!n.isEmpty() || !companion.removal) && !isPlainName(n)) {
                    c->refused = shownName(n);
                    return false;
                }
            }
            companion.name = QString::fromUtf8(name);
            companion.temporary = QString::fromUtf8(temporary);
            c->companions.push_back(companion);
            at = namesAt + 16 + nameLength + temporaryLength;
            companionEnd = at;
        } else if (type == kReplaced && !c->third && !c->companions.empty() && !c->companions.back().removal
                   && !c->companions.back().replacedTold && at == companionEnd) {
            Contents::Companion &companion = c->companions.back();
            if (a == kReplacedFile) {
                if (!readWholeSums(b, 0, cc, body, length, &companion.replaced))
                    return false;
                at = body + 4 * pieceCount(0, b, cc);
            } else if (a == kReplacedNothing || a == kReplacedOther) {
                at = body;
            } else {
                return false;
            }
            companion.replacedTold = true;
            companion.replacedNothing = a == kReplacedNothing;
        } else {
            return false;
        }
    }
    return true;
}

} // namespace

bool isPlainName(const QByteArray &name)
{
    if (name.isEmpty() || name == "." || name == "..")
        return false;
    for (const char ch : name)
        if (quint8(ch) < 0x20 || quint8(ch) == 0x7F || ch == '/')
            return false;
    return QFile::encodeName(QString::fromUtf8(name)) == name;
}

QString shownName(const QByteArray &name)
{
    QString shown;
    for (const char ch : name) {
        const quint8 b = quint8(ch);
        if (b < 0x20 || b == 0x7F || b >= 0x80)
            shown += QStringLiteral("\\x%1").arg(b, 2, 16, QLatin1Char('0'));
        else
            shown += QLatin1Char(ch);
    }
    // Bytes of UTF-8 that read back as they are stand as the letters they make.
    return QFile::encodeName(QString::fromUtf8(name)) == name && !name.contains('\x7F')
                   && std::none_of(name.cbegin(), name.cend(), [](char ch) { return quint8(ch) < 0x20; })
               ? QString::fromUtf8(name)
               : shown;
}

// The head of a lock, in its one exact form.
void lockForm(char *head)
{
    std::memset(head, 0, kHeadSize);
    std::memcpy(head, kLockMagic, 8);
    qToLittleEndian<quint32>(quint32(SaveJournal::Kind::Lock), head + 8);
}

// Whether `head` (the first kHeadSize bytes of a journal of `size` bytes) is a lock's exact form.
bool isLockForm(const char *head, qint64 size)
{
    char lock[kHeadSize];
    lockForm(lock);
    return size == kHeadSize && std::memcmp(head, lock, kHeadSize) == 0;
}





bool readJournal(int fd, const QString &path, Contents *c, QString *error)
{
    struct stat st = {};
    if (::fstat(fd, &st) != 0) {
        *error = QStringLiteral("%1: %2").arg(path, JournalIo::systemError(errno));
        return false;
    }
    const qint64 size = st.st_size;
    // A disk or a copy may cut one short to nothing (and a saver of the earlier form, killed
    // between making the journal and writing its head, left it so).
    if (size == 0) {
        c->form = Contents::Form::Incomplete;
        return true;
    }
    int err = 0;
    char head[kHeadSize] = {};
    if (size < 8 || !WholeIo::readAt(fd, head, qMin(size, kHeadSize), 0, &err)) {
        if (err) {
            *error = readFailure(path, err);
            return false;
        }
        // Fewer than 8 bytes: nothing tells whose it is.
        c->form = size < 8 ? Contents::Form::Incomplete : Contents::Form::NotOurs;
        return true;
    }
    if (isLockForm(head, size)) {
        c->form = Contents::Form::Lock;
        c->kind = SaveJournal::Kind::Lock;
        c->headRead = true;
        return true;
    }
    bool ok = true;
    if (std::memcmp(head, kOldHeadMagic, 8) == 0) {
        c->form = trailerMatches(fd, size, kOldTailMagic, 32, path, &ok, error) ? Contents::Form::EarlierForm
                                                                                 : Contents::Form::Incomplete;
        return ok;
    }
    const bool second = std::memcmp(head, kHead2Magic, 8) == 0;
    c->third = second || std::memcmp(head, kHead3Magic, 8) == 0;
    const bool fourth = std::memcmp(head, kHead4Magic, 8) == 0;
    if (!c->third && !fourth && std::memcmp(head, kHeadMagic, 8) != 0) {
        if (!damagedJournal(fd, size, head, path, &ok, error)) {
            c->form = Contents::Form::NotOurs;
            return ok;
        }
        // Ours, its first bytes damaged: nothing in it is trusted, but the sums its records keep
        // may still show what the files are.
        c->form = Contents::Form::DamagedHead;
        readHead(head, size, c);
        if (c->headRead)
            readRecords(fd, size, c);
        return ok;
    }
    readHead(head, size, c);
    // A lock holds nothing but its head, all zero but its kind: in an earlier form's journal, a
    // head that reads as a lock in any other form, or as no kind, is a journal whose kind was
    // damaged, and may be a save's. This form's records are read whatever the kind says.
    if (c->third && !c->kindRead) {
        c->form = Contents::Form::DamagedHead;
        return true;
    }
    c->form = Contents::Form::Incomplete;
    const char *tail = second ? kTail2Magic : c->third ? kTail3Magic : fourth ? kTail4Magic : kTailMagic;
    if (!trailerMatches(fd, size, tail, kHeadSize, path, &ok, error)) {
        if (ok && c->headRead && !second)
            readRecords(fd, size, c);
        return ok;
    }
    if (second) {
        c->form = Contents::Form::EarlierForm;
        return true;
    }
    c->form = Contents::Form::Damaged;
    if (!c->headRead || c->originalSize < 0 || !readRecords(fd, size - kTailSize, c) || !c->kindRead)
        return true;
    const bool patchRecords = !c->regions.empty() || !c->untouched.empty() || c->newSize >= 0;
    if (c->kind == SaveJournal::Kind::Replace && (!c->hasReplacement || patchRecords))
        return true;
    if (c->kind == SaveJournal::Kind::Patch && (c->hasReplacement || c->newSize < 0 || !coversTheFile(*c)))
        return true;
    if (c->kind == SaveJournal::Kind::Companions
        && (c->hasReplacement || patchRecords || !c->found.present || !c->namesFile || c->companions.empty()))
        return true;
    c->form = Contents::Form::Complete;
    return true;
}

void inferKind(Contents *c)
{
    if (!c->headRead || c->kindRead || c->third)
        return;
    const bool patchRecords = !c->regions.empty() || !c->untouched.empty() || c->newSize >= 0;
    if (patchRecords && !c->hasReplacement)
        c->kind = SaveJournal::Kind::Patch;
    else if (c->hasReplacement && !patchRecords)
        c->kind = SaveJournal::Kind::Replace;
    else if (!c->hasReplacement && !patchRecords && !c->companions.empty() && c->found.present)
        c->kind = SaveJournal::Kind::Companions;
    else
        return;
    c->kindInferred = true;
}

} // namespace JournalForm
