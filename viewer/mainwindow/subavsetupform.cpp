/*
 * Edits the window size and accuracy settings of a dialog, with the window given either as a
 * number of traces or as a percentage of the trace count. A change in one window field rewrites
 * the other, and the busy flag stops that rewrite from converting back. Every change ends in
 * checkFilelds, which colours the fields and enables OK, and slotAccepted stores the values.
 */
#include "subavsetupform.h"

#include "application.h"
#include "settingsfile.h"

#include <QIntValidator>

const char *const SubAvSetupForm::validStyle =
    "QLineEdit {font-size: 8pt; color:black; background-color:white; border-width: 1px; border-style: solid; "
    "border-color: black}QLineEdit:focus {background-color:rgba(0, 255, 0, 25%)}";
// There is no focus rule here, so a wrong field stays yellow while it is being edited.
const char *const SubAvSetupForm::invalidStyle =
    "QLineEdit {font-size: 8pt; color:black; background-color:yellow; border-width: 1px; border-style: solid; "
    "border-color: black}";

SubAvSetupForm::SubAvSetupForm(int traceCount, QWidget *parent, Qt::WindowFlags flags)
    : QDialog(parent, flags)
    , traceCount(traceCount)
{
    setupUi(this);
    leWinSize->setValidator(new QIntValidator(3, traceCount, leWinSize));
    leWinSizePers->setValidator(new QIntValidator(1, 100, leWinSizePers));
    leSubAcc->setValidator(new QIntValidator(1, 100, leSubAcc));
    for (QLineEdit *edit : {leWinSize, leWinSizePers, leSubAcc})
        edit->setStyleSheet(QLatin1String(validStyle));

    SettingsFile *settings = vxApp()->settings();
    const int window = settings->subAvWinSize();
    // The fill must not convert: both fields get their own value.
    busy = true;
    leWinSize->setText(QString::number(window));
    leWinSizePers->setText(QString::number(traceCount > 0 ? window * 100 / traceCount : 0));
    leSubAcc->setText(QString::number(settings->subAvAccuracy()));
    busy = false;

    connect(this, &QDialog::accepted, this, &SubAvSetupForm::slotAccepted);
    connect(leWinSize, &QLineEdit::textChanged, this, &SubAvSetupForm::winSizeChanged);
    connect(leWinSizePers, &QLineEdit::textChanged, this, &SubAvSetupForm::winSizePersChanged);
    connect(leSubAcc, &QLineEdit::textChanged, this, &SubAvSetupForm::subAccChanged);
    // Checks the stored values as well, so one that does not fit this trace count is marked at
    // once.
    checkFilelds();
}

bool SubAvSetupForm::acceptable(QLineEdit *edit) const
{
    QString text = edit->text();
    int pos = 0;
    // Intermediate input, such as an empty field, counts as not acceptable.
    return edit->validator()->validate(text, pos) == QValidator::Acceptable;
}

void SubAvSetupForm::winSizeChanged(const QString &text)
{
    if (busy)
        return;
    busy = true;
    if (acceptable(leWinSize)) {
        const int p = traceCount > 0 ? text.toInt() * 100 / traceCount : 0;
        // Integer division gives 0 for small windows, such as 5 of 1000 traces, so the result is
        // held at 1 or more to keep the percentage field acceptable.
        leWinSizePers->setText(QString::number(qBound(1, p, 100)));
    } else {
        leWinSize->setStyleSheet(QLatin1String(invalidStyle));
    }
    checkFilelds();
    busy = false;
}

void SubAvSetupForm::winSizePersChanged(const QString &text)
{
    if (busy)
        return;
    busy = true;
    if (acceptable(leWinSizePers))
        leWinSize->setText(QString::number(text.toInt() * traceCount / 100));
    // The converted window is checked too: 1 percent of 100 traces gives 1, below the minimum of
    // 3, and disables OK.
    checkFilelds();
    busy = false;
}

void SubAvSetupForm::subAccChanged(const QString &)
{
    checkFilelds();
}

void SubAvSetupForm::checkFilelds()
{
    bool all = true;
    for (QLineEdit *edit : {leWinSize, leWinSizePers, leSubAcc}) {
        const bool ok = acceptable(edit);
        edit->setStyleSheet(QLatin1String(ok ? validStyle : invalidStyle));
        all = all && ok;
    }
    btOk->setEnabled(all);
}

void SubAvSetupForm::slotAccepted()
{
    // The dialog can also be accepted from code, without the button, so invalid values are held
    // back here.
    if (!btOk->isEnabled())
        return;
    SettingsFile *settings = vxApp()->settings();
    // The percentage is not stored, because the constructor derives it from the window size and
    // the trace count.
    settings->setValue(QStringLiteral("SubAvWinSize"), leWinSize->text());
    settings->setValue(QStringLiteral("SubAvAccuracy"), leSubAcc->text());
}
