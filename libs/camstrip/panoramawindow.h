#pragma once

#include <QImage>
#include <QPointer>
#include <QWidget>

// The small frameless window that shows the newest part of the panorama (or the live camera picture
// in photo mode) above the caller's screen. It lives on the caller's GUI thread; the loops hand it
// images through queued signals. Keys typed into it go to the owner window.
class CPanoramaWindow : public QWidget
{
    Q_OBJECT

public:
    CPanoramaWindow(bool topmost, QWidget *owner);

public slots:
    void showImage(const QImage &image);

signals:
    // Outer rectangle and client size, whenever the window moves or changes size.
    void geometryReported(const QRect &frame, const QSize &client);

protected:
    void paintEvent(QPaintEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void moveEvent(QMoveEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void forwardKey(QKeyEvent *event);

    QPointer<QWidget> m_owner;
    QImage m_image;
};
