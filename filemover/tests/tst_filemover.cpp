// FileMover run as the user runs it: the program copied into a folder of recordings and started
// there (from another working folder), its output read back line by line.
#include "appendedblocks.h"
#include "craftedjournal.h"
#include "gprrecords.h"
#include "tracedcalls.h"
#include "testhelpers.h"
#include "unfinishedsavefixture.h"

#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <QtEndian>
#include <QtTest>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace tracedcalls;

namespace {

// The program's two builds in the folder of recordings: the user's, and the tests' own that stops
// after a chosen line.
const QString kProgram = QStringLiteral("FileMover");
const QString kStoppingProgram = QStringLiteral("StoppingFileMover");

// Every file and folder under `root` (relative names, sorted), the program itself left out.
QStringList entries(const QString &root)
{
    QStringList names;
    QDirIterator it(root, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString relative = QDir(root).relativeFilePath(it.next());
        if (relative != kProgram && relative != kStoppingProgram)
            names << relative;
    }
    names.sort();
    return names;
}

// Every file and folder under `root` (relative names) with the bytes of the files.
QMap<QString, QByteArray> tree(const QString &root)
{
    QMap<QString, QByteArray> files;
    for (const QString &relative : entries(root)) {
        const QString path = root + QLatin1Char('/') + relative;
        files.insert(relative, QFileInfo(path).isDir() ? QByteArray("<dir>") : readTestFile(path));
    }
    return files;
}

// A file of `mib` MiB that no two blocks of which are alike, written in large blocks; its SHA-256.
QByteArray writeLargeFile(const QString &path, int mib)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        return QByteArray();
    QCryptographicHash hash(QCryptographicHash::Sha256);
    QByteArray block(1 << 20, '\0');
    quint32 x = 2463534242u;
    for (int b = 0; b < mib; ++b) {
        for (qsizetype i = 0; i < block.size(); i += 4) {
            x ^= x << 13;
            x ^= x >> 17;
            x ^= x << 5;
            std::memcpy(block.data() + i, &x, 4);
        }
        if (f.write(block) != block.size())
            return QByteArray();
        hash.addData(block);
    }
    return hash.result();
}

QByteArray sha256Of(const QString &path)
{
    QFile f(path);
    QCryptographicHash hash(QCryptographicHash::Sha256);
    return f.open(QIODevice::ReadOnly) && hash.addData(&f) ? hash.result() : QByteArray();
}

// The size of a file that process `pid` holds open in `folder` (a copy it is writing there, named
// or not yet), -1 while it holds none.
qint64 fileOpenIn(qint64 pid, const QString &folder)
{
    const QByteArray fds = QStringLiteral("/proc/%1/fd").arg(pid).toLatin1();
    DIR *dir = ::opendir(fds.constData());
    if (!dir)
        return -1;
    const QByteArray inside = QFile::encodeName(folder) + '/';
    qint64 size = -1;
    while (const dirent *e = ::readdir(dir)) {
        const QByteArray fd = fds + '/' + e->d_name;
        char target[4096];
        const ssize_t n = ::readlink(fd.constData(), target, sizeof target);
        struct stat st {};
        if (n > 0 && QByteArray(target, n).startsWith(inside) && ::stat(fd.constData(), &st) == 0 && S_ISREG(st.st_mode))
            size = qMax(size, qint64(st.st_size));
    }
    ::closedir(dir);
    return size;
}

// The first bytes of a radargram of `channels` channels, as its header has them.
QByteArray radargramOf(int channels)
{
    QByteArray bytes(GprLayout::kGainCurveOffset, '\0');
    qToLittleEndian<quint32>(GprLayout::kMagic, bytes.data());
    qToLittleEndian<qint32>(GprLayout::kCurrentVersion, bytes.data() + 4);
    qToLittleEndian<qint32>(channels == 2 ? GprLayout::kFlagTwoChannels : 0, bytes.data() + 20);
    return bytes;
}

struct Run
{
    int exitCode = -1;
    QStringList lines;
};

// Whether process `pid` stands stopped (by a signal), read from the kernel's own record of it.
bool isStopped(qint64 pid)
{
    const QByteArray stat = readTestFile(QStringLiteral("/proc/%1/stat").arg(pid));
    const qsizetype close = stat.lastIndexOf(')');
    return close >= 0 && close + 2 < stat.size() && (stat.at(close + 2) == 'T' || stat.at(close + 2) == 't');
}

// The lines of a run, each with %1 replaced by the folder.
QStringList linesIn(const QStringList &lines, const QString &folder)
{
    QStringList result;
    for (const QString &line : lines)
        result << (line.contains(QLatin1String("%1")) ? line.arg(folder) : line);
    return result;
}

// The lines of a run that finds in the folder of set `set` a file `name` that differs from its
// source (%1 the folder of recordings): the file's, and the set's.
QStringList differs(const QString &set, const QString &name)
{
    const QString source = QStringLiteral("%1/") + name;
    const QString copy = QStringLiteral("%1/%2/%3").arg(QStringLiteral("%1"), set, name);
    return {QStringLiteral("ERROR! Cannot copy file %1 to %2: %2 is already there and differs from it").arg(source, copy),
            QStringLiteral("ERROR! File set %4 stays in %1, nothing moved: %3 is already there and differs from %2 (a copy "
                           "a stopped run made before %2 changed, or another file); both are kept: compare them, then "
                           "remove or rename the one not wanted and run FileMover again")
                .arg(QStringLiteral("%1"), source, copy, set)};
}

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
    void channelFilesGoWithTheirSet_data();
    void channelFilesGoWithTheirSet();
    void capitalSuffixMovesNothing_data();
    void capitalSuffixMovesNothing();
    void radargramTakenAlongByAnEarlierSet();
    void setNamedByTheLastSuffixAlone();
    void targetFolderCannotBeMade_data();
    void targetFolderCannotBeMade();
    void failedCopyKeepsSource_data();
    void failedCopyKeepsSource();
    void unfinishedSave_data();
    void unfinishedSave();
    void setNotWholeStays();
    void interruptedCopy_data();
    void interruptedCopy();
    void leftoverCopy_data();
    void leftoverCopy();
    void killedRunIsFinished_data();
    void killedRunIsFinished();
    void setBeingWrittenStays_data();
    void setBeingWrittenStays();
    void setBeingMovedRefusesWriters();
    void linkInSet_data();
    void linkInSet();
    void fullDataFolder();
    void flushesBeforeTheFirstRemoval_data();
    void flushesBeforeTheFirstRemoval();
    void failedFlushKeepsTheSet_data();
    void failedFlushKeepsTheSet();

private:
    // The folder of recordings, with the program in it.
    QString folder() const { return m_dir->path() + QStringLiteral("/data set"); }
    QString path(const QString &name) const { return folder() + QLatin1Char('/') + name; }
    void put(const QMap<QString, QByteArray> &files);
    // Starts the user's build, or with `stopAfterLine` the one that stops itself after that line;
    // under `wrapper` (a program and its arguments) when given.
    void start(QProcess &p, rlim_t fileSizeLimit = RLIM_INFINITY, const QString &stopAfterLine = QString(),
               const QStringList &wrapper = {});
    Run finish(QProcess &p);
    Run run(rlim_t fileSizeLimit = RLIM_INFINITY);
    // Runs the user's build under strace, which writes into `trace` every flush and every call
    // that changes a name, with `options` of its own (a fault to put in).
    Run traced(const QString &trace, const QStringList &options = {});
    // The set P (radargram, track, layers), and with `stopped` its folder with the track's copy
    // that a stopped run left there.
    void putSetP(bool stopped);
    // The folder holds set P moved whole into its folder, nothing else.
    void setPMoved();
    // The flushes a run must make before it removes the first source of set P, as `trace` shows
    // them: the set's folder and the folder of recordings, each after the last name changed in
    // either. Each flush's ordinal among the flushes of its folder; 0 where it is missing.
    QList<int> flushesBeforeRemoval(const QString &trace);
    // Starts the program in `p` and waits until it has printed `line` and stopped itself right
    // there; false when it ended without printing that line.
    bool stopAfter(QProcess &p, const QString &line);
    // Runs the program until it has printed `line`, and kills it (SIGKILL) right there.
    bool killAfter(const QString &line);
    // The folder holds the files and folders `expected` (relative names), each file the bytes
    // `contents` gives for its name, or else its own name.
    void treeHolds(QStringList expected, const QHash<QString, QByteArray> &contents = {});
    // Hidden files of other tools and of the user, beside the radargram and in its set's folder.
    void putOthersHiddenFiles();
    QStringList othersHiddenFiles() const;

    std::unique_ptr<QTemporaryDir> m_dir;
};

void TestFileMover::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    QVERIFY(QDir().mkpath(folder()));
    QVERIFY(QFile::copy(QStringLiteral(FILEMOVER_PROGRAM), path(kProgram)));
    QVERIFY(QFile::copy(QStringLiteral(STOPPING_FILEMOVER_PROGRAM), path(kStoppingProgram)));
}

void TestFileMover::put(const QMap<QString, QByteArray> &files)
{
    for (auto it = files.cbegin(); it != files.cend(); ++it)
        QVERIFY(writeTestFile(path(it.key()), it.value()));
}

void TestFileMover::start(QProcess &p, rlim_t fileSizeLimit, const QString &stopAfterLine, const QStringList &wrapper)
{
    // Started from another folder that holds a radargram of its own: only the program's folder counts.
    const QString elsewhere = m_dir->path() + QStringLiteral("/elsewhere");
    QDir().mkpath(elsewhere);
    writeTestFile(elsewhere + QStringLiteral("/Other.gpr2"), "other");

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
    if (!wrapper.isEmpty())
        p.start(wrapper.first(), wrapper.mid(1) << path(kProgram));
    else if (stopAfterLine.isEmpty())
        p.start(path(kProgram), {});
    else
        p.start(path(kStoppingProgram), {stopAfterLine});
}

Run TestFileMover::finish(QProcess &p)
{
    const QString elsewhere = m_dir->path() + QStringLiteral("/elsewhere");
    Run result;
    // Long enough for a set of a few hundred megabytes on a busy machine.
    if (!p.waitForFinished(180000) || p.exitStatus() != QProcess::NormalExit)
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

Run TestFileMover::run(rlim_t fileSizeLimit)
{
    QProcess p;
    start(p, fileSizeLimit);
    return finish(p);
}

Run TestFileMover::traced(const QString &trace, const QStringList &options)
{
    const QString strace = QStandardPaths::findExecutable(QStringLiteral("strace"));
    if (strace.isEmpty())
        return Run{-1, {QStringLiteral("<strace is needed>")}};
    QProcess p;
    start(p, RLIM_INFINITY, QString(),
          QStringList{strace, QStringLiteral("-qq"), QStringLiteral("-y"), QStringLiteral("-s"), QStringLiteral("4096"),
                      QStringLiteral("-o"), trace, QStringLiteral("-e"),
                      // "?": a call this machine does not have (aarch64 has only the *at forms) is left out.
                      QStringLiteral("trace=fsync,fdatasync,?mkdir,mkdirat,?rename,renameat,renameat2,?link,linkat,?unlink,"
                                     "unlinkat,?rmdir")}
              + options + QStringList{QStringLiteral("--")});
    return finish(p);
}

void TestFileMover::putSetP(bool stopped)
{
    put({{QStringLiteral("P.gpr2"), "radargram"}, {QStringLiteral("P.gps"), "track"}, {QStringLiteral("P_1.ldt"), "layers"}});
    if (stopped)
        put({{QStringLiteral("P/P.gps"), "track"}});
}

void TestFileMover::setPMoved()
{
    treeHolds({QStringLiteral("P"), QStringLiteral("P/P.gpr2"), QStringLiteral("P/P.gps"), QStringLiteral("P/P_1.ldt")},
              {{QStringLiteral("P.gpr2"), "radargram"}, {QStringLiteral("P.gps"), "track"}, {QStringLiteral("P_1.ldt"), "layers"}});
}

QList<int> TestFileMover::flushesBeforeRemoval(const QString &trace)
{
    const QList<TracedCall> calls = tracedCalls(trace);
    const QString set = path(QStringLiteral("P"));
    const QStringList sources{path(QStringLiteral("P.gpr2")), path(QStringLiteral("P.gps")), path(QStringLiteral("P_1.ldt"))};
    const auto firstRemoval = std::find_if(calls.cbegin(), calls.cend(), [&](const TracedCall &call) {
        return call.succeeded && call.name.startsWith(QLatin1String("unlink")) && sources.contains(call.paths.value(0));
    });
    if (firstRemoval == calls.cend())
        return {0, 0};
    qsizetype lastChange = -1;
    for (qsizetype i = 0; i < firstRemoval - calls.cbegin(); ++i) {
        const QString changed = folderChanged(calls.at(i));
        if (changed == set || changed == folder())
            lastChange = i;
    }
    QList<int> ordinals;
    for (const QString &flushed : {set, folder()}) {
        int ordinal = 0;
        int found = 0;
        for (qsizetype i = 0; i < firstRemoval - calls.cbegin(); ++i) {
            if (!flushes(calls.at(i), flushed))
                continue;
            ++ordinal;
            if (i > lastChange)
                found = ordinal;
        }
        ordinals << found;
    }
    return ordinals;
}

bool TestFileMover::stopAfter(QProcess &p, const QString &line)
{
    start(p, RLIM_INFINITY, line);
    if (!p.waitForStarted(60000))
        return false;
    // The program writes the line, then stops: first the line is waited for (what the test has
    // read of the pipe, not what the program has written into it), then the stop.
    const QByteArray wanted = '\n' + line.toUtf8() + '\n';
    QByteArray printed = "\n";
    const QDeadlineTimer deadline(180000);
    for (;;) {
        printed += p.readAllStandardOutput();
        if (printed.endsWith(wanted))
            break;
        if (p.state() == QProcess::NotRunning || deadline.hasExpired()) {
            qWarning("not stopped after \"%s\": %s", qPrintable(line), printed.constData());
            return false;
        }
        p.waitForReadyRead(int(qMin<qint64>(deadline.remainingTime(), 1000)));
    }
    const qint64 pid = p.processId();
    while (!isStopped(pid)) {
        // An end the read above already took leaves waitForFinished() false for good.
        if (deadline.hasExpired() || p.state() == QProcess::NotRunning || p.waitForFinished(5)) {
            qWarning("printed \"%s\" but did not stop there", qPrintable(line));
            return false;
        }
    }
    return true;
}

bool TestFileMover::killAfter(const QString &line)
{
    QProcess p;
    return stopAfter(p, line) && ::kill(pid_t(p.processId()), SIGKILL) == 0 && p.waitForFinished(60000)
        && p.exitStatus() == QProcess::CrashExit;
}

void TestFileMover::putOthersHiddenFiles()
{
    // rsync's transfer of the radargram in flight, and the user's own notes.
    for (const QString &name : othersHiddenFiles())
        QVERIFY(writeTestFile(path(name), name.toUtf8()));
}

QStringList TestFileMover::othersHiddenFiles() const
{
    QStringList names;
    for (const QString &name : {QStringLiteral(".P.gpr2.a1B2c3"), QStringLiteral(".P.gpr2.notes"), QStringLiteral(".P.backup")})
        names << name << QStringLiteral("P/") + name;
    return names;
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
    // The radargram first, then its companions; no source goes before the whole set is copied,
    // and the radargram goes last, so that a run killed meanwhile leaves a set the next one lists.
    const auto copied = [&f](const QString &name) {
        return QStringLiteral("File %1/%2 has been copied to %1/P000_01/%2").arg(f, name);
    };
    const auto removed = [&f](const QString &name) { return QStringLiteral("File %1/%2 has been removed").arg(f, name); };
    QCOMPARE(r.lines, (QStringList{QStringLiteral("Directory %1/P000_01 has been created").arg(f),
                                   copied(QStringLiteral("P000_01.gpr2")), copied(QStringLiteral("P000_01.gps")),
                                   copied(QStringLiteral("P000_01_1.ldt")), removed(QStringLiteral("P000_01.gps")),
                                   removed(QStringLiteral("P000_01_1.ldt")), removed(QStringLiteral("P000_01.gpr2"))}));

    const QMap<QString, QByteArray> expected{{QStringLiteral("P000_01"), "<dir>"},
                                             {QStringLiteral("P000_01/P000_01.gpr2"), "radargram"},
                                             {QStringLiteral("P000_01/P000_01.gps"), "track"},
                                             {QStringLiteral("P000_01/P000_01_1.ldt"), "layers"}};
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
    // Both files named, and what to do: on every run, until the user has chosen.
    QStringList lines = differs(QStringLiteral("P000_01"), QStringLiteral("P000_01.gpr2"));
    lines.prepend(QStringLiteral("Directory %1/P000_01 already exist"));
    QCOMPARE(r.lines, linesIn(lines, f));
    QCOMPARE(run().lines, linesIn(lines, f));
    const QMap<QString, QByteArray> expected{{QStringLiteral("P000_01"), "<dir>"},
                                             {QStringLiteral("P000_01/P000_01.gpr2"), "first"},
                                             {QStringLiteral("P000_01.gpr2"), "second"}};
    QCOMPARE(tree(folder()), expected);
}

void TestFileMover::treeHolds(QStringList expected, const QHash<QString, QByteArray> &contents)
{
    const auto after = tree(folder());
    QStringList keys = after.keys();
    keys.sort();
    expected.sort();
    QCOMPARE(keys, expected);
    for (auto it = after.cbegin(); it != after.cend(); ++it) {
        const QString name = QFileInfo(it.key()).fileName();
        if (it.value() != "<dir>")
            QCOMPARE(it.value(), contents.value(name, name.toUtf8()));
    }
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
    QTest::newRow("a channel's layers go, another underscore name stays")
        << QStringList{"S.gpr2", "S_1.ldt", "S_x.ldt", "S.gps", "Sx.gps"}
        << QStringList{"S", "S/S.gpr2", "S/S.gps", "S/S_1.ldt", "S_x.ldt", "Sx.gps"};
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
    treeHolds(expected);
}

void TestFileMover::channelFilesGoWithTheirSet_data()
{
    // "R1:" and "R2:" a radargram of one or two channels, any other name a file holding its name.
    QTest::addColumn<QStringList>("names");
    QTest::addColumn<QStringList>("expected");  // the tree afterwards
    QTest::addColumn<QStringList>("named");     // the files a line names as staying with another radargram

    QTest::newRow("two channels beside a one-channel X_7")
        << QStringList{"R2:X.gpr2", "X.gps", "X.1.gp", "X.2.gp", "X.panoPelvar", "X_1.ldt", "X_2.ldt", "X_1.ard",
                       "X_2.ard", "X_1.wav", "X_7.wav", "X_1.xls", "X_2.xls", "X_1.htm", "R1:X_7.gpr2", "X_7.gps",
                       "X_7.ldt", "X_7.ard", "X_7_1.wav", "Xa.ldt"}
        << QStringList{"X", "X/X.gpr2", "X/X.gps", "X/X.1.gp", "X/X.2.gp", "X/X.panoPelvar", "X/X_1.ldt",
                       "X/X_2.ldt", "X/X_1.ard", "X/X_2.ard", "X/X_1.wav", "X/X_7.wav", "X/X_1.xls", "X/X_2.xls",
                       "X/X_1.htm", "X_7", "X_7/X_7.gpr2", "X_7/X_7.gps", "X_7/X_7.ldt", "X_7/X_7.ard",
                       "X_7/X_7_1.wav", "Xa.ldt"}
        << QStringList{"X_7_1.wav"};
    // Channel 2's names of X are the plain names of a one-channel X_2: its own.
    QTest::newRow("a one-channel X_2 keeps its own names")
        << QStringList{"R2:X.gpr2", "X.gps", "X_1.ldt", "X_2.ldt", "X_1.ard", "X_2.ard", "X_2.xls", "R1:X_2.gpr2",
                       "X_2.gps"}
        << QStringList{"X", "X/X.gpr2", "X/X.gps", "X/X_1.ldt", "X/X_1.ard", "X_2", "X_2/X_2.gpr2", "X_2/X_2.gps",
                       "X_2/X_2.ldt", "X_2/X_2.ard", "X_2/X_2.xls"}
        << QStringList{"X_2.ard", "X_2.ldt", "X_2.xls"};
    // A two-channel X_2 names its layers "X_2_1.ldt": "X_2.ldt" is X's channel 2.
    QTest::newRow("a two-channel X_2 leaves X its channel")
        << QStringList{"R2:X.gpr2", "X_2.ldt", "R2:X_2.gpr2", "X_2_1.ldt"}
        << QStringList{"X", "X/X.gpr2", "X/X_2.ldt", "X_2", "X_2/X_2.gpr2", "X_2/X_2_1.ldt"} << QStringList();
}

void TestFileMover::channelFilesGoWithTheirSet()
{
    QFETCH(QStringList, names);
    QFETCH(QStringList, expected);
    QFETCH(QStringList, named);
    QHash<QString, QByteArray> contents;
    for (QString name : names) {
        QByteArray bytes = name.toUtf8();
        if (name.startsWith(QLatin1String("R1:")) || name.startsWith(QLatin1String("R2:"))) {
            bytes = radargramOf(name.at(1).digitValue());
            name = name.mid(3);
        }
        QVERIFY(writeTestFile(path(name), bytes));
        contents.insert(name, bytes);
    }
    const Run r = run();
    QCOMPARE(r.exitCode, 0);
    const QString output = r.lines.join(QLatin1Char('\n'));
    QVERIFY2(!output.contains(QLatin1String("ERROR")), qPrintable(output));
    QStringList stayed;
    for (const QString &line : r.lines) {
        const QString lead = QStringLiteral("File %1/").arg(folder());
        if (line.startsWith(lead) && line.contains(QLatin1String(" stays where it is: its name is that of a file of ")))
            stayed << line.mid(lead.size()).section(QLatin1Char(' '), 0, 0);
    }
    stayed.sort();
    QCOMPARE(stayed, named);

    treeHolds(expected, contents);
}

void TestFileMover::capitalSuffixMovesNothing_data()
{
    QTest::addColumn<QStringList>("names");
    QTest::newRow("A.GPR2 beside A.gps") << QStringList{"A.GPR2", "A.gps"};
    // A companion of the capital name would be copied into a "folder" that is the radargram.
    QTest::newRow("A.GPR2 beside A.GPR2.gps") << QStringList{"A.GPR2", "A.GPR2.gps", "A.gps"};
    QTest::newRow("A.Gpr2") << QStringList{"A.Gpr2", "A.Gpr2.gps"};
}

void TestFileMover::capitalSuffixMovesNothing()
{
    // The suffix is listed whatever its letter case but removed only as written, so the folder's
    // name would be the file's own: nothing is moved or lost, and the line says why and what to
    // do.
    QFETCH(QStringList, names);
    for (const QString &name : names)
        QVERIFY(writeTestFile(path(name), name.toUtf8()));
    const auto before = tree(folder());
    const Run r = run();
    QCOMPARE(r.exitCode, 0);
    const QString radargram = names.first();
    // Only that: the name is the radargram's own file, no folder that "already exists".
    QCOMPARE(r.lines, QStringList{QStringLiteral("ERROR! File set %2 stays in %1, nothing moved: %1/%2 ends in \"%3\", not "
                                                 "in \".gpr2\" written in small letters, so its name gives no folder of its "
                                                 "own; rename it A.gpr2 and run FileMover again")
                                      .arg(folder(), radargram, radargram.right(5))});
    QCOMPARE(tree(folder()), before);
}

// A radargram whose name begins as another set's ("X.gpr2.gpr2" and its track beside "X.gpr2",
// whose set takes every name that begins with "X."): the first one's set takes the second along,
// and the second's turn says where it went instead of saying nothing, or that its own folder
// "X.gpr2" already exists, which it does not.
void TestFileMover::radargramTakenAlongByAnEarlierSet()
{
    put({{QStringLiteral("X.gpr2"), "first"},
         {QStringLiteral("X.gpr2.gpr2"), "second"},
         {QStringLiteral("X.gps"), "track"},
         {QStringLiteral("X.gpr2.gps"), "second track"}});
    const Run r = run();
    QCOMPARE(r.exitCode, 0);
    const QString f = folder();
    const auto copied = [&f](const QString &name) { return QStringLiteral("File %1/%2 has been copied to %1/X/%2").arg(f, name); };
    const auto removed = [&f](const QString &name) { return QStringLiteral("File %1/%2 has been removed").arg(f, name); };
    QCOMPARE(r.lines, (QStringList{QStringLiteral("Directory %1/X has been created").arg(f), copied(QStringLiteral("X.gpr2")),
                                   copied(QStringLiteral("X.gpr2.gpr2")), copied(QStringLiteral("X.gpr2.gps")),
                                   copied(QStringLiteral("X.gps")), removed(QStringLiteral("X.gpr2.gpr2")),
                                   removed(QStringLiteral("X.gpr2.gps")), removed(QStringLiteral("X.gps")),
                                   removed(QStringLiteral("X.gpr2")),
                                   QStringLiteral("File %1/X.gpr2.gpr2 has already been moved into %1/X, with the file set "
                                                  "of %1/X.gpr2")
                                       .arg(f)}));
    const QMap<QString, QByteArray> expected{{QStringLiteral("X"), "<dir>"},
                                             {QStringLiteral("X/X.gpr2"), "first"},
                                             {QStringLiteral("X/X.gpr2.gpr2"), "second"},
                                             {QStringLiteral("X/X.gps"), "track"},
                                             {QStringLiteral("X/X.gpr2.gps"), "second track"}};
    QCOMPARE(tree(folder()), expected);
}

// Only the last suffix names a set, as it names every companion: "A.gpr2x.gpr2" is the set
// "A.gpr2x" with its own track, not the set "Ax" of the recording beside it.
void TestFileMover::setNamedByTheLastSuffixAlone()
{
    put({{QStringLiteral("A.gpr2x.gpr2"), "a.gpr2x"},
         {QStringLiteral("A.gpr2x.gps"), "a.gpr2x track"},
         {QStringLiteral("Ax.gpr2"), "ax"},
         {QStringLiteral("Ax.gps"), "ax track"}});
    const Run r = run();
    QCOMPARE(r.exitCode, 0);
    const QString f = folder();
    const auto copied = [&f](const QString &set, const QString &name) {
        return QStringLiteral("File %1/%3 has been copied to %1/%2/%3").arg(f, set, name);
    };
    const auto removed = [&f](const QString &name) { return QStringLiteral("File %1/%2 has been removed").arg(f, name); };
    QCOMPARE(r.lines, (QStringList{QStringLiteral("Directory %1/A.gpr2x has been created").arg(f),
                                   copied(QStringLiteral("A.gpr2x"), QStringLiteral("A.gpr2x.gpr2")),
                                   copied(QStringLiteral("A.gpr2x"), QStringLiteral("A.gpr2x.gps")),
                                   removed(QStringLiteral("A.gpr2x.gps")), removed(QStringLiteral("A.gpr2x.gpr2")),
                                   QStringLiteral("Directory %1/Ax has been created").arg(f),
                                   copied(QStringLiteral("Ax"), QStringLiteral("Ax.gpr2")),
                                   copied(QStringLiteral("Ax"), QStringLiteral("Ax.gps")), removed(QStringLiteral("Ax.gps")),
                                   removed(QStringLiteral("Ax.gpr2"))}));
    const QMap<QString, QByteArray> expected{{QStringLiteral("A.gpr2x"), "<dir>"},
                                             {QStringLiteral("A.gpr2x/A.gpr2x.gpr2"), "a.gpr2x"},
                                             {QStringLiteral("A.gpr2x/A.gpr2x.gps"), "a.gpr2x track"},
                                             {QStringLiteral("Ax"), "<dir>"},
                                             {QStringLiteral("Ax/Ax.gpr2"), "ax"},
                                             {QStringLiteral("Ax/Ax.gps"), "ax track"}};
    QCOMPARE(tree(folder()), expected);
}

void TestFileMover::targetFolderCannotBeMade_data()
{
    QTest::addColumn<bool>("file");  // a file holds the folder's name, else a link to nowhere
    QTest::newRow("link to nowhere") << false;
    // Never said to be a folder that "already exists".
    QTest::newRow("a file") << true;
}

void TestFileMover::targetFolderCannotBeMade()
{
    // Something else holds the folder's name: the folder cannot be made, nothing is copied into
    // it, and the files stay where they are.
    QFETCH(bool, file);
    put({{QStringLiteral("P.gpr2"), "radargram"}, {QStringLiteral("P.gps"), "track"}});
    if (file)
        put({{QStringLiteral("P"), "notes"}});
    else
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

void TestFileMover::unfinishedSave_data()
{
    using unfinishedsave::Leftover;
    QTest::addColumn<int>("leftover");     // unfinishedsave::Leftover
    QTest::addColumn<QString>("then");     // what happened to the set after the save was cut short
    QTest::addColumn<int>("limit");        // the program's file-size limit, 0 for none
    QTest::addColumn<QByteArray>("moved"); // what the moved radargram holds; empty: the set stays
    QTest::addColumn<QString>("told");     // the line that says what was found (%1 the radargram)

    const QByteArray old(64 * 1024, 'o');
    const QString restored = QStringLiteral("The last save of %1 did not finish; its content before that save is restored");
    // The replacement's temporary file gone (deleted, or moved away by hand): the journal alone
    // tells, from the file under the name, that the old content is whole.
    QTest::newRow("replacement's temporary file gone")
        << int(Leftover::ReplacementNotRenamed) << QStringLiteral("temporary gone") << 0 << old << restored;
    QTest::newRow("replacement not renamed") << int(Leftover::ReplacementNotRenamed) << QString() << 0 << old << restored;
    QTest::newRow("replacement renamed")
        << int(Leftover::ReplacementRenamed) << QString() << 0 << QByteArray(64 * 1024, 'n')
        << QStringLiteral("The last save of %1 did not finish, but its new content was complete and is kept");
    // Half of the new bytes over the old ones: moved as it lies, the copy would be mixed for good.
    QTest::newRow("patch cut short") << int(Leftover::PatchCutShort) << QString() << 0 << old << restored;
    // The journal is not this file's: set aside, and it goes with the set as a file of it.
    QTest::newRow("another version under the name")
        << int(Leftover::PatchCutShort) << QStringLiteral("another version") << 0 << QByteArray("another version")
        << QStringLiteral("The last save of %1 did not finish, and its journal does not fit the file now under that "
                          "name: the file is left as it is, the journal is kept as %1.journal.set-aside");
    // One bit of the journal's kind flipped: read as a lock's, it would go without a word and the
    // half-saved radargram move as finished. Set aside and carried with the set, the line warns.
    QTest::newRow("patch cut short, one bit of its journal's kind flipped")
        << int(Leftover::PatchCutShortKindDamaged) << QString() << 0
        << QByteArray(32 * 1024, 'n') + QByteArray(32 * 1024, 'o')
        << QStringLiteral("The last save of %1 did not finish and left a journal cut short or damaged, kept as "
                          "%1.journal.set-aside: the file cannot be shown to be as it was before that save and may "
                          "hold part of it");
    // One bit of a rewrite's journal's trailer flipped after its rename: the sums it keeps of the
    // new file show that file whole, and it moves as the save's content.
    QTest::newRow("replacement renamed, one bit of its journal's trailer flipped")
        << int(Leftover::ReplacementRenamedTrailerDamaged) << QString() << 0 << QByteArray(64 * 1024, 'n')
        << QStringLiteral("The last save of %1 did not finish, but its new content was complete and is kept");
    // A patch journal's kind read as a replace's: the half-saved radargram is never said to hold
    // nothing of that save; set aside and carried with the set, the line warns.
    QTest::newRow("patch cut short, its journal's kind read as a replace")
        << int(Leftover::PatchCutShortKindReadAsReplace) << QString() << 0
        << QByteArray(32 * 1024, 'n') + QByteArray(32 * 1024, 'o')
        << QStringLiteral("The last save of %1 did not finish and left a journal cut short or damaged, kept as "
                          "%1.journal.set-aside: the file cannot be shown to be as it was before that save and may "
                          "hold part of it");
    QTest::newRow("save running") << int(Leftover::SaveRunning) << QString() << 0 << QByteArray()
                                  << QStringLiteral("ERROR! %1 is being written by another program");
    // The old bytes cannot be written back (a file-size limit below the radargram's size).
    QTest::newRow("settling fails") << int(Leftover::PatchCutShort) << QString() << 16 * 1024 << QByteArray()
                                    << QStringLiteral("ERROR! The last save of %1 did not finish, and it could not be settled: ");
}

void TestFileMover::unfinishedSave()
{
    QFETCH(int, leftover);
    QFETCH(QString, then);
    QFETCH(int, limit);
    QFETCH(QByteArray, moved);
    QFETCH(QString, told);
    const QString radargram = path(QStringLiteral("P.gpr2"));
    put({{QStringLiteral("P.gpr2"), QByteArray(64 * 1024, 'o')}, {QStringLiteral("P.gps"), "track"}});
    unfinishedsave::Saver saver;
    const QString left = saver.leave(unfinishedsave::Leftover(leftover), radargram, QByteArray(64 * 1024, 'n'));
    QVERIFY2(left.isEmpty(), qPrintable(left));
    QVERIFY(SaveJournal::present(radargram));
    if (then == QLatin1String("temporary gone")) {
        const QStringList temporaries = QDir(folder()).entryList({QStringLiteral(".P.gpr2*")}, QDir::Files | QDir::Hidden);
        QCOMPARE(temporaries.size(), 1);
        QVERIFY(QFile::remove(path(temporaries.first())));
    } else if (then == QLatin1String("another version")) {
        const QString other = m_dir->path() + QStringLiteral("/other version");
        QVERIFY(writeTestFile(other, "another version"));
        QVERIFY(::rename(QFile::encodeName(other).constData(), QFile::encodeName(radargram).constData()) == 0);
    }
    const QStringList before = entries(folder());

    const Run r = run(limit > 0 ? rlim_t(limit) : RLIM_INFINITY);
    saver.end();
    QCOMPARE(r.exitCode, 0);
    const QString output = r.lines.join(QLatin1Char('\n'));
    const QString expectedLine = told.arg(radargram);
    const auto found = std::find_if(r.lines.cbegin(), r.lines.cend(),
                                    [&expectedLine](const QString &line) { return line.startsWith(expectedLine); });

    if (moved.isEmpty()) {
        // Left where it is, as it is, and the last line says which set and why.
        QCOMPARE(entries(folder()), before);
        QVERIFY2(found != r.lines.cend(), qPrintable(output));
        QString why = found->mid(qsizetype(std::strlen("ERROR! ")));
        why[0] = why.at(0).toLower();
        QCOMPARE(r.lines.last(), QStringLiteral("ERROR! File set P stays in %1, nothing moved: %2").arg(folder(), why));
        return;
    }
    // Settled, then moved whole: no journal that is not set aside, no temporary file anywhere.
    QCOMPARE(readTestFile(path(QStringLiteral("P/P.gpr2"))), moved);
    QCOMPARE(readTestFile(path(QStringLiteral("P/P.gps"))), QByteArray("track"));
    QStringList expected{QStringLiteral("P"), QStringLiteral("P/P.gpr2"), QStringLiteral("P/P.gps")};
    if (then == QLatin1String("another version") || unfinishedsave::Leftover(leftover) == unfinishedsave::Leftover::PatchCutShortKindDamaged
        || unfinishedsave::Leftover(leftover) == unfinishedsave::Leftover::PatchCutShortKindReadAsReplace)
        expected << QStringLiteral("P/P.gpr2.journal.set-aside");
    expected.sort();
    QCOMPARE(entries(folder()), expected);
    QVERIFY2(found != r.lines.cend(), qPrintable(output));
    QVERIFY2(!output.contains(QLatin1String("ERROR")), qPrintable(output));
}

void TestFileMover::setNotWholeStays()
{
    // A save whose radargram is in place and whose new layer file could not go in place (a
    // folder stands at its name): the set is not whole, and its journal stays beside it. FileMover
    // finishes what it can, keeps the layer file where the user sees it, and moves nothing: moved,
    // the set would leave that file behind, and its journal would finish nothing. Once the name
    // is free, the next run finishes the set and moves it whole.
    const QString radargram = path(QStringLiteral("P.gpr2"));
    put({{QStringLiteral("P.gpr2"), QByteArray(64 * 1024, 'n')}, {QStringLiteral("P.gps"), "track"}});
    const QByteArray layers("the new layers of P");
    put({{QStringLiteral(".P.ldt.vxtmp-Ab12Cd"), layers}});
    QVERIFY(crafted::writeSetJournal(radargram, {{false, "P.ldt", ".P.ldt.vxtmp-Ab12Cd", layers, 0, {}}}));
    QVERIFY(QDir().mkpath(path(QStringLiteral("P.ldt"))));

    Run r = run();
    QCOMPARE(r.exitCode, 0);
    QString output = r.lines.join(QLatin1Char('\n'));
    QVERIFY2(QFileInfo::exists(radargram) && !QFileInfo::exists(path(QStringLiteral("P/P.gpr2"))), qPrintable(output));
    QCOMPARE(readTestFile(path(QStringLiteral("P.set-aside.ldt"))), layers);
    QVERIFY(SaveJournal::present(radargram));
    QVERIFY2(r.lines.last().startsWith(QStringLiteral("ERROR! File set P stays in %1, nothing moved: the last save of %2 is not "
                                                      "finished: P.ldt (kept as P.set-aside.ldt: a folder is at its name)")
                                           .arg(folder(), radargram)),
             qPrintable(output));

    QVERIFY(QDir(path(QStringLiteral("P.ldt"))).removeRecursively());
    r = run();
    output = r.lines.join(QLatin1Char('\n'));
    QCOMPARE(r.exitCode, 0);
    QCOMPARE(readTestFile(path(QStringLiteral("P/P.ldt"))), layers);
    QCOMPARE(readTestFile(path(QStringLiteral("P/P.gps"))), QByteArray("track"));
    QStringList expected{QStringLiteral("P"), QStringLiteral("P/P.gpr2"), QStringLiteral("P/P.gps"), QStringLiteral("P/P.ldt")};
    QCOMPARE(entries(folder()), expected);
    QVERIFY2(!output.contains(QLatin1String("ERROR")), qPrintable(output));
}

void TestFileMover::interruptedCopy_data()
{
    QTest::addColumn<bool>("killed"); // else another program writes into the radargram
    QTest::newRow("killed") << true;
    QTest::newRow("radargram changed by another program") << false;
}

void TestFileMover::interruptedCopy()
{
    QFETCH(bool, killed);
    // A radargram large enough that its copy takes a while, and beside it and in its set's folder
    // (there from an earlier run) hidden files that are not the suite's.
    const QByteArray hash = writeLargeFile(path(QStringLiteral("P.gpr2")), 128);
    QVERIFY(!hash.isEmpty());
    put({{QStringLiteral("P.gps"), "track"}});
    putOthersHiddenFiles();

    QProcess p;
    start(p);
    QVERIFY(p.waitForStarted(60000));
    const qint64 pid = p.processId();
    // Caught while its copy of the radargram holds part of it.
    QDeadlineTimer deadline(180000);
    bool caught = false;
    while (!caught && !deadline.hasExpired() && !p.waitForFinished(1))
        caught = fileOpenIn(pid, path(QStringLiteral("P"))) > 0;
    QVERIFY2(caught, "the program ended before its copy could be caught half-way");

    if (killed) {
        QCOMPARE(::kill(pid_t(pid), SIGKILL), 0);
        QVERIFY(p.waitForFinished(60000));
        QVERIFY(!QFileInfo::exists(path(QStringLiteral("P/P.gpr2"))));
        // The next run finds what the killed one left and moves the set.
        const Run r = run();
        QCOMPARE(r.exitCode, 0);
        QVERIFY2(!r.lines.join(QLatin1Char('\n')).contains(QLatin1String("ERROR")), qPrintable(r.lines.join(QLatin1Char('\n'))));
        QCOMPARE(sha256Of(path(QStringLiteral("P/P.gpr2"))), hash);
    } else {
        QFile file(path(QStringLiteral("P.gpr2")));
        QVERIFY(file.open(QIODevice::ReadWrite));
        QCOMPARE(file.write("changed"), qint64(7));
        file.close();
        const Run r = finish(p);
        QCOMPARE(r.exitCode, 0);
        QCOMPARE(r.lines.last(), QStringLiteral("ERROR! File set P stays in %1, nothing moved: %2 was changed by another "
                                                "program while it was being moved")
                                     .arg(folder(), path(QStringLiteral("P.gpr2"))));
        QCOMPARE(readTestFile(path(QStringLiteral("P.gps"))), QByteArray("track"));
    }
    // No partial copy anywhere, and every hidden file of the others where it was.
    QStringList expected = othersHiddenFiles() << QStringLiteral("P");
    expected << (killed ? QStringList{QStringLiteral("P/P.gpr2"), QStringLiteral("P/P.gps")}
                        : QStringList{QStringLiteral("P.gpr2"), QStringLiteral("P.gps")});
    expected.sort();
    QCOMPARE(entries(folder()), expected);
    for (const QString &name : othersHiddenFiles())
        QCOMPARE(readTestFile(path(name)), name.toUtf8());
}

void TestFileMover::leftoverCopy_data()
{
    QTest::addColumn<bool>("alive");   // the run that made the copy still runs
    QTest::addColumn<QString>("name"); // the file of the set whose copy it was
    // Killed once its copy had a name (where the file system gives a temporary file one from the
    // start, as FAT does, that is all the time): the next run removes it.
    QTest::newRow("killed run's copy") << false << QStringLiteral("P.gpr2");
    // Another run copying the same set now: its copy is not a leftover.
    QTest::newRow("running run's copy") << true << QStringLiteral("P.gpr2");
    // Files an earlier reader set aside go with their set under names of its base and a dot:
    // their copies are the run's as much as the radargram's.
    QTest::newRow("killed run's copy of a layer file set aside") << false << QStringLiteral("P.set-aside.ldt");
    QTest::newRow("killed run's copy of a journal set aside") << false << QStringLiteral("P.gpr2.journal.set-aside");
    QTest::newRow("running run's copy of a layer file set aside") << true << QStringLiteral("P.set-aside.ldt");
}

void TestFileMover::leftoverCopy()
{
    QFETCH(bool, alive);
    QFETCH(QString, name);
    QMap<QString, QByteArray> files{{QStringLiteral("P.gps"), "track"}, {name, name.toUtf8()}};
    files.insert(QStringLiteral("P.gpr2"), "radargram");
    put(files);
    putOthersHiddenFiles();
    // A forked copy of the test writes the run's copy as the program writes it, and is killed
    // there or stays.
    int ready[2];
    QCOMPARE(::pipe(ready), 0);
    const pid_t pid = ::fork();
    QVERIFY(pid >= 0);
    if (pid == 0) {
        ::close(ready[0]);
        const rlimit noCore{0, 0};
        ::setrlimit(RLIMIT_CORE, &noCore);
        ReplacingFile copy(path(QStringLiteral("P/") + name), ReplacingFile::Links::Refuse);
        const QByteArray part(4096, 'r');
        if (!copy.open() || copy.file().write(part) != part.size() || !copy.file().flush()
            || copy.file().fileName().isEmpty() || ::write(ready[1], "r", 1) != 1)
            ::_exit(2);
        if (!alive)
            ::raise(SIGKILL);
        for (;;)
            ::pause();
    }
    ::close(ready[1]);
    char byte = 0;
    const bool made = ::read(ready[0], &byte, 1) == 1;
    ::close(ready[0]);
    const auto end = [pid] {
        ::kill(pid, SIGKILL);
        int status = 0;
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
    };
    if (!made) {
        end();
        QFAIL("the copy was not made");
    }
    if (!alive)
        end();
    QStringList copies = entries(folder());
    const QStringList known = othersHiddenFiles() << QStringLiteral("P") << QStringLiteral("P.gpr2") << QStringLiteral("P.gps") << name;
    for (const QString &file : known)
        copies.removeAll(file);
    QCOMPARE(copies.size(), 1);
    const QString copy = path(copies.first());

    const Run r = run();
    if (alive)
        end();
    QCOMPARE(r.exitCode, 0);
    const QString output = r.lines.join(QLatin1Char('\n'));
    QVERIFY2(!output.contains(QLatin1String("ERROR")), qPrintable(output));
    QCOMPARE(r.lines.contains(QStringLiteral("Leftover of a copy cut short removed: %1").arg(copy)), !alive);
    QStringList expected = othersHiddenFiles()
        << QStringLiteral("P") << QStringLiteral("P/P.gpr2") << QStringLiteral("P/P.gps") << QStringLiteral("P/") + name;
    if (alive)
        expected << copies.first();
    expected.removeDuplicates();
    expected.sort();
    QCOMPARE(entries(folder()), expected);
    QCOMPARE(readTestFile(path(QStringLiteral("P/P.gpr2"))), QByteArray("radargram"));
    QCOMPARE(readTestFile(path(QStringLiteral("P/") + name)), name == QLatin1String("P.gpr2") ? QByteArray("radargram") : name.toUtf8());
    for (const QString &file : othersHiddenFiles())
        QCOMPARE(readTestFile(path(file)), file.toUtf8());
}

void TestFileMover::killedRunIsFinished_data()
{
    QTest::addColumn<QString>("stopAfter");  // the killed run's last line (%1: the folder)
    QTest::addColumn<QString>("then");       // what happened to the files after the kill
    QTest::addColumn<QStringList>("lines");  // the next run's lines (%1: the folder)

    const auto copied = [](const QString &name) { return QStringLiteral("File %1/%2 has been copied to %1/P/%2").arg(QStringLiteral("%1"), name); };
    const auto already = [](const QString &name) {
        return QStringLiteral("File %1/%2 is already in %1/P/%2, byte for byte").arg(QStringLiteral("%1"), name);
    };
    const auto removed = [](const QString &name) { return QStringLiteral("File %1/%2 has been removed").arg(QStringLiteral("%1"), name); };
    const QString there = QStringLiteral("Directory %1/P already exist");
    const QString finished = QStringLiteral("File set P: the move a stopped run began is finished");
    const QString radargram = QStringLiteral("P.gpr2");
    const QString gain = QStringLiteral("P.1.gp");
    const QString track = QStringLiteral("P.gps");
    const QString panorama = QStringLiteral("P.panoPelvar");
    const QString layers = QStringLiteral("P_1.ldt");

    QTest::newRow("killed after the radargram's copy")
        << copied(radargram) << QString()
        << QStringList{there,          already(radargram), copied(gain),      copied(track),   copied(panorama),
                       copied(layers), removed(gain),      removed(track),    removed(panorama), removed(layers),
                       removed(radargram), finished};
    QTest::newRow("killed after the last copy")
        << copied(layers) << QString()
        << QStringList{there,          already(radargram), already(gain),     already(track),  already(panorama),
                       already(layers), removed(gain),     removed(track),    removed(panorama), removed(layers),
                       removed(radargram), finished};
    // The radargram goes last: the set is still listed, and the copies of the sources already
    // gone are in the folder.
    QTest::newRow("killed while the sources were removed")
        << removed(track) << QString()
        << QStringList{there,           already(radargram), already(panorama), already(layers), removed(panorama),
                       removed(layers), removed(radargram), finished};
    // Killed between the radargram's removal and its lock's: the set is in its folder, and the
    // next run removes the lock left beside no radargram.
    QTest::newRow("killed before the lock was removed")
        << removed(radargram) << QString()
        << QStringList{QStringLiteral("File %1/P.gpr2.journal, the lock a stopped program left beside no radargram, "
                                      "has been removed")};

    // Another program wrote on after the kill: the copy in the folder is no longer the file.
    const QStringList stays{there, differs(QStringLiteral("P"), QStringLiteral("P.gpr2")).at(0),
                            differs(QStringLiteral("P"), QStringLiteral("P.gpr2")).at(1)};
    QTest::newRow("radargram written on since") << copied(radargram) << QStringLiteral("appended") << stays;
    // Size and times alike, a byte not: only the bytes tell.
    QTest::newRow("copy of the same size and times, another byte")
        << copied(panorama) << QStringLiteral("copy changed") << stays;
}

void TestFileMover::killedRunIsFinished()
{
    QFETCH(QString, stopAfter);
    QFETCH(QString, then);
    QFETCH(QStringList, lines);
    const QString f = folder();
    QVERIFY(!writeLargeFile(path(QStringLiteral("P.gpr2")), 4).isEmpty());
    put({{QStringLiteral("P.1.gp"), "gain"},
         {QStringLiteral("P.gps"), "track"},
         {QStringLiteral("P.panoPelvar"), "panorama"},
         {QStringLiteral("P_1.ldt"), "layers"}});
    putOthersHiddenFiles();
    const QMap<QString, QByteArray> before = tree(f);

    QVERIFY(killAfter(stopAfter.arg(f)));
    if (then == QLatin1String("appended")) {
        QFile radargram(path(QStringLiteral("P.gpr2")));
        QVERIFY(radargram.open(QIODevice::Append));
        QCOMPARE(radargram.write("one more trace"), qint64(14));
    } else if (then == QLatin1String("copy changed")) {
        const QByteArray copy = QFile::encodeName(path(QStringLiteral("P/P.gpr2")));
        struct stat st {};
        QCOMPARE(::stat(copy.constData(), &st), 0);
        QFile file(path(QStringLiteral("P/P.gpr2")));
        QVERIFY(file.open(QIODevice::ReadWrite));
        QVERIFY(file.seek(1 << 20));
        char byte = 0;
        QVERIFY(file.getChar(&byte));
        QVERIFY(file.seek(1 << 20));
        QVERIFY(file.putChar(char(byte ^ 0x20)));
        file.close();
        const timespec times[2] = {st.st_atim, st.st_mtim};
        QCOMPARE(::utimensat(AT_FDCWD, copy.constData(), times, 0), 0);
        QCOMPARE(QFileInfo(path(QStringLiteral("P/P.gpr2"))).size(), QFileInfo(path(QStringLiteral("P.gpr2"))).size());
        QCOMPARE(QFileInfo(path(QStringLiteral("P/P.gpr2"))).lastModified(), QFileInfo(path(QStringLiteral("P.gpr2"))).lastModified());
    }
    // The killed run held the set's lock: its file is left, and the next run's to remove.
    QVERIFY(SaveJournal::present(path(QStringLiteral("P.gpr2"))));
    QMap<QString, QByteArray> killed = tree(f);
    QCOMPARE(killed.remove(QStringLiteral("P.gpr2.journal")), 1);

    const Run r = run();
    QCOMPARE(r.exitCode, 0);
    QCOMPARE(r.lines, linesIn(lines, f));
    if (!then.isEmpty()) {
        // Where it was, as it was, and so are the copies the killed run made.
        QCOMPARE(tree(f), killed);
        return;
    }
    // Moved whole, every byte, and nothing of the runs left anywhere.
    QMap<QString, QByteArray> expected;
    for (auto it = before.cbegin(); it != before.cend(); ++it) {
        const bool moves = (it.key().startsWith(QLatin1String("P.")) || it.key() == QLatin1String("P_1.ldt"))
                           && !it.key().startsWith(QLatin1String("P/"));
        expected.insert(moves ? QStringLiteral("P/") + it.key() : it.key(), it.value());
    }
    expected.insert(QStringLiteral("P"), "<dir>");
    QCOMPARE(tree(f), expected);
}

void TestFileMover::setBeingWrittenStays_data()
{
    QTest::addColumn<bool>("killed"); // the writer is killed, else it ends as it should
    QTest::newRow("writer ends") << false;
    QTest::newRow("writer killed") << true;
}

void TestFileMover::setBeingWrittenStays()
{
    QFETCH(bool, killed);
    // A writer that appends to the radargram a block every 20 ms, as the recording does, under
    // the set's lock.
    put({{QStringLiteral("P.gps"), "track"}, {QStringLiteral("P.1.gp"), "gain"}});
    const QString radargram = path(QStringLiteral("P.gpr2"));
    QProcess writer;
    writer.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    writer.start(QStringLiteral(APPENDING_WRITER), {radargram, QStringLiteral("20")});
    QVERIFY(writer.waitForStarted(60000));
    const auto endWriter = qScopeGuard([&writer] {
        writer.kill();
        writer.waitForFinished(60000);
    });
    const QDeadlineTimer started(60000);
    while (!writer.canReadLine() && writer.state() == QProcess::Running && !started.hasExpired())
        writer.waitForReadyRead(1000);
    QCOMPARE(writer.readLine(), QByteArray("WRITING\n"));

    // Run while it writes: the set stays where it is, not even its folder is made.
    const Run during = run();
    QCOMPARE(during.exitCode, 0);
    const QString why = QStringLiteral("%1 is being written by another program").arg(radargram);
    QCOMPARE(during.lines, (QStringList{QStringLiteral("ERROR! ") + why,
                                        QStringLiteral("ERROR! File set P stays in %1, nothing moved: %2").arg(folder(), why)}));
    QVERIFY(!QFileInfo::exists(path(QStringLiteral("P"))));

    // The writer goes on after the run, into the file under its name.
    const qint64 afterRun = QFileInfo(radargram).size();
    const QDeadlineTimer deadline(60000);
    while (QFileInfo(radargram).size() < afterRun + 3 * 4096 && !deadline.hasExpired())
        QThread::msleep(10);
    QVERIFY(QFileInfo(radargram).size() >= afterRun + 3 * 4096);
    qint64 blocks = -1;
    if (killed) {
        QCOMPARE(::kill(pid_t(writer.processId()), SIGKILL), 0);
        QVERIFY(writer.waitForFinished(60000));
        // Every block is one write: a killed writer leaves whole blocks, and its lock's file.
        QCOMPARE(QFileInfo(radargram).size() % 4096, 0);
        blocks = QFileInfo(radargram).size() / 4096;
        QVERIFY(SaveJournal::present(radargram));
    } else {
        writer.closeWriteChannel();
        QVERIFY(writer.waitForFinished(60000));
        QCOMPARE(writer.exitCode(), 0);
        const QByteArray wrote = writer.readAll().trimmed();
        QVERIFY2(wrote.startsWith("WROTE "), wrote.constData());
        blocks = wrote.mid(6).toLongLong();
    }
    // Nothing the writer wrote was lost.
    QCOMPARE(readTestFile(radargram), appendedBlocks(blocks));

    // Once the writer has let the set go (or died), the next run moves it whole, and no lock's
    // file is left anywhere.
    const Run after = run();
    QCOMPARE(after.exitCode, 0);
    const QString output = after.lines.join(QLatin1Char('\n'));
    QVERIFY2(!output.contains(QLatin1String("ERROR")) && !output.contains(QLatin1String("did not finish")), qPrintable(output));
    const QMap<QString, QByteArray> expected{{QStringLiteral("P"), "<dir>"},
                                             {QStringLiteral("P/P.gpr2"), appendedBlocks(blocks)},
                                             {QStringLiteral("P/P.gps"), "track"},
                                             {QStringLiteral("P/P.1.gp"), "gain"}};
    QCOMPARE(tree(folder()), expected);
}

void TestFileMover::setBeingMovedRefusesWriters()
{
    // The run stopped between its copies holds the set: a writer that comes now is refused,
    // rather than writing into a file whose copy is already made and which is about to go.
    const QString f = folder();
    QVERIFY(writeTestFile(path(QStringLiteral("P.gpr2")), appendedBlocks(3)));
    put({{QStringLiteral("P.gps"), "track"}});
    QProcess mover;
    const auto endMover = qScopeGuard([&mover] {
        mover.kill();
        mover.waitForFinished(60000);
    });
    QVERIFY(stopAfter(mover, QStringLiteral("File %1/P.gpr2 has been copied to %1/P/P.gpr2").arg(f)));
    QVERIFY(SaveJournal::held(path(QStringLiteral("P.gpr2"))));
    QProcess writer;
    writer.start(QStringLiteral(APPENDING_WRITER), {path(QStringLiteral("P.gpr2")), QStringLiteral("20")});
    QVERIFY(writer.waitForFinished(60000));
    QCOMPARE(writer.exitStatus(), QProcess::NormalExit);
    QCOMPARE(writer.exitCode(), 2);
    QCOMPARE(writer.readAllStandardOutput(), QByteArray());
    QCOMPARE(readTestFile(path(QStringLiteral("P.gpr2"))), appendedBlocks(3));

    // Let go on, the run moves the set whole and takes its lock's file along nowhere.
    QCOMPARE(::kill(pid_t(mover.processId()), SIGCONT), 0);
    const Run r = finish(mover);
    QCOMPARE(r.exitCode, 0);
    QCOMPARE(r.lines, (QStringList{QStringLiteral("File %1/P.gps has been copied to %1/P/P.gps").arg(f),
                                   QStringLiteral("File %1/P.gps has been removed").arg(f),
                                   QStringLiteral("File %1/P.gpr2 has been removed").arg(f)}));
    const QMap<QString, QByteArray> expected{{QStringLiteral("P"), "<dir>"},
                                             {QStringLiteral("P/P.gpr2"), appendedBlocks(3)},
                                             {QStringLiteral("P/P.gps"), "track"}};
    QCOMPARE(tree(f), expected);
}

void TestFileMover::linkInSet_data()
{
    QTest::addColumn<QString>("link");  // a symbolic link's name before the run
    QTest::addColumn<QString>("after"); // its name after, empty when the set stays
    // Set aside by the settling as it is, a link, under the name of a journal set aside.
    QTest::newRow("link under the journal's name") << QStringLiteral("P.gpr2.journal") << QStringLiteral("P.gpr2.journal.set-aside");
    QTest::newRow("link among the companions") << QStringLiteral("P.notes") << QStringLiteral("P.notes");
    // Another folder's radargram: the set stays, all of it.
    QTest::newRow("radargram") << QStringLiteral("P.gpr2") << QString();
}

void TestFileMover::linkInSet()
{
    QFETCH(QString, link);
    QFETCH(QString, after);
    // A link is neither followed nor moved: the set moves without it, the output says where it
    // stays, and no later run is held up by it.
    put({{QStringLiteral("P.gps"), "track"}, {QStringLiteral("notes.txt"), "notes"}});
    if (link != QLatin1String("P.gpr2"))
        put({{QStringLiteral("P.gpr2"), "radargram"}});
    QVERIFY(QFile::link(QStringLiteral("notes.txt"), path(link)));
    const QStringList before = entries(folder());
    const Run r = run();
    QCOMPARE(r.exitCode, 0);
    const QString output = r.lines.join(QLatin1Char('\n'));
    const QString notes = path(QStringLiteral("notes.txt"));
    if (after.isEmpty()) {
        QCOMPARE(r.lines, QStringList{QStringLiteral("ERROR! File set P stays in %1, nothing moved: %2 is a symbolic link "
                                                     "(to %3), which is not moved")
                                          .arg(folder(), path(link), notes)});
        QCOMPARE(entries(folder()), before);
        return;
    }
    QVERIFY2(!output.contains(QLatin1String("ERROR")), qPrintable(output));
    QVERIFY2(r.lines.contains(QStringLiteral("File %1 stays where it is: it is a symbolic link (to %2), which is not moved")
                                  .arg(path(after), notes)),
             qPrintable(output));
    QStringList expected{QStringLiteral("P"), QStringLiteral("P/P.gpr2"), QStringLiteral("P/P.gps"), QStringLiteral("notes.txt"), after};
    expected.sort();
    QCOMPARE(entries(folder()), expected);
    QCOMPARE(readTestFile(path(QStringLiteral("P/P.gpr2"))), QByteArray("radargram"));
    QCOMPARE(QFileInfo(path(after)).symLinkTarget(), notes);
    QCOMPARE(readTestFile(notes), QByteArray("notes"));
    QCOMPARE(run().lines, QStringList());
}

void TestFileMover::fullDataFolder()
{
    // The folder of recordings on a file system with no room left: a small tmpfs mounted in a
    // mount namespace of the test's own, the program copied onto it, then filled. The set stays,
    // the line says why, and the run leaves nothing of its own; with room again the next run
    // moves the set without a word of a save. Each part's output begins with a line "-- NAME".
    const QString mountPoint = m_dir->path() + QStringLiteral("/full");
    QVERIFY(QDir().mkpath(mountPoint));
    const qint64 room = QFileInfo(QStringLiteral(FILEMOVER_PROGRAM)).size() + 64 * 1024;
    const QString script = QStringLiteral(
        "set -e\n"
        "mount -t tmpfs -o size=\"$3\" tmpfs \"$1\"\n"
        "cd \"$1\"\n"
        "cp \"$2\" FileMover\n"
        "printf radargram > P.gpr2\n"
        "printf track > P.gps\n"
        "cat /dev/zero > .filler 2>/dev/null || true\n"
        "echo '-- full'\n"
        "./FileMover\n"
        "echo '-- left'\n"
        "find . -mindepth 1 | LC_ALL=C sort\n"
        "rm .filler\n"
        "echo '-- room'\n"
        "./FileMover\n"
        "echo '-- moved'\n"
        "find . -mindepth 1 | LC_ALL=C sort\n");
    QProcess p;
    p.start(QStringLiteral("unshare"), {QStringLiteral("-rm"), QStringLiteral("sh"), QStringLiteral("-c"), script,
                                        QStringLiteral("sh"), mountPoint, QStringLiteral(FILEMOVER_PROGRAM),
                                        QString::number(room)});
    QVERIFY(p.waitForFinished(180000));
    const QByteArray errors = p.readAllStandardError();
    QVERIFY2(p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0, errors.constData());
    QMap<QString, QStringList> parts;
    QString part;
    for (const QString &line : QString::fromUtf8(p.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        if (line.startsWith(QLatin1String("-- ")))
            part = line.mid(3);
        else
            parts[part] << line;
    }
    const QString f = mountPoint;
    QCOMPARE(parts.value(QStringLiteral("full")),
             QStringList{QStringLiteral("ERROR! File set P stays in %1, nothing moved: the lock %1/P.gpr2.journal could not "
                                        "be made (%2)")
                             .arg(f, QString::fromLocal8Bit(std::strerror(ENOSPC)))});
    QCOMPARE(parts.value(QStringLiteral("left")),
             (QStringList{QStringLiteral("./.filler"), QStringLiteral("./FileMover"), QStringLiteral("./P.gpr2"),
                          QStringLiteral("./P.gps")}));

    QCOMPARE(parts.value(QStringLiteral("room")),
             (QStringList{QStringLiteral("Directory %1/P has been created").arg(f),
                          QStringLiteral("File %1/P.gpr2 has been copied to %1/P/P.gpr2").arg(f),
                          QStringLiteral("File %1/P.gps has been copied to %1/P/P.gps").arg(f),
                          QStringLiteral("File %1/P.gps has been removed").arg(f),
                          QStringLiteral("File %1/P.gpr2 has been removed").arg(f)}));
    QCOMPARE(parts.value(QStringLiteral("moved")),
             (QStringList{QStringLiteral("./FileMover"), QStringLiteral("./P"), QStringLiteral("./P/P.gpr2"),
                          QStringLiteral("./P/P.gps")}));
}

void TestFileMover::flushesBeforeTheFirstRemoval_data()
{
    QTest::addColumn<bool>("stopped"); // a stopped run left the set's folder, with a copy in it
    QTest::newRow("folder made now") << false;
    // Its name may never have reached the disk: the stopped run may have been cut before it
    // flushed the folder of recordings.
    QTest::newRow("folder and a copy a stopped run left") << true;
}

void TestFileMover::flushesBeforeTheFirstRemoval()
{
    // Each folder holds its own names on the disk: the copies' names are the set's folder's, the
    // set folder's own name is the folder of recordings'. Both are flushed after the last name
    // made in either and before the first source goes; else a power loss may keep the removals
    // and lose the copies or the folder that holds them.
    QFETCH(bool, stopped);
    putSetP(stopped);
    const QString trace = m_dir->path() + QStringLiteral("/trace");
    const Run r = traced(trace);
    QCOMPARE(r.exitCode, 0);
    setPMoved();
    const QList<int> ordinals = flushesBeforeRemoval(trace);
    QVERIFY2(ordinals.at(0) > 0, "the set's folder is not flushed after its copies before the first source goes");
    QVERIFY2(ordinals.at(1) > 0, "the folder of recordings is not flushed after the set's folder before the first source goes");
}

void TestFileMover::failedFlushKeepsTheSet_data()
{
    QTest::addColumn<bool>("ofTheSet"); // the set's folder's flush fails, else that of the folder of recordings
    QTest::addColumn<bool>("stopped");  // a stopped run left the set's folder, with a copy in it
    QTest::newRow("the set's folder") << true << false;
    QTest::newRow("the set's folder, a stopped run's copy in it") << true << true;
    QTest::newRow("the folder of recordings") << false << false;
    QTest::newRow("the folder of recordings, a stopped run's copy in the set's") << false << true;
}

void TestFileMover::failedFlushKeepsTheSet()
{
    // EIO from the flush before the first removal, once (the system may have dropped what it could
    // not write, so a second flush that succeeds would prove nothing): no source goes, the copies
    // go again (a stopped run's too: its names were in that flush), the line says why, and the
    // exit code tells a script. The next run, with a sound disk, moves the set whole.
    QFETCH(bool, ofTheSet);
    QFETCH(bool, stopped);
    const QString f = folder();
    const QString set = path(QStringLiteral("P"));
    const QString failing = ofTheSet ? set : f;

    // Which flush of that folder it is, from a run without a fault.
    putSetP(stopped);
    const QString clean = m_dir->path() + QStringLiteral("/clean");
    QCOMPARE(traced(clean).exitCode, 0);
    const int ordinal = flushesBeforeRemoval(clean).at(ofTheSet ? 0 : 1);
    QVERIFY2(ordinal > 0, "the folder is not flushed before the first source goes");
    QVERIFY(QDir(set).removeRecursively());
    putSetP(stopped);

    const auto before = tree(f);
    const QString trace = m_dir->path() + QStringLiteral("/faulty");
    const Run r = traced(trace, {QStringLiteral("-P"), failing, QStringLiteral("-e"),
                                 QStringLiteral("inject=fsync:error=EIO:when=%1").arg(ordinal)});
    const QList<TracedCall> calls = tracedCalls(trace);
    QCOMPARE(std::count_if(calls.cbegin(), calls.cend(), [&](const TracedCall &c) { return c.injected && flushes(c, failing); }), 1);
    const auto copied = [&f](const QString &name) { return QStringLiteral("File %1/%2 has been copied to %1/P/%2").arg(f, name); };
    const auto removed = [&f](const QString &name) { return QStringLiteral("Copy %1/P/%2 has been removed").arg(f, name); };
    QStringList lines{stopped ? QStringLiteral("Directory %1/P already exist").arg(f) : QStringLiteral("Directory %1/P has been created").arg(f),
                      copied(QStringLiteral("P.gpr2")),
                      stopped ? QStringLiteral("File %1/P.gps is already in %1/P/P.gps, byte for byte").arg(f) : copied(QStringLiteral("P.gps")),
                      copied(QStringLiteral("P_1.ldt")),
                      QStringLiteral("ERROR! Cannot flush directory %1 to the disk").arg(failing)};
    lines << removed(QStringLiteral("P.gpr2"));
    if (stopped)
        lines << removed(QStringLiteral("P_1.ldt")) << removed(QStringLiteral("P.gps"));
    else
        lines << removed(QStringLiteral("P.gps")) << removed(QStringLiteral("P_1.ldt")) << QStringLiteral("Directory %1/P has been removed").arg(f);
    lines << QStringLiteral("ERROR! File set P stays in %1, nothing moved: the names of the copies could not be flushed to the disk "
                            "(%2: %3), which may have lost them; check the disk, then run FileMover again")
                 .arg(f, failing, QString::fromLocal8Bit(std::strerror(EIO)));
    QCOMPARE(r.lines, lines);
    QCOMPARE(r.exitCode, 1);
    auto kept = before;
    kept.remove(QStringLiteral("P/P.gps"));
    QCOMPARE(tree(f), kept);

    const Run next = run();
    QCOMPARE(next.exitCode, 0);
    setPMoved();
}

QTEST_GUILESS_MAIN(TestFileMover)
#include "tst_filemover.moc"
