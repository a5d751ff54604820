#pragma once

#include "ldtwriter.h"
#include "logsink.h"

#include <QString>

#include <functional>
#include <limits>
#include <memory>

class CLayersReport;
class SettingsFile;

// The layer files of the radargram being recorded and their road-layer reports, one of each per
// channel, fed with every trace record of the channel at the record's own position. A report's
// stations lie at the whole multiples of "ReportInterval" metres: each takes the values of the
// first record at or past it, so however unevenly the records lie, no station is skipped and
// none drifts. The first record of a file gives the station at or before it.
//
// Write errors are looked at: the first one of a file is logged and shown once, the recording
// goes on without the rest of that file's records. Used under the recording's file-writing lock.
class CLayerFiles
{
public:
    struct ChannelInfo {
        int timeRange = 0;  // ns
        int samples = 0;
    };

    // `ld` is the road-layer store; `showError` puts a message before the operator.
    CLayerFiles(const SettingsFile &ld, LogSink log, std::function<void(const QString &)> showError);
    ~CLayerFiles();

    // "X.gpr2" gives "X.ldt" with one channel, "X_1.ldt" and "X_2.ldt" with two.
    static QString layerFilePath(const QString &radargramPath, int channelsCount, int channel);

    void create(const QString &radargramPath, int channelsCount, double permittivity,
                const std::function<ChannelInfo(int channel)> &channel);
    // Channel index k from 0, the record's position in metres.
    void write(int k, const LdtLayerValues &values, double position);
    // The trace record this channel wrote last was removed again.
    void removeLast(int k);
    void close();

    CLdtWriter *writer(int k) const { return (k == 0 || k == 1) ? m_writers[k].get() : nullptr; }
    CLayersReport *report(int k) const { return (k == 0 || k == 1) ? m_reports[k].get() : nullptr; }
    // Below it (or for a setting that is no number) the interval is the factory 1 m.
    static constexpr double kMinInterval = 0.01;

private:
    // Stations further from 0 than this are no way travelled.
    static constexpr qint64 kMaxStation = qint64(1) << 40;
    static constexpr qint64 kNoStation = std::numeric_limits<qint64>::min();

    bool reportOn() const;
    void checkFailure(int k);
    void reportStations(int k, const LdtLayerValues &values, double position);

    const SettingsFile &m_ld;
    LogSink m_log;
    std::function<void(const QString &)> m_showError;
    int m_channels = 0;
    std::unique_ptr<CLdtWriter> m_writers[2];
    std::unique_ptr<CLayersReport> m_reports[2];
    bool m_failureReported[2] = {false, false};
    // Per channel, the report's next station counted in intervals; kNoStation before the file's
    // first record.
    qint64 m_nextStation[2] = {kNoStation, kNoStation};
    // "ReportOn" and "ReportInterval", read when the files are made: the recording step writes
    // every trace on the polling thread and must not look them up each time.
    bool m_reportOn = true;
    double m_interval = 1.0;
};
