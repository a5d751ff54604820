/*
 * Drives BoardKeys through a SusiBoard that loads a fake SUSI library, while the test loads the
 * same library through `fake` to set statuses, levels and failures and to read back what the keys
 * wrote. The state inside that library is thus shared by all tests, and init() resets it before
 * each data row. Most key tests take initialized keys from readyKeys(), then configure the fake,
 * then attach a Recorder, so that only the events of the key press itself are compared.
 */
#include "boardkeys.h"
#include "fakesusicontrol.h"
#include "susiboard.h"

#include <QtTest>

// Records what the keys announce, in order: "I:<code>", "E:<error line>", "D:<debug line>".
class Recorder : public QObject
{
public:
    // The recorder needs no Q_OBJECT, since it only receives through lambdas. Passing `this` as
    // the context ends the connections when it is destroyed, and as everything runs in one thread
    // the events arrive in the order of emission.
    explicit Recorder(BoardKeys &keys)
    {
        connect(&keys, &BoardKeys::indicator, this, [this](int code) { events << QStringLiteral("I:%1").arg(code); });
        connect(&keys, &BoardKeys::errorLine, this, [this](const QString &t) { events << QStringLiteral("E:") + t; });
        connect(&keys, &BoardKeys::debugLine, this, [this](const QString &t) { events << QStringLiteral("D:") + t; });
    }
    QStringList events;
};

class TestBoardKeys : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void initialisation_data();
    void initialisation();
    void backlightSteps_data();
    void backlightSteps();
    void backlightFailures_data();
    void backlightFailures();
    void gpioToggles_data();
    void gpioToggles();
    void gpioFailures_data();
    void gpioFailures();
    void keysSkippedWithoutBoard_data();
    void keysSkippedWithoutBoard();

private:
    std::unique_ptr<BoardKeys> readyKeys();
    FakeSusiControl fake{QStringLiteral(FAKE_SUSI_LIBRARY)};
};

void TestBoardKeys::initTestCase()
{
    // A failure here makes Qt Test skip the test functions, which could not use the fake without
    // its library.
    QVERIFY2(fake.load(), qPrintable(fake.lib.errorString()));
}

void TestBoardKeys::init()
{
    // The arguments are the initialization status, the backlight level and the failure bits. Qt
    // Test calls init() before each data row, so a refusal or failure set by one row does not
    // reach the next.
    fake.configure(0, 128, 0);
}

std::unique_ptr<BoardKeys> TestBoardKeys::readyKeys()
{
    // The keys take ownership of the board. Initialization counts on the status 0 set by init(),
    // so a test that wants failures must configure them after this call.
    auto keys = std::make_unique<BoardKeys>(std::make_unique<SusiBoard>(QStringLiteral(FAKE_SUSI_LIBRARY)));
    keys->initialize();
    return keys;
}

void TestBoardKeys::initialisation_data()
{
    QTest::addColumn<QString>("library");
    QTest::addColumn<quint32>("status");
    QTest::addColumn<bool>("ready");
    QTest::addColumn<QString>("line");
    QTest::newRow("board answers") << QStringLiteral(FAKE_SUSI_LIBRARY) << 0u << true
                                   << "D:Susi library has been initialized, brightness=200";
    // The status is shown as a signed 32-bit number: 0xFFFFFFFE reads as -2.
    QTest::newRow("board refuses") << QStringLiteral(FAKE_SUSI_LIBRARY) << 0xFFFFFFFEu << false
                                   << "D:Susi library initialization failed (-2)";
    // The status 0 of this row plays no part, because the library cannot be opened; -1 is reported
    // instead.
    QTest::newRow("no library") << QStringLiteral("/nonexistent/libSUSI-4.00.so") << 0u << false
                                << "D:Susi library initialization failed (-1)";
}

void TestBoardKeys::initialisation()
{
    QFETCH(QString, library);
    QFETCH(quint32, status);
    QFETCH(bool, ready);
    QFETCH(QString, line);
    fake.configure(status, 200, 0);
    BoardKeys keys(std::make_unique<SusiBoard>(library));
    // Attached before initialize(), because the line to be checked is emitted during that call.
    Recorder rec(keys);
    QCOMPARE(keys.initialize(), ready);
    QCOMPARE(keys.isReady(), ready);
    QCOMPARE(rec.events, QStringList{line});
    QCOMPARE(keys.brightness(), ready ? 200 : 0);
}

void TestBoardKeys::backlightSteps_data()
{
    QTest::addColumn<int>("start");
    QTest::addColumn<bool>("up");
    QTest::addColumn<int>("expected");
    // One step is 51, a fifth of 255, and the result is held within 0 to 255: 230 + 51 = 281
    // becomes 255, 30 - 51 becomes 0, and 200 - 51 gives 149.
    QTest::newRow("230 up") << 230 << true << 255;
    QTest::newRow("255 up") << 255 << true << 255;
    QTest::newRow("0 up") << 0 << true << 51;
    QTest::newRow("30 down") << 30 << false << 0;
    QTest::newRow("0 down") << 0 << false << 0;
    QTest::newRow("200 down") << 200 << false << 149;
}

void TestBoardKeys::backlightSteps()
{
    QFETCH(int, start);
    QFETCH(bool, up);
    QFETCH(int, expected);
    auto keys = readyKeys();
    fake.configure(0, quint32(start), 0); // the level is read again at every key
    Recorder rec(*keys);
    up ? keys->brightnessUp() : keys->brightnessDown();
    QCOMPARE(int(fake.brightness()), expected);
    QCOMPARE(keys->brightness(), expected);
    // The level is written and announced even when it did not change.
    QCOMPARE(rec.events, (QStringList{QStringLiteral("I:0"), QStringLiteral("D:Brighntess is set: %1").arg(expected)}));
}

void TestBoardKeys::backlightFailures_data()
{
    QTest::addColumn<quint32>("failures");
    QTest::addColumn<QString>("line");
    QTest::addColumn<int>("levelAfter");
    // When the read fails the member keeps the 128 read at initialization. When the write fails
    // the new level, 128 + 51 = 179, is already in the member.
    QTest::newRow("read fails") << quint32(FakeSusiControl::FailGetBacklight) << "E:Susi brightness get error" << 128;
    QTest::newRow("write fails") << quint32(FakeSusiControl::FailSetBacklight)
                                 << "E:Brighntess set error, brightness=179" << 179;
}

void TestBoardKeys::backlightFailures()
{
    QFETCH(quint32, failures);
    QFETCH(QString, line);
    QFETCH(int, levelAfter);
    auto keys = readyKeys();
    fake.configure(0, 128, failures);
    Recorder rec(*keys);
    keys->brightnessUp();
    QCOMPARE(rec.events, QStringList{line}); // no indicator
    // The board keeps 128 in both rows, even where the member has moved on to 179.
    QCOMPARE(fake.brightness(), 128u);
    // After a failed write the member holds the level that was to be written.
    QCOMPARE(keys->brightness(), levelAfter);
}

void TestBoardKeys::gpioToggles_data()
{
    QTest::addColumn<int>("pin");
    QTest::addColumn<quint32>("level");
    QTest::addColumn<quint32>("newLevel");
    QTest::addColumn<int>("code");
    // The indicator code is the pin number, plus 256 when the new level is high: pin 2 going to 0
    // announces 2, going to 1 it announces 258.
    QTest::newRow("Shift+F1 pin 2 from 1") << 2 << 1u << 0u << 2;
    QTest::newRow("Shift+F1 pin 2 from 0") << 2 << 0u << 1u << 2 + 256;
    QTest::newRow("Shift+F2 pin 1 from 0") << 1 << 0u << 1u << 1 + 256;
    QTest::newRow("any non-zero level reads as high") << 1 << 5u << 0u << 1;
}

void TestBoardKeys::gpioToggles()
{
    QFETCH(int, pin);
    QFETCH(quint32, level);
    QFETCH(quint32, newLevel);
    QFETCH(int, code);
    auto keys = readyKeys();
    fake.setPin(quint32(pin), level);
    Recorder rec(*keys);
    keys->toggleGPIO(pin);
    QCOMPARE(fake.pin(quint32(pin)), newLevel);
    QCOMPARE(fake.lastMask(), 0u);
    // The log line comes before the indicator here, the reverse of the backlight keys, and the
    // comparison depends on that order.
    QCOMPARE(rec.events, (QStringList{QStringLiteral("D:GPIO level is set to %1 for pin %2").arg(newLevel).arg(pin),
                                      QStringLiteral("I:%1").arg(code)}));
}

void TestBoardKeys::gpioFailures_data()
{
    QTest::addColumn<quint32>("failures");
    QTest::addColumn<QString>("line");
    QTest::newRow("read fails") << quint32(FakeSusiControl::FailGetLevel) << "E:GPIO get level error for pin 2";
    QTest::newRow("write fails") << quint32(FakeSusiControl::FailSetLevel) << "E:GPIO set level error for pin 2, value 1";
}

void TestBoardKeys::gpioFailures()
{
    QFETCH(quint32, failures);
    QFETCH(QString, line);
    auto keys = readyKeys();
    // From level 0 the toggle has to write 1, which is the value named in the expected write
    // error.
    fake.setPin(2, 0);
    fake.configure(0, 128, failures);
    Recorder rec(*keys);
    keys->toggleGPIO(2);
    QCOMPARE(rec.events, QStringList{line});
    QCOMPARE(fake.pin(2), 0u);
}

void TestBoardKeys::keysSkippedWithoutBoard_data()
{
    QTest::addColumn<QString>("library");
    QTest::newRow("no library") << QStringLiteral("/nonexistent/libSUSI-4.00.so");
    QTest::newRow("initialisation failed") << QStringLiteral(FAKE_SUSI_LIBRARY);
}

void TestBoardKeys::keysSkippedWithoutBoard()
{
    QFETCH(QString, library);
    // This status makes the row with the loadable library fail to initialize; the other row fails
    // before any status is asked for.
    fake.configure(0xFFFFFFFFu, 128, 0);
    BoardKeys keys(std::make_unique<SusiBoard>(library));
    QVERIFY(!keys.initialize());
    fake.setPin(2, 0);
    // The counters are compared with their values before the key presses rather than with 0, so
    // calls made by earlier tests do not matter.
    const quint32 backlightCalls = fake.setBacklightCalls();
    const quint32 levelCalls = fake.setLevelCalls();
    Recorder rec(keys);
    keys.brightnessUp();
    keys.brightnessDown();
    keys.toggleGPIO(2);
    keys.toggleGPIO(1);
    QVERIFY(rec.events.isEmpty());
    QCOMPARE(fake.setBacklightCalls(), backlightCalls);
    QCOMPARE(fake.setLevelCalls(), levelCalls);
    QCOMPARE(fake.brightness(), 128u);
    QCOMPARE(fake.pin(2), 0u);
}

// The Q_OBJECT class is declared in a .cpp, so its .moc has to be included after it.
QTEST_GUILESS_MAIN(TestBoardKeys)
#include "tst_boardkeys.moc"
