#pragma once

#include "mapmainwindow.h"
#include "maptracepoint.h"

#include <functional>

class CApplication;
class CPlanWindow;
class QCheckBox;
class QLineEdit;
class QPushButton;
class QTimer;

// The track editor's window: buttons above the map (Load, Position, Direction, Preview,
// Correction, Save, "Show GPS track"), the map with the radargram's track, the GPS track, the
// start cross and the course arrow, and the start latitude, longitude and course below it.
// Map clicks set the start position (Position) or the course (Direction); Preview moves and turns
// the track, Correction opens the plan correction, Save writes the radargram and its ".trk".
// From the keyboard, Return in a field applies the fields as Preview does and Ctrl+S saves.
class CMainWindow : public MapMainWindow
{
    Q_OBJECT
public:
    // The core's settings as this program has them.
    static MapCoreEnvironment environmentOf(CApplication *app);

    explicit CMainWindow(CApplication *app, const MapCoreEnvironment &environment);
    explicit CMainWindow(CApplication *app)
        : CMainWindow(app, environmentOf(app))
    {
    }
    ~CMainWindow() override;

    // The radargram to open when the command line named none (default: the open-file dialog).
    std::function<QString(QWidget *parent)> chooseRadargram;

    // --- for tests ---
    QPushButton *loadButton() const { return m_load; }
    QPushButton *positionButton() const { return m_position; }
    QPushButton *directionButton() const { return m_direction; }
    QPushButton *previewButton() const { return m_preview; }
    QPushButton *correctionButton() const { return m_correction; }
    QPushButton *saveButton() const { return m_save; }
    QCheckBox *gpsBox() const { return m_showGps; }
    QLineEdit *latitudeEdit() const { return m_latitude; }
    QLineEdit *longitudeEdit() const { return m_longitude; }
    QLineEdit *courseEdit() const { return m_course; }
    CPlanWindow *planWindow() const { return m_planWindow; }
    const MapTrack &traceTrack() const { return tracePoints; }
    const MapTrack &gpsTrack() const { return gpsPoints; }
    const QString &loadedFile() const { return loadedPath; }
    double course() const { return startCourse; }
    double positionLatitude() const { return startLatitude; }
    double positionLongitude() const { return startLongitude; }

    // The course in degrees, (-180, 180], 0 north and 90 east, from the start to a point.
    static double courseTo(double fromLatitude, double fromLongitude, double latitude, double longitude);
    // The trace track of the records: a point for the first trace and whenever X or Y moved by
    // more than 500 mm from the last point taken.
    MapTrack traceTrackOf() const;

public slots:
    void loadButtonClickedSlot(bool checked = false);
    void showTraceSlot();
    void posButtonClickedSlot(bool checked);
    void dirButtonClickedSlot(bool checked);
    void viewButtonClickedSlot(bool checked = false);
    void trackCorrectionButtonClickedSlot(bool checked = false);
    void saveButtonClickedSlot(bool checked = false);
    void ckShowGPSClickedSlot(bool checked);
    void resetFileDirectionSlot();
    void showMessage(double latitude, double longitude) override;

    // --- the overlays ---
    void rebuildTrace();
    void lastUpdateTimerSlot();
    void deleteTrace();
    void setPosMarker();

signals:
    // After every show of the overlays (the scripts are handed to the page).
    void overlaysShown();

private:
    void loadRadargram(const QString &file);
    void showStartPosition();
    void drawTrace();
    void drawGpsTrack();
    void removeGpsTrack();
    void loadGpsFile(const QString &path);

    CApplication *app = nullptr;
    QPushButton *m_load = nullptr;
    QPushButton *m_position = nullptr;
    QPushButton *m_direction = nullptr;
    QPushButton *m_preview = nullptr;
    QPushButton *m_correction = nullptr;
    QPushButton *m_save = nullptr;
    QCheckBox *m_showGps = nullptr;
    QLineEdit *m_latitude = nullptr;
    QLineEdit *m_longitude = nullptr;
    QLineEdit *m_course = nullptr;
    CPlanWindow *m_planWindow = nullptr;
    QTimer *lastUpdateTimer = nullptr;

    QString loadedPath;
    // What the title names once a file is open.
    QString m_fileTitle;
    double courseAtLoad = 0;
    double appliedCourse = 0;

    MapTrack tracePoints;
    MapTrack gpsPoints;
    bool keepView = false;
    bool firstBaiduCentre = true;
    double startLatitude = 0;
    double startLongitude = 0;
    double startCourse = 0;
    bool showCross = false;
    bool showVector = false;
    bool crossCreated = false;
    bool vectorCreated = false;
    double vectorRadius = -1;
};
