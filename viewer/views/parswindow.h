#pragma once

#include <QStringList>
#include <QWidget>

class CGainWidget;
class CPalIndicator;
class DisplayHost;
class QGridLayout;
class QKeyEvent;
class QWheelEvent;
class QHBoxLayout;
class QPushButton;
class QSlider;
class QToolButton;
class QVBoxLayout;
class VisArrow;
class WindowKeys;

// The display parameters panel of the shown channel: gain profile editor, brightness and
// contrast sliders with their default buttons, and the palette button with its indicator.
// Every change is stored in the channel's settings and announced. On field computers the owner
// can switch on stepping through the controls with the wheel.
class CParsWindow : public QWidget
{
    Q_OBJECT

public:
    CParsWindow(DisplayHost *host, QWidget *parent = nullptr, bool ownWindow = false,
                Qt::WindowFlags flags = Qt::WindowFlags());

    void updateFromSettings();
    void setTraceData(const float *values, int count, int channel);
    void setTraceData(const QByteArray &datagram, int display);
    // The owner offers every key here first while the window shows; true when it was used.
    bool handleKey(QKeyEvent *event);
    // Acts on the current row of the control table and ends navigation.
    void activateControl();
    // The wheel as its owner routes it (a program may keep wheel events from reaching widgets).
    void handleWheel(QWheelEvent *event) { wheelEvent(event); }
    void setKeyNavigationEnabled(bool on);

    QSlider *brightnessSlider;
    QSlider *contrastSlider;
    CGainWidget *gainWidget() const { return gainPanel; }
    CPalIndicator *indicator() const { return palIndicator; }
    VisArrow *directionArrow() const { return arrow; }
    int channel() const { return shownChannel; }
    int currentRow() const { return navRow; }
    void setCurrentRow(int row) { navRow = row; }
    bool isNavigating() const { return navigating; }
    bool isEditing() const { return editing; }

signals:
    void kuChangedSignal(int);
    void brightnessChangedSignal(int);
    void contrastChangedSignal(int);
    void hideWindow();
    void paletteChanged();

public slots:
    void brightnessChangedSlot(int value);
    void contrastChangedSlot(int value);
    void brightnessSliderPressedSlot();
    void contrastSliderPressedSlot();
    void brightnessSliderReleasedSlot();
    void contrastSliderReleasedSlot();
    void setDefaultBrightness();
    void setDefaultContrast();
    void paletteButtonClickedSlot(bool checked = false);
    void paletteChangedSlot();
    void profileChangedSlot();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    int currentChannel() const;
    // Value change of one slider: kind 0 brightness, 1 contrast.
    void sliderChanged(int which, int value);
    void sliderReleased(int which);
    void store(int which, int value);
    void navigationWheel(int delta);
    void navigationPress();
    bool rowEnabled(int row) const;
    void refreshHighlight();
    void highlight(int row, bool current);

    DisplayHost *host;
    QGridLayout *gridLayout;
    QVBoxLayout *vLayout;
    QHBoxLayout *paletteRow;
    VisArrow *arrow = nullptr;
    CGainWidget *gainPanel;
    QToolButton *tbBright;
    QToolButton *tbContrast;
    QPushButton *btPalette;
    CPalIndicator *palIndicator;
    int shownChannel = 0;
    bool updateGuard = false;
    int navRow = 0;
    bool navigating = false;
    bool editing = false;
    int editedRow = 0;
    QStringList savedStyleSheets;
    bool keyNavigation = false;
    // Hands the owner's keys to the panel (and so to the owner) from whichever button has the focus.
    WindowKeys *ownerKeys = nullptr;
};
