#pragma once

#include <QMainWindow>

class CParsWindow;
class ProgressForm;
class QAction;
class QMenu;
class QMenuBar;
class QScrollArea;
class QToolBar;
class RenderArea;

// The main window of Quantyx: menus, tool bar, the picture in a scroll area and the
// parameters dock. The data belong to the application object.
class CMainWindow : public QMainWindow
{
    Q_OBJECT
public:
    explicit CMainWindow(QWidget *parent = nullptr);

    void loadFile(const QString &path);
    bool prepareData();

    RenderArea *renderArea() const { return picture; }
    CParsWindow *parsWindow() const { return dock; }
    QScrollArea *scrollArea() const { return scroll; }
    QAction *normAction() const { return actNorm; }
    QAction *autoScaleAction() const { return actAutoScale; }
    QAction *saveBitmapAction() const { return actSaveBitmap; }
    QAction *loadAction() const { return actLoad; }
    QAction *processAction() const { return actProcess; }
    bool isDataLoaded() const { return loaded; }

public slots:
    void loadRD();
    void reloadRD();
    void saveBitmap();
    void normByTraces();
    void autoScale();
    void processSlot();
    void kuChangedSlot(int value);
    void brightnessChangedSlot(int value);
    void contrastChangedSlot(int value);
    void scaleHChangedSlot(int value);
    void scaleVChangedSlot(int value);
    void setProgressValue(int value);
    void scrollRenderAreaSlot(int dx, int dy);
    void fileAutoLoad();

protected:
    void closeEvent(QCloseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    void setLoadedActions(bool on);
    // After a computation: true, with the event loop told to end, when the program is to end.
    bool endAfterComputation();

    QMenuBar *bar = nullptr;
    QMenu *fileMenu = nullptr;
    QMenu *viewMenu = nullptr;
    QMenu *processMenu = nullptr;
    QAction *actNorm = nullptr;
    QAction *actAutoScale = nullptr;
    QAction *actSaveBitmap = nullptr;
    QAction *actLoad = nullptr;
    QAction *actProcess = nullptr;
    RenderArea *picture = nullptr;
    CParsWindow *dock = nullptr;
    QScrollArea *scroll = nullptr;
    QToolBar *toolBar = nullptr;
    QString lastFolder;
    ProgressForm *progress = nullptr;
    bool loaded = false;
};
