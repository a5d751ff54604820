#pragma once

#include <QDateTime>
#include <QMultiMap>
#include <QString>

// One entry of a map program's track: a position, or a label at the time it was given.
struct MapTracePoint
{
    double latitude = 0;  // degrees, north positive (no meaning for a label)
    double longitude = 0; // degrees, east positive (no meaning for a label)
    bool isLabel = false;
    QString text;   // the label text, empty for a point
    int colour = 0; // 0x00BBGGRR, red in the low byte (labels only)
    // Set for every new entry; the track drawing clears it for a point that repeats the position
    // of the point before it.
    bool shown = true;
};

// A track keyed by local time: several entries may share a time, iteration runs in ascending
// time, and among equal times the entry inserted last comes first (QMultiMap::insert).
using MapTrack = QMultiMap<QDateTime, MapTracePoint>;
