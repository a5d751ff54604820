// The viewer with a label not saved when its X server goes away (killed, as when it crashes): no
// box can ask about the change, so the program ends as on a request to end. The log says that
// the display was lost and names the changes that are not saved; the radargram is as it was; the
// program ends with a status that is not 0.
#include "viewerdriver.h"
#include "xtestkeys.h"

#include <QTemporaryDir>
#include <QtTest>

#include <csignal>

using namespace ViewerDrive;

class TestViewerDisplayLoss : public QObject, private ViewerDriver
{
    Q_OBJECT

private slots:
    void initTestCase() { setUpDriver(); }
    void unsavedLabelNamed();
};

void TestViewerDisplayLoss::unsavedLabelNamed()
{
    const pid_t server = testXServer();
    QVERIFY2(server > 0, "runs on an X server of its own (cmake/xvfbtest)");
    QTemporaryDir data;
    QTemporaryDir workFolder;
    QVERIFY(data.isValid() && workFolder.isValid());
    const QString path = data.filePath(QStringLiteral("line.gpr2"));
    QVERIFY(writeRadargram(path, {600, 128, 441}));
    const QByteArray original = readAll(path);
    DrivenViewer viewer;
    startShown(viewer, path, workFolder.path());
    if (QTest::currentTestFailed())
        return;
    // A double click places a label.
    QVERIFY(click(viewer, kPictureX, kPictureY, 2));
    QVERIFY2(!waitForLog(viewer, {QStringLiteral("Label added on trace")}).isEmpty(), qPrintable(viewer.log().right(3000)));

    QCOMPARE(::kill(server, SIGKILL), 0);
    QVERIFY(viewer.process.waitForFinished(kDeadlineMs));
    QCOMPARE(viewer.process.exitStatus(), QProcess::NormalExit);
    QVERIFY(viewer.process.exitCode() != 0);
    const QString log = viewer.log();
    QVERIFY2(log.contains(QStringLiteral("Display lost (The X11 connection broke")), qPrintable(log.right(3000)));
    QVERIFY2(log.contains(QStringLiteral("Display lost: the changes to %1 are not saved").arg(path)), qPrintable(log.right(3000)));
    QCOMPARE(readAll(path), original);
}

QTEST_GUILESS_MAIN(TestViewerDisplayLoss)
#include "tst_viewerdisplayloss.moc"
