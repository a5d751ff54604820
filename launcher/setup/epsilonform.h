#pragma once

#include "scrolledform.h"

#include <QDialog>
#include <QList>

#include <memory>

class DeviceTestHost;
class QGroupBox;
class QKeyEvent;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QScrollArea;
class QWheelEvent;

// What the two permittivity dialogs share: the value, the "Manual" row (field, "+", "-"), the
// digit keys, and a cursor over the choices, the field (while "Manual" is checked), Ok and
// Cancel. "Epsilon" is stored only when accepted, then the settings file is saved.
class EpsilonDialogCore
{
public:
    EpsilonDialogCore(QDialog *dialog, DeviceTestHost &host);

    // Builds the "Manual" row into `row` under `parent`.
    void buildManualRow(class QBoxLayout *row, QWidget *parent, const char *context);
    // After the choices exist: the cursor, the connections and the starting value.
    void finish(const QList<QRadioButton *> &choices);

    void stepUp();
    void stepDown();
    // A digit 1..9 or Backspace typed anywhere in the dialog.
    void typeKey(int key);
    void store();
    // Returns true when the key was the cursor's or the field's.
    bool handleKey(QKeyEvent *event);
    void handleWheel(QWheelEvent *event);
    bool handleArrow(QEvent *event);
    void showValue();

    QDialog *dialog;
    DeviceTestHost &host;
    double epsilon = 5;
    bool editing = false;
    std::unique_ptr<paramdialog::ChoiceCursor> cursor;
    QRadioButton *rbManual = nullptr;
    QLineEdit *leEpsilon = nullptr;
    QPushButton *btUp = nullptr;
    QPushButton *btDown = nullptr;
    QPushButton *btOK = nullptr;
    QPushButton *btCancel = nullptr;
};

// "The choice of epsilon" for Concrete, Tunnel and Highway: dry (4), wet (16) or a manual value.
class EpsilonForm : public QDialog
{
    Q_OBJECT
public:
    explicit EpsilonForm(DeviceTestHost &host, QWidget *parent = nullptr, Qt::WindowFlags flags = Qt::WindowFlags());
    ~EpsilonForm() override;

    EpsilonDialogCore core;
    QGroupBox *groupBox = nullptr;
    QRadioButton *rbDry = nullptr;
    QRadioButton *rbWet = nullptr;

protected slots:
    void slotAccepted();
    void btUpClicked(bool);
    void btDownClicked(bool);
    void rbDryClickedSlot(bool checked);
    void rbWetClickedSlot(bool checked);
    void rbManualToggled(bool on);
    void processWheelEvent(QWheelEvent *event);
    void processKeyPress(QKeyEvent *event);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
};

// "The choice of epsilon" for the other profiles: fourteen media in a scrolled list, each with
// its permittivity in its status tip, and a manual value.
class EpsilonTableForm : public ScrolledForm
{
    Q_OBJECT
public:
    explicit EpsilonTableForm(DeviceTestHost &host, QWidget *parent = nullptr, Qt::WindowFlags flags = Qt::WindowFlags());
    ~EpsilonTableForm() override;

    EpsilonDialogCore core;
    QGroupBox *groupBox = nullptr;
    QScrollArea *scrollArea = nullptr;
    QList<QRadioButton *> media;

protected slots:
    void slotAccepted();
    void btUpClicked(bool);
    void btDownClicked(bool);
    void rbClickedSlot(bool);
    void rbManualToggled(bool on);
    void processWheelEvent(QWheelEvent *event);
    void processKeyPress(QKeyEvent *event);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
};
