#include "gpr_line.h"

GPR_Line::GPR_Line(int start_, short y, int maxMin_, short amplitude)
    : maxMin(maxMin_)
    , start(start_)
    , end(start_ + 1)
    , realEnd(start_ + 1)
    , length(1)
    , middlePower(static_cast<float>(amplitude))
    , nLayerID(-1)
    , coordPoints{y}
    , nambersLayerAuto{-1}
{
}

void GPR_Line::addPoint(short y, short amplitude, short layerNumber)
{
    middlePower = (static_cast<float>(length) * middlePower + static_cast<float>(amplitude))
                  / static_cast<float>(length + 1);
    coordPoints.push_back(y);
    nambersLayerAuto.push_back(layerNumber);
    ++end;
    ++length;
    realEnd = end;
}

void GPR_Line::addGapPoint()
{
    if (coordPoints.empty())
        return;
    coordPoints.push_back(coordPoints.back());
    nambersLayerAuto.push_back(-1);
    ++end;
    ++length;
}

GPR_Line *GPR_Line::clone() const
{
    auto *copy = new GPR_Line(*this);
    copy->seq = 0;
    copy->indexedEnd = -1;
    copy->active = false;
    copy->touched = false;
    return copy;
}

void GPR_Line::dropFirstPoint()
{
    if (coordPoints.empty())
        return;
    coordPoints.erase(coordPoints.begin());
    nambersLayerAuto.erase(nambersLayerAuto.begin());
    ++start;
    --length;
}

void GPR_Line::dropLastPoint()
{
    if (coordPoints.empty())
        return;
    coordPoints.pop_back();
    nambersLayerAuto.pop_back();
    --end;
    --length;
}
