#pragma once

// Helpers of the tests of the list of recorded files: a suite tree whose path holds a blank, with
// the launcher's resource file and stand-ins for the programs the list starts; a data folder of
// recordings with known sizes and times; and a watcher that answers the dialog's modal boxes and
// folder choosers from their own event loops and remembers what they showed.
#include "application.h"
#include "launchertree.h"

#include <QApplication>
#include <QDateTime>
#include <QFileDialog>
#include <QMessageBox>
#include <QTimer>

#include <fcntl.h>
#include <functional>
#include <sys/stat.h>

namespace fileslistkit {

constexpr char kRootVariable[] = "VX_FILESLIST_TEST_ROOT";

// The suite root of the running copy (the folder of its program file).
inline QString root()
{
    return qEnvironmentVariable(kRootVariable);
}

inline QString rootPath(const QString &name)
{
    return root() + QLatin1Char('/') + name;
}

// The stand-ins of the started programs, in the suite's "Modules".
inline QString modulePath(const QString &program)
{
    return rootPath(QStringLiteral("Modules/") + program);
}

inline const QStringList &standIns()
{
    static const QStringList names{QStringLiteral("VX_Viewer"), QStringLiteral("VX_SeriesViewer"), QStringLiteral("Quantyx")};
    return names;
}

// What a stand-in was started with, one argument a line; empty while it has not run.
inline QString argsFile(const QString &program)
{
    return modulePath(program) + QStringLiteral(".args");
}

inline void forgetRuns()
{
    for (const QString &p : standIns())
        QFile::remove(argsFile(p));
}

// Local time of the file's last modification, for files and folders alike.
inline bool setModified(const QString &path, const QDateTime &time)
{
    timespec times[2];
    times[0].tv_sec = times[1].tv_sec = time.toSecsSinceEpoch();
    times[0].tv_nsec = times[1].tv_nsec = 0;
    return ::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0) == 0;
}

inline QDateTime at(int month, int day, int hour, int minute)
{
    return QDateTime(QDate(2024, month, day), QTime(hour, minute, 0));
}

// The data folder the tests list (`folder` ends without a separator):
//   P000_02/        2024.05.03 08:00  P000_02.gpr2 900000 B, P000_02.gps 1000 B
//   Loose.gprx      2024.05.02 15:30  20480 B
//   P000_01/        2024.05.01 10:00  P000_01.gpr2 150000 B, P000_01.gps 2048 B,
//                                     P000_01_1.ldt 100 B, P000_01_1.wav 5000 B (a voice note)
//   Notes/          2024.04.20 12:00  notes.txt 3000 B (no radargram)
// and what the list leaves out: "readme.txt", the hidden ".hidden.gpr2" and the hidden folder
// ".trash". Every file's bytes repeat one letter of its own.
inline bool makeDataFolder(const QString &folder)
{
    struct File
    {
        const char *name;
        int size;
        QDateTime time;
    };
    const File files[] = {
        {"P000_02/P000_02.gpr2", 900000, at(5, 3, 7, 0)},
        {"P000_02/P000_02.gps", 1000, at(5, 3, 7, 1)},
        {"Loose.gprx", 20480, at(5, 2, 15, 30)},
        {"P000_01/P000_01.gpr2", 150000, at(5, 1, 9, 0)},
        {"P000_01/P000_01.gps", 2048, at(5, 1, 9, 1)},
        {"P000_01/P000_01_1.ldt", 100, at(5, 1, 9, 2)},
        {"P000_01/P000_01_1.wav", 5000, at(5, 1, 9, 3)},
        {"Notes/notes.txt", 3000, at(4, 20, 11, 0)},
        {"readme.txt", 10, at(6, 1, 0, 0)},
        {".hidden.gpr2", 10, at(6, 1, 0, 0)},
        {".trash/old.gpr2", 10, at(6, 1, 0, 0)},
    };
    char letter = 'a';
    for (const File &f : files) {
        const QString path = folder + QLatin1Char('/') + QLatin1String(f.name);
        const QByteArray bytes = QByteArray(f.name).endsWith(".wav") ? waveBytes(quint32(f.size - 44))
                                                                       : QByteArray(f.size, letter++);
        if (!writeTestFile(path, bytes) || !setModified(path, f.time))
            return false;
    }
    return setModified(folder + QStringLiteral("/P000_02"), at(5, 3, 8, 0))
        && setModified(folder + QStringLiteral("/P000_01"), at(5, 1, 10, 0))
        && setModified(folder + QStringLiteral("/Notes"), at(4, 20, 12, 0));
}

// One modal box or folder chooser as it was shown.
struct Shown
{
    QString kind;   // "critical", "information", "question", "folder"
    QString title;
    QString text;   // the box's text, or the chooser's start folder
    QMessageBox::StandardButton defaultButton = QMessageBox::NoButton;
};

// Answers every modal box and folder chooser while it lives: boxes with `answer` when they have
// that button (else with their own default), folder choosers with `folder` (empty: cancel).
class ModalWatcher
{
public:
    QMessageBox::StandardButton answer = QMessageBox::Ok;
    QString folder;
    QList<Shown> shown;

    ModalWatcher()
    {
        QObject::connect(&m_poll, &QTimer::timeout, [this] { poll(); });
        m_poll.start(10);
    }

    QStringList texts() const
    {
        QStringList list;
        for (const Shown &s : shown)
            list << s.kind + QStringLiteral(": ") + s.title + QStringLiteral(" / ") + s.text;
        return list;
    }

private:
    void poll()
    {
        QWidget *modal = QApplication::activeModalWidget();
        if (!modal || !modal->isVisible())
            return;
        if (auto *box = qobject_cast<QMessageBox *>(modal)) {
            const QString kind = box->icon() == QMessageBox::Critical      ? QStringLiteral("critical")
                                 : box->icon() == QMessageBox::Information ? QStringLiteral("information")
                                 : box->icon() == QMessageBox::Question    ? QStringLiteral("question")
                                                                           : QStringLiteral("other");
            QAbstractButton *def = box->defaultButton();
            shown << Shown{kind, box->windowTitle(), box->text(), def ? box->standardButton(def) : QMessageBox::NoButton};
            QAbstractButton *button = box->button(answer);
            if (!button)
                button = def ? def : box->buttons().value(0);
            button->click();
        } else if (auto *chooser = qobject_cast<QFileDialog *>(modal)) {
            shown << Shown{QStringLiteral("folder"), chooser->windowTitle(), chooser->directory().absolutePath()};
            if (folder.isEmpty()) {
                chooser->reject();
            } else {
                chooser->setDirectory(folder);
                static_cast<QDialog *>(chooser)->accept();  // the chooser's own accept, as its button does
            }
        }
    }

    QTimer m_poll;
};

// main() of a test program whose tests need the launcher's application object. The program
// copies itself into the root of a temporary suite tree (whose path holds a blank) with the stand-in
// programs, "VX.cfg" and "VX_Main.rcc", and runs the copy there under `platform`; the copy builds
// the application object and runs `tests`.
inline int runInSuiteTree(int argc, char **argv, const char *platform, const std::function<int()> &tests)
{
    if (qEnvironmentVariableIsEmpty(kRootVariable)) {
        return runCopyInSuiteTree(argc, argv, kRootVariable, QStringLiteral("suite dir"),
                                  [platform](const QString &suite, const QString &temp, QProcessEnvironment &env) {
            env.insert(QStringLiteral("QT_QPA_PLATFORM"), QLatin1String(platform));
            // Qt's folder chooser keeps its state in the user's configuration: here, in the tree.
            env.insert(QStringLiteral("XDG_CONFIG_HOME"), temp + QStringLiteral("/config"));
            for (const QString &program : standIns())
                if (!QFile::copy(QStringLiteral(ARGS_RECORDER), suite + QStringLiteral("/Modules/") + program))
                    return false;
            return QFile::copy(QStringLiteral(VX_SUITE_DIR "/VX_Main.rcc"), suite + QStringLiteral("/VX_Main.rcc"))
                && writeTestFile(suite + QStringLiteral("/VX.cfg"),
                                 "DataPath=" + QFile::encodeName(suite + QStringLiteral("/data one"))
                                     + "\r\nDebugLog=Yes\r\nLanguage=en\r\nMapMode=1\r\nQuantyx=Yes\r\n");
        });
    }

    int appArgc = 1;
    char *appArgv[] = {argv[0], nullptr};
    CApplication::Environment environment;
    environment.boardLibrary = rootPath(QStringLiteral("no board library.so"));
    environment.powerSupplyRoot = rootPath(QStringLiteral("power"));
    CApplication app(appArgc, appArgv, environment);
    return tests();
}

} // namespace fileslistkit
