/*
 * Checks a table that keeps a text and a change flag for each integer id, along with the battery
 * and mains queries. Each table test builds its own CStatusTable, so no state passes from one test
 * to the next. Writing a different text raises the flag, and reading with a second argument of
 * true lowers it again. The data-driven tests take their rows from the method of the same name
 * ending in _data. One test writes from a second thread while the main thread reads and clears
 * flags.
 */
#include "platformhelpers.h"
#include "statustable.h"

#include <QThread>
#include <QtTest>

#include <atomic>

class TestStatusTable : public QObject
{
    Q_OBJECT

private slots:
    void changeFlags();
    void presets_data();
    void presets();
    void lockedTableAcrossThreads();
    void batteryLevels_data();
    void batteryLevels();
    void powerQueriesOnThisMachine();
};

void TestStatusTable::changeFlags()
{
    CStatusTable t(CStatusTable::Program::None);
    // Never written: empty text, flag down; an empty write creates nothing visible.
    QVERIFY(!t.isChanged(7));
    t.setValue(7, QString());
    QVERIFY(!t.isChanged(7));
    QCOMPARE(t.value(7), QString());

    t.setValue(7, QStringLiteral("a"));
    QVERIFY(t.isChanged(7));
    // Reading with false leaves the flag up, so a second reader still sees the change; reading
    // with true consumes it.
    QCOMPARE(t.value(7, false), QStringLiteral("a"));
    QVERIFY(t.isChanged(7));
    QCOMPARE(t.value(7, true), QStringLiteral("a"));
    QVERIFY(!t.isChanged(7));

    // The same text again: a consumer that cleared the flag sees no change.
    t.setValue(7, QStringLiteral("a"));
    QVERIFY(!t.isChanged(7));
    t.setValue(7, QStringLiteral("b"));
    QVERIFY(t.isChanged(7));
    // insertDefault stores with the flag clear.
    t.insertDefault(7, QStringLiteral("c"));
    QVERIFY(!t.isChanged(7));
    QCOMPARE(t.value(7), QStringLiteral("c"));
}

void TestStatusTable::presets_data()
{
    QTest::addColumn<int>("program");
    QTest::addColumn<int>("id");
    QTest::addColumn<QString>("text");
    // The program travels as int, so the column type needs no metatype declaration; presets()
    // casts it back to the enum.
    const int acq = int(CStatusTable::Program::Acquisition);
    const int view = int(CStatusTable::Program::Viewer);
    const int launch = int(CStatusTable::Program::Launcher);
    QTest::newRow("acq 0") << acq << 0 << "??";
    QTest::newRow("acq 1") << acq << 1 << "Нет БТП";
    QTest::newRow("acq 4") << acq << 4 << "100";
    // An id between preset ones that has no text of its own must read as empty.
    QTest::newRow("acq 6 not preset") << acq << 6 << "";
    QTest::newRow("acq 8") << acq << 8 << "-1";
    QTest::newRow("acq 12") << acq << 12 << "1";
    QTest::newRow("acq 21") << acq << 21 << "1";
    QTest::newRow("acq 34") << acq << 34 << "-1";
    QTest::newRow("acq 41") << acq << 41 << "0";
    QTest::newRow("viewer 0") << view << 0 << "1";
    QTest::newRow("viewer 4") << view << 4 << "0";
    QTest::newRow("launcher 4") << launch << 4 << "?";
    QTest::newRow("launcher 9") << launch << 9 << "25";
    QTest::newRow("launcher 13") << launch << 13 << "0000000000";
    QTest::newRow("launcher 18") << launch << 18 << "5";
    QTest::newRow("launcher 31") << launch << 31 << "-1";
}

void TestStatusTable::presets()
{
    QFETCH(int, program);
    QFETCH(int, id);
    QFETCH(QString, text);
    CStatusTable t(static_cast<CStatusTable::Program>(program));
    // Presets must not look like changes, so the flag is checked before value() is called.
    QVERIFY(!t.isChanged(id));
    QCOMPARE(t.value(id), text);
    QCOMPARE(t.isLocked(), program == int(CStatusTable::Program::Acquisition));
}

void TestStatusTable::lockedTableAcrossThreads()
{
    CStatusTable t(CStatusTable::Program::Acquisition);
    std::atomic<bool> done{false};
    QThread *writer = QThread::create([&] {
        // The ids cycle through 10 to 14. The last pass has i = 19999, and 19999 % 5 = 4, so id 14
        // must end up holding "19999".
        for (int i = 0; i < 20000; ++i)
            t.setValue(10 + i % 5, QString::number(i));
        done = true;
    });
    writer->start();
    int reads = 0;
    while (!done) {
        for (int id = 10; id < 15; ++id)
            if (t.isChanged(id))
                t.value(id, true);
        ++reads;
    }
    // done is set inside the thread function, before the thread has ended; a QThread must not be
    // deleted while it is still running.
    writer->wait();
    delete writer;
    QCOMPARE(t.value(14), QString::number(19999));
    QVERIFY(reads > 0);
}

void TestStatusTable::batteryLevels_data()
{
    QTest::addColumn<int>("percent");
    QTest::addColumn<int>("level");
    QTest::newRow("0") << 0 << 0;
    // The rows sit on both sides of a step: 16 gives 0 and 17 gives 1, 84 gives 4 and 85 gives 5.
    // They agree with percent / 17 capped at 5.
    QTest::newRow("16") << 16 << 0;
    QTest::newRow("17") << 17 << 1;
    QTest::newRow("84") << 84 << 4;
    QTest::newRow("85") << 85 << 5;
    QTest::newRow("100") << 100 << 5;
    QTest::newRow("unknown") << 255 << 5;
}

void TestStatusTable::batteryLevels()
{
    QFETCH(int, percent);
    QFETCH(int, level);
    QCOMPARE(batteryLevel(quint8(percent)), level);
}

void TestStatusTable::powerQueriesOnThisMachine()
{
    const int percent = batteryLifePercent();
    const int line = acLineStatus();
    // The real values depend on the machine, so just their range is checked; 255 is the unknown
    // percentage that batteryLevels_data() also uses.
    QVERIFY(percent == 255 || percent <= 100);
    QVERIFY(line == 0 || line == 1 || line == 255);
}

QTEST_GUILESS_MAIN(TestStatusTable)
#include "tst_statustable.moc"
