// The samples per trace, recording mode, permittivity and time range dialogs of a scan profile:
// what they offer, store and refuse, and their wheel and key cursor, driven as the set-up menu
// drives them.
#include "epsilonform.h"
#include "pointsnumform.h"
#include "profiledialogkit.h"
#include "rangeform.h"
#include "scanmodeform.h"
#include "settingsfile.h"

#include <QGroupBox>
#include <QSignalSpy>
#include <QtTest>

namespace {

// The texts come in the order of the buttons, so a comparison with a literal list checks the order
// of the choices as well as which ones are offered.
QStringList texts(const QList<QRadioButton *> &buttons)
{
    QStringList list;
    for (const QRadioButton *b : buttons)
        list << b->text();
    return list;
}

// Reads the settings back from the disk instead of asking the settings object, so a value that was
// only set in memory is not found. A file that cannot be opened gives an empty string, which makes
// a later contains() check fail instead of passing unnoticed.
QString fileText(SettingsFile &settings)
{
    QFile file(settings.filePath());
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    return QString::fromUtf8(file.readAll());
}

} // namespace

// Qt Test runs each slot ending in _data first and then calls the slot of the same name once per
// row. The rig and the dialog are locals of the test slot, so no row sees what an earlier one
// stored.
class TestProfileParamDialogs : public QObject
{
    Q_OBJECT

private slots:
    void samplesChoices_data();
    void samplesChoices();
    void samplesStoredOnlyWhenAccepted();
    void scanModeSteps_data();
    void scanModeSteps();
    void scanModeByStepHidden_data();
    void scanModeByStepHidden();
    void scanModeRefusesStep_data();
    void scanModeRefusesStep();
    void scanModeStepEditing();
    void epsilonStart_data();
    void epsilonStart();
    void epsilonTyping();
    void epsilonCursor_data();
    void epsilonCursor();
    void epsilonAcceptStores();
    void rangeSteps_data();
    void rangeSteps();
    void rangeLabels_data();
    void rangeLabels();
    void rangeStoredStep_data();
    void rangeStoredStep();
    void highlightCycle_data();
    void highlightCycle();
    void escapeAndReturnWithoutHighlight_data();
    void escapeAndReturnWithoutHighlight();
};

// --- samples per trace ----------------------------------------------------------------------

void TestProfileParamDialogs::samplesChoices_data()
{
    QTest::addColumn<QString>("zur3");
    QTest::addColumn<QString>("limit");
    QTest::addColumn<int>("profile");
    QTest::addColumn<QStringList>("expected");
    const QStringList notZur{QStringLiteral("256"), QStringLiteral("511")};
    QTest::newRow("not ZUR-3") << "0" << "511" << 5 << notZur;
    // The profile caps the list below the limit: with the same 4096, profile 0 stops at 1024 and
    // profile 3 at 2048, while profiles 4 and 5 go up to the limit itself.
    QTest::newRow("ZUR-3 4096 Concrete") << "1" << "4096" << 0 << QStringList{"256", "512", "1024"};
    QTest::newRow("ZUR-3 4096 Highway") << "1" << "4096" << 3 << QStringList{"256", "512", "1024", "2048"};
    QTest::newRow("ZUR-3 4096 Geophysics") << "1" << "4096" << 4 << QStringList{"256", "512", "1024", "2048", "4096"};
    QTest::newRow("ZUR-3 4096 User's") << "1" << "4096" << 5 << QStringList{"256", "512", "1024", "2048", "4096"};
    // A limit of 511 still offers 512, and the next row gets the same pair from a limit of 0. A
    // low limit therefore never leaves the dialog without choices in these rows.
    QTest::newRow("ZUR-3 511") << "1" << "511" << 5 << QStringList{"256", "512"};
    QTest::newRow("ZUR-3 0") << "1" << "0" << 4 << QStringList{"256", "512"};
}

void TestProfileParamDialogs::samplesChoices()
{
    QFETCH(QString, zur3);
    QFETCH(QString, limit);
    QFETCH(int, profile);
    QFETCH(QStringList, expected);
    DialogRig rig(profile);
    // Entries 27 and 28 of the host table are the ZUR-3 flag and the sample limit. They are set
    // before the form is built because the choices are compared straight after construction.
    rig.host.table.setValue(27, zur3);
    rig.host.table.setValue(28, limit);
    PointsNumForm dialog(rig.host);
    QCOMPARE(texts(dialog.choices()), expected);
    // The button rb10 carries "256" with either kind of unit. Where another test expects rb10 to
    // be checked, it means the choice of 256 samples.
    QCOMPARE(dialog.rb10->text(), QStringLiteral("256"));
}

// Builds the form twice over the same stored 511: first where 511 is a choice, then where it is
// not. The fallback to 256 must stay inside the dialog until Ok is pressed.
void TestProfileParamDialogs::samplesStoredOnlyWhenAccepted()
{
    DialogRig rig(3);
    rig.setProfileValue("SamplesNum", QStringLiteral("511"));
    rig.host.table.setValue(27, QStringLiteral("0"));
    {
        PointsNumForm dialog(rig.host);
        QCOMPARE(checkedRadio(&dialog), QStringLiteral("rb511"));
    }
    // Only ZUR-3 choices: 511 is not among them, so "256" is checked and accepting stores it.
    rig.host.table.setValue(27, QStringLiteral("1"));
    rig.host.table.setValue(28, QStringLiteral("4096"));
    PointsNumForm dialog(rig.host);
    QCOMPARE(checkedRadio(&dialog), QStringLiteral("rb10"));
    // Rejecting leaves the object usable, so the same dialog can be cancelled and then accepted.
    // The stored 511 has to survive the first step although the dialog already shows 256 as
    // checked.
    dialog.reject();
    QCOMPARE(rig.profileValue("SamplesNum"), QStringLiteral("511"));
    dialog.btOK->click();
    QCOMPARE(rig.profileValue("SamplesNum"), QStringLiteral("256"));
    // The profile value could be right in memory alone; this looks for the line in the file, where
    // the key has the section name of profile 3 in front.
    QVERIFY(fileText(rig.settings()).contains(QStringLiteral("Roads.SamplesNum=256")));
}

// --- recording mode -------------------------------------------------------------------------

void TestProfileParamDialogs::scanModeSteps_data()
{
    QTest::addColumn<QString>("step");
    QTest::addColumn<bool>("up");
    QTest::addColumn<QString>("expected");
    // A step of 10 down from 15 would give 5, which is below the minimum of 10. The click is then
    // ignored as a whole: the text stays 15 and is not pulled to 10.
    QTest::newRow("15 minus stays") << "15" << false << "15";
    QTest::newRow("20 minus") << "20" << false << "10";
    QTest::newRow("10 minus stays") << "10" << false << "10";
    QTest::newRow("100 plus") << "100" << true << "110";
    // The plus button does not stop at 1000000. The upper bound belongs to Ok, and
    // scanModeRefusesStep uses this same 1000010 as a refused value.
    QTest::newRow("1000000 plus") << "1000000" << true << "1000010";
}

void TestProfileParamDialogs::scanModeSteps()
{
    QFETCH(QString, step);
    QFETCH(bool, up);
    QFETCH(QString, expected);
    DialogRig rig(5);
    // WriteMode "1" is the "By move" mode, the one that uses the step; "0" is recording by time.
    rig.setProfileValue("WriteMode", QStringLiteral("1"));
    rig.setProfileValue("DispSensorTypeEx", QStringLiteral("3"));
    rig.setProfileValue("SaveStep", step);
    ScanModeForm dialog(rig.host);
    (up ? dialog.btUp : dialog.btDown)->click();
    QCOMPARE(dialog.leSaveStep->text(), expected);
}

void TestProfileParamDialogs::scanModeByStepHidden_data()
{
    QTest::addColumn<int>("profile");
    QTest::addColumn<bool>("shown");
    QTest::addColumn<QString>("afterContinuous");
    // The last column is the stop that follows "by time". Where the by-step choice is hidden, the
    // cursor must pass over it and land on rbWriteByDistance.
    QTest::newRow("Vorlane 32") << 1 << false << "rbWriteByDistance";
    QTest::newRow("Highway") << 3 << false << "rbWriteByDistance";
    QTest::newRow("Tunnel") << 2 << true << "rbWriteBySteps";
    QTest::newRow("User's settings") << 5 << true << "rbWriteBySteps";
}

void TestProfileParamDialogs::scanModeByStepHidden()
{
    QFETCH(int, profile);
    QFETCH(bool, shown);
    QFETCH(QString, afterContinuous);
    DialogRig rig(profile);
    rig.setProfileValue("WriteMode", QStringLiteral("0"));
    rig.setProfileValue("DispSensorTypeEx", QStringLiteral("3"));
    ScanModeForm dialog(rig.host);
    rig.forward.attach(&dialog);
    // The dialog is never shown here, so isVisible() would be false for each child. isHidden()
    // tells whether the button itself was hidden explicitly.
    QCOMPARE(!dialog.rbWriteBySteps->isHidden(), shown);
    // The first notch only makes the cursor appear, on the checked "by time" choice; the second
    // one moves it to the next stop.
    play(rig, &dialog, QStringLiteral("ff"));
    // The look is compared as a list, so a second widget left highlighted would fail the test as
    // well as a wrong one.
    QCOMPARE(cursorLook(&dialog), QStringList{afterContinuous});
}

void TestProfileParamDialogs::scanModeRefusesStep_data()
{
    QTest::addColumn<QString>("step");
    QTest::addColumn<bool>("accepted");
    QTest::newRow("empty") << "" << false;
    QTest::newRow("zero") << "0" << false;
    QTest::newRow("below 10") << "9" << false;
    QTest::newRow("above 1000000") << "1000010" << false;
    // Read as a floating-point number, 1e3 would be 1000 and within the range. The row demands
    // that such a notation is refused all the same.
    QTest::newRow("not a number") << "1e3" << false;
    QTest::newRow("10") << "10" << true;
    QTest::newRow("1000000") << "1000000" << true;
}

void TestProfileParamDialogs::scanModeRefusesStep()
{
    QFETCH(QString, step);
    QFETCH(bool, accepted);
    DialogRig rig(5);
    rig.setProfileValue("WriteMode", QStringLiteral("1"));
    rig.setProfileValue("DispSensorTypeEx", QStringLiteral("3"));
    rig.setProfileValue("SaveStep", QStringLiteral("50"));
    ScanModeForm dialog(rig.host);
    // Without its validator the line edit accepts whatever text it is given, so the refusal has to
    // come from the check the form makes on Ok.
    dialog.leSaveStep->setValidator(nullptr);
    dialog.leSaveStep->setText(step);
    QSignalSpy spy(&dialog, &QDialog::accepted);
    dialog.btOK->click();
    QCOMPARE(spy.count(), accepted ? 1 : 0);
    // The mark on the field and the refusal go together: a refused step is marked, an accepted one
    // is not.
    QCOMPARE(paramdialog::isMarkedInvalid(dialog.leSaveStep), !accepted);
    QCOMPARE(rig.profileValue("SaveStep"), accepted ? step : QStringLiteral("50"));
    // Another mode records without a step: the dialog closes, the bad text is not stored.
    if (!accepted) {
        dialog.rbWriteByTime->setChecked(true);
        dialog.btOK->click();
        // The spy has counted since before the first click. That click added nothing for a refused
        // step, so a total of 1 is the second click alone.
        QCOMPARE(spy.count(), 1);
        QCOMPARE(rig.profileValue("WriteMode"), QStringLiteral("0"));
        QCOMPARE(rig.profileValue("SaveStep"), QStringLiteral("50"));
    }
}

void TestProfileParamDialogs::scanModeStepEditing()
{
    DialogRig rig(5);
    rig.setProfileValue("WriteMode", QStringLiteral("1"));
    rig.setProfileValue("DispSensorTypeEx", QStringLiteral("3"));
    rig.setProfileValue("SaveStep", QStringLiteral("100"));
    ScanModeForm dialog(rig.host);
    rig.forward.attach(&dialog);
    // Show on "By move", onto the step, Return, two notches up, Return.
    play(rig, &dialog, QStringLiteral("ffr"));
    // The first notch shows the cursor on the checked mode, the second moves it to the step field,
    // and Return there starts the editing instead of closing the dialog.
    QVERIFY(dialog.stepEditing);
    // While the field is being edited a notch changes the number and not the cursor: 100 + 2 x 10
    // = 120. The closing Return ends the editing and takes the cursor away with it.
    play(rig, &dialog, QStringLiteral("bbr"));
    QCOMPARE(dialog.leSaveStep->text(), QStringLiteral("120"));
    QVERIFY(!dialog.cursor->highlightVisible);
    QVERIFY(!dialog.stepEditing);
    // The result of a dialog starts at 0 and accept() makes it 1, so the Return that ended the
    // editing did not accept the dialog.
    QCOMPARE(dialog.result(), 0);
    QVERIFY(cursorLook(&dialog).isEmpty());
}

// --- permittivity ---------------------------------------------------------------------------

void TestProfileParamDialogs::epsilonStart_data()
{
    QTest::addColumn<bool>("table");
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QString>("checked");
    QTest::addColumn<QString>("field");
    QTest::newRow("4 dry") << false << "4" << "rbDry" << "4";
    QTest::newRow("16 wet") << false << "16" << "rbWet" << "16";
    // The plain form has no choice for 5, so it falls to "Manual". The table form does have one,
    // and the same stored value checks radioButton_14 there.
    QTest::newRow("5 manual") << false << "5" << "rbManual" << "5";
    QTest::newRow("6.5 manual") << false << "6.5" << "rbManual" << "6.5";
    QTest::newRow("table 5 wet snow") << true << "5" << "radioButton_14" << "5";
    QTest::newRow("table 4.5 dry clay loam") << true << "4.5" << "radioButton_7" << "4.5";
    QTest::newRow("table 81 water") << true << "81" << "radioButton_12" << "81";
    QTest::newRow("table 2 manual") << true << "2" << "rbManual" << "2";
}

void TestProfileParamDialogs::epsilonStart()
{
    QFETCH(bool, table);
    QFETCH(QString, stored);
    QFETCH(QString, checked);
    QFETCH(QString, field);
    DialogRig rig(table ? 4 : 0);
    rig.setProfileValue("Epsilon", stored);
    // Both forms are handled through QDialog, which is why the field is looked up by its object
    // name below and not through a member.
    std::unique_ptr<QDialog> dialog;
    if (table)
        dialog = std::make_unique<EpsilonTableForm>(rig.host);
    else
        dialog = std::make_unique<EpsilonForm>(rig.host);
    QCOMPARE(checkedRadio(dialog.get()), checked);
    auto *edit = dialog->findChild<QLineEdit *>(QStringLiteral("leEpsilon"));
    QCOMPARE(edit->text(), field);
    // The field can be edited only under "Manual"; with a material checked it merely shows that
    // material's value.
    QCOMPARE(edit->isEnabled(), checked == QLatin1String("rbManual"));
}

void TestProfileParamDialogs::epsilonTyping()
{
    DialogRig rig(0);
    rig.setProfileValue("Epsilon", QStringLiteral("16"));
    EpsilonForm dialog(rig.host);
    rig.forward.attach(&dialog);
    // The text is set from code, which leaves "wet" checked for the stored 16. It is the digit key
    // that follows which has to switch to "Manual", and it appends to the text found there: "5"
    // becomes "52".
    dialog.core.leEpsilon->setText(QStringLiteral("5"));
    rig.forward.key(Qt::Key_2);
    QCOMPARE(checkedRadio(&dialog), QStringLiteral("rbManual"));
    QCOMPARE(dialog.core.leEpsilon->text(), QStringLiteral("52"));
    // A third digit would make 525. The key is refused as a whole and the text stays at 52, as
    // does the number behind it.
    rig.forward.key(Qt::Key_5);
    QCOMPARE(dialog.core.leEpsilon->text(), QStringLiteral("52"));
    QCOMPARE(dialog.core.epsilon, 52.0);
    rig.forward.key(Qt::Key_Backspace);
    rig.forward.key(Qt::Key_Backspace);
    QCOMPARE(dialog.core.leEpsilon->text(), QString());
    // An emptied field counts as 1.0, and Ok then stores "1", so no empty permittivity reaches the
    // profile.
    QCOMPARE(dialog.core.epsilon, 1.0);
    dialog.core.btOK->click();
    QCOMPARE(rig.profileValue("Epsilon"), QStringLiteral("1"));
}

void TestProfileParamDialogs::epsilonCursor_data()
{
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QString>("script");
    QTest::addColumn<QStringList>("looks");
    QTest::addColumn<QString>("value");
    const QStringList none;
    // Manual checked: the field is a stop between "Manual" and Ok.
    QTest::newRow("manual back") << "6.5" << "fbb" << QStringList{"rbDry"} << "6.5";
    // The first notch shows the cursor on the checked "Manual", the second takes it to the field,
    // which is a stop only while it is enabled.
    QTest::newRow("manual to field") << "6.5" << "ff" << QStringList{"leEpsilon"} << "6.5";
    QTest::newRow("manual field to ok") << "6.5" << "fff" << QStringList{"btOK"} << "6.5";
    // With "dry" checked the field is disabled, so the four notches are: show on "dry", two
    // choices onward to "Manual", then straight to Ok.
    QTest::newRow("dry skips field") << "4" << "ffff" << QStringList{"btOK"} << "4";
    // One step back from the first choice wraps round to the last stop, Cancel.
    QTest::newRow("dry back to cancel") << "4" << "fb" << QStringList{"btCancel"} << "4";
    // Return on the field, two notches toward the user, Return: 1.0 less, cursor gone.
    QTest::newRow("field editing") << "6.5" << "ffrffr" << none << "5.5";
    // Escape during editing is no undo: the one notch took 6.5 to 6, and 6 stays in the field. It
    // ends the editing and hides the cursor, but does not close the dialog.
    QTest::newRow("escape during editing") << "6.5" << "ffrfe" << none << "6";
}

void TestProfileParamDialogs::epsilonCursor()
{
    QFETCH(QString, stored);
    QFETCH(QString, script);
    QFETCH(QStringList, looks);
    QFETCH(QString, value);
    DialogRig rig(3);
    rig.setProfileValue("Epsilon", stored);
    EpsilonForm dialog(rig.host);
    rig.forward.attach(&dialog);
    play(rig, &dialog, script);
    QCOMPARE(cursorLook(&dialog), looks);
    QCOMPARE(dialog.core.leEpsilon->text(), value);
    // Bold is not the cursor's look: the row that ends with the cursor on this field expects a
    // plain font too.
    QVERIFY(!dialog.core.leEpsilon->font().bold());
    QCOMPARE(dialog.result(), 0);
}

void TestProfileParamDialogs::epsilonAcceptStores()
{
    DialogRig rig(4);
    EpsilonTableForm dialog(rig.host);
    auto *peat = dialog.findChild<QRadioButton *>(QStringLiteral("radioButton_13"));
    peat->click();
    QCOMPARE(dialog.core.leEpsilon->text(), QStringLiteral("65"));
    // Switching to "Manual" keeps the 65 taken from the chosen material, so the plus button starts
    // from there and makes 65.5.
    dialog.core.rbManual->click();
    QVERIFY(dialog.core.btUp->isEnabled());
    dialog.core.btUp->click();
    dialog.reject();
    // Nothing was stored for this profile beforehand, so a cancelled dialog must leave the value
    // empty.
    QCOMPARE(rig.profileValue("Epsilon"), QString());
    dialog.core.btOK->click();
    QCOMPARE(rig.profileValue("Epsilon"), QStringLiteral("65.5"));
}

// --- time range -----------------------------------------------------------------------------

void TestProfileParamDialogs::rangeSteps_data()
{
    QTest::addColumn<QString>("zur3");
    QTest::addColumn<QString>("limit");
    QTest::addColumn<int>("samples");
    QTest::addColumn<int>("mult");
    QTest::addColumn<int>("maxRange");
    QTest::addColumn<int>("expected");
    // Without ZUR-3 the count is a fixed 8; the quotient 511 / 511 would give only 1.
    QTest::newRow("not ZUR-3") << "0" << "511" << 511 << 0 << 0 << 8;
    QTest::newRow("4096 / 1024") << "1" << "4096" << 1024 << 0 << 0 << 4;
    // The quotient 4096 / 1024 = 4 is multiplied by 3 to make 12. In the row above, a multiplier
    // of 0 leaves the 4 as it is instead of giving no steps.
    QTest::newRow("ranges mult 3") << "1" << "4096" << 1024 << 3 << 0 << 12;
    // The maximum only cuts: 12 becomes 10 here, a maximum of 20 leaves 12, and 0 means no
    // maximum.
    QTest::newRow("max range 10") << "1" << "4096" << 1024 << 3 << 10 << 10;
    QTest::newRow("max range above") << "1" << "4096" << 1024 << 3 << 20 << 12;
}

void TestProfileParamDialogs::rangeSteps()
{
    QFETCH(QString, zur3);
    QFETCH(QString, limit);
    QFETCH(int, samples);
    QFETCH(int, mult);
    QFETCH(int, maxRange);
    QFETCH(int, expected);
    DialogRig rig(4);
    rig.host.table.setValue(27, zur3);
    rig.host.table.setValue(28, limit);
    rig.setProfileValue("SamplesNum", QString::number(samples));
    rig.test->rangesMult[0] = mult;
    rig.test->maxRange[0] = maxRange;
    // The second number is 0, which leaves out channel 2 and hides its group box; rangeStoredStep
    // passes 10 there and gets both channels.
    RangeForm dialog(rig.host, 10, 0, false, false, rig.test.get());
    QCOMPARE(dialog.maxStepCount(0), expected);
    // Without doubling each step up to the maximum is offered, so the list is as long as the
    // count.
    QCOMPARE(dialog.steps(0).size(), expected);
    QVERIFY(dialog.groupBox_2->isHidden());
}

void TestProfileParamDialogs::rangeLabels_data()
{
    QTest::addColumn<int>("profile");
    QTest::addColumn<int>("samples");
    QTest::addColumn<bool>("doubling");
    QTest::addColumn<QStringList>("labels");
    QTest::newRow("511 tall 10") << 0 << 511 << false << QStringList{"20 ns", "40 ns", "60 ns", "80 ns"};
    QTest::newRow("512 tall 10") << 0 << 512 << false << QStringList{"20 ns", "40 ns", "60 ns", "80 ns"};
    // The length of one step is 10 ns for each begun block of 256 samples: 511 and 512 make two
    // blocks and 20 ns, 513 begins a third and makes 30 ns.
    QTest::newRow("513 tall 10") << 0 << 513 << false << QStringList{"30 ns", "60 ns", "90 ns", "120 ns"};
    QTest::newRow("Geophysics all eight")
        << 4 << 256 << false << QStringList{"10 ns", "20 ns", "30 ns", "40 ns", "50 ns", "60 ns", "70 ns", "80 ns"};
    // With doubling only the steps 1, 2, 4 and 8 of the eight are offered, hence 10, 20, 40 and 80
    // ns.
    QTest::newRow("doubling") << 5 << 256 << true << QStringList{"10 ns", "20 ns", "40 ns", "80 ns"};
}

void TestProfileParamDialogs::rangeLabels()
{
    QFETCH(int, profile);
    QFETCH(int, samples);
    QFETCH(bool, doubling);
    QFETCH(QStringList, labels);
    DialogRig rig(profile);
    rig.host.table.setValue(27, QStringLiteral("0"));
    rig.setProfileValue("SamplesNum", QString::number(samples));
    RangeForm dialog(rig.host, 10, 0, doubling, false, rig.test.get());
    QCOMPARE(texts(dialog.choices(0)), labels);
}

void TestProfileParamDialogs::rangeStoredStep_data()
{
    QTest::addColumn<QString>("stored");
    QTest::addColumn<int>("checked");
    // The expected number is an index into the offered steps 1, 2, 4, 8, not the step itself: step
    // 4 has index 2. Step 3 is not in that list, so nothing is checked and the search below stays
    // at -1.
    QTest::newRow("4 is the third") << "4" << 2;
    QTest::newRow("3 is not offered") << "3" << -1;
    QTest::newRow("0 counts as 1") << "0" << 0;
}

void TestProfileParamDialogs::rangeStoredStep()
{
    QFETCH(QString, stored);
    QFETCH(int, checked);
    DialogRig rig(4);
    rig.host.table.setValue(27, QStringLiteral("0"));
    rig.setProfileValue("TallStep1", stored);
    RangeForm dialog(rig.host, 10, 10, true, false, rig.test.get());
    int found = -1;
    for (int i = 0; i < dialog.choices(0).size(); ++i)
        if (dialog.choices(0)[i]->isChecked())
            found = i;
    QCOMPARE(found, checked);
    QVERIFY(!dialog.groupBox_2->isHidden());
    // The first arrow key shows the cursor on the first checked step (channel 2 checks its 1).
    QTest::keyClick(dialog.choices(0).first(), Qt::Key_Down);
    // With 3 stored, channel 1 has no checked step, and the search for a checked one goes on to
    // channel 2, whose default step 1 is rbRange2_1.
    QCOMPARE(cursorLook(&dialog), QStringList{checked < 0 ? QStringLiteral("rbRange2_1") : dialog.choices(0)[checked]->objectName()});
    // Escape with the cursor showing only hides it, so the dialog is still open for the Ok further
    // down.
    QTest::keyClick(&dialog, Qt::Key_Escape);
    QVERIFY(cursorLook(&dialog).isEmpty());
    // One channel with nothing checked: the cursor shows on its first choice.
    RangeForm single(rig.host, 10, 0, true, false, rig.test.get());
    QTest::keyClick(single.choices(0).first(), Qt::Key_Down);
    // There is no second channel to fall back on here, so an index of -1 is raised to 0, the first
    // choice. This form is never accepted and leaves the profile alone.
    QCOMPARE(cursorLook(&single), QStringList{single.choices(0)[qMax(checked, 0)]->objectName()});
    // Accepting keeps a stored step that is not offered; channel 2 gets its checked step 1.
    dialog.btOK->click();
    // A stored 0 does not survive: it checked step 1, so "1" is written. The 3 matched no choice
    // and is written back unchanged.
    QCOMPARE(rig.profileValue("TallStep1"), checked < 0 ? stored : QString::number(dialog.steps(0).value(checked)));
    QCOMPARE(rig.profileValue("TallStep2"), QStringLiteral("1"));
}

// --- the cursor of every dialog -------------------------------------------------------------

namespace {

// The rows serve two tests; escapeAndReturnWithoutHighlight fetches only the kind. The names rb511
// and rbRange1_8 hold only for a unit that is not ZUR-3, so both tests set table entry 27 to "0"
// before they build the dialog.
void addDialogKinds()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("first");
    QTest::addColumn<QString>("last");
    QTest::newRow("samples") << "points" << "rb10" << "rb511";
    QTest::newRow("recording mode") << "scanmode" << "rbWriteByTime" << "rbWriteByDistance";
    QTest::newRow("permittivity") << "epsilon" << "rbDry" << "rbManual";
    QTest::newRow("permittivity table") << "epsilontable" << "radioButton" << "rbManual";
    QTest::newRow("range") << "range" << "rbRange1_1" << "rbRange1_8";
}

} // namespace

void TestProfileParamDialogs::highlightCycle_data()
{
    addDialogKinds();
}

void TestProfileParamDialogs::highlightCycle()
{
    QFETCH(QString, kind);
    QFETCH(QString, first);
    QFETCH(QString, last);
    DialogRig rig(5);
    rig.host.table.setValue(27, QStringLiteral("0"));
    rig.setProfileValue("WriteMode", QStringLiteral("0"));
    rig.setProfileValue("DispSensorTypeEx", QStringLiteral("3"));
    rig.setProfileValue("Epsilon", QStringLiteral("4"));
    rig.setProfileValue("TallStep1", QStringLiteral("1"));
    std::unique_ptr<QDialog> dialog = makeProfileDialog(kind, rig);
    rig.forward.attach(dialog.get());
    auto *lastChoice = dialog->findChild<QRadioButton *>(last);
    QVERIFY(lastChoice);
    // Manual and "By move" leave their fields out of the cycle while they are not chosen.
    lastChoice->setChecked(true);
    // Checking "Manual" enables its field, which would put one more stop between the last choice
    // and Ok. Disabling it by hand lets one sequence of steps fit each kind of dialog.
    if (kind == QLatin1String("epsilon") || kind == QLatin1String("epsilontable"))
        dialog->findChild<QLineEdit *>(QStringLiteral("leEpsilon"))->setEnabled(false);
    if (kind == QLatin1String("scanmode"))
        dialog->findChild<QLineEdit *>(QStringLiteral("leSaveStep"))->setEnabled(false);

    play(rig, dialog.get(), QStringLiteral("s"));
    QVERIFY(cursorLook(dialog.get()).isEmpty());
    // The cursor appears on the checked choice, which is the last one by now, and not on the first
    // choice of the dialog.
    play(rig, dialog.get(), QStringLiteral("f"));
    QCOMPARE(cursorLook(dialog.get()), QStringList{last});
    play(rig, dialog.get(), QStringLiteral("f"));
    QCOMPARE(cursorLook(dialog.get()), QStringList{QStringLiteral("btOK")});
    // This letter moves the cursor onward just as a notch does, from Ok to Cancel, so the two
    // kinds of input share one cursor.
    play(rig, dialog.get(), QStringLiteral("d"));
    QCOMPARE(cursorLook(dialog.get()), QStringList{QStringLiteral("btCancel")});
    // After Cancel the cycle starts again at the first choice, and the step back that follows
    // crosses the same boundary the other way.
    play(rig, dialog.get(), QStringLiteral("f"));
    QCOMPARE(cursorLook(dialog.get()), QStringList{first});
    play(rig, dialog.get(), QStringLiteral("b"));
    QCOMPARE(cursorLook(dialog.get()), QStringList{QStringLiteral("btCancel")});
    // Escape only hides the cursor.
    play(rig, dialog.get(), QStringLiteral("e"));
    QVERIFY(cursorLook(dialog.get()).isEmpty());
    QCOMPARE(dialog->result(), 0);
}

void TestProfileParamDialogs::escapeAndReturnWithoutHighlight_data()
{
    addDialogKinds();
}

void TestProfileParamDialogs::escapeAndReturnWithoutHighlight()
{
    QFETCH(QString, kind);
    DialogRig rig(5);
    rig.host.table.setValue(27, QStringLiteral("0"));
    std::unique_ptr<QDialog> dialog = makeProfileDialog(kind, rig);
    rig.forward.attach(dialog.get());
    // The signals are counted because result() is 0 both for a dialog still open and for a
    // rejected one, and this test has to tell the two apart.
    QSignalSpy accepted(dialog.get(), &QDialog::accepted);
    QSignalSpy rejected(dialog.get(), &QDialog::rejected);
    dialog->show();
    // With no cursor showing, Return has no stop to act on and must close nothing, while Escape
    // rejects the dialog. In highlightCycle the same Escape only hides the cursor, because one is
    // showing there.
    play(rig, dialog.get(), QStringLiteral("r"));
    QCOMPARE(accepted.count(), 0);
    QCOMPARE(rejected.count(), 0);
    play(rig, dialog.get(), QStringLiteral("e"));
    QCOMPARE(accepted.count(), 0);
    QCOMPARE(rejected.count(), 1);
}

// The macro supplies main() with a QApplication, which the widgets need. The class with Q_OBJECT
// is defined in a .cpp file, so its moc output has to be included after it.
QTEST_MAIN(TestProfileParamDialogs)
#include "tst_profileparamdialogs.moc"
