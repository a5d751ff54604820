// A stand-in for the board vendor's SUSI 4 library, built by the tests: it keeps a backlight
// level and eight GPIO pins in memory and can be told to fail any call. The FakeSusi_* entry
// points are the tests' remote control; a program loading this file sees only the Susi* calls.
#include <cstdint>

namespace {

// Bits that can be combined in g_failures: 5 (1 + 4) makes both reading calls fail while the
// setters still work. The values must match FakeSusiControl::Failure, which the tests pass in.
enum Failure : uint32_t {
    FailGetBacklight = 1,
    FailSetBacklight = 2,
    FailGetLevel = 4,
    FailSetLevel = 8,
};

constexpr uint32_t kError = 0xFFFFF0FFu;
constexpr int kPins = 8;

uint32_t g_initStatus = 0;
uint32_t g_failures = 0;
uint32_t g_brightness = 128;
uint32_t g_levels[kPins] = {};
// Holds all ones until the first GPIO level call records its mask.
uint32_t g_lastMask = 0xFFFFFFFFu;
uint32_t g_initCalls = 0;
uint32_t g_setBacklightCalls = 0;
uint32_t g_setLevelCalls = 0;

} // namespace

extern "C" {

// Replaces all three settings at once, so passing 0 for failures clears earlier ones. Pin levels,
// the last mask and the call counters carry over; a test sharing this loaded object should compare
// counts before and after a step.
__attribute__((visibility("default"))) void FakeSusi_Configure(uint32_t initStatus, uint32_t brightness, uint32_t failures)
{
    g_initStatus = initStatus;
    g_brightness = brightness;
    g_failures = failures;
}

__attribute__((visibility("default"))) void FakeSusi_SetPin(uint32_t pin, uint32_t level)
{
    if (pin < kPins)
        g_levels[pin] = level;
}

// Valid pins are 0 to 7; pin 8 and above answer all ones, which is also what a pin holding that
// level would return.
__attribute__((visibility("default"))) uint32_t FakeSusi_Pin(uint32_t pin)
{
    return pin < kPins ? g_levels[pin] : 0xFFFFFFFFu;
}

__attribute__((visibility("default"))) uint32_t FakeSusi_Brightness() { return g_brightness; }
__attribute__((visibility("default"))) uint32_t FakeSusi_LastMask() { return g_lastMask; }
__attribute__((visibility("default"))) uint32_t FakeSusi_InitCalls() { return g_initCalls; }
__attribute__((visibility("default"))) uint32_t FakeSusi_SetBacklightCalls() { return g_setBacklightCalls; }
__attribute__((visibility("default"))) uint32_t FakeSusi_SetLevelCalls() { return g_setLevelCalls; }

__attribute__((visibility("default"))) uint32_t SusiLibInitialize()
{
    // Counted even when the configured status is a failure.
    ++g_initCalls;
    return g_initStatus;
}

__attribute__((visibility("default"))) uint32_t SusiLibUninitialize() { return 0; }

__attribute__((visibility("default"))) uint32_t SusiVgaGetBacklightBrightness(uint32_t id, uint32_t *level)
{
    if ((g_failures & FailGetBacklight) || id != 0 || !level)
        return kError;
    *level = g_brightness;
    return 0;
}

__attribute__((visibility("default"))) uint32_t SusiVgaSetBacklightBrightness(uint32_t id, uint32_t level)
{
    // Counts attempts, not successes: a refused call is included.
    ++g_setBacklightCalls;
    // Only unit 0 exists. Level 255 is accepted; 256 is refused and leaves the stored brightness
    // as it was.
    if ((g_failures & FailSetBacklight) || id != 0 || level > 255)
        return kError;
    g_brightness = level;
    return 0;
}

// Succeeds for any pin, even one the level calls refuse, and does not touch the last mask.
__attribute__((visibility("default"))) uint32_t SusiGPIOSetDirection(uint32_t, uint32_t, uint32_t) { return 0; }

__attribute__((visibility("default"))) uint32_t SusiGPIOGetLevel(uint32_t pin, uint32_t mask, uint32_t *level)
{
    // Recorded before the checks, so the mask of a failing call can be read back too.
    g_lastMask = mask;
    if ((g_failures & FailGetLevel) || pin >= kPins || !level)
        return kError;
    *level = g_levels[pin];
    return 0;
}

__attribute__((visibility("default"))) uint32_t SusiGPIOSetLevel(uint32_t pin, uint32_t mask, uint32_t level)
{
    ++g_setLevelCalls;
    g_lastMask = mask;
    if ((g_failures & FailSetLevel) || pin >= kPins)
        return kError;
    // The level is stored whole under the pin's index; the mask is recorded but selects no bits.
    g_levels[pin] = level;
    return 0;
}

} // extern "C"
