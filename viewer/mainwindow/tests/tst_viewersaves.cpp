// The real VX_Viewer saving a radargram whose file (or whole set) another program moved, renamed
// or deleted while it was open, two viewers saving the layers of one radargram or one archive,
// and the session's end while a save waits for the user's answer or shows a message. Each viewer
// runs in a suite tree of its own on a real X server and is driven as a user drives it: a double-click on
// the picture labels a trace, tool buttons are clicked where they show on the screen (found by
// their pictures in a screenshot), Ctrl+S saves, the message boxes and the file dialog are
// answered with keys (xdotool, through XTEST).
#include "ldtfile.h"
#include "viewertools.h"

#include <QByteArray>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QMap>
#include <QProcess>
#include <QResource>
#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <utility>

using namespace ViewerDrive;

namespace {

constexpr int kTraces = 600;
constexpr int kSamples = 128;
// The label the radargram comes with.
constexpr int kPipeTrace = 441;
constexpr int kClickX = kPictureX;
constexpr int kClickY = kPictureY;

// The files that differ between two states of a folder, for a failure's message.
QString changedFiles(const QMap<QString, QByteArray> &now, const QMap<QString, QByteArray> &before)
{
    QStringList changed;
    for (auto it = now.cbegin(); it != now.cend(); ++it) {
        if (before.value(it.key()) != it.value() || !before.contains(it.key()))
            changed << it.key();
    }
    for (auto it = before.cbegin(); it != before.cend(); ++it) {
        if (!now.contains(it.key()))
            changed << it.key() + QStringLiteral(" (gone)");
    }
    return changed.join(QStringLiteral(", "));
}

// A layer file of line.gpr2, as the viewer writes one: a layer at sample 90.
void writeLayerFile(const QString &path)
{
    LdtFile::Frame frame;
    frame.traceCount = kTraces;
    frame.sampleCount = kSamples;
    frame.timeRange = 50;
    frame.radargramName = QStringLiteral("line.gpr2");
    LdLayer layer;
    layer.points = QVector<qint32>(kTraces, 90);
    layer.permittivity = 4.0;
    layer.colour = 0xFF00FF00u;
    QString error;
    QVERIFY2(LdtFile::write(path, frame, {layer}, &error) == LdtFile::WriteResult::Ok, qPrintable(error));
}

// The mean sample of the layers in a layer file, over the traces where they have a point.
double meanLayerSample(const QString &ldt)
{
    LdtFile::Contents contents;
    QStringList damage;
    if (LdtFile::read(ldt, kTraces, kSamples, &contents, &damage) != LdtFile::ReadResult::Ok)
        return -1.0;
    double sum = 0.0;
    int count = 0;
    for (const LdtFile::ReadLayer &layer : std::as_const(contents.layers)) {
        for (qint32 p : layer.points) {
            if (p > 0) {
                sum += p;
                ++count;
            }
        }
    }
    return count > 0 ? sum / count : -1.0;
}

} // namespace

class TestViewerSaves : public QObject, private ViewerToolDriver
{
    Q_OBJECT

private slots:
    void initTestCase();
    void savedWhateverBecameOfTheFile_data();
    void savedWhateverBecameOfTheFile();
    void laterLayerSaveAsks_data();
    void laterLayerSaveAsks();
    void overwriteLeavesOtherProgramsCompanions_data();
    void overwriteLeavesOtherProgramsCompanions();
    void layersAloneFollowTheRadargram_data();
    void layersAloneFollowTheRadargram();
    void endWhileAsked_data();
    void endWhileAsked();
    void endAfterASaveTellsNothingUnsaved_data();
    void endAfterASaveTellsNothingUnsaved();

};

void TestViewerSaves::initTestCase()
{
    setUpTools();
}

void TestViewerSaves::savedWhateverBecameOfTheFile_data()
{
    QTest::addColumn<QString>("gone"); // what another program did to the open radargram
    QTest::addColumn<QString>("save"); // Save, answered Yes or No, or Save as
    for (const char *gone : {"moved", "renamed", "deleted"}) {
        QTest::addRow("%s, Save, Yes", gone) << gone << "Yes";
        QTest::addRow("%s, Save, No", gone) << gone << "No";
        QTest::addRow("%s, Save as", gone) << gone << "as";
    }
    // The radargram's whole set (track, layers, panorama) moved to another folder, as FileMover
    // moves it.
    QTest::addRow("set moved, Save, Yes") << "set moved" << "Yes";
    QTest::addRow("set moved, Save as") << "set moved" << "as";
}

void TestViewerSaves::savedWhateverBecameOfTheFile()
{
    QFETCH(QString, gone);
    QFETCH(QString, save);
    QTemporaryDir data;
    QTemporaryDir workFolder;
    QVERIFY(data.isValid() && workFolder.isValid());
    QVERIFY(QDir().mkpath(data.filePath(QStringLiteral("line"))));
    const QString path = data.filePath(QStringLiteral("line/line.gpr2"));
    QVERIFY(writeRadargram(path, {kTraces, kSamples, kPipeTrace}));
    const QByteArray original = readAll(path);
    const bool setMoved = gone == QLatin1String("set moved");
    // The set: a track, a layer file, a panorama and a numbered voice note that no label names
    // beside the radargram; no gain profile.
    const QByteArray track = "2026:12:12\t10:00:00.000\t55.7\tN\t37.5\tE\r\n";
    const QStringList set{QStringLiteral("line.gpr2"), QStringLiteral("line.gps"), QStringLiteral("line.ldt"),
                          QStringLiteral("line.panoPelvar"), QStringLiteral("line_9.wav")};
    if (setMoved) {
        QFile gps(data.filePath(QStringLiteral("line/line.gps")));
        QVERIFY(gps.open(QIODevice::WriteOnly) && gps.write(track) == track.size());
        gps.close();
        writeLayerFile(data.filePath(QStringLiteral("line/line.ldt")));
        QFile panorama(data.filePath(QStringLiteral("line/line.panoPelvar")));
        QVERIFY(panorama.open(QIODevice::WriteOnly) && panorama.write(QByteArray(64, '\x22')) == 64);
        panorama.close();
        QFile note(data.filePath(QStringLiteral("line/line_9.wav")));
        QVERIFY(note.open(QIODevice::WriteOnly) && note.write(QByteArray(44, '\0')) == 44);
        note.close();
    }
    if (QTest::currentTestFailed())
        return;

    DrivenViewer viewer;
    startShown(viewer, path, workFolder.path());
    if (QTest::currentTestFailed())
        return;
    // The user labels a trace; meanwhile another program moves the file away (or its whole set),
    // renames it in its folder, or deletes it.
    QVERIFY(click(viewer, kClickX, kClickY, 2));
    QString elsewhere;
    if (gone.contains(QLatin1String("moved")))
        elsewhere = data.filePath(QStringLiteral("elsewhere/line.gpr2"));
    else if (gone == QLatin1String("renamed"))
        elsewhere = data.filePath(QStringLiteral("line/renamed.gpr2"));
    if (elsewhere.isEmpty()) {
        QVERIFY(QFile::remove(path));
    } else {
        QVERIFY(QDir().mkpath(QFileInfo(elsewhere).absolutePath()));
        for (const QString &file : setMoved ? set : QStringList{QStringLiteral("line.gpr2")}) {
            const QString to = QFileInfo(elsewhere).absolutePath() + QLatin1Char('/')
                               + (file == QLatin1String("line.gpr2") ? QFileInfo(elsewhere).fileName() : file);
            QCOMPARE(std::rename(QFile::encodeName(data.filePath(QStringLiteral("line/") + file)).constData(),
                                 QFile::encodeName(to).constData()),
                     0);
        }
    }
    const int from = int(viewer.log().size());

    QString written = path;
    if (save == QLatin1String("as")) {
        // Save as, under a new name in another folder, typed into the file dialog.
        written = data.filePath(QStringLiteral("saved/copy.gpr2"));
        QVERIFY(QDir().mkpath(QFileInfo(written).absolutePath()));
        saveAsTyped(viewer, written);
        if (QTest::currentTestFailed())
            return;
    } else {
        QVERIFY(key(viewer, QStringLiteral("ctrl+s")));
        QVERIFY2(answer(viewer, QStringLiteral("Confirmation"), QStringLiteral("alt+y")), qPrintable(windowsOf(viewer)));
        // The file is not the one loaded: asked, and nothing is under the name while the question waits.
        QVERIFY2(!waitForWindow(viewer, QStringLiteral("^Warning$")).isEmpty(),
                 qPrintable(windowsOf(viewer) + QLatin1Char('\n') + viewer.log().mid(from)));
        QVERIFY(viewer.log().indexOf(QStringLiteral("%1 has been moved or deleted by another program since it was opened").arg(path), from) >= 0);
        QVERIFY(!QFileInfo::exists(path));
        QVERIFY(answer(viewer, QStringLiteral("Warning"), save == QLatin1String("Yes") ? QStringLiteral("alt+y")
                                                                                        : QStringLiteral("Escape")));
    }
    // The name saved to without its suffix, as its companions are named.
    const QString stem = written.chopped(int(qstrlen(".gpr2")));
    if (setMoved) {
        // What the viewer does not hold, the panorama and the voice note, is named to the user;
        // the rest goes with the radargram.
        QVERIFY2(!waitForWindow(viewer, QStringLiteral("^Warning$")).isEmpty(),
                 qPrintable(windowsOf(viewer) + QLatin1Char('\n') + viewer.log().mid(from)));
        const QString notCarried = QStringLiteral("Saved to %1 without %2, %3: moved or deleted since the radargram was opened")
                                       .arg(written, data.filePath(QStringLiteral("line/line.panoPelvar")),
                                            data.filePath(QStringLiteral("line/line_9.wav")));
        QVERIFY2(viewer.log().indexOf(notCarried, from) >= 0, qPrintable(viewer.log().mid(from)));
        QVERIFY(answer(viewer, QStringLiteral("Warning"), QStringLiteral("Return")));
    }
    const QStringList ended = {QStringLiteral("Save of %1 ended: saved").arg(written), QStringLiteral("Not saved: "),
                               QStringLiteral("ERROR: File")};
    const QString outcome = waitForLog(viewer, ended, from);
    QVERIFY2(!outcome.isEmpty(), qPrintable(viewer.log().mid(from)));
    end(viewer);
    // The file another program moved away is never touched.
    if (!elsewhere.isEmpty())
        QCOMPARE(readAll(elsewhere), original);
    if (save == QLatin1String("No")) {
        QCOMPARE(outcome, QStringLiteral("Not saved: "));
        QVERIFY(!QFileInfo::exists(path));
        return;
    }
    QVERIFY2(outcome == ended.first(), qPrintable(viewer.log().mid(from)));
    // The whole radargram with the user's label under the name saved to, never an empty file.
    const QString difference = oneLabelAdded(original, readAll(written));
    QVERIFY2(difference.isEmpty(), qPrintable(difference));
    // Nothing of the save is left beside it.
    const QStringList beside = QDir(QFileInfo(written).absolutePath()).entryList(QDir::Files | QDir::Hidden | QDir::System);
    for (const QString &name : beside)
        QVERIFY2(!name.startsWith(QLatin1Char('.')) && !name.endsWith(QLatin1String(".journal")), qPrintable(name));
    // The companions the viewer held go with it: the set moved, its track and layers. A gain
    // profile it never read is written by Save as alone, which writes the viewer's whole set.
    if (setMoved) {
        QCOMPARE(readAll(stem + QStringLiteral(".gps")), track);
        QCOMPARE(meanLayerSample(stem + QStringLiteral(".ldt")), meanLayerSample(data.filePath(QStringLiteral("elsewhere/line.ldt"))));
        QVERIFY(!QFileInfo::exists(stem + QStringLiteral(".panoPelvar")));
        QVERIFY(!QFileInfo::exists(stem + QStringLiteral("_9.wav")));
    }
    QCOMPARE(QFileInfo::exists(stem + QStringLiteral(".1.gp")), save == QLatin1String("as"));
}

void TestViewerSaves::laterLayerSaveAsks_data()
{
    QTest::addColumn<QString>("keys"); // the answer to "Overwrite it?"
    QTest::addColumn<bool>("overwrite");
    QTest::newRow("No") << QStringLiteral("Escape") << false;
    QTest::newRow("Yes") << QStringLiteral("alt+y") << true;
}

void TestViewerSaves::laterLayerSaveAsks()
{
    QFETCH(QString, keys);
    QFETCH(bool, overwrite);
    QTemporaryDir data;
    QTemporaryDir workFolder;
    QVERIFY(data.isValid() && workFolder.isValid());
    const QString path = data.filePath(QStringLiteral("line.gpr2"));
    const QString layers = data.filePath(QStringLiteral("line.ldt"));
    QVERIFY(writeRadargram(path, {kTraces, kSamples, kPipeTrace}));
    const QByteArray radargram = readAll(path);

    DrivenViewer first;
    DrivenViewer second;
    startShown(first, path, workFolder.path());
    startShown(second, path, workFolder.path());
    if (QTest::currentTestFailed())
        return;

    // Each draws a layer with the pen, the first high on the picture, the second lower, and saves.
    const auto drawLayerAndSave = [&](const DrivenViewer &viewer, int y) {
        drawLayer(viewer, y);
        if (QTest::currentTestFailed())
            return;
        QVERIFY(key(viewer, QStringLiteral("ctrl+s")));
        QVERIFY2(answer(viewer, QStringLiteral("Confirmation"), QStringLiteral("alt+y")), qPrintable(windowsOf(viewer)));
    };
    drawLayerAndSave(first, kClickY - 150);
    if (QTest::currentTestFailed())
        return;
    QVERIFY2(!waitForLog(first, {QStringLiteral("ended: saved")}).isEmpty(), qPrintable(first.log().right(3000)));
    const QByteArray byFirst = readAll(layers);
    QVERIFY(!byFirst.isEmpty());
    const double firstDepth = meanLayerSample(layers);
    QVERIFY(firstDepth > 0);
    QVERIFY(!first.log().contains(QStringLiteral("changed by another program")));
    // The first lets the radargram's lock go once its files are written.
    const QString journal = path + QStringLiteral(".journal");
    QDeadlineTimer released(kDeadlineMs);
    while (QFileInfo::exists(journal) && !released.hasExpired())
        QTest::qWait(50);
    QVERIFY(!QFileInfo::exists(journal));
    const QMap<QString, QByteArray> afterFirst = folderContent(data.path());

    // The second, which read the radargram before the first wrote its layers, asks first.
    const int from = int(second.log().size());
    drawLayerAndSave(second, kClickY + 150);
    if (QTest::currentTestFailed())
        return;
    const QString question = waitForWindow(second, QStringLiteral("^Warning$"));
    QVERIFY2(!question.isEmpty(),
             qPrintable(QStringLiteral("The second viewer did not ask (its windows: %1); the layer file is %2")
                            .arg(windowsOf(second), readAll(layers) == byFirst ? QStringLiteral("as the first saved it")
                                                                               : QStringLiteral("overwritten"))));
    const int asked = second.log().indexOf(QStringLiteral("%1 has been changed by another program since it was opened").arg(layers), from);
    QVERIFY2(asked >= 0, qPrintable(second.log().mid(from)));
    // Nothing is written while the question waits.
    QVERIFY2(folderContent(data.path()) == afterFirst, qPrintable(changedFiles(folderContent(data.path()), afterFirst)));
    QVERIFY(answer(second, QStringLiteral("Warning"), keys));

    if (!overwrite) {
        const QString left = QStringLiteral("Not saved: %1 is left as the other program wrote it").arg(layers);
        QVERIFY2(!waitForLog(second, {left}, asked).isEmpty(), qPrintable(second.log().mid(from)));
        QVERIFY2(folderContent(data.path()) == afterFirst, qPrintable(changedFiles(folderContent(data.path()), afterFirst)));
    } else {
        QVERIFY2(!waitForLog(second, {QStringLiteral("ended: saved")}, asked).isEmpty(),
                 qPrintable(second.log().mid(from)));
        QVERIFY(!second.log().contains(QStringLiteral("Not saved: ")));
    }
    for (DrivenViewer *viewer : {&second, &first})
        end(*viewer);
    // The radargram itself was saved by neither; the layer file is the first's byte for byte on
    // No, the second's (lower on the picture) on Yes.
    QCOMPARE(readAll(path), radargram);
    if (!overwrite) {
        QCOMPARE(readAll(layers), byFirst);
        return;
    }
    QVERIFY(readAll(layers) != byFirst);
    QVERIFY2(meanLayerSample(layers) > firstDepth + 5,
             qPrintable(QStringLiteral("%1 / %2").arg(meanLayerSample(layers)).arg(firstDepth)));
}

void TestViewerSaves::overwriteLeavesOtherProgramsCompanions_data()
{
    QTest::addColumn<bool>("archive");        // the radargram and its files in line.gprx
    QTest::addColumn<bool>("layerSet");       // the radargram comes with a layer file
    QTest::addColumn<bool>("bothDrawLayers"); // the second viewer draws a layer of its own too
    for (const bool archive : {false, true}) {
        const char *in = archive ? ".gprx" : ".gpr2";
        QTest::addRow("%s, new layers and areas", in) << archive << false << false;
        QTest::addRow("%s, a layer added to a set", in) << archive << true << false;
        QTest::addRow("%s, layers drawn by both, No for the layers", in) << archive << false << true;
    }
}

void TestViewerSaves::overwriteLeavesOtherProgramsCompanions()
{
    // Two viewers open one radargram. The first labels a trace, draws a layer and an area and
    // saves; a tool writes the radargram's gain profile. The second, which never read any of
    // these, labels a trace, saves, and answers Yes to overwriting the radargram: the radargram
    // is the second's, and every companion it did not change stays as the others left it. One it
    // changed too is asked about by name. An archive is one more place of the same files: what
    // the others saved into it stays there alike.
    QFETCH(bool, archive);
    QFETCH(bool, layerSet);
    QFETCH(bool, bothDrawLayers);
    QTemporaryDir data;
    QTemporaryDir workFolder;
    QVERIFY(data.isValid() && workFolder.isValid());
    const QString path = data.filePath(QStringLiteral("line.gpr2"));
    const QString gprx = data.filePath(QStringLiteral("line.gprx"));
    QVERIFY(writeRadargram(path, {kTraces, kSamples, kPipeTrace}));
    const QByteArray original = readAll(path);
    if (layerSet)
        writeLayerFile(data.filePath(QStringLiteral("line.ldt")));
    if (archive) {
        const QStringList files = QDir(data.path()).entryList(QDir::Files);
        QVERIFY(makeStoredZip(data.path(), gprx, files));
        for (const QString &file : files)
            QVERIFY(QFile::remove(data.filePath(file)));
    }
    // The file the user opens, and the files of the set with their bytes: in the folder, or in
    // the archive.
    const QString opened = archive ? gprx : path;
    const auto content = [&] { return archive ? archiveContent(gprx) : folderContent(data.path()); };
    // A companion as the viewer names it to the user.
    const auto shown = [&](const QString &name) {
        return archive ? QStringLiteral("%1 in %2").arg(name, gprx) : data.filePath(name);
    };

    DrivenViewer first;
    DrivenViewer second;
    startShown(first, opened, workFolder.path());
    startShown(second, opened, workFolder.path());
    if (QTest::currentTestFailed())
        return;

    QVERIFY(click(first, kClickX, kClickY, 2));
    drawArea(first, kClickX + 100, kClickY - 100);
    drawLayer(first, kClickY - 150);
    if (QTest::currentTestFailed())
        return;
    QVERIFY(key(first, QStringLiteral("ctrl+s")));
    QVERIFY2(answer(first, QStringLiteral("Confirmation"), QStringLiteral("alt+y")), qPrintable(windowsOf(first)));
    QVERIFY2(!waitForLog(first, {QStringLiteral("Save of %1 ended: saved").arg(opened)}).isEmpty(),
             qPrintable(first.log().right(3000)));
    const QMap<QString, QByteArray> byFirst = content();
    QVERIFY2(!byFirst.value(QStringLiteral("line.ldt")).isEmpty() && !byFirst.value(QStringLiteral("line.ard")).isEmpty(),
             qPrintable(QStringList(byFirst.keys()).join(QLatin1Char(' '))));
    if (!archive)
        QVERIFY(meanLayerSample(data.filePath(QStringLiteral("line.ldt"))) > 0);
    // Another program writes the gain profile, as the gain window's Save does (into the archive
    // with zip).
    const QString tool = archive ? workFolder.filePath(QStringLiteral("tool")) : data.path();
    QVERIFY(QDir().mkpath(tool));
    QFile gain(tool + QStringLiteral("/line.1.gp"));
    QVERIFY(gain.open(QIODevice::WriteOnly) && gain.write("the first viewer's gain profile") > 0);
    gain.close();
    if (archive)
        QVERIFY(makeStoredZip(tool, gprx, {QStringLiteral("line.1.gp")}));
    const QMap<QString, QByteArray> afterFirst = content();

    const int from = int(second.log().size());
    QVERIFY(click(second, kClickX, kClickY, 2));
    if (bothDrawLayers)
        drawLayer(second, kClickY + 150);
    if (QTest::currentTestFailed())
        return;
    QVERIFY(key(second, QStringLiteral("ctrl+s")));
    QVERIFY2(answer(second, QStringLiteral("Confirmation"), QStringLiteral("alt+y")), qPrintable(windowsOf(second)));
    QVERIFY2(!waitForWindow(second, QStringLiteral("^Warning$")).isEmpty(),
             qPrintable(windowsOf(second) + QLatin1Char('\n') + second.log().mid(from)));
    QVERIFY2(second.log().indexOf(QStringLiteral("%1 has been changed by another program since it was opened").arg(opened), from) >= 0,
             qPrintable(second.log().mid(from)));
    QVERIFY(answer(second, QStringLiteral("Warning"), QStringLiteral("alt+y")));
    if (bothDrawLayers) {
        // The layer file both changed: asked about by name, and left on No.
        QVERIFY2(!waitForWindow(second, QStringLiteral("^Warning$")).isEmpty(),
                 qPrintable(windowsOf(second) + QLatin1Char('\n') + second.log().mid(from)));
        QVERIFY2(second.log().indexOf(QStringLiteral("%1 has been changed by another program since it was opened")
                                          .arg(shown(QStringLiteral("line.ldt"))),
                                      from)
                     >= 0,
                 qPrintable(second.log().mid(from)));
        QVERIFY(answer(second, QStringLiteral("Warning"), QStringLiteral("Escape")));
    }
    QVERIFY2(!waitForLog(second, {QStringLiteral("Save of %1 ended: ").arg(opened)}, from).isEmpty(),
             qPrintable(second.log().mid(from)));
    for (DrivenViewer *viewer : {&second, &first})
        end(*viewer);

    // The radargram is the second's: the original with its one label, none of the first's.
    const QMap<QString, QByteArray> after = content();
    const QString difference = oneLabelAdded(original, after.value(QStringLiteral("line.gpr2")));
    QVERIFY2(difference.isEmpty(), qPrintable(difference));
    // The first's layers and areas, and the gain profile, byte for byte.
    for (const QString &name : {QStringLiteral("line.ldt"), QStringLiteral("line.ard"), QStringLiteral("line.1.gp")}) {
        QVERIFY2(after.value(name) == afterFirst.value(name),
                 qPrintable(QStringLiteral("%1 %2").arg(name, after.contains(name) ? QStringLiteral("changed")
                                                                                    : QStringLiteral("deleted"))));
    }
    if (!archive)
        return;
    // Nothing else is in the archive, and the second's log says what it kept of it.
    QCOMPARE(QStringList(after.keys()), QStringList(afterFirst.keys()));
    const QString log = second.log().mid(from);
    QVERIFY2(log.contains(QStringLiteral("%1 packed: written by this save: line.gpr2; kept as the archive held them: "
                                         "line.1.gp, line.ard, line.ldt")
                              .arg(gprx)),
             qPrintable(log));
}

void TestViewerSaves::layersAloneFollowTheRadargram_data()
{
    QTest::addColumn<QString>("event"); // what another program did to the open radargram
    QTest::addColumn<bool>("overwrite");
    for (const char *event : {"replaced", "deleted", "renamed"}) {
        QTest::addRow("%s, No", event) << event << false;
        QTest::addRow("%s, Yes", event) << event << true;
    }
}

void TestViewerSaves::layersAloneFollowTheRadargram()
{
    // The user draws a layer and saves it alone, after another program put a radargram of other
    // traces under the name, deleted the radargram or renamed it: the save asks what a save of
    // the radargram asks. No writes nothing and keeps the layer unsaved (Save asks again); Yes
    // writes the radargram this viewer holds under the name, with its layer file beside it.
    QFETCH(QString, event);
    QFETCH(bool, overwrite);
    QTemporaryDir data;
    QTemporaryDir workFolder;
    QVERIFY(data.isValid() && workFolder.isValid());
    const QString path = data.filePath(QStringLiteral("line.gpr2"));
    QVERIFY(writeRadargram(path, {kTraces, kSamples, kPipeTrace}));
    const QString other = data.filePath(QStringLiteral("other.gpr2"));
    QVERIFY(writeRadargram(other, {kTraces / 6, kSamples, 3}));

    DrivenViewer viewer;
    startShown(viewer, path, workFolder.path());
    if (QTest::currentTestFailed())
        return;
    drawLayer(viewer, kClickY);
    if (QTest::currentTestFailed())
        return;
    const QString renamed = data.filePath(QStringLiteral("renamed.gpr2"));
    if (event == QLatin1String("replaced"))
        QCOMPARE(std::rename(QFile::encodeName(other).constData(), QFile::encodeName(path).constData()), 0);
    else if (event == QLatin1String("renamed"))
        QCOMPARE(std::rename(QFile::encodeName(path).constData(), QFile::encodeName(renamed).constData()), 0);
    else
        QVERIFY(QFile::remove(path));
    const QMap<QString, QByteArray> before = folderContent(data.path());

    const int from = int(viewer.log().size());
    const auto saveAndAnswer = [&](const QString &keys) {
        QVERIFY(key(viewer, QStringLiteral("ctrl+s")));
        QVERIFY2(answer(viewer, QStringLiteral("Confirmation"), QStringLiteral("alt+y")), qPrintable(windowsOf(viewer)));
        QVERIFY2(!waitForWindow(viewer, QStringLiteral("^Warning$")).isEmpty(),
                 qPrintable(QStringLiteral("Not asked (windows: %1); the folder: %2")
                                .arg(windowsOf(viewer), changedFiles(folderContent(data.path()), before))));
        // Nothing is written while the question waits.
        QVERIFY2(folderContent(data.path()) == before, qPrintable(changedFiles(folderContent(data.path()), before)));
        QVERIFY(answer(viewer, QStringLiteral("Warning"), keys));
    };
    saveAndAnswer(overwrite ? QStringLiteral("alt+y") : QStringLiteral("Escape"));
    if (QTest::currentTestFailed())
        return;
    QVERIFY2(!waitForLog(viewer, {QStringLiteral("Save of %1 ended: ").arg(path)}, from).isEmpty(),
             qPrintable(viewer.log().mid(from)));
    const QString log = viewer.log().mid(from);
    // A radargram of other traces under the name was changed; one that is gone, moved or deleted.
    const QString found = event == QLatin1String("replaced") ? QStringLiteral("%1 has been changed by another program since it was opened")
                                                             : QStringLiteral("%1 has been moved or deleted by another program since it was opened");
    QVERIFY2(log.contains(found.arg(path)), qPrintable(log));
    if (!overwrite) {
        QVERIFY2(log.contains(QStringLiteral("Save of %1 ended: not saved").arg(path)), qPrintable(log));
        QVERIFY2(folderContent(data.path()) == before, qPrintable(changedFiles(folderContent(data.path()), before)));
        // The layer is still unsaved: Save asks again.
        saveAndAnswer(QStringLiteral("Escape"));
        end(viewer);
        QVERIFY2(folderContent(data.path()) == before, qPrintable(changedFiles(folderContent(data.path()), before)));
        return;
    }
    QVERIFY2(log.contains(QStringLiteral("Save of %1 ended: saved").arg(path)), qPrintable(log));
    end(viewer);
    // This viewer's radargram, its traces and label, is under the name, with the layer beside it.
    const QByteArray written = readAll(path);
    QCOMPARE(int32At(written, 24), kTraces);
    QCOMPARE(int32At(written, 32), 1);
    QVERIFY(meanLayerSample(data.filePath(QStringLiteral("line.ldt"))) > 0);
    // What the other program renamed is left as it was, with no layer file of this viewer's.
    if (event == QLatin1String("renamed")) {
        QCOMPARE(readAll(renamed), before.value(QStringLiteral("renamed.gpr2")));
        QVERIFY(!QFileInfo::exists(data.filePath(QStringLiteral("renamed.ldt"))));
    }
}

void TestViewerSaves::endWhileAsked_data()
{
    QTest::addColumn<QString>("box"); // what the save shows when the session ends
    QTest::newRow("Save, the file changed by another program: a question") << QStringLiteral("changed");
    QTest::newRow("Save as, files of another radargram: a question") << QStringLiteral("save as");
    QTest::newRow("Save, the layer file cannot be written: a message") << QStringLiteral("message");
}

void TestViewerSaves::endWhileAsked()
{
    // The session ends (SIGTERM) while a save asks whether to overwrite: the question goes as No,
    // the log says so of the file the save was to write (the new name of a Save as), never that
    // the save failed, and every file stays as it was. While the save's message that a file could
    // not be written is up, the message goes, the log says that the save shows one, and then what
    // was saved and what was not: a file of the set that cannot be written leaves every file as
    // it was.
    QFETCH(QString, box);
    const bool saveAs = box == QLatin1String("save as");
    const bool message = box == QLatin1String("message");
    QTemporaryDir data;
    QTemporaryDir workFolder;
    QVERIFY(data.isValid() && workFolder.isValid());
    const QString path = data.filePath(QStringLiteral("line.gpr2"));
    QVERIFY(writeRadargram(path, {kTraces, kSamples, kPipeTrace}));
    const QByteArray original = readAll(path);
    QString target = path;
    if (saveAs) {
        // Another radargram whose gain profile a Save as "Z" (written "Z.gpr2") would replace.
        QVERIFY(QFile::copy(path, data.filePath(QStringLiteral("Z.gpr"))));
        QFile profile(data.filePath(QStringLiteral("Z.1.gp")));
        QVERIFY(profile.open(QIODevice::WriteOnly) && profile.write("Z's own gain profile") > 0);
        profile.close();
        target = data.filePath(QStringLiteral("Z.gpr2"));
    }

    DrivenViewer viewer;
    startShown(viewer, path, workFolder.path());
    if (QTest::currentTestFailed())
        return;
    QVERIFY(click(viewer, kClickX, kClickY, 2));
    if (message) {
        // A layer, whose file cannot be put where a folder takes its name.
        drawLayer(viewer, kClickY);
        QVERIFY(QDir().mkpath(data.filePath(QStringLiteral("line.ldt"))));
    } else if (!saveAs) {
        // Another program changes a sample of the open file.
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadWrite));
        QVERIFY(file.seek(file.size() / 2));
        QCOMPARE(file.write("\x7f\x7f\x7f\x7f", 4), qint64(4));
        file.close();
    }
    if (QTest::currentTestFailed())
        return;
    const QMap<QString, QByteArray> before = folderContent(data.path());
    const int from = int(viewer.log().size());
    if (saveAs) {
        saveAsTyped(viewer, data.filePath(QStringLiteral("Z")));
        if (QTest::currentTestFailed())
            return;
    } else {
        QVERIFY(key(viewer, QStringLiteral("ctrl+s")));
        QVERIFY2(answer(viewer, QStringLiteral("Confirmation"), QStringLiteral("alt+y")), qPrintable(windowsOf(viewer)));
    }
    // The save's question or message is up: the session ends.
    QVERIFY2(!waitForWindow(viewer, message ? QStringLiteral("^Error$") : QStringLiteral("^Warning$")).isEmpty(),
             qPrintable(windowsOf(viewer) + QLatin1Char('\n') + viewer.log().mid(from)));
    QCOMPARE(::kill(pid_t(viewer.pid()), SIGTERM), 0);
    QVERIFY2(viewer.process.waitForFinished(kDeadlineMs),
             qPrintable(QStringLiteral("Still running after SIGTERM; its windows: %1").arg(windowsOf(viewer))));
    QCOMPARE(viewer.process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(viewer.process.exitCode(), 0);

    const QString log = viewer.log().mid(from);
    QCOMPARE(log.count(QStringLiteral("Ended on request")), 1);
    QVERIFY2(!log.contains(QStringLiteral("is being saved")), qPrintable(log));
    if (message) {
        QVERIFY2(log.contains(QStringLiteral("End requested while the save of %1 shows a message").arg(target)), qPrintable(log));
        // The layer file could not be written: nothing was, the radargram neither.
        QVERIFY2(log.contains(QStringLiteral("Ended on request: the save of %1 failed, %1 is as it was before that save")
                                  .arg(target)),
                 qPrintable(log));
        QCOMPARE(readAll(path), original);
        return;
    }
    QVERIFY2(log.contains(QStringLiteral("End requested while the save of %1 asks a question").arg(target)), qPrintable(log));
    QVERIFY2(log.contains(QStringLiteral("Ended on request: %1 is not saved, a question of its save was left unanswered; "
                                         "%1 is as it was before that save")
                              .arg(target)),
             qPrintable(log));
    QVERIFY2(!log.contains(QStringLiteral("failed")), qPrintable(log));
    const QMap<QString, QByteArray> after = folderContent(data.path());
    QVERIFY2(after == before, qPrintable(changedFiles(after, before)));
}

void TestViewerSaves::endAfterASaveTellsNothingUnsaved_data()
{
    QTest::addColumn<QString>("edit");
    QTest::addColumn<bool>("saveAs");
    QTest::addColumn<bool>("layerFileBlocked");
    QTest::newRow("label, Save") << QStringLiteral("label") << false << false;
    QTest::newRow("layer, Save") << QStringLiteral("layer") << false << false;
    QTest::newRow("area, Save") << QStringLiteral("area") << false << false;
    QTest::newRow("label, Save as") << QStringLiteral("label") << true << false;
    QTest::newRow("label and layer, the layer file cannot be written: nothing saved") << QStringLiteral("label and layer") << false << true;
}

// Edits saved, then the session ends (SIGTERM): the log says nothing of changes not saved. When
// the layer file cannot be written, nothing is saved, the radargram neither: the line names
// every change as not saved.
void TestViewerSaves::endAfterASaveTellsNothingUnsaved()
{
    QFETCH(QString, edit);
    QFETCH(bool, saveAs);
    QFETCH(bool, layerFileBlocked);
    QTemporaryDir data;
    QTemporaryDir workFolder;
    QVERIFY(data.isValid() && workFolder.isValid());
    const QString path = data.filePath(QStringLiteral("line.gpr2"));
    QVERIFY(writeRadargram(path, {kTraces, kSamples, kPipeTrace}));
    const QByteArray original = readAll(path);
    DrivenViewer viewer;
    startShown(viewer, path, workFolder.path());
    if (QTest::currentTestFailed())
        return;
    if (edit.contains(QLatin1String("label")))
        QVERIFY(click(viewer, kClickX, kClickY, 2));
    if (edit.contains(QLatin1String("layer")))
        drawLayer(viewer, kClickY);
    if (edit == QLatin1String("area"))
        drawArea(viewer, kClickX, kClickY - 50);
    // A folder where the layer file goes: the file cannot be put there.
    if (layerFileBlocked)
        QVERIFY(QDir().mkpath(data.filePath(QStringLiteral("line.ldt"))));
    if (QTest::currentTestFailed())
        return;
    const int from = int(viewer.log().size());
    QString target = path;
    if (saveAs) {
        target = data.filePath(QStringLiteral("copy.gpr2"));
        saveAsTyped(viewer, target);
        if (QTest::currentTestFailed())
            return;
    } else {
        QVERIFY(key(viewer, QStringLiteral("ctrl+s")));
        QVERIFY2(answer(viewer, QStringLiteral("Confirmation"), QStringLiteral("alt+y")), qPrintable(windowsOf(viewer)));
    }
    // The box that names the layer file comes before the save ends.
    if (layerFileBlocked)
        QVERIFY2(answer(viewer, QStringLiteral("Error"), QStringLiteral("Return")), qPrintable(windowsOf(viewer)));
    const QString saved = QStringLiteral("Save of %1 ended: saved").arg(target);
    const QString notSaved = QStringLiteral("Save of %1 ended: not saved").arg(target);
    QVERIFY2(waitForLog(viewer, {saved, notSaved}, from) == (layerFileBlocked ? notSaved : saved),
             qPrintable(viewer.log().mid(from)));
    // The window takes the save's result before the end.
    QTest::qWait(500);
    end(viewer);
    const QString log = viewer.log().mid(from);
    if (!layerFileBlocked) {
        QVERIFY2(!log.contains(QStringLiteral("Ended on request: the changes to %1 are not saved").arg(target)), qPrintable(log));
        QVERIFY2(!log.contains(QStringLiteral("not saved")), qPrintable(log));
        return;
    }
    QVERIFY2(log.contains(QStringLiteral("Ended on request: the changes to %1 are not saved").arg(target)), qPrintable(log));
    QVERIFY2(log.contains(QStringLiteral("Nothing was saved: %1").arg(target)), qPrintable(log));
    // The radargram stays as it was, without the label: its layer file could not go with it.
    QCOMPARE(readAll(path), original);
}

QTEST_GUILESS_MAIN(TestViewerSaves)
#include "tst_viewersaves.moc"
