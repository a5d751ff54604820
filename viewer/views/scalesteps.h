#pragma once

// Tick spacing of the radargram view's scales: how many ticks a scale gets and how far apart,
// so that labels never crowd. Plain arithmetic shared by painting and its tests.
namespace ScaleSteps {

struct Left
{
    int ticks = 1;          // w: ticks are drawn for i = 0 .. ticks
    int timeDivisor = 1;    // time mode: F
    double depthStep = 0.1; // depth mode: metres per tick
    int sampleStep = 5;     // sample mode: v
};

// Time in ns: divisors 1, 2, 4, 5, 10, 20, 40, 80 …
Left time(int rangeNs, int availablePx, int textHeight);
// Depth in metres: steps 0.1, 0.2, 0.4, 0.5, 1, 2, 4, 8 …
Left depth(double rangeM, int availablePx, int textHeight);
// Sample numbers: steps 5, 10, 20, 40, 50, 100, 200, 300 …
Left samples(int sampleCount, int availablePx, int textHeight);

// Bottom distance scale: how many marks to leave out after each drawn one.
int distanceSkip(double markSpacingPx, double labelWidthPx);
// Bottom trace scale: traces between marks (10, 20 … 50, 100, 200 … 1000, 2000 …).
int traceStep(double hZoom, double labelWidthPx);

} // namespace ScaleSteps
