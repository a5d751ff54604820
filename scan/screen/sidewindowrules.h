#pragma once

#include <QList>
#include <QRect>
#include <QString>

#include <optional>

// The arithmetic of the scan window's side windows, kept apart from the widgets so that it can
// be checked by itself.
namespace SideWindowRules {

// One window's place after tiling. For the map and plan windows `rect` is the frame's
// rectangle (the caller subtracts its own frame); for the panorama the rectangle it is given.
struct Placement
{
    enum Kind { Map, Plan, Panorama };
    Kind kind;
    int slot;  // 0 from the top
    QRect rect;
};

struct TilingInput
{
    bool map = false;
    bool plan = false;
    bool panorama = false;
    bool photoLabels = false;  // the panorama then takes half of its width
    QRect base;                // the base widget, in screen coordinates
    int radargramWidth = 0;
};

// Map, plan and panorama stacked top to bottom at the left of the radargram, each in an equal
// share of the base widget's height; nothing when none is present.
QList<Placement> tile(const TilingInput &input);

// The text of a tiling step's log line; `height` is the client height for the map and plan.
QString tilingLogLine(const Placement &placement, int height);

// The radar channel (0: first, 1: second) that the Shift box of `shownChannel` stands for.
// With two channels shown channel 1 is radar channel 2 and shown channel 2 radar channel 1,
// as the traces are routed.
int shiftChannelIndex(int channels, int shownChannel);

// Dead reckoning of map points from the navigation unit's plan coordinates (millimetres east
// and north of the start point).
class MapByWheel
{
public:
    static constexpr double kMinStepMm = 300.0;

    struct Result
    {
        double distance = 0.0;
        std::optional<QPointF> latLon;  // x: latitude, y: longitude
    };

    // A new map point when the plan point lies more than 300 mm from the last one sent; the
    // point then becomes the reference.
    Result step(double x, double y, double startLatitude, double startLongitude);

    double lastX() const { return m_lastX; }
    double lastY() const { return m_lastY; }

private:
    double m_lastX = 0.0;
    double m_lastY = 0.0;
};

} // namespace SideWindowRules
