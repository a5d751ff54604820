#pragma once

#include <QString>

#include <functional>

class SettingsFile;

// The settings the trace processing and the odometer read on every set of traces, taken once
// when the poller starts and checked there: a "SaveStep" below 1 would divide by zero and is
// taken as 1, and an "ODO0ImpCount" below 1 leaves the odometer without a distance. Each
// correction is reported once, as an error line.
struct RecordingSettings
{
    using ErrorSink = std::function<void(const QString &)>;

    static constexpr int kTraceCap = 500000;
    static constexpr int kCapSamples = 511;
    static constexpr int kOdometerSensor = 2;   // "DispSensorType": the unit reads the odometer

    int writeMode = 0;
    int saveStep = 10;
    bool reverseRD = true;
    bool invertX = false;
    bool invertY = false;
    int samplesNum = 511;
    int traceCap = kTraceCap;
    bool artpActive = false;
    int wheelDiameter = 0;
    int impulseCount = 0;

    static RecordingSettings read(const SettingsFile &settings, bool zur3, const ErrorSink &error = {});
    // Records per file before the next file begins: fewer for long traces, so a file stays
    // within the size the readers expect.
    static int traceCapFor(int samplesNum);
};
