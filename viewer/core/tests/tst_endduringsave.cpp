// A request to end that reaches the real VX_Viewer while it saves a large radargram: the save
// goes to its end (or to its own rollback when the disk refuses it) and only then does the
// program end, at once, with a log line that says which, naming the file the user opened (the
// archive, for a radargram from a .gprx); without a save, the line names the unsaved changes.
// The viewer runs on a real X server and is driven as a user drives it (a double-click labels a
// trace, Ctrl+S, Yes), the end comes as SIGTERM (or as SIGHUP, from a closed terminal or a
// logout) while the save's files are there, and a failing save is made with a file-size limit
// (RLIMIT_FSIZE) in the viewer's process.
#include "viewerdriver.h"

#include <QByteArray>
#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

#include <cmath>
#include <csignal>
#include <sys/resource.h>
#include <vector>

using namespace ViewerDrive;

namespace {

// 100000 traces of 512 samples: 209 MB, saved in place in a few tenths of a second on an idle
// machine, which is time enough to be seen saving.
constexpr int kTraces = 100000;
constexpr int kSamples = 512;
// The label the radargram comes with, far from the one the test adds.
constexpr int kPipeTrace = 90000;
// Where the double-click lands in the main window: on the picture, right of the time ruler.
constexpr int kClickX = 250;
constexpr int kClickY = 500;

bool run(const QString &program, const QStringList &arguments, const QString &folder = QString())
{
    QProcess p;
    p.setWorkingDirectory(folder);
    p.setProcessChannelMode(QProcess::ForwardedChannels);
    p.start(program, arguments);
    return p.waitForFinished(kDeadlineMs * 2) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

// The lines of the viewer's log that tell of the save and the end, for a failure's message.
QString saveLines(const QString &log)
{
    static const QRegularExpression telling(QStringLiteral("ERROR|Ended|End requested|Save RD|Not shown|saved|Unanswered"));
    QStringList lines = log.split(QLatin1Char('\n')).filter(telling);
    return lines.mid(qMax(0, int(lines.size()) - 30)).join(QLatin1Char('\n'));
}

// Every file under the folders, hidden ones included.
QSet<QString> filesUnder(const QStringList &folders)
{
    QSet<QString> files;
    for (const QString &folder : folders) {
        QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
        while (it.hasNext())
            files.insert(it.next());
    }
    return files;
}

QByteArray sha256(const QString &path)
{
    QFile f(path);
    QCryptographicHash hash(QCryptographicHash::Sha256);
    return f.open(QIODevice::ReadOnly) && hash.addData(&f) ? hash.result() : QByteArray();
}

} // namespace

class TestEndDuringSave : public QObject, private ViewerDriver
{
    Q_OBJECT

private slots:
    void initTestCase();
    void endWaitsForTheSave_data();
    void endWaitsForTheSave();
};

void TestEndDuringSave::initTestCase()
{
    setUpDriver();
}

void TestEndDuringSave::endWaitsForTheSave_data()
{
    QTest::addColumn<bool>("archive");   // opened from line.gprx, else line.gpr2
    QTest::addColumn<bool>("saving");    // the end during a save, else with the label unsaved
    QTest::addColumn<bool>("refused");   // a file-size limit makes the save fail
    QTest::addColumn<QList<int>>("ends");  // the signals sent, one right after the other

    const QList<int> term{SIGTERM};
    QTest::newRow(".gpr2 saved") << false << true << false << term;
    QTest::newRow(".gpr2, save fails") << false << true << true << term;
    QTest::newRow(".gpr2 unsaved") << false << false << false << term;
    QTest::newRow(".gprx saved") << true << true << false << term;
    QTest::newRow(".gprx, save fails") << true << true << true << term;
    QTest::newRow(".gprx unsaved") << true << false << false << term;
    // The terminal it was started from closed; a desktop's logout sends SIGHUP after SIGTERM.
    const QList<int> hangUp{SIGHUP};
    QTest::newRow(".gpr2 saved, SIGHUP") << false << true << false << hangUp;
    QTest::newRow(".gpr2 unsaved, SIGHUP") << false << false << false << hangUp;
    QTest::newRow(".gpr2 saved, logout") << false << true << false << QList<int>{SIGTERM, SIGHUP};
}

void TestEndDuringSave::endWaitsForTheSave()
{
    QFETCH(bool, archive);
    QFETCH(bool, saving);
    QFETCH(bool, refused);
    QFETCH(QList<int>, ends);

    QTemporaryDir data;
    QVERIFY(data.isValid());
    const QString radargram = data.filePath(QStringLiteral("line.gpr2"));
    // One pulse, its strength stepping from trace to trace: worked out once, not for each of the
    // 51 million samples.
    std::vector<float> shape(kSamples);
    for (int i = 0; i < kSamples; ++i)
        shape[size_t(i)] = float(8000.0 * std::sin(0.25 * i) * std::exp(-0.01 * i));
    QVERIFY(writeRadargram(radargram, {kTraces, kSamples, kPipeTrace},
                           [&shape](int k, int i) { return shape[size_t(i)] * float(1 + k % 7); }));
    const QByteArray original = readAll(radargram);
    QVERIFY(original.size() > qint64(kTraces) * (44 + 4 * kSamples));
    QString opened = radargram;
    if (archive) {
        // The survey's files packed by the real zip, stored, as the suite packs them.
        opened = data.filePath(QStringLiteral("line.gprx"));
        const QStringList files = QDir(data.path()).entryList(QDir::Files);
        QVERIFY(run(QStringLiteral("zip"), QStringList{QStringLiteral("-q"), QStringLiteral("-0"), opened} + files, data.path()));
        for (const QString &file : files)
            QVERIFY(QFile::remove(data.filePath(file)));
    }
    const QStringList namesBefore = QDir(data.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    const QByteArray openedHash = sha256(opened);

    DrivenViewer viewer;
    // The radargram (and the archive's unpacked copy) fit; the label the save appends to the
    // radargram's end does not, so the save fails after it has read and kept everything.
    const rlim_t limit = refused ? rlim_t(original.size() + 16) : RLIM_INFINITY;
    viewer.process.setChildProcessModifier([limit] {
        if (limit != RLIM_INFINITY) {
            const struct rlimit fsize = {limit, limit};
            ::setrlimit(RLIMIT_FSIZE, &fsize);
        }
        // Whatever this test was started with (`nohup` leaves SIGHUP ignored, and the viewer keeps
        // it so): the viewer is started as from a terminal.
        std::signal(SIGHUP, SIG_DFL);
    });
    startShown(viewer, opened, data.path());
    if (QTest::currentTestFailed())
        return;
    // Kept while it runs: a process that has gone says 0, and a signal to 0 would reach this test's group.
    const qint64 pid = viewer.pid();

    // A label on a trace (the map link is told of each new one), then Ctrl+S.
    QVERIFY(click(viewer, kClickX, kClickY, 2, From::Window));
    const QString labelled = QStringLiteral("Set label command has been sent to the map window");
    QVERIFY2(!waitForLog(viewer, {labelled}).isEmpty(), qPrintable(viewer.log().right(900)));
    QSet<QString> saveFiles;
    if (saving) {
        QVERIFY(key(viewer, QStringLiteral("ctrl+s")));
        const QString box = waitForWindow(viewer, QStringLiteral("^Confirmation$"));
        QVERIFY2(!box.isEmpty(), qPrintable(windowsOf(viewer) + QLatin1Char('\n') + viewer.log().right(900)));

        // Yes starts the save. Its files (the journal or the temporary file beside the radargram,
        // in the archive's work folder for a .gprx) say that it runs: the signal then.
        const QStringList watched{data.path(), viewer.tmp.path()};
        const QSet<QString> filesBefore = filesUnder(watched);
        bool ok = false;
        xdotool({QStringLiteral("windowfocus"), QStringLiteral("--sync"), box}, &ok);
        QVERIFY(ok);
        xdotool({QStringLiteral("key"), QStringLiteral("alt+y")}, &ok);
        QVERIFY(ok);
        QDeadlineTimer started(kDeadlineMs);
        while (saveFiles.isEmpty() && !started.hasExpired() && viewer.process.state() == QProcess::Running) {
            saveFiles = filesUnder(watched) - filesBefore;
            if (saveFiles.isEmpty())
                QThread::msleep(1);
        }
        QVERIFY2(!saveFiles.isEmpty(), qPrintable(viewer.log().right(900)));
    }
    for (const int signalNumber : std::as_const(ends))
        QCOMPARE(::kill(pid_t(pid), signalNumber), 0);

    // Nobody answers anything now: the program must end by itself.
    const bool ended = viewer.process.waitForFinished(kDeadlineMs);
    const QString windows = ended ? QString() : windowsOf(viewer);
    QVERIFY2(ended, qPrintable(QStringLiteral("still running after the signal; its windows: %1; the save's files: %2\n%3")
                                   .arg(windows, QStringList(saveFiles.cbegin(), saveFiles.cend()).join(QLatin1Char(' ')),
                                        saveLines(viewer.log()))));
    QCOMPARE(viewer.process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(viewer.process.exitCode(), 0);

    // One line says what became of the changes, naming the file that was opened, and nothing
    // else claims otherwise.
    const QString text = viewer.log();
    const QStringList lines{QStringLiteral("Ended on request after the save of %1 finished").arg(opened),
                            QStringLiteral("Ended on request: the save of %1 failed, %1 is as it was before that save").arg(opened),
                            QStringLiteral("Ended on request: the changes to %1 are not saved").arg(opened)};
    const QString expected = lines.at(!saving ? 2 : refused ? 1 : 0);
    QVERIFY2(text.contains(expected), qPrintable(saveLines(text)));
    QCOMPARE(text.count(QStringLiteral("Ended on request")), 1);

    // Nothing of the save is left beside the file, and the file is whole: the old one after a
    // failed save, the old one with the new label after a finished one.
    // (A save writes only what it changed: the label's save makes no gain profile beside it.)
    QCOMPARE(QDir(data.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot), namesBefore);
    if (!saving || refused) {
        QCOMPARE(sha256(opened), openedHash);
        return;
    }
    QByteArray saved;
    if (archive) {
        const QString unpacked = data.filePath(QStringLiteral("unpacked"));
        QVERIFY(run(QStringLiteral("unzip"), {QStringLiteral("-q"), opened, QStringLiteral("line.gpr2"), QStringLiteral("-d"), unpacked}));
        saved = readAll(unpacked + QStringLiteral("/line.gpr2"));
    } else {
        saved = readAll(radargram);
    }
    const QString difference = oneLabelAdded(original, saved);
    QVERIFY2(difference.isEmpty(), qPrintable(difference));
}

QTEST_GUILESS_MAIN(TestEndDuringSave)
#include "tst_endduringsave.moc"
