#pragma once

#include "abtypes.h"
#include "channel.h"

class CGpr2Writer;

#include <QByteArray>
#include <QString>

#include <atomic>
#include <functional>

// One antenna channel of the radar unit. It holds what the program knows about the channel
// (the settings that go into its requests, the antenna parameter block the unit reported, the
// band-pass coefficients computed from it) and speaks the unit's datagram protocol for it:
// it builds the requests, checks and dispatches every answer, runs the initialisation
// dialogue (11, 27, 11, 2, then 10 for ever) and assembles the streaming unit's traces from
// their blocks. It owns no socket: bytes go in and out through its operations and the
// `newUdpData` signal, and the re-request wait reads an injectable millisecond clock.
//
// The acquisition program drives it from its polling thread. The launcher's device test
// builds the same class with the DeviceTest role, which keeps the parameter block's
// accumulator states as the unit reported them.
class CABChannel : public CChannel
{
    Q_OBJECT

public:
    enum class Role { Acquisition, DeviceTest };

    // Trace assembly states (m_traceState).
    enum TraceState { Receiving = 0, RequestNeeded = 1, TraceComplete = 2, Requested = 3 };

    // Rejection reasons (m_errorCode).
    enum ErrorCode { NoError = 0, SizeError = 1, DeviceError = 3, NotConnected = 4 };

    // The antenna parameter block is the last 256 bytes of the answer to command 27.
    static constexpr int kParamBlockSize = 256;
    // An answer header is 26 bytes once the marker stands at 13; sample data follow it.
    static constexpr int kAnswerHeaderSize = 26;
    static constexpr int kMarkerOffset = 13;
    // Streaming unit: a block carries up to 1024 data bytes from byte 34.
    static constexpr int kBlockDataOffset = 34;
    static constexpr int kBlockDataSize = 1024;
    static constexpr int kCoefficientCount = 64;
    // A trace answer is header, samples and three locator words: 32 + 2 x samples bytes.
    static constexpr int kTraceOverhead = 32;
    // The largest trace the program keeps; a longer answer is a size error.
    static constexpr int kMaxTraceSamples = 20000;

    using Clock = std::function<qint64()>;

    CABChannel(int samples, bool debug, int unitCode, Role role = Role::Acquisition,
               QObject *parent = nullptr);

    // Unit code sent in command 10, from the setting DispSensorTypeEx and the odometer mask
    // of the option "-dp=".
    static int unitCodeFor(int dispSensorTypeEx, quint32 odometerMask);

    // The program-wide request sequence number: the value the next header will carry.
    static quint8 sequenceNumber();
    static void setSequenceNumber(quint8 value);

    // Request builders. Each resizes the array to the request's length (zero filled), writes
    // header, command, parameters and sum, and returns the array.
    QByteArray &prepareHeader(QByteArray &array, quint16 lengthWord, quint8 unitId);
    QByteArray &setChecksum(QByteArray &array);
    QByteArray &prepareCommand11(QByteArray &array, int channelNumber);
    QByteArray &prepareCommand27(QByteArray &array, int unitId);
    QByteArray &prepareCommand10(QByteArray &array);
    QByteArray &prepareCommand2(QByteArray &array, const QByteArray &coefficients);
    QByteArray &prepareCommand4(QByteArray &array);
    QByteArray &prepareCommand37(QByteArray &array, int unitId, int parameter);
    QByteArray &prepareCommand38(QByteArray &array, int unitId, int channelByte, quint16 mask);
    QByteArray &prepareCommand35(QByteArray &array, int channelCount, bool newRequest);
    // The launcher's change-IP broadcast: 12 bytes, no request header.
    QByteArray prepareChangeIPCommand(const QString &address);

    // Checks one answer datagram and dispatches it; false when rejected (m_errorCode says why).
    bool parseAnswer(const QByteArray &datagram);
    // Decodes m_paramBlock and computes the filter coefficients.
    void parseAntennaParams();
    // The next request of the initialisation or command-10 cycle.
    QByteArray &nextCommand(QByteArray &array);

    // Streaming unit: takes one block datagram; false when a new command 35 is needed.
    bool addTraceBlock(const QByteArray &datagram, bool &lost);
    void deliverTrace();
    // Forgets a completed trace without handing it on (the poller found it handed on already).
    void discardTrace();
    // Whether addTraceBlock would leave this datagram aside unread: a block of the stream sent
    // before this channel's request, while it waits for the answer.
    bool passesOver(const QByteArray &datagram) const;

    void setShift(int shift);
    int maxShift() const;
    QString antennaName() const;
    QString antennaName(int type) const;
    int sampleBlocks() const;
    bool isInitialized() const { return m_initialized.load(); }
    void setChannelNumbers(int number, int next);
    QByteArray lastTraceData() const { return m_lastTrace; }
    // Hands the radargram writer this channel's record: time range, antenna base, start
    // delays, model name (also for type 0) and PQAdd. False when the writer could not rewrite
    // its header.
    bool writeChannelInfo(CGpr2Writer &writer) const;

    void setTallStep(int step) { m_tallStep = step; }
    void setPqAdd(int value) { m_pqAdd = value; }
    void setDumpDatagrams(bool on) { m_dumpDatagrams = on; }
    void setClock(Clock clock);

    // What the poller, the application object and the device test read.
    int channelNumber() const { return m_channelNumber; }
    int nextChannel() const { return m_nextChannel; }
    int samples() const { return m_samples; }
    int unitCode() const { return m_unitCode; }
    int tallStep() const { return m_tallStep.load(); }
    int pqAdd() const { return m_pqAdd; }
    int lastCommand() const { return m_lastCommand; }
    int lastAnswered() const { return m_lastAnswered; }
    bool paramsReceived() const { return m_paramsReceived; }
    bool newData() const { return m_newData; }
    bool sideAnswer() const { return m_sideAnswer; }
    int errorCode() const { return m_errorCode; }
    const QByteArray &paramBlock() const { return m_paramBlock; }
    const QByteArray &coefficients() const { return m_coefficients; }
    quint16 antennaType() const { return m_antennaType.load(); }
    quint16 tall() const { return m_tall.load(); }
    quint16 ptz0() const { return m_ptz0.load(); }
    quint16 ptz1() const { return m_ptz1.load(); }
    quint16 ptz0R() const { return m_ptz0R.load(); }
    quint16 ptz1R() const { return m_ptz1R; }
    int multipoint() const { return m_multipoint.load(); }
    int channelsCount() const { return m_channelsCount; }
    quint16 channelsMask() const { return m_channelsMask; }
    quint16 deviceType() const { return m_deviceType; }
    quint16 abState() const { return m_abState; }
    int maxSamples() const { return m_maxSamples; }
    int devicesMask() const { return m_devicesMask; }
    int maxRange() const { return m_maxRange; }
    int rangesMult() const { return m_rangesMult; }
    int accVoltage1() const { return m_accVoltage1; }
    int accState1() const { return m_accState1; }
    int accState2() const { return m_accState2; }
    int distanceCounter() const { return m_distanceCounter; }
    double gpsLatitude() const { return m_gpsLatitude; }
    double gpsLongitude() const { return m_gpsLongitude; }
    int gpsSatellites() const { return m_gpsSatellites; }
    bool newGpsFix() const { return m_newGpsFix; }
    void clearNewGpsFix() { m_newGpsFix = false; }

    int traceState() const { return m_traceState; }
    const QByteArray &traceBuffer() const { return m_traceBuffer; }
    quint32 traceNumber() const { return m_traceNumber; }
    quint32 lastTraceNumber() const { return m_lastTraceNumber; }
    int lastBlock() const { return m_lastBlock; }
    bool isNewRequest() const { return m_newRequest; }
    // The channel stopped waiting for the trace after its last delivered one (the unit answered
    // from a later trace, or did not answer): the next trace it completes may leave a hole.
    bool gapAccepted() const { return m_gapAccepted; }
    bool skipAfterLost() const { return m_skipAfterLost; }
    int waitCounter() const { return m_waitCounter; }
    int blockUAcc() const { return m_blockUAcc; }
    int blockAccState1() const { return m_blockAccState1; }
    int blockAccState2() const { return m_blockAccState2; }

    // Index of the answer marker "GRA" within the header region, -1 when it has none there.
    static qsizetype markerIndex(const QByteArray &datagram);
    // The datagram without an "END" trailer (as its last three bytes, or followed by one).
    static QByteArray cutTrailer(const QByteArray &datagram);
    // The same, but only where the trailer lies wholly beyond the first `ownSize` bytes: the
    // bytes a trace or block holds by its own length are data, whatever they spell.
    static QByteArray cutTrailerBeyond(const QByteArray &datagram, qsizetype ownSize);
    // Byte 19 of the answer once its marker stands at 13: the answer code or the command
    // answered (the kind byte of a stream block).
    static int answerCode(const QByteArray &datagram);
    // Whether a streaming unit's datagram is a trace block (not a side answer, MD data or an
    // error answer).
    static bool isTraceBlock(const QByteArray &datagram);

signals:
    void writeInfoLog(const QString &text);
    void writeDebugLog(const QString &text, int module);
    void writeErrorLog(const QString &text);
    void newUdpData(const QByteArray &trace, int channel);

private:
    void debug(const QString &text);
    void info(const QString &text) { emit writeInfoLog(text); }
    void error(const QString &text) { emit writeErrorLog(text); }
    void dumpRejected(const QByteArray &datagram, bool alreadyDumped);
    bool computeCoefficients();
    qint64 elapsedSinceRequest() const;
    qsizetype blockOwnSize(const QByteArray &datagram) const;

    CABTypes m_types;
    Role m_role;
    Clock m_clock;
    qint64 m_requestStart = 0;
    quint32 m_waitFor = 0;       // the trace number the requests ask for
    qint64 m_waitSince = 0;      // when it was asked for first

    int m_channelNumber = 1;
    int m_nextChannel = 1;
    int m_samples;
    bool m_debug;
    bool m_dumpDatagrams = true;
    int m_unitCode;
    std::atomic<int> m_tallStep{1};
    int m_pqAdd = 1;
    int m_lastCommand = 0;
    int m_lastAnswered = 0;
    bool m_paramsReceived = false;
    std::atomic<bool> m_initialized{false};
    bool m_newData = false;
    bool m_sideAnswer = false;
    int m_errorCode = NoError;
    QByteArray m_paramBlock;
    QByteArray m_coefficients;
    QByteArray m_lastTrace;
    // The parameters the windows read on the GUI thread while the polling thread may take a new
    // parameter block (a restarted unit): single words, stored and read whole.
    std::atomic<quint16> m_antennaType{0};
    std::atomic<quint16> m_tall{0};
    // The start delay is changed from the GUI thread while the polling thread builds requests.
    std::atomic<quint16> m_ptz0{0};
    std::atomic<quint16> m_ptz1{0};
    std::atomic<quint16> m_ptz0R{0};
    quint16 m_ptz1R = 0;
    std::atomic<int> m_multipoint{0};
    int m_channelsCount = 0;
    quint16 m_channelsMask = 0xFFFF;
    quint16 m_deviceType = 0;
    quint16 m_abState = 0;
    int m_maxSamples = 0;
    int m_devicesMask = 0;
    int m_maxRange = 0;
    int m_rangesMult = 0;
    int m_accVoltage1 = 0;
    int m_accState1 = 0;
    int m_accState2 = 0;
    int m_distanceCounter = 0;
    double m_gpsLatitude = 0.0;
    double m_gpsLongitude = 0.0;
    int m_gpsSatellites = 0;
    bool m_newGpsFix = false;
    // An answer to command 37 without a position on Earth was logged; cleared by a sound one.
    bool m_badGpsLogged = false;

    QByteArray m_traceBuffer;
    quint32 m_traceNumber = 0;
    quint32 m_lastTraceNumber = 0;
    int m_lastBlock = -1;
    int m_traceState = Receiving;
    bool m_newRequest = true;
    bool m_gapAccepted = false;
    bool m_skipAfterLost = false;
    int m_waitCounter = 0;
    int m_blockUAcc = 0;
    int m_blockAccState1 = 0;
    int m_blockAccState2 = 0;
};
