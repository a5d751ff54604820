/*
 * Shows the volume in a top-level window filled by one OpenGL widget, which passes input to the
 * owner and its renderer. The renderer is fetched from the owner for every event, and drawing,
 * mouse moves and the wheel do nothing while there is none. The window reports its placement to
 * the owner until it closes, and announces its end exactly once, from the close event or else from
 * the destructor. Both classes hold the owner by reference, so it must outlive them.
 */
#include "volumewindow.h"

#include "depthboxinstance.h"
#include "render.h"

#include <QCloseEvent>
#include <QOpenGLContext>
#include <QSurfaceFormat>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <QWindow>

VolumeView::VolumeView(cDepthbox &owner, QWidget *parent)
    : QOpenGLWidget(parent)
    , m_owner(owner)
{
    // Fixed-function drawing, display lists and client arrays need a compatibility context.
    QSurfaceFormat format;
    format.setRenderableType(QSurfaceFormat::OpenGL);
    format.setProfile(QSurfaceFormat::CompatibilityProfile);
    format.setVersion(2, 1);
    format.setDepthBufferSize(24);
    format.setRedBufferSize(8);
    format.setGreenBufferSize(8);
    format.setBlueBufferSize(8);
    format.setSwapBehavior(QSurfaceFormat::DoubleBuffer);
    setFormat(format);
    setFocusPolicy(Qt::StrongFocus);
    // Without tracking, moves would arrive only while a button is held; the handler also passes on
    // moves with no button down.
    setMouseTracking(true);
}

void VolumeView::initializeGL()
{
    if (Render *render = m_owner.render()) {
        render->initWindow(cDepthbox::folder());
        render->setViewportSize(width(), height());
    }
}

void VolumeView::resizeGL(int w, int h)
{
    if (Render *render = m_owner.render())
        render->setViewportSize(w, h);
}

void VolumeView::paintGL()
{
    if (Render *render = m_owner.render()) {
        render->setViewAndCamera();
        render->drawFrame();
    }
}

void VolumeView::keyPressEvent(QKeyEvent *event)
{
    // A key the owner does not take goes to the base class, which lets it travel on to the parent
    // widget.
    if (!m_owner.keyPressed(event))
        QOpenGLWidget::keyPressEvent(event);
}

void VolumeView::mouseMoveEvent(QMouseEvent *event)
{
    if (Render *render = m_owner.render()) {
        render->mouseMove(event->position().toPoint(), event->buttons(), event->modifiers());
        m_owner.mouseMoved(event->position().toPoint(), event->buttons());
        update();
    }
}

void VolumeView::mousePressEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton)
        m_owner.leftButtonDown(event->position().toPoint());
}

void VolumeView::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton)
        m_owner.leftButtonUp();
}

void VolumeView::wheelEvent(QWheelEvent *event)
{
    if (Render *render = m_owner.render()) {
        // Qt gives the angle in eighths of a degree, so one notch of a common wheel is 120 or
        // -120; it is passed on unscaled.
        render->camera().zoom(event->angleDelta().y());
        update();
    }
}

VolumeWindow::VolumeWindow(cDepthbox &owner, WId ownerWindow)
    : QWidget(nullptr, Qt::Window)
    , m_owner(owner)
{
    // An accepted close deletes the window, so the owner must drop its pointer when
    // windowClosing() is called.
    setAttribute(Qt::WA_DeleteOnClose);
    setAttribute(Qt::WA_QuitOnClose, false);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_view = new VolumeView(owner, this);
    layout->addWidget(m_view);
    setFocusProxy(m_view);
    if (ownerWindow) {
        // Called for its side effect: it creates the native window, without which windowHandle()
        // is null and no transient parent could be set.
        winId();
        // The wrapper belongs to this object; deleting it does not destroy the foreign window. It
        // can be null where the platform cannot wrap one.
        m_ownerWindow.reset(QWindow::fromWinId(ownerWindow));
        if (m_ownerWindow && windowHandle())
            windowHandle()->setTransientParent(m_ownerWindow.get());
    }
}

VolumeWindow::~VolumeWindow()
{
    // Destroyed without a close (the application deleting its windows): the instance still
    // has to let go of it.
    if (!m_closed) {
        m_closed = true;
        m_owner.windowClosing(this);
    }
    // The wrapper member is destroyed right after this body, before the QWidget base, so the link
    // to it is cut first.
    if (windowHandle())
        windowHandle()->setTransientParent(nullptr);
}

QSize VolumeWindow::viewSize() const
{
    return m_view->size();
}

bool VolumeWindow::isInitialized() const
{
    return m_view->isValid();
}

void VolumeWindow::ensureInitialized()
{
    // Grabbing an image makes Qt create the context and run initializeGL() even if the window was
    // never shown. This can still fail, so isInitialized() tells the outcome.
    if (!m_view->isValid())
        m_view->grabFramebuffer();
}

// The result tells whether `work` ran, not whether it succeeded.
bool VolumeWindow::withContext(const std::function<void()> &work)
{
    if (!m_view->isValid())
        return false;
    // Within a frame (the volume computed on first reading) the context is current already and
    // must stay so for the rest of the frame.
    if (QOpenGLContext::currentContext() == m_view->context()) {
        work();
        return true;
    }
    m_view->makeCurrent();
    work();
    m_view->doneCurrent();
    return true;
}

void VolumeWindow::redraw()
{
    m_view->update();
}

void VolumeWindow::closeEvent(QCloseEvent *event)
{
    if (!m_closed) {
        // Set before the call, so that a close or destruction set off by the owner's handling does
        // not report a second time.
        m_closed = true;
        m_owner.windowClosing(this);
    }
    event->accept();
}

void VolumeWindow::placementChanged()
{
    if (m_closed)
        return;
    // Starting from the stored placement keeps the normal rectangle while maximized: with 800 by
    // 600 at (100, 50) stored, only the flag changes. The position includes the window frame, the
    // size does not.
    WindowPlacement p = m_owner.placement();
    p.maximized = isMaximized() ? 1 : 0;
    if (!isMaximized()) {
        p.x = pos().x();
        p.y = pos().y();
        // A collapsed size is not remembered: at 8 by 300 both former dimensions stay, though the
        // position is still updated.
        if (width() > 10 && height() > 10) {
            p.width = width();
            p.height = height();
        }
    }
    m_owner.placementChanged(p);
}

void VolumeWindow::moveEvent(QMoveEvent *event)
{
    QWidget::moveEvent(event);
    placementChanged();
}

void VolumeWindow::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    placementChanged();
}

void VolumeWindow::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::WindowStateChange)
        placementChanged();
}
