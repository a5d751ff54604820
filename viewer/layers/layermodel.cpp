#include "layermodel.h"

#include "labelgeometry.h"
#include "layerhost.h"

#include <QCoreApplication>

LayerModel::LayerModel(LayerHost *host)
    : host(host), layerStore(host), areaStore(host), labelStore(host)
{
}

void LayerModel::loadCompanions(const QString &radargramPath)
{
    layerStore.resetForRadargram();
    areaStore.clear();
    layerStore.loadLDTFile(radargramPath);
    areaStore.loadRAFile(radargramPath);
}

bool LayerModel::saveCompanions(const QString &radargramPath, bool force)
{
    bool saved = true;
    if (force || layerStore.layersChanged())
        saved = layerStore.saveLDTFile(radargramPath);
    if (force || areaStore.areasChanged())
        saved = areaStore.saveRAFile(radargramPath) && saved;
    return saved;
}

void LayerModel::alignByLayer(int channel, int layer)
{
    if (channel < 0 || channel > 1 || layer < 0 || layer >= layerStore.layerCount(channel))
        return;
    host->emptyUndoRing();
    const int traces = host->traceCount();
    const int samples = host->sampleCount();
    host->showProgressBar(0, samples, false,
                          QCoreApplication::translate("CApplication", "Radarogramm alignment"),
                          qint64(traces) * samples < 25600000);

    const bool twoChannels = host->channelCount() > 1;
    int ref = -1;
    int shift = 0;
    for (int t = 0; t < traces; ++t) {
        const int p = layerStore.layerPoint(channel, t, layer);
        if (ref < 0) {
            if (p >= 0)
                ref = p;
            continue;
        }
        if (p >= 0)
            shift = ref - p;
        if (shift == 0)
            continue;
        // A shift of the whole trace length or more would leave nothing of it.
        if (shift >= samples || shift <= -samples)
            continue;

        host->shiftTrace(channel, t, shift);
        layerStore.shiftTracePoints(channel, t, shift);

        const qint32 id = host->traceLabelId(t);
        const int y = host->traceLabelYPos(t);
        // A label without a depth (yPos 0) stays without one. With two channels the yPos parity
        // tells the channel; with one channel every label with a depth belongs to it.
        if (id != 0 && y != 0) {
            const bool ours = !twoChannels || ((y % 2 != 0) == (channel == 0));
            if (ours) {
                // Kept on the image: a yPos of 0 would mean "no depth", and the record holds 16 bits.
                int moved = qBound(1, y + shift, qMax(1, qMin(samples - 1, 65534)));
                if (twoChannels)
                    moved = LabelGeometry::withChannelParity(moved, channel);
                host->setTraceLabelYPos(t, quint16(moved));
                labelStore.setLabelYPos(id, moved);
            }
        }
        areaStore.shiftTraceVertices(channel, t, shift);
    }
    host->hideProgressBar();
}
