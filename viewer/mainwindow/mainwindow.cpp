#include "mainwindow.h"

#include "application.h"
#include "layermodel.h"
#include "progressform.h"
#include "renderarea.h"
#include "settingsfile.h"
#include "susiindicatorwidget.h"

#include <QApplication>
#include <QDir>
#include <QStatusBar>
#include <QKeyEvent>
#include <QScreen>
#include <QScrollArea>
#include <QTimer>

CMainWindow::CMainWindow(QWidget *parent)
    : QMainWindow(parent)
{
    CApplication *app = vxApp();
    m_baseTitle = tr("Trakmore");
    setWindowTitle(m_baseTitle);

    // The view sizes itself from its zoom; the scroll area only frames it.
    m_scrollArea = new QScrollArea(this);
    m_scrollArea->setWidgetResizable(false);
    m_scrollArea->setBackgroundRole(QPalette::Dark);
    setCentralWidget(m_scrollArea);
    m_renderArea = new RenderArea;
    m_renderArea->setLayerModel(&app->layerModel());
    m_scrollArea->setWidget(m_renderArea);
    m_renderArea->hide();

    // Direct connections: the emitter waits while the slot runs (and reads the cancel flag).
    connect(app, &CApplication::showProgressBar, this, &CMainWindow::showProgressBar, Qt::DirectConnection);
    connect(app, &CApplication::hideProgressBar, this, &CMainWindow::hideProgressBar, Qt::DirectConnection);
    connect(app, &CApplication::setProgressValue, this, &CMainWindow::setProgressValue, Qt::DirectConnection);
    connect(app, &CApplication::susiIndicatorSignal, this, &CMainWindow::susiIndicatorSlot);
    m_indicator = new SusiIndicatorWidget([app] { return app->brightness(); }, this);

    QTimer::singleShot(100, this, &CMainWindow::autoLoadFile);
}

CMainWindow::~CMainWindow()
{
    delete m_progressForm;
}

void CMainWindow::autoLoadFile()
{
    const QString &file = vxApp()->m_startFile;
    if (!file.isEmpty())
        openFile(file);
}

void CMainWindow::openFile(const QString &path)
{
    emit openFileRequested(path);
    // TODO(saving): ask whether to save changes once saving joins the program.
    CApplication *app = vxApp();
    m_radargramShown = false;
    if (app->loadRD(path)) {
        if (!app->m_fixGainProfile)
            app->loadGainProfile();
        m_radargramShown = app->applyGainProfile();
    }
    m_renderArea->resetForNewFile();
    m_renderArea->loadPalettes();
    m_renderArea->rebuildImage();
    if (!m_radargramShown) {
        setWindowTitle(m_baseTitle);
        statusBar()->clearMessage();
        return;
    }
    const QString shownName = app->m_fromGprx ? app->m_gprxFileName : app->m_fileName;
    setWindowTitle(m_baseTitle + QStringLiteral(" - ") + QDir::toNativeSeparators(shownName));
    statusBar()->showMessage(tr("Traces: %1, samples: %2, channels: %3")
                                 .arg(app->m_traceCount)
                                 .arg(app->m_sampleCount)
                                 .arg(app->m_channelCount));
}

void CMainWindow::showProgressBar(int minimum, int maximum, bool cancellable, const QString &title, bool waitCursorOnly)
{
    if (waitCursorOnly) {
        QApplication::setOverrideCursor(Qt::WaitCursor);
        return;
    }
    delete m_progressForm;
    m_progressForm = new ProgressForm(minimum, maximum, cancellable, title, this);
    m_progressForm->show();
    QCoreApplication::processEvents();
}

void CMainWindow::setProgressValue(int value, bool &cancel)
{
    cancel = false;
    if (!m_progressForm)
        return; // wait-cursor mode: neither cancellable nor repainted
    QCoreApplication::processEvents();
    if (!m_progressForm)
        return;
    if (m_progressForm->isCancelled()) {
        m_progressForm->finish();
        delete m_progressForm;
        cancel = true;
        return;
    }
    m_progressForm->setValue(value);
}

void CMainWindow::hideProgressBar()
{
    if (!m_progressForm) {
        QApplication::restoreOverrideCursor();
        return;
    }
    m_progressForm->finish();
    delete m_progressForm;
}

void CMainWindow::susiIndicatorSlot(int code)
{
    if (!vxApp()->settings()->susiInterface())
        return;
    m_lastIndicatorCode = code;
    m_indicator->showIndicator(code);
}

void CMainWindow::keyPressEvent(QKeyEvent *event)
{
    if (event->modifiers() & Qt::ShiftModifier) {
        CApplication *app = vxApp();
        switch (event->key()) {
        case Qt::Key_F1:
            app->toggleGPIO(2);
            return;
        case Qt::Key_F2:
            app->toggleGPIO(1);
            return;
        case Qt::Key_F3:
            app->brightnessUp();
            return;
        case Qt::Key_F4:
            app->brightnessDown();
            return;
        default:
            break;
        }
    }
    QMainWindow::keyPressEvent(event);
}

void CMainWindow::showEvent(QShowEvent *event)
{
    QMainWindow::showEvent(event);
    // Without a window manager (a bare X server) a maximize request changes nothing: take the
    // screen's available area ourselves.
    if (isMaximized() && screen() && size() != screen()->availableGeometry().size()
        && QGuiApplication::platformName() == QLatin1String("xcb")) {
        QTimer::singleShot(0, this, [this] {
            if (isMaximized() && screen() && size() != screen()->availableGeometry().size())
                setGeometry(screen()->availableGeometry());
        });
    }
}
