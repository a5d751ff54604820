// The main window's file and one-step processing commands, driven through the real actions with
// the real dialogs answered from the event loop, on radargrams written by the demo generator and
// on the foreign sample files.
#include "application.h"
#include "chanselectform.h"
#include "gainprofile.h"
#include "layermodel.h"
#include "gprrecords.h"
#include "limitedchild.h"
#include "logfile.h"
#include "mainwindow.h"
#include "profoptionsform.h"
#include "renderarea.h"
#include "settingsfile.h"
#include "viewertestapp.h"

#include <QAction>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QProcess>
#include <QtEndian>
#include <QtTest>

#include <bit>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <memory>
#include <sys/resource.h>

using namespace ViewerTest;

namespace {

// The bare window title, shown with no radargram and after an import that has no name yet. title()
// builds the other form from it, so a window showing "/tmp/a.gpr2" is expected to read "Trakmore -
// /tmp/a.gpr2".
const QString kBase = QStringLiteral("Trakmore");
// These texts are compared with what the application shows, so a reworded question or a renamed
// dialog in the window has to be changed here too. Saying Yes to this first question can lead on
// to kOverwrite, or for an import straight to the kSaving dialog.
const QString kSaveQuestion = QStringLiteral("Data has been changed. Save?");
const QString kOverwrite = QStringLiteral("File will be overwritten, previous data will be lost. Continue?");
const QString kLoading = QStringLiteral("Radarogramm loading");
const QString kSaving = QStringLiteral("Radarogramm saving");

QString title(const QString &path)
{
    return kBase + QStringLiteral(" - ") + path;
}

// Takes a copy of the samples, so that a baseline read before a command is not altered by the
// command. The channel counts from 0: the channel the forms call 2 is 1 here. The index is not
// checked against m_channelCount.
std::vector<float> channelSamples(int channel)
{
    const CApplication *app = vxApp();
    return std::vector<float>(app->m_data[channel].begin(), app->m_data[channel].end());
}

// The records of a radargram file: header size up to the end of the last trace record.
QByteArray recordBytes(const QByteArray &file)
{
    // The offset and the record count come from the file's own header. QByteArray::mid() cuts a
    // range that runs past the end, so a truncated file gives a shorter result; callers compare
    // the two sizes before they walk the records.
    const GprFileHeader h = GprFileHeader::fromBytes(file.constData());
    return file.mid(h.dataOffset(), h.traceCount * h.recordSize());
}

// The action names enabled after a successful open.
const QStringList kOpenEnabled = {"coordsExportAct", "coordsImportAct", "saveBitmapAct", "planAct",
                                  "labelsTableAct", "saveAsAct", "reloadAct", "exportAct",
                                  "profOptionsAct", "subAvSetupAct", "subAvAct", "hilbertSetupAct",
                                  "hilbertAct", "smoothAct"};
// Expected to be off while no radargram is shown. The added names depend on more than an open
// file: redoAct, mapAct, panoramaAct and apSintezAct stay off for a plain one-channel file too, so
// this list suits checks for "disabled" but not for "enabled". It is built from kOpenEnabled,
// which must stay defined above it in this file.
const QStringList kFileBound = kOpenEnabled
                               + QStringList{"undoAct", "redoAct", "mapAct", "panoramaAct", "show3DAct",
                                             "apSintezAct", "bandPassAct", "detectLayersAct", "drawAreasAct",
                                             "eaAct", "alignByLayerAct", "alignAutoAct", "alignSemiAutoAct"};

} // namespace

// init() gives each test function and data row a new window and a new queue of dialog answers, and
// cleanup() reports any answer that failed. The application object behind vxApp() and its settings
// outlive the rows, so a test that changes a setting puts it back. Tests queue the answers first,
// trigger the action, call waitDone(), then look at window, application and files.
class TestFileCommands : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void smoothUndoSaveAndSaveAs();
    void stateTable_data();
    void stateTable();
    void archiveKeepsItsName();
    void archiveGainChangeIsSavedLikeAnyChange_data();
    void archiveGainChangeIsSavedLikeAnyChange();
    void imports_data();
    void imports();
    void failedImportKeepsTheRadargram_data();
    void failedImportKeepsTheRadargram();
    void importedFileSavedUnderANewName();
    void saveAsPatternFiltersTheList_data();
    void saveAsPatternFiltersTheList();
    void saveAsAddsTheSuffix_data();
    void saveAsAddsTheSuffix();
    void saveAsKeepsOffAnotherRadargramsFiles_data();
    void saveAsKeepsOffAnotherRadargramsFiles();
    void saveAsOntoASetNamesItsFiles_data();
    void saveAsOntoASetNamesItsFiles();
    void dtFilterReachesTheDtImporter();
    void reloadOfAnImportStillNeedsAName();
    void saveFailures_data();
    void saveFailures();
    void saveUnderFileSizeLimit();
    void exportUnderFileSizeLimit();
    void closePaths_data();
    void closePaths();
    void exportSegyOfChannel2();
    void exportCancelledOrFailed();
    void screenshot();
    void screenshotNotWritable();
    void screenshotDiskFull();
    void properties();
    void averageSubtraction_data();
    void averageSubtraction();
    void processingChangesEveryChannelInView_data();
    void processingChangesEveryChannelInView();
    void refusedStepMarksNothing();
    void exitAsksOnceThenEnds();
    void fileErrorsSayWhy_data();
    void fileErrorsSayWhy();
    void writtenFilesAtSizeLimit_data();
    void writtenFilesAtSizeLimit();

private:
    void open(const QString &path);
    void importFile(const QString &path, const QString &filter);
    void trigger(const char *action);
    void expectEnabled(const QStringList &names, bool enabled);
    QString fresh(const QString &name);

    // Holds the generated radargrams and the folder of each test function; QTemporaryDir deletes
    // it all when the test object goes. Tests that save in place work on a copy, since m_one and
    // m_two are shared by the whole run.
    QTemporaryDir m_dir;
    QString m_two;
    QString m_one;
    // Declared before m_answers, so that the answers are destroyed first; cleanup() resets them in
    // that same order.
    std::unique_ptr<CMainWindow> m_window;
    std::unique_ptr<DialogAnswers> m_answers;
};

void TestFileCommands::initTestCase()
{
    // Two channels for the tests that need view modes, a channel choice or per-channel files, one
    // channel for the rest. The 200 traces of one.gpr2 matter to averageSubtraction(), whose rows
    // lie exactly at and just below that count.
    m_two = demoRadargram(m_dir.filePath(QStringLiteral("two.gpr2")), 2, 300, 128);
    m_one = demoRadargram(m_dir.filePath(QStringLiteral("one.gpr2")), 1, 200, 64, 2);
    QVERIFY(!m_two.isEmpty() && !m_one.isEmpty());
}

void TestFileCommands::init()
{
    // Both lists live outside this object and keep their contents between tests. Without clearing
    // them a message from an earlier row would break the checks that compare the whole list.
    messages().clear();
    informatives().clear();
    // A new window per row is what lets the "start" row of stateTable() expect a bare title and no
    // radargram, whatever ran before.
    m_window = std::make_unique<CMainWindow>();
    m_window->show();
    m_answers = std::make_unique<DialogAnswers>();
}

void TestFileCommands::cleanup()
{
    // Catches a dialog that was not answered as planned even when the test's own checks passed;
    // the failures are joined into one text, one per line.
    if (m_answers)
        QVERIFY2(m_answers->failures().isEmpty(), qPrintable(m_answers->failures().join(QLatin1Char('\n'))));
    m_answers.reset();
    m_window.reset();
}

QString TestFileCommands::fresh(const QString &name)
{
    // Gives each test function its own folder: "opened.gpr2" asked for in stateTable() becomes
    // "<temporary folder>/stateTable/opened.gpr2". Both parts go in with one arg() call, so a
    // percent sign in the name is not taken for a place marker.
    const QString path = m_dir.filePath(QStringLiteral("%1/%2").arg(QTest::currentTestFunction(), name));
    // The name may bring a subfolder of its own, as "%1/w.gpr2" filled with the data tag does.
    // Only the named file is removed below, not its companions, so rows that check a folder's
    // contents use such a subfolder or empty the folder themselves.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile::remove(path);
    return path;
}

void TestFileCommands::trigger(const char *action)
{
    // A failed check in a helper returns from the helper alone: the test is marked as failed but
    // its next lines still run.
    QAction *a = m_window->action(QLatin1String(action));
    QVERIFY2(a, action);
    // QAction ignores trigger() while it is disabled. Without this check a test would carry on as
    // if the command had run, and fail later at a place that says little.
    QVERIFY2(a->isEnabled(), action);
    a->trigger();
}

void TestFileCommands::open(const QString &path)
{
    // The answer is queued before the trigger because the dialog is run by the command itself.
    // waitDone() tells that the answers were used, not that the file was loaded; stateTable()
    // relies on this to open a file that is refused.
    m_answers->file(kLoading, path);
    trigger("openAct");
    QVERIFY(m_answers->waitDone());
}

void TestFileCommands::importFile(const QString &path, const QString &filter)
{
    // The filter is part of the answer because it chooses the importer, as
    // dtFilterReachesTheDtImporter() shows.
    m_answers->file(QStringLiteral("Radarogramm import"), path, filter);
    trigger("importAct");
    QVERIFY(m_answers->waitDone());
}

void TestFileCommands::expectEnabled(const QStringList &names, bool enabled)
{
    // The failure text names the action with the state it was found in: "undoAct enabled" means it
    // was expected to be off.
    for (const QString &name : names) {
        QAction *a = m_window->action(name);
        QVERIFY2(a, qPrintable(name));
        QVERIFY2(a->isEnabled() == enabled, qPrintable(name + (enabled ? " disabled" : " enabled")));
    }
}

// Undo, Redo and Save at every step, and the saved file against the one opened.
void TestFileCommands::smoothUndoSaveAndSaveAs()
{
    // The test saves in place, so it works on a copy of the shared two-channel file, and keeps the
    // bytes of that copy as the reference for the saved one.
    const QString path = fresh(QStringLiteral("survey.gpr2"));
    QVERIFY(QFile::copy(m_two, path));
    const QByteArray before = fileBytes(path);
    open(path);
    QCOMPARE(vxApp()->m_channelCount, 2);
    QCOMPARE(m_window->windowTitle(), title(path));
    // The baseline for undo and for reopening. Both channels are kept, as smoothing is expected to
    // change the two of them in one step.
    const std::vector<float> loaded[2] = {channelSamples(0), channelSamples(1)};
    // One flag serves for both the Save action and isModified(), which go together for a radargram
    // that has a name. An imported one breaks this pairing, with Save offered while nothing is
    // modified, so this check does not fit there.
    auto states = [this](bool undo, bool redo, bool save) {
        QCOMPARE(m_window->action(QStringLiteral("undoAct"))->isEnabled(), undo);
        QCOMPARE(m_window->action(QStringLiteral("redoAct"))->isEnabled(), redo);
        QCOMPARE(m_window->action(QStringLiteral("saveAct"))->isEnabled(), save);
        QCOMPARE(m_window->isModified(), save);
    };
    states(false, false, false);

    trigger("smoothAct");
    states(true, false, true);
    QVERIFY(channelSamples(0) != loaded[0]);
    QVERIFY(channelSamples(1) != loaded[1]);
    trigger("undoAct");
    // Undoing back to the start leaves the radargram marked as modified: the samples equal the
    // loaded ones again, yet Save stays offered. That is what lets the next step save unchanged
    // samples and compare the file with the original.
    states(false, true, true);
    QVERIFY(channelSamples(0) == loaded[0] && channelSamples(1) == loaded[1]);

    // Save in place asks before it overwrites; with Yes the same path is written and the title
    // does not change.
    m_answers->question(kOverwrite, QMessageBox::Yes);
    trigger("saveAct");
    QVERIFY(m_answers->waitDone());
    QCOMPARE(m_window->isModified(), false);
    QCOMPARE(m_window->action(QStringLiteral("saveAct"))->isEnabled(), false);
    QCOMPARE(m_window->windowTitle(), title(path));
    QVERIFY2(messages().isEmpty(), qPrintable(messages().join('\n')));
    const QByteArray after = fileBytes(path);
    QCOMPARE(after.size(), before.size());
    // Records: every byte as before, each record's label and time its own: the save changed no
    // field of any trace.
    const GprFileHeader h = GprFileHeader::fromBytes(before.constData());
    // Each file is cut by its own header, so a changed trace count or record size shows up in the
    // size comparison before memcmp() reads both buffers with the step taken from the old header.
    const QByteArray a = recordBytes(after), b = recordBytes(before);
    QCOMPARE(a.size(), b.size());
    const int rs = int(h.recordSize());
    for (int r = 0; r < h.traceCount; ++r) {
        // The index is widened before the multiplication, so the offset is computed in qsizetype
        // and not in int.
        const char *pa = a.constData() + qsizetype(r) * rs;
        const char *pb = b.constData() + qsizetype(r) * rs;
        QVERIFY2(std::memcmp(pa, pb, size_t(rs)) == 0, qPrintable(QStringLiteral("record %1").arg(r)));
    }
    // Everything but the gain curve, which the saver writes from the gain profile.
    QCOMPARE(after.left(GprLayout::kGainCurveOffset), before.left(GprLayout::kGainCurveOffset));
    // The first byte after the last record. With the check above, the file is covered in three
    // ranges: from the start to kGainCurveOffset, the records, and from here to the end. What lies
    // between kGainCurveOffset and the first record is left out on purpose, as the gain curve is
    // rewritten.
    const qsizetype tail = h.dataOffset() + qsizetype(h.traceCount) * rs;
    QCOMPARE(after.mid(tail), before.mid(tail)); // photo block and label records

    // Reading the file back shows that the samples survive the round trip, and that a fresh open
    // clears undo, redo and the modified mark left by the steps before.
    open(path);
    QVERIFY(channelSamples(0) == loaded[0] && channelSamples(1) == loaded[1]);
    states(false, false, false);

    trigger("smoothAct");
    states(true, false, true);
    // Taken before Save as, so the copy on disk is compared with what was in memory when it was
    // written.
    const std::vector<float> smoothed[2] = {channelSamples(0), channelSamples(1)};
    const QString copy = fresh(QStringLiteral("smoothed.gpr2"));
    m_answers->file(kSaving, copy);
    trigger("saveAsAct");
    QVERIFY(m_answers->waitDone());
    // Save as moves the window over to the new file: the title names it and Save goes off, while
    // the undo step made before is still there.
    QCOMPARE(m_window->windowTitle(), title(copy));
    QCOMPARE(m_window->isModified(), false);
    QCOMPARE(m_window->action(QStringLiteral("saveAct"))->isEnabled(), false);
    QCOMPARE(m_window->action(QStringLiteral("undoAct"))->isEnabled(), true);
    QCOMPARE(fileBytes(path), after); // the file opened before is untouched

    open(copy);
    // Compares the bits, which is stricter than == on floats: 0.0 and -0.0 count as different
    // here, and a NaN equals itself when its bits are the same.
    QVERIFY(std::memcmp(channelSamples(0).data(), smoothed[0].data(), smoothed[0].size() * sizeof(float)) == 0);
    QVERIFY(std::memcmp(channelSamples(1).data(), smoothed[1].data(), smoothed[1].size() * sizeof(float)) == 0);
    states(false, false, false);
}

void TestFileCommands::stateTable_data()
{
    // The columns give the state expected after the event, not before it. Save and Save as are
    // preceded by an edit, so a false "modified" in those rows says that saving cleared the mark.
    QTest::addColumn<QString>("event");
    QTest::addColumn<bool>("fileLoaded");
    QTest::addColumn<bool>("modified");
    QTest::addColumn<bool>("mustSaveAs");
    QTest::addColumn<QString>("titleFile"); // "" the bare title
    QTest::newRow("start") << "start" << false << false << false << "";
    QTest::newRow("open succeeded") << "open" << true << false << false << "opened";
    // The test opens a good file before the bad one, so this row says that a failed open drops the
    // radargram shown before. A failed import behaves the other way and keeps it, see
    // failedImportKeepsTheRadargram().
    QTest::newRow("open failed") << "open failed" << false << false << false << "";
    // An import counts as unmodified but has no name: the title stays bare and Save has to ask
    // where to write.
    QTest::newRow("import succeeded") << "import" << true << false << true << "";
    QTest::newRow("save in place") << "save" << true << false << false << "opened";
    QTest::newRow("save as") << "save as" << true << false << false << "saved";
}

void TestFileCommands::stateTable()
{
    QFETCH(QString, event);
    QFETCH(bool, fileLoaded);
    QFETCH(bool, modified);
    QFETCH(bool, mustSaveAs);
    QFETCH(QString, titleFile);
    const QString opened = fresh(QStringLiteral("opened.gpr2"));
    QVERIFY(QFile::copy(m_one, opened));
    const QString saved = fresh(QStringLiteral("saved.gpr2"));
    // A good file is loaded first, so the bare title and the disabled actions checked below are
    // the result of the failure and not of a window that was empty from the start. The 3000 bytes
    // of 'x' are refused as no GPR file.
    if (event == QLatin1String("open failed")) {
        open(opened);
        QFile bad(fresh(QStringLiteral("bad.gpr2")));
        QVERIFY(bad.open(QIODevice::WriteOnly));
        bad.write(QByteArray(3000, 'x'));
        bad.close();
        open(bad.fileName());
        QCOMPARE(messages(), QStringList{QStringLiteral("Error: File is not a GPR file")});
    } else if (event == QLatin1String("import")) {
        importFile(QStringLiteral(VX_REFERENCE_DATA_DIR "/segyio/small.sgy"), QStringLiteral("SEGY files (*.sgy)"));
    } else if (event != QLatin1String("start")) {
        open(opened);
    }
    // An opened file offers Save only after an edit, and trigger() fails on a disabled action, so
    // the radargram is smoothed first. Save as gets the same edit to show that it clears the mark
    // as well.
    if (event == QLatin1String("save")) {
        trigger("smoothAct");
        m_answers->question(kOverwrite, QMessageBox::Yes);
        trigger("saveAct");
        QVERIFY(m_answers->waitDone());
    } else if (event == QLatin1String("save as")) {
        trigger("smoothAct");
        m_answers->file(kSaving, saved);
        trigger("saveAsAct");
        QVERIFY(m_answers->waitDone());
    }

    QCOMPARE(m_window->radargramShown(), fileLoaded);
    QCOMPARE(m_window->isModified(), modified);
    QCOMPARE(m_window->saveAsRequired(), mustSaveAs);
    // An empty titleFile stands for the bare title; otherwise the word picks one of the two paths,
    // which are known only at run time and so cannot stand in the data table.
    const QString expectedTitle = titleFile.isEmpty() ? kBase : title(titleFile == QLatin1String("opened") ? opened : saved);
    QCOMPARE(m_window->windowTitle(), expectedTitle);
    // Only an imported radargram, which still needs a name, offers Save unedited.
    QCOMPARE(m_window->action(QStringLiteral("saveAct"))->isEnabled(), mustSaveAs);
    QVERIFY(m_window->action(QStringLiteral("openAct"))->isEnabled());
    QVERIFY(m_window->action(QStringLiteral("importAct"))->isEnabled());
    if (fileLoaded) {
        expectEnabled(kOpenEnabled, true);
        // One channel: no view modes; nothing to map, no panorama, no aperture library here.
        expectEnabled({"viewMode0Act", "viewMode1Act", "viewMode2Act", "viewMode3Act", "mapAct", "panoramaAct",
                       "apSintezAct", "redoAct"},
                      false);
        // Both "save" and "save as" begin with "save". They are the events that smoothed the
        // radargram, and the undo step outlives the saving; after a plain open or an import there
        // is nothing to undo.
        QCOMPARE(m_window->action(QStringLiteral("undoAct"))->isEnabled(), event.startsWith(QLatin1String("save")));
        QVERIFY(m_window->renderArea()->isVisible());
    } else {
        expectEnabled(kFileBound, false);
        QVERIFY(!m_window->renderArea()->isVisible());
    }
}

void TestFileCommands::archiveGainChangeIsSavedLikeAnyChange_data()
{
    QTest::addColumn<bool>("withLayer");
    // The rows reach the archive by different ways: without a layer the Open command asks and Yes
    // saves, with a layer the Save command is used directly.
    QTest::newRow("the gain alone, asked as another file opens") << false;
    QTest::newRow("with a layer, by Save") << true;
}

void TestFileCommands::archiveGainChangeIsSavedLikeAnyChange()
{
    // Beside a .gpr2 a changed gain profile is written as the program ends; an archive takes it
    // only with Save. So Save is offered for it, opening another file asks about it, and Yes puts
    // it into the archive; a Save of a layer drawn meanwhile puts both in.
    QFETCH(bool, withLayer);
    // The data tag is part of the path, so the two rows do not share an archive or the files
    // unpacked for checking.
    const QString archive = fresh(QStringLiteral("%1/gain.gprx").arg(QTest::currentDataTag()));
    // The archive is made through the application object, without the window and its dialogs, from
    // the shared two-channel file; the window then opens it like any other file.
    QVERIFY(vxApp()->loadRD(m_two));
    QVERIFY(vxApp()->saveRD(archive, true));
    open(archive);
    QVERIFY(vxApp()->m_fromGprx);
    // The starting point: right after opening, the save check finds nothing to save. Were Save
    // already on here, the same check after the gain change would prove nothing.
    m_window->checkSaveEnability();
    QVERIFY(!m_window->action(QStringLiteral("saveAct"))->isEnabled());

    // The profile is changed directly in the application, not through the window, so the test has
    // to call checkSaveEnability() itself to bring the Save action up to date.
    vxApp()->gainProfile(0)->m_slope = 9;
    vxApp()->gainProfile(0)->addPoint({0.25, 0.5});
    m_window->checkSaveEnability();
    QVERIFY(m_window->action(QStringLiteral("saveAct"))->isEnabled());
    if (withLayer) {
        LayerModel &model = vxApp()->layerModel();
        // Draws one layer on channel 0 with a point on every third trace: for 300 traces these are
        // 0, 3, 6 up to 297, a hundred points.
        QVERIFY(model.layers().addLayer(0));
        for (int t = 0; t < vxApp()->m_traceCount; t += 3)
            model.layers().setLayerPoint(0, t, 0, 20);
        QVERIFY(model.layers().layersChanged());
        m_answers->question(kOverwrite, QMessageBox::Yes);
        trigger("saveAct");
    } else {
        // Three dialogs in a row: Yes to saving, Yes to overwriting the archive, then an empty
        // path, which cancels the Open dialog. The archive thus stays the loaded radargram, and
        // the checks below still speak about it.
        m_answers->question(kSaveQuestion, QMessageBox::Yes).question(kOverwrite, QMessageBox::Yes).file(kLoading, QString());
        trigger("openAct");
    }
    QVERIFY(m_answers->waitDone());
    QVERIFY(!vxApp()->gainProfilesChanged());
    // "unzip -p" writes one member of the archive to standard output. A missing member or a run
    // longer than 30 seconds gives an empty array, so the callers test for emptiness.
    const auto entry = [&archive](const QString &name) {
        QProcess unzip;
        unzip.start(QStringLiteral("unzip"), {QStringLiteral("-p"), archive, name});
        return unzip.waitForFinished(30000) ? unzip.readAllStandardOutput() : QByteArray();
    };
    // The members are named after the archive's base name with the channel counted from 1: the
    // profile changed as gainProfile(0) is "gain.1.gp", and the layers of channel 0 are in
    // "gain_1.ldt".
    const QByteArray profile = entry(QStringLiteral("gain.1.gp"));
    QVERIFY(!profile.isEmpty());
    // CGainProfile::load() takes a path, so the unpacked bytes are put into a file first. That
    // file is closed before loading, which makes sure that they have left the buffer.
    const QString check = fresh(QStringLiteral("%1/check.1.gp").arg(QTest::currentDataTag()));
    QFile out(check);
    QVERIFY(out.open(QIODevice::WriteOnly) && out.write(profile) == profile.size());
    out.close();
    CGainProfile saved;
    QVERIFY(saved.load(check));
    QCOMPARE(saved.slope(), 9);
    if (withLayer) {
        QVERIFY(!vxApp()->layerModel().layers().layersChanged());
        QVERIFY(!entry(QStringLiteral("gain_1.ldt")).isEmpty());
    }
}

void TestFileCommands::archiveKeepsItsName()
{
    // An archive made by the application's own Save as.
    const QString archive = fresh(QStringLiteral("packed.gprx"));
    QVERIFY(vxApp()->loadRD(m_two));
    QVERIFY(vxApp()->saveRD(archive, true));
    QVERIFY(QFile::exists(archive));

    open(archive);
    QCOMPARE(m_window->windowTitle(), title(archive));
    QVERIFY(vxApp()->m_fromGprx);
    // The archive holds two channels, so the view modes are on; stateTable() checks that a
    // one-channel file leaves them off.
    expectEnabled({"viewMode0Act", "viewMode1Act", "viewMode2Act", "viewMode3Act"}, true);
    trigger("smoothAct");

    // Reload asks to save first (No), then opens the archive again, not its unpacked copy.
    m_answers->question(kSaveQuestion, QMessageBox::No);
    trigger("reloadAct");
    QVERIFY(m_answers->waitDone());
    QCOMPARE(m_window->windowTitle(), title(archive));
    // The title alone would not tell the archive from its unpacked copy, so the flag set by the
    // load is checked as well. The smoothing is gone after the reload, since the question was
    // answered with No.
    QVERIFY(vxApp()->m_fromGprx);
    QVERIFY(!m_window->isModified());

    // Save as proposes the archive suffix.
    QString proposed;
    // The handler returns false for a widget that is not the one it waits for and true once it has
    // dealt with it. It reads the selected filter while the dialog is still open, then cancels, so
    // nothing is saved and the title must not change.
    m_answers->then([&proposed](QWidget *w) {
        auto *dialog = qobject_cast<QFileDialog *>(w);
        if (!dialog)
            return false;
        proposed = dialog->selectedNameFilter();
        dialog->reject();
        return true;
    });
    trigger("saveAsAct");
    QVERIFY(m_answers->waitDone());
    QCOMPARE(proposed, QStringLiteral("Radarogramm files (*.gprx)"));
    QCOMPARE(m_window->windowTitle(), title(archive));
}

void TestFileCommands::imports_data()
{
    // The trace and sample counts are those expected in the application after the import, which
    // shows that the file was really read and not just accepted.
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("filter");
    QTest::addColumn<int>("traces");
    QTest::addColumn<int>("samples");
    const QString segy = QStringLiteral("SEGY files (*.sgy)");
    const QString dzt = QStringLiteral("DZT files (*.dzt)");
    QTest::newRow("small.sgy") << "segyio/small.sgy" << segy << 25 << 50;
    QTest::newRow("f3.sgy") << "segyio/f3.sgy" << segy << 414 << 75;
    QTest::newRow("multi-text.sgy") << "segyio/multi-text.sgy" << segy << 1 << 1;
    // Adds four rows from "Format1msb.sgy" to "Format5msb.sgy". They are expected to have the same
    // size, 414 traces of 75 samples, so a difference in one row points at the handling of that
    // sample format. Format8msb.sgy is among the files that must be refused, in
    // failedImportKeepsTheRadargram().
    for (int format : {1, 2, 3, 5})
        QTest::addRow("Format%dmsb.sgy", format) << QStringLiteral("segyio/multiformats/Format%1msb.sgy").arg(format)
                                                 << segy << 414 << 75;
    QTest::newRow("FILE____032.DZT") << "GPRPy/GSSI/FILE____032.DZT" << dzt << 1040 << 512;
    QTest::newRow("test_gssi_first200.DZT") << "ImpDAR/test_gssi_first200.DZT" << dzt << 200 << 2048;
}

void TestFileCommands::imports()
{
    QFETCH(QString, file);
    QFETCH(QString, filter);
    QFETCH(int, traces);
    QFETCH(int, samples);
    importFile(QStringLiteral(VX_REFERENCE_DATA_DIR "/") + file, filter);
    // Checked first, so that a refused file fails with the application's own message instead of a
    // puzzling wrong count.
    QVERIFY2(messages().isEmpty(), qPrintable(messages().join('\n')));
    QVERIFY(m_window->radargramShown());
    QCOMPARE(vxApp()->m_traceCount, traces);
    QCOMPARE(vxApp()->m_sampleCount, samples);
    // No name is taken over from the foreign file: the title stays bare and the first save has to
    // ask for one.
    QCOMPARE(m_window->windowTitle(), kBase);
    QVERIFY(m_window->saveAsRequired());
}

void TestFileCommands::failedImportKeepsTheRadargram_data()
{
    QTest::addColumn<QString>("file");
    QTest::newRow("no traces") << "segyio/text.sgy";
    QTest::newRow("8-bit samples") << "segyio/multiformats/Format8msb.sgy";
}

void TestFileCommands::failedImportKeepsTheRadargram()
{
    QFETCH(QString, file);
    open(m_one);
    // The samples on show before the attempt. An importer that began to fill the application's
    // data before it noticed the error would change them, and the comparison at the end would
    // fail.
    const std::vector<float> shown = channelSamples(0);
    importFile(QStringLiteral(VX_REFERENCE_DATA_DIR "/") + file, QStringLiteral("SEGY files (*.sgy)"));
    QCOMPARE(messages(), QStringList{QStringLiteral("Error: File import error")});
    QVERIFY(m_window->radargramShown());
    QCOMPARE(m_window->windowTitle(), title(m_one));
    // The title and the application's file name are checked separately, because a later Save
    // writes to the application's name whatever the title says.
    QCOMPARE(vxApp()->m_fileName, m_one);
    QVERIFY(channelSamples(0) == shown);
    QVERIFY(!m_window->saveAsRequired());
}

void TestFileCommands::saveAsPatternFiltersTheList_data()
{
    // Each pattern uses another wildcard and each of them matches the file opened, "w.gpr2". A
    // pattern wrongly taken for a name would leave a file called "*.gpr2" or the like in the
    // folder, which the test looks for.
    QTest::addColumn<QString>("typed");
    QTest::newRow("star, the name offered") << "*.gpr2";
    QTest::newRow("question mark") << "w?.gpr2";
    QTest::newRow("bracket") << "[uw].gpr2";
}

void TestFileCommands::saveAsPatternFiltersTheList()
{
    QFETCH(QString, typed);
    const QString opened = fresh(QStringLiteral("%1/w.gpr2").arg(QTest::currentDataTag()));
    // The folder belongs to this row alone and holds just this one file, so the listing at the end
    // can be compared with a single name.
    QVERIFY(QFile::copy(m_one, opened));
    const QString folder = QFileInfo(opened).absolutePath();
    open(opened);
    trigger("smoothAct");

    // The pattern is accepted as a name; the dialog comes back in that folder, filtered by it,
    // and is cancelled there.
    QStringList filters;
    QString shownFolder;
    m_answers->file(kSaving, folder + QLatin1Char('/') + typed);
    // The second appearance of the dialog. The title is compared as well, so that another file
    // dialog is not mistaken for it; filter and folder are read before the dialog is cancelled.
    m_answers->then([&](QWidget *w) {
        auto *dialog = qobject_cast<QFileDialog *>(w);
        if (!dialog || dialog->windowTitle() != kSaving)
            return false;
        filters = dialog->nameFilters();
        shownFolder = dialog->directory().absolutePath();
        dialog->reject();
        return true;
    });
    trigger("saveAsAct");
    QVERIFY(m_answers->waitDone(20000));
    QCOMPARE(filters, QStringList{QStringLiteral("Radarogramm files (%1)").arg(typed)});
    QCOMPARE(shownFolder, folder);
    QVERIFY(messages().isEmpty());
    // Nothing was saved: no file named after the pattern, nor any companion of one.
    QCOMPARE(QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System), QStringList{QStringLiteral("w.gpr2")});
    // The cancelled dialog must leave the edit marked and the old name in place, as though Save as
    // had not been chosen.
    QVERIFY(m_window->isModified());
    QCOMPARE(m_window->windowTitle(), title(opened));
}

void TestFileCommands::saveAsAddsTheSuffix_data()
{
    QTest::addColumn<bool>("archive");   // the radargram opened is a .gprx
    QTest::addColumn<QString>("pattern"); // typed first to filter the list, "" none
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("saved");
    QTest::addColumn<bool>("existing"); // the saved name holds a file already
    // Read a row as: radargram opened, pattern typed first, name typed, name written. Here "copy"
    // typed for a .gpr2 ends up as "copy.gpr2".
    QTest::newRow("gpr2, no suffix") << false << "" << "copy" << "copy.gpr2" << false;
    QTest::newRow("gpr2, no suffix, over an existing one") << false << "" << "copy" << "copy.gpr2" << true;
    // Any other suffix stays part of the name: the radargram's follows it, so the companions
    // ("copy.v2.gps") are never those of "copy.gpr2".
    QTest::newRow("gpr2, a suffix of its own") << false << "" << "copy.v2" << "copy.v2.gpr2" << false;
    QTest::newRow("gpr2, a suffix of its own, over an existing one") << false << "" << "copy.v2" << "copy.v2.gpr2" << true;
    QTest::newRow("gpr2, the older format's suffix") << false << "" << "copy.gpr" << "copy.gpr.gpr2" << false;
    QTest::newRow("gpr2, an empty suffix") << false << "" << "copy." << "copy..gpr2" << false;
    QTest::newRow("gpr2, filtered for the older format") << false << "*.gpr" << "copy" << "copy.gpr2" << false;
    // An archive saved under a name with another suffix becomes a plain .gpr2, not an archive;
    // only a name without a suffix keeps .gprx, as the last row shows.
    QTest::newRow("archive, a suffix of its own") << true << "" << "copy.v2" << "copy.v2.gpr2" << false;
    // The filter wins over the kind of the loaded radargram: after "*.gprx" was typed, "copy" is
    // written as an archive although a .gpr2 was opened. Filtering for "*.gpr" has no such effect,
    // and the name still becomes "copy.gpr2".
    QTest::newRow("gpr2, filtered for archives") << false << "*.gprx" << "copy" << "copy.gprx" << false;
    QTest::newRow("archive, no suffix") << true << "" << "copy" << "copy.gprx" << false;
}

// A name typed without a suffix is saved with the one the filter shows, the loaded radargram's
// unless the list was filtered for archives; a name with another suffix gets the radargram's
// after it. The question before a file is replaced names the file that is written.
void TestFileCommands::saveAsAddsTheSuffix()
{
    QFETCH(bool, archive);
    QFETCH(QString, pattern);
    QFETCH(QString, typed);
    QFETCH(QString, saved);
    QFETCH(bool, existing);
    const QString opened = fresh(QStringLiteral("%1/survey.gpr2").arg(QTest::currentDataTag()));
    QVERIFY(QFile::copy(m_one, opened));
    const QString folder = QFileInfo(opened).absolutePath();
    QString source = opened;
    // The archive is made from the copied .gpr2 in the same folder, then opened in its place, so
    // both kinds of source go through the same steps below.
    if (archive) {
        source = folder + QStringLiteral("/survey.gprx");
        QVERIFY(vxApp()->loadRD(opened));
        QVERIFY(vxApp()->saveRD(source, true));
    }
    const QString target = folder + QLatin1Char('/') + saved;
    // Three bytes stand in for the older file. The check for more than 100 bytes after the save
    // can then pass only if the file was really replaced.
    if (existing) {
        QFile old(target);
        QVERIFY(old.open(QIODevice::WriteOnly) && old.write("old") == 3);
    }
    open(source);
    QCOMPARE(vxApp()->m_fromGprx, archive);
    trigger("smoothAct");

    if (!pattern.isEmpty())
        m_answers->file(kSaving, folder + QLatin1Char('/') + pattern);
    // Answers are used in the order they were queued. With a pattern the dialog appears twice,
    // first taking the pattern and then the name; without one it appears once.
    m_answers->file(kSaving, folder + QLatin1Char('/') + typed);
    if (existing)
        m_answers->question(saved + QStringLiteral(" already exists.\nDo you want to replace it?"), QMessageBox::Yes);
    trigger("saveAsAct");
    QVERIFY(m_answers->waitDone(30000));
    QVERIFY2(messages().isEmpty(), qPrintable(messages().join('\n')));
    QCOMPARE(m_window->windowTitle(), title(target));
    QVERIFY(!m_window->isModified());
    // The flag has to follow the file written, not the one opened: it turns on for a .gpr2 saved
    // as an archive and off for an archive saved as a .gpr2.
    QCOMPARE(vxApp()->m_fromGprx, saved.endsWith(QLatin1String(".gprx")));
    QVERIFY(fileBytes(target).size() > 100);
    // Nothing may be left under the name as typed, for instance a "copy.v2" beside "copy.v2.gpr2".
    // The condition lets a row with a complete name skip this.
    if (saved != typed)
        QVERIFY(!QFileInfo::exists(folder + QLatin1Char('/') + typed));
}

// Save as typed into the dialog beside a survey "X.gpr2" that has layers, areas, gain profiles,
// a track and a panorama: whether another radargram is saved or the survey itself after a gain
// change that was not saved, the survey's files stay byte for byte. Where the name written still
// takes another radargram's files ("Z.gpr2" beside "Z.gpr"), the user is asked, and No saves
// nothing.
void TestFileCommands::saveAsKeepsOffAnotherRadargramsFiles_data()
{
    // "itself" says which radargram is open during Save as: the survey X with an unsaved gain
    // change, or a separate Y.gpr2 that was smoothed. In both cases the files of X must not
    // change.
    QTest::addColumn<bool>("itself");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("written"); // "" nothing
    QTest::newRow("another, X.v2") << false << "X.v2" << "X.v2.gpr2";
    QTest::newRow("another, X.old") << false << "X.old" << "X.old.gpr2";
    QTest::newRow("another, X.gpr") << false << "X.gpr" << "X.gpr.gpr2";
    QTest::newRow("itself after a gain change, X.v2") << true << "X.v2" << "X.v2.gpr2";
    QTest::newRow("itself after a gain change, X.gpr") << true << "X.gpr" << "X.gpr.gpr2";
    // "Z" is completed to "Z.gpr2", whose companions would be called the same as those of the
    // "Z.gpr" already there, such as "Z.1.gp". The suffix does not separate the two sets, so the
    // question has to be asked.
    QTest::newRow("another, Z beside Z.gpr, No") << false << "Z" << "";
}

void TestFileCommands::saveAsKeepsOffAnotherRadargramsFiles()
{
    QFETCH(bool, itself);
    QFETCH(QString, typed);
    QFETCH(QString, written);
    const QString survey = fresh(QStringLiteral("%1/X.gpr2").arg(QTest::currentDataTag()));
    const QString folder = QFileInfo(survey).absolutePath();
    QVERIFY(QFile::copy(m_two, survey));
    CApplication *app = vxApp();
    QVERIFY(app->loadRD(survey));
    LayerModel &model = app->layerModel();
    // Builds the survey's companions with one layer and one area for each channel. The layer
    // values differ by channel, 20 and 21, and so do the slopes set after the loop, 14 and 15.
    for (int c = 0; c < 2; ++c) {
        QVERIFY(model.layers().addLayer(c));
        for (int t = 0; t < app->m_traceCount; t += 3)
            model.layers().setLayerPoint(c, t, 0, 20 + c);
        model.areas().addArea(c, {QPoint(2, 2), QPoint(30, 2), QPoint(30, 40)}, 0xFF0000FFu, 0x8000FF00u,
                              QStringLiteral("zone"));
    }
    app->gainProfile(0)->m_slope = 14;
    app->gainProfile(1)->m_slope = 15;
    // An empty name saves under the current one. The gain profiles need a call of their own; the
    // list of names checked further down confirms that the two calls together wrote layers, areas
    // and profiles.
    QVERIFY(app->saveRD(QString(), false));
    QVERIFY(app->saveGainProfile());
    QVERIFY(QFile::copy(survey, folder + QStringLiteral("/Z.gpr")));
    // These files only have to exist and stay the same, so a short text naming each one is enough:
    // "X.gps" holds "kept: X.gps". They are not meant to be read as real tracks or profiles.
    for (const char *name : {"X.gps", "X.panoPelvar", "Z.ldt", "Z.1.gp"}) {
        QFile f(folder + QLatin1Char('/') + QLatin1String(name));
        QVERIFY(f.open(QIODevice::WriteOnly) && f.write(QByteArray("kept: ") + name) > 0);
    }
    // The picture of the folder that must not change. It is taken before Y.gpr2 is copied in,
    // which is why the listing compared for a refused save adds that name.
    QMap<QString, QByteArray> before;
    for (const QString &name : QDir(folder).entryList(QDir::Files))
        before.insert(name, fileBytes(folder + QLatin1Char('/') + name));
    for (const char *name : {"X_1.ldt", "X_2.ldt", "X_1.ard", "X_2.ard", "X.1.gp", "X.2.gp"})
        QVERIFY2(before.contains(QLatin1String(name)), name);

    QString source = survey;
    if (itself) {
        open(survey);
        QCOMPARE(app->gainProfile(0)->slope(), 14);
        // Puts the memory and the disk apart: X.1.gp still holds 14 while the loaded profile says
        // 33. The new radargram has to receive 33, and the survey opened again at the end has to
        // show 14.
        app->gainProfile(0)->m_slope = 33;
    } else {
        source = folder + QStringLiteral("/Y.gpr2");
        QVERIFY(QFile::copy(m_two, source));
        open(source);
        trigger("smoothAct");
    }
    messages().clear();

    m_answers->file(kSaving, folder + QLatin1Char('/') + typed);
    QString asked;
    if (written.isEmpty()) {
        // The text is kept for the checks that follow, then No is clicked. A message box without a
        // No button is not the question waited for and is left alone.
        m_answers->then([&asked](QWidget *w) {
            auto *box = qobject_cast<QMessageBox *>(w);
            if (!box || !box->button(QMessageBox::No))
                return false;
            asked = box->text();
            box->button(QMessageBox::No)->click();
            return true;
        });
    }
    trigger("saveAsAct");
    QVERIFY(m_answers->waitDone(30000));
    QVERIFY2(messages().isEmpty(), qPrintable(messages().join('\n')));
    // Every file that was there is there as it was.
    for (auto it = before.cbegin(); it != before.cend(); ++it)
        QVERIFY2(fileBytes(folder + QLatin1Char('/') + it.key()) == it.value(), qPrintable(it.key()));
    if (written.isEmpty()) {
        // The question has to name both the other radargram and the companion at stake with their
        // full paths, so that the user can tell which files are meant.
        QVERIFY2(asked.contains(folder + QStringLiteral("/Z.gpr")) && asked.contains(folder + QStringLiteral("/Z.1.gp")),
                 qPrintable(asked));
        QVERIFY2(asked.contains(QStringLiteral("nothing is saved")), qPrintable(asked));
        // Hidden files are listed too, so a temporary file left by the refused save would show up.
        // Both lists are sorted, as the two sources need not give the same order.
        QStringList listed = QDir(folder).entryList(QDir::Files | QDir::Hidden);
        QStringList expected = QStringList(before.keys()) << QStringLiteral("Y.gpr2");
        listed.sort();
        expected.sort();
        QCOMPARE(listed, expected);
        QCOMPARE(m_window->windowTitle(), title(source));
        QVERIFY(m_window->isModified());
        return;
    }
    const QString target = folder + QLatin1Char('/') + written;
    QCOMPARE(m_window->windowTitle(), title(target));
    QCOMPARE(app->m_fileName, target);
    QVERIFY(!QFileInfo::exists(folder + QLatin1Char('/') + typed));
    // The new radargram has its own companions, with the gain curve of the moment.
    CGainProfile profile;
    // Dropping the last five characters takes off ".gpr2": "X.v2.gpr2" becomes "X.v2" and its
    // profile "X.v2.1.gp". That name cannot clash with the survey's own "X.1.gp".
    QVERIFY(profile.load(target.chopped(5) + QStringLiteral(".1.gp")));
    if (itself) {
        // A survey saved under a new name takes its whole set with it, including the track and the
        // panorama file that the test only made up. Another radargram has none of these, so for Y
        // the profile alone is checked.
        QCOMPARE(profile.slope(), 33);
        for (const char *ending : {"_1.ldt", "_2.ldt", "_1.ard", "_2.ard", ".gps", ".panoPelvar"})
            QVERIFY2(QFileInfo::exists(target.chopped(5) + QLatin1String(ending)), ending);
    }
    // The survey opens as it was saved.
    open(survey);
    // Loading replaces what the application holds, so these counts and the slope come from the
    // survey's files and not from the objects set up at the start.
    QCOMPARE(model.layers().layerCount(0), 1);
    QCOMPARE(model.layers().layerCount(1), 1);
    QCOMPARE(model.areas().areaCount(0), 1);
    QCOMPARE(model.areas().areaCount(1), 1);
    QCOMPARE(app->gainProfile(0)->slope(), 14);
}

void TestFileCommands::dtFilterReachesTheDtImporter()
{
    const QString dt = fresh(QStringLiteral("short.dt"));
    QFile f(dt);
    QVERIFY(f.open(QIODevice::WriteOnly));
    // The contents are of no account: the file is too short for the DT importer, and the log line
    // about that is the proof that the filter led to this importer and no other.
    f.write(QByteArray(15000, '\0'));
    f.close();
    QStringList filters;
    // A first run of the command just reads the filter list and cancels. The list is compared
    // whole and in order, so a new import format has to be added to the expected one.
    m_answers->then([&filters](QWidget *w) {
        auto *dialog = qobject_cast<QFileDialog *>(w);
        if (!dialog)
            return false;
        filters = dialog->nameFilters();
        dialog->reject();
        return true;
    });
    trigger("importAct");
    QVERIFY(m_answers->waitDone());
    QCOMPARE(filters, (QStringList{"SEGY files (*.sgy)", "DZT files (*.dzt)", "CSV files (*.csv)", "DT files (*.dt)",
                                   "RAW-SRS files (*.dat)"}));
    importFile(dt, QStringLiteral("DT files (*.dt)"));
    QCOMPARE(messages(), QStringList{QStringLiteral("Error: File import error")});
    // The message box shows the same text for any failed import; the log tells which importer
    // refused the file, so it is read to tell them apart.
    QFile log(vxApp()->log()->filePath());
    QVERIFY(log.open(QIODevice::ReadOnly));
    QVERIFY(log.readAll().contains("File is too short (DT import): "));
}

// After an import Save asks for a name; after Save as the title shows it and Save works in place.
void TestFileCommands::importedFileSavedUnderANewName()
{
    importFile(QStringLiteral(VX_REFERENCE_DATA_DIR "/segyio/f3.sgy"), QStringLiteral("SEGY files (*.sgy)"));
    QVERIFY(m_window->saveAsRequired());
    // Save is offered before anything is edited, and the save check keeps offering it.
    m_window->checkSaveEnability();
    QVERIFY(m_window->action(QStringLiteral("saveAct"))->isEnabled());
    const QString named = fresh(QStringLiteral("f3.gpr2"));
    // Opening another file asks to save the imported one even though nothing was edited.
    m_answers->question(kSaveQuestion, QMessageBox::Yes).file(kSaving, named).file(kLoading, QString());
    // As the import has no file of its own, Yes leads straight to the Save as dialog, with no
    // question about overwriting. The Open dialog that follows is cancelled, so the radargram just
    // named stays loaded for the checks and edits below.
    trigger("openAct");
    QVERIFY(m_answers->waitDone());
    QVERIFY(QFile::exists(named));
    QCOMPARE(m_window->windowTitle(), title(named));
    QVERIFY(!m_window->saveAsRequired());

    trigger("hilbertAct");
    const std::vector<float> processed = channelSamples(0);
    // Now that there is a name, Save takes the ordinary way: it asks about overwriting and shows
    // no file dialog.
    m_answers->question(kOverwrite, QMessageBox::Yes);
    trigger("saveAct");
    QVERIFY(m_answers->waitDone());
    QVERIFY(!m_window->isModified());
    open(named);
    QVERIFY(channelSamples(0) == processed);
}

void TestFileCommands::reloadOfAnImportStillNeedsAName()
{
    importFile(QStringLiteral(VX_REFERENCE_DATA_DIR "/segyio/small.sgy"), QStringLiteral("SEGY files (*.sgy)"));
    // The imported radargram asks to be saved; No, and it is read again from the converted file.
    m_answers->question(kSaveQuestion, QMessageBox::No);
    trigger("reloadAct");
    QVERIFY(m_answers->waitDone());
    QVERIFY(m_window->radargramShown());
    QVERIFY(m_window->saveAsRequired());
    QCOMPARE(m_window->windowTitle(), kBase);
    // The same 25 traces that imports_data() expects of this file: the radargram was loaded again
    // after the reload, and its missing name is still remembered.
    QCOMPARE(vxApp()->m_traceCount, 25);
}

void TestFileCommands::saveFailures_data()
{
    QTest::addColumn<QString>("target");
    QTest::addColumn<QString>("linkTo"); // what `target` is made a symbolic link to, "" nothing
    // Through a link: a name typed without a suffix is given one, and "/dev/full.gpr2" is no device.
    QTest::newRow("device /dev/full") << "full.gpr2" << "/dev/full";
    // QFileInfo finds nothing at this path, so the file dialog has no replacement to ask about and
    // one answer fewer is queued. The folder must not be created by the attempt either, which the
    // last check looks at.
    QTest::newRow("missing folder") << "missing/folder/x.gpr2" << "";
}

// A Save as that cannot write during a close: the user is told, the edits stay marked, the
// window stays open and the file opened is unchanged.
void TestFileCommands::saveFailures()
{
    QFETCH(QString, target);
    QFETCH(QString, linkTo);
    const QString path = fresh(QStringLiteral("kept.gpr2"));
    QVERIFY(QFile::copy(m_one, path));
    const QByteArray before = fileBytes(path);
    const QString name = m_dir.filePath(target);
    // A link from an earlier run of the row is removed first, since QFile::link() fails when the
    // name is taken. On Linux /dev/full can be opened, but writing to it fails as on a full disk.
    if (!linkTo.isEmpty()) {
        QFile::remove(name);
        QVERIFY(QFile::link(linkTo, name));
    }
    open(path);
    trigger("smoothAct");
    // Yes to saving and No to overwriting lead to the Save as dialog, so the failure happens in
    // the middle of closing the window.
    m_answers->question(kSaveQuestion, QMessageBox::Yes).question(kOverwrite, QMessageBox::No).file(kSaving, name);
    // exists() follows the link, so it is true for the device and false for the missing folder.
    // The extra answer is queued just for the first case, because an answer left unused would make
    // waitDone() fail.
    if (QFileInfo::exists(name)) {
        // The file dialog's own question about replacing an existing file.
        m_answers->then([](QWidget *w) {
            auto *box = qobject_cast<QMessageBox *>(w);
            if (!box || !box->button(QMessageBox::Yes))
                return false;
            box->button(QMessageBox::Yes)->click();
            return true;
        });
    }
    // close() returns false when the window refuses to close, which is how the failed save has to
    // stop it. Closing regardless would lose the edits.
    QVERIFY(!m_window->close());
    QVERIFY(m_answers->waitDone());
    QVERIFY(m_window->isVisible());
    QCOMPARE(messages().size(), 1);
    QVERIFY(messages().first().startsWith(QStringLiteral("Error: ")));
    QVERIFY(m_window->isModified());
    QVERIFY(m_window->action(QStringLiteral("saveAct"))->isEnabled());
    QCOMPARE(m_window->windowTitle(), title(path));
    QCOMPARE(fileBytes(path), before);
    QVERIFY(!QFileInfo(m_dir.filePath(QStringLiteral("missing"))).exists());
}

// In place under a file-size limit, in a child process of this program (see main).
namespace {

// Runs one test function of SaveUnderLimit in a child of this program on a copy of `radargram`
// at `path`; the child prints `done` when it got where it should.
void runLimitedChild(const QString &radargram, const QString &path, const char *function, const char *done)
{
    // The failures leave through QVERIFY, which returns from this helper alone; a caller's own
    // checks after it still run.
    QVERIFY(QFile::copy(radargram, path));
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The variable does two jobs: main() runs SaveUnderLimit instead of this class when it is set,
    // and its value tells the child which file to open. The limit is set inside the child, so this
    // process keeps its own.
    env.insert(QStringLiteral("VX_SAVE_UNDER_LIMIT"), path);
    child.setProcessEnvironment(env);
    // Qt Test takes a function name as an argument and runs just that function, so one child does
    // one case.
    child.start(QCoreApplication::applicationFilePath(), {QLatin1String(function)});
    QVERIFY(child.waitForFinished(120000));
    const QByteArray output = child.readAllStandardOutput() + child.readAllStandardError();
    QVERIFY2(child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0, output.constData());
    // The exit code alone is not enough, as a run that skipped the function would also return 0.
    // The child prints this text as the last statement of the function, after all of its checks.
    QVERIFY2(output.contains(done), output.constData());
}

} // namespace

void TestFileCommands::saveUnderFileSizeLimit()
{
    const QString path = fresh(QStringLiteral("limited.gpr2"));
    // Read from the shared original, because the copy at the limited path is made inside
    // runLimitedChild(). The copy must still equal it after the failed save.
    const QByteArray before = fileBytes(m_two);
    runLimitedChild(m_two, path, "failureKeepsTheEdits", "saved under limit: failure kept");
    QCOMPARE(fileBytes(path), before);
}

void TestFileCommands::exportUnderFileSizeLimit()
{
    runLimitedChild(m_two, fresh(QStringLiteral("limitedexport.gpr2")), "exportFailureSaysWhy",
                    "export under limit: reason given");
}

void TestFileCommands::closePaths_data()
{
    QTest::addColumn<bool>("edited");
    // Up to three answers by position: "Yes" or "No" to saving, the same to overwriting, then the
    // Save as name, where an empty text means Cancel. The list ends where no further dialog is
    // expected.
    QTest::addColumn<QStringList>("answers"); // save question, overwrite question, Save as name
    QTest::addColumn<bool>("closes");
    // Tells whether the opened file itself changes. It stays false for the row that saves under
    // another name, because there the edits go to copy.gpr2 and the original keeps its bytes.
    QTest::addColumn<bool>("written");
    QTest::newRow("nothing changed") << false << QStringList() << true << false;
    QTest::newRow("No") << true << QStringList{"No"} << true << false;
    QTest::newRow("Yes, overwrite Yes") << true << QStringList{"Yes", "Yes"} << true << true;
    QTest::newRow("Yes, overwrite No, Save as a name") << true << QStringList{"Yes", "No", "copy.gpr2"} << true << false;
    QTest::newRow("Yes, overwrite No, Save as Cancel") << true << QStringList{"Yes", "No", ""} << false << false;
}

void TestFileCommands::closePaths()
{
    QFETCH(bool, edited);
    QFETCH(QStringList, answers);
    QFETCH(bool, closes);
    QFETCH(bool, written);
    const QString path = fresh(QStringLiteral("closing.gpr2"));
    QVERIFY(QFile::copy(m_one, path));
    const QByteArray before = fileBytes(path);
    // The rows share one folder, so fresh() also has to remove the copy that an earlier row may
    // have written; otherwise the check for its existence would find the old one.
    const QString copy = fresh(QStringLiteral("copy.gpr2"));
    open(path);
    if (edited)
        trigger("smoothAct");
    // Turns positions into answers: index 0 goes to the save question, 1 to the overwrite
    // question, 2 to the file dialog. For {"Yes", "No", ""} this gives Yes, No and a cancelled
    // dialog, and the window stays open.
    const QString questions[2] = {kSaveQuestion, kOverwrite};
    for (int i = 0; i < answers.size(); ++i) {
        if (i < 2)
            m_answers->question(questions[i], answers[i] == QLatin1String("Yes") ? QMessageBox::Yes : QMessageBox::No);
        else
            m_answers->file(kSaving, answers[i].isEmpty() ? QString() : copy);
    }
    QCOMPARE(m_window->close(), closes);
    QVERIFY(m_answers->waitDone());
    QCOMPARE(m_window->isVisible(), !closes);
    QCOMPARE(fileBytes(path) != before, written);
    QCOMPARE(QFile::exists(copy), answers.size() == 3 && !answers[2].isEmpty());
    QVERIFY(messages().isEmpty());
}

void TestFileCommands::exportSegyOfChannel2()
{
    open(m_two);
    // Typed without a suffix: the exporter is expected to add ".sgy" from the filter, and the test
    // looks for the file under that name.
    const QString target = fresh(QStringLiteral("channel2"));
    m_answers->file(QStringLiteral("Radarogramm export"), target, QStringLiteral("SEGY files (*.sgy)"));
    // The channel form is accepted here only as a window without a parent. The choice goes through
    // the real radio button and OK button, as a user would make it.
    m_answers->then([](QWidget *w) {
        auto *form = qobject_cast<ChanSelectForm *>(w);
        if (!form || form->parentWidget())
            return false;
        form->rbChannel2->click();
        form->btOk->click();
        return true;
    });
    trigger("exportAct");
    QVERIFY(m_answers->waitDone());
    QCOMPARE(messages(), QStringList{QStringLiteral("Information: Export to SEGY format is completed successfully")});
    const QString written = target + QStringLiteral(".sgy");
    QVERIFY(QFile::exists(written));

    QProcess python;
    // The file is read by a separate Python script, not by the viewer's own importer, so an error
    // made the same way in export and import cannot cancel out.
    python.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral(VX_SOURCE_DIR "/viewer/core/foreign/tests/segy_check.py"), written});
    QVERIFY(python.waitForFinished(60000));
    QVERIFY2(python.exitCode() == 0, python.readAllStandardError().constData());
    const QJsonObject r = QJsonDocument::fromJson(python.readAllStandardOutput()).object();
    const CApplication *app = vxApp();
    QCOMPARE(r.value(QLatin1String("count")).toInt(), app->m_traceCount);
    QCOMPARE(r.value(QLatin1String("samples")).toInt(), app->m_sampleCount);
    const QJsonArray data = r.value(QLatin1String("data")).toArray();
    // The script gives each sample as the number formed by its 32 bits. A JSON number is read as a
    // double, which holds any 32-bit integer exactly, so the comparison is bit for bit with no
    // tolerance. Channel 2 of the form is index 1 in traceData().
    for (int t = 0; t < app->m_traceCount; ++t) {
        const QJsonArray trace = data.at(t).toArray();
        for (int s = 0; s < app->m_sampleCount; ++s)
            QCOMPARE(quint32(trace.at(s).toDouble()), std::bit_cast<quint32>(app->traceData(1, t)[s]));
    }
}

void TestFileCommands::exportCancelledOrFailed()
{
    open(m_two);
    const QString target = fresh(QStringLiteral("cancelled.csv"));
    m_answers->file(QStringLiteral("Radarogramm export"), target, QStringLiteral("CSV files (*.csv)"));
    // The export is given up at the second dialog, after the file name was accepted. The target
    // must not have been created by then, and the folder must hold no hidden leftover.
    m_answers->then([](QWidget *w) {
        auto *form = qobject_cast<ChanSelectForm *>(w);
        if (!form)
            return false;
        form->btCancel->click();
        return true;
    });
    trigger("exportAct");
    QVERIFY(m_answers->waitDone());
    QVERIFY(messages().isEmpty());
    QVERIFY(!QFile::exists(target));
    QVERIFY(QDir(QFileInfo(target).absolutePath()).entryList(QDir::Files | QDir::Hidden).isEmpty());

    // Just the file dialog is answered, so for this export no channel form is expected, although
    // the radargram has two channels. The folder "missing" does not exist, and the failure must
    // leave the radargram on show.
    m_answers->file(QStringLiteral("Radarogramm export"), m_dir.filePath(QStringLiteral("missing/out.dzt")),
                    QStringLiteral("DZT files (*.dzt)"));
    trigger("exportAct");
    QVERIFY(m_answers->waitDone());
    QCOMPARE(messages(), QStringList{QStringLiteral("Error: File export error")});
    QVERIFY(m_window->radargramShown());
}

void TestFileCommands::screenshot()
{
    open(m_two);
    const QString name = fresh(QStringLiteral("picture"));
    m_answers->file(QStringLiteral("Image saving"), name, QStringLiteral("Image files PNG (*.png)"));
    trigger("saveBitmapAct");
    QVERIFY(m_answers->waitDone());
    QVERIFY(messages().isEmpty());
    QVERIFY(!QFile::exists(name));
    // The format is given explicitly, so the picture loads only if the contents really are PNG;
    // the suffix alone would not do.
    const QImage saved(name + QStringLiteral(".png"), "PNG");
    QVERIFY(!saved.isNull());
    // The view is grabbed again and compared pixel by pixel. Both pictures are brought to RGB32
    // first, so that a different storage format or alpha channel does not count as a difference.
    const QImage view = m_window->renderArea()->grab().toImage().convertToFormat(QImage::Format_RGB32);
    QCOMPARE(saved.convertToFormat(QImage::Format_RGB32), view);
}

void TestFileCommands::screenshotNotWritable()
{
    open(m_one);
    const QString name = m_dir.filePath(QStringLiteral("missing/picture.jpg"));
    m_answers->file(QStringLiteral("Image saving"), name, QStringLiteral("Image files JPEG (*.jpg)"));
    trigger("saveBitmapAct");
    QVERIFY(m_answers->waitDone());
    QCOMPARE(messages(), QStringList{QStringLiteral("Error: Image saving error")});
    // The box says no more than that saving failed, so the log is searched for the line that names
    // the file.
    QFile log(vxApp()->log()->filePath());
    QVERIFY(log.open(QIODevice::ReadOnly));
    QVERIFY(log.readAll().contains("Screenshot not saved: " + name.toUtf8()));
}

void TestFileCommands::screenshotDiskFull()
{
    open(m_one);
    const QString name = fresh(QStringLiteral("full.png"));
    // A picture small enough to stay in the file's buffer until the end, so the disk refuses it
    // only when the buffer is flushed.
    m_window->renderArea()->setFixedSize(40, 30);
    m_answers->file(QStringLiteral("Image saving"), name, QStringLiteral("Image files PNG (*.png)"));
    {
        // The limit belongs to this block, and waitDone() stands inside it so that the command has
        // finished before the limit goes away. isSet() is checked because without a limit the
        // picture would simply be saved.
        FileSizeLimit limit(64);
        QVERIFY(limit.isSet());
        trigger("saveBitmapAct");
        QVERIFY(m_answers->waitDone());
    }
    QCOMPARE(messages(), QStringList{QStringLiteral("Error: Image saving error")});
    // The user reads the file and the system's own reason.
    QVERIFY2(informatives().join(QLatin1Char('\n')).contains(name), qPrintable(informatives().join(QLatin1Char('\n'))));
    // The expected text is taken from strerror() and not written out, so it follows the system's
    // wording and language.
    QVERIFY2(informatives().join(QLatin1Char('\n')).contains(QString::fromLocal8Bit(std::strerror(EFBIG))),
             qPrintable(informatives().join(QLatin1Char('\n'))));
    // Neither a cut-short picture nor a temporary file is left behind.
    QVERIFY(QFileInfo(name).dir().entryList(QDir::Files | QDir::Hidden).isEmpty());
    // setFixedSize() pins both the minimum and the maximum size, so both have to be opened up
    // again.
    m_window->renderArea()->setMinimumSize(0, 0);
    m_window->renderArea()->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
}

void TestFileCommands::properties()
{
    open(m_one);
    // First OK with nothing edited: neither the window nor the header may be marked as changed, or
    // each look at the properties would lead to a save question.
    m_answers->then([](QWidget *w) {
        auto *form = qobject_cast<ProfOptionsForm *>(w);
        if (!form || form->parentWidget() == nullptr)
            return false;
        form->btOk->click();
        return true;
    });
    trigger("profOptionsAct");
    QVERIFY(m_answers->waitDone());
    QVERIFY(!m_window->isModified());
    QVERIFY(!vxApp()->m_headerChanged);

    // The second time one field is edited. The new value has to reach both the application's own
    // epsilon and the header; 9 is exact in a float, so a plain comparison will do.
    m_answers->then([](QWidget *w) {
        auto *form = qobject_cast<ProfOptionsForm *>(w);
        if (!form)
            return false;
        form->leEpsilon->setText(QStringLiteral("9"));
        form->btOk->click();
        return true;
    });
    trigger("profOptionsAct");
    QVERIFY(m_answers->waitDone());
    QVERIFY(m_window->isModified());
    QVERIFY(m_window->action(QStringLiteral("saveAct"))->isEnabled());
    QCOMPARE(vxApp()->m_epsilon, 9.0f);
    QCOMPARE(vxApp()->m_header.epsilon, 9.0f);
}

void TestFileCommands::averageSubtraction_data()
{
    QTest::addColumn<int>("window");
    QTest::addColumn<bool>("refused");
    // one.gpr2 has 200 traces, so these two rows sit on either side of the limit: a window of 200
    // is refused, 199 is still accepted.
    QTest::newRow("window of the trace count") << 200 << true;
    QTest::newRow("one less") << 199 << false;
}

void TestFileCommands::averageSubtraction()
{
    QFETCH(int, window);
    QFETCH(bool, refused);
    open(m_one);
    // The command takes its window size from the settings, where the value is kept as text, so the
    // test needs no setup dialog.
    vxApp()->settings()->setValue(QStringLiteral("SubAvWinSize"), QString::number(window));
    const std::vector<float> loaded = channelSamples(0);
    trigger("subAvAct");
    if (refused) {
        QCOMPARE(messages(), QStringList{QStringLiteral("Error: Average subtraction window size is too large. Please correct it")});
        QVERIFY(channelSamples(0) == loaded);
        QVERIFY(!m_window->isModified());
        // A refused step must leave no undo entry, since undoing it would have nothing to restore.
        QVERIFY(!m_window->action(QStringLiteral("undoAct"))->isEnabled());
    } else {
        QVERIFY(messages().isEmpty());
        QVERIFY(channelSamples(0) != loaded);
        QVERIFY(m_window->isModified());
        QVERIFY(m_window->action(QStringLiteral("undoAct"))->isEnabled());
    }
    // The settings belong to the application and outlast this test, and other tests run the same
    // command, so a usable size is put back.
    vxApp()->settings()->setValue(QStringLiteral("SubAvWinSize"), QStringLiteral("50"));
}

void TestFileCommands::processingChangesEveryChannelInView_data()
{
    QTest::addColumn<QString>("action");
    QTest::newRow("Average subtraction") << "subAvAct";
    QTest::newRow("Hilbert transform") << "hilbertAct";
    QTest::newRow("Smoothing") << "smoothAct";
}

void TestFileCommands::processingChangesEveryChannelInView()
{
    QFETCH(QString, action);
    open(m_two);
    // Channel 0 is the one shown. The changes expected in channel 1 as well therefore show that
    // the commands work on both channels and not just on the one selected.
    QCOMPARE(vxApp()->m_shownChannel, 0);
    const std::vector<float> loaded[2] = {channelSamples(0), channelSamples(1)};
    // The temporary byte array made by toLatin1() lives until the end of this statement, so the
    // pointer stays valid during the whole call.
    trigger(action.toLatin1().constData());
    QVERIFY(channelSamples(0) != loaded[0]);
    QVERIFY(channelSamples(1) != loaded[1]);
    QVERIFY(m_window->isModified());
    // One undo brings both channels back and leaves nothing more to undo: the two changes were
    // recorded as a single step.
    trigger("undoAct");
    QVERIFY(channelSamples(0) == loaded[0] && channelSamples(1) == loaded[1]);
    QVERIFY(!m_window->action(QStringLiteral("undoAct"))->isEnabled());
}

void TestFileCommands::refusedStepMarksNothing()
{
    open(m_one);
    // No aperture-synthesis library in this program folder: the command is not offered.
    QVERIFY(!vxApp()->processingLibLoaded(0));
    QVERIFY(!m_window->action(QStringLiteral("apSintezAct"))->isEnabled());
    // A window below 1 passes the window's own check; the application refuses it.
    vxApp()->settings()->setValue(QStringLiteral("SubAvWinSize"), QStringLiteral("0"));
    const std::vector<float> loaded = channelSamples(0);
    trigger("subAvAct");
    // Put back right after the command and before the checks, because a failed check returns at
    // once and would leave 0 behind for the tests that follow.
    vxApp()->settings()->setValue(QStringLiteral("SubAvWinSize"), QStringLiteral("50"));
    QCOMPARE(messages().size(), 1);
    QVERIFY(channelSamples(0) == loaded);
    QVERIFY(!m_window->isModified());
    QVERIFY(!m_window->action(QStringLiteral("saveAct"))->isEnabled());
    QVERIFY(!m_window->action(QStringLiteral("undoAct"))->isEnabled());
}

// The child of saveUnderFileSizeLimit: smooths the radargram, then saves it in place while no file
// of this process may grow beyond 1024 bytes, during a close.
class SaveUnderLimit : public QObject
{
    Q_OBJECT

private slots:
    // Builds its own window and answers, as this class has no init(). The file is opened and
    // edited before the limit is set, so nothing but the save meets it.
    void failureKeepsTheEdits()
    {
        const QString path = qEnvironmentVariable("VX_SAVE_UNDER_LIMIT");
        CMainWindow window;
        window.show();
        DialogAnswers answers;
        answers.file(kLoading, path);
        window.action(QStringLiteral("openAct"))->trigger();
        QVERIFY(answers.waitDone());
        window.action(QStringLiteral("smoothAct"))->trigger();
        QVERIFY(window.isModified());

        // Going over the limit raises SIGXFSZ, which ends the process by default. With the signal
        // ignored the write fails with EFBIG instead, and the application can report it.
        std::signal(SIGXFSZ, SIG_IGN);
        rlimit old{};
        QCOMPARE(getrlimit(RLIMIT_FSIZE, &old), 0);
        rlimit limited = old;
        // Only the soft limit is lowered. The hard limit stays as it was, so the process may raise
        // the soft one again below without special rights.
        limited.rlim_cur = 1024;
        QCOMPARE(setrlimit(RLIMIT_FSIZE, &limited), 0);
        answers.question(kSaveQuestion, QMessageBox::Yes).question(kOverwrite, QMessageBox::Yes);
        // The result is kept and checked later, so that the old limit comes back whatever it is.
        // Test output sent to a file would otherwise fall under the limit as well.
        const bool closed = window.close();
        QCOMPARE(setrlimit(RLIMIT_FSIZE, &old), 0);
        QVERIFY(answers.waitDone());

        QVERIFY(!closed);
        QVERIFY(window.isVisible());
        QCOMPARE(messages().size(), 1);
        QVERIFY(messages().first().startsWith(QStringLiteral("Error: ")));
        QVERIFY(window.isModified());
        QVERIFY(window.action(QStringLiteral("saveAct"))->isEnabled());
        QCOMPARE(window.windowTitle(), title(path));
        // runLimitedChild() searches the output for this text. It has to stay the last statement,
        // since a failed check returns before it and the missing line then tells the parent.
        std::puts("saved under limit: failure kept");
    }

    // An export that meets the file-size limit says why, as a full disk would.
    void exportFailureSaysWhy()
    {
        const QString path = qEnvironmentVariable("VX_SAVE_UNDER_LIMIT");
        CMainWindow window;
        window.show();
        DialogAnswers answers;
        answers.file(kLoading, path);
        window.action(QStringLiteral("openAct"))->trigger();
        QVERIFY(answers.waitDone());
        // Anything reported while the file was opened is dropped, so that the lists compared below
        // hold the export's messages alone.
        messages().clear();
        informatives().clear();

        std::signal(SIGXFSZ, SIG_IGN);
        rlimit old{};
        QCOMPARE(getrlimit(RLIMIT_FSIZE, &old), 0);
        rlimit limited = old;
        limited.rlim_cur = 1024;
        QCOMPARE(setrlimit(RLIMIT_FSIZE, &limited), 0);
        const QString target = path + QStringLiteral(".csv");
        answers.file(QStringLiteral("Radarogramm export"), target, QStringLiteral("CSV files (*.csv)"));
        // Accepts the channel form with whatever channel it offers; the choice is of no interest
        // here, as the limit of 1024 bytes stops the export.
        answers.then([](QWidget *w) {
            auto *form = qobject_cast<ChanSelectForm *>(w);
            if (form)
                form->accept();
            return form != nullptr;
        });
        window.action(QStringLiteral("exportAct"))->trigger();
        QCOMPARE(setrlimit(RLIMIT_FSIZE, &old), 0);
        QVERIFY(answers.waitDone());

        QCOMPARE(messages(), QStringList{QStringLiteral("Error: File export error")});
        QCOMPARE(informatives().size(), 1);
        // The informative text has the file on its first line and the reason on its second.
        // value() gives an empty string for a missing line, so a shorter text fails the comparison
        // instead of reading past the list.
        const QStringList lines = informatives().first().split(QLatin1Char('\n'));
        QCOMPARE(lines.value(0), QStringLiteral("File: ") + QDir::toNativeSeparators(target));
        QCOMPARE(lines.value(1), QString::fromLocal8Bit(std::strerror(EFBIG)));
        QVERIFY(!QFile::exists(target));
        std::puts("export under limit: reason given");
    }
};

// A file that cannot be read or written: the box's message stays as it was, and its informative
// text names the file and says why. Run as root: the reasons come from folders, files in the way
// and empty files, not from file modes.
void TestFileCommands::fileErrorsSayWhy_data()
{
    // "how" picks the way to the error: opening through the window, saving through the
    // application, or the export command with its dialog. The target is relative to the folder the
    // test prepares.
    QTest::addColumn<QString>("how");
    QTest::addColumn<QString>("target");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("reason");
    QTest::newRow("a folder opened") << "open" << "folder" << "Error: File opening error" << "It is a folder, not a file.";
    QTest::newRow("an empty file opened") << "open" << "empty.gpr2" << "Error: File is not a GPR file" << "The file is empty (0 bytes).";
    // Named as a radargram: any other name gets the radargram's suffix after it.
    QTest::newRow("saved as a folder") << "save" << "folder.gpr2" << "Error: File opening error" << "It is a folder, not a file.";
    // Here a file stands where the path needs a folder. The reason has to name that file,
    // plain.txt, and not the one that was to be written.
    QTest::newRow("saved under a file") << "save" << "plain.txt/under.gpr2" << "Error: File opening error" << "plain.txt is a file, not a folder.";
    QTest::newRow("exported under a file") << "export" << "plain.txt/under.csv" << "Error: File export error" << "plain.txt is a file, not a folder.";
}

void TestFileCommands::fileErrorsSayWhy()
{
    QFETCH(QString, how);
    QFETCH(QString, target);
    QFETCH(QString, message);
    QFETCH(QString, reason);
    // The file "x" is not created; the call serves to get the test's folder made and its path.
    const QString base = fresh(QStringLiteral("x"));
    const QString folder = QFileInfo(base).absolutePath();
    QVERIFY(QDir(folder).mkpath(QStringLiteral("folder")));
    QVERIFY(QDir(folder).mkpath(QStringLiteral("folder.gpr2")));
    // Opening for writing creates the file and writing nothing leaves it at 0 bytes. One serves as
    // the empty radargram, the other as the file in the way of a folder.
    for (const char *name : {"empty.gpr2", "plain.txt"}) {
        QFile file(QDir(folder).filePath(QLatin1String(name)));
        QVERIFY(file.open(QIODevice::WriteOnly));
    }
    const QString path = QDir(folder).filePath(target);
    if (how == QLatin1String("open")) {
        m_window->openFileAndRefresh(path);
    } else {
        open(m_one);
        // Drops whatever opening the helper radargram may have reported, as the list is compared
        // whole below.
        messages().clear();
        if (how == QLatin1String("save")) {
            QVERIFY(!vxApp()->saveRD(path, true));
        } else {
            m_answers->file(QStringLiteral("Radarogramm export"), path, QStringLiteral("CSV files (*.csv)"));
            trigger("exportAct");
            QVERIFY(m_answers->waitDone());
        }
    }
    QCOMPARE(messages(), QStringList{message});
    QCOMPARE(informatives().size(), 1);
    const QStringList lines = informatives().first().split(QLatin1Char('\n'));
    // Exactly two lines, checked before they are read by index: the path, then the reason.
    QCOMPARE(lines.size(), 2);
    QCOMPARE(lines[0], QStringLiteral("File: ") + QDir::toNativeSeparators(path));
    QVERIFY2(lines[1].contains(reason), qPrintable(lines[1]));
}

// Exports and the coordinates file under a file-size limit of the viewer's own process, its
// signal left to the application object: the box names the file and gives the system's reason,
// and the name holds the old file or nothing, never part of the new one.
void TestFileCommands::writtenFilesAtSizeLimit_data()
{
    QTest::addColumn<QString>("action");
    QTest::addColumn<QString>("dialog");
    QTest::addColumn<QString>("filter");
    QTest::addColumn<QString>("target");
    QTest::addColumn<QString>("message");
    // What the target holds before the command; an empty array means that there is no file yet.
    // The short texts are easy to tell from a real export when the file is read back.
    QTest::addColumn<QByteArray>("oldFile");
    const QString exportAct = QStringLiteral("exportAct");
    const QString exportDialog = QStringLiteral("Radarogramm export");
    const QString exportError = QStringLiteral("Error: File export error");
    QTest::newRow("SEG-Y export") << exportAct << exportDialog << "SEGY files (*.sgy)" << "x.sgy" << exportError << QByteArray();
    QTest::newRow("DZT export") << exportAct << exportDialog << "DZT files (*.dzt)" << "x.dzt" << exportError << QByteArray();
    QTest::newRow("DZT export over an old one") << exportAct << exportDialog << "DZT files (*.dzt)" << "x.dzt"
                                                << exportError << QByteArray("old scans");
    QTest::newRow("CSV export") << exportAct << exportDialog << "CSV files (*.csv)" << "x.csv" << exportError << QByteArray();
    QTest::newRow("CSV export over an old one") << exportAct << exportDialog << "CSV files (*.csv)" << "x.csv"
                                                << exportError << QByteArray("0,  1.00\r\n");
    QTest::newRow("coordinates") << "coordsExportAct" << "Export of coordinates" << "Text files (*.txt)" << "x.txt"
                                 << "Error: File writing error" << QByteArray();
    QTest::newRow("coordinates over old ones") << "coordsExportAct" << "Export of coordinates" << "Text files (*.txt)"
                                               << "x.txt" << "Error: File writing error" << QByteArray("1\t0\r\n");
}

void TestFileCommands::writtenFilesAtSizeLimit()
{
    QFETCH(QString, action);
    QFETCH(QString, dialog);
    QFETCH(QString, filter);
    QFETCH(QString, target);
    QFETCH(QString, message);
    QFETCH(QByteArray, oldFile);
    const QString path = fresh(target);
    const QDir folder = QFileInfo(path).dir();
    // The rows share one folder, and a row with an old file leaves it there. The folder is
    // emptied, hidden files included, because the listing at the end must show just what this row
    // left.
    for (const QString &name : folder.entryList(QDir::Files | QDir::Hidden))
        QVERIFY(QFile::remove(folder.filePath(name)));
    if (!oldFile.isEmpty()) {
        QFile old(path);
        QVERIFY(old.open(QIODevice::WriteOnly));
        QCOMPARE(old.write(oldFile), oldFile.size());
    }
    open(m_one);
    messages().clear();
    informatives().clear();
    m_answers->file(dialog, path, filter);
    // The file dialog asks about replacing only when the target exists, so this answer is queued
    // for those rows alone.
    if (!oldFile.isEmpty())
        m_answers->question(target + QStringLiteral(" already exists.\nDo you want to replace it?"), QMessageBox::Yes);
    {
        // Set after the radargram was opened and lifted at the end of the block. The output of
        // each row has to be larger than this limit, or the command would succeed and the row
        // would fail.
        ProcessFileSizeLimit limit(4096);
        QVERIFY(limit.isSet());
        trigger(action.toLatin1().constData());
        QVERIFY(m_answers->waitDone());
    }
    QCOMPARE(messages(), QStringList{message});
    QCOMPARE(informatives().size(), 1);
    const QStringList lines = informatives().first().split(QLatin1Char('\n'));
    QCOMPARE(lines.value(0), QStringLiteral("File: ") + QDir::toNativeSeparators(path));
    QVERIFY2(lines.value(1).contains(QString::fromLocal8Bit(std::strerror(EFBIG))), qPrintable(lines.value(1)));
    // Hidden files count too, so a temporary file left behind would be found. With no old file the
    // folder must be empty; with one it must hold that single name, and its contents are compared
    // next.
    QCOMPARE(folder.entryList(QDir::Files | QDir::Hidden), oldFile.isEmpty() ? QStringList() : QStringList{target});
    if (!oldFile.isEmpty()) {
        QFile old(path);
        QVERIFY(old.open(QIODevice::ReadOnly));
        QCOMPARE(old.readAll(), oldFile);
    }
}

// Exit on changed data asks once; No ends the program (its event loop returns).
void TestFileCommands::exitAsksOnceThenEnds()
{
    open(m_one);
    trigger("subAvAct");
    QVERIFY(m_window->isModified());
    m_answers->question(kSaveQuestion, QMessageBox::No);
    // Queued rather than called, since the exit command ends a running event loop and exec() has
    // not been entered yet at this point. The timer fires once the loop is running.
    QTimer::singleShot(0, m_window.get(), [this] { trigger("exitAct"); });
    // Should the program not end, the loop is ended from here and the test fails.
    bool ended = true;
    // If the exit command does not end the loop, this timer does so after 30 seconds and clears
    // "ended", so the test fails instead of hanging.
    QTimer guard;
    guard.setSingleShot(true);
    connect(&guard, &QTimer::timeout, this, [&ended] {
        ended = false;
        QCoreApplication::exit(1);
    });
    guard.start(30000);
    // Returns 0 when the exit command ended the loop and 1 when the guard did.
    const int code = QCoreApplication::exec();
    QVERIFY(ended);
    QCOMPARE(code, 0);
    // Uses done() and not waitDone(): the loop has ended, and the question must have been answered
    // by now.
    QVERIFY2(m_answers->done(), qPrintable(m_answers->failures().join(QLatin1Char('\n'))));
    QVERIFY(!m_window->isVisible());
}

// Save as "Demo" onto a radargram "Demo.gpr2" with layers, areas, gain profiles and a track, or
// "W" beside an older-format "W.gpr" with layers and areas: before anything is written the
// question names the files of that set that the save overwrites or deletes, and those it keeps:
// the radargram replaced's that the one saved has none of its kind for, kept beside it under
// ".replaced" names (old name -> new name), or another radargram's that it shares, which the one
// saved opens with. No leaves every file as it was.
void TestFileCommands::saveAsOntoASetNamesItsFiles_data()
{
    QTest::addColumn<QString>("existing");
    QTest::addColumn<bool>("answer");
    QTest::addColumn<QStringList>("going"); // named as overwritten or deleted
    QTest::addColumn<QStringList>("staying"); // named as staying with the radargram saved
    // The files staying are the replaced radargram's, kept as "Demo.replaced...".
    QTest::addColumn<bool>("keptAside");
    // Both radargrams saved here have two channels, so each of these six companions has a
    // counterpart in the new set and is overwritten or deleted. The track, Demo.gps, has none, so
    // it is the one to be kept aside.
    const QStringList demoGoing{"Demo_1.ldt", "Demo_2.ldt", "Demo_1.ard", "Demo_2.ard", "Demo.1.gp", "Demo.2.gp"};
    QTest::newRow("onto Demo.gpr2, No") << "Demo.gpr2" << false << demoGoing << QStringList{"Demo.gps"} << true;
    QTest::newRow("onto Demo.gpr2, Yes") << "Demo.gpr2" << true << demoGoing << QStringList{"Demo.gps"} << true;
    const QStringList wStaying{"W_1.ldt", "W_2.ldt", "W_1.ard"};
    QTest::newRow("beside W.gpr, No") << "W.gpr" << false << QStringList() << wStaying << false;
    QTest::newRow("beside W.gpr, Yes") << "W.gpr" << true << QStringList() << wStaying << false;
}

void TestFileCommands::saveAsOntoASetNamesItsFiles()
{
    QFETCH(QString, existing);
    QFETCH(bool, answer);
    QFETCH(QStringList, going);
    QFETCH(QStringList, staying);
    QFETCH(bool, keptAside);
    const QString source = fresh(QStringLiteral("%1/Y.gpr2").arg(QTest::currentDataTag()));
    // Puts ".replaced." after the part before the first dot: "Demo.gps" becomes
    // "Demo.replaced.gps". It repeats the naming rule the application is expected to follow, so
    // the two have to be changed together.
    const auto keptAs = [](const QString &name) { return name.section(QLatin1Char('.'), 0, 0) + QStringLiteral(".replaced.") + name.section(QLatin1Char('.'), 1); };
    const QString folder = QFileInfo(source).absolutePath();
    QVERIFY(QFile::copy(m_two, source));
    QVERIFY(QFile::copy(m_two, folder + QLatin1Char('/') + existing));
    for (const QString &name : going + staying) {
        QFile f(folder + QLatin1Char('/') + name);
        QVERIFY(f.open(QIODevice::WriteOnly) && f.write("of " + existing.toLatin1()) > 0);
    }
    // Taken after the source was copied in, so after a No the folder can be compared with it
    // directly, names and contents at once.
    QMap<QString, QByteArray> before;
    for (const QString &name : QDir(folder).entryList(QDir::Files))
        before.insert(name, fileBytes(folder + QLatin1Char('/') + name));
    open(source);
    trigger("smoothAct");
    messages().clear();

    // The name as a user would type it: "Demo" for "Demo.gpr2", "W" for "W.gpr". The suffix is
    // added by the application, so the second case writes a new W.gpr2 beside the old W.gpr.
    const QString typed = existing.section(QLatin1Char('.'), 0, 0);
    m_answers->file(kSaving, folder + QLatin1Char('/') + typed);
    QString asked;
    // Clicks Yes or No according to the row and keeps the question's text first, as the box is
    // gone afterwards. A box without the wanted button is passed over.
    m_answers->then([&asked, answer](QWidget *w) {
        auto *box = qobject_cast<QMessageBox *>(w);
        const QMessageBox::StandardButton button = answer ? QMessageBox::Yes : QMessageBox::No;
        if (!box || !box->button(button))
            return false;
        asked = box->text();
        box->button(button)->click();
        return true;
    });
    // No to replacing a file shows the dialog again: the user cancels it.
    if (!answer && !going.isEmpty())
        m_answers->file(kSaving, QString());
    trigger("saveAsAct");
    // If the save asked nothing, the queued handler would stay unused; the text given here says
    // what that means.
    QVERIFY2(m_answers->waitDone(30000), "no question before the save");
    QVERIFY2(messages().isEmpty(), qPrintable(messages().join('\n')));
    for (const QString &name : going + staying)
        QVERIFY2(asked.contains(QDir::toNativeSeparators(folder + QLatin1Char('/') + name)), qPrintable(name + QStringLiteral(": ") + asked));
    if (!going.isEmpty())
        QVERIFY2(asked.indexOf(QDir::toNativeSeparators(folder + QLatin1Char('/') + going.first()))
                     < asked.indexOf(QDir::toNativeSeparators(folder + QLatin1Char('/') + staying.first())),
                 qPrintable(asked));
    // The two cases need different wording: files of the replaced radargram are listed with their
    // new names, while files shared with another radargram are said to be opened with the one
    // saved.
    if (keptAside) {
        for (const QString &name : staying)
            QVERIFY2(asked.contains(QStringLiteral("%1 → %2").arg(QDir::toNativeSeparators(folder + QLatin1Char('/') + name), keptAs(name))),
                     qPrintable(asked));
        QVERIFY2(asked.contains(QStringLiteral("would be kept beside it")) && !asked.contains(QStringLiteral("would open with them")),
                 qPrintable(asked));
    } else {
        QVERIFY2(asked.contains(QStringLiteral("would open with them")), qPrintable(asked));
    }
    const QString written = folder + QLatin1Char('/') + typed + QStringLiteral(".gpr2");
    // After No the folder must be the same in names and contents, so neither the radargram nor a
    // renamed companion may have appeared, and the edit must still be marked.
    if (!answer) {
        QMap<QString, QByteArray> after;
        for (const QString &name : QDir(folder).entryList(QDir::Files))
            after.insert(name, fileBytes(folder + QLatin1Char('/') + name));
        QCOMPARE(after, before);
        QVERIFY(m_window->isModified());
        return;
    }
    QCOMPARE(vxApp()->m_fileName, written);
    // For the Demo row the old bytes of Demo.gps must now be in Demo.replaced.gps and the old name
    // must be gone. For the W row the files stay where they are, unchanged.
    for (const QString &name : staying) {
        QCOMPARE(fileBytes(folder + QLatin1Char('/') + (keptAside ? keptAs(name) : name)), before.value(name));
        QCOMPARE(QFileInfo::exists(folder + QLatin1Char('/') + name), !keptAside);
    }
    for (const QString &name : going)
        QVERIFY2(fileBytes(folder + QLatin1Char('/') + name) != before.value(name), qPrintable(name));
}

int main(int argc, char **argv)
{
    // The signal as the program starts with it: only the application object may change it.
    std::signal(SIGXFSZ, SIG_DFL);
    // runLimitedChild() sets this variable when it starts the program again. The limited tests
    // thus run in a process of their own, and their result comes back as its exit code.
    if (qEnvironmentVariableIsSet("VX_SAVE_UNDER_LIMIT"))
        return ViewerTest::run<SaveUnderLimit>(argc, argv, "FullGuiMode=Yes\r\n");
    // The professional view shows (and so enables) every processing command.
    return ViewerTest::run<TestFileCommands>(argc, argv, "FullGuiMode=Yes\r\n");
}

#include "tst_filecommands.moc"
