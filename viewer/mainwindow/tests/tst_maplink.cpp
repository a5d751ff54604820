// The map link through the real "Map" action: a Python stand-in named VX_MapViewer in the
// program folder records its arguments, connects, decodes what the viewer sends from the message
// layouts alone and sends key codes on the test's request.
#include "privatenetwork.h"
#include "application.h"
#include "layermodel.h"
#include "locallinkserver.h"
#include "logfile.h"
#include "mainwindow.h"
#include "maplink.h"
#include "renderarea.h"
#include "settingsfile.h"
#include "viewertestapp.h"

#include <QAction>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTcpServer>
#include <QTcpSocket>
#include <QtEndian>

#include <cmath>

using namespace ViewerTest;

namespace {

// Drives the window's map action and checks both ends of the resulting link. A StandIn has to
// exist before the action runs, because its constructor puts the control port into the environment
// that a started program inherits. Reports come back as JSON lines and collect in events, which
// the tests search by kind, while send() passes link bytes the other way as hex text.
// openAndConnect() is the usual way in; tests that need another start, such as a track waiting for
// the map, trigger the action themselves. The window lasts for one test, the application and its
// log for the whole run.
QByteArray keyHex(qint32 key)
{
    // A key travels as four bytes, most significant first, which are eight hex digits in the text
    // given to send(). Qt::Key_Right, 0x01000014, becomes "01000014", so cutting the text after
    // four digits cuts the frame after two bytes.
    QByteArray b(4, '\0');
    qToBigEndian(key, b.data());
    return b.toHex();
}

QString timeOf(int trace)
{
    // Times are compared as decimal text, so a large value keeps its last digits instead of
    // passing through a floating-point JSON number.
    return QString::number(vxApp()->m_traceHeaders[size_t(trace)].time);
}

// The test's end of the stand-in's control connection.
class StandIn : public QObject
{
public:
    StandIn()
    {
        // listen() without a port lets the system pick a free one. Its number is known only
        // afterwards, so the variable is set second.
        QVERIFY(m_server.listen(QHostAddress::LocalHost));
        qputenv("VX_STANDIN_CONTROL", QByteArray::number(m_server.serverPort()));
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *s = m_server.nextPendingConnection()) {
                ++m_starts;
                m_socket = s;
                connect(s, &QTcpSocket::readyRead, this, [this, s] {
                    // TCP may deliver half a line or several at once. New bytes are appended,
                    // complete lines are taken off the front and the rest waits for the next read.
                    // A line that is no JSON object is stored as an empty one, which matches no
                    // kind the tests ask for.
                    m_pending += s->readAll();
                    qsizetype at;
                    while ((at = m_pending.indexOf('\n')) >= 0) {
                        events << QJsonDocument::fromJson(m_pending.left(at)).object();
                        m_pending.remove(0, at + 1);
                    }
                });
            }
        });
    }
    int starts() const { return m_starts; }
    // The first event of this kind from `from` on; waits for it.
    QJsonObject waitEvent(const QString &kind, int &from)
    {
        // The predicate runs before the first wait, so an event that is already there is found at
        // once. On success from moves behind it, ready for the next of the same kind; after ten
        // seconds without one, from stays as it was and the returned object is empty.
        QJsonObject found;
        (void)QTest::qWaitFor([&] {
            for (int i = from; i < events.size(); ++i)
                if (events[i].value("event").toString() == kind) {
                    found = events[i];
                    from = i + 1;
                    return true;
                }
            return false;
        }, 10000);
        return found;
    }
    // from is an index into events, which also holds other kinds than "msg", and not a message
    // count. A message count passed here may let some earlier messages in again, but it cannot
    // skip a later one.
    QList<QJsonObject> messages(int from = 0) const
    {
        QList<QJsonObject> list;
        for (int i = from; i < events.size(); ++i)
            if (events[i].value("event").toString() == QLatin1String("msg"))
                list << events[i];
        return list;
    }
    bool waitMessages(int count, int from = 0)
    {
        return QTest::qWaitFor([&] { return messages(from).size() >= count; }, 10000);
    }
    void send(const QByteArray &hex)
    {
        QJsonObject cmd{{"cmd", "send"}, {"hex", QString::fromLatin1(hex)}};
        m_socket->write(QJsonDocument(cmd).toJson(QJsonDocument::Compact) + '\n');
        m_socket->flush();
    }

    QList<QJsonObject> events;

private:
    QTcpServer m_server;
    QPointer<QTcpSocket> m_socket;
    QByteArray m_pending;
    int m_starts = 0;
};

} // namespace

class TestMapLink : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void startsTheMapAndServesOneConnection();
    void wholeTrackWithPostponedSelectionAndMarker();
    void keysActOnTheWindow();
    void missingProgramIsLogged();
    void noServerNoPort();
    void hexText();

private:
    void openAndConnect(StandIn &standIn, const QString &file);
    QString logText() const { return QString::fromUtf8(fileBytes(vxApp()->log()->filePath())); }

    QTemporaryDir m_dir;
    QString m_one;
    QString m_two;
    std::unique_ptr<CMainWindow> m_window;
    std::vector<std::unique_ptr<QTcpServer>> m_blockers;
};

void TestMapLink::initTestCase()
{
    m_one = demoRadargram(m_dir.filePath(QStringLiteral("one.gpr2")), 1, 200, 32);
    m_two = demoRadargram(m_dir.filePath(QStringLiteral("two.gpr2")), 2, 40, 32);
    QVERIFY(!m_one.isEmpty() && !m_two.isEmpty());
    const QString program = vxApp()->appDirPath() + QStringLiteral("/VX_MapViewer");
    // QFile::copy() takes over the permissions of the source, which need not allow execution, so
    // the execute bits are added afterwards. The map action could not start the script without
    // them.
    QVERIFY(QFile::copy(QStringLiteral(VX_TEST_SOURCE_DIR "/mapviewerstandin.py"), program));
    QVERIFY(QFile::setPermissions(program, QFile::permissions(program) | QFile::ExeOwner | QFile::ExeGroup));
    // The debug lines of the link are checked too.
    vxApp()->settings()->setValue(QStringLiteral("DebugLog"), QStringLiteral("Yes"));
}

// The application outlives the single test, so the message list and the whole-track switch, which
// some tests turn on, are set back here.
void TestMapLink::init()
{
    messages().clear();
    vxApp()->m_mapByWheel = false;
}

void TestMapLink::cleanup()
{
    m_window.reset();
    m_blockers.clear();
}

void TestMapLink::openAndConnect(StandIn &standIn, const QString &file)
{
    if (!m_window)
        m_window = std::make_unique<CMainWindow>();
    m_window->show();
    m_window->openFileAndRefresh(file);
    QVERIFY(m_window->radargramShown());
    // The current trace moves by keys while the trace window is open.
    m_window->showVisir();
    QAction *map = m_window->action(QStringLiteral("mapAct"));
    QVERIFY(map->isEnabled());
    map->trigger();
    int from = 0;
    QVERIFY(!standIn.waitEvent(QStringLiteral("connected"), from).isEmpty());
    QVERIFY(QTest::qWaitFor([&] { return m_window->mapLink()->server()->isConnected(); }, 10000));
    // The current trace, asked for while the map was starting, comes first.
    QVERIFY(standIn.waitMessages(1));
    QCOMPARE(standIn.messages().first().value("code").toInt(), 5);
    QCOMPARE(standIn.messages().first().value("time").toString(), timeOf(m_window->renderArea()->currentTrace()));
}

void TestMapLink::startsTheMapAndServesOneConnection()
{
    // 10000 to 10002 belong to someone else (when another program holds one already, so much the
    // better).
    for (quint16 p = 10000; p <= 10002; ++p) {
        auto blocker = std::make_unique<QTcpServer>();
        blocker->listen(QHostAddress::LocalHost, p);
        m_blockers.push_back(std::move(blocker));
    }
    // The server is already listening when the constructor returns, so the ports have to be
    // occupied before this line. With 10000 to 10002 taken, it must have moved on to 10003 or
    // higher.
    m_window = std::make_unique<CMainWindow>();
    LocalLinkServer *server = m_window->mapLink()->server();
    QVERIFY(server->isListening());
    QCOMPARE(server->listenAddress(), QHostAddress(QHostAddress::LocalHost));
    const quint16 port = server->port();
    QVERIFY(port >= 10003);

    StandIn standIn;
    openAndConnect(standIn, m_one);
    int from = 0;
    const QJsonObject start = standIn.waitEvent(QStringLiteral("start"), from);
    QCOMPARE(start.value("argv").toArray(),
             QJsonArray({QStringLiteral("file=") + vxApp()->gpsFileName(), QStringLiteral("mapmode=0"),
                         QStringLiteral("parent=%1").arg(quint64(m_window->winId())),
                         QStringLiteral("port=%1").arg(port)}));

    // "Map" again with the map open: only message 1, no second program.
    const int before = standIn.messages().size();
    m_window->action(QStringLiteral("mapAct"))->trigger();
    // (The current trace may go meanwhile, as the window lays itself out.)
    auto codes = [&] {
        QList<int> list;
        for (const QJsonObject &m : standIn.messages(before))
            if (m.value("code").toInt() != 5)
                list << m.value("code").toInt();
        return list;
    };
    QVERIFY(QTest::qWaitFor([&] { return !codes().isEmpty(); }, 10000));
    QCOMPARE(codes(), QList<int>{1});
    for (const QJsonObject &m : standIn.messages(before))
        if (m.value("code").toInt() == 1)
            QCOMPARE(m.value("hex").toString(), QStringLiteral("01"));
    // Nothing here clears the log between tests, so the count of one relies on this test being the
    // first to start the map. Qt runs the slots in the order of their declaration.
    QCOMPARE(logText().count(QStringLiteral("Start map viewer VX_MapViewer")), 1);
    QVERIFY(logText().contains(QStringLiteral("Map show command has been sent to the map window")));

    // A second peer is not taken while the map is connected: its key never acts.
    QTcpSocket second;
    // The connection succeeds at the TCP level although the viewer does not take it. It stays
    // pending in the server, and its key bytes are not acted on.
    second.connectToHost(QHostAddress::LocalHost, port);
    QVERIFY(second.waitForConnected(5000));
    const int trace = m_window->renderArea()->currentTrace();
    second.write(QByteArray::fromHex(keyHex(Qt::Key_Right)));
    QVERIFY(second.waitForBytesWritten(5000));
    QVERIFY(QTest::qWaitFor([&] { return server->server()->hasPendingConnections(); }, 5000));
    QVERIFY(logText().contains(QStringLiteral("Map connection already exists")));
    // Two steps right and one left add up to one step right. Had the second peer's key acted as
    // well, the trace would end at trace + 2.
    standIn.send(keyHex(Qt::Key_Right) + keyHex(Qt::Key_Right) + keyHex(Qt::Key_Left));
    QVERIFY(QTest::qWaitFor([&] { return m_window->renderArea()->currentTrace() == trace + 1; }, 5000));
    QTest::qWait(0);
    QCOMPARE(m_window->renderArea()->currentTrace(), trace + 1);

    // Opening a radargram closes the link: the map program sees the end.
    int closedFrom = 0;
    m_window->openFileAndRefresh(m_one);
    QVERIFY(!standIn.waitEvent(QStringLiteral("closed"), closedFrom).isEmpty());
    QVERIFY(!server->hasConnection());
}

void TestMapLink::wholeTrackWithPostponedSelectionAndMarker()
{
    m_window = std::make_unique<CMainWindow>();
    m_window->show();
    m_window->openFileAndRefresh(m_two);
    QVERIFY(m_window->radargramShown());
    CApplication *app = vxApp();
    QCOMPARE(app->m_channelCount, 2);
    app->m_mapByWheel = true;
    app->m_startLatitude = 50.0;
    app->m_startLongitude = 30.0;
    // Positions in millimetres and the traces the 500 mm rule sends.
    const QList<QPoint> positions = {{0, 0},   {500, 0},   {501, 0}, {501, 400}, {801, 1001},
                                     {801, 1001}, {0, 111318000}, {-400, 111318000}};
    // The distance counts from the last sent point and must exceed 500 mm. Trace 1 is exactly 500
    // away and left out; trace 2 is 501 from trace 0 and goes, though it is 1 from trace 1. Trace
    // 3 is 400 from trace 2, trace 4 about 1045, and trace 6 far north. Traces from 7 on share the
    // last position, 400 from trace 6.
    for (int t = 0; t < app->m_traceCount; ++t) {
        GprTraceHeader &h = app->m_traceHeaders[size_t(t)];
        const QPoint p = positions[qMin(t, int(positions.size()) - 1)];
        h.x = p.x();
        h.y = p.y();
        h.labelId = 0;
    }
    const QList<int> pointTraces = {0, 2, 4, 6};
    // Id 2 is a channel's parameter record in a two-channel file: not sent.
    app->m_traceHeaders[1].labelId = 2;
    LabelStore &labels = app->layerModel().labels();
    const QString cyrillic = QStringLiteral("Колодец №5");
    labels.addLabel(cyrillic, 4, 0, 0xFF0000FFu, 0);
    AreaStore &areas = app->layerModel().areas();
    // An area's label stands at the middle of its extent, not at the mean of its corners: (10 +
    // 21) / 2 gives trace 15 in whole numbers, while the mean of 10, 21 and 17 is 16. The next
    // area has its middle at (-10 - 4) / 2 = -7.
    areas.addArea(0, {{10, 3}, {21, 3}, {17, 9}}, 0xFF000000u, 0xFF102030u, QStringLiteral("Зона"));
    // Its middle lies before the first trace: not sent.
    areas.addArea(1, {{-10, 3}, {-4, 3}, {-6, 9}}, 0xFF000000u, 0xFF405060u, QStringLiteral("Вне"));

    // Before the map is there: the visible part and the current trace wait for it.
    emit m_window->visibleTracesChanged(3, 500, true);
    m_window->setVisDataSlot(7);

    StandIn standIn;
    QAction *map = m_window->action(QStringLiteral("mapAct"));
    map->trigger();
    int from = 0;
    const QJsonObject start = standIn.waitEvent(QStringLiteral("start"), from);
    QCOMPARE(start.value("argv").toArray().first().toString(), QStringLiteral("mapmode=0"));
    QCOMPARE(start.value("argv").toArray().size(), 3);

    const int expected = int(pointTraces.size()) + 2 + 2; // points, two labels, selection, marker
    QVERIFY(standIn.waitMessages(expected));
    const QList<QJsonObject> got = standIn.messages();
    QCOMPARE(got.size(), expected);
    // The messages are expected in this order: the points of traces 0, 2 and 4 at indices 0 to 2,
    // the label of trace 4 at 3, the point of trace 6 at 4, the area label at 5, the selection at
    // 6 and the marker at 7.
    int at = 0;
    for (int t = 0; t < app->m_traceCount; ++t) {
        if (pointTraces.contains(t)) {
            const QJsonObject m = got[at++];
            QCOMPARE(m.value("code").toInt(), 3);
            QCOMPARE(m.value("size").toInt(), 25);
            QCOMPARE(m.value("time").toString(), timeOf(t));
            const GprTraceHeader &h = app->m_traceHeaders[size_t(t)];
            // Millimetres become metres and then degrees of 111318 m. A degree of longitude is
            // shortened by the cosine of the latitude halfway between start and point. The
            // constants, the rounded 3.1415 included, have to agree with the sender's, because
            // QCOMPARE allows doubles a relative difference of about 1e-12.
            const double lat = 50.0 + h.y / 1000.0 / 111318.0;
            const double lon = 30.0 + h.x / 1000.0 / 111318.0 / std::cos((lat + 50.0) / 2 * 3.1415 / 180);
            QCOMPARE(m.value("lat").toDouble(), lat);
            QCOMPARE(m.value("lon").toDouble(), lon);
        }
        if (t == 4) {
            const QJsonObject m = got[at++];
            QCOMPARE(m.value("code").toInt(), 4);
            QCOMPARE(m.value("text").toString(), cyrillic);
            // The length counts UTF-8 bytes, not characters. The text has 10 characters, but seven
            // letters take two bytes and the numero sign three, which makes 19 bytes and a message
            // of 17 + 19 = 36.
            QCOMPARE(m.value("n").toInt(), int(cyrillic.toUtf8().size()));
            QVERIFY(m.value("n").toInt() > cyrillic.size());
            QCOMPARE(m.value("size").toInt(), 17 + m.value("n").toInt());
            // Alpha is dropped, and red and blue change places: 0xFF0000FF is sent as 0x00FF0000,
            // and the area's 0xFF102030 as 0x00302010.
            QCOMPARE(m.value("colour").toInt(), 0x00FF0000);
            QCOMPARE(m.value("time").toString(), timeOf(4));
        }
    }
    // 111,318,000 mm north: exactly one degree.
    const QJsonObject north = got[4];
    QCOMPARE(north.value("time").toString(), timeOf(6));
    // Compared with == because QCOMPARE would let a small error pass. 111318000 / 1000 / 111318 is
    // exactly 1, and x = 0 leaves the longitude at its start.
    QVERIFY(north.value("lat").toDouble() == 51.0);
    QVERIFY(north.value("lon").toDouble() == 30.0);
    const QJsonObject areaLabel = got[at++];
    QCOMPARE(areaLabel.value("code").toInt(), 4);
    QCOMPARE(areaLabel.value("text").toString(), QStringLiteral("Зона"));
    QCOMPARE(areaLabel.value("colour").toInt(), 0x00302010);
    QCOMPARE(areaLabel.value("time").toString(), timeOf(15));
    const QJsonObject selection = got[at++];
    QCOMPARE(selection.value("code").toInt(), 2);
    QCOMPARE(selection.value("size").toInt(), 17);
    QCOMPARE(selection.value("start").toString(), timeOf(3));
    // The selection asked for traces 3 to 500; its end is cut to the last trace, index 39 here.
    QCOMPARE(selection.value("end").toString(), timeOf(app->m_traceCount - 1));
    const QJsonObject marker = got[at++];
    QCOMPARE(marker.value("code").toInt(), 5);
    QCOMPARE(marker.value("size").toInt(), 9);
    QCOMPARE(marker.value("time").toString(), timeOf(7));
    QVERIFY(!m_window->mapLink()->trackPending());
    const QString log = logText();
    QVERIFY(log.contains(QStringLiteral("Postpone selection")));
    QVERIFY(log.contains(QStringLiteral("Make postponed selection")));
    QVERIFY(log.contains(QStringLiteral("Set postponed marker")));
    QVERIFY(log.contains(QStringLiteral("Send trace to the map viewer")));
    QVERIFY(log.contains(QStringLiteral("Coded label text: ") + QString::fromLatin1(cyrillic.toUtf8().toHex().toUpper())));

    // Once connected, a new current trace goes at once; the same selection is not sent twice in
    // a row (the view may have moved since, so the first may go).
    const QString same = QStringLiteral("Don't select the same again");
    emit m_window->visibleTracesChanged(3, 500, true);
    // Counted after the first emit, which may itself be refused as a repeat. The second one
    // follows with nothing in between, so exactly one more line must appear.
    const int sameBefore = int(logText().count(same));
    const int before = int(standIn.messages().size());
    emit m_window->visibleTracesChanged(3, 500, true);
    m_window->setVisDataSlot(9);
    QVERIFY(QTest::qWaitFor([&] {
        for (const QJsonObject &m : standIn.messages(before))
            if (m.value("code").toInt() == 5 && m.value("time").toString() == timeOf(9))
                return true;
        return false;
    }, 10000));
    QCOMPARE(int(logText().count(same)), sameBefore + 1);
}

void TestMapLink::keysActOnTheWindow()
{
    StandIn standIn;
    openAndConnect(standIn, m_one);
    RenderArea *view = m_window->renderArea();
    LocalLinkServer *server = m_window->mapLink()->server();
    // The expected traces are offsets from this start: +1, +3, +4, then back to +3, +2 and finally
    // +3.
    int trace = view->currentTrace();
    auto expectTrace = [&](int t) { return QTest::qWaitFor([&] { return view->currentTrace() == t; }, 5000); };

    // One frame.
    standIn.send(keyHex(Qt::Key_Right));
    QVERIFY(expectTrace(trace + 1));
    // Two frames in one write.
    standIn.send(keyHex(Qt::Key_Right) + keyHex(Qt::Key_Right));
    QVERIFY(expectTrace(trace + 3));
    // A frame over two writes: the first half waits.
    standIn.send(keyHex(Qt::Key_Right).left(4));
    // Four hex digits are two bytes, half a frame. Waiting until the buffer holds them proves that
    // they have arrived, so the unchanged trace below does not merely mean that nothing has come
    // yet.
    QVERIFY(QTest::qWaitFor([&] { return server->bufferedBytes() == 2; }, 5000));
    QCOMPARE(view->currentTrace(), trace + 3);
    standIn.send(keyHex(Qt::Key_Right).mid(4));
    QVERIFY(expectTrace(trace + 4));
    // Garbage is a key code like any other: nothing happens, and the frames after it still count.
    standIn.send(QByteArray("7f7f7f7f") + keyHex(Qt::Key_Left));
    // The unknown code uses up its own four bytes, which keeps the next frame aligned; the Left
    // key then takes one step back.
    QVERIFY(expectTrace(trace + 3));
    // A frame with a 3-byte tail: the tail waits for its last byte.
    standIn.send(keyHex(Qt::Key_Left) + keyHex(Qt::Key_Right).left(6));
    QVERIFY(expectTrace(trace + 2));
    QVERIFY(QTest::qWaitFor([&] { return server->bufferedBytes() == 3; }, 5000));
    standIn.send(keyHex(Qt::Key_Right).mid(6));
    QVERIFY(expectTrace(trace + 3));
    QCOMPARE(server->bufferedBytes(), 0);
    QVERIFY(logText().contains(QStringLiteral("Key code %1 has been received").arg(int(Qt::Key_Right))));
}

void TestMapLink::missingProgramIsLogged()
{
    const QString program = vxApp()->appDirPath() + QStringLiteral("/VX_MapViewer");
    QVERIFY(QFile::rename(program, program + QStringLiteral(".away")));
    m_window = std::make_unique<CMainWindow>();
    m_window->show();
    m_window->openFileAndRefresh(m_one);
    vxApp()->m_mapByWheel = true;
    m_window->action(QStringLiteral("mapAct"))->trigger();
    // Put back before the checks, because a failed check ends the test at once and later tests
    // need the program.
    QVERIFY(QFile::rename(program + QStringLiteral(".away"), program));
    QVERIFY(logText().contains(QStringLiteral("ERROR: Cannot start map viewer")));
    // No track waits for a map that never started.
    QVERIFY(!m_window->mapLink()->trackPending());
    QVERIFY(messages().isEmpty());
}

void TestMapLink::noServerNoPort()
{
    m_window = std::make_unique<CMainWindow>();
    // As when no port was free.
    m_window->mapLink()->server()->server()->close();
    StandIn standIn;
    m_window->show();
    m_window->openFileAndRefresh(m_one);
    m_window->action(QStringLiteral("mapAct"))->trigger();
    int from = 0;
    const QJsonObject start = standIn.waitEvent(QStringLiteral("start"), from);
    // The map is started all the same, but without a port= argument, so this test waits for the
    // start and not for a connection.
    QCOMPARE(start.value("argv").toArray(),
             QJsonArray({QStringLiteral("file=") + vxApp()->gpsFileName(), QStringLiteral("mapmode=0"),
                         QStringLiteral("parent=%1").arg(quint64(m_window->winId()))}));
}

void TestMapLink::hexText()
{
    QCOMPARE(CMapLink::hexText(QByteArray::fromHex("00017fabff")), QStringLiteral("00017FABFF"));
    QCOMPARE(CMapLink::hexText(QByteArray()), QString());
}

int main(int argc, char **argv)
{
    // A result of zero or more is the exit code to return; a negative one lets the tests run in
    // this process.
    if (const int end = enterPrivateNetwork(argc, argv, PrivateNetwork::Preferred); end >= 0)
        return end;
    return run<TestMapLink>(argc, argv);
}

#include "tst_maplink.moc"
