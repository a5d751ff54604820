/*
 * Steps the backlight and toggles GPIO pins through the board library, and reports results as
 * signals. start() must succeed first: it sets the ready flag that the keys and applyBrightness
 * check before they touch the board. Brightness changes end in writeBrightness, which sends the
 * level held in m_brightness.
 */
#include "boardkeys.h"

#include "susiboard.h"

BoardKeys::BoardKeys(std::unique_ptr<SusiBoard> board, QObject *parent)
    : QObject(parent)
    , m_board(std::move(board))
{
}

// Defined here because unique_ptr needs the complete SusiBoard to delete it, and the header only
// declares the class.
BoardKeys::~BoardKeys() = default;

bool BoardKeys::start()
{
    // Cleared first, so a failed repeat leaves the keys off. A null board takes the failure path
    // too, so a set flag implies that m_board is not null.
    m_ready = false;
    const SusiBoard::Status status = m_board ? m_board->initialize() : SusiBoard::kNotInitialized;
    if (status != SusiBoard::kSuccess) {
        emit debugLine(QStringLiteral("Susi library initialization failed (%1)").arg(qint32(status)));
        return false;
    }
    m_ready = true;
    return true;
}

bool BoardKeys::initialize()
{
    if (!start())
        return false;
    quint32 level = quint32(m_brightness);
    m_board->backlightBrightness(kBacklightUnit, &level); // the answer is taken as it comes
    m_brightness = int(level);
    emit debugLine(QStringLiteral("Susi library has been initialized, brightness=%1").arg(level));
    return true;
}

void BoardKeys::brightnessUp()
{
    stepBrightness(kStep);
}

void BoardKeys::brightnessDown()
{
    stepBrightness(-kStep);
}

void BoardKeys::stepBrightness(int delta)
{
    if (!m_ready)
        return;
    quint32 level = quint32(m_brightness);
    if (m_board->backlightBrightness(kBacklightUnit, &level) != SusiBoard::kSuccess) {
        emit errorLine(QStringLiteral("Susi brightness get error"));
        return;
    }
    // Computed in 64 bits, since an unsigned level would wrap below zero: 30 - 51 becomes 0, and
    // 230 + 51 becomes 255.
    m_brightness = int(qBound(qint64(0), qint64(level) + delta, qint64(kMaxLevel)));
    if (!writeBrightness())
        return;
    emit indicator(0);
    emit debugLine(QStringLiteral("Brighntess is set: %1").arg(m_brightness));
}

bool BoardKeys::applyBrightness(int level)
{
    if (!m_ready)
        return false;
    m_brightness = level;
    if (!writeBrightness())
        return false;
    emit debugLine(QStringLiteral("Brighntess is set: %1").arg(m_brightness));
    return true;
}

bool BoardKeys::writeBrightness()
{
    if (m_board->setBacklightBrightness(kBacklightUnit, quint32(m_brightness)) == SusiBoard::kSuccess)
        return true;
    emit errorLine(QStringLiteral("Brighntess set error, brightness=%1").arg(m_brightness));
    return false;
}

void BoardKeys::toggleGPIO(int pin)
{
    if (!m_ready)
        return;
    quint32 level = 0;
    if (m_board->gpioLevel(quint32(pin), 0, &level) != SusiBoard::kSuccess) {
        emit errorLine(QStringLiteral("GPIO get level error for pin %1").arg(pin));
        return;
    }
    // Any level other than 0 counts as high and is switched to 0.
    const int newLevel = level == 0 ? 1 : 0;
    if (m_board->setGpioLevel(quint32(pin), 0, quint32(newLevel)) != SusiBoard::kSuccess) {
        emit errorLine(QStringLiteral("GPIO set level error for pin %1, value %2").arg(pin).arg(newLevel));
        return;
    }
    emit debugLine(QStringLiteral("GPIO level is set to %2 for pin %1").arg(pin).arg(newLevel));
    // Pin 3 switched high gives 259, switched low gives 3.
    emit indicator(pin + 256 * newLevel);
}
