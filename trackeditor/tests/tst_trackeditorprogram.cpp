// VX_TrackEditor as a program, in a suite tree of its own on a real X server, started on a
// radargram that a save which did not finish left behind: it settles the file before reading it
// or copying it into "INITIAL_FILE", and says so, or leaves it alone while another program is
// saving it.

#include "trackfixtures.h"
#include "unfinishedsavefixture.h"

#include <QCoreApplication>
#include <QProcess>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

using unfinishedsave::Leftover;

class TestTrackEditorProgram : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void unfinishedSaveSettledBeforeTheBackup_data();
    void unfinishedSaveSettledBeforeTheBackup();
};

void TestTrackEditorProgram::initTestCase()
{
    QVERIFY(!QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty());
}

void TestTrackEditorProgram::unfinishedSaveSettledBeforeTheBackup_data()
{
    QTest::addColumn<int>("leftover");
    QTest::addColumn<QString>("logLine");  // after "The last save of <file> did not finish"
    QTest::addColumn<QString>("content");  // what is read and backed up, and on the disk afterwards

    QTest::newRow("patch cut short") << int(Leftover::PatchCutShort) << "; its content before that save is restored"
                                     << "old";
    QTest::newRow("replacement not renamed") << int(Leftover::ReplacementNotRenamed)
                                             << "; its content before that save is restored" << "old";
    QTest::newRow("replacement renamed") << int(Leftover::ReplacementRenamed)
                                         << ", but its new content was complete and is kept" << "new";
    QTest::newRow("another program saving") << int(Leftover::SaveRunning) << ": another program is saving it now"
                                            << "";
}

void TestTrackEditorProgram::unfinishedSaveSettledBeforeTheBackup()
{
    QFETCH(int, leftover);
    QFETCH(QString, logLine);
    QFETCH(QString, content);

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
    QTemporaryDir staging;
    const QByteArray after = readAllBytes(writeRadargram(staging.path(), QStringLiteral("line.gpr2"), newContent));
    QCOMPARE(after.size(), before.size());

    unfinishedsave::Saver saver;
    const QString left = saver.leave(Leftover(leftover), path, after);
    QVERIFY2(left.isEmpty(), qPrintable(left));
    if (Leftover(leftover) == Leftover::PatchCutShort) {
        const QByteArray onDisk = readAllBytes(path);
        QVERIFY2(onDisk != before && onDisk != after, "the save was cut short in the middle of the file");
    }

    SuiteFolder root;
    const QString program = root.modules() + QStringLiteral("/VX_TrackEditor");
    QVERIFY(QFile::copy(QStringLiteral(VX_MODULES_DIR "/VX_TrackEditor"), program));
    const QString logPath = root.modules() + QStringLiteral("/VX_TrackEditor.log");
    QTemporaryDir tmp;
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    env.insert(QStringLiteral("TMPDIR"), tmp.path());
    env.insert(QStringLiteral("VX_SUSI_LIBRARY"), QStringLiteral("/nonexistent/libSUSI-4.00.so"));
    process.setProcessEnvironment(env);
    process.setProcessChannelMode(QProcess::ForwardedChannels);
    process.start(program, {QStringLiteral("file=") + path, QStringLiteral("mapmode=2")});
    QVERIFY2(process.waitForStarted(), qPrintable(process.errorString()));
    const auto stop = qScopeGuard([&] {
        process.kill();
        process.waitForFinished(30000);
    });

    // The error log says what was found and done, and the user is told before anything is read.
    const QString said = QStringLiteral("ERROR: The last save of %1 did not finish").arg(path) + logLine;
    QVERIFY2(unfinishedsave::waitForLog(logPath, said), qPrintable(readAllBytes(logPath)));
    QVERIFY(!QString::fromLatin1(readAllBytes(logPath)).contains(QStringLiteral("Load file: ")));
    QVERIFY2(unfinishedsave::answerBox(process.processId(), QStringLiteral("Warning")), qPrintable(readAllBytes(logPath)));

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
        return;
    }
    // The backup holds the content read whole, and so does the file, with nothing of the save
    // left beside it.
    const QByteArray whole = content == QLatin1String("old") ? before : after;
    QVERIFY(log.indexOf(QStringLiteral("Load file: %1").arg(path)) > log.indexOf(said));
    QCOMPARE(readAllBytes(backup), whole);
    QCOMPARE(readAllBytes(path), whole);
    QCOMPARE(QDir(data.path()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("line.gpr2")});
}

QTEST_GUILESS_MAIN(TestTrackEditorProgram)
#include "tst_trackeditorprogram.moc"
