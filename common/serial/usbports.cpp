/*
 * Turns the USB serial bridges listed in sysfs into COM numbers that outlive a restart, because
 * each number is stored on disk as a symbolic link to its device node. A lookup goes through
 * bridgePorts, which reads and sorts the ttys, bridges, which groups them, and numberOf, which
 * asks linkedNumber for an existing or new link. The public functions differ in how they pick a
 * bridge and in whether a "Ports.txt" is asked first. Lookups therefore write to the ports folder,
 * and the order in which interfaces are first linked decides their numbers.
 */
#include "usbports.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QRegularExpression>

#include <algorithm>

namespace {

constexpr quint16 kSiliconLabsVendor = 0x10C4;
// Discovery cannot produce this name: comNumber and isFree both accept numbers from 1 upwards
// only.
const QString kNoPort = QStringLiteral("COM0");

// Empty means that comPortsFolder() works out the default. It is read afresh at each lookup, so a
// change applies from the next one.
QString g_portsFolder;

void logInfo(const PortLookupLog &log, const QString &text)
{
    // A default PortLookupLog holds empty functions, and calling an empty std::function throws.
    if (log.info)
        log.info(text);
}

void logError(const PortLookupLog &log, const QString &text)
{
    if (log.error)
        log.error(text);
}

// "Ports.txt": a header field, then triples of designation, (ignored), port. Empty result when
// the file does not name the wanted interface; kNoPort when it is unreadable or malformed.
QString portFromFile(const QString &path, const QString &wanted, bool *decided)
{
    *decided = false;
    // A missing file leaves `decided` false, so the caller goes on to the bridges. A file that
    // exists but cannot be used counts as a decision and yields COM0 without a look at the
    // hardware.
    if (!QFileInfo::exists(path))
        return QString();
    *decided = true;
    QFile file(path);
    if (!QFileInfo(path).isFile() || !file.open(QIODevice::ReadOnly))
        return kNoPort;
    // Empty fields are dropped before counting, so a closing semicolon does no harm:
    // "H;RS485;x;3;" gives 4 fields. An empty field inside a triple is dropped too and makes the
    // count wrong.
    const QStringList fields = QString::fromLocal8Bit(file.readAll()).trimmed()
                                   .split(QLatin1Char(';'), Qt::SkipEmptyParts);
    const int n = int(fields.size());
    // Valid counts are 1, 4, 7 and so on. A header alone passes, matches nothing below and leaves
    // the decision to the discovery.
    if (n == 0 || (n - 1) % 3 != 0)
        return kNoPort;
    for (int i = 1; i + 2 < n; i += 3) {
        // A case-sensitive search for a part of the designation; the first triple that matches
        // wins.
        if (!fields.at(i).contains(wanted))
            continue;
        const QString port = fields.at(i + 2).trimmed();
        // A device path stands for itself; a number becomes a COM name.
        return port.contains(QLatin1Char('/')) ? port : QStringLiteral("COM") + port;
    }
    *decided = false;
    return QString();
}

QString readText(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    // Sysfs attributes end with a line break, which would spoil both the comparisons and the
    // number parsing. An unreadable attribute gives an empty string, which toUInt reports as not a
    // number.
    return QString::fromLatin1(file.read(256)).trimmed();
}

// One tty of a CP210x bridge as sysfs describes it.
struct BridgePort
{
    QString tty;
    QString usbDevice;  // the bridge's folder in sysfs: the same for all its interfaces
    quint16 vendorId = 0;
    quint16 productId = 0;
    QString serial;
    int interfaceNumber = 0;
};

// Works on a copy, and a second pass changes nothing, so both sides of a comparison can go through
// it freely.
QString normalizedSerial(QString serial)
{
    return serial.replace(QLatin1Char(' '), QLatin1Char('_'));
}

// Every tty whose USB device has the Silicon Labs vendor id, ordered by bridge and interface.
QList<BridgePort> bridgePorts(const QString &sysfsRoot)
{
    QList<BridgePort> ports;
    const QDir ttys(sysfsRoot + QStringLiteral("/class/tty"));
    const QStringList names = ttys.entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::System, QDir::Name);
    for (const QString &name : names) {
        // The tty's device is the USB serial port (cp210x) or the interface itself (cdc-acm);
        // the interface has bInterfaceNumber, the USB device above it idVendor.
        QString dir = QFileInfo(ttys.filePath(name) + QStringLiteral("/device")).canonicalFilePath();
        // Climbs at most three folders. With cp210x the start is the port's own folder and the
        // interface lies above it; with cdc-acm no step is needed. A tty without a device has an
        // empty path here and ends the loop at once.
        for (int up = 0; up < 3 && !dir.isEmpty() && !QFileInfo::exists(dir + QStringLiteral("/bInterfaceNumber")); ++up)
            dir = QFileInfo(dir).path();
        // The loop also ends when its steps are used up, so the file has to be looked for once
        // more.
        if (dir.isEmpty() || !QFileInfo::exists(dir + QStringLiteral("/bInterfaceNumber")))
            continue;
        // The interface's parent folder is shared by all interfaces of one bridge, which makes it
        // the key for grouping.
        const QString usb = QFileInfo(dir).path();
        bool ok = false;
        const uint vendor = readText(usb + QStringLiteral("/idVendor")).toUInt(&ok, 16);
        // `ok` is false when idVendor is missing or is not hexadecimal.
        if (!ok || vendor != kSiliconLabsVendor)
            continue;
        BridgePort port;
        port.tty = name;
        port.usbDevice = usb;
        port.vendorId = quint16(vendor);
        port.productId = quint16(readText(usb + QStringLiteral("/idProduct")).toUInt(nullptr, 16));
        port.serial = readText(usb + QStringLiteral("/serial"));
        // The attribute is hexadecimal: "0a" is interface 10.
        port.interfaceNumber = readText(dir + QStringLiteral("/bInterfaceNumber")).toInt(nullptr, 16);
        ports.append(port);
    }
    // bridges() compares neighbours only, so ports of one bridge must be adjacent. The interface
    // order makes first() the lowest interface. Paths compare as text, so "1-10" comes before
    // "1-2".
    std::sort(ports.begin(), ports.end(), [](const BridgePort &a, const BridgePort &b) {
        return a.usbDevice != b.usbDevice ? a.usbDevice < b.usbDevice : a.interfaceNumber < b.interfaceNumber;
    });
    return ports;
}

// The bridges, each as the list of its interfaces.
QList<QList<BridgePort>> bridges(const QString &sysfsRoot)
{
    QList<QList<BridgePort>> out;
    for (const BridgePort &port : bridgePorts(sysfsRoot)) {
        // A list is created only to receive a port straight away, so no bridge is ever empty and
        // callers may use first() and last() unchecked.
        if (out.isEmpty() || out.last().first().usbDevice != port.usbDevice)
            out.append(QList<BridgePort>());
        out.last().append(port);
    }
    return out;
}

QString portsFolderOf(const UsbPortEnvironment &environment)
{
    return environment.portsFolder.isEmpty() ? comPortsFolder() : environment.portsFolder;
}

// Returns 0 for anything that is not a COM name, such as "COM01" or "com3", and for a number too
// large for int.
int comNumber(const QString &name)
{
    static const QRegularExpression comName(QStringLiteral("^COM([1-9][0-9]*)$"));
    const QRegularExpressionMatch m = comName.match(name);
    return m.hasMatch() ? m.captured(1).toInt() : 0;
}

bool sameDevice(const QFileInfo &link, const QString &device)
{
    // The text of the link is compared first, which also recognises a link whose device is
    // currently unplugged. The canonical paths then catch different spellings of one existing
    // device.
    if (link.symLinkTarget() == device)
        return true;
    const QString a = link.canonicalFilePath();
    // Missing files have an empty canonical path; without the check two of them would pass for the
    // same device.
    return !a.isEmpty() && a == QFileInfo(device).canonicalFilePath();
}

// The number of the COM link that leads to `device`, making one when there is none: `preferred`
// when that number is free, else the lowest free one. A link whose device is gone is free.
int linkedNumber(const QString &device, int preferred, const UsbPortEnvironment &environment)
{
    const QString folder = portsFolderOf(environment);
    QDir dir(folder);
    QMap<int, bool> taken;  // number -> its device exists
    // QDir::System is needed to list links whose target is gone. They must be seen, because their
    // numbers can be reused only after the old link is removed.
    const QFileInfoList links = dir.entryInfoList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot);
    for (const QFileInfo &link : links) {
        const int n = comNumber(link.fileName());
        if (n == 0 || !link.isSymLink())
            continue;
        if (sameDevice(link, device))
            return n;
        // exists() follows the link, so a dead link is entered as false: its number is free, but
        // its name is still occupied.
        taken.insert(n, link.exists());
    }
    // With COM1 alive, COM2 dead and COM3 alive, a `preferred` of 0 is rejected and the search
    // stops at 2. Numbers without an entry count as free, so the search always ends.
    auto isFree = [&](int n) { return n > 0 && !taken.value(n, false); };
    int number = preferred;
    if (!isFree(number))
        for (number = 1; !isFree(number); ++number) {}
    const QString path = dir.filePath(QStringLiteral("COM%1").arg(number));
    // The order matters: the folder must exist first, and a dead link must go before the new one
    // is made, since QFile::link does not overwrite.
    if (!dir.mkpath(QStringLiteral(".")) || (taken.contains(number) && !QFile::remove(path))
        || !QFile::link(device, path)) {
        logError(environment.log, QStringLiteral("Cannot make port link %1 -> %2").arg(path, device));
        return -1;
    }
    logInfo(environment.log, QStringLiteral("Port link made: COM%1 -> %2").arg(number).arg(device));
    return number;
}

// Walks the bridge from its first interface up to the wanted one and links all on the way, so that
// the first number is known when a later interface needs its preference. Interfaces after the
// wanted one are not touched.
int numberOf(const QList<BridgePort> &bridge, int interfaceNumber, const UsbPortEnvironment &environment)
{
    int first = -1;
    for (const BridgePort &port : bridge) {
        // A further interface goes after the bridge's first one when that number is free.
        const int preferred = first > 0 ? first + port.interfaceNumber - bridge.first().interfaceNumber : 0;
        // The preference counts only when a link has to be made. If interface 0 has COM4, a new
        // interface 1 asks for COM5; an interface that already has a link keeps its number.
        const int number = linkedNumber(environment.devRoot + QLatin1Char('/') + port.tty, preferred, environment);
        if (first < 0)
            first = number;
        if (port.interfaceNumber == interfaceNumber)
            return number;
    }
    return -1;
}

void logBridge(const PortLookupLog &log, const BridgePort &port)
{
    // The ids are logged in decimal, so vendor 0x10C4 appears as 4292.
    logInfo(log, QStringLiteral("Vid=%1, Pid=%2, Serial=%3, Port=%4")
                     .arg(port.vendorId).arg(port.productId).arg(port.serial, port.tty));
}

// Every interface gets its link before any is asked for, so that the numbers follow the order
// of the bridges and not the order of the questions.
void linkAll(const QList<QList<BridgePort>> &found, const UsbPortEnvironment &environment)
{
    // Asking for the last interface makes numberOf walk the whole bridge. The result is not
    // needed, as linkedNumber logs its own failures.
    for (const QList<BridgePort> &bridge : found)
        numberOf(bridge, bridge.last().interfaceNumber, environment);
}

bool hasInterface(const QList<BridgePort> &bridge, int interfaceNumber)
{
    return std::any_of(bridge.begin(), bridge.end(), [&](const BridgePort &p) { return p.interfaceNumber == interfaceNumber; });
}

QString deviceRoot(const char *folder)
{
    const QString root = qEnvironmentVariable("VX_DEVICE_ROOT");
    if (root.isEmpty())
        return QLatin1Char('/') + QLatin1String(folder);
    // Cleaning matters for the device root, because sameDevice first compares the text of link
    // targets: a trailing slash in the variable must not change the path.
    return QDir::cleanPath(root + QLatin1Char('/') + QLatin1String(folder));
}

} // namespace

QString defaultSysfsRoot()
{
    return deviceRoot("sys");
}

QString defaultDevRoot()
{
    return deviceRoot("dev");
}

QString comPortsFolder()
{
    if (!g_portsFolder.isEmpty())
        return g_portsFolder;
    const QString appDir = QCoreApplication::applicationDirPath();
    const bool inModules = QFileInfo(appDir).fileName() == QLatin1String("Modules");
    return appDir + (inModules ? QStringLiteral("/../ports") : QStringLiteral("/ports"));
}

void setComPortsFolder(const QString &folder)
{
    g_portsFolder = folder;
}

int usbComPortNumber(quint16 vendorId, quint16 productId, QString &serial, int interfaceNumber,
                     const UsbPortEnvironment &environment)
{
    // The caller's string is changed even when the lookup then fails.
    serial = normalizedSerial(serial);
    for (const QList<BridgePort> &bridge : bridges(environment.sysfsRoot)) {
        const BridgePort &first = bridge.first();
        // Ids and serial number belong to the USB device, so the first interface speaks for the
        // whole bridge.
        if (first.vendorId != vendorId || first.productId != productId || normalizedSerial(first.serial) != serial)
            continue;
        // Tested before numberOf, which would otherwise link every interface of the bridge before
        // returning -1.
        if (!hasInterface(bridge, interfaceNumber))
            break;
        // Only this bridge gets links here, up to the wanted interface. A failed link also returns
        // -1, but was logged by linkedNumber and not by the message below.
        return numberOf(bridge, interfaceNumber, environment);
    }
    logError(environment.log, QStringLiteral("No port of the USB device %1:%2 %3, interface %4")
                                  .arg(vendorId, 4, 16, QLatin1Char('0')).arg(productId, 4, 16, QLatin1Char('0'))
                                  .arg(serial).arg(interfaceNumber));
    return -1;
}

QString findUsbComPortIn(bool rs485, const QString &portsFileFolder, const UsbPortEnvironment &environment)
{
    const PortLookupLog &log = environment.log;
    const QString wanted = rs485 ? QStringLiteral("RS485") : QStringLiteral("RS232");
    bool decided = false;
    const QString fromFile = portFromFile(QDir(portsFileFolder).filePath(QStringLiteral("Ports.txt")), wanted, &decided);
    // When the file decides, sysfs is not read and no link is made.
    if (decided)
        return fromFile;

    logInfo(log, QStringLiteral("Try to find %1 USB device").arg(wanted));
    const QList<QList<BridgePort>> found = bridges(environment.sysfsRoot);
    logInfo(log, QStringLiteral("%1 devices found").arg(found.size()));
    linkAll(found, environment);

    for (const QList<BridgePort> &bridge : found) {
        const BridgePort &first = bridge.first();
        logBridge(log, first);
        // A bridge with this mark in its serial number serves both kinds of port, so it is
        // accepted whichever is wanted.
        const bool doubleBridge = first.serial.contains(QLatin1String("DUB"));
        if (!first.serial.contains(wanted) && !doubleBridge)
            continue;
        int number = numberOf(bridge, first.interfaceNumber, environment);
        if (number > 0 && !rs485 && doubleBridge) {
            // The RS-485 side owns the first interface, the RS-232 side is the next one.
            logInfo(log, QStringLiteral("Correct double interface 232 port number"));
            // Takes the second interface present, whatever its number. With links COM3 and COM4,
            // RS-485 gets COM3 and RS-232 gets COM4. A bridge with one interface gives -1, and the
            // search moves on to the next bridge.
            number = bridge.size() > 1 ? numberOf(bridge, bridge.at(1).interfaceNumber, environment) : -1;
        }
        logInfo(log, QStringLiteral("Port name : COM%1").arg(number));
        logInfo(log, QStringLiteral("%1 USB device has been found").arg(wanted));
        if (number > 0)
            return QStringLiteral("COM%1").arg(number);
    }
    logError(log, QStringLiteral("%1 USB device has not been found").arg(wanted));
    return kNoPort;
}

QString findUsbComPortIn(bool rs485, const QString &portsFileFolder, const PortLookupLog &log, const QString &sysfsRoot)
{
    // Only sysfs is replaced. The device root and the ports folder keep their defaults, so links
    // are made in comPortsFolder() even for another sysfs tree.
    UsbPortEnvironment environment;
    environment.sysfsRoot = sysfsRoot;
    environment.log = log;
    return findUsbComPortIn(rs485, portsFileFolder, environment);
}

QString findUsbComPort(bool rs485, bool portsFileInAppDir, const PortLookupLog &log)
{
    const QString appDir = QCoreApplication::applicationDirPath();
    return findUsbComPortIn(rs485, portsFileInAppDir ? appDir : appDir + QStringLiteral("/.."), log);
}

QStringList listUsbComPortsIn(const UsbPortEnvironment &environment)
{
    const PortLookupLog &log = environment.log;
    const QList<QList<BridgePort>> found = bridges(environment.sysfsRoot);
    logInfo(log, QStringLiteral("%1 devices found").arg(found.size()));
    linkAll(found, environment);
    QStringList list;
    // The assumed second port of one bridge can be the real port of another: single-interface
    // bridges on COM3 and COM4 give COM3, COM4 and COM5, with COM4 listed once.
    auto add = [&list](int number) {
        const QString name = QStringLiteral("COM%1").arg(number);
        if (!list.contains(name))
            list.append(name);
    };
    for (const QList<BridgePort> &bridge : found) {
        logBridge(log, bridge.first());
        const int number = numberOf(bridge, bridge.first().interfaceNumber, environment);
        logInfo(log, QStringLiteral("Port found : COM%1").arg(number));
        if (number <= 0)
            continue;
        add(number);
        // For a bridge with one interface the following number is listed as a candidate without
        // any link being made for it.
        add(bridge.size() > 1 ? numberOf(bridge, bridge.at(1).interfaceNumber, environment) : number + 1);
    }
    if (list.isEmpty()) {
        logInfo(log, QStringLiteral("No available COM ports found"));
        return list;
    }
    list.sort();
    logInfo(log, QStringLiteral("Available COM ports found: %1").arg(list.join(QLatin1Char(' '))));
    return list;
}

QStringList listUsbComPorts(const PortLookupLog &log)
{
    UsbPortEnvironment environment;
    environment.log = log;
    return listUsbComPortsIn(environment);
}

// Only builds the path, with ".." left unresolved; whether the file exists is not checked.
QString defCalibrFlagPath(bool inAppDir)
{
    const QString appDir = QCoreApplication::applicationDirPath();
    const QString sep = QDir::separator();
    return inAppDir ? appDir + sep + QStringLiteral("doDefCalibr")
                    : appDir + sep + QStringLiteral("..") + sep + QStringLiteral("doDefCalibr");
}
