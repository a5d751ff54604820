#include "layerfiles.h"

#include "layersreport.h"
#include "settingsfile.h"

#include <QCoreApplication>
#include <QFileInfo>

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
    QString path = radargramPath;
    const QString suffix = channelsCount >= 2 ? QStringLiteral("_%1.ldt").arg(channel) : QStringLiteral(".ldt");
    if (path.endsWith(QLatin1String(".gpr2"), Qt::CaseInsensitive))
        path.chop(5);
    return path + suffix;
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
    // A new recording's positions start again from 0.
    m_lastReport[0] = m_lastReport[1] = -1.0;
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
    if (!m_reportOn)
        return;
    const double last = m_lastReport[k];
    if (last > 0 && position - last < m_interval)
        return;
    if (CLayersReport *r = m_reports[k].get())
        r->addPoint(values.depth1 / 10, (values.depth1 + values.thickness1) / 10, position);
    m_lastReport[k] = position;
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
