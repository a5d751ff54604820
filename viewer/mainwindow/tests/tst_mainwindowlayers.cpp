// The main window's working modes, layer and area commands, alignment by a layer, layer reports,
// and the plan and photo label windows, on radargrams written by the demo generator.
#include "application.h"
#include "colorwidget.h"
#include "layermodel.h"
#include "layerselectform.h"
#include "layersreportsetupform.h"
#include "ldreportsetupform.h"
#include "mainwindow.h"
#include "panoramawindow.h"
#include "photolabelrenderarea.h"
#include "photolabelwindow.h"
#include "planrenderarea.h"
#include "planwindow.h"
#include "renderarea.h"
#include "settingsfile.h"
#include "statustable.h"
#include "titledsliderwidget.h"
#include "viewertestapp.h"

#include <QAction>
#include <QActionGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMenu>
#include <QRadioButton>
#include <QSlider>
#include <QToolBar>
#include <QtTest>

#include <functional>

#include <memory>

using namespace ViewerTest;

namespace {

const QString kRemoveQuestion = QStringLiteral("Are you sure to delete a selected layer?");
const QString kAlignQuestion = QStringLiteral("All data will be changed and you cannot undo this operation. Continue?");
const QString kAlignUnsavedQuestion = QStringLiteral(
    "All data will be changed and you cannot undo this operation. It is recommended to save file before. Continue "
    "without saving?");
const char *const kLayerTools[] = {"ldAutoAct", "ldPenAct", "ldTrajectoryAct", "ldCutAct", "ldKernAct"};

LayerStore &layers()
{
    return vxApp()->layerModel().layers();
}

// The report reader beside the layer tests: the sheets of a workbook as xlrd reads them.
QJsonArray workbookSheets(const QString &path)
{
    QProcess p;
    p.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral(VX_REPORTCHECK), QStringLiteral("xls"), path});
    if (!p.waitForFinished(60000) || p.exitCode() != 0)
        return {};
    return QJsonDocument::fromJson(p.readAllStandardOutput()).array();
}

// A demo survey without the layer and area files the generator writes beside it: the tests add
// their own layers and areas.
QString bareDemo(const QString &path, int channels, int traces, int samples, const QStringList &extra = {})
{
    QStringList args{QStringLiteral("--out"), path, QStringLiteral("--channels"), QString::number(channels),
                     QStringLiteral("--traces"), QString::number(traces), QStringLiteral("--samples"),
                     QString::number(samples)};
    QProcess gen;
    gen.start(QStringLiteral(VX_DEMOGEN), args + extra);
    if (!gen.waitForFinished(60000) || gen.exitCode() != 0)
        return QString();
    const QFileInfo info(path);
    for (const QFileInfo &f : info.dir().entryInfoList({info.completeBaseName() + QStringLiteral("*.ldt"),
                                                        info.completeBaseName() + QStringLiteral("*.ard")},
                                                       QDir::Files))
        QFile::remove(f.filePath());
    return path;
}

// Channel `channel` of the radargram open gets a new layer (`layerFile`) or a new area.
void addChannelContent(bool layerFile, int channel)
{
    if (layerFile) {
        LayerStore &store = layers();
        QVERIFY(store.addLayer(channel));
        for (int t = 0; t < vxApp()->m_traceCount; ++t)
            store.setLayerPoint(channel, t, store.layerCount(channel) - 1, 20 + t % 5);
    } else {
        vxApp()->layerModel().areas().addArea(channel, {QPoint(10, 10), QPoint(60, 10), QPoint(35, 40)}, 0xFFFF0000u,
                                              0x40FF0000u, QStringLiteral("area %1").arg(channel + 1));
    }
}

// The question that names `file` and its radargram `owner`, answered with `button`.
std::function<bool(QWidget *)> askedAbout(const QString &file, const QString &owner, QMessageBox::StandardButton button)
{
    return [file, owner, button](QWidget *w) {
        auto *box = qobject_cast<QMessageBox *>(w);
        if (!box || !box->text().contains(QDir::toNativeSeparators(file)) || !box->text().contains(QDir::toNativeSeparators(owner))
            || !box->button(button))
            return false;
        box->button(button)->click();
        return true;
    };
}

} // namespace

class TestMainWindowLayers : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();
    void modeSwitching_data();
    void modeSwitching();
    void leavingProfessionalViewEndsModes();
    void refusedModeUnchecksItsAction();
    void areaTools();
    void layerCountGovernsTheCommands();
    void removingLayers();
    void copyAndPasteThroughKeys();
    void undoFollowsTheCurrentLayer();
    void transparencyIsStored();
    void sensitivity();
    void alignmentWithOneLayer();
    void alignmentChoosesTheLayer();
    void reportsFromTheToolBar();
    void planFromTheTraces_data();
    void planFromTheTraces();
    void planAreasAtTheirCentre();
    void planSelection();
    void planLabelRelays();
    void sideWindowsRememberedOnOpen();
    void panoramaMarksItsRange();
    void photoWindowSteps();
    void anotherRadargramsOwnName_data();
    void anotherRadargramsOwnName();
    void othersFileStaysWhenItsRadargramGoes_data();
    void othersFileStaysWhenItsRadargramGoes();
    void saveAsNamesAnothersFileItDoesNotLoad();

private:
    // A shown window with the file open; one channel in view.
    void openWindow(const QString &file, int viewMode = 0);
    QAction *act(const char *name) const { return m_window->action(QLatin1String(name)); }
    bool barShown(int index) const { return m_window->toolBars()[size_t(index)]->isVisibleTo(m_window.get()); }
    // A layer of the channel with the points 20 + (t % 5).
    void addRippledLayer(int channel);

    QTemporaryDir m_dir;
    QString m_one;
    QString m_two;
    QString m_photos;
    std::unique_ptr<CMainWindow> m_window;
};

void TestMainWindowLayers::initTestCase()
{
    m_one = bareDemo(m_dir.filePath(QStringLiteral("one.gpr2")), 1, 400, 64);
    m_two = bareDemo(m_dir.filePath(QStringLiteral("two.gpr2")), 2, 400, 64);
    m_photos = bareDemo(m_dir.filePath(QStringLiteral("photos.gpr2")), 1, 400, 64,
                        {QStringLiteral("--photos"), QStringLiteral("3")});
    QVERIFY(!m_one.isEmpty() && !m_two.isEmpty() && !m_photos.isEmpty());
    QVERIFY(!QFileInfo::exists(m_dir.filePath(QStringLiteral("one.ldt"))));
}

void TestMainWindowLayers::cleanup()
{
    if (m_window) {
        // Nothing asks at the end: the edits of a test are dropped.
        layers().setLayersChanged(false);
        vxApp()->layerModel().areas().setAreasChanged(false);
    }
    m_window.reset();
}

void TestMainWindowLayers::openWindow(const QString &file, int viewMode)
{
    m_window = std::make_unique<CMainWindow>();
    m_window->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
    m_window->openFileAndRefresh(file);
    QVERIFY(m_window->radargramShown());
    if (viewMode > 0)
        act(viewMode == 1 ? "viewMode1Act" : "viewMode2Act")->trigger();
}

void TestMainWindowLayers::addRippledLayer(int channel)
{
    LayerStore &store = layers();
    QVERIFY(store.addLayer(channel));
    const int layer = store.layerCount(channel) - 1;
    for (int t = 0; t < vxApp()->m_traceCount; ++t)
        store.setLayerPoint(channel, t, layer, 20 + t % 5);
}

void TestMainWindowLayers::modeSwitching_data()
{
    QTest::addColumn<QString>("mode");
    QTest::addColumn<int>("bar");
    QTest::addColumn<bool>("layerBarStays");
    QTest::addColumn<bool>("fileTransfersOff");
    QTest::addColumn<bool>("undoInMode");
    // Energy analysis keeps Undo as it was (the radargram's, one step here).
    QTest::newRow("energy analysis") << "eaAct" << 6 << false << false << true;
    // Layer detection: the layer ring, rewound on entering.
    QTest::newRow("layer detection") << "detectLayersAct" << 5 << true << true << false;
    QTest::newRow("area selection") << "drawAreasAct" << 7 << false << true << false;
}

void TestMainWindowLayers::modeSwitching()
{
    QFETCH(QString, mode);
    QFETCH(int, bar);
    QFETCH(bool, layerBarStays);
    QFETCH(bool, fileTransfersOff);
    QFETCH(bool, undoInMode);
    openWindow(m_two, 1);
    CApplication *app = vxApp();
    // One radargram step to undo.
    app->prepareUndo();
    m_window->setChangedFlag();
    QVERIFY(act("undoAct")->isEnabled());

    QAction *modeAct = m_window->action(mode);
    QVERIFY(modeAct->isEnabled());
    const QStringList fileCommands = {"fullGuiAct", "openAct", "reloadAct"};
    QVERIFY(act("viewMode0Act")->isEnabled());
    for (int i : {0, 1, 2, 3, 4})
        QVERIFY(barShown(i));

    modeAct->trigger();
    QVERIFY(modeAct->isChecked());
    QVERIFY(barShown(bar));
    for (int i : {0, 1, 2, 4})
        QVERIFY2(!barShown(i), qPrintable(QString::number(i)));
    QCOMPARE(barShown(3), layerBarStays);
    for (int other : {5, 6, 7})
        if (other != bar)
            QVERIFY(!barShown(other));
    for (const char *name : {"viewMode0Act", "viewMode1Act", "viewMode2Act", "viewMode3Act"})
        QVERIFY(!act(name)->isEnabled());
    QVERIFY(!m_window->processingMenu()->menuAction()->isEnabled());
    for (const QString &name : fileCommands)
        QVERIFY2(!m_window->action(name)->isEnabled(), qPrintable(name));
    QCOMPARE(act("importAct")->isEnabled(), !fileTransfersOff);
    QCOMPARE(act("exportAct")->isEnabled(), !fileTransfersOff);
    QCOMPARE(act("undoAct")->isEnabled(), undoInMode);
    QVERIFY(!act("redoAct")->isEnabled());
    // A label edited meanwhile marks the file but leaves Undo to the mode.
    emit m_window->renderArea()->rdChanged();
    QVERIFY(m_window->isModified());
    QCOMPARE(act("undoAct")->isEnabled(), undoInMode);

    modeAct->trigger();
    QVERIFY(!modeAct->isChecked());
    QVERIFY(!barShown(bar));
    for (int i : {0, 1, 2, 3, 4})
        QVERIFY(barShown(i));
    for (const char *name : {"viewMode0Act", "viewMode1Act", "viewMode2Act", "viewMode3Act"})
        QVERIFY(act(name)->isEnabled());
    QVERIFY(m_window->processingMenu()->menuAction()->isEnabled());
    for (const QString &name : fileCommands)
        QVERIFY(m_window->action(name)->isEnabled());
    QVERIFY(act("importAct")->isEnabled());
    QVERIFY(act("exportAct")->isEnabled());
    // The radargram's ring again.
    QVERIFY(act("undoAct")->isEnabled());
}

void TestMainWindowLayers::leavingProfessionalViewEndsModes()
{
    openWindow(m_one);
    act("detectLayersAct")->trigger();
    QVERIFY(m_window->renderArea()->ldMode());
    m_window->applyProfessionalMode(false);
    QVERIFY(!act("detectLayersAct")->isChecked());
    QVERIFY(!m_window->renderArea()->ldMode());
    QVERIFY(!barShown(5));
    QVERIFY(barShown(0));

    m_window->applyProfessionalMode(true);
    act("drawAreasAct")->trigger();
    QVERIFY(barShown(7));
    m_window->applyProfessionalMode(false);
    QVERIFY(!act("drawAreasAct")->isChecked());
    QVERIFY(!barShown(7));
    QVERIFY(barShown(2));
}

void TestMainWindowLayers::refusedModeUnchecksItsAction()
{
    // Both channels shown: the analysis covers one channel, so the view refuses it.
    openWindow(m_two);
    QAction *ea = act("eaAct");
    ea->setChecked(true);
    QVERIFY(!ea->isChecked());
    QVERIFY(!m_window->renderArea()->energyAnalysis());
    QVERIFY(!barShown(6));
    for (int i : {0, 1, 2, 3, 4})
        QVERIFY(barShown(i));

    // Tracking by mouse move refused (the traces are too long for the tracker): the tool is
    // unchecked again.
    QTemporaryDir dir;
    const QString deep = bareDemo(dir.filePath(QStringLiteral("deep.gpr2")), 1, 20, 40000);
    QVERIFY(!deep.isEmpty());
    m_window->openFileAndRefresh(deep);
    act("detectLayersAct")->trigger();
    act("ldAddAct")->trigger();
    DialogAnswers answers;
    answers.then([](QWidget *w) {
        auto *box = qobject_cast<QMessageBox *>(w);
        if (!box || !box->text().contains(QLatin1String("40000")))
            return false;
        box->accept();
        return true;
    });
    act("ldAutoAct")->trigger();
    QVERIFY2(answers.waitDone(), qPrintable(answers.failures().join('\n')));
    QVERIFY(!act("ldAutoAct")->isChecked());
    QVERIFY(!m_window->renderArea()->autoLineMode());
}

void TestMainWindowLayers::areaTools()
{
    openWindow(m_one);
    act("drawAreasAct")->trigger();
    RenderArea *view = m_window->renderArea();
    act("arDrawAct")->trigger();
    QVERIFY(view->areaMode());
    QVERIFY(m_window->areaToolGroup()->isExclusive());
    act("arRemoveAct")->trigger();
    QVERIFY(!act("arDrawAct")->isChecked());
    QVERIFY(!view->areaMode());
    // Leaving and entering the mode again starts with no tool.
    act("arDrawAct")->trigger();
    act("drawAreasAct")->trigger();
    QVERIFY(!act("arDrawAct")->isChecked());
    QVERIFY(!act("arRemoveAct")->isChecked());
    QVERIFY(!view->areaMode());
}

void TestMainWindowLayers::layerCountGovernsTheCommands()
{
    openWindow(m_one);
    act("detectLayersAct")->trigger();
    QComboBox *box = m_window->layerBoundaryBox();
    QCOMPARE(box->count(), 0);
    QCOMPARE(m_window->layerColorWidget()->color(), qRgb(0xC0, 0xC0, 0xC0));
    QVERIFY(!m_window->layerColorWidget()->isSelectable());
    for (int n = 1; n <= 10; ++n) {
        QVERIFY(act("ldAddAct")->isEnabled());
        act("ldAddAct")->trigger();
        QCOMPARE(box->count(), n);
        // The new layer is current, in its own colour.
        QCOMPARE(box->currentIndex(), n - 1);
        QCOMPARE(m_window->renderArea()->currentLayer(), n - 1);
        QCOMPARE(m_window->layerColorWidget()->color(), QRgb(layers().layerColor(0, n - 1)));
        QCOMPARE(act("ldReportAct")->isEnabled(), n == 2);
        QVERIFY(act("ldReportExAct")->isEnabled());
        QVERIFY(act("ldRemoveAct")->isEnabled());
    }
    act("ldMaxAct")->trigger();
    QVERIFY(m_window->renderArea()->snapToExtremum());
    act("ldMaxAct")->trigger();
    QVERIFY(!m_window->renderArea()->snapToExtremum());
    // Nine layers could take one more; ten cannot.
    QVERIFY(!act("ldAddAct")->isEnabled());
    QVERIFY(m_window->layerColorWidget()->isSelectable());
    QVERIFY(!act("ldPasteAct")->isEnabled());
}

void TestMainWindowLayers::removingLayers()
{
    openWindow(m_one);
    act("detectLayersAct")->trigger();
    act("ldAddAct")->trigger();
    act("ldAddAct")->trigger();
    // The tools exclude each other.
    QVERIFY(m_window->layerToolGroup()->isExclusive());
    act("ldPenAct")->trigger();
    QVERIFY(m_window->renderArea()->penMode());
    act("ldCutAct")->trigger();
    QVERIFY(act("ldCutAct")->isChecked());
    QVERIFY(!act("ldPenAct")->isChecked());
    QVERIFY(!m_window->renderArea()->penMode());
    act("ldKernAct")->trigger();
    QVERIFY(m_window->renderArea()->kernMode());

    DialogAnswers answers;
    answers.question(kRemoveQuestion, QMessageBox::No);
    act("ldRemoveAct")->trigger();
    QVERIFY2(answers.waitDone(), qPrintable(answers.failures().join('\n')));
    QCOMPARE(layers().layerCount(0), 2);

    answers.question(kRemoveQuestion, QMessageBox::Yes);
    answers.question(kRemoveQuestion, QMessageBox::Yes);
    act("ldRemoveAct")->trigger();
    QVERIFY(act("ldKernAct")->isChecked());
    act("ldRemoveAct")->trigger();
    QVERIFY2(answers.waitDone(), qPrintable(answers.failures().join('\n')));
    QCOMPARE(layers().layerCount(0), 0);
    QCOMPARE(m_window->layerBoundaryBox()->count(), 0);
    QCOMPARE(m_window->layerColorWidget()->color(), qRgb(0xC0, 0xC0, 0xC0));
    for (const char *name : kLayerTools) {
        QVERIFY2(!act(name)->isEnabled(), name);
        QVERIFY2(!act(name)->isChecked(), name);
    }
    QVERIFY(!m_window->renderArea()->kernMode());
    QVERIFY(!act("ldRemoveAct")->isEnabled());
    QVERIFY(!act("ldCopyAct")->isEnabled());
    QVERIFY(act("ldAddAct")->isEnabled());
}

void TestMainWindowLayers::anotherRadargramsOwnName_data()
{
    QTest::addColumn<QString>("extension");
    QTest::newRow("layers") << QStringLiteral("ldt");
    QTest::newRow("areas") << QStringLiteral("ard");
}

// A two-channel b beside a one-channel b_2: "b_2.ldt" (and ".ard") is b's channel 2 file by its
// name, and b_2's own. b neither takes it for its channel 2, nor writes it unasked, nor removes it.
void TestMainWindowLayers::anotherRadargramsOwnName()
{
    QFETCH(QString, extension);
    const bool layerFile = extension == QLatin1String("ldt");
    // A folder of the test case's: the radargram last open stays where it is for the tests after.
    const QDir dir(m_dir.filePath(QStringLiteral("shared names ") + extension));
    QVERIFY(QDir().mkpath(dir.path()));
    const QString b = bareDemo(dir.filePath(QStringLiteral("b.gpr2")), 2, 400, 64);
    const QString b2 = bareDemo(dir.filePath(QStringLiteral("b_2.gpr2")), 1, 400, 64);
    QVERIFY(!b.isEmpty() && !b2.isEmpty());
    const QString shared = dir.filePath(QStringLiteral("b_2.") + extension);
    const auto addContent = [layerFile](int channel) { addChannelContent(layerFile, channel); };
    const auto count = [layerFile](int channel) {
        return layerFile ? layers().layerCount(channel) : vxApp()->layerModel().areas().areaCount(channel);
    };

    // b_2's own file, saved with b_2.
    openWindow(b2);
    addContent(0);
    QVERIFY(vxApp()->saveRD(QString(), false));
    const QByteArray theirs = fileBytes(shared);
    QVERIFY(!theirs.isEmpty());
    cleanup();

    messages().clear();
    openWindow(b);
    QCOMPARE(count(1), 0);
    const QString told = messages().join(QLatin1Char('\n'));
    QVERIFY2(told.contains(QDir::toNativeSeparators(shared)) && told.contains(QDir::toNativeSeparators(b2)), qPrintable(told));

    // b's channel 2 given content: the save asks, naming b_2; No leaves b_2's file.
    const auto asked = askedAbout;
    addContent(1);
    {
        DialogAnswers answers;
        answers.then(asked(shared, b2, QMessageBox::No));
        QVERIFY(!vxApp()->saveRD(QString(), false));
        QVERIFY2(answers.waitDone(), qPrintable(answers.failures().join('\n')));
    }
    QCOMPARE(fileBytes(shared), theirs);

    // Emptied, b's channel 2 removes nothing: the file is b_2's.
    if (layerFile)
        layers().removeLayer(1, 0);
    else
        vxApp()->layerModel().areas().removeArea(1, 0);
    QCOMPARE(count(1), 0);
    addContent(0);
    QVERIFY(vxApp()->saveRD(QString(), false));
    QCOMPARE(fileBytes(shared), theirs);

    // Yes writes there.
    addContent(1);
    {
        DialogAnswers answers;
        answers.then(asked(shared, b2, QMessageBox::Yes));
        QVERIFY(vxApp()->saveRD(QString(), false));
        QVERIFY2(answers.waitDone(), qPrintable(answers.failures().join('\n')));
    }
    QVERIFY(fileBytes(shared) != theirs);
    QVERIFY(QFileInfo::exists(dir.filePath(QStringLiteral("b_1.") + extension)));
    cleanup();

    // Save as "c.gpr2" of a two-channel radargram beside a one-channel c_2: the question names c_2
    // and its file; No saves nothing, Yes writes there.
    const QString c2 = bareDemo(dir.filePath(QStringLiteral("c_2.gpr2")), 1, 400, 64);
    QVERIFY(!c2.isEmpty());
    const QString c = dir.filePath(QStringLiteral("c.gpr2"));
    const QString cShared = dir.filePath(QStringLiteral("c_2.") + extension);
    {
        // c_2's own file: what b_2's was.
        QFile own(cShared);
        QVERIFY(own.open(QIODevice::WriteOnly) && own.write(theirs) == theirs.size());
    }
    openWindow(b);
    addContent(1);
    const QByteArray c2Own = fileBytes(cShared);
    {
        DialogAnswers answers;
        answers.then(asked(cShared, c2, QMessageBox::No));
        QVERIFY(!vxApp()->saveRD(c, false));
        QVERIFY2(answers.waitDone(), qPrintable(answers.failures().join('\n')));
    }
    QVERIFY(!QFileInfo::exists(c));
    QCOMPARE(fileBytes(cShared), c2Own);
    {
        DialogAnswers answers;
        answers.then(asked(cShared, c2, QMessageBox::Yes));
        QVERIFY(vxApp()->saveRD(c, false));
        QVERIFY2(answers.waitDone(), qPrintable(answers.failures().join('\n')));
    }
    QVERIFY(QFileInfo::exists(c));
    QVERIFY(fileBytes(cShared) != c2Own);
}

void TestMainWindowLayers::othersFileStaysWhenItsRadargramGoes_data()
{
    anotherRadargramsOwnName_data();
}

// b opened beside a one-channel b_2 leaves b_2.ldt (.ard) unread; b_2.gpr2 is then moved away,
// its files staying. b never read them: its save neither removes them as the files of an empty
// channel 2 nor writes over them unasked, though no radargram of the folder owns them now.
void TestMainWindowLayers::othersFileStaysWhenItsRadargramGoes()
{
    QFETCH(QString, extension);
    const bool layerFile = extension == QLatin1String("ldt");
    const QDir dir(m_dir.filePath(QStringLiteral("moved owner ") + extension));
    QVERIFY(QDir().mkpath(dir.path()));
    const QString b = bareDemo(dir.filePath(QStringLiteral("b.gpr2")), 2, 400, 64);
    const QString b2 = bareDemo(dir.filePath(QStringLiteral("b_2.gpr2")), 1, 400, 64);
    QVERIFY(!b.isEmpty() && !b2.isEmpty());
    const QString shared = dir.filePath(QStringLiteral("b_2.") + extension);
    const auto addContent = [layerFile](int channel) { addChannelContent(layerFile, channel); };
    openWindow(b2);
    addContent(0);
    QVERIFY(vxApp()->saveRD(QString(), false));
    const QByteArray theirs = fileBytes(shared);
    QVERIFY(!theirs.isEmpty());
    cleanup();

    openWindow(b);
    QVERIFY(QFile::rename(b2, dir.filePath(QStringLiteral("elsewhere.gpr2"))));
    addContent(0);
    QVERIFY(vxApp()->saveRD(QString(), false));
    QCOMPARE(fileBytes(shared), theirs);
    QVERIFY(QFileInfo::exists(dir.filePath(QStringLiteral("b_1.") + extension)));

    // Channel 2 given content: asked, naming the radargram the file belonged to; No leaves it.
    addContent(1);
    {
        DialogAnswers answers;
        answers.then(askedAbout(shared, b2, QMessageBox::No));
        QVERIFY(!vxApp()->saveRD(QString(), false));
        QVERIFY2(answers.waitDone(), qPrintable(answers.failures().join('\n')));
    }
    QCOMPARE(fileBytes(shared), theirs);
    {
        DialogAnswers answers;
        answers.then(askedAbout(shared, b2, QMessageBox::Yes));
        QVERIFY(vxApp()->saveRD(QString(), false));
        QVERIFY2(answers.waitDone(), qPrintable(answers.failures().join('\n')));
    }
    QVERIFY(fileBytes(shared) != theirs);
    cleanup();
}

// Save as "e.gpr2" of a two-channel radargram with layers in channel 1 only, beside a one-channel
// e_2 with its own e_2.ldt: the question names that file as e_2's, which the new e would not load,
// not as one it would open with; Yes saves, and e_2.ldt stays as it was.
void TestMainWindowLayers::saveAsNamesAnothersFileItDoesNotLoad()
{
    const QDir dir(m_dir.filePath(QStringLiteral("unloaded")));
    QVERIFY(QDir().mkpath(dir.path()));
    const QString b = bareDemo(dir.filePath(QStringLiteral("b.gpr2")), 2, 400, 64);
    const QString e2 = bareDemo(dir.filePath(QStringLiteral("e_2.gpr2")), 1, 400, 64);
    QVERIFY(!b.isEmpty() && !e2.isEmpty());
    const QString theirs = dir.filePath(QStringLiteral("e_2.ldt"));
    {
        QFile file(theirs);
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write("e_2's layers") > 0);
    }
    openWindow(b);
    addChannelContent(true, 0);
    QString asked;
    {
        DialogAnswers answers;
        answers.then([&asked](QWidget *w) {
            auto *box = qobject_cast<QMessageBox *>(w);
            if (!box || !box->button(QMessageBox::Yes))
                return false;
            asked = box->text();
            box->button(QMessageBox::Yes)->click();
            return true;
        });
        QVERIFY(vxApp()->saveRD(dir.filePath(QStringLiteral("e.gpr2")), false));
        QVERIFY2(answers.waitDone(), qPrintable(answers.failures().join('\n')));
    }
    QVERIFY2(asked.contains(QDir::toNativeSeparators(theirs)) && asked.contains(QStringLiteral("would not load them"))
                 && !asked.contains(QStringLiteral("would open with them")),
             qPrintable(asked));
    QCOMPARE(fileBytes(theirs), QByteArray("e_2's layers"));
    QVERIFY(QFileInfo::exists(dir.filePath(QStringLiteral("e_1.ldt"))));
    cleanup();
}

void TestMainWindowLayers::copyAndPasteThroughKeys()
{
    openWindow(m_one);
    act("detectLayersAct")->trigger();
    addRippledLayer(0);
    m_window->refreshLayerList(false);
    QVERIFY(!act("ldPasteAct")->isEnabled());
    act("ldCopyAct")->trigger();
    QVERIFY(act("ldPasteAct")->isEnabled());

    // Escape drops a paste.
    act("ldPasteAct")->trigger();
    QVERIFY(layers().pasteActive());
    QTest::keyClick(m_window.get(), Qt::Key_Escape);
    QVERIFY(!layers().pasteActive());
    QCOMPARE(layers().layerCount(0), 1);

    // Down twice and Up once: one sample lower. Return pastes.
    act("ldPasteAct")->trigger();
    QTest::keyClick(m_window.get(), Qt::Key_Down);
    QTest::keyClick(m_window.get(), Qt::Key_Down);
    QTest::keyClick(m_window.get(), Qt::Key_Up);
    QCOMPARE(layers().pasteOffset(), 1);
    QTest::keyClick(m_window.get(), Qt::Key_Return);
    QVERIFY(!layers().pasteActive());
    QCOMPARE(layers().layerCount(0), 2);
    for (int t = 0; t < vxApp()->m_traceCount; t += 37)
        QCOMPARE(layers().layerPoint(0, t, 1), 21 + t % 5);
    // The pasted layer is current.
    QCOMPARE(m_window->layerBoundaryBox()->count(), 2);
    QCOMPARE(m_window->layerBoundaryBox()->currentIndex(), 1);
    QCOMPARE(m_window->renderArea()->currentLayer(), 1);
}

void TestMainWindowLayers::undoFollowsTheCurrentLayer()
{
    openWindow(m_one);
    act("detectLayersAct")->trigger();
    addRippledLayer(0);
    addRippledLayer(0);
    m_window->refreshLayerList(true);
    QVERIFY(!act("undoAct")->isEnabled());
    RenderArea *view = m_window->renderArea();
    // The view announces each edit before it makes it.
    emit view->prepareUndoLD(0, 1);
    layers().setLayerPoint(0, 10, 1, 40);
    QVERIFY(act("undoAct")->isEnabled());
    QVERIFY(!act("redoAct")->isEnabled());
    act("undoAct")->trigger();
    QCOMPARE(layers().layerPoint(0, 10, 1), 20);
    QCOMPARE(layers().layerPoint(0, 10, 0), 20);
    QVERIFY(act("redoAct")->isEnabled());
    act("redoAct")->trigger();
    QCOMPARE(layers().layerPoint(0, 10, 1), 40);

    // Another current layer starts a new ring.
    emit view->prepareUndoLD(0, 1);
    QVERIFY(act("undoAct")->isEnabled());
    m_window->layerBoundaryBox()->setCurrentIndex(0);
    QVERIFY(!act("undoAct")->isEnabled());
    QVERIFY(!act("redoAct")->isEnabled());
}

void TestMainWindowLayers::transparencyIsStored()
{
    openWindow(m_one);
    SettingsFile *settings = vxApp()->settings();
    QSlider *ld = m_window->layerTransparencySlider()->slider;
    ld->setValue(55);
    QCOMPARE(settings->value(QStringLiteral("LDTransparency")), QStringLiteral("200"));
    QCOMPARE(settings->ldTransparency(), 200);
    // 55 x 100 / 255 = 21.6: whole percent.
    QCOMPARE(ld->toolTip(), QStringLiteral("21%"));
    QSlider *ra = m_window->areaTransparencySlider()->slider;
    ra->setValue(255);
    QCOMPARE(settings->raTransparency(), 0);
    QCOMPARE(ra->toolTip(), QStringLiteral("100%"));
}

void TestMainWindowLayers::sensitivity()
{
    openWindow(m_one);
    act("eaAct")->trigger();
    RenderArea *view = m_window->renderArea();
    QVERIFY(view->energyAnalysis());
    QSlider *slider = m_window->sensitivitySlider()->slider;
    QCOMPARE(slider->value(), 50);
    QCOMPARE(view->energyThreshold(), 50);
    // Dragging changes only the tip; the release sets the threshold.
    slider->setSliderDown(true);
    slider->setValue(30);
    slider->setValue(20);
    QCOMPARE(view->energyThreshold(), 50);
    slider->setSliderDown(false);
    QCOMPARE(view->energyThreshold(), 80);
    QCOMPARE(slider->toolTip(), QStringLiteral("20%"));
    // Keys set it at once.
    slider->setFocus();
    QTest::keyClick(slider, Qt::Key_Right);
    QCOMPARE(slider->value(), 21);
    QCOMPARE(view->energyThreshold(), 79);
    QCOMPARE(slider->toolTip(), QStringLiteral("21%"));

    // "Show" switches the highlight; entering the mode again shows it.
    m_window->eaShowBox()->setChecked(false);
    QVERIFY(!view->energyHighlight());
    act("eaAct")->trigger();
    act("eaAct")->trigger();
    QVERIFY(m_window->eaShowBox()->isChecked());
    QVERIFY(view->energyHighlight());
}

void TestMainWindowLayers::alignmentWithOneLayer()
{
    openWindow(m_one);
    act("detectLayersAct")->trigger();
    addRippledLayer(0);
    act("detectLayersAct")->trigger();
    QAction *align = act("alignByLayerAct");
    QVERIFY(align->isEnabled());
    CApplication *app = vxApp();
    const std::vector<float> before(app->m_data[0].begin(), app->m_data[0].end());

    // With unsaved changes the question says so; No changes nothing.
    m_window->setChangedFlag();
    DialogAnswers answers;
    answers.question(kAlignUnsavedQuestion, QMessageBox::No);
    align->trigger();
    QVERIFY2(answers.waitDone(), qPrintable(answers.failures().join('\n')));
    QVERIFY(std::equal(before.begin(), before.end(), app->m_data[0].begin()));

    // Saved state: the plain question, and no layer choice with one layer.
    m_window->openFileAndRefresh(m_one);
    act("detectLayersAct")->trigger();
    addRippledLayer(0);
    act("detectLayersAct")->trigger();
    layers().setLayersChanged(false);
    m_window->checkSaveEnability();
    QVERIFY(!act("saveAct")->isEnabled());
    answers.question(kAlignQuestion, QMessageBox::Yes);
    align->trigger();
    QVERIFY2(answers.waitDone(), qPrintable(answers.failures().join('\n')));
    QVERIFY(m_window->isModified());
    const std::vector<float> viaCommand(app->m_data[0].begin(), app->m_data[0].end());
    QVector<int> layerViaCommand;
    for (int t = 0; t < app->m_traceCount; ++t)
        layerViaCommand << layers().layerPoint(0, t, 0);
    // Flat at the first trace's sample.
    QCOMPARE(layerViaCommand.count(20), app->m_traceCount);
    QVERIFY(!act("undoAct")->isEnabled());

    // The layers module's own alignment on the same radargram gives the same data.
    m_window->openFileAndRefresh(m_one);
    addRippledLayer(0);
    vxApp()->layerModel().alignByLayer(0, 0);
    QVERIFY(std::equal(viaCommand.begin(), viaCommand.end(), app->m_data[0].begin()));
    QVERIFY(!std::equal(before.begin(), before.end(), app->m_data[0].begin()));
}

void TestMainWindowLayers::alignmentChoosesTheLayer()
{
    openWindow(m_one);
    LayerStore &store = layers();
    addRippledLayer(0);
    QVERIFY(store.addLayer(0));
    for (int t = 0; t < vxApp()->m_traceCount; ++t)
        store.setLayerPoint(0, t, 1, 40 - t % 3);
    m_window->updateChannelActions();
    store.setLayersChanged(false);
    m_window->checkSaveEnability();
    DialogAnswers answers;
    answers.question(kAlignQuestion, QMessageBox::Yes);
    answers.then([](QWidget *w) {
        auto *form = qobject_cast<LayerSelectForm *>(w);
        if (!form)
            return false;
        const QList<QRadioButton *> buttons = form->findChildren<QRadioButton *>();
        if (buttons.size() != 2)
            return false;
        buttons.at(1)->setChecked(true);
        QMetaObject::invokeMethod(form, "okButtonClickedSlot", Qt::QueuedConnection);
        return true;
    });
    act("alignByLayerAct")->trigger();
    QVERIFY2(answers.waitDone(), qPrintable(answers.failures().join('\n')));
    // The second layer is flat at its first point, the first moved with the traces.
    for (int t = 0; t < vxApp()->m_traceCount; t += 7) {
        QCOMPARE(store.layerPoint(0, t, 1), 40);
        QCOMPARE(store.layerPoint(0, t, 0), 20 + t % 5 + t % 3);
    }

    // A cancelled choice changes nothing.
    const int kept = store.layerPoint(0, 5, 0);
    answers.question(kAlignQuestion, QMessageBox::Yes);
    answers.then([](QWidget *w) {
        auto *form = qobject_cast<LayerSelectForm *>(w);
        if (!form)
            return false;
        QMetaObject::invokeMethod(form, "cancelButtonClickedSlot", Qt::QueuedConnection);
        return true;
    });
    m_window->openFileAndRefresh(m_one);
    addRippledLayer(0);
    addRippledLayer(0);
    store.setLayerPoint(0, 5, 0, kept + 3);
    m_window->updateChannelActions();
    store.setLayersChanged(false);
    m_window->checkSaveEnability();
    act("alignByLayerAct")->trigger();
    QVERIFY2(answers.waitDone(), qPrintable(answers.failures().join('\n')));
    QCOMPARE(store.layerPoint(0, 5, 0), kept + 3);
    QVERIFY(!m_window->isModified());
}

void TestMainWindowLayers::reportsFromTheToolBar()
{
    QTemporaryDir dir;
    const QString file = bareDemo(dir.filePath(QStringLiteral("road.gpr2")), 1, 400, 64);
    QVERIFY(!file.isEmpty());
    openWindow(file);
    act("detectLayersAct")->trigger();
    act("ldAddAct")->trigger();
    act("ldAddAct")->trigger();
    for (int t = 0; t < vxApp()->m_traceCount; ++t) {
        layers().setLayerPoint(0, t, 0, 10);
        layers().setLayerPoint(0, t, 1, 30);
    }
    // Both commands sit on the layer tool bar.
    QToolBar *bar = m_window->toolBars()[5];
    QVERIFY(bar->actions().contains(act("ldReportAct")));
    QVERIFY(bar->actions().contains(act("ldReportExAct")));

    const QString sheet = dir.filePath(QStringLiteral("layers.xls"));
    DialogAnswers answers;
    answers.file(QStringLiteral("Layers report saving"), sheet);
    answers.then(acceptedBy<LDReportSetupForm>(m_window.get()));
    act("ldReportExAct")->trigger();
    QVERIFY2(answers.waitDone(10000), qPrintable(answers.failures().join('\n')));
    const QJsonArray sheets = workbookSheets(sheet);
    QVERIFY(!sheets.isEmpty());
    QCOMPARE(sheets.at(0).toObject().value(QStringLiteral("name")).toString(), QStringLiteral("Page 1"));
    QVERIFY(sheets.at(0).toObject().value(QStringLiteral("rows")).toArray().size() > 1);

    // The road report goes beside the radargram, named after it.
    answers.then(acceptedBy<LayersReportSetupForm>(m_window.get()));
    act("ldReportAct")->trigger();
    QVERIFY2(answers.waitDone(10000), qPrintable(answers.failures().join('\n')));
    const QString road = dir.filePath(QStringLiteral("road.xls"));
    QVERIFY(QFileInfo::exists(road));
    const QJsonArray roadSheets = workbookSheets(road);
    QVERIFY(!roadSheets.isEmpty());
    QVERIFY(roadSheets.at(0).toObject().value(QStringLiteral("rows")).toArray().size() > 1);
}

void TestMainWindowLayers::planFromTheTraces_data()
{
    QTest::addColumn<int>("channels");
    QTest::newRow("one channel") << 1;
    QTest::newRow("two channels") << 2;
}

void TestMainWindowLayers::planFromTheTraces()
{
    QFETCH(int, channels);
    openWindow(channels == 1 ? m_one : m_two);
    CApplication *app = vxApp();
    // The first ids on the first traces: in two-channel files they mark the channels.
    for (int id = 1; id <= 3; ++id) {
        QCOMPARE(app->m_traceHeaders[size_t(id)].labelId, 0);
        app->m_traceHeaders[size_t(id)].labelId = id;
    }
    QVERIFY(act("planAct")->isEnabled());
    act("planAct")->trigger();
    CPlanWindow *plan = m_window->planWindow();
    QVERIFY(plan);
    QVERIFY(plan->isVisible());
    PlanRenderArea *area = plan->renderArea();
    QCOMPARE(area->points().size(), app->m_traceCount);
    QList<int> expectedIds;
    int skipped = 0;
    for (int t = 0; t < app->m_traceCount; ++t) {
        const GprTraceHeader &h = app->m_traceHeaders[size_t(t)];
        QCOMPARE(area->points().at(t).x, double(h.x));
        QCOMPARE(area->points().at(t).y, double(h.y));
        QCOMPARE(area->points().at(t).id, h.time);
        if (h.labelId == 0)
            continue;
        if (channels == 2 && h.labelId <= 3)
            ++skipped;
        else
            expectedIds << h.labelId;
    }
    QList<int> ids;
    for (const PlanLabel &label : area->labels()) {
        ids << label.id;
        QCOMPARE(label.text, app->layerModel().labels().labelText(label.id));
        QCOMPARE(label.colour.rgb(), QColor::fromRgb(app->layerModel().labels().labelColor(label.id)).rgb());
    }
    QCOMPARE(ids, expectedIds);
    QVERIFY(!ids.isEmpty());
    QCOMPARE(skipped, channels == 2 ? 3 : 0);
    // Current trace 0: no marker. The view knows the plan is open and the watch runs.
    QVERIFY(!area->hasMarker());
    QVERIFY(m_window->renderArea()->planWindowOpen());
    QVERIFY(m_window->planWatchTimer()->isActive());
    QCOMPARE(m_window->planWatchTimer()->interval(), 1000);

    // Plan again with a current trace: the marker stands on it; the window is refilled, not duplicated.
    m_window->renderArea()->setCurrentTrace(50);
    act("planAct")->trigger();
    QCOMPARE(m_window->planWindow(), plan);
    QCOMPARE(area->points().size(), app->m_traceCount);
    QVERIFY(area->hasMarker());
    QCOMPARE(area->marker(), QPointF(app->m_traceHeaders[50].x, app->m_traceHeaders[50].y));

    // Hidden: the watch notices within a second and the view forgets the plan.
    plan->hide();
    QTRY_VERIFY_WITH_TIMEOUT(!m_window->renderArea()->planWindowOpen(), 3000);
    QVERIFY(!m_window->planWatchTimer()->isActive());
}

void TestMainWindowLayers::planAreasAtTheirCentre()
{
    openWindow(m_one);
    CApplication *app = vxApp();
    AreaStore &areas = app->layerModel().areas();
    // Centre (50 + 150) / 2 = 100; the second's centre (390 + 421) / 2 = 405 lies past the end.
    areas.addArea(0, {QPoint(50, 5), QPoint(150, 5), QPoint(150, 20), QPoint(50, 20)}, 0xFFFF0000, 0xFF00FF00,
                  QStringLiteral("Wet"));
    areas.addArea(0, {QPoint(390, 5), QPoint(421, 5), QPoint(421, 20)}, 0xFFFF0000, 0xFF0000FF,
                  QStringLiteral("Outside"));
    act("planAct")->trigger();
    PlanRenderArea *area = m_window->planWindow()->renderArea();
    QCOMPARE(area->areas().size(), 1);
    QCOMPARE(area->areas().at(0).x, double(app->m_traceHeaders[100].x));
    QCOMPARE(area->areas().at(0).y, double(app->m_traceHeaders[100].y));
    QCOMPARE(area->areas().at(0).text, QStringLiteral("Wet"));
    QCOMPARE(area->areas().at(0).colour.rgb(), 0xFF00FF00u);
    // A new area reaches the plan through the view's signal.
    areas.addArea(0, {QPoint(9, 5), QPoint(12, 5), QPoint(12, 9)}, 0xFFFF0000, 0xFFFFFF00, QStringLiteral("Small"));
    emit m_window->renderArea()->selectedAreasChanged();
    QCOMPARE(area->areas().size(), 2);
    QCOMPARE(area->areas().at(1).x, double(app->m_traceHeaders[10].x));
}

void TestMainWindowLayers::planSelection()
{
    openWindow(m_one);
    CApplication *app = vxApp();
    auto time = [app](int t) { return app->m_traceHeaders[size_t(t)].time; };
    // Before the plan exists: kept for it.
    emit m_window->visibleTracesChanged(10, 100, true);
    QVERIFY(m_window->planSelectionPostponed());
    act("planAct")->trigger();
    PlanRenderArea *area = m_window->planWindow()->renderArea();
    QTRY_VERIFY(area->hasSelection());
    QCOMPARE(area->selectionFirst(), time(10));
    QCOMPARE(area->selectionLast(), time(100));

    // The same range again is not sent again.
    area->clearSelection();
    emit m_window->visibleTracesChanged(10, 100, true);
    QTest::qWait(2 * CPlanWindow::kSelectionDelayMs);
    QVERIFY(!area->hasSelection());
    // Another range is; a last trace past the end means the last trace.
    emit m_window->visibleTracesChanged(300, 450, true);
    QTRY_VERIFY(area->hasSelection());
    QCOMPARE(area->selectionFirst(), time(300));
    QCOMPARE(area->selectionLast(), time(399));
    // The whole profile visible: cleared at once.
    emit m_window->visibleTracesChanged(0, 400, false);
    QVERIFY(!area->hasSelection());
    QVERIFY(!m_window->planSelectionPostponed());
    // And the earlier range, shown again, is selected again.
    emit m_window->visibleTracesChanged(300, 450, true);
    QTRY_VERIFY(area->hasSelection());

    // A plan opened while the whole profile is visible shows no selection.
    emit m_window->visibleTracesChanged(0, 400, false);
    m_window->openFileAndRefresh(m_one);
    QVERIFY(!m_window->planWindow());
    act("planAct")->trigger();
    QTest::qWait(2 * CPlanWindow::kSelectionDelayMs);
    QVERIFY(!m_window->planWindow()->renderArea()->hasSelection());
}

void TestMainWindowLayers::planLabelRelays()
{
    openWindow(m_one);
    CApplication *app = vxApp();
    act("planAct")->trigger();
    PlanRenderArea *area = m_window->planWindow()->renderArea();
    const int before = area->labels().size();
    QSignalSpy mapped(m_window.get(), &CMainWindow::labelAddedOnTrace);
    LabelStore &labels = app->layerModel().labels();
    const int id = labels.addLabel(QStringLiteral("Drain"), 123, 0, 0xFF00FFFF, 0);
    QVERIFY(id > 0);
    emit m_window->renderArea()->newLabel(123, QColor(0, 255, 255), QStringLiteral("Drain"));
    QCOMPARE(area->labels().size(), before + 1);
    QCOMPARE(area->labels().last().id, app->m_traceHeaders[123].labelId);
    QCOMPARE(area->labels().last().x, double(app->m_traceHeaders[123].x));
    QCOMPARE(mapped.size(), 1);
    QCOMPARE(mapped.at(0).at(0).toInt(), 123);
    // Outside the radargram: neither the plan nor the map.
    emit m_window->renderArea()->newLabel(400, QColor(0, 255, 255), QStringLiteral("Beyond"));
    emit m_window->renderArea()->newLabel(-1, QColor(0, 255, 255), QStringLiteral("Before"));
    QCOMPARE(area->labels().size(), before + 1);
    QCOMPARE(mapped.size(), 1);

    const int planId = area->labels().last().id;
    emit m_window->renderArea()->changeLabel(planId, QColor(255, 0, 0), QStringLiteral("Culvert"));
    QCOMPARE(area->labels().last().text, QStringLiteral("Culvert"));
    QCOMPARE(area->labels().last().colour, QColor(255, 0, 0));
    emit m_window->renderArea()->deleteLabel(planId);
    QCOMPARE(area->labels().size(), before);
    // Changes and deletions are not for the map.
    QCOMPARE(mapped.size(), 1);
}

void TestMainWindowLayers::sideWindowsRememberedOnOpen()
{
    openWindow(m_one);
    act("planAct")->trigger();
    QPointer<CPlanWindow> plan = m_window->planWindow();
    plan->setGeometry(210, 160, 320, 240);
    const QRect frame = plan->geometry();
    m_window->openFileAndRefresh(m_one);
    QVERIFY(plan.isNull());
    QVERIFY(!m_window->planWindow());
    QCOMPARE(m_window->sideWindowRects()[1], frame);
    QVERIFY(!m_window->renderArea()->planWindowOpen());
    act("planAct")->trigger();
    QCOMPARE(m_window->planWindow()->size(), frame.size());
    QCOMPARE(m_window->planWindow()->pos(), frame.topLeft());
}

void TestMainWindowLayers::panoramaMarksItsRange()
{
    openWindow(m_one);
    CApplication *app = vxApp();
    CStatusTable *parameters = app->statusTable();
    RenderArea *view = m_window->renderArea();
    // The first paint builds the channel image.
    view->grab();
    const QImage plain = view->grab().toImage();
    m_window->showPanoWindow();
    CPanoramaWindow *pano = m_window->panoramaWindow();
    QVERIFY(pano && pano->isVisible());
    QCOMPARE(parameters->value(CPanoramaWindow::kShownId), QStringLiteral("1"));
    // The part the panorama shows, as its window reports it.
    parameters->setValue(2, QStringLiteral("100"));
    parameters->setValue(3, QStringLiteral("200"));
    const QImage marked = view->grab().toImage();
    const int y = view->height() / 2;
    QVERIFY(marked.pixel(view->traceToX(150), y) != plain.pixel(view->traceToX(150), y));
    QCOMPARE(marked.pixel(view->traceToX(300), y), plain.pixel(view->traceToX(300), y));
    // Closed: the view stops marking.
    pano->close();
    QCOMPARE(parameters->value(CPanoramaWindow::kShownId), QStringLiteral("0"));
    const QImage after = view->grab().toImage();
    QCOMPARE(after.pixel(view->traceToX(150), y), plain.pixel(view->traceToX(150), y));
    // Shown again: the same window.
    m_window->showPanoWindow();
    QCOMPARE(m_window->panoramaWindow(), pano);
    QCOMPARE(parameters->value(CPanoramaWindow::kShownId), QStringLiteral("1"));
}

void TestMainWindowLayers::photoWindowSteps()
{
    openWindow(m_photos);
    CApplication *app = vxApp();
    QCOMPARE(app->m_photoIds.size(), 3);
    RenderArea *view = m_window->renderArea();
    // The view asks for the photo label it selected.
    view->changeSelectedLabelNum(1);
    CPhotoLabelWindow *window = m_window->photoLabelWindow();
    QVERIFY(window);
    QVERIFY(window->isVisible());
    QCOMPARE(view->selectedPhotoLabel(), 0);
    // The arrows step through the photos.
    emit window->changeSelectedLabelNum(1);
    QCOMPARE(view->selectedPhotoLabel(), 1);
    QCOMPARE(m_window->photoLabelWindow(), window);
    emit window->changeSelectedLabelNum(1);
    QCOMPARE(view->selectedPhotoLabel(), 2);
    emit window->changeSelectedLabelNum(-1);
    QCOMPARE(view->selectedPhotoLabel(), 1);
    QVERIFY(window->renderArea()->hasPhoto());
    // Closing clears the view's selection.
    emit window->clearLabelNum();
    QCOMPARE(view->selectedPhotoLabel(), -1);
}

int main(int argc, char **argv)
{
    return ViewerTest::run<TestMainWindowLayers>(argc, argv, "FullGuiMode=Yes\r\n");
}

#include "tst_mainwindowlayers.moc"
