/*
 * Builds a slider captioned by a title above it and a text on each side. The child widgets and the
 * layout are parented to this widget, which deletes them with itself.
 */
#include "titledsliderwidget.h"

#include <QGridLayout>
#include <QLabel>
#include <QSlider>

CTitledSliderWidget::CTitledSliderWidget(const QString &title, const QString &leftText, const QString &rightText,
                                         QWidget *parent)
    : QWidget(parent)
{
    slider = new QSlider(Qt::Horizontal, this);
    titleLabel = new QLabel(title, this);
    titleLabel->setAlignment(Qt::AlignCenter);
    leftLabel = new QLabel(leftText, this);
    leftLabel->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    rightLabel = new QLabel(rightText, this);
    rightLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    layout = new QGridLayout(this);
    layout->setContentsMargins(3, 0, 3, 5);
    layout->setSpacing(3);
    // The title spans all three columns, so its length does not widen the left text's column
    // alone.
    layout->addWidget(titleLabel, 0, 0, 1, 3, Qt::AlignCenter);
    layout->addWidget(leftLabel, 1, 0);
    layout->addWidget(slider, 1, 1);
    layout->addWidget(rightLabel, 1, 2);
}
