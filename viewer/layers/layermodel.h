#pragma once

#include "areastore.h"
#include "labelstore.h"
#include "layerstore.h"

#include <QString>

class LayerHost;

// Everything drawn on the radargram: its layers, areas and text labels, kept for the viewer's
// application object, which implements LayerHost over the radargram in memory and owns one of
// these beside it. All of it runs on the GUI thread.
class LayerModel
{
public:
    explicit LayerModel(LayerHost *host);

    LayerStore &layers() { return layerStore; }
    const LayerStore &layers() const { return layerStore; }
    AreaStore &areas() { return areaStore; }
    const AreaStore &areas() const { return areaStore; }
    LabelStore &labels() { return labelStore; }
    const LabelStore &labels() const { return labelStore; }

    // A radargram was read: layer undo ring and copy state reset, then the layer and area files
    // beside it read. A damaged or missing companion file is logged and never fails the load.
    void loadCompanions(const QString &radargramPath);
    // The companion files whose content changed (or all of them with force, for "save as").
    // False when one of them could not be written.
    bool saveCompanions(const QString &radargramPath, bool force = false);

    // Flattens the layer: every trace of the channel is shifted so that the layer lies at the
    // sample of its first point, and the channel's layers, areas and labels move with the data.
    // Empties the radargram's undo ring; cannot be undone.
    void alignByLayer(int channel, int layer);

private:
    LayerHost *host;
    LayerStore layerStore;
    AreaStore areaStore;
    LabelStore labelStore;
};
