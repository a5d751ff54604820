#include "basewidget.h"

#include "application.h"

#include <QResizeEvent>

BaseWidget::BaseWidget(QWidget *parent)
    : QWidget(parent)
{
    setAttribute(Qt::WA_NoSystemBackground);
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void BaseWidget::resizeEvent(QResizeEvent *event)
{
    if (CApplication *a = vxApp())
        a->writeDebugLog(QStringLiteral("Resize event for the base widget %1x%2")
                             .arg(event->size().width())
                             .arg(event->size().height()),
                         0);
    emit widgetResized();
}
