#pragma once
// The volume window: a top-level window owned by the caller's window, filled by the OpenGL view
// that the renderer draws into.
#include <QOpenGLWidget>
#include <QWidget>

#include <functional>
#include <memory>

class cDepthbox;
class QWindow;

class VolumeView : public QOpenGLWidget
{
    Q_OBJECT
public:
    explicit VolumeView(cDepthbox &owner, QWidget *parent);

protected:
    void initializeGL() override;
    void resizeGL(int w, int h) override;
    void paintGL() override;
    void keyPressEvent(QKeyEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;

private:
    cDepthbox &m_owner;
};

class VolumeWindow : public QWidget
{
    Q_OBJECT
public:
    VolumeWindow(cDepthbox &owner, WId ownerWindow);
    ~VolumeWindow() override;

    VolumeView *view() const { return m_view; }
    QSize viewSize() const;
    bool isInitialized() const;
    // Makes the view's context current when it has none yet, so that textures can be made
    // before the first frame.
    void ensureInitialized();
    bool withContext(const std::function<void()> &work);
    void redraw();

protected:
    void closeEvent(QCloseEvent *event) override;
    void moveEvent(QMoveEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void placementChanged();

    cDepthbox &m_owner;
    VolumeView *m_view;
    std::unique_ptr<QWindow> m_ownerWindow;
    bool m_closed = false;
};
