#pragma once

#include <QByteArray>
#include <QElapsedTimer>
#include <QImage>
#include <QWidget>

#include <array>
#include <memory>
#include <vector>

class CPalTable;
class LiveLayers;
class QTimer;

// The live radargram of the acquisition program: every trace that arrives becomes one pixel
// column, and the picture scrolls so that the newest column stands at the right edge. Below it
// a 20-pixel strip carries time or distance marks.
//
// Columns are drawn pixel by pixel into off-screen images that are never shifted: each strip
// has a current and a previous image, and a paint draws the two around the current column. A
// ring of the raw samples of the last W columns lets a change of palette, gain, brightness or
// height redraw what is on screen. Every per-sample buffer and the ring follow the sample
// count of the traces; a datagram without a sample or with more than kMaxSamples is dropped.
//
// View index c: with one channel, channel 1 is view index 0; with two, channel 2 is view index
// 0 and channel 1 view index 1. The view mode is status id 22, the direction of travel id 24.
class RenderArea : public QWidget
{
    Q_OBJECT

public:
    static constexpr int kMarkStripHeight = 20;
    static constexpr int kMaxSamples = 20000;
    static constexpr int kMinDatagram = 34;

    RenderArea(QWidget *parent, int channelsCount);
    ~RenderArea() override;

    void addTrace(const QByteArray &datagram, int viewIndex);
    void addTiData(const QByteArray &datagram, int channel);
    void clearImages();
    void rebuildImages();
    void reloadPalettes();
    void resetImages(bool force);
    void setPendingMark(int type) { m_pendingMark = type; }
    void requestMarkLine() { m_markLineRequested = true; }
    void toggleDebug() { m_showDebug = !m_showDebug; update(); }
    int radargramHeight() const { return height() - kMarkStripHeight; }
    int radargramTop() const { return 0; }
    int stripCount() const;
    int imageHeight() const { return m_imageHeight; }
    bool imagesInitialised() const { return m_imagesInitialised; }
    bool isFrozen() const { return m_movingStopped; }
    int visPosition() const { return m_visPosition; }
    int posInFrame(int strip) const { return m_posInFrame[strip]; }
    int dataColumn() const { return m_dataColumn; }
    int storedColumns() const;
    const std::array<int, 3> &tiMarkerY() const { return m_tiMarkerY; }
    double velocity() const { return m_velocity; }
    void recalcVelocity();
    // Raw samples the ring holds for view index m (its whole memory).
    qsizetype storedSampleCapacity(int viewIndex) const;
    // Tests run the clock of the time marks (milliseconds).
    void setClockForTest(qint64 (*clock)()) { m_clock = clock; }

    // Road-layer tracking (switched by the scan window with the application's layer flag).
    LiveLayers *layers() const { return m_layers; }
    void createLayersDetector();
    void deleteLayersDetector();
    void applyBoundEditing(bool escape);
    // The wheel while the layer bounds are tracked; false when it is not for them.
    bool layerWheel(QWheelEvent *event);

public slots:
    void newLineLength(int length) { m_lineLength = length; }
    void initImages(bool force = false);
    void resetHorScaleSlot() { m_timeMarksStarted = false; }
    void newDistanceSlot(int distance);
    void postponedUpdateTimerSlot();

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;

private:
    struct Column {
        std::vector<qint16> samples[2];
        quint8 type = 0;
        quint8 flag = 0;
        std::array<int, 3> ti{};
        int layers[2][2] = {{-1, -1}, {-1, -1}};  // layer points per view index
    };

    void log(const QString &text, int module);
    qint64 now() const { return m_clock ? m_clock() : m_clockBase.elapsed(); }
    int viewMode() const;
    bool reverse() const;
    int trailerBytes() const;
    void updateGainFactors(int m, int n);
    void drawColumn(int m, int s, int x, QImage &image, int colour, int bound, int mode,
                    const int *layerPoints = nullptr);
    void moveColumn(int s);
    void drawTimeMark();
    void updateTiMarkers(const QByteArray &datagram, int s);
    void drawTiPoints(QImage &image, int x);
    QImage &rebuildTarget(int s, int x);

    int m_channelsCount;
    int m_posInFrame[2] = {0, 0};
    bool m_imagesInitialised = false;
    QImage m_images[2];
    QImage m_backImages[2];
    QImage m_timeStrip;
    QImage m_backTimeStrip;
    int m_imageHeight = 0;
    int m_imageWidth = 0;
    std::vector<float> m_traceBuffer[2];   // gained samples of the last trace, per strip
    int m_samplesCount[2] = {0, 0};
    std::vector<qint16> m_rawTrace[2];     // last raw trace per view index
    std::vector<double> m_gain[2];         // per-sample factor per view index
    int m_gainVersion[2] = {0, 0};
    float m_min[2] = {33000.f, 33000.f};
    float m_max[2] = {-33000.f, -33000.f};
    std::unique_ptr<CPalTable> m_palettes[2];
    std::vector<Column> m_columns;
    int m_dataColumn = 0;
    bool m_rebuilding = false;
    int m_lastWidth = -1;
    int m_pendingMark = 0;
    int m_currentMark = 0;
    bool m_markLineRequested = false;
    bool m_movingStopped = false;
    int m_posInFrameStopped = 0;
    int m_visPosition = 0;
    bool m_imagesSwapped = false;
    bool m_lastReverse = false;
    bool m_timeMarksStarted = false;
    qint64 m_lastTimeMark = 0;
    qint64 m_startTime = 0;
    qint64 (*m_clock)() = nullptr;
    QElapsedTimer m_clockBase;
    int m_lastScaleDistance = 0;
    int m_lastScaleX = 0;
    std::array<int, 3> m_tiMarkerY{};  // mag1000, mag100, mag50
    bool m_showDebug = false;
    QElapsedTimer m_lastRepaint;
    double m_velocity = 0.0;
    int m_lineLength = 0;
    int m_lastRowDrawn = 0;
    QTimer *postponedUpdateTimer = nullptr;
    LiveLayers *m_layers = nullptr;
    bool m_layersWanted = false;
};
