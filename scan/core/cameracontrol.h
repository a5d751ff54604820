#pragma once

#include "camstrip.h"

#include <QLibrary>
#include <QRect>
#include <QString>

#include <atomic>
#include <functional>

class CGpr2Writer;
class RecordingLock;

// The exports of the camera panorama library the acquisition program calls, bound at run time
// from one file, so that a computer without the library (or a test with a stand-in) runs on.
// Every call is a plain forward; a missing library or export does nothing and answers "camera
// not found" (-1) or an invalid photo.
class CameraLibrary
{
public:
    explicit CameraLibrary(const QString &path);
    bool isLoaded() const { return m_loaded; }
    QString errorString() const { return m_library.errorString(); }

    int play(int topmost, int keepBgr, int showWindow, int reserved, char *configDir, char *panoramaFile,
             int eraseOnReverse, PanoramaOwner owner);
    int playPhoto(int topmost, int keepBgr, int showWindow, int reserved, char *configDir, PanoramaOwner owner);
    void stop();
    // Why the last stop could not save the panorama file; empty when it did (or the library cannot say).
    QString stopError();
    void photoStop();
    void setCurrentTrace(int trace);
    Image_and_coordinates photo(int width, int height);
    void setWindowVisible(int visible);
    void setWindowRect(int x, int y, int w, int h);
    QRect windowRect();

private:
    QLibrary m_library;
    bool m_loaded = false;
    int (*m_play)(int, int, int, int, char *, char *, int, PanoramaOwner) = nullptr;
    int (*m_playPhoto)(int, int, int, int, char *, PanoramaOwner) = nullptr;
    void (*m_stop)() = nullptr;
    const char *(*m_stopError)() = nullptr;
    void (*m_photoStop)() = nullptr;
    void (*m_setCurrentTrace)(int) = nullptr;
    Image_and_coordinates (*m_photo)(int, int) = nullptr;
    void (*m_setVisible)(int) = nullptr;
    void (*m_setRect)(int, int, int, int) = nullptr;
    int (*m_x)() = nullptr;
    int (*m_y)() = nullptr;
    int (*m_w)() = nullptr;
    int (*m_h)() = nullptr;
};

// The camera beside a recording: the video panorama started with a recording and stopped with
// it, or the photo camera whose pictures become photo labels of the radargram every "FMSaveStep"
// metres and on the operator's key. Every library call is guarded: an exception out of it is
// logged and counts as a failure. Runs on the GUI thread, except setCurrentTrace.
class CCameraControl
{
public:
    struct Settings {
        int panoramaMode = 2;  // 1 video panorama, 2 photo camera
        int writeMode = 0;     // the camera works only in write mode 1
        bool debugLog = false;
        int fmSaveStep = 1;    // metres between photos
        QString configFolder;  // the library's calibration folder
    };
    struct Host {
        std::function<void(const QString &)> debug;
        std::function<void(const QString &)> error;
        std::function<bool()> recording;
        // The radargram being recorded, read under `fileLock`, which this (the window's thread)
        // takes as an urgent taker.
        std::function<CGpr2Writer *()> writer;
        RecordingLock *fileLock = nullptr;
        std::atomic<int> *pendingPhotoLabel = nullptr;
        std::function<void()> photoLabelSaved;
        // The panorama of the recording just stopped was lost: the system's reason, for the operator.
        std::function<void(const QString &reason)> panoramaNotSaved;
    };

    CCameraControl(CameraLibrary &library, const Settings &settings, Host host);

    // The video panorama for the radargram file just created (".panoPelvar" beside it).
    void startPanorama(const QString &radargramFile);
    void stopPanorama();
    void startPhotoCamera();
    void stopPhotoCamera();
    // A distance report of the recording (mm): a photo on the grid of whole steps.
    void newDistance(int distance);
    // Recording started or stopped: the next report takes the first photo.
    void resetPhotoDistance() { m_lastPhotoDistance = -1; }
    // A photo label in the radargram; false when none was taken.
    bool savePhotoLabel();
    // Polling thread: the trace number of the next panorama strips.
    void setCurrentTrace(int trace);

    void setWindowRect(const QRect &r);
    QRect windowRect();
    void setWindowVisible(bool visible);

    bool panoramaRunning() const { return m_panoramaRunning.load(); }
    bool photoRunning() const { return m_photoRunning; }
    // A camera ran in this program run, so the library's window had a place of its own; until
    // then the library knows no place but the one it was given.
    bool windowOpened() const { return m_windowOpened; }
    int lastPhotoDistance() const { return m_lastPhotoDistance; }
    int saveStep() const { return m_step; }
    static QString panoramaFileFor(const QString &radargramFile);

private:
    // Logs the start result; true for a started camera.
    bool startResult(int result, bool photo);
    template<typename F> bool guarded(const char *what, F &&call);
    // The window is always asked for (third argument); the fourth is 0 with "DebugLog" on.
    int debugFlag() const { return m_settings.debugLog ? 0 : 1; }

    CameraLibrary &m_library;
    Settings m_settings;
    Host m_host;
    int m_step = 1;
    std::atomic<bool> m_panoramaRunning{false};
    bool m_photoRunning = false;
    bool m_windowOpened = false;
    int m_lastPhotoDistance = -1;
    QString m_panoramaFile;
};
