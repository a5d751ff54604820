// The map viewer's track and the scripts it hands to the page: the drawing with repeated
// positions dropped, labels, selection, time marker, the time of a click and the ".gps" reader.

#include "filetime.h"
#include "maptrace.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Builds a local time on one fixed day, so tests differ only in the time of day, and the map's
// keys compare as expected with FILETIME halves converted back.
QDateTime at(int h, int m, int s, int ms = 0)
{
    return QDateTime(QDate(2014, 5, 6), QTime(h, m, s, ms));
}

// A FILETIME in the form that selectTracePart and showTimeMarker take: two signed 32-bit halves,
// low first.
struct Halves
{
    qint32 low;
    qint32 high;
};

Halves halves(const QDateTime &t)
{
    const quint64 ft = FileTime::fromDateTime(t);
    return {FileTime::lowHalf(ft), FileTime::highHalf(ft)};
}

// Holds a MapTrace whose scripts and log lines end up in lists instead of a page and a log. The
// callbacks capture this, so a Fixture must stay where it was built; a copy's trace would write
// into the first one's lists. The lists are declared before trace, so they are built before it and
// outlive it.
struct Fixture
{
    explicit Fixture(bool baidu = false)
        : trace(baidu, [this](const QString &s) { scripts << s; },
                [](qint32 low, qint32 high) { return FileTime::toDateTime(FileTime::fromHalves(low, high)); },
                LogSink{[this](const QString &t) { debug << t; }, [this](const QString &t) { errors << t; }})
    {
        // Set by hand, as there is no page to load; otherwise selections and markers would only be
        // stored for later.
        trace.mapLoaded = true;
    }
    // The scripts run since the last call, deleteTrace's resets left out.
    QStringList drawn()
    {
        QStringList out;
        // clearOverlays is named separately because it also begins with "map." and would pass the
        // second test. Listener scripts, which begin with "google.", fall through and are left
        // out.
        for (const QString &s : std::as_const(scripts))
            if (s != QLatin1String("map.clearOverlays();") && (s.startsWith(QLatin1String("var ")) || s.startsWith(QLatin1String("map.")) || s.startsWith(QLatin1String("timeMarker.set"))))
                out << s;
        // Emptying the list makes each call show only what is new, so a test that checks several
        // scripts has to keep the returned list.
        scripts.clear();
        return out;
    }
    QStringList scripts;
    QStringList debug;
    QStringList errors;
    MapTrace trace;
};

// Joins the fields with tabs, the separator of a ".gps" line. An empty field yields two tabs in a
// row; the line end is left to the caller.
QString gpsLine(const QStringList &fields)
{
    return fields.join(QLatin1Char('\t'));
}

} // namespace

class TestMapTrace : public QObject
{
    Q_OBJECT
private slots:
    void equalTimesNewestFirst();
    void repeatedPositionsDropped();
    void labelsAtThePointBefore_data();
    void labelsAtThePointBefore();
    void labelTextIsAScriptString();
    void baiduCentresOnTheMiddle();
    void selection();
    void selectionRejected_data();
    void selectionRejected();
    void selectionPostponedBeforeLoad();
    void timeMarker_data();
    void timeMarker();
    void clickTime_data();
    void clickTime();
    void clickPastAnyDate();
    void gpsFile_data();
    void gpsFile();
    void gpsFileNotNamed();
};

void TestMapTrace::equalTimesNewestFirst()
{
    // QMultiMap gives values of an equal key newest first, so the label, added second, is met
    // before the point of the same time. The placing of labels in labelsAtThePointBefore rests on
    // this order.
    Fixture f;
    f.trace.addPoint(at(12, 0, 0), 1, 1);
    f.trace.addLabel(at(12, 0, 0), 0, QStringLiteral("later"));
    const auto values = f.trace.tracePoints.values(at(12, 0, 0));
    QCOMPARE(values.size(), 2);
    QVERIFY(f.trace.tracePoints.cbegin()->isLabel);
}

void TestMapTrace::repeatedPositionsDropped()
{
    Fixture f;
    f.trace.addPoint(at(12, 0, 0), 55.75, 37.62);
    f.trace.addPoint(at(12, 0, 1), 55.75, 37.62);
    f.trace.addPoint(at(12, 0, 2), 55.75, 37.62);
    f.trace.addPoint(at(12, 0, 3), 55.76, 37.64);
    f.trace.drawTrace();
    const QStringList drawn = f.drawn();
    // One script for the path and one for the bounds; without labels there is no traceLabels
    // script, and drawn() leaves the click listener out.
    QCOMPARE(drawn.size(), 2);
    // Coordinates are written with eight decimals in exponent form, latitude first. The three
    // equal positions give a single vertex.
    QCOMPARE(drawn.at(0), QStringLiteral("var traceCoordinates = [\n"
                                         "new google.maps.LatLng(5.57500000e+01, 3.76200000e+01),\n"
                                         "new google.maps.LatLng(5.57600000e+01, 3.76400000e+01)\n"
                                         "];\n"
                                         "var tracePath = new google.maps.Polyline({\n"
                                         "path: traceCoordinates, geodesic: false, strokeColor: '#FF0000', strokeOpacity: 1.0, strokeWeight: 3 });\n"
                                         "tracePath.setMap(map);"));
    // The bounds take the south-west corner first, then the north-east, so the smallest latitude
    // and longitude stand before the largest.
    QCOMPARE(drawn.at(1), QStringLiteral("map.fitBounds(new google.maps.LatLngBounds(new google.maps.LatLng(55.75, 37.62, false), "
                                         "new google.maps.LatLng(55.76, 37.64, false)));"));
    QList<bool> shown;
    for (const MapTracePoint &p : std::as_const(f.trace.tracePoints))
        shown << p.shown;
    // Dropped points stay in tracePoints and are only marked as not shown, so their times are not
    // lost. The extra parentheses keep the commas in the braces from splitting the macro's
    // arguments.
    QCOMPARE(shown, (QList<bool>{true, false, false, true}));
    QCOMPARE(f.trace.traceStartTime, at(12, 0, 0));
    QCOMPARE(f.trace.traceEndTime, at(12, 0, 3));
    QVERIFY(f.trace.traceShown);
}

void TestMapTrace::labelsAtThePointBefore_data()
{
    QTest::addColumn<qint32>("colour");
    QTest::addColumn<QString>("digits");
    QTest::newRow("red") << qint32(0x0000FF) << "FF0000";
    QTest::newRow("blue") << qint32(0xFF0000) << "0000FF";
    // Low byte first: 0x123456 holds red 56, green 34 and blue 12, hence 563412.
    QTest::newRow("mixed") << qint32(0x123456) << "563412";
}

void TestMapTrace::labelsAtThePointBefore()
{
    QFETCH(qint32, colour);
    QFETCH(QString, digits);
    Fixture f;
    // No point precedes this label, so it has no position and must be missing from the script
    // below, which lists a single marker.
    f.trace.addLabel(at(11, 0, 0), colour, QStringLiteral("before everything"));
    f.trace.addPoint(at(12, 0, 0), 10, 20);
    f.trace.addPoint(at(12, 0, 1), 11, 21);
    // Given after the point of its time: drawn at the point before that one.
    f.trace.addLabel(at(12, 0, 1), colour, QStringLiteral("L"));
    f.trace.drawTrace();
    const QStringList drawn = f.drawn();
    // Index 1 because the labels come after the path. The label lands on (10, 20), not (11, 21):
    // at 12:00:01 the walk meets it before the point of that time, when the last point seen is the
    // one of 12:00:00.
    QCOMPARE(drawn.at(1), QStringLiteral("var traceLabels = [\n"
                                         "new google.maps.Marker({position: new google.maps.LatLng(1.00000000e+01, 2.00000000e+01, false), "
                                         "icon: {path: google.maps.SymbolPath.CIRCLE, scale: 5, strokeColor: '#%1'}, map: map,title: \"L\"})\n"
                                         "];")
                              .arg(digits));
    QCOMPARE(MapTrace::colourDigits(colour), digits);
}

void TestMapTrace::labelTextIsAScriptString()
{
    Fixture f;
    f.trace.addPoint(at(12, 0, 0), 10, 20);
    // The text holds a double quote, a backslash, a line break and an apostrophe, followed by what
    // would be script if the string ended early.
    f.trace.addLabel(at(12, 0, 1), 0, QStringLiteral("it's \"x\"\\\n');alert(1);//"));
    f.trace.drawTrace();
    const QString labels = f.drawn().at(1);
    // Double quote and backslash gain a backslash and the line break becomes \n, since a raw one
    // would break the script's string. The apostrophe stays as it is, because the string is
    // delimited by double quotes.
    QVERIFY2(labels.contains(QStringLiteral("title: \"it's \\\"x\\\"\\\\\\n');alert(1);//\"})")), qPrintable(labels));
}

void TestMapTrace::baiduCentresOnTheMiddle()
{
    Fixture f(true);
    f.trace.addPoint(at(12, 0, 0), 10, 20);
    f.trace.addPoint(at(12, 0, 1), 12, 26);
    f.trace.addLabel(at(12, 0, 1), 255, QStringLiteral("B"));
    f.trace.drawTrace();
    // Read from scripts directly and before drawn(), which would filter this line out and empty
    // the list.
    QCOMPARE(f.scripts.first(), QStringLiteral("map.clearOverlays();"));
    const QStringList drawn = f.drawn();
    QCOMPARE(drawn.size(), 3);
    // BMap.Point takes longitude first, the reverse of google.maps.LatLng, so latitude 10,
    // longitude 20 is written as 20, 10.
    QVERIFY(drawn.at(0).startsWith(QStringLiteral("var traceCoordinates = [\nnew BMap.Point(2.00000000e+01, 1.00000000e+01),")));
    QVERIFY(drawn.at(0).endsWith(QStringLiteral("\n map.addOverlay(tracePath);")));
    // Added after the point of the same time, the label again falls on the earlier point. A Baidu
    // marker carries only position and title; the colour 255 does not show up in it.
    QCOMPARE(drawn.at(1), QStringLiteral("map.addOverlay(new BMap.Marker(new BMap.Point(2.00000000e+01, 1.00000000e+01), {title: \"B\"}))"));
    // The centre is halfway between the extremes: longitude (20 + 26) / 2 = 23, latitude (10 + 12)
    // / 2 = 11.
    QCOMPARE(drawn.at(2), QStringLiteral("map.centerAndZoom(new BMap.Point(23, 11), 15);"));
}

void TestMapTrace::selection()
{
    Fixture f;
    // Latitudes run from 10 to 13, one a second, so each coordinate in the expected scripts tells
    // which point it came from.
    for (int i = 0; i < 4; ++i)
        f.trace.addPoint(at(12, 0, i), 10 + i, 20);
    // Its time lies inside the selected range, yet it must add no vertex to the yellow path.
    f.trace.addLabel(at(12, 0, 1), 0, QStringLiteral("not a point"));
    f.trace.drawTrace();
    f.scripts.clear();
    const Halves a = halves(at(12, 0, 1)), b = halves(at(12, 0, 2));
    f.trace.selectTracePart(a.low, a.high, b.low, b.high);
    // The first selection creates the path and then hangs a click listener on it.
    QCOMPARE(f.scripts.size(), 2);
    // Both ends are included: the points at 12:00:01 and 12:00:02 are exactly the limits of the
    // selection.
    QCOMPARE(f.scripts.at(0), QStringLiteral("var selectionCoordinates = [];\n"
                                             "selectionCoordinates.push(new google.maps.LatLng(1.10000000e+01, 2.00000000e+01));\n"
                                             "selectionCoordinates.push(new google.maps.LatLng(1.20000000e+01, 2.00000000e+01));\n"
                                             "var selectionPath = new google.maps.Polyline({\n"
                                             "path: selectionCoordinates, geodesic: false, strokeColor: '#FFFF00', strokeOpacity: 1.0, strokeWeight: 3 });\n"
                                             "selectionPath.setMap(map);"));
    QVERIFY(f.scripts.at(1).startsWith(QStringLiteral("google.maps.event.addListener(selectionPath, 'click'")));
    QVERIFY(f.trace.selectionExists && f.trace.selectionVisible);

    // A redraw hides it; the next selection changes the path in place and shows it again.
    f.trace.drawTrace();
    // Only the visible flag falls. selectionExists has to survive the redraw, as the page still
    // has its selectionPath variable.
    QVERIFY(!f.trace.selectionVisible);
    f.scripts.clear();
    const Halves c = halves(at(12, 0, 3));
    f.trace.selectTracePart(b.low, b.high, c.low, c.high);
    // One script this time: the path object is the same, so its listener still holds and a second
    // one would be needless. The old vertices are cleared before the new are pushed, and setMap
    // brings the path back into view.
    QCOMPARE(f.scripts, QStringList{QStringLiteral("var oldSelectionCoords = selectionPath.getPath();\n"
                                                   "oldSelectionCoords.clear();\n"
                                                   "oldSelectionCoords.push(new google.maps.LatLng(1.20000000e+01, 2.00000000e+01));\n"
                                                   "oldSelectionCoords.push(new google.maps.LatLng(1.30000000e+01, 2.00000000e+01));\n"
                                                   "selectionPath.setMap(map);")});
}

void TestMapTrace::selectionRejected_data()
{
    QTest::addColumn<QDateTime>("start");
    QTest::addColumn<QDateTime>("end");
    QTest::addColumn<QString>("line");
    // A start equal to the end counts as an empty range and is refused with the same line as a
    // reversed one.
    QTest::newRow("start equals end") << at(12, 0, 1) << at(12, 0, 1) << "Start time is later of the end time";
    QTest::newRow("after the track") << at(13, 0, 0) << at(13, 0, 1) << "Start time is out of the trace";
    // A start before the track is allowed in itself; this range fails only because it ends before
    // the first point and so holds none.
    QTest::newRow("ends before the first point") << at(11, 0, 0) << at(11, 30, 0) << "No points in the selection";
}

void TestMapTrace::selectionRejected()
{
    QFETCH(QDateTime, start);
    QFETCH(QDateTime, end);
    QFETCH(QString, line);
    Fixture f;
    f.trace.addPoint(at(12, 0, 0), 1, 2);
    f.trace.addPoint(at(12, 0, 1), 3, 4);
    // Drawing comes first, since it sets the trace's start and end times.
    f.trace.drawTrace();
    f.scripts.clear();
    const Halves a = halves(start), b = halves(end);
    f.trace.selectTracePart(a.low, a.high, b.low, b.high);
    // A refused selection must leave the page untouched: it runs no script and says why in the
    // debug log.
    QVERIFY(f.scripts.isEmpty());
    QCOMPARE(f.debug.last(), line);
    QVERIFY(!f.trace.selectionExists);
}

void TestMapTrace::selectionPostponedBeforeLoad()
{
    Fixture f;
    f.trace.mapLoaded = false;
    f.trace.addPoint(at(12, 0, 0), 1, 2);
    f.trace.addPoint(at(12, 0, 1), 3, 4);
    // Plain small numbers will do, as the halves are stored as they came, in the order start low,
    // start high, end low, end high, without being converted or checked against the track.
    f.trace.selectTracePart(1, 2, 3, 4);
    QVERIFY(f.trace.postponedSelection);
    QCOMPARE(f.trace.pendingSelection, (std::array<qint32, 4>{1, 2, 3, 4}));
    f.trace.showTimeMarker(5, 6);
    QVERIFY(f.trace.postponedMarker);
    QCOMPARE(f.trace.markerTime, (std::array<qint32, 2>{5, 6}));
    // Before the page is loaded there is nothing that could run a script, so both requests may
    // only leave their flag and their values behind.
    QVERIFY(f.scripts.isEmpty());
}

void TestMapTrace::timeMarker_data()
{
    QTest::addColumn<QDateTime>("time");
    QTest::addColumn<QString>("position");
    // One of two seconds along the segment from (10, 20) to (11, 22): half of each difference
    // gives 10.5 and 21.
    QTest::newRow("halfway") << at(12, 0, 1) << "1.05000000e+01, 2.10000000e+01";
    // 500 of 2000 ms is a quarter, so latitude 10 + 0.25 and longitude 20 + 0.5. It shows that
    // milliseconds count in the interpolation.
    QTest::newRow("quarter") << at(12, 0, 0, 500) << "1.02500000e+01, 2.05000000e+01";
    QTest::newRow("on a point") << at(12, 0, 2) << "1.10000000e+01, 2.20000000e+01";
    // The first point has none before it to interpolate from, so its own position must be used.
    QTest::newRow("on the first point") << at(12, 0, 0) << "1.00000000e+01, 2.00000000e+01";
    // An empty position stands for a refusal: there is no extrapolation past the last point.
    QTest::newRow("after the track") << at(12, 0, 3) << "";
}

void TestMapTrace::timeMarker()
{
    QFETCH(QDateTime, time);
    QFETCH(QString, position);
    Fixture f;
    f.trace.addPoint(at(12, 0, 0), 10, 20);
    f.trace.addPoint(at(12, 0, 2), 11, 22);
    f.trace.drawTrace();
    f.scripts.clear();
    const Halves t = halves(time);
    f.trace.showTimeMarker(t.low, t.high);
    if (position.isEmpty()) {
        QVERIFY(f.scripts.isEmpty());
        QCOMPARE(f.debug.last(), QStringLiteral("Invalid time"));
        return;
    }
    QCOMPARE(f.scripts.size(), 1);
    // Only the end of the script is compared, so the definition of theMark in front of it may
    // change without breaking this test.
    QVERIFY2(f.scripts.first().endsWith(QStringLiteral("var timeMarker = new google.maps.Marker({position: new google.maps.LatLng(%1), "
                                                       "icon: theMark, map: map});").arg(position)),
             qPrintable(f.scripts.first()));
    // Once it exists it is moved.
    f.scripts.clear();
    f.trace.showTimeMarker(t.low, t.high);
    // The page's marker is reused, so the second call must not declare timeMarker again; the
    // position is the same because the time is.
    QCOMPARE(f.scripts, QStringList{QStringLiteral("timeMarker.setPosition(new google.maps.LatLng(%1));").arg(position)});
}

void TestMapTrace::clickTime_data()
{
    QTest::addColumn<double>("latitude");
    QTest::addColumn<double>("longitude");
    QTest::addColumn<QString>("time");
    // Track: (10, 20) at 12:00:00, (10, 24) at 12:00:04, (10, 24.5) at 12:00:10; a label between
    // the first two does not cut their segment.
    QTest::newRow("on the first point") << 10.0 << 20.0 << "2014:05:06 12:00:00.0";
    // One of four degrees along a segment of four seconds is one second.
    QTest::newRow("a quarter along") << 10.0 << 21.0 << "2014:05:06 12:00:01.0";
    // The latitude is off by 0.001, within the tolerance of 0.002, and three of the four degrees
    // give three seconds.
    QTest::newRow("inside the pixel tolerance") << 10.001 << 23.0 << "2014:05:06 12:00:03.0";
    // Both segments' boxes hold the joint: the shorter one wins.
    QTest::newRow("shortest segment wins") << 10.0 << 24.0 << "2014:05:06 12:00:04.0";
    // Halfway from 24 to 24.5, and so half of the six seconds after 12:00:04. The longer segment
    // ends at 24 plus the tolerance and does not hold this click.
    QTest::newRow("on the short one") << 10.0 << 24.25 << "2014:05:06 12:00:07.0";
    // One degree off the line is far outside either box, which gives an empty string and not the
    // nearest point's time.
    QTest::newRow("off the track") << 11.0 << 22.0 << "";
}

void TestMapTrace::clickTime()
{
    QFETCH(double, latitude);
    QFETCH(double, longitude);
    QFETCH(QString, time);
    Fixture f;
    f.trace.addPoint(at(12, 0, 0), 10, 20);
    f.trace.addLabel(at(12, 0, 2), 0, QStringLiteral("between"));
    f.trace.addPoint(at(12, 0, 4), 10, 24);
    f.trace.addPoint(at(12, 0, 10), 10, 24.5);
    f.trace.drawTrace();
    // Both tolerances start at 0, which would shrink the boxes of this level track to a line and
    // lose the click at 10.001.
    f.trace.vertAccuracy = 0.002;
    f.trace.horAccuracy = 0.002;
    QCOMPARE(f.trace.clickTime(latitude, longitude), time);
}

void TestMapTrace::clickPastAnyDate()
{
    // Two points 1e-200 degrees apart: a click a pixel away is 1e197 segment lengths along, a
    // time past any date, so the segment gives none; the next segment still answers.
    Fixture f;
    f.trace.addPoint(at(12, 0, 0), 0, 0);
    f.trace.addPoint(at(12, 0, 4), 0, 1e-200);
    f.trace.addPoint(at(12, 0, 8), 0, 10);
    f.trace.drawTrace();
    f.trace.vertAccuracy = 0.002;
    f.trace.horAccuracy = 0.002;
    // On the next segment 0.001 of 10 degrees is a ten-thousandth of four seconds, 0.4 ms, which
    // vanishes in the milliseconds shown.
    QCOMPARE(f.trace.clickTime(0.0, 0.001), QStringLiteral("2014:05:06 12:00:04.0"));
    // Outside the tiny segment's box, so only the long one counts: half of its four seconds after
    // 12:00:04.
    QCOMPARE(f.trace.clickTime(0.0, 5.0), QStringLiteral("2014:05:06 12:00:06.0"));
}

void TestMapTrace::gpsFile_data()
{
    QTest::addColumn<QString>("line");
    // What the file gives: "P lat lon" or "M colour 'text'", empty for nothing.
    QTest::addColumn<QString>("entry");
    QTest::addColumn<QString>("error");

    const QString date = QStringLiteral("2014:05:06"), time = QStringLiteral("12:30:45.123");
    QTest::newRow("position") << gpsLine({date, time, "5.57512345e+01", "N", "3.76201234e+01", "E"})
                              << "P 55.7512345 37.6201234" << "";
    // Only the letter Z turns a latitude negative; S leaves the sign alone. The next row checks Z
    // together with W, which does the same for the longitude.
    QTest::newRow("S stays north") << gpsLine({date, time, "5.57512345e+01", "S", "3.76201234e+01", "E"})
                                   << "P 55.7512345 37.6201234" << "";
    QTest::newRow("Z is south, W west") << gpsLine({date, time, "5.57512345e+01", "Z", "3.76201234e+01", "W"})
                                        << "P -55.7512345 -37.6201234" << "";
    // Empty fields are dropped before counting, so these seven fields are six and the position is
    // read as usual.
    QTest::newRow("two tabs count as one") << gpsLine({date, time, "", "55.5", "N", "37.5", "E"}) << "P 55.5 37.5" << "";
    // Here dropping the empty field leaves one too few for a position. The line is passed over
    // without an error.
    QTest::newRow("empty field leaves five") << gpsLine({date, time, "", "55.5", "N", "37.5"}) << "" << "";
    // A number that cannot be read becomes 0 and the point is kept, unlike NaN or infinity, which
    // do read as numbers and are refused below.
    QTest::newRow("not a number is 0") << gpsLine({date, time, "x", "N", "37.5", "E"}) << "P 0 37.5" << "";
    const QString skipped = QStringLiteral("Track point skipped, its coordinates are no latitude and longitude: 2014:05:06 12:30:45.123 ");
    QTest::newRow("NaN latitude skipped") << gpsLine({date, time, "NaN", "N", "37.5", "E"}) << "" << skipped + "nan 37.5";
    QTest::newRow("infinite longitude skipped") << gpsLine({date, time, "55.5", "N", "-inf", "E"}) << "" << skipped + "55.5 -inf";
    // Finite but off the globe: drawn, it would stop the track or stretch the map's bounds.
    QTest::newRow("longitude 1e300 skipped") << gpsLine({date, time, "55.5", "N", "1e300", "E"}) << "" << skipped + "55.5 1e+300";
    QTest::newRow("latitude 1e300 skipped") << gpsLine({date, time, "1e300", "N", "37.5", "E"}) << "" << skipped + "1e+300 37.5";
    // Just past the limit, after Z has turned the sign. The log line needs more than six
    // significant digits, or it would say -90.
    QTest::newRow("south of the pole skipped") << gpsLine({date, time, "90.000001", "Z", "37.5", "E"}) << ""
                                               << skipped + "-90.000001 37.5";
    QTest::newRow("west of 180 skipped") << gpsLine({date, time, "55.5", "N", "180.5", "W"}) << "" << skipped + "55.5 -180.5";
    // The limits themselves belong to the range: exactly -90 and -180 are accepted.
    QTest::newRow("pole and date line kept") << gpsLine({date, time, "90", "Z", "180", "W"}) << "P -90 -180" << "";
    QTest::newRow("marker, 4 fields") << gpsLine({"M1", date, time, "255"}) << "M 255 ''" << "";
    QTest::newRow("marker, 5 fields") << gpsLine({"M1", date, time, "255", "Label one"}) << "M 255 'Label one'" << "";
    // A text is taken only from a line of exactly five fields. With six the marker is still made,
    // but its text stays empty.
    QTest::newRow("marker, 6 fields") << gpsLine({"M1", date, time, "255", "Label", "more"}) << "M 255 ''" << "";
    // An unreadable colour turns into 0, and neither the marker nor its text is lost.
    QTest::newRow("marker colour not a number") << gpsLine({"M1", date, time, "red", "x"}) << "M 0 'x'" << "";
    // Month 13 makes no valid date, so the line yields an error naming both fields and no entry.
    QTest::newRow("bad date") << gpsLine({"2014:13:06", time, "1", "N", "2", "E"}) << ""
                              << "Incorrect date and time: 2014:13:06 12:30:45.123";
    // A bare M also starts a marker line, and its time is checked like that of a position: hour 25
    // is refused.
    QTest::newRow("bad marker time") << gpsLine({"M", date, "25:00:00.0", "1"}) << ""
                                     << "Incorrect date and time: 2014:05:06 25:00:00.0";
}

void TestMapTrace::gpsFile()
{
    QFETCH(QString, line);
    QFETCH(QString, entry);
    QFETCH(QString, error);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("x.gps"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    // A first point so that the file is never empty; the line under test after it, CR LF ends.
    file.write("2014:05:06\t10:00:00.000\t1.0\tN\t2.0\tE\r\n");
    file.write(line.toLatin1() + "\r\n");
    // Closed before loading, so that the buffered bytes are in the file when loadGpsFile opens it
    // by path.
    file.close();

    Fixture f;
    f.trace.addPoint(at(1, 0, 0), 0, 0); // a point from the link before the file: dropped
    f.trace.loadGpsFile(path, true, true);
    QCOMPARE(f.errors, error.isEmpty() ? QStringList() : QStringList{error});
    QStringList entries;
    for (auto it = f.trace.tracePoints.cbegin(); it != f.trace.tracePoints.cend(); ++it) {
        // The fixed first line's point is passed over. The one added at 01:00 is not, so if
        // loading failed to clear the old track, the key check below would fail.
        if (it.key() == at(10, 0, 0))
            continue;
        // Down to the millisecond: the fraction .123 has to survive the reading.
        QCOMPARE(it.key(), at(12, 30, 45, 123));
        const MapTracePoint &p = it.value();
        // Ten significant digits show 55.7512345 in full; the default six would round it to
        // 55.7512 and hide a loss of precision.
        entries << (p.isLabel ? QStringLiteral("M %1 '%2'").arg(p.colour).arg(p.text)
                              : QStringLiteral("P %1 %2").arg(p.latitude, 0, 'g', 10).arg(p.longitude, 0, 'g', 10));
    }
    QCOMPARE(entries, entry.isEmpty() ? QStringList() : QStringList{entry});
    // Read and drawn.
    QVERIFY(f.trace.traceShown);
}

void TestMapTrace::gpsFileNotNamed()
{
    Fixture f;
    f.trace.addPoint(at(1, 0, 0), 0, 0);
    // With exists false the call returns before clearing, so the point added above is still there
    // and nothing is drawn.
    f.trace.loadGpsFile(QStringLiteral("/nonexistent/x.gps"), false, true);
    QCOMPARE(f.trace.tracePoints.size(), 1);
    QVERIFY(f.scripts.isEmpty());

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("empty.gps"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    // The file has bytes, but a blank line and one of two fields give no entry, and that is what
    // counts as empty.
    file.write("\r\nshort\tline\r\n");
    file.close();
    f.trace.loadGpsFile(path, true, true);
    // The old point is gone although nothing replaced it: once a file is read, clearing does not
    // depend on what it holds.
    QVERIFY(f.trace.tracePoints.isEmpty());
    QCOMPARE(f.debug.last(), QStringLiteral("File is empty"));
    QVERIFY(f.scripts.isEmpty());
}

// Runs with a core application and without a window system; the scripts are compared as text, so
// no browser is involved.
QTEST_GUILESS_MAIN(TestMapTrace)
#include "tst_maptrace.moc"
