#pragma once

#include "datagramreader.h"

#include <QBitArray>
#include <QByteArray>
#include <QElapsedTimer>
#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QString>

#include <atomic>
#include <memory>

class CABChannel;
class CGpsReceiverLink;
class CNavUnitLink;
class PollerHost;
class LiveFeedWaker;
class PreciseTimer;
class QTimer;

// The acquisition program's device poller: owns the UDP socket to the radar unit and drives
// the channels' dialogue on the polling thread. It initialises every channel (11, 27, 11, 2),
// then keeps traces coming: one command 10 per channel in turn for ordinary units, one
// command 35 and the unit's block stream for the streaming (ZUR-3) unit. Every complete set of
// traces goes to the host's trace processing.
//
// The cycle never waits without a timer: every send starts the 2000 ms answer timeout (five
// resends, then a fresh request), a failed send is tried again 100 ms later, and a datagram
// that leads to no send leaves the timeout running (or starts it). Only the radar unit's
// address and port are listened to, answers of an ordinary unit are matched to the request
// by its sequence number when the unit echoes it, and a set of streamed traces is handed on
// only when every channel completed the same trace number, once.
//
// The socket is read on a thread of its own (CDatagramReader), which queues what arrives while
// this thread hands on and writes a set; this thread takes the queue in arrival order. The
// streaming unit's re-request waits are measured at the arrival of each block, not at the time
// it is handled, so a queue that grew while this thread was held up is not taken for a unit
// that does not answer.
class CDevPoller : public QObject
{
    Q_OBJECT

public:
    static constexpr quint16 kLocalPort = 28442;
    static constexpr quint16 kUnitPort = 28698;
    static constexpr int kStartDelayMs = 1000;
    static constexpr int kAnswerTimeoutMs = 2000;
    static constexpr int kMaxResends = 5;
    static constexpr int kSendRetryMs = 100;
    // Asked of the socket's buffer (the system grants at most twice net.core.rmem_max): what
    // it holds covers the reading thread's waits for a processor on a loaded machine.
    static constexpr int kReceiveBufferBytes = 4194304;
    // Datagrams handled at one turn of the event loop, several times what the socket's buffer
    // holds; timers run between two such turns.
    static constexpr int kMaxBatch = 1024;
    // An ordinary unit's missing answer is asked for again after a wait taken from its
    // measured answer times (smoothed time plus four deviations, that term at least
    // kReRequestMarginUs), at most kMaxReRequestUs and doubled at every further try; the answer
    // timeout above still declares the unit gone. The wait is kept to the microsecond: a unit
    // on the local link answers in a few tens of them.
    static constexpr qint64 kReRequestMarginUs = 60;
    static constexpr qint64 kMaxReRequestUs = 500000;
    static constexpr int kAnswerSamplesBeforeReRequest = 16;

    // `localPort` 0 binds any free port (tests run several pollers side by side).
    CDevPoller(const QString &address, quint16 port, const QString &navPortName, PollerHost &host,
               quint16 localPort = kLocalPort, QObject *parent = nullptr);
    ~CDevPoller() override;

    bool sendDatagram(const QByteArray &request, bool remember);
    void createCommand35(bool remember, bool newRequest);
    // Called from the GUI thread: both only set flags the polling thread acts on.
    void requestCommand35Resend();
    void resetDistance();

    // What tests and benchmarks read.
    quint16 boundPort() const;
    int grantedReceiveBuffer() const { return m_grantedBuffer; }
    quint64 datagramCount() const { return m_datagramCount; }
    bool initDone() const { return m_initDone; }
    int channelCount() const { return m_channelCount; }
    bool matchesSequence() const { return m_matchSequence; }
    // The wait before a missing answer is asked for again (microseconds), 0 while none is
    // measured.
    qint64 reRequestWaitUs() const;
    // Read from other threads (benchmarks).
    quint64 quickReRequests() const { return m_quickReRequests.load(); }
    QString navPortName() const { return m_navPortName; }

    // One new position from whichever source "GPSType" names: the start position once, the
    // satellite and coordinate texts (status ids 0, 2, 3), at most one map point a second and
    // only with 4 satellites or more.
    void publishGpsPosition(double latitude, double longitude, int satellites);
    // The external GPS receiver's and the navigation unit's ports, as the settings ask for them;
    // the constructor has them opened when the event loop first runs.
    void openSerialPorts();
    bool openExternalGps();
    bool closeExternalGps();
    CGpsReceiverLink *gpsReceiver() const { return m_gpsReceiver; }
    CNavUnitLink *navUnit() const { return m_navUnit; }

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

public slots:
    void writeErrorLog(const QString &text);
    void writeInfoLog(const QString &text);
    void writeDebugLog(const QString &text, int module);
    void writeDebugLog(const QString &text);
    void startSoundServer();
    void readFromUDP();
    void receiveQueueFull();
    void timeoutTimerTimeout();
    void pollingTimerTimeout();
    void command35resendTimeout();
    void sendRetryTimeout();
    void reRequestTimeout();

private:
    using Received = CDatagramReader::Datagram;
    void debug(const QString &text);
    CABChannel *channel(int number) const;
    void handleDatagram(const Received &r, bool lastOfBatch);
    bool fromUnit(quint32 sender, quint16 senderPort) const;
    void initialisationBranch();
    void streamBranch(const Received &r, bool lastOfBatch);
    void command10Branch();
    void countReRequest();
    void handOnSet();
    void reportHole(quint32 first, quint32 last);
    void readPending(bool passOverNow);
    bool passesOver(const Received &r);
    bool writeToUnit(const QByteArray &request);
    void processGps(CABChannel *c);
    void startPollStep();
    void keepTimeoutRunning();
    void armReRequest(qint64 waitUs);
    void answerTimeTaken();
    void setupReceiveBuffer();

    PollerHost &m_host;
    QString m_address;
    QHostAddress m_unitAddress;
    quint32 m_unitIPv4 = 0;
    bool m_unitIsIPv4 = false;
    quint16 m_port;
    QString m_navPortName;
    quint16 m_localPort;

    int m_socket = -1;
    std::unique_ptr<CDatagramReader> m_reader;
    LiveFeedWaker *m_readerWaker = nullptr;
    LiveFeedWaker *m_fullWaker = nullptr;
    // The arrival time of the block the channels are looking at, -1 outside: their clock, so
    // that their waits for a re-requested trace count from the block's arrival.
    qint64 m_blockTimeMs = -1;
    QTimer *m_pollTimer = nullptr;
    QTimer *m_timeoutTimer = nullptr;
    QTimer *m_sendRetryTimer = nullptr;
    PreciseTimer *m_reRequestTimer = nullptr;

    bool m_started = false;
    bool m_initDone = false;
    int m_channelCount = 1;
    int m_currentChannel = 1;
    QByteArray m_lastRequest;
    int m_retries = 0;
    bool m_debug = false;
    bool m_zur3 = false;
    bool m_gpsOnControlUnit = false;
    bool m_gpsRequested = false;
    bool m_odometerSelected = false;
    bool m_traceLost = false;
    std::atomic<bool> m_resendRequested{false};
    std::atomic<bool> m_resetDistance{false};
    int m_lastUAcc = -1;
    int m_lastAccState1 = -1;
    int m_lastAccState2 = -1;
    quint64 m_datagramCount = 0;
    int m_grantedBuffer = 0;

    // Matching answers to requests (ordinary units).
    bool m_outstanding = false;      // a remembered request waits for its answer
    int m_expectedSequence = -1;     // its sequence number
    bool m_echoSeen = true;          // every initialisation answer carried its request's number
    int m_echoAnswers = 0;
    QBitArray m_echoed{256};         // numbers whose answer repeated them (initialisation)
    int m_staleAnswers = 0;          // answers with earlier numbers since the last send
    bool m_matchSequence = false;

    // Answer times of the command-10 cycle (microseconds), measured only on requests answered
    // without a resend, so that an answer is never timed against the wrong send.
    QElapsedTimer m_answerClock;
    bool m_requestResent = false;
    QBitArray m_resent{256};         // numbers of requests sent more than once, until reused
    qint64 m_smoothedAnswerUs = 0;
    qint64 m_answerDeviationUs = 0;
    int m_answerSamples = 0;
    qint64 m_reRequestWaitUs = 0;    // the current try's wait (doubles per try)
    std::atomic<quint64> m_quickReRequests{0};

    // GPS positions (all three sources).
    CGpsReceiverLink *m_gpsReceiver = nullptr;
    CNavUnitLink *m_navUnit = nullptr;
    double m_latitude = 0.0;
    double m_longitude = 0.0;
    int m_satellites = 0;
    bool m_gpsValid = false;
    bool m_startPositionTaken = false;
    bool m_testPositionSet = false;
    double m_testLatitude = 0.0;
    double m_testLongitude = 0.0;
    QElapsedTimer m_mapPointClock;

    // Streaming unit: the number of the last set handed on (every channel hands on the same).
    quint32 m_handedOn = 0;
    bool m_handedValid = false;

    QList<Received> m_batch;     // the datagrams of one turn, handled in order
    bool m_inBatch = false;
};
