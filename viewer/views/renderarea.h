#pragma once

#include "channelimagebuilder.h"
#include "channelimagewindow.h"
#include "energyanalyzer.h"

#include <QColor>
#include <QPointer>
#include <QWidget>

#include <array>
#include <memory>
#include <vector>

class CApplication;
class CPalTable;
class GPR_LinesContainer;
class KernForm;
class LayerModel;
class QPainter;
class QSoundEffect;
class QTimer;

// The viewer's radargram view: one colour picture per channel built from the gained samples of
// the application object's radargram, scaled into one or two rows, with labels, photo labels,
// locator curves, layers, areas and scales drawn over them. It owns no document data: every
// paint reads the radargram afresh. Of each channel's picture only a window of traces around
// the part on screen is built (see ChannelImageWindow), when a paint first needs it.
class RenderArea : public QWidget
{
    Q_OBJECT

public:
    using EnergyResults = ::EnergyResults;

    explicit RenderArea(QWidget *parent = nullptr);
    ~RenderArea() override;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

    // The application object's model by default.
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
    int markerTrace() const { return m_markerTrace; }
    void setSelectedPhotoLabel(int index);
    int selectedPhotoLabel() const { return m_selectedPhotoLabel; }
    // A new file: current trace 0, no selected photo label, no marker.
    void resetForNewFile();

    void loadPalettes();
    // Energy display of one channel's analysis results; null hides it.
    void setEnergyResults(std::shared_ptr<const EnergyResults> results);
    // On: analyses the shown channel and tints it; refused (nothing shown) while both channels
    // are shown, since the analysis covers one channel.
    void setEnergyAnalysis(bool on);
    bool energyAnalysis() const { return m_energyAnalysis; }
    CEnergyAnalyzer *energyAnalyzer() { return &m_energyAnalyzer; }
    void setEnergyThreshold(int percent);
    int energyThreshold() const { return m_energyThreshold; }
    bool energyHighlight() const { return m_energyHighlight; }
    bool snapToExtremum() const { return m_snapToExtremum; }
    bool penMode() const { return m_penMode; }
    bool areaMode() const { return m_areaMode; }
    bool kernMode() const { return m_kernMode; }
    bool planWindowOpen() const { return m_planWindowOpen; }
    void setEnergyHighlight(bool on);
    bool isEnergyMarked(int trace, int sample) const;

    int traceToX(int trace) const;
    int xToTrace(int x, bool widgetX) const;
    // Widget point to (trace, sample); `secondChannel` tells whether it lies in the lower row.
    QPoint widgetToImage(const QPoint &widget, bool *secondChannel = nullptr) const;
    QPoint imageToWidget(const QPoint &image, bool secondChannel) const;
    bool isInsideImages(const QPoint &widget) const;

    // --- layer tools ---
    bool setLDMode(bool on);
    // False when the user cancelled feeding the tracker, or no single channel is shown.
    bool setLDAutoMode(bool on);
    void setPenMode(bool on);
    void setTrajectoryMode(bool on);
    void setCutMode(bool on);
    void setKernMode(bool on);
    void setCurrentLayer(int layer);
    int currentLayer() const { return m_currentLayer; }
    void setSnapToExtremum(bool on) { m_snapToExtremum = on; }
    void deleteLayerSegment();
    void applyPenLine();
    void showKernWindow(int x);
    bool ldMode() const { return m_ldMode; }
    bool autoLineMode() const { return m_autoLineMode; }
    const std::vector<int> &lineBuffer() const { return m_lineBuffer; }
    QList<QPoint> penPoints() const { return m_penPoints; }
    int selectionStart() const { return m_selectionStart; }
    int selectionEnd() const { return m_selectionEnd; }
    KernForm *kernForm() const { return m_kernForm; }
    int kernTrace() const { return m_kernTrace; }
    // The channel index the layer and area tools work on: the one shown channel, or -1 when
    // both channels are shown (in two rows or combined), where no tool may act.
    int toolChannel() const;
    // Nearest extremum of the trace in the direction it climbs (d = +1 maxima, -1 minima).
    int findLocalExtremum(int channel, int trace, int sample, int direction) const;

    // --- areas, labels, navigation ---
    void setAreaMode(bool on);
    void setAreaDeleteMode(bool on);
    void setAreaColor(QRgb colour) { m_areaColor = colour; }
    QList<QPoint> areaPoints() const { return m_areaPoints; }
    void finishArea();
    void removeLastPoint();
    void shiftCurrentTrace(int delta);
    QRgb labelColor() const { return m_labelColor; }
    bool isMeasuring() const { return m_measuring; }
    QString measureText() const { return m_measureText; }
    // What the tool tip shows at a widget point; empty hides it.
    QString toolTipText(const QPoint &pos) const;

    // The built window of a channel's picture: its column 0 is trace channelImageFirstTrace().
    const QImage *channelImage(int index) const { return m_windows[index].image(); }
    int channelImageFirstTrace(int index) const { return m_windows[index].firstTrace(); }
    // The palette of a channel index (0 or 1) the images are coloured with; null before loadPalettes().
    const CPalTable *palTable(int channel) const { return channel == 0 || channel == 1 ? m_palTables[channel].get() : nullptr; }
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
    void showLDLine();
    void kernWindowClosed();
    void kernColorChanged(int layer);

protected:
    bool event(QEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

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
        QRect exposed;  // what the paint draws; outside it nothing need be drawn
    };

    CApplication *app() const;
    int viewMode() const;
    Geometry geometry() const;
    int computeRulerWidth(QPainter &painter) const;
    void clampComplexBound();
    // Fixes what the channel pictures are made of (the radargram, its scale, palettes, energy).
    void startPictures();
    // Whether the pictures were started on the radargram the application holds now.
    bool picturesMatchDocument() const;
    QList<QRect> shownRows(const Geometry &g) const;
    int rowChannel(const Geometry &g, int rowIndex) const;

    // False when the memory for a picture could not be had (the user was told).
    bool drawImages(QPainter &p, const Geometry &g);
    bool drawChannel(QPainter &p, int channel, const QRect &target, int rows, const QRect &exposed);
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
    void drawPolyline(QPainter &p, const QList<QPoint> &points);
    void drawMeasurement(QPainter &p, const Geometry &g);
    void drawKernColumn(QPainter &p, const QRect &row, int channel);

    bool leftPressHandled(QMouseEvent *event, const QPoint &pos, bool inside, const QPoint &image);
    void rightPress(const QPoint &pos, bool inside, const QPoint &image, bool shift);
    void penPress(const QPoint &image, bool left);
    void trajectoryPress(const QPoint &image);
    void trajectoryMove(const QPoint &image);
    void trajectoryRelease();
    void cutLeftPress(const QPoint &image);
    void cutRightPress(const QPoint &image);
    bool onCurrentLayer(const QPoint &image) const;
    void autoLineCut(const QPoint &image, bool left);
    void autoLineAccept();
    void deleteAreaAt(const QPoint &image);
    void labelDoubleClick(const QPoint &image, int channel, bool shift);
    void playSound(const QString &file);
    int snapped(int trace, int sample) const;
    void resetLineBuffer();
    bool lineBufferReady() const;
    void clearToolState();
    void deleteTracker();
    // Depths are those of the channel under the cursor: the one shown alone or combined, or the
    // row's channel with both rows shown.
    void updateMeasureText(int channel);
    bool inBottomMargin(const Geometry &g, int y) const;

    ChannelImageWindow m_windows[2];
    // Traces and samples of the radargram the pictures show; 0 before the first (or after a
    // failed) picture.
    int m_imageTraces = 0;
    int m_imageSamples = 0;
    bool m_rebuildImages = true;
    bool m_paintLogged = false; // the first paint after a rebuild was logged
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

    bool m_panning = false;
    QPoint m_panOrigin;
    bool m_leftButtonDown = false;
    bool m_boundHover = false;
    bool m_zeroLineHover = false;
    GPR_LinesContainer *m_linesContainer = nullptr;
    std::vector<int> m_lineBuffer;
    int m_hoverTrace = 0;
    int m_hoverSample = 0;
    QTimer *m_ldLineTimer = nullptr;
    bool m_autoLineMode = false;
    bool m_penMode = false;
    bool m_trajectoryMode = false;
    bool m_cutMode = false;
    int m_selectionStart = -1;
    int m_selectionEnd = -1;
    bool m_snapToExtremum = false;
    int m_snapDirection = 1;
    QList<QPoint> m_penPoints;
    QList<QPoint> m_areaPoints;
    bool m_rubberBand = false;
    QPoint m_rubberBandPoint;
    bool m_autoLineFrozen = false;
    int m_trajectoryLastTrace = 0;
    int m_trajectoryLastSample = 0;
    QRgb m_labelColor = qRgb(255, 0, 0);
    bool m_measuring = false;
    QPoint m_measureStartImage, m_measureEndImage;
    QPoint m_measureStartWidget, m_measureEndWidget;
    bool m_measureStartSecond = false;
    bool m_measureEndSecond = false;
    QString m_measureText;
    KernForm *m_kernForm = nullptr;
    bool m_kernMode = false;
    int m_kernTrace = -1;
    int m_kernChannel = -1;
    bool m_areaMode = false;
    bool m_areaDeleteMode = false;
    QRgb m_areaColor = qRgb(0, 255, 0);
    CEnergyAnalyzer m_energyAnalyzer;
    QSoundEffect *m_sound = nullptr;
};
