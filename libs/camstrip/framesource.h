#pragma once

#include <opencv2/core.hpp>
#include <opencv2/videoio.hpp>

// Where frames come from: camera 0, or, when the environment variable CAMSTRIP_TEST_SOURCE names a
// video file or an image sequence pattern, that source (machines without a camera, tests, benchmarks).
class FrameSource
{
public:
    bool open();
    bool isOpened() const { return m_capture.isOpened(); }
    // A frame in the camera's blue, green, red order; false when none came.
    bool read(cv::Mat &frame);
    void release() { m_capture.release(); }

private:
    cv::VideoCapture m_capture;
};
