#pragma once

// A suite tree of its own for VX_Scan run as a program: the program and its resources in
// Modules/, a working folder, a private runtime folder, the ports list, and an `ip` on the PATH
// that changes nothing on the machine.
#include "testhelpers.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

class VxScanTree
{
public:
    explicit VxScanTree(const QTemporaryDir &root)
        : m_root(root.path()), m_modules(root.filePath(QStringLiteral("Modules"))),
          m_work(root.filePath(QStringLiteral("work"))), m_runtime(root.filePath(QStringLiteral("run")))
    {
    }

    // Lays the tree out with `settings` as VX.cfg; false when the program cannot be copied in.
    bool make(const QByteArray &settings) const
    {
        QDir().mkpath(m_modules);
        QDir().mkpath(m_work);
        QDir().mkpath(m_runtime);
        QFile::setPermissions(m_runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        if (!QFile::copy(QStringLiteral(VX_SCAN_PROGRAM), m_modules + QStringLiteral("/VX_Scan"))
            || !QFile::copy(QStringLiteral(VX_MODULES_DIR "/VX_Scan.rcc"), m_modules + QStringLiteral("/VX_Scan.rcc")))
            return false;
        const QString ip = m_root + QStringLiteral("/bin/ip");
        return writeTestFile(m_root + QStringLiteral("/VX.cfg"), settings)
            && writeTestFile(m_root + QStringLiteral("/Ports.txt"), "ports;RS232;b;9;RS485;b;8")
            && writeTestFile(ip, "#!/bin/sh\nexit 0\n")
            && QFile::setPermissions(ip, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }

    // The test's environment for the program: the X server the test runs under, the runtime
    // folder, the stand-in `ip` first on the PATH, and no hardware-library override.
    QProcessEnvironment environment() const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        env.remove(QStringLiteral("VX_SUSI_LIBRARY"));
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_runtime);
        env.insert(QStringLiteral("PATH"), m_root + QStringLiteral("/bin:") + env.value(QStringLiteral("PATH")));
        return env;
    }

    // The simulated unit streaming two channels on its fixed port on the loopback ("-s"): the test
    // runs in a network namespace of its own, or CTest keeps such tests apart.
    static bool startUnit(QProcess &sim)
    {
        sim.start(QStringLiteral(VX_RADARSIM), {QStringLiteral("--port"), QStringLiteral("28698"), QStringLiteral("--channels"),
                                                QStringLiteral("2"), QStringLiteral("--streaming"), QStringLiteral("--rate"),
                                                QStringLiteral("200"), QStringLiteral("--quiet")});
        return sim.waitForStarted(5000);
    }
    // The program on that unit's two channels, in the tree's working folder.
    bool startScan(QProcess &scan) const
    {
        scan.setProcessEnvironment(environment());
        scan.setWorkingDirectory(m_work);
        scan.start(program(), {QStringLiteral("-s"), QStringLiteral("-channels=2"), QStringLiteral("-zur3")});
        return scan.waitForStarted(10000);
    }

    QString program() const { return m_modules + QStringLiteral("/VX_Scan"); }
    QString modules() const { return m_modules; }
    QString work() const { return m_work; }

private:
    QString m_root;
    QString m_modules;
    QString m_work;
    QString m_runtime;
};
