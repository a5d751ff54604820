#pragma once

#include <QDialog>
#include <QList>

class LayerStore;
class QRadioButton;

// Picks one layer of a channel (for the alignment by a layer): one radio button per layer with
// the layer's colour beside it.
class LayerSelectForm : public QDialog
{
    Q_OBJECT

public:
    // The layers come from the store the viewer's document keeps beside the radargram.
    LayerSelectForm(const LayerStore &layers, int channel, QWidget *parent = nullptr);

    // Index of the first selected button; 0 when none is selected.
    int selectedLayer() const;

public slots:
    void okButtonClickedSlot(bool checked = false);
    void cancelButtonClickedSlot(bool checked = false);

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    QList<QRadioButton *> m_buttons;
};
