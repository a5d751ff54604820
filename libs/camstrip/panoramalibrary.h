#pragma once

#include "camstrip.h"
#include "framesource.h"
#include "mythread.h"
#include "mythread_photo.h"
#include "panoramastrip.h"

#include <QMutex>
#include <QRect>
#include <QString>

#include <atomic>
#include <vector>

class CPanoramaWindow;

// The library's one instance of state behind the panorama_ exports.
//
// Threads: the exports run on the caller's thread (its GUI thread, which also owns the window); the
// capture loop and the photo loop run on MyThread and MyThread_photo. One mutex guards the strip list,
// the current trace, the accumulated offsets, the newest photo frame and the result slots; the loops
// take it only to append strips, compose the window image or swap in a photo frame. A stop joins the
// loop before anything reads what it built, and no start begins while a loop still runs.
class CPanoramaLibrary
{
public:
    static CPanoramaLibrary &instance();
    ~CPanoramaLibrary();

    int play(int topmost, int keepBgr, int showWindow, const char *configDir, const char *panoramaFile,
             int eraseOnReverse, PanoramaOwner owner);
    int playPhoto(int topmost, int keepBgr, int showWindow, const char *configDir, PanoramaOwner owner);
    void stop();
    // Why the last stop could not save the panorama file; empty when it saved it or had nothing to save.
    const char *stopError() const { return m_stopError.constData(); }
    void photoStop();
    void setCurrentTrace(int trace);

    void setWindowVisible(int visible);
    void setWindowRect(int x, int y, int w, int h);
    QRect knownWindowRect() const;

    int openPanorama(const char *path);
    Image_and_coordinates photo(int width, int height);
    Image_and_coordinates imageAndCoordinates(int width, int height);
    Image_and_coordinates regionImage(int firstTrace, int endTrace, int width);
    Image_and_coordinates regionImagePix(int trace, int width, int height);

    // Loop bodies, called by the two threads.
    void captureLoop(MyThread &thread);
    void photoLoop(MyThread_photo &thread);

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

    // Empties the strip list and clears the current trace, the offsets and the stop flag (mutex held).
    void restartStrips();
    int startSequence(const char *configDir, const char *panoramaFile, bool withCalibration);
    int loadCalibration();
    bool loopRunning() const;
    void stopLoops();

    // Window handling, on the thread that owns the window.
    void createWindow(bool topmost, PanoramaOwner owner);
    void closeWindow();
    void applyPendingRect();
    void readWindowPosition();
    void saveWindowPosition();
    void windowDestroyed();
    QString configFile(const char *name) const;

    QMutex m_mutex;
    StripList m_strips;
    int m_currentTrace = 0;
    int m_accX = 0;
    int m_accY = 0;
    cv::Mat m_photoFrame;
    bool m_photoKeepBgr = false;

    std::atomic<int> m_stop{1};
    FrameSource m_camera;
    cv::Mat m_cameraMatrix;
    cv::Mat m_distortion;
    QString m_configDir;
    QString m_panoramaFile; // empty: none held
    bool m_panoramaFileMade = false; // the start made the file (it did not exist before)
    QByteArray m_stopError;

    // Loop parameters stored by the start exports.
    bool m_keepBgr = false;
    bool m_showWindow = false;
    bool m_eraseOnReverse = false;

    // Window state. The geometry is touched on the window's thread only; the client size is read by
    // the loops.
    CPanoramaWindow *m_window = nullptr;
    QMetaObject::Connection m_windowGone;
    std::atomic<bool> m_hasWindow{false};
    // An image is on its way to the window: the loops skip composing another until it arrived, so a
    // busy GUI thread never piles up a queue of images.
    std::atomic<bool> m_imageInFlight{false};
    QRect m_windowRect{0, 0, 400, 200};
    QRect m_pendingRect; // width 0: none
    int m_visible = 1;
    std::atomic<int> m_clientWidth{200};
    std::atomic<int> m_clientHeight{200};

    ResultSlot m_photoResult;
    ResultSlot m_wholeResult;
    ResultSlot m_rangeResult;
    ResultSlot m_pixResult;

    MyThread m_captureThread;
    MyThread_photo m_photoThread;
};
