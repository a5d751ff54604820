/*
 * Checks how ScaleSteps spaces the labels of the time, depth, sample, distance and trace scales.
 * Each test slot is paired with a _data slot of the same name plus that suffix; Qt Test runs the
 * _data slot first and then calls the test once per row, which reads its values back with QFETCH.
 * The column names and types must therefore match in both. The rows are plain numbers, so no
 * widget or font is needed.
 */
#include "scalesteps.h"

#include <QtTest>

class TestScaleSteps : public QObject
{
    Q_OBJECT

private slots:
    void timeDivisors_data();
    void timeDivisors();
    void depthSteps_data();
    void depthSteps();
    void sampleSteps_data();
    void sampleSteps();
    void distanceSkip_data();
    void distanceSkip();
    void traceStep_data();
    void traceStep();
};

// With 200 px and 11 px per tick at most 18 ticks fit. A range of 80 gives 20 ticks at divisor 4,
// only 10 px each, so 5 is expected: 16 ticks of 12.5 px.
void TestScaleSteps::timeDivisors_data()
{
    QTest::addColumn<int>("range");
    QTest::addColumn<int>("available");
    QTest::addColumn<int>("divisor");
    QTest::addColumn<int>("ticks");
    // text height 10: a tick needs 11 px.
    QTest::newRow("room for every ns") << 10 << 200 << 1 << 10;
    QTest::newRow("halved") << 20 << 200 << 2 << 10;
    QTest::newRow("4 then 5") << 80 << 200 << 5 << 16;
    // Divisor 40 would give 25 ticks; 80 gives 12.5, counted as 12.
    QTest::newRow("80") << 1000 << 200 << 80 << 12;
    QTest::newRow("zero range: one tick") << 0 << 200 << 1 << 1;
}

void TestScaleSteps::timeDivisors()
{
    QFETCH(int, range);
    QFETCH(int, available);
    QFETCH(int, divisor);
    QFETCH(int, ticks);
    const auto l = ScaleSteps::time(range, available, 10);
    QCOMPARE(l.timeDivisor, divisor);
    QCOMPARE(l.ticks, ticks);
}

void TestScaleSteps::depthSteps_data()
{
    QTest::addColumn<double>("range");
    QTest::addColumn<int>("available");
    QTest::addColumn<double>("step");
    QTest::addColumn<int>("ticks");
    QTest::newRow("0.1 m") << 1.0 << 200 << 0.1 << 10;
    QTest::newRow("0.2 m") << 2.0 << 200 << 0.2 << 10;
    QTest::newRow("0.4 then 0.5") << 8.0 << 200 << 0.5 << 16;
    QTest::newRow("8 m") << 100.0 << 200 << 8.0 << 12;
    // No whole 0.1 m step fits into 0.05 m, yet the count must not drop to 0.
    QTest::newRow("below 0.1 m: one tick") << 0.05 << 200 << 0.1 << 1;
}

void TestScaleSteps::depthSteps()
{
    QFETCH(double, range);
    QFETCH(int, available);
    QFETCH(double, step);
    QFETCH(int, ticks);
    const auto l = ScaleSteps::depth(range, available, 10);
    // QCOMPARE on doubles allows a small relative difference, so a computed step need not match
    // the literal bit for bit.
    QCOMPARE(l.depthStep, step);
    QCOMPARE(l.ticks, ticks);
}

void TestScaleSteps::sampleSteps_data()
{
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("available");
    QTest::addColumn<int>("step");
    QTest::newRow("5") << 50 << 200 << 5;
    QTest::newRow("40") << 400 << 200 << 40;
    // A step of 40 would make 20 ticks of 10 px, too tight; 50 makes 16.
    QTest::newRow("50") << 800 << 200 << 50;
    QTest::newRow("100") << 1000 << 200 << 100;
    QTest::newRow("300") << 4000 << 200 << 300;
}

void TestScaleSteps::sampleSteps()
{
    QFETCH(int, count);
    QFETCH(int, available);
    QFETCH(int, step);
    QCOMPARE(ScaleSteps::samples(count, available, 10).sampleStep, step);
}

void TestScaleSteps::distanceSkip_data()
{
    QTest::addColumn<double>("spacing");
    QTest::addColumn<double>("labelWidth");
    QTest::addColumn<int>("skip");
    QTest::newRow("wide spacing") << 100.0 << 30.0 << 0;
    // A gap of exactly 1.5 label widths still skips one, so the limit is strict.
    QTest::newRow("exactly 1.5 widths") << 45.0 << 30.0 << 1;
    // Skipping 4 puts labels 50 px apart, above 45; skipping 3 would give only 40.
    QTest::newRow("zoomed out") << 10.0 << 30.0 << 4;
}

void TestScaleSteps::distanceSkip()
{
    QFETCH(double, spacing);
    QFETCH(double, labelWidth);
    QFETCH(int, skip);
    QCOMPARE(ScaleSteps::distanceSkip(spacing, labelWidth), skip);
}

void TestScaleSteps::traceStep_data()
{
    QTest::addColumn<double>("zoom");
    QTest::addColumn<double>("labelWidth");
    QTest::addColumn<int>("step");
    QTest::newRow("10") << 1.0 << 6.0 << 10;
    QTest::newRow("50") << 1.0 << 30.0 << 50;
    QTest::newRow("100") << 1.0 << 60.0 << 100;
    QTest::newRow("zoomed out to 2000") << 0.01 << 20.0 << 3000;
}

void TestScaleSteps::traceStep()
{
    QFETCH(double, zoom);
    QFETCH(double, labelWidth);
    QFETCH(int, step);
    QCOMPARE(ScaleSteps::traceStep(zoom, labelWidth), step);
}

QTEST_GUILESS_MAIN(TestScaleSteps)
#include "tst_scalesteps.moc"
