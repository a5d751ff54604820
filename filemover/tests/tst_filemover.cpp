// FileMover run as the user runs it: the program copied into a folder of recordings and started
// there (from another working folder), its output read back line by line.
#include "testhelpers.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <cerrno>
#include <sys/resource.h>

namespace {

// Every file and folder under `root` (relative names) with the bytes of the files.
QMap<QString, QByteArray> tree(const QString &root)
{
    QMap<QString, QByteArray> files;
    QDirIterator it(root, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QString relative = QDir(root).relativeFilePath(path);
        if (relative != QLatin1String("FileMover"))
            files.insert(relative, QFileInfo(path).isDir() ? QByteArray("<dir>") : readTestFile(path));
    }
    return files;
}

struct Run
{
    int exitCode = -1;
    QStringList lines;
};

} // namespace

class TestFileMover : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void nothingToMove();
    void moveOneSet();
    void secondRunNeverOverwrites();
    void namesAreLiteral_data();
    void namesAreLiteral();
    void capitalSuffixMovesNothing();
    void targetFolderCannotBeMade();
    void failedCopyKeepsSource_data();
    void failedCopyKeepsSource();

private:
    // The folder of recordings, with the program in it.
    QString folder() const { return m_dir->path() + QStringLiteral("/data set"); }
    QString path(const QString &name) const { return folder() + QLatin1Char('/') + name; }
    void put(const QMap<QString, QByteArray> &files);
    Run run(rlim_t fileSizeLimit = RLIM_INFINITY);

    std::unique_ptr<QTemporaryDir> m_dir;
};

void TestFileMover::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    QVERIFY(QDir().mkpath(folder()));
    QVERIFY(QFile::copy(QStringLiteral(FILEMOVER_PROGRAM), path(QStringLiteral("FileMover"))));
}

void TestFileMover::put(const QMap<QString, QByteArray> &files)
{
    for (auto it = files.cbegin(); it != files.cend(); ++it)
        QVERIFY(writeTestFile(path(it.key()), it.value()));
}

Run TestFileMover::run(rlim_t fileSizeLimit)
{
    // Started from another folder that holds a radargram of its own: only the program's folder counts.
    const QString elsewhere = m_dir->path() + QStringLiteral("/elsewhere");
    QDir().mkpath(elsewhere);
    writeTestFile(elsewhere + QStringLiteral("/Other.gpr2"), "other");

    QProcess p;
    p.setWorkingDirectory(elsewhere);
    p.setProcessChannelMode(QProcess::SeparateChannels);
    if (fileSizeLimit != RLIM_INFINITY) {
        // In the child only, between fork and exec; SIGXFSZ keeps its default action there.
        p.setChildProcessModifier([fileSizeLimit] {
            rlimit limit{};
            getrlimit(RLIMIT_FSIZE, &limit);
            limit.rlim_cur = fileSizeLimit;
            setrlimit(RLIMIT_FSIZE, &limit);
        });
    }
    p.start(path(QStringLiteral("FileMover")), {});
    Run result;
    if (!p.waitForFinished(30000) || p.exitStatus() != QProcess::NormalExit)
        return result;
    result.exitCode = p.exitCode();
    const QByteArray out = p.readAllStandardOutput();
    result.lines = QString::fromUtf8(out).split(QLatin1Char('\n'));
    // Every line is ended, the last one too.
    if (result.lines.last().isEmpty())
        result.lines.removeLast();
    else
        result.lines << QStringLiteral("<unended line>");
    if (readTestFile(elsewhere + QStringLiteral("/Other.gpr2")) != "other" || QFileInfo::exists(elsewhere + QStringLiteral("/Other")))
        result.lines << QStringLiteral("<working folder touched>");
    return result;
}

void TestFileMover::nothingToMove()
{
    put({{QStringLiteral("notes.txt"), "n"}, {QStringLiteral("Line.gps"), "g"}});
    const auto before = tree(folder());
    const Run r = run();
    QCOMPARE(r.exitCode, 0);
    QCOMPARE(r.lines, QStringList());
    QCOMPARE(tree(folder()), before);
}

void TestFileMover::moveOneSet()
{
    put({{QStringLiteral("P000_01.gpr2"), "radargram"},
         {QStringLiteral("P000_01.gps"), "track"},
         {QStringLiteral("P000_01_1.ldt"), "layers"}});
    const Run r = run();
    QCOMPARE(r.exitCode, 0);
    const QString f = folder();
    // The radargram first, then its companions; no source goes before the whole set is copied.
    const auto copied = [&f](const QString &name) {
        return QStringLiteral("File %1/%2 has been copied to %1/P000_01/%2").arg(f, name);
    };
    const auto removed = [&f](const QString &name) { return QStringLiteral("File %1/%2 has been removed").arg(f, name); };
    QCOMPARE(r.lines, (QStringList{QStringLiteral("Directory %1/P000_01 has been created").arg(f),
                                   copied(QStringLiteral("P000_01.gpr2")), copied(QStringLiteral("P000_01.gps")),
                                   removed(QStringLiteral("P000_01.gpr2")), removed(QStringLiteral("P000_01.gps"))}));

    const QMap<QString, QByteArray> expected{{QStringLiteral("P000_01"), "<dir>"},
                                             {QStringLiteral("P000_01/P000_01.gpr2"), "radargram"},
                                             {QStringLiteral("P000_01/P000_01.gps"), "track"},
                                             {QStringLiteral("P000_01_1.ldt"), "layers"}};
    QCOMPARE(tree(folder()), expected);
}

void TestFileMover::secondRunNeverOverwrites()
{
    put({{QStringLiteral("P000_01.gpr2"), "first"}});
    QCOMPARE(run().exitCode, 0);
    QCOMPARE(readTestFile(path(QStringLiteral("P000_01/P000_01.gpr2"))), QByteArray("first"));

    // A file of the same name turns up again: the folder is there and the copy must not replace.
    put({{QStringLiteral("P000_01.gpr2"), "second"}});
    const Run r = run();
    QCOMPARE(r.exitCode, 0);
    const QString f = folder();
    QCOMPARE(r.lines, (QStringList{QStringLiteral("Directory %1/P000_01 already exist").arg(f),
                                   QStringLiteral("ERROR! Cannot copy file %1/P000_01.gpr2 to %1/P000_01/P000_01.gpr2").arg(f),
                                   QStringLiteral("ERROR! File set P000_01 stays in %1, nothing moved: cannot copy file "
                                                  "%1/P000_01.gpr2 to %1/P000_01/P000_01.gpr2: %2")
                                       .arg(f, qt_error_string(EEXIST))}));
    const QMap<QString, QByteArray> expected{{QStringLiteral("P000_01"), "<dir>"},
                                             {QStringLiteral("P000_01/P000_01.gpr2"), "first"},
                                             {QStringLiteral("P000_01.gpr2"), "second"}};
    QCOMPARE(tree(folder()), expected);
}

void TestFileMover::namesAreLiteral_data()
{
    QTest::addColumn<QStringList>("names");
    QTest::addColumn<QStringList>("expected");  // the tree afterwards, each file holding its own name
    QTest::newRow("brackets") << QStringList{"L[1].gpr2", "L[1].gps", "L1.gps", "L1_x.gps"}
                              << QStringList{"L1.gps", "L1_x.gps", "L[1]", "L[1]/L[1].gpr2", "L[1]/L[1].gps"};
    QTest::newRow("star beside another recording")
        << QStringList{"x*.gpr2", "x*.gps", "xa.gpr2", "xa.gps", "xb.gps"}
        << QStringList{"x*", "x*/x*.gpr2", "x*/x*.gps", "xa", "xa/xa.gpr2", "xa/xa.gps", "xb.gps"};
    QTest::newRow("question mark") << QStringList{"A?.gpr2", "AB.gps", "A?.panoPelvar"}
                                   << QStringList{"A?", "A?/A?.gpr2", "A?/A?.panoPelvar", "AB.gps"};
    QTest::newRow("underscore is not a companion") << QStringList{"S.gpr2", "S_1.ldt", "S.gps", "Sx.gps"}
                                                   << QStringList{"S", "S/S.gpr2", "S/S.gps", "S_1.ldt", "Sx.gps"};
}

void TestFileMover::namesAreLiteral()
{
    QFETCH(QStringList, names);
    QFETCH(QStringList, expected);
    for (const QString &name : names)
        QVERIFY(writeTestFile(path(name), name.toUtf8()));
    const Run r = run();
    QCOMPARE(r.exitCode, 0);
    QVERIFY2(!r.lines.join(QLatin1Char('\n')).contains(QLatin1String("ERROR")), qPrintable(r.lines.join(QLatin1Char('\n'))));
    const auto after = tree(folder());
    QStringList keys = after.keys();
    keys.sort();
    expected.sort();
    QCOMPARE(keys, expected);
    for (auto it = after.cbegin(); it != after.cend(); ++it)
        if (it.value() != "<dir>")
            QCOMPARE(it.value(), QFileInfo(it.key()).fileName().toUtf8());
}

void TestFileMover::capitalSuffixMovesNothing()
{
    // The suffix is listed whatever its letter case but removed only as written, so the folder's
    // name is the file's own: it "exists", and nothing is moved or lost.
    put({{QStringLiteral("A.GPR2"), "radargram"}, {QStringLiteral("A.gps"), "track"}});
    const auto before = tree(folder());
    const Run r = run();
    QCOMPARE(r.exitCode, 0);
    QCOMPARE(r.lines, QStringList{QStringLiteral("Directory %1/A.GPR2 already exist").arg(folder())});
    QCOMPARE(tree(folder()), before);
}

void TestFileMover::targetFolderCannotBeMade()
{
    // A link to nowhere holds the folder's name: the folder cannot be made, nothing is copied
    // into it, and the files stay where they are.
    put({{QStringLiteral("P.gpr2"), "radargram"}, {QStringLiteral("P.gps"), "track"}});
    QVERIFY(QFile::link(QStringLiteral("nowhere"), path(QStringLiteral("P"))));
    const auto before = tree(folder());
    const Run r = run();
    QCOMPARE(r.exitCode, 0);
    const QString f = folder();
    QCOMPARE(r.lines, (QStringList{QStringLiteral("ERROR! Cannot create directory %1/P").arg(f),
                                   QStringLiteral("ERROR! File set P stays in %1, nothing moved: cannot create "
                                                  "directory %1/P: %2")
                                       .arg(f, qt_error_string(EEXIST))}));
    QCOMPARE(tree(folder()), before);
}

void TestFileMover::failedCopyKeepsSource_data()
{
    QTest::addColumn<QString>("big");     // the file larger than the file-size limit
    QTest::addColumn<int>("size");
    QTest::addColumn<int>("limit");
    QTest::addColumn<bool>("before");     // a Big.gps sits in the folder Big before the run
    // The radargram goes first: nothing is copied before it fails.
    QTest::newRow("radargram far beyond the limit") << QStringLiteral("Big.gpr2") << 64 * 1024 << 16 * 1024 << false;
    // Only the last few bytes, written when the copy is closed, pass the limit.
    QTest::newRow("radargram, last bytes") << QStringLiteral("Big.gpr2") << 18000 << 17000 << false;
    // A companion fails after the radargram and the track were copied: both copies go again.
    QTest::newRow("companion beyond the limit") << QStringLiteral("Big.panoPelvar") << 64 * 1024 << 16 * 1024 << false;
    // The folder was there already: it stays, with what it held, and only the new copies go.
    QTest::newRow("companion, folder already there") << QStringLiteral("Big.panoPelvar") << 64 * 1024 << 16 * 1024
                                                     << true;
}

void TestFileMover::failedCopyKeepsSource()
{
    QFETCH(QString, big);
    QFETCH(int, size);
    QFETCH(int, limit);
    QFETCH(bool, before);
    // One file of the set is larger than the file-size limit and cannot be copied: the set stays
    // where it was, whole and together, and the output says which set, where and why.
    QMap<QString, QByteArray> files{{QStringLiteral("Big.gpr2"), "radargram"},
                                    {QStringLiteral("Big.gps"), "track"},
                                    {QStringLiteral("Big.panoPelvar"), "panorama"},
                                    {QStringLiteral("Other.gps"), "other"}};
    files[big] = QByteArray(size, 'r');
    put(files);
    if (before)
        QVERIFY(writeTestFile(path(QStringLiteral("Big/Big.gps.old")), "kept"));
    const auto treeBefore = tree(folder());
    const Run r = run(rlim_t(limit));
    QCOMPARE(r.exitCode, 0);
    const QString f = folder();
    QCOMPARE(tree(folder()), treeBefore);
    QVERIFY2(r.lines.contains(QStringLiteral("ERROR! Cannot copy file %1/%2 to %1/Big/%2").arg(f, big)),
             qPrintable(r.lines.join(QLatin1Char('\n'))));
    QCOMPARE(r.lines.last(), QStringLiteral("ERROR! File set Big stays in %1, nothing moved: cannot copy file %1/%2 to "
                                            "%1/Big/%2: %3")
                                 .arg(f, big, qt_error_string(EFBIG)));
    // No source was removed; every copy that was made was removed again.
    QStringList copies;
    for (const QString &line : r.lines) {
        QVERIFY2(!line.endsWith(QStringLiteral(" has been removed")) || line.startsWith(QStringLiteral("Copy "))
                     || line.startsWith(QStringLiteral("Directory ")),
                 qPrintable(line));
        if (line.startsWith(QStringLiteral("File ")) && line.contains(QStringLiteral(" has been copied to ")))
            copies << line.section(QStringLiteral(" has been copied to "), 1);
    }
    for (const QString &copy : std::as_const(copies))
        QVERIFY(r.lines.contains(QStringLiteral("Copy %1 has been removed").arg(copy)));
    QCOMPARE(copies.isEmpty(), big == QLatin1String("Big.gpr2"));
    QCOMPARE(r.lines.contains(QStringLiteral("Directory %1/Big has been removed").arg(f)), !before);
}

QTEST_GUILESS_MAIN(TestFileMover)
#include "tst_filemover.moc"
