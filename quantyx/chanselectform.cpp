/*
 * Lays out a dialog with two radio buttons, Ok and Cancel, all in code. The push buttons only end
 * the dialog through accept and reject, while the choice stays in the radio buttons.
 * selectedChannel reads it from there and answers the same way after a cancel, so the dialog's
 * result has to be checked first.
 */
#include "chanselectform.h"

#include <QCoreApplication>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QPushButton>
#include <QRadioButton>
#include <QSpacerItem>

namespace {
// Looks texts up under the context ChanSelectFormBase, not the class name that tr() would use.
// Without a matching translation the source text comes back.
QString tr8(const char *text)
{
    return QCoreApplication::translate("ChanSelectFormBase", text);
}
} // namespace

ChanSelectForm::ChanSelectForm(QWidget *parent)
    : QDialog(parent)
{
    if (objectName().isEmpty())
        setObjectName(QStringLiteral("ChanSelectFormBase"));
    resize(346, 176);
    auto *outer = new QGridLayout(this);
    outer->setObjectName(QStringLiteral("gridLayout_2"));
    outer->setSpacing(6);
    outer->setContentsMargins(11, 11, 11, 11);

    groupBox = new QGroupBox(this);
    groupBox->setObjectName(QStringLiteral("groupBox"));
    auto *inner = new QGridLayout(groupBox);
    inner->setObjectName(QStringLiteral("gridLayout"));
    inner->setSpacing(6);
    inner->setContentsMargins(11, 11, 11, 11);
    rbChannel1 = new QRadioButton(groupBox);
    rbChannel1->setObjectName(QStringLiteral("rbChannel1"));
    rbChannel2 = new QRadioButton(groupBox);
    rbChannel2->setObjectName(QStringLiteral("rbChannel2"));
    inner->addWidget(rbChannel1, 0, 0);
    inner->addWidget(rbChannel2, 1, 0);
    outer->addWidget(groupBox, 0, 0);

    auto *buttons = new QHBoxLayout();
    buttons->setObjectName(QStringLiteral("horizontalLayout"));
    buttons->setSpacing(6);
    buttons->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    btOk = new QPushButton(this);
    btOk->setObjectName(QStringLiteral("btOk"));
    btCancel = new QPushButton(this);
    btCancel->setObjectName(QStringLiteral("btCancel"));
    buttons->addWidget(btOk);
    buttons->addWidget(btCancel);
    outer->addLayout(buttons, 1, 0);

    setWindowTitle(tr8("Выбор канала"));
    groupBox->setTitle(tr8("Выберите канал для загрузки"));
    rbChannel1->setText(tr8("1 канал"));
    rbChannel2->setText(tr8("2 канал"));
    btOk->setText(tr8("Ok"));
    btCancel->setText(tr8("Отмена"));

    connect(btOk, &QPushButton::clicked, this, &QDialog::accept);
    connect(btCancel, &QPushButton::clicked, this, &QDialog::reject);

    setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint | Qt::WindowTitleHint);
    // One channel is chosen from the start, so Ok cannot be pressed with no choice made.
    rbChannel1->setChecked(true);
}

// The radio buttons share a parent and so exclude each other; channel 1 unchecked therefore means
// 2.
int ChanSelectForm::selectedChannel() const
{
    return rbChannel1->isChecked() ? 1 : 2;
}
