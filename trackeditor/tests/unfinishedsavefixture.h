#pragma once

// What a program killed in the middle of saving a radargram leaves beside it, made the way such a
// program makes it: a forked copy of the test saves through the real SaveJournal (and
// ReplacingFile) and dies by SIGKILL at the chosen point, or stays alive holding its journal;
// then, for some kinds, the user or the disk does what comes next (another file moved under the
// name, the hidden temporary file deleted, a journal damaged). Beside it lie the hidden files
// that other tools and the user keep next to radargrams, which no program of the suite may
// remove. Shared by the tests that start the suite's readers of radargrams on such a file, with
// what they need to run those programs: their log read as it grows, and their message boxes
// answered through the X server (xdotool) as a user answers them.

#include "companionnames.h"
#include "filestamp.h"
#include "savejournal.h"
#include "replacingfile.h"

#include <QByteArray>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QProcess>
#include <QRegularExpression>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QTest>
#include <QtEndian>

#include <cerrno>
#include <csignal>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace unfinishedsave {

enum class Leftover {
    // A patch journal sealed and half of the new bytes written over the file: mixed on the disk.
    PatchCutShort,
    // The new file complete beside the old one, not renamed over it yet.
    ReplacementNotRenamed,
    // The new file renamed over the old one, the journal not removed yet.
    ReplacementRenamed,
    // Another program is saving now: its journal is there and locked.
    SaveRunning,
    // A patch cut short as in PatchCutShort; then the user moves another version of the
    // radargram under the name (written elsewhere in the folder and renamed over it):
    // anotherVersion() of the save's new content, which another program edited in one place.
    // That piece is neither the save's old bytes nor its new ones: the journal is not this
    // file's, wherever the file came from.
    PatchCutShortThenAnotherFile,
    // The new file complete beside the old one, not renamed over it yet, as in
    // ReplacementNotRenamed; then its hidden temporary file is deleted (by the user, or left
    // behind by a move of the set): the name still leads to the old file.
    ReplacementGone,
    // A patch cut short as in PatchCutShort; then the folder is carried away and back with
    // `cp -a` through another file system (a field computer's folder copied to the office, a
    // backup put back): every file is a copy, with another inode and change time, the same
    // bytes and modification times. Repaired as the original would have been.
    PatchCutShortThenCopied,
    // No save ran: a journal cut short (no trailer) of the earliest form lies beside the file,
    // its head naming the radargram itself as the replacement, as a disk error or a folder
    // copied from another computer leaves one. Written by the test, not by a saver. Nothing
    // shows that the file is untouched.
    JournalNamingTheRadargram,
    // A patch cut short as in PatchCutShort; then one bit of its journal's kind is flipped (a
    // damaged disk): the patch kind (1) reads as a lock's (3). The journal is the only copy of
    // the old bytes and no lock's form: it is set aside, the file left as the crash left it
    // (mixed), and the user told it may hold part of that save.
    PatchCutShortKindDamaged,
    // The new file renamed over the old one, as in ReplacementRenamed; then one bit of its
    // journal's trailer flipped (a damaged disk): the journal is no longer complete, but the sums
    // it keeps of the new file show that file whole under the name.
    ReplacementRenamedTrailerDamaged,
    // A patch cut short as in PatchCutShort; then one bit of its journal's kind flipped so that
    // the patch (1) reads as a replace (2). The half-saved file is not shown to be the one the
    // save found: the journal is set aside, the file left as the crash left it (mixed), and the
    // user told it may hold part of that save.
    PatchCutShortKindReadAsReplace,
};

// `content` as another program left it after an edit in its middle: neither the old bytes nor
// the new ones of a save there.
inline QByteArray anotherVersion(QByteArray content)
{
    const qsizetype middle = content.size() / 2;
    for (qsizetype i = middle; i < middle + 16 && i < content.size(); ++i)
        content[i] = char(content[i] ^ 0x5A);
    return content;
}

inline QByteArray readBytes(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// A program saving `path` from its old content to `newContent`. Killed (SIGKILL) where the kind
// says, or, for SaveRunning, alive and holding its journal until end(); what the kind says
// follows the kill. JournalNamingTheRadargram starts no saver: its journal is written as found.
class Saver
{
public:
    Saver() = default;
    Saver(const Saver &) = delete;
    Saver &operator=(const Saver &) = delete;
    ~Saver() { end(); }

    // Empty when the leftover is in place, else what went wrong.
    QString leave(Leftover kind, const QString &path, const QByteArray &newContent)
    {
        if (kind == Leftover::JournalNamingTheRadargram)
            return writeJournalNamingTheRadargram(path);
        const QString killed = killedSaver(kind, path, newContent);
        if (!killed.isEmpty())
            return killed;
        if (kind == Leftover::PatchCutShortThenAnotherFile)
            return moveAnotherFileUnder(path, anotherVersion(newContent));
        if (kind == Leftover::ReplacementGone)
            return deleteTemporaryFile(path);
        if (kind == Leftover::PatchCutShortThenCopied)
            return copyAwayAndBack(QFileInfo(path).absolutePath());
        if (kind == Leftover::PatchCutShortKindDamaged)
            return flipJournalKind(path, 3);
        if (kind == Leftover::PatchCutShortKindReadAsReplace)
            return flipJournalKind(path, 2);
        if (kind == Leftover::ReplacementRenamedTrailerDamaged)
            return flipTrailerBit(path);
        return QString();
    }

    // Every file of `folder` replaced by its copy made with the real `cp -a` through another
    // file system where there is one (/dev/shm), else through another folder.
    static QString copyAwayAndBack(const QString &folder)
    {
        const QString shm = QStringLiteral("/dev/shm");
        QTemporaryDir away((QFileInfo(shm).isDir() && QFileInfo(shm).isWritable() ? shm : QDir::tempPath())
                           + QStringLiteral("/vx-carried-XXXXXX"));
        if (!away.isValid())
            return QStringLiteral("no folder to carry %1 to").arg(folder);
        if (QProcess::execute(QStringLiteral("cp"), {QStringLiteral("-a"), folder + QStringLiteral("/."), away.path()}) != 0)
            return QStringLiteral("cp -a %1 failed").arg(folder);
        QDir here(folder);
        for (const QString &name : here.entryList(QDir::Files | QDir::Hidden | QDir::System))
            if (!here.remove(name))
                return QStringLiteral("%1 could not be removed").arg(name);
        if (QProcess::execute(QStringLiteral("cp"), {QStringLiteral("-a"), away.path() + QStringLiteral("/."), folder}) != 0)
            return QStringLiteral("cp -a back to %1 failed").arg(folder);
        return QString();
    }

    // Kills a saver that still runs.
    void end()
    {
        if (m_pid <= 0)
            return;
        ::kill(m_pid, SIGKILL);
        reap();
    }

private:
    // The saving program forked and killed where `kind` says (or left running, SaveRunning).
    QString killedSaver(Leftover kind, const QString &path, const QByteArray &newContent)
    {
        int ready[2];
        if (::pipe(ready) != 0)
            return QStringLiteral("pipe: %1").arg(qt_error_string(errno));
        const pid_t pid = ::fork();
        if (pid < 0)
            return QStringLiteral("fork: %1").arg(qt_error_string(errno));
        if (pid == 0) {
            ::close(ready[0]);
            const rlimit noCore{0, 0};
            ::setrlimit(RLIMIT_CORE, &noCore);
            ::_exit(save(kind, path, newContent, ready[1]));
        }
        ::close(ready[1]);
        m_pid = pid;
        if (kind == Leftover::SaveRunning) {
            char byte = 0;
            const bool running = ::read(ready[0], &byte, 1) == 1;
            ::close(ready[0]);
            return running ? QString() : QStringLiteral("the saving program ended early");
        }
        ::close(ready[0]);
        const int status = reap();
        if (!WIFSIGNALED(status) || WTERMSIG(status) != SIGKILL)
            return QStringLiteral("the saving program did not die where it should (status %1)").arg(status);
        return QString();
    }

    // `content` written under another name in the radargram's folder, then renamed over it, as
    // a user moves a file in (`mv`): a file of its own, not the one the journal was written for.
    static QString moveAnotherFileUnder(const QString &path, const QByteArray &content)
    {
        const QFileInfo info(path);
        const QString elsewhere = info.absolutePath() + QStringLiteral("/incoming-") + info.fileName();
        QFile other(elsewhere);
        if (!other.open(QIODevice::WriteOnly) || other.write(content) != content.size() || !other.flush())
            return QStringLiteral("%1: %2").arg(elsewhere, other.errorString());
        other.close();
        if (::rename(QFile::encodeName(elsewhere).constData(), QFile::encodeName(path).constData()) != 0)
            return QStringLiteral("rename %1: %2").arg(elsewhere, qt_error_string(errno));
        return QString();
    }

    // The kind of the patch journal beside `path` damaged in place to `to`: a patch read as a
    // lock (3) or as a replace (2).
    static QString flipJournalKind(const QString &path, char to)
    {
        QFile journal(CompanionNames::saveJournalFileName(QFileInfo(path).canonicalFilePath()));
        char kind = 0;
        if (!journal.open(QIODevice::ReadWrite) || !journal.seek(8) || !journal.getChar(&kind) || kind != 1
            || !journal.seek(8) || !journal.putChar(to) || !journal.flush())
            return QStringLiteral("%1: the kind of a patch journal could not be flipped").arg(journal.fileName());
        return QString();
    }

    // One bit of the checksum in the trailer (its last 24 bytes: mark, length, CRC-32, 0) of the
    // journal beside `path` flipped in place.
    static QString flipTrailerBit(const QString &path)
    {
        QFile journal(CompanionNames::saveJournalFileName(QFileInfo(path).canonicalFilePath()));
        char byte = 0;
        const qint64 at = journal.size() - 24 + 16;
        if (at < 0 || !journal.open(QIODevice::ReadWrite) || !journal.seek(at) || !journal.getChar(&byte)
            || !journal.seek(at) || !journal.putChar(char(byte ^ 0x01)) || !journal.flush())
            return QStringLiteral("%1: its trailer could not be damaged").arg(journal.fileName());
        return QString();
    }

    // The temporary file the killed replacing save left beside `path`, deleted.
    static QString deleteTemporaryFile(const QString &path)
    {
        const QFileInfo info(path);
        QDir folder(info.absolutePath());
        int deleted = 0;
        for (const QString &name : folder.entryList(QDir::Files | QDir::Hidden)) {
            if (!ReplacingFile::isTemporaryOf(name, info.fileName()))
                continue;
            if (!folder.remove(name))
                return QStringLiteral("%1 could not be deleted").arg(name);
            ++deleted;
        }
        return deleted == 1 ? QString() : QStringLiteral("%1 temporary files found beside %2, not one").arg(deleted).arg(path);
    }

    // The head of a journal of the earlier form, for a replacing save, with no trailer: "VXJRNL01",
    // kind 2 (u32), the length of the replacement's name (u32), the original size (i64), 0 (i64),
    // then the name: here the radargram's own.
    static QString writeJournalNamingTheRadargram(const QString &path)
    {
        const QFileInfo info(path);
        const QByteArray name = QFile::encodeName(info.fileName());
        QByteArray head("VXJRNL01");
        head.resize(32, '\0');
        qToLittleEndian<quint32>(2, head.data() + 8);
        qToLittleEndian<quint32>(quint32(name.size()), head.data() + 12);
        qToLittleEndian<qint64>(info.size(), head.data() + 16);
        qToLittleEndian<qint64>(0, head.data() + 24);
        QFile journal(CompanionNames::saveJournalFileName(info.canonicalFilePath()));
        if (!journal.open(QIODevice::NewOnly) || journal.write(head + name) != head.size() + name.size() || !journal.flush())
            return QStringLiteral("%1: %2").arg(journal.fileName(), journal.errorString());
        return QString();
    }

    int reap()
    {
        int status = 0;
        while (::waitpid(m_pid, &status, 0) < 0 && errno == EINTR) {
        }
        m_pid = -1;
        return status;
    }

    // The forked saver. Exit codes other than death by SIGKILL tell which step failed.
    static int save(Leftover kind, const QString &path, const QByteArray &newContent, int readyPipe)
    {
        QFile file(path);
        if (!file.open(QIODevice::ReadWrite))
            return 2;
        const QByteArray old = file.readAll();
        if (kind == Leftover::PatchCutShort || kind == Leftover::PatchCutShortThenAnotherFile
            || kind == Leftover::PatchCutShortThenCopied || kind == Leftover::PatchCutShortKindDamaged
            || kind == Leftover::PatchCutShortKindReadAsReplace || kind == Leftover::SaveRunning) {
            SaveJournal journal(path);
            if (!journal.begin(SaveJournal::Kind::Patch, old.size(), FileStamp::ofDescriptor(file.handle()))
                || !journal.keep(0, old.constData(), old.size(), newContent.constData(), newContent.size())
                || !journal.seal())
                return 3;
            if (kind == Leftover::SaveRunning) {
                const char byte = 'r';
                if (::write(readyPipe, &byte, 1) != 1)
                    return 4;
                for (;;)
                    ::pause();
            }
            // Cut short where a write the kernel stops, or a disk that loses power, leaves it: at
            // a boundary of the disk's sectors.
            const QByteArray half = newContent.left((newContent.size() / 2) & ~qsizetype(511));
            if (!file.seek(0) || file.write(half) != half.size() || !file.flush())
                return 5;
            ::raise(SIGKILL);
        }
        ReplacingFile out(path);
        // Flushed before the journal records the new file's size and time, as a save does.
        if (!out.open() || out.file().write(newContent) != newContent.size() || !out.file().flush())
            return 6;
        SaveJournal journal(out.finalPath());
        if (!journal.begin(SaveJournal::Kind::Replace, old.size(), FileStamp::of(out.finalPath()))
            || !journal.name(QFileInfo(out.file().fileName()).fileName(), FileStamp::ofDescriptor(out.file().handle()))
            || !journal.seal())
            return 7;
        if ((kind == Leftover::ReplacementRenamed || kind == Leftover::ReplacementRenamedTrailerDamaged) && !out.commit())
            return 8;
        ::raise(SIGKILL);
        return 9;
    }

    pid_t m_pid = -1;
};

// Hidden files that other tools and the user keep beside a radargram, none made by the suite:
// the user's own copy (".line.backup"), a transfer rsync has in flight (".line.gpr2." and six
// characters) and an editor's swap file (".line.gpr2.swp"). A program may remove only what it can
// prove is its own: each stays, byte for byte, whatever the settling of a save finds.
class OthersFiles
{
public:
    // Written beside `radargramPath`, from its bytes now; empty when done, else what went wrong.
    QString place(const QString &radargramPath)
    {
        const QFileInfo info(radargramPath);
        m_folder = info.absolutePath();
        const QByteArray radargram = readBytes(radargramPath);
        QByteArray swap("b0VIM 9.0");
        swap.resize(4096, '\0');
        m_files = {{QLatin1Char('.') + CompanionNames::fileBaseName(radargramPath) + QStringLiteral(".backup"), radargram},
                   {QLatin1Char('.') + info.fileName() + QStringLiteral(".m8j9yM"), radargram.left(radargram.size() / 3)},
                   {QLatin1Char('.') + info.fileName() + QStringLiteral(".swp"), swap}};
        for (auto f = m_files.cbegin(); f != m_files.cend(); ++f) {
            QFile file(m_folder + QLatin1Char('/') + f.key());
            if (!file.open(QIODevice::NewOnly) || file.write(f.value()) != f.value().size() || !file.flush())
                return QStringLiteral("%1: %2").arg(file.fileName(), file.errorString());
        }
        return QString();
    }

    QStringList names() const { return m_files.keys(); }

    // Empty when every one is still there, unchanged; else the ones that are not.
    QString changed() const
    {
        QStringList changed;
        for (auto f = m_files.cbegin(); f != m_files.cend(); ++f) {
            const QString path = m_folder + QLatin1Char('/') + f.key();
            if (!QFileInfo::exists(path))
                changed << f.key() + QStringLiteral(" is gone");
            else if (readBytes(path) != f.value())
                changed << f.key() + QStringLiteral(" was changed");
        }
        return changed.join(QStringLiteral(", "));
    }

private:
    QString m_folder;
    QMap<QString, QByteArray> m_files;
};

// A program's log as it grows: true once it holds `text`.
inline bool waitForLog(const QString &logPath, const QString &text, int timeoutMs = 60000)
{
    QDeadlineTimer deadline(timeoutMs);
    do {
        if (QString::fromLatin1(readBytes(logPath)).contains(text))
            return true;
        QTest::qWait(50);
    } while (!deadline.hasExpired());
    return false;
}

inline QString run(const QString &program, const QStringList &arguments)
{
    QProcess p;
    p.start(program, arguments);
    if (!p.waitForFinished(30000))
        return QString();
    return QString::fromLocal8Bit(p.readAllStandardOutput()).trimmed();
}

// Presses Return in the message box titled `title` that the program `pid` shows on this X
// display, as a user does; true once the box is gone.
inline bool answerBox(qint64 pid, const QString &title, int timeoutMs = 60000)
{
    // Every condition must hold (xdotool takes any one by default).
    const QStringList search{QStringLiteral("search"), QStringLiteral("--all"), QStringLiteral("--onlyvisible"), QStringLiteral("--pid"),
                             QString::number(pid), QStringLiteral("--name"),
                             QLatin1Char('^') + QRegularExpression::escape(title) + QLatin1Char('$')};
    QDeadlineTimer deadline(timeoutMs);
    bool pressed = false;
    do {
        const QString window = run(QStringLiteral("xdotool"), search).section(QLatin1Char('\n'), 0, 0);
        if (window.isEmpty() && pressed)
            return true;
        if (!window.isEmpty()) {
            run(QStringLiteral("xdotool"), {QStringLiteral("windowfocus"), QStringLiteral("--sync"), window});
            run(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("Return")});
            pressed = true;
        }
        QTest::qWait(200);
    } while (!deadline.hasExpired());
    return false;
}

} // namespace unfinishedsave
