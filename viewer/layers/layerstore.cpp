/*
 * Keeps the layers of up to two channels, each with one sample number per trace, a permittivity, a
 * colour and a description, and offers editing, copy and paste, undo and redo, and reading and
 * writing of their ".ldt" files. Edits check their indexes and mark the store changed; a
 * successful save clears the mark, and a load sets it only when a cut-short file was restored.
 * Files can be read ahead on threads by startLDTRead(), and loadLDTFile() takes the result over if
 * it still fits the radargram. prepareUndoLD() has to run before the edit it is meant to undo.
 */
#include "layerstore.h"

#include "companionfiles.h"
#include "layerhost.h"
#include "ldtfile.h"

#include <QCoreApplication>
#include <QFileInfo>

#include <cmath>
#include <new>
#include <thread>

namespace {

// RGB values of Qt's global colours green .. darkYellow, then transparent, whose RGB value is
// opaque black: the colours of a channel's first twelve layers.
constexpr std::array<quint32, 12> kFirstColours = {
    0xFF00FF00, 0xFF0000FF, 0xFF00FFFF, 0xFFFF00FF, 0xFFFFFF00, 0xFF800000,
    0xFF008000, 0xFF000080, 0xFF008080, 0xFF800080, 0xFF808000, 0xFF000000};
// Layers after the twelfth cycle through the eleven visible ones.
constexpr int kCycledColours = 11;

// The reading threads use this string too, so it has to stay constant.
const QString kExtension = QStringLiteral("ldt");
const QString kKind = QStringLiteral("LDT");

} // namespace

// The host is kept by pointer and asked for counts, time ranges and permittivity throughout, so it
// must outlive the store.
LayerStore::LayerStore(LayerHost *host) : host(host) {}

// Destroying the store during a read-ahead waits for it, because the threads of the pending read
// join in their destructors.
LayerStore::~LayerStore() = default;

// Leaves a pending read-ahead alone, so one started before the reset can still be used by
// loadLDTFile().
void LayerStore::resetForRadargram()
{
    for (QList<LdLayer> &layers : channels)
        layers.clear();
    unreadFiles.clear();
    // A slot holds no points until a step stores some: six blank copies of every trace would be
    // megabytes of fresh memory written on each load, for an undo that may never be used.
    blankTraces = qMax(0, host->traceCount());
    // Channel and layer -1 fail validLayer(), so a slot that was never stored cannot overwrite a
    // layer.
    for (UndoSlot &slot : ring) {
        slot.channel = -1;
        slot.layer = -1;
        slot.points = QVector<qint32>();
        slot.filled = false;
    }
    ringIndex = ringRedoIndex = ringCounter = 0;
    copyIsPending = pasteIsActive = false;
    sourceChannel = sourceLayer = -1;
    offset = 0;
}

// Indexes kept over time, such as the copy source and those in the undo slots, may outlive their
// layer, so they pass through here before use.
bool LayerStore::validLayer(int channel, int layer) const
{
    return channel >= 0 && channel < 2 && layer >= 0 && layer < channels[channel].size();
}

int LayerStore::layerCount(int channel) const
{
    return channel >= 0 && channel < 2 ? int(channels[channel].size()) : 0;
}

// The pointer leads into the channel's list: adding or removing a layer there can make it invalid,
// so it should not be kept.
const LdLayer *LayerStore::layer(int channel, int layer) const
{
    return validLayer(channel, layer) ? &channels[channel][layer] : nullptr;
}

quint32 LayerStore::defaultLayerColor(int index)
{
    if (index < 0)
        return kFirstColours[0];
    if (index < int(kFirstColours.size()))
        return kFirstColours[size_t(index)];
    // Index 12 starts again at the first colour, 22 gets the eleventh and 23 the first once more.
    // The twelfth entry, at index 11, is used only once.
    return kFirstColours[size_t((index - int(kFirstColours.size())) % kCycledColours)];
}

bool LayerStore::addLayer(int channel)
{
    if (channel < 0 || channel > 1)
        return false;
    LdLayer layer;
    // The points are allocated before the list is touched, so running out of memory here leaves
    // the channel as it was.
    try {
        layer.points = QVector<qint32>(qMax(0, host->traceCount()), -1);
    } catch (const std::bad_alloc &) {
        return false;
    }
    layer.permittivity = double(host->epsilon());
    // The count before the append is the new layer's own index, so the third layer gets the third
    // colour. loadLDTFile() picks colours the same way for layers without a record.
    layer.colour = defaultLayerColor(int(channels[channel].size()));
    layer.description = QStringLiteral(" ");
    channels[channel].append(std::move(layer));
    changed = true;
    return true;
}

void LayerStore::removeLayer(int channel, int layer)
{
    if (!validLayer(channel, layer))
        return;
    channels[channel].removeAt(layer);
    changed = true;
    if (channel != sourceChannel)
        return;
    // The copy is only a pair of indexes. Once its layer is gone the pair would name a different
    // layer, so the copy and a running paste end here.
    if (layer == sourceLayer) {
        copyIsPending = pasteIsActive = false;
        sourceChannel = sourceLayer = -1;
    } else if (layer < sourceLayer) {
        // Keep the copy on the layer that was copied, now one place lower.
        --sourceLayer;
    }
}

// Returns -1 for a bad index as well as for a trace without a point, so callers need not tell a
// layer without stored points from one that is unset here.
int LayerStore::layerPoint(int channel, int trace, int layer) const
{
    if (!validLayer(channel, layer))
        return -1;
    const QVector<qint32> &points = channels[channel][layer].points;
    return trace >= 0 && trace < points.size() ? points[trace] : -1;
}

void LayerStore::setLayerPoint(int channel, int trace, int layer, int sample)
{
    if (!validLayer(channel, layer))
        return;
    QVector<qint32> &points = channels[channel][layer].points;
    // A layer read without points holds none until its first point is set.
    if (points.isEmpty() && trace >= 0 && trace < host->traceCount()) {
        // The whole array is created with -1 so that the other traces remain without a point. If
        // memory runs out, nothing is stored and the store is not marked changed.
        try {
            points = QVector<qint32>(host->traceCount(), -1);
        } catch (const std::bad_alloc &) {
            return;
        }
    }
    if (trace < 0 || trace >= points.size())
        return;
    points[trace] = sample;
    changed = true;
}

// An unknown layer gets the radargram's permittivity, the value a new layer would start with.
double LayerStore::layerEpsilon(int channel, int layer) const
{
    return validLayer(channel, layer) ? channels[channel][layer].permittivity
                                      : double(host->epsilon());
}

void LayerStore::setLayerEpsilon(int channel, int layer, double value)
{
    if (!validLayer(channel, layer))
        return;
    channels[channel][layer].permittivity = value;
    changed = true;
}

quint32 LayerStore::layerColor(int channel, int layer) const
{
    return validLayer(channel, layer) ? channels[channel][layer].colour : 0;
}

void LayerStore::setLayerColor(int channel, int layer, quint32 colour)
{
    if (!validLayer(channel, layer))
        return;
    channels[channel][layer].colour = colour;
    changed = true;
}

QString LayerStore::layerDescription(int channel, int layer) const
{
    return validLayer(channel, layer) ? channels[channel][layer].description : QString();
}

void LayerStore::setLayerDescription(int channel, int layer, const QString &text)
{
    if (!validLayer(channel, layer))
        return;
    channels[channel][layer].description = text;
    changed = true;
}

// ---- copy and paste ----

double LayerStore::scaleFactor(int sourceCh, int targetCh) const
{
    // Converts a sample number of one channel into the sample of equal travel time in the other.
    // With time ranges of 100 and 50, source sample 120 becomes 240.
    if (sourceCh == targetCh)
        return 1.0;
    const int sourceTall = host->channelTall(sourceCh);
    const int targetTall = host->channelTall(targetCh);
    // A range of 0 would divide by zero or press every point onto sample 0, so points are then
    // taken over unscaled.
    if (sourceTall == 0 || targetTall == 0)
        return 1.0;
    return double(sourceTall) / double(targetTall);
}

// Only the indexes are remembered. The points are read at paste time, so edits made to the source
// after the copy are pasted too.
void LayerStore::copyLayer(int channel, int layer)
{
    sourceChannel = channel;
    sourceLayer = layer;
    copyIsPending = true;
    pasteIsActive = false;
    offset = 0;
}

void LayerStore::startLayerPaste(int channel)
{
    if (!copyIsPending || !validLayer(sourceChannel, sourceLayer))
        return;
    pasteIsActive = true;
    const double factor = scaleFactor(sourceChannel, channel);
    // The start value is a ceiling for the search for the shallowest scaled point. If the layer
    // has no positive point it stays in place, and the offset made from it matters little to
    // pasteLayer(), which moves positive points only.
    qint64 smallest = 10000000;
    for (qint32 p : channels[sourceChannel][sourceLayer].points) {
        const qint64 v = qint64(factor * p);
        if (v > 0 && v < smallest)
            smallest = v;
    }
    const int samples = host->sampleCount();
    // When even the shallowest point would land in the last tenth of the samples, the layer is
    // lifted so that this point comes to the middle. With 500 samples and a shallowest point at
    // 480 the offset is 250 - 480 = -230; at 450 or less the offset is left alone.
    if (samples * 0.9 < double(smallest))
        offset = int(samples / 2 - smallest);
}

int LayerStore::pastePreviewPoint(int trace, int channel) const
{
    if (!pasteIsActive || !validLayer(sourceChannel, sourceLayer))
        return 0;
    // The value is scaled but does not include the offset; 0 or less means there is no point to
    // show.
    return int(scaleFactor(sourceChannel, channel) * layerPoint(sourceChannel, trace, sourceLayer));
}

void LayerStore::pasteLayer(int channel)
{
    // An active paste is not required, only a copy. The copy stays pending afterwards, so the same
    // layer can be pasted again. Just the points are taken over: permittivity, colour and
    // description are those of a new layer.
    if (!copyIsPending || !validLayer(sourceChannel, sourceLayer))
        return;
    // Taken before addLayer: the new layer may land in the source's own list.
    const QVector<qint32> source = channels[sourceChannel][sourceLayer].points;
    if (!addLayer(channel))
        return;
    const double factor = scaleFactor(sourceChannel, channel);
    QVector<qint32> &points = channels[channel].last().points;
    // A source read without points is shorter than the new layer; the traces beyond it keep the -1
    // from addLayer().
    const qsizetype n = qMin(points.size(), source.size());
    for (qsizetype t = 0; t < n; ++t) {
        const qint32 v = source[t];
        // With factor 2 and offset -230, sample 240 becomes 250. Values of 0 or below are markers,
        // not positions, and are copied untouched.
        points[t] = v > 0 ? qint32(factor * v + offset) : v;
    }
    pasteIsActive = false;
    offset = 0;
}

void LayerStore::cancelLayerPaste()
{
    // The copy itself stays pending, so a new paste can be started without copying again.
    pasteIsActive = false;
    offset = 0;
}

// ---- undo ring ----

void LayerStore::prepareUndoLD(int channel, int layer)
{
    // Must be called before the layer is edited, because the slot has to hold the points as they
    // were. Only the points are kept: changes of permittivity, colour or description are not
    // undone.
    if (!validLayer(channel, layer))
        return;
    host->writeDebugLog(QStringLiteral("Undo LD preparation (channel=%3, layer=%4): index=%1, counter=%2")
                            .arg(ringIndex)
                            .arg(ringCounter)
                            .arg(channel)
                            .arg(layer));
    UndoSlot &slot = ring[size_t(ringIndex)];
    slot.channel = channel;
    slot.layer = layer;
    // The vector is implicitly shared, so this costs little until the layer is edited and gets its
    // own copy of the data.
    slot.points = channels[channel][layer].points;
    slot.filled = true;
    ringIndex = (ringIndex + 1) % kUndoSlots;
    if (ringCounter < kMaxUndoSteps)
        ++ringCounter;
    // A new edit ends the redo chain: with both indexes equal, redoLD() has nowhere to go.
    ringRedoIndex = ringIndex;
    host->writeDebugLog(QStringLiteral("Undo LD prepared (channel=%3, layer=%4): index=%1, counter=%2")
                            .arg(ringIndex)
                            .arg(ringCounter)
                            .arg(channel)
                            .arg(layer));
}

bool LayerStore::undoLD(int channel, int layer)
{
    // The result tells whether another step can be undone, not whether this one was: undoing the
    // last step returns false too.
    if (ringCounter == 0)
        return false;
    host->writeDebugLog(QStringLiteral("Before undo LD (channel=%3, layer=%4): index=%1, counter=%2")
                            .arg(ringIndex)
                            .arg(ringCounter)
                            .arg(channel)
                            .arg(layer));
    // At the newest state the current points are not in the ring yet, so they are stored for redo
    // first. Example for one layer: two prepared edits fill slots 0 and 1 and leave the index at
    // 2. The first undo saves the current points in slot 2 and restores slot 1, the second
    // restores slot 0; two redos then bring back slots 1 and 2.
    if (ringRedoIndex == ringIndex) {
        host->writeDebugLog(QStringLiteral("Store REDO data"));
        UndoSlot &slot = ring[size_t(ringIndex)];
        slot.channel = channel;
        slot.layer = layer;
        if (validLayer(channel, layer)) {
            slot.points = channels[channel][layer].points;
            slot.filled = true;
        }
    }
    ringIndex = ringIndex == 0 ? kUndoSlots - 1 : ringIndex - 1;
    --ringCounter;
    const UndoSlot &slot = ring[size_t(ringIndex)];
    // The layer restored is the one named in the slot. The arguments serve only to store the redo
    // state above.
    if (validLayer(slot.channel, slot.layer))
        channels[slot.channel][slot.layer].points = slotPoints(ringIndex);
    host->writeDebugLog(QStringLiteral("After undo LD (channel=%3, layer=%4): index=%1, counter=%2")
                            .arg(ringIndex)
                            .arg(ringCounter)
                            .arg(slot.channel)
                            .arg(slot.layer));
    return ringCounter > 0;
}

void LayerStore::redoLD()
{
    // The redo index marks the slot of the newest state, so reaching it means nothing is left to
    // redo.
    if (ringRedoIndex == ringIndex)
        return;
    host->writeDebugLog(QStringLiteral("Before redo LD: undo index=%1, redo index=%2")
                            .arg(ringIndex)
                            .arg(ringRedoIndex));
    ringIndex = (ringIndex + 1) % kUndoSlots;
    const UndoSlot &slot = ring[size_t(ringIndex)];
    if (validLayer(slot.channel, slot.layer))
        channels[slot.channel][slot.layer].points = slotPoints(ringIndex);
    // Each step forward can be undone again, so the counter grows back by what undoLD() took off.
    ++ringCounter;
    host->writeDebugLog(QStringLiteral("After redo LD (channel=%3, layer=%4): undo index=%1, redo index=%2")
                            .arg(ringIndex)
                            .arg(ringRedoIndex)
                            .arg(slot.channel)
                            .arg(slot.layer));
}

// A slot without stored points yields a layer with no point at any trace, as long as the trace
// count noted at the last reset. It is built on first use and then kept.
const QVector<qint32> &LayerStore::slotPoints(int index)
{
    UndoSlot &slot = ring[size_t(index)];
    if (!slot.filled) {
        slot.points = QVector<qint32>(blankTraces, -1);
        slot.filled = true;
    }
    return slot.points;
}

void LayerStore::resetUndoLD()
{
    // The slots keep their points, but with a counter of 0 and equal indexes neither undo nor redo
    // reaches them.
    ringIndex = ringRedoIndex = ringCounter = 0;
}

// ---- files ----

bool LayerStore::saveLDTFile(const QString &radargramPath, CompanionFiles::EmptyChannel empty, QStringList *failed)
{
    // Empty means the channel has no layers; a layer without a single point still counts as
    // content.
    const auto isEmpty = [this](int c) { return channels[c].isEmpty(); };
    const auto write = [&](int c, const QString &name, QString *error, FileStamp *written) {
        // The frame is filled from the host at the time of writing, so the file carries the
        // current shift, time range and permittivity rather than those at load.
        LdtFile::Frame frame;
        frame.traceCount = host->traceCount();
        frame.sampleCount = host->sampleCount();
        frame.timeRange = host->channelTall(c);
        frame.shift = host->channelShift(c);
        frame.epsilon = double(host->epsilon());
        frame.radargramName = QFileInfo(radargramPath).fileName();
        return LdtFile::write(name, frame, channels[c], error, written);
    };
    // A failed save returns before the changed mark is cleared, so the layers still count as
    // unsaved.
    if (!CompanionFiles::save(*host, radargramPath, kExtension, kKind, isEmpty, write, unreadFiles, empty, &seen,
                              agreedOthers, failed, othersAtLoad))
        return false;
    // What it wrote there with the user's word is this program's from now on.
    for (const QString &name : std::as_const(agreedOthers))
        othersAtLoad.remove(name);
    changed = false;
    return true;
}

QStringList LayerStore::filesChangedOnDisk(const QString &radargramPath) const
{
    const auto isEmpty = [this](int c) { return channels[c].isEmpty(); };
    return CompanionFiles::changedOnDisk(*host, radargramPath, kExtension, isEmpty, unreadFiles, seen);
}

QList<CompanionFiles::OthersName> LayerStore::othersNames(const QString &radargramPath) const
{
    const auto isEmpty = [this](int c) { return channels[c].isEmpty(); };
    return CompanionFiles::othersNames(*host, radargramPath, kExtension, isEmpty, agreedOthers, othersAtLoad);
}

// One channel's file as its thread read it. The thread is the only writer until it is joined; an
// empty name means that no file was found.
struct LayerStore::ChannelRead
{
    QString name;
    LdtFile::Contents contents;
    QStringList damage;
    LdtFile::ReadResult result = LdtFile::ReadResult::CannotOpen;
    FileStamp stamp; // of the file read, taken on the reading thread
};

// Keeps the path and counts the files were read with, so that loadLDTFile() can tell whether the
// result still fits.
struct LayerStore::PendingRead
{
    QString radargramPath;
    int channelCount = 0;
    int traceCount = 0;
    int sampleCount = 0;
    std::array<ChannelRead, 2> reads;
    // Declared after what they fill: they are joined before it goes.
    std::array<std::jthread, 2> threads;
};

void LayerStore::startLDTRead(const QString &radargramPath, int channelCount, int traceCount, int sampleCount)
{
    // Dropping an earlier read joins its threads first, so this call can block until they have
    // finished.
    pending.reset();
    auto read = std::make_unique<PendingRead>();
    read->radargramPath = radargramPath;
    read->channelCount = channelCount;
    read->traceCount = traceCount;
    read->sampleCount = sampleCount;
    // The object lives on the heap and does not move when the unique_ptr is handed on, so the
    // threads can hold its plain address.
    PendingRead *p = read.get();
    for (int c = 0; c < qBound(0, channelCount, 2); ++c) {
        // The thread gets only the pending read and its channel number. It touches neither the
        // host nor the layers, so the store stays usable meanwhile.
        p->threads[size_t(c)] = std::jthread([p, c] {
            ChannelRead &r = p->reads[size_t(c)];
            r.name = CompanionFiles::existingName(p->radargramPath, p->channelCount, kExtension, c);
            if (!r.name.isEmpty())
                r.result = LdtFile::read(r.name, p->traceCount, p->sampleCount, &r.contents, &r.damage, &r.stamp);
        });
    }
    pending = std::move(read);
}

// The results stay pending for loadLDTFile(). Calling this again does no harm, since joined
// threads are no longer joinable.
void LayerStore::waitForLDTRead()
{
    if (!pending)
        return;
    for (std::jthread &thread : pending->threads) {
        if (thread.joinable())
            thread.join();
    }
}

void LayerStore::loadLDTFile(const QString &radargramPath)
{
    agreedOthers.clear();
    othersAtLoad.clear();
    fromFile = false;
    unreadFiles.clear();
    CompanionFiles::noteNames(*host, radargramPath, kExtension, &seen);
    const int hostChannels = host->channelCount();
    // Taking the pending read out here means it serves one load at most, whether it fits or not.
    const int channelCount = qBound(0, hostChannels, 2);
    // Files read ahead for another radargram or other counts are not this one's.
    std::unique_ptr<PendingRead> early = std::move(pending);
    bool restored = false;
    if (!early || early->radargramPath != radargramPath || early->channelCount != hostChannels
        || early->traceCount != host->traceCount() || early->sampleCount != host->sampleCount()) {
        startLDTRead(radargramPath, hostChannels, host->traceCount(), host->sampleCount());
        // Replacing a read that did not fit destroys it, which waits for its threads.
        early = std::move(pending);
    }
    for (int c = 0; c < channelCount; ++c) {
        channels[c].clear();
        const QString name = CompanionFiles::existing(*host, radargramPath, kExtension, kKind, c, &othersAtLoad);
        if (name.isEmpty())
            continue;
        fromFile = true;
        ChannelRead &read = early->reads[size_t(c)];
        // The join has to come before any look at the channel's result, which the thread may still
        // be writing.
        if (early->threads[size_t(c)].joinable())
            early->threads[size_t(c)].join();
        // The name is looked up again: something may have appeared at it since.
        if (read.name != name) {
            read = ChannelRead();
            read.result = LdtFile::read(name, host->traceCount(), host->sampleCount(), &read.contents, &read.damage,
                                        &read.stamp);
        }
        // The stamp is noted even for a file whose content is then rejected, because it was opened
        // and its state on disk is known.
        if (read.result != LdtFile::ReadResult::CannotOpen)
            seen.insert(name, read.stamp);
        const LdtFile::ReadResult result = read.result;
        LdtFile::Contents &contents = read.contents;
        const QStringList &damage = read.damage;
        if (result == LdtFile::ReadResult::CannotOpen) {
            CompanionFiles::logCannotRead(*host, kKind, name);
            // Names collected here are passed to each later save and to the check for changes on
            // disk, so a file whose layers never got into the store is known there.
            unreadFiles << name;
            continue;
        }
        if (result == LdtFile::ReadResult::BadLayerCount) {
            // The other channel's file is read all the same: each channel has a file of its own.
            // An empty file has nothing to lose; one with content stays as it is.
            host->writeErrorLog(
                QStringLiteral("Incorrect number of layers: %1").arg(contents.lastLayerNumber));
            const QString reason = QStringLiteral("incorrect number of layers: %1").arg(contents.lastLayerNumber);
            if (QFileInfo(name).size() == 0) {
                CompanionFiles::tellDamage(*host, name, {reason},
                                           QCoreApplication::translate("LayerStore", "layers: %1").arg(0));
            } else {
                CompanionFiles::tellUnread(*host, name, reason);
                unreadFiles << name;
            }
            continue;
        }
        CompanionFiles::logDamage(*host, kKind, name, damage,
                                  QCoreApplication::translate("LayerStore", "layers: %1").arg(contents.layers.size()));
        if (contents.cutShort) {
            // Cut short with its recording: what it holds counts as a change, so that the save
            // of the restored radargram writes it whole, with its count and names.
            host->writeErrorLog(QStringLiteral("%1 is a layer file that was cut short with its recording (its header counts "
                                               "no trace): restored from its %2 whole trace blocks")
                                    .arg(name)
                                    .arg(contents.restoredBlocks));
            restored = restored || contents.restoredBlocks > 0;
        }
        // Layers without a record of their own get the defaults of addLayer(). The list size
        // before the append serves as the index for the colour.
        for (LdtFile::ReadLayer &found : contents.layers) {
            LdLayer layer;
            layer.points = std::move(found.points);
            layer.permittivity = found.hasRecord ? found.permittivity : double(host->epsilon());
            layer.colour = found.hasRecord ? found.colour : defaultLayerColor(int(channels[c].size()));
            layer.description = found.description.isEmpty() ? QStringLiteral(" ") : found.description;
            channels[c].append(std::move(layer));
        }
    }
    // Another radargram's files were not read: what this program knows of them is nothing.
    for (auto it = othersAtLoad.cbegin(); it != othersAtLoad.cend(); ++it)
        seen.remove(it.key());
    // Loading is not an edit, so the mark is normally cleared; only blocks recovered from a
    // cut-short file leave something to save.
    changed = restored;
}

void LayerStore::setTraceGpsPoints(const QVector<QPointF> &points)
{
    // The lambda holds its own copy of the points, so later changes to the caller's vector have no
    // effect here.
    gpsSource = [points](int trace) { return trace >= 0 && trace < points.size() ? points[trace] : QPointF(0, 0); };
}

QPointF LayerStore::traceGpsPoint(int trace) const
{
    // (0, 0) stands both for no source and for a trace outside it, so callers cannot tell these
    // from a point at the origin.
    return gpsSource ? gpsSource(trace) : QPointF(0, 0);
}

void LayerStore::shiftTracePoints(int channel, int trace, int shift)
{
    if (channel < 0 || channel > 1)
        return;
    for (LdLayer &layer : channels[channel]) {
        // Moves the points of all the channel's layers at one trace. Negative values mark a
        // missing point and must not be shifted into a position; layers without stored points are
        // passed over by the size test.
        if (trace >= 0 && trace < layer.points.size() && layer.points[trace] >= 0)
            layer.points[trace] += shift;
    }
    changed = true;
}
