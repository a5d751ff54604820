// The odometer type dialog on a real X server (Xvfb), photographed from the screen after one
// notch of the wheel: the checked sensor is drawn on black with white text, its neighbour is not.
// VX_SCREENSHOT_DIR, when set, keeps a copy of the picture there.

#include "encoderform.h"
#include "profiledialogkit.h"

#include <QScreen>
#include <QtTest>

namespace {

struct Share
{
    int black = 0;
    int white = 0;
    int all = 0;
};

Share shares(const QImage &shot, const QRect &r)
{
    Share s;
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x) {
            if (!shot.rect().contains(x, y))
                continue;
            const QRgb c = shot.pixel(x, y) & 0xFFFFFFu;
            ++s.all;
            s.black += c == 0 ? 1 : 0;
            s.white += c == 0xFFFFFFu ? 1 : 0;
        }
    return s;
}

QRect onScreen(const QWidget *w)
{
    return QRect(w->mapToGlobal(QPoint(0, 0)), w->size());
}

} // namespace

class TestEncoderFormScreen : public QObject
{
    Q_OBJECT

private slots:
    void notchShowsTheCheckedSensor();
};

void TestEncoderFormScreen::notchShowsTheCheckedSensor()
{
    QCOMPARE(QGuiApplication::platformName(), QStringLiteral("xcb"));
    DialogRig rig;
    rig.setProfileValue("WriteMode", QStringLiteral("1"));
    rig.setProfileValue("DispSensorTypeEx", QStringLiteral("3"));
    EncoderForm form(rig.host, rig.test.get());
    rig.forward.attach(&form);
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));

    rig.forward.wheel(-120);
    // Painted and sent to the server before the picture is asked for on the same connection.
    form.repaint();
    const QImage shot = form.screen()->grabWindow(0).toImage().convertToFormat(QImage::Format_RGB32);
    QVERIFY(!shot.isNull());
    if (const QByteArray dir = qgetenv("VX_SCREENSHOT_DIR"); !dir.isEmpty())
        shot.save(QString::fromLocal8Bit(dir) + QStringLiteral("/launcher-odometer-type.png"));

    auto *checked = form.findChild<QRadioButton *>(QStringLiteral("rbUseODO1"));
    auto *neighbour = form.findChild<QRadioButton *>(QStringLiteral("rbUseODO4"));
    QVERIFY(checked && neighbour);
    QVERIFY(checked->isChecked());
    const Share selected = shares(shot, onScreen(checked));
    const Share plain = shares(shot, onScreen(neighbour));
    QVERIFY(selected.all > 0 && plain.all > 0);
    // Mostly black background, with the white letters of "ODO-1" on it.
    QVERIFY2(selected.black * 2 > selected.all, qPrintable(QStringLiteral("%1 of %2").arg(selected.black).arg(selected.all)));
    QVERIFY(selected.white > 0);
    // The neighbour's black is no more than its letters.
    QVERIFY2(plain.black * 5 < plain.all, qPrintable(QStringLiteral("%1 of %2").arg(plain.black).arg(plain.all)));
}

int main(int argc, char **argv)
{
    // A real X server: the one xvfb-run started.
    qputenv("QT_QPA_PLATFORM", "xcb");
    QApplication app(argc, argv);
    TestEncoderFormScreen tests;
    return QTest::qExec(&tests, argc, argv);
}

#include "tst_encoderformscreen.moc"
