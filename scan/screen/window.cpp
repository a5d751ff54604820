/*
 * Builds the scan window and routes what reaches it: traces signalled by the application go to the
 * radargram, the depth scales and the side windows, while keys, wheel turns and bar buttons become
 * actions. A radar channel number is first turned into a display number, and the view mode then
 * decides which scales show and how the height is divided. Flags such as recording, pause, menu
 * open and quit started live in the application object and are loaded when an event is handled, so
 * one flag can block several input paths at once. Anything that changes the view mode has to go
 * through setViewMode, which keeps the window, the status table and the application in step.
 */
#include "window.h"

#include "basewidget.h"
#include "cameracontrol.h"
#include "livelayers.h"
#include "liverenderarea.h"
#include "maintrans.h"
#include "menuwidget.h"
#include "parswindow.h"
#include "planrenderarea.h"
#include "planwindow.h"
#include "scalearea.h"
#include "scanapplication.h"
#include "settingsfile.h"
#include "settingssavenotice.h"
#include "statustable.h"
#include "susiindicatorwidget.h"
#include "visarrow.h"
#include "viswindow.h"

#include <QDateTime>
#include <QDir>
#include <QKeyEvent>
#include <QKeySequence>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QTimer>
#include <QVBoxLayout>
#include <QWheelEvent>

namespace {
// Ids of the entries in the application's status table that this window writes as text: the view
// mode, the direction and the pause.
constexpr int kViewModeId = 22;
constexpr int kReverseId = 24;
constexpr int kPauseId = 37;

// Ctrl alone: Ctrl+Shift+P is not the pause key.
bool exactlyCtrl(const QKeyEvent *event)
{
    // The whole modifier set is compared, so an added Alt fails the test just as Shift does.
    return event->modifiers() == Qt::ControlModifier;
}
// Keys that switch something on and off (recording, pause, menu, windows, direction, outputs):
// the repeats of a held key would switch it back and forth.
bool togglesSomething(const QKeyEvent *event)
{
    const bool shift = event->modifiers() & Qt::ShiftModifier;
    switch (event->key()) {
    // F1 and F2 switch outputs only together with Shift.
    case Qt::Key_F1:
    case Qt::Key_F2: return shift;
    // F4 alone toggles the pause and must not repeat; with Shift it lowers the brightness, where
    // repeats of a held key are useful.
    case Qt::Key_F4: return !shift;
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_F7:
    case Qt::Key_Escape:
    case Qt::Key_P:
    case Qt::Key_V:
    case Qt::Key_I:
    case Qt::Key_F9: return true;
    default: return false;
    }
}

} // namespace

// The application object must exist with its settings ready, because the channel count, the wheel
// setting and the write mode are read from it during construction.
Window::Window()
{
    CApplication *app = scanApp();
    m_channels = app->channelsCount();
    m_mapByWheel = app->settings()->mapByWheel();
    // Qt does not erase the window before painting, so the child widgets have to cover it; the two
    // labels therefore fill their own backgrounds.
    setAttribute(Qt::WA_NoSystemBackground);
    setAttribute(Qt::WA_OpaquePaintEvent);

    m_baseWidget = new BaseWidget(this, app);
    // The radargram, the scales and the unit label sit in no layout. This signal is what places
    // them when the base widget changes size.
    connect(m_baseWidget, &BaseWidget::widgetResized, this, &Window::baseWidgetResize);

    m_renderArea = new RenderArea(m_baseWidget, m_channels);
    connect(this, &Window::newWidth, m_renderArea, &RenderArea::newLineLength);
    connect(app, &CApplication::newGprFile, m_renderArea, &RenderArea::resetHorScaleSlot);
    connect(app, &CApplication::newDistanceVal, m_renderArea, &RenderArea::newDistanceSlot);

    connect(app, &CApplication::setMessage, this, &Window::setMessage);
    connect(app, &CApplication::showErrorMessage, this, &Window::showErrorMessage);
    connect(app->settingsNotice(), &SettingsSaveNotice::notSaved, this, &Window::showErrorMessage);
    connect(app, &CApplication::resetVXImages, this, &Window::resetVXImagesSlot);
    connect(app, &CApplication::photoLabelSaved, this, &Window::photoLabelSavedSlot);

    m_statusBar = new MainTrans(this);
    m_statusBar->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    connect(m_statusBar, &MainTrans::screenButton, this, &Window::screenButtonSlot);
    connect(m_statusBar, &MainTrans::setViewMode, this, &Window::setViewMode);
    connect(m_statusBar, &MainTrans::recordingToggleRequested, this, &Window::recordingToggleRequested);

    m_scale1 = new ScaleArea(m_baseWidget);
    m_scale2 = new ScaleArea(m_baseWidget);
    connect(m_scale1, &ScaleArea::markerPosChanged, this, &Window::parChangedSlot);

    m_statusLine = new QLabel(this);
    m_statusLine->setAutoFillBackground(true);
    // Ignoring the width hint keeps a long file name in the text from forcing the window wider.
    m_statusLine->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    // Fills the line before the first count arrives. The panorama hooks are still unset at this
    // point, which is why the slot tests each one before calling it.
    setTracesCountSlot(0);
    m_unitLabel = new QLabel(m_baseWidget);
    m_unitLabel->setAutoFillBackground(true);
    m_unitLabel->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    m_unitLabel->setAlignment(Qt::AlignHCenter | Qt::AlignVCenter);
    const int writeMode = app->settings()->writeMode();
    // Write mode 0 gives seconds and mode 1 metres; in another mode, such as mode 2 where F6
    // requests single traces, the label stays empty.
    m_unitLabel->setText(writeMode == 0 ? tr("sec") : writeMode == 1 ? tr("m") : QString());

    connect(app, &CApplication::newUdpData, this, &Window::newUdpDataSlot);
    connect(app, &CApplication::newTIData, this, &Window::newTIDataSlot);
    connect(app, &CApplication::setTracesCount, this, &Window::setTracesCountSlot);
    connect(app, &CApplication::newVisData, this, &Window::newVisDataSlot);

    m_layout = new QVBoxLayout(this);
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(0);
    m_layout->addWidget(m_statusLine);
    m_layout->addWidget(m_baseWidget);
    m_layout->addWidget(m_statusBar);
    // The arrows are not in the layout: they lie over the left and right edges of the base widget,
    // and both resize handlers must move them along with it.
    m_leftArrow = new VisArrow(true, this, false);
    m_rightArrow = new VisArrow(true, this, true);
    m_rightArrow->setFocusProxy(m_statusBar);
    m_leftArrow->setActive(false);
    // With two channels the window starts in mode 0, showing both, so the right arrow stays
    // inactive until setViewMode enters mode 1 or 2.
    m_rightArrow->setActive(m_channels == 1);
    m_leftArrow->show();
    m_rightArrow->show();

    m_showVisirTimer = new QTimer(this);
    m_showVisirTimer->setSingleShot(true);
    connect(m_showVisirTimer, &QTimer::timeout, this, &Window::showVisir);
    m_hideVisirTimer = new QTimer(this);
    m_hideVisirTimer->setSingleShot(true);
    connect(m_hideVisirTimer, &QTimer::timeout, this, &Window::hideVisir);
    // The timeout is delivered by the event loop, so the trace window is opened only after this
    // constructor has finished.
    m_showVisirTimer->start(500);
    if (writeMode != 1)
        m_hideVisirTimer->start(20000);

    m_indicator = new SusiIndicatorWidget([] { return scanApp()->brightness(); }, this);
    m_indicator->hide();
    connect(app, &CApplication::susiIndicatorSignal, this, &Window::susiIndicatorSlot);
    initSideWindows();
    connect(this, &Window::layersDetectionRequested, this, &Window::setLayersDetectionSlot);
    // The panorama window belongs to the camera library; tiling and the parameter window reach
    // it through the application's camera.
    PanoramaHooks panorama;
    // True for the panorama camera and for photo labels alike, so a caller that needs to tell them
    // apart has to ask photoLabels first. The camera pointer can be null and is tested on each
    // call.
    panorama.recording = [] {
        CCameraControl *camera = scanApp()->camera();
        return camera && (camera->panoramaRunning() || camera->photoRunning());
    };
    panorama.photoLabels = [] {
        CCameraControl *camera = scanApp()->camera();
        return camera && camera->photoRunning();
    };
    // Until a camera ran, the library knows no place of its own: the kept one stays.
    panorama.rect = [] {
        CCameraControl *camera = scanApp()->camera();
        return camera && camera->windowOpened() ? scanApp()->panoramaWindowRect() : QRect();
    };
    panorama.setRect = [](const QRect &r) { scanApp()->setPanoramaWindowRect(r); };
    panorama.setVisible = [](bool visible) { scanApp()->setPanoramaWindowVisible(visible); };
    setPanoramaHooks(panorama);
    // Passing this window as the context drops the call if the window is destroyed within the half
    // second.
    QTimer::singleShot(500, this, &Window::startPhotoLabels);
}

Window::~Window()
{
    // The places are saved first, while the map window still exists and can be asked for its own.
    saveWindowPositions();
    // The map window waits for its page's last report while it goes, with events running: it
    // must go while this window is still whole.
    delete m_mapWindow.data();
}

int Window::displayOf(int channelsCount, int channel)
{
    // With one channel the number passes through unchanged: channel 1 is display 1, and a stray
    // channel 2 becomes display 2, which newUdpDataSlot then drops.
    if (channelsCount < 2)
        return channel;
    return channel == 1 ? 2 : 1;
}

// ---------------------------------------------------------------------------------------------
// Traces and texts

void Window::newUdpDataSlot(const QByteArray &data, int channel)
{
    // Displays count from 1 but the radargram's areas from 0, so display 1 feeds area 0 and
    // display 2 area 1. The scales still receive the radar's own channel number.
    const int display = displayOf(m_channels, channel);
    if (display == 1) {
        m_renderArea->addTrace(data, 0);
        m_scale1->addLiveTrace(data, channel);
        // A display 1 trace begins a new pair and ends the skipping. If mode 3 is entered between
        // the two traces of a pair, the late display 2 trace is dropped, and drawing resumes with
        // the next display 1 trace and its partner.
        m_skipSecond = false;
    } else if (display == 2 && m_channels != 1 && !m_skipSecond) {
        m_renderArea->addTrace(data, 1);
        m_scale2->addLiveTrace(data, channel);
    }
}

void Window::newTIDataSlot(const QByteArray &data, int channel)
{
    // Empty data is ignored. The channel is handed on as received, without the conversion to a
    // display number.
    if (!data.isEmpty())
        m_renderArea->addTiData(data, channel);
}

void Window::newVisDataSlot(const QByteArray &data, int channel)
{
    // Both side windows take display numbers, so they agree with the radargram: with two channels,
    // radar channel 2 arrives as display 1. Either window may be absent.
    const int display = displayOf(m_channels, channel);
    if (m_visWindow)
        m_visWindow->setTraceData(data, display);
    if (m_parsWindow)
        m_parsWindow->setTraceData(data, display);
}

void Window::setTracesCountSlot(int count)
{
    CApplication *app = scanApp();
    // The photo label hook is asked before the recording hook, because the latter is also true
    // while photo labels run and would hide the more exact text.
    QString camera = tr("Video recording disabled");
    if (m_panorama.photoLabels && m_panorama.photoLabels())
        camera = tr("Photolabels recording enabled");
    else if (m_panorama.recording && m_panorama.recording())
        camera = tr("Panorama recording enabled");
    // Both flags are needed: while recording is set but no file is open, the idle text stays. The
    // placeholders are numbered by argument, not by position, so the camera text, %3, is printed
    // first.
    if (app->m_recording.load() && app->m_fileOpen.load())
        m_statusLine->setText(tr(" %3\t GPR file: %1\t Traces recorded: %2").arg(m_recordFileName).arg(count).arg(camera));
    else
        m_statusLine->setText(tr("Video recording disabled      File recording disabled"));
}

void Window::setMessage(const QString &text, Qt::GlobalColor colour, int seconds)
{
    m_statusBar->showMessage(text, QColor(colour), seconds, 35);
}

void Window::showErrorMessage(const QString &text)
{
    m_statusBar->showMessage(text, QColor(255, 0, 0), 0, 35);
}

// ---------------------------------------------------------------------------------------------
// Layout

void Window::resizeEvent(QResizeEvent *)
{
    CApplication *app = scanApp();
    app->writeDebugLog(QStringLiteral("Resize event for the window %1x%2").arg(width()).arg(height()), 0);
    emit newWidth(width());
    const int y = m_baseWidget->y();
    const int h = m_baseWidget->height();
    m_leftArrow->setGeometry(0, y, kArrowWidth, h);
    m_rightArrow->setGeometry(width() - kArrowWidth, y, kArrowWidth, h);
    app->writeDebugLog(QStringLiteral("RA height %1").arg(m_renderArea->height()), 0);
}

void Window::baseWidgetResize()
{
    layoutBaseWidget(true, true);
    const int y = m_baseWidget->y();
    const int h = m_baseWidget->height();
    // The arrows are placed here as well as in resizeEvent, because the base widget can change
    // while the window keeps its size.
    m_leftArrow->setGeometry(0, y, kArrowWidth, h);
    m_rightArrow->setGeometry(width() - kArrowWidth, y, kArrowWidth, h);
}

void Window::layoutBaseWidget(bool resizeView, bool resizeScales)
{
    // The view keeps its width and slides left to make room for the parameter window. With a base
    // widget 1280 wide the view is 1180 wide and the scale normally covers 1210 to 1250, up to the
    // right arrow. With the parameter window visible, left is 30 + 30 - 430 = -370, so the scale
    // ends at 850, leaving exactly 430 on the right.
    int left = kArrowWidth;
    if (m_parsWindow && m_parsWindow->isVisible())
        left = kArrowWidth + kArrowWidth - kParsWindowWidth;
    const int viewWidth = m_baseWidget->width() - 2 * kArrowWidth - kScaleWidth;
    m_renderArea->move(left, 0);
    // Left out on a view mode change, where the radargram keeps its size and only the scales are
    // divided anew.
    if (resizeView)
        m_renderArea->resize(viewWidth, m_baseWidget->height());
    // Only mode 0 with two channels stacks two radargrams. A radargram height of 600 then gives
    // each scale 300, and the unit label goes to 2 * 300 = 600, just below them.
    const int n = (m_channels == 2 && m_viewMode == 0) ? 2 : 1;
    const int h = m_renderArea->radargramHeight() / n;
    m_scale1->move(left + viewWidth, 0);
    if (resizeScales)
        m_scale1->resize(kScaleWidth, h);
    // The second scale goes under the first in mode 0, takes the first one's place at the top in
    // mode 2, and is hidden otherwise.
    bool placed = true;
    if (n == 2)
        m_scale2->move(left + viewWidth, h);
    else if (m_channels == 2 && m_viewMode == 2)
        m_scale2->move(left + viewWidth, 0);
    else
        placed = false;
    if (placed && resizeScales)
        m_scale2->resize(kScaleWidth, h);
    m_scale2->setVisible(placed);
    m_unitLabel->move(left + viewWidth, n * h);
    if (resizeScales)
        m_unitLabel->resize(kScaleWidth, 20);
    scanApp()->writeDebugLog(QStringLiteral("Base widget resize: RA left=%1 scale left=%2 RA width=%3")
                                 .arg(left)
                                 .arg(left + viewWidth)
                                 .arg(viewWidth),
                             0);
}

// ---------------------------------------------------------------------------------------------
// View modes and display parameters

void Window::setViewMode(int mode)
{
    // -1 asks for the next mode in a cycle: 0, 1, 2, 3, then (3 + 1) % 4 = 0 again.
    if (mode == -1)
        mode = (m_viewMode + 1) % 4;
    // With any channel count other than two the mode never changes here, so m_viewMode keeps its
    // value.
    if (mode == m_viewMode || m_channels != 2 || mode < 0 || mode > 3)
        return;
    // An open boundary edit is ended with the same argument as the Escape key gives, before the
    // view it belongs to changes.
    if (m_renderArea->layers()->boundIndex() >= 0)
        m_renderArea->applyBoundEditing(true);
    CApplication *app = scanApp();
    app->writeDebugLog(QStringLiteral("Set view mode %1").arg(mode), 0);
    // Must be set before layoutBaseWidget, which reads it. The same mode goes to the status table
    // as text and to the application, which layerKeysAllowed asks.
    m_viewMode = mode;
    app->statusTable().setValue(kViewModeId, QString::number(mode));
    app->setViewMode(mode);
    // Modes 1 and 3 show only the first scale, mode 2 only the second, and mode 0 both.
    m_scale1->setVisible(mode != 2);
    m_scale2->setVisible(mode == 0 || mode == 2);
    m_rightArrow->setActive(mode == 1 || mode == 2);
    if (m_parsWindow) {
        // The parameter window works on a single shown channel: in modes 1 and 2 it is refreshed
        // for the new one, in modes 0 and 3 it is closed.
        if (mode == 1 || mode == 2)
            m_parsWindow->updateFromSettings();
        else
            hideParWin();
    }
    layoutBaseWidget(false, true);
    m_renderArea->resetImages(false);
    // The change may fall between the two traces of a pair; newUdpDataSlot drops the second one
    // until a first one arrives.
    if (mode == 3)
        m_skipSecond = true;
    if (m_visWindow) {
        // Modes 0 and 3 keep both channels visible in the trace window; mode 1 hides the second
        // and mode 2 the first.
        m_visWindow->setChannelVisible(1, mode != 2);
        m_visWindow->setChannelVisible(2, mode != 1);
        if (mode == 1 || mode == 2)
            loadShiftBox();
    }
}

void Window::parChangedSlot(int)
{
    scanApp()->writeDebugLog(QStringLiteral("Rebuild images"), 0);
    m_renderArea->rebuildImages();
    if (m_viewMode == 3)
        m_skipSecond = true;
}

void Window::paletteChangedSlot()
{
    scanApp()->writeDebugLog(QStringLiteral("Rebuild images"), 0);
    // The palettes are reloaded before the rebuild, otherwise the images would be redrawn in the
    // old colours.
    m_renderArea->reloadPalettes();
    m_renderArea->rebuildImages();
}

void Window::resetVXImagesSlot()
{
    m_renderArea->clearImages();
    if (m_planWindow)
        m_planWindow->renderArea()->clearAll();
    if (m_mapWindow)
        emit resetMapTrace(true);
}

void Window::photoLabelSavedSlot()
{
    m_renderArea->requestMarkLine();
}

// ---------------------------------------------------------------------------------------------
// Labels, pause, screenshots, exit

void Window::placeLabel()
{
    CApplication *app = scanApp();
    if (app->m_quitStarted.load() || app->m_menuOpen.load())
        return;
    // While recording, the mark is of type 1 and is also passed to voiceLabel; otherwise it is of
    // type 2, shown in red, and leaves voiceLabel alone.
    if (app->m_recording.load()) {
        m_renderArea->setPendingMark(1);
        app->voiceLabel(1);
        addLabelMarks(1);
    } else {
        m_renderArea->setPendingMark(2);
        addLabelMarks(2);
    }
}

void Window::addLabelMarks(int type)
{
    // Type 1 with voice number 7 gives the text "01 7".
    const QString text = QStringLiteral("0%1 %2").arg(type).arg(scanApp()->m_voiceNumber.load());
    const QColor colour = type == 2 ? QColor(255, 0, 0) : type == 1 ? QColor(0, 255, 0) : QColor(0, 0, 0);
    // The map takes the colour with red in the lowest byte: the red of type 2 becomes 0x000000FF
    // and the green of type 1 becomes 0x0000FF00.
    if (m_mapWindow)
        emit appendMapLabel(quint32(colour.red()) | quint32(colour.green()) << 8 | quint32(colour.blue()) << 16, text);
    if (m_planWindow)
        m_planWindow->addLabelAtLastPoint(colour, text, 0);
}

void Window::togglePause()
{
    CApplication *app = scanApp();
    // Only write mode 0 can be paused; in the others both F4 and Ctrl+P do nothing to the flag.
    if (app->settings()->writeMode() != 0)
        return;
    const bool paused = !app->m_pause.load();
    app->m_pause.store(paused);
    app->statusTable().setValue(kPauseId, paused ? QStringLiteral("1") : QStringLiteral("0"));
}

QString Window::screenshotFileName() const
{
    return scanApp()->screenshotFileName();
}

bool Window::saveScreenshot(const QString &path)
{
    QImage image(size(), QImage::Format_RGB32);
    render(&image, QPoint(), QRegion(), QWidget::DrawWindowBackground | QWidget::DrawChildren);
    {
        // The painter lives in its own block so that it has finished with the image before the
        // image is saved.
        QPainter p(&image);
        QFont f = p.font();
        f.setPointSize(11);
        f.setWeight(QFont::Bold);
        p.setFont(f);
        p.setPen(QColor(255, 0, 0));
        p.drawText(QRect(0, 0, width() - 1, height() - 1), Qt::AlignRight | Qt::AlignBottom,
                   QDateTime::currentDateTime().toString(QStringLiteral("dd.MM.yyyy hh.mm.ss")));
    }
    if (!image.save(path, "BMP")) {
        scanApp()->writeErrorLog(QStringLiteral("Cannot save the screenshot %1").arg(path));
        showErrorMessage(tr("Screenshot writing error"));
        return false;
    }
    setMessage(tr("Save screenshot"), Qt::green, 1);
    return true;
}

void Window::exitFromApp()
{
    CApplication *app = scanApp();
    if (app->m_quitStarted.load()) {
        // A second exit request during the two-second wait shortens it to 100 ms.
        QTimer::singleShot(100, app, &QCoreApplication::quit);
        return;
    }
    // Set before the cameras are stopped, so that labels, the menu and screenshots are refused
    // while the program is ending.
    app->m_quitStarted.store(true);
    app->stopPanorama();
    app->stopPhotoCamera();
    setMessage(tr("Exit..."), Qt::green, 2);
    QTimer::singleShot(2000, app, &QCoreApplication::quit);
}

void Window::screenButtonSlot(int button)
{
    CApplication *app = scanApp();
    // Exit still passes while the program is ending, because a second press is what makes
    // exitFromApp quit sooner.
    if (app->m_quitStarted.load() && button != 4)
        return;
    if (app->m_menuOpen.load()) {
        // The scan menu handles its own buttons; exit only closes it.
        if (button == 4)
            closeMenuFromMain();
        return;
    }
    switch (button) {
    case 1: openMenu(); break;
    case 2: saveScreenshot(screenshotFileName()); break;
    case 3: placeLabel(); break;
    case 4: exitFromApp(); break;
    default: break;
    }
}

void Window::susiIndicatorSlot(int value)
{
    if (scanApp()->settings()->susiInterface())
        m_indicator->showIndicator(value);
}

// ---------------------------------------------------------------------------------------------
// Keys, mouse and wheel

bool Window::layerKeysAllowed() const
{
    // The application is asked for the mode instead of m_viewMode, which setViewMode leaves
    // untouched when there is only one channel.
    CApplication *app = scanApp();
    const int mode = app->viewMode();
    return app->m_layerRecording.load() && (mode == 1 || mode == 2);
}

void Window::keyPressEvent(QKeyEvent *event)
{
    // A held Return started and stopped recordings: only the first press of a toggle counts.
    if (event->isAutoRepeat() && togglesSomething(event))
        return;
    CApplication *app = scanApp();
    const bool menuOpen = app->m_menuOpen.load();
    // When a key reached the window tells, beside the polling lines, how long the operator waited.
    app->writeDebugLog(QStringLiteral("Key %1 (menu %2)")
                           .arg(QKeySequence(event->keyCombination()).toString(QKeySequence::PortableText),
                                menuOpen ? QStringLiteral("open") : QStringLiteral("closed")),
                       0);
    // The order of the stages matters, since the first one to use a key ends the handling: the
    // visible parameter window, then layer tracking and camera, then the Shift keys, then the
    // plain ones. An open menu takes the parameter window out of this chain.
    if (m_parsWindow && m_parsWindow->isVisible() && !menuOpen && m_parsWindow->handleKey(event))
        return;
    const int key = event->key();
    if (trackingOrCameraKey(event))
        return;
    // Every remaining Shift combination ends in this block, so Shift+Return, for example, does not
    // toggle the recording.
    if (event->modifiers() & Qt::ShiftModifier) {
        switch (key) {
        case Qt::Key_F1: app->toggleGPIO(2); break;
        case Qt::Key_F2: app->toggleGPIO(1); break;
        case Qt::Key_F3: app->brightnessUp(); break;
        case Qt::Key_F4: app->brightnessDown(); break;
        default: QWidget::keyPressEvent(event); break;
        }
        return;
    }
    switch (key) {
    case Qt::Key_Space:
    case Qt::Key_F5:
        if (!menuOpen)
            placeLabel();
        break;
    case Qt::Key_Escape:
        // Escape never ends the program: it closes an open menu or opens it, and once quitting has
        // begun it no longer opens one.
        if (menuOpen)
            closeMenuFromMain();
        else if (!app->m_quitStarted.load())
            openMenu();
        break;
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_F7: emit recordingToggleRequested(); break;
    case Qt::Key_F2:
        if (!app->m_quitStarted.load() && !menuOpen)
            saveScreenshot(screenshotFileName());
        break;
    case Qt::Key_F4: togglePause(); break;
    case Qt::Key_P:
        // Any combination with Ctrl is kept away from the parameter window: Ctrl+P toggles the
        // pause, while Ctrl+Alt+P does nothing.
        if (!(event->modifiers() & Qt::ControlModifier)) {
            if (m_parsWindow && m_parsWindow->isVisible())
                hideParWin();
            else
                showParWin();
        } else if (exactlyCtrl(event)) {
            togglePause();
        }
        break;
    case Qt::Key_I:
        if (exactlyCtrl(event))
            m_renderArea->toggleDebug();
        break;
    case Qt::Key_V:
        if (m_visWindow && m_visWindow->isVisible())
            hideVisir();
        else
            showVisir();
        break;
    case Qt::Key_F6:
        // Only raises a request flag; the trace itself is not written here.
        if (app->settings()->writeMode() == 2)
            app->m_oneTraceWrite.store(true);
        break;
    case Qt::Key_F9:
        // The direction is kept as text in the status table: "0" becomes "1", and any other value
        // becomes "0".
        if (exactlyCtrl(event))
            app->statusTable().setValue(kReverseId, app->statusTable().value(kReverseId) == QLatin1String("0")
                                                        ? QStringLiteral("1")
                                                        : QStringLiteral("0"));
        break;
    case Qt::Key_F11:
        if (exactlyCtrl(event) && app->settings()->testMove())
            app->stepTestMove();
        break;
    case Qt::Key_PageUp:
    case Qt::Key_PageDown: {
        // The page keys act as a wheel turn with an angle of +50 or -50. The event can live on the
        // stack because routeWheel hands it on by direct calls and nothing is queued.
        QWheelEvent wheel(QPointF(0, 0), QPointF(0, 0), QPoint(), QPoint(0, key == Qt::Key_PageUp ? 50 : -50),
                          Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        routeWheel(&wheel);
        break;
    }
    // Without Shift these two do nothing, but listing them keeps them from QWidget's default
    // handling.
    case Qt::Key_F1:
    case Qt::Key_F3: break;
    default: QWidget::keyPressEvent(event); break;
    }
    m_statusBar->flashButtonForKey(key);
}

void Window::mousePressEvent(QMouseEvent *event)
{
    // Only the strips under the arrows react: in a window 1280 wide, x up to 30 opens the trace
    // window and x from 1250 the parameter window.
    const int x = int(event->position().x());
    if (x <= kArrowWidth)
        showVisir();
    else if (x >= width() - kArrowWidth)
        showParWin();
}

void Window::wheelEvent(QWheelEvent *event)
{
    routeWheel(event);
}

void Window::mouseWheelSlot(QWheelEvent *event)
{
    routeWheel(event);
}

void Window::routeWheel(QWheelEvent *event)
{
    // The application object keeps wheel events from every widget, so the window hands the
    // wheel to its target directly.
    const bool menuOpen = scanApp()->m_menuOpen.load();
    // The first match takes the wheel: the scan menu, the parameter window, the trace window when
    // a single channel is shown, and finally the radargram's layers. While the menu flag is set,
    // both side windows are passed over even if the menu widget itself is not visible.
    if (m_menu && m_menu->isVisible())
        m_menu->handleWheel(event);
    else if (m_parsWindow && m_parsWindow->isVisible() && !menuOpen)
        m_parsWindow->handleWheel(event);
    else if (m_visWindow && m_visWindow->isVisible() && (m_viewMode == 1 || m_viewMode == 2 || m_channels == 1) && !menuOpen)
        m_visWindow->handleWheel(event);
    else
        m_renderArea->layerWheel(event);
}

// ---------------------------------------------------------------------------------------------
// Road-layer tracking and camera keys

void Window::setLayersDetectionSlot()
{
    CApplication *app = scanApp();
    // The slot follows the application's flag, so the flag must be changed before the request is
    // emitted. On starting, the velocity is recalculated and the old depths are cleared from both
    // scales before the detector is created.
    if (app->m_layerRecording.load()) {
        m_renderArea->recalcVelocity();
        m_scale1->clearRdDepth();
        m_scale2->clearRdDepth();
        m_renderArea->createLayersDetector();
    } else {
        m_renderArea->deleteLayersDetector();
    }
}

bool Window::trackingOrCameraKey(QKeyEvent *event)
{
    const int key = event->key();
    const bool shift = event->modifiers() & Qt::ShiftModifier;
    LiveLayers *layers = m_renderArea->layers();
    if ((key == Qt::Key_Up || key == Qt::Key_Down) && layerKeysAllowed()) {
        // Mode 2 shows the second channel, index 1, and mode 1 the first, index 0. Shift selects
        // area 0 and no Shift area 1, so Shift+Up in mode 2 calls requestUp(0, 1).
        const int shown = scanApp()->viewMode() == 2 ? 1 : 0;
        const int area = shift ? 0 : 1;
        if (key == Qt::Key_Up)
            layers->requestUp(area, shown);
        else
            layers->requestDown(area, shown);
        if (!shift)
            m_statusBar->flashButtonForKey(key);
        return true;
    }
    // Leaves other Shift keys to the Shift block of keyPressEvent, including Shift with Up or Down
    // when tracking does not allow them.
    if (shift)
        return false;
    if (key == Qt::Key_F12 && exactlyCtrl(event)) {
        scanApp()->savePhotoLabel();
        m_statusBar->flashButtonForKey(key);
        return true;
    }
    // An index of 0 or more means a boundary is being edited. Escape passes true and Return or
    // Enter false; using the key up here keeps Escape from opening the menu and Return from
    // toggling the recording.
    if (layers->boundIndex() >= 0
        && (key == Qt::Key_Escape || key == Qt::Key_Return || key == Qt::Key_Enter)) {
        m_renderArea->applyBoundEditing(key == Qt::Key_Escape);
        m_statusBar->flashButtonForKey(key);
        return true;
    }
    return false;
}

void Window::startPhotoLabels()
{
    scanApp()->startPhotoCamera();
}
