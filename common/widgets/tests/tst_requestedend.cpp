// A request to end (a real signal raised in this process) that comes while a message box waits
// outside any event loop of the program's own, as a box of a program's start or end waits: the
// box closes as declined, and the program is told once, before it.
#include "requestedend.h"

#include <QApplication>
#include <QMessageBox>
#include <QPointer>
#include <QSignalSpy>
#include <QTimer>
#include <QtTest>

#include <csignal>

class TestRequestedEnd : public QObject
{
    Q_OBJECT

private slots:
    void closesTheBoxThatWaits_data();
    void closesTheBoxThatWaits();
};

void TestRequestedEnd::closesTheBoxThatWaits_data()
{
    QTest::addColumn<int>("signalNumber");
    QTest::addColumn<int>("buttons");
    QTest::newRow("SIGTERM, a warning") << int(SIGTERM) << int(QMessageBox::Ok);
    QTest::newRow("SIGTERM, a question") << int(SIGTERM) << int(QMessageBox::Yes | QMessageBox::No);
    // A box with no button that Escape would press.
    QTest::newRow("SIGTERM, two choices") << int(SIGTERM) << int(QMessageBox::Yes | QMessageBox::Save);
    QTest::newRow("SIGINT, a question") << int(SIGINT) << int(QMessageBox::Yes | QMessageBox::No);
    // The terminal the program was started from closed.
    QTest::newRow("SIGHUP, a question") << int(SIGHUP) << int(QMessageBox::Yes | QMessageBox::No);
}

void TestRequestedEnd::closesTheBoxThatWaits()
{
    QFETCH(int, signalNumber);
    QFETCH(int, buttons);

    RequestedEnd end;
    QSignalSpy told(&end, &RequestedEnd::endRequested);
    QMessageBox box(QMessageBox::Warning, QStringLiteral("Warning"), QStringLiteral("Nobody answers this"),
                    QMessageBox::StandardButtons(buttons));
    bool upWhenTold = false;
    connect(&end, &RequestedEnd::endRequested, this, [&] { upWhenTold = box.isVisible(); });
    // The signal comes once the box waits; should the box stay, it is closed after a deadline
    // that holds on a loaded machine, and the test fails.
    QTimer::singleShot(200, [signalNumber] { ::raise(signalNumber); });
    QTimer stuck;
    stuck.setSingleShot(true);
    connect(&stuck, &QTimer::timeout, &box, [&box] { box.done(QMessageBox::Yes); });
    stuck.start(30000);
    const int answer = box.exec();
    QVERIFY2(stuck.isActive(), "the box stayed up after the request to end");
    stuck.stop();
    QVERIFY(answer != QMessageBox::Yes && answer != QMessageBox::Save && answer != QMessageBox::Ok);
    QVERIFY(!box.isVisible());
    QCOMPARE(told.size(), 1);
    QCOMPARE(told.first().first().toInt(), signalNumber);
    QVERIFY(upWhenTold);
    QVERIFY(RequestedEnd::requested());
    QCOMPARE(RequestedEnd::signalName(signalNumber), QString::fromLatin1(QTest::currentDataTag()).section(QLatin1Char(','), 0, 0));
}

QTEST_MAIN(TestRequestedEnd)
#include "tst_requestedend.moc"
