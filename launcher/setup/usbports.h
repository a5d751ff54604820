#pragma once

#include <QString>

#include <functional>

// Where the USB serial bridge's RS-232 and RS-485 interfaces are, and the marker file that asks
// the acquisition program for a default odometer calibration.
struct PortLookupLog
{
    std::function<void(const QString &)> info;
    std::function<void(const QString &)> error;
};

// The device name of the bridge's RS-485 (true) or RS-232 (false) interface, or "COM0" when
// none is found. "Ports.txt" in the program folder (portsFileInAppDir) or its parent decides
// when present; else the connected CP210x bridges are asked.
QString findUsbComPort(bool rs485, bool portsFileInAppDir, const PortLookupLog &log = {});
// The same with the folder that holds "Ports.txt" and the sysfs root given (tests).
QString findUsbComPortIn(bool rs485, const QString &portsFileFolder, const PortLookupLog &log = {},
                         const QString &sysfsRoot = QStringLiteral("/sys"));

// The tty of the next interface of the same USB device as `ttyName` (a double bridge has its
// RS-485 side on one interface and its RS-232 side on the next); empty when there is none.
QString nextInterfaceTty(const QString &sysfsRoot, const QString &ttyName);

// The program folder + "/doDefCalibr", or with false the program folder + "/../doDefCalibr".
QString defCalibrFlagPath(bool inAppDir);
