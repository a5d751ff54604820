// VX_TrackEditor as a program, in a suite tree of its own on a real X server, its boxes answered
// and its keys typed through the X server (xdotool). Started on a radargram that a save which did
// not finish left behind, it settles the file before reading it or copying it into
// "INITIAL_FILE", and says so, or leaves it alone while another program is saving it; a journal
// that is not the file's own is set aside with the file left as it is, and the hidden files of
// other tools and of the user beside the radargram stay as they were. Saving one
// archive with the viewer at nearly the same time, the later save never overwrites the earlier
// one unasked. A radargram without a markers file saves without an error about it. An archive
// that other tools extended (folders, notes, a name in Latin-1) keeps everything neither program
// uses through a label saved by the viewer and a start position saved by the track editor.

#include "testhelpers.h"
#include "craftedjournal.h"
#include "killatcall.h"
#include "tracedcalls.h"
#include "trackfixtures.h"
#include "unfinishedsavefixture.h"
#include "xtyping.h"

#include <QCoreApplication>
#include <QDirIterator>
#include <QProcess>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtEndian>
#include <QRegularExpression>
#include <QDeadlineTimer>
#include <QtTest>

#include <algorithm>
#include <cerrno>
#include <cstring>

using unfinishedsave::Leftover;

namespace {

// Generous: the machine may run three times more than it has processors for, and the saves
// here write hundreds of megabytes.
constexpr int kDeadlineMs = 120000;

// One program of the suite in a suite tree of its own, with its own temporary folder.
struct Program {
    explicit Program(const QString &programName) : name(programName) {}

    QString name; // "VX_Viewer", "VX_TrackEditor"
    SuiteFolder tree;
    QTemporaryDir tmp;
    QProcess process;
    QString window;

    QString log() const
    {
        return QString::fromLatin1(readAllBytes(tree.modules() + QLatin1Char('/') + name + QStringLiteral(".log")));
    }
    qint64 pid() const { return process.processId(); }

    // Under `wrapper` (a program and its arguments) when given; one that keeps the program its
    // own process (strace -D), so that its windows are found by its process number.
    bool start(const QString &built, const QStringList &arguments, const QStringList &wrapper = {})
    {
        if (!QFile::copy(built, tree.modules() + QLatin1Char('/') + name))
            return false;
        // The viewer's pictures, as in the installed suite.
        const QString pictures = QFileInfo(built).absolutePath() + QLatin1Char('/') + name + QStringLiteral(".rcc");
        if (QFileInfo::exists(pictures) && !QFile::copy(pictures, tree.modules() + QLatin1Char('/') + name + QStringLiteral(".rcc")))
            return false;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        env.insert(QStringLiteral("TMPDIR"), tmp.path());
        env.insert(QStringLiteral("VX_SUSI_LIBRARY"), QStringLiteral("/nonexistent/libSUSI-4.00.so"));
        process.setProcessEnvironment(env);
        process.setWorkingDirectory(tmp.path());
        process.setProcessChannelMode(QProcess::ForwardedChannels);
        const QString program = tree.modules() + QLatin1Char('/') + name;
        if (wrapper.isEmpty())
            process.start(program, arguments);
        else
            process.start(wrapper.first(), wrapper.mid(1) << program << arguments);
        return process.waitForStarted(kDeadlineMs);
    }

    bool waitForLog(const QString &text, int from = 0) const
    {
        QDeadlineTimer deadline(kDeadlineMs);
        do {
            if (log().indexOf(text, from) >= 0)
                return true;
            QTest::qWait(50);
        } while (!deadline.hasExpired());
        return false;
    }

    // The first visible window of the program whose title matches.
    QString windowOf(const QString &titlePattern) const
    {
        // Every condition must hold (xdotool takes any one by default).
        return unfinishedsave::run(QStringLiteral("xdotool"),
                                   {QStringLiteral("search"), QStringLiteral("--all"), QStringLiteral("--onlyvisible"),
                                    QStringLiteral("--pid"), QString::number(pid()), QStringLiteral("--name"), titlePattern})
            .section(QLatin1Char('\n'), 0, 0);
    }
    QString waitForWindow(const QString &titlePattern) const
    {
        QDeadlineTimer deadline(kDeadlineMs);
        do {
            const QString found = windowOf(titlePattern);
            if (!found.isEmpty())
                return found;
            QTest::qWait(100);
        } while (!deadline.hasExpired());
        return QString();
    }
    // The titles of its visible windows, for a failure's message.
    QString windows() const
    {
        QStringList names;
        const QString ids = unfinishedsave::run(QStringLiteral("xdotool"),
                                                {QStringLiteral("search"), QStringLiteral("--all"), QStringLiteral("--onlyvisible"),
                                                 QStringLiteral("--pid"), QString::number(pid()), QStringLiteral("--name"),
                                                 QStringLiteral(".")});
        for (const QString &id : ids.split(QLatin1Char('\n'), Qt::SkipEmptyParts))
            names << QLatin1Char('"') + unfinishedsave::run(QStringLiteral("xdotool"), {QStringLiteral("getwindowname"), id})
                    + QLatin1Char('"');
        return name + QStringLiteral(": ") + (names.isEmpty() ? QStringLiteral("no window") : names.join(QStringLiteral(", ")));
    }
    // Waits until the file `title` names is read and the map is up, then types a start latitude
    // of 12.5 into its field; Return applies it, as Preview does. `from`: where the log stood
    // before the typing.
    void typeStartLatitude(const QString &title, int *from = nullptr)
    {
        QVERIFY2(waitForLog(QStringLiteral("Map load finished")), qPrintable(log().right(3000)));
        QVERIFY2(waitForLog(QStringLiteral("Close file")), qPrintable(log().right(3000)));
        window = waitForWindow(QLatin1Char('^') + QRegularExpression::escape(title) + QLatin1Char('$'));
        QVERIFY2(!window.isEmpty(), qPrintable(windows()));
        const int typed = int(log().size());
        if (from)
            *from = typed;
        QVERIFY(type(QStringLiteral("12.5")));
        keys(QStringLiteral("Return"));
        QVERIFY2(waitForLog(QStringLiteral("Update marker cross"), typed), qPrintable(log().mid(typed)));
    }
    // Waits until `file` is there (the last file a save writes), then ends the program as the
    // session does, once the save's slot has returned; `from`: where the log stood at the save.
    void endOnceThere(const QString &file, int from)
    {
        QDeadlineTimer deadline(kDeadlineMs);
        while (!QFileInfo::exists(file) && !deadline.hasExpired())
            QTest::qWait(50);
        QVERIFY2(QFileInfo::exists(file), qPrintable(windows() + QLatin1Char('\n') + log().mid(from)));
        process.terminate();
        QVERIFY2(process.waitForFinished(kDeadlineMs), qPrintable(windows()));
    }
    // Keys pressed in the main window.
    void keys(const QString &keys) const
    {
        unfinishedsave::run(QStringLiteral("xdotool"), {QStringLiteral("windowfocus"), QStringLiteral("--sync"), window});
        unfinishedsave::run(QStringLiteral("xdotool"), {QStringLiteral("key"), keys});
    }
    // `text` typed into the focused field of the main window in place of what it holds; true once
    // the field was read back holding it.
    bool type(const QString &text) const
    {
        QString held;
        if (XTyping::typeInto(QStringLiteral("xdotool"), window, text, &held))
            return true;
        qWarning("%s: the field holds \"%s\", not \"%s\"", qPrintable(name), qPrintable(held), qPrintable(text));
        return false;
    }
    void doubleClick(int x, int y) const
    {
        // The windows share the screen: the one clicked goes on top first.
        unfinishedsave::run(QStringLiteral("xdotool"), {QStringLiteral("windowraise"), window});
        unfinishedsave::run(QStringLiteral("xdotool"), {QStringLiteral("mousemove"), QStringLiteral("--sync"), QStringLiteral("--window"),
                                                        window, QString::number(x), QString::number(y)});
        unfinishedsave::run(QStringLiteral("xdotool"), {QStringLiteral("click"), QStringLiteral("--repeat"), QStringLiteral("2"),
                                                        QStringLiteral("--delay"), QStringLiteral("100"), QStringLiteral("1")});
    }
    // Answers the box titled `title` with `keys`, pressed once (a key sent again could reach the
    // box this answer opens); true once the box is gone.
    bool answer(const QString &title, const QString &keys) const
    {
        const QString pattern = QLatin1Char('^') + QRegularExpression::escape(title) + QLatin1Char('$');
        const QString box = waitForWindow(pattern);
        if (box.isEmpty())
            return false;
        unfinishedsave::run(QStringLiteral("xdotool"), {QStringLiteral("windowfocus"), QStringLiteral("--sync"), box});
        unfinishedsave::run(QStringLiteral("xdotool"), {QStringLiteral("key"), keys});
        QDeadlineTimer deadline(kDeadlineMs);
        while (windowOf(pattern) == box) {
            if (deadline.hasExpired())
                return false;
            QTest::qWait(100);
        }
        return true;
    }
};

// One entry of an archive, as the real unzip gives it, into `folder`; its path there.
QString unpackedEntry(const QString &archive, const QString &entry, const QString &folder)
{
    QProcess unzip;
    unzip.start(QStringLiteral("unzip"), {QStringLiteral("-q"), QStringLiteral("-o"), archive, entry, QStringLiteral("-d"), folder});
    if (!unzip.waitForFinished(kDeadlineMs) || unzip.exitCode() != 0)
        return QString();
    return folder + QLatin1Char('/') + entry;
}

// What an independent reader says of `after` against `before` (gprdiff.py): "OK" when only the
// start position, the start angle and the records' X, Y, Z differ.
QString gprDiff(const QString &before, const QString &after)
{
    QProcess python;
    python.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral(VX_TEST_SOURCE_DIR "/gprdiff.py"), before, after});
    if (!python.waitForFinished(kDeadlineMs))
        return QStringLiteral("python did not finish");
    return QString::fromUtf8(python.readAllStandardOutput()).trimmed() + QString::fromUtf8(python.readAllStandardError());
}

} // namespace

class TestTrackEditorProgram : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void unfinishedSaveSettledBeforeTheBackup_data();
    void unfinishedSaveSettledBeforeTheBackup();
    void archiveSavedWithTheViewer_data();
    void archiveSavedWithTheViewer();
    void savedWithoutMarkersFile_data();
    void savedWithoutMarkersFile();
    void archiveKeepsWhatNeitherProgramUses();
    void copyLeftByAKilledRunIsSwept();
    void journalNamingAnotherRadargramIsRefused_data();
    void journalNamingAnotherRadargramIsRefused();
    void backupNotOnDiskLeavesTheFileAlone_data();
    void backupNotOnDiskLeavesTheFileAlone();
    void tableNotOnDiskIsTold();

private:
    // The track editor opens a radargram of 40 positions in a folder of its own under `data`, takes
    // a start latitude and saves, under strace -D with `tracing` (its options); its log from the
    // save on, once the track table is in place and the save has ended or its box is answered.
    // `box`: the title of the box the save shows, if any.
    void saveUnderStrace(const QString &data, const QStringList &tracing, const QString &box, QString *log);
};

void TestTrackEditorProgram::initTestCase()
{
    QVERIFY(!QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty());
}

void TestTrackEditorProgram::unfinishedSaveSettledBeforeTheBackup_data()
{
    QTest::addColumn<int>("leftover");
    QTest::addColumn<QString>("logLine");  // the error log's line; %1 is the file
    QTest::addColumn<QString>("content");  // what is read and backed up, and on the disk afterwards
    QTest::addColumn<QString>("box");      // the title of the box that tells the user
    QTest::addColumn<QString>("kept");     // a file of the save's that stays beside the radargram
    // The file may hold part of the save: its backup is made of it as it is, and the log says so.
    QTest::addColumn<bool>("doubtful");

    QTest::newRow("patch cut short") << int(Leftover::PatchCutShort) << "The last save of %1 did not finish; its content before that save is restored"
                                     << "old" << "Warning" << "" << false;
    QTest::newRow("replacement not renamed") << int(Leftover::ReplacementNotRenamed)
                                             << "The last save of %1 did not finish; its content before that save is restored" << "old" << "Warning" << "" << false;
    QTest::newRow("replacement renamed") << int(Leftover::ReplacementRenamed)
                                         << "The last save of %1 did not finish, but its new content was complete and is kept" << "new" << "Warning" << "" << false;
    QTest::newRow("another program saving") << int(Leftover::SaveRunning) << "Not opened: %1 is being written or moved by another program"
                                            << "" << "Error" << "" << false;
    // The file under the name is not the one the journal was written for: nothing of the
    // journal goes into it, and the journal is kept for the user to judge.
    QTest::newRow("patch cut short, then another file moved in")
        << int(Leftover::PatchCutShortThenAnotherFile)
        << "The last save of %1 did not finish, and its journal does not fit the file now under that name: the file is left as it is, the journal is "
           "kept as %1.journal.set-aside"
        << "another" << "Warning" << "line.gpr2.journal.set-aside" << false;
    QTest::newRow("patch cut short, folder copied with cp -a") << int(Leftover::PatchCutShortThenCopied)
                                                               << "The last save of %1 did not finish; its content before that save is restored" << "old"
                                                               << "Warning" << "" << false;
    QTest::newRow("replacement not renamed, then deleted") << int(Leftover::ReplacementGone)
                                                           << "The last save of %1 did not finish; its content before that save is restored" << "old"
                                                           << "Warning" << "" << false;
    QTest::newRow("journal cut short naming the radargram")
        << int(Leftover::JournalNamingTheRadargram)
        << "The last save of %1 did not finish and left a journal cut short or damaged, kept as %1.journal.set-aside: the file cannot be shown to be as "
           "it was before that save and may hold part of it"
        << "old" << "Warning" << "line.gpr2.journal.set-aside" << true;
    // The journal, the only copy of the old bytes, is never taken for a lock: the half-saved file
    // is read as it is (its backup made of what it holds), and the user told so.
    QTest::newRow("patch cut short, one bit of its journal's kind flipped")
        << int(Leftover::PatchCutShortKindDamaged)
        << "The last save of %1 did not finish and left a journal cut short or damaged, kept as %1.journal.set-aside: the file cannot be shown to be as "
           "it was before that save and may hold part of it"
        << "mixed" << "Warning" << "line.gpr2.journal.set-aside" << true;
    // One bit of a rewrite's journal's trailer flipped after its rename: no longer complete, but
    // the sums it keeps of the new file show that file whole under the name, and so it is told.
    QTest::newRow("replacement renamed, one bit of its journal's trailer flipped")
        << int(Leftover::ReplacementRenamedTrailerDamaged) << "The last save of %1 did not finish, but its new content was complete and is kept" << "new" << "Warning" << "" << false;
    // A patch journal's kind read as a replace's: the half-saved file is never said to hold
    // nothing of that save.
    QTest::newRow("patch cut short, its journal's kind read as a replace")
        << int(Leftover::PatchCutShortKindReadAsReplace)
        << "The last save of %1 did not finish and left a journal cut short or damaged, kept as %1.journal.set-aside: the file cannot be shown to be as "
           "it was before that save and may hold part of it"
        << "mixed" << "Warning" << "line.gpr2.journal.set-aside" << true;
}

void TestTrackEditorProgram::unfinishedSaveSettledBeforeTheBackup()
{
    QFETCH(int, leftover);
    QFETCH(QString, logLine);
    QFETCH(QString, content);
    QFETCH(QString, box);
    QFETCH(QString, kept);
    QFETCH(bool, doubtful);

    // Old and new differ in their start position and in every record's coordinates.
    RadargramSpec oldContent;
    oldContent.positions = 60;
    oldContent.samples = 32;
    RadargramSpec newContent = oldContent;
    newContent.latitude = -12.5;
    newContent.point = [](int k) { return QPoint(-40 * k, 900 + 3 * k); };
    QTemporaryDir data;
    const QString path = writeRadargram(data.path(), QStringLiteral("line.gpr2"), oldContent);
    QVERIFY(!path.isEmpty());
    const QByteArray before = readAllBytes(path);
    unfinishedsave::OthersFiles others;
    const QString placed = others.place(path);
    QVERIFY2(placed.isEmpty(), qPrintable(placed));
    QTemporaryDir staging;
    const QByteArray after = readAllBytes(writeRadargram(staging.path(), QStringLiteral("line.gpr2"), newContent));
    QCOMPARE(after.size(), before.size());

    unfinishedsave::Saver saver;
    const QString left = saver.leave(Leftover(leftover), path, after);
    QVERIFY2(left.isEmpty(), qPrintable(left));
    const QByteArray crashed = readAllBytes(path);
    if (Leftover(leftover) == Leftover::PatchCutShort || Leftover(leftover) == Leftover::PatchCutShortKindDamaged
        || Leftover(leftover) == Leftover::PatchCutShortKindReadAsReplace)
        QVERIFY2(crashed != before && crashed != after, "the save was cut short in the middle of the file");

    Program editor(QStringLiteral("VX_TrackEditor"));
    QVERIFY(editor.start(QStringLiteral(VX_MODULES_DIR "/VX_TrackEditor"), {QStringLiteral("file=") + path, QStringLiteral("mapmode=2")}));
    QProcess &process = editor.process;
    const QString logPath = editor.tree.modules() + QStringLiteral("/VX_TrackEditor.log");
    const auto stop = qScopeGuard([&] {
        process.kill();
        process.waitForFinished(30000);
    });

    // The error log says what was found and done, and the user is told before anything is read.
    const QString said = QStringLiteral("ERROR: ") + QString(logLine).replace(QLatin1String("%1"), path);
    QVERIFY2(unfinishedsave::waitForLog(logPath, said), qPrintable(readAllBytes(logPath)));
    QVERIFY(!QString::fromLatin1(readAllBytes(logPath)).contains(QStringLiteral("Load file: ")));
    QVERIFY2(unfinishedsave::answerBox(process.processId(), box), qPrintable(readAllBytes(logPath)));

    const QString backup = data.filePath(QStringLiteral("INITIAL_FILE/line.gpr2"));
    if (!content.isEmpty())
        QVERIFY2(unfinishedsave::waitForLog(logPath, QStringLiteral("Close file")), qPrintable(readAllBytes(logPath)));
    // Ended by the session: the program closes its window and ends in order.
    process.terminate();
    QVERIFY(process.waitForFinished(60000));
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    const QString log = QString::fromLatin1(readAllBytes(logPath));

    if (content.isEmpty()) {
        // Refused: nothing of the file was read or copied, and the other program's save goes on.
        QVERIFY2(!log.contains(QStringLiteral("Load file: ")), qPrintable(log));
        QVERIFY(!QFileInfo::exists(backup));
        QCOMPARE(readAllBytes(path), before);
        QVERIFY(QFileInfo::exists(path + QStringLiteral(".journal")));
        QCOMPARE(others.changed(), QString());
        return;
    }
    // The backup holds the content read whole, and so does the file, with nothing of the save
    // left beside it but what it keeps for the user, and the other tools' files as they were.
    const QByteArray whole = content == QLatin1String("old")       ? before
        : content == QLatin1String("another") ? unfinishedsave::anotherVersion(after)
        : content == QLatin1String("mixed")   ? crashed
                                              : after;
    QVERIFY(log.indexOf(QStringLiteral("Load file: %1").arg(path)) > log.indexOf(said));
    QCOMPARE(readAllBytes(backup), whole);
    const QString backupSaid = QStringLiteral("ERROR: Backup copy %1 made of %2 as it is: it may hold part of a save that "
                                              "did not finish")
                                   .arg(backup, path);
    QVERIFY2(log.contains(backupSaid) == doubtful, qPrintable(log));
    QCOMPARE(readAllBytes(path), whole);
    QCOMPARE(others.changed(), QString());
    QStringList beside = others.names() << QStringLiteral("line.gpr2");
    if (!kept.isEmpty())
        beside << kept;
    beside.sort();
    QStringList found = QDir(data.path()).entryList(QDir::Files | QDir::Hidden);
    found.sort();
    QCOMPARE(found, beside);
}

// The viewer and the track editor, each in a suite tree of its own, on one archive of more than
// 200 MB: the second saves while the first packs (its save holds the archive from its check to
// the rename, some seconds). The second must not report saved over the first one's content: it
// is refused while the first saves and its next save asks, or it asks at once. Its No leaves the
// first one's archive; the track editor's Yes writes its own content whole, nothing of the
// viewer's.
void TestTrackEditorProgram::archiveSavedWithTheViewer_data()
{
    QTest::addColumn<bool>("viewerFirst");
    QTest::newRow("the viewer saves first") << true;
    QTest::newRow("the track editor saves first") << false;
}

void TestTrackEditorProgram::archiveSavedWithTheViewer()
{
    QFETCH(bool, viewerFirst);
    QTemporaryDir original;
    QTemporaryDir data;
    QTemporaryDir unpacked;
    QVERIFY(original.isValid() && data.isValid() && unpacked.isValid());
    // 213 MB: 13,000 traces of 4096 samples, one channel.
    const QString radargram = original.filePath(QStringLiteral("z.gpr2"));
    QProcess gen;
    gen.start(QStringLiteral(VX_DEMOGEN), {QStringLiteral("--out"), radargram, QStringLiteral("--channels"), QStringLiteral("1"),
                                           QStringLiteral("--traces"), QStringLiteral("13000"), QStringLiteral("--samples"),
                                           QStringLiteral("4096"), QStringLiteral("--seed"), QStringLiteral("7")});
    QVERIFY(gen.waitForFinished(kDeadlineMs) && gen.exitCode() == 0);
    QVERIFY(QFileInfo(radargram).size() > 200 * 1000 * 1000);
    const QString archive = data.filePath(QStringLiteral("z.gprx"));
    QProcess zip;
    zip.start(QStringLiteral("zip"), {QStringLiteral("-q"), QStringLiteral("-0"), QStringLiteral("-j"), archive, radargram});
    QVERIFY(zip.waitForFinished(kDeadlineMs) && zip.exitCode() == 0);

    Program viewer(QStringLiteral("VX_Viewer"));
    Program editor(QStringLiteral("VX_TrackEditor"));
    const auto stop = qScopeGuard([&] {
        for (Program *program : {&viewer, &editor}) {
            program->process.kill();
            program->process.waitForFinished(kDeadlineMs);
        }
    });
    QVERIFY(viewer.start(QStringLiteral(VX_VIEWER_PROGRAM), {archive}));
    QVERIFY(editor.start(QStringLiteral(VX_MODULES_DIR "/VX_TrackEditor"),
                         {QStringLiteral("file=") + archive, QStringLiteral("mapmode=2")}));
    viewer.window = viewer.waitForWindow(QStringLiteral("^Trakmore - "));
    QVERIFY2(!viewer.window.isEmpty(), qPrintable(viewer.log().right(3000)));
    QVERIFY2(viewer.waitForLog(QStringLiteral("Radargram painted")), qPrintable(viewer.log().right(3000)));
    // The track editor names the archive in its title, once loaded and once its map is up.
    QVERIFY2(editor.waitForLog(QStringLiteral("Map load finished")), qPrintable(editor.log().right(3000)));
    QVERIFY2(editor.waitForLog(QStringLiteral("Close file")), qPrintable(editor.log().right(3000)));
    editor.window = editor.waitForWindow(QLatin1Char('^') + QRegularExpression::escape(archive) + QLatin1Char('$'));
    QVERIFY2(!editor.window.isEmpty(), qPrintable(editor.windows()));

    // The viewer labels a trace; the track editor takes another start latitude (typed into its
    // field, Return applies it as Preview does).
    viewer.doubleClick(250, 500);
    int from = editor.log().size();
    QVERIFY(editor.type(QStringLiteral("12.5")));
    editor.keys(QStringLiteral("Return"));
    QVERIFY2(editor.waitForLog(QStringLiteral("Update marker cross"), from), qPrintable(editor.log().mid(from)));

    Program &first = viewerFirst ? viewer : editor;
    Program &second = viewerFirst ? editor : viewer;
    auto save = [](Program &program) {
        program.keys(QStringLiteral("ctrl+s"));
        // The viewer confirms every save.
        return program.name != QLatin1String("VX_Viewer") || program.answer(QStringLiteral("Confirmation"), QStringLiteral("alt+y"));
    };
    // The first saves; once it packs, the second saves too.
    const int firstFrom = first.log().size();
    QVERIFY2(save(first), qPrintable(first.windows()));
    QVERIFY2(first.waitForLog(QStringLiteral("Try to create GPRX file"), firstFrom), qPrintable(first.log().mid(firstFrom)));
    const int secondFrom = second.log().size();
    QVERIFY2(save(second), qPrintable(second.windows()));
    // Packed and copied over the archive.
    QVERIFY2(first.waitForLog(QStringLiteral("->%1").arg(archive), firstFrom), qPrintable(first.log().mid(firstFrom)));
    const QByteArray firstSaved = readAllBytes(archive);
    QVERIFY(!first.log().contains(QStringLiteral("changed by another program")));

    // The second was refused while the first held the archive, and said so; it saved nothing.
    // (On a machine slow enough that the first had finished before the second's save began,
    // the second asks at once.)
    const QString box = second.waitForWindow(QStringLiteral("^(Error|Warning)$"));
    QVERIFY2(!box.isEmpty(),
             qPrintable(QStringLiteral("the second neither refused nor asked; %1; archive %2; its log: %3")
                            .arg(second.windows(),
                                 readAllBytes(archive) == firstSaved ? QStringLiteral("as the first saved it")
                                                                     : QStringLiteral("overwritten"),
                                 second.log().mid(secondFrom))));
    const bool refused = unfinishedsave::run(QStringLiteral("xdotool"), {QStringLiteral("getwindowname"), box}) == QLatin1String("Error");
    qInfo("%s %s", qPrintable(second.name), refused ? "was refused while the first saved" : "asked at once");
    if (refused) {
        QVERIFY2(second.log().indexOf(QStringLiteral("%1 is being written or moved by another program").arg(archive), secondFrom) >= 0,
                 qPrintable(second.log().mid(secondFrom)));
        QVERIFY(second.answer(QStringLiteral("Error"), QStringLiteral("Return")));
        QCOMPARE(readAllBytes(archive), firstSaved);
        // Saved again later, it asks.
        QVERIFY2(save(second), qPrintable(second.windows()));
        QVERIFY2(!second.waitForWindow(QStringLiteral("^Warning$")).isEmpty(), qPrintable(second.windows()));
    }
    QVERIFY(second.log().indexOf(QStringLiteral("%1 has been changed by another program since it was opened").arg(archive),
                                 secondFrom) >= 0);
    // On No the first one's archive stays.
    QVERIFY(second.answer(QStringLiteral("Warning"), QStringLiteral("Escape")));
    QVERIFY(second.waitForLog(QStringLiteral("Not saved: %1 is left as the other program wrote it").arg(archive), secondFrom));
    QCOMPARE(readAllBytes(archive), firstSaved);

    if (viewerFirst) {
        // The track editor's Yes: its own content, the radargram as it loaded it with its start
        // latitude, and not the viewer's label.
        from = editor.log().size();
        QVERIFY(save(editor));
        QVERIFY(editor.answer(QStringLiteral("Warning"), QStringLiteral("alt+y")));
        QVERIFY2(editor.waitForLog(QStringLiteral("->%1").arg(archive), from), qPrintable(editor.log().mid(from)));
        const QString saved = unpackedEntry(archive, QStringLiteral("z.gpr2"), unpacked.path());
        QVERIFY(!saved.isEmpty());
        QCOMPARE(gprDiff(radargram, saved), QStringLiteral("OK"));
        QCOMPARE(qFromLittleEndian<double>(readAllBytes(saved).constData() + 64), 12.5);
    }

    for (Program *program : {&second, &first}) {
        program->process.terminate();
        QVERIFY2(program->process.waitForFinished(kDeadlineMs), qPrintable(program->windows()));
    }
    // Nothing of a save is left beside the archive: its track table and the track editor's
    // backup folder only.
    const QDir::Filters everything = QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot;
    QStringList expected{QStringLiteral("INITIAL_FILE"), QStringLiteral("z.gprx"), QStringLiteral("z.trk")};
    QStringList found = QDir(data.path()).entryList(everything);
    found.sort();
    QCOMPARE(found, expected);
}

// A radargram without a markers file (no section was ever picked on it, as on most): the save
// writes the radargram and its track table, and the log holds no error about the markers file.
// Moved away or deleted before the save, the file is asked about (the user's Yes writes it
// under its name again) and the moved file stays as it was.
void TestTrackEditorProgram::savedWithoutMarkersFile_data()
{
    QTest::addColumn<QString>("before"); // what happens to the radargram before the save
    QTest::newRow("left in place") << "";
    QTest::newRow("moved away") << "moved";
    QTest::newRow("deleted") << "deleted";
}

void TestTrackEditorProgram::savedWithoutMarkersFile()
{
    QFETCH(QString, before);
    QTemporaryDir staging;
    QTemporaryDir data;
    RadargramSpec spec;
    spec.positions = 40;
    const QString original = writeRadargram(staging.path(), QStringLiteral("line.gpr2"), spec);
    QVERIFY(!original.isEmpty());
    const QString path = data.filePath(QStringLiteral("line.gpr2"));
    QVERIFY(QFile::copy(original, path));

    Program editor(QStringLiteral("VX_TrackEditor"));
    const auto stop = qScopeGuard([&] {
        editor.process.kill();
        editor.process.waitForFinished(kDeadlineMs);
    });
    QVERIFY(editor.start(QStringLiteral(VX_MODULES_DIR "/VX_TrackEditor"), {QStringLiteral("file=") + path, QStringLiteral("mapmode=2")}));
    // The fields take the start position once the map is up.
    int from = 0;
    editor.typeStartLatitude(path, &from);
    if (QTest::currentTestFailed())
        return;

    const QString elsewhere = data.filePath(QStringLiteral("elsewhere.gpr2"));
    if (before == QLatin1String("moved"))
        QVERIFY(QFile::rename(path, elsewhere));
    else if (before == QLatin1String("deleted"))
        QVERIFY(QFile::remove(path));
    editor.keys(QStringLiteral("ctrl+s"));
    if (!before.isEmpty())
        QVERIFY2(editor.answer(QStringLiteral("Warning"), QStringLiteral("alt+y")), qPrintable(editor.windows()));
    // The track table is written after the radargram.
    editor.endOnceThere(data.filePath(QStringLiteral("line.trk")), from);
    if (QTest::currentTestFailed())
        return;

    const QString log = editor.log().mid(from);
    QVERIFY2(!log.contains(QStringLiteral("markers file")), qPrintable(log));
    QVERIFY2(!log.contains(QStringLiteral("ERROR: File")), qPrintable(log));
    QCOMPARE(gprDiff(original, path), QStringLiteral("OK"));
    QCOMPARE(qFromLittleEndian<double>(readAllBytes(path).constData() + 64), 12.5);
    if (before == QLatin1String("moved"))
        QCOMPARE(readAllBytes(elsewhere), readAllBytes(original));
}

// An archive made by `zip -r` of a radargram's set and what a surveyor and other tools put beside
// it: notes in two folders under one name, an older layer file kept in a folder under the name of
// the radargram's own, a README and a name in Latin-1. The viewer saves a label, then the track
// editor a start latitude: each writes the radargram alone, every other entry stays byte for byte
// under its own name's bytes (as Python's zipfile reads them), the viewer reads its layers from
// the radargram's own layer file and not from the folder's, and each says truly what it wrote and
// kept.
void TestTrackEditorProgram::archiveKeepsWhatNeitherProgramUses()
{
    QTemporaryDir staging;
    QTemporaryDir older;
    QTemporaryDir data;
    QVERIFY(staging.isValid() && older.isValid() && data.isValid());
    const auto generate = [](const QString &radargram, const QString &seed) {
        QProcess gen;
        gen.start(QStringLiteral(VX_DEMOGEN), {QStringLiteral("--out"), radargram, QStringLiteral("--channels"), QStringLiteral("2"),
                                               QStringLiteral("--traces"), QStringLiteral("2000"), QStringLiteral("--samples"),
                                               QStringLiteral("256"), QStringLiteral("--seed"), seed});
        return gen.waitForFinished(kDeadlineMs) && gen.exitCode() == 0;
    };
    QVERIFY(generate(staging.filePath(QStringLiteral("z.gpr2")), QStringLiteral("7")));
    QVERIFY(generate(older.filePath(QStringLiteral("z.gpr2")), QStringLiteral("8")));
    const QByteArray layers = readAllBytes(staging.filePath(QStringLiteral("z_1.ldt")));
    const QByteArray olderLayers = readAllBytes(older.filePath(QStringLiteral("z_1.ldt")));
    QVERIFY(!layers.isEmpty() && !olderLayers.isEmpty() && layers != olderLayers);
    QVERIFY(writeTestFile(staging.filePath(QStringLiteral("old/z_1.ldt")), olderLayers));
    QVERIFY(writeTestFile(staging.filePath(QStringLiteral("notes/day1.txt")), "Pipe at 12 m, asphalt\n"));
    QVERIFY(writeTestFile(staging.filePath(QStringLiteral("backup/day1.txt")), "Pipe at 12 m\n"));
    QVERIFY(writeTestFile(staging.filePath(QStringLiteral("README.txt")), "Survey of the yard, day 1\n"));
    const QStringList companions = QDir(staging.path()).entryList({QStringLiteral("z.*"), QStringLiteral("z_*")}, QDir::Files, QDir::Name);
    // "café.txt" in Latin-1; a shell passes its name's bytes to zip, and removes the file (its
    // name is out of QDir's sight). The older layer file comes after the radargram's own in the
    // archive.
    const QString archive = data.filePath(QStringLiteral("z.gprx"));
    QProcess zip;
    zip.setWorkingDirectory(staging.path());
    zip.start(QStringLiteral("/bin/sh"), QStringList{QStringLiteral("-c"),
                                                     QStringLiteral("printf 'caf\\351' > \"$(printf 'caf\\351.txt')\" && "
                                                                    "zip -q -r \"$@\" \"$(printf 'caf\\351.txt')\" && "
                                                                    "rm \"$(printf 'caf\\351.txt')\""),
                                                     QStringLiteral("sh"), archive}
                                             + companions
                                             + QStringList{QStringLiteral("README.txt"), QStringLiteral("notes"), QStringLiteral("backup"),
                                                           QStringLiteral("old")});
    QVERIFY(zip.waitForFinished(kDeadlineMs) && zip.exitCode() == 0);
    const QStringList original = zipEntryLines(archive);
    QCOMPARE(original.last(), QStringLiteral("testzip None"));
    QVERIFY2(original.filter(QStringLiteral("636166e9")).size() == 1, qPrintable(original.join(QLatin1Char('\n'))));
    // Every entry but the radargram, as the archive holds it, in its order.
    const auto allButTheRadargram = [](QStringList lines) {
        const QString radargram = QString::fromLatin1(QByteArray("z.gpr2").toHex()) + QLatin1Char(' ');
        lines.removeIf([&](const QString &line) { return line.startsWith(radargram); });
        return lines;
    };
    QStringList kept{QStringLiteral("README.txt"), QStringLiteral("backup/"), QStringLiteral("backup/day1.txt"),
                     QStringLiteral("caf\\xE9.txt"), QStringLiteral("notes/"), QStringLiteral("notes/day1.txt"),
                     QStringLiteral("old/"), QStringLiteral("old/z_1.ldt")};
    for (const QString &file : companions) {
        if (file != QLatin1String("z.gpr2"))
            kept << file;
    }
    kept.sort();
    const QString packedLine = QStringLiteral("%1 packed: written by this save: z.gpr2; kept as the archive held them: %2")
                                   .arg(archive, kept.join(QStringLiteral(", ")));

    // The viewer labels a trace and saves.
    {
        Program viewer(QStringLiteral("VX_Viewer"));
        const auto stop = qScopeGuard([&] {
            viewer.process.kill();
            viewer.process.waitForFinished(kDeadlineMs);
        });
        QVERIFY(viewer.start(QStringLiteral(VX_VIEWER_PROGRAM), {archive}));
        viewer.window = viewer.waitForWindow(QStringLiteral("^Trakmore - "));
        QVERIFY2(!viewer.window.isEmpty(), qPrintable(viewer.log().right(3000)));
        QVERIFY2(viewer.waitForLog(QStringLiteral("Radargram painted")), qPrintable(viewer.log().right(3000)));
        // Its layers came from the radargram's own layer file, in its work folder.
        QStringList unpackedLayers;
        QDirIterator found(viewer.tmp.path(), {QStringLiteral("z_1.ldt")}, QDir::Files, QDirIterator::Subdirectories);
        while (found.hasNext())
            unpackedLayers << found.next();
        QCOMPARE(unpackedLayers.size(), 1);
        QVERIFY2(readAllBytes(unpackedLayers.first()) == layers, "the layers read are not the radargram's own");
        QVERIFY(viewer.log().contains(QStringLiteral("Try to load LDT file: %1").arg(unpackedLayers.first())));
        viewer.doubleClick(250, 500);
        const int from = viewer.log().size();
        viewer.keys(QStringLiteral("ctrl+s"));
        QVERIFY2(viewer.answer(QStringLiteral("Confirmation"), QStringLiteral("alt+y")), qPrintable(viewer.windows()));
        QVERIFY2(viewer.waitForLog(QStringLiteral("Save of %1 ended: saved").arg(archive), from), qPrintable(viewer.log().mid(from)));
        QVERIFY2(viewer.log().indexOf(packedLine, from) >= 0, qPrintable(viewer.log().mid(from)));
        viewer.process.terminate();
        QVERIFY2(viewer.process.waitForFinished(kDeadlineMs), qPrintable(viewer.windows()));
    }
    const QStringList byViewer = zipEntryLines(archive);
    QCOMPARE(allButTheRadargram(byViewer), allButTheRadargram(original));
    QVERIFY(byViewer != original);

    // The track editor takes another start latitude and saves.
    {
        Program editor(QStringLiteral("VX_TrackEditor"));
        const auto stop = qScopeGuard([&] {
            editor.process.kill();
            editor.process.waitForFinished(kDeadlineMs);
        });
        QVERIFY(editor.start(QStringLiteral(VX_MODULES_DIR "/VX_TrackEditor"),
                             {QStringLiteral("file=") + archive, QStringLiteral("mapmode=2")}));
        editor.typeStartLatitude(archive);
        if (QTest::currentTestFailed())
            return;
        const int from = editor.log().size();
        editor.keys(QStringLiteral("ctrl+s"));
        QVERIFY2(editor.waitForLog(QStringLiteral("%1 packed: ").arg(archive), from), qPrintable(editor.log().mid(from)));
        QVERIFY2(editor.log().indexOf(packedLine, from) >= 0, qPrintable(editor.log().mid(from)));
        editor.process.terminate();
        QVERIFY2(editor.process.waitForFinished(kDeadlineMs), qPrintable(editor.windows()));
    }
    const QStringList byEditor = zipEntryLines(archive);
    QCOMPARE(allButTheRadargram(byEditor), allButTheRadargram(original));
    QVERIFY(byEditor != byViewer);
    QCOMPARE(QProcess::execute(QStringLiteral("unzip"), {QStringLiteral("-tqq"), archive}), 0);
}

// The track editor killed at the rename of its copy into "INITIAL_FILE" leaves that copy whole
// under its temporary name, which no program would take for the copy. Its next open of the
// radargram removes it (the suite's own temporary name for that copy, held by nobody), makes the
// copy and says so; the hidden files of other tools and of the user there stay.
void TestTrackEditorProgram::copyLeftByAKilledRunIsSwept()
{
    RadargramSpec spec;
    spec.positions = 4000;
    spec.samples = 256;
    QTemporaryDir data;
    const QString path = writeRadargram(data.path(), QStringLiteral("line.gpr2"), spec);
    QVERIFY(!path.isEmpty());
    const QByteArray original = readAllBytes(path);
    const QString initial = data.filePath(QStringLiteral("INITIAL_FILE"));
    QVERIFY(QDir().mkpath(initial));
    // rsync's transfer, an editor's swap file, and a name that only looks like ours.
    const QStringList others{QStringLiteral(".line.gpr2.a1B2c3"), QStringLiteral(".line.gpr2.swp"),
                             QStringLiteral(".line.gpr2.vxtmp-ab")};
    for (const QString &name : others)
        QVERIFY(writeAllBytes(initial + QLatin1Char('/') + name, name.toUtf8()));
    const auto inInitial = [&initial] {
        QStringList names = QDir(initial).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
        names.sort();
        return names;
    };

    SuiteFolder root;
    const QString program = root.modules() + QStringLiteral("/VX_TrackEditor");
    QVERIFY(QFile::copy(QStringLiteral(VX_MODULES_DIR "/VX_TrackEditor"), program));
    const QString logPath = root.modules() + QStringLiteral("/VX_TrackEditor.log");
    QTemporaryDir tmp;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    env.insert(QStringLiteral("TMPDIR"), tmp.path());
    env.insert(QStringLiteral("VX_SUSI_LIBRARY"), QStringLiteral("/nonexistent/libSUSI-4.00.so"));
    const QStringList arguments{QStringLiteral("file=") + path, QStringLiteral("mapmode=2")};

    // Killed by the kernel at its first rename: the copy's, its only one before the file is read.
    {
        const std::vector<KillAtCall::Call> renames = KillAtCall::renames();
        QProcess killed;
        killed.setProcessEnvironment(env);
        killed.setProcessChannelMode(QProcess::ForwardedChannels);
        killed.setChildProcessModifier([&renames] {
            if (!KillAtCall::install(renames, false))
                ::_exit(125);
        });
        killed.start(program, arguments);
        QVERIFY2(killed.waitForStarted(), qPrintable(killed.errorString()));
        QVERIFY(killed.waitForFinished(kDeadlineMs));
        QVERIFY2(killed.exitStatus() == QProcess::CrashExit, qPrintable(QStringLiteral("exit code %1").arg(killed.exitCode())));
    }
    QStringList leftovers = inInitial();
    for (const QString &name : others)
        leftovers.removeOne(name);
    QCOMPARE(leftovers.size(), 1);
    const QString leftover = initial + QLatin1Char('/') + leftovers.first();
    QVERIFY2(QRegularExpression(QStringLiteral("^\\.line\\.gpr2\\.vxtmp-[A-Za-z0-9]{6}$")).match(leftovers.first()).hasMatch(),
             qPrintable(leftovers.first()));
    QCOMPARE(readAllBytes(leftover), original);

    QProcess process;
    process.setProcessEnvironment(env);
    process.setProcessChannelMode(QProcess::ForwardedChannels);
    process.start(program, arguments);
    QVERIFY2(process.waitForStarted(), qPrintable(process.errorString()));
    const auto stop = qScopeGuard([&] {
        process.kill();
        process.waitForFinished(30000);
    });
    QVERIFY2(unfinishedsave::waitForLog(logPath, QStringLiteral("Close file")), qPrintable(readAllBytes(logPath)));
    process.terminate();
    QVERIFY(process.waitForFinished(60000));
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);

    QStringList expected = others;
    expected << QStringLiteral("line.gpr2");
    expected.sort();
    QCOMPARE(inInitial(), expected);
    QCOMPARE(readAllBytes(initial + QStringLiteral("/line.gpr2")), original);
    for (const QString &name : others)
        QCOMPARE(readAllBytes(initial + QLatin1Char('/') + name), name.toUtf8());
    const QString log = QString::fromLatin1(readAllBytes(logPath));
    QVERIFY2(log.contains(QStringLiteral("Leftover of a copy cut short removed: %1").arg(leftover)), qPrintable(log));
}

void TestTrackEditorProgram::journalNamingAnotherRadargramIsRefused_data()
{
    // A journal made on purpose beside line.gpr2: its record names "line_2.gpr2\0.wav", which
    // the system would take for line_2.gpr2, with sums that fit the file it would remove, or the
    // hidden file it would put over it.
    QTest::addColumn<bool>("removal");
    QTest::newRow("removal") << true;
    QTest::newRow("write") << false;
}

void TestTrackEditorProgram::journalNamingAnotherRadargramIsRefused()
{
    QFETCH(bool, removal);
    RadargramSpec spec;
    spec.positions = 60;
    spec.samples = 32;
    QTemporaryDir data;
    const QString path = writeRadargram(data.path(), QStringLiteral("line.gpr2"), spec);
    spec.latitude = -12.5;
    const QString other = writeRadargram(data.path(), QStringLiteral("line_2.gpr2"), spec);
    QVERIFY(!path.isEmpty() && !other.isEmpty());
    const QByteArray otherContent = readAllBytes(other);
    const QByteArray planted = otherContent.left(otherContent.size() / 2);
    const QString plantedPath = data.filePath(QStringLiteral(".line_2.gpr2"));
    if (!removal)
        QVERIFY(writeAllBytes(plantedPath, planted));
    QVERIFY(crafted::writeSetJournal(path, {{removal, QByteArray("line_2.gpr2\0.wav", 16),
                                             QByteArray(".line_2.gpr2\0.wav.vxtmp-Ab12Cd", 30),
                                             removal ? otherContent : planted, -1, {}}}));

    Program editor(QStringLiteral("VX_TrackEditor"));
    QVERIFY(editor.start(QStringLiteral(VX_MODULES_DIR "/VX_TrackEditor"), {QStringLiteral("file=") + path, QStringLiteral("mapmode=2")}));
    const auto stop = qScopeGuard([&] {
        editor.process.kill();
        editor.process.waitForFinished(30000);
    });
    QVERIFY2(editor.waitForLog(QStringLiteral("ERROR: The save journal %1.journal names \"line_2.gpr2\\x00.wav\"").arg(path)),
             qPrintable(editor.log().right(3000)));
    QVERIFY2(unfinishedsave::answerBox(editor.pid(), QStringLiteral("Error")), qPrintable(editor.log().right(3000)));
    QVERIFY2(editor.waitForLog(QStringLiteral("Close file")), qPrintable(editor.log().right(3000)));
    editor.process.terminate();
    QVERIFY(editor.process.waitForFinished(60000));
    QCOMPARE(readAllBytes(other), otherContent);
    if (!removal)
        QCOMPARE(readAllBytes(plantedPath), planted);
}

// The copy in "INITIAL_FILE" is the one way back to the radargram as first opened: its name there,
// and that folder's own name beside the radargram, are on the disk before the program may change
// the radargram. strace fails with EIO the one flush of either folder (a second flush that
// succeeds would prove nothing): the user and the log are told, the radargram is not opened (so
// no save can change it), and a copy made now goes again, so that the next open makes and flushes
// its own; one kept from an earlier open stays.
void TestTrackEditorProgram::backupNotOnDiskLeavesTheFileAlone_data()
{
    QTest::addColumn<bool>("ofTheCopies"); // the flush of "INITIAL_FILE" fails, else that of the radargram's folder
    QTest::addColumn<bool>("kept");        // "INITIAL_FILE" holds the copy an earlier open made
    QTest::newRow("INITIAL_FILE") << true << false;
    QTest::newRow("the radargram's folder") << false << false;
    QTest::newRow("INITIAL_FILE, the copy kept from an earlier open") << true << true;
}

void TestTrackEditorProgram::backupNotOnDiskLeavesTheFileAlone()
{
    QFETCH(bool, ofTheCopies);
    QFETCH(bool, kept);
    const QString strace = QStandardPaths::findExecutable(QStringLiteral("strace"));
    QVERIFY2(!strace.isEmpty(), "strace is needed");
    RadargramSpec spec;
    spec.positions = 60;
    spec.samples = 32;
    QTemporaryDir data;
    QTemporaryDir traces;
    const QString path = writeRadargram(data.path(), QStringLiteral("line.gpr2"), spec);
    QVERIFY(!path.isEmpty());
    const QByteArray original = readAllBytes(path);
    const QString table = data.filePath(QStringLiteral("line.trk"));
    QVERIFY(writeAllBytes(table, "first track\r\n"));
    const QString initial = data.filePath(QStringLiteral("INITIAL_FILE"));
    const QString copy = initial + QStringLiteral("/line.gpr2");
    if (kept)
        QVERIFY(QDir().mkpath(initial) && writeAllBytes(copy, "as first opened"));
    const QString folder = QFileInfo(path).absolutePath();
    const QString failing = ofTheCopies ? initial : folder;

    // Every flush of either folder: the copies' folder's first, then the radargram's.
    const QString trace = traces.filePath(QStringLiteral("trace"));
    const QStringList wrapper{strace, QStringLiteral("-D"), QStringLiteral("-qq"), QStringLiteral("-y"), QStringLiteral("-s"),
                              QStringLiteral("4096"), QStringLiteral("-o"), trace, QStringLiteral("-e"), QStringLiteral("trace=fsync"),
                              QStringLiteral("-P"), initial, QStringLiteral("-P"), folder, QStringLiteral("-e"),
                              QStringLiteral("inject=fsync:error=EIO:when=%1").arg(ofTheCopies ? 1 : 2), QStringLiteral("--")};
    Program editor(QStringLiteral("VX_TrackEditor"));
    const auto stop = qScopeGuard([&] {
        editor.process.kill();
        editor.process.waitForFinished(kDeadlineMs);
    });
    QVERIFY(editor.start(QStringLiteral(VX_MODULES_DIR "/VX_TrackEditor"), {QStringLiteral("file=") + path, QStringLiteral("mapmode=2")},
                         wrapper));
    const QString said = QStringLiteral("ERROR: Not opened: the backup copy of %1 could not be flushed to the disk (%2: %3)")
                             .arg(path, failing, QString::fromLocal8Bit(std::strerror(EIO)));
    QVERIFY2(editor.waitForLog(said), qPrintable(editor.log().right(3000)));
    QVERIFY2(editor.answer(QStringLiteral("Error"), QStringLiteral("Return")), qPrintable(editor.windows()));
    editor.process.terminate();
    QVERIFY2(editor.process.waitForFinished(kDeadlineMs), qPrintable(editor.windows()));
    QCOMPARE(editor.process.exitStatus(), QProcess::NormalExit);

    const QList<tracedcalls::TracedCall> calls = tracedcalls::tracedCalls(trace);
    QCOMPARE(std::count_if(calls.cbegin(), calls.cend(), [](const tracedcalls::TracedCall &c) { return c.injected; }), 1);
    QVERIFY(std::any_of(calls.cbegin(), calls.cend(), [&](const tracedcalls::TracedCall &c) {
        return c.injected && tracedcalls::flushes(c, failing);
    }));
    // The copy was put in place before the flush (in its folder, or an earlier open's kept).
    const QString log = editor.log();
    const QString inPlace = kept ? QStringLiteral("Backup copy already exists: %1").arg(copy)
                                 : QStringLiteral("File has been copied: %1 to %2").arg(path, copy);
    QVERIFY2(log.indexOf(inPlace) >= 0 && log.indexOf(inPlace) < log.indexOf(said), qPrintable(log));
    QVERIFY2(!log.contains(QStringLiteral("Close file")), qPrintable(log));
    QCOMPARE(readAllBytes(path), original);
    QCOMPARE(readAllBytes(table), QByteArray("first track\r\n"));
    QStringList expected;
    if (kept)
        expected << QStringLiteral("line.gpr2");
    QCOMPARE(QDir(initial).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot), expected);
    if (kept)
        QCOMPARE(readAllBytes(copy), QByteArray("as first opened"));
    else
        QVERIFY2(log.contains(QStringLiteral("Backup copy removed: %1").arg(copy)), qPrintable(log));
    QVERIFY2(log.contains(QStringLiteral("Backup copy removed: %1/line.trk").arg(initial)), qPrintable(log));
}

void TestTrackEditorProgram::saveUnderStrace(const QString &data, const QStringList &tracing, const QString &box, QString *log)
{
    const QString strace = QStandardPaths::findExecutable(QStringLiteral("strace"));
    QVERIFY2(!strace.isEmpty(), "strace is needed");
    RadargramSpec spec;
    spec.positions = 40;
    const QString path = writeRadargram(data, QStringLiteral("line.gpr2"), spec);
    QVERIFY(!path.isEmpty());
    Program editor(QStringLiteral("VX_TrackEditor"));
    const auto stop = qScopeGuard([&] {
        editor.process.kill();
        editor.process.waitForFinished(kDeadlineMs);
    });
    QVERIFY(editor.start(QStringLiteral(VX_MODULES_DIR "/VX_TrackEditor"), {QStringLiteral("file=") + path, QStringLiteral("mapmode=2")},
                         QStringList{strace, QStringLiteral("-D"), QStringLiteral("-qq"), QStringLiteral("-y"), QStringLiteral("-s"),
                                     QStringLiteral("4096")}
                             + tracing + QStringList{QStringLiteral("--")}));
    editor.typeStartLatitude(path);
    if (QTest::currentTestFailed())
        return;
    const int from = int(editor.log().size());
    editor.keys(QStringLiteral("ctrl+s"));
    if (!box.isEmpty())
        QVERIFY2(editor.answer(box, QStringLiteral("Return")), qPrintable(editor.windows() + QLatin1Char('\n') + editor.log().mid(from)));
    editor.endOnceThere(data + QStringLiteral("/line.trk"), from);
    if (QTest::currentTestFailed())
        return;
    *log = editor.log().mid(from);
    QCOMPARE(qFromLittleEndian<double>(readAllBytes(path).constData() + 64), 12.5);
}

// The track table a save writes beside the radargram is a new name in the radargram's folder: the
// folder is flushed after its rename, and when that flush fails (strace fails that one flush of
// the folder with EIO, found in a run without a fault) the user and the log are told; the
// radargram itself was saved and flushed before.
void TestTrackEditorProgram::tableNotOnDiskIsTold()
{
    QTemporaryDir clean;
    QTemporaryDir faulty;
    QTemporaryDir traces;
    QVERIFY(clean.isValid() && faulty.isValid() && traces.isValid());
    const QString cleanTrace = traces.filePath(QStringLiteral("clean"));
    QString log;
    saveUnderStrace(clean.path(), {QStringLiteral("-o"), cleanTrace, QStringLiteral("-e"), QStringLiteral("trace=fsync,?rename,renameat,renameat2")},
                    QString(), &log);
    if (QTest::currentTestFailed())
        return;
    QVERIFY2(!log.contains(QStringLiteral("ERROR:")), qPrintable(log));
    // Which flush of the folder follows the table's rename.
    const QList<tracedcalls::TracedCall> calls = tracedcalls::tracedCalls(cleanTrace);
    const QString table = clean.filePath(QStringLiteral("line.trk"));
    const auto renamed = std::find_if(calls.cbegin(), calls.cend(), [&](const tracedcalls::TracedCall &c) {
        return c.succeeded && c.name.startsWith(QLatin1String("rename")) && c.paths.value(c.paths.size() - 1) == table;
    });
    QVERIFY2(renamed != calls.cend(), qPrintable(readAllBytes(cleanTrace)));
    int ordinal = 0;
    bool after = false;
    for (auto it = calls.cbegin(); it != calls.cend() && !after; ++it) {
        if (tracedcalls::flushes(*it, clean.path())) {
            ++ordinal;
            after = it > renamed;
        }
    }
    QVERIFY2(after, "the radargram's folder is not flushed after the track table's rename");

    const QString trace = traces.filePath(QStringLiteral("faulty"));
    saveUnderStrace(faulty.path(),
                    {QStringLiteral("-o"), trace, QStringLiteral("-e"), QStringLiteral("trace=fsync"), QStringLiteral("-P"), faulty.path(),
                     QStringLiteral("-e"), QStringLiteral("inject=fsync:error=EIO:when=%1").arg(ordinal)},
                    QStringLiteral("Error"), &log);
    if (QTest::currentTestFailed())
        return;
    const QList<tracedcalls::TracedCall> faults = tracedcalls::tracedCalls(trace);
    QCOMPARE(std::count_if(faults.cbegin(), faults.cend(), [](const tracedcalls::TracedCall &c) { return c.injected; }), 1);
    const QString said = QStringLiteral("ERROR: File writing error: %1/line.trk (%1: %2)").arg(faulty.path(), QString::fromLocal8Bit(std::strerror(EIO)));
    QVERIFY2(log.contains(said), qPrintable(log));
    QCOMPARE(log.count(QStringLiteral("ERROR:")), 1);
}

QTEST_GUILESS_MAIN(TestTrackEditorProgram)
#include "tst_trackeditorprogram.moc"
