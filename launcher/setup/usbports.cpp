/*
 * Finds the serial port behind the RS-485 or RS-232 side of a USB bridge. findUsbComPortIn() asks
 * portFromFile() first, whose out-parameter tells whether the file settles the question; only when
 * it does not are the connected bridges searched by vendor and serial number. For RS-232 on a
 * double bridge nextInterfaceTty() then walks sysfs from the listed port to its neighbour. No
 * result is kept between calls, so each call looks at the file and the devices again.
 */
#include "usbports.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSerialPortInfo>

namespace {

constexpr quint16 kSiliconLabsVendor = 0x10C4;
const QString kNoPort = QStringLiteral("COM0");

void logInfo(const PortLookupLog &log, const QString &text)
{
    // Either function may be left unset, as in the default PortLookupLog; calling an empty
    // std::function would throw.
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
    // A missing file leaves decided false, which sends the caller on to the device search; from
    // here on each failure is final and gives COM0.
    if (!QFileInfo::exists(path))
        return QString();
    *decided = true;
    QFile file(path);
    if (!QFileInfo(path).isFile() || !file.open(QIODevice::ReadOnly))
        return kNoPort;
    // Trimming drops a line end after the last field, which would otherwise count as a field of
    // its own or stick to the port. Empty fields are left out before the count.
    const QStringList fields = QString::fromLocal8Bit(file.readAll()).trimmed()
                                   .split(QLatin1Char(';'), Qt::SkipEmptyParts);
    const int n = int(fields.size());
    // One header and whole triples make 1, 4, 7 and so on fields. A header alone passes, finds
    // nothing in the loop and leaves the matter to the device search.
    if (n == 0 || (n - 1) % 3 != 0)
        return kNoPort;
    for (int i = 1; i + 2 < n; i += 3) {
        if (!fields.at(i).contains(wanted))
            continue;
        // With "head;RS485 side;x;7" and RS485 wanted, i is 1 and field 3 gives "COM7";
        // "/dev/ttyS1" in its place is returned unchanged.
        const QString port = fields.at(i + 2).trimmed();
        // A device path stands for itself; a number becomes the COM name of old.
        return port.contains(QLatin1Char('/')) ? port : QStringLiteral("COM") + port;
    }
    *decided = false;
    return QString();
}

} // namespace

QString nextInterfaceTty(const QString &sysfsRoot, const QString &ttyName)
{
    // The canonical path resolves the sysfs links, so that going up leads through the real device
    // tree. It is empty when the tty does not exist, and the loop is then skipped.
    QString dir = QFileInfo(sysfsRoot + QStringLiteral("/class/tty/") + ttyName + QStringLiteral("/device")).canonicalFilePath();
    static const QRegularExpression interfaceName(QStringLiteral("^(.+:\\d+\\.)(\\d+)$"));
    // The interface folder may be the link's target itself or lie above it: for
    // ".../1-2:1.0/ttyUSB0" the first name does not match and the second, "1-2:1.0", does.
    for (int up = 0; up < 3 && !dir.isEmpty(); ++up) {
        const QFileInfo info(dir);
        const QRegularExpressionMatch m = interfaceName.match(info.fileName());
        if (m.hasMatch()) {
            // "1-2:1.0" is captured as "1-2:1." and "0", so the sibling is "1-2:1.1" in the same
            // parent folder.
            const QString sibling = info.dir().filePath(m.captured(1) + QString::number(m.captured(2).toInt() + 1));
            const QStringList ttys = QDir(sibling).entryList({QStringLiteral("tty*")}, QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
            for (const QString &entry : ttys) {
                // Some drivers put the port straight into the interface folder, as "ttyUSB1",
                // others one level down, as "tty/ttyACM1". Both layouts are handled.
                if (entry == QLatin1String("tty")) {
                    const QStringList inner = QDir(sibling + QStringLiteral("/tty")).entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
                    if (!inner.isEmpty())
                        return inner.first();
                } else {
                    return entry;
                }
            }
            // The first interface folder met decides; without a tty in its neighbour the search
            // does not climb further.
            return QString();
        }
        dir = info.path();
    }
    return QString();
}

QString findUsbComPortIn(bool rs485, const QString &portsFileFolder, const PortLookupLog &log, const QString &sysfsRoot)
{
    const QString wanted = rs485 ? QStringLiteral("RS485") : QStringLiteral("RS232");
    bool decided = false;
    const QString fromFile = portFromFile(QDir(portsFileFolder).filePath(QStringLiteral("Ports.txt")), wanted, &decided);
    if (decided)
        return fromFile;

    logInfo(log, QStringLiteral("Try to find %1 USB device").arg(wanted));
    QList<QSerialPortInfo> bridges;
    for (const QSerialPortInfo &info : QSerialPortInfo::availablePorts())
        if (info.hasVendorIdentifier() && info.vendorIdentifier() == kSiliconLabsVendor)
            bridges.append(info);
    logInfo(log, QStringLiteral("%1 devices found").arg(bridges.size()));

    for (const QSerialPortInfo &info : bridges) {
        const QString serial = info.serialNumber();
        logInfo(log, QStringLiteral("Vid=%1, Pid=%2, Serial=%3, Port=%4")
                         .arg(info.vendorIdentifier()).arg(info.productIdentifier()).arg(serial, info.portName()));
        const bool doubleBridge = serial.contains(QLatin1String("DUB"));
        // A single bridge names its side in the serial number; one with "DUB" has both sides and
        // suits either request.
        if (!serial.contains(wanted) && !doubleBridge)
            continue;
        QString port = info.portName();
        if (!rs485 && doubleBridge) {
            logInfo(log, QStringLiteral("Correct double interface 232 port number"));
            port = nextInterfaceTty(sysfsRoot, port);
        }
        // A double bridge's port without a following interface gives an empty name here. The loop
        // goes on, as another listed port may still lead to the RS-232 side.
        if (port.isEmpty())
            continue;
        logInfo(log, QStringLiteral("Port name : %1").arg(port));
        logInfo(log, QStringLiteral("%1 USB device has been found").arg(wanted));
        return port;
    }
    logError(log, QStringLiteral("%1 USB device has not been found").arg(wanted));
    return kNoPort;
}

QString findUsbComPort(bool rs485, bool portsFileInAppDir, const PortLookupLog &log)
{
    const QString appDir = QCoreApplication::applicationDirPath();
    return findUsbComPortIn(rs485, portsFileInAppDir ? appDir : appDir + QStringLiteral("/.."), log);
}

QString defCalibrFlagPath(bool inAppDir)
{
    const QString appDir = QCoreApplication::applicationDirPath();
    const QString sep = QDir::separator();
    return inAppDir ? appDir + sep + QStringLiteral("doDefCalibr")
                    : appDir + sep + QStringLiteral("..") + sep + QStringLiteral("doDefCalibr");
}
