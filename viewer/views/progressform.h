#pragma once

#include "ui_progressformbase.h"

#include <QDialog>
#include <QPointer>

#include <functional>

class QTimer;

// The modal progress dialog of long operations that run on the GUI thread. The operation keeps
// running in its own loop: it calls setValue now and then, lets events through, reads
// isCancelled(), and closes the form with finish(). The keyboard goes back to the window that had
// it (or the parent's window) when the form closes.
class ProgressForm : public QDialog, public Ui::ProgressFormBase
{
    Q_OBJECT

public:
    ProgressForm(int minimum, int maximum, bool cancellable, const QString &title, QWidget *parent = nullptr);

    // Milliseconds on a monotonic clock. The form reads the steady clock; tests drive it with
    // their own. Setting a clock restarts the elapsed time and the repaint window from its now.
    using Clock = std::function<qint64()>;
    void setClock(Clock clock);

    void setValue(int value);
    void finish();
    bool isCancelled() const { return cancelled; }

    // The labels' texts for `seconds` of elapsed time and the current bar value (used every second).
    static QString elapsedText(qint64 seconds);
    static QString remainingText(int maximum, int value, qint64 seconds);
    // One tick of the clock with a given elapsed time; the timer passes the real one.
    void updateTimeStat(qint64 elapsedMs);

public slots:
    void btCancelClick();
    void updateTimeStat();

protected:
    void closeEvent(QCloseEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    static QString clockText(const char *format, qint64 seconds);

    bool closeAllowed = false;
    bool cancelled = false;
    QTimer *clockTimer = nullptr;
    Clock clock;
    qint64 startedMs = 0;
    qint64 lastRepaintMs = 0;
    int lastValue = 0;
    QPointer<QWidget> returnTo;
};
