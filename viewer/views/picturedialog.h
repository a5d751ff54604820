#pragma once

#include <QDialog>

class QPushButton;

// The frame of the panorama and photo label dialogs: the picture widget above, a left and a
// right arrow button below, keys going on to the parent window.
class PictureDialog : public QDialog
{
    Q_OBJECT

public:
    explicit PictureDialog(QWidget *parent = nullptr);

    QPushButton *leftButton() const { return left; }
    QPushButton *rightButton() const { return right; }

protected:
    // Puts the picture widget in place and gives it the focus.
    void setPictureWidget(QWidget *widget);
    void keyPressEvent(QKeyEvent *event) override;

private:
    QPushButton *left = nullptr;
    QPushButton *right = nullptr;
};
