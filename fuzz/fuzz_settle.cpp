// The settling of a save cut short (UnfinishedSave::settleAndSweep: the journal reader
// SaveJournal::recover, then the sweep of the suite's leftovers), over a folder the input makes.
//
// The input: one byte of settings, the journal's bytes, after "\n--radargram--\n" the radargram's
// bytes, after "\n--names--\n" further files beside them, one a line: "name" (holding its name),
// "name<TAB>content", "name<TAB>=other" (a hard link to `other`) or "name<TAB>>target" (a symbolic
// link). "@" in a name stands for the radargram's file name.
// The settings byte: bits 0-1 choose the radargram's name, bit 2 leaves the radargram out, bit 7
// the journal; bits 3-5 make a journal fit the folder the way a real save's would, since no
// mutation guesses an inode, a change time, a content sum or a CRC-32: bit 3 writes the
// radargram's identity (device, inode, times) into the head and its size, time and sums into a
// found record, bit 4 that of the file each replacement record names, with its size, time and
// content sums (with bit 6, the radargram's when no file has that name: the rename happened), bit
// 5 replaces the trailer with one of the head's form that matches what precedes it. These follow the journal's layout in journalform.h; the rules
// below hold whatever the layout.
//
// Whatever the journal says, the settling must:
// - remove nothing but the journal and unheld temporary files of the suite's own form for the
//   radargram or its companions, and change no other file; a temporary file that goes may only
//   reappear whole as the content kept beside a journal set aside;
// - never replace or remove the radargram, never grow it by more than the journal's size (a
//   journal gives back only bytes it holds, as when it undoes a save that shortened the file),
//   and never write into it when it keeps it as it is (nothing to settle, the new content kept,
//   anything set aside);
// - leave nothing under the journal's name unless it says another program is saving or that it
//   failed; a journal set aside, and a file there that is no journal (which is never removed),
//   is the same file, whole, under "<journal>.set-aside" (or a numbered one beside an earlier).
// A broken rule aborts, with the rule on the standard error.
#include "companionnames.h"
#include "fuzzsupport.h"
#include "savejournal.h"
#include "replacingfile.h"
#include "unfinishedsave.h"

#include <QMap>
#include <QtEndian>

#include <cstdio>
#include <cstdlib>
#include <limits>

#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr qint64 kHead = 56;
constexpr qint64 kRecordHead = 32;
constexpr qint64 kTrailer = 24;
constexpr qint64 kPiece = 512;
// Files larger than this are not read back: only a radargram that grew can be, and its size tells.
constexpr qint64 kReadBack = 64 << 20;

const char *const kRadargramNames[] = {"line.gpr2", "line", "2024.05.01.gpr2", "survey.gprx"};

[[noreturn]] void broken(const char *rule, const QString &name)
{
    std::fprintf(stderr, "fuzz_settle: %s: %s\n", rule, qPrintable(name));
    std::abort();
}

// CRC-32 as the journal's trailer holds it (zlib's, initial value 0), bit by bit: inputs are small.
quint32 crc32(const QByteArray &data)
{
    quint32 crc = 0xFFFFFFFFu;
    for (const char byte : data) {
        crc ^= quint8(byte);
        for (int k = 0; k < 8; ++k)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

qint64 timeNs(const struct timespec &t)
{
    return qint64(t.tv_sec) * 1000000000 + t.tv_nsec;
}

bool identityOf(const QString &path, struct stat *st)
{
    return ::lstat(QFile::encodeName(path).constData(), st) == 0;
}

// The sum a replace journal of the earlier form keeps of its file's content: 33 pieces of 4 KB
// spread over it, or all of a smaller file (see sampledSum in journalio.cpp).
quint32 contentSum(const QString &path, qint64 size)
{
    constexpr qint64 piece = 4096;
    constexpr qint64 samples = 33;
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    QByteArray bytes;
    if (size <= piece * samples) {
        bytes = f.read(size);
    } else {
        for (qint64 i = 0; i < samples; ++i) {
            if (!f.seek(i * (size - piece) / (samples - 1)))
                return 0;
            bytes += f.read(piece);
        }
    }
    return SaveJournal::pieceSum(bytes.constData(), bytes.size());
}

// The sums a journal of this form keeps of a whole file: one per `piece` bytes, written over
// `at` as far as the journal holds them.
void writeWholeSums(QByteArray &journal, qint64 at, const QString &path, qint64 piece)
{
    QFile f(path);
    // A journal keeps pieces of 64 KB: a mutated size is not read in one block.
    if (piece <= 0 || piece > (16 << 20) || !f.open(QIODevice::ReadOnly))
        return;
    for (; at + 4 <= journal.size(); at += 4) {
        const QByteArray bytes = f.read(piece);
        if (bytes.isEmpty())
            return;
        qToLittleEndian<quint32>(SaveJournal::wideSum(bytes.constData(), bytes.size()), journal.data() + at);
    }
}

// Makes the journal fit the folder as the settings ask (see the top of this file).
void fitJournal(QByteArray &journal, quint8 settings, const QString &folder, const QString &radargram)
{
    const bool seal = settings & 0x20;
    if (seal && journal.size() >= kTrailer && journal.mid(journal.size() - kTrailer, 7) == "VXJEND0")
        journal.chop(kTrailer);
    struct stat st = {};
    if ((settings & 0x08) && journal.size() >= kHead && identityOf(radargram, &st)) {
        qToLittleEndian<quint64>(quint64(st.st_dev), journal.data() + 24);
        qToLittleEndian<quint64>(quint64(st.st_ino), journal.data() + 32);
        qToLittleEndian<qint64>(timeNs(st.st_mtim), journal.data() + 40);
        qToLittleEndian<qint64>(timeNs(st.st_ctim), journal.data() + 48);
    }
    if (settings & 0x10) {
        // The records, as the format in journalform.h lays them out.
        const qint64 end = journal.size();
        for (qint64 at = kHead; at + kRecordHead <= end;) {
            char *record = journal.data() + at;
            const quint32 type = qFromLittleEndian<quint32>(record);
            const qint64 a = qFromLittleEndian<qint64>(record + 8);
            const qint64 b = qFromLittleEndian<qint64>(record + 16);
            const qint64 c = qFromLittleEndian<qint64>(record + 24);
            const qint64 body = at + kRecordHead;
            if (type == 1 || type == 4) {
                // A region's old bytes and the sums of its new pieces; an untouched part's sums.
                const qint64 old = type == 1 ? b : 0;
                const qint64 covered = type == 1 ? qMin(b, c) : b;
                const qint64 piece = type == 1 ? kPiece : c;
                if (a < 0 || b < 0 || c < 0 || piece <= 0 || old > end - body)
                    break;
                if (covered > 0 && a > std::numeric_limits<qint64>::max() - covered)
                    break;
                const qint64 pieces = covered <= 0 ? 0 : (a + covered - 1) / piece - a / piece + 1;
                if (pieces > (end - body - old) / 4)
                    break;
                at = body + old + 4 * pieces;
            } else if (type == 3 || type == 5) {
                at = body; // the new size, or the earlier form's found file, in the record's head
            } else if (type == 6) {
                // The file the save found: its size, time and piece size, then a sum per piece.
                const qint64 pieces = a < 0 || c <= 0 ? -1 : a / c + (a % c != 0 ? 1 : 0);
                if (pieces < 0 || pieces > (end - body) / 4)
                    break;
                if ((settings & 0x08) && identityOf(radargram, &st) && S_ISREG(st.st_mode) && qint64(st.st_size) == a) {
                    qToLittleEndian<qint64>(timeNs(st.st_mtim), record + 16);
                    writeWholeSums(journal, body, radargram, c);
                }
                at = body + 4 * pieces;
            } else if (type == 7) {
                // The name's length, device and inode; its size, time and piece size, a sum per
                // piece, then its name.
                if (a <= 0 || a > end - body - 24)
                    break;
                const qint64 size = qFromLittleEndian<qint64>(journal.constData() + body);
                const qint64 piece = qFromLittleEndian<qint64>(journal.constData() + body + 16);
                const qint64 pieces = size < 0 || piece <= 0 ? -1 : size / piece + (size % piece != 0 ? 1 : 0);
                if (pieces < 0 || pieces > (end - body - 24 - a) / 4)
                    break;
                const qint64 sums = 4 * pieces;
                const QString name = QString::fromUtf8(journal.mid(body + 24 + sums, a));
                QString path = folder + QLatin1Char('/') + name;
                bool named = !name.contains(QLatin1Char('/')) && identityOf(path, &st) && S_ISREG(st.st_mode);
                if (!named && (settings & 0x40) && identityOf(radargram, &st) && S_ISREG(st.st_mode)) {
                    path = radargram;
                    named = true;
                }
                if ((settings & 0x10) && named && qint64(st.st_size) == size) {
                    qToLittleEndian<quint64>(quint64(st.st_dev), record + 16);
                    qToLittleEndian<quint64>(quint64(st.st_ino), record + 24);
                    qToLittleEndian<qint64>(timeNs(st.st_mtim), journal.data() + body + 8);
                    writeWholeSums(journal, body + 24, path, piece);
                }
                at = body + 24 + sums + a;
            } else if (type == 2) {
                // The name's length, device and inode; then its size, modification time, content
                // sum and name.
                if (a <= 0 || a > end - body - 24)
                    break;
                const QString name = QString::fromUtf8(journal.mid(body + 24, a));
                QString path = folder + QLatin1Char('/') + name;
                bool named = !name.contains(QLatin1Char('/')) && identityOf(path, &st) && S_ISREG(st.st_mode);
                // Bit 6: a replacement no longer there was renamed over the radargram.
                if (!named && (settings & 0x40) && identityOf(radargram, &st) && S_ISREG(st.st_mode)) {
                    path = radargram;
                    named = true;
                }
                if (named) {
                    qToLittleEndian<quint64>(quint64(st.st_dev), record + 16);
                    qToLittleEndian<quint64>(quint64(st.st_ino), record + 24);
                    qToLittleEndian<qint64>(qint64(st.st_size), journal.data() + body);
                    qToLittleEndian<qint64>(timeNs(st.st_mtim), journal.data() + body + 8);
                    qToLittleEndian<quint32>(contentSum(path, st.st_size), journal.data() + body + 16);
                }
                at = body + 24 + a;
            } else {
                break;
            }
        }
    }
    if (seal) {
        char trailer[kTrailer] = {'V', 'X', 'J', 'E', 'N', 'D', '0', '4'};
        if (journal.startsWith("VXJRNL0"))
            trailer[7] = journal.at(7);
        qToLittleEndian<qint64>(journal.size(), trailer + 8);
        qToLittleEndian<quint32>(crc32(journal), trailer + 16);
        journal.append(trailer, kTrailer);
    }
}

// Puts the files of the names part into the folder.
void makeNames(const QByteArray &names, const QString &folder, const QString &radargramName, const QString &journalName)
{
    for (const QByteArray &line : names.split('\n')) {
        const auto [rawName, content] = Fuzz::split(line, QByteArrayLiteral("\t"));
        QString name = QString::fromUtf8(rawName);
        name.replace(QLatin1Char('@'), radargramName);
        if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String("..") || name.contains(QLatin1Char('/'))
            || name == radargramName || name == journalName)
            continue;
        const QByteArray path = QFile::encodeName(folder + QLatin1Char('/') + name);
        if (content.startsWith('=') || content.startsWith('>')) {
            QString other = QString::fromUtf8(content.mid(1));
            other.replace(QLatin1Char('@'), radargramName);
            // A link that cannot be made is left out, as a file would be.
            if (content.startsWith('='))
                (void)!::link(QFile::encodeName(folder + QLatin1Char('/') + other).constData(), path.constData());
            else
                (void)!::symlink(QFile::encodeName(other).constData(), path.constData());
            continue;
        }
        QFile f(QFile::decodeName(path));
        if (f.open(QIODevice::WriteOnly | QIODevice::NewOnly))
            f.write(content.isNull() ? rawName : content);
    }
}

struct Entry {
    struct stat st = {};
    QByteArray content; // a regular file's bytes, a link's target
};

QMap<QString, Entry> snapshot(const QString &folder)
{
    QMap<QString, Entry> entries;
    const QStringList names = QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QString &name : names) {
        Entry e;
        const QString path = folder + QLatin1Char('/') + name;
        if (!identityOf(path, &e.st))
            continue;
        if (S_ISLNK(e.st.st_mode)) {
            e.content = QFile::encodeName(QFile::symLinkTarget(path));
        } else if (S_ISREG(e.st.st_mode) && e.st.st_size <= kReadBack) {
            QFile f(path);
            if (f.open(QIODevice::ReadOnly))
                e.content = f.readAll();
        }
        entries.insert(name, e);
    }
    return entries;
}

// A journal of the suite's, whole or damaged, by the rule every reader follows: an empty file
// (its saver died before writing it), one whose first 8 bytes are one of the heads of any form but
// for at most two bytes, or one that ends with a trailer of any form whose length field is the
// size of what precedes it. Anything else under the journal's name is another program's file.
bool isJournal(const QByteArray &content)
{
    if (content.isEmpty())
        return true;
    for (const char *head : {"VXJRNL01", "VXJRNL02", "VXJRNL03", "VXJRNL04", "VXJRNL05"}) {
        int differing = 0;
        for (int i = 0; i < 8 && i < content.size(); ++i)
            differing += content.at(i) != head[i] ? 1 : 0;
        if (content.size() >= 8 && differing <= 2)
            return true;
    }
    if (content.size() < kTrailer + 8)
        return false;
    const QByteArray trailer = content.right(kTrailer);
    for (const char *tail : {"VXJEND01", "VXJEND02", "VXJEND03", "VXJEND04", "VXJEND05"})
        if (trailer.startsWith(tail) && qFromLittleEndian<qint64>(trailer.constData() + 8) == content.size() - kTrailer)
            return true;
    return false;
}

// A lock journal's one form: the head of kind 3, every other field zero, nothing after it.
bool isLockForm(const QByteArray &content)
{
    QByteArray lock("VXJRNL03\x03", 9);
    lock += QByteArray(56 - lock.size(), '\0');
    return content == lock;
}

bool sameFile(const struct stat &a, const struct stat &b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Whether `name` is a temporary file of the suite's own form for the radargram or one of its
// companions (a file whose name begins with the companions' base name and a separator).
bool ownLeftover(const QString &name, const QString &radargramPath)
{
    const QString form = ReplacingFile::temporaryTemplate(QString());
    const qsizetype extra = form.size(); // "." + the mark + six characters
    if (name.size() <= extra)
        return false;
    const QString finalName = name.mid(1, name.size() - extra);
    if (!ReplacingFile::isTemporaryOf(name, finalName))
        return false;
    if (finalName == QFileInfo(radargramPath).fileName())
        return true;
    const QString base = CompanionNames::fileBaseName(radargramPath);
    return !base.isEmpty() && finalName.startsWith(base)
        && (finalName.size() == base.size() || finalName.at(base.size()) == QLatin1Char('.')
            || finalName.at(base.size()) == QLatin1Char('_'));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    const quint8 settings = data[0];
    const auto [journalPart, rest] = Fuzz::split(Fuzz::bytes(data + 1, size - 1), QByteArrayLiteral("\n--radargram--\n"));
    const auto [radargramBytes, names] = Fuzz::split(rest, QByteArrayLiteral("\n--names--\n"));

    Fuzz::clearFolder(QStringLiteral("settle"));
    const QString folder = QFileInfo(Fuzz::path(QStringLiteral("settle"))).canonicalFilePath();
    const QString radargramName = QString::fromLatin1(kRadargramNames[settings & 0x03]);
    const QString radargram = folder + QLatin1Char('/') + radargramName;
    const QString journal = CompanionNames::saveJournalFileName(radargram);
    const QString journalName = QFileInfo(journal).fileName();

    if (!(settings & 0x04))
        Fuzz::writeFile(QStringLiteral("settle/") + radargramName, radargramBytes);
    makeNames(names, folder, radargramName, journalName);
    QByteArray journalBytes = journalPart;
    fitJournal(journalBytes, settings, folder, radargram);
    if (!(settings & 0x80))
        Fuzz::writeFile(QStringLiteral("settle/") + journalName, journalBytes);

    const QMap<QString, Entry> before = snapshot(folder);
    const UnfinishedSave::Result result = UnfinishedSave::settleAndSweep(radargram, 0);
    // "<journal>.set-aside", or a numbered one beside an earlier.
    const QString setAsideName = QFileInfo(result.setAsideAs).fileName();
    const QMap<QString, Entry> after = snapshot(folder);
    using Outcome = UnfinishedSave::Outcome;
    const bool settled = result.outcome != Outcome::Busy && result.outcome != Outcome::Failed;

    // The radargram: never grown past what the journal could hold, never replaced or removed, and
    // not written when it is kept as it is.
    const auto radargramBefore = before.constFind(radargramName);
    const auto radargramAfter = after.constFind(radargramName);
    if (radargramBefore == before.cend()) {
        if (radargramAfter != after.cend())
            broken("a radargram appeared", radargramName);
    } else {
        if (radargramAfter == after.cend())
            broken("the radargram was removed", radargramName);
        if (!sameFile(radargramBefore->st, radargramAfter->st))
            broken("the radargram was replaced", radargramName);
        if (radargramAfter->st.st_size > qint64(radargramBefore->st.st_size) + journalBytes.size())
            broken("the radargram grew by more than the journal holds", radargramName);
        const bool keptAsItIs = result.outcome == Outcome::None || result.outcome == Outcome::KeptNew
            || result.outcome == Outcome::SetAside || result.outcome == Outcome::Doubtful
            || result.outcome == Outcome::NotReplaced || result.outcome == Outcome::SetNotFinished
            || result.outcome == Outcome::NotAJournal;
        if (keptAsItIs && radargramAfter->content != radargramBefore->content)
            broken("the radargram was written though it was kept as it is", radargramName);
    }

    // The journal: settled, it is gone or set aside whole. A file under its name that is no
    // journal is someone else's: moved aside whole, never removed.
    const auto journalBefore = before.constFind(journalName);
    const auto journalAfter = after.constFind(journalName);
    const bool setAside = result.outcome == Outcome::SetAside || result.outcome == Outcome::Doubtful
        || result.outcome == Outcome::NotReplaced || result.outcome == Outcome::SetNotFinished
        || result.outcome == Outcome::NotAJournal;
    // Only a lock's exact form goes without a word: any other journal is applied, or set aside.
    if (result.outcome == Outcome::None && journalBefore != before.cend() && S_ISREG(journalBefore->st.st_mode)
        && !isLockForm(journalBefore->content))
        broken("a journal that is no lock's exact form was removed without a word", journalName);
    if (settled && journalAfter != after.cend())
        broken("something remains under the journal's name after the settling", journalName);
    const bool notAJournal = journalBefore != before.cend()
        && (!S_ISREG(journalBefore->st.st_mode) || (journalBefore->content.size() >= 8 && !isJournal(journalBefore->content)));
    if (settled && notAJournal && !setAside)
        broken("a file under the journal's name that is no journal was not set aside", journalName);
    if (setAside) {
        const auto aside = after.constFind(setAsideName);
        if (journalBefore == before.cend() || aside == after.cend() || !sameFile(aside->st, journalBefore->st)
            || aside->content != journalBefore->content)
            broken("the journal said to be set aside is not there whole", setAsideName);
    }
    // The content kept beside a journal set aside: a temporary file of the suite's that went.
    const QString keptName = QFileInfo(result.keptContent).fileName();
    if (!keptName.isEmpty()) {
        const auto kept = after.constFind(keptName);
        bool fromOwnLeftover = false;
        if (kept != after.cend())
            for (auto it = before.cbegin(); it != before.cend(); ++it)
                fromOwnLeftover = fromOwnLeftover
                    || (sameFile(it->st, kept->st) && !after.contains(it.key()) && ownLeftover(it.key(), radargram)
                        && it->content == kept->content);
        const bool keptBesideAside = result.outcome == Outcome::SetAside || result.outcome == Outcome::Doubtful
            || result.outcome == Outcome::NotReplaced;
        if (!keptBesideAside || before.contains(keptName) || !fromOwnLeftover)
            broken("the content said to be kept is not a leftover of the suite's, whole", keptName);
    }

    // Everything else stays as it was, but the suite's own leftovers.
    for (auto it = before.cbegin(); it != before.cend(); ++it) {
        const QString &name = it.key();
        if (name == radargramName || name == journalName)
            continue;
        const auto now = after.constFind(name);
        if (now == after.cend()) {
            // A companion the finished save removed goes, as that save meant it to: a file of the
            // radargram's set, whatever else a journal's records name.
            const bool companionRemoved = result.set.removed.contains(name) && CompanionNames::isSetFileName(name, radargram);
            if (!(S_ISREG(it->st.st_mode) && (ownLeftover(name, radargram) || companionRemoved)))
                broken("a file that is not the suite's own leftover was removed", name);
            continue;
        }
        // A companion the finished save wrote is the suite's own temporary file renamed over it.
        if (result.set.finished.contains(name)) {
            bool fromOwnLeftover = false;
            for (auto was = before.cbegin(); was != before.cend(); ++was)
                fromOwnLeftover = fromOwnLeftover || (sameFile(was->st, now->st) && ownLeftover(was.key(), radargram));
            if (!fromOwnLeftover)
                broken("a companion said to be put in place is not the save's own file", name);
            continue;
        }
        if (!sameFile(it->st, now->st) || it->st.st_mode != now->st.st_mode)
            broken("a file was replaced", name);
        // A name of the radargram itself (a hard link) changes with it.
        const bool radargramItself = radargramBefore != before.cend() && sameFile(it->st, radargramBefore->st);
        if (!radargramItself && now->content != it->content)
            broken("a file was changed", name);
    }
    for (auto it = after.cbegin(); it != after.cend(); ++it) {
        if (before.contains(it.key()) || (it.key() == setAsideName && setAside) || it.key() == keptName)
            continue;
        // What may be a save's only copy, kept under a visible name: a temporary file of the
        // suite's own that went from its place.
        bool fromOwnLeftover = false;
        for (auto was = before.cbegin(); was != before.cend(); ++was)
            fromOwnLeftover = fromOwnLeftover
                || (sameFile(was->st, it->st) && !after.contains(was.key()) && ownLeftover(was.key(), radargram)
                    && was->content == it->content);
        const bool finishedHere = result.set.finished.contains(it.key());
        const bool keptHere = result.set.keptAside.contains(it.key()) || result.set.unsure.contains(it.key())
            || result.set.changedSavedAs.contains(it.key()) || result.set.unshownSavedAs.contains(it.key());
        if (!fromOwnLeftover || !(keptHere || finishedHere))
            broken("a file appeared", it.key());
    }
    return 0;
}
