#pragma once

#include <QImage>
#include <QThread>

// The photo thread: keeps the newest camera frame until the stop flag is set.
class MyThread_photo : public QThread
{
    Q_OBJECT

signals:
    // The live camera picture for the window (queued to the window's thread).
    void imageReady(const QImage &image);

protected:
    void run() override;
};
