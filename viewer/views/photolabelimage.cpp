/*
 * Checks the id, opens the file only if the document holds no handle, checks the stored range and
 * only then seeks, reads and decodes. The opened handle is left in the document, so later calls
 * reuse it.
 */
#include "photolabelimage.h"

#include "programservices.h"
#include "radargramdocument.h"

QImage readPhotoLabelImage(RadargramDocument &document, int id, ProgramServices &log, bool *openFailed)
{
    if (openFailed)
        *openFailed = false;
    log.writeDebugLog(QStringLiteral("Get photo label image, ID=%1").arg(id), 0);
    if (document.m_photoStorageSize == 0) {
        log.writeDebugLog(QStringLiteral("No photo labels in the file"), 0);
        return QImage();
    }
    if (!document.m_photoIds.contains(id)) {
        log.writeDebugLog(QStringLiteral("Incorrect ID"), 0);
        return QImage();
    }
    if (!document.m_file) {
        auto file = std::make_unique<QFile>(document.m_fileName);
        if (!file->open(QIODevice::ReadOnly)) {
            // Not kept: the next request tries the file again.
            log.writeErrorLog(QStringLiteral("File opening error: %1").arg(document.m_fileName));
            if (openFailed)
                *openFailed = true;
            return QImage();
        }
        document.m_file = std::move(file);
    }
    const qint64 offset = document.m_photoOffsets.value(id);
    const qint64 size = document.m_photoSizes.value(id);
    log.writeDebugLog(QStringLiteral("Position=%1, size=%2").arg(offset).arg(size), 0);
    // The end of the picture may touch the end of the photo data but not pass it: with 1000 bytes
    // stored, offset 900 and size 100 are accepted, size 101 is refused.
    if (size <= 0 || offset < 0 || offset + size > document.m_photoStorageSize) {
        log.writeDebugLog(QStringLiteral("Incorrect label size"), 0);
        return QImage();
    }
    QImage image;
    QByteArray bytes;
    if (document.m_file->seek(document.m_photoDataPos + offset))
        bytes = document.m_file->read(size);
    // After a failed seek the array is still empty, and since size is above zero here, the length
    // test catches that as well as a short read.
    if (bytes.size() != size || !image.loadFromData(bytes, "JPG")) {
        log.writeErrorLog(QStringLiteral("Cannot create image"));
        return QImage();
    }
    return image;
}
