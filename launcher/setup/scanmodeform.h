#pragma once

#include "scrolledform.h"

#include <QDialog>
#include <QList>

#include <memory>

class DeviceTestHost;
class QGroupBox;
class QKeyEvent;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QWheelEvent;

// "The choice of recording mode": continuously, by manual steps, or by movement with a step in
// millimetres, for the active scan profile. Stores "WriteMode" and "SaveStep" only when
// accepted, then saves the settings file. The wheel and the arrow keys walk the choices, the
// step (while "By move" is checked), Ok and Cancel; Return on the step lets the wheel change it
// by 10.
class ScanModeForm : public QDialog
{
    Q_OBJECT
public:
    static constexpr int kMinStep = 10;
    static constexpr int kMaxStep = 1000000;

    explicit ScanModeForm(DeviceTestHost &host, QWidget *parent = nullptr, Qt::WindowFlags flags = Qt::WindowFlags());
    ~ScanModeForm() override;

    std::unique_ptr<paramdialog::ChoiceCursor> cursor;
    bool stepEditing = false;

    QGroupBox *groupBox = nullptr;
    QRadioButton *rbWriteByTime = nullptr;
    QRadioButton *rbWriteBySteps = nullptr;
    QRadioButton *rbWriteByDistance = nullptr;
    QLabel *label = nullptr;
    QLineEdit *leSaveStep = nullptr;
    QPushButton *btUp = nullptr;
    QPushButton *btDown = nullptr;
    QPushButton *btOK = nullptr;
    QPushButton *btCancel = nullptr;

public slots:
    // The acquisition program records one trace per step: a step that is no whole number from
    // 10 to 1000000 is refused while "By move" is chosen (the field is marked, the dialog stays);
    // in the other modes such a text is left out of the stored values.
    void accept() override;

protected slots:
    void slotAccepted();
    void btUpClicked(bool);
    void btDownClicked(bool);
    void rbWriteByDistanceToggled(bool on);
    void processWheelEvent(QWheelEvent *event);
    void processKeyPress(QKeyEvent *event);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;

private:
    void setStepEnabled(bool on);

    DeviceTestHost &m_host;
};
