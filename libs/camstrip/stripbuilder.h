#pragma once

#include "panoramastrip.h"

#include <opencv2/core.hpp>

// Turns camera frames into strips: each frame is reduced to the working image, undistorted, its
// oblique view straightened, and compared with the previous frame to find how far the scene moved.
// The newly seen columns left of the middle become the next strip. Only the capture thread uses an
// instance, so nothing here locks.
class CStripBuilder
{
public:
    struct Shift
    {
        int dx = 0; // positive: the scene moved towards the left edge of the picture
        int dy = 0;
    };

    // Sizes every image after the first frame and makes the undistortion maps and the perspective
    // matrix once. The camera matrix describes the camera at the working image's size.
    void prepare(const cv::Mat &firstFrame, const cv::Mat &cameraMatrix, const cv::Mat &distortion);

    // Corrects the frame into the working image and estimates its shift against the previous frame.
    Shift process(const cv::Mat &frame, bool keepBgr);

    // Ends a pass: this frame's edge map becomes the previous one.
    void finishPass(Shift shift);

    cv::Mat &working() { return m_working; }
    bool isPrepared() const { return !m_working.empty(); }

    // Fills edges from the grey image and returns the band (2, 3 or 4) with the largest edge sum;
    // edgeCount receives that band's count of edges left of the middle.
    static int edgeMapAndBand(const cv::Mat &grey, cv::Mat &edges, int &edgeCount);

    // Best (dx, dy) for a(r, c) ~ b(r + dy, c + dx) over the given rows and columns; score, when given,
    // receives its score. Pairs that fall outside either map do not count.
    static Shift matchShift(const cv::Mat &a, const cv::Mat &b, int xMin, int xMax, int yMin, int yMax,
                            int firstRow, int endRow, int firstColumn, int margin, bool edgeRich,
                            long long *score = nullptr);

    // Coarse search on maps reduced by 2.2, then a fine search around twice the coarse shift.
    Shift estimateShift(const cv::Mat &current, const cv::Mat &previous, int xMin, int xMax, int yMin, int yMax,
                        int band, bool edgeRich);

    // Updates the accumulated offsets and the strip list for the shift found in image.
    static void appendStrip(StripList &strips, cv::Mat &image, Shift shift, bool eraseOnReverse, int trace,
                            int &accX, int &accY);

private:
    cv::Mat m_working;   // W
    cv::Mat m_mapX, m_mapY;
    cv::Mat m_perspective;
    cv::Mat m_grey;      // G
    cv::Mat m_edges;     // E
    cv::Mat m_previous;  // P
    cv::Mat m_scratch;
    cv::Mat m_smallA, m_smallB;
    int m_previousDx = 0;
};
