#include "kernform.h"

#include "layerstore.h"

#include <QCloseEvent>
#include <QColorDialog>
#include <QLabel>
#include <QListWidget>
#include <QPixmap>
#include <QPushButton>
#include <QVBoxLayout>

#include <map>

KernForm::KernForm(LayerStore *layers, QWidget *parent, Qt::WindowFlags flags)
    : QWidget(parent, flags)
    , m_store(layers)
    , m_list(new QListWidget(this))
{
    setWindowTitle(tr("Bottom sample"));
    setAutoFillBackground(true);
    auto *box = new QVBoxLayout(this);
    box->addWidget(new QLabel(tr("Bottom sample"), this));
    box->addWidget(m_list);
    auto *close = new QPushButton(tr("Close"), this);
    box->addWidget(close);
    connect(close, &QPushButton::clicked, this, &QWidget::close);
    connect(m_list, &QListWidget::itemDoubleClicked, this, [this](QListWidgetItem *item) { pickColour(m_list->row(item)); });
    resize(180, 220);
}

void KernForm::setPosition(int channel, int trace)
{
    m_channel = channel;
    m_trace = trace;
    m_list->clear();
    m_layers.clear();
    if (!m_store)
        return;
    std::multimap<int, int> bySample;
    for (int i = 0; i < m_store->layerCount(channel); ++i) {
        const int s = m_store->layerPoint(channel, trace, i);
        if (s >= 0)
            bySample.emplace(s, i);
    }
    for (const auto &[sample, layer] : bySample) {
        QPixmap swatch(16, 16);
        swatch.fill(QColor::fromRgb(m_store->layerColor(channel, layer)));
        m_list->addItem(new QListWidgetItem(QIcon(swatch), tr("Layer %1: sample %2").arg(layer + 1).arg(sample)));
        m_layers << layer;
    }
}

void KernForm::pickColour(int row)
{
    if (!m_store || row < 0 || row >= m_layers.size())
        return;
    const int layer = m_layers[row];
    const QColor c = QColorDialog::getColor(QColor::fromRgb(m_store->layerColor(m_channel, layer)), this);
    if (!c.isValid())
        return;
    m_store->setLayerColor(m_channel, layer, c.rgb());
    setPosition(m_channel, m_trace);
    emit colorChanged(layer);
}

void KernForm::closeEvent(QCloseEvent *event)
{
    emit windowClosed();
    event->accept();
}
