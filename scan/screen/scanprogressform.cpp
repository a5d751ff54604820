#include "scanprogressform.h"

#include "scanapplication.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QTimer>
#include <QWindow>

namespace VxScan {

namespace {

qint64 steadyNow()
{
    static QElapsedTimer timer;
    if (!timer.isValid())
        timer.start();
    return timer.elapsed();
}

} // namespace

ProgressForm::ProgressForm(int minimum, int maximum, QWidget *parent)
    : QDialog(parent)
{
    setupUi(this);
    // The form's own connection rejects the dialog; Stop here only reports.
    disconnect(btCancel, &QPushButton::clicked, this, nullptr);
    setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint | Qt::WindowTitleHint);
    setWindowTitle(CApplication::uiText(10));
    btCancel->setText(CApplication::uiText(11));
    setWindowModality(Qt::ApplicationModal);
    progressBar->setRange(minimum, maximum);
    connect(btCancel, &QPushButton::clicked, this, &ProgressForm::btCancelClick);
    m_updateTimer = new QTimer(this);
    connect(m_updateTimer, &QTimer::timeout, this, qOverload<>(&ProgressForm::updateTimeStat));
    m_updateTimer->start(kEstimateIntervalMs);
    setClock(steadyNow);
}

void ProgressForm::setClock(Clock clock)
{
    m_clock = std::move(clock);
    m_startTime = m_clock();
    // The first value reaches the bar at once.
    m_lastBarUpdate = m_startTime - kBarIntervalMs;
}

void ProgressForm::setValue(int value)
{
    const qint64 now = m_clock();
    if (now - m_lastBarUpdate < kBarIntervalMs)
        return;
    progressBar->setValue(value);
    m_lastBarUpdate = now;
}

void ProgressForm::finish()
{
    m_closeAllowed = true;
    close();
}

void ProgressForm::closeEvent(QCloseEvent *event)
{
    if (m_closeAllowed)
        event->accept();
    else
        event->ignore();
}

void ProgressForm::btCancelClick()
{
    emit cancelPressed();
}

QString ProgressForm::remainingText(int maximum, int value, qint64 seconds)
{
    if (value <= 0)
        return QString();
    const qint64 r = std::max<qint64>(0, qint64(double(maximum - value) / value * seconds));
    auto two = [](qint64 n) { return QStringLiteral("%1").arg(n, 2, 10, QLatin1Char('0')); };
    return QStringLiteral("%4 %1:%2:%3").arg(two(r / 3600), two((r % 3600) / 60), two(r % 60), CApplication::uiText(12));
}

void ProgressForm::updateTimeStat()
{
    const qint64 seconds = (m_clock() - m_startTime) / 1000;
    const int v = progressBar->value();
    if (v == m_lastValue)
        return;
    m_lastValue = v;
    const QString text = remainingText(progressBar->maximum(), v, seconds);
    if (!text.isEmpty())
        tlEstimated->setText(text);
}

bool ProgressForm::reownNativeWindow(QWidget *widget, WId owner)
{
    widget->winId();  // the native window must exist before it can be given an owner
    QWindow *handle = widget->windowHandle();
    if (!handle)
        return false;
    QWindow *ownerWindow = nullptr;
    const auto windows = QGuiApplication::allWindows();
    for (QWindow *w : windows)
        if (w->handle() && w->winId() == owner)
            ownerWindow = w;
    if (!ownerWindow) {
        ownerWindow = QWindow::fromWinId(owner);
        if (!ownerWindow)
            return false;
        // The wrapper of a foreign window lives as long as the widget that refers to it.
        static_cast<QObject *>(ownerWindow)->setParent(widget);
    }
    if (auto *app = qobject_cast<CApplication *>(QCoreApplication::instance()))
        app->writeDebugLog(QStringLiteral("Window class '%1' owner=%2")
                               .arg(QLatin1String(widget->metaObject()->className()))
                               .arg(quint64(owner)),
                           0);
    handle->setTransientParent(ownerWindow);
    return true;
}

} // namespace VxScan
