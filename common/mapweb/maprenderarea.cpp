#include "maprenderarea.h"

#include <QResizeEvent>

MapRenderArea::MapRenderArea(QWidget *parent, const LogSink &log)
    : QWebEngineView(parent)
    , log(log)
{
}

void MapRenderArea::resizeEvent(QResizeEvent *event)
{
    // The web view lays out its own render widget; the page learns its size from that.
    QWebEngineView::resizeEvent(event);
    const QSize size = event->size();
    log.writeDebug(QStringLiteral("Map window resize (%1x%2)").arg(size.width()).arg(size.height()));
    page()->runJavaScript(QStringLiteral("elem = document.getElementById(\"map\");\n"
                                         "if (elem) { elem.style.width = '%1px';\n"
                                         "elem.style.height = '%2px'; }")
                              .arg(size.width())
                              .arg(size.height()));
    emit windowResizeSignal();
}
