// The column of device tiles in the main menu: which tiles show, their pictures, what is drawn
// over them and their tool tips. Everything comes from the status table, the settings and the
// device test's findings; the tiles never ask the hardware.
#include "application.h"
#include "mainwindow.h"
#include "settingsfile.h"
#include "settingskeys.h"
#include "statusids.h"

#include <QPainter>

namespace S = LauncherStatus;

namespace {

int number(const QString &text)
{
    bool ok = false;
    const int v = text.trimmed().toInt(&ok);
    return ok ? v : 0;
}

// Levels start at 0 and the pictures at 1: level 0 is Capacity_1.bmp, level 5 is Capacity_6.bmp.
// Callers check the range before they ask.
QString capacityPicture(int index)
{
    return QStringLiteral(":/Images_VX_Main/Capacity_%1.bmp").arg(index + 1);
}

// `at` is the left end of the text's baseline, not its top corner. The font size and pen stay set
// in the painter afterwards.
void textAt(QPainter &painter, const QPoint &at, int pixelSize, const QColor &colour, const QString &text)
{
    QFont font = painter.font();
    font.setPixelSize(pixelSize);
    painter.setFont(font);
    painter.setPen(colour);
    painter.drawText(at, text);
}

} // namespace

// The old interface shows every valid kind but 0. In the new one the scan profile decides: profile
// 0 or 2 leaves kinds 0, 1 and 4 of those named below, profile 1 or 5 hides none, and other
// profiles hide only kind 3.
bool Window::tileShown(int kind)
{
    if (kind < 0 || kind >= kTileKinds)
        return false;
    SettingsFile *settings = app()->settings();
    if (!settings->newInterface())
        return kind != 0;
    const int profile = settings->profile();
    switch (kind) {
    case 2:
    case 5:
    case 6: return profile != 0 && profile != 2;
    case 3: return profile == 5 || profile == 1;
    default: return true;
    }
}

// Counts by asking tileShown for each kind, so the number follows the current interface and
// profile without being stored.
int Window::tileCount()
{
    int n = 0;
    for (int k = 0; k < kTileKinds; ++k)
        n += tileShown(k) ? 1 : 0;
    return n;
}

// Picks the base picture only; drawTileOverlay adds the changing parts. An unknown kind gives a
// null pixmap.
QPixmap Window::tileIcon(int kind)
{
    SettingsFile *settings = app()->settings();
    switch (kind) {
    case 0: return cachedPixmap(QStringLiteral(":/Images_VX_Main/i0.png"));
    case 1:
        // The texts are compared, not their numbers: only an exact "0" for both batteries turns
        // the picture to i10, while an empty text still gives i11.
        if (settings->susiInterface() && !(status(S::Battery1) == QLatin1String("0") && status(S::Battery2) == QLatin1String("0")))
            return cachedPixmap(QStringLiteral(":/Images_VX_Main/i11.png"));
        return cachedPixmap(QStringLiteral(":/Images_VX_Main/i10.png"));
    case 2: {
        const QString satellites = status(S::Satellites);
        if (satellites == QLatin1String("??"))
            return cachedPixmap(QStringLiteral(":/Images_VX_Main/i20.png"));
        return cachedPixmap(number(satellites) < 4 ? QStringLiteral(":/Images_VX_Main/i22.png") : QStringLiteral(":/Images_VX_Main/i21.png"));
    }
    case 3: return cachedPixmap(QStringLiteral(":/Images_VX_Main/i3.png"));
    case 4: {
        const QString ti = status(S::TiUnit) == QLatin1String("1") ? QStringLiteral("t") : QString();
        // The name is put together from two states: with the channel 1 flag set and the unit
        // status at "1" it is i42t.png, with neither it is i41.png.
        return cachedPixmap(QStringLiteral(":/Images_VX_Main/i4%1%2.png").arg(deviceFlag(S::FlagChannel1) ? 2 : 1).arg(ti));
    }
    case 5:
        if (settings->writeMode() == 1 && settings->panoramaMode() != 0)
            return cachedPixmap(QStringLiteral(":/Images_VX_Main/i5on.png"));
        return cachedPixmap(QStringLiteral(":/Images_VX_Main/i5off.png"));
    case 6: return cachedPixmap(QStringLiteral(":/Images_VX_Main/i6%1.png").arg(number(status(S::MapMode))));
    default: return QPixmap();
    }
}

// An index outside 0 to 5 draws nothing, so callers may pass a level straight from the status
// table.
void Window::drawBattery(QPainter &painter, int index, int x, int y)
{
    if (index >= 0 && index <= 5)
        painter.drawPixmap(x, y, cachedPixmap(capacityPicture(index)));
}

void Window::drawCross(QPainter &painter, int x, int y, const QColor &colour)
{
    painter.setPen(QPen(colour, 8));
    painter.drawLine(x + 20, y + 20, x + 142, y + 79);
    painter.drawLine(x + 20, y + 79, x + 142, y + 20);
}

// x and y are the tile's top left corner. Font, pen and brush are not restored, so a branch must
// set whatever it draws with.
void Window::drawTileOverlay(int kind, int x, int y, QPainter &painter)
{
    SettingsFile *settings = app()->settings();
    switch (kind) {
    case 0: {
        static const char *const letters[] = {"C", "2D", "T", "R", "G", "U"};
        const int profile = settings->profile();
        // The range check guards the array: profile 1 shows "2D", and 6 or -1 shows "?".
        const QString letter = profile >= 0 && profile <= 5 ? QLatin1String(letters[profile]) : QStringLiteral("?");
        QFont font = painter.font();
        font.setPixelSize(50);
        painter.setFont(font);
        painter.setPen(Qt::black);
        painter.drawText(QRect(x, y, kTileWidth, kTileHeight), Qt::AlignCenter, letter);
        break;
    }
    case 1: {
        const int battery1 = number(status(S::Battery1));
        const int battery2 = number(status(S::Battery2));
        // Without the board interface the upper bar is the computer's own battery level and the
        // lower one battery 1, or the unit's level when battery 1 reads below 1 or is no number.
        if (!settings->susiInterface()) {
            const int level = number(status(S::BatteryLevel));
            if (level < 6)
                drawBattery(painter, level, x + 57, y + 37);
            if (status(S::AcLine) == QLatin1String("1")) {
                const QPixmap plug = cachedPixmap(QStringLiteral(":/Images_VX_Main/Main_plug.png"));
                painter.drawPixmap(QRect(x + 101, y, plug.width() / 2, plug.height() / 2), plug);
            }
            drawBattery(painter, battery1 < 1 ? number(status(S::UnitLevel)) : number(status(S::Battery1Level)), x + 57, y + 54);
        } else if (battery1 != 0) {
            // A negative value also gets into this branch and leaves its bar out. Battery 1 keeps
            // the upper place and battery 2 the lower one.
            if (battery1 > 0)
                drawBattery(painter, number(status(S::Battery1Level)), x + 57, y + 37);
            if (battery2 > 0)
                drawBattery(painter, number(status(S::Battery2Level)), x + 57, y + 54);
        } else if (battery2 == 0) {
            // Both batteries read 0, so the unit's level takes the place of the two bars, on a
            // white patch.
            painter.setPen(Qt::white);
            painter.setBrush(Qt::white);
            painter.drawRect(x + 54, y + 37, 54, 20);
            const int level = number(status(S::UnitLevel));
            if (level >= 0 && level <= 5) {
                const QPixmap p = cachedPixmap(capacityPicture(level));
                // Stretched in height only, to cover about both bar places: a picture 10 pixels
                // high is drawn 24 high.
                painter.drawPixmap(QRect(x + 56, y + 37, p.width(), 2 * p.height() + 4), p);
            }
        } else {
            drawBattery(painter, number(status(S::Battery2Level)), x + 57, y + 54);
        }
        // C1 and C2 have passed through number(), so an unreadable value shows as 0 here; U1 is
        // the status text as it stands.
        if (settings->debugInfo()) {
            textAt(painter, QPoint(x + 115, y + 40), 12, Qt::black, QStringLiteral("C1=%1").arg(battery1));
            textAt(painter, QPoint(x + 115, y + 55), 12, Qt::black, QStringLiteral("C2=%1").arg(battery2));
            textAt(painter, QPoint(x + 115, y + 70), 12, Qt::black, QStringLiteral("U1=") + status(S::UnitValue));
        }
        break;
    }
    case 2:
        textAt(painter, QPoint(x + 80, y + 65), 50, Qt::black, status(S::Satellites));
        if (settings->gpsType() == 0)
            textAt(painter, QPoint(x + 13, y + 80), 15, Qt::black, tr("VOV"));
        break;
    case 3:
        if (!deviceFlag(S::FlagOdometer))
            drawCross(painter, x, y, settings->dispSensorType() == 1 ? QColor(255, 0, 0) : QColor(255, 255, 0));
        break;
    case 4: {
        // The cross needs both channel flags clear; one working channel is enough to avoid it.
        // Leaving here also skips the labels below.
        if (!deviceFlag(S::FlagChannel2) && !deviceFlag(S::FlagChannel1)) {
            drawCross(painter, x, y, QColor(255, 0, 0));
            break;
        }
        QFont font = painter.font();
        font.setPixelSize(15);
        painter.setFont(font);
        if (status(S::AllZur3) == QLatin1String("1")) {
            painter.setPen(Qt::white);
            // A QRect made from two points includes both corners, so this one is 162 wide and 69
            // high.
            painter.drawText(QRect(QPoint(x, y + 25), QPoint(x + 161, y + 93)), Qt::AlignHCenter | Qt::AlignTop, QStringLiteral("ZUR-3"));
        }
        if (m_deviceTest.buPresent) {
            painter.setPen(Qt::black);
            painter.drawText(QRect(QPoint(x, y), QPoint(x + 151, y + 88)), Qt::AlignRight | Qt::AlignBottom, tr("CB"));
        }
        break;
    }
    case 6:
        // The "A" follows the map mode in the settings, while the picture beneath follows the one
        // in the status table, so the two can change separately.
        if (settings->mapMode() == 0) {
            QFont font = painter.font();
            font.setPointSize(12);
            painter.setFont(font);
            painter.setPen(Qt::black);
            painter.drawText(QPoint(x + 135, y + 30), QStringLiteral("A"));
        }
        break;
    default: break;
    }
}

// Collects the lines for one tile and joins them with line ends. Kinds without a branch give an
// empty text. The findings come from the device test as it stands at the moment of the call.
QString Window::tileToolTip(int kind)
{
    namespace K = SettingsKeys;
    SettingsFile *settings = app()->settings();
    QStringList lines;
    const CDeviceTest &test = m_deviceTest;
    const QString cu = tr("CU");
    switch (kind) {
    case 2:
        switch (settings->gpsType()) {
        case 0:
            lines << tr("GPS on VOV") << (deviceFlag(S::FlagOdometer) ? tr("GPS data are received") : tr("No GPS data from VOV"));
            break;
        case 1:
            lines << tr("GPS on control unit");
            // The order matters: the type of the control unit is looked at only once one is
            // present, and its GPS bit only for a ZUR-3.
            if (!test.buPresent) {
                lines << cu + QLatin1Char(' ') + tr("not connected");
            } else if (test.buZur3) {
                lines << cu + QLatin1Char(' ') + tr("connected") + QLatin1Char(' ') + tr("(ZUR-3)");
                // Bit 0 of the mask stands for the GPS: a mask of 5 has it, a mask of 4 does not.
                lines << ((test.buDevicesMask & 1) ? tr("GPS connected to CU") : tr("GPS doesn't connected to CU"));
            } else {
                lines << tr("CU ZUR-2 - doesn't support GPS");
            }
            break;
        case 2:
            lines << tr("External GPS");
            lines << tr("Port") + QLatin1Char(' ') + settings->value(QLatin1String(K::ExtGPSPortName))
                         + QStringLiteral(" (%1)").arg(settings->value(QLatin1String(K::ExtGPSSpeed)));
            // Data is judged only for an open port; otherwise the opening error is the only state
            // shown.
            if (status(S::ExtGpsOpen) == QLatin1String("1"))
                lines << tr("Port opened") << (status(S::Satellites) == QLatin1String("??") ? tr("No valid data from GPS") : tr("Data from GPS are valid"));
            else
                lines << tr("Port opening error");
            break;
        default: break;
        }
        break;
    case 3:
        if (deviceFlag(S::FlagOdometer)) {
            lines << tr("VOV is connected");
        } else if (!test.portList.isEmpty()) {
            // The candidate ports in turn: the one asked now, and the others not answering.
            lines << tr("VOV search...");
            // With three ports and portIndex 1, the first and third read "no answer" and the
            // second "polling".
            for (int i = 0; i < test.portList.size(); ++i)
                lines << test.portList.at(i) + QStringLiteral(": ") + (i == test.portIndex ? tr("polling") : tr("no answer"));
        } else {
            lines << tr("VOV not connected");
        }
        break;
    case 4: {
        lines << QStringLiteral("IP: %1").arg(settings->radarIp());
        if (test.channelsCount > 0)
            lines << tr("Channels count:") + QStringLiteral(" %1").arg(test.channelsCount);
        if (!test.buPresent)
            lines << cu + QStringLiteral(": ") + tr("not connected");
        else if (test.buZur3)
            lines << cu + QStringLiteral(": ") + tr("connected") + QLatin1Char(' ') + tr("(ZUR-3)");
        else
            lines << cu + QStringLiteral(": ") + tr("connected");
        // Channel 1 is listed even when the channel count is 0; channel 2 needs a count of at
        // least 2.
        for (int c = 0; c < 2; ++c) {
            if (c == 1 && test.channelsCount <= 1)
                break;
            const QString head = tr("Channel") + QStringLiteral(" %1: ").arg(c + 1);
            // A type below 1 means no antenna, so the type name and the ZUR-3 note are left out.
            if (test.antennaType[c] < 1)
                lines << head + tr("not connected");
            else
                lines << head + m_deviceTest.channelTypeName(c) + (test.abZur3[c] ? QStringLiteral(" (%1)").arg(tr("ZUR-3")) : QString());
        }
        break;
    }
    default: break;
    }
    return lines.join(QLatin1Char('\n'));
}
