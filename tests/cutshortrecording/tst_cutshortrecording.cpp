// A recording that the real VX_Scan made from the simulated unit and did not finish, read by every
// program that opens radargrams: the viewer, the series viewer, Quantyx, the track editor and
// FileMover. VX_Scan runs on an X server of its own and is killed (SIGKILL, as a crash or a power
// loss ends it) early, in the middle, and just after it wrote a companion (a screenshot); or its X
// server is killed, after which VX_Scan finishes the file itself. Each reader, on a copy of the
// recording's folder, counts every whole trace on the disk: a file cut short is restored and the
// reader says so, in its log and in a box, and a finished one is read as it is. The track editor
// keeps its first-open copy of what it read; FileMover moves the recording byte for byte and
// names what it holds; the viewer's Save writes the restored header. A survey with voice notes
// keeps every label with its text in its label log, and every reader restores them.
#include "endswithtest.h"
#include "recordingcheck.h"
#include "savejournal.h"
#include "testhelpers.h"
#include "vxscantree.h"
#include "xtestkeys.h"

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QImage>
#include <QDir>
#include <QDirIterator>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtEndian>
#include <QtTest>

#include <csignal>

namespace {

// Generous: the machine may run three times more than it has processors for.
constexpr int kDeadlineMs = 120000;
constexpr int kSamples = 511;
constexpr qint64 kDataStart = 1536 + 4 * kSamples;
constexpr qint64 kRecordSize = 44 + 4 * kSamples;

QString text(const QString &path)
{
    return QString::fromUtf8(readTestFile(path));
}

bool waitFor(const std::function<bool()> &done, int ms = kDeadlineMs)
{
    QDeadlineTimer deadline(ms);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        QTest::qWait(20);
    }
    return true;
}

// What a file holds, read independently of the suite: the header's trace count, and the whole
// trace positions (both channels' records) between the gain curve and the end.
struct OnDisk {
    qint32 headerCount = 0;
    qint64 positions = 0;
};

OnDisk onDisk(const QString &path)
{
    const QByteArray bytes = readTestFile(path);
    OnDisk d;
    if (bytes.size() < kDataStart)
        return d;
    d.headerCount = qFromLittleEndian<qint32>(bytes.constData() + 24);
    d.positions = d.headerCount != 0 ? d.headerCount / 2 : (bytes.size() - kDataStart) / kRecordSize / 2;
    return d;
}

QString run(const QString &program, const QStringList &arguments, const QProcessEnvironment &env = QProcessEnvironment::systemEnvironment())
{
    QProcess p;
    p.setProcessEnvironment(env);
    p.start(program, arguments);
    p.waitForFinished(kDeadlineMs);
    return QString::fromLocal8Bit(p.readAllStandardOutput()).trimmed();
}

// An X server of its own for VX_Scan, so that killing it leaves the readers' display alone.
struct OwnXServer {
    QProcess process;
    QString display;

    bool start()
    {
        endWithTest(process);
        process.start(QStringLiteral("Xvfb"), {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"),
                                               QStringLiteral("0"), QStringLiteral("1024x768x24"), QStringLiteral("-nolisten"),
                                               QStringLiteral("tcp")});
        if (!process.waitForStarted(kDeadlineMs))
            return false;
        QByteArray out;
        QDeadlineTimer deadline(kDeadlineMs);
        while (!out.contains('\n') && !deadline.hasExpired()) {
            process.waitForReadyRead(1000);
            out += process.readAllStandardOutput();
        }
        display = QLatin1Char(':') + QString::fromLatin1(out.trimmed());
        return out.contains('\n');
    }
    QProcessEnvironment environment(QProcessEnvironment env) const
    {
        env.insert(QStringLiteral("DISPLAY"), display);
        return env;
    }
    ~OwnXServer()
    {
        process.kill();
        process.waitForFinished(kDeadlineMs);
    }
};

// VX_Scan of `tree` on the simulated unit's two channels, in `env` (its X server among it).
void startScan(QProcess &scan, const VxScanTree &tree, const QProcessEnvironment &env)
{
    scan.setProcessChannelMode(QProcess::ForwardedChannels);
    scan.setProcessEnvironment(env);
    scan.setWorkingDirectory(tree.work());
    endWithTest(scan);
    scan.start(tree.program(), {QStringLiteral("-s"), QStringLiteral("-channels=2"), QStringLiteral("-zur3")});
}

// A label record as a file holds it, read independently: id, colour and text.
struct LabelOnDisk {
    qint32 id = 0;
    qint32 colour = 0;
    QByteArray text;
    bool operator==(const LabelOnDisk &) const = default;
};

QList<LabelOnDisk> labelsIn(const QByteArray &bytes)
{
    QList<LabelOnDisk> labels;
    for (qint64 at = 0; at + 48 <= bytes.size(); at += 48)
        labels.append({qFromLittleEndian<qint32>(bytes.constData() + at), qFromLittleEndian<qint32>(bytes.constData() + at + 4),
                       bytes.mid(at + 8, 40).left(bytes.mid(at + 8, 40).indexOf('\0'))});
    return labels;
}

// The recording `name` of the folder `set` in a copy of that folder in `copy`: its path there,
// empty when it could not be copied.
QString copyOfSet(const QString &set, const QString &name, const QTemporaryDir &copy)
{
    if (QProcess::execute(QStringLiteral("cp"), {QStringLiteral("-r"), set, copy.filePath(QStringLiteral("set"))}) != 0)
        return QString();
    return copy.filePath(QStringLiteral("set/") + name);
}

// What FileMover says of the two-channel recording cut short at `path` that it moves: `records`
// whole records and `labels` labels.
QString movedCutShort(const QString &path, qint64 records, qint64 labels)
{
    return path + QStringLiteral(" is a recording that was cut short (its header counts no trace): it holds %1 whole trace records, %2 "
                                 "traces per channel, and every program that opens it restores it with its %3 labels")
                      .arg(records)
                      .arg(records / 2)
                      .arg(labels);
}

// The radargram VX_Scan of `tree` began, as its log `log` names it.
QString createdRadargram(const VxScanTree &tree, const QString &log)
{
    const QString created = text(log).section(QStringLiteral("GPR file has been created "), 1).section(QLatin1Char('\n'), 0, 0).trimmed();
    return QDir(tree.modules()).absoluteFilePath(created);
}

// VX_Scan of `tree` on the simulated unit streaming two channels, its keys typed by `xdotool` on
// the X server of `xenv`; both processes end with the test.
struct LiveScan {
    LiveScan(const QString &xdotool, const QProcessEnvironment &xenv) : xdotool(xdotool), xenv(xenv) {}

    QString xdotool;
    QProcessEnvironment xenv;
    QProcess sim;
    QProcess scan;
    QString log;

    // Started in `env` (its X server among it), both channels ready, and its window has the
    // keyboard.
    bool start(const VxScanTree &tree, const QProcessEnvironment &env)
    {
        log = tree.modules() + QStringLiteral("/VX_Scan.log");
        endWithTest(sim);
        if (!VxScanTree::startUnit(sim))
            return false;
        startScan(scan, tree, env);
        return scan.waitForStarted(kDeadlineMs) && logged(QStringLiteral("Channel 2 - initialization completed"))
            && waitFor([&] { return hasFocus(); });
    }
    bool logged(const QString &line) const
    {
        return waitFor([&] { return text(log).contains(line); });
    }
    void key(const QString &name) const { run(xdotool, {QStringLiteral("key"), name}, xenv); }
    XFocus x() const { return XFocus(xenv, xdotool); }
    // A key goes where the keyboard is: the program's window, once it has it.
    bool hasFocus() const { return x().programFocused(scan.processId()); }
    ~LiveScan()
    {
        for (QProcess *p : {&scan, &sim}) {
            p->kill();
            p->waitForFinished(kDeadlineMs);
        }
    }
};

// One reader's run: its log (or FileMover's output) and the titles of the boxes it showed.
struct Read {
    QString log;
    QStringList boxes;
    bool finished = false;
};

} // namespace

class TestCutShortRecording : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void everyReaderCountsEveryTrace_data();
    void everyReaderCountsEveryTrace();
    void killedDuringItsStopWithPhotos();
    void killedWithRoadLayers();
    void killedWithVoiceNotes();

private:
    // A recording by the real VX_Scan, ended as `end` says; its path, in `folder`.
    QString record(const QString &end, const QTemporaryDir &root);
    // Runs `program` of the suite in a tree of its own on `folder`'s copy of the recording, answers
    // its boxes with Return, and waits for `readLine` (or for FileMover's end).
    Read read(const QString &program, const QString &recording, const QRegularExpression &readLine,
              const std::function<bool(QProcess &)> &then = {});
    // The viewer's Save (Ctrl+S) in the program `p`, its question whether to overwrite the file
    // answered Yes; true once `saved` says so.
    bool saveInViewer(QProcess &p, const std::function<bool()> &saved);
    // Whole trace records that pass an independent check (the channel words 1, 2 alternating)
    // from the first, of a two-channel recording.
    static qint64 checkedRecords(const QByteArray &bytes);

    QString m_xdotool;
};

void TestCutShortRecording::initTestCase()
{
    QVERIFY2(!qEnvironmentVariableIsEmpty("DISPLAY"), "an X server is needed (cmake/xvfbtest)");
    m_xdotool = QStandardPaths::findExecutable(QStringLiteral("xdotool"));
    if (m_xdotool.isEmpty())
        m_xdotool = QStandardPaths::findExecutable(QStringLiteral("xdotool"), {QStringLiteral("/usr/bin")});
    QVERIFY(!m_xdotool.isEmpty());
    QVERIFY(!QStandardPaths::findExecutable(QStringLiteral("Xvfb"), {QStringLiteral("/usr/bin"), QStringLiteral("/usr/local/bin")}).isEmpty());
}

QString TestCutShortRecording::record(const QString &end, const QTemporaryDir &root)
{
    const VxScanTree tree(root);
    if (!tree.make("DebugLog=Yes\r\nLanguage=en\r\nSamplesNum=511\r\n"))
        return QString();
    OwnXServer x;
    if (!x.start())
        return QString();
    const QProcessEnvironment xenv = x.environment(QProcessEnvironment::systemEnvironment());
    // VX_Scan as VxScanTree starts it, on the X server of its own.
    LiveScan live(m_xdotool, xenv);
    QProcess &scan = live.scan;
    const QString &log = live.log;
    if (!live.start(tree, x.environment(tree.environment())))
        return QString();
    // Return starts the recording.
    live.key(QStringLiteral("Return"));
    if (!live.logged(QStringLiteral("GPR file has been created ")))
        return QString();
    const QString radargram = createdRadargram(tree, log);
    const auto positionsAtLeast = [&](qint64 n) {
        return waitFor([&] { return QFileInfo(radargram).size() >= kDataStart + 2 * n * kRecordSize; });
    };
    if (end == QLatin1String("early")) {
        if (!positionsAtLeast(1))
            return QString();
        ::kill(pid_t(scan.processId()), SIGKILL);
    } else if (end == QLatin1String("mid")) {
        if (!positionsAtLeast(1500))
            return QString();
        ::kill(pid_t(scan.processId()), SIGKILL);
    } else if (end == QLatin1String("companion")) {
        // F2 saves a picture of the screen beside the recording: killed as soon as it is there.
        if (!positionsAtLeast(200))
            return QString();
        const QString picture = QString(radargram).replace(QStringLiteral(".gpr2"), QStringLiteral("_1.bmp"));
        run(m_xdotool, {QStringLiteral("key"), QStringLiteral("F2")}, xenv);
        if (!waitFor([&] { return QFileInfo(picture).size() > 0; }, kDeadlineMs))
            return QString();
        ::kill(pid_t(scan.processId()), SIGKILL);
    } else {
        if (!positionsAtLeast(300))
            return QString();
        x.process.kill();
    }
    if (!scan.waitForFinished(kDeadlineMs))
        return QString();
    return radargram;
}

Read TestCutShortRecording::read(const QString &program, const QString &recording, const QRegularExpression &readLine,
                                 const std::function<bool(QProcess &)> &then)
{
    Read result;
    QTemporaryDir tree;
    const QString modules = tree.filePath(QStringLiteral("Modules"));
    QDir().mkpath(modules);
    QDir().mkpath(tree.filePath(QStringLiteral("tmp")));
    QDir().mkpath(tree.filePath(QStringLiteral("run")));
    QFile::setPermissions(tree.filePath(QStringLiteral("run")), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    writeTestFile(tree.filePath(QStringLiteral("VX.cfg")), "DebugLog=Yes\r\nLanguage=en\r\n");
    const QString built = QStringLiteral(VX_MODULES_DIR) + QLatin1Char('/') + program;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    env.insert(QStringLiteral("TMPDIR"), tree.filePath(QStringLiteral("tmp")));
    env.insert(QStringLiteral("HOME"), tree.path());
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), tree.filePath(QStringLiteral("run")));
    env.insert(QStringLiteral("VX_SUSI_LIBRARY"), QStringLiteral("/nonexistent/libSUSI-4.00.so"));
    env.insert(QStringLiteral("QTWEBENGINE_CHROMIUM_FLAGS"), QStringLiteral("--no-sandbox --disable-gpu"));
    env.insert(QStringLiteral("LIBGL_ALWAYS_SOFTWARE"), QStringLiteral("1"));

    if (program == QLatin1String("FileMover")) {
        const QString folder = QFileInfo(recording).absolutePath();
        const QString mover = folder + QStringLiteral("/FileMover");
        QFile::copy(built, mover);
        QProcess p;
        p.setProcessEnvironment(env);
        p.setWorkingDirectory(folder);
        p.start(mover, {});
        result.finished = p.waitForFinished(kDeadlineMs) && p.exitStatus() == QProcess::NormalExit;
        result.log = QString::fromUtf8(p.readAllStandardOutput());
        QFile::remove(mover);
        return result;
    }

    // The program itself copied (its folder is where it writes its log), the rest of the suite's
    // Modules (pictures, plugins, palettes) linked.
    QFile::copy(built, modules + QLatin1Char('/') + program);
    const QDir suite(QStringLiteral(VX_MODULES_DIR));
    for (const QString &entry : suite.entryList(QDir::AllEntries | QDir::NoDotAndDotDot)) {
        if (entry != program && entry != QLatin1String("DataStorage") && !entry.endsWith(QLatin1String(".log"))
            && !entry.endsWith(QLatin1String(".cfg")))
            QFile::link(suite.filePath(entry), modules + QLatin1Char('/') + entry);
    }
    QStringList arguments{recording};
    if (program == QLatin1String("Quantyx"))
        writeTestFile(modules + QStringLiteral("/Quantyx.cfg"), "DebugLog=Yes\r\nAutoScale=No\r\n");
    if (program == QLatin1String("VX_SeriesViewer")) {
        writeTestFile(tree.filePath(QStringLiteral("Series.lst")), recording.toUtf8() + "\n");
        arguments.clear();
    }
    if (program == QLatin1String("VX_TrackEditor"))
        arguments = QStringList{QStringLiteral("file=") + recording, QStringLiteral("mapmode=2")};
    QProcess p;
    p.setProcessEnvironment(env);
    p.setWorkingDirectory(tree.filePath(QStringLiteral("tmp")));
    p.setProcessChannelMode(QProcess::ForwardedChannels);
    p.start(modules + QLatin1Char('/') + program, arguments);
    auto stop = qScopeGuard([&] {
        p.kill();
        p.waitForFinished(kDeadlineMs);
    });
    if (!p.waitForStarted(kDeadlineMs))
        return result;
    const QString log = modules + QLatin1Char('/') + program + QStringLiteral(".log");
    // A box that tells the user something (or Quantyx's choice of channel) is answered as the
    // user would, and the reader goes on.
    static const QRegularExpression boxes(QStringLiteral("^(Warning|Error|Предупреждение|Ошибка|Выбор канала)$"));
    // A reader that read nothing this long after its last box has told the user all it will.
    constexpr int kAfterBoxMs = 30000;
    QElapsedTimer sinceBox;
    result.finished = waitFor([&] {
        result.log = text(log);
        if (readLine.match(result.log).hasMatch())
            return true;
        const QString window = run(m_xdotool, {QStringLiteral("search"), QStringLiteral("--all"), QStringLiteral("--onlyvisible"),
                                               QStringLiteral("--pid"), QString::number(p.processId()), QStringLiteral("--name"),
                                               boxes.pattern()})
                                   .section(QLatin1Char('\n'), 0, 0);
        if (!window.isEmpty()) {
            result.boxes << run(m_xdotool, {QStringLiteral("getwindowname"), window});
            run(m_xdotool, {QStringLiteral("windowfocus"), QStringLiteral("--sync"), window});
            run(m_xdotool, {QStringLiteral("key"), QStringLiteral("Return")});
            sinceBox.start();
            QTest::qWait(300);
        }
        return p.state() == QProcess::NotRunning || (sinceBox.isValid() && sinceBox.elapsed() > kAfterBoxMs);
    });
    result.log = text(log);
    result.finished = result.finished && readLine.match(result.log).hasMatch();
    if (result.finished && then)
        result.finished = then(p);
    result.log = text(log);
    return result;
}

bool TestCutShortRecording::saveInViewer(QProcess &p, const std::function<bool()> &saved)
{
    const QString pid = QString::number(p.processId());
    const QString window = run(m_xdotool, {QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--pid"), pid})
                               .section(QLatin1Char('\n'), 0, 0);
    run(m_xdotool, {QStringLiteral("windowfocus"), QStringLiteral("--sync"), window});
    run(m_xdotool, {QStringLiteral("key"), QStringLiteral("ctrl+s")});
    return waitFor([&] {
        const QString question = run(m_xdotool, {QStringLiteral("search"), QStringLiteral("--all"), QStringLiteral("--onlyvisible"),
                                                  QStringLiteral("--pid"), pid, QStringLiteral("--name"),
                                                  QStringLiteral("^Confirmation$")})
                                     .section(QLatin1Char('\n'), 0, 0);
        if (!question.isEmpty()) {
            run(m_xdotool, {QStringLiteral("windowfocus"), QStringLiteral("--sync"), question});
            run(m_xdotool, {QStringLiteral("key"), QStringLiteral("Return")});
            QTest::qWait(300);
        }
        return saved();
    });
}

qint64 TestCutShortRecording::checkedRecords(const QByteArray &bytes)
{
    qint64 n = 0;
    while (kDataStart + (n + 1) * kRecordSize <= bytes.size()
           && qFromLittleEndian<qint32>(bytes.constData() + kDataStart + n * kRecordSize + 24) == n % 2 + 1)
        ++n;
    return n;
}

void TestCutShortRecording::everyReaderCountsEveryTrace_data()
{
    QTest::addColumn<QString>("end");
    QTest::addColumn<bool>("cutShort");

    QTest::newRow("killed early") << "early" << true;
    QTest::newRow("killed mid-way") << "mid" << true;
    QTest::newRow("killed just after a companion was written") << "companion" << true;
    // VX_Scan finishes the file itself when its display goes.
    QTest::newRow("its X server killed") << "display" << false;
}

void TestCutShortRecording::everyReaderCountsEveryTrace()
{
    QFETCH(QString, end);
    QFETCH(bool, cutShort);

    QTemporaryDir root;
    const QString radargram = record(end, root);
    QVERIFY2(!radargram.isEmpty(), "VX_Scan made a recording and ended as planned");
    const OnDisk disk = onDisk(radargram);
    QVERIFY2(disk.positions > 0, qPrintable(recordingCheck(radargram)));
    QCOMPARE(disk.headerCount == 0, cutShort);
    const QByteArray recorded = readTestFile(radargram);
    const QString set = QFileInfo(radargram).absolutePath();
    const QString name = QFileInfo(radargram).fileName();
    const QString restored = QStringLiteral("is a recording that was cut short (its header counts no trace): restored from its %1 whole "
                                            "trace records, %2 traces per channel")
                                 .arg(2 * disk.positions)
                                 .arg(disk.positions);
    const QString damaged = QStringLiteral("The file was damaged. It will be restored,but some data might be lost");

    struct Reader {
        QString program;
        QRegularExpression readLine; // %1: the traces per channel the reader shows
    };
    const QList<Reader> readers{
        {QStringLiteral("VX_Viewer"), QRegularExpression(QStringLiteral("Radargram painted: %1 traces").arg(disk.positions))},
        {QStringLiteral("VX_SeriesViewer"), QRegularExpression(QStringLiteral("File has been loaded: "))},
        {QStringLiteral("Quantyx"), QRegularExpression(QStringLiteral("Create image: .* %1 traces").arg(disk.positions))},
        {QStringLiteral("VX_TrackEditor"), QRegularExpression(QStringLiteral("Close file"))},
    };
    for (const Reader &reader : readers) {
        QTemporaryDir copy;
        const QString path = copyOfSet(set, name, copy);
        QVERIFY(!path.isEmpty());
        const Read r = read(reader.program, path, reader.readLine);
        const QString context = reader.program + QStringLiteral(": boxes ") + r.boxes.join(QLatin1Char(',')) + QStringLiteral("\n")
            + r.log.right(4000);
        QVERIFY2(r.finished, qPrintable(context));
        QVERIFY2(!r.log.contains(QStringLiteral("File is empty")), qPrintable(context));
        if (cutShort) {
            QVERIFY2(r.log.contains(QStringLiteral("ERROR: ") + path + QLatin1Char(' ') + restored), qPrintable(context));
            QVERIFY2(r.boxes.contains(QStringLiteral("Warning")), qPrintable(context));
        } else {
            QVERIFY2(!r.log.contains(QStringLiteral("cut short")), qPrintable(context));
        }
        if (reader.program == QLatin1String("VX_TrackEditor")) {
            // Its copy of the file as first opened is the file it read.
            QCOMPARE(readTestFile(copy.filePath(QStringLiteral("set/INITIAL_FILE/")) + name), recorded);
            QVERIFY2(r.log.contains(QStringLiteral("Traces=%1 ").arg(cutShort ? 0 : disk.positions)), qPrintable(context));
        }
        // Reading never changes the file.
        QCOMPARE(readTestFile(path), recorded);
    }

    // FileMover moves the recording as it is, and says what it holds.
    QTemporaryDir copy;
    const QString path = copyOfSet(set, name, copy);
    QVERIFY(!path.isEmpty());
    const Read moved = read(QStringLiteral("FileMover"), path, QRegularExpression());
    QVERIFY2(moved.finished, qPrintable(moved.log));
    const QString target = copy.filePath(QStringLiteral("set/") + QFileInfo(name).completeBaseName() + QLatin1Char('/') + name);
    QCOMPARE(readTestFile(target), recorded);
    QVERIFY2(!QFileInfo::exists(path), qPrintable(moved.log));
    if (cutShort)
        QVERIFY2(moved.log.contains(movedCutShort(path, 2 * disk.positions, 2)), qPrintable(moved.log));
    else
        QVERIFY2(!moved.log.contains(QStringLiteral("cut short")), qPrintable(moved.log));
}

// Killed while its stop waits for the disk (every fdatasync of VX_Scan held up by strace, as a
// slow card holds it up): the file then holds the header that counts no trace, every record, the
// photo block and the labels. Every reader restores every record and no photo byte as a trace,
// and keeps the photos and the labels, the second channel's time range among them; the viewer's
// Save writes the header that counts them.
void TestCutShortRecording::killedDuringItsStopWithPhotos()
{
    const QString strace = QStandardPaths::findExecutable(QStringLiteral("strace"));
    QVERIFY2(!strace.isEmpty(), "strace comes with scripts/install-deps");
    QTemporaryDir root;
    const VxScanTree tree(root);
    // Recording by distance from the unit's odometer, a photo every metre.
    QVERIFY(tree.make("DebugLog=Yes\r\nLanguage=en\r\nSamplesNum=511\r\nWriteMode=1\r\nSaveStep=10\r\nDispSensorType=2\r\n"
                      "ODO0WheelDiameter=100\r\nODO0ImpCount=31\r\nPanoramaMode=2\r\nFMSaveStep=1\r\n"));
    QVERIFY(QDir().mkpath(root.filePath(QStringLiteral("frames"))));
    QImage frame(320, 240, QImage::Format_RGB888);
    for (int k = 0; k < 5; ++k) {
        frame.fill(QColor(40 * k, 200 - 30 * k, 90));
        QVERIFY(frame.save(root.filePath(QStringLiteral("frames/f_%1.png").arg(k, 4, 10, QLatin1Char('0')))));
    }
    OwnXServer x;
    QVERIFY(x.start());
    QProcessEnvironment env = x.environment(tree.environment());
    env.insert(QStringLiteral("VX_CAMSTRIP_LIBRARY"), QStringLiteral(VX_CAMSTRIP));
    env.insert(QStringLiteral("CAMSTRIP_TEST_SOURCE"), root.filePath(QStringLiteral("frames/f_%04d.png")));
    env.insert(QStringLiteral("OPENCV_LOG_LEVEL"), QStringLiteral("ERROR"));
    QProcess sim;
    endWithTest(sim);
    sim.start(QStringLiteral(VX_RADARSIM), {QStringLiteral("--port"), QStringLiteral("28698"), QStringLiteral("--channels"),
                                            QStringLiteral("2"), QStringLiteral("--streaming"), QStringLiteral("--rate"),
                                            QStringLiteral("200"), QStringLiteral("--odometer"), QStringLiteral("0,1,0"),
                                            QStringLiteral("--quiet")});
    QVERIFY(sim.waitForStarted(kDeadlineMs));
    QProcess scan, tracer;
    startScan(scan, tree, env);
    auto stop = qScopeGuard([&] {
        for (QProcess *p : {&scan, &tracer, &sim}) {
            p->kill();
            p->waitForFinished(kDeadlineMs);
        }
    });
    QVERIFY(scan.waitForStarted(kDeadlineMs));
    const QString log = tree.modules() + QStringLiteral("/VX_Scan.log");
    QVERIFY2(waitFor([&] { return text(log).contains(QStringLiteral("Channel 2 - initialization completed")); }),
             qPrintable(text(log).right(3000)));
    run(m_xdotool, {QStringLiteral("key"), QStringLiteral("Return")}, x.environment(QProcessEnvironment::systemEnvironment()));
    QVERIFY(waitFor([&] { return text(log).contains(QStringLiteral("GPR file has been created ")); }));
    const QString radargram = createdRadargram(tree, log);
    QVERIFY2(waitFor([&] {
                 return text(log).count(QStringLiteral("Screenshot has been created, ID=")) >= 3
                     && QFileInfo(radargram).size() >= kDataStart + 2 * 300 * kRecordSize;
             }),
             qPrintable(text(log).right(3000)));

    // Every flush to the disk now takes 8 s.
    endWithTest(tracer);
    tracer.start(strace, {QStringLiteral("-f"), QStringLiteral("-p"), QString::number(scan.processId()), QStringLiteral("-e"),
                          QStringLiteral("trace=fdatasync"), QStringLiteral("-e"),
                          QStringLiteral("inject=fdatasync:delay_enter=8000000"), QStringLiteral("-o"), QStringLiteral("/dev/null")});
    QVERIFY(tracer.waitForStarted(kDeadlineMs));
    QVERIFY2(waitFor([&] { return tracer.readAllStandardError().contains("attached") || tracer.state() != QProcess::Running; }),
             "strace attached");
    QVERIFY(tracer.state() == QProcess::Running);
    run(m_xdotool, {QStringLiteral("key"), QStringLiteral("Return")}, x.environment(QProcessEnvironment::systemEnvironment()));
    QVERIFY(waitFor([&] { return text(log).contains(QStringLiteral("Stop file writing")); }));
    // The stop has written the photo block after the records and waits for the disk.
    qint64 records = 0;
    QVERIFY2(waitFor([&] {
                 const QByteArray bytes = readTestFile(radargram);
                 records = checkedRecords(bytes);
                 return bytes.size() > kDataStart + records * kRecordSize + 4 + 24
                     && qFromLittleEndian<qint32>(bytes.constData() + 24) == 0;
             }),
             "the stop wrote the photos, not yet the header");
    ::kill(pid_t(scan.processId()), SIGKILL);
    QVERIFY(scan.waitForFinished(kDeadlineMs));

    const QByteArray recorded = readTestFile(radargram);
    QCOMPARE(qFromLittleEndian<qint32>(recorded.constData() + 24), 0);
    records = checkedRecords(recorded);
    QVERIFY(records >= 600);
    records -= records % 2;
    const qint32 photos = qFromLittleEndian<qint32>(recorded.constData() + kDataStart + records * kRecordSize);
    QVERIFY2(photos >= 3, qPrintable(QString::number(photos)));
    const qint64 positions = records / 2;
    const QString set = QFileInfo(radargram).absolutePath();
    const QString name = QFileInfo(radargram).fileName();
    const QString restored = QStringLiteral("is a recording that was cut short (its header counts no trace): restored from its %1 whole "
                                            "trace records, %2 traces per channel")
                                 .arg(records)
                                 .arg(positions);

    const qint64 tail = kDataStart + records * kRecordSize;
    const qint64 photoBlock
        = 4 + 24 * qint64(photos) + 4 + qFromLittleEndian<qint32>(recorded.constData() + tail + 4 + 24 * qint64(photos));
    const qint64 labelBytes = recorded.size() - tail - photoBlock;
    QVERIFY(labelBytes >= 2 * 48 && labelBytes % 48 == 0);
    QByteArray viewerSaved;

    struct Reader {
        QString program;
        QRegularExpression readLine;
        QStringList says;  // further lines of its log
    };
    const QList<Reader> readers{
        {QStringLiteral("VX_Viewer"), QRegularExpression(QStringLiteral("Radargram painted: %1 traces").arg(positions)),
         {QStringLiteral("There are %1 photo labels").arg(photos), QStringLiteral("Tall for the second channel: ")}},
        {QStringLiteral("VX_SeriesViewer"), QRegularExpression(QStringLiteral("File has been loaded: ")),
         {QStringLiteral("There are %1 photo labels").arg(photos), QStringLiteral("Tall for the second channel: ")}},
        {QStringLiteral("Quantyx"), QRegularExpression(QStringLiteral("Create image: .* %1 traces").arg(positions)), {}},
        {QStringLiteral("VX_TrackEditor"), QRegularExpression(QStringLiteral("Close file")), {}},
    };
    for (const Reader &reader : readers) {
        QTemporaryDir copy;
        const QString path = copyOfSet(set, name, copy);
        QVERIFY(!path.isEmpty());
        const bool viewer = reader.program == QLatin1String("VX_Viewer");
        // The viewer's Save writes the header that counts the records and the labels, and keeps
        // the photos.
        const auto save = [&](QProcess &p) {
            return saveInViewer(p, [&] { return qFromLittleEndian<qint32>(readTestFile(path).constData() + 24) != 0; });
        };
        const Read r = read(reader.program, path, reader.readLine, viewer ? std::function<bool(QProcess &)>(save) : nullptr);
        const QString context = reader.program + QStringLiteral(": boxes ") + r.boxes.join(QLatin1Char(',')) + QStringLiteral("\n")
            + r.log.right(4000);
        QVERIFY2(r.finished, qPrintable(context));
        QVERIFY2(!r.log.contains(QStringLiteral("Incorrect channel")), qPrintable(context));
        QVERIFY2(r.log.contains(QStringLiteral("ERROR: ") + path + QLatin1Char(' ') + restored), qPrintable(context));
        QVERIFY2(r.boxes.contains(QStringLiteral("Warning")), qPrintable(context));
        for (const QString &line : reader.says)
            QVERIFY2(r.log.contains(line), qPrintable(line + QStringLiteral(" not said\n") + context));
        if (reader.program == QLatin1String("VX_TrackEditor"))
            QCOMPARE(readTestFile(copy.filePath(QStringLiteral("set/INITIAL_FILE/")) + name), recorded);
        if (!viewer) {
            QCOMPARE(readTestFile(path), recorded);
            continue;
        }
        // Saved: the records and the labels as recorded, under a header that counts them.
        viewerSaved = readTestFile(path);
        QCOMPARE(qFromLittleEndian<qint32>(viewerSaved.constData() + 24), qint32(records));
        QCOMPARE(viewerSaved.mid(kDataStart, records * kRecordSize), recorded.mid(kDataStart, records * kRecordSize));
        QCOMPARE(qFromLittleEndian<qint32>(viewerSaved.constData() + 32), qint32(labelBytes / 48));
        QCOMPARE(viewerSaved.right(labelBytes), recorded.right(labelBytes));
    }

    QTemporaryDir copy;
    const QString path = copyOfSet(set, name, copy);
    QVERIFY(!path.isEmpty());
    const Read moved = read(QStringLiteral("FileMover"), path, QRegularExpression());
    QVERIFY2(moved.finished, qPrintable(moved.log));
    QVERIFY2(moved.log.contains(movedCutShort(path, records, labelBytes / 48)), qPrintable(moved.log));

    // The viewer's save keeps the photos too.
    QCOMPARE(viewerSaved.mid(tail, photoBlock), recorded.mid(tail, photoBlock));
}

// A road survey of two channels, killed mid-way: the viewer restores the recording with its layer
// files (each holds a block per trace under a header that counts none) and both channels' time
// ranges, written when the recording began; its Save writes the layer files' true counts, and
// the saved recording opens with its layers and both time ranges.
void TestCutShortRecording::killedWithRoadLayers()
{
    QTemporaryDir root;

    const VxScanTree tree(root);
    // The road profile offers the layer tracking; the layers' search bounds lie in VX_LD.cfg.
    QVERIFY(tree.make("DebugLog=Yes\r\nLanguage=en\r\nSamplesNum=511\r\nActiveProfile=3\r\nWriteMode=0\r\n"));
    QVERIFY(writeTestFile(tree.modules() + QStringLiteral("/../VX_LD.cfg"),
                          "ReportOn=No\r\nTall1=200\r\nTall2=200\r\nUpTop1=30\r\nUpBottom1=60\r\nBottomTop1=80\r\n"
                          "BottomBottom1=110\r\nUpTop2=30\r\nUpBottom2=60\r\nBottomTop2=80\r\nBottomBottom2=110\r\n"));
    OwnXServer x;
    QVERIFY(x.start());
    const QProcessEnvironment xenv = x.environment(QProcessEnvironment::systemEnvironment());
    LiveScan live(m_xdotool, xenv);
    QVERIFY2(live.start(tree, x.environment(tree.environment())), qPrintable(text(live.log).right(3000)));
    QProcess &scan = live.scan;
    const QString &log = live.log;
    const auto logged = [&](const QString &line) { return live.logged(line); };
    const auto key = [&](const QString &name) { live.key(name); };
    // The menu, its road-layer set-up (F4), accepted; each key once its window has the keyboard.
    const XFocus focus = live.x();
    const QStringList before = focus.programWindows(live.scan.processId());
    key(QStringLiteral("Escape"));
    QVERIFY(logged(QStringLiteral("Open menu")));
    QVERIFY(waitFor([&] { return focus.newWindowFocused(live.scan.processId(), before); }));
    key(QStringLiteral("F4"));
    QVERIFY(waitFor([&] { return focus.namedFocused(QStringLiteral("^Asphalt autorouting$")); }));
    key(QStringLiteral("Return"));
    QVERIFY2(logged(QStringLiteral("Layers detector has been created")), qPrintable(text(log).right(3000)));
    QVERIFY(logged(QStringLiteral("Close menu")));
    key(QStringLiteral("Return"));
    QVERIFY(logged(QStringLiteral("GPR file has been created ")));
    const QString radargram = createdRadargram(tree, log);
    const QString layers = QString(radargram).replace(QStringLiteral(".gpr2"), QStringLiteral("_%1.ldt"));
    QVERIFY2(waitFor([&] {
                 return QFileInfo(radargram).size() >= kDataStart + 2 * 800 * kRecordSize
                     && QFileInfo(layers.arg(2)).size() > 400 * 164;
             }),
             qPrintable(text(log).right(3000)));
    ::kill(pid_t(scan.processId()), SIGKILL);
    QVERIFY(scan.waitForFinished(kDeadlineMs));
    const OnDisk disk = onDisk(radargram);
    QCOMPARE(disk.headerCount, 0);
    for (int c = 1; c <= 2; ++c)
        QCOMPARE(qFromLittleEndian<qint32>(readTestFile(layers.arg(c)).constData()), 0);

    const QString set = QFileInfo(radargram).absolutePath();
    const QString name = QFileInfo(radargram).fileName();
    QTemporaryDir copy;
    const QString path = copyOfSet(set, name, copy);
    QVERIFY(!path.isEmpty());
    const QString copiedLayers = QString(path).replace(QStringLiteral(".gpr2"), QStringLiteral("_%1.ldt"));
    const QByteArray recordedLayers[2] = {readTestFile(copiedLayers.arg(1)), readTestFile(copiedLayers.arg(2))};
    const auto save = [&](QProcess &p) {
        return saveInViewer(p, [&] {
            return qFromLittleEndian<qint32>(readTestFile(path).constData() + 24) != 0
                && qFromLittleEndian<qint32>(readTestFile(copiedLayers.arg(2)).constData()) != 0;
        });
    };
    const QRegularExpression painted(QStringLiteral("Radargram painted: %1 traces").arg(disk.positions));
    const Read r = read(QStringLiteral("VX_Viewer"), path, painted, save);
    const QString context = QStringLiteral("boxes ") + r.boxes.join(QLatin1Char(',')) + QStringLiteral("\n") + r.log.right(5000);
    QVERIFY2(r.finished, qPrintable(context));
    QVERIFY2(!r.log.contains(QStringLiteral("Tall is not set for second channel")), qPrintable(context));
    QVERIFY2(r.log.contains(QStringLiteral("Tall for the second channel: ")), qPrintable(context));
    for (int c = 1; c <= 2; ++c) {
        // Every whole block the recording left: the file's size tells how many.
        const qint64 header = 16 + 1 + recordedLayers[c - 1].at(16);
        const qint64 blocks = (recordedLayers[c - 1].size() - header) / 164;
        QVERIFY2(r.log.contains(copiedLayers.arg(c) + QStringLiteral(" is a layer file that was cut short with its recording (its "
                                                                      "header counts no trace): restored from its %1 whole trace blocks")
                                                          .arg(blocks)),
                 qPrintable(context));
        // Saved with a block for every trace of the radargram.
        QCOMPARE(qFromLittleEndian<qint32>(readTestFile(copiedLayers.arg(c)).constData()), qint32(disk.positions));
    }
    QCOMPARE(onDisk(path).headerCount, qint32(2 * disk.positions));

    // Opened again: a finished recording with its layers and both time ranges.
    const Read again = read(QStringLiteral("VX_Viewer"), path, painted);
    const QString againContext = again.log.right(5000);
    QVERIFY2(again.finished, qPrintable(againContext));
    QVERIFY2(!again.log.contains(QStringLiteral("cut short")), qPrintable(againContext));
    QVERIFY2(!again.log.contains(QStringLiteral("Tall is not set for second channel")), qPrintable(againContext));
    QVERIFY2(!again.log.contains(QStringLiteral("Damaged")), qPrintable(againContext));
    QVERIFY2(again.log.contains(QStringLiteral("Tall for the second channel: ")), qPrintable(againContext));
}

// A survey with voice notes (the stand-in microphone plays a WAV file), killed after three
// notes: the recording's labels, the channels' parameters and the notes' "01 N", are in its label
// log beside it, each as it was made. Every reader restores them with their texts: the viewer and
// the series viewer load them, Quantyx and the track editor name the log they took them from,
// FileMover counts them and moves the log with the set; reading changes nothing. The viewer's
// Save writes them into the file and removes the log; a stale log beside the finished file is
// not read.
void TestCutShortRecording::killedWithVoiceNotes()
{
    QTemporaryDir root;
    const VxScanTree tree(root);
    QVERIFY(tree.make("DebugLog=Yes\r\nLanguage=en\r\nSamplesNum=511\r\nSoundLabelMode=Yes\r\nSoundLabelDuration=1\r\n"));
    const QString note = root.filePath(QStringLiteral("note.wav"));
    QVERIFY(writeTestFile(note, waveBytes(16000)));
    OwnXServer x;
    QVERIFY(x.start());
    const QProcessEnvironment xenv = x.environment(QProcessEnvironment::systemEnvironment());
    QProcessEnvironment env = x.environment(tree.environment());
    env.insert(QStringLiteral("VX_SOUND_TEST_SOURCE"), note);
    LiveScan live(m_xdotool, xenv);
    QVERIFY2(live.start(tree, env), qPrintable(text(live.log).right(3000)));
    live.key(QStringLiteral("Return"));
    QVERIFY(live.logged(QStringLiteral("GPR file has been created ")));
    const QString radargram = createdRadargram(tree, live.log);

    // The label ids the records carry (word 7), read on as the file grows.
    QList<qint32> named;
    qint64 scanned = kDataStart;
    const auto readLabelWords = [&] {
        QFile f(radargram);
        if (!f.open(QIODevice::ReadOnly) || !f.seek(scanned))
            return;
        const QByteArray more = f.read((f.size() - scanned) / kRecordSize * kRecordSize);
        for (qint64 at = 0; at + kRecordSize <= more.size(); at += kRecordSize) {
            if (const qint32 id = qFromLittleEndian<qint32>(more.constData() + at + 28); id != 0)
                named << id;
        }
        scanned += more.size();
    };
    // Three notes, each once the one before is on a record: the channels' labels are 2 and 3, the
    // notes' 4, 5 and 6.
    for (int n = 1; n <= 3; ++n) {
        live.key(QStringLiteral("space"));
        QVERIFY2(waitFor([&] {
                     readLabelWords();
                     return named.contains(n + 3);
                 }),
                 qPrintable(text(live.log).right(3000)));
    }
    QVERIFY(waitFor([&] { return QFileInfo(radargram).size() >= scanned + 2 * 50 * kRecordSize; }));
    ::kill(pid_t(live.scan.processId()), SIGKILL);
    QVERIFY(live.scan.waitForFinished(kDeadlineMs));

    const QByteArray recorded = readTestFile(radargram);
    QCOMPARE(qFromLittleEndian<qint32>(recorded.constData() + 24), 0);
    const qint64 records = checkedRecords(recorded) / 2 * 2;
    const qint64 positions = records / 2;
    const QString set = QFileInfo(radargram).absolutePath();
    const QString name = QFileInfo(radargram).fileName();
    const QString logName = QFileInfo(name).completeBaseName() + QStringLiteral(".lbl");
    // What the recording made, in that order.
    const QList<LabelOnDisk> made{{2, qint32(0), {}}, {3, qint32(0), {}}, {4, 0xFF00, "01 1"}, {5, 0xFF00, "01 2"}, {6, 0xFF00, "01 3"}};
    // The channels' parameters in the colour word are not looked at here.
    const auto noteLabels = [](const QByteArray &bytes) {
        QList<LabelOnDisk> labels = labelsIn(bytes);
        for (LabelOnDisk &l : labels)
            l.colour = l.id < 4 ? 0 : l.colour;
        return labels;
    };
    const QByteArray labelLog = readTestFile(set + QLatin1Char('/') + logName);

    struct Reader {
        QString program;
        QRegularExpression readLine;
        QStringList says; // further lines of its log
    };
    const QString fromLog = QStringLiteral("3 labels kept from the label log %1");
    const QList<Reader> readers{
        {QStringLiteral("VX_Viewer"), QRegularExpression(QStringLiteral("Radargram painted: %1 traces").arg(positions)),
         {QStringLiteral("Text label has been loaded: ID=4,  color=65280, text='01 1'"),
          QStringLiteral("Text label has been loaded: ID=5,  color=65280, text='01 2'"),
          QStringLiteral("Text label has been loaded: ID=6,  color=65280, text='01 3'")}},
        {QStringLiteral("VX_SeriesViewer"), QRegularExpression(QStringLiteral("File has been loaded: ")),
         {QStringLiteral("Text label has been loaded: 4 65280 01 1"), QStringLiteral("Text label has been loaded: 5 65280 01 2"),
          QStringLiteral("Text label has been loaded: 6 65280 01 3")}},
        {QStringLiteral("Quantyx"), QRegularExpression(QStringLiteral("Create image: .* %1 traces").arg(positions)), {}},
        {QStringLiteral("VX_TrackEditor"), QRegularExpression(QStringLiteral("Close file")), {}},
    };
    QByteArray viewerSaved;
    QString viewerSavedPath;
    QTemporaryDir viewerCopy;
    for (const Reader &reader : readers) {
        QTemporaryDir other;
        QTemporaryDir &copy = reader.program == QLatin1String("VX_Viewer") ? viewerCopy : other;
        const QString path = copyOfSet(set, name, copy);
        QVERIFY(!path.isEmpty());
        const QString copiedLog = copy.filePath(QStringLiteral("set/") + logName);
        const bool viewer = reader.program == QLatin1String("VX_Viewer");
        // Saved once the header counts the records and the save's last step, the removal of the
        // log and of the save's journal, is done.
        const auto save = [&](QProcess &p) {
            return saveInViewer(p, [&] {
                return qFromLittleEndian<qint32>(readTestFile(path).constData() + 24) != 0 && !QFileInfo::exists(copiedLog)
                    && !QFileInfo::exists(path + QStringLiteral(".journal"));
            });
        };
        const Read r = read(reader.program, path, reader.readLine, viewer ? std::function<bool(QProcess &)>(save) : nullptr);
        const QString context = reader.program + QStringLiteral(": boxes ") + r.boxes.join(QLatin1Char(',')) + QStringLiteral("\n")
            + r.log.right(6000);
        QVERIFY2(r.finished, qPrintable(context));
        for (const QString &line : reader.says)
            QVERIFY2(r.log.contains(line), qPrintable(line + QStringLiteral(" not said\n") + context));
        QVERIFY2(r.log.contains(fromLog.arg(copiedLog)), qPrintable(fromLog.arg(copiedLog) + QStringLiteral(" not said\n") + context));
        QVERIFY2(!r.log.contains(QStringLiteral("The label log")), qPrintable(context));
        if (!viewer) {
            // Reading changes nothing.
            QCOMPARE(readTestFile(path), recorded);
            QCOMPARE(readTestFile(copiedLog), labelLog);
            continue;
        }
        // Saved: every record as recorded under a header that counts them, an empty photo block,
        // and the labels, as the log held them; the log went with the save.
        viewerSaved = readTestFile(path);
        viewerSavedPath = path;
        QCOMPARE(qFromLittleEndian<qint32>(viewerSaved.constData() + 24), qint32(records));
        QCOMPARE(viewerSaved.mid(kDataStart, records * kRecordSize), recorded.mid(kDataStart, records * kRecordSize));
        QCOMPARE(qFromLittleEndian<qint32>(viewerSaved.constData() + 32), 5);
        QCOMPARE(viewerSaved.size(), kDataStart + records * kRecordSize + 4 + 5 * 48);
        QCOMPARE(qFromLittleEndian<qint32>(viewerSaved.constData() + kDataStart + records * kRecordSize), 0);
        QCOMPARE(noteLabels(viewerSaved.right(5 * 48)), made);
        QCOMPARE(viewerSaved.right(5 * 48), labelLog);
        QVERIFY2(!QFileInfo::exists(copiedLog), qPrintable(context));
    }
    // The log itself, read independently: every label as the recording made it.
    QCOMPARE(noteLabels(labelLog), made);
    QCOMPARE(labelLog.size(), 5 * 48);

    // The saved recording with a stale log beside it (a stop cut short before it removed its
    // log), one that would name another label: it is a finished file, read as it is.
    QVERIFY(writeTestFile(QFileInfo(viewerSavedPath).absolutePath() + QLatin1Char('/') + logName,
                          labelLog + labelLog.right(48).replace(0, 1, "\x07").replace(8, 4, "01 9")));
    const Read again = read(QStringLiteral("VX_Viewer"), viewerSavedPath,
                            QRegularExpression(QStringLiteral("Radargram painted: %1 traces").arg(positions)));
    QVERIFY2(again.finished, qPrintable(again.log.right(5000)));
    QVERIFY2(!again.log.contains(QStringLiteral("cut short")), qPrintable(again.log.right(5000)));
    QVERIFY2(again.log.contains(QStringLiteral("Text label has been loaded: ID=6,  color=65280, text='01 3'")),
             qPrintable(again.log.right(5000)));
    QVERIFY2(!again.log.contains(QStringLiteral("01 9")), qPrintable(again.log.right(5000)));
    QCOMPARE(readTestFile(viewerSavedPath), viewerSaved);

    // FileMover moves the recording with its log, and says how many labels it restores.
    QTemporaryDir copy;
    const QString path = copyOfSet(set, name, copy);
    QVERIFY(!path.isEmpty());
    const Read moved = read(QStringLiteral("FileMover"), path, QRegularExpression());
    QVERIFY2(moved.finished, qPrintable(moved.log));
    QVERIFY2(moved.log.contains(movedCutShort(path, checkedRecords(recorded), 5)), qPrintable(moved.log));
    const QString target = copy.filePath(QStringLiteral("set/") + QFileInfo(name).completeBaseName() + QLatin1Char('/'));
    QCOMPARE(readTestFile(target + name), recorded);
    QCOMPARE(readTestFile(target + logName), labelLog);
    QVERIFY(!QFileInfo::exists(copy.filePath(QStringLiteral("set/") + logName)));
}

QTEST_GUILESS_MAIN(TestCutShortRecording)
#include "tst_cutshortrecording.moc"
