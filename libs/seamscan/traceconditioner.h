#pragma once

#include <cstdint>
#include <vector>

// The per-trace preparation of a working area: depth gain, smoothing over neighbouring samples
// and the last traces, band masking, local extrema by window votes, spacing of maxima and the
// two main extrema of each kind. Holds the smoothing history and reusable scratch arrays, so a
// trace costs no allocation once the first has been seen.
class TraceConditioner
{
public:
    // Upper and lower main extremum of one kind at a sample; (0, 0) elsewhere.
    struct MainExtremum
    {
        int32_t layer = 0;
        int32_t kind = 0;
    };

    static constexpr int maxHistory = 5;
    static constexpr int noExtremumScore = 1000000;

    // Deep samples amplified; out may not alias in.
    static void enhancement(const short *in, short *out, int n);
    // Mean over samples i-3 .. i+2 (the last sample never taken) of the last traces; out may be in.
    void blur(const short *in, short *out, int n);
    int historySize() const { return m_historyCount; }
    void clearHistory() { m_historyCount = 0; }

    // Blanks the trace outside startY .. endY (-1: no bound).
    static void bandMask(short *trace, int n, int startY, int endY);
    // Clears the extrema map one sample further in, so extrema lie strictly inside the band.
    static void bandMaskMap(int8_t *map, int n, int startY, int endY);

    // +1 local maximum, -1 local minimum, 0 neither, by votes of the w-wide windows.
    void localMaximumMinimum(int w, const short *trace, int n, int8_t *map);
    // Mean spacing of maxima (15 with fewer than two); spacing[i] is set at each counted maximum.
    static int distanceBetweenMaxMin(const int8_t *map, short *spacing, int n);
    // The two best-scored maxima and minima; equal scores keep sample order.
    static void only2MainLayers(const short *trace, const int8_t *map, int n, MainExtremum *out);
    // Score of an extremum: lower for strong and shallow ones.
    static int extremumScore(int sample, short amplitude);

private:
    std::vector<std::vector<short>> m_history; // oldest first, m_historyCount in use
    int m_historyCount = 0;
    int m_historyN = -1;
    std::vector<int64_t> m_prefix;
    std::vector<int32_t> m_maxVotes;
    std::vector<int32_t> m_minVotes;
    std::vector<int> m_maxQueue;
    std::vector<int> m_minQueue;
};
