#pragma once

#include <QString>
#include <QStringList>

#include <functional>

// Where the USB serial bridge's RS-232 and RS-485 interfaces are, and the marker file that asks
// the acquisition program for a default odometer calibration.
//
// Serial ports keep their "COMn" names in settings, lists and status ids. The device behind
// "COMn" is the link "COMn" in the folder "ports" of the suite's root folder (comPortsFolder()).
// The discovery gives every interface of a CP210x bridge (USB vendor 10C4) such a link: a bridge
// keeps the number its link already has, a new interface gets the lowest free number (a further
// interface of the same bridge preferably the number after its first interface's).

// "/sys" and "/dev", or "sys" and "dev" in the folder VX_DEVICE_ROOT names.
QString defaultSysfsRoot();
QString defaultDevRoot();

struct PortLookupLog
{
    std::function<void(const QString &)> info;
    std::function<void(const QString &)> error;
};

// What the discovery looks at. The defaults are the machine's own, unless the environment
// variable VX_DEVICE_ROOT names a folder laid out like the root folder for them: its "sys" then
// stands for /sys and its "dev" for /dev. That is how a machine without bridges runs the suite
// with simulated devices on pseudo-terminals (tools/fakebridge writes such a folder); tests
// describe fake bridges in a sysfs tree of their own in the same way.
struct UsbPortEnvironment
{
    QString sysfsRoot = defaultSysfsRoot();
    // The folder that holds the device nodes named after the ttys ("ttyUSB0").
    QString devRoot = defaultDevRoot();
    // The COM map; empty: comPortsFolder().
    QString portsFolder;
    PortLookupLog log;
};

// The COM map of this program: "ports" in the suite's root folder, which is the program folder,
// or its parent for a program in "Modules". setComPortsFolder replaces it (empty: the default).
QString comPortsFolder();
void setComPortsFolder(const QString &folder);

// The COM number of the interface `interfaceNumber` of the bridge with these ids and serial
// number, or -1 when no such interface is there. Blanks of the serial number become
// underscores (in place), on both sides of the comparison. Makes the interface's link when it
// has none.
int usbComPortNumber(quint16 vendorId, quint16 productId, QString &serial, int interfaceNumber,
                     const UsbPortEnvironment &environment = UsbPortEnvironment());

// The port name of the bridge's RS-485 (true) or RS-232 (false) interface, or "COM0" when none
// is found. "Ports.txt" in the program folder (portsFileInAppDir) or its parent decides when
// present; else the connected CP210x bridges are asked.
QString findUsbComPort(bool rs485, bool portsFileInAppDir, const PortLookupLog &log = {});
// The same with the folder that holds "Ports.txt" and the discovery's surroundings given.
QString findUsbComPortIn(bool rs485, const QString &portsFileFolder, const UsbPortEnvironment &environment);
QString findUsbComPortIn(bool rs485, const QString &portsFileFolder, const PortLookupLog &log = {},
                         const QString &sysfsRoot = defaultSysfsRoot());

// Candidate ports of the odometer unit: for every bridge its first interface's COM name and the
// next one (its second interface's, when it has one), sorted as plain text ("COM10" before
// "COM3"). "Ports.txt" is not read.
QStringList listUsbComPorts(const PortLookupLog &log = {});
QStringList listUsbComPortsIn(const UsbPortEnvironment &environment);

// The program folder + "/doDefCalibr", or with false the program folder + "/../doDefCalibr".
QString defCalibrFlagPath(bool inAppDir);
