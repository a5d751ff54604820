#pragma once

#include <cstddef>
#include <cmath>
#include <cstdint>
#include <vector>

#include "linepoints.h"

// One line followed through consecutive traces: the sample position of the extremum that
// belongs to it, trace by trace from its first trace on. Invariant:
// length == end - start == coordPoints.size() == nambersLayerAuto.size().
class GPR_Line
{
public:
    GPR_Line(int start, short y, int maxMin, short amplitude);

    // Inline: every line still followed takes a point on every trace.
    [[gnu::always_inline]] inline void addPoint(short y, short amplitude, short layerNumber);
    // addPoint for n points in a row, the mean power they make being given (worked out
    // elsewhere by the very steps addPoint takes).
    void takeRiddenPoints(const int16_t *ys, const int16_t *layerNumbers, std::size_t n, float power);
    // Carries the line on at its last position without a measured point.
    void addGapPoint();
    GPR_Line *clone() const;
    void dropFirstPoint();
    void dropLastPoint();

    // What the join pass compares of a line, kept compact so that candidates can be screened
    // without reaching into each line.
    struct JoinKey
    {
        int32_t start;
        int32_t end;
        int32_t length;
        float middlePower;
        int32_t meanLast15;  // integer mean of the last 15 positions (all when fewer)
        int32_t meanFirst15; // integer mean of the first 15 positions (all when fewer)
        float strength;      // 25000 / (|middlePower| + 100)
    };
    JoinKey joinKey() const;
    int meanFirst15() const { return meanOf(m_sumFirst15); }
    int meanLast15() const { return meanOf(m_sumLast15); }
    float strength() const { return 25000.0f / (std::fabs(middlePower) + 100.0f); }

    bool covers(int trace) const { return trace >= start && trace < end; }
    short yAt(int trace) const { return coordPoints[static_cast<std::size_t>(trace - start)]; }
    short lastY() const { return coordPoints.back(); }

    int32_t maxMin;
    int32_t start;
    int32_t end;
    int32_t realEnd;
    int32_t length;
    float middlePower;
    int32_t nLayerID;

private:
    // Sums of the first and of the last (at most) 15 positions, kept as points come and go.
    int32_t m_sumFirst15 = 0;
    int32_t m_sumLast15 = 0;

public:
    // Bookkeeping of the owning list's indexes; not part of the line's value.
    int32_t indexedEnd = -1;  // bucket of the end index holding this line, -1 when none
    int32_t indexedPos = -1;  // its place in that bucket
    int32_t reachSlot = -1;   // its record of join candidates in the owning list, -1 when none
    uint32_t quietEpoch = 0;  // its record stands, empty, while this is the list's quiet epoch
    bool active = false;      // held in the owning list's set of lines that may still grow
    bool touched = false;     // changed since the owning list's last join pass
    bool queued = false;      // waiting in the join pass's queue
    bool leads = false;       // others ride along with it (see WorkingArea::RideGroup)
    uint64_t seq = 0;         // creation order within the owning list

    // After the numbers above, which fill the first 64 bytes: what following and joining read
    // of a line on every trace lies in its first two cache lines.
    LinePoints coordPoints;
    LinePoints nambersLayerAuto;

    // Riding along with a leading line: the group, and the points of its record taken so far.
    int32_t rideGroup = -1;
    uint32_t rideFrom = 0;

private:
    void recountEnds();
    // Integer mean of a sum of the first or last (at most) 15 positions; 0 for an empty line.
    int meanOf(int32_t sum) const { return length >= 15 ? sum / 15 : length > 0 ? sum / length : 0; }
};

void GPR_Line::addPoint(short y, short amplitude, short layerNumber)
{
    middlePower = (static_cast<float>(length) * middlePower + static_cast<float>(amplitude))
                  / static_cast<float>(length + 1);
    const std::size_t n = coordPoints.size();
    if (n < 15)
        m_sumFirst15 += y;
    m_sumLast15 += y - (n >= 15 ? coordPoints.fromBack(14) : 0);
    coordPoints.push_back(y);
    nambersLayerAuto.push_back(layerNumber);
    ++end;
    ++length;
    realEnd = end;
}
