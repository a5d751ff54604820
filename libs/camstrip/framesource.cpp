#include "framesource.h"

#include <QByteArray>
#include <QtGlobal>

bool FrameSource::open()
{
    m_capture.release();
    const QByteArray testSource = qgetenv("CAMSTRIP_TEST_SOURCE");
    if (!testSource.isEmpty()) {
        // The image-sequence reader picks up files as they appear, so a test can pace the frames.
        const int api = testSource.contains('%') ? cv::CAP_IMAGES : cv::CAP_ANY;
        return m_capture.open(testSource.toStdString(), api);
    }
    return m_capture.open(0, cv::CAP_V4L2);
}

bool FrameSource::read(cv::Mat &frame)
{
    if (!m_capture.isOpened())
        return false;
    return m_capture.read(frame) && !frame.empty();
}
