#pragma once

// The per-profile dialogs as the profile menu opens them: a launcher host with its settings and
// status table, a device test that runs no channel, and the menu's forwarding signals. A script
// of letters plays the operator: f/b a wheel notch toward/away from the user, s a turn too small
// to count, r Return, e Escape, d/u Down/Up pressed on a control of the dialog, D a Down the
// menu forwards. The look tells where the cursor is.

#include "devicetestfixture.h"
#include "encoderform.h"
#include "epsilonform.h"
#include "gpsvform.h"
#include "pointsnumform.h"
#include "rangeform.h"
#include "scanmodeform.h"

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QWheelEvent>

#include <memory>

class Forwarder : public QObject
{
    Q_OBJECT
public:
    // Connected by signature, as the menus connect them.
    void attach(QObject *dialog)
    {
        QVERIFY(connect(this, SIGNAL(sendWheelEvent(QWheelEvent*)), dialog, SLOT(processWheelEvent(QWheelEvent*))));
        QVERIFY(connect(this, SIGNAL(sendKeyEvent(QKeyEvent*)), dialog, SLOT(processKeyPress(QKeyEvent*))));
    }
    void wheel(int delta)
    {
        QWheelEvent event(QPointF(10, 10), QPointF(10, 10), QPoint(), QPoint(0, delta), Qt::NoButton, Qt::NoModifier,
                          Qt::NoScrollPhase, false);
        emit sendWheelEvent(&event);
    }
    void key(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        QKeyEvent event(QEvent::KeyPress, key, modifiers);
        emit sendKeyEvent(&event);
    }

signals:
    void sendWheelEvent(QWheelEvent *event);
    void sendKeyEvent(QKeyEvent *event);
};

struct DialogRig
{
    explicit DialogRig(int profile = 5)
    {
        host.settingsFile->setActiveProfile(profile);
        test = std::make_unique<CDeviceTest>(host, host.options());
    }
    SettingsFile &settings() { return *host.settingsFile; }
    // A key of the active profile.
    QString profileValue(const char *key) { return settings().value(settings().keyPrefix(QLatin1String(key))); }
    void setProfileValue(const char *key, const QString &text) { settings().setValue(settings().keyPrefix(QLatin1String(key)), text); }
    // Device flag 10, the odometer unit.
    void setOdometerUnit(bool present)
    {
        QString flags = host.table.value(CDeviceTest::kDeviceFlagsId);
        flags[9] = present ? QLatin1Char('1') : QLatin1Char('0');
        host.table.setValue(CDeviceTest::kDeviceFlagsId, flags);
    }
    // One channel of ZUR-3 units whose antenna unit reports these sensor types (bits 1, 2).
    void setZur3Sensors(int antennaMask)
    {
        test->channelsCount = 1;
        test->abZur3[0] = true;
        test->abDevicesMask[0] = antennaMask;
        host.table.setValue(27, QStringLiteral("1"));
    }

    FixtureHost host{false};
    std::unique_ptr<CDeviceTest> test;
    Forwarder forward;
};

// The controls that show the cursor's look: radio buttons on the black sheet, push buttons in
// bold, line edits with a black base.
inline QStringList cursorLook(const QWidget *dialog)
{
    QStringList names;
    for (const QWidget *w : dialog->findChildren<QWidget *>()) {
        bool marked = false;
        if (qobject_cast<const QRadioButton *>(w))
            marked = w->styleSheet().contains(QLatin1String("background-color: black"));
        else if (qobject_cast<const QPushButton *>(w))
            marked = w->font().bold();
        else if (qobject_cast<const QLineEdit *>(w))
            marked = w->palette().color(QPalette::Base) == QColor(Qt::black);
        if (marked)
            names << w->objectName();
    }
    return names;
}

inline QString checkedRadio(const QWidget *dialog)
{
    for (const QRadioButton *b : dialog->findChildren<QRadioButton *>())
        if (b->isChecked())
            return b->objectName();
    return QString();
}

// Plays `script` on `dialog` (see above); `focus` receives the keys pressed on a control.
inline void play(DialogRig &rig, QWidget *focus, const QString &script)
{
    for (QChar c : script) {
        switch (c.unicode()) {
        case 'f': rig.forward.wheel(-120); break;
        case 'b': rig.forward.wheel(120); break;
        case 's': rig.forward.wheel(30); break;
        case 'r': rig.forward.key(Qt::Key_Return); break;
        case 'e': rig.forward.key(Qt::Key_Escape); break;
        case 'd': QTest::keyClick(focus, Qt::Key_Down); break;
        case 'u': QTest::keyClick(focus, Qt::Key_PageUp); break;
        case 'D': rig.forward.key(Qt::Key_Down); break;
        default: QFAIL("unknown script letter");
        }
    }
}

// The per-profile dialog of `kind`: "points", "scanmode", "epsilon", "epsilontable", "range"
// (channel 1 of tall 10, channel 2 of `tall2`), "encoder" or "gpsv".
inline std::unique_ptr<QDialog> makeProfileDialog(const QString &kind, DialogRig &rig, int tall2 = 0)
{
    if (kind == QLatin1String("points"))
        return std::make_unique<PointsNumForm>(rig.host);
    if (kind == QLatin1String("scanmode"))
        return std::make_unique<ScanModeForm>(rig.host);
    if (kind == QLatin1String("epsilon"))
        return std::make_unique<EpsilonForm>(rig.host);
    if (kind == QLatin1String("epsilontable"))
        return std::make_unique<EpsilonTableForm>(rig.host);
    if (kind == QLatin1String("range"))
        return std::make_unique<RangeForm>(rig.host, 10, tall2, false, false, rig.test.get());
    if (kind == QLatin1String("encoder"))
        return std::make_unique<EncoderForm>(rig.host, rig.test.get());
    if (kind == QLatin1String("gpsv"))
        return std::make_unique<GPSVForm>(rig.host, rig.test.get());
    return nullptr;
}

// Units that are not all ZUR-3, an odometer unit, recording "By move" with ODO-1, a manual
// permittivity of 6.5 and photo marks: every dialog offers its value fields.
inline void storeFieldsOffered(DialogRig &rig)
{
    rig.host.table.setValue(27, QStringLiteral("0"));
    rig.setOdometerUnit(true);
    rig.setProfileValue("WriteMode", QStringLiteral("1"));
    rig.setProfileValue("DispSensorTypeEx", QStringLiteral("3"));
    rig.setProfileValue("Epsilon", QStringLiteral("6.5"));
    rig.setProfileValue("PanoramaMode", QStringLiteral("2"));
}
