/*
 * Draws a six-button menu with a column of tiles and a clock, and turns mouse, key and wheel input
 * into starts, dialogs or quitting. paintEvent() works out the geometry on each paint and stores
 * it in rectangle maps; the mouse and tool tip handlers only look positions up there, so nothing
 * can be hit before the first paint. Handlers change the pressed or selected index and ask for a
 * repaint. A half-second timer repaints when watched status texts have changed. While a profiles
 * menu covers the buttons, input is passed on to it.
 */
#include "mainwindow.h"

#include "application.h"
#include "coveringmenu.h"
#include "fileslistform.h"
#include "locallinkserver.h"
#include "settingsfile.h"
#include "settingssavenotice.h"
#include "statusids.h"
#include "statustable.h"
#include "susiindicatorwidget.h"

#include <QDateTime>
#include <QFileInfo>
#include <QFontMetrics>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPainter>
#include <QTimer>
#include <QToolTip>
#include <QWheelEvent>

#include <algorithm>

namespace S = LauncherStatus;

namespace {

// The texts are only marked for translation here and translated at use, so a language change needs
// no new table. A caption must be looked up in the context "Window" and a tool tip in "Menu
// tooltip", or the translation is not found.
struct MainMenuButton {
    const char *image;
    const char *caption;
    const char *toolTip;
};

// Button i lies in column i / 3, row i % 3; its key is kKeyLabels[i].
const MainMenuButton MainMenuButtonTable[Window::kButtonCount] = {
    {"b1.bmp", QT_TRANSLATE_NOOP("Window", "Scanning"), QT_TRANSLATE_NOOP("Menu tooltip", "Scan starting")},
    {"b2.bmp", QT_TRANSLATE_NOOP("Window", "Data processing"), QT_TRANSLATE_NOOP("Menu tooltip", "View, delete, copy your data files")},
    {"b3.bmp", QT_TRANSLATE_NOOP("Window", "Exit"), QT_TRANSLATE_NOOP("Menu tooltip", "Exiting the program")},
    {"b4.bmp", QT_TRANSLATE_NOOP("Window", "Options"), QT_TRANSLATE_NOOP("Menu tooltip", "Change options")},
    {"b5.bmp", QT_TRANSLATE_NOOP("Window", "Track editor"), QT_TRANSLATE_NOOP("Menu tooltip", "Run track editor")},
    {"b6.bmp", QT_TRANSLATE_NOOP("Window", "Loading map"), QT_TRANSLATE_NOOP("Menu tooltip", "Map loading")},
};
// Function keys run across the rows, not down the columns: index 3 is the top button of the right
// column and shows F2. keyPressEvent() has its own key cases, so a change here needs the same
// change there.
const int kKeyLabels[Window::kButtonCount] = {1, 3, 5, 2, 4, 6};

// These are row numbers of MainMenuButtonTable and also the case numbers in runButtonAction();
// moving a table row means changing all three.
constexpr int kScanButton = 0;
constexpr int kOptionsButton = 3;
constexpr int kTrackEditorButton = 4;
constexpr int kMapButton = 5;

// Two lines, time above date. layOut() measures this same text to reserve the clock's height, so a
// third line here would be allowed for there.
QString clockText()
{
    return QDateTime::currentDateTime().toString(QStringLiteral("hh:mm\ndd.MM.yyyy"));
}

} // namespace

// The application object must exist already: the device test takes a reference to it in the
// initialiser list, before the body runs.
Window::Window(const CDeviceTest::Options &deviceTestOptions)
    : QMainWindow(nullptr)
    , m_deviceTest(*launcherApp(), deviceTestOptions)
{
    setWindowFlags(Qt::Window | Qt::WindowTitleHint);
    setWindowTitle(tr("Trakmore version %1").arg(app()->version()));
    // Without tracking, move events come only while a mouse button is held, and mouseMoveEvent()
    // relies on this: it treats a move over a button as a press.
    setMouseTracking(false);
    // Null rectangles contain no point, so a click or tool tip request before the first paint
    // finds nothing.
    for (int i = 0; i < kButtonCount; ++i)
        m_buttonRects.insert(i, QRect());
    for (int k = 0; k < kTileKinds; ++k)
        m_panelTileRects.insert(k, QRect());

    connect(app()->settingsNotice(), &SettingsSaveNotice::notSaved, this, &Window::tellSettingsNotSaved);

    m_updateTimer = new QTimer(this);
    connect(m_updateTimer, &QTimer::timeout, this, &Window::updateTime);
    m_updateTimer->start(kUpdateMs);
    m_scanWatchTimer = new QTimer(this);
    connect(m_scanWatchTimer, &QTimer::timeout, this, &Window::testScanEnability);
    m_scanWatchTimer->start(kScanWatchMs);
    // Single shot and not started here: it is armed only when a device test is to follow later.
    m_deviceTestRestartTimer = new QTimer(this);
    m_deviceTestRestartTimer->setSingleShot(true);
    connect(m_deviceTestRestartTimer, &QTimer::timeout, this, &Window::startDeviceTesting);
    m_selectionTimer = new QTimer(this);
    m_selectionTimer->setSingleShot(true);
    connect(m_selectionTimer, &QTimer::timeout, this, &Window::buttDeactive);

    // The two map programs' links, map viewer first.
    const auto debugLog = [this](const QString &text, int module) { debug(text, module); };
    // Both log functions capture this window, so the links that hold them must go before it does;
    // the destructor sees to that.
    const auto errorLog = [this](const QString &text) { error(text); };
    m_mapLink = new LocalLinkServer(LocalLinkServer::Names(), this);
    m_mapLink->setLogs(debugLog, errorLog);
    m_mapLink->listenFrom(kMapFirstPort);
    LocalLinkServer::Names te;
    te.title = QStringLiteral("TE");
    te.lower = QStringLiteral("TE");
    te.peerName = QStringLiteral("track editor");
    m_teLink = new LocalLinkServer(te, this);
    m_teLink->setLogs(debugLog, errorLog);
    m_teLink->listenFrom(kTrackEditorFirstPort);

    // Fires from the event loop, so the first test begins only after construction has finished.
    QTimer::singleShot(kFirstDeviceTestMs, this, &Window::startDeviceTesting);

    m_background = QPixmap(QStringLiteral(":Images_VX_Main/Background.bmp"));
    if (!m_background.isNull())
        debug(QStringLiteral("Background pixmap is found"));
    // The first button's "off" image speaks for all six: its size sets the proportions, and its
    // presence switches drawButtons() from plain drawn buttons to images.
    const QPixmap first = cachedPixmap(QStringLiteral(":Images_VX_Main/b1_off.png"));
    if (!first.isNull()) {
        m_buttonImageWidth = first.width();
        m_buttonImageHeight = first.height();
        m_buttonImagesFound = true;
        debug(QStringLiteral("Button's images are found (%1x%2)").arg(m_buttonImageWidth).arg(m_buttonImageHeight));
    }

    CApplication *a = app();
    m_indicator = new SusiIndicatorWidget([a] { return a->backlightLevel(); }, this);
    m_indicator->hide();
    connect(a, &CApplication::susiIndicatorSignal, this, &Window::susiIndicatorSlot);
}

// The links and the indicator are children of this window, but Qt would delete them only in the
// base destructor, after this class's members are gone. Deleting them here takes them off the
// child list, so they are not deleted twice.
Window::~Window()
{
    // The links first: their connections log through the application while it still exists.
    delete m_mapLink;
    m_mapLink = nullptr;
    delete m_teLink;
    m_teLink = nullptr;
    delete m_indicator;
    m_indicator = nullptr;
}

CApplication *Window::app() const
{
    return launcherApp();
}

void Window::debug(const QString &text, int module) const
{
    app()->writeDebugLog(text, module);
}

void Window::error(const QString &text) const
{
    app()->writeErrorLog(text);
}

// The table's second argument has the opposite sense, true meaning "clear the changed flag", hence
// the negation.
QString Window::status(int id, bool keepChanged) const
{
    return app()->statusTable()->value(id, !keepChanged);
}

// A text shorter than n yields an empty piece and so counts as not set: with "011", flag 2 is
// true, flag 1 is false and flag 5 is false too.
bool Window::deviceFlag(int n, bool keepChanged) const
{
    return status(CDeviceTest::kDeviceFlagsId, keepChanged).mid(n - 1, 1) == QLatin1String("1");
}

QString Window::modulePath(const QString &name)
{
    return QCoreApplication::applicationDirPath() + QLatin1Char('/') + CApplication::modulesDirName() + QLatin1Char('/') + name;
}

// The pending mark counts only while m_scanRunning is set; a start therefore shows as running to
// isButtonEnabled() from its first moment.
Window::ScanState Window::scanState() const
{
    if (!m_scanRunning)
        return ScanState::Idle;
    return m_scanStartPending ? ScanState::Starting : ScanState::Running;
}

// --- buttons --------------------------------------------------------------------------------

bool Window::isButtonEnabled(int index)
{
    switch (index) {
    case kScanButton: {
        // Read once, so that all the flag checks below judge the same text.
        const QString flags = status(CDeviceTest::kDeviceFlagsId);
        const auto flag = [&flags](int n) { return flags.mid(n - 1, 1) == QLatin1String("1"); };
        // One working channel is enough for a scan; only when both are missing is the button off.
        if (!flag(S::FlagChannel1) && !flag(S::FlagChannel2))
            return false;
        // A missing odometer matters only when the settings choose displacement sensor type 1.
        if (!flag(S::FlagOdometer) && app()->settings()->dispSensorType() == 1)
            return false;
        return !m_scanRunning;
    }
    // The editor needs its program file as well as map mode; the file is looked for at each call,
    // so each paint and key press sees the present state of the disk.
    case kTrackEditorButton:
        return QFileInfo(modulePath(QStringLiteral("VX_TrackEditor"))).isFile() && status(S::MapMode) == QLatin1String("1");
    case kMapButton:
        return status(S::MapMode) == QLatin1String("1");
    default:
        return index >= 0 && index < kButtonCount;
    }
}

// The index is not checked and must be 0 to 5. A running scan has the same caption as an idle one,
// "Scanning"; only the green colour in drawButtons() tells them apart.
QString Window::buttonCaption(int index)
{
    if (index == kScanButton && m_scanRunning)
        return m_scanStartPending ? tr("Running...") : tr("Scanning");
    if (index == kOptionsButton && app()->settings()->newInterface())
        return tr("Profiles");
    return tr(MainMenuButtonTable[index].caption);
}

// Does not ask whether the button is enabled: callers check isButtonEnabled() first. An index
// outside 0 to 5, such as -1 for "none pressed", does nothing.
void Window::runButtonAction(int index)
{
    switch (index) {
    case 0: startScanModule(); break;
    case 1: openFilesList(); break;
    case 2: QCoreApplication::quit(); break;
    case 3: openSettings(); break;
    case 4: startTrackEditor(); break;
    case 5: startMapViewer(); break;
    default: break;
    }
}

void Window::doButtonAction()
{
    const int index = m_pressedButton;
    // Cleared before the action, since an action may run its own event loop, as the files list
    // does, and the window would go on painting the button as pressed. m_buttonPressed stays set
    // until the action returns, so mousePressEvent() accepts no new press meanwhile.
    m_pressedButton = -1;
    update();
    runButtonAction(index);
    m_buttonPressed = false;
}

void Window::openSettings()
{
    if (m_settingsOpener)
        m_settingsOpener(this);
}

void Window::openFilesList()
{
    // exec() returns only when the form closes; until then mouseWheelSlot() reads this flag and
    // leaves the wheel alone.
    m_filesListOpen = true;
    FilesListForm form(this);
    form.exec();
    m_filesListOpen = false;
}

void Window::moveSelection(bool forward)
{
    // F1..F6 are the indices 0, 3, 1, 4, 2, 5.
    int s = m_selectedButton;
    // Left column indices are 0 to 2, right column 3 to 5. Forward from 1 gives 4 (same row,
    // right), from 4 gives 2 (next row, left), and from 5 or no selection 0. Backward mirrors
    // this, with 5 after 0 or no selection. Disabled buttons are not skipped; Enter checks for
    // them.
    if (forward)
        s = (s < 0 || s == 5) ? 0 : s <= 2 ? s + 3 : s - 2;
    else
        s = (s <= 0) ? 5 : s <= 2 ? s + 2 : s - 3;
    m_selectedButton = s;
    // Starting a running timer restarts it, so the selection lasts five seconds from the latest
    // step, not from the first.
    m_selectionTimer->start(kSelectionMs);
    update();
}

// Asks for no repaint itself; keyPressEvent() follows it with update().
void Window::clearSelection()
{
    m_selectedButton = -1;
    m_selectionTimer->stop();
}

void Window::buttDeactive()
{
    m_selectedButton = -1;
    update();
}

void Window::startScanSlot()
{
    if (isButtonEnabled(kScanButton))
        startScanModule();
}

// The menu is not owned here and must live until showButtons() or a call with null. A null menu
// leaves the shown flag false, and the input handlers test that flag before they use the pointer.
void Window::showProfilesMenu(CoveringMenu *menu)
{
    m_profilesMenu = menu;
    m_profilesMenuShown = menu != nullptr;
    repaint();
}

void Window::showButtons()
{
    // The menu pointer keeps its old value; only the flag says whether it may be used.
    m_profilesMenuShown = false;
    repaint();
}

void Window::repaintWindow()
{
    update();
}

void Window::setBTPCommandSlot(CDeviceTest::eBTPCommand command)
{
    m_deviceTest.pendingCommand = command;
}

void Window::startDeviceTesting()
{
    m_deviceTest.startTesting();
}

void Window::susiIndicatorSlot(int value)
{
    if (app()->settings()->susiInterface())
        m_indicator->showIndicator(value);
}

void Window::tellSettingsNotSaved(const QString &text)
{
    // A file that was not clean text was told at start, with its consequence.
    if (!app()->settings()->readCleanly())
        return;
    // Not modal, as the start's settings message: the launcher goes on.
    auto *box = new QMessageBox(QMessageBox::Warning, tr("Warning"), text, QMessageBox::Ok, this);
    // show() returns at once, so the box lives on the heap and deletes itself when closed.
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setObjectName(QStringLiteral("settingsNotSavedMessage"));
    box->setWindowModality(Qt::NonModal);
    box->show();
}

void Window::updateTime()
{
    CStatusTable *table = app()->statusTable();
    // True before the first paint, and again once a minute has passed since the last one, so the
    // clock moves on even when no status changes.
    bool changed = !m_lastPaintTime.isValid() || m_lastPaintTime.elapsed() > 60000;
    // isChanged() stands on the left of the "or", so it is asked for every id; the other way
    // round, the first change found would skip the rest.
    for (int id : {18, 20, 31, 30, 34, 35, 21, 0, 13, 22})
        changed = table->isChanged(id) || changed;
    // Nothing draws the battery percentage: its flag is taken here, or one change would repaint
    // the window every half second from then on.
    table->value(S::BatteryPercent, true);
    if (changed)
        update();
}

// --- input ----------------------------------------------------------------------------------

void Window::mousePressEvent(QMouseEvent *event)
{
    if (m_profilesMenuShown) {
        m_profilesMenu->activateMenuWindow();
        return;
    }
    // A press during a held one, from a second mouse button for instance, is ignored. The action
    // itself waits for the release.
    if (m_buttonPressed)
        return;
    for (int i = 0; i < kButtonCount; ++i) {
        if (!m_buttonRects.value(i).contains(event->position().toPoint()))
            continue;
        if (!isButtonEnabled(i))
            break;
        m_pressedButton = i;
        m_buttonPressed = true;
        update();
        break;
    }
}

void Window::mouseMoveEvent(QMouseEvent *event)
{
    if (m_profilesMenuShown) {
        m_profilesMenu->activateMenuWindow();
        return;
    }
    const QPoint pos = event->position().toPoint();
    for (int i = 0; i < kButtonCount; ++i) {
        if (!m_buttonRects.value(i).contains(pos))
            continue;
        if (!isButtonEnabled(i))
            return;
        m_pressedButton = i;
        m_buttonPressed = true;
        update();
        return;
    }
    // Sliding off a button cancels the press, so letting go there runs nothing. Sliding on to an
    // enabled button arms that one, with no new press needed.
    m_pressedButton = -1;
    m_buttonPressed = false;
    update();
}

void Window::mouseReleaseEvent(QMouseEvent *)
{
    if (m_profilesMenuShown) {
        m_profilesMenu->activateMenuWindow();
        return;
    }
    if (m_buttonPressed) {
        const int index = m_pressedButton;
        // Cleared before the action runs, for the same reason as in doButtonAction().
        m_pressedButton = -1;
        update();
        runButtonAction(index);
    }
    m_buttonPressed = false;
    clearSelection();
}

void Window::keyPressEvent(QKeyEvent *event)
{
    if (app()->settings()->susiInterface())
        debug(QStringLiteral("Window key event"));
    if (m_profilesMenuShown) {
        m_profilesMenu->handleKey(event);
        return;
    }
    // Shifted keys are hardware controls. They return before the end of the function, so they
    // leave a selection in place.
    if (event->modifiers() & Qt::ShiftModifier) {
        switch (event->key()) {
        case Qt::Key_F1: app()->toggleGPIO(2); break;
        case Qt::Key_F2: app()->toggleGPIO(1); break;
        case Qt::Key_F3: app()->brightnessUp(); break;
        case Qt::Key_F4: app()->brightnessDown(); break;
        default: QMainWindow::keyPressEvent(event); break;
        }
        return;
    }
    switch (event->key()) {
    case Qt::Key_F1:
    case Qt::Key_F7:
        if (isButtonEnabled(kScanButton))
            startScanModule();
        break;
    case Qt::Key_F2: openSettings(); break;
    case Qt::Key_F3: openFilesList(); break;
    case Qt::Key_F4:
        if (isButtonEnabled(kTrackEditorButton))
            startTrackEditor();
        break;
    case Qt::Key_F5: QCoreApplication::quit(); break;
    case Qt::Key_F6:
        if (isButtonEnabled(kMapButton))
            startMapViewer();
        break;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        // With nothing selected Enter does nothing. After one PageDown from that state index 0 is
        // selected, and Enter starts a scan if that button is enabled.
        if (m_selectedButton >= 0 && isButtonEnabled(m_selectedButton))
            runButtonAction(m_selectedButton);
        break;
    // The paging keys return at once; falling through to clearSelection() below would undo the
    // step just made.
    case Qt::Key_PageUp: moveSelection(false); return;
    case Qt::Key_PageDown: moveSelection(true); return;
    default: QMainWindow::keyPressEvent(event); break;
    }
    clearSelection();
    update();
}

void Window::wheelTurned(int delta)
{
    // The division drops the fraction: a usual notch of 120 gives 2, while a small turn of 30
    // gives 0 and is lost, not added up. Only the sign counts, so a turn of 360 still moves one
    // step. A positive turn goes backward.
    const int d = delta / 45;
    if (d > 0)
        moveSelection(false);
    else if (d < 0)
        moveSelection(true);
}

void Window::wheelEvent(QWheelEvent *event)
{
    if (app()->settings()->susiInterface())
        debug(QStringLiteral("Window wheel event"));
    if (m_profilesMenuShown)
        m_profilesMenu->handleWheel(event);
    else
        wheelTurned(event->angleDelta().y());
}

void Window::mouseWheelSlot(QWheelEvent *event)
{
    // The files list is open over the menu; without this check its wheel turns would also move the
    // selection underneath.
    if (m_filesListOpen)
        return;
    wheelEvent(event);
}

bool Window::event(QEvent *event)
{
    if (event->type() != QEvent::ToolTip)
        return QMainWindow::event(event);
    auto *help = static_cast<QHelpEvent *>(event);
    for (int i = 0; i < kButtonCount; ++i) {
        if (m_buttonRects.value(i).contains(help->pos())) {
            // The context must be the one the table's texts were marked with, which is not this
            // class's own.
            QToolTip::showText(help->globalPos(), QCoreApplication::translate("Menu tooltip", MainMenuButtonTable[i].toolTip));
            return true;
        }
    }
    for (int k = 0; k < kTileKinds; ++k) {
        const QRect r = m_panelTileRects.value(k);
        // Tiles left out of the last paint have a null rectangle. tileShown() is asked again
        // because a tile may have gone since that paint.
        if (!r.isNull() && tileShown(k) && r.contains(help->pos())) {
            QToolTip::showText(help->globalPos(), tileToolTip(k));
            return true;
        }
    }
    QToolTip::hideText();
    event->ignore();
    return true;
}

void Window::resizeEvent(QResizeEvent *event)
{
    // Only noted here: the fonts are fitted in the next paint, where a painter and the button size
    // are at hand.
    m_needsLayout = true;
    QMainWindow::resizeEvent(event);
}

void Window::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::LanguageChange) {
        debug(QStringLiteral("Language change event"));
        // Captions in another language have other lengths, so the font size must be fitted again.
        m_needsLayout = true;
        return;
    }
    QMainWindow::changeEvent(event);
}

// --- drawing --------------------------------------------------------------------------------

QPixmap Window::cachedPixmap(const QString &name)
{
    // A failed load is stored too, as a null pixmap, so a missing image is tried only once.
    auto it = m_pixmapCache.find(name);
    if (it == m_pixmapCache.end())
        it = m_pixmapCache.insert(name, QPixmap(name));
    return it.value();
}

void Window::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    const int w = width();
    const int h = height();
    if (m_background.isNull()) {
        painter.setPen(QColor(192, 192, 192));
        painter.setBrush(QColor(192, 192, 192));
        painter.drawRect(0, 0, w, h);
    } else {
        painter.drawPixmap(QRect(0, 0, w, h), m_background);
    }

    const int cellW = w / 4;
    const int cellH = h / 4;
    int bw = cellW;
    int bh = cellH;
    double scaleW = 0;
    double scaleH = 0;
    if (m_buttonImagesFound && cellW > 0 && cellH > 0) {
        scaleW = double(m_buttonImageWidth) / cellW;
        scaleH = double(m_buttonImageHeight) / cellH;
        // The larger ratio decides, so the image fits its cell both ways and keeps its
        // proportions; smaller images are not enlarged. In a 1024x768 window the cell is 256x192;
        // a 320x200 image has ratios 1.25 and 1.04, and dividing by 1.25 gives 256x160.
        const double ratio = std::max(scaleW, scaleH);
        if (ratio < 1) {
            bw = m_buttonImageWidth;
            bh = m_buttonImageHeight;
        } else {
            bw = int(m_buttonImageWidth / ratio);
            bh = int(m_buttonImageHeight / ratio);
        }
    }
    // Four equal gaps across: left edge, between the columns, before the tiles, right edge. In the
    // example above, (1024 - 512 - 162) / 4 = 87 and (768 - 480) / 4 = 72, so button 4 (column 1,
    // row 1) starts at 430, 304.
    const int hgap = (w - 2 * bw - kTileWidth) / 4;
    const int vgap = (h - 3 * bh) / 4;
    for (int i = 0; i < kButtonCount; ++i)
        m_buttonRects[i] = QRect(hgap + (i / 3) * (bw + hgap), vgap + (i % 3) * (bh + vgap), bw, bh);

    if (m_needsLayout) {
        debug(QStringLiteral("Initial sizes of buttons w=%1 h=%2").arg(cellW).arg(cellH));
        if (m_buttonImagesFound)
            debug(QStringLiteral("Button scale w=%1 h=%2").arg(scaleW).arg(scaleH));
        debug(QStringLiteral("Button %1x%2  dists %3, %4").arg(bw).arg(bh).arg(hgap).arg(vgap));
        // Must come before the drawing below, which uses the caption size and clock height set
        // here.
        layOut(painter, bw, bh, hgap, vgap);
    }
    if (!m_profilesMenuShown)
        drawButtons(painter, bw, bh, hgap, vgap);
    drawTilesAndClock(painter, bw, hgap, vgap);

    // Plain buttons have no "on" image, so a pressed one is inverted: difference with white turns
    // the grey 100 into 155 and white text into black.
    if (!m_buttonImagesFound && m_pressedButton >= 0 && !m_profilesMenuShown) {
        painter.setCompositionMode(QPainter::CompositionMode_Difference);
        painter.setBrush(Qt::white);
        painter.setPen(QPen(Qt::black, 2));
        const double r = int(bh * 0.2);
        painter.drawRoundedRect(m_buttonRects.value(m_pressedButton), r, r);
        painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    }
    m_needsLayout = false;
    m_lastPaintTime.start();
}

// Finds the largest font in which the longest caption, by number of characters, stays under 90% of
// the button's width and 30% of its height. The one size then serves captions, key labels and
// clock.
void Window::layOut(QPainter &painter, int bw, int bh, int, int)
{
    QString longest;
    for (int i = 0; i < kButtonCount; ++i) {
        const QString caption = tr(MainMenuButtonTable[i].caption);
        if (caption.size() > longest.size())
            longest = caption;
    }
    debug(QStringLiteral("Max length string: '%1'").arg(longest));
    const QString framed = QLatin1Char(' ') + longest + QLatin1Char(' ');
    const QString clock = clockText();
    QFont font = painter.font();
    int size = 1;
    // Bounded: a window of any size stops long before.
    for (; size < 1000; ++size) {
        font.setPointSize(size);
        const QFontMetrics fm(font);
        const QRect caption = fm.boundingRect(QRect(), Qt::AlignCenter, framed);
        const QRect clockBox = fm.boundingRect(QRect(), Qt::AlignCenter, clock);
        // The last value kept comes from the size that ended the loop, one point above the size
        // used, so the reserve is slightly generous.
        m_clockBoxHeight = int(1.5 * clockBox.height());
        if (caption.width() >= 0.9 * bw || caption.height() >= 0.3 * bh)
            break;
    }
    // The size that ended the loop was too big, so the one before it is taken. If even size 1 was
    // too big this is 0, and the drawing code falls back to 12.
    m_captionPointSize = size - 1;

    if (!m_buttonImagesFound) {
        m_plainButtonIcons.clear();
        for (int i = 0; i < kButtonCount; ++i) {
            QPixmap icon(QStringLiteral(":/Images/") + QLatin1String(MainMenuButtonTable[i].image));
            // Icons are only ever shrunk, and from a fresh load at each layout, so repeated
            // resizing does not blur them further.
            if (icon.height() > 0.66 * bh)
                icon = icon.scaledToHeight(int(0.66 * bh), Qt::SmoothTransformation);
            m_plainButtonIcons.insert(i, icon);
        }
    }
}

void Window::drawButtons(QPainter &painter, int bw, int bh, int, int)
{
    QFont font = painter.font();
    font.setPointSize(m_captionPointSize < 1 ? 12 : m_captionPointSize);
    painter.setFont(font);
    const QFontMetrics fm(font);
    const double r = int(bh * 0.2);
    for (int i = 0; i < kButtonCount; ++i) {
        const QRect rect = m_buttonRects.value(i);
        const bool highlighted = i == m_pressedButton || i == m_selectedButton;
        if (m_buttonImagesFound) {
            // Image names count from 1: index 3 highlighted is b4_on.png.
            const QString name = QStringLiteral(":Images_VX_Main/b%1_%2.png").arg(i + 1).arg(highlighted ? QStringLiteral("on") : QStringLiteral("off"));
            painter.drawPixmap(rect, cachedPixmap(name));
        } else {
            painter.setPen(QPen(Qt::black, 2));
            painter.setBrush(QColor(100, 100, 100));
            painter.drawRoundedRect(rect, r, r);
            const QPixmap icon = m_plainButtonIcons.value(i);
            if (!icon.isNull())
                painter.drawPixmap(rect.left() + (bw - icon.width()) / 2, rect.top() + int((0.66 * bh - icon.height()) * 0.5), icon);
        }
        // The caption is centred in the strip from here to the button's bottom edge. For an image
        // button 160 high with its top at 72, the strip starts at 168 and is 64 high.
        const int captionTop = rect.top() + (m_buttonImagesFound ? int(0.6 * bh) : int(0.5 * bh));
        const QRect captionRect(rect.left(), captionTop, rect.width(), rect.bottom() - captionTop + 1);
        QColor colour = Qt::white;
        // The order matters: a running scan makes its button disabled as well, so green must be
        // tested before grey. A selected but disabled button stays grey.
        if (i == kScanButton && m_scanRunning)
            colour = QColor(0, 255, 0);
        else if (!isButtonEnabled(i))
            colour = QColor(150, 150, 150);
        else if (highlighted)
            colour = Qt::black;
        painter.setPen(colour);
        painter.drawText(captionRect, Qt::AlignCenter, buttonCaption(i));

        const QString key = QStringLiteral("F%1").arg(kKeyLabels[i]);
        // The right column's labels sit at the right edge, with room measured for "F6".
        const int keyX = i < 3 ? rect.left() + 10 : rect.right() - (fm.horizontalAdvance(QStringLiteral("F6")) + 10);
        painter.setPen(Qt::white);
        painter.drawText(keyX, rect.top() + fm.height(), key);
    }
}

void Window::drawTilesAndClock(QPainter &painter, int bw, int hgap, int vgap)
{
    const int h = height();
    int n = tileCount();
    // Tiles share the height as if all seven were shown, but never stand closer than their own
    // height. With h 768, vgap 72 and a clock height of 60, the share is 86, so the step is 99.
    const int step = std::max(kTileHeight, int((h - vgap - 1.5 * m_clockBoxHeight) / 7));
    const int x = 3 * hgap + 2 * bw;
    while (n > 0 && vgap + n * step > h)
        --n;
    // Emptied first, so that a tile no longer drawn leaves no place for a tool tip. When room is
    // short, the kinds with the highest numbers drop out.
    for (int k = 0; k < kTileKinds; ++k)
        m_panelTileRects[k] = QRect();
    int y = vgap;
    int drawn = 0;
    for (int k = 0; k < kTileKinds && drawn < n; ++k) {
        if (!tileShown(k))
            continue;
        // The overlay may change pen, brush or font; restoring keeps that from the next tile and
        // the clock.
        painter.save();
        painter.drawPixmap(x, y, tileIcon(k));
        drawTileOverlay(k, x, y, painter);
        painter.restore();
        m_panelTileRects[k] = QRect(QPoint(x, y), QPoint(x + kTileWidth - 1, y + kTileHeight - 1));
        y += step;
        ++drawn;
    }

    // The clock under the last tile, or at the foot of the window when much room is left.
    int clockTop = vgap + (drawn - 1) * step + kTileHeight;
    // With the numbers above, four tiles end at 468 and leave 300, more than 120, so the clock
    // moves to 678. Six tiles end at 666 and leave 102, so it follows directly. Seven end at 765
    // and leave 3, so it is not drawn.
    if (h - clockTop > 2 * m_clockBoxHeight)
        clockTop = int(h - 1.5 * m_clockBoxHeight);
    // Stays null when there is no room, which tells readers of clockRect() that no clock is shown.
    m_clockRect = QRect();
    if (h - clockTop < m_clockBoxHeight)
        return;
    const QRect area(QPoint(x - hgap, clockTop), QPoint(x + hgap + kTileWidth - 1, h - 1));
    QFont font = painter.font();
    font.setPointSize(m_captionPointSize < 1 ? 12 : m_captionPointSize);
    painter.setFont(font);
    const QFontMetrics fm(font);
    // The backing picture is sized from the date, the wider of the two lines, with a tenth to
    // spare; 2.1 line heights hold time and date.
    const QRect date = fm.boundingRect(QDateTime::currentDateTime().toString(QStringLiteral("dd.MM.yyyy")));
    const int boxW = int(1.1 * date.width());
    const int boxH = int(2.1 * date.height());
    const QRect box(area.center().x() - boxW / 2, area.center().y() - boxH / 2, boxW, boxH);
    painter.drawPixmap(box, cachedPixmap(QStringLiteral(":/Images_VX_Main/TimeBack.png")));
    painter.setPen(Qt::black);
    painter.drawText(area, Qt::AlignCenter, clockText());
    m_clockRect = box;
}
