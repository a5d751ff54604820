// The programs the main menu starts: the acquisition program with the watch on its marker lock,
// and the two map programs, which are told to show themselves when they are connected already.
#include "application.h"
#include "locallinkserver.h"
#include "mainwindow.h"
#include "mapcommands.h"
#include "settingsfile.h"
#include "statusids.h"
#include "singleinstance.h"
#include "statustable.h"

#include <QFileInfo>
#include <QThread>
#include <QTimer>

namespace S = LauncherStatus;

namespace {

constexpr int kMapLinkModule = 32;

} // namespace

QStringList Window::scanArguments()
{
    CApplication *a = app();
    SettingsFile *settings = a->settings();
    QStringList args;
    if (a->simulationMode())
        args << QStringLiteral("-s");
    args << QStringLiteral("-btp");
    if (a->noRs485())
        args << QStringLiteral("-noRS485");
    const int channels = a->commandLineChannels() != 0 ? a->commandLineChannels() : m_deviceTest.channelsCount;
    args << QStringLiteral("-channels=%1").arg(channels);
    if (deviceFlag(S::FlagBusGps, true))
        args << QStringLiteral("-gm");
    const int mapMode = settings->mapMode() != 0 ? settings->mapMode() : a->mapMode();
    args << QStringLiteral("-mapmode=%1").arg(mapMode);
    args << QStringLiteral("-BTPport=%1").arg(a->statusTable()->value(S::BtpPort));
    if (settings->gpsType() == 1 && (m_deviceTest.buDevicesMask & 1))
        args << QStringLiteral("-gpsonbu");
    if (m_deviceTest.isAllZur3()) {
        args << QStringLiteral("-zur3");
        const unsigned mask = settings->activeSensorMask();
        if (mask != 0) {
            const QString hex = QString::number(mask, 16);
            debug(QStringLiteral("ZUR-3 sensor mask: %1").arg(hex));
            args << QStringLiteral("-dp=%1").arg(hex);
        }
    }
    return args;
}

void Window::startScanModule()
{
    // From the program's own folder: a working directory elsewhere must not run whatever
    // "Modules/VX_Scan" it holds.
    const QString path = modulePath(QStringLiteral("VX_Scan"));
    if (!QFileInfo(path).isFile()) {
        error(QStringLiteral("Executable isn't found: %1").arg(path));
        return;
    }
    m_deviceTestRestartTimer->stop();
    m_deviceTest.stopTesting();
    m_scanRunning = true;
    m_scanStartPending = true;
    m_scanStartTime.start();
    m_pressedButton = -1;
    repaint();
    // The ports the device test closed are released before the acquisition program opens them.
    QThread::msleep(kScanStartWaitMs);

    const QStringList args = scanArguments();
    if (startDetached(path, args)) {
        debug(QStringLiteral("Module started: %1 %2").arg(path, args.join(QLatin1Char(' '))));
        return;
    }
    error(QStringLiteral("Cannot run module: %1").arg(path));
    m_scanRunning = false;
    m_scanStartPending = false;
    update();
    // The device test was stopped for the program that never came: it starts again as after a scan.
    afterScan();
}

void Window::testScanEnability()
{
    if (!m_scanRunning)
        return;
    if (SingleInstance::isHeld()) {
        if (m_scanStartPending) {
            debug(QStringLiteral("Scanning module running finished"));
            m_scanStartPending = false;
            update();
        }
    } else if (!m_scanStartPending) {
        debug(QStringLiteral("Scanning module finished"));
        m_scanRunning = false;
        update();
    } else if (m_scanStartTime.elapsed() > kScanStartTimeoutMs) {
        debug(QStringLiteral("Scanning module running timeout expired"));
        m_scanStartPending = false;
        update();
    }
    if (!m_scanRunning)
        afterScan();
}

void Window::afterScan()
{
    // The acquisition program may have saved keys of its own in "VX.cfg"; the launcher's copy,
    // which it writes back later, takes them in now.
    app()->settings()->load();
    m_deviceTestRestartTimer->start(kDeviceTestRestartMs);
    debug(QStringLiteral("Start device testing again"));
    bringToFront();
}

void Window::bringToFront()
{
    if (isMinimized())
        showNormal();
    raise();
    activateWindow();
}

void Window::startMapProgram(LocalLinkServer *link, const QString &program, const QString &startText, const QString &failText,
                             const QString &shownText)
{
    if (link->isConnected()) {
        link->send(MapCommands::restoreWindow());
        debug(shownText, kMapLinkModule);
        return;
    }
    const QString path = modulePath(program);
    QStringList args;
    args << QStringLiteral("mapmode=%1").arg(app()->mapMode());
    args << QStringLiteral("parent=%1").arg(quint64(winId()));
    // Without a server the child gets no port at all rather than one that may be a stranger's.
    if (link->isListening())
        args << QStringLiteral("port=%1").arg(link->port());
    const QString joined = args.join(QLatin1Char(' '));
    debug(startText.arg(path, joined), kMapLinkModule);
    if (!startDetached(path, args))
        error(failText.arg(path, joined));
}

void Window::startMapViewer()
{
    startMapProgram(m_mapLink, QStringLiteral("VX_MapViewer"), QStringLiteral("Start map viewer %1 %2"),
                    QStringLiteral("Cannot start map viewer %1 %2"), QStringLiteral("Map show command has been sent to the map window"));
}

void Window::startTrackEditor()
{
    startMapProgram(m_teLink, QStringLiteral("VX_TrackEditor"), QStringLiteral("Start track editor %1 %2"),
                    QStringLiteral("Cannot start track editor %1 %2"), QStringLiteral("TE show command has been sent to the tarck editor"));
}
