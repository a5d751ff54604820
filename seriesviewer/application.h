#pragma once

#include "seriesservices.h"
#include "moduleapplication.h"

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
// A request to end (SIGTERM, SIGINT, SIGHUP) is watched for from the start (ModuleApplication):
// the boxes of the start run event loops of their own before the program's, and one that is up
// when the request comes is closed, the start goes on without further boxes or files, and main()
// does not show the window.
//
// Everything runs on the GUI thread.
class CApplication : public ModuleApplication
{
    Q_OBJECT
public:
    static constexpr char kVersion[] = "1.03.00";

    using Environment = SeriesViewerEnvironment;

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

    // The services the containers, the plan and the 3D feed use.
    SeriesServices services() const;

private:
    // A box, unless the program is to end.
    void tell(QMessageBox::Icon icon, const QString &title, const QString &text);

    Environment m_environment;
    GprxArchive *m_gprx = nullptr;
    std::unique_ptr<MemoryStatus> m_memoryStatus;
    QStringList m_fileList;
    QList<CGPRFileContainer *> m_containers;
};
