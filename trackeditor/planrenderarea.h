#pragma once

#include <QImage>
#include <QList>
#include <QMultiMap>
#include <QPoint>
#include <QPointF>
#include <QWidget>

class CApplication;

// The plan of the track editor's plan correction: the track of the loaded radargram drawn from
// above, on which the operator picks where each straight survey line starts and ends. From the
// picks it builds a corrected track in which every picked line runs straight along the survey
// direction, forward and back in turn, joined by straight links or by lines the operator
// shifts by hand; applying it writes the corrected X and Y into the application's records and
// the picks into the marker file.
//
// Plan coordinates are the integer X and Y of the trace records, Y growing upwards on screen.
// An azimuth is measured clockwise from +Y in radians. The angle constants (1.57, 3.1415,
// 6.2831853) are those the stored corrections were made with.
class PlanRenderArea : public QWidget
{
    Q_OBJECT
public:
    explicit PlanRenderArea(CApplication *app, QWidget *parent = nullptr);

    QSize sizeHint() const override { return QSize(500, 100); }
    QSize minimumSizeHint() const override { return QSize(100, 100); }

    void loadInitialTrack();
    void setSelectMode(bool on);
    void loadMarkers();
    void pickAtCursor();
    void undoLastPick();
    void moveCursor(int presses);
    void scaleCursorStep(bool up);
    void scaleShiftStep(bool up);
    bool buildCorrectedTrack();
    void setShiftMode(bool on);
    void shiftCurrentLine(int dx, int dy);
    void selectNextLine();
    void selectPreviousLine();
    void resetShiftLines();
    void setTrackVisibility(bool initial, bool corrected);
    void applyCorrectedTrack();
    bool writeMarkerFile();

    // --- state, read by the dialog and by tests ---
    bool selectMode() const { return m_selectMode; }
    bool shiftMode() const { return m_shiftMode; }
    double initialAngle() const { return m_initialAngle; }
    void setInitialAngleValue(double radians) { m_initialAngle = radians; }
    bool straightLinks() const { return m_straightLinks; }
    void setStraightLinks(bool on) { m_straightLinks = on; }
    int cursorIndex() const { return m_cursorIndex; }
    int cursorStep() const { return m_cursorStep; }
    int shiftStep() const { return m_shiftStep; }
    int currentLine() const { return m_currentLine; }
    const QList<QPoint> &initialPoints() const { return m_initialPoints; }
    const QList<QPoint> &trackScreenPoints() const { return m_trackScreenPoints; }
    const QList<QPoint> &pickedPoints() const { return m_pickedPoints; }
    const QList<QPoint> &correctedPoints() const { return m_correctedPoints; }
    const QList<int> &markerKinds() const { return m_markerKinds; }
    const QList<QPoint> &shiftLineStarts() const { return m_shiftLineStarts; }
    const QList<QPoint> &shiftLineEnds() const { return m_shiftLineEnds; }
    const QMultiMap<int, QPoint> &lineLabelPoints() const { return m_lineLabelPoints; }
    int pickCount() const { return int(m_pickedPoints.size()); }

    // The screen position of a plan point and the plan point of a screen position.
    QPoint toScreen(const QPoint &plan) const;
    QPoint toPlan(const QPoint &screen) const;

    // The azimuth of a step (clockwise from +Y); 0 for a step of no length.
    static double azimuth(double dx, double dy);

signals:
    void setInitialAngle(double degrees);
    void pointsStateChanged();

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void fit();
    void setCentre();
    void addPick(const QPoint &screen, int index);
    void redraw();
    void drawCache();

    CApplication *m_app;
    QList<QPoint> m_initialPoints;
    QList<QPoint> m_trackScreenPoints;
    QList<QPoint> m_pickedPoints;
    QList<QPoint> m_correctedPoints;
    QList<double> m_stepLengths;
    QList<double> m_stepAzimuths;
    QList<int> m_markerKinds;
    QList<int> m_labelFlags;
    int m_minX = 0, m_maxX = 0, m_minY = 0, m_maxY = 0, m_cX = 0, m_cY = 0;
    double m_scale = 1.0;
    int m_halfWidth = 0;
    int m_halfHeight = 0;
    double m_initialAngle = 0.0;
    bool m_selectMode = false;
    bool m_shiftMode = false;
    bool m_straightLinks = true;
    bool m_showInitial = true;
    bool m_showCorrected = true;
    int m_cursorIndex = 0;
    int m_cursorStep = 10;
    bool m_cursorForward = true;
    QList<QPoint> m_shiftLineStarts;
    QList<QPoint> m_shiftLineEnds;
    QMultiMap<int, QPoint> m_lineLabelPoints;
    int m_currentLine = 0;
    int m_shiftStep = 100;
    QImage m_cache;
    bool m_needsRedraw = true;
};
