// VX_Scan on a real X server against the simulated streaming unit, at the largest trace the
// program takes from it (15,330 samples, two channels) with road-layer tracking on, while one
// busy loop per processor keeps every processor taken: the polling thread cannot keep up with the
// unit and takes the recording's lock for one set of traces after the other. The record key
// (through XTEST) and SIGTERM must act within a second all the same: the key's stop is logged, no
// trace is recorded more than a second after it, and a stop asked while the polling thread
// finishes a full file begins no further one; SIGTERM finishes the recording and ends the
// program. The latencies measured are printed.
#include "recordingcheck.h"
#include "testhelpers.h"
#include "vxscantree.h"
#include "xtestkeys.h"

#include <QDateTime>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

#include <csignal>
#include <memory>
#include <vector>

namespace {

constexpr int kSamples = 15330;
constexpr qint64 kActMs = 1000;
// A file of 200 records and more.
constexpr qint64 kSomeRecords = 200 * (44 + 4 * kSamples);

// The program's log as it grows: only what was added since the last look is read.
class LogTail
{
public:
    explicit LogTail(const QString &path) : m_path(path) {}

    // Reads what was added; true when a line from `from` on holds `text`.
    bool has(const QString &text, int from = 0)
    {
        read();
        for (int i = from; i < m_lines.size(); ++i)
            if (m_lines[i].contains(text))
                return true;
        return false;
    }
    int size()
    {
        read();
        return int(m_lines.size());
    }
    // The first line from `from` on that holds `text`; -1 for none.
    int indexOf(const QString &text, int from = 0)
    {
        read();
        for (int i = from; i < m_lines.size(); ++i)
            if (m_lines[i].contains(text))
                return i;
        return -1;
    }
    // The lines from `from` on that hold `text`.
    QStringList matching(const QString &text, int from = 0)
    {
        read();
        QStringList out;
        for (int i = from; i < m_lines.size(); ++i)
            if (m_lines[i].contains(text))
                out << m_lines[i];
        return out;
    }
    // Waits for a line from `from` on holding `text`, looking every 5 ms; when it was seen (ms since
    // the epoch), -1 when `timeoutMs` passed first.
    qint64 waitFor(const QString &text, int from, qint64 timeoutMs)
    {
        QElapsedTimer clock;
        clock.start();
        while (!has(text, from)) {
            if (clock.elapsed() > timeoutMs)
                return -1;
            QThread::msleep(5);
        }
        return QDateTime::currentMSecsSinceEpoch();
    }
    QString tail() { return QStringList(m_lines.mid(std::max<qsizetype>(0, m_lines.size() - 40))).join(QLatin1Char('\n')); }

private:
    void read()
    {
        QFile file(m_path);
        if (!file.open(QIODevice::ReadOnly) || file.size() < m_offset || !file.seek(m_offset))
            return;
        const QByteArray added = file.readAll();
        const qsizetype end = added.lastIndexOf('\n');
        if (end < 0)
            return;
        m_offset += end + 1;
        for (const QByteArray &line : added.left(end).split('\n'))
            m_lines << QString::fromUtf8(line);
    }

    QString m_path;
    qint64 m_offset = 0;
    QStringList m_lines;
};

// When the last record of the radargram at `path` was written (ms since the epoch), from its own
// time field, read by Python; -1 for a file without a record.
qint64 lastRecordTime(const QString &path)
{
    static const char script[] =
        "import struct, sys\n"
        "f = open(sys.argv[1], 'rb')\n"
        "count, samples = struct.unpack('<ii', f.read(32)[24:32])\n"
        "if count <= 0: print(-1); sys.exit(0)\n"
        "f.seek(1536 + 4 * samples + (count - 1) * (44 + 4 * samples))\n"
        "t = struct.unpack('<Q', f.read(8))[0]\n"
        "print((t - 116444736000000000) // 10000)\n";
    QProcess python;
    python.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral("-c"), QString::fromLatin1(script), path});
    if (!python.waitForFinished(60000))
        return -2;
    bool ok = false;
    const qint64 t = python.readAllStandardOutput().trimmed().toLongLong(&ok);
    return ok ? t : -2;
}

// The radargram the program logs it has begun from line `from` on, as an absolute path; empty when
// none is begun within two minutes.
QString createdFile(LogTail &log, int from, const QString &programFolder)
{
    const QString begun = QStringLiteral("GPR file has been created ");
    if (log.waitFor(begun, from, 120000) < 0)
        return QString();
    const QString line = log.matching(begun, from).constFirst();
    return QDir(programFolder).absoluteFilePath(line.mid(line.indexOf(begun) + begun.size()).trimmed());
}

// Milliseconds from `start` to `seen`, both since the epoch; -1 for a line never seen.
qint64 since(qint64 start, qint64 seen)
{
    return seen < 0 ? -1 : seen - start;
}

QStringList radargrams(const QString &data)
{
    QStringList out;
    QDirIterator it(data, {QStringLiteral("*.gpr2")}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext())
        out << it.next();
    out.sort();
    return out;
}

// One busy loop per processor, ended with the test (and by itself after 15 minutes should the
// test be killed).
class BusyLoops
{
public:
    void start()
    {
        for (int i = 0; i < QThread::idealThreadCount(); ++i) {
            auto p = std::make_unique<QProcess>();
            p->start(QStringLiteral("/bin/bash"),
                     {QStringLiteral("-c"), QStringLiteral("end=$((SECONDS + 900)); while [ $SECONDS -lt $end ]; do :; done")});
            p->waitForStarted(10000);
            m_loops.push_back(std::move(p));
        }
    }
    ~BusyLoops()
    {
        for (auto &p : m_loops) {
            p->kill();
            p->waitForFinished(10000);
        }
    }

private:
    std::vector<std::unique_ptr<QProcess>> m_loops;
};

} // namespace

class TestVxScanStopUnderLoad : public QObject
{
    Q_OBJECT

private slots:
    void keysAndEndActAtOnce();

private:
    void roadLayersSetUp(LogTail &log, qint64 pid);
    // Return pressed now; the time it was sent (ms since the epoch).
    qint64 recordKey();
};

void TestVxScanStopUnderLoad::roadLayersSetUp(LogTail &log, qint64 pid)
{
    // As the operator makes it: Escape opens the menu, F4 its road-layer set-up, Return accepts
    // it, each key once the window it is for has the keyboard.
    const XFocus x;
    QTRY_VERIFY_WITH_TIMEOUT(x.programFocused(pid), 60000);
    const QStringList before = x.programWindows(pid);
    const int mark = log.size();
    QVERIFY(tapKey(QStringLiteral("Escape")));
    QVERIFY2(log.waitFor(QStringLiteral("Open menu"), mark, 60000) >= 0, qPrintable(log.tail()));
    QTRY_VERIFY_WITH_TIMEOUT(x.newWindowFocused(pid, before), 60000);
    QVERIFY(tapKey(QStringLiteral("F4")));
    QTRY_VERIFY_WITH_TIMEOUT(x.namedFocused(QStringLiteral("^Asphalt autorouting$")), 60000);
    QVERIFY(tapKey(QStringLiteral("Return")));
    QVERIFY2(log.waitFor(QStringLiteral("Layers detector has been created"), mark, 60000) >= 0, qPrintable(log.tail()));
    QVERIFY2(log.waitFor(QStringLiteral("Close menu"), mark, 60000) >= 0, qPrintable(log.tail()));
}

qint64 TestVxScanStopUnderLoad::recordKey()
{
    const qint64 sent = QDateTime::currentMSecsSinceEpoch();
    return tapKey(QStringLiteral("Return")) ? sent : -1;
}

void TestVxScanStopUnderLoad::keysAndEndActAtOnce()
{
    QVERIFY(!qEnvironmentVariableIsEmpty("DISPLAY"));
    QVERIFY(!QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty());
    QTemporaryDir root;
    const VxScanTree tree(root);
    // The road profile (the menu offers layer tracking only there), the debug log, and the
    // longest trace: 15,330 samples, 30 of the unit's blocks each.
    QVERIFY(tree.make("DebugLog=Yes\r\nLanguage=en\r\nActiveProfile=3\r\nRoads.WriteMode=0\r\nRoads.SamplesNum="
                      + QByteArray::number(kSamples) + "\r\n"));
    QVERIFY(writeTestFile(tree.modules() + QStringLiteral("/../VX_LD.cfg"),
                          "ReportOn=No\r\nTall1=200\r\nTall2=200\r\n"
                          "UpTop1=30\r\nUpBottom1=60\r\nBottomTop1=80\r\nBottomBottom1=110\r\n"
                          "UpTop2=30\r\nUpBottom2=60\r\nBottomTop2=80\r\nBottomBottom2=110\r\n"));
    const QString data = tree.modules() + QStringLiteral("/DataStorage");

    QProcess sim;
    QVERIFY(VxScanTree::startUnit(sim));
    QProcess scan;
    QVERIFY(tree.startScan(scan));
    BusyLoops busy;
    auto end = qScopeGuard([&] {
        scan.kill();
        sim.kill();
        scan.waitForFinished(10000);
        sim.waitForFinished(10000);
    });
    LogTail log(tree.modules() + QStringLiteral("/VX_Scan.log"));
    QVERIFY2(log.waitFor(QStringLiteral("Channel 2 - initialization completed"), 0, 120000) >= 0, qPrintable(log.tail()));
    roadLayersSetUp(log, scan.processId());
    if (QTest::currentTestFailed())
        return;
    busy.start();
    QStringList measured;

    // A recording of some seconds, stopped by the key: the stop holds at once, and no trace is
    // recorded more than a second after the key.
    int mark = log.size();
    QVERIFY(recordKey() > 0);
    const QString first = createdFile(log, mark, tree.modules());
    QVERIFY2(!first.isEmpty(), qPrintable(log.tail()));
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(first).size() > kSomeRecords, 120000);
    mark = log.size();
    qint64 key = recordKey();
    QVERIFY(key > 0);
    const qint64 stopLogged = since(key, log.waitFor(QStringLiteral("Stop file writing"), mark, 120000));
    const qint64 closed = since(key, log.waitFor(QStringLiteral("GPR file has been closed"), mark, 120000));
    measured << QStringLiteral("stop key: stop logged after %1 ms, file closed after %2 ms").arg(stopLogged).arg(closed);
    const qint64 lastOfFirst = lastRecordTime(first);
    QVERIFY2(stopLogged >= 0 && stopLogged < kActMs, qPrintable(measured.join(QLatin1Char('\n'))));
    QVERIFY2(lastOfFirst > 0 && lastOfFirst - key < kActMs,
             qPrintable(QStringLiteral("the last record %1 ms after the key").arg(lastOfFirst - key)));

    // A recording until its file is full: the key pressed while the polling thread finishes the
    // full file stops the recording there, and no further file is begun.
    mark = log.size();
    QVERIFY(recordKey() > 0);
    QVERIFY2(!createdFile(log, mark, tree.modules()).isEmpty(), qPrintable(log.tail()));
    QVERIFY2(log.waitFor(QStringLiteral(" is full ("), mark, 900000) >= 0, qPrintable(log.tail()));
    mark = log.indexOf(QStringLiteral(" is full ("), mark);
    const int before = int(radargrams(data).size());
    key = recordKey();
    QVERIFY(key > 0);
    const qint64 fullStopLogged = since(key, log.waitFor(QStringLiteral("Stop file writing"), mark, 120000));
    const qint64 fullClosed = since(key, log.waitFor(QStringLiteral("GPR file has been closed"), mark, 120000));
    measured << QStringLiteral("stop key at a full file: stop logged after %1 ms, file closed after %2 ms")
                    .arg(fullStopLogged)
                    .arg(fullClosed);
    QVERIFY2(fullStopLogged >= 0 && fullStopLogged < kActMs, qPrintable(measured.join(QLatin1Char('\n'))));
    // A tap of V, whose side-window toggle is logged, marks the end of what the key did.
    const int afterStop = log.size();
    QVERIFY(tapKey(QStringLiteral("v")));
    QVERIFY2(log.waitFor(QStringLiteral(" visir"), afterStop, 120000) >= 0, qPrintable(log.tail()));
    // The key may come after the polling thread had begun the next file (a slow start of
    // xdotool): that file was the recording the key stopped. None is begun after the key.
    const int keyLine = log.indexOf(QStringLiteral("Key Return"), mark);
    QVERIFY(keyLine > mark);
    const bool begunBefore = log.indexOf(QStringLiteral("The next file is begun"), mark) >= 0
                             && log.indexOf(QStringLiteral("The next file is begun"), mark) < keyLine;
    const QString changes = log.matching(QStringLiteral("file"), mark).join(QLatin1Char('\n'));
    QVERIFY2(log.indexOf(QStringLiteral("The next file is begun"), keyLine) < 0, qPrintable(changes));
    QVERIFY2(begunBefore || log.indexOf(QStringLiteral("GPR file has been created"), keyLine) < 0, qPrintable(changes));
    if (!begunBefore)
        QCOMPARE(radargrams(data).size(), before);

    // A recording ended by SIGTERM: no trace recorded more than a second after it, the file
    // finished, the program ended.
    mark = log.size();
    QVERIFY(recordKey() > 0);
    const QString last = createdFile(log, mark, tree.modules());
    QVERIFY2(!last.isEmpty(), qPrintable(log.tail()));
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(last).size() > kSomeRecords, 120000);
    QElapsedTimer ending;
    const qint64 term = QDateTime::currentMSecsSinceEpoch();
    ending.start();
    QCOMPARE(::kill(pid_t(scan.processId()), SIGTERM), 0);
    QVERIFY(scan.waitForFinished(120000));
    const qint64 ended = ending.elapsed();
    measured << QStringLiteral("SIGTERM: the program ended after %1 ms").arg(ended);
    qInfo("%s", qPrintable(measured.join(QLatin1Char('\n'))));
    QCOMPARE(scan.exitStatus(), QProcess::NormalExit);
    QCOMPARE(scan.exitCode(), 0);
    const QStringList read = recordingCheck(last).split(QLatin1Char(' '));
    QVERIFY2(read.size() == 3 && read[0].toInt() > 0 && read[1] == QLatin1String("1") && read[2] == QLatin1String("0"),
             qPrintable(last + QStringLiteral(": ") + read.join(QLatin1Char(' '))));
    const qint64 lastOfTerm = lastRecordTime(last);
    QVERIFY2(lastOfTerm > 0 && lastOfTerm - term < kActMs,
             qPrintable(QStringLiteral("the last record %1 ms after SIGTERM").arg(lastOfTerm - term)));
    QVERIFY2(ended < 5 * kActMs, qPrintable(measured.join(QLatin1Char('\n'))));
}

QTEST_GUILESS_MAIN(TestVxScanStopUnderLoad)
#include "tst_vxscanstopunderload.moc"
