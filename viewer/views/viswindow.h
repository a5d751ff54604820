#pragma once

#include <QWidget>

#include <array>

class DisplayHost;
class QHBoxLayout;
class QLabel;
class QSpinBox;
class QVBoxLayout;
class QWheelEvent;
class VisArrow;
class VisRenderArea;

// The single-trace view: one curve per channel side by side, an optional "Shift" spin box and,
// when embedded, a closing strip at the right edge.
class CVisWindow : public QWidget
{
    Q_OBJECT

public:
    CVisWindow(DisplayHost *host, QWidget *parent = nullptr, bool shiftControls = false, bool windowMode = false,
               int channel = -1);

    // Channel numbers run from 1 to the channel count; others are ignored.
    void setTraceData(const float *values, int count, int channel);
    // A live trace datagram for display `display`; ignored when fewer channels exist.
    void setTraceData(const QByteArray &datagram, int display);
    // The maximum first, so that a value above the old maximum survives.
    void setShiftValue(int value, int maximum);
    // The wheel as its owner routes it (a program may keep wheel events from reaching widgets).
    void handleWheel(QWheelEvent *event) { wheelEvent(event); }
    void setChannelVisible(int channel, bool visible);
    void adjustHeights(int top1, int height1, int top2, int height2);

    VisRenderArea *traceArea(int channel) const;
    QSpinBox *shiftSpinBox() const { return shiftEdit; }
    VisArrow *closeArrow() const { return arrow; }

    bool wheelShifts = false;

signals:
    void setNewShift(int chanNum, int shiftVal);
    void hideVisir();

public slots:
    void shiftValueChanged(int value);

protected:
    void closeEvent(QCloseEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    void updateShiftVisibility();

    DisplayHost *host;
    std::array<VisRenderArea *, 2> traceAreas{};
    int areaCount = 0;
    QSpinBox *shiftEdit;
    QLabel *shiftLabel;
    QLabel *spacerLabel;
    VisArrow *arrow = nullptr;
    bool shiftControls;
    std::array<int, 4> lastLayout{-1, -1, -1, -1};
};
