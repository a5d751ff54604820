#pragma once

#include <opencv2/core.hpp>

#include <vector>

// One strip of the panorama: the trace current when it was cut and its top-left corner in panorama
// coordinates. Strip images, like every image the library hands out, keep their rows padded to a
// multiple of 4 bytes, because the file stores that buffer and callers wrap it as a 24-bit image.
struct PanoramaStrip
{
    int trace = 0;
    int x = 0;
    int y = 0;
    cv::Mat image;

    // An 8-bit image of width x height pixels with rows padded to 4 bytes; contents undefined.
    static cv::Mat paddedImage(int width, int height, int channels = 3);
    // Row length in bytes of such an image.
    static int paddedRow(int width, int channels = 3) { return (width * channels + 3) & ~3; }
    // Bytes of the row-padded buffer (what the file stores as raw size).
    static size_t bufferSize(const cv::Mat &image) { return size_t(image.step[0]) * size_t(image.rows); }
};

using StripList = std::vector<PanoramaStrip>;
