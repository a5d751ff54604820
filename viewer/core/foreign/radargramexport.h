#pragma once

#include <QDateTime>
#include <QString>

class ForeignHost;
class RadargramDocument;

// Writes the radargram in memory to foreign formats: one channel as comma-separated text (CSV)
// or as SEG-Y, all channels as DZT. Reads the working samples, the per-trace records, the
// dimensions and the header copy of the document; changes nothing in it.
//
// Every failure, a full disk included, is logged and gives false; a cancelled export gives
// true (CSV and DZT keep what was written, SEG-Y writes no file).
class CRadargramExport
{
public:
    // Radargrams of fewer samples get only a wait cursor instead of a progress form.
    static constexpr qint64 kProgressFormSamples = 25600000;
    // Samples per scan are a power of two in a 16-bit field: longer traces do not fit.
    static constexpr int kMaxDztSamples = 32768;

    CRadargramExport(ForeignHost &host, const RadargramDocument &document);

    bool exportCSV(const QString &path, int channel);
    bool exportSEGY(const QString &path, int channel);
    bool exportDZT(const QString &path);

    // The 3200-byte textual header's text for one channel (before the 8-bit conversion).
    QString segyTextHeader(int channel, const QDateTime &now) const;
    // Samples per DZT scan for a trace of `samples`: the next power of two, at least 2.
    static int dztScanSamples(int samples);

private:
    bool hasChannel(int channel, const QString &path) const;
    void showProgress();

    ForeignHost &m_host;
    const RadargramDocument &m_doc;
};
