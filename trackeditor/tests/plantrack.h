#pragma once

// The survey track of the plan correction tests: a lead-in, then straight lines north, east,
// south, east and north, each with a small sideways wobble, a cart standing still at positions
// 12 to 14 and labels at 35 and 55.

#include "trackfixtures.h"

inline RadargramSpec surveySpec()
{
    RadargramSpec spec;
    spec.positions = 60;
    spec.labelled = {35, 55};
    spec.point = [](int k) {
        const int wobble = (k % 3 - 1) * 7;
        if (k < 10)
            return QPoint(-1000 + 100 * k, 17 * (k % 2));
        if (k >= 12 && k <= 14)
            return QPoint(-7, 200);
        if (k <= 20)
            return QPoint(wobble, 100 * k - 1000);
        if (k <= 30)
            return QPoint(50 * (k - 20), 1000 + wobble);
        if (k <= 40)
            return QPoint(500 + wobble, 1000 - 100 * (k - 30));
        if (k <= 50)
            return QPoint(500 + 60 * (k - 40), wobble);
        return QPoint(1100 + wobble, 90 * (k - 50));
    };
    return spec;
}
