/*
 * Shows two frameless button menus over the main window: one picks a scan profile, the other,
 * opened on top of it, edits that profile's parameters. The shared base class lays out and paints
 * the buttons and turns mouse, wheel and key input into a button index, which the derived menu's
 * runAction() carries out; a result of true closes the menu. While a dialog or the second menu is
 * open, input is passed on to it first. The free functions at the end create the profiles menu on
 * demand, or fall back to the older settings dialog.
 */
#include "profwidget.h"

#include "desktopcompositor.h"
#include "devicetest.h"
#include "encoderform.h"
#include "epsilonform.h"
#include "gpsvform.h"
#include "mainwindow.h"
#include "pointsnumform.h"
#include "profilemenuhost.h"
#include "rangeform.h"
#include "scanmodeform.h"
#include "settingsfile.h"
#include "settingsopener.h"
#include "setupform.h"
#include "setupformnew.h"
#include "statustable.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QCursor>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QProcess>
#include <QTimer>
#include <QToolTip>
#include <QWheelEvent>

namespace {

// Time between an action that returned true and the closing of the menu.
constexpr int kCloseDelayMs = 100;
// A function key lights its button for this long before the action runs.
constexpr int kFunctionKeyDelayMs = 200;
// A highlight made by wheel or keys goes out this long after its last move.
constexpr int kSelectionMs = 5000;
// The fitting stops here whatever the button size.
constexpr int kLargestPointSize = 400;
const QColor kDisabled(150, 150, 150);
const QColor kPlainValue(190, 190, 190);

// The texts are untranslated sources, passed through tr() whenever they are needed. The context
// given to QT_TRANSLATE_NOOP has to match the class whose tr() looks them up, or the translation
// is not found.
struct ButtonRow
{
    const char *image;
    const char *caption;
    const char *toolTip;
};

// The position in the table is the button index, and the first five rows form the left column.
// runAction(), isButtonEnabled() and nextButton() of ProfWidget rely on this order, so moving a
// row means changing them too.
constexpr ButtonRow ProfileMenuButtonTable[] = {
    {"b_off.png", QT_TRANSLATE_NOOP("ProfWidget", "Concrete"), QT_TRANSLATE_NOOP("ProfWidget", "Concrete Structure Detection Scan Mode")},
    {"b_off.png", QT_TRANSLATE_NOOP("ProfWidget", "Tunnel"), QT_TRANSLATE_NOOP("ProfWidget", "Tunnel Detection Scan Mode")},
    {"b_off.png", QT_TRANSLATE_NOOP("ProfWidget", "User's settings"), QT_TRANSLATE_NOOP("ProfWidget", "Custom Scan Mode")},
    {"b_off.png", QT_TRANSLATE_NOOP("ProfWidget", "Additional\nparameters"), QT_TRANSLATE_NOOP("ProfWidget", "Set of the additional parameters")},
    {"b_off.png", QT_TRANSLATE_NOOP("ProfWidget", "Back"), QT_TRANSLATE_NOOP("ProfWidget", "Go to the main menu")},
    {"b_off.png", QT_TRANSLATE_NOOP("ProfWidget", "Highway"), QT_TRANSLATE_NOOP("ProfWidget", "Road Detection Scan Mode")},
    {"b_off.png", QT_TRANSLATE_NOOP("ProfWidget", "Geophysics"), QT_TRANSLATE_NOOP("ProfWidget", "Geological Survey Detection ")},
    {"b_off.png", QT_TRANSLATE_NOOP("ProfWidget", "Vorlane 32"), QT_TRANSLATE_NOOP("ProfWidget", "Trundle 2D Scan mode")},
    {"b_off.png", QT_TRANSLATE_NOOP("ProfWidget", "Cross-section\nrecall"), QT_TRANSLATE_NOOP("ProfWidget", "Run tne external programm")},
    {"b_off.png", QT_TRANSLATE_NOOP("ProfWidget", "Start"), QT_TRANSLATE_NOOP("ProfWidget", "Start pf scanning with active profile")},
};

// Indexed like the table above, but with four rows to a column. valueText() and the other switches
// of ProfSetupWidget use the same numbers.
constexpr ButtonRow ProfileSetupButtonTable[] = {
    {"b_off.png", QT_TRANSLATE_NOOP("ProfSetupWidget", "Sample number"), QT_TRANSLATE_NOOP("ProfSetupWidget", "Set number of points")},
    {"b_off.png", QT_TRANSLATE_NOOP("ProfSetupWidget", "Epsilon"), QT_TRANSLATE_NOOP("ProfSetupWidget", "Set epsilon value")},
    {"b_off.png", QT_TRANSLATE_NOOP("ProfSetupWidget", "Odometer"), QT_TRANSLATE_NOOP("ProfSetupWidget", "Set encoder type")},
    {"b_off.png", QT_TRANSLATE_NOOP("ProfSetupWidget", "Back"), QT_TRANSLATE_NOOP("ProfSetupWidget", "Return to the profilies window")},
    {"b_off.png", QT_TRANSLATE_NOOP("ProfSetupWidget", "Range"), QT_TRANSLATE_NOOP("ProfSetupWidget", "Set range")},
    {"b_off.png", QT_TRANSLATE_NOOP("ProfSetupWidget", "Scan mode"), QT_TRANSLATE_NOOP("ProfSetupWidget", "Set scam mode")},
    {"b_off.png", QT_TRANSLATE_NOOP("ProfSetupWidget", "GPS, video"), QT_TRANSLATE_NOOP("ProfSetupWidget", "Set parameters for GPS and video")},
    {"b_off.png", QT_TRANSLATE_NOOP("ProfSetupWidget", "Start"), QT_TRANSLATE_NOOP("ProfSetupWidget", "Start scanning")},
};

// Builds the resource path of a button picture: "b_off.png" gives ":/Images_VX_Main/b_off.png", or
// ":/Images_VX_Main/b_on.png" for a lit button.
QString imageName(const char *image, bool on)
{
    QString name = QLatin1String(image);
    if (on)
        name.replace(QLatin1String("_off"), QLatin1String("_on"));
    return QStringLiteral(":/Images_VX_Main/%1").arg(name);
}

} // namespace

// --- what both menus share ---------------------------------------------------------------------

ProfileMenuBase::ProfileMenuBase(ProfileMenuHost &host, CDeviceTest *deviceTest, QWidget *parent, QRect geometry,
                                 int buttons, int rows, int heightParts)
    : QWidget(parent), deviceTest(deviceTest), m_host(host), m_buttons(buttons), m_rows(rows), m_heightParts(heightParts)
{
    // Qt::Window makes the menu a top-level window although it has a parent, so the position given
    // to move() below is in screen coordinates.
    setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
    // No WA_PaintOnScreen: under Qt 6 it asks for a paint engine of the widget's own, and
    // QPainter then draws nothing on X11.
    setAttribute(Qt::WA_NoSystemBackground);
    // A translucent window only where the screen composes: elsewhere its clear pixels would be
    // shown black, over the main window and around the dialogs the menu opens.
    m_translucent = desktopcompositor::isRunning();
    setAttribute(Qt::WA_TranslucentBackground, m_translucent);
    // QRect::right() is left + width - 1, hence the + 1: edges 10 and 739 give a width of 730.
    resize(geometry.right() - geometry.left() + 1, geometry.bottom() - geometry.top() + 1);
    move(geometry.left(), geometry.top());
    // The rectangles stay empty until the first paint fills them in. An empty rectangle contains
    // no point, so hitButton() finds nothing before that.
    for (int i = 0; i < m_buttons; ++i)
        buttonRects.insert(i, QRect());
    selectionTimer = new QTimer(this);
    selectionTimer->setSingleShot(true);
    connect(selectionTimer, &QTimer::timeout, this, &ProfileMenuBase::buttDeactive);
}

// Buttons fill two columns from top to bottom, with equal gaps around them. For a 900 x 600 menu
// with 5 rows and 6 height parts, a button is 300 x 100, hgap is 100 and vgap is 600 - 500 over 6,
// so 16. Index 7 is then column 1, row 2: left 100 + 400 = 500, top 16 + 2 * 116 = 248.
QRect ProfileMenuBase::buttonGeometry(int index) const
{
    const int w = width();
    const int h = height();
    const int bw = w / 3;
    const int bh = h / m_heightParts;
    const int hgap = (w - 2 * bw) / 3;
    const int vgap = (h - m_rows * bh) / (m_rows + 1);
    const int left = hgap + (index / m_rows) * (bw + hgap);
    const int top = vgap + (index % m_rows) * (bh + vgap);
    return QRect(QPoint(left, top), QPoint(left + bw - 1, top + bh - 1));
}

// The caption takes the upper 60% of the button; one with a line break moves down by a twentieth
// of the height. With a height of 100 that is rows 0 to 59, or 5 to 64 for two lines.
QRect ProfileMenuBase::captionRect(int index) const
{
    const QRect r = buttonGeometry(index);
    const int h = r.height();
    const int t = r.top() + (buttonCaption(index).contains(QLatin1Char('\n')) ? h / 20 : 0);
    return QRect(QPoint(r.left(), t), QPoint(r.right(), t + int(0.6 * h) - 1));
}

// The value takes 40% of the height near the bottom edge and moves down together with a two-line
// caption. With a height of 100 it covers rows 55 to 94, or 60 to 99 under two lines.
QRect ProfileMenuBase::valueRect(int index) const
{
    const QRect r = buttonGeometry(index);
    const int h = r.height();
    const int s = h / 20;
    const int t = r.top() + (buttonCaption(index).contains(QLatin1Char('\n')) ? s : 0);
    return QRect(QPoint(r.left(), t + h - int(0.4 * h) - s), QPoint(r.right(), t + h - 1 - s));
}

QString ProfileMenuBase::valueText(int) const
{
    return QString();
}

bool ProfileMenuBase::buttonExists(int index) const
{
    return index >= 0 && index < m_buttons;
}

int ProfileMenuBase::activeProfile() const
{
    return m_host.settings()->profile();
}

// Flags are counted from 1. A position outside the string gives a null QChar, which differs from
// '0', so callers treat a flag that has not been reported as not switched off.
QChar ProfileMenuBase::deviceFlag(int n) const
{
    const QString flags = m_host.statusTable()->value(CDeviceTest::kDeviceFlagsId, true);
    return n >= 1 && n <= flags.size() ? flags.at(n - 1) : QChar();
}

// A scan is refused when flags 4 and 2 are both '0', or when flag 10 is '0' while the sensor type
// is 1. Either of flags 4 and 2 is enough to pass the first test.
bool ProfileMenuBase::scanStartAllowed() const
{
    const QChar zero(QLatin1Char('0'));
    if (deviceFlag(4) == zero && deviceFlag(2) == zero)
        return false;
    return !(deviceFlag(10) == zero && m_host.settings()->dispSensorType() == 1);
}

// The result of runAction() decides whether the menu goes away. Closing is left to a timer, so the
// handler that called this finishes first.
void ProfileMenuBase::runActionOf(int index)
{
    if (runAction(index))
        QTimer::singleShot(kCloseDelayMs, this, &ProfileMenuBase::closeMenu);
}

void ProfileMenuBase::doButtonAction()
{
    const int index = pressedButton;
    // The press may have been cancelled while the function key's timer ran, for instance by moving
    // the mouse off the buttons.
    if (index == -1)
        return;
    // Cleared before the action, because an action can run a dialog with its own event loop and
    // the button must not be painted as pressed behind it.
    pressedButton = -1;
    update();
    runActionOf(index);
    buttonPressed = false;
}

void ProfileMenuBase::closeMenu()
{
    close();
}

void ProfileMenuBase::buttDeactive()
{
    selectedButton = -1;
    update();
}

// Each move restarts the timer, so the highlight lasts as long as the user keeps turning the wheel
// or paging.
void ProfileMenuBase::moveSelection(bool next)
{
    selectedButton = nextButton(selectedButton, next);
    selectionTimer->start(kSelectionMs);
    update();
}

// Tests against the rectangles stored by the last paint, not freshly computed ones. Buttons that
// do not exist for the current profile are skipped, since their old rectangles may still be
// stored.
int ProfileMenuBase::hitButton(const QPoint &position) const
{
    for (int i = 0; i < m_buttons; ++i)
        if (buttonExists(i) && buttonRects.value(i).contains(position))
            return i;
    return -1;
}

bool ProfileMenuBase::event(QEvent *event)
{
    if (event->type() != QEvent::ToolTip)
        return QWidget::event(event);
    auto *help = static_cast<QHelpEvent *>(event);
    const int index = hitButton(help->pos());
    if (index >= 0) {
        QToolTip::showText(help->globalPos(), buttonToolTip(index));
    } else {
        QToolTip::hideText();
        event->ignore();
    }
    return true;
}

void ProfileMenuBase::mousePressEvent(QMouseEvent *event)
{
    // A second press while one is under way, such as another mouse button, is ignored.
    if (forwardMouse() || buttonPressed)
        return;
    const int index = hitButton(event->position().toPoint());
    if (index >= 0 && isButtonEnabled(index)) {
        pressedButton = index;
        buttonPressed = true;
        update();
    }
}

void ProfileMenuBase::mouseMoveEvent(QMouseEvent *event)
{
    if (forwardMouse())
        return;
    const int index = hitButton(event->position().toPoint());
    // Dragging off the buttons cancels the press, so letting go there runs nothing.
    if (index < 0) {
        pressedButton = -1;
        buttonPressed = false;
        update();
        return;
    }
    if (!isButtonEnabled(index))
        return;
    // Dragging onto another enabled button moves the press to it, and the release acts on that
    // one.
    pressedButton = index;
    buttonPressed = true;
    update();
}

void ProfileMenuBase::mouseReleaseEvent(QMouseEvent *)
{
    if (forwardMouse())
        return;
    if (buttonPressed) {
        // Copied and reset before the action runs, for the same reason as in doButtonAction().
        const int index = pressedButton;
        pressedButton = -1;
        update();
        if (index >= 0)
            runActionOf(index);
    }
    buttonPressed = false;
    selectedButton = -1;
    selectionTimer->stop();
}

void ProfileMenuBase::wheelEvent(QWheelEvent *event)
{
    if (m_host.settings()->susiInterface())
        m_host.writeDebugLog(QStringLiteral("%1 mode wheel event").arg(QLatin1String(menuName())), 0);
    if (forwardWheel(event))
        return;
    // Only the sign of the result counts. A usual wheel notch of 120 gives 2 and still moves by
    // one button, while a small touchpad delta of 30 gives 0 and moves nothing. Turning up goes to
    // the previous button.
    const int steps = event->angleDelta().y() / 45;
    if (steps > 0)
        moveSelection(false);
    else if (steps < 0)
        moveSelection(true);
}

void ProfileMenuBase::keyPressEvent(QKeyEvent *event)
{
    if (m_host.settings()->susiInterface())
        m_host.writeDebugLog(QStringLiteral("%1 key event").arg(QLatin1String(menuName())), 0);
    // An open dialog or the second menu gets the key first; when it has been passed on, this menu
    // must not act on it as well.
    if (forwardKey(event))
        return;
    const int key = event->key();
    // Keys with Shift are handled apart and return early, so Shift+F1 switches a board pin and
    // never presses the first button.
    if (event->modifiers() & Qt::ShiftModifier) {
        switch (key) {
        case Qt::Key_F1: m_host.toggleGPIO(2); break;
        case Qt::Key_F2: m_host.toggleGPIO(1); break;
        case Qt::Key_F3: m_host.brightnessUp(); break;
        case Qt::Key_F4: m_host.brightnessDown(); break;
        default: QWidget::keyPressEvent(event); break;
        }
        return;
    }
    if (key == Qt::Key_PageUp || key == Qt::Key_PageDown) {
        moveSelection(key == Qt::Key_PageDown);
        return;
    }
    // A button is already pressed, perhaps waiting for its timer. Taking another key now could
    // start a second timer for the same pressedButton.
    if (pressedButton != -1) {
        QWidget::keyPressEvent(event);
        return;
    }
    switch (key) {
    case Qt::Key_Escape:
        close();
        break;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        // The highlighted button may be disabled, or may not exist for this profile, because
        // nextButton() walks over such buttons too.
        if (selectedButton >= 0 && buttonExists(selectedButton) && isButtonEnabled(selectedButton))
            runActionOf(selectedButton);
        break;
    // The function keys do not follow the table order. F1 to F5 press indexes 0, 2, 4, 1 and 3; in
    // the profiles menu F2 is therefore "User's settings" and F3 is "Back".
    case Qt::Key_F1: pressedButton = 0; break;
    case Qt::Key_F2: pressedButton = 2; break;
    case Qt::Key_F3: pressedButton = 4; break;
    case Qt::Key_F4: pressedButton = 1; break;
    case Qt::Key_F5: pressedButton = 3; break;
    default: QWidget::keyPressEvent(event); break;
    }
    selectedButton = -1;
    selectionTimer->stop();
    // Only a function key can have set this, since the test before the switch let through nothing
    // but -1. The wait lets the user see the button light up before doButtonAction() runs.
    if (pressedButton != -1) {
        buttonPressed = true;
        update();
        QTimer::singleShot(kFunctionKeyDelayMs, this, &ProfileMenuBase::doButtonAction);
    }
}

// Length is counted in characters here, not in pixels. The line goes to the debug log and does not
// affect the layout.
void ProfileMenuBase::writeLayoutLine(const QStringList &captions) const
{
    QString longest;
    for (const QString &caption : captions)
        for (const QString &line : caption.split(QLatin1Char('\n')))
            if (line.size() > longest.size())
                longest = line;
    m_host.writeDebugLog(QStringLiteral("Max length line: '%1'").arg(longest), 0);
}

// Finds one point size for all captions by trying 1, 2, 3 and so on until the longest line or the
// tallest caption reaches its limit. That first size at the limit is kept; the limits are below
// the full button size, which leaves a margin. It repeats the arithmetic of buttonGeometry(), so
// the two must change together.
void ProfileMenuBase::fitCaptionFont(QPainter &painter)
{
    const int w = width();
    const int h = height();
    const int bw = w / 3;
    const int bh = h / m_heightParts;
    const int hgap = (w - 2 * bw) / 3;
    const int vgap = (h - m_rows * bh) / (m_rows + 1);
    m_host.writeDebugLog(QStringLiteral("Button %1x%2  dists %3, %4").arg(bw).arg(bh).arg(hgap).arg(vgap), 0);

    QStringList captions;
    QString longest;
    int mostLines = 0;
    for (int i = 0; i < m_buttons; ++i) {
        if (!buttonExists(i))
            continue;
        const QString caption = buttonCaption(i);
        captions << caption;
        const QStringList lines = caption.split(QLatin1Char('\n'));
        mostLines = qMax(mostLines, int(lines.size()));
        for (const QString &line : lines)
            if (line.size() > longest.size())
                longest = line;
    }
    writeLayoutLine(captions);

    // The blanks at both ends reserve some room between the text and the button's edges.
    const QString framed = QStringLiteral(" %1 ").arg(longest);
    // The set-up menu leaves room for the value line under the caption.
    const bool withValues = m_heightParts == 5;
    QFont font = painter.font();
    int size = 1;
    for (; size < kLargestPointSize; ++size) {
        font.setPointSize(size);
        const QFontMetrics metrics(font);
        if (metrics.horizontalAdvance(framed) >= 0.9 * bw)
            break;
        // A caption of two lines needs the height of both: measuring one line alone lets the
        // second run out of the button where the height decides.
        const int captionHeight = metrics.boundingRect(framed).height() + metrics.lineSpacing() * (mostLines - 1);
        // With a button height of 100, the set-up menu stops when the line spacing of all lines
        // reaches 60, the profiles menu when the text height reaches 90.
        if (withValues ? metrics.lineSpacing() * mostLines >= 0.6 * bh : captionHeight >= 0.9 * bh)
            break;
    }
    captionPointSize = size;
}

void ProfileMenuBase::drawUnderlay(QPainter &painter)
{
    QWidget *below = parentWidget();
    if (!below) {
        // Without a parent there is nothing to copy, so the plain window colour is used.
        painter.fillRect(rect(), palette().window());
        return;
    }
    // The parent draws its part under the menu into a picture (a menu over a menu draws the
    // main window's part in turn); the screen itself is never read.
    const QPoint origin = below->mapFromGlobal(mapToGlobal(QPoint(0, 0)));
    painter.drawPixmap(0, 0, below->grab(QRect(origin, size())));
}

// Paints the whole menu and also refreshes the state other methods use: the caption size after a
// layout change, and the rectangles hitButton() searches.
void ProfileMenuBase::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    // Without a composing screen the window is opaque and has no system background, so what lies
    // below has to be painted first.
    if (!m_translucent)
        drawUnderlay(painter);
    if (needsLayout)
        fitCaptionFont(painter);
    QFont captionFont = painter.font();
    // setPointSize() needs a positive size; 12 stands in when no size has been fitted.
    captionFont.setPointSize(captionPointSize < 1 ? 12 : captionPointSize);
    painter.setFont(captionFont);

    if (drawsButtons()) {
        for (int i = 0; i < m_buttons; ++i) {
            if (!buttonExists(i))
                continue;
            const QRect r = buttonGeometry(i);
            // Stored for hitButton(), so mouse and tooltips match what was last drawn.
            buttonRects[i] = r;
            const bool on = i == pressedButton || i == selectedButton;
            const QPixmap image(imageName(buttonImage(i), on));
            if (!image.isNull())
                painter.drawPixmap(r, image);
            const bool enabled = isButtonEnabled(i);
            painter.setPen(!enabled ? kDisabled : on ? QColor(Qt::black) : QColor(Qt::white));
            const QString value = valueText(i);
            // A button without a value has its caption centred in the whole button instead of in
            // the upper part.
            if (value.isEmpty()) {
                painter.drawText(r, Qt::AlignCenter, buttonCaption(i));
                continue;
            }
            painter.drawText(captionRect(i), Qt::AlignHCenter | Qt::AlignBottom, buttonCaption(i));
            painter.setPen(!enabled ? kDisabled : on ? QColor(Qt::black) : kPlainValue);
            QFont valueFont = captionFont;
            // The value starts at 80% of the caption size, 16 for a caption of 20, and shrinks
            // point by point until it fits into 95% of the button's width. Captions below 5 points
            // skip the shrinking.
            int valueSize = qMax(1, int(captionPointSize * 0.8));
            valueFont.setPointSize(valueSize);
            while (captionPointSize >= 5 && valueSize > 1
                   && QFontMetrics(valueFont).horizontalAdvance(QStringLiteral(" %1 ").arg(value)) > 0.95 * r.width()) {
                --valueSize;
                valueFont.setPointSize(valueSize);
            }
            painter.setFont(valueFont);
            painter.drawText(valueRect(i), Qt::AlignCenter, value);
            // The painter is shared by all buttons, so the next caption would otherwise be drawn
            // in the value's font.
            painter.setFont(captionFont);
        }
    }
    needsLayout = false;
}

void ProfileMenuBase::resizeEvent(QResizeEvent *event)
{
    // The font is fitted again at the next paint rather than here, because the fitting needs a
    // painter.
    needsLayout = true;
    QWidget::resizeEvent(event);
}

void ProfileMenuBase::closeEvent(QCloseEvent *event)
{
    // Reports the closing to the owner; for the set-up menu, this is how ProfWidget learns through
    // winClosed that it may show its own buttons again.
    emitWinClosed();
    event->accept();
}

void ProfileMenuBase::changeEvent(QEvent *event)
{
    // Captions are translated while painting, so a new language only requires the font to be
    // fitted to the new text lengths.
    if (event->type() == QEvent::LanguageChange)
        needsLayout = true;
    else
        QWidget::changeEvent(event);
}

// --- the profile set-up menu -------------------------------------------------------------------

ProfSetupWidget::ProfSetupWidget(ProfileMenuHost &host, CDeviceTest *deviceTest, QWidget *parent, QRect geometry)
    : ProfileMenuBase(host, deviceTest, parent, geometry, 8, 4, 5)
{
}

const char *ProfSetupWidget::buttonImage(int index) const
{
    return ProfileSetupButtonTable[index].image;
}

// Index 6 depends on the active profile, so layout, painting and hit testing ask here each time
// instead of keeping an answer.
bool ProfSetupWidget::buttonExists(int index) const
{
    if (index == 6)
        return gpsButtonExists(activeProfile());
    return ProfileMenuBase::buttonExists(index);
}

// For profile 0 button 6 reads "3D" and stays disabled. The range button needs a positive first
// value in tall, and is disabled without a device test.
bool ProfSetupWidget::isButtonEnabled(int index) const
{
    switch (index) {
    case 7: return scanStartAllowed();
    case 6: return activeProfile() != 0;
    case 4: return deviceTest && deviceTest->tall[0] > 0;
    default: return true;
    }
}

QString ProfSetupWidget::buttonCaption(int index) const
{
    if (index == 6 && activeProfile() == 0)
        return tr("3D");
    return tr(ProfileSetupButtonTable[index].caption);
}

QString ProfSetupWidget::buttonToolTip(int index) const
{
    if (index == 6 && activeProfile() == 0)
        return tr("3D mode");
    return tr(ProfileSetupButtonTable[index].toolTip);
}

// Read from the settings at every paint, so a repaint after a dialog is enough to show new values.
// An empty string makes paintEvent() draw the caption alone.
QString ProfSetupWidget::valueText(int index) const
{
    SettingsFile *settings = host().settings();
    switch (index) {
    case 0: return QString::number(settings->samplesNum());
    case 1: return QString::number(settings->epsilon(), 'g', 6);
    case 2: {
        // The order of the names is the numbering of dispSensorTypeEx(); a number outside the
        // table is shown as "?".
        static const char *const odometers[] = {
            QT_TR_NOOP("No odometer"), QT_TR_NOOP("VOV"), QT_TR_NOOP("ODO4"), QT_TR_NOOP("ODO-1"), QT_TR_NOOP("ODO-3"),
            QT_TR_NOOP("IP"),          QT_TR_NOOP("ODO-2"), QT_TR_NOOP("DPI"), QT_TR_NOOP("Encoder")};
        const int type = settings->dispSensorTypeEx();
        return type >= 0 && type < int(std::size(odometers)) ? tr(odometers[type]) : QStringLiteral("?");
    }
    case 4: {
        // Samples are counted in blocks of 256, rounded up: 256 gives 1, 257 and 512 give 2, 513
        // gives 3. The displayed range grows with the number of blocks.
        const int blocks = (settings->samplesNum() - 1) / 256 + 1;
        const int tall1 = deviceTest ? deviceTest->tall[0] : 0;
        const int tall2 = deviceTest ? deviceTest->tall[1] : 0;
        QString text = tall1 > 0 ? QStringLiteral("%1 ").arg(tall1 * blocks * settings->tallStep(1)) + tr("ns")
                                 : QStringLiteral("?");
        // The second range is added only when there is one; the first shows "?" when it is
        // unknown.
        if (tall2 > 0)
            text += QStringLiteral(", %1 ").arg(tall2 * blocks * settings->tallStep(2)) + tr("ns");
        return text;
    }
    case 5: {
        static const char *const modes[] = {QT_TR_NOOP("Continuous"), QT_TR_NOOP("By move"), QT_TR_NOOP("By step")};
        const int mode = settings->writeMode();
        return mode >= 0 && mode < int(std::size(modes)) ? tr(modes[mode]) : QStringLiteral("?");
    }
    default: return QString();
    }
}

void ProfSetupWidget::writeLayoutLine(const QStringList &captions) const
{
    QString longest;
    QString tallest;
    int tallestLines = 0;
    for (const QString &caption : captions) {
        const QStringList lines = caption.split(QLatin1Char('\n'));
        for (const QString &line : lines)
            if (line.size() > longest.size())
                longest = line;
        // Keeps the first caption with the most lines. A single-line caption counts only while
        // nothing has been chosen, so "A", "B", "C\nD" selects "A" and then "C\nD".
        if ((lines.size() > 1 && lines.size() > tallestLines) || (lines.size() == 1 && tallestLines == 0)) {
            tallest = caption;
            tallestLines = int(lines.size());
        }
    }
    host().writeDebugLog(QStringLiteral("Max length line: '%1', max hight line: '%2'").arg(longest, tallest), 0);
}

// Moves across the rows although indexes run down the columns. Forward from no selection the order
// is 0, 4, 1, 5, 2, 6, 3, 7 and then 0 again; backward is the exact reverse.
int ProfSetupWidget::nextButton(int index, bool next) const
{
    if (next)
        return (index == -1 || index == 7) ? 0 : index <= 3 ? index + 4 : index - 3;
    return (index == -1 || index == 0) ? 7 : index <= 3 ? index + 3 : index - 4;
}

bool ProfSetupWidget::forwardKey(QKeyEvent *event)
{
    // Shift keys that a dialog passed up are the menu's own: sending them back would loop.
    if (!dialogOpen || (event->modifiers() & Qt::ShiftModifier))
        return false;
    emit sendKeyEvent(event);
    return true;
}

bool ProfSetupWidget::forwardWheel(QWheelEvent *event)
{
    if (!dialogOpen)
        return false;
    emit sendWheelEvent(event);
    return true;
}

// Only going back and starting a scan return true and close the menu; the dialogs return false, so
// the user comes back to it.
bool ProfSetupWidget::runAction(int index)
{
    switch (index) {
    case 0: return openSamplesDialog();
    case 1: return openEpsilonDialog();
    case 2: return openOdometerDialog();
    case 3: return goBack();
    case 4: return openRangeDialog();
    case 5: return openScanModeDialog();
    case 6: return openGpsVideoDialog();
    case 7: return startScanning();
    default: return false;
    }
}

// Runs a dialog modally and routes wheel and key input to it meanwhile. The connections are made
// by name, so each dialog class must declare slots with exactly these signatures; a mismatch shows
// up only as a warning at run time. The dialog lives on the caller's stack, and its connections
// end with it.
template <typename Dialog>
void ProfSetupWidget::runDialog(Dialog &dialog)
{
    connect(this, SIGNAL(sendWheelEvent(QWheelEvent*)), &dialog, SLOT(processWheelEvent(QWheelEvent*)));
    connect(this, SIGNAL(sendKeyEvent(QKeyEvent*)), &dialog, SLOT(processKeyPress(QKeyEvent*)));
    dialogOpen = true;
    if (host().settings()->susiInterface())
        QCursor::setPos((x() + width()) / 2, (y() + height()) / 2);
    // An accepted dialog may have changed the values shown on the buttons.
    if (dialog.exec() == QDialog::Accepted)
        update();
    dialogOpen = false;
}

bool ProfSetupWidget::openSamplesDialog()
{
    PointsNumForm dialog(host(), this);
    runDialog(dialog);
    return false;
}

// Profiles 0, 2 and 3 use the form for epsilon, the others the table form.
bool ProfSetupWidget::openEpsilonDialog()
{
    const int profile = activeProfile();
    if (profile == 0 || profile == 2 || profile == 3) {
        EpsilonForm dialog(host(), this);
        runDialog(dialog);
    } else {
        EpsilonTableForm dialog(host(), this);
        runDialog(dialog);
    }
    return false;
}

bool ProfSetupWidget::openOdometerDialog()
{
    EncoderForm dialog(host(), deviceTest, this);
    runDialog(dialog);
    return false;
}

// Returning true is all that is needed: closing the menu emits winClosed, which brings the
// profiles menu back.
bool ProfSetupWidget::goBack()
{
    return true;
}

// Without a device test the dialog gets zero ranges and no doubling.
bool ProfSetupWidget::openRangeDialog()
{
    const int tall1 = deviceTest ? deviceTest->tall[0] : 0;
    const int tall2 = deviceTest ? deviceTest->tall[1] : 0;
    const bool doubling1 = deviceTest && deviceTest->multipoint[0] > 1;
    const bool doubling2 = deviceTest && deviceTest->multipoint[1] > 1;
    RangeForm dialog(host(), tall1, tall2, doubling1, doubling2, deviceTest, this);
    runDialog(dialog);
    return false;
}

bool ProfSetupWidget::openScanModeDialog()
{
    host().writeDebugLog(QStringLiteral("Set scan mode window show"), 0);
    ScanModeForm dialog(host(), this);
    runDialog(dialog);
    return false;
}

bool ProfSetupWidget::openGpsVideoDialog()
{
    GPSVForm dialog(host(), deviceTest, this);
    runDialog(dialog);
    return false;
}

bool ProfSetupWidget::startScanning()
{
    emit startScan();
    return true;
}

// --- the profiles menu -------------------------------------------------------------------------

ProfWidget::ProfWidget(ProfileMenuHost &host, CDeviceTest *deviceTest, QWidget *parent, QRect geometry)
    : ProfileMenuBase(host, deviceTest, parent, geometry, 10, 5, 6), menuGeometry(geometry)
{
    // Held in a replaceable function, so the step that opens the dialog can be exchanged without
    // touching the menu.
    openSettingsDialog = [](ProfWidget &menu) { menu.runBasicSettings(); };
}

void ProfWidget::runBasicSettings()
{
    SetupFormNew dialog(host(), deviceTest, parentWidget());
    // The wheel events that forwardWheel() emits while settingsDialogOpen is set arrive here.
    connect(this, &ProfWidget::sendWheelEvent, &dialog, &SetupFormNew::processWheelEvent);
    const settingsopener::Outcome outcome = settingsopener::runBasicSettings(host(), deviceTest, dialog);
    if (outcome.languageChanged)
        setWindowTitle(tr("Trakmore version %1").arg(host().version()));
    if (outcome.sensorTypeChanged)
        update();
}

bool ProfWidget::isButtonEnabled(int index) const
{
    // An unreported flag 10 leaves the button enabled; only an explicit '0' disables it.
    switch (index) {
    case 7: return deviceFlag(10) != QLatin1Char('0');
    case 8: return !host().settings()->externalProgram().isEmpty();
    case 9: return scanStartAllowed();
    default: return true;
    }
}

const char *ProfWidget::buttonImage(int index) const
{
    return ProfileMenuButtonTable[index].image;
}

QString ProfWidget::buttonCaption(int index) const
{
    return tr(ProfileMenuButtonTable[index].caption);
}

QString ProfWidget::buttonToolTip(int index) const
{
    return tr(ProfileMenuButtonTable[index].toolTip);
}

// The same walk as in the set-up menu, with five rows: 0, 5, 1, 6, 2, 7, 3, 8, 4, 9 and back to 0.
int ProfWidget::nextButton(int index, bool next) const
{
    if (next)
        return (index == -1 || index == 9) ? 0 : index <= 4 ? index + 5 : index - 4;
    return (index == -1 || index == 0) ? 9 : index <= 4 ? index + 4 : index - 5;
}

void ProfWidget::activateMenuWindow()
{
    if (setupMenuShown) {
        if (setupMenu)
            setupMenu->activateWindow();
    } else {
        activateWindow();
    }
}

// Hands the event to the menu on top, so a caller need not know which of the two is shown.
void ProfWidget::handleWheel(QWheelEvent *event)
{
    if (setupMenuShown) {
        if (setupMenu)
            setupMenu->handleWheel(event);
    } else {
        wheelEvent(event);
    }
}

// While the set-up menu is shown the key counts as handled, so this menu underneath never reacts
// to it.
bool ProfWidget::forwardKey(QKeyEvent *event)
{
    if (!setupMenuShown)
        return false;
    if (setupMenu)
        setupMenu->handleKey(event);
    return true;
}

bool ProfWidget::forwardWheel(QWheelEvent *event)
{
    // Checked first because the settings dialog is opened from this menu itself, while the set-up
    // menu is not shown.
    if (settingsDialogOpen) {
        emit sendWheelEvent(event);
        return true;
    }
    if (!setupMenuShown)
        return false;
    if (setupMenu)
        setupMenu->handleWheel(event);
    return true;
}

bool ProfWidget::forwardMouse()
{
    if (!setupMenuShown)
        return false;
    if (setupMenu)
        setupMenu->activateWindow();
    return true;
}

// Button indexes are not profile numbers: "Tunnel" is button 1 but profile 2, and "Vorlane 32" is
// button 7 but profile 1.
bool ProfWidget::runAction(int index)
{
    switch (index) {
    case 0: return selectProfile(0);
    case 1: return selectProfile(2);
    case 2: return selectProfile(5);
    case 3: return openAdditionalParameters();
    case 4: return true;
    case 5: return selectProfile(3);
    case 6: return selectProfile(4);
    case 7: return selectProfile(1);
    case 8: return runExternalProgram();
    case 9: emit startScan(); return true;
    default: return false;
    }
}

bool ProfWidget::selectProfile(int profile)
{
    // The profile has to be active before the set-up menu appears, since its buttons, captions and
    // values depend on it.
    host().setActiveProfile(profile);
    showSetupMenu();
    return false;
}

void ProfWidget::showSetupMenu()
{
    // Created and connected once, then reused. Connecting again at each showing would deliver
    // startScan several times for one press.
    if (!setupMenu) {
        setupMenu = new ProfSetupWidget(host(), deviceTest, this, menuGeometry);
        connect(setupMenu, &ProfSetupWidget::startScan, this, &ProfWidget::startScanSlot);
        connect(setupMenu, &ProfSetupWidget::winClosed, this, &ProfWidget::showButtons);
    }
    emit repaintParent();
    // Set before repaint(), which paints at once, so this menu is redrawn in its new state before
    // the other one covers it.
    setupMenuShown = true;
    repaint();
    setupMenu->show();
}

bool ProfWidget::openAdditionalParameters()
{
    // The dialog blocks inside the call below; the flag is true just for that time and steers
    // wheel events to it.
    settingsDialogOpen = true;
    if (openSettingsDialog)
        openSettingsDialog(*this);
    settingsDialogOpen = false;
    return false;
}

bool ProfWidget::runExternalProgram()
{
    // The command line is split like a shell would split words, but no shell runs it: ";", "|"
    // and "$(...)" reach the program as plain text.
    const QString commandLine = host().settings()->externalProgram();
    // Quotes keep words together: "/opt/my tools/view" -a, with the path quoted, becomes a program
    // and one argument. A line of blanks gives an empty list, from which takeFirst() must not be
    // called.
    QStringList words = QProcess::splitCommand(commandLine);
    bool started = false;
    if (!words.isEmpty()) {
        const QString program = words.takeFirst();
        // Detached, so the program keeps running when the launcher ends, and only a failure to
        // start is noticed here.
        started = QProcess::startDetached(program, words);
    }
    if (!started)
        QMessageBox::critical(this, tr("Error"), tr("Cannot run program: %1").arg(commandLine), QMessageBox::Ok);
    return false;
}

// The set-up menu asked for a scan: pass the request on to the main window and close this menu
// too.
void ProfWidget::startScanSlot()
{
    emit startScan();
    close();
}

void ProfWidget::showButtons()
{
    emit repaintParent();
    setupMenuShown = false;
    repaint();
}

// Returns false without creating anything when the new interface is switched off, which tells the
// caller to use the older dialog. The caller's pointer receives the menu and is reused on later
// calls.
bool showProfilesMenu(QWidget *window, ProfWidget *&menu, ProfileMenuHost &host, CDeviceTest *deviceTest, QRect geometry)
{
    if (!host.settings()->newInterface())
        return false;
    if (!menu) {
        menu = new ProfWidget(host, deviceTest, window, geometry);
        // Connected by name because the window is known only as a QWidget here; it must provide
        // these three slots.
        QObject::connect(menu, SIGNAL(startScan()), window, SLOT(startScanSlot()));
        QObject::connect(menu, SIGNAL(winClosed()), window, SLOT(showButtons()));
        QObject::connect(menu, SIGNAL(repaintParent()), window, SLOT(repaintWindow()));
    }
    if (auto *mainWindow = qobject_cast<Window *>(window))
        mainWindow->showProfilesMenu(menu);
    menu->show();
    return true;
}

QRect profilesMenuRect(const QWidget *window)
{
    // The height of the title bar and borders together. For a client area of 1000 x 800 and a
    // frame 830 high it is 30; the menu then spans 10 to 739 across and 40 to 789 down, leaving
    // about a quarter of the width free at the right, before the shift to the screen position.
    const int frameTop = window->frameGeometry().height() - window->height();
    const int w = window->width();
    const int h = window->height();
    // The menu is a window of its own: it goes where the main window lies on the screen.
    return QRect(QPoint(10, 10 + frameTop), QPoint(w - w / 4 - 11, h - 11)).translated(window->frameGeometry().topLeft());
}

bool openProfilesMenuOver(QWidget *window, ProfWidget *&menu, ProfileMenuHost &host, CDeviceTest *deviceTest)
{
    return showProfilesMenu(window, menu, host, deviceTest, profilesMenuRect(window));
}

void openSettingsOver(Window *window, ProfWidget *&menu, ProfileMenuHost &host)
{
    // The menu keeps this pointer after the function returns, so the window's device test must
    // live as long as the menu does.
    CDeviceTest *deviceTest = &window->deviceTest();
    if (openProfilesMenuOver(window, menu, host, deviceTest))
        return;
    // Reached only with the older interface; the dialog's outcome then tells whether the title or
    // the window has to be refreshed.
    SetupForm dialog(host, deviceTest, window);
    const settingsopener::Outcome outcome = settingsopener::runBasicSettings(host, deviceTest, dialog);
    if (outcome.languageChanged)
        window->setWindowTitle(Window::tr("Trakmore version %1").arg(host.version()));
    if (outcome.sensorTypeChanged)
        window->update();
}
