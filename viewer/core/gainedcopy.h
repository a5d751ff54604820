#pragma once

#include <QtGlobal>

#include <vector>

// The gained copy of a radargram's samples (what the view draws), made in blocks of traces.
//
// A long survey's copy is hundreds of megabytes of fresh memory, as costly to fill as reading
// the file, and the first picture after a load shows a few thousand traces of it. So a load
// starts the copy with nothing made: the view asks for the traces it is about to draw
// (make()), the program makes the rest a few blocks at a time while it waits for the user
// (makeSome()), and whatever reads the whole copy finishes it first (finish()). The extremes
// of the copy, which the picture's colours need at once, come from each sample's extremes
// over the traces (extremesFrom()).
//
// The samples must stay as they are, and both buffers in place, while blocks are pending:
// anything that changes them rebuilds the whole copy and clears this first.
class GainedCopy
{
public:
    static constexpr int kTracesPerBlock = 1024;

    struct Channel
    {
        const float *in = nullptr;
        float *out = nullptr;
        // One factor per sample.
        std::vector<float> factors;
    };

    // Every block of `traces` traces pending; `channelCount` (1 or 2) entries of `channels`.
    void start(const Channel *channels, int channelCount, int traces, int samples);
    // Nothing pending any more (what is not made stays unwritten).
    void clear();
    bool pending() const { return m_left > 0; }
    // Makes traces [first, last) (clamped) of every channel, on all cores.
    void make(int first, int last);
    // Makes up to `blocks` pending blocks from the first on; false when none remain after it.
    bool makeSome(int blocks);
    void finish();

    // out = factors * in for `traces` traces of `samples` samples; `maximum` and `minimum` take
    // the products' extremes (a NaN product is never one).
    static void gain(const float *in, float *out, const float *factors, qsizetype traces, qsizetype samples,
                     float &maximum, float &minimum);
    // The extremes gain() would give over all traces (starting from `maximum` and `minimum`),
    // from the largest and smallest input of each sample over the traces (a sample without
    // values has its largest below its smallest). A product keeps the order of its inputs, or
    // reverses it for a negative factor, so the result is exact; false, with nothing set, when
    // an extreme or a factor is not finite (a product could then be a NaN that gain() skips).
    static bool extremesFrom(const float *inputMax, const float *inputMin, const float *factors, qsizetype samples,
                             float &maximum, float &minimum);

private:
    // Makes the pending blocks among [b0, b1).
    void makeBlocks(int b0, int b1);

    Channel m_channels[2];
    int m_channelCount = 0;
    int m_traces = 0;
    int m_samples = 0;
    std::vector<unsigned char> m_made;
    int m_left = 0;
    int m_next = 0;
};
