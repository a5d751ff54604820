#pragma once

#include <QWidget>

class ProgramServices;

// The plain widget of a main window that carries the radargram view; it tells the main window
// when its size changes so that the view can be fitted again. Shared by the viewer and the
// acquisition program; with `services` every resize is written to the program's debug log.
class BaseWidget : public QWidget
{
    Q_OBJECT

public:
    explicit BaseWidget(QWidget *parent = nullptr, ProgramServices *services = nullptr);

signals:
    void widgetResized();

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    ProgramServices *services;
};
