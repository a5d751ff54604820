#pragma once

#include "seriesservices.h"
#include "settingschanges.h"

#include <QApplication>
#include <QList>
#include <QMap>
#include <QMessageBox>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

class BoardKeys;
class CGPRFileContainer;
class GprxArchive;
class LogFile;
class MemoryStatus;
class ProgramTranslator;
class SettingsFile;

// What the series viewer's application object takes from its surroundings. The defaults are the
// real ones; tests point them elsewhere.
struct SeriesViewerEnvironment {
    // The folder the program's files live in (empty: the folder of the program file).
    QString programDir;
    // The board vendor's library (empty: SusiBoard's default).
    QString boardLibrary;
    // Stands for "/proc" when the free memory is read (empty: the real one).
    QString procRoot;
};

// The series viewer's application object: log, "../VX.cfg", translators, the board keys of a
// field computer, and the series: every radargram named in "../Series.lst", loaded once during
// construction. The first, third, fifth... loaded file runs forward, the others mirrored.
//
// Everything runs on the GUI thread.
class CApplication : public QApplication
{
    Q_OBJECT
public:
    static constexpr char kVersion[] = "1.03.00";

    using Environment = SeriesViewerEnvironment;
    using MessageHandler = SeriesServices::MessageSink;

    CApplication(int &argc, char **argv, const Environment &environment = Environment());
    ~CApplication() override;

    static CApplication *instance();

    // "VX_SeriesViewer.exe version 1.03.00 build <date>" and a line end.
    static QString versionLine();
    static QString buildDateText();

    // Loads the radargrams named in the list, one a line, after those already loaded.
    void loadSeriesList(const QString &listPath);
    // Deletes every loaded container; the series counts as two-channel again until a file says
    // otherwise.
    void unloadSeries();

    const QList<CGPRFileContainer *> &containers() const { return m_containers; }
    const QStringList &fileList() const { return m_fileList; }
    bool twoChannelSeries = true;

    SettingsFile *settings() const { return m_settings; }
    const QString &programDir() const { return m_programDir; }
    // Changes a key of "../VX.cfg" in memory; only keys changed this way are written back.
    void setSuiteValue(const QString &key, const QString &value);
    // Writes the keys changed by setSuiteValue into "../VX.cfg" as it is on disk now; the
    // destructor calls it too.
    void saveSuiteSettings();

    void setLanguage(const QString &code);
    // The Windows language id of the key "Language": 1049 ru, 2052 zh, 1033 any other.
    int languageId() const;

    bool susiReady() const;
    int brightness() const;
    void brightnessUp();
    void brightnessDown();
    void toggleGPIO(int pin);

    // The services the containers, the plan and the 3D feed use.
    SeriesServices services() const;

    // Message boxes go through here; tests replace the box by a handler, set before the
    // application object is built (the start-up shows its boxes).
    void showMessage(QMessageBox::Icon icon, const QString &title, const QString &text);
    static void setMessageHandler(MessageHandler handler);

signals:
    // 0 after a backlight change, pin + 256 x new level after an output pin change.
    void susiIndicatorSignal(int value);

public slots:
    void writeErrorLog(const QString &text);
    void writeDebugLog(const QString &text);
    void writeInfoLog(const QString &text);

private:
    QString programPath(const QString &name) const;
    void setUpLanguage();

    Environment m_environment;
    QString m_programDir;
    LogFile *m_log = nullptr;
    SettingsFile *m_settings = nullptr;
    SettingsChanges m_changedSuiteKeys;
    ProgramTranslator *m_translators = nullptr;
    BoardKeys *m_boardKeys = nullptr;
    GprxArchive *m_gprx = nullptr;
    std::unique_ptr<MemoryStatus> m_memoryStatus;
    QStringList m_fileList;
    QList<CGPRFileContainer *> m_containers;
};
