#pragma once

#include "devicetest.h"

#include <QElapsedTimer>
#include <QMainWindow>
#include <QMap>
#include <QPixmap>
#include <QRect>
#include <QStringList>

#include <functional>

class CApplication;
class CoveringMenu;
class LocalLinkServer;
class QPainter;
class QTimer;
class QWheelEvent;
class SusiIndicatorWidget;

// The launcher's one top-level window: a full-screen menu painted by hand for field computers
// worked by touch, function keys and a wheel. Six large buttons in two columns, the column of
// device tiles with the clock under them, tool tips for both. It owns the background device
// test, the local links to the two map programs, the watch on the acquisition program and the
// service-key indicator.
//
// The acquisition program and the device test share the radar's UDP port and the serial ports,
// so they never run together: a start stops the device test first, and the watch restarts it
// a while after the acquisition program's marker lock has gone. Whatever the acquisition program
// saved in "VX.cfg" meanwhile is read back at that moment, before the launcher writes the file
// again.
//
// Everything runs on the GUI thread.
class Window : public QMainWindow
{
    Q_OBJECT

public:
    static constexpr int kButtonCount = 6;
    static constexpr int kTileKinds = 7;
    static constexpr int kTileWidth = 162;
    static constexpr int kTileHeight = 99;
    static constexpr int kUpdateMs = 500;
    static constexpr int kScanWatchMs = 1000;
    static constexpr int kScanStartWaitMs = 1000;
    static constexpr int kScanStartTimeoutMs = 10000;
    static constexpr int kDeviceTestRestartMs = 5000;
    static constexpr int kFirstDeviceTestMs = 500;
    static constexpr int kSelectionMs = 5000;
    static constexpr quint16 kMapFirstPort = 10000;
    static constexpr quint16 kTrackEditorFirstPort = 10001;

    enum class ScanState { Idle, Starting, Running };

    explicit Window(const CDeviceTest::Options &deviceTestOptions = CDeviceTest::Options());
    ~Window() override;

    // --- the buttons and their actions ---
    bool isButtonEnabled(int index);
    // The caption button `index` shows now (translated).
    QString buttonCaption(int index);
    void runButtonAction(int index);
    void startScanModule();
    void startMapViewer();
    void startTrackEditor();
    void openSettings();
    void openFilesList();
    void moveSelection(bool forward);
    // Opens the settings: the profile menus or the old settings dialog, whichever the settings
    // windows provide. Without one, Options does nothing.
    void setSettingsOpener(std::function<void(Window *)> opener) { m_settingsOpener = std::move(opener); }
    // The profiles menu now covers the buttons: until showButtons() the window draws none and
    // passes the mouse, keys and wheel to `menu`.
    void showProfilesMenu(CoveringMenu *menu);
    bool profilesMenuShown() const { return m_profilesMenuShown; }

    // The acquisition program's arguments for a start now.
    QStringList scanArguments();
    // Program folder + "/Modules/" + name.
    static QString modulePath(const QString &name);

    // --- the device tiles ---
    bool tileShown(int kind);
    int tileCount();
    QPixmap tileIcon(int kind);
    void drawTileOverlay(int kind, int x, int y, QPainter &painter);
    QString tileToolTip(int kind);
    QPixmap cachedPixmap(const QString &name);

    // --- what the tests and the settings windows read ---
    ScanState scanState() const;
    int selectedButton() const { return m_selectedButton; }
    QRect buttonRect(int index) const { return m_buttonRects.value(index); }
    QRect tileRect(int kind) const { return m_panelTileRects.value(kind); }
    QRect clockRect() const { return m_clockRect; }
    int captionPointSize() const { return m_captionPointSize; }
    CDeviceTest &deviceTest() { return m_deviceTest; }
    LocalLinkServer *mapLink() const { return m_mapLink; }
    LocalLinkServer *trackEditorLink() const { return m_teLink; }
    SusiIndicatorWidget *indicator() const { return m_indicator; }
    bool buttonImagesFound() const { return m_buttonImagesFound; }

public slots:
    void doButtonAction();
    void updateTime();
    void startDeviceTesting();
    void testScanEnability();
    void setBTPCommandSlot(CDeviceTest::eBTPCommand command);
    void buttDeactive();
    void startScanSlot();
    void showButtons();
    void repaintWindow();
    void mouseWheelSlot(QWheelEvent *event);
    void susiIndicatorSlot(int value);
    // A settings save failed (the first of the run): the set-up choice just made is not kept.
    void tellSettingsNotSaved(const QString &text);

protected:
    bool event(QEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    CApplication *app() const;
    void debug(const QString &text, int module = 0) const;
    void error(const QString &text) const;
    // A status text; the read clears its changed flag unless `keepChanged`.
    QString status(int id, bool keepChanged = false) const;
    // Device flag n (1-based) is "1".
    bool deviceFlag(int n, bool keepChanged = false) const;
    void wheelTurned(int delta);
    void clearSelection();
    void afterScan();
    void bringToFront();
    void startMapProgram(LocalLinkServer *link, const QString &program, const QString &startText, const QString &failText,
                         const QString &shownText);
    void layOut(QPainter &painter, int bw, int bh, int hgap, int vgap);
    void drawButtons(QPainter &painter, int bw, int bh, int hgap, int vgap);
    void drawTilesAndClock(QPainter &painter, int bw, int hgap, int vgap);
    void drawCross(QPainter &painter, int x, int y, const QColor &colour);
    void drawBattery(QPainter &painter, int index, int x, int y);

    // Constructed first: everything after may hand its address on.
    CDeviceTest m_deviceTest;
    QMap<int, QRect> m_buttonRects;
    QMap<int, QPixmap> m_plainButtonIcons;
    QMap<QString, QPixmap> m_pixmapCache;
    QMap<int, QRect> m_panelTileRects;
    QRect m_clockRect;
    int m_pressedButton = -1;
    bool m_needsLayout = true;
    int m_captionPointSize = 0;
    int m_clockBoxHeight = 0;
    QTimer *m_updateTimer = nullptr;
    QTimer *m_scanWatchTimer = nullptr;
    QTimer *m_deviceTestRestartTimer = nullptr;
    QTimer *m_selectionTimer = nullptr;
    QElapsedTimer m_lastPaintTime;
    QElapsedTimer m_scanStartTime;
    bool m_buttonPressed = false;
    bool m_scanRunning = false;
    bool m_scanStartPending = false;
    LocalLinkServer *m_mapLink = nullptr;
    LocalLinkServer *m_teLink = nullptr;
    QPixmap m_background;
    bool m_buttonImagesFound = false;
    int m_buttonImageWidth = 0;
    int m_buttonImageHeight = 0;
    int m_selectedButton = -1;
    bool m_filesListOpen = false;
    bool m_profilesMenuShown = false;
    CoveringMenu *m_profilesMenu = nullptr;
    SusiIndicatorWidget *m_indicator = nullptr;
    std::function<void(Window *)> m_settingsOpener;
};
