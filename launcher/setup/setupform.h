#pragma once

#include "scrolledform.h"

#include <QList>
#include <QStringList>

class CDeviceTest;
class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QScrollArea;
class QTimer;
class SettingsDialogHost;

// "Basic settings" of the old layout, one scrolling page opened by the main window's Options:
// recording, video, map and label modes, the working folder, the language, the antenna
// parameters (stacking, samples, the time range of each channel, permittivity), the odometer
// type, the GPS source and the map trajectory. The lists follow the radar units live through
// the device test. Per-profile keys are written under the active profile's prefix, as they are
// read. Writes only into memory, except the factory reset and accepted additional settings.
class SetupForm : public ScrolledForm
{
    Q_OBJECT
public:
    SetupForm(SettingsDialogHost &host, CDeviceTest *deviceTest, QWidget *parent = nullptr,
              Qt::WindowFlags flags = Qt::WindowFlags());
    ~SetupForm() override;

    // The largest range step of channel `index` (0 or 1) at `samples` per trace.
    int maxRangeStep(int index, int samples) const;
    const QList<int> &rangeSteps(int index) const { return m_rangeSteps[index]; }

    CDeviceTest *deviceTest = nullptr;
    QStringList languageCodes;
    QList<int> sensorMaskList;

    QScrollArea *scrollArea = nullptr;
    QRadioButton *rbWriteByDistance = nullptr;
    QLineEdit *leSaveStep = nullptr;
    QRadioButton *rbWriteByTime = nullptr;
    QRadioButton *rbWriteBySteps = nullptr;
    QRadioButton *rbPanorama = nullptr;
    QRadioButton *rbPhoto = nullptr;
    QLineEdit *leFMSaveStep = nullptr;
    QRadioButton *rbVideoOff = nullptr;
    QRadioButton *rbMapAuto = nullptr;
    QRadioButton *rbMapOnline = nullptr;
    QRadioButton *rbMapOffline = nullptr;
    QRadioButton *rbSimpleLabel = nullptr;
    QRadioButton *rbSoundLabel = nullptr;
    QLineEdit *leLabelDur = nullptr;
    QLineEdit *leWorkingDir = nullptr;
    QPushButton *btBrowseWorkingDir = nullptr;
    QComboBox *cbLanguage = nullptr;
    QCheckBox *ckReverse = nullptr;
    QCheckBox *ckUseBaidu = nullptr;
    QLabel *lbNameChannel1 = nullptr;
    QLabel *lbNameChannel2 = nullptr;
    QComboBox *cbPQAdd = nullptr;
    QComboBox *cbSamplesNum = nullptr;
    QComboBox *cbTallStep1 = nullptr;
    QComboBox *cbTallStep2 = nullptr;
    QLineEdit *leEpsilon = nullptr;
    QRadioButton *rbNoSensor = nullptr;
    QRadioButton *rbUseBTP = nullptr;
    QRadioButton *rbUseODO1 = nullptr;
    QRadioButton *rbUseODO4 = nullptr;
    QRadioButton *rbUseEncoder = nullptr;
    QRadioButton *rbUseAntDispSensor = nullptr;
    QComboBox *cbDispSensName = nullptr;
    QRadioButton *rbGPSBTP = nullptr;
    QRadioButton *rbGPSAntenna = nullptr;
    QRadioButton *rbGPSExternal = nullptr;
    QComboBox *cbExtGPSComPort = nullptr;
    QComboBox *cbExtGPSSpeed = nullptr;
    QRadioButton *rbMapByGPS = nullptr;
    QRadioButton *rbMapByWheels = nullptr;
    QPushButton *btAddition = nullptr;
    QPushButton *btDefaults = nullptr;
    QPushButton *btOk = nullptr;
    QPushButton *btCancel = nullptr;

public slots:
    void fieldsChanged(const QString &);
    void slotAccepted();
    void setDefaults();
    void setAdditionParams();
    void browseWorkingDir();
    void stateCheckTimerSlot();
    void samplesNumChanged(int);
    void rbNoSensorClicked(bool checked);
    void rbUseBTPClicked(bool checked);
    void rbUseAntSensorClicked(bool checked);
    void antStateChangedSlot();
    void rbGPSExternalClicked(bool checked);

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    void buildForm();
    void setChannelState(int tall1, int tall2, bool doubling1, bool doubling2);
    void fillRangeLists(int step1, int step2);
    void setSensorList(const QStringList &names);
    void loadFields();
    bool allZur3() const;
    int currentStep(int index) const;

    SettingsDialogHost &m_host;
    QTimer *m_stateCheckTimer = nullptr;
    int m_channelTall[2] = {0, 0};
    bool m_rangeDoubling[2] = {false, false};
    int m_samplesLimit = 0;
    QList<int> m_rangeSteps[2];
    QList<QGroupBox *> m_groups;
};
