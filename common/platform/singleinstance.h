#pragma once

#include <QString>

// At most one acquisition program per user. The holder keeps an open-file-description write
// lock on a small file in the user's runtime folder for as long as it lives; the kernel drops
// the lock when the process ends, however it ends (SIGKILL included), so a crashed program never
// blocks the next start. The launcher only looks: isHeld() asks the kernel who holds the lock
// without taking it, so a probe can never make a starting program think another one runs.
class SingleInstance
{
public:
    enum class Result { Acquired, HeldElsewhere, AccessDenied };

    static constexpr const char *kDefaultName = "MirtaModuleStarted";

    // `folder` empty: runtimeFolder().
    explicit SingleInstance(const QString &name = QLatin1String(kDefaultName), const QString &folder = QString());
    // Releases the lock (the process's end does the same).
    ~SingleInstance();

    SingleInstance(const SingleInstance &) = delete;
    SingleInstance &operator=(const SingleInstance &) = delete;

    // Takes the lock; AccessDenied when the lock file cannot be opened or made.
    Result acquire();
    bool isAcquired() const { return m_fd >= 0; }
    const QString &filePath() const { return m_path; }
    // The system's reason after a failed acquire().
    const QString &errorText() const { return m_error; }

    // Whether some process holds the lock of that name, without taking it.
    static bool isHeld(const QString &name = QLatin1String(kDefaultName), const QString &folder = QString());

    // $XDG_RUNTIME_DIR when it names a folder of this user, else the private per-user work folder.
    static QString runtimeFolder();
    static QString lockPath(const QString &name, const QString &folder);

private:
    QString m_path;
    QString m_error;
    int m_fd = -1;
};
