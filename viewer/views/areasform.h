#pragma once

#include "raarea.h"
#include "ui_areasformbase.h"

#include <QDialog>

class QGraphicsScene;

// Edits the colours, the filling and the description of one area. The caller keeps the record
// alive while the dialog runs; only an accepted dialog writes into it.
class AreasForm : public QDialog, public Ui::AreasFormBase
{
    Q_OBJECT

public:
    AreasForm(RaArea *area, QWidget *parent = nullptr, Qt::WindowFlags flags = {});
    ~AreasForm() override;

    QRgb borderColour() const { return m_border; }
    QRgb fillColour() const { return m_fill; }

public slots:
    void btColorBClicked(bool checked = false);
    void btColorFClicked(bool checked = false);
    void slotAccepted();

private:
    // A cancelled colour dialog keeps the working colour.
    void pickColour(QRgb &working, QGraphicsScene *scene, const QString &title);

    RaArea *m_area;
    QRgb m_border;
    QRgb m_fill;
    QGraphicsScene *m_sceneB;
    QGraphicsScene *m_sceneF;
};
