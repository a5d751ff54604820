// Camstrip figures:
//  1. strip building alone (resize, undistort, colour, perspective, edges, two-level shift search,
//     strip append) on in-memory 1280 x 720 frames, in passes per second;
//  2. the whole capture loop through the exports, reading a 1280 x 720 MJPEG test video
//     (CAMSTRIP_TEST_SOURCE), in frames per second, window off;
//  3. panorama_get_region_image_pix on a panorama of 100,000 strips, in microseconds per call.
#include "camstrip.h"
#include "panoramafile.h"
#include "stripbuilder.h"
#include "texturesource.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QThread>

#include <opencv2/videoio.hpp>

#include <cstdio>

namespace {

// The 3 x 3 camera matrix row by row: focal length 400 in both directions, principal point at
// (256, 144). Keep the numbers equal to `camera` in part 1, so that both parts undistort alike.
const char *kIntrinsics = "<?xml version=\"1.0\"?>\n<opencv_storage>\n<Intrinsics type_id=\"opencv-matrix\">\n"
                          "<rows>3</rows><cols>3</cols><dt>f</dt>\n<data>400. 0. 256. 0. 400. 144. 0. 0. 1.</data>"
                          "</Intrinsics>\n</opencv_storage>\n";
// The same five coefficients as `distortion` in part 1, in OpenCV's order: two radial terms, two
// tangential ones and a third radial one.
const char *kDistortion = "<?xml version=\"1.0\"?>\n<opencv_storage>\n<Distortion type_id=\"opencv-matrix\">\n"
                          "<rows>1</rows><cols>5</cols><dt>f</dt>\n<data>-0.1 0.01 0. 0. 0.</data>"
                          "</Distortion>\n</opencv_storage>\n";

// Writes the text as it stands, and nothing when the file cannot be opened. The QFile closes on
// return, so the content is on disk before the capture reads it.
void writeText(const QString &path, const char *text)
{
    QFile f(path);
    if (f.open(QIODevice::WriteOnly))
        f.write(text);
}

// Progress of the running capture, taken from the exports themselves. Only the coordinate count is
// wanted, so the smallest image, 1 x 1, is requested to keep the polling cheap.
int stripCount() { return panorama_get_image_and_coord(1, 1).traceCoordinates->count; }

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    qputenv("OPENCV_LOG_LEVEL", "ERROR");
    // Only warnings and critical messages have a text in this pattern, which keeps debug and info
    // output out of the figures.
    qSetMessagePattern(QStringLiteral("%{if-warning}%{message}%{endif}%{if-critical}%{message}%{endif}"));
    QTemporaryDir dir;
    constexpr int kFrames = 240;
    // All 240 frames are generated before any clock starts, so their making is in none of the
    // timings. They serve part 1 directly and part 2 as the content of the video.
    TextureSource source(dir.filePath(QStringLiteral("frames")), 7, 0, kFrames);
    std::vector<cv::Mat> frames;
    frames.reserve(kFrames);
    for (int k = 0; k < kFrames; ++k)
        frames.push_back(source.frame(k));

    // 1. Strip building alone.
    {
        const cv::Mat camera = (cv::Mat_<double>(3, 3) << 400, 0, 256, 0, 400, 144, 0, 0, 1);
        const cv::Mat distortion = (cv::Mat_<double>(1, 5) << -0.1, 0.01, 0, 0, 0);
        CStripBuilder builder;
        // Frame 0 goes into the preparation, outside the timing, so the loop starts at frame 1 and
        // makes 239 passes; hence kFrames - 1 in the figures.
        builder.prepare(frames[0], camera, distortion);
        StripList strips;
        int accX = 0, accY = 0;
        QElapsedTimer t;
        t.start();
        for (int k = 1; k < kFrames; ++k) {
            // The order matters: appendStrip takes the working image and the shift of this very
            // pass, so it has to come between process and finishPass. accX and accY are declared
            // outside the loop to last over all passes.
            const auto shift = builder.process(frames[size_t(k)], false);
            CStripBuilder::appendStrip(strips, builder.working(), shift, false, k, accX, accY);
            builder.finishPass(shift);
        }
        const double s = double(t.nsecsElapsed()) / 1e9;
        std::printf("strip building, 1280x720 frames: %.1f passes/s (%.2f ms a pass, %zu strips)\n",
                    (kFrames - 1) / s, s * 1000.0 / (kFrames - 1), strips.size());
    }

    // 2. The capture loop through the exports, frames from an MJPEG video.
    {
        const QString video = dir.filePath(QStringLiteral("frames.avi"));
        // OpenCV's built-in MJPEG writer is named explicitly, so no external codec is needed. The
        // size given here has to match the frames.
        cv::VideoWriter writer(video.toStdString(), cv::CAP_OPENCV_MJPEG, cv::VideoWriter::fourcc('M', 'J', 'P', 'G'),
                               30.0, cv::Size(TextureSource::kWidth, TextureSource::kHeight));
        if (!writer.isOpened()) {
            std::printf("capture loop: cannot write the test video\n");
            return 1;
        }
        for (const cv::Mat &f : frames)
            writer.write(f);
        // Finishes the AVI file; it must happen before the video is opened for reading below.
        writer.release();

        QElapsedTimer decode;
        decode.start();
        {
            // Decoding is part of the capture loop's time as well. This figure, which includes
            // opening the file, shows how much of that loop the decoder alone can account for.
            cv::VideoCapture cap(video.toStdString());
            cv::Mat f;
            int n = 0;
            while (cap.read(f))
                ++n;
            std::printf("video decoding alone: %.1f frames/s\n", n / (double(decode.nsecsElapsed()) / 1e9));
        }

        const QString cfg = dir.filePath(QStringLiteral("config"));
        QDir().mkpath(cfg);
        writeText(cfg + QStringLiteral("/Intrinsics.xml"), kIntrinsics);
        writeText(cfg + QStringLiteral("/Distortion.xml"), kDistortion);
        // The video's path has to be in the environment before panorama_play starts the capture.
        qputenv("CAMSTRIP_TEST_SOURCE", QFile::encodeName(video));
        // The exports take plain char pointers, so the encoded paths are held in named arrays that
        // outlive the call.
        QByteArray c = QFile::encodeName(cfg);
        QByteArray p = QFile::encodeName(dir.filePath(QStringLiteral("bench.panoPelvar")));
        QElapsedTimer t;
        t.start();
        if (panorama_play(0, 0, 0, 1, c.data(), p.data(), 0, 0) != 0) {
            std::printf("capture loop: cannot start\n");
            return 1;
        }
        // Two frames go to the start-up grab and the preparation; every other frame makes a strip.
        int last = -1, strips = 0;
        // Polls every 20 ms until 238 strips exist. The 60 s limit ends the wait if some frames
        // never become strips; the rate is then worked out from the strips reached.
        while ((strips = stripCount()) < kFrames - 2 && t.elapsed() < 60000) {
            if (strips != last)
                last = strips;
            QThread::msleep(20);
        }
        const double s = double(t.nsecsElapsed()) / 1e9;
        // Stopping has a clock of its own, so writing the panorama does not lower the frame rate.
        QElapsedTimer stopClock;
        stopClock.start();
        panorama_stop();
        std::printf("capture loop, 1280x720 MJPEG frames: %.1f frames/s (%d strips in %.2f s; stop and write %.0f ms)\n",
                    strips / s, strips, s, double(stopClock.nsecsElapsed()) / 1e6);
    }

    // 3. Region images on 100,000 strips.
    {
        constexpr int kStrips = 100000;
        StripList strips;
        strips.reserve(kStrips);
        // Composition cost does not depend on the pixels: plain rows keep the file small.
        cv::Mat image = PanoramaStrip::paddedImage(8, 288);
        for (int r = 0; r < image.rows; ++r)
            image.row(r).setTo(cv::Scalar(r, 255 - r, 128));
        // Strips lie 8 pixels apart, and the second offset changes every 100 strips, going round
        // from -3 to 3: strip 250 gets 2000 and 2 % 7 - 3 = -1. The same image is used for each
        // strip.
        for (int i = 0; i < kStrips; ++i)
            strips.push_back(PanoramaStrip{i, 8 * i, (i / 100) % 7 - 3, image});
        const QString pano = dir.filePath(QStringLiteral("big.panoPelvar"));
        QElapsedTimer w;
        w.start();
        PanoramaFile::write(pano, strips);
        const double writeMs = double(w.nsecsElapsed()) / 1e6;
        QByteArray p = QFile::encodeName(pano);
        w.restart();
        if (panorama_open_panoPelvar(p.data()) != 0) {
            std::printf("region: cannot open the panorama\n");
            return 1;
        }
        const double openMs = double(w.nsecsElapsed()) / 1e6;
        std::printf("100,000 strips: file write %.0f ms, open %.0f ms (%lld bytes)\n", writeMs, openMs,
                    QFileInfo(pano).size());
        // A fixed seed makes each run ask for the same sequence of traces.
        QRandomGenerator rng(3);
        constexpr int kCalls = 2000;
        QElapsedTimer t;
        t.start();
        for (int k = 0; k < kCalls; ++k)
            panorama_get_region_image_pix(int(rng.bounded(kStrips)), 800, 300);
        std::printf("region image 800x300 on 100,000 strips: %.1f us a call (random traces)\n",
                    double(t.nsecsElapsed()) / 1e3 / kCalls);
        // The same position, 99,990, on each call. Beside the random traces it shows whether a
        // place near the end costs more to find.
        t.restart();
        for (int k = 0; k < kCalls; ++k)
            panorama_get_region_image_pix(kStrips - 10, 800, 300);
        std::printf("region image 800x300 at the end of 100,000 strips: %.1f us a call\n",
                    double(t.nsecsElapsed()) / 1e3 / kCalls);
    }
    return 0;
}
