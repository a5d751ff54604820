#pragma once

#include <QString>

class LayerHost;

// Where a label lies: trace and distance along the profile, yPos (sample) and depth, and the
// channel a yPos belongs to. Every label user converts through these.
namespace LabelGeometry {

// Distance of a trace in metres (trace step in millimetres).
double distanceOfTrace(const LayerHost &host, int trace);
// "%1" with 3 decimals.
QString distanceText(const LayerHost &host, int trace);
// 0 when the trace step is 0; otherwise metres x 1000 / step, truncated toward zero.
int traceOfDistance(const LayerHost &host, double metres);
// The second channel (1) for an even yPos of a two-channel radargram, the first (0) otherwise.
int channelOfYPos(const LayerHost &host, int yPos);
double depthOfYPos(const LayerHost &host, int yPos);
// "%1" with 2 decimals.
QString depthTextOfYPos(const LayerHost &host, int yPos);
int yPosOfDepth(const LayerHost &host, double metres, int channel);
// A yPos placed in channel 0 made odd, in channel 1 made even (by adding 1 where needed).
int withChannelParity(int yPos, int channel);

} // namespace LabelGeometry
