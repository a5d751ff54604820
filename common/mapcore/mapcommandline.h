#pragma once

#include "logsink.h"

#include <QString>
#include <QStringList>

// The arguments the launcher or the viewer (or the operator) passes to a map program, the track
// editor or the map viewer: "mapmode=", "parent=", "port=" and "file=". Every argument, the
// program path included, is tested against each prefix; one that has a prefix must split at "="
// into exactly two parts. A rejected argument is logged and its value keeps the default; a later
// argument overrides an earlier one.
struct MapCommandLine
{
    int mapMode = 0;
    int parentWindow = 0;
    int serverPort = 0;
    QString fileToView;
    bool fileExists = false;

    void parse(const QStringList &arguments, const LogSink &log);
};
