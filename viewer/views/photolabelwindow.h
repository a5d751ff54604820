#pragma once

#include "photolabelrenderarea.h"
#include "picturedialog.h"

class ProgramServices;

// The photo label dialog of the viewer: the photo of one photo label, arrows that ask the
// radargram view for the previous or the next photo label. The main window's shortcuts keep
// working while the dialog has the focus.
class CPhotoLabelWindow : public PictureDialog
{
    Q_OBJECT

public:
    CPhotoLabelWindow(ProgramServices &services, PhotoLabelRenderArea::ImageSource source, QWidget *parent = nullptr);

    PhotoLabelRenderArea *renderArea() const { return area; }
    void setLabel(int id);

public slots:
    void shiftLeft();
    void shiftRight();

signals:
    void changeSelectedLabelNum(int step);
    void clearLabelNum();

protected:
    bool event(QEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    ProgramServices &services;
    PhotoLabelRenderArea *area = nullptr;
};
