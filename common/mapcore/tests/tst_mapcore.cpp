#include "mapbridge.h"
#include "mapendpoints.h"
#include "mappage.h"
#include "mapparameters.h"
#include "networkaccessmanager.h"
#include "susiindicatorwidget.h"
#include "windowposition.h"

#include <QApplication>
#include <QDataStream>
#include <QFile>
#include <QNetworkReply>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>

#include "mapcoretesting.h"
#include "mapstubprocess.h"

using namespace mapcoretesting;

namespace {

// The smallest program window on the core: the map view alone.
class TestMapWindow : public MapMainWindow
{
public:
    // The view has to be in the window before startMapCore(), which expects the controls to exist.
    // The core is therefore already started when the constructor returns, although the mode is
    // decided later, from the event loop.
    explicit TestMapWindow(const MapCoreEnvironment &environment)
        : MapMainWindow(environment)
    {
        setCentralWidget(renderArea());
        startMapCore();
    }
    // Saving the view waits for the page's answer in a local event loop, so it has to happen while
    // this derived object is still whole and not in the base destructor.
    ~TestMapWindow() override { shutdown(); }
    // Opens the protected receive buffer to the link test, which checks which bytes are still
    // waiting.
    const QByteArray &buffered() const { return inputBuffer; }
    using MapMainWindow::queryMapState;
};

// A file that cannot be opened gives an empty array, so the caller's comparison fails with a
// readable difference.
QByteArray fileBytes(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// QVERIFY returns from this helper only: on failure the test is marked as failed, but the calling
// function goes on.
void writeBytes(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

} // namespace

// Tests of the window frame, the mode decision, the page and the link. The members below outlive
// the windows, whose callbacks capture this object.
class tst_MapCore : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void windowPositionFile_data();
    void windowPositionFile();
    void modeDecision_data();
    void modeDecision();
    void offlineTileFailsFromTheCache();
    void pageFromTheMapParameters_data();
    void pageFromTheMapParameters();
    void viewAndRectangleKeptForTheNextRun();
    void pageCallsAndTexts();
    void screenshot();
    void link();
    void ownerWindow();

private:
    std::unique_ptr<TestMapWindow> open(const QString &programDir, int mode, int port = 0, bool fileExists = false);
    bool waitLoaded(TestMapWindow &window);

    QTemporaryDir dir;
    MapStubProcess stub;
    QStringList log;
    int quits = 0;
    // Board actions in the order they came: a toggled pin is recorded by its own number,
    // brightness up as 3 and brightness down as 4.
    QList<int> board;
};

void tst_MapCore::initTestCase()
{
    QVERIFY(stub.start(dir.filePath(QStringLiteral("stub.log"))));
    qputenv(mapendpoints::kServerVariable, stub.base().toLatin1());
}

// Builds and shows a window whose callbacks write into the members of the test. The indicator is
// switched on for each of these windows because the link test needs it. The caller owns the
// window, and its program directory has to live longer, since the destructor still saves into it.
std::unique_ptr<TestMapWindow> tst_MapCore::open(const QString &programDir, int mode, int port, bool fileExists)
{
    MapCoreEnvironment env;
    env.programDir = programDir;
    env.mapMode = mode;
    env.serverPort = port;
    env.fileExists = fileExists;
    env.susiInterface = true;
    // Errors go into the same list with a prefix, so an exact match on a debug line cannot be met
    // by an error with the same text.
    env.log = LogSink{[this](const QString &s) { log << s; }, [this](const QString &s) { log << QStringLiteral("ERROR: ") + s; }};
    // Only counted. The default would end the test's own application.
    env.quit = [this] { ++quits; };
    env.toggleGPIO = [this](int pin) { board << pin; };
    env.brightnessUp = [this] { board << 3; };
    env.brightnessDown = [this] { board << 4; };
    auto window = std::make_unique<TestMapWindow>(env);
    window->show();
    return window;
}

bool tst_MapCore::waitLoaded(TestMapWindow &window)
{
    // mapPageLoaded comes once, after the first load. If it has already passed, waiting for it
    // would run into the time limit, hence the flag is asked first.
    if (!window.isMapLoaded()) {
        QSignalSpy loaded(&window, &MapMainWindow::mapPageLoaded);
        if (!loaded.wait(60000))
            return false;
    }
    // The bounds arrive once the stand-in map is up.
    return waitFor([&] { return window.horizontalAccuracy() > 0; }, 30000);
}

// A record is 16 bytes: x, y, width and height as big-endian 32-bit integers. In the first row
// 0000000a, 00000014, 00000320 and 00000258 give 10, 20, 800 and 600. Whatever is not a usable
// record has to give the default rectangle.
void tst_MapCore::windowPositionFile_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QRect>("expected");
    const QRect fallback(100, 100, 600, 400);
    QTest::newRow("moved window") << QByteArray::fromHex("0000000a000000140000032000000258") << QRect(10, 20, 800, 600);
    // fffffff6 is -10 in two's complement: a negative position is valid, as on a screen to the
    // left of the main one.
    QTest::newRow("left of the screen") << QByteArray::fromHex("fffffff6000000000000006400000064") << QRect(-10, 0, 100, 100);
    QTest::newRow("short file counts as missing") << QByteArray::fromHex("0000000a0000001400000320") << fallback;
    // 17 bytes, one too many: the length has to match exactly, and the good first 16 bytes do not
    // rescue the file.
    QTest::newRow("longer file is no record") << QByteArray::fromHex("0000000a00000014000003200000025800") << fallback;
    QTest::newRow("size zero counts as missing") << QByteArray::fromHex("0000000a000000140000000000000000") << fallback;
    QTest::newRow("empty file") << QByteArray() << fallback;
    // 0x7ffffd78 + 0x3e8 is 0x80000160, which no longer fits a signed 32-bit integer.
    QTest::newRow("right edge beyond int") << QByteArray::fromHex("7ffffd7800000064000003e800000190") << fallback;
    QTest::newRow("bottom edge beyond int") << QByteArray::fromHex("000000647ffffff0000003e800000190") << fallback;
    // The right edge x + width - 1 is 0x7ffffd00 + 0x300 - 1 = 0x7fffffff and would just fit, but
    // x + width is 0x80000000. The sum is what counts, so the record is refused.
    QTest::newRow("right edge at the last int") << QByteArray::fromHex("7ffffd00000001900000030003000090") << fallback;
    // The counterpart of the row above: 0x7ffffc17 + 0x3e8 = 0x7fffffff is the largest sum that is
    // still accepted.
    QTest::newRow("x + width at the last int") << QByteArray::fromHex("7ffffc1700000064000003e800000190")
                                               << QRect(0x7ffffc17, 100, 1000, 400);
}

void tst_MapCore::windowPositionFile()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QRect, expected);
    QTemporaryDir program;
    const QString path = program.filePath(windowposition::fileName());
    QRect rect = windowposition::defaultRect();
    // The file does not exist yet, so this first load has to leave the default as it is.
    windowposition::load(path, &rect);
    QCOMPARE(rect, QRect(100, 100, 600, 400));
    writeBytes(path, bytes);
    windowposition::load(path, &rect);
    QCOMPARE(rect, expected);
    // What is written is read back as written: four big-endian numbers.
    QVERIFY(windowposition::save(path, QRect(10, 20, 800, 600)));
    // The comparison covers the whole file, so in the row with 17 bytes it also shows that saving
    // replaces the old content and leaves no tail behind.
    QCOMPARE(fileBytes(path).toHex(), QByteArray("0000000a000000140000032000000258"));
}

// Modes 1 and 2 decide without a test and must not ask for the home page. Mode 0 goes online only
// when the test is answered; a refused connection and a silent server both lead to offline.
void tst_MapCore::modeDecision_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<QString>("server"); // the stand-in, a closed port, or a server that never answers
    QTest::addColumn<QString>("title");
    QTest::addColumn<bool>("homeAsked");
    QTest::newRow("offline without a test") << 2 << "stub" << "Offline mode" << false;
    QTest::newRow("online without a test") << 1 << "stub" << "Online mode" << false;
    QTest::newRow("test answered") << 0 << "stub" << "Online mode" << true;
    QTest::newRow("test on a closed port") << 0 << "closed" << "Offline mode" << false;
    QTest::newRow("test never answered") << 0 << "silent" << "Offline mode" << false;
}

void tst_MapCore::modeDecision()
{
    QFETCH(int, mode);
    QFETCH(QString, server);
    QFETCH(QString, title);
    QFETCH(bool, homeAsked);
    QTemporaryDir program;
    // Remembered before the stub is stopped, because the silent server below takes over this port
    // and the stub has to return to it afterwards.
    const int port = stub.port;
    QTcpServer silent;
    QList<QTcpSocket *> held;
    if (server != QLatin1String("stub"))
        stub.stop();
    if (server == QLatin1String("silent")) {
        QVERIFY(silent.listen(QHostAddress::LocalHost, quint16(port)));
        // Connections are accepted and kept open without a reply, so the network test can end only
        // by its own time limit and not by a closed connection.
        connect(&silent, &QTcpServer::newConnection, this, [&] {
            while (QTcpSocket *s = silent.nextPendingConnection())
                held << s;
        });
    }
    // Requests made by earlier tests are skipped later by this count.
    const int before = stub.requests().size();
    log.clear();
    {
        auto window = open(program.path(), mode);
        QCOMPARE(window->windowTitle(), QStringLiteral("Network availability check..."));
        // Connecting the spy after the window has been built is early enough: the decision is made
        // from the event loop, which first runs in the wait below.
        QSignalSpy decided(window.get(), &MapMainWindow::mapModeDecided);
        // The limit of the test is ten seconds; the wait only has to be longer.
        QVERIFY(decided.wait(30000));
        QCOMPARE(window->windowTitle(), title);
        QCOMPARE(window->isOnline(), title == QLatin1String("Online mode"));
        // The page is generated in offline mode too, and with the same script address.
        QVERIFY(window->pageText().contains(QStringLiteral("/maps/api/js?v=3.2&sensor=false")));
        QCOMPARE(log.contains(QStringLiteral("Test map mode")), mode == 0);
        QCOMPARE(log.contains(QStringLiteral("Don't test map mode")), mode != 0);
    }
    // The window is gone by now, so nothing is using the sockets. They are deleted while their
    // server still exists, and the port is free before the stub is started on it again.
    silent.close();
    qDeleteAll(held);
    if (server != QLatin1String("stub"))
        QVERIFY(stub.start(dir.filePath(QStringLiteral("stub.log")), port));
    const QStringList requests = stub.requests().mid(before);
    QCOMPARE(requests.contains(QStringLiteral("GET /www.google.com/")), homeAsked);
}

// In offline mode a tile that was never stored must be answered by the cache, without a request to
// the server. The program directory is new, so the cache holds nothing.
void tst_MapCore::offlineTileFailsFromTheCache()
{
    QTemporaryDir program;
    log.clear();
    auto window = open(program.path(), 2);
    QSignalSpy decided(window.get(), &MapMainWindow::mapModeDecided);
    QVERIFY(decided.wait(30000));
    const QString tile = stub.base() + QStringLiteral("/mt1.google.com/vt?lyrs=m@338123456&x=7&y=9&z=4");
    QNetworkReply *reply = window->networkManager()->get(QNetworkRequest(QUrl(tile)));
    QSignalSpy finished(reply, &QNetworkReply::finished);
    // The reply may have finished before the spy was connected, in which case no further signal
    // would come; hence the state is asked first.
    QVERIFY(reply->isFinished() || finished.wait(20000));
    // The log names the tile by its normalized address, in which the version number after "m@" is
    // replaced: 338123456 becomes 300000000, as in the request text checked at the end.
    const QString normalized = CNetworkAccessManager::normalizedUrlText(tile);
    QTRY_COMPARE_WITH_TIMEOUT(log.filter(normalized).size(), 1, 5000);
    const QString line = log.filter(normalized).first();
    QVERIFY2(line.startsWith(QStringLiteral("From cache (")), qPrintable(line));
    QVERIFY(!stub.requests().contains(QStringLiteral("GET /mt1.google.com/vt?lyrs=m@300000000&x=7&y=9&z=4")));
}

void tst_MapCore::pageFromTheMapParameters_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QString>("options");
    // The fixed part of the file, 20 bytes: zoom 0x0c = 12, then latitude and longitude as
    // big-endian doubles, 52 and 10. fromHex skips the blanks. The length of the type and its text
    // follow.
    const QByteArray head = QByteArray::fromHex("0000000c 404a000000000000 4024000000000000");
    QTest::newRow("no file") << QByteArray() << "zoom: 8, center: new google.maps.LatLng(5.57500000e+01, 3.76200000e+01), mapTypeId: google.maps.MapTypeId.ROADMAP,";
    // The length 0x0a counts the closing zero byte: 9 letters + 1 = 10. The explicit size keeps
    // that byte in the array.
    QTest::newRow("satellite") << head + QByteArray::fromHex("0000000a") + QByteArray("SATELLITE\0", 10)
                               << "zoom: 12, center: new google.maps.LatLng(5.20000000e+01, 1.00000000e+01), mapTypeId: google.maps.MapTypeId.SATELLITE,";
    // A type that is not a known name must not reach the page's script, so ROADMAP takes its
    // place.
    QTest::newRow("type with script") << head + QByteArray::fromHex("0000000c") + QByteArray("ROADMAP;x()\0", 12)
                                      << "mapTypeId: google.maps.MapTypeId.ROADMAP,";
    // Ten bytes end in the middle of the latitude. The zoom, though complete, is not taken either:
    // all values stay at their defaults.
    QTest::newRow("ten bytes") << head.left(10) << "zoom: 8, center: new google.maps.LatLng(5.57500000e+01, 3.76200000e+01), mapTypeId: google.maps.MapTypeId.ROADMAP,";
}

void tst_MapCore::pageFromTheMapParameters()
{
    QFETCH(QByteArray, file);
    QFETCH(QString, options);
    QTemporaryDir program;
    // The row without bytes writes no file at all, so it tests a missing file and not an empty
    // one.
    if (!file.isEmpty())
        writeBytes(program.filePath(MapParameters::fileName()), file);
    auto window = open(program.path(), 2);
    QSignalSpy decided(window.get(), &MapMainWindow::mapModeDecided);
    QVERIFY(decided.wait(30000));
    QVERIFY2(window->pageText().contains(options), qPrintable(window->pageText()));
    QVERIFY(!window->pageText().contains(QStringLiteral("x()")));
}

// The first window changes the view and its rectangle and is destroyed at the end of the block,
// which saves both files. A second window on the same directory then has to start with the saved
// rectangle.
void tst_MapCore::viewAndRectangleKeptForTheNextRun()
{
    QTemporaryDir program;
    {
        // Mode 1 avoids the network test, and the page has to be loaded so that it can report its
        // view at the end.
        auto window = open(program.path(), 1);
        QCOMPARE(window->geometry(), QRect(100, 100, 600, 400));
        QVERIFY(waitLoaded(*window));
        window->setSatView();
        // Not waited for: scripts run in the order they were given, so the query made while
        // closing already sees zoom 11.
        window->runScript(QStringLiteral("map.setZoom(11);"));
        window->setGeometry(10, 20, 800, 600);
        // The window system applies the new geometry later. Closing before that could save the old
        // rectangle.
        QTRY_COMPARE(window->geometry(), QRect(10, 20, 800, 600));
    }
    // The page's view, read at the end: the type in upper case, 20 + 4 + 10 bytes.
    const QByteArray saved = fileBytes(program.filePath(MapParameters::fileName()));
    QCOMPARE(saved.size(), 34);
    QCOMPARE(saved.mid(20).toHex(), QByteArray("0000000a") + QByteArray("SATELLITE\0", 10).toHex());
    // The acquisition program's reader takes what the track editor wrote.
    MapParameters read;
    read.load(program.filePath(MapParameters::fileName()));
    QCOMPARE(read.type, QStringLiteral("SATELLITE"));
    QCOMPARE(read.zoom, 11);
    QVERIFY(qAbs(read.latitude - 55.75) < 1e-9);
    QCOMPARE(fileBytes(program.filePath(windowposition::fileName())).toHex(), QByteArray("0000000a000000140000032000000258"));
    auto again = open(program.path(), 2);
    // Checked without waiting, since the rectangle is loaded while the window is being
    // constructed.
    QCOMPARE(again->geometry(), QRect(10, 20, 800, 600));
}

void tst_MapCore::pageCallsAndTexts()
{
    QTemporaryDir program;
    log.clear();
    auto window = open(program.path(), 1);
    QSignalSpy scripts(window.get(), &MapMainWindow::scriptRun);
    QVERIFY(waitLoaded(*window));
    // Calls made by the page before the channel is up wait for it: the tiles-loaded listener is
    // installed at once and its first call arrives.
    QTRY_VERIFY_WITH_TIMEOUT(log.contains(QStringLiteral("Tiles loaded")), 30000);
    // Quotes, a backslash, a line break and a closing script tag: each could end the string
    // literal early. If one did, the calls hidden in the text would run and set zoom 99 or 98.
    const QString text = QStringLiteral("it's \"quoted\" \\ back\nslash</script><script>mainWindow.setMapZoom(99)</script>');mainWindow.setMapZoom(98);('");
    // The completion call follows setMapType in the same script, so the log line is already there
    // when the wait returns.
    QVERIFY(window->runScriptAndWait({QStringLiteral("mainWindow.setMapType(%1);").arg(mappage::jsonText(text))}));
    QVERIFY(log.contains(QStringLiteral("Map type: ") + text));
    // A name that is no map type is logged but not taken over.
    QCOMPARE(window->type(), QStringLiteral("ROADMAP"));
    QVERIFY(window->runScriptAndWait({QStringLiteral("mainWindow.setMapType('roadmap');")}));
    QVERIFY(window->queryMapState());
    QCOMPARE(window->zoom(), 8);
    // Asked only after two more answers from the page, so a call slipped in by the text would have
    // arrived by now.
    QVERIFY(!log.contains(QStringLiteral("Map zoom: 99")) && !log.contains(QStringLiteral("Map zoom: 98")));
    // Bounds from either corner give the same positive size of a pixel.
    window->setHorBound(37.0, 38.0);
    const double a = window->horizontalAccuracy();
    window->setHorBound(38.0, 37.0);
    QCOMPARE(window->horizontalAccuracy(), a);
    QVERIFY(a > 0);
    // A failing script still ends the wait at once.
    QVERIFY(window->runScriptAndWait({QStringLiteral("noSuchObject.call();")}));
    // Without a file on the command line there is no Screenshot control.
    QVERIFY(stubCalls(*window).contains(QStringLiteral("google.Map 8 55.75 37.62 roadmap")));
    for (const QList<QVariant> &args : scripts)
        QVERIFY(!args.at(0).toString().contains(QStringLiteral("HomeControl")));
}

// Builds its own environment because it needs an existing file, which brings the Screenshot
// control, and a file chooser that answers without a dialog. The directory is declared before the
// window, since closing the window still saves into it.
void tst_MapCore::screenshot()
{
    QTemporaryDir program;
    MapCoreEnvironment env;
    env.programDir = program.path();
    env.mapMode = 1;
    env.fileExists = true;
    env.quit = [] {};
    // Without a suffix the name says nothing about the format, so the image has to be written, and
    // is read below, explicitly as BMP.
    const QString target = program.filePath(QStringLiteral("map"));
    env.chooseScreenshotFile = [&](QWidget *) { return target; };
    TestMapWindow window(env);
    QSignalSpy scripts(&window, &MapMainWindow::scriptRun);
    window.show();
    QVERIFY(waitLoaded(window));
    QString all;
    for (const QList<QVariant> &args : scripts)
        all += args.at(0).toString();
    QVERIFY(all.contains(QStringLiteral("controlText.textContent = \"Screenshot\";")));
    // The control's click goes through the page to saveBitmap.
    window.runScript(QStringLiteral("map.controls[google.maps.ControlPosition.TOP_RIGHT][0].firstChild.click();"));
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(target), 30000);
    QImage image;
    QVERIFY(image.load(target, "BMP"));
    QCOMPARE(image.size(), window.renderArea()->size());
}

// The test plays the calling program: it listens on a port, the window connects to it, and both
// directions of the link are checked before it is closed.
void tst_MapCore::link()
{
    QTcpServer server;
    QVERIFY(server.listen(QHostAddress::LocalHost));
    QTemporaryDir program;
    log.clear();
    quits = 0;
    board.clear();
    auto window = open(program.path(), 2, server.serverPort());
    QVERIFY(server.waitForNewConnection(20000));
    QTcpSocket *caller = server.nextPendingConnection();
    QTRY_VERIFY(log.contains(QStringLiteral("Server connection has been established")));

    // A byte 1 restores the minimised window.
    window->showMinimized();
    // The state has to be reached first, or the check after the byte 1 would pass without anything
    // having been restored.
    QTRY_COMPARE(window->windowState(), Qt::WindowMinimized);
    caller->write(QByteArray::fromHex("01"));
    QTRY_VERIFY(log.contains(QStringLiteral("Restore window")));
    QTRY_VERIFY(!(window->windowState() & Qt::WindowMinimized));

    log.clear();
    caller->write(QByteArray::fromHex("0101"));
    QTRY_VERIFY(log.contains(QStringLiteral("Input buffer is processed completely")));
    QCOMPARE(log.filter(QStringLiteral("Command 1 has been received")).size(), 2);

    // A trailing byte that is not 1 waits; it is the first code of the next arrival.
    log.clear();
    caller->write(QByteArray::fromHex("0102"));
    QTRY_VERIFY(log.contains(QStringLiteral("1 bytes left in the buffer")));
    QCOMPARE(window->buffered(), QByteArray::fromHex("02"));
    caller->write(QByteArray::fromHex("01"));
    // The buffer now holds 02 01. The 2 is no longer the last byte, so it is consumed as a code,
    // and the 1 after it is accepted as the last one; nothing is left.
    QTRY_VERIFY(log.contains(QStringLiteral("Command 2 has been received, buffer pos 1")));
    QVERIFY(window->buffered().isEmpty());

    // Keys: without Shift to the caller, Shift+F1..F4 to the board, other Shift keys nowhere.
    QTest::keyClick(window.get(), Qt::Key_A, Qt::ShiftModifier);
    QTest::keyClick(window.get(), Qt::Key_F1, Qt::ShiftModifier);
    QTest::keyClick(window.get(), Qt::Key_F2, Qt::ShiftModifier);
    QTest::keyClick(window.get(), Qt::Key_F3, Qt::ShiftModifier);
    QTest::keyClick(window.get(), Qt::Key_F4, Qt::ShiftModifier);
    QTest::keyClick(window.get(), Qt::Key_F5, Qt::ShiftModifier);
    QTest::keyClick(window.get(), Qt::Key_F5);
    QTest::keyClick(window.get(), Qt::Key_X, Qt::ControlModifier);
    QByteArray keys;
    // TCP may deliver the keys in pieces, so they are gathered until two records of 4 bytes are
    // there.
    QTRY_VERIFY((keys += caller->readAll()).size() >= 8);
    // Each key is sent as its Qt code in 4 big-endian bytes: Key_F5 is 0x01000034 and Key_X is
    // 0x00000058. Ctrl leaves no trace in the code, and no key pressed with Shift appears.
    QCOMPARE(keys.toHex(), QByteArray("0100003400000058"));
    // Shift+F1 toggles pin 2 and Shift+F2 pin 1; F3 and F4 raise and lower the brightness. Shift+A
    // and Shift+F5 add nothing.
    QCOMPARE(board, (QList<int>{2, 1, 3, 4}));
    window->susiIndicatorSlot(0);
    QVERIFY(window->indicatorWidget()->isShown());

    // The caller closes: the program is told to end.
    caller->close();
    QTRY_COMPARE(quits, 1);
    // The quit callback only counts, so the window still exists and is destroyed here to make it
    // save its files.
    window.reset();
    QVERIFY(QFile::exists(program.filePath(MapParameters::fileName())));
    QVERIFY(QFile::exists(program.filePath(windowposition::fileName())));
    // Closing the link during shutdown must not ask the program to end a second time.
    QCOMPARE(quits, 1);
}

// Checks that the native window given by the caller becomes the owner. Under X11 this is the
// WM_TRANSIENT_FOR property, read from outside with xprop, so the test needs an X11 display and
// that tool.
void tst_MapCore::ownerWindow()
{
    QWidget owner;
    owner.setWindowTitle(QStringLiteral("caller"));
    owner.show();
    QVERIFY(QTest::qWaitForWindowExposed(&owner));
    QTemporaryDir program;
    MapCoreEnvironment env;
    env.programDir = program.path();
    env.mapMode = 2;
    env.parentWindow = qint64(owner.winId());
    TestMapWindow window(env);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QProcess xprop;
    xprop.start(QStringLiteral("xprop"), {QStringLiteral("-id"), QString::number(window.winId()), QStringLiteral("WM_TRANSIENT_FOR")});
    QVERIFY(xprop.waitForFinished(20000));
    const QString out = QString::fromLatin1(xprop.readAllStandardOutput());
    // xprop prints the window number in hexadecimal, hence base 16 here.
    QVERIFY2(out.contains(QStringLiteral("window id # 0x%1").arg(owner.winId(), 0, 16)), qPrintable(out));
}

// Creates a full QApplication, which the widgets and the web view need.
QTEST_MAIN(tst_MapCore)
#include "tst_mapcore.moc"
