/*
 * Binds a camera library at run time and uses it to run a video panorama or a photo camera beside
 * a recording. CameraLibrary turns each export into a forward that tolerates a missing function,
 * and CCameraControl adds the mode checks, running flags, logging and exception guard on top.
 * Start calls take effect in their own panorama mode and set a running flag, which stop, distance
 * and trace calls test first. Distance reports lead to savePhotoLabel, which fetches a picture
 * from the library and appends it to the current radargram writer under the host's file lock.
 */
#include "cameracontrol.h"

#include "companionnames.h"
#include "gpr2writer.h"
#include "recordinglock.h"

#include <QDir>
#include <QFile>
#include <QImage>

#include <exception>

CameraLibrary::CameraLibrary(const QString &path)
    : m_library(path)
{
    // After a failed load every function pointer stays null, so the forwards below use their
    // fallbacks.
    if (!m_library.load())
        return;
    // Each pointer takes its type from the member it is bound to. Nothing checks that against the
    // library, so a member's signature must match the export exactly. An export that is not found
    // resolves to null.
    const auto bind = [this](auto &fn, const char *name) {
        fn = reinterpret_cast<std::remove_reference_t<decltype(fn)>>(m_library.resolve(name));
    };
    bind(m_play, "panorama_play");
    bind(m_playPhoto, "panorama_play_photo");
    bind(m_stop, "panorama_stop");
    bind(m_stopError, "panorama_stop_error");
    bind(m_photoStop, "panorama_photo_stop");
    bind(m_setCurrentTrace, "panorama_set_current_trace");
    bind(m_photo, "panorama_get_photo");
    bind(m_setVisible, "panorama_set_window_visible");
    bind(m_setRect, "panorama_set_windows_rect");
    bind(m_x, "panorama_get_windows_x");
    bind(m_y, "panorama_get_windows_y");
    bind(m_w, "panorama_get_windows_w");
    bind(m_h, "panorama_get_windows_h");
    // Means that the library file was opened; single exports may still be missing, hence the null
    // test in each forward.
    m_loaded = true;
}

int CameraLibrary::play(int a, int b, int c, int d, char *config, char *file, int e, PanoramaOwner owner)
{
    return m_play ? m_play(a, b, c, d, config, file, e, owner) : -1;
}

int CameraLibrary::playPhoto(int a, int b, int c, int d, char *config, PanoramaOwner owner)
{
    return m_playPhoto ? m_playPhoto(a, b, c, d, config, owner) : -1;
}

void CameraLibrary::stop()
{
    if (m_stop)
        m_stop();
}

QString CameraLibrary::stopError()
{
    // A missing export and a null answer both become an empty string, which stopPanorama takes as
    // nothing to report.
    const char *reason = m_stopError ? m_stopError() : nullptr;
    return reason ? QString::fromLocal8Bit(reason) : QString();
}

void CameraLibrary::photoStop()
{
    if (m_photoStop)
        m_photoStop();
}

void CameraLibrary::setCurrentTrace(int trace)
{
    if (m_setCurrentTrace)
        m_setCurrentTrace(trace);
}

Image_and_coordinates CameraLibrary::photo(int width, int height)
{
    if (m_photo)
        return m_photo(width, height);
    Image_and_coordinates none{};
    none.valid = false;
    return none;
}

void CameraLibrary::setWindowVisible(int visible)
{
    if (m_setVisible)
        m_setVisible(visible);
}

void CameraLibrary::setWindowRect(int x, int y, int w, int h)
{
    if (m_setRect)
        m_setRect(x, y, w, h);
}

QRect CameraLibrary::windowRect()
{
    // A rectangle needs all four values, so one missing export gives a null QRect.
    if (!m_x || !m_y || !m_w || !m_h)
        return QRect();
    const int x = m_x(), y = m_y(), w = m_w(), h = m_h();
    // QRect's second corner is inclusive: x = 10 and w = 640 give a right edge of 649 and a
    // width() of 640.
    return QRect(QPoint(x, y), QPoint(x + w - 1, y + h - 1));
}

// ---------------------------------------------------------------------------------------------

CCameraControl::CCameraControl(CameraLibrary &library, const Settings &settings, Host host)
    : m_library(library)
    , m_settings(settings)
    , m_host(std::move(host))
{
    m_step = settings.fmSaveStep;
    if (m_step < 1) {
        // A step of 0 would take a photo at every distance report.
        m_step = 1;
        // The debug callback is optional here, but later methods call debug and error without a
        // test, so a host has to supply both.
        if (m_host.debug)
            m_host.debug(QStringLiteral("FMSaveStep %1 below 1: photos every 1 m").arg(settings.fmSaveStep));
    }
}

// Results come back through variables the callable captures by reference. If the call throws, they
// keep the values set before it, so callers test the returned bool or preset a failure value.
template<typename F> bool CCameraControl::guarded(const char *what, F &&call)
{
    try {
        call();
        return true;
    } catch (...) {
        m_host.error(QStringLiteral("Exception in %1").arg(QLatin1String(what)));
        return false;
    }
}

QString CCameraControl::panoramaFileFor(const QString &radargramFile)
{
    return QDir::toNativeSeparators(CompanionNames::panoramaFileName(radargramFile));
}

// Codes 0 and 1 both count as started. Code -4 has a message of its own for the panorama; for the
// photo camera it falls through to the general error.
bool CCameraControl::startResult(int result, bool photo)
{
    switch (result) {
    case 0: m_host.debug(QStringLiteral("Panorama started")); return true;
    case 1: m_host.debug(QStringLiteral("Panorama started in 640x480 mode")); return true;
    case -1:
        m_host.error(photo ? QStringLiteral("Panorama error: camera not found")
                           : QStringLiteral("Panorama error: camera no found"));
        return false;
    case -2: m_host.error(QStringLiteral("Panorama error: camera doesn't support 640x480")); return false;
    case -3: m_host.error(QStringLiteral("Panorama error: distortion file not found")); return false;
    case -4:
        if (!photo) {
            m_host.error(QStringLiteral("Panorama error: unable to create file panoPelvar"));
            return false;
        }
        [[fallthrough]];
    default: m_host.error(QStringLiteral("Panorama start error")); return false;
    }
}

void CCameraControl::startPanorama(const QString &radargramFile)
{
    if (m_settings.panoramaMode != 1 || m_settings.writeMode != 1 || m_panoramaRunning.load())
        return;
    const QString file = panoramaFileFor(radargramFile);
    m_host.debug(QStringLiteral("Try to start panorama, distortion file path %1, file name %2")
                     .arg(m_settings.configFolder, file));
    // File names go over in the file system's own encoding.
    QByteArray config = QFile::encodeName(m_settings.configFolder);
    // The library takes non-const char pointers, so the encoded names are held in local arrays
    // whose data() is writable and stays valid through the call.
    QByteArray name = QFile::encodeName(file);
    int result = 0;
    if (!guarded("panorama_play", [&] {
            result = m_library.play(0, 0, 1, debugFlag(), config.data(), name.data(), 0, 0);
        }))
        return;  // an exception is a failed start
    if (startResult(result, false)) {
        // Kept for stopPanorama, which names the file if saving fails.
        m_panoramaFile = file;
        m_panoramaRunning.store(true);
        m_windowOpened = true;
    }
}

void CCameraControl::stopPanorama()
{
    if (!m_panoramaRunning.load())
        return;
    // The library writes the panorama file now, and only it knows whether the disk took it.
    QString reason;
    // The reason is asked for directly after the stop because it describes the last one. If the
    // stop throws, the reason stays empty and the exception entry is the log's record of it.
    guarded("panorama_stop", [&] {
        m_library.stop();
        reason = m_library.stopError();
    });
    m_host.debug(QStringLiteral("Panorama stopped"));
    if (!reason.isEmpty()) {
        m_host.error(QStringLiteral("Panorama could not be saved to %1: %2").arg(m_panoramaFile, reason));
        if (m_host.panoramaNotSaved)
            m_host.panoramaNotSaved(reason);
    }
    // Cleared even after an exception or a failed save; otherwise startPanorama would refuse the
    // next recording.
    m_panoramaRunning.store(false);
}

void CCameraControl::startPhotoCamera()
{
    if (m_settings.panoramaMode != 2 || m_settings.writeMode != 1 || m_photoRunning)
        return;
    m_host.debug(QStringLiteral("Try to start photo, distortion file path %1").arg(m_settings.configFolder));
    QByteArray config = QFile::encodeName(m_settings.configFolder);
    int result = 0;
    if (!guarded("panorama_play_photo", [&] {
            result = m_library.playPhoto(0, 0, 1, debugFlag(), config.data(), 0);
        }))
        return;
    if (startResult(result, true)) {
        m_photoRunning = true;
        m_windowOpened = true;
    }
}

void CCameraControl::stopPhotoCamera()
{
    if (!m_photoRunning)
        return;
    guarded("panorama_photo_stop", [&] { m_library.photoStop(); });
    m_host.debug(QStringLiteral("Photo stopped"));
    m_photoRunning = false;
}

void CCameraControl::newDistance(int d)
{
    if (!m_photoRunning)
        return;
    m_host.debug(QStringLiteral("Try to save photo label"));
    // A negative value means no photo since the last reset. The first report becomes the origin of
    // the grid, whatever its distance.
    if (m_lastPhotoDistance < 0) {
        m_lastPhotoDistance = d;
        savePhotoLabel();
        m_host.debug(QStringLiteral("Save first photo label"));
        return;
    }
    // The difference and the step are compared in 64 bits so that large distances cannot overflow.
    // A smaller distance, as when moving backwards, gives a negative difference and no photo.
    if (qint64(d) - m_lastPhotoDistance >= qint64(m_step) * 1000) {
        savePhotoLabel();
        // Advances by one step rather than to d, so late reports do not shift the grid. With a
        // step of 2 and a first photo at 500 mm, a report at 2730 takes a photo and sets 2500,
        // making the next due at 4500, not 4730. The grid advances even if no label was saved.
        m_lastPhotoDistance += m_step * 1000;
        m_host.debug(QStringLiteral("Photo label has been saved on distance %1, opd=%2").arg(d).arg(m_lastPhotoDistance));
    }
}

bool CCameraControl::savePhotoLabel()
{
    if (!m_photoRunning || !m_host.recording())
        return false;
    {
        // An early test that spares the camera call when there is no radargram. The lock ends with
        // this block, so it is not held while the library delivers the picture.
        const RecordingLock::Urgent lock(*m_host.fileLock);
        if (!m_host.writer())
            return false;
    }
    m_host.debug(QStringLiteral("Try to get photo for the photo label"));
    Image_and_coordinates photo{};
    photo.valid = false;
    if (!guarded("panorama_get_photo", [&] { photo = m_library.photo(0, 0); }))
        photo.valid = false;
    if (!photo.valid) {
        m_host.debug(QStringLiteral("Cannot get photo"));
        return false;
    }
    try {
        m_host.debug(QStringLiteral("Image: width=%1 height=%2 width_original=%3 height_original=%4 depth=%5 "
                                    "nChannels=%6 widthStep=%7")
                         .arg(photo.width).arg(photo.height).arg(photo.width_original).arg(photo.height_original)
                         .arg(photo.depth).arg(photo.nChannels).arg(photo.widthStep));
        // The rows lie at the stride the library reports; a record that does not describe
        // 8-bit three-channel pixels is no photo.
        if (!photo.imageData || photo.width <= 0 || photo.height <= 0 || photo.nChannels != 3 || photo.depth != 8
            || photo.widthStep < 3 * photo.width) {
            m_host.debug(QStringLiteral("Cannot get photo"));
            return false;
        }
        // QImage merely wraps the library's buffer here; copy() gives the label pixels of its own.
        // The stride is passed because rows may be padded: 638 pixels need 1914 bytes, but a row
        // may occupy 1916.
        const QImage image = QImage(photo.imageData, photo.width, photo.height, photo.widthStep,
                                    QImage::Format_RGB888).copy();
        m_host.debug(QStringLiteral("Photo image has been created %1x%2").arg(photo.width).arg(photo.height));
        int id = 0;
        {
            // The polling thread writes into this writer and replaces it at the record cap.
            const RecordingLock::Urgent lock(*m_host.fileLock);
            // Fetched again because the writer seen before the camera call may have been replaced
            // or closed since.
            CGpr2Writer *writer = m_host.writer();
            if (!writer)
                return false;
            id = writer->appendPhotoLabel(image);
            m_host.pendingPhotoLabel->store(id);
        }
        m_host.debug(QStringLiteral("Screenshot has been created, ID=%1").arg(id));
        // Called after the lock's scope has ended, so the callback does not run with the file lock
        // held.
        if (m_host.photoLabelSaved)
            m_host.photoLabelSaved();
        // An ID of 0 counts as no label.
        return id != 0;
    } catch (...) {
        m_host.error(QStringLiteral("Exception in photo label image manipulation"));
        return false;
    }
}

void CCameraControl::setCurrentTrace(int trace)
{
    // Runs on the polling thread, which is why this flag is atomic while m_photoRunning is a plain
    // bool. An exception here reaches the host's error callback on that thread.
    if (m_panoramaRunning.load())
        guarded("panorama_set_current_trace", [&] { m_library.setCurrentTrace(trace); });
}

void CCameraControl::setWindowRect(const QRect &r)
{
    // Window calls do not depend on a running camera, so a position can be set before the first
    // start.
    guarded("panorama_set_windows_rect", [&] { m_library.setWindowRect(r.left(), r.top(), r.width(), r.height()); });
}

QRect CCameraControl::windowRect()
{
    // Stays a null rectangle if the library throws.
    QRect r;
    guarded("panorama_get_windows_x", [&] { r = m_library.windowRect(); });
    return r;
}

void CCameraControl::setWindowVisible(bool visible)
{
    guarded("panorama_set_window_visible", [&] { m_library.setWindowVisible(visible ? 1 : 0); });
}
