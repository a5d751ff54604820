/*
 * Builds a two-row grid with the arrows in the lower row and leaves the upper row for a widget
 * that the derived class supplies later.
 */
#include "picturedialog.h"

#include <QCoreApplication>
#include <QGridLayout>
#include <QIcon>
#include <QKeyEvent>
#include <QPushButton>

PictureDialog::PictureDialog(QWidget *parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMaximizeButtonHint
                          | Qt::WindowCloseButtonHint)
{
    setAttribute(Qt::WA_NoSystemBackground);
    auto *layout = new QGridLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    left = new QPushButton(QIcon(QStringLiteral(":/Images_VX_Viewer/left_arroy.bmp")), QString(), this);
    right = new QPushButton(QIcon(QStringLiteral(":/Images_VX_Viewer/right_arroy.bmp")), QString(), this);
    // Clicking an arrow must not take the focus from the picture widget.
    left->setFocusPolicy(Qt::NoFocus);
    right->setFocusPolicy(Qt::NoFocus);
    layout->addWidget(left, 1, 0);
    layout->addWidget(right, 1, 1);
}

void PictureDialog::setPictureWidget(QWidget *widget)
{
    // The cast holds because the constructor installs a QGridLayout; the widget spans both button
    // columns.
    static_cast<QGridLayout *>(layout())->addWidget(widget, 0, 0, 1, 2);
    widget->setFocus();
}

void PictureDialog::keyPressEvent(QKeyEvent *event)
{
    // With a parent, QDialog's own handling is skipped, so Escape does not close the dialog here.
    if (parentWidget())
        QCoreApplication::sendEvent(parentWidget(), event);
    else
        QDialog::keyPressEvent(event);
}
