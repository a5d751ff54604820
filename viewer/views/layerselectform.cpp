/*
 * Builds a modal-style choice of one layer from a channel's layers, as they are when the dialog is
 * constructed. Each layer adds a radio button and a colour swatch to a scrolled grid, and the
 * button's place in m_buttons is the layer index. The caller reads the choice with selectedLayer
 * after the dialog is accepted.
 */
#include "layerselectform.h"

#include "colorwidget.h"
#include "layerstore.h"

#include <QCoreApplication>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QVBoxLayout>

LayerSelectForm::LayerSelectForm(const LayerStore &layers, int channel, QWidget *parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint)
{
    setWindowTitle(tr("Layer selection"));
    resize(200, 350);
    auto *box = new QVBoxLayout(this);
    box->setContentsMargins(5, 5, 5, 5);
    box->addWidget(new QLabel(tr("Please, select a layer to alignment"), this));

    auto *scroll = new QScrollArea(this);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setWidgetResizable(false);
    auto *list = new QWidget;
    auto *grid = new QGridLayout(list);
    const int count = layers.layerCount(channel);
    for (int i = 0; i < count; ++i) {
        // The caption counts from 1, the index from 0: the button "3" stands for layer 2.
        auto *button = new QRadioButton(QString::number(i + 1), list);
        // Radio buttons with the same parent exclude each other, so with this start one stays
        // checked whenever the channel has layers.
        if (i == 0)
            button->setChecked(true);
        auto *swatch = new ColorWidget(list);
        swatch->setColor(layers.layerColor(channel, i));
        swatch->setSelectable(false);
        swatch->setMaximumHeight(button->sizeHint().height());
        grid->addWidget(button, i, 0);
        grid->addWidget(swatch, i, 1);
        m_buttons << button;
    }
    // The scroll area leaves its widget's size alone, so the list must take its size from the
    // filled grid first. setWidget then takes ownership of the list, which was created without a
    // parent.
    list->adjustSize();
    scroll->setWidget(list);
    box->addWidget(scroll);

    auto *buttons = new QHBoxLayout;
    auto *ok = new QPushButton(tr("Ok"), this);
    auto *cancel = new QPushButton(tr("Cancel"), this);
    buttons->addStretch(10);
    buttons->addWidget(ok, 2);
    buttons->addWidget(cancel, 2);
    box->addLayout(buttons);
    connect(ok, &QPushButton::clicked, this, &LayerSelectForm::okButtonClickedSlot);
    connect(cancel, &QPushButton::clicked, this, &LayerSelectForm::cancelButtonClickedSlot);
}

int LayerSelectForm::selectedLayer() const
{
    for (int i = 0; i < m_buttons.size(); ++i)
        if (m_buttons[i]->isChecked())
            return i;
    // A channel without layers ends here too, with the same value as a choice of the first layer.
    return 0;
}

void LayerSelectForm::okButtonClickedSlot(bool)
{
    accept();
}

void LayerSelectForm::cancelButtonClickedSlot(bool)
{
    reject();
}

void LayerSelectForm::keyPressEvent(QKeyEvent *event)
{
    // Shifted keys are the main window's shortcuts.
    if ((event->modifiers() & Qt::ShiftModifier) && parentWidget()) {
        // Delivered before sendEvent returns, and QDialog does not get the key: Shift+Escape does
        // not reject the dialog here.
        QCoreApplication::sendEvent(parentWidget(), event);
        return;
    }
    QDialog::keyPressEvent(event);
}
