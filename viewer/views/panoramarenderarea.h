#pragma once

#include "panoramareader.h"

#include <QImage>
#include <QWidget>

#include <memory>

class ProgramServices;
class QTimer;

// The part of the camera panorama around one trace, fetched from the panorama library at the
// widget's own size. The panorama file is opened once, when the widget is built; without the
// library (or without a file) the widget paints black and its arrows move nothing.
//
// It tells the radargram view which traces it shows through the view-parameter table: id 1 the
// trace it is centred on, ids 2 and 3 the first and the last trace of the region ("0" and "0"
// when there is no panorama).
class PanoramaRenderArea : public QWidget
{
    Q_OBJECT

public:
    static constexpr int kCurrentTraceId = 1;
    static constexpr int kFirstTraceId = 2;
    static constexpr int kLastTraceId = 3;
    static constexpr int kResizeDelayMs = 200;

    // `traceCount`: traces of the radargram, the farthest the right arrow goes.
    PanoramaRenderArea(ProgramServices &services, const QString &panoramaFile, int traceCount,
                       const QString &library = PanoramaReader::defaultLibrary(), QWidget *parent = nullptr);
    ~PanoramaRenderArea() override;

    QSize sizeHint() const override { return QSize(500, 100); }
    QSize minimumSizeHint() const override { return QSize(100, 100); }

    void moveToTrace(int trace);
    void fetchRegion();

    int currentTrace() const { return m_currentTrace; }
    int traceStep() const { return m_traceStep; }
    bool hasLibrary() const { return reader->isLoaded(); }
    bool hasRegion() const { return !regionImage.isNull(); }

public slots:
    void shiftLeft();
    void shiftRight();
    void resizeUpdateTimerTimeout();

signals:
    void updateRenderArea();

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;

private:
    void openPanorama(const QString &panoramaFile);

    ProgramServices &services;
    std::unique_ptr<PanoramaReader> reader;
    int traceCount = 0;
    QImage regionImage;
    int m_traceStep = 0;
    bool needRegion = true;
    int m_currentTrace = 0;
    bool resized = false;
    QTimer *resizeTimer = nullptr;
};
