// The settings dialogs on a real X server (Xvfb), photographed from the screen: the old
// layout's recording step turns yellow when it is no step, and in the new layout the first
// notch of the wheel shows "Accumulation" black with white text.

#include "settingsdialogkit.h"

#include "setupform.h"
#include "setupformnew.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QtTest>

namespace {

struct Share
{
    int black = 0;
    int white = 0;
    int yellow = 0;
    int all = 0;
};

Share shares(const QWidget *w)
{
    const QImage shot = w->screen()->grabWindow(0).toImage().convertToFormat(QImage::Format_RGB32);
    const QRect r(w->mapToGlobal(QPoint(0, 0)), w->size());
    Share s;
    for (int y = r.top() + 2; y <= r.bottom() - 2; ++y)
        for (int x = r.left() + 2; x <= r.right() - 2; ++x) {
            if (!shot.rect().contains(x, y))
                continue;
            const QRgb c = shot.pixel(x, y) & 0xFFFFFFu;
            ++s.all;
            s.black += c == 0 ? 1 : 0;
            s.white += c == 0xFFFFFFu ? 1 : 0;
            s.yellow += c == 0xFFFF00u ? 1 : 0;
        }
    return s;
}

QString describe(const Share &s)
{
    return QStringLiteral("black %1 white %2 yellow %3 of %4").arg(s.black).arg(s.white).arg(s.yellow).arg(s.all);
}

} // namespace

class TestSettingsDialogsScreen : public QObject
{
    Q_OBJECT

private slots:
    void invalidStepIsYellow();
    void notchShowsAccumulation();
};

void TestSettingsDialogsScreen::invalidStepIsYellow()
{
    QCOMPARE(QGuiApplication::platformName(), QStringLiteral("xcb"));
    SettingsRig rig;
    SetupForm form(rig.host, rig.test.get());
    form.rbUseODO1->setChecked(true);
    form.rbWriteByDistance->setChecked(true);
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    form.leSaveStep->setText(QStringLiteral("0"));
    QTRY_VERIFY_WITH_TIMEOUT(!form.btOk->isEnabled(), 2000);
    form.repaint();
    const Share step = shares(form.leSaveStep);
    const Share epsilon = shares(form.leEpsilon);
    QVERIFY2(step.yellow * 2 > step.all, qPrintable(describe(step)));
    QVERIFY2(epsilon.yellow == 0 && epsilon.white * 2 > epsilon.all, qPrintable(describe(epsilon)));
}

void TestSettingsDialogsScreen::notchShowsAccumulation()
{
    QCOMPARE(QGuiApplication::platformName(), QStringLiteral("xcb"));
    SettingsRig rig;
    SetupFormNew form(rig.host, rig.test.get());
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    turnWheel(&form, "processWheelEvent", -120);
    form.repaint();
    const Share accumulation = shares(form.cbPQAdd);
    const Share language = shares(form.cbLanguage);
    // Black with the white "2" of the stored stacking on it.
    QVERIFY2(accumulation.black * 2 > accumulation.all && accumulation.white > 0, qPrintable(describe(accumulation)));
    QVERIFY2(language.black * 5 < language.all, qPrintable(describe(language)));
}

int main(int argc, char **argv)
{
    // A real X server: the one xvfb-run started.
    qputenv("QT_QPA_PLATFORM", "xcb");
    QApplication app(argc, argv);
    TestSettingsDialogsScreen tests;
    return QTest::qExec(&tests, argc, argv);
}
#include "tst_settingsdialogsscreen.moc"
