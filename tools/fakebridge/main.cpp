#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cstdio>

namespace {

bool writeText(const QString &path, const QByteArray &text)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(text + '\n') == text.size() + 1;
}

} // namespace

// fakebridge: adds one Silicon Labs CP210x bridge with one interface to a folder laid out like
// the root folder (ROOT/sys as sysfs shows the bridge, ROOT/dev/ttyUSBn as its device node, a
// link to DEVICE). The suite's port lookup reads that folder in place of / when the environment
// variable VX_DEVICE_ROOT names it. Prints the tty name it gave the bridge.
int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("A USB serial bridge for the suite's port lookup, its tty a link "
                                                    "to DEVICE, written under ROOT (run the suite with "
                                                    "VX_DEVICE_ROOT=ROOT)."));
    parser.addHelpOption();
    parser.addPositionalArgument(QStringLiteral("root"), QStringLiteral("folder standing for / (made when missing)"));
    parser.addPositionalArgument(QStringLiteral("device"), QStringLiteral("serial device behind the bridge, e.g. one end of a socat pty pair"));
    parser.addOptions({
        {QStringLiteral("serial"),
         QStringLiteral("the bridge's serial number; the lookup takes one holding RS232 for the navigation unit and "
                        "RS485 for the control unit's bus (default VXSIM-RS232)"),
         QStringLiteral("text"), QStringLiteral("VXSIM-RS232")},
    });
    parser.process(app);
    if (parser.positionalArguments().size() != 2) {
        std::fprintf(stderr, "a root folder and a device path expected\n");
        return 2;
    }
    const QDir root(QDir::cleanPath(QDir::current().absoluteFilePath(parser.positionalArguments().at(0))));
    const QString device = QFileInfo(parser.positionalArguments().at(1)).absoluteFilePath();
    const QByteArray serial = parser.value(QStringLiteral("serial")).toLatin1();

    // The first tty name not taken yet: every call adds a bridge.
    int n = 0;
    while (QFileInfo::exists(root.filePath(QStringLiteral("sys/class/tty/ttyUSB%1").arg(n)))
           || QFileInfo(root.filePath(QStringLiteral("dev/ttyUSB%1").arg(n))).isSymLink())
        ++n;
    const QString tty = QStringLiteral("ttyUSB%1").arg(n);
    const QString usb = QStringLiteral("1-%1").arg(n + 1);
    const QString usbDir = root.filePath(QStringLiteral("sys/devices/pci0000:00/usb1/") + usb);
    const QString interfaceDir = usbDir + QLatin1Char('/') + usb + QStringLiteral(":1.0");
    const QString classDir = root.filePath(QStringLiteral("sys/class/tty/") + tty);
    const QString node = root.filePath(QStringLiteral("dev/") + tty);

    const bool ok = root.mkpath(interfaceDir + QLatin1Char('/') + tty) && root.mkpath(classDir)
                    && root.mkpath(QStringLiteral("dev")) && writeText(usbDir + QStringLiteral("/idVendor"), "10c4")
                    && writeText(usbDir + QStringLiteral("/idProduct"), "ea60")
                    && writeText(usbDir + QStringLiteral("/serial"), serial)
                    && writeText(interfaceDir + QStringLiteral("/bInterfaceNumber"), "00")
                    && QFile::link(interfaceDir + QLatin1Char('/') + tty, classDir + QStringLiteral("/device"))
                    && QFile::link(device, node);
    if (!ok) {
        std::fprintf(stderr, "cannot write the bridge %s under %s\n", qPrintable(tty), qPrintable(root.path()));
        return 1;
    }
    std::printf("%s\n", qPrintable(tty));
    return 0;
}
