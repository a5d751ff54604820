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

#if defined(__SANITIZE_ADDRESS__)
// Qt WebEngine (Chromium inside libQt6WebEngineCore, not built with the sanitizers) frees some
// objects of its own with a sized delete of another size when a page goes
// (~QWebEnginePagePrivate, ~WebContentsAdapter): every frame of that report lies inside the
// library. In a sanitizer build each process that holds a web view therefore starts with that
// one check off, whoever started it (the launcher and the viewer start the map programs, which
// inherit their environment); ASAN_OPTIONS still sets every other option, and processes
// without a web view keep the check.
extern "C" const char *__asan_default_options()
{
    return "new_delete_type_mismatch=0";
}
#endif
