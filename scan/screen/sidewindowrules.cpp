#include "sidewindowrules.h"

#include <QPointF>

#include <cmath>

namespace SideWindowRules {

QList<Placement> tile(const TilingInput &in)
{
    const int count = int(in.map) + int(in.plan) + int(in.panorama);
    QList<Placement> out;
    if (count == 0)
        return out;
    const int w = (in.radargramWidth - 30) / 2;
    const int h = in.base.height() / count;
    const int x = in.base.x() + 30;
    int y = in.base.y();
    const int divisor = in.photoLabels ? 2 : 1;
    bool planPlaced = false;
    bool panoramaPlaced = false;
    for (int slot = 0; slot < count; ++slot, y += h) {
        Placement::Kind kind;
        if (slot == 0 && in.map) {
            kind = Placement::Map;
        } else if (in.plan && !planPlaced) {
            kind = Placement::Plan;
            planPlaced = true;
        } else if (in.panorama && !panoramaPlaced) {
            kind = Placement::Panorama;
            panoramaPlaced = true;
        } else {
            break;
        }
        if (kind == Placement::Panorama)
            out.append({kind, slot, QRect(x, y, w / divisor, in.base.height() / 3)});
        else
            out.append({kind, slot, QRect(x, y, w, h)});
    }
    return out;
}

QString tilingLogLine(const Placement &p, int height)
{
    const char *name = p.kind == Placement::Map ? "map" : p.kind == Placement::Plan ? "plan" : "pano";
    return QStringLiteral("Adjust %1 %2 %3, %4, %5x%6")
        .arg(QLatin1String(name))
        .arg(p.slot + 1)
        .arg(p.rect.x())
        .arg(p.rect.y())
        .arg(p.rect.width())
        .arg(height);
}

int shiftChannelIndex(int channels, int shownChannel)
{
    return channels >= 2 && shownChannel == 1 ? 1 : 0;
}

MapByWheel::Result MapByWheel::step(double x, double y, double startLatitude, double startLongitude)
{
    Result r;
    r.distance = std::sqrt((x - m_lastX) * (x - m_lastX) + (y - m_lastY) * (y - m_lastY));
    if (r.distance <= kMinStepMm)
        return r;
    // The suite's conversions take 111318 m to a degree and pi as 3.1415.
    const double latitude = startLatitude + y / 1000.0 / 111318.0;
    const double longitude = startLongitude
                             + (x / 1000.0 / 111318.0) / std::cos((latitude * 0.5 + startLatitude * 0.5) * 3.1415 / 180.0);
    r.latLon = QPointF(latitude, longitude);
    m_lastX = x;
    m_lastY = y;
    return r;
}

} // namespace SideWindowRules
