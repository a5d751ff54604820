/*
 * Hands the new thread to captureLoop, which runs until stopped.
 */
#include "mythread.h"

#include "panoramalibrary.h"

void MyThread::run()
{
    CPanoramaLibrary::instance().captureLoop(*this);
}
