#pragma once

// The application object every window and start-up test builds over a suite folder of its own
// (root with "VX.cfg", program folder "Modules"), with the boxes recorded from the start.

#include "application.h"
#include "seriesfixtures.h"

#include <QDir>
#include <QTemporaryDir>
#include <QTest>

#include <functional>
#include <memory>
#include <vector>

class SuiteFolder
{
public:
    explicit SuiteFolder(const QByteArray &vxCfg)
    {
        QDir(m_root.path()).mkpath(QStringLiteral("Modules"));
        writeAllBytes(m_root.filePath(QStringLiteral("VX.cfg")), vxCfg);
    }
    QString root() const { return m_root.path(); }
    QString modules() const { return m_root.filePath(QStringLiteral("Modules")); }
    QString path(const QString &name) const { return m_root.filePath(name); }
    QString seriesList() const { return modules() + QStringLiteral("/../Series.lst"); }

private:
    QTemporaryDir m_root;
};

// The main of a test executable: `prepare` fills the suite folder, then the application object
// is built over it (loading its series) and the test object runs with the real arguments.
template <typename Test>
int runSeriesViewerTest(int argc, char **argv, const QByteArray &vxCfg,
                        const std::function<void(const SuiteFolder &)> &prepare = {},
                        const QString &boardLibrary = QString())
{
    SuiteFolder suite(vxCfg);
    if (prepare)
        prepare(suite);
    static QList<QByteArray> storage{QByteArray(argv[0])};
    static std::vector<char *> appArgv{storage.first().data(), nullptr};
    static int appArgc = 1;
    CApplication::setMessageHandler(recordingSink());
    CApplication::Environment environment;
    environment.programDir = suite.modules();
    environment.boardLibrary = boardLibrary;
    CApplication app(appArgc, appArgv.data(), environment);
    Test test(suite);
    return QTest::qExec(&test, argc, argv);
}

// The series most window tests load: "a.gpr2" and "c.gpr2" (two channels, ten positions 100 mm
// apart, a label on position 3 and on position 6) with the broken "b.gpr2" between them.
inline void writeThreeFileSeries(const SuiteFolder &suite, std::function<float(int, int)> value = {})
{
    SeriesSpec two;
    if (value)
        two.value = value;
    two.channelWords = {1, 2};
    two.records = 20;
    two.labels = {{QStringLiteral("pipe"), 0x0000FF, 3}, {QStringLiteral("cable"), 0x00FF00, 6}};
    writeSeriesFile(suite.root(), QStringLiteral("a.gpr2"), two);
    writeAllBytes(suite.path(QStringLiteral("b.gpr2")), QByteArray(2000, 'x'));
    writeSeriesFile(suite.root(), QStringLiteral("c.gpr2"), two);
    const QString list = suite.path(QStringLiteral("a.gpr2")) + QLatin1Char('\n') + suite.path(QStringLiteral("b.gpr2"))
                         + QLatin1Char('\n') + suite.path(QStringLiteral("c.gpr2")) + QLatin1Char('\n');
    writeAllBytes(suite.path(QStringLiteral("Series.lst")), list.toUtf8());
}
