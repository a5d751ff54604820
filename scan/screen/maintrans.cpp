/*
 * Paints the status bar of the acquisition window and turns clicks on it into signals. A 200 ms
 * timer looks for changed status values, an expired message or a blink step and sets m_repaint;
 * redraw() then builds the picture in m_cache, and paintEvent() and grabBar() hand that out. A
 * message replaces the whole status picture and blocks mouse presses until it goes. The shift
 * m_offset, set in redraw(), moves the right half of the bar, so drawing and hit testing both
 * subtract it.
 */
#include "maintrans.h"

#include "scanapplication.h"
#include "settingsfile.h"
#include "statustable.h"

#include <QHelpEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QTime>
#include <QTimer>
#include <QToolTip>

namespace {

QPixmap picture(const QString &name)
{
    return QPixmap(QStringLiteral(":/Images_VX_Scan/") + name);
}

// Sizes are in pixels, not points, so that texts keep their proportion to the bitmaps and fixed
// coordinates whatever the screen's DPI.
QFont pixelFont(const QFont &base, int pixels, int weight = QFont::Bold)
{
    QFont f(base);
    f.setPixelSize(pixels);
    f.setWeight(QFont::Weight(weight));
    return f;
}

// The distance area's texts were sized for a narrow system face; in a wider one (DejaVu Sans on
// Linux) "No odometer" ran out of its box and was cut at the area's edges. A text keeps its size
// when it fits the box's width with a few pixels to spare and steps down until it does.
void drawFitted(QPainter &p, const QRect &box, const QString &text, int pixels)
{
    // In a box 180 wide the text may take 174 pixels. The last size tried is 9, and a text too
    // wide even for that is drawn at 9. The chosen font stays set on the painter, so whatever
    // draws text next must set its own.
    QFont f = pixelFont(p.font(), pixels);
    for (; pixels > 8; --pixels) {
        f.setPixelSize(pixels);
        if (QFontMetrics(f).boundingRect(box, Qt::AlignCenter, text).width() <= box.width() - 6)
            break;
    }
    p.setFont(f);
    p.drawText(box, Qt::AlignCenter, text);
}

// Empty or non-numeric text gives 0. A caller that has to tell a real 0 from a missing value
// passes ok.
int intOf(const QString &text, bool *ok = nullptr)
{
    return text.toInt(ok);
}

// Status ids whose change redraws the bar, in the order they are tested.
constexpr int kWatchedIds[] = {5, 1, 0, 8, 18, 20, 22, 23, 24, 30, 31, 32, 33, 34, 35, 19, 38, 39, 40, 41, 36, 37};

} // namespace

MainTrans::MainTrans(QWidget *parent)
    : QWidget(parent)
{
    setWindowFlags(Qt::FramelessWindowHint);
    move(0, 0);
    setMouseTracking(false);
    // The files count from 1 and the array from 0: level 0 is Capacity_1.bmp, level 5 is
    // Capacity_6.bmp.
    for (int i = 0; i < 6; ++i)
        m_levels[i] = picture(QStringLiteral("Capacity_%1.bmp").arg(i + 1));
    for (int i = 0; i < 4; ++i) {
        m_viewModeOn[i] = picture(QStringLiteral("ViewMode%1_on.bmp").arg(i));
        m_viewModeOff[i] = picture(QStringLiteral("ViewMode%1_off.bmp").arg(i));
    }
    for (int i = 0; i < 3; ++i)
        m_sat[i] = picture(QStringLiteral("Sat%1.bmp").arg(i));
    m_soundRec = QPixmap(QStringLiteral(":/Images_VX_Scan/soundRec.bmp"));
    m_noBtp = QPixmap(QStringLiteral(":/Images_VX_Scan/NoBTP.bmp"));
    m_noDp = QPixmap(QStringLiteral(":/Images_VX_Scan/NoDP.bmp"));
    m_recStarted = QPixmap(QStringLiteral(":/Images_VX_Scan/RecStarted.bmp"));
    m_buttonOn = QPixmap(QStringLiteral(":/Images_VX_Scan/Button_on.bmp"));
    m_buttonOff = QPixmap(QStringLiteral(":/Images_VX_Scan/Button_off.bmp"));
    m_mainPlug = QPixmap(QStringLiteral(":/Images_VX_Scan/Main_plug.png"));
    m_ant2Chan = QPixmap(QStringLiteral(":/Images_VX_Scan/Ant2Chan.png"));
    // Read once here; the bar keeps this layout for its lifetime.
    m_twoChannels = scanApp()->channelsCount() > 1;

    m_stateTimer = new QTimer(this);
    connect(m_stateTimer, &QTimer::timeout, this, &MainTrans::stateCheckTimerTimeout);
    m_stateTimer->start(200);
    m_blinkTimer = new QTimer(this);
    m_blinkTimer->setSingleShot(true);
    connect(m_blinkTimer, &QTimer::timeout, this, &MainTrans::ntTimerTimeout);
    // Only this sensor type starts the blinking. The first phase lasts 4 s, after which
    // ntTimerTimeout() restarts the single-shot timer itself.
    if (scanApp()->settings()->dispSensorType() == 1)
        m_blinkTimer->start(4000);
}

// With seconds above 0 the text is temporary: the message it covers is kept aside and
// stateCheckTimerTimeout() puts it back. With 0 it stays until another call replaces it, and an
// empty text then brings the status picture back.
void MainTrans::showMessage(const QString &text, const QColor &colour, int seconds, int pixelSize)
{
    if (seconds > 0) {
        m_previousMessage = m_message;
        m_previousColour = m_messageColour;
    }
    m_message = text;
    m_messageColour = colour;
    m_messagePixelSize = pixelSize;
    m_messageSeconds = seconds;
    m_messageTimed = seconds > 0;
    if (m_messageTimed)
        m_messageStart.start();
    m_repaint = true;
    // repaint() paints before it returns, unlike update(), so the text is on screen even if the
    // caller then keeps the GUI thread busy.
    repaint();
}

void MainTrans::showErrorMessage(const QString &text)
{
    showMessage(text, QColor(255, 0, 0), 0, 35);
}

void MainTrans::stateCheckTimerTimeout()
{
    // Expiry is seen only on a tick of the 200 ms timer, so a 3 s message goes at the first tick
    // after 3000 ms. The early return loses no status change: the flags are not read on this tick
    // and are found on the next.
    if (m_messageTimed && !m_message.isEmpty() && m_messageStart.elapsed() > qint64(m_messageSeconds) * 1000) {
        m_messageTimed = false;
        if (!m_previousMessage.isEmpty()) {
            m_message = m_previousMessage;
            m_messageColour = m_previousColour;
            m_previousMessage.clear();
        } else {
            m_message.clear();
        }
        m_repaint = true;
        repaint();
        return;
    }
    // Redraws the bar at least once a minute, even when no watched status has changed.
    const int minute = QTime::currentTime().minute();
    if (minute != m_minute) {
        m_minute = minute;
        m_repaint = true;
    }
    CStatusTable &table = scanApp()->statusTable();
    // One changed id is enough, as redraw() draws the whole bar. The flags are cleared where
    // drawStatus() reads the values, so while a message covers the bar they stay set.
    for (int id : kWatchedIds) {
        if (table.isChanged(id)) {
            m_repaint = true;
            break;
        }
    }
    if (m_blinkFired) {
        m_blinkFired = false;
        m_repaint = true;
    }
    if (m_repaint)
        update();
}

// Alternates 4 s with m_blink false, when the distance shows, and 1 s with it true, when the start
// point notice shows. Once the start point is known the timer is not restarted and the blinking
// ends. The drawing is left to the next state check, which picks up m_blinkFired.
void MainTrans::ntTimerTimeout()
{
    if (scanApp()->startPoint().known)
        return;
    m_blink = !m_blink;
    m_blinkFired = true;
    m_blinkTimer->start(m_blink ? 1000 : 4000);
}

// Shows a button pressed for 200 ms when its key is used; it emits nothing. The numbers are the
// positions in the captions of drawStatus(): 0 menu, 1 screen, 2 label. Space counts only while
// recording. During the flash m_activeButton is set, so mouse presses are ignored.
void MainTrans::flashButtonForKey(int key)
{
    int button = -1;
    if (key == Qt::Key_Escape)
        button = 0;
    else if (key == Qt::Key_F2)
        button = 1;
    else if (key == Qt::Key_Space && scanApp()->m_recording.load())
        button = 2;
    if (button < 0)
        return;
    m_activeButton = button;
    m_repaint = true;
    repaint();
    QTimer::singleShot(200, this, &MainTrans::clearActiveButton);
}

void MainTrans::clearActiveButton()
{
    m_activeButton = -1;
    m_repaint = true;
    repaint();
}

void MainTrans::resizeEvent(QResizeEvent *)
{
    // A new QPixmap has undefined content, so it must be redrawn before it is shown.
    m_cache = QPixmap(size());
    m_repaint = true;
}

// Gives the bar's current picture without a paint event. Redrawing here also clears m_repaint,
// which loses nothing: a paint still pending copies the same fresh cache.
QPixmap MainTrans::grabBar()
{
    if (m_repaint || m_cache.size() != size())
        redraw();
    return m_cache;
}

void MainTrans::paintEvent(QPaintEvent *)
{
    // Guards against a nested paint, which would open a second painter on the widget while the
    // first is active.
    if (m_painting)
        return;
    m_painting = true;
    if (m_repaint || m_cache.size() != size())
        redraw();
    QPainter p(this);
    p.drawPixmap(0, 0, m_cache);
    m_painting = false;
}

// Rebuilds m_cache from nothing, either as a message on black or as the status picture, and clears
// m_repaint at the end.
void MainTrans::redraw()
{
    if (m_cache.size() != size())
        m_cache = QPixmap(size());
    if (m_background.isNull())
        m_background = QPixmap(QStringLiteral(":/Images_VX_Scan/MainTrans.bmp"));
    // A bar narrower than its background moves the right half left over the GPS area.
    if (!m_background.isNull() && width() < m_background.width() && m_twoChannels)
        m_offset = kNarrowOffset;
    QPainter p(&m_cache);
    if (!m_message.isEmpty()) {
        p.fillRect(QRect(0, 0, width(), kHeight), Qt::black);
        p.setPen(m_messageColour);
        p.setFont(pixelFont(font(), m_messagePixelSize));
        p.drawText(QRect(0, 0, width(), kHeight), Qt::AlignCenter, m_message);
    } else {
        // The status is drawn on a copy so that m_background stays blank for the next redraw. If
        // the picture did not load, a grey pixmap one pixel wide stands in, since a painter cannot
        // work on a null pixmap.
        QPixmap copy = m_background.isNull() ? QPixmap(1, kHeight) : m_background.copy();
        if (m_background.isNull())
            copy.fill(QColor(192, 192, 192));
        {
            // The inner block ends this painter before the copy is drawn into the cache.
            QPainter cp(&copy);
            drawStatus(cp);
        }
        // A grey plate with a border fills whatever part of the widget the background picture does
        // not reach.
        p.setPen(QColor(128, 128, 128));
        p.setBrush(QColor(192, 192, 192));
        p.drawRect(0, 0, width() - 1, height() - 1);
        p.drawPixmap(0, 0, copy);
    }
    m_repaint = false;
}

// A level outside 0 to 5 draws nothing, which also keeps the array index valid. Unreadable text
// comes from intOf() as 0 and so shows the lowest picture.
void MainTrans::drawLevel(QPainter &p, int level, int x, int y)
{
    if (level >= 0 && level <= 5)
        p.drawPixmap(x, y, m_levels[level]);
}

// Draws from left-over to topmost, so order matters: later pictures cover earlier ones. Everything
// from x = 472 rightwards is placed with the offset subtracted.
void MainTrans::drawStatus(QPainter &p)
{
    CApplication *app = scanApp();
    CStatusTable &status = app->statusTable();
    // Reading a value clears its changed flag: the next check repaints only for new changes.
    struct Reader {
        CStatusTable &t;
        QString value(int id) { return t.value(id, true); }
    } table{status};
    SettingsFile *settings = app->settings();
    const int o = m_offset;
    p.setBrush(Qt::white);
    p.setPen(Qt::black);
    // Copies the background from x = 472 on to its shifted place. This covers the satellite area,
    // which is why the satellites are drawn only when the offset is 0.
    if (o > 0)
        p.drawPixmap(472 - o, 0, m_background, 472, 0, m_background.width() - 472, m_background.height());
    if (table.value(23) == QLatin1String("1"))
        p.drawPixmap(0, 0, m_recStarted);

    if (o == 0) {
        p.setFont(pixelFont(font(), 44));
        bool ok = false;
        const QString sats = table.value(0);
        const int count = intOf(sats, &ok);
        // No number gives picture 0, a count up to 3 picture 1, and 4 or more picture 2.
        p.drawPixmap(370, 1, m_sat[!ok ? 0 : count > 3 ? 2 : 1]);
        p.drawText(415, 74, sats);
    }

    p.setFont(pixelFont(font(), 38));
    bool distanceOk = false;
    const QString distance = table.value(1);
    distance.toDouble(&distanceOk);
    const bool startPoint = app->startPoint().known;
    const int sensor = settings->dispSensorType();
    // The first case that holds wins: pause, then a numeric distance, then the start point notice
    // during the blink phase, then the text for a missing sensor. A known start point overrides
    // m_blink, so the notice cannot stay after blinking stops. Without a number, a sensor type
    // other than 0 or 1 leaves the background as it is.
    if (app->m_pause.load()) {
        p.drawPixmap(471 - o, 1, m_noBtp);
        drawFitted(p, QRect(483 - o, 5, 180, 80), tr("Pause"), 50);
    } else if (distanceOk && (startPoint || !m_blink)) {
        drawFitted(p, QRect(483 - o, 44, 180, 30), distance, 38);
        p.setPen(Qt::black);
        p.setBrush(Qt::black);
        // The arrow points right for "0" and left for any other value.
        if (table.value(24) == QLatin1String("0")) {
            const QPoint tri[3] = {{545 - o, 10}, {565 - o, 18}, {545 - o, 26}};
            p.drawPolygon(tri, 3);
            p.drawLine(525 - o, 18, 545 - o, 18);
        } else {
            const QPoint tri[3] = {{525 - o, 18}, {545 - o, 10}, {545 - o, 26}};
            p.drawPolygon(tri, 3);
            p.drawLine(545 - o, 18, 565 - o, 18);
        }
        p.setBrush(Qt::white);
    } else if (distanceOk) {
        p.drawPixmap(471 - o, 1, m_noBtp);
        drawFitted(p, QRect(483 - o, 5, 180, 80), tr("Start point\nis not set"), 25);
    } else if (sensor == 1) {
        p.drawPixmap(471 - o, 1, m_noBtp);
        drawFitted(p, QRect(483 - o, 30, 180, 30), tr("No VOV"), 38);
    } else if (sensor == 0) {
        p.drawPixmap(471 - o, 1, m_noDp);
        drawFitted(p, QRect(483 - o, 30, 180, 30), tr("No odometer"), 30);
    }

    if (m_twoChannels)
        p.drawPixmap(267, 0, m_ant2Chan);

    const bool debugInfo = settings->debugInfo();
    // Drawn after the antenna picture so that the red cross lies on top of it. A "0" here also
    // suppresses the whole block that depends on id 30.
    if (table.value(5) == QLatin1String("0")) {
        p.setPen(QPen(QColor(255, 0, 0), 8));
        p.drawLine(282, 20, 352, 70);
        p.drawLine(282, 70, 352, 20);
    } else if (table.value(30) == QLatin1String("1")) {
        p.setPen(Qt::white);
        p.setFont(pixelFont(font(), 15));
        p.drawText(295, 35, QStringLiteral("ZUR-3"));
        if (table.value(31) == QLatin1String("1")) {
            p.setPen(QPen(QColor(255, 0, 0), 8));
            p.drawLine(318, 14, 318, 55);
            p.drawPoint(318, 70);
        }
        if (debugInfo) {
            p.setPen(Qt::black);
            p.drawText(QRect(280, 71, 70, 70), Qt::AlignHCenter | Qt::AlignTop,
                       QStringLiteral("%1/%2").arg(table.value(32), table.value(33)));
            const QString extra = table.value(35);
            if (!extra.isEmpty())
                p.drawText(QRect(280, 0, 70, 70), Qt::AlignHCenter | Qt::AlignTop, extra);
        }
    }

    p.setPen(Qt::black);
    p.setBrush(Qt::white);
    if (table.value(20) == QLatin1String("1")) {
        p.drawPixmap(167, 0, m_soundRec);
    } else {
        // Read before the cases split, so the changed flags of these five ids are cleared
        // whichever case draws.
        const int id34 = intOf(table.value(34));
        const int id38 = intOf(table.value(38));
        const int id39 = intOf(table.value(39));
        const int id40 = intOf(table.value(40));
        const int id41 = intOf(table.value(41));
        // Two numbered rows, each filled only if its own id is above 0. With id 40 = 1 and id 41 =
        // 0, row 1 shows the level from id 38 and row 2 only its frame.
        if (settings->susiInterface() && (id40 != 0 || id41 != 0)) {
            p.setPen(QColor(164, 206, 246));
            p.setBrush(QColor(164, 206, 246));
            p.drawRect(QRect(QPoint(200, 5), QPoint(229, 24)));
            p.drawRect(QRect(QPoint(198, 68), QPoint(237, 85)));
            p.setPen(Qt::black);
            p.setFont(pixelFont(font(), 15));
            p.drawText(215, 24, QStringLiteral("1"));
            p.drawText(215, 80, QStringLiteral("2"));
            if (id40 > 0)
                drawLevel(p, id38, 192, 33);
            if (id41 > 0)
                drawLevel(p, id39, 192, 49);
        } else if (settings->susiInterface()) {
            p.setBrush(Qt::white);
            p.drawRect(QRect(QPoint(191, 38), QPoint(242, 57)));
            if (id34 >= 0 && id34 <= 5) {
                const QPixmap &level = m_levels[id34];
                // A single level here, stretched to a little over double height to take the place
                // of the two rows.
                p.drawPixmap(QRect(192, 33, level.width(), 2 * level.height() + 3), level);
            }
        } else {
            if (intOf(table.value(18)) == 1)
                p.drawPixmap(QRect(230, 0, m_mainPlug.width() / 2, m_mainPlug.height() / 2), m_mainPlug);
            drawLevel(p, intOf(table.value(8)), 192, 33);
            // The lower level comes from id 34 while id 40 is 0, negative or unreadable, and from
            // id 38 once it is 1 or more.
            drawLevel(p, id40 < 1 ? id34 : id38, 192, 49);
        }
        if (debugInfo) {
            p.setPen(Qt::black);
            p.setFont(pixelFont(font(), 12));
            p.drawText(115, 70, QStringLiteral("U1=") + table.value(36));
            p.drawText(115, 55, QStringLiteral("C2=") + table.value(41));
            p.drawText(115, 40, QStringLiteral("C1=") + table.value(40));
        }
    }

    if (m_twoChannels) {
        // The clamp keeps the index within the four pictures; unreadable text gives mode 0.
        const int mode = std::clamp(intOf(table.value(22)), 0, 3);
        // This is button 3 of the mouse handlers. They find it from kButtonsLeft and kButtonWidth,
        // while its picture has a fixed x, so a change to either must keep the two in step.
        p.drawPixmap(976 - o, -1, m_activeButton == 3 ? m_viewModeOn[mode] : m_viewModeOff[mode]);
    }

    p.setFont(pixelFont(font(), 20, QFont::Normal));
    p.setPen(Qt::black);
    // The order fixes the button numbers used by flashButtonForKey(), by the tooltips and by
    // screenButton(), which sends them counted from 1.
    const QString captions[3] = {tr("Menu\nEsc"), tr("Screen\nF2"), tr("Label\nF5")};
    for (int i = 0; i < 3; ++i) {
        const int x = kButtonsLeft - o + kButtonWidth * i;
        p.drawPixmap(x, 0, i == m_activeButton ? m_buttonOn : m_buttonOff);
        p.drawText(QRect(x, 0, kButtonWidth, height()), Qt::AlignCenter, captions[i]);
    }
}

// The recording area at the left acts on the press itself. The buttons are only marked here and
// act in mouseReleaseEvent().
void MainTrans::mousePressEvent(QMouseEvent *event)
{
    if (!m_message.isEmpty() || m_activeButton >= 0)
        return;
    const int x = int(event->position().x());
    if (x < 100) {
        emit recordingToggleRequested();
        return;
    }
    const int b = kButtonsLeft - m_offset;
    // The left edge needs its own test: integer division rounds towards zero, so a point just left
    // of the buttons would count as button 0. An ignored press goes on to the parent widget.
    if (x <= b || (x - b) / kButtonWidth > 3) {
        event->ignore();
        return;
    }
    m_activeButton = (x - b) / kButtonWidth;
    m_repaint = true;
    repaint();
}

void MainTrans::mouseReleaseEvent(QMouseEvent *)
{
    if (m_activeButton < 0)
        return;
    const int index = m_activeButton;
    // Cleared before the signals, so a slot that repaints the bar already sees the button
    // released. The release position is not tested: moving off the button does not cancel it.
    m_activeButton = -1;
    if (index <= 2)
        emit screenButton(index + 1);
    else
        emit setViewMode(-1);
    m_repaint = true;
    repaint();
}

bool MainTrans::event(QEvent *event)
{
    if (event->type() != QEvent::ToolTip)
        return QWidget::event(event);
    auto *help = static_cast<QHelpEvent *>(event);
    const int x = help->pos().x();
    const int b = kButtonsLeft - m_offset;
    QString tip;
    if (x < 100) {
        tip = scanApp()->m_recording.load() ? tr("Stop file writing") : tr("Start file writing");
    } else if (x > b) {
        // The texts are only marked for translation in this static table; tr() below translates on
        // each request, in the language then in use.
        static const char *const tips[4] = {QT_TR_NOOP("Open menu"), QT_TR_NOOP("Save screenshot"), QT_TR_NOOP("Set label"),
                                            QT_TR_NOOP("Switching radarogram display modes")};
        const int index = (x - b) / kButtonWidth;
        if (index <= 3)
            tip = tr(tips[index]);
    }
    if (tip.isEmpty())
        QToolTip::hideText();
    else
        QToolTip::showText(help->globalPos(), tip, this);
    return true;
}

void MainTrans::keyPressEvent(QKeyEvent *event)
{
    // Keys pressed while the bar has the focus go straight to the parent, so its keyboard commands
    // keep working. sendEvent() delivers at once and does not take ownership of the event.
    if (parentWidget())
        QCoreApplication::sendEvent(parentWidget(), event);
    else
        QWidget::keyPressEvent(event);
}
