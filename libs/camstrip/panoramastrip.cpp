#include "panoramastrip.h"

cv::Mat PanoramaStrip::paddedImage(int width, int height, int channels)
{
    // One byte-wide buffer holds the padded rows; the returned header shares it (reference counted)
    // and sees only the pixel columns.
    const int row = paddedRow(width, channels);
    // Zeroed so that the padding bytes written to the file are always the same.
    cv::Mat storage = cv::Mat::zeros(height, row, CV_8UC1);
    return storage.colRange(0, width * channels).reshape(channels);
}
