// The viewer's end with a radargram whose name has no suffix (made so by another tool): its
// companions are found and written under that name, never under those of the radargram of the
// same name with a suffix beside it, and the end neither shows a box nor waits for anyone. The
// application object's own end runs in a child process (this program in a child role), so that
// a box shown there holds up the child, not the test; the real VX_Viewer is started on such a
// radargram and ended with SIGTERM.
#include "application.h"
#include "companionnames.h"
#include "cp1251.h"
#include "gainprofile.h"
#include "testhelpers.h"

#include <QDeadlineTimer>
#include <QMap>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <cstdio>

namespace {

constexpr char kRoleVariable[] = "VX_VIEWER_EXIT_ROLE";

QString logOf(const QString &modules)
{
    return Cp1251::decode(readTestFile(modules + QStringLiteral("/VX_Viewer.log")));
}

// The companions a two-channel radargram `path` may have.
QStringList companionsOf(const QString &path)
{
    QStringList names{CompanionNames::gpsFileName(path), CompanionNames::panoramaFileName(path)};
    for (int c = 0; c < 2; ++c) {
        names << CompanionNames::layerFileName(path, 2, c) << CompanionNames::areaFileName(path, 2, c)
              << CompanionNames::gainProfileFileName(path, c + 1);
    }
    return names;
}

// A two-channel demo survey "name.gpr2" in `folder`, and a copy of it and its companions under
// `name` (no suffix) and the companion names such a radargram has.
bool makeSurvey(const QString &folder, const QString &name)
{
    QProcess gen;
    gen.start(QStringLiteral(VX_DEMOGEN), {QStringLiteral("--out"), folder + QLatin1Char('/') + name + QStringLiteral(".gpr2"),
                                           QStringLiteral("--channels"), QStringLiteral("2"), QStringLiteral("--traces"),
                                           QStringLiteral("300"), QStringLiteral("--samples"), QStringLiteral("128"),
                                           QStringLiteral("--seed"), QStringLiteral("5")});
    if (!gen.waitForFinished(60000) || gen.exitStatus() != QProcess::NormalExit || gen.exitCode() != 0)
        return false;
    const QString made = folder + QLatin1Char('/') + name + QStringLiteral(".gpr2");
    const QString bare = folder + QLatin1Char('/') + name;
    const QStringList from = companionsOf(made);
    const QStringList to = companionsOf(bare);
    for (qsizetype i = 0; i < from.size(); ++i) {
        // A name the two radargrams share is one file (the fault the test looks for).
        if (from.at(i) != to.at(i) && QFile::exists(from.at(i)) && !QFile::copy(from.at(i), to.at(i)))
            return false;
    }
    return QFile::exists(CompanionNames::gainProfileFileName(bare, 1)) && QFile::copy(made, bare);
}

// The child: an application object with no message handler (a box would be shown and wait),
// which loads the radargram and its profiles, changes the first channel's gain and ends.
// "unwritable" puts a folder where that profile is written.
int runRole(int argc, char **argv, const QByteArray &role)
{
    const QString root = qEnvironmentVariable("VX_VIEWER_EXIT_ROOT");
    const QString radargram = qEnvironmentVariable("VX_VIEWER_EXIT_RADARGRAM");
    const QString modules = prepareSuiteTree(root, quint64(1) << 32);
    CApplication app(argc, argv, CApplication::Environment{modules, QStringLiteral("/nonexistent"), root + QStringLiteral("/proc")});
    if (!app.loadRD(radargram))
        return 3;
    app.loadGainProfile();
    app.gainProfile(0)->addPoint({0.25, 0.5});
    if (role == "unwritable") {
        const QString profile = CompanionNames::gainProfileFileName(radargram, 1);
        if (!QFile::remove(profile) || !QDir().mkdir(profile))
            return 4;
    }
    std::puts("ending");
    std::fflush(stdout);
    return 0;
}

} // namespace

class TestViewerExit : public QObject
{
    Q_OBJECT

private slots:
    void changedGainAtTheEnd_data();
    void changedGainAtTheEnd();
    void programEndsOnSigterm();
};

void TestViewerExit::changedGainAtTheEnd_data()
{
    QTest::addColumn<QString>("role");
    QTest::addColumn<bool>("written");
    QTest::newRow("profile written") << QStringLiteral("writable") << true;
    QTest::newRow("profile cannot be written") << QStringLiteral("unwritable") << false;
}

void TestViewerExit::changedGainAtTheEnd()
{
    QFETCH(QString, role);
    QFETCH(bool, written);
    QTemporaryDir root;
    QVERIFY(root.isValid());
    const QString data = root.filePath(QStringLiteral("data"));
    QVERIFY(QDir().mkpath(data));
    QVERIFY(makeSurvey(data, QStringLiteral("line")));
    const QString radargram = data + QStringLiteral("/line");
    const QString profile = CompanionNames::gainProfileFileName(radargram, 1);
    // The files of "line.gpr2" beside it, which nothing done to "line" may change.
    QMap<QString, QByteArray> neighbour;
    for (const QString &file : companionsOf(radargram + QStringLiteral(".gpr2")))
        neighbour.insert(file, readTestFile(file));
    QVERIFY(!neighbour.value(data + QStringLiteral("/line.1.gp")).isEmpty());

    // What the child's profile holds once the point is added.
    CGainProfile expected;
    QVERIFY(expected.load(profile));
    expected.addPoint({0.25, 0.5});
    const QString reference = root.filePath(QStringLiteral("reference.gp"));
    QVERIFY(expected.save(reference));

    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QString::fromLatin1(kRoleVariable), role);
    env.insert(QStringLiteral("VX_VIEWER_EXIT_ROOT"), root.filePath(QStringLiteral("suite")));
    env.insert(QStringLiteral("VX_VIEWER_EXIT_RADARGRAM"), radargram);
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    child.setProcessEnvironment(env);
    child.start(QCoreApplication::applicationFilePath(), {});
    QVERIFY(child.waitForStarted(30000));
    const bool ended = child.waitForFinished(60000);
    if (!ended) {
        child.kill();
        child.waitForFinished(10000);
    }
    const QString modules = root.filePath(QStringLiteral("suite/Modules"));
    const QString log = logOf(modules);
    QVERIFY2(ended, qPrintable(QStringLiteral("the end waits: ") + log.right(2000)));
    QCOMPARE(child.exitStatus(), QProcess::NormalExit);
    QCOMPARE(child.exitCode(), 0);
    QVERIFY(child.readAllStandardOutput().contains("ending"));

    // The profiles were read under the radargram's own name.
    QVERIFY2(log.contains(QStringLiteral("Gain profile loaded: %1").arg(profile)), qPrintable(log.right(2000)));
    if (written) {
        QCOMPARE(readTestFile(profile), readTestFile(reference));
        QVERIFY(log.contains(QStringLiteral("Gain profile saved: %1").arg(profile)));
        QVERIFY2(!log.contains(QStringLiteral("ERROR: Cannot save gain profile")), qPrintable(log.right(2000)));
    } else {
        QVERIFY2(log.contains(QStringLiteral("ERROR: Cannot save gain profile %1 of %2").arg(profile, radargram)),
                 qPrintable(log.right(2000)));
        QVERIFY(QFileInfo(profile).isDir());
    }
    for (auto it = neighbour.cbegin(); it != neighbour.cend(); ++it)
        QVERIFY2(readTestFile(it.key()) == it.value(), qPrintable(it.key() + QStringLiteral(" changed")));
}

void TestViewerExit::programEndsOnSigterm()
{
    // The real program, copied into a suite tree of its own, on a radargram without a suffix.
    QTemporaryDir root;
    QVERIFY(root.isValid());
    const QString modules = root.filePath(QStringLiteral("Modules"));
    const QString data = root.filePath(QStringLiteral("data"));
    const QString tmp = root.filePath(QStringLiteral("tmp"));
    QVERIFY(QDir().mkpath(modules) && QDir().mkpath(data) && QDir().mkpath(tmp));
    QVERIFY(QFile::copy(QStringLiteral(VX_VIEWER_PROGRAM), modules + QStringLiteral("/VX_Viewer")));
    QVERIFY(writeTestFile(root.filePath(QStringLiteral("VX.cfg")), "DebugLog=Yes\r\nLanguage=en\r\n"));
    QVERIFY(makeSurvey(data, QStringLiteral("survey")));
    const QString radargram = data + QStringLiteral("/survey");
    const QString profile = CompanionNames::gainProfileFileName(radargram, 1);
    const QByteArray profile1 = readTestFile(profile);
    QVERIFY(!profile1.isEmpty());

    QProcess viewer;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("TMPDIR"), tmp);
    env.insert(QStringLiteral("VX_SUSI_LIBRARY"), QStringLiteral("/nonexistent/libSUSI-4.00.so"));
    viewer.setProcessEnvironment(env);
    viewer.setWorkingDirectory(data);
    viewer.start(modules + QStringLiteral("/VX_Viewer"), {radargram});
    QVERIFY2(viewer.waitForStarted(30000), qPrintable(viewer.errorString()));
    QDeadlineTimer shown(60000);
    while (!logOf(modules).contains(QStringLiteral("SPP pos[1]")) && !shown.hasExpired()
           && viewer.state() == QProcess::Running)
        QTest::qWait(50);
    QVERIFY2(logOf(modules).contains(QStringLiteral("SPP pos[1]")), qPrintable(logOf(modules).right(3000)));
    const QString log = logOf(modules);
    for (int channel : {1, 2}) {
        QVERIFY2(log.contains(QStringLiteral("Gain profile loaded: ") + CompanionNames::gainProfileFileName(radargram, channel)),
                 qPrintable(log.right(3000)));
    }

    viewer.terminate();
    const bool ended = viewer.waitForFinished(30000);
    if (!ended) {
        viewer.kill();
        viewer.waitForFinished(10000);
    }
    QVERIFY2(ended, qPrintable(logOf(modules).right(3000)));
    QCOMPARE(viewer.exitStatus(), QProcess::NormalExit);
    QCOMPARE(viewer.exitCode(), 0);
    // Unchanged, the profile was left as it was.
    QCOMPARE(readTestFile(profile), profile1);
    QVERIFY2(!logOf(modules).contains(QStringLiteral("Cannot save gain profile")), qPrintable(logOf(modules).right(3000)));
}

int main(int argc, char **argv)
{
    const QByteArray role = qgetenv(kRoleVariable);
    if (!role.isEmpty())
        return runRole(argc, argv, role);
    QCoreApplication app(argc, argv);
    TestViewerExit tests;
    return QTest::qExec(&tests, argc, argv);
}

#include "tst_viewerexit.moc"
