// The real VX_Viewer saving a track-less radargram as t.gpr2 over an older t that has a track and
// a voice note (Yes to replace): t's track and note, which the new radargram has none of, are
// kept beside it as t.replaced.gps and t.replaced_1.wav, byte for byte, and never under t's names,
// where the new radargram would open with another radargram's track as its own. Killed by the
// kernel at each rename and removal that save makes in the folder (vx_killat), the next reader (the
// viewer, FileMover) leaves one whole set, old or new, with t's files under their own names or
// under the kept ones, never lost.
#include "filemoverrun.h"
#include "setfiles.h"
#include "testhelpers.h"
#include "viewertools.h"

#include <QByteArray>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>
#include <utility>

using namespace ViewerDrive;
using namespace SetFiles;

namespace {

const QByteArray kOldTrack = "2026:11:02\t09:00:00.000\t51.2\tN\t30.1\tE\r\n";
const QByteArray kOldNote = "RIFF a voice note of the older t";

// One rename or removal the save made in the folder, as vx_killat traced it: the call's key
// (the call and the names it changes, the folder as @0, a temporary's made-up part masked), how
// many calls of that key came before it and one, and the name it put a file under or removed.
struct Step {
    QString key;
    int nth = 0;
    QString name;
};

// The renames and removals of the folder's files that succeeded in a vx_killat log, in order.
QList<Step> stepsIn(const QString &log)
{
    static const QRegularExpression call(QStringLiteral("^= 0 (\\d+) ((?:rename|renameat|renameat2|unlink|unlinkat) (.*))$"));
    QList<Step> steps;
    for (const QString &text : QString::fromUtf8(readAll(log)).split(QLatin1Char('\n'))) {
        const QRegularExpressionMatch m = call.match(text);
        if (!m.hasMatch())
            continue;
        // "@0/NAME" or "FROM -> @0/NAME": the name last.
        const QString names = m.captured(3);
        const QString last = names.mid(names.lastIndexOf(QLatin1Char(' ')) + 1);
        if (!last.startsWith(QLatin1String("@0/")) || last.indexOf(QLatin1Char('/'), 3) >= 0)
            continue;
        steps << Step{m.captured(2), m.captured(1).toInt(), last.mid(3)};
    }
    return steps;
}

} // namespace

class TestReplacedSet : public QObject, private ViewerToolDriver
{
    Q_OBJECT

private slots:
    void initTestCase();
    void saveAsKeepsTheReplacedFilesBeside();
    void killedAtEachStepLeavesOneWholeSet();

private:
    // s.gpr2 without track or notes, and the older t.gpr2 with its track and voice note 1.
    void layOut(const QString &folder) const;
    // s with a label added, saved as t, Yes to replace, in a viewer traced by vx_killat into
    // `trace`; with a `kill` step it must die there, else the save must end. The viewer's log.
    QString saveAs(const QString &folder, const QString &trace, const Step &kill = {}) const;
    // t as the next viewer finds it: opened, every box answered, shown.
    QString reopen(const QString &folder) const;
    // The folder holds the new t with t's old files kept beside it, or, with `old`, the old set.
    static QString setState(const QString &folder, bool old);

    QString m_killat;
};

void TestReplacedSet::initTestCase()
{
    setUpTools();
    if (QTest::currentTestFailed())
        return;
    m_killat = QStringLiteral(VX_KILLAT_PROGRAM);
    QVERIFY2(QFileInfo(m_killat).isExecutable(), qPrintable(m_killat));
}

void TestReplacedSet::layOut(const QString &folder) const
{
    const QString t = folder + QStringLiteral("/t.gpr2");
    QVERIFY(writeRadargram(folder + QStringLiteral("/s.gpr2"), {kTraces, kSamples, kPipeTrace}));
    QVERIFY(writeRadargram(t, {kTraces, kSamples, 17}, [](int k, int i) { return float((k * 31 + i * 7) % 2000 - 1000); }));
    QVERIFY(writeBytes(folder + QStringLiteral("/t.gps"), kOldTrack));
    QVERIFY(writeBytes(folder + QStringLiteral("/t_1.wav"), kOldNote));
}

QString TestReplacedSet::saveAs(const QString &folder, const QString &trace, const Step &kill) const
{
    QTemporaryDir workFolder;
    DrivenViewer viewer;
    const bool killed = kill.nth > 0;
    viewer.wrapper = QStringList{m_killat, QStringLiteral("--log"), trace, QStringLiteral("--under"),
                                 QFileInfo(folder).canonicalFilePath()};
    if (killed)
        viewer.wrapper << QStringLiteral("--kill") << kill.key << QStringLiteral("--nth") << QString::number(kill.nth);
    viewer.wrapper << QStringLiteral("--");
    startShown(viewer, folder + QStringLiteral("/s.gpr2"), workFolder.path());
    if (QTest::currentTestFailed())
        return QString();
    [&] {
        QVERIFY(click(viewer, kPictureX, kPictureY, 2));
        saveAsTyped(viewer, folder + QStringLiteral("/t"));
    }();
    if (QTest::currentTestFailed())
        return QString();
    [&] { QVERIFY2(answer(viewer, QStringLiteral("Radarogramm saving"), QStringLiteral("alt+y")), qPrintable(windowsOf(viewer))); }();
    if (QTest::currentTestFailed())
        return QString();
    if (killed) {
        [&] {
            QVERIFY2(viewer.ended(), "the viewer was not killed at the save");
            const QByteArray traced = readAll(trace);
            QVERIFY2(traced.contains("\nKILLED " + QByteArray::number(kill.nth) + ' ' + kill.key.toUtf8() + '\n'),
                     qPrintable(QString::fromUtf8(traced.right(3000))));
        }();
        return viewer.log();
    }
    const QString ended = QStringLiteral("Save of %1/t.gpr2 ended: ").arg(folder);
    [&] { QVERIFY2(!waitForLog(viewer, {ended}).isEmpty(), qPrintable(viewer.log().right(3000))); }();
    const QString log = viewer.log();
    end(viewer);
    return log;
}

QString TestReplacedSet::reopen(const QString &folder) const
{
    QTemporaryDir workFolder;
    DrivenViewer reader;
    start(reader, folder + QStringLiteral("/t.gpr2"), workFolder.path());
    // What the last save left is settled and told before the radargram shows.
    QDeadlineTimer deadline(kDeadlineMs);
    while (!reader.log().contains(QStringLiteral("Radargram painted")) && !deadline.hasExpired()) {
        for (const QString &title : {QStringLiteral("Error"), QStringLiteral("Warning")}) {
            if (!windowOf(reader, QLatin1Char('^') + title + QLatin1Char('$')).isEmpty())
                answer(reader, title, QStringLiteral("Return"));
        }
        QTest::qWait(100);
    }
    const QString log = reader.log();
    [&] { QVERIFY2(log.contains(QStringLiteral("Radargram painted")), qPrintable(log.right(3000))); }();
    reader.window = waitForWindow(reader, QStringLiteral("^Trakmore - "));
    end(reader);
    return log;
}

QString TestReplacedSet::setState(const QString &folder, bool old)
{
    const auto at = [&folder](const char *name) { return folder + QLatin1Char('/') + QLatin1String(name); };
    QStringList wrong;
    const auto expect = [&](const char *name, const QByteArray &bytes) {
        if (readAll(at(name)) != bytes || !QFileInfo::exists(at(name)))
            wrong << QStringLiteral("%1 does not hold what it should").arg(QLatin1String(name));
    };
    const auto absent = [&](const char *name) {
        if (QFileInfo::exists(at(name)))
            wrong << QStringLiteral("%1 is there").arg(QLatin1String(name));
    };
    if (old) {
        expect("t.gps", kOldTrack);
        expect("t_1.wav", kOldNote);
        absent("t.replaced.gps");
        absent("t.replaced_1.wav");
    } else {
        expect("t.replaced.gps", kOldTrack);
        expect("t.replaced_1.wav", kOldNote);
        absent("t.gps");
        absent("t_1.wav");
    }
    for (const QString &name : QDir(folder).entryList(QDir::Files | QDir::Hidden)) {
        if (name.contains(QStringLiteral(".vxtmp-")) || name.contains(QStringLiteral("journal"))
            || name.contains(QStringLiteral("set-aside")))
            wrong << QStringLiteral("%1 is left").arg(name);
    }
    return wrong.join(QStringLiteral("; "));
}

void TestReplacedSet::saveAsKeepsTheReplacedFilesBeside()
{
    QTemporaryDir data;
    QVERIFY(data.isValid());
    layOut(data.path());
    const QByteArray s = readAll(data.filePath(QStringLiteral("s.gpr2")));
    QTemporaryDir traced;
    QVERIFY(traced.isValid());
    const QString log = saveAs(data.path(), traced.filePath(QStringLiteral("trace")));
    if (QTest::currentTestFailed())
        return;
    // The new radargram, its companions none of t's: t's kept beside it, and the log says as what.
    QVERIFY(oneLabelAdded(s, readAll(data.filePath(QStringLiteral("t.gpr2")))).isEmpty());
    const QString state = setState(data.path(), false);
    QVERIFY2(state.isEmpty(), qPrintable(state));
    for (const auto &[from, to] : {std::pair("t.gps", "t.replaced.gps"), std::pair("t_1.wav", "t.replaced_1.wav")})
        QVERIFY2(log.contains(QStringLiteral("%1 kept as %2").arg(data.filePath(QLatin1String(from)), data.filePath(QLatin1String(to)))),
                 qPrintable(log.right(3000)));
    // Opened again, it has no track and no voice note: the map command stays off for it.
    const QString reopened = reopen(data.path());
    if (QTest::currentTestFailed())
        return;
    QVERIFY2(!reopened.contains(QStringLiteral("t.replaced")), qPrintable(reopened.right(3000)));
    QVERIFY2(setState(data.path(), false).isEmpty(), qPrintable(setState(data.path(), false)));
    // FileMover takes the kept files with t into its folder.
    const QString moved = runFileMover(data.path());
    QVERIFY2(setState(data.filePath(QStringLiteral("t")), false).isEmpty(), qPrintable(moved));
}

void TestReplacedSet::killedAtEachStepLeavesOneWholeSet()
{
    // The save once, traced: each rename and removal it makes in the folder.
    QTemporaryDir traced;
    QVERIFY(traced.isValid());
    layOut(traced.path());
    const QString trace = traced.filePath(QStringLiteral("trace"));
    saveAs(traced.path(), trace);
    if (QTest::currentTestFailed())
        return;
    const QList<Step> steps = stepsIn(trace);
    const auto at = [&steps](const QString &name) {
        return std::any_of(steps.cbegin(), steps.cend(), [&name](const Step &s) { return s.name == name; });
    };
    QVERIFY2(at(QStringLiteral("t.replaced.gps")) && at(QStringLiteral("t.gps")) && at(QStringLiteral("t_1.wav")),
             qPrintable(QString::fromUtf8(readAll(trace)).right(3000)));

    // Killed at the radargram's rename or before, the save had changed nothing.
    qsizetype radargramRenamed = -1;
    for (qsizetype i = 0; i < steps.size() && radargramRenamed < 0; ++i)
        if (steps.at(i).name == QLatin1String("t.gpr2"))
            radargramRenamed = i;
    QVERIFY(radargramRenamed >= 0);
    const QStringList laidOut{QStringLiteral("t.gpr2"), QStringLiteral("t.gpr2.journal"), QStringLiteral("t.gps"), QStringLiteral("t_1.wav")};

    for (qsizetype i = 0; i < steps.size(); ++i) {
        const Step &step = steps.at(i);
        const bool old = i <= radargramRenamed;
        const QString &name = step.name;
        const QString where = QStringLiteral("killed at %1 #%2").arg(step.key).arg(step.nth);
        qInfo("%s", qPrintable(where));
        QTemporaryDir data;
        QVERIFY(data.isValid());
        layOut(data.path());
        const QByteArray s = readAll(data.filePath(QStringLiteral("s.gpr2")));
        const QByteArray t = readAll(data.filePath(QStringLiteral("t.gpr2")));
        QTemporaryDir killTrace;
        QVERIFY(killTrace.isValid());
        saveAs(data.path(), killTrace.filePath(QStringLiteral("trace")), step);
        if (QTest::currentTestFailed())
            return;
        // Killed at that very call: the name it removes is still there, the one it renames to not yet.
        if (step.key.startsWith(QLatin1String("unlink")))
            QVERIFY2(QFileInfo::exists(data.filePath(name)), qPrintable(where));
        else if (!laidOut.contains(name))
            QVERIFY2(!QFileInfo::exists(data.filePath(name)), qPrintable(where));
        // FileMover on a copy, the viewer on the folder itself: each finishes or undoes the save.
        QTemporaryDir carried;
        QVERIFY(carried.isValid());
        QVERIFY(copyFolder(data.path(), carried.path()));
        const QString moved = runFileMover(carried.path());
        const QByteArray afterMover = readAll(carried.filePath(QStringLiteral("t/t.gpr2")));
        const bool moverOld = afterMover == t;
        QVERIFY2(moverOld || oneLabelAdded(s, afterMover).isEmpty(), qPrintable(where + QLatin1Char('\n') + moved));
        QVERIFY2(moverOld == old, qPrintable(where + QLatin1Char('\n') + moved));
        const QString moverState = setState(carried.filePath(QStringLiteral("t")), moverOld);
        QVERIFY2(moverState.isEmpty(), qPrintable(where + QStringLiteral(": FileMover: ") + moverState + QLatin1Char('\n') + moved));

        const QString log = reopen(data.path());
        if (QTest::currentTestFailed())
            return;
        const QByteArray afterViewer = readAll(data.filePath(QStringLiteral("t.gpr2")));
        const bool viewerOld = afterViewer == t;
        QVERIFY2(viewerOld || oneLabelAdded(s, afterViewer).isEmpty(), qPrintable(where));
        QCOMPARE(viewerOld, moverOld);
        const QString viewerState = setState(data.path(), viewerOld);
        QVERIFY2(viewerState.isEmpty(), qPrintable(where + QStringLiteral(": the viewer: ") + viewerState + QLatin1Char('\n')
                                                   + log.right(3000)));
    }
}

QTEST_MAIN(TestReplacedSet)
#include "tst_replacedset.moc"
