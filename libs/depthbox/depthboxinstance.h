#pragma once
// The one instance of the 3D volume library in a process: the window and its placement, the
// renderer, the language texts, and the scene data the callers hand over.
#include "depthbox.h"
#include "languagetable.h"
#include "layersurface.h"
#include "orbitcamera.h"
#include "sectionplanes.h"
#include "useroptions.h"
#include "volumematrix.h"

#include <QPoint>
#include <QRect>
#include <QPointer>
#include <QString>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

class Render;
#include "volumewindow.h"
class QKeyEvent;
class ToolWindow;

// "CommonOptions.sav": seven little-endian 32-bit integers.
struct WindowPlacement
{
    std::int32_t width = 400;
    std::int32_t height = 300;
    std::int32_t x = 100;
    std::int32_t y = 100;
    std::int32_t maximized = 0;
    std::int32_t toolX = 0;
    std::int32_t toolY = 0;
};

struct ProfileRecord
{
    int traces = 0;
    int samples = 0;
    std::vector<float> depth;
    std::vector<VolumePoint> top;
    std::vector<std::uint32_t> colours;
    std::vector<std::vector<VolumeLayerPoint>> layerPoints; // per trace
    std::vector<VolumeLayerInfo> layers;
    int volumeId = 0;
};

struct VolumeLabel
{
    static constexpr int kMaxText = 259;

    Vec3 position; // scene axes
    std::u16string text;
    std::uint32_t colour; // bytes R, G, B, A
    float brightness = 0;
    // Where the pin's top lies in the window (y from the top), and how far from the eye (squared).
    double windowX = 0, windowY = 0, distance2 = 0;

    VolumeLabel(const Vec3 &position, const char16_t *text, int length, std::uint32_t colour);
    // Light colours (or a strong green) are shown on a dark box.
    static float brightnessOf(std::uint32_t colour);
};

struct VolumeTube
{
    int id;
    std::vector<Vec3> points; // scene axes
    std::uint32_t colour;
};

class cDepthbox
{
public:
    static constexpr int kMaxProfiles = 100;

    static cDepthbox *instance();
    // Creates the instance when there is none; false only when it cannot be made.
    static bool create();
    // The folder the library's files are read from: the library's own, unless set.
    static void setFolder(const QString &folder);
    static QString folder();

    bool hasWindow() const { return m_window != nullptr; }
    int openWindow(std::uintptr_t owner, int languageId);
    void closeWindow();

    // Adds one profile; false (and a log line) when the arguments cannot be read.
    bool addProfile(int nTraces, int nSamples, const float *traceDepth, const VolumePoint *traceTop,
                    const std::uint32_t *samples, const VolumeTraceLayers *traceLayers, int nLayers,
                    const VolumeLayerInfo *layers, int volumeId);
    void calcVolumeColors();
    // The volume computation for profiles added one call at a time: it runs once the caller
    // returns to the event loop, or before anything reads the volume, so that a caller adding a
    // series computes the volume once for all of them, with the same result.
    void requestVolumeColors();
    void addTextLabel(const VolumePoint *position, const char16_t *text, int textLength, std::uint32_t colour);
    void clear();
    void calcLayersSurfaces();
    int addTube(int nPoints, const VolumePoint *points, const char16_t *text, int textLength, std::uint32_t colour);
    int deleteTube(int tubeId);
    int setColorModel(int model);

    // Runs `work` with the window's context current; false without a ready window.
    bool withContext(const std::function<void()> &work);
    void redraw();

    const WindowPlacement &placement() const { return m_placement; }
    // Brings a stored placement onto the available screen area: a size from 11 pixels to the
    // area's, the window and the tool window's corner inside it, "maximized" 0 or 1. True when
    // something had to change.
    static bool fitPlacement(WindowPlacement &placement, const QRect &available);
    UserOptions &options() { return m_options; }
    Render *render() const { return m_render.get(); }
    VolumeWindow *window() const { return m_window; }
    const LanguageTable &language() const { return m_language; }
    const std::vector<ProfileRecord> &profiles() const { return m_profiles; }
    const std::vector<VolumeLabel> &labels() const { return m_labels; }
    const std::vector<VolumeTube> &tubes() const { return m_tubes; }
    std::vector<LayerEntry> &layers() { return m_layers; }
    std::vector<VolumeLabel> &labelsToDraw() { return m_labels; }
    // Builds the surface of one layer id from the picks of every profile that carries it.
    void buildLayerSurface(int layerId);
    void setLayerOpacity(float opacity);

    // Section planes, one per axis (0 x, 1 height, 2 z), and the cube view.
    bool addPlane(int axis);
    void removePlane(int axis);
    void removePlanes();
    CrossingPlane *plane(int axis) const;
    int activePlanes() const { return m_activePlanes; }
    int planeMask() const { return m_planeMask; }
    float planePosition(int axis) const { return m_planePositions[axis]; }
    void setCubeView(bool on);
    bool cubeView() const { return m_cubeView; }
    // Records the planes' count, axes and positions after a change.
    void planesChanged();
    // A section texture was rebuilt: the Section page shows where its plane lies.
    void planeShown(const CrossingPlane &plane);
    ToolWindow *toolWindow() const;
    // The first volume, computed first when a computation was requested.
    const VolumeMatrix *firstVolume();
    Vec3 lastPicked() const { return m_lastPicked; }
    double pickedDistance() const { return m_pickedDistance; }
    QString placementFile() const;
    QString userOptionsFile() const;

    // From the window.
    bool keyPressed(QKeyEvent *event);
    void leftButtonDown(QPoint position);
    void leftButtonUp();
    // A mouse move: drags the selected planes while the left button is held.
    void mouseMoved(QPoint position, Qt::MouseButtons buttons);
    void toolWindowMoved(QPoint position);
    void placementChanged(const WindowPlacement &placement);
    void windowClosing(VolumeWindow *window);

private:
    cDepthbox();
    void loadPlacement();
    void savePlacement() const;
    int registerVolume(int volumeId);

    WindowPlacement m_placement;
    // The stored placement was impossible: the corrected one is used but never written back.
    bool m_placementCorrected = false;
    QPointer<VolumeWindow> m_window;
    std::unique_ptr<Render> m_render;
    LanguageTable m_language;
    UserOptions m_options;
    std::vector<ProfileRecord> m_profiles;
    std::map<int, int> m_volumeIndex; // volume id -> 1-based index into m_volumes
    std::vector<std::unique_ptr<VolumeMatrix>> m_volumes;
    std::vector<LayerEntry> m_layers;
    std::map<int, std::unique_ptr<CrossingPlane>> m_planes; // by axis
    int m_activePlanes = 0;
    int m_planeMask = 0;
    float m_planePositions[3] = {0, 0, 0};
    bool m_cubeView = false;
    bool m_volumeRequested = false;
    QPointer<ToolWindow> m_tool;
    std::vector<VolumeLabel> m_labels;
    std::vector<VolumeTube> m_tubes;
    int m_nextTubeId = 1;
    bool m_leftHeld = false;
    QPoint m_leftDown;
    Vec3 m_lastPicked;
    double m_pickedDistance = 0;
};
