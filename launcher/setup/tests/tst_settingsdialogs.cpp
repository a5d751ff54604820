// The basic and additional settings dialogs of the new layout and what their openers do around
// them: what they show, write and refuse, the languages offered, the factory reset, the wheel
// passed on to the additional settings, and the saving, map mode, odometer and change-IP
// follow-ups.
#include "settingsdialogkit.h"

#include "addsetupform.h"
#include "addsetupformnew.h"
#include "ipsetupform.h"
#include "settingsopener.h"
#include "setupform.h"
#include "setupformnew.h"

#include <QCheckBox>
#include <QComboBox>
#include <QKeySequence>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QtTest>

namespace {

// Creates or replaces the file. True means that it opened and took every byte, so callers wrap it
// in QVERIFY.
bool writeFile(const QString &path, const QByteArray &data)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(data) == data.size();
}

// Presses the message box's button of `role` (Yes, Ok) or its only one.
bool answer(QWidget *modal, QMessageBox::StandardButton button, QString *text = nullptr)
{
    // False tells the caller that the modal window is no message box and has not been touched.
    auto *box = qobject_cast<QMessageBox *>(modal);
    if (!box)
        return false;
    // Title and text are joined as "title|text", the form of the "box" column in
    // factoryReset_data. They are read before the click, while the box is still open.
    if (text)
        *text = box->windowTitle() + QLatin1Char('|') + box->text();
    // A box without the asked button is closed instead, so its modal loop ends and the test does
    // not hang.
    if (QAbstractButton *b = box->button(button))
        b->click();
    else
        box->close();
    return true;
}

// The dialogs mark a refused field through its style sheet, so the mark can be read without
// painting anything.
bool isYellow(const QWidget *w)
{
    return w->styleSheet().contains(QLatin1String("yellow"));
}

} // namespace

// Qt Test runs the slots in the order of declaration and feeds each test from the slot of the same
// name ending in "_data", if there is one. Every test builds its own SettingsRig, so settings,
// status table and files do not carry over from one test or row to the next.
class TestSettingsDialogs : public QObject
{
    Q_OBJECT

private slots:
    void languages_data();
    void languages();
    void storedValuesNoEntryHas();
    void labelDurationDisablesOk();
    void fileNamePrefix_data();
    void fileNamePrefix();
    void writesEveryKey();
    void factoryReset_data();
    void factoryReset();
    void wheelReachesAdditionalSettings();
    void cartGeometry_data();
    void cartGeometry();
    void withoutOdometerUnit();
    void debugMessages();
    void shiftKeysGoToParent();
    void openerFollowUps_data();
    void openerFollowUps();
    void radarAddress_data();
    void radarAddress();
    void oldLayoutLists_data();
    void oldLayoutLists();
    void oldLayoutFollowsTheUnit();
    void oldLayoutValidation_data();
    void oldLayoutValidation();
    void oldLayoutWritesTheProfile_data();
    void oldLayoutWritesTheProfile();
    void oldAdditionalSettings_data();
    void oldAdditionalSettings();
};

void TestSettingsDialogs::languages_data()
{
    // "English" is offered without a file. The code stands between the last "_" and ".qm":
    // "VX_Main_ru.qm" gives "ru", shown as "Russian" and written as "ru". `choose` is the index in
    // the combo box.
    QTest::addColumn<QStringList>("files");
    QTest::addColumn<QStringList>("entries");
    QTest::addColumn<int>("choose");
    QTest::addColumn<QString>("written");
    QTest::newRow("none") << QStringList() << QStringList{"English"} << 0 << "en";
    QTest::newRow("Russian") << QStringList{"VX_Main_ru.qm"} << QStringList{"English", "Russian"} << 1 << "ru";
    // No code after the last "_", or one no locale knows: nothing to offer.
    QTest::newRow("no code") << QStringList{"VX_Main_.qm", "VX_Main.qm", "VX_Main_ru.txt"} << QStringList{"English"} << 0 << "en";
}

void TestSettingsDialogs::languages()
{
    QFETCH(QStringList, files);
    QFETCH(QStringList, entries);
    QFETCH(int, choose);
    QFETCH(QString, written);
    SettingsRig rig;
    // The files have to exist before the dialog is built, since its list is compared right after
    // construction.
    for (const QString &name : files)
        QVERIFY(writeFile(rig.host.fixture.dir.filePath(name), "qm"));
    SetupFormNew dialog(rig.host, rig.test.get());
    QStringList shown;
    for (int i = 0; i < dialog.cbLanguage->count(); ++i)
        shown << dialog.cbLanguage->itemText(i);
    QCOMPARE(shown, entries);
    // The log counts the .qm files found, not the languages offered: the "no code" row logs 2,
    // although its list holds just "English".
    QVERIFY(rig.host.fixture.logged(QStringLiteral("Language files count: %1").arg(files.filter(".qm").size())));
    dialog.cbLanguage->setCurrentIndex(choose);
    dialog.btOk->click();
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
    QCOMPARE(rig.host.value("Language"), written);
}

// Stored values that the page cannot show are treated in two ways. The combo box falls back to an
// entry, and Ok writes that entry; the radio buttons all stay off, and Ok leaves the stored mode
// alone.
void TestSettingsDialogs::storedValuesNoEntryHas()
{
    SettingsRig rig;
    rig.host.set("PQAdd", QStringLiteral("3"));
    rig.host.set("MapMode", QStringLiteral("5"));
    SetupFormNew dialog(rig.host, rig.test.get());
    QCOMPARE(dialog.cbPQAdd->currentText(), QStringLiteral("1"));
    for (QRadioButton *b : {dialog.rbMapAuto, dialog.rbMapOnline, dialog.rbMapOffline})
        QVERIFY(!b->isChecked());
    dialog.btOk->click();
    // The unknown 3 has been replaced by the entry shown, while the 5 below survives because no
    // button was chosen.
    QCOMPARE(rig.host.value("PQAdd"), QStringLiteral("1"));
    QCOMPARE(rig.host.value("MapMode"), QStringLiteral("5"));
}

// The duration counts only while sound labels are on. The test enters a refused 0, sees Ok go off,
// then turns the labels off and sees Ok come back with the 0 still in the field.
void TestSettingsDialogs::labelDurationDisablesOk()
{
    SettingsRig rig;
    SetupFormNew dialog(rig.host, rig.test.get());
    QVERIFY(dialog.btOk->isEnabled());
    QVERIFY(!dialog.leLabelDur->isEnabled());
    dialog.rbSoundLabel->setChecked(true);
    // The text is set after the radio button, as the field is disabled until sound labels are
    // chosen.
    dialog.leLabelDur->setText(QStringLiteral("0"));
    // Only the half-second check follows the page.
    QTRY_VERIFY_WITH_TIMEOUT(!dialog.btOk->isEnabled(), 2000);
    QVERIFY(dialog.leLabelDur->isEnabled());
    dialog.rbSimpleLabel->setChecked(true);
    QTRY_VERIFY_WITH_TIMEOUT(dialog.btOk->isEnabled(), 2000);
    QVERIFY(!dialog.leLabelDur->isEnabled());
    dialog.btOk->click();
    QCOMPARE(rig.host.value("SoundLabelMode"), QStringLiteral("No"));
    // The unused duration is written as it stands, so a 0 can be stored together with the mode
    // "No".
    QCOMPARE(rig.host.value("SoundLabelDuration"), QStringLiteral("0"));
}

void TestSettingsDialogs::fileNamePrefix_data()
{
    // Separators are refused because they would turn the prefix into a path. Two dots in a row are
    // refused anywhere in the text, so "x..y" fails, while the single dot of "a.b" passes.
    QTest::addColumn<QString>("prefix");
    QTest::addColumn<bool>("accepted");
    QTest::newRow("plain") << "P001" << true;
    QTest::newRow("dots inside a name") << "a.b" << true;
    QTest::newRow("slash") << "a/b" << false;
    QTest::newRow("backslash") << "a\\b" << false;
    QTest::newRow("parent folder") << ".." << false;
    QTest::newRow("parent inside") << "x..y" << false;
}

void TestSettingsDialogs::fileNamePrefix()
{
    QFETCH(QString, prefix);
    QFETCH(bool, accepted);
    SettingsRig rig;
    SetupFormNew dialog(rig.host, rig.test.get());
    // The dialog must be visible first, otherwise isVisible() could not tell a refused Ok from an
    // accepted one.
    dialog.show();
    dialog.leFileNamePrefix->setText(prefix);
    // Ok refuses at once, before the half-second check has disabled it.
    dialog.accept();
    // A dialog that was never accepted has the result Rejected, so one comparison covers both
    // outcomes.
    QCOMPARE(dialog.result() == QDialog::Accepted, accepted);
    QCOMPARE(dialog.isVisible(), !accepted);
    // A refused prefix must not reach the settings: the key stays empty, as it was in the new rig.
    QCOMPARE(rig.host.value("FileNamePrefix"), accepted ? prefix : QString());
    QCOMPARE(paramdialog::isMarkedInvalid(dialog.leFileNamePrefix), !accepted);
    // The refusal disables Ok by itself, without waiting for the timed check.
    QCOMPARE(dialog.btOk->isEnabled(), accepted);
}

// Changes the controls of the basic settings page, presses Ok and compares the keys one by one.
// The defaults of a new rig are checked first, so that the later values are known to come from the
// controls.
void TestSettingsDialogs::writesEveryKey()
{
    SettingsRig rig;
    QTemporaryDir data;
    // This is the folder that the browse button below is to receive, so no folder window has to be
    // operated.
    rig.host.chosenFolder = data.path();
    SetupFormNew dialog(rig.host, rig.test.get());
    QCOMPARE(dialog.lbNameChannel1->text(), QStringLiteral("not connected"));
    QVERIFY(!dialog.leFileNamePrefix->isEnabled());
    QCOMPARE(dialog.leFileNamePrefix->text(), QStringLiteral("P000"));
    dialog.btBrowseWorkingDir->click();
    dialog.rbMapOffline->setChecked(true);
    dialog.rbSoundLabel->setChecked(true);
    dialog.leLabelDur->setText(QStringLiteral("7"));
    // The text of the entry is stored, not its index: index 4 is expected as "16" below.
    dialog.cbPQAdd->setCurrentIndex(4);
    dialog.rbMapByWheels->setChecked(true);
    dialog.ckReverse->setChecked(false);
    dialog.ckUseBaidu->setChecked(true);
    dialog.ckWriteGPRX->setChecked(true);
    // The box is ticked to make the field editable and unticked again after typing. The name must
    // be written even so, next to "UseFileNamePrefix" set to "No", and is not lost when the prefix
    // is switched off.
    dialog.ckUseFilePrefix->setChecked(true);
    QVERIFY(dialog.leFileNamePrefix->isEnabled());
    dialog.leFileNamePrefix->setText(QStringLiteral("Road7"));
    dialog.ckUseFilePrefix->setChecked(false);
    QVERIFY(!dialog.leFileNamePrefix->isEnabled());
    dialog.btOk->click();
    // Check boxes and the label and wheel choices are stored as "Yes" or "No", the map mode as a
    // number, where offline is 2.
    const QList<std::pair<const char *, QString>> expected = {
        {"MapMode", "2"},       {"DataPath", data.path()}, {"SoundLabelMode", "Yes"}, {"SoundLabelDuration", "7"},
        {"PQAdd", "16"},        {"MapByWheel", "Yes"},     {"ReverseRD", "No"},       {"UseBaidu", "Yes"},
        {"UseGPRX", "Yes"},     {"UseFileNamePrefix", "No"}, {"FileNamePrefix", "Road7"}, {"Language", "en"},
    };
    for (const auto &[key, value] : expected)
        QCOMPARE(rig.host.value(key), value);
    // The dialog itself saves nothing.
    QVERIFY(!rig.host.fileText("VX.cfg").contains(QLatin1String("Road7")));
}

void TestSettingsDialogs::factoryReset_data()
{
    QTest::addColumn<bool>("factoryCopy");
    QTest::addColumn<QString>("box");
    QTest::addColumn<QString>("prefixShown");
    // The box text is written as answer() joins it. "F1" comes from the factory file made in the
    // test, "Mine" from the stored settings.
    QTest::newRow("restored") << true << "Return to factory settings|Return to the factory settings is successful"
                              << "F1";
    QTest::newRow("no factory copy") << false << "Error|Cannot return to the factory settings" << "Mine";
}

void TestSettingsDialogs::factoryReset()
{
    QFETCH(bool, factoryCopy);
    QFETCH(QString, box);
    QFETCH(QString, prefixShown);
    SettingsRig rig;
    rig.host.set("FileNamePrefix", QStringLiteral("Mine"));
    // Saving first gives the reset a real file to replace, and gives the test a text to compare
    // with when nothing may change.
    QVERIFY(rig.host.settings()->save());
    const QString before = rig.host.fileText("VX.cfg");
    // The factory file is made after the save and before the dialog. Its prefix differs from the
    // stored one, so the field shows which file was loaded.
    if (factoryCopy)
        QVERIFY(writeFile(rig.host.path("VX.def"), "FileNamePrefix=F1\r\nRadarIP=10.0.0.200\r\n"));
    SetupFormNew dialog(rig.host, rig.test.get());
    QCOMPARE(dialog.leFileNamePrefix->text(), QStringLiteral("Mine"));

    // No changes nothing.
    whileModal([&] { dialog.btDefaults->click(); }, [](QWidget *m) { return !answer(m, QMessageBox::No); });
    QCOMPARE(rig.host.fileText("VX.cfg"), before);

    QString shown;
    // The callback returns true while a further modal window is expected and false after the last
    // one. Yes therefore returns true, and the message about the result, which follows as a second
    // box, ends the sequence.
    const QStringList seen = whileModal([&] { dialog.btDefaults->click(); }, [&](QWidget *m) {
        auto *question = qobject_cast<QMessageBox *>(m);
        // Both windows are message boxes, so the question is told apart by its text.
        if (question && question->text() == QLatin1String("Do you really want to return to the factory settings?"))
            return answer(m, QMessageBox::Yes);
        answer(m, QMessageBox::Ok, &shown);
        return false;
    });
    // The question and the result, nothing more.
    QCOMPARE(seen.size(), 2);
    QCOMPARE(shown, box);
    // The open dialog shows the restored values at once; it does not have to be opened again.
    QCOMPARE(dialog.leFileNamePrefix->text(), prefixShown);
    if (!factoryCopy)
        QCOMPARE(rig.host.fileText("VX.cfg"), before);
}

// The launcher hands its wheel events to the basic settings dialog. While the additional settings
// are open above it, that dialog has to pass them on, and it must take them back once the child
// has closed.
void TestSettingsDialogs::wheelReachesAdditionalSettings()
{
    SettingsRig rig;
    rig.host.setOdometerUnit(false);
    SetupFormNew dialog(rig.host, rig.test.get());
    bool childCursorShown = false;
    bool parentCursorStill = true;
    // The click returns only after the child dialog has closed, so the wheel is turned and both
    // cursors are read inside the callback, and kept in the two flags for the checks afterwards.
    whileModal([&] { dialog.btAddition->click(); }, [&](QWidget *modal) {
        auto *child = qobject_cast<AddSetupFormNew *>(modal);
        if (!child)
            return true;
        // The event goes to the parent on purpose; -120 is one notch in Qt's units.
        turnWheel(&dialog, "processWheelEvent", -120);
        childCursorShown = child->cursor->highlightVisible;
        parentCursorStill = !dialog.cursor->highlightVisible;
        // Without this click the child would stay open and the call above would not return.
        child->btOk->click();
        return false;
    });
    QVERIFY(childCursorShown);
    QVERIFY(parentCursorStill);
    // A flag left set would go on sending the wheel to a child that no longer exists.
    QVERIFY(!dialog.childDialogOpen);
    // Accepted additional settings are saved at once.
    QVERIFY(rig.host.fileText("VX.cfg").contains(QLatin1String("DebugLog=")));
    // Back in the basic settings the wheel is its own again: the first notch shows "cbPQAdd".
    turnWheel(&dialog, "processWheelEvent", -120);
    QVERIFY(dialog.cursor->highlightVisible);
    // The first notch makes the highlight visible on entry 0 and does not move it further.
    QCOMPARE(dialog.cursor->currentControl, 0);
    QVERIFY(dialog.cbPQAdd->styleSheet().contains(QLatin1String("background-color: black")));
}

void TestSettingsDialogs::cartGeometry_data()
{
    // `yellow` names the one field that must be marked; empty means that the values are accepted
    // and written. An offset of 0 is allowed, a diameter of 0 is not. Letters, an empty text and a
    // negative offset are refused.
    QTest::addColumn<QString>("diameter");
    QTest::addColumn<QString>("base");
    QTest::addColumn<QString>("offset");
    QTest::addColumn<QString>("yellow");
    QTest::newRow("offset 0") << "215" << "600" << "0" << "";
    QTest::newRow("offset -1") << "215" << "600" << "-1" << "leAntOfs";
    QTest::newRow("diameter 0") << "0" << "600" << "10" << "leD";
    QTest::newRow("letter in the base") << "215" << "60a" << "10" << "leBase";
    QTest::newRow("empty diameter") << "" << "600" << "10" << "leD";
}

void TestSettingsDialogs::cartGeometry()
{
    QFETCH(QString, diameter);
    QFETCH(QString, base);
    QFETCH(QString, offset);
    QFETCH(QString, yellow);
    SettingsRig rig;
    // Entries 4, 5 and 10 of the status table belong to leD, leBase and leAntOfs, both when the
    // dialog is filled and when Ok writes back.
    rig.host.fixture.table.setValue(4, QStringLiteral("300"));
    rig.host.fixture.table.setValue(5, QStringLiteral("500"));
    rig.host.fixture.table.setValue(10, QStringLiteral("20"));
    rig.host.set("LastCalibrationDate", QStringLiteral("01.02.24 10:11"));
    AddSetupFormNew dialog(rig.host, rig.test.get());
    QCOMPARE(dialog.leD->text(), QStringLiteral("300"));
    QCOMPARE(dialog.leAntOfs->text(), QStringLiteral("20"));
    QCOMPARE(dialog.leLastCalibration->text(), QStringLiteral("01.02.24 10:11"));
    QCOMPARE(dialog.cursor->currentControl, 0);
    dialog.leD->setText(diameter);
    dialog.leBase->setText(base);
    dialog.leAntOfs->setText(offset);
    // Nothing is waited for here: Ok must follow the typed text at once.
    QCOMPARE(dialog.btOk->isEnabled(), yellow.isEmpty());
    // The three fields are compared with the expected name, so a mark on the wrong field fails as
    // well as a missing one.
    for (QLineEdit *e : {dialog.leD, dialog.leBase, dialog.leAntOfs})
        QCOMPARE(isYellow(e), e->objectName() == yellow);
    // With a refused value Ok is disabled, so there is nothing to write and the rest does not
    // apply.
    if (!yellow.isEmpty())
        return;
    dialog.btOk->click();
    QCOMPARE(rig.host.fixture.table.value(4), diameter);
    QCOMPARE(rig.host.fixture.table.value(5), base);
    QCOMPARE(rig.host.fixture.table.value(10), offset);
}

// Without an odometer unit the cart geometry is out of reach: the fields are disabled and empty,
// they do not block Ok, the cursor passes them by and Ok leaves the status table alone.
void TestSettingsDialogs::withoutOdometerUnit()
{
    SettingsRig rig;
    rig.host.setOdometerUnit(false);
    rig.host.fixture.table.setValue(4, QStringLiteral("300"));
    const QString base = rig.host.fixture.table.value(5);
    AddSetupFormNew dialog(rig.host, rig.test.get());
    // The list needs its type spelled out, because the line edits and the button are pointers to
    // different classes.
    for (QWidget *w : std::initializer_list<QWidget *>{dialog.leD, dialog.leBase, dialog.leAntOfs, dialog.btCalibration})
        QVERIFY(!w->isEnabled());
    QVERIFY(dialog.leD->text().isEmpty());
    // An empty diameter blocks Ok while a unit is present, see cartGeometry_data. Here the same
    // empty field must not count.
    QVERIFY(dialog.btOk->isEnabled());
    // The cursor starts on the first usable row and never lands on the geometry.
    QCOMPARE(dialog.cursor->list().value(dialog.cursor->currentControl).objectName, QStringLiteral("ckDebugLog"));
    QStringList visited;
    // Twelve notches have to carry the cursor as far as btCancel, which is checked below. Without
    // that, the absence of the geometry fields would prove nothing.
    for (int i = 0; i < 12; ++i) {
        turnWheel(&dialog, "processWheelEvent", -120);
        visited << dialog.cursor->list().value(dialog.cursor->currentControl).objectName;
    }
    for (const char *name : {"leD", "leBase", "leAntOfs", "btCalibration"})
        QVERIFY(!visited.contains(QLatin1String(name)));
    QVERIFY(visited.contains(QStringLiteral("btCancel")));
    dialog.btOk->click();
    // The empty fields must not overwrite the cart values known before.
    QCOMPARE(rig.host.fixture.table.value(4), QStringLiteral("300"));
    QCOMPARE(rig.host.fixture.table.value(5), base);
}

// The mask of debug modules may be set by hand to a few modules. Ok must keep it while the log box
// is untouched and replace it, here 4 by 65535, when the box gets ticked.
void TestSettingsDialogs::debugMessages()
{
    SettingsRig rig;
    rig.host.setOdometerUnit(false);
    rig.host.set("DebugLog", QStringLiteral("No"));
    rig.host.set("DebugModulesMask", QStringLiteral("4"));
    {
        AddSetupFormNew dialog(rig.host, rig.test.get());
        // Another setting is changed so that the "Yes" below proves that Ok did write, and that
        // the old mask was not merely left over from a dialog that saved nothing.
        dialog.ckInvertY->setChecked(true);
        dialog.btOk->click();
    }
    QCOMPARE(rig.host.value("DebugLog"), QStringLiteral("No"));
    QCOMPARE(rig.host.value("DebugModulesMask"), QStringLiteral("4"));
    QCOMPARE(rig.host.value("InvertY"), QStringLiteral("Yes"));
    AddSetupFormNew dialog(rig.host, rig.test.get());
    dialog.ckDebugLog->setChecked(true);
    dialog.btOk->click();
    QCOMPARE(rig.host.value("DebugLog"), QStringLiteral("Yes"));
    QCOMPARE(rig.host.value("DebugModulesMask"), QStringLiteral("65535"));
}

// Takes the place of the launcher window as the outermost parent and records, as text such as
// "Shift+F3", the key presses that its child dialogs let through.
class ServiceKeys : public QWidget
{
public:
    QStringList keys;

protected:
    void keyPressEvent(QKeyEvent *event) override
    {
        keys << QKeySequence(event->keyCombination()).toString();
    }
};

void TestSettingsDialogs::shiftKeysGoToParent()
{
    SettingsRig rig;
    ServiceKeys window;
    // Each dialog is the parent of the next, which is the path the key has to climb. Local objects
    // are destroyed in reverse order, so a child is gone before its parent, which would otherwise
    // delete it a second time.
    SetupFormNew basic(rig.host, rig.test.get(), &window);
    AddSetupFormNew additional(rig.host, rig.test.get(), &basic);
    IPSetupForm network(rig.host, &additional);
    // From the innermost dialog up to the window, once.
    QTest::keyClick(&network, Qt::Key_F3, Qt::ShiftModifier);
    // (The Shift key's own press goes up as well.)
    QCOMPARE(window.keys.filter(QStringLiteral("F3")), QStringList{"Shift+F3"});
    // The passing key must not switch on the wheel highlight in a dialog on its way.
    QVERIFY(!basic.cursor->highlightVisible);
    // Return with no highlight does nothing; Escape rejects.
    basic.show();
    QTest::keyClick(&basic, Qt::Key_Return);
    QVERIFY(basic.isVisible());
    QTest::keyClick(&basic, Qt::Key_Escape);
    QVERIFY(!basic.isVisible());
    QCOMPARE(basic.result(), int(QDialog::Rejected));
}

void TestSettingsDialogs::openerFollowUps_data()
{
    // The first four columns are what happens in the dialog, the last three what must follow.
    // Command 2 needs Ok, a changed cart and an odometer unit together; otherwise it is 1. A new
    // address asks for 3 repeats and a saved file even when the dialog is cancelled, whereas a new
    // cart with Cancel saves nothing.
    QTest::addColumn<bool>("accept");
    QTest::addColumn<bool>("changeAddress");
    QTest::addColumn<bool>("changeCart");
    QTest::addColumn<bool>("odometerUnit");
    QTest::addColumn<bool>("saved");
    QTest::addColumn<int>("command");
    QTest::addColumn<int>("repeats");
    QTest::newRow("accepted, nothing changed") << true << false << false << true << true << 1 << 0;
    QTest::newRow("accepted, new cart") << true << false << true << true << true << 2 << 0;
    QTest::newRow("accepted, new cart, no unit") << true << false << true << false << true << 1 << 0;
    QTest::newRow("accepted, new address") << true << true << false << true << true << 1 << 3;
    QTest::newRow("cancelled") << false << false << true << true << false << 1 << 0;
    QTest::newRow("cancelled, new address") << false << true << false << true << true << 1 << 3;
}

void TestSettingsDialogs::openerFollowUps()
{
    QFETCH(bool, accept);
    QFETCH(bool, changeAddress);
    QFETCH(bool, changeCart);
    QFETCH(bool, odometerUnit);
    QFETCH(bool, saved);
    QFETCH(int, command);
    QFETCH(int, repeats);
    SettingsRig rig;
    rig.host.setOdometerUnit(odometerUnit);
    // Known starting values, so that the comparisons below show what the opener has set.
    rig.test->pendingCommand = CDeviceTest::ReadParameters;
    rig.test->changeIpRepeats = 0;
    rig.host.set("MapMode", QStringLiteral("1"));
    QDialog dialog;
    // The timer fires once the opener runs the dialog's event loop, so these changes happen while
    // the dialog is open, after the opener had its chance to note the old values.
    QTimer::singleShot(0, &dialog, [&] {
        if (changeAddress)
            rig.host.set("RadarIP", QStringLiteral("10.0.0.7"));
        if (changeCart)
            rig.host.fixture.table.setValue(5, QStringLiteral("640"));
        // Map mode and language change in every row, the cancelled ones included. Those rows thus
        // show that the new values are not applied without Ok.
        rig.host.set("MapMode", QStringLiteral("0"));
        rig.host.set("Language", QStringLiteral("ru"));
        accept ? dialog.accept() : dialog.reject();
    });
    const settingsopener::Outcome outcome = settingsopener::runBasicSettings(rig.host, rig.test.get(), dialog);
    QCOMPARE(outcome.accepted, accept);
    // Nothing has saved this rig before, so the file exists only if the opener wrote it.
    QCOMPARE(QFile::exists(rig.host.path("VX.cfg")), saved);
    QCOMPARE(int(rig.test->pendingCommand), command);
    QCOMPARE(rig.test->changeIpRepeats, repeats);
    // The host records every call: exactly one after Ok, with the new mode 0, and none after
    // Cancel.
    QCOMPARE(rig.host.mapModes, accept ? QList<int>{0} : QList<int>());
    QCOMPARE(rig.host.languages, accept ? QStringList{"ru"} : QStringList());
    QCOMPARE(outcome.languageChanged, accept);
}

void TestSettingsDialogs::radarAddress_data()
{
    // The reason quotes the offending group if a number is out of range, and the whole address if
    // a group is empty or the address as such cannot be used.
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("stored");  // empty: refused
    QTest::addColumn<QString>("reason");  // shown under the field when refused
    QTest::newRow("999.1.1.1") << "999.1.1.1" << "" << "999 is not a number from 0 to 255";
    QTest::newRow("empty group") << "10..0.1" << "" << "10..0.1 is incomplete: each of the four groups needs a number from 0 to 255";
    QTest::newRow("0.0.0.0") << "0.0.0.0" << "" << "0.0.0.0 is no address of a unit";
    QTest::newRow("255.255.255.255") << "255.255.255.255" << "" << "255.255.255.255 is a broadcast address";
    QTest::newRow("256 in the last group") << "10.0.0.256" << "" << "256 is not a number from 0 to 255";
    QTest::newRow("10.0.0.7") << "10.0.0.7" << "10.0.0.7" << "";
    // Groups are read as decimal numbers and stored without leading zeros: "010" is 10, not the
    // octal 8.
    QTest::newRow("leading zeros") << "010.000.000.007" << "10.0.0.7" << "";
}

void TestSettingsDialogs::radarAddress()
{
    QFETCH(QString, typed);
    QFETCH(QString, stored);
    QFETCH(QString, reason);
    SettingsRig rig;
    IPSetupForm dialog(rig.host);
    QCOMPARE(dialog.leIP->text(), QStringLiteral("10.0.0.200"));
    dialog.show();
    auto *problem = dialog.findChild<QLabel *>(QStringLiteral("lbIPProblem"));
    QVERIFY(problem);
    // The label exists from the start but is hidden, so there is no message before the first
    // refused Ok.
    QVERIFY(problem->isHidden());
    dialog.leIP->setText(typed);
    dialog.btOk->click();
    QCOMPARE(dialog.isVisible(), stored.isEmpty());
    QCOMPARE(isYellow(dialog.leIP), stored.isEmpty());
    // After a refusal the rig's former address must still be stored.
    QCOMPARE(rig.host.value("RadarIP"), stored.isEmpty() ? QStringLiteral("10.0.0.200") : stored);
    if (stored.isEmpty()) {
        // The reason stands under the field, whole, until the address is changed.
        QVERIFY(problem->isVisible());
        QCOMPARE(problem->text(), reason);
        // The label has just become visible, so the layout is brought up to date before positions
        // are measured.
        dialog.layout()->activate();
        // The lower edge of the field is converted to the dialog's coordinates; the label must
        // begin there or further down, not over the field.
        QVERIFY(problem->geometry().top() >= dialog.leIP->mapTo(&dialog, QPoint(0, dialog.leIP->height())).y());
        dialog.leIP->setText(QStringLiteral("10.0.0.7"));
        QVERIFY(problem->isHidden());
        // The field holds a valid new address now, but without Ok it must not be stored.
        dialog.btCancel->click();
        QCOMPARE(rig.host.value("RadarIP"), QStringLiteral("10.0.0.200"));
    }
}

namespace {

// Returns the texts in list order, so one comparison covers number, order and wording of the
// entries.
QStringList items(const QComboBox *combo)
{
    QStringList texts;
    for (int i = 0; i < combo->count(); ++i)
        texts << combo->itemText(i);
    return texts;
}

} // namespace

void TestSettingsDialogs::oldLayoutLists_data()
{
    // The expected ranges follow from blocks of 256 samples times `tall` times the step. With tall
    // 10 and 512 samples, two blocks, step 1 is 20 ns and step 3 is 60 ns. A 0 in rangesMult or
    // maxRange changes nothing.
    QTest::addColumn<bool>("zur3");
    QTest::addColumn<QString>("limit");         // status id 28
    QTest::addColumn<int>("multipoint");
    QTest::addColumn<int>("rangesMult");
    QTest::addColumn<int>("maxRange");
    QTest::addColumn<QString>("samples");       // stored "SamplesNum"
    QTest::addColumn<QStringList>("samplesList");
    QTest::addColumn<QStringList>("ranges");    // channel 1, tall 10
    // Not every unit a ZUR-3: steps 1 to 8, two blocks of 256 at 511 samples.
    QTest::newRow("not ZUR-3") << false << "" << 1 << 0 << 0 << "511" << QStringList{"256", "511"}
                               << QStringList{"20 ns", "40 ns", "60 ns", "80 ns", "100 ns", "120 ns", "140 ns", "160 ns"};
    // Multipoint 2 leaves the steps 1, 2, 4 and 8. One block of 256 samples at tall 10 makes them
    // 10, 20, 40 and 80 ns.
    QTest::newRow("not ZUR-3, doubling") << false << "" << 2 << 0 << 0 << "256" << QStringList{"256", "511"}
                                         << QStringList{"10 ns", "20 ns", "40 ns", "80 ns"};
    // ZUR-3 with 2048 samples at the most: 2048 / 512 = 4 steps, times "Ranges mult", capped by
    // "Max range".
    QTest::newRow("ZUR-3 2048") << true << "2048" << 1 << 0 << 0 << "512" << QStringList{"256", "512", "1024", "2048"}
                                << QStringList{"20 ns", "40 ns", "60 ns", "80 ns"};
    QTest::newRow("ZUR-3, ranges mult 2") << true << "2048" << 1 << 2 << 0 << "512"
                                          << QStringList{"256", "512", "1024", "2048"}
                                          << QStringList{"20 ns", "40 ns", "60 ns", "80 ns", "100 ns", "120 ns", "140 ns", "160 ns"};
    // 2048 / 512 = 4 steps, times 2 gives 8, and the cap cuts them to 6, so the list ends at 120
    // ns.
    QTest::newRow("ZUR-3, max range 6") << true << "2048" << 1 << 2 << 6 << "512" << QStringList{"256", "512", "1024", "2048"}
                                        << QStringList{"20 ns", "40 ns", "60 ns", "80 ns", "100 ns", "120 ns"};
    // A limit that is no number leaves 256 as the one sample count and no range at all.
    QTest::newRow("ZUR-3, no limit") << true << "x" << 1 << 0 << 0 << "256" << QStringList{"256"} << QStringList();
}

void TestSettingsDialogs::oldLayoutLists()
{
    QFETCH(bool, zur3);
    QFETCH(QString, limit);
    QFETCH(int, multipoint);
    QFETCH(int, rangesMult);
    QFETCH(int, maxRange);
    QFETCH(QString, samples);
    QFETCH(QStringList, samplesList);
    QFETCH(QStringList, ranges);
    SettingsRig rig;
    // Entry 27 of the status table tells whether the units are ZUR-3, entry 28 holds their sample
    // limit. Both must be set before the dialog builds its lists.
    rig.host.fixture.table.setValue(27, zur3 ? QStringLiteral("1") : QStringLiteral("0"));
    rig.host.fixture.table.setValue(28, limit);
    // The arrays count channels from 0, so index 0 is channel 1 on the page.
    rig.test->tall[0] = 10;
    rig.test->multipoint[0] = multipoint;
    rig.test->rangesMult[0] = rangesMult;
    rig.test->maxRange[0] = maxRange;
    rig.host.set("SamplesNum", samples);
    // The stored step is one more than the index in the list, so 2 selects index 1. An empty list
    // has the index -1 instead.
    rig.host.set("TallStep1", QStringLiteral("2"));
    SetupForm dialog(rig.host, rig.test.get());
    QCOMPARE(dialog.windowTitle(), QStringLiteral("Basic settings"));
    QCOMPARE(items(dialog.cbSamplesNum), samplesList);
    QCOMPARE(dialog.cbSamplesNum->currentText(), samples);
    QCOMPARE(items(dialog.cbTallStep1), ranges);
    QCOMPARE(dialog.cbTallStep1->currentIndex(), ranges.size() >= 2 ? 1 : -1);
    // No unit on channel 2: its list is empty and disabled.
    QVERIFY(!dialog.cbTallStep2->isEnabled());
    QCOMPARE(dialog.cbTallStep2->count(), 0);
    dialog.btOk->click();
    // Without a current entry the step is not written: it stays as stored.
    QCOMPARE(rig.host.value("TallStep1"), QStringLiteral("2"));
    QVERIFY(rig.host.value("TallStep2").isEmpty());
}

// The lists have to be rebuilt while the dialog is open, both when a unit appears and when another
// sample count is chosen.
void TestSettingsDialogs::oldLayoutFollowsTheUnit()
{
    SettingsRig rig;
    SetupForm dialog(rig.host, rig.test.get());
    QVERIFY(!dialog.cbSamplesNum->isEnabled());
    QCOMPARE(dialog.lbNameChannel1->text(), QStringLiteral("not connected"));
    // A ZUR-3 unit answers while the dialog is open.
    rig.test->tall[0] = 20;
    rig.host.fixture.table.setValue(27, QStringLiteral("1"));
    rig.host.fixture.table.setValue(28, QStringLiteral("1024"));
    // The table and `tall` are filled before the signal, because the dialog reads them in response
    // to it and is checked right after.
    emit rig.test->antStateChanged();
    QVERIFY(dialog.cbSamplesNum->isEnabled());
    QCOMPARE(items(dialog.cbSamplesNum), (QStringList{"256", "512", "1024"}));
    dialog.cbSamplesNum->setCurrentIndex(2);
    // 1024 samples: four blocks, 1024 / 1024 = one step.
    QCOMPARE(items(dialog.cbTallStep1), QStringList{"80 ns"});
    // Back at 256 samples there is one block and 1024 / 256 = 4 steps, so tall 20 gives 20 to 80
    // ns in steps of 20.
    dialog.cbSamplesNum->setCurrentIndex(0);
    QCOMPARE(items(dialog.cbTallStep1), (QStringList{"20 ns", "40 ns", "60 ns", "80 ns"}));
    QCOMPARE(dialog.cbTallStep1->currentIndex(), 0);
}

void TestSettingsDialogs::oldLayoutValidation_data()
{
    // The save step must be a whole number above 0. Epsilon may have a fraction, written with a
    // point, and must be at least 1: 1 itself passes, 0.9 does not.
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("valid");
    QTest::newRow("step 0") << "leSaveStep" << "0" << false;
    QTest::newRow("step letters") << "leSaveStep" << "1a" << false;
    QTest::newRow("step 15") << "leSaveStep" << "15" << true;
    QTest::newRow("epsilon 0.9") << "leEpsilon" << "0.9" << false;
    QTest::newRow("epsilon 1") << "leEpsilon" << "1" << true;
    QTest::newRow("epsilon 7.5") << "leEpsilon" << "7.5" << true;
    QTest::newRow("epsilon with a comma") << "leEpsilon" << "7,5" << false;
}

void TestSettingsDialogs::oldLayoutValidation()
{
    QFETCH(QString, field);
    QFETCH(QString, text);
    QFETCH(bool, valid);
    SettingsRig rig;
    SetupForm dialog(rig.host, rig.test.get());
    dialog.rbUseODO1->setChecked(true);
    dialog.rbWriteByDistance->setChecked(true);
    // The column holds the object name of the field; a misspelled name gives null and stops the
    // test here.
    auto *edit = dialog.findChild<QLineEdit *>(field);
    QVERIFY(edit);
    edit->setText(text);
    // The half-second check follows the page.
    QTRY_COMPARE_WITH_TIMEOUT(dialog.btOk->isEnabled(), valid, 2000);
    QCOMPARE(isYellow(edit), !valid);
}

void TestSettingsDialogs::oldLayoutWritesTheProfile_data()
{
    // Each profile keeps its own copy of the settings under a key prefix. The names differ in one
    // place: the Highway profile uses "Roads.". The user's settings have no prefix.
    QTest::addColumn<int>("profile");
    QTest::addColumn<QString>("prefix");
    QTest::newRow("Highway") << 3 << "Roads.";
    QTest::newRow("Concrete") << 0 << "Concrete.";
    QTest::newRow("User's settings") << 5 << "";
}

void TestSettingsDialogs::oldLayoutWritesTheProfile()
{
    QFETCH(int, profile);
    QFETCH(QString, prefix);
    SettingsRig rig;
    // The profile has to be active before the dialog is built, as it decides which keys are read
    // and written.
    rig.host.settings()->setActiveProfile(profile);
    // Without a connected unit on channel 1 its range list would be empty and index 2 could not be
    // chosen.
    rig.test->tall[0] = 10;
    {
        SetupForm dialog(rig.host, rig.test.get());
        dialog.rbUseODO1->setChecked(true);
        dialog.rbWriteByDistance->setChecked(true);
        dialog.leSaveStep->setText(QStringLiteral("25"));
        dialog.cbSamplesNum->setCurrentIndex(0);
        dialog.cbTallStep1->setCurrentIndex(2);
        dialog.leEpsilon->setText(QStringLiteral("6.5"));
        dialog.btOk->click();
    }
    // Reads with the full key, prefix included, so the test does not depend on the active profile
    // being applied for it.
    const auto key = [&](const char *name) { return rig.host.settings()->value(prefix + QLatin1String(name)); };
    QCOMPARE(key("SaveStep"), QStringLiteral("25"));
    QCOMPARE(key("WriteMode"), QStringLiteral("1"));
    QCOMPARE(key("SamplesNum"), QStringLiteral("256"));
    // Index 2 is stored as step 3, and shown again as index 2 by the second dialog below.
    QCOMPARE(key("TallStep1"), QStringLiteral("3"));
    QCOMPARE(key("Epsilon"), QStringLiteral("6.5"));
    QCOMPARE(key("DispSensorTypeEx"), QStringLiteral("3"));
    QCOMPARE(key("ActiveSensorMask"), QStringLiteral("10010"));
    // A profile's value must not spill into the user's settings. With an empty prefix the plain
    // key is the one just written, so the check would be wrong there.
    if (!prefix.isEmpty())
        QVERIFY(rig.host.value("SaveStep").isEmpty());
    // Shown again next time.
    SetupForm again(rig.host, rig.test.get());
    QCOMPARE(again.leSaveStep->text(), QStringLiteral("25"));
    QCOMPARE(again.cbTallStep1->currentIndex(), 2);
    QCOMPARE(again.leEpsilon->text(), QStringLiteral("6.5"));
}

void TestSettingsDialogs::oldAdditionalSettings_data()
{
    // In the row without a unit the empty texts are not typed in; they just say that no field is
    // expected to be marked. As in the new layout, an offset of 0 is accepted and a diameter of 0
    // refused.
    QTest::addColumn<bool>("odometerUnit");
    QTest::addColumn<QString>("offset");
    QTest::addColumn<QString>("diameter");
    QTest::addColumn<bool>("okEnabled");
    QTest::newRow("offset 0") << true << "0" << "300" << true;
    QTest::newRow("offset -1") << true << "-1" << "300" << false;
    QTest::newRow("diameter 0") << true << "5" << "0" << false;
    QTest::newRow("no unit, geometry left out") << false << "" << "" << true;
}

void TestSettingsDialogs::oldAdditionalSettings()
{
    QFETCH(bool, odometerUnit);
    QFETCH(QString, offset);
    QFETCH(QString, diameter);
    QFETCH(bool, okEnabled);
    SettingsRig rig;
    rig.host.setOdometerUnit(odometerUnit);
    // Profile 3 has the prefix "Roads.", which is why the odometer keys below carry it.
    rig.host.settings()->setActiveProfile(3);
    rig.host.fixture.table.setValue(5, QStringLiteral("500"));
    rig.host.set("Roads.ODO0WheelDiameter", QStringLiteral("215"));
    rig.host.set("Roads.ODO0ImpCount", QStringLiteral("32"));
    // Kept for the row without a unit, where Ok must leave this entry as it was.
    const QString offsetBefore = rig.host.fixture.table.value(10);
    AddSetupForm dialog(rig.host, rig.test.get());
    QCOMPARE(dialog.leD->isEnabled(), odometerUnit);
    QCOMPARE(dialog.btCalibration->isEnabled(), odometerUnit);
    // The page counts odometers from 1 and the keys from 0: leODO1_D shows "ODO0WheelDiameter",
    // and leODO1_N is written to "ODO0ImpCount".
    QCOMPARE(dialog.leODO1_D->text(), QStringLiteral("215"));
    if (odometerUnit) {
        dialog.leD->setText(diameter);
        dialog.leAntOfs->setText(offset);
    }
    QCOMPARE(dialog.btOk->isEnabled(), okEnabled);
    QCOMPARE(isYellow(dialog.leAntOfs), offset == QLatin1String("-1"));
    QCOMPARE(isYellow(dialog.leD), diameter == QLatin1String("0"));
    if (!okEnabled)
        return;
    dialog.leODO1_N->setText(QStringLiteral("40"));
    dialog.ckDebugLog->setChecked(true);
    dialog.btOk->click();
    QCOMPARE(rig.host.value("Roads.ODO0ImpCount"), QStringLiteral("40"));
    // The count belongs to the profile alone, so the key without the prefix stays empty. The debug
    // mask below is read without a prefix, as it is shared by the profiles.
    QVERIFY(rig.host.value("ODO0ImpCount").isEmpty());
    QCOMPARE(rig.host.value("DebugModulesMask"), QStringLiteral("65535"));
    QCOMPARE(rig.host.fixture.table.value(10), odometerUnit ? offset : offsetBefore);
}

// The dialogs are widgets, so a full application object is needed here.
QTEST_MAIN(TestSettingsDialogs)
#include "tst_settingsdialogs.moc"
