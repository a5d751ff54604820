#pragma once

#include "camstrip.h"
#include "panoramastrip.h"

#include <vector>

// Every image the library hands out is composed on demand from a run of strips; the strip list is
// never held as one big picture. All functions here expect the library mutex to be held and return
// row-padded 8-bit images that the caller then owns.
class StripComposer
{
public:
    struct Canvas
    {
        cv::Mat image;
        bool valid = false;   // more than one row high
        int bottomRow = 0;    // canvas row where the newest strip of the run ends
        long long stripBytes = 0; // the pixel bytes of the strips composed: what the file holds
    };

    // The strips [first, end) on a white canvas whose origin is the first strip's x and the smallest
    // y of the run (never above 0). With fewer than two strips in the whole list: a 1 x 1 canvas,
    // not valid. coords, when given, receives {trace, x, y} of each strip in canvas coordinates.
    // A canvas above maxBytes, or mostly white space (damaged strip positions), is refused like a too
    // short list.
    static Canvas compose(const StripList &strips, size_t first, size_t end,
                          std::vector<TraceCoordinate> *coords = nullptr, long long maxBytes = 1LL << 62);

    // The newest width x height of the panorama, rows ending at the newest strip's lower edge.
    static cv::Mat windowImage(const StripList &strips, int width, int height);

    // A width x height piece around trace, unscaled; coords in the piece's coordinates. False when
    // there are fewer than two strips, no strip has a trace at or after trace, or the piece is beyond
    // the canvas limits.
    static bool regionAroundTrace(const StripList &strips, int trace, int width, int height, cv::Mat &image,
                                  std::vector<TraceCoordinate> &coords);

    // The whole panorama scaled by the size rule; coords are the stored strip positions scaled alike.
    // Without a valid canvas, or when the scaled size is refused (see scaled): not valid, the 1 x 1
    // image and the positions as stored.
    static Canvas wholePanorama(const StripList &strips, int width, int height, cv::Mat &image,
                                std::vector<TraceCoordinate> &coords);

    // The run of strips from the first whose trace is at least firstTrace up to the first whose trace
    // is at least endTrace; a 1 x 1 canvas when that run is empty.
    static Canvas regionByTraces(const StripList &strips, int firstTrace, int endTrace);

    // Size rule of the photo and whole-panorama images: 0 x 0 keeps the source size, one side 0
    // follows from the other with the source's aspect ratio (single precision, truncated).
    static cv::Size requestedSize(int width, int height, cv::Size source);

    // A row-padded bicubic resize of source to size (a plain padded copy when the size is the same);
    // an empty image when the size is beyond the canvas limits, or larger than both the source and
    // 64 MiB (damaged or hostile sizes).
    static cv::Mat resized(const cv::Mat &source, cv::Size size);

    // The composed canvas resized to size, at a cost bounded by what its strips hold: an image
    // larger than the canvas may be at most 64 times the strips' pixel bytes, or 1 MiB for a few
    // small strips. An empty image when the size is refused by this or by resized.
    static cv::Mat scaled(const Canvas &canvas, cv::Size size);

    // The 1 x 1 white image that stands for "no image".
    static cv::Mat noImage();

    // A row-padded deep copy.
    static cv::Mat paddedCopy(const cv::Mat &source);
};
