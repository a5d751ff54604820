/*
 * Converts trace to distance and sample to depth, and back. The ways back truncate toward zero, so
 * a value that was rounded on the way out can return one lower.
 */
#include "labelgeometry.h"

#include "layerhost.h"

#include <cmath>

namespace LabelGeometry {

double distanceOfTrace(const LayerHost &host, int trace)
{
    return trace * host.traceStep() / 1000.0;
}

QString distanceText(const LayerHost &host, int trace)
{
    return QStringLiteral("%1").arg(distanceOfTrace(host, trace), 0, 'f', 3, QLatin1Char(' '));
}

int traceOfDistance(const LayerHost &host, double metres)
{
    const double step = host.traceStep();
    if (step == 0.0)
        return 0;
    const double t = metres * 1000.0 / step;
    // Converting a double beyond the range of int is undefined, hence the check before the cast.
    return std::isfinite(t) && std::fabs(t) < 2147483647.0 ? int(t) : 0;
}

int channelOfYPos(const LayerHost &host, int yPos)
{
    // With two channels, yPos 10 belongs to channel 1 and yPos 11 to channel 0.
    return host.channelCount() > 1 && yPos % 2 == 0 ? 1 : 0;
}

double depthOfYPos(const LayerHost &host, int yPos)
{
    const int channel = channelOfYPos(host, yPos);
    const int shift = host.channelShift(channel);
    const int span = host.sampleCount() - shift;
    if (span == 0)
        return 0.0;
    return host.depthRange(channel, true) * (yPos - shift) / span;
}

QString depthTextOfYPos(const LayerHost &host, int yPos)
{
    return QStringLiteral("%1").arg(depthOfYPos(host, yPos), 0, 'f', 2, QLatin1Char(' '));
}

int yPosOfDepth(const LayerHost &host, double metres, int channel)
{
    const double range = host.depthRange(channel, true);
    const int shift = host.channelShift(channel);
    // A range of 0 gives infinity or NaN here, which the next line turns into the channel's shift.
    const double y = (host.sampleCount() - shift) * metres / range + shift;
    return std::isfinite(y) && std::fabs(y) < 2147483647.0 ? int(y) : shift;
}

int withChannelParity(int yPos, int channel)
{
    // Compared with 0 because -3 % 2 is -1.
    const bool odd = (yPos % 2) != 0;
    return (channel == 0) == odd ? yPos : yPos + 1;
}

} // namespace LabelGeometry
