#pragma once

#include <QImage>
#include <QThread>

// The capture thread: runs the capture loop until the stop flag is set.
class MyThread : public QThread
{
    Q_OBJECT

signals:
    // The newest part of the panorama for the window (queued to the window's thread).
    void imageReady(const QImage &image);

protected:
    void run() override;
};
