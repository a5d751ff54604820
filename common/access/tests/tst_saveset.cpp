// A save of a radargram's whole set (the radargram and the companion files written or removed
// with it) is one step: killed anywhere, the next reader finds the old set, the new one, or a
// journal from which it finishes the set or undoes it, and says which; in place and in a copy of
// the folder. And no reader deletes what may be a save's only copy: another radargram's
// temporary files, a temporary file a damaged journal no longer names, whatever its time.
#include "companionnames.h"
#include "craftedjournal.h"
#include "filestamp.h"
#include "replacingfile.h"
#include "savejournal.h"
#include "saveset.h"
#include "unfinishedsave.h"

#include "testhelpers.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <functional>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

QByteArray bytes(int size, int seed)
{
    QByteArray b(size, '\0');
    for (int i = 0; i < size; ++i)
        b[i] = char((i * (7 + seed) + i / 251 + seed * 13) & 0xFF);
    return b;
}

// The set of y.gpr2 before the save (an older recording: its own layers, areas, gain profile and
// track) and after it (a radargram saved as y with its own; it has no areas, so y.ard goes).
struct SetContent
{
    QMap<QString, QByteArray> files; // name -> content; a name not there is no file
};

SetContent oldSet()
{
    return {{{QStringLiteral("y.gpr2"), bytes(300000, 1)},
             {QStringLiteral("y.ldt"), bytes(2000, 2)},
             {QStringLiteral("y.ard"), bytes(900, 3)},
             {QStringLiteral("y.1.gp"), bytes(120, 4)},
             {QStringLiteral("y.gps"), bytes(5000, 5)}}};
}

// The regions a patch writes: the head, a run of records and the end, which grows.
const QList<QPair<qint64, qint64>> kRegions = {{0, 4096}, {100000, 30000}, {290000, 40000}};

QByteArray patched(QByteArray radargram)
{
    for (const auto &[offset, size] : kRegions) {
        if (radargram.size() < offset + size)
            radargram.resize(offset + size);
        radargram.replace(offset, size, QByteArray(size, char(0x5A + offset % 11)));
    }
    return radargram;
}

SetContent newSet(const QString &save)
{
    SetContent s;
    s.files.insert(QStringLiteral("y.gpr2"), save == QLatin1String("patch") ? patched(oldSet().files.value("y.gpr2"))
                                             : save == QLatin1String("companions") ? oldSet().files.value("y.gpr2")
                                                                                   : bytes(260000, 11));
    s.files.insert(QStringLiteral("y.ldt"), bytes(2500, 12));
    s.files.insert(QStringLiteral("y.1.gp"), bytes(120, 14));
    s.files.insert(QStringLiteral("y.gps"), bytes(6000, 15));
    return s;
}

bool writeSet(const QString &folder, const SetContent &set)
{
    for (auto it = set.files.cbegin(); it != set.files.cend(); ++it)
        if (!writeTestFile(folder + QLatin1Char('/') + it.key(), it.value()))
            return false;
    return true;
}

// What the folder holds of the set: "old", "new", or which files are neither.
QString setState(const QString &folder, const QString &save)
{
    const auto matches = [&](const SetContent &set) {
        for (const QString name : {"y.gpr2", "y.ldt", "y.ard", "y.1.gp", "y.gps"}) {
            const QString path = folder + QLatin1Char('/') + name;
            if (set.files.contains(name) != QFileInfo::exists(path))
                return false;
            if (set.files.contains(name) && readTestFile(path) != set.files.value(name))
                return false;
        }
        return true;
    };
    SetContent before = save == QLatin1String("new name") ? SetContent{} : oldSet();
    if (matches(before))
        return QStringLiteral("old");
    if (matches(newSet(save)))
        return QStringLiteral("new");
    QStringList odd;
    for (const QString name : {"y.gpr2", "y.ldt", "y.ard", "y.1.gp", "y.gps"}) {
        const QString path = folder + QLatin1Char('/') + name;
        const QByteArray now = QFileInfo::exists(path) ? readTestFile(path) : QByteArray("none");
        const QByteArray was = before.files.value(name, "none");
        const QByteArray will = newSet(save).files.value(name, "none");
        odd << QStringLiteral("%1:%2").arg(name, now == was ? QStringLiteral("old") : now == will ? QStringLiteral("new") : QStringLiteral("?"));
    }
    return odd.join(QLatin1Char(' '));
}

bool writeReplacing(const QString &path, const QByteArray &content)
{
    ReplacingFile out(path, ReplacingFile::Links::Refuse);
    return out.open() && out.file().write(content) == content.size() && out.commit();
}

// Runs `save` in a child process that ends at once (no destructor runs, nothing is cleaned up:
// as a kill leaves it) when the save reaches `stage`.
bool inKilledChild(const std::function<void(const std::function<void(const char *)> &)> &save, const QString &stage)
{
    const pid_t pid = ::fork();
    if (pid == 0) {
        const QByteArray wanted = stage.toUtf8();
        save([&wanted](const char *reached) {
            if (wanted == reached)
                ::_exit(0);
        });
        ::_exit(3); // the stage was never reached
    }
    int status = 0;
    return pid > 0 && ::waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// The save of y.gpr2's set that the child makes, stopping at `at` stages:
//   "staged"     the companions written whole beside their names, the lock held
//   "sealed"     the journal complete (a replace: before the radargram's rename)
//   "patched"    a patch's new bytes on the disk, the patch journal still there
//   "forward"    the companions journal in place (a patch, companions alone)
//   "renamed"    a replace: the radargram renamed into place
//   "one in"     the first companion renamed over its name
//   "committed"  every companion in place, the journal still there
//   "held"       the journal became the lock
void saveSet(const QString &folder, const QString &save, const std::function<void(const char *)> &at)
{
    const QString path = folder + QStringLiteral("/y.gpr2");
    const SetContent next = newSet(save);
    SaveJournal journal(path);
    if (!journal.begin(SaveJournal::Kind::Lock, QFileInfo(path).size(), FileStamp::of(path)))
        return;
    SaveSet set(path);
    {
        SaveSet::Scope scope(set);
        for (const QString name : {"y.ldt", "y.1.gp", "y.gps"})
            if (!writeReplacing(folder + QLatin1Char('/') + name, next.files.value(name)))
                return;
        if (!SaveSet::remove(folder + QStringLiteral("/y.ard")))
            return;
    }
    at("staged");
    const auto commitOneByOne = [&] {
        // As SaveSet::commit() does, one file after the other.
        bool first = true;
        for (const SaveSet::Entry &e : set.entries()) {
            const QByteArray name = QFile::encodeName(e.finalPath);
            if (e.removal ? ::unlink(name.constData()) != 0
                          : std::rename(QFile::encodeName(e.temporaryPath).constData(), name.constData()) != 0)
                return false;
            if (first)
                at("one in");
            first = false;
        }
        at("committed");
        set.cancel();
        return true;
    };
    if (save == QLatin1String("companions")) {
        if (!journal.holdSet(set))
            return;
        at("forward");
    } else if (save == QLatin1String("patch")) {
        const QByteArray before = readTestFile(path);
        if (!journal.begin(SaveJournal::Kind::Patch, before.size(), FileStamp::of(path)))
            return;
        const QByteArray after = patched(before);
        for (const auto &[offset, size] : kRegions) {
            const QByteArray old = before.mid(offset, size);
            if (!journal.keep(offset, old.constData(), old.size(), after.constData() + offset, size))
                return;
        }
        if (!journal.nameSet(set) || !journal.seal())
            return;
        at("sealed");
        QFile file(path);
        if (!file.open(QIODevice::ReadWrite) || file.write(after) != after.size() || !file.flush()
            || ::fsync(file.handle()) != 0)
            return;
        file.close();
        at("patched");
        if (!journal.holdSet(set))
            return;
        at("forward");
    } else {
        ReplacingFile out(path);
        if (!out.open() || out.file().write(next.files.value("y.gpr2")) != next.files.value("y.gpr2").size())
            return;
        if (!journal.begin(SaveJournal::Kind::Replace, next.files.value("y.gpr2").size(), FileStamp::of(path)))
            return;
        const bool renamed = out.commit([&](const QFile &temporary, QString *) {
            if (!journal.name(QFileInfo(temporary.fileName()).fileName(), FileStamp::ofDescriptor(temporary.handle()))
                || !journal.nameSet(set) || !journal.seal())
                return false;
            at("sealed");
            return true;
        });
        if (!renamed)
            return;
        at("renamed");
    }
    if (commitOneByOne() && journal.holdOnly())
        at("held");
}

} // namespace

class TestSaveSet : public QObject
{
    Q_OBJECT

private slots:
    void setIsSavedAsOneStep_data();
    void setIsSavedAsOneStep();
    void setOfAJournalSetAsideIsKeptVisible();
    void sweepTakesOnlyTheExactNamesOfTheSet_data();
    void sweepTakesOnlyTheExactNamesOfTheSet();
    void journalThatLostItsTemporaryKeepsEveryOne();
    void journalCutShortLosesNoNewFileOfTheSet_data();
    void journalCutShortLosesNoNewFileOfTheSet();
    void journalTouchesOnlyItsSet();
    void companionChangedSinceTheSaveIsKept_data();
    void companionChangedSinceTheSaveIsKept();
    void writeReplacesOnlyWhatItFound_data();
    void writeReplacesOnlyWhatItFound();
    void journalNamingAFileOutsideTheSetIsRefused_data();
    void journalNamingAFileOutsideTheSetIsRefused();
    void damagedSetJournalTellsTheRadargramHoldsTheSave();
    void keptFileMovesWithTheCommit_data();
    void keptFileMovesWithTheCommit();
    void newFileNotInPlaceIsKeptUntilItCan_data();
    void newFileNotInPlaceIsKeptUntilItCan();
    void movedFileGoesOnlyOnceItsCopyIsThere();
    void journalNamingAnotherRadargramsFileIsRefused_data();
    void journalNamingAnotherRadargramsFileIsRefused();
    void journalWhoseKindIsDamagedClaimsNeither_data();
    void journalWhoseKindIsDamagedClaimsNeither();
};

void TestSaveSet::setIsSavedAsOneStep_data()
{
    QTest::addColumn<QString>("save");
    QTest::addColumn<QString>("stage");
    QTest::addColumn<QString>("carrier");
    QTest::addColumn<int>("outcome");
    QTest::addColumn<QString>("holds");
    using O = UnfinishedSave::Outcome;
    const struct {
        const char *save;
        const char *stage;
        O outcome;
        const char *holds;
    } rows[] = {
        // Save as onto an older y set.
        {"replace", "staged", O::None, "old"},
        {"replace", "sealed", O::Restored, "old"},
        {"replace", "renamed", O::KeptNew, "new"},
        {"replace", "one in", O::KeptNew, "new"},
        {"replace", "committed", O::KeptNew, "new"},
        {"replace", "held", O::None, "new"},
        // Save as under a name that held nothing.
        {"new name", "staged", O::None, "old"},
        {"new name", "sealed", O::NeverMade, "old"},
        {"new name", "renamed", O::KeptNew, "new"},
        {"new name", "one in", O::KeptNew, "new"},
        // In place: the radargram patched, then its set.
        {"patch", "staged", O::None, "old"},
        {"patch", "sealed", O::Restored, "old"},
        {"patch", "patched", O::Restored, "old"},
        {"patch", "forward", O::KeptNew, "new"},
        {"patch", "one in", O::KeptNew, "new"},
        {"patch", "held", O::None, "new"},
        // Layers, areas, gain profiles, track alone.
        {"companions", "staged", O::None, "old"},
        {"companions", "forward", O::KeptNew, "new"},
        {"companions", "one in", O::KeptNew, "new"},
        {"companions", "committed", O::KeptNew, "new"},
        {"companions", "held", O::None, "new"},
    };
    for (const char *carrier : {"in place", "cp -r", "tar"})
        for (const auto &r : rows)
            QTest::addRow("%s, %s, %s", r.save, r.stage, carrier) << r.save << r.stage << carrier << int(r.outcome) << r.holds;
}

void TestSaveSet::setIsSavedAsOneStep()
{
    // The radargram and every file of its set are the old ones or the new ones of that save,
    // whatever the kill and wherever the folder went; the reader says what it put in place, and
    // nothing of the save's own is left.
    QFETCH(QString, save);
    QFETCH(QString, stage);
    QFETCH(QString, carrier);
    QFETCH(int, outcome);
    QFETCH(QString, holds);
    QTemporaryDir field;
    QTemporaryDir office(otherFileSystemRoot() + QStringLiteral("/vx-office-XXXXXX"));
    QVERIFY(field.isValid() && office.isValid());
    if (save != QLatin1String("new name"))
        QVERIFY(writeSet(field.path(), oldSet()));
    // Others' hidden files beside it stay.
    QVERIFY(writeTestFile(field.filePath(QStringLiteral(".y.gpr2.AbCd12")), "an rsync transfer"));
    QVERIFY(inKilledChild([&](const auto &at) { saveSet(field.path(), save, at); }, stage));
    const QString folder = carriedFolder(field.path(), office.path(), carrier);
    QVERIFY(!folder.isEmpty());
    const QString path = folder + QStringLiteral("/y.gpr2");

    const UnfinishedSave::Result r = UnfinishedSave::settleAndSweep(path, 0);
    QCOMPARE(int(r.outcome), outcome);
    QCOMPARE(setState(folder, save), holds);
    QVERIFY2(!r.userText.contains(QStringLiteral("may hold part")) && !r.userText.contains(QStringLiteral("does not fit")),
             qPrintable(r.userText));
    // A set finished is told, file by file.
    if (outcome == int(UnfinishedSave::Outcome::KeptNew) && stage != QLatin1String("committed")) {
        QVERIFY2(r.logLine.contains(QStringLiteral("the files saved with it were put in place")), qPrintable(r.logLine));
        QVERIFY2(r.userText.contains(QStringLiteral("y.gps")), qPrintable(r.userText));
    }
    QStringList left = QDir(folder).entryList(QDir::Files | QDir::Hidden);
    left.removeAll(QStringLiteral(".y.gpr2.AbCd12"));
    for (const QString &name : left)
        QVERIFY2(!name.contains(QStringLiteral(".vxtmp-")) && !name.contains(QStringLiteral("journal")),
                 qPrintable(left.join(QLatin1Char(' '))));
    QCOMPARE(readTestFile(folder + QStringLiteral("/.y.gpr2.AbCd12")), QByteArray("an rsync transfer"));
}

void TestSaveSet::setOfAJournalSetAsideIsKeptVisible()
{
    // A set whose journal does not fit the radargram now under the name (another file put there
    // after the crash): nothing is put beside that file, and the save's files, which may be its
    // only copy, are kept under names the user sees beside the kept radargram.
    QTemporaryDir dir;
    QVERIFY(writeSet(dir.path(), oldSet()));
    QVERIFY(inKilledChild([&](const auto &at) { saveSet(dir.path(), QStringLiteral("replace"), at); }, QStringLiteral("sealed")));
    const QString path = dir.filePath(QStringLiteral("y.gpr2"));
    const QByteArray other = bytes(310000, 40);
    QVERIFY(writeTestFile(path, other));
    const UnfinishedSave::Result r = UnfinishedSave::settleAndSweep(path, 0);
    QCOMPARE(int(r.outcome), int(UnfinishedSave::Outcome::SetAside));
    QCOMPARE(readTestFile(path), other);
    QCOMPARE(readTestFile(dir.filePath(QStringLiteral("y.ldt"))), oldSet().files.value("y.ldt"));
    const SetContent next = newSet(QStringLiteral("replace"));
    QCOMPARE(readTestFile(dir.filePath(QStringLiteral("y.set-aside.gpr2"))), next.files.value("y.gpr2"));
    QCOMPARE(readTestFile(dir.filePath(QStringLiteral("y.set-aside.ldt"))), next.files.value("y.ldt"));
    QCOMPARE(readTestFile(dir.filePath(QStringLiteral("y.set-aside.gps"))), next.files.value("y.gps"));
    QVERIFY2(r.userText.contains(QStringLiteral("y.set-aside.ldt")), qPrintable(r.userText));
    QVERIFY(QFileInfo::exists(dir.filePath(QStringLiteral("y.gpr2.journal.set-aside"))));
}

void TestSaveSet::sweepTakesOnlyTheExactNamesOfTheSet_data()
{
    QTest::addColumn<QString>("opened");
    QTest::addColumn<QString>("other"); // another radargram of the folder, with an unfinished save
    QTest::newRow("a beside a_2") << "a.gpr2" << "a_2.gpr2";
    QTest::newRow("line beside line.2") << "line.gpr2" << "line.2.gpr2";
    QTest::newRow("profile beside profile_processed") << "profile.gpr2" << "profile_processed.gpr2";
}

void TestSaveSet::sweepTakesOnlyTheExactNamesOfTheSet()
{
    // Opening one radargram sweeps its own leftovers only: another radargram's temporary file,
    // whose name merely begins alike, may be the only whole copy of that one's save.
    QFETCH(QString, opened);
    QFETCH(QString, other);
    QTemporaryDir dir;
    const QString path = dir.filePath(opened);
    const QString otherPath = dir.filePath(other);
    QVERIFY(writeTestFile(path, bytes(50000, 1)));
    QVERIFY(writeTestFile(otherPath, bytes(60000, 2)));
    const QString ownLeftover = dir.filePath(QLatin1Char('.') + opened + QStringLiteral(".vxtmp-Ab12Cd"));
    const QString ownCompanionLeftover =
        dir.filePath(QLatin1Char('.') + CompanionNames::fileBaseName(path) + QStringLiteral(".gps.vxtmp-Ab12Cd"));
    const QString othersCopy = dir.filePath(QLatin1Char('.') + other + QStringLiteral(".vxtmp-Zy98Xw"));
    const QString othersTrack =
        dir.filePath(QLatin1Char('.') + CompanionNames::fileBaseName(otherPath) + QStringLiteral(".gps.vxtmp-Zy98Xw"));
    for (const QString &file : {ownLeftover, ownCompanionLeftover, othersCopy, othersTrack})
        QVERIFY(writeTestFile(file, bytes(60000, 3)));
    const UnfinishedSave::Result r = UnfinishedSave::settleAndSweep(path, 0);
    QCOMPARE(int(r.outcome), int(UnfinishedSave::Outcome::None));
    QVERIFY(!QFileInfo::exists(ownLeftover));
    QVERIFY(!QFileInfo::exists(ownCompanionLeftover));
    QVERIFY(QFileInfo::exists(othersCopy));
    QVERIFY(QFileInfo::exists(othersTrack));
}

void TestSaveSet::journalThatLostItsTemporaryKeepsEveryOne()
{
    // A damaged journal that no longer names its new file: every temporary file of the radargram
    // that nobody holds may be that save's only copy. None is chosen by its time (a copy sets
    // every time anew): all are kept under visible names, and named.
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("y.gpr2"));
    QVERIFY(writeSet(dir.path(), oldSet()));
    QVERIFY(inKilledChild([&](const auto &at) { saveSet(dir.path(), QStringLiteral("replace"), at); }, QStringLiteral("sealed")));
    // An older leftover, touched after the save's own file, and the journal cut short before its
    // records of the new file.
    const QString older = dir.filePath(QStringLiteral(".y.gpr2.vxtmp-0ld3rX"));
    QVERIFY(writeTestFile(older, QByteArray(44, 'x')));
    QVERIFY(QFile::resize(CompanionNames::saveJournalFileName(path), 100));
    const UnfinishedSave::Result r = UnfinishedSave::settleAndSweep(path, 0);
    QCOMPARE(readTestFile(path), oldSet().files.value("y.gpr2"));
    QStringList kept;
    for (const QString &name : QDir(dir.path()).entryList({QStringLiteral("y.set-aside*.gpr2")}, QDir::Files))
        kept << readTestFile(dir.filePath(name)).left(8).toHex();
    QCOMPARE(kept.size(), 2);
    QVERIFY(kept.contains(newSet(QStringLiteral("replace")).files.value("y.gpr2").left(8).toHex()));
    QVERIFY(kept.contains(QByteArray(8, 'x').toHex()));
    QVERIFY(!QFileInfo::exists(older));
    QVERIFY2(r.logLine.contains(QStringLiteral("set-aside")), qPrintable(r.logLine));
    // Neither is called the file that save had written: nothing shows which one it is.
    QVERIFY2(!r.logLine.contains(QStringLiteral("the file that save had written")), qPrintable(r.logLine));
    QVERIFY2(r.logLine.contains(QStringLiteral("one of which may hold what that save had written")), qPrintable(r.logLine));
    QVERIFY2(r.userText.contains(QStringLiteral("y.set-aside.gpr2")) && r.userText.contains(QStringLiteral("y.set-aside.2.gpr2")),
             qPrintable(r.userText));
}

void TestSaveSet::journalCutShortLosesNoNewFileOfTheSet_data()
{
    QTest::addColumn<QString>("stage");
    QTest::newRow("renamed") << "renamed";
    QTest::newRow("one in") << "one in";
}

void TestSaveSet::journalCutShortLosesNoNewFileOfTheSet()
{
    // The journal of a Save as onto an older set, cut short at every length (a copy cut short, a
    // damaged disk): wherever the reader finds the new radargram whole under the name, every new
    // file of its set is in the folder too, in place or kept under a name the user sees.
    QFETCH(QString, stage);
    QTemporaryDir killed;
    QVERIFY(writeSet(killed.path(), oldSet()));
    QVERIFY(inKilledChild([&](const auto &at) { saveSet(killed.path(), QStringLiteral("replace"), at); }, stage));
    QMap<QString, QByteArray> state;
    for (const QString &name : QDir(killed.path()).entryList(QDir::Files | QDir::Hidden))
        state.insert(name, readTestFile(killed.filePath(name)));
    const QString journalName = QStringLiteral("y.gpr2.journal");
    const QByteArray journal = state.value(journalName);
    QVERIFY(!journal.isEmpty());
    const SetContent next = newSet(QStringLiteral("replace"));
    int newRadargram = 0;
    for (qsizetype cut = journal.size() - 1; cut >= 8; --cut) {
        QTemporaryDir dir;
        for (auto it = state.cbegin(); it != state.cend(); ++it)
            QVERIFY(writeTestFile(dir.filePath(it.key()), it.key() == journalName ? it.value().left(cut) : it.value()));
        const UnfinishedSave::Result r = UnfinishedSave::settleAndSweep(dir.filePath(QStringLiteral("y.gpr2")), 0);
        if (readTestFile(dir.filePath(QStringLiteral("y.gpr2"))) != next.files.value("y.gpr2"))
            continue;
        ++newRadargram;
        QList<QByteArray> held;
        for (const QString &name : QDir(dir.path()).entryList(QDir::Files | QDir::Hidden))
            held << readTestFile(dir.filePath(name));
        for (auto it = next.files.cbegin(); it != next.files.cend(); ++it)
            QVERIFY2(held.contains(it.value()), qPrintable(QStringLiteral("cut at %1 of %2: the new %3 is lost (%4)")
                                                               .arg(cut).arg(journal.size()).arg(it.key(), r.logLine)));
    }
    QVERIFY(newRadargram > 0);
}

void TestSaveSet::journalTouchesOnlyItsSet()
{
    // A journal whose records name a file beside the radargram that is not of its set (one put
    // in the folder by anyone, its sums fitting the file): the reader neither removes nor
    // replaces that file, and says it is left.
    QTemporaryDir dir;
    QVERIFY(writeSet(dir.path(), oldSet()));
    const QString document = dir.filePath(QStringLiteral("yield.txt"));
    QVERIFY(writeTestFile(document, "a report of the survey"));
    // A save of the set never stages it (a file of the set is one of its exact names), so the
    // journal is made as anyone can make one.
    {
        SaveSet set(dir.filePath(QStringLiteral("y.gpr2")));
        QVERIFY(!set.covers(document));
    }
    QVERIFY(crafted::writeSetJournal(dir.filePath(QStringLiteral("y.gpr2")),
                                     {{true, "yield.txt", {}, "a report of the survey", -1, {}}}));
    const UnfinishedSave::Result r = UnfinishedSave::settleAndSweep(dir.filePath(QStringLiteral("y.gpr2")), 0);
    QCOMPARE(readTestFile(document), QByteArray("a report of the survey"));
    QCOMPARE(setState(dir.path(), QStringLiteral("companions")), QStringLiteral("old"));
    QVERIFY2(r.logLine.contains(QStringLiteral("yield.txt")), qPrintable(r.logLine));
}

void TestSaveSet::companionChangedSinceTheSaveIsKept_data()
{
    QTest::addColumn<QString>("save");
    QTest::addColumn<QString>("stage");
    QTest::addColumn<QString>("carrier");
    for (const char *carrier : {"in place", "cp -r"}) {
        QTest::addRow("replace, renamed, %s", carrier) << "replace" << "renamed" << carrier;
        QTest::addRow("patch, forward, %s", carrier) << "patch" << "forward" << carrier;
        QTest::addRow("companions, forward, %s", carrier) << "companions" << "forward" << carrier;
    }
}

void TestSaveSet::companionChangedSinceTheSaveIsKept()
{
    // Killed once the radargram was in place and before its set was; then the user puts a third
    // version of the layer file under its name (restored from a copy, or changed by another
    // tool). The reader finishes the set but for that file: the third version stays, that save's
    // new layer file is kept beside it, and both are named.
    QFETCH(QString, save);
    QFETCH(QString, stage);
    QFETCH(QString, carrier);
    QTemporaryDir field;
    QTemporaryDir office(otherFileSystemRoot() + QStringLiteral("/vx-office-XXXXXX"));
    QVERIFY(field.isValid() && office.isValid());
    QVERIFY(writeSet(field.path(), oldSet()));
    QVERIFY(inKilledChild([&](const auto &at) { saveSet(field.path(), save, at); }, stage));
    const QByteArray third = bytes(2200, 30);
    QVERIFY(writeTestFile(field.filePath(QStringLiteral("y.ldt")), third));
    const QString folder = carriedFolder(field.path(), office.path(), carrier);
    QVERIFY(!folder.isEmpty());

    const UnfinishedSave::Result r = UnfinishedSave::settleAndSweep(folder + QStringLiteral("/y.gpr2"), 0);
    QCOMPARE(int(r.outcome), int(UnfinishedSave::Outcome::KeptNew));
    const SetContent next = newSet(save);
    QCOMPARE(readTestFile(folder + QStringLiteral("/y.ldt")), third);
    QCOMPARE(readTestFile(folder + QStringLiteral("/y.set-aside.ldt")), next.files.value("y.ldt"));
    for (const QString name : {"y.gpr2", "y.gps", "y.1.gp"})
        QCOMPARE(readTestFile(folder + QLatin1Char('/') + name), next.files.value(name));
    QVERIFY(!QFileInfo::exists(folder + QStringLiteral("/y.ard")));
    for (const QString &told : {r.logLine, r.userText})
        QVERIFY2(told.contains(QStringLiteral("y.ldt (that save's: y.set-aside.ldt)")), qPrintable(told));
}

void TestSaveSet::writeReplacesOnlyWhatItFound_data()
{
    // What the journal tells of the file the write found (none, the older file, or nothing told,
    // as the suite's earlier programs wrote it), what is under the name when the set is finished,
    // and whether that save's file goes in place or beside it.
    QTest::addColumn<int>("foundKind");
    QTest::addColumn<QString>("there");
    QTest::addColumn<bool>("putInPlace");
    QTest::newRow("found the older file, it is there") << 1 << "older" << true;
    QTest::newRow("found the older file, another is there") << 1 << "third" << false;
    QTest::newRow("found the older file, nothing is there") << 1 << "none" << true;
    QTest::newRow("found nothing, nothing is there") << 0 << "none" << true;
    QTest::newRow("found nothing, a file is there") << 0 << "older" << false;
    QTest::newRow("earlier program, nothing is there") << -1 << "none" << true;
    QTest::newRow("earlier program, the older file is there") << -1 << "older" << false;
}

void TestSaveSet::writeReplacesOnlyWhatItFound()
{
    QFETCH(int, foundKind);
    QFETCH(QString, there);
    QFETCH(bool, putInPlace);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("y.gpr2"));
    QVERIFY(writeTestFile(path, bytes(70000, 1)));
    const QByteArray older = bytes(1800, 2);
    const QByteArray saved = bytes(2100, 3);
    const QString layers = dir.filePath(QStringLiteral("y.ldt"));
    if (there != QLatin1String("none"))
        QVERIFY(writeTestFile(layers, there == QLatin1String("older") ? older : bytes(1900, 4)));
    const QByteArray before = readTestFile(layers);
    QVERIFY(writeTestFile(dir.filePath(QStringLiteral(".y.ldt.vxtmp-Ab12Cd")), saved));
    QVERIFY(crafted::writeSetJournal(path, {{false, "y.ldt", ".y.ldt.vxtmp-Ab12Cd", saved, foundKind, older}}));

    const UnfinishedSave::Result r = UnfinishedSave::settleAndSweep(path, 0);
    QCOMPARE(int(r.outcome), int(UnfinishedSave::Outcome::KeptNew));
    if (putInPlace) {
        QCOMPARE(readTestFile(layers), saved);
        QCOMPARE(r.set.finished, QStringList{QStringLiteral("y.ldt")});
    } else {
        QCOMPARE(readTestFile(layers), before);
        QCOMPARE(readTestFile(dir.filePath(QStringLiteral("y.set-aside.ldt"))), saved);
        QVERIFY2(r.logLine.contains(QStringLiteral("y.ldt (that save's: y.set-aside.ldt)")), qPrintable(r.logLine));
        // What a journal cannot show is not told as a change made since.
        QCOMPARE(r.logLine.contains(QStringLiteral("does not show what that save replaced")), foundKind < 0);
        QCOMPARE(r.logLine.contains(QStringLiteral("were changed after that save")), foundKind >= 0);
    }
    QVERIFY(!QFileInfo::exists(dir.filePath(QStringLiteral(".y.ldt.vxtmp-Ab12Cd"))));
}

void TestSaveSet::journalNamingAFileOutsideTheSetIsRefused_data()
{
    // Each record's name, as the journal holds its bytes; whether it removes the file or puts a
    // hidden file planted beside it over it. The sums fit line_2.gpr2 (or the planted file).
    QTest::addColumn<bool>("removal");
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<QByteArray>("temporary");
    QTest::addColumn<QString>("shown");
    const QByteArray nul("line_2.gpr2\0.wav", 16);
    QTest::newRow("NUL in a removal") << true << nul << QByteArray() << "line_2.gpr2\\x00.wav";
    QTest::newRow("NUL in a write") << false << nul << QByteArray(".line_2.gpr2\0.wav.vxtmp-Ab12Cd", 30)
                                    << "line_2.gpr2\\x00.wav";
    QTest::newRow("a line feed in a removal") << true << QByteArray("line_2.gpr2\n.wav") << QByteArray() << "line_2.gpr2\\x0a.wav";
    QTest::newRow("another radargram's file") << true << QByteArray("line_2.gpr2") << QByteArray() << "line_2.gpr2";
    QTest::newRow("a write of another radargram's file") << false << QByteArray("line_2.gpr2")
                                                         << QByteArray(".line_2.gpr2.vxtmp-Ab12Cd") << "line_2.gpr2";
    QTest::newRow("a name in another folder") << true << QByteArray("../line_2.gpr2") << QByteArray() << "../line_2.gpr2";
}

void TestSaveSet::journalNamingAFileOutsideTheSetIsRefused()
{
    // A journal anyone made beside line.gpr2, naming another radargram's file so that the system
    // would be given that file's name: nothing is removed or put over it, and the reader says the
    // journal is refused, as an error.
    QFETCH(bool, removal);
    QFETCH(QByteArray, name);
    QFETCH(QByteArray, temporary);
    QFETCH(QString, shown);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("line.gpr2"));
    const QString other = dir.filePath(QStringLiteral("line_2.gpr2"));
    QVERIFY(QDir().mkpath(dir.filePath(QStringLiteral("sub"))));
    QVERIFY(writeTestFile(path, bytes(70000, 1)));
    const QByteArray otherContent = bytes(90000, 2);
    QVERIFY(writeTestFile(other, otherContent));
    QVERIFY(writeTestFile(dir.filePath(QStringLiteral("sub/line_2.gpr2")), otherContent));
    const QByteArray planted = bytes(80000, 3);
    const QString plantedPath = dir.filePath(QString::fromUtf8(QByteArray(temporary).left(temporary.indexOf('\0') < 0 ? temporary.size() : temporary.indexOf('\0'))));
    if (!removal)
        QVERIFY(writeTestFile(plantedPath, planted));
    const FileStamp before = FileStamp::of(other);
    QVERIFY(crafted::writeSetJournal(path, {{removal, name, temporary, removal ? otherContent : planted, -1, {}}}));

    const UnfinishedSave::Result r = UnfinishedSave::settleAndSweep(path, 0);
    QCOMPARE(readTestFile(other), otherContent);
    QVERIFY(FileStamp::of(other) == before);
    QCOMPARE(readTestFile(dir.filePath(QStringLiteral("sub/line_2.gpr2"))), otherContent);
    if (!removal)
        QCOMPARE(readTestFile(plantedPath), planted);
    QVERIFY(r.alarm);
    QVERIFY(r.readable());
    QVERIFY(r.set.removed.isEmpty() && r.set.finished.isEmpty());
    for (const QString &told : {r.logLine, r.userText})
        QVERIFY2(told.contains(QStringLiteral("names \"%1\", which is no file of the set").arg(shown)), qPrintable(told));
    QVERIFY(QFileInfo::exists(CompanionNames::saveJournalFileName(path) + QStringLiteral(".set-aside")));
}

void TestSaveSet::damagedSetJournalTellsTheRadargramHoldsTheSave()
{
    // An in-place save killed once its new bytes were on the disk and the journal of its set in
    // place; then the disk damaged that journal. The radargram holds that save's bytes beside the
    // older companions: the words say so, not that the changes of that save are lost.
    QTemporaryDir dir;
    QVERIFY(writeSet(dir.path(), oldSet()));
    QVERIFY(inKilledChild([&](const auto &at) { saveSet(dir.path(), QStringLiteral("patch"), at); }, QStringLiteral("forward")));
    const QString path = dir.filePath(QStringLiteral("y.gpr2"));
    const QString journal = CompanionNames::saveJournalFileName(path);
    QVERIFY(QFile::resize(journal, QFileInfo(journal).size() - 30));

    const UnfinishedSave::Result r = UnfinishedSave::settleAndSweep(path, 0);
    QCOMPARE(int(r.outcome), int(UnfinishedSave::Outcome::SetNotFinished));
    const SetContent next = newSet(QStringLiteral("patch"));
    QCOMPARE(readTestFile(path), next.files.value("y.gpr2"));
    QCOMPARE(readTestFile(dir.filePath(QStringLiteral("y.ldt"))), oldSet().files.value("y.ldt"));
    QVERIFY2(r.userText.contains(QStringLiteral("holds its changes")), qPrintable(r.userText));
    QVERIFY2(r.logLine.contains(QStringLiteral("holds its changes")), qPrintable(r.logLine));
    for (const QString &told : {r.logLine, r.userText})
        QVERIFY2(!told.contains(QStringLiteral("nothing of that save")) && !told.contains(QStringLiteral("are lost")),
                 qPrintable(told));
    // What that save wrote of its set is kept where the user sees it.
    QCOMPARE(readTestFile(dir.filePath(QStringLiteral("y.set-aside.ldt"))), next.files.value("y.ldt"));
}

void TestSaveSet::keptFileMovesWithTheCommit_data()
{
    QTest::addColumn<bool>("takenMeanwhile"); // a file put under the kept name after it was staged
    QTest::newRow("name free") << false;
    QTest::newRow("name taken before the commit") << true;
}

void TestSaveSet::keptFileMovesWithTheCommit()
{
    // A file of the set kept under another name of it: the copy is staged as a write that
    // replaces nothing and the original's removal waits for it. Nothing moves before the commit;
    // a file put under the kept name meanwhile stays, and so does the original.
    QFETCH(bool, takenMeanwhile);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("y.gpr2"));
    const QString track = dir.filePath(QStringLiteral("y.gps"));
    const QString kept = CompanionNames::replacedFileName(track, path, 1);
    QVERIFY(writeTestFile(path, bytes(1000, 1)));
    QVERIFY(writeTestFile(track, bytes(5000, 5)));
    SaveSet set(path);
    {
        SaveSet::Scope scope(set);
        QString error;
        QVERIFY2(SaveSet::keepAs(track, kept, &error), qPrintable(error));
        // Not onto a file of the set that is there, nor outside the set.
        QVERIFY(!SaveSet::keepAs(track, path, &error));
        QVERIFY(!SaveSet::keepAs(track, dir.filePath(QStringLiteral("z.gps")), &error));
    }
    QCOMPARE(set.entries().size(), size_t(2));
    QVERIFY(!QFileInfo::exists(kept));
    QCOMPARE(readTestFile(track), bytes(5000, 5));
    if (takenMeanwhile)
        QVERIFY(writeTestFile(kept, "put here meanwhile"));
    QStringList failed;
    QCOMPARE(set.commit(&failed), !takenMeanwhile);
    if (takenMeanwhile) {
        QCOMPARE(readTestFile(kept), QByteArray("put here meanwhile"));
        QCOMPARE(readTestFile(track), bytes(5000, 5));
        QCOMPARE(failed.size(), 2);
    } else {
        QCOMPARE(readTestFile(kept), bytes(5000, 5));
        QVERIFY(!QFileInfo::exists(track));
    }
    for (const QString &name : QDir(dir.path()).entryList(QDir::Files | QDir::Hidden))
        QVERIFY2(!name.contains(QStringLiteral(".vxtmp-")), qPrintable(name));
}

void TestSaveSet::newFileNotInPlaceIsKeptUntilItCan_data()
{
    QTest::addColumn<QString>("save");
    QTest::addColumn<QString>("stage");
    QTest::addColumn<QString>("obstacle"); // what stands at y.ldt when the reader comes
    QTest::addColumn<QString>("carrier");
    for (const char *obstacle : {"folder", "pipe"}) {
        QTest::addRow("replace, renamed, a %s, in place", obstacle) << "replace" << "renamed" << obstacle << "in place";
        QTest::addRow("patch, forward, a %s, in place", obstacle) << "patch" << "forward" << obstacle << "in place";
        QTest::addRow("companions, forward, a %s, in place", obstacle) << "companions" << "forward" << obstacle << "in place";
    }
    QTest::addRow("replace, renamed, a folder, cp -r") << "replace" << "renamed" << "folder" << "cp -r";
}

void TestSaveSet::newFileNotInPlaceIsKeptUntilItCan()
{
    // Killed once the radargram was in place, before its new layer file was; then something that
    // is no file stands at the layer file's name. The reader finishes the rest of the set, keeps
    // that save's layer file whole under a name the user sees, and leaves the journal: every open
    // names it, until the name is free and an open puts it in place.
    QFETCH(QString, save);
    QFETCH(QString, stage);
    QFETCH(QString, obstacle);
    QFETCH(QString, carrier);
    QTemporaryDir field;
    QTemporaryDir office(otherFileSystemRoot() + QStringLiteral("/vx-office-XXXXXX"));
    QVERIFY(field.isValid() && office.isValid());
    QVERIFY(writeSet(field.path(), oldSet()));
    QVERIFY(inKilledChild([&](const auto &at) { saveSet(field.path(), save, at); }, stage));
    const QString folder = carriedFolder(field.path(), office.path(), carrier);
    QVERIFY(!folder.isEmpty());
    const QString layers = folder + QStringLiteral("/y.ldt");
    const SetContent next = newSet(save);
    QVERIFY(QFile::remove(layers));
    if (obstacle == QLatin1String("folder"))
        QVERIFY(QDir().mkpath(layers));
    else
        QVERIFY(::mkfifo(QFile::encodeName(layers).constData(), 0644) == 0);
    const QString path = folder + QStringLiteral("/y.gpr2");
    const QString kept = folder + QStringLiteral("/y.set-aside.ldt");
    for (int open = 1; open <= 2; ++open) {
        const UnfinishedSave::Result r = UnfinishedSave::settleAndSweep(path, 0);
        QCOMPARE(int(r.outcome), int(UnfinishedSave::Outcome::KeptNew));
        QCOMPARE(readTestFile(path), next.files.value("y.gpr2"));
        QCOMPARE(readTestFile(kept), next.files.value("y.ldt"));
        for (const QString name : {"y.gps", "y.1.gp"})
            QCOMPARE(readTestFile(folder + QLatin1Char('/') + name), next.files.value(name));
        QVERIFY(!QFileInfo::exists(folder + QStringLiteral("/y.ard")));
        QVERIFY2(QFileInfo::exists(CompanionNames::saveJournalFileName(path)), qPrintable(QString::number(open)));
        QCOMPARE(r.set.unplaced, QStringList{QStringLiteral("y.ldt")});
        QVERIFY2(r.logLine.contains(QStringLiteral("the journal stays until it is: y.ldt (kept as y.set-aside.ldt: ")),
                 qPrintable(r.logLine));
        QVERIFY2(r.userText.contains(QStringLiteral("could not be put in place: y.ldt, whose new content is kept as y.set-aside.ldt")),
                 qPrintable(r.userText));
        // A save of the radargram does not begin over a set that is not whole.
        SaveJournal lock(path);
        QVERIFY(!lock.begin(SaveJournal::Kind::Lock, QFileInfo(path).size(), FileStamp::of(path)));
        QVERIFY(lock.unfinishedSet());
        QVERIFY2(lock.errorString().contains(QStringLiteral("y.set-aside.ldt")), qPrintable(lock.errorString()));
    }
    // The name is free again: the next open puts the save's file in place, and the set is whole.
    QVERIFY(QFileInfo(layers).isDir() ? QDir(layers).removeRecursively() : QFile::remove(layers));
    const UnfinishedSave::Result r = UnfinishedSave::settleAndSweep(path, 0);
    QCOMPARE(int(r.outcome), int(UnfinishedSave::Outcome::KeptNew));
    QCOMPARE(r.set.finished, QStringList{QStringLiteral("y.ldt")});
    QCOMPARE(setState(folder, save), QStringLiteral("new"));
    QVERIFY(!QFileInfo::exists(kept));
    QVERIFY(!QFileInfo::exists(CompanionNames::saveJournalFileName(path)));
    QCOMPARE(int(UnfinishedSave::settleAndSweep(path, 0).outcome), int(UnfinishedSave::Outcome::None));
}

void TestSaveSet::movedFileGoesOnlyOnceItsCopyIsThere()
{
    // A Save as onto y of a radargram without a track keeps y's track as y.replaced.gps: a copy
    // under that name, and the removal of y.gps once it is there. Killed right after the
    // radargram's rename, and then a folder stands at y.replaced.gps: the track stays under its
    // own name until its copy can go in place, and is never lost.
    QTemporaryDir dir;
    QVERIFY(writeSet(dir.path(), oldSet()));
    const QString path = dir.filePath(QStringLiteral("y.gpr2"));
    const QString track = dir.filePath(QStringLiteral("y.gps"));
    const QString kept = CompanionNames::replacedFileName(track, path, 1);
    const QByteArray saved = bytes(260000, 11);
    QVERIFY(inKilledChild(
        [&](const auto &at) {
            SaveJournal journal(path);
            if (!journal.begin(SaveJournal::Kind::Lock, QFileInfo(path).size(), FileStamp::of(path)))
                return;
            SaveSet set(path);
            {
                SaveSet::Scope scope(set);
                QString error;
                if (!SaveSet::keepAs(track, kept, &error))
                    return;
            }
            ReplacingFile out(path);
            if (!out.open() || out.file().write(saved) != saved.size()
                || !journal.begin(SaveJournal::Kind::Replace, saved.size(), FileStamp::of(path)))
                return;
            if (out.commit([&](const QFile &temporary, QString *) {
                    return journal.name(QFileInfo(temporary.fileName()).fileName(), FileStamp::ofDescriptor(temporary.handle()))
                        && journal.nameSet(set) && journal.seal();
                }))
                at("renamed");
        },
        QStringLiteral("renamed")));
    QVERIFY(QDir().mkpath(kept));
    UnfinishedSave::Result r = UnfinishedSave::settleAndSweep(path, 0);
    QCOMPARE(int(r.outcome), int(UnfinishedSave::Outcome::KeptNew));
    QCOMPARE(readTestFile(path), saved);
    QCOMPARE(readTestFile(track), oldSet().files.value("y.gps"));
    QVERIFY(r.set.unplaced.contains(QStringLiteral("y.replaced.gps")) && r.set.unplaced.contains(QStringLiteral("y.gps")));
    QVERIFY(QFileInfo::exists(CompanionNames::saveJournalFileName(path)));
    QVERIFY(QDir(kept).removeRecursively());
    r = UnfinishedSave::settleAndSweep(path, 0);
    QCOMPARE(readTestFile(kept), oldSet().files.value("y.gps"));
    QVERIFY(!QFileInfo::exists(track));
    QVERIFY(r.set.removed.contains(QStringLiteral("y.gps")));
    QVERIFY(!QFileInfo::exists(CompanionNames::saveJournalFileName(path)));
}

void TestSaveSet::journalNamingAnotherRadargramsFileIsRefused_data()
{
    // Records of a journal of x.gpr2 (two channels: its channel-2 files are x_2.ldt, x_2.ard),
    // beside a one-channel x_2.gpr2 whose own layer, area and voice-note files those names are.
    // Each refuses the journal; none of the files is touched.
    QTest::addColumn<bool>("removal");
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<QString>("shown");
    QTest::newRow("removal of x_2.ldt") << true << QByteArray("x_2.ldt") << "x_2.ldt";
    QTest::newRow("write of x_2.ard") << false << QByteArray("x_2.ard") << "x_2.ard";
    QTest::newRow("removal of x_2_3.wav") << true << QByteArray("x_2_3.wav") << "x_2_3.wav";
    // Two records of one name contradict each other: a journal no save writes.
    QTest::newRow("a write and a removal of x.gps") << false << QByteArray("x.gps") << "x.gps";
    // A temporary file's tail of the system's letters and ASCII digits only.
    QTest::newRow("a non-ASCII digit in a temporary's name") << false << QByteArray("x.ldt") << "x.ldt";
}

void TestSaveSet::journalNamingAnotherRadargramsFileIsRefused()
{
    QFETCH(bool, removal);
    QFETCH(QByteArray, name);
    QFETCH(QString, shown);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("x.gpr2"));
    QVERIFY(writeTestFile(path, bytes(70000, 1)));
    QVERIFY(writeTestFile(dir.filePath(QStringLiteral("x_2.gpr2")), bytes(60000, 2)));
    const QByteArray content = bytes(3000, 3);
    const QByteArray planted = bytes(3100, 4);
    QMap<QString, QByteArray> files;
    for (const QString file : {"x_2.ldt", "x_2.ard", "x_2_3.wav", "x.gps", "x.ldt"})
        files.insert(file, file == QString::fromUtf8(name) && removal ? content : bytes(2000, int(qHash(file) % 50)));
    QByteArray temporary = "." + name + ".vxtmp-Ab12Cd";
    const bool nonAscii = QTest::currentDataTag() == QByteArray("a non-ASCII digit in a temporary's name");
    if (nonAscii)
        temporary = "." + name + ".vxtmp-Ab" + QString(QChar(0x0661)).toUtf8() + "2Cd";
    if (nonAscii)
        shown = QString::fromUtf8(temporary);
    files.insert(QString::fromUtf8(temporary), planted);
    for (auto it = files.cbegin(); it != files.cend(); ++it)
        QVERIFY(writeTestFile(dir.filePath(it.key()), it.value()));
    QList<crafted::Record> records{{removal, name, removal ? QByteArray() : temporary, removal ? content : planted, 0, {}}};
    if (name == "x.gps")
        records << crafted::Record{true, name, {}, files.value(QStringLiteral("x.gps")), -1, {}};
    QVERIFY(crafted::writeSetJournal(path, records));

    const UnfinishedSave::Result r = UnfinishedSave::settleAndSweep(path, 0);
    QVERIFY(r.alarm);
    // A refused journal lost no file that may be its save's: a temporary file of the radargram's
    // own is kept where the user sees it, another radargram's stays as it is.
    if (name == "x.gps") {
        QCOMPARE(readTestFile(dir.filePath(QStringLiteral("x.set-aside.gps"))), files.take(QString::fromUtf8(temporary)));
        QCOMPARE(r.set.keptAside, QStringList{QStringLiteral("x.set-aside.gps")});
    } else {
        QVERIFY(r.set.keptAside.isEmpty());
    }
    for (auto it = files.cbegin(); it != files.cend(); ++it)
        QVERIFY2(readTestFile(dir.filePath(it.key())) == it.value(), qPrintable(it.key()));
    QVERIFY(r.set.removed.isEmpty() && r.set.finished.isEmpty());
    for (const QString &told : {r.logLine, r.userText})
        QVERIFY2(told.contains(QStringLiteral("names \"%1\", which is no file of the set").arg(shown)), qPrintable(told));
    QVERIFY(QFileInfo::exists(CompanionNames::saveJournalFileName(path) + QStringLiteral(".set-aside")));
}

void TestSaveSet::journalWhoseKindIsDamagedClaimsNeither_data()
{
    // The save killed at `stage` (none: a journal as anyone can make one, with no record but the
    // radargram's), the outcome, and what the words must say.
    QTest::addColumn<QString>("stage");
    QTest::addColumn<int>("outcome");
    QTest::addColumn<QString>("told");
    QTest::newRow("the journal of a patched radargram's set") << "forward" << int(UnfinishedSave::Outcome::SetNotFinished)
                                                              << "holds its changes";
    QTest::newRow("a patch journal, nothing patched") << "sealed" << int(UnfinishedSave::Outcome::NotReplaced)
                                                      << "nothing of that save is in the file";
    QTest::newRow("records that show no kind") << "" << int(UnfinishedSave::Outcome::NotReplaced) << "kind cannot be read";
}

void TestSaveSet::journalWhoseKindIsDamagedClaimsNeither()
{
    // A journal of an in-place save whose kind alone the disk damaged (4 read as 5): what it
    // records of the radargram is the file as that save found it (a patch), or as it left it (the
    // journal of its set). Its records tell which; where they cannot, the words claim neither:
    // never that nothing of that save is in the file, nor that its changes are lost, over a
    // radargram that holds them.
    QFETCH(QString, stage);
    QFETCH(int, outcome);
    QFETCH(QString, told);
    QTemporaryDir dir;
    QVERIFY(writeSet(dir.path(), oldSet()));
    const QString path = dir.filePath(QStringLiteral("y.gpr2"));
    if (stage.isEmpty())
        QVERIFY(crafted::writeSetJournal(path, {}));
    else
        QVERIFY(inKilledChild([&](const auto &at) { saveSet(dir.path(), QStringLiteral("patch"), at); }, stage));
    {
        QFile journal(CompanionNames::saveJournalFileName(path));
        QVERIFY(journal.open(QIODevice::ReadWrite) && journal.seek(8));
        QVERIFY(journal.write(QByteArray("\x05\0\0\0", 4)) == 4);
    }
    const QByteArray radargram = readTestFile(path);
    const UnfinishedSave::Result r = UnfinishedSave::settleAndSweep(path, 0);
    QCOMPARE(int(r.outcome), outcome);
    QCOMPARE(readTestFile(path), radargram);
    for (const QString &text : {r.logLine, r.userText}) {
        QVERIFY2(text.contains(told), qPrintable(text));
        if (stage != QLatin1String("sealed"))
            QVERIFY2(!text.contains(QStringLiteral("nothing of that save")) && !text.contains(QStringLiteral("are lost")), qPrintable(text));
    }
}

QTEST_GUILESS_MAIN(TestSaveSet)
#include "tst_saveset.moc"
