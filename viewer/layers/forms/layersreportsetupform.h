#pragma once

#include "ui_layersreportsetupformbase.h"

#include <QDialog>
#include <QTimer>

class SettingsFile;

// Set-up of the road layer-thickness report: the report settings of "VX_LDV.cfg" and the wave
// velocity, kept as the permittivity of the active scan profile in the suite settings. The fields
// are checked twice a second; Ok is enabled only while all of them are valid. Ok writes
// "VX_LDV.cfg"; the suite settings change in memory only.
//
// The velocity shown here is 30 / sqrt(permittivity) cm/ns, the figure road surveyors quote; the
// depth conversions of the reports use the two-way 15 / sqrt(permittivity). Both are kept.
class LayersReportSetupForm : public QDialog, public Ui::LayersReportSetupFormBase
{
    Q_OBJECT

public:
    LayersReportSetupForm(SettingsFile *ldvSettings, SettingsFile *suiteSettings, QWidget *parent = nullptr);
    ~LayersReportSetupForm() override;

    static const char *const kValidStyle;
    static const char *const kInvalidStyle;
    static const char *const kGroupStyle;

    // False when the last Ok could not write "VX_LDV.cfg" (the values stay in memory).
    bool saved() const { return m_saved; }

public slots:
    void slotAccepted();
    void stateCheckTimerSlot();

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    SettingsFile *m_ldv;
    SettingsFile *m_suite;
    QTimer m_checkTimer;
    bool m_saved = true;
};
