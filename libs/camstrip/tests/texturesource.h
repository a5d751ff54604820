#pragma once

#include <QDir>
#include <QFile>
#include <QString>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

// A camera stand-in for the tests: an image sequence of a smooth colour texture that moves by a known
// shift per frame. Frames are made so that, after the library's 2.5x reduction and its perspective
// correction, frame k shows texture(u + k * shift) at working-image position u; the expected strips
// are therefore plain blocks of the texture. Frames appear one by one (written, then renamed), so the
// library's image-sequence reader picks each up exactly when the test publishes it.
class TextureSource
{
public:
    static constexpr int kWidth = 1280, kHeight = 720;         // camera frames
    static constexpr int kWorkW = 512, kWorkH = 288;           // working image
    static constexpr int kMarginX = 64, kMarginY = 96;         // texture around the visible part

    TextureSource(const QString &folder, int dx, int dy, int frames)
        : m_folder(folder)
        , m_dx(dx)
        , m_dy(dy)
        , m_frames(frames)
    {
        QDir().mkpath(folder);
        const int tw = kWorkW + 2 * kMarginX + std::abs(dx) * frames + 700;
        const int th = kWorkH + 2 * kMarginY + std::abs(dy) * frames + 200;
        cv::Mat noise(th / 6 + 2, tw / 6 + 2, CV_8UC3);
        cv::RNG rng(1234);
        rng.fill(noise, cv::RNG::UNIFORM, 0, 256);
        cv::resize(noise, m_texture, cv::Size(tw, th), 0, 0, cv::INTER_CUBIC);
        // Map working-image pixels through the library's perspective, camera pixels to working ones.
        const int w = kWorkW, h = kWorkH;
        const cv::Point2f from[4] = {{0.f, 0.f}, {float(w), 0.f}, {float(w), float(h)}, {0.f, float(h)}};
        const cv::Point2f to[4] = {{0.f, float(h / 10)},
                                   {float(w + w / 5), float(-(h / 5))},
                                   {float(w + w / 5), float(h + h / 5)},
                                   {0.f, float(h - h / 10)}};
        const cv::Matx33d m = cv::getPerspectiveTransform(from, to);
        m_mapX.create(kHeight, kWidth, CV_32FC1);
        m_mapY.create(kHeight, kWidth, CV_32FC1);
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x) {
                const double px = (x + 0.5) / 2.5 - 0.5, py = (y + 0.5) / 2.5 - 0.5;
                const cv::Vec3d u = m * cv::Vec3d(px, py, 1.0);
                m_mapX.at<float>(y, x) = float(u[0] / u[2]);
                m_mapY.at<float>(y, x) = float(u[1] / u[2]);
            }
    }

    QString pattern() const { return m_folder + QStringLiteral("/frame_%04d.bmp"); }

    // Texture position of working-image point (0, 0) in frame k.
    cv::Point origin(int k) const
    {
        return {kMarginX + (m_dx < 0 ? -m_dx * m_frames : 0) + k * m_dx,
                kMarginY + (m_dy < 0 ? -m_dy * m_frames : 0) + k * m_dy};
    }

    // The RGB texture block that working-image rows 0..h-1, columns u..u+w-1 of frame k show.
    cv::Mat expected(int k, int u, int w) const
    {
        const cv::Point o = origin(k);
        return m_texture(cv::Rect(o.x + u, o.y, w, kWorkH));
    }

    // Camera frame k in the camera's blue, green, red order.
    cv::Mat frame(int k) const
    {
        cv::Mat rgb, bgr;
        const cv::Point o = origin(k);
        cv::remap(m_texture, rgb, m_mapX + float(o.x), m_mapY + float(o.y), cv::INTER_CUBIC, cv::BORDER_REFLECT);
        cv::cvtColor(rgb, bgr, cv::COLOR_RGB2BGR);
        return bgr;
    }

    bool publish(int k) const
    {
        const QString tmp = m_folder + QStringLiteral("/next.bmp");
        if (!cv::imwrite(tmp.toStdString(), frame(k)))
            return false;
        const QString name = m_folder + QString::asprintf("/frame_%04d.bmp", k);
        QFile::remove(name);
        return QFile::rename(tmp, name);
    }

private:
    QString m_folder;
    int m_dx, m_dy, m_frames;
    cv::Mat m_texture; // RGB
    cv::Mat m_mapX, m_mapY;
};
