#pragma once

#include "logsink.h"
#include "maptracepoint.h"

#include <QString>

// The ".gps" track written beside each recording, one tab-separated line per trace:
// "yyyy:MM:dd", "hh:mm:ss.zzz", latitude, "N" (or "Z" for south), longitude, "E" (or "W"), and
// after a trace with a marker "M", date, time, colour and text.
namespace gpstrackreader {

// Positions and labels of the file in time order; bad lines are logged and skipped, a file
// that cannot be opened gives an empty track.
MapTrack read(const QString &path, const LogSink &log = {});

} // namespace gpstrackreader
