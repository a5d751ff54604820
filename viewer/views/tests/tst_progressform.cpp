#include "progressform.h"

#include <QElapsedTimer>
#include <QtTest>

class TestProgressForm : public QObject
{
    Q_OBJECT

private slots:
    void clockTexts_data();
    void clockTexts();
    void estimateKeptWhileValueUnchanged();
    void setValueThrottled();
    void cancelAndClose();
};

void TestProgressForm::clockTexts_data()
{
    QTest::addColumn<int>("maximum");
    QTest::addColumn<int>("value");
    QTest::addColumn<int>("seconds");
    QTest::addColumn<QString>("elapsed");
    QTest::addColumn<QString>("remaining");
    QTest::newRow("one hour two minutes") << 100 << 0 << 3725 << "Time 01:02:05" << "";
    QTest::newRow("a quarter after 30 s") << 100 << 25 << 30 << "Time 00:00:30" << "Time left 00:01:30";
    QTest::newRow("done") << 100 << 100 << 30 << "Time 00:00:30" << "";
}

void TestProgressForm::clockTexts()
{
    QFETCH(int, maximum);
    QFETCH(int, value);
    QFETCH(int, seconds);
    QFETCH(QString, elapsed);
    QFETCH(QString, remaining);

    ProgressForm form(0, maximum, true, QStringLiteral("t"));
    QTest::qWait(60);
    form.setValue(value);
    form.updateTimeStat(qint64(seconds) * 1000);
    QCOMPARE(form.tlElapsed->text(), elapsed);
    QCOMPARE(form.tlEstimated->text(), remaining);
}

void TestProgressForm::estimateKeptWhileValueUnchanged()
{
    ProgressForm form(0, 100, false, QStringLiteral("t"));
    QVERIFY(form.btCancel->isHidden());
    QTest::qWait(60);
    form.setValue(25);
    form.updateTimeStat(30000);
    QCOMPARE(form.tlEstimated->text(), QStringLiteral("Time left 00:01:30"));
    form.updateTimeStat(60000);
    QCOMPARE(form.tlElapsed->text(), QStringLiteral("Time 00:01:00"));
    QCOMPARE(form.tlEstimated->text(), QStringLiteral("Time left 00:01:30"));
}

void TestProgressForm::setValueThrottled()
{
    // The throttle works on the wall clock: a check only holds when the machine did not stall
    // past the 50 ms window between the calls.
    QElapsedTimer sinceBuilt;
    sinceBuilt.start();
    ProgressForm form(0, 100, true, QStringLiteral("t"));
    form.setValue(5); // within 50 ms of construction: dropped
    if (sinceBuilt.elapsed() < 40)
        QCOMPARE(form.progressBar->value(), 0);
    QTest::qWait(60);
    QElapsedTimer between;
    between.start();
    form.setValue(10);
    form.setValue(20);
    QCOMPARE(form.progressBar->value() == 10 || between.elapsed() > 50, true);
    QTest::qWait(60);
    form.setValue(30);
    QCOMPARE(form.progressBar->value(), 30);
}

void TestProgressForm::cancelAndClose()
{
    ProgressForm form(0, 10, true, QStringLiteral("Working"));
    form.show();
    QCOMPARE(form.windowTitle(), QStringLiteral("Working"));
    QVERIFY(form.isModal());
    // The window system's close is ignored.
    form.close();
    QVERIFY(form.isVisible());
    QTest::mouseClick(form.btCancel, Qt::LeftButton);
    QVERIFY(form.isCancelled());
    QVERIFY(!form.isVisible());

    ProgressForm done(0, 10, true, QStringLiteral("Working"));
    done.show();
    done.finish();
    QVERIFY(!done.isVisible());
    QVERIFY(!done.isCancelled());
}

QTEST_MAIN(TestProgressForm)
#include "tst_progressform.moc"
