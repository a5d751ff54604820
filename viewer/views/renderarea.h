#pragma once

#include "channelimagebuilder.h"

#include <QPointer>
#include <QWidget>

#include <array>
#include <memory>
#include <vector>

class CApplication;
class CPalTable;
class LayerModel;
class QPainter;
class QTimer;

// The viewer's radargram view: one colour image per channel built from the gained samples of
// the application object's radargram, scaled into one or two rows, with labels, photo labels,
// locator curves, layers, areas and scales drawn over them. It owns no document data: every
// paint reads the radargram afresh, and only the two channel images are kept between paints.
class RenderArea : public QWidget
{
    Q_OBJECT

public:
    // Per-sample energy, per-trace class and the maximum of one analysed channel.
    struct EnergyResults
    {
        std::vector<float> energy;
        std::vector<quint8> classes;
        int maximum = 0;
    };

    explicit RenderArea(QWidget *parent = nullptr);
    ~RenderArea() override;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

    void setLayerModel(LayerModel *model) { m_layerModel = model; }

    int currentTrace() const { return m_currentTrace; }
    void setCurrentTrace(int trace) { m_currentTrace = trace; update(); }
    void selectTrace(int trace);
    void setSelectedSample(int sample);
    void setShowGrid(bool on);
    void setShowLayers(bool on);
    void setShowAreas(bool on);
    void setShowTI(bool on);
    void setShowRD(bool on);
    void setShowLabels(bool on);
    void setShowPhotoLabels(bool on);
    void setNormalizeTraces(bool on);
    void setHZoom(double zoom);
    void setVZoom(double zoom);
    double hZoom() const { return m_hZoom; }
    double vZoom() const { return m_vZoom; }
    void setVerticalScale(int mode);
    void setHorizontalScale(int mode);
    int verticalScale() const { return m_verticalScale; }
    int horizontalScale() const { return m_horizontalScale; }
    void setTraceWindowsOpen(bool open);
    void setPlanWindowOpen(bool open);
    void setMarkerTrace(int trace);
    void setSelectedPhotoLabel(int index);
    int selectedPhotoLabel() const { return m_selectedPhotoLabel; }
    // A new file: current trace 0, no selected photo label, no marker.
    void resetForNewFile();

    void loadPalettes();
    // Energy display of one channel's analysis results; null hides it.
    void setEnergyResults(std::shared_ptr<const EnergyResults> results);
    void setEnergyAnalysis(bool on);
    void setEnergyThreshold(int percent);
    void setEnergyHighlight(bool on);
    bool isEnergyMarked(int trace, int sample) const;

    int traceToX(int trace) const;
    int xToTrace(int x, bool widgetX) const;
    // Widget point to (trace, sample); `secondChannel` tells whether it lies in the lower row.
    QPoint widgetToImage(const QPoint &widget, bool *secondChannel = nullptr) const;
    QPoint imageToWidget(const QPoint &image, bool secondChannel) const;
    bool isInsideImages(const QPoint &widget) const;

    const QImage *channelImage(int index) const { return m_images[index].get(); }
    int rulerWidth() const { return m_rulerWidth; }
    int complexBound() const { return m_complexBound; }

signals:
    void scrollRenderArea(int dx, int dy);
    void setVisData(int trace);
    void setSampleNum(int sample);
    void showPhotoLabelWindow(int index);
    void showCoords(int trace, int sample, int secondChannel);
    void clearCoords();
    void rdChanged();
    void parsChanged();
    void layerColorChanged(int layer);
    void prepareUndoLD(int channel, int layer);
    void imSizeChanged(int top1, int height1, int top2, int height2);
    void selectedAreasChanged();
    void newLabel(int trace, QColor colour, QString text);
    void changeLabel(int id, QColor colour, QString text);
    void deleteLabel(int id);

public slots:
    void rebuildImage();
    void changeSelectedLabelNum(int delta);

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    struct Geometry
    {
        int w = 0, h = 0;
        int rows = 1;
        bool firstShown = true;
        bool secondShown = false;
        bool combined = false;
        QRect row1, row2;
        int offset = 0; // combined view: top of the first channel's data
        int boundY = 0;
    };

    CApplication *app() const;
    int viewMode() const;
    Geometry geometry() const;
    int computeRulerWidth(QPainter &painter) const;
    void clampComplexBound();
    bool buildImages();
    QList<QRect> shownRows(const Geometry &g) const;
    int rowChannel(const Geometry &g, int rowIndex) const;

    void drawImages(QPainter &p, const Geometry &g);
    void drawLabels(QPainter &p, const Geometry &g);
    void drawPhotoLabels(QPainter &p, const Geometry &g);
    void drawCurrentTrace(QPainter &p, const Geometry &g);
    void drawLocatorCurves(QPainter &p, const Geometry &g);
    void drawLayers(QPainter &p, const Geometry &g);
    void drawAreas(QPainter &p, const Geometry &g);
    void drawPanoramaRange(QPainter &p, const Geometry &g);
    void drawScales(QPainter &p, const Geometry &g, bool secondChannel, const QRect &row, int mode, int offset);
    void drawBottomScale(QPainter &p, const Geometry &g, const QRect &row);
    void drawVerticalLine(QPainter &p, const Geometry &g, int x);
    static void drawLocalObject(QPainter &p, int x, int y, int type, bool selected);

    std::unique_ptr<QImage> m_images[2];
    bool m_rebuildImages = true;
    bool m_normalizeTraces = false;
    double m_hZoom = 1.0;
    double m_vZoom = 1.0;
    std::unique_ptr<CPalTable> m_palTables[2];
    int m_currentTrace = 0;
    bool m_traceWindowsOpen = false;
    bool m_planWindowOpen = false;
    int m_complexBound = 100;
    bool m_boundDragging = false;
    bool m_showLabels = true;
    bool m_showPhotoLabels = true;
    int m_selectedPhotoLabel = -1;
    int m_verticalScale = 0;
    int m_horizontalScale = 0;
    bool m_zeroLineDragging = false;
    int m_markerTrace = -1;
    bool m_showGrid = false;
    bool m_showLayers = true;
    bool m_showAreas = true;
    bool m_showTI = true;
    bool m_showRD = true;
    bool m_energyAnalysis = false;
    bool m_energyHighlight = true;
    int m_energyThreshold = 50;
    int m_selectedSample = -1;
    bool m_traceSelected = false;
    int m_rulerWidth = 60;
    int m_currentLayer = 0;
    bool m_ldMode = false;
    std::shared_ptr<const EnergyResults> m_energy;
    LayerModel *m_layerModel = nullptr;
};
