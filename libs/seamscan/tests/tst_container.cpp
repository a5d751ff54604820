// The exported container: working areas, settings, queries, layers after the fact, debug logs
// and bad input.
#include "gpr_line.h"
#include "gpr_linescontainer.h"
#include "seamlog.h"
#include "syntheticradargram.h"
#include "workingarea.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <QSet>

#include <iostream>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr int samples = 300;

SyntheticRadargram twoHorizons(double noise = 30.0)
{
    SyntheticRadargram r(samples, noise, 9);
    r.addHorizon({70.0, 0.01, 3.0, 80.0, 5000.0});
    r.addHorizon({190.0, 0.0, 2.0, 60.0, -3000.0});
    return r;
}

// Points TMPDIR (and with it the private work folder) at a test folder while it lives.
class TmpDirOverride
{
public:
    explicit TmpDirOverride(const QString &path) : m_old(qgetenv("TMPDIR")), m_had(qEnvironmentVariableIsSet("TMPDIR"))
    {
        qputenv("TMPDIR", QFile::encodeName(path));
    }
    ~TmpDirOverride()
    {
        if (m_had)
            qputenv("TMPDIR", m_old);
        else
            qunsetenv("TMPDIR");
    }

private:
    QByteArray m_old;
    bool m_had;
};

// The per-container log folders made under a test's TMPDIR.
QStringList containerFolders(const QTemporaryDir &tmp)
{
    const QDir root(QDir(tmp.path()).filePath(QStringLiteral("Trakmore-%1").arg(::getuid())));
    QStringList folders;
    for (const QString &name : root.entryList({QStringLiteral("seamTrackerLog-*")}, QDir::Dirs | QDir::NoDotAndDotDot))
        folders << root.filePath(name);
    return folders;
}

bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

void feed(GPR_LinesContainer &c, const SyntheticRadargram &r, int from, int count)
{
    for (int t = from; t < from + count; ++t) {
        std::vector<short> trace = r.trace(t);
        c.addTrace(trace.data(), samples);
    }
}

void setBands(GPR_LinesContainer &c, int firstStart, int firstEnd, int secondStart, int secondEnd)
{
    int startY[2] = {firstStart, secondStart};
    int endY[2] = {firstEnd, secondEnd};
    c.setWorkingAreas(startY, endY, 2);
}

int lineCount(const WorkingArea *a)
{
    return a->listOf(1).size() + a->listOf(-1).size();
}

QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

class TestContainer : public QObject
{
    Q_OBJECT

private slots:
    void defaultAreaCoversTrace();
    void settingAreasKeepsLines();
    void shrinkingAndGrowing();
    void settingsReachExistingAreasOnly();
    void twoAreasReadTwoCommands();
    void nearestLine();
    void nearestLineTiesGoToLowerArea();
    void layerFromGivenPoints();
    void layerOnNearestLine();
    void automaticLayers();
    void routingOutsideAreas();
    void debugLogs();
    void logsArePrivateAndPerContainer();
    void unwritableLogFolder();
    void logsBoundedWhileRecording();
    void logsOfGoneContainersBounded();
    void logsGoAtTheEndOfTheProgram();
    void logsOfEndedProcessesGo();
    void badInput();
};

void TestContainer::defaultAreaCoversTrace()
{
    GPR_LinesContainer c(false, false);
    QCOMPARE(c.areaCount(), 1);
    QCOMPARE(c.area(0)->startY(), -1);
    QCOMPARE(c.area(0)->endY(), -1);
    feed(c, twoHorizons(), 0, 50);
    // Lines over the whole trace, both horizons.
    std::vector<short> ys;
    int start = -1;
    // Minima from construction: the negative reflection; maxima after setOnlyMax.
    QVERIFY(c.getLineNearestCursor(40, 190, ys, start) <= 3);
    c.setOnlyMax();
    QVERIFY(c.getLineNearestCursor(40, 70, ys, start) <= 3);
}

void TestContainer::settingAreasKeepsLines()
{
    GPR_LinesContainer c(false, false);
    const SyntheticRadargram r = twoHorizons();
    feed(c, r, 0, 40);
    WorkingArea *area = c.area(0);
    const int lines = lineCount(area);
    int startY[1] = {100};
    int endY[1] = {250};
    c.setWorkingAreas(startY, endY, 1);
    QCOMPARE(c.area(0), area);
    QCOMPARE(area->traceCount(), 40);
    QCOMPARE(lineCount(area), lines);
    QCOMPARE(area->startY(), 100);
    // The band applies from the next trace: nothing new above it.
    feed(c, r, 40, 20);
    for (int kind : {1, -1})
        for (const GPR_Line *l : area->listOf(kind).lines())
            if (l && l->end > 40)
                QVERIFY(l->lastY() > 100);
}

void TestContainer::shrinkingAndGrowing()
{
    GPR_LinesContainer c(false, false);
    setBands(c, 0, 150, 150, 299);
    c.setOnlyMax();
    c.setModeLayer(1);
    feed(c, twoHorizons(), 0, 20);
    QCOMPARE(c.area(1)->kind(), 1);
    QVERIFY(lineCount(c.area(1)) > 0);
    int startY[1] = {0};
    int endY[1] = {150};
    c.setWorkingAreas(startY, endY, 1);
    QCOMPARE(c.areaCount(), 1);
    QCOMPARE(c.area(0)->areaCount(), 1);
    setBands(c, 0, 150, 150, 299);
    QCOMPARE(c.areaCount(), 2);
    // A new, empty area with minima and mode 0.
    QCOMPARE(c.area(1)->traceCount(), 0);
    QCOMPARE(lineCount(c.area(1)), 0);
    QCOMPARE(c.area(1)->kind(), -1);
    QCOMPARE(c.area(1)->layerMode(), 0);
    QCOMPARE(c.area(0)->kind(), 1);
    QCOMPARE(c.area(0)->layerMode(), 1);
}

void TestContainer::settingsReachExistingAreasOnly()
{
    // As the acquisition program calls it: settings first, then two bands.
    GPR_LinesContainer c(true, false);
    c.setOnlyMax();
    c.setModeLayer(1);
    setBands(c, 10, 150, 150, 290);
    QCOMPARE(c.area(0)->kind(), 1);
    QCOMPARE(c.area(0)->layerMode(), 1);
    QCOMPARE(c.area(1)->kind(), -1);
    QCOMPARE(c.area(1)->layerMode(), 0);
}

void TestContainer::twoAreasReadTwoCommands()
{
    GPR_LinesContainer c(true, false);
    setBands(c, 10, 150, 150, 290);
    const SyntheticRadargram r = twoHorizons();
    for (int t = 0; t < 30; ++t) {
        std::vector<short> trace = r.trace(t);
        // A third command that would be a position, and guards after the two results.
        int commands[3] = {-1, -1, 5};
        int out[4] = {-9, -9, 1234, 5678};
        c.addTraceAndGetLastPointsLayers(trace.data(), samples, commands, out);
        QVERIFY(out[0] >= -1 && out[1] >= -1);
        QCOMPARE(out[2], 1234);
        QCOMPARE(out[3], 5678);
        if (t > 2) {
            QVERIFY(out[0] > 10 && out[0] < 150);
            QVERIFY(out[1] > 150 && out[1] < 290);
        }
    }
    // The second layer of an area never receives a command: it does not exist.
    std::vector<short> ys;
    int start = 0;
    QCOMPARE(c.getLayer(0, ys, start), 0);
    QCOMPARE(c.getLayer(1, ys, start), 0);
    GPR_Line *second = nullptr;
    QCOMPARE(c.area(0)->getLayer(1, &second), -1);
}

void TestContainer::nearestLine()
{
    GPR_LinesContainer c(false, false);
    std::vector<short> ys{1, 2, 3};
    int start = 77;
    QCOMPARE(c.getLineNearestCursor(0, 100, ys, start), -1);
    QCOMPARE(ys, (std::vector<short>{1, 2, 3}));
    QCOMPARE(start, 77);
    c.setOnlyMax();
    feed(c, twoHorizons(), 0, 60);
    QCOMPARE(c.getLineNearestCursor(60, 100, ys, start), -1); // beyond the last trace
    QCOMPARE(start, 77);
    const int d = c.getLineNearestCursor(30, 73, ys, start);
    QVERIFY(d >= 0 && d <= 4);
    QVERIFY(start <= 30);
    QVERIFY(start + int(ys.size()) > 30);
    QCOMPARE(std::abs(ys[size_t(30 - start)] - 73), d);
}

void TestContainer::nearestLineTiesGoToLowerArea()
{
    // Two areas over the same band see the same lines: the first area wins ties.
    GPR_LinesContainer c(false, false);
    setBands(c, 0, 299, 0, 299);
    feed(c, twoHorizons(), 0, 30);
    std::vector<short> ys;
    int start = 0;
    const int d = c.getLineNearestCursor(20, 190, ys, start);
    QVERIFY(d >= 0);
    const WorkingArea::Nearest first = c.area(0)->findNearestLine(-1, 20, 190);
    QCOMPARE(first.distance, d);
    QCOMPARE(start, first.line->start);
    QCOMPARE(ys, first.line->coordPoints);
}

void TestContainer::layerFromGivenPoints()
{
    GPR_LinesContainer c(false, false);
    c.setLayer(0, {10, 11, 12}, 5);
    std::vector<short> ys;
    int start = -1;
    QCOMPARE(c.getLayer(0, ys, start), 0);
    QCOMPARE(ys, (std::vector<short>{10, 11, 12}));
    QCOMPARE(start, 5);
    // Replacing it, and an empty list that changes nothing.
    c.setLayer(0, {20, 21}, 8);
    c.setLayer(0, {}, 1);
    QCOMPARE(c.getLayer(0, ys, start), 0);
    QCOMPARE(ys, (std::vector<short>{20, 21}));
    QCOMPARE(start, 8);
    QCOMPARE(c.getLayer(1, ys, start), -1);
    c.clearAllLayer();
    QCOMPARE(c.getLayer(0, ys, start), -1);
}

void TestContainer::layerOnNearestLine()
{
    GPR_LinesContainer c(false, false);
    c.setOnlyMax();
    feed(c, twoHorizons(10.0), 0, 120);
    std::vector<short> ys;
    int start = 0;
    QCOMPARE(c.setLayerPosition(0, 40, 72), 0);
    QCOMPARE(c.getLayer(0, ys, start), 0);
    const WorkingArea::Nearest first = c.area(0)->findNearestLine(1, 40, 72);
    QCOMPARE(start, first.line->start);
    QCOMPARE(ys, first.line->coordPoints);

    // Inside the layer: its points up to trace 60 stay, then it goes on along the maximum line
    // nearest to (60, 150).
    const WorkingArea::Nearest second = c.area(0)->findNearestLine(1, 60, 150);
    QCOMPARE(c.setLayerPosition(0, 60, 150), 0);
    QCOMPARE(c.getLayer(0, ys, start), 0);
    QCOMPARE(int(start + ys.size()), std::max(61, second.line->end));
    for (int t = start; t <= 60; ++t)
        QCOMPARE(ys[size_t(t - start)], first.line->coordPoints[size_t(t - first.line->start)]);
    for (int t = 61; t < second.line->end; ++t)
        QCOMPARE(ys[size_t(t - start)], second.line->coordPoints[size_t(t - second.line->start)]);

    // Before the layer's first trace: the layer becomes a copy of the nearest line.
    c.setLayer(0, {80, 80, 80}, 100);
    QCOMPARE(c.setLayerPosition(0, 50, 72), 0);
    QCOMPARE(c.getLayer(0, ys, start), 0);
    const WorkingArea::Nearest third = c.area(0)->findNearestLine(1, 50, 72);
    QCOMPARE(start, third.line->start);
    QCOMPARE(ys, third.line->coordPoints);

    // After its last trace: positions -1 up to the trace before the nearest line's first trace.
    c.setLayer(1, {72, 72}, 0);
    GPR_Line *later = nullptr;
    for (const GPR_Line *l : c.area(0)->listOf(1).lines())
        if (l && l->start > 10 && l->start < 100 && l->length > 5)
            later = const_cast<GPR_Line *>(l);
    QVERIFY(later);
    QCOMPARE(c.setLayerPosition(1, later->start, later->coordPoints[0]), 0);
    QCOMPARE(c.getLayer(1, ys, start), 1); // the second entry of the layer list
    QCOMPARE(start, 0);
    const WorkingArea::Nearest chosen = c.area(0)->findNearestLine(1, later->start, later->coordPoints[0]);
    for (int t = 2; t < chosen.line->start; ++t)
        QCOMPARE(int(ys[size_t(t)]), -1);
    QCOMPARE(int(ys.size()), chosen.line->end);
    // No line at a position: false, nothing changes.
    GPR_LinesContainer empty(false, false);
    QCOMPARE(empty.setLayerPosition(0, 3, 3), -1);
    QCOMPARE(empty.getLayer(0, ys, start), -1);
}

void TestContainer::automaticLayers()
{
    // Chained over the whole radargram: two layers on the two main maxima.
    SyntheticRadargram r(samples, 20.0, 4);
    r.addHorizon({60.0, 0.0, 2.0, 80.0, 5000.0});
    r.addHorizon({180.0, 0.0, 2.0, 60.0, 3000.0});
    GPR_LinesContainer c(false, false);
    c.setOnlyMax();
    feed(c, r, 0, 500);
    c.chooseLayerAuto();
    std::vector<short> ys0, ys1;
    int start0 = -1, start1 = -1;
    QCOMPARE(c.getLayer(0, ys0, start0), 0);
    QCOMPARE(c.getLayer(1, ys1, start1), 1);
    QVERIFY(start0 < 300);
    QVERIFY(std::abs(ys0.back() - 60) <= 4);
    QVERIFY(std::abs(ys1.back() - 180) <= 4);
}

void TestContainer::routingOutsideAreas()
{
    GPR_LinesContainer c(false, false);
    setBands(c, 0, 150, 150, 299);
    feed(c, twoHorizons(), 0, 20);
    std::vector<short> ys{4};
    int start = 9;
    QCOMPARE(c.setLayerPosition(2, 5, 70), -1);
    QCOMPARE(c.setLayerPosition(-1, 5, 70), -1);
    QCOMPARE(c.getLayer(2, ys, start), -1);
    c.setLayer(5, {1, 2}, 0);
    QCOMPARE(ys, std::vector<short>{4});
    QCOMPARE(start, 9);
    // Layer id 1 goes to layer 0 of area 1.
    c.setLayer(1, {200, 201}, 3);
    QCOMPARE(c.getLayer(1, ys, start), 0);
    QCOMPARE(start, 3);
    QCOMPARE(c.getLayer(0, ys, start), -1);
    // No area at all.
    c.setWorkingAreas(nullptr, nullptr, 0);
    QCOMPARE(c.areaCount(), 0);
    QCOMPARE(c.getLayer(0, ys, start), -1);
    int commands[2] = {-1, -1};
    int out[2] = {42, 43};
    std::vector<short> trace = twoHorizons().trace(0);
    c.addTraceAndGetLastPointsLayers(trace.data(), samples, commands, out);
    QCOMPARE(out[0], 42);
    QCOMPARE(out[1], 43);
}

void TestContainer::debugLogs()
{
    QTemporaryDir tmp;
    const TmpDirOverride over(tmp.path());
    {
        GPR_LinesContainer c(true, true);
        int startY[2] = {10, 150};
        int endY[2] = {150, 290};
        c.setWorkingAreas(startY, endY, 2);
        const SyntheticRadargram r = twoHorizons();
        for (int t = 0; t < 3; ++t) {
            std::vector<short> trace = r.trace(t);
            int commands[2] = {-1, t == 2 ? 200 : -1};
            int out[2];
            c.addTraceAndGetLastPointsLayers(trace.data(), samples, commands, out);
        }
    }
    const QStringList folders = containerFolders(tmp);
    QCOMPARE(folders.size(), 1);
    const QDir dir(folders.first());
    const QByteArray main = readFile(dir.filePath(QStringLiteral("seamTrackerLog.txt")));
    QVERIFY(main.startsWith("\nGPR_LinesContainer constructor\n\nGPR_LinesContainer constructor realTime=1\n"
                            "\nGPR_LinesContainer constructor _debug=1\n"));
    QVERIFY(main.contains("startY[0]=10\nendY[0]=10\n") || main.contains("startY[0]=10\n"));
    QVERIFY(main.contains("newUserCoordLayers[1]=200\nnewUserCoordLayers[0]!=-1 =-1\nnewUserCoordLayers[1]!=-1 =200\n"
                          "workingAreasArr.size()=2\n"));
    QVERIFY(main.contains("workingArea->workingAreaEndY[1]=290\n"));
    QVERIFY(main.endsWith("\nGPR_LinesContainer DESTRUCTOR\ndelete workingAreasArr\nclear workingAreasArr\n"));
    const QByteArray area1 = readFile(dir.filePath(QStringLiteral("seamTrackerLogArea1.txt")));
    QVERIFY(area1.startsWith("WorkingArea constructor realTime=1\nWorkingArea constructor _debug=1\n"));
    QVERIFY(area1.contains("\tSTART addTrace \n\txTrace=2\n\tnSamples=300\n"));
    QVERIFY(area1.contains("setLayerPosition start  nSampleY=200\n"));
    QVERIFY(area1.endsWith("delete buffersForBlure\nclear buffersForBlure\n"));
    QVERIFY(QFileInfo::exists(dir.filePath(QStringLiteral("seamTrackerLogArea0.txt"))));

    // Without the debug flag nothing is written.
    QTemporaryDir quiet;
    const TmpDirOverride quietOver(quiet.path());
    {
        GPR_LinesContainer c(false, false);
        feed(c, twoHorizons(), 0, 3);
    }
    QVERIFY(QDir(quiet.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden).isEmpty());
}

void TestContainer::logsArePrivateAndPerContainer()
{
    // Files of the shared temporary folder under the log names (another user's, say) are never
    // opened: each container logs into a folder of its own in the user's private work folder.
    QTemporaryDir tmp;
    const TmpDirOverride over(tmp.path());
    const QByteArray foreign("not the tracker's\n");
    for (const QString &name : {QStringLiteral("seamTrackerLog.txt"), QStringLiteral("seamTrackerLogArea0.txt")})
        QVERIFY(writeFile(QDir(tmp.path()).filePath(name), foreign));
    {
        GPR_LinesContainer first(false, true);
        GPR_LinesContainer second(true, true);
        feed(first, twoHorizons(), 0, 2);
    }
    for (const QString &name : {QStringLiteral("seamTrackerLog.txt"), QStringLiteral("seamTrackerLogArea0.txt")})
        QCOMPARE(readFile(QDir(tmp.path()).filePath(name)), foreign);

    const QString root = QDir(tmp.path()).filePath(QStringLiteral("Trakmore-%1").arg(::getuid()));
    struct stat st {};
    QCOMPARE(::lstat(QFile::encodeName(root).constData(), &st), 0);
    QVERIFY(S_ISDIR(st.st_mode));
    QCOMPARE(int(st.st_mode & 07777), 0700);
    QCOMPARE(st.st_uid, ::getuid());

    const QStringList folders = containerFolders(tmp);
    QCOMPARE(folders.size(), 2);
    QSet<QByteArray> modes;
    for (const QString &folder : folders) {
        const QByteArray log = readFile(QDir(folder).filePath(QStringLiteral("seamTrackerLog.txt")));
        QVERIFY(log.startsWith("\nGPR_LinesContainer constructor\n"));
        QVERIFY(QFileInfo::exists(QDir(folder).filePath(QStringLiteral("seamTrackerLogArea0.txt"))));
        modes.insert(log.mid(0, log.indexOf("_debug")));
    }
    // One log each: the real-time one and the other.
    QCOMPARE(modes.size(), 2);
}

void TestContainer::unwritableLogFolder()
{
    // A temporary folder that names a plain file: no work folder can be made there, no log, and
    // the container works on.
    QTemporaryDir tmp;
    QVERIFY(writeFile(QDir(tmp.path()).filePath(QStringLiteral("file")), "x"));
    const TmpDirOverride over(QDir(tmp.path()).filePath(QStringLiteral("file/sub")));
    std::ostringstream captured;
    std::streambuf *old = std::cout.rdbuf(captured.rdbuf());
    {
        GPR_LinesContainer c(false, true);
        feed(c, twoHorizons(), 0, 30);
        std::vector<short> ys;
        int start = 0;
        QVERIFY(c.getLineNearestCursor(20, 70, ys, start) >= 0); // works on without a log
    }
    std::cout.rdbuf(old);
    QCOMPARE(QByteArray::fromStdString(captured.str()), QByteArray("Error opening file"));
    QCOMPARE(QDir(tmp.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).size(), 1);
}

void TestContainer::logsBoundedWhileRecording()
{
    // Tracking in real time with the debug log on writes several lines a trace into every log:
    // a long recording keeps each log's latest lines and one older copy, no more.
    QTemporaryDir tmp;
    const TmpDirOverride over(tmp.path());
    const SyntheticRadargram r = twoHorizons();
    qint64 written = 0;
    QDir dir;
    {
        GPR_LinesContainer c(true, true);
        int startY[2] = {10, 150};
        int endY[2] = {150, 290};
        c.setWorkingAreas(startY, endY, 2);
        const QStringList folders = containerFolders(tmp);
        QCOMPARE(folders.size(), 1);
        dir.setPath(folders.first());
        const QString area = dir.filePath(QStringLiteral("seamTrackerLogArea0.txt"));
        // Until the area's log has rolled over twice.
        for (int t = 0; t < 200000 && written < 2 * qint64(SeamLog::kRolloverSize) + 1; ++t) {
            const qint64 before = QFileInfo(area).size();
            std::vector<short> trace = r.trace(t % 400);
            int commands[2] = {t == 5 ? 60 : -1, t == 5 ? 200 : -1};
            int out[2];
            c.addTraceAndGetLastPointsLayers(trace.data(), samples, commands, out);
            const qint64 after = QFileInfo(area).size();
            written += after >= before ? after - before : after;
        }
        QVERIFY2(written > 2 * qint64(SeamLog::kRolloverSize), qPrintable(QString::number(written)));
    }
    const QStringList files = dir.entryList(QDir::Files);
    QVERIFY2(files.contains(QStringLiteral("seamTrackerLogArea0.txt1")), qPrintable(files.join(QLatin1Char(' '))));
    qint64 total = 0;
    for (const QString &name : files) {
        const qint64 size = QFileInfo(dir.filePath(name)).size();
        // A file rolls over after the line that took it past the limit.
        QVERIFY2(size <= qint64(SeamLog::kRolloverSize) + 4096, qPrintable(QStringLiteral("%1: %2").arg(name).arg(size)));
        total += size;
    }
    // Three logs (the container and two areas), each with one older copy at most.
    QVERIFY(files.size() <= 6);
    QVERIFY(total <= 6 * (qint64(SeamLog::kRolloverSize) + 4096));
}

void TestContainer::logsGoAtTheEndOfTheProgram()
{
    // The logs are temporary files: a program that ends leaves none of them behind.
    QTemporaryDir tmp;
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("TMPDIR"), tmp.path());
    child.setProcessEnvironment(env);
    child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--log-and-exit")});
    QVERIFY(child.waitForFinished(60000));
    QCOMPARE(child.exitCode(), 0);
    // While it ran the log was there.
    QCOMPARE(child.readAllStandardOutput().trimmed(), QByteArray("logged 1"));
    QCOMPARE(containerFolders(tmp), QStringList());
}

void TestContainer::logsOfGoneContainersBounded()
{
    // Layer tracking switched on and off again and again makes a container each time: of those
    // that are gone only the latest two keep their logs, and a container still at work keeps its
    // own whatever goes.
    QTemporaryDir tmp;
    const TmpDirOverride over(tmp.path());
    GPR_LinesContainer working(true, true);
    const QStringList workingFolder = containerFolders(tmp);
    QCOMPARE(workingFolder.size(), 1);
    QStringList made;
    for (int i = 0; i < 6; ++i) {
        const QStringList before = containerFolders(tmp);
        {
            GPR_LinesContainer c(true, true);
            feed(c, twoHorizons(), 0, 3);
            QStringList now = containerFolders(tmp);
            for (const QString &f : before)
                now.removeOne(f);
            QCOMPARE(now.size(), 1);
            made << now.first();
        }
        QVERIFY(containerFolders(tmp).size() <= 3);
    }
    QStringList expected = workingFolder + made.mid(4);
    expected.sort();
    QStringList left = containerFolders(tmp);
    left.sort();
    QCOMPARE(left, expected);
    for (const QString &folder : made.mid(4))
        QVERIFY(readFile(QDir(folder).filePath(QStringLiteral("seamTrackerLog.txt"))).endsWith("clear workingAreasArr\n"));
    feed(working, twoHorizons(), 0, 3);
    QVERIFY(readFile(QDir(workingFolder.first()).filePath(QStringLiteral("seamTrackerLogArea0.txt"))).contains("\tSTART addTrace \n"));
}

void TestContainer::logsOfEndedProcessesGo()
{
    // A program that ends with a quick exit removes its logs itself; those of a crashed one go
    // when the next process makes its first log folder, or with the removal; a running
    // program's logs stay, whichever process sweeps.
    QTemporaryDir tmp;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("TMPDIR"), tmp.path());
    const auto start = [&](QProcess &p, const char *mode) {
        p.setProcessEnvironment(env);
        p.start(QCoreApplication::applicationFilePath(), {QString::fromLatin1(mode)});
    };
    const auto waitLogged = [](QProcess &p) {
        QByteArray out;
        while (!out.contains('\n') && p.waitForReadyRead(60000))
            out += p.readAllStandardOutput();
        return out.trimmed() == "logged 1";
    };
    const auto runToEnd = [&](const char *mode) {
        QProcess p;
        start(p, mode);
        return p.waitForFinished(60000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    };

    QProcess running;
    start(running, "--log-and-hold");
    QVERIFY(waitLogged(running));
    const QStringList live = containerFolders(tmp);
    QCOMPARE(live.size(), 1);
    QProcess crashed;
    start(crashed, "--log-and-hold");
    QVERIFY(waitLogged(crashed));
    QCOMPARE(containerFolders(tmp).size(), 2);
    crashed.kill();
    QVERIFY(crashed.waitForFinished(60000));
    // And a folder from a run of an earlier version, which took no lock.
    const QString root = QDir(tmp.path()).filePath(QStringLiteral("Trakmore-%1").arg(::getuid()));
    QVERIFY(QDir().mkpath(root + QStringLiteral("/seamTrackerLog-Ab12Cd")));
    QVERIFY(writeFile(root + QStringLiteral("/seamTrackerLog-Ab12Cd/seamTrackerLog.txt"), "old\n"));
    QCOMPARE(containerFolders(tmp).size(), 3);

    // The next process's first folder clears the crashed one's and the old one; its own goes
    // with its end.
    QVERIFY(runToEnd("--log-and-exit"));
    QCOMPARE(containerFolders(tmp), live);
    QVERIFY(QFileInfo::exists(QDir(live.first()).filePath(QStringLiteral("seamTrackerLog.txt"))));

    // A quick exit after the removal leaves nothing of its own either.
    QVERIFY(runToEnd("--log-and-quick-exit"));
    QCOMPARE(containerFolders(tmp), live);

    running.closeWriteChannel();
    QVERIFY(running.waitForFinished(60000));
    QCOMPARE(running.exitCode(), 0);
    QCOMPARE(containerFolders(tmp), QStringList());
}

void TestContainer::badInput()
{
    // Missing samples or bounds: logged and ignored, nothing counted.
    QTemporaryDir tmp;
    const TmpDirOverride over(tmp.path());
    GPR_LinesContainer c(false, true);
    const QStringList folders = containerFolders(tmp);
    QCOMPARE(folders.size(), 1);
    const QDir dir(folders.first());
    c.addTrace(nullptr, 300);
    std::vector<short> trace(10, 100);
    c.addTrace(trace.data(), 0);
    c.addTrace(trace.data(), -5);
    QCOMPARE(c.area(0)->traceCount(), 0);
    c.setWorkingAreas(nullptr, nullptr, 2);
    QCOMPARE(c.areaCount(), 1);
    int commands[2] = {-1, -1};
    int out[2] = {5, 5};
    c.addTraceAndGetLastPointsLayers(nullptr, 300, commands, out);
    QCOMPARE(out[0], -1);
    QCOMPARE(out[1], -1);
    QVERIFY(readFile(dir.filePath(QStringLiteral("seamTrackerLog.txt"))).contains("ERROR addTrace: no samples, nSamples=0\n"));

    // Traces whose length changes, and bands that do not fit: tracked without reading past a
    // trace.
    int startY[1] = {250};
    int endY[1] = {40};
    c.setWorkingAreas(startY, endY, 1);
    const SyntheticRadargram r = twoHorizons();
    for (int t = 0; t < 40; ++t) {
        std::vector<short> full = r.trace(t);
        c.addTrace(full.data(), t % 3 == 0 ? 120 : samples);
    }
    QCOMPARE(c.area(0)->traceCount(), 40);
    // A one-sample trace.
    short one = 1000;
    c.addTrace(&one, 1);
    QCOMPARE(c.area(0)->traceCount(), 41);
}

// The child of logsGoAtTheEndOfTheProgram: a container logs and the program ends normally,
// its container gone before the end, as a program's last window takes its tracker with it.
static int logAndExit()
{
    {
        GPR_LinesContainer c(true, true);
        feed(c, twoHorizons(), 0, 3);
    }
    const QDir root(QDir(qEnvironmentVariable("TMPDIR")).filePath(QStringLiteral("Trakmore-%1").arg(::getuid())));
    const qsizetype logged = root.entryList({QStringLiteral("seamTrackerLog-*")}, QDir::Dirs | QDir::NoDotAndDotDot).size();
    std::cout << "logged " << logged << std::endl;
    return 0;
}

// A program that logs and runs on until its input closes.
static int logAndHold()
{
    GPR_LinesContainer c(true, true);
    feed(c, twoHorizons(), 0, 3);
    std::cout << "logged 1" << std::endl;
    std::string line;
    while (std::getline(std::cin, line)) {
    }
    return 0;
}

// A program that ends with a quick exit, which runs no static destructor, after removing its
// logs.
static int logAndQuickExit()
{
    {
        GPR_LinesContainer c(true, true);
        feed(c, twoHorizons(), 0, 3);
    }
    GPR_LinesContainer::removeLogFolders();
    std::cout.flush();
    std::_Exit(0);
}

int main(int argc, char **argv)
{
    if (argc == 2 && qstrcmp(argv[1], "--log-and-exit") == 0)
        return logAndExit();
    if (argc == 2 && qstrcmp(argv[1], "--log-and-hold") == 0)
        return logAndHold();
    if (argc == 2 && qstrcmp(argv[1], "--log-and-quick-exit") == 0)
        return logAndQuickExit();
    QCoreApplication app(argc, argv);
    TestContainer test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_container.moc"
