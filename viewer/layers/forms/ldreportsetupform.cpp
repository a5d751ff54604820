/*
 * Fills the step dialog from the suite settings, judges the step field each time its text changes
 * and, on Ok, writes both choices back through the same settings pointer. The widgets are filled
 * before the signals are connected, so filling them runs none of the slots.
 */
#include "ldreportsetupform.h"

#include "settingsfile.h"
#include "settingskeys.h"

const char *const LDReportSetupForm::kValidStyle =
    "QLineEdit {font-size: 8pt; color:black; background-color:white; border-width: 1px; border-style: solid; "
    "border-color: black}QLineEdit:focus {background-color:rgba(0, 255, 0, 25%)}";
const char *const LDReportSetupForm::kInvalidStyle =
    "QLineEdit {font-size: 8pt; color:black; background-color:yellow; border-width: 1px; border-style: solid; "
    "border-color: black}";

LDReportSetupForm::LDReportSetupForm(SettingsFile *settings, QWidget *parent, Qt::WindowFlags)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint)
    , m_settings(settings)
    , m_validator(0, 100000, 3)
{
    setupUi(this);
    // Steps are stored as C-locale decimals whatever the user's language.
    m_validator.setLocale(QLocale::c());
    m_validator.setNotation(QDoubleValidator::StandardNotation);
    leStep->setStyleSheet(QLatin1String(kValidStyle));
    // Six significant digits: a stored 1234.5678 shows as 1234.57, and Ok then stores the shorter
    // text.
    leStep->setText(QString::number(m_settings->ldReportStep(), 'g', 6));
    if (m_settings->ldReportUseStep())
        rbUseStep->setChecked(true);
    else
        rbAllTraces->setChecked(true);
    // Set by hand because the toggled signal is not connected yet.
    leStep->setEnabled(rbUseStep->isChecked());
    connect(leStep, &QLineEdit::textChanged, this, &LDReportSetupForm::stepChanged);
    connect(rbUseStep, &QRadioButton::toggled, this, &LDReportSetupForm::rbUseStepChanged);
    connect(this, &QDialog::accepted, this, &LDReportSetupForm::slotAccepted);
}

void LDReportSetupForm::stepChanged(const QString &text)
{
    QString copy = text;
    int pos = 0;
    // Intermediate counts as invalid too, so an emptied field disables Ok.
    const bool valid = m_validator.validate(copy, pos) == QValidator::Acceptable;
    btOk->setEnabled(valid);
    leStep->setStyleSheet(QLatin1String(valid ? kValidStyle : kInvalidStyle));
}

void LDReportSetupForm::rbUseStepChanged(bool)
{
    leStep->setEnabled(rbUseStep->isChecked());
    if (rbUseStep->isChecked())
        leStep->setFocus();
}

void LDReportSetupForm::slotAccepted()
{
    namespace K = SettingsKeys;
    // The step is stored even when all traces are chosen, so it is there when the dialog next
    // opens.
    m_settings->setValue(QLatin1String(K::LDReportStep), leStep->text());
    m_settings->setValue(QLatin1String(K::LDReportUseStep), rbUseStep->isChecked() ? QStringLiteral("Yes") : QStringLiteral("No"));
}
