#pragma once

#include "panoramareader.h"
#include "picturedialog.h"

class PanoramaRenderArea;
class ProgramServices;

// The panorama dialog of the viewer: the camera panorama around a trace, arrows that move it
// by half its width in traces. Closing it tells the radargram view (view parameter 4) to stop
// marking the panorama region.
class CPanoramaWindow : public PictureDialog
{
    Q_OBJECT

public:
    static constexpr int kShownId = 4;

    CPanoramaWindow(ProgramServices &services, const QString &panoramaFile, int traceCount, QWidget *parent = nullptr,
                    const QString &library = PanoramaReader::defaultLibrary());

    PanoramaRenderArea *renderArea() const { return area; }

public slots:
    void shiftLeft();
    void shiftRight();
    void updateRenderAreaSlot();

signals:
    void updateRenderArea();

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    ProgramServices &services;
    PanoramaRenderArea *area = nullptr;
};
