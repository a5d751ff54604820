/*
 * Checks the antenna type table through its public lookups: chosen rows in full, ids outside the
 * table, pairs of ids that differ in name alone, and the values that all rows share. The expected
 * numbers are written out here, so an accidental edit of the table shows up as a failed row.
 */
#include "abtypes.h"

#include <QtTest>

class TestABTypes : public QObject
{
    Q_OBJECT

private slots:
    void rows_data();
    void rows();
    void outside();
    void sameModelsUnderTwoNames_data();
    void sameModelsUnderTwoNames();
    void commonWords();
};

void TestABTypes::rows_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("fa");
    QTest::addColumn<int>("fb");
    QTest::addColumn<int>("base");
    QTest::addColumn<int>("word11");
    QTest::addColumn<int>("word15");
    QTest::newRow("0") << 0 << "Unknown" << 200 << 1200 << 215 << 0 << 1;
    QTest::newRow("1") << 1 << "ANT-01" << 15 << 300 << 1000 << 1 << 1;
    QTest::newRow("11") << 11 << "ANT-11" << 800 << 5000 << 150 << 1 << 1;
    // Ids and model numbers do not run in step: 14 is ANT-29 while 15 is ANT-14. A name built from
    // the id would pass for row 11 and fail here.
    QTest::newRow("14 out of order") << 14 << "ANT-29" << 50 << 3500 << 62 << 1 << 1;
    QTest::newRow("15") << 15 << "ANT-14" << 15 << 300 << 3000 << 1 << 1;
    // The one row listed here whose word15 is not 1.
    QTest::newRow("16") << 16 << "ANT-15" << 15 << 300 << 1400 << 0 << 8;
    QTest::newRow("18") << 18 << "ANT-30" << 10 << 1500 << 500 << 1 << 1;
    QTest::newRow("21") << 21 << "ANT-19" << 40 << 400 << 550 << 0 << 1;
    QTest::newRow("23") << 23 << "ANT-27" << 1000 << 6000 << 62 << 1 << 1;
    QTest::newRow("27") << 27 << "ANT-22" << 50 << 400 << 542 << 1 << 1;
    QTest::newRow("30") << 30 << "ANT-25" << 800 << 5000 << 46 << 1 << 1;
}

void TestABTypes::rows()
{
    QFETCH(int, type);
    QFETCH(QString, name);
    QFETCH(int, fa);
    QFETCH(int, fb);
    QFETCH(int, base);
    QFETCH(int, word11);
    QFETCH(int, word15);
    const CABTypes t;
    QCOMPARE(t.name(type), name);
    QCOMPARE(t.filterLow(type), fa);
    QCOMPARE(t.filterHigh(type), fb);
    QCOMPARE(t.headerValue(type), base);
    QCOMPARE(t.row(type)->word11, word11);
    QCOMPARE(t.row(type)->word15, word15);
}

void TestABTypes::outside()
{
    const CABTypes t;
    // The last valid id is 30, so 31 is the first one past the end. The negative and very large
    // ids would reach far outside the table if they were used as an index unchecked.
    for (int type : {31, 32, -1, -1000, 1 << 30}) {
        QVERIFY(t.name(type).isEmpty());
        QCOMPARE(t.filterLow(type), 0);
        QCOMPARE(t.filterHigh(type), 0);
        QCOMPARE(t.headerValue(type), 0);
        QVERIFY(!t.row(type));
    }
}

void TestABTypes::sameModelsUnderTwoNames_data()
{
    QTest::addColumn<int>("a");
    QTest::addColumn<int>("b");
    QTest::newRow("2 26") << 2 << 26;
    QTest::newRow("3 7") << 3 << 7;
    QTest::newRow("4 28") << 4 << 28;
    QTest::newRow("11 29") << 11 << 29;
    QTest::newRow("20 22") << 20 << 22;
}

void TestABTypes::sameModelsUnderTwoNames()
{
    QFETCH(int, a);
    QFETCH(int, b);
    const CABTypes t;
    const auto constants = [](const AntennaTypeRow &r) {
        // Gathers the sixteen numbers of a row and leaves out id and name, the parts in which the
        // two rows of a pair differ.
        return std::array<qint32, 16>{r.word1, r.word2, r.word3, r.word4, r.word5, r.word6, r.fa, r.fb,
                                      r.base, r.word10, r.word11, r.word12, r.word13, r.word14, r.word15, r.word16};
    };
    QVERIFY(t.name(a) != t.name(b));
    QVERIFY(constants(*t.row(a)) == constants(*t.row(b)));
}

void TestABTypes::commonWords()
{
    const CABTypes t;
    QSet<QString> names;
    for (int type = 0; type < CABTypes::kCount; ++type) {
        const AntennaTypeRow *r = t.row(type);
        // Catches a row entered at the wrong place, which would give one type the constants of
        // another.
        QCOMPARE(r->id, type);
        QCOMPARE(r->word2, 0);
        QCOMPARE(r->word3, 0);
        QCOMPARE(r->word5, 1);
        QCOMPARE(r->word10, 0);
        QCOMPARE(r->word12, 0);
        QCOMPARE(r->word13, 1);
        QCOMPARE(r->word14, 115200);
        QCOMPARE(r->word16, 0);
        // Strictly below: equal limits would leave a band of no width. For id 1 this is 15 < 300.
        QVERIFY(r->fa < r->fb);
        names.insert(t.name(type));
    }
    // Every model name appears once: "Unknown" and ANT-01 .. ANT-30.
    QCOMPARE(names.size(), CABTypes::kCount);
    // The width of 2 with a 0 as filler turns 1 into ANT-01. Duplicates collapse in the set, so 31
    // rows giving 31 entries, with these 30 names among them, leave room for nothing but Unknown.
    for (int n = 1; n <= 30; ++n)
        QVERIFY(names.contains(QStringLiteral("ANT-%1").arg(n, 2, 10, QLatin1Char('0'))));
}

QTEST_GUILESS_MAIN(TestABTypes)
#include "tst_abtypes.moc"
