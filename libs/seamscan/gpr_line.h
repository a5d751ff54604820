#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// One line followed through consecutive traces: the sample position of the extremum that
// belongs to it, trace by trace from its first trace on. Invariant:
// length == end - start == coordPoints.size() == nambersLayerAuto.size().
class GPR_Line
{
public:
    GPR_Line(int start, short y, int maxMin, short amplitude);

    void addPoint(short y, short amplitude, short layerNumber);
    // Carries the line on at its last position without a measured point.
    void addGapPoint();
    GPR_Line *clone() const;
    void dropFirstPoint();
    void dropLastPoint();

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
    std::vector<int16_t> coordPoints;
    std::vector<int16_t> nambersLayerAuto;

    // Bookkeeping of the owning list's indexes; not part of the line's value.
    uint64_t seq = 0;       // creation order within the owning list
    int32_t indexedEnd = -1; // bucket of the end index holding this line, -1 when none
    bool active = false;    // held in the owning list's set of lines that may still grow
    bool touched = false;   // changed since the owning list's last join pass
};
