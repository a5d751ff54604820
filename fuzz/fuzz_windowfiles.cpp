// The window-position and map-view files: the input read as the map programs' "WinPosMap.dat",
// the acquisition program's "WinPos.dat" (with and without its screen test) and the map
// programs' "MapPars.dat". Every rectangle a reader accepts must be one a QRect holds.
#include "fuzzsupport.h"
#include "mapparameters.h"
#include "windowposition.h"
#include "windowpositions.h"

#include <cmath>
#include <cstdlib>

namespace {

void checkRect(const QRect &r)
{
    if (qint64(r.left()) + r.width() - 1 != r.right() || qint64(r.top()) + r.height() - 1 != r.bottom())
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes = Fuzz::bytes(data, size);

    const QString mapPath = Fuzz::writeFile(windowposition::fileName(), bytes);
    QRect rect = windowposition::defaultRect();
    windowposition::load(mapPath, &rect);
    checkRect(rect);

    const QRect screen(0, 0, 1920, 1080);
    for (const WindowPositions::ScreenTest &test :
         {WindowPositions::ScreenTest(), WindowPositions::ScreenTest([&screen](const QRect &r) { return screen.intersects(r); })}) {
        const WindowPositions p = WindowPositions::decode(bytes, test);
        checkRect(p.map);
        checkRect(p.plan);
        checkRect(p.panorama);
    }

    MapParameters parameters;
    const QString parsPath = Fuzz::writeFile(MapParameters::fileName(), bytes);
    parameters.load(parsPath);
    if (!std::isfinite(parameters.latitude) || !std::isfinite(parameters.longitude))
        std::abort();
    return 0;
}
