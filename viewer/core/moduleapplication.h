#pragma once

#include <QApplication>
#include <QDateTime>
#include <QMessageBox>
#include <QString>
#include <QStringList>

#include <functional>

class BoardKeys;
class LogFile;
class ProgramTranslator;
class SettingsFile;

// What the helper programs started from the launcher or the viewer (track editor, map viewer,
// series viewer) have in common: a fresh log in the program folder, "../VX.cfg", the
// translators, the board keys and one way to show a message that tests can replace.
//
// A request to end (SIGTERM, SIGINT, SIGHUP) is watched for from the start (RequestedEnd): the
// boxes of the start and of the end (a settings file that cannot be written) wait in event loops
// of their own, outside the program's. One that is up when the request comes is closed, no box is
// shown after it (its text goes to the log), and main() does not show the window when it came
// during the start.
class ModuleApplication : public QApplication
{
    Q_OBJECT

public:
    using MessageHandler = std::function<void(QMessageBox::Icon, const QString &title, const QString &text)>;

    ModuleApplication(int &argc, char **argv, const QString &programDir);
    ~ModuleApplication() override;

    SettingsFile *settings() const { return m_settings; }
    const QString &programDir() const { return m_programDir; }
    bool debugOn() const;

    // The launcher saves "../VX.cfg" while these programs run: only the keys changed here are
    // written, into the file as it is then; with nothing changed the file is left alone.
    void setSuiteValue(const QString &key, const QString &value);
    void saveSuiteSettings();

    void setLanguage(const QString &code);
    // The Windows language id of the key "Language": 1049 ru, 2052 zh, 1033 any other.
    int languageId() const;
    bool susiReady() const;
    int brightness() const;
    void brightnessUp();
    void brightnessDown();
    void toggleGPIO(int pin);

    // The date of a record's FILETIME, logging a conversion that fails.
    QDateTime fileTimeToDateTime(qint32 low, qint32 high);

    // A box, or, once the program has been asked to end, a line of the log.
    void showMessage(QMessageBox::Icon icon, const QString &title, const QString &text);
    // Whether a request to end has come (logged as it came); one that came during the start ends
    // the program before its window is shown.
    bool endRequested() const { return m_endRequested; }
    // Replaces the message box for every later message (tests read the texts).
    static void setMessageHandler(MessageHandler handler);

signals:
    void susiIndicatorSignal(int value);

public slots:
    void writeErrorLog(const QString &text);
    void writeDebugLog(const QString &text);
    void writeInfoLog(const QString &text);

protected:
    QString programPath(const QString &name) const;
    // Removes the last run's log, opens a new one and writes "<program>.exe started (build ...)".
    void openLog(const QString &programName, const QString &buildDate);
    // "../VX.cfg" with the active profile, dumped into the log.
    void openSuiteSettings();
    // The program folder as a library path, then the translators of the given file prefixes.
    void setUpTranslators(const QStringList &prefixes);
    // The desktop's language is stored once when "Language" is empty; then it is applied.
    void setUpLanguage();
    void setUpBoard(const QString &library);
    // In reverse order of creation; a program that needs another order deletes them itself first.
    void releaseServices();

    LogFile *m_log = nullptr;
    SettingsFile *m_settings = nullptr;
    ProgramTranslator *m_translators = nullptr;
    BoardKeys *m_boardKeys = nullptr;

private:
    void endOnRequest(int signalNumber);

    QString m_programDir;
    bool m_endRequested = false;
};
