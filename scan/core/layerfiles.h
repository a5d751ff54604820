#pragma once

#include "ldtwriter.h"
#include "logsink.h"

#include <QString>

#include <functional>
#include <memory>

class CLayersReport;
class SettingsFile;

// The layer files of the radargram being recorded and their road-layer reports, one of each per
// channel, fed with every trace record of the channel. A report receives a point at the first
// record and then whenever the position moved on by "ReportInterval" metres from the last point
// (the last position carries over from one radargram file to the next).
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
    // Channel index k from 0, position in metres.
    void write(int k, const LdtLayerValues &values, double position);
    // The trace record this channel wrote last was removed again.
    void removeLast(int k);
    void close();

    CLdtWriter *writer(int k) const { return (k == 0 || k == 1) ? m_writers[k].get() : nullptr; }
    CLayersReport *report(int k) const { return (k == 0 || k == 1) ? m_reports[k].get() : nullptr; }
    double lastReportPosition(int k) const { return m_lastReport[k & 1]; }

private:
    bool reportOn() const;
    void checkFailure(int k);

    const SettingsFile &m_ld;
    LogSink m_log;
    std::function<void(const QString &)> m_showError;
    int m_channels = 0;
    std::unique_ptr<CLdtWriter> m_writers[2];
    std::unique_ptr<CLayersReport> m_reports[2];
    bool m_failureReported[2] = {false, false};
    double m_lastReport[2] = {-1.0, -1.0};
    // "ReportOn" and "ReportInterval", read when the files are made: the recording step writes
    // every trace on the polling thread and must not look them up each time.
    bool m_reportOn = true;
    double m_interval = 1.0;
};
