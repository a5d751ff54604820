#pragma once

#include <QCoreApplication>
#include <QString>
#include <QtGlobal>

#include <functional>
#include <span>
#include <vector>

struct GprTraceHeader;

// The tab-separated text file of the trace positions of a radargram: a header line, then one
// line per trace with its number, FILETIME, X, Y, Z, distance and label text, the first also with
// the start latitude, longitude and course. Lines end with CR LF; texts are Windows-1251.
class CoordinatesFile
{
    Q_DECLARE_TR_FUNCTIONS(CMainWindow)
public:
    struct Position
    {
        quint64 time = 0;
        qint32 x = 0;
        qint32 y = 0;
        qint32 z = 0;
        qint32 distance = 0;
    };
    struct StartPoint
    {
        double latitude = 0.0;
        double longitude = 0.0;
        double course = 0.0;
    };
    using LabelText = std::function<QString(qint32 labelId)>;

    static QByteArray headerLine() { return QByteArrayLiteral("#Trace\tTime\tX\tY\tZ\tDistance\tLabel"); }

    // Writes the file whole, replacing any file of that name only once every line is written.
    // False with the system's reason in `error`.
    static bool write(const QString &path, std::span<const GprTraceHeader> traces, int traceCount,
                      const StartPoint &start, const LabelText &labelText, QString *error);

    // Reads a file for a radargram of `traceCount` traces. False with the message for the user
    // in `error` at the first fault; `positions` and `start` are then undefined.
    static bool read(const QString &path, int traceCount, std::vector<Position> &positions, StartPoint &start,
                     QString *error);
};
