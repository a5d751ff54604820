#pragma once

#include "unitprofile.h"

#include <QList>
#include <QString>
#include <QStringList>

// What the simulated radar unit is and which faults it injects, from its command line.
struct SimOptions
{
    quint16 port = 28698;
    bool printPort = false;
    bool streaming = false;       // the streaming unit kind (answers command 35 with blocks)
    int channels = 1;             // antenna channels the unit reports
    int antennaType[2] = {5, 5};  // per channel; 255 = not connected
    int tall = 100;               // duration of 256 samples, ns
    int ptz0 = 2;
    int ptz1 = 0;
    int multipoint = 1;
    int deviceType = 0;
    int maxSamples = 2048;
    int accVoltage = 120;
    int accState1 = 80;
    int accState2 = 90;
    double rate = 200.0;          // streamed traces per second per channel
    qint64 maxTraces = 0;         // stop streaming after this many traces (0 = never)
    int history = 0;              // traces the unit can still send again (0 = all it sent)

    // Faults.
    double dropRate = 0.0;
    double duplicateRate = 0.0;
    double reorderRate = 0.0;
    quint32 seed = 1;
    double silenceSeconds = 0.0;
    int silenceAtRequest = 0;     // the request (counted from 1) that starts the silence
    QList<int> deviceErrorAt;     // requests answered with the device error code
    QList<int> oversizeAt;        // sent datagrams (counted from 1) with two bytes too many
    QList<int> undersizeAt;       // sent datagrams with two bytes too few
    bool plantMarker = false;     // answer marker bytes inside the sample data
    QString align = QStringLiteral("13");  // marker position of answers: 9, 13, 15 or cycle
    bool trailer = false;         // answers end with "END" (plus one byte when needed)
    bool quiet = false;           // no request log (load runs)
    QList<int> foreignAt;         // sent datagrams that leave from another port
    QList<int> lateAt;            // requests answered only 2300 ms later
    QList<int> hugeAt;            // trace requests answered with 20,480 samples (over 40 KB)
    QList<int> tinyAt;            // requests answered with a 28-byte datagram
    bool plantTrailer = false;    // every trace's and block's data end with the bytes "END"
    int delay38Ms = 0;            // the answer to command 38 goes out this much later
    int delay35Ms = 0;            // a command 35 takes effect this much later (the stream goes on)
    int delay35SpreadMs = 0;      // and up to this much more, drawn for each (a congested link)
    int gpsIntervalMs = 1000;     // GPS reports after command 37 (0 = none)
    bool gpsMoving = false;       // the reported longitude moves with the latitude
    qint64 odometerStart = 0;     // odometer count before the first trace
    int odometerStep = 1;         // impulses per trace
    int odometerReverseAfter = 0; // the direction turns after this many traces (0 = never)
    QString traceLog;             // file: one line per trace sent (channel, number, odometer)
    bool traceSums = false;       // and the CRC-32 of the trace's samples as sent (little-endian 16-bit)
    int waveSamples = 0;          // the two deeper layers rise and fall by this many samples
    UnitProfile unit;             // what the control and antenna units report beyond the above

    // Parses the program's arguments; on failure returns false with a message.
    static bool parse(const QStringList &arguments, SimOptions &options, QString &message);
};
