#include "labelsform.h"

#include "colorwidget.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

LabelsForm::LabelsForm(const QString &text, QRgb colour, bool hasPosition, bool newLabel, bool localObject,
                       QWidget *parent, Qt::WindowFlags flags)
    : QDialog(parent, flags)
{
    setWindowTitle(newLabel ? tr("Append new label") : tr("Edit label parameters"));
    auto *box = new QVBoxLayout(this);
    auto *form = new QFormLayout;
    m_text = new QLineEdit(text, this);
    m_text->setObjectName(QStringLiteral("leText"));
    m_colour = new ColorWidget(this);
    m_colour->setObjectName(QStringLiteral("colorWidget"));
    m_colour->setColor(colour);
    m_colour->setMaximumHeight(m_text->sizeHint().height());
    form->addRow(tr("Text"), m_text);
    form->addRow(tr("Color"), m_colour);
    box->addLayout(form);
    m_position = new QCheckBox(tr("Depth position"), this);
    m_position->setObjectName(QStringLiteral("ckPosition"));
    m_position->setChecked(hasPosition || newLabel);
    box->addWidget(m_position);
    m_localObject = new QCheckBox(tr("Local object"), this);
    m_localObject->setObjectName(QStringLiteral("ckLocalObject"));
    m_localObject->setChecked(localObject);
    m_type = new QComboBox(this);
    m_type->setObjectName(QStringLiteral("cbType"));
    m_type->addItems({tr("Circle"), tr("Triangle"), tr("Square"), tr("Diamond"), tr("Rectangle"), tr("Star")});
    m_type->setEnabled(localObject);
    connect(m_localObject, &QCheckBox::toggled, m_type, &QWidget::setEnabled);
    auto *typeRow = new QHBoxLayout;
    typeRow->addWidget(m_localObject);
    typeRow->addWidget(m_type);
    box->addLayout(typeRow);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    if (!newLabel) {
        auto *del = new QPushButton(tr("Delete"), this);
        del->setObjectName(QStringLiteral("btDelete"));
        del->setAutoDefault(false);
        connect(del, &QPushButton::clicked, this, [this] {
            m_delete = true;
            accept();
        });
        buttons->addWidget(del);
    }
    auto *ok = new QPushButton(tr("Ok"), this);
    ok->setObjectName(QStringLiteral("btOk"));
    ok->setDefault(true);
    auto *cancel = new QPushButton(tr("Cancel"), this);
    cancel->setObjectName(QStringLiteral("btCancel"));
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    buttons->addWidget(ok);
    buttons->addWidget(cancel);
    box->addLayout(buttons);
}

QString LabelsForm::text() const
{
    return m_text->text();
}

QRgb LabelsForm::color() const
{
    return m_colour->color();
}

bool LabelsForm::positionChecked() const
{
    return m_position->isChecked();
}

int LabelsForm::localObjectType() const
{
    return m_localObject->isChecked() ? m_type->currentIndex() + 1 : 0;
}

void LabelsForm::setLocalObjectType(int type)
{
    if (type >= 1 && type <= 6)
        m_type->setCurrentIndex(type - 1);
}
