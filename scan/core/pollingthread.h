#pragma once

#include <QByteArray>
#include <QMutex>
#include <QString>
#include <QThread>

#include <atomic>

class CDevPoller;
class PollerHost;

// The thread of all device input and output: it creates the device poller inside its own
// run, so the poller's socket, ports and timers belong to it, runs its event loop and relays
// the poller's signals. A 10 ms timer on the thread ends the loop once the stop flag is set.
//
// The relays are direct connections from the poller, so they run on the polling thread
// wherever the thread object itself lives; receivers on other threads get queued copies.
class CPollingThread : public QThread
{
    Q_OBJECT

public:
    static constexpr int kFlagIntervalMs = 10;

    // `localPort` is the poller's own UDP port (0: any free port, for tests).
    CPollingThread(const QString &address, quint16 port, const QString &navPortName, PollerHost &host,
                   quint16 localPort = 28442);
    ~CPollingThread() override;

    // From any thread: the poller stops at the next datagram of its batch and the loop ends;
    // a stop asked before the loop runs ends it at its first flag tick.
    void requestStop();
    bool stopRequested() const { return m_stopRequested.load(); }

    // Forwarded to the poller when one exists; nothing otherwise.
    void resetDistance();
    void requestCommand35Resend();
    bool hasPoller();

signals:
    void setErrorLogMessage(const QString &text);
    void setDebugLogMessage(const QString &text, int module);
    void setInfoLogMessage(const QString &text);
    void newDistanceVal(int value);
    void showErrorMessage(const QString &text);
    void newUdpData(const QByteArray &trace, int channel);
    void newTIData(const QByteArray &data, int channel);
    void setNewMapPoint(double x, double y);
    void setNewPlanPoint(double x, double y);
    // Emitted on the polling thread once the poller exists and once it is gone (tests).
    void pollerCreated(CDevPoller *poller);
    void pollerDestroyed();

public slots:
    void errorMessage(const QString &text);
    void debugMessage(const QString &text, int module);
    void infoMessage(const QString &text);
    void newDistanceValSlot(int value);
    void showErrorMessageSlot(const QString &text);
    void newUdpDataSlot(const QByteArray &trace, int channel);
    void newTIDataSlot(const QByteArray &data, int channel);
    void setNewMapPointSlot(double x, double y);
    void setNewPlanPointSlot(double x, double y);
    void flagsTimerTimeout();

protected:
    void run() override;

private:
    QString m_address;
    quint16 m_port;
    QString m_navPortName;
    PollerHost &m_host;
    quint16 m_localPort;
    QMutex m_pollerLock;  // guards m_poller against the forwarders of other threads
    CDevPoller *m_poller = nullptr;
    std::atomic<bool> m_stopRequested{false};
};
