#pragma once

#include "camstrip.h"
#include "panoramastrip.h"

#include <QMutex>
#include <QString>

#include <atomic>
#include <vector>

// The library's one instance of state behind the panorama_ exports: the strip list, the current
// trace, the accumulated offsets and the result slots, all guarded by one mutex.
class CPanoramaLibrary
{
public:
    static CPanoramaLibrary &instance();

    int openPanorama(const char *path);
    void setCurrentTrace(int trace);

    Image_and_coordinates imageAndCoordinates(int width, int height);
    Image_and_coordinates regionImage(int firstTrace, int endTrace, int width);
    Image_and_coordinates regionImagePix(int trace, int width, int height);

private:
    // What one image-returning export last handed out; kept until its next call.
    struct ResultSlot
    {
        cv::Mat image;
        std::vector<TraceCoordinate> coords;
        TraceCoordinateList list{0, nullptr};

        void release();
        Image_and_coordinates result(bool valid, int widthOriginal, int heightOriginal, bool withCoords);
    };

    CPanoramaLibrary() = default;

    QMutex m_mutex;
    StripList m_strips;
    int m_currentTrace = 0;
    int m_accX = 0;
    int m_accY = 0;
    std::atomic<int> m_stop{1};

    ResultSlot m_wholeResult;
    ResultSlot m_rangeResult;
    ResultSlot m_pixResult;
};
