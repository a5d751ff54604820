// A processing library for the tests: doubles every sample plus one, and writes what it was
// given into the first samples so that the test can see it. Built with REFUSE_FROM_TALL it
// refuses (returns -1) a channel whose time range is at least that many nanoseconds, after
// scribbling over its samples all the same, as a library that fails half-way would.

#include <cstdint>
#include <cstring>

#define TEST_EXPORT extern "C" __attribute__((visibility("default")))

TEST_EXPORT int StartProcessing(void *, int languageId, float *data, int traces, int samples,
                                const void *traceHeaders, int formatVersion, float step, void *header)
{
    std::int32_t t, s;
    std::uint32_t tall, base;
    auto *h = static_cast<unsigned char *>(header);
    std::memcpy(&t, h + 24, 4);
    std::memcpy(&s, h + 28, 4);
    std::memcpy(&tall, h + 36, 4);
    std::memcpy(&base, h + 96, 4);
    for (long long i = 0; i < static_cast<long long>(traces) * samples; ++i)
        data[i] = data[i] * 2.0f + 1.0f;
    const float seen[] = {float(t), float(s), float(tall), float(base), float(languageId),
                          step, float(formatVersion), traceHeaders ? 1.0f : 0.0f};
    std::memcpy(data, seen, sizeof seen);
    // Whatever a library writes into its header copy must not reach the radargram.
    std::memset(h, 0x5A, 416);
#ifdef REFUSE_FROM_TALL
    if (tall >= REFUSE_FROM_TALL)
        return -1;
#endif
    return 0;
}

#ifdef WITH_OPTIONS
TEST_EXPORT int OptionsDialog(void *, int, float *data, int, int, const void *, int, float, void *)
{
    data[0] = 4242.0f;
    return 0;
}
#endif
