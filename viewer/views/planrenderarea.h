#pragma once

#include <QColor>
#include <QImage>
#include <QList>
#include <QPoint>
#include <QStringList>
#include <QPointF>
#include <QWidget>

class ProgramServices;
class QPainter;
class QPushButton;
class QTimer;

// One trace position of the track; `id` is the trace's time stamp (FILETIME), which is what a
// selection on the radargram names.
struct PlanPoint
{
    double x = 0.0;
    double y = 0.0;
    quint64 id = 0;
};

struct PlanLabel
{
    double x = 0.0;
    double y = 0.0;
    QColor colour;
    QString text;
    int id = 0;
};

struct PlanArea
{
    double x = 0.0;
    double y = 0.0;
    QColor colour;
    QString text;
};

// The survey track seen from above, in millimetres of the trace headers' local X and Y (x to
// the right, y upward), drawn on a grid whose 50-pixel squares are `scale` metres.
//
// Drawing goes to an off-screen image that survives between paints. Only a complete repaint
// (repaint level 1) redraws grid, track, labels and areas; points and labels appended since the
// last paint (levels 4 and 2) are drawn on top of the existing image, and the current-trace
// marker is drawn over a copy, so moving it costs one image copy. Appends only mark the widget
// dirty: a 500 ms timer turns them into at most two paints a second, which is what keeps a live
// track cheap in the acquisition program.
//
// The scale is shared with other windows through id 0 of the program's view-parameter table.
class PlanRenderArea : public QWidget
{
    Q_OBJECT

public:
    enum RepaintLevel { Complete = 1, NewLabels = 2, NewPoints = 4 };
    static constexpr int kScaleId = 0;
    static constexpr int kGridStep = 50;

    explicit PlanRenderArea(ProgramServices &services, QWidget *parent = nullptr);

    QSize sizeHint() const override { return QSize(500, 100); }
    QSize minimumSizeHint() const override { return QSize(100, 100); }

    void addPoint(double x, double y, quint64 id);
    // A live track point of the acquisition program. The first point after the view is ready
    // becomes the origin and is not listed; a repeat of the last point is skipped. Left alone
    // the view zooms and centres to fit the track; once the user zoomed or dragged it only
    // slides by 100 px to keep the newest point off its edges.
    void appendLivePoint(double x, double y, quint64 id);
    // Slides the view 100 px inwards when the pixel lies within 50 px of an edge; moves the
    // pixel with it. False when it stayed.
    bool shiftToKeep(int &px, int &py);
    void fitTrack();
    bool isReady() const { return ready; }
    bool userZoomed() const { return zoomedByUser; }
    bool userDragged() const { return panned; }
    bool refitAllowed() const { return refitAllowedFlag; }
    void addLabel(double x, double y, const QColor &colour, const QString &text, int id);
    void addLabelAtLastPoint(const QColor &colour, const QString &text, int id);
    void addArea(double x, double y, const QString &text, const QColor &colour);
    void changeLabel(int id, const QColor &colour, const QString &text);
    void deleteLabel(int id);
    void clearAreas();
    void clearAll();
    void resetView();
    void requestRescale() { rescaleRequested = true; }
    void requestFullRepaint();
    // Points appended live since the last paint are drawn on top of the image at the next
    // paint (or the next repaint timer tick), without a complete repaint.
    void requestPointsRepaint();
    void setSelection(int startLow, int startHigh, int endLow, int endHigh);
    void clearSelection();
    void setMarker(double x, double y);
    // factor 0 takes the scale from the view-parameter table; any other factor multiplies the
    // scale and stores it there.
    void changeScale(float factor);

    float scale() const { return m_scale; }
    double centreX() const { return m_centreX; }
    double centreY() const { return m_centreY; }
    const QList<PlanPoint> &points() const { return m_points; }
    const QList<PlanLabel> &labels() const { return m_labels; }
    const QList<PlanArea> &areas() const { return m_areas; }
    bool isDirty() const { return dirty; }
    // The selected part of the track (time stamps of its first and last trace), when there is one.
    bool hasSelection() const { return selectionValid; }
    quint64 selectionFirst() const { return selectionStart; }
    quint64 selectionLast() const { return selectionEnd; }
    bool hasMarker() const { return markerValid; }
    QPointF marker() const { return QPointF(markerX, markerY); }
    // The pixel at which a plan position is drawn with the current view.
    QPoint project(double x, double y) const;

public slots:
    void forceUpdateSlot(bool now);
    void scaleChangedSlot();
    void repaintTimerTimeout();
    void zoomInSlot();
    void zoomOutSlot();

protected:
    bool event(QEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void debugLog(const QString &text, int module = 0);
    // The table's text as a scale; a text that is no positive number gives 1, so that the
    // projection never divides by zero.
    float scaleFromTable(bool clearChanged);
    void rescale();
    void drawGrid(QPainter &painter);
    void drawTrack(QPainter &painter, int first);
    void drawLabels(QPainter &painter, int first);
    void drawAreas(QPainter &painter);

    ProgramServices &services;
    QList<PlanPoint> m_points;
    QList<PlanLabel> m_labels;
    QList<PlanArea> m_areas;

    float m_scale = 1.0f;
    double m_centreX = 0.0;
    double m_centreY = 0.0;
    int originX = 0;
    int originY = 0;
    QImage image;
    bool imageValid = false;
    bool panned = false;
    bool ready = false;
    bool firstLivePoint = false;
    bool zoomedByUser = false;
    bool refitAllowedFlag = false;
    bool dragging = false;
    QPoint dragPos;
    double lastX = 0.0;
    double lastY = 0.0;
    double maxX = -100000000.0;
    double minX = 100000000.0;
    double maxY = -100000000.0;
    double minY = 100000000.0;
    bool rescaleRequested = false;
    int repaintLevel = Complete;
    bool dirty = false;
    int paintedPoints = 0;
    int paintedLabels = 0;
    quint64 selectionStart = 0;
    quint64 selectionEnd = 0;
    bool selectionValid = false;
    double markerX = 0.0;
    double markerY = 0.0;
    bool markerValid = false;
    QList<QPoint> labelTipPositions;
    QStringList labelTipTexts;
    QList<QPoint> areaTipPositions;
    QStringList areaTipTexts;

    QPushButton *zoomInButton = nullptr;
    QPushButton *zoomOutButton = nullptr;
    QTimer *repaintTimer = nullptr;
};
