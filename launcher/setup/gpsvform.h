#pragma once

#include "scrolledform.h"

#include <QDialog>
#include <QList>

#include <memory>

class CDeviceTest;
class DeviceTestHost;
class QComboBox;
class QGroupBox;
class QKeyEvent;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QTimer;
class QWheelEvent;

// "The choice of GPS and video parameters": where the acquisition program takes its positions
// from in the active scan profile (the odometer unit, the control unit or an external receiver
// on a COM port with its speed) and whether the camera records photo marks, with their step.
// Writes its settings only when accepted, then saves the settings file. The port names are the
// "COMn" names of the port links, which the acquisition program opens through them. Besides
// mouse and keyboard it has a selection cursor for the wheel and the arrow keys: the enabled
// radio buttons, the photo-mark step, Ok and Cancel.
class GPSVForm : public QDialog
{
    Q_OBJECT
public:
    GPSVForm(DeviceTestHost &host, CDeviceTest *deviceTest, QWidget *parent = nullptr,
             Qt::WindowFlags flags = Qt::WindowFlags());
    ~GPSVForm() override;

    // The radio buttons in the order of the cursor.
    const QList<QRadioButton *> &radioButtons() const { return m_radios; }

    // The cursor's stops: the radio buttons, the photo-mark step (field 0), Ok, Cancel.
    std::unique_ptr<paramdialog::ChoiceCursor> cursor;
    // The wheel and the arrow keys change the photo-mark step.
    bool editing = false;
    QTimer *stateCheckTimer = nullptr;

    QGroupBox *groupBox_1 = nullptr;
    QGroupBox *groupBox_2 = nullptr;
    QRadioButton *rbGPSBTP = nullptr;
    QRadioButton *rbGPSAntenna = nullptr;
    QRadioButton *rbGPSExternal = nullptr;
    QComboBox *cbExtGPSComPort = nullptr;
    QComboBox *cbExtGPSSpeed = nullptr;
    QRadioButton *rbVideoOff = nullptr;
    QRadioButton *rbPhoto = nullptr;
    QLineEdit *leFMSaveStep = nullptr;
    QPushButton *btUp = nullptr;
    QPushButton *btDown = nullptr;
    QPushButton *btOK = nullptr;
    QPushButton *btCancel = nullptr;

public slots:
    // The photo-mark step must be a whole number of at least 1: the acquisition program divides
    // the distance by it. Otherwise the field is marked and the dialog stays.
    void accept() override;

protected slots:
    void slotAccepted();
    void stateCheckTimerSlot();
    void rbPhotoToggled(bool on);
    void btUpClicked(bool);
    void btDownClicked(bool);
    void processWheelEvent(QWheelEvent *event);
    void processKeyPress(QKeyEvent *event);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void buildForm();
    void fitToScreen();
    void setStepEnabled(bool enabled);

    DeviceTestHost &m_host;
    QList<QRadioButton *> m_radios;
};
