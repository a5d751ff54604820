#pragma once

#include "companionfiles.h"
#include "ldlayer.h"

#include <QList>
#include <QPointF>
#include <QString>
#include <QStringList>
#include <QVector>
#include <array>
#include <functional>
#include <memory>

class LayerHost;

// The layers of the loaded radargram, per channel (index 0 or 1), with layer copy and paste
// between channels and the layer undo ring; it reads and writes the layer files.
//
// Undo contract: before every edit of a layer's points the editor calls prepareUndoLD, which
// saves that layer's points in the next of six slots; at most five steps can be undone, the
// sixth slot holds the state a redo returns to. The first undo after edits first saves the
// current points of the layer being edited, so that redo can come back to them. A new save after
// an undo discards the redo steps. A slot restores the (channel, layer) it was taken from, and
// nothing when that layer no longer exists. Undo and redo leave the layers-changed flag alone.
class LayerStore
{
public:
    static constexpr int kUndoSlots = 6;
    static constexpr int kMaxUndoSteps = kUndoSlots - 1;

    explicit LayerStore(LayerHost *host);
    ~LayerStore();

    // A new radargram: every channel empty, the undo ring rewound for its trace count (a slot
    // gets its memory when a step first uses it), copy and paste cleared. The loader calls it
    // before the layer file is read.
    void resetForRadargram();

    int layerCount(int channel) const;
    bool addLayer(int channel);
    void removeLayer(int channel, int layer);
    const LdLayer *layer(int channel, int layer) const;

    int layerPoint(int channel, int trace, int layer) const;
    void setLayerPoint(int channel, int trace, int layer, int sample);
    double layerEpsilon(int channel, int layer) const;
    void setLayerEpsilon(int channel, int layer, double value);
    quint32 layerColor(int channel, int layer) const;
    void setLayerColor(int channel, int layer, quint32 colour);
    QString layerDescription(int channel, int layer) const;
    void setLayerDescription(int channel, int layer, const QString &text);

    // Colour of a new layer by its index in the channel: the Qt global colours from green for the
    // first twelve, then a fixed palette in turn.
    static quint32 defaultLayerColor(int index);

    // Copy and paste.
    void copyLayer(int channel, int layer);
    void startLayerPaste(int channel);
    int pastePreviewPoint(int trace, int channel) const;
    void pasteLayer(int channel);
    void cancelLayerPaste();
    bool copyPending() const { return copyIsPending; }
    bool pasteActive() const { return pasteIsActive; }
    int copySourceChannel() const { return sourceChannel; }
    int copySourceLayer() const { return sourceLayer; }
    int pasteOffset() const { return offset; }
    void setPasteOffset(int value) { offset = value; }

    // Layer undo ring.
    void prepareUndoLD(int channel, int layer);
    bool undoLD(int channel, int layer);
    void redoLD();
    void resetUndoLD();
    int undoIndex() const { return ringIndex; }
    int redoIndex() const { return ringRedoIndex; }
    int undoCounter() const { return ringCounter; }

    bool layersChanged() const { return changed; }
    void setLayersChanged(bool value) { changed = value; }
    // A layer file was present at the last load.
    bool layersFromFile() const { return fromFile; }

    // Layer files beside the radargram, one per channel that has layers. False (logged, the
    // layers still changed) when a file could not be written. A channel's file that was found
    // but not read at the last load is never deleted or written over. Each channel's file is
    // loaded on its own: one that cannot be read leaves the other channel's layers. `empty`: what
    // becomes of the file of a channel without layers.
    bool saveLDTFile(const QString &radargramPath,
                     CompanionFiles::EmptyChannel empty = CompanionFiles::EmptyChannel::RemoveFile,
                     QStringList *failed = nullptr);
    void loadLDTFile(const QString &radargramPath);
    // The layer files saveLDTFile would write or remove that another program changed since this
    // one read them at the load or wrote them (CompanionFiles::changedOnDisk).
    QStringList filesChangedOnDisk(const QString &radargramPath) const;
    // The files a save would write with content under a name that another radargram of the folder
    // has as its own, each with that radargram (CompanionFiles::othersNames); those the user
    // agreed to write are left out.
    QList<CompanionFiles::OthersName> othersNames(const QString &radargramPath) const;
    // The user agreed to write these names all the same (asked naming their radargrams); until
    // the next load.
    void agreeToWrite(const QStringList &names) { agreedOthers << names; }
    // What this program last read or wrote at each layer file name: a save that did not reach
    // the disk puts back what was noted before it.
    const CompanionFiles::Seen &seenFiles() const { return seen; }
    void setSeenFiles(const CompanionFiles::Seen &files) { seen = files; }
    // Starts reading the layer files of a radargram of these counts, one thread a channel, while
    // its traces are still being read; loadLDTFile takes what they read when it is called for
    // the same radargram and counts, and reads the files itself otherwise. Reading touches
    // nothing but the files and its own result; everything that is logged or told to the user
    // happens in loadLDTFile, in channel order, as when it reads the files itself.
    void startLDTRead(const QString &radargramPath, int channelCount, int traceCount, int sampleCount);
    // Returns once the threads of the last startLDTRead have finished; what they read stays for
    // loadLDTFile. A load that fails after the start leaves them running until the next load.
    void waitForLDTRead();

    // Geographic point of each trace, (0, 0) where it has none: given whole, or by the track
    // loader as the function that reads its own points.
    using GpsSource = std::function<QPointF(int trace)>;
    void setTraceGpsPoints(const QVector<QPointF> &points);
    void setTraceGpsSource(GpsSource source) { gpsSource = std::move(source); }
    QPointF traceGpsPoint(int trace) const;

    // Alignment moves every point of a trace at once.
    void shiftTracePoints(int channel, int trace, int shift);

private:
    struct ChannelRead;
    struct PendingRead;

    bool validLayer(int channel, int layer) const;
    double scaleFactor(int sourceCh, int targetCh) const;

    struct UndoSlot
    {
        int channel = -1;
        int layer = -1;
        // Until `filled`, the slot stands for blankTraces points of -1.
        QVector<qint32> points;
        bool filled = false;
    };
    // The points of ring slot `index`, made blank on first use.
    const QVector<qint32> &slotPoints(int index);

    LayerHost *host;
    std::array<QList<LdLayer>, 2> channels;
    std::array<UndoSlot, kUndoSlots> ring;
    int blankTraces = 0;
    int ringIndex = 0;
    int ringRedoIndex = 0;
    int ringCounter = 0;

    bool copyIsPending = false;
    bool pasteIsActive = false;
    int sourceChannel = -1;
    int sourceLayer = -1;
    int offset = 0;

    bool changed = false;
    bool fromFile = false;
    // Layer files present at the last load that could not be read.
    QStringList unreadFiles;
    // What this program last read or wrote at each layer file name.
    CompanionFiles::Seen seen;
    // Names of other radargrams' files the user agreed to write.
    QStringList agreedOthers;
    // The channels' file names that were other radargrams' files at the last load, not read.
    CompanionFiles::OthersAtLoad othersAtLoad;
    GpsSource gpsSource;
    std::unique_ptr<PendingRead> pending;
};
