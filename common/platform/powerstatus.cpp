/*
 * Sums up the folders of a power-supply tree into one charge percentage and one line state. read()
 * starts from unknown, gathers facts from the entries, and only then decides, since an adapter may
 * be listed after a battery. The getters return what the last read() left.
 */
#include "powerstatus.h"

#include <QDir>
#include <QFile>

namespace {

QString readTrimmed(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QString::fromLatin1(f.read(256)).trimmed();
}

} // namespace

PowerStatus::PowerStatus(const QString &sysfsRoot)
    : m_root(sysfsRoot)
{
}

void PowerStatus::read()
{
    m_percent = kUnknown;
    m_acLine = kUnknown;

    QDir dir(m_root);
    if (!dir.exists()) {
        // A machine without a power-supply class is a desktop on mains.
        m_acLine = 1;
        return;
    }

    bool haveBattery = false;
    bool haveMains = false;
    bool mainsOnline = false;
    QString batteryState;
    int capacitySum = 0;
    int capacityCount = 0;

    const QStringList entries = dir.entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::System);
    for (const QString &name : entries) {
        const QString base = dir.filePath(name) + QLatin1Char('/');
        const QString type = readTrimmed(base + QStringLiteral("type"));
        if (type == QLatin1String("Battery")) {
            // A battery that reports present 0 is left out; a missing file reads as empty text and
            // counts as present.
            if (readTrimmed(base + QStringLiteral("present")) == QLatin1String("0"))
                continue;
            haveBattery = true;
            bool ok = false;
            const int cap = readTrimmed(base + QStringLiteral("capacity")).toInt(&ok);
            if (ok) {
                capacitySum += qBound(0, cap, 100);
                ++capacityCount;
            }
            // The first non-empty status stands for all batteries.
            if (batteryState.isEmpty())
                batteryState = readTrimmed(base + QStringLiteral("status"));
        } else if (type == QLatin1String("Mains") || type == QLatin1String("USB")) {
            haveMains = true;
            if (readTrimmed(base + QStringLiteral("online")) == QLatin1String("1"))
                mainsOnline = true;
        }
    }

    // A plain average, rounded down: batteries at 80 and 41 give 60.
    if (haveBattery && capacityCount > 0)
        m_percent = quint8(capacitySum / capacityCount);

    // An adapter outranks the battery's own status; without one, a status such as "Not charging"
    // leaves the line unknown.
    if (haveMains)
        m_acLine = mainsOnline ? 1 : 0;
    else if (!haveBattery)
        m_acLine = 1;
    else if (batteryState == QLatin1String("Discharging"))
        m_acLine = 0;
    else if (batteryState == QLatin1String("Charging") || batteryState == QLatin1String("Full"))
        m_acLine = 1;
}
