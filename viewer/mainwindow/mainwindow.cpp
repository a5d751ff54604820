/*
 * Builds and runs the viewer's main window: its actions, menus and tool bars, the scrolled
 * radargram with a trace window on the left and a parameters window on the right, the coordinate
 * strips, the progress form and the saved window rectangles. Data, channel choice and undo history
 * live in the CApplication behind vxApp(); the slots here change that state, then rebuild the
 * render area's image and pass the current trace on through setVisDataSlot. A change of channel
 * mode goes through updateChannelActions, which decides what is enabled, and layoutViewArea shares
 * out the width whenever a side window opens or closes. The constructor's order matters: actions
 * come before the menus and tool bars that hold them, and widgets before the connections that use
 * them.
 */
#include "mainwindow.h"

#include "application.h"
#include "basewidget.h"
#include "colorwidget.h"
#include "coordswidget.h"
#include "depthboxlibrary.h"
#include "maplink.h"
#include "layermodel.h"
#include "parswindow.h"
#include "planwindow.h"
#include "progressform.h"
#include "renderarea.h"
#include "signalignviswindow.h"
#include "settingsfile.h"
#include "susiindicatorwidget.h"
#include "titledsliderwidget.h"
#include "viewerdisplayhost.h"
#include "viewerservices.h"
#include "visarrow.h"
#include "viswindow.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDataStream>
#include <QDir>
#include <QFileInfo>
#include <QKeyEvent>
#include <QMenu>
#include <QMenuBar>
#include <QSaveFile>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QSlider>
#include <QLabel>
#include <QStatusBar>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>

#include <limits>

namespace {
// The leading colon makes this a Qt resource path, so the icons come from the program itself and
// not from the disk.
const QString kIconPrefix = QStringLiteral(":Images_VX_Viewer/");
const QString kWindowPositionsFile = QStringLiteral("WinPosVis.dat");
const QString kCheckedToolStyle = QStringLiteral("QToolButton:checked {background-color:rgb(0, 200, 0)}");
// Each default is shifted by 10 pixels so that the windows do not cover each other exactly. These
// stay in force when the positions file is absent or refused.
const QRect kDefaultWindowRects[CMainWindow::kWindowRects] = {
    QRect(100, 100, 600, 400), QRect(110, 110, 600, 400), QRect(120, 120, 600, 400), QRect(130, 130, 600, 400)};
} // namespace

// Builds the window in dependency order: actions, menus, tool bars, the central view, its
// connections, then the timers and the side windows. Moving a step up can leave a later one
// working on a pointer that is not set yet.
CMainWindow::CMainWindow(QWidget *parent)
    : QMainWindow(parent)
{
    CApplication *app = vxApp();
    windowTitleBase = tr("Trakmore");
    setWindowTitle(windowTitleBase);
    // The defaults go in first because loadWindowPositions returns without touching windowRects
    // when it finds no usable file.
    for (int i = 0; i < kWindowRects; ++i)
        windowRects[i] = kDefaultWindowRects[i];
    loadWindowPositions();
    resize(800, 600);

    // Menus and their actions.
    auto *bar = new QMenuBar(this);
    // These four calls also create the menus that are added to the bar below, so they have to come
    // before addMenu.
    createFileActions();
    createViewActions();
    createProcessingActions();
    createSetupActions();
    connectFileCommands();
    bar->addMenu(m_fileMenu);
    bar->addMenu(m_viewMenu);
    bar->addMenu(m_processingMenu);
    bar->addMenu(m_setupMenu);
    setMenuBar(bar);

    // Must precede createToolBars, which looks these actions up by name and places the combo box,
    // colour swatches and sliders made here.
    createLayerTools();
    createToolBars();

    // Central area: the view in a scroll area between the two arrows.
    m_displayHost = std::make_unique<ViewerDisplayHost>(app);
    m_baseWidget = new BaseWidget(this, m_displayHost.get());
    m_renderArea = new RenderArea(m_baseWidget);
    m_renderArea->setLayerModel(&app->layerModel());
    m_leftArrow = new VisArrow(true, this, false);
    // Both arrows start inactive. updateChannelActions later switches the right one on while a
    // single channel is shown, and mousePressEvent reads that state.
    m_leftArrow->setActive(false);
    m_leftArrow->show();
    m_rightArrow = new VisArrow(true, this, true);
    m_rightArrow->show();
    m_rightArrow->setActive(false);
    m_scrollArea = new QScrollArea(m_baseWidget);
    m_scrollArea->setBackgroundRole(QPalette::Dark);
    m_scrollArea->setWidget(m_renderArea);
    // The render area keeps its own size and the scroll area does not stretch it; that is what
    // gives the scroll bars a range when the radargram is larger than the viewport.
    m_scrollArea->setWidgetResizable(false);
    m_scrollArea->setFocusPolicy(Qt::NoFocus);
    // Both signals are needed: a zoom or a resize can change the range, and so the visible traces,
    // while the scroll value stays the same.
    connect(m_scrollArea->horizontalScrollBar(), &QScrollBar::valueChanged, this, &CMainWindow::horScrollValChanged);
    connect(m_scrollArea->horizontalScrollBar(), &QScrollBar::rangeChanged, this, &CMainWindow::horScrollRangeChanged);
    setCentralWidget(m_baseWidget);
    // Nothing to show yet. reapplyGainAndRefresh hides the view again if the gain cannot be
    // applied.
    m_renderArea->hide();

    connect(m_baseWidget, &BaseWidget::widgetResized, this, &CMainWindow::baseWidgetResize);
    connect(m_renderArea, &RenderArea::scrollRenderArea, this, &CMainWindow::scrollRenderAreaSlot);
    connect(m_renderArea, &RenderArea::setVisData, this, &CMainWindow::setVisDataSlot);
    connect(m_renderArea, &RenderArea::setSampleNum, this, &CMainWindow::setSampleNumSlot);
    connect(m_renderArea, &RenderArea::showCoords, this, &CMainWindow::setRDCoords);
    connect(m_renderArea, &RenderArea::clearCoords, this, &CMainWindow::clearRDCoords);
    connect(m_renderArea, &RenderArea::rdChanged, this, &CMainWindow::setChangedFlag);
    connect(m_renderArea, &RenderArea::parsChanged, this, &CMainWindow::setParsChangedFlag);
    connect(m_renderArea, &RenderArea::imSizeChanged, this, &CMainWindow::adjustVisHeight);
    // The analyzer reports progress through the same three slots as the application does further
    // down. Its connections are direct too, because setProgressValue returns the cancel flag
    // through a reference.
    CEnergyAnalyzer *analyzer = m_renderArea->energyAnalyzer();
    connect(analyzer, &CEnergyAnalyzer::showProgressBar, this, &CMainWindow::showProgressBar, Qt::DirectConnection);
    connect(analyzer, &CEnergyAnalyzer::hideProgressBar, this, &CMainWindow::hideProgressBar, Qt::DirectConnection);
    connect(analyzer, &CEnergyAnalyzer::setProgressValue, this, &CMainWindow::setProgressValue, Qt::DirectConnection);
    connectLayerCommands();

    // The coordinate strips.
    m_traceCoords = new CoordsWidget(this);
    m_traceCoords->resize(150, 30);
    m_gpsCoords = new CoordsWidget(this);
    m_gpsCoords->resize(180, 30);
    m_gpsCoords->hide();

    // Direct connections: the emitter waits while the slot runs (and reads the cancel flag).
    connect(app, &CApplication::showProgressBar, this, &CMainWindow::showProgressBar, Qt::DirectConnection);
    connect(app, &CApplication::hideProgressBar, this, &CMainWindow::hideProgressBar, Qt::DirectConnection);
    connect(app, &CApplication::setProgressValue, this, &CMainWindow::setProgressValue, Qt::DirectConnection);
    // An end asked for during a save (by a signal or by the session) follows the save: the
    // window closes as it is, the save's outcome already logged.
    connect(app, &CApplication::endAfterSave, this, [this] { closeDecided = true; });

    m_planTimer = new QTimer(this);
    connect(m_planTimer, &QTimer::timeout, this, &CMainWindow::planShowTestSlot);
    m_saveCheckTimer = new QTimer(this);
    connect(m_saveCheckTimer, &QTimer::timeout, this, &CMainWindow::checkSaveEnability);
    // Twice a second the state of Save is worked out anew from the flags and the layer model, so a
    // changed layer or area shows up there within about half a second without a signal of its own.
    m_saveCheckTimer->start(500);
    connectSideWindows();

    // Brings the visible actions in line with the stored setting. It touches actions from all the
    // create functions, so it can run only after them.
    applyProfessionalMode(fullGuiAct->isChecked());

    // The lambda asks for the brightness each time it is called, so the indicator is not tied to
    // the value at construction.
    m_indicator = new SusiIndicatorWidget([app] { return app->brightness(); }, this);
    m_indicator->hide();
    connect(app, &CApplication::susiIndicatorSignal, this, &CMainWindow::susiIndicatorSlot);

    connectSideLinks();

    // After the event loop has started and the window is shown.
    if (!app->m_startFile.isEmpty())
        QTimer::singleShot(100, this, &CMainWindow::autoLoadFile);
}

CMainWindow::~CMainWindow()
{
    // Must come before saveWindowPositions: closing the windows updates the rectangles which that
    // call writes out.
    closeSideWindows();
    saveWindowPositions();
    // Deleting a null pointer does nothing, so windows that were never opened need no test here.
    delete m_progressForm;
    delete m_visWindow;
    delete m_parsWindow;
}

// Finds an action by its object name, for the layer and area tools that have no member of their
// own. Only direct children are searched, which is where makeAction puts them; an unknown name
// gives null.
QAction *CMainWindow::action(const QString &objectName) const
{
    return findChild<QAction *>(objectName, Qt::FindDirectChildrenOnly);
}

// --- actions, menus and tool bars ---

QAction *CMainWindow::makeAction(const char *objectName, const QString &text, const QString &icon,
                                 const QKeySequence &shortcut, bool checkable, bool checked, bool enabled)
{
    // The parent and the object name set here are what action() searches by, so a name must be
    // unique within the window and match its uses letter for letter.
    auto *a = new QAction(text, this);
    a->setObjectName(QLatin1String(objectName));
    if (!icon.isEmpty())
        a->setIcon(QIcon(kIconPrefix + icon));
    if (!shortcut.isEmpty())
        a->setShortcut(shortcut);
    a->setCheckable(checkable);
    // Nothing is connected to the new action yet, so setting the initial check mark runs no slot.
    if (checkable)
        a->setChecked(checked);
    a->setEnabled(enabled);
    return a;
}

// Open, Import and Exit are usable at once; the actions that need a loaded radargram start
// disabled.
void CMainWindow::createFileActions()
{
    // The key sequence goes through tr() as well, so a translation can change the shortcut along
    // with the text.
    openAct = makeAction("openAct", tr("Open"), QStringLiteral("open.png"), QKeySequence(tr("Ctrl+O")));
    reloadAct = makeAction("reloadAct", tr("Reload"), {}, QKeySequence(tr("Ctrl+R")), false, false, false);
    saveAct = makeAction("saveAct", tr("Save"), QStringLiteral("save.png"), QKeySequence(tr("Ctrl+S")), false, false,
                         false);
    saveAsAct = makeAction("saveAsAct", tr("Save as"), QStringLiteral("saveas.png"), {}, false, false, false);
    saveBitmapAct = makeAction("saveBitmapAct", tr("Save screenshot"), {}, {}, false, false, false);
    importAct = makeAction("importAct", tr("Import..."));
    exportAct = makeAction("exportAct", tr("Export..."), {}, {}, false, false, false);
    coordsExportAct = makeAction("coordsExportAct", tr("Export of coordinates"), {}, {}, false, false, false);
    coordsImportAct = makeAction("coordsImportAct", tr("Import of coordinates"), {}, {}, false, false, false);
    exitAct = makeAction("exitAct", tr("Exit"), QStringLiteral("Exit.jpg"));
    connect(exitAct, &QAction::triggered, this, &CMainWindow::exitSlot);

    m_fileMenu = new QMenu(tr("File"), this);
    m_fileMenu->setObjectName(QStringLiteral("fileMenu"));
    // With a file on the command line the action stays unattached, so Ctrl+O reaches nothing.
    if (vxApp()->m_startFile.isEmpty())
        m_fileMenu->addAction(openAct);
    m_fileMenu->addActions({reloadAct, saveAct, saveAsAct, saveBitmapAct});
    m_fileMenu->addSeparator();
    m_fileMenu->addActions({importAct, exportAct});
    m_fileMenu->addSeparator();
    m_fileMenu->addActions({coordsExportAct, coordsImportAct});
    m_fileMenu->addSeparator();
    m_fileMenu->addAction(exitAct);
}

// Creates the display switches, the four channel modes and the commands for the extra windows,
// then fills the View menu. The initial check marks are the display's starting state as the user
// sees it.
void CMainWindow::createViewActions()
{
    profOptionsAct = makeAction("profOptionsAct", tr("Profile properties"), {}, {}, false, false, false);
    normByTracesAct = makeAction("normByTracesAct", tr("Traces adjustment"), {}, {}, true, false);
    showRDAct = makeAction("showRDAct", tr("Show radarogram"), {}, QKeySequence(tr("Ctrl+D")), true, true);
    showLabelsAct = makeAction("showLabelsAct", tr("Show labels"), {}, QKeySequence(tr("Ctrl+L")), true, true);
    showPhotoLabelsAct = makeAction("showPhotoLabelsAct", tr("Show photo marks labels"), {}, {}, true, true);
    showGridAct = makeAction("showGridAct", tr("Show grid"), {}, QKeySequence(tr("Ctrl+G")), true, false);
    showLayersAct = makeAction("showLayersAct", tr("Show layers"), {}, QKeySequence(tr("Ctrl+B")), true, true);
    showTIAct = makeAction("showTIAct", tr("Show locator"), {}, QKeySequence(tr("Ctrl+T")), true, true);
    showAreasAct = makeAction("showAreasAct", tr("Show selected areas"), {}, QKeySequence(tr("Ctrl+A")), true, true);
    // The triggered signal follows a user's action and is not sent by setChecked. Code can
    // therefore correct the check marks, as updateChannelActions does, without running these
    // slots.
    connect(normByTracesAct, &QAction::triggered, this, &CMainWindow::normByTraces);
    connect(showRDAct, &QAction::triggered, this, &CMainWindow::setShowRD);
    connect(showLabelsAct, &QAction::triggered, this, &CMainWindow::setShowLabels);
    connect(showPhotoLabelsAct, &QAction::triggered, this, &CMainWindow::setShowPhotoLabels);
    connect(showGridAct, &QAction::triggered, this, &CMainWindow::setShowGrid);
    connect(showLayersAct, &QAction::triggered, this, &CMainWindow::setShowLayers);
    connect(showTIAct, &QAction::triggered, this, &CMainWindow::setShowTI);
    connect(showAreasAct, &QAction::triggered, this, &CMainWindow::setShowAreas);

    const char *modeNames[4] = {"viewMode0Act", "viewMode1Act", "viewMode2Act", "viewMode3Act"};
    const QString modeTexts[4] = {tr("Show two channels"), tr("Show second channel only"),
                                  tr("Show first channel only"), tr("Show combined two-channels radarogram")};
    // The index is the mode number kept in m_shownChannel, and it also picks the icon: m = 2 gives
    // ViewMode2.bmp. All four stay disabled until there are channels to choose between.
    for (int m = 0; m < 4; ++m)
        viewModeActs[m] = makeAction(modeNames[m], modeTexts[m], QStringLiteral("ViewMode%1.bmp").arg(m), {}, true,
                                     false, false);
    connect(viewModeActs[0], &QAction::triggered, this, &CMainWindow::setViewMode0);
    connect(viewModeActs[1], &QAction::triggered, this, &CMainWindow::setViewMode1);
    connect(viewModeActs[2], &QAction::triggered, this, &CMainWindow::setViewMode2);
    connect(viewModeActs[3], &QAction::triggered, this, &CMainWindow::setViewMode3);

    mapAct = makeAction("mapAct", tr("Map"), {}, {}, false, false, false);
    planAct = makeAction("planAct", tr("Plan"), {}, {}, false, false, false);
    show3DAct = makeAction("show3DAct", tr("3D"), {}, {}, false, false, false);
    labelsTableAct = makeAction("labelsTableAct", tr("Labels table"), {}, {}, false, false, false);
    connect(labelsTableAct, &QAction::triggered, this, &CMainWindow::showLabelsTable);
    // Starts from the stored setting; the constructor later reads this check mark to apply the
    // mode.
    fullGuiAct = makeAction("fullGuiAct", tr("Professional view"), {}, {}, true, vxApp()->settings()->fullGuiMode());
    connect(fullGuiAct, &QAction::triggered, this, &CMainWindow::setFullGUIMode);
    // In no menu and no tool bar: only its enabled state is kept.
    panoramaAct = makeAction("panoramaAct", tr("Panorama"), {}, {}, false, false, false);

    m_viewMenu = new QMenu(tr("View"), this);
    m_viewMenu->setObjectName(QStringLiteral("viewMenu"));
    m_viewMenu->addAction(profOptionsAct);
    m_viewMenu->addSeparator();
    m_viewMenu->addActions({normByTracesAct, showRDAct, showLabelsAct, showPhotoLabelsAct, showGridAct, showLayersAct,
                            showTIAct, showAreasAct});
    m_viewMenu->addSeparator();
    for (QAction *a : viewModeActs)
        m_viewMenu->addAction(a);
    m_viewMenu->addSeparator();
    m_viewMenu->addActions({mapAct, planAct, show3DAct, labelsTableAct});
    m_viewMenu->addSeparator();
    m_viewMenu->addAction(fullGuiAct);
}

// Checkable entries such as layer detection, energy analysis and area selection are modes that
// stay on; the others are single commands. Undo and Redo are connected here.
void CMainWindow::createProcessingActions()
{
    undoAct = makeAction("undoAct", tr("Undo"), QStringLiteral("Undo.png"), QKeySequence(tr("Ctrl+Z")), false, false,
                         false);
    redoAct = makeAction("redoAct", tr("Redo"), {}, QKeySequence(tr("Ctrl+Y")), false, false, false);
    // Redo shows the Undo picture turned left to right.
    const QImage undoImage(kIconPrefix + QStringLiteral("Undo.png"));
    // If the picture cannot be read, Redo is left with its text and no icon.
    if (!undoImage.isNull())
        redoAct->setIcon(QIcon(QPixmap::fromImage(undoImage.mirrored(true, false))));
    connect(undoAct, &QAction::triggered, this, &CMainWindow::doUndo);
    connect(redoAct, &QAction::triggered, this, &CMainWindow::doRedo);

    subAvAct = makeAction("subAvAct", tr("Average subtraction"), QStringLiteral("SubAv.png"), {}, false, false, false);
    hilbertAct = makeAction("hilbertAct", tr("Hilbert transform"), QStringLiteral("Hilb.png"), {}, false, false, false);
    apSintezAct = makeAction("apSintezAct", tr("Aperture synthesis"), QStringLiteral("SApp.png"), {}, false, false,
                             false);
    bandPassAct = makeAction("bandPassAct", tr("Bandpass filtration"), QStringLiteral("BandPass.png"), {}, false, false,
                             false);
    smoothAct = makeAction("smoothAct", tr("Smoothing"), QStringLiteral("Smooth.png"), {}, false, false, false);
    detectLayersAct = makeAction("detectLayersAct", tr("Detect layers"), QStringLiteral("LD.png"), {}, true, false,
                                 false);
    alignByLayerAct = makeAction("alignByLayerAct", tr("Align by layer boundary"), {}, {}, false, false, false);
    alignAutoAct = makeAction("alignAutoAct", tr("Automatic signal equalization"), {}, {}, false, false, false);
    alignSemiAutoAct = makeAction("alignSemiAutoAct", tr("Semiautomatic signal equalization"), {}, {}, false, false,
                                  false);
    eaAct = makeAction("eaAct", tr("Energy analysis"), QStringLiteral("EA.png"), {}, true, false, false);
    drawAreasAct = makeAction("drawAreasAct", tr("Select areas"), QStringLiteral("AR.png"), {}, true, false, false);
    startMacroAct = makeAction("startMacroAct", tr("Start macro recording"), {}, {}, false, false, false);
    endMacroAct = makeAction("endMacroAct", tr("Stop macro recording"), {}, {}, false, false, false);
    playMacroAct = makeAction("playMacroAct", tr("Apply macro"), {}, QKeySequence(Qt::Key_F5), false, false, false);
    saveMacroAct = makeAction("saveMacroAct", tr("Save macro"), {}, {}, false, false, false);
    loadMacroAct = makeAction("loadMacroAct", tr("Load macro"), {}, {}, false, false, false);
    viewMacroAct = makeAction("viewMacroAct", tr("View macro"), {}, {}, false, false, false);

    m_processingMenu = new QMenu(tr("Processing"), this);
    m_processingMenu->setObjectName(QStringLiteral("processingMenu"));
    m_processingMenu->addActions({undoAct, redoAct});
    m_processingMenu->addSeparator();
    m_processingMenu->addActions({subAvAct, hilbertAct, apSintezAct, bandPassAct, smoothAct, detectLayersAct,
                                  alignByLayerAct, alignAutoAct, alignSemiAutoAct, eaAct, drawAreasAct});
    m_processingMenu->addSeparator();
    m_processingMenu->addActions({startMacroAct, endMacroAct, playMacroAct, saveMacroAct, loadMacroAct, viewMacroAct});
}

// The gain action is checkable because it holds a state, which fixGainProfile copies to the
// application.
void CMainWindow::createSetupActions()
{
    subAvSetupAct = makeAction("subAvSetupAct", tr("Average subtraction setup"), {}, {}, false, false, false);
    fixGainAct = makeAction("fixGainAct", tr("Fix a gain profile"), {}, {}, true, false);
    connect(fixGainAct, &QAction::triggered, this, &CMainWindow::fixGainProfile);
    hilbertSetupAct = makeAction("hilbertSetupAct", tr("Hilbert transform setup"), {}, {}, false, false, false);
    connect(hilbertSetupAct, &QAction::triggered, this, &CMainWindow::hilbertSetup);

    m_setupMenu = new QMenu(tr("Setup"), this);
    m_setupMenu->setObjectName(QStringLiteral("setupMenu"));
    m_setupMenu->addActions({subAvSetupAct, fixGainAct});
}

// Converts 0..255 to whole per cent, rounding down: 128 gives 12800 / 255 = 50, and only 255
// itself gives 100.
void CMainWindow::setTransparencyToolTip(CTitledSliderWidget *slider, int value)
{
    slider->slider->setToolTip(QString::number(value * 100 / 255) + QLatin1Char('%'));
}

// Creates the tools of the layer and area tool bars. Most actions here are not kept in members:
// makeAction parents them to the window, and action() finds them again by name.
void CMainWindow::createLayerTools()
{
    makeAction("ldAddAct", tr("Create new layer"), QStringLiteral("LDAdd.png"));
    makeAction("ldRemoveAct", tr("Remove current layer"), QStringLiteral("LDRemove.png"));
    makeAction("ldAutoAct", tr("Detect layers by mouse move"), QStringLiteral("LDAuto.png"), {}, true);
    makeAction("ldPenAct", tr("Pen tool to edit layer boundaries"), QStringLiteral("LDPen.png"), {}, true);
    makeAction("ldTrajectoryAct", tr("Trajectory tool to edit layer boundaries"), QStringLiteral("LDTrajectory.png"),
               {}, true);
    makeAction("ldCutAct", tr("Line cut tool to edit layer boundaries"), QStringLiteral("LDCut.png"), {}, true);
    makeAction("ldReportAct", tr("Create report for the asphalt analysis"), QStringLiteral("LDReport.png"));
    makeAction("ldReportExAct", tr("Save layers report to Excel file"), QStringLiteral("LDReportEx.png"));
    makeAction("ldKernAct", tr("Bottom sample"), QStringLiteral("LDKern.png"), {}, true);
    makeAction("ldMaxAct", tr("Adjust to maximum"), QStringLiteral("LDMax.png"), {}, true);
    makeAction("ldCopyAct", tr("Copy layer"), QStringLiteral("LDCopy.png"));
    makeAction("ldPasteAct", tr("Paste layer"), QStringLiteral("LDPaste.png"));

    SettingsFile *settings = vxApp()->settings();
    m_ldBoundBox = new QComboBox(this);
    m_ldBoundBox->setObjectName(QStringLiteral("ldBoundBox"));
    // Without focus the combo box cannot swallow the arrow and letter keys that keyPressEvent
    // handles. The transparency sliders are treated the same way.
    m_ldBoundBox->setFocusPolicy(Qt::NoFocus);

    // Makes a colour field of fixed size policy, at most 40 by 40 pixels, so that it does not
    // stretch with the tool bar.
    auto makeSwatch = [this](const char *name, QRgb colour) {
        auto *w = new ColorWidget(this);
        w->setObjectName(QLatin1String(name));
        w->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        w->setMaximumSize(40, 40);
        w->setColor(colour);
        return w;
    };
    auto makeTransparency = [this](const char *name, int setting) {
        auto *w = new CTitledSliderWidget(tr("Transparency"), QStringLiteral("0"), QStringLiteral("100%"), this);
        w->setObjectName(QLatin1String(name));
        w->slider->setRange(0, 255);
        // The slider shows transparency while the setting runs the other way: a stored 200 puts
        // the slider at 55, and a stored 255 at 0. Code that writes the setting back has to turn
        // the value round again.
        w->slider->setValue(255 - setting);
        w->setFocusPolicy(Qt::NoFocus);
        w->setMaximumWidth(250);
        // No connection reacts to the slider yet, so the first tool tip is set by hand.
        setTransparencyToolTip(w, w->slider->value());
        return w;
    };
    m_ldColor = makeSwatch("ldColor", qRgb(0xC0, 0xC0, 0xC0));
    m_ldTransparency = makeTransparency("ldTransparency", settings->ldTransparency());

    makeAction("arDrawAct", tr("Select area as a polygon"), QStringLiteral("ARDraw.png"), {}, true);
    makeAction("arRemoveAct", tr("Delete area"), QStringLiteral("ARRemove.png"), {}, true);
    m_raColor = makeSwatch("raColor", qRgb(0x00, 0xFF, 0x00));
    m_raTransparency = makeTransparency("raTransparency", settings->raTransparency());

    // An action group is exclusive by default, so picking one area tool releases the other.
    m_raGroup = new QActionGroup(this);
    m_raGroup->setObjectName(QStringLiteral("areaToolGroup"));
    m_raGroup->addAction(action(QStringLiteral("arDrawAct")));
    m_raGroup->addAction(action(QStringLiteral("arRemoveAct")));
    // The five mouse tools exclude one another. ldMaxAct is checkable too but stays out of the
    // group, so it can be combined with any of them.
    m_ldGroup = new QActionGroup(this);
    m_ldGroup->setObjectName(QStringLiteral("layerToolGroup"));
    for (const char *name : {"ldAutoAct", "ldPenAct", "ldTrajectoryAct", "ldCutAct", "ldKernAct"})
        m_ldGroup->addAction(action(QLatin1String(name)));
}

// Adds a fixed, non-floating tool bar and files it under its index. placeCoordsWidgets relies on
// these numbers, 4 for the general bar and 5 for the layer tools, so renumbering the bars affects
// it too.
QToolBar *CMainWindow::newToolBar(int index, const QString &title)
{
    QToolBar *bar = addToolBar(title);
    bar->setObjectName(QStringLiteral("toolBar%1").arg(index));
    bar->setMovable(false);
    bar->setFloatable(false);
    bar->setAllowedAreas(Qt::TopToolBarArea);
    bar->setIconSize(QSize(50, 50));
    m_toolBars[index] = bar;
    return bar;
}

// Fills the bars from actions that already exist. An action may sit in several bars, as Undo does
// in the processing and layer bars; its enabled and checked state is then shared, so one call
// updates each button.
void CMainWindow::createToolBars()
{
    // Shortens the lookup by name; a misspelled name would give a null action.
    auto act = [this](const char *name) { return action(QLatin1String(name)); };

    // The second argument of tr() is a hint for translators and is not shown.
    QToolBar *file = newToolBar(0, tr("File operations", "Tool bar caption"));
    // Follows the same rule as the File menu: Open is left out when a start file was given.
    if (vxApp()->m_startFile.isEmpty())
        file->addAction(openAct);
    file->addActions({saveAct, saveAsAct});

    QToolBar *modes = newToolBar(1, tr("View modes", "Tool bar caption"));
    for (QAction *a : viewModeActs)
        modes->addAction(a);

    QToolBar *processing = newToolBar(2, tr("Processing", "Tool bar caption"));
    processing->addActions(
        {undoAct, redoAct, subAvAct, hilbertAct, apSintezAct, bandPassAct, smoothAct, eaAct, drawAreasAct});

    newToolBar(3, tr("Layers detection", "Tool bar caption"))->addAction(detectLayersAct);
    newToolBar(4, tr("General", "Tool bar caption"))->addAction(exitAct);

    QToolBar *ld = newToolBar(5, tr("Layers detection tools", "Tool bar caption"));
    ld->setFocusPolicy(Qt::NoFocus);
    ld->addWidget(m_ldBoundBox);
    ld->addActions({act("ldAddAct"), act("ldRemoveAct")});
    ld->addWidget(m_ldColor);
    ld->addSeparator();
    ld->addWidget(m_ldTransparency);
    ld->addSeparator();
    ld->addActions({undoAct, redoAct});
    ld->addSeparator();
    ld->addActions({act("ldMaxAct"), act("ldAutoAct"), act("ldPenAct"), act("ldTrajectoryAct"), act("ldCutAct"),
                    act("ldKernAct")});
    ld->addSeparator();
    ld->addActions({act("ldCopyAct"), act("ldPasteAct")});
    ld->addSeparator();
    ld->addActions({act("ldReportAct"), act("ldReportExAct")});

    // The energy analysis shares the layer tools' title.
    QToolBar *ea = newToolBar(6, tr("Layers detection tools", "Tool bar caption"));
    ea->addAction(eaAct);
    ea->addSeparator();
    m_eaSlider = new CTitledSliderWidget(tr("Sensitivity"), QStringLiteral("0"), QStringLiteral("100%"), this);
    m_eaSlider->setObjectName(QStringLiteral("eaSlider"));
    m_eaSlider->setFixedWidth(300);
    m_eaSlider->slider->setMaximum(100);
    m_eaSlider->slider->setMinimum(0);
    m_eaSlider->slider->setValue(50);
    ea->addWidget(m_eaSlider);
    ea->addSeparator();
    m_eaShow = new QCheckBox(tr("Show"), this);
    m_eaShow->setObjectName(QStringLiteral("eaShow"));
    m_eaShow->setChecked(true);
    ea->addWidget(m_eaShow);

    QToolBar *areas = newToolBar(7, tr("Area selection tools", "Tool bar caption"));
    areas->addAction(drawAreasAct);
    areas->addSeparator();
    areas->addWidget(m_raColor);
    areas->addSeparator();
    areas->addWidget(m_raTransparency);
    areas->addSeparator();
    areas->addActions({act("arDrawAct"), act("arRemoveAct")});

    // Checked tools show a green background.
    for (QToolBar *bar : {ld, areas})
        for (QToolButton *button : bar->findChildren<QToolButton *>())
            button->setStyleSheet(kCheckedToolStyle);
    // The bars of the three modes start hidden, while bars 0 to 4 are visible from the start.
    ld->hide();
    ea->hide();
    areas->hide();
}

// Shows or hides the advanced actions. Menus and tool bars share the same action objects, so one
// call covers both. The layer and area modes are ended whichever way the view is switched, so
// neither can stay active behind a hidden button.
void CMainWindow::applyProfessionalMode(bool on)
{
    for (QAction *a : {coordsExportAct, coordsImportAct, detectLayersAct, drawAreasAct, hilbertAct, apSintezAct,
                       showLayersAct, showAreasAct, smoothAct, alignByLayerAct, alignAutoAct, alignSemiAutoAct,
                       startMacroAct, endMacroAct, playMacroAct, saveMacroAct, loadMacroAct, viewMacroAct})
        a->setVisible(on);
    // Hidden in both views, whatever the argument says.
    fixGainAct->setVisible(false);
    // Unchecking ends the layer and area work through their own slots.
    if (detectLayersAct->isChecked())
        detectLayersAct->setChecked(false);
    if (drawAreasAct->isChecked())
        drawAreasAct->setChecked(false);
}

void CMainWindow::setFullGUIMode()
{
    // The check mark has already flipped when triggered arrives, so this reads the new state.
    const bool on = fullGuiAct->isChecked();
    applyProfessionalMode(on);
    vxApp()->settings()->setValue(QStringLiteral("FullGuiMode"), on ? QStringLiteral("Yes") : QStringLiteral("No"));
}

// Gives the mode that really applies: a file with fewer than two channels counts as mode 1
// whatever m_shownChannel holds. The layer code subtracts 1 to get a zero-based channel index,
// which makes sense only while one channel is shown.
int CMainWindow::effectiveMode() const
{
    const CApplication *app = vxApp();
    return app->m_channelCount < 2 ? 1 : app->m_shownChannel;
}

// Modes 0 and 3 put both channels on view; tools that work on a single channel are closed to them.
bool CMainWindow::oneChannelShown() const
{
    const CApplication *app = vxApp();
    return app->m_channelCount < 2 || app->m_shownChannel == 1 || app->m_shownChannel == 2;
}

// Brings everything that depends on the channel mode into line: mode buttons, layout, arrows, side
// windows and processing actions. Call it after a change of m_channelCount or m_shownChannel, as
// setViewMode does, since it reads both afresh.
void CMainWindow::updateChannelActions()
{
    CApplication *app = vxApp();
    const int k = app->m_channelCount;
    const int m = app->m_shownChannel;
    const int e = effectiveMode();
    // At most one button ends up checked. For a single-channel file that is button 1, even if
    // m_shownChannel still holds another mode.
    for (int i = 0; i < 4; ++i)
        viewModeActs[i]->setChecked(e == i);
    layoutViewArea();
    // With two channels, mode 0 is the one that rules out the 3D view; the combined mode 3 allows
    // it.
    show3DAct->setEnabled(k < 2 || m != 0);

    const bool one = oneChannelShown();
    m_rightArrow->setActive(one);
    // The parameters window describes one channel, so it is closed when two are shown and
    // otherwise reloaded for the channel now chosen.
    if (!one)
        hideParWin();
    else if (m_parsWindow)
        m_parsWindow->updateFromSettings();
    syncTraceWindowChannels();

    // The filter needs one shown channel with a positive channelTall. With two channels in mode 2,
    // channel 2 is tested; modes 0 and 3 fail both halves and leave the action disabled.
    bandPassAct->setEnabled(((k < 2 || m == 1) && app->channelTall(1, false) > 0)
                            || (k > 1 && m == 2 && app->channelTall(2, false) > 0));
    detectLayersAct->setEnabled(one);
    eaAct->setEnabled(one);
    // A zero-based index: 0 for a single-channel file, 1 for two channels in mode 2. In mode 0 it
    // is -1, but the test of one below comes first, so layerCount is not asked for that index.
    const int channelIndex = k < 2 ? 0 : m - 1;
    alignByLayerAct->setEnabled(one && app->layerModel().layers().layerCount(channelIndex) > 0);
    alignAutoAct->setEnabled(one);
    alignSemiAutoAct->setEnabled(one);
    drawAreasAct->setEnabled(one);
}

// --- view state ---

void CMainWindow::rebuildImages()
{
    m_renderArea->rebuildImage();
}

void CMainWindow::normByTraces()
{
    // The option is passed on even with no file loaded, so it is already in place for the next
    // one; the costly rebuild waits until there is data.
    m_renderArea->setNormalizeTraces(normByTracesAct->isChecked());
    if (fileLoaded)
        rebuildImages();
}

void CMainWindow::setShowLabels()
{
    m_renderArea->setShowLabels(showLabelsAct->isChecked());
}

void CMainWindow::setShowPhotoLabels()
{
    m_renderArea->setShowPhotoLabels(showPhotoLabelsAct->isChecked());
}

void CMainWindow::setShowGrid()
{
    m_renderArea->setShowGrid(showGridAct->isChecked());
}

void CMainWindow::setShowLayers()
{
    m_renderArea->setShowLayers(showLayersAct->isChecked());
}

void CMainWindow::setShowAreas()
{
    m_renderArea->setShowAreas(showAreasAct->isChecked());
}

void CMainWindow::setShowTI()
{
    m_renderArea->setShowTI(showTIAct->isChecked());
}

void CMainWindow::setShowRD()
{
    m_renderArea->setShowRD(showRDAct->isChecked());
}

// The channel must be stored first, because updateChannelActions reads it from the application.
// The image is rebuilt last, once the side windows and the layout match the new mode.
void CMainWindow::setViewMode(int mode)
{
    vxApp()->m_shownChannel = mode;
    updateChannelActions();
    m_renderArea->rebuildImage();
}

void CMainWindow::setViewMode0() { setViewMode(0); }
void CMainWindow::setViewMode1() { setViewMode(1); }
void CMainWindow::setViewMode2() { setViewMode(2); }
void CMainWindow::setViewMode3() { setViewMode(3); }

// The value is in per cent: 150 becomes a zoom factor of 1.5. The vertical slot works the same
// way.
void CMainWindow::scaleHChangedSlot(int value)
{
    m_renderArea->setHZoom(value / 100.0);
    if (fileLoaded)
        m_renderArea->update();
}

void CMainWindow::scaleVChangedSlot(int value)
{
    m_renderArea->setVZoom(value / 100.0);
    if (fileLoaded)
        m_renderArea->update();
}

// Moves by a distance and not to a position. QScrollBar limits the value to its range, so a step
// past either end stops there, and a horizontal move reports the new trace range through
// valueChanged.
void CMainWindow::scrollRenderAreaSlot(int dx, int dy)
{
    QScrollBar *h = m_scrollArea->horizontalScrollBar();
    QScrollBar *v = m_scrollArea->verticalScrollBar();
    h->setValue(h->value() + dx);
    v->setValue(v->value() + dy);
}

void CMainWindow::horScrollValChanged(int)
{
    updateVisibleTraceRange();
}

void CMainWindow::horScrollRangeChanged(int, int)
{
    updateVisibleTraceRange();
}

int CMainWindow::visibleViewWidth() const
{
    // The viewport, not the scroll area less its frame: a vertical scroll bar takes its width
    // too, and counting it would scroll back from the end of the radargram.
    return qMin(m_renderArea->width(), m_scrollArea->viewport()->width());
}

// Translates the scroll position into traces and announces them. The last argument is true when
// part of the file lies outside the view, for example with traces 200 to 800 of 1000.
void CMainWindow::updateVisibleTraceRange()
{
    // The scroll bar signals can arrive while no file is loaded, when there are no traces to
    // convert.
    if (!m_renderArea || !fileLoaded)
        return;
    const int left = m_scrollArea->horizontalScrollBar()->value();
    const int right = left + visibleViewWidth();
    const int first = m_renderArea->xToTrace(left, false);
    const int last = m_renderArea->xToTrace(right, true);
    emit visibleTracesChanged(first, last, first > 0 || last < vxApp()->m_traceCount);
}

// Keeps a trace at least 50 traces away from the edges of the view and, when it comes closer,
// scrolls until about 100 more are visible beyond it. With 200 to 800 in view, trace 760 brings
// trace 860 to the right edge, and trace 240 brings trace 140 to the left one.
void CMainWindow::ensureTraceVisible(int trace)
{
    const int left = m_scrollArea->horizontalScrollBar()->value();
    const int right = left + visibleViewWidth();
    const int lastVisible = m_renderArea->xToTrace(right, true);
    const int firstVisible = m_renderArea->xToTrace(left, false);
    const int traces = vxApp()->m_traceCount;
    if (trace >= lastVisible - 50) {
        // Limited to the trace count so that the target does not run past the end of the file. The
        // distance is measured from the right edge because that edge is to land on the target.
        const int target = qMin(trace + 100, traces);
        const int dx = m_renderArea->traceToX(target) - right;
        if (dx != 0)
            scrollRenderAreaSlot(dx, 0);
    }
    if (trace <= firstVisible + 50) {
        // The mirror case: the target stops at trace 0 and the distance is measured from the left
        // edge.
        const int target = qMax(trace - 100, 0);
        const int dx = m_renderArea->traceToX(target) - left;
        if (dx != 0)
            scrollRenderAreaSlot(dx, 0);
    }
}

void CMainWindow::goToTraceSlot(int trace)
{
    ensureTraceVisible(trace);
}

void CMainWindow::selectTraceOnRD(int trace)
{
    m_renderArea->selectTrace(trace);
    // A negative number is still passed to the render area above, but there is no trace to scroll
    // to.
    if (trace >= 0)
        ensureTraceVisible(trace);
}

void CMainWindow::selectSampleOnRD(int sample)
{
    m_renderArea->setSelectedSample(sample);
}

void CMainWindow::setSampleNumSlot(int sample)
{
    // The picker is not always there, so a sample chosen in the view is simply dropped without it.
    if (m_alignPicker)
        m_alignPicker->setCurrentSample(sample);
}

void CMainWindow::clearLabelNumSlot()
{
    m_renderArea->setSelectedPhotoLabel(-1);
}

void CMainWindow::changeSelectedLabelNum(int step)
{
    m_renderArea->changeSelectedLabelNum(step);
}

void CMainWindow::updateRenderAreaSlot()
{
    m_renderArea->update();
}

// Serves both the brightness and the contrast signal. The value is ignored, since either one leads
// to the same full rebuild of the image.
void CMainWindow::parChangedSlot(int)
{
    vxApp()->writeDebugLog(QStringLiteral("Rebuild images"));
    if (fileLoaded)
        rebuildImages();
}

void CMainWindow::paletteChangedSlot()
{
    vxApp()->writeDebugLog(QStringLiteral("Rebuild images"));
    // The palettes must be reloaded before the rebuild, or the image would be drawn with the old
    // colours.
    m_renderArea->loadPalettes();
    rebuildImages();
}

void CMainWindow::kuChangedSlot(int)
{
    if (eaAct->isChecked())
        m_renderArea->setEnergyAnalysis(true);
    reapplyGainAndRefresh();
}

// Applies the gain profile again and refreshes the image and the trace windows. If that fails, the
// window falls back to its empty state: fileLoaded is cleared, which stops later rebuilds, the
// view is hidden and the title loses the file's part.
void CMainWindow::reapplyGainAndRefresh()
{
    if (vxApp()->applyGainProfile()) {
        rebuildImages();
        setVisDataSlot(m_renderArea->currentTrace());
        return;
    }
    fileLoaded = false;
    m_renderArea->hide();
    saveBitmapAct->setEnabled(false);
    setWindowTitle(windowTitleBase);
}

// A gain change needs the profile applied again and also marks the data as modified. Without one,
// the image and the side windows are just refreshed, and the modified flag is left to the caller.
void CMainWindow::updateRDAfterProcessingSlot(bool gainChanged)
{
    if (gainChanged) {
        reapplyGainAndRefresh();
        setChangedFlag();
        return;
    }
    rebuildImages();
    setVisDataSlot(m_renderArea->currentTrace());
}

void CMainWindow::fixGainProfile()
{
    vxApp()->m_fixGainProfile = fixGainAct->isChecked();
}

void CMainWindow::hilbertSetup()
{
    vxApp()->processingOptions(quintptr(winId()), 2);
}

// Runs on each tick of m_planTimer. As soon as the plan window is closed or hidden it tells the
// render area, repaints it and stops its own timer, so the polling lasts no longer than the plan
// window.
void CMainWindow::planShowTestSlot()
{
    if (m_planWindow && m_planWindow->isVisible())
        return;
    m_renderArea->setPlanWindowOpen(false);
    m_planTimer->stop();
    m_renderArea->update();
}

void CMainWindow::adjustVisHeight(int top1, int height1, int top2, int height2)
{
    if (m_visWindow)
        m_visWindow->adjustHeights(top1, height1, top2, height2);
}

void CMainWindow::susiIndicatorSlot(int code)
{
    // Without this interface the code is not even remembered, so m_lastIndicatorCode holds the
    // last code that was really shown.
    if (!vxApp()->settings()->susiInterface())
        return;
    m_lastIndicatorCode = code;
    m_indicator->showIndicator(code);
}

// --- trace and parameters windows ---

void CMainWindow::syncTraceWindowChannels()
{
    // Mode 1 hides channel 2 and mode 2 hides channel 1; modes 0 and 3 pass both tests and show
    // both.
    const int e = effectiveMode();
    if (m_visWindow) {
        m_visWindow->setChannelVisible(1, e != 2);
        m_visWindow->setChannelVisible(2, e != 1);
    }
    // The parameters window shows one channel's trace, so a new mode needs the trace sent again.
    if (m_parsWindow)
        setVisDataSlot(m_renderArea->currentTrace());
}

// Opens the trace window on the left. It is created anew after each closing, because hideVisir
// gives up the old object; the parameters window, in contrast, is kept and reused.
void CMainWindow::showVisir()
{
    if (!m_visWindow) {
        m_visWindow = new CVisWindow(m_displayHost.get(), m_baseWidget);
        connect(m_visWindow, &CVisWindow::hideVisir, this, &CMainWindow::hideVisir);
    }
    // Channels and data are set before showNormal, so the window appears already filled.
    syncTraceWindowChannels();
    setVisDataSlot(m_renderArea->currentTrace());
    m_visWindow->showNormal();
    m_leftArrow->hide();
    traceWindowShown = true;
    m_renderArea->setTraceWindowsOpen(true);
    layoutViewArea();
    vxApp()->writeDebugLog(QStringLiteral("Show visir"));
    // Gives the keyboard back to the main window, so that V, P and the arrow keys still arrive in
    // keyPressEvent.
    setFocus();
}

void CMainWindow::hideVisir()
{
    vxApp()->writeDebugLog(QStringLiteral("Hide visir"));
    // Taken first: closing the window emits hideVisir again.
    if (CVisWindow *w = m_visWindow) {
        // The pointer is cleared before close(), so the nested call finds null, skips this block
        // and the recursion ends. Deletion is deferred because this slot may be running inside a
        // signal sent by that same window.
        m_visWindow = nullptr;
        w->close();
        w->deleteLater();
    }
    traceWindowShown = false;
    m_leftArrow->show();
    // The flag covers both side windows, so closing this one must not clear it while the
    // parameters window is still open. hideParWin makes the same test the other way round.
    m_renderArea->setTraceWindowsOpen(m_parsWindow && m_parsWindow->isVisible());
    // The layout comes after m_visWindow is cleared, so the scroll area takes back the freed
    // width.
    layoutViewArea();
    setFocus();
}

void CMainWindow::showParWin()
{
    // The P key gets here in any mode, so the single-channel rule is tested here and not left to
    // the arrow.
    if (!oneChannelShown())
        return;
    if (!m_parsWindow) {
        m_parsWindow = new CParsWindow(m_displayHost.get(), this);
        connect(m_parsWindow, &CParsWindow::kuChangedSignal, this, &CMainWindow::kuChangedSlot);
        connect(m_parsWindow, &CParsWindow::brightnessChangedSignal, this, &CMainWindow::parChangedSlot);
        connect(m_parsWindow, &CParsWindow::contrastChangedSignal, this, &CMainWindow::parChangedSlot);
        connect(m_parsWindow, &CParsWindow::hideWindow, this, &CMainWindow::hideParWin);
        connect(m_parsWindow, &CParsWindow::paletteChanged, this, &CMainWindow::paletteChangedSlot);
        // A first size and place at the right edge; from then on layoutViewArea sets the geometry
        // while the window is visible.
        m_parsWindow->resize(parsWindowWidth, m_baseWidget->height());
        m_parsWindow->move(width() - parsWindowWidth, m_baseWidget->y());
    }
    m_parsWindow->updateFromSettings();
    setVisDataSlot(m_renderArea->currentTrace());
    m_renderArea->setTraceWindowsOpen(true);
    // Must be shown before the layout, because layoutViewArea reserves room only for a visible
    // parameters window.
    m_parsWindow->show();
    layoutViewArea();
    vxApp()->writeDebugLog(QStringLiteral("Show pars window"));
}

void CMainWindow::hideParWin()
{
    if (!m_parsWindow)
        return;
    vxApp()->writeDebugLog(QStringLiteral("Hide pars window"));
    // Closing emits hideWindow again; a hidden window closes without a second round.
    if (m_parsWindow->isVisible())
        m_parsWindow->close();
    // Runs after the window is closed, so its width goes back to the scroll area.
    layoutViewArea();
    m_renderArea->setTraceWindowsOpen(m_visWindow && m_visWindow->isVisible());
}

// Sends one trace to whatever is open: the trace window, the parameters window, the alignment
// picker and the map. Other slots call it with the current trace after each data change to refresh
// these views. An out-of-range number leaves the windows as they are.
void CMainWindow::setVisDataSlot(int trace)
{
    CApplication *app = vxApp();
    // Everything below that indexes the sample data depends on this test; the trace count is
    // exclusive, so with 1000 traces the last valid number is 999.
    const bool inRange = trace >= 0 && trace < app->m_traceCount && app->m_sampleCount > 0;
    // The end of the range is exclusive, so this covers the one trace. It runs before the samples
    // are read from m_viewData below.
    if (inRange)
        app->gainTraces(trace, trace + 1);
    if (m_visWindow && inRange) {
        // Channels count from 1 but m_viewData from 0. Samples lie trace after trace: with 512
        // samples, trace 10 starts at 5120. The cast to qsizetype makes the product 64 bits wide
        // on 64-bit systems, so long files do not overflow an int.
        for (int c = 1; c <= app->m_channelCount; ++c)
            if (!app->m_viewData[c - 1].empty())
                m_visWindow->setTraceData(app->m_viewData[c - 1].data() + qsizetype(trace) * app->m_sampleCount,
                                          app->m_sampleCount, c);
    }
    if (m_parsWindow && inRange && oneChannelShown()) {
        // oneChannelShown has ruled out modes 0 and 3, so this is 1 or 2 and safe to use as an
        // index after subtracting 1.
        const int c = app->m_channelCount < 2 ? 1 : app->m_shownChannel;
        if (!app->m_viewData[c - 1].empty())
            m_parsWindow->setTraceData(app->m_viewData[c - 1].data() + qsizetype(trace) * app->m_sampleCount,
                                       app->m_sampleCount, c);
    }
    if (m_alignPicker && inRange)
        m_alignPicker->setCurrentTrace(trace);
    // The map link gets the number without the range test, so it also hears of a trace such as -1.
    if (m_mapLink)
        m_mapLink->sendMapMarker(trace);
}

void CMainWindow::baseWidgetResize()
{
    layoutViewArea();
}

// Divides the window's width between the arrows, the side windows and the scroll area. The
// variable used sums the width taken from the scroll area, and left is where that area starts. In
// a window 1000 wide with only the trace window open, left is 200 and used is 200 plus one arrow.
void CMainWindow::layoutViewArea()
{
    // A layout may be asked for before the central widgets are built; then there is nothing to
    // place.
    if (!m_baseWidget || !m_scrollArea)
        return;
    const int w = width();
    const QRect b = m_baseWidget->geometry();
    const int y = b.y();
    const int h = b.height();
    int left = 0;
    int used = 0;
    if (m_leftArrow) {
        // Arrows and parameters window are placed in the main window's coordinates and so need the
        // central widget's y. The trace window and the scroll area are children of the central
        // widget and start at 0.
        m_leftArrow->setGeometry(0, y, ARROW_WIDTH, h);
        left = ARROW_WIDTH;
        used = ARROW_WIDTH;
    }
    if (m_visWindow) {
        // The trace window replaces the left arrow, so the arrow's width, counted just above, is
        // taken off again. The parameters window does the same with the right arrow.
        m_visWindow->setGeometry(0, 0, w / 5, h);
        left = m_visWindow->width();
        used += m_visWindow->width() - ARROW_WIDTH;
    }
    if (m_rightArrow) {
        m_rightArrow->setGeometry(w - ARROW_WIDTH, y, ARROW_WIDTH, h);
        used += ARROW_WIDTH;
    }
    if (m_parsWindow && m_parsWindow->isVisible()) {
        m_parsWindow->setGeometry(w - parsWindowWidth, y, parsWindowWidth, h);
        used += parsWindowWidth - ARROW_WIDTH;
    }
    m_scrollArea->setGeometry(left, 0, b.width() - used, h);
}

// Puts the two coordinate strips at the right end of the general tool bar, or of the layer tools
// while layers are being detected. With a bar ending at 1600, the trace strip starts at 1600 - 150
// - 10 = 1440 and the GPS strip at 1250: enough for the limit of 1050, but not for the 1300 of
// layer mode.
void CMainWindow::placeCoordsWidgets()
{
    QToolBar *general = m_toolBars[4];
    QRect t = general->geometry();
    int threshold = 1050;
    int x = t.x() + t.width() - m_traceCoords->width() - 10;
    int y = t.y() + (t.height() - m_traceCoords->height()) / 2;
    if (detectLayersAct->isChecked()) {
        // The layer tool bar carries more buttons, so the strips need to start further to the
        // right to stay clear of them.
        threshold = 1300;
        const QRect l = m_toolBars[5]->geometry();
        x = l.x() + l.width() - m_traceCoords->width() - 10;
    }
    if (x - m_gpsCoords->width() - 10 <= threshold) {
        // Too little room beside the tool bars: up into the menu bar's row.
        y = menuBar()->y();
        m_traceCoords->resize(150, menuBar()->height());
        m_gpsCoords->resize(180, menuBar()->height());
    }
    m_traceCoords->move(x, y);
    m_gpsCoords->move(m_traceCoords->x() - m_gpsCoords->width() - 10, y);
}

// --- coordinate strips ---

void CMainWindow::setRDCoords(int trace, int sample, int channel)
{
    CApplication *app = vxApp();
    // Channels are zero-based here, unlike in setVisDataSlot. A sample count of zero means there
    // is no data to measure against.
    if (channel < 0 || channel > 1 || app->m_sampleCount <= 0)
        return;
    // Depth counts from the channel's shift, with a negative shift taken as 0. With 512 samples
    // and a shift of 12, sample 262 is 250 / 500, half of the depth range. Samples above the shift
    // give a negative depth.
    const int shift = qMax(0, app->channelShift(channel));
    const int span = app->m_sampleCount - shift;
    // A shift as long as the trace leaves no span; the depth is then 0 and the division is
    // avoided.
    const double depth = span > 0 ? app->depthRange(channel, true) * (sample - shift) / span : 0.0;
    const int distance = int(app->traceStep() * trace);
    m_traceCoords->setDistanceDepth(distance, depth);
    const GpsPoint p = app->traceGpsPoint(trace);
    // A point at exactly 0, 0 is taken to mean no position, so the strip is emptied instead of
    // showing zeros.
    if (p.latitude == 0.0 && p.longitude == 0.0)
        m_gpsCoords->clearText();
    else
        m_gpsCoords->setLatLon(p.latitude, p.longitude);
}

void CMainWindow::clearRDCoords()
{
    m_traceCoords->clearText();
    m_gpsCoords->clearText();
}

// --- undo, redo and the save state ---

bool CMainWindow::detectLayersChecked() const
{
    return detectLayersAct->isChecked();
}

// Works on one of two separate histories: the layer store's while layer detection is on, otherwise
// the application's processing steps. The buttons are set for the history just used.
void CMainWindow::doUndo()
{
    CApplication *app = vxApp();
    if (detectLayersChecked()) {
        LayerStore &layers = app->layerModel().layers();
        // undoLD does the step and its result decides whether Undo stays enabled, so the call must
        // not be dropped or repeated. Redo is offered while the two indexes differ.
        undoAct->setEnabled(layers.undoLD(effectiveMode() - 1, m_renderArea->currentLayer()));
        redoAct->setEnabled(layers.redoIndex() != layers.undoIndex());
        m_renderArea->update();
        return;
    }
    undoAct->setEnabled(app->undo());
    redoAct->setEnabled(app->canRedo());
    // The undone step also leaves the macro, so that playing the macro does not bring it back. The
    // macro actions are updated afterwards, since the macro may have become empty.
    dropLastMacroStep();
    updateMacroActions(fileLoaded);
    rebuildImages();
    setVisDataSlot(m_renderArea->currentTrace());
}

// The counterpart of doUndo, with the same choice of history. Here the button states are asked for
// separately after the step.
void CMainWindow::doRedo()
{
    CApplication *app = vxApp();
    if (detectLayersChecked()) {
        LayerStore &layers = app->layerModel().layers();
        layers.redoLD();
        undoAct->setEnabled(layers.undoCounter() > 0);
        redoAct->setEnabled(layers.redoIndex() != layers.undoIndex());
        m_renderArea->update();
        return;
    }
    app->redo();
    undoAct->setEnabled(app->canUndo());
    redoAct->setEnabled(app->canRedo());
    rebuildImages();
    setVisDataSlot(m_renderArea->currentTrace());
}

// Marks the data as modified and then updates Undo and Redo for the mode in use.
void CMainWindow::setChangedFlag()
{
    CApplication *app = vxApp();
    modified = true;
    saveAct->setEnabled(true);
    // A label edited while layers or areas are being edited leaves Undo to that mode.
    if (detectLayersAct->isChecked()) {
        followLayerUndo();
        return;
    }
    // While areas are being edited the two buttons are left as they are.
    if (drawAreasAct->isChecked())
        return;
    undoAct->setEnabled(app->canUndo());
    redoAct->setEnabled(app->canRedo());
}

// Changed parameters need saving but are no undo step, so Undo and Redo stay untouched.
void CMainWindow::setParsChangedFlag()
{
    modified = true;
    saveAct->setEnabled(true);
}

void CMainWindow::checkSaveEnability()
{
    // Called from the timer. It can also disable Save again, once the flags, layers, areas and
    // gain all report nothing left to save.
    const LayerModel &model = vxApp()->layerModel();
    // An imported radargram exists only as the converted file: Save stays offered until it has a
    // name of its own.
    saveAct->setEnabled(modified || mustSaveAs || model.layers().layersChanged() || model.areas().areasChanged()
                        || archiveGainChanged());
}

// --- progress ---

void CMainWindow::showProgressBar(int minimum, int maximum, bool cancellable, const QString &title, bool waitCursorOnly)
{
    // Override cursors are kept on a stack, so each call in this mode needs one matching
    // hideProgressBar to take its cursor off again.
    if (waitCursorOnly) {
        QApplication::setOverrideCursor(Qt::WaitCursor);
        return;
    }
    // A form left from an earlier operation is replaced; there is at most one at a time.
    delete m_progressForm;
    m_progressForm = new ProgressForm(minimum, maximum, cancellable, title, this);
    m_progressForm->show();
    // The emitter goes on with its work as soon as this returns, so the form is given a chance to
    // paint itself now.
    QCoreApplication::processEvents();
}

// Called by the working code between its steps. It reports back through cancel, which is cleared
// first so that each early return means carry on.
void CMainWindow::setProgressValue(int value, bool &cancel)
{
    cancel = false;
    if (!m_progressForm)
        return; // wait-cursor mode: neither cancellable nor repainted
    // A click on Cancel is delivered only here, as the working code keeps the event loop from
    // running. Since any handler may run meanwhile, the form is tested again right after.
    QCoreApplication::processEvents();
    if (!m_progressForm)
        return;
    if (m_progressForm->isCancelled()) {
        // The form goes away at once on a cancel, before the working code has had time to stop.
        m_progressForm->finish();
        delete m_progressForm;
        cancel = true;
        return;
    }
    m_progressForm->setValue(value);
}

void CMainWindow::hideProgressBar()
{
    // No form means the wait-cursor mode was used, so the cursor is restored instead.
    if (!m_progressForm) {
        QApplication::restoreOverrideCursor();
        return;
    }
    m_progressForm->finish();
    delete m_progressForm;
}

// --- opening (the start file; the file commands build on it) ---

// --- window positions ---

QString CMainWindow::windowPositionsPath() const
{
    return vxApp()->appDirPath() + QLatin1Char('/') + kWindowPositionsFile;
}

// Reads the four window rectangles, each as x, y, width and height. They go into windowRects
// together at the end or not at all, so on any failure the defaults set by the constructor remain.
void CMainWindow::loadWindowPositions()
{
    const QString path = windowPositionsPath();
    // A missing file is normal on a first start and is not logged.
    if (!QFileInfo::exists(path))
        return;
    QFile file(path);
    if (!QFileInfo(path).isFile() || !file.open(QIODevice::ReadOnly)) {
        vxApp()->writeErrorLog(QStringLiteral("Cannot open file for reading: %1").arg(path));
        return;
    }
    // A file cut short (a crash or a full disk at the last exit) or not written by us would
    // leave zero or nonsense sizes, and a side window would open 0 pixels wide: take the
    // rectangles only when exactly the four records are there and every size is positive.
    const QByteArray bytes = file.read(kWindowRects * 16 + 1);
    QDataStream in(bytes);
    std::array<QRect, kWindowRects> read;
    // The read above asks for 65 bytes, one more than four records of 16. A longer file therefore
    // shows up as 65 and is refused, just as a shorter one is.
    bool sane = bytes.size() == kWindowRects * 16;
    for (QRect &r : read) {
        qint32 x = 0, y = 0, w = 0, h = 0;
        in >> x >> y >> w >> h;
        // Far corners beyond the int range (a damaged file) would overflow in QRect itself.
        sane = sane && w > 0 && h > 0 && qint64(x) + w <= std::numeric_limits<int>::max()
            && qint64(y) + h <= std::numeric_limits<int>::max();
        // Once sane is false it stays false, so no QRect is built from values that failed the
        // test, nor from later ones.
        if (sane)
            r = QRect(x, y, w, h);
    }
    if (!sane || in.status() != QDataStream::Ok) {
        vxApp()->writeErrorLog(QStringLiteral("Incorrect window positions file, defaults used: %1").arg(path));
        return;
    }
    windowRects = read;
}

// Writes the rectangles in the layout that loadWindowPositions expects: four 32-bit integers each,
// in the same order. A change here needs the same change there.
void CMainWindow::saveWindowPositions()
{
    const QString path = windowPositionsPath();
    const QFileInfo info(path);
    // Replaced whole, so an interrupted write keeps the previous file; never through a folder or
    // a device in its place.
    QSaveFile file(path);
    if ((info.exists() && !info.isFile()) || !file.open(QIODevice::WriteOnly)) {
        vxApp()->writeErrorLog(QStringLiteral("Cannot open file for writing: %1").arg(path));
        return;
    }
    QDataStream out(&file);
    // QRect::right() is left + width - 1, hence the + 1: a window at 100 with width 600 has its
    // right at 699, and 699 - 100 + 1 gives 600 again.
    for (const QRect &r : windowRects)
        out << qint32(r.left()) << qint32(r.top()) << qint32(r.right() - r.left() + 1)
            << qint32(r.bottom() - r.top() + 1);
    // The 64 bytes sit in the file's buffer until the flush; commit alone would let a full disk
    // pass and put an empty file in the old one's place.
    if (out.status() != QDataStream::Ok || !file.flush() || !file.commit()) {
        // Drops the temporary file, so the positions saved last time stay in place.
        file.cancelWriting();
        vxApp()->writeErrorLog(QStringLiteral("Cannot write file: %1").arg(path));
    }
}

// The destructor calls this before it saves the positions, while the windows can still report
// where they were.
void CMainWindow::closeSideWindows()
{
    closeMapConnection();
    // The plan, panorama and photo label windows record their rectangles here once they exist.
    closePlanPanoramaPhotoWindows();
    closeVolumeWindow();
}

// --- events ---

void CMainWindow::keyPressEvent(QKeyEvent *event)
{
    CApplication *app = vxApp();
    // With Shift held the event ends here: keys other than F1 to F4 do nothing and are not passed
    // on, so Shift with P does not open the parameters window.
    if (event->modifiers() & Qt::ShiftModifier) {
        switch (event->key()) {
        case Qt::Key_F1:
            app->toggleGPIO(2);
            break;
        case Qt::Key_F2:
            app->toggleGPIO(1);
            break;
        case Qt::Key_F3:
            app->brightnessUp();
            break;
        case Qt::Key_F4:
            app->brightnessDown();
            break;
        default:
            break;
        }
        return;
    }
    LayerStore &layers = app->layerModel().layers();
    switch (event->key()) {
    case Qt::Key_P:
        // The same key opens and closes the window, depending on whether it is visible now. V does
        // the same for the trace window.
        if (m_parsWindow && m_parsWindow->isVisible())
            hideParWin();
        else
            showParWin();
        break;
    case Qt::Key_V:
        if (m_visWindow && m_visWindow->isVisible())
            hideVisir();
        else
            showVisir();
        break;
    case Qt::Key_Escape:
        if (layers.pasteActive()) {
            layers.cancelLayerPaste();
            m_renderArea->update();
        }
        // Runs whether or not a paste was pending, so Escape during a paste does both.
        m_renderArea->removeLastPoint();
        break;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        if (layers.pasteActive()) {
            // Fixes the pending layer in the channel on view, at the offset chosen with Up and
            // Down.
            layers.pasteLayer(effectiveMode() - 1);
            m_renderArea->update();
            // The pasted layer becomes current.
            refreshLayerList(true);
        }
        break;
    case Qt::Key_Delete:
        m_renderArea->deleteLayerSegment();
        break;
    case Qt::Key_Left:
    case Qt::Key_Right:
        m_renderArea->shiftCurrentTrace(event->key() == Qt::Key_Left ? -1 : 1);
        // The selection may have moved up to the edge of the view, so the view follows it.
        ensureTraceVisible(m_renderArea->currentTrace());
        break;
    case Qt::Key_Up:
    case Qt::Key_Down:
        // Up lowers the offset of the pending layer by 1 and Down raises it. Without a pending
        // paste these keys do nothing.
        if (layers.pasteActive()) {
            layers.setPasteOffset(layers.pasteOffset() + (event->key() == Qt::Key_Up ? -1 : 1));
            m_renderArea->update();
        }
        break;
    default:
        QMainWindow::keyPressEvent(event);
        break;
    }
}

// Turns a click on the strip at either edge into opening a side window. The position is taken in
// window coordinates, to match the places layoutViewArea gives the arrows. The left side needs a
// loaded file, the right side an active arrow.
void CMainWindow::mousePressEvent(QMouseEvent *event)
{
    const int x = mapFromGlobal(event->globalPosition().toPoint()).x();
    if (fileLoaded && x <= ARROW_WIDTH)
        showVisir();
    else if (m_rightArrow->isActive() && x >= width() - ARROW_WIDTH)
        showParWin();
}

void CMainWindow::resizeEvent(QResizeEvent *event)
{
    QMainWindow::resizeEvent(event);
    vxApp()->writeDebugLog(QStringLiteral("Resize event for the window %1x%2").arg(width()).arg(height()));
    // The strips are in no layout; their places are computed from the tool bars and have to be
    // worked out again at each new size.
    placeCoordsWidgets();
}

void CMainWindow::closeEvent(QCloseEvent *event)
{
    // The question about unsaved data has been settled already, by exitSlot or by an end requested
    // during a save, so it is not asked again.
    if (closeDecided) {
        event->accept();
        return;
    }
    // Set afresh for each attempt, so a refusal from an earlier one does not linger.
    closeAccepted = true;
    // A save that failed keeps the window open with the edits.
    if (!checkAndSaveModifications())
        closeAccepted = false;
    if (closeAccepted) {
        // Now, while the user can still read that a changed setting could not be kept.
        vxApp()->saveSettings();
        event->accept();
    } else {
        event->ignore();
    }
}

QLabel *CMainWindow::statusLine()
{
    // A permanent part of the status bar, which the status tips of the tool bars cannot replace.
    // Made with the status bar on first use, as the window's layout expects.
    if (!m_statusLine) {
        m_statusLine = new QLabel(statusBar());
        m_statusLine->setObjectName(QStringLiteral("statusLine"));
        // The stretch factor of 1 lets the line take the free width of the status bar.
        statusBar()->addPermanentWidget(m_statusLine, 1);
        m_statusLine->show();
    }
    return m_statusLine;
}

// Runs the close check on an event of its own, so the user is asked before anything closes. If the
// answer keeps the window open, the program goes on as before.
void CMainWindow::exitSlot()
{
    // A close event starts out accepted, so it is closeEvent's call to ignore() that stops the
    // exit.
    QCloseEvent event;
    closeEvent(&event);
    if (!event.isAccepted())
        return;
    // Quitting closes the window once more; the user has answered for the data already.
    closeDecided = true;
    QCoreApplication::quit();
}

void CMainWindow::showEvent(QShowEvent *event)
{
    QMainWindow::showEvent(event);
    // Without a window manager (a bare X server) a maximize request changes nothing: take the
    // screen's available area ourselves.
    if (isMaximized() && screen() && size() != screen()->availableGeometry().size()
        && QGuiApplication::platformName() == QLatin1String("xcb")) {
        // Put off until the event loop runs again, so the maximize request has time to take
        // effect. The conditions are tested once more inside, because the window may have got its
        // size or lost its state meanwhile; passing this as context drops the call if the window
        // is gone.
        QTimer::singleShot(0, this, [this] {
            if (isMaximized() && screen() && size() != screen()->availableGeometry().size())
                setGeometry(screen()->availableGeometry());
        });
    }
}
