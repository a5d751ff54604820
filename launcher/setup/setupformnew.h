#pragma once

#include "navigationcursor.h"
#include "scrolledform.h"

#include <QStringList>

#include <memory>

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

// "Basic settings" of the new layout, opened from the profiles menu: the antenna models of
// both channels and the suite-wide keys (map mode, working folder, label mode and voice-memo
// length, accumulation, trajectory source, clearing on backward movement, Baidu maps, GPRX
// writing, file name prefix, language), the additional settings and the factory reset. Driven
// by the mouse or by the wheel and keys through the navigation cursor; the wheel goes on to the
// additional settings while they are open. Writes only into memory; its opener saves.
class SetupFormNew : public ScrolledForm
{
    Q_OBJECT
public:
    SetupFormNew(SettingsDialogHost &host, CDeviceTest *deviceTest, QWidget *parent = nullptr,
                 Qt::WindowFlags flags = Qt::WindowFlags());
    ~SetupFormNew() override;

    // Ok with a file name prefix the acquisition program cannot use leaves the dialog open.
    void accept() override;

    CDeviceTest *deviceTest = nullptr;
    QStringList languageCodes;
    bool childDialogOpen = false;
    std::unique_ptr<paramdialog::NavigationCursor> cursor;

    QScrollArea *scrollArea = nullptr;
    QLabel *lbNameChannel1 = nullptr;
    QLabel *lbNameChannel2 = nullptr;
    QComboBox *cbPQAdd = nullptr;
    QLineEdit *leWorkingDir = nullptr;
    QPushButton *btBrowseWorkingDir = nullptr;
    QRadioButton *rbMapAuto = nullptr;
    QRadioButton *rbMapOnline = nullptr;
    QRadioButton *rbMapOffline = nullptr;
    QRadioButton *rbSimpleLabel = nullptr;
    QRadioButton *rbSoundLabel = nullptr;
    QLineEdit *leLabelDur = nullptr;
    QRadioButton *rbMapByGPS = nullptr;
    QRadioButton *rbMapByWheels = nullptr;
    QComboBox *cbLanguage = nullptr;
    QCheckBox *ckReverse = nullptr;
    QCheckBox *ckUseBaidu = nullptr;
    QCheckBox *ckWriteGPRX = nullptr;
    QCheckBox *ckUseFilePrefix = nullptr;
    QLineEdit *leFileNamePrefix = nullptr;
    QPushButton *btAddition = nullptr;
    QPushButton *btDefaults = nullptr;
    QPushButton *btOk = nullptr;
    QPushButton *btCancel = nullptr;

signals:
    void sendWheelEvent(QWheelEvent *event);

public slots:
    void fieldsChanged(const QString &);
    void slotAccepted();
    void setDefaults();
    void setAdditionParams();
    void browseWorkingDir();
    void stateCheckTimerSlot();
    void useFilePrefixChanged(int state);
    void processWheelEvent(QWheelEvent *event);

protected:
    void wheelEvent(QWheelEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void buildForm();
    void loadFields();

    SettingsDialogHost &m_host;
    QTimer *m_stateCheckTimer = nullptr;
    QList<QGroupBox *> m_groups;
};
