#include "traceconditioner.h"

#include <algorithm>
#include <cstdlib>

void TraceConditioner::enhancement(const short *in, short *out, int n)
{
    // Double-precision gain curve with a single-precision constant, applied in single precision:
    // the numeric reference of the tests computes it the same way.
    const double k = static_cast<double>(1.2e-5f);
    for (int i = 0; i < n; ++i) {
        const double di = i;
        const float g = static_cast<float>((((di / 10.0) * di) * (di / 11.0)) * k);
        const float v = (g + 1.0f) * static_cast<float>(in[i]);
        // Truncation toward zero, then the clamp to -32767 .. 32766.
        if (v >= 32766.0f)
            out[i] = 32766;
        else if (v <= -32767.0f)
            out[i] = -32767;
        else
            out[i] = static_cast<short>(static_cast<int>(v));
    }
}

void TraceConditioner::blur(const short *in, short *out, int n)
{
    if (n != m_historyN) {
        // Traces of another length cannot be averaged with the earlier ones.
        m_historyCount = 0;
        m_historyN = n;
    }
    if (n <= 0)
        return;
    if (m_history.size() < static_cast<size_t>(maxHistory))
        m_history.resize(maxHistory);
    if (m_historyCount == maxHistory) {
        std::rotate(m_history.begin(), m_history.begin() + 1, m_history.end());
        --m_historyCount;
    }
    std::vector<short> &slot = m_history[static_cast<size_t>(m_historyCount)];
    slot.assign(in, in + n);
    ++m_historyCount;

    m_prefix.resize(static_cast<size_t>(n) + 1);
    m_prefix[0] = 0;
    for (int j = 0; j < n; ++j) {
        int64_t column = 0;
        for (int h = 0; h < m_historyCount; ++h)
            column += m_history[static_cast<size_t>(h)][static_cast<size_t>(j)];
        m_prefix[static_cast<size_t>(j) + 1] = m_prefix[static_cast<size_t>(j)] + column;
    }
    for (int i = 0; i < n; ++i) {
        const int a = std::max(0, i - 3);
        const int b = std::min(i + 3, n - 1);
        const int count = (b - a) * m_historyCount;
        if (count <= 0) {
            out[i] = 0; // a trace of one sample has no window
            continue;
        }
        const int64_t sum = m_prefix[static_cast<size_t>(b)] - m_prefix[static_cast<size_t>(a)];
        out[i] = static_cast<short>(sum / count);
    }
}

void TraceConditioner::bandMask(short *trace, int n, int startY, int endY)
{
    if (startY > 0 && startY < n)
        std::fill(trace, trace + startY, short(0));
    if (endY > 0 && endY < n)
        std::fill(trace + endY + 1, trace + n, short(0));
}

void TraceConditioner::bandMaskMap(int8_t *map, int n, int startY, int endY)
{
    if (startY + 1 > 0 && startY + 1 < n)
        std::fill(map, map + startY + 1, int8_t(0));
    if (endY - 1 > 0 && endY - 1 < n)
        std::fill(map + endY, map + n, int8_t(0));
}

void TraceConditioner::localMaximumMinimum(int w, const short *trace, int n, int8_t *map)
{
    if (n <= 0)
        return;
    m_maxVotes.assign(static_cast<size_t>(n), 0);
    m_minVotes.assign(static_cast<size_t>(n), 0);
    if (w > 0) {
        // Every window s .. s + w - 1 (clipped to the trace) votes for its first greatest and
        // its first smallest sample. Monotonic queues of sample indices give each window's
        // winners in constant time: a later sample drops only the strictly lesser (greater)
        // ones before it, so among equal values the earliest stays in front.
        m_maxQueue.resize(static_cast<size_t>(n));
        m_minQueue.resize(static_cast<size_t>(n));
        int *maxQ = m_maxQueue.data();
        int *minQ = m_minQueue.data();
        int maxHead = 0, maxTail = 0, minHead = 0, minTail = 0;
        int next = 0;
        for (int s = -w; s < n; ++s) {
            const int lo = std::max(s, 0);
            const int hi = std::min(s + w - 1, n - 1);
            for (; next <= hi; ++next) {
                const short v = trace[next];
                while (maxTail > maxHead && trace[maxQ[maxTail - 1]] < v)
                    --maxTail;
                maxQ[maxTail++] = next;
                while (minTail > minHead && trace[minQ[minTail - 1]] > v)
                    --minTail;
                minQ[minTail++] = next;
            }
            while (maxHead < maxTail && maxQ[maxHead] < lo)
                ++maxHead;
            while (minHead < minTail && minQ[minHead] < lo)
                ++minHead;
            if (lo > hi)
                continue;
            const int bestAt = maxQ[maxHead];
            if (trace[bestAt] > -32766 && bestAt > 0)
                ++m_maxVotes[static_cast<size_t>(bestAt)];
            const int leastAt = minQ[minHead];
            if (trace[leastAt] < 32766 && leastAt > 0)
                ++m_minVotes[static_cast<size_t>(leastAt)];
        }
    }
    const int half = w / 2;
    for (int i = 0; i < n; ++i) {
        if (m_maxVotes[static_cast<size_t>(i)] > half)
            map[i] = 1;
        else if (m_minVotes[static_cast<size_t>(i)] > half)
            map[i] = -1;
        else
            map[i] = 0;
    }
}

int TraceConditioner::distanceBetweenMaxMin(const int8_t *map, short *spacing, int n)
{
    int last = 0;
    int sum = 0;
    int count = 0;
    for (int i = 0; i < n; ++i) {
        spacing[i] = 0;
        if (map[i] != 1)
            continue;
        if (last > 0) {
            const short d = static_cast<short>(i - last);
            spacing[i] = d;
            sum += d;
            ++count;
        }
        last = i;
    }
    if (n < 1 || count < 1)
        return 15;
    return sum / count;
}

int TraceConditioner::extremumScore(int sample, short amplitude)
{
    const float strength = 25000.0f / static_cast<float>(std::abs(static_cast<int>(amplitude)) + 100);
    return static_cast<int>(static_cast<float>(sample / 8) + strength * 2.0f);
}

void TraceConditioner::only2MainLayers(const short *trace, const int8_t *map, int n, MainExtremum *out)
{
    if (n <= 0)
        return;
    std::fill(out, out + n, MainExtremum{});
    for (const int kind : {1, -1}) {
        // The first two entries of a stable sort by score of one entry per sample, where
        // samples that are no extremum of this kind enter as (1000000, n).
        int firstScore = noExtremumScore, firstAt = n;
        int secondScore = noExtremumScore, secondAt = n;
        int seen = 0;
        for (int i = 0; i < n; ++i) {
            int score = noExtremumScore;
            int at = n;
            if (map[i] == kind) {
                score = extremumScore(i, trace[i]);
                at = i;
            }
            if (seen == 0 || score < firstScore) {
                if (seen > 0) {
                    secondScore = firstScore;
                    secondAt = firstAt;
                }
                firstScore = score;
                firstAt = at;
            } else if (seen == 1 || score < secondScore) {
                secondScore = score;
                secondAt = at;
            }
            ++seen;
        }
        if (firstScore != noExtremumScore)
            out[firstAt] = MainExtremum{firstAt >= secondAt ? 1 : 0, kind};
        if (seen > 1 && secondScore != noExtremumScore)
            out[secondAt] = MainExtremum{firstAt >= secondAt ? 0 : 1, kind};
    }
}
