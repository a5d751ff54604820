#pragma once

#include "logsink.h"

#include <QRect>
#include <QString>

// The map window's rectangle kept from one run to the next in "WinPosMap.dat": x, y, width and
// height of the window without its frame, four big-endian signed 32-bit numbers.
namespace windowposition {

inline constexpr int kFileSize = 16;

inline QString fileName() { return QStringLiteral("WinPosMap.dat"); }
inline QRect defaultRect() { return QRect(100, 100, 600, 400); }

QByteArray toBytes(const QRect &rect);
// False when the bytes are not one complete record of a window with a positive size.
bool fromBytes(const QByteArray &bytes, QRect *rect);

// `rect` keeps its value when the file is missing (silently), unreadable (logged) or incomplete
// (logged): a file that does not read completely counts as missing.
void load(const QString &path, QRect *rect, const LogSink &log = {});
// Replaces the file whole; false (logged) when it could not be written.
bool save(const QString &path, const QRect &rect, const LogSink &log = {});

} // namespace windowposition
