/*
 * Keeps the areas outlined on each channel and moves them between memory and the radargram's
 * companion files. Edits go through a channel and list index and raise `changed`, which a
 * completed save or a load lowers. Loading also records what was found on disk: stamps of the
 * files read, names that could not be opened and names belonging to others. Saving and the two
 * queries about the disk hand these records to CompanionFiles, so they depend on the load having
 * been made for the same radargram.
 */
#include "areastore.h"

#include "companionfiles.h"
#include "layerhost.h"
#include "rafile.h"

#include <QCoreApplication>

AreaStore::AreaStore(LayerHost *host) : host(host) {}

void AreaStore::clear()
{
    for (QList<RaArea> &areas : channels)
        areas.clear();
    unreadFiles.clear();
}

int AreaStore::areaCount(int channel) const
{
    return validChannel(channel) ? int(channels[channel].size()) : 0;
}

const QList<RaArea> &AreaStore::areas(int channel) const
{
    // The function returns a reference, so the empty list for an invalid channel must outlive the
    // call.
    static const QList<RaArea> none;
    return validChannel(channel) ? channels[channel] : none;
}

void AreaStore::addArea(int channel, const QList<QPoint> &outline, quint32 border, quint32 fill,
                        const QString &description)
{
    if (!validChannel(channel))
        return;
    RaArea area;
    area.outline = outline;
    area.borderColour = border;
    area.fillColour = fill;
    area.description = description;
    channels[channel].append(area);
    changed = true;
}

RaArea AreaStore::area(int channel, int index) const
{
    // A bad channel or index gives a default area, which the caller cannot tell from a stored
    // empty one.
    if (!validChannel(channel) || index < 0 || index >= channels[channel].size())
        return RaArea();
    return channels[channel][index];
}

void AreaStore::setArea(int channel, int index, const RaArea &area)
{
    if (!validChannel(channel) || index < 0 || index >= channels[channel].size())
        return;
    channels[channel][index] = area;
    changed = true;
}

void AreaStore::removeArea(int channel, int index)
{
    if (validChannel(channel) && index >= 0 && index < channels[channel].size())
        channels[channel].removeAt(index);
    changed = true;
}

// Counts the edges that pass at or to the left of the point on its row; an odd count means inside.
// In a square from (0,0) to (10,10), the point (5,5) has only the left edge, so it is inside. The
// point (10,5) has both sides, so it is outside: left and top borders belong to the area, right
// and bottom ones do not.
bool AreaStore::containsOddEven(const QList<QPoint> &outline, const QPoint &point)
{
    if (outline.isEmpty())
        return false;
    int crossings = 0;
    auto edge = [&](QPoint a, QPoint b) {
        // A horizontal edge would divide by zero below, and its neighbours already settle the
        // count.
        if (a.y() == b.y())
            return;
        // With the smaller y first, the half-open test below counts a vertex between a rising and
        // a falling edge correctly, whichever way the outline runs.
        if (b.y() < a.y())
            std::swap(a, b);
        const double y = point.y();
        if (y >= a.y() && y < b.y()) {
            // Computed in doubles, so slanted edges are not rounded: from (0,0) to (10,20), row 5
            // is crossed at x = 2.5, which counts for a point at 3 but not at 2.
            const double x = a.x() + double(b.x() - a.x()) / double(b.y() - a.y()) * (y - a.y());
            if (x <= point.x())
                ++crossings;
        }
    };
    for (qsizetype i = 1; i < outline.size(); ++i)
        edge(outline[i - 1], outline[i]);
    // The outline may be stored open or with its first point repeated at the end; only the open
    // form needs this edge.
    if (outline.last() != outline.first())
        edge(outline.last(), outline.first());
    return crossings % 2 != 0;
}

int AreaStore::areaAt(int channel, const QPoint &point) const
{
    if (!validChannel(channel))
        return -1;
    const QList<RaArea> &areas = channels[channel];
    // Where areas overlap, the one earliest in the list is returned.
    for (qsizetype i = 0; i < areas.size(); ++i)
        if (containsOddEven(areas[i].outline, point))
            return int(i);
    return -1;
}

void AreaStore::shiftTraceVertices(int channel, int trace, int shift)
{
    if (!validChannel(channel))
        return;
    for (RaArea &area : channels[channel]) {
        if (area.outline.isEmpty())
            continue;
        int left = area.outline.first().x(), right = left;
        for (const QPoint &p : std::as_const(area.outline)) {
            left = qMin(left, p.x());
            right = qMax(right, p.x());
        }
        // Only vertices exactly on the trace move. With vertices at x 3 and 7, trace 7 moves those
        // at 7, while trace 5 lies within the area but moves none.
        if (left <= trace && trace <= right) {
            for (QPoint &p : area.outline)
                if (p.x() == trace)
                    p.ry() += shift;
        }
        changed = true;
    }
}

namespace {
const QString kAreaExtension = QStringLiteral("ard");
const QString kAreaKind = QStringLiteral("RA");
} // namespace

bool AreaStore::saveRAFile(const QString &radargramPath, CompanionFiles::EmptyChannel empty, QStringList *failed)
{
    const auto isEmpty = [this](int c) { return channels[c].isEmpty(); };
    const auto write = [this](int c, const QString &name, QString *error, FileStamp *written) {
        return RaFile::write(name, channels[c], error, written);
    };
    // On failure the function leaves before `changed` is lowered, so the areas still count as
    // unsaved.
    if (!CompanionFiles::save(*host, radargramPath, kAreaExtension, kAreaKind, isEmpty, write, unreadFiles, empty, &seen,
                              agreedOthers, failed, othersAtLoad))
        return false;
    // What it wrote there with the user's word is this program's from now on.
    for (const QString &name : std::as_const(agreedOthers))
        othersAtLoad.remove(name);
    changed = false;
    return true;
}

QStringList AreaStore::filesChangedOnDisk(const QString &radargramPath) const
{
    const auto isEmpty = [this](int c) { return channels[c].isEmpty(); };
    return CompanionFiles::changedOnDisk(*host, radargramPath, kAreaExtension, isEmpty, unreadFiles, seen);
}

QList<CompanionFiles::OthersName> AreaStore::othersNames(const QString &radargramPath) const
{
    const auto isEmpty = [this](int c) { return channels[c].isEmpty(); };
    return CompanionFiles::othersNames(*host, radargramPath, kAreaExtension, isEmpty, agreedOthers, othersAtLoad);
}

void AreaStore::loadRAFile(const QString &radargramPath)
{
    // Both belong to the radargram loaded before and must be empty before existing() is given
    // othersAtLoad below.
    agreedOthers.clear();
    othersAtLoad.clear();
    const int channelCount = qBound(0, host->channelCount(), 2);
    unreadFiles.clear();
    CompanionFiles::noteNames(*host, radargramPath, kAreaExtension, &seen);
    for (int c = 0; c < channelCount; ++c) {
        // Emptied before the file is looked for, so a channel with no file, or one that cannot be
        // opened, does not keep the previous radargram's areas.
        channels[c].clear();
        const QString name = CompanionFiles::existing(*host, radargramPath, kAreaExtension, kAreaKind, c, &othersAtLoad);
        if (name.isEmpty())
            continue;
        QStringList damage;
        FileStamp stamp;
        // Only a file that cannot be opened is skipped. After any other result the areas read are
        // kept, the stamp is noted and the damage list goes to the log.
        if (RaFile::read(name, &channels[c], &damage, &stamp) == RaFile::ReadResult::CannotOpen) {
            CompanionFiles::logCannotRead(*host, kAreaKind, name);
            // The save and the disk queries are given this list, so they can tell an unread file
            // from a channel that has no areas.
            unreadFiles << name;
            continue;
        }
        seen.insert(name, stamp);
        CompanionFiles::logDamage(*host, kAreaKind, name, damage,
                                  QCoreApplication::translate("AreaStore", "areas: %1").arg(channels[c].size()));
    }
    // Another radargram's files were not read: what this program knows of them is nothing.
    for (auto it = othersAtLoad.cbegin(); it != othersAtLoad.cend(); ++it)
        seen.remove(it.key());
    changed = false;
}
