// A whole survey with no hardware, as a user runs it: the radar unit, the navigation unit and a GPS
// receiver simulated (the serial devices on pseudo-terminal pairs, the navigation unit behind a
// USB bridge under VX_DEVICE_ROOT), the launcher's device test, a recording started from the
// launcher with its keys on an X server of the test's own, the files read back by independent
// readers, and the layers detected in the viewer on that recording carried into the layer files
// and the layers spreadsheet. Everything runs in a user and network namespace of its own: the
// programs see the pseudo-terminals as a user without privileges does.
#include "application.h"
#include "endswithtest.h"
#include "layermodel.h"
#include "ldreportsetupform.h"
#include "mainwindow.h"
#include "privatenetwork.h"
#include "renderarea.h"
#include "testhelpers.h"
#include "viewertestapp.h"

#include <QAction>
#include <QDeadlineTimer>
#include <QDirIterator>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QStandardPaths>

#include <cmath>
#include <csignal>
#include <memory>
#include <numeric>

using namespace ViewerTest;

namespace {

// The profile: the cart stands until it is let go, then runs 3 m at 0.4 m/s and stands again;
// a trace every 50 mm.
constexpr int kProfileMm = 3000;
constexpr int kSpeedMmS = 400;
constexpr int kStepMm = 50;
constexpr int kSteps = kProfileMm / kStepMm;
// A machine three times oversubscribed still meets these.
constexpr int kStartMs = 120000;
constexpr int kStepMsBudget = 60000;

// What one test function may still take: QtTest's limit for a function (the test's own time limit
// here), less a minute to report a failure before it.
QDeadlineTimer functionBudget()
{
    const int limit = qEnvironmentVariableIntValue("QTEST_FUNCTION_TIMEOUT");
    return QDeadlineTimer(std::max(limit > 0 ? limit : 300000, 2 * kStartMs) - 60000);
}

const char *const kPython = "/usr/bin/python3";

QString readAllText(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QString::fromLatin1(f.readAll()) : QString();
}

// The receiver's log: a profile due north along one meridian, a new position every epoch, so a
// track written only when both coordinates change would keep one point.
QByteArray nmeaTrack(int epochs)
{
    QByteArray log;
    for (int i = 0; i < epochs; ++i) {
        const double minutes = 45.0 + i * 0.0006; // 55 degrees 45 minutes north, about 1.1 m apart
        const QByteArray body = "GPGGA,1200" + QByteArray::number(i).rightJustified(2, '0') + ".00,55"
                                + QByteArray::number(minutes, 'f', 4).rightJustified(7, '0')
                                + ",N,03737.2000,E,1,08,0.9,100.0,M,0.0,M,,";
        unsigned char sum = 0;
        for (char c : body)
            sum ^= static_cast<unsigned char>(c);
        log += '$' + body + '*' + QByteArray::number(sum, 16).toUpper().rightJustified(2, '0') + "\r\n";
    }
    return log;
}

bool copyTree(const QString &from, const QString &to)
{
    QDirIterator it(from, QDir::Files | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QString target = to + QLatin1Char('/') + QDir(from).relativeFilePath(path);
        if (!QDir().mkpath(QFileInfo(target).path()) || !QFile::copy(path, target))
            return false;
    }
    return true;
}

// A child process that is ended when the test ends, however it ends.
struct Child
{
    QProcess process;
    ~Child() { stop(); }
    void stop()
    {
        if (process.state() == QProcess::NotRunning)
            return;
        process.terminate();
        if (!process.waitForFinished(10000)) {
            process.kill();
            process.waitForFinished(10000);
        }
    }
};

QJsonValue pythonJson(const QStringList &args, QString *error)
{
    QProcess p;
    p.start(QString::fromLatin1(kPython), args);
    if (!p.waitForFinished(120000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        *error = QString::fromLocal8Bit(p.readAllStandardError());
        return {};
    }
    const QJsonDocument doc = QJsonDocument::fromJson(p.readAllStandardOutput());
    return doc.isArray() ? QJsonValue(doc.array()) : QJsonValue(doc.object());
}

} // namespace

class TestSurvey : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void deviceTestSeesOdometerAndGps();
    void recordingFromTheLauncher();
    void recordingReadIndependently();
    void layersReachFilesAndReport();
    void cleanupTestCase();

private:
    QString path(const QString &name) const { return m_dir.filePath(name); }
    QString suite(const QString &name) const { return m_dir.filePath(QStringLiteral("suite/") + name); }
    bool startChild(Child &child, const QString &program, const QStringList &args, const QProcessEnvironment &env = {});
    // Whether a line of `log` matches `line` before the deadline; with `program`, only while that
    // program runs.
    bool waitForLog(const QString &log, const QRegularExpression &line, QDeadlineTimer deadline, QString *found = nullptr,
                    const Child *program = nullptr);
    QString xdotool(const QStringList &args, bool *ok = nullptr);
    // Records (both channels) in the radargram being written: its header says none until the end.
    int recordsWritten() const;
    bool waitForRecords(int count, int ms);
    QPoint at(const RenderArea *view, int trace, int sample) const;

    QTemporaryDir m_dir;
    QProcessEnvironment m_env;
    Child m_odoPair, m_gpsPair, m_navsim, m_gps, m_radar, m_xvfb, m_launcher;
    QString m_display;
    QString m_recording;
    qint64 m_scanPid = 0;
};

bool TestSurvey::startChild(Child &child, const QString &program, const QStringList &args, const QProcessEnvironment &env)
{
    child.process.setProcessEnvironment(env.isEmpty() ? m_env : env);
    child.process.setWorkingDirectory(m_dir.path());
    endWithTest(child.process);
    child.process.start(program, args);
    return child.process.waitForStarted(30000);
}

bool TestSurvey::waitForLog(const QString &log, const QRegularExpression &line, QDeadlineTimer deadline, QString *found,
                            const Child *program)
{
    for (bool last = false; !last;) {
        // Looked at once more after the program ended: its last lines may have come meanwhile.
        last = deadline.hasExpired() || (program && program->process.state() != QProcess::Running);
        const QStringList lines = readAllText(log).split(QStringLiteral("\r\n"));
        for (const QString &l : lines) {
            const QRegularExpressionMatch m = line.match(l);
            if (m.hasMatch()) {
                if (found)
                    *found = m.captured(m.lastCapturedIndex());
                return true;
            }
        }
        QTest::qWait(200);
    }
    return false;
}

QString TestSurvey::xdotool(const QStringList &args, bool *ok)
{
    QProcess p;
    QProcessEnvironment env = m_env;
    env.insert(QStringLiteral("DISPLAY"), m_display);
    p.setProcessEnvironment(env);
    p.start(QStringLiteral("xdotool"), args);
    const bool done = p.waitForFinished(60000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    if (ok)
        *ok = done;
    if (!done)
        qWarning("xdotool %s: %s", qPrintable(args.join(QLatin1Char(' '))), p.readAllStandardError().constData());
    return QString::fromLatin1(p.readAllStandardOutput()).trimmed();
}

int TestSurvey::recordsWritten() const
{
    QFile f(m_recording);
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray head = f.read(32);
    if (head.size() < 32)
        return 0;
    const qint32 samples = qFromLittleEndian<qint32>(head.constData() + 28);
    const qint64 body = f.size() - 1536 - 4 * qint64(samples);
    return samples > 0 && body > 0 ? int(body / (44 + 4 * qint64(samples))) : 0;
}

bool TestSurvey::waitForRecords(int count, int ms)
{
    QDeadlineTimer deadline(ms);
    while (!deadline.hasExpired()) {
        if (recordsWritten() >= count)
            return true;
        QTest::qWait(20);
    }
    return false;
}

void TestSurvey::initTestCase()
{
    for (const char *tool : {"socat", "Xvfb", "xdotool"})
        if (QStandardPaths::findExecutable(QLatin1String(tool)).isEmpty())
            QFAIL(qPrintable(QStringLiteral("%1 is missing: it comes with scripts/install-deps").arg(QLatin1String(tool))));
    QVERIFY(m_dir.isValid());
    m_env = QProcessEnvironment::systemEnvironment();
    m_env.insert(QStringLiteral("VX_SUSI_LIBRARY"), QStringLiteral("/nonexistent/libSUSI.so"));
    m_env.insert(QStringLiteral("XDG_RUNTIME_DIR"), path(QStringLiteral("run")));
    m_env.insert(QStringLiteral("VX_DEVICE_ROOT"), path(QStringLiteral("devices")));
    m_env.insert(QStringLiteral("TMPDIR"), m_dir.path());
    m_env.remove(QStringLiteral("QT_QPA_PLATFORM"));
    QVERIFY(QDir().mkpath(path(QStringLiteral("run"))));
    QFile::setPermissions(path(QStringLiteral("run")), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

    // The suite as installed: the launcher at the root, the acquisition program in Modules.
    QVERIFY(QDir().mkpath(suite(QStringLiteral("Modules"))));
    for (const char *file : {"VX_Main", "VX_Main.rcc", "VX.def"})
        QVERIFY(QFile::copy(QStringLiteral(VX_SUITE_DIR "/") + QLatin1String(file), suite(QLatin1String(file))));
    for (const char *file : {"VX_Scan", "VX_Scan.rcc", "Camstrip.so", "Seamscan.so"})
        QVERIFY(QFile::copy(QStringLiteral(VX_MODULES_DIR "/") + QLatin1String(file), suite(QStringLiteral("Modules/") + QLatin1String(file))));
    QVERIFY(copyTree(QStringLiteral(VX_MODULES_DIR "/Palettes"), suite(QStringLiteral("Modules/Palettes"))));
    // The settings a user makes for this survey: the navigation unit as odometer, the external
    // GPS receiver, a trace every 50 mm. Only the serial lines of the debug log.
    const QByteArray cfg = "DebugLog=Yes\r\nDebugModulesMask=2\r\nLanguage=en\r\nMapMode=1\r\nDispSensorType=1\r\n"
                           "DispSensorTypeEx=1\r\nGPSType=2\r\nExtGPSPortName="
                           + QFile::encodeName(path(QStringLiteral("gps"))) + "\r\nExtGPSSpeed=9600\r\nWriteMode=1\r\nSaveStep="
                           + QByteArray::number(kStepMm) + "\r\n";
    QVERIFY(writeTestFile(suite(QStringLiteral("VX.cfg")), cfg));
    QVERIFY(writeTestFile(path(QStringLiteral("track.nmea")), nmeaTrack(40)));

    // The serial devices on pseudo-terminal pairs, the programs' ends under the names they open.
    QVERIFY(startChild(m_odoPair, QStringLiteral("socat"),
                       {QStringLiteral("pty,raw,echo=0,link=") + path(QStringLiteral("odo")),
                        QStringLiteral("pty,raw,echo=0,link=") + path(QStringLiteral("odo-sim"))}));
    QVERIFY(startChild(m_gpsPair, QStringLiteral("socat"),
                       {QStringLiteral("pty,raw,echo=0,link=") + path(QStringLiteral("gps")),
                        QStringLiteral("pty,raw,echo=0,link=") + path(QStringLiteral("gps-sim"))}));
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(path(QStringLiteral("odo-sim"))) && QFileInfo::exists(path(QStringLiteral("gps-sim"))),
                             30000);
    QVERIFY(startChild(m_navsim, QStringLiteral(VX_NAVSIM),
                       {path(QStringLiteral("odo-sim")), QStringLiteral("--speed"), QString::number(kSpeedMmS),
                        QStringLiteral("--stop-after"), QString::number(kProfileMm), QStringLiteral("--hold-until"),
                        path(QStringLiteral("go"))}));
    QVERIFY(startChild(m_gps, QStringLiteral(VX_NMEAREPLAY),
                       {path(QStringLiteral("gps-sim")), QStringLiteral("--log"), path(QStringLiteral("track.nmea")),
                        QStringLiteral("--loop"), QStringLiteral("--rate"), QStringLiteral("5")}));
    QVERIFY(startChild(m_radar, QStringLiteral(VX_RADARSIM), {QStringLiteral("28698"), QStringLiteral("--channels"), QStringLiteral("2")}));
    // The navigation unit's pseudo-terminal behind a USB bridge where the launcher looks for one.
    QProcess bridge;
    bridge.start(QStringLiteral(VX_FAKEBRIDGE), {path(QStringLiteral("devices")), path(QStringLiteral("odo"))});
    QVERIFY(bridge.waitForFinished(30000));
    QCOMPARE(bridge.exitCode(), 0);

    // An X server of the test's own: the launcher and the acquisition program take keys there.
    m_xvfb.process.setProcessEnvironment(m_env);
    endWithTest(m_xvfb.process);
    // -noreset: a server resetting as its last client goes drops a client connecting meanwhile.
    m_xvfb.process.start(QStringLiteral("Xvfb"), {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"),
                                                  QStringLiteral("0"), QStringLiteral("1024x768x24"), QStringLiteral("-nolisten"),
                                                  QStringLiteral("tcp"), QStringLiteral("-noreset")});
    QVERIFY(m_xvfb.process.waitForStarted(30000));
    QTRY_VERIFY_WITH_TIMEOUT(m_xvfb.process.canReadLine() || m_xvfb.process.state() != QProcess::Running, 60000);
    m_display = QLatin1Char(':') + QString::fromLatin1(m_xvfb.process.readLine()).trimmed();
    QVERIFY(m_display.size() > 1);
    m_env.insert(QStringLiteral("DISPLAY"), m_display);
}

void TestSurvey::deviceTestSeesOdometerAndGps()
{
    QVERIFY(startChild(m_launcher, suite(QStringLiteral("VX_Main")),
                       {QStringLiteral("-s"), QStringLiteral("-geometry"), QStringLiteral("1024x768+0+0")}));
    const QString log = suite(QStringLiteral("VX_Main.log"));
    // The navigation unit answers on the bridge's port, the GPS receiver gives a fix, and the
    // radar unit and the odometer are marked present: the Scanning button is enabled. How long
    // the launcher takes to start and its device test to go round depends on the machine's
    // load: each line is waited for while the launcher runs, within the function's own limit.
    const QDeadlineTimer budget = functionBudget();
    const auto seen = [&](const QString &pattern, QString *found = nullptr) {
        if (waitForLog(log, QRegularExpression(pattern), budget, found, &m_launcher))
            return true;
        qWarning("No line \"%s\" in the launcher's log (%s); its end:\n%s", qPrintable(pattern),
                 m_launcher.process.state() == QProcess::Running ? "it runs" : "it has ended",
                 qPrintable(readAllText(log).right(3000)));
        return false;
    };
    QString port;
    QVERIFY(seen(QStringLiteral("Port has been opened RS 232: (COM\\d+) \\[DeviceTest\\]$"), &port));
    QVERIFY(seen(QStringLiteral("Answer to command G \\[DeviceTest\\]$")));
    QVERIFY(seen(QStringLiteral("GPS data received: Lat=55\\.75\\d* Long=37\\.62 Sat=8 \\[DeviceTest\\]$")));
    QVERIFY(seen(QStringLiteral("New device flags value: .1.......1 \\[DeviceTest\\]$")));
    QCOMPARE(port, QStringLiteral("COM1"));
}

void TestSurvey::recordingFromTheLauncher()
{
    // F7 in the launcher starts the acquisition program with the port the device test found.
    bool ok = false;
    const QString launcherWindow = xdotool({QStringLiteral("search"), QStringLiteral("--sync"), QStringLiteral("--onlyvisible"),
                                            QStringLiteral("--classname"), QStringLiteral("VX_Main")}, &ok).section(QLatin1Char('\n'), 0, 0);
    QVERIFY(ok);
    xdotool({QStringLiteral("windowfocus"), QStringLiteral("--sync"), launcherWindow, QStringLiteral("key"), QStringLiteral("F7")}, &ok);
    QVERIFY(ok);
    QString args;
    QVERIFY(waitForLog(suite(QStringLiteral("VX_Main.log")), QRegularExpression(QStringLiteral("Module started: \\S+/Modules/VX_Scan (.*)$")),
                       QDeadlineTimer(kStartMs), &args));
    QVERIFY2(args.endsWith(QStringLiteral("-channels=2 -mapmode=1 -BTPport=COM1")), qPrintable(args));

    // The acquisition program polls the unit, then Return starts a recording.
    const QString scanLog = suite(QStringLiteral("Modules/VX_Scan.log"));
    QVERIFY2(waitForLog(scanLog, QRegularExpression(QStringLiteral("answers are (not )?matched to requests$")), QDeadlineTimer(kStartMs)),
             qPrintable(readAllText(scanLog).right(3000)));
    const QString scanWindow = xdotool({QStringLiteral("search"), QStringLiteral("--sync"), QStringLiteral("--onlyvisible"),
                                        QStringLiteral("--classname"), QStringLiteral("VX_Scan")}, &ok).section(QLatin1Char('\n'), -1);
    QVERIFY(ok);
    m_scanPid = xdotool({QStringLiteral("getwindowpid"), scanWindow}).toLongLong();
    QVERIFY(m_scanPid > 0);
    // The main window takes the keys: the largest of the program's windows that show (it shows
    // short-lived ones beside it, which may be gone between a search and the focus: the search
    // is then made again).
    auto key = [&](const QString &name) {
        QDeadlineTimer deadline(kStepMsBudget);
        while (!deadline.hasExpired()) {
            bool found = false;
            const QStringList windows = xdotool({QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                                                 QStringLiteral("--classname"), QStringLiteral("VX_Scan")}, &found)
                                            .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
            QString main;
            qint64 largest = 0;
            for (const QString &window : windows) {
                const QString shape = xdotool({QStringLiteral("getwindowgeometry"), QStringLiteral("--shell"), window});
                const QRegularExpressionMatch m =
                    QRegularExpression(QStringLiteral("WIDTH=(\\d+)\\s+HEIGHT=(\\d+)")).match(shape);
                const qint64 area = m.hasMatch() ? m.captured(1).toLongLong() * m.captured(2).toLongLong() : 0;
                if (area > largest) {
                    largest = area;
                    main = window;
                }
            }
            bool pressed = false;
            if (!main.isEmpty())
                xdotool({QStringLiteral("windowfocus"), QStringLiteral("--sync"), main, QStringLiteral("key"), name}, &pressed);
            if (pressed)
                return true;
            QTest::qWait(100);
        }
        return false;
    };
    QVERIFY(key(QStringLiteral("Return")));
    const QString data = suite(QStringLiteral("Modules/DataStorage"));
    QTRY_VERIFY_WITH_TIMEOUT(!QDir(data).entryList({QStringLiteral("*")}, QDir::Dirs | QDir::NoDotAndDotDot).isEmpty(), kStartMs);
    const QString folder = QDir(data).entryList({QStringLiteral("*")}, QDir::Dirs | QDir::NoDotAndDotDot).constFirst();
    m_recording = data + QLatin1Char('/') + folder + QLatin1Char('/') + folder + QStringLiteral(".gpr2");
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(m_recording), kStartMs);

    // The cart is let go; two labels on the way (the label key), the second 5 s before the end:
    // a key that came only after the cart stood would find no record left to go on.
    QVERIFY(writeTestFile(path(QStringLiteral("go")), QByteArray()));
    QVERIFY(waitForRecords(2 * 5, kStepMsBudget));
    QVERIFY(key(QStringLiteral("space")));
    QVERIFY(waitForRecords(2 * 20, kStepMsBudget));
    QVERIFY(key(QStringLiteral("space")));
    // The cart stands at the end of the profile: the last set of traces is the one at 3 m.
    QVERIFY2(waitForRecords(2 * kSteps, kStepMsBudget), qPrintable(QString::number(recordsWritten())));
    QVERIFY(key(QStringLiteral("Return")));
    // Closed: the header then counts the traces and the label records follow them.
    QTRY_VERIFY_WITH_TIMEOUT(readAllText(scanLog).contains(QStringLiteral("GPR file has been closed")), kStepMsBudget);
}

void TestSurvey::recordingReadIndependently()
{
    QVERIFY(!m_recording.isEmpty());
    QString error;
    const QJsonObject file =
        pythonJson({QStringLiteral(VX_GPR2_CHECK), m_recording}, &error).toObject();
    QVERIFY2(!file.isEmpty(), qPrintable(error));
    // One trace per 50 mm of the profile and channel, the first one step after the start.
    const QJsonArray channels = file.value(QStringLiteral("channels")).toArray();
    const QJsonArray distances = file.value(QStringLiteral("distances")).toArray();
    QCOMPARE(file.value(QStringLiteral("step")).toInt(), kStepMm);
    QCOMPARE(channels.size(), 2 * kSteps);
    for (int c = 1; c <= 2; ++c) {
        QList<int> of;
        for (int i = 0; i < channels.size(); ++i)
            if (channels.at(i).toInt() == c)
                of << distances.at(i).toInt();
        QList<int> expected;
        for (int k = 1; k <= kSteps; ++k)
            expected << k * kStepMm;
        QCOMPARE(of, expected);
    }
    // Two label records from the two key presses, besides the channels' own records.
    QStringList texts;
    for (const QJsonValue &label : file.value(QStringLiteral("labelRecords")).toArray()) {
        const QString text = QString::fromLatin1(QByteArray::fromHex(label.toObject().value(QStringLiteral("text")).toString().toLatin1()))
                                 .section(QChar(0), 0, 0);
        if (!text.isEmpty())
            texts << text;
    }
    QCOMPARE(texts, (QStringList{QStringLiteral("01 1"), QStringLiteral("01 2")}));
    int labelled = 0;
    for (const QJsonValue &id : file.value(QStringLiteral("labelIds")).toArray())
        labelled += id.toInt() != 0 ? 1 : 0;
    QCOMPARE(labelled, 2);

    // Every position line of the track is a position the receiver gave, in the order given.
    QString gpsPath = m_recording;
    gpsPath.replace(QStringLiteral(".gpr2"), QStringLiteral(".gps"));
    const QJsonObject track = pythonJson({QStringLiteral(VX_SURVEY_CHECK), QStringLiteral("gps"), gpsPath,
                                          path(QStringLiteral("track.nmea"))}, &error).toObject();
    QVERIFY2(!track.isEmpty(), qPrintable(error));
    QVERIFY2(track.value(QStringLiteral("problems")).toArray().isEmpty(),
             QJsonDocument(track.value(QStringLiteral("problems")).toArray()).toJson().constData());
    // A new position every 0.2 s over the 7.5 s of the profile.
    QVERIFY2(track.value(QStringLiteral("positions")).toInt() >= 10, qPrintable(QString::number(track.value(QStringLiteral("positions")).toInt())));
    // Each label's marker follows the position where the label went.
    QCOMPARE(track.value(QStringLiteral("markers")).toArray().toVariantList(),
             (QVariantList{QStringLiteral("01 1"), QStringLiteral("01 2")}));
    qInfo("Read back: %d traces a channel, %d label records, %d track positions, %d markers", kSteps,
          int(texts.size()), track.value(QStringLiteral("positions")).toInt(),
          int(track.value(QStringLiteral("markers")).toArray().size()));
}

// Where the view shows sample `sample` of trace `trace` (one channel shown).
QPoint TestSurvey::at(const RenderArea *view, int trace, int sample) const
{
    const QPoint base = view->imageToWidget(QPoint(trace, sample), false);
    for (int dy = -20; dy < 20; ++dy) {
        const QPoint p(base.x(), base.y() + dy);
        if (view->widgetToImage(p) == QPoint(trace, sample))
            return p;
    }
    return base;
}

void TestSurvey::layersReachFilesAndReport()
{
    QVERIFY(!m_recording.isEmpty());
    // Copied aside: the files the viewer writes are then the only ones beside it.
    const QString folder = path(QStringLiteral("viewer"));
    QVERIFY(QDir().mkpath(folder));
    const QString file = folder + QStringLiteral("/profile.gpr2");
    QVERIFY(QFile::copy(m_recording, file));

    auto window = std::make_unique<CMainWindow>();
    window->resize(1400, 900);
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    window->openFileAndRefresh(file);
    QVERIFY(window->radargramShown());
    CApplication *app = vxApp();
    QCOMPARE(app->m_channelCount, 2);
    QCOMPARE(app->m_traceCount, kSteps);
    auto act = [&window](const char *name) { return window->action(QLatin1String(name)); };
    if (!act("fullGuiAct")->isChecked())
        act("fullGuiAct")->trigger();
    RenderArea *view = window->renderArea();
    LayerStore &store = app->layerModel().layers();

    // On each channel alone: Detect layers, then twice a new layer traced automatically from a
    // click on a reflection (the direct wave and a reflector of the simulated unit).
    // The simulated unit's reflector lies at sample 112 in its first channel and 128 in its
    // second; the viewer shows the records of channel word 2 first.
    const int reflector[2] = {128, 112};
    const int trace = kSteps / 2;
    std::array<QList<QVector<int>>, 2> drawn;
    for (int c = 0; c < 2; ++c) {
        act(c == 0 ? "viewMode1Act" : "viewMode2Act")->trigger();
        QCOMPARE(app->m_shownChannel, c + 1);
        act("detectLayersAct")->trigger();
        QVERIFY(act("detectLayersAct")->isChecked());
        for (const int sample : {20, reflector[c]}) {
            act("ldAddAct")->trigger();
            if (!act("ldAutoAct")->isChecked())
                act("ldAutoAct")->trigger();
            QVERIFY(view->autoLineMode());
            const QPoint p = at(view, trace, sample);
            QMouseEvent hover(QEvent::MouseMove, QPointF(p), QPointF(view->mapToGlobal(p)), Qt::NoButton, Qt::NoButton,
                              Qt::NoModifier);
            QCoreApplication::sendEvent(view, &hover);
            QTRY_VERIFY_WITH_TIMEOUT(std::count_if(view->lineBuffer().begin(), view->lineBuffer().end(),
                                                   [](int v) { return v > 0; }) > kSteps / 2, 10000);
            QTest::mouseClick(view, Qt::LeftButton, {}, p);
            const int layer = store.layerCount(c) - 1;
            QVector<int> points;
            for (int t = 0; t < app->m_traceCount; ++t)
                points << store.layerPoint(c, t, layer);
            // The tracker follows the extremum next to the click.
            QVERIFY2(qAbs(points[trace] - sample) <= 8, qPrintable(QStringLiteral("channel %1: %2 for %3").arg(c + 1).arg(points[trace]).arg(sample)));
            drawn[size_t(c)] << points;
        }
        act("detectLayersAct")->trigger();
    }
    QCOMPARE(store.layerCount(0), 2);
    QCOMPARE(store.layerCount(1), 2);

    DialogAnswers answers;
    answers.question(QStringLiteral("File will be overwritten, previous data will be lost. Continue?"), QMessageBox::Yes);
    act("saveAct")->trigger();
    QVERIFY2(answers.waitDone(30000), qPrintable(answers.failures().join('\n')));

    // The layer files, read by the independent reader: every point drawn, on its channel.
    QString error;
    int tall[2] = {0, 0};
    for (int c = 0; c < 2; ++c) {
        const QString ldt = folder + QStringLiteral("/profile_%1.ldt").arg(c + 1);
        const QJsonObject read = pythonJson({QStringLiteral(VX_LDT_CHECK), ldt, QString::number(app->m_sampleCount),
                                             QString::number(app->m_channelShift[c]), QString::number(double(app->m_epsilon))},
                                            &error).toObject();
        QVERIFY2(!read.isEmpty(), qPrintable(ldt + QLatin1Char(' ') + error));
        QVERIFY2(read.value(QStringLiteral("problems")).toArray().isEmpty(), qPrintable(ldt));
        QCOMPARE(read.value(QStringLiteral("traces")).toInt(), kSteps);
        tall[c] = read.value(QStringLiteral("tall")).toInt();
        const QJsonObject points = read.value(QStringLiteral("points")).toObject();
        QCOMPARE(points.size(), 2);
        for (int layer = 0; layer < 2; ++layer) {
            const QJsonObject byTrace = points.value(QString::number(layer)).toObject();
            for (int t = 0; t < kSteps; ++t) {
                const int want = drawn[size_t(c)][layer][t];
                QCOMPARE(byTrace.value(QString::number(t)).toInt(-1), want > 0 ? want : -1);
            }
        }
    }

    // The layers spreadsheet of each channel, read by xlrd: a row a metre along the profile,
    // counted from the first trace, with the depth of each layer at that trace: the travel time
    // down to the point (from the channel's time range) at the radargram's velocity.
    const QString sheets[2] = {folder + QStringLiteral("/layers_1.xls"), folder + QStringLiteral("/layers_2.xls")};
    const double velocity = 15.0 / std::sqrt(double(app->m_epsilon)); // cm/ns, there and back
    int reportRows = 0;
    for (int c = 0; c < 2; ++c) {
        act(c == 0 ? "viewMode1Act" : "viewMode2Act")->trigger();
        act("detectLayersAct")->trigger();
        answers.file(QStringLiteral("Layers report saving"), sheets[c]);
        answers.then(acceptedBy<LDReportSetupForm>(window.get()));
        act("ldReportExAct")->trigger();
        QVERIFY2(answers.waitDone(30000), qPrintable(answers.failures().join('\n')));
        act("detectLayersAct")->trigger();
        const QJsonArray book = pythonJson({QStringLiteral(VX_REPORTCHECK), QStringLiteral("xls"), sheets[c]}, &error).toArray();
        QVERIFY2(!book.isEmpty(), qPrintable(error));
        const QJsonArray rows = book.at(0).toObject().value(QStringLiteral("rows")).toArray();
        QCOMPARE(rows.size(), 1 + (kProfileMm - kStepMm) / 1000);
        reportRows += int(rows.size()) - 1;
        for (int r = 1; r < rows.size(); ++r) {
            const QJsonArray cells = rows.at(r).toArray();
            QCOMPARE(cells.size(), 5);
            const int distanceMm = kStepMm + r * 1000;
            QCOMPARE(cells.at(0).toString(), QString::number(distanceMm / 1000.0, 'f', 2));
            const int t = distanceMm / kStepMm - 1;
            for (int layer = 0; layer < 2; ++layer) {
                const double ns = double(drawn[size_t(c)][layer][t] - qMax(0, app->m_channelShift[c])) * tall[c] / app->m_sampleCount;
                const double depth = cells.at(1 + 2 * layer).toString().toDouble();
                QVERIFY2(qAbs(depth - velocity * ns) <= 1.0, qPrintable(QJsonDocument(cells).toJson()));
            }
        }
    }

    // Opened again, the file brings the same layers back.
    window.reset();
    window = std::make_unique<CMainWindow>();
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    window->openFileAndRefresh(file);
    QVERIFY(window->radargramShown());
    for (int c = 0; c < 2; ++c) {
        QCOMPARE(store.layerCount(c), 2);
        for (int layer = 0; layer < 2; ++layer)
            for (int t = 0; t < kSteps; ++t)
                QCOMPARE(store.layerPoint(c, t, layer), drawn[size_t(c)][layer][t]);
    }
    const int points = std::accumulate(drawn.begin(), drawn.end(), 0, [](int sum, const QList<QVector<int>> &layers) {
        for (const QVector<int> &l : layers)
            sum += int(std::count_if(l.begin(), l.end(), [](int v) { return v > 0; }));
        return sum;
    });
    qInfo("Layer points saved and read back: %d, spreadsheet rows: %d", points, reportRows);
}

void TestSurvey::cleanupTestCase()
{
    // The acquisition program was started by the launcher, not by the test: it is asked to end
    // and waited for, so that nothing writes into the test's folder once it is removed.
    if (m_scanPid > 0 && ::kill(pid_t(m_scanPid), SIGTERM) == 0) {
        if (!QTest::qWaitFor([this] { return ::kill(pid_t(m_scanPid), 0) != 0; }, 30000))
            ::kill(pid_t(m_scanPid), SIGKILL);
    }
    m_launcher.stop();
    for (Child *c : {&m_xvfb, &m_radar, &m_gps, &m_navsim, &m_gpsPair, &m_odoPair})
        c->stop();
}

int main(int argc, char **argv)
{
    if (const int end = enterPrivateNetwork(argc, argv, PrivateNetwork::Required); end >= 0)
        return end;
    return ViewerTest::run<TestSurvey>(argc, argv);
}

#include "tst_survey.moc"
