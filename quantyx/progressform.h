#pragma once

#include <QDialog>
#include <QElapsedTimer>
#include <QList>
#include <QPointer>

class QLabel;
class QProgressBar;
class QPushButton;
class QTimer;

// The progress dialog of a long computation that runs on the GUI thread and lets events run
// between its steps: bar, elapsed and remaining time, and "Отмена", which raises the caller's
// cancel flag. It closes only through that button; the caller destroys it when done.
//
// It is not modal: a modal window makes Qt drop the window system's close request for every
// other window, so a user who closes the main window during a computation would be ignored.
// The other windows are disabled instead while it is up (a disabled window still takes that
// request), so that nothing else starts while the computation lets events run.
class ProgressForm : public QDialog
{
    Q_OBJECT
public:
    // `cancelFlag` (may be null) is set when the user cancels.
    ProgressForm(int minimum, int maximum, bool *cancelFlag, QWidget *parent = nullptr);
    ~ProgressForm() override;

    // Shows the form and disables the program's other visible windows until it goes.
    void showOverDisabledWindows();

    void setValue(int value);
    bool isCancelled() const { return cancelled; }

    // The time labels as they stand `elapsedMs` after the form was built.
    void updateTimeStat(qint64 elapsedMs);

    QProgressBar *progressBar = nullptr;
    QLabel *tlElapsed = nullptr;
    QLabel *tlEstimated = nullptr;
    QPushButton *btCancel = nullptr;

public slots:
    void btCancelClick();
    void updateTimeStat();

protected:
    void closeEvent(QCloseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    QTimer *timer = nullptr;
    QElapsedTimer clock;
    int lastValue = 0;
    bool cancelled = false;
    bool *cancelFlag = nullptr;
    QList<QPointer<QWidget>> disabledWindows;
};
