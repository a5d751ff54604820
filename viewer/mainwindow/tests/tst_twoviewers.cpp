// Two VX_Viewer programs on one radargram, each in a suite tree of its own, on a real X server
// and driven as a user drives them: a double-click on the picture adds a label, Ctrl+S saves,
// the message boxes are answered with keys (xdotool, through XTEST). The first viewer saves; the
// second, which read the file before that save, must ask before its own save overwrites it, and
// do what the answer says.
#include "viewerdriver.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QProcess>
#include <QSet>
#include <QTemporaryDir>
#include <QtEndian>
#include <QtTest>

using namespace ViewerDrive;

namespace {

constexpr int kTraces = 600;
constexpr int kSamples = 128;
// The label the radargram comes with.
constexpr int kPipeTrace = 441;
// Where each viewer double-clicks, in its window: the picture starts after the time ruler at the
// window's left edge and, for this many traces on a 1920-pixel screen, shows one trace per pixel
// column, so these land near traces 170 and 370, apart from each other and from the pipe's label.
constexpr int kClickY = 500;
constexpr int kFirstClickX = 250;
constexpr int kSecondClickX = 450;

struct Label {
    qint32 colour = 0;
    QByteArray text;
    bool operator==(const Label &) const = default;
};

// What a radargram file holds, read from its bytes by the layout alone: the header's label count
// (int32 at 32), the label id of each labelled trace (word 7 of its record), the label records
// at the end of the file by id, and the samples of every record.
struct Radargram {
    bool valid = false;
    qint32 labelCount = -1;
    QMap<int, int> labelIds;    // trace -> label id
    QMap<int, Label> labels;    // id -> record
    QByteArray samples;

    static Radargram read(const QByteArray &bytes)
    {
        Radargram r;
        auto int32At = [&](qint64 offset) { return qFromLittleEndian<qint32>(bytes.constData() + offset); };
        if (bytes.size() < 1536)
            return r;
        const qint32 traces = int32At(24);
        const qint32 samples = int32At(28);
        r.labelCount = int32At(32);
        const qint64 dataStart = 1536 + 4 * qint64(samples);
        const qint64 recordSize = 44 + 4 * qint64(samples);
        const qint64 labelsStart = bytes.size() - 48 * qint64(r.labelCount);
        if (traces <= 0 || samples <= 0 || r.labelCount < 0 || labelsStart < dataStart + traces * recordSize)
            return r;
        for (int k = 0; k < traces; ++k) {
            const qint64 record = dataStart + k * recordSize;
            if (const qint32 id = int32At(record + 28))
                r.labelIds.insert(k, id);
            r.samples += bytes.mid(record + 44, recordSize - 44);
        }
        for (int n = 0; n < r.labelCount; ++n) {
            const qint64 at = labelsStart + 48 * qint64(n);
            const QByteArray field = bytes.mid(at + 8, 40);
            r.labels.insert(int32At(at), Label{int32At(at + 4), field.left(field.indexOf('\0'))});
        }
        r.valid = true;
        return r;
    }

    // Traces labelled here and not in `before`.
    QList<int> labelledSince(const Radargram &before) const
    {
        QList<int> added;
        for (auto it = labelIds.cbegin(); it != labelIds.cend(); ++it) {
            if (!before.labelIds.contains(it.key()))
                added << it.key();
        }
        return added;
    }

    // The record of the label on `trace`; an empty text and colour -1 when there is none.
    Label labelOn(int trace) const
    {
        return labelIds.contains(trace) ? labels.value(labelIds.value(trace), Label{-1, {}}) : Label{-1, {}};
    }
};

} // namespace

class TestTwoViewers : public QObject, private ViewerDriver
{
    Q_OBJECT

private slots:
    void initTestCase();
    void laterSaveAsksBeforeOverwriting_data();
    void laterSaveAsksBeforeOverwriting();
    void archiveSavedByTwoAtOnce();
};

void TestTwoViewers::initTestCase()
{
    setUpDriver();
}

void TestTwoViewers::laterSaveAsksBeforeOverwriting_data()
{
    QTest::addColumn<QString>("keys");     // the answer to "Overwrite it?"
    QTest::addColumn<bool>("overwrite");

    QTest::newRow("No") << QStringLiteral("Escape") << false;
    QTest::newRow("Yes") << QStringLiteral("alt+y") << true;
}

void TestTwoViewers::laterSaveAsksBeforeOverwriting()
{
    QFETCH(QString, keys);
    QFETCH(bool, overwrite);

    QTemporaryDir data;
    QTemporaryDir workFolder;
    QVERIFY(data.isValid() && workFolder.isValid());
    const QString path = data.filePath(QStringLiteral("line.gpr2"));
    QVERIFY(writeRadargram(path, {kTraces, kSamples, kPipeTrace}));
    const Radargram original = Radargram::read(readAll(path));
    QVERIFY(original.valid);
    QCOMPARE(original.labelCount, 1);
    QCOMPARE(original.labelIds.keys(), QList<int>{kPipeTrace});

    DrivenViewer first;
    DrivenViewer second;
    startShown(first, path, workFolder.path());
    startShown(second, path, workFolder.path());
    if (QTest::currentTestFailed())
        return;

    // The first viewer labels a trace and saves, confirming what every save asks.
    QVERIFY(click(first, kFirstClickX, kClickY, 2, From::Window));
    QVERIFY(key(first, QStringLiteral("ctrl+s")));
    QVERIFY2(answer(first, QStringLiteral("Confirmation"), QStringLiteral("alt+y")), qPrintable(windowsOf(first)));
    QVERIFY2(!waitForLog(first, {QStringLiteral("Save of %1 ended: saved").arg(path)}).isEmpty(), qPrintable(first.log().right(3000)));
    const QByteArray firstSaved = readAll(path);
    const Radargram byFirst = Radargram::read(firstSaved);
    QVERIFY(byFirst.valid);
    QCOMPARE(byFirst.labelCount, original.labelCount + 1);
    const QList<int> firstLabel = byFirst.labelledSince(original);
    QCOMPARE(firstLabel.size(), 1);
    // Nobody else had changed the file: the first save asked nothing more.
    QVERIFY(!first.log().contains(QStringLiteral("changed by another program")));
    const QMap<QString, QByteArray> afterFirst = folderContent(data.path());

    // The second viewer, which read the file before that save, labels another trace and saves.
    QVERIFY(click(second, kSecondClickX, kClickY, 2, From::Window));
    QVERIFY(key(second, QStringLiteral("ctrl+s")));
    QVERIFY2(answer(second, QStringLiteral("Confirmation"), QStringLiteral("alt+y")), qPrintable(windowsOf(second)));
    const QString question = waitForWindow(second, QStringLiteral("^Warning$"));
    QVERIFY2(!question.isEmpty(),
             qPrintable(QStringLiteral("The second viewer did not ask (its windows: %1); the file is %2")
                            .arg(windowsOf(second),
                                 readAll(path) == firstSaved ? QStringLiteral("as the first viewer saved it")
                                                             : QStringLiteral("overwritten"))));
    const QString changed = QStringLiteral("%1 has been changed by another program since it was opened").arg(path);
    const int asked = second.log().indexOf(changed);
    QVERIFY2(asked >= 0, qPrintable(second.log().right(3000)));
    // The file is left alone while the question waits.
    QCOMPARE(folderContent(data.path()), afterFirst);
    QVERIFY(answer(second, QStringLiteral("Warning"), keys));

    if (!overwrite) {
        const QString left = QStringLiteral("Not saved: %1 is left as the other program wrote it").arg(path);
        QVERIFY2(!waitForLog(second, {left}, asked).isEmpty(), qPrintable(second.log().right(3000)));
        QCOMPARE(folderContent(data.path()), afterFirst);
        // The label stays an unsaved change: Save is still there and asks again.
        QVERIFY(key(second, QStringLiteral("ctrl+s")));
        QVERIFY2(answer(second, QStringLiteral("Confirmation"), QStringLiteral("Escape")),
                 qPrintable(windowsOf(second)));
    } else {
        QVERIFY2(!waitForLog(second, {QStringLiteral("Save of %1 ended: saved").arg(path)}, asked).isEmpty(),
                 qPrintable(second.log().right(3000)));
        QVERIFY(!second.log().contains(QStringLiteral("Not saved: ")));
    }

    // Ended by the session, both end in order.
    for (DrivenViewer *viewer : {&second, &first}) {
        end(*viewer);
        if (QTest::currentTestFailed())
            return;
    }
    QVERIFY(!first.log().contains(QStringLiteral("changed by another program")));
    // Nothing of a save is left beside the radargram: no journal, no hidden temporary file.
    const QDir::Filters everything = QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot;
    for (const QString &name : QDir(data.path()).entryList(everything))
        QVERIFY2(name.startsWith(QLatin1String("line.")) && !name.endsWith(QLatin1String(".journal")),
                 qPrintable(name));

    if (!overwrite) {
        QCOMPARE(folderContent(data.path()), afterFirst);
        return;
    }
    // The second viewer's content whole: the labels it had and its own, none of the first's.
    const Radargram bySecond = Radargram::read(readAll(path));
    QVERIFY(bySecond.valid);
    QCOMPARE(bySecond.labelCount, original.labelCount + 1);
    const QList<int> secondLabel = bySecond.labelledSince(original);
    QCOMPARE(secondLabel.size(), 1);
    QVERIFY2(secondLabel.first() > firstLabel.first(),
             qPrintable(QStringLiteral("%1 / %2").arg(secondLabel.first()).arg(firstLabel.first())));
    QVERIFY(!bySecond.labelIds.contains(firstLabel.first()));
    QCOMPARE(bySecond.labelIds.size(), 2);
    QCOMPARE(bySecond.labels.size(), 2);
    QCOMPARE(QSet<int>(bySecond.labels.keyBegin(), bySecond.labels.keyEnd()),
             QSet<int>(bySecond.labelIds.cbegin(), bySecond.labelIds.cend()));
    QCOMPARE(bySecond.labelOn(kPipeTrace).text, QByteArray("Pipe"));
    QCOMPARE(bySecond.labelOn(kPipeTrace), byFirst.labelOn(kPipeTrace));
    // A plain red label, as the first viewer's was.
    QVERIFY(bySecond.labelOn(secondLabel.first()).text.isEmpty());
    QCOMPARE(bySecond.labelOn(secondLabel.first()).colour, byFirst.labelOn(firstLabel.first()).colour);
    QCOMPARE(bySecond.samples, original.samples);
}

// Two viewers on one archive of more than 200 MB: the second saves while the first is packing
// (its save holds the archive from its check to the rename, some seconds). The second must not
// report saved over the first's content: it is refused while the first saves, and its next
// save asks before it overwrites the archive the first one wrote.
void TestTwoViewers::archiveSavedByTwoAtOnce()
{
    QTemporaryDir data;
    QTemporaryDir workFolder;
    QVERIFY(data.isValid() && workFolder.isValid());
    // 240 MB: 14,000 traces of 4096 samples.
    const QString radargram = data.filePath(QStringLiteral("z.gpr2"));
    QVERIFY(writeRadargram(radargram, {14000, 4096, kPipeTrace}));
    QVERIFY(QFileInfo(radargram).size() > 200 * 1000 * 1000);
    const QString archive = data.filePath(QStringLiteral("z.gprx"));
    QVERIFY(makeStoredZip(data.path(), archive, {QStringLiteral("z.gpr2")}));
    QVERIFY(QFile::remove(radargram));
    const Radargram original = Radargram::read(unpacked(archive, QStringLiteral("z.gpr2")));
    QVERIFY(original.valid);

    DrivenViewer first;
    DrivenViewer second;
    startShown(first, archive, workFolder.path());
    startShown(second, archive, workFolder.path());
    if (QTest::currentTestFailed())
        return;
    QVERIFY(click(first, kFirstClickX, kClickY, 2, From::Window));
    QVERIFY(click(second, kSecondClickX, kClickY, 2, From::Window));

    // The first saves; once it packs, the second saves too.
    QVERIFY(key(first, QStringLiteral("ctrl+s")));
    QVERIFY2(answer(first, QStringLiteral("Confirmation"), QStringLiteral("alt+y")), qPrintable(windowsOf(first)));
    QVERIFY2(!waitForLog(first, {QStringLiteral("Try to create GPRX file")}).isEmpty(), qPrintable(first.log().right(3000)));
    const int secondFrom = second.log().size();
    QVERIFY(key(second, QStringLiteral("ctrl+s")));
    QVERIFY2(answer(second, QStringLiteral("Confirmation"), QStringLiteral("alt+y")), qPrintable(windowsOf(second)));
    QVERIFY2(!waitForLog(first, {QStringLiteral("File has been copied: ")}).isEmpty(), qPrintable(first.log().right(3000)));
    const QByteArray firstSaved = readAll(archive);
    const Radargram byFirst = Radargram::read(unpacked(archive, QStringLiteral("z.gpr2")));
    QVERIFY(byFirst.valid);
    QCOMPARE(byFirst.labelledSince(original).size(), 1);

    // The second was refused while the first held the archive, and said so; it saved nothing.
    // (On a machine slow enough that the first had finished before the second's save began,
    // the second asks at once.)
    const QString box = waitForWindow(second, QStringLiteral("^(Error|Warning)$"));
    QVERIFY2(!box.isEmpty(),
             qPrintable(QStringLiteral("the second viewer neither refused nor asked; windows: %1; archive %2; log: %3")
                            .arg(windowsOf(second),
                                 readAll(archive) == firstSaved ? QStringLiteral("as the first saved it")
                                                                : QStringLiteral("overwritten"),
                                 second.log().mid(secondFrom))));
    if (xdotool({QStringLiteral("getwindowname"), box}) == QLatin1String("Error")) {
        QVERIFY2(second.log().indexOf(QStringLiteral("is being written or moved by another program"), secondFrom) >= 0,
                 qPrintable(second.log().mid(secondFrom)));
        QVERIFY(answer(second, QStringLiteral("Error"), QStringLiteral("Return")));
        QCOMPARE(readAll(archive), firstSaved);
        // Saved again later, it asks.
        QVERIFY(key(second, QStringLiteral("ctrl+s")));
        QVERIFY2(answer(second, QStringLiteral("Confirmation"), QStringLiteral("alt+y")), qPrintable(windowsOf(second)));
        QVERIFY2(!waitForWindow(second, QStringLiteral("^Warning$")).isEmpty(), qPrintable(windowsOf(second)));
    }
    QVERIFY(second.log().indexOf(QStringLiteral("%1 has been changed by another program since it was opened").arg(archive),
                                 secondFrom) >= 0);
    // On No the first one's archive stays.
    QVERIFY(answer(second, QStringLiteral("Warning"), QStringLiteral("Escape")));
    QVERIFY(!waitForLog(second, {QStringLiteral("Not saved: %1 is left as the other program wrote it").arg(archive)}, secondFrom)
                 .isEmpty());
    QCOMPARE(readAll(archive), firstSaved);

    for (DrivenViewer *viewer : {&second, &first}) {
        viewer->process.terminate();
        QVERIFY2(viewer->process.waitForFinished(kDeadlineMs), qPrintable(windowsOf(*viewer)));
    }
    // Nothing of a save is left beside the archive.
    const QDir::Filters everything = QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot;
    QCOMPARE(QDir(data.path()).entryList(everything), QStringList{QStringLiteral("z.gprx")});
}

QTEST_GUILESS_MAIN(TestTwoViewers)
#include "tst_twoviewers.moc"
