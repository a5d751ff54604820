// The odometer type dialog of a scan profile, built as the profile menu builds it and played
// with the mouse, the wheel and the keys; what it stores is read back from the settings file.

#include "encoderform.h"
#include "calibrform.h"
#include "profiledialogkit.h"
#include "settingsfile.h"

#include <QComboBox>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTimer>
#include <QtTest>

namespace {

// The order matters as much as the names: the lists are compared whole, so this must match the
// order in which sensorButtons() returns the buttons, and the shorter lists in the data rows keep
// the same order.
const QStringList kAllSensors{"rbNoSensor", "rbUseBTP", "rbUseODO1", "rbUseODO4", "rbUseODO3",
                              "rbUseIP", "rbUseODO2", "rbUseEncoder", "rbUseAntDispSensor"};

// Asks isHidden() and not isVisible(), because the form is never shown in the tests that use this.
// A child of an unshown dialog is not visible, yet counts as hidden only if it was hidden
// explicitly.
QStringList shownSensors(const EncoderForm &form)
{
    QStringList names;
    for (const QRadioButton *b : form.sensorButtons())
        if (!b->isHidden())
            names << b->objectName();
    return names;
}

// Callers use the result without a null check, so a name in the data tables must equal the
// button's objectName exactly. The warning tells which name did not match.
QRadioButton *sensor(EncoderForm &form, const QString &name)
{
    auto *button = form.findChild<QRadioButton *>(name);
    if (!button)
        qWarning("no sensor button %s", qPrintable(name));
    return button;
}

// The odometer settings of the active profile: write mode, sensor code, wheel diameter and pulses
// (empty: not stored).
void storeOdometer(DialogRig &rig, const QString &writeMode, const QString &typeEx, const QString &diameter = {},
                   const QString &pulses = {})
{
    const std::pair<const char *, QString> values[] = {
        {"WriteMode", writeMode}, {"DispSensorTypeEx", typeEx}, {"ODO0WheelDiameter", diameter}, {"ODO0ImpCount", pulses}};
    // An empty text is skipped rather than written, so the form meets a missing key and not a key
    // with an empty value.
    for (const auto &[key, text] : values)
        if (!text.isEmpty())
            rig.setProfileValue(key, text);
}

// A receiver of the keys the dialogs hand to their parent.
class KeyRecorder : public QWidget
{
public:
    QList<int> keys;

protected:
    // The base class is not called and the event stays accepted, so a key is recorded once and
    // goes no further up.
    void keyPressEvent(QKeyEvent *event) override { keys << event->key(); }
};

} // namespace

// QtTest pairs each slot with the slot of the same name ending in _data and runs it once per row.
// Each test function builds its own rig, stores the settings it needs and only then creates the
// form, since the form has loaded them by the time its constructor returns. The checks then read
// either the widgets or the stored values.
class TestEncoderForm : public QObject
{
    Q_OBJECT

private slots:
    void sensorsPerProfile_data();
    void sensorsPerProfile();
    void storedSensorChecked_data();
    void storedSensorChecked();
    void defaultsOnChecking_data();
    void defaultsOnChecking();
    void accepting_data();
    void accepting();
    void wheelFieldsValidated_data();
    void wheelFieldsValidated();
    void stepButtons_data();
    void stepButtons();
    void cursor_data();
    void cursor();
    void wheelNeverScrollsTheArea();
    void shiftKeysGoToParent_data();
    void shiftKeysGoToParent();
    void calibrationWizard_data();
    void calibrationWizard();
};

// No odometer, ODO-1 and DPI are offered in every row; the other sensors depend on the profile.
// The calibration button appears in just those rows that also offer rbUseBTP, which are Trundle2D
// and no profile.
void TestEncoderForm::sensorsPerProfile_data()
{
    QTest::addColumn<int>("profile");
    QTest::addColumn<QStringList>("shown");
    QTest::addColumn<bool>("calibrationShown");
    QTest::newRow("Concrete") << 0 << QStringList{"rbNoSensor", "rbUseODO1", "rbUseODO4", "rbUseODO2", "rbUseEncoder", "rbUseAntDispSensor"} << false;
    QTest::newRow("Trundle2D") << 1 << QStringList{"rbNoSensor", "rbUseBTP", "rbUseODO1", "rbUseAntDispSensor"} << true;
    QTest::newRow("Tunnels") << 2 << QStringList{"rbNoSensor", "rbUseODO1", "rbUseODO3", "rbUseODO2", "rbUseAntDispSensor"} << false;
    QTest::newRow("Roads") << 3 << QStringList{"rbNoSensor", "rbUseODO1", "rbUseODO4", "rbUseEncoder", "rbUseAntDispSensor"} << false;
    QTest::newRow("Geology") << 4 << QStringList{"rbNoSensor", "rbUseODO1", "rbUseODO3", "rbUseIP", "rbUseAntDispSensor"} << false;
    QTest::newRow("no profile") << 5 << kAllSensors << true;
}

// The enabled state is compared only for sensors that depend on the profile. The three buttons
// shown in every row are left out, as being shown does not settle whether they are enabled; DPI,
// for one, also depends on what the units report.
void TestEncoderForm::sensorsPerProfile()
{
    QFETCH(int, profile);
    QFETCH(QStringList, shown);
    QFETCH(bool, calibrationShown);
    DialogRig rig(profile);
    EncoderForm form(rig.host, rig.test.get());
    QCOMPARE(shownSensors(form), shown);
    QCOMPARE(!form.btCalibration->isHidden(), calibrationShown);
    // Hidden sensors are also out of reach of the cursor.
    for (const QRadioButton *b : form.sensorButtons())
        if (b->objectName() != QLatin1String("rbNoSensor") && b->objectName() != QLatin1String("rbUseODO1")
            && b->objectName() != QLatin1String("rbUseAntDispSensor"))
            QCOMPARE(b->isEnabled(), !b->isHidden());
}

// Two values are stored for a sensor: the detailed code in DispSensorTypeEx and a coarser
// DispSensorType. Codes 2, 3, 7 and 8 all give type 2, and only VOV gives type 1.
void TestEncoderForm::storedSensorChecked_data()
{
    QTest::addColumn<QString>("typeEx");
    QTest::addColumn<QString>("checked");
    QTest::addColumn<QString>("type");
    QTest::newRow("2 is ODO4") << "2" << "rbUseODO4" << "2";
    QTest::newRow("3 is ODO-1") << "3" << "rbUseODO1" << "2";
    QTest::newRow("7 is DPI") << "7" << "rbUseAntDispSensor" << "2";
    QTest::newRow("8 is Encoder") << "8" << "rbUseEncoder" << "2";
    QTest::newRow("1 is VOV") << "1" << "rbUseBTP" << "1";
    // A code with no button leaves all of them unchecked. Ok still closes the dialog, the unknown
    // 9 survives, and DispSensorType is not written, so it reads back empty.
    QTest::newRow("outside the table") << "9" << "" << "";
}

// Accepting unchanged gives back what was stored.
void TestEncoderForm::storedSensorChecked()
{
    QFETCH(QString, typeEx);
    QFETCH(QString, checked);
    QFETCH(QString, type);
    DialogRig rig;
    storeOdometer(rig, QStringLiteral("1"), typeEx, QStringLiteral("300"), QStringLiteral("40"));
    EncoderForm form(rig.host, rig.test.get());
    QCOMPARE(checkedRadio(&form), checked);
    // 300 and 40 are no sensor's defaults. Finding them here shows that checking the button for a
    // stored code while loading does not refill the fields, as checking it by hand would: ODO4
    // would put 600 and 20 in their place.
    QCOMPARE(form.leODO1_D->text(), QStringLiteral("300"));
    QCOMPARE(form.leODO1_N->text(), QStringLiteral("40"));
    form.btOK->click();
    QCOMPARE(form.result(), int(QDialog::Accepted));
    QCOMPARE(rig.profileValue("DispSensorTypeEx"), typeEx);
    QCOMPARE(rig.profileValue("DispSensorType"), type);
}

// Every row starts from 123 and 45, a pair that no sensor has as its defaults, so a row that
// expects them back proves that the fields were left alone.
void TestEncoderForm::defaultsOnChecking_data()
{
    QTest::addColumn<QString>("sensor");
    QTest::addColumn<QString>("diameter");
    QTest::addColumn<QString>("pulses");
    QTest::newRow("ODO-3") << "rbUseODO3" << "155" << "200";
    QTest::newRow("DPI") << "rbUseAntDispSensor" << "215" << "450";
    QTest::newRow("ODO-1") << "rbUseODO1" << "215" << "32";
    QTest::newRow("ODO4") << "rbUseODO4" << "600" << "20";
    QTest::newRow("IP") << "rbUseIP" << "160" << "20";
    QTest::newRow("ODO-2") << "rbUseODO2" << "50" << "200";
    QTest::newRow("Encoder") << "rbUseEncoder" << "600" << "20";
    QTest::newRow("VOV keeps the fields") << "rbUseBTP" << "123" << "45";
    QTest::newRow("No odometer keeps the fields") << "rbNoSensor" << "123" << "45";
}

void TestEncoderForm::defaultsOnChecking()
{
    // This local hides the helper function of the same name, which is why the call below is
    // written with a leading ::.
    QFETCH(QString, sensor);
    QFETCH(QString, diameter);
    QFETCH(QString, pulses);
    DialogRig rig;
    // Bit 2 is the antenna sensor that the "DPI on AB1" row of accepting_data also uses; it is
    // reported before the form is built.
    rig.setZur3Sensors(1 << 2);
    // The sensor code is left unstored so that no stored choice has already checked the button
    // under test. setChecked(true) on a checked button emits no signal, and the defaults would
    // then not be filled in.
    storeOdometer(rig, QStringLiteral("1"), {}, QStringLiteral("123"), QStringLiteral("45"));
    EncoderForm form(rig.host, rig.test.get());
    // Makes sure the stored value was loaded first; otherwise the rows that keep the fields would
    // prove nothing.
    QCOMPARE(form.leODO1_D->text(), QStringLiteral("123"));
    ::sensor(form, sensor)->setChecked(true);
    QCOMPARE(form.leODO1_D->text(), diameter);
    QCOMPARE(form.leODO1_N->text(), pulses);
}

// The mask is stored as hexadecimal text without a prefix: 1 << 16 | 1 << 2 is 0x10004 and is
// expected as "10004". The mask alone does not identify the sensor, since ODO-1 and IP both store
// 10010 and differ only in the last value, 3 against 5.
void TestEncoderForm::accepting_data()
{
    QTest::addColumn<int>("profile");
    QTest::addColumn<QString>("writeMode");
    QTest::addColumn<int>("antennaSensors");
    QTest::addColumn<QString>("sensor");
    // WriteMode, ActiveSensorMask, DispSensorType, DispSensorTypeEx as stored afterwards.
    QTest::addColumn<QStringList>("stored");
    // Choosing no odometer also turns the stored WriteMode from 1 to 0. The reverse does not
    // happen: the IP row starts with 0 and keeps 0 although a sensor is chosen.
    QTest::newRow("no odometer") << 2 << "1" << 0 << "rbNoSensor" << QStringList{"0", "0", "0", "0"};
    QTest::newRow("VOV") << 1 << "1" << 0 << "rbUseBTP" << QStringList{"1", "0", "1", "1"};
    QTest::newRow("ODO-1") << 0 << "1" << 0 << "rbUseODO1" << QStringList{"1", "10010", "2", "3"};
    QTest::newRow("ODO4") << 3 << "1" << 0 << "rbUseODO4" << QStringList{"1", "10", "2", "2"};
    QTest::newRow("Encoder") << 0 << "1" << 0 << "rbUseEncoder" << QStringList{"1", "20", "2", "8"};
    QTest::newRow("IP") << 4 << "0" << 0 << "rbUseIP" << QStringList{"0", "10010", "2", "5"};
    // The antenna unit of channel 1 with the second sensor type: code 1 << 16 | 1 << 2.
    QTest::newRow("DPI on AB1") << 5 << "1" << (1 << 2) << "rbUseAntDispSensor" << QStringList{"1", "10004", "2", "7"};
    // With no antenna sensor reported there is nothing to build the mask from, so that key stays
    // empty while both type values are still written.
    QTest::newRow("DPI, no sensor reported") << 5 << "1" << 0 << "rbUseAntDispSensor" << QStringList{"1", "", "2", "7"};
}

void TestEncoderForm::accepting()
{
    QFETCH(int, profile);
    QFETCH(QString, writeMode);
    QFETCH(int, antennaSensors);
    QFETCH(QString, sensor);
    QFETCH(QStringList, stored);
    DialogRig rig(profile);
    if (antennaSensors)
        rig.setZur3Sensors(antennaSensors);
    // 100 lies within the range that Ok accepts for both fields, so rows whose sensor brings no
    // defaults of its own still pass validation.
    storeOdometer(rig, writeMode, {}, QStringLiteral("100"), QStringLiteral("100"));
    EncoderForm form(rig.host, rig.test.get());
    ::sensor(form, sensor)->setChecked(true);
    // Read after the sensor is checked, because checking may replace the 100: ODO-1 makes it 215,
    // while VOV leaves it at 100.
    const QString diameter = form.leODO1_D->text();
    form.btOK->click();
    QCOMPARE(form.result(), int(QDialog::Accepted));

    // What reached the file, under the profile's prefix and nowhere else.
    SettingsFile saved(rig.settings().filePath());
    // Must come before the reads below, since keyPrefix() builds the full key for the active
    // profile.
    saved.setActiveProfile(profile);
    const QStringList keys{"WriteMode", "ActiveSensorMask", "DispSensorType", "DispSensorTypeEx"};
    for (int i = 0; i < keys.size(); ++i) {
        QCOMPARE(saved.value(saved.keyPrefix(keys.at(i))), stored.at(i));
        // Looks for the bare key, to catch a value written outside the profile. Profile 5 stands
        // for no profile, so the check does not apply to it.
        if (profile != 5)
            QVERIFY(saved.value(keys.at(i)).isEmpty());
    }
    QCOMPARE(saved.value(saved.keyPrefix(QStringLiteral("ODO0WheelDiameter"))), diameter);
}

// The accepted range is whole numbers from 10 to 1000000, both ends included. The rows test each
// end, the first value beyond it, and texts that are not whole numbers.
void TestEncoderForm::wheelFieldsValidated_data()
{
    QTest::addColumn<QString>("writeMode");
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("accepted");
    QTest::newRow("10") << "1" << "leODO1_D" << "10" << true;
    QTest::newRow("1000000") << "1" << "leODO1_N" << "1000000" << true;
    QTest::newRow("9") << "1" << "leODO1_D" << "9" << false;
    QTest::newRow("empty") << "1" << "leODO1_N" << "" << false;
    QTest::newRow("1000001") << "1" << "leODO1_D" << "1000001" << false;
    QTest::newRow("not a number") << "1" << "leODO1_N" << "2x" << false;
    QTest::newRow("fraction") << "1" << "leODO1_D" << "215.5" << false;
    QTest::newRow("negative") << "1" << "leODO1_N" << "-20" << false;
    // Disabled fields are not the operator's: they go back as they were.
    QTest::newRow("disabled field") << "0" << "leODO1_D" << "5" << true;
}

void TestEncoderForm::wheelFieldsValidated()
{
    QFETCH(QString, writeMode);
    QFETCH(QString, field);
    QFETCH(QString, text);
    QFETCH(bool, accepted);
    DialogRig rig;
    storeOdometer(rig, writeMode, QStringLiteral("3"), QStringLiteral("215"), QStringLiteral("32"));
    EncoderForm form(rig.host, rig.test.get());
    auto *edit = form.findChild<QLineEdit *>(field);
    QVERIFY(edit);
    edit->setText(text);
    // Counts the closings by Ok. A refused click must leave the count at 0, which also shows that
    // the dialog stayed open.
    QSignalSpy accepts(&form, &QDialog::accepted);
    form.btOK->click();
    QCOMPARE(accepts.size(), accepted ? 1 : 0);
    QCOMPARE(paramdialog::isMarkedInvalid(edit), !accepted);
    const char *key = field == QLatin1String("leODO1_D") ? "ODO0WheelDiameter" : "ODO0ImpCount";
    // A refused Ok writes nothing for the field, so the value stored before the form was built,
    // 215 or 32, is still there.
    QCOMPARE(rig.profileValue(key), accepted ? text : (field == QLatin1String("leODO1_D") ? QStringLiteral("215") : QStringLiteral("32")));
    if (accepted)
        return;
    // The mark goes with the next change, and a good value is then taken.
    edit->setText(QStringLiteral("200"));
    QVERIFY(!paramdialog::isMarkedInvalid(edit));
    form.btOK->click();
    // Exactly one in total: the refused click added none and the second click added one.
    QCOMPARE(accepts.size(), 1);
    QCOMPARE(rig.profileValue(key), QStringLiteral("200"));
}

// The minus button stops at the lower limit, so 11 becomes 10 and 10 stays. The plus button has no
// upper stop: 1000000 becomes 1000001, and it is Ok that refuses that value. Text that is no
// number behaves like 0, so plus gives 1 and minus, already below 10, leaves the text as it was.
void TestEncoderForm::stepButtons_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("before");
    QTest::addColumn<QString>("after");
    QTest::newRow("- on 10 keeps 10") << "btDownD" << "10" << "10";
    QTest::newRow("- on 11") << "btDownN" << "11" << "10";
    QTest::newRow("+ on 1000000") << "btUpD" << "1000000" << "1000001";
    QTest::newRow("+ on no number") << "btUpN" << "abc" << "1";
    QTest::newRow("- on no number") << "btDownD" << "abc" << "abc";
}

void TestEncoderForm::stepButtons()
{
    QFETCH(QString, button);
    QFETCH(QString, before);
    QFETCH(QString, after);
    DialogRig rig;
    storeOdometer(rig, QStringLiteral("1"), QStringLiteral("3"));
    EncoderForm form(rig.host, rig.test.get());
    // The last letter of the button's name selects its field, as in btDownD for leODO1_D and btUpN
    // for leODO1_N.
    QLineEdit *edit = button.endsWith(QLatin1Char('D')) ? form.leODO1_D : form.leODO1_N;
    edit->setText(before);
    form.findChild<QPushButton *>(button)->click();
    QCOMPARE(edit->text(), after);
}

// In a script, f and b are wheel notches forward and back, s a turn too small to count, r Return,
// e Escape, d Down, u PageUp, and D an arrow key that arrives by forwarding. The look column lists
// the controls marked by the cursor and is empty while it is hidden or a field is being edited.
void TestEncoderForm::cursor_data()
{
    QTest::addColumn<QString>("writeMode");
    QTest::addColumn<QString>("script");
    QTest::addColumn<QStringList>("look");
    QTest::addColumn<QString>("checked");
    QTest::addColumn<QString>("diameter");
    QTest::addColumn<QString>("closed");
    // Profile 5, ODO-1 stored, no sensor reported by the units: with WriteMode 1 the stops are
    // VOV, ODO-1, ODO4, ODO-3, IP, ODO-2, Encoder, the two fields, Ok, Cancel.
    const QString odo1 = QStringLiteral("rbUseODO1");
    QTest::newRow("hidden at first") << "1" << "" << QStringList{} << odo1 << "215" << "";
    QTest::newRow("a small turn does nothing") << "1" << "s" << QStringList{} << odo1 << "215" << "";
    // The first notch only reveals the cursor on the checked sensor and does not move it. So "fff"
    // is ODO-1, then ODO4, then ODO-3, and seven notches are needed to reach the diameter.
    QTest::newRow("first notch shows the checked sensor") << "1" << "b" << QStringList{odo1} << odo1 << "215" << "";
    QTest::newRow("forward through the sensors") << "1" << "fff" << QStringList{"rbUseODO3"} << odo1 << "215" << "";
    QTest::newRow("last sensor to the diameter") << "1" << "fffffff" << QStringList{"leODO1_D"} << odo1 << "215" << "";
    QTest::newRow("to Ok") << "1" << "fffffffff" << QStringList{"btOK"} << odo1 << "215" << "";
    // The stops form a ring: the tenth notch reaches Cancel and the eleventh goes on to VOV, the
    // first stop.
    QTest::newRow("Cancel to the first enabled sensor") << "1" << "fffffffffff" << QStringList{"rbUseBTP"} << odo1 << "215" << "";
    QTest::newRow("before the first sensor is Cancel") << "1" << "fbb" << QStringList{"btCancel"} << odo1 << "215" << "";
    QTest::newRow("back from Ok to the pulses") << "1" << "fbbbb" << QStringList{"leODO1_N"} << odo1 << "215" << "";
    // With WriteMode 0 both fields are disabled and drop out of the ring, so the seventh notch,
    // which otherwise lands on the diameter, lands on Ok.
    QTest::newRow("disabled fields: last sensor to Ok") << "0" << "fffffff" << QStringList{"btOK"} << odo1 << "215" << "";
    QTest::newRow("disabled fields: back from Ok") << "0" << "fffffffb" << QStringList{"rbUseEncoder"} << odo1 << "215" << "";
    QTest::newRow("Return checks the selected sensor") << "1" << "fffr" << QStringList{} << "rbUseODO3" << "155" << "";
    QTest::newRow("Escape hides without checking") << "1" << "ffe" << QStringList{} << odo1 << "215" << "";
    // A hidden cursor does not remember its place. After Escape on Ok the next notch shows ODO-1
    // again, so Return checks that sensor, which changes nothing, instead of accepting the dialog.
    QTest::newRow("Escape on Ok, notch, Return") << "1" << "fffffffffefr" << QStringList{} << odo1 << "215" << "";
    QTest::newRow("Escape on Ok, then a move from the checked") << "1" << "fffffffffeffr" << QStringList{} << "rbUseODO4" << "600" << "";
    QTest::newRow("Return on Ok accepts") << "1" << "fffffffffr" << QStringList{} << odo1 << "215" << "accepted";
    QTest::newRow("Return on Cancel rejects") << "1" << "ffffffffffr" << QStringList{} << odo1 << "215" << "rejected";
    QTest::newRow("Escape with no cursor rejects") << "1" << "e" << QStringList{} << odo1 << "215" << "rejected";
    QTest::newRow("Return with no cursor does nothing") << "1" << "r" << QStringList{} << odo1 << "215" << "";
    QTest::newRow("arrow keys on a control move") << "1" << "ddd" << QStringList{"rbUseODO3"} << odo1 << "215" << "";
    QTest::newRow("PageUp moves back") << "1" << "fffu" << QStringList{"rbUseODO4"} << odo1 << "215" << "";
    QTest::newRow("forwarded arrows do not move") << "1" << "fDD" << QStringList{odo1} << odo1 << "215" << "";
    // Return on a field starts editing, and the wheel then changes the number instead of moving
    // the cursor. A notch back raises it by one, so three take 215 to 218, whereas the Down key
    // lowers it.
    QTest::newRow("editing: the wheel steps the diameter") << "1" << "fffffffrbbb" << QStringList{} << odo1 << "218" << "";
    QTest::newRow("editing: Down steps it down") << "1" << "fffffffrdd" << QStringList{} << odo1 << "213" << "";
    // The second Return leaves editing with the cursor still on the diameter: one notch makes 216,
    // and the next one moves on to the pulses.
    QTest::newRow("editing ends with Return") << "1" << "fffffffrbrf" << QStringList{"leODO1_N"} << odo1 << "216" << "";
}

void TestEncoderForm::cursor()
{
    QFETCH(QString, writeMode);
    QFETCH(QString, script);
    QFETCH(QStringList, look);
    QFETCH(QString, checked);
    QFETCH(QString, diameter);
    QFETCH(QString, closed);
    DialogRig rig;
    storeOdometer(rig, writeMode, QStringLiteral("3"), QStringLiteral("215"), QStringLiteral("32"));
    EncoderForm form(rig.host, rig.test.get());
    rig.forward.attach(&form);
    QSignalSpy accepts(&form, &QDialog::accepted);
    QSignalSpy rejects(&form, &QDialog::rejected);
    play(rig, form.leODO1_N, script);
    // The whole list is compared, so a mark left behind on an earlier control fails the row as
    // well.
    QCOMPARE(cursorLook(&form), look);
    QCOMPARE(checkedRadio(&form), checked);
    QCOMPARE(form.leODO1_D->text(), diameter);
    // Both signals are counted in every row, so a script that should leave the dialog open fails
    // if it closes either way.
    QCOMPARE(accepts.size(), closed == QLatin1String("accepted") ? 1 : 0);
    QCOMPARE(rejects.size(), closed == QLatin1String("rejected") ? 1 : 0);
}

// A wheel event that reaches the scroll area is passed on to the dialog instead of scrolling.
void TestEncoderForm::wheelNeverScrollsTheArea()
{
    DialogRig rig;
    storeOdometer(rig, QStringLiteral("1"), QStringLiteral("3"));
    EncoderForm form(rig.host, rig.test.get());
    // Made low enough for the content not to fit. The scroll bar gets its range only once the
    // shown window has been laid out, hence the wait below.
    form.resize(form.width(), 300);
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    QScrollBar *bar = form.scrollArea->verticalScrollBar();
    // With an empty range the bar would stay at 0 whatever happened, and the checks in the loop
    // could not fail.
    QVERIFY(bar->maximum() > 0);
    // Both are tried because a scroll area handles the events of its viewport as well as its own.
    // The casts give the list a single element type.
    for (QWidget *target : {static_cast<QWidget *>(form.scrollArea->viewport()), static_cast<QWidget *>(form.scrollArea)}) {
        // An angle of -120 is one notch downwards, the direction in which a bar standing at 0
        // could move; an upward notch would leave it at 0 anyway.
        QWheelEvent event(QPointF(10, 10), form.scrollArea->mapToGlobal(QPointF(10, 10)), QPoint(), QPoint(0, -120),
                          Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(target, &event);
        // An unaccepted wheel event is what lets Qt offer it to the parent widget.
        QVERIFY(!event.isAccepted());
        QCOMPARE(bar->value(), 0);
    }
}

void TestEncoderForm::shiftKeysGoToParent_data()
{
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<bool>("toParent");
    QTest::newRow("Shift+F3") << int(Qt::ShiftModifier) << true;
    QTest::newRow("F3") << int(Qt::NoModifier) << false;
}

void TestEncoderForm::shiftKeysGoToParent()
{
    QFETCH(int, modifiers);
    QFETCH(bool, toParent);
    DialogRig rig;
    // Declared before the form so that it is destroyed after it. In the other order the parent
    // would try to delete a child that lives on the stack.
    KeyRecorder parent;
    EncoderForm form(rig.host, rig.test.get(), &parent);
    rig.forward.attach(&form);
    rig.forward.key(Qt::Key_F3, Qt::KeyboardModifiers(modifiers));
    const QList<int> expected = toParent ? QList<int>{Qt::Key_F3} : QList<int>{};
    // The whole list is compared, so a key passed on twice fails too.
    QCOMPARE(parent.keys, expected);
}

void TestEncoderForm::calibrationWizard_data()
{
    QTest::addColumn<bool>("unitPresent");
    QTest::addColumn<bool>("distanceAccepted");
    QTest::newRow("run") << true << true;
    QTest::newRow("distance cancelled") << true << false;
    // The second value plays no part here, because the test ends once the button is seen to be
    // disabled.
    QTest::newRow("no odometer unit") << false << true;
}

// The calibration button runs the distance dialog and then the wizard on the device test: the
// counter reset first, the wizard's next command through the dialog into the device test.
void TestEncoderForm::calibrationWizard()
{
    QFETCH(bool, unitPresent);
    QFETCH(bool, distanceAccepted);
    // Profile 1 is one in which the calibration button is shown.
    DialogRig rig(1);
    rig.setOdometerUnit(unitPresent);
    EncoderForm form(rig.host, rig.test.get());
    QCOMPARE(form.btCalibration->isEnabled(), unitPresent);
    QVERIFY(!form.btCalibration->isHidden());
    if (!unitPresent)
        return;

    // Gives the pending command a known start, so that any later value comes from the wizard and
    // an unchanged one shows that nothing was sent.
    rig.test->pendingCommand = CDeviceTest::Poll;
    QStringList seen;
    CDeviceTest::eBTPCommand atStart = CDeviceTest::Poll;
    CDeviceTest::eBTPCommand afterReady = CDeviceTest::Poll;
    // Clicking the calibration button does not return until the modal dialogs have closed, so they
    // have to be operated from a timer that fires inside their event loops.
    QTimer driver;
    connect(&driver, &QTimer::timeout, this, [&] {
        // Null when no modal dialog is open. Both casts then give null too, and the tick does
        // nothing. Each branch closes its dialog within a single tick, so each dialog is noted
        // once.
        QWidget *modal = QApplication::activeModalWidget();
        if (auto *distance = qobject_cast<CalibrDistForm *>(modal)) {
            seen << QStringLiteral("distance");
            if (distanceAccepted) {
                distance->button(15)->setChecked(true);
                distance->accept();
            } else {
                distance->reject();
            }
        } else if (auto *wizard = qobject_cast<CalibrForm *>(modal)) {
            seen << QStringLiteral("wizard");
            // Read before the answer is simulated, to catch the command the wizard issued by
            // itself when it opened.
            atStart = rig.test->pendingCommand;
            // The unit has reset its counters: the wizard waits for the run.
            emit rig.test->commandAnswerReceived(CDeviceTest::ResetCounters);
            wizard->btReady->click();
            afterReady = rig.test->pendingCommand;
            // Closes the wizard without finishing the run; otherwise the click that opened it
            // would never return.
            wizard->reject();
        }
    });
    driver.start(0);
    // Blocks until the last dialog has closed, so everything the timer recorded is complete on the
    // next line.
    form.btCalibration->click();
    driver.stop();

    // Cancelling the distance dialog ends the sequence, and the wizard must not open.
    const QStringList expected = distanceAccepted ? QStringList{"distance", "wizard"} : QStringList{"distance"};
    QCOMPARE(seen, expected);
    if (distanceAccepted) {
        // The button chosen in the distance dialog, 15, ends up as text in entry 9 of the host's
        // table.
        QCOMPARE(rig.host.table.value(9), QStringLiteral("15"));
        QCOMPARE(atStart, CDeviceTest::ResetCounters);
        // Pressing the ready button after the reset was answered replaces the pending
        // ResetCounters with ReadCounters.
        QCOMPARE(afterReady, CDeviceTest::ReadCounters);
    } else {
        // Without a confirmed distance no command may reach the device test, so the Poll set at
        // the start is still pending.
        QCOMPARE(rig.test->pendingCommand, CDeviceTest::Poll);
    }
    // The dialog stays open and stores nothing of its own.
    QVERIFY(form.result() != QDialog::Accepted);
    QVERIFY(rig.profileValue("DispSensorTypeEx").isEmpty());
}

// Supplies a main() with the application object that widgets need and runs the private slots as
// tests. The .moc include after it is needed because a class with Q_OBJECT is defined in this
// source file and not in a header.
QTEST_MAIN(TestEncoderForm)
#include "tst_encoderform.moc"
