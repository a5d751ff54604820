/*
 * Keeps one line's positions, layer numbers, bounds and two running sums over at most 15 positions
 * in step as points are added or dropped at either end. Additions update the sums step by step
 * where they can, while drops recount them, since a position from further in may enter the window.
 * joinKey then gets its means from those sums without walking the points.
 */
#include "gpr_line.h"

#include <cmath>

GPR_Line::GPR_Line(int start_, short y, int maxMin_, short amplitude)
    : maxMin(maxMin_)
    , start(start_)
    , end(start_ + 1)
    , realEnd(start_ + 1)
    , length(1)
    , middlePower(static_cast<float>(amplitude))
    , nLayerID(-1)
    , m_sumFirst15(y)
    , m_sumLast15(y)
{
    coordPoints.push_back(y);
    nambersLayerAuto.push_back(-1);
}

void GPR_Line::recountEnds()
{
    const std::size_t n = coordPoints.size();
    // With fewer than 15 points both windows cover the same ones: 4 points give m = 4 and equal
    // sums.
    const std::size_t m = n < 15 ? n : 15;
    m_sumFirst15 = 0;
    m_sumLast15 = 0;
    for (std::size_t i = 0; i < m; ++i) {
        m_sumFirst15 += coordPoints[i];
        m_sumLast15 += coordPoints[n - m + i];
    }
}

void GPR_Line::takeRiddenPoints(const int16_t *ys, const int16_t *layerNumbers, std::size_t n, float power)
{
    if (n == 0)
        return;
    // Taken before the append, because a short line's first window may still grow.
    const bool few = coordPoints.size() < 15;
    coordPoints.append(ys, n);
    nambersLayerAuto.append(layerNumbers, n);
    middlePower = power;
    end += static_cast<int32_t>(n);
    length += static_cast<int32_t>(n);
    realEnd = end;
    if (few) {
        recountEnds();
        return;
    }
    // The first 15 positions stay; the sum of the last 15 over again.
    const std::size_t size = coordPoints.size();
    m_sumLast15 = 0;
    for (std::size_t i = size - 15; i < size; ++i)
        m_sumLast15 += coordPoints[i];
}

void GPR_Line::addGapPoint()
{
    if (coordPoints.empty())
        return;
    const std::size_t n = coordPoints.size();
    const short y = coordPoints.back();
    if (n < 15)
        m_sumFirst15 += y;
    // The window slides by one: with n = 20, position 5 leaves and the new point enters as
    // position 20.
    m_sumLast15 += y - (n >= 15 ? coordPoints[n - 15] : 0);
    coordPoints.push_back(y);
    nambersLayerAuto.push_back(-1);
    ++end;
    // realEnd and middlePower stay put, so realEnd still marks the end of the measured points.
    ++length;
}

GPR_Line *GPR_Line::clone() const
{
    auto *copy = new GPR_Line(*this);
    // The copy is in no index, queue or ride group, so the copied bookkeeping must not point at
    // the original's places.
    copy->seq = 0;
    copy->indexedEnd = -1;
    copy->indexedPos = -1;
    copy->reachSlot = -1;
    copy->quietEpoch = 0;
    copy->active = false;
    copy->touched = false;
    copy->queued = false;
    copy->leads = false;
    copy->rideGroup = -1;
    copy->rideFrom = 0;
    return copy;
}

void GPR_Line::dropFirstPoint()
{
    if (coordPoints.empty())
        return;
    coordPoints.pop_front();
    nambersLayerAuto.pop_front();
    // start moves with the removed front point, so that yAt still maps each trace to its own
    // position.
    ++start;
    --length;
    recountEnds();
}

void GPR_Line::dropLastPoint()
{
    if (coordPoints.empty())
        return;
    coordPoints.pop_back();
    nambersLayerAuto.pop_back();
    --end;
    --length;
    recountEnds();
}

GPR_Line::JoinKey GPR_Line::joinKey() const
{
    const int m = length < 15 ? length : 15;
    JoinKey k{start, end, length, middlePower, 0, 0, strength()};
    // Guards the division for an emptied line, whose means stay 0.
    if (m > 0) {
        k.meanLast15 = m_sumLast15 / m;
        k.meanFirst15 = m_sumFirst15 / m;
    }
    return k;
}
