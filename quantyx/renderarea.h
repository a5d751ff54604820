#pragma once

#include "levelpalette.h"
#include "plotseries.h"

#include <QImage>
#include <QWidget>

#include <array>

// The picture of Quantyx: the radargram through the level palette in the upper half; below it
// the selected attribute as a curve along the pick line ("График") or as a colour section
// ("2D"); the time, distance and value scales; and the pick line the user clicks in.
class RenderArea : public QWidget
{
    Q_OBJECT
public:
    static constexpr int kMargin = 35;
    static constexpr int kBins = 240;
    using LevelTable = std::array<double, kBins>;

    explicit RenderArea(QWidget *parent = nullptr);

    PickLine pickLine() const { return picks; }
    void clearPickLine() { picks.clear(); }
    const LevelPalette &palette() const { return levels; }
    const QImage &radargramImage() const { return radarImage; }
    const QImage &attributeImage() const { return attrImage; }

    // Bin of a value in the 240-bin histogram of [minimum, maximum]; NaN falls into bin 0.
    static int histogramBin(double value, double minimum, double maximum)
    {
        return scaledBin(value, minimum, 239.0 / (maximum - minimum));
    }
    // The same with the scale 239 / (maximum - minimum) worked out once.
    static int scaledBin(double value, double minimum, double scale)
    {
        // Selects rather than branches, so that loops over samples vectorise.
        const double b = (value - minimum) * scale;
        return int(b >= 0.0 ? (b < 239.0 ? b : 239.0) : 0.0);
    }
    // The attribute-to-hue table: the equalised running sum of the histogram, or the identity
    // when one bin holds more than half of the values. NaN values take no part.
    static LevelTable levelTable(const double *values, qsizetype count, double minimum, double maximum,
                                 LevelTable *before = nullptr);
    // The screen level of a display value.
    static int displayLevel(float value, double positiveFactor, double negativeFactor, int brightness)
    {
        const double base = brightness + 77;
        const double v = value;
        // base - v x negative is base + v x -negative to the last bit. A flat radargram has
        // infinite factors: its zeros stay at the base level. Selects rather than branches, so
        // that loops over samples vectorise; NaN gives level 0.
        const double level = v == 0 ? base : v * (v > 0 ? positiveFactor : -negativeFactor) + base;
        return int(level > 0.0 ? (level < 255.0 ? level : 255.0) : 0.0);
    }

    QPoint mapToData(const QPoint &p, bool bottom = false) const;
    bool isInsideData(const QPoint &p) const;
    QPoint mapFromData(int trace, int sample) const;

    // Recomputes both images from the application's data now (a paint does it when due).
    void rebuild();

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return QSize(100, 100); }

    bool normByTraces = false;
    int brightness = 50;
    int contrast = 50;
    double scaleH = 1.0;
    double scaleV = 1.0;

public slots:
    void rebuildImage();

signals:
    void scaleChanged(int horizontal, int vertical);
    void scrollRenderArea(int dx, int dy);

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    bool event(QEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;

private:
    void drawScales(class QPainter &painter);

    QImage radarImage;
    QImage attrImage;
    bool needRebuild = true;
    LevelPalette levels;
    bool dragging = false;
    int lastX = 0;
    int lastY = 0;
    PickLine picks;
};
