#pragma once

// USB serial bridges laid out as sysfs shows them, for the port discovery and the device test.

#include "usbports.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QStringList>
#include <QTemporaryDir>

struct Bridge
{
    QString usb;        // the USB device's name in sysfs ("1-2")
    quint16 vendor;
    QString serial;
    QStringList ttys;   // one per interface, in interface order
};

// USB serial bridges as sysfs lays them out (device, interfaces, each interface's tty, the
// class/tty entries), a /dev of their device nodes and an empty COM map.
class FakeBridges
{
public:
    void add(const Bridge &bridge, const QMap<QString, QString> &nodes = {})
    {
        QDir root(sys.path());
        const QString device = QStringLiteral("devices/pci0000:00/usb1/") + bridge.usb;
        root.mkpath(device);
        write(root.filePath(device + QStringLiteral("/idVendor")), QStringLiteral("%1").arg(bridge.vendor, 4, 16, QLatin1Char('0')));
        write(root.filePath(device + QStringLiteral("/idProduct")), QStringLiteral("ea70"));
        write(root.filePath(device + QStringLiteral("/serial")), bridge.serial);
        for (int i = 0; i < bridge.ttys.size(); ++i) {
            const QString &tty = bridge.ttys.at(i);
            const QString interface = device + QLatin1Char('/') + bridge.usb + QStringLiteral(":1.") + QString::number(i);
            root.mkpath(interface + QLatin1Char('/') + tty);
            write(root.filePath(interface + QStringLiteral("/bInterfaceNumber")), QStringLiteral("0%1").arg(i));
            root.mkpath(QStringLiteral("class/tty/") + tty);
            QFile::link(root.filePath(interface + QLatin1Char('/') + tty), root.filePath(QStringLiteral("class/tty/") + tty + QStringLiteral("/device")));
            if (nodes.contains(tty))
                QFile::link(nodes.value(tty), node(tty));
            else
                write(node(tty), QString());
        }
    }
    // "COM5=ttyUSB0": the link COM5 to the device node ttyUSB0 (which need not exist).
    void link(const QString &entry)
    {
        const QStringList parts = entry.split(QLatin1Char('='));
        QFile::link(node(parts.at(1)), QDir(ports.path()).filePath(parts.at(0)));
    }
    // Another device on the machine, no bridge.
    void plainDevice(const QString &tty) { write(node(tty), QString()); }
    QString node(const QString &tty) const { return QDir(dev.path()).filePath(tty); }
    QStringList links() const
    {
        QStringList out;
        for (const QFileInfo &info : QDir(ports.path()).entryInfoList(QDir::System | QDir::AllEntries | QDir::NoDotAndDotDot, QDir::Name))
            out << info.fileName() + QLatin1Char('=') + QFileInfo(info.symLinkTarget()).fileName();
        return out;
    }
    UsbPortEnvironment environment(QStringList *errors = nullptr) const
    {
        UsbPortEnvironment e;
        e.sysfsRoot = sys.path();
        e.devRoot = dev.path();
        e.portsFolder = ports.path();
        if (errors)
            e.log.error = [errors](const QString &t) { *errors << t; };
        return e;
    }

    QTemporaryDir sys, dev, ports;

private:
    static void write(const QString &path, const QString &text)
    {
        QFile f(path);
        if (f.open(QIODevice::WriteOnly))
            f.write(text.toLatin1() + '\n');
    }
};
