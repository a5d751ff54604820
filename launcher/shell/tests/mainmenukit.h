#pragma once

// Helpers of the main menu's tests. The program enters a private network namespace, copies
// itself into the root of a temporary suite tree (with "VX_Main.rcc", a "VX.cfg" and a private
// runtime folder for the acquisition program's marker lock) and runs the copy there; the copy
// builds the launcher's application object with the command line the pass asks for and runs the
// tests. Stand-ins of the started programs are copied into the tree's Modules folder by the
// tests themselves.
#include "application.h"
#include "launchertree.h"
#include "mainwindow.h"
#include "privatenetwork.h"
#include "settingsfile.h"
#include "statustable.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QImage>
#include <QTest>

#include <functional>

namespace mainmenukit {

constexpr char kRootVariable[] = "VX_WINDOW_TEST_ROOT";
constexpr char kArgsVariable[] = "VX_WINDOW_TEST_ARGS";
constexpr char kOnlyVariable[] = "VX_WINDOW_TEST_ONLY";
constexpr int kWaitMs = 30000;

inline QString rootPath(const QString &name)
{
    return qEnvironmentVariable(kRootVariable) + QLatin1Char('/') + name;
}

inline QStringList log()
{
    return logLines(rootPath(QStringLiteral("VX_Main.log")));
}

// Waits until the log holds `line` after its first `from` lines; its index, or -1.
inline qsizetype waitLogLine(const QString &line, qsizetype from = 0, int timeoutMs = kWaitMs)
{
    qsizetype at = -1;
    const bool found = QTest::qWaitFor([&] {
        at = log().indexOf(line, from);
        return at >= 0;
    }, timeoutMs);
    return found ? at : -1;
}

// A stand-in program in the tree's Modules folder (see childstandin.cpp).
class StandIn
{
public:
    explicit StandIn(const QString &name) : m_path(rootPath(QStringLiteral("Modules/") + name)) {}
    ~StandIn() { release(); }

    bool install(const QByteArray &plan)
    {
        remove();
        return QFile::copy(QStringLiteral(CHILD_STAND_IN), m_path) && writeTestFile(m_path + QStringLiteral(".plan"), plan);
    }
    void remove()
    {
        release();
        for (const QString &suffix : {QString(), QStringLiteral(".plan"), QStringLiteral(".args"), QStringLiteral(".runs"),
                                      QStringLiteral(".events"), QStringLiteral(".go")})
            QFile::remove(m_path + suffix);
    }
    // Ends every running copy; the release mark is taken away once they are gone.
    void release()
    {
        if (!QFile::exists(m_path + QStringLiteral(".runs")))
            return;
        writeTestFile(m_path + QStringLiteral(".release"), "");
        QTest::qWait(200);
        QFile::remove(m_path + QStringLiteral(".release"));
    }
    void go() { writeTestFile(m_path + QStringLiteral(".go"), ""); }

    const QString &path() const { return m_path; }
    bool waitArgs() const
    {
        return QTest::qWaitFor([&] { return QFile::exists(m_path + QStringLiteral(".args")); }, kWaitMs);
    }
    QStringList args() const { return lines(QStringLiteral(".args")); }
    QStringList events() const { return lines(QStringLiteral(".events")); }
    qsizetype runs() const { return lines(QStringLiteral(".runs")).size(); }
    bool waitEvent(const QString &event) const
    {
        return QTest::qWaitFor([&] { return events().contains(event); }, kWaitMs);
    }

private:
    QStringList lines(const QString &suffix) const
    {
        return QString::fromUtf8(readTestFile(m_path + suffix)).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }

    QString m_path;
};

// How many pixels of `area` have exactly `colour`.
inline int countColour(const QImage &image, const QRect &area, const QColor &colour)
{
    int n = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            n += image.pixelColor(x, y).rgb() == colour.rgb() ? 1 : 0;
    return n;
}

inline CApplication *app()
{
    return launcherApp();
}

inline void setDeviceFlags(const QString &flags)
{
    app()->statusTable()->setValue(CDeviceTest::kDeviceFlagsId, flags);
}

// Device flags with both radar channels and the odometer unit present.
inline QString allPresent()
{
    return QStringLiteral("0101000001");
}

using Pass = std::pair<QString, QString>;  // the launcher's arguments, the test functions to run

// main(): every pass runs in a copy of its own, one after the other; the result is the first
// failing pass's.
inline int runWindowTests(int argc, char **argv, const char *platform, const QList<Pass> &passes,
                          const std::function<int(int, char **)> &tests)
{
    if (const int outside = enterPrivateNetwork(argc, argv); outside >= 0)
        return outside;
    if (qEnvironmentVariableIsEmpty(kRootVariable)) {
        for (const Pass &pass : passes) {
            const int result = runCopyInSuiteTree(argc, argv, kRootVariable, QStringLiteral("suite"),
                                                  [&](const QString &suite, const QString &temp, QProcessEnvironment &env) {
                const QString fakeBin = makeFakeIp(temp + QStringLiteral("/bin"));
                env.insert(QStringLiteral("PATH"), fakeBin + QLatin1Char(':') + env.value(QStringLiteral("PATH")));
                env.insert(QStringLiteral("QT_QPA_PLATFORM"), QLatin1String(platform));
                env.insert(QStringLiteral("XDG_RUNTIME_DIR"), temp + QStringLiteral("/runtime"));
                env.insert(QLatin1String(kArgsVariable), pass.first);
                env.insert(QLatin1String(kOnlyVariable), pass.second);
                env.remove(QStringLiteral("VX_MAP_SERVER"));
                return QDir().mkpath(temp + QStringLiteral("/runtime"))
                    && QFile::setPermissions(temp + QStringLiteral("/runtime"), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner)
                    && QFile::copy(QStringLiteral(VX_SUITE_DIR "/VX_Main.rcc"), suite + QStringLiteral("/VX_Main.rcc"))
                    && writeTestFile(suite + QStringLiteral("/VX.cfg"),
                                     "DebugLog=Yes\r\nDebugModulesMask=255\r\nLanguage=en\r\nMapMode=1\r\nNewInterface=No\r\n"
                                     "RadarIP=127.0.0.1\r\nSusiInterface=No\r\n");
            });
            if (result != 0)
                return result;
        }
        return 0;
    }

    QList<QByteArray> launcherArgs{QByteArray(argv[0])};
    for (const QString &a : qEnvironmentVariable(kArgsVariable).split(QLatin1Char(' '), Qt::SkipEmptyParts))
        launcherArgs << a.toLocal8Bit();
    std::vector<char *> appArgv;
    for (QByteArray &a : launcherArgs)
        appArgv.push_back(a.data());
    appArgv.push_back(nullptr);
    int appArgc = int(launcherArgs.size());
    CApplication::Environment environment;
    environment.boardLibrary = QStringLiteral(FAKE_SUSI_LIBRARY);
    environment.powerSupplyRoot = rootPath(QStringLiteral("power"));
    CApplication application(appArgc, appArgv.data(), environment);
    application.setVersion(QLatin1String(CApplication::kVersion), CApplication::buildDateText());

    QList<QByteArray> testArgs;
    for (int i = 0; i < argc; ++i)
        testArgs << QByteArray(argv[i]);
    for (const QString &f : qEnvironmentVariable(kOnlyVariable).split(QLatin1Char(' '), Qt::SkipEmptyParts))
        testArgs << f.toLocal8Bit();
    std::vector<char *> testArgv;
    for (QByteArray &a : testArgs)
        testArgv.push_back(a.data());
    testArgv.push_back(nullptr);
    return tests(int(testArgs.size()), testArgv.data());
}

} // namespace mainmenukit
