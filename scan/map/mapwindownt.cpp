/*
 * Shows a web map on which the user sets a position and a course, by clicking or typing, and hands
 * them to the host as a new start point or as an adjustment command. The position and course
 * fields feed the drawing, while the three edits feed what is sent, so map clicks write to both.
 * Drawing goes through scripts run in the page, and it does nothing until pageUp has marked the
 * page as loaded. After a page or tile load it also waits for the next bounds report, because the
 * arrow is sized from the visible scale.
 */
#include "mapwindownt.h"

#include "mapbridge.h"
#include "mappage.h"
#include "maprenderarea.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QDoubleValidator>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <cmath>

namespace {

using mappage::number;

// The navigation unit and this window share this value of pi for degrees and radians.
constexpr double kPi = 3.1415;
// Metres in one degree of latitude. A degree of longitude is shorter by the cosine of the
// latitude, which each conversion applies itself. Reading the unit's offset and building the
// command both use this value, so they stay inverse to each other.
constexpr double kMetresPerDegree = 111318.0;

// Status ids in the host, whose values are exchanged as text. The three unit values are only read,
// and only when the start point status is not "0"; the adjustment id is only written.
constexpr int kStartPointSetId = 25;
constexpr int kAdjustmentId = 26;
constexpr int kUnitXId = 27;
constexpr int kUnitYId = 28;
constexpr int kUnitCourseId = 29;

QString fixed(double value, int decimals)
{
    return QString::number(value, 'f', decimals);
}

// Six significant digits, switching to exponent form for large values: 111318 stays "111318",
// while 1113180 becomes "1.11318e+06".
QString general(double value)
{
    return QString::number(value, 'g', 6);
}

} // namespace

// Builds the controls, then picks the initial position. With status "0" it is the host's stored
// start point, drawn only if that is known; otherwise it is the start point moved by the unit's
// own offset, which always counts as known.
CMapWindowNT::CMapWindowNT(const MapWindowSettings &settings, const PositionAdjustmentHost &host, QWidget *parent)
    : MapDialogBase(settings, QStringLiteral("3.2"), parent)
    , host(host)
{
    QFont f = font();
    f.setPointSize(10);
    setFont(f);

    posButton = new QPushButton(tr("Position"), this);
    posButton->setCheckable(true);
    posButton->setChecked(true);
    dirButton = new QPushButton(tr("Direction"), this);
    dirButton->setCheckable(true);
    setNTButton = new QPushButton(tr("Set point"), this);
    for (QPushButton *b : {posButton, dirButton})
        b->setStyleSheet(QStringLiteral("QPushButton:checked {background-color:rgb(255, 0, 0)}"));
    // Return in an edit belongs to the window (it takes the typed values), not to a button.
    for (QPushButton *b : {posButton, dirButton, setNTButton})
        b->setAutoDefault(false);
    // The clicked signal comes from the user and not from setChecked, so the two slots can switch
    // each other's button without calling one another in a loop.
    connect(posButton, &QPushButton::clicked, this, &CMapWindowNT::posButtonClickedSlot);
    connect(dirButton, &QPushButton::clicked, this, &CMapWindowNT::dirButtonClickedSlot);
    connect(setNTButton, &QPushButton::clicked, this, &CMapWindowNT::setNTButtonClickedSlot);
    if (host.status(kStartPointSetId) == QLatin1String("1"))
        setNTButton->setText(tr("Adjust"));

    auto makeEdit = [this] {
        auto *edit = new QLineEdit(this);
        edit->setStyleSheet(QStringLiteral("QLineEdit {font-size: 10pt; color:black; background-color:white; border-width: 1px; border-style: solid; border-color: black}QLineEdit:focus {background-color:rgba(0, 255, 0, 25%)}"));
        auto *validator = new QDoubleValidator(edit);
        validator->setLocale(QLocale::c());
        edit->setValidator(validator);
        return edit;
    };
    latEdit = makeEdit();
    lonEdit = makeEdit();
    courseLineEdit = makeEdit();

    mainLayout = new QVBoxLayout(this);
    mainLayout->setContentsMargins(0, 10, 0, 10);
    mainLayout->setSpacing(10);
    auto *buttons = new QHBoxLayout;
    buttons->addSpacing(40);
    buttons->addWidget(posButton);
    buttons->addSpacing(40);
    buttons->addWidget(dirButton);
    buttons->addSpacing(40);
    buttons->addWidget(setNTButton);
    buttons->addSpacing(40);
    mainLayout->addLayout(buttons);
    mainLayout->addWidget(area);
    auto *edits = new QHBoxLayout;
    edits->addSpacing(40);
    edits->addWidget(new QLabel(tr("Latitude"), this));
    edits->addWidget(latEdit);
    edits->addSpacing(40);
    edits->addWidget(new QLabel(tr("Longitude"), this));
    edits->addWidget(lonEdit);
    edits->addSpacing(40);
    edits->addWidget(new QLabel(tr("Course"), this));
    edits->addWidget(courseLineEdit);
    edits->addSpacing(40);
    mainLayout->addLayout(edits);
    debug(QStringLiteral("Layout has been set"));

    const PositionAdjustmentHost::StartPoint start = host.startPoint();
    if (host.status(kStartPointSetId) == QLatin1String("0")) {
        posLatitude = start.latitude;
        posLongitude = start.longitude;
        course = start.course;
        showMarker = showArrow = start.known;
    } else {
        // The unit reports millimetres east (x) and north (y) of the start point, and its course
        // in radians.
        showMarker = showArrow = true;
        const double x = host.status(kUnitXId).toDouble();
        const double y = host.status(kUnitYId).toDouble();
        const double r = host.status(kUnitCourseId).toDouble();
        course = r * 180 / kPi;
        // Latitude has to come first, since the longitude step uses the mean of both latitudes.
        // Near 60 degrees, x = 55659000 is 55659 m, or 0.5 degrees before the cosine of about 0.5
        // turns it into roughly 1 degree of longitude.
        posLatitude = start.latitude + y / 1000 / kMetresPerDegree;
        posLongitude = start.longitude + (x / 1000 / kMetresPerDegree) / std::cos(((posLatitude + start.latitude) / 2) * kPi / 180);
    }
    showPosition();
    courseLineEdit->setText(fixed(course, 1));

    connect(bridge, &MapBridge::messageRequested, this, &CMapWindowNT::showMessage);
    // The flag allows one redraw per request made in pageUp or tilesLoaded; bounds reported for
    // other reasons leave the drawing alone.
    connect(this, &MapDialogBase::boundsReported, this, [this] {
        if (!drawAfterBounds)
            return;
        drawAfterBounds = false;
        drawMarkerAndArrow();
    });
    // A direction is measured from the marker, so the button stays disabled until there is one.
    dirButton->setEnabled(showMarker);
    debug(QStringLiteral("Window has been created"));
}

CMapWindowNT::~CMapWindowNT()
{
    saveParametersAndCloseView();
    debug(QStringLiteral("Map window NT has been destroyed"));
}

// Course in degrees clockwise from north, from the first point to the second, on a locally flat
// map. Longitude is scaled by the cosine of the starting latitude only, which suits short
// distances.
double CMapWindowNT::courseTo(double fromLatitude, double fromLongitude, double latitude, double longitude)
{
    const double dx = std::cos(fromLatitude * kPi / 180) * (longitude - fromLongitude) * kMetresPerDegree;
    const double dy = (latitude - fromLatitude) * kMetresPerDegree;
    if (dy == 0)
        return dx > 0 ? 90.0 : 270.0;
    // The arctangent only covers -90 to 90 degrees, so the signs select the quadrant. With dx = 1
    // and dy = -1 it gives about -45, and adding 180 makes 135; with dx = -1 and dy = 1 adding 360
    // makes about 315.
    double result = std::atan(dx / dy) * 180 / kPi;
    if (dy < 0)
        result += 180;
    else if (dx < 0)
        result += 360;
    return result;
}

// Builds the text "W x y course", ended by a carriage return: millimetres east and north of the
// start point, and the course in radians. This reverses the constructor's conversion, including
// the mean latitude for the cosine. For example, 0.001 degrees further north gives y = 111318.
QString CMapWindowNT::adjustmentCommand(double latitude, double longitude, double course, double startLatitude,
                                        double startLongitude)
{
    const double k = std::cos(((latitude + startLatitude) * 0.5) * kPi / 180);
    const double x = (longitude - startLongitude) * kMetresPerDegree * 1000 * k;
    const double y = (latitude - startLatitude) * kMetresPerDegree * 1000;
    return QStringLiteral("W %1 %2 %3\r").arg(general(x), general(y), general(course * kPi / 180));
}

QStringList CMapWindowNT::pageLines() const
{
    // Zero stands for "not set", so each coordinate falls back on its own to the saved map centre.
    const double lat = posLatitude != 0 ? posLatitude : parameters.latitude;
    const double lon = posLongitude != 0 ? posLongitude : parameters.longitude;
    return settings.useBaidu ? mappage::baiduPage(parameters.zoom, lat, lon)
                             : mappage::googlePage(parameters.zoom, lat, lon, parameters.type, apiVersion);
}

// Hooks the page's events to the mainWindow object: loaded tiles ask for new bounds, and clicks
// arrive in showMessage through the bridge. Both map services get the same two hooks, but name the
// clicked coordinates differently.
void CMapWindowNT::pageUp()
{
    if (settings.useBaidu) {
        run(QStringLiteral("map.addEventListener('tilesloaded', function() { mainWindow.tilesLoadedSlot(); });"));
        run(QStringList{QStringLiteral("map.addEventListener('click', function(e) {"),
                        QStringLiteral("mainWindow.showMessage(e.point.lat, e.point.lng);"), QStringLiteral("});")});
    } else {
        run(QStringLiteral("google.maps.event.addDomListener(map, 'tilesloaded', function() { mainWindow.tilesLoadedSlot(); });"));
        run(QStringList{QStringLiteral("google.maps.event.addListener(map, 'click', function(e) {"),
                        QStringLiteral("mainWindow.showMessage(e.latLng.lat(), e.latLng.lng());"), QStringLiteral("});")});
    }
    // Must be set before the bounds are requested: the bounds handler clears its flag before
    // drawing, so a draw refused for an unloaded page would not be repeated by it.
    pageLoaded = true;
    // The first tiles may have come before the listener: the marker and arrow follow the bounds.
    drawAfterBounds = true;
    requestBounds();
}

void CMapWindowNT::tilesLoaded()
{
    // The arrow's length follows the new scale, so it is drawn once the bounds have come.
    drawAfterBounds = true;
    requestBounds();
    debug(QStringLiteral("Tiles loaded"));
}

// Eight decimals resolve about a millimetre. That matters because the set button reads these texts
// back instead of the fields.
void CMapWindowNT::showPosition()
{
    latEdit->setText(fixed(posLatitude, 8));
    lonEdit->setText(fixed(posLongitude, 8));
}

// Creates the page's posMarker and line objects on first use and afterwards only moves them, so
// repeated calls don't pile up overlays. The position and course fields must be up to date before
// the call.
void CMapWindowNT::drawMarkerAndArrow()
{
    if (!pageLoaded)
        return;
    const QString lat = number(posLatitude), lon = number(posLongitude);
    if (showMarker) {
        if (!markerCreated) {
            // Baidu points take longitude first, hence the swapped %2 and %1; Google takes
            // latitude first.
            if (settings.useBaidu)
                run(QStringList{QStringLiteral("var posMarker=new BMap.Marker(new BMap.Point(%2, %1));").arg(lat, lon),
                                QStringLiteral("map.addOverlay(posMarker);")});
            else
                run(QStringList{QStringLiteral("var theMark = {path: 'M -20, 0 L 20, 0 M 0, -20 L 0, 20', scale: 1, strokeColor: 'red', strokeWeight: 2};"),
                                QStringLiteral("var posMarker = new google.maps.Marker({position: new google.maps.LatLng(%1, %2, false), icon: theMark, map: map});").arg(lat, lon)});
            markerCreated = true;
        } else if (settings.useBaidu) {
            run(QStringLiteral("posMarker.setPosition(new BMap.Point(%2, %1));").arg(lat, lon));
        } else {
            run(QStringLiteral("posMarker.setPosition(new google.maps.LatLng(%1, %2));").arg(lat, lon));
        }
    }
    if (!showArrow)
        return;
    arrowLength = horAcc * 40;
    settings.log.writeDebug(QStringLiteral("Radius=%1").arg(arrowLength));
    // The arrow length is in degrees of latitude. Dividing the east part by the cosine keeps the
    // drawn angle true: at latitude 60 and course 90 the end lies about twice the length away in
    // longitude.
    const double a = course * kPi / 180;
    const double endLon = std::sin(a) * arrowLength / std::cos(posLatitude * kPi / 180) + posLongitude;
    const double endLat = std::cos(a) * arrowLength + posLatitude;
    const QString elat = number(endLat), elon = number(endLon);
    if (!arrowCreated) {
        if (settings.useBaidu)
            run(QStringList{QStringLiteral("var lineCoordinates = [new BMap.Point(%2, %1), new BMap.Point(%4, %3)];").arg(lat, lon, elat, elon),
                            QStringLiteral("var line = new BMap.Polyline(lineCoordinates, {strokeColor: '#FF007F', strokeWeight: 2, strokeOpacity: 1.0});"),
                            QStringLiteral("map.addOverlay(line);")});
        else
            run(QStringList{QStringLiteral("var lineSymbol = {path: google.maps.SymbolPath.FORWARD_CLOSED_ARROW};"),
                            QStringLiteral("var lineCoordinates = [new google.maps.LatLng(%1, %2), new google.maps.LatLng(%3, %4)];").arg(lat, lon, elat, elon),
                            QStringLiteral("var line = new google.maps.Polyline({path: lineCoordinates, icons: [{icon: lineSymbol,offset: '100%'}], strokeColor: '#FF007F', strokeWeight: 2, map: map});")});
        arrowCreated = true;
    } else if (settings.useBaidu) {
        // The changed points take effect through setPath here, whereas Google's getPath returns
        // the live path, so changing it redraws the line directly.
        run(QStringList{QStringLiteral("var oldTraceCoordinates = line.getPath();"),
                        QStringLiteral("oldTraceCoordinates[0].lat = %1;").arg(lat),
                        QStringLiteral("oldTraceCoordinates[0].lng = %1;").arg(lon),
                        QStringLiteral("oldTraceCoordinates[1].lat = %1;").arg(elat),
                        QStringLiteral("oldTraceCoordinates[1].lng = %1;").arg(elon),
                        QStringLiteral("line.setPath(oldTraceCoordinates);")});
    } else {
        run(QStringList{QStringLiteral("var oldTraceCoordinates = line.getPath();"),
                        QStringLiteral("oldTraceCoordinates.clear();"),
                        QStringLiteral("oldTraceCoordinates.push(new google.maps.LatLng(%1, %2));").arg(lat, lon),
                        QStringLiteral("oldTraceCoordinates.push(new google.maps.LatLng(%1, %2));").arg(elat, elon)});
    }
}

// Handles a click on the map. The button slots keep exactly one of the two modes checked, so a
// click either moves the marker or turns the arrow towards the clicked point, leaving the marker
// in place.
void CMapWindowNT::showMessage(double lat, double lng)
{
    debug(QStringLiteral("Click on map (%1, %2)").arg(lat).arg(lng));
    if (posButton->isChecked()) {
        posLatitude = lat;
        posLongitude = lng;
        showPosition();
        showMarker = true;
        drawMarkerAndArrow();
        dirButton->setEnabled(true);
    }
    if (dirButton->isChecked()) {
        course = courseTo(posLatitude, posLongitude, lat, lng);
        // The set button later reads this text, so the course sent is rounded to a tenth of a
        // degree: 123.46 goes out as 123.5.
        courseLineEdit->setText(fixed(course, 1));
        showArrow = true;
        drawMarkerAndArrow();
        dirButton->setEnabled(showMarker);
    }
}

void CMapWindowNT::setMapView()
{
    if (!settings.useBaidu)
        run(QStringLiteral("map.setMapTypeId(google.maps.MapTypeId.ROADMAP);"));
}

void CMapWindowNT::setSatView()
{
    if (!settings.useBaidu)
        run(QStringLiteral("map.setMapTypeId(google.maps.MapTypeId.SATELLITE);"));
}

void CMapWindowNT::posButtonClickedSlot(bool checked)
{
    dirButton->setChecked(!checked);
}

void CMapWindowNT::dirButtonClickedSlot(bool checked)
{
    posButton->setChecked(!checked);
}

// Hands the typed values to the host, then closes the dialog with an accepted result. The status
// is read again here, so the choice between start point and adjustment follows its value at the
// moment of the click.
void CMapWindowNT::setNTButtonClickedSlot()
{
    const double typedCourse = courseLineEdit->text().toDouble();
    if (host.status(kStartPointSetId) == QLatin1String("0")) {
        PositionAdjustmentHost::StartPoint start;
        start.course = typedCourse;
        start.latitude = latEdit->text().toDouble();
        start.longitude = lonEdit->text().toDouble();
        start.known = true;
        host.setStartPoint(start);
        settings.log.writeDebug(QStringLiteral("NT has been set manually %1 %2 %3").arg(start.latitude).arg(start.longitude).arg(start.course));
    } else {
        const PositionAdjustmentHost::StartPoint start = host.startPoint();
        debug(QStringLiteral("Position adjustment"));
        debug(QStringLiteral("Ln=%1 Lt=%2").arg(lonEdit->text(), latEdit->text()));
        debug(QStringLiteral("Ln0=%1 Lt0=%2").arg(number(start.longitude), number(start.latitude)));
        // The command holds the whole offset from the start point, not the difference from the
        // position the unit last reported.
        const QString command = adjustmentCommand(latEdit->text().toDouble(), lonEdit->text().toDouble(), typedCourse,
                                                  start.latitude, start.longitude);
        // Splitting gives "W", x, y and the course, so parts 1 and 2 are the offsets; the log
        // shows the course as typed, in degrees, while the command carries radians.
        const QStringList parts = command.trimmed().split(QLatin1Char(' '));
        debug(QStringLiteral("x=%1 y=%2 cource=%3").arg(parts.value(1), parts.value(2), courseLineEdit->text()));
        host.setStatus(kAdjustmentId, command);
    }
    // Comes after the start point or command has been stored, so that the host has the new values
    // when asked to send.
    host.requestSend();
    accept();
}

// Shift combinations go to the parent window as a copy, Return or Enter applies the typed values
// to the map without sending them, and other keys keep the dialog's usual behaviour, such as
// Escape closing it.
void CMapWindowNT::keyPressEvent(QKeyEvent *event)
{
    if (event->modifiers() & Qt::ShiftModifier) {
        if (parentWidget()) {
            QKeyEvent copy(event->type(), event->key(), event->modifiers(), event->text(), event->isAutoRepeat(), event->count());
            QCoreApplication::sendEvent(parentWidget(), &copy);
        }
        // Handled here: the key must not travel on by itself as well.
        event->accept();
        return;
    }
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        // The old position is kept so that the map is panned only when the position has changed;
        // typing just a new course turns the arrow without moving the view.
        const double oldLat = posLatitude, oldLon = posLongitude;
        course = courseLineEdit->text().toDouble();
        posLatitude = latEdit->text().toDouble();
        posLongitude = lonEdit->text().toDouble();
        showMarker = showArrow = true;
        drawMarkerAndArrow();
        if (posLatitude != oldLat || posLongitude != oldLon) {
            run(settings.useBaidu
                    ? QStringLiteral("map.panTo(new BMap.Point(%2, %1));").arg(number(posLatitude), number(posLongitude))
                    : QStringLiteral("map.panTo(new google.maps.LatLng(%1, %2, false));").arg(number(posLatitude), number(posLongitude)));
        }
        return;
    }
    QDialog::keyPressEvent(event);
}

void CMapWindowNT::closeEvent(QCloseEvent *event)
{
    debug(QStringLiteral("Close event"));
    event->accept();
    QDialog::closeEvent(event);
}
