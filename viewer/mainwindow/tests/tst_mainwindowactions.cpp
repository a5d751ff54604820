// The viewer's main window on an application object in a temporary suite tree that carries the
// built VX_Viewer.rcc: the actions, menus and tool bars with and without a start file and in
// both modes of "Professional view", the channel refresh, the layout of the view area, keys and
// clicks, Undo and Redo, and the window positions file.
#include "application.h"
#include "basewidget.h"
#include "colorwidget.h"
#include "coordswidget.h"
#include "gpr2writer.h"
#include "layermodel.h"
#include "limitedchild.h"
#include "mainwindow.h"
#include "renderarea.h"
#include "settingsfile.h"
#include "settingssavenotice.h"
#include "susiindicatorwidget.h"
#include "testhelpers.h"
#include "titledsliderwidget.h"
#include "undoring.h"
#include "visarrow.h"

#include <QAction>
#include <QActionGroup>
#include <QCheckBox>
#include <QSlider>
#include <QMenu>
#include <QMenuBar>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QToolBar>
#include <QToolButton>
#include <QWidgetAction>
#include <QDialog>
#include <QTimer>
#include <QtTest>

#include <cerrno>
#include <cmath>

namespace {

QString g_root;
QString g_modules;
// The message handler installed in main appends "title: text" here in place of showing a box, so
// no test blocks on a message. init() empties the list before each test row.
QStringList g_messages;
// The path does not exist. The tests care about how a start file name changes the menus and tool
// bars, not about loading it.
const QString kStartFile = QStringLiteral("/nonexistent/start.gpr2");

// What every action must look like at the end of construction.
struct ActionSpec
{
    const char *name;
    const char *text;
    // An empty string gives an empty QKeySequence, which equals the shortcut of an action that has
    // none, so rows without a shortcut need no special case.
    const char *shortcut;
    bool icon;
    bool checkable;
    bool checked;
    // The state the action holds for itself. Qt reports a hidden action as disabled, so the test
    // expects this value combined with visibility.
    bool enabled;
    bool professional; // hidden while "Professional view" is off
};

// The table has to be complete: the test compares its length plus one with the number of actions
// the window owns, so an action added to the window without a row here fails. Eighteen rows are
// marked professional. The order of the rows does not matter, because each action is looked up by
// name.
const ActionSpec kActions[] = {
    {"openAct", "Open", "Ctrl+O", true, false, false, true, false},
    {"reloadAct", "Reload", "Ctrl+R", false, false, false, false, false},
    {"saveAct", "Save", "Ctrl+S", true, false, false, false, false},
    {"saveAsAct", "Save as", "", true, false, false, false, false},
    {"saveBitmapAct", "Save screenshot", "", false, false, false, false, false},
    {"importAct", "Import...", "", false, false, false, true, false},
    {"exportAct", "Export...", "", false, false, false, false, false},
    {"coordsExportAct", "Export of coordinates", "", false, false, false, false, true},
    {"coordsImportAct", "Import of coordinates", "", false, false, false, false, true},
    {"exitAct", "Exit", "", true, false, false, true, false},
    {"profOptionsAct", "Profile properties", "", false, false, false, false, false},
    {"normByTracesAct", "Traces adjustment", "", false, true, false, true, false},
    {"showRDAct", "Show radarogram", "Ctrl+D", false, true, true, true, false},
    {"showLabelsAct", "Show labels", "Ctrl+L", false, true, true, true, false},
    {"showPhotoLabelsAct", "Show photo marks labels", "", false, true, true, true, false},
    {"showGridAct", "Show grid", "Ctrl+G", false, true, false, true, false},
    {"showLayersAct", "Show layers", "Ctrl+B", false, true, true, true, true},
    {"showTIAct", "Show locator", "Ctrl+T", false, true, true, true, false},
    {"showAreasAct", "Show selected areas", "Ctrl+A", false, true, true, true, true},
    {"viewMode0Act", "Show two channels", "", true, true, false, false, false},
    {"viewMode1Act", "Show second channel only", "", true, true, false, false, false},
    {"viewMode2Act", "Show first channel only", "", true, true, false, false, false},
    {"viewMode3Act", "Show combined two-channels radarogram", "", true, true, false, false, false},
    {"mapAct", "Map", "", false, false, false, false, false},
    {"planAct", "Plan", "", false, false, false, false, false},
    {"show3DAct", "3D", "", false, false, false, false, false},
    {"labelsTableAct", "Labels table", "", false, false, false, false, false},
    {"panoramaAct", "Panorama", "", false, false, false, false, false},
    {"undoAct", "Undo", "Ctrl+Z", true, false, false, false, false},
    {"redoAct", "Redo", "Ctrl+Y", true, false, false, false, false},
    {"subAvAct", "Average subtraction", "", true, false, false, false, false},
    {"hilbertAct", "Hilbert transform", "", true, false, false, false, true},
    {"apSintezAct", "Aperture synthesis", "", true, false, false, false, true},
    {"bandPassAct", "Bandpass filtration", "", true, false, false, false, false},
    {"smoothAct", "Smoothing", "", true, false, false, false, true},
    {"detectLayersAct", "Detect layers", "", true, true, false, false, true},
    {"alignByLayerAct", "Align by layer boundary", "", false, false, false, false, true},
    {"alignAutoAct", "Automatic signal equalization", "", false, false, false, false, true},
    {"alignSemiAutoAct", "Semiautomatic signal equalization", "", false, false, false, false, true},
    {"eaAct", "Energy analysis", "", true, true, false, false, false},
    {"drawAreasAct", "Select areas", "", true, true, false, false, true},
    {"startMacroAct", "Start macro recording", "", false, false, false, false, true},
    {"endMacroAct", "Stop macro recording", "", false, false, false, false, true},
    {"playMacroAct", "Apply macro", "F5", false, false, false, false, true},
    {"saveMacroAct", "Save macro", "", false, false, false, false, true},
    {"loadMacroAct", "Load macro", "", false, false, false, false, true},
    {"viewMacroAct", "View macro", "", false, false, false, false, true},
    {"subAvSetupAct", "Average subtraction setup", "", false, false, false, false, false},
    {"fixGainAct", "Fix a gain profile", "", false, true, false, true, false},
    {"hilbertSetupAct", "Hilbert transform setup", "", false, false, false, false, false},
    {"ldAddAct", "Create new layer", "", true, false, false, true, false},
    {"ldRemoveAct", "Remove current layer", "", true, false, false, true, false},
    {"ldAutoAct", "Detect layers by mouse move", "", true, true, false, true, false},
    {"ldPenAct", "Pen tool to edit layer boundaries", "", true, true, false, true, false},
    {"ldTrajectoryAct", "Trajectory tool to edit layer boundaries", "", true, true, false, true, false},
    {"ldCutAct", "Line cut tool to edit layer boundaries", "", true, true, false, true, false},
    {"ldReportAct", "Create report for the asphalt analysis", "", true, false, false, true, false},
    {"ldReportExAct", "Save layers report to Excel file", "", true, false, false, true, false},
    {"ldKernAct", "Bottom sample", "", true, true, false, true, false},
    {"ldMaxAct", "Adjust to maximum", "", true, true, false, true, false},
    {"ldCopyAct", "Copy layer", "", true, false, false, true, false},
    {"ldPasteAct", "Paste layer", "", true, false, false, true, false},
    {"arDrawAct", "Select area as a polygon", "", true, true, false, true, false},
    {"arRemoveAct", "Delete area", "", true, true, false, true, false},
};

// A menu or tool bar as a list of entries: action texts, "|" for a separator, a widget's object
// name in brackets.
QStringList entries(const QList<QAction *> &actions)
{
    // The order of the checks matters, since separators and widget actions are QAction objects too
    // and would otherwise be listed by their text. A widget action must have a default widget,
    // whose object name is read. Hidden actions are listed like visible ones, which is why the
    // expected menus are the same in both view modes.
    QStringList list;
    for (QAction *a : actions) {
        if (a->isSeparator())
            list << QStringLiteral("|");
        else if (auto *w = qobject_cast<QWidgetAction *>(a))
            list << QLatin1Char('[') + w->defaultWidget()->objectName() + QLatin1Char(']');
        else
            list << a->text();
    }
    return list;
}

QStringList split(const char *text)
{
    return QString::fromUtf8(text).split(QLatin1Char(';'));
}

// One channel: `traces` traces of a sine burst whose phase moves along the profile.
QString writeOneChannel(const QString &folder, const QString &name, int traces, int samples, int tall)
{
    // Returns the path of the finished file, or an empty string as soon as one step of the writer
    // fails; initTestCase checks for that.
    CGpr2Writer writer(folder + QLatin1Char('/') + name, QString(), samples, 10, 0, QDateTime(), false);
    if (!writer.begin(2, 0, 1.0f))
        return QString();
    // With a zero range setChannelInfo is not called at all. The "flat" file is made this way and
    // serves the row that expects band pass filtration to be disabled.
    if (tall > 0)
        writer.setChannelInfo(tall, 0, 0, 0, QString(), 0);
    std::vector<float> s(size_t(samples), 0.f);
    for (int t = 0; t < traces; ++t) {
        GprTraceHeader h;
        h.channel = 1;
        // From one trace to the next the wave moves by 0.1 sample, so after ten traces it has
        // moved by exactly one. Neighbouring traces differ slightly, as along a real profile, and
        // the amplitude stays within 1000.
        for (int i = 0; i < samples; ++i)
            s[size_t(i)] = float(1000.0 * std::sin((i + t * 0.1) * 0.4));
        if (!writer.writeTrace(h, s.data(), samples))
            return QString();
    }
    return writer.finish() ? writer.fileName() : QString();
}

QString writeTwoChannels(const QString &folder)
{
    const QString path = folder + QStringLiteral("/two.gpr2");
    // execute() waits for the generator and returns its exit code, or a negative number if it
    // crashed or could not start. Anything but zero turns into an empty path below.
    const int rc = QProcess::execute(QStringLiteral(VX_DEMOGEN),
                                     {QStringLiteral("--out"), path, QStringLiteral("--channels"), QStringLiteral("2"),
                                      QStringLiteral("--traces"), QStringLiteral("400"), QStringLiteral("--samples"),
                                      QStringLiteral("128"), QStringLiteral("--seed"), QStringLiteral("3")});
    // The tables add their own layers: the generator's tracked boundaries would enable layer
    // commands in every row.
    QFile::remove(folder + QStringLiteral("/two_1.ldt"));
    // The results of both removals are ignored, because a file that was never there serves the
    // purpose just as well.
    QFile::remove(folder + QStringLiteral("/two_2.ldt"));
    return rc == 0 ? path : QString();
}

QString logText()
{
    // Gives the whole log, or an empty string if it cannot be opened. Tests note the length before
    // a step and cut the text there afterwards, so that lines from earlier windows are not
    // counted.
    QFile f(g_modules + QStringLiteral("/VX_Viewer.log"));
    return f.open(QIODevice::ReadOnly) ? QString::fromLatin1(f.readAll()) : QString();
}

} // namespace

// Each test builds its own window, while the application object with its settings, loaded
// radargram and shown channel lives through the whole run. Whatever a test changes there is still
// in place for the next one unless init(), cleanup() or the test resets it.
class TestMainWindowActions : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void actionTable_data();
    void actionTable();
    void hiddenShortcutDoesNotFire_data();
    void hiddenShortcutDoesNotFire();
    void toolGroupsAreExclusive();
    void failedSettingsSaveShownOnce();
    void redoIconIsUndoMirrored();
    void transparencySlidersFollowSettings();
    void everyNamedPictureIsInTheResourceFile();

    void channelRefresh_data();
    void channelRefresh();

    void layout_data();
    void layout();
    void coordsStrips_data();
    void coordsStrips();
    void coordsWidgetText();

    void panelKeys_data();
    void panelKeys();
    void sideWindowsCloseThemselves();
    void arrowClick_data();
    void arrowClick();
    void leftRightScroll_data();
    void leftRightScroll();
    void pasteKeys_data();
    void pasteKeys();

    void undoRedoAfterProcessing();
    void undoRedoInLayerMode();

    void windowPositions_data();
    void windowPositions();
    void windowPositionsFolderInPlace();
    void windowPositionsDiskFull();

private:
    // Ownership goes to the caller. The window normally ends with the test's scope, and some tests
    // end it earlier on purpose, because its destruction writes the window positions file.
    std::unique_ptr<CMainWindow> makeWindow(bool startFile, bool professional);
    QTemporaryDir files;
    QString oneChannel;
    QString oneChannelFlat;
    QString wideOneChannel;
    QString twoChannels;
};

void TestMainWindowActions::initTestCase()
{
    QVERIFY(files.isValid());
    // The expected values of later tests rest on these numbers: 60 traces, 64 samples and a range
    // of 40 enter the paste and depth checks, and the 3000 traces of the wide file make it broader
    // than the window, so that there is something to scroll.
    oneChannel = writeOneChannel(files.path(), QStringLiteral("one"), 60, 64, 40);
    oneChannelFlat = writeOneChannel(files.path(), QStringLiteral("flat"), 60, 64, 0);
    wideOneChannel = writeOneChannel(files.path(), QStringLiteral("wide"), 3000, 32, 40);
    twoChannels = writeTwoChannels(files.path());
    QVERIFY(!oneChannel.isEmpty() && !oneChannelFlat.isEmpty() && !wideOneChannel.isEmpty());
    QVERIFY(!twoChannels.isEmpty());
}

void TestMainWindowActions::init()
{
    // Runs before every data row, not just once per test function. A window writes its positions
    // file when it is destroyed, so without the removal below the next window would read the
    // positions of the previous one and not start from the defaults.
    vxApp()->m_startFile.clear();
    vxApp()->settings()->setValue(QStringLiteral("FullGuiMode"), QStringLiteral("Yes"));
    QFile::remove(g_modules + QStringLiteral("/WinPosVis.dat"));
    g_messages.clear();
}

void TestMainWindowActions::cleanup()
{
    // Qt Test calls this even when a check has failed and left the test early, so a start file
    // name never carries over to the next row.
    vxApp()->m_startFile.clear();
}

std::unique_ptr<CMainWindow> TestMainWindowActions::makeWindow(bool startFile, bool professional)
{
    // Both values must be in place before the constructor runs: the tests expect the menus, tool
    // bars and visible actions to match them as soon as the window exists.
    vxApp()->m_startFile = startFile ? kStartFile : QString();
    vxApp()->settings()->setValue(QStringLiteral("FullGuiMode"), professional ? QStringLiteral("Yes") : QStringLiteral("No"));
    return std::make_unique<CMainWindow>();
}

// --- actions, menus and tool bars ---

void TestMainWindowActions::actionTable_data()
{
    // The two flags are independent. The start file decides whether Open is offered in the menu
    // and the tool bar, the view mode decides which actions are visible, and the four rows cover
    // every combination.
    QTest::addColumn<bool>("startFile");
    QTest::addColumn<bool>("professional");
    QTest::newRow("no start file, professional") << false << true;
    QTest::newRow("no start file, plain") << false << false;
    QTest::newRow("start file, professional") << true << true;
    QTest::newRow("start file, plain") << true << false;
}

void TestMainWindowActions::actionTable()
{
    QFETCH(bool, startFile);
    QFETCH(bool, professional);
    auto w = makeWindow(startFile, professional);
    QCOMPARE(w->windowTitle(), QStringLiteral("Trakmore"));

    int count = 0;
    for (const ActionSpec &spec : kActions) {
        const QString name = QString::fromLatin1(spec.name);
        QAction *a = w->action(name);
        // The pointer is checked before it is used, so an unknown name ends the test with that
        // name in the message and not with a crash.
        QVERIFY2(a, spec.name);
        ++count;
        QCOMPARE(a->text(), QString::fromUtf8(spec.text));
        QCOMPARE(a->shortcut(), QKeySequence(QString::fromLatin1(spec.shortcut)));
        QCOMPARE(a->isCheckable(), spec.checkable);
        QCOMPARE(a->isChecked(), spec.checked);
        // An ordinary action is always visible, a professional one only in that mode. For
        // hilbertAct in the plain view this gives !true || false, so it must be hidden. fixGainAct
        // is the exception: it is expected to be hidden in both modes.
        const bool visible = name == QLatin1String("fixGainAct") ? false : (!spec.professional || professional);
        QVERIFY2(a->isVisible() == visible, spec.name);
        // A hidden action reports itself disabled (Qt keeps its own state for when it is shown).
        QVERIFY2(a->isEnabled() == (spec.enabled && visible), spec.name);
        // The picture is really there (a missing resource gives no pixmap).
        QVERIFY2(!a->icon().pixmap(50, 50).isNull() == spec.icon, spec.name);
    }
    // Only direct children count, which leaves out the separators and the menus' own actions,
    // since those belong to their menus and tool bars. The additional one is fullGuiAct, which is
    // checked separately because its state follows the row.
    QCOMPARE(w->findChildren<QAction *>(QString(), Qt::FindDirectChildrenOnly).size(), count + 1); // + "Professional view"
    QAction *pro = w->action(QStringLiteral("fullGuiAct"));
    QCOMPARE(pro->text(), QStringLiteral("Professional view"));
    QVERIFY(pro->isCheckable() && pro->isEnabled() && pro->isVisible());
    QCOMPARE(pro->isChecked(), professional);

    // Menus with their separators.
    QCOMPARE(entries(w->menuBar()->actions()),
             QStringList({QStringLiteral("File"), QStringLiteral("View"), QStringLiteral("Processing"),
                          QStringLiteral("Setup")}));
    QStringList file = split("Open;Reload;Save;Save as;Save screenshot;|;Import...;Export...;|;Export of coordinates;"
                             "Import of coordinates;|;Exit");
    // With a start file the Open action still exists and passed the table above, but it is not put
    // into the menu; the same holds for the file tool bar further down.
    if (startFile)
        file.removeFirst();
    QCOMPARE(entries(w->fileMenu()->actions()), file);
    QCOMPARE(entries(w->viewMenu()->actions()),
             split("Profile properties;|;Traces adjustment;Show radarogram;Show labels;Show photo marks labels;"
                   "Show grid;Show layers;Show locator;Show selected areas;|;Show two channels;Show second channel only;"
                   "Show first channel only;Show combined two-channels radarogram;|;Map;Plan;3D;Labels table;|;"
                   "Professional view"));
    QCOMPARE(entries(w->processingMenu()->actions()),
             split("Undo;Redo;|;Average subtraction;Hilbert transform;Aperture synthesis;Bandpass filtration;Smoothing;"
                   "Detect layers;Align by layer boundary;Automatic signal equalization;"
                   "Semiautomatic signal equalization;Energy analysis;Select areas;|;Start macro recording;"
                   "Stop macro recording;Apply macro;Save macro;Load macro;View macro"));
    // "Fix a gain profile" is listed although it is never visible here, since entries() looks at
    // membership and not at visibility.
    QCOMPARE(entries(w->setupMenu()->actions()), split("Average subtraction setup;Fix a gain profile"));
    // In no menu and no tool bar at all.
    for (const char *loose : {"panoramaAct", "hilbertSetupAct"})
        QVERIFY2(w->action(QLatin1String(loose))->associatedObjects().isEmpty(), loose);
    // An action that belongs to no widget cannot be reached by its shortcut either, which is what
    // makes Ctrl+O dead in a window with a start file.
    QCOMPARE(w->action(QStringLiteral("openAct"))->associatedObjects().isEmpty(), startFile);

    // Tool bars: titles, contents, what is shown.
    const auto &bars = w->toolBars();
    QStringList fileBar = split("Open;Save;Save as");
    if (startFile)
        fileBar.removeFirst();
    // Titles, contents and the window's list of bars share one index. Two bars carry the same
    // title, at positions 5 and 6, so only the position and the contents tell them apart.
    const QStringList titles = split("File operations;View modes;Processing;Layers detection;General;"
                                     "Layers detection tools;Layers detection tools;Area selection tools");
    const QList<QStringList> contents = {
        fileBar,
        split("Show two channels;Show second channel only;Show first channel only;"
              "Show combined two-channels radarogram"),
        split("Undo;Redo;Average subtraction;Hilbert transform;Aperture synthesis;Bandpass filtration;Smoothing;"
              "Energy analysis;Select areas"),
        split("Detect layers"),
        split("Exit"),
        split("[ldBoundBox];Create new layer;Remove current layer;[ldColor];|;[ldTransparency];|;Undo;Redo;|;"
              "Adjust to maximum;Detect layers by mouse move;Pen tool to edit layer boundaries;"
              "Trajectory tool to edit layer boundaries;Line cut tool to edit layer boundaries;Bottom sample;|;"
              "Copy layer;Paste layer;|;Create report for the asphalt analysis;Save layers report to Excel file"),
        split("Energy analysis;|;[eaSlider];|;[eaShow]"),
        split("Select areas;|;[raColor];|;[raTransparency];|;Select area as a polygon;Delete area"),
    };
    w->resize(1900, 900); // wide enough for every button of the tool bar row
    w->show();
    QVERIFY(QTest::qWaitForWindowExposed(w.get()));
    QList<QToolBar *> added = w->findChildren<QToolBar *>();
    // Compared with a search through the whole window, so a tool bar that is created but not
    // entered in toolBars() would be noticed.
    QCOMPARE(added.size(), 8);
    for (int i = 0; i < 8; ++i) {
        QToolBar *bar = bars[size_t(i)];
        QCOMPARE(bar->windowTitle(), titles[i]);
        QCOMPARE(entries(bar->actions()), contents[i]);
        QCOMPARE(w->toolBarArea(bar), Qt::TopToolBarArea);
        QVERIFY(!bar->isMovable() && !bar->isFloatable());
        QCOMPARE(bar->allowedAreas(), Qt::TopToolBarArea);
        QCOMPARE(bar->iconSize(), QSize(50, 50));
        // The first five bars are shown from the start. The last three hold the tools for layers,
        // energy analysis and areas and stay hidden in a window that has just been built.
        QCOMPARE(bar->isVisible(), i < 5);
        // Green checked tools in the layer and area tool bars.
        const bool green = i == 5 || i == 7;
        for (QToolButton *button : bar->findChildren<QToolButton *>()) {
            // Qt adds this button itself for actions that do not fit, and it does not carry the
            // style that is checked for the tools.
            if (button->objectName() == QLatin1String("qt_toolbar_ext_button"))
                continue;
            QCOMPARE(button->styleSheet().contains(QLatin1String("QToolButton:checked {background-color:rgb(0, 200, 0)}")),
                     green);
        }
    }
    // A hidden professional action leaves no button in its tool bar.
    QCOMPARE(bars[2]->widgetForAction(w->action(QStringLiteral("smoothAct")))->isVisible(), professional);
    // From here on the checks describe a window without a radargram: the view is hidden, both
    // arrows are inactive, and the timer behind the Save button already runs while the one for the
    // plan does not.
    QVERIFY(w->eaShowBox()->isChecked());
    QCOMPARE(w->sensitivitySlider()->slider->value(), 50);
    QCOMPARE(w->sensitivitySlider()->width(), 300);
    QCOMPARE(w->layerColorWidget()->color(), qRgb(0xC0, 0xC0, 0xC0));
    QCOMPARE(w->areaColorWidget()->color(), qRgb(0, 0xFF, 0));
    QVERIFY(w->renderArea()->isHidden());
    QVERIFY(!w->leftArrow()->isActive() && !w->rightArrow()->isActive());
    QVERIFY(w->gpsCoordsWidget()->isHidden());
    QVERIFY(w->indicator()->isHidden());
    QVERIFY(w->saveCheckTimer()->isActive());
    QCOMPARE(w->saveCheckTimer()->interval(), 500);
    QVERIFY(!w->planWatchTimer()->isActive());
}

void TestMainWindowActions::hiddenShortcutDoesNotFire_data()
{
    QTest::addColumn<bool>("startFile");
    QTest::addColumn<bool>("professional");
    // Each expected count depends on one flag only: Ctrl+O on the start file, F5 on the view mode.
    QTest::addColumn<int>("openFired");
    QTest::addColumn<int>("macroFired");
    QTest::newRow("no start file, professional") << false << true << 1 << 1;
    QTest::newRow("no start file, plain") << false << false << 1 << 0;
    QTest::newRow("start file, professional") << true << true << 0 << 1;
    QTest::newRow("start file, plain") << true << false << 0 << 0;
}

void TestMainWindowActions::hiddenShortcutDoesNotFire()
{
    QFETCH(bool, startFile);
    QFETCH(bool, professional);
    QFETCH(int, openFired);
    QFETCH(int, macroFired);
    auto w = makeWindow(startFile, professional);
    w->show();
    QApplication::setActiveWindow(w.get());
    // Shortcuts are matched against the active window. Without this wait a key could be lost, and
    // the rows that expect a count of 0 would pass for the wrong reason.
    QVERIFY(QTest::qWaitForWindowActive(w.get()));
    QAction *open = w->action(QStringLiteral("openAct"));
    QAction *macro = w->action(QStringLiteral("playMacroAct"));
    macro->setEnabled(true); // a recorded macro; hidden actions keep their enabled state
    QSignalSpy openSpy(open, &QAction::triggered);
    QSignalSpy macroSpy(macro, &QAction::triggered);
    QTest::keyClick(w.get(), Qt::Key_F5);
    // Open shows its file dialog (last, as it takes the focus): closed unanswered once it is up.
    QTimer closer;
    // The file dialog runs its own event loop, so the key press for Ctrl+O does not return until
    // the dialog is gone. The timer keeps firing inside that loop and rejects the dialog as soon
    // as it is the active modal widget. In rows where Open does not fire it finds nothing and does
    // nothing.
    connect(&closer, &QTimer::timeout, [] {
        if (auto *dialog = qobject_cast<QDialog *>(QApplication::activeModalWidget()))
            dialog->reject();
    });
    closer.start(10);
    QTest::keyClick(w.get(), Qt::Key_O, Qt::ControlModifier);
    QCOMPARE(openSpy.size(), openFired);
    QCOMPARE(macroSpy.size(), macroFired);

    // Switching the mode on shows the eighteen and stores the setting; off hides them again.
    QAction *pro = w->action(QStringLiteral("fullGuiAct"));
    // The first trigger flips the mode the row started with, so the expected setting and
    // visibility are the opposite of "professional".
    pro->trigger();
    QCOMPARE(vxApp()->settings()->value(QStringLiteral("FullGuiMode")),
             professional ? QStringLiteral("No") : QStringLiteral("Yes"));
    QCOMPARE(macro->isVisible(), !professional);
    QCOMPARE(macro->isEnabled(), !professional);
    QVERIFY(!w->action(QStringLiteral("fixGainAct"))->isVisible());
    // Back again: the hidden action kept its enabled state.
    pro->trigger();
    QCOMPARE(macro->isVisible(), professional);
    QCOMPARE(macro->isEnabled(), professional);
    // In the plain rows the mode has now gone on and off again. One more switch shows that the
    // enabled state given to the macro action while it was hidden has survived all of it.
    if (!professional) {
        pro->trigger();
        QVERIFY(macro->isEnabled());
    }
}

void TestMainWindowActions::failedSettingsSaveShownOnce()
{
    // The user's own change, View > Professional view, is written as the window closes: on a
    // full disk (a file-size limit on this process) the file stays whole and the user is told
    // once, with the file and the system's reason.
    const QString cfg = g_root + QStringLiteral("/VX.cfg");
    // Reads the file from disk each time, not the settings object, because the test is about what
    // the disk holds after a failed save.
    auto readCfg = [&cfg] {
        QFile f(cfg);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    };
    // Settings left unsaved by earlier tests are written first, so that the copy taken next is a
    // complete file and the only thing left to save is what this test changes.
    QVERIFY(vxApp()->settings()->save());
    const QByteArray before = readCfg();
    auto w = makeWindow(false, false);
    w->show();
    {
        // The limit applies only inside this block and is lifted at its end, which lets the last
        // save succeed. If it could not be set, the save would go through and the comparison with
        // the old contents would mean nothing, hence the check.
        FileSizeLimit limit(16);
        QVERIFY(limit.isSet());
        w->action(QStringLiteral("fullGuiAct"))->trigger();
        // close() returns false when a window refuses to close. A settings file that cannot be
        // written must not keep the user in the program.
        QVERIFY(w->close());
        // The program's end tries once more: nothing more is shown.
        vxApp()->saveSettings();
    }
    // Comparing the whole list proves the number as well as the text: two attempts to save were
    // made under the limit and one message came of them.
    QCOMPARE(g_messages, QStringList{QStringLiteral("Warning: ")
                                     + SettingsSaveNotice::message(cfg, qt_error_string(EFBIG))});
    QVERIFY(g_messages.first().contains(cfg));
    QCOMPARE(readCfg(), before);
    // With room again the change is kept.
    vxApp()->saveSettings();
    QVERIFY(readCfg().contains("FullGuiMode=Yes"));
}

void TestMainWindowActions::toolGroupsAreExclusive()
{
    auto w = makeWindow(false, true);
    QVERIFY(w->layerToolGroup()->isExclusive());
    QVERIFY(w->areaToolGroup()->isExclusive());
    QStringList layerTools;
    for (QAction *a : w->layerToolGroup()->actions())
        layerTools << a->objectName();
    // The names are compared in the order in which the actions joined the group, so a reordering
    // in the window has to be repeated here.
    QCOMPARE(layerTools, split("ldAutoAct;ldPenAct;ldTrajectoryAct;ldCutAct;ldKernAct"));
    QStringList areaTools;
    for (QAction *a : w->areaToolGroup()->actions())
        areaTools << a->objectName();
    QCOMPARE(areaTools, split("arDrawAct;arRemoveAct"));

    QAction *pen = w->action(QStringLiteral("ldPenAct"));
    QAction *cut = w->action(QStringLiteral("ldCutAct"));
    QAction *maxAct = w->action(QStringLiteral("ldMaxAct")); // a switch of its own, in no group
    // Switched on before the exclusive tools are used, so that the check further down can show
    // that two changes inside the group left it alone.
    maxAct->trigger();
    pen->trigger();
    QVERIFY(pen->isChecked());
    cut->trigger();
    QVERIFY(cut->isChecked());
    QVERIFY(!pen->isChecked());
    QVERIFY(maxAct->isChecked());
    QAction *draw = w->action(QStringLiteral("arDrawAct"));
    QAction *remove = w->action(QStringLiteral("arRemoveAct"));
    draw->trigger();
    remove->trigger();
    QVERIFY(remove->isChecked() && !draw->isChecked());
    QVERIFY(cut->isChecked()); // the groups do not touch each other
}

void TestMainWindowActions::redoIconIsUndoMirrored()
{
    auto w = makeWindow(false, true);
    const QImage undo(QStringLiteral(":Images_VX_Viewer/Undo.png"));
    QVERIFY(!undo.isNull());
    // The icon is asked for at the size of the source picture. That avoids scaling, and the pixels
    // can be compared one by one with a mirrored copy.
    const QImage redo = w->action(QStringLiteral("redoAct"))->icon().pixmap(undo.size()).toImage();
    const QImage undoIcon = w->action(QStringLiteral("undoAct"))->icon().pixmap(undo.size()).toImage();
    // Images in different formats do not compare equal even if they look the same, so both sides
    // are converted to one format.
    QCOMPARE(redo.convertToFormat(QImage::Format_ARGB32), undo.mirrored(true, false).convertToFormat(QImage::Format_ARGB32));
    // Guards the comparison above: with a symmetric picture, or the same icon on both actions,
    // mirroring could not be told from doing nothing.
    QVERIFY(redo.convertToFormat(QImage::Format_ARGB32) != undoIcon.convertToFormat(QImage::Format_ARGB32));
    // Every picture the viewer names is in its resource file.
    for (int i = 1; i <= 6; ++i)
        QVERIFY(!QImage(QStringLiteral(":Images_VX_Viewer/LO_%1.png").arg(i)).isNull());
    QVERIFY(!QImage(QStringLiteral(":/Images_VX_Viewer/left_arroy.bmp")).isNull());
    QVERIFY(!QImage(QStringLiteral(":/Images_VX_Viewer/right_arroy.bmp")).isNull());
}

void TestMainWindowActions::everyNamedPictureIsInTheResourceFile()
{
    // The viewer's sources name its pictures as full resource paths, or (the window's actions)
    // as file names under the one prefix: each must load from VX_Viewer.rcc.
    const QRegularExpression fullPath(QStringLiteral(R"re(":/?Images_VX_Viewer/([A-Za-z0-9_%]+\.(?:png|bmp|jpg))")re"));
    // Matches a bare picture name inside QStringLiteral. It is applied to mainwindow.cpp alone,
    // where such names are completed with the resource prefix; in other sources a bare name need
    // not mean a resource.
    const QRegularExpression actionPicture(QStringLiteral(R"re(QStringLiteral\("([A-Za-z0-9_%]+\.(?:png|bmp|jpg))"\))re"));
    QSet<QString> names;
    for (const char *folder : {"viewer/mainwindow", "viewer/views", "viewer/layers"}) {
        QDir dir(QStringLiteral(VX_SOURCE_DIR "/") + QLatin1String(folder));
        for (const QString &file : dir.entryList({QStringLiteral("*.cpp"), QStringLiteral("*.h")}, QDir::Files)) {
            QFile f(dir.filePath(file));
            QVERIFY(f.open(QIODevice::ReadOnly));
            const QString text = QString::fromUtf8(f.readAll());
            for (const auto &m : fullPath.globalMatch(text))
                names << m.captured(1);
            if (file == QLatin1String("mainwindow.cpp"))
                for (const auto &m : actionPicture.globalMatch(text))
                    names << m.captured(1);
        }
    }
    // These checks keep the test from passing on nothing. If an expression stopped matching or a
    // folder moved, the set would be small or empty and the loop below would find no fault.
    QVERIFY(names.contains(QStringLiteral("Undo.png")));
    QVERIFY(names.contains(QStringLiteral("left_arroy.bmp")));
    QVERIFY(names.size() >= 30);
    for (const QString &name : std::as_const(names)) {
        QStringList expanded{name};
        // The sources hold a numbered family as one pattern, so the numbers 0 to 6 are tried and
        // the existing files kept. For LO_%1.png at least LO_1 to LO_6 are found, more than the
        // four required. Any name without a placeholder stands for itself.
        if (name.contains(QLatin1String("%1"))) { // a numbered family: ViewMode%1, LO_%1
            expanded.clear();
            for (int i = 0; i <= 6; ++i)
                if (QFile::exists(QStringLiteral(":Images_VX_Viewer/") + QString(name).arg(i)))
                    expanded << QString(name).arg(i);
            QVERIFY2(expanded.size() >= 4, qPrintable(name));
        }
        for (const QString &one : expanded)
            QVERIFY2(!QImage(QStringLiteral(":Images_VX_Viewer/") + one).isNull(), qPrintable(one));
    }
}

void TestMainWindowActions::transparencySlidersFollowSettings()
{
    SettingsFile *s = vxApp()->settings();
    s->setValue(QStringLiteral("LDTransparency"), QStringLiteral("55"));
    s->setValue(QStringLiteral("RATransparency"), QStringLiteral("200"));
    auto w = makeWindow(false, true);
    QCOMPARE(w->layerTransparencySlider()->slider->value(), 200);
    // The percentage is cut, not rounded: 200 * 100 / 255 is 78.4 and shows as 78, and 55 * 100 /
    // 255 is 21.6 and shows as 21.
    QCOMPARE(w->layerTransparencySlider()->slider->toolTip(), QStringLiteral("78%")); // 200 * 100 / 255
    QCOMPARE(w->areaTransparencySlider()->slider->value(), 55);
    QCOMPARE(w->areaTransparencySlider()->slider->toolTip(), QStringLiteral("21%"));
    QCOMPARE(w->layerTransparencySlider()->slider->maximum(), 255);
    QVERIFY(w->layerTransparencySlider()->maximumWidth() == 250);
    // The settings outlive this window, so both get the same middle value for the windows that
    // later tests build.
    s->setValue(QStringLiteral("LDTransparency"), QStringLiteral("127"));
    s->setValue(QStringLiteral("RATransparency"), QStringLiteral("127"));
}

// --- channel refresh ---

void TestMainWindowActions::channelRefresh_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<int>("mode");       // -1: as loaded
    QTest::addColumn<bool>("withLayer"); // a layer in the shown channel
    // The view mode action expected to be checked, which can differ from the mode triggered: a
    // single channel always ends up on action 1.
    QTest::addColumn<int>("checkedMode");
    QTest::addColumn<bool>("threeD");
    QTest::addColumn<bool>("oneShown");
    QTest::addColumn<bool>("bandPass");
    QTest::addColumn<bool>("alignByLayer");
    QTest::newRow("one channel") << "one" << -1 << false << 1 << true << true << true << false;
    QTest::newRow("one channel, view mode 0 is still one") << "one" << 0 << false << 1 << true << true << true << false;
    // Differs from the first row only in the time range, and only the band pass expectation
    // changes with it.
    QTest::newRow("one channel, time range 0") << "flat" << -1 << false << 1 << true << true << false << false;
    QTest::newRow("one channel with a layer") << "one" << -1 << true << 1 << true << true << true << true;
    QTest::newRow("two channels, mode 0") << "two" << 0 << false << 0 << false << false << false << false;
    // Mode 0 shows both channels, so no single channel is there to align and the layer makes no
    // difference. The same layer enables the command in modes 1 and 2.
    QTest::newRow("two channels, mode 0 with a layer") << "two" << 0 << true << 0 << false << false << false << false;
    QTest::newRow("two channels, mode 1") << "two" << 1 << false << 1 << true << true << true << false;
    QTest::newRow("two channels, mode 1 with a layer") << "two" << 1 << true << 1 << true << true << true << true;
    QTest::newRow("two channels, mode 2") << "two" << 2 << false << 2 << true << true << true << false;
    QTest::newRow("two channels, mode 2 with a layer") << "two" << 2 << true << 2 << true << true << true << true;
    // The combined view allows 3D but does not count as one shown channel, so the commands that
    // need a single channel stay disabled.
    QTest::newRow("two channels, mode 3") << "two" << 3 << false << 3 << true << false << false << false;
}

void TestMainWindowActions::channelRefresh()
{
    QFETCH(QString, file);
    QFETCH(int, mode);
    QFETCH(bool, withLayer);
    QFETCH(int, checkedMode);
    QFETCH(bool, threeD);
    QFETCH(bool, oneShown);
    QFETCH(bool, bandPass);
    QFETCH(bool, alignByLayer);
    auto w = makeWindow(false, true);
    const QString path = file == QLatin1String("one") ? oneChannel : file == QLatin1String("flat") ? oneChannelFlat : twoChannels;
    w->openFileAndRefresh(path);
    QVERIFY(w->radargramShown());
    CApplication *app = vxApp();
    // Only the row's own layer: the generated survey brings layers of its own.
    LayerStore &rowLayers = app->layerModel().layers();
    // Layer 0 is removed until none is left. The remaining layers move down after each removal, so
    // counting an index upwards would skip some of them.
    for (int c = 0; c < 2; ++c)
        while (rowLayers.layerCount(c) > 0)
            rowLayers.removeLayer(c, 0);
    w->updateChannelActions();
    if (withLayer) {
        // The layer lies in the channel that the row shows (data index mode - 1 with two channels).
        const int channel = app->m_channelCount < 2 ? 0 : qMax(0, mode - 1);
        QVERIFY(app->layerModel().layers().addLayer(channel));
    }
    if (mode >= 0) {
        QAction *modeAct = w->action(QStringLiteral("viewMode%1Act").arg(mode));
        // trigger() has no effect on a disabled action, so the action is enabled first to make the
        // switch happen in every row.
        modeAct->setEnabled(true);
        modeAct->trigger();
        // The application keeps the mode as it was asked for. With one channel it holds 0 here
        // while the window has action 1 checked.
        QCOMPARE(app->m_shownChannel, mode);
    } else {
        // The layer was added straight to the store, past the window's commands, so without a
        // trigger the actions have to be refreshed by hand.
        w->updateChannelActions();
    }
    for (int m = 0; m < 4; ++m)
        QCOMPARE(w->action(QStringLiteral("viewMode%1Act").arg(m))->isChecked(), m == checkedMode);
    QCOMPARE(w->action(QStringLiteral("show3DAct"))->isEnabled(), threeD);
    QCOMPARE(w->rightArrow()->isActive(), oneShown);
    QCOMPARE(w->action(QStringLiteral("bandPassAct"))->isEnabled(), bandPass);
    // These five depend on a single shown channel alone. Band pass filtration also needs a time
    // range above 0, and aligning by a layer needs a layer, so those two have columns of their
    // own.
    for (const char *name : {"detectLayersAct", "eaAct", "alignAutoAct", "alignSemiAutoAct", "drawAreasAct"})
        QVERIFY2(w->action(QLatin1String(name))->isEnabled() == oneShown, name);
    QCOMPARE(w->action(QStringLiteral("alignByLayerAct"))->isEnabled(), alignByLayer);
}

// --- layout ---

void TestMainWindowActions::layout_data()
{
    QTest::addColumn<bool>("traceWindow");
    QTest::addColumn<bool>("parsWindow");
    QTest::addColumn<int>("x");
    QTest::addColumn<int>("width");
    // W = 1600: the trace window is 320 wide over the left arrow, the parameters window 430 over
    // the right one; otherwise the arrows take 30 each.
    QTest::newRow("both closed") << false << false << 30 << 1540;
    // The width is what remains of 1600 between the two sides: 1600 - 320 - 30 = 1250 here, 1600 -
    // 30 - 430 = 1140 in the next row and 1600 - 320 - 430 = 850 with both windows open.
    QTest::newRow("trace window") << true << false << 320 << 1250;
    QTest::newRow("parameters window") << false << true << 30 << 1140;
    QTest::newRow("both open") << true << true << 320 << 850;
}

void TestMainWindowActions::layout()
{
    QFETCH(bool, traceWindow);
    QFETCH(bool, parsWindow);
    QFETCH(int, x);
    QFETCH(int, width);
    auto w = makeWindow(false, true);
    w->resize(1600, 900);
    w->show();
    QVERIFY(QTest::qWaitForWindowExposed(w.get()));
    w->openFileAndRefresh(oneChannel);
    if (traceWindow)
        QTest::keyClick(w.get(), Qt::Key_V);
    if (parsWindow)
        QTest::keyClick(w.get(), Qt::Key_P);
    QCoreApplication::processEvents();
    // Opening a side window takes its space from the radargram and must not make the main window
    // grow.
    QCOMPARE(w->width(), 1600);
    QCOMPARE(w->baseWidget()->width(), 1600);
    // Geometry is relative to the parent. The arrows and the parameters window are expected at
    // this offset below the bars, while the scroll area and the trace window are expected at 0.
    const int top = w->baseWidget()->y();
    const int h = w->baseWidget()->height();
    QCOMPARE(w->scrollArea()->geometry(), QRect(x, 0, width, h));
    QCOMPARE(w->leftArrow()->geometry(), QRect(0, top, 30, h));
    // Holds in every row: the right arrow keeps its place even when the parameters window covers
    // it, unlike the left arrow, which is hidden while the trace window is open.
    QCOMPARE(w->rightArrow()->geometry(), QRect(1570, top, 30, h));
    QCOMPARE(w->leftArrow()->isVisible(), !traceWindow);
    QCOMPARE(bool(w->traceWindow()), traceWindow);
    if (traceWindow)
        QCOMPARE(w->traceWindow()->geometry(), QRect(0, 0, 320, h));
    QCOMPARE(w->parsWindow() && w->parsWindow()->isVisible(), parsWindow);
    if (parsWindow)
        QCOMPARE(w->parsWindow()->geometry(), QRect(1170, top, 430, h));

    // Closing them again brings back the plain layout; the parameters window stays for reuse.
    if (traceWindow)
        QTest::keyClick(w.get(), Qt::Key_V);
    if (parsWindow)
        QTest::keyClick(w.get(), Qt::Key_P);
    QCoreApplication::processEvents();
    QCOMPARE(w->scrollArea()->geometry(), QRect(30, 0, 1540, h));
    // The two side windows differ in lifetime. The parameters window is only hidden and its
    // pointer stays valid, while the trace window is gone and its pointer is null, so a caller
    // must ask for the latter anew each time.
    QCOMPARE(bool(w->parsWindow()), parsWindow);
    QVERIFY(!w->traceWindow());
}

void TestMainWindowActions::coordsStrips_data()
{
    QTest::addColumn<int>("windowWidth");
    QTest::addColumn<bool>("inMenuRow");
    QTest::newRow("1600 pixels: beside the tool bars") << 1600 << false;
    QTest::newRow("900 pixels: in the menu bar row") << 900 << true;
}

void TestMainWindowActions::coordsStrips()
{
    QFETCH(int, windowWidth);
    QFETCH(bool, inMenuRow);
    auto w = makeWindow(false, true);
    w->resize(windowWidth, 700);
    w->show();
    QVERIFY(QTest::qWaitForWindowExposed(w.get()));
    QCoreApplication::processEvents();
    w->placeCoordsWidgets(); // after the tool bars took their final places
    CoordsWidget *trace = w->traceCoordsWidget();
    CoordsWidget *gps = w->gpsCoordsWidget();
    // Index 4 is the "General" bar with the Exit button, the last of the five that are shown.
    const QRect general = w->toolBars()[4]->geometry();
    // The last shown tool bar of the row reaches the window's right edge.
    QCOMPARE(general.right(), windowWidth - 1);
    // For 1600 pixels the trace strip starts at 1440 and the GPS strip at 1440 - 180 - 10 = 1250;
    // for 900 pixels the two values are 740 and 550.
    QCOMPARE(trace->x(), windowWidth - 150 - 10);
    QCOMPARE(trace->width(), 150);
    QCOMPARE(gps->width(), 180);
    QCOMPARE(gps->x(), trace->x() - 180 - 10);
    QCOMPARE(gps->y(), trace->y());
    if (inMenuRow) {
        QCOMPARE(trace->y(), w->menuBar()->y());
        QCOMPARE(trace->height(), w->menuBar()->height());
        QCOMPARE(gps->height(), w->menuBar()->height());
    } else {
        QCOMPARE(trace->height(), 30);
        // Beside the tool bars the strip is 30 high and centred on the bar; in the narrow window
        // it takes the position and height of the menu bar.
        QCOMPARE(trace->y(), general.y() + (general.height() - 30) / 2);
        QVERIFY(trace->y() > w->menuBar()->geometry().bottom());
    }
}

void TestMainWindowActions::coordsWidgetText()
{
    auto w = makeWindow(false, true);
    w->openFileAndRefresh(oneChannel);
    CApplication *app = vxApp();
    CoordsWidget *trace = w->traceCoordsWidget();
    CoordsWidget *gps = w->gpsCoordsWidget();
    QVERIFY(!trace->isShown());
    // Trace step 10 mm; the depth of sample 32 of 64: time range 40 ns, permittivity from the file.
    // The signal starts at sample 8: the depth range below it is 56/64 of the whole.
    app->setChannelShift(0, 8);
    // 0.3 is the speed of light in metres per nanosecond, the root of the permittivity slows it
    // down, and the 2 is for the way there and back. A permittivity of 4, for example, would give
    // 40 * 0.3 / 4 = 3 metres.
    const double depthRange = 40 * 0.3 / (2 * std::sqrt(double(app->m_epsilon)));
    // The factors reduce to 24/64: sample 32 lies 24 samples below the signal start, out of 64 in
    // all. With a range of 3 metres that would be 1.125.
    const double depth = depthRange * (56.0 / 64) * (32 - 8) / (64 - 8);
    // 250 traces of 10 mm make the 2.50 in the text. The file has only 60 traces, so the position
    // is calculated from the number given and not limited to the profile.
    w->setRDCoords(250, 32, 0);
    QVERIFY(trace->isShown() && !trace->isGeographic());
    QCOMPARE(trace->text(), QStringLiteral("x=2.50 h=%1").arg(QString::number(depth, 'f', 2)));
    QVERIFY(!gps->isShown()); // no GPS track
    // One point per trace, since the widget looks the position up for trace 3 below. All points
    // are equal; what is tested is the text with its six decimals.
    app->m_gpsPoints.assign(size_t(app->m_traceCount), GpsPoint{55.7512345, 37.6178765});
    w->setRDCoords(3, 0, 0);
    QCOMPARE(gps->text(), QStringLiteral("55.751235 37.617877"));
    w->clearRDCoords();
    QVERIFY(!trace->isShown() && !gps->isShown());
    QCOMPARE(trace->text(), QString());
}

// --- keys and clicks ---

void TestMainWindowActions::panelKeys_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<int>("key");
    QTest::addColumn<bool>("opens");
    QTest::newRow("P, one channel") << "one" << int(Qt::Key_P) << true;
    // The parameters window belongs to a single shown channel, so with two channels on screen P
    // does nothing. V has no such condition, as the last row shows.
    QTest::newRow("P, two channels in mode 0") << "two" << int(Qt::Key_P) << false;
    QTest::newRow("V, one channel") << "one" << int(Qt::Key_V) << true;
    QTest::newRow("V, two channels in mode 0") << "two" << int(Qt::Key_V) << true;
}

void TestMainWindowActions::panelKeys()
{
    QFETCH(QString, file);
    QFETCH(int, key);
    QFETCH(bool, opens);
    auto w = makeWindow(false, true);
    w->resize(1200, 800);
    w->show();
    QVERIFY(QTest::qWaitForWindowExposed(w.get()));
    // The shown channel lives in the application and an earlier test may have left another mode
    // there, while the rows for two channels need mode 0.
    vxApp()->m_shownChannel = 0;
    w->openFileAndRefresh(file == QLatin1String("one") ? oneChannel : twoChannels);
    // The pointers are asked for at each call, because the key creates and removes the trace
    // window between the calls.
    auto shown = [&] {
        return key == Qt::Key_P ? (w->parsWindow() && w->parsWindow()->isVisible())
                                : (w->traceWindow() && w->traceWindow()->isVisible());
    };
    QTest::keyClick(w.get(), Qt::Key(key));
    QCOMPARE(shown(), opens);
    if (key == Qt::Key_P && opens)
        QCOMPARE(w->parsWindow()->width(), 430);
    // The same key closes it again.
    QTest::keyClick(w.get(), Qt::Key(key));
    QCoreApplication::processEvents();
    QVERIFY(!shown());
    if (file == QLatin1String("two") && key == Qt::Key_P) {
        // After "Show first channel only" P opens the parameters window at the right edge.
        QAction *first = w->action(QStringLiteral("viewMode2Act"));
        first->setEnabled(true); // as an open leaves it
        first->trigger();
        QTest::keyClick(w.get(), Qt::Key_P);
        QVERIFY(shown());
        // QRect::right() is the last column inside the rectangle, so a window flush with the edge
        // ends at width - 1.
        QCOMPARE(w->parsWindow()->geometry().right(), w->width() - 1);
    }
}

void TestMainWindowActions::sideWindowsCloseThemselves()
{
    // Closing a side window from inside (its own strip) takes the same way as the keys.
    auto w = makeWindow(false, true);
    w->resize(1600, 900);
    w->show();
    QVERIFY(QTest::qWaitForWindowExposed(w.get()));
    w->openFileAndRefresh(oneChannel);
    QTest::keyClick(w.get(), Qt::Key_V);
    QTest::keyClick(w.get(), Qt::Key_P);
    // A QPointer turns null when its object is deleted, so the test can watch the window go
    // without touching freed memory.
    QPointer<CVisWindow> trace = w->traceWindow();
    QVERIFY(trace && w->parsWindow()->isVisible());
    trace->close();
    w->parsWindow()->close();
    // The deletion waits for the event loop, because the window cannot be destroyed inside its own
    // close. The check therefore repeats while events are processed.
    QTRY_VERIFY(!trace); // deleted once its own close has returned
    QVERIFY(!w->traceWindow());
    QVERIFY(w->leftArrow()->isVisible());
    QVERIFY(w->parsWindow() && w->parsWindow()->isHidden());
    QCOMPARE(w->scrollArea()->geometry(), QRect(30, 0, 1540, w->baseWidget()->height()));
    // And they open again.
    QTest::keyClick(w.get(), Qt::Key_V);
    QTest::keyClick(w.get(), Qt::Key_P);
    QVERIFY(w->traceWindow() && w->parsWindow()->isVisible());
}

void TestMainWindowActions::arrowClick_data()
{
    QTest::addColumn<bool>("loaded");
    QTest::addColumn<int>("x");
    QTest::addColumn<bool>("opens");
    QTest::newRow("before a load") << false << 10 << false;
    QTest::newRow("after a load, on the arrow") << true << 10 << true;
    // The arrow covers columns 0 to 29, so x = 30 is the first one outside it and the press goes
    // to the window itself. It still opens the trace window, so the limit includes 30.
    QTest::newRow("after a load, at x 30") << true << 30 << true;
}

void TestMainWindowActions::arrowClick()
{
    QFETCH(bool, loaded);
    QFETCH(int, x);
    QFETCH(bool, opens);
    auto w = makeWindow(false, true);
    w->resize(1200, 800);
    w->show();
    QVERIFY(QTest::qWaitForWindowExposed(w.get()));
    if (loaded)
        w->openFileAndRefresh(oneChannel);
    // The arrow passes the press on to the window.
    const QPoint inWindow(x, w->leftArrow()->y() + 100);
    // A simulated click goes to the widget it is given, whatever lies under the pointer, so the
    // test picks the receiver itself and converts the window position into that widget's
    // coordinates.
    QWidget *target = x < 30 ? static_cast<QWidget *>(w->leftArrow()) : w.get();
    QTest::mouseClick(target, Qt::LeftButton, Qt::NoModifier, target->mapFrom(w.get(), inWindow));
    QCOMPARE(bool(w->traceWindow()), opens);
    // A click on the right arrow opens the parameters window only when it is active.
    const QPoint right(w->width() - 10, w->rightArrow()->y() + 100);
    QTest::mouseClick(w->rightArrow(), Qt::LeftButton, Qt::NoModifier, w->rightArrow()->mapFrom(w.get(), right));
    // The parameters window is created on first use, so before a load the pointer itself must
    // still be null.
    QCOMPARE(bool(w->parsWindow()), loaded);
}

void TestMainWindowActions::leftRightScroll_data()
{
    QTest::addColumn<int>("scrollStart"); // horizontal scroll value before the key
    QTest::addColumn<int>("traceFromEdge"); // current trace: right edge - n (>= 0) or left edge + n
    QTest::addColumn<bool>("fromRightEdge");
    QTest::addColumn<int>("key");
    QTest::addColumn<bool>("scrolls");
    // One step to the right puts the trace exactly 50 from the edge, the first distance that
    // scrolls. The target is 100 traces further on, so the view moves by 50 pixels.
    QTest::newRow("Right, 51 traces from the right edge") << 0 << 51 << true << int(Qt::Key_Right) << true;
    QTest::newRow("Right, far from the edges") << 0 << 400 << true << int(Qt::Key_Right) << false;
    QTest::newRow("Left, 51 traces from the left edge") << 1000 << 51 << false << int(Qt::Key_Left) << true;
    QTest::newRow("Left, far from the edges") << 1000 << 300 << false << int(Qt::Key_Left) << false;
    // Trace 0 lands on the left edge, past the scale.
    QTest::newRow("Left, at the start") << 0 << 5 << false << int(Qt::Key_Left) << true;
    // The scroll bar limits 100000 to its maximum, so the row starts at the very end. The target
    // is capped at trace 3000, which is already visible, and the view stays where it is.
    QTest::newRow("Right, near the end") << 100000 << 20 << true << int(Qt::Key_Right) << false;
}

void TestMainWindowActions::leftRightScroll()
{
    QFETCH(int, scrollStart);
    QFETCH(int, traceFromEdge);
    QFETCH(bool, fromRightEdge);
    QFETCH(int, key);
    QFETCH(bool, scrolls);
    auto w = makeWindow(false, true);
    w->resize(1600, 900);
    w->show();
    QVERIFY(QTest::qWaitForWindowExposed(w.get()));
    w->openFileAndRefresh(wideOneChannel); // 3000 traces, one pixel each at zoom 1
    QTest::keyClick(w.get(), Qt::Key_V); // Left and Right move the trace while a side window is open
    RenderArea *view = w->renderArea();
    view->grab(); // sizes itself from the images
    QCoreApplication::processEvents();
    const int ruler = view->rulerWidth();
    QCOMPARE(view->width(), 3000 + ruler);
    QScrollBar *bar = w->scrollArea()->horizontalScrollBar();
    bar->setValue(scrollStart);
    // Read back from the bar and not taken from the row, since the bar limits what it is given.
    const int left = bar->value();
    // What the viewport shows (a vertical scroll bar takes part of the scroll area).
    const int right = left + qMin(view->width(), w->scrollArea()->viewport()->width());
    // At zoom 1 trace t starts at x = t + ruler; the edges in traces as the window counts them.
    const int lastVisible = right - ruler;
    const int firstVisible = left;
    // With a left edge at 1000 the row "51 traces from the left edge" starts at 1051, and the key
    // brings it to 1050, just inside the 50 that trigger the scroll.
    const int start = fromRightEdge ? lastVisible - traceFromEdge : firstVisible + traceFromEdge;
    view->setCurrentTrace(start);
    QTest::keyClick(w.get(), Qt::Key(key));
    const int t = start + (key == Qt::Key_Right ? 1 : -1);
    QCOMPARE(view->currentTrace(), t);
    int expected = left;
    if (t >= lastVisible - 50)
        expected += (qMin(t + 100, 3000) + ruler) - right;
    if (t <= firstVisible + 50)
        expected += (qMax(t - 100, 0) + ruler) - left;
    // The same limit that the scroll bar applies, so a target outside its range is compared with
    // the value the bar can really take.
    expected = qBound(bar->minimum(), expected, bar->maximum());
    QCOMPARE(bar->value(), expected);
    QCOMPARE(bar->value() != left, scrolls);
}

void TestMainWindowActions::pasteKeys_data()
{
    QTest::addColumn<int>("key");
    // Samples by which the pending copy has moved, negative towards the top. It is compared only
    // while the paste is still pending.
    QTest::addColumn<int>("offset");
    QTest::addColumn<bool>("stillPending");
    QTest::addColumn<int>("layers");
    QTest::newRow("Up") << int(Qt::Key_Up) << -1 << true << 1;
    QTest::newRow("Down") << int(Qt::Key_Down) << 1 << true << 1;
    QTest::newRow("Return places it") << int(Qt::Key_Return) << 0 << false << 2;
    QTest::newRow("Enter places it") << int(Qt::Key_Enter) << 0 << false << 2;
    QTest::newRow("Escape cancels it") << int(Qt::Key_Escape) << 0 << false << 1;
}

void TestMainWindowActions::pasteKeys()
{
    QFETCH(int, key);
    QFETCH(int, offset);
    QFETCH(bool, stillPending);
    QFETCH(int, layers);
    auto w = makeWindow(false, true);
    w->show();
    w->openFileAndRefresh(oneChannel);
    LayerStore &store = vxApp()->layerModel().layers();
    QVERIFY(store.addLayer(0));
    // Every one of the 60 traces gets a point at sample 20. The arguments are channel, trace,
    // layer and sample.
    for (int t = 0; t < 60; ++t)
        store.setLayerPoint(0, t, 0, 20);
    // Up and Down do nothing without a pending paste.
    QTest::keyClick(w.get(), Qt::Key_Up);
    QCOMPARE(store.pasteOffset(), 0);
    // The layer has to be copied before a paste can start, and the pending copy does not count as
    // a layer yet: Up and Down leave the count at 1.
    store.copyLayer(0, 0);
    store.startLayerPaste(0);
    QVERIFY(store.pasteActive());
    QTest::keyClick(w.get(), Qt::Key(key));
    QCOMPARE(store.pasteActive(), stillPending);
    QCOMPARE(store.layerCount(0), layers);
    if (stillPending)
        QCOMPARE(store.pasteOffset(), offset);
    if (layers == 2) {
        // Placed without a move, the copy lies at sample 20 like its source. It is appended as
        // layer 1 and becomes the current one.
        QCOMPARE(store.layerPoint(0, 10, 1), 20);
        QCOMPARE(w->renderArea()->currentLayer(), 1);
    }
}

// --- undo and redo ---

void TestMainWindowActions::undoRedoAfterProcessing()
{
    auto w = makeWindow(false, true);
    w->openFileAndRefresh(oneChannel);
    CApplication *app = vxApp();
    QAction *undo = w->action(QStringLiteral("undoAct"));
    QAction *redo = w->action(QStringLiteral("redoAct"));
    QAction *save = w->action(QStringLiteral("saveAct"));
    QVERIFY(!undo->isEnabled() && !redo->isEnabled());
    // Two processing steps, each followed by what a processing command does afterwards.
    for (int step = 0; step < 2; ++step) {
        // Two steps are needed to reach a state with something on both sides. As steps to undo and
        // to redo the sequence runs 2 and 0, 1 and 1, 0 and 2, then back through 1 and 1 to 2 and
        // 0.
        QVERIFY(app->doProcessing(0, 1, true));
        w->updateRDAfterProcessingSlot(true);
    }
    QVERIFY(w->isModified());
    QVERIFY(save->isEnabled());
    QVERIFY(undo->isEnabled() && !redo->isEnabled());
    undo->trigger();
    QVERIFY(undo->isEnabled() && redo->isEnabled());
    undo->trigger();
    QVERIFY(!undo->isEnabled() && redo->isEnabled());
    redo->trigger();
    QVERIFY(undo->isEnabled() && redo->isEnabled());
    redo->trigger();
    QVERIFY(undo->isEnabled() && !redo->isEnabled());
    // Save follows the modified flag and the layer and area flags every 500 ms.
    QVERIFY(save->isEnabled());
}

void TestMainWindowActions::undoRedoInLayerMode()
{
    auto w = makeWindow(false, true);
    w->openFileAndRefresh(oneChannel);
    CApplication *app = vxApp();
    QVERIFY(app->doProcessing(0, 1, true));
    w->updateRDAfterProcessingSlot(true);
    // Kept to tell the two histories apart: an undo in layer mode must leave this count alone, and
    // one after leaving the mode must lower it by one.
    const int ringBefore = app->undoRing().undoCount();
    LayerStore &store = app->layerModel().layers();
    QAction *detect = w->action(QStringLiteral("detectLayersAct"));
    detect->setEnabled(true);
    detect->setChecked(true);
    // Entering the mode rewinds the layer ring; the view announces each edit before it makes it.
    QVERIFY(store.addLayer(0));
    // The signal must come before the edit, because the state saved for Undo is the one at this
    // moment. After the edit it would already contain sample 17, and Undo would change nothing.
    emit w->renderArea()->prepareUndoLD(0, 0);
    store.setLayerPoint(0, 5, 0, 17);
    QAction *undo = w->action(QStringLiteral("undoAct"));
    QAction *redo = w->action(QStringLiteral("redoAct"));
    undo->trigger();
    // -1 means that the layer has no point at this trace, which was the case before the edit. The
    // layer itself was added before the announcement and stays.
    QCOMPARE(store.layerPoint(0, 5, 0), -1); // the layer edit went back
    QCOMPARE(app->undoRing().undoCount(), ringBefore); // not the processing step
    QVERIFY(!undo->isEnabled());
    QVERIFY(redo->isEnabled());
    redo->trigger();
    QCOMPARE(store.layerPoint(0, 5, 0), 17);
    QVERIFY(undo->isEnabled());
    QVERIFY(!redo->isEnabled());
    // Leaving layer mode, Undo works on the radargram again.
    detect->setChecked(false);
    undo->trigger();
    QCOMPARE(app->undoRing().undoCount(), ringBefore - 1);
    // Undo of the processing step restores samples only; the layer edit that was redone keeps its
    // value.
    QCOMPARE(store.layerPoint(0, 5, 0), 17);
}

// --- window positions ---

void TestMainWindowActions::windowPositions_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<bool>("taken");
    QTest::addColumn<bool>("errorLine");
    QByteArray valid;
    {
        QDataStream out(&valid, QIODevice::WriteOnly);
        // QDataStream writes big-endian integers by default, so the file holds four records of x,
        // y, width and height, 16 bytes each and 64 in all.
        for (int i = 0; i < 4; ++i)
            out << qint32(10 + i) << qint32(20 + i) << qint32(300 + i) << qint32(200 + i);
    }
    // A null array stands for no file at all, which is a normal first start: defaults are used and
    // no error line is logged.
    QTest::newRow("missing") << QByteArray() << false << false;
    QTest::newRow("four records") << valid << true << false;
    QTest::newRow("short") << valid.left(40) << false << true;
    QTest::newRow("one byte short") << valid.left(63) << false << true;
    QTest::newRow("garbage text") << QByteArray("width=600 height=400\r\n") << false << true;
    QTest::newRow("too long") << valid + QByteArray(17, 'x') << false << true;
    QByteArray zeroWidth = valid;
    // Bytes 8 to 11 are the third integer, the width of the first window. The other three records
    // stay valid, yet the whole file is refused.
    zeroWidth[8] = zeroWidth[9] = zeroWidth[10] = zeroWidth[11] = 0;
    QTest::newRow("a window 0 pixels wide") << zeroWidth << false << true;
    QByteArray farCorner;
    {
        QDataStream out(&farCorner, QIODevice::WriteOnly);
        // Only the third record is bad: 2147483000 + 1000 exceeds 2147483647, the largest int, so
        // the right edge could not be calculated without overflow.
        for (int i = 0; i < 4; ++i)
            out << qint32(i == 2 ? 2147483000 : 10) << qint32(20) << qint32(1000) << qint32(200);
    }
    QTest::newRow("a corner past the int range") << farCorner << false << true;
}

void TestMainWindowActions::windowPositions()
{
    QFETCH(QByteArray, content);
    QFETCH(bool, taken);
    QFETCH(bool, errorLine);
    const QString path = g_modules + QStringLiteral("/WinPosVis.dat");
    // isNull() separates "no file" from a file that exists and is empty.
    if (!content.isNull())
        QVERIFY(writeTestFile(path, content));
    const qsizetype logBefore = logText().size();
    {
        auto w = makeWindow(false, true);
        QCOMPARE(w->windowPositionsPath(), path);
        const auto &rects = w->sideWindowRects();
        for (int i = 0; i < 4; ++i) {
            // Positions are taken from the file completely or not at all. The defaults form a
            // cascade, each window 10 pixels right of and below the one before.
            const QRect expected = taken ? QRect(10 + i, 20 + i, 300 + i, 200 + i)
                                         : QRect(100 + 10 * i, 100 + 10 * i, 600, 400);
            QCOMPARE(rects[size_t(i)], expected);
        }
        const QString log = logText().mid(logBefore);
        QCOMPARE(log.contains(QStringLiteral("ERROR: ")), errorLine);
        if (errorLine)
            QVERIFY2(log.contains(path), qPrintable(log));
    }
    // Written at exit: 64 bytes that an independent reader takes as 16 big-endian integers.
    QProcess python;
    python.start(QStringLiteral("/usr/bin/python3"),
                 {QStringLiteral("-c"),
                  QStringLiteral("import struct,sys; d=open(sys.argv[1],'rb').read(); assert len(d)==64; "
                                 "print(' '.join(map(str,struct.unpack('>16i',d))))"),
                  path});
    QVERIFY(python.waitForFinished(30000));
    QCOMPARE(python.exitCode(), 0);
    // A refused file is replaced by the defaults when the window goes, so its contents do not
    // survive the first run.
    const QString expected = taken ? QStringLiteral("10 20 300 200 11 21 301 201 12 22 302 202 13 23 303 203")
                                   : QStringLiteral("100 100 600 400 110 110 600 400 120 120 600 400 130 130 600 400");
    QCOMPARE(QString::fromLatin1(python.readAllStandardOutput()).trimmed(), expected);
}

void TestMainWindowActions::windowPositionsDiskFull()
{
    const QString path = g_modules + QStringLiteral("/WinPosVis.dat");
    QByteArray stored;
    // Each integer is three zero bytes and one small value, the largest being 16 * 7 = 112, so all
    // four records are valid and differ from the defaults. If the file were rewritten with
    // anything else, the comparison at the end would show it.
    for (qint32 v = 1; v <= 16; ++v)
        stored += QByteArray(3, 0) + char(v * 7);
    QVERIFY(writeTestFile(path, stored));
    {
        auto w = makeWindow(false, true);
        // The log cannot take its line under the limit either; what counts is the file kept.
        FileSizeLimit limit(16);
        QVERIFY(limit.isSet());
        // The window has to be destroyed here by hand. At the end of the block the limit, declared
        // last, would be lifted first, and the window would then write its file with room to
        // spare.
        w.reset();
    }
    QFile kept(path);
    QVERIFY(kept.open(QIODevice::ReadOnly));
    QCOMPARE(kept.readAll(), stored);
    QVERIFY(QFile::remove(path));
}

void TestMainWindowActions::windowPositionsFolderInPlace()
{
    const QString path = g_modules + QStringLiteral("/WinPosVis.dat");
    // A folder with something in it can be neither opened as a file nor removed as an empty
    // folder, so both reading and writing must fail.
    QVERIFY(QDir().mkpath(path + QStringLiteral("/inside")));
    const qsizetype logBefore = logText().size();
    {
        auto w = makeWindow(false, true);
        QCOMPARE(w->sideWindowRects()[1], QRect(110, 110, 600, 400));
    }
    // Read after the window is gone, since one line comes from its construction and the other from
    // its destruction.
    const QString log = logText().mid(logBefore);
    QVERIFY2(log.contains(QStringLiteral("ERROR: Cannot open file for reading: ") + path), qPrintable(log));
    QVERIFY2(log.contains(QStringLiteral("ERROR: Cannot open file for writing: ") + path), qPrintable(log));
    // The folder and what it holds are left alone.
    QVERIFY(QFileInfo(path).isDir());
    QVERIFY(QFileInfo::exists(path + QStringLiteral("/inside")));
    // init() deletes a file of this name but cannot delete a folder, so the test has to clear it
    // away or the following ones would find it in their way.
    QVERIFY(QDir(path).removeRecursively());
}

int main(int argc, char **argv)
{
    // Declared before the application object and so destroyed after it: the folder still exists
    // while the application shuts down.
    QTemporaryDir root;
    if (!root.isValid())
        return 1;
    g_root = root.path();
    g_modules = prepareSuiteTree(g_root, quint64(8) << 30);
    // The program's pictures, as built.
    if (!QFile::copy(QStringLiteral(VX_MODULES_DIR "/VX_Viewer.rcc"), g_modules + QStringLiteral("/VX_Viewer.rcc")))
        return 1;
    // Installed before the application is built, so that messages raised during its construction
    // are collected too.
    CApplication::setMessageHandler([](QMessageBox::Icon, const QString &title, const QString &text) {
        g_messages << title + QStringLiteral(": ") + text;
    });
    // The application gets an argument list of its own, because the test options in argv are meant
    // for qExec alone. Count and array must live as long as the application object, which
    // QApplication requires.
    int appArgc = 1;
    char *appArgv[] = {argv[0], nullptr};
    CApplication app(appArgc, appArgv,
                     CApplication::Environment{g_modules, QStringLiteral("/nonexistent"), g_root + QStringLiteral("/proc")});
    TestMainWindowActions tests;
    return QTest::qExec(&tests, argc, argv);
}

#include "tst_mainwindowactions.moc"
