#pragma once

#include <QPixmap>
#include <QWidget>

#include <functional>

class QTimer;

// The pop-up that confirms a service key of a field computer: the backlight level as five bars
// after Shift+F3 or Shift+F4, a pin's picture (crossed out when the pin is now off) after
// Shift+F1 or Shift+F2. Semi-transparent, rounded, on top of everything, without focus, in the
// middle of its screen; it hides itself 2000 ms after the last change. Each main window owns
// one, hidden, and feeds it the board's indicator codes.
class SusiIndicatorWidget : public QWidget
{
    Q_OBJECT

public:
    static constexpr int kSize = 200;
    static constexpr int kHideDelayMs = 2000;

    // `backlightLevel` answers the current backlight level (0 to 255) when a backlight change
    // is shown; the pictures come from the launcher's resource file.
    explicit SusiIndicatorWidget(std::function<int()> backlightLevel, QWidget *parent = nullptr);

    // 0: the backlight changed; otherwise bits 0-7 name the pin (1 or 2) and the bits from 8 up
    // hold its new level.
    void showIndicator(int value);
    int value() const { return lastValue; }
    bool isShown() const { return shown; }

    // Filled bars for a backlight level: one per full 20 %.
    static int barCount(int level);

public slots:
    void hideTime();

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *) override {}
    void resizeEvent(QResizeEvent *) override {}

private:
    std::function<int()> backlightLevel;
    QTimer *hideTimer = nullptr;
    QPixmap pin2Picture;
    QPixmap pin1Picture;
    QPixmap backlightPicture;
    int lastValue = 0;
    bool shown = false;
};
