#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

class QCommandLineOption;
class QCommandLineParser;
struct SimOptions;

// What the simulated control unit (unit 3) and antenna units (unit 1) report in their parameter
// blocks beyond the basic fields, and the change-IP request the launcher sends them. A value of
// -1 leaves the field as the basic unit fills it.
struct UnitProfile
{
    int buState = -1;        // "AB state" of the control unit: bit 2 ZUR-3, bit 4 TI input
    int abState = -1;        // the same for the antenna units
    int buDevices = -1;      // "Devices mask" of the control unit
    int abDevices = -1;      // "Devices mask" of the antenna units
    int maxSamples2 = -1;    // "Max samples num" of channel 2 (channel 1: --max-samples)
    int maxRange = -1;       // "Max range"
    int rangesMult = -1;     // "Ranges mult"
    QList<int> buAcc;        // the control unit's three battery bytes (antenna units: --acc)
    bool buError = false;    // the control unit answers every request with error code 15
};

QList<QCommandLineOption> unitProfileOptions();
bool readUnitProfile(const QCommandLineParser &parser, UnitProfile &profile, QString &message);

// Fills the profile's fields into a parameter block. With no channels the antenna unit reports
// the type of channel 1 (a single-unit radar).
void applyUnitProfile(const SimOptions &options, QByteArray &block, bool controlUnit, int channel);

// The address a change-IP request asks for ("10.0.0.200"), or an empty text for any other
// datagram.
QString changeIpAddress(const QByteArray &datagram);
