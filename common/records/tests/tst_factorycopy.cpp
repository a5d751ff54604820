/*
 * Tests how a .cfg settings file is put back from the .def factory copy beside it, first through
 * factoryCopyPath() and restoreFromDef(), then through SettingsFile::reloadFromDef(), which also
 * has to renew the values in memory. Each case builds its files with write() in a temporary folder
 * of its own. The refusal and failure cases look at the result on disk as well as at the return
 * value, because a restore that fails must leave the user's settings as they were.
 */
#include "factorycopy.h"
#include "settingsfile.h"

#include "limitedchild.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>

class TestFactoryCopy : public QObject
{
    Q_OBJECT

private slots:
    void init();

    void copyPath_data();
    void copyPath();
    void restoreReplacesWhole();
    void restoreRefuses_data();
    void restoreRefuses();
    void failedWriteKeepsFile_data();
    void failedWriteKeepsFile();
    void reloadFromDef();
    void reloadWithoutCopyKeepsMemory();

private:
    QString write(const QString &name, const QByteArray &bytes);
    static QByteArray readAll(const QString &path);
    std::unique_ptr<QTemporaryDir> m_dir;
};

// Qt Test calls this before each test function and each data row. Assigning the new folder
// destroys the previous one with its files, so no case sees what another left.
void TestFactoryCopy::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
}

QString TestFactoryCopy::write(const QString &name, const QByteArray &bytes)
{
    const QString path = m_dir->filePath(name);
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    // QVERIFY returns without a value and so cannot be used in a function that returns the path.
    // Ending the run also keeps a broken fixture from looking like a failure of the tested code.
    if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size())
        qFatal("cannot write fixture");
    return path;
}

QByteArray TestFactoryCopy::readAll(const QString &path)
{
    // A file that cannot be opened reads as empty, the same as an empty file. The callers compare
    // with non-empty contents, so a missing file still fails them.
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void TestFactoryCopy::copyPath_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("copy");
    QTest::newRow("plain") << "/suite/VX.cfg" << "/suite/VX.def";
    QTest::newRow(".cfg inside a folder name stays") << "/old.cfg.d/VX_Map.cfg" << "/old.cfg.d/VX_Map.def";
    // Replacing every .cfg would give /suite/a.def.VX.def here; only the last one may change.
    QTest::newRow(".cfg inside the file name stays") << "/suite/a.cfg.VX.cfg" << "/suite/a.cfg.VX.def";
    // An empty result means that the path has no factory copy. The suffix is matched with its
    // case, so .CFG does not count.
    QTest::newRow("other case: no copy") << "/suite/VX.CFG" << "";
    QTest::newRow("no suffix: no copy") << "/suite/VX" << "";
}

void TestFactoryCopy::copyPath()
{
    QFETCH(QString, path);
    QFETCH(QString, copy);
    QCOMPARE(factoryCopyPath(path), copy);
}

void TestFactoryCopy::restoreReplacesWhole()
{
    // The folder's name holds ".cfg" too: only the file's suffix is exchanged.
    const QString cfg = write(QStringLiteral("old.cfg.d/VX.cfg"), "A=1\r\nB=2\r\n");
    write(QStringLiteral("old.cfg.d/VX.def"), "A=factory\r\n");
    // A mode unlike 0600, usual for temporary files, and 0644, usual for new ones under a umask of
    // 022, so neither can pass for the carried-over permissions.
    QVERIFY(::chmod(QFile::encodeName(cfg).constData(), 0640) == 0);
    struct stat before{};
    QVERIFY(::stat(QFile::encodeName(cfg).constData(), &before) == 0);

    QVERIFY(restoreFromDef(cfg));
    QCOMPARE(readAll(cfg), QByteArray("A=factory\r\n"));
    // The old file keeps its inode while the new one is being written, so the two numbers cannot
    // coincide by reuse.
    struct stat after{};
    QVERIFY(::stat(QFile::encodeName(cfg).constData(), &after) == 0);
    // A new file renamed into place, with the old one's permissions; nothing else left behind.
    QVERIFY(after.st_ino != before.st_ino);
    // The mask drops the file type bits: 0100640 becomes 0640.
    QCOMPARE(after.st_mode & 07777, 0640u);
    QCOMPARE(QDir(m_dir->filePath(QStringLiteral("old.cfg.d"))).entryList(QDir::Files | QDir::Hidden),
             (QStringList{QStringLiteral("VX.cfg"), QStringLiteral("VX.def")}));

    // A missing settings file is made from its copy.
    const QString missing = m_dir->filePath(QStringLiteral("VX_RD.cfg"));
    write(QStringLiteral("VX_RD.def"), "R=1\r\n");
    QVERIFY(restoreFromDef(missing));
    QCOMPARE(readAll(missing), QByteArray("R=1\r\n"));
}

void TestFactoryCopy::restoreRefuses_data()
{
    QTest::addColumn<QString>("defKind");
    QTest::addColumn<QString>("cfgKind");
    QTest::newRow("no factory copy") << "none" << "file";
    QTest::newRow("factory copy is a folder") << "folder" << "file";
    QTest::newRow("settings name is a folder") << "file" << "folder";
}

void TestFactoryCopy::restoreRefuses()
{
    QFETCH(QString, defKind);
    QFETCH(QString, cfgKind);
    const QString cfg = m_dir->filePath(QStringLiteral("VX.cfg"));
    const QString def = m_dir->filePath(QStringLiteral("VX.def"));
    if (defKind == QLatin1String("file"))
        write(QStringLiteral("VX.def"), "A=factory\r\n");
    else if (defKind == QLatin1String("folder"))
        QVERIFY(QDir().mkpath(def));
    if (cfgKind == QLatin1String("file"))
        write(QStringLiteral("VX.cfg"), "A=mine\r\n");
    else
        QVERIFY(QDir().mkpath(cfg));

    QVERIFY(!restoreFromDef(cfg));
    if (cfgKind == QLatin1String("file"))
        QCOMPARE(readAll(cfg), QByteArray("A=mine\r\n"));
    else
        QVERIFY(QFileInfo(cfg).isDir());
    // The filter keeps names that contain VX.cfg, so a leftover temporary file named after the
    // settings file would raise the count. Folders are not listed, hence 0 when the settings name
    // is a folder.
    QCOMPARE(QDir(m_dir->path()).entryList(QDir::Files | QDir::Hidden).filter(QStringLiteral("VX.cfg")).size(),
             cfgKind == QLatin1String("file") ? 1 : 0);
}

void TestFactoryCopy::failedWriteKeepsFile_data()
{
    // A small copy stays in the writer's buffer until the commit; a large one is written at once.
    QTest::addColumn<int>("defBytes");
    // Both sizes exceed the 4096 bytes allowed below, so both writes fail, one late and one early.
    QTest::newRow("8 KB, written at the commit") << 8 * 1024;
    QTest::newRow("64 KB, written at once") << 64 * 1024;
}

void TestFactoryCopy::failedWriteKeepsFile()
{
    // The disk fills while the copy is written: the settings file stays as it was.
    QFETCH(int, defBytes);
    const QString cfg = write(QStringLiteral("VX.cfg"), "A=mine\r\n");
    write(QStringLiteral("VX.def"), QByteArray(defBytes, 'x'));
    const ChildEnd end = runWithFileSizeLimit(4096, AtSizeLimit::WriteFails, [&] { return restoreFromDef(cfg); });
    // Checked before the code, which means something only for a child that ended by itself.
    QVERIFY(end.exited);
    QCOMPARE(end.code, 1);
    QCOMPARE(readAll(cfg), QByteArray("A=mine\r\n"));
    QCOMPARE(QDir(m_dir->path()).entryList(QDir::Files | QDir::Hidden),
             (QStringList{QStringLiteral("VX.cfg"), QStringLiteral("VX.def")}));
}

void TestFactoryCopy::reloadFromDef()
{
    // The three step values tell the outcomes apart. After the reload saveStep() has to give 30:
    // 20 would be the old value kept in memory, and 40 would come from the key of another profile.
    const QString cfg = write(QStringLiteral("VX.cfg"), "ActiveProfile=3\r\nRoads.SaveStep=20\r\nMine=1\r\n");
    write(QStringLiteral("VX.def"), "ActiveProfile=0\r\nRoads.SaveStep=30\r\nConcrete.SaveStep=40\r\n");
    auto s = SettingsFile::openWithProfile(cfg);
    QVERIFY(s->reloadFromDef());
    QCOMPARE(readAll(cfg), QByteArray("ActiveProfile=0\r\nRoads.SaveStep=30\r\nConcrete.SaveStep=40\r\n"));
    // The store now holds the factory keys; the profile in use stays until it is set again.
    QCOMPARE(s->value(QStringLiteral("Mine")), QString());
    QCOMPARE(s->profile(), 3);
    QCOMPARE(s->saveStep(), 30);
}

void TestFactoryCopy::reloadWithoutCopyKeepsMemory()
{
    const QString cfg = write(QStringLiteral("VX.cfg"), "A=1\r\n");
    SettingsFile s(cfg);
    // Held in memory only, as the last check of the file shows. A reload that emptied the store
    // before finding that there is no copy would lose it.
    s.setValue(QStringLiteral("B"), QStringLiteral("2"));
    QVERIFY(!s.reloadFromDef());
    QCOMPARE(s.value(QStringLiteral("A")), QStringLiteral("1"));
    QCOMPARE(s.value(QStringLiteral("B")), QStringLiteral("2"));
    QCOMPARE(readAll(cfg), QByteArray("A=1\r\n"));
}

QTEST_GUILESS_MAIN(TestFactoryCopy)
#include "tst_factorycopy.moc"
