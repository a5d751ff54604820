#include "pollingthread.h"

#include "devpoller.h"
#include "pollerhost.h"

#include <QTimer>

CPollingThread::CPollingThread(const QString &address, quint16 port, const QString &navPortName, PollerHost &host,
                               quint16 localPort)
    : m_address(address), m_port(port), m_navPortName(navPortName), m_host(host), m_localPort(localPort)
{
}

CPollingThread::~CPollingThread()
{
    if (isRunning()) {
        requestStop();
        wait();
    }
    QMutexLocker lock(&m_pollerLock);
    delete m_poller;
    m_poller = nullptr;
}

void CPollingThread::requestStop()
{
    m_stopRequested = true;
    // The poller's loop over a batch of datagrams looks at this before each one, and the event
    // loop ends as soon as the batch in hand is left: a program that fell behind the unit ends
    // at once, not when it has caught up.
    requestInterruption();
    quit();
}

bool CPollingThread::hasPoller()
{
    QMutexLocker lock(&m_pollerLock);
    return m_poller != nullptr;
}

void CPollingThread::resetDistance()
{
    QMutexLocker lock(&m_pollerLock);
    if (m_poller)
        m_poller->resetDistance();
}

void CPollingThread::requestCommand35Resend()
{
    QMutexLocker lock(&m_pollerLock);
    if (m_poller)
        m_poller->requestCommand35Resend();
}

void CPollingThread::flagsTimerTimeout()
{
    if (m_stopRequested)
        quit();
}

void CPollingThread::run()
{
    infoMessage(QStringLiteral("Polling thread started"));
    if (m_host.debugLog())
        debugMessage(QStringLiteral("Polling thread ID: %1 (%2)")
                         .arg(quintptr(QThread::currentThreadId()))
                         .arg(quintptr(thread())),
                     0);

    // The flag timer is made here so that it ticks on this thread whether or not the thread
    // object was moved to itself.
    QTimer flags;
    flags.setInterval(kFlagIntervalMs);
    connect(&flags, &QTimer::timeout, this, &CPollingThread::flagsTimerTimeout, Qt::DirectConnection);
    flags.start();

    auto *poller = new CDevPoller(m_address, m_port, m_navPortName, m_host, m_localPort);
    const auto direct = Qt::DirectConnection;
    connect(poller, &CDevPoller::setErrorLogMessage, this, &CPollingThread::errorMessage, direct);
    connect(poller, &CDevPoller::setDebugLogMessage, this, &CPollingThread::debugMessage, direct);
    connect(poller, &CDevPoller::setInfoLogMessage, this, &CPollingThread::infoMessage, direct);
    connect(poller, &CDevPoller::newDistanceVal, this, &CPollingThread::newDistanceValSlot, direct);
    connect(poller, &CDevPoller::showErrorMessage, this, &CPollingThread::showErrorMessageSlot, direct);
    connect(poller, &CDevPoller::newUdpData, this, &CPollingThread::newUdpDataSlot, direct);
    connect(poller, &CDevPoller::newTIData, this, &CPollingThread::newTIDataSlot, direct);
    connect(poller, &CDevPoller::setNewMapPoint, this, &CPollingThread::setNewMapPointSlot, direct);
    connect(poller, &CDevPoller::setNewPlanPoint, this, &CPollingThread::setNewPlanPointSlot, direct);
    {
        QMutexLocker lock(&m_pollerLock);
        m_poller = poller;
    }
    emit pollerCreated(poller);

    // A stop asked before the loop runs ends it at the first tick.
    exec();

    infoMessage(QStringLiteral("Polling thread finished"));
    {
        QMutexLocker lock(&m_pollerLock);
        m_poller = nullptr;
    }
    delete poller;
    emit pollerDestroyed();
}

void CPollingThread::errorMessage(const QString &text)
{
    emit setErrorLogMessage(text);
}

void CPollingThread::debugMessage(const QString &text, int module)
{
    emit setDebugLogMessage(text, module);
}

void CPollingThread::infoMessage(const QString &text)
{
    emit setInfoLogMessage(text);
}

void CPollingThread::newDistanceValSlot(int value)
{
    emit newDistanceVal(value);
}

void CPollingThread::showErrorMessageSlot(const QString &text)
{
    emit showErrorMessage(text);
}

void CPollingThread::newUdpDataSlot(const QByteArray &trace, int channel)
{
    emit newUdpData(trace, channel);
}

void CPollingThread::newTIDataSlot(const QByteArray &data, int channel)
{
    emit newTIData(data, channel);
}

void CPollingThread::setNewMapPointSlot(double x, double y)
{
    emit setNewMapPoint(x, y);
}

void CPollingThread::setNewPlanPointSlot(double x, double y)
{
    emit setNewPlanPoint(x, y);
}
