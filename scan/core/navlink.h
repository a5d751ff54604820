#pragma once

#include "comport.h"

#include <QByteArray>
#include <QObject>
#include <QString>

class PollerHost;
class QTimer;

// The odometer and navigation unit on its serial port ("DispSensorType" 1), on the polling
// thread: G and Y in turn, A and W when the position-adjustment window asks, P once after a
// factory reset. Y answers give the cart's position, heading and travelled distance.
//
// A command waits at most 500 ms for its answer's ">": a lost prompt or a silent unit costs
// one turn, not the rest of the run. The answer buffer is bounded, and a Y answer counts only
// when its first four values are numbers, so a damaged answer never moves the distance.
class CNavUnitLink : public QObject
{
    Q_OBJECT

public:
    static constexpr int kReadPeriodMs = 5;
    static constexpr int kNextCommandMs = 5;
    static constexpr int kAnswerTimeoutMs = 500;
    static constexpr int kMaxAnswer = 4096;
    static constexpr double kPi = 3.1415;

    CNavUnitLink(const QString &portName, PollerHost &host, QObject *parent = nullptr);
    ~CNavUnitLink() override;

    // False when the port cannot be opened: logged, and openFailed is emitted.
    bool openBtpPort();
    void closeBtpPort();
    bool isOpen() const { return m_btpPort && m_btpPort->isOpen(); }
    void sendBTPCommand(const QByteArray &command);
    void sendBtpLetter(char letter);

    double navX() const { return m_navX; }
    double navY() const { return m_navY; }
    double navAngle() const { return m_navAngle; }
    double distance() const { return m_distance; }
    bool movingForward() const { return m_movingForward; }

signals:
    void errorLog(const QString &text);
    void debugLog(const QString &text, int module);
    // The G answer's position while "GPSType" is 0.
    void gpsPosition(double latitude, double longitude, int satellites);
    // The port could not be opened (logged with the system's reason): the odometer gives no
    // distance.
    void openFailed(const QString &port);

public slots:
    void COMPollingTimerTimeout();
    void COMreadTimerTimeout();
    void answerTimeout();

private:
    void debug(const QString &text) { emit debugLog(text, 2); }
    void sendFirstCommand();
    void handleAnswer();
    void handleY(const QList<QByteArray> &values);
    void handleG(const QList<QByteArray> &values);
    void nextShot();

    PollerHost &m_host;
    QString m_portName;
    CComPort *m_btpPort = nullptr;
    QByteArray m_btpAnswer;
    bool m_btpBusy = false;
    QTimer *m_pollingTimer = nullptr;
    QTimer *m_readTimer = nullptr;
    QTimer *m_answerTimer = nullptr;

    double m_navX = 0.0;
    double m_navY = 0.0;
    double m_navAngle = 0.0;
    double m_distance = 0.0;
    bool m_distanceKnown = false;
    double m_lastUnitDistance = 0.0;
    bool m_reverseRefSet = false;
    double m_reverseRefX = 0.0;
    double m_reverseRefY = 0.0;
    bool m_movingForward = true;
    bool m_badPositionLogged = false;
};
