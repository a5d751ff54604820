/*
 * Finds tick spacings by trying ever coarser steps until labels have room. The left scales need
 * 1.1 text heights per tick, the bottom ones about 1.5 label widths. No state is kept between
 * calls.
 */
#include "scalesteps.h"

namespace ScaleSteps {

namespace {
bool crowded(int available, int ticks, int textHeight)
{
    return double(available) / ticks < 1.1 * textHeight;
}
} // namespace

Left time(int rangeNs, int available, int textHeight)
{
    Left l;
    int f = 1;
    int w = rangeNs;
    // Testing w first avoids dividing by zero once the divisor exceeds the range. With 100 ns, 200
    // px and text height 20, the loop ends at f = 20 with 5 ticks, 40 px each.
    while (w > 0 && crowded(available, w, textHeight)) {
        f = (f == 4) ? 5 : 2 * f;
        w = rangeNs / f;
    }
    l.timeDivisor = f;
    l.ticks = w > 0 ? w : 1;
    return l;
}

Left depth(double rangeM, int available, int textHeight)
{
    Left l;
    double step = 0.1;
    int w = int(rangeM / step);
    while (w > 0 && crowded(available, w, textHeight)) {
        // Compared as a range because repeated doubling of 0.1 need not give exactly 0.4.
        step = (step > 0.39 && step < 0.41) ? 0.5 : 2 * step;
        w = int(rangeM / step);
    }
    l.depthStep = step;
    l.ticks = w > 0 ? w : 1;
    return l;
}

Left samples(int sampleCount, int available, int textHeight)
{
    Left l;
    int v = 5;
    int w = sampleCount / 5;
    while (w > 0 && crowded(available, w, textHeight)) {
        if (v < 40)
            v *= 2;
        else if (v == 40)
            v = 50;
        else if (v == 50)
            v = 100;
        else
            v += 100;
        w = sampleCount / v;
    }
    l.sampleStep = v;
    l.ticks = w > 0 ? w : 1;
    return l;
}

int distanceSkip(double spacing, double labelWidth)
{
    const double tw = 1.5 * labelWidth;
    // Without the spacing check, the loop below would never end for zero or negative spacing.
    if (spacing <= 0 || tw < spacing)
        return 0;
    int skip = 0;
    // Spacing 30 and label width 50 give tw = 75 and skip 2, so drawn marks are 90 px apart.
    while (spacing * (skip + 1) <= tw)
        ++skip;
    return skip;
}

int traceStep(double hZoom, double labelWidth)
{
    int step = 10;
    // Needs a positive hZoom, or the product never reaches the label width.
    while (step * hZoom < 1.5 * labelWidth) {
        if (step < 50)
            step += 10;
        else if (step == 50)
            step = 100;
        else if (step < 1000)
            step += 100;
        else
            step += 1000;
    }
    return step;
}

} // namespace ScaleSteps
