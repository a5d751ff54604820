/*
 * Leaves all painting of its area to the code that draws on it and announces each resize, logged
 * first when services are given.
 */
#include "basewidget.h"

#include "programservices.h"

#include <QResizeEvent>

BaseWidget::BaseWidget(QWidget *parent, ProgramServices *services)
    : QWidget(parent)
    , services(services)
{
    // Qt erases nothing before a paint, so whatever draws here must cover every pixel.
    setAttribute(Qt::WA_NoSystemBackground);
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void BaseWidget::resizeEvent(QResizeEvent *event)
{
    if (services)
        services->writeDebugLog(QStringLiteral("Resize event for the base widget %1x%2")
                                    .arg(event->size().width())
                                    .arg(event->size().height()),
                                0);
    emit widgetResized();
}
