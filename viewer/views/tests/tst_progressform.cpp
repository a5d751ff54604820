#include "progressform.h"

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

    qint64 now = 0;
    ProgressForm form(0, maximum, true, QStringLiteral("t"));
    form.setClock([&now] { return now; });
    now = 51; // past the repaint window
    form.setValue(value);
    form.updateTimeStat(qint64(seconds) * 1000);
    QCOMPARE(form.tlElapsed->text(), elapsed);
    QCOMPARE(form.tlEstimated->text(), remaining);
}

void TestProgressForm::estimateKeptWhileValueUnchanged()
{
    qint64 now = 0;
    ProgressForm form(0, 100, false, QStringLiteral("t"));
    form.setClock([&now] { return now; });
    QVERIFY(form.btCancel->isHidden());
    now = 51;
    form.setValue(25);
    form.updateTimeStat(30000);
    QCOMPARE(form.tlEstimated->text(), QStringLiteral("Time left 00:01:30"));
    form.updateTimeStat(60000);
    QCOMPARE(form.tlElapsed->text(), QStringLiteral("Time 00:01:00"));
    QCOMPARE(form.tlEstimated->text(), QStringLiteral("Time left 00:01:30"));
}

void TestProgressForm::setValueThrottled()
{
    // A clock of our own: the bar takes a value only when more than 50 ms passed since it last
    // took one (or since the form was built).
    qint64 now = 1000;
    ProgressForm form(0, 100, true, QStringLiteral("t"));
    form.setClock([&now] { return now; });
    form.setValue(5); // 0 ms after building: dropped
    QCOMPARE(form.progressBar->value(), 0);
    now += 50;
    form.setValue(6); // 50 ms: still dropped
    QCOMPARE(form.progressBar->value(), 0);
    now += 1;
    form.setValue(10); // 51 ms: shown
    QCOMPARE(form.progressBar->value(), 10);
    now += 30;
    form.setValue(20); // 30 ms after the last one: dropped
    QCOMPARE(form.progressBar->value(), 10);
    now += 21;
    form.setValue(30); // 51 ms after it: shown
    QCOMPARE(form.progressBar->value(), 30);

    // The clock tick reads the same clock: 3725 s after building.
    now = 1000 + 3725 * 1000;
    form.updateTimeStat();
    QCOMPARE(form.tlElapsed->text(), QStringLiteral("Time 01:02:05"));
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
