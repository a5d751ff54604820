#pragma once

#include "ui_progressformbase.h"

#include <QDialog>

#include <functional>

class QTimer;

// The acquisition program's progress dialog (the viewer has its own, of the same form): a bar,
// the estimated remaining time and a Stop button that only reports cancellation. Nothing but
// finish() closes it.
namespace VxScan {

class ProgressForm : public QDialog, public Ui::ProgressFormBase
{
    Q_OBJECT

public:
    static constexpr int kBarIntervalMs = 1000;
    static constexpr int kEstimateIntervalMs = 5000;

    ProgressForm(int minimum, int maximum, QWidget *parent = nullptr);

    // Milliseconds on a monotonic clock; tests drive it with their own. Setting a clock
    // restarts both the elapsed time and the bar's interval from its now.
    using Clock = std::function<qint64()>;
    void setClock(Clock clock);

    void setValue(int value);
    void finish();

    // The remaining-time line for a bar at `value` of `maximum` after `seconds`; empty when
    // no estimate can be made yet.
    static QString remainingText(int maximum, int value, qint64 seconds);

    // Makes the widget's native window belong to the native window `owner`, so that it stays
    // above it.
    static bool reownNativeWindow(QWidget *widget, WId owner);

signals:
    void cancelPressed();

public slots:
    void btCancelClick();
    void updateTimeStat();

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    bool m_closeAllowed = false;
    QTimer *m_updateTimer = nullptr;
    Clock m_clock;
    qint64 m_startTime = 0;
    qint64 m_lastBarUpdate = 0;
    int m_lastValue = 0;
};

} // namespace VxScan
