#include "mainwindow.h"

#include "application.h"
#include "settingsfile.h"
#include "susiindicatorwidget.h"

#include <QApplication>
#include <QDir>
#include <QStatusBar>
#include <QKeyEvent>
#include <QProgressDialog>
#include <QScrollArea>
#include <QTimer>

CMainWindow::CMainWindow(QWidget *parent)
    : QMainWindow(parent)
{
    CApplication *app = vxApp();
    m_baseTitle = tr("Trakmore");
    setWindowTitle(m_baseTitle);

    // The radargram view takes this place when it joins the window.
    m_scrollArea = new QScrollArea(this);
    m_scrollArea->setWidgetResizable(true);
    setCentralWidget(m_scrollArea);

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
    // TODO(radargram view): show the radargram in the view once it joins the window.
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
    auto *form = new QProgressDialog(title, cancellable ? tr("Cancel") : QString(), minimum, maximum, this);
    form->setWindowTitle(title);
    form->setWindowModality(Qt::WindowModal);
    form->setMinimumDuration(0);
    form->setAutoClose(false);
    form->setAutoReset(false);
    m_progressForm = form;
    form->show();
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
    if (m_progressForm->wasCanceled()) {
        m_progressForm->close();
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
    m_progressForm->close();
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
