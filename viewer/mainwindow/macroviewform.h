#pragma once

#include "ui_macroviewformbase.h"

#include <QDialog>

// Lists the steps of the macro, one text a line.
class MacroViewForm : public QDialog, public Ui::MacroViewFormBase
{
    Q_OBJECT

public:
    explicit MacroViewForm(QWidget *parent = nullptr);

    void setMacroTexts(const QStringList &texts);

public slots:
    void slotAccepted() {}
};
