#pragma once

#include <QWidget>

class QWheelEvent;

// The launcher's window until the main menu joins the program: a plain window titled with the
// program's version.
class StandInWindow : public QWidget
{
    Q_OBJECT
public:
    explicit StandInWindow(const QString &version, QWidget *parent = nullptr);

public slots:
    // The program's wheel arrives here; the plain window has nothing to turn.
    void mouseWheelSlot(QWheelEvent *event);
};
