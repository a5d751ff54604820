#pragma once

#include "scrolledform.h"

#include <QList>

#include <memory>

class CDeviceTest;
class DeviceTestHost;
class QGroupBox;
class QKeyEvent;
class QPushButton;
class QRadioButton;
class QScrollArea;
class QVBoxLayout;
class QWheelEvent;

// "The choice of range": for each radar channel the time range of a trace as a whole multiple
// (the step) of the antenna's base range. Stores "TallStep1" and "TallStep2" only when accepted,
// then saves the settings file. The wheel and the arrow keys walk the choices of both channels,
// Ok and Cancel.
class RangeForm : public ScrolledForm
{
    Q_OBJECT
public:
    RangeForm(DeviceTestHost &host, int tall1, int tall2, bool doubling1, bool doubling2, CDeviceTest *deviceTest,
              QWidget *parent = nullptr, Qt::WindowFlags flags = Qt::WindowFlags());
    ~RangeForm() override;

    // The largest step of channel c (0 or 1) the connected units allow.
    int maxStepCount(int channel) const;
    // The steps of a channel: 1, 2, 3 ... or, doubling, 1, 2, 4 ... up to `maxSteps`.
    static QList<int> stepList(int maxSteps, bool doubling);

    const QList<QRadioButton *> &choices(int channel) const { return m_buttons[channel]; }
    const QList<int> &steps(int channel) const { return m_steps[channel]; }

    std::unique_ptr<paramdialog::ChoiceCursor> cursor;
    QScrollArea *scrollArea = nullptr;
    QGroupBox *groupBox_1 = nullptr;
    QGroupBox *groupBox_2 = nullptr;
    QPushButton *btOK = nullptr;
    QPushButton *btCancel = nullptr;

protected slots:
    void slotAccepted();
    void processWheelEvent(QWheelEvent *event);
    void processKeyPress(QKeyEvent *event);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    void buildChoices(int channel, QGroupBox *box, QVBoxLayout *layout);
    void moveHighlight(bool forward);

    DeviceTestHost &m_host;
    CDeviceTest *m_deviceTest;
    int m_tall[2];
    bool m_doubling[2];
    QList<int> m_steps[2];
    QList<QRadioButton *> m_buttons[2];
};
