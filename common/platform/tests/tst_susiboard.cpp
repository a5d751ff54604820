/*
 * Drives SusiBoard against a fake library and checks that calls, results and errors pass through
 * unchanged. The fake object controls the same loaded library that the board opens, so what one
 * sets the other sees, and this state outlives a single test. Other tests give the board libraries
 * it cannot use, and check which library it picks when none is named.
 */
#include "fakesusicontrol.h"
#include "susiboard.h"

#include <QLibrary>
#include <QtTest>

class TestSusiBoard : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void callsReachTheLibrary();
    void failuresPassThrough();
    void missingLibrarySkipsEveryCall_data();
    void missingLibrarySkipsEveryCall();
    void defaultLibraryFollowsEnvironment();

private:
    FakeSusiControl fake{QStringLiteral(FAKE_SUSI_LIBRARY)};
};

// Runs before the other tests; if the fake cannot be loaded, Qt Test runs none of them.
void TestSusiBoard::initTestCase()
{
    QVERIFY2(fake.load(), qPrintable(fake.lib.errorString()));
}

void TestSusiBoard::callsReachTheLibrary()
{
    // The arguments are the result of initialize, the starting brightness, and a mask of calls
    // that are to fail.
    fake.configure(0, 200, 0);
    SusiBoard board(QStringLiteral(FAKE_SUSI_LIBRARY));
    QVERIFY(board.isLoaded());
    QCOMPARE(board.initialize(), SusiBoard::kSuccess);

    quint32 level = 0;
    QCOMPARE(board.backlightBrightness(0, &level), SusiBoard::kSuccess);
    QCOMPARE(level, 200u);
    QCOMPARE(board.setBacklightBrightness(0, 17), SusiBoard::kSuccess);
    QCOMPARE(fake.brightness(), 17u);

    // The pin starts at 1, so the 0 read from it further down can only come from setGpioLevel.
    fake.setPin(2, 1);
    QCOMPARE(board.gpioLevel(2, 0, &level), SusiBoard::kSuccess);
    QCOMPARE(level, 1u);
    QCOMPARE(board.setGpioLevel(2, 0, 0), SusiBoard::kSuccess);
    QCOMPARE(fake.pin(2), 0u);
    QCOMPARE(fake.lastMask(), 0u);
}

void TestSusiBoard::failuresPassThrough()
{
    // The mask is 15, and all four brightness and pin calls below fail.
    fake.configure(0xFFFFFFFEu, 100, 1 | 2 | 4 | 8);
    SusiBoard board(QStringLiteral(FAKE_SUSI_LIBRARY));
    QCOMPARE(board.initialize(), 0xFFFFFFFEu);
    quint32 level = 77;
    QVERIFY(board.backlightBrightness(0, &level) != SusiBoard::kSuccess);
    // A failed read leaves the caller's variable as it was, here at 77.
    QCOMPARE(level, 77u);
    QVERIFY(board.setBacklightBrightness(0, 5) != SusiBoard::kSuccess);
    QCOMPARE(fake.brightness(), 100u);
    QVERIFY(board.gpioLevel(1, 0, &level) != SusiBoard::kSuccess);
    QVERIFY(board.setGpioLevel(1, 0, 1) != SusiBoard::kSuccess);
    // Puts the shared library back to success, so that the failures do not carry over into later
    // tests.
    fake.configure(0, 128, 0);
}

void TestSusiBoard::missingLibrarySkipsEveryCall_data()
{
    QTest::addColumn<QString>("library");
    QTest::newRow("absent file") << QStringLiteral("/nonexistent/libSUSI-4.00.so");
    // This source file exists but is no shared library, which sets the case apart from an absent
    // file.
    QTest::newRow("not a library") << QStringLiteral(VX_TEST_SOURCE_DIR "/tst_susiboard.cpp");
    // A library that loads but lacks functions counts as not loaded, so no call can go through a
    // null pointer.
    QTest::newRow("entry points missing") << QStringLiteral(PARTIAL_SUSI_LIBRARY);
}

void TestSusiBoard::missingLibrarySkipsEveryCall()
{
    QFETCH(QString, library);
    SusiBoard board(library);
    QVERIFY(!board.isLoaded());
    QVERIFY(!board.loadError().isEmpty());
    // The board stays usable as an object: each call returns kNotInitialized and leaves its output
    // alone.
    QCOMPARE(board.initialize(), SusiBoard::kNotInitialized);
    quint32 level = 9;
    QCOMPARE(board.backlightBrightness(0, &level), SusiBoard::kNotInitialized);
    QCOMPARE(level, 9u);
    QCOMPARE(board.setBacklightBrightness(0, 1), SusiBoard::kNotInitialized);
    QCOMPARE(board.gpioLevel(1, 0, &level), SusiBoard::kNotInitialized);
    QCOMPARE(board.setGpioLevel(1, 0, 1), SusiBoard::kNotInitialized);
    QCOMPARE(board.gpioSetDirection(1, 0, 1), SusiBoard::kNotInitialized);
    QCOMPARE(board.uninitialize(), SusiBoard::kNotInitialized);
}

void TestSusiBoard::defaultLibraryFollowsEnvironment()
{
    // Removes a value inherited from the caller, which would hide the built-in name.
    qunsetenv("VX_SUSI_LIBRARY");
    QCOMPARE(SusiBoard::defaultLibrary(), QStringLiteral("libSUSI-4.00.so"));
    qputenv("VX_SUSI_LIBRARY", FAKE_SUSI_LIBRARY);
    // Built after the variable is set, because the library is chosen during construction.
    SusiBoard board;
    QCOMPARE(board.libraryName(), QStringLiteral(FAKE_SUSI_LIBRARY));
    QVERIFY(board.isLoaded());
    qunsetenv("VX_SUSI_LIBRARY");
}

QTEST_GUILESS_MAIN(TestSusiBoard)
#include "tst_susiboard.moc"
