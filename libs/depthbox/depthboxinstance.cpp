#include "depthboxinstance.h"

#include "depthboxlog.h"
#include "profilegeometry.h"
#include "render.h"
#include "volumewindow.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QKeyEvent>
#include <QMessageBox>
#include <QSaveFile>
#include <QScreen>
#include <QtEndian>

#include <dlfcn.h>

#include <algorithm>
#include <cmath>

Q_LOGGING_CATEGORY(lcDepthbox, "vx.depthbox")

namespace {
std::unique_ptr<cDepthbox> g_instance;
QString g_folder;

QString ownFolder()
{
    Dl_info info{};
    if (dladdr(reinterpret_cast<void *>(&ownFolder), &info) && info.dli_fname)
        return QFileInfo(QFile::decodeName(info.dli_fname)).absolutePath();
    return QCoreApplication::applicationDirPath();
}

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

void VolumeMatrix::widen(float x, float y, float z)
{
    const float v[3] = {x, y, z};
    for (int i = 0; i < 3; ++i) {
        min[i] = std::min(min[i], v[i]);
        max[i] = std::max(max[i], v[i]);
    }
}

void VolumeMatrix::updateExtents()
{
    for (int i = 0; i < 3; ++i) {
        size[i] = std::max(max[i] - min[i], 0.005f);
        tickStep[i] = ProfileGeometry::tickStep(size[i]);
    }
}

cDepthbox *cDepthbox::instance()
{
    return g_instance.get();
}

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
    const QByteArray bytes = file.read(28);
    std::int32_t *fields[] = {&m_placement.width, &m_placement.height,   &m_placement.x,    &m_placement.y,
                              &m_placement.maximized, &m_placement.toolX, &m_placement.toolY};
    // A shorter file sets only the fields it holds.
    for (int i = 0; i < 7 && (i + 1) * 4 <= bytes.size(); ++i)
        *fields[i] = qFromLittleEndian<std::int32_t>(bytes.constData() + 4 * i);
}

void cDepthbox::savePlacement() const
{
    // The folder is the user's choice: without it the placement is not kept.
    if (!QFileInfo(folder() + QStringLiteral("/Save3D")).isDir())
        return;
    const std::int32_t fields[] = {m_placement.width,     m_placement.height, m_placement.x,    m_placement.y,
                                   m_placement.maximized, m_placement.toolX,  m_placement.toolY};
    char bytes[28];
    for (int i = 0; i < 7; ++i)
        qToLittleEndian(fields[i], bytes + 4 * i);
    QSaveFile file(placementFile());
    // The 28 bytes stay in the buffer until the flush, which commit alone would not check.
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes, 28) != 28 || !file.flush() || !file.commit())
        qCWarning(lcDepthbox, "Window placement not saved: %s", qPrintable(file.errorString()));
}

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
    if (!m_render)
        m_render = std::make_unique<Render>(m_options);
    m_render->setViewportSize(m_placement.width, m_placement.height);
    auto *window = new VolumeWindow(*this, WId(owner));
    m_window = window;
    window->setWindowTitle(m_language.text(101).left(255));
    window->setObjectName(m_language.text(102).left(255));
    const WindowPlacement placement = m_placement;
    window->resize(std::max(1, placement.width), std::max(1, placement.height));
    window->move(placement.x, placement.y);
    window->show();
    if (placement.maximized)
        window->showMaximized();
    window->ensureInitialized();
    m_render->setViewportSize(window->viewSize().width(), window->viewSize().height());
    return 1;
}

void cDepthbox::closeWindow()
{
    if (VolumeWindow *window = m_window) {
        window->close();
        delete window;
    }
}

void cDepthbox::windowClosing(VolumeWindow *window)
{
    if (m_window != window)
        return;
    savePlacement();
    clear();
    m_window = nullptr;
    m_render.reset();
    m_language.release();
}

void cDepthbox::placementChanged(const WindowPlacement &placement)
{
    m_placement = placement;
    if (m_render)
        m_render->setViewportSize(m_window ? m_window->viewSize().width() : placement.width,
                                  m_window ? m_window->viewSize().height() : placement.height);
}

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
    if (registerVolume(volumeId) == 0)
        return false;
    VolumeMatrix &box = *m_volumes.front();
    const int index = int(m_profiles.size());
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
        const Vec3 top = sceneOf(traceTop[i]);
        const float x = float(top.x), y = float(top.y), z = float(top.z), bottom = y - traceDepth[i];
        const float s = float(i) / float(nTraces);
        strip.vertices.insert(strip.vertices.end(), {x, y, z, x, bottom, z});
        strip.texCoords.insert(strip.texCoords.end(), {s, 1.0f, s, 0.0f});
        box.widen(x, y, z);
        box.widen(x, bottom, z);
    }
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
    record.colours.assign(samples, samples + std::size_t(nTraces) * std::size_t(nSamples));
    record.layerPoints.resize(nTraces);
    record.volumeId = volumeId;
    if (nLayers != 0) {
        record.layers.assign(layers, layers + nLayers);
        for (const VolumeLayerInfo &info : record.layers) {
            const bool known = std::any_of(m_layers.begin(), m_layers.end(),
                                           [&](const VolumeLayerInfo &l) { return l.layerId == info.layerId; });
            if (!known)
                m_layers.push_back(info);
        }
        for (int t = 0; t < nTraces; ++t)
            record.layerPoints[t].assign(traceLayers[t].points, traceLayers[t].points + traceLayers[t].count);
    }
    m_profiles.push_back(std::move(record));
    redraw();
    return true;
}

void cDepthbox::calcVolumeColors()
{
    if (!m_window || m_profiles.empty())
        return;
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
    m_labels.push_back({sceneOf(*position), std::u16string(text, text + textLength), colour});
}

void cDepthbox::clear()
{
    withContext([&] {
        for (const ProfileStrip &s : m_render->strips())
            if (s.texture)
                m_render->textures().remove(s.texture);
    });
    m_profiles.clear();
    if (m_render)
        m_render->strips().clear();
    m_layers.clear();
    m_labels.clear();
    m_tubes.clear();
    m_nextTubeId = 1;
    m_volumes.clear();
    m_volumeIndex.clear();
    redraw();
}

void cDepthbox::calcLayersSurfaces()
{
    if (!m_window)
        return;
    redraw();
}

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
    m_labels.push_back({tube.points.front(), std::u16string(text, text + textLength), colour});
    m_tubes.push_back(std::move(tube));
    redraw();
    return m_tubes.back().id;
}

int cDepthbox::deleteTube(int tubeId)
{
    const auto it = std::find_if(m_tubes.begin(), m_tubes.end(), [&](const VolumeTube &t) { return t.id == tubeId; });
    if (it != m_tubes.end()) {
        m_tubes.erase(it);
        redraw();
    }
    return 0;
}

int cDepthbox::setColorModel(int model)
{
    if (!m_window || !m_render)
        return -1;
    if (model == 0 || model == 1)
        m_render->textures().setBgra(model == 1);
    return 1;
}

bool cDepthbox::keyPressed(QKeyEvent *event)
{
    if (!m_render)
        return false;
    const bool ctrl = event->modifiers() & Qt::ControlModifier;
    OrbitCamera &camera = m_render->camera();
    switch (event->key()) {
    case Qt::Key_Left:
        if (ctrl)
            camera.pan(-10, 0);
        break;
    case Qt::Key_Right:
        if (ctrl)
            camera.pan(10, 0);
        break;
    case Qt::Key_Up:
        if (ctrl)
            camera.pan(0, 10);
        break;
    case Qt::Key_Down:
        if (ctrl)
            camera.pan(0, -10);
        break;
    case Qt::Key_Plus:
    case Qt::Key_Equal:
        if (ctrl)
            camera.zoom(20);
        break;
    case Qt::Key_Minus:
    case Qt::Key_Underscore:
        if (ctrl)
            camera.zoom(-20);
        break;
    default:
        return false;
    }
    redraw();
    return true;
}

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
        for (int i = 0; i < 3; ++i)
            inside = inside && p[i] >= box->min[i] - 1 && p[i] <= box->max[i] + 1;
        if (inside) {
            const Vec3 eye = m_render->camera().eye();
            m_pickedDistance =
                std::sqrt((p[0] - eye.x) * (p[0] - eye.x) + (p[1] - eye.y) * (p[1] - eye.y) + (p[2] - eye.z) * (p[2] - eye.z));
        }
    }
}

void cDepthbox::leftButtonUp()
{
    m_leftHeld = false;
}
