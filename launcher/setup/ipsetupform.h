#pragma once

#include <QDialog>
#include <QStringList>

class DeviceTestHost;
class QComboBox;
class QGroupBox;
class QKeyEvent;
class QLabel;
class QLineEdit;
class QPushButton;

// "Configure antenna's IP address": the computer's IPv4 adapters that are up with their address
// and mask, a proposal for the radar unit's address in the chosen adapter's network (x.y.z.253),
// and the unit's address "RadarIP" itself. Ok stores only an address the unit can take; the
// dialog saves nothing and sends nothing: its openers do.
class IPSetupForm : public QDialog
{
    Q_OBJECT
public:
    explicit IPSetupForm(DeviceTestHost &host, QWidget *parent = nullptr, Qt::WindowFlags flags = Qt::WindowFlags());
    ~IPSetupForm() override;

    // Ok with an address the unit cannot take leaves the dialog open with the field marked.
    void accept() override;

    QStringList adapterAddresses;
    QStringList adapterMasks;

    QGroupBox *groupBox = nullptr;
    QComboBox *cbAdapters = nullptr;
    QLineEdit *leAdapterIP = nullptr;
    QLineEdit *leAdapterMask = nullptr;
    QPushButton *btSetIPAddress = nullptr;
    QLineEdit *leIP = nullptr;
    // Why the typed address was refused, under the field.
    QLabel *lbIPProblem = nullptr;
    QPushButton *btOk = nullptr;
    QPushButton *btCancel = nullptr;

public slots:
    void slotAccepted();
    void setIPAddressSlot();
    void adapterChangedSlot(int index);

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    void buildForm();
    void listAdapters();

    DeviceTestHost &m_host;
};
