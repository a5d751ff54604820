#pragma once

#include <QPointer>
#include <QRect>
#include <QString>
#include <QWidget>

#include "sidewindowrules.h"
#include "windowpositions.h"

#include <functional>

class BaseWidget;
class CParsWindow;
class CPlanWindow;
class CVisWindow;
class QDialog;
class MainTrans;
class MenuWidget;
class QLabel;
class QTimer;
class QVBoxLayout;
class QWheelEvent;
class RenderArea;
class ScaleArea;
class SusiIndicatorWidget;
class VisArrow;

// The full-screen scan window of the acquisition program: a one-line status text, the base
// widget with the live radargram and its depth scales, and the status and transport bar. It
// receives the traces and messages the application object relays from the polling thread,
// handles every key and screen button of the field computer, switches the two-channel view
// modes, takes screenshots, places labels and ends the program.
class Window : public QWidget
{
    Q_OBJECT

public:
    static constexpr int kArrowWidth = 30;
    static constexpr int kScaleWidth = 40;
    static constexpr int kParsWindowWidth = 430;

    Window();
    ~Window() override;

    // Display number of a datagram of radar channel `channel`: with two channels channel 1 is
    // display 2 and any other display 1; with one channel the number itself.
    static int displayOf(int channelsCount, int channel);

    void placeLabel();
    void addLabelMarks(int type);
    void togglePause();
    bool saveScreenshot(const QString &path);
    void layoutBaseWidget(bool resizeView, bool resizeScales);

    int viewMode() const { return m_viewMode; }
    bool skipSecond() const { return m_skipSecond; }
    QLabel *statusLine() const { return m_statusLine; }
    QLabel *unitLabel() const { return m_unitLabel; }
    MainTrans *statusBar() const { return m_statusBar; }
    RenderArea *renderArea() const { return m_renderArea; }
    ScaleArea *scale(int display) const { return display == 2 ? m_scale2 : m_scale1; }
    BaseWidget *baseWidget() const { return m_baseWidget; }
    VisArrow *arrow(bool right) const { return right ? m_rightArrow : m_leftArrow; }
    CVisWindow *traceWindow() const { return m_visWindow; }
    CParsWindow *parsWindow() const { return m_parsWindow; }
    SusiIndicatorWidget *indicator() const { return m_indicator; }
    // The shown file name while recording; set by the recording when it opens a file.
    void setRecordFileName(const QString &name) { m_recordFileName = name; }

signals:
    void newWidth(int width);
    // Start or stop recording: Return, Enter, F7 and the record area of the bar.
    void recordingToggleRequested();

public slots:
    void newUdpDataSlot(const QByteArray &data, int channel);
    void newTIDataSlot(const QByteArray &data, int channel);
    void setTracesCountSlot(int count);
    void setMessage(const QString &text, Qt::GlobalColor colour, int seconds);
    void showErrorMessage(const QString &text);
    void addPointToThePlanSlot(double x, double y);
    void screenButtonSlot(int button);
    void setViewMode(int mode);
    void newVisDataSlot(const QByteArray &data, int channel);
    void showVisir();
    void hideVisir();
    void showParWin();
    void hideParWin();
    void resetVXImagesSlot();
    void exitFromApp();
    void parChangedSlot(int value = 0);
    void baseWidgetResize();
    void paletteChangedSlot();
    void photoLabelSavedSlot();
    void mouseWheelSlot(QWheelEvent *event);
    void susiIndicatorSlot(int value);
    // Starts or stops the live view's layer tracking after the application's layer flag.
    void setLayersDetectionSlot();
    // Starts the photo camera; run once, 500 ms after the window is built.
    void startPhotoLabels();

protected:
    void resizeEvent(QResizeEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;

private:
    QString screenshotFileName() const;
    void routeWheel(QWheelEvent *event);
    bool layerKeysAllowed() const;
    // Keys of the layer tracking and the camera, looked at before the others; true when used.
    bool trackingOrCameraKey(QKeyEvent *event);

    int m_channels = 1;
    QVBoxLayout *m_layout = nullptr;
    QLabel *m_statusLine = nullptr;
    BaseWidget *m_baseWidget = nullptr;
    RenderArea *m_renderArea = nullptr;
    ScaleArea *m_scale1 = nullptr;
    ScaleArea *m_scale2 = nullptr;
    QLabel *m_unitLabel = nullptr;
    MainTrans *m_statusBar = nullptr;
    VisArrow *m_leftArrow = nullptr;
    VisArrow *m_rightArrow = nullptr;
    SusiIndicatorWidget *m_indicator = nullptr;
    CVisWindow *m_visWindow = nullptr;
    CParsWindow *m_parsWindow = nullptr;
    CPlanWindow *m_planWindow = nullptr;
    int m_viewMode = 0;
    bool m_skipSecond = false;
    bool m_mapByWheel = false;
    QTimer *m_showVisirTimer = nullptr;
    QTimer *m_hideVisirTimer = nullptr;
    QString m_recordFileName;

    // --- side windows, their tiling and places, and the scan menu (windowsidewindows.cpp) ---
public:
    // The trace window opened at start closes by itself after this long (tests shorten it
    // before they build a window).
    static inline int visirTimeoutMs = 20000;

    // The camera panorama window belongs to the camera library; the window reaches it only
    // through these. Unset ones stand for "no panorama recording".
    struct PanoramaHooks
    {
        std::function<bool()> recording;    // the panorama camera or photo labels record
        std::function<bool()> photoLabels;  // photo labels record
        std::function<QRect()> rect;
        std::function<void(const QRect &)> setRect;
        std::function<void(bool)> setVisible;
    };
    // Also hands the library the window's place kept in "WinPos.dat".
    void setPanoramaHooks(const PanoramaHooks &hooks);

    // The map window, made by its owner on `mapWindowRequested`; from then on it is shown,
    // tiled, hidden for the parameter window and placed from "WinPos.dat" like the plan.
    void setMapWindow(QWidget *window);
    QWidget *mapWindow() const { return m_mapWindow; }
    // Makes the modal position-adjustment window the start-point command runs; without one the
    // command only emits `startPointRequested`.
    using StartPointDialogFactory = std::function<QDialog *(QWidget *parent)>;
    void setStartPointDialogFactory(StartPointDialogFactory factory) { m_startPointDialog = std::move(factory); }
    CPlanWindow *planWindow() const { return m_planWindow; }
    MenuWidget *menu() const { return m_menu; }
    const WindowPositions &windowPositions() const { return m_positions; }
    static QString windowPositionsPath();

    void loadWindowPositions();
    void saveWindowPositions();
    void hideSideWindows();
    void restoreSideWindows();

signals:
    void mapWindowRequested();
    // A point for the map window's track (latitude, longitude).
    void appendMapPoint(double latitude, double longitude);
    // A label for the map window's track (colour 0x00BBGGRR, red in the low byte).
    void appendMapLabel(quint32 colour, const QString &text);
    // The map window removes its drawn track and labels, and with `clearPoints` its stored points.
    void resetMapTrace(bool clearPoints);
    void startPointRequested();
    void layersDetectionRequested();

public slots:
    void showMapWindow();
    void showPlanWindow();
    void addPointToTheMapSlot(double latitude, double longitude);
    void checkDist();
    void antInitCheck();
    void setNewABShiftSlot(int ignored, int shift);
    void adjustWindowsSlot();
    void setStartPointSlot();
    void openMenu();
    void hideMenu();
    void closeMenuLater();
    void closeMenuFromMain();

private:
    void initSideWindows();
    void connectPlanPoints();
    void loadShiftBox();
    QRect sideWindowRect(const QWidget *window) const;

    QPointer<QWidget> m_mapWindow;
    StartPointDialogFactory m_startPointDialog;
    QPointer<QDialog> m_startPointWindow;  // while it runs
    MenuWidget *m_menu = nullptr;
    QTimer *m_checkDistTimer = nullptr;
    QTimer *m_antInitTimer = nullptr;
    WindowPositions m_positions;
    SideWindowRules::MapByWheel m_wheelTrack;
    PanoramaHooks m_panorama;
    bool m_planPointsConnected = false;
    bool m_mapHiddenForPars = false;
    bool m_planHiddenForPars = false;
    bool m_panoramaHiddenForPars = false;
};
