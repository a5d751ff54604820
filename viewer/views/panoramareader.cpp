/*
 * Loads the panorama library, looks up its two functions and wraps a returned picture in a QImage
 * once its format has been checked. Loading is tried once, in the constructor; if it or either
 * lookup fails, open() answers CannotOpen and region() an invalid Region.
 */
#include "panoramareader.h"

#include "camstrip.h"

#include <QCoreApplication>
#include <QDir>

#include <cstdint>

namespace {

extern "C" {
using OpenFunction = int (*)(char *path);
using RegionFunction = Image_and_coordinates (*)(int trace, int width, int height);
}

} // namespace

PanoramaReader::PanoramaReader(const QString &libraryName)
    : library(libraryName)
{
    if (!library.load())
        return;
    // Kept as untyped pointers and cast back at each call. Nothing checks the signatures declared
    // above, so they must match the library.
    openFn = reinterpret_cast<void *>(library.resolve("panorama_open_panoPelvar"));
    regionFn = reinterpret_cast<void *>(library.resolve("panorama_get_region_image_pix"));
}

PanoramaReader::~PanoramaReader() = default;

QString PanoramaReader::defaultLibrary()
{
    return QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("Camstrip"));
}

int PanoramaReader::open(const QString &path)
{
    if (!isLoaded())
        return CannotOpen;
    // The function takes a writable char pointer, so the path needs a local copy that outlives the
    // call.
    QByteArray name = path.toLocal8Bit();
    return reinterpret_cast<OpenFunction>(openFn)(name.data());
}

PanoramaReader::Region PanoramaReader::region(int trace, int width, int height)
{
    Region result;
    if (!isLoaded() || width <= 0 || height <= 0)
        return result;
    const Image_and_coordinates r = reinterpret_cast<RegionFunction>(regionFn)(trace, width, height);
    // A row must hold three bytes for each pixel: a width of 500 needs a widthStep of at least
    // 1500.
    if (!r.valid || !r.imageData || r.width <= 0 || r.height <= 0 || r.nChannels != 3 || r.depth != 8
        || qint64(r.widthStep) < qint64(r.width) * 3)
        return result;
    const TraceCoordinateList *list = r.traceCoordinates;
    if (!list || list->count <= 0 || !list->items)
        return result;
    result.valid = true;
    result.firstTrace = list->items[0].trace;
    result.lastTrace = list->items[list->count - 1].trace;
    result.image = QImage(r.imageData, r.width, r.height, r.widthStep, QImage::Format_RGB888);
    return result;
}
