// Real-time layer tracking: automatic choice, following a drifting horizon, the user's
// commands, and bounded memory over long recordings.
#include "gpr_line.h"
#include "gpr_linescontainer.h"
#include "syntheticradargram.h"
#include "workingarea.h"

#include <QtTest>

#include <memory>

namespace {

constexpr int samples = 400;

struct Feed
{
    GPR_LinesContainer &container;
    const SyntheticRadargram &radargram;
    int trace = 0;

    // Adds one trace with the commands given (or none); returns the two results.
    std::pair<int, int> next(int command0 = -1, int command1 = -1)
    {
        std::vector<short> t = radargram.trace(trace++);
        int commands[2] = {command0, command1};
        int out[2] = {-7, -7};
        container.addTraceAndGetLastPointsLayers(t.data(), int(t.size()), commands, out);
        return {out[0], out[1]};
    }

    void skip(int traces)
    {
        for (int i = 0; i < traces; ++i)
            next();
    }
};

// Flat, noiseless reflections at the given (depth, amplitude) pairs.
SyntheticRadargram flat(uint64_t seed, std::initializer_list<std::pair<double, double>> reflections)
{
    SyntheticRadargram r(samples, 0.0, seed);
    for (const auto &[depth, amplitude] : reflections)
        r.addHorizon({depth, 0.0, 0.0, 100.0, amplitude});
    return r;
}

// Two bands following maxima (the settings given after the bands, so both areas get them).
std::unique_ptr<GPR_LinesContainer> twoAreas(int firstEnd = 200)
{
    auto c = std::make_unique<GPR_LinesContainer>(true, false);
    int startY[2] = {10, firstEnd};
    int endY[2] = {firstEnd, samples - 10};
    c->setWorkingAreas(startY, endY, 2);
    c->setOnlyMax();
    c->setModeLayer(0);
    return c;
}

// Depth of the positive peak of a horizon at trace x, in samples.
double depthAt(const SyntheticRadargram::Horizon &h, int x)
{
    return h.depth + h.drift * x + h.waveAmp * std::sin(x * 2.0 * M_PI / h.wavePeriod);
}

// Distinct depths of the lines of the area's kind present at its newest trace.
QVector<int> linePositions(const WorkingArea &area)
{
    QVector<int> depths;
    for (const GPR_Line *l : area.findAllExistingLine(area.traceCount() - 1))
        if (!depths.contains(l->lastY()))
            depths.append(l->lastY());
    std::sort(depths.begin(), depths.end());
    return depths;
}

} // namespace

class TestRealTime : public QObject
{
    Q_OBJECT

private slots:
    void firstTraceHasNoLayer();
    void followsDriftingHorizon();
    void oneAreaChoosesMainLayers();
    void movesUpAndDown();
    void userPosition();
    void memoryStaysBounded();
    void crossingReflectionsLeaveNoLines();
};

void TestRealTime::firstTraceHasNoLayer()
{
    SyntheticRadargram r(samples, 30.0, 1);
    r.addHorizon({100.0, 0.0, 0.0, 50.0, 5000.0});
    GPR_LinesContainer c(true, false);
    Feed feed{c, r};
    QCOMPARE(feed.next(), std::make_pair(-1, -1));
    // With one area a layer needs a line of more than 200 points.
    for (int i = 0; i < 150; ++i)
        QCOMPARE(feed.next(), std::make_pair(-1, -1));
}

void TestRealTime::followsDriftingHorizon()
{
    // One horizon per band, the upper one drifting down by 60 samples with a wander; each band's
    // layer is the strongest line and follows it trace by trace.
    const SyntheticRadargram::Horizon upper{60.0, 0.04, 6.0, 300.0, 6000.0};
    const SyntheticRadargram::Horizon lower{280.0, -0.01, 3.0, 170.0, 2500.0};
    SyntheticRadargram r(samples, 60.0, 2);
    r.addHorizon(upper);
    r.addHorizon(lower);
    auto c = twoAreas();
    Feed feed{*c, r};
    int near0 = 0, near1 = 0;
    const int traces = 1500;
    for (int t = 0; t < traces; ++t) {
        const auto [y0, y1] = feed.next();
        if (t < 5)
            continue;
        near0 += y0 >= 0 && std::abs(y0 - depthAt(upper, t)) <= 3.0;
        near1 += y1 >= 0 && std::abs(y1 - depthAt(lower, t)) <= 3.0;
    }
    QVERIFY2(near0 > (traces - 5) * 95 / 100, qPrintable(QString::number(near0)));
    QVERIFY2(near1 > (traces - 5) * 95 / 100, qPrintable(QString::number(near1)));
}

void TestRealTime::oneAreaChoosesMainLayers()
{
    // One area: layer 0 is the upper and layer 1 the lower main maximum, once their lines have
    // more than 200 points.
    SyntheticRadargram r(samples, 40.0, 3);
    r.addHorizon({90.0, 0.0, 2.0, 120.0, 5000.0});
    r.addHorizon({230.0, 0.0, 2.0, 90.0, 3000.0});
    GPR_LinesContainer c(true, false);
    c.setOnlyMax();
    Feed feed{c, r};
    std::pair<int, int> last{-1, -1};
    for (int t = 0; t < 400; ++t)
        last = feed.next();
    QVERIFY2(std::abs(last.first - 90) <= 4, qPrintable(QString::number(last.first)));
    QVERIFY2(std::abs(last.second - 230) <= 4, qPrintable(QString::number(last.second)));
}

void TestRealTime::movesUpAndDown()
{
    // Flat reflections in the upper band. -2 moves the layer to the next line above among the
    // lines present at the newest trace (skipping lines at the layer's own depth), -3 to the
    // next below; at the shallowest or deepest line nothing changes.
    const SyntheticRadargram r = flat(4, {{50.0, 2500.0}, {100.0, 6000.0}, {150.0, 3000.0}, {300.0, 3000.0}});
    auto c = twoAreas();
    Feed feed{*c, r};
    feed.skip(30);
    int y = feed.next().first;
    QVERIFY(std::abs(y - 100) <= 3); // the strongest line
    const int lower = feed.next().second;
    QVERIFY(std::abs(lower - 300) <= 3);

    const QVector<int> depths = linePositions(*c->area(0));
    QVERIFY(depths.size() >= 3);
    int index = int(depths.indexOf(y));
    QVERIFY(index > 0);
    // Up to the shallowest line, one line per command, then no further.
    for (int step = 0; step < depths.size() + 1; ++step) {
        const auto [now, second] = feed.next(-2);
        index = std::max(index - 1, 0);
        QCOMPARE(now, depths.at(index));
        QCOMPARE(second, lower);
        QCOMPARE(feed.next().first, now); // and it stays there
    }
    // Down to the deepest line of the band.
    for (int step = 0; step < depths.size() + 1; ++step) {
        const int now = feed.next(-3).first;
        index = std::min(index + 1, int(depths.size()) - 1);
        QCOMPARE(now, depths.at(index));
    }
    QCOMPARE(linePositions(*c->area(0)), depths);
}

void TestRealTime::userPosition()
{
    const SyntheticRadargram r = flat(5, {{60.0, 5000.0}, {120.0, 3000.0}, {300.0, 3000.0}});
    auto c = twoAreas();
    Feed feed{*c, r};
    feed.skip(30);
    QVERIFY(std::abs(feed.next().first - 60) <= 3);
    const QVector<int> depths = linePositions(*c->area(0));
    // A click puts the layer on the nearest line present at the newest trace, and it stays.
    for (int click : {125, 97, 20, 180}) {
        int nearest = depths.first();
        for (int d : depths)
            if (std::abs(d - click) < std::abs(nearest - click))
                nearest = d;
        QCOMPARE(feed.next(click).first, nearest);
        QCOMPARE(feed.next().first, nearest);
    }
    // A click in the lower band moves the lower layer only.
    const int upper = feed.next().first;
    const auto [upperNow, lowerNow] = feed.next(-1, 310);
    QCOMPARE(upperNow, upper);
    QVERIFY(std::abs(lowerNow - 300) <= 3);
}

void TestRealTime::memoryStaysBounded()
{
    // A bounded run of the long-recording property (the benchmark runs 1,000,000 traces):
    // lines that ended more than 300 traces ago are dropped unless they are layers, lines are
    // capped at 1000 points, so the number of lines and points does not grow with time.
    const SyntheticRadargram r = SyntheticRadargram::survey(samples, 120.0, 6);
    auto c = twoAreas();
    Feed feed{*c, r};
    auto measure = [&](int &lines, long &points) {
        lines = 0;
        points = 0;
        for (int a = 0; a < c->areaCount(); ++a) {
            WorkingArea *area = c->area(a);
            for (int kind : {1, -1}) {
                for (const GPR_Line *l : area->listOf(kind).lines()) {
                    if (!l)
                        continue;
                    ++lines;
                    points += l->length;
                    QVERIFY(l->length <= 1000);
                    QVERIFY(l->end >= area->traceCount() - 300 || l->nLayerID != -1);
                }
            }
        }
    };
    int firstLines = 0;
    long firstPoints = 0;
    for (int round = 0; round < 4; ++round) {
        for (int t = 0; t < 4000; ++t) {
            // Now and then the operator moves the upper layer.
            feed.next(t % 1000 == 500 ? -3 : t % 1000 == 800 ? -2 : -1);
        }
        int lines = 0;
        long points = 0;
        measure(lines, points);
        if (round == 0) {
            firstLines = lines;
            firstPoints = points;
            continue;
        }
        QVERIFY2(lines < firstLines * 3 / 2 + 50, qPrintable(QStringLiteral("%1 > %2").arg(lines).arg(firstLines)));
        QVERIFY2(points < firstPoints * 3 / 2 + 5000,
                 qPrintable(QStringLiteral("%1 > %2").arg(points).arg(firstPoints)));
    }
}

void TestRealTime::crossingReflectionsLeaveNoLines()
{
    // Lasting flat reflections crossed again and again by a diffraction, as a road with pipes
    // under it: lines that follow a crossing flank end on the flat reflection's extremum. Of the
    // lines that then go on together only one stays, so the number of lines and points does
    // not grow with the length of the recording, while the layers stay where they were.
    SyntheticRadargram r(samples, 0.0, 3);
    r.addHorizon({60.0, 0.0, 0.0, 100.0, 9000.0});
    r.addHorizon({150.0, 0.0, 0.0, 100.0, 6000.0});
    r.addHorizon({260.0, 0.0, 0.0, 100.0, 5000.0});
    r.addHyperbola({50.0, 120.0, 4.0, 4000.0});
    r.setHyperbolaPeriod(100);
    auto c = twoAreas();
    Feed feed{*c, r};
    auto count = [&](long &points) {
        int lines = 0;
        points = 0;
        for (int a = 0; a < c->areaCount(); ++a)
            for (int kind : {1, -1})
                for (const GPR_Line *l : c->area(a)->listOf(kind).lines())
                    if (l) {
                        ++lines;
                        points += l->length;
                    }
        return lines;
    };
    feed.skip(3000);
    const std::pair<int, int> early = feed.next();
    long firstPoints = 0;
    const int firstLines = count(firstPoints);
    feed.skip(27000);
    const std::pair<int, int> late = feed.next();
    long points = 0;
    const int lines = count(points);
    QVERIFY2(lines <= firstLines + 10, qPrintable(QStringLiteral("%1 lines, %2 at first").arg(lines).arg(firstLines)));
    QVERIFY2(points <= firstPoints + 20000, qPrintable(QStringLiteral("%1 points, %2 at first").arg(points).arg(firstPoints)));
    QCOMPARE(late, early);
}

QTEST_GUILESS_MAIN(TestRealTime)
#include "tst_realtime.moc"
