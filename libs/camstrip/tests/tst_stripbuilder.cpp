// The strip-building steps of the capture loop on hand-made images.
#include "stripbuilder.h"

#include <QtTest>

#include <opencv2/imgproc.hpp>

// Checks the steps that turn video frames into panorama strips: making an edge map and choosing a
// band of rows, matching two maps to find the shift, and adding or erasing strips by that shift.
// Most tests call the static functions of CStripBuilder on small images whose right answer is
// known in advance. stillSceneAddsNoStrip runs the chain on a builder object, in the order
// prepare, process, finishPass, process, and then appendStrip. The offsets accX and accY belong to
// the caller, and appendStrip updates them in place.
class TestStripBuilder : public QObject
{
    Q_OBJECT

private slots:
    void matchPrefersSmallestDyThenDx();
    void matchWithoutAnyScoreIsNoShift();
    void matchFindsKnownShift_data();
    void matchFindsKnownShift();
    void edgeBandChoice_data();
    void edgeBandChoice();
    void edgesIgnoreTheLeftColumnsAndTheBorder();
    void stillSceneAddsNoStrip();
    void appendStrip_data();
    void appendStrip();
    void reversingWithoutEraseMirrors();

private:
    static cv::Mat randomEdges(int w, int h, quint32 seed);
    static cv::Mat striped(int w, int h);
};

// Uses the values 0, 50 and 100, the same three that edgesIgnoreTheLeftColumnsAndTheBorder expects
// in a real edge map.
cv::Mat TestStripBuilder::randomEdges(int w, int h, quint32 seed)
{
    QRandomGenerator rng(seed);
    cv::Mat m(h, w, CV_8UC1);
    for (int r = 0; r < h; ++r)
        for (int c = 0; c < w; ++c)
            m.at<uchar>(r, c) = uchar(50 * rng.bounded(3));
    return m;
}

cv::Mat TestStripBuilder::striped(int w, int h)
{
    // Column c holds the value c, rows differ by 1000 so every strip is recognisable.
    cv::Mat m(h, w, CV_8UC3);
    for (int r = 0; r < h; ++r)
        for (int c = 0; c < w; ++c)
            m.at<cv::Vec3b>(r, c) = cv::Vec3b(uchar(c), uchar(r), uchar(c / 256));
    return m;
}

void TestStripBuilder::matchPrefersSmallestDyThenDx()
{
    // Blank maps score the same everywhere: the first candidate in loop order wins.
    const cv::Mat blank = cv::Mat::zeros(60, 300, CV_8UC1);
    long long score = 0;
    // The ranges start at dx = -3 and dy = -2, so the expected answer is the lowest corner of the
    // search and not the shift closest to zero.
    const auto s = CStripBuilder::matchShift(blank, blank, -3, 4, -2, 2, 10, 40, 160, 60, false, &score);
    QCOMPARE(s.dx, -3);
    QCOMPARE(s.dy, -2);
    // Blank against blank counts as a match, so the score is above zero. That separates this case
    // from the next test, where nothing matches.
    QVERIFY(score > 0);
}

void TestStripBuilder::matchWithoutAnyScoreIsNoShift()
{
    const cv::Mat a(60, 300, CV_8UC1, cv::Scalar(200));
    const cv::Mat b = cv::Mat::zeros(60, 300, CV_8UC1);
    // 200 against 0 scores nowhere, so the result is (0, 0) and not the first candidate (-5, -3).
    const auto s = CStripBuilder::matchShift(a, b, -5, 5, -3, 3, 10, 40, 160, 60, false);
    QCOMPARE(s.dx, 0);
    QCOMPARE(s.dy, 0);
}

void TestStripBuilder::matchFindsKnownShift_data()
{
    QTest::addColumn<int>("dx");
    QTest::addColumn<int>("dy");
    QTest::addColumn<bool>("edgeRich");
    QTest::newRow("forward") << 9 << 0 << false;
    QTest::newRow("backward and up") << -7 << -3 << false;
    QTest::newRow("edge-rich") << 4 << 2 << true;
}

void TestStripBuilder::matchFindsKnownShift()
{
    QFETCH(int, dx);
    QFETCH(int, dy);
    QFETCH(bool, edgeRich);
    const cv::Mat previous = randomEdges(512, 288, 5);
    // Pixels whose source lies outside the previous map stay 0, as if new picture had come into
    // view.
    cv::Mat current(288, 512, CV_8UC1, cv::Scalar(0));
    // current(r, c) = previous(r + dy, c + dx)
    for (int r = 0; r < 288; ++r)
        for (int c = 0; c < 512; ++c)
            if (r + dy >= 0 && r + dy < 288 && c + dx >= 0 && c + dx < 512)
                current.at<uchar>(r, c) = previous.at<uchar>(r + dy, c + dx);
    // The search of -12 to 12 by -4 to 4 holds all the shifts in the table. Rows 57 and 114 are
    // the limits of band 2 at a height of 288.
    const auto s = CStripBuilder::matchShift(current, previous, -12, 12, -4, 4, 57, 114, 160, 60, edgeRich);
    QCOMPARE(s.dx, dx);
    QCOMPARE(s.dy, dy);
}

void TestStripBuilder::edgeBandChoice_data()
{
    QTest::addColumn<QList<int>>("stepRows"); // rows that get a strong horizontal step
    QTest::addColumn<int>("band");
    // h = 288: bands 2 (58..113), 3 (115..170), 4 (172..227)
    QTest::newRow("tie between 2 and 3 goes to 2") << QList<int>{60, 61, 120, 121} << 2;
    // One step row lies in band 2 and two in band 3, so the larger count wins over the lower band
    // number.
    QTest::newRow("band 3 richest") << QList<int>{60, 120, 121} << 3;
    QTest::newRow("band 4 richest") << QList<int>{200, 201, 202} << 4;
    // Rows 114 and 171 lie between the bands, so row 200 in band 4 is the only one that counts.
    QTest::newRow("rows on a limit count nowhere") << QList<int>{114, 171, 200} << 4;
    // With every count at zero the bands are tied, and the tie goes to band 2 again.
    QTest::newRow("no edges at all") << QList<int>{} << 2;
}

void TestStripBuilder::edgeBandChoice()
{
    QFETCH(QList<int>, stepRows);
    QFETCH(int, band);
    cv::Mat grey(288, 512, CV_8UC1, cv::Scalar(100));
    // The listed rows switch between 100 and 200 every 20 columns, while the other rows stay flat
    // at 100 and have no steps along them.
    for (int r : stepRows)
        for (int c = 0; c < 512; ++c)
            grey.at<uchar>(r, c) = (c / 20) % 2 ? 200 : 100;
    cv::Mat edges;
    // Starts at -1 so that the check below shows the function really set it.
    int count = -1;
    QCOMPARE(CStripBuilder::edgeMapAndBand(grey, edges, count), band);
    QVERIFY(count >= 0);
}

void TestStripBuilder::edgesIgnoreTheLeftColumnsAndTheBorder()
{
    cv::Mat grey(100, 300, CV_8UC1);
    // Noise has strong steps everywhere, so empty areas in the map come from the excluded margins
    // and not from a lack of edges.
    cv::randu(grey, 0, 256);
    cv::Mat edges;
    int count = 0;
    CStripBuilder::edgeMapAndBand(grey, edges, count);
    QCOMPARE(cv::countNonZero(edges.colRange(0, 160)), 0);
    QCOMPARE(cv::countNonZero(edges.colRange(294, 300)), 0);
    QCOMPARE(cv::countNonZero(edges.rowRange(94, 100)), 0);
    // Guards the checks above, which a completely empty map would also pass.
    QVERIFY(cv::countNonZero(edges.colRange(160, 294)) > 0);
    for (int r = 0; r < 100; ++r)
        for (int c = 0; c < 300; ++c) {
            const uchar e = edges.at<uchar>(r, c);
            QVERIFY(e == 0 || e == 50 || e == 100);
        }
}

void TestStripBuilder::stillSceneAddsNoStrip()
{
    cv::Mat frame(720, 1280, CV_8UC3);
    cv::randu(frame, 0, 256);
    cv::GaussianBlur(frame, frame, cv::Size(0, 0), 3);
    // Blurring pulls the noise towards its mean, so this stretches the contrast again to leave
    // edges to match. Values saturate: 128 becomes 112, and 170 becomes 255.
    frame = (frame - 100) * 4;
    // The optical centre (256, 144) is the middle of a 512 x 288 image. With zero distortion
    // coefficients there is no lens bending to correct.
    const cv::Mat camera = (cv::Mat_<double>(3, 3) << 400, 0, 256, 0, 400, 144, 0, 0, 1);
    CStripBuilder builder;
    builder.prepare(frame, camera, cv::Mat::zeros(1, 5, CV_64F));
    // Finishes the pass before the same frame is processed again, so the second shift is measured
    // on a scene that did not move.
    builder.finishPass(builder.process(frame, false)); // against the blank first map
    const auto s = builder.process(frame, false);
    QCOMPARE(s.dx, 0);
    QCOMPARE(s.dy, 0);
    StripList strips;
    int accX = 40, accY = 3;
    CStripBuilder::appendStrip(strips, builder.working(), s, false, 1, accX, accY);
    QVERIFY(strips.empty());
    QCOMPARE(accX, 40);
}

void TestStripBuilder::appendStrip_data()
{
    QTest::addColumn<int>("dx");
    QTest::addColumn<int>("dy");
    QTest::addColumn<bool>("erase");
    QTest::addColumn<int>("accX");
    QTest::addColumn<QList<int>>("widths"); // strip widths afterwards; the list starts as {8, 10}
    QTest::addColumn<int>("newAccX");
    QTest::addColumn<int>("newAccY");
    QTest::newRow("forward") << 6 << 1 << false << 18 << QList<int>{8, 10, 6} << 24 << 6;
    // Without sideways movement no strip is added, but dy still counts: 5 + 2 = 7.
    QTest::newRow("still") << 0 << 2 << false << 18 << QList<int>{8, 10} << 18 << 7;
    QTest::newRow("back 5, erasing, narrows the last") << -5 << 0 << true << 18 << QList<int>{8, 5} << 13 << 5;
    // The last strip's 10 columns go first, then 3 more from the strip before it, which leaves 8 -
    // 3 = 5.
    QTest::newRow("back 13, erasing, across two") << -13 << 0 << true << 18 << QList<int>{5} << 5 << 5;
    // Only 18 columns exist, so both strips go, yet the offset is still 40 - 30 = 10 and is kept.
    QTest::newRow("back 30, erasing, empties the list") << -30 << 0 << true << 40 << QList<int>{} << 10 << 5;
    // Without erasing, moving back makes the panorama longer as well: 18 + 5 = 23.
    QTest::newRow("back 5 without erasing appends") << -5 << 0 << false << 18 << QList<int>{8, 10, 5} << 23 << 5;
    // 18 - 30 is below zero, so both offsets start again at 0 and the dy of 3 is dropped.
    QTest::newRow("offset below zero restarts") << -30 << 3 << true << 18 << QList<int>{} << 0 << 0;
}

void TestStripBuilder::appendStrip()
{
    QFETCH(int, dx);
    QFETCH(int, dy);
    QFETCH(bool, erase);
    QFETCH(int, accX);
    QFETCH(QList<int>, widths);
    QFETCH(int, newAccX);
    QFETCH(int, newAccY);
    StripList strips;
    strips.push_back(PanoramaStrip{1, 0, 0, PanoramaStrip::paddedImage(8, 20)});
    cv::Mat second = PanoramaStrip::paddedImage(10, 20);
    // Column c holds the value c, which lets the end of the test see which columns survived the
    // narrowing.
    for (int c = 0; c < 10; ++c)
        second.col(c).setTo(cv::Scalar::all(c));
    strips.push_back(PanoramaStrip{2, 8, 0, second});
    cv::Mat image = striped(300, 20);
    int accY = 5;
    CStripBuilder::appendStrip(strips, image, {dx, dy}, erase, 9, accX, accY);
    QList<int> got;
    for (const PanoramaStrip &s : strips) {
        got << s.image.cols;
        QCOMPARE(int(s.image.step[0]) % 4, 0);
    }
    QCOMPARE(got, widths);
    QCOMPARE(accX, newAccX);
    QCOMPARE(accY, newAccY);
    if (dx > 0) {
        const PanoramaStrip &s = strips.back();
        QCOMPARE(s.trace, 9);
        // The new strip starts where the panorama ended before this step: 24 - 6 = 18. Its y is
        // the offset after the step.
        QCOMPARE(s.x, newAccX - dx);
        QCOMPARE(s.y, newAccY);
        // The strip is cut from just left of the image's middle: for dx = 6 these are columns 144
        // to 149 of 300.
        for (int c = 0; c < dx; ++c)
            QCOMPARE(int(s.image.at<cv::Vec3b>(3, c)[0]), 150 - dx + c);
    }
    if (erase && widths == QList<int>{8, 5}) {
        // The narrowed strip keeps its leftmost columns, its trace and its place.
        QCOMPARE(strips.back().trace, 2);
        QCOMPARE(strips.back().x, 8);
        for (int c = 0; c < 5; ++c)
            QCOMPARE(int(strips.back().image.at<cv::Vec3b>(0, c)[0]), c);
    }
}

void TestStripBuilder::reversingWithoutEraseMirrors()
{
    StripList strips;
    cv::Mat image = striped(300, 20);
    int accX = 10, accY = 0;
    CStripBuilder::appendStrip(strips, image, {-5, 0}, false, 4, accX, accY);
    QCOMPARE(strips.size(), size_t(1));
    // The strip starts at the old offset of 10, as it does for forward movement.
    QCOMPARE(strips[0].x, 10);
    // Mirrored picture: the five columns left of the middle are the original columns 150..154 reversed.
    for (int c = 0; c < 5; ++c)
        QCOMPARE(int(strips[0].image.at<cv::Vec3b>(0, c)[0]), 154 - c);
}

QTEST_GUILESS_MAIN(TestStripBuilder)
#include "tst_stripbuilder.moc"
