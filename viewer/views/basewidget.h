#pragma once

#include <QWidget>

// The plain widget of the main window that carries the radargram view; it tells the main window
// when its size changes so that the view can be fitted again.
class BaseWidget : public QWidget
{
    Q_OBJECT

public:
    explicit BaseWidget(QWidget *parent = nullptr);

signals:
    void widgetResized();

protected:
    void resizeEvent(QResizeEvent *event) override;
};
