#pragma once

#include "savejournal.h"

#include <QString>
#include <QtGlobal>

#include <vector>

// The journal file, little-endian:
//   head     "VXJRNL05", kind (u32: 1 patch, 2 replace, 4 companions), flags (u32: 1 = a protected file is named), original size
//            (i64), the protected file's device (u64), inode (u64), modification and change
//            times (i64, ns)
//   records  type (u32), 0 (u32), three numbers (i64 a, b, c), then
//            1 region:      a offset, b old size, c new size; the old bytes; the sum (u32,
//                           SaveJournal::pieceSum) of each 512-byte piece (at file offsets that
//                           are multiples of 512) of the part the new bytes cover,
//                           [offset, offset + min(old, new size))
//            3 new size:    a the size the save leaves the file at
//            4 untouched:   a offset, b size, c piece size; the sum (SaveJournal::wideSum) of
//                           each piece (at file offsets that are multiples of the piece size) of
//                           [offset, offset + size)
//            6 found:       a the protected file's size, b its modification time (ns), c piece
//                           size; the sum (wideSum) of each piece of [0, size), as the save found
//                           the file; right after the head
//            7 replacement: a name length, b device, c inode; its size (i64), modification time
//                           (i64, ns) and piece size (i64); the sum (wideSum) of each piece of
//                           [0, size); the name (UTF-8)
//            8 companion:   a 1 (a file the save writes) or 2 (one it removes), b its size, c piece
//                           size; the sum (wideSum) of each piece of [0, size) of the new file (the
//                           one that goes); the length (i64) of the name the file goes under, the
//                           length (i64) of the name of the temporary file that holds it (0 for a
//                           removal); the two names (UTF-8, without folder: both lie beside the
//                           radargram)
//            9 replaced:    right after a write's record 8, what the save found under that name: a 0
//                           (no file), 1 (a regular file) or 2 (something else, or a file it could not
//                           read), b its size, c piece size; for 1, the sum (wideSum) of each piece of
//                           [0, size). A write replaces only that: a file put under the name since is
//                           kept. The suite's earlier programs wrote no record 9: what their writes
//                           replaced is not known, and only a name that holds no file, or the save's
//                           own new content, is taken as theirs to replace.
// A name in a record 8 is the bytes the system is given, without folder: a name with a control
// character (a NUL would end it early), a '/', "." or "..", or bytes that are no UTF-8, is refused,
// and the journal with it.
// A patch journal's regions and untouched parts cover the original file exactly, once. A
// companions journal (kind 4) protects no byte of the radargram: it names the files of the set
// that its save puts in place beside the radargram, which is named by the head and by the found
// record (6, the radargram as that save leaves it); it follows a patch once its new bytes are on
// the disk, or stands alone for a save of companion files only, and tells the next reader to
// finish the set when the radargram holds what the record shows. Patch and replace journals name
// the set's files too (records 8): a rollback removes their temporary files, a replacement found
// whole under the name has them put in place.
// An inode number is given again to the next file made once its file is gone, and a copy has
// another: a file is told by its content, size and times, its inode only speeding the answer.
//   trailer  "VXJEND05", length of all before the trailer (i64), CRC-32 of it (u32), 0 (u32)
// Only a trailer that matches what precedes it makes the journal complete. Under the journal's
// name there is, at every instant of a save, nothing, a lock, or a complete journal flushed to the
// disk: each is made whole in a file without a name and then given it (linkat, or rename over
// what was there), so that a journal that is not complete comes only from a damaged disk or a
// copy cut short, and its file is judged by what the journal's sums show of it.
//
// A lock has one exact form, read alike by the earlier form's programs: the head "VXJRNL03" of
// kind 3 whose other fields are all zero, and nothing after it; a head of kind 3 in any other form
// is a damaged journal.
//
// The form before ("VXJRNL04", "VXJEND04") is this one without companions: read alike.
//
// The earlier form ("VXJRNL03", trailer "VXJEND03") had no whole-content sums: its found record
// (5: a size, b modification time, c a sum of 33 pieces of 4 KB spread over the file) and its
// replacement (2: a name length, b device, c inode; size, modification time, that sampled sum
// (u32), 0 (u32), the name) tell a file only where it lies. A save of that form killed before its
// trailer left a journal cut short. Its journals are still settled by what they show: a complete
// patch journal by the whole content, as this form's (its untouched parts summed by pieceSum); a
// replace journal only beside the files it names, in place; one cut short only beside the
// untouched file, in place. The forms before it
// ("VXJRNL01", "VXJRNL02") cannot show the parts of the file their save did not touch: a complete
// one is set aside, the head of one cut short is read as the third form's.
namespace JournalForm {

inline constexpr char kHeadMagic[8] = {'V', 'X', 'J', 'R', 'N', 'L', '0', '5'};
inline constexpr char kTailMagic[8] = {'V', 'X', 'J', 'E', 'N', 'D', '0', '5'};
inline constexpr char kHead4Magic[8] = {'V', 'X', 'J', 'R', 'N', 'L', '0', '4'};
inline constexpr char kTail4Magic[8] = {'V', 'X', 'J', 'E', 'N', 'D', '0', '4'};
inline constexpr char kHead3Magic[8] = {'V', 'X', 'J', 'R', 'N', 'L', '0', '3'};
inline constexpr char kTail3Magic[8] = {'V', 'X', 'J', 'E', 'N', 'D', '0', '3'};
inline constexpr char kHead2Magic[8] = {'V', 'X', 'J', 'R', 'N', 'L', '0', '2'};
inline constexpr char kTail2Magic[8] = {'V', 'X', 'J', 'E', 'N', 'D', '0', '2'};
inline constexpr char kOldHeadMagic[8] = {'V', 'X', 'J', 'R', 'N', 'L', '0', '1'};
inline constexpr char kOldTailMagic[8] = {'V', 'X', 'J', 'E', 'N', 'D', '0', '1'};
// The lock keeps the earlier form's head: programs of both forms let it go without a word.
inline constexpr const char *kLockMagic = kHead3Magic;
inline constexpr qint64 kHeadSize = 56;
inline constexpr qint64 kRecordHead = 32;
inline constexpr qint64 kTailSize = 24;
inline constexpr qint64 kMaxName = 4096;
inline constexpr quint32 kNamesFile = 1;
inline constexpr quint32 kRegion = 1;
inline constexpr quint32 kReplacement3 = 2;
inline constexpr quint32 kNewSize = 3;
inline constexpr quint32 kUntouched = 4;
inline constexpr quint32 kFound3 = 5;
inline constexpr quint32 kFound = 6;
inline constexpr quint32 kReplacement = 7;
inline constexpr quint32 kCompanion = 8;
inline constexpr qint64 kCompanionWrite = 1;
inline constexpr qint64 kCompanionRemoval = 2;
inline constexpr quint32 kReplaced = 9;
inline constexpr qint64 kReplacedNothing = 0;
inline constexpr qint64 kReplacedFile = 1;
inline constexpr qint64 kReplacedOther = 2;

// A region of a patch: the old bytes it keeps and where they lie in the journal.
struct Region {
    qint64 offset = 0;
    qint64 oldSize = 0;
    qint64 newSize = 0;
    qint64 at = 0;     // where the old bytes lie in the journal
    qint64 sumsAt = 0; // where the sums of the new pieces lie

    qint64 written() const { return qMin(oldSize, newSize); }
};

// A part of the file the save does not write, and where the sums of its pieces lie.
struct Untouched {
    qint64 offset = 0;
    qint64 size = 0;
    qint64 piece = 0;
    qint64 sumsAt = 0;
};

// Sums of every piece of a whole file, as a journal keeps them.
struct WholeSums {
    bool present = false;
    qint64 size = 0;
    qint64 modified = 0;
    qint64 piece = 0;
    qint64 sumsAt = 0; // where they lie in the journal
};

struct Contents {
    enum class Form {
        NotOurs,     // no journal of the suite: another file under its name
        Lock,        // a lock's exact form: it protects nothing
        Incomplete,  // a journal without a trailer that matches (cut short, damaged)
        EarlierForm, // complete, of a form that cannot show what its save did not touch
        Complete,
        Damaged,     // complete, but its records do not make sense
        DamagedHead  // a journal of the suite whose head is damaged: nothing tells what its save did
    };
    Form form = Form::NotOurs;
    // The third form ("VXJRNL03"; "VXJRNL02" for the head of one cut short): its journals show a
    // file only where it lies.
    bool third = false;
    bool headRead = false; // a head of a known form was read whole (told even when not complete)
    bool kindRead = false; // its kind is a patch's, a replace's or a companions journal's
    // Its kind could not be read, but its records are those of one kind alone (regions, a
    // replacement, or files of the set and nothing else): `kind` is that one.
    bool kindInferred = false;
    SaveJournal::Kind kind = SaveJournal::Kind::Patch;
    bool namesFile = false;
    quint64 device = 0;
    quint64 inode = 0;
    qint64 modified = 0;
    qint64 changed = 0;
    qint64 originalSize = 0;
    qint64 newSize = -1;
    WholeSums found; // the protected file as the save found it
    std::vector<Region> regions;
    std::vector<Untouched> untouched;
    bool hasReplacement = false;
    QString replacement;
    quint64 replacementDevice = 0;
    quint64 replacementInode = 0;
    WholeSums replacementSums; // size and time always; sums in this form's journals
    quint32 replacementSampled = 0; // the third form's sampled sum
    // The files of the set the save puts in place or removes beside the radargram.
    struct Companion {
        bool removal = false;
        QString name;      // the file's name, beside the radargram
        QString temporary; // the temporary file that holds its new content (a write)
        WholeSums sums;    // of the new content, or of the file that goes
        // A write: what the save found under the name (record 9), when the journal tells it.
        bool replacedTold = false;
        bool replacedNothing = false; // no file was there
        WholeSums replaced;           // the regular file that was there
    };
    std::vector<Companion> companions;
    // A name a record holds that no file of the set may have (its bytes shown, a control
    // character as \xNN): the journal is refused with it.
    QString refused;
};

// A journal whose kind could not be read, of this form: its kind as its records show it, when they
// are of one kind alone (kindInferred).
void inferKind(Contents *c);
// Whether `name`, as a journal holds it, is a plain file name the system takes as it stands: not
// empty, no control character, no '/', not "." nor "..", UTF-8 that reads back to the same bytes.
bool isPlainName(const QByteArray &name);
// `name` for the log and the user: a control character or a byte that is no UTF-8 as \xNN.
QString shownName(const QByteArray &name);

// The head of a lock, in its one exact form.
void lockForm(char *head);
// Whether `head` (the first kHeadSize bytes of a journal of `size` bytes) is a lock's exact form.
bool isLockForm(const char *head, qint64 size);

// Reads what the journal open on `fd` holds. Nothing of a journal that is not complete is
// trusted: only its form, its head when whole, and the records before the cut are told. False
// only when the journal cannot be read (the reason in `error`).
bool readJournal(int fd, const QString &path, Contents *c, QString *error);

} // namespace JournalForm
