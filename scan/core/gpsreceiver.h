#pragma once

#include "comport.h"
#include "gpsfix.h"

#include <QByteArray>
#include <QObject>
#include <QString>

class CStatusTable;
class QTimer;

// The external NMEA receiver ("GPSType" 2) on a serial port, read every 100 ms on the polling
// thread. Two seconds without a byte close the port, show "??" and open it again; a port that
// is missing (unplugged, not yet there at start) is tried again every two seconds for as long
// as it stays missing, with one log line when it goes and one when it is back.
class CGpsReceiverLink : public QObject
{
    Q_OBJECT

public:
    static constexpr int kReadPeriodMs = 100;
    static constexpr int kAnswerTimeoutMs = 2000;

    // `portName` as the settings hold it ("COM1", a device path); `gpsType` decides whether
    // the sentences are parsed (2) or only read.
    CGpsReceiverLink(const QString &portName, int speed, int gpsType, CStatusTable &status, QObject *parent = nullptr);
    ~CGpsReceiverLink() override;

    bool openExternalGps();
    bool closeExternalGps();
    bool isOpen() const { return m_gpsPort.isOpen(); }
    const GpsFix &fix() const { return m_fix; }

signals:
    void errorLog(const QString &text);
    void debugLog(const QString &text, int module);
    // A valid fix that differs from the last one in position or satellite count.
    void newPosition(double latitude, double longitude, int satellites);
    // The port could not be opened; once per spell of failures, after the log line with the
    // system's reason.
    void openFailed(const QString &port);

public slots:
    void COMGPSreadTimerTimeout();
    void COMGPSTimeoutTimerTimeout();

private:
    void debug(const QString &text) { emit debugLog(text, 2); }

    CComPort m_gpsPort;
    int m_speed;
    int m_gpsType;
    CStatusTable &m_status;
    QByteArray m_gpsBuffer;
    GpsFix m_fix;
    double m_lastLatitude = 0.0;
    double m_lastLongitude = 0.0;
    int m_lastSatellites = 0;
    bool m_openFailing = false;
    QTimer *m_readTimer = nullptr;
    QTimer *m_answerTimer = nullptr;
};
