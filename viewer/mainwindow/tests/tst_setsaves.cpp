// The real VX_Viewer saving a radargram's whole set, killed by the kernel in the middle of it, and
// the suite's readers settling what it left: a Save as onto an older set that dies between its
// companion files is finished by the next reader, never read as the new radargram beside the old
// one's layers and areas. And two readers that settle one save at once, or a reader of a
// radargram beside another whose save was cut short, never delete what may be that save's only
// whole copy. Each viewer runs in a suite tree of its own on a real X server, driven as a user
// drives it (xdotool); the kill comes from strace, at the system call chosen; FileMover runs as a
// user runs it, copied into the folder.
#include "companionnames.h"
#include "craftedjournal.h"
#include "filemoverrun.h"
#include "filestamp.h"
#include "setfiles.h"
#include "savejournal.h"
#include "testhelpers.h"
#include "viewertools.h"

#include <QByteArray>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <cmath>
#include <cstdio>

using namespace ViewerDrive;
using namespace SetFiles;

namespace {

// The whole, finished save of the radargram and its unlabelled gain profile: what the folder of
// a radargram replaced by Save as holds once the set is saved.
struct SetSeen
{
    QByteArray radargram;
    bool layers = false;
    bool areas = false;
    bool gain = false;
};

SetSeen setIn(const QString &folder, const QString &stem)
{
    SetSeen s;
    s.radargram = readAll(folder + QLatin1Char('/') + stem + QStringLiteral(".gpr2"));
    s.layers = QFileInfo::exists(folder + QLatin1Char('/') + stem + QStringLiteral(".ldt"));
    s.areas = QFileInfo::exists(folder + QLatin1Char('/') + stem + QStringLiteral(".ard"));
    s.gain = QFileInfo::exists(folder + QLatin1Char('/') + stem + QStringLiteral(".1.gp"));
    return s;
}

// y.gpr2 beside x.gpr2, with y's own older layers and gain profile.
bool writeOlderY(const QString &folder)
{
    return writeRadargram(folder + QStringLiteral("/y.gpr2"), {kTraces, kSamples, 17},
                          [](int k, int i) { return float((k * 31 + i * 7) % 2000 - 1000); })
        && writeLayers(folder + QStringLiteral("/y.ldt"), QStringLiteral("y.gpr2"), 70)
        && writeBytes(folder + QStringLiteral("/y.1.gp"), QByteArray("an older gain profile of y"));
}

// A save of `path` by another program that died once its journal was complete and its new file
// written whole beside the radargram, not yet renamed over it; then the disk damaged one bit of
// the journal's trailer. The journal no longer counts as complete; the sums it keeps still show
// the new file whole: it may be that save's only copy.
QString leaveDamagedSave(const QString &path, const QString &temporary, const QByteArray &newContent)
{
    if (!writeBytes(temporary, newContent))
        return QStringLiteral("the new file could not be written");
    {
        SaveJournal journal(path);
        if (!journal.begin(SaveJournal::Kind::Replace, newContent.size(), FileStamp::of(path))
            || !journal.name(QFileInfo(temporary).fileName(), FileStamp::of(temporary)) || !journal.seal())
            return journal.errorString();
        // Its process dies here: the lock goes with it, the journal stays.
    }
    QFile journalFile(CompanionNames::saveJournalFileName(path));
    if (!journalFile.open(QIODevice::ReadWrite))
        return journalFile.errorString();
    const qint64 crcAt = journalFile.size() - 8;
    char byte = 0;
    if (!journalFile.seek(crcAt) || journalFile.read(&byte, 1) != 1 || !journalFile.seek(crcAt))
        return QStringLiteral("the journal's trailer could not be read");
    byte = char(byte ^ 0x10);
    return journalFile.write(&byte, 1) == 1 ? QString() : journalFile.errorString();
}

} // namespace

class TestSetSaves : public QObject, private ViewerToolDriver
{
    Q_OBJECT

private slots:
    void initTestCase();
    void saveAsOntoASetKilledBetweenItsCompanions();
    void twoReadersKeepTheOnlyCopy();
    void anotherRadargramsCopyStays();
    void failedArchiveSaveKeepsTheChange_data();
    void failedArchiveSaveKeepsTheChange();
    void companionChangedAfterTheCrashIsKept();
    void damagedJournalOfAnInPlaceSaveTellsWhatTheRadargramHolds();
    void journalNamingAnotherRadargramIsRefused_data();
    void journalNamingAnotherRadargramIsRefused();
    void othersFilesStayWhenTheirRadargramGoes();
    void saveAsKeepsEveryRecordsOwnFields();

private:
    // Starts the viewer on `radargram` and answers each warning of its opening until the radargram
    // is on the screen.
    void startPastWarnings(DrivenViewer &viewer, const QString &radargram, const QString &workFolder) const;
    // `x` with a label added, saved as `y` onto y's older set, Yes to replace, in a viewer run
    // under strace with `tracing` (the system call at which the kernel kills it); it must die.
    void saveAsKilled(DrivenViewer &viewer, const QString &x, const QString &y, const QString &workFolder,
                      const QStringList &tracing) const;

    QString m_strace;
};

void TestSetSaves::startPastWarnings(DrivenViewer &viewer, const QString &radargram, const QString &workFolder) const
{
    start(viewer, radargram, workFolder);
    if (QTest::currentTestFailed())
        return;
    QDeadlineTimer shown(kDeadlineMs);
    while (windowOf(viewer, QStringLiteral("^Trakmore - ")).isEmpty() && !shown.hasExpired()) {
        if (!windowOf(viewer, QStringLiteral("^Warning$")).isEmpty())
            answer(viewer, QStringLiteral("Warning"), QStringLiteral("Return"));
        QTest::qWait(100);
    }
    viewer.window = waitForWindow(viewer, QStringLiteral("^Trakmore - "));
    QVERIFY2(!viewer.window.isEmpty(), qPrintable(windowsOf(viewer) + QLatin1Char('\n') + viewer.log().right(3000)));
    QVERIFY(!waitForLog(viewer, {QStringLiteral("Radargram painted")}).isEmpty());
}

void TestSetSaves::saveAsKilled(DrivenViewer &viewer, const QString &x, const QString &y, const QString &workFolder,
                                const QStringList &tracing) const
{
    viewer.wrapper = QStringList{m_strace, QStringLiteral("-f"), QStringLiteral("-qq"), QStringLiteral("-o"), QStringLiteral("/dev/null")}
                     + tracing + QStringList{QStringLiteral("--")};
    startShown(viewer, x, workFolder);
    if (QTest::currentTestFailed())
        return;
    QVERIFY(click(viewer, kPictureX, kPictureY, 2));
    saveAsTyped(viewer, y);
    if (QTest::currentTestFailed())
        return;
    QVERIFY2(answer(viewer, QStringLiteral("Radarogramm saving"), QStringLiteral("alt+y")), qPrintable(windowsOf(viewer)));
    QVERIFY2(viewer.ended(), "the viewer was not killed at the save");
}

void TestSetSaves::initTestCase()
{
    setUpTools();
    if (QTest::currentTestFailed())
        return;
    m_strace = findTool(QStringLiteral("strace"));
    QVERIFY2(!m_strace.isEmpty(), "strace is needed");
}

void TestSetSaves::saveAsOntoASetKilledBetweenItsCompanions()
{
    // x.gpr2, with a label added, saved as y.gpr2 onto an older y set (its layers, areas, gain
    // profile and track); Yes to replace. x has no layers nor areas: y's go with the old y, and
    // y's track stays (the question said so). The viewer is killed as it takes y's old layer file
    // away, after the new radargram is in place and before the rest of its set is.
    QTemporaryDir data;
    QTemporaryDir workFolder;
    QVERIFY(data.isValid() && workFolder.isValid());
    const QString x = data.filePath(QStringLiteral("x.gpr2"));
    const QString y = data.filePath(QStringLiteral("y.gpr2"));
    QVERIFY(writeRadargram(x, {kTraces, kSamples, kPipeTrace}));
    QVERIFY(writeOlderY(data.path()));
    QVERIFY(writeAreas(data.filePath(QStringLiteral("y.ard"))));
    const QByteArray original = readAll(x);

    DrivenViewer viewer;
    saveAsKilled(viewer, x, y, workFolder.path(),
                 {QStringLiteral("-P"), data.filePath(QStringLiteral("y.ldt")), QStringLiteral("-e"),
                  QStringLiteral("trace=unlink,unlinkat"), QStringLiteral("-e"),
                  QStringLiteral("inject=unlink,unlinkat:signal=KILL:when=1")});
    if (QTest::currentTestFailed())
        return;
    const QString savedLog = viewer.log();
    QVERIFY2(!savedLog.contains(QStringLiteral("Save of %1 ended").arg(y)), qPrintable(savedLog.right(2000)));
    // It died with the new radargram in place.
    QVERIFY(oneLabelAdded(original, readAll(y)).isEmpty());

    // Every reader finds the set of that save: the radargram with its own gain profile, and
    // neither the layers nor the areas of the radargram it replaced. It says so.
    QTemporaryDir carried;
    QVERIFY(carried.isValid());
    QVERIFY(copyFolder(data.path(), carried.path()));
    const QString moved = runFileMover(carried.path());
    QVERIFY2(moved.contains(QStringLiteral("its new content was complete and is kept")), qPrintable(moved));
    QVERIFY2(moved.contains(QStringLiteral("y.ldt")) && moved.contains(QStringLiteral("y.ard")), qPrintable(moved));
    const SetSeen afterMover = setIn(carried.filePath(QStringLiteral("y")), QStringLiteral("y"));
    QVERIFY(oneLabelAdded(original, afterMover.radargram).isEmpty());
    QVERIFY2(!afterMover.layers && !afterMover.areas && afterMover.gain, qPrintable(moved));

    DrivenViewer reader;
    start(reader, y, workFolder.path());
    const QString told = waitForLog(reader, {QStringLiteral("its new content was complete and is kept")});
    QVERIFY2(!told.isEmpty(), qPrintable(reader.log().right(3000)));
    // The user is told before the radargram shows.
    QVERIFY2(answer(reader, QStringLiteral("Warning"), QStringLiteral("Return")), qPrintable(windowsOf(reader)));
    reader.window = waitForWindow(reader, QStringLiteral("^Trakmore - "));
    QVERIFY2(!waitForLog(reader, {QStringLiteral("Radargram painted")}).isEmpty(), qPrintable(reader.log().right(3000)));
    const SetSeen afterViewer = setIn(data.path(), QStringLiteral("y"));
    QVERIFY(oneLabelAdded(original, afterViewer.radargram).isEmpty());
    QVERIFY2(!afterViewer.layers && !afterViewer.areas && afterViewer.gain, qPrintable(reader.log().right(3000)));
    for (const QString &name : QDir(data.path()).entryList(QDir::Files | QDir::Hidden))
        QVERIFY2(!name.contains(QStringLiteral(".vxtmp-")) && !name.endsWith(QStringLiteral(".journal")), qPrintable(name));
    end(reader);
}

void TestSetSaves::twoReadersKeepTheOnlyCopy()
{
    // A damaged journal beside y.gpr2 whose save wrote its new file whole: the first reader keeps
    // that file under a visible name and sets the journal aside. It is held between its steps;
    // a second reader that opens y.gpr2 meanwhile must not take the new file, then unheld, for a
    // leftover and delete it.
    QTemporaryDir data;
    QTemporaryDir workFolder;
    QVERIFY(data.isValid() && workFolder.isValid());
    const QString y = data.filePath(QStringLiteral("y.gpr2"));
    QVERIFY(writeRadargram(y, {kTraces, kSamples, kPipeTrace}));
    const QString scratch = data.filePath(QStringLiteral("scratch/y.gpr2"));
    QVERIFY(QDir().mkpath(QFileInfo(scratch).absolutePath()));
    QVERIFY(writeRadargram(scratch, {kTraces, kSamples, 90}, [](int k, int i) { return float((k + 3 * i) % 500); }));
    const QByteArray newContent = readAll(scratch);
    QVERIFY(QDir(QFileInfo(scratch).absolutePath()).removeRecursively());
    const QString temporary = data.filePath(QStringLiteral(".y.gpr2.vxtmp-N3wF1l"));
    const QString damaged = leaveDamagedSave(y, temporary, newContent);
    QVERIFY2(damaged.isEmpty(), qPrintable(damaged));
    const QString journal = CompanionNames::saveJournalFileName(y);

    // The first reader's second renaming step waits 3 s (its first is of the journal or of the
    // new file, whichever it does first).
    DrivenViewer first;
    first.wrapper = {m_strace, QStringLiteral("-f"), QStringLiteral("-qq"), QStringLiteral("-o"), QStringLiteral("/dev/null"),
                     QStringLiteral("-P"), journal, QStringLiteral("-P"), temporary, QStringLiteral("-e"),
                     QStringLiteral("trace=rename,renameat,renameat2"), QStringLiteral("-e"),
                     QStringLiteral("inject=rename,renameat,renameat2:delay_enter=3000000:when=2"), QStringLiteral("--")};
    start(first, y, workFolder.path());
    QDeadlineTimer firstStep(kDeadlineMs);
    while (QFileInfo::exists(journal) && QFileInfo::exists(temporary) && !firstStep.hasExpired())
        QTest::qWait(20);
    QVERIFY2(!firstStep.hasExpired(), qPrintable(first.log().right(2000)));
    DrivenViewer second;
    start(second, y, workFolder.path());
    // The first tells its user what it found and kept; the second opens the radargram.
    QVERIFY2(!waitForLog(first, {QStringLiteral("nothing of that save is in the file")}).isEmpty(), qPrintable(first.log().right(3000)));
    QVERIFY2(answer(first, QStringLiteral("Warning"), QStringLiteral("Return")), qPrintable(windowsOf(first)));
    QVERIFY2(!waitForLog(first, {QStringLiteral("Radargram painted")}).isEmpty(), qPrintable(first.log().right(3000)));
    QVERIFY2(!waitForLog(second, {QStringLiteral("Radargram painted")}).isEmpty(), qPrintable(second.log().right(3000)));
    first.window = waitForWindow(first, QStringLiteral("^Trakmore - "));
    second.window = waitForWindow(second, QStringLiteral("^Trakmore - "));

    // The new file is there, whole, under the name the first reader gave it, and it said so.
    QCOMPARE(readAll(data.filePath(QStringLiteral("y.set-aside.gpr2"))), newContent);
    QVERIFY2(first.log().contains(QStringLiteral("y.set-aside.gpr2")), qPrintable(first.log().right(3000)));
    QVERIFY(!second.log().contains(QStringLiteral("Leftover of a save cut short removed")));
    QVERIFY(QFileInfo::exists(journal + QStringLiteral(".set-aside")));
    end(second);
    end(first);
}

void TestSetSaves::anotherRadargramsCopyStays()
{
    // a.gpr2 beside a_2.gpr2, whose save was cut short with a damaged journal and its new file
    // whole: opening a.gpr2 leaves a_2's files alone; a_2.gpr2, opened next, keeps that file.
    QTemporaryDir data;
    QTemporaryDir workFolder;
    QVERIFY(data.isValid() && workFolder.isValid());
    const QString a = data.filePath(QStringLiteral("a.gpr2"));
    const QString a2 = data.filePath(QStringLiteral("a_2.gpr2"));
    QVERIFY(writeRadargram(a, {kTraces, kSamples, kPipeTrace}));
    QVERIFY(writeRadargram(a2, {kTraces, kSamples, 30}));
    const QByteArray newContent = readAll(a) + QByteArray(48, 'n');
    const QString temporary = data.filePath(QStringLiteral(".a_2.gpr2.vxtmp-0nlyC0"));
    const QString damaged = leaveDamagedSave(a2, temporary, newContent);
    QVERIFY2(damaged.isEmpty(), qPrintable(damaged));

    {
        DrivenViewer viewer;
        startShown(viewer, a, workFolder.path());
        if (QTest::currentTestFailed())
            return;
        QCOMPARE(readAll(temporary), newContent);
        end(viewer);
    }
    DrivenViewer viewer;
    start(viewer, a2, workFolder.path());
    const QString kept = data.filePath(QStringLiteral("a_2.set-aside.gpr2"));
    QVERIFY2(!waitForLog(viewer, {QStringLiteral("is kept as %1").arg(kept)}).isEmpty(), qPrintable(viewer.log().right(3000)));
    QCOMPARE(readAll(kept), newContent);
}

void TestSetSaves::failedArchiveSaveKeepsTheChange_data()
{
    QTest::addColumn<QString>("drawn"); // what the user draws before the save
    QTest::newRow("a layer") << "layer";
    QTest::newRow("an area") << "area";
}

void TestSetSaves::failedArchiveSaveKeepsTheChange()
{
    // The archive cannot be written (its packing fails, as for a read-only archive or a full
    // temporary folder): the drawing is not saved, and stays a change: once the archive can be
    // written again, Save writes it there.
    QFETCH(QString, drawn);
    QTemporaryDir data;
    QTemporaryDir workFolder;
    QTemporaryDir tools;
    QVERIFY(data.isValid() && workFolder.isValid() && tools.isValid());
    const QString pack = data.filePath(QStringLiteral("pack"));
    QVERIFY(QDir().mkpath(pack));
    QVERIFY(writeRadargram(pack + QStringLiteral("/x.gpr2"), {kTraces, kSamples, kPipeTrace}));
    const QString archive = data.filePath(QStringLiteral("x.gprx"));
    QVERIFY(makeStoredZip(pack, archive, {QStringLiteral("x.gpr2")}));
    const QByteArray before = readAll(archive);
    // zip, refusing while the flag is there.
    const QString flag = tools.filePath(QStringLiteral("refuse"));
    QVERIFY(writeBytes(flag, "refuse"));
    const QString zip = tools.filePath(QStringLiteral("zip"));
    QVERIFY(writeBytes(zip, QStringLiteral("#!/bin/sh\nif [ -e '%1' ]; then echo 'zip: cannot write the archive' >&2; exit 15; fi\n"
                                           "exec '%2' \"$@\"\n")
                                .arg(flag, findTool(QStringLiteral("zip")))
                                .toUtf8()));
    QVERIFY(QFile::setPermissions(zip, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));

    DrivenViewer viewer;
    viewer.pathFirst = tools.path();
    startShown(viewer, archive, workFolder.path());
    if (QTest::currentTestFailed())
        return;
    if (drawn == QLatin1String("layer"))
        drawLayer(viewer, kPictureY);
    else
        drawArea(viewer, kPictureX, kPictureY - 100);
    if (QTest::currentTestFailed())
        return;
    QVERIFY(key(viewer, QStringLiteral("ctrl+s")));
    QVERIFY2(answer(viewer, QStringLiteral("Confirmation"), QStringLiteral("alt+y")), qPrintable(windowsOf(viewer)));
    QVERIFY2(answer(viewer, QStringLiteral("Error"), QStringLiteral("Return")), qPrintable(windowsOf(viewer)));
    QVERIFY2(!waitForLog(viewer, {QStringLiteral("Save of %1 ended: not saved").arg(archive)}).isEmpty(),
             qPrintable(viewer.log().right(3000)));
    QCOMPARE(readAll(archive), before);

    // The archive can be written again: Save is still offered, and saves the drawing.
    QVERIFY(QFile::remove(flag));
    const int from = int(viewer.log().size());
    // Save is offered again as the window checks its state, twice a second.
    QDeadlineTimer offered(kDeadlineMs);
    QString confirmation;
    while (confirmation.isEmpty() && !offered.hasExpired()) {
        QVERIFY(key(viewer, QStringLiteral("ctrl+s")));
        QDeadlineTimer shown(1000);
        while (confirmation.isEmpty() && !shown.hasExpired()) {
            confirmation = windowOf(viewer, QStringLiteral("^Confirmation$"));
            QTest::qWait(50);
        }
    }
    QVERIFY2(!confirmation.isEmpty(), qPrintable(viewer.log().mid(from)));
    QVERIFY2(answer(viewer, QStringLiteral("Confirmation"), QStringLiteral("alt+y")), qPrintable(windowsOf(viewer)));
    QVERIFY2(!waitForLog(viewer, {QStringLiteral("Save of %1 ended: saved").arg(archive)}, from).isEmpty(),
             qPrintable(viewer.log().mid(from)));
    const QMap<QString, QByteArray> entries = archiveContent(archive);
    const QString companion = drawn == QLatin1String("layer") ? QStringLiteral("x.ldt") : QStringLiteral("x.ard");
    QVERIFY2(!entries.value(companion).isEmpty(), qPrintable(QStringList(entries.keys()).join(QLatin1Char(' '))));
    end(viewer);
}

void TestSetSaves::companionChangedAfterTheCrashIsKept()
{
    // x.gpr2 with its layers saved as y.gpr2 onto an older y set; the viewer is killed as it puts
    // y's new layer file in place, after the new radargram is. Then y.ldt is given a third
    // version (restored from a copy, drawn by another tool). Every reader that finishes the set
    // keeps that version, keeps the save's layer file beside it, and names both.
    QTemporaryDir data;
    QTemporaryDir workFolder;
    QVERIFY(data.isValid() && workFolder.isValid());
    const QString x = data.filePath(QStringLiteral("x.gpr2"));
    const QString y = data.filePath(QStringLiteral("y.gpr2"));
    const QString yLayers = data.filePath(QStringLiteral("y.ldt"));
    QVERIFY(writeRadargram(x, {kTraces, kSamples, kPipeTrace}));
    QVERIFY(writeLayers(data.filePath(QStringLiteral("x.ldt")), QStringLiteral("x.gpr2"), 40));
    QVERIFY(writeOlderY(data.path()));
    const QByteArray original = readAll(x);

    // Its renames: the journal's seal, the radargram, y.1.gp, then y.ldt, where it dies.
    DrivenViewer viewer;
    saveAsKilled(viewer, x, y, workFolder.path(),
                 {QStringLiteral("-e"), QStringLiteral("trace=rename,renameat,renameat2"), QStringLiteral("-e"),
                  QStringLiteral("inject=rename,renameat,renameat2:signal=KILL:when=4")});
    if (QTest::currentTestFailed())
        return;
    QVERIFY(oneLabelAdded(original, readAll(y)).isEmpty());
    QVERIFY(SaveJournal::present(y));
    QVERIFY(readAll(yLayers).contains("y.gpr2"));
    QVERIFY(writeLayers(yLayers, QStringLiteral("y.gpr2"), 99));
    const QByteArray third = readAll(yLayers);
    const QString told = QStringLiteral("y.ldt (that save's: y.set-aside.ldt)");

    QTemporaryDir carried;
    QVERIFY(carried.isValid());
    QVERIFY(copyFolder(data.path(), carried.path()));
    const QString moved = runFileMover(carried.path());
    QVERIFY2(moved.contains(told), qPrintable(moved));
    QCOMPARE(readAll(carried.filePath(QStringLiteral("y/y.ldt"))), third);
    const QByteArray savedLayers = readAll(carried.filePath(QStringLiteral("y/y.set-aside.ldt")));
    QVERIFY(!savedLayers.isEmpty() && savedLayers != third);
    QVERIFY(oneLabelAdded(original, readAll(carried.filePath(QStringLiteral("y/y.gpr2")))).isEmpty());

    DrivenViewer reader;
    start(reader, y, workFolder.path());
    QVERIFY2(!waitForLog(reader, {told}).isEmpty(), qPrintable(reader.log().right(3000)));
    QVERIFY2(answer(reader, QStringLiteral("Warning"), QStringLiteral("Return")), qPrintable(windowsOf(reader)));
    reader.window = waitForWindow(reader, QStringLiteral("^Trakmore - "));
    QVERIFY2(!waitForLog(reader, {QStringLiteral("Radargram painted")}).isEmpty(), qPrintable(reader.log().right(3000)));
    QCOMPARE(readAll(yLayers), third);
    QCOMPARE(readAll(data.filePath(QStringLiteral("y.set-aside.ldt"))), savedLayers);
    QVERIFY(oneLabelAdded(original, readAll(y)).isEmpty());
    end(reader);
}

void TestSetSaves::journalNamingAnotherRadargramIsRefused_data()
{
    // A journal made on purpose beside line.gpr2: its record names "line_2.gpr2\0.wav", which
    // the system would take for line_2.gpr2, with sums that fit the file it would remove, or the
    // hidden file it would put over it.
    QTest::addColumn<bool>("removal");
    QTest::newRow("removal") << true;
    QTest::newRow("write") << false;
}

void TestSetSaves::journalNamingAnotherRadargramIsRefused()
{
    QFETCH(bool, removal);
    QTemporaryDir data;
    QTemporaryDir workFolder;
    QVERIFY(data.isValid() && workFolder.isValid());
    const QString line = data.filePath(QStringLiteral("line.gpr2"));
    const QString other = data.filePath(QStringLiteral("line_2.gpr2"));
    QVERIFY(writeRadargram(line, {kTraces, kSamples, kPipeTrace}));
    QVERIFY(writeRadargram(other, {kTraces, kSamples, 30}));
    const QByteArray otherContent = readAll(other);
    const QByteArray planted = otherContent.left(otherContent.size() / 2);
    const QString plantedPath = data.filePath(QStringLiteral(".line_2.gpr2"));
    if (!removal)
        QVERIFY(writeBytes(plantedPath, planted));
    const QByteArray name("line_2.gpr2\0.wav", 16);
    const QByteArray temporary(".line_2.gpr2\0.wav.vxtmp-Ab12Cd", 30);
    QVERIFY(crafted::writeSetJournal(line, {{removal, name, temporary, removal ? otherContent : planted, -1, {}}}));
    const QString refused = QStringLiteral("names \"line_2.gpr2\\x00.wav\", which is no file of the set");

    QTemporaryDir carried;
    QVERIFY(carried.isValid());
    QVERIFY(copyFolder(data.path(), carried.path()));
    const QString moved = runFileMover(carried.path());
    QVERIFY2(moved.contains(QStringLiteral("ERROR! The save journal")) && moved.contains(refused), qPrintable(moved));
    QCOMPARE(readAll(carried.filePath(QStringLiteral("line_2/line_2.gpr2"))), otherContent);

    DrivenViewer reader;
    start(reader, line, workFolder.path());
    QVERIFY2(!waitForLog(reader, {refused}).isEmpty(), qPrintable(reader.log().right(3000)));
    QVERIFY2(reader.log().contains(QStringLiteral("ERROR: The save journal")), qPrintable(reader.log().right(3000)));
    QVERIFY2(answer(reader, QStringLiteral("Error"), QStringLiteral("Return")), qPrintable(windowsOf(reader)));
    reader.window = waitForWindow(reader, QStringLiteral("^Trakmore - "));
    QVERIFY2(!waitForLog(reader, {QStringLiteral("Radargram painted")}).isEmpty(), qPrintable(reader.log().right(3000)));
    QCOMPARE(readAll(other), otherContent);
    if (!removal)
        QCOMPARE(readAll(plantedPath), planted);
    end(reader);
}

void TestSetSaves::damagedJournalOfAnInPlaceSaveTellsWhatTheRadargramHolds()
{
    // y.gpr2 given a label and a layer, saved in place; the viewer is killed as it puts the new
    // layer file in place: the label's bytes are in the radargram, the journal of its set beside
    // it. Then the disk damages that journal (cut short). The next open tells the truth: the
    // radargram holds that save's changes, its set was not finished; never that the changes of
    // that save are lost.
    QTemporaryDir data;
    QTemporaryDir workFolder;
    QVERIFY(data.isValid() && workFolder.isValid());
    const QString y = data.filePath(QStringLiteral("y.gpr2"));
    QVERIFY(writeRadargram(y, {kTraces, kSamples, kPipeTrace}));
    const QByteArray original = readAll(y);

    // Its renames: the patch journal's seal, the journal of its set over it, then y.ldt, where it
    // dies.
    DrivenViewer viewer;
    viewer.wrapper = {m_strace, QStringLiteral("-f"), QStringLiteral("-qq"), QStringLiteral("-o"), QStringLiteral("/dev/null"),
                      QStringLiteral("-e"), QStringLiteral("trace=rename,renameat,renameat2"), QStringLiteral("-e"),
                      QStringLiteral("inject=rename,renameat,renameat2:signal=KILL:when=3"), QStringLiteral("--")};
    startShown(viewer, y, workFolder.path());
    if (QTest::currentTestFailed())
        return;
    QVERIFY(click(viewer, kPictureX, kPictureY, 2));
    drawLayer(viewer, kPictureY);
    if (QTest::currentTestFailed())
        return;
    QVERIFY(key(viewer, QStringLiteral("ctrl+s")));
    QVERIFY2(answer(viewer, QStringLiteral("Confirmation"), QStringLiteral("alt+y")), qPrintable(windowsOf(viewer)));
    QVERIFY2(viewer.ended(), "the viewer was not killed at the save");
    QVERIFY(oneLabelAdded(original, readAll(y)).isEmpty());
    const QString journal = CompanionNames::saveJournalFileName(y);
    QVERIFY(QFileInfo::exists(journal));
    QVERIFY(QFile::resize(journal, QFileInfo(journal).size() - 30));

    DrivenViewer reader;
    start(reader, y, workFolder.path());
    const QString told = waitForLog(reader, {QStringLiteral("holds its changes")});
    QVERIFY2(!told.isEmpty(), qPrintable(reader.log().right(3000)));
    QVERIFY2(!reader.log().contains(QStringLiteral("nothing of that save")), qPrintable(reader.log().right(3000)));
    QVERIFY2(answer(reader, QStringLiteral("Warning"), QStringLiteral("Return")), qPrintable(windowsOf(reader)));
    reader.window = waitForWindow(reader, QStringLiteral("^Trakmore - "));
    QVERIFY2(!waitForLog(reader, {QStringLiteral("Radargram painted")}).isEmpty(), qPrintable(reader.log().right(3000)));
    QVERIFY(oneLabelAdded(original, readAll(y)).isEmpty());
    // The layer file that save wrote is kept where the user sees it.
    QVERIFY2(QFileInfo::exists(data.filePath(QStringLiteral("y.set-aside.ldt"))), qPrintable(reader.log().right(3000)));
    end(reader);
}

void TestSetSaves::othersFilesStayWhenTheirRadargramGoes()
{
    // A two-channel b opened beside a one-channel b_2 leaves b_2.ldt and b_2.ard (b's channel-2
    // names) as b_2's, unread. b_2.gpr2 is then moved away, its files staying; a layer and an area
    // are drawn in b's channel 1 and b is saved: b never read b_2's files, so its save neither
    // removes them as those of an empty channel 2 nor touches them at all.
    QTemporaryDir data;
    QTemporaryDir workFolder;
    QVERIFY(data.isValid() && workFolder.isValid());
    const QString b = data.filePath(QStringLiteral("b.gpr2"));
    QVERIFY(writeRadargram(b, {kTraces, kSamples, kPipeTrace, 2}));
    QVERIFY(writeRadargram(data.filePath(QStringLiteral("b_2.gpr2")), {kTraces, kSamples, 17}));
    QVERIFY(writeLayers(data.filePath(QStringLiteral("b_2.ldt")), QStringLiteral("b_2.gpr2"), 50));
    QVERIFY(writeAreas(data.filePath(QStringLiteral("b_2.ard")), 20));
    const QByteArray layers = readAll(data.filePath(QStringLiteral("b_2.ldt")));
    const QByteArray areas = readAll(data.filePath(QStringLiteral("b_2.ard")));

    DrivenViewer viewer;
    // A word for each file left unread, naming its radargram.
    startPastWarnings(viewer, b, workFolder.path());
    if (QTest::currentTestFailed())
        return;
    QVERIFY2(viewer.log().contains(QStringLiteral("is not loaded for channel 2: it is a file of %1").arg(data.filePath(QStringLiteral("b_2.gpr2")))),
             qPrintable(viewer.log().right(2000)));
    QVERIFY(QDir().mkpath(data.filePath(QStringLiteral("elsewhere"))));
    QVERIFY(QFile::rename(data.filePath(QStringLiteral("b_2.gpr2")), data.filePath(QStringLiteral("elsewhere/b_2.gpr2"))));

    // The channel of data index 0 alone (view mode 1, the menu's "Show second channel only"), whose
    // files are b_1.ldt and b_1.ard, with its layer and area tools.
    QVERIFY2(clickTool(viewer, QStringLiteral("ViewMode1.bmp")), qPrintable(windowsOf(viewer)));
    drawArea(viewer, kPictureX + 20, kPictureY - 100);
    drawLayer(viewer, kPictureY - 150);
    if (QTest::currentTestFailed())
        return;
    const int from = int(viewer.log().size());
    QVERIFY(key(viewer, QStringLiteral("ctrl+s")));
    QVERIFY2(answer(viewer, QStringLiteral("Confirmation"), QStringLiteral("alt+y")), qPrintable(windowsOf(viewer)));
    QStringList boxes;
    QDeadlineTimer deadline(kDeadlineMs);
    while (viewer.log().indexOf(QStringLiteral("Save of %1 ended: ").arg(b), from) < 0 && !deadline.hasExpired()) {
        for (const QString &title : {QStringLiteral("Error"), QStringLiteral("Warning")}) {
            if (!windowOf(viewer, QLatin1Char('^') + title + QLatin1Char('$')).isEmpty() && answer(viewer, title, QStringLiteral("Return")))
                boxes << title;
        }
        QTest::qWait(100);
    }
    const QString log = viewer.log().mid(from);
    QVERIFY2(boxes.isEmpty(), qPrintable(boxes.join(QLatin1Char(' ')) + QLatin1Char('\n') + log));
    end(viewer);
    QVERIFY2(log.contains(QStringLiteral("Save of %1 ended: saved").arg(b)), qPrintable(log));
    // The layer and area went into b's channel-1 files; b_2's are as they were.
    QVERIFY2(QFileInfo::exists(data.filePath(QStringLiteral("b_1.ldt"))) && QFileInfo::exists(data.filePath(QStringLiteral("b_1.ard"))),
             qPrintable(log));
    QCOMPARE(readAll(data.filePath(QStringLiteral("b_2.ldt"))), layers);
    QCOMPARE(readAll(data.filePath(QStringLiteral("b_2.ard"))), areas);
    QVERIFY2(!log.contains(QStringLiteral("(removed)")), qPrintable(log));
}

void TestSetSaves::saveAsKeepsEveryRecordsOwnFields()
{
    // A two-channel recording whose two records of a position differ as a recording writes them:
    // their times (the second channel's 7 ms after the first's), a label on one of them only, the
    // locator word of the label word. Saved as another file, a whole new file: every record's
    // header is its own, byte for byte, and so is every sample.
    QTemporaryDir data;
    QTemporaryDir workFolder;
    QVERIFY(data.isValid() && workFolder.isValid());
    const QString source = data.filePath(QStringLiteral("two.gpr2"));
    {
        QString prefix = source;
        prefix.chop(int(qstrlen(".gpr2")));
        CGpr2Writer writer(prefix, QString(), kSamples, 50, GprLayout::kFlagTwoChannels, QDateTime(), true);
        QVERIFY(writer.begin(2, 0, 1.0f));
        std::vector<float> amplitudes(static_cast<size_t>(kSamples));
        for (int k = 0; k < kTraces; ++k) {
            for (int channel = 1; channel <= 2; ++channel) {
                GprTraceHeader h;
                h.time = 133000000000000000ULL + quint64(k) * 100000ULL + (channel == 2 ? 70000ULL : 0ULL);
                h.distance = 50 * k;
                h.channel = channel;
                h.labelWord = qint32(quint32(1000 + 3 * k + channel) << 16);
                if (k == kPipeTrace && channel == 2) {
                    h.labelId = writer.appendTextLabel(QStringLiteral("Pipe"), 0xFF);
                    h.setLabelPosition(12);
                }
                for (int i = 0; i < kSamples; ++i)
                    amplitudes[size_t(i)] = float(8000.0 * std::sin(0.25 * i + 0.01 * k + channel));
                QVERIFY(writer.writeTrace(h, amplitudes.data(), kSamples));
            }
        }
        QVERIFY(writer.finish());
    }
    const QString target = data.filePath(QStringLiteral("copy.gpr2"));
    DrivenViewer viewer;
    // Its second channel's parameters are not in the file: said, and answered.
    startPastWarnings(viewer, source, workFolder.path());
    if (QTest::currentTestFailed())
        return;
    const int from = int(viewer.log().size());
    saveAsTyped(viewer, target);
    if (QTest::currentTestFailed())
        return;
    QVERIFY(!waitForLog(viewer, {QStringLiteral("Save of %1 ended: ").arg(target)}, from).isEmpty());
    const QString log = viewer.log().mid(from);
    end(viewer);
    QVERIFY2(log.contains(QStringLiteral("Save of %1 ended: saved").arg(target)), qPrintable(log));
    const QByteArray before = readAll(source);
    const QByteArray after = readAll(target);
    const qint64 dataStart = 1536 + 4 * qint64(kSamples);
    const qint64 recordSize = 44 + 4 * qint64(kSamples);
    const qint64 records = 2 * qint64(kTraces);
    QVERIFY(after.size() >= dataStart + records * recordSize);
    QStringList differ;
    for (qint64 r = 0; r < records; ++r) {
        const qint64 at = dataStart + r * recordSize;
        if (before.mid(at, recordSize) != after.mid(at, recordSize))
            differ << QString::number(r);
    }
    QVERIFY2(differ.isEmpty(), qPrintable(QStringLiteral("records differ: ") + differ.mid(0, 20).join(QLatin1Char(' '))));
}

QTEST_MAIN(TestSetSaves)
#include "tst_setsaves.moc"
