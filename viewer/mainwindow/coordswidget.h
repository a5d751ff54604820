#pragma once

#include <QWidget>

// A small white strip with a black frame beside the tool bars: the distance and depth of the
// point under the mouse ("x=%1 h=%2"), or the geographic position of its trace ("%1 %2").
class CoordsWidget : public QWidget
{
    Q_OBJECT

public:
    explicit CoordsWidget(QWidget *parent = nullptr);

    QSize sizeHint() const override { return {100, 100}; }
    QSize minimumSizeHint() const override { return {100, 100}; }

    // Distance in millimetres, depth in metres.
    void setDistanceDepth(int distance, double depth);
    // Degrees.
    void setLatLon(double latitude, double longitude);
    void clearText();

    bool isShown() const { return shown; }
    bool isGeographic() const { return geographic; }
    // What the strip shows; empty while nothing is shown.
    QString text() const;

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *) override {}
    void resizeEvent(QResizeEvent *) override {}

private:
    bool shown = false;
    bool geographic = false;
    int distance = 0;
    double depth = 0.0;
    double latitude = 0.0;
    double longitude = 0.0;
};
