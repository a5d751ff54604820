#pragma once

#include "ui_chanselectformbase.h"

#include <QDialog>

// Asks which channel of a two-channel radargram an export writes.
class ChanSelectForm : public QDialog, public Ui::ChanSelectFormBase
{
    Q_OBJECT

public:
    explicit ChanSelectForm(QWidget *parent = nullptr);

    // 1 or 2.
    int selectedChannel() const;
};
