#pragma once

#include "companionfiles.h"
#include "raarea.h"

#include <QList>
#include <QPoint>
#include <QString>
#include <QStringList>
#include <array>

class LayerHost;

// The areas of the loaded radargram, per channel (index 0 or 1), in the order they were added;
// one areas-changed flag covers both channels. It reads and writes the area files.
class AreaStore
{
public:
    explicit AreaStore(LayerHost *host);

    void clear();
    int areaCount(int channel) const;
    const QList<RaArea> &areas(int channel) const;

    void addArea(int channel, const QList<QPoint> &outline, quint32 border, quint32 fill,
                 const QString &description);
    // A copy of the area; an empty area for an index out of range.
    RaArea area(int channel, int index) const;
    void setArea(int channel, int index, const RaArea &area);
    // Marks the areas changed even when the index names no area.
    void removeArea(int channel, int index);
    // First area, in list order, whose outline holds the point by the odd-even rule; -1 if none.
    int areaAt(int channel, const QPoint &point) const;

    // Alignment: vertices at x = trace of every area whose bounds span the trace move by shift.
    void shiftTraceVertices(int channel, int trace, int shift);

    bool areasChanged() const { return changed; }
    void setAreasChanged(bool value) { changed = value; }

    // False (logged, the areas still changed) when a file could not be written. A channel's file
    // that was found but not read at the last load is never deleted or written over. `empty`:
    // what becomes of the file of a channel without areas.
    bool saveRAFile(const QString &radargramPath,
                    CompanionFiles::EmptyChannel empty = CompanionFiles::EmptyChannel::RemoveFile,
                    QStringList *failed = nullptr);
    void loadRAFile(const QString &radargramPath);
    // The area files saveRAFile would write or remove that another program changed since this
    // one read them at the load or wrote them (CompanionFiles::changedOnDisk).
    QStringList filesChangedOnDisk(const QString &radargramPath) const;
    // The files a save would write with content under a name that another radargram of the folder
    // has as its own, each with that radargram (CompanionFiles::othersNames); those the user
    // agreed to write are left out.
    QList<CompanionFiles::OthersName> othersNames(const QString &radargramPath) const;
    // The user agreed to write these names all the same (asked naming their radargrams); until
    // the next load.
    void agreeToWrite(const QStringList &names) { agreedOthers << names; }
    // What this program last read or wrote at each area file name: a save that did not reach the
    // disk puts back what was noted before it.
    const CompanionFiles::Seen &seenFiles() const { return seen; }
    void setSeenFiles(const CompanionFiles::Seen &files) { seen = files; }

    // The odd-even rule as Qt's polygon fill applies it (horizontal edges ignored, an edge counts
    // from its upper end inclusive to its lower end exclusive, a crossing at or left of the point).
    static bool containsOddEven(const QList<QPoint> &outline, const QPoint &point);

private:
    bool validChannel(int channel) const { return channel == 0 || channel == 1; }

    LayerHost *host;
    std::array<QList<RaArea>, 2> channels;
    bool changed = false;
    // Area files present at the last load that could not be read.
    QStringList unreadFiles;
    // What this program last read or wrote at each area file name.
    CompanionFiles::Seen seen;
    // Names of other radargrams' files the user agreed to write.
    QStringList agreedOthers;
    // The channels' file names that were other radargrams' files at the last load, not read.
    CompanionFiles::OthersAtLoad othersAtLoad;
};
