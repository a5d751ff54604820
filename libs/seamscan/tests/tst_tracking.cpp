// Line tracking of a working area: tracked lines, following, gap filling, joining, bands, and
// the indexed build against the naive build of the same rules on synthetic radargrams.
#include "gpr_line.h"
#include "growingarray.h"
#include "syntheticradargram.h"
#include "traceconditioner.h"
#include "workingarea.h"

#include <QtTest>

#include <bit>
#include <cstring>
#include <memory>
#include <vector>

namespace {

GPR_Line *makeLine(int start, int points, short y, short amplitude, int kind = 1)
{
    auto *l = new GPR_Line(start, y, kind, amplitude);
    for (int i = 1; i < points; ++i)
        l->addPoint(y, amplitude, -1);
    return l;
}

// Every line of both lists, in list order, as text: equal texts mean equal lines.
QByteArray describeLines(const WorkingArea &area)
{
    QByteArray out;
    for (int kind : {1, -1}) {
        for (const GPR_Line *l : area.listOf(kind).lines()) {
            if (!l)
                continue;
            out += QByteArray::number(l->maxMin) + ' ' + QByteArray::number(l->start) + ' '
                   + QByteArray::number(l->end) + ' ' + QByteArray::number(l->realEnd) + ' '
                   + QByteArray::number(l->length) + ' '
                   + QByteArray::number(std::bit_cast<int32_t>(l->middlePower)) + ' '
                   + QByteArray::number(l->nLayerID) + ':';
            out += QByteArray(reinterpret_cast<const char *>(l->coordPoints.data()),
                              int(l->coordPoints.size() * sizeof(int16_t)))
                       .toHex();
            out += '/';
            out += QByteArray(reinterpret_cast<const char *>(l->nambersLayerAuto.data()),
                              int(l->nambersLayerAuto.size() * sizeof(int16_t)))
                       .toHex();
            out += '\n';
        }
        out += "--\n";
    }
    return out;
}

void addBuilds()
{
    QTest::addColumn<bool>("naive");
    QTest::newRow("indexed") << false;
    QTest::newRow("naive") << true;
}

} // namespace

class TestTracking : public QObject
{
    Q_OBJECT

private slots:
    void trackedLine();
    void droppingTheFirstPointMovesNothing();
    void longLineKeepsItsPoints_data();
    void longLineKeepsItsPoints();
    void poolTakesBlocksBack();
    void followingTolerance_data();
    void followingTolerance();
    void firstTrace();
    void gapFilling_data();
    void gapFilling();
    void joinInsertsGapPoints_data();
    void joinInsertsGapPoints();
    void joinWhenToleranceGrows_data();
    void joinWhenToleranceGrows();
    void bandKeepsLinesInside();
    void indexedMatchesNaive_data();
    void indexedMatchesNaive();
};

void TestTracking::trackedLine()
{
    GPR_Line line(7, 40, -1, 30);
    QCOMPARE(line.length, 1);
    QCOMPARE(line.end, 8);
    QCOMPARE(line.middlePower, 30.0f);
    QCOMPARE(int(line.nambersLayerAuto[0]), -1);
    line.addPoint(41, 10, 0);
    line.addPoint(42, 20, 1);
    QCOMPARE(line.middlePower, 20.0f);
    QCOMPARE(line.realEnd, 10);
    line.addGapPoint();
    QCOMPARE(line.end, 11);
    QCOMPARE(line.realEnd, 10);
    QCOMPARE(int(line.coordPoints.back()), 42);
    QCOMPARE(int(line.nambersLayerAuto.back()), -1);
    QCOMPARE(line.middlePower, 20.0f);

    std::unique_ptr<GPR_Line> copy(line.clone());
    QCOMPARE(copy->coordPoints, line.coordPoints);
    QCOMPARE(copy->nambersLayerAuto, line.nambersLayerAuto);
    QCOMPARE(copy->end, line.end);

    std::unique_ptr<GPR_Line> longLine(makeLine(100, 1001, 5, 1));
    longLine->dropFirstPoint();
    QCOMPARE(longLine->length, 1000);
    QCOMPARE(longLine->start, 101);
    QCOMPARE(longLine->end, 1101);
    QCOMPARE(int(longLine->coordPoints.size()), 1000);
    longLine->dropLastPoint();
    QCOMPARE(longLine->end, 1100);
    QCOMPARE(int(longLine->nambersLayerAuto.size()), 999);
}

void TestTracking::droppingTheFirstPointMovesNothing()
{
    // The real-time tracker drops the first point of every long line on every trace: the other
    // points stay where they are, and a line that keeps its length keeps its storage bounded.
    std::unique_ptr<GPR_Line> line(makeLine(0, 1001, 5, 1));
    const int16_t *second = &line->coordPoints[1];
    const int16_t *secondNumber = &line->nambersLayerAuto[1];
    line->dropFirstPoint();
    QCOMPARE(&line->coordPoints[0], second);
    QCOMPARE(&line->nambersLayerAuto[0], secondNumber);
    for (int t = 0; t < 100000; ++t) {
        line->addPoint(short(t % 300), 10, short(t % 2));
        line->dropFirstPoint();
        QVERIFY(line->coordPoints.storedCount() <= 2 * line->coordPoints.size() + 64);
    }
    QCOMPARE(line->length, 1000);
    QCOMPARE(int(line->coordPoints.size()), 1000);
    QCOMPARE(line->start, 100001);
    QCOMPARE(int(line->yAt(line->end - 1)), 99999 % 300);
    QCOMPARE(int(line->coordPoints[0]), (99999 - 999) % 300);
    QCOMPARE(int(line->nambersLayerAuto[0]), (99999 - 999) % 2);
    // The running means of the first and last 15 positions follow the drops.
    const GPR_Line::JoinKey key = line->joinKey();
    int first = 0, last = 0;
    for (int k = 0; k < 15; ++k) {
        first += line->coordPoints[size_t(k)];
        last += line->coordPoints[size_t(1000 - 15 + k)];
    }
    QCOMPARE(key.meanFirst15, first / 15);
    QCOMPARE(key.meanLast15, last / 15);
}

void TestTracking::poolTakesBlocksBack()
{
    // Lines of every class of the pool, made side by side and given back in another order:
    // none writes into another's points, and the pool's pages go back but for one a class.
    const std::size_t outBefore = growing_block::poolBlocksOut();
    const std::size_t heldBefore = growing_block::poolBytesHeld();
    auto y = [](int line, int t) { return short((line * 131 + t * 7) % 511 - 255); };
    std::vector<std::unique_ptr<GPR_Line>> lines;
    for (int k = 0; k < 400; ++k) {
        const int points = 13 + (k * 7919) % 98000;
        lines.emplace_back(new GPR_Line(0, y(k, 0), 1, 10));
        for (int t = 1; t < points; ++t)
            lines.back()->addPoint(y(k, t), 10, -1);
    }
    QCOMPARE(growing_block::poolBlocksOut(), outBefore + 2 * lines.size());
    QVERIFY(growing_block::poolBytesHeld() > heldBefore);
    for (size_t k = 0; k < lines.size(); ++k)
        for (int t = 0; t < lines[k]->length; t += 97)
            QCOMPARE(lines[k]->coordPoints[size_t(t)], y(int(k), t));
    for (size_t k = 0; k < lines.size(); k += 2)
        lines[k].reset();
    for (size_t k = 1; k < lines.size(); k += 2)
        lines[k].reset();
    QCOMPARE(growing_block::poolBlocksOut(), outBefore);
    QVERIFY(growing_block::poolBytesHeld() <= heldBefore + growing_block::pooledClasses * growing_block::hugeBytes);
}

void TestTracking::longLineKeepsItsPoints_data()
{
    // Lengths in the small and middle classes of the pool, and on both sides of the size from
    // which the points get a mapping of their own.
    QTest::addColumn<int>("points");
    QTest::newRow("small class") << 3000;
    QTest::newRow("middle class") << 32768;
    QTest::newRow("largest class") << 98000;
    QTest::newRow("just mapped") << 98400;
    QTest::newRow("remapped") << 400000;
}

void TestTracking::longLineKeepsItsPoints()
{
    // A line of the whole radargram after the fact, then its copy as a layer, then the copy
    // shortened and dropped at the front: every point stays where it was put, in each line.
    QFETCH(int, points);
    auto y = [](int t) { return short((t * 7) % 511 - 255); };
    auto number = [](int t) { return short(t % 3 - 1); };
    std::unique_ptr<GPR_Line> line(new GPR_Line(40, y(0), 1, 100));
    for (int t = 1; t < points; ++t)
        line->addPoint(y(t), 100, number(t));
    std::unique_ptr<GPR_Line> layer(line->clone());
    for (int k = 0; k < 10; ++k) {
        layer->dropLastPoint();
        layer->dropFirstPoint();
    }
    line->addPoint(y(points), 100, number(points));
    QCOMPARE(int(line->coordPoints.size()), points + 1);
    QCOMPARE(int(layer->coordPoints.size()), points - 20);
    for (int t = 1; t <= points; ++t) {
        QCOMPARE(line->coordPoints[size_t(t)], y(t));
        QCOMPARE(line->nambersLayerAuto[size_t(t)], number(t));
        if (t >= 10 && t < points - 10) {
            QCOMPARE(layer->coordPoints[size_t(t - 10)], y(t));
            QCOMPARE(layer->nambersLayerAuto[size_t(t - 10)], number(t));
        }
    }
    QCOMPARE(layer->start, 50);
}

void TestTracking::followingTolerance_data()
{
    QTest::addColumn<int>("md");
    QTest::addColumn<QVector<int>>("extrema");
    QTest::addColumn<int>("y0");
    QTest::addColumn<int>("expected");
    QTest::newRow("4 away taken") << 15 << QVector<int>{54} << 50 << 54;
    QTest::newRow("5 away not") << 15 << QVector<int>{55} << 50 << -1;
    QTest::newRow("tie: smaller sample") << 15 << QVector<int>{47, 53} << 50 << 47;
    QTest::newRow("nearer wins") << 15 << QVector<int>{46, 52} << 50 << 52;
    QTest::newRow("md 2: no tolerance") << 2 << QVector<int>{50} << 50 << -1;
    QTest::newRow("edge of trace") << 15 << QVector<int>{0} << 2 << 0;
}

void TestTracking::followingTolerance()
{
    QFETCH(int, md);
    QFETCH(QVector<int>, extrema);
    QFETCH(int, y0);
    QFETCH(int, expected);
    std::vector<int8_t> map(100, 0);
    for (int e : extrema)
        map[size_t(e)] = -1;
    map[size_t(y0)] = map[size_t(y0)] ? map[size_t(y0)] : int8_t(1); // the other kind is ignored
    QCOMPARE(WorkingArea::followTolerance(15), 5);
    QCOMPARE(WorkingArea::nearestExtremum(map.data(), 100, y0, WorkingArea::followTolerance(md), -1), expected);
}

void TestTracking::firstTrace()
{
    const SyntheticRadargram r = SyntheticRadargram::survey(256, 30.0, 7);
    const std::vector<short> raw = r.trace(0);
    WorkingArea area(false, false, 0, {});
    area.addTrace(raw.data(), 256);

    // One line per extremum of the fine map, each of its kind.
    TraceConditioner c;
    std::vector<short> work(256);
    TraceConditioner::enhancement(raw.data(), work.data(), 256);
    c.blur(work.data(), work.data(), 256);
    std::vector<int8_t> map(256);
    c.localMaximumMinimum(8, work.data(), 256, map.data());
    std::vector<short> spacing(256);
    const int d = TraceConditioner::distanceBetweenMaxMin(map.data(), spacing.data(), 256);
    int maxima = 0, minima = 0;
    for (int i = 0; i < 256; ++i) {
        maxima += map[size_t(i)] == 1;
        minima += map[size_t(i)] == -1;
    }
    QCOMPARE(area.listOf(1).size(), maxima);
    QCOMPARE(area.listOf(-1).size(), minima);
    QCOMPARE(area.meanSpacing(), float(d));
    for (const GPR_Line *l : area.listOf(1).lines())
        QCOMPARE(int(map[size_t(l->coordPoints[0])]), 1);

    WorkingArea empty(false, false, 0, {});
    const std::vector<short> zero(256, 0);
    empty.addTrace(zero.data(), 256);
    QCOMPARE(empty.meanSpacing(), 15.0f);
    QCOMPARE(empty.listOf(1).size() + empty.listOf(-1).size(), 0);
}

void TestTracking::gapFilling_data()
{
    QTest::addColumn<int>("horizonTraces");
    QTest::addColumn<int>("gapPoints");
    QTest::newRow("long line carried 18 traces") << 70 << 18;
    QTest::newRow("short line stops at once") << 30 << 0;
}

void TestTracking::gapFilling()
{
    // A strong flat horizon that vanishes: the line that followed it from trace 0 stops growing
    // after its gap points.
    QFETCH(int, horizonTraces);
    QFETCH(int, gapPoints);
    SyntheticRadargram r(200, 0.0, 1);
    r.addHorizon({80.0, 0.0, 0.0, 100.0, 8000.0});
    const std::vector<short> horizon = r.trace(0);
    const std::vector<short> zero(200, 0);
    for (bool naive : {false, true}) {
        WorkingArea area(false, false, 0, {});
        area.setNaiveTracking(naive);
        for (int t = 0; t < horizonTraces; ++t)
            area.addTrace(horizon.data(), 200);
        for (int t = 0; t < 60; ++t)
            area.addTrace(zero.data(), 200);
        const GPR_Line *line = nullptr;
        for (const GPR_Line *l : area.listOf(1).lines())
            if (l && l->start == 0 && std::abs(l->coordPoints[0] - 80) <= 2)
                line = l;
        QVERIFY(line);
        QVERIFY(line->realEnd >= horizonTraces);
        QVERIFY(line->realEnd < horizonTraces + 5); // the smoothing history fades out
        QCOMPARE(line->end - line->realEnd, gapPoints);
    }
}

void TestTracking::joinInsertsGapPoints_data()
{
    addBuilds();
}

void TestTracking::joinInsertsGapPoints()
{
    QFETCH(bool, naive);
    WorkingArea area(false, false, 0, {});
    area.setNaiveTracking(naive);
    LineList &list = area.listOf(1);
    // 30 points ending at trace 29 (last positions 100), and 10 points from trace 32.
    GPR_Line *first = makeLine(0, 30, 100, 1000);
    GPR_Line *second = makeLine(32, 10, 100, 1000);
    second->coordPoints[3] = 104;
    // A line that a join would not take: far deeper.
    GPR_Line *other = makeLine(31, 10, 160, 1000);
    list.append(first);
    list.append(other);
    list.append(second);
    for (GPR_Line *l : {first, other, second}) {
        list.activate(l);
        list.endChanged(l);
        list.touch(l);
    }
    QCOMPARE(WorkingArea::joinCost(first, second, 9), 18); // dt 3 x 6, e 0
    QCOMPARE(WorkingArea::joinCost(first, other, 9), -1);
    area.combineNearlyLine(15);
    QCOMPARE(area.joinCount(), 1);
    QCOMPARE(list.size(), 2);
    QCOMPARE(first->length, 30 + 2 + 10);
    QCOMPARE(first->end, 42);
    QCOMPARE(int(first->coordPoints[30]), 100);
    QCOMPARE(int(first->coordPoints[31]), 100);
    QCOMPARE(int(first->coordPoints[35]), 104);
    QCOMPARE(first->realEnd, first->end);
}

void TestTracking::joinWhenToleranceGrows_data()
{
    addBuilds();
}

void TestTracking::joinWhenToleranceGrows()
{
    // Two ended lines 10 samples apart: refused while the depth tolerance is 8 (mean spacing
    // 13), joined by a later pass in which nothing changed but the tolerance (10, spacing 16).
    QFETCH(bool, naive);
    WorkingArea area(false, false, 0, {});
    area.setNaiveTracking(naive);
    LineList &list = area.listOf(-1);
    GPR_Line *first = makeLine(0, 120, 80, -2000, -1);
    GPR_Line *second = makeLine(125, 120, 90, -2000, -1);
    list.append(first);
    list.append(second);
    for (GPR_Line *l : {first, second}) {
        list.endChanged(l);
        list.touch(l);
    }
    area.combineNearlyLine(13);
    area.combineNearlyLine(13);
    QCOMPARE(area.joinCount(), 0);
    area.combineNearlyLine(16);
    QCOMPARE(area.joinCount(), 1);
    QCOMPARE(list.size(), 1);
    QCOMPARE(first->end, 245);
    QCOMPARE(int(first->coordPoints[122]), 80);
    QCOMPARE(int(first->coordPoints[125]), 90);
}

void TestTracking::bandKeepsLinesInside()
{
    const SyntheticRadargram r = SyntheticRadargram::survey(400, 200.0, 3);
    WorkingArea area(false, false, 0, {});
    area.setWorkingArea(100, 300, 0, 1);
    for (int t = 0; t < 150; ++t)
        area.addTrace(r.trace(t).data(), 400);
    int points = 0;
    for (int kind : {1, -1}) {
        for (const GPR_Line *l : area.listOf(kind).lines()) {
            if (!l)
                continue;
            for (short y : l->coordPoints) {
                QVERIFY2(y > 100 && y < 300, qPrintable(QString::number(y)));
                ++points;
            }
        }
    }
    QVERIFY(points > 1000);
}

void TestTracking::indexedMatchesNaive_data()
{
    QTest::addColumn<int>("samples");
    QTest::addColumn<int>("traces");
    QTest::addColumn<double>("noise");
    QTest::addColumn<int>("startY");
    QTest::addColumn<int>("endY");
    QTest::addColumn<int>("seed");
    QTest::addColumn<int>("kind"); // 0 survey, 1 horizons only, 2 spacing that widens
    // Whether long lines follow the same extremum side by side for long: the indexed build
    // then lets them ride along with the first of them (see WorkingArea::RideGroup).
    QTest::addColumn<bool>("riders");
    QTest::newRow("quiet horizons") << 160 << 400 << 10.0 << -1 << -1 << 1 << 1 << false;
    QTest::newRow("horizons and hyperbolas") << 200 << 420 << 60.0 << -1 << -1 << 2 << 0 << false;
    QTest::newRow("noisy") << 160 << 360 << 400.0 << -1 << -1 << 3 << 0 << false;
    QTest::newRow("very noisy") << 128 << 300 << 1500.0 << -1 << -1 << 4 << 0 << false;
    QTest::newRow("band") << 240 << 360 << 150.0 << 40 << 180 << 5 << 0 << false;
    QTest::newRow("deep gained noise") << 512 << 700 << 120.0 << -1 << -1 << 11 << 0 << false;
    QTest::newRow("long run") << 128 << 1500 << 100.0 << -1 << -1 << 8 << 0 << false;
    QTest::newRow("spacing widens") << 200 << 400 << 40.0 << -1 << -1 << 6 << 2 << false;
    QTest::newRow("lines side by side") << 512 << 1300 << 120.0 << -1 << -1 << 11 << 0 << true;
}

void TestTracking::indexedMatchesNaive()
{
    QFETCH(int, samples);
    QFETCH(int, traces);
    QFETCH(double, noise);
    QFETCH(int, startY);
    QFETCH(int, endY);
    QFETCH(int, seed);
    QFETCH(int, kind);
    QFETCH(bool, riders);
    SyntheticRadargram r = SyntheticRadargram::survey(samples, noise, uint64_t(seed));
    if (kind == 1) {
        r = SyntheticRadargram(samples, noise, uint64_t(seed));
        r.addHorizon({samples * 0.2, 0.02, 5.0, 120.0, 5000.0});
        r.addHorizon({samples * 0.5, -0.01, 8.0, 70.0, -2500.0});
        r.addHorizon({samples * 0.75, 0.0, 2.0, 33.0, 900.0});
    } else if (kind == 2) {
        // Closely spaced reflections that give way to a few far apart: the mean spacing, and
        // with it the depth tolerance of joins, grows while lines already wait to be joined.
        r = SyntheticRadargram(samples, noise, uint64_t(seed));
        for (int i = 0; i < 14; ++i)
            r.addHorizon({12.0 + 13.0 * i, 0.0, 3.0, 40.0 + 7 * i, (i % 2 ? -1.0 : 1.0) * (1500 + 300 * i), 0, 90});
        r.addHorizon({40.0, 0.01, 6.0, 50.0, 3000.0});
        r.addHorizon({150.0, -0.01, 9.0, 35.0, -2000.0, 60});
    }
    WorkingArea indexed(false, false, 0, {});
    WorkingArea naive(false, false, 0, {});
    naive.setNaiveTracking(true);
    indexed.setWorkingArea(startY, endY, 0, 1);
    naive.setWorkingArea(startY, endY, 0, 1);
    std::vector<short> trace(static_cast<size_t>(samples));
    int mostRiders = 0;
    for (int t = 0; t < traces; ++t) {
        r.trace(t, trace.data());
        indexed.addTrace(trace.data(), samples);
        naive.addTrace(trace.data(), samples);
        mostRiders = std::max(mostRiders, indexed.riderCount());
        // Reading the lines brings the riders up to date and ends their groups: seldom.
        if (t % 97 == 59 || t == traces - 1) {
            const QByteArray a = describeLines(indexed);
            const QByteArray b = describeLines(naive);
            if (a != b) {
                const QList<QByteArray> la = a.split('\n'), lb = b.split('\n');
                for (int i = 0; i < std::min(la.size(), lb.size()); ++i)
                    if (la.at(i) != lb.at(i))
                        QFAIL(qPrintable(QStringLiteral("trace %1, line %2 differs:\n%3\n%4")
                                             .arg(t)
                                             .arg(i)
                                             .arg(QString::fromLatin1(la.at(i).left(200)),
                                                  QString::fromLatin1(lb.at(i).left(200)))));
                QFAIL(qPrintable(QStringLiteral("trace %1: %2 against %3 lines").arg(t).arg(la.size()).arg(lb.size())));
            }
        }
    }
    QCOMPARE(indexed.joinCount(), naive.joinCount());
    QVERIFY2(naive.joinCount() > 0, "the radargram should make lines join");
    if (riders)
        QVERIFY2(mostRiders >= 5, qPrintable(QStringLiteral("%1 riders at most").arg(mostRiders)));
    qInfo("%d lines, %d joins, at most %d riders", indexed.listOf(1).size() + indexed.listOf(-1).size(),
          naive.joinCount(), mostRiders);
}

QTEST_GUILESS_MAIN(TestTracking)
#include "tst_tracking.moc"
