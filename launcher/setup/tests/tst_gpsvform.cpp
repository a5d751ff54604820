// The GPS and video dialog of a scan profile, built as the profile menu builds it and played
// with the mouse, the wheel and the keys; what it stores is read back from the settings file.

#include "gpsvform.h"
#include "comport.h"
#include "usbports.h"
#include "profiledialogkit.h"
#include "scrolledform.h"
#include "settingsfile.h"

#include <QComboBox>
#include <QSignalSpy>
#include <QtTest>

class TestGpsvForm : public QObject
{
    Q_OBJECT

private slots:
    void openAndAccept_data();
    void openAndAccept();
    void gpsSources_data();
    void gpsSources();
    void stepButtons_data();
    void stepButtons();
    void photoStepValidated_data();
    void photoStepValidated();
    void cursor_data();
    void cursor();
};

void TestGpsvForm::openAndAccept_data()
{
    QTest::addColumn<QString>("panorama");
    QTest::addColumn<QString>("port");
    QTest::addColumn<QString>("speed");
    QTest::addColumn<QString>("gpsType");
    QTest::addColumn<QString>("checkedVideo");
    QTest::addColumn<QString>("shownPort");
    QTest::addColumn<QString>("shownSpeed");
    QTest::newRow("photo marks, COM3") << "2" << "COM3" << "115200" << "2" << "rbPhoto" << "COM3" << "115200";
    QTest::newRow("video off, COM20") << "0" << "COM20" << "4800" << "2" << "rbVideoOff" << "COM20" << "4800";
    // The port names are the links' own: a name in other letters is no port of the list.
    QTest::newRow("com3 in lower case") << "2" << "com3" << "9600" << "2" << "rbPhoto" << "COM1" << "9600";
    QTest::newRow("a port beyond the list") << "2" << "COM21" << "9600" << "2" << "rbPhoto" << "COM1" << "9600";
    QTest::newRow("an unknown speed") << "2" << "COM2" << "1234" << "2" << "rbPhoto" << "COM2" << "2400";
    // A mode the dialog does not offer is kept as long as the operator chooses none.
    QTest::newRow("panorama mode 1 kept") << "1" << "COM1" << "9600" << "2" << "" << "COM1" << "9600";
    QTest::newRow("no GPS type checked") << "2" << "COM1" << "9600" << "7" << "rbPhoto" << "COM1" << "9600";
}

void TestGpsvForm::openAndAccept()
{
    QFETCH(QString, panorama);
    QFETCH(QString, port);
    QFETCH(QString, speed);
    QFETCH(QString, gpsType);
    QFETCH(QString, checkedVideo);
    QFETCH(QString, shownPort);
    QFETCH(QString, shownSpeed);
    DialogRig rig(3);
    rig.setProfileValue("PanoramaMode", panorama);
    rig.setProfileValue("GPSType", gpsType);
    rig.settings().setValue(QStringLiteral("ExtGPSPortName"), port);
    rig.settings().setValue(QStringLiteral("ExtGPSSpeed"), speed);
    GPSVForm form(rig.host, rig.test.get());
    QCOMPARE(form.rbPhoto->isChecked(), checkedVideo == QLatin1String("rbPhoto"));
    QCOMPARE(form.rbVideoOff->isChecked(), checkedVideo == QLatin1String("rbVideoOff"));
    QCOMPARE(form.cbExtGPSComPort->currentText(), shownPort);
    QCOMPARE(form.cbExtGPSSpeed->currentText(), shownSpeed);
    QCOMPARE(form.cbExtGPSComPort->count(), 20);
    QCOMPARE(form.cbExtGPSComPort->itemText(19), QStringLiteral("COM20"));
    QCOMPARE(form.cbExtGPSSpeed->count(), 10);
    form.btOK->click();
    QCOMPARE(form.result(), int(QDialog::Accepted));

    SettingsFile saved(rig.settings().filePath());
    saved.setActiveProfile(3);
    QCOMPARE(saved.value(QStringLiteral("Roads.PanoramaMode")), panorama);
    QCOMPARE(saved.value(QStringLiteral("Roads.GPSType")), gpsType);
    QCOMPARE(saved.value(QStringLiteral("Roads.FMSaveStep")), QStringLiteral("1"));
    QCOMPARE(saved.value(QStringLiteral("ExtGPSPortName")), shownPort);
    // What is stored is a name the port layer opens through its link.
    const CComPort opened(saved.extGpsPortName());
    QCOMPARE(opened.devicePath(), comPortsFolder() + QLatin1Char('/') + shownPort);
    QCOMPARE(saved.value(QStringLiteral("ExtGPSSpeed")), shownSpeed);
    QVERIFY(saved.value(QStringLiteral("PanoramaMode")).isEmpty());
}

void TestGpsvForm::gpsSources_data()
{
    QTest::addColumn<int>("profile");
    QTest::addColumn<int>("controlUnitDevices");
    QTest::addColumn<bool>("odometerUnit");
    QTest::addColumn<bool>("vovShown");
    QTest::addColumn<bool>("vovEnabled");
    QTest::addColumn<bool>("controlUnitEnabled");
    QTest::newRow("receiver on the control unit") << 5 << 0x5 << true << true << true << true;
    QTest::newRow("no receiver on the control unit") << 5 << 0x4 << true << true << true << false;
    QTest::newRow("no odometer unit") << 1 << 0 << false << true << false << false;
    QTest::newRow("Concrete hides VOV") << 0 << 1 << true << false << true << true;
    QTest::newRow("Tunnels hides VOV") << 2 << 1 << true << false << true << true;
    QTest::newRow("Roads hides VOV") << 3 << 1 << true << false << true << true;
    QTest::newRow("Geology hides VOV") << 4 << 1 << true << false << true << true;
}

void TestGpsvForm::gpsSources()
{
    QFETCH(int, profile);
    QFETCH(int, controlUnitDevices);
    QFETCH(bool, odometerUnit);
    QFETCH(bool, vovShown);
    QFETCH(bool, vovEnabled);
    QFETCH(bool, controlUnitEnabled);
    DialogRig rig(profile);
    rig.test->buDevicesMask = controlUnitDevices;
    rig.setOdometerUnit(odometerUnit);
    GPSVForm form(rig.host, rig.test.get());
    QCOMPARE(!form.rbGPSBTP->isHidden(), vovShown);
    QCOMPARE(form.rbGPSBTP->isEnabled(), vovEnabled);
    QCOMPARE(form.rbGPSAntenna->isEnabled(), controlUnitEnabled);
}

void TestGpsvForm::stepButtons_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("before");
    QTest::addColumn<QString>("after");
    QTest::newRow("- on 1 keeps 1") << "btDown" << "1" << "1";
    QTest::newRow("+ on 1") << "btUp" << "1" << "2";
    QTest::newRow("- on 10") << "btDown" << "10" << "9";
    QTest::newRow("+ on no number") << "btUp" << "x" << "1";
}

void TestGpsvForm::stepButtons()
{
    QFETCH(QString, button);
    QFETCH(QString, before);
    QFETCH(QString, after);
    DialogRig rig;
    rig.setProfileValue("PanoramaMode", QStringLiteral("2"));
    GPSVForm form(rig.host, rig.test.get());
    QCOMPARE(form.leFMSaveStep->text(), QStringLiteral("1"));
    form.leFMSaveStep->setText(before);
    form.findChild<QPushButton *>(button)->click();
    QCOMPARE(form.leFMSaveStep->text(), after);
}

void TestGpsvForm::photoStepValidated_data()
{
    QTest::addColumn<QString>("panorama");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("accepted");
    QTest::newRow("1") << "2" << "1" << true;
    QTest::newRow("5") << "2" << "5" << true;
    QTest::newRow("empty") << "2" << "" << false;
    QTest::newRow("0") << "2" << "0" << false;
    QTest::newRow("not a number") << "2" << "a" << false;
    QTest::newRow("negative") << "2" << "-3" << false;
    QTest::newRow("fraction") << "2" << "1.5" << false;
    // The acquisition program reads the step whatever the mode.
    QTest::newRow("0 with video off") << "0" << "0" << false;
}

void TestGpsvForm::photoStepValidated()
{
    QFETCH(QString, panorama);
    QFETCH(QString, text);
    QFETCH(bool, accepted);
    DialogRig rig;
    rig.setProfileValue("PanoramaMode", panorama);
    rig.setProfileValue("FMSaveStep", QStringLiteral("7"));
    GPSVForm form(rig.host, rig.test.get());
    form.leFMSaveStep->setText(text);
    QSignalSpy accepts(&form, &QDialog::accepted);
    form.btOK->click();
    QCOMPARE(accepts.size(), accepted ? 1 : 0);
    QCOMPARE(paramdialog::isMarkedInvalid(form.leFMSaveStep), !accepted);
    QCOMPARE(rig.profileValue("FMSaveStep"), accepted ? text : QStringLiteral("7"));
    if (accepted)
        return;
    form.leFMSaveStep->setText(QStringLiteral("2"));
    QVERIFY(!paramdialog::isMarkedInvalid(form.leFMSaveStep));
}

void TestGpsvForm::cursor_data()
{
    QTest::addColumn<QString>("panorama");
    QTest::addColumn<QString>("script");
    QTest::addColumn<QStringList>("look");
    QTest::addColumn<QStringList>("checked");
    QTest::addColumn<QString>("step");
    QTest::addColumn<bool>("stepEnabled");
    QTest::addColumn<QString>("closed");
    // Profile 5, external receiver, no receiver on the control unit: the stops are VOV,
    // External, Disabled, Photomark, the step (while photo marks are on), Ok, Cancel.
    const QStringList offExternal{"rbGPSExternal", "rbVideoOff"};
    const QStringList photoExternal{"rbGPSExternal", "rbPhoto"};
    QTest::newRow("hidden at first") << "0" << "" << QStringList{} << offExternal << "1" << false << "";
    QTest::newRow("first notch shows the first checked") << "0" << "f" << QStringList{"rbGPSExternal"} << offExternal << "1" << false << "";
    QTest::newRow("a small turn does nothing") << "0" << "fs" << QStringList{"rbGPSExternal"} << offExternal << "1" << false << "";
    QTest::newRow("disabled control unit skipped") << "0" << "fb" << QStringList{"rbGPSBTP"} << offExternal << "1" << false << "";
    QTest::newRow("disabled step skipped forward") << "0" << "ffff" << QStringList{"btOK"} << offExternal << "1" << false << "";
    QTest::newRow("step stop with photo marks") << "2" << "ffff" << QStringList{"leFMSaveStep"} << photoExternal << "1" << true << "";
    QTest::newRow("Cancel to the first radio") << "2" << "fffffff" << QStringList{"rbGPSBTP"} << photoExternal << "1" << true << "";
    QTest::newRow("back from Ok lands on the disabled step") << "0" << "ffffb" << QStringList{"leFMSaveStep"} << offExternal << "1" << false << "";
    QTest::newRow("back from the step to Photomark") << "0" << "ffffbb" << QStringList{"rbPhoto"} << offExternal << "1" << false << "";
    QTest::newRow("Return checks") << "0" << "fffr" << QStringList{} << photoExternal << "1" << true << "";
    QTest::newRow("Escape does not check") << "0" << "fffe" << QStringList{} << offExternal << "1" << false << "";
    // Editing the step: the wheel first chooses photo marks, which frees the field at once.
    QTest::newRow("wheel while editing checks Photomark") << "0" << "ffffbrb" << QStringList{} << photoExternal << "2" << true << "";
    QTest::newRow("editing with the keys") << "2" << "ffffrddduu" << QStringList{} << photoExternal << "3" << true << "";
    QTest::newRow("editing: - keeps 1") << "2" << "ffffrff" << QStringList{} << photoExternal << "1" << true << "";
    QTest::newRow("second Return ends editing and hides") << "2" << "ffffrbr" << QStringList{} << photoExternal << "2" << true << "";
    QTest::newRow("after editing a notch shows the first checked") << "2" << "ffffrbrf" << QStringList{"rbGPSExternal"} << photoExternal << "2" << true << "";
    QTest::newRow("Return on Ok accepts") << "2" << "fffffr" << QStringList{} << photoExternal << "1" << true << "accepted";
    QTest::newRow("Return on Cancel rejects") << "2" << "ffffffr" << QStringList{} << photoExternal << "1" << true << "rejected";
    QTest::newRow("Escape with no cursor rejects") << "2" << "e" << QStringList{} << photoExternal << "1" << true << "rejected";
    QTest::newRow("forwarded arrows do not move") << "2" << "fD" << QStringList{"rbGPSExternal"} << photoExternal << "1" << true << "";
    QTest::newRow("arrow keys on a control move") << "2" << "dd" << QStringList{"rbVideoOff"} << photoExternal << "1" << true << "";
}

void TestGpsvForm::cursor()
{
    QFETCH(QString, panorama);
    QFETCH(QString, script);
    QFETCH(QStringList, look);
    QFETCH(QStringList, checked);
    QFETCH(QString, step);
    QFETCH(bool, stepEnabled);
    QFETCH(QString, closed);
    DialogRig rig;
    rig.setOdometerUnit(true);
    rig.setProfileValue("PanoramaMode", panorama);
    rig.setProfileValue("GPSType", QStringLiteral("2"));
    GPSVForm form(rig.host, rig.test.get());
    rig.forward.attach(&form);
    QSignalSpy accepts(&form, &QDialog::accepted);
    QSignalSpy rejects(&form, &QDialog::rejected);
    play(rig, form.cbExtGPSSpeed, script);
    QCOMPARE(cursorLook(&form), look);
    QStringList nowChecked;
    for (const QRadioButton *b : form.radioButtons())
        if (b->isChecked())
            nowChecked << b->objectName();
    QCOMPARE(nowChecked, checked);
    QCOMPARE(form.leFMSaveStep->text(), step);
    QCOMPARE(form.leFMSaveStep->isEnabled(), stepEnabled);
    QCOMPARE(form.btUp->isEnabled(), stepEnabled);
    QCOMPARE(accepts.size(), closed == QLatin1String("accepted") ? 1 : 0);
    QCOMPARE(rejects.size(), closed == QLatin1String("rejected") ? 1 : 0);
}

QTEST_MAIN(TestGpsvForm)
#include "tst_gpsvform.moc"
