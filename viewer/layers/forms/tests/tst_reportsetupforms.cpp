// The set-up dialogs of the layer reports, offscreen, on real settings files in a temporary
// folder. Runs under a comma-decimal locale: the dialogs read and store C-locale decimals.
#include "layersreportsetupform.h"
#include "ldreportsetupform.h"
#include "settingsfile.h"

#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// Tells the styles apart by their background text alone. Whatever lacks the yellow background
// counts as "white", an empty style sheet included.
QString yellow(const char *valid)
{
    return QString::fromLatin1(valid).contains(QLatin1String("background-color:yellow")) ? QStringLiteral("yellow")
                                                                                           : QStringLiteral("white");
}

QString colour(const QLineEdit *edit)
{
    return yellow(edit->styleSheet().toLatin1().constData());
}

// A failed check in here returns from this helper only; the calling function runs on, with the
// test already marked as failed.
void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(f.write(bytes), bytes.size());
}

} // namespace

// Each test opens its own settings objects on two small files and drives a real dialog through its
// widgets. What a dialog changed in memory is read from the object it was given; what reached the
// disk is read by opening the file again.
class TestReportSetupForms : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void stepDialogStartsFromSettings_data();
    void stepDialogStartsFromSettings();
    void stepField_data();
    void stepField();
    void stepDialogStores_data();
    void stepDialogStores();
    void stepDialogCancel();

    void roadDialogForm();
    void roadDialogShowsSettings();
    void roadDialogChecks_data();
    void roadDialogChecks();
    void roadDialogChecksOnItsTimer();
    void roadDialogStores_data();
    void roadDialogStores();
    void roadDialogCancel();

private:
    // Opens the file anew at each call, so a second call shows what is on the disk while the first
    // object holds the changes made in memory.
    std::unique_ptr<SettingsFile> suite();
    std::unique_ptr<SettingsFile> ldv() { return std::make_unique<SettingsFile>(m_dir.filePath(QStringLiteral("VX_LDV.cfg"))); }
    // One folder serves the whole run, so the tests stay independent only because init() rewrites
    // both files.
    QTemporaryDir m_dir;
};

// Qt Test runs this before every test function and again before every data row, so no row sees
// files written by an earlier one.
void TestReportSetupForms::init()
{
    QVERIFY(m_dir.isValid());
    // The "Roads." profile is active; another profile has a permittivity of its own.
    writeFile(m_dir.filePath(QStringLiteral("VX.cfg")), "ActiveProfile=3\r\nRoads.Epsilon=9\r\nGeology.Epsilon=16\r\n");
    // Direction and file type are the opposite of what roadDialogStores() chooses, so that test
    // can't pass on values that were merely left alone.
    writeFile(m_dir.filePath(QStringLiteral("VX_LDV.cfg")),
              "RoadSection=M-4\r\nStartingPointKm=12\r\nStartingPointM=300\r\nMoveForward=No\r\nMinThick=5.5\r\n"
              "MaxThick=250\r\nReportInterval=2\r\nReportHTML=Yes\r\n");
}

std::unique_ptr<SettingsFile> TestReportSetupForms::suite()
{
    return SettingsFile::openWithProfile(m_dir.filePath(QStringLiteral("VX.cfg")));
}

// A null useStep or step means that the key stays unset, which lets the "defaults" row see the
// values used when the settings hold neither key.
void TestReportSetupForms::stepDialogStartsFromSettings_data()
{
    QTest::addColumn<QString>("useStep");
    QTest::addColumn<QString>("step");
    QTest::addColumn<bool>("stepChecked");
    QTest::addColumn<QString>("shown");
    QTest::newRow("defaults") << QString() << QString() << true << "1";
    QTest::newRow("all traces") << "No" << "2.5" << false << "2.5";
    QTest::newRow("six digits") << "Yes" << "1234.5678" << true << "1234.57";
}

void TestReportSetupForms::stepDialogStartsFromSettings()
{
    QFETCH(QString, useStep);
    QFETCH(QString, step);
    QFETCH(bool, stepChecked);
    QFETCH(QString, shown);
    auto settings = suite();
    // Tests for null, not for empty: only a QString() from the data table leaves the key out.
    if (!useStep.isNull())
        settings->setValue(QStringLiteral("LDReportUseStep"), useStep);
    if (!step.isNull())
        settings->setValue(QStringLiteral("LDReportStep"), step);
    LDReportSetupForm form(settings.get());
    QCOMPARE(form.windowTitle(), QStringLiteral("Layers report creation"));
    QCOMPARE(form.size(), QSize(270, 162));
    QCOMPARE(form.rbUseStep->isChecked(), stepChecked);
    QCOMPARE(form.rbAllTraces->isChecked(), !stepChecked);
    QCOMPARE(form.leStep->isEnabled(), stepChecked);
    QCOMPARE(form.leStep->text(), shown);
    QCOMPARE(form.leStep->maxLength(), 40);
    QCOMPARE(form.leStep->styleSheet(), QLatin1String(LDReportSetupForm::kValidStyle));
    QVERIFY(form.btOk->isDefault());
    QVERIFY(form.btOk->isEnabled());
    // Switching the radio buttons switches the field.
    form.rbAllTraces->setChecked(true);
    // The field follows the button at once through the toggled signal, with no Ok in between.
    QVERIFY(!form.leStep->isEnabled());
    form.rbUseStep->setChecked(true);
    QVERIFY(form.leStep->isEnabled());
}

// Every text is tried in both modes, since an invalid step must block Ok even when all traces are
// to be saved.
void TestReportSetupForms::stepField_data()
{
    QTest::addColumn<bool>("useStep");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<bool>("ok");
    for (const bool use : {true, false}) {
        const char *mode = use ? "use step" : "all traces";
        QTest::addRow("letters, %s", mode) << use << "abc" << false;
        QTest::addRow("number then letter, %s", mode) << use << "2x" << false;
        // Refused whatever the user's language, because the validator works in the C locale.
        QTest::addRow("comma, %s", mode) << use << "2,5" << false;
        QTest::addRow("empty, %s", mode) << use << "" << false;
        QTest::addRow("above 100000, %s", mode) << use << "100001" << false;
        // The validator allows three decimals, so a fourth is refused although the value lies
        // within 0 to 100000.
        QTest::addRow("four decimals, %s", mode) << use << "0.0001" << false;
        QTest::addRow("decimal, %s", mode) << use << "2.5" << true;
        QTest::addRow("100000, %s", mode) << use << "100000" << true;
    }
}

// Types the text key by key, so the verdict is renewed with each character and the last one
// counts. The click on the other radio button aims 4 pixels from its left edge, at the indicator,
// not at the middle of the widget.
void TestReportSetupForms::stepField()
{
    QFETCH(bool, useStep);
    QFETCH(QString, typed);
    QFETCH(bool, ok);
    auto settings = suite();
    LDReportSetupForm form(settings.get());
    form.show();
    // Clears the step shown at the start. In the "empty" rows no key follows, so it is this
    // deletion that brings the invalid verdict.
    form.leStep->selectAll();
    QTest::keyClick(form.leStep, Qt::Key_Delete);
    QTest::keyClicks(form.leStep, typed);
    // What was typed keeps its verdict after "Save all traces" is chosen.
    if (!useStep)
        QTest::mouseClick(form.rbAllTraces, Qt::LeftButton, {}, QPoint(4, form.rbAllTraces->height() / 2));
    QCOMPARE(form.rbAllTraces->isChecked(), !useStep);
    // Refused characters stay in the field: the validator is not attached to it, so "abc" is shown
    // and marked, not swallowed.
    QCOMPARE(form.leStep->text(), typed);
    QCOMPARE(form.btOk->isEnabled(), ok);
    QCOMPARE(form.leStep->styleSheet(),
             QLatin1String(ok ? LDReportSetupForm::kValidStyle : LDReportSetupForm::kInvalidStyle));
}

void TestReportSetupForms::stepDialogStores_data()
{
    QTest::addColumn<bool>("useStep");
    QTest::addColumn<QString>("step");
    QTest::newRow("use step") << true << "0.75";
    QTest::newRow("all traces") << false << "3";
}

void TestReportSetupForms::stepDialogStores()
{
    QFETCH(bool, useStep);
    QFETCH(QString, step);
    auto settings = suite();
    LDReportSetupForm form(settings.get());
    (useStep ? form.rbUseStep : form.rbAllTraces)->setChecked(true);
    form.leStep->setText(step);
    // A real click covers the whole path: the button accepts the dialog, and the accepted signal
    // runs slotAccepted().
    QTest::mouseClick(form.btOk, Qt::LeftButton);
    QCOMPARE(form.result(), int(QDialog::Accepted));
    // The text is stored as typed, also in the "all traces" row, where the step is not in use.
    QCOMPARE(settings->value(QStringLiteral("LDReportStep")), step);
    QCOMPARE(settings->value(QStringLiteral("LDReportUseStep")), useStep ? QStringLiteral("Yes") : QStringLiteral("No"));
    QCOMPARE(settings->ldReportStep(), step.toDouble());
    // In memory only: the file is as it was.
    QVERIFY(!suite()->keyList().contains(QStringLiteral("LDReportStep")));
}

// Cancel emits rejected, not accepted, so slotAccepted() does not run and the edits end with the
// form.
void TestReportSetupForms::stepDialogCancel()
{
    auto settings = suite();
    LDReportSetupForm form(settings.get());
    form.rbAllTraces->setChecked(true);
    form.leStep->setText(QStringLiteral("7"));
    QTest::mouseClick(form.btCancel, Qt::LeftButton);
    QCOMPARE(form.result(), int(QDialog::Rejected));
    // The file written by init() has neither key, so a missing key proves that nothing was stored.
    QVERIFY(!settings->keyList().contains(QStringLiteral("LDReportStep")));
    QVERIFY(!settings->keyList().contains(QStringLiteral("LDReportUseStep")));
}

void TestReportSetupForms::roadDialogForm()
{
    auto l = ldv();
    auto s = suite();
    LayersReportSetupForm form(l.get(), s.get());
    QCOMPARE(form.windowTitle(), QStringLiteral("Asphalt autorouting"));
    QCOMPARE(form.font().pointSize(), 10);
    // Both are disabled but still filled: roadDialogShowsSettings() reads 300 from leM and finds
    // rbBackward checked.
    QVERIFY(!form.leM->isEnabled());
    QVERIFY(!form.rbBackward->isEnabled());
    QVERIFY(form.leKm->isEnabled() && form.rbForward->isEnabled());
    QCOMPARE(form.groupBox_4->styleSheet(), QLatin1String(LayersReportSetupForm::kGroupStyle));
    QCOMPARE(form.groupBox_5->styleSheet(), QLatin1String(LayersReportSetupForm::kGroupStyle));
    // The same limit is tested from both sides, with 15 and 15.01, in roadDialogChecks_data().
    QCOMPARE(form.leWaveVel->toolTip(), QStringLiteral("<=15"));
    QCOMPARE(form.leReportInterval->toolTip(), QStringLiteral("Report recording interval in meters"));
    QVERIFY(form.scrollArea->widgetResizable());
    QCOMPARE(form.groupBox_4->title(), QStringLiteral("Acceptable thickness"));
    QCOMPARE(form.groupBox_5->title(), QStringLiteral("Report file type"));
}

void TestReportSetupForms::roadDialogShowsSettings()
{
    auto l = ldv();
    auto s = suite();
    LayersReportSetupForm form(l.get(), s.get());
    QCOMPARE(form.leRoadSection->text(), QStringLiteral("M-4"));
    QCOMPARE(form.leKm->text(), QStringLiteral("12"));
    QCOMPARE(form.leM->text(), QStringLiteral("300"));
    // MoveForward=No selects the backward button even though the user can't click it.
    QVERIFY(form.rbBackward->isChecked());
    QCOMPARE(form.leMinThick->text(), QStringLiteral("5.5"));
    QCOMPARE(form.leMaxThick->text(), QStringLiteral("250"));
    // Epsilon 9 of the active profile: 30 / 3.
    QCOMPARE(form.leWaveVel->text(), QStringLiteral("10"));
    QCOMPARE(form.leReportInterval->text(), QStringLiteral("2"));
    QVERIFY(form.rbHTML->isChecked());
    // Calls the check directly, which spares the test the wait for the timer.
    form.stateCheckTimerSlot();
    QVERIFY(form.btOk->isEnabled());
}

// Mostly values on or next to a limit: the maximum must exceed the minimum, the velocity lies
// above 0 and up to 15, the interval is at least 1, and the kilometre is a whole number from 0 up.
void TestReportSetupForms::roadDialogChecks_data()
{
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("valid");
    // Equal limits are refused, and the mark falls on the maximum; the minimum of 50 stays white.
    QTest::newRow("min 50, max 50") << "leMaxThick" << "50" << false;
    QTest::newRow("max just above min") << "leMaxThick" << "50.01" << true;
    QTest::newRow("velocity 15") << "leWaveVel" << "15" << true;
    QTest::newRow("velocity 15.01") << "leWaveVel" << "15.01" << false;
    QTest::newRow("velocity 0") << "leWaveVel" << "0" << false;
    QTest::newRow("velocity inf") << "leWaveVel" << "inf" << false;
    QTest::newRow("interval 0.5") << "leReportInterval" << "0.5" << false;
    QTest::newRow("interval 1") << "leReportInterval" << "1" << true;
    QTest::newRow("km -1") << "leKm" << "-1" << false;
    QTest::newRow("km 0") << "leKm" << "0" << true;
    QTest::newRow("km 1.5") << "leKm" << "1.5" << false;
    QTest::newRow("min 0") << "leMinThick" << "0" << false;
    QTest::newRow("min nan") << "leMinThick" << "nan" << false;
    QTest::newRow("min with a comma") << "leMinThick" << "5,5" << false;
    // The road section is free text and may be empty; it gets no validity colour either.
    QTest::newRow("empty road section") << "leRoadSection" << "" << true;
}

void TestReportSetupForms::roadDialogChecks()
{
    QFETCH(QString, field);
    QFETCH(QString, text);
    QFETCH(bool, valid);
    auto l = ldv();
    auto s = suite();
    LayersReportSetupForm form(l.get(), s.get());
    // Gives the maximum rows their known minimum. It is valid against the 250 from init(), and the
    // leMinThick rows overwrite it below.
    form.leMinThick->setText(QStringLiteral("50"));
    // Looks the field up by object name; a name that matches no widget gives null and ends the
    // test here.
    auto *edit = form.findChild<QLineEdit *>(field);
    QVERIFY(edit);
    edit->setText(text);
    form.stateCheckTimerSlot();
    QCOMPARE(form.btOk->isEnabled(), valid);
    if (field != QLatin1String("leRoadSection"))
        QCOMPARE(colour(edit), valid ? QStringLiteral("white") : QStringLiteral("yellow"));
    else
        QCOMPARE(edit->styleSheet(), QString());
    // Every other field keeps its valid style.
    for (QLineEdit *other : {form.leKm, form.leM, form.leMinThick, form.leWaveVel, form.leReportInterval})
        if (other != edit)
            QCOMPARE(colour(other), QStringLiteral("white"));
}

// The form is never shown and the check is never called by hand, so this passes only if the timer
// runs from construction on.
void TestReportSetupForms::roadDialogChecksOnItsTimer()
{
    auto l = ldv();
    auto s = suite();
    LayersReportSetupForm form(l.get(), s.get());
    form.leKm->setText(QStringLiteral("-1"));
    // The macro keeps the event loop running while it waits, which the timer needs. Five seconds
    // is ample for a check made twice a second.
    QTRY_VERIFY_WITH_TIMEOUT(!form.btOk->isEnabled(), 5000);
    // A second change shows that the timer goes on after it has found an invalid field.
    form.leKm->setText(QStringLiteral("3"));
    QTRY_VERIFY_WITH_TIMEOUT(form.btOk->isEnabled(), 5000);
}

// The permittivity is (30 / velocity) squared: 30 / 12 = 2.5 gives 6.25, 30 / 15 = 2 gives 4, and
// 30 / 7 gives 18.3673 in six significant digits.
void TestReportSetupForms::roadDialogStores_data()
{
    QTest::addColumn<QString>("velocity");
    QTest::addColumn<QString>("epsilon");
    QTest::newRow("12 cm/ns") << "12" << "6.25";
    QTest::newRow("15 cm/ns") << "15" << "4";
    QTest::newRow("7 cm/ns") << "7" << "18.3673";
}

void TestReportSetupForms::roadDialogStores()
{
    QFETCH(QString, velocity);
    QFETCH(QString, epsilon);
    auto l = ldv();
    auto s = suite();
    LayersReportSetupForm form(l.get(), s.get());
    // The quotes and the space must survive being written to the file and read back.
    form.leRoadSection->setText(QStringLiteral("A-1 \"north\""));
    form.leKm->setText(QStringLiteral("7"));
    form.rbForward->setChecked(true);
    form.leMinThick->setText(QStringLiteral("3.5"));
    form.leMaxThick->setText(QStringLiteral("120"));
    form.leWaveVel->setText(velocity);
    form.leReportInterval->setText(QStringLiteral("5"));
    form.rbXLS->setChecked(true);
    // Judges the new values now, so the state of Ok at the click does not depend on when the timer
    // last fired.
    form.stateCheckTimerSlot();
    QTest::mouseClick(form.btOk, Qt::LeftButton);
    QCOMPARE(form.result(), int(QDialog::Accepted));
    // The flag starts as true, so this only rules out a failed write; the values read back below
    // prove the write itself.
    QVERIFY(form.saved());
    // The permittivity of the active profile, in memory; the other profile untouched.
    QCOMPARE(s->value(QStringLiteral("Roads.Epsilon")), epsilon);
    QCOMPARE(s->value(QStringLiteral("Geology.Epsilon")), QStringLiteral("16"));
    // Opened again from the disk, the suite settings still hold the 9 from init().
    QCOMPARE(suite()->value(QStringLiteral("Roads.Epsilon")), QStringLiteral("9"));
    // "VX_LDV.cfg" read back from the disk.
    auto back = ldv();
    QCOMPARE(back->roadSection(), QStringLiteral("A-1 \"north\""));
    QCOMPARE(back->startingPointKm(), 7);
    // Not edited above: the metres of the disabled field must be written back unchanged.
    QCOMPARE(back->startingPointM(), 300);
    QVERIFY(back->moveForward());
    QCOMPARE(back->value(QStringLiteral("MinThick")), QStringLiteral("3.5"));
    QCOMPARE(back->minThick(), 3.5);
    QCOMPARE(back->maxThick(), 120.0);
    QCOMPARE(back->reportInterval(), 5.0);
    QVERIFY(!back->reportHtml());
    QCOMPARE(back->value(QStringLiteral("ReportHTML")), QStringLiteral("No"));
}

void TestReportSetupForms::roadDialogCancel()
{
    auto l = ldv();
    auto s = suite();
    // If this read fails the result is empty, and the comparison at the end fails against the
    // file's real contents.
    const QByteArray before = [this] {
        QFile f(m_dir.filePath(QStringLiteral("VX_LDV.cfg")));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }();
    LayersReportSetupForm form(l.get(), s.get());
    form.leRoadSection->setText(QStringLiteral("changed"));
    form.leWaveVel->setText(QStringLiteral("12"));
    QTest::mouseClick(form.btCancel, Qt::LeftButton);
    QCOMPARE(form.result(), int(QDialog::Rejected));
    // The object in memory must be untouched too, as the fields reach it only on Ok.
    QCOMPARE(l->roadSection(), QStringLiteral("M-4"));
    QCOMPARE(s->value(QStringLiteral("Roads.Epsilon")), QStringLiteral("9"));
    QFile f(m_dir.filePath(QStringLiteral("VX_LDV.cfg")));
    QVERIFY(f.open(QIODevice::ReadOnly));
    // Comparing bytes also catches a file rewritten with the same values in another layout.
    QCOMPARE(f.readAll(), before);
}

// Supplies main() with the application object that widgets need. The .moc file is included after
// it because the Q_OBJECT class is defined in this source file.
QTEST_MAIN(TestReportSetupForms)
#include "tst_reportsetupforms.moc"
