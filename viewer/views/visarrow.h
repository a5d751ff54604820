#pragma once

#include <QWidget>

// The grey show/hide strip with a triangle, at the edge of the embedded display windows.
// Presses pass through to the parent, which decides what a press on the strip does.
class VisArrow : public QWidget
{
    Q_OBJECT

public:
    VisArrow(bool direction, QWidget *parent = nullptr, bool mirrored = false);

    QSize sizeHint() const override { return {30, 100}; }
    QSize minimumSizeHint() const override { return {30, 100}; }

    void setActive(bool on);
    bool isActive() const { return active; }
    // True when the triangle points right.
    bool pointsRight() const { return direction != mirrored; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;

private:
    bool direction;
    bool mirrored;
    bool active = true;
};
