#pragma once

#include <QPoint>
#include <QWidget>

#include <vector>

class CGainProfile;
class DisplayHost;
class QTimer;

// The gain editor's drawing: gain 0..140 dB across, depth (or time) downwards, the profile as a
// red line with handles, and the current trace multiplied by the gain. Edits the profile of one
// channel (owned by the program) with the mouse, the wheel and, on field computers, hardware keys.
class GainRenderArea : public QWidget
{
    Q_OBJECT
    friend class CGainWidget;

public:
    explicit GainRenderArea(DisplayHost *host, QWidget *parent = nullptr);

    QSize sizeHint() const override { return {500, 100}; }
    QSize minimumSizeHint() const override { return {100, 100}; }

    void setChannel(int index);
    // Copies the trace; the buffers follow the trace's length.
    void setTraceData(const float *values, int count, int channel);
    // A trace datagram of the unit while it records; ignored unless it is for `display`, the
    // channel this view shows. The factors follow both the profile and the sample count.
    void setLiveTrace(const QByteArray &datagram, int display);
    void keyEdit(bool pressed, bool reset);

    CGainProfile *gainProfile() const { return profile; }
    int channel() const { return channelNumber; }
    bool isKeyActive() const { return keyActive; }
    bool isKeyArmed() const { return keyArmed; }
    bool isDragging() const { return dragging; }
    int selectedPoint() const { return selected; }
    int hoveredPoint() const { return hovered; }
    const std::vector<float> &shownTrace() const { return shown; }
    double peakMagnitude() const { return peak; }
    double depthRange() const { return depth; }

    // Plot geometry of the current size.
    QPoint pointToPixel(const QPointF &point) const;
    QPointF pixelToPoint(const QPoint &pixel) const;
    QPoint handlePixel() const;

    // Set by a live-trace feeder; the update timer repaints.
    bool repaintPending = false;

signals:
    void distModeChanged(bool distMode);
    void profileChanged();

public slots:
    void setDistMode(bool on);
    void drawUserGainLine(QPainter &painter);
    void updateTimerTimeout();

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    void resizeEvent(QResizeEvent *) override {}

private:
    int plotW() const { return width() - 60; }
    int plotH() const { return height() - 35; }
    int pointNear(const QPoint &pos) const;
    bool nearHandle(const QPoint &pos) const;
    void recompute();
    void showPointTip(int index);
    void showHandleTip();
    void drawDepthTicks(QPainter &p);

    DisplayHost *host;
    CGainProfile *profile = nullptr;
    int channelNumber = 1;
    int seenChangeCount = 0;
    std::vector<float> raw;
    std::vector<double> factors;
    std::vector<float> shown;
    double peak = 0.0;
    int count = 0;
    bool hasTrace = false;
    double depth = 0.0;
    bool distMode = false;
    bool dragging = false;
    QPoint lastPos;
    int selected = -1;
    int hovered = -1;
    bool keyActive = false;
    bool keyArmed = false;
    QTimer *updateTimer;
};
