// VX_SeriesViewer as a program, in a suite tree of its own on a real X server, started on a series
// whose radargram was left by a save that did not finish: it settles the file before reading it
// and says so, or leaves it unread while another program is saving it. A journal that is not the
// file's own is set aside with the file left as it is, and the hidden files of other tools and of
// the user beside the radargram stay as they were.

#include "seriesfixtures.h"
#include "unfinishedsavefixture.h"

#include <QCoreApplication>
#include <QProcess>
#include <QScopeGuard>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

using unfinishedsave::Leftover;

namespace {

// 40 traces of 64 samples: half of the file ends among the traces, so a save cut there leaves
// the first traces new and the last ones old.
SeriesSpec seriesContent(bool newContent)
{
    SeriesSpec content;
    content.records = 40;
    content.samples = 64;
    content.firstDistance = newContent ? 9000 : 500;
    content.labels = {{newContent ? QStringLiteral("cable") : QStringLiteral("pipe"), 0x0000FF, 3}};
    content.value = [newContent](int r, int s) { return float(r * 1000 + s) + (newContent ? 0.5f : 0.0f); };
    return content;
}

// What the program read, from its debug log: the label texts and the first and last trace's
// distances, in the order logged.
QString readContent(const QString &log)
{
    QStringList seen;
    for (const QString &line : log.split(QStringLiteral("\r\n"))) {
        const QRegularExpressionMatch distances = QRegularExpression(QStringLiteral("Start distance: (-?\\d+), end distance: (-?\\d+)$")).match(line);
        if (distances.hasMatch())
            seen << distances.captured(1) + QLatin1Char('-') + distances.captured(2);
        const QRegularExpressionMatch label = QRegularExpression(QStringLiteral("Text label has been loaded: -?\\d+ -?\\d+ (.*)$")).match(line);
        if (label.hasMatch())
            seen << label.captured(1);
    }
    return seen.join(QLatin1Char(' '));
}

} // namespace

class TestSeriesViewerProgram : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void unfinishedSaveSettledBeforeTheRead_data();
    void unfinishedSaveSettledBeforeTheRead();

private:
    QString modules() const { return m_root.filePath(QStringLiteral("Modules")); }
    QString logPath() const { return modules() + QStringLiteral("/VX_SeriesViewer.log"); }

    QTemporaryDir m_root;
    QTemporaryDir m_tmp; // the program's temporary folder
};

void TestSeriesViewerProgram::initTestCase()
{
    QVERIFY(!QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty());
    QVERIFY(QDir().mkpath(modules()));
    QVERIFY(QFile::copy(QStringLiteral(VX_MODULES_DIR "/VX_SeriesViewer"), modules() + QStringLiteral("/VX_SeriesViewer")));
    QVERIFY(QFile::copy(QStringLiteral(VX_MODULES_DIR "/Depthbox.so"), modules() + QStringLiteral("/Depthbox.so")));
    QVERIFY(QFile::setPermissions(modules() + QStringLiteral("/VX_SeriesViewer"),
                                  QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
}

void TestSeriesViewerProgram::unfinishedSaveSettledBeforeTheRead_data()
{
    QTest::addColumn<int>("leftover");
    QTest::addColumn<QString>("logLine");  // the error log's line; %1 is the file
    QTest::addColumn<QString>("boxTitle");
    QTest::addColumn<QString>("content");  // what is read, and on the disk afterwards: old, new or nothing
    QTest::addColumn<QString>("kept");     // a file of the save's that stays beside the radargram

    QTest::newRow("patch cut short") << int(Leftover::PatchCutShort)
                                     << "The last save of %1 did not finish; its content before that save is restored" << "Warning" << "old" << "";
    QTest::newRow("replacement not renamed") << int(Leftover::ReplacementNotRenamed)
                                             << "The last save of %1 did not finish; its content before that save is restored" << "Warning" << "old" << "";
    QTest::newRow("replacement renamed") << int(Leftover::ReplacementRenamed)
                                         << "The last save of %1 did not finish, but its new content was complete and is kept" << "Warning" << "new" << "";
    QTest::newRow("another program saving") << int(Leftover::SaveRunning)
                                            << "Not opened: %1 is being written or moved by another program" << "Error" << "" << "";
    // The file under the name is not the one the journal was written for: nothing of the
    // journal goes into it, and the journal is kept for the user to judge.
    QTest::newRow("patch cut short, then another file moved in")
        << int(Leftover::PatchCutShortThenAnotherFile)
        << "The last save of %1 did not finish, and its journal does not fit the file now under that name: the file is left as it is, the journal is "
           "kept as %1.journal.set-aside"
        << "Warning" << "another" << "line.gpr2.journal.set-aside";
    QTest::newRow("patch cut short, folder copied with cp -a") << int(Leftover::PatchCutShortThenCopied)
                                                               << "The last save of %1 did not finish; its content before that save is restored" << "Warning"
                                                               << "old" << "";
    QTest::newRow("replacement not renamed, then deleted") << int(Leftover::ReplacementGone)
                                                           << "The last save of %1 did not finish; its content before that save is restored" << "Warning"
                                                           << "old" << "";
    QTest::newRow("journal cut short naming the radargram")
        << int(Leftover::JournalNamingTheRadargram)
        << "The last save of %1 did not finish and left a journal cut short or damaged, kept as %1.journal.set-aside: the file cannot be shown to be as "
           "it was before that save and may hold part of it"
        << "Warning" << "old" << "line.gpr2.journal.set-aside";
    // The journal, the only copy of the old bytes, is never taken for a lock: the half-saved file
    // is read as it is, and the user told so.
    QTest::newRow("patch cut short, one bit of its journal's kind flipped")
        << int(Leftover::PatchCutShortKindDamaged)
        << "The last save of %1 did not finish and left a journal cut short or damaged, kept as %1.journal.set-aside: the file cannot be shown to be as "
           "it was before that save and may hold part of it"
        << "Warning" << "mixed" << "line.gpr2.journal.set-aside";
    // One bit of a rewrite's journal's trailer flipped after its rename: no longer complete, but
    // the sums it keeps of the new file show that file whole under the name, and so it is told.
    QTest::newRow("replacement renamed, one bit of its journal's trailer flipped")
        << int(Leftover::ReplacementRenamedTrailerDamaged) << "The last save of %1 did not finish, but its new content was complete and is kept" << "Warning" << "new" << "";
    // A patch journal's kind read as a replace's: the half-saved file is never said to hold
    // nothing of that save.
    QTest::newRow("patch cut short, its journal's kind read as a replace")
        << int(Leftover::PatchCutShortKindReadAsReplace)
        << "The last save of %1 did not finish and left a journal cut short or damaged, kept as %1.journal.set-aside: the file cannot be shown to be as "
           "it was before that save and may hold part of it"
        << "Warning" << "mixed" << "line.gpr2.journal.set-aside";
}

void TestSeriesViewerProgram::unfinishedSaveSettledBeforeTheRead()
{
    QFETCH(int, leftover);
    QFETCH(QString, logLine);
    QFETCH(QString, boxTitle);
    QFETCH(QString, content);
    QFETCH(QString, kept);

    QTemporaryDir data;
    const QString path = writeSeriesFile(data.path(), QStringLiteral("line.gpr2"), seriesContent(false));
    QVERIFY(!path.isEmpty());
    const QByteArray before = readAllBytes(path);
    unfinishedsave::OthersFiles others;
    const QString placed = others.place(path);
    QVERIFY2(placed.isEmpty(), qPrintable(placed));
    QTemporaryDir staging;
    const QByteArray after = readAllBytes(writeSeriesFile(staging.path(), QStringLiteral("line.gpr2"), seriesContent(true)));
    QCOMPARE(after.size(), before.size());

    unfinishedsave::Saver saver;
    const QString left = saver.leave(Leftover(leftover), path, after);
    QVERIFY2(left.isEmpty(), qPrintable(left));
    const QByteArray crashed = readAllBytes(path);
    if (Leftover(leftover) == Leftover::PatchCutShort || Leftover(leftover) == Leftover::PatchCutShortKindDamaged
        || Leftover(leftover) == Leftover::PatchCutShortKindReadAsReplace)
        QVERIFY2(crashed != before && crashed != after, "the save was cut short in the middle of the file");

    QVERIFY(writeAllBytes(m_root.filePath(QStringLiteral("VX.cfg")), "DebugLog=Yes\r\nLanguage=en\r\n"));
    QVERIFY(writeAllBytes(m_root.filePath(QStringLiteral("Series.lst")), path.toUtf8() + "\n"));
    QProcess program;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    env.insert(QStringLiteral("TMPDIR"), m_tmp.path());
    env.insert(QStringLiteral("VX_SUSI_LIBRARY"), QStringLiteral("/nonexistent/libSUSI-4.00.so"));
    program.setProcessEnvironment(env);
    program.setProcessChannelMode(QProcess::ForwardedChannels);
    program.start(modules() + QStringLiteral("/VX_SeriesViewer"), {});
    QVERIFY2(program.waitForStarted(), qPrintable(program.errorString()));
    const auto stop = qScopeGuard([&] {
        program.kill();
        program.waitForFinished(30000);
    });

    // The error log says what was found and done, and the user is told before anything is read.
    const QString said = QStringLiteral("ERROR: ") + QString(logLine).replace(QLatin1String("%1"), path);
    QVERIFY2(unfinishedsave::waitForLog(logPath(), said), qPrintable(readAllBytes(logPath())));
    QVERIFY(!QString::fromLatin1(readAllBytes(logPath())).contains(QStringLiteral("Load file: ")));
    QVERIFY2(unfinishedsave::answerBox(program.processId(), boxTitle), qPrintable(readAllBytes(logPath())));

    if (content.isEmpty()) {
        // Refused: nothing of the file was read, and the other program's save goes on.
        QVERIFY2(unfinishedsave::waitForLog(logPath(), QStringLiteral("File loading error: %1").arg(path)),
                 qPrintable(readAllBytes(logPath())));
        const QString log = QString::fromLatin1(readAllBytes(logPath()));
        QVERIFY2(!log.contains(QStringLiteral("Load file: ")), qPrintable(log));
        QCOMPARE(readAllBytes(path), before);
        QVERIFY(QFileInfo::exists(path + QStringLiteral(".journal")));
        QCOMPARE(others.changed(), QString());
        return;
    }
    QVERIFY2(unfinishedsave::waitForLog(logPath(), QStringLiteral("File has been loaded: %1").arg(path)),
             qPrintable(readAllBytes(logPath())));
    // A half-saved file holds some of either; the others, one content whole.
    if (content != QLatin1String("mixed")) {
        const QString expected = content == QLatin1String("old") ? QStringLiteral("pipe 500-4400") : QStringLiteral("cable 9000-12900");
        QCOMPARE(readContent(QString::fromLatin1(readAllBytes(logPath()))), expected);
    }
    // The file holds that content whole, with nothing of the save left beside it but what it
    // keeps for the user, and the other tools' files as they were.
    QCOMPARE(readAllBytes(path), content == QLatin1String("old")       ? before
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

QTEST_GUILESS_MAIN(TestSeriesViewerProgram)
#include "tst_seriesviewerprogram.moc"
