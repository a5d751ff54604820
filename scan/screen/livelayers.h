#pragma once

#include "layertracking.h"

#include <QObject>

#include <functional>

class GPR_LinesContainer;
class QImage;
class QPainter;
class QTimer;
class SettingsFile;

// Road-layer tracking of the live radargram: one layer tracker per view index, each watching an
// upper and a lower working area of the trace and returning one layer point per area for every
// trace drawn. It starts, sets up, corrects and stops the recording's own tracking
// (CLayerTracking, which tracks every recorded trace for the layer files) alike. The view asks
// it for the tints of a column, the layer points, the overlay of the area bounds and thickness
// labels, and routes the mouse and wheel to it while the bounds are edited.
//
// Bounds are kept in samples of the view index's own channel; the road-layer store holds them in
// nanoseconds under the channel's suffix. With two channels view index 0 shows channel 2 and
// view index 1 channel 1; with one channel both view indexes convert through channel 1 and save
// under suffixes 1 and 2.
//
// GUI thread only, like the view.
class LiveLayers : public QObject
{
    Q_OBJECT

public:
    // What the conversions need of the channel behind a view index.
    using Geometry = CLayerTracking::Geometry;
    using GeometrySource = std::function<Geometry(int viewIndex)>;

    enum Bound { UpTop = 0, UpBottom = 1, BottomTop = 2, BottomBottom = 3 };
    static constexpr int kMinGap = 5;
    static constexpr int kHitDistance = 4;
    static constexpr int kSelectionLapseMs = 10000;
    static constexpr int kTintLayer = 50;
    static constexpr int kTintArea = 40;
    static constexpr int kLabelPixelSize = 44;

    LiveLayers(int channelsCount, GeometrySource geometry, QObject *parent = nullptr);
    ~LiveLayers() override;

    // The channel and the key suffix a view index uses.
    static int channelOf(int channelsCount, int viewIndex);
    // Tests stand in for the radar channels' parameters.
    void setGeometrySource(GeometrySource geometry) { m_geometry = std::move(geometry); }
    static int suffixOf(int channelsCount, int viewIndex);
    static int samplesToDepthMm(int samples, const Geometry &g);
    static int thicknessToSamples(double centimetres, const Geometry &g);

    // Starts the trackers from the road-layer store; false (with a log line) while the time range
    // of a channel is not yet known, so the caller tries again with a later trace.
    bool create();
    void remove();
    bool isOn() const { return m_on; }

    // One trace of view index m: feeds its tracker with the pending commands and leaves the two
    // layer points in `points`. When both are found the six results go to the application.
    void track(int m, short *trace, int n, int points[2]);

    // The tints of one column of view index m whose layer points are p0 and p1, worked out once
    // per column so that the rows only compare numbers.
    struct ColumnTint {
        bool on = false;
        double layerTop = 0.0, layerBottom = 0.0;  // rows strictly between are the layer band
        bool layerBand = false;
        bool layerRed = false;
        double areaTop[2] = {0.0, 0.0}, areaBottom[2] = {0.0, 0.0};
        void at(int y, int &red, int &green, int &blue) const
        {
            red = green = blue = 0;
            if (!on)
                return;
            const double yy = y;
            if (layerBand && layerTop < yy && yy < layerBottom) {
                (layerRed ? red : green) = kTintLayer;
                return;
            }
            if ((areaTop[0] < yy && yy < areaBottom[0]) || (areaTop[1] < yy && yy < areaBottom[1]))
                red = green = blue = kTintArea;
        }
    };
    ColumnTint columnTint(int m, double ratio, int p0, int p1) const;
    // The opaque green layer points of a column.
    void drawPoints(QImage &image, int x, double ratio, int p0, int p1) const;
    // Bound lines and thickness labels; `viewMode` is the effective view mode.
    void paintOverlay(QPainter &painter, int width, int imageHeight, int viewMode) const;

    // Editing, in the effective view mode (1 edits view index 0, 2 view index 1).
    int hitBound(int y, int imageHeight, int viewMode);
    void moveBound(int viewMode, int delta);
    void applyBoundEditing(bool escape);
    // Wheel step: +1 for a negative delta, -1 for a positive one. True when it was used.
    bool wheel(int delta, int viewMode);
    // True when the press starts a drag (accepted); false lets it go on to the parent.
    bool press(int y, int imageHeight, int viewMode);
    void moveTo(int y, int imageHeight, int viewMode);
    void release();

    // Requests of the keys: the layer of `area` of view index m moves one line up or down with
    // that view index's next trace (and the recording's tracking with its next record).
    void requestUp(int area, int m);
    void requestDown(int area, int m);

    int boundIndex() const { return m_boundIndex; }
    bool boundEditing() const { return m_boundEditing; }
    bool boundDragging() const { return m_boundDragging; }
    int areaStart(int m, int area) const { return m_areaStart[m & 1][area & 1]; }
    int areaEnd(int m, int area) const { return m_areaEnd[m & 1][area & 1]; }
    int bound(int m, int index) const;
    int userCoord(int m, int area) const { return m_userCoord[m & 1][area & 1]; }
    const int *layerPoints(int m) const { return m_layerPoints[m & 1]; }
    QTimer *selectionTimer() const { return m_resetBoundEditTimer; }

signals:
    void changed();

public slots:
    void resetBoundEditTimerSlot();

private:
    static int shownIndex(int viewMode) { return viewMode == 2 ? 1 : 0; }
    int &boundRef(int m, int index);
    void setWorkingAreas(int m);
    void log(const QString &text, int module) const;
    SettingsFile *ldSettings() const;

    int m_channelsCount;
    GeometrySource m_geometry;
    bool m_on = false;
    bool m_waitLogged = false;
    GPR_LinesContainer *m_trackers[2] = {nullptr, nullptr};
    int m_areaStart[2][2] = {{0, 0}, {0, 0}};
    int m_areaEnd[2][2] = {{0, 0}, {0, 0}};
    int m_layerPoints[2][2] = {{-1, -1}, {-1, -1}};
    int m_userCoord[2][2] = {{-1, -1}, {-1, -1}};
    int m_layerUpRequest[2] = {-1, -1};
    int m_layerDownRequest[2] = {-1, -1};
    int m_boundIndex = -1;
    bool m_boundEditing = false;
    bool m_boundDragging = false;
    int m_dragSample = 0;
    int m_editIndex = 0;   // the view index whose bounds are selected
    // "MinThick" and "MaxThick" in centimetres, read when the trackers start: the set-up dialog
    // that changes them runs only while tracking is off.
    double m_minThick = 10.0;
    double m_maxThick = 200.0;
    QTimer *m_resetBoundEditTimer = nullptr;
};
