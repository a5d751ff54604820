#pragma once

#include <QString>
#include <QStringList>

// The "Palettes" folder under the program folder: its listing and the relative paths of its
// files. A palette name comes from the user or from the settings, so it is checked before it is
// joined under the folder: a name that could leave the folder names no palette.
class PaletteFolder
{
public:
    // A plain file name: not empty, no directory separator of either kind, no "..".
    static bool isSafeName(const QString &name);
    // "Palettes" + separator + name; "Palettes" + separator alone (no palette) for an unsafe name.
    static QString relativePath(const QString &name);
    static QString absolutePath(const QString &programFolder, const QString &name);
    // The "*.cs" files of the folder, sorted by name without regard to case.
    static QStringList list(const QString &programFolder);
};
