/*
 * Polls a serial receiver and turns its bytes into position signals, with two timers in charge.
 * The repeating read timer collects bytes for the parser; the single-shot answer timer is rearmed
 * by opens, failed or not, by read errors and by reads that bring bytes. When it runs out, its
 * slot closes the port and calls openExternalGps(), so silence, a read error and a missing port
 * share one way back. The last reported values hold back repeats and are zeroed when the fix or
 * the receiver is lost.
 */
#include "gpsreceiver.h"

#include "statustable.h"

#include <QTimer>

CGpsReceiverLink::CGpsReceiverLink(const QString &portName, int speed, int gpsType, CStatusTable &status, QObject *parent)
    : QObject(parent), m_gpsPort(portName + QLatin1Char(':')), m_speed(speed), m_gpsType(gpsType), m_status(status)
{
    m_readTimer = new QTimer(this);
    m_readTimer->setInterval(kReadPeriodMs);
    connect(m_readTimer, &QTimer::timeout, this, &CGpsReceiverLink::COMGPSreadTimerTimeout);
    m_answerTimer = new QTimer(this);
    m_answerTimer->setSingleShot(true);
    m_answerTimer->setInterval(kAnswerTimeoutMs);
    connect(m_answerTimer, &QTimer::timeout, this, &CGpsReceiverLink::COMGPSTimeoutTimerTimeout);
}

CGpsReceiverLink::~CGpsReceiverLink()
{
    closeExternalGps();
}

bool CGpsReceiverLink::openExternalGps()
{
    // The read timer runs for the link's whole life: reading a closed port does nothing, and
    // a port that comes back is read at once.
    if (!m_readTimer->isActive())
        m_readTimer->start();
    const int rc = m_gpsPort.open(m_speed, 0, 0, 8);
    if (rc != 0) {
        // Tried again when the answer timer runs out; logged once, not at every try.
        if (!m_openFailing) {
            emit errorLog(QStringLiteral("%1 (%2) %3, GPS").arg(m_gpsPort.lastError()).arg(rc).arg(m_gpsPort.portName()));
            emit openFailed(m_gpsPort.portName());
        }
        m_openFailing = true;
        // The timeout slot calls openExternalGps() again, and a try that fails lands here and
        // rearms the single-shot timer.
        m_answerTimer->start(kAnswerTimeoutMs);
        return false;
    }
    if (m_openFailing)
        emit errorLog(QStringLiteral("Port GPS is back: %1").arg(m_gpsPort.portName()));
    m_openFailing = false;
    debug(QStringLiteral("Port has been opened GPS: %1").arg(m_gpsPort.portName()));
    // Armed before the first byte, so a port that opens but stays silent is closed and reopened
    // too.
    m_answerTimer->start(kAnswerTimeoutMs);
    return true;
}

bool CGpsReceiverLink::closeExternalGps()
{
    if (!m_gpsPort.isOpen())
        return true;
    // Left running, it would reopen a port that was closed on purpose.
    m_answerTimer->stop();
    const int rc = m_gpsPort.close();
    if (rc != 0) {
        emit errorLog(QStringLiteral("%1 (%2), GPS").arg(m_gpsPort.lastError()).arg(rc));
        return false;
    }
    debug(QStringLiteral("Port GPS has been closed"));
    return true;
}

void CGpsReceiverLink::COMGPSreadTimerTimeout()
{
    if (!m_gpsPort.isOpen())
        return;
    QByteArray data;
    const int rc = m_gpsPort.read(data);
    if (rc != 0) {
        emit errorLog(QStringLiteral("%1 (%2), GPS").arg(m_gpsPort.lastError()).arg(rc));
        m_gpsPort.close();
        // No read can rearm the timer while the port is closed; its timeout makes the next open.
        m_answerTimer->start(kAnswerTimeoutMs);
        return;
    }
    // An empty read leaves the answer timer running: about 20 in a row at 100 ms make up the 2000
    // ms timeout.
    if (data.isEmpty())
        return;
    m_answerTimer->start(kAnswerTimeoutMs);
    debug(QStringLiteral("Bytes readed from COM GPS (%1)").arg(data.size()));
    debug(QString::fromLatin1(data));
    if (m_gpsType != 2)
        return;

    // A sentence may be split over two reads, so new bytes are added to the unfinished rest the
    // last parse left.
    m_gpsBuffer += data;
    debug(QStringLiteral("Buffer before processing"));
    debug(QString::fromLatin1(m_gpsBuffer));
    if (m_fix.parseGgaSentence(m_gpsBuffer)) {
        if (m_fix.valid) {
            if (m_fix.latitude != m_lastLatitude || m_fix.longitude != m_lastLongitude
                || m_fix.satellites != m_lastSatellites) {
                debug(QStringLiteral("GPS data received: Lat=%1 Long=%2 Sat=%3")
                          .arg(m_fix.latitude, 0, 'e', 8)
                          .arg(m_fix.longitude, 0, 'e', 8)
                          .arg(m_fix.satellites));
                m_lastLatitude = m_fix.latitude;
                m_lastLongitude = m_fix.longitude;
                m_lastSatellites = m_fix.satellites;
                emit newPosition(m_fix.latitude, m_fix.longitude, m_fix.satellites);
            }
        } else {
            m_status.setValue(0, QStringLiteral("??"));
            // A fix that comes back at the same place is news again.
            m_lastLatitude = m_lastLongitude = 0.0;
            m_lastSatellites = 0;
            debug(QStringLiteral("Bad state of GPS data"));
        }
    }
    debug(QStringLiteral("Buffer after processing"));
    debug(QString::fromLatin1(m_gpsBuffer));
}

void CGpsReceiverLink::COMGPSTimeoutTimerTimeout()
{
    debug(QStringLiteral("COM GPS answer timeout"));
    closeExternalGps();
    if (m_gpsType == 2)
        m_status.setValue(0, QStringLiteral("??"));
    // A sentence cut off by the silence must not be joined to the bytes that follow the reopening.
    m_gpsBuffer.clear();
    m_lastLatitude = m_lastLongitude = 0.0;
    m_lastSatellites = 0;
    openExternalGps();
}
