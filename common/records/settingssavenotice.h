#pragma once

#include <QObject>
#include <QString>

#include <atomic>
#include <mutex>

// Tells the program's window, once per run, that a settings file could not be saved. A failed
// save leaves the file whole, but the change it carried (a view mode, a set-up choice) is lost
// when the program ends, and the log that records the failure may sit on the same full disk or
// in the same read-only folder: the user has to see it on screen. One per program, made by its
// application object; the window connects notSaved() to the way it shows a warning.
class SettingsSaveNotice : public QObject
{
    Q_OBJECT

public:
    // Installs itself as the settings files' failure handler until it is destroyed. A program
    // that speaks one language of its own gives its text with %1 for the file and %2 for the
    // system's reason, and the one for a folder that refused the new file with %1 for the file,
    // %2 for the folder and %3 for the reason; the others take the translated message() and
    // folderMessage().
    explicit SettingsSaveNotice(QObject *parent = nullptr, const QString &textFormat = {},
                                const QString &folderFormat = {});
    ~SettingsSaveNotice() override;

    // The text shown: the file and the system's reason.
    static QString message(const QString &path, const QString &reason);
    // The text shown when the file's folder refused the new file the save writes before it
    // takes the file's name: the file, that folder and the system's reason. The file itself may
    // be writable, and naming it alone sends the user to the wrong place.
    static QString folderMessage(const QString &path, const QString &folder, const QString &reason);

signals:
    // At most once per run, on this object's thread. A failure before anything is connected
    // (a save at start, before the window exists) is held until a receiver connects.
    void notSaved(const QString &text);

protected:
    void connectNotify(const QMetaMethod &signal) override;

private:
    // Any thread.
    void failed(const QString &path, const QString &reason, const QString &refusingFolder);
    void deliver();

    const QString m_format;
    const QString m_folderFormat;
    std::atomic<bool> m_failed{false};
    std::mutex m_textMutex;
    QString m_text;
    bool m_delivered = false;
};
