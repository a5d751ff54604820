#include "stripcomposer.h"

#include <opencv2/imgproc.hpp>

#include <QtGlobal>

#include <algorithm>
#include <limits>

namespace {

// Anything larger is a damaged file or a hostile request, not a recording: a whole panorama of
// 100,000 strips of a 1280 x 720 camera needs about 0.7 GiB, a piece around one trace a few MiB.
constexpr qint64 kMaxCanvasSide = qint64(1) << 28;
// A panorama is one strip height tall plus the vertical drift of the survey; every copy of an
// image works row by row, so millions of rows of a few columns cost seconds for a few megabytes.
constexpr qint64 kMaxCanvasRows = qint64(1) << 16;
constexpr qint64 kMaxCanvasBytes = qint64(1) << 30;
constexpr qint64 kMaxRegionCanvasBytes = qint64(1) << 26;
// Strips tile their panorama, so its canvas holds about the strips' own pixels; one that is mostly
// white space (16 times their pixels and above this size) comes from damaged strip positions. The
// size spares only tiny panoramas, whose few rows of drift outweigh their pixels: every image call
// whitens its canvas anew, and a file of a few hundred bytes must not make that megabytes.
constexpr qint64 kMaxSparseCanvasBytes = qint64(1) << 16;
constexpr qint64 kMaxCanvasPerStripBytes = 16;
// Scaling up past this costs seconds of bicubic work for pixels nobody asked the camera for; an
// image is never scaled to more than its own size and this.
constexpr qint64 kMaxUpscaledBytes = qint64(1) << 26;
// A panorama scaled up is made of what its strips hold: by the size rule alone, a small narrow
// canvas of two strips (a file of 86 bytes) asked 64 MiB of bicubic work, a second on a busy
// machine and far more under the sanitizers. Scaled up, an image is at most this many times the
// strips' pixel bytes (8 times each side), or, for a few small strips, a picture of this size.
constexpr qint64 kMaxScaledPerStripBytes = 64;
constexpr qint64 kMaxScaledSmallBytes = qint64(1) << 20;

// Whether an image of this size stays within the canvas limits.
bool fitsCanvas(cv::Size size, int channels)
{
    return size.width > 0 && size.height > 0 && size.width <= kMaxCanvasSide && size.height <= kMaxCanvasRows
        && qint64(size.width) * size.height * channels <= kMaxCanvasBytes;
}

// A scaled coordinate or side, truncated, held within the int range.
int truncatedToInt(float v)
{
    if (!(v > -2147483648.0f))
        return v != v ? 0 : std::numeric_limits<int>::min();
    if (v >= 2147483648.0f)
        return std::numeric_limits<int>::max();
    return int(v);
}

cv::Mat tinyImage()
{
    cv::Mat one = PanoramaStrip::paddedImage(1, 1);
    one.setTo(cv::Scalar::all(255));
    return one;
}

qint64 rightEdge(const PanoramaStrip &s) { return qint64(s.x) + s.image.cols; }

// A position for the caller's 32-bit coordinates: a strip of a damaged file may lie billions of
// pixels off the canvas it is composed on.
int clampedToInt(qint64 v)
{
    return int(std::clamp<qint64>(v, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
}

// Copies the source rectangle (sx, sy, w, h) to (dx, dy), cut to both images. In 64 bits: a
// damaged strip's place may be anywhere in the 32-bit range, and so may its distance to the canvas.
void copyClipped(const cv::Mat &src, qint64 sx, qint64 sy, cv::Mat &dst, qint64 dx, qint64 dy, qint64 w, qint64 h)
{
    if (sx < 0) { dx -= sx; w += sx; sx = 0; }
    if (sy < 0) { dy -= sy; h += sy; sy = 0; }
    if (dx < 0) { sx -= dx; w += dx; dx = 0; }
    if (dy < 0) { sy -= dy; h += dy; dy = 0; }
    w = std::min({w, src.cols - sx, dst.cols - dx});
    h = std::min({h, src.rows - sy, dst.rows - dy});
    if (w <= 0 || h <= 0)
        return;
    // Within both images now, so every value fits their int sides.
    src(cv::Rect(int(sx), int(sy), int(w), int(h))).copyTo(dst(cv::Rect(int(dx), int(dy), int(w), int(h))));
}

// The rule that picks the strip of a trace: the first whose trace is at least T, moved on while the
// next one's trace is still not above T (so the last strip of T when T occurs). -1 when none.
template<typename List, typename TraceOf>
long long centreIndex(const List &list, int trace, TraceOf traceOf)
{
    const long long n = static_cast<long long>(list.size());
    long long i = 0;
    while (i < n && traceOf(list[i]) < trace)
        ++i;
    if (i == n)
        return -1;
    while (i + 1 < n && traceOf(list[i + 1]) <= trace)
        ++i;
    return i;
}

} // namespace

StripComposer::Canvas StripComposer::compose(const StripList &strips, size_t first, size_t end,
                                             std::vector<TraceCoordinate> *coords, long long maxBytes)
{
    Canvas c;
    if (strips.size() < 2 || first >= end || end > strips.size()) {
        c.image = tinyImage();
        return c;
    }
    const PanoramaStrip &last = strips[end - 1];
    const qint64 left = strips[first].x;
    const qint64 right = qint64(last.x) + last.image.cols;
    qint64 top = 0, bottom = 0, stripBytes = 0;
    for (size_t i = first; i < end; ++i) {
        top = std::min<qint64>(top, strips[i].y);
        bottom = std::max<qint64>(bottom, qint64(strips[i].y) + strips[i].image.rows);
        stripBytes += qint64(strips[i].image.total()) * strips[i].image.channels();
    }
    const qint64 w = right - left, h = bottom - top;
    const qint64 canvasLimit =
        std::min({maxBytes, kMaxCanvasBytes, std::max(kMaxSparseCanvasBytes, kMaxCanvasPerStripBytes * stripBytes)});
    if (w <= 0 || h <= 0 || w > kMaxCanvasSide || h > kMaxCanvasRows || w * h * 3 > canvasLimit) {
        qWarning("Camstrip: strips %zu..%zu do not make a usable panorama (%lld x %lld)", first, end, w, h);
        c.image = tinyImage();
        return c;
    }
    c.image = PanoramaStrip::paddedImage(int(w), int(h), last.image.channels());
    c.image.setTo(cv::Scalar::all(255));
    c.bottomRow = int(qint64(last.image.rows) + last.y - top);
    c.stripBytes = stripBytes;
    if (coords)
        coords->reserve(coords->size() + (end - first));
    for (size_t i = first; i < end; ++i) {
        const PanoramaStrip &s = strips[i];
        const qint64 cx = s.x - left, cy = s.y - top;
        copyClipped(s.image, 0, 0, c.image, cx, cy, s.image.cols, s.image.rows);
        if (coords)
            coords->push_back(TraceCoordinate{s.trace, clampedToInt(cx), clampedToInt(cy)});
    }
    c.valid = c.image.rows > 1;
    return c;
}

cv::Mat StripComposer::windowImage(const StripList &strips, int width, int height)
{
    if (strips.size() < 2)
        return tinyImage();
    const size_t n = strips.size();
    const qint64 r = rightEdge(strips[n - 1]);
    size_t i = n - 1;
    while (i > 0 && rightEdge(strips[i]) > r - width)
        --i;
    Canvas c = compose(strips, i, n);
    if (!c.valid || width == 0)
        return c.image;
    const int rw = std::min(width, c.image.cols), rh = std::min(height, c.image.rows);
    if (rw <= 0 || rh <= 0)
        return c.image;
    const int sx = std::max(c.image.cols - width, 0);
    const int sy = c.bottomRow > rh ? c.bottomRow - rh : 0;
    cv::Mat out = PanoramaStrip::paddedImage(rw, rh);
    out.setTo(cv::Scalar::all(255));
    copyClipped(c.image, sx, sy, out, 0, 0, rw, rh);
    return out;
}

bool StripComposer::regionAroundTrace(const StripList &strips, int trace, int width, int height, cv::Mat &image,
                                      std::vector<TraceCoordinate> &coords)
{
    coords.clear();
    if (strips.size() < 2 || !fitsCanvas(cv::Size(width, height), strips.back().image.channels()))
        return false;
    const auto stripTrace = [](const PanoramaStrip &s) { return s.trace; };
    const long long centre = centreIndex(strips, trace, stripTrace);
    if (centre < 0)
        return false;
    const PanoramaStrip &cs = strips[size_t(centre)];
    const qint64 half = width / 2;

    size_t first = size_t(centre);
    while (first > 0 && rightEdge(strips[first]) >= qint64(cs.x) - half)
        --first;
    size_t end = size_t(centre);
    while (end < strips.size() && qint64(strips[end].x) <= qint64(cs.x) + cs.image.cols + half)
        ++end;

    std::vector<TraceCoordinate> canvasCoords;
    Canvas c = compose(strips, first, end, &canvasCoords, kMaxRegionCanvasBytes);
    if (!c.valid)
        return false;
    long long entry = centreIndex(canvasCoords, trace, [](const TraceCoordinate &t) { return t.trace; });
    if (entry < 0)
        entry = centre - static_cast<long long>(first);
    const int cx = canvasCoords[size_t(entry)].x, cy = canvasCoords[size_t(entry)].y;
    const int cw = c.image.cols, ch = c.image.rows;

    const qint64 left = qint64(cx) - half;
    qint64 dstX, srcX, copyW;
    if (left < 0) {
        dstX = -left;
        srcX = 0;
        copyW = (cw - left >= width) ? width + left : cw;
    } else {
        dstX = 0;
        srcX = left;
        copyW = std::min<qint64>(cw - left, width);
    }
    const int copyH = std::min(height, ch);
    const qint64 top = qint64(strips.front().image.rows) - height + cy;
    const qint64 srcY = std::max<qint64>(top, 0);

    image = PanoramaStrip::paddedImage(width, height, c.image.channels());
    image.setTo(cv::Scalar::all(255));
    copyClipped(c.image, srcX, srcY, image, dstX, 0, copyW, copyH);

    for (const TraceCoordinate &t : canvasCoords) {
        const qint64 x = t.x - left, y = t.y - top;
        if (x > 0 && x < width)
            coords.push_back(TraceCoordinate{t.trace, int(x), clampedToInt(y)});
    }
    return true;
}

StripComposer::Canvas StripComposer::wholePanorama(const StripList &strips, int width, int height, cv::Mat &image,
                                                   std::vector<TraceCoordinate> &coords)
{
    coords.clear();
    coords.reserve(strips.size());
    for (const PanoramaStrip &s : strips)
        coords.push_back(TraceCoordinate{s.trace, s.x, s.y});
    Canvas c = compose(strips, 0, strips.size());
    // Without a panorama, or when the scaled size is refused, the result is the 1 x 1 image with
    // the positions as stored; nothing is scaled from the placeholder's size.
    if (c.valid) {
        const cv::Size size = requestedSize(width, height, c.image.size());
        image = scaled(c, size);
        if (!image.empty()) {
            const float sx = float(size.width) / float(c.image.cols);
            const float sy = float(size.height) / float(c.image.rows);
            for (TraceCoordinate &t : coords) {
                t.x = truncatedToInt(float(t.x) * sx);
                t.y = truncatedToInt(float(t.y) * sy);
            }
            return c;
        }
        qWarning("Camstrip: a %d x %d panorama image is refused", size.width, size.height);
    }
    c.valid = false;
    image = tinyImage();
    return c;
}

StripComposer::Canvas StripComposer::regionByTraces(const StripList &strips, int firstTrace, int endTrace)
{
    Canvas c;
    if (strips.size() < 2) {
        c.image = tinyImage();
        return c;
    }
    size_t first = 0;
    while (first < strips.size() && strips[first].trace < firstTrace)
        ++first;
    size_t end = 0;
    while (end < strips.size() && strips[end].trace < endTrace)
        ++end;
    if (end == 0 || first == strips.size() || end <= first) {
        c.image = tinyImage();
        return c;
    }
    return compose(strips, first, end);
}

cv::Size StripComposer::requestedSize(int width, int height, cv::Size source)
{
    int w = width, h = height;
    if (width == 0 && height == 0) {
        w = source.width;
        h = source.height;
    } else if (height == 0) {
        h = truncatedToInt(float(width) / float(source.width) * float(source.height));
    } else if (width == 0) {
        w = truncatedToInt(float(height) / float(source.height) * float(source.width));
    }
    // A side that rounds to nothing (or a negative request) still yields a drawable image.
    return cv::Size(std::max(w, 1), std::max(h, 1));
}

cv::Mat StripComposer::noImage()
{
    return tinyImage();
}

cv::Mat StripComposer::resized(const cv::Mat &source, cv::Size size)
{
    // The canvas check first: it bounds the sides, so the product below cannot overflow.
    if (!fitsCanvas(size, source.channels()))
        return cv::Mat();
    const qint64 bytes = qint64(size.width) * size.height * source.channels();
    if (bytes > qint64(source.total()) * source.channels() && bytes > kMaxUpscaledBytes)
        return cv::Mat();
    if (size == source.size())
        return paddedCopy(source);
    cv::Mat out = PanoramaStrip::paddedImage(size.width, size.height, source.channels());
    cv::resize(source, out, size, 0, 0, cv::INTER_CUBIC);
    return out;
}

cv::Mat StripComposer::scaled(const Canvas &canvas, cv::Size size)
{
    const cv::Mat &source = canvas.image;
    // The canvas check first: it bounds the sides, so the product below cannot overflow.
    if (!fitsCanvas(size, source.channels()))
        return cv::Mat();
    const qint64 bytes = qint64(size.width) * size.height * source.channels();
    const qint64 held = std::max(kMaxScaledSmallBytes, kMaxScaledPerStripBytes * canvas.stripBytes);
    if (bytes > qint64(source.total()) * source.channels() && bytes > held)
        return cv::Mat();
    return resized(source, size);
}

cv::Mat StripComposer::paddedCopy(const cv::Mat &source)
{
    cv::Mat out = PanoramaStrip::paddedImage(source.cols, source.rows, source.channels());
    source.copyTo(out);
    return out;
}
