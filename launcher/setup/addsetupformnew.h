#pragma once

#include "navigationcursor.h"
#include "scrolledform.h"

#include "devicetest.h"

#include <memory>

class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QScrollArea;
class SettingsDialogHost;

// "Configure additional settings" of the new layout, opened from the basic settings: the cart
// geometry the odometer unit works with (status ids 4, 5, 10, editable only while the unit was
// there when the dialog opened), the debug log and the coordinate inversions, and the
// calibration wizard, the antenna network set-up and About. Driven by the mouse or by the
// wheel and keys through the navigation cursor. Writes only into memory.
class AddSetupFormNew : public ScrolledForm
{
    Q_OBJECT
public:
    AddSetupFormNew(SettingsDialogHost &host, CDeviceTest *deviceTest, QWidget *parent = nullptr,
                    Qt::WindowFlags flags = Qt::WindowFlags());
    ~AddSetupFormNew() override;

    CDeviceTest *deviceTest = nullptr;
    bool odometerUnitPresent = false;
    std::unique_ptr<paramdialog::NavigationCursor> cursor;

    QScrollArea *scrollArea = nullptr;
    QGroupBox *groupBox = nullptr;
    QGroupBox *groupBox_2 = nullptr;
    QLabel *label_6 = nullptr;
    QLabel *label_7 = nullptr;
    QLabel *label_8 = nullptr;
    QLabel *label_11 = nullptr;
    QLineEdit *leD = nullptr;
    QLineEdit *leBase = nullptr;
    QLineEdit *leAntOfs = nullptr;
    QLineEdit *leLastCalibration = nullptr;
    QCheckBox *ckDebugLog = nullptr;
    QCheckBox *ckInvertX = nullptr;
    QCheckBox *ckInvertY = nullptr;
    QPushButton *btSetIPAddress = nullptr;
    QPushButton *btCalibration = nullptr;
    QPushButton *btAbout = nullptr;
    QPushButton *btOk = nullptr;
    QPushButton *btCancel = nullptr;

public slots:
    void fieldsChanged(const QString &);
    void slotAccepted();
    void setIPAddressSlot();
    void calibrationSlot();
    void aboutSlot();
    void setBTPCommandSlot(CDeviceTest::eBTPCommand command);
    void processWheelEvent(QWheelEvent *event);

protected:
    void wheelEvent(QWheelEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void buildForm();
    void loadGeometry();

    SettingsDialogHost &m_host;
};
