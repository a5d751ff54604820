// The per-profile parameter dialogs on the screen of a field computer (Xvfb, 1024 x 768): each
// has the size, place and 20-point font its form gives, and no text of a choice, label or button
// is cut. Each dialog is photographed into the folder "screenshots/launcher-dialogs" beside this
// test's build folder (VX_SCREENSHOT_DIR, when set, names another).

#include "dialogscreenkit.h"
#include "profiledialogkit.h"

#include <QtTest>

class TestParamDialogsScreen : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void sizeFontAndTexts_data();
    void sizeFontAndTexts();
};

void TestParamDialogsScreen::initTestCase()
{
    checkFieldScreen();
}

void TestParamDialogsScreen::sizeFontAndTexts_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QRect>("frame");   // position and size on the 1024 x 768 screen
    // Centred forms of their designed size.
    QTest::newRow("samples per trace") << "points" << QRect(295, 180, 433, 407);
    QTest::newRow("recording mode") << "scanmode" << QRect(91, 147, 842, 474);
    QTest::newRow("permittivity") << "epsilon" << QRect(178, 198, 667, 372);
    QTest::newRow("permittivity table") << "epsilontable" << QRect(80, 46, 863, 676);
    // 8 steps: 60 x 8 + 300 = 780 pixels high, at most the screen less 100; 50 above the middle.
    QTest::newRow("time range") << "range" << QRect(178, 0, 667, 668);
    // 713 of 768 is more than 0.9: 0.85 of the screen high at the top; wider than the screen.
    QTest::newRow("odometer type") << "encoder" << QRect(0, 5, 1024, 652);
    QTest::newRow("GPS and video") << "gpsv" << QRect(28, 105, 967, 557);
}

void TestParamDialogsScreen::sizeFontAndTexts()
{
    QFETCH(QString, kind);
    QFETCH(QRect, frame);
    DialogRig rig(5);
    storeFieldsOffered(rig);
    std::unique_ptr<QDialog> dialog = makeProfileDialog(kind, rig, 10);
    // Every text on the form at 20 points and whole.
    checkShownDialog(dialog.get(), frame, 20);
}

VX_SCREEN_TEST_MAIN(TestParamDialogsScreen)

#include "tst_paramdialogsscreen.moc"
