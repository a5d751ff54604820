#pragma once

#include "devicetest.h"
#include "scrolledform.h"

#include <QList>

#include <memory>

class DeviceTestHost;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QScrollArea;

// "The choice of odometer type": which displacement sensor the acquisition program uses in the
// active scan profile, the wheel diameter and pulses per wheel turn, and for the sensors of the
// ZUR-3 units which of them. Writes its settings only when accepted, then saves the settings
// file. Besides mouse and keyboard it has a selection cursor for the wheel and the arrow keys:
// the enabled sensor buttons, the two wheel fields (while they are enabled), Ok and Cancel.
class EncoderForm : public ScrolledForm
{
    Q_OBJECT
public:
    EncoderForm(DeviceTestHost &host, CDeviceTest *deviceTest, QWidget *parent = nullptr,
                Qt::WindowFlags flags = Qt::WindowFlags());

    // The sensor buttons in the order of the cursor.
    const QList<QRadioButton *> &sensorButtons() const { return m_sensors; }

    CDeviceTest *deviceTest = nullptr;
    QList<int> sensorMasks;
    bool odometerUnitPresent = false;
    // The cursor's stops: the sensors, the diameter (field 0) and the pulses (field 1), Ok, Cancel.
    std::unique_ptr<paramdialog::ChoiceCursor> cursor;
    // The field the wheel and the arrow keys change, or -1.
    int editedField = -1;

    QScrollArea *scrollArea = nullptr;
    QGroupBox *groupBox = nullptr;
    QGroupBox *groupBox_3 = nullptr;
    QComboBox *cbDispSensName = nullptr;
    QLineEdit *leODO1_D = nullptr;
    QLineEdit *leODO1_N = nullptr;
    QPushButton *btUpD = nullptr;
    QPushButton *btDownD = nullptr;
    QPushButton *btUpN = nullptr;
    QPushButton *btDownN = nullptr;
    QPushButton *btCalibration = nullptr;
    QPushButton *btOK = nullptr;
    QPushButton *btCancel = nullptr;

public slots:
    // The wheel fields must hold whole numbers from 10 to 1000000 while they are enabled: the
    // acquisition program divides by them. Otherwise the field is marked and the dialog stays.
    void accept() override;

protected slots:
    void slotAccepted();
    void rbUseAntSensorClicked(bool checked);
    void calibrationSlot();
    void btUpDClicked(bool);
    void btDownDClicked(bool);
    void btUpNClicked(bool);
    void btDownNClicked(bool);
    void sensToggled(bool);
    void setDefVals(bool);
    void setBTPCommandSlot(CDeviceTest::eBTPCommand command);
    void processWheelEvent(QWheelEvent *event);
    void processKeyPress(QKeyEvent *event);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void buildForm();
    void fillSensorCombo(const QStringList &names);
    void fitToScreen();
    void setWheelFieldsEnabled(bool enabled);
    void activateSelection(bool press);
    void stepField(int field, bool up);

    DeviceTestHost &m_host;
    QList<QRadioButton *> m_sensors;
};
