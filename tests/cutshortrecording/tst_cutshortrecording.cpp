// A recording that the real VX_Scan made from the simulated unit and did not finish, read by every
// program that opens radargrams: the viewer, the series viewer, Quantyx, the track editor and
// FileMover. VX_Scan runs on an X server of its own and is killed (SIGKILL, as a crash or a power
// loss ends it) early, in the middle, and just after it wrote a companion (a screenshot); or its X
// server is killed, after which VX_Scan finishes the file itself. Each reader, on a copy of the
// recording's folder, counts every whole trace on the disk: a file cut short is restored and the
// reader says so, in its log and in a box, and a finished one is read as it is. The track editor
// keeps its first-open copy of what it read; FileMover moves the recording byte for byte and
// names what it holds; the viewer's Save writes the restored header.
#include "recordingcheck.h"
#include "savejournal.h"
#include "testhelpers.h"
#include "vxscantree.h"

#include <QDeadlineTimer>
#include <QElapsedTimer>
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

private:
    // A recording by the real VX_Scan, ended as `end` says; its path, in `folder`.
    QString record(const QString &end, const QTemporaryDir &root);
    // Runs `program` of the suite in a tree of its own on `folder`'s copy of the recording, answers
    // its boxes with Return, and waits for `readLine` (or for FileMover's end).
    Read read(const QString &program, const QString &recording, const QRegularExpression &readLine);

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
    QProcess sim;
    if (!VxScanTree::startUnit(sim))
        return QString();
    // VX_Scan as VxScanTree starts it, on the X server of its own.
    QProcess scan;
    scan.setProcessChannelMode(QProcess::ForwardedChannels);
    scan.setProcessEnvironment(x.environment(tree.environment()));
    scan.setWorkingDirectory(tree.work());
    scan.start(tree.program(), {QStringLiteral("-s"), QStringLiteral("-channels=2"), QStringLiteral("-zur3")});
    auto stop = qScopeGuard([&] {
        scan.kill();
        sim.kill();
        scan.waitForFinished(kDeadlineMs);
        sim.waitForFinished(kDeadlineMs);
    });
    if (!scan.waitForStarted(kDeadlineMs))
        return QString();
    const QString log = tree.modules() + QStringLiteral("/VX_Scan.log");
    if (!waitFor([&] { return text(log).contains(QStringLiteral("Channel 2 - initialization completed")); }))
        return QString();
    // Return starts the recording.
    run(m_xdotool, {QStringLiteral("key"), QStringLiteral("Return")}, xenv);
    if (!waitFor([&] { return text(log).contains(QStringLiteral("GPR file has been created ")); }))
        return QString();
    const QString created = text(log).section(QStringLiteral("GPR file has been created "), 1).section(QLatin1Char('\n'), 0, 0).trimmed();
    const QString radargram = QDir(tree.modules()).absoluteFilePath(created);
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

Read TestCutShortRecording::read(const QString &program, const QString &recording, const QRegularExpression &readLine)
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
    return result;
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
        QVERIFY(QProcess::execute(QStringLiteral("cp"), {QStringLiteral("-r"), set, copy.filePath(QStringLiteral("set"))}) == 0);
        const QString path = copy.filePath(QStringLiteral("set/") + name);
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
    QVERIFY(QProcess::execute(QStringLiteral("cp"), {QStringLiteral("-r"), set, copy.filePath(QStringLiteral("set"))}) == 0);
    const QString path = copy.filePath(QStringLiteral("set/") + name);
    const Read moved = read(QStringLiteral("FileMover"), path, QRegularExpression());
    QVERIFY2(moved.finished, qPrintable(moved.log));
    const QString target = copy.filePath(QStringLiteral("set/") + QFileInfo(name).completeBaseName() + QLatin1Char('/') + name);
    QCOMPARE(readTestFile(target), recorded);
    QVERIFY2(!QFileInfo::exists(path), qPrintable(moved.log));
    if (cutShort)
        QVERIFY2(moved.log.contains(path + QStringLiteral(" is a recording that was cut short (its header counts no trace): it holds %1 whole "
                                                          "trace records, %2 traces per channel, and every program that opens it restores it")
                                               .arg(2 * disk.positions)
                                               .arg(disk.positions)),
                 qPrintable(moved.log));
    else
        QVERIFY2(!moved.log.contains(QStringLiteral("cut short")), qPrintable(moved.log));
}

QTEST_GUILESS_MAIN(TestCutShortRecording)
#include "tst_cutshortrecording.moc"
