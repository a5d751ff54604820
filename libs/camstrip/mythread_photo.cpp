/*
 * Hands the new thread to photoLoop, which runs until stopped.
 */
#include "mythread_photo.h"

#include "panoramalibrary.h"

void MyThread_photo::run()
{
    CPanoramaLibrary::instance().photoLoop(*this);
}
