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
    const std::size_t m = n < 15 ? n : 15;
    m_sumFirst15 = 0;
    m_sumLast15 = 0;
    for (std::size_t i = 0; i < m; ++i) {
        m_sumFirst15 += coordPoints[i];
        m_sumLast15 += coordPoints[n - m + i];
    }
}

void GPR_Line::addPoints(const int16_t *ys, const int16_t *amplitudes, const int16_t *layerNumbers, std::size_t n)
{
    if (coordPoints.size() < 15) {
        for (std::size_t k = 0; k < n; ++k)
            addPoint(ys[k], amplitudes[k], layerNumbers[k]);
        return;
    }
    // The running mean step by step, as addPoint takes it; the rest in bulk.
    float power = middlePower;
    int32_t count = length;
    for (std::size_t k = 0; k < n; ++k) {
        power = (static_cast<float>(count) * power + static_cast<float>(amplitudes[k])) / static_cast<float>(count + 1);
        ++count;
    }
    middlePower = power;
    coordPoints.append(ys, n);
    nambersLayerAuto.append(layerNumbers, n);
    const std::size_t size = coordPoints.size();
    m_sumLast15 = 0;
    for (std::size_t i = size - 15; i < size; ++i)
        m_sumLast15 += coordPoints[i];
    end += static_cast<int32_t>(n);
    length += static_cast<int32_t>(n);
    realEnd = end;
}

void GPR_Line::addGapPoint()
{
    if (coordPoints.empty())
        return;
    const std::size_t n = coordPoints.size();
    const short y = coordPoints.back();
    if (n < 15)
        m_sumFirst15 += y;
    m_sumLast15 += y - (n >= 15 ? coordPoints[n - 15] : 0);
    coordPoints.push_back(y);
    nambersLayerAuto.push_back(-1);
    ++end;
    ++length;
}

GPR_Line *GPR_Line::clone() const
{
    auto *copy = new GPR_Line(*this);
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
    if (m > 0) {
        k.meanLast15 = m_sumLast15 / m;
        k.meanFirst15 = m_sumFirst15 / m;
    }
    return k;
}
