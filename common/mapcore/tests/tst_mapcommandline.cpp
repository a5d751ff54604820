// The command line of both map programs: each argument's checks and what a rejected one leaves.

#include "logsink.h"
#include "mapcommandline.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

// Each row or test parses on a fresh MapCommandLine with a LogSink whose callbacks collect the
// text, so both the parsed values and the reported lines can be compared.
class TestMapCommandLine : public QObject
{
    Q_OBJECT

private slots:
    void commandLine_data();
    void commandLine();
    void laterArgumentOverrides();
};

// One argument per row, with the values expected after parsing. A rejected argument leaves 0 in
// its field and reports its whole text, so errorLine repeats the argument; an empty errorLine
// means that no error may be reported.
void TestMapCommandLine::commandLine_data()
{
    QTest::addColumn<QString>("argument");
    QTest::addColumn<int>("mapMode");
    QTest::addColumn<int>("parent");
    QTest::addColumn<int>("port");
    QTest::addColumn<QString>("errorLine");

    QTest::newRow("mode 3") << "mapmode=3" << 0 << 0 << 0 << "Incorrect map mode in command line mapmode=3";
    QTest::newRow("mode -1") << "mapmode=-1" << 0 << 0 << 0 << "Incorrect map mode in command line mapmode=-1";
    QTest::newRow("mode text") << "mapmode=x" << 0 << 0 << 0 << "Incorrect map mode in command line mapmode=x";
    // A second "=" spoils the argument even though the first value, 1, would be a valid mode.
    QTest::newRow("mode two values") << "mapmode=1=2" << 0 << 0 << 0
                                     << "Incorrect map mode in command line mapmode=1=2";
    QTest::newRow("mode empty") << "mapmode=" << 0 << 0 << 0 << "Incorrect map mode in command line mapmode=";
    QTest::newRow("mode 2") << "mapmode=2" << 2 << 0 << 0 << "";
    QTest::newRow("port empty") << "port=" << 0 << 0 << 0 << "Incorrect server port in command line port=";
    // 4294967296 is 2^32, one more than 32 unsigned bits can hold; cut to 32 bits it would become
    // 0 and pass unnoticed.
    QTest::newRow("port too large") << "port=4294967296" << 0 << 0 << 0
                                    << "Incorrect server port in command line port=4294967296";
    QTest::newRow("port") << "port=40123" << 0 << 0 << 40123 << "";
    // A negative handle is accepted, unlike a negative mode.
    QTest::newRow("parent") << "parent=-77" << 0 << -77 << 0 << "";
    QTest::newRow("parent hex") << "parent=0x10" << 0 << 0 << 0 << "Incorrect parent in command line parent=0x10";
    QTest::newRow("file two parts") << "file=a=b" << 0 << 0 << 0 << "Incorrect file name in command line file=a=b";
    // 5 is no valid mode, so an error would appear if the prefix were matched without regard to
    // case. The argument is ignored silently instead.
    QTest::newRow("prefix is case-sensitive") << "MAPMODE=5" << 0 << 0 << 0 << "";
}

void TestMapCommandLine::commandLine()
{
    QFETCH(QString, argument);
    QStringList errors;
    QStringList debug;
    const LogSink sink{[&](const QString &t) { debug << t; }, [&](const QString &t) { errors << t; }};
    MapCommandLine line;
    line.parse({QStringLiteral("/opt/vx/Modules/VX_TrackEditor"), argument}, sink);
    QTEST(line.mapMode, "mapMode");
    QTEST(line.parentWindow, "parent");
    QTEST(line.serverPort, "port");
    QFETCH(QString, errorLine);
    // The whole list is compared, so a second error line fails the row just as a missing one does.
    QCOMPARE(errors, errorLine.isEmpty() ? QStringList() : QStringList{errorLine});
    QVERIFY(!line.fileExists);
}

void TestMapCommandLine::laterArgumentOverrides()
{
    QTemporaryDir dir;
    const QString existing = dir.filePath(QStringLiteral("a.gpr2"));
    QFile file(existing);
    QVERIFY(file.open(QIODevice::WriteOnly) && file.write("x") == 1);
    file.close();
    QStringList debug;
    const LogSink sink{[&](const QString &t) { debug << t; }, {}};
    MapCommandLine line;
    line.parse({QStringLiteral("prog"), QStringLiteral("mapmode=1"), QStringLiteral("mapmode=2"),
                QStringLiteral("file=") + dir.filePath(QStringLiteral("missing.gpr2")), QStringLiteral("file=") + existing},
               sink);
    QCOMPARE(line.mapMode, 2);
    QCOMPARE(line.fileToView, existing);
    QVERIFY(line.fileExists);
    // The missing file is noted although a later argument replaces it: every "file=" is checked as
    // it is met, and the note goes to the debug text.
    QVERIFY(debug.contains(QStringLiteral("File to view is absent")));

    // An empty name is accepted and names no file.
    line.parse({QStringLiteral("file=")}, sink);
    // The same object is parsed again, so the name and the flag left by the previous call must be
    // gone.
    QCOMPARE(line.fileToView, QString());
    QVERIFY(!line.fileExists);
}

// No widget is used here, so the test runs without a display.
QTEST_GUILESS_MAIN(TestMapCommandLine)
#include "tst_mapcommandline.moc"
