/*
 * Edits working copies of an area's two colours, each previewed as the background of its own
 * scene, while the description and the filling flag stay in their widgets. The constructor loads
 * everything from the area, the colour buttons change only the working copies, and acceptance
 * writes all four values back together.
 */
#include "areasform.h"

#include <QColorDialog>
#include <QGraphicsScene>

AreasForm::AreasForm(RaArea *area, QWidget *parent, Qt::WindowFlags)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint)
    , m_area(area)
    , m_border(area->borderColour)
    , m_fill(area->fillColour)
    , m_sceneB(new QGraphicsScene)
    , m_sceneF(new QGraphicsScene)
{
    // Creates the widgets used below, so it has to run before any of them is touched.
    setupUi(this);
    m_sceneB->setBackgroundBrush(QBrush(QColor::fromRgb(m_border), Qt::SolidPattern));
    m_sceneF->setBackgroundBrush(QBrush(QColor::fromRgb(m_fill), Qt::SolidPattern));
    graphicsViewB->setScene(m_sceneB);
    graphicsViewF->setScene(m_sceneF);
    leDescription->setText(area->description);
    ckFilling->setChecked(area->filled);
    connect(this, &QDialog::accepted, this, &AreasForm::slotAccepted);
    connect(btColorB, &QPushButton::clicked, this, &AreasForm::btColorBClicked);
    connect(btColorF, &QPushButton::clicked, this, &AreasForm::btColorFClicked);
}

AreasForm::~AreasForm()
{
    // The views outlive this body, as child widgets go later, so they let go of the scenes before
    // those are deleted.
    graphicsViewB->setScene(nullptr);
    graphicsViewF->setScene(nullptr);
    delete m_sceneB;
    delete m_sceneF;
}

void AreasForm::btColorBClicked(bool)
{
    pickColour(m_border, m_sceneB, tr("Border's color"));
}

void AreasForm::btColorFClicked(bool)
{
    pickColour(m_fill, m_sceneF, tr("Filling color"));
}

void AreasForm::pickColour(QRgb &working, QGraphicsScene *scene, const QString &title)
{
    const QColor c = QColorDialog::getColor(QColor::fromRgb(working), this, title);
    if (!c.isValid())
        return;
    // rgb() drops any transparency, so a picked colour is stored with alpha 255.
    working = c.rgb();
    scene->setBackgroundBrush(QBrush(c, Qt::SolidPattern));
}

void AreasForm::slotAccepted()
{
    m_area->borderColour = m_border;
    m_area->fillColour = m_fill;
    m_area->description = leDescription->text();
    m_area->filled = ckFilling->isChecked();
}
