/*
 * Reads the channel from two radio buttons: anything but the first counts as 2.
 */
#include "chanselectform.h"

ChanSelectForm::ChanSelectForm(QWidget *parent)
    : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint | Qt::WindowTitleHint)
{
    setupUi(this);
}

int ChanSelectForm::selectedChannel() const
{
    return rbChannel1->isChecked() ? 1 : 2;
}
