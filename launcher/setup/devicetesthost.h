#pragma once

#include <QString>

class CStatusTable;
class SettingsFile;

// What the device test needs of the launcher: its status table and settings, the command-line
// modes, the log and the battery display. The launcher's application object provides it; tests
// provide their own.
class DeviceTestHost
{
public:
    virtual ~DeviceTestHost() = default;

    virtual CStatusTable *statusTable() = 0;
    virtual SettingsFile *settings() = 0;
    // "-s": the radar unit is the simulator on 127.0.0.1.
    virtual bool simulationMode() const = 0;
    virtual bool noRs485() const = 0;
    virtual void writeInfoLog(const QString &text) = 0;
    virtual void writeDebugLog(const QString &text, int module) = 0;
    virtual void writeErrorLog(const QString &text) = 0;
    // The test polls every few hundred milliseconds: an error every answer brings may be
    // written once, with a count, by a host whose log can. `detail` (the dump of the answer the
    // error is about) belongs to the error and is left out with it.
    virtual void writeRepeatableErrorLog(const QString &text, const QString &detail = QString())
    {
        writeErrorLog(text);
        if (!detail.isEmpty())
            writeInfoLog(detail);
    }
    // The battery values of a radar unit (voltage, first and second accumulator state).
    virtual void processAccLevels(int value, int battery1, int battery2) = 0;
};
