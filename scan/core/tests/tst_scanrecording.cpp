// Recording end to end: the acquisition program's application object (run by the driver as a
// child process in a temporary suite tree) records from the simulated radar unit on the
// loopback; the viewer's loader reads every file back, and each record's samples carry the
// simulator's channel and trace tags, compared with the simulator's own trace log.
#include "privatenetwork.h"
#include "limitedchild.h"
#include "applicationtestmain.h"
#include "cp1251.h"
#include "labelstore.h"
#include "layermodel.h"
#include "logfile.h"
#include "savejournal.h"
#include "ptypair.h"
#include "photolabelimage.h"
#include "testservices.h"
#include "gainprofile.h"
#include "gprrecords.h"
#include "simulatorprocess.h"
#include "testhelpers.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtEndian>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QStandardPaths>
#include <QThread>
#include <QtTest>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <unistd.h>

#ifndef VX_SCANRECORDDRIVER
#error "VX_SCANRECORDDRIVER names the driver program"
#endif

namespace {

QTemporaryDir *g_root = nullptr;
QStringList g_messages;

constexpr int kTagBase = 0x7A00;

// The search path the children get after the tree's own programs; the system's folders when
// the test runs without one (env -i).
QString systemPath(const QProcessEnvironment &env)
{
    const QString path = env.value(QStringLiteral("PATH"));
    return path.isEmpty() ? QStringLiteral("/usr/local/bin:/usr/bin:/bin:/usr/sbin:/sbin") : path;
}

// A suite tree for one run of the acquisition program: settings, a fake `ip` (the start-up
// clears the ARP cache), a mains power supply and the working folder.
struct ScanTree
{
    QTemporaryDir dir;

    explicit ScanTree(const QByteArray &settings)
    {
        const QByteArray debugLog = settings.contains("DebugLog=") ? QByteArray() : QByteArray("DebugLog=No\r\n");
        writeTestFile(path(QStringLiteral("VX.cfg")), debugLog + "Language=en\r\nSamplesNum=511\r\n" + settings);
        writeTestFile(path(QStringLiteral("VX_Map.cfg")), "");
        writeTestFile(path(QStringLiteral("VX_LD.cfg")), "");
        writeTestFile(path(QStringLiteral("power/AC/type")), "Mains\n");
        writeTestFile(path(QStringLiteral("power/AC/online")), "1\n");
        writeTestFile(path(QStringLiteral("bin/ip")), "#!/bin/sh\nexit 0\n");
        QFile::setPermissions(path(QStringLiteral("bin/ip")), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        QDir().mkpath(path(QStringLiteral("Modules")));
        QDir().mkpath(path(QStringLiteral("work")));
    }
    QString path(const QString &name) const { return dir.filePath(name); }
    QString data() const { return path(QStringLiteral("Modules/DataStorage")); }
    // The path without suffix of the run's one recording folder and its files; empty when the
    // run left none or several.
    QString onlyRecording() const
    {
        const QStringList folders = QDir(data()).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
        return folders.size() == 1 ? data() + QLatin1Char('/') + folders[0] + QLatin1Char('/') + folders[0] : QString();
    }

    // Runs the driver; returns its output lines. `exitCode` receives its exit code, -1 for a crash.
    // A `wrapper` command, when given, runs the driver (its command line follows the wrapper's).
    QStringList run(quint16 port, const QString &actions, const QStringList &arguments, qint64 fileSizeLimit = 0,
                    int *exitCode = nullptr, const QStringList &wrapper = {})
    {
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("PATH"), path(QStringLiteral("bin")) + QLatin1Char(':') + systemPath(env));
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        p.setProcessEnvironment(env);
        QStringList args{dir.path(), QString::number(port), actions};
        if (fileSizeLimit > 0)
            args << QString::number(fileSizeLimit);
        const QStringList command = QStringList{QStringLiteral(VX_SCANRECORDDRIVER)} + args + QStringList{QStringLiteral("--")} + arguments;
        if (wrapper.isEmpty())
            p.start(command.first(), command.mid(1));
        else
            p.start(wrapper.first(), wrapper.mid(1) + command);
        p.waitForFinished(120000);
        const QString out = QString::fromLocal8Bit(p.readAllStandardOutput());
        if (exitCode)
            *exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
        if (p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
            qWarning("driver: %d %s %s", p.exitCode(), qPrintable(out), p.readAllStandardError().constData());
        return out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }
};

// Two seconds of sound made by sox, to stand in for the microphone (VX_SOUND_TEST_SOURCE).
bool makeSoundSource(const QString &path)
{
    QProcess sox;
    sox.start(QStringLiteral("sox"), {QStringLiteral("-n"), QStringLiteral("-r"), QStringLiteral("8000"), QStringLiteral("-c"),
                                      QStringLiteral("1"), QStringLiteral("-b"), QStringLiteral("8"), QStringLiteral("-e"),
                                      QStringLiteral("unsigned-integer"), path, QStringLiteral("synth"), QStringLiteral("2"),
                                      QStringLiteral("sine"), QStringLiteral("300")});
    return sox.waitForFinished(60000) && sox.exitStatus() == QProcess::NormalExit && sox.exitCode() == 0;
}

QStringList filesOf(const QStringList &out)
{
    QStringList files;
    for (const QString &line : out)
        if (line.startsWith(QLatin1String("FILE ")))
            files << line.mid(5);
    return files;
}

int shownCount(const QStringList &out, const QString &text)
{
    return int(out.count(QStringLiteral("SHOWN ") + text));
}

// The simulator's trace log: channel and trace number of every trace it sent.
QSet<QPair<int, int>> sentTraces(const QString &path)
{
    QSet<QPair<int, int>> sent;
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return sent;
    for (const QByteArray &line : f.readAll().split('\n')) {
        const QList<QByteArray> parts = line.split(' ');
        if (parts.size() >= 2)
            sent.insert({parts[0].toInt(), int(qint16(quint16(parts[1].toUInt() & 0xFFFF)))});
    }
    return sent;
}

// An independent reader of a finished radargram's layout: the header's trace and label counts,
// whether it is finished (end time after creation time), its flags, and the bytes the file
// holds beyond what the header describes (negative: the file is shorter than it says).
const char *const kLayoutCheck = R"PY(
import struct, sys
b = open(sys.argv[1], 'rb').read()
flags, count, samples, labels = struct.unpack_from('<iiii', b, 20)
created, ended = struct.unpack_from('<QQ', b, 80)
pos = 1536 + 4 * samples + count * (44 + 4 * samples)
photos = struct.unpack_from('<i', b, pos)[0] if pos + 4 <= len(b) else -1
pos += 4
if photos > 0:
    pos += 24 * photos
    pos += 4 + struct.unpack_from('<i', b, pos)[0]
ids = [struct.unpack_from('<i', b, pos + 48 * i)[0] for i in range(labels) if pos + 48 * i + 4 <= len(b)]
pos += 48 * labels
ok_ids = ids == list(range(2, labels + 2))
print(count, labels, photos, int(ended > created), flags & 0x400, len(b) - pos, int(ok_ids))
)PY";

struct Layout
{
    int traces = -1, labels = -1, photos = -1;
    bool finished = false, twoChannels = false, labelIds = false;
    qint64 extraBytes = -1;
};

Layout layoutOf(const QString &path)
{
    QProcess python;
    python.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral("-c"), QString::fromLatin1(kLayoutCheck), path});
    python.waitForFinished(60000);
    const QList<QByteArray> v = python.readAllStandardOutput().trimmed().split(' ');
    Layout l;
    if (v.size() == 7) {
        l.traces = v[0].toInt();
        l.labels = v[1].toInt();
        l.photos = v[2].toInt();
        l.finished = v[3] == "1";
        l.twoChannels = v[4] != "0";
        l.extraBytes = v[5].toLongLong();
        l.labelIds = v[6] == "1";
    } else {
        qWarning("layout check: %s", python.readAllStandardError().constData());
    }
    return l;
}

QStringList logLinesWith(const QString &logPath, const QString &text)
{
    QFile f(logPath);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    // The log is Windows-1251 text: the system's messages in it may be Russian.
    QStringList lines;
    for (const QByteArray &line : f.readAll().split('\n'))
        if (const QString decoded = Cp1251::decode(line); decoded.contains(text))
            lines << decoded;
    return lines;
}

// How far trace number b lies after a: the unit's numbers are 16 bits wide and wrap (a unit on
// this machine answers tens of thousands of sets in a few seconds).
int traceStep(int a, int b)
{
    return int(qint16(quint16(b - a)));
}

// The loaded radargram's tag of channel index `ci`, trace t: channel and trace number.
QPair<int, int> tagOf(CApplication *app, int ci, int t)
{
    const float *s = app->traceData(ci, t);
    return {int(s[0]) - kTagBase, int(s[1])};
}

} // namespace

class TestScanRecording : public QObject
{
    Q_OBJECT

private slots:
    void twoChannelsWithCompanions();
    void streamingWithIntermediateTraces();
    void streamingReaderFallsBehind_data();
    void streamingReaderFallsBehind();
    void namesNeverReused();
    void prefixedNamesAndScreenshots();
    void packedIntoArchive();
    void fileChangeAtTheCap();
    void endAskedWhileFilesChange();
    void fullDisk();
    void fullDiskLeavesNothingEmpty_data();
    void fullDiskLeavesNothingEmpty();
    void fullDiskWithPanoramaLeavesNothingEmpty_data();
    void fullDiskWithPanoramaLeavesNothingEmpty();
    void blockedWindowLosesNoTrace();
    void debugLogWhileRecording();
    void recordingEmptiedWhileReversing();
    void trackFromControlUnitGps();
    void trackFlushFailureIsShown();
    void labelsPhotosAndMarkers();
    void companionThatCannotBeMadeIsShown_data();
    void companionThatCannotBeMadeIsShown();
    void portsThatCannotBeOpened();
    void silentNavigationUnitLoggedOnce();
    void programWithRecordKey();
    void programTracksRoadLayers();
    void programReportHasEveryStation();
    void programLeavesNothingInTheTemporaryFolder_data();
    void programLeavesNothingInTheTemporaryFolder();
    void programAtFileSizeLimit();
    void programEndedWhileRecording_data();
    void programEndedWhileRecording();
    void programNamesInAFolderHoldingTheSuffix();
    void fileMoverLeavesTheRecordingAlone();
    void killedRecordingReadsWhole();
    void emptyFolderOfAKilledStartRemoved();

private:
    CApplication *app() const { return vxApp(); }
    bool load(const QString &path) { return app()->loadRD(path); }
};

void TestScanRecording::twoChannelsWithCompanions()
{
    Simulator sim;
    QVERIFY(sim.start({QStringLiteral("--channels"), QStringLiteral("2"), QStringLiteral("--quiet")}));
    ScanTree tree("WriteMode=0\r\n");
    // The program's own gain profile: a 100 dB slope, whose largest factor is far above the
    // header's bound.
    CGainProfile gain;
    gain.m_type = 0;
    gain.m_slope = 100;
    QVERIFY(gain.save(tree.path(QStringLiteral("Modules/VX_Scan.1.gp"))));

    const QStringList out = tree.run(sim.port, QStringLiteral("start,traces:400,stop"),
                                     {QStringLiteral("-s"), QStringLiteral("-channels=2")});
    QVERIFY2(out.contains(QStringLiteral("END")), qPrintable(out.join('\n')));
    const QStringList files = filesOf(out);
    QCOMPARE(files.size(), 1);
    const QFileInfo file(files[0]);
    static const QRegularExpression name(QStringLiteral("^\\d\\d\\.\\d\\d\\.\\d{4}_\\d\\d\\.\\d\\d\\.\\d\\d$"));
    QVERIFY2(name.match(file.completeBaseName()).hasMatch(), qPrintable(file.fileName()));
    QCOMPARE(file.absolutePath(), QDir(tree.data()).absoluteFilePath(file.completeBaseName()));
    const QString base = file.absolutePath() + QLatin1Char('/') + file.completeBaseName();
    for (const QString &companion : {QStringLiteral(".gps"), QStringLiteral(".1.gp"), QStringLiteral(".2.gp")})
        QVERIFY2(QFile::exists(base + companion), qPrintable(base + companion));
    QCOMPARE(readTestFile(base + QStringLiteral(".1.gp")), readTestFile(tree.path(QStringLiteral("Modules/VX_Scan.1.gp"))));

    // The gain curve's scale is bounded at 30000.
    const QByteArray bytes = readTestFile(files[0]);
    QCOMPARE(GprFileHeader::fromBytes(bytes.constData()).gainScale, 30000.0f);

    QVERIFY2(load(files[0]), qPrintable(g_messages.join('\n')));
    const int traces = app()->m_traceCount;
    QVERIFY2(traces >= 400 / 2, qPrintable(QString::number(traces)));
    QCOMPARE(app()->m_channelCount, 2);
    QCOMPARE(app()->m_sampleCount, 511);
    sim.stop();
    const QSet<QPair<int, int>> sent = sentTraces(sim.traceLogPath());
    int previous = INT_MIN;
    for (int t = 0; t < traces; ++t) {
        const QPair<int, int> a = tagOf(app(), 0, t);
        const QPair<int, int> b = tagOf(app(), 1, t);
        // One set: both channels, one trace number, sent by the unit, later than the last set.
        QCOMPARE(QSet<int>({a.first, b.first}), QSet<int>({1, 2}));
        QCOMPARE(a.second, b.second);
        QVERIFY(sent.contains(a) && sent.contains(b));
        QVERIFY2(t == 0 || traceStep(previous, a.second) > 0,
                 qPrintable(QStringLiteral("trace %1 after %2").arg(a.second).arg(previous)));
        previous = a.second;
    }
}

void TestScanRecording::streamingWithIntermediateTraces()
{
    Simulator sim;
    QVERIFY(sim.start({QStringLiteral("--streaming"), QStringLiteral("--channels"), QStringLiteral("2"),
                       QStringLiteral("--rate"), QStringLiteral("100"), QStringLiteral("--quiet")}));
    ScanTree tree("WriteMode=0\r\nARTP=Yes\r\n");
    const QStringList out = tree.run(sim.port, QStringLiteral("start,traces:300,stop"),
                                     {QStringLiteral("-s"), QStringLiteral("-channels=2"), QStringLiteral("-zur3")});
    const QStringList files = filesOf(out);
    QCOMPARE(files.size(), 1);
    QVERIFY2(load(files[0]), qPrintable(g_messages.join('\n')));
    const int traces = app()->m_traceCount;
    sim.stop();
    const QSet<QPair<int, int>> sent = sentTraces(sim.traceLogPath());
    // The first set alone, then three records per set: a third, two thirds, the received one.
    QVERIFY(traces >= 100);
    QCOMPARE((traces - 1) % 3, 0);
    for (int ci = 0; ci < 2; ++ci) {
        for (int t = 0; t < traces; t += 3) {
            const QPair<int, int> received = tagOf(app(), ci, t);
            QVERIFY(sent.contains(received));
            if (t == 0)
                continue;
            QCOMPARE(received.first, tagOf(app(), ci, t - 3).first);
            const float *before = app()->traceData(ci, t - 3);
            const float *after = app()->traceData(ci, t);
            for (int k = 1; k <= 2; ++k) {
                const float *mid = app()->traceData(ci, t - 3 + k);
                for (int s = 0; s < app()->m_sampleCount; ++s) {
                    const float lo = std::min(before[s], after[s]);
                    const float hi = std::max(before[s], after[s]);
                    QVERIFY2(mid[s] >= lo - 1 && mid[s] <= hi + 1,
                             qPrintable(QStringLiteral("trace %1 sample %2: %3 not within %4..%5")
                                            .arg(t - 3 + k).arg(s).arg(mid[s]).arg(lo).arg(hi)));
                }
            }
        }
    }
}

void TestScanRecording::streamingReaderFallsBehind_data()
{
    QTest::addColumn<QStringList>("unit");
    QTest::addColumn<bool>("unitForgets");
    // The unit can send again every trace it sent: the file holds every one.
    QTest::newRow("unit holds every trace") << QStringList{} << false;
    // It holds only its last 100 traces (33 ms of the stream): what it no longer holds is
    // missing, each hole in the log and on the status bar with its trace numbers.
    QTest::newRow("unit holds 100 traces") << QStringList{QStringLiteral("--history"), QStringLiteral("100")} << true;
}

void TestScanRecording::streamingReaderFallsBehind()
{
    QFETCH(QStringList, unit);
    QFETCH(bool, unitForgets);
    // 2 x 3,000 traces a second of 1,058-byte blocks; the polling thread stops now and then
    // while it records, until the unit has sent more than the socket's buffer (the poller asks
    // 4 MB, the system grants at most twice net.core.rmem_max) and the reading thread's 4 MB
    // queue (less than 2,000 sets) hold; the stalls lie 2,000 sets apart, so that the program
    // meets each loss before the next stall.
    Simulator sim;
    const QString stall = QStringLiteral("stall:") + sim.traceLogPath();
    QVERIFY(sim.start(QStringList{QStringLiteral("--streaming"), QStringLiteral("--channels"), QStringLiteral("2"),
                                  QStringLiteral("--rate"), QStringLiteral("3000")}
                      + unit));
    ScanTree tree("WriteMode=0\r\n");
    const QStringList out =
        tree.run(sim.port,
                 QStringLiteral("start,traces:2000,%1,traces:6000,%1,traces:10000,%1,traces:14000,%1,traces:18000,stop")
                     .arg(stall),
                 {QStringLiteral("-s"), QStringLiteral("-channels=2"), QStringLiteral("-zur3")});
    QVERIFY2(out.contains(QStringLiteral("END")), qPrintable(out.join('\n')));
    const QStringList files = filesOf(out);
    QCOMPARE(files.size(), 1);
    QVERIFY2(load(files[0]), qPrintable(g_messages.join('\n')));
    const int traces = app()->m_traceCount;
    QVERIFY2(traces >= 5000, qPrintable(QString::number(traces)));
    // The stalls lost datagrams, which were asked for again.
    int requests = 0;
    for (const QByteArray &r : Simulator::requests(sim.stop()))
        requests += r.size() > 19 && quint8(r[19]) == 35;
    QVERIFY2(requests >= 4, qPrintable(QString::number(requests)));

    // The holes the program reported, by the trace numbers' 16-bit tags in the samples.
    static const QRegularExpression hole(QStringLiteral("Traces (\\d+) to (\\d+) lost: the radar unit no longer holds them$"));
    const QStringList holeLines = logLinesWith(tree.path(QStringLiteral("Modules/VX_Scan.log")), QStringLiteral(" lost: "));
    QSet<int> reported;
    for (const QString &line : holeLines) {
        const QRegularExpressionMatch m = hole.match(line.trimmed());
        QVERIFY2(m.hasMatch(), qPrintable(line));
        for (quint32 n = m.captured(1).toUInt(); n <= m.captured(2).toUInt(); ++n)
            reported.insert(int(n));
    }
    int shown = 0;
    for (const QString &line : out)
        shown += line.startsWith(QLatin1String("SHOWN Traces ")) && line.endsWith(QLatin1String(" lost"));
    QCOMPARE(shown, int(holeLines.size()));

    // Every set once, in order, both channels of one number; a number left out only where a
    // hole was reported. The samples carry the low 16 bits of the number: the full number of
    // each set is the one before it moved on by the step between their tags (every step is
    // far below 32,768), from the first set's, which lies below 65,536.
    QSet<int> absent;
    int number = tagOf(app(), 0, 0).second & 0xFFFF;
    for (int t = 0; t < traces; ++t) {
        const QPair<int, int> a = tagOf(app(), 0, t);
        const QPair<int, int> b = tagOf(app(), 1, t);
        QCOMPARE(QSet<int>({a.first, b.first}), QSet<int>({1, 2}));
        QCOMPARE(a.second, b.second);
        if (t == 0)
            continue;
        const int previous = tagOf(app(), 0, t - 1).second;
        const int step = traceStep(previous, a.second);
        QVERIFY2(step > 0, qPrintable(QStringLiteral("trace %1 after %2").arg(a.second).arg(previous)));
        for (int k = 1; k < step; ++k)
            absent.insert(number + k);
        number += step;
    }
    // A hole reported once the file had its last set lies beyond the recording: the stop came
    // before the set that follows the hole was written.
    const int lastRecorded = number;
    for (auto it = reported.begin(); it != reported.end();)
        it = *it > lastRecorded ? reported.erase(it) : std::next(it);
    // The differences by number, for a failure that can be read.
    auto listed = [](const QSet<int> &set) {
        QList<int> numbers(set.begin(), set.end());
        std::sort(numbers.begin(), numbers.end());
        QStringList out;
        for (int n : std::as_const(numbers))
            out << QString::number(n);
        return out.join(QLatin1Char(' '));
    };
    QVERIFY2(absent == reported, qPrintable(QStringLiteral("missing, not reported: %1\nreported, not missing: %2\nholes: %3")
                                                .arg(listed(absent - reported), listed(reported - absent),
                                                     holeLines.join(QLatin1Char('|')))));
    qInfo("%d sets recorded, %d requests, %lld holes reported, %lld trace numbers missing", traces, requests,
          qlonglong(holeLines.size()), qlonglong(absent.size()));
    QCOMPARE(!absent.isEmpty(), unitForgets);
}

void TestScanRecording::namesNeverReused()
{
    Simulator sim;
    QVERIFY(sim.start({QStringLiteral("--channels"), QStringLiteral("2"), QStringLiteral("--quiet")}));
    ScanTree tree("WriteMode=0\r\n");
    // Three recordings within about a second: at least two begin in the same second. Each
    // holds a record (one that holds none leaves nothing).
    const QStringList out = tree.run(sim.port, QStringLiteral("start,traces:1,stop,start,traces:1,stop,start,traces:1,stop"),
                                     {QStringLiteral("-s"), QStringLiteral("-channels=2")});
    QVERIFY2(out.contains(QStringLiteral("END")), qPrintable(out.join('\n')));
    const QStringList folders = QDir(tree.data()).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    QCOMPARE(folders.size(), 3);
    bool numbered = false;
    QStringList files;
    for (const QString &folder : folders) {
        // Every file in a folder of its own name.
        const QString file = tree.data() + QLatin1Char('/') + folder + QLatin1Char('/') + folder + QStringLiteral(".gpr2");
        QVERIFY2(QFile::exists(file), qPrintable(file));
        files << file;
        numbered |= folder.endsWith(QLatin1String("_2"));
    }
    QVERIFY2(numbered, qPrintable(files.join('\n')));
}

void TestScanRecording::prefixedNamesAndScreenshots()
{
    Simulator sim;
    QVERIFY(sim.start({QStringLiteral("--channels"), QStringLiteral("1"), QStringLiteral("--quiet")}));
    ScanTree tree("WriteMode=0\r\nUseFileNamePrefix=Yes\r\n");
    const QStringList out = tree.run(sim.port, QStringLiteral("start,traces:10,shot,shot,shot,stop,start,traces:10,stop,shot"),
                                     {QStringLiteral("-s"), QStringLiteral("-channels=1")});
    const QStringList files = filesOf(out);
    QCOMPARE(files.size(), 2);
    QCOMPARE(QDir(tree.data()).relativeFilePath(files[0]), QStringLiteral("P000_001/P000_001.gpr2"));
    QCOMPARE(QDir(tree.data()).relativeFilePath(files[1]), QStringLiteral("P000_002/P000_002.gpr2"));
    QVERIFY(QFile::exists(tree.data() + QStringLiteral("/P000_001/P000_001.1.gp")));
    QVERIFY(!QFile::exists(tree.data() + QStringLiteral("/P000_001/P000_001.2.gp")));
    QStringList shots;
    for (const QString &line : out)
        if (line.startsWith(QLatin1String("SHOT ")))
            shots << QDir(tree.data()).relativeFilePath(line.mid(5));
    QCOMPARE(shots.mid(0, 3), (QStringList{QStringLiteral("P000_001/P000_001_1.bmp"), QStringLiteral("P000_001/P000_001_2.bmp"),
                                           QStringLiteral("P000_001/P000_001_3.bmp")}));
    // Without an open file: the time in the base data folder.
    static const QRegularExpression timed(QStringLiteral("^\\d\\d\\.\\d\\d\\.\\d{4}_\\d\\d\\.\\d\\d\\.\\d\\d\\.bmp$"));
    QVERIFY2(timed.match(shots.value(3)).hasMatch(), qPrintable(shots.value(3)));
}

void TestScanRecording::packedIntoArchive()
{
    Simulator sim;
    QVERIFY(sim.start({QStringLiteral("--channels"), QStringLiteral("2"), QStringLiteral("--quiet")}));
    ScanTree tree("WriteMode=0\r\nUseGPRX=Yes\r\n");
    const QStringList out = tree.run(sim.port, QStringLiteral("start,traces:40,stop,drain"),
                                     {QStringLiteral("-s"), QStringLiteral("-channels=2")});
    const QStringList files = filesOf(out);
    QCOMPARE(files.size(), 1);
    const QFileInfo file(files[0]);
    const QString archive = tree.data() + QLatin1Char('/') + file.completeBaseName() + QStringLiteral(".gprx");
    QVERIFY2(QFile::exists(archive), qPrintable(out.join('\n')));
    QVERIFY(!QFileInfo::exists(file.absolutePath()));
    QProcess unzip;
    unzip.start(QStringLiteral("unzip"), {QStringLiteral("-v"), archive});
    QVERIFY(unzip.waitForFinished(30000));
    const QString listing = QString::fromLocal8Bit(unzip.readAllStandardOutput());
    for (const QString &suffix : {QStringLiteral(".gpr2"), QStringLiteral(".gps"), QStringLiteral(".1.gp"), QStringLiteral(".2.gp")}) {
        static const QRegularExpression stored(QStringLiteral("\\bStored\\b.*\\s(\\S+)$"), QRegularExpression::MultilineOption);
        bool found = false;
        for (auto it = stored.globalMatch(listing); it.hasNext();)
            found |= it.next().captured(1) == file.completeBaseName() + suffix;
        QVERIFY2(found, qPrintable(listing));
    }
    // The archive opens in the viewer as the radargram.
    QVERIFY2(load(archive), qPrintable(g_messages.join('\n')));
    QVERIFY(app()->m_traceCount >= 20);
}

void TestScanRecording::fileChangeAtTheCap()
{
    Simulator sim;
    QVERIFY(sim.start({QStringLiteral("--streaming"), QStringLiteral("--channels"), QStringLiteral("2"),
                       QStringLiteral("--rate"), QStringLiteral("100"), QStringLiteral("--quiet")}));
    ScanTree tree("WriteMode=0\r\nUseGPRX=Yes\r\n");
    // 40 records a file: the polling thread finishes each full file and the next set goes on
    // into a new folder, while the finished one is packed from the GUI thread.
    const QStringList out = tree.run(sim.port, QStringLiteral("cap:40,start,wait:700,stop,drain"),
                                     {QStringLiteral("-s"), QStringLiteral("-channels=2"), QStringLiteral("-zur3")});
    QVERIFY2(out.contains(QStringLiteral("END")), qPrintable(out.join('\n')));
    const QDir data(tree.data());
    QCOMPARE(data.entryList(QDir::Dirs | QDir::NoDotAndDotDot), QStringList());
    const QStringList archives = data.entryList({QStringLiteral("*.gprx")}, QDir::Files);
    QVERIFY2(archives.size() >= 3, qPrintable(archives.join('\n')));
    // Each archive's sets: the first trace number and the count.
    QList<QPair<int, int>> runs;
    for (const QString &name : archives) {
        QVERIFY2(load(data.filePath(name)), qPrintable(g_messages.join('\n')));
        QVERIFY(app()->m_traceCount > 0);
        const int first = tagOf(app(), 0, 0).second;
        for (int t = 1; t < app()->m_traceCount; ++t)
            QCOMPARE(tagOf(app(), 0, t).second, first + t);
        runs << QPair<int, int>{first, app()->m_traceCount};
    }
    std::sort(runs.begin(), runs.end());
    // No set lost or repeated across a change; every file but the last is full.
    for (qsizetype i = 0; i + 1 < runs.size(); ++i) {
        QCOMPARE(runs[i].second, 20);
        QCOMPARE(runs[i + 1].first, runs[i].first + 20);
    }
}

void TestScanRecording::endAskedWhileFilesChange()
{
    Simulator sim;
    QVERIFY(sim.start({QStringLiteral("--streaming"), QStringLiteral("--channels"), QStringLiteral("2"),
                       QStringLiteral("--rate"), QStringLiteral("200"), QStringLiteral("--quiet")}));
    ScanTree tree("WriteMode=0\r\nDebugLog=Yes\r\n");
    // A file a position: the polling thread spends most of its time finishing full files and
    // beginning new ones, so the end (the program's own, as on SIGTERM) comes in a change.
    const QStringList out = tree.run(sim.port, QStringLiteral("cap:2,start,wait:1500"),
                                     {QStringLiteral("-s"), QStringLiteral("-channels=2")});
    QVERIFY2(out.contains(QStringLiteral("END")), qPrintable(out.join('\n')));
    QFile log(tree.path(QStringLiteral("Modules/VX_Scan.log")));
    QVERIFY(log.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(log.readAll());
    const qsizetype asked = text.indexOf(QStringLiteral("The end was asked"));
    QVERIFY2(asked >= 0, qPrintable(text.right(3000)));
    QVERIFY2(text.count(QStringLiteral("The next file is begun")) >= 3, qPrintable(text.left(3000)));
    // Once it was asked, no file is begun: a full one being finished then is the last. (One
    // begun before it may be made after its line.)
    const qsizetype created = text.indexOf(QStringLiteral("GPR file has been created"), asked);
    if (created >= 0)
        QVERIFY2(text.lastIndexOf(QStringLiteral("The next file is begun"), created) < asked, qPrintable(text.mid(asked, 3000)));
    QVERIFY2(text.indexOf(QStringLiteral("GPR file has been created"), created + 1) < 0 || created < 0,
             qPrintable(text.mid(asked, 3000)));
}

void TestScanRecording::fullDisk()
{
    Simulator sim;
    QVERIFY(sim.start({QStringLiteral("--channels"), QStringLiteral("2"), QStringLiteral("--quiet")}));
    ScanTree tree("WriteMode=0\r\n");
    // 511 samples: 2088-byte records after a 3580-byte start; about 120 records fit.
    const qint64 limit = 256 * 1024;
    const QStringList out = tree.run(sim.port, QStringLiteral("start,wait:2500,stop"),
                                     {QStringLiteral("-s"), QStringLiteral("-channels=2")}, limit);
    QVERIFY2(out.contains(QStringLiteral("END")), qPrintable(out.join('\n')));
    const QStringList files = filesOf(out);
    QCOMPARE(files.size(), 1);
    // The first failed write is reported once, on the status bar and in the log with the
    // system's reason; the file takes nothing after it.
    QVERIFY2(shownCount(out, QStringLiteral("File writing error")) == 1, qPrintable(out.join('\n')));
    const QStringList failures = logLinesWith(tree.path(QStringLiteral("Modules/VX_Scan.log")), QStringLiteral("File writing error"));
    QCOMPARE(failures.size(), 1);
    QVERIFY2(failures[0].contains(sizeLimitErrorText()), qPrintable(failures[0]));
    const qint64 size = QFileInfo(files[0]).size();
    QVERIFY(size <= limit);
    // The finished header describes exactly what the file holds: whole sets of both channels,
    // the photo block and every label it counts.
    const Layout layout = layoutOf(files[0]);
    QVERIFY(layout.finished && layout.twoChannels);
    QCOMPARE(layout.extraBytes, 0);
    QVERIFY(layout.traces > 0 && layout.traces % 2 == 0);
    QVERIFY(layout.labels >= 2 && layout.labelIds);
    // The gain profiles are beside it.
    QVERIFY(QFile::exists(QString(files[0]).replace(QStringLiteral(".gpr2"), QStringLiteral(".1.gp"))));
    QVERIFY(QFile::exists(QString(files[0]).replace(QStringLiteral(".gpr2"), QStringLiteral(".2.gp"))));
    QVERIFY2(load(files[0]), qPrintable(g_messages.join('\n')));
    QCOMPARE(app()->m_traceCount, layout.traces / 2);
    sim.stop();
    const QSet<QPair<int, int>> sent = sentTraces(sim.traceLogPath());
    for (int t = 0; t < app()->m_traceCount; ++t)
        QVERIFY(sent.contains(tagOf(app(), 0, t)) && sent.contains(tagOf(app(), 1, t)));
}

void TestScanRecording::fullDiskLeavesNothingEmpty_data()
{
    QTest::addColumn<qint64>("limit");
    // 511 samples: a 3580-byte start, then 2088-byte records.
    QTest::newRow("no room for the lock") << qint64(40);
    QTest::newRow("start refused") << qint64(2000);
    QTest::newRow("first record refused") << qint64(5000);
}

void TestScanRecording::fullDiskLeavesNothingEmpty()
{
    QFETCH(qint64, limit);
    Simulator sim;
    QVERIFY(sim.start({QStringLiteral("--channels"), QStringLiteral("2"), QStringLiteral("--quiet")}));
    ScanTree tree("WriteMode=0\r\n");
    // The record key pressed again and again on a full disk: each recording fails at once.
    const QStringList out = tree.run(sim.port, QStringLiteral("start,wait:1500,stop,start,wait:1500,stop"),
                                     {QStringLiteral("-s"), QStringLiteral("-channels=2")}, limit);
    QVERIFY2(out.contains(QStringLiteral("END")), qPrintable(out.join('\n')));
    // Told once a recording, and nothing left that claims to be one: no file, no companion,
    // no folder.
    QVERIFY2(shownCount(out, QStringLiteral("File writing error")) == 2, qPrintable(out.join('\n')));
    const QStringList left = QDir(tree.data()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
    QVERIFY2(left.isEmpty(), qPrintable(left.join('\n')));
}

void TestScanRecording::fullDiskWithPanoramaLeavesNothingEmpty_data()
{
    // Whether a page of the disk is given back between the recordings (a 4 KiB file removed):
    // the next file's start then fits, its first record does not. Otherwise the disk is filled
    // up again after the first stop, which gives back what its label log held.
    QTest::addColumn<bool>("pageFreed");
    QTest::newRow("next start refused") << false;
    QTest::newRow("next start taken, its first record refused") << true;
}

void TestScanRecording::fullDiskWithPanoramaLeavesNothingEmpty()
{
    // A real full disk: a small tmpfs as the data folder, in a mount namespace of the driver's
    // own (the files go with it: the driver's shell lists them before it ends). The video
    // panorama runs with each recording; the record key is pressed again on the full disk.
    QFETCH(bool, pageFreed);
    const QString probeDir = g_root->filePath(QStringLiteral("tmpfs-probe"));
    QVERIFY(QDir().mkpath(probeDir));
    if (QProcess::execute(QStringLiteral("unshare"), {QStringLiteral("-m"), QStringLiteral("mount"), QStringLiteral("-t"),
                                                      QStringLiteral("tmpfs"), QStringLiteral("tmpfs"), probeDir}) != 0)
        QSKIP("no mount namespace of our own here (unshare -m)");
    Simulator sim;
    QVERIFY(sim.start({QStringLiteral("--channels"), QStringLiteral("1"), QStringLiteral("--quiet"),
                       QStringLiteral("--odometer"), QStringLiteral("0,1,0")}));
    ScanTree tree("WriteMode=1\r\nSaveStep=10\r\nDispSensorType=2\r\nODO0WheelDiameter=100\r\nODO0ImpCount=31\r\n"
                  "PanoramaMode=1\r\nDebugLog=Yes\r\n");
    // The camera's calibration, and frames of a texture standing in for the camera.
    const QString config = tree.path(QStringLiteral("Modules/panoramafile/config"));
    QVERIFY(QDir().mkpath(config));
    writeTestFile(config + QStringLiteral("/Intrinsics.xml"),
                  "<?xml version=\"1.0\"?>\n<opencv_storage>\n<Intrinsics type_id=\"opencv-matrix\">\n<rows>3</rows>\n"
                  "<cols>3</cols>\n<dt>f</dt>\n<data>400. 0. 160. 0. 400. 120. 0. 0. 1.</data></Intrinsics>\n</opencv_storage>\n");
    writeTestFile(config + QStringLiteral("/Distortion.xml"),
                  "<?xml version=\"1.0\"?>\n<opencv_storage>\n<Distortion type_id=\"opencv-matrix\">\n<rows>5</rows>\n"
                  "<cols>1</cols>\n<dt>f</dt>\n<data>0. 0. 0. 0. 0.</data></Distortion>\n</opencv_storage>\n");
    QVERIFY(QDir().mkpath(tree.path(QStringLiteral("frames"))));
    QImage texture(1600, 240, QImage::Format_RGB888);
    for (int y = 0; y < texture.height(); ++y)
        for (int x = 0; x < texture.width(); ++x)
            texture.setPixelColor(x, y, QColor((x * 7 + y * 3) % 256, (x * x / 40 + y) % 256, (y * y / 30 + x / 3) % 256));
    for (int k = 0; k < 40; ++k)
        QVERIFY(texture.copy(k * 20, 0, 320, 240).save(tree.path(QStringLiteral("frames/f_%1.png").arg(k, 4, 10, QLatin1Char('0')))));
    QVERIFY(QDir().mkpath(tree.data()));
    qputenv("VX_CAMSTRIP_LIBRARY", VX_CAMSTRIP);
    qputenv("CAMSTRIP_TEST_SOURCE", QFile::encodeName(tree.path(QStringLiteral("frames/f_%04d.png"))));
    qputenv("OPENCV_LOG_LEVEL", "ERROR");
    // The page is a file the shell removes when the driver asks for it.
    const QString cue = tree.path(QStringLiteral("free-a-page"));
    const QString filler = tree.data() + QStringLiteral("/filler");
    const QString between = pageFreed ? QStringLiteral("rm -f '%1'").arg(filler)
                                      : QStringLiteral("cat /dev/zero > '%1.more' 2>/dev/null").arg(filler);
    const QStringList out = tree.run(
        sim.port, QStringLiteral("start,wait:2500,stop,touch:%1,gone:%1,start,wait:1500,stop").arg(cue),
        {QStringLiteral("-s"), QStringLiteral("-channels=1")}, 0, nullptr,
        {QStringLiteral("unshare"), QStringLiteral("-m"), QStringLiteral("sh"), QStringLiteral("-c"),
         QStringLiteral("mount -t tmpfs -o size=512k tmpfs \"$0\" || exit 9; head -c 4096 /dev/zero > '%1'; "
                        "(until [ -e '%2' ]; do sleep 0.05; done; %3; rm -f '%2') & cue=$!; "
                        "\"$@\"; rc=$?; kill $cue 2>/dev/null; rm -f '%1' '%1.more'; "
                        "find \"$0\" -mindepth 1 -printf 'LEFT %y %s %P\\n'; exit $rc")
             .arg(filler, cue, between),
         tree.data()});
    qunsetenv("VX_CAMSTRIP_LIBRARY");
    qunsetenv("CAMSTRIP_TEST_SOURCE");
    qunsetenv("OPENCV_LOG_LEVEL");
    QVERIFY2(out.contains(QStringLiteral("END")), qPrintable(out.join('\n')));
    const QString log = Cp1251::decode(readTestFile(tree.path(QStringLiteral("Modules/VX_Scan.log"))));
    // The recordings ran with the panorama, and the first met the full disk.
    QVERIFY2(log.count(QStringLiteral("Panorama started")) == (pageFreed ? 2 : 1), qPrintable(log.right(3000)));
    QVERIFY2(shownCount(out, QStringLiteral("File writing error")) >= 1, qPrintable(out.join('\n')));
    QStringList left, empty;
    for (const QString &line : out) {
        if (!line.startsWith(QLatin1String("LEFT ")))
            continue;
        left << line;
        const QStringList f = line.split(QLatin1Char(' '));
        // Without a GPS receiver a recording's track is empty, as it is on any disk.
        if (f.size() >= 4 && f[1] == QLatin1String("f") && f[2] == QLatin1String("0") && !line.endsWith(QLatin1String(".gps")))
            empty << line;
    }
    qInfo("%s", qPrintable(left.join(QLatin1Char('\n'))));
    // The restart began its file, or was refused at once.
    QCOMPARE(log.contains(QStringLiteral("holds no record after a write error")), pageFreed);
    QCOMPARE(log.contains(QStringLiteral("ERROR: GPR file opening error")), !pageFreed);
    // The first recording stays, with its records; nothing that holds nothing stays, and no folder
    // but the first recording's.
    QVERIFY2(empty.isEmpty(), qPrintable(left.join(QLatin1Char('\n'))));
    QCOMPARE(left.filter(QRegularExpression(QStringLiteral("^LEFT d "))).size(), 1);
    const QStringList radargrams = left.filter(QRegularExpression(QStringLiteral("\\.gpr2$")));
    QCOMPARE(radargrams.size(), 1);
    QVERIFY(radargrams[0].split(QLatin1Char(' '))[2].toLongLong() > 3580 + 2088);
}

void TestScanRecording::debugLogWhileRecording()
{
    // With the debug log on, every datagram and every trace brings lines and a dump of
    // kilobytes: a few of each kind a second are written, with counts for the rest, while the
    // lines of what happens seldom stay.
    Simulator sim;
    QVERIFY(sim.start({QStringLiteral("--channels"), QStringLiteral("2"), QStringLiteral("--quiet")}));
    ScanTree tree("WriteMode=0\r\nDebugLog=Yes\r\n");
    const QStringList out = tree.run(sim.port, QStringLiteral("start,traces:1000,stop"),
                                     {QStringLiteral("-s"), QStringLiteral("-channels=2")});
    QVERIFY2(out.contains(QStringLiteral("END")), qPrintable(out.join('\n')));
    QCOMPARE(filesOf(out).size(), 1);
    QByteArray bytes = readTestFile(tree.path(QStringLiteral("Modules/VX_Scan.log1")));
    bytes += readTestFile(tree.path(QStringLiteral("Modules/VX_Scan.log")));
    QMap<QByteArray, int> writes, dumps;  // a kind of line a second
    int leftOut = 0;
    static const QRegularExpression dump(QStringLiteral("^[0-9A-F]{2}( [0-9A-F]{2})+"));
    for (const QByteArray &line : bytes.split('\n')) {
        if (line.startsWith(' '))
            continue;  // a long dump goes on on lines of its own
        const QByteArray second = line.left(17);
        const QString text = QString::fromLatin1(line.mid(22));
        if (text.startsWith(QLatin1String("Try to write trace")))
            ++writes[second];
        else if (dump.match(text).hasMatch())
            ++dumps[second];
        else if (text.startsWith(QLatin1String("Left out ")))
            ++leftOut;
    }
    // A second of the clock may hold the end of one period and the start of the next.
    const int most = 2 * LogFile::kFrequentLines;
    QVERIFY(!writes.isEmpty() && !dumps.isEmpty());
    for (auto it = writes.cbegin(); it != writes.cend(); ++it)
        QVERIFY2(it.value() <= most, qPrintable(QStringLiteral("%1: %2 lines").arg(QString::fromLatin1(it.key())).arg(it.value())));
    for (auto it = dumps.cbegin(); it != dumps.cend(); ++it)
        QVERIFY2(it.value() <= most, qPrintable(QStringLiteral("%1: %2 dumps").arg(QString::fromLatin1(it.key())).arg(it.value())));
    QVERIFY(leftOut > 0);
    for (const char *seldom : {"Start file writing", "GPR file has been created", "Stop file writing", "GPR file has been closed"})
        QVERIFY2(bytes.contains(seldom), seldom);
}

void TestScanRecording::recordingEmptiedWhileReversing()
{
    Simulator sim;
    QVERIFY(sim.start({QStringLiteral("--channels"), QStringLiteral("2"), QStringLiteral("--quiet")}));
    ScanTree tree("WriteMode=0\r\n");
    // Records are written, then the cart goes backwards (the direction entry the odometer and
    // Ctrl+F9 set) until every one of them is taken back again.
    const QStringList out = tree.run(sim.port, QStringLiteral("start,traces:40,status:24=1,wait:1500,stop,status:24=0,drain"),
                                     {QStringLiteral("-s"), QStringLiteral("-channels=2")});
    QVERIFY2(out.contains(QStringLiteral("END")), qPrintable(out.join('\n')));
    const QStringList files = filesOf(out);
    QCOMPARE(files.size(), 1);
    // Nothing that claims to be a recording is left: not the file, not its companions, not its
    // folder; the log says why.
    QVERIFY(!QFileInfo::exists(files[0]));
    QVERIFY(!QFileInfo::exists(QFileInfo(files[0]).absolutePath()));
    QVERIFY(QDir(tree.data()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).isEmpty());
    const QStringList removed = logLinesWith(tree.path(QStringLiteral("Modules/VX_Scan.log")),
                                             QStringLiteral("the empty recording was removed with its folder"));
    QCOMPARE(removed.size(), 1);
    QVERIFY(removed[0].contains(QFileInfo(files[0]).fileName()));
}

void TestScanRecording::blockedWindowLosesNoTrace()
{
    Simulator sim;
    QVERIFY(sim.start({QStringLiteral("--channels"), QStringLiteral("2"), QStringLiteral("--quiet"),
                       QStringLiteral("--odometer"), QStringLiteral("0,1,0")}));
    // 100 mm wheel, 31 impulses: 10.13 mm per impulse, so every set moves at least one step.
    ScanTree tree("WriteMode=1\r\nSaveStep=10\r\nDispSensorType=2\r\nODO0WheelDiameter=100\r\nODO0ImpCount=31\r\n");
    const QStringList out = tree.run(sim.port, QStringLiteral("start,wait:800,block:3000,wait:800,stop"),
                                     {QStringLiteral("-s"), QStringLiteral("-channels=2")});
    const QStringList files = filesOf(out);
    QCOMPARE(files.size(), 1);
    QVERIFY2(load(files[0]), qPrintable(g_messages.join('\n')));
    const int traces = app()->m_traceCount;
    QVERIFY(traces > 50);
    // Every set the unit sent while recording is in the file: the trace numbers run without a
    // gap (a set may give two records when the wheel passed two steps).
    int previous = tagOf(app(), 0, 0).second;
    for (int t = 1; t < traces; ++t) {
        const int n = tagOf(app(), 0, t).second;
        QVERIFY2(traceStep(previous, n) == 0 || traceStep(previous, n) == 1, qPrintable(QStringLiteral("trace %1: %2 after %3").arg(t).arg(n).arg(previous)));
        QCOMPARE(tagOf(app(), 1, t).second, n);
        previous = n;
    }
    // The distance counts from the start of the recording.
    for (int t = 0; t < traces; ++t)
        QCOMPARE(app()->m_traceHeaders[size_t(t)].distance, 10 * (t + 1));
}

void TestScanRecording::trackFromControlUnitGps()
{
    Simulator sim;
    QVERIFY(sim.start({QStringLiteral("--channels"), QStringLiteral("1"), QStringLiteral("--quiet"),
                       QStringLiteral("--gps-interval"), QStringLiteral("100"), QStringLiteral("--gps-moving")}));
    ScanTree tree("WriteMode=0\r\nGPSType=1\r\n");
    const QStringList out = tree.run(sim.port, QStringLiteral("wait:500,start,wait:1500,stop"),
                                     {QStringLiteral("-s"), QStringLiteral("-channels=1"), QStringLiteral("-gpsonbu")});
    const QStringList files = filesOf(out);
    QCOMPARE(files.size(), 1);
    QString gpsName = files[0];
    gpsName.replace(QStringLiteral(".gpr2"), QStringLiteral(".gps"));
    const QList<QByteArray> lines = readTestFile(gpsName).split('\n');
    QVERIFY2(lines.size() >= 4, qPrintable(QString::number(lines.size())));
    QVERIFY(lines.last().isEmpty());
    static const QRegularExpression position(QStringLiteral(
        "^\\d{4}:\\d\\d:\\d\\d\t\\d\\d:\\d\\d:\\d\\d\\.\\d{3}\t(\\d\\.\\d{8}e\\+01)\tN\t(\\d\\.\\d{8}e\\+01)\tE\r$"));
    double lastLat = 0, lastLon = 0;
    for (qsizetype i = 0; i + 1 < lines.size(); ++i) {
        const QRegularExpressionMatch m = position.match(QString::fromLatin1(lines[i]));
        QVERIFY2(m.hasMatch(), lines[i].constData());
        const double lat = m.captured(1).toDouble();
        const double lon = m.captured(2).toDouble();
        // The simulated unit moves one millionth of a degree with every request it answers, so
        // how far it got depends on how fast the poller asked; it never goes back.
        QVERIFY2(lat >= 55.751244 && lat < 56.0 && lon >= 37.618423 && lon < 38.0, lines[i].constData());
        QVERIFY(lat != lastLat && lon != lastLon);
        lastLat = lat;
        lastLon = lon;
    }
    // The run's first fix, taken before the recording began, is the file's start position.
    const GprFileHeader header = GprFileHeader::fromBytes(readTestFile(files[0]).constData());
    QVERIFY(header.startLatitude >= 55.751244 && header.startLatitude < QByteArray(lines[0].split('\t')[2]).toDouble());
    QVERIFY(header.startLongitude >= 37.618423 && header.startLongitude < QByteArray(lines[0].split('\t')[4]).toDouble());
}

void TestScanRecording::trackFlushFailureIsShown()
{
    if (QStandardPaths::findExecutable(QStringLiteral("strace")).isEmpty())
        QSKIP("strace is not installed");
    Simulator sim;
    QVERIFY(sim.start({QStringLiteral("--channels"), QStringLiteral("1"), QStringLiteral("--quiet"),
                       QStringLiteral("--gps-interval"), QStringLiteral("100"), QStringLiteral("--gps-moving")}));
    ScanTree tree("WriteMode=0\r\nGPSType=1\r\n");
    // Every flush to the disk fails (EIO) while the track is written, past the periodic flush of
    // its positions; the track itself is written whole.
    const QStringList out = tree.run(sim.port, QStringLiteral("wait:500,start,wait:3500,stop"),
                                     {QStringLiteral("-s"), QStringLiteral("-channels=1"), QStringLiteral("-gpsonbu")}, 0,
                                     nullptr,
                                     {QStringLiteral("strace"), QStringLiteral("-f"), QStringLiteral("-qq"), QStringLiteral("-o"),
                                      QStringLiteral("/dev/null"), QStringLiteral("-e"), QStringLiteral("trace=fdatasync"),
                                      QStringLiteral("-e"), QStringLiteral("inject=fdatasync:error=EIO")});
    QVERIFY2(out.contains(QStringLiteral("END")), qPrintable(out.join('\n')));
    const QStringList files = filesOf(out);
    QCOMPARE(files.size(), 1);
    const QString gps = files[0].chopped(5) + QStringLiteral(".gps");
    QVERIFY(QFileInfo(gps).size() > 0);
    const QStringList lines = logLinesWith(tree.path(QStringLiteral("Modules/VX_Scan.log")), QStringLiteral("its positions could not be flushed"));
    QVERIFY2(lines.size() == 1 && lines[0].contains(gps) && lines[0].contains(QString::fromLocal8Bit(std::strerror(EIO))),
             qPrintable(lines.join('\n')));
    QVERIFY2(out.contains(QStringLiteral("SHOWN GPS file writing error")), qPrintable(out.join('\n')));
}

// A recording with the real panorama library taking photo labels from frames made here, and a
// voice note started and stopped: the viewer reads the photos back through its photo reader and
// finds the note's two labels, and the GPS track has a marker line after a position line for each.
void TestScanRecording::labelsPhotosAndMarkers()
{
    Simulator sim;
    QVERIFY(sim.start({QStringLiteral("--channels"), QStringLiteral("1"), QStringLiteral("--quiet"),
                       QStringLiteral("--odometer"), QStringLiteral("0,1,0"), QStringLiteral("--gps-interval"),
                       QStringLiteral("100"), QStringLiteral("--gps-moving")}));
    ScanTree tree("WriteMode=1\r\nSaveStep=10\r\nDispSensorType=2\r\nODO0WheelDiameter=100\r\nODO0ImpCount=31\r\n"
                  "GPSType=1\r\nPanoramaMode=2\r\nFMSaveStep=1\r\n");
    QVERIFY(QDir().mkpath(tree.path(QStringLiteral("Modules/panoramafile/config"))));
    // The camera sees four coloured quadrants.
    const QColor quadrants[4] = {QColor(220, 30, 30), QColor(30, 200, 40), QColor(40, 50, 210), QColor(230, 220, 30)};
    QImage frame(320, 240, QImage::Format_RGB888);
    for (int y = 0; y < 240; ++y)
        for (int x = 0; x < 320; ++x)
            frame.setPixelColor(x, y, quadrants[(y >= 120 ? 2 : 0) + (x >= 160 ? 1 : 0)]);
    // The library reads a first frame when it starts; the last one read stays its photo.
    QVERIFY(QDir().mkpath(tree.path(QStringLiteral("frames"))));
    for (int k = 0; k < 5; ++k)
        QVERIFY(frame.save(tree.path(QStringLiteral("frames/f_%1.png").arg(k, 4, 10, QLatin1Char('0')))));
    qputenv("VX_CAMSTRIP_LIBRARY", VX_CAMSTRIP);
    qputenv("CAMSTRIP_TEST_SOURCE", QFile::encodeName(tree.path(QStringLiteral("frames/f_%04d.png"))));
    qputenv("OPENCV_LOG_LEVEL", "ERROR");  // the sequence reader warns about every frame not yet there
    int exitCode = 0;
    const QStringList out = tree.run(
        sim.port, QStringLiteral("photocam,wait:1000,start,wait:800,voice:1,wait:800,photo,voice:2,wait:800,stop"),
        {QStringLiteral("-s"), QStringLiteral("-channels=1"), QStringLiteral("-gpsonbu")}, 0, &exitCode);
    qunsetenv("VX_CAMSTRIP_LIBRARY");
    qunsetenv("CAMSTRIP_TEST_SOURCE");
    qunsetenv("OPENCV_LOG_LEVEL");
    QVERIFY2(out.contains(QStringLiteral("PHOTO")), qPrintable(out.join('\n')));
    // The photo camera, never stopped by a window here, ends with the program.
    QCOMPARE(exitCode, 0);
    const QStringList files = filesOf(out);
    QCOMPARE(files.size(), 1);
    QVERIFY2(load(files[0]), qPrintable(g_messages.join('\n')));

    // The first distance report and the key each took a photo; every one reads back as the frame
    // and sits on the trace that carries its id.
    QVERIFY2(app()->m_photoIds.size() >= 2, qPrintable(QString::number(app()->m_photoIds.size())));
    TestServices services;
    for (int id : std::as_const(app()->m_photoIds)) {
        const QImage photo = readPhotoLabelImage(*app(), id, services);
        QCOMPARE(photo.size(), QSize(320, 240));
        for (int q = 0; q < 4; ++q) {
            const QColor c = photo.pixelColor(q % 2 ? 240 : 80, q / 2 ? 180 : 60);
            const QColor e = quadrants[q];
            QVERIFY2(qAbs(c.red() - e.red()) <= 24 && qAbs(c.green() - e.green()) <= 24 && qAbs(c.blue() - e.blue()) <= 24,
                     qPrintable(QStringLiteral("photo %1, quadrant %2: %3").arg(id).arg(q).arg(c.name())));
        }
        const int trace = app()->m_photoTraces.value(id, -1);
        QVERIFY(trace >= 0 && trace < app()->m_traceCount);
        QCOMPARE(app()->m_traceHeaders[size_t(trace)].photoId, id);
    }

    // The note's start and stop labels, in that order.
    const LabelStore &labels = app()->layerModel().labels();
    int started = -1, stopped = -1;
    for (int id : labels.ids()) {
        if (labels.labelText(id) == QLatin1String("01 1"))
            started = id;
        else if (labels.labelText(id) == QLatin1String("02 1"))
            stopped = id;
    }
    QVERIFY(started > 0 && stopped > 0);
    QVERIFY(labels.labelTrace(started) < labels.labelTrace(stopped));
    QCOMPARE(labels.labelColor(started) & 0xFFFFFFu, 0x00FF00u);
    QCOMPARE(labels.labelColor(stopped) & 0xFFFFFFu, 0xFF0000u);  // blue as written, red and blue exchanged

    // In the track, each marker follows a position line of the same date and time.
    QString gpsName = files[0];
    gpsName.replace(QStringLiteral(".gpr2"), QStringLiteral(".gps"));
    const QList<QByteArray> lines = readTestFile(gpsName).split('\n');
    QStringList markers;
    for (qsizetype i = 1; i < lines.size(); ++i) {
        if (!lines[i].startsWith("M\t"))
            continue;
        const QList<QByteArray> m = lines[i].split('\t');
        const QList<QByteArray> before = lines[i - 1].split('\t');
        QCOMPARE(m.size(), 5);
        QVERIFY2(before.size() >= 2 && before[0] != "M", lines[i - 1].constData());
        QCOMPARE(m[1], before[0]);
        QCOMPARE(m[2], before[1]);
        markers << QString::fromLatin1(m[3] + ' ' + m[4]);
    }
    QCOMPARE(markers, (QStringList{QStringLiteral("65280 01 1\r"), QStringLiteral("255 02 1\r")}));
}

void TestScanRecording::companionThatCannotBeMadeIsShown_data()
{
    // A folder takes the name of a file the recording makes: it cannot be made, and the operator
    // reads so on the status line (the driver prints what is shown) besides the log.
    QTest::addColumn<QString>("taken");
    QTest::addColumn<QString>("actions");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<QString>("logged");
    QTest::newRow("voice note") << QStringLiteral("P000_001/P000_001_1.wav")
                                << QStringLiteral("traces:10,voice:1,wait:800,voice:2,wait:300,stop")
                                << QStringLiteral("Voice note file writing error") << QStringLiteral("Cannot create WAV file");
    // Saved at the start and again at the end, which finds the folder.
    QTest::newRow("gain profile") << QStringLiteral("P000_001/P000_001.1.gp") << QStringLiteral("traces:10,stop")
                                  << QStringLiteral("Gain profile writing error") << QStringLiteral("Cannot save gain profile");
}

void TestScanRecording::companionThatCannotBeMadeIsShown()
{
    QFETCH(QString, taken);
    QFETCH(QString, actions);
    QFETCH(QString, shown);
    QFETCH(QString, logged);
    Simulator sim;
    QVERIFY(sim.start({QStringLiteral("--channels"), QStringLiteral("1"), QStringLiteral("--quiet")}));
    ScanTree tree("WriteMode=0\r\nUseFileNamePrefix=Yes\r\nSoundLabelMode=Yes\r\nSoundLabelDuration=30\r\n");
    const QString source = tree.path(QStringLiteral("note.wav"));
    QVERIFY(makeSoundSource(source));
    qputenv("VX_SOUND_TEST_SOURCE", QFile::encodeName(source));
    const QStringList out = tree.run(sim.port,
                                     QStringLiteral("start,folder:%1/%2,").arg(tree.data(), taken) + actions,
                                     {QStringLiteral("-s"), QStringLiteral("-channels=1")});
    qunsetenv("VX_SOUND_TEST_SOURCE");
    const QStringList files = filesOf(out);
    QCOMPARE(files.size(), 1);
    QCOMPARE(QDir(tree.data()).relativeFilePath(files[0]), QStringLiteral("P000_001/P000_001.gpr2"));
    QVERIFY2(out.contains(QStringLiteral("SHOWN ") + shown), qPrintable(out.join('\n')));
    const QStringList errors = logLinesWith(tree.path(QStringLiteral("Modules/VX_Scan.log")), logged);
    QVERIFY2(!errors.isEmpty() && errors[0].contains(QStringLiteral("P000_001")), qPrintable(errors.join(QString())));
    // The recording itself is whole.
    QVERIFY2(load(tree.data() + QStringLiteral("/P000_001/P000_001.gpr2")), qPrintable(g_messages.join('\n')));
    QVERIFY(app()->m_traceCount >= 10);
}

void TestScanRecording::portsThatCannotBeOpened()
{
    Simulator sim;
    QVERIFY(sim.start({QStringLiteral("--channels"), QStringLiteral("1"), QStringLiteral("--quiet")}));
    ScanTree tree("WriteMode=1\r\nSaveStep=10\r\nDispSensorType=1\r\nGPSType=2\r\nExtGPSPortName="
                  + QFile::encodeName(QStringLiteral("/nonexistent/gps")) + "\r\n");
    const QString navPort = tree.path(QStringLiteral("ttyUSB3"));
    // The odometer gives no distance, so no trace would ever be recorded: the operator is told,
    // and so is the log.
    const QStringList out = tree.run(sim.port, QStringLiteral("wait:2500,start,wait:500,stop"),
                                     {QStringLiteral("-s"), QStringLiteral("-channels=1"), QStringLiteral("-BTPport=") + navPort});
    QVERIFY2(out.contains(QStringLiteral("SHOWN Navigation unit: port %1 unavailable").arg(navPort)), qPrintable(out.join('\n')));
    QVERIFY2(out.contains(QStringLiteral("SHOWN GPS receiver: port /nonexistent/gps unavailable")), qPrintable(out.join('\n')));
    const QString log = QString::fromLocal8Bit(readTestFile(tree.path(QStringLiteral("Modules/VX_Scan.log"))));
    QVERIFY2(log.contains(QStringLiteral("ERROR: Cannot open port (%1) %2").arg(ENOENT).arg(navPort)), qPrintable(log));
    QVERIFY2(log.contains(QStringLiteral("ERROR: Cannot open port (%1) /nonexistent/gps, GPS").arg(ENOENT)), qPrintable(log));
    // The recording held no trace: it leaves nothing, not even its folder.
    const QStringList left = QDir(tree.data()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
    QVERIFY2(left.isEmpty(), qPrintable(left.join('\n')));
}

void TestScanRecording::silentNavigationUnitLoggedOnce()
{
    // The navigation unit's port opens, but the unit never answers: every command times out,
    // twice a second. The log says so once, and at the end how often it repeated.
    Simulator sim;
    QVERIFY(sim.start({QStringLiteral("--channels"), QStringLiteral("1"), QStringLiteral("--quiet")}));
    ScanTree tree("WriteMode=1\r\nSaveStep=10\r\nDispSensorType=1\r\n");
    PtyPair pty(tree.path(QStringLiteral("nav")), tree.path(QStringLiteral("nav-unit")));
    if (!pty.start())
        QSKIP("socat comes with scripts/install-deps");
    const QStringList out = tree.run(sim.port, QStringLiteral("wait:4000"),
                                     {QStringLiteral("-s"), QStringLiteral("-channels=1"), QStringLiteral("-BTPport=") + pty.programEnd()});
    QVERIFY2(out.contains(QStringLiteral("END")), qPrintable(out.join('\n')));
    const QString log = tree.path(QStringLiteral("Modules/VX_Scan.log"));
    const QStringList timeOuts = logLinesWith(log, QStringLiteral("Navigation unit answer time-out"));
    QVERIFY2(timeOuts.size() == 2, qPrintable(timeOuts.join(QString())));
    QVERIFY(timeOuts[0].endsWith(QStringLiteral(" ERROR: Navigation unit answer time-out (0 bytes dropped)\r")));
    static const QRegularExpression counted(
        QStringLiteral(" The line \"ERROR: Navigation unit answer time-out \\(0 bytes dropped\\)\" was repeated (\\d+) more times\r$"));
    const QRegularExpressionMatch count = counted.match(timeOuts[1]);
    QVERIFY2(count.hasMatch() && count.captured(1).toInt() >= 2, qPrintable(timeOuts[1]));
}

namespace {

// The radar unit on the program's own fixed port; another suite's run of the program on this
// machine may hold the port for a while.
std::unique_ptr<Simulator> unitOnFixedPort(const QStringList &more = {})
{
    std::unique_ptr<Simulator> unit;
    for (int attempt = 0; attempt < 60 && !unit; ++attempt) {
        unit = std::make_unique<Simulator>();
        if (!unit->start(QStringList{QStringLiteral("--channels"), QStringLiteral("2"), QStringLiteral("--quiet"),
                                     QStringLiteral("--port"), QStringLiteral("28698")}
                         + more)) {
            unit.reset();
            QThread::msleep(500);
        }
    }
    return unit;
}

bool xServerToolsFound()
{
    return !QStandardPaths::findExecutable(QStringLiteral("xvfb-run")).isEmpty()
           && !QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty();
}

// Shell functions for the scripts below, which wait for what the program does rather than for
// a time: `waitfor SECONDS WHAT COMMAND...` runs the command every tenth of a second until it
// succeeds, or prints "TIMEOUT WHAT" and fails when the deadline passes first.
const char *const kScriptFunctions = R"SH(
log=${1%/*}/VX_Scan.log; data=${1%/*}/DataStorage; traces=$2
waitfor() {
  local end=$((SECONDS + $1)) what=$2; shift 2
  until "$@"; do
    if [ $SECONDS -ge $end ]; then
      echo "TIMEOUT $what"
      tail -n 30 "$log" 2>/dev/null | sed 's/^/LOG /'
      grep -a -e ' Key ' -e ' menu' "$log" 2>/dev/null | tail -n 10 | sed 's/^/KEYS /'
      [ -n "${before:-}" ] && echo "BEFORE THE KEY" $before
      local w
      for w in $(xdotool search --pid "${pid:-0}" 2>/dev/null); do
        echo "WINDOW $w '$(xdotool getwindowname $w 2>/dev/null)'" $(xdotool getwindowgeometry $w 2>/dev/null | tail -n 2) \
          $(xdotool search --onlyvisible --pid "${pid:-0}" 2>/dev/null | grep -qx $w && echo shown)
      done
      return 1
    fi
    sleep 0.1
  done
}
logged() { grep -q -- "$1" "$log" 2>/dev/null; }
# The unit sends traces: the program polls it and takes the record key.
polled() { [ -s "$traces" ]; }
# The recording holds more than $1 bytes.
recorded() { local f; for f in "$data"/*/*.gpr2; do [ -f "$f" ] && [ "$(stat -c %s -- "$f")" -gt "$1" ] && return 0; done; return 1; }
# The recording is finished: its header's end time lies after its creation time.
finished() {
  local f
  for f in "$data"/*/*.gpr2; do
    [ -f "$f" ] && /usr/bin/python3 -c 'import struct, sys
created, ended = struct.unpack_from("<QQ", open(sys.argv[1], "rb").read(96), 80)
sys.exit(0 if ended > created else 1)' "$f" && return 0
  done
  return 1
}
)SH";

// A suite tree with the road profile (the menu offers layer tracking only there) and the debug
// log on. Time range 200 ns for 511 samples; the upper area (maxima) 30-60 ns, samples 76-153,
// the lower one (minima) 80-110 ns, samples 204-281, the same for both channels.
struct RoadLayersTree : ScanTree
{
    RoadLayersTree()
        : ScanTree("DebugLog=Yes\r\nActiveProfile=3\r\nWriteMode=0\r\n")
    {
        writeTestFile(path(QStringLiteral("VX_LD.cfg")),
                      "ReportOn=No\r\nTall1=200\r\nTall2=200\r\n"
                      "UpTop1=30\r\nUpBottom1=60\r\nBottomTop1=80\r\nBottomBottom1=110\r\n"
                      "UpTop2=30\r\nUpBottom2=60\r\nBottomTop2=80\r\nBottomBottom2=110\r\n");
    }
};

// The road-layer set-up of the program started as $pid, as the operator makes it: Escape opens
// the menu, F4 its road-layer set-up, Return accepts it; it ends once the menu has closed. The
// first key waits until the program's window has the keyboard: on a busy machine it is shown
// some time before it takes the focus, and a key sent between goes nowhere.
const char *const kRoadLayersSetUp =
    "shown() { xdotool search --onlyvisible --pid $pid 2>/dev/null | sort; }; "
    "opened() { local n; n=$(grep -a -c ' Open menu' \"$log\" 2>/dev/null); echo \"${n:-0}\"; }; "
    // The menu is up once the program says it opened it once more and one of its windows shows
    // that was not there before the key (a tooltip that came and went must not count).
    "menubefore() { before=$(shown); menus=$(opened); }; "
    "menu() { [ \"$(opened)\" -gt \"$menus\" ] && shown | grep -qvxF -e \"$before\"; }; "
    "dialog() { xdotool search --onlyvisible --name '^Asphalt autorouting$' >/dev/null 2>&1; }; "
    "focused() { xdotool search --onlyvisible --pid $pid 2>/dev/null | grep -qx \"$(xdotool getwindowfocus 2>/dev/null)\"; }; "
    "waitfor 120 'the unit polled' polled && waitfor 60 'the window focused' focused && menubefore && xdotool key Escape && "
    "waitfor 60 'the menu' menu && xdotool key F4 && "
    "waitfor 60 'the set-up dialog' dialog && xdotool key Return && "
    "waitfor 60 'the trackers' logged 'Layers detector has been created' && "
    "waitfor 60 'the menu closed' logged 'Close menu' ";

// The program itself in a suite copy of the tree (the program copied, since it finds its folder
// from its own path; the rest linked), run by `script` under Xvfb after kScriptFunctions, with the
// program's path as $1 and the unit's trace log as $2. Returns the script's standard output;
// `exitCode` gets the script's exit code.
QString runProgramScript(ScanTree &tree, const Simulator &unit, const QString &script, int *exitCode)
{
    const QDir built = QFileInfo(QStringLiteral(VX_SCAN_PROGRAM)).absoluteDir();
    for (const QString &name : built.entryList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot)) {
        if (name == QLatin1String("VX_Scan"))
            QFile::copy(built.filePath(name), tree.path(QStringLiteral("Modules/VX_Scan")));
        else if (name != QLatin1String("DataStorage") && !name.startsWith(QLatin1String("VX_Scan.")))
            QFile::link(built.filePath(name), tree.path(QStringLiteral("Modules/")) + name);
    }
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("PATH"), tree.path(QStringLiteral("bin")) + QLatin1Char(':') + systemPath(env));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), tree.path(QStringLiteral("work")));
    env.remove(QStringLiteral("QT_QPA_PLATFORM"));
    env.remove(QStringLiteral("DISPLAY"));
    p.setProcessEnvironment(env);
    p.setWorkingDirectory(tree.path(QStringLiteral("work")));
    // As from a terminal, whatever this test was started with (`nohup` leaves SIGHUP ignored, and
    // the program keeps it so).
    p.setChildProcessModifier([] { std::signal(SIGHUP, SIG_DFL); });
    p.start(QStringLiteral("xvfb-run"),
            {QStringLiteral("-a"), QStringLiteral("-s"), QStringLiteral("-screen 0 1024x768x24 -noreset"), QStringLiteral("bash"),
             QStringLiteral("-c"), QLatin1String(kScriptFunctions) + script, QStringLiteral("_"),
             tree.path(QStringLiteral("Modules/VX_Scan")), unit.traceLogPath()});
    // Each wait of the script has a deadline of its own: this one only ends a script that hangs.
    p.waitForFinished(600000);
    *exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    return QString::fromLocal8Bit(p.readAllStandardOutput());
}

} // namespace

void TestScanRecording::programWithRecordKey()
{
    if (!xServerToolsFound())
        QSKIP("xvfb-run and xdotool come with scripts/install-deps");
    // The program itself, as the operator starts it: the unit at 127.0.0.1 on its own port.
    std::unique_ptr<Simulator> unit = unitOnFixedPort();
    QVERIFY(unit);
    Simulator &sim = *unit;
    QCOMPARE(sim.port, quint16(28698));
    ScanTree tree("WriteMode=0\r\n");
    // Once the unit is polled, Return starts the recording; once it holds a few hundred kB,
    // Return stops it; once the file is finished, the end signal.
    int exitCode = -1;
    const QString out = runProgramScript(
        tree, sim,
        QStringLiteral("\"$1\" -s -channels=2 & pid=$!; "
                       "waitfor 120 'the unit polled' polled && xdotool key Return && "
                       "waitfor 120 'a recording' recorded 300000 && xdotool key Return && "
                       "waitfor 120 'the recording finished' finished; "
                       "kill -TERM $pid; wait $pid"),
        &exitCode);
    QVERIFY2(!out.contains(QStringLiteral("TIMEOUT")), qPrintable(out));
    QCOMPARE(exitCode, 0);
    const QString base = tree.onlyRecording();
    QVERIFY(!base.isEmpty());
    for (const QString &suffix : {QStringLiteral(".gpr2"), QStringLiteral(".gps"), QStringLiteral(".1.gp"), QStringLiteral(".2.gp")})
        QVERIFY2(QFile::exists(base + suffix), qPrintable(base + suffix));
    QVERIFY2(load(base + QStringLiteral(".gpr2")), qPrintable(g_messages.join('\n')));
    QVERIFY(app()->m_traceCount > 10);
    sim.stop();
    const QSet<QPair<int, int>> sent = sentTraces(sim.traceLogPath());
    int previous = INT_MIN;
    for (int t = 0; t < app()->m_traceCount; ++t) {
        const QPair<int, int> a = tagOf(app(), 0, t);
        const QPair<int, int> b = tagOf(app(), 1, t);
        QCOMPARE(a.second, b.second);
        QVERIFY(sent.contains(a) && sent.contains(b) && (t == 0 || traceStep(previous, a.second) > 0));
        previous = a.second;
    }
}

void TestScanRecording::programTracksRoadLayers()
{
    if (!xServerToolsFound())
        QSKIP("xvfb-run and xdotool come with scripts/install-deps");
    // The simulated unit's layers lie a little deeper on its channel 2 than on its channel 1:
    // whichever channel a layer file's points were tracked on shows in the radargram beside it.
    std::unique_ptr<Simulator> unit = unitOnFixedPort();
    QVERIFY(unit);
    RoadLayersTree tree;
    // As the operator does it: Escape opens the menu, F4 its road-layer set-up, Return accepts
    // it; then Return starts a recording and, once it holds a few MB, stops it.
    int exitCode = -1;
    const QString out = runProgramScript(
        tree, *unit,
        QStringLiteral("\"$1\" -s -channels=2 & pid=$!; ") + QLatin1String(kRoadLayersSetUp)
            + QStringLiteral("&& xdotool key Return && "
                             "waitfor 120 'a recording' recorded 3000000 && xdotool key Return && "
                             "waitfor 120 'the recording finished' finished; "
                             "kill -TERM $pid; wait $pid"),
        &exitCode);
    QVERIFY2(!out.contains(QStringLiteral("TIMEOUT")), qPrintable(out));
    QCOMPARE(exitCode, 0);
    const QString base = tree.onlyRecording();
    QVERIFY(!base.isEmpty());
    QVERIFY(QFile::exists(base + QStringLiteral("_1.ldt")));
    QVERIFY(QFile::exists(base + QStringLiteral("_2.ldt")));
    // The viewer loads the radargram and beside it each channel's layer file.
    QVERIFY2(load(base + QStringLiteral(".gpr2")), qPrintable(g_messages.join('\n')));
    const int traces = app()->m_traceCount;
    const int samples = app()->m_sampleCount;
    QVERIFY(traces > 100);
    QCOMPARE(samples, 511);
    const LayerStore &store = app()->layerModel().layers();
    // Where each channel's reflections are: the mean trace's maximum in the upper area and its
    // minimum in the lower one.
    struct Reflections
    {
        int upper = -1, lower = -1;
    };
    Reflections found[2];
    for (int c = 0; c < 2; ++c) {
        QVector<double> mean(samples, 0.0);
        for (int t = 0; t < traces; ++t) {
            const float *s = app()->traceData(c, t);
            for (int k = 0; k < samples; ++k)
                mean[k] += s[k];
        }
        found[c].upper = int(std::max_element(mean.begin() + 76, mean.begin() + 154) - mean.begin());
        found[c].lower = int(std::min_element(mean.begin() + 204, mean.begin() + 282) - mean.begin());
    }
    // The viewer shows the unit's channel 2 first.
    QCOMPARE(tagOf(app(), 0, 0).first, 2);
    QCOMPARE(tagOf(app(), 1, 0).first, 1);
    QVERIFY2(std::abs(found[0].upper - found[1].upper) > 8 && std::abs(found[0].lower - found[1].lower) > 8,
             qPrintable(QStringLiteral("reflections %1/%2 and %3/%4")
                            .arg(found[0].upper).arg(found[0].lower).arg(found[1].upper).arg(found[1].lower)));
    // Each channel's layers lie on its own reflections (the tracker takes the lower one's
    // nearest minimum, a few samples off), not on the other channel's.
    for (int c = 0; c < 2; ++c) {
        QCOMPARE(store.layerCount(c), 2);
        for (int layer = 0; layer < 2; ++layer) {
            QVector<int> points;
            for (int t = 0; t < traces; ++t)
                points << store.layerPoint(c, t, layer);
            std::sort(points.begin(), points.end());
            const int median = points[points.size() / 2];
            const int own = layer == 0 ? found[c].upper : found[c].lower;
            const int other = layer == 0 ? found[1 - c].upper : found[1 - c].lower;
            qInfo("channel index %d, layer %d: median point %d, own reflection %d, other channel's %d", c, layer,
                  median, own, other);
            QVERIFY2(std::abs(median - own) <= 6 && std::abs(median - own) < std::abs(median - other),
                     qPrintable(QStringLiteral("channel index %1, layer %2: points at %3, its reflection at %4, "
                                               "the other channel's at %5")
                                    .arg(c).arg(layer).arg(median).arg(own).arg(other)));
        }
    }
}

namespace {

// Of each trace record of one channel, in file order: its distance (mm) and the sample where
// its trace is greatest between `from` and `to`.
struct RecordPeak
{
    qint32 distance = 0;
    int peak = -1;
};

QVector<RecordPeak> recordPeaks(const QString &path, int channel, int from, int to)
{
    QVector<RecordPeak> out;
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return out;
    const std::optional<GprFileHeader> h = GprFileHeader::parse(f.read(GprLayout::kHeaderSize));
    if (!h || h->samples <= 0)
        return out;
    const qint64 size = h->recordSize();
    for (qint64 at = h->dataOffset(); f.seek(at); at += size) {
        const QByteArray b = f.read(size);
        if (b.size() < size)
            break;
        const GprTraceHeader t = GprTraceHeader::fromBytes(b.constData(), h->version);
        if (t.channelNumber() != channel)
            continue;
        RecordPeak r{t.distance, -1};
        float greatest = 0;
        for (int k = from; k <= to && k < h->samples; ++k) {
            const float v = qFromLittleEndian<float>(b.constData() + h->traceHeaderSize() + 4 * k);
            if (r.peak < 0 || v > greatest) {
                greatest = v;
                r.peak = k;
            }
        }
        out << r;
    }
    return out;
}

// Of each record of a layer file: the first boundary's depth (mm), its sample and the
// thickness below it (mm).
struct LayerRecord
{
    qint32 depth = 0, sample = 0, thickness = 0;
};

QVector<LayerRecord> layerRecords(const QString &path)
{
    QVector<LayerRecord> out;
    const QByteArray b = readTestFile(path);
    auto i32 = [&b](qsizetype at) { return at + 4 <= b.size() ? qFromLittleEndian<qint32>(b.constData() + at) : 0; };
    if (b.size() < 17)
        return out;
    const qint32 count = i32(0);
    qsizetype at = 17 + quint8(b[16]);
    for (qint32 i = 0; i < count && at + 164 <= b.size(); ++i, at += 164)
        out << LayerRecord{i32(at + 44), i32(at + 48), i32(at + 76)};  // segment 1: top, sample, thickness
    return out;
}

// The report's stations as rows "K<km>+<m> <thickness> <exact distance>", in the order of the
// sheets and, in each, of the columns of stations.
QStringList reportStations(const QString &path)
{
    QProcess p;
    p.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral(VX_REPORT_CHECK), QStringLiteral("xls"), path});
    if (!p.waitForFinished(60000) || p.exitCode() != 0) {
        qWarning() << p.readAllStandardError();
        return {};
    }
    QStringList out;
    static const QRegularExpression station(QStringLiteral("^K\\d+\\+\\d+$"));
    for (const QJsonValue &sheet : QJsonDocument::fromJson(p.readAllStandardOutput()).array()) {
        const QJsonArray rows = sheet.toObject().value(QStringLiteral("rows")).toArray();
        for (int g = 0; g < 3; ++g)
            for (int r = 6; r < rows.size(); ++r) {
                const QJsonArray row = rows[r].toArray();
                if (row.size() > 3 * g + 2 && station.match(row[3 * g].toString()).hasMatch())
                    out << row[3 * g].toString() + QLatin1Char(' ') + row[3 * g + 1].toString() + QLatin1Char(' ')
                               + row[3 * g + 2].toString();
            }
    }
    return out;
}

} // namespace

void TestScanRecording::programReportHasEveryStation()
{
    if (!xServerToolsFound())
        QSKIP("xvfb-run and xdotool come with scripts/install-deps");
    // The cart moves 7 odometer impulses (71 mm) from one set of traces to the next, and a trace
    // record is written every 25 mm: a set gives two or three records, so the records lie
    // unevenly along the profile and no interval is a whole number of sets. The upper layers
    // rise and fall by 20 samples along the profile.
    std::unique_ptr<Simulator> unit = unitOnFixedPort(
        {QStringLiteral("--odometer"), QStringLiteral("0,7,0"), QStringLiteral("--wave"), QStringLiteral("20")});
    QVERIFY(unit);
    RoadLayersTree tree;
    writeTestFile(tree.path(QStringLiteral("VX.cfg")),
                  "DebugLog=Yes\r\nLanguage=en\r\nActiveProfile=3\r\nRoads.SamplesNum=511\r\nRoads.WriteMode=1\r\n"
                  "Roads.SaveStep=25\r\nRoads.DispSensorType=2\r\nRoads.ODO0WheelDiameter=100\r\nRoads.ODO0ImpCount=31\r\n");
    writeTestFile(tree.path(QStringLiteral("VX_LD.cfg")),
                  "ReportOn=Yes\r\nReportInterval=1\r\nReportHTML=No\r\nMinThick=1\r\nMaxThick=2000\r\n"
                  "Tall1=200\r\nTall2=200\r\n"
                  "UpTop1=30\r\nUpBottom1=60\r\nBottomTop1=80\r\nBottomBottom1=110\r\n"
                  "UpTop2=30\r\nUpBottom2=60\r\nBottomTop2=80\r\nBottomBottom2=110\r\n");
    // One busy loop per processor beside the program, from the end of the layer set-up until
    // the recording is finished (the script's end takes them with it, and each ends by itself
    // after the script's longest run should the script be killed). The recording runs until the
    // unit's odometer has gone 4300 impulses (43.6 m) past the point where the program had made
    // its file (the script's own start under that load is slow: the cart, 10 m a second here,
    // would go metres between a reading taken before the key and the key itself).
    constexpr int kImpulses = 4300;
    int exitCode = -1;
    const QString out = runProgramScript(
        tree, *unit,
        QStringLiteral("busy=''; trap 'kill $busy 2>/dev/null' EXIT; "
                       "odometer() { tail -n 1 \"$traces\" | cut -d' ' -f3; }; "
                       "gone() { [ \"$(odometer)\" -ge $((start + %1)) ]; }; "
                       "\"$1\" -s -channels=2 & pid=$!; ")
                .arg(kImpulses)
            + QLatin1String(kRoadLayersSetUp)
            + QStringLiteral("&& for i in $(seq \"$(nproc)\"); do "
                             "(end=$((SECONDS + 600)); while [ $SECONDS -lt $end ]; do :; done) & busy=\"$busy $!\"; done && "
                             "xdotool key Return && waitfor 60 'the recording' logged 'GPR file has been created' && start=$(odometer) && "
                             "waitfor 300 'the distance' gone && echo \"STOP at odometer $(odometer), $start when the file was made\" && xdotool key Return && "
                             "waitfor 120 'the recording finished' finished; "
                             "echo \"LOAD $(cut -d' ' -f1 /proc/loadavg) on $(nproc)\"; "
                             "grep -a -e ' Key ' -e 'GPR file has been' \"$log\" | sed 's/^/REC /'; "
                             "kill -TERM $pid; wait $pid"),
        &exitCode);
    qInfo("%s", qPrintable(out.trimmed()));
    QVERIFY2(!out.contains(QStringLiteral("TIMEOUT")), qPrintable(out));
    QCOMPARE(exitCode, 0);
    const QString base = tree.onlyRecording();
    QVERIFY(!base.isEmpty());
    // Each layer file holds a record for each trace record of its channel, with the layers of
    // that record's own trace of the channel the file is shown over (X_1.ldt over channel 2):
    // the upper layer on that trace's reflection, a few samples off at most. Its report has a
    // station at each whole metre the recording passed, with the thickness of the first record
    // at or past it.
    for (int c = 1; c <= 2; ++c) {
        const QVector<RecordPeak> own = recordPeaks(base + QStringLiteral(".gpr2"), c, 76, 153);
        const QVector<RecordPeak> shown = recordPeaks(base + QStringLiteral(".gpr2"), 3 - c, 76, 153);
        const QVector<LayerRecord> layers = layerRecords(base + QStringLiteral("_%1.ldt").arg(c));
        QVERIFY2(own.size() > 400, qPrintable(QString::number(own.size())));
        QCOMPARE(shown.size(), own.size());
        QCOMPARE(layers.size(), own.size());
        QVERIFY2(own.last().distance >= 40000, qPrintable(QString::number(own.last().distance)));
        QStringList off;
        for (int i = 0; i < layers.size(); ++i)
            if (std::abs(layers[i].sample - shown[i].peak) > 3)
                off << QStringLiteral("%1: %2 for %3").arg(i).arg(layers[i].sample).arg(shown[i].peak);
        qInfo("layer file %d: %lld of %lld records off their trace's layer", c, qint64(off.size()), qint64(layers.size()));
        QVERIFY2(off.size() * 20 <= layers.size(),
                 qPrintable(QStringLiteral("layer file %1: %2 of %3 records off: %4")
                                .arg(c).arg(off.size()).arg(layers.size()).arg(off.mid(0, 40).join(QLatin1String(", ")))));
        QStringList expected;
        int r = 0;
        for (qint32 station = 0; station <= own.last().distance / 1000; ++station) {
            while (own[r].distance < station * 1000)
                ++r;
            const qint32 first = layers[r].depth / 10;
            const qint32 second = (layers[r].depth + layers[r].thickness) / 10;
            const double t = second - first;
            expected << QStringLiteral("K0+%1 %2 %1")
                            .arg(station)
                            .arg(t >= 1 && t <= 2000 ? QString::number(t, 'f', 2) : QStringLiteral("N/A"));
        }
        const QStringList reported = reportStations(base + QStringLiteral("_%1.xls").arg(c));
        QStringList missing;
        for (const QString &e : expected)
            if (!reported.contains(e))
                missing << e;
        QVERIFY2(missing.isEmpty() && reported == expected,
                 qPrintable(QStringLiteral("layer file %1: %2 of %3 stations missing or wrong: %4\nreported: %5")
                                .arg(c).arg(missing.size()).arg(expected.size())
                                .arg(missing.join(QLatin1String(", ")), reported.join(QLatin1String(", ")))));
    }
}

void TestScanRecording::programLeavesNothingInTheTemporaryFolder_data()
{
    // The shell commands that end the program started as $pid.
    QTest::addColumn<QString>("end");
    QTest::newRow("SIGTERM") << QStringLiteral("kill -TERM $pid; wait $pid");
    // Escape opens the menu; F6 asks whether to exit, and F6 again confirms.
    QTest::newRow("exit key")
        << QStringLiteral("menubefore; xdotool key Escape && waitfor 60 'the menu' menu && "
                          "exitkey() { xdotool key F6 >/dev/null 2>&1; sleep 0.5; ! kill -0 $pid 2>/dev/null; }; "
                          "waitfor 120 'the exit' exitkey || kill -KILL $pid; wait $pid");
    // The window system asks each window to close, as a window manager's close button does.
    QTest::newRow("window close")
        << QStringLiteral("closeall() { for w in $(xdotool search --onlyvisible --pid $pid 2>/dev/null); do "
                          "/usr/bin/python3 \"$closewindow\" $w; done; sleep 1; ! kill -0 $pid 2>/dev/null; }; "
                          "waitfor 120 'the window close' closeall || kill -KILL $pid; wait $pid");
    // A crash leaves the logs; the next start clears them.
    QTest::newRow("crash")
        << QStringLiteral("kill -KILL $pid; wait $pid; echo \"CRASH LEFT $(find \"$TMPDIR\" -type f | wc -l) files, "
                          "$(du -sb \"$TMPDIR\" | cut -f1) bytes\"; "
                          "rm -f \"$log\"; \"$1\" -s -channels=2 & pid=$!; "
                          "waitfor 120 'the restart polled' logged 'Polling thread started' && "
                          "echo \"RUNNING $(find \"$TMPDIR\" -type f | wc -l)\"; kill -TERM $pid; wait $pid");
}

void TestScanRecording::programLeavesNothingInTheTemporaryFolder()
{
    if (!xServerToolsFound())
        QSKIP("xvfb-run and xdotool come with scripts/install-deps");
    QFETCH(QString, end);
    // The road-layer tracker writes its logs with the debug log on; the program's temporary
    // folder is one of the test's own.
    std::unique_ptr<Simulator> unit = unitOnFixedPort();
    QVERIFY(unit);
    RoadLayersTree tree;
    const QString tmp = tree.path(QStringLiteral("tmp"));
    QVERIFY(QDir().mkpath(tmp));
    // A runtime folder that others may read is refused by Qt, which then makes one of its own
    // in the temporary folder.
    QVERIFY(QFile::setPermissions(tree.path(QStringLiteral("work")), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    // WM_DELETE_WINDOW sent to the window given, through Xlib.
    const QString closeWindow = tree.path(QStringLiteral("closewindow.py"));
    writeTestFile(closeWindow, R"PY(
import ctypes, sys
x = ctypes.cdll.LoadLibrary('libX11.so.6')
x.XOpenDisplay.restype = ctypes.c_void_p
x.XInternAtom.restype = ctypes.c_ulong
x.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
x.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long, ctypes.c_void_p]
x.XFlush.argtypes = [ctypes.c_void_p]
class ClientMessage(ctypes.Structure):
    _fields_ = [('type', ctypes.c_int), ('serial', ctypes.c_ulong), ('send_event', ctypes.c_int),
                ('display', ctypes.c_void_p), ('window', ctypes.c_ulong), ('message_type', ctypes.c_ulong),
                ('format', ctypes.c_int), ('data', ctypes.c_long * 5), ('pad', ctypes.c_long * 16)]
d = x.XOpenDisplay(None)
e = ClientMessage(type=33, window=int(sys.argv[1]), message_type=x.XInternAtom(d, b'WM_PROTOCOLS', 0), format=32)
e.data[0] = x.XInternAtom(d, b'WM_DELETE_WINDOW', 0)
x.XSendEvent(d, int(sys.argv[1]), 0, 0, ctypes.byref(e))
x.XFlush(d)
)PY");
    int exitCode = -1;
    const QString out = runProgramScript(
        tree, *unit,
        QStringLiteral("export TMPDIR='%1'; closewindow='%2'; \"$1\" -s -channels=2 & pid=$!; ").arg(tmp, closeWindow)
            + QLatin1String(kRoadLayersSetUp)
            + QStringLiteral("&& xdotool key Return && waitfor 120 'a recording' recorded 1000000 && xdotool key Return && "
                             "waitfor 120 'the recording finished' finished && "
                             "echo \"RECORDED LEFT $(find \"$TMPDIR\" -type f | wc -l) files, "
                             "$(du -sb \"$TMPDIR\" | cut -f1) bytes\"; ")
            + end + QStringLiteral("; rc=$?; echo \"EXIT $rc, $(find \"$TMPDIR\" -type f | wc -l) files left, "
                                   "$(du -sb \"$TMPDIR\" | cut -f1) bytes\"; "
                                   "find \"$TMPDIR\" -mindepth 1 -printf 'LEFT %y %s %P\\n'"),
        &exitCode);
    qInfo("%s", qPrintable(out.trimmed()));
    QVERIFY2(!out.contains(QStringLiteral("TIMEOUT")), qPrintable(out));
    // The tracker logged while the program ran.
    QVERIFY2(QRegularExpression(QStringLiteral("RECORDED LEFT [1-9]")).match(out).hasMatch(), qPrintable(out));
    QVERIFY2(out.contains(QStringLiteral("EXIT 0,")), qPrintable(out));
    if (QTest::currentDataTag() == QLatin1String("crash")) {
        QVERIFY2(QRegularExpression(QStringLiteral("CRASH LEFT [1-9]")).match(out).hasMatch(), qPrintable(out));
        // Cleared at the start, before anything else of the new run.
        QVERIFY2(out.contains(QStringLiteral("RUNNING 0")), qPrintable(out));
    }
    // Nothing of the program's but the empty private work folder, which other programs share.
    QStringList left;
    for (const QString &line : out.split(QLatin1Char('\n')))
        if (line.startsWith(QLatin1String("LEFT ")))
            left << line;
    const QString workRoot = QStringLiteral("Trakmore-%1").arg(::getuid());
    QVERIFY2(left.isEmpty() || (left.size() == 1 && left[0].startsWith(QLatin1String("LEFT d ")) && left[0].endsWith(workRoot)),
             qPrintable(left.join(QLatin1Char('\n'))));
}

void TestScanRecording::programAtFileSizeLimit()
{
    if (!xServerToolsFound())
        QSKIP("xvfb-run and xdotool come with scripts/install-deps");
    std::unique_ptr<Simulator> unit = unitOnFixedPort();
    QVERIFY(unit);
    ScanTree tree("WriteMode=0\r\n");
    // The program as `prlimit --fsize` would start it: no file of it may grow past 300 KiB, and
    // the signal that limit raises keeps its default action until the program says otherwise.
    // Recording fills the radargram to the limit, which the program logs; it is then ended while
    // it keeps polling, and must be gone within 2 s of the signal. The process is gone only when
    // its last thread is: none may run at a lower priority than the program, which a busy
    // machine would starve (the nice value of each thread is listed before the signal).
    int exitCode = -1;
    const QString out = runProgramScript(
        tree, *unit,
        QStringLiteral("(ulimit -f 300; exec \"$1\" -s -channels=2) & pid=$!; "
                       "waitfor 120 'the unit polled' polled && xdotool key Return && "
                       "waitfor 120 'the write error' logged 'File writing error'; "
                       "niceof() { sed 's/.*) //' \"$1/stat\" 2>/dev/null | cut -d' ' -f17; }; "
                       "echo \"NICE $(niceof /proc/$pid) program\"; "
                       "for t in /proc/$pid/task/*; do echo \"NICE $(niceof $t) $(cat $t/comm 2>/dev/null)\"; done; "
                       "t0=$(date +%s%N); kill -TERM $pid; "
                       // The time is taken as soon as the program is gone; one that hangs is
                       // ended by the watchdog (exit status 137).
                       "(sleep 30; kill -KILL $pid) >/dev/null 2>&1 & dog=$!; "
                       "wait $pid; rc=$?; t1=$(date +%s%N); kill $dog 2>/dev/null; "
                       "echo \"EXIT $rc $(( (t1 - t0) / 1000000 ))\""),
        &exitCode);
    QVERIFY2(!out.contains(QStringLiteral("TIMEOUT")), qPrintable(out));
    const QStringList end = out.trimmed().split(QLatin1Char('\n')).last().split(QLatin1Char(' '));
    QVERIFY2(end.size() == 3 && end[0] == QLatin1String("EXIT"), qPrintable(out));
    // Not ended by the file-size signal (153), nor killed: an orderly end on SIGTERM.
    QCOMPARE(end[1], QStringLiteral("0"));
    // The program's own line comes first.
    QStringList niced;
    QString program;
    int threads = 0;
    for (const QString &line : out.split(QLatin1Char('\n'))) {
        const QStringList fields = line.split(QLatin1Char(' '));
        // A thread that ended while the list was read has no value.
        if (fields.size() < 3 || fields[0] != QLatin1String("NICE") || fields[1].isEmpty())
            continue;
        if (program.isEmpty()) {
            program = fields[1];
            continue;
        }
        ++threads;
        if (fields[1] != program)
            niced << line;
    }
    QVERIFY2(threads > 1, qPrintable(out));
    QVERIFY2(niced.isEmpty(), qPrintable(niced.join(QLatin1Char('\n'))));
    if (end[2].toInt() >= 2000) {
        // Where the time went: the program's log, line by line (a failure message is cut short).
        for (const QString &line : logLinesWith(tree.path(QStringLiteral("Modules/VX_Scan.log")), QString()))
            qInfo("%s", qPrintable(line.trimmed()));
    }
    QVERIFY2(end[2].toInt() < 2000, qPrintable(out));
    const QString base = tree.onlyRecording();
    QVERIFY(!base.isEmpty());
    const QString file = base + QStringLiteral(".gpr2");
    QVERIFY(QFileInfo(file).size() <= 300 * 1024);
    // Finished with a header that says exactly what is in it, and one log line for the failure.
    const Layout layout = layoutOf(file);
    QVERIFY(layout.finished);
    QCOMPARE(layout.extraBytes, 0);
    QVERIFY(layout.traces > 0 && layout.traces % 2 == 0);
    QVERIFY(layout.labelIds);
    const QStringList failures = logLinesWith(tree.path(QStringLiteral("Modules/VX_Scan.log")), QStringLiteral("File writing error"));
    QCOMPARE(failures.size(), 1);
    QVERIFY2(failures[0].contains(sizeLimitErrorText()), qPrintable(failures[0]));
}

void TestScanRecording::programEndedWhileRecording_data()
{
    // The signals sent to the program while it records, one right after the other, and the one
    // its log names as the request.
    QTest::addColumn<QString>("sent");
    QTest::addColumn<QString>("named");
    QTest::newRow("SIGTERM") << QStringLiteral("TERM") << QStringLiteral("SIGTERM");
    QTest::newRow("SIGINT") << QStringLiteral("INT") << QStringLiteral("SIGINT");
    // The terminal it was started from closed.
    QTest::newRow("SIGHUP") << QStringLiteral("HUP") << QStringLiteral("SIGHUP");
    // A desktop's logout: SIGHUP right after SIGTERM. Both may be waiting before the program
    // reads either, and the line names the one it took.
    QTest::newRow("logout") << QStringLiteral("TERM HUP") << QStringLiteral("SIGTERM|SIGHUP");
}

void TestScanRecording::programEndedWhileRecording()
{
    if (!xServerToolsFound())
        QSKIP("xvfb-run and xdotool come with scripts/install-deps");
    QFETCH(QString, sent);
    QFETCH(QString, named);
    // The program itself, recording from the unit; ended while thousands of records are on the
    // disk, without a key: the recording must be finished as by the record key, its lock gone.
    std::unique_ptr<Simulator> unit = unitOnFixedPort();
    QVERIFY(unit);
    ScanTree tree("WriteMode=0\r\n");
    int exitCode = -1;
    const QString out = runProgramScript(
        tree, *unit,
        QStringLiteral("\"$1\" -s -channels=2 & pid=$!; "
                       "waitfor 120 'the unit polled' polled && xdotool key Return && "
                       "waitfor 120 'a recording' recorded 300000; "
                       "for s in %1; do kill -$s $pid; done; wait $pid; echo \"EXIT $?\"")
            .arg(sent),
        &exitCode);
    QVERIFY2(!out.contains(QStringLiteral("TIMEOUT")), qPrintable(out));
    QVERIFY2(out.contains(QStringLiteral("EXIT 0")), qPrintable(out));
    const QString base = tree.onlyRecording();
    QVERIFY(!base.isEmpty());
    const QString file = base + QStringLiteral(".gpr2");
    // Finished: its header counts every record on the disk, and nothing is left over.
    const Layout layout = layoutOf(file);
    QVERIFY(layout.finished);
    QCOMPARE(layout.extraBytes, 0);
    QVERIFY2(layout.traces > 100 && layout.traces % 2 == 0, qPrintable(QString::number(layout.traces)));
    QVERIFY(!SaveJournal::present(file));
    const QStringList said = logLinesWith(tree.path(QStringLiteral("Modules/VX_Scan.log")), QStringLiteral("Ended on request"));
    QCOMPARE(said.size(), 1);
    const QStringList names = named.split(QLatin1Char('|'));
    QVERIFY2(std::any_of(names.cbegin(), names.cend(),
                         [&](const QString &name) { return said[0].contains(QStringLiteral("Ended on request (%1)").arg(name)); }),
             qPrintable(said[0]));
    // Read as a finished recording: nothing restored, nothing said.
    g_messages.clear();
    QVERIFY2(load(file), qPrintable(g_messages.join('\n')));
    QVERIFY2(g_messages.isEmpty(), qPrintable(g_messages.join('\n')));
    QVERIFY(!app()->m_restored);
    QCOMPARE(app()->m_traceCount, layout.traces / 2);
}

void TestScanRecording::programNamesInAFolderHoldingTheSuffix()
{
    if (!xServerToolsFound())
        QSKIP("xvfb-run and xdotool come with scripts/install-deps");
    // The data folder's own name holds ".gpr2": every file of a recording is named from the
    // radargram's file name, never by a replacement anywhere in its path. The control unit sends
    // positions throughout, and a voice note is taken from a sound file standing in for the
    // microphone.
    std::unique_ptr<Simulator> unit =
        unitOnFixedPort({QStringLiteral("--gps-interval"), QStringLiteral("100"), QStringLiteral("--gps-moving")});
    QVERIFY(unit);
    ScanTree tree("DebugLog=Yes\r\nWriteMode=0\r\nGPSType=1\r\nSoundLabelMode=Yes\r\nSoundLabelDuration=1\r\n"
                  "UseFileNamePrefix=Yes\r\nFileNamePrefix=x\r\nDataPath=");
    const QString data = tree.path(QStringLiteral("data.gpr2.1"));
    {
        QFile cfg(tree.path(QStringLiteral("VX.cfg")));
        QVERIFY(cfg.open(QIODevice::Append));
        cfg.write(QFile::encodeName(data) + "\r\n");
    }
    const QString source = tree.path(QStringLiteral("note.wav"));
    QVERIFY(makeSoundSource(source));
    qputenv("VX_SOUND_TEST_SOURCE", QFile::encodeName(source));
    // Return starts the recording; once its track has lines, Space takes a voice note; once the
    // note has sound, Return stops the recording (the note ends after its second, or with the
    // program).
    const QString base = data + QStringLiteral("/x_001/x_001");
    int exitCode = -1;
    const QString out = runProgramScript(
        tree, *unit,
        QStringLiteral("b='%1'; tracked() { [ \"$(grep -c N \"$b.gps\" 2>/dev/null)\" -ge 3 ]; }; "
                       "noted() { [ \"$(stat -c %s \"${b}_1.wav\" 2>/dev/null || echo 0)\" -gt 46 ]; }; "
                       "\"$1\" -s -channels=1 -gpsonbu & pid=$!; "
                       "waitfor 120 'the unit polled' polled && xdotool key Return && "
                       "waitfor 120 'the recording' logged 'GPR file has been created' && "
                       "waitfor 120 'the track' tracked && xdotool key space && "
                       "waitfor 120 'the note' noted && xdotool key Return && "
                       "waitfor 120 'the recording finished' logged 'GPR file has been closed'; "
                       "kill -TERM $pid; wait $pid")
            .arg(base),
        &exitCode);
    qunsetenv("VX_SOUND_TEST_SOURCE");
    QVERIFY2(!out.contains(QStringLiteral("TIMEOUT")), qPrintable(out));
    QCOMPARE(exitCode, 0);
    QVERIFY(QFile::exists(base + QStringLiteral(".gpr2")));
    QVERIFY(QFile::exists(base + QStringLiteral(".1.gp")));
    // The track: a position line for every new position.
    const QList<QByteArray> lines = readTestFile(base + QStringLiteral(".gps")).split('\n');
    QVERIFY2(lines.size() >= 4, qPrintable(QString::number(lines.size())));
    // The note, read by sox's soxi.
    QProcess soxi;
    soxi.start(QStringLiteral("soxi"), {QStringLiteral("-D"), base + QStringLiteral("_1.wav")});
    QVERIFY(soxi.waitForFinished(60000));
    QVERIFY2(soxi.exitCode() == 0 && soxi.readAllStandardOutput().trimmed().toDouble() > 0.0,
             qPrintable(QString::fromLocal8Bit(soxi.readAllStandardError())));
    // Nothing was made beside the data folder under a name turned from it.
    const QStringList beside = QDir(tree.dir.path()).entryList({QStringLiteral("data*")}, QDir::AllEntries | QDir::NoDotAndDotDot);
    QCOMPARE(beside, QStringList{QStringLiteral("data.gpr2.1")});
    const QStringList errors = logLinesWith(tree.path(QStringLiteral("Modules/VX_Scan.log")), QStringLiteral("ERROR"));
    QVERIFY2(errors.filter(QStringLiteral("GPS file")).isEmpty() && errors.filter(QStringLiteral("WAV")).isEmpty(),
             qPrintable(errors.join(QString())));
}

void TestScanRecording::fileMoverLeavesTheRecordingAlone()
{
    Simulator sim;
    QVERIFY(sim.start({QStringLiteral("--channels"), QStringLiteral("2"), QStringLiteral("--quiet")}));
    ScanTree tree("WriteMode=0\r\n");
    // The file mover run in the recording's folder while the traces go on coming.
    const QStringList out = tree.run(sim.port, QStringLiteral("start,traces:100,mover:%1,wait:500,stop").arg(QStringLiteral(VX_FILEMOVER)),
                                     {QStringLiteral("-s"), QStringLiteral("-channels=2")});
    QVERIFY2(out.contains(QStringLiteral("END")), qPrintable(out.join('\n')));
    const QStringList files = filesOf(out);
    QCOMPARE(files.size(), 1);
    const QFileInfo file(files[0]);
    const QString folder = file.absolutePath();
    const QString base = file.completeBaseName();
    QStringList mover;
    for (const QString &line : out)
        if (line.startsWith(QLatin1String("MOVER ")))
            mover << line.mid(6);
    const QString why = QStringLiteral("%1 is being written by another program").arg(file.absoluteFilePath());
    const QStringList stays{QStringLiteral("ERROR! ") + why,
                            QStringLiteral("ERROR! File set %1 stays in %2, nothing moved: %3").arg(base, folder, why)};
    QVERIFY2(mover == stays, qPrintable(mover.join('\n')));

    // The recording went on into its file, where it is, and ended with a header that counts
    // every record in it.
    const Layout layout = layoutOf(file.absoluteFilePath());
    QVERIFY(layout.finished && layout.twoChannels);
    QCOMPARE(layout.extraBytes, 0);
    QVERIFY2(layout.traces >= 200, qPrintable(QString::number(layout.traces)));
    QCryptographicHash hash(QCryptographicHash::Sha256);
    hash.addData(readTestFile(file.absoluteFilePath()));
    const QByteArray recorded = hash.result();

    // Closed, the set is the mover's: moved whole, and the recording's lock left nothing.
    QProcess again;
    again.start(folder + QStringLiteral("/FileMover"), {});
    QVERIFY(again.waitForFinished(180000));
    const QString moved = QString::fromUtf8(again.readAllStandardOutput());
    QVERIFY2(!moved.contains(QLatin1String("ERROR")) && moved.contains(QLatin1String(" has been removed")), qPrintable(moved));
    const QString movedFile = folder + QLatin1Char('/') + base + QLatin1Char('/') + file.fileName();
    QCOMPARE(QCryptographicHash::hash(readTestFile(movedFile), QCryptographicHash::Sha256), recorded);
    QVERIFY(!QFileInfo::exists(file.absoluteFilePath()));
    for (QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories); it.hasNext();)
        QVERIFY2(!it.next().contains(QLatin1String(".journal")), qPrintable(it.filePath()));
    QVERIFY2(load(movedFile), qPrintable(g_messages.join('\n')));
    QCOMPARE(app()->m_traceCount, layout.traces / 2);
}

void TestScanRecording::killedRecordingReadsWhole()
{
    Simulator sim;
    QVERIFY(sim.start({QStringLiteral("--quiet")}));
    ScanTree tree("WriteMode=0\r\n");
    int exitCode = 0;
    const QStringList out = tree.run(sim.port, QStringLiteral("start,traces:200,crash"), {QStringLiteral("-s")}, 0, &exitCode);
    QCOMPARE(exitCode, -1);
    const QStringList files = filesOf(out);
    QCOMPARE(files.size(), 1);
    // Killed while it held the recording's lock: its file is there, unheld.
    QVERIFY(SaveJournal::present(files[0]));
    QVERIFY(!SaveJournal::held(files[0]));

    // The viewer restores the recording cut short as it always did, with every whole record
    // (511 samples: 2088-byte records after a 3580-byte start), and says nothing of a save: the
    // lock goes without a word.
    const qint64 records = (QFileInfo(files[0]).size() - 3580) / 2088;
    QVERIFY2(records >= 200, qPrintable(QString::number(records)));
    g_messages.clear();
    QVERIFY2(load(files[0]), qPrintable(g_messages.join('\n')));
    QCOMPARE(g_messages, QStringList{QStringLiteral("Warning: The file was damaged. It will be restored,but some data might be lost")});
    QVERIFY(app()->m_restored);
    QCOMPARE(app()->m_traceCount, int(records));
    QVERIFY(!SaveJournal::present(files[0]));
}

// A run killed at its recording's start (the folder made, the first file not yet) leaves the
// folder empty; the next start removes it and says so. Only such a folder goes: one of that
// name holding anything, hidden files too, a folder of another name, a link or a file of that
// name stay as they are.
void TestScanRecording::emptyFolderOfAKilledStartRemoved()
{
    Simulator sim;
    QVERIFY(sim.start({QStringLiteral("--quiet")}));
    ScanTree tree("WriteMode=0\r\n");
    int exitCode = 0;
    const QStringList killed = tree.run(sim.port, QStringLiteral("killatfile,start"), {QStringLiteral("-s")}, 0, &exitCode);
    QVERIFY2(!killed.contains(QStringLiteral("NO KILL AT FILE")), qPrintable(killed.join('\n')));
    QCOMPARE(exitCode, -1);
    const QString data = tree.data();
    const auto entries = [&data] {
        QStringList names = QDir(data).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
        names.sort();
        return names;
    };
    const QStringList left = entries();
    QCOMPARE(left.size(), 1);
    const QString folder = data + QLatin1Char('/') + left[0];
    QVERIFY2(QRegularExpression(QStringLiteral("^\\d{2}\\.\\d{2}\\.\\d{4}_\\d{2}\\.\\d{2}\\.\\d{2}$")).match(left[0]).hasMatch(),
             qPrintable(left[0]));
    QVERIFY(QDir(folder).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System));

    const QString elsewhere = tree.path(QStringLiteral("elsewhere"));
    QVERIFY(QDir().mkpath(elsewhere));
    QVERIFY(writeTestFile(data + QStringLiteral("/01.02.2024_10.11.12/notes.txt"), "notes"));
    QVERIFY(writeTestFile(data + QStringLiteral("/01.02.2024_10.11.12_2/.kept"), "hidden"));
    QVERIFY(QDir().mkpath(data + QStringLiteral("/Survey")));
    QVERIFY(QDir().mkpath(data + QStringLiteral("/01.02.2024_10.11")));
    QVERIFY(QFile::link(elsewhere, data + QStringLiteral("/02.02.2024_10.11.12")));
    QVERIFY(writeTestFile(data + QStringLiteral("/03.02.2024_10.11.12"), "a file"));
    QStringList kept = entries();
    kept.removeAll(left[0]);

    const QStringList next = tree.run(sim.port, QStringLiteral("wait:100"), {QStringLiteral("-s")}, 0, &exitCode);
    QCOMPARE(exitCode, 0);
    QCOMPARE(entries(), kept);
    QVERIFY(QFileInfo(elsewhere).isDir());
    const QStringList said = logLinesWith(tree.path(QStringLiteral("Modules/VX_Scan.log")), QStringLiteral("Empty recording folder"));
    QCOMPARE(said.size(), 1);
    QVERIFY2(said[0].contains(QStringLiteral("Empty recording folder left by a run that was stopped at its recording's start "
                                             "removed: %1")
                                  .arg(folder)),
             qPrintable(said[0]));
}

int main(int argc, char **argv)
{
    if (const int end = enterPrivateNetwork(argc, argv, PrivateNetwork::Preferred); end >= 0)
        return end;
    QTemporaryDir root;
    if (!root.isValid())
        return 1;
    g_root = &root;
    const QString modules = prepareSuiteTree(root.path(), quint64(64) << 30);
    return runWithApplication<TestScanRecording>(argc, argv, root.path(), modules, &g_messages);
}

#include "tst_scanrecording.moc"
