/*
 * Free functions that build, fill, check and store the controls of the settings dialogs, keeping
 * no state of their own. A form is begun with its scroll area, gets its buttons, and is loaded
 * from the settings and the status table. The address, number and cart checks work on the text of
 * the fields, and the cart check also colours them. Storing puts the texts into the settings and
 * the table as they stand, so the checks have to come first.
 */
#include "settingsformkit.h"

#include "devicetest.h"
#include "settingsdialoghost.h"
#include "settingsfile.h"
#include "statustable.h"

#include <QBoxLayout>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDialog>
#include <QDir>
#include <QLineEdit>
#include <QLocale>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollArea>

namespace settingsform {

namespace {

// Looks the text up in the context "SetupForm", since a free function has no class context of its
// own.
QString tr(const char *text)
{
    return QCoreApplication::translate("SetupForm", text);
}

} // namespace

// `codes` starts afresh with "en", but `combo` is only appended to. The caller must have put the
// English entry in already, and nothing else, so that entry i of the combo belongs to codes[i].
void fillLanguages(QComboBox *combo, QStringList &codes, DeviceTestHost &host, const QString &folder)
{
    codes = QStringList{QStringLiteral("en")};
    // Unsorted: the order of the entries is whatever the folder yields, so a language should be
    // remembered by its code, not by its index.
    const QStringList files =
        QDir(folder).entryList(QStringList{QStringLiteral("VX_Main*.qm")}, QDir::Files, QDir::Unsorted);
    host.writeDebugLog(QStringLiteral("Language files count: %1").arg(files.size()), 0);
    for (int k = 0; k < files.size(); ++k) {
        const QString &file = files[k];
        host.writeDebugLog(QStringLiteral("Language file %1 - %2").arg(k).arg(file), 0);
        // "VX_Main_de.qm" is cut at the first dot to "VX_Main_de", and the part after the last
        // underscore gives "de".
        const QString base = file.section(QLatin1Char('.'), 0, 0);
        const QString code = base.split(QLatin1Char('_')).last().trimmed();
        // A code no locale knows falls back to the C locale, which is no language to offer.
        const QLocale::Language language = code.isEmpty() ? QLocale::C : QLocale(code).language();
        const QString name = language == QLocale::C ? QString() : QLocale::languageToString(language);
        host.writeDebugLog(QStringLiteral("Language files %1: code %2 language %3").arg(k).arg(code, name), 0);
        // Both lists grow together or not at all, which keeps their indexes in step.
        if (!code.isEmpty() && !name.isEmpty()) {
            codes << code;
            combo->addItem(name);
        }
    }
}

bool factoryReset(QWidget *dialog, SettingsDialogHost &host)
{
    const QString title = tr("Return to factory settings");
    // "No" is the default button, so a stray Return does not reset anything.
    if (QMessageBox::question(dialog, title, tr("Do you really want to return to the factory settings?"),
                              QMessageBox::Yes | QMessageBox::No, QMessageBox::No)
        != QMessageBox::Yes)
        return false;
    if (!host.returnToDefaults()) {
        QMessageBox::critical(dialog, tr("Error"), tr("Cannot return to the factory settings"), QMessageBox::Ok);
        return false;
    }
    QMessageBox::information(dialog, title, tr("Return to the factory settings is successful"), QMessageBox::Ok);
    return true;
}

namespace {

// The groups of a dotted address, or the reason it is none.
QString unitAddressGroups(const QString &text, QStringList &groups)
{
    // One to three digits per group keep out signs, blanks and empty groups, and leave numbers too
    // small to overflow toInt.
    static const QRegularExpression dotted(QStringLiteral("^(\\d{1,3})\\.(\\d{1,3})\\.(\\d{1,3})\\.(\\d{1,3})$"));
    const QRegularExpressionMatch match = dotted.match(text);
    if (!match.hasMatch())
        return QCoreApplication::translate("IPSetupForm", "%1 is incomplete: each of the four groups needs a number from 0 to 255")
            .arg(text);
    int zeros = 0;
    int full = 0;
    // Capture 0 is the whole match, so the groups count from 1.
    for (int i = 1; i <= 4; ++i) {
        const int value = match.captured(i).toInt();
        if (value > 255)
            return QCoreApplication::translate("IPSetupForm", "%1 is not a number from 0 to 255").arg(match.captured(i));
        zeros += value == 0 ? 1 : 0;
        full += value == 255 ? 1 : 0;
        groups << QString::number(value);
    }
    if (zeros == 4)
        return QCoreApplication::translate("IPSetupForm", "0.0.0.0 is no address of a unit");
    if (full == 4)
        return QCoreApplication::translate("IPSetupForm", "255.255.255.255 is a broadcast address");
    return QString();
}

} // namespace

// `canonical` is left untouched when the text is refused.
bool isUnitAddress(const QString &text, QString *canonical)
{
    QStringList groups;
    if (!unitAddressGroups(text, groups).isEmpty())
        return false;
    if (canonical)
        *canonical = groups.join(QLatin1Char('.'));
    return true;
}

QString unitAddressProblem(const QString &text)
{
    QStringList groups;
    return unitAddressGroups(text, groups);
}

// An empty prefix passes, and so does a single dot: "a.b" is accepted, "a..b" is not.
bool isFileNamePrefix(const QString &text)
{
    return !text.contains(QLatin1Char('/')) && !text.contains(QLatin1Char('\\')) && !text.contains(QLatin1String(".."));
}

void setEditValidStyle(QLineEdit *edit, bool valid, int pointSize)
{
    // Only the valid look has a focus rule, so an invalid field stays yellow while it is being
    // edited.
    if (valid)
        edit->setStyleSheet(QStringLiteral("QLineEdit {font-size: %1pt; color:black; background-color:white; border-width: 1px; "
                                           "border-style: solid; border-color: black}QLineEdit:focus "
                                           "{background-color:rgba(0, 255, 0, 25%)}")
                                .arg(pointSize));
    else
        edit->setStyleSheet(QStringLiteral("QLineEdit {font-size: %1pt; color:black; background-color:yellow; border-width: "
                                           "1px; border-style: solid; border-color: black}")
                                .arg(pointSize));
}

bool isNumberFrom(const QString &text, int minimum)
{
    bool ok = false;
    const int value = text.toInt(&ok, 10);
    // `ok` matters when the minimum is 0: empty, overflowing or non-numeric text converts to 0 and
    // would otherwise pass.
    return ok && value >= minimum;
}

QString channelName(CDeviceTest *deviceTest, int channelIndex, const QString &notConnected)
{
    const QString model = deviceTest ? deviceTest->channelTypeName(channelIndex) : QString();
    if (model.isEmpty())
        return notConnected;
    // The model name itself is the lookup key; without a translation it is shown unchanged.
    return QCoreApplication::translate("CABTypes", model.toLatin1().constData());
}

// Does nothing without a parent, and leaves a dialog of exactly the parent's size alone.
void fitIntoParent(QDialog *dialog)
{
    const QWidget *parent = dialog->parentWidget();
    if (!parent)
        return;
    // With a parent 600 high, a dialog of 700 moves to y 5 and shrinks to 540. This comes first,
    // so the width step below keeps the reduced height.
    if (dialog->height() > parent->height()) {
        dialog->move(dialog->x(), 5);
        dialog->resize(dialog->width(), int(parent->height() * 0.9));
    }
    if (dialog->width() > parent->width()) {
        dialog->resize(parent->width(), dialog->height());
        dialog->move(0, dialog->y());
    }
}

// The three checks are evaluated before they are combined, so every field gets its colour even
// when the first is already wrong.
bool checkCartGeometry(QLineEdit *diameter, QLineEdit *base, QLineEdit *offset, int pointSize)
{
    const bool d = isNumberFrom(diameter->text(), 1);
    const bool b = isNumberFrom(base->text(), 1);
    const bool o = isNumberFrom(offset->text(), 0);
    setEditValidStyle(diameter, d, pointSize);
    setEditValidStyle(base, b, pointSize);
    setEditValidStyle(offset, o, pointSize);
    return d && b && o;
}

// Not translated, because these words are stored values and not texts for the operator.
QString yesNo(bool on)
{
    return on ? QStringLiteral("Yes") : QStringLiteral("No");
}

QWidget *beginScrolledForm(QDialog *dialog, QBoxLayout *top, const char *context, const QString &title, int pointSize,
                           const QSize &size, QScrollArea *&area)
{
    dialog->setObjectName(QLatin1String(context));
    dialog->setWindowTitle(title);
    // Set on the dialog so that controls created below it inherit the size.
    QFont font = dialog->font();
    font.setPointSize(pointSize);
    dialog->setFont(font);
    dialog->resize(size);
    area = new QScrollArea(dialog);
    area->setObjectName(QStringLiteral("scrollArea"));
    area->setFrameShape(QFrame::NoFrame);
    area->setWidgetResizable(true);
    auto *contents = new QWidget;
    contents->setObjectName(QStringLiteral("scrollAreaWidgetContents"));
    // The area takes ownership of the content widget, which was created without a parent.
    area->setWidget(contents);
    top->addWidget(area);
    return contents;
}

void addOkCancelButtons(QDialog *dialog, QBoxLayout *row, const char *context, QPushButton *&ok, QPushButton *&cancel)
{
    // The third argument is part of the translation key; changing it would lose the existing
    // translations of both buttons.
    ok = new QPushButton(QCoreApplication::translate(context, "Ok", "Solvers list dialog"), dialog);
    ok->setObjectName(QStringLiteral("btOk"));
    cancel = new QPushButton(QCoreApplication::translate(context, "Cancel", "Solvers list dialog"), dialog);
    cancel->setObjectName(QStringLiteral("btCancel"));
    row->addWidget(ok);
    row->addWidget(cancel);
    // The slots are virtual, so a dialog that overrides accept or reject gets its own version
    // called.
    QObject::connect(ok, &QPushButton::clicked, dialog, &QDialog::accept);
    QObject::connect(cancel, &QPushButton::clicked, dialog, &QDialog::reject);
}

// The pairing of ids and fields must match storeAdditionalSettings: 4 diameter, 5 base, 10 offset.
void loadCartGeometry(SettingsDialogHost &host, QLineEdit *diameter, QLineEdit *base, QLineEdit *offset,
                      QLineEdit *lastCalibration)
{
    CStatusTable *table = host.statusTable();
    diameter->setText(table->value(4, true));
    base->setText(table->value(5, true));
    offset->setText(table->value(10, true));
    lastCalibration->setText(host.settings()->lastCalibrationDate());
}

// Does not check the cart texts and does not call save on the settings; both are up to the caller.
void storeAdditionalSettings(SettingsDialogHost &host, const QCheckBox *debugLog, const QCheckBox *invertX,
                             const QCheckBox *invertY, bool odometerUnit, const QLineEdit *diameter, const QLineEdit *base,
                             const QLineEdit *offset)
{
    SettingsFile *settings = host.settings();
    settings->setValue(QStringLiteral("DebugLog"), yesNo(debugLog->isChecked()));
    settings->setValue(QStringLiteral("InvertX"), yesNo(invertX->isChecked()));
    settings->setValue(QStringLiteral("InvertY"), yesNo(invertY->isChecked()));
    // Written only when the log is on; switching it off leaves the stored mask as it is.
    if (debugLog->isChecked())
        settings->setValue(QStringLiteral("DebugModulesMask"), QStringLiteral("65535"));
    // Without the odometer unit the cart fields are ignored and the table keeps its values.
    if (odometerUnit) {
        CStatusTable *table = host.statusTable();
        table->setValue(4, diameter->text());
        table->setValue(5, base->text());
        table->setValue(10, offset->text());
    }
}

} // namespace settingsform
