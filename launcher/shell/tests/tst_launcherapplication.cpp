// The launcher's application object inside a test program. A QApplication exists once per
// process and the launcher finds its files beside its program file, so main() copies this test
// program into the root of a temporary suite tree and runs the copy there: the copy builds one
// CApplication (the tests' fake board library, a fake power-supply folder, a short network time
// limit) and runs the tests against it.
#include "aboutform.h"
#include "application.h"
#include "fakesusicontrol.h"
#include "launchertree.h"
#include "settingsfile.h"
#include "statustable.h"

#include "limitedchild.h"

#include <QFileDialog>
#include <QLabel>
#include <QProcess>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTimer>
#include <QTranslator>
#include <QWheelEvent>
#include <QtTest>
#include <csignal>

namespace {

// Its presence decides the role of the process: main() takes an empty value as the parent run that
// builds the tree, and any other value as the copy, which finds its tree there.
constexpr char kRootVariable[] = "VX_LAUNCHER_TEST_ROOT";
// The "silent" row of networkTest() lasts at least this long, so it has to stay well under the 30
// seconds that row is given to see a result.
constexpr int kNetworkLimitMs = 1500;

QString root()
{
    return qEnvironmentVariable(kRootVariable);
}

// Joins with one slash and tidies nothing, so a trailing slash in `name` is kept. setBattery()
// relies on that: "power/BAT0/" becomes a prefix to which it adds bare file names.
QString rootPath(const QString &name)
{
    return root() + QLatin1Char('/') + name;
}

// The battery of the fake power-supply folder: a percent, or none known (255).
void setBattery(int percent)
{
    const QString bat = rootPath(QStringLiteral("power/BAT0/"));
    QDir().mkpath(bat);
    writeTestFile(bat + QStringLiteral("type"), "Battery\n");
    writeTestFile(bat + QStringLiteral("present"), "1\n");
    writeTestFile(bat + QStringLiteral("status"), "Discharging\n");
    // 255 is never written as a number. The capacity file is taken away instead, so a value left
    // by an earlier row cannot be read as the charge.
    if (percent == 255)
        QFile::remove(bat + QStringLiteral("capacity"));
    else
        writeTestFile(bat + QStringLiteral("capacity"), QByteArray::number(percent) + "\n");
}

// Lines the log gained since `from` bytes.
QStringList logSince(qint64 from)
{
    const QString path = rootPath(QStringLiteral("VX_Main.log"));
    QStringList lines = logLines(path);
    // The byte position is turned into a line count: if the first `from` bytes hold three CR LF
    // pairs, the first three lines are skipped. This holds only while the log is appended to, and
    // while `from` was taken at the end of a line.
    const QByteArray before = readTestFile(path).left(from);
    const qsizetype skip = before.count("\r\n");
    return lines.mid(skip);
}

// A new QFileInfo is made at each call, so the size is not a cached one. A log that does not exist
// gives 0, and logSince(0) then returns every line.
qint64 logSize()
{
    return QFileInfo(rootPath(QStringLiteral("VX_Main.log"))).size();
}

// Counts the wheel events that get as far as a widget. wheelGoesToSignal() expects the count to
// stay 0, because the application takes the event first.
class WheelCounter : public QWidget
{
public:
    int wheels = 0;

protected:
    void wheelEvent(QWheelEvent *event) override
    {
        ++wheels;
        event->accept();
    }
};

} // namespace

// The rows share one application, one settings store, one status table and one log, so what a test
// changes stays changed for those after it. Qt Test runs initTestCase() first and the other slots
// in the order they are declared, which makes that order part of the tests.
class TestLauncherApplication : public QObject
{
    Q_OBJECT

private slots:
    void writePastSizeLimitFails();
    void initTestCase();

    // Has to come before accLevels() and networkTest(), which overwrite entries 31 and 22 of the
    // status table that are checked here in their starting state.
    void startedState();
    void debugLogFilter_data();
    void debugLogFilter();
    void accLevels_data();
    void accLevels();
    void batteryLevels_data();
    void batteryLevels();
    void backlightKeys_data();
    void backlightKeys();
    void pinToggle_data();
    void pinToggle();
    void languageSwitch();
    void aboutDialog();
    void wheelGoesToSignal();
    void networkTest_data();
    void networkTest();
    void factoryReset_data();
    // Belongs after accLevels(): a successful reset puts the bounds 1:2:3:4:5 into the settings,
    // while the accLevels() rows are worked out for 10:20:30:40:50.
    void factoryReset();
    void folders();
    void setActiveProfile();
    void startDetachedForms();
    void chooseDirectoryShowsFolders();

private:
    CApplication *app() const { return launcherApp(); }
    // Opened from the same library path that main() hands to the application, so the tests can set
    // and read the board state that the application works on.
    FakeSusiControl m_susi{QStringLiteral(FAKE_SUSI_LIBRARY)};
};

void TestLauncherApplication::initTestCase()
{
    // A failure in this function makes Qt Test skip all the other tests, so none of them has to
    // check the application pointer or the board again.
    QVERIFY(app());
    QVERIFY(m_susi.load());
    QVERIFY(app()->susiReady());
}

void TestLauncherApplication::startedState()
{
    // Command line of the copy: "-s -noRS485 -channels=1".
    QVERIFY(app()->simulationMode());
    QVERIFY(app()->noRs485());
    QCOMPARE(app()->commandLineChannels(), 1);
    // Map mode 1 comes from "MapMode=1" in the VX.cfg that main() writes into the tree. Entry 22
    // of the status table shows the same mode as text.
    QCOMPARE(app()->mapMode(), 1);
    QCOMPARE(app()->statusTable()->value(22), QStringLiteral("1"));
    // These are the "AccLevels=10:20:30:40:50" of the same VX.cfg, split at the colons.
    QCOMPARE(app()->accLevels(), (QList<int>{10, 20, 30, 40, 50}));
    // Presets the start-up did not touch.
    QCOMPARE(app()->statusTable()->value(13), QStringLiteral("0000000000"));
    QCOMPARE(app()->statusTable()->value(31), QStringLiteral("-1"));
    QCOMPARE(app()->statusTable()->value(4), QStringLiteral("?"));
}

void TestLauncherApplication::debugLogFilter_data()
{
    QTest::addColumn<QString>("debugLog");
    QTest::addColumn<QString>("mask");
    QTest::addColumn<int>("module");
    QTest::addColumn<bool>("written");
    // An empty mask in a row stands for 65535, which debugLogFilter() puts in its place. All
    // sixteen low bits are then set, so module 4 passes.
    QTest::newRow("default mask, module 4") << "Yes" << "" << 4 << true;
    QTest::newRow("mask 1, module 4") << "Yes" << "1" << 4 << false;
    // Module 0 shares no bit with any mask, so a plain bit test would drop it. The row holds the
    // rule that module 0 is written whatever the mask.
    QTest::newRow("mask 0, module 0 always") << "Yes" << "0" << 0 << true;
    QTest::newRow("mask 4, module 64") << "Yes" << "4" << 64 << false;
    // 68 is 64 + 4, so the bit of module 64 is set. In the row above, 4 and 64 have no bit in
    // common and the line is dropped.
    QTest::newRow("mask 68, module 64") << "Yes" << "68" << 64 << true;
    QTest::newRow("mask 18, module 16") << "Yes" << "18" << 16 << true;
    // The switch outranks the mask: even module 0 under a full mask writes nothing. The next row
    // shows that only the exact spelling "Yes" turns the debug log on.
    QTest::newRow("debug log off") << "No" << "65535" << 0 << false;
    QTest::newRow("debug log yes in lower case") << "yes" << "65535" << 0 << false;
}

void TestLauncherApplication::debugLogFilter()
{
    QFETCH(QString, debugLog);
    QFETCH(QString, mask);
    QFETCH(int, module);
    QFETCH(bool, written);
    SettingsFile *settings = app()->settings();
    const QString oldMask = settings->value(QStringLiteral("DebugModulesMask"));
    settings->setValue(QStringLiteral("DebugLog"), debugLog);
    settings->setValue(QStringLiteral("DebugModulesMask"), mask.isEmpty() ? QStringLiteral("65535") : mask);
    const qint64 before = logSize();
    const QString text = QStringLiteral("debug line of module %1").arg(module);
    app()->writeDebugLog(text, module);
    app()->writeInfoLog(QStringLiteral("info"));
    app()->writeErrorLog(QStringLiteral("error"));
    // The settings are put back before the comparison, because a failing QCOMPARE leaves the
    // function at once and the following tests would inherit this row's filter.
    settings->setValue(QStringLiteral("DebugLog"), QStringLiteral("Yes"));
    settings->setValue(QStringLiteral("DebugModulesMask"), oldMask.isEmpty() ? QStringLiteral("65535") : oldMask);
    // Information and error lines are expected in every row, since neither the switch nor the mask
    // applies to them. An error line gets the prefix "ERROR: ".
    const QStringList expected = written ? QStringList{text, QStringLiteral("info"), QStringLiteral("ERROR: error")}
                                         : QStringList{QStringLiteral("info"), QStringLiteral("ERROR: error")};
    // The whole list is compared, so an extra line fails the row just as a missing one does.
    QCOMPARE(logSince(before), expected);
}

// The index is the number of bounds the value has reached: 49 has reached 10, 20, 30 and 40, which
// gives 4. The battery levels fit whole steps of 17 percent with 5 as the highest: 84 / 17 gives 4
// and 85 / 17 gives 5.
void TestLauncherApplication::accLevels_data()
{
    QTest::addColumn<int>("value");
    QTest::addColumn<int>("battery1");
    QTest::addColumn<int>("battery2");
    QTest::addColumn<QString>("index");
    QTest::addColumn<QStringList>("batteries");  // ids 32, 33, 34, 35
    // Bounds 10:20:30:40:50.
    QTest::newRow("5") << 5 << 0 << 0 << "0" << QStringList{"0", "0", "0", "0"};
    // A value equal to a bound counts as having reached it, so 10 already gives 1. The batteries
    // stand on either side of the first step: 16 is level 0 and 17 is level 1.
    QTest::newRow("10") << 10 << 16 << 17 << "1" << QStringList{"0", "1", "16", "17"};
    QTest::newRow("49") << 49 << 84 << 85 << "4" << QStringList{"4", "5", "84", "85"};
    QTest::newRow("50") << 50 << 100 << 34 << "5" << QStringList{"5", "2", "100", "34"};
    QTest::newRow("200") << 200 << 50 << 51 << "5" << QStringList{"2", "3", "50", "51"};
    // Zero is a case of its own: it gives -1, not the 0 that a small value such as 5 gets. The
    // battery levels are still worked out.
    QTest::newRow("0") << 0 << 99 << 1 << "-1" << QStringList{"5", "0", "99", "1"};
}

void TestLauncherApplication::accLevels()
{
    QFETCH(int, value);
    QFETCH(int, battery1);
    QFETCH(int, battery2);
    QFETCH(QString, index);
    QFETCH(QStringList, batteries);
    CStatusTable *table = app()->statusTable();
    app()->processAccLevels(value, battery1, battery2);
    QCOMPARE(table->value(31), index);
    QCOMPARE(table->value(30), QString::number(value));
    // Entries 32 and 33 hold the levels of the two batteries, 34 and 35 their percents unchanged.
    QCOMPARE((QStringList{table->value(32), table->value(33), table->value(34), table->value(35)}), batteries);
}

void TestLauncherApplication::batteryLevels_data()
{
    QTest::addColumn<int>("percent");
    QTest::addColumn<QString>("level");
    QTest::newRow("0") << 0 << "0";
    QTest::newRow("16") << 16 << "0";
    QTest::newRow("17") << 17 << "1";
    QTest::newRow("84") << 84 << "4";
    QTest::newRow("85") << 85 << "5";
    QTest::newRow("100") << 100 << "5";
    // 255 / 17 would be 15, but the level stops at 5, so an unknown charge shows as a full
    // battery. Entry 21 still carries 255.
    QTest::newRow("unknown (255)") << 255 << "5";
}

void TestLauncherApplication::batteryLevels()
{
    QFETCH(int, percent);
    QFETCH(QString, level);
    setBattery(percent);
    // The timer's slot is called directly, so the folder just written is read at once and the row
    // does not wait for the timer.
    app()->powerTimerTimeout();
    CStatusTable *table = app()->statusTable();
    QCOMPARE(table->value(18), level);
    QCOMPARE(table->value(21), QString::number(percent));
    // A discharging battery without a mains entry: off line.
    QCOMPARE(table->value(20), QStringLiteral("0"));
    // The same reading again raises no changed flag.
    table->value(18, true);
    app()->powerTimerTimeout();
    QVERIFY(!table->isChanged(18));
}

void TestLauncherApplication::backlightKeys_data()
{
    QTest::addColumn<int>("from");
    QTest::addColumn<bool>("up");
    QTest::addColumn<int>("to");
    // One key press moves the level by 51, a fifth of 255, and the result is kept within 0 to 255:
    // 230 + 51 = 281 becomes 255, and 40 - 51 = -11 becomes 0.
    QTest::newRow("up from 230 stops at 255") << 230 << true << 255;
    QTest::newRow("up from 100") << 100 << true << 151;
    QTest::newRow("down from 40 stops at 0") << 40 << false << 0;
    QTest::newRow("down from 255") << 255 << false << 204;
}

void TestLauncherApplication::backlightKeys()
{
    QFETCH(int, from);
    QFETCH(bool, up);
    QFETCH(int, to);
    // The step starts from what the board reports, not from the level last set.
    m_susi.configure(0, quint32(from), 0);
    QSignalSpy indicator(app(), &CApplication::susiIndicatorSignal);
    const qint64 before = logSize();
    up ? app()->brightnessUp() : app()->brightnessDown();
    // The level is checked in two places, on the board and in the application's own record,
    // because either could change without the other.
    QCOMPARE(int(m_susi.brightness()), to);
    QCOMPARE(app()->backlightLevel(), to);
    QCOMPARE(indicator.size(), 1);
    // 0 in the signal means the backlight. Pins use the same signal with their own number, as the
    // rows of pinToggle() show.
    QCOMPARE(indicator.at(0).at(0).toInt(), 0);
    QVERIFY(logSince(before).contains(QStringLiteral("Brighntess is set: %1").arg(to)));

    // A board that refuses the level: no indicator, the error line, the new level kept.
    m_susi.configure(0, quint32(from), FakeSusiControl::FailSetBacklight);
    // The spy still holds the signal of the first key press, which would otherwise be counted
    // again below.
    indicator.clear();
    const qint64 again = logSize();
    up ? app()->brightnessUp() : app()->brightnessDown();
    QCOMPARE(indicator.size(), 0);
    QCOMPARE(app()->backlightLevel(), to);
    QVERIFY(logSince(again).contains(QStringLiteral("ERROR: Brighntess set error, brightness=%1").arg(to)));
    // Leaves the board at a middle level and without the refusal, so the next row or test does not
    // meet a failing board.
    m_susi.configure(0, 128, 0);
}

void TestLauncherApplication::pinToggle_data()
{
    QTest::addColumn<int>("pin");
    QTest::addColumn<int>("level");
    QTest::addColumn<int>("signalValue");
    // The signal carries the pin number, with 256 added when the pin has been switched on: 2 + 256
    // = 258 for on, plain 2 for off.
    QTest::newRow("pin 2 off to on") << 2 << 0 << 2 + 256;
    QTest::newRow("pin 2 on to off") << 2 << 1 << 2;
    QTest::newRow("pin 1 off to on") << 1 << 0 << 1 + 256;
    QTest::newRow("pin 1 on to off") << 1 << 1 << 1;
}

void TestLauncherApplication::pinToggle()
{
    QFETCH(int, pin);
    QFETCH(int, level);
    QFETCH(int, signalValue);
    // The level is set on the board without the application being told, so toggleGPIO() gives the
    // right result only if it starts from the pin's real level.
    m_susi.setPin(quint32(pin), quint32(level));
    QSignalSpy indicator(app(), &CApplication::susiIndicatorSignal);
    const qint64 before = logSize();
    app()->toggleGPIO(pin);
    QCOMPARE(int(m_susi.pin(quint32(pin))), 1 - level);
    QCOMPARE(indicator.size(), 1);
    QCOMPARE(indicator.at(0).at(0).toInt(), signalValue);
    // arg() fills the lowest place number first, so the pin goes to %1 at the end of the text and
    // the level to %2. Pin 2 switched on gives "GPIO level is set to 1 for pin 2".
    QVERIFY(logSince(before).contains(QStringLiteral("GPIO level is set to %2 for pin %1").arg(pin).arg(1 - level)));
}

void TestLauncherApplication::languageSwitch()
{
    // QFile::copy() does not overwrite, so both files must be absent at this point; they are
    // removed again at the end of the test. One fixture serves for the program's texts and for
    // Qt's.
    QVERIFY(QFile::copy(QStringLiteral(FIXTURE_DE_QM), rootPath(QStringLiteral("VX_Main_de.qm"))));
    QVERIFY(QFile::copy(QStringLiteral(FIXTURE_DE_QM), rootPath(QStringLiteral("qt_de.qm"))));
    app()->setLanguage(QStringLiteral("de"));
    QVERIFY(app()->translator());
    QVERIFY(app()->qtTranslator());
    QCOMPARE(QCoreApplication::translate("AboutForm", "Trakmore version %1 build date %2"),
             QStringLiteral("Trakmore Version %1 vom %2"));
    app()->setLanguage(QStringLiteral("en"));
    // English needs no translation file: both translators are dropped, and translate() gives back
    // the source text.
    QVERIFY(!app()->translator());
    QVERIFY(!app()->qtTranslator());
    QCOMPARE(QCoreApplication::translate("AboutForm", "Trakmore version %1 build date %2"),
             QStringLiteral("Trakmore version %1 build date %2"));
    QFile::remove(rootPath(QStringLiteral("VX_Main_de.qm")));
    QFile::remove(rootPath(QStringLiteral("qt_de.qm")));
}

void TestLauncherApplication::aboutDialog()
{
    // The build date as the real program prints it, run from this tree.
    const QString launcher = rootPath(QStringLiteral("VX_Main"));
    // The launcher is copied in only if the tree does not have it yet. It is run from the tree
    // because it looks for its files beside itself.
    QVERIFY(QFile::exists(launcher) || QFile::copy(QStringLiteral(VX_SUITE_DIR "/VX_Main"), launcher));
    QProcess program;
    program.start(launcher, {QStringLiteral("-v")});
    QVERIFY(program.waitForFinished(60000));
    const QString line = QString::fromLatin1(program.readAllStandardOutput()).trimmed();
    const QString prefix = QStringLiteral("VX_Main.exe version 2.27.03 build ");
    QVERIFY2(line.startsWith(prefix), qPrintable(line));
    const QString date = line.mid(prefix.size());

    {
        // Built before any version is set: both places in the text are filled with nothing, which
        // leaves two spaces after "version". This holds only while no earlier test calls
        // setVersion().
        AboutForm early;
        QCOMPARE(early.form().lbVersion->text(), QStringLiteral("Trakmore version  build date "));
    }
    // The date given here comes from this test program, while the expected one was printed by the
    // launcher, so the two programs must report the same build date.
    app()->setVersion(QStringLiteral("2.27.03"), CApplication::buildDateText());
    AboutForm about;
    QCOMPARE(about.form().lbVersion->text(), QStringLiteral("Trakmore version 2.27.03 build date %1").arg(date));
    QCOMPARE(about.windowTitle(), QStringLiteral("About Trakmore"));
    QCOMPARE(about.size(), QSize(907, 338));
    QCOMPARE(about.font().pointSize(), 20);
    QVERIFY(about.windowFlags().testFlag(Qt::WindowTitleHint));
    // Escape closes it as a rejection.
    about.show();
    QVERIFY(QTest::qWaitForWindowExposed(&about));
    QTest::keyClick(&about, Qt::Key_Escape);
    QCOMPARE(about.result(), int(QDialog::Rejected));
    QVERIFY(!about.isVisible());
}

void TestLauncherApplication::wheelGoesToSignal()
{
    WheelCounter widget;
    widget.resize(100, 100);
    widget.show();
    QVERIFY(QTest::qWaitForWindowExposed(&widget));
    QSignalSpy wheel(app(), &CApplication::mouseWheelSignal);
    // 120 in the vertical angle is one notch of an ordinary mouse wheel. The pixel distance is
    // left empty, as for a mouse that does not report one.
    QWheelEvent event(QPointF(50, 50), widget.mapToGlobal(QPointF(50, 50)), QPoint(), QPoint(0, 120), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    // sendEvent() delivers before it returns, so the signal and the count can be checked without
    // waiting.
    QApplication::sendEvent(&widget, &event);
    QCOMPARE(wheel.size(), 1);
    QCOMPARE(widget.wheels, 0);
    // Other events reach the widget as before.
    QTest::mouseClick(&widget, Qt::LeftButton);
    QCOMPARE(wheel.size(), 1);
}

void TestLauncherApplication::networkTest_data()
{
    QTest::addColumn<QString>("server");
    QTest::addColumn<QString>("mode");
    // Mode "1" is online and "2" offline. Only a successful answer counts as online: the 404 row
    // reaches a server and is still offline.
    QTest::newRow("200 answer: online") << "answers" << "1";
    QTest::newRow("closed port: offline") << "closed" << "2";
    QTest::newRow("never answers: offline after the time limit") << "silent" << "2";
    QTest::newRow("404 answer: offline") << "missing" << "2";
}

void TestLauncherApplication::networkTest()
{
    QFETCH(QString, server);
    QFETCH(QString, mode);
    QTcpServer tcp;
    QVERIFY(tcp.listen(QHostAddress::LocalHost));
    // The port is noted while the server listens, because serverPort() returns 0 after close().
    // The "closed" row then connects to a port that was free a moment ago and is refused.
    const quint16 port = tcp.serverPort();
    QList<QTcpSocket *> held;
    if (server == QLatin1String("closed")) {
        tcp.close();
    } else {
        connect(&tcp, &QTcpServer::newConnection, this, [&] {
            while (QTcpSocket *socket = tcp.nextPendingConnection()) {
                held << socket;
                // The connection stays open with no answer, so only the application's own time
                // limit can end the test.
                if (server == QLatin1String("silent"))
                    continue;
                connect(socket, &QTcpSocket::readyRead, socket, [socket, server] {
                    socket->readAll();
                    socket->write(server == QLatin1String("answers")
                                      ? "HTTP/1.1 200 OK\r\nContent-Length: 2\r\nConnection: close\r\n\r\nok"
                                      : "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
                    // Bytes still waiting are sent before the socket closes, so the answer is not
                    // cut off.
                    socket->disconnectFromHost();
                });
            }
        });
    }
    qputenv("VX_MAP_SERVER", QStringLiteral("http://127.0.0.1:%1").arg(port).toLatin1());
    // Mode and table entry go to 0, which no row expects. Otherwise the "1" from the start-up or
    // the "2" of an earlier row would satisfy the wait below before the network test had finished.
    app()->setMapMode(0);
    app()->statusTable()->setValue(22, QStringLiteral("0"));
    const qint64 before = logSize();
    app()->testMapMode();
    // The wait also runs the event loop, which the local server needs in order to accept and
    // answer: both ends live in this thread.
    QTRY_COMPARE_WITH_TIMEOUT(app()->statusTable()->value(22), mode, 30000);
    QCOMPARE(app()->mapMode(), mode.toInt());
    const QStringList lines = logSince(before);
    QVERIFY(lines.contains(QStringLiteral("Test map mode")));
    QVERIFY(std::any_of(lines.cbegin(), lines.cend(),
                        [](const QString &l) { return l.startsWith(QLatin1String("Network test finished, ")); }));
    // One connection for each test: the application does not try again after a 404 or a silent
    // server.
    if (server != QLatin1String("closed"))
        QCOMPARE(held.size(), 1);
    qunsetenv("VX_MAP_SERVER");
}

void TestLauncherApplication::factoryReset_data()
{
    QTest::addColumn<bool>("withLd");
    QTest::addColumn<QString>("vxDef");  // "file", "none" or "folder"
    QTest::addColumn<bool>("restored");
    // These lines must appear in this order, but others may stand between them.
    QTest::addColumn<QStringList>("lines");
    QTest::newRow("all copies present") << true << "file" << true
                                        << QStringList{QStringLiteral("Return to defaults done"),
                                                       QStringLiteral("Return to defaults done: VX_RD.cfg"),
                                                       QStringLiteral("Return to defaults done: VX_Map.cfg"),
                                                       QStringLiteral("VX_LD.cfg file removed"),
                                                       QStringLiteral("Def calibr file created")};
    // A missing VX_LD.cfg is only reported in the log. The reset goes on to the calibration marker
    // and still counts as done.
    QTest::newRow("no VX_LD.cfg") << false << "file" << true
                                  << QStringList{QStringLiteral("Return to defaults done"),
                                                 QStringLiteral("Cannot remove VX_LD.cfg file"),
                                                 QStringLiteral("Def calibr file created")};
    QTest::newRow("no VX.def") << true << "none" << false << QStringList{QStringLiteral("ERROR: Cannot return to defaults")};
    // A folder of that name exists but cannot be read as a file, so looking whether VX.def exists
    // is not enough before the reset begins.
    QTest::newRow("VX.def unreadable (a folder)") << true << "folder" << false
                                                  << QStringList{QStringLiteral("ERROR: Cannot return to defaults")};
}

void TestLauncherApplication::factoryReset()
{
    QFETCH(bool, withLd);
    QFETCH(QString, vxDef);
    QFETCH(bool, restored);
    QFETCH(QStringList, lines);

    const QString cfg = rootPath(QStringLiteral("VX.cfg"));
    // Saving first brings the file level with the store in memory. Its bytes are then the
    // reference for the rows in which nothing may change.
    QVERIFY(app()->settings()->save());
    const QByteArray cfgBefore = readTestFile(cfg);
    const QByteArray vxFactory = "ActiveProfile=5\r\nAccLevels=1:2:3:4:5\r\nDebugLog=Yes\r\nFactoryKey=1\r\nLanguage=en\r\nMapMode=1\r\n";
    // An earlier row may have left VX.def as a folder or as a file. Each of the two calls removes
    // one kind and does nothing for the other.
    QDir(rootPath(QStringLiteral("VX.def"))).removeRecursively();
    QFile::remove(rootPath(QStringLiteral("VX.def")));
    if (vxDef == QLatin1String("file"))
        QVERIFY(writeTestFile(rootPath(QStringLiteral("VX.def")), vxFactory));
    else if (vxDef == QLatin1String("folder"))
        QVERIFY(QDir().mkpath(rootPath(QStringLiteral("VX.def"))));
    QVERIFY(writeTestFile(rootPath(QStringLiteral("VX_RD.def")), "RoadSection=\r\n"));
    QVERIFY(writeTestFile(rootPath(QStringLiteral("VX_Map.def")), "CacheSize=100\r\n"));
    // The current files differ from their .def copies, so a file that was not restored is noticed.
    QVERIFY(writeTestFile(rootPath(QStringLiteral("VX_RD.cfg")), "RoadSection=A1\r\n"));
    QVERIFY(writeTestFile(rootPath(QStringLiteral("VX_Map.cfg")), "CacheSize=5\r\nProxyHost=proxy\r\n"));
    QFile::remove(rootPath(QStringLiteral("VX_LD.cfg")));
    if (withLd)
        QVERIFY(writeTestFile(rootPath(QStringLiteral("VX_LD.cfg")), "Tall1=3\r\n"));
    // A marker left from before is emptied.
    QVERIFY(writeTestFile(rootPath(QStringLiteral("doDefCalibr")), "old"));
    // A refused reset must not create the marker. It is removed beforehand, so finding it
    // afterwards can only mean that the reset made it.
    if (!restored)
        QFile::remove(rootPath(QStringLiteral("doDefCalibr")));

    const qint64 before = logSize();
    QCOMPARE(app()->returnToDefaults(), restored);
    const QStringList logged = logSince(before);
    qsizetype at = 0;
    for (const QString &line : lines) {
        // Each search begins after the last match, which checks the order. Whole lines are
        // compared, so "Return to defaults done" does not match the longer line that names
        // VX_RD.cfg.
        const qsizetype found = logged.indexOf(line, at);
        QVERIFY2(found >= 0, qPrintable(line + QStringLiteral(" missing or out of order in:\n") + logged.join(QLatin1Char('\n'))));
        at = found + 1;
    }

    if (!restored) {
        // A refused reset is all or nothing: with no usable VX.def, the other files stay as they
        // were too, even though their own .def copies are there.
        QCOMPARE(readTestFile(cfg), cfgBefore);
        QVERIFY(!QFile::exists(rootPath(QStringLiteral("doDefCalibr"))));
        QCOMPARE(QFile::exists(rootPath(QStringLiteral("VX_LD.cfg"))), withLd);
        QCOMPARE(readTestFile(rootPath(QStringLiteral("VX_RD.cfg"))), QByteArray("RoadSection=A1\r\n"));
        QVERIFY(!logged.contains(QStringLiteral("Return to defaults done")));
        return;
    }
    QCOMPARE(readTestFile(cfg), vxFactory);
    QCOMPARE(readTestFile(rootPath(QStringLiteral("VX_RD.cfg"))), QByteArray("RoadSection=\r\n"));
    QCOMPARE(readTestFile(rootPath(QStringLiteral("VX_Map.cfg"))), QByteArray("CacheSize=100\r\n"));
    QVERIFY(!QFile::exists(rootPath(QStringLiteral("VX_LD.cfg"))));
    QVERIFY(QFileInfo(rootPath(QStringLiteral("doDefCalibr"))).isFile());
    QCOMPARE(QFileInfo(rootPath(QStringLiteral("doDefCalibr"))).size(), 0);
    // The store in memory is the factory one; the map store is read again only at the next start.
    QCOMPARE(app()->settings()->value(QStringLiteral("FactoryKey")), QStringLiteral("1"));
    QCOMPARE(app()->mapSettings()->value(QStringLiteral("ProxyHost")), QString());
    QVERIFY(logged.contains(QStringLiteral("FactoryKey=1")));
}

void TestLauncherApplication::folders()
{
    QCOMPARE(app()->viewerPath(), rootPath(QStringLiteral("Modules/VX_Viewer")));
    QCOMPARE(CApplication::modulesDirName(), QStringLiteral("Modules"));
    QCOMPARE(app()->dataFolder(), rootPath(QStringLiteral("Modules/DataStorage/")));
    QVERIFY(QFileInfo(rootPath(QStringLiteral("Modules/DataStorage"))).isDir());
    SettingsFile *settings = app()->settings();
    settings->setValue(QStringLiteral("DataPath"), QStringLiteral("/data/gpr"));
    // The missing slash is added at the end, so callers can append a file name directly. The
    // folder need not exist.
    QCOMPARE(app()->dataFolder(), QStringLiteral("/data/gpr/"));
    settings->setValue(QStringLiteral("DataPath"), QString());
}

void TestLauncherApplication::setActiveProfile()
{
    app()->setActiveProfile(3);
    QCOMPARE(app()->settings()->profile(), 3);
    // The file is read with no save() in between, so setActiveProfile() must write the choice to
    // disk itself.
    QVERIFY(readTestFile(rootPath(QStringLiteral("VX.cfg"))).contains("ActiveProfile=3\r\n"));
    // Keys kept for each profile carry the profile's name in front: with profile 3, "SaveStep" is
    // looked up as "Roads.SaveStep".
    QCOMPARE(app()->settings()->keyPrefix(QStringLiteral("SaveStep")), QStringLiteral("Roads.SaveStep"));
    app()->setActiveProfile(5);
}

void TestLauncherApplication::startDetachedForms()
{
    // A program that writes its arguments, one a line, to the file named first.
    const QString script = rootPath(QStringLiteral("args dir/print args"));
    // The script writes to a temporary name and renames it at the end, so once the awaited file
    // exists it is complete. The spaces in the script's own path test the quoting.
    QVERIFY(writeTestFile(script, "#!/bin/sh\nout=\"$1\"; shift\nfor a in \"$@\"; do echo \"$a\"; done > \"$out.tmp\"\nmv \"$out.tmp\" \"$out\"\n"));
    QFile::setPermissions(script, QFile::permissions(script) | QFileDevice::ExeOwner);

    const QString one = rootPath(QStringLiteral("one.txt"));
    // In the one-string form, quotes hold an argument together and are then dropped. No shell
    // takes part, so "c;d" arrives as one argument and is not split into two commands.
    QVERIFY(startDetached(QStringLiteral("\"%1\" \"%2\" \"a b\" c;d").arg(script, one)));
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(one), 30000);
    QCOMPARE(readTestFile(one), QByteArray("a b\nc;d\n"));

    const QString list = rootPath(QStringLiteral("list.txt"));
    // In the list form each argument arrives unchanged: quotes stay in the text and $HOME is not
    // replaced.
    QVERIFY(startDetached(script, {list, QStringLiteral("\"quoted\" and spaced"), QStringLiteral("$HOME")}));
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(list), 30000);
    QCOMPARE(readTestFile(list), QByteArray("\"quoted\" and spaced\n$HOME\n"));

    // A program that cannot be started is reported in the return value, so the caller need not
    // wait for anything.
    QVERIFY(!startDetached(rootPath(QStringLiteral("no such program"))));
    QVERIFY(!startDetached(QString()));
}

void TestLauncherApplication::chooseDirectoryShowsFolders()
{
    const QString start = rootPath(QStringLiteral("Modules"));
    QString seenFolder;
    bool foldersOnly = false;
    // The dialog runs modally; it is looked at and then cancelled from its own event loop.
    QTimer poll;
    connect(&poll, &QTimer::timeout, this, [&] {
        // Null while no modal window is open or when it is of another kind. The timer then simply
        // looks again 20 ms later.
        auto *dialog = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
        if (!dialog)
            return;
        poll.stop();
        seenFolder = dialog->directory().absolutePath();
        foldersOnly = dialog->fileMode() == QFileDialog::Directory && dialog->testOption(QFileDialog::ShowDirsOnly);
        dialog->reject();
    });
    // Started before the call below, which does not return until the dialog is closed; the timer
    // runs inside the dialog's event loop.
    poll.start(20);
    QCOMPARE(chooseDirectory(nullptr, QStringLiteral("Data folder"), start), QString());
    QCOMPARE(seenFolder, start);
    QVERIFY(foldersOnly);
}

// The application object this test built turns the file-size limit into a write error: the save
// fails with the system's reason, and the program (this process) goes on.
void TestLauncherApplication::writePastSizeLimitFails()
{
    QTemporaryDir dir;
    const QString target = dir.filePath(QStringLiteral("saved.bin"));
    const QString error = saveBeyondSizeLimit(target, 64 * 1024, 4096);
    QVERIFY2(error.contains(sizeLimitErrorText()), qPrintable(error));
    // A failed save must not leave a half-written file under the target name.
    QVERIFY(!QFileInfo::exists(target));
}

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty(kRootVariable)) {
        // Parent: build the tree, copy this program into its root and run the copy there.
        return runCopyInSuiteTree(argc, argv, kRootVariable, QStringLiteral("suite"),
                                  [](const QString &suite, const QString &temp, QProcessEnvironment &env) {
                                      // The folder goes to the front of PATH, so the program in it
                                      // is found before the system's one of the same name.
                                      const QString fakeBin = makeFakeIp(temp + QStringLiteral("/bin"));
                                      env.insert(QStringLiteral("PATH"), fakeBin + QLatin1Char(':') + env.value(QStringLiteral("PATH")));
                                      // A map server address set in the caller's environment would
                                      // otherwise reach the copy and change where its network test
                                      // connects.
                                      env.remove(QStringLiteral("VX_MAP_SERVER"));
                                      // The start values that startedState() and accLevels()
                                      // expect are set here. The result of the write is passed
                                      // back to the caller.
                                      return writeTestFile(suite + QStringLiteral("/VX.cfg"),
                                                           "AccLevels=10:20:30:40:50\r\nDebugLog=Yes\r\nLanguage=en\r\nMapMode=1\r\n");
                                  });
    }

    // The copy: one application object with the command line the tests expect, then the tests.
    int appArgc = 4;
    // Writable arrays, because QApplication takes non-const arguments and may change the list.
    // They live in main() and so outlast the application object, as Qt requires.
    char s[] = "-s";
    char noRs485[] = "-noRS485";
    char channels[] = "-channels=1";
    char *appArgv[] = {argv[0], s, noRs485, channels, nullptr};
    CApplication::Environment environment;
    environment.boardLibrary = QStringLiteral(FAKE_SUSI_LIBRARY);
    // The same folder that setBattery() fills, so the tests decide what the application reads as
    // the battery state.
    environment.powerSupplyRoot = root() + QStringLiteral("/power");
    environment.networkTestTimeoutMs = kNetworkLimitMs;
    // The signal as a program starts with it: only the application object may change it.
    std::signal(SIGXFSZ, SIG_DFL);
    CApplication app(appArgc, appArgv, environment);
    TestLauncherApplication tests;
    // Qt Test gets the real command line, so single tests can be chosen there, while the
    // application sees only the fixed switches above.
    return QTest::qExec(&tests, argc, argv);
}

#include "tst_launcherapplication.moc"
