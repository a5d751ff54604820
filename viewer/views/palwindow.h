#pragma once

#include <QDialog>

class DisplayHost;
class PalRenderArea;
class QHBoxLayout;
class QPushButton;
class QScrollArea;
class QVBoxLayout;

// The palette selection dialog of one channel: the palette list, and buttons to create a
// palette, edit the channel's palette and delete it.
class CPalWindow : public QDialog
{
    Q_OBJECT

public:
    explicit CPalWindow(DisplayHost *host, QWidget *parent = nullptr);

    void setChannel(int channel);
    PalRenderArea *listArea() const { return renderArea; }

signals:
    void updateRenderArea();
    void paletteChanged();

public slots:
    void paletteChangedSlot();
    void createButtonClickedSlot(bool checked = false);
    void editButtonClickedSlot(bool checked = false);
    void deleteButtonClickedSlot(bool checked = false);
    void palDoubleClickSlot();
    void updateRenderAreaSlot();

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    void updateButtons();
    void refreshList();

    DisplayHost *host;
    PalRenderArea *renderArea;
    QVBoxLayout *mainLayout;
    QHBoxLayout *buttonLayout;
    QScrollArea *scrollArea;
    QPushButton *createButton;
    QPushButton *editButton;
    QPushButton *deleteButton;
    int channel = 1;
};
