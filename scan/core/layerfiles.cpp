#include "layerfiles.h"

#include "companionnames.h"
#include "layersreport.h"
#include "settingsfile.h"

#include <QCoreApplication>
#include <QFileInfo>

#include <cmath>

CLayerFiles::CLayerFiles(const SettingsFile &ld, LogSink log, std::function<void(const QString &)> showError)
    : m_ld(ld)
    , m_log(std::move(log))
    , m_showError(std::move(showError))
{
}

CLayerFiles::~CLayerFiles()
{
    close();
}

QString CLayerFiles::layerFilePath(const QString &radargramPath, int channelsCount, int channel)
{
    return CompanionNames::layerFileName(radargramPath, channelsCount, channel - 1);
}

bool CLayerFiles::reportOn() const
{
    return m_ld.value(QStringLiteral("ReportOn"), QStringLiteral("Yes")) == QLatin1String("Yes");
}

void CLayerFiles::create(const QString &radargramPath, int channelsCount, double permittivity,
                         const std::function<ChannelInfo(int channel)> &channel)
{
    close();
    m_channels = std::min(channelsCount, 2);
    m_reportOn = reportOn();
    m_interval = m_ld.value(QStringLiteral("ReportInterval"), QStringLiteral("1")).toDouble();
    // The set-up form takes 1 m and more; a store edited by hand gets the factory interval.
    if (!(m_interval >= kMinInterval) || !std::isfinite(m_interval))
        m_interval = 1.0;
    // A new file's stations begin with its first record (a new recording's positions start
    // again from 0).
    m_nextStation[0] = m_nextStation[1] = kNoStation;
    const QString name = QFileInfo(radargramPath).fileName();
    for (int c = 1; c <= m_channels; ++c) {
        const ChannelInfo info = channel(c);
        const QString path = layerFilePath(radargramPath, channelsCount, c);
        auto writer = std::make_unique<CLdtWriter>(name, info.timeRange, permittivity, info.samples);
        if (writer->open(path))
            m_log.writeDebug(QStringLiteral("LDT flle has been created for channel: %1").arg(c));
        else
            m_log.writeError(QStringLiteral("Cannot create LDT flle for channel: %1").arg(c));
        m_writers[c - 1] = std::move(writer);
        m_failureReported[c - 1] = false;
        if (m_reportOn) {
            m_reports[c - 1] = std::make_unique<CLayersReport>(path, m_ld, m_log);
            m_reports[c - 1]->begin();
        }
    }
}

void CLayerFiles::checkFailure(int k)
{
    CLdtWriter *w = m_writers[k].get();
    if (!w || !w->failed() || m_failureReported[k])
        return;
    m_failureReported[k] = true;
    m_log.writeError(QStringLiteral("Cannot write LDT file %1: %2").arg(w->path(), w->errorString()));
    if (m_showError)
        m_showError(QCoreApplication::translate("CTraceRecorder", "File writing error"));
}

void CLayerFiles::write(int k, const LdtLayerValues &values, double position)
{
    if (k < 0 || k > 1)
        return;
    if (CLdtWriter *w = m_writers[k].get()) {
        if (w->isOpen() && !w->failed() && !w->writeRecord(values))
            checkFailure(k);
    }
    if (m_reportOn)
        reportStations(k, values, position);
}

void CLayerFiles::reportStations(int k, const LdtLayerValues &values, double position)
{
    CLayersReport *r = m_reports[k].get();
    if (!r || !std::isfinite(position))
        return;
    // Positions are whole millimetres: a record exactly on a station is at it, whatever the
    // rounding of the division.
    const double at = position / m_interval + 1e-9;
    if (at > double(kMaxStation) || at < -double(kMaxStation))
        return;
    const qint64 reached = qint64(std::floor(at));
    qint64 &next = m_nextStation[k];
    // The first record gives the station at or before it; a position that leapt over more
    // stations than a report block holds (a reset count, not a way travelled) starts there too,
    // so one record never gives more than a block of stations.
    if (next == kNoStation || reached - next >= CLayersReport::kBufferSize)
        next = reached;
    for (; next <= reached; ++next)
        r->addPoint(values.depth1 / 10, (values.depth1 + values.thickness1) / 10, double(next) * m_interval);
}

void CLayerFiles::removeLast(int k)
{
    if (k < 0 || k > 1)
        return;
    if (CLdtWriter *w = m_writers[k].get()) {
        if (w->isOpen() && !w->failed() && !w->removeLastRecord())
            checkFailure(k);
    }
}

void CLayerFiles::close()
{
    for (int k = 0; k < 2; ++k) {
        if (m_writers[k]) {
            if (m_writers[k]->isOpen() && !m_writers[k]->close())
                checkFailure(k);
            m_writers[k].reset();
        }
        if (m_reports[k]) {
            m_reports[k]->finish();
            m_reports[k].reset();
        }
    }
}
