#pragma once

#include "ui_ldreportsetupformbase.h"

#include <QDialog>
#include <QDoubleValidator>

class SettingsFile;

// Set-up of the layers spreadsheet: a row for every trace, or a row every so many metres. Ok
// stores the choice in the suite settings held in memory; Cancel changes nothing.
class LDReportSetupForm : public QDialog, public Ui::LDReportSetupFormBase
{
    Q_OBJECT

public:
    explicit LDReportSetupForm(SettingsFile *settings, QWidget *parent = nullptr, Qt::WindowFlags flags = {});

    static const char *const kValidStyle;
    static const char *const kInvalidStyle;

public slots:
    void slotAccepted();
    void stepChanged(const QString &text);
    void rbUseStepChanged(bool checked);

private:
    SettingsFile *m_settings;
    // Judges the step field without being attached to it, so that whatever is typed stays
    // visible and marks the field, also while the step is not in use.
    QDoubleValidator m_validator;
};
