#pragma once

#include <QGraphicsView>
#include <QRgb>

class QGraphicsScene;

// A clickable colour swatch: a left click opens the colour dialog while the owner allows it.
class ColorWidget : public QGraphicsView
{
    Q_OBJECT

public:
    explicit ColorWidget(QWidget *parent = nullptr);

    void setColor(QRgb colour);
    QRgb color() const { return m_colour; }
    void setSelectable(bool on) { m_selectable = on; }
    bool isSelectable() const { return m_selectable; }

signals:
    void colorChanged();

protected:
    void mousePressEvent(QMouseEvent *event) override;

private:
    QGraphicsScene *m_scene;
    QRgb m_colour = 0;
    bool m_selectable = true;
};
