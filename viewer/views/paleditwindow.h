#pragma once

#include <QDialog>

class DisplayHost;
class PalEditRenderArea;
class QHBoxLayout;
class QPushButton;
class QVBoxLayout;

// The palette editor dialog: "Ok" writes the keys to the palette file, "Cancel" and the close
// button leave the file as it was.
class CPalEditWindow : public QDialog
{
    Q_OBJECT

public:
    CPalEditWindow(DisplayHost *host, const QString &relativePath, QWidget *parent = nullptr);

    PalEditRenderArea *editArea() const { return renderArea; }

public slots:
    void okButtonClickedSlot(bool checked = false);
    void cancelButtonClickedSlot(bool checked = false);

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    PalEditRenderArea *renderArea;
    QVBoxLayout *mainLayout;
    QHBoxLayout *buttonLayout;
    QPushButton *okButton;
    QPushButton *cancelButton;
};
