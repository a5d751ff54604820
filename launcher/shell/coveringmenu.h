#pragma once

class QKeyEvent;
class QWheelEvent;

// A menu that lies over the main window's buttons as a window of its own. While it is up the
// main window draws no buttons and hands it everything the operator does there: the mouse only
// brings the menu to the front, keys and the wheel are the menu's.
class CoveringMenu
{
public:
    virtual ~CoveringMenu() = default;

    virtual void activateMenuWindow() = 0;
    virtual void handleKey(QKeyEvent *event) = 0;
    virtual void handleWheel(QWheelEvent *event) = 0;
};
