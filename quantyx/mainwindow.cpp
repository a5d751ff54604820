/*
 * Builds the main window and links its menus, parameter panel and picture to the application
 * object, which loads the data and does the computing. A file passes through loadFile: loading,
 * gain in prepareData, then the picture. The loaded flag records that this went through, and the
 * brightness, contrast and normalisation slots rebuild the picture only when it is set. Processing
 * runs inside processSlot; if the window is closed meanwhile, closeEvent requests the end, and
 * endAfterComputation quits the event loop once the computation has returned.
 */
#include "mainwindow.h"

#include "parswindow.h"
#include "progressform.h"
#include "quantyxapplication.h"
#include "quantyxsettings.h"
#include "renderarea.h"

#include <QAction>
#include <QCloseEvent>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QKeyEvent>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QToolBar>

#include <algorithm>

// Q_INIT_RESOURCE must not be used inside a namespace, so this function stands outside the unnamed
// one below.
static void initQuantyxResources()
{
    Q_INIT_RESOURCE(quantyx);
}

namespace {

CApplication *app()
{
    return CApplication::instance();
}

} // namespace

CMainWindow::CMainWindow(QWidget *parent)
    : QMainWindow(parent)
{
    initQuantyxResources();
    CApplication *a = app();
    // With this flag set the window opens its file by itself: the load action is still created but
    // goes into neither menu nor tool bar, and fileAutoLoad is queued at the end.
    const bool startup = a->startupFlag;
    resize(800, 600);

    bar = new QMenuBar(this);
    fileMenu = bar->addMenu(QStringLiteral("Файл"));
    actLoad = new QAction(QIcon(QStringLiteral(":/Images/open.png")), QStringLiteral("Загрузить"), this);
    actLoad->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_O));
    connect(actLoad, &QAction::triggered, this, &CMainWindow::loadRD);
    if (!startup)
        fileMenu->addAction(actLoad);
    QAction *reload = fileMenu->addAction(QStringLiteral("Перезагрузить"), this, &CMainWindow::reloadRD);
    reload->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_R));
    actSaveBitmap = fileMenu->addAction(QStringLiteral("Сохранить картинку"), this, &CMainWindow::saveBitmap);
    actSaveBitmap->setEnabled(false);
    fileMenu->addSeparator();
    fileMenu->addAction(QStringLiteral("Выход"), a, &QCoreApplication::quit);

    viewMenu = bar->addMenu(QStringLiteral("Вид"));
    actNorm = viewMenu->addAction(QStringLiteral("Нормировка по трассам"), this, &CMainWindow::normByTraces);
    actNorm->setCheckable(true);
    actAutoScale = viewMenu->addAction(QStringLiteral("Масштаб по ширине окна"), this, &CMainWindow::autoScale);
    actAutoScale->setCheckable(true);
    // The slot hangs on triggered, which setChecked does not emit, so restoring the setting does
    // not write it back.
    actAutoScale->setChecked(a->settings()->autoScale());

    actProcess = new QAction(QIcon(QStringLiteral(":/Images/process.png")), QStringLiteral("Обработать"), this);
    actProcess->setEnabled(false);
    connect(actProcess, &QAction::triggered, this, &CMainWindow::processSlot);
    processMenu = bar->addMenu(QStringLiteral("Обработка"));
    processMenu->addAction(actProcess);
    setMenuBar(bar);

    toolBar = new QToolBar(tr("File operations", "Tool bar caption"), this);
    toolBar->setMovable(false);
    toolBar->setFloatable(false);
    toolBar->setAllowedAreas(Qt::TopToolBarArea);
    if (!startup)
        toolBar->addAction(actLoad);
    toolBar->addAction(actProcess);
    addToolBar(Qt::TopToolBarArea, toolBar);

    picture = new RenderArea(this);
    connect(picture, &RenderArea::scrollRenderArea, this, &CMainWindow::scrollRenderAreaSlot);
    scroll = new QScrollArea(this);
    scroll->setBackgroundRole(QPalette::Dark);
    scroll->setWidget(picture);
    scroll->setWidgetResizable(false);
    setCentralWidget(scroll);
    picture->hide();

    // Created after the picture, because scales travel both ways between them: the panel's through
    // the slots of this window, the picture's straight into the panel.
    dock = new CParsWindow(this);
    connect(dock, &CParsWindow::kuChangedSignal, this, &CMainWindow::kuChangedSlot);
    connect(dock, &CParsWindow::brightnessChangedSignal, this, &CMainWindow::brightnessChangedSlot);
    connect(dock, &CParsWindow::contrastChangedSignal, this, &CMainWindow::contrastChangedSlot);
    connect(dock, &CParsWindow::scaleHChangedSignal, this, &CMainWindow::scaleHChangedSlot);
    connect(dock, &CParsWindow::scaleVChangedSignal, this, &CMainWindow::scaleVChangedSlot);
    connect(picture, &RenderArea::scaleChanged, dock, &CParsWindow::scaleChangedSlot);
    connect(dock, &CParsWindow::updatePlot, picture, &RenderArea::rebuildImage);
    addDockWidget(Qt::TopDockWidgetArea, dock);

    connect(a, &CApplication::setProgressValue, this, &CMainWindow::setProgressValue);

    // The load starts from the event loop, after the constructor has returned.
    if (startup)
        QTimer::singleShot(200, this, &CMainWindow::fileAutoLoad);
}

void CMainWindow::setLoadedActions(bool on)
{
    actSaveBitmap->setEnabled(on);
    actProcess->setEnabled(on);
}

void CMainWindow::loadRD()
{
    const QString name = QFileDialog::getOpenFileName(this, QStringLiteral("Файл радарограммы"), lastFolder,
                                                      QStringLiteral("Файлы радарограмм (*gpr *.gpr2 *.sgy)"));
    if (!name.isEmpty())
        loadFile(name);
}

void CMainWindow::reloadRD()
{
    const QString current = app()->currentFile();
    if (!current.isEmpty())
        loadFile(current);
}

// The new title and scales are set only after both the load and the gain succeeded. Either failure
// leaves loaded false and the actions disabled.
void CMainWindow::loadFile(const QString &path)
{
    CApplication *a = app();
    // Remembered before the load, so the next file dialog starts in this folder even if the file
    // fails.
    lastFolder = QFileInfo(path).absolutePath() + QDir::separator();
    if (!a->loadRadargram(path)) {
        picture->clearPickLine();
        loaded = false;
        setLoadedActions(false);
        return;
    }
    if (!prepareData())
        return;
    setWindowTitle(path);
    if (actAutoScale->isChecked() && a->traceCount > 0) {
        // Percent per trace, held within 1 .. 400. A window 800 wide with 300 traces gives 266.67:
        // the panel gets 266, the picture about 2.667. The picture is set after the panel, so its
        // fraction stays even if the panel reports the cut value back.
        const double s = std::max(1.0, std::min(400.0, double(width()) * 100.0 / a->traceCount));
        dock->setScales(int(s), 100);
        picture->scaleH = s / 100.0;
        picture->scaleV = 1.0;
    }
    picture->rebuildImage();
    picture->clearPickLine();
    loaded = true;
    setLoadedActions(true);
    a->resetPlots();
}

// Applies the gain and takes back the loaded state when that fails, so a caller only has to stop
// on false.
bool CMainWindow::prepareData()
{
    QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    const bool ok = app()->applyGain();
    QGuiApplication::restoreOverrideCursor();
    if (!ok) {
        loaded = false;
        picture->hide();
        setLoadedActions(false);
        setWindowTitle(QString());
    }
    return ok;
}

void CMainWindow::saveBitmap()
{
    const QString name = QFileDialog::getSaveFileName(this, QStringLiteral("Файл изображения"), QStringLiteral("*.bmp"),
                                                      QStringLiteral("Файлы изображений (*.bmp)"));
    if (name.isEmpty())
        return;
    // This is the size of the whole picture widget, so parts scrolled out of view are saved too.
    QImage image(picture->size(), QImage::Format_RGB32);
    picture->render(&image, QPoint(0, 0), QRegion(), QWidget::DrawWindowBackground | QWidget::DrawChildren);
    image.save(name, "BMP");
}

void CMainWindow::normByTraces()
{
    picture->normByTraces = actNorm->isChecked();
    if (loaded)
        picture->rebuildImage();
}

void CMainWindow::autoScale()
{
    app()->settings()->setAutoScale(actAutoScale->isChecked());
}

// procMode 0 analyses along the pick line into a file, any other value computes the sections.
// Either way the picture is rebuilt afterwards unless the program is ending.
void CMainWindow::processSlot()
{
    CApplication *a = app();
    if (a->settings()->procMode() != 0) {
        a->computeSection();
        if (!endAfterComputation())
            picture->rebuildImage();
        return;
    }
    // A copy taken before the file dialog, so the analysis uses the line as it was when the
    // command was given. writeResults also refuses fewer than two picks, but without a message.
    const PickLine picks = picture->pickLine();
    if (picks.size() < 2) {
        a->showBox(QMessageBox::Critical, CApplication::errorTitle(), QStringLiteral("Не задана линия пикировки"));
        return;
    }
    const QString name = QFileDialog::getSaveFileName(this, QStringLiteral("Файл результатов"), QStringLiteral("*.txt"),
                                                      QStringLiteral("Текстовые файлы (*.txt)"));
    if (name.isEmpty())
        return;
    a->writeResults(name, picks);
    if (!endAfterComputation())
        picture->rebuildImage();
}

bool CMainWindow::endAfterComputation()
{
    if (!app()->endRequested())
        return false;
    // Once the computation has unwound, the event loop may end: the window is closed by now.
    QCoreApplication::quit();
    return true;
}

void CMainWindow::closeEvent(QCloseEvent *event)
{
    // The window is disabled while a computation runs, but the window system's close request
    // still reaches it: the computation stops and the program ends, as it does without one.
    CApplication *a = app();
    // With no computation running there is nothing to stop, and the base class alone handles the
    // close.
    if (a->computing())
        a->requestEnd(QStringLiteral("the window closed"));
    QMainWindow::closeEvent(event);
}

// The gain changes the data behind the picture, so this goes through prepareData; brightness and
// contrast need only a rebuild.
void CMainWindow::kuChangedSlot(int value)
{
    CApplication *a = app();
    a->gainFactor = value;
    a->settings()->setKu(value);
    if (prepareData())
        picture->rebuildImage();
}

void CMainWindow::brightnessChangedSlot(int value)
{
    app()->settings()->setBrightness(value);
    picture->brightness = value;
    if (loaded)
        picture->rebuildImage();
}

void CMainWindow::contrastChangedSlot(int value)
{
    app()->settings()->setContrast(value);
    picture->contrast = value;
    if (loaded)
        picture->rebuildImage();
}

// The value is a percentage, so 250 becomes 2.5. A new scale needs only a repaint, not a rebuilt
// image.
void CMainWindow::scaleHChangedSlot(int value)
{
    picture->scaleH = value / 100.0;
    if (loaded)
        picture->update();
}

void CMainWindow::scaleVChangedSlot(int value)
{
    picture->scaleV = value / 100.0;
    if (loaded)
        picture->update();
}

void CMainWindow::setProgressValue(int value)
{
    if (progress)
        progress->setValue(value);
}

// dx and dy are relative steps; the scroll bars hold the sum within their range.
void CMainWindow::scrollRenderAreaSlot(int dx, int dy)
{
    scroll->horizontalScrollBar()->setValue(scroll->horizontalScrollBar()->value() + dx);
    scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->value() + dy);
}

void CMainWindow::fileAutoLoad()
{
    loadFile(app()->autoLoadFile());
}

void CMainWindow::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Escape)
        picture->update();
}
