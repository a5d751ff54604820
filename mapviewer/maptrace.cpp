/*
 * Keeps the track's points and labels ordered by time and shows them by sending scripts for Baidu
 * or Google Maps to the page through m_run. The page is not asked what it holds: traceShown,
 * selectionExists, selectionVisible and timeMarkerExists record what earlier scripts made there,
 * and must change together with those scripts. drawTrace rebuilds the track and sets each point's
 * shown flag, by which the selection, the marker and the click search pick their points. A
 * selection or marker that comes too early is stored with a flag, for the window to replay.
 */
#include "maptrace.h"

#include "cp1251.h"
#include "gpstrack.h"
#include "mappage.h"
#include "plainfile.h"

#include <QFile>

#include <cmath>

namespace {

// 100,000,000 days either side of 1970 in milliseconds: beyond every FILETIME the link can send.
constexpr double kLatestMs = 8.64e15;

// Coordinates for the scripts: 39.564456 becomes 3.95644560e+01, which JavaScript reads as a
// number. The decimal sign is a point in every locale.
QString e8(double value)
{
    return QString::number(value, 'e', 8);
}

// Six significant digits, so 116.208277 becomes 116.208: enough to place the view, while drawn
// objects use e8.
QString g6(double value)
{
    return QString::number(value, 'g', 6);
}

void dropFinalComma(QStringList &lines)
{
    // The entries are built with a comma each; the last one loses it before the array is closed.
    if (!lines.isEmpty() && lines.last().endsWith(QLatin1Char(',')))
        lines.last().chop(1);
}

} // namespace

// run may be empty, and scripts are then dropped. toTime is called without a check and must be
// set.
MapTrace::MapTrace(bool useBaidu, ScriptRunner run, TimeConverter toTime, const LogSink &log)
    : useBaidu(useBaidu)
    , m_run(std::move(run))
    , m_toTime(std::move(toTime))
    , m_log(log)
{
}

// The lowest byte is red and the third is blue, while the page wants red first: 0x00FF8000 gives
// "0080FF". The top byte is ignored. The unsigned copy keeps the shifts free of sign bits.
QString MapTrace::colourDigits(qint32 colour)
{
    const quint32 c = quint32(colour);
    return QStringLiteral("%1%2%3")
        .arg(c & 0xFF, 2, 16, QLatin1Char('0'))
        .arg((c >> 8) & 0xFF, 2, 16, QLatin1Char('0'))
        .arg((c >> 16) & 0xFF, 2, 16, QLatin1Char('0'))
        .toUpper();
}

// An invalid time gives an empty text, so it can be logged before it is checked.
QString MapTrace::timeText(const QDateTime &time)
{
    return time.toString(QStringLiteral("yyyy:MM:dd hh:mm:ss.z"));
}

void MapTrace::run(const QStringList &lines) const
{
    // The line breaks matter: the Baidu label statements end without a semicolon, and JavaScript
    // separates them by the break.
    if (m_run)
        m_run(lines.join(QLatin1Char('\n')));
}

void MapTrace::addPoint(const QDateTime &time, double latitude, double longitude)
{
    // Points from the link and from the file both pass here, so no position that isOnGlobe refuses
    // gets into the track or a script.
    if (!GpsPoint::isOnGlobe(latitude, longitude)) {
        m_log.writeError(GpsPoint::skippedText(time, latitude, longitude));
        return;
    }
    MapTracePoint p;
    p.latitude = latitude;
    p.longitude = longitude;
    tracePoints.insert(time, p);
}

void MapTrace::addLabel(const QDateTime &time, qint32 colour, const QString &text)
{
    // A label has no position of its own; drawTrace puts it at the last point before it in time.
    MapTracePoint p;
    p.isLabel = true;
    p.text = text;
    p.colour = colour;
    tracePoints.insert(time, p);
}

// Takes the drawing off the page but leaves tracePoints alone. On a Baidu page clearOverlays
// removes everything at once, so the separate removals are sent just to Google. The page's
// selectionPath is hidden, not forgotten: selectionExists stays true and selectTracePart puts the
// same line back later.
void MapTrace::deleteTrace()
{
    // The page knows the track's objects only once a track was drawn (and again after a reload
    // of the page): each is taken away only where it is there.
    run({useBaidu ? QStringLiteral("map.clearOverlays();") : QStringLiteral("if (window.tracePath) tracePath.setMap(null);")});
    run({QStringLiteral("tracePath=null")});
    run({QStringLiteral("traceCoordinates=[]")});
    traceShown = false;
    if (timeMarkerExists) {
        if (!useBaidu)
            run({QStringLiteral("timeMarker.setMap(null);")});
        run({QStringLiteral("timeMarker=null")});
    }
    // The next showTimeMarker then makes a new marker instead of moving one that is gone.
    timeMarkerExists = false;
    if (!useBaidu)
        run({QStringLiteral("if (window.traceLabels) for (var i =0; i < traceLabels.length; i++) {"),
             QStringLiteral("traceLabels[i].setMap(null); }")});
    run({QStringLiteral("traceLabels=[]")});
    if (selectionVisible) {
        if (!useBaidu)
            run({QStringLiteral("selectionPath.setMap(null);")});
        selectionVisible = false;
        debug(QStringLiteral("Selection has been deleted"));
    }
}

// The object is the name of a page variable that must already hold a line. A click on it calls
// showMessage of the page's mainWindow object, and so ends in clickTime. Baidu gives the
// coordinates as fields, Google as methods.
void MapTrace::clickListener(const QString &object)
{
    if (useBaidu)
        run({QStringLiteral("%1.addEventListener('click', function(e) {").arg(object),
             QStringLiteral("mainWindow.showMessage(e.point.lat, e.point.lng);"), QStringLiteral("});")});
    else
        run({QStringLiteral("google.maps.event.addListener(%1, 'click', function(e) {").arg(object),
             QStringLiteral("mainWindow.showMessage(e.latLng.lat(), e.latLng.lng());"), QStringLiteral("});")});
}

void MapTrace::drawTrace()
{
    // The drawing is always rebuilt whole, so without this the old line and labels would stay
    // under the new ones.
    deleteTrace();

    QStringList points;
    bool havePoint = false;
    double prevLat = 0, prevLon = 0;
    double minLat = 0, maxLat = 0, minLon = 0, maxLon = 0;
    // The earliest entry counts here even if it is a label, while the end time below is taken from
    // points alone. An empty track gets an invalid start, which showTimeMarker refuses.
    traceStartTime = tracePoints.isEmpty() ? QDateTime() : tracePoints.firstKey();
    for (auto it = tracePoints.begin(); it != tracePoints.end(); ++it) {
        MapTracePoint &p = it.value();
        if (p.isLabel)
            continue;
        if (!traceStartTime.isValid())
            traceStartTime = it.key();
        // Standing still gives many points at one place, of which the first is drawn. For places
        // A, A, B, A the flags are shown, hidden, shown, shown: the comparison is with the point
        // just before, not with all earlier ones.
        if (havePoint && p.latitude == prevLat && p.longitude == prevLon) {
            p.shown = false;
        } else {
            p.shown = true;
            // Baidu takes longitude first, hence the swapped place numbers with the arguments in
            // the same order.
            points << (useBaidu ? QStringLiteral("new BMap.Point(%2, %1),") : QStringLiteral("new google.maps.LatLng(%1, %2),"))
                          .arg(e8(p.latitude), e8(p.longitude));
        }
        // The bounds start at the first point; starting from the zeros above would pull them to
        // latitude 0, longitude 0.
        if (!havePoint) {
            minLat = maxLat = p.latitude;
            minLon = maxLon = p.longitude;
        } else {
            minLat = std::min(minLat, p.latitude);
            maxLat = std::max(maxLat, p.latitude);
            minLon = std::min(minLon, p.longitude);
            maxLon = std::max(maxLon, p.longitude);
        }
        prevLat = p.latitude;
        prevLon = p.longitude;
        havePoint = true;
        traceEndTime = it.key();
    }

    if (!points.isEmpty()) {
        dropFinalComma(points);
        QStringList script{QStringLiteral("var traceCoordinates = [")};
        script << points << QStringLiteral("];");
        if (useBaidu)
            script << QStringLiteral("var tracePath = new BMap.Polyline(")
                   << QStringLiteral("traceCoordinates, {strokeColor: '#FF0000', strokeOpacity: 1.0, strokeWeight: 3 });")
                   << QStringLiteral(" map.addOverlay(tracePath);");
        else
            script << QStringLiteral("var tracePath = new google.maps.Polyline({")
                   << QStringLiteral("path: traceCoordinates, geodesic: false, strokeColor: '#FF0000', strokeOpacity: 1.0, strokeWeight: 3 });")
                   << QStringLiteral("tracePath.setMap(map);");
        run(script);
    }
    // Set for an empty track too, so the window's selection timer stops asking for a drawing.
    traceShown = true;

    QStringList labels;
    bool pointMet = false;
    double lastLat = 0, lastLon = 0;
    // A second pass in time order places the labels. One timed between two points goes to the
    // earlier of them; those before the first point have no place and are left out.
    for (auto it = tracePoints.cbegin(); it != tracePoints.cend(); ++it) {
        const MapTracePoint &p = it.value();
        if (!p.isLabel) {
            pointMet = true;
            lastLat = p.latitude;
            lastLon = p.longitude;
            continue;
        }
        if (!pointMet)
            continue;
        // The title has no quotes around it in the script, so jsonText must supply them. All
        // values go into one arg call, so a "%1" inside a label's text is not replaced.
        if (useBaidu)
            labels << QStringLiteral("map.addOverlay(new BMap.Marker(new BMap.Point(%2, %1), {title: %3}))")
                          .arg(e8(lastLat), e8(lastLon), mappage::jsonText(p.text));
        else
            labels << QStringLiteral("new google.maps.Marker({position: new google.maps.LatLng(%1, %2, false), icon: {path: "
                                     "google.maps.SymbolPath.CIRCLE, scale: 5, strokeColor: '#%4'}, map: map,title: %3}),")
                          .arg(e8(lastLat), e8(lastLon), mappage::jsonText(p.text), colourDigits(p.colour));
    }
    if (!labels.isEmpty()) {
        // Each Baidu line adds its own marker, later removed by clearOverlays. The Google markers
        // go into traceLabels, through which deleteTrace finds them.
        if (useBaidu) {
            run(labels);
        } else {
            dropFinalComma(labels);
            run(QStringList{QStringLiteral("var traceLabels = [")} + labels + QStringList{QStringLiteral("];")});
        }
    }

    // Every drawing makes a new line object, so the listener has to be attached again each time.
    if (!points.isEmpty())
        clickListener(QStringLiteral("tracePath"));

    // Google fits the view to the corners. Baidu gets the middle: latitudes 39 to 41 and
    // longitudes 116 to 118 give the centre 40, 117, at a fixed zoom.
    if (havePoint) {
        if (useBaidu)
            // The middle of the track's bounds; its south-west corner would leave most of the
            // track outside the view.
            run({QStringLiteral("map.centerAndZoom(new BMap.Point(%2, %1), 15);")
                     .arg(g6((minLat + maxLat) / 2), g6((minLon + maxLon) / 2))});
        else
            run({QStringLiteral("map.fitBounds(new google.maps.LatLngBounds(new google.maps.LatLng(%1, %2, false), "
                                "new google.maps.LatLng(%3, %4, false)));")
                     .arg(g6(minLat), g6(minLon), g6(maxLat), g6(maxLon))});
    }
}

void MapTrace::selectTracePart(qint32 startLow, qint32 startHigh, qint32 endLow, qint32 endHigh)
{
    const QDateTime start = m_toTime(startLow, startHigh);
    const QDateTime end = m_toTime(endLow, endHigh);
    debug(QStringLiteral("Select trace part %1 - %2").arg(timeText(start), timeText(end)));
    if (tracePoints.size() < 2 || !mapLoaded) {
        debug(tracePoints.size() < 2 ? QStringLiteral("No enought points to make selection - postpone selection")
                                     : QStringLiteral("Map has not been loaded yet - postpone selection"));
        // Stored as received; the replay passes the same four numbers in again.
        pendingSelection = {startLow, startHigh, endLow, endHigh};
        postponedSelection = true;
        return;
    }
    // An invalid time has no place on the track.
    if (!start.isValid() || !end.isValid() || !(start < end)) {
        debug(QStringLiteral("Start time is later of the end time"));
        return;
    }
    // The first entry at or after the start, so a start between two points selects from the later
    // one.
    auto it = tracePoints.lowerBound(start);
    if (it == tracePoints.end()) {
        debug(QStringLiteral("Start time is out of the trace"));
        return;
    }
    debug(QStringLiteral("Start point found: %1").arg(timeText(it.key())));

    QStringList lines;
    // On Google the existing line's own path is emptied and refilled, which changes the line in
    // place. Otherwise a new array is built for the line.
    if (selectionExists && !useBaidu)
        lines << QStringLiteral("var oldSelectionCoords = selectionPath.getPath();") << QStringLiteral("oldSelectionCoords.clear();");
    else
        lines << QStringLiteral("var selectionCoordinates = [];");
    // The end is included: with points at seconds 1 to 5, a selection from 2 to 4 takes 2, 3 and
    // 4. Hidden points are skipped, since they repeat the place of the one before.
    for (; it != tracePoints.end() && !(end < it.key()); ++it) {
        const MapTracePoint &p = it.value();
        if (p.isLabel || !p.shown)
            continue;
        if (useBaidu)
            lines << QStringLiteral("selectionCoordinates.push(new BMap.Point(%2, %1));").arg(e8(p.latitude), e8(p.longitude));
        else if (selectionExists)
            lines << QStringLiteral("oldSelectionCoords.push(new google.maps.LatLng(%1, %2));").arg(e8(p.latitude), e8(p.longitude));
        else
            lines << QStringLiteral("selectionCoordinates.push(new google.maps.LatLng(%1, %2));").arg(e8(p.latitude), e8(p.longitude));
    }
    if (lines.size() <= 1) {
        debug(QStringLiteral("No points in the selection"));
        return;
    }
    if (selectionExists) {
        debug(QStringLiteral("Selection already exists - only update coords"));
        if (useBaidu) {
            lines << QStringLiteral("selectionPath.setPath(selectionCoordinates);");
            // A redraw cleared every overlay: the line goes back on the map.
            if (!selectionVisible)
                lines << QStringLiteral("map.addOverlay(selectionPath);");
        } else if (!selectionVisible) {
            // deleteTrace took the line off the map during a redraw, so it has to be put back.
            lines << QStringLiteral("selectionPath.setMap(map);");
        }
        run(lines);
        selectionVisible = true;
        return;
    }
    debug(QStringLiteral("Create new selection"));
    if (useBaidu)
        lines << QStringLiteral("var selectionPath = new BMap.Polyline(")
              << QStringLiteral("selectionCoordinates, {strokeColor: '#FFFF00', strokeOpacity: 1.0, strokeWeight: 3 });")
              << QStringLiteral("map.addOverlay(selectionPath);");
    else
        lines << QStringLiteral("var selectionPath = new google.maps.Polyline({")
              << QStringLiteral("path: selectionCoordinates, geodesic: false, strokeColor: '#FFFF00', strokeOpacity: 1.0, strokeWeight: 3 });")
              << QStringLiteral("selectionPath.setMap(map);");
    run(lines);
    selectionVisible = true;
    // Attached once, when the line is made; later selections reuse the line and its listener with
    // it.
    clickListener(QStringLiteral("selectionPath"));
    selectionExists = true;
}

void MapTrace::showTimeMarker(qint32 low, qint32 high)
{
    const QDateTime t = m_toTime(low, high);
    if (tracePoints.isEmpty() || !mapLoaded) {
        debug(QStringLiteral("Map has not been loaded yet - postpone marker show"));
        // Just the latest time is kept, as it is for a postponed selection.
        markerTime = {low, high};
        postponedMarker = true;
        return;
    }
    debug(QStringLiteral("Time to show: %1").arg(timeText(t)));
    // Both limits are set by drawTrace, so before the first drawing the start is invalid and the
    // call ends here.
    if (!t.isValid() || !traceStartTime.isValid() || t < traceStartTime || traceEndTime < t) {
        debug(QStringLiteral("Invalid time"));
        return;
    }
    const MapTracePoint *prev = nullptr;
    QDateTime prevTime;
    bool found = false;
    double latitude = 0, longitude = 0;
    for (auto it = tracePoints.cbegin(); it != tracePoints.cend(); ++it) {
        const MapTracePoint &q = it.value();
        if (q.isLabel || !q.shown)
            continue;
        // prev moves forward while the points are earlier than t, so the loop stops at the first
        // shown point at or after t, with prev at or before it. If prev is itself later than t,
        // the search goes on and finds no pair.
        if (!prev || t < prevTime || it.key() < t) {
            prev = &q;
            prevTime = it.key();
            continue;
        }
        const qint64 tp = prevTime.toMSecsSinceEpoch();
        const qint64 tq = it.key().toMSecsSinceEpoch();
        // The share of the way from prev to q. With prev at 10:00:00 and latitude 50.0, q at
        // 10:00:10 and 50.2, the time 10:00:04 gives 0.4 and latitude 50.08. Equal times would
        // divide by zero and give prev's place instead.
        const double f = tq == tp ? 0.0 : double(t.toMSecsSinceEpoch() - tp) / double(tq - tp);
        latitude = prev->latitude + (q.latitude - prev->latitude) * f;
        longitude = prev->longitude + (q.longitude - prev->longitude) * f;
        found = true;
        break;
    }
    if (!found)
        return;
    // An existing marker is moved, so the page holds one at a time.
    if (timeMarkerExists) {
        run({useBaidu ? QStringLiteral("timeMarker.setCenter(new BMap.Point(%2, %1));").arg(e8(latitude), e8(longitude))
                      : QStringLiteral("timeMarker.setPosition(new google.maps.LatLng(%1, %2));").arg(e8(latitude), e8(longitude))});
        return;
    }
    if (useBaidu)
        run({QStringLiteral("var timeMarker = new BMap.Circle(new BMap.Point(%2, %1), 1, {fillColor: 'blue'});").arg(e8(latitude), e8(longitude)),
             QStringLiteral("map.addOverlay(timeMarker);")});
    else
        run({QStringLiteral("var theMark = {path: google.maps.SymbolPath.CIRCLE, fillColor: 'blue', fillOpacity: 1, scale: 6, "
                            "strokeColor: 'blue', strokeWeight: 1};"),
             QStringLiteral("var timeMarker = new google.maps.Marker({position: new google.maps.LatLng(%1, %2), icon: theMark, map: map});")
                 .arg(e8(latitude), e8(longitude))});
    timeMarkerExists = true;
}

// Finds the time at which the track passed the clicked place. Every pair of neighbouring shown
// points forms a segment, and its box, widened by the accuracies, must contain the click. Of
// several matches the shortest segment wins, the earlier one on a tie. An empty result means that
// no segment matched or gave a usable date.
QString MapTrace::clickTime(double latitude, double longitude) const
{
    QString result;
    double bestLength = 0;
    const MapTracePoint *prev = nullptr;
    qint64 prevMs = 0;
    for (auto it = tracePoints.cbegin(); it != tracePoints.cend(); ++it) {
        const MapTracePoint &q = it.value();
        if (q.isLabel || !q.shown)
            continue;
        const qint64 ms = it.key().toMSecsSinceEpoch();
        if (prev) {
            const double latLo = std::min(prev->latitude, q.latitude) - vertAccuracy;
            const double latHi = std::max(prev->latitude, q.latitude) + vertAccuracy;
            const double lonLo = std::min(prev->longitude, q.longitude) - horAccuracy;
            const double lonHi = std::max(prev->longitude, q.longitude) + horAccuracy;
            if (latitude >= latLo && latitude <= latHi && longitude >= lonLo && longitude <= lonHi) {
                const double length = std::hypot(q.latitude - prev->latitude, q.longitude - prev->longitude);
                // A segment without length (two points at one place) gives the first one's time.
                const double ratio = length > 0
                    ? std::hypot(latitude - prev->latitude, longitude - prev->longitude) / length
                    : 0.0;
                // Points from the link can lie so close together (or so far apart in time) that the
                // ratio carries the time past any date: such a segment gives no time.
                const double at = double(prevMs) + std::trunc(ratio * double(ms - prevMs));
                // The range is tested while the value is still a double, because converting one
                // too large for qint64 is undefined.
                if ((result.isEmpty() || length < bestLength) && std::fabs(at) < kLatestMs) {
                    result = timeText(QDateTime::fromMSecsSinceEpoch(qint64(at)));
                    debug(QStringLiteral("%1 %2").arg(g6(ratio), result));
                    bestLength = length;
                }
            }
        }
        prev = &q;
        prevMs = ms;
    }
    return result;
}

void MapTrace::loadGpsFile(const QString &path, bool exists, bool debugOn)
{
    // Without a file the points already received over the link stay as they are.
    if (!exists)
        return;
    // The file replaces the track and is not added to it; if it cannot be opened, the track is
    // left empty.
    tracePoints.clear();
    QFile file;
    if (!PlainFile::openForReading(file, path)) {
        m_log.writeError(QStringLiteral("Cannot open file: %1").arg(path));
        return;
    }
    while (!file.atEnd()) {
        const GpsTrackLine line = GpsTrackLine::parse(Cp1251::decode(file.readLine()));
        switch (line.kind) {
        case GpsTrackLine::Position:
        // A bad position goes to addPoint as well, whose own check decides and writes the error.
        case GpsTrackLine::BadPosition:
            addPoint(line.time, line.latitude, line.longitude);
            break;
        case GpsTrackLine::Marker:
            addLabel(line.time, line.colour, line.text);
            break;
        case GpsTrackLine::BadTime:
            m_log.writeError(QStringLiteral("Incorrect date and time: %1 %2").arg(line.dateField, line.timeField));
            break;
        case GpsTrackLine::Skipped:
            break;
        }
    }
    file.close();
    if (tracePoints.isEmpty()) {
        debug(QStringLiteral("File is empty"));
        return;
    }
    // Tested once here, so that a long track does not cost a formatted text for every point when
    // debugging is off.
    if (debugOn) {
        for (auto it = tracePoints.cbegin(); it != tracePoints.cend(); ++it) {
            const MapTracePoint &p = it.value();
            if (p.isLabel)
                debug(QStringLiteral("M %1 %2 %3").arg(timeText(it.key())).arg(p.colour).arg(p.text));
            else
                debug(QStringLiteral("%1 %2 %3").arg(timeText(it.key()), e8(p.latitude), e8(p.longitude)));
        }
    }
    // Drawn at once, without the window's redraw delay, so that showTraceSlot can replay a stored
    // selection and marker straight afterwards.
    drawTrace();
}
