#pragma once

#include "scrolledform.h"

#include "devicetest.h"

class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QScrollArea;
class SettingsDialogHost;

// "Configure additional settings" of the old layout: the odometer unit's cart geometry (status
// ids 4, 5, 10, editable only while the unit was there when the dialog opened), the ODO-1
// wheel of the active profile, the debug log and the coordinate inversions, the antenna network
// set-up and the calibration wizard. Writes only into memory.
class AddSetupForm : public ScrolledForm
{
    Q_OBJECT
public:
    AddSetupForm(SettingsDialogHost &host, CDeviceTest *deviceTest, QWidget *parent = nullptr,
                 Qt::WindowFlags flags = Qt::WindowFlags());
    ~AddSetupForm() override;

    CDeviceTest *deviceTest = nullptr;
    bool odometerUnitPresent = false;

    QScrollArea *scrollArea = nullptr;
    QGroupBox *groupBox = nullptr;
    QGroupBox *groupBox_2 = nullptr;
    QGroupBox *groupBox_3 = nullptr;
    QLineEdit *leD = nullptr;
    QLineEdit *leBase = nullptr;
    QLineEdit *leAntOfs = nullptr;
    QLineEdit *leLastCalibration = nullptr;
    QLineEdit *leODO1_D = nullptr;
    QLineEdit *leODO1_N = nullptr;
    QCheckBox *ckDebugLog = nullptr;
    QCheckBox *ckInvertX = nullptr;
    QCheckBox *ckInvertY = nullptr;
    QPushButton *btSetIPAddress = nullptr;
    QPushButton *btCalibration = nullptr;
    QPushButton *btOk = nullptr;
    QPushButton *btCancel = nullptr;

public slots:
    void fieldsChanged(const QString &);
    void slotAccepted();
    void setIPAddressSlot();
    void calibrationSlot();
    void setBTPCommandSlot(CDeviceTest::eBTPCommand command);

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    void buildForm();
    void loadFields();
    void loadGeometry();

    SettingsDialogHost &m_host;
    QList<QLabel *> m_geometryLabels;
};
