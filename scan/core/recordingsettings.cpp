/*
 * Turns the settings file into one plain struct, deriving the record cap and artpActive on the
 * way; faults go to the caller's sink, if given, and don't stop the read.
 */
#include "recordingsettings.h"

#include "odometercounter.h"
#include "settingsfile.h"

int RecordingSettings::traceCapFor(int samplesNum)
{
    // Whole-number division lowers the cap in steps: 1021 samples still give 500000, 1022 give
    // 250000. Below 511 the divisor would be 0, hence the check.
    if (samplesNum > kCapSamples)
        return kTraceCap / (samplesNum / kCapSamples);
    return kTraceCap;
}

RecordingSettings RecordingSettings::read(const SettingsFile &settings, bool zur3, const ErrorSink &error)
{
    RecordingSettings s;
    s.writeMode = settings.writeMode();
    s.saveStep = settings.saveStep();
    if (s.saveStep < 1) {
        if (error)
            error(QStringLiteral("SaveStep is %1: traces are saved every 1 mm").arg(s.saveStep));
        // Only after the message, which quotes the rejected value.
        s.saveStep = 1;
    }
    s.reverseRD = settings.reverseRD();
    s.invertX = settings.invertX();
    s.invertY = settings.invertY();
    s.samplesNum = settings.samplesNum();
    s.traceCap = traceCapFor(s.samplesNum);
    s.artpActive = settings.artp() && s.writeMode == 0 && zur3;
    s.wheelDiameter = settings.odo0WheelDiameter();
    s.impulseCount = settings.odo0ImpCount();
    // The impulse count's default is 0: only a unit that reads the odometer needs it.
    const QString odometer = settings.dispSensorType() == kOdometerSensor
        ? COdometerCounter(s.wheelDiameter, s.impulseCount, zur3).settingsError()
        : QString();
    if (!odometer.isEmpty() && error)
        error(odometer);
    return s;
}
