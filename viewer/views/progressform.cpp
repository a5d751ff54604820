/*
 * Shows a frameless modal progress dialog whose bar and time labels run on separate schedules.
 * setValue moves the bar, limited by the time since its last change, while a one-second timer
 * refreshes the labels; both read the same replaceable clock. Closing is refused until finish() or
 * the Cancel button allows it, and hiding the form reactivates the window remembered when it was
 * shown.
 */
#include "progressform.h"

#include <QApplication>
#include <QCloseEvent>
#include <QTimer>

#include <chrono>

ProgressForm::ProgressForm(int minimum, int maximum, bool cancellable, const QString &title, QWidget *parent)
    : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint | Qt::WindowTitleHint)
{
    setupUi(this);
    setWindowTitle(title);
    setWindowModality(Qt::ApplicationModal);
    progressBar->setRange(minimum, maximum);
    connect(btCancel, &QPushButton::clicked, this, &ProgressForm::btCancelClick);
    if (!cancellable)
        btCancel->hide();

    clockTimer = new QTimer(this);
    clockTimer->setInterval(1000);
    connect(clockTimer, &QTimer::timeout, this, qOverload<>(&ProgressForm::updateTimeStat));
    clockTimer->start();
    setClock([] {
        return qint64(std::chrono::duration_cast<std::chrono::milliseconds>(
                          std::chrono::steady_clock::now().time_since_epoch())
                          .count());
    });
}

void ProgressForm::setClock(Clock c)
{
    clock = std::move(c);
    startedMs = clock();
    lastRepaintMs = startedMs;
}

void ProgressForm::setValue(int value)
{
    // The bar repaints at most every 50 ms, so callers may report every processed trace.
    const qint64 now = clock();
    // A value that comes too early is dropped and not kept for later: after a change at 1000 ms, a
    // call at 1050 is ignored and one at 1051 is shown. The bar therefore need not reach its
    // maximum before finish().
    if (now - lastRepaintMs <= 50)
        return;
    progressBar->setValue(value);
    lastRepaintMs = now;
}

void ProgressForm::finish()
{
    closeAllowed = true;
    close();
}

void ProgressForm::btCancelClick()
{
    // This closes the form but does not stop the operation, which has to read isCancelled() in its
    // own loop.
    cancelled = true;
    closeAllowed = true;
    close();
}

void ProgressForm::closeEvent(QCloseEvent *event)
{
    if (closeAllowed)
        event->accept();
    else
        event->ignore();
}

void ProgressForm::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    if (event->spontaneous())
        return;
    returnTo = QApplication::activeWindow();
    if (!returnTo || returnTo == this)
        returnTo = parentWidget() ? parentWidget()->window() : nullptr;
}

// A window manager gives the keyboard back when a window goes; on an X server without one the
// focus falls to the root window, no window of the program is active any more, and its shortcuts
// and keys go nowhere.
void ProgressForm::hideEvent(QHideEvent *event)
{
    QDialog::hideEvent(event);
    if (event->spontaneous() || !returnTo || !returnTo->isVisible())
        return;
    returnTo->activateWindow();
    returnTo = nullptr;
}

QString ProgressForm::clockText(const char *format, qint64 seconds)
{
    return tr(format)
        .arg(seconds / 3600, 2, 10, QLatin1Char('0'))
        .arg((seconds % 3600) / 60, 2, 10, QLatin1Char('0'))
        .arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

QString ProgressForm::elapsedText(qint64 seconds)
{
    return clockText("Time %1:%2:%3", seconds);
}

QString ProgressForm::remainingText(int maximum, int value, qint64 seconds)
{
    // With maximum 100, value 25 and 10 s elapsed, 75 / 25 * 10 gives 30 s left. The value must
    // not be 0; updateTimeStat calls this for positive values alone.
    const qint64 left = qint64(double(maximum - value) / double(value) * double(seconds));
    return left <= 0 ? QString() : clockText("Time left %1:%2:%3", left);
}

void ProgressForm::updateTimeStat()
{
    updateTimeStat(clock() - startedMs);
}

void ProgressForm::updateTimeStat(qint64 elapsedMs)
{
    const qint64 s = elapsedMs / 1000;
    tlElapsed->setText(elapsedText(s));
    const int v = progressBar->value();
    // The estimate is renewed when the bar has moved. During a stall it keeps its last text, while
    // the elapsed time goes on.
    if (v == lastValue)
        return;
    lastValue = v;
    if (v > 0)
        tlEstimated->setText(remainingText(progressBar->maximum(), v, s));
}
