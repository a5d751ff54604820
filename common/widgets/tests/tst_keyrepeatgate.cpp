// The key repeat gate on a real X server (Xvfb with keyboard auto-repeat: first repeat after
// 660 ms, then every 40 ms), keys held down and let go through XTEST (xdotool keydown / keyup)
// as a keyboard does. A held key that acts, acts once, also as a shortcut and in a message box;
// text typed into a field, arrows and keys a window lets repeat go on repeating; presses of
// their own each act.
#include "keyrepeatgate.h"
#include "xtestkeys.h"

#include <QAbstractNativeEventFilter>
#include <QAction>
#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QStandardPaths>
#include <QVBoxLayout>
#include <QtTest>

#include <xcb/xcb.h>

namespace {

// A widget that counts the presses it is given.
class Counter : public QWidget
{
public:
    explicit Counter(QWidget *parent) : QWidget(parent) { setFocusPolicy(Qt::StrongFocus); }
    int presses = 0;
    int markedPresses = 0;   // of them, those marked as repeats
    int markedReleases = 0;

protected:
    void keyPressEvent(QKeyEvent *event) override
    {
        // Not the modifiers held with the key.
        const int key = event->key();
        if (key != Qt::Key_Shift && key != Qt::Key_Control && key != Qt::Key_Alt && key != Qt::Key_Meta) {
            ++presses;
            markedPresses += event->isAutoRepeat() ? 1 : 0;
        }
        event->accept();
    }
    void keyReleaseEvent(QKeyEvent *event) override
    {
        markedReleases += event->isAutoRepeat() ? 1 : 0;
        event->accept();
    }
};

// A window that asks a question on Return, as the programs' windows do before they act.
class Asking : public QWidget
{
public:
    int asked = 0;
    int answered = 0;
    QMessageBox *box = nullptr;

protected:
    void keyPressEvent(QKeyEvent *event) override
    {
        if (event->key() != Qt::Key_Return)
            return QWidget::keyPressEvent(event);
        ++asked;
        box = new QMessageBox(QMessageBox::Question, QStringLiteral("Question"), QStringLiteral("Go on?"),
                              QMessageBox::Yes | QMessageBox::No, this);
        box->setAttribute(Qt::WA_DeleteOnClose);
        box->setDefaultButton(QMessageBox::Yes);
        connect(box, &QMessageBox::finished, this, [this] { ++answered; });
        box->open();
    }
};

// A window that opens a panel on Escape as the scan window opens its menu: modal to the window,
// and here never given the focus, so the key's release goes on reaching the window, which the
// panel blocks.
class Opening : public QWidget
{
public:
    int opened = 0;
    QWidget *panel = nullptr;

protected:
    void keyPressEvent(QKeyEvent *event) override
    {
        if (event->key() != Qt::Key_Escape)
            return QWidget::keyPressEvent(event);
        ++opened;
        if (!panel) {
            panel = new QWidget(this, Qt::Window);
            panel->setWindowModality(Qt::WindowModal);
            panel->setAttribute(Qt::WA_ShowWithoutActivating);
            panel->resize(200, 100);
        }
        panel->show();
    }
};

// Key releases as the X server sends them to the test program.
class ServerReleases : public QAbstractNativeEventFilter
{
public:
    ServerReleases() { QCoreApplication::instance()->installNativeEventFilter(this); }
    ~ServerReleases() override { QCoreApplication::instance()->removeNativeEventFilter(this); }
    bool nativeEventFilter(const QByteArray &type, void *message, qintptr *) override
    {
        if (type == "xcb_generic_event_t"
            && (static_cast<const xcb_generic_event_t *>(message)->response_type & 0x7f) == XCB_KEY_RELEASE)
            ++count;
        return false;
    }
    int count = 0;
};

// A window shown, active and holding the keyboard focus itself.
bool showFocused(QWidget &window)
{
    window.setFocusPolicy(Qt::StrongFocus);
    window.resize(400, 300);
    window.show();
    window.activateWindow();
    if (!QTest::qWaitForWindowActive(&window))
        return false;
    window.setFocus();
    return true;
}

// A message box open in front of a window.
QMessageBox *openBox(const Asking &window)
{
    return window.box && window.box->isVisible() ? window.box : nullptr;
}

} // namespace

class TestKeyRepeatGate : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void heldKey_data();
    void heldKey();
    void heldReturnAsksOnce();
    void releaseQtNeverDelivers();
    void pressesThatArriveTogether_data();
    void pressesThatArriveTogether();
    void repeatsAsDelivered_data();
    void repeatsAsDelivered();

private:
    KeyRepeatGate *m_gate = nullptr;
};

void TestKeyRepeatGate::initTestCase()
{
    QCOMPARE(QGuiApplication::platformName(), QStringLiteral("xcb"));
    QVERIFY(!QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty());
    m_gate = new KeyRepeatGate({Qt::CTRL | Qt::Key_F11});
    // Xvfb has XKB: the server sends this program a held key's repeats as presses alone.
    QVERIFY(m_gate->detectableAutoRepeat());
}

void TestKeyRepeatGate::heldKey_data()
{
    QTest::addColumn<QString>("key");     // as xdotool names it
    QTest::addColumn<QString>("target");  // the focused control: counter, field or shortcut
    QTest::addColumn<bool>("once");
    QTest::newRow("Return") << "Return" << "counter" << true;
    QTest::newRow("keypad Enter") << "KP_Enter" << "counter" << true;
    QTest::newRow("Escape") << "Escape" << "counter" << true;
    QTest::newRow("F7") << "F7" << "counter" << true;
    QTest::newRow("Ctrl+F9") << "ctrl+F9" << "counter" << true;
    QTest::newRow("V") << "v" << "counter" << true;
    QTest::newRow("Space") << "space" << "counter" << true;
    QTest::newRow("F5 as a shortcut") << "F5" << "shortcut" << true;
    QTest::newRow("Ctrl+L as a shortcut") << "ctrl+l" << "shortcut" << true;
    QTest::newRow("Down arrow") << "Down" << "counter" << false;
    QTest::newRow("Page Down") << "Next" << "counter" << false;
    QTest::newRow("letter typed") << "a" << "field" << false;
    QTest::newRow("space typed") << "space" << "field" << false;
    QTest::newRow("Shift+F3, a brightness step") << "shift+F3" << "counter" << false;
    QTest::newRow("Ctrl+F11, let repeat by the program") << "ctrl+F11" << "counter" << false;
    QTest::newRow("F3 alone") << "F3" << "counter" << true;
    QTest::newRow("Ctrl+F3") << "ctrl+F3" << "counter" << true;
}

void TestKeyRepeatGate::heldKey()
{
    QFETCH(QString, key);
    QFETCH(QString, target);
    QFETCH(bool, once);
    QWidget window;
    window.resize(400, 300);
    auto *layout = new QVBoxLayout(&window);
    auto *counter = new Counter(&window);
    auto *field = new QLineEdit(&window);
    layout->addWidget(counter);
    layout->addWidget(field);
    int triggered = 0;
    auto *shortcut = new QAction(&window);
    shortcut->setShortcuts({QKeySequence(Qt::Key_F5), QKeySequence(Qt::CTRL | Qt::Key_L)});
    connect(shortcut, &QAction::triggered, &window, [&triggered] { ++triggered; });
    window.addAction(shortcut);
    window.show();
    window.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    QWidget *const focused = target == QLatin1String("field") ? static_cast<QWidget *>(field) : counter;
    focused->setFocus();
    QTRY_VERIFY(focused->hasFocus());

    QVERIFY(holdKey(key));
    // A press of another key, which moves the focus on, marks the end of what the held key did.
    QVERIFY(xdotool({QStringLiteral("key"), QStringLiteral("Tab")}));
    QTRY_VERIFY(!focused->hasFocus());
    const auto acted = [&] {
        return target == QLatin1String("shortcut") ? triggered
               : target == QLatin1String("field")  ? int(field->text().size())
                                                   : counter->presses;
    };
    if (once)
        QCOMPARE(acted(), 1);
    else
        QVERIFY2(acted() > 10, qPrintable(QString::number(acted())));
    // The controls read every repeat as one, and the first press as none.
    if (!once && target == QLatin1String("counter"))
        QCOMPARE(counter->markedPresses, counter->presses - 1);

    // Pressed again and again, it acts every time.
    if (once) {
        focused->setFocus();
        QTRY_VERIFY(focused->hasFocus());
        QVERIFY(xdotool({QStringLiteral("key"), QStringLiteral("--delay"), QStringLiteral("300"), key, key, key}));
        QTRY_COMPARE(acted(), 4);
    }
}

void TestKeyRepeatGate::heldReturnAsksOnce()
{
    Asking window;
    QVERIFY(showFocused(window));

    // Held, Return asks once and the question stays open: its repeats never answer it.
    QVERIFY(holdKey(QStringLiteral("Return")));
    QTRY_VERIFY(openBox(window));
    QVERIFY(QTest::qWaitForWindowActive(openBox(window)));
    QCOMPARE(window.asked, 1);
    QCOMPARE(window.answered, 0);
    // A press of its own answers it.
    QVERIFY(xdotool({QStringLiteral("key"), QStringLiteral("Return")}));
    QTRY_COMPARE(window.answered, 1);
    QCOMPARE(window.asked, 1);
}

void TestKeyRepeatGate::releaseQtNeverDelivers()
{
    Opening window;
    QVERIFY(showFocused(window));

    // Escape opens the panel; let go while the panel blocks the window, the release reaches the
    // program but Qt drops it.
    ServerReleases releases;
    QVERIFY(xdotool({QStringLiteral("keydown"), QStringLiteral("Escape")}));
    QTRY_VERIFY(window.panel && window.panel->isVisible());
    QVERIFY(xdotool({QStringLiteral("keyup"), QStringLiteral("Escape")}));
    QTRY_VERIFY(releases.count > 0);
    QCOMPARE(window.opened, 1);
    // The panel closed at once, Escape pressed again is a press of its own and opens it again.
    window.panel->hide();
    QTRY_VERIFY(!QGuiApplication::modalWindow());
    window.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    QVERIFY(tapKey(QStringLiteral("Escape")));
    QTRY_COMPARE(window.opened, 2);
}

void TestKeyRepeatGate::pressesThatArriveTogether_data()
{
    QTest::addColumn<QString>("key");  // as X names it
    QTest::addColumn<int>("times");    // pressed and let go, all in one batch
    QTest::newRow("Escape twice") << "Escape" << 2;
    QTest::newRow("Return twice") << "Return" << 2;
    QTest::newRow("Return three times") << "Return" << 3;
    QTest::newRow("Down twice") << "Down" << 2;
}

void TestKeyRepeatGate::pressesThatArriveTogether()
{
    // A release and the next press of a key that reach the server together carry one time, as
    // a held key's repeats did before detectable repeats: each press is the operator's own and
    // acts, and none of them, nor a release, is marked as a repeat for the controls.
    QFETCH(QString, key);
    QFETCH(int, times);
    QWidget window;
    auto *layout = new QVBoxLayout(&window);
    auto *counter = new Counter(&window);
    layout->addWidget(counter);
    layout->addWidget(new QLineEdit(&window));
    QVERIFY(showFocused(window));
    counter->setFocus();
    QTRY_VERIFY(counter->hasFocus());

    QStringList events;
    for (int i = 0; i < times; ++i)
        events << QLatin1Char('+') + key << QLatin1Char('-') + key;
    QVERIFY(sendTogether(events));
    // A press of another key, which moves the focus on, marks the end of what the batch did.
    QVERIFY(tapKey(QStringLiteral("Tab")));
    QTRY_VERIFY(!counter->hasFocus());
    QCOMPARE(counter->presses, times);
    QCOMPARE(counter->markedPresses, 0);
    QCOMPARE(counter->markedReleases, 0);
}

void TestKeyRepeatGate::repeatsAsDelivered_data()
{
    // Events as the window system hands them to the window: P a press, R a release, each with
    // its server time in ms; lower case where Qt has marked it as a repeat.
    QTest::addColumn<int>("key");
    QTest::addColumn<QString>("events");
    QTest::addColumn<int>("presses");
    const int ret = Qt::Key_Return;
    QTest::newRow("pairs, unmarked") << ret << "P100 R760 P760 R800 P800 R840 P840 R900" << 1;
    QTest::newRow("pairs, marked") << ret << "P100 r760 p760 r800 p800 R900" << 1;
    QTest::newRow("pairs, some marked") << ret << "P100 R760 P760 r800 p800 R840 P840 R900" << 1;
    QTest::newRow("presses alone (detectable repeat)") << ret << "P100 P760 P800 P840 R900" << 1;
    QTest::newRow("held, let go, pressed again") << ret << "P100 R760 P760 R900 P950 R990 P990 R1100" << 2;
    QTest::newRow("release never seen") << ret << "P100 P5100 R5200" << 2;
    QTest::newRow("quick presses of their own") << ret << "P100 R130 P160 R190 P220 R250" << 3;
    QTest::newRow("arrow held") << int(Qt::Key_Down) << "P100 R760 P760 R800 P800 R900" << 3;
}

void TestKeyRepeatGate::repeatsAsDelivered()
{
    QFETCH(int, key);
    QFETCH(QString, events);
    QFETCH(int, presses);
    QWidget window;
    auto *counter = new Counter(&window);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    counter->setFocus();
    const quint32 scanCode = key == Qt::Key_Return ? 36 : 116;
    const QString text = key == Qt::Key_Return ? QStringLiteral("\r") : QString();
    for (const QString &e : events.split(QLatin1Char(' '))) {
        const bool press = e[0].toUpper() == QLatin1Char('P');
        const bool marked = e[0].isLower();
        QKeyEvent event(press ? QEvent::KeyPress : QEvent::KeyRelease, key, Qt::NoModifier, scanCode, 0, 0, text,
                        marked);
        event.setTimestamp(e.mid(1).toULong());
        QCoreApplication::sendEvent(window.windowHandle(), &event);
    }
    QCOMPARE(counter->presses, presses);
}

int main(int argc, char **argv)
{
    // A real X server: the one xvfb-run started.
    qputenv("QT_QPA_PLATFORM", "xcb");
    QApplication app(argc, argv);
    TestKeyRepeatGate tests;
    return QTest::qExec(&tests, argc, argv);
}
#include "tst_keyrepeatgate.moc"
