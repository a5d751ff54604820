/*
 * Runs recording, live photo and panorama viewing around one shared strip list and one newest
 * camera frame. A start checks that no loop runs, opens the camera, stores the settings, creates
 * the window and only then launches the thread. The loop reads frames, updates the shared data
 * under m_mutex and sends pictures to the window by queued signal, one at a time. A stop raises
 * the flag, joins the threads, closes the window and then writes the strips to the file. The image
 * functions compose from the same data into result slots, and the structs they return point into
 * those slots.
 */
#include "panoramalibrary.h"

#include "panoramafile.h"
#include "panoramawindow.h"
#include "stripbuilder.h"
#include "stripcomposer.h"

#include <QApplication>
#include <QDebug>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>

#include <opencv2/core/persistence.hpp>
#include <opencv2/imgproc.hpp>

#include <cstdio>

namespace {

// The QImage constructor only wraps the matrix's pixels, so copy() is needed: the picture waits in
// another thread's queue after the matrix is gone. The row step is passed on because rows may be
// padded; 10 pixels take 30 bytes but may occupy 32. An empty matrix gives a null QImage.
QImage toQImage(const cv::Mat &image, bool bgr)
{
    if (image.empty())
        return {};
    return QImage(image.data, image.cols, image.rows, int(image.step[0]),
                  bgr ? QImage::Format_BGR888 : QImage::Format_RGB888)
        .copy();
}

// Takes the first top-level node whatever its name, and it must be a map, the form in which OpenCV
// stores a matrix. OpenCV exceptions end here as false, so callers have one failure path. A matrix
// with several channels is refused too.
bool loadMatrix(const QString &path, cv::Mat &matrix)
{
    if (!QFile::exists(path)) {
        qWarning("Camstrip: calibration file %s is missing", qPrintable(path));
        return false;
    }
    try {
        cv::FileStorage fs(QFile::encodeName(path).toStdString(), cv::FileStorage::READ);
        if (!fs.isOpened())
            return false;
        cv::FileNode node = fs.getFirstTopLevelNode();
        if (node.empty() || !node.isMap())
            return false;
        node >> matrix;
    } catch (const cv::Exception &e) {
        qWarning("Camstrip: calibration file %s cannot be read: %s", qPrintable(path), e.what());
        return false;
    }
    return !matrix.empty() && matrix.channels() == 1;
}

} // namespace

CPanoramaLibrary &CPanoramaLibrary::instance()
{
    // Built on the first call and destroyed at process exit, which is when the destructor joins
    // the threads.
    static CPanoramaLibrary library;
    return library;
}

CPanoramaLibrary::~CPanoramaLibrary()
{
    // The process is ending: the loops must not outlive their thread objects.
    m_stop = 1;
    // Destroying a QThread that still runs is fatal in Qt; wait() returns at once for a thread
    // that was never started.
    m_captureThread.wait();
    m_photoThread.wait();
}

// The list is reset together with the vector, because its pointer refers to the vector's storage.
// Pointers handed out from this slot must not be used afterwards.
void CPanoramaLibrary::ResultSlot::release()
{
    image.release();
    coords.clear();
    list = TraceCoordinateList{0, nullptr};
}

// Copies no pixels: the struct points into this slot and holds until the slot is next released. An
// empty image yields null data, zero width, height and step, and 3 channels.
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
        // Built last, since adding to coords could move its storage and leave the pointer stale.
        // Without coordinates traceCoordinates stays null.
        list = TraceCoordinateList{int32_t(coords.size()), coords.empty() ? nullptr : coords.data()};
        r.traceCoordinates = &list;
    }
    return r;
}

// ---- starting and stopping -------------------------------------------------------------------

void CPanoramaLibrary::restartStrips()
{
    // Has to come before a thread starts: m_stop begins at 1 and stays 1 after a stop, and a loop
    // that finds it set ends after one pass.
    m_strips.clear();
    m_currentTrace = 0;
    m_accX = 0;
    m_accY = 0;
    m_stop = 0;
}

bool CPanoramaLibrary::loopRunning() const
{
    return m_captureThread.isRunning() || m_photoThread.isRunning();
}

QString CPanoramaLibrary::configFile(const char *name) const
{
    return m_configDir + QLatin1Char('/') + QLatin1String(name);
}

// Returns 0 or -3. The members are assigned only after both matrices pass the checks, so a failed
// load leaves the previous calibration in place.
int CPanoramaLibrary::loadCalibration()
{
    cv::Mat camera, distortion;
    if (!loadMatrix(configFile("Intrinsics.xml"), camera) || !loadMatrix(configFile("Distortion.xml"), distortion))
        return -3;
    const size_t n = distortion.total();
    // The distortion may be a row or a column, with one of the coefficient counts OpenCV's lens
    // model accepts.
    if (camera.rows != 3 || camera.cols != 3 || (distortion.rows != 1 && distortion.cols != 1)
        || !(n == 4 || n == 5 || n == 8 || n == 12 || n == 14)) {
        qWarning("Camstrip: the calibration in %s is not a 3 x 3 camera matrix with distortion coefficients",
                 qPrintable(m_configDir));
        return -3;
    }
    camera.convertTo(m_cameraMatrix, CV_64F);
    // Becomes one row of doubles whatever the file held; a 5 x 1 column turns into 1 x 5.
    distortion.reshape(1, 1).convertTo(m_distortion, CV_64F);
    return 0;
}

// Returns 0, -1 for a running loop or no camera, -3 for bad calibration, -4 for a file that cannot
// be opened. Bad calibration is found before the strips are emptied, so the old panorama survives
// it; the later failures come after the old panorama is gone.
int CPanoramaLibrary::startSequence(const char *configDir, const char *panoramaFile, bool withCalibration)
{
    if (loopRunning()) {
        // The camera still belongs to the running loop.
        qWarning("Camstrip: a capture or photo loop is still running; stop it before starting again");
        return -1;
    }
    // Cleared only after the check above, so a refused start does not take the file name from the
    // recording in progress.
    m_panoramaFile.clear();
    m_configDir = configDir ? QString::fromLocal8Bit(configDir) : QDir::current().absoluteFilePath(QStringLiteral("config/"));

    if (withCalibration && loadCalibration() != 0)
        return -3;
    {
        QMutexLocker lock(&m_mutex);
        restartStrips();
    }
    if (!m_camera.open()) {
        std::fputs("camera ne naidena\n", stdout);
        std::fflush(stdout);
        return -1;
    }
    cv::Mat frame;
    // Gives the camera up to 21 reads to deliver a first frame, which is discarded. Getting none
    // is no error here, as the capture loop goes on waiting by itself.
    for (int i = 0; i < 21 && !m_camera.read(frame); ++i) {
    }
    // The file is made only once everything else is ready: a start that fails leaves no empty
    // file behind in the recording's folder. Opened without truncation: a panorama already
    // under that name stays whole until the stop replaces it atomically.
    QString fileName;
    bool made = false;
    if (panoramaFile) {
        fileName = QString::fromLocal8Bit(panoramaFile);
        // exists() follows links and says no for a link whose target is missing, so links are
        // tested separately: only a file this start really makes may be removed at the stop.
        made = !QFileInfo::exists(fileName) && !QFileInfo(fileName).isSymLink();
        QFile file(fileName);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Append)) {
            qWarning("Camstrip: cannot create the panorama file %s", qPrintable(fileName));
            return -4;
        }
    }
    // Only a started recording may write its file at the stop.
    m_panoramaFile = fileName;
    m_panoramaFileMade = made;
    return 0;
}

int CPanoramaLibrary::play(int topmost, int keepBgr, int showWindow, const char *configDir, const char *panoramaFile,
                           int eraseOnReverse, PanoramaOwner owner)
{
    int rc = -1;
    m_stopError.clear();
    try {
        rc = startSequence(configDir, panoramaFile, true);
    } catch (const std::exception &e) {
        qWarning("Camstrip: exception in panorama_play: %s", e.what());
        rc = -1;
    }
    if (rc != 0) {
        // The -1 for a running loop must leave that loop's camera and file name alone; after the
        // other failures both are given up.
        if (!loopRunning()) {
            m_camera.release();
            m_panoramaFile.clear();
        }
        return rc;
    }
    // The loop reads these flags without the mutex, so they must be set before the thread starts.
    // The window comes first too, so that its signal connection exists when the first picture is
    // sent.
    m_keepBgr = keepBgr != 0;
    m_showWindow = showWindow != 0;
    m_eraseOnReverse = eraseOnReverse != 0;
    if (m_showWindow)
        createWindow(topmost != 0, owner);
    m_captureThread.start(QThread::HighestPriority);
    return 0;
}

// Uses no calibration and no file. One frame is stored before the thread starts, so photo() can
// already answer when this returns, provided the camera delivered one.
int CPanoramaLibrary::playPhoto(int topmost, int keepBgr, int showWindow, const char *configDir, PanoramaOwner owner)
{
    int rc = -1;
    try {
        rc = startSequence(configDir, nullptr, false);
        if (rc == 0) {
            cv::Mat frame;
            const bool got = m_camera.read(frame);
            QMutexLocker lock(&m_mutex);
            if (got)
                m_photoFrame = frame;
        }
    } catch (const std::exception &e) {
        qWarning("Camstrip: exception in panorama_play_photo: %s", e.what());
        rc = -1;
    }
    if (rc != 0) {
        if (!loopRunning())
            m_camera.release();
        return rc;
    }
    m_photoKeepBgr = keepBgr != 0;
    m_showWindow = showWindow != 0;
    if (m_showWindow)
        createWindow(topmost != 0, owner);
    m_photoThread.start(QThread::HighestPriority);
    return 0;
}

// Each loop tests the flag once per pass, so the wait lasts at most about one camera read, the
// work on it and a short sleep.
void CPanoramaLibrary::stopLoops()
{
    m_stop = 1;
    // Wait for the loops to finish their pass, so that nothing appends while the file is written.
    m_captureThread.wait();
    m_photoThread.wait();
    closeWindow();
}

void CPanoramaLibrary::stop()
{
    stopLoops();
    // Without a file name there is nothing to save, and the error text of an earlier stop is kept.
    // This also ends a repeated stop, as the name is cleared below.
    if (m_panoramaFile.isEmpty())
        return;
    m_stopError.clear();
    {
        QMutexLocker lock(&m_mutex);
        QString reason;
        if (!PanoramaFile::write(m_panoramaFile, m_strips, &reason))
            m_stopError = (reason.isEmpty() ? QStringLiteral("unknown error") : reason).toLocal8Bit();
    }
    // No strip came, or the disk took none: the file this start made holds nothing and goes.
    const QFileInfo written(m_panoramaFile);
    // A written panorama has at least its 16-byte header, so size 0 means nothing was saved. A
    // file that existed before the start is left alone even when empty.
    if (m_panoramaFileMade && written.isFile() && !written.isSymLink() && written.size() == 0)
        QFile::remove(m_panoramaFile);
    m_panoramaFile.clear();
}

// Frees the last photo's pixels, so the struct from the last photo() call must no longer be used.
void CPanoramaLibrary::photoStop()
{
    stopLoops();
    QMutexLocker lock(&m_mutex);
    m_photoResult.release();
}

void CPanoramaLibrary::setCurrentTrace(int trace)
{
    QMutexLocker lock(&m_mutex);
    // Applies from the next appended strip on.
    m_currentTrace = trace;
}

// ---- the loops -------------------------------------------------------------------------------

void CPanoramaLibrary::captureLoop(MyThread &thread)
{
    try {
        CStripBuilder builder;
        cv::Mat frame;
        // prepare() needs a real frame, so the loop waits for one here and must watch the stop
        // flag itself. That first frame only serves prepare(); strips begin with the next one.
        while (!m_camera.read(frame)) {
            if (m_stop) {
                m_camera.release();
                return;
            }
            QThread::msleep(7);
        }
        builder.prepare(frame, m_cameraMatrix, m_distortion);
        QElapsedTimer clock;
        clock.start();
        qint64 passes = 0;
        for (;;) {
            if (m_camera.read(frame)) {
                const CStripBuilder::Shift shift = builder.process(frame, m_keepBgr);
                QImage shown;
                {
                    QMutexLocker lock(&m_mutex);
                    CStripBuilder::appendStrip(m_strips, builder.working(), shift, m_eraseOnReverse, m_currentTrace,
                                               m_accX, m_accY);
                    if (m_showWindow && m_hasWindow && !m_imageInFlight) {
                        const cv::Mat image = StripComposer::windowImage(m_strips, std::max(100, m_clientWidth.load()),
                                                                         std::max(100, m_clientHeight.load()));
                        shown = toQImage(image, m_keepBgr);
                    }
                }
                if (!shown.isNull()) {
                    // Set before the signal: the window's thread clears the flag on arrival, and
                    // setting it afterwards could undo that clearing and block every later
                    // picture.
                    m_imageInFlight = true;
                    emit thread.imageReady(shown);
                }
                builder.finishPass(shift);
            }
            if (m_stop)
                break;
            QThread::msleep(7);
            ++passes;
            // An average since the loop began that also counts passes without a frame: 700 passes
            // in 10000 ms print 70.00. The max keeps the first division from being by zero.
            qDebug("FPS = %.2f", double(passes) * 1000.0 / double(std::max<qint64>(clock.elapsed(), 1)));
        }
    } catch (const std::exception &e) {
        qWarning("Camstrip: the capture loop stopped: %s", e.what());
    }
    m_camera.release();
}

void CPanoramaLibrary::photoLoop(MyThread_photo &thread)
{
    try {
        for (;;) {
            // Declared inside the loop because m_photoFrame shares its pixels; with a reused
            // matrix the next read could overwrite them while photo() is scaling them.
            cv::Mat frame;
            if (m_camera.read(frame)) {
                {
                    QMutexLocker lock(&m_mutex);
                    m_photoFrame = frame;
                }
                if (m_showWindow && m_hasWindow && !m_imageInFlight) {
                    const int cw = std::max(100, m_clientWidth.load()), ch = std::max(100, m_clientHeight.load());
                    // Fits the width first and falls back to the height. A 640 x 480 frame in a
                    // 400 x 200 client gives 400 x 300, which is too high, so it becomes 266 x
                    // 200.
                    int w = cw, h = int(float(cw) / float(frame.cols) * float(frame.rows));
                    if (h > ch) {
                        w = int(float(ch) / float(frame.rows) * float(frame.cols));
                        h = ch;
                    }
                    // The window shows the frame in the camera's own order.
                    const cv::Mat shown = StripComposer::resized(frame, cv::Size(w, h));
                    if (!shown.empty()) {
                        m_imageInFlight = true;
                        emit thread.imageReady(toQImage(shown, true));
                    }
                }
            }
            if (m_stop)
                break;
            QThread::msleep(10);
        }
    } catch (const std::exception &e) {
        qWarning("Camstrip: the photo loop stopped: %s", e.what());
    }
    m_camera.release();
    QMutexLocker lock(&m_mutex);
    // After the loop ends photo() has no frame and returns an invalid result.
    m_photoFrame.release();
}

// ---- the window ------------------------------------------------------------------------------

void CPanoramaLibrary::createWindow(bool topmost, PanoramaOwner owner)
{
    // Widgets need the application's GUI thread; without one the loops run without display.
    auto *app = qobject_cast<QApplication *>(QCoreApplication::instance());
    if (!app || QThread::currentThread() != app->thread()) {
        qWarning("Camstrip: no GUI thread here; the panorama window is not shown");
        return;
    }
    readWindowPosition();
    // find() knows only widgets of this process; for another handle it returns null and the window
    // has no owner.
    QWidget *ownerWidget = owner ? QWidget::find(WId(owner)) : nullptr;
    m_window = new CPanoramaWindow(topmost, ownerWidget);
    QObject::connect(m_window, &CPanoramaWindow::geometryReported, m_window,
                     [this](const QRect &frame, const QSize &client) {
                         m_windowRect = frame;
                         m_clientWidth = client.width();
                         m_clientHeight = client.height();
                     });
    CPanoramaWindow *window = m_window;
    auto deliver = [this, window](const QImage &image) {
        // Cleared before the picture is drawn, so the loop may already compose the next one. The
        // window is the connection's context object, so Qt drops pictures still queued when it is
        // deleted.
        m_imageInFlight = false;
        window->showImage(image);
    };
    QObject::connect(&m_captureThread, &MyThread::imageReady, m_window, deliver, Qt::QueuedConnection);
    QObject::connect(&m_photoThread, &MyThread_photo::imageReady, m_window, deliver, Qt::QueuedConnection);
    // A picture dropped with the previous window never cleared the flag; left set, it would keep
    // this window blank.
    m_imageInFlight = false;
    m_windowGone = QObject::connect(m_window, &QObject::destroyed, [this] { windowDestroyed(); });
    m_window->setGeometry(m_windowRect);
    // After the saved geometry, so that a rectangle the caller requested earlier wins over it.
    applyPendingRect();
    m_clientWidth = m_window->width();
    m_clientHeight = m_window->height();
    if (m_visible)
        m_window->show();
    m_hasWindow = true;
}

// Does nothing without a window, which lets every stop call it.
void CPanoramaLibrary::closeWindow()
{
    if (!m_window)
        return;
    m_hasWindow = false;
    saveWindowPosition();
    // Otherwise the deletion below would fire windowDestroyed() and start a second stop.
    QObject::disconnect(m_windowGone);
    CPanoramaWindow *window = m_window;
    m_window = nullptr;
    // A widget may only be destroyed on its own thread, so from elsewhere the deletion is posted
    // to that thread's event loop.
    if (QThread::currentThread() == window->thread())
        delete window;
    else
        window->deleteLater();
}

void CPanoramaLibrary::windowDestroyed()
{
    // Closed by the user or with the application: stop like panorama_stop.
    m_hasWindow = false;
    // Cleared before stop(), whose closeWindow() would otherwise delete a window already being
    // destroyed. As closeWindow() then returns early, the position is saved here.
    m_window = nullptr;
    saveWindowPosition();
    stop();
}

// Uses a pending rectangle once. Sides below 100 are raised, so 50 x 300 becomes 100 x 300. With
// no window yet the rectangle stays pending until createWindow() applies it.
void CPanoramaLibrary::applyPendingRect()
{
    if (!m_window || m_pendingRect.width() == 0)
        return;
    const QRect r(m_pendingRect.x(), m_pendingRect.y(), std::max(m_pendingRect.width(), 100),
                  std::max(m_pendingRect.height(), 100));
    m_pendingRect = QRect();
    m_window->setGeometry(r);
    m_windowRect = m_window->frameGeometry();
}

void CPanoramaLibrary::setWindowVisible(int visible)
{
    m_visible = visible;
    if (m_window)
        m_window->setVisible(visible != 0);
}

void CPanoramaLibrary::setWindowRect(int x, int y, int w, int h)
{
    m_pendingRect = QRect(x, y, w, h);
    // A width of 0 withdraws a request that has not been applied.
    if (w == 0)
        m_pendingRect = QRect();
    applyPendingRect();
}

// Answers from the last known geometry, with or without a window.
QRect CPanoramaLibrary::knownWindowRect() const
{
    return QRect(m_windowRect.x(), m_windowRect.y(), std::max(m_windowRect.width(), 100),
                 std::max(m_windowRect.height(), 100));
}

void CPanoramaLibrary::readWindowPosition()
{
    QFile file(configFile("position_window.txt"));
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return;
    // Missing words, or those from the first non-number on, keep the current values: "10 20 abc"
    // changes only the position.
    int v[4] = {m_windowRect.x(), m_windowRect.y(), m_windowRect.width(), m_windowRect.height()};
    const QList<QByteArray> words = file.readAll().simplified().split(' ');
    for (int i = 0; i < 4 && i < words.size(); ++i) {
        bool ok = false;
        const int n = words.at(i).toInt(&ok);
        if (!ok)
            break;
        v[i] = n;
    }
    // One bad value resets its whole pair: "-8 30 640 480" gives position 0, 0 but keeps the size
    // 640 x 480.
    if (v[2] < 5 || v[3] < 5 || v[2] > 3000 || v[3] > 3000)
        v[2] = v[3] = 400;
    if (v[0] < 0 || v[1] < 0 || v[0] > 3000 || v[1] > 3000)
        v[0] = v[1] = 0;
    m_windowRect = QRect(v[0], v[1], v[2], v[3]);
}

void CPanoramaLibrary::saveWindowPosition()
{
    QFile file(configFile("position_window.txt"));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        qWarning("Camstrip: cannot save the window position in %s", qPrintable(file.fileName()));
        return;
    }
    // The order x, y, width, height is the one readWindowPosition() expects; its simplified()
    // turns the line ends into single spaces.
    file.write(QByteArray::number(m_windowRect.x()) + "\r\n" + QByteArray::number(m_windowRect.y()) + "\r\n"
               + QByteArray::number(m_windowRect.width()) + "\r\n" + QByteArray::number(m_windowRect.height())
               + "\r\n");
}

// ---- images ----------------------------------------------------------------------------------

int CPanoramaLibrary::openPanorama(const char *path)
{
    QMutexLocker lock(&m_mutex);
    // The old strips go even when the path is null or the file unreadable. After a damaged block
    // the strips read before it remain usable, though the result is negative.
    restartStrips();
    if (!path) {
        qWarning("Camstrip: no panorama file name given");
        return PanoramaFile::CannotOpen;
    }
    return PanoramaFile::read(QString::fromLocal8Bit(path), m_strips);
}

// The original size reported is that of the camera frame, or 0 x 0 when there is none. Frames
// arrive blue first, so red and blue are swapped unless the start asked to keep the order.
Image_and_coordinates CPanoramaLibrary::photo(int width, int height)
{
    QMutexLocker lock(&m_mutex);
    m_photoResult.release();
    if (m_photoFrame.empty())
        return m_photoResult.result(false, 0, 0, false);
    const cv::Size size = StripComposer::requestedSize(width, height, m_photoFrame.size());
    m_photoResult.image = StripComposer::resized(m_photoFrame, size);
    if (m_photoResult.image.empty())
        return m_photoResult.result(false, m_photoFrame.cols, m_photoFrame.rows, false);
    if (!m_photoKeepBgr)
        cv::cvtColor(m_photoResult.image, m_photoResult.image, cv::COLOR_BGR2RGB);
    return m_photoResult.result(true, m_photoFrame.cols, m_photoFrame.rows, false);
}

Image_and_coordinates CPanoramaLibrary::imageAndCoordinates(int width, int height)
{
    QMutexLocker lock(&m_mutex);
    m_wholeResult.release();
    StripComposer::Canvas c =
        StripComposer::wholePanorama(m_strips, width, height, m_wholeResult.image, m_wholeResult.coords);
    // The original size is that of the returned canvas, while the slot holds the image made for
    // the requested size.
    return m_wholeResult.result(c.valid, c.image.cols, c.image.rows, true);
}

// Width 0 keeps the region's own size; otherwise requestedSize() gets the width with height 0.
// When the region is invalid or scaling yields nothing, the slot holds noImage() and valid is
// false.
Image_and_coordinates CPanoramaLibrary::regionImage(int firstTrace, int endTrace, int width)
{
    QMutexLocker lock(&m_mutex);
    m_rangeResult.release();
    StripComposer::Canvas c = StripComposer::regionByTraces(m_strips, firstTrace, endTrace);
    if (!c.valid) {
        m_rangeResult.image = StripComposer::noImage();
        return m_rangeResult.result(false, c.image.cols, c.image.rows, false);
    }
    cv::Size size = c.image.size();
    if (width != 0)
        size = StripComposer::requestedSize(width, 0, c.image.size());
    m_rangeResult.image = StripComposer::scaled(c, size);
    if (m_rangeResult.image.empty()) {
        m_rangeResult.image = StripComposer::noImage();
        return m_rangeResult.result(false, c.image.cols, c.image.rows, false);
    }
    return m_rangeResult.result(c.valid, c.image.cols, c.image.rows, false);
}

Image_and_coordinates CPanoramaLibrary::regionImagePix(int trace, int width, int height)
{
    QMutexLocker lock(&m_mutex);
    m_pixResult.release();
    const bool valid =
        StripComposer::regionAroundTrace(m_strips, trace, width, height, m_pixResult.image, m_pixResult.coords);
    // Here the original size simply repeats the requested width and height.
    return m_pixResult.result(valid, width, height, true);
}
