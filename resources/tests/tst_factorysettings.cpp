// The suite tree starts from the factory settings, as an installed suite does: each settings
// file the suite carries with a ".def" copy is made from that copy when the build finds none,
// and a file that is there is never replaced by a build.
#include "testhelpers.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#ifndef VX_CMAKE_COMMAND
#error "VX_CMAKE_COMMAND names cmake"
#endif

namespace {

// The build's step for one file, run alone.
bool copyIfMissing(const QString &from, const QString &to)
{
    QProcess p;
    p.start(QStringLiteral(VX_CMAKE_COMMAND), {QStringLiteral("-DFROM=") + from, QStringLiteral("-DTO=") + to,
                                               QStringLiteral("-P"), QStringLiteral(VX_SOURCE_DIR "/cmake/VxCopyIfMissing.cmake")});
    if (!p.waitForFinished(60000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        qWarning("cmake: %s", p.readAllStandardError().constData());
        return false;
    }
    return true;
}

} // namespace

class TestFactorySettings : public QObject
{
    Q_OBJECT

private slots:
    void builtSuiteHasTheSettings_data();
    void builtSuiteHasTheSettings();
    void copiedOnlyWhenMissing();
};

void TestFactorySettings::builtSuiteHasTheSettings_data()
{
    QTest::addColumn<QString>("name");
    for (const char *name : {"VX", "VX_Map", "VX_RD"})
        QTest::newRow(name) << QString::fromLatin1(name);
}

void TestFactorySettings::builtSuiteHasTheSettings()
{
    QFETCH(QString, name);
    const QString def = QStringLiteral(VX_SUITE_DIR "/") + name + QStringLiteral(".def");
    const QString cfg = QStringLiteral(VX_SUITE_DIR "/") + name + QStringLiteral(".cfg");
    QVERIFY2(QFile::exists(def), qPrintable(def));
    QVERIFY2(QFileInfo(cfg).isFile(), qPrintable(cfg));
    // The programs may have changed values since; every factory key is still there.
    const QByteArray settings = readTestFile(cfg);
    for (const QByteArray &line : readTestFile(def).split('\n')) {
        const qsizetype eq = line.indexOf('=');
        if (eq > 0)
            QVERIFY2(settings.startsWith(line.left(eq + 1)) || settings.contains('\n' + line.left(eq + 1)),
                     line.left(eq).constData());
    }
}

void TestFactorySettings::copiedOnlyWhenMissing()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString def = dir.filePath(QStringLiteral("VX.def"));
    const QString cfg = dir.filePath(QStringLiteral("VX.cfg"));
    QVERIFY(writeTestFile(def, "AccLevels=105:110:115:120:125\r\nLanguage=en\r\n"));

    // Missing: the factory copy, whole.
    QVERIFY(copyIfMissing(def, cfg));
    QCOMPARE(readTestFile(cfg), readTestFile(def));
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 2);

    // The user's file stays as it is, even when the factory copy changes.
    QVERIFY(writeTestFile(cfg, "Language=ru\r\n"));
    QVERIFY(writeTestFile(def, "Language=de\r\n"));
    QVERIFY(copyIfMissing(def, cfg));
    QCOMPARE(readTestFile(cfg), QByteArray("Language=ru\r\n"));

    // So does a link the user made, even one that leads nowhere yet.
    QVERIFY(QFile::remove(cfg));
    QVERIFY(QFile::link(dir.filePath(QStringLiteral("elsewhere.cfg")), cfg));
    QVERIFY(copyIfMissing(def, cfg));
    QVERIFY(QFileInfo(cfg).isSymLink());
    QVERIFY(!QFile::exists(dir.filePath(QStringLiteral("elsewhere.cfg"))));
}

QTEST_GUILESS_MAIN(TestFactorySettings)
#include "tst_factorysettings.moc"
