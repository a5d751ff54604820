/*
 * Lets the user place a recorded track on a web map: a radargram is loaded through CApplication,
 * its start position and course come from map clicks or the three fields, and the result is
 * redrawn and saved. Clicks change only the window's own values; Preview hands them to the
 * application, which turns the records, and the track is rebuilt from those. Track lines are drawn
 * through lastUpdateTimerSlot, which waits for the page and sends it script text. Flags such as
 * crossCreated mirror what the page holds, so they must change together with the script that
 * changes it.
 */
#include "mainwindow.h"

#include "application.h"
#include "companionnames.h"
#include "gpstrackreader.h"
#include "mappage.h"
#include "maprenderarea.h"
#include "planrenderarea.h"
#include "planwindow.h"
#include "settingsfile.h"

#include <QApplication>
#include <QCheckBox>
#include <QDoubleValidator>
#include <QFile>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace {

using mappage::number;

// The constants the suite's position arithmetic has always used: metres per degree on both
// axes, and pi to four places.
constexpr double kMetresPerDegree = 111318;
constexpr double kPi = 3.1415;
// A trace point is dropped from the drawn line while it lies within this many millimetres of the
// last kept one on both axes.
constexpr qint32 kThinningMm = 500;

QString edgeText(double value)
{
    return QString::number(value, 'g', 6);
}

} // namespace

// The callbacks keep the bare `app` pointer, so the application object must outlive whatever holds
// this environment.
MapCoreEnvironment CMainWindow::environmentOf(CApplication *app)
{
    MapCoreEnvironment env;
    env.programDir = app->programDir();
    env.mapMode = app->mapMode();
    env.parentWindow = app->parentWindow();
    env.serverPort = app->serverPort();
    env.fileExists = app->fileExists();
    env.useBaidu = app->settings()->useBaidu();
    env.susiInterface = app->settings()->susiInterface();
    // The configured size is forced into 0..2047: -5 gives 0 and 4096 gives 2047.
    env.cacheSizeMb = std::clamp(app->mapSettings()->cacheSize(), 0, 2047);
    env.log = LogSink{[app](const QString &s) { app->writeDebugLog(s); }, [app](const QString &s) { app->writeErrorLog(s); }};
    env.toggleGPIO = [app](int pin) { app->toggleGPIO(pin); };
    env.brightnessUp = [app] { app->brightnessUp(); };
    env.brightnessDown = [app] { app->brightnessDown(); };
    env.brightness = [app] { return app->brightness(); };
    return env;
}

// The widgets, connections and timer are made first, then the map core is started, and a file
// named on the command line is opened last, from the event loop.
CMainWindow::CMainWindow(CApplication *app, const MapCoreEnvironment &environment)
    : MapMainWindow(environment)
    , app(app)
{
    auto button = [this](const char *text, bool checkable) {
        auto *b = new QPushButton(tr(text));
        b->setCheckable(checkable);
        if (checkable)
            b->setStyleSheet(QStringLiteral("QPushButton:checked {background-color:rgb(255, 0, 0)}"));
        return b;
    };
    m_load = button("Load", false);
    m_position = button("Position", true);
    // Position and Direction decide what a map click sets; the window starts with Position chosen,
    // and the two click slots keep them opposite from then on.
    m_position->setChecked(true);
    m_direction = button("Direction", true);
    m_preview = button("Preview", false);
    m_correction = button("Correction", false);
    m_save = button("Save", false);
    m_showGps = new QCheckBox(tr("Show GPS track"));
    auto field = [] {
        auto *edit = new QLineEdit;
        edit->setStyleSheet(QStringLiteral("QLineEdit {font-size: 10pt; color:black; background-color:white; border-width: 1px; "
                                           "border-style: solid; border-color: black}QLineEdit:focus {background-color:rgba(0, 255, 0, 25%)}"));
        auto *validator = new QDoubleValidator(edit);
        // The fields show and take numbers with a decimal point whatever the desktop's locale.
        validator->setLocale(QLocale::c());
        // With a validator set, QLineEdit emits returnPressed only for acceptable input, so Return
        // in an empty field does not trigger Preview.
        edit->setValidator(validator);
        return edit;
    };
    m_latitude = field();
    m_longitude = field();
    m_course = field();

    auto *buttons = new QHBoxLayout;
    buttons->addSpacing(30);
    if (!env.fileExists) {
        buttons->addWidget(m_load);
        buttons->addSpacing(30);
    } else {
        // With the file given on the command line the button is in no layout, which would
        // otherwise give it a parent; this makes the window own and delete it.
        m_load->setParent(this);
        m_load->hide();
    }
    for (QPushButton *b : {m_position, m_direction, m_preview, m_correction, m_save}) {
        buttons->addWidget(b);
        buttons->addSpacing(30);
    }
    buttons->addWidget(m_showGps);
    buttons->addSpacing(10);
    auto *fields = new QHBoxLayout;
    fields->addSpacing(40);
    for (auto [label, edit] : {std::pair{"Latitude", m_latitude}, std::pair{"Longitude", m_longitude}, std::pair{"Course", m_course}}) {
        fields->addWidget(new QLabel(tr(label)));
        fields->addWidget(edit);
        fields->addSpacing(40);
    }
    auto *central = new QWidget(this);
    auto *layout = new QVBoxLayout(central);
    layout->setContentsMargins(0, 10, 0, 10);
    layout->setSpacing(10);
    layout->addLayout(buttons);
    layout->addWidget(renderArea());
    layout->addLayout(fields);
    setCentralWidget(central);
    debug(QStringLiteral("Layout has been set"));

    // These controls act on a loaded radargram, so they stay off until loadRadargram and
    // showStartPosition turn them on; Save waits longer, for a Preview or a Correction.
    for (QWidget *w : std::initializer_list<QWidget *>{m_showGps, m_latitude, m_longitude, m_course, m_position, m_direction,
                                                        m_preview, m_correction, m_save})
        w->setEnabled(false);

    connect(m_load, &QPushButton::clicked, this, &CMainWindow::loadButtonClickedSlot);
    connect(m_position, &QPushButton::clicked, this, &CMainWindow::posButtonClickedSlot);
    connect(m_direction, &QPushButton::clicked, this, &CMainWindow::dirButtonClickedSlot);
    connect(m_preview, &QPushButton::clicked, this, &CMainWindow::viewButtonClickedSlot);
    connect(m_correction, &QPushButton::clicked, this, &CMainWindow::trackCorrectionButtonClickedSlot);
    connect(m_save, &QPushButton::clicked, this, &CMainWindow::saveButtonClickedSlot);
    // The slots hang on clicked, which setChecked() does not emit. The calls to setChecked() in
    // loadRadargram and in the Position and Direction slots therefore cause no further slot calls.
    connect(m_showGps, &QCheckBox::clicked, this, &CMainWindow::ckShowGPSClickedSlot);
    // From the keyboard: Return in a field applies the fields as Preview does, Ctrl+S saves.
    for (QLineEdit *edit : {m_latitude, m_longitude, m_course})
        connect(edit, &QLineEdit::returnPressed, this, [this] {
            if (m_preview->isEnabled())
                m_preview->click();
        });
    m_save->setShortcut(QKeySequence::Save);
    // The network check ends by naming the map's mode in the title; once a file is open, the
    // title names the file (with "file=" it is opened before the check ends).
    connect(this, &MapMainWindow::mapModeDecided, this, [this] {
        if (!m_fileTitle.isEmpty())
            setWindowTitle(m_fileTitle);
    });

    // Repeats the drawing of the overlays while the page is not ready; being single-shot, it is
    // started again by each attempt that finds the map still missing.
    lastUpdateTimer = new QTimer(this);
    lastUpdateTimer->setSingleShot(true);
    connect(lastUpdateTimer, &QTimer::timeout, this, &CMainWindow::lastUpdateTimerSlot);

    // Started after the connection to mapModeDecided above, so that the signal is not missed
    // however early it is emitted.
    startMapCore();
    m_direction->setEnabled(showCross);
    connect(app, &CApplication::susiIndicatorSignal, this, &CMainWindow::susiIndicatorSlot);
    // The delay lets the constructor return and the event loop run before a load, which may open
    // message boxes, begins.
    if (env.fileExists)
        QTimer::singleShot(200, this, &CMainWindow::showTraceSlot);
}

// Called here and not left to the base class, because once the base destructor runs the members of
// this class are already gone.
CMainWindow::~CMainWindow()
{
    shutdown();
}

// --- loading ---------------------------------------------------------------------------------

void CMainWindow::loadButtonClickedSlot(bool)
{
    loadRadargram(app->fileToView());
}

void CMainWindow::showTraceSlot()
{
    loadRadargram(app->fileToView());
}

// With a file from the command line `file` is loaded as given; otherwise it is ignored and the
// user is asked, through chooseRadargram when that is set and through the file dialog when not. A
// cancelled choice or a failed load returns before any control or overlay of this window changes.
void CMainWindow::loadRadargram(const QString &file)
{
    QString path = file;
    if (!app->fileExists()) {
        path = chooseRadargram ? chooseRadargram(this)
                               : QFileDialog::getOpenFileName(this, tr("Radarogramm loading"), QString(),
                                                              tr("Radarogramm files (*.gpr2 *.gprx)"));
        if (path.isEmpty())
            return;
    }
    if (!app->loadTrackCoordinates(path))
        return;
    // From here on `path` is the .gpr2 that was really read, for an archive its unpacked copy, and
    // the name of the GPS file is derived from that.
    path = app->loadedFileName();
    m_showGps->setChecked(false);
    const QString gps = CompanionNames::gpsFileName(path);
    const bool haveGps = QFile::exists(gps);
    // Cleared even when there is no GPS file, or the points of the radargram loaded before would
    // stay.
    gpsPoints.clear();
    if (haveGps)
        loadGpsFile(gps);
    m_showGps->setEnabled(haveGps);
    for (QPushButton *b : {m_position, m_direction, m_preview, m_correction})
        b->setEnabled(true);
    m_save->setEnabled(false);
    startLatitude = app->startLatitude();
    startLongitude = app->startLongitude();
    startCourse = app->startAngle();
    // Two reference courses are kept: courseAtLoad is the one turns are measured from,
    // appliedCourse the one the working records are turned to now. Right after a load nothing has
    // been turned, so both equal the file's angle.
    courseAtLoad = startCourse;
    appliedCourse = startCourse;
    // Must come before rebuildTrace: it sets showCross and showVector, which the marker drawing at
    // the end of the redraw reads.
    showStartPosition();
    rebuildTrace();
    // The file the user opened: for an archive, the archive, not its unpacked copy.
    m_fileTitle = app->fromGprx() ? app->gprxPath() : path;
    setWindowTitle(m_fileTitle);
    // Map clicks are ignored by showMessage until this is set.
    loadedPath = path;
    // Ready to be typed into: the start position, then the course.
    m_latitude->setFocus();
}

// Fills the fields from the window's values. Eight decimals of a degree are about a millimetre
// (0.00000001 x 111318 m). A latitude or longitude of exactly 0 counts as no position yet, so no
// cross is drawn then, while the course arrow is shown either way.
void CMainWindow::showStartPosition()
{
    for (QLineEdit *edit : {m_latitude, m_longitude, m_course})
        edit->setEnabled(true);
    m_latitude->setText(QString::number(startLatitude, 'f', 8));
    m_longitude->setText(QString::number(startLongitude, 'f', 8));
    m_course->setText(QString::number(startCourse, 'f', 1));
    showCross = startLatitude != 0 && startLongitude != 0;
    showVector = true;
}

void CMainWindow::loadGpsFile(const QString &path)
{
    gpsPoints = gpstrackreader::read(path, env.log);
}

// --- controls --------------------------------------------------------------------------------

void CMainWindow::posButtonClickedSlot(bool checked)
{
    // A click on the button that is already pressed releases it and presses the other one, so one
    // of the two modes is always chosen after a click.
    m_direction->setChecked(!checked);
}

void CMainWindow::dirButtonClickedSlot(bool checked)
{
    m_position->setChecked(!checked);
}

// Bearing from the first point to the second in degrees, clockwise from north, brought into the
// range -180 to 180. The earth is taken as flat, which is good enough over the short distances of
// a track's start.
double CMainWindow::courseTo(double fromLatitude, double fromLongitude, double latitude, double longitude)
{
    // A degree of longitude shrinks with the cosine of the latitude: at 60 degrees it counts as
    // about 55659 m, half of a degree of latitude.
    const double dx = std::cos(fromLatitude * kPi / 180) * (longitude - fromLongitude) * kMetresPerDegree;
    const double dy = (latitude - fromLatitude) * kMetresPerDegree;
    double c = 0;
    if (dy != 0) {
        // atan covers only the half circle around north, so the signs choose the rest. East 1,
        // north -1 gives -45, plus 180 is 135; east -1, north -1 gives 45, plus 180 is 225 and
        // ends as -135; east -1, north 1 gives -45, plus 360 is 315 and ends as -45 again.
        c = std::atan(dx / dy) * 180 / kPi;
        if (dy < 0)
            c += 180;
        else if (dx < 0)
            c += 360;
    } else {
        // Due east or west, where the division is impossible. West gives 270, returned as -90, and
        // so do two identical points.
        c = dx > 0 ? 90 : 270;
    }
    if (c > 180)
        c -= 360;
    return c;
}

// The page's scripts call this as mainWindow.showMessage(latitude, longitude), so the name and the
// order of the arguments must match the script text in drawTrace. A click moves the start or aims
// the course, whichever button is pressed; the application and its records learn of it only at the
// next Preview.
void CMainWindow::showMessage(double latitude, double longitude)
{
    if (loadedPath.isEmpty())
        return;
    if (m_position->isChecked()) {
        startLatitude = latitude;
        startLongitude = longitude;
        m_latitude->setText(QString::number(startLatitude, 'f', 8));
        m_longitude->setText(QString::number(startLongitude, 'f', 8));
        showCross = true;
        setPosMarker();
        // A direction needs a start point to be measured from, so Direction follows showCross.
        m_direction->setEnabled(showCross);
    }
    if (m_direction->isChecked()) {
        startCourse = courseTo(startLatitude, startLongitude, latitude, longitude);
        m_course->setText(QString::number(startCourse, 'f', 1));
        showVector = true;
        setPosMarker();
        m_direction->setEnabled(showCross);
    }
}

void CMainWindow::viewButtonClickedSlot(bool)
{
    startLatitude = m_latitude->text().toDouble();
    startLongitude = m_longitude->text().toDouble();
    startCourse = m_course->text().toDouble();
    app->setStartPosition(startLatitude, startLongitude);
    // Compared with the course of the working records, so a change of position alone turns
    // nothing. With a file loaded at 30 degrees, entering 75 turns by 45, and entering 90 after
    // that turns by 60, not by 15.
    if (startCourse != appliedCourse) {
        debug(QStringLiteral("Rebuild trace because direction changed"));
        // The turn always starts from the records as loaded. A refused turn keeps the course the
        // records were last turned to, so the saved angle still matches them.
        if (app->rotateTrackCoordinates(startCourse - courseAtLoad)) {
            appliedCourse = startCourse;
        } else {
            startCourse = appliedCourse;
            m_course->setText(QString::number(startCourse, 'f', 1));
        }
    }
    // Stored after the turn, so that a refused one leaves the angle the records really have.
    app->setStartAngle(startCourse);
    // Needed even without a turn, because the points on the map are computed from the start
    // position just handed over.
    rebuildTrace();
    m_save->setEnabled(true);
}

// The plan window is made at the first use and kept, so its signals are connected once; its track
// and controls are reset each time it is shown.
void CMainWindow::trackCorrectionButtonClickedSlot(bool)
{
    if (!m_planWindow) {
        m_planWindow = new CPlanWindow(app, this);
        connect(m_planWindow, &CPlanWindow::rebuildTraceOnMap, this, &CMainWindow::rebuildTrace);
        connect(m_planWindow, &CPlanWindow::resetFileDirection, this, &CMainWindow::resetFileDirectionSlot);
    }
    // Override cursors are stacked, so each one set needs its restore; a return added between the
    // two would leave the wait cursor on.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    m_planWindow->renderArea()->loadInitialTrack();
    m_planWindow->resetControls();
    m_planWindow->showMaximized();
    QApplication::restoreOverrideCursor();
    // Save is enabled as soon as the plan window opens, whether or not anything is changed there.
    m_save->setEnabled(true);
}

void CMainWindow::saveButtonClickedSlot(bool)
{
    // Left alone at the user's word (another program changed the file): the changes stay here,
    // ready to be saved, and nothing is written beside the radargram either.
    const bool saved = app->saveTrackCoordinates(QString());
    if (!saved && app->saveDeclined())
        return;
    // The table is written whatever else the save reported. A save that was not made (another
    // program saving the file, a full disk) can be made again.
    app->exportTrackFile(app->trackTablePath());
    // After a save that was made the button stays off until the next Preview or Correction.
    m_save->setEnabled(!saved);
}

void CMainWindow::ckShowGPSClickedSlot(bool checked)
{
    if (checked) {
        // Showing the GPS track redraws all overlays, and drawTrace would move the view to the
        // radargram's track; this keeps the view where the user has it. It survives a postponed
        // redraw, as only drawTrace clears it.
        keepView = true;
        lastUpdateTimerSlot();
    } else {
        removeGpsTrack();
    }
}

void CMainWindow::resetFileDirectionSlot()
{
    // Later turns are measured from the present course: with startCourse at 75, entering 80 turns
    // by 5 degrees, whatever the angle in the file was.
    courseAtLoad = startCourse;
}

// --- overlays --------------------------------------------------------------------------------

MapTrack CMainWindow::traceTrackOf() const
{
    // Converts the working records, offsets in millimetres east (x) and north (y) of the start,
    // into degrees for the map, thinned so that the script stays short.
    MapTrack track;
    const std::vector<GprTraceHeader> &records = app->traceRecords();
    const double lat0 = app->startLatitude();
    const double lon0 = app->startLongitude();
    qint32 lastX = 0, lastY = 0;
    // The smaller of the two counts, so that a record vector shorter than the trace count is not
    // read past its end.
    const int count = std::min<int>(app->traceCount(), int(records.size()));
    for (int i = 0; i < count; ++i) {
        const GprTraceHeader &r = records[size_t(i)];
        // Measured from the last kept point, not from the neighbour, so slow movement adds up:
        // with x at 0, 300 and 600 the second is dropped and the third kept. The first record is
        // always kept. The subtraction is done in 64 bits because the difference of two 32-bit
        // values may not fit in 32.
        if (i > 0 && std::abs(qint64(r.x) - lastX) <= kThinningMm && std::abs(qint64(r.y) - lastY) <= kThinningMm)
            continue;
        lastX = r.x;
        lastY = r.y;
        MapTracePoint point;
        // A y of 1113180 is 1113.18 m, or 0.01 degree. The latitude comes first because the
        // longitude below is scaled by the cosine of the mean of this latitude and the start's;
        // near 60 degrees the same distance in x gives about 0.02.
        point.latitude = lat0 + r.y / 1000.0 / kMetresPerDegree;
        point.longitude = lon0 + (r.x / 1000.0 / kMetresPerDegree) / std::cos((point.latitude + lat0) / 2 * kPi / 180);
        // The 64-bit time is passed as two halves, the low one first.
        track.insert(app->fileTimeToDateTime(qint32(quint32(r.time & 0xFFFFFFFFu)), qint32(quint32(r.time >> 32))), point);
    }
    return track;
}

// The points are taken from the records now, even if the page is not ready; a postponed redraw
// then draws this list.
void CMainWindow::rebuildTrace()
{
    deleteTrace();
    tracePoints = traceTrackOf();
    lastUpdateTimerSlot();
}

// Draws all overlays, or tries again every 500 ms until the map is loaded. Calls made meanwhile
// restart the one timer, so they end in a single redraw.
void CMainWindow::lastUpdateTimerSlot()
{
    if (!mapLoaded) {
        debug(QStringLiteral("Map has not been loaded yet - postpone show again"));
        lastUpdateTimer->stop();
        lastUpdateTimer->start(500);
        return;
    }
    debug(QStringLiteral("Postponed show"));
    // The track must come first: on a Baidu map drawTrace clears every overlay, which would take a
    // GPS line or marker drawn earlier with it.
    drawTrace();
    removeGpsTrack();
    if (m_showGps->isChecked())
        drawGpsTrack();
    requestBounds();
    setPosMarker();
    emit overlaysShown();
}

// Builds the track's line as script text, marks the points left out of it, and then moves the view
// to the track unless keepView is set.
void CMainWindow::drawTrace()
{
    deleteTrace();
    QStringList lines{QStringLiteral("var traceCoordinates = [")};
    bool first = true, haveBounds = false;
    double prevLat = 0, prevLon = 0;
    double minLat = 0, maxLat = 0, minLon = 0, maxLon = 0;
    for (auto it = tracePoints.begin(); it != tracePoints.end(); ++it) {
        MapTracePoint &p = it.value();
        if (p.isLabel)
            continue;
        // Consecutive points at the same place are sent once; `p` is a reference, so the mark
        // stays in tracePoints. Without `first`, a track beginning at 0, 0 would look like a
        // repeat of the initial previous values.
        if (!first && p.latitude == prevLat && p.longitude == prevLon) {
            p.shown = false;
        } else {
            // BMap.Point takes the longitude first and google.maps.LatLng the latitude, hence the
            // swapped place markers with the same order of arguments.
            lines << (useBaidu ? QStringLiteral("new BMap.Point(%2, %1),") : QStringLiteral("new google.maps.LatLng(%1, %2),"))
                         .arg(number(p.latitude), number(p.longitude));
        }
        first = false;
        prevLat = p.latitude;
        prevLon = p.longitude;
        if (!haveBounds) {
            minLat = maxLat = p.latitude;
            minLon = maxLon = p.longitude;
            haveBounds = true;
        } else {
            minLat = std::min(minLat, p.latitude);
            maxLat = std::max(maxLat, p.latitude);
            minLon = std::min(minLon, p.longitude);
            maxLon = std::max(maxLon, p.longitude);
        }
    }
    // More than the opening line means at least one point; the chop removes the comma after the
    // last one.
    if (lines.size() > 1) {
        lines.last().chop(1);
        lines << QStringLiteral("];");
        if (useBaidu)
            lines << QStringLiteral("var tracePath = new BMap.Polyline(")
                  << QStringLiteral("traceCoordinates, {strokeColor: '#FF0000', strokeOpacity: 1.0, strokeWeight: 3 });")
                  << QStringLiteral(" map.addOverlay(tracePath);");
        else
            lines << QStringLiteral("var tracePath = new google.maps.Polyline({")
                  << QStringLiteral("path: traceCoordinates, geodesic: false, strokeColor: '#FF0000', strokeOpacity: 1.0, strokeWeight: 3, clickable:false });")
                  << QStringLiteral("tracePath.setMap(map);");
        runScript(lines);
        // The listener refers to tracePath, so it is added after the script that creates the line.
        runScript(useBaidu ? QStringList{QStringLiteral("tracePath.addEventListener('click', function(e) {"),
                                         QStringLiteral("mainWindow.showMessage(e.point.lat, e.point.lng);"),
                                         QStringLiteral("});")}
                           : QStringList{QStringLiteral("google.maps.event.addListener(tracePath, 'click', function(e) {"),
                                         QStringLiteral("mainWindow.showMessage(e.latLng.lat(), e.latLng.lng());"),
                                         QStringLiteral("});")});
    }
    if (!keepView && haveBounds) {
        if (!useBaidu) {
            // LatLngBounds takes the south-west corner first, then the north-east one.
            runScript(QStringLiteral("map.fitBounds(new google.maps.LatLngBounds(new google.maps.LatLng(%1, %2, false), "
                                     "new google.maps.LatLng(%3, %4, false)));")
                          .arg(edgeText(minLat), edgeText(minLon), edgeText(maxLat), edgeText(maxLon)));
        } else {
            // The middle of the track, not its south-west corner.
            const QString centre = QStringLiteral("new BMap.Point(%2, %1)").arg(number((minLat + maxLat) / 2), number((minLon + maxLon) / 2));
            // A Baidu map has to be given a centre and a zoom before anything else can move it;
            // later tracks change only the centre and keep the user's zoom.
            if (firstBaiduCentre) {
                runScript(QStringLiteral("map.centerAndZoom(%1, 15);").arg(centre));
                firstBaiduCentre = false;
            } else {
                runScript(QStringLiteral("map.setCenter(%1);").arg(centre));
            }
        }
    }
    // Holds for one drawing only, so the next track loaded or rebuilt is brought into view again.
    keepView = false;
}

void CMainWindow::deleteTrace()
{
    if (useBaidu) {
        runScript(QStringLiteral("map.clearOverlays();"));
        // clearOverlays removes the cross and the arrow as well. Without resetting the flags
        // setPosMarker would move objects no longer on the map instead of creating them; on a
        // Google map only the line goes, and they stay.
        crossCreated = false;
        vectorCreated = false;
    } else {
        // The page has the track's line only once one was drawn (and again after a reload).
        runScript(QStringLiteral("if (window.tracePath) tracePath.setMap(null);"));
        runScript(QStringLiteral("tracePath=null"));
        runScript(QStringLiteral("traceCoordinates=[]"));
    }
}

void CMainWindow::drawGpsTrack()
{
    // Takes away the line of an earlier drawing, which would otherwise lose its only variable and
    // stay on the map.
    removeGpsTrack();
    QStringList lines{QStringLiteral("var traceCoordinatesGPS = [")};
    for (const MapTracePoint &p : std::as_const(gpsPoints)) {
        if (p.isLabel)
            continue;
        lines << (useBaidu ? QStringLiteral("new BMap.Point(%2, %1),") : QStringLiteral("new google.maps.LatLng(%1, %2),"))
                     .arg(number(p.latitude), number(p.longitude));
    }
    // No position was found, only labels or nothing at all, so there is no line to draw.
    if (lines.size() == 1)
        return;
    lines.last().chop(1);
    lines << QStringLiteral("];");
    if (useBaidu)
        lines << QStringLiteral("var tracePathGPS = new BMap.Polyline(")
              << QStringLiteral("traceCoordinatesGPS, {strokeColor: '#FFFF00', strokeOpacity: 1.0, strokeWeight: 3 });")
              << QStringLiteral(" map.addOverlay(tracePathGPS);");
    else
        lines << QStringLiteral("var tracePathGPS = new google.maps.Polyline({")
              << QStringLiteral("path: traceCoordinatesGPS, geodesic: false, strokeColor: '#0000FF', strokeOpacity: 1.0, strokeWeight: 3, clickable:false });")
              << QStringLiteral("tracePathGPS.setMap(map);");
    runScript(lines);
}

void CMainWindow::removeGpsTrack()
{
    if (useBaidu)
        return;
    runScript(QStringLiteral("if (window.tracePathGPS) tracePathGPS.setMap(null);"));
    runScript(QStringLiteral("tracePathGPS=null"));
    runScript(QStringLiteral("traceCoordinatesGPS=[]"));
}

// Places the cross at the start and the arrow along the course. While the map is not loaded it
// tries again after 200 ms, and then uses the values of that moment, not those of the first call.
void CMainWindow::setPosMarker()
{
    if (!mapLoaded) {
        debug(QStringLiteral("Postpone marker show"));
        QTimer::singleShot(200, this, &CMainWindow::setPosMarker);
        return;
    }
    debug(QStringLiteral("Show marker"));
    const QString lat = number(startLatitude), lon = number(startLongitude);
    if (showCross) {
        // The page keeps one posMarker: created the first time and only moved afterwards, since a
        // second one would leave the first cross behind.
        if (crossCreated) {
            debug(QStringLiteral("Update marker cross"));
            runScript(useBaidu ? QStringLiteral("posMarker.setPosition(new BMap.Point(%2, %1));").arg(lat, lon)
                               : QStringLiteral("posMarker.setPosition(new google.maps.LatLng(%1, %2));").arg(lat, lon));
        } else {
            debug(QStringLiteral("Create marker cross"));
            runScript(useBaidu ? QStringList{QStringLiteral("var posMarker=new BMap.Marker(new BMap.Point(%2, %1));").arg(lat, lon),
                                             QStringLiteral("map.addOverlay(posMarker);")}
                               : QStringList{QStringLiteral("var theMark = {path: 'M -20, 0 L 20, 0 M 0, -20 L 0, 20', scale: 1, strokeColor: '#FF00FF', strokeWeight: 2};"),
                                             QStringLiteral("var posMarker = new google.maps.Marker({position: new google.maps.LatLng(%1, %2, false), "
                                                            "icon: theMark, map: map, clickable:false});")
                                                 .arg(lat, lon)});
            crossCreated = true;
        }
    } else {
        debug(QStringLiteral("Don't show marker cross"));
    }
    if (!showVector) {
        debug(QStringLiteral("Don't show marker vector"));
        return;
    }
    // The arrow's length is in degrees, as it is added to the latitude unscaled.
    vectorRadius = horAccuracy * 40;
    debug(QStringLiteral("Radius=%1").arg(vectorRadius));
    const double a = startCourse * kPi / 180;
    // The division by the cosine keeps the arrow's direction true on the map: at latitude 60,
    // course 90 and radius 0.001 the longitude grows by about 0.002 and the latitude hardly
    // changes.
    const double endLongitude = startLongitude + std::sin(a) * vectorRadius / std::cos(startLatitude * kPi / 180);
    const double endLatitude = startLatitude + std::cos(a) * vectorRadius;
    const QString endLat = number(endLatitude), endLon = number(endLongitude);
    QStringList lines;
    if (vectorCreated) {
        debug(QStringLiteral("Update marker vector"));
        // On Baidu the changed points have to be handed back with setPath; Google's getPath
        // returns the live path of the line, so clearing and refilling it is enough.
        if (useBaidu)
            lines << QStringLiteral("var oldTraceCoordinates = line.getPath();")
                  << QStringLiteral("oldTraceCoordinates[0].lat = %1;").arg(lat)
                  << QStringLiteral("oldTraceCoordinates[0].lng = %1;").arg(lon)
                  << QStringLiteral("oldTraceCoordinates[1].lat = %1;").arg(endLat)
                  << QStringLiteral("oldTraceCoordinates[1].lng = %1;").arg(endLon)
                  << QStringLiteral("line.setPath(oldTraceCoordinates);");
        else
            lines << QStringLiteral("var oldTraceCoordinates = line.getPath();") << QStringLiteral("oldTraceCoordinates.clear();")
                  << QStringLiteral("oldTraceCoordinates.push(new google.maps.LatLng(%1, %2));").arg(lat, lon)
                  << QStringLiteral("oldTraceCoordinates.push(new google.maps.LatLng(%1, %2));").arg(endLat, endLon);
    } else {
        debug(QStringLiteral("Create marker vector"));
        if (useBaidu)
            lines << QStringLiteral("var lineCoordinates = [new BMap.Point(%2, %1), new BMap.Point(%4, %3)];").arg(lat, lon, endLat, endLon)
                  << QStringLiteral("var line = new BMap.Polyline(lineCoordinates, {strokeColor: '#FF007F', strokeWeight: 2, strokeOpacity: 1.0});")
                  << QStringLiteral("map.addOverlay(line);");
        else
            lines << QStringLiteral("var lineSymbol = {path: google.maps.SymbolPath.FORWARD_CLOSED_ARROW};")
                  << QStringLiteral("var lineCoordinates = [new google.maps.LatLng(%1, %2), new google.maps.LatLng(%3, %4)];").arg(lat, lon, endLat, endLon)
                  << QStringLiteral("var line = new google.maps.Polyline({path: lineCoordinates, icons: [{icon: lineSymbol,offset: '100%'}], "
                                    "strokeColor: '#FF00FF', strokeWeight: 2, map: map, clickable:false});");
        // Set along with the script that creates the line, so that the next call takes the update
        // branch above.
        vectorCreated = true;
    }
    runScript(lines);
}
