#pragma once

#include <QColor>
#include <QElapsedTimer>
#include <QPixmap>
#include <QWidget>

class QTimer;

// The 91 px status and transport bar at the bottom of the scan window: recording, GPS, the
// distance or odometer with the direction of travel, the radar unit, batteries or mains,
// voice recording, the two-channel view mode and three screen buttons, drawn over a background
// picture into a cached pixmap. Values come from the status table, polled every 200 ms; the
// cache is redrawn only when a watched id, a message, the minute or the blink changed.
class MainTrans : public QWidget
{
    Q_OBJECT

public:
    static constexpr int kHeight = 91;
    static constexpr int kButtonWidth = 101;
    static constexpr int kButtonsLeft = 673;
    static constexpr int kNarrowOffset = 104;

    explicit MainTrans(QWidget *parent);

    QSize minimumSizeHint() const override { return {kHeight, kHeight}; }
    QSize sizeHint() const override { return {1024, kHeight}; }

    void showMessage(const QString &text, const QColor &colour, int seconds, int pixelSize);
    void flashButtonForKey(int key);

    QString messageText() const { return m_message; }
    QColor messageColour() const { return m_messageColour; }
    int buttonOffset() const { return m_offset; }
    int activeButton() const { return m_activeButton; }
    bool blinkShown() const { return m_blink; }
    // The bar as it is drawn now (the cache brought up to date).
    QPixmap grabBar();

signals:
    void screenButton(int button);
    void setViewMode(int mode);
    // Start or stop recording: the left 100 px of the bar.
    void recordingToggleRequested();

public slots:
    void showErrorMessage(const QString &text);
    void stateCheckTimerTimeout();
    void clearActiveButton();
    void ntTimerTimeout();

protected:
    bool event(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    void redraw();
    void drawStatus(QPainter &p);
    void drawLevel(QPainter &p, int level, int x, int y);

    QPixmap m_cache;
    QPixmap m_background;
    QPixmap m_levels[6];
    QPixmap m_viewModeOn[4];
    QPixmap m_viewModeOff[4];
    QPixmap m_sat[3];
    QPixmap m_soundRec, m_noBtp, m_noDp, m_recStarted, m_buttonOn, m_buttonOff, m_mainPlug, m_ant2Chan;
    bool m_repaint = true;
    bool m_painting = false;
    QString m_message;
    QColor m_messageColour;
    int m_messagePixelSize = 35;
    int m_messageSeconds = 0;
    bool m_messageTimed = false;
    QElapsedTimer m_messageStart;
    QString m_previousMessage;
    QColor m_previousColour;
    int m_minute = -1;
    bool m_twoChannels = false;
    int m_offset = 0;
    int m_activeButton = -1;
    bool m_blink = false;
    bool m_blinkFired = false;
    QTimer *m_stateTimer = nullptr;
    QTimer *m_blinkTimer = nullptr;
};
