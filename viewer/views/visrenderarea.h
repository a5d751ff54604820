#pragma once

#include <QWidget>

#include <vector>

class DisplayHost;
class QTimer;

// One channel's trace as an amplitude curve running down the widget, with the time scale in ns
// (or depth in m) at its right edge. The owner hands the samples over; a live feeder only marks
// `newData` and the 200 ms timer repaints.
class VisRenderArea : public QWidget
{
    Q_OBJECT

public:
    VisRenderArea(DisplayHost *host, int channelNumber, QWidget *parent = nullptr);

    QSize minimumSizeHint() const override { return {100, 100}; }

    // Copies the trace; the buffer follows the trace's length.
    void setTraceData(const float *values, int count);
    // A trace datagram of the unit while it records: only marks `newData`, the timer repaints.
    void setLiveTrace(const QByteArray &datagram);
    void setSelectedSample(int sample);

    float peak = 0.f;
    int channelNumber;
    bool distMode = false;
    bool hasData = false;
    bool newData = false;
    int plotHeight = -1;
    int plotTop = -1;
    int selectedSample = -1;
    bool showCaption = true;
    bool showFrame = true;
    double depth = 0.0;

    const std::vector<float> &samples() const { return trace; }

signals:
    void distModeChanged(bool distMode);

public slots:
    void setDistMode(bool on);
    void updateTimerTimeout();

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    DisplayHost *host;
    std::vector<float> trace;
    QTimer *updateTimer;
};
