#pragma once

#include <QString>

class QFile;

// Files that travel with a radargram are taken only when their own name is a regular file: a
// symbolic link (even one to a regular file), a folder, a pipe or a device at that name is never
// opened, so a name planted in a folder we did not fill cannot make us read or write elsewhere.
class PlainFile
{
public:
    // Something is at the name, a link to nothing included (the link itself is looked at).
    static bool exists(const QString &path);
    // The name itself is a regular file (not a link to one).
    static bool isRegular(const QString &path);
    // Opens `file` read-only on `path` without following a link at its name and without waiting
    // on a pipe; false, with the reason in `error`, for anything but a regular file.
    static bool openForReading(QFile &file, const QString &path, QString *error = nullptr);
    // Two names of one file: equal text, or the same existing file however the paths are spelt.
    static bool sameFile(const QString &a, const QString &b);
};
