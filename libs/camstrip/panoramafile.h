#pragma once

#include "panoramastrip.h"

#include <QString>

// The ".panoPelvar" file: a 16-byte header (strip count, height, depth, channels) and one block per
// strip (x, y, trace, width, raw size, compressed size, then one zlib stream of the row-padded pixels).
// Every number is a signed 32-bit little-endian integer.
class PanoramaFile
{
public:
    enum Result { Ok = 0, Truncated = -3, CannotOpen = -5, ShortHeader = -6 };

    // Appends the strips of the file at path to strips (the caller empties the list first). A damaged
    // strip block ends the reading with Truncated; the strips read before it stay in the list.
    static int read(const QString &path, StripList &strips);

    // Writes strips to path, replacing the file as a whole; an empty list leaves the file untouched.
    // Returns false (and logs) when the file cannot be written; reason, when given, then says why
    // (the system's words, such as "No space left on device").
    static bool write(const QString &path, const StripList &strips, QString *reason = nullptr);
};
