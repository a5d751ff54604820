#pragma once

#include <QString>

// The suite's settings files ("VX.cfg", "VX_Map.cfg", "VX_RD.cfg") ship with a factory copy
// beside them: the same name with ".def" in place of the ".cfg" suffix.

// The factory copy's path of a settings file: the final ".cfg" of the name becomes ".def".
// Empty for a name that does not end in ".cfg" (such a file has no factory copy).
QString factoryCopyPath(const QString &settingsPath);

// Puts the factory copy in place of the settings file, whole or not at all: the copy's bytes go
// into a temporary file beside the settings file, which is then renamed over it. False, with the
// settings file as it was, when there is no factory copy, it cannot be read, the settings name
// is taken by something that is not a regular file, or the new file cannot be written.
bool restoreFromDef(const QString &settingsPath);
