// The road-layer set-up dialog and the acquisition program's progress form, on a 1024 x 768
// X screen (xvfb-run), with settings files of their own.
#include "layerssetupform.h"
#include "scanprogressform.h"
#include "settingsfile.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QWindow>
#include <QtTest>

#include <memory>

namespace {

// Milliseconds that pass only when a test changes them. Both users, barThrottle and estimate, set
// a starting value before they hand testClock to a form, so nothing carries over from one test to
// the next.
qint64 g_now = 0;
qint64 testClock() { return g_now; }

// A file that can't be opened reads as empty text, so a check that a key is absent means something
// only beside a check that another key is present, as in oneChannel.
QString readText(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

// The settings files of one dialog: "VX_LD.cfg" with `road` and "VX.cfg" with `suite`.
struct Files
{
    // Declared before the two settings objects, so it is destroyed after them: the directory is
    // still there while they are torn down.
    QTemporaryDir dir;
    std::unique_ptr<SettingsFile> road;
    std::unique_ptr<SettingsFile> suite;

    // Both texts are on disk before either file is opened. An empty text still creates its file,
    // which stands for fresh settings. Only the suite file is opened with profile support, which
    // the permittivity key in acceptWritesKeys depends on.
    Files(const QByteArray &roadText, const QByteArray &suiteText)
    {
        write(QStringLiteral("VX_LD.cfg"), roadText);
        write(QStringLiteral("VX.cfg"), suiteText);
        road = std::make_unique<SettingsFile>(dir.filePath(QStringLiteral("VX_LD.cfg")));
        suite = SettingsFile::openWithProfile(dir.filePath(QStringLiteral("VX.cfg")));
    }
    void write(const QString &name, const QByteArray &text)
    {
        QFile f(dir.filePath(name));
        if (f.open(QIODevice::WriteOnly))
            f.write(text);
    }
    // The pointers stay owned by this object, so a test declares its Files before the form and the
    // form is destroyed first. A test with one channel can leave range2 at 0.
    LayersSetupForm::Sources sources(int channels, int range1, int range2 = 0) const
    {
        LayersSetupForm::Sources s;
        s.channels = channels;
        s.timeRange[0] = range1;
        s.timeRange[1] = range2;
        s.road = road.get();
        s.suite = suite.get();
        return s;
    }
    QString roadPath() const { return dir.filePath(QStringLiteral("VX_LD.cfg")); }
};

// The order is upper top, upper bottom, lower top, lower bottom, which is also the order in which
// the values must rise and that of the expected lists.
QStringList zoneTexts(const LayersSetupForm &f, int channel)
{
    if (channel == 1)
        return {f.leUpperTop1->text(), f.leUpperBottom1->text(), f.leBottomTop1->text(), f.leBottomBottom1->text()};
    return {f.leUpperTop2->text(), f.leUpperBottom2->text(), f.leBottomTop2->text(), f.leBottomBottom2->text()};
}

} // namespace

// Qt Test runs each private slot as a test and takes a slot ending in _data as the source of rows
// for the one it is named after. There is no common set-up: a test builds its own form, and its
// own Files where the form reads settings, so g_now is the only state they share.
class TestScanDialogs : public QObject
{
    Q_OBJECT

private slots:
    void everyObjectName();
    void zonesFromTimeRange_data();
    void zonesFromTimeRange();
    void otherFieldsFilled();
    void fieldRules_data();
    void fieldRules();
    void yellowWithinCheckInterval();
    void oneChannel();
    void acceptWritesKeys();
    void cancelWritesNothing();
    void fittedHeight_data();
    void fittedHeight();
    void shortScreen();

    void barThrottle();
    void estimate();
    void closeOnlyAfterFinish();
    void stopOnlyReports();
    void transientParent();
};

// The names are a contract, as fieldRules finds its edits by them. Layouts are QObjects too, so
// the same findChild call covers them.
void TestScanDialogs::everyObjectName()
{
    Files files("", "");
    LayersSetupForm form(files.sources(2, 100, 100));
    QCOMPARE(form.objectName(), QStringLiteral("LayersSetupFormBase"));
    QCOMPARE(form.windowTitle(), QStringLiteral("Asphalt autorouting"));
    // Neither hint may be set, so the title bar offers no close button or system menu.
    QCOMPARE(int(form.windowFlags() & (Qt::WindowCloseButtonHint | Qt::WindowSystemMenuHint)), 0);
    const QStringList names = {
        "gridLayout", "scrollArea", "scrollAreaWidgetContents", "gridLayout_9", "verticalLayout_11", "verticalLayout_6",
        "btOk", "btCancel", "horizontalLayout_3", "label", "label_2", "label_5", "leRoadSection", "leKm", "label_3",
        "leM", "label_4", "rbForward", "rbBackward", "groupBox", "gridLayout_8", "groupBox_2", "groupBox_3",
        "groupBox_6", "groupBox_7", "rbOnMax", "rbOnMin", "ckGlobal", "label_6", "label_7", "leUpperTop1", "label_21",
        "leUpperBottom1", "label_19", "label_8", "label_9", "leBottomTop1", "label_18", "leBottomBottom1", "label_20",
        "label_22", "label_23", "leUpperTop2", "label_24", "leUpperBottom2", "label_25", "label_26", "label_27",
        "leBottomTop2", "label_28", "leBottomBottom2", "label_29", "groupBox_4", "gridLayout_5", "label_10",
        "label_12", "leMinThick", "leMaxThick", "label_11", "label_13", "label_14", "leWaveVel", "label_15",
        "label_16", "leReportInterval", "label_17", "ckRecordReport", "groupBox_5", "rbHTML", "rbXLS"};
    for (const QString &name : names)
        QVERIFY2(form.findChild<QObject *>(name), qPrintable(name));
    QVERIFY(!form.leM->isEnabled());
    QVERIFY(!form.rbBackward->isEnabled());
    QCOMPARE(form.leWaveVel->toolTip(), QStringLiteral("<=15"));
    QCOMPARE(form.label_14->text(), QStringLiteral("Elecromagnetic wave velosity"));
    QCOMPARE(form.gridLayout_5->contentsMargins().top(), 20);
    QCOMPARE(form.font().pointSize(), 10);
    QVERIFY(form.groupBox->styleSheet().startsWith(QStringLiteral("QGroupBox {border: 1px solid gray;")));
}

// Stored zones are used only when the stored Tall1 equals the current time range. Otherwise the
// zones become 1, 30, 35 and 70 percent of the range: with 250 that gives 2.5, 75, 87.5 and 175.
void TestScanDialogs::zonesFromTimeRange_data()
{
    QTest::addColumn<QByteArray>("road");
    QTest::addColumn<int>("range");
    QTest::addColumn<QStringList>("shown");
    const QByteArray stored = "UpTop1=12\nUpBottom1=40.5\nBottomTop1=41\nBottomBottom1=90\n";
    QTest::newRow("range changed") << stored + "Tall1=80\n" << 100 << QStringList{"1", "30", "35", "70"};
    QTest::newRow("range kept") << stored + "Tall1=100\n" << 100 << QStringList{"12", "40.5", "41", "90"};
    // A fresh file: its Tall is 0, so not the getters' 10, 100, 110, 200 but shares of the range.
    QTest::newRow("fresh file") << QByteArray() << 250 << QStringList{"2.5", "75", "87.5", "175"};
    // Here the missing Tall1 counts as 0 and equals the range of 0, so the range is taken as
    // unchanged and the getters' defaults are shown.
    QTest::newRow("fresh file, no range") << QByteArray() << 0 << QStringList{"10", "100", "110", "200"};
}

void TestScanDialogs::zonesFromTimeRange()
{
    QFETCH(QByteArray, road);
    QFETCH(int, range);
    Files files(road, "");
    LayersSetupForm form(files.sources(1, range));
    QTEST(zoneTexts(form, 1), "shown");
}

// The values in the first file all differ from the defaults checked in the second half, so a field
// that ignored its key would be noticed.
void TestScanDialogs::otherFieldsFilled()
{
    Files files("RoadSection=M4 Don\nStartingPointKm=12\nStartingPointM=300\nMoveForward=No\nOnMaximum=No\n"
                "Global=No\nMinThick=2.5\nMaxThick=40\nReportInterval=10\nReportOn=No\nReportHTML=Yes\n",
                "");
    LayersSetupForm form(files.sources(2, 100, 100));
    QCOMPARE(form.leRoadSection->text(), QStringLiteral("M4 Don"));
    QCOMPARE(form.leKm->text(), QStringLiteral("12"));
    QCOMPARE(form.leM->text(), QStringLiteral("300"));
    QVERIFY(form.rbBackward->isChecked());
    QVERIFY(form.rbOnMin->isChecked());
    QVERIFY(!form.ckGlobal->isChecked());
    QCOMPARE(form.leMinThick->text(), QStringLiteral("2.5"));
    QCOMPARE(form.leMaxThick->text(), QStringLiteral("40"));
    QCOMPARE(form.leReportInterval->text(), QStringLiteral("10"));
    QVERIFY(!form.ckRecordReport->isChecked());
    QVERIFY(form.rbHTML->isChecked());
    // The default permittivity 5: 15 / sqrt(5) = 6.70820...
    QCOMPARE(form.leWaveVel->text(), QStringLiteral("6.7082"));
    // The file has no Tall2, so channel 2 takes its shares of the range of 100 just as channel 1
    // does.
    QCOMPARE(zoneTexts(form, 2), (QStringList{"1", "30", "35", "70"}));

    Files defaults("", "");
    LayersSetupForm fresh(defaults.sources(1, 100));
    QVERIFY(fresh.rbForward->isChecked());
    QVERIFY(fresh.rbOnMax->isChecked());
    QVERIFY(fresh.ckGlobal->isChecked());
    QVERIFY(fresh.ckRecordReport->isChecked());
    QVERIFY(fresh.rbXLS->isChecked());
    QCOMPARE(fresh.leMinThick->text(), QStringLiteral("10"));
    QCOMPARE(fresh.leMaxThick->text(), QStringLiteral("200"));
    QCOMPARE(fresh.leReportInterval->text(), QStringLiteral("1"));
}

// Each row changes one field of a form that is otherwise valid: zones 1, 30, 35, 70 on both
// channels and thicknesses 10 and 200. Limits are tested on the value itself and close beside it,
// to tell a strict comparison from an inclusive one.
void TestScanDialogs::fieldRules_data()
{
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("valid");
    QTest::newRow("velocity 15") << "leWaveVel" << "15" << true;
    QTest::newRow("velocity 15.01") << "leWaveVel" << "15.01" << false;
    QTest::newRow("velocity 0") << "leWaveVel" << "0" << false;
    QTest::newRow("velocity text") << "leWaveVel" << "fast" << false;
    QTest::newRow("interval 0.5") << "leReportInterval" << "0.5" << false;
    QTest::newRow("interval 1") << "leReportInterval" << "1" << true;
    // Kilometres must be whole and not negative, so 0 passes while -1 and 1.5 fail.
    QTest::newRow("km 0") << "leKm" << "0" << true;
    QTest::newRow("km -1") << "leKm" << "-1" << false;
    QTest::newRow("km 1.5") << "leKm" << "1.5" << false;
    QTest::newRow("upper top -0.1") << "leUpperTop1" << "-0.1" << false;
    // The zones are strictly ordered: 1 < 30 < 35 < 70 as filled.
    QTest::newRow("upper bottom equal to top") << "leUpperBottom1" << "1" << false;
    QTest::newRow("upper bottom above top") << "leUpperBottom1" << "1.01" << true;
    // The neighbour here is the upper zone's bottom, 30: the order runs across both zones, not
    // just within one.
    QTest::newRow("lower top equal") << "leBottomTop1" << "30" << false;
    QTest::newRow("lower bottom below top") << "leBottomBottom1" << "34" << false;
    QTest::newRow("channel 2 lower bottom equal") << "leBottomBottom2" << "35" << false;
    QTest::newRow("min thickness 0") << "leMinThick" << "0" << false;
    // The minimum is the default 10, so an equal maximum fails and 10.5 passes.
    QTest::newRow("max thickness equal to min") << "leMaxThick" << "10" << false;
    QTest::newRow("max thickness above min") << "leMaxThick" << "10.5" << true;
}

void TestScanDialogs::fieldRules()
{
    QFETCH(QString, field);
    QFETCH(QString, text);
    QFETCH(bool, valid);
    Files files("", "");
    LayersSetupForm form(files.sources(2, 100, 100));
    // The untouched form has to pass first, otherwise a later failure could not be put down to the
    // one edited field.
    QVERIFY(form.checkFields());
    auto *edit = form.findChild<QLineEdit *>(field);
    QVERIFY(edit);
    edit->setText(text);
    // One call returns the verdict, switches the OK button and colours the edit. The mark must be
    // on the edited field itself, even when the rule compares it with a neighbour.
    QCOMPARE(form.checkFields(), valid);
    QCOMPARE(form.btOk->isEnabled(), valid);
    QCOMPARE(edit->styleSheet(), valid ? LayersSetupForm::validStyle() : LayersSetupForm::invalidStyle());
}

void TestScanDialogs::yellowWithinCheckInterval()
{
    Files files("", "");
    LayersSetupForm form(files.sources(1, 100));
    form.show();
    // Waiting for the valid style first makes sure that the later change of colour comes from the
    // new text. QTRY keeps the event loop running, without which the dialog's timer would not
    // fire.
    QTRY_COMPARE(form.leKm->styleSheet(), LayersSetupForm::validStyle());
    form.leKm->setText(QStringLiteral("x"));
    // The dialog's own 500 ms check marks it; nothing else runs it here.
    QTRY_COMPARE_WITH_TIMEOUT(form.leKm->styleSheet(), LayersSetupForm::invalidStyle(), 2000);
    // No waiting is needed, since the check that colours the field also sets the button.
    QVERIFY(!form.btOk->isEnabled());
}

// The channel count decides, not the range: a range of 100 is passed for channel 2 and matches the
// stored Tall2, yet its fields stay empty and disabled.
void TestScanDialogs::oneChannel()
{
    Files files("UpTop2=5\nTall2=100\n", "");
    LayersSetupForm form(files.sources(1, 100, 100));
    QCOMPARE(zoneTexts(form, 2), (QStringList{"", "", "", ""}));
    for (QLineEdit *e : {form.leUpperTop2, form.leUpperBottom2, form.leBottomTop2, form.leBottomBottom2})
        QVERIFY(!e->isEnabled());
    // Empty, they would fail every rule; they are not checked.
    QVERIFY(form.checkFields());
    // The click is handled before click() returns, so the file can be read straight away.
    form.btOk->click();
    const QString text = readText(files.roadPath());
    QVERIFY(text.contains(QStringLiteral("UpTop1=1")));
    QVERIFY(text.contains(QStringLiteral("Tall1=100")));
    QVERIFY(!text.contains(QStringLiteral("UpBottom2")));
    QVERIFY(!text.contains(QStringLiteral("BottomTop2")));
    QVERIFY(!text.contains(QStringLiteral("BottomBottom2")));
    // Keys of channel 2 already there stay as they were.
    QVERIFY(text.contains(QStringLiteral("UpTop2=5")));
    QVERIFY(text.contains(QStringLiteral("Tall2=100")));
}

// Ranges of 100 and 60 keep the two channels apart in the result: channel 2 starts as 0.6, 18, 21,
// 42, and its upper top is then edited to 0.5. Fields left alone must be written too, such as
// MoveForward=Yes and StartingPointM=0.
void TestScanDialogs::acceptWritesKeys()
{
    Files files("", "ActiveProfile=3\n");
    LayersSetupForm form(files.sources(2, 100, 60));
    form.leRoadSection->setText(QStringLiteral("A-1"));
    form.leKm->setText(QStringLiteral("7"));
    form.leUpperTop2->setText(QStringLiteral("0.5"));
    form.rbOnMin->setChecked(true);
    form.ckGlobal->setChecked(false);
    form.leMinThick->setText(QStringLiteral("3"));
    form.leMaxThick->setText(QStringLiteral("30"));
    form.leReportInterval->setText(QStringLiteral("5"));
    form.ckRecordReport->setChecked(false);
    form.rbHTML->setChecked(true);
    // Checks the new texts at once instead of waiting for the timer. The button has to be enabled
    // here, because click() does nothing on a disabled one.
    QVERIFY(form.checkFields());
    QSignalSpy accepted(&form, &QDialog::accepted);
    form.btOk->click();
    QCOMPARE(accepted.count(), 1);
    QCOMPARE(form.result(), int(QDialog::Accepted));

    // The file holds its keys sorted, one a line.
    const QStringList lines = readText(files.roadPath()).split(QRegularExpression(QStringLiteral("\r?\n")), Qt::SkipEmptyParts);
    const QStringList expected = {
        "BottomBottom1=70", "BottomBottom2=42", "BottomTop1=35", "BottomTop2=21", "Global=No", "MaxThick=30",
        "MinThick=3", "MoveForward=Yes", "OnMaximum=No", "ReportHTML=Yes", "ReportInterval=5", "ReportOn=No",
        "RoadSection=A-1", "StartingPointKm=7", "StartingPointM=0", "Tall1=100", "Tall2=60", "UpBottom1=30",
        "UpBottom2=18", "UpTop1=1", "UpTop2=0.5"};
    // Comparing the whole list also catches a key too many, for example a permittivity written to
    // the road file.
    QCOMPARE(lines, expected);
    // 225 / 6.7082^2 = 5.0000059: the velocity shown gives the permittivity back to 6 digits,
    // under the active profile's prefix.
    const QString key = files.suite->keyPrefix(QStringLiteral("Epsilon"));
    // If the prefix were missing, the next check would pass without showing that the value went to
    // the active profile.
    QVERIFY(key != QStringLiteral("Epsilon"));
    QCOMPARE(files.suite->value(key), QStringLiteral("5.00001"));
}

void TestScanDialogs::cancelWritesNothing()
{
    Files files("RoadSection=Old\n", "");
    LayersSetupForm form(files.sources(1, 100));
    form.leRoadSection->setText(QStringLiteral("New"));
    form.btCancel->click();
    QCOMPARE(form.result(), int(QDialog::Rejected));
    // The whole text is compared, so even a rewrite with the same values but other keys or line
    // endings would fail.
    QCOMPARE(readText(files.roadPath()), QStringLiteral("RoadSection=Old\n"));
    QCOMPARE(files.suite->value(files.suite->keyPrefix(QStringLiteral("Epsilon"))), QString());
}

// A screen lower than the form's 844 pixels gets 85 percent of its height, cut to a whole pixel:
// 768 gives 652.8, so 652, and 843 gives 716.55, so 716. From 844 on the form keeps its full
// height.
void TestScanDialogs::fittedHeight_data()
{
    QTest::addColumn<int>("screen");
    QTest::addColumn<int>("height");
    QTest::newRow("768") << 768 << 652;
    QTest::newRow("843") << 843 << 716;
    QTest::newRow("844") << 844 << 844;
    QTest::newRow("1080") << 1080 << 844;
}

void TestScanDialogs::fittedHeight()
{
    QFETCH(int, screen);
    QTEST(LayersSetupForm::fittedHeight(844, screen), "height");
}

void TestScanDialogs::shortScreen()
{
    QVERIFY(QGuiApplication::primaryScreen());
    // The expected height follows from the screen, so on another screen the test is skipped rather
    // than failed.
    if (QGuiApplication::primaryScreen()->geometry().height() != 768)
        QSKIP("needs the 768-pixel screen of its xvfb-run");
    Files files("", "");
    LayersSetupForm form(files.sources(1, 100));
    // The form has not been shown, so the size must already be set by its constructor.
    QCOMPARE(form.height(), 652);
    QCOMPARE(form.width(), 775);
}

// ---------------------------------------------------------------------------------------------
// Progress form

void TestScanDialogs::barThrottle()
{
    VxScan::ProgressForm form(0, 100);
    g_now = 10000;
    form.setClock(testClock);
    form.setValue(5);
    QCOMPARE(form.progressBar->value(), 5);
    g_now += 999;
    form.setValue(6);  // within the second: dropped
    QCOMPARE(form.progressBar->value(), 5);
    g_now += 1;
    form.setValue(7);
    QCOMPARE(form.progressBar->value(), 7);
    QCOMPARE(form.windowTitle(), QStringLiteral("Map preparing"));
    QCOMPARE(form.btCancel->text(), QStringLiteral("Stop"));
    QCOMPARE(form.windowModality(), Qt::ApplicationModal);
}

void TestScanDialogs::estimate()
{
    VxScan::ProgressForm form(0, 1000);
    g_now = 0;
    // The clock reads 0 when it is handed over, so later values of g_now are the elapsed time in
    // the sums below.
    form.setClock(testClock);
    // No estimate while the bar stands at 0.
    g_now = 5000;
    form.updateTimeStat();
    QCOMPARE(form.tlEstimated->text(), QString());
    form.setValue(250);
    g_now = 10000;
    form.updateTimeStat();
    // 750 left at 250 per 10 s: 30 s.
    QCOMPARE(form.tlEstimated->text(), QStringLiteral("Remaining time: 00:00:30"));
    // The bar has not moved: the estimate stays although time went on.
    g_now = 15000;
    form.updateTimeStat();
    // Working it out again would give 750 / 250 * 15 = 45 s, so the old text shows that the
    // estimate was held.
    QCOMPARE(form.tlEstimated->text(), QStringLiteral("Remaining time: 00:00:30"));
    // Set at 15 s, ten seconds after the 250, so the one-second throttle lets it through.
    form.setValue(400);
    g_now = 4 * 3600 * 1000 + 20000;  // 14420 s
    form.updateTimeStat();
    // (1000 - 400) / 400 * 14420 = 21630 s = 6:00:30
    QCOMPARE(form.tlEstimated->text(), QStringLiteral("Remaining time: 06:00:30"));
    QCOMPARE(form.tlElapsed->text(), QString());
    QCOMPARE(VxScan::ProgressForm::remainingText(100, 100, 50), QStringLiteral("Remaining time: 00:00:00"));
    // With nothing done yet there is no rate to divide by, so a value of 0 or less gives an empty
    // text instead of a time.
    QCOMPARE(VxScan::ProgressForm::remainingText(100, 0, 50), QString());
    QCOMPARE(VxScan::ProgressForm::remainingText(100, -3, 50), QString());
}

void TestScanDialogs::closeOnlyAfterFinish()
{
    VxScan::ProgressForm form(0, 10);
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    // close() returns false when the form refuses the close event.
    QVERIFY(!form.close());
    QVERIFY(form.isVisible());
    // A close event starts out accepted, so finding it not accepted proves that the form ignored
    // it. Sending it directly covers closing by the window system as well as by close().
    QCloseEvent event;
    QCoreApplication::sendEvent(&form, &event);
    QVERIFY(!event.isAccepted());
    form.finish();
    QVERIFY(!form.isVisible());
}

// The button only emits cancelPressed. The form is not rejected and stays open until finish() is
// called, so whoever runs the work decides when it ends.
void TestScanDialogs::stopOnlyReports()
{
    VxScan::ProgressForm form(0, 10);
    form.show();
    QSignalSpy cancel(&form, &VxScan::ProgressForm::cancelPressed);
    QSignalSpy rejected(&form, &QDialog::rejected);
    form.btCancel->click();
    QCOMPARE(cancel.count(), 1);
    QCOMPARE(rejected.count(), 0);
    QVERIFY(form.isVisible());
    form.finish();
}

void TestScanDialogs::transientParent()
{
    QWidget owner;
    owner.resize(300, 200);
    owner.show();
    QVERIFY(QTest::qWaitForWindowExposed(&owner));
    VxScan::ProgressForm form(0, 10);
    // The form has not been shown yet, so the call has to give it a native window before it can
    // set the owner.
    QVERIFY(VxScan::ProgressForm::reownNativeWindow(&form, owner.winId()));
    QVERIFY(form.windowHandle());
    // The id belongs to a widget of this process, so the parent must be that widget's own QWindow,
    // not a second object for the same window.
    QCOMPARE(form.windowHandle()->transientParent(), owner.windowHandle());

    // A window of another owner, known only by its native id (here a bare QWindow of ours).
    QWindow foreignOwner;
    // Creates the native window without showing it, so there is an id to pass on.
    foreignOwner.create();
    VxScan::ProgressForm second(0, 10);
    QVERIFY(VxScan::ProgressForm::reownNativeWindow(&second, foreignOwner.winId()));
    QVERIFY(second.windowHandle()->transientParent());
    // Only the ids are compared, as the parent may be a different QWindow object that stands for
    // the same native window.
    QCOMPARE(second.windowHandle()->transientParent()->winId(), foreignOwner.winId());
}

// Creates the QApplication that the widgets need and runs the slots.
QTEST_MAIN(TestScanDialogs)
#include "tst_scandialogs.moc"
