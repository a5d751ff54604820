#pragma once

#include <QString>
#include <QStringList>

class CDeviceTest;
class DeviceTestHost;
class QBoxLayout;
class QCheckBox;
class QComboBox;
class QDialog;
class QLineEdit;
class QPushButton;
class QScrollArea;
class QSize;
class QWidget;
class SettingsDialogHost;

// What the basic and additional settings dialogs of both layouts share.
namespace settingsform {

// The interface languages: "English" ("en") first, then one entry per translation file
// "VX_Main*.qm" in `folder` whose name ends in "_" and a language code. Each file is logged.
void fillLanguages(QComboBox *combo, QStringList &codes, DeviceTestHost &host, const QString &folder);

// The factory reset behind "Reset to factory settings": asks first; true when the settings were
// restored and the dialog's fields are to be loaded again. A failed restore shows an error and
// leaves everything as it was.
bool factoryReset(QWidget *dialog, SettingsDialogHost &host);

// An address the radar unit can take: four dotted groups 0 to 255, not 0.0.0.0 and not
// 255.255.255.255. `canonical` gets it without leading zeros.
bool isUnitAddress(const QString &text, QString *canonical = nullptr);
// Why `text` is no address the radar unit can take, in words for the operator; empty when it is
// one.
QString unitAddressProblem(const QString &text);

// "FileNamePrefix" becomes the start of the acquisition program's folder and file names: no
// separators and no "..".
bool isFileNamePrefix(const QString &text);

// The white look of a valid line edit (green while it has the focus) and the yellow one of an
// invalid, in `pointSize`.
void setEditValidStyle(QLineEdit *edit, bool valid, int pointSize = 10);

// A whole decimal number of at least `minimum`.
bool isNumberFrom(const QString &text, int minimum);

// The antenna model of a channel (0 or 1), translated, or `notConnected` without one.
QString channelName(CDeviceTest *deviceTest, int channelIndex, const QString &notConnected);

// A basic settings dialog taller or wider than its parent is fitted into it.
void fitIntoParent(QDialog *dialog);

// The cart geometry the odometer unit works with, status ids 4, 5 and 10: diameter and base
// above 0, antenna offset 0 or more. Marks each field; true when all three are valid.
bool checkCartGeometry(QLineEdit *diameter, QLineEdit *base, QLineEdit *offset, int pointSize);

// "Yes" or "No", as the settings file holds switches.
QString yesNo(bool on);

// The dialog's name, title (translated in `context`), font size and size, and its scroll area
// "scrollArea" (no frame, widget resizable) in `top`; returns the content widget
// "scrollAreaWidgetContents", already inside the area.
QWidget *beginScrolledForm(QDialog *dialog, QBoxLayout *top, const char *context, const QString &title, int pointSize,
                           const QSize &size, QScrollArea *&area);

// "Ok" ("btOk", accepts) and "Cancel" ("btCancel", rejects) appended to `row`.
void addOkCancelButtons(QDialog *dialog, QBoxLayout *row, const char *context, QPushButton *&ok, QPushButton *&cancel);

// The additional settings' cart geometry from status ids 4, 5, 10 and the last calibration.
void loadCartGeometry(SettingsDialogHost &host, QLineEdit *diameter, QLineEdit *base, QLineEdit *offset,
                      QLineEdit *lastCalibration);

// What both additional settings dialogs write on Ok: the debug log (every module's lines when
// it is on), the inversions, and the cart geometry while the odometer unit is there.
void storeAdditionalSettings(SettingsDialogHost &host, const QCheckBox *debugLog, const QCheckBox *invertX,
                             const QCheckBox *invertY, bool odometerUnit, const QLineEdit *diameter, const QLineEdit *base,
                             const QLineEdit *offset);

} // namespace settingsform
