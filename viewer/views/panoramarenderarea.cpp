/*
 * Shows the region around the current trace and moves it by half a region at a time. moveToTrace()
 * fetches at once, while a resize only sets a flag after a delay and leaves the fetch to
 * paintEvent(). Each path ends in fetchRegion(), which asks for a picture of the widget's size,
 * writes the trace range to the view parameters and then signals updateRenderArea. The step of the
 * arrows comes from the last valid region, so it is 0 until one has been fetched.
 */
#include "panoramarenderarea.h"

#include "programservices.h"
#include "statustable.h"

#include <QApplication>
#include <QFileInfo>
#include <QMouseEvent>
#include <QPainter>
#include <QTimer>

PanoramaRenderArea::PanoramaRenderArea(ProgramServices &services, const QString &panoramaFile, int traceCount,
                                       const QString &library, QWidget *parent)
    : QWidget(parent)
    , services(services)
    , reader(std::make_unique<PanoramaReader>(library))
    , traceCount(traceCount)
{
    // paintEvent() covers the whole widget itself, so Qt need not erase the background first.
    setAttribute(Qt::WA_NoSystemBackground);
    setAttribute(Qt::WA_OpaquePaintEvent);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);

    // Opening blocks until the file is read. Override cursors are stacked, so this one needs its
    // matching restore.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    openPanorama(panoramaFile);
    QApplication::restoreOverrideCursor();

    resizeTimer = new QTimer(this);
    resizeTimer->setSingleShot(true);
    connect(resizeTimer, &QTimer::timeout, this, &PanoramaRenderArea::resizeUpdateTimerTimeout);
}

// The image lies over the library's buffer, so it goes before the library does.
PanoramaRenderArea::~PanoramaRenderArea()
{
    regionImage = QImage();
}

void PanoramaRenderArea::openPanorama(const QString &panoramaFile)
{
    if (!reader->isLoaded() || !QFileInfo::exists(panoramaFile))
        return;
    // A failed open is only logged. The widget carries on, and fetchRegion() finds out later
    // whether there is a picture.
    switch (reader->open(panoramaFile)) {
    case PanoramaReader::Loaded:
        services.writeDebugLog(QStringLiteral("Panorama file loaded: %1").arg(panoramaFile), 0);
        break;
    case PanoramaReader::ShortHeader:
        services.writeErrorLog(QStringLiteral("Panorama file format error: %1").arg(panoramaFile));
        break;
    case PanoramaReader::CannotOpen:
        services.writeErrorLog(QStringLiteral("Panorama file opening error: %1").arg(panoramaFile));
        break;
    default:
        services.writeErrorLog(QStringLiteral("Panorama file loading error: %1").arg(panoramaFile));
        break;
    }
}

void PanoramaRenderArea::shiftLeft()
{
    // From trace 50 with step 100 this stops at 0. With step 0 the trace stays the same and
    // nothing is fetched.
    const int t = qMax(0, m_currentTrace - m_traceStep);
    if (t != m_currentTrace)
        moveToTrace(t);
}

void PanoramaRenderArea::shiftRight()
{
    const int t = qMin(traceCount, m_currentTrace + m_traceStep);
    if (t != m_currentTrace)
        moveToTrace(t);
}

void PanoramaRenderArea::moveToTrace(int trace)
{
    // Only the lower end is limited here; the upper limit is applied by shiftRight() alone.
    if (trace < 0)
        trace = 0;
    services.writeDebugLog(QStringLiteral("Set new panorama trace num: %1").arg(trace), 0);
    m_currentTrace = trace;
    services.viewParameters()->setValue(kCurrentTraceId, QString::number(trace));
    fetchRegion();
    update();
}

void PanoramaRenderArea::fetchRegion()
{
    // The library reuses its buffer on the next call.
    regionImage = QImage();
    if (!reader->isLoaded())
        return;
    const PanoramaReader::Region region = reader->region(m_currentTrace, width(), height());
    CStatusTable *table = services.viewParameters();
    if (!region.valid) {
        services.writeDebugLog(QStringLiteral("Panorama doesn't exist"), 0);
        // m_traceStep keeps its last value on this path, so the arrows can still lead back to a
        // trace with a picture.
        table->setValue(kFirstTraceId, QStringLiteral("0"));
        table->setValue(kLastTraceId, QStringLiteral("0"));
        return;
    }
    // Traces 100 to 300 give a step of 100, so neighbouring positions overlap by about half.
    m_traceStep = (region.lastTrace - region.firstTrace) / 2;
    table->setValue(kFirstTraceId, QString::number(region.firstTrace));
    table->setValue(kLastTraceId, QString::number(region.lastTrace));
    // Both ids are written by now. A directly connected slot runs while regionImage is still null,
    // so hasRegion() is false for it.
    emit updateRenderArea();
    services.writeDebugLog(QStringLiteral("Panorama image get: %1x%2, traces from %3 to %4")
                               .arg(region.image.width())
                               .arg(region.image.height())
                               .arg(region.firstTrace)
                               .arg(region.lastTrace),
                           0);
    regionImage = region.image;
}

void PanoramaRenderArea::resizeUpdateTimerTimeout()
{
    resized = true;
    update();
}

void PanoramaRenderArea::resizeEvent(QResizeEvent *)
{
    // Each resize restarts the wait, so dragging the border fetches only after a pause of 200 ms;
    // until then the old region is painted.
    resizeTimer->start(kResizeDelayMs);
}

void PanoramaRenderArea::mousePressEvent(QMouseEvent *event)
{
    event->ignore();
}

void PanoramaRenderArea::paintEvent(QPaintEvent *)
{
    // The first fetch waits for the first paint, when the widget has its size.
    if (needRegion || resized)
        fetchRegion();
    needRegion = false;
    resized = false;
    QPainter painter(this);
    // Black also where a region fetched before a resize does not reach.
    if (regionImage.isNull() || regionImage.width() < width() || regionImage.height() < height())
        painter.fillRect(rect(), Qt::black);
    if (!regionImage.isNull())
        painter.drawImage(0, 0, regionImage);
}
