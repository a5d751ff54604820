#pragma once

#include "gpsfix.h"
#include "usbports.h"

#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QStringList>

#include <functional>

class CABChannel;
class CComPort;
class DeviceTestHost;
class QTimer;
class QUdpSocket;

// Intervals (milliseconds) and surroundings of the device test; the defaults are the real ones.
struct DeviceTestOptions
{
    int pollingMs = 100;
    int radarTimeoutMs = 4500;
    // The odometer unit on RS-232: reading, the send turn, the answer timeout.
    int com232ReadMs = 40;
    int com232SendMs = 2000;
    int com232TimeoutMs = 1500;
    // The control unit on RS-485.
    int com485ReadMs = 40;
    int com485SendMs = 1333;
    int com485TimeoutMs = 800;
    // The external GPS receiver: reading, and the silence after which its port is reopened.
    int gpsReadMs = 100;
    int gpsTimeoutMs = 2000;
    // Where the USB bridges are looked for and their COM links kept.
    UsbPortEnvironment ports;
    // The folder of "Ports.txt"; empty: the program folder.
    QString portsFileFolder;
    // The local addresses in the system's order; empty: those of QNetworkInterface.
    std::function<QList<QHostAddress>()> localAddresses;
};

// The launcher's background test of the radar system: which units answer, and what they report.
// It publishes its findings in the host's status table (the device flags, id 13, and the ids of
// the units' state), in public fields that the settings dialogs read, and through its two
// signals. Everything runs on the GUI thread on the object's own timers.
//
// The radar link: over one UDP socket (local port 28442) it asks the control unit (unit 3) and
// the antenna unit (unit 1) of each channel for their parameter block (command 27), selecting
// the channel with command 11 before each antenna unit. The first three turns after
// construction, one turn after each timeout that leaves nothing known, and three turns after the
// radar address was changed in the settings send the change-IP request that gives the unit the
// address of "RadarIP".
//
// The serial channels: the odometer and navigation unit is looked for on the candidate ports of
// the USB bridges and asked one command every send turn (device flag 10, ids 0, 4, 5, 10, 16,
// 17, 23, 24, 25); the five kinds of RS-485 bus device are asked in turn (device flags 3, 5, 6,
// 8, 9; only when the host's noRs485 is false); the external GPS receiver's port is read and
// reopened after a silence (ids 0 and 36).
class CDeviceTest : public QObject
{
    Q_OBJECT

public:
    // Commands of the odometer and navigation unit.
    enum eBTPCommand { Poll = 0, ReadParameters = 1, WriteParameters = 2, ResetCounters = 3, ReadCounters = 4 };
    Q_ENUM(eBTPCommand)

    static constexpr quint16 kLocalPort = 28442;
    static constexpr quint16 kRadarPort = 28698;
    static constexpr int kDeviceFlagsId = 13;

    using Options = DeviceTestOptions;

    explicit CDeviceTest(DeviceTestHost &host, const Options &options = Options());
    ~CDeviceTest() override;

    void startTesting();
    void stopTesting();

    void setDeviceFlag(int device, bool on);
    QString channelTypeName(int channelIndex) const;
    bool isAllZur3();
    QStringList sensorNames() const;
    QList<int> sensorMasks() const;
    // The name of a sensor type of the units (1 and 2 are the DPI sensors).
    static QString sensorName(int type);

    // --- the radar link, public for the dialogs and the launcher's handlers ---
    void openUdpSocket();
    void closeUdpSocket();
    bool sendDatagram(const QByteArray &bytes, bool broadcast);
    void detectLocalAddress();
    void resetState(bool controlUnit, int channelNumber, bool toBegin);

    CComPort *port232 = nullptr;
    CComPort *port485 = nullptr;
    CComPort *portGps = nullptr;
    bool testing = false;
    CABChannel *channel = nullptr;
    QUdpSocket *udpSocket = nullptr;
    QTimer *timeoutTimer = nullptr;
    QTimer *pollingTimer = nullptr;
    quint16 radarPort = kRadarPort;
    QString radarIp;
    QHostAddress localAddress = QHostAddress(QHostAddress::Any);
    bool answered485 = false;
    eBTPCommand pendingCommand = ReadParameters;
    int tall[2] = {0, 0};
    int multipoint[2] = {1, 1};
    int antennaType[2] = {0, 0};
    int maxRange[2] = {0, 0};
    int rangesMult[2] = {0, 0};
    int channelsCount = 0;
    int currentChannel = 0;
    int changeIpRepeats = 3;
    QStringList portList;
    int portIndex = -1;
    bool buPresent = false;
    bool pollingAb = false;
    bool buZur3 = false;
    bool abZur3[2] = {false, false};
    int maxSamples = 0;
    int buDevicesMask = 0;
    int abDevicesMask[2] = {0, 0};
    bool firstStart = true;
    int accValue1 = 0;
    int abAcc2 = 0;
    int abAcc3 = 0;
    int buAcc2 = 0;
    int buAcc3 = 0;
    QByteArray buffer232;
    bool busy232 = false;
    bool answered232 = false;
    int counterMult1 = 1;
    int counterMult2 = 1;
    QByteArray buffer485;
    bool busy485 = false;
    int device485Index = 0;
    QByteArray bufferGps;
    GpsFix gpsFix;
    QTimer *com232ReadTimer = nullptr;
    QTimer *com232SendTimer = nullptr;
    QTimer *com232TimeoutTimer = nullptr;
    QTimer *com485ReadTimer = nullptr;
    QTimer *com485SendTimer = nullptr;
    QTimer *com485TimeoutTimer = nullptr;
    QTimer *comGpsReadTimer = nullptr;
    QTimer *comGpsTimeoutTimer = nullptr;

    bool openRS232Port();
    bool closeRS232Port();
    // The parameter line of the write command from ids 4, 5, 16, 17 and 10.
    QByteArray buildCalibrationCommand();
    bool openRS485Port();
    bool closeRS485Port();
    bool openGpsPort();
    bool closeGpsPort();

signals:
    void commandAnswerReceived(CDeviceTest::eBTPCommand command);
    void antStateChanged();

public slots:
    void readFromUDP();
    void timeoutTimerTimeout();
    void pollingTimerTimeout();
    void setEthDevice(int device);
    void COM232readTimerTimeout();
    void COM232sendTimerTimeout();
    void sendCommandToCOM232Port(char letter);
    void sendCommandToCOM232Port(const QByteArray &line);
    void COM232TimeoutTimerTimeout();
    void COM485readTimerTimeout();
    void COM485sendTimerTimeout();
    void sendCommandToCOM485Port(const QByteArray &frame);
    void COM485TimeoutTimerTimeout();
    void COMGPSreadTimerTimeout();
    void COMGPSTimeoutTimerTimeout();

private:
    void debug(const QString &text, int module = 4);
    void error(const QString &text);
    void changeIpTurn();
    void takeAnswer(const QByteArray &datagram);
    // The radar channel's log lines. An error about the answer being parsed is held until the
    // channel's dump of that answer follows, so that the two go to the log as one message.
    void channelError(const QString &text);
    void channelInfo(const QString &text);
    void releaseHeldError();
    bool evaluateControlUnit();
    bool evaluateAntennaUnit();
    bool takeChannelsCount(const QString &line);
    void passBatteries(int &state1, int &state2, const QString &unit);
    QList<QHostAddress> localAddresses() const;
    QTimer *portTimer(int intervalMs, bool singleShot, void (CDeviceTest::*slot)());
    void takeAnswer232();
    bool takeParameters(const QList<QByteArray> &fields);
    bool gpsIsExternal() const;
    QStringList candidatePorts() const;

    DeviceTestHost &m_host;
    Options m_options;
    const QByteArray *m_parsedAnswer = nullptr;
    QString m_heldError;
};
