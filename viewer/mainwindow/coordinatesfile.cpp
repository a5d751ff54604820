/*
 * Turns trace headers into tab-separated lines and parses such lines back into positions and a
 * start point. Both directions rely on one field layout: six numbers, the label, and on the first
 * trace's line three more fields for the start point. write() gathers encoded lines in a memory
 * block, passes them to a ReplacingFile and commits it at the end. read() loads the whole file,
 * checks it line by line and compares the number of positions with the radargram last.
 */
#include "coordinatesfile.h"

#include "cp1251.h"
#include "gprrecords.h"
#include "replacingfile.h"

#include <QFile>

namespace {
const QByteArray kLineEnd = QByteArrayLiteral("\r\n");
}

bool CoordinatesFile::write(const QString &path, std::span<const GprTraceHeader> traces, int traceCount,
                            const StartPoint &start, const LabelText &labelText, QString *error)
{
    ReplacingFile out(path);
    if (!out.open()) {
        *error = out.errorString();
        return false;
    }
    QByteArray block = headerLine() + kLineEnd;
    const int count = qMin<qsizetype>(traceCount, qsizetype(traces.size()));
    bool good = true;
    for (int i = 0; i < count && good; ++i) {
        const GprTraceHeader &h = traces[size_t(i)];
        // Ends in a tab so that the label field exists even when empty; the first trace's line
        // then still has ten fields and the start point stays at indexes 7 to 9.
        QString line = QStringLiteral("%1\t%2\t%3\t%4\t%5\t%6\t")
                           .arg(QString::number(i + 1), QString::number(h.time), QString::number(h.x),
                                QString::number(h.y), QString::number(h.z), QString::number(h.distance));
        if (h.labelId != 0 && labelText)
            line += labelText(h.labelId);
        if (i == 0)
            line += QStringLiteral("\t%1\t%2\t%3")
                        .arg(QString::number(start.latitude, 'f', 7), QString::number(start.longitude, 'f', 7),
                             QString::number(start.course, 'f', 1));
        block += Cp1251::encode(line);
        block += kLineEnd;
        // Writes out at about every mebibyte (1 << 20 = 1048576 bytes) and after the last trace,
        // so the block stays small and nothing is left in it when the loop ends. A short write
        // counts as a failure and stops the loop.
        if (block.size() >= (1 << 20) || i + 1 == count) {
            good = out.file().write(block) == block.size();
            block.clear();
        }
    }
    // Without traces the loop never runs, so the header line is still waiting in the block.
    if (count == 0)
        good = out.file().write(block) == block.size();
    // A failed write skips commit(). The message is fetched before cancel(), from the underlying
    // file when ReplacingFile has none.
    if (!good || !out.commit()) {
        *error = out.errorString().isEmpty() ? out.file().errorString() : out.errorString();
        out.cancel();
        return false;
    }
    return true;
}

bool CoordinatesFile::read(const QString &path, int traceCount, std::vector<Position> &positions, StartPoint &start,
                           QString *error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *error = tr("Cannot open file for reading");
        return false;
    }
    const QByteArray data = file.readAll();
    // Kept before close(), which can reset the error state.
    const bool readFailed = file.error() != QFileDevice::NoError;
    file.close();

    positions.clear();
    QList<QByteArray> lines = data.split('\n');
    // The end of the last line is the end of the file, not an empty line after it.
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    for (int n = 0; n < lines.size(); ++n) {
        const int lineNumber = n + 1;
        const QStringList f = Cp1251::decode(lines[n]).trimmed().split(QLatin1Char('\t'), Qt::KeepEmptyParts);
        if ((lineNumber == 2 && f.size() != 10) || (lineNumber > 2 && f.size() < 6)) {
            *error = tr("Incorrect file structure, line %1").arg(lineNumber);
            return false;
        }
        if (lineNumber == 1)
            continue;
        bool ok = false;
        Position p;
        p.time = f[1].toULongLong(&ok);
        if (!ok) {
            *error = tr("Incorrect time, trace %1").arg(f[0]);
            return false;
        }
        qint32 *fields[4] = {&p.x, &p.y, &p.z, &p.distance};
        // QT_TR_NOOP only marks the texts for translation; tr() looks one up when its field fails.
        const char *messages[4] = {QT_TR_NOOP("Incorrect X coordinate, trace %1"),
                                   QT_TR_NOOP("Incorrect Y coordinate, trace %1"),
                                   QT_TR_NOOP("Incorrect Z coordinate, trace %1"),
                                   QT_TR_NOOP("Incorrect Position coordinate, trace %1")};
        for (int k = 0; k < 4; ++k) {
            *fields[k] = f[2 + k].toInt(&ok);
            if (!ok) {
                *error = tr(messages[k]).arg(f[0]);
                return false;
            }
        }
        positions.push_back(p);
        if (lineNumber == 2) {
            // Within the earth's ranges (NaN fails every comparison); a course is taken from
            // -180 to 360 degrees, both ways the file header's hundredths can hold it.
            const auto inRange = [&ok](double v, double low, double high) { return ok && v >= low && v <= high; };
            start.latitude = f[7].toDouble(&ok);
            if (!inRange(start.latitude, -90.0, 90.0)) {
                *error = tr("Incorrect start point latitude, line %1").arg(lineNumber);
                return false;
            }
            start.longitude = f[8].toDouble(&ok);
            if (!inRange(start.longitude, -180.0, 180.0)) {
                *error = tr("Incorrect start point longitude, line %1").arg(lineNumber);
                return false;
            }
            start.course = f[9].toDouble(&ok);
            if (!inRange(start.course, -180.0, 360.0)) {
                *error = tr("Incorrect start angle, line %1").arg(lineNumber);
                return false;
            }
        }
    }
    if (readFailed) {
        *error = tr("File reading error");
        return false;
    }
    // The header is not counted: 3 traces need 4 lines. For 0 traces a file with only the header
    // passes and `start` keeps the caller's values.
    if (qsizetype(positions.size()) != traceCount) {
        *error = tr("Incorrect number of lines in file (should be %1)").arg(traceCount);
        return false;
    }
    return true;
}
