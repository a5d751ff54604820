#pragma once

#include <QByteArray>
#include <QRect>
#include <QString>

#include <functional>

// The rectangles of the map, plan and panorama windows kept between runs in "WinPos.dat":
// twelve big-endian 32-bit integers (x, y, width, height of each), 48 bytes, no header. A
// rectangle read from the file is kept only when it is at least one pixel wide and high and
// lies on a screen; otherwise that window keeps its default place.
struct WindowPositions
{
    static constexpr int kFileSize = 48;
    static QString fileName() { return QStringLiteral("WinPos.dat"); }

    static QRect defaultMap() { return QRect(100, 100, 600, 400); }
    static QRect defaultPlan() { return QRect(110, 110, 600, 400); }
    static QRect defaultPanorama() { return QRect(120, 120, 300, 200); }

    QRect map = defaultMap();
    QRect plan = defaultPlan();
    QRect panorama = defaultPanorama();

    // Whether a rectangle lies (at least partly) on one of the screens.
    using ScreenTest = std::function<bool(const QRect &)>;
    static bool onAnyScreen(const QRect &rect);

    QByteArray encode() const;
    // Values past the end of `bytes` read as 0, so a short file leaves its last rectangles at
    // their defaults.
    static WindowPositions decode(const QByteArray &bytes, const ScreenTest &onScreen);

    // A missing file gives the defaults and no error; a file that cannot be opened gives the
    // defaults and sets `error` to the log line.
    static WindowPositions load(const QString &path, const ScreenTest &onScreen, QString *error);
    // Replaces the file whole; false with `error` set to the log line when it could not be
    // written (the old file then stays as it was).
    bool save(const QString &path, QString *error) const;
};
