// The radargram operations of the track editor's application object: the coordinates of a
// radargram are read into memory, turned, and written back into the file.

#include "application.h"

#include "companionnames.h"
#include "cutshortrecording.h"
#include "gprgeometry.h"
#include "gprxarchive.h"
#include "savejournal.h"
#include "questionbox.h"
#include "replacingfile.h"
#include "unfinishedsave.h"
#include "wholeio.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QScopeGuard>
#include <QStorageInfo>
#include <QtEndian>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <limits>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

namespace {

// Records read or written per block: about 8 MB, at least one record.
constexpr qint64 kBlockBytes = 8 << 20;

qint64 recordsPerBlock(qint64 recordSize)
{
    return std::max<qint64>(1, kBlockBytes / std::max<qint64>(1, recordSize));
}

class WaitCursor
{
public:
    WaitCursor() { QGuiApplication::setOverrideCursor(Qt::WaitCursor); }
    ~WaitCursor() { QGuiApplication::restoreOverrideCursor(); }
};

bool readExactly(QFile &file, char *data, qint64 size)
{
    return file.read(data, size) == size;
}

// A save that finds the file changed under it (between the question and its commit) starts
// again; this many attempts at most.
constexpr int kSaveAttempts = 3;

void (*g_coordinateSaveHook)(CApplication::SaveStage) = nullptr;
void (*g_readHook)(const QString &) = nullptr;

void reachSaveStage(CApplication::SaveStage stage)
{
    if (g_coordinateSaveHook)
        g_coordinateSaveHook(stage);
}

// How this program tells what the settling of a radargram or an archive found; `addition`, when
// given, closes the box's text.
UnfinishedSave::Teller tellerOf(CApplication &app, const QString &addition = QString())
{
    return {[&app](const QString &line) { app.writeDebugLog(line); },
            [&app](const QString &line) { app.writeErrorLog(line); },
            [&app, addition](bool warning, const QString &text) {
                app.showMessage(warning ? QMessageBox::Warning : QMessageBox::Critical,
                                warning ? CApplication::tr("Warning") : CApplication::tr("Error"),
                                addition.isEmpty() ? text : text + QStringLiteral("\n\n") + addition);
            }};
}

// A file without a name on the file system of `folder`, open for reading and writing: nobody
// else can reach it, and it goes with its last descriptor however the program ends. -1 (errno
// set) where that file system makes none.
int unnamedFileIn(const QString &folder)
{
    return ::open(QFile::encodeName(folder).constData(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
}

} // namespace

// What one reading of a radargram found; the application's members take it over once it was
// read whole.
struct CApplication::Reading
{
    QString filePath;      // the radargram read (for an archive, its unpacked copy)
    QString archiveFolder; // the archive's work folder
    FileStamp archiveStamp;
    FileStamp fileStamp;
    GprFileHeader header;
    qint64 fileSize = 0;
    int channels = 1;
    qint64 positions = 0;
    bool restored = false; // a recording cut short: the header is its restored one
    // Of one whose photo block never reached the file: the label records its save writes.
    std::optional<QByteArray> restoredLabels;
    std::vector<GprTraceHeader> records;
    std::unique_ptr<QFile> content;
    FileStamp contentStamp;
};

void CApplication::setSaveStageHook(void (*hook)(SaveStage))
{
    g_coordinateSaveHook = hook;
}

void CApplication::setReadHook(void (*hook)(const QString &))
{
    g_readHook = hook;
}

bool CApplication::loadTrackCoordinates(const QString &path)
{
    m_loadedFileName.clear();
    // Whatever the outcome, only the folder of the file now loaded stays unpacked.
    const auto releaseOthers = qScopeGuard([this] { m_gprx->releaseAllBut({m_fromGprx ? m_gprxFolder : QString()}); });
    const bool archive = QFileInfo(path).suffix() == QLatin1String("gprx");

    Reading r;
    for (int attempt = 1;; ++attempt) {
        r = Reading();
        const ReadStep step = readRadargram(path, archive, r);
        if (step == ReadStep::Failed)
            return false;
        if (step == ReadStep::Read)
            break;
        if (attempt >= UnfinishedSave::kReadAttempts) {
            writeErrorLog(UnfinishedSave::keptChangingLine(path));
            showMessage(QMessageBox::Critical, tr("Error"), UnfinishedSave::keptChangingText(path));
            return false;
        }
        writeDebugLog(UnfinishedSave::readAgainLine(path));
    }

    const double angle = r.header.startCourse / 100.0;
    m_loadedFileName = r.filePath;
    m_fromGprx = archive;
    m_gprxPath = archive ? path : QString();
    m_gprxFolder = r.archiveFolder;
    m_headerVersion = r.header.version;
    m_channelCount = r.channels;
    m_traceCount = int(r.positions);
    m_sampleCount = r.header.samples;
    m_startLongitude = r.header.startLongitude;
    m_startLatitude = r.header.startLatitude;
    m_startAngle = angle;
    m_sourceTraceRecords = r.records;
    m_traceRecords = std::move(r.records);
    m_loadedHeader = r.header;
    m_loadedFileSize = r.fileSize;
    m_restored = r.restored;
    m_restoredLabels = r.restoredLabels;
    m_content = std::move(r.content);
    m_contentStamp = r.contentStamp;
    m_fileStamp = r.fileStamp;
    m_gprxStamp = r.archiveStamp;
    return true;
}

CApplication::ReadStep CApplication::readRadargram(const QString &path, bool archive, Reading &r)
{
    r.filePath = path;
    // Whether the file kept as first opened (the archive, or the radargram) may hold part of a
    // save that did not finish: its copy in "INITIAL_FILE", made below, then holds that too.
    bool doubtful = false;
    if (archive) {
        // The archive too: a packing cut short, or one running in another program.
        const UnfinishedSave::Result settled = UnfinishedSave::settleAndSweep(path);
        doubtful = settled.outcome == UnfinishedSave::Outcome::Doubtful;
        if (!UnfinishedSave::present(settled, tellerOf(*this, doubtful ? backupNote(path) : QString())))
            return ReadStep::Failed;
        r.archiveStamp = FileStamp::of(path);
        r.filePath = m_gprx->extract(path);
        if (r.filePath.isEmpty()) {
            writeErrorLog(QStringLiteral("GPRX file extraction error: %1").arg(path));
            showMessage(QMessageBox::Critical, tr("Error"),
                        tr("File opening error") + QStringLiteral("\n\n") + tr("File: %1").arg(QDir::toNativeSeparators(path))
                            + QLatin1Char('\n') + m_gprx->errorString());
            return ReadStep::Failed;
        }
        r.archiveFolder = QFileInfo(r.filePath).absolutePath();
    }
    const QString &filePath = r.filePath;

    // A save that a crash cut short is settled before a byte is read or copied: the file then
    // holds its old content or the new one whole, and so does the backup made of it below. When
    // that cannot be shown (Doubtful), the backup is still made, of the file as it is: it is the
    // one copy of what the user had before this program changes the coordinates, and the user
    // is told in the same box that it may hold part of that save.
    const UnfinishedSave::Result settled = UnfinishedSave::settleAndSweep(filePath);
    if (!archive)
        doubtful = settled.outcome == UnfinishedSave::Outcome::Doubtful;
    if (!UnfinishedSave::present(settled, tellerOf(*this, !archive && doubtful ? backupNote(filePath) : QString())))
        return ReadStep::Failed;

    auto file = std::make_unique<QFile>(filePath);
    if (!file->open(QIODevice::ReadOnly)) {
        writeErrorLog(QStringLiteral("File opening error: %1").arg(filePath));
        showMessage(QMessageBox::Critical, tr("Error"), tr("File opening error"));
        return ReadStep::Failed;
    }
    r.fileStamp = FileStamp::ofDescriptor(file->handle());
    writeDebugLog(QStringLiteral("Load file: %1").arg(filePath));

    const std::optional<GprFileHeader> parsed = GprFileHeader::parse(file->read(GprFileHeader::kSize));
    GprFileHeader header = parsed.value_or(GprFileHeader());
    const int channels = header.twoChannels() ? 2 : 1;
    qint64 positions = qint64(quint32(header.traceCount) / quint32(channels));
    writeDebugLog(QStringLiteral("Traces=%1 Samples=%2 channels=%3").arg(positions).arg(header.samples).arg(channels));
    writeDebugLog(QStringLiteral("Start Lat=%1 Start Long=%2 Start angle=%3")
                      .arg(QString::number(header.startLatitude, 'e', 8), QString::number(header.startLongitude, 'e', 8),
                           QString::number(header.startCourse / 100.0)));
    if (g_readHook)
        g_readHook(filePath);

    if (!header.hasMagic()) {
        writeErrorLog(QStringLiteral("File is not a GPR file: %1").arg(filePath));
        showMessage(QMessageBox::Critical, tr("Error"), tr("File is not a GPR file"));
        return ReadStep::Failed;
    }
    const qint64 fileSize = file->size();
    bool restored = false;
    if (positions == 0) {
        // A recording cut short counts its traces from its whole records, as every reader does;
        // a save writes the header so counted.
        const CutShortRecording cut = CutShortRecording::of(header, GprGeometry::of(header, fileSize), *file, filePath);
        if (cut.unfinished) {
            for (const QString &line : cut.debugLines(filePath))
                writeDebugLog(line);
        }
        if (!cut.restorable()) {
            writeDebugLog(QStringLiteral("File is empty: %1").arg(filePath));
            showMessage(QMessageBox::Warning, tr("Warning"), tr("File is empty"));
            return ReadStep::Failed;
        }
        header = cut.restoredHeader(header);
        if (!cut.tailKept)
            r.restoredLabels = cut.labelBytes();
        positions = cut.tracesPerChannel;
        restored = true;
        writeErrorLog(cut.restoredLine(filePath));
        showMessage(QMessageBox::Warning, tr("Warning"), CutShortRecording::userText());
    }
    // A header that promises more records than the file holds would read zeros as coordinates
    // and, at the save, write coordinates past the end of the file.
    const GprGeometry span = GprGeometry::of(header, fileSize);
    if (!span.fits() || positions > std::numeric_limits<int>::max()) {
        writeErrorLog(QStringLiteral("File is damaged, its records do not fit its size: %1").arg(filePath));
        showMessage(QMessageBox::Critical, tr("Error"), tr("File is damaged"));
        return ReadStep::Failed;
    }

    // The copy kept as first opened is made of a file this program can read, and only then: of
    // a recording cut short, as it is (any reader restores it again from that copy).
    const QString original = archive ? path : filePath;
    createBackupDir(original);
    const Backup backup = copyToBackupDir(original);
    if (doubtful && backup == Backup::Made)
        writeErrorLog(QStringLiteral("Backup copy %1 made of %2 as it is: it may hold part of a save that did not finish")
                          .arg(backupPathOf(original), original));
    else if (doubtful && backup == Backup::Kept)
        writeInfoLog(QStringLiteral("Backup copy %1 made before is kept as it is; %2 may hold part of a save that did not "
                                    "finish")
                         .arg(backupPathOf(original), original));
    // The track table lies beside the radargram, or the archive.
    const QString table = archive ? CompanionNames::radargramCompanion(path, QStringLiteral(".trk"))
        : filePath.endsWith(QLatin1String(".gpr2")) ? CompanionNames::radargramCompanion(filePath, QStringLiteral(".trk"))
                                                    : QString();
    const Backup tableBackup = table.isEmpty() ? Backup::None : copyToBackupDir(table);
    if (!backupsOnDisk(original, {{original, backup}, {table, tableBackup}}))
        return ReadStep::Failed;

    WaitCursor wait;
    std::vector<GprTraceHeader> records(static_cast<size_t>(positions));
    size_t taken = 0;
    const qint64 perBlock = recordsPerBlock(span.recordSize);
    QByteArray block;
    if (!file->seek(span.dataStart)) {
        writeErrorLog(QStringLiteral("File reading error: %1").arg(filePath));
        showMessage(QMessageBox::Critical, tr("Error"), tr("File opening error"));
        return ReadStep::Failed;
    }
    for (qint64 k0 = 0; k0 < span.records && taken < records.size(); k0 += perBlock) {
        const qint64 count = std::min(perBlock, span.records - k0);
        block.resize(qsizetype(count * span.recordSize));
        if (!readExactly(*file, block.data(), block.size())) {
            writeErrorLog(QStringLiteral("File reading error: %1").arg(filePath));
            showMessage(QMessageBox::Critical, tr("Error"), tr("File opening error"));
            return ReadStep::Failed;
        }
        for (qint64 k = 0; k < count && taken < records.size(); ++k) {
            GprTraceHeader trace = GprTraceHeader::fromBytes(block.constData() + k * span.recordSize, header.version);
            if (channels == 2 && trace.channelNumber() != 2)
                continue;
            trace.channel = 1;
            records[taken++] = trace;
        }
    }
    r.header = header;
    r.fileSize = fileSize;
    r.channels = channels;
    r.positions = positions;
    r.restored = restored;
    r.records = std::move(records);
    // An archive's unpacked copy is this program's own: the saves read it where it lies.
    if (!archive)
        keepContent(file, r);
    file.reset();
    writeDebugLog(QStringLiteral("Close file"));

    // Read whole: no save began meanwhile (the archive is what was unpacked, the radargram what
    // was opened, untouched, with no journal beside either).
    const bool whole = archive ? UnfinishedSave::untouchedSince(path, r.archiveStamp) : UnfinishedSave::untouchedSince(filePath, r.fileStamp);
    return whole ? ReadStep::Read : ReadStep::ChangedMeanwhile;
}

// The copy goes on the radargram's own file system where it can (the system may share the
// blocks there instead of writing them), else in the temporary folder. Without either the
// file itself stays open: another program that renames a new file over it leaves it whole; one
// that writes into it takes it away, which the save then finds and says.
void CApplication::keepContent(std::unique_ptr<QFile> &file, Reading &r)
{
    QString why;
    for (const QString &folder : {QFileInfo(r.filePath).absolutePath(), QDir::tempPath()}) {
        const int fd = unnamedFileIn(folder);
        if (fd < 0) {
            why = QString::fromLocal8Bit(std::strerror(errno));
            continue;
        }
        if (int error = 0; !WholeIo::copy(file->handle(), fd, r.fileSize, &error)) {
            why = error != 0 ? QString::fromLocal8Bit(std::strerror(error)) : QStringLiteral("the file ends early");
            ::close(fd);
            continue;
        }
        auto copy = std::make_unique<QFile>();
        if (!copy->open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
            ::close(fd);
            why = copy->errorString();
            continue;
        }
        r.contentStamp = FileStamp::ofDescriptor(fd);
        r.content = std::move(copy);
        return;
    }
    writeDebugLog(QStringLiteral("No copy of %1 could be kept (%2): the file itself is held").arg(r.filePath, why));
    r.contentStamp = r.fileStamp;
    r.content = std::move(file);
}

bool CApplication::saveTrackCoordinates(const QString &target)
{
    m_saveDeclined = false;
    if (m_loadedFileName.isEmpty()) {
        writeErrorLog(QStringLiteral("No radargram to save"));
        return false;
    }
    const QString targetPath = target.isEmpty() ? m_loadedFileName : target;
    const bool inPlace
        = target.isEmpty() || QFileInfo(target).absoluteFilePath() == QFileInfo(m_loadedFileName).absoluteFilePath();
    const bool intoArchive = m_fromGprx && inPlace;
    // What the user is asked about and what is compared at the commit.
    const QString watched = intoArchive ? m_gprxPath : targetPath;
    const LogSink log{[this](const QString &t) { writeDebugLog(t); }, [this](const QString &t) { writeErrorLog(t); }};

    for (int attempt = 1;; ++attempt) {
        // What a save that died left beside the file is settled before the file is judged.
        // Another program saving it now refuses this save at once, as its lock would.
        const UnfinishedSave::Result settled = UnfinishedSave::settleAndSweep(watched, 0);
        if (settled.outcome == UnfinishedSave::Outcome::Busy) {
            reportBusy(watched, QStringLiteral("%1 is being written or moved by another program").arg(watched));
            return false;
        }
        if (!UnfinishedSave::present(settled, tellerOf(*this)))
            return false;
        if (inPlace && !QuestionBox::confirmOverwrite(watched, intoArchive ? m_gprxStamp : m_fileStamp, tr("Warning"), log)) {
            m_saveDeclined = true;
            return false;
        }
        const SaveStep step = intoArchive ? saveIntoArchive() : writeTrackCoordinates(targetPath, inPlace);
        if (step == SaveStep::Written)
            return true;
        if (step == SaveStep::Failed)
            return false;
        if (attempt >= kSaveAttempts) {
            writeErrorLog(QStringLiteral("File writing error: %1 (changed by another program in each of %2 attempts)")
                              .arg(watched)
                              .arg(kSaveAttempts));
            showMessage(QMessageBox::Critical, tr("Error"),
                        tr("%1 is being changed by another program. The radargram has not been saved; save it again later.")
                            .arg(QDir::toNativeSeparators(watched)));
            return false;
        }
        writeDebugLog(QStringLiteral("%1 changed while it was being saved: the save starts again").arg(watched));
    }
}

void CApplication::reportBusy(const QString &path, const QString &reason)
{
    writeErrorLog(QStringLiteral("File writing error: %1 (%2)").arg(path, reason));
    showMessage(QMessageBox::Critical, tr("Error"),
                tr("%1 is being written or moved by another program. The coordinates have not been saved; save them again when "
                   "that program has finished with it.")
                    .arg(QDir::toNativeSeparators(path)));
}

void CApplication::reportLostName(const QString &path)
{
    writeErrorLog(QStringLiteral("File writing error: %1 (replaced by another program while it was being saved)").arg(path));
    showMessage(QMessageBox::Critical, tr("Error"),
                tr("%1 was replaced by another program while it was being saved: the changes went into the file it "
                   "replaced, which no longer has a name. The radargram has not been saved; save it again to write it "
                   "under that name.")
                    .arg(QDir::toNativeSeparators(path)));
}

CApplication::SaveStep CApplication::saveIntoArchive()
{
    const QString archive = m_gprxPath;
    // The archive's lock, from its check through the radargram's save and the packing to the
    // archive's rename: another program's save of it waits meanwhile.
    SaveJournal lock(archive);
    const auto release = qScopeGuard([&] {
        if (!lock.finish())
            writeErrorLog(QStringLiteral("File removing error: %1 (%2)").arg(lock.path(), lock.errorString()));
    });
    if (!lock.begin(SaveJournal::Kind::Replace, QFileInfo(archive).size(), FileStamp::of(archive))) {
        if (lock.busy()) {
            reportBusy(archive, lock.errorString());
        } else {
            writeErrorLog(QStringLiteral("File writing error: %1 (%2)").arg(archive, lock.errorString()));
            showMessage(QMessageBox::Critical, tr("Error"),
                        tr("Cannot create GPRX file") + QStringLiteral("\n\n")
                            + tr("File: %1").arg(QDir::toNativeSeparators(archive)) + QLatin1Char('\n') + lock.errorString());
        }
        return SaveStep::Failed;
    }
    // Under the lock: still the archive this program loaded, or last saved, or was told to
    // overwrite?
    const FileStamp seen = FileStamp::of(archive);
    if (seen != m_gprxStamp)
        return SaveStep::ChangedMeanwhile;

    const SaveStep written = writeTrackCoordinates(m_loadedFileName, true);
    if (written != SaveStep::Written)
        return written;

    bool changed = false;
    const auto beforeRename = [&](const QFile &temporary, QString *reason) {
        // A tool outside the suite takes no lock: the archive is compared once more.
        if (FileStamp::of(archive) != seen) {
            changed = true;
            *reason = QStringLiteral("%1 was changed by another program while it was being saved").arg(archive);
            return false;
        }
        if (!lock.name(QFileInfo(temporary.fileName()).fileName(), FileStamp::ofDescriptor(temporary.handle())) || !lock.seal()) {
            *reason = lock.errorString();
            return false;
        }
        return true;
    };
    FileStamp committed;
    if (m_gprx->create(m_gprxFolder, archive, beforeRename, &committed)) {
        m_gprxStamp = committed;
        writeInfoLog(QStringLiteral("%1 packed: %2").arg(archive, m_gprx->lastPacking().summary()));
        if (FileStamp::of(archive).sameFile(committed))
            return SaveStep::Written;
        reportLostName(archive);
        return SaveStep::Failed;
    }
    if (changed)
        return SaveStep::ChangedMeanwhile;
    writeErrorLog(QStringLiteral("File writing error: %1 (%2)").arg(archive, m_gprx->errorString()));
    if (m_gprx->workFolderFull()) {
        showMessage(QMessageBox::Critical, tr("Error"),
                    tr("The radargram could not be saved into %1: the temporary folder %2 is full.")
                        .arg(QDir::toNativeSeparators(archive), QDir::toNativeSeparators(QDir::tempPath())));
        return SaveStep::Failed;
    }
    showMessage(QMessageBox::Critical, tr("Error"),
                tr("Cannot create GPRX file") + QStringLiteral("\n\n") + tr("File: %1").arg(QDir::toNativeSeparators(archive))
                    + QLatin1Char('\n') + m_gprx->errorString());
    return SaveStep::Failed;
}

CApplication::SaveStep CApplication::writeTrackCoordinates(const QString &targetPath, bool inPlace)
{
    // The user reads which file and the system's reason ("No space left on device"). The
    // unpacked copy of an archive lies in the temporary folder, which the user never chose: a
    // write that failed there for want of room is told as that folder being full.
    auto showWriteError = [&](const QString &why) {
        writeErrorLog(QStringLiteral("File writing error: %1 (%2)").arg(targetPath, why));
        const QStorageInfo storage(m_gprxFolder);
        const bool workFolderFull = m_fromGprx && QFileInfo(targetPath).absolutePath() == m_gprxFolder
            && storage.isValid() && storage.bytesAvailable() < m_loadedFileSize;
        if (workFolderFull)
            showMessage(QMessageBox::Critical, tr("Error"),
                        tr("The radargram could not be saved into %1: the temporary folder %2 is full.")
                            .arg(QDir::toNativeSeparators(m_gprxPath), QDir::toNativeSeparators(QDir::tempPath())));
        else
            showMessage(QMessageBox::Critical, tr("Error"),
                        tr("File writing error") + QStringLiteral("\n\n")
                            + tr("File: %1").arg(QDir::toNativeSeparators(targetPath)) + QLatin1Char('\n') + why);
        return SaveStep::Failed;
    };

    // The content: the copy kept at the load, or an archive's unpacked copy.
    QFile unpacked;
    QFile *in = m_content.get();
    if (!in) {
        unpacked.setFileName(m_loadedFileName);
        if (!unpacked.open(QIODevice::ReadOnly)) {
            writeErrorLog(QStringLiteral("File opening error: %1").arg(m_loadedFileName));
            showMessage(QMessageBox::Critical, tr("Error"), tr("File opening error"));
            return SaveStep::Failed;
        }
        in = &unpacked;
    } else if (FileStamp::ofDescriptor(in->handle()) != m_contentStamp) {
        // No copy could be kept, and another program has written into the file held instead.
        writeErrorLog(QStringLiteral("File has been changed in place since it was loaded, nothing saved: %1").arg(m_loadedFileName));
        showMessage(QMessageBox::Critical, tr("Error"),
                    tr("%1 has been changed by another program since it was opened, and what was opened is no longer "
                       "there: the coordinates cannot be saved. Open the file again.")
                        .arg(QDir::toNativeSeparators(m_loadedFileName)));
        return SaveStep::Failed;
    }
    writeDebugLog(QStringLiteral("Save RD to file: %1").arg(targetPath));
    const GprFileHeader &header = m_loadedHeader;
    const GprGeometry span = GprGeometry::of(header, m_loadedFileSize);

    WaitCursor wait;
    ReplacingFile out(targetPath);
    if (!out.open())
        return showWriteError(out.errorString());
    // The journal is the file's lock from here to the rename, and tells the next open which file
    // is whole should this program die meanwhile.
    SaveJournal journal(out.finalPath());
    // The journal goes before the temporary file it names: a journal whose file is gone would
    // tell the next open that the new content is in place.
    auto abandon = [&] {
        journal.finish();
        out.cancel();
    };
    if (!journal.begin(SaveJournal::Kind::Replace, m_loadedFileSize, FileStamp::of(out.finalPath()))) {
        const QString why = journal.errorString();
        const bool busy = journal.busy();
        abandon();
        if (busy) {
            reportBusy(targetPath, why);
            return SaveStep::Failed;
        }
        return showWriteError(why);
    }
    // What is under the name now, under the lock: what the rename must still find there. In
    // place it must be the file this program loaded, last saved, or was told to overwrite.
    const FileStamp seen = FileStamp::of(out.finalPath());
    if (inPlace && seen != m_fileStamp) {
        abandon();
        return SaveStep::ChangedMeanwhile;
    }
    auto failWrite = [&](const QString &why) {
        abandon();
        return showWriteError(why);
    };
    reachSaveStage(SaveStage::Held);
    auto writeAll = [&](const QByteArray &bytes) { return out.file().write(bytes) == bytes.size(); };

    // Header, colour table and gain curve, with the start position and angle patched in.
    if (!in->seek(0))
        return failWrite(in->errorString());
    QByteArray head = in->read(span.dataStart);
    if (head.size() != span.dataStart)
        return failWrite(QStringLiteral("cannot read the header"));
    qToLittleEndian<double>(m_startLongitude, head.data() + 56);
    qToLittleEndian<double>(m_startLatitude, head.data() + 64);
    qToLittleEndian<qint16>(qint16(std::trunc(m_startAngle * 100.0)), head.data() + 408);
    // A recording cut short gets the counts its load restored.
    qToLittleEndian<qint32>(header.traceCount, head.data() + 24);
    qToLittleEndian<qint32>(header.labelCount, head.data() + 32);
    if (!writeAll(head))
        return failWrite(out.file().errorString());

    // The records: X, Y and Z of each from the position the load read it for. In a two-channel
    // file the two records of a position lie side by side; any other order would put the
    // coordinates on the wrong traces, so it is refused.
    const qint64 patched = std::min<qint64>(span.records, qint64(m_traceCount) * m_channelCount);
    const qint64 perBlock = recordsPerBlock(span.recordSize);
    QByteArray block;
    int previousChannel = 0;
    for (qint64 r = 0; r < span.records; r += perBlock) {
        const qint64 count = std::min(perBlock, span.records - r);
        block.resize(qsizetype(count * span.recordSize));
        if (!readExactly(*in, block.data(), block.size()))
            return failWrite(QStringLiteral("cannot read the records"));
        for (qint64 k = 0; k < count; ++k) {
            const qint64 record = r + k;
            if (record >= patched)
                break;
            char *bytes = block.data() + k * span.recordSize;
            if (m_channelCount == 2) {
                const int channel = GprTraceHeader::fromBytes(bytes, header.version).channelNumber();
                const bool alternates = record % 2 == 0 ? (channel == 1 || channel == 2)
                                                        : (channel == 3 - previousChannel);
                if (!alternates) {
                    abandon();
                    writeErrorLog(QStringLiteral("Channel records do not alternate (record %1), nothing saved: %2")
                                      .arg(record)
                                      .arg(targetPath));
                    showMessage(QMessageBox::Critical, tr("Error"),
                                tr("The channels of the file do not alternate record by record"));
                    return SaveStep::Failed;
                }
                previousChannel = channel;
            }
            const GprTraceHeader &trace = m_traceRecords[size_t(record / m_channelCount)];
            qToLittleEndian<qint32>(trace.x, bytes + 12);
            qToLittleEndian<qint32>(trace.y, bytes + 16);
            qToLittleEndian<qint32>(trace.z, bytes + 20);
        }
        if (!writeAll(block))
            return failWrite(out.file().errorString());
    }

    // Photo block and text labels as they are. A recording cut short before its stop wrote them
    // has no photos, and a record it left in part ends nothing: it ends with an empty photo
    // block, as a finished recording without photos does, and the labels it kept.
    if (m_restoredLabels && !writeAll(QByteArray(4, '\0') + *m_restoredLabels))
        return failWrite(out.file().errorString());
    for (qint64 at = span.recordsEnd(); !m_restoredLabels && at < m_loadedFileSize;) {
        const QByteArray tail = in->read(std::min<qint64>(kBlockBytes, m_loadedFileSize - at));
        if (tail.isEmpty())
            return failWrite(in->error() != QFileDevice::NoError ? in->errorString() : QStringLiteral("cannot read the labels"));
        if (!writeAll(tail))
            return failWrite(out.file().errorString());
        at += tail.size();
    }
    unpacked.close();

    bool changed = false;
    bool sealed = false;
    const auto beforeRename = [&](const QFile &temporary, QString *reason) {
        // A tool outside the suite takes no lock: the file is compared once more.
        if (FileStamp::of(out.finalPath()) != seen) {
            changed = true;
            *reason = QStringLiteral("%1 was changed by another program while it was being saved").arg(out.finalPath());
            return false;
        }
        if (!journal.name(QFileInfo(temporary.fileName()).fileName(), FileStamp::ofDescriptor(temporary.handle()))
            || !journal.seal()) {
            *reason = journal.errorString();
            return false;
        }
        sealed = true;
        reachSaveStage(SaveStage::ReplacementWritten);
        return true;
    };
    QString folderError;
    if (!out.commit(beforeRename) || !SaveJournal::syncFolder(QFileInfo(out.finalPath()).absolutePath(), &folderError)) {
        // Not renamed: the old file is whole, the temporary one gone. Renamed but the folder not
        // flushed: the journal stays, and tells the next open that the new file is whole.
        if (folderError.isEmpty() || !sealed)
            journal.finish();
        if (changed)
            return SaveStep::ChangedMeanwhile;
        return showWriteError(folderError.isEmpty() ? out.errorString() : folderError);
    }
    reachSaveStage(SaveStage::Replaced);
    // The radargram in place holds the labels of a recording cut short: its label log goes.
    if (inPlace && CutShortRecording::hasLabelLog(targetPath)) {
        QFile log(CompanionNames::labelLogFileName(targetPath));
        QString error;
        if (!log.remove())
            writeErrorLog(QStringLiteral("File removing error: %1 (%2)").arg(log.fileName(), log.errorString()));
        else if (!SaveJournal::syncFolder(QFileInfo(log.fileName()).absolutePath(), &error))
            writeErrorLog(QStringLiteral("The removal of %1 could not be flushed to the disk: %2").arg(log.fileName(), error));
    }
    if (!journal.finish())
        writeErrorLog(QStringLiteral("File removing error: %1 (%2)").arg(journal.path(), journal.errorString()));
    // This program's stamp of the file is the file it wrote, whatever the name leads to now.
    if (inPlace)
        m_fileStamp = out.committedStamp();
    if (!out.finalPathLeadsToCommitted()) {
        reportLostName(targetPath);
        return SaveStep::Failed;
    }
    return SaveStep::Written;
}

bool CApplication::rotateTrackCoordinates(double degrees)
{
    if (m_traceCount == 0)
        return true;
    // The stored tracks were turned with this value of pi; the same one keeps them consistent.
    const double theta = degrees * 3.14159 / 180.0;
    const double c = std::cos(theta);
    const double s = std::sin(theta);
    const size_t n = std::min(m_sourceTraceRecords.size(), m_traceRecords.size());
    // Positions far from the origin can turn into values the 32-bit words of the file cannot
    // hold; such a turn is refused whole, before any record changes.
    auto fits = [](double v) {
        return v > double(std::numeric_limits<qint32>::min()) - 1.0 && v < double(std::numeric_limits<qint32>::max()) + 1.0;
    };
    std::vector<std::pair<qint32, qint32>> turned(n);
    for (size_t i = 0; i < n; ++i) {
        const double x0 = m_sourceTraceRecords[i].x;
        const double y0 = m_sourceTraceRecords[i].y;
        const double x = x0 * c + y0 * s;
        const double y = y0 * c - x0 * s;
        if (!fits(x) || !fits(y)) {
            writeErrorLog(QStringLiteral("Turned coordinates of trace %1 do not fit the file (%2, %3), the track is not turned")
                              .arg(i)
                              .arg(x, 0, 'g', 12)
                              .arg(y, 0, 'g', 12));
            showMessage(QMessageBox::Warning, tr("Warning"),
                        tr("The track cannot be turned by this angle: its coordinates would not fit the file"));
            return false;
        }
        turned[i] = {qint32(x), qint32(y)};
    }
    for (size_t i = 0; i < n; ++i) {
        m_traceRecords[i].x = turned[i].first;
        m_traceRecords[i].y = turned[i].second;
    }
    return true;
}
