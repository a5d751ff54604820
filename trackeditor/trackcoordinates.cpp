// The radargram operations of the track editor's application object: the coordinates of a
// radargram are read into memory, turned, and written back into the file.

#include "application.h"

#include "companionnames.h"
#include "gprgeometry.h"
#include "gprxarchive.h"
#include "patchjournal.h"
#include "replacingfile.h"
#include "unfinishedsave.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QScopeGuard>
#include <QtEndian>

#include <cmath>
#include <cstring>
#include <limits>
#include <utility>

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

// A save that finds the file changed under it (between the question and its lock) starts again
// this many times at most.
constexpr int kSaveAttempts = 3;

void (*g_coordinateSaveHook)(CApplication::SaveStage) = nullptr;

void reachSaveStage(CApplication::SaveStage stage)
{
    if (g_coordinateSaveHook)
        g_coordinateSaveHook(stage);
}

} // namespace

void CApplication::setSaveStageHook(void (*hook)(SaveStage))
{
    g_coordinateSaveHook = hook;
}

bool CApplication::settleUnfinishedSave(const QString &path)
{
    const UnfinishedSave::Result settled = UnfinishedSave::settle(path);
    for (const QString &file : settled.removedLeftovers)
        writeDebugLog(QStringLiteral("Leftover of a save cut short removed: %1").arg(file));
    if (!settled.tellUser())
        return true;
    writeErrorLog(settled.logLine);
    if (settled.readable() || settled.outcome == UnfinishedSave::Outcome::Busy) {
        showMessage(QMessageBox::Warning, tr("Warning"), settled.userText);
        return settled.readable();
    }
    showMessage(QMessageBox::Critical, tr("Error"),
                settled.userText + QStringLiteral("\n\n") + tr("File: %1").arg(QDir::toNativeSeparators(path))
                    + QLatin1Char('\n') + settled.reason);
    return false;
}

bool CApplication::loadTrackCoordinates(const QString &path)
{
    m_loadedFileName.clear();
    // Whatever the outcome, only the folder of the file now loaded stays unpacked.
    const auto releaseOthers = qScopeGuard([this] { m_gprx->releaseAllBut({m_fromGprx ? m_gprxFolder : QString()}); });

    QString filePath = path;
    QString archivePath;
    QString archiveFolder;
    FileStamp archiveStamp;
    const bool archive = QFileInfo(path).suffix() == QLatin1String("gprx");
    if (archive) {
        archivePath = path;
        archiveStamp = FileStamp::of(path);
        filePath = m_gprx->extract(path);
        if (filePath.isEmpty()) {
            writeErrorLog(QStringLiteral("GPRX file extraction error: %1").arg(path));
            showMessage(QMessageBox::Critical, tr("Error"),
                        tr("File opening error") + QStringLiteral("\n\n") + tr("File: %1").arg(QDir::toNativeSeparators(path))
                            + QLatin1Char('\n') + m_gprx->errorString());
            return false;
        }
        archiveFolder = QFileInfo(filePath).absolutePath();
    }

    // A save that a crash cut short is settled before a byte is read or copied: the file then
    // holds its old content or the new one whole, and so does the backup made of it below.
    if (!settleUnfinishedSave(filePath))
        return false;

    QFile file(filePath);
    if (!file.open(QIODevice::ReadOnly)) {
        writeErrorLog(QStringLiteral("File opening error: %1").arg(filePath));
        showMessage(QMessageBox::Critical, tr("Error"), tr("File opening error"));
        return false;
    }
    const FileStamp fileStamp = FileStamp::ofDescriptor(file.handle());
    writeDebugLog(QStringLiteral("Load file: %1").arg(filePath));

    if (archive) {
        createBackupDir(archivePath);
        copyToBackupDir(archivePath);
        // The track table of an archive lies beside it.
        copyToBackupDir(CompanionNames::radargramCompanion(archivePath, QStringLiteral(".trk")));
    } else {
        createBackupDir(filePath);
        copyToBackupDir(filePath);
        if (filePath.endsWith(QLatin1String(".gpr2")))
            copyToBackupDir(filePath.left(filePath.size() - 5) + QStringLiteral(".trk"));
    }

    const std::optional<GprFileHeader> parsed = GprFileHeader::parse(file.read(GprFileHeader::kSize));
    const GprFileHeader header = parsed.value_or(GprFileHeader());
    const int channels = header.twoChannels() ? 2 : 1;
    const qint64 positions = qint64(quint32(header.traceCount) / quint32(channels));
    const double angle = header.startCourse / 100.0;
    writeDebugLog(QStringLiteral("Traces=%1 Samples=%2 channels=%3").arg(positions).arg(header.samples).arg(channels));
    writeDebugLog(QStringLiteral("Start Lat=%1 Start Long=%2 Start angle=%3")
                      .arg(QString::number(header.startLatitude, 'e', 8), QString::number(header.startLongitude, 'e', 8),
                           QString::number(angle)));

    if (!header.hasMagic()) {
        writeErrorLog(QStringLiteral("File is not a GPR file: %1").arg(filePath));
        showMessage(QMessageBox::Critical, tr("Error"), tr("File is not a GPR file"));
        return false;
    }
    if (positions == 0) {
        writeDebugLog(QStringLiteral("File is empty: %1").arg(filePath));
        showMessage(QMessageBox::Warning, tr("Warning"), tr("File is empty"));
        return false;
    }
    // A header that promises more records than the file holds would read zeros as coordinates
    // and, at the save, write coordinates past the end of the file.
    const qint64 fileSize = file.size();
    const GprGeometry span = GprGeometry::of(header, fileSize);
    if (!span.fits() || positions > std::numeric_limits<int>::max()) {
        writeErrorLog(QStringLiteral("File is damaged, its records do not fit its size: %1").arg(filePath));
        showMessage(QMessageBox::Critical, tr("Error"), tr("File is damaged"));
        return false;
    }

    WaitCursor wait;
    std::vector<GprTraceHeader> records(static_cast<size_t>(positions));
    size_t taken = 0;
    const qint64 perBlock = recordsPerBlock(span.recordSize);
    QByteArray block;
    if (!file.seek(span.dataStart)) {
        writeErrorLog(QStringLiteral("File reading error: %1").arg(filePath));
        showMessage(QMessageBox::Critical, tr("Error"), tr("File opening error"));
        return false;
    }
    for (qint64 r = 0; r < span.records && taken < records.size(); r += perBlock) {
        const qint64 count = std::min(perBlock, span.records - r);
        block.resize(qsizetype(count * span.recordSize));
        if (!readExactly(file, block.data(), block.size())) {
            writeErrorLog(QStringLiteral("File reading error: %1").arg(filePath));
            showMessage(QMessageBox::Critical, tr("Error"), tr("File opening error"));
            return false;
        }
        for (qint64 k = 0; k < count && taken < records.size(); ++k) {
            GprTraceHeader trace = GprTraceHeader::fromBytes(block.constData() + k * span.recordSize, header.version);
            if (channels == 2 && trace.channelNumber() != 2)
                continue;
            trace.channel = 1;
            records[taken++] = trace;
        }
    }
    file.close();
    writeDebugLog(QStringLiteral("Close file"));

    m_loadedFileName = filePath;
    m_fromGprx = archive;
    m_gprxPath = archivePath;
    m_gprxFolder = archiveFolder;
    m_headerVersion = header.version;
    m_channelCount = channels;
    m_traceCount = int(positions);
    m_sampleCount = header.samples;
    m_startLongitude = header.startLongitude;
    m_startLatitude = header.startLatitude;
    m_startAngle = angle;
    m_sourceTraceRecords = records;
    m_traceRecords = std::move(records);
    m_loadedHeader = header;
    m_loadedFileSize = fileSize;
    m_fileStamp = fileStamp;
    m_gprxStamp = archiveStamp;
    return true;
}

bool CApplication::saveTrackCoordinates(const QString &target)
{
    m_saveDeclined = false;
    const QString source = m_loadedFileName;
    const QString targetPath = target.isEmpty() ? source : target;
    const bool inPlace = target.isEmpty() || QFileInfo(target).absoluteFilePath() == QFileInfo(source).absoluteFilePath();

    for (int attempt = 1;; ++attempt) {
        const SaveStep step = writeTrackCoordinates(source, targetPath, inPlace);
        if (step == SaveStep::Written)
            break;
        if (step != SaveStep::ChangedMeanwhile)
            return false;
        if (attempt >= kSaveAttempts) {
            writeErrorLog(QStringLiteral("File keeps being changed by another program, nothing saved: %1").arg(source));
            showMessage(QMessageBox::Critical, tr("Error"), tr("File has been changed since it was loaded"));
            return false;
        }
        writeDebugLog(QStringLiteral("%1 changed while it was being saved: the save starts again").arg(source));
    }

    if (m_fromGprx && inPlace) {
        if (!m_gprx->create(m_gprxFolder, m_gprxPath)) {
            showMessage(QMessageBox::Critical, tr("Error"),
                        tr("Cannot create GPRX file") + QStringLiteral("\n\n")
                            + tr("File: %1").arg(QDir::toNativeSeparators(m_gprxPath)) + QLatin1Char('\n')
                            + m_gprx->errorString());
            return false;
        }
        m_gprxStamp = FileStamp::of(m_gprxPath);
    }
    return true;
}

bool CApplication::confirmOverwrite()
{
    const QString watched = m_fromGprx ? m_gprxPath : m_loadedFileName;
    FileStamp &seen = m_fromGprx ? m_gprxStamp : m_fileStamp;
    if (!FileStamp::changedSince(seen, watched))
        return true;
    writeErrorLog(QStringLiteral("%1 has been changed by another program since it was opened").arg(watched));
    if (!askQuestion(tr("Warning"), FileStamp::overwriteQuestion(watched))) {
        writeDebugLog(QStringLiteral("Not saved: %1 is left as the other program wrote it").arg(watched));
        m_saveDeclined = true;
        return false;
    }
    seen = FileStamp::of(watched);
    return true;
}

CApplication::SaveStep CApplication::writeTrackCoordinates(const QString &source, const QString &targetPath, bool inPlace)
{
    // What a save that died left beside the file read or the file replaced is settled before
    // either is touched. Another program saving one of them now holds its journal: this save
    // then changes nothing.
    for (const QString &path : inPlace ? QStringList{source} : QStringList{source, targetPath}) {
        const UnfinishedSave::Result settled = UnfinishedSave::settle(path);
        for (const QString &file : settled.removedLeftovers)
            writeDebugLog(QStringLiteral("Leftover of a save cut short removed: %1").arg(file));
        if (!settled.tellUser())
            continue;
        writeErrorLog(settled.logLine);
        if (settled.outcome == UnfinishedSave::Outcome::Busy) {
            showMessage(QMessageBox::Warning, tr("Warning"),
                        tr("%1 is being saved by another program. Save again when that save has finished.")
                            .arg(QDir::toNativeSeparators(path)));
            return SaveStep::Failed;
        }
        if (!settled.readable()) {
            showMessage(QMessageBox::Critical, tr("Error"),
                        settled.userText + QStringLiteral("\n\n") + tr("File: %1").arg(QDir::toNativeSeparators(path))
                            + QLatin1Char('\n') + settled.reason);
            return SaveStep::Failed;
        }
    }

    QFile in(source);
    if (source.isEmpty() || !in.open(QIODevice::ReadOnly)) {
        writeErrorLog(QStringLiteral("File opening error: %1").arg(source));
        showMessage(QMessageBox::Critical, tr("Error"), tr("File opening error"));
        return SaveStep::Failed;
    }
    writeDebugLog(QStringLiteral("Save RD to file: %1").arg(targetPath));

    // The file must still be the one the coordinates were read from: the records are written by
    // the places the load found them at.
    const std::optional<GprFileHeader> parsed = GprFileHeader::parse(in.read(GprFileHeader::kSize));
    const qint64 fileSize = in.size();
    if (!parsed || !parsed->hasMagic() || parsed->version != m_loadedHeader.version
        || parsed->flags != m_loadedHeader.flags || parsed->traceCount != m_loadedHeader.traceCount
        || parsed->samples != m_loadedHeader.samples || fileSize != m_loadedFileSize) {
        writeErrorLog(QStringLiteral("File has been changed since it was loaded, nothing saved: %1").arg(source));
        showMessage(QMessageBox::Critical, tr("Error"), tr("File has been changed since it was loaded"));
        return SaveStep::Failed;
    }
    if (inPlace && !confirmOverwrite())
        return SaveStep::Declined;
    const GprFileHeader &header = *parsed;
    const GprGeometry span = GprGeometry::of(header, fileSize);

    WaitCursor wait;
    ReplacingFile out(targetPath);
    // The user reads which file and the system's reason ("No space left on device").
    auto showWriteError = [&](const QString &why) {
        writeErrorLog(QStringLiteral("File writing error: %1 (%2)").arg(targetPath, why));
        showMessage(QMessageBox::Critical, tr("Error"),
                    tr("File writing error") + QStringLiteral("\n\n") + tr("File: %1").arg(QDir::toNativeSeparators(targetPath))
                        + QLatin1Char('\n') + why);
        return SaveStep::Failed;
    };
    if (!out.open())
        return showWriteError(out.errorString());
    // The journal names the temporary file for as long as the save runs: a crash leaves the old
    // file whole until the rename and the new one after it, and the next open knows which. Its
    // lock keeps other programs from saving the file meanwhile.
    PatchJournal journal(out.finalPath());
    // The journal goes before the temporary file it names: a journal whose file is gone would
    // tell the next open that the new content is in place.
    auto abandon = [&] {
        journal.finish();
        out.cancel();
    };
    if (!journal.begin(PatchJournal::Kind::Replace, fileSize, QFileInfo(out.file().fileName()).fileName())
        || !journal.seal()) {
        const QString why = journal.errorString();
        abandon();
        return showWriteError(why);
    }
    auto failWrite = [&](const QString &why) {
        abandon();
        return showWriteError(why);
    };
    // The file was opened before this save held it: another program's save may have replaced or
    // written it in between.
    if (inPlace) {
        const FileStamp opened = FileStamp::ofDescriptor(in.handle());
        if (!opened.sameFile(FileStamp::of(source)) || opened != m_fileStamp) {
            abandon();
            return SaveStep::ChangedMeanwhile;
        }
    }
    reachSaveStage(SaveStage::JournalSealed);
    auto writeAll = [&](const QByteArray &bytes) { return out.file().write(bytes) == bytes.size(); };

    // Header, colour table and gain curve, with the start position and angle patched in.
    if (!in.seek(0))
        return failWrite(in.errorString());
    QByteArray head = in.read(span.dataStart);
    if (head.size() != span.dataStart)
        return failWrite(QStringLiteral("cannot read the header"));
    qToLittleEndian<double>(m_startLongitude, head.data() + 56);
    qToLittleEndian<double>(m_startLatitude, head.data() + 64);
    qToLittleEndian<qint16>(qint16(std::trunc(m_startAngle * 100.0)), head.data() + 408);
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
        if (!readExactly(in, block.data(), block.size()))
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
                                      .arg(source));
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

    // Photo block and text labels as they are.
    while (!in.atEnd()) {
        const QByteArray tail = in.read(kBlockBytes);
        if (tail.isEmpty() && in.error() != QFileDevice::NoError)
            return failWrite(in.errorString());
        if (!writeAll(tail))
            return failWrite(out.file().errorString());
    }
    in.close();
    reachSaveStage(SaveStage::ReplacementWritten);
    QString folderError;
    if (!out.commit() || !PatchJournal::syncFolder(QFileInfo(out.finalPath()).absolutePath(), &folderError)) {
        // Renamed but not known to be on the disk: the journal stays for the next open to tell.
        if (folderError.isEmpty())
            journal.finish();
        return showWriteError(folderError.isEmpty() ? out.errorString() : folderError);
    }
    reachSaveStage(SaveStage::Replaced);
    if (!journal.finish())
        writeErrorLog(QStringLiteral("File removing error: %1 (%2)").arg(journal.path(), journal.errorString()));
    if (inPlace)
        m_fileStamp = FileStamp::of(targetPath);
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
