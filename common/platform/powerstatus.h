#pragma once

#include <QString>
#include <QtGlobal>

// Battery and mains state of the computer, read from the kernel's power-supply class.
// Values follow the Windows power-status conventions the suite stores in its status tables:
// percent 0..100 or 255 when unknown; line 0 battery, 1 mains, 255 unknown.
class PowerStatus
{
public:
    static constexpr quint8 kUnknown = 255;

    // `sysfsRoot` is the power-supply folder; tests point it at a folder of their own.
    explicit PowerStatus(const QString &sysfsRoot = QStringLiteral("/sys/class/power_supply"));

    void read();

    quint8 batteryLifePercent() const { return m_percent; }
    quint8 acLineStatus() const { return m_acLine; }

private:
    QString m_root;
    quint8 m_percent = kUnknown;
    quint8 m_acLine = kUnknown;
};
