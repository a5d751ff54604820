// Key presses meant for a control of a window reach the window when the window claims the key,
// wherever the focus sits, also in controls made after the keys were claimed.

#include "windowkeys.h"

#include <QDialog>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QSlider>
#include <QSpinBox>
#include <QTest>
#include <QVBoxLayout>

namespace {

// Stands in for a window with key handling of its own. The override records each press and does
// not call QDialog's handler, so a Return that arrives here neither clicks a default button nor
// closes the dialog.
class RecordingWindow : public QDialog
{
public:
    // Kept in order of arrival with repeats, so a press delivered twice would fail the comparison
    // with a one-element list.
    QList<int> keys;

protected:
    void keyPressEvent(QKeyEvent *event) override { keys << event->key(); }
};

} // namespace

class TestWindowKeys : public QObject
{
    Q_OBJECT
private slots:
    void claimedKeysReachTheWindow_data();
    void claimedKeysReachTheWindow();
    void otherWindowsKeepTheirKeys();
};

void TestWindowKeys::claimedKeysReachTheWindow_data()
{
    // Each row names the focused control by its object name, the key sent, whether the window must
    // receive it, and the slider's value afterwards, which starts at 5.
    QTest::addColumn<QString>("focus");
    QTest::addColumn<int>("key");
    QTest::addColumn<bool>("toWindow");
    QTest::addColumn<int>("sliderValue");
    QTest::newRow("slider, claimed Up") << "slider" << int(Qt::Key_Up) << true << 5;
    QTest::newRow("slider, claimed Right") << "slider" << int(Qt::Key_Right) << true << 5;
    // PageUp is not in the claimed list, so the filter lets it through and the slider moves by its
    // page step of 1, from 5 to 6.
    QTest::newRow("slider, unclaimed PageUp") << "slider" << int(Qt::Key_PageUp) << false << 6;
    QTest::newRow("button, claimed Return") << "button" << int(Qt::Key_Return) << true << 5;
    QTest::newRow("later spin box, claimed Down") << "spin" << int(Qt::Key_Down) << true << 5;
    QTest::newRow("line edit keeps Left") << "edit" << int(Qt::Key_Left) << false << 5;
    // The exception made for the edit covers Left and Right only, so Up still goes to the window.
    QTest::newRow("line edit, claimed Up") << "edit" << int(Qt::Key_Up) << true << 5;
}

void TestWindowKeys::claimedKeysReachTheWindow()
{
    QFETCH(QString, focus);
    QFETCH(int, key);
    QFETCH(bool, toWindow);
    QFETCH(int, sliderValue);
    RecordingWindow window;
    auto *layout = new QVBoxLayout(&window);
    auto *slider = new QSlider(Qt::Horizontal, &window);
    slider->setRange(0, 10);
    slider->setPageStep(1);
    slider->setValue(5);
    slider->setObjectName(QStringLiteral("slider"));
    auto *button = new QPushButton(QStringLiteral("Ok"), &window);
    button->setObjectName(QStringLiteral("button"));
    auto *edit = new QLineEdit(&window);
    edit->setObjectName(QStringLiteral("edit"));
    layout->addWidget(slider);
    layout->addWidget(button);
    layout->addWidget(edit);
    auto *keys = new WindowKeys(&window, {Qt::Key_Up, Qt::Key_Down, Qt::Key_Left, Qt::Key_Right, Qt::Key_Return});
    keys->leaveTo(edit, {Qt::Key_Left, Qt::Key_Right});
    // Made after the keys were claimed.
    auto *spin = new QSpinBox(&window);
    spin->setObjectName(QStringLiteral("spin"));
    // Away from the minimum of 0, so a Down that the spin box took for itself would show as 2.
    spin->setValue(3);
    layout->addWidget(spin);
    QSignalSpy clicked(button, &QPushButton::clicked);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    auto *target = window.findChild<QWidget *>(focus);
    target->setFocus();
    QTRY_VERIFY(target->hasFocus());

    QTest::keyClick(target, Qt::Key(key));
    QCOMPARE(window.keys, toWindow ? QList<int>{key} : QList<int>{});
    QCOMPARE(slider->value(), sliderValue);
    QCOMPARE(spin->value(), 3);
    // A push button in a dialog is an auto-default one, which Return would click if the press
    // reached it.
    QCOMPARE(clicked.count(), 0);
    QCOMPARE(window.result(), 0);
}

void TestWindowKeys::otherWindowsKeepTheirKeys()
{
    RecordingWindow window;
    new WindowKeys(&window, {Qt::Key_Up});
    // A dialog on top of the window is a window of its own, even as its child.
    QDialog child(&window);
    // Vertical, with the default single step of 1: Up raises the value from 5 to 6 if the slider
    // gets the press. isAncestorOf() stops at window boundaries, so the filter leaves this press
    // alone.
    auto *slider = new QSlider(Qt::Vertical, &child);
    slider->setRange(0, 10);
    slider->setValue(5);
    window.show();
    child.show();
    QVERIFY(QTest::qWaitForWindowExposed(&child));
    slider->setFocus();
    QTest::keyClick(slider, Qt::Key_Up);
    QCOMPARE(slider->value(), 6);
    QVERIFY(window.keys.isEmpty());
}

QTEST_MAIN(TestWindowKeys)
#include "tst_windowkeys.moc"
