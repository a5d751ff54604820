// The real VX_Viewer saving a radargram's whole set while the disk refuses one flush of it, or a
// folder stands at one of the set's names: a Save as onto an existing set (Yes to replace), and a
// save in place of a new label with new layers and areas. Each flush the save makes in the
// radargram's folder fails in turn, in a run of its own (strace turns it into EIO): the folder
// holds the whole old set or the whole new one, never a mix, and the words say which. A file of
// the set that cannot be written stops the save before the radargram changes, and is named; a
// flush that fails once the new radargram is in place does not undo its set.
#include "companionnames.h"
#include "filemoverrun.h"
#include "setfiles.h"
#include "testhelpers.h"
#include "viewertools.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSet>
#include <QTemporaryDir>
#include <QtTest>

using namespace ViewerDrive;
using namespace SetFiles;

namespace {

// The files a user sees in the folder (hidden ones are the saves' own), with their bytes; a
// folder at a name counts as one, without bytes.
QMap<QString, QByteArray> visibleSet(const QString &folder)
{
    QMap<QString, QByteArray> files;
    for (const QFileInfo &info : QDir(folder).entryInfoList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot))
        files.insert(info.fileName(), info.isDir() ? QByteArray("<folder>") : readAll(info.filePath()));
    return files;
}

// The names whose bytes differ between two states, for a failure's message.
QString differences(const QMap<QString, QByteArray> &a, const QMap<QString, QByteArray> &b)
{
    QStringList names;
    for (const QString &name : QSet<QString>(a.keyBegin(), a.keyEnd()) + QSet<QString>(b.keyBegin(), b.keyEnd())) {
        if (a.value(name) != b.value(name) || a.contains(name) != b.contains(name))
            names << name;
    }
    names.sort();
    return names.join(QStringLiteral(", "));
}

// One fsync or fdatasync of a run traced by strace (-f -y): the thread that made it, the call,
// the file as strace names it, and whether the fault was put there.
struct Flush {
    QString thread;
    QString call;
    QString file;
    bool injected = false;
};

QList<Flush> flushesOf(const QString &trace)
{
    static const QRegularExpression call(QStringLiteral("^(\\d+)\\s+(fsync|fdatasync)\\(\\d+<([^>]*)>"));
    static const QRegularExpression resumed(QStringLiteral("^(\\d+)\\s+<\\.\\.\\. (?:fsync|fdatasync) resumed>"));
    QList<Flush> flushes;
    QMap<QString, qsizetype> unfinished;
    for (const QString &line : QString::fromUtf8(readAll(trace)).split(QLatin1Char('\n'))) {
        const QRegularExpressionMatch started = call.match(line);
        if (started.hasMatch()) {
            flushes.push_back({started.captured(1), started.captured(2), started.captured(3), line.contains(QLatin1String("(INJECTED)"))});
            if (line.contains(QLatin1String("<unfinished ...>")))
                unfinished.insert(started.captured(1), flushes.size() - 1);
            continue;
        }
        const QRegularExpressionMatch ended = resumed.match(line);
        if (ended.hasMatch() && unfinished.contains(ended.captured(1))) {
            flushes[unfinished.take(ended.captured(1))].injected |= line.contains(QLatin1String("(INJECTED)"));
        }
    }
    return flushes;
}

// Whether strace names a file of `folder`, or the folder itself.
bool inFolder(const QString &file, const QString &folder)
{
    return file == folder || file.startsWith(folder + QLatin1Char('/'));
}

// What a run of one save left and said.
struct Run {
    QMap<QString, QByteArray> before; // the folder as the save found it
    QMap<QString, QByteArray> after;
    QString log;                      // the viewer's log from the save on
    QStringList boxes;                // the titles of the message boxes the save showed
    QList<Flush> flushes;             // the save's flushes in the folder
    QString saved;                    // the save's last line: "saved" or "not saved"
};

} // namespace

class TestSetFaults : public QObject, private ViewerToolDriver
{
    Q_OBJECT

private slots:
    void initTestCase();
    void everyFlushLeavesAWholeSet_data();
    void everyFlushLeavesAWholeSet();
    void folderThatStaysUnflushedIsNamed();
    void folderAtACompanionsNameStopsTheSave_data();
    void folderAtACompanionsNameStopsTheSave();
    void lockNamedBeforeAnyFileOfTheSave();
    void companionThatCannotGoInPlaceIsKept_data();
    void companionThatCannotGoInPlaceIsKept();

private:
    // Lays out the folder of a save: `saveAs`: s with its track (none with `trackless`), layers
    // and areas, and the older set t; else line with its layers and areas. The radargram the
    // viewer opens, and the one the save writes.
    void layOut(const QString &folder, bool saveAs, QString *opened, QString *target, bool trackless = false) const;
    // Starts the viewer on `opened` (with `trace`, under strace, which writes every flush and
    // rename there; with `inject`, strace's fault: "fsync:error=EIO:when=3" fails the third fsync
    // of each thread), makes the edit,
    // saves to `target` and answers every box until the save ends; `blocked`, when given, is
    // made a folder right before the save.
    Run saveOnce(const QString &folder, bool saveAs, const QString &opened, const QString &target, const QString &trace,
                 const QString &inject, const QString &blocked = QString());
    QString m_strace;
};

void TestSetFaults::initTestCase()
{
    setUpTools();
    if (QTest::currentTestFailed())
        return;
    m_strace = findTool(QStringLiteral("strace"));
    QVERIFY2(!m_strace.isEmpty(), "strace is needed");
}

void TestSetFaults::layOut(const QString &folder, bool saveAs, QString *opened, QString *target, bool trackless) const
{
    const auto path = [&](const char *name) { return folder + QLatin1Char('/') + QLatin1String(name); };
    if (saveAs) {
        *opened = path("s.gpr2");
        *target = path("t.gpr2");
        QVERIFY(writeRadargram(*opened, {kTraces, kSamples, kPipeTrace}));
        if (!trackless)
            QVERIFY(writeBytes(path("s.gps"), "2026:12:12\t10:00:00.000\t55.7\tN\t37.5\tE\r\n"));
        QVERIFY(writeLayers(path("s.ldt"), QStringLiteral("s.gpr2"), 70));
        QVERIFY(writeAreas(path("s.ard"), 10));
        QVERIFY(writeRadargram(*target, {kTraces, kSamples, 17}, [](int k, int i) { return float((k * 31 + i * 7) % 2000 - 1000); }));
        QVERIFY(writeBytes(path("t.gps"), "2026:11:02\t09:00:00.000\t51.2\tN\t30.1\tE\r\n"));
        QVERIFY(writeLayers(path("t.ldt"), QStringLiteral("t.gpr2"), 40));
        QVERIFY(writeAreas(path("t.ard"), 200));
    } else {
        *opened = path("line.gpr2");
        *target = *opened;
        QVERIFY(writeRadargram(*opened, {kTraces, kSamples, kPipeTrace}));
        QVERIFY(writeLayers(path("line.ldt"), QStringLiteral("line.gpr2"), 70));
        QVERIFY(writeAreas(path("line.ard"), 10));
    }
}

Run TestSetFaults::saveOnce(const QString &folder, bool saveAs, const QString &opened, const QString &target,
                            const QString &trace, const QString &inject, const QString &blocked)
{
    Run run;
    QTemporaryDir workFolder;
    DrivenViewer viewer;
    if (!trace.isEmpty()) {
        viewer.wrapper = {m_strace, QStringLiteral("-f"), QStringLiteral("-qq"), QStringLiteral("-y"), QStringLiteral("-o"), trace,
                          QStringLiteral("-e"), QStringLiteral("trace=fsync,fdatasync,rename,renameat,renameat2,unlink,unlinkat,link,linkat")};
        if (!inject.isEmpty())
            viewer.wrapper << QStringLiteral("-e") << QStringLiteral("inject=") + inject;
        viewer.wrapper << QStringLiteral("--");
    }
    startShown(viewer, opened, workFolder.path());
    if (QTest::currentTestFailed())
        return run;
    // A label, and for a save in place a new layer and a new area beside those of the file.
    [&] { QVERIFY(click(viewer, kPictureX, kPictureY, 2)); }();
    if (!saveAs) {
        // The area first: the layer tools, once chosen, hide the area tools.
        drawArea(viewer, kPictureX + 100, kPictureY - 100);
        drawLayer(viewer, kPictureY - 150);
    }
    if (QTest::currentTestFailed())
        return run;
    if (!blocked.isEmpty()) {
        QFile::remove(blocked);
        [&] { QVERIFY(QDir().mkpath(blocked)); }();
    }
    run.before = visibleSet(folder);
    const int from = int(viewer.log().size());
    const qsizetype flushesBefore = trace.isEmpty() ? 0 : flushesOf(trace).size();
    if (saveAs) {
        const bool replacing = QFileInfo::exists(target);
        saveAsTyped(viewer, target);
        if (QTest::currentTestFailed())
            return run;
        // t is there: Yes replaces it and its set.
        if (replacing)
            [&] { QVERIFY2(answer(viewer, QStringLiteral("Radarogramm saving"), QStringLiteral("alt+y")), qPrintable(windowsOf(viewer))); }();
    } else {
        [&] {
            QVERIFY(key(viewer, QStringLiteral("ctrl+s")));
            QVERIFY2(answer(viewer, QStringLiteral("Confirmation"), QStringLiteral("alt+y")), qPrintable(windowsOf(viewer)));
        }();
    }
    if (QTest::currentTestFailed())
        return run;
    // Every box the save shows is answered, until its last line.
    const QString ended = QStringLiteral("Save of %1 ended: ").arg(target);
    QDeadlineTimer deadline(kDeadlineMs);
    while (viewer.log().indexOf(ended, from) < 0 && !deadline.hasExpired()) {
        for (const QString &title : {QStringLiteral("Error"), QStringLiteral("Warning")}) {
            if (!windowOf(viewer, QLatin1Char('^') + title + QLatin1Char('$')).isEmpty() && answer(viewer, title, QStringLiteral("Return")))
                run.boxes << title;
        }
        QTest::qWait(100);
    }
    run.log = viewer.log().mid(from);
    const qsizetype at = run.log.indexOf(ended);
    [&] { QVERIFY2(at >= 0, qPrintable(run.log.right(3000))); }();
    if (QTest::currentTestFailed())
        return run;
    run.saved = run.log.mid(at + ended.size()).section(QLatin1Char('\n'), 0, 0).trimmed();
    end(viewer);
    // With what the end said of the changes.
    run.log = viewer.log().mid(from);
    run.after = visibleSet(folder);
    if (!trace.isEmpty()) {
        const QList<Flush> all = flushesOf(trace);
        for (qsizetype i = flushesBefore; i < all.size(); ++i) {
            if (inFolder(all[i].file, folder))
                run.flushes << all[i];
        }
    }
    return run;
}

void TestSetFaults::everyFlushLeavesAWholeSet_data()
{
    QTest::addColumn<bool>("saveAs");
    QTest::newRow("Save as onto an existing set") << true;
    QTest::newRow("save in place of a label, layers and areas") << false;
}

void TestSetFaults::everyFlushLeavesAWholeSet()
{
    QFETCH(bool, saveAs);
    QTemporaryDir traces;
    QVERIFY(traces.isValid());

    // The save as it goes without a fault: the new set, and the flushes it makes in the folder.
    QTemporaryDir clean;
    QVERIFY(clean.isValid());
    QString opened;
    QString target;
    layOut(clean.path(), saveAs, &opened, &target);
    const QString cleanTrace = traces.filePath(QStringLiteral("clean"));
    const Run good = saveOnce(clean.path(), saveAs, opened, target, cleanTrace, QString());
    if (QTest::currentTestFailed())
        return;
    QCOMPARE(good.saved, QStringLiteral("saved"));
    QVERIFY2(good.boxes.isEmpty(), qPrintable(good.log.right(3000)));
    const QString radargram = QFileInfo(target).fileName();
    const QString source = saveAs ? QStringLiteral("s.gpr2") : radargram;
    QVERIFY(oneLabelAdded(good.before.value(source), good.after.value(radargram)).isEmpty());
    // The companions the save writes: those whose bytes it changed.
    QStringList companions;
    for (auto it = good.after.cbegin(); it != good.after.cend(); ++it) {
        if (it.key() != radargram && good.before.value(it.key()) != it.value())
            companions << it.key();
    }
    QVERIFY2(companions.size() >= (saveAs ? 4 : 2), qPrintable(companions.join(QLatin1Char(' '))));
    QVERIFY2(!good.flushes.isEmpty(), "no flush of the save was traced");
    // Each flush by its number among the calls of its name in its thread, as strace counts for a
    // fault.
    QList<int> numbers;
    {
        QMap<QString, int> counted;
        for (const Flush &f : flushesOf(cleanTrace)) {
            ++counted[f.thread + QLatin1Char(' ') + f.call];
            if (inFolder(f.file, clean.path()))
                numbers << counted[f.thread + QLatin1Char(' ') + f.call];
        }
        // The save's are the last ones: those before it (as the radargram was opened) are not.
        numbers = numbers.mid(numbers.size() - good.flushes.size());
    }

    QSet<QString> named;      // the companions a failed save named as not written
    bool afterRename = false; // a fault came after the new radargram was in place
    for (qsizetype k = 0; k < good.flushes.size(); ++k) {
        const QString fault = QStringLiteral("flush %1 of %2 (%3)").arg(k + 1).arg(good.flushes.size()).arg(good.flushes[k].file);
        QTemporaryDir data;
        QVERIFY(data.isValid());
        layOut(data.path(), saveAs, &opened, &target);
        const QString trace = traces.filePath(QStringLiteral("fault-%1").arg(k + 1));
        const Run run = saveOnce(data.path(), saveAs, opened, target, trace,
                                 QStringLiteral("%1:error=EIO:when=%2").arg(good.flushes[k].call).arg(numbers[k]));
        if (QTest::currentTestFailed())
            return;
        // The fault fell on that very flush: the ones before it are those of the run without one.
        QVERIFY2(run.flushes.size() > k && run.flushes[k].injected && run.flushes[k].call == good.flushes[k].call,
                 qPrintable(fault));
        // Every file old, or every file new: the radargram decides which.
        const bool old = run.after.value(radargram) == run.before.value(radargram);
        // What the run said, for a failure's message (the message itself is cut short).
        const auto tell = qScopeGuard([&] {
            if (QTest::currentTestFailed())
                qInfo().noquote() << fault << (old ? "left the old radargram; its log:\n" : "left the new radargram; its log:\n") << run.log;
        });
        if (old) {
            QVERIFY2(run.after == run.before, qPrintable(fault + QStringLiteral(": changed ") + differences(run.after, run.before)));
            QVERIFY2(run.saved == QLatin1String("not saved") && run.boxes.contains(QStringLiteral("Error")),
                     qPrintable(fault + QLatin1Char('\n') + run.log.right(3000)));
            QVERIFY2(!run.log.contains(QStringLiteral("These files could not be saved")), qPrintable(fault + QLatin1Char('\n') + run.log));
            // A file of the set is named with the words that nothing was saved.
            const QRegularExpression line(QStringLiteral("these files of its set could not be written: (.*)\\. Nothing was saved: "));
            const QRegularExpressionMatch m = line.match(run.log);
            if (m.hasMatch()) {
                for (const QString &companion : std::as_const(companions)) {
                    if (m.captured(1).contains(data.filePath(companion)))
                        named << companion;
                }
            }
        } else {
            // The folder as it was, with what the save without a fault wrote in place of the
            // companions (the radargrams are made anew for each run, and differ by their time).
            QMap<QString, QByteArray> expected = run.before;
            expected.insert(radargram, run.after.value(radargram));
            for (const QString &companion : std::as_const(companions)) {
                if (good.after.contains(companion))
                    expected.insert(companion, good.after.value(companion));
                else
                    expected.remove(companion);
            }
            QStringList mixed; // companions left as they were beside the new radargram
            for (const QString &companion : std::as_const(companions)) {
                if (run.after.value(companion) == run.before.value(companion))
                    mixed << companion;
            }
            QVERIFY2(mixed.isEmpty(), qPrintable(fault + QStringLiteral(": old beside the new radargram: ") + mixed.join(QStringLiteral(", "))
                                                 + QLatin1Char('\n') + run.log.right(4000)));
            if (run.saved == QLatin1String("saved"))
                QVERIFY2(run.after == expected, qPrintable(fault + QStringLiteral(": not the new set: ") + differences(run.after, expected)));
            QVERIFY2(oneLabelAdded(run.before.value(source), run.after.value(radargram)).isEmpty(), qPrintable(fault));
            // The words tell what is on the disk. A flush that failed once the new radargram was
            // in place leaves it not surely on the disk: not saved, said in a warning, and the
            // journal stays for the next reader (a flush that succeeds after one that failed
            // proves nothing). One that failed only once the save was whole on the disk (the
            // journal turned back into the lock) takes nothing from it.
            QVERIFY2(!run.log.contains(QStringLiteral("could not be saved")) && !run.log.contains(QStringLiteral("second try")),
                     qPrintable(fault + QLatin1Char('\n') + run.log));
            const bool journal = run.after.contains(radargram + QStringLiteral(".journal"));
            if (run.saved == QLatin1String("saved")) {
                QVERIFY2(run.boxes.isEmpty() && !journal, qPrintable(fault + QLatin1Char('\n') + run.log.right(3000)));
            } else {
                QVERIFY2(run.boxes == QStringList{QStringLiteral("Warning")} && journal, qPrintable(fault + QLatin1Char('\n') + run.log.right(3000)));
                QVERIFY2(run.log.contains(QStringLiteral("The journal of the save of %1 stays beside it").arg(target)),
                         qPrintable(fault + QLatin1Char('\n') + run.log.right(3000)));
                QVERIFY2(run.log.contains(QStringLiteral("Ended on request: the changes to %1 are not saved").arg(target)),
                         qPrintable(fault + QLatin1Char('\n') + run.log.right(3000)));
                afterRename = true;
                expected.insert(radargram + QStringLiteral(".journal"), run.after.value(radargram + QStringLiteral(".journal")));
                QVERIFY2(run.after == expected, qPrintable(fault + QStringLiteral(": ") + differences(run.after, expected)));
            }
        }
        // Nothing of the save is left beside the set but a journal that stays for the next reader.
        const QStringList left = QDir(data.path()).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot);
        for (const QString &name : left)
            QVERIFY2(!name.startsWith(QLatin1Char('.')) && (!name.endsWith(QStringLiteral(".journal")) || (!old && run.saved != QLatin1String("saved"))),
                     qPrintable(fault + QStringLiteral(": ") + name));
    }
    // Every companion the save writes was once the file that could not be, and said so; a flush
    // after the rename failed once, and the set stood, its journal beside it.
    QStringList unnamed;
    for (const QString &companion : std::as_const(companions)) {
        if (!named.contains(companion))
            unnamed << companion;
    }
    QVERIFY2(unnamed.isEmpty(), qPrintable(QStringLiteral("never named: ") + unnamed.join(QStringLiteral(", "))));
    QVERIFY(afterRename);
}

void TestSetFaults::folderThatStaysUnflushedIsNamed()
{
    // Save as onto t, and from the new radargram's rename on every flush of the folder fails:
    // the set is in place, under its names, but the system never said it is on the disk. The
    // save says so, counts as not saved, and leaves its journal for the next reader.
    QTemporaryDir traces;
    QTemporaryDir clean;
    QVERIFY(traces.isValid() && clean.isValid());
    QString opened;
    QString target;
    layOut(clean.path(), true, &opened, &target);
    const QString cleanTrace = traces.filePath(QStringLiteral("clean"));
    const Run good = saveOnce(clean.path(), true, opened, target, cleanTrace, QString());
    if (QTest::currentTestFailed())
        return;
    QCOMPARE(good.saved, QStringLiteral("saved"));
    // The number of the folder's first flush after the radargram's rename, among the flushes of
    // its thread.
    int number = 0;
    {
        const QRegularExpression renamed(QStringLiteral("^(\\d+)\\s+rename\\w*\\(.*\"%1\"").arg(QRegularExpression::escape(target)));
        const QRegularExpression flushed(QStringLiteral("^(\\d+)\\s+fsync\\(\\d+<%1>").arg(QRegularExpression::escape(clean.path())));
        QMap<QString, int> counted;
        QString thread;
        for (const QString &line : QString::fromUtf8(readAll(cleanTrace)).split(QLatin1Char('\n'))) {
            if (line.contains(QLatin1String(" fsync(")) && !line.contains(QLatin1String("resumed>")))
                ++counted[line.section(QLatin1Char(' '), 0, 0)];
            if (const QRegularExpressionMatch m = renamed.match(line); m.hasMatch() && line.contains(QLatin1String(") = 0")))
                thread = m.captured(1);
            if (const QRegularExpressionMatch m = flushed.match(line); m.hasMatch() && m.captured(1) == thread) {
                number = counted[thread];
                break;
            }
        }
    }
    QVERIFY2(number > 0, "no flush of the folder after the radargram's rename was traced");

    QTemporaryDir data;
    QVERIFY(data.isValid());
    layOut(data.path(), true, &opened, &target);
    const Run run = saveOnce(data.path(), true, opened, target, traces.filePath(QStringLiteral("fault")),
                             QStringLiteral("fsync:error=EIO:when=%1+").arg(number));
    if (QTest::currentTestFailed())
        return;
    const QString radargram = QFileInfo(target).fileName();
    QVERIFY2(oneLabelAdded(run.before.value(QStringLiteral("s.gpr2")), run.after.value(radargram)).isEmpty(), qPrintable(run.log.right(3000)));
    for (auto it = good.after.cbegin(); it != good.after.cend(); ++it) {
        if (it.key() != radargram && it.key() != QLatin1String("s.gpr2") && good.before.value(it.key()) != it.value())
            QVERIFY2(run.after.value(it.key()) == it.value(), qPrintable(it.key()));
    }
    QCOMPARE(run.saved, QStringLiteral("not saved"));
    QVERIFY2(run.boxes.contains(QStringLiteral("Warning")) && !run.boxes.contains(QStringLiteral("Error")), qPrintable(run.log.right(3000)));
    QVERIFY2(run.log.contains(QStringLiteral("but may not be on the disk")), qPrintable(run.log.right(3000)));
    QVERIFY2(!run.log.contains(QStringLiteral("could not be saved")), qPrintable(run.log.right(3000)));
    QVERIFY(run.after.contains(radargram + QStringLiteral(".journal")));
}

void TestSetFaults::lockNamedBeforeAnyFileOfTheSave()
{
    // Save as to a new name, n: the save's lock, n.gpr2.journal, is on the disk (the folder
    // flushed once its name is made) before any file of the new set has a name, its temporary's
    // or its own. A file system that keeps names in any order between flushes may keep any of
    // them after a power loss only beside the lock by which the next reader settles them; without
    // it, with no radargram n.gpr2 yet, the set's hidden copies would stay for good.
    QTemporaryDir traces;
    QTemporaryDir data;
    QVERIFY(traces.isValid() && data.isValid());
    QString opened;
    QString replaced;
    layOut(data.path(), true, &opened, &replaced);
    const QString target = data.filePath(QStringLiteral("n.gpr2"));
    const QString trace = traces.filePath(QStringLiteral("trace"));
    const Run run = saveOnce(data.path(), true, opened, target, trace, QString());
    if (QTest::currentTestFailed())
        return;
    QCOMPARE(run.saved, QStringLiteral("saved"));
    QVERIFY(run.after.contains(QStringLiteral("n.gps")) && run.after.contains(QStringLiteral("n.ldt")));

    // The calls in the order they began: the names made, and the folder's flushes.
    static const QRegularExpression call(QStringLiteral("^\\d+\\s+(link|linkat|rename|renameat|renameat2|fsync|fdatasync)\\((.*)$"));
    static const QRegularExpression quoted(QStringLiteral("\"([^\"]*)\""));
    static const QRegularExpression descriptor(QStringLiteral("^\\d+<([^>]*)>"));
    static const QRegularExpression setFile(QStringLiteral("^\\.?n[._]"));
    const QString lock = target + QStringLiteral(".journal");
    qsizetype lockNamed = -1;
    qsizetype flushed = -1;
    qsizetype fileNamed = -1;
    QString firstFile;
    const QStringList lines = QString::fromUtf8(readAll(trace)).split(QLatin1Char('\n'));
    for (qsizetype i = 0; i < lines.size() && fileNamed < 0; ++i) {
        const QRegularExpressionMatch m = call.match(lines[i]);
        if (!m.hasMatch())
            continue;
        if (m.captured(1).startsWith(QLatin1String("f"))) {
            if (lockNamed >= 0 && flushed < 0 && descriptor.match(m.captured(2)).captured(1) == data.path())
                flushed = i;
            continue;
        }
        QString named;
        for (auto it = quoted.globalMatch(m.captured(2)); it.hasNext();)
            named = it.next().captured(1);
        if (named == lock && lockNamed < 0) {
            lockNamed = i;
        } else if (QFileInfo(named).absolutePath() == data.path() && setFile.match(QFileInfo(named).fileName()).hasMatch()
                   && !QFileInfo(named).fileName().startsWith(QFileInfo(lock).fileName())
                   && !QFileInfo(named).fileName().startsWith(QLatin1Char('.') + QFileInfo(lock).fileName())) {
            fileNamed = i;
            firstFile = named;
        }
    }
    QVERIFY2(lockNamed >= 0, "the lock's name was not traced");
    QVERIFY2(fileNamed > lockNamed, qPrintable(QStringLiteral("%1 was named before the lock").arg(firstFile)));
    QVERIFY2(flushed > lockNamed && flushed < fileNamed,
             qPrintable(QStringLiteral("the folder was not flushed between the lock's name and %1's").arg(firstFile)));
}

void TestSetFaults::folderAtACompanionsNameStopsTheSave_data()
{
    QTest::addColumn<bool>("saveAs");
    QTest::addColumn<QString>("blocked");
    QTest::newRow("Save as, a folder at t.ldt") << true << QStringLiteral("t.ldt");
    QTest::newRow("Save as, a folder at t.1.gp") << true << QStringLiteral("t.1.gp");
    QTest::newRow("in place, a folder at line.ard") << false << QStringLiteral("line.ard");
}

void TestSetFaults::folderAtACompanionsNameStopsTheSave()
{
    // A folder where a file of the set goes: nothing is saved, the folder is named. Opened again,
    // the radargram comes with its own old set, and nothing is said of another's.
    QFETCH(bool, saveAs);
    QFETCH(QString, blocked);
    QTemporaryDir data;
    QVERIFY(data.isValid());
    QString opened;
    QString target;
    layOut(data.path(), saveAs, &opened, &target);
    const Run run = saveOnce(data.path(), saveAs, opened, target, QString(), QString(), data.filePath(blocked));
    if (QTest::currentTestFailed())
        return;
    QVERIFY2(run.after == run.before, qPrintable(differences(run.after, run.before)));
    QCOMPARE(run.saved, QStringLiteral("not saved"));
    QVERIFY(run.boxes.contains(QStringLiteral("Error")));
    QVERIFY2(run.log.contains(QStringLiteral("these files of its set could not be written: %1").arg(data.filePath(blocked))),
             qPrintable(run.log.right(3000)));
    QVERIFY2(run.log.contains(QStringLiteral("Nothing was saved: %1").arg(target)), qPrintable(run.log.right(3000)));

    // The target opened again: its own radargram, no word of damage or of another set.
    QVERIFY(QDir(data.filePath(blocked)).removeRecursively());
    QTemporaryDir workFolder;
    DrivenViewer reader;
    startShown(reader, target, workFolder.path());
    if (QTest::currentTestFailed())
        return;
    QVERIFY2(windowOf(reader, QStringLiteral("^(Error|Warning)$")).isEmpty(), qPrintable(windowsOf(reader)));
    // No error line names a file of the folder.
    for (const QString &line : reader.log().split(QLatin1Char('\n'))) {
        QVERIFY2(!(line.contains(QStringLiteral("ERROR")) && line.contains(data.path())), qPrintable(line));
    }
    end(reader);
    QCOMPARE(readAll(target), run.before.value(QFileInfo(target).fileName()));
}

void TestSetFaults::companionThatCannotGoInPlaceIsKept_data()
{
    // The call that fails once the radargram is in place: the rename of a companion's temporary
    // over its name, or, for a Save as from a radargram without a track onto t, the two steps that
    // keep t's track beside it (its copy named t.replaced.gps, then the removal of t.gps). Who
    // opens the folder next.
    QTest::addColumn<bool>("saveAs");
    QTest::addColumn<bool>("trackless");
    QTest::addColumn<QString>("call");
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("reader");
    QTest::newRow("Save as, rename of t.gps") << true << false << "rename" << "t.gps" << "viewer";
    QTest::newRow("Save as, rename of t.ldt") << true << false << "rename" << "t.ldt" << "FileMover";
    QTest::newRow("Save as, rename of t.ard") << true << false << "rename" << "t.ard" << "viewer";
    QTest::newRow("Save as, rename of t.1.gp") << true << false << "rename" << "t.1.gp" << "viewer";
    QTest::newRow("Save as without a track, t.replaced.gps") << true << true << "renameat2" << "t.replaced.gps" << "viewer";
    QTest::newRow("Save as without a track, removal of t.gps") << true << true << "unlink" << "t.gps" << "FileMover";
    QTest::newRow("in place, rename of line.ldt") << false << false << "rename" << "line.ldt" << "viewer";
    QTest::newRow("in place, rename of line.ard") << false << false << "rename" << "line.ard" << "FileMover";
}

void TestSetFaults::companionThatCannotGoInPlaceIsKept()
{
    // Once the radargram is in place its set is finished, never left mixed: a file that cannot
    // go in place now (the disk refuses the one call) is kept whole under a name the user sees
    // and named, the journal stays, the changes count as not saved, and the next program that
    // opens the folder puts the set in place whole.
    QFETCH(bool, saveAs);
    QFETCH(bool, trackless);
    QFETCH(QString, call);
    QFETCH(QString, file);
    QFETCH(QString, reader);
    QTemporaryDir traces;
    QTemporaryDir clean;
    QVERIFY(traces.isValid() && clean.isValid());
    QString opened;
    QString target;
    layOut(clean.path(), saveAs, &opened, &target, trackless);
    const QString cleanTrace = traces.filePath(QStringLiteral("clean"));
    const Run good = saveOnce(clean.path(), saveAs, opened, target, cleanTrace, QString());
    if (QTest::currentTestFailed())
        return;
    QCOMPARE(good.saved, QStringLiteral("saved"));
    const QString radargram = QFileInfo(target).fileName();
    // The number of the failing call among the calls of its name in its thread, as strace counts
    // for a fault: the one that names `file` as its new name (a rename) or removes it.
    int number = 0;
    {
        // The system call as strace names it: rename() may come as renameat, unlink() as unlinkat.
        const QStringList names = call == QLatin1String("rename")   ? QStringList{QStringLiteral("rename"), QStringLiteral("renameat")}
                                  : call == QLatin1String("unlink") ? QStringList{QStringLiteral("unlink"), QStringLiteral("unlinkat")}
                                                                    : QStringList{call};
        const QString named = QLatin1Char('"') + clean.filePath(file) + QLatin1Char('"');
        QMap<QString, int> counted;
        for (const QString &line : QString::fromUtf8(readAll(cleanTrace)).split(QLatin1Char('\n'))) {
            const QString thread = line.section(QLatin1Char(' '), 0, 0);
            const QString name = line.section(QLatin1Char(' '), 1).trimmed().section(QLatin1Char('('), 0, 0);
            if (!names.contains(name) || line.contains(QLatin1String("resumed>")))
                continue;
            ++counted[thread + name];
            // A rename's new name comes after its old one; a removal names its file alone.
            if (line.contains(QStringLiteral(", ") + named) || line.contains(QLatin1Char('(') + named)) {
                number = counted[thread + name];
                call = name;
                break;
            }
        }
    }
    QVERIFY2(number > 0, qPrintable(QStringLiteral("no %1 of %2 was traced").arg(call, file)));

    QTemporaryDir data;
    QVERIFY(data.isValid());
    layOut(data.path(), saveAs, &opened, &target, trackless);
    const QString trace = traces.filePath(QStringLiteral("fault"));
    const Run run = saveOnce(data.path(), saveAs, opened, target, trace, QStringLiteral("%1:error=EIO:when=%2").arg(call).arg(number));
    if (QTest::currentTestFailed())
        return;
    const auto tell = qScopeGuard([&] {
        if (QTest::currentTestFailed())
            qInfo().noquote() << "the save's log:\n" << run.log;
    });
    QVERIFY2(QString::fromUtf8(readAll(trace)).contains(QStringLiteral("(INJECTED)")), "the fault was not injected");
    // The new radargram is in place, and every other file of its set with it.
    const QString source = saveAs ? QStringLiteral("s.gpr2") : radargram;
    QVERIFY(oneLabelAdded(run.before.value(source), run.after.value(radargram)).isEmpty());
    // Where the new content of the file that could not go in place is kept (a removal: the file
    // stays, its copy in place).
    const QString kept = file == QLatin1String("t.gps") && trackless ? QString()
                                                                      : CompanionNames::fileBaseName(target) + QStringLiteral(".set-aside")
                                                                            + file.mid(CompanionNames::fileBaseName(target).size());
    for (auto it = good.after.cbegin(); it != good.after.cend(); ++it) {
        if (it.key() == radargram || it.key() == source)
            continue;
        if (it.key() == file || (trackless && it.key() == QLatin1String("t.replaced.gps") && file == QLatin1String("t.replaced.gps")))
            continue;
        QVERIFY2(run.after.value(it.key()) == it.value(), qPrintable(it.key()));
    }
    if (kept.isEmpty()) {
        // The track stays under its name until its copy beside it is sure: never lost.
        QCOMPARE(run.after.value(file), run.before.value(file));
        QVERIFY(!run.after.value(QStringLiteral("t.replaced.gps")).isEmpty());
    } else {
        QCOMPARE(run.after.value(file), run.before.value(file));
        QCOMPARE(run.after.value(kept), good.after.value(file));
    }
    QVERIFY(run.after.contains(radargram + QStringLiteral(".journal")));
    QCOMPARE(run.saved, QStringLiteral("not saved"));
    QVERIFY(run.boxes.contains(QStringLiteral("Error")));
    QVERIFY2(run.log.contains(QStringLiteral("is in place, but these files of its set are not: %1").arg(file)), qPrintable(run.log.right(3000)));
    QVERIFY2(!run.log.contains(QStringLiteral("These files could not be saved")), qPrintable(run.log.right(3000)));
    // The changes count as not saved: the end says so.
    QVERIFY2(run.log.contains(QStringLiteral("Ended on request: the changes to %1 are not saved").arg(target)),
             qPrintable(run.log.right(3000)));

    // The next program that opens the folder finishes the set, and says so.
    QString told;
    QString folder = data.path();
    if (reader == QLatin1String("FileMover")) {
        told = runFileMover(data.path());
        folder = data.filePath(CompanionNames::fileBaseName(target));
    } else {
        QTemporaryDir workFolder;
        DrivenViewer next;
        start(next, target, workFolder.path());
        if (QTest::currentTestFailed())
            return;
        QVERIFY2(answer(next, QStringLiteral("Warning"), QStringLiteral("Return")), qPrintable(windowsOf(next)));
        next.window = waitForWindow(next, QStringLiteral("^Trakmore - "));
        QVERIFY(!next.window.isEmpty());
        told = next.log();
        end(next);
    }
    QVERIFY2(told.contains(file), qPrintable(told.right(3000)));
    const QMap<QString, QByteArray> whole = visibleSet(folder);
    for (auto it = good.after.cbegin(); it != good.after.cend(); ++it) {
        if (!CompanionNames::isSetFileName(it.key(), target))
            continue;
        if (it.key() == radargram)
            QVERIFY(oneLabelAdded(run.before.value(source), whole.value(radargram)).isEmpty());
        else
            QVERIFY2(whole.value(it.key()) == it.value(), qPrintable(it.key() + QLatin1Char('\n') + told.right(3000)));
    }
    for (const QString &name : whole.keys())
        QVERIFY2(!name.contains(QStringLiteral("set-aside")) && !name.endsWith(QStringLiteral(".journal")), qPrintable(name));
    QVERIFY2(!whole.contains(file) || good.after.contains(file), qPrintable(file));
}

QTEST_MAIN(TestSetFaults)
#include "tst_setfaults.moc"
