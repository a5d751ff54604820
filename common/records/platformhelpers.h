#pragma once

#include <QString>
#include <QStringList>
#include <QtGlobal>

// Small queries every program links: its own folder, its arguments and the computer's power.

// The folder that holds the running program; every path of the suite is built from it.
QString applicationDirPath();
// The command-line arguments, the program path first.
QStringList arguments();
// Whether "-v" (the version question) is among the raw arguments, the program path included.
// Answered before anything is created, so that the question touches no file.
bool versionOptionGiven(int argc, char **argv);
// Battery charge 0..100, 255 when the system has no value.
quint8 batteryLifePercent();
// 0 on battery, 1 on mains, 255 when the system cannot tell.
quint8 acLineStatus();
// Battery level 0..5 as the status tables show it: percent / 17, and 5 when the percent is unknown.
int batteryLevel(quint8 percent);
