#pragma once

#include "simoptions.h"
#include "tracesynth.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QFile>
#include <QHostAddress>
#include <QObject>

#include <random>

class QTimer;
class QUdpSocket;

// A radar unit on a UDP port of 127.0.0.1, written from the unit's datagram description alone.
// An ordinary unit answers every request with one datagram (command 10 with one trace); the
// streaming unit answers command 35 by sending the traces of every requested channel in
// 1024-byte blocks, trace after trace at the configured rate, until told otherwise.
class RadarUnit : public QObject
{
    Q_OBJECT

public:
    explicit RadarUnit(const SimOptions &options, QObject *parent = nullptr);

    bool listen();
    quint16 boundPort() const;

    // Counters for the load run's summary.
    qint64 tracesSent() const { return m_tracesSent; }
    qint64 datagramsSent() const { return m_datagramsSent; }

private:
    void readPending();
    void handleRequest(const QByteArray &request, const QHostAddress &from, quint16 port);
    // A change-IP request is logged as "CHANGEIP <address>" and not answered.
    bool takeChangeIp(const QByteArray &datagram) const;
    void streamTick();
    void flushHeld();

    QByteArray answer(quint8 sequence, quint8 unit, quint8 code, const QByteArray &parameters);
    QByteArray parameterBlock(quint8 unit) const;
    QByteArray traceAnswer(const QByteArray &request);
    void sendTraceBlocks(quint32 trace, int channel, int state);
    void startStream(const QByteArray &request);

    // Every outgoing datagram passes here: drop, duplicate, reorder, size faults.
    void emitDatagram(QByteArray datagram);
    void writeOut(const QByteArray &datagram);
    bool chance(double rate);
    bool silent() const;
    void note(const QString &text) const;
    void sendReply(QByteArray reply, int command);
    void gpsTick();
    void advanceOdometer();
    void logTrace(int channel, quint32 trace, const char *samples, int count);

    SimOptions m_options;
    QUdpSocket *m_socket = nullptr;
    QTimer *m_streamTimer = nullptr;
    QHostAddress m_peer;
    quint16 m_peerPort = 0;
    std::mt19937 m_random;
    TraceSynth m_synth;
    QElapsedTimer m_clock;
    qint64 m_silenceUntil = -1;
    int m_requests = 0;
    qint64 m_datagramsSent = 0;
    qint64 m_tracesSent = 0;
    quint8 m_unitSequence = 0;
    int m_alignTurn = 0;
    int m_selectedChannel = 1;
    // Odometer model: a count that moves by a step per trace and turns after n traces.
    qint64 m_odometer = 0;
    int m_odometerStep = 1;
    qint64 m_odometerTraces = 0;
    // Ordinary unit: a command 10 for channel 1 with a new sequence number starts the next
    // sounding; every channel's answer in it carries the sounding's number.
    int m_cycleSequence = -1;
    quint32 m_cycle = 0;
    QUdpSocket *m_foreign = nullptr;
    QTimer *m_gpsTimer = nullptr;
    quint8 m_gpsSequence = 0;
    QFile m_traceLog;
    QByteArray m_held;

    // Streaming state.
    bool m_streaming = false;
    int m_streamChannels[2] = {1, 2};
    int m_streamChannelCount = 0;
    int m_streamSamples = 0;
    int m_streamBlocks = 1;
    quint32 m_nextTrace = 1;
    quint32 m_highestSent = 0;
    int m_firstState = 0;
    qint64 m_streamStartMs = 0;
    qint64 m_streamSentSinceStart = 0;
    qint64 m_streamTraces = 0;
    std::vector<char> m_sampleBuffer;
};
