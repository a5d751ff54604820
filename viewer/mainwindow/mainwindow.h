#pragma once

#include "parswindow.h"
#include "progressform.h"
#include "viswindow.h"

#include <QAbstractSocket>
#include <QColor>
#include <QMainWindow>
#include <QPointer>
#include <QRect>
#include <QString>

#include <array>
#include <memory>

class BaseWidget;
class CPanoramaWindow;
class CPhotoLabelWindow;
class CPlanWindow;
class CSignAlignVisWindow;
class ViewerServices;
class CMapLink;
class DepthboxLibrary;
class CoordsWidget;
class ColorWidget;
class CTitledSliderWidget;
class QAction;
class QLabel;
class QActionGroup;
class QCheckBox;
class QComboBox;
class QMenu;
class QScrollArea;
class QTimer;
class QToolBar;
class RenderArea;
class SusiIndicatorWidget;
class ViewerDisplayHost;
class VisArrow;

// The viewer's main window: the menus, actions and tool bars of every command, the radargram
// view in a scroll area between two side arrows (the handles of the trace window on the left and
// of the display parameters window on the right), the two coordinate strips, the indicator
// pop-up and the persisted side-window rectangles ("WinPosVis.dat" in the program folder).
//
// Every action is created here with its text, icon, shortcut and initial state, and can be found
// by its object name (action()); the commands built elsewhere connect their own actions. The
// document itself belongs to the application object.
class CMainWindow : public QMainWindow
{
    Q_OBJECT
public:
    static constexpr int ARROW_WIDTH = 30;
    static constexpr int parsWindowWidth = ARROW_WIDTH + 400;
    static constexpr int kWindowRects = 4;

    explicit CMainWindow(QWidget *parent = nullptr);
    ~CMainWindow() override;

    // The common open path of Open, Reload, Import and the start file.
    void openFileAndRefresh(const QString &path);

    // --- read access for the commands, the tests and the other side windows ---
    // An action by its object name; null when there is none.
    QAction *action(const QString &objectName) const;
    QMenu *fileMenu() const { return m_fileMenu; }
    QMenu *viewMenu() const { return m_viewMenu; }
    QMenu *processingMenu() const { return m_processingMenu; }
    QMenu *setupMenu() const { return m_setupMenu; }
    // The eight tool bars in the order they were added.
    const std::array<QToolBar *, 8> &toolBars() const { return m_toolBars; }
    QActionGroup *layerToolGroup() const { return m_ldGroup; }
    QActionGroup *areaToolGroup() const { return m_raGroup; }
    QComboBox *layerBoundaryBox() const { return m_ldBoundBox; }
    ColorWidget *layerColorWidget() const { return m_ldColor; }
    CTitledSliderWidget *layerTransparencySlider() const { return m_ldTransparency; }
    ColorWidget *areaColorWidget() const { return m_raColor; }
    CTitledSliderWidget *areaTransparencySlider() const { return m_raTransparency; }
    CTitledSliderWidget *sensitivitySlider() const { return m_eaSlider; }
    QCheckBox *eaShowBox() const { return m_eaShow; }

    ProgressForm *progressForm() const { return m_progressForm; }
    RenderArea *renderArea() const { return m_renderArea; }
    QScrollArea *scrollArea() const { return m_scrollArea; }
    BaseWidget *baseWidget() const { return m_baseWidget; }
    VisArrow *leftArrow() const { return m_leftArrow; }
    VisArrow *rightArrow() const { return m_rightArrow; }
    CVisWindow *traceWindow() const { return m_visWindow; }
    CParsWindow *parsWindow() const { return m_parsWindow; }
    CoordsWidget *traceCoordsWidget() const { return m_traceCoords; }
    CoordsWidget *gpsCoordsWidget() const { return m_gpsCoords; }
    SusiIndicatorWidget *indicator() const { return m_indicator; }
    QTimer *saveCheckTimer() const { return m_saveCheckTimer; }
    QTimer *planWatchTimer() const { return m_planTimer; }
    const std::array<QRect, kWindowRects> &sideWindowRects() const { return windowRects; }

    // A radargram is loaded and shown.
    bool radargramShown() const { return fileLoaded; }
    bool isModified() const { return modified; }
    // The radargram came from an import: Save asks for a name.
    bool saveAsRequired() const { return mustSaveAs; }
    int lastIndicatorCode() const { return m_lastIndicatorCode; }
    QString titleBase() const { return windowTitleBase; }
    // The open reference picker of the semi-automatic equalization; null while none is open.
    CSignAlignVisWindow *alignPicker() const { return m_alignPicker; }
    // The recorded or loaded macro: one code and one parameter text per step.
    const QList<int> &macroCodes() const { return m_macroCodes; }
    const QStringList &macroParams() const { return m_macroParams; }
    bool macroRecording() const { return m_macroRecording; }
    // The texts "View macro" lists, one per step.
    QStringList macroTexts() const;
    // Writes the macro to a ".cpm" file; false (the user told) when it could not be written.
    bool writeMacroFile(const QString &path);
    // Replaces the macro by the steps of a ".cpm" file; false when it could not be opened.
    bool readMacroFile(const QString &path);

    // The rectangles of "WinPosVis.dat" in the program folder: read at construction, written
    // by the destructor.
    QString windowPositionsPath() const;
    void loadWindowPositions();
    void saveWindowPositions();

    // Shows or hides the professional-only actions.
    void applyProfessionalMode(bool on);
    // Check marks, enabling and the right arrow after the channel count or view mode changed.
    void updateChannelActions();
    void layoutViewArea();
    void placeCoordsWidgets();
    // Scrolls so that the trace is at least 50 traces inside the visible part.
    void ensureTraceVisible(int trace);
    void updateVisibleTraceRange();
    // Closes the side windows that record their geometry in the rectangles.
    void closeSideWindows();

    // --- layers, areas and energy analysis (mainwindowlayers.cpp) ---
    // Fills the layer list with the layers of the channel in view; the last or the first becomes
    // current.
    void refreshLayerList(bool selectLast);
    void updateLayerActions();
    // A radargram is loaded and the one channel in view has at least one layer.
    bool shownChannelHasLayers() const;

    // --- plan, panorama and photo label windows (mainwindowsidewindows.cpp) ---
    CPlanWindow *planWindow() const;
    CPanoramaWindow *panoramaWindow() const;
    CPhotoLabelWindow *photoLabelWindow() const;
    // A selection waits for the plan window to open.
    bool planSelectionPostponed() const { return m_planPostponedSelection; }

public slots:
    // --- file commands (mainwindowfilecommands.cpp) ---
    void loadRD();
    void reloadRD();
    void saveBitmap();
    void saveRD();
    void saveRDAs();
    // Asks to save unsaved changes; false only when a save was tried and failed (the user has
    // been told), so that the command that asked stops.
    bool checkAndSaveModifications();
    // The session or a signal ends the program: nobody may be there to answer a question, so the
    // window then closes as it is, and edits that were not saved are named in the log. A save
    // that runs is finished (or undone) first, and the application logs which.
    void endWithoutAsking();
    // The display went away: nothing can be asked or shown, and the program ends at once (no event
    // runs). The changes not saved are named in the log as on a request to end, and a save that
    // runs is named as left to its journal.
    void endOnLostDisplay();
    void autoLoadFile();
    void showProfOptions();
    void importFile();
    void exportFile();

    // --- label commands (mainwindowlabels.cpp) ---
    void showLabelsTable();

    // --- one-step processing commands (mainwindowprocessing.cpp) ---
    void subtractAverage();
    void doHilbert();
    void doApSintez();
    void doSmoothFilt();
    void subtractAverageSetup();
    void doBandPass();
    void newBandPassFiltration(double nf1, double nf2, double f1, double f2, int size);
    void bandPassUndo();
    void doAlignSignalAuto(bool checked = false);
    void doAlignSignalSemiAuto(bool checked = false);
    void alignVisClosed(int trace, int sample, int result);

    // --- macros (mainwindowmacros.cpp) ---
    void startMacros(bool checked = false);
    void endMacros(bool checked = false);
    void playMacros(bool checked = false);
    void saveMacros(bool checked = false);
    void loadMacros(bool checked = false);
    void viewMacros(bool checked = false);

    // --- view state ---
    void normByTraces();
    void kuChangedSlot(int value);
    void scaleHChangedSlot(int value);
    void scaleVChangedSlot(int value);
    void scrollRenderAreaSlot(int dx, int dy);
    void setViewMode0();
    void setViewMode1();
    void setViewMode2();
    void setViewMode3();
    void baseWidgetResize();
    void showVisir();
    void hideVisir();
    void setVisDataSlot(int trace);
    void setSampleNumSlot(int sample);
    void showParWin();
    void hideParWin();
    void parChangedSlot(int value);
    void setShowGrid();
    void setShowLayers();
    void setShowAreas();
    void setShowTI();
    void setShowRD();
    void updateRenderAreaSlot();
    void hilbertSetup();
    void paletteChangedSlot();
    void doUndo();
    void doRedo();
    void exitSlot();
    void setShowLabels();
    void setShowPhotoLabels();
    void clearLabelNumSlot();
    void changeSelectedLabelNum(int step);
    void horScrollValChanged(int value);
    void horScrollRangeChanged(int minimum, int maximum);
    void planShowTestSlot();
    void updateRDAfterProcessingSlot(bool gainChanged);
    void setChangedFlag();
    void setParsChangedFlag();
    void checkSaveEnability();
    void showProgressBar(int minimum, int maximum, bool cancellable, const QString &title, bool waitCursorOnly);
    void hideProgressBar();
    void setProgressValue(int value, bool &cancel);
    void setFullGUIMode();
    void fixGainProfile();
    void adjustVisHeight(int top1, int height1, int top2, int height2);
    void goToTraceSlot(int trace);
    void susiIndicatorSlot(int code);
    void selectSampleOnRD(int sample);
    void selectTraceOnRD(int trace);

    // --- coordinate strips ---
    void setRDCoords(int trace, int sample, int channel);
    void clearRDCoords();

    // --- energy analysis, layer and area modes and their tools (mainwindowlayers.cpp) ---
    void doEA(bool on);
    void eaTreshSliderChangedSlot(int value);
    void eaTreshSliderReleasedSlot();
    void eaTreshSliderPressedSlot();
    void eaShowChangedSlot(int state);
    void doDetectLayers(bool on);
    void setLDAuto(bool on);
    void setLDPen(bool on);
    void setLDTrajectory(bool on);
    void setLDCut(bool on);
    void doLDKern(bool on);
    void doLDMax(bool on);
    void LDAddLayer();
    void LDRemoveLayer();
    void LDBoundChangedSlot(int index);
    void LDColorChangedSlot();
    void transparencyChangedSlot(int value);
    void layerColorChangedSlot(int layer);
    void prepareUndoLDSlot(int channel, int layer);
    void doLDCopy();
    void doLDPaste();
    void createLDReport();
    void createLDReportEx();
    void doAlignByLayer(bool checked = false);
    void doDrawAreas(bool on);
    void setDrawArea(bool on);
    void setDeleteArea(bool on);
    void RAColorChangedSlot();
    void transparencyRAChangedSlot(int value);
    void selectedAreasChangedSlot();
    void newLabelSlot(int trace, const QColor &colour, const QString &text);
    void changeLabelSlot(int id, const QColor &colour, const QString &text);
    void deleteLabelSlot(int id);

    // --- plan, panorama and photo label windows (mainwindowsidewindows.cpp) ---
    void showPlanWindow();
    void showPanoWindow();
    void showPhotoLabelWindow(int index);
    // The plan's share of the visible part of the profile: its selection follows the visible
    // traces and is cleared when the whole profile is visible.
    void selectTracePartOnPlan(int first, int last, bool select);
    // --- side links: trace positions file, map program, 3D window (mainwindowsidelinks.cpp) ---
    void coordsExport();
    void coordsImport();
    void showMapWindow();
    void show3DWindow();

signals:
    // The common open path was asked to open a file.
    void openFileRequested(const QString &path);
    // The visible trace range changed (first, last, part of the radargram only); the map and
    // plan links follow it.
    void visibleTracesChanged(int first, int last, bool partial);
    // A label was added on a trace of the radargram (the map link passes new labels on).
    void labelAddedOnTrace(int trace, const QColor &colour, const QString &text);

public:
    CMapLink *mapLink() const { return m_mapLink; }
    // "Depthbox" in the program folder.
    QString depthboxPath() const;
    // Labels reach the 3D window with at most this many UTF-16 units.
    static constexpr int kVolumeLabelUnits = 128;

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    // --- file commands ---
    void connectFileCommands();
    QString titleWithFile(const QString &path) const;
    bool askYesNo(const QString &text);
    // Every action that needs a loaded radargram.
    QList<QAction *> fileBoundActions() const;
    // The commands behind Save and Save as; false only when writing failed.
    bool saveRDChecked();
    // The gain profiles of a radargram from an archive changed since they were read or saved.
    bool archiveGainChanged() const;
    // "CAUSE: the changes to ... are not saved" in the log, naming what is not in the files.
    void logUnsavedChanges(const QString &cause) const;
    bool saveRDAsChecked();
    void finishProcessingStep(bool changed);
    // Appends a step while recording.
    void recordMacroStep(int code, const QString &params);
    // Removes the last recorded step while recording.
    void dropLastMacroStep();
    void updateMacroActions(bool loaded);
    // The channel number of the commands that act on one channel: 1, or the view mode.
    int channelInView() const;
    void setMainControlsEnabled(bool on);
    void connectProcessingCommands();

    QAction *makeAction(const char *objectName, const QString &text, const QString &icon = QString(),
                        const QKeySequence &shortcut = QKeySequence(), bool checkable = false, bool checked = false,
                        bool enabled = true);
    void createFileActions();
    void createViewActions();
    void createProcessingActions();
    void createSetupActions();
    void createLayerTools();
    void createToolBars();
    QToolBar *newToolBar(int index, const QString &title);
    void setViewMode(int mode);
    void syncTraceWindowChannels();
    void reapplyGainAndRefresh();
    // One channel is shown: a one-channel radargram, or view mode 1 or 2.
    bool oneChannelShown() const;
    int effectiveMode() const;
    void rebuildImages();
    void setTransparencyToolTip(CTitledSliderWidget *slider, int value);
    bool detectLayersChecked() const;
    // Width of the part of the view that the scroll area shows.
    int visibleViewWidth() const;

    // --- layers, areas and energy analysis ---
    void connectLayerCommands();
    // The steps every working mode takes on entering and leaving: tool bars, view modes, the
    // Processing menu and the file commands.
    void switchModeTools(bool on, QToolBar *own, bool hideLayerBar, bool fileTransfers);
    // Channel index of the layer commands: the one channel in view, -1 when both are shown.
    int layerChannel() const;
    void followLayerUndo();
    void followRadargramUndo();
    void showSensitivityTip(int value);
    bool sensitivityDragging() const;
    // --- plan, panorama and photo label windows ---
    void connectSideWindows();
    void closePlanPanoramaPhotoWindows();
    void placeSideWindow(QWidget *window, int rectIndex);

    // --- state ---
    QString windowTitleBase;
    QString lastDirectory;
    bool fileLoaded = false;
    bool modified = false;
    bool closeAccepted = false;
    // Exit asked about the changed data and is ending the program: the close that follows asks nothing.
    bool closeDecided = false;
    bool mustSaveAs = false;
    bool traceWindowShown = false;
    std::array<QRect, kWindowRects> windowRects;
    int mapPort = 10000;

    // --- menus, actions, tool bars ---
    QMenu *m_fileMenu = nullptr;
    QMenu *m_viewMenu = nullptr;
    QMenu *m_processingMenu = nullptr;
    QMenu *m_setupMenu = nullptr;
    std::array<QToolBar *, 8> m_toolBars{};
    QActionGroup *m_ldGroup = nullptr;
    QActionGroup *m_raGroup = nullptr;
    QComboBox *m_ldBoundBox = nullptr;
    ColorWidget *m_ldColor = nullptr;
    CTitledSliderWidget *m_ldTransparency = nullptr;
    ColorWidget *m_raColor = nullptr;
    CTitledSliderWidget *m_raTransparency = nullptr;
    CTitledSliderWidget *m_eaSlider = nullptr;
    QCheckBox *m_eaShow = nullptr;

    QAction *openAct = nullptr, *reloadAct = nullptr, *saveAct = nullptr, *saveAsAct = nullptr,
            *saveBitmapAct = nullptr, *importAct = nullptr, *exportAct = nullptr, *coordsExportAct = nullptr,
            *coordsImportAct = nullptr, *exitAct = nullptr;
    QAction *profOptionsAct = nullptr, *normByTracesAct = nullptr, *showRDAct = nullptr, *showLabelsAct = nullptr,
            *showPhotoLabelsAct = nullptr, *showGridAct = nullptr, *showLayersAct = nullptr, *showTIAct = nullptr,
            *showAreasAct = nullptr, *mapAct = nullptr, *planAct = nullptr, *show3DAct = nullptr,
            *labelsTableAct = nullptr, *fullGuiAct = nullptr, *panoramaAct = nullptr;
    std::array<QAction *, 4> viewModeActs{};
    QAction *undoAct = nullptr, *redoAct = nullptr, *subAvAct = nullptr, *hilbertAct = nullptr,
            *apSintezAct = nullptr, *bandPassAct = nullptr, *smoothAct = nullptr, *detectLayersAct = nullptr,
            *alignByLayerAct = nullptr, *alignAutoAct = nullptr, *alignSemiAutoAct = nullptr, *eaAct = nullptr,
            *drawAreasAct = nullptr, *startMacroAct = nullptr, *endMacroAct = nullptr, *playMacroAct = nullptr,
            *saveMacroAct = nullptr, *loadMacroAct = nullptr, *viewMacroAct = nullptr;
    QAction *subAvSetupAct = nullptr, *fixGainAct = nullptr, *hilbertSetupAct = nullptr;

    // --- central area and side windows ---
    BaseWidget *m_baseWidget = nullptr;
    QScrollArea *m_scrollArea = nullptr;
    RenderArea *m_renderArea = nullptr;
    VisArrow *m_leftArrow = nullptr;
    VisArrow *m_rightArrow = nullptr;
    QPointer<CVisWindow> m_visWindow;
    QPointer<CParsWindow> m_parsWindow;
    std::unique_ptr<ViewerDisplayHost> m_displayHost;
    CoordsWidget *m_traceCoords = nullptr;
    CoordsWidget *m_gpsCoords = nullptr;
    // The radargram's size, kept in the status bar beside the status tips of the tool bars.
    QLabel *m_statusLine = nullptr;
    QLabel *statusLine();
    QPointer<ProgressForm> m_progressForm;
    SusiIndicatorWidget *m_indicator = nullptr;
    QTimer *m_planTimer = nullptr;
    QTimer *m_saveCheckTimer = nullptr;
    int m_lastIndicatorCode = -1;
    CSignAlignVisWindow *m_alignPicker = nullptr;
    QList<int> m_macroCodes;
    QStringList m_macroParams;
    bool m_macroRecording = false;

    // --- plan, panorama and photo label windows ---
    std::unique_ptr<ViewerServices> m_sideServices;
    QPointer<CPlanWindow> m_planWindow;
    QPointer<CPanoramaWindow> m_panoWindow;
    QPointer<CPhotoLabelWindow> m_photoWindow;
    bool m_planPostponedSelection = false;
    // The selection the plan was last given (start and end time stamps); valid while set.
    bool m_planSelectionSent = false;
    quint64 m_planSelectionStart = 0;
    quint64 m_planSelectionEnd = 0;
    // --- side links ---
    void connectSideLinks();
    void closeMapConnection();
    void closeVolumeWindow();
    CMapLink *m_mapLink = nullptr;
    std::unique_ptr<DepthboxLibrary> m_depthbox;
    bool m_volumeInitialised = false;
};
