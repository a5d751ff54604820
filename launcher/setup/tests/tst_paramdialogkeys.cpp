// The keys of every parameter dialog pressed as an operator presses them: on the shown dialog,
// with the focus on one of its controls (a push button, a choice, a field, a combo box). Up,
// Down, PageUp and PageDown move the cursor, Return and Enter act on its stop or start and end
// the editing of a field, and neither ever presses the button that happens to have the focus.
// Script letters: d/u Down/Up, D/U PageDown/PageUp, r Return, n Enter, e Escape.

#include "addsetupformnew.h"
#include "profiledialogkit.h"
#include "settingsdialogkit.h"
#include "setupformnew.h"

#include <QApplication>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>

namespace {

struct OpenDialog
{
    std::unique_ptr<DialogRig> profileRig;
    std::unique_ptr<SettingsRig> settingsRig;
    std::unique_ptr<QDialog> dialog;
};

OpenDialog makeDialog(const QString &kind)
{
    OpenDialog open;
    if (kind == QLatin1String("setup") || kind == QLatin1String("addsetup")) {
        open.settingsRig = std::make_unique<SettingsRig>();
        SettingsRig &rig = *open.settingsRig;
        // A wheel of 300 mm, a base of 500 mm and an offset of 20 mm: Ok is enabled.
        rig.host.fixture.table.setValue(4, QStringLiteral("300"));
        rig.host.fixture.table.setValue(5, QStringLiteral("500"));
        rig.host.fixture.table.setValue(10, QStringLiteral("20"));
        if (kind == QLatin1String("setup"))
            open.dialog = std::make_unique<SetupFormNew>(rig.host, rig.test.get());
        else
            open.dialog = std::make_unique<AddSetupFormNew>(rig.host, rig.test.get());
        return open;
    }
    open.profileRig = std::make_unique<DialogRig>(kind.startsWith(QLatin1String("epsilon")) ? 3 : 5);
    DialogRig &rig = *open.profileRig;
    storeFieldsOffered(rig);
    rig.setProfileValue("SamplesNum", QStringLiteral("256"));
    rig.setProfileValue("SaveStep", QStringLiteral("100"));
    rig.setProfileValue("ODO0WheelDiameter", QStringLiteral("215"));
    rig.setProfileValue("ODO0ImpCount", QStringLiteral("32"));
    rig.setProfileValue("TallStep1", QStringLiteral("1"));
    rig.setProfileValue("GPSType", QStringLiteral("2"));
    open.dialog = makeProfileDialog(kind, rig);
    return open;
}

Qt::Key scriptKey(QChar c)
{
    switch (c.unicode()) {
    case 'd': return Qt::Key_Down;
    case 'u': return Qt::Key_Up;
    case 'D': return Qt::Key_PageDown;
    case 'U': return Qt::Key_PageUp;
    case 'r': return Qt::Key_Return;
    case 'n': return Qt::Key_Enter;
    case 'e': return Qt::Key_Escape;
    default: return Qt::Key_unknown;
    }
}

} // namespace

class TestParamDialogKeys : public QObject
{
    Q_OBJECT
private slots:
    void keys_data();
    void keys();
};

void TestParamDialogKeys::keys_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("focus");
    QTest::addColumn<QString>("script");
    QTest::addColumn<QString>("checked");
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("closed");

    // Samples per trace, not all units ZUR-3, "256" stored: the stops are 256, 511, Ok, Cancel.
    QTest::newRow("samples: Return on the focused Ok does nothing") << "points" << "btOK" << "r" << "rb10" << "" << "" << "";
    QTest::newRow("samples: Enter on the focused Cancel does nothing") << "points" << "btCancel" << "n" << "rb10" << "" << "" << "";
    QTest::newRow("samples: Return checks the stop, Ok focused") << "points" << "btOK" << "ddr" << "rb511" << "" << "" << "";
    QTest::newRow("samples: Enter checks the stop, Cancel focused") << "points" << "btCancel" << "dDn" << "rb511" << "" << "" << "";
    QTest::newRow("samples: Return on the Ok stop accepts") << "points" << "btCancel" << "dddr" << "rb10" << "" << "" << "accepted";
    QTest::newRow("samples: Return on the Cancel stop rejects") << "points" << "btOK" << "uur" << "rb10" << "" << "" << "rejected";
    QTest::newRow("samples: a focused choice, Escape hides") << "points" << "rb10" << "dde" << "rb10" << "" << "" << "";
    QTest::newRow("samples: Escape with no cursor rejects") << "points" << "btOK" << "e" << "rb10" << "" << "" << "rejected";

    // Recording mode "By move", step 100: Return on the step edits it, arrows step by 10.
    QTest::newRow("recording mode: Return on the focused Ok does nothing") << "scanmode" << "btOK" << "r" << "rbWriteByDistance" << "leSaveStep" << "100" << "";
    QTest::newRow("recording mode: step editing, Ok focused") << "scanmode" << "btOK" << "ddruur" << "rbWriteByDistance" << "leSaveStep" << "120" << "";
    QTest::newRow("recording mode: step editing, field focused") << "scanmode" << "leSaveStep" << "ddrdr" << "rbWriteByDistance" << "leSaveStep" << "90" << "";
    QTest::newRow("recording mode: step editing, + focused") << "scanmode" << "btUp" << "ddrUr" << "rbWriteByDistance" << "leSaveStep" << "110" << "";
    QTest::newRow("recording mode: Return checks, Cancel focused") << "scanmode" << "btCancel" << "duur" << "rbWriteByTime" << "leSaveStep" << "100" << "";

    // Permittivity, 6.5 stored ("Manual"): the field is the stop after "Manual".
    QTest::newRow("permittivity: Return on the focused Ok does nothing") << "epsilon" << "btOK" << "r" << "rbManual" << "leEpsilon" << "6.5" << "";
    QTest::newRow("permittivity: value editing, Ok focused") << "epsilon" << "btOK" << "ddrddr" << "rbManual" << "leEpsilon" << "5.5" << "";
    QTest::newRow("permittivity: value editing, field focused") << "epsilon" << "leEpsilon" << "ddrur" << "rbManual" << "leEpsilon" << "7" << "";
    QTest::newRow("permittivity: Return on the Ok stop accepts") << "epsilon" << "btCancel" << "dddr" << "rbManual" << "leEpsilon" << "6.5" << "accepted";
    QTest::newRow("permittivity table: Return on the focused Ok does nothing") << "epsilontable" << "btOK" << "r" << "rbManual" << "leEpsilon" << "6.5" << "";
    QTest::newRow("permittivity table: value editing, Ok focused") << "epsilontable" << "btOK" << "ddrddr" << "rbManual" << "leEpsilon" << "5.5" << "";
    QTest::newRow("permittivity table: Return on the Cancel stop rejects") << "epsilontable" << "btOK" << "ddddr" << "rbManual" << "leEpsilon" << "6.5" << "rejected";

    // Time range, one channel of 8 steps, step 1 stored.
    QTest::newRow("range: Return on the focused Ok does nothing") << "range" << "btOK" << "r" << "rbRange1_1" << "" << "" << "";
    QTest::newRow("range: Return checks the stop, Ok focused") << "range" << "btOK" << "ddr" << "rbRange1_2" << "" << "" << "";
    QTest::newRow("range: PageUp from the focused Cancel") << "range" << "btCancel" << "UUUUn" << "rbRange1_8" << "" << "" << "";
    QTest::newRow("range: Return on the Cancel stop rejects") << "range" << "btOK" << "uur" << "rbRange1_1" << "" << "" << "rejected";

    // Odometer type, ODO-1 stored with "By move": the stops are VOV, ODO-1, ODO4, ODO-3, ...
    QTest::newRow("odometer: Return on the focused Ok does nothing") << "encoder" << "btOK" << "r" << "rbUseODO1" << "leODO1_D" << "215" << "";
    QTest::newRow("odometer: Return checks the stop, Ok focused") << "encoder" << "btOK" << "dddr" << "rbUseODO3" << "leODO1_D" << "155" << "";
    QTest::newRow("odometer: Return on the Cancel stop rejects") << "encoder" << "btCalibration" << "duur" << "rbUseODO1" << "leODO1_D" << "215" << "rejected";
    QTest::newRow("odometer: diameter editing, Ok focused") << "encoder" << "btOK" << "dddddddruur" << "rbUseODO1" << "leODO1_D" << "217" << "";

    // GPS and video, external receiver and photo marks: the step is the stop after Photomark.
    QTest::newRow("GPS: Return on the focused Ok does nothing") << "gpsv" << "btOK" << "r" << "rbGPSExternal" << "leFMSaveStep" << "1" << "";
    QTest::newRow("GPS: step editing, Ok focused") << "gpsv" << "btOK" << "ddddruur" << "rbGPSExternal" << "leFMSaveStep" << "3" << "";
    QTest::newRow("GPS: Return on the Ok stop accepts") << "gpsv" << "btCancel" << "dddddr" << "rbGPSExternal" << "leFMSaveStep" << "1" << "accepted";

    // The basic and additional settings: Return acts on the cursor's row, never on the focus.
    QTest::newRow("basic settings: Return on the focused Ok does nothing") << "setup" << "btOk" << "r" << "" << "" << "" << "";
    QTest::newRow("basic settings: Enter on the focused Cancel does nothing") << "setup" << "btCancel" << "n" << "" << "" << "" << "";
    QTest::newRow("basic settings: Return on the Ok row accepts") << "setup" << "btCancel" << "uuur" << "" << "" << "" << "accepted";
    QTest::newRow("basic settings: Return on the Cancel row rejects") << "setup" << "btOk" << "uur" << "" << "" << "" << "rejected";
    QTest::newRow("additional settings: Return on the focused Ok does nothing") << "addsetup" << "btOk" << "r" << "" << "" << "" << "";
    QTest::newRow("additional settings: diameter editing, Ok focused") << "addsetup" << "btOk" << "drdr" << "" << "leD" << "299" << "";
    QTest::newRow("additional settings: Return on the Cancel row rejects") << "addsetup" << "btOk" << "uur" << "" << "" << "" << "rejected";
}

void TestParamDialogKeys::keys()
{
    QFETCH(QString, kind);
    QFETCH(QString, focus);
    QFETCH(QString, script);
    QFETCH(QString, checked);
    QFETCH(QString, field);
    QFETCH(QString, value);
    QFETCH(QString, closed);
    OpenDialog open = makeDialog(kind);
    QDialog *dialog = open.dialog.get();
    QVERIFY(dialog);
    QSignalSpy accepted(dialog, &QDialog::accepted);
    QSignalSpy rejected(dialog, &QDialog::rejected);
    auto *fieldEdit = field.isEmpty() ? nullptr : dialog->findChild<QLineEdit *>(field);
    // Without an expected value the field must come out as it went in.
    const QString before = fieldEdit ? fieldEdit->text() : QString();
    if (fieldEdit && value.isEmpty())
        value = before;
    dialog->show();
    dialog->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(dialog));
    auto *target = dialog->findChild<QWidget *>(focus);
    QVERIFY2(target, qPrintable(focus));
    target->setFocus();
    QTRY_COMPARE(QApplication::focusWidget(), target);

    for (QChar c : script) {
        QWidget *receiver = QApplication::focusWidget();
        QTest::keyClick(receiver ? receiver : dialog, scriptKey(c));
    }

    QCOMPARE(accepted.count(), closed == QLatin1String("accepted") ? 1 : 0);
    QCOMPARE(rejected.count(), closed == QLatin1String("rejected") ? 1 : 0);
    if (!checked.isEmpty())
        QCOMPARE(checkedRadio(dialog), checked);
    if (fieldEdit) {
        QCOMPARE(fieldEdit->text(), value);
        QVERIFY(!fieldEdit->font().bold());
    }
    if (closed.isEmpty())
        QVERIFY(dialog->isVisible());
}

QTEST_MAIN(TestParamDialogKeys)
#include "tst_paramdialogkeys.moc"
