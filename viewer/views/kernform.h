#pragma once

#include <QWidget>

class LayerStore;
class QListWidget;

// The "Bottom sample" panel: the sequence of layers that have a boundary at one trace of one
// channel, top to bottom, each with its colour, which the user may change here.
class KernForm : public QWidget
{
    Q_OBJECT

public:
    KernForm(LayerStore *layers, QWidget *parent = nullptr, Qt::WindowFlags flags = {});

    void setPosition(int channel, int trace);
    // Layer indexes listed, top to bottom.
    QList<int> shownLayers() const { return m_layers; }

signals:
    void windowClosed();
    void colorChanged(int layer);

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    void pickColour(int row);

    LayerStore *m_store;
    QListWidget *m_list;
    QList<int> m_layers;
    int m_channel = -1;
    int m_trace = -1;
};
