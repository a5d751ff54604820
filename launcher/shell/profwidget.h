#pragma once

#include "coveringmenu.h"

#include <QMap>
#include <QRect>
#include <QWidget>

#include <functional>

class CDeviceTest;
class ProfileMenuHost;
class ProfSetupWidget;
class QKeyEvent;
class QTimer;
class QWheelEvent;
class Window;

// What the two self-drawn, full-screen menus over the main window share: buttons in two columns,
// drawn with the "on"/"off" images and a caption fitted to the button size, chosen by touch or
// mouse, the function keys (the action follows 200 ms later, the button drawn pressed
// meanwhile), Return on the selection that the wheel and Page Up / Page Down move, and Escape.
// Only the buttons are painted; the rest of the window is transparent. On a screen that does
// not compose windows the menu is an opaque window that draws what lies beneath it itself.
class ProfileMenuBase : public QWidget
{
    Q_OBJECT
public:
    ProfileMenuBase(ProfileMenuHost &host, CDeviceTest *deviceTest, QWidget *parent, QRect geometry, int buttons, int rows,
                    int heightParts);

    int buttonCount() const { return m_buttons; }
    // Where button `index` lies at the menu's current size.
    QRect buttonGeometry(int index) const;
    // The caption's and the value line's rectangles of a button with a value line.
    QRect captionRect(int index) const;
    QRect valueRect(int index) const;

    virtual bool isButtonEnabled(int index) const = 0;
    virtual QString buttonCaption(int index) const = 0;
    virtual QString buttonToolTip(int index) const = 0;
    virtual QString valueText(int index) const;
    // A button that is not there is neither drawn nor pressed nor shown with a tool tip.
    virtual bool buttonExists(int index) const;

    QMap<int, QRect> buttonRects;
    int pressedButton = -1;
    bool buttonPressed = false;
    int selectedButton = -1;
    QTimer *selectionTimer = nullptr;
    bool needsLayout = true;
    int captionPointSize = 10;
    CDeviceTest *deviceTest = nullptr;

public slots:
    void doButtonAction();
    void closeMenu();
    void buttDeactive();

protected:
    bool event(QEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void changeEvent(QEvent *event) override;

    // The row's action; true: the menu closes 100 ms later.
    virtual bool runAction(int index) = 0;
    virtual int nextButton(int index, bool next) const = 0;
    // The "off" image of the button; its "_on" twin marks a pressed or selected button.
    virtual const char *buttonImage(int index) const = 0;
    virtual const char *menuName() const = 0;
    // The menu passes the key or the turn on (true) instead of handling it.
    virtual bool forwardKey(QKeyEvent *event) = 0;
    virtual bool forwardWheel(QWheelEvent *event) = 0;
    // The menu only hands the mouse to another window (true).
    virtual bool forwardMouse() { return false; }
    virtual bool drawsButtons() const { return true; }
    virtual void writeLayoutLine(const QStringList &captions) const;

    void moveSelection(bool next);
    void runActionOf(int index);
    void fitCaptionFont(class QPainter &painter);
    ProfileMenuHost &host() const { return m_host; }
    int activeProfile() const;
    // Device flag n (1-based) of the device test.
    QChar deviceFlag(int n) const;
    bool scanStartAllowed() const;

    virtual void emitWinClosed() = 0;

private:
    int hitButton(const QPoint &position) const;
    // The window under the menu, as it draws itself there (the opaque menu's background).
    void drawUnderlay(class QPainter &painter);

    ProfileMenuHost &m_host;
    bool m_translucent = true;
    int m_buttons;
    int m_rows;
    int m_heightParts;
};

// The profile set-up menu: eight buttons, five of them with the current value of one
// acquisition parameter of the active scan profile under the caption, each opening the dialog
// that edits it; "Start" and "Back". While a dialog runs the wheel and the keys go to it, except
// keys pressed with Shift, which are the menu's service keys.
class ProfSetupWidget : public ProfileMenuBase
{
    Q_OBJECT
public:
    ProfSetupWidget(ProfileMenuHost &host, CDeviceTest *deviceTest, QWidget *parent, QRect geometry);

    bool isButtonEnabled(int index) const override;
    QString buttonCaption(int index) const override;
    QString buttonToolTip(int index) const override;
    QString valueText(int index) const override;
    bool buttonExists(int index) const override;

    bool dialogOpen = false;

    // Button 6 is there in every profile but Tunnel (2).
    static bool gpsButtonExists(int profile) { return profile != 2; }

signals:
    void startScan();
    void winClosed();
    void sendWheelEvent(QWheelEvent *event);
    void sendKeyEvent(QKeyEvent *event);

public slots:
    void handleKey(QKeyEvent *event) { keyPressEvent(event); }
    void handleWheel(QWheelEvent *event) { wheelEvent(event); }

protected:
    bool runAction(int index) override;
    int nextButton(int index, bool next) const override;
    const char *buttonImage(int index) const override;
    const char *menuName() const override { return "ProfSetupWidget"; }
    bool forwardKey(QKeyEvent *event) override;
    bool forwardWheel(QWheelEvent *event) override;
    void writeLayoutLine(const QStringList &captions) const override;
    void emitWinClosed() override { emit winClosed(); }

private:
    template <typename Dialog>
    void runDialog(Dialog &dialog);
    bool openSamplesDialog();
    bool openEpsilonDialog();
    bool openOdometerDialog();
    bool goBack();
    bool openRangeDialog();
    bool openScanModeDialog();
    bool openGpsVideoDialog();
    bool startScanning();
};

// The profiles menu: chooses the active scan profile (then shows the set-up menu over itself),
// opens the basic settings, starts the external cross-section program or the acquisition, or
// goes back to the main menu.
class ProfWidget : public ProfileMenuBase, public CoveringMenu
{
    Q_OBJECT
public:
    ProfWidget(ProfileMenuHost &host, CDeviceTest *deviceTest, QWidget *parent, QRect geometry);

    bool isButtonEnabled(int index) const override;
    QString buttonCaption(int index) const override;
    QString buttonToolTip(int index) const override;

    // Called by the main window for its mouse events, keys and wheel while the menus are up.
    void activateMenuWindow() override;
    void handleWheel(QWheelEvent *event) override;
    void handleKey(QKeyEvent *event) override { keyPressEvent(event); }

    // "Additional\nparameters": runs the basic settings dialog while the wheel is re-emitted to
    // it; runBasicSettings unless replaced.
    std::function<void(ProfWidget &)> openSettingsDialog;
    // The basic settings dialog over the main window, and what follows when it closes.
    void runBasicSettings();

    QRect menuGeometry;
    ProfSetupWidget *setupMenu = nullptr;
    bool setupMenuShown = false;
    bool settingsDialogOpen = false;

    void showSetupMenu();

signals:
    void startScan();
    void winClosed();
    void repaintParent();
    void sendWheelEvent(QWheelEvent *event);

public slots:
    void startScanSlot();
    void showButtons();

protected:
    bool runAction(int index) override;
    int nextButton(int index, bool next) const override;
    const char *buttonImage(int index) const override;
    const char *menuName() const override { return "ProfWidget"; }
    bool forwardKey(QKeyEvent *event) override;
    bool forwardWheel(QWheelEvent *event) override;
    bool forwardMouse() override;
    bool drawsButtons() const override { return !setupMenuShown; }
    void emitWinClosed() override { emit winClosed(); }

private:
    bool selectProfile(int profile);
    bool openAdditionalParameters();
    bool runExternalProgram();
};

// The main window's "Options" while "NewInterface" is "Yes": creates the profiles menu on first
// use (kept in `menu`, a child of `window`), connects it to the window's slots startScanSlot(),
// showButtons() and repaintWindow(), and shows it; the launcher's main window is told that the
// menu covers its buttons. Returns false, doing nothing, when "NewInterface" is "No".
bool showProfilesMenu(QWidget *window, ProfWidget *&menu, ProfileMenuHost &host, CDeviceTest *deviceTest, QRect geometry);

// Where the profiles menu lies over the main window: 10 pixels in from the left and the top of
// the client area (below the frame), leaving a quarter of the width on the right for the device
// tiles, 11 pixels from the right and the bottom; in screen coordinates, wherever the window lies.
QRect profilesMenuRect(const QWidget *window);

// showProfilesMenu over `window` at profilesMenuRect. The program's wheel reaches the menus
// through the main window, which hands it on while they are shown.
bool openProfilesMenuOver(QWidget *window, ProfWidget *&menu, ProfileMenuHost &host, CDeviceTest *deviceTest);

// The main window's Options: the profiles menu with "NewInterface" "Yes", else the old layout's
// basic settings dialog, and what follows when it closes.
void openSettingsOver(Window *window, ProfWidget *&menu, ProfileMenuHost &host);
