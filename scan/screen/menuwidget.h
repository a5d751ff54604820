#pragma once

#include <QMap>
#include <QRect>
#include <QWidget>

#include <functional>

class QTimer;
class QWheelEvent;

// The scan window's pop-up menu: six large picture buttons for a touch screen and the field
// computer's keys. A button acts on release; F1 to F6 press a button directly, PageUp,
// PageDown and the wheel step through the enabled ones, and Exit asks once more before it
// ends the scan mode.
class MenuWidget : public QWidget
{
    Q_OBJECT

public:
    static constexpr int kButtons = 6;
    static constexpr int kWidth = 860;
    static constexpr int kHeight = 480;
    static constexpr int kExitButton = 5;
    static constexpr int kWheelStep = 45;
    static constexpr int kSelectionMs = 5000;

    explicit MenuWidget(QWidget *parent);

    bool isButtonEnabled(int index) const;
    // The button under a point of the widget, -1 none.
    int buttonAt(const QPoint &pos) const;
    QRect buttonRect(int index) const { return m_buttonRects.value(index); }
    int pressedButton() const { return m_pressedButton; }
    int selectedButton() const { return m_selectedButton; }
    int exitPresses() const { return m_exitPresses; }
    int fontSize() const { return m_fontSize; }
    bool actionPending() const { return m_actionPending; }
    // The translated title and tool tip of a row, the key that presses it, its picture.
    static QString title(int index);
    static QString toolTip(int index);
    static QString keyName(int index);
    static QString pictureName(int index, bool on);

    // The wheel as the scan window routes it.
    void handleWheel(QWheelEvent *event) { wheelEvent(event); }

signals:
    void showMapWindow();
    void showPlanWindow();
    void exitFromApp();
    void adjustWindows();
    void setStartPoint();
    void setLayersDetection();
    void hideSignal();

public slots:
    void doButtonAction();
    void closeMenu();
    void sendStartPointSignal();
    void showLayersSetupDialog();
    void buttDeactive();

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    bool event(QEvent *event) override;

private:
    // The row actions; true: the menu closes.
    bool mapAction();
    bool asphaltAction();
    bool planAction();
    bool alignAction();
    bool startPointAction();
    bool exitAction();
    bool runAction(int index);
    void runPressedAction();
    void layoutButtons();
    void step(bool next);
    void passToParent(QKeyEvent *event);
    void runHidden(const std::function<void()> &work);

    QMap<int, QRect> m_buttonRects;
    int m_pressedButton = -1;
    bool m_actionPending = false;
    int m_selectedButton = -1;
    int m_fontSize = 10;
    bool m_relayout = true;
    int m_exitPresses = 0;
    bool m_working = false;  // a modal window runs from runHidden
    QTimer *m_selectTimer = nullptr;
};
