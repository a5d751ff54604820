/*
 * Titles an otherwise plain window and ignores the wheel.
 */
#include "standinwindow.h"

StandInWindow::StandInWindow(const QString &version, QWidget *parent)
    : QWidget(parent)
{
    setWindowTitle(QStringLiteral("Trakmore version %1").arg(version));
}

// Needs a body because moc's generated code calls it.
void StandInWindow::mouseWheelSlot(QWheelEvent *)
{
}
