#pragma once

#include "ui_aboutformbase.h"

#include <QDialog>

// The version and build date of the launcher, shown modally from the additional settings.
class AboutForm : public QDialog
{
    Q_OBJECT
public:
    explicit AboutForm(QWidget *parent = nullptr, Qt::WindowFlags flags = Qt::WindowFlags());
    ~AboutForm() override;

    const Ui::AboutFormBase &form() const { return ui; }

private:
    Ui::AboutFormBase ui;
};
