/*
 * Spreads traces and layer commands over the working areas and gathers their answers. A container
 * owns its areas and begins with one; setWorkingAreas then resizes the list and hands out new
 * bounds. Layer operations pass through routeLayer, which reads an id as a layer when there is one
 * area and as an area when there are several. Log folders are tracked in one registry for the
 * whole process, guarded by a mutex, because containers in different threads may be made and
 * destroyed at the same time.
 */
#include "gpr_linescontainer.h"

#include "gpr_line.h"
#include "seamlog.h"
#include "workingarea.h"

#include "workroot.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <iostream>
#include <mutex>
#include <sstream>

// Defined here so that the header can do with a forward declaration and its users need not include
// the logger.
struct GPR_LinesContainer::Log
{
    SeamLog log;
};

namespace {

// Making and sweeping must use the same prefix, or the sweep would not find the folders made here.
constexpr char kFolderPrefix[] = "seamTrackerLog-";

// The log folders of the running processes: each is held by the process that made it (see
// vxworkroot::HeldFolder), so a folder nobody holds belongs to a process that has ended, a
// crashed one among them, and is removed. The logs of the latest containers that are gone stay
// readable; older ones go, so that a program that makes trackers again and again (the operator
// switching layer tracking on and off all day) keeps no more than a few containers' logs. A
// program that ends without static destructors (quick exit) removes its folders with
// GPR_LinesContainer::removeLogFolders().
class LogFolders
{
public:
    // How many folders of containers that are gone stay: the acquisition program tracks with one
    // container per channel, so both of its latest pair.
    static constexpr std::size_t kKeptEnded = 2;

    // Returns an empty path when no folder could be made, and then records nothing, so the
    // registry holds only folders that exist to be removed.
    std::string make()
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        // The sweep runs once per process, before its first folder is made; later containers skip
        // it.
        if (!m_sweptAtStart) {
            m_sweptAtStart = true;
            vxworkroot::removeAbandoned(kFolderPrefix);
        }
        vxworkroot::HeldFolder folder = vxworkroot::makeHeldFolder(kFolderPrefix);
        if (folder.path.empty())
            return {};
        m_folders.push_back(folder);
        return folder.path;
    }

    // The container that wrote into folder is gone: its folder joins those kept, and the oldest
    // beyond the number kept goes.
    void ended(const std::string &folder)
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        for (auto it = m_folders.begin(); it != m_folders.end(); ++it) {
            if (it->path == folder) {
                // Copied before the erase, which invalidates the iterator; the break is needed for
                // the same reason.
                m_ended.push_back(*it);
                m_folders.erase(it);
                break;
            }
        }
        // With two folders kept, a third container ending makes the size 3, so the front one,
        // which ended first, is removed.
        while (m_ended.size() > kKeptEnded) {
            vxworkroot::removeHeldFolder(m_ended.front());
            m_ended.pop_front();
        }
    }

    // Takes the folders of containers that still exist as well, so it belongs after the last
    // logging container is gone. The lock is taken here because removeOwn does not lock.
    void removeAll()
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        removeOwn();
        vxworkroot::removeAbandoned(kFolderPrefix);
    }

    ~LogFolders() { removeOwn(); }

private:
    // Callers must hold m_mutex; the destructor is the exception, since nothing may use the
    // registry by then. Both lists are emptied, so a second call finds nothing to remove.
    void removeOwn()
    {
        for (vxworkroot::HeldFolder &folder : m_folders)
            vxworkroot::removeHeldFolder(folder);
        m_folders.clear();
        for (vxworkroot::HeldFolder &folder : m_ended)
            vxworkroot::removeHeldFolder(folder);
        m_ended.clear();
    }

    std::mutex m_mutex;
    std::vector<vxworkroot::HeldFolder> m_folders; // of the containers that exist
    std::deque<vxworkroot::HeldFolder> m_ended;    // of the latest that are gone, oldest first
    bool m_sweptAtStart = false;
};

LogFolders &logFolders()
{
    // Built on first use, thread-safely, and destroyed at normal program exit, which is what
    // removes the remaining folders.
    static LogFolders folders;
    return folders;
}

// A new folder for one container's logs inside the private work folder; empty when none can
// be made.
std::string makeLogFolder()
{
    return logFolders().make();
}

} // namespace

GPR_LinesContainer::GPR_LinesContainer(bool realTime_, bool debug)
    : _debug(debug)
    , realTime(realTime_)
    , m_log(new Log)
{
    if (_debug) {
        m_logFolder = makeLogFolder();
        // The log is opened only if there is a folder. Either failure is reported on the console
        // and leaves the container working without logs.
        if (m_logFolder.empty() || !m_log->log.open(SeamLog::joinPath(m_logFolder, "seamTrackerLog.txt"))) {
            m_logFolder.clear(); // the areas stay silent too
            std::cout << "Error opening file" << std::flush;
        }
    }
    l("\nGPR_LinesContainer constructor");
    l("\nGPR_LinesContainer constructor realTime=", realTime ? 1 : 0);
    l("\nGPR_LinesContainer constructor _debug=", _debug ? 1 : 0);
    // One area exists from the start, so traces can be added before setWorkingAreas is called.
    workingAreasArr.push_back(new WorkingArea(realTime, _debug, 0, m_logFolder));
}

void GPR_LinesContainer::removeLogFolders()
{
    logFolders().removeAll();
}

// The order matters: the areas were given the same folder, so they are deleted first, then this
// container's log is closed, and only then is the folder handed to the registry, which may delete
// old ones.
GPR_LinesContainer::~GPR_LinesContainer()
{
    l("\nGPR_LinesContainer DESTRUCTOR");
    l("delete workingAreasArr");
    for (WorkingArea *area : workingAreasArr)
        delete area;
    l("clear workingAreasArr");
    workingAreasArr.clear();
    m_log->log.close();
    delete m_log;
    if (!m_logFolder.empty())
        logFolders().ended(m_logFolder);
}

void GPR_LinesContainer::l(const std::string &text)
{
    m_log->log.l(text);
}

void GPR_LinesContainer::l(const std::string &text, std::size_t value)
{
    m_log->log.l(text, value);
}

void GPR_LinesContainer::l(const std::string &text, int value)
{
    m_log->log.l(text, value);
}

void GPR_LinesContainer::l(const std::string &text, float value)
{
    m_log->log.l(text, value);
}

// Null arrays are accepted only with n = 0, which removes all areas. Otherwise both arrays must
// hold n entries. A rejected call leaves the areas as they were.
void GPR_LinesContainer::setWorkingAreas(int *startY, int *endY, int n)
{
    if (n < 0 || (n > 0 && (!startY || !endY))) {
        l("ERROR setWorkingAreas: no bounds for nWorkingAreas=", n);
        return;
    }
    const std::size_t before = workingAreasArr.size();
    l("--------------setWorkingAreas Start---------------");
    l("nWorkingAreas=", n);
    l("nWorkingAreas=", n);
    if (m_log->log.on()) {
        // Logs bounds only for indexes that already had an area, hence the limit by the old count.
        for (int i = 0; i < n && static_cast<std::size_t>(i) < before; ++i) {
            std::ostringstream s;
            s << "startY[" << i << "]=" << startY[i];
            l(s.str());
            std::ostringstream e;
            e << "endY[" << i << "]=" << endY[i];
            l(e.str());
        }
    }
    l("workingAreasArr.size()=", before);
    // Areas are dropped from the back, so those that remain keep their index and their object:
    // going from 3 to 2 deletes area 2 and gives areas 0 and 1 new bounds below.
    while (workingAreasArr.size() > static_cast<std::size_t>(n)) {
        delete workingAreasArr.back();
        workingAreasArr.pop_back();
    }
    // The current size is the index the new area is about to take, so its number matches its place
    // in the list.
    while (workingAreasArr.size() < static_cast<std::size_t>(n))
        workingAreasArr.push_back(
            new WorkingArea(realTime, _debug, static_cast<int>(workingAreasArr.size()), m_logFolder));
    for (int i = 0; i < n; ++i) {
        l("change WorkingAreas ", i);
        l("change WorkingAreas nWorkingAreas=", n);
        workingAreasArr[static_cast<std::size_t>(i)]->setWorkingArea(startY[i], endY[i], i, n);
    }
    l("workingAreasArr.size() 2 =", workingAreasArr.size());
    if (m_log->log.on()) {
        for (std::size_t i = 0; i < workingAreasArr.size(); ++i) {
            std::ostringstream s;
            s << "workingArea->workingAreaStartY[" << i << "]=";
            l(s.str(), workingAreasArr[i]->startY());
            std::ostringstream e;
            e << "workingArea->workingAreaEndY[" << i << "]=";
            l(e.str(), workingAreasArr[i]->endY());
        }
    }
}

void GPR_LinesContainer::addTrace(short *trace, int nSamples)
{
    if (!trace || nSamples <= 0) {
        l("ERROR addTrace: no samples, nSamples=", nSamples);
        return;
    }
    for (WorkingArea *area : workingAreasArr)
        area->addTrace(trace, nSamples);
}

// Both arrays must be sized for the current areas: two entries for a single area, otherwise one
// per area. If either is null, the trace is not added at all.
void GPR_LinesContainer::addTraceAndGetLastPointsLayers(short *trace, int nSamples, int *newUserCoordLayers,
                                                        int *outPoints)
{
    if (!newUserCoordLayers || !outPoints)
        return;
    if (!trace || nSamples <= 0) {
        l("ERROR addTraceAndGetLastPointsLayers: no samples, nSamples=", nSamples);
        // Fills exactly the entries a valid call would have written, so the caller reads "no
        // layer" rather than stale values.
        const std::size_t results = workingAreasArr.size() == 1 ? 2 : workingAreasArr.size();
        for (std::size_t i = 0; i < results; ++i)
            outPoints[i] = -1;
        return;
    }
    // The guard saves building these texts on every trace when logging is off.
    if (m_log->log.on()) {
        l("GPR_LinesContainer START addTraceAndGetLastPointsLayers");
        l("_trace=", static_cast<std::size_t>(reinterpret_cast<std::uintptr_t>(trace)));
        l("nSamples=", nSamples);
        l("newUserCoordLayers[0]=", newUserCoordLayers[0]);
        l("newUserCoordLayers[1]=", newUserCoordLayers[1]);
        if (newUserCoordLayers[0] != -1 || newUserCoordLayers[1] != -1) {
            l("newUserCoordLayers[0]!=-1 =", newUserCoordLayers[0]);
            l("newUserCoordLayers[1]!=-1 =", newUserCoordLayers[1]);
        }
        l("workingAreasArr.size()=", workingAreasArr.size());
        l("----------------------------");
    }
    if (workingAreasArr.size() == 1) {
        workingAreasArr[0]->addTraceAndGetLastPointsLayers(trace, nSamples, newUserCoordLayers, outPoints);
    } else {
        for (std::size_t i = 0; i < workingAreasArr.size(); ++i) {
            // Only layer 0 of each area is exposed here, so layer 1 gets -1, no command, and its
            // result is discarded. With three areas, newUserCoordLayers[2] = 120 reaches area 2 as
            // {120, -1}, and its results[0] goes to outPoints[2].
            const int commands[2] = {newUserCoordLayers[i], -1};
            int results[2] = {-1, -1};
            workingAreasArr[i]->addTraceAndGetLastPointsLayers(trace, nSamples, commands, results);
            outPoints[i] = results[0];
        }
    }
    l("GPR_LinesContainer END addTraceAndGetLastPointsLayers OK");
}

// Switches the areas to mode -1. In real time both layers are also chosen again at the latest
// trace, whose number is traceCount() - 1 because traces count from 0; after the fact the caller
// has to ask for a new choice.
void GPR_LinesContainer::setOnlyMin()
{
    for (WorkingArea *area : workingAreasArr) {
        area->log("setOnlyMin");
        area->setMaxMinMode(-1);
        if (realTime) {
            area->chooseLayerAuto(0, area->traceCount() - 1);
            area->chooseLayerAuto(1, area->traceCount() - 1);
        }
    }
}

// Same steps as setOnlyMin with mode 1, including the new choice of both layers in real time.
void GPR_LinesContainer::setOnlyMax()
{
    for (WorkingArea *area : workingAreasArr) {
        area->log("setOnlyMax");
        area->setMaxMinMode(1);
        if (realTime) {
            area->chooseLayerAuto(0, area->traceCount() - 1);
            area->chooseLayerAuto(1, area->traceCount() - 1);
        }
    }
}

void GPR_LinesContainer::setModeLayer(int mode)
{
    for (WorkingArea *area : workingAreasArr)
        area->setModeLayer(mode);
}

int GPR_LinesContainer::getLineNearestCursor(int trace, int sample, std::vector<short> &ys, int &startTrace)
{
    int best = 100000;
    GPR_Line *bestLine = nullptr;
    for (WorkingArea *area : workingAreasArr) {
        const WorkingArea::Nearest found = area->findNearestLine(area->kind(), trace, sample);
        // The strict comparison lets the lower area index win a tie: distances 7, 3 and 3 pick
        // area 1.
        if (found.line && found.distance >= 0 && found.distance < best) {
            best = found.distance;
            bestLine = found.line;
        }
    }
    if (!bestLine)
        return -1;
    // The positions are copied out, so the caller's vector does not depend on the line living on.
    ys.assign(bestLine->coordPoints.begin(), bestLine->coordPoints.end());
    startTrace = bestLine->start;
    return best;
}

// For example, id 1 means layer 1 of the only area, but layer 0 of area 1 when there are three.
// With a single area the id is passed on unchecked, so the area has to judge it. When null is
// returned, areaLayer is left as it was.
WorkingArea *GPR_LinesContainer::routeLayer(int id, int &areaLayer) const
{
    if (workingAreasArr.empty())
        return nullptr;
    if (workingAreasArr.size() == 1) {
        areaLayer = id;
        return workingAreasArr[0];
    }
    if (id < 0 || static_cast<std::size_t>(id) >= workingAreasArr.size())
        return nullptr;
    areaLayer = 0;
    return workingAreasArr[static_cast<std::size_t>(id)];
}

int GPR_LinesContainer::setLayerPosition(int id, int trace, int sample)
{
    int areaLayer = 0;
    WorkingArea *area = routeLayer(id, areaLayer);
    if (!area)
        return -1;
    return area->setLayerPosition(areaLayer, trace, sample) ? 0 : -1;
}

// Builds both layers of each area afresh over the traces added so far. Each round looks for the
// first trace from which a choice succeeds, then goes on from the end of the layer that results,
// until a round brings that end no further.
void GPR_LinesContainer::chooseLayerAuto()
{
    l("chooseLayerAuto start");
    for (WorkingArea *area : workingAreasArr) {
        area->clearAllLayer();
        for (int id = 0; id < 2; ++id) {
            int from = 0;
            for (;;) {
                // Stops at the first successful choice. When from has reached traceCount() the
                // loop does not run, and the check on the end below finishes the layer.
                for (int t = from; t < area->traceCount(); ++t) {
                    const bool ret = area->chooseLayerAuto(id, t);
                    l("workingArea->chooseLayerAuto xTrace=", t);
                    l("workingArea->chooseLayerAuto ret=", ret ? 1 : 0);
                    if (ret)
                        break;
                }
                GPR_Line *layer = nullptr;
                const int ret = area->getLayer(id, &layer);
                // A negative result means there is no layer to continue from, for instance when no
                // trace gave a choice, so the next id is tried.
                if (ret < 0) {
                    l("ERROR ret=workingArea->getLayer", ret);
                    break;
                }
                // If a first choice gives a layer ending at 40, the next search starts at trace
                // 40; should the end still be 40 after that search, this layer is done.
                if (layer->end == from)
                    break;
                from = layer->end;
            }
        }
    }
}

void GPR_LinesContainer::clearAllLayer()
{
    for (WorkingArea *area : workingAreasArr)
        area->clearAllLayer();
}

// Does nothing when the id leads to no area. ys is taken by value so that it can be moved on to
// the area without a second copy.
void GPR_LinesContainer::setLayer(int id, std::vector<short> ys, int start)
{
    int areaLayer = 0;
    if (WorkingArea *area = routeLayer(id, areaLayer))
        area->setLayer(areaLayer, std::move(ys), start);
}

// Returns the index reported by the area, or -1 when the id leads to no area or the area has no
// such layer; ys and start are untouched then. On success the caller gets its own copy of the
// positions, the first one belonging to trace start.
int GPR_LinesContainer::getLayer(int id, std::vector<short> &ys, int &start)
{
    int areaLayer = 0;
    WorkingArea *area = routeLayer(id, areaLayer);
    if (!area)
        return -1;
    GPR_Line *layer = nullptr;
    const int index = area->getLayer(areaLayer, &layer);
    if (index < 0)
        return -1;
    ys.assign(layer->coordPoints.begin(), layer->coordPoints.end());
    start = layer->start;
    return index;
}
