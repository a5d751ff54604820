#pragma once

#include "logsink.h"

#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>

class LayerHost;
class LayerStore;

// The layers report of one channel: a workbook with one row per reported trace holding its
// distance and, for every layer, its depth and thickness in centimetres. Depths are cumulative
// from the shift sample: the radargram's permittivity applies above the first boundary, each
// layer's own below its boundary down to the next one, and the deepest layer reaches to the last
// sample. Rows go to "Page 1", then "Page 2", ..., each with the header row, as a sheet fills.
//
// No widgets and no application object: the caller passes the trace distances, a progress
// callback that can cancel, and its log.
class LayersSheet
{
public:
    enum class Result { Written, NoLayers, Cancelled, Failed };
    // Trace distance in millimetres.
    using Distance = std::function<qint64(int trace)>;
    // Called after every trace; false cancels the report.
    using Progress = std::function<bool(int trace)>;

    LayersSheet(const LayerHost &host, const LayerStore &store, LogSink log = LogSink());

    // A row every `stepMm` millimetres of distance (0: every trace) to the workbook at `path`.
    // Nothing is written when the channel has no layers or when cancelled.
    Result write(int channel, const QString &path, qint64 stepMm, const Distance &distance, const Progress &progress);
    const QString &errorString() const { return m_error; }

    // The texts of one row: the distance, then depth and thickness per layer (empty where the
    // layer has no values at the trace).
    QStringList rowTexts(int channel, int trace, qint64 distanceMm);

private:
    const LayerHost &m_host;
    const LayerStore &m_store;
    LogSink m_log;
    QString m_error;
    QSet<int> m_reportedBadLayers;
};
