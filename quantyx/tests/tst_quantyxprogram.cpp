// Quantyx as a program on a real X server, started as a user starts it with a radargram on its
// command line that a save which did not finish left behind: it settles the file before reading
// it and says so, or leaves it unread while another program is saving it. A journal that is not
// the file's own is set aside with the file left as it is, and the hidden files of other tools
// and of the user beside the radargram stay as they were. The session's end stops its wait for
// another program's save at once.

#include "craftedjournal.h"
#include "quantyxtestfiles.h"
#include "unfinishedsavefixture.h"

#include <QCoreApplication>
#include <QDir>
#include <QProcess>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>

using unfinishedsave::Leftover;
using unfinishedsave::readBytes;

namespace {

// 40 traces of 64 samples, old or new: they differ in the header's time range and step and in
// every sample. Half of the file ends among the traces.
QByteArray radargramBytes(bool newContent)
{
    TestRadargram r = TestRadargram::make(40, 64, [newContent](int t, int s) {
        return float((t * 7 + s) % 23) - (newContent ? 30.0f : 11.0f);
    });
    r.timeRange = newContent ? 250 : 100;
    r.step = newContent ? 40 : 10;
    return r.bytes();
}

bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

} // namespace

class TestQuantyxProgram : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void unfinishedSaveSettledBeforeTheRead_data();
    void unfinishedSaveSettledBeforeTheRead();
    void endWhileWaitingForAnotherSave();
    void journalNamingAnotherRadargramIsRefused_data();
    void journalNamingAnotherRadargramIsRefused();

private:
    QString logPath() const { return m_root.filePath(QStringLiteral("Quantyx.log")); }
    // Quantyx on a real X server with its debug log, as a user starts it with `path`.
    bool start(QProcess &program, const QString &path) const;

    QTemporaryDir m_root;
};

void TestQuantyxProgram::initTestCase()
{
    QVERIFY(!QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty());
    QVERIFY(QFile::copy(QStringLiteral(QUANTYX_PROGRAM), m_root.filePath(QStringLiteral("Quantyx"))));
    QVERIFY(QFile::setPermissions(m_root.filePath(QStringLiteral("Quantyx")),
                                  QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
}

bool TestQuantyxProgram::start(QProcess &program, const QString &path) const
{
    if (!writeFile(m_root.filePath(QStringLiteral("Quantyx.cfg")), "DebugLog=Yes\r\nAutoScale=No\r\n"))
        return false;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    program.setProcessEnvironment(env);
    program.setProcessChannelMode(QProcess::ForwardedChannels);
    program.setWorkingDirectory(m_root.path());
    program.start(m_root.filePath(QStringLiteral("Quantyx")), {path});
    return program.waitForStarted();
}

void TestQuantyxProgram::unfinishedSaveSettledBeforeTheRead_data()
{
    QTest::addColumn<int>("leftover");
    QTest::addColumn<QString>("logLine");  // the error log's line; %1 is the file
    QTest::addColumn<QString>("content");  // what is read, and on the disk afterwards: old, new or nothing
    QTest::addColumn<QString>("kept");     // a file of the save's that stays beside the radargram

    QTest::newRow("patch cut short") << int(Leftover::PatchCutShort) << "The last save of %1 did not finish; its content before that save is restored"
                                     << "old" << "";
    QTest::newRow("replacement not renamed") << int(Leftover::ReplacementNotRenamed)
                                             << "The last save of %1 did not finish; its content before that save is restored" << "old" << "";
    QTest::newRow("replacement renamed") << int(Leftover::ReplacementRenamed)
                                         << "The last save of %1 did not finish, but its new content was complete and is kept" << "new" << "";
    QTest::newRow("another program saving") << int(Leftover::SaveRunning) << "Not opened: %1 is being written or moved by another program"
                                            << "" << "";
    // The file under the name is not the one the journal was written for: nothing of the
    // journal goes into it, and the journal is kept for the user to judge.
    QTest::newRow("patch cut short, then another file moved in")
        << int(Leftover::PatchCutShortThenAnotherFile)
        << "The last save of %1 did not finish, and its journal does not fit the file now under that name: the file is left as it is, the journal is "
           "kept as %1.journal.set-aside"
        << "another" << "line.gpr2.journal.set-aside";
    QTest::newRow("patch cut short, folder copied with cp -a") << int(Leftover::PatchCutShortThenCopied)
                                                               << "The last save of %1 did not finish; its content before that save is restored" << "old" << "";
    QTest::newRow("replacement not renamed, then deleted") << int(Leftover::ReplacementGone)
                                                           << "The last save of %1 did not finish; its content before that save is restored" << "old" << "";
    QTest::newRow("journal cut short naming the radargram")
        << int(Leftover::JournalNamingTheRadargram)
        << "The last save of %1 did not finish and left a journal cut short or damaged, kept as %1.journal.set-aside: the file cannot be shown to be as "
           "it was before that save and may hold part of it"
        << "old" << "line.gpr2.journal.set-aside";
    // The journal, the only copy of the old bytes, is never taken for a lock: the half-saved file
    // is read as it is, and the user told so.
    QTest::newRow("patch cut short, one bit of its journal's kind flipped")
        << int(Leftover::PatchCutShortKindDamaged)
        << "The last save of %1 did not finish and left a journal cut short or damaged, kept as %1.journal.set-aside: the file cannot be shown to be as "
           "it was before that save and may hold part of it"
        << "mixed" << "line.gpr2.journal.set-aside";
    // One bit of a rewrite's journal's trailer flipped after its rename: no longer complete, but
    // the sums it keeps of the new file show that file whole under the name, and so it is told.
    QTest::newRow("replacement renamed, one bit of its journal's trailer flipped")
        << int(Leftover::ReplacementRenamedTrailerDamaged) << "The last save of %1 did not finish, but its new content was complete and is kept" << "new" << "";
    // A patch journal's kind read as a replace's: the half-saved file is never said to hold
    // nothing of that save.
    QTest::newRow("patch cut short, its journal's kind read as a replace")
        << int(Leftover::PatchCutShortKindReadAsReplace)
        << "The last save of %1 did not finish and left a journal cut short or damaged, kept as %1.journal.set-aside: the file cannot be shown to be as "
           "it was before that save and may hold part of it"
        << "mixed" << "line.gpr2.journal.set-aside";
}

void TestQuantyxProgram::unfinishedSaveSettledBeforeTheRead()
{
    QFETCH(int, leftover);
    QFETCH(QString, logLine);
    QFETCH(QString, content);
    QFETCH(QString, kept);

    QTemporaryDir data;
    const QString path = data.filePath(QStringLiteral("line.gpr2"));
    const QByteArray before = radargramBytes(false);
    const QByteArray after = radargramBytes(true);
    QVERIFY(writeFile(path, before));
    unfinishedsave::OthersFiles others;
    const QString placed = others.place(path);
    QVERIFY2(placed.isEmpty(), qPrintable(placed));

    unfinishedsave::Saver saver;
    const QString left = saver.leave(Leftover(leftover), path, after);
    QVERIFY2(left.isEmpty(), qPrintable(left));
    const QByteArray crashed = readBytes(path);
    if (Leftover(leftover) == Leftover::PatchCutShort || Leftover(leftover) == Leftover::PatchCutShortKindDamaged
        || Leftover(leftover) == Leftover::PatchCutShortKindReadAsReplace)
        QVERIFY2(crashed != before && crashed != after, "the save was cut short in the middle of the file");

    QProcess program;
    const auto stop = qScopeGuard([&] {
        program.kill();
        program.waitForFinished(30000);
    });
    QVERIFY2(start(program, path), qPrintable(program.errorString()));

    // The error log says what was found and done, and the user is told before anything is read.
    const QString said = QStringLiteral("ERROR: ") + QString(logLine).replace(QLatin1String("%1"), path);
    QVERIFY2(unfinishedsave::waitForLog(logPath(), said), qPrintable(readBytes(logPath())));
    QVERIFY(!QString::fromLatin1(readBytes(logPath())).contains(QStringLiteral("Load file: ")));
    // A file that may be read is a warning; one that must not (another program saves it) an error.
    // The suite's shared texts are English, and so are their titles.
    const QString boxTitle = content.isEmpty() ? QStringLiteral("Error") : QStringLiteral("Warning");
    QVERIFY2(unfinishedsave::answerBox(program.processId(), boxTitle), qPrintable(readBytes(logPath())));

    if (content.isEmpty()) {
        // Refused: the load ends with the box, and the other program's save goes on.
        QTest::qWait(1000);
        QCOMPARE(program.state(), QProcess::Running);
        const QString log = QString::fromLatin1(readBytes(logPath()));
        QVERIFY2(!log.contains(QStringLiteral("Load file: ")), qPrintable(log));
        QCOMPARE(readBytes(path), before);
        QVERIFY(QFileInfo::exists(path + QStringLiteral(".journal")));
        QCOMPARE(others.changed(), QString());
        return;
    }
    // The header read: the time range and the step of one content.
    const QString read = content == QLatin1String("old") ? QStringLiteral("Samples=64 Tall=100, Dx=10")
                                                         : QStringLiteral("Samples=64 Tall=250, Dx=40");
    QVERIFY2(unfinishedsave::waitForLog(logPath(), QStringLiteral("Samples=64 Tall=")), qPrintable(readBytes(logPath())));
    QVERIFY2(QString::fromLatin1(readBytes(logPath())).contains(read), qPrintable(readBytes(logPath())));
    // The file holds that content whole, with nothing of the save left beside it but what it
    // keeps for the user, and the other tools' files as they were.
    QCOMPARE(readBytes(path), content == QLatin1String("old")       ? before
        : content == QLatin1String("another") ? unfinishedsave::anotherVersion(after)
        : content == QLatin1String("mixed")   ? crashed
                                              : after);
    QCOMPARE(others.changed(), QString());
    QStringList beside = others.names() << QStringLiteral("line.gpr2");
    if (!kept.isEmpty())
        beside << kept;
    beside.sort();
    QStringList found = QDir(data.path()).entryList(QDir::Files | QDir::Hidden);
    found.sort();
    QCOMPARE(found, beside);
}

void TestQuantyxProgram::endWhileWaitingForAnotherSave()
{
    // Another program is saving the radargram Quantyx is started with: it waits for that save,
    // and SIGTERM ends the wait and the program, without a box nobody would read, with the file
    // and the other program's save left as they are.
    QTemporaryDir data;
    const QString path = data.filePath(QStringLiteral("line.gpr2"));
    const QByteArray before = radargramBytes(false);
    QVERIFY(writeFile(path, before));
    unfinishedsave::Saver saver;
    const QString left = saver.leave(Leftover::SaveRunning, path, radargramBytes(true));
    QVERIFY2(left.isEmpty(), qPrintable(left));

    QFile::remove(logPath());
    QProcess program;
    const auto stop = qScopeGuard([&] {
        program.kill();
        program.waitForFinished(30000);
    });
    QVERIFY2(start(program, path), qPrintable(program.errorString()));
    QVERIFY2(unfinishedsave::waitForLog(logPath(), QStringLiteral("%1 is being written or moved by another program: it is "
                                                                   "waited for").arg(path)),
             qPrintable(readBytes(logPath())));
    QCOMPARE(::kill(pid_t(program.processId()), SIGTERM), 0);
    QVERIFY2(program.waitForFinished(30000), qPrintable(readBytes(logPath())));
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    QCOMPARE(program.exitCode(), 0);

    const QString log = QString::fromLatin1(readBytes(logPath()));
    QVERIFY2(log.contains(QStringLiteral("Not opened, the program is ending: %1 is being written or moved by another program").arg(path)),
             qPrintable(log));
    // Not the line of a wait that ran out.
    QVERIFY2(!log.contains(QStringLiteral("Not opened: ")), qPrintable(log));
    QVERIFY2(!log.contains(QStringLiteral("Load file: ")), qPrintable(log));
    QCOMPARE(readBytes(path), before);
    QVERIFY(QFileInfo::exists(path + QStringLiteral(".journal")));
}

void TestQuantyxProgram::journalNamingAnotherRadargramIsRefused_data()
{
    // A journal made on purpose beside line.gpr2: its record names "line_2.gpr2\0.wav", which
    // the system would take for line_2.gpr2, with sums that fit the file it would remove, or the
    // hidden file it would put over it.
    QTest::addColumn<bool>("removal");
    QTest::newRow("removal") << true;
    QTest::newRow("write") << false;
}

void TestQuantyxProgram::journalNamingAnotherRadargramIsRefused()
{
    QFETCH(bool, removal);
    QTemporaryDir data;
    const QString path = data.filePath(QStringLiteral("line.gpr2"));
    const QString other = data.filePath(QStringLiteral("line_2.gpr2"));
    QVERIFY(writeFile(path, radargramBytes(false)));
    const QByteArray otherContent = radargramBytes(true);
    QVERIFY(writeFile(other, otherContent));
    const QByteArray planted = otherContent.left(otherContent.size() / 2);
    const QString plantedPath = data.filePath(QStringLiteral(".line_2.gpr2"));
    if (!removal)
        QVERIFY(writeFile(plantedPath, planted));
    QVERIFY(crafted::writeSetJournal(path, {{removal, QByteArray("line_2.gpr2\0.wav", 16),
                                             QByteArray(".line_2.gpr2\0.wav.vxtmp-Ab12Cd", 30),
                                             removal ? otherContent : planted, -1, {}}}));

    QProcess program;
    const auto stop = qScopeGuard([&] {
        program.kill();
        program.waitForFinished(30000);
    });
    QVERIFY2(start(program, path), qPrintable(program.errorString()));
    const QString said = QStringLiteral("ERROR: The save journal %1.journal names \"line_2.gpr2\\x00.wav\"").arg(path);
    QVERIFY2(unfinishedsave::waitForLog(logPath(), said), qPrintable(readBytes(logPath())));
    QVERIFY2(unfinishedsave::answerBox(program.processId(), QStringLiteral("Error")), qPrintable(readBytes(logPath())));
    // The radargram is read as it is.
    QVERIFY2(unfinishedsave::waitForLog(logPath(), QStringLiteral("Samples=64 Tall=100, Dx=10")), qPrintable(readBytes(logPath())));
    QCOMPARE(readBytes(other), otherContent);
    if (!removal)
        QCOMPARE(readBytes(plantedPath), planted);
}

QTEST_GUILESS_MAIN(TestQuantyxProgram)
#include "tst_quantyxprogram.moc"
