/*
 * Shows how far a computation has come and lets the user cancel it, while the computation itself
 * stays in charge. The caller reports steps through setValue and must let events run, since the
 * timer that refreshes the time labels and the cancel button both depend on that. Cancelling only
 * raises flags and closes the form; the caller has to check its flag and stop. Destroying the form
 * enables the windows it had disabled.
 */
#include "progressform.h"

#include <QApplication>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QSpacerItem>
#include <QTimer>

namespace {
// Pads to two digits but does not cut: 7 gives "07" and 123 stays "123".
QString twoDigits(qint64 v)
{
    return QStringLiteral("%1").arg(v, 2, 10, QLatin1Char('0'));
}
} // namespace

ProgressForm::ProgressForm(int minimum, int maximum, bool *cancelFlag, QWidget *parent)
    : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint | Qt::WindowTitleHint)
    , cancelFlag(cancelFlag)
{
    setObjectName(QStringLiteral("ProgressFormBase"));
    resize(432, 128);
    auto *grid = new QGridLayout(this);
    grid->setObjectName(QStringLiteral("gridLayout"));
    grid->setSpacing(6);
    grid->setContentsMargins(11, 11, 11, 11);

    progressBar = new QProgressBar(this);
    progressBar->setObjectName(QStringLiteral("progressBar"));
    progressBar->setOrientation(Qt::Horizontal);
    progressBar->setValue(0);
    progressBar->setTextVisible(false);
    grid->addWidget(progressBar, 0, 0);

    auto *times = new QHBoxLayout();
    times->setObjectName(QStringLiteral("horizontalLayout"));
    times->setSpacing(6);
    tlElapsed = new QLabel(this);
    tlElapsed->setObjectName(QStringLiteral("tlElapsed"));
    tlElapsed->setScaledContents(true);
    tlEstimated = new QLabel(this);
    tlEstimated->setObjectName(QStringLiteral("tlEstimated"));
    tlEstimated->setScaledContents(true);
    tlEstimated->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    times->addWidget(tlElapsed);
    times->addWidget(tlEstimated);
    grid->addLayout(times, 1, 0);

    auto *buttons = new QHBoxLayout();
    buttons->setObjectName(QStringLiteral("hboxLayout"));
    buttons->setSpacing(6);
    buttons->setContentsMargins(0, 0, 0, 0);
    btCancel = new QPushButton(this);
    btCancel->setObjectName(QStringLiteral("btCancel"));
    btCancel->setText(QCoreApplication::translate("ProgressFormBase", "Отмена", "Solvers list dialog"));
    buttons->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    buttons->addWidget(btCancel);
    buttons->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    grid->addLayout(buttons, 2, 0);

    setWindowTitle(QCoreApplication::translate("ProgressFormBase", "Обработка радарограммы", "Dialog caption"));
    // Slots run in the order of their connects, so a click first hides the dialog through reject
    // and then raises the flags in btCancelClick.
    connect(btCancel, &QPushButton::clicked, this, &QDialog::reject);

    progressBar->setRange(minimum, maximum);
    connect(btCancel, &QPushButton::clicked, this, &ProgressForm::btCancelClick);
    timer = new QTimer(this);
    timer->setInterval(1000);
    connect(timer, &QTimer::timeout, this, qOverload<>(&ProgressForm::updateTimeStat));
    timer->start();
    clock.start();
}

ProgressForm::~ProgressForm()
{
    delete timer;
    // A window destroyed in the meantime has left a null QPointer and is skipped.
    for (const QPointer<QWidget> &w : std::as_const(disabledWindows))
        if (w)
            w->setEnabled(true);
}

void ProgressForm::showOverDisabledWindows()
{
    const QWidgetList windows = QApplication::topLevelWidgets();
    for (QWidget *w : windows) {
        // Windows already disabled are left out of the list, so the destructor does not enable one
        // that someone else had disabled, and a second call adds no duplicates.
        if (w == this || !w->isVisible() || !w->isEnabled())
            continue;
        w->setEnabled(false);
        disabledWindows.append(w);
    }
    show();
}

void ProgressForm::setValue(int value)
{
    progressBar->setValue(value);
}

void ProgressForm::btCancelClick()
{
    // The flag belongs to the caller and must outlive the form.
    if (cancelFlag)
        *cancelFlag = true;
    // Must be set before close(), because closeEvent refuses until then. CApplication::requestEnd
    // calls this slot without a click, and then close() is what takes the form down.
    cancelled = true;
    close();
}

void ProgressForm::updateTimeStat()
{
    updateTimeStat(clock.elapsed());
}

void ProgressForm::updateTimeStat(qint64 e)
{
    // For 3725000 ms: s is 3725, hours 1, minutes 125 / 60 = 2, seconds 3725 - 62 * 60 = 5, shown
    // as 01:02:05.
    const qint64 s = e / 1000;
    const qint64 hours = e / 3600000;
    const qint64 minutes = (s - hours * 3600) / 60;
    const qint64 seconds = s - (e / 60000) * 60;
    tlElapsed->setText(QStringLiteral("Время %1:%2:%3").arg(twoDigits(hours), twoDigits(minutes), twoDigits(seconds)));

    const int v = progressBar->value();
    // With no progress since the last estimate the old text stays; otherwise the remaining time
    // would grow with each tick of a slow step.
    if (v == lastValue)
        return;
    lastValue = v;
    // Keeps the division below away from zero.
    if (v <= 0)
        return;
    // Assumes the steps left take as long on average as those done, counted from 0. At 50 of 200
    // after 30 s: 150 / 50 * 30 = 90 s, shown as 00:01:30.
    const qint64 remaining = qint64(double(progressBar->maximum() - v) / v * double(s));
    if (remaining <= 0)
        return;
    tlEstimated->setText(QStringLiteral("Оставшееся время %1:%2:%3")
                             .arg(twoDigits(remaining / 3600), twoDigits((remaining % 3600) / 60),
                                  twoDigits(remaining % 60)));
}

void ProgressForm::closeEvent(QCloseEvent *event)
{
    // The window system's close request is refused until the form is cancelled.
    if (cancelled)
        event->accept();
    else
        event->ignore();
}

void ProgressForm::keyPressEvent(QKeyEvent *event)
{
    // Escape would hide the form without stopping the computation it stands for.
    if (event->key() == Qt::Key_Escape) {
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}
