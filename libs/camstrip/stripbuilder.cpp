/*
 * Measures how far the picture moved by matching edge maps instead of raw pixels, then cuts or
 * removes strips by that distance. prepare must run first, because process takes its working size
 * and maps from it. process leaves the corrected picture in the working image and the new edge map
 * beside the previous one; finishPass then makes the new map the reference for the next frame.
 * appendStrip is static and changes only what the caller passes in.
 */
#include "stripbuilder.h"

#include <opencv2/calib3d.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <array>
#include <cstdlib>

namespace {

constexpr double kWorkingReduction = 2.5;
constexpr double kCoarseReduction = 2.2;

// Score of one pixel pair, looked up by (a << 8) | b: close values score, strong edges that agree
// score most.
const std::array<unsigned char, 65536> &scoreTable()
{
    // Built once, on the first call. Examples: (100, 101) scores 3, (50, 51) scores 1, (100, 90)
    // scores 1 and (100, 50) scores 0. Two blank pixels also score 1.
    static const std::array<unsigned char, 65536> table = [] {
        std::array<unsigned char, 65536> t{};
        for (int a = 0; a < 256; ++a)
            for (int b = 0; b < 256; ++b) {
                const int d = std::abs(a - b);
                t[size_t(a << 8 | b)] = d < 2 ? (a > 90 ? 3 : 1) : (d < 15 ? 1 : 0);
            }
        return t;
    }();
    return table;
}

// The division comes first, so all bands are equally high: for h = 288 the limits are 57, 114, 171
// and 228.
int bandLimit(int h, int k) { return k * (h / 5); }

} // namespace

void CStripBuilder::prepare(const cv::Mat &firstFrame, const cv::Mat &cameraMatrix, const cv::Mat &distortion)
{
    const int w = int(firstFrame.cols / kWorkingReduction);
    const int h = int(firstFrame.rows / kWorkingReduction);
    cv::resize(firstFrame, m_working, cv::Size(w, h), 0, 0, cv::INTER_CUBIC);
    // The first processed frame is compared with this blank map.
    m_previous = cv::Mat::zeros(h, w, CV_8UC1);
    cv::initUndistortRectifyMap(cameraMatrix, distortion, cv::Mat(), cameraMatrix, cv::Size(w, h), CV_32FC1, m_mapX,
                                m_mapY);
    // The left side is squeezed by a tenth of the height at each end, while the right side is
    // stretched past the picture by a fifth.
    const cv::Point2f from[4] = {{0.f, 0.f}, {float(w), 0.f}, {float(w), float(h)}, {0.f, float(h)}};
    const cv::Point2f to[4] = {{0.f, float(h / 10)},
                               {float(w + w / 5), float(-(h / 5))},
                               {float(w + w / 5), float(h + h / 5)},
                               {0.f, float(h - h / 10)}};
    cv::getPerspectiveTransform(from, to).convertTo(m_perspective, CV_32F);
    m_grey.create(h, w, CV_8UC1);
    m_previousDx = 0;
}

CStripBuilder::Shift CStripBuilder::process(const cv::Mat &frame, bool keepBgr)
{
    const cv::Size size = m_working.size();
    cv::resize(frame, m_working, size, 0, 0, cv::INTER_CUBIC);
    // remap cannot work in place, so its source has to be a copy.
    m_working.copyTo(m_scratch);
    cv::remap(m_scratch, m_working, m_mapX, m_mapY, cv::INTER_LINEAR, cv::BORDER_CONSTANT, cv::Scalar::all(0));
    if (!keepBgr)
        cv::cvtColor(m_working, m_working, cv::COLOR_BGR2RGB);
    // Where the straightened view reaches outside the frame the working image keeps what it had.
    m_working.copyTo(m_scratch);
    cv::warpPerspective(m_scratch, m_working, m_perspective, size, cv::INTER_LINEAR, cv::BORDER_TRANSPARENT);
    // Red-first weights on the first sample, whatever order the samples are in.
    cv::cvtColor(m_working, m_grey, cv::COLOR_RGB2GRAY);

    int edgeCount = 0;
    const int band = edgeMapAndBand(m_grey, m_edges, edgeCount);
    // The search is centred on the last shift, but by no more than 10 pixels, so one wild estimate
    // cannot carry it away: after a shift of 25 it covers -26 to 46.
    const int m = std::clamp(m_previousDx, -10, 10);
    return estimateShift(m_edges, m_previous, m - 36, m + 36, -28, 28, band, edgeCount >= 500);
}

void CStripBuilder::finishPass(Shift shift)
{
    m_previousDx = shift.dx;
    // Swapping avoids a copy; the old map left in m_edges is cleared when the next one is built.
    std::swap(m_previous, m_edges);
}

int CStripBuilder::edgeMapAndBand(const cv::Mat &grey, cv::Mat &edges, int &edgeCount)
{
    const int h = grey.rows, w = grey.cols;
    edges.create(h, w, CV_8UC1);
    edges.setTo(0);
    const int l1 = bandLimit(h, 1), l2 = bandLimit(h, 2), l3 = bandLimit(h, 3), l4 = bandLimit(h, 4);
    long long sums[5] = {0, 0, 0, 0, 0};
    int counts[5] = {0, 0, 0, 0, 0};
    const int countLimit = w / 2 + 10;

    for (int i = 0; i <= h - 7; ++i) {
        // Rows on a limit and those in the outer fifths fall into entry 0, which the choice of the
        // best band ignores.
        const int band = (i > l1 && i < l2) ? 2 : (i > l2 && i < l3) ? 3 : (i > l3 && i < l4) ? 4 : 0;
        const uchar *g = grey.ptr<uchar>(i);
        uchar *e = edges.ptr<uchar>(i);
        long long sum = 0;
        int count = 0;
        // Columns before 160 stay blank, matching the first column of the fine search; the upper
        // bound keeps j + 6 inside the row.
        for (int j = 160; j <= w - 7; ++j) {
            const int d = std::abs(int(g[j]) - int(g[j + 6]));
            if (d > 20) {
                e[j] = 100;
                sum += 3;
            } else if (d >= 5) {
                e[j] = 50;
                sum += 1;
            } else {
                continue;
            }
            if (j < countLimit)
                ++count;
        }
        sums[band] += sum;
        counts[band] += count;
    }
    // Differences down the columns only strengthen marks; they change neither the sums nor the
    // counts, which are already complete.
    for (int i = 0; i <= h - 7; ++i) {
        const uchar *g = grey.ptr<uchar>(i);
        const uchar *g6 = grey.ptr<uchar>(i + 6);
        uchar *e = edges.ptr<uchar>(i);
        for (int j = 160; j <= w - 7; ++j)
            if (std::abs(int(g[j]) - int(g6[j])) > 20)
                e[j] = 100;
    }
    // On equal sums the lower-numbered band wins.
    int best = 2;
    for (int b = 3; b <= 4; ++b)
        if (sums[b] > sums[best])
            best = b;
    edgeCount = counts[best];
    return best;
}

CStripBuilder::Shift CStripBuilder::matchShift(const cv::Mat &a, const cv::Mat &b, int xMin, int xMax, int yMin,
                                               int yMax, int firstRow, int endRow, int firstColumn, int margin,
                                               bool edgeRich, long long *score)
{
    const unsigned char *table = scoreTable().data();
    const int lastColumn = edgeRich ? a.cols / 2 + 120 : a.cols - margin;
    Shift best;
    long long bestScore = 0;
    for (int dy = yMin; dy <= yMax; ++dy) {
        // The row and column ranges are cut so that r + dy and c + dx stay inside b: with dy = -5
        // the rows start at 5 or later.
        const int r0 = std::max({firstRow, 0, -dy});
        const int r1 = std::min({endRow, a.rows, b.rows - dy});
        for (int dx = xMin; dx <= xMax; ++dx) {
            const int c0 = std::max({firstColumn, 0, -dx});
            const int c1 = std::min({lastColumn, a.cols, b.cols - dx});
            long long s = 0;
            for (int r = r0; r < r1; ++r) {
                const uchar *pa = a.ptr<uchar>(r);
                const uchar *pb = b.ptr<uchar>(r + dy) + dx;
                unsigned rowScore = 0;
                for (int c = c0; c < c1; ++c)
                    rowScore += table[unsigned(pa[c]) << 8 | pb[c]];
                s += rowScore;
            }
            // A tie keeps the earlier candidate, that is the smaller dy, then the smaller dx. If
            // nothing scores, the shift stays (0, 0).
            if (s > bestScore) {
                bestScore = s;
                best = Shift{dx, dy};
            }
        }
    }
    if (score)
        *score = bestScore;
    return best;
}

CStripBuilder::Shift CStripBuilder::estimateShift(const cv::Mat &current, const cv::Mat &previous, int xMin,
                                                  int xMax, int yMin, int yMax, int band, bool edgeRich)
{
    const int h = current.rows;
    const int firstRow = bandLimit(h, band - 1);
    const int endRow = bandLimit(h, band);

    const cv::Size small(int(current.cols / kCoarseReduction), int(current.rows / kCoarseReduction));
    cv::resize(current, m_smallA, small, 0, 0, cv::INTER_CUBIC);
    cv::resize(previous, m_smallB, small, 0, 0, cv::INTER_CUBIC);
    // Truncates towards zero, so -36 becomes -16. The fixed 72 and 27 below are the fine search's
    // 160 and 60 reduced the same way.
    auto reduce = [](int v) { return int(v / kCoarseReduction); };
    const Shift coarse = matchShift(m_smallA, m_smallB, reduce(xMin), reduce(xMax), reduce(yMin), reduce(yMax),
                                    reduce(firstRow), reduce(endRow), 72, 27, edgeRich);
    // Only 5 x 5 candidates are tried at full size: a coarse dx of 10 gives 18 to 22.
    return matchShift(current, previous, 2 * coarse.dx - 2, 2 * coarse.dx + 2, 2 * coarse.dy - 2, 2 * coarse.dy + 2,
                      firstRow, endRow, 160, 60, edgeRich);
}

void CStripBuilder::appendStrip(StripList &strips, cv::Mat &image, Shift shift, bool eraseOnReverse, int trace,
                                int &accX, int &accY)
{
    const int dx = shift.dx;
    // With dx = -7 the position grows by 7 when reversing extends the panorama and falls by 7 when
    // it erases.
    accX += (dx < 0 && !eraseOnReverse) ? -dx : dx;
    accY += shift.dy;
    if (accX < 0) {
        accX = 0;
        accY = 0;
    }
    // Takes the columns just left of the middle. In a 512-wide image with dx = 8 these are 248 to
    // 255; if accX went from 100 to 108, the strip lies at x = 100.
    auto cut = [&](int width) {
        const int middle = image.cols / 2;
        const int first = std::max(middle - width, 0);
        if (middle - first <= 0)
            return;
        // copyTo writes into the padded buffer only because size and type already match; otherwise
        // it would allocate a new one without the padding.
        cv::Mat strip = PanoramaStrip::paddedImage(middle - first, image.rows, image.channels());
        image.colRange(first, middle).copyTo(strip);
        strips.push_back(PanoramaStrip{trace, accX - width, accY, strip});
    };
    if (dx > 0) {
        cut(dx);
    } else if (dx < 0 && !eraseOnReverse) {
        // Backing up keeps extending the panorama, with the picture mirrored.
        cv::flip(image, image, 1);
        cut(-dx);
    } else if (dx < 0) {
        // Erases from the newest strip back. With strips 8 and 5 wide and dx = -9, the 5 goes
        // whole and the 8 is narrowed to 4. An empty list ends the loop early.
        int remaining = -dx;
        while (remaining > 0 && !strips.empty()) {
            PanoramaStrip &last = strips.back();
            if (last.image.cols <= remaining) {
                remaining -= last.image.cols;
                strips.pop_back();
            } else {
                // A fresh image is needed because a column view would keep the old, longer row
                // length, which bufferSize reads. The left columns are kept, so the strip's x
                // still holds.
                cv::Mat narrower = PanoramaStrip::paddedImage(last.image.cols - remaining, last.image.rows,
                                                              last.image.channels());
                last.image.colRange(0, narrower.cols).copyTo(narrower);
                last.image = narrower;
                remaining = 0;
            }
        }
    }
}
