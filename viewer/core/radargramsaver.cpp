#include "radargramsaver.h"

#include "application.h"
#include "companionnames.h"
#include "cp1251.h"
#include "cutshortrecording.h"
#include "diskspace.h"
#include "gainprofile.h"
#include "gprxarchive.h"
#include "hugepagememory.h"
#include "layermodel.h"
#include "savejournal.h"
#include "plainfile.h"
#include "questionbox.h"
#include "replacingfile.h"
#include "saveplan.h"
#include "saveset.h"
#include "savetarget.h"
#include "unfinishedsave.h"
#include "wholeio.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMessageBox>
#include <QStorageInfo>
#include <QtEndian>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <limits>
#include <memory>
#include <mutex>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// An in-place save keeps and writes the records that change in pieces of 64 KB (at least one
// record), the pieces the journal sums the parts of the file the save does not touch in: a piece
// is kept and written only when one of its bytes changes, so that labels on a few traces of a
// large file keep a few pieces, not most of it. The count reads the records in blocks of about
// 1 MB, for fewer system calls and progress steps.
constexpr qint64 kSavePieceBytes = 64 * 1024;
constexpr qint64 kSaveBlockBytes = 1024 * 1024;
// More than 1/kRewriteShare of the file changing: the file is written anew instead of patched.
// Patching writes each changed byte twice (journal and file) and flushes both, a new file writes
// every byte once.
constexpr qint64 kRewriteShare = 4;
// A save that finds the file changed under it starts again this many times at most.
constexpr int kSaveAttempts = 3;

void (*g_stageHook)(RadargramSaver::Stage) = nullptr;

void reach(RadargramSaver::Stage stage)
{
    if (g_stageHook)
        g_stageHook(stage);
}
// A file written anew goes in blocks of about 8 MB: fewer system calls and progress signals.
constexpr qint64 kRewriteBlockBytes = 8 * 1024 * 1024;
// ... and to the system in writes of 2 MB. The system gives a write new pages in pieces of
// about the write's size, and larger pieces it may have to take from memory that a virtual
// machine's host has reclaimed, while the pages just freed from the old file (dropOldPages) are
// at hand in smaller ones: 200 MB written took 0.3 s in 8 MB writes, 0.03 s in 2 MB ones.
constexpr qint64 kWritePiece = 2 * 1024 * 1024;
// The buffer of a rewrite's blocks, which the system copies the old bytes into and the new ones
// out of. In huge pages: the first time the system touches a fresh 4 KB page of a program costs
// a fault, on a virtual machine one of its host (64 MB of them took 0.26-0.41 s there, where
// copying a 200 MB file takes 0.05 s); huge pages need one fault per 2 MB (0.01 s).
using RewriteBuffer = std::unique_ptr<char, HugePageMemory::Free>;

RewriteBuffer rewriteBuffer(qint64 bytes)
{
    return RewriteBuffer(static_cast<char *>(HugePageMemory::allocate(size_t(bytes))), HugePageMemory::Free{size_t(bytes)});
}

// A rewrite reads each byte of the old file once: its pages are given back as soon as a block
// is read, for the new file's to take. Pages the system has had free for a while are fetched
// back by a virtual machine's host one by one, which took 0.6-2 s for the pages of a 200 MB
// file; the old file's own are at hand. The file on the disk stays as it is.
void dropOldPages(QFile &file, qint64 offset, qint64 size)
{
    ::posix_fadvise(file.handle(), off_t(offset), off_t(size), POSIX_FADV_DONTNEED);
}

// Starts the disk on a block of a rewrite while the next one is filled, so that the flush
// before the rename waits for little more than the last block. Only a start: an error shows
// in that flush.
void startWriteBack(int fd, qint64 offset, qint64 size)
{
    ::sync_file_range(fd, off64_t(offset), off64_t(size), SYNC_FILE_RANGE_WRITE);
}

// Writes a rewrite's blocks on a thread of its own while the next block is read and filled:
// the system's copy of a block into the file takes about as long as reading and filling it, and
// the two overlap. Two buffers take turns. After a failed write every later block is refused.
class BlockWriter
{
public:
    BlockWriter(int fd, qint64 blockBytes)
        : m_fd(fd)
        , m_buffers{rewriteBuffer(blockBytes), rewriteBuffer(blockBytes)}
    {
        if (m_buffers[0] && m_buffers[1])
            m_thread = std::thread([this] { run(); });
    }
    ~BlockWriter()
    {
        {
            std::lock_guard lock(m_mutex);
            m_stopping = true;
        }
        m_changed.notify_all();
        if (m_thread.joinable())
            m_thread.join();
    }
    BlockWriter(const BlockWriter &) = delete;
    BlockWriter &operator=(const BlockWriter &) = delete;

    bool valid() const { return m_thread.joinable(); }

    // The buffer to fill next, once its last block is written; null after a failed write.
    char *next()
    {
        std::unique_lock lock(m_mutex);
        m_changed.wait(lock, [this] { return m_failed || !m_busy[m_next]; });
        return m_failed ? nullptr : m_buffers[m_next].get();
    }

    // Hands the buffer next() gave to the thread, to be written at `offset`.
    void write(qint64 offset, qint64 bytes)
    {
        {
            std::lock_guard lock(m_mutex);
            m_busy[m_next] = true;
            m_jobs[m_next] = {offset, bytes};
            m_next = 1 - m_next;
        }
        m_changed.notify_all();
    }

    // Waits for every block handed over: false, with the system's reason, when one failed.
    bool finish(QString *error)
    {
        std::unique_lock lock(m_mutex);
        m_changed.wait(lock, [this] { return m_failed || (!m_busy[0] && !m_busy[1]); });
        if (m_failed)
            *error = m_error;
        return !m_failed;
    }

private:
    struct Job
    {
        qint64 offset = 0;
        qint64 bytes = 0;
    };

    void run()
    {
        std::unique_lock lock(m_mutex);
        for (int turn = 0;; turn = 1 - turn) {
            m_changed.wait(lock, [&] { return m_stopping || m_busy[turn]; });
            // Stopped before finish(): the rewrite failed, and its file goes.
            if (m_stopping)
                return;
            const Job job = m_jobs[turn];
            lock.unlock();
            const int err = writeAll(m_buffers[turn].get(), job);
            if (err == 0)
                startWriteBack(m_fd, job.offset, job.bytes);
            lock.lock();
            if (err != 0 && !m_failed) {
                m_failed = true;
                m_error = QString::fromLocal8Bit(std::strerror(err));
            }
            m_busy[turn] = false;
            m_changed.notify_all();
            if (m_failed)
                return;
        }
    }

    // 0, or the system's error; a write the disk takes in part is followed by one that says why.
    int writeAll(const char *data, const Job &job) const
    {
        for (qint64 done = 0; done < job.bytes;) {
            const qint64 piece = qMin(kWritePiece, job.bytes - done);
            int error = 0;
            if (!WholeIo::writeAt(m_fd, data + done, piece, job.offset + done, &error))
                return error;
            done += piece;
        }
        return 0;
    }

    const int m_fd;
    RewriteBuffer m_buffers[2];
    Job m_jobs[2];
    bool m_busy[2] = {false, false};
    int m_next = 0;
    bool m_failed = false;
    bool m_stopping = false;
    QString m_error;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::thread m_thread;
};

// Label text bytes written; byte 38 stays 0 and byte 39 holds the object type.
constexpr int kLabelTextBytes = 38;

template <typename T>
void putLe(char *at, T value)
{
    qToLittleEndian<T>(value, at);
}

// Claims the disk space for a file to grow to `size` before anything in it is overwritten, so
// that a full disk (or a file size limit) stops an in-place save before it has changed a byte.
// A claim that fails may leave the file longer: the caller's journal gives it back its size.
nlink_t linkCount(const QFile &file)
{
    struct stat st = {};
    return ::fstat(file.handle(), &st) == 0 ? st.st_nlink : 1;
}

// A descriptor of its own, for reading, of the file open on `fd`: a new open file description
// (through the process's own view of its descriptors), so that it shares neither the writer's
// offset nor its lock; a duplicate where that view is not to be had. Close-on-exec either way:
// a program the viewer starts (zip, when an archive is packed) must not hold the file.
int openForReading(int fd)
{
    const QByteArray own = "/proc/self/fd/" + QByteArray::number(fd);
    const int reopened = ::open(own.constData(), O_RDONLY | O_CLOEXEC);
    return reopened >= 0 ? reopened : ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
}

// Where the file open on `fd` lies now: its name, or empty when it has none (removed, or
// replaced by another under its name) or none that can be told.
QString currentName(int fd)
{
    struct stat st = {};
    if (::fstat(fd, &st) != 0 || st.st_nlink == 0)
        return QString();
    char buffer[PATH_MAX + 1];
    const QByteArray own = "/proc/self/fd/" + QByteArray::number(fd);
    const ssize_t n = ::readlink(own.constData(), buffer, sizeof buffer - 1);
    if (n <= 0 || buffer[0] != '/')
        return QString();
    const QString path = QFile::decodeName(QByteArray(buffer, n));
    // A name that has gone reads with " (deleted)" after it: only the name that leads to this
    // very file counts.
    return FileStamp::of(path).sameFile(FileStamp::ofDescriptor(fd)) ? path : QString();
}

// The other names, in `folder`, of the file `st` describes (hard links beside `except`).
QStringList otherNamesIn(const QString &folder, const struct stat &st, const QString &except)
{
    QStringList names;
    for (const QString &entry : QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System)) {
        const QString path = folder + QLatin1Char('/') + entry;
        struct stat other = {};
        if (path != except && ::lstat(QFile::encodeName(path).constData(), &other) == 0 && other.st_dev == st.st_dev
            && other.st_ino == st.st_ino)
            names << path;
    }
    return names;
}

bool reserveSpace(QFile &file, qint64 size, QString *error)
{
    const int rc = ::posix_fallocate(file.handle(), 0, size);
    // File systems that cannot reserve are written as before.
    if (rc == 0 || rc == EOPNOTSUPP || rc == EINVAL)
        return true;
    *error = QString::fromLocal8Bit(std::strerror(rc));
    return false;
}

} // namespace

RadargramSaver::RadargramSaver(CApplication &app)
    : m_app(app)
    , m_plan(app)
{
}

RadargramSaver::~RadargramSaver()
{
    // A set not committed goes while the radargram's lock still holds others off.
    m_plan.dropSet();
    releaseRadargram();
    releaseArchive();
    letGoReplaced();
}

int RadargramSaver::heldDescriptor() const
{
    return m_app.m_file && m_app.m_file->isOpen() ? m_app.m_file->handle() : -1;
}

bool RadargramSaver::committed() const
{
    return m_app.m_fromGprx ? m_archiveCommitted : m_radargramCommitted;
}

void RadargramSaver::setStageHook(void (*hook)(Stage))
{
    g_stageHook = hook;
}

bool RadargramSaver::save(const QString &targetName, bool dataChanged)
{
    CApplication &a = m_app;
    m_error.clear();
    if (a.m_fileName.isEmpty() || !a.isLoaded()) {
        a.writeErrorLog(QStringLiteral("No radargram to save"));
        return false;
    }
    finishLastSet();
    if (targetName.isEmpty() || PlainFile::sameFile(targetName, a.m_fileName)
        || (a.m_fromGprx && PlainFile::sameFile(targetName, a.m_gprxFileName)))
        return saveInPlace(dataChanged);
    return saveAs(targetName);
}

bool RadargramSaver::saveInPlace(bool dataChanged)
{
    CApplication &a = m_app;
    const QString target = a.m_fileName;
    for (const QString &file : ReplacingFile::removeLeftovers(target, nullptr))
        a.writeDebugLog(QStringLiteral("Leftover of a save cut short removed: %1").arg(file));

    SavePlan::Kinds plan = m_plan.kindsInPlace(dataChanged);
    // What the user is asked about and what is compared at the commit: the archive the
    // radargram came from, or the radargram itself.
    const QString watched = a.m_fromGprx ? a.m_gprxFileName : target;
    // Another program may have changed the file since it was loaded here: the user decides, and
    // the file is checked again once this save holds it and right before it commits (the other
    // program may be saving at this very moment).
    Attempt outcome = Attempt::Failed;
    for (int attempt = 1;; ++attempt) {
        outcome = attemptInPlace(attempt, plan);
        if (outcome != Attempt::ChangedMeanwhile)
            break;
        if (attempt >= kSaveAttempts) {
            a.writeErrorLog(QStringLiteral("File writing error: %1 (%2)").arg(watched, m_error));
            a.showMessage(QMessageBox::Critical, CApplication::tr("Error"),
                          CApplication::tr("%1 is being changed by another program. The radargram has not been "
                                           "saved; save it again later.")
                              .arg(QDir::toNativeSeparators(watched)));
            return false;
        }
        a.writeDebugLog(QStringLiteral("%1 changed while it was being saved: the save starts again").arg(watched));
    }
    switch (outcome) {
    case Attempt::Declined:
    case Attempt::Failed:
    case Attempt::ChangedMeanwhile:
        return false;
    case Attempt::Busy:
        reportBusy(watched);
        return false;
    case Attempt::NameLost:
        reportLostName(target, heldDescriptor());
        return false;
    case Attempt::NothingToWrite:
    case Attempt::CompanionsOnly:
    case Attempt::RadargramWritten:
        break;
    }
    // The set was committed with the radargram, or nothing of it is on the disk.
    // Nothing to write: every file to be written is one the user chose to leave as another
    // program left it, which is not saved.
    bool saved = outcome == Attempt::NothingToWrite ? !(m_plan.leavesLayers() || m_plan.leavesAreas()) : m_setSaved;
    if (plan.setAnew)
        a.noteCompanionsSeen();
    releaseRadargram();
    // Nothing written: the archive stays as it is.
    if (outcome != Attempt::NothingToWrite && !packArchive()) {
        // What was written into the work folder is not in the archive: every change stays
        // unsaved, and the next save writes it again (asking about what another program saved
        // into the archive meanwhile).
        m_plan.restoreMarks(false);
        saved = false;
    }
    m_plan.forgetMarks();
    m_plan.reportNotCarried(target);
    m_plan.reportFailedFiles();
    return saved;
}

RadargramSaver::Attempt RadargramSaver::attemptInPlace(int attempt, SavePlan::Kinds &plan)
{
    CApplication &a = m_app;
    const QString target = a.m_fileName;
    // Layers and areas belong to the radargram as this program last saw it: when another
    // program moved, deleted, replaced or changed it since, a save of them alone asks what a
    // save of the radargram asks, and Yes writes this program's radargram with them.
    if (!plan.radargram && !a.m_fromGprx && FileStamp::changedSince(a.m_fileStamp, target)) {
        a.writeDebugLog(QStringLiteral("%1 is not the file the layers and areas were saved with: it is saved with them")
                            .arg(target));
        plan.radargram = true;
    }
    const bool nameEmpty = !a.m_fromGprx && FileStamp::of(target).isNull();
    if (!confirmOverwrite())
        return Attempt::Declined;
    if (nameEmpty)
        m_plan.makeSetAnew(&plan, target);
    m_replacedMeanwhile = false;
    if (a.m_fromGprx && !takeArchiveChanges(plan))
        return m_replacedMeanwhile ? Attempt::ChangedMeanwhile : Attempt::Failed;
    const bool writeGain = m_plan.writesGainProfiles(plan);
    if (attempt == 1)
        m_plan.askAboutCompanions(writeGain, plan.layers, plan.areas);
    const auto failure = [this] {
        releaseRadargram();
        releaseArchive();
        if (m_busy)
            return Attempt::Busy;
        if (m_lostName)
            return Attempt::NameLost;
        return m_replacedMeanwhile ? Attempt::ChangedMeanwhile : Attempt::Failed;
    };
    if (m_plan.nothingToWrite(plan))
        return Attempt::NothingToWrite;
    // The archive is held from its check to its rename, through the radargram's save.
    if (a.m_fromGprx && !holdArchive(a.m_gprxFileName, &a.m_gprxStamp))
        return failure();
    // The radargram's lock from here to the end of its set's commit: no other program's save of
    // the set runs between, and the radargram is still the one the user was asked about.
    if (!holdRadargram(target)) {
        releaseArchive();
        if (m_busy)
            return Attempt::Busy;
        if (m_folderRefused)
            reportFolderRefused(target, m_error);
        else
            cannotHold(target);
        return Attempt::Failed;
    }
    if (!plan.radargram && !a.m_fromGprx && FileStamp::changedSince(a.m_fileStamp, target)) {
        m_replacedMeanwhile = true;
        m_error = QStringLiteral("%1 was changed by another program while it was being saved").arg(target);
        return failure();
    }
    // The files of the set are written whole beside their names first, and go in place with the
    // radargram (SaveSet).
    m_plan.leaveCompanionsChangedMeanwhile(writeGain, plan.layers, plan.areas);
    m_plan.begin(target);
    m_setSaved = false;
    bool staged = true;
    {
        SaveSet::Scope scope(*m_plan.set());
        if (writeGain)
            staged = m_plan.leavesGainProfiles() ? false : m_plan.stageGainProfiles();
        staged = m_plan.stageLayersAndAreas(target, plan.layers, plan.areas) && staged;
        if (plan.setAnew)
            staged = m_plan.stageHeld(target) && staged;
        // A recording's label log goes with the save whose radargram holds its labels: a restored
        // recording's that writes them, or a finished one's whose stop was cut short before it.
        QString error;
        if (!a.m_fromGprx && (plan.radargram || !a.m_restored) && CutShortRecording::hasLabelLog(target)
            && !SaveSet::remove(CompanionNames::labelLogFileName(target), &error))
            a.writeErrorLog(QStringLiteral("The label log stays beside %1: %2").arg(target, error));
    }
    // A file of the set that could not be written whole beside its name stops the save here,
    // before the radargram changes: every file stays as it was.
    if (!m_plan.staged()) {
        m_plan.cancel();
        releaseRadargram();
        releaseArchive();
        m_plan.reportNotStaged(a.m_fromGprx ? a.m_gprxFileName : target);
        return Attempt::Failed;
    }
    if (plan.radargram) {
        // An unfinished recording is rewritten whole: its header, records and tail all change.
        if (!writeRadargram(target, a.m_restored)) {
            m_plan.cancel();
            return failure();
        }
        m_setSaved = m_plan.committedWhole() && staged;
        return Attempt::RadargramWritten;
    }
    if (m_plan.hasFiles() && !m_lock->holdSet(*m_plan.set())) {
        m_error = m_lock->errorString();
        a.writeErrorLog(QStringLiteral("File writing error: %1 (%2)").arg(target, m_error));
        a.showFileError(CApplication::tr("The layers and areas have not been saved"), target, m_error);
        m_plan.cancel();
        releaseRadargram();
        releaseArchive();
        return Attempt::Failed;
    }
    reach(Stage::CompanionsNext);
    m_plan.commit();
    if (m_plan.journalStays())
        leaveJournal(target);
    m_setSaved = m_plan.committedWhole() && staged;
    return Attempt::CompanionsOnly;
}

bool RadargramSaver::takeArchiveChanges(SavePlan::Kinds &plan)
{
    CApplication &a = m_app;
    const QString radargram = QFileInfo(a.m_fileName).fileName();
    GprxArchive::Update update;
    if (!a.gprxArchive().update(a.m_gprxFileName, a.m_gprxFolder, {radargram}, a.m_gprxStamp, &update)) {
        m_error = a.gprxArchive().errorString();
        a.writeErrorLog(QStringLiteral("File reading error: %1 (%2)").arg(a.m_gprxFileName, m_error));
        a.showFileError(CApplication::tr("The radargram has not been saved: what another program saved into the archive "
                                         "cannot be read"),
                        a.m_gprxFileName, m_error);
        return false;
    }
    if (update.changedMeanwhile) {
        m_replacedMeanwhile = true;
        m_error = QStringLiteral("%1 was changed by another program while it was being saved").arg(a.m_gprxFileName);
        return false;
    }
    if (!update.taken.isEmpty())
        a.writeInfoLog(QStringLiteral("Taken from %1 as another program saved them: %2")
                           .arg(a.m_gprxFileName, update.taken.join(QStringLiteral(", "))));
    if (!update.removed.isEmpty())
        a.writeInfoLog(QStringLiteral("No longer in %1, as another program saved it: %2")
                           .arg(a.m_gprxFileName, update.removed.join(QStringLiteral(", "))));
    if (!update.ownChanged.isEmpty() && !plan.radargram) {
        a.writeDebugLog(QStringLiteral("%1 in %2 is not the radargram the layers and areas were saved with: it is saved "
                                       "with them")
                            .arg(radargram, a.m_gprxFileName));
        plan.radargram = true;
    }
    return true;
}

bool RadargramSaver::holdArchive(const QString &archive, const FileStamp *seen)
{
    m_busy = false;
    m_replacedMeanwhile = false;
    m_archiveLock = std::make_unique<SaveJournal>(archive);
    if (!m_archiveLock->begin(SaveJournal::Kind::Replace, QFileInfo(archive).size(), FileStamp::of(archive))) {
        m_busy = m_archiveLock->busy();
        m_error = m_archiveLock->errorString();
        if (!m_busy)
            m_app.writeErrorLog(QStringLiteral("File writing error: %1 (%2)").arg(archive, m_error));
        m_archiveLock.reset();
        return false;
    }
    m_archiveSeen = FileStamp::of(archive);
    if (seen && m_archiveSeen != *seen) {
        m_replacedMeanwhile = true;
        m_error = QStringLiteral("%1 was changed by another program while it was being saved").arg(archive);
        releaseArchive();
        return false;
    }
    return true;
}

void RadargramSaver::reportBusy(const QString &target)
{
    m_app.writeErrorLog(QStringLiteral("File writing error: %1 (%2)").arg(target, m_error));
    m_app.showMessage(QMessageBox::Critical, CApplication::tr("Error"),
                      CApplication::tr("%1 is being written or moved by another program. The radargram has not been "
                                       "saved; save it again when that program has finished with it.")
                          .arg(QDir::toNativeSeparators(target)));
}

void RadargramSaver::reportFolderRefused(const QString &target, const QString &reason)
{
    // The radargram itself may well be writable: it is the new file beside it that the folder
    // refuses.
    const QString folder = QFileInfo(target).absolutePath();
    m_app.writeErrorLog(QStringLiteral("File writing error: %1 (no new file can be made in the folder %2: %3)")
                            .arg(target, folder, reason));
    m_app.showMessage(QMessageBox::Critical, CApplication::tr("Error"),
                      CApplication::tr("%1 cannot be saved: its folder %2 does not let this program make a new file in "
                                       "it, which the save needs.")
                          .arg(QDir::toNativeSeparators(target), QDir::toNativeSeparators(folder)),
                      reason);
}

void RadargramSaver::reportLostName(const QString &target, int written)
{
    CApplication &a = m_app;
    // Where the save's content went: the file it wrote may have been renamed (and can be named),
    // removed, or left without a name by another file put in its place.
    const QString now = written >= 0 ? currentName(written) : QString();
    const bool otherThere = !FileStamp::of(target).isNull();
    const QString name = QDir::toNativeSeparators(target);
    QString text;
    if (!now.isEmpty()) {
        m_error = QStringLiteral("%1 was renamed to %2 by another program while it was being saved").arg(target, now);
        text = CApplication::tr("The changes were saved into %1: another program renamed %2 to that name while it was "
                                "being saved.")
                   .arg(QDir::toNativeSeparators(now), name)
            + QLatin1Char(' ')
            + (otherThere ? CApplication::tr("%1 now names another file, which this save did not change.").arg(name)
                          : CApplication::tr("No file is named %1 now.").arg(name))
            + QLatin1Char(' ')
            + CApplication::tr("The radargram has not been saved under %1; save it again to write it there.").arg(name);
    } else if (written < 0) {
        m_error = QStringLiteral("%1 no longer leads to the file this save wrote").arg(target);
        text = CApplication::tr("%1 was replaced, moved or removed by another program while it was being saved: the "
                                "file this save wrote no longer has that name. The radargram has not been saved; save "
                                "it again to write it under that name.")
                   .arg(name);
    } else if (otherThere) {
        m_error = QStringLiteral("%1 was replaced by another program while it was being saved").arg(target);
        text = CApplication::tr("%1 was replaced by another program while it was being saved: the changes went into "
                                "the file it replaced, which no longer has a name. The radargram has not been saved; "
                                "save it again to write it under that name.")
                   .arg(name);
    } else {
        m_error = QStringLiteral("%1 was removed by another program while it was being saved").arg(target);
        text = CApplication::tr("%1 was removed by another program while it was being saved: the changes went into the "
                                "removed file, which has no name now. The radargram has not been saved; save it again "
                                "to write it under that name.")
                   .arg(name);
    }
    a.writeErrorLog(QStringLiteral("File writing error: %1 (%2)").arg(target, m_error));
    a.showMessage(QMessageBox::Critical, CApplication::tr("Error"), text);
}

bool RadargramSaver::confirmOverwrite()
{
    CApplication &a = m_app;
    const QString watched = a.m_fromGprx ? a.m_gprxFileName : a.m_fileName;
    FileStamp &seen = a.m_fromGprx ? a.m_gprxStamp : a.m_fileStamp;
    const bool changed = FileStamp::changedSince(seen, watched);
    // The file the document reads what it does not hold from (RadargramDocument::m_file) was
    // written in place: those parts now hold what the other program wrote, and a save keeps them.
    // (A rename, a removal or a new link changes only the change time.)
    const int held = heldDescriptor();
    const FileStamp heldNow = held >= 0 ? FileStamp::ofDescriptor(held) : FileStamp();
    const bool heldWritten = !a.m_fromGprx && changed && heldNow.sameFile(a.m_fileStamp)
                             && (heldNow.size() != a.m_fileStamp.size() || heldNow.modifiedNs() != a.m_fileStamp.modifiedNs());
    const LogSink log{[&a](const QString &line) { a.writeDebugLog(line); }, [&a](const QString &line) { a.writeErrorLog(line); }};
    // What this program keeps of the file as it was loaded goes back in whole; only a photo block
    // too large to keep is read from the file as the other program left it.
    const bool photosAsLeft = heldWritten && !a.m_restored && !a.m_photoBlockKept && a.m_labelsPos > a.m_photoBlockPos + 4;
    const auto ask = [&](const QString &title, const QString &text) {
        if (!photosAsLeft)
            return a.askQuestion(title, text);
        return a.askQuestion(title, text + QLatin1Char('\n')
                                        + CApplication::tr("It was changed in the file itself. This program does not keep "
                                                           "the photos of so large a radargram in memory: they would be "
                                                           "saved as the other program left them, beside this program's "
                                                           "radargram."));
    };
    if (!QuestionBox::confirmOverwrite(watched, seen, CApplication::tr("Warning"), log, ask))
        return false;
    // Said in the log once the radargram is saved so (writeRadargram()).
    if (photosAsLeft)
        m_photosAsLeft = a.m_labelsPos - a.m_photoBlockPos;
    // From here on this program's content replaces the other's, all of it: nothing of what the
    // other program wrote may stay beside it.
    if (changed)
        m_ownWhole = true;
    return true;
}

bool RadargramSaver::saveAs(const QString &targetName)
{
    CApplication &a = m_app;
    const QString source = a.m_fileName;
    // Whoever asked (the window, a macro): a suffix other than the format's own gets it
    // appended, or the companions would take the names of "<name>.gpr2" beside it.
    QString target = CompanionNames::radargramSaveName(targetName, a.m_formatVersion);
    if (target.isEmpty())
        target = targetName;
    if (target != targetName && PlainFile::sameFile(target, source))
        return saveInPlace(true);
    QString archive;
    QString folder;
    bool sharedFolder = false;
    if (QFileInfo(target).suffix() == QLatin1String("gprx")) {
        // The radargram goes into the archive's work folder, named after the archive with the
        // loaded file's suffix, and the folder is packed at the end.
        archive = target;
        const QString work = a.gprxArchive().workFolder(archive);
        // A work folder that holds the loaded radargram must not be emptied first.
        sharedFolder = !work.isEmpty() && PlainFile::sameFile(work, QFileInfo(source).absolutePath());
        if (sharedFolder)
            folder = work;
        else if (!work.isEmpty())
            folder = a.gprxArchive().clearTempDir(archive);
        if (folder.isEmpty()) {
            a.writeErrorLog(QStringLiteral("No work folder for the archive: %1").arg(archive));
            a.showMessage(QMessageBox::Critical, CApplication::tr("Error"), CApplication::tr("Cannot create GPRX file"));
            return false;
        }
        const QString name = CompanionNames::replaceSuffix(archive.section(QLatin1Char('/'), -1),
                                                           QLatin1Char('.') + QFileInfo(source).suffix());
        target = folder + QLatin1Char('/') + name;
        if (PlainFile::sameFile(target, source)) {
            a.m_gprxFileName = archive;
            a.m_gprxFolder = folder;
            a.m_fromGprx = true;
            return saveInPlace(true);
        }
    }

    // The target's names and their owners, resolved once for the whole save. Files under them are
    // its own when a radargram was there (the user chose to replace it) or when they are the
    // source's too; otherwise they are left to whoever made them where this radargram has nothing
    // to write.
    const SaveTarget set(target, source, {source, a.m_fromGprx ? a.m_gprxFileName : QString()}, a.m_channelCount);
    const bool removeEmpty = set.removesEmptyChannels();
    if (!m_plan.mayOverwriteOthersCompanions(set))
        return false;
    // Files of the radargram replaced that the save has none of its kind for go with the set to
    // names of their own beside it (the question named them): under theirs, the new radargram
    // would open with them.
    const bool replacing = archive.isEmpty() && PlainFile::exists(target);

    a.writeDebugLog(QStringLiteral("Save RD as: %1 -> %2").arg(source, target));
    // The archive is held from here to its rename: another program's save of it waits.
    if (!archive.isEmpty() && !holdArchive(archive, nullptr)) {
        if (m_busy)
            reportBusy(archive);
        else
            a.showMessage(QMessageBox::Critical, CApplication::tr("Error"), CApplication::tr("Cannot create GPRX file"));
        return false;
    }
    // The target's lock from before its set is written to the end of the set's commit.
    if (!holdRadargram(target)) {
        releaseArchive();
        if (m_busy)
            reportBusy(target);
        else if (m_folderRefused)
            reportFolderRefused(target, m_error);
        else
            cannotHold(target);
        return false;
    }
    // The companions under the new name are written whole beside their names first, and go in
    // place with the radargram (SaveSet).
    m_plan.begin(target);
    m_setSaved = false;
    bool saved = true;
    {
        SaveSet::Scope scope(*m_plan.set());
        saved = m_plan.stageCopies(source, target);
        saved = m_plan.stageGainProfiles(target) && saved;
        saved = m_plan.stageLayersAndAreas(target, true, true, removeEmpty) && saved;
        if (replacing)
            saved = m_plan.stageKeptAside(set) && saved;
    }
    // A file of the set that could not be written whole beside its name stops the save before
    // the radargram is written: every file under the target's names stays as it was.
    if (!m_plan.staged()) {
        m_plan.cancel();
        m_plan.forgetMarks();
        releaseRadargram();
        releaseArchive();
        m_plan.reportNotStaged(archive.isEmpty() ? target : archive);
        return false;
    }
    if (!writeRadargram(target, true)) {
        m_plan.cancel();
        m_plan.forgetMarks();
        releaseRadargram();
        releaseArchive();
        if (m_busy)
            reportBusy(target);
        else if (m_lostName)
            reportLostName(target, heldDescriptor());
        else if (m_replacedMeanwhile)
            a.showMessage(QMessageBox::Critical, CApplication::tr("Error"),
                          CApplication::tr("%1 was changed by another program while it was being saved. The radargram has "
                                           "not been saved there.")
                              .arg(QDir::toNativeSeparators(target)));
        return false;
    }
    saved = m_plan.committedWhole() && saved;
    m_plan.reportKeptAside(target);

    a.m_fileName = target;
    a.m_fromGprx = !archive.isEmpty();
    a.m_gprxFileName = archive;
    a.m_gprxFolder = folder;
    a.noteCompanionsSeen();
    // The archive must hold one radargram: the unpacked one under the old name goes.
    if (sharedFolder && !QFile::remove(source)) {
        a.writeErrorLog(QStringLiteral("Cannot delete file: %1").arg(source));
        m_plan.noteFailed(source);
        saved = false;
    }
    releaseRadargram();
    if (!packArchive()) {
        m_plan.restoreMarks(false);
        saved = false;
    }
    m_plan.forgetMarks();
    // Told once the save is over and nothing is held.
    m_plan.reportNotCarried(target);
    m_plan.reportFailedFiles();
    return saved;
}

void RadargramSaver::cannotHold(const QString &target)
{
    if (!m_unfinishedSet) {
        cannotOpen(target, m_error);
        return;
    }
    m_app.writeErrorLog(QStringLiteral("File writing error: %1 not saved: %2").arg(target, m_error));
    m_app.showMessage(QMessageBox::Critical, CApplication::tr("Error"),
                      CApplication::tr("The radargram has not been saved to %1: %2.\nRemove what stands at those names, "
                                       "then save again.")
                          .arg(QDir::toNativeSeparators(target), m_error));
}

bool RadargramSaver::cannotOpen(const QString &path, const QString &reason)
{
    m_app.writeErrorLog(QStringLiteral("File opening error: %1 (%2)").arg(path, reason));
    m_app.showFileError(CApplication::tr("File opening error"), path, reason);
    return false;
}

bool RadargramSaver::writeRadargram(const QString &target, bool rewrite)
{
    CApplication &a = m_app;
    a.writeDebugLog(QStringLiteral("Save RD to file: %1").arg(target));
    m_replacedMeanwhile = false;
    m_busy = false;
    m_lostName = false;
    m_folderRefused = false;
    m_otherNames = 0;
    m_otherNamePaths.clear();
    m_writtenStamp = FileStamp();
    // Every byte the save does not change comes from the file the document holds, whatever
    // became of its name since.
    if (!a.m_file || !a.m_file->isOpen() || a.m_file->handle() < 0) {
        m_error = QStringLiteral("the file the radargram was read from is not open");
        a.writeErrorLog(QStringLiteral("File writing error: %1 (%2)").arg(target, m_error));
        a.showMessage(QMessageBox::Critical, CApplication::tr("Error"),
                      CApplication::tr("The radargram cannot be saved: %1").arg(m_error));
        return false;
    }
    QFile &source = *a.m_file;
    QFile named(target);
    if (!openForPatch(named, FileStamp::ofDescriptor(source.handle()), &rewrite))
        return false;
    Layout layout;
    if (!checkLayout(source, &layout)) {
        a.writeErrorLog(QStringLiteral("File writing error: %1 (%2)").arg(target, m_error));
        a.showMessage(QMessageBox::Critical, CApplication::tr("Error"),
                      CApplication::tr("The radargram cannot be saved: %1").arg(m_error));
        return false;
    }

    const quint64 totalSamples = quint64(layout.records) * quint64(a.m_sampleCount);
    emit a.showProgressBar(0, int(qMin<qint64>(layout.records, std::numeric_limits<int>::max())), false,
                           CApplication::tr("Radarogramm saving"), totalSamples < 25600000);
    bool written = false;
    const GprFileHeader headerBefore = a.m_header;
    if (!rewrite) {
        written = patchInPlace(named, layout, &rewrite);
        if (rewrite) {
            a.writeDebugLog(QStringLiteral("Most of %1 changes: it is written anew").arg(target));
            a.m_header = headerBefore;
        }
    }
    named.close();
    if (rewrite) {
        bool opened = true;
        // From here on `source` may be gone: the document holds the file this save writes.
        written = replaceWhole(source, target, layout, &opened);
        if (!opened) {
            emit a.hideProgressBar();
            if (!m_folderRefused)
                return cannotOpen(target, m_error);
            reportFolderRefused(target, m_error);
            return false;
        }
    }
    emit a.hideProgressBar();
    // A file written under the document's name that the name no longer leads to, or one put
    // in place whose folder could not be flushed, still holds this save's content.
    if (!written && target == a.m_fileName && !m_writtenStamp.isNull())
        a.m_fileStamp = m_writtenStamp;
    if (!written) {
        a.m_header = headerBefore;
        // The callers tell these: the save starts again, or the user hears why it was not made.
        if (m_folderRefused)
            reportFolderRefused(target, m_error);
        else if (!m_replacedMeanwhile && !m_busy && !m_lostName)
            reportNotWritten(target, layout);
        return false;
    }
    commitWritten(target);
    if (m_photosAsLeft > 0)
        a.writeErrorLog(QStringLiteral("%1 was written in place by another program: its photo block (%2 bytes), which this "
                                       "program does not keep in memory, is saved as that program left it")
                            .arg(target)
                            .arg(m_photosAsLeft));
    return true;
}

bool RadargramSaver::openForPatch(QFile &named, const FileStamp &held, bool *rewrite)
{
    CApplication &a = m_app;
    const QString target = named.fileName();
    // The name is patched only while it leads to that very file. The user may have chosen to
    // overwrite whatever is there now (the file moved, renamed or deleted, or another put in its
    // place): the document is then written under the name whole, as a new file.
    if (!*rewrite && !a.m_fileStamp.sameFile(held)) {
        a.writeDebugLog(QStringLiteral("%1 no longer leads to the file the radargram was read from: it is written anew").arg(target));
        *rewrite = true;
    }
    // Opened without being made: a name that leads nowhere must not get an empty file.
    if (!*rewrite && !named.open(QIODevice::ReadWrite | QIODevice::Unbuffered | QIODevice::ExistingOnly)) {
        if (PlainFile::exists(target))
            return cannotOpen(target, named.errorString());
        m_replacedMeanwhile = true;
        m_error = QStringLiteral("%1 was removed by another program while it was being saved").arg(target);
        return false;
    }
    if (!*rewrite && !FileStamp::ofDescriptor(named.handle()).sameFile(held)) {
        m_replacedMeanwhile = true;
        m_error = QStringLiteral("%1 was changed by another program while it was being saved").arg(target);
        return false;
    }
    reach(Stage::SourceOpened);
    // A file with further names (hard links) is written anew under this one: patched in place,
    // a crash would leave its other names mixed, where no journal beside them tells.
    if (!*rewrite && linkCount(named) > 1) {
        a.writeDebugLog(QStringLiteral("%1 has more than one name: it is written anew").arg(target));
        named.close();
        *rewrite = true;
    }
    return true;
}

void RadargramSaver::reportNotWritten(const QString &target, const Layout &layout)
{
    CApplication &a = m_app;
    a.writeErrorLog(QStringLiteral("File writing error: %1 (%2)").arg(target, m_error));
    // An archive's radargram is saved in a work folder the user never chose: a full disk there
    // is the temporary folder's. (The system's words may be another language's: the free space
    // tells too, as a rewrite needs the radargram's size once more.)
    const bool workFolderFull = a.m_fromGprx && PlainFile::sameFile(QFileInfo(target).absolutePath(), a.m_gprxFolder)
        && (m_error.contains(QString::fromLocal8Bit(std::strerror(ENOSPC)))
            || QStorageInfo(a.m_gprxFolder).bytesAvailable() < layout.fileSize);
    if (workFolderFull)
        a.showMessage(QMessageBox::Critical, CApplication::tr("Error"),
                      CApplication::tr("The radargram could not be saved into %1: the temporary folder %2 is full.")
                          .arg(QDir::toNativeSeparators(a.m_gprxFileName), QDir::toNativeSeparators(QDir::tempPath())));
    else
        a.showMessage(QMessageBox::Critical, CApplication::tr("Error"),
                      CApplication::tr("The radargram could not be saved to %1: %2").arg(target, m_error));
}

void RadargramSaver::commitWritten(const QString &target)
{
    CApplication &a = m_app;
    // What the file now holds, as this save wrote it: a later change by anyone else shows.
    a.m_fileStamp = m_writtenStamp;
    m_radargramCommitted = true;
    a.m_loadedHead = m_savedHead;
    // The records hold the fields that changed now: they are what the next save compares with.
    const size_t channels = size_t(qMax(1, a.m_channelCount));
    const size_t records = size_t(qMax(0, a.m_traceCount)) * channels;
    const size_t wordBytes = records > 0 ? a.m_loadedRecordWords.size() / records : 0;
    for (size_t r = 0; wordBytes > 0 && r < records && r / channels < a.m_savedTraceHeaders.size(); ++r)
        RadargramDocument::putChangedFields(a.m_loadedRecordWords.data() + r * wordBytes, a.m_traceHeaders[r / channels],
                                            a.m_savedTraceHeaders[r / channels]);
    a.m_savedTraceHeaders = a.m_traceHeaders;
    if (a.m_restored && !a.m_restoredWhole) {
        a.m_labelsPos = a.m_photoBlockPos + 4;
        a.m_photoCount = 0;
        a.m_loadedPhotoBlock = QByteArray(4, '\0');
        a.m_photoBlockKept = true;
    }
    a.m_headerChanged = false;
    a.m_restored = false;
    a.m_restoredWhole = false;
    if (m_otherNames > 0)
        reportPartedNames(target);
}

bool RadargramSaver::patchInPlace(QFile &file, const Layout &layout, bool *mostChanges)
{
    CApplication &a = m_app;
    *mostChanges = false;
    // What changes is known before the journal is begun: a save that changes most of the file
    // writes it anew without keeping a byte. The count needs no lock: the check under the lock
    // below finds the file as this program last saw it, so it was so while it was counted.
    m_keepLimit = layout.fileSize / kRewriteShare;
    m_counted = 0;
    m_mostChanges = false;
    m_changedBlocks.clear();
    const bool counted = writeRegions(file, file, layout, Pass::Count);
    if (m_mostChanges) {
        *mostChanges = true;
        return false;
    }
    if (!beginJournal(file.fileName(), SaveJournal::Kind::Patch, layout.fileSize, FileStamp::ofDescriptor(file.handle())))
        return false;
    SaveJournal &journal = *m_lock;
    if (!stillTheFileSeen(file) || !counted) {
        releaseRadargram();
        return false;
    }
    m_journal = &journal;
    bool ok = writeRegions(file, file, layout, Pass::Keep);
    if (ok && !journal.seal()) {
        m_error = journal.errorString();
        ok = false;
    }
    // Right before the first byte changes: a tool outside the suite takes no lock, and may have
    // written or replaced the file while the old bytes were being kept.
    if (ok && !stillTheFileSeen(file))
        ok = false;
    if (!ok) {
        // The file was not touched: only the journal goes.
        m_journal = nullptr;
        releaseRadargram();
        return false;
    }
    reach(Stage::JournalSealed);
    m_writtenEnd = 0;
    ok = writeRegions(file, file, layout, Pass::Write) && ReplacingFile::syncToDisk(file, &m_error);
    m_journal = nullptr;
    if (!ok) {
        if (!journal.restore(m_writtenEnd)) {
            a.writeErrorLog(QStringLiteral("File restoring error: %1 (%2)").arg(file.fileName(), journal.errorString()));
            m_error = CApplication::tr("%1; the file could not be put back as it was: %2").arg(m_error, journal.errorString());
        }
        // A journal that could not be applied stays for the next open; its lock goes.
        m_lock.reset();
        return false;
    }
    reach(Stage::Patched);
    m_writtenStamp = FileStamp::ofDescriptor(file.handle());
    // The new content is on the disk: the set goes in place with it, under a journal that tells
    // the next reader to finish the set. Where that journal cannot be written, the save is taken
    // back whole rather than leave the radargram new beside its old companions. A name that
    // another program has put another file under meanwhile gets none of them.
    const bool nameKept = nameStillLeadsTo(file);
    if (nameKept && m_plan.hasFiles()) {
        const bool held = journal.holdSet(*m_plan.set());
        // The journal of the set took the name, and only the folder's flush failed: the new
        // content stays, the set goes in place with it and the folder is flushed again.
        const bool unflushed = !held && journal.kind() == SaveJournal::Kind::Companions;
        if (!held && !unflushed) {
            m_error = journal.errorString();
            if (!journal.restore(m_writtenEnd))
                a.writeErrorLog(QStringLiteral("File restoring error: %1 (%2)").arg(file.fileName(), journal.errorString()));
            m_lock.reset();
            return false;
        }
        if (unflushed) {
            // The system may have let go of what it could not write: the save is not on the disk
            // for sure, whatever a second flush would say. Its journal stays for the next reader.
            a.writeErrorLog(QStringLiteral("File writing error: %1 is saved, but the journal of its set could not be flushed "
                                           "(%2): its files go in place with it, and the journal stays")
                                .arg(file.fileName(), journal.errorString()));
            m_plan.noteUnflushed(journal.errorString());
        }
        reach(Stage::CompanionsNext);
        m_plan.commit();
        if (m_plan.journalStays()) {
            leaveJournal(file.fileName());
            return nameKept;
        }
    }
    // A journal that stays would only be rolled back later.
    if (!keepHolding()) {
        a.writeErrorLog(QStringLiteral("File removing error: %1 (%2)").arg(journal.path(), journal.errorString()));
        m_error = journal.errorString();
        releaseRadargram();
        return false;
    }
    return nameKept;
}

bool RadargramSaver::replaceWhole(QFile &source, const QString &target, const Layout &layout, bool *opened)
{
    CApplication &a = m_app;
    *opened = true;
    ReplacingFile out(target);
    if (!out.open()) {
        *opened = false;
        m_error = out.errorString();
        // Not a name that cannot be replaced (a folder, a link to nothing): the new file could not
        // be made beside it.
        const QString finalPath = out.finalPath();
        m_folderRefused = QFileInfo(QFileInfo(finalPath).absolutePath()).isDir()
                          && (!PlainFile::exists(finalPath) || PlainFile::isRegular(finalPath));
        if (const QString refusal = DiskSpace::folderRefusal(finalPath); m_folderRefused && !refusal.isEmpty())
            m_error = refusal;
        return false;
    }
    // The target's lock, from the check to the rename; the journal is completed right before the
    // rename and tells the next open which file is whole.
    if (!beginJournal(out.finalPath(), SaveJournal::Kind::Replace, layout.fileSize, FileStamp::of(out.finalPath()))) {
        out.cancel();
        return false;
    }
    SaveJournal &journal = *m_lock;
    // What is under the name now, under the lock: what the commit must still find there. Under
    // the document's own name, that is what the user last saw or agreed to overwrite: the file
    // the document holds, another program's, or nothing.
    const FileStamp seen = FileStamp::of(out.finalPath());
    if (target == a.m_fileName && seen != a.m_fileStamp) {
        m_replacedMeanwhile = true;
        m_error = QStringLiteral("%1 was changed by another program while it was being saved").arg(target);
        releaseRadargram();
        out.cancel();
        return false;
    }
    // The other names of the file replaced keep its old content.
    struct stat replaced = {};
    m_otherNamePaths.clear();
    if (::stat(QFile::encodeName(out.finalPath()).constData(), &replaced) == 0 && S_ISREG(replaced.st_mode)) {
        m_otherNames = qMax<int>(0, int(replaced.st_nlink) - 1);
        if (m_otherNames > 0)
            m_otherNamePaths = otherNamesIn(QFileInfo(out.finalPath()).absolutePath(), replaced, out.finalPath());
    }
    if (!writeRegions(source, out.file(), layout, Pass::Write)) {
        out.cancel();
        releaseRadargram();
        return false;
    }
    // The journal's sums of the new file are read while the file goes to the disk.
    if (const qint64 size = out.file().size(); size >= 0)
        journal.sumReplacement(out.file().handle(), size);
    int newFile = -1; // the file written, for the document to hold once it is in place
    const auto beforeRename = [&](const QFile &temporary, QString *reason) {
        reach(Stage::ReplacementWritten);
        if (FileStamp::of(out.finalPath()) != seen) {
            m_replacedMeanwhile = true;
            *reason = QStringLiteral("%1 was changed by another program while it was being saved").arg(out.finalPath());
            return false;
        }
        newFile = openForReading(temporary.handle());
        if (newFile < 0) {
            *reason = QString::fromLocal8Bit(std::strerror(errno));
            return false;
        }
        if (!journal.name(QFileInfo(temporary.fileName()).fileName(), FileStamp::ofDescriptor(temporary.handle()))
            || (m_plan.set() && !journal.nameSet(*m_plan.set())) || !journal.seal()) {
            *reason = journal.errorString();
            return false;
        }
        return true;
    };
    QString error;
    const bool committed = out.commit(beforeRename);
    if (!committed && newFile >= 0)
        ::close(newFile);
    if (committed) {
        m_writtenStamp = out.committedStamp();
        holdWritten(newFile);
    }
    if (const int fd = out.takeReplaced(); fd >= 0)
        m_replacedFiles.push_back(fd);
    if (!committed) {
        // Not renamed: the old file is whole, the temporary one gone.
        m_error = out.errorString();
        releaseRadargram();
        return false;
    }
    // Renamed: the new radargram is under its name, and its set goes in place with it whether
    // or not the folder could be flushed now. The folder is flushed again once the set is in
    // place; until then the sealed journal tells the next reader to finish the set.
    const QString folder = QFileInfo(out.finalPath()).absolutePath();
    if (!SaveJournal::syncFolder(folder, &error)) {
        // Not on the disk for sure, whatever a second flush would say: the journal stays.
        a.writeErrorLog(QStringLiteral("File writing error: %1 is in place, but its folder could not be flushed (%2): its "
                                       "files go in place with it, and the journal stays")
                            .arg(out.finalPath(), error));
        m_plan.noteUnflushed(error);
    }
    reach(Stage::Replaced);
    if (!out.finalPathLeadsToCommitted()) {
        // Another program's file is under the name now: the set is not put beside it.
        m_lostName = true;
        m_error = QStringLiteral("%1 was replaced by another program while it was being saved").arg(out.finalPath());
        m_plan.dropSet();
        keepHolding();
        return false;
    }
    // The journal tells the next reader to finish the set while it is put in place.
    if (m_plan.hasFiles()) {
        reach(Stage::CompanionsNext);
        m_plan.commit();
    }
    if (m_plan.journalStays()) {
        leaveJournal(out.finalPath());
        return true;
    }
    if (!keepHolding())
        a.writeErrorLog(QStringLiteral("File removing error: %1 (%2)").arg(journal.path(), journal.errorString()));
    return true;
}

void RadargramSaver::finishLastSet()
{
    CApplication &a = m_app;
    if (a.m_unplacedByLastSave.isEmpty())
        return;
    // This program's last save left its set not whole, with its journal beside the radargram:
    // that set is finished first, wherever a name was freed since, and what goes in place is
    // this program's own content as it last wrote it, not another program's change.
    const UnfinishedSave::Result r = UnfinishedSave::settleAndSweep(a.m_fileName);
    for (const QString &line : r.debugLines())
        a.writeDebugLog(line);
    if (!r.logLine.isEmpty())
        a.writeInfoLog(r.logLine);
    // Still not whole: the save's lock is refused, and says what is not in place.
    if (r.set.journalStays())
        return;
    CompanionFiles::Seen layers = a.layerModel().layers().seenFiles();
    CompanionFiles::Seen areas = a.layerModel().areas().seenFiles();
    for (const QString &path : std::as_const(a.m_unplacedByLastSave)) {
        if (!r.set.finished.contains(QFileInfo(path).fileName()))
            continue;
        const FileStamp stamp = FileStamp::of(path);
        // Noted under the names the radargram was opened by, in whatever form.
        for (QHash<QString, FileStamp> *seen : {&layers, &areas, &a.m_gainProfilesSeen}) {
            for (auto it = seen->begin(); it != seen->end(); ++it) {
                if (QFileInfo(it.key()).absoluteFilePath() == path)
                    it.value() = stamp;
            }
        }
    }
    a.layerModel().layers().setSeenFiles(layers);
    a.layerModel().areas().setSeenFiles(areas);
    a.m_unplacedByLastSave.clear();
}

void RadargramSaver::leaveJournal(const QString &radargram)
{
    // The radargram is in place, its set not whole or not surely on the disk: the journal stays
    // as it is, for the next save or reader to finish the set; only its lock goes.
    m_journalLeft = true;
    m_app.writeErrorLog(QStringLiteral("The journal of the save of %1 stays beside it: its set is not whole on the disk yet, "
                                       "and the next save or reader finishes it")
                            .arg(radargram));
    m_lock.reset();
}

bool RadargramSaver::stillTheFileSeen(QFile &file)
{
    // The file was opened by name before this save held the journal's lock: another program's
    // save may have renamed a new file over that name, or written this one, in between. Writing
    // on would patch a file no name leads to, or overwrite what the user never agreed to lose.
    const FileStamp opened = FileStamp::ofDescriptor(file.handle());
    if (opened.sameFile(FileStamp::of(file.fileName())) && opened == m_app.m_fileStamp)
        return true;
    m_replacedMeanwhile = true;
    m_error = QStringLiteral("%1 was changed by another program while it was being saved").arg(file.fileName());
    return false;
}

bool RadargramSaver::nameStillLeadsTo(QFile &file)
{
    if (FileStamp::of(file.fileName()).sameFile(m_writtenStamp))
        return true;
    m_lostName = true;
    m_error = QStringLiteral("%1 was replaced by another program while it was being saved").arg(file.fileName());
    return false;
}

bool RadargramSaver::checkLayout(QFile &source, Layout *layout)
{
    CApplication &a = m_app;
    QByteArray bytes(GprFileHeader::kSize, '\0');
    if (!readAt(source, 0, bytes.data(), bytes.size()))
        return false;
    const GprFileHeader h = GprFileHeader::fromBytes(bytes.constData());
    // The file on the disk must still be the one in memory: every count below is used to
    // place samples from the buffers into it.
    if (!h.hasMagic() || h.samples != a.m_sampleCount || h.isVersion2() != GprLayout::isVersion2(a.m_formatVersion)) {
        m_error = QStringLiteral("%1 no longer holds the radargram that was loaded").arg(a.m_fileName);
        return false;
    }
    layout->version = h.version;
    layout->dataStart = h.dataOffset();
    layout->recordSize = h.recordSize();
    layout->fileSize = source.size();
    layout->patchedRecords = qint64(a.m_traceCount) * a.m_channelCount;
    // A restored recording's header still counts no records: the loader counted them.
    layout->records = a.m_restored ? layout->patchedRecords : qint64(h.traceCount);
    const bool oddSurplus = a.m_channelCount == 2 && layout->records == layout->patchedRecords + 1;
    const qint64 recordsEnd = layout->dataStart + layout->records * layout->recordSize;
    if ((layout->records != layout->patchedRecords && !oddSurplus) || recordsEnd > layout->fileSize
        || size_t(a.m_traceCount) > a.m_traceHeaders.size()
        || (!a.m_restored && a.m_labelsPos >= 0 && (a.m_labelsPos < recordsEnd || a.m_labelsPos > layout->fileSize))) {
        m_error = QStringLiteral("%1 no longer holds the radargram that was loaded").arg(a.m_fileName);
        return false;
    }
    if (a.m_loadedHead.size() != layout->dataStart
        || qint64(a.m_loadedRecordWords.size()) != layout->patchedRecords * RadargramDocument::keptWordBytes(layout->version)
        || a.m_savedTraceHeaders.size() != a.m_traceHeaders.size()) {
        m_error = QStringLiteral("the parts of %1 this program does not hold were not kept at the load").arg(a.m_fileName);
        return false;
    }
    return true;
}

bool RadargramSaver::writeRegions(QFile &in, QFile &out, const Layout &layout, Pass pass)
{
    const bool sameFile = &in == &out;
    CApplication &a = m_app;
    const LabelStore &labels = a.layerModel().labels();
    const bool writeLabels
        = a.m_restored || ((m_ownWhole || a.m_labelsChanged || labels.labelsChanged()) && a.m_labelsPos >= 0);
    int labelCount = 0;
    const QByteArray labelBytes = writeLabels ? labelRecords(&labelCount) : QByteArray();
    const bool writing = pass == Pass::Write;
    if (sameFile && writing && writeLabels && a.m_labelsPos + labelBytes.size() > layout.fileSize
        && !reserveSpace(out, a.m_labelsPos + labelBytes.size(), &m_error))
        return false;

    // Header, padding, colour table and gain curve: as loaded or last saved, with what this
    // program holds written over them.
    // In place, the file's own head is what the journal keeps; a new file needs none of it.
    QByteArray oldHead;
    if (sameFile) {
        oldHead.resize(layout.dataStart);
        if (!readAt(in, 0, oldHead.data(), oldHead.size()))
            return false;
    }
    QByteArray head = a.m_loadedHead;
    char *h = head.data();
    if (a.m_headerChanged || m_ownWhole)
        a.m_header.writeTo(h);
    // The course is kept in degrees; rounding gives back the hundredths it was read from.
    const qint16 course = GprLayout::encodeCourse(int(std::lround(a.m_startAngle * 100.0)));
    putLe<qint16>(h + 408, course);
    // Label records are written as a whole, so the count always matches them.
    if (writeLabels)
        putLe<qint32>(h + 32, labelCount);
    const CGainProfile *profile = a.gainProfile(0);
    for (int i = 0; i < a.m_sampleCount; ++i) {
        const float db = float(10.0 * std::log10(profile->gainAt(i, a.m_sampleCount)));
        putLe<float>(h + GprLayout::kGainCurveOffset + 4 * qint64(i), db);
    }
    if (!(sameFile && head == oldHead) && !patchAt(out, 0, head, oldHead, pass))
        return false;
    m_savedHead = head;

    if (!writeRecords(in, out, layout, pass))
        return false;

    const qint64 recordsEnd = layout.dataStart + layout.records * layout.recordSize;
    qint64 labelsPos = a.m_labelsPos;
    if (a.m_restored && !a.m_restoredWhole) {
        // The recording never reached its photo block: an empty one goes after the last record.
        a.writeDebugLog(QStringLiteral("SS write pos: %1").arg(recordsEnd));
        char zero[4] = {0, 0, 0, 0};
        if (!writeAt(out, recordsEnd, zero, 4))
            return false;
        labelsPos = recordsEnd + 4;
    } else if (m_ownWhole && a.m_photoBlockKept && a.m_photoBlockPos == recordsEnd) {
        // The file was changed since this program saw it, and this program's version replaces
        // it: the photo block as it was loaded, not as the other program may have left it.
        const QByteArray &kept = a.m_loadedPhotoBlock;
        if (sameFile) {
            QByteArray old(kept.size(), Qt::Uninitialized);
            if (!readAt(in, recordsEnd, old.data(), old.size()) || (old != kept && !patchAt(out, recordsEnd, kept, old, pass)))
                return false;
        } else if (!writeAt(out, recordsEnd, kept.constData(), kept.size())
                   || (!writeLabels && !copyRange(in, out, labelsPos, layout.fileSize))) {
            return false;
        }
    } else if (!sameFile && !copyRange(in, out, recordsEnd, writeLabels ? labelsPos : layout.fileSize)) {
        return false;
    }
    if (writeLabels) {
        // In place, the label block and whatever follows it are the file's end.
        QByteArray oldTail;
        if (sameFile) {
            oldTail.resize(qMax<qint64>(0, layout.fileSize - labelsPos));
            if (!readAt(in, labelsPos, oldTail.data(), oldTail.size()))
                return false;
        }
        if (!patchAt(out, labelsPos, labelBytes, oldTail, pass))
            return false;
        // Fewer labels than before: the file ends after the last one.
        if (sameFile && writing && !out.resize(labelsPos + labelBytes.size())) {
            m_error = out.errorString();
            return false;
        }
        a.m_header.labelCount = labelCount;
    }
    a.m_header.startCourse = course;
    return true;
}

bool RadargramSaver::writeRecords(QFile &in, QFile &out, const Layout &layout, Pass pass)
{
    return &in == &out ? patchRecords(out, layout, pass) : writeRecordsAnew(in, out, layout);
}

bool RadargramSaver::fillRecords(char *data, qint64 first, qint64 count, const Layout &layout, int nextTrace[2])
{
    CApplication &a = m_app;
    const int channels = a.m_channelCount;
    const int samples = a.m_sampleCount;
    const int headerSize = GprLayout::traceHeaderSize(layout.version);
    const int wordBytes = RadargramDocument::keptWordBytes(layout.version);
    char *p = data;
    for (qint64 k = 0; k < count; ++k, p += layout.recordSize) {
        const qint64 r = first + k;
        // A surplus record of a two-channel file belongs to no trace: it keeps its bytes.
        if (r >= layout.patchedRecords)
            continue;
        // The record header as it was loaded or last saved (its channel word, photo id and locator
        // words stay so).
        RadargramDocument::restoreWords(p, a.m_loadedRecordWords.data() + size_t(r) * size_t(wordBytes), headerSize);
        const qint32 channelWord = qFromLittleEndian<qint32>(p + 24);
        const int channel = RadargramDocument::channelIndexOfWord(channelWord, channels);
        if (channel < 0 || nextTrace[channel] >= a.m_traceCount) {
            m_error = QStringLiteral("record %1 has the channel word %2, which does not fit the radargram").arg(r).arg(channelWord);
            return false;
        }
        // The record as it was loaded or last saved, with the fields of its trace that changed since.
        RadargramDocument::putChangedFields(p, a.m_traceHeaders[size_t(r / channels)], a.m_savedTraceHeaders[size_t(r / channels)]);
        const float *trace = a.traceData(channel, nextTrace[channel]++);
#if Q_BYTE_ORDER == Q_LITTLE_ENDIAN
        std::memcpy(p + headerSize, trace, size_t(samples) * sizeof(float));
#else
        for (int s = 0; s < samples; ++s)
            putLe<float>(p + headerSize + 4 * s, trace[s]);
#endif
    }
    return true;
}

void RadargramSaver::progressAt(qint64 record)
{
    bool ignored = false;
    emit m_app.setProgressValue(int(qMin<qint64>(record, std::numeric_limits<int>::max())), ignored);
}

bool RadargramSaver::patchRecords(QFile &file, const Layout &layout, Pass pass)
{
    const qint64 perPiece = qMax<qint64>(1, kSavePieceBytes / layout.recordSize);
    QByteArray block;
    QByteArray oldBlock;
    if (pass != Pass::Count) {
        // Keeping and writing visit only the pieces the count noted.
        for (const ChangedBlock &piece : m_changedBlocks) {
            int nextTrace[2] = {piece.nextTrace[0], piece.nextTrace[1]};
            const qint64 count = qMin(perPiece, layout.records - piece.first);
            const qint64 position = layout.dataStart + piece.first * layout.recordSize;
            block.resize(count * layout.recordSize);
            if (!readAt(file, position, block.data(), block.size()))
                return false;
            oldBlock = QByteArray(block.constData(), block.size());
            if (!fillRecords(block.data(), piece.first, count, layout, nextTrace)
                || !patchAt(file, position, block, oldBlock, pass))
                return false;
            progressAt(piece.first + count - 1);
        }
        return true;
    }
    // The count reads whole blocks of pieces and notes each piece whose bytes change.
    const qint64 perBlock = perPiece * qMax<qint64>(1, kSaveBlockBytes / (perPiece * layout.recordSize));
    int nextTrace[2] = {0, 0};
    for (qint64 first = 0; first < layout.records; first += perBlock) {
        const qint64 count = qMin(perBlock, layout.records - first);
        const qint64 position = layout.dataStart + first * layout.recordSize;
        block.resize(count * layout.recordSize);
        if (!readAt(file, position, block.data(), block.size()))
            return false;
        oldBlock = QByteArray(block.constData(), block.size());
        for (qint64 at = 0; at < count; at += perPiece) {
            const ChangedBlock piece{first + at, {nextTrace[0], nextTrace[1]}};
            const qint64 offset = at * layout.recordSize;
            const qint64 bytes = qMin(perPiece, count - at) * layout.recordSize;
            char *const data = block.data() + offset;
            if (!fillRecords(data, piece.first, bytes / layout.recordSize, layout, nextTrace))
                return false;
            if (std::memcmp(data, oldBlock.constData() + offset, size_t(bytes)) == 0)
                continue;
            m_changedBlocks.push_back(piece);
            if (!patchAt(file, position + offset, QByteArray::fromRawData(data, bytes),
                         QByteArray::fromRawData(oldBlock.constData() + offset, bytes), pass))
                return false;
        }
        progressAt(first + count - 1);
    }
    return true;
}

bool RadargramSaver::writeRecordsAnew(QFile &in, QFile &out, const Layout &layout)
{
    if (layout.records == 0)
        return true;
    const qint64 perBlock = qMax<qint64>(1, kRewriteBlockBytes / layout.recordSize);
    BlockWriter writer(out.handle(), qMin(perBlock, layout.records) * layout.recordSize);
    if (!writer.valid()) {
        m_error = QStringLiteral("not enough memory");
        return false;
    }
    int nextTrace[2] = {0, 0};
    for (qint64 first = 0; first < layout.records; first += perBlock) {
        const qint64 count = qMin(perBlock, layout.records - first);
        const qint64 position = layout.dataStart + first * layout.recordSize;
        const qint64 bytes = count * layout.recordSize;
        char *const data = writer.next();
        if (!data)
            break; // a write failed: finish() below says why
        if (!readAt(in, position, data, bytes))
            return false;
        dropOldPages(in, position, bytes);
        if (!fillRecords(data, first, count, layout, nextTrace))
            return false;
        writer.write(position, bytes);
        progressAt(first + count - 1);
    }
    return writer.finish(&m_error);
}

QByteArray RadargramSaver::labelRecords(int *count) const
{
    CApplication &a = m_app;
    const LabelStore &labels = a.layerModel().labels();
    QList<int> ids = labels.ids();
    std::sort(ids.begin(), ids.end());
    QByteArray bytes;
    bytes.reserve(ids.size() * GprLabelRecord::kSize);
    for (int id : std::as_const(ids)) {
        GprLabelRecord record;
        record.id = id;
        const quint32 colour = labels.labelColor(id);
        record.colour = qint32(RadargramDocument::swapRedBlue(colour));
        const QByteArray text = Cp1251::encode(labels.labelText(id)).left(kLabelTextBytes);
        GprText::store(record.text, text, kLabelTextBytes);
        record.text[GprText::kFieldSize - 1] = char(labels.labelObjectType(id));
        bytes += record.toBytes();
        a.writeDebugLog(QStringLiteral("Text label has been saved: %1 %2 %3")
                            .arg(id).arg(qint32(colour)).arg(Cp1251::decode(text)));
    }
    *count = int(ids.size());
    return bytes;
}

bool RadargramSaver::packArchive()
{
    CApplication &a = m_app;
    if (!a.m_fromGprx)
        return true;
    // The radargram the save replaced is let go of first: the temporary folder need not hold it
    // beside the radargram and the packed archive.
    letGoReplaced();
    if (!m_archiveLock && !holdArchive(a.m_gprxFileName, nullptr)) {
        if (m_busy)
            reportBusy(a.m_gprxFileName);
        else
            a.showFileError(CApplication::tr("Cannot create GPRX file"), a.m_gprxFileName, m_error);
        return false;
    }
    bool changed = false;
    int packedFile = -1; // the archive written, to tell where it went if its name no longer leads there
    const auto beforeRename = [&](const QFile &temporary, QString *reason) {
        if (FileStamp::of(a.m_gprxFileName) != m_archiveSeen) {
            changed = true;
            *reason = QStringLiteral("%1 was changed by another program while it was being saved").arg(a.m_gprxFileName);
            return false;
        }
        if (packedFile < 0)
            packedFile = openForReading(temporary.handle());
        if (!m_archiveLock->name(QFileInfo(temporary.fileName()).fileName(), FileStamp::ofDescriptor(temporary.handle()))
            || !m_archiveLock->seal()) {
            *reason = m_archiveLock->errorString();
            return false;
        }
        return true;
    };
    FileStamp committed;
    const bool packed = a.gprxArchive().create(a.m_gprxFolder, a.m_gprxFileName, beforeRename, &committed);
    bool flushed = true;
    if (packed) {
        a.m_gprxStamp = committed;
        m_archiveCommitted = true;
        a.writeInfoLog(QStringLiteral("%1 packed: %2").arg(a.m_gprxFileName, a.gprxArchive().lastPacking().summary()));
        // The archive's rename is on the disk only with its folder's: until then its journal
        // stays, and the save is not called saved.
        QString error;
        flushed = SaveJournal::syncFolder(QFileInfo(a.m_gprxFileName).absolutePath(), &error);
        if (!flushed) {
            a.writeErrorLog(QStringLiteral("File writing error: %1 is in place, but its folder could not be flushed (%2): its "
                                           "journal stays")
                                .arg(a.m_gprxFileName, error));
            m_plan.noteUnflushed(error);
            m_journalLeft = true;
            m_archiveLock.reset();
        }
    }
    releaseArchive();
    const bool lost = packed && !FileStamp::of(a.m_gprxFileName).sameFile(committed);
    if (lost)
        reportLostName(a.m_gprxFileName, packedFile);
    if (packedFile >= 0)
        ::close(packedFile);
    if (packed)
        return !lost && flushed;
    if (changed) {
        a.writeErrorLog(QStringLiteral("File writing error: %1 (%2)").arg(a.m_gprxFileName, a.gprxArchive().errorString()));
        a.showMessage(QMessageBox::Critical, CApplication::tr("Error"),
                      CApplication::tr("%1 was changed by another program while it was being saved. The radargram has not "
                                       "been saved into it; save it again to decide whether to overwrite it.")
                          .arg(QDir::toNativeSeparators(a.m_gprxFileName)));
        return false;
    }
    if (a.gprxArchive().workFolderFull()) {
        a.showMessage(QMessageBox::Critical, CApplication::tr("Error"),
                      CApplication::tr("The radargram could not be saved into %1: the temporary folder %2 is full.")
                          .arg(QDir::toNativeSeparators(a.m_gprxFileName), QDir::toNativeSeparators(QDir::tempPath())));
        return false;
    }
    a.showFileError(CApplication::tr("Cannot create GPRX file"), a.m_gprxFileName, a.gprxArchive().errorString());
    return false;
}

void RadargramSaver::releaseArchive()
{
    if (m_archiveLock && !m_archiveLock->finish())
        m_app.writeErrorLog(QStringLiteral("File removing error: %1 (%2)").arg(m_archiveLock->path(), m_archiveLock->errorString()));
    m_archiveLock.reset();
}

bool RadargramSaver::holdAlone(SaveJournal &journal, const QString &radargram)
{
    // A lock journal protects nothing: one that a crash leaves goes without a word.
    return journal.begin(SaveJournal::Kind::Lock, QFileInfo(radargram).size(), FileStamp::of(radargram));
}

bool RadargramSaver::beginJournal(const QString &path, SaveJournal::Kind kind, qint64 size, const FileStamp &protectedFile)
{
    // The lock this save holds on the file becomes its journal: it is never let go between.
    if (!m_lock || !m_lock->isFor(path)) {
        releaseRadargram();
        m_lock = std::make_unique<SaveJournal>(path);
    }
    if (m_lock->begin(kind, size, protectedFile))
        return true;
    m_busy = m_lock->busy();
    m_unfinishedSet = m_lock->unfinishedSet();
    m_error = m_lock->errorString();
    releaseRadargram();
    m_folderRefused = journalRefusedBy(path);
    return false;
}

bool RadargramSaver::journalRefusedBy(const QString &path) const
{
    // A journal another save left, which could not be settled, is still there; a name whose
    // folder is no folder cannot be saved under at all.
    return !m_busy && QFileInfo(QFileInfo(path).absolutePath()).isDir()
        && !PlainFile::exists(CompanionNames::saveJournalFileName(path)) && !DiskSpace::folderRefusal(path).isEmpty();
}

bool RadargramSaver::holdRadargram(const QString &path)
{
    releaseRadargram();
    m_lock = std::make_unique<SaveJournal>(path);
    m_unfinishedSet = false;
    if (holdAlone(*m_lock, path))
        return true;
    m_busy = m_lock->busy();
    m_unfinishedSet = m_lock->unfinishedSet();
    m_error = m_lock->errorString();
    m_lock.reset();
    m_folderRefused = journalRefusedBy(path);
    return false;
}

bool RadargramSaver::keepHolding()
{
    // The save's content and its set are on the disk: the journal protects nothing from here on
    // (a crash no longer takes the save back) and only keeps the lock until the save ends.
    if (m_lock->holdOnly())
        return true;
    // A journal that still describes the save would take it back at the next open: it goes, and
    // the save ends without the lock.
    m_app.writeErrorLog(QStringLiteral("File writing error: %1 (%2)").arg(m_lock->path(), m_lock->errorString()));
    if (!m_lock->finish())
        return false;
    m_lock.reset();
    return true;
}

void RadargramSaver::releaseRadargram()
{
    if (m_lock && !m_lock->finish())
        m_app.writeErrorLog(QStringLiteral("File removing error: %1 (%2)").arg(m_lock->path(), m_lock->errorString()));
    m_lock.reset();
}

void RadargramSaver::holdWritten(int fd)
{
    CApplication &a = m_app;
    // The file held until now goes with the save: when this save replaced it, the document's
    // reference may be its last, and freeing its blocks waits (letGoReplaced()).
    if (a.m_file && a.m_file->handle() >= 0) {
        if (const int old = ::fcntl(a.m_file->handle(), F_DUPFD_CLOEXEC, 0); old >= 0)
            m_replacedFiles.push_back(old);
    }
    a.m_file = std::make_unique<QFile>();
    if (!a.m_file->open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        a.writeErrorLog(QStringLiteral("File opening error: %1 (%2)").arg(a.m_fileName, a.m_file->errorString()));
    }
}

void RadargramSaver::reportPartedNames(const QString &target)
{
    CApplication &a = m_app;
    a.writeInfoLog(QStringLiteral("%1 had %2 more names (hard links): the save wrote a new file under %1 alone, the "
                                  "other names keep the file as it was before the save")
                       .arg(target).arg(m_otherNames));
    // The names in the radargram's folder can be told; others elsewhere only counted.
    QStringList names;
    for (const QString &name : std::as_const(m_otherNamePaths))
        names << QDir::toNativeSeparators(name);
    const int elsewhere = m_otherNames - int(m_otherNamePaths.size());
    if (elsewhere > 0)
        names << CApplication::tr("%n more in other folders", nullptr, elsewhere);
    a.showMessage(QMessageBox::Warning, CApplication::tr("Warning"),
                  CApplication::tr("%1 was one of %2 names of the same file (hard links). The radargram has been saved "
                                   "under %1 as a file of its own; the other names still lead to the file as it was "
                                   "before this save:\n%3")
                      .arg(QDir::toNativeSeparators(target))
                      .arg(m_otherNames + 1)
                      .arg(names.join(QLatin1Char('\n'))));
}

void RadargramSaver::letGoReplaced()
{
    for (int fd : m_replacedFiles)
        ReplacingFile::letGo(fd);
    m_replacedFiles.clear();
}

// Files are read and written at offsets with the system's own calls: a block goes in one call,
// not through QFile's buffer and its seeks.
bool RadargramSaver::readAt(QFile &file, qint64 offset, char *data, qint64 size)
{
    int error = 0;
    if (WholeIo::readAt(file.handle(), data, size, offset, &error))
        return true;
    m_error = error != 0 ? QString::fromLocal8Bit(std::strerror(error))
                         : QStringLiteral("%1 ends early").arg(file.fileName().isEmpty() ? m_app.m_fileName : file.fileName());
    return false;
}

bool RadargramSaver::writeAt(QFile &file, qint64 offset, const char *data, qint64 size, qint64 *written)
{
    int error = 0;
    if (WholeIo::writeAt(file.handle(), data, size, offset, &error, written))
        return true;
    m_error = QString::fromLocal8Bit(std::strerror(error));
    return false;
}

bool RadargramSaver::patchAt(QFile &file, qint64 offset, const QByteArray &bytes, const QByteArray &old, Pass pass)
{
    if (pass == Pass::Count) {
        m_counted += old.size();
        if (m_counted > m_keepLimit) {
            m_mostChanges = true;
            m_error = QStringLiteral("most of the file changes");
            return false;
        }
        return true;
    }
    if (pass == Pass::Keep) {
        if (!m_journal->keep(offset, old.constData(), old.size(), bytes.constData(), bytes.size())) {
            m_error = m_journal->errorString();
            return false;
        }
        reach(Stage::JournalBegun);
        return true;
    }
    qint64 written = 0;
    const bool ok = writeAt(file, offset, bytes.constData(), bytes.size(), &written);
    m_writtenEnd = offset + written;
    if (!ok)
        return false;
    if (m_journal)
        reach(Stage::BlockPatched);
    return true;
}

bool RadargramSaver::copyRange(QFile &in, QFile &out, qint64 from, qint64 to)
{
    if (from >= to)
        return true;
    const RewriteBuffer buffer = rewriteBuffer(qMin(kWritePiece, to - from));
    if (!buffer) {
        m_error = QStringLiteral("not enough memory");
        return false;
    }
    for (qint64 at = from; at < to; at += kWritePiece) {
        const qint64 bytes = qMin(kWritePiece, to - at);
        if (!readAt(in, at, buffer.get(), bytes) || !writeAt(out, at, buffer.get(), bytes))
            return false;
        dropOldPages(in, at, bytes);
        startWriteBack(out.handle(), at, bytes);
    }
    return true;
}

QImage RadargramSaver::photoLabelImage(CApplication &a, int id)
{
    a.writeDebugLog(QStringLiteral("Get photo label image, ID=%1").arg(id));
    if (a.m_photoStorageSize == 0) {
        a.writeDebugLog(QStringLiteral("No photo labels in the file"));
        return QImage();
    }
    if (!a.m_photoIds.contains(id)) {
        a.writeDebugLog(QStringLiteral("Incorrect ID"));
        return QImage();
    }
    // From the file the document holds: under the name there may be another file by now.
    if (!a.m_file || !a.m_file->isOpen()) {
        a.writeErrorLog(QStringLiteral("File reading error: %1 (the file the radargram was read from is not open)").arg(a.m_fileName));
        return QImage();
    }
    const qint64 offset = a.m_photoOffsets.value(id, -1);
    const qint64 size = a.m_photoSizes.value(id, 0);
    a.writeDebugLog(QStringLiteral("Position=%1, size=%2").arg(offset).arg(size));
    // Offsets and sizes come from the file: the image must lie inside the photo data.
    if (size <= 0 || offset < 0 || offset + size > a.m_photoStorageSize) {
        a.writeDebugLog(QStringLiteral("Incorrect label size"));
        return QImage();
    }
    QByteArray bytes;
    const qint64 inBlock = a.m_photoDataPos - a.m_photoBlockPos + offset;
    if (a.m_photoBlockKept && inBlock >= 0 && inBlock + size <= a.m_loadedPhotoBlock.size())
        bytes = a.m_loadedPhotoBlock.mid(qsizetype(inBlock), qsizetype(size));
    else if (a.m_file->seek(a.m_photoDataPos + offset))
        bytes = a.m_file->read(size);
    QImage image;
    if (bytes.size() != size || !image.loadFromData(bytes, "JPG")) {
        a.writeErrorLog(QStringLiteral("Cannot create image"));
        return QImage();
    }
    return image;
}
