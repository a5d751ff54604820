// The track table of the track editor's application object.

#include "application.h"

#include "companionnames.h"
#include "filetime.h"
#include "markerfile.h"
#include "replacingfile.h"
#include "savejournal.h"

#include <QDir>
#include <QFileInfo>
#include <QTextStream>

QString CApplication::trackTablePath() const
{
    return CompanionNames::radargramCompanion(m_fromGprx ? m_gprxPath : m_loadedFileName, QStringLiteral(".trk"));
}

QString CApplication::markerFileName() const
{
    if (!m_loadedFileName.endsWith(QLatin1String(".gpr2")))
        return QString();
    return CompanionNames::radargramCompanion(m_loadedFileName, QStringLiteral(".te"));
}

bool CApplication::exportTrackFile(const QString &path)
{
    // Marker values: 11 and 12 for the first section's start and end, 21 and 22 for the next...
    QList<QString> markers(m_traceCount);
    // Most radargrams have no markers file (no section was picked on them): the column stays
    // empty without a word. One that is there but cannot be read is told.
    QList<MarkerFile::Record> records;
    const QString markerPath = markerFileName();
    QString markerError;
    if (MarkerFile::read(markerPath, m_traceCount, &records, &markerError) == MarkerFile::Found::Unreadable)
        writeErrorLog(QStringLiteral("Cannot open markers file at coords export: %1 (%2)").arg(markerPath, markerError));
    int base = 10;
    for (const MarkerFile::Record &record : std::as_const(records)) {
        markers[record.index] = QString::number(base + record.kind);
        if (record.kind == 2)
            base += 10;
    }

    // The table is a new file beside the radargram; it must never take the radargram's place.
    const bool sameAsRadargram = !m_loadedFileName.isEmpty()
        && QFileInfo(path).absoluteFilePath() == QFileInfo(m_loadedFileName).absoluteFilePath();
    ReplacingFile file(path, ReplacingFile::Links::Refuse);
    if (sameAsRadargram || !file.open()) {
        writeErrorLog(QStringLiteral("Cannot open file for writing: %1").arg(path));
        showMessage(QMessageBox::Critical, tr("Error"), tr("Cannot open file for writing"));
        return false;
    }

    QTextStream stream(&file.file());
    stream.setLocale(QLocale::c());
    const QString crlf = QStringLiteral("\r\n");
    // The user reads which file and the system's reason ("No space left on device").
    auto showWriteError = [&](const QString &why) {
        writeErrorLog(QStringLiteral("File writing error: %1 (%2)").arg(path, why));
        showMessage(QMessageBox::Critical, tr("Error"),
                    tr("File writing error") + QStringLiteral("\n\n") + tr("File: %1").arg(QDir::toNativeSeparators(path))
                        + QLatin1Char('\n') + why);
        return false;
    };
    auto failed = [&]() {
        const QString why = ReplacingFile::failureReason(file.file());
        file.cancel();
        return showWriteError(why);
    };
    stream << "#Trace\tDate\tTime\tX\tY\tZ\tDistance\tLabel\tMarker" << crlf;
    if (stream.status() != QTextStream::Ok)
        return failed();
    for (int k = 0; k < m_traceCount && k < int(m_traceRecords.size()); ++k) {
        const GprTraceHeader &trace = m_traceRecords[size_t(k)];
        const QDateTime time = fileTimeToDateTime(FileTime::lowHalf(trace.time), FileTime::highHalf(trace.time));
        QString line = QStringLiteral("%1\t%2\t%3\t%4\t%5\t%6\t%7\t%8\t%9")
                           .arg(QString::number(k + 1), time.toString(QStringLiteral("dd.MM.yyyy")),
                                time.toString(QStringLiteral("hh:mm:ss.zzz")), QString::number(trace.x),
                                QString::number(trace.y), QString::number(trace.z), QString::number(trace.distance),
                                QStringLiteral(" "), markers.at(k));
        if (k == 0)
            line += QStringLiteral("\t%1\t%2\t%3")
                        .arg(QString::number(m_startLatitude, 'f', 7), QString::number(m_startLongitude, 'f', 7),
                             QString::number(m_startAngle, 'f', 1));
        stream << line << crlf;
        if (stream.status() != QTextStream::Ok)
            return failed();
    }
    stream.flush();
    if (stream.status() != QTextStream::Ok)
        return failed();
    if (!file.commit())
        return showWriteError(file.errorString());
    // Its name is on the disk only once its folder is flushed; a flush that failed may have lost
    // it, and the user is told so.
    QString folderError;
    if (!SaveJournal::syncFolder(QFileInfo(path).absolutePath(), &folderError))
        return showWriteError(folderError);
    return true;
}
