#pragma once

#include <QElapsedTimer>
#include <QWidget>

// The 40 px depth scale beside a strip of the live radargram. Ten seconds after the first
// trace of its display it works out once how deep the radargram reaches and where the first
// strong sample lies, and draws a metre scale starting there. In the combined two-channel view
// it carries the draggable complex-view bound.
class ScaleArea : public QWidget
{
    Q_OBJECT

public:
    static constexpr int kWidth = 40;
    static constexpr qint64 kSettleMs = 10000;
    static constexpr int kStrongSample = 2000;

    explicit ScaleArea(QWidget *parent = nullptr);

    QSize sizeHint() const override { return {kWidth, 100}; }
    QSize minimumSizeHint() const override { return {kWidth, 100}; }

    void addLiveTrace(const QByteArray &datagram, int channel);
    void clearRdDepth();

    double depth() const { return m_depth; }
    bool depthKnown() const { return m_depthKnown; }
    int firstStrongSample() const { return m_firstStrong; }
    int samples() const { return m_samples; }
    int bound() const { return m_bound; }

    // One tick of the scale: its pixel row and label.
    struct Tick {
        int y;
        QString label;
    };
    // The ticks for a depth in metres on a scale `height` pixels high; none when no scale can
    // be drawn (fewer than 2 samples, a 1-pixel scale, no positive depth).
    static QList<Tick> ticks(double depth, int firstStrong, int samples, int height);
    // Depth in metres of a time range in ns at permittivity `epsilon`; -1 when epsilon <= 0.
    static double depthOf(double timeRangeNs, double epsilon);

    // Tests run the clock: the ten seconds start at the first trace.
    void setClockForTest(qint64 (*clock)()) { m_clock = clock; }

signals:
    void markerPosChanged(int bound);

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    int markerY() const;
    qint64 now() const;

    double m_depth = -1.0;
    bool m_depthKnown = false;
    bool m_timingStarted = false;
    qint64 m_startMs = 0;
    int m_samples = 0;
    int m_firstStrong = -1;
    int m_bound = 100;
    bool m_dragging = false;
    qint64 (*m_clock)() = nullptr;
    QElapsedTimer m_elapsed;
};
