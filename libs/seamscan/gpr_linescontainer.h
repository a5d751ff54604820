#pragma once

#include <cstddef>
#include <string>
#include <vector>

class WorkingArea;

// Follows layers through a radargram fed one trace at a time. The traces are split into
// working areas (bands of samples); each follows lines of local maxima and minima and keeps up
// to two chosen lines as its layers.
//
// Two modes: after the fact (realTime false) every trace of a channel is added with addTrace and
// the caller asks for the line nearest a point; in real time each trace is added with
// addTraceAndGetLastPointsLayers, which returns the layer positions at that trace, and old
// lines are dropped so that memory stays bounded however long the recording.
//
// Sample positions are sample indices of the whole trace; trace numbers count the traces in the
// order they were added, from 0. A container is used from one thread; it throws nothing.
//
// With debug set the container writes "seamTrackerLog.txt" and each working area
// "seamTrackerLogArea<n>.txt" into a folder of its own, "seamTrackerLog-XXXXXX" made afresh in
// the user's private work folder ("Trakmore-<uid>" in TMPDIR, else /tmp, mode 0700): another
// user cannot block or replace the files, and two containers never share them. Each file keeps
// at most its latest few megabytes (with one older copy), and of the containers that are gone
// only the latest two keep their folders. The folders go when the program ends
// normally, or with removeLogFolders() for a program that ends without running static
// destructors; those a crashed program left go when the next process makes its first folder.
//
// The library exports this class alone; everything else in it is hidden.
#define SEAMSCAN_EXPORT __attribute__((visibility("default")))
#define SEAMSCAN_HIDDEN __attribute__((visibility("hidden")))

class SEAMSCAN_EXPORT GPR_LinesContainer
{
public:
    GPR_LinesContainer(bool realTime, bool debug);
    ~GPR_LinesContainer();
    GPR_LinesContainer(const GPR_LinesContainer &) = delete;
    // Removes the log folders of this process and those left by processes that have ended. For
    // the end of a program that leaves with a quick exit (after its last logging container is
    // gone), and for its start, where it clears what a crashed run left.
    static void removeLogFolders();
    GPR_LinesContainer &operator=(const GPR_LinesContainer &) = delete;

    void setWorkingAreas(int *startY, int *endY, int n);
    void addTrace(short *trace, int nSamples);
    // newUserCoordLayers: per layer -1 nothing, a sample to put the layer on the line nearest
    // to it, -2 move it to the next line above, -3 to the next line below. outPoints: the
    // layer's sample at this trace, -1 when none. One area: two entries (its layers 0 and 1);
    // several areas: one entry per area (its layer 0).
    void addTraceAndGetLastPointsLayers(short *trace, int nSamples, int *newUserCoordLayers, int *outPoints);
    void setOnlyMin();
    void setOnlyMax();
    void setModeLayer(int mode);
    // Distance in samples from (trace, sample) to the nearest line of the areas' kind, with the
    // line's positions from startTrace on; -1 (ys and startTrace untouched) when none.
    int getLineNearestCursor(int trace, int sample, std::vector<short> &ys, int &startTrace);
    int setLayerPosition(int id, int trace, int sample);
    void chooseLayerAuto();
    void clearAllLayer();
    void setLayer(int id, std::vector<short> ys, int start);
    int getLayer(int id, std::vector<short> &ys, int &start);

    // Access to the areas for tests and tools.
    int areaCount() const { return static_cast<int>(workingAreasArr.size()); }
    WorkingArea *area(int i) const { return workingAreasArr[static_cast<std::size_t>(i)]; }

private:
    // The area that layer operation id goes to, and the layer id inside it; null when none.
    SEAMSCAN_HIDDEN WorkingArea *routeLayer(int id, int &areaLayer) const;
    void l(const std::string &text);
    void l(const std::string &text, std::size_t value);
    void l(const std::string &text, int value);
    void l(const std::string &text, float value);

    bool _debug;
    bool realTime;
    std::string m_logFolder;
    struct Log;
    Log *m_log;
    std::vector<WorkingArea *> workingAreasArr;
};
