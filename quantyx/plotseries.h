#pragma once

#include <QList>
#include <QMap>

// One attribute along the pick line: value i belongs to trace firstTrace + i.
struct PlotSeries
{
    double min = 1e308;
    double max = -1e308;
    int firstTrace = -1;
    int lastTrace = -1;
    bool valid = false;
    QList<double> values;
};

// The picks of the radargram picture: trace index -> sample position, in trace order.
using PickLine = QMap<int, int>;
