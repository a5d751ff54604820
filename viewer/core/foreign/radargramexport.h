#pragma once

#include <QDateTime>
#include <QString>

class ForeignHost;
class RadargramDocument;

// Writes the radargram in memory to foreign formats: one channel as comma-separated text (CSV)
// or as SEG-Y, all channels as DZT. Reads the working samples, the per-trace records, the
// dimensions and the header copy of the document; changes nothing in it.
//
// Each file is written beside its target and replaces it only when complete: a failure, a full
// disk included, keeps the old file, is logged and gives false. A target that exists but is no
// regular file is refused. A cancelled export gives true (CSV and DZT put what was written in
// place, SEG-Y writes no file). A SEG-Y export whose sample interval does not fit the format's
// 16-bit fields is refused.
class CRadargramExport
{
public:
    // Radargrams of fewer samples get only a wait cursor instead of a progress form.
    static constexpr qint64 kProgressFormSamples = 25600000;
    // Samples per scan are a power of two in a 16-bit field: longer traces do not fit.
    static constexpr int kMaxDztSamples = 32768;
    // Longest sample interval, in picoseconds, the 16-bit SEG-Y interval fields hold.
    static constexpr qint64 kMaxSegyInterval = 32767;

    CRadargramExport(ForeignHost &host, const RadargramDocument &document);

    bool exportCSV(const QString &path, int channel);
    bool exportSEGY(const QString &path, int channel);
    bool exportDZT(const QString &path);

    // The 3200-byte textual header's text for one channel (before the 8-bit conversion).
    QString segyTextHeader(int channel, const QDateTime &now) const;
    // Samples per DZT scan for a trace of `samples`: the next power of two, at least 2.
    static int dztScanSamples(int samples);
    // The system's reason why the last export could not write its file; empty when unknown.
    const QString &errorText() const { return m_error; }

private:
    bool hasChannel(int channel, const QString &path) const;
    void showProgress();

    ForeignHost &m_host;
    const RadargramDocument &m_doc;
    QString m_error;
};
