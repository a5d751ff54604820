#pragma once

#include "mapdialogbase.h"

#include <functional>

class QLineEdit;
class QPushButton;
class QVBoxLayout;

// What the position-adjustment window reads and writes in its program: the status table, the
// survey's start point and the navigation unit's send flags.
struct PositionAdjustmentHost
{
    struct StartPoint
    {
        double latitude = 0;
        double longitude = 0;
        double course = 0; // degrees, 0 north, clockwise
        bool known = false;
    };
    std::function<QString(int)> status;
    std::function<void(int, const QString &)> setStatus;
    std::function<StartPoint()> startPoint;
    std::function<void(const StartPoint &)> setStartPoint;
    // Makes the navigation unit link send A and then W.
    std::function<void()> requestSend;
};

// The modal map window on which the operator sets the survey's start point (position and course)
// or corrects the position the navigation unit reports: by clicks on the map or typed values.
class CMapWindowNT : public MapDialogBase
{
    Q_OBJECT
public:
    CMapWindowNT(const MapWindowSettings &settings, const PositionAdjustmentHost &host, QWidget *parent = nullptr);
    ~CMapWindowNT() override;

    // Bearing of (latitude, longitude) seen from (fromLatitude, fromLongitude), degrees in
    // [0, 360); a point on the position gives 270.
    static double courseTo(double fromLatitude, double fromLongitude, double latitude, double longitude);
    // The navigation unit's command that places it at (latitude, longitude) with the course
    // (degrees), relative to the start point.
    static QString adjustmentCommand(double latitude, double longitude, double course, double startLatitude,
                                     double startLongitude);

    QPushButton *positionButton() const { return posButton; }
    QPushButton *directionButton() const { return dirButton; }
    QPushButton *setButton() const { return setNTButton; }
    QLineEdit *latitudeEdit() const { return latEdit; }
    QLineEdit *longitudeEdit() const { return lonEdit; }
    QLineEdit *courseEdit() const { return courseLineEdit; }

public slots:
    // A click on the map.
    void showMessage(double latitude, double longitude);
    void setMapView();
    void setSatView();

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    QStringList pageLines() const override;
    void pageUp() override;
    void tilesLoaded() override;

private:
    void posButtonClickedSlot(bool checked);
    void dirButtonClickedSlot(bool checked);
    void setNTButtonClickedSlot();
    void drawMarkerAndArrow();
    void showPosition();

    PositionAdjustmentHost host;
    QVBoxLayout *mainLayout = nullptr;
    QPushButton *posButton = nullptr;
    QPushButton *dirButton = nullptr;
    QPushButton *setNTButton = nullptr;
    QLineEdit *latEdit = nullptr;
    QLineEdit *lonEdit = nullptr;
    QLineEdit *courseLineEdit = nullptr;

    double posLatitude = 0;
    double posLongitude = 0;
    double course = 0;
    double arrowLength = -1;
    bool markerCreated = false;
    bool arrowCreated = false;
    bool showMarker = false;
    bool showArrow = false;
    bool drawAfterBounds = false;
};
