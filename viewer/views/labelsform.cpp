/*
 * Edits one label from plain values handed to the constructor and keeps the outcome for the caller
 * to read after the dialog is accepted. Ok and a confirmed Delete both end in acceptance, so
 * deleteRequested() has to be asked before the other getters are used. The local object box
 * governs the depth box and the marker box: its slot sets them at construction as well as on a
 * click.
 */
#include "labelsform.h"

#include "labelmarkers.h"
#include "labeltextnote.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QComboBox>
#include <QGraphicsScene>
#include <QGraphicsView>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>

LabelsForm::LabelsForm(const QString &text, QRgb colour, bool useDepth, bool isNew, int objectType,
                       QWidget *parent, Qt::WindowFlags f)
    : QDialog(parent, f | Qt::Dialog | Qt::WindowTitleHint), m_colour(colour)
{
    resize(458, 227);
    auto *grid = new QGridLayout(this);
    auto *caption = new QLabel(QCoreApplication::translate("LabelsFormBase", "Label name"), this);
    caption->setObjectName(QStringLiteral("label"));
    leLabelName = new QLineEdit(this);
    leLabelName->setObjectName(QStringLiteral("leLabelName"));
    grid->addWidget(caption, 0, 0);
    grid->addWidget(leLabelName, 0, 1, 1, 3);

    ckUseDepth = new QCheckBox(QCoreApplication::translate("LabelsFormBase", "Use depth"), this);
    ckUseDepth->setObjectName(QStringLiteral("ckUseDepth"));
    graphicsView = new QGraphicsView(this);
    graphicsView->setObjectName(QStringLiteral("graphicsView"));
    graphicsView->setMaximumSize(112, 34);
    btColor = new QPushButton(QCoreApplication::translate("LabelsFormBase", "Color"), this);
    btColor->setObjectName(QStringLiteral("btColor"));
    // Without this the button would take Enter while it has the focus and open the colour dialog;
    // now Enter goes to the default button, Ok.
    btColor->setAutoDefault(false);
    grid->addWidget(ckUseDepth, 1, 0, 1, 2);
    grid->addWidget(graphicsView, 1, 2);
    grid->addWidget(btColor, 1, 3);

    ckLocalObject = new QCheckBox(QCoreApplication::translate("LabelsFormBase", "Local object"), this);
    ckLocalObject->setObjectName(QStringLiteral("ckLocalObject"));
    cbLocalObjecjType = new QComboBox(this);
    cbLocalObjecjType->setObjectName(QStringLiteral("cbLocalObjecjType"));
    grid->addWidget(ckLocalObject, 2, 0, 1, 2);
    grid->addWidget(cbLocalObjecjType, 2, 2, 1, 2);
    auto *note = new LabelTextNote(leLabelName, this);
    grid->addWidget(note, 3, 0, 1, 4, Qt::AlignTop);
    grid->setRowStretch(3, 1);

    auto *buttons = new QHBoxLayout;
    btDelete = new QPushButton(QCoreApplication::translate("LabelsFormBase", "Delete"), this);
    btDelete->setObjectName(QStringLiteral("btDelete"));
    btDelete->setAutoDefault(false);
    btOk = new QPushButton(QCoreApplication::translate("LabelsFormBase", "Ok", "Solvers list dialog"), this);
    btOk->setObjectName(QStringLiteral("btOk"));
    btOk->setDefault(true);
    btCancel = new QPushButton(QCoreApplication::translate("LabelsFormBase", "Cancel", "Solvers list dialog"), this);
    btCancel->setObjectName(QStringLiteral("btCancel"));
    buttons->addWidget(btDelete);
    buttons->addStretch(1);
    buttons->addWidget(btOk);
    buttons->addWidget(btCancel);
    grid->addLayout(buttons, 4, 0, 1, 4);
    connect(btOk, &QPushButton::clicked, this, &QDialog::accept);
    connect(btCancel, &QPushButton::clicked, this, &QDialog::reject);

    note->setLabelText(text);
    ckUseDepth->setChecked(useDepth);
    connect(ckLocalObject, &QCheckBox::stateChanged, this, &LabelsForm::localObjectStateChanged);
    // A label placed without a depth cannot gain one here: the click gave none.
    ckUseDepth->setVisible(isNew || useDepth);
    btDelete->setVisible(!isNew);
    ckLocalObject->setChecked(objectType != 0);
    LabelMarkers::fill(cbLocalObjecjType);
    // Type 3 selects index 2. A value outside 1 to 6 selects nothing, which undoes the first entry
    // the box made current when it was filled.
    cbLocalObjecjType->setCurrentIndex(objectType >= 1 && objectType <= 6 ? objectType - 1 : -1);
    // Called by hand since setting an unchecked box to unchecked emits no signal, which would
    // leave the marker box of a plain label enabled. For a checked box the slot runs again now
    // that the markers exist, and gives the first marker to an object whose type was out of range.
    localObjectStateChanged(ckLocalObject->checkState());
    setWindowTitle(isNew ? tr("Append new label") : tr("Edit label parameters"));
    m_scene = new QGraphicsScene(this);
    graphicsView->setScene(m_scene);
    showColour();
    connect(this, &QDialog::accepted, this, &LabelsForm::slotAccepted);
    connect(btDelete, &QPushButton::clicked, this, &LabelsForm::btDeleteClicked);
    connect(btColor, &QPushButton::clicked, this, &LabelsForm::btColorClicked);
}

QString LabelsForm::labelText() const
{
    return leLabelName->text();
}

bool LabelsForm::useDepth() const
{
    return ckUseDepth->isChecked();
}

uchar LabelsForm::localObjectType() const
{
    return ckLocalObject->isChecked() ? uchar(cbLocalObjecjType->currentIndex() + 1) : 0;
}

void LabelsForm::slotAccepted() {}

void LabelsForm::btDeleteClicked(bool)
{
    if (QMessageBox::question(this, tr("Confirmation"), tr("Are you sure to delete a label?"),
                              QMessageBox::Yes | QMessageBox::No, QMessageBox::NoButton)
        != QMessageBox::Yes)
        return;
    // Set before accept(), so that a listener to the accepted signal already sees it. An answer
    // other than Yes leaves the dialog open.
    m_deleteRequested = true;
    accept();
}

void LabelsForm::btColorClicked(bool)
{
    // The colour member is passed by address and changes only on a confirmed choice, so a
    // cancelled one needs no repainting.
    if (LabelMarkers::chooseColour(this, tr("Label's color"), &m_colour))
        showColour();
}

// Unchecking releases the depth box but leaves it checked, and the chosen marker stays selected,
// so checking again brings it back; localObjectType() reports 0 meanwhile.
void LabelsForm::localObjectStateChanged(int)
{
    const bool local = ckLocalObject->isChecked();
    if (local) {
        // A local object always keeps its depth.
        ckUseDepth->setChecked(true);
        if (cbLocalObjecjType->currentIndex() < 0)
            cbLocalObjecjType->setCurrentIndex(0);
    }
    ckUseDepth->setEnabled(!local);
    cbLocalObjecjType->setEnabled(local);
}

void LabelsForm::showColour()
{
    m_scene->setBackgroundBrush(QColor::fromRgb(m_colour));
}
