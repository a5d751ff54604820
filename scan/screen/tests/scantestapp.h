#pragma once

// The acquisition program's application object for the scan window's tests, built in a
// temporary copy of the suite tree: VX_Scan.rcc beside it, a fake board library, a silent
// radar unit on the loopback, a fake "ip" first on PATH and a working folder of its own. The
// channel count comes from VX_TEST_CHANNELS (default 2).

#include "cp1251.h"
#include "fakesusicontrol.h"
#include "scanapplication.h"
#include "testhelpers.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <memory>

struct ScanTestTree
{
    QTemporaryDir root;
    int radarSocket = -1;
    quint16 radarPort = 0;
    std::unique_ptr<FakeSusiControl> fake;

    QString path(const QString &name) const { return root.filePath(name); }
    QString logText() const { return Cp1251::decode(readTestFile(path(QStringLiteral("Modules/VX_Scan.log")))); }

    // `settings` are extra lines of VX.cfg.
    bool prepare(const QByteArray &settings)
    {
        if (!root.isValid())
            return false;
        QDir().mkpath(path(QStringLiteral("Modules/DataStorage")));
        QDir().mkpath(path(QStringLiteral("work/Palettes")));
        QFile::copy(QStringLiteral(VX_MODULES_DIR "/VX_Scan.rcc"), path(QStringLiteral("Modules/VX_Scan.rcc")));
        writeTestFile(path(QStringLiteral("VX.cfg")), "DebugLog=Yes\r\nDebugModulesMask=65535\r\n" + settings);
        writeTestFile(path(QStringLiteral("Ports.txt")), "ports;RS232;b;9;RS485;b;8");
        writeTestFile(path(QStringLiteral("power/AC/type")), "Mains\n");
        writeTestFile(path(QStringLiteral("power/AC/online")), "1\n");
        const QString ip = path(QStringLiteral("bin/ip"));
        writeTestFile(ip, "#!/bin/sh\nexit 0\n");
        QFile::setPermissions(ip, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        qputenv("PATH", QFile::encodeName(path(QStringLiteral("bin"))) + ':' + qgetenv("PATH"));
        fake = std::make_unique<FakeSusiControl>(QStringLiteral(FAKE_SUSI_LIBRARY));
        if (!fake->load())
            return false;
        fake->configure(0, 100, 0);

        radarSocket = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_in radar {};
        radar.sin_family = AF_INET;
        radar.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof radar;
        if (radarSocket < 0 || ::bind(radarSocket, reinterpret_cast<sockaddr *>(&radar), sizeof radar) != 0
            || ::getsockname(radarSocket, reinterpret_cast<sockaddr *>(&radar), &length) != 0)
            return false;
        radarPort = ntohs(radar.sin_port);
        QDir::setCurrent(path(QStringLiteral("work")));
        qputenv("QT_QPA_PLATFORM", "offscreen");
        return true;
    }

    CApplication::Environment environment() const
    {
        return CApplication::Environment{path(QStringLiteral("Modules")), QStringLiteral(FAKE_SUSI_LIBRARY),
                                         path(QStringLiteral("power")), radarPort, 0};
    }

    static int channels()
    {
        const int n = qEnvironmentVariableIntValue("VX_TEST_CHANNELS");
        return n == 1 ? 1 : 2;
    }
};

extern ScanTestTree *g_tree;

// The test's main: the tree, the application object with "-s -channels=N", then the tests.
#define VX_SCAN_TEST_MAIN(TestClass, settings)                                                              \
    ScanTestTree *g_tree = nullptr;                                                                         \
    int main(int argc, char **argv)                                                                         \
    {                                                                                                       \
        ScanTestTree tree;                                                                                  \
        if (!tree.prepare(settings))                                                                        \
            return 1;                                                                                       \
        g_tree = &tree;                                                                                     \
        QByteArray program = argv[0], s("-s"), channels = "-channels=" + QByteArray::number(tree.channels()); \
        int appArgc = 3;                                                                                    \
        char *appArgv[] = {program.data(), s.data(), channels.data(), nullptr};                             \
        CApplication app(appArgc, appArgv, tree.environment());                                             \
        TestClass tests;                                                                                    \
        return QTest::qExec(&tests, argc, argv);                                                            \
    }
