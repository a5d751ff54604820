#include "panoramalibrary.h"

#include "panoramafile.h"
#include "stripcomposer.h"

#include <QDebug>

CPanoramaLibrary &CPanoramaLibrary::instance()
{
    static CPanoramaLibrary library;
    return library;
}

void CPanoramaLibrary::ResultSlot::release()
{
    image.release();
    coords.clear();
    list = TraceCoordinateList{0, nullptr};
}

Image_and_coordinates CPanoramaLibrary::ResultSlot::result(bool valid, int widthOriginal, int heightOriginal,
                                                          bool withCoords)
{
    Image_and_coordinates r{};
    r.valid = valid;
    r.imageData = image.data;
    r.width = image.cols;
    r.height = image.rows;
    r.width_original = widthOriginal;
    r.height_original = heightOriginal;
    r.depth = 8;
    r.nChannels = image.empty() ? 3 : image.channels();
    r.widthStep = image.empty() ? 0 : int(image.step[0]);
    if (withCoords) {
        list = TraceCoordinateList{int32_t(coords.size()), coords.empty() ? nullptr : coords.data()};
        r.traceCoordinates = &list;
    }
    return r;
}

int CPanoramaLibrary::openPanorama(const char *path)
{
    QMutexLocker lock(&m_mutex);
    m_strips.clear();
    m_stop = 0;
    m_currentTrace = 0;
    m_accX = 0;
    m_accY = 0;
    if (!path) {
        qWarning("Camstrip: no panorama file name given");
        return PanoramaFile::CannotOpen;
    }
    return PanoramaFile::read(QString::fromLocal8Bit(path), m_strips);
}

void CPanoramaLibrary::setCurrentTrace(int trace)
{
    QMutexLocker lock(&m_mutex);
    m_currentTrace = trace;
}

Image_and_coordinates CPanoramaLibrary::imageAndCoordinates(int width, int height)
{
    QMutexLocker lock(&m_mutex);
    m_wholeResult.release();
    StripComposer::Canvas c =
        StripComposer::wholePanorama(m_strips, width, height, m_wholeResult.image, m_wholeResult.coords);
    return m_wholeResult.result(c.valid, c.image.cols, c.image.rows, true);
}

Image_and_coordinates CPanoramaLibrary::regionImage(int firstTrace, int endTrace, int width)
{
    QMutexLocker lock(&m_mutex);
    m_rangeResult.release();
    StripComposer::Canvas c = StripComposer::regionByTraces(m_strips, firstTrace, endTrace);
    cv::Size size = c.image.size();
    if (width != 0)
        size = StripComposer::requestedSize(width, 0, c.image.size());
    m_rangeResult.image = StripComposer::resized(c.image, size);
    return m_rangeResult.result(c.valid, c.image.cols, c.image.rows, false);
}

Image_and_coordinates CPanoramaLibrary::regionImagePix(int trace, int width, int height)
{
    QMutexLocker lock(&m_mutex);
    m_pixResult.release();
    const bool valid =
        StripComposer::regionAroundTrace(m_strips, trace, width, height, m_pixResult.image, m_pixResult.coords);
    return m_pixResult.result(valid, width, height, true);
}
