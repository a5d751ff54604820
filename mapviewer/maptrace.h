#pragma once

#include "logsink.h"

#include <QDateTime>
#include <QMultiMap>
#include <QString>
#include <QStringList>

#include <array>
#include <functional>

#include "maptracepoint.h"

// The map viewer's track and what it draws of it on the map page: the red track with its labels,
// the caller's selection in yellow and the blue time marker. Everything drawn is handed to the
// page as script text through `run`; the page's variables (tracePath, traceLabels, selectionPath,
// timeMarker, ...) live as long as the page.
class MapTrace
{
public:
    using ScriptRunner = std::function<void(const QString &script)>;
    // A FILETIME given as two halves, low first, in local time; invalid when it does not convert.
    using TimeConverter = std::function<QDateTime(qint32 low, qint32 high)>;

    MapTrace(bool useBaidu, ScriptRunner run, TimeConverter toTime, const LogSink &log = {});

    MapTrack tracePoints;
    bool useBaidu = false;
    bool mapLoaded = false;
    bool traceShown = false;
    QDateTime traceStartTime;
    QDateTime traceEndTime;
    bool selectionExists = false;
    bool selectionVisible = false;
    bool timeMarkerExists = false;
    std::array<qint32, 4> pendingSelection{};
    bool postponedSelection = false;
    std::array<qint32, 2> markerTime{};
    bool postponedMarker = false;
    // One view pixel in degrees of longitude and latitude: the tolerance of a click.
    double horAccuracy = 0.0;
    double vertAccuracy = 0.0;

    void addPoint(const QDateTime &time, double latitude, double longitude);
    void addLabel(const QDateTime &time, qint32 colour, const QString &text);

    void deleteTrace();
    void drawTrace();
    void selectTracePart(qint32 startLow, qint32 startHigh, qint32 endLow, qint32 endHigh);
    void showTimeMarker(qint32 low, qint32 high);

    // The time of a click on the track, "yyyy:MM:dd hh:mm:ss.z", interpolated on the shortest
    // segment whose box (widened by one pixel) holds the click; empty when none does.
    QString clickTime(double latitude, double longitude) const;

    // Reads a ".gps" track into tracePoints (which it clears first) and draws it. Nothing is read
    // when `exists` is false.
    void loadGpsFile(const QString &path, bool exists, bool debugOn);

    // "#RRGGBB"-less digits of a 0x00BBGGRR colour: red, green, blue, upper case.
    static QString colourDigits(qint32 colour);
    static QString timeText(const QDateTime &time);

private:
    void run(const QStringList &lines) const;
    void clickListener(const QString &object);
    void debug(const QString &text) const { m_log.writeDebug(text); }

    ScriptRunner m_run;
    TimeConverter m_toTime;
    LogSink m_log;
};
