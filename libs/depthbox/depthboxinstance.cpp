/*
 * Keeps one volume scene in memory and connects its window, tool window and renderer to the calls
 * that fill it. Profiles arrive through addProfile, which shows each one as a textured strip,
 * widens the shared box and keeps a copy of the data. calcVolumeColors and calcLayersSurfaces
 * later build the voxel grid and the layer surfaces from those copies. The first volume holds the
 * box of the whole scene and receives the merged grid. Most calls do nothing until openWindow has
 * succeeded, and work on graphics resources goes through withContext. Closing the window saves the
 * placement and options and then drops the scene.
 */
#include "depthboxinstance.h"

#include "depthboxlog.h"
#include "hugepagememory.h"
#include "profilegeometry.h"
#include "render.h"
#include "toolwindow.h"
#include "volumewindow.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QKeyEvent>
#include <QMessageBox>
#include <QSaveFile>
#include <QScreen>
#include <QTimer>
#include <QtEndian>

#include <dlfcn.h>

#include <algorithm>
#include <cmath>

Q_LOGGING_CATEGORY(lcDepthbox, "vx.depthbox")

namespace {
std::unique_ptr<cDepthbox> g_instance;
QString g_folder;

// dladdr finds the module that contains this very function, so a shared library gets its own
// folder and not that of the executable. The application folder serves only when the lookup fails,
// and it needs an existing application object.
QString ownFolder()
{
    Dl_info info{};
    if (dladdr(reinterpret_cast<void *>(&ownFolder), &info) && info.dli_fname)
        return QFileInfo(QFile::decodeName(info.dli_fname)).absolutePath();
    return QCoreApplication::applicationDirPath();
}

// Scene axes are x = minus east, y = height, z = north. Swapping y and z alone would mirror the
// scene; negating x as well keeps its handedness. The point (3, 5, 7) becomes (-3, 7, 5).
// buildLayerSurface writes the same mapping out by hand, so both must change together.
Vec3 sceneOf(const VolumePoint &p)
{
    return {-double(p.x), double(p.z), double(p.y)};
}

// Why the adder's arguments cannot be read, or empty when they can.
QString unreadableProfile(int nTraces, int nSamples, const float *traceDepth, const VolumePoint *traceTop,
                          const std::uint32_t *samples, const VolumeTraceLayers *traceLayers, int nLayers,
                          const VolumeLayerInfo *layers)
{
    if (nTraces < 1 || nSamples < 1)
        return QStringLiteral("%1 traces of %2 samples").arg(nTraces).arg(nSamples);
    if (!traceDepth || !traceTop || !samples)
        return QStringLiteral("a missing depth, top or sample array");
    if (nLayers < 0)
        return QStringLiteral("%1 layers").arg(nLayers);
    // With zero layers the two layer arrays may be null, because addProfile does not read them in
    // that case.
    if (nLayers > 0) {
        if (!traceLayers || !layers)
            return QStringLiteral("%1 layers without their arrays").arg(nLayers);
        for (int t = 0; t < nTraces; ++t)
            if (traceLayers[t].count < 0 || (traceLayers[t].count > 0 && !traceLayers[t].points))
                return QStringLiteral("unreadable layer points of trace %1").arg(t);
    }
    return {};
}
} // namespace

// The length is clamped to 0..kMaxText before the end pointer is formed, so a negative length
// gives an empty text and a long one is cut. A null text is acceptable only with a length of zero
// or less.
VolumeLabel::VolumeLabel(const Vec3 &position, const char16_t *text, int length, std::uint32_t colour)
    : position(position)
    , text(text, text + std::clamp(length, 0, kMaxText))
    , colour(colour)
    , brightness(brightnessOf(colour))
{
}

// Red is the lowest byte. The sum runs from 0 to 4, since a green above 150 adds a whole extra
// unit: pure green 0x0000FF00 gives 1 + 1 = 2, pure red 0x000000FF gives 1.
float VolumeLabel::brightnessOf(std::uint32_t colour)
{
    const unsigned r = colour & 0xffu, g = (colour >> 8) & 0xffu, b = (colour >> 16) & 0xffu;
    return float(r) / 255.0f + float(g) / 255.0f + float(b) / 255.0f + (g > 150 ? 1.0f : 0.0f);
}

cDepthbox *cDepthbox::instance()
{
    return g_instance.get();
}

// Returns true as well when the instance already exists, which is then left untouched. Only
// running out of memory is turned into false; instance() stays null in that case.
bool cDepthbox::create()
{
    if (g_instance)
        return true;
    try {
        g_instance.reset(new cDepthbox);
    } catch (const std::bad_alloc &) {
        return false;
    }
    return true;
}

void cDepthbox::setFolder(const QString &folder)
{
    g_folder = folder;
}

// The own folder is looked up once and then remembered. Setting an empty folder makes the next
// call look it up again.
QString cDepthbox::folder()
{
    if (g_folder.isEmpty())
        g_folder = ownFolder();
    return g_folder;
}

cDepthbox::cDepthbox()
{
    loadPlacement();
}

QString cDepthbox::placementFile() const
{
    return folder() + QStringLiteral("/Save3D/CommonOptions.sav");
}

QString cDepthbox::userOptionsFile() const
{
    return folder() + QStringLiteral("/Save3D/UserOptions.sav");
}

// Values come in three layers: the structure's defaults, then the full primary screen if there is
// a GUI application, then the stored file. Without a readable file the method ends early, so the
// check against the available area applies only to placements that involved a file.
void cDepthbox::loadPlacement()
{
    m_placement = WindowPlacement{};
    if (const QScreen *screen = qobject_cast<QGuiApplication *>(QCoreApplication::instance())
                                    ? QGuiApplication::primaryScreen()
                                    : nullptr) {
        m_placement.width = screen->size().width();
        m_placement.height = screen->size().height();
        m_placement.x = 0;
        m_placement.y = 0;
    }
    QFile file(placementFile());
    if (!file.open(QIODevice::ReadOnly))
        return;
    // Seven 32-bit little-endian values make 28 bytes, in the order of the table below, which
    // savePlacement must match. A file of 10 bytes sets width and height and leaves the other five
    // alone, as the third value would need 12.
    const QByteArray bytes = file.read(28);
    std::int32_t *fields[] = {&m_placement.width, &m_placement.height,   &m_placement.x,    &m_placement.y,
                              &m_placement.maximized, &m_placement.toolX, &m_placement.toolY};
    // A shorter file sets only the fields it holds.
    for (int i = 0; i < 7 && (i + 1) * 4 <= bytes.size(); ++i)
        *fields[i] = qFromLittleEndian<std::int32_t>(bytes.constData() + 4 * i);
    // A window larger than the screen gets no framebuffer, one off the screen cannot be reached.
    const QScreen *screen = qobject_cast<QGuiApplication *>(QCoreApplication::instance()) ? QGuiApplication::primaryScreen() : nullptr;
    if (screen && fitPlacement(m_placement, screen->availableGeometry())) {
        m_placementCorrected = true;
        qCWarning(lcDepthbox, "Stored window placement does not fit the screen, it is corrected and not saved: %s",
                  qPrintable(placementFile()));
    }
}

// Brings a placement into the available screen area and tells whether anything had to change. The
// sizes must be fitted before the coordinates, because the largest allowed x and y are computed
// from them.
bool cDepthbox::fitPlacement(WindowPlacement &placement, const QRect &available)
{
    constexpr std::int32_t kMinSide = 11; // what the window itself keeps of a size
    const WindowPlacement defaults;
    bool corrected = false;
    const auto fitSize = [&](std::int32_t &side, std::int32_t fallback, int limit) {
        if (side >= kMinSide && side <= limit)
            return;
        // A bad size goes back to the default, not to the nearest limit, and the default is itself
        // cut to the screen. The inner max keeps the clamp's bounds in order when the available
        // area is smaller than kMinSide.
        side = std::clamp(fallback, kMinSide, std::max(kMinSide, limit));
        corrected = true;
    };
    fitSize(placement.width, defaults.width, available.width());
    fitSize(placement.height, defaults.height, available.height());
    const auto fitCoordinate = [&](std::int32_t &value, qint64 low, qint64 high) {
        // A window larger than the area would give an upper bound below the lower one, which
        // std::clamp does not allow. The low edge wins then.
        high = std::max(low, high);
        if (value >= low && value <= high)
            return;
        value = std::int32_t(std::clamp<qint64>(value, low, high));
        corrected = true;
    };
    // The whole window must fit: with an area from 0 to 1919 and a width of 800, x may be at most
    // 0 + 1920 - 800 = 1120, and a stored 1500 becomes 1120.
    fitCoordinate(placement.x, available.left(), qint64(available.left()) + available.width() - placement.width);
    fitCoordinate(placement.y, available.top(), qint64(available.top()) + available.height() - placement.height);
    // For the tool window only the top left corner is held inside the area, as its size is not
    // part of the placement.
    fitCoordinate(placement.toolX, available.left(), available.right());
    fitCoordinate(placement.toolY, available.top(), available.bottom());
    if (placement.maximized != 0 && placement.maximized != 1) {
        placement.maximized = 0;
        corrected = true;
    }
    return corrected;
}

void cDepthbox::savePlacement() const
{
    // The folder is the user's choice: without it the placement is not kept.
    if (!QFileInfo(folder() + QStringLiteral("/Save3D")).isDir())
        return;
    // The user's file stays as it was; the corrected placement is made again at the next start.
    if (m_placementCorrected)
        return;
    const std::int32_t fields[] = {m_placement.width,     m_placement.height, m_placement.x,    m_placement.y,
                                   m_placement.maximized, m_placement.toolX,  m_placement.toolY};
    char bytes[28];
    for (int i = 0; i < 7; ++i)
        qToLittleEndian(fields[i], bytes + 4 * i);
    // QSaveFile writes to a temporary file and replaces the target in commit, so a failed write
    // leaves the previous placement intact.
    QSaveFile file(placementFile());
    // The 28 bytes stay in the buffer until the flush, which commit alone would not check.
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes, 28) != 28 || !file.flush() || !file.commit())
        qCWarning(lcDepthbox, "Window placement not saved: %s", qPrintable(file.errorString()));
}

// Returns 1 when the window is open and 0 when there is no widget application. If it is already
// open it is only shown and brought to the front; the owner and language of the second call are
// not used.
int cDepthbox::openWindow(std::uintptr_t owner, int languageId)
{
    if (m_window) {
        if (m_placement.maximized)
            m_window->showMaximized();
        else
            m_window->show();
        m_window->raise();
        m_window->activateWindow();
        return 1;
    }
    if (!qobject_cast<QApplication *>(QCoreApplication::instance())) {
        qCWarning(lcDepthbox, "No widget application: the volume window cannot open");
        return 0;
    }
    m_language.load(folder(), languageId);
    m_options = UserOptions{};
    UserOptionsFile::read(userOptionsFile(), m_options);
    // The options must be read before this, since the renderer is made from them. The renderer
    // exists before m_window is set and is dropped after it is cleared, so a method that has found
    // m_window set may use m_render.
    if (!m_render)
        m_render = std::make_unique<Render>(m_options);
    m_render->setViewportSize(m_placement.width, m_placement.height);
    auto *window = new VolumeWindow(*this, WId(owner));
    m_window = window;
    window->setWindowTitle(m_language.text(101).left(255));
    window->setObjectName(m_language.text(102).left(255));
    // A copy, because placementChanged overwrites m_placement. Calls to it while the window is
    // being resized, moved and shown must not alter the values still to be applied.
    const WindowPlacement placement = m_placement;
    window->resize(std::max(1, placement.width), std::max(1, placement.height));
    window->move(placement.x, placement.y);
    window->show();
    if (placement.maximized)
        window->showMaximized();
    window->ensureInitialized();
    m_render->setOwner(this);
    auto *tool = new ToolWindow(*this, m_language, window);
    m_tool = tool;
    tool->show();
    tool->move(placement.toolX, placement.toolY);
    // Puts the stored position back, in case toolWindowMoved was called with another one while the
    // tool window was being shown and moved.
    m_placement.toolX = placement.toolX;
    m_placement.toolY = placement.toolY;
    // The viewport was first set from the stored placement; now the real size of the view is known
    // and replaces it.
    m_render->setViewportSize(window->viewSize().width(), window->viewSize().height());
    return 1;
}

// The local pointer is needed for the delete, since windowClosing sets m_window to null.
void cDepthbox::closeWindow()
{
    if (VolumeWindow *window = m_window) {
        window->close();
        delete window;
    }
}

// The order matters. Placement and options are written first, then clear runs while window and
// renderer still exist, because it needs their context to remove textures. The tool window goes
// before the language texts it was given. A repeated call finds m_window already null and returns.
void cDepthbox::windowClosing(VolumeWindow *window)
{
    if (m_window != window)
        return;
    savePlacement();
    UserOptionsFile::write(userOptionsFile(), m_options);
    clear();
    delete m_tool.data();
    m_window = nullptr;
    m_render.reset();
    m_language.release();
}

void cDepthbox::toolWindowMoved(QPoint position)
{
    m_placement.toolX = position.x();
    m_placement.toolY = position.y();
}

ToolWindow *cDepthbox::toolWindow() const
{
    return m_tool;
}

// The incoming placement describes the main window only, so the tool window's position is carried
// over from the old one. The viewport follows the view's real size, or the placement's size while
// m_window is not set.
void cDepthbox::placementChanged(const WindowPlacement &placement)
{
    const std::int32_t toolX = m_placement.toolX, toolY = m_placement.toolY;
    m_placement = placement;
    m_placement.toolX = toolX;
    m_placement.toolY = toolY;
    if (m_render)
        m_render->setViewportSize(m_window ? m_window->viewSize().width() : placement.width,
                                  m_window ? m_window->viewSize().height() : placement.height);
}

// Returns false without running the work when the window or renderer is not ready. Callers must
// therefore cope with work that never ran: a strip then stays without a texture and a layer keeps
// its old shape.
bool cDepthbox::withContext(const std::function<void()> &work)
{
    if (!m_window || !m_render || !m_window->isInitialized() || !m_render->ready())
        return false;
    return m_window->withContext(work);
}

void cDepthbox::redraw()
{
    if (m_window)
        m_window->redraw();
}

// Returns the volume's position counted from 1, so that 0 can mean failure; users of the index
// subtract 1. If the first id is 7, it gets 1 and its grid is m_volumes[0]. A known id returns its
// existing number.
int cDepthbox::registerVolume(int volumeId)
{
    if (auto it = m_volumeIndex.find(volumeId); it != m_volumeIndex.end())
        return it->second;
    try {
        m_volumes.push_back(std::make_unique<VolumeMatrix>());
        m_volumeIndex.emplace(volumeId, int(m_volumes.size()));
    } catch (const std::bad_alloc &) {
        QMessageBox::warning(m_window, QStringLiteral("Warning"), QStringLiteral("Low memory!"), QMessageBox::Ok);
        return 0;
    }
    return int(m_volumes.size());
}

// Shows the profile at once as a strip and stores its data, but does not compute the voxel grid;
// that waits for calcVolumeColors. Returns false with nothing added for unreadable arguments,
// without a window, or at the limit of kMaxProfiles. All input arrays are copied or uploaded here,
// so none of the caller's pointers is kept in the record.
bool cDepthbox::addProfile(int nTraces, int nSamples, const float *traceDepth, const VolumePoint *traceTop,
                           const std::uint32_t *samples, const VolumeTraceLayers *traceLayers, int nLayers,
                           const VolumeLayerInfo *layers, int volumeId)
{
    if (!m_window || !m_render)
        return false;
    const QString fault =
        unreadableProfile(nTraces, nSamples, traceDepth, traceTop, samples, traceLayers, nLayers, layers);
    if (!fault.isEmpty()) {
        qCWarning(lcDepthbox, "Profile not added: %s", qPrintable(fault));
        return false;
    }
    if (int(m_profiles.size()) >= kMaxProfiles)
        return false;
    // The planes were placed in the old box; the boxes on the Section page keep their state.
    removePlanes();
    m_cubeView = false;
    if (registerVolume(volumeId) == 0)
        return false;
    // The first volume's box spans all profiles, whatever volume id they carry. calcVolumeColors
    // copies it to the others.
    VolumeMatrix &box = *m_volumes.front();
    const int index = int(m_profiles.size());
    // The first profile starts the box anew at its first trace's top. Starting from zeros instead
    // would stretch the box to the origin, which may be far from the survey.
    if (index == 0) {
        const Vec3 first = sceneOf(traceTop[0]);
        box = VolumeMatrix{};
        box.min[0] = box.max[0] = float(first.x);
        box.min[1] = box.max[1] = float(first.y);
        box.min[2] = box.max[2] = float(first.z);
    }

    ProfileStrip strip;
    const std::vector<int> kept = ProfileGeometry::keptTraces(traceTop, nTraces);
    strip.points = int(kept.size());
    strip.vertices.reserve(kept.size() * 6);
    strip.texCoords.reserve(kept.size() * 4);
    for (int i : kept) {
        // A trace of no depth has no samples to show (and is left out of the voxel grid too).
        if (!(traceDepth[i] > 0) || !std::isfinite(traceDepth[i]))
            continue;
        const Vec3 top = sceneOf(traceTop[i]);
        const float x = float(top.x), y = float(top.y), z = float(top.z), bottom = y - traceDepth[i];
        // The texture position comes from the trace's original index, not from its place among the
        // kept ones, so leaving traces out does not shift the picture. Trace 5 of 10 sits at 0.5.
        // The top gets 1 and the bottom 0 because sample row 0 is the deepest.
        const float s = float(i) / float(nTraces);
        strip.vertices.insert(strip.vertices.end(), {x, y, z, x, bottom, z});
        strip.texCoords.insert(strip.texCoords.end(), {s, 1.0f, s, 0.0f});
        box.widen(x, y, z);
        box.widen(x, bottom, z);
    }
    // Counted again, since traces without depth were skipped after the first count. Each remaining
    // trace has six floats, a top and a bottom point.
    strip.points = int(strip.vertices.size() / 6);
    const QString name = QStringLiteral("Profile%1").arg(index);
    withContext([&] {
        m_render->setViewAndCamera();
        const ProfileGeometry::TextureSize size = ProfileGeometry::textureSize(nTraces, nSamples);
        // A profile within the texture limits is its own texture: no copy.
        if (size.width == nTraces && size.height == nSamples) {
            strip.texture = m_render->textures().sampleTexture(name, size.width, size.height, samples);
        } else {
            const std::vector<std::uint32_t> texels = ProfileGeometry::textureTexels(nTraces, nSamples, samples);
            strip.texture = m_render->textures().sampleTexture(name, size.width, size.height, texels.data());
        }
    });
    box.updateExtents();
    m_render->strips().push_back(std::move(strip));

    ProfileRecord record;
    record.traces = nTraces;
    record.samples = nSamples;
    record.depth.assign(traceDepth, traceDepth + nTraces);
    record.top.assign(traceTop, traceTop + nTraces);
    // A profile's copy runs to tens of megabytes: on huge pages its first touch costs far less.
    const std::size_t sampleCount = std::size_t(nTraces) * std::size_t(nSamples);
    // Reserving first gives the address to advise on before any page is touched. The assign below
    // then fits the capacity and fills that same block without moving it.
    record.colours.reserve(sampleCount);
    HugePageMemory::advise(record.colours.data(), sampleCount * sizeof(std::uint32_t));
    record.colours.assign(samples, samples + sampleCount);
    record.layerPoints.resize(nTraces);
    record.volumeId = volumeId;
    if (nLayers != 0) {
        record.layers.assign(layers, layers + nLayers);
        for (const VolumeLayerInfo &info : record.layers) {
            // A layer id is listed once for the whole scene, so the name from the first profile
            // that brings it stays. The colour is not stored here; buildLayerSurface takes it from
            // the profile records.
            const bool known = std::any_of(m_layers.begin(), m_layers.end(),
                                           [&](const LayerEntry &l) { return l.id == info.layerId; });
            if (!known) {
                LayerEntry entry;
                entry.id = info.layerId;
                std::size_t length = 0;
                // The array bound is tested before the character, so a name that fills all 256
                // places without a terminator is not read past its end.
                while (length < std::size(info.name) && info.name[length] != 0)
                    ++length;
                entry.name = QString::fromUtf16(info.name, qsizetype(std::min<std::size_t>(length, 258)));
                m_layers.push_back(std::move(entry));
            }
        }
        for (int t = 0; t < nTraces; ++t)
            record.layerPoints[t].assign(traceLayers[t].points, traceLayers[t].points + traceLayers[t].count);
    }
    m_profiles.push_back(std::move(record));
    redraw();
    return true;
}

// Finishes a postponed calculation first, so that the caller sees a grid matching the profiles.
// The timer of requestVolumeColors then finds the flag cleared and does nothing. Returns null when
// no volume is registered.
const VolumeMatrix *cDepthbox::firstVolume()
{
    if (m_volumeRequested)
        calcVolumeColors();
    return m_volumes.empty() ? nullptr : m_volumes.front().get();
}

// Joins many requests into one: ten calls before control returns to the event loop lead to a
// single calculation. Tying the timer to the window drops it if the window is destroyed first.
void cDepthbox::requestVolumeColors()
{
    if (!m_window || m_volumeRequested)
        return;
    m_volumeRequested = true;
    QTimer::singleShot(0, m_window, [this] {
        if (!m_volumeRequested)
            return;
        QGuiApplication::setOverrideCursor(Qt::WaitCursor);
        calcVolumeColors();
        QGuiApplication::restoreOverrideCursor();
    });
}

// Builds all grids anew from the stored profiles: allocate, paint each profile into its own
// volume, compute the colours, then merge the others into the first. The flag is cleared first so
// that a pending timer does not repeat the work.
void cDepthbox::calcVolumeColors()
{
    m_volumeRequested = false;
    if (!m_window || m_profiles.empty() || m_volumes.empty())
        return;
    try {
        VolumeMatrix &first = *m_volumes.front();
        first.allocate();
        // The other volumes take over the first one's box, so that all grids cover the same space
        // before they are painted and merged.
        for (std::size_t v = 1; v < m_volumes.size(); ++v) {
            VolumeMatrix &other = *m_volumes[v];
            std::copy(std::begin(first.min), std::end(first.min), std::begin(other.min));
            std::copy(std::begin(first.max), std::end(first.max), std::begin(other.max));
            other.updateExtents();
            other.allocate();
        }
        for (const ProfileRecord &p : m_profiles) {
            const auto it = m_volumeIndex.find(p.volumeId);
            if (it != m_volumeIndex.end())
                m_volumes[it->second - 1]->paintProfile(p.traces, p.samples, p.depth.data(), p.top.data(),
                                                        p.colours.data());
        }
        for (const auto &volume : m_volumes)
            volume->calcColors();
        for (std::size_t v = 1; v < m_volumes.size(); ++v)
            first.mergeFrom(*m_volumes[v]);
        // The planes and the cube show the new grid from the next frame on.
        for (auto &entry : m_planes)
            entry.second->changed = true;
        if (m_cubeView)
            withContext([&] { m_render->rebuildCubeFaces(true); });
    } catch (const std::bad_alloc &) {
        QMessageBox::warning(m_window, QStringLiteral("Warning"), QStringLiteral("Low memory!"), QMessageBox::Ok);
        // Any of the grids may be half built at this point, so all are emptied. The profiles stay,
        // and a later call can try again.
        for (const auto &volume : m_volumes) {
            volume->colours = {};
            volume->values = {};
        }
    }
    redraw();
}

void cDepthbox::addTextLabel(const VolumePoint *position, const char16_t *text, int textLength,
                             std::uint32_t colour)
{
    if (!m_window)
        return;
    if (!position || textLength < 0 || (textLength > 0 && !text)) {
        qCWarning(lcDepthbox, "Text label not added: missing position or text of length %d", textLength);
        return;
    }
    m_labels.emplace_back(sceneOf(*position), text, textLength, colour);
    m_render->camera().markChanged();
    redraw();
}

// Empties the scene but leaves the window and renderer in place. Textures and layer shapes are
// released inside the context; the steps after it run even when no context was available, which is
// why the layers are cleared a second time.
void cDepthbox::clear()
{
    withContext([&] {
        for (const ProfileStrip &s : m_render->strips())
            if (s.texture)
                m_render->textures().remove(s.texture);
        // Layer shapes hold buffers of this context.
        m_layers.clear();
        m_render->releaseVolumeTextures();
    });
    m_profiles.clear();
    if (m_render)
        m_render->strips().clear();
    m_layers.clear();
    m_labels.clear();
    removePlanes();
    m_cubeView = false;
    if (m_tool)
        m_tool->uncheckSections();
    m_tubes.clear();
    // Tube numbers start over, so an id kept from before the clear may later name a different
    // tube.
    m_nextTubeId = 1;
    m_volumes.clear();
    m_volumeIndex.clear();
    m_volumeRequested = false;
    redraw();
}

void cDepthbox::calcLayersSurfaces()
{
    if (!m_window)
        return;
    // The ids are copied because buildLayerSurface sorts m_layers again after each surface.
    // Walking the list itself would skip some layers and build others twice.
    std::vector<int> ids;
    for (const LayerEntry &layer : m_layers)
        ids.push_back(layer.id);
    for (int id : ids)
        buildLayerSurface(id);
    redraw();
}

// Gathers the layer's points from every profile that lists it and makes one surface of them. If
// there are no usable points or no context, the layer keeps whatever shape it had.
void cDepthbox::buildLayerSurface(int layerId)
{
    const auto entry = std::find_if(m_layers.begin(), m_layers.end(), [&](const LayerEntry &l) { return l.id == layerId; });
    if (entry == m_layers.end())
        return;
    std::uint32_t colour = 0;
    bool carried = false;
    std::vector<SurfacePoint> points;
    for (const ProfileRecord &p : m_profiles) {
        const auto info = std::find_if(p.layers.begin(), p.layers.end(),
                                       [&](const VolumeLayerInfo &l) { return l.layerId == layerId; });
        if (info == p.layers.end())
            continue;
        carried = true;
        // If profiles give the layer different colours, the last one added wins.
        colour = info->colour;
        for (int t = 0; t < p.traces; ++t)
            for (const VolumeLayerPoint &lp : p.layerPoints[t])
                if (lp.layerId == layerId && std::isfinite(lp.depth) && std::isfinite(p.top[t].x)
                    && std::isfinite(p.top[t].y) && std::isfinite(p.top[t].z))
                    points.push_back({-p.top[t].x, p.top[t].z - lp.depth, p.top[t].y});
    }
    if (!carried || points.empty())
        return;
    const SurfaceMesh mesh = LayerSurface::build(points);
    // The iterator is still valid here, as the list has not been changed since the search. After
    // the sort below it may refer to another layer.
    const bool built = withContext([&] { entry->shape = std::make_unique<LayerShape>(mesh, colour, m_options.layerOpacity); });
    if (!built)
        return;
    // Drawn lowest first so that the blending of the upper ones runs over the lower.
    std::stable_sort(m_layers.begin(), m_layers.end(), [](const LayerEntry &a, const LayerEntry &b) {
        // Layers without a shape count as height 0, and the stable sort keeps equal ones in their
        // former order.
        const float ha = a.shape ? a.shape->meanHeight() : 0, hb = b.shape ? b.shape->meanHeight() : 0;
        return ha < hb;
    });
}

// The value goes into the options too, so that surfaces built later use it and it is written to
// the user's file on closing.
void cDepthbox::setLayerOpacity(float opacity)
{
    m_options.layerOpacity = opacity;
    for (LayerEntry &layer : m_layers)
        if (layer.shape)
            layer.shape->setAlpha(opacity);
}

// The axis is that of the scene: 0 east-west, 1 height, 2 north. True means the plane exists, also
// when it was there before; false means a bad axis or no volume to place it in.
bool cDepthbox::addPlane(int axis)
{
    if (axis < 0 || axis > 2 || m_volumes.empty())
        return false;
    if (!m_planes.count(axis)) {
        m_planes.emplace(axis, std::make_unique<CrossingPlane>(axis, m_render->camera()));
        planesChanged();
    }
    return true;
}

void cDepthbox::removePlane(int axis)
{
    if (m_planes.erase(axis))
        planesChanged();
}

void cDepthbox::removePlanes()
{
    m_planes.clear();
    planesChanged();
}

CrossingPlane *cDepthbox::plane(int axis) const
{
    const auto it = m_planes.find(axis);
    return it == m_planes.end() ? nullptr : it->second.get();
}

// Must follow every change to the planes or their coordinates, as it refreshes the count, mask and
// positions kept beside them. Planes on axes 0 and 2 give the mask 1 + 4 = 5. The position of an
// axis without a plane keeps its old value, so the mask has to be consulted first.
void cDepthbox::planesChanged()
{
    m_activePlanes = int(m_planes.size());
    m_planeMask = 0;
    for (const auto &[axis, plane] : m_planes) {
        m_planeMask |= 1 << axis;
        m_planePositions[axis] = plane->coordinate();
    }
}

void cDepthbox::planeShown(const CrossingPlane &plane)
{
    // The height is shown as a depth.
    if (m_tool)
        m_tool->showPlanePosition(plane.axis, plane.axis == 1 ? -plane.coordinate() : plane.coordinate());
}

// The faces are rebuilt at each switching on, because calcVolumeColors refreshes them only while
// the cube is shown.
void cDepthbox::setCubeView(bool on)
{
    m_cubeView = on;
    if (on && m_render)
        withContext([&] { m_render->rebuildCubeFaces(true); });
}

// Returns -1 without a window, 0 for unreadable arguments, otherwise the new tube's id, which is 1
// or more. The text becomes an ordinary label at the tube's first point.
int cDepthbox::addTube(int nPoints, const VolumePoint *points, const char16_t *text, int textLength,
                       std::uint32_t colour)
{
    if (!m_window)
        return -1;
    if (nPoints < 1 || !points || textLength < 0 || (textLength > 0 && !text)) {
        qCWarning(lcDepthbox, "Tube not added: %d points, text of length %d", nPoints, textLength);
        return 0;
    }
    VolumeTube tube{m_nextTubeId++, {}, colour};
    tube.points.reserve(nPoints);
    for (int i = 0; i < nPoints; ++i)
        tube.points.push_back(sceneOf(points[i]));
    m_labels.emplace_back(tube.points.front(), text, textLength, colour);
    m_render->camera().markChanged();
    m_tubes.push_back(std::move(tube));
    redraw();
    return m_tubes.back().id;
}

// Returns 0 whether or not the tube was found; only a real removal causes a redraw.
int cDepthbox::deleteTube(int tubeId)
{
    const auto it = std::find_if(m_tubes.begin(), m_tubes.end(), [&](const VolumeTube &t) { return t.id == tubeId; });
    if (it != m_tubes.end()) {
        m_tubes.erase(it);
        redraw();
    }
    return 0;
}

// A model other than 0 or 1 leaves the current setting alone and still returns 1; -1 means there
// is no window or renderer.
int cDepthbox::setColorModel(int model)
{
    if (!m_window || !m_render)
        return -1;
    if (model == 0 || model == 1)
        m_render->textures().setBgra(model == 1);
    return 1;
}

// The result tells whether the key is one of those handled here, not whether anything moved: an
// arrow key without planes still returns true.
bool cDepthbox::keyPressed(QKeyEvent *event)
{
    if (!m_render)
        return false;
    const bool ctrl = event->modifiers() & Qt::ControlModifier;
    OrbitCamera &camera = m_render->camera();
    // Without Ctrl a key moves the planes along one axis by 0.2 % of the box.
    const auto movePlanes = [&](int axis, int direction) {
        if (m_volumes.empty() || m_planes.empty())
            return;
        // Every plane is offered the move together with the axis.
        for (auto &entry : m_planes)
            SectionPlanes::keyMove(*entry.second, *m_volumes.front(), axis, direction);
        planesChanged();
    };
    switch (event->key()) {
    case Qt::Key_Left:
        ctrl ? camera.pan(-10, 0) : movePlanes(0, -1);
        break;
    case Qt::Key_Right:
        ctrl ? camera.pan(10, 0) : movePlanes(0, 1);
        break;
    case Qt::Key_Up:
        ctrl ? camera.pan(0, 10) : movePlanes(2, -1);
        break;
    case Qt::Key_Down:
        ctrl ? camera.pan(0, -10) : movePlanes(2, 1);
        break;
    // Both symbols are accepted because they share a key on common layouts, so zooming in works
    // with and without Shift. Minus and underscore are paired likewise.
    case Qt::Key_Plus:
    case Qt::Key_Equal:
        ctrl ? camera.zoom(20) : movePlanes(1, 1);
        break;
    case Qt::Key_Minus:
    case Qt::Key_Underscore:
        ctrl ? camera.zoom(-20) : movePlanes(1, -1);
        break;
    default:
        return false;
    }
    redraw();
    return true;
}

// Finds the scene point under the mouse and marks the planes passing close to it for dragging. If
// the context is not available, the point keeps its initial value.
void cDepthbox::leftButtonDown(QPoint position)
{
    m_leftHeld = true;
    m_leftDown = position;
    Vec3 point;
    withContext([&] { point = m_render->pick(position); });
    m_lastPicked = point;
    if (const VolumeMatrix *box = firstVolume()) {
        const double p[3] = {point.x, point.y, point.z};
        bool inside = true;
        // One metre of tolerance on each side still accepts a point picked right on the surface of
        // the box despite rounding.
        for (int i = 0; i < 3; ++i)
            inside = inside && p[i] >= box->min[i] - 1 && p[i] <= box->max[i] + 1;
        if (inside) {
            const Vec3 eye = m_render->camera().eye();
            m_pickedDistance =
                std::sqrt((p[0] - eye.x) * (p[0] - eye.x) + (p[1] - eye.y) * (p[1] - eye.y) + (p[2] - eye.z) * (p[2] - eye.z));
            // The tolerance grows with the distance from the eye, so planes are about equally easy
            // to grab near and far: at 200 m a plane within 0.5 m is taken. Where planes cross,
            // several can be selected and are dragged together.
            for (auto &[axis, plane] : m_planes)
                if (std::fabs(double(plane->coordinate()) - p[axis]) < m_pickedDistance / 400) {
                    plane->selected = true;
                    plane->lastMouse = position;
                }
        }
    }
}

void cDepthbox::leftButtonUp()
{
    m_leftHeld = false;
    for (auto &entry : m_planes)
        entry.second->selected = false;
}

// A move without the left button while a drag is recorded means the release was not reported here,
// so the drag ends now. A move with the button held but no press recorded by leftButtonDown is
// ignored.
void cDepthbox::mouseMoved(QPoint position, Qt::MouseButtons buttons)
{
    if (!(buttons & Qt::LeftButton)) {
        if (m_leftHeld)
            leftButtonUp();
        return;
    }
    if (!m_leftHeld || m_volumes.empty())
        return;
    bool moved = false;
    for (auto &entry : m_planes)
        if (entry.second->selected) {
            entry.second->drag(position, *m_volumes.front());
            moved = true;
        }
    if (moved)
        planesChanged();
}
