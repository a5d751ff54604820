#pragma once

#include "ui_layerssetupformbase.h"

#include <QDialog>

class QLineEdit;
class QTimer;
class SettingsFile;

// The set-up of real-time road-layer tracking: road section and report start, the time zones
// in which the upper and lower layer are searched on each channel, the tracking mode, the
// acceptable thickness, the wave velocity and the layer report. It reads and writes the road
// survey settings ("../VX_LD.cfg") and the permittivity of the suite settings.
class LayersSetupForm : public QDialog, public Ui::LayersSetupFormBase
{
    Q_OBJECT

public:
    static constexpr int kCheckMs = 500;

    // What the dialog works on; by default the acquisition program's own.
    struct Sources
    {
        int channels = 1;
        int timeRange[2] = {0, 0};   // per channel, ns
        SettingsFile *road = nullptr;   // "../VX_LD.cfg"
        SettingsFile *suite = nullptr;  // "../VX.cfg", with its active profile
    };
    static Sources applicationSources();

    explicit LayersSetupForm(QWidget *parent = nullptr, Qt::WindowFlags flags = {});
    LayersSetupForm(const Sources &sources, QWidget *parent = nullptr, Qt::WindowFlags flags = {});

    static QString validStyle();
    static QString invalidStyle();
    // The dialog's height on a screen of `screenHeight` pixels.
    static int fittedHeight(int dialogHeight, int screenHeight);
    // Whether every field holds a valid value; marks each field by its style.
    bool checkFields();

public slots:
    void slotAccepted();
    void stateCheckTimerSlot();

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    void fill();
    QLineEdit *zoneEdit(int channel, int which) const;

    Sources m_sources;
    QTimer *m_stateTimer = nullptr;
};
